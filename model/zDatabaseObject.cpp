/*
 * Implements the model objects that belong to a target database. Each object climbs its owners to
 * the model root, and takes from it the database definition it quotes names with, its data-type
 * list and the defaults of user-defined properties. When no model root is found, names are quoted
 * with a fixed default definition. Properties are read and written by name with SameText, and any
 * name not handled here goes to the named-object base. XML output appends schema, description,
 * note and date after the base's content, and loading reads each of them back separately. The
 * object list finds items and checks uniqueness by their unquoted qualified names.
 */
#include "zDatabaseObject.h"

#include "zDataDictionary.h"
#include "zDatabaseSettings.h"
#include "zERDUtils.h"
#include "zIniFile.h"
#include "zSettingsList.h"
#include "zStringUtils.h"
#include "zXMLUtils.h"

#include <algorithm>

namespace {

// The result is null when there is no root owner or when the root does not implement
// TQVRModelRoot, because dynamic_cast answers null then. Every getter below treats that null as
// "no definition".
TQVRModelRoot *ModelRootOf(const TQVRNamedObject *Object)
{
    TQVRObject *Root = GetRootOwner(Object->Owner);
    // The root is almost always a data dictionary, which is reached without a cross-cast.
    if (Root && Root->ClassType() == &TQVRDataDictionary::ClassInfo)
        return static_cast<TQVRDataDictionary *>(Root);
    return dynamic_cast<TQVRModelRoot *>(Root);
}

// Model objects hold qualified names; any other item of a list answers with its plain name.
QString NonQuotedQualifiedNameOf(const TQVRNamedObject *Object)
{
    const auto *D = dynamic_cast<const TQVRDatabaseObject *>(Object);
    return D ? D->GetNonQuotedQualifiedName() : Object->GetName();
}

} // namespace

const TQVRDatabaseSettings &DefaultDatabaseSettings()
{
    // Built once on the first call by a function-local static and never deleted, so the returned
    // reference stays valid until the program ends. Every field not set here keeps the value from
    // TQVRDatabaseSettings' constructor.
    static const TQVRDatabaseSettings *const Settings = [] {
        auto *S = new TQVRDatabaseSettings;
        S->DELIMITERDDLBEGIN = S->DELIMITERDDLEND = QStringLiteral("\"");
        S->DELIMITERDMLBEGIN = S->DELIMITERDMLEND = QStringLiteral("\"");
        S->QUOTE = QStringLiteral("'");
        return S;
    }();
    return *Settings;
}

// ---------------------------------------------------------------------------------------------
// TQVRDatabaseObject

QVR_CLASS_IMPL(TQVRDatabaseObject, TQVRNamedObject)

TQVRDatabaseObject::TQVRDatabaseObject(TQVRObject *Owner) : TQVRNamedObject(Owner)
{
}

TQVRDatabaseObject::~TQVRDatabaseObject() = default;

TQVRDatabaseSettings *TQVRDatabaseObject::GetDatabaseSettings() const
{
    // Null without a model root; QuotingSettings and IsReservedWord rely on this to fall back.
    TQVRModelRoot *Root = ModelRootOf(this);
    return Root ? Root->RootDatabaseSettings() : nullptr;
}

TQVRDataTypeList *TQVRDatabaseObject::GetDataTypes() const
{
    TQVRModelRoot *Root = ModelRootOf(this);
    return Root ? Root->RootDataTypes() : nullptr;
}

const TQVRDatabaseSettings &TQVRDatabaseObject::QuotingSettings() const
{
    // Objects outside a model still get names quoted: the DDL and DML delimiters of the default
    // definition are both double quotes.
    const TQVRDatabaseSettings *S = GetDatabaseSettings();
    return S ? *S : DefaultDatabaseSettings();
}

QString TQVRDatabaseObject::GetQualifiedName() const
{
    // Example: SchemaName "dbo" and name "Customer" give "dbo.Customer"; with an empty schema the
    // plain name "Customer" comes back.
    return SchemaName.isEmpty() ? GetName() : SchemaName + QLatin1Char('.') + GetName();
}

