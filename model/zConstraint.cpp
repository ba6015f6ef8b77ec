/*
 * Implements a constraint of the model and the list that holds an entity's constraints. A
 * constraint finds its table through its owner (an entity, a column, or the child end of a
 * relationship) and binds its attribute IDs to that table on every read. From its type, value and
 * columns it builds definition text, SQL text, the DDL value that templates take, and its named
 * properties. The DDL value of a check puts the owning column's name in place of the word VALUE
 * while string literals and quoted names are kept aside; that of a default is quoted or not by the
 * owner's data type group. Validation reports problems and drops clustering and options the
 * settings do not allow.
 */
#include "zConstraint.h"

#include "zAttribute.h"
#include "zDDLUtils.h"
#include "zDatabaseSettings.h"
#include "zDatatype.h"
#include "zDomain.h"
#include "zEntity.h"
#include "zModelXML.h"
#include "zRelationship.h"
#include "zSQLCharScanner.h"
#include "zStringUtils.h"
#include "zXMLUtils.h"

QVR_CLASS_IMPL(TQVRConstraint, TQVRDatabaseObject)
QVR_CLASS_IMPL(TQVRConstraintsList, TQVRDatabaseObjectsList)

TQVRConstraint::TQVRConstraint(TQVRObject *Owner) : TQVRDatabaseObject(Owner)
{
    Kind = okConstraint;
    UseNameTemplate = true;
}

// A foreign key belongs to its relationship and lives on the child table, so a relationship owner
// gives the child entity.
TQVREntity *TQVRConstraint::GetEntity() const
{
    if (auto *E = dynamic_cast<TQVREntity *>(Owner))
        return E;
    if (auto *A = dynamic_cast<TQVRAttribute *>(Owner))
        return A->GetEntity();
    if (auto *R = dynamic_cast<TQVRRelationship *>(Owner))
        return R->GetChildEntity();
    return nullptr;
}

TQVRAttributeIDs &TQVRConstraint::GetAttributeIDs()
{
    // The binding is redone on each call, since the owner, and with it the entity, can change.
    AttributeIDs.Entity = GetEntity();
    return AttributeIDs;
}

const TQVRAttributeIDs &TQVRConstraint::GetAttributeIDs() const
{
    // Writes the Entity field of the IDs through a const_cast, so the const overload binds them
    // too.
    return const_cast<TQVRConstraint *>(this)->GetAttributeIDs();
}

bool TQVRConstraint::NamesSupported() const
{
    // Order matters: an unknown type never has a name, while a constraint without settings keeps
    // its name.
    const TQVRDatabaseSettings *S = GetDatabaseSettings();
    if (Type == ctUnknown)
        return false;
    if (!S)
        return true;
    switch (Type) {
    case ctCheck:
        // Whether a check may be named depends on its level, table or column.
        return Level == clTableConstraint ? S->enablechecktableconstraintnames : S->enablecheckcolumnconstraintnames;
    case ctUnique:
        return S->enableuniqueconstraintnames;
    case ctPrimaryKey:
        return S->enablepkconstraintnames;
    case ctForeignKey:
        return S->enablefkconstraintnames;
    case ctNotNull:
        return S->enablenotnullconstraintnames;
    case ctDefault:
        return S->enabledefaultconstraintnames;
    default:
        return false;
    }
}

QString TQVRConstraint::GetName() const
{
    // An empty name is what the DDL and display code see when the system cannot name this kind of
    // constraint.
    return NamesSupported() ? TQVRDatabaseObject::GetName() : QString();
}

QString TQVRConstraint::GetDisplayName() const
{
    QString table;
    // For a relationship owner the table is the child entity's plain name; for any other named
    // owner it is the owner's display name.
    if (auto *R = dynamic_cast<TQVRRelationship *>(Owner)) {
        const TQVREntity *Child = R->GetChildEntity();
        table = Child ? Child->GetName() : QString();
    } else if (const auto *N = dynamic_cast<TQVRNamedObject *>(Owner)) {
        table = N->GetDisplayName();
    }
    // One the server names when it makes it goes by its table alone, not as "table." with nothing after.
    const QString name = GetName();
    // Table Orders and name PK_Orders give "Orders.PK_Orders".
    return name.isEmpty() ? table : table + QLatin1Char('.') + name;
}