QString TQVRDatabaseObject::GetQuotedQualifiedName() const
{
    // Example with the default definition: "dbo.Customer" becomes "\"dbo\".\"Customer\"", since
    // QuoteQualifiedName wraps each dotted part.
    return QuotingSettings().QuoteDDLName(GetQualifiedName());
}

QString TQVRDatabaseObject::GetNonQuotedQualifiedName() const
{
    // Unquoting goes through StripQuoteChars for both DDL and DML, so the definition's delimiters
    // play no part and the two non-quoted forms agree.
    return QuotingSettings().UnquoteDDLName(GetQualifiedName());
}

QString TQVRDatabaseObject::GetDMLQuotedQualifiedName() const
{
    return QuotingSettings().QuoteDMLName(GetQualifiedName());
}

QString TQVRDatabaseObject::GetDMLNonQuotedQualifiedName() const
{
    return QuotingSettings().UnquoteDMLName(GetQualifiedName());
}

QString TQVRDatabaseObject::GetQuotedSimpleName() const
{
    return QuotingSettings().QuoteDDLName(GetName());
}

QString TQVRDatabaseObject::GetNonQuotedSimpleName() const
{
    return QuotingSettings().UnquoteDDLName(GetName());
}

bool TQVRDatabaseObject::IsReservedWord(const QString &Name) const
{
    const TQVRDatabaseSettings *S = GetDatabaseSettings();
    // Without a definition nothing counts as reserved, so CheckName and Validate report no
    // reserved word there.
    return S && IndexOfText(S->ReservedWords, Name) >= 0;
}

void TQVRDatabaseObject::CheckNameRules(const QString &Name, const QString &Caption, bool IsUnique, int MaxLength,
                                        const TProblemEvent &OnProblem, bool AllowEmpty)
{
    // A name of only spaces counts as empty. With AllowEmpty such a name skips every check;
    // otherwise the checks below all run and each reports on its own, so one name can raise
    // several errors.
    const bool Empty = Name.trimmed().isEmpty();
    if (AllowEmpty && Empty)
        return;
    if (Empty)
        ReportProblem(psError, QStringLiteral("%1 may not be empty.").arg(Caption), OnProblem);
    if (!IsUnique)
        ReportProblem(psError, QStringLiteral("%1 \"%2\" is not unique.").arg(Caption, Name), OnProblem);
    // The limit applies to the text RemoveQualifier returns, not to Name itself. A negative
    // MaxLength disables the check, while 0 rejects any non-empty result.
    if (MaxLength >= 0 && RemoveQualifier(Name).size() > MaxLength)
        ReportProblem(psError,
                      QStringLiteral("%1 \"%2\" is too long. Max length is %3.").arg(Caption, Name).arg(MaxLength),
                      OnProblem);
    if (IsReservedWord(Name))
        ReportProblem(psError, QStringLiteral("%1 \"%2\" contains a reserved word.").arg(Caption, Name), OnProblem);
}

void TQVRDatabaseObject::CheckName(const QString &Name, const QString &Caption, const TQVRNamedObjectsList *List,
                                   int MaxLength, const TProblemEvent &OnProblem, bool AllowEmpty, bool SkipUnique)
{
    // A missing List or SkipUnique counts as unique. This object is passed as the exclusion so
    // that it does not clash with its own entry.
    const bool Unique = !List || SkipUnique || List->IsNameUnique(Name, this);
    CheckNameRules(Name, Caption, Unique, MaxLength, OnProblem, AllowEmpty);
}

void TQVRDatabaseObject::CheckQualifiedName(const QString &Name, const QString &Caption,
                                            const TQVRDatabaseObjectsList *List, int MaxLength,
                                            const TProblemEvent &OnProblem, bool AllowEmpty, bool SkipUnique)
{
    const bool Unique = !List || SkipUnique || List->IsQualifiedNameUnique(Name, this);
    CheckNameRules(Name, Caption, Unique, MaxLength, OnProblem, AllowEmpty);
}

QString TQVRDatabaseObject::GetPropertyValue(const QString &PropName) const
{
    // These names are answered before the base is asked, so the base never sees them.
    if (SameText(PropName, QStringLiteral("OwnerName"))) {
        const auto *O = dynamic_cast<const TQVRDatabaseObject *>(Owner);
        // Empty when the owner is not a database object, for example when it is a list.
        return O ? O->GetName() : QString();
    }
    if (SameText(PropName, QStringLiteral("SchemaName")))
        return SchemaName;
    // Comment and Description read the same field, but only Comment can be written.
    if (SameText(PropName, QStringLiteral("Comment")) || SameText(PropName, QStringLiteral("Description")))
        return Comment;
    if (SameText(PropName, QStringLiteral("Note")))
        return Note;
    if (SameText(PropName, QStringLiteral("Pos"))) {
        const auto *List = dynamic_cast<const TQVRNamedObjectsList *>(Owner);
        // The position is the index in the owning list, or "0" when the owner is not a
        // named-objects list.
        return List ? QString::number(List->IndexOf(this)) : QStringLiteral("0");
    }
    if (SameText(PropName, QStringLiteral("PhysObjectDesc")))
        return QLatin1String(KindDescs[Kind < ObjectKindCount ? Kind : okNone]);
    if (SameText(PropName, QStringLiteral("GetNonQuotedQualifiedName")))
        return GetNonQuotedQualifiedName();
    const QString Value = TQVRNamedObject::GetPropertyValue(PropName);
    // The default is used only when the base gave an empty value, the name has the user-defined
    // prefix and the object holds no entry of that name. An entry stored empty on purpose
    // therefore stays empty.
    if (Value.isEmpty() && PropName.startsWith(UserDefinedPropertyPrefix)
        && UserDefinedProperties->IndexOf(PropName) < 0) {
        // An object that holds no value of its own answers the definition's default.
        QString Default;
        if (TQVRModelRoot *Root = ModelRootOf(this); Root && Root->FindUserDefinedPropertyDefault(PropName, Default))
            return Default;
    }
    return Value;
}

void TQVRDatabaseObject::SetPropertyValue(const QString &PropName, const QString &Value)
{
    if (SameText(PropName, QStringLiteral("SchemaName")))
        SchemaName = Value;
    else if (SameText(PropName, QStringLiteral("Comment")))
        Comment = Value;
    else if (SameText(PropName, QStringLiteral("Note")))
        Note = Value;
    else if (SameText(PropName, QStringLiteral("Pos"))) {
        // The wanted index is clamped into the list. With three items, "7" moves the object to
        // index 2 and "-4" to index 0. An object that is not in its owner list stays where it is.
        const qint32 Wanted = StrToInt(Value);
        if (auto *List = dynamic_cast<TQVRNamedObjectsList *>(Owner)) {
            const int Current = List->IndexOf(this);
            if (Current >= 0)
                List->Move(Current, std::clamp(Wanted, 0, List->Count() - 1));
        }
    } else if (SameText(PropName, QStringLiteral("OwnerName")) || SameText(PropName, QStringLiteral("Description"))
               || SameText(PropName, QStringLiteral("PhysObjectDesc"))
               || SameText(PropName, QStringLiteral("GetNonQuotedQualifiedName"))) {
        // read-only
    } else
        TQVRNamedObject::SetPropertyValue(PropName, Value);
}

TPropertyAccess TQVRDatabaseObject::GetPropertyAccess(const QString &PropName) const
{
    if (SameText(PropName, QStringLiteral("SchemaName")))
        return QuotingSettings().enableschemas ? paEditable : paNotAvailable;
    return TQVRNamedObject::GetPropertyAccess(PropName);
}

void TQVRDatabaseObject::AssignObject(const TQVRPersistent *Source, bool)
{
    // The base is always called with CopyList false, whatever the caller passed. The fields below
    // are copied only from another database object, and assigning an object to itself does nothing
    // more.
    TQVRNamedObject::AssignObject(Source, false);
    const auto *S = dynamic_cast<const TQVRDatabaseObject *>(Source);
    if (!S || S == this)
        return;
    SchemaName = S->SchemaName;
    Kind = S->Kind;
    GenerationState = S->GenerationState;
    RestructureFlags = S->RestructureFlags;
    Comment = S->Comment;
    CommentState = S->CommentState;
    Note = S->Note;
    DateModified = S->DateModified;
}