bool TQVRConstraint::IsDefined() const
{
    // A column that takes its check or default from its domain has none of its own.
    const auto *A = dynamic_cast<const TQVRAttribute *>(Owner);
    const TQVRDomain *D = A ? A->GetDomain() : nullptr;
    switch (Type) {
    case ctCheck:
        // A table-level check counts as defined even with an empty value; Validate reports that
        // case.
        if (Level == clTableConstraint)
            return true;
        return !Value.isEmpty() && !(D && !D->GetCheck().isEmpty());
    case ctUnique:
        return true;
    case ctPrimaryKey:
    case ctForeignKey:
        // Key constraints are defined only with at least one column ID, whether or not it still
        // resolves.
        return AttributeIDs.Count() > 0;
    case ctNotNull:
        // A not-null constraint stores its state as the text "1"; any other value leaves it
        // undefined.
        return Value == QLatin1String("1");
    case ctDefault:
        return !Value.isEmpty() && !(D && !D->GetDefaultValue().isEmpty());
    default:
        return false;
    }
}

QString TQVRConstraint::GetAddTemplate() const
{
    const TQVRDatabaseSettings *S = GetDatabaseSettings();
    // Without settings there is no template, and FillConstraint gives empty text for an empty
    // template.
    if (!S)
        return QString();
    switch (Type) {
    case ctCheck:
        return S->SQLAddCheckConstraint;
    case ctUnique:
        return S->SQLAddUniqueConstraint;
    case ctPrimaryKey:
        return S->SQLAddPKConstraint;
    case ctForeignKey:
        return S->SQLAddFKConstraint;
    case ctNotNull:
        return S->SQLAddNotNullConstraint;
    case ctDefault:
        return S->SQLAddDefaultConstraint;
    default:
        return QString();
    }
}

QString TQVRConstraint::GetCreateSQL()
{
    // A fresh filler holding this constraint's settings fills the add template of its type as it
    // would any constraint template.
    TQVRTemplateFiller Filler;
    Filler.DatabaseSettings = GetDatabaseSettings();
    return Filler.FillConstraint(this, GetAddTemplate());
}

namespace {

bool IsWordChar(QChar C)
{
    // Quotes count as word characters too, so VALUE right beside a quote is not replaced.
    return C.isLetterOrNumber() || C == QLatin1Char('\'') || C == QLatin1Char('"') || C == QLatin1Char('_');
}

// String literals and quoted names are parked behind numbered markers so that a replacement
// never reaches into them.
QString ParkLiterals(const QString &Text, QStringList &Parked)
{
    QString Result;
    for (int I = 0; I < Text.size();) {
        const QChar C = Text.at(I);
        // An apostrophe and a double quote close with themselves, "[" closes with "]"; any other
        // character is copied as it is.
        const QChar Close = C == QLatin1Char('\'') || C == QLatin1Char('"') ? C : (C == QLatin1Char('[') ? QLatin1Char(']') : QChar());
        if (Close.isNull()) {
            Result += C;
            ++I;
            continue;
        }
        // A doubled quote stands for the character itself; a bracketed name ends at its first "]".
        const int End = int(SQLQuotedEnd(Text, I, Close, {.DoubledCloser = Close != QLatin1Char(']')}));
        Parked.append(Text.mid(I, End - I));
        // The marker is character 1, the index, then character 1 again; "x = 'a'" becomes "x = ",
        // char 1, "0", char 1, with Parked holding "'a'". End is just past the closer and becomes
        // the next I.
        Result += QChar(1) + QString::number(Parked.size() - 1) + QChar(1);
        I = End;
    }
    return Result;
}

QString RestoreParked(const QString &Text, const QStringList &Parked)
{
    QString Result;
    for (int I = 0; I < Text.size(); ++I) {
        if (Text.at(I) != QChar(1)) {
            Result += Text.at(I);
            continue;
        }
        const int End = int(Text.indexOf(QChar(1), I + 1));
        // The text between the two markers is the index; QStringList::value gives an empty string
        // for an index it does not hold.
        Result += Parked.value(Text.mid(I + 1, End - I - 1).toInt());
        I = End;
    }
    return Result;
}

QString ReplaceValueWord(const QString &Text, const QString &Name)
{
    static const QString Word = QStringLiteral("VALUE");
    QString Result = Text;
    int From = 1;
    // PosTextFrom takes and returns 1-based positions, 0 meaning not found, hence At > 0 and Index
    // = At - 1.
    for (int At = PosTextFrom(Word, Result, From); At > 0; At = PosTextFrom(Word, Result, From)) {
        const int Index = At - 1;
        const int After = Index + int(Word.size());
        // Alone means no word character before or after, so VALUES or MAX_VALUE stays.
        const bool Alone = (Index == 0 || !IsWordChar(Result.at(Index - 1)))
                           && (After >= Result.size() || !IsWordChar(Result.at(After)));
        if (Alone) {
            Result.replace(Index, Word.size(), Name);
            // From becomes the 1-based position just past the inserted name, so the name is never
            // searched; "VALUE > 0" with a five-character name gives Index 0 and From 6.
            From = Index + int(Name.size()) + 1;
        } else {
            // After + 1 is the 1-based position just past the word that was not alone.
            From = After + 1;
        }
    }
    return Result;
}

} // namespace

QString TQVRConstraint::OwnerDataTypeGroupAndDefault(TDataTypeGroup &Group) const
{
    // Only a column or domain owner has a data type group; any other owner leaves dtgUnknown and
    // gives empty text.
    Group = dtgUnknown;
    if (auto *A = dynamic_cast<const TQVRAttribute *>(Owner))
        Group = A->DataType->GetTypeGroup();
    else if (auto *D = dynamic_cast<const TQVRDomain *>(Owner))
        Group = D->DataType->GetTypeGroup();
    else
        return QString();
    // The value itself is returned, so an empty result also means there is nothing to quote.
    return Value;
}

QString TQVRConstraint::GetDDLValue() const
{
    // Text starts as the stored value; only check and default constraints change it.
    QString Text = Value;
    const TQVRDatabaseSettings *S = GetDatabaseSettings();
    if (Type == ctCheck) {
        QStringList Parked;
        // Literals are parked first so that VALUE inside a string or a quoted name is never
        // replaced.
        Text = ParkLiterals(Text, Parked);
        // Only a column owner has a name to put in; a domain's check keeps the word VALUE.
        if (auto *A = dynamic_cast<const TQVRAttribute *>(Owner))
            Text = ReplaceValueWord(Text, A->GetQuotedSimpleName());
        // Where literals take the apostrophe, double quotes delimit names, never strings; they
        // go into the target's own delimiters, which a system like MySQL needs.
        if (S && S->QUOTE == QLatin1String("'") && !S->DELIMITERDDLBEGIN.isEmpty())
            for (QString &Item : Parked)
                if (Item.size() >= 2 && Item.startsWith(QLatin1Char('"')) && Item.endsWith(QLatin1Char('"')))
                    Item = S->QuoteDDLName(Item);
        Text = RestoreParked(Text, Parked);
        // Done after restoring, so the apostrophes of the restored literals are swapped for the
        // system's quote as well.
        if (S && S->QUOTE != QLatin1String("'"))
            Text.replace(QLatin1Char('\''), S->QUOTE);
    } else if (Type == ctDefault && !Text.isEmpty()) {
        TDataTypeGroup Group;
        // An owner that is neither a column nor a domain gives the value as stored.
        if (OwnerDataTypeGroupAndDefault(Group).isEmpty())
            return Text;
        // A bracketed default is an expression: "[getdate()]" goes in as getdate() and is never
        // quoted.
        if (Text.size() >= 2 && Text.startsWith(QLatin1Char('[')) && Text.endsWith(QLatin1Char(']')))
            return Text.mid(1, Text.size() - 2);
        // Only numeric, string, date-time and set groups are quoted, by the settings, which get
        // the group; any other group keeps the text as it stands.
        const bool Quoted = Group == dtgExactNumeric || Group == dtgApproximateNumeric || Group == dtgString
                            || Group == dtgDateAndTime || Group == dtgSet;
        if (Quoted && S)
            Text = S->QuoteDefaultValue(Text, Group);
    }
    return Text;
}