bool TQVRDatabaseObject::Validate(const TProblemEvent &OnProblem)
{
    const bool Result = TQVRNamedObject::Validate(OnProblem);
    // A reserved name is a warning here but an error in CheckName, and it never changes the
    // result.
    if (IsReservedWord(GetName()))
        ReportProblem(psWarning, QStringLiteral("Name \"%1\" contains a reserved word.").arg(GetName()), OnProblem);
    return Result;
}

QString TQVRDatabaseObject::GetXML(const QString &Tag) const
{
    // An empty Tag picks the element name from the object's kind, with the same okNone fallback as
    // PhysObjectDesc.
    return TQVRNamedObject::GetXML(Tag.isEmpty() ? QLatin1String(KindTags[Kind < ObjectKindCount ? Kind : okNone])
                                                 : Tag);
}

void TQVRDatabaseObject::WriteXMLContent(QString &Text) const
{
    TQVRNamedObject::WriteXMLContent(Text);
    Text += MakeXMLElement(QStringLiteral("SCHEMA"), SchemaName);
    Text += MakeXMLElement(QStringLiteral("DESC"), Comment);
    Text += MakeXMLElement(QStringLiteral("NOTE"), Note);
    // SCHEMA, DESC and NOTE are always written, even when empty; DATEMOD only when it is set.
    if (!DateModified.isEmpty())
        Text += MakeXMLElement(QStringLiteral("DATEMOD"), DateModified);
}

bool TQVRDatabaseObject::LoadFromXML(const QString &Text)
{
    const bool Result = TQVRNamedObject::LoadFromXML(Text);
    const TQVROwnXMLElements Own(Text);
    // Pos is handed to ReadValue by reference and reset before each read. Each element is
    // therefore looked up from the start of the object's own elements, whatever order they were
    // written in.
    int Pos = 0;
    SchemaName = Own.ReadValue(QStringLiteral("SCHEMA"), Pos, QString());
    Pos = 0;
    Comment = Own.ReadValue(QStringLiteral("DESC"), Pos, QString());
    Pos = 0;
    Note = Own.ReadValue(QStringLiteral("NOTE"), Pos, QString());
    Pos = 0;
    DateModified = Own.ReadValue(QStringLiteral("DATEMOD"), Pos, QString());
    return Result;
}

// ---------------------------------------------------------------------------------------------
// TQVRObjectWithConnections, TQVRCodeObject

QVR_CLASS_IMPL(TQVRObjectWithConnections, TQVRDatabaseObject)
QVR_CLASS_IMPL(TQVRCodeObject, TQVRDatabaseObject)

QString TQVRCodeObject::GetCode() const
{
    // Virtual, and both the Code property and the CODE element read through it.
    return Code;
}

QString TQVRCodeObject::GetPropertyValue(const QString &PropName) const
{
    if (SameText(PropName, QStringLiteral("Code")))
        return GetCode();
    return TQVRDatabaseObject::GetPropertyValue(PropName);
}

void TQVRCodeObject::SetPropertyValue(const QString &PropName, const QString &Value)
{
    if (SameText(PropName, QStringLiteral("Code")))
        Code = Value;
    else
        TQVRDatabaseObject::SetPropertyValue(PropName, Value);
}

TPropertyAccess TQVRCodeObject::GetPropertyAccess(const QString &PropName) const
{
    // Code objects hide the Comment property; every other access comes from the database object.
    if (SameText(PropName, QStringLiteral("Comment")))
        return paNotAvailable;
    return TQVRDatabaseObject::GetPropertyAccess(PropName);
}