bool TQVRConstraint::GetCheckColumns(const QString &Text, TQVRAttributeIDs &Target) const
{
    // Only a table-level check names its columns in its text; Target is cleared only after this
    // test passes.
    if (Type != ctCheck || Level != clTableConstraint)
        return false;
    Target.Clear();
    const TQVREntity *E = GetEntity();
    if (!E)
        return false;
    // Every attribute of the table whose name occurs in the text is added, in the table's order;
    // the result says whether any was found.
    for (const TQVRNamedObject *A : *E->Attributes)
        if (!A->GetName().isEmpty() && PosTextFrom(A->GetName(), Text, 1) > 0)
            Target.Add(A->ID);
    return Target.Count() > 0;
}

namespace {

// The parent end of a foreign-key constraint's relationship; a dangling relationship gives none.
const TQVRRelationship *RelationshipOf(const TQVRConstraint *C)
{
    return dynamic_cast<const TQVRRelationship *>(C->Owner);
}

const QString MissingParentText = QStringLiteral("Unable to find parent entity.");

} // namespace

QString TQVRConstraint::ForeignKeyText(const QString &Columns, const QString &Gap) const
{
    const TQVRRelationship *R = RelationshipOf(this);
    // A constraint not owned by a relationship has no foreign-key text.
    if (!R)
        return QString();
    const TQVREntity *Parent = R->GetParentEntity();
    if (!Parent)
        return MissingParentText;
    // The parent's plain name is used, and its columns come from the relationship rather than from
    // this constraint's IDs.
    return QStringLiteral("FOREIGN KEY (") + Columns + QStringLiteral(") REFERENCES ") + Parent->GetName() + Gap
           + QLatin1Char('(') + R->GetParentColumnNames(false) + QLatin1Char(')');
}

QString TQVRConstraint::GetDefinitionText() const
{
    // Plain attribute names joined with ", ", skipping IDs that no longer resolve.
    const QString Names = GetAttributeIDs().GetAttributeNamesText();
    switch (Type) {
    case ctCheck:
        return QStringLiteral("CHECK ( ") + Value + QStringLiteral(" )");
    case ctUnique:
        return QStringLiteral("UNIQUE (") + Names + QLatin1Char(')');
    case ctPrimaryKey:
        return QStringLiteral("PRIMARY KEY (") + Names + QLatin1Char(')');
    case ctForeignKey:
        // The definition text puts a space between the parent table and its column list.
        return ForeignKeyText(Names, QStringLiteral(" "));
    case ctNotNull:
        return QStringLiteral("NOT NULL");
    case ctDefault:
        return QStringLiteral("DEFAULT ") + Value;
    default:
        return QString();
    }
}

QString TQVRConstraint::GetSQLText() const
{
    const QString Names = GetAttributeIDs().GetAttributeNamesText();
    switch (Type) {
    case ctNotNull:
        // Unlike the definition text, not-null and default name their columns here.
        return QStringLiteral("NOT NULL (") + Names + QLatin1Char(')');
    case ctUnique:
        return QStringLiteral("UNIQUE (") + Names + QLatin1Char(')');
    case ctCheck:
        return Value;
    case ctDefault:
        return Names + QStringLiteral(" DEFAULT ") + Value;
    case ctPrimaryKey:
        return QStringLiteral("PRIMARY KEY (") + Names + QLatin1Char(')');
    case ctForeignKey: {
        const TQVRRelationship *R = RelationshipOf(this);
        // The child columns come from the relationship, not from the IDs, and no gap follows the
        // parent's name.
        return ForeignKeyText(R ? R->GetChildColumnNames() : QString(), QString());
    }
    default:
        return QString();
    }
}

QString TQVRConstraint::GetQuotedColumnNames(const QString &Begin, const QString &End) const
{
    return GetAttributeIDs().GetQuotedNames(Begin, End);
}

void TQVRConstraint::GetListColumns(QStringList &Strings) const
{
    Strings.clear();
    // Four columns in this order: ID, type name, name (empty where names are unsupported) and
    // definition text.
    Strings << QString::number(ID) << EnumName(ConstraintTypeNames, Type) << GetName() << GetDefinitionText();
}

namespace {

// The per-type property names that stand for the template, the value and the options.
struct TTypedNames
{
    TConstraintType Type;
    const char *Template;
    const char *Value;
    const char *Options;
};
// A nullptr entry means the type has no property of that kind, so the name falls through to the
// shared ones.
const TTypedNames TypedNames[] = {
    {ctPrimaryKey, "PKNameTemplate", nullptr, "PKConstraintOptions"},
    {ctNotNull, "NotNullConstraintNameTemplate", nullptr, nullptr},
    {ctCheck, "CheckConstraintNameTemplate", "CheckConstraintValue", "CheckConstraintOptions"},
    {ctDefault, "DefaultConstraintNameTemplate", "DefaultConstraintValue", "DefaultConstraintOptions"},
    {ctUnique, "UniqueConstraintNameTemplate", "UniqueConstraintValue", "UniqueConstraintOptions"},
    {ctForeignKey, "FKConstraintNameTemplate", "FKConstraintValue", "FKConstraintOptions"},
};

enum TTypedField { tfNone, tfTemplate, tfValue, tfOptions };

// Only the row of the constraint's own type is consulted; "CheckConstraintValue" on a unique
// constraint gives tfNone.
TTypedField TypedField(TConstraintType Type, const QString &PropName)
{
    for (const TTypedNames &T : TypedNames) {
        if (T.Type != Type)
            continue;
        if (SameText(PropName, QLatin1String(T.Template)))
            return tfTemplate;
        if (T.Value && SameText(PropName, QLatin1String(T.Value)))
            return tfValue;
        if (T.Options && SameText(PropName, QLatin1String(T.Options)))
            return tfOptions;
    }
    return tfNone;
}

} // namespace

QString TQVRConstraint::GetPropertyValue(const QString &PropName) const
{
    // Type-specific names are tried first, then the shared names, then the base class.
    switch (TypedField(Type, PropName)) {
    case tfTemplate:
        return NameTemplate;
    case tfValue:
        return Value;
    case tfOptions:
        return Options;
    case tfNone:
        break;
    }
    if (SameText(PropName, QStringLiteral("PKClustering")))
        return PKClustering;
    // ConstraintDesc gives the SQL text; Constraint, below, gives the definition text.
    if (SameText(PropName, QStringLiteral("ConstraintDesc")))
        return GetSQLText();
    if (SameText(PropName, QStringLiteral("CheckConstraint")))
        return Value;
    if (SameText(PropName, QStringLiteral("ConstraintOptions")))
        return Options;
    if (SameText(PropName, QStringLiteral("Constraint")))
        return GetDefinitionText();
    if (SameText(PropName, QStringLiteral("Type")))
        return EnumName(ConstraintTypeNames, Type);
    if (SameText(PropName, QStringLiteral("Level")))
        return EnumName(ConstraintLevelNames, Level);
    return TQVRDatabaseObject::GetPropertyValue(PropName);
}

void TQVRConstraint::SetPropertyValue(const QString &PropName, const QString &NewValue)
{
    switch (TypedField(Type, PropName)) {
    case tfTemplate:
        // Control characters are trimmed from a template before it is set.
        SetNameTemplate(TrimControlChars(NewValue));
        return;
    case tfValue:
        Value = NewValue;
        return;
    case tfOptions:
        Options = NewValue;
        return;
    case tfNone:
        break;
    }
    if (SameText(PropName, QStringLiteral("PKClustering")))
        PKClustering = NewValue;
    else if (SameText(PropName, QStringLiteral("CheckConstraint")))
        Value = NewValue;
    else if (SameText(PropName, QStringLiteral("ConstraintOptions")))
        Options = NewValue;
    else if (SameText(PropName, QStringLiteral("Type"))) {
        // A type or level name not in its table of names is ignored and the old value stays.
        if (const int I = EnumIndex(ConstraintTypeNames, NewValue); I >= 0)
            Type = TConstraintType(I);
    } else if (SameText(PropName, QStringLiteral("Level"))) {
        if (const int I = EnumIndex(ConstraintLevelNames, NewValue); I >= 0)
            Level = TConstraintLevel(I);
    } else
        TQVRDatabaseObject::SetPropertyValue(PropName, NewValue);
}