void TQVRCodeObject::WriteXMLContent(QString &Text) const
{
    TQVRDatabaseObject::WriteXMLContent(Text);
    Text += MakeXMLElement(QStringLiteral("CODE"), GetCode());
    // The template form is left out, so that text without CODEFORM reads back as a template.
    if (CodeForm != TCodeForm::Template)
        Text += MakeXMLElement(QStringLiteral("CODEFORM"), QString::number(int(CodeForm)));
}

bool TQVRCodeObject::LoadFromXML(const QString &Text)
{
    const bool Result = TQVRDatabaseObject::LoadFromXML(Text);
    const TQVROwnXMLElements Own(Text);
    int Pos = 0;
    // The code as written, line breaks and all: a literal in it holds CR LF, a lone CR or LF as
    // its value has them.
    Code = Own.ReadValue(QStringLiteral("CODE"), Pos, QString());
    Pos = 0;
    // A missing or unknown form is a template, as in files written before forms were kept.
    qint32 Form = 0;
    // A failed conversion is not checked: Form starts at 0, the value of Template. Example: "1"
    // loads as Text, while "7" falls back to Template.
    TryStrToInt(Own.ReadValue(QStringLiteral("CODEFORM"), Pos, QString()), Form);
    CodeForm = Form == int(TCodeForm::Text) || Form == int(TCodeForm::TextWithName) ? TCodeForm(Form) : TCodeForm::Template;
    return Result;
}

// ---------------------------------------------------------------------------------------------
// TQVRDatabaseObjectsList

QVR_CLASS_IMPL(TQVRDatabaseObjectsList, TQVRNamedObjectsList)

TQVRNamedObject *TQVRDatabaseObjectsList::FindSameObject(const TQVRNamedObject *Object) const
{
    if (!Object)
        return nullptr;
    // A linear scan. A subclass of the same ID does not match, because the class types are
    // compared for identity.
    for (TQVRNamedObject *O : *this)
        if (O->ID == Object->ID && O->ClassType() == Object->ClassType())
            return O;
    return nullptr;
}

bool TQVRDatabaseObjectsList::IsQualifiedNameUnique(const QString &Name, const TQVRNamedObject *Exclude) const
{
    // Each candidate's unquoted qualified name is compared with SameText, but Name itself is not
    // unquoted here, unlike in FindByQualifiedName.
    for (const TQVRNamedObject *O : NameCandidates(Name, true))
        if (O != Exclude && SameText(NonQuotedQualifiedNameOf(O), Name))
            return false;
    return true;
}

TQVRNamedObject *TQVRDatabaseObjectsList::FindByQualifiedName(const QString &Name) const
{
    // Quote characters are removed from the argument and both sides are upper-cased; the first
    // candidate that matches is returned.
    const QString Wanted = UpperCase(RemoveQuoteChars(Name));
    for (TQVRNamedObject *O : NameCandidates(Name, true))
        if (UpperCase(NonQuotedQualifiedNameOf(O)) == Wanted)
            return O;
    return nullptr;
}

void TQVRDatabaseObjectsList::CheckUniqueQualifiedNames(const QString &Caption, const TProblemEvent &OnProblem) const
{
    // Seen and Bearers grow together, one entry per item, so IndexOfText finds the first bearer of
    // a key. Example: for names X, Y, X, X, the first item is reported once (at the third item),
    // and the third and fourth are each reported.
    QStringList Seen;
    QList<TQVRNamedObject *> Bearers;
    QList<TQVRNamedObject *> Reported;
    for (TQVRNamedObject *O : *this) {
        const QString Key = NonQuotedQualifiedNameOf(O).trimmed();
        // Items without a name are neither reported nor remembered.
        if (Key.isEmpty())
            continue;
        const int First = IndexOfText(Seen, Key);
        if (First >= 0) {
            const QString Text = QStringLiteral("%1 \"%2\" is not unique.").arg(Caption, Key);
            TQVRNamedObject *FirstBearer = Bearers.at(First);
            if (!Reported.contains(FirstBearer)) {
                Reported.append(FirstBearer);
                FirstBearer->ReportProblem(psError, Text, OnProblem);
            }
            O->ReportProblem(psError, Text, OnProblem);
        }
        Seen.append(Key);
        Bearers.append(O);
    }
}