TPropertyAccess TQVRConstraint::GetPropertyAccess(const QString &PropName) const
{
    // Name, type and level are shown but not edited here; the check text is always editable.
    if (SameText(PropName, QStringLiteral("ObjectName")) || SameText(PropName, QStringLiteral("Type"))
        || SameText(PropName, QStringLiteral("Level")))
        return paReadOnly;
    if (SameText(PropName, QStringLiteral("CheckConstraint")))
        return paEditable;
    return TQVRDatabaseObject::GetPropertyAccess(PropName);
}

void TQVRConstraint::CheckPropertyValue(const QString &PropName, const QString &Value)
{
    // Only the name is checked; every other property passes unchecked.
    if (!SameText(PropName, QStringLiteral("ObjectName")))
        return;
    const TQVRDatabaseSettings *S = GetDatabaseSettings();
    TQVREntity *E = GetEntity();
    // The name is checked against all constraints of the table; without settings the length limit
    // is -1, and without a table no list is given.
    CheckName(Value, QStringLiteral("Constraint name"), E ? E->GetAllConstraints() : nullptr,
              S ? S->maxconstraintnamelength : -1, nullptr, false, false);
}

void TQVRConstraint::AssignObject(const TQVRPersistent *Source, bool CopyList)
{
    TQVRDatabaseObject::AssignObject(Source, CopyList);
    if (const auto *S = dynamic_cast<const TQVRConstraint *>(Source)) {
        // Only the ID lines are copied; the entity binding is made again on the next
        // GetAttributeIDs.
        AttributeIDs.Assign(S->AttributeIDs);
        Level = S->Level;
        Type = S->Type;
        Value = S->Value;
        Options = S->Options;
        PKClustering = S->PKClustering;
    }
}

bool TQVRConstraint::Validate(const TProblemEvent &OnProblem)
{
    // An undefined constraint is passed over without any report.
    if (!IsDefined())
        return true;
    const TQVRDatabaseSettings *S = GetDatabaseSettings();
    const QString TypeName = EnumName(ConstraintTypeNames, Type);
    // A name is checked only when there is one and the constraint has a table; problems go to
    // OnProblem.
    if (!GetName().isEmpty() && GetEntity())
        CheckName(GetName(), QStringLiteral("Constraint name"), nullptr, S ? S->maxconstraintnamelength : -1, OnProblem,
                  true, false);
    if (Level == clTableConstraint) {
        // Every table-level constraint but a foreign key needs at least one column ID.
        if (Type != ctForeignKey && GetAttributeIDs().Count() == 0)
            ReportProblem(psError, QStringLiteral("%1 constraint not linked to an attribute.").arg(TypeName), OnProblem);
        if (Type == ctCheck && Value.isEmpty())
            ReportProblem(psError, QStringLiteral("%1 constraint has no check.").arg(QStringLiteral("Check")), OnProblem);
    }
    if (!S)
        return true;
    // Validation also changes the constraint: a clustering the settings do not list is dropped,
    // and below, options the system does not take.
    if (Type == ctPrimaryKey && !S->pkclusteringList.contains(PKClustering))
        PKClustering.clear();
    bool OptionsSupported = true;
    switch (Type) {
    case ctForeignKey:
        OptionsSupported = S->enablefkconstraintoptions;
        break;
    case ctPrimaryKey:
        OptionsSupported = S->enablepkconstraintoptions;
        break;
    case ctUnique:
        OptionsSupported = S->enableuniqueconstraintoptions;
        break;
    case ctNotNull:
        OptionsSupported = S->enablenotnullconstraintoptions;
        break;
    case ctCheck:
        OptionsSupported = Level == clTableConstraint ? S->enablechecktableconstraintoptions : S->enablecheckcolumnconstraintoptions;
        break;
    case ctDefault:
        OptionsSupported = S->enabledefaultconstraintoptions;
        break;
    default:
        break;
    }
    if (!OptionsSupported)
        Options.clear();
    // Problems go only to OnProblem; the result is true on every path.
    return true;
}

void TQVRConstraint::WriteXMLContent(QString &Text) const
{
    TQVRDatabaseObject::WriteXMLContent(Text);
    // Empty value, options and clustering are left out of the XML; level and type are written as
    // their numbers.
    if (!Value.isEmpty())
        Text += MakeXMLElement(QStringLiteral("VALUE"), Value);
    Text += MakeXMLElement(QStringLiteral("CONLEVEL"), QString::number(Level));
    Text += MakeXMLElement(QStringLiteral("CONTYPE"), QString::number(Type));
    if (!Options.isEmpty())
        Text += MakeXMLElement(QStringLiteral("CONOPT"), Options);
    if (!PKClustering.isEmpty())
        Text += MakeXMLElement(QStringLiteral("PKCONCLUSTERING"), PKClustering);
    Text += AttributeIDs.GetXML();
}

bool TQVRConstraint::LoadFromXML(const QString &Text)
{
    const bool Result = TQVRDatabaseObject::LoadFromXML(Text);
    const TQVRModelXMLReader R(Text);
    Value = R.Value(QStringLiteral("VALUE"));
    Level = TConstraintLevel(R.Enum(QStringLiteral("CONLEVEL"), 3));
    Type = TConstraintType(R.Enum(QStringLiteral("CONTYPE"), 7));
    Options = R.Value(QStringLiteral("CONOPT"));
    PKClustering = R.Value(QStringLiteral("PKCONCLUSTERING"));
    // The ID lines are replaced by those of the ATTRIBUTEIDS block, which normalises them to
    // decimal text.
    AttributeIDs.LoadFromXML(R.Element(QStringLiteral("ATTRIBUTEIDS")));
    return Result;
}

void TQVRConstraint::LoadAs(const QString &Block, TConstraintType ConstraintType, TConstraintLevel ConstraintLevel)
{
    LoadFromXML(Block);
    // Set after loading, so whatever the block says of type and level is overridden.
    Type = ConstraintType;
    Level = ConstraintLevel;
}

// ---------------------------------------------------------------------------------------------

bool TQVRConstraintsList::IsNameUnique(const QString &Name, const TQVRNamedObject *Exclude) const
{
    // An empty name counts as unique whatever the list holds.
    return Name.isEmpty() || TQVRDatabaseObjectsList::IsNameUnique(Name, Exclude);
}

TQVRNamedObject *TQVRConstraintsList::FindSameObject(const TQVRNamedObject *Object) const
{
    const auto *C = dynamic_cast<const TQVRConstraint *>(Object);
    if (!C)
        return nullptr;
    // A match needs the same owner ID, type and level.
    const auto *COwner = dynamic_cast<const TQVRNamedObject *>(C->Owner);
    for (TQVRNamedObject *Item : *this) {
        auto *I = dynamic_cast<TQVRConstraint *>(Item);
        const auto *IOwner = I ? dynamic_cast<const TQVRNamedObject *>(I->Owner) : nullptr;
        if (!I || !IOwner || !COwner || IOwner->ID != COwner->ID || I->Type != C->Type || I->Level != C->Level)
            continue;
        // Column constraints match by their first column ID, compared as text, table constraints
        // by their own ID; the not-null constraints of column 12 in two models match whatever
        // their own IDs.
        if (C->Level == clColumnConstraint) {
            if (I->AttributeIDs.Strings.value(0) == C->AttributeIDs.Strings.value(0))
                return I;
        } else if (I->ID == C->ID) {
            return I;
        }
    }
    return nullptr;
}
