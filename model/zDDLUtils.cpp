/*
 * Fills the DDL templates of the database settings from model objects: tables, columns,
 * constraints, indexes, domains, triggers, sequences, procedures and views. Each Fill method
 * prepares the template (a leading "*" marks one that can be skipped), checks its placeholders and
 * braces, puts values into a TFillText, and finishes the text, which turns the template's own
 * marks into line breaks and braces and then restores the values as written. Values are parked on
 * private-use characters while filling, so text from the model is never taken for template syntax;
 * pieces the filler builds itself go in already parked. Several fills record what they wrote by
 * setting GenerationState or CommentState to 2, and FillConstraintOnce reads the former so a
 * constraint is written once. An old model, when set, supplies the counterparts named by the "old"
 * placeholders.
 */
#include "zDDLUtils.h"

#include "zAttribute.h"
#include "zConstraint.h"
#include "zDataDictionary.h"
#include "zDatabaseSettings.h"
#include "zDatatype.h"
#include "zDomain.h"
#include "zEntity.h"
#include "zIndex.h"
#include "zProcedure.h"
#include "zQVRException.h"
#include "zRelationship.h"
#include "zSQLTextUtils.h"
#include "zSequence.h"
#include "zStringUtils.h"
#include "zTrigger.h"
#include "zView.h"

#include <functional>

QVR_CLASS_IMPL(TQVRTemplateFiller, TQVRObject)

namespace {

// A value goes into a statement as it is written: its own "%", braces, "#" and "&" are parked
// on private-use characters while the template is filled, so that nothing in a name, a comment
// or a default is ever taken for a placeholder, an optional part, a line break ("#13#10"), an
// escaped brace ("<#", "#>") or the marker of an optional part ("&^"); finishing puts them
// back. A private-use character of the value itself is parked behind an escape, so that it too
// comes out as written.
const char16_t ParkBase = 0xE000;
// Character i of this list is parked on ParkBase + i: "%" on U+E000 up to "&" on U+E004.
const QLatin1String ParkedChars("%{}#&");
// A value's own character from U+E000 to U+E00F becomes this escape followed by ParkEscapedBase
// plus its offset; U+E002 becomes U+E00F U+E012.
const QChar ParkEscape(0xE00F);
const char16_t ParkEscapedBase = 0xE010;

bool IsParkRange(QChar C)
{
    // The whole block U+E000 to U+E00F, the escape included, so an escape already in a value is
    // escaped too.
    return C.unicode() >= ParkBase && C.unicode() <= ParkEscape.unicode();
}

// KeepPercent leaves the "%" of a user's own text where its placeholders are still to be found.
QString Park(const QString &Value, bool KeepPercent = false)
{
    QString Result;
    Result.reserve(Value.size());
    for (const QChar C : Value) {
        // Kept only where a plain fill still has to find its placeholders in this text.
        if (KeepPercent && C == QLatin1Char('%')) {
            Result += C;
        } else if (const qsizetype At = ParkedChars.indexOf(C); At >= 0) {
            Result += QChar(char16_t(ParkBase + At));
        } else if (IsParkRange(C)) {
            Result += ParkEscape;
            Result += QChar(char16_t(ParkEscapedBase + (C.unicode() - ParkBase)));
        } else {
            Result += C;
        }
    }
    return Result;
}

QString Unpark(const QString &Text)
{
    QString Result;
    Result.reserve(Text.size());
    for (qsizetype I = 0; I < Text.size(); ++I) {
        const QChar C = Text.at(I);
        // The character after an escape is mapped back by its offset; an escape at the very end is
        // copied as it is.
        if (C == ParkEscape && I + 1 < Text.size()) {
            Result += QChar(char16_t(ParkBase + (Text.at(++I).unicode() - ParkEscapedBase)));
        } else if (C.unicode() >= ParkBase && C.unicode() < ParkBase + ParkedChars.size()) {
            Result += ParkedChars.at(C.unicode() - ParkBase);
        } else {
            Result += C;
        }
    }
    return Result;
}

} // namespace

// The text being filled. Put resolves the placeholder's optional part; PutWhen computes the
// value (and sets the marks that go with it) only when the placeholder occurs. A plain fill is
// that of a user's own text (the code of a trigger, a procedure or a view, a table's options):
// the text is a value in which only its placeholders are replaced, so its braces, "#13#10" and
// other marks are parked from the start, and Parked gives it with its other "%" parked too.
class TFillText
{
public:
    // A plain fill parks every mark but "%" at once, so only placeholders stay live in the user's
    // text.
    explicit TFillText(const QString &Template, bool Plain = false) : Text(Plain ? Park(Template, true) : Template), Plain(Plain) {}

    QString Text;
    const bool Plain;

    // The filled text of a plain fill, ready to go in as a value.
    QString Parked() const
    {
        QString Result = Text;
        // Parking the remaining "%" keeps a literal percent sign, or a placeholder this fill did
        // not know, from being filled by the template that receives the text.
        return Result.replace(QLatin1Char('%'), QChar(ParkBase));
    }

    // PosTextFrom gives 1-based positions, 0 when absent.
    bool Has(const QString &Placeholder) const { return PosTextFrom(Placeholder, Text, 1) > 0; }
    void Put(const QString &Placeholder, const QString &Value) { PutParked(Placeholder, Park(Value)); }
    void Put(const char *Placeholder, const QString &Value) { Put(QLatin1String(Placeholder), Value); }
    // A value already parked: a piece filled by the filler itself and not yet finished.
    void PutParked(const QString &Placeholder, const QString &Parked)
    {
        if (Has(Placeholder))
            Text = Plain ? ReplaceText(Text, Placeholder, Parked) : ResolveOptionalBlock(Text, Placeholder, Parked);
    }
    void PutWhen(const char *Placeholder, const std::function<QString()> &Value)
    {
        const QString P = QLatin1String(Placeholder);
        // The value is computed only when the placeholder occurs, so side effects such as marking
        // a comment or constraint as written happen only then.
        if (Has(P))
            Put(P, Value());
    }
};

namespace {

// The finishing of a filled text: the template's own line breaks and escaped braces, then the
// values as they were written.
QString Finish(const QString &Text)
{
    // The template's marks are converted before unparking, so a "#13#10" or "<#" inside a value is
    // never converted.
    return Unpark(TQVRTemplateFiller::FinishTemplate(Text));
}

QString Placeholder(const char *Before, const char *Noun, const char *After)
{
    // ("quotedqualified", "table", "name") gives "%quotedqualifiedtablename%".
    return QLatin1Char('%') + QLatin1String(Before) + QLatin1String(Noun) + QLatin1String(After) + QLatin1Char('%');
}

// The code of a trigger, a procedure or a view as it goes into the statement, parked. A
// template has its names filled by PutNames; a text from a catalogue or a script goes in as it
// stands, apart from the name placeholder that its reader put in place of the name and, for a
// trigger, the table placeholder that its reader put after it, the first one after the name,
// which may stand on a later line of the trigger's head (a table rebuilt under a new name takes
// its triggers along). A trigger's name placeholder is either "%triggername%" or, where the
// name cannot take its table's schema (PostgreSQL), "%quotedsimpletriggername%": the first one
// of the text counts.
QString CodeValue(const TQVRCodeObject *Object, std::initializer_list<const char *> NamePlaceholders,
                  const std::function<void(TFillText &)> &PutNames, const char *TablePlaceholder = nullptr)
{
    const QString Code = Object->GetCode();
    // A plain fill of one piece, handed back parked as PutParked expects.
    const auto Filled = [&PutNames](const QString &Text) {
        TFillText F(Text, true);
        PutNames(F);
        return F.Parked();
    };
    switch (Object->CodeForm) {
    case TCodeForm::Template:
        return Filled(Code);
    case TCodeForm::TextWithName: {
        QString Placeholder;
        int At = -1;
        for (const char *Name : NamePlaceholders) {
            // Positions become 0-based indexes, -1 when absent; the earliest of the candidate
            // placeholders wins.
            const int Found = PosTextFrom(QLatin1String(Name), Code, 1) - 1;
            if (Found >= 0 && (At < 0 || Found < At)) {
                At = Found;
                Placeholder = QLatin1String(Name);
            }
        }
        // Text without any name placeholder falls through and goes in whole, parked and unfilled.
        if (At < 0)
            break;
        // Only the placeholder is filled; the code before it is parked as written, "%" included,
        // so no other placeholder there is replaced.
        QString Result = Park(Code.left(At)) + Filled(Placeholder);
        int Rest = At + Placeholder.size();
        if (TablePlaceholder) {
            const QString Table = QLatin1String(TablePlaceholder);
            // Searched from Rest + 1, which as a 1-based position is the first character after the
            // name placeholder; a later table placeholder in the body stays as written.
            const int TableAt = PosTextFrom(Table, Code, Rest + 1) - 1;
            if (TableAt >= 0) {
                Result += Park(Code.mid(Rest, TableAt - Rest)) + Filled(Table);
                Rest = TableAt + Table.size();
            }
        }
        // Whatever follows, the body included, goes in as written.
        return Result + Park(Code.mid(Rest));
    }
    case TCodeForm::Text:
        break;
    }
    // Plain text, and text without a name placeholder, go in parked with nothing filled.
    return Park(Code);
}

// The five name placeholders of an object; an absent object gives empty values.
// The quoted and unquoted, qualified and simple names of an object, each under its placeholder
// ("%quotedqualifiedtablename%" and so on for Noun "table", Prefix "old" for "%oldquoted...%").
QList<TQVRPlaceholderValue> NameFamilyValues(const TQVRDatabaseObject *O, const char *Noun, const char *Prefix = "")
{
    const QString P = QLatin1String(Prefix);
    const auto Name = [&P, Noun](const char *Form, const char *After) {
        // Placeholder() gives "%<form><noun><after>%"; its leading "%" is dropped so the prefix
        // can go in front, as in "%oldquotedsimpletablename%".
        return QLatin1Char('%') + P + Placeholder(Form, Noun, After).mid(1);
    };
    // Calls the given name getter on the object, or gives empty text when there is no object.
    const auto Value = [O](QString (TQVRDatabaseObject::*Form)() const) { return O ? (O->*Form)() : QString(); };
    return {{Name("quotedqualified", "name"), Value(&TQVRDatabaseObject::GetQuotedQualifiedName)},
            {Name("nonquotedqualified", "name"), Value(&TQVRDatabaseObject::GetNonQuotedQualifiedName)},
            {Name("quotedsimple", "name"), Value(&TQVRDatabaseObject::GetQuotedSimpleName)},
            {Name("nonquotedsimple", "name"), Value(&TQVRDatabaseObject::GetNonQuotedSimpleName)},
            {Name("", "name"), Value(&TQVRDatabaseObject::GetQuotedQualifiedName)}};
}

void PutNameFamily(TFillText &F, const TQVRDatabaseObject *O, const char *Noun, const char *Prefix = "")
{
    for (const TQVRPlaceholderValue &V : NameFamilyValues(O, Noun, Prefix))
        F.Put(V.Placeholder, V.Value);
}

// A schema goes into statements such as CREATE SCHEMA, so it is quoted like every other name.
QString QuotedSchema(const TQVRDatabaseSettings &S, const QString &Schema)
{
    return Schema.isEmpty() ? QString() : S.QuoteDDLName(Schema);
}

TQVRPlaceholderValue NonFixedValue(const TQVRDatabaseObject *O, const char *Noun, const char *Prefix = "")
{
    // Noun "table" with Prefix "old" gives "%oldtablename_nonfixed%", which takes the name as
    // stored.
    return {QLatin1Char('%') + QLatin1String(Prefix) + Placeholder("", Noun, "name_nonfixed").mid(1),
            O ? O->GetName() : QString()};
}

void PutNonFixed(TFillText &F, const TQVRDatabaseObject *O, const char *Noun, const char *Prefix = "")
{
    const TQVRPlaceholderValue V = NonFixedValue(O, Noun, Prefix);
    F.Put(V.Placeholder, V.Value);
}

bool HasAnyOf(const TFillText &F, std::initializer_list<const char *> Placeholders)
{
    // Lets a fill skip looking up an old counterpart when the template has no old placeholder.
    for (const char *P : Placeholders)
        if (F.Has(QLatin1String(P)))
            return true;
    return false;
}

QString KindName(const TQVRDatabaseObject *O)
{
    // The first cast that succeeds names the kind; anything unlisted is an "object".
    if (dynamic_cast<const TQVREntity *>(O))
        return QStringLiteral("table");
    if (dynamic_cast<const TQVRAttribute *>(O))
        return QStringLiteral("column");
    if (dynamic_cast<const TQVRIndex *>(O))
        return QStringLiteral("index");
    if (dynamic_cast<const TQVRConstraint *>(O))
        return QStringLiteral("constraint");
    if (dynamic_cast<const TQVRDomain *>(O))
        return QStringLiteral("domain");
    if (dynamic_cast<const TQVRTrigger *>(O))
        return QStringLiteral("trigger");
    if (dynamic_cast<const TQVRSequence *>(O))
        return QStringLiteral("sequence");
    if (dynamic_cast<const TQVRProcedure *>(O))
        return QStringLiteral("procedure");
    if (dynamic_cast<const TQVRView *>(O))
        return QStringLiteral("view");
    return QStringLiteral("object");
}

[[noreturn]] void RaiseTemplateError(const TQVRDatabaseObject *O, const QString &Template, const QString &Problem)
{
    // A table Orders without columns gives: Cannot generate the DDL of table "Orders" from the
    // template "...": the table has no columns.
    throw EQVRException(QStringLiteral("Cannot generate the DDL of %1 \"%2\" from the template \"%3\": %4.")
                            .arg(KindName(O), O ? O->GetName() : QString(), Template, Problem));
}

// A "%" that opens no placeholder, or a "{" without its "}", would leave a half statement;
// string literals of the template are not looked at.
void CheckTemplate(const TQVRDatabaseObject *O, const QString &Template)
{
    int Depth = 0;
    bool InPlaceholder = false;
    // Quote is set inside an apostrophe literal; a doubled apostrophe closes and reopens it, so
    // the scan stays in step.
    QChar Quote;
    for (const QChar C : Template) {
        if (!Quote.isNull()) {
            if (C == Quote)
                Quote = QChar();
            continue;
        }
        if (C == QLatin1Char('\'')) {
            Quote = C;
        } else if (C == QLatin1Char('%')) {
            // Each "%" toggles between outside and inside a placeholder.
            InPlaceholder = !InPlaceholder;
        } else if (InPlaceholder && !(C.isLetterOrNumber() || C == QLatin1Char('_'))) {
            RaiseTemplateError(O, Template, QStringLiteral("a \"%\" is not closed"));
        } else if (C == QLatin1Char('{')) {
            ++Depth;
        } else if (C == QLatin1Char('}')) {
            // Depth counts open braces; going below zero means a "}" came before its "{".
            if (--Depth < 0)
                RaiseTemplateError(O, Template, QStringLiteral("a \"}\" has no \"{\""));
        }
    }
    if (InPlaceholder)
        RaiseTemplateError(O, Template, QStringLiteral("a \"%\" is not closed"));
    if (Depth > 0)
        RaiseTemplateError(O, Template, QStringLiteral("a \"{\" is not closed"));
}

// Every "value", in any letter case, outside string literals and quoted names becomes
// "@value", as a rule of SQL Server names the value it checks.
QString RuleValueText(const QString &Check)
{
    QString Result;
    QChar Close;
    for (int I = 0; I < Check.size(); ++I) {
        const QChar C = Check.at(I);
        if (!Close.isNull()) {
            Result += C;
            if (C == Close)
                Close = QChar();
            continue;
        }
        // A quoted part is copied through unchanged up to its closer.
        if (C == QLatin1Char('\'') || C == QLatin1Char('"')) {
            Close = C;
        } else if (C == QLatin1Char('[')) {
            Close = QLatin1Char(']');
        } else if (SameText(Check.mid(I, 5), QStringLiteral("value"))) {
            const auto IsWord = [](QChar W) { return W.isLetterOrNumber() || W == QLatin1Char('_') || W == QLatin1Char('@'); };
            // "@" counts as a word character, so an "@value" already present stays, and "values"
            // is not touched.
            const bool Alone = (I == 0 || !IsWord(Check.at(I - 1))) && (I + 5 >= Check.size() || !IsWord(Check.at(I + 5)));
            if (Alone) {
                // One spelling for every occurrence: under a case-sensitive collation @VALUE and
                // @value would be two variables, and a rule has only one.
                Result += QStringLiteral("@value");
                // Together with the loop's own step this skips the five letters of the word.
                I += 4;
                continue;
            }
        }
        Result += C;
    }
    return Result;
}

QString QuotedColumnNames(const TQVRConstraint *C)
{
    QList<TQVRAttribute *> Attributes;
    // Unresolved IDs are skipped; FillConstraint has already raised for a key constraint with one.
    C->GetAttributeIDs().GetAttributes(Attributes);
    QStringList Names;
    for (const TQVRAttribute *A : Attributes)
        if (A)
            Names.append(A->GetQuotedSimpleName());
    return Names.join(QStringLiteral(", "));
}

QString ParentColumnNames(const TQVRRelationship *R)
{
    QList<TQVRAttribute *> Attributes;
    R->GetParentAttributes(Attributes);
    QStringList Names;
    for (const TQVRAttribute *A : Attributes)
        if (A)
            Names.append(A->GetQuotedSimpleName());
    // Joined with a bare comma, unlike the constraint's own columns.
    return Names.join(QLatin1Char(','));
}

} // namespace

QString ReplacePlaceholders(const QString &Text, const QList<TQVRPlaceholderValue> &Values)
{
    // A plain fill: only the given placeholders are replaced, and the rest, "#13#10" and braces
    // included, comes back as written, since it is unparked without finishing.
    TFillText F(Text, true);
    for (const TQVRPlaceholderValue &V : Values)
        F.Put(V.Placeholder, V.Value);
    return Unpark(F.Parked());
}

QList<TQVRPlaceholderValue> NamePlaceholderValues(const TQVRDatabaseObject *Object, const char *Noun)
{
    // The five name forms plus the non-fixed one.
    return NameFamilyValues(Object, Noun) << NonFixedValue(Object, Noun);
}

TQVRTemplateFiller::TQVRTemplateFiller() = default;

const TQVRDatabaseSettings &TQVRTemplateFiller::Settings() const
{
    // Without settings of its own the filler uses the defaults.
    return DatabaseSettings ? *DatabaseSettings : DefaultDatabaseSettings();
}

QString TQVRTemplateFiller::PrepareTemplate(const QString &Template) const
{
    // A template starting with "*" is written without the star or, when SkipStarTemplates is set,
    // not at all; an empty result makes every fill give empty text.
    if (!Template.startsWith(QLatin1Char('*')))
        return Template;
    return SkipStarTemplates ? QString() : Template.mid(1);
}

QString TQVRTemplateFiller::FinishTemplate(const QString &Text)
{
    // "#13#10" in a template stands for a line break, "<#" and "#>" for literal braces.
    QString Result = ReplaceText(Text, QStringLiteral("#13#10"), QStringLiteral("\r\n"));
    Result.replace(QStringLiteral("<#"), QStringLiteral("{"));
    Result.replace(QStringLiteral("#>"), QStringLiteral("}"));
    return Result;
}

QString TQVRTemplateFiller::EscapeBraces(const QString &Text)
{
    QString Result = Text;
    Result.replace(QLatin1Char('{'), QStringLiteral("<#"));
    Result.replace(QLatin1Char('}'), QStringLiteral("#>"));
    return Result;
}

QString TQVRTemplateFiller::EscapeCommentValue(const QString &Text)
{
    QString Result = EscapeBraces(Text);
    // The brace escapes of EscapeBraces, with line breaks flattened to spaces.
    Result.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    return Result;
}

// A comment as a literal of the system on one line; its braces need no escaping, as every
// value is kept from being read as template text.
QString TQVRTemplateFiller::QuoteComment(const QString &Comment) const
{
    return Settings().QuoteString(Comment, false).replace(QStringLiteral("\r\n"), QStringLiteral(" "));
}

QString TQVRTemplateFiller::DeleteRuleText(int Rule)
{
    // 1 to 4 give the referential actions; any other rule, such as 0, gives empty text, which
    // drops the placeholder's optional part.
    switch (Rule) {
    case 1:
        return QStringLiteral("ON DELETE RESTRICT");
    case 2:
        return QStringLiteral("ON DELETE CASCADE");
    case 3:
        return QStringLiteral("ON DELETE SET NULL");
    case 4:
        return QStringLiteral("ON DELETE SET DEFAULT");
    default:
        return QString();
    }
}

QString TQVRTemplateFiller::UpdateRuleText(int Rule)
{
    // The same mapping as for deletes.
    switch (Rule) {
    case 1:
        return QStringLiteral("ON UPDATE RESTRICT");
    case 2:
        return QStringLiteral("ON UPDATE CASCADE");
    case 3:
        return QStringLiteral("ON UPDATE SET NULL");
    case 4:
        return QStringLiteral("ON UPDATE SET DEFAULT");
    default:
        return QString();
    }
}

TQVRDatabaseObject *TQVRTemplateFiller::Counterpart(const TQVRDatabaseObject *Object) const
{
    if (!OldModel || !Object)
        return nullptr;
    // The counterpart is the old model's object that FindSameObject pairs with this one; there is
    // none without an old model.
    return dynamic_cast<TQVRDatabaseObject *>(OldModel->FindSameObject(Object));
}

// A table's options and scripts are the user's text, filled with the table's names only.
QString TQVRTemplateFiller::FillTableNames(const TQVREntity *Entity, const QString &Text) const
{
    // The result is handed back parked, so callers put it with PutParked.
    TFillText F(Text, true);
    PutNameFamily(F, Entity, "table");
    PutNonFixed(F, Entity, "table");
    return F.Parked();
}

QString TQVRTemplateFiller::FillDataType(const TQVRDataType *DataType, const QString &Template) const
{
    TFillText F(Template);
    PutDataType(F, DataType);
    // Not finished: the template's "#13#10" and escaped braces stay as written; only the values
    // are unparked.
    return Unpark(F.Text);
}

void TQVRTemplateFiller::PutDataType(TFillText &F, const TQVRDataType *DataType) const
{
    // Without a data type every one of these placeholders stays untouched.
    if (!DataType)
        return;
    F.Put("%physicaldatatype%", DataType->GetPhysicalDataType());
    F.Put("%length%", DataType->Length);
    F.Put("%precision%", QString::number(DataType->Precision));
    F.Put("%items%", DataType->Items);
    F.Put("%expression%", DataType->Expression);
    F.Put("%characterset%", DataType->CharacterSet);
    F.Put("%collation%", DataType->Collation);
    F.Put("%subtype%", DataType->SubType);
    F.Put("%segmentsize%", DataType->SegmentSize);
    F.Put("%arrayoptions%", DataType->ArrayOptions);
    // Each flag gives its keyword or empty text, which removes the optional part around the
    // placeholder.
    F.Put("%unsigned%", DataType->Unsigned ? QStringLiteral("UNSIGNED") : QString());
    F.Put("%zerofill%", DataType->ZeroFill ? QStringLiteral("ZEROFILL") : QString());
    F.Put("%auto_increment%", DataType->AutoNumber ? QStringLiteral("AUTO_INCREMENT") : QString());
    F.Put("%autoincrement%", DataType->AutoNumber ? QStringLiteral("AUTOINCREMENT") : QString());
}

QString TQVRTemplateFiller::FillTable(TQVREntity *Entity, const QString &Template, const QList<TQVRPlaceholderValue> &Extra)
{
    // Extra values are put first, so they take the place of any built-in value for the same
    // placeholder.
    const QString Prepared = PrepareTemplate(Template);
    if (Prepared.isEmpty())
        return QString();
    CheckTemplate(Entity, Prepared);
    TFillText F(Prepared);
    for (const TQVRPlaceholderValue &V : Extra)
        F.Put(V.Placeholder, V.Value);
    F.PutWhen("%tablecomment%", [this, Entity] {
        // The comment is marked as written only when the template has its placeholder.
        Entity->CommentState = 2;
        return QuoteComment(Entity->Comment.trimmed());
    });
    PutNameFamily(F, Entity, "table");
    PutNonFixed(F, Entity, "table");
    // The old table is looked up only when the template asks for one of its names; without a
    // counterpart they get empty text.
    if (HasAnyOf(F, {"%oldquotedqualifiedtablename%", "%oldnonquotedqualifiedtablename%", "%oldquotedsimpletablename%",
                     "%oldnonquotedsimpletablename%", "%oldtablename%", "%oldtablename_nonfixed%"})) {
        const TQVRDatabaseObject *Old = Counterpart(Entity);
        PutNameFamily(F, Old, "table", "old");
        PutNonFixed(F, Old, "table", "old");
    }
    F.Put("%tableschema%", QuotedSchema(Settings(), Entity->SchemaName));
    // SQL Server's schema placeholder falls back to dbo and is not quoted.
    F.Put("%mssqltableschema%", Entity->SchemaName.isEmpty() ? QStringLiteral("dbo") : Entity->SchemaName);
    if (F.Has(QStringLiteral("%tablecolumns%")) || F.Has(QStringLiteral("%temptablecolumns%"))) {
        // Checked before building, so an empty column list never reaches the statement; the
        // message quotes Template, not Prepared.
        if (Entity->Attributes->Count() == 0)
            RaiseTemplateError(Entity, Template, QStringLiteral("the table has no columns"));
    }
    F.PutWhen("%tablecolumns%", [this, Entity] { return BuildTableColumns(Entity); });
    F.PutWhen("%temptablecolumns%", [this, Entity] { return BuildTempTableColumns(Entity); });
    TQVRConstraint *PK = Entity->PKConstraint.get();
    // A primary key that is not among the table's constraints gives nothing; one already written,
    // for instance on its column, gives empty text through FillConstraintOnce.
    if (Entity->GetAllConstraints()->IndexOf(PK) < 0)
        F.Put("%pkconstraint%", QString());
    else
        F.PutWhen("%pkconstraint%", [this, PK] { return FillConstraintOnce(PK, Settings().SQLCreatePKConstraint); });
    F.PutWhen("%tableconstraints%", [this, Entity] { return BuildTableConstraints(Entity); });
    F.Put("%tableabbreviation%", Entity->Abbreviation);
    // The user's texts are filled with the table's names only and go in already parked.
    F.PutParked(QStringLiteral("%tableoptions%"), FillTableNames(Entity, Entity->TableOptions));
    F.PutParked(QStringLiteral("%begintablescript%"), FillTableNames(Entity, Entity->BeginTableScript));
    F.PutParked(QStringLiteral("%endtablescript%"), FillTableNames(Entity, Entity->EndTableScript));
    F.Put("%terminator%", Settings().TERMINATOR);
    return Finish(F.Text);
}

QString TQVRTemplateFiller::BuildTableColumns(TQVREntity *Entity)
{
    QStringList Parts;
    for (int I = 0; I < Entity->Attributes->Count(); ++I)
        Parts.append(FillColumn(Entity->GetAttribute(I), Settings().SQLCreateColumn));
    // Columns are joined with a bare comma; the column template supplies any spacing or line
    // breaks.
    return Parts.join(QLatin1Char(','));
}

QString TQVRTemplateFiller::BuildTempTableColumns(TQVREntity *Entity)
{
    QStringList Parts;
    for (int I = 0; I < Entity->Attributes->Count(); ++I)
        Parts.append(FillColumn(Entity->GetAttribute(I), Settings().SQLCreateTempTableColumn));
    return Parts.join(QLatin1Char(','));
}

QString TQVRTemplateFiller::BuildTableConstraints(TQVREntity *Entity)
{
    const TQVRDatabaseSettings &S = Settings();
    QStringList Parts;
    // Every constraint handed to Add is marked as written, even one whose text came out empty.
    const auto Add = [&Parts, this](TQVRConstraint *C, const QString &Template) {
        const QString Text = FillConstraintOnce(C, Template);
        C->GenerationState = 2;
        if (!Text.isEmpty())
            Parts.append(Text);
    };
    // Only selected check and unique constraints of the table's own list go in, and only when the
    // settings have a template for them.
    for (int I = 0; I < Entity->Constraints->Count(); ++I) {
        TQVRConstraint *C = Entity->GetConstraint(I);
        if (!C->Selected)
            continue;
        if (C->Type == ctCheck && !S.SQLCreateCheckConstraint.isEmpty())
            Add(C, S.SQLCreateCheckConstraint);
        else if (C->Type == ctUnique && !S.SQLCreateUniqueConstraint.isEmpty())
            Add(C, S.SQLCreateUniqueConstraint);
    }
    // Foreign keys come from the table's foreign-key list, the selected ones only.
    TQVRConstraintsList *FKs = Entity->GetForeignKeyConstraints();
    for (int I = 0; I < FKs->Count(); ++I) {
        TQVRConstraint *C = FKs->Constraint(I);
        if (C->Selected && !S.SQLCreateFKConstraint.isEmpty())
            Add(C, S.SQLCreateFKConstraint);
    }
    return Parts.join(QLatin1Char(','));
}

QString TQVRTemplateFiller::FillColumn(TQVRAttribute *Attribute, const QString &Template)
{
    const QString Prepared = PrepareTemplate(Template);
    if (Prepared.isEmpty())
        return QString();
    CheckTemplate(Attribute, Prepared);
    // Checked after the template, so an empty template never raises.
    if (!Attribute->GetEntity())
        RaiseTemplateError(Attribute, Template, QStringLiteral("the column belongs to no table"));
    TFillText F(Prepared);
    PutColumn(F, Attribute);
    return Finish(F.Text);
}

void TQVRTemplateFiller::PutColumn(TFillText &F, TQVRAttribute *Attribute)
{
    TQVREntity *Table = Attribute->GetEntity();
    F.PutWhen("%columncomment%", [this, Attribute] {
        Attribute->CommentState = 2;
        return QuoteComment(Attribute->Comment);
    });
    F.Put("%columnname%", Attribute->GetQuotedQualifiedName());
    F.Put("%columnname_nonfixed%", Attribute->GetName());
    if (HasAnyOf(F, {"%oldcolumnname%", "%oldcolumnname_nonfixed%"})) {
        const TQVRDatabaseObject *Old = Counterpart(Attribute);
        F.Put("%oldcolumnname%", Old ? Old->GetQuotedQualifiedName() : QString());
        F.Put("%oldcolumnname_nonfixed%", Old ? Old->GetName() : QString());
    }
    const QString Schema = Table ? Table->SchemaName : QString();
    F.Put("%mssqltableschema%", Schema.isEmpty() ? QStringLiteral("dbo") : Schema);
    F.Put("%tableschema%", QuotedSchema(Settings(), Schema));
    PutNameFamily(F, Table, "table");
    PutNonFixed(F, Table, "table");
    // The column's 0-based index in its table, -1 without a table.
    F.Put("%position%", QString::number(Table ? Table->Attributes->IndexOf(Attribute) : -1));
    F.Put("%attributeoptions%", Attribute->AttributeOptions);
    F.Put("%collate%", Attribute->Collate);
    // A column of a domain has the domain's collation without naming it, and where naming it
    // anyway would give the column a collation of its own (Firebird) only another one is named.
    F.PutWhen("%owncollate%", [Attribute] {
        const TQVRDomain *Domain = Attribute->GetDomain();
        // Empty when SameText finds the trimmed collations of domain and column equal.
        return Domain && SameText(Domain->Collate.trimmed(), Attribute->Collate.trimmed()) ? QString() : Attribute->Collate;
    });
    F.PutWhen("%prevcolumnname%", [Table, Attribute] {
        const int At = Table ? Table->Attributes->IndexOf(Attribute) : 0;
        // The first column, or one without a table, goes FIRST; the third column gives AFTER and
        // the second column's name.
        if (At <= 0)
            return QStringLiteral("FIRST");
        return QStringLiteral("AFTER ") + Table->GetAttribute(At - 1)->GetQuotedQualifiedName();
    });
    PutDataType(F, Attribute->GetDataType());
    F.Put("%datatype%", Attribute->GetDataTypeText());
    const TQVRDomain *Domain = Attribute->GetDomain();
    PutNameFamily(F, Domain, "domain");
    PutNonFixed(F, Domain, "domain");
    F.PutWhen("%defaultvalue%", [Attribute] {
        Attribute->DefaultConstraint->GenerationState = 2;
        return Attribute->DefaultConstraint->GetDDLValue();
    });
    F.PutWhen("%check%", [Attribute] {
        Attribute->CheckConstraint->GenerationState = 2;
        return Attribute->CheckConstraint->GetDDLValue();
    });
    // A nullable column gives nothing, so the placeholder and its optional part disappear.
    F.PutWhen("%notnull%", [Attribute] {
        Attribute->NotNullConstraint->GenerationState = 2;
        return Attribute->IsNotNull() ? QStringLiteral("NOT NULL") : QString();
    });
    F.PutWhen("%sqliteautoincpk%", [Table, Attribute] {
        TQVRConstraint *PK = Table ? Table->PKConstraint.get() : nullptr;
        // Only a single-column key on this very column is written here.
        if (!PK || PK->AttributeIDs.Count() != 1 || !Attribute->IsPrimaryKey())
            return QString();
        // SQLite keeps the order of a key only where the key is written on its column, and
        // there DESC keeps an INTEGER column from being the rowid.
        const QString Order = UpperCase(PK->Options.trimmed());
        const bool Ordered = Order == QLatin1String("ASC") || Order == QLatin1String("DESC");
        const bool AutoNumber = Attribute->GetDataType()->AutoNumber;
        if (!AutoNumber && !Ordered)
            return QString();
        // Marking the key as written keeps the table's %pkconstraint% from writing it a second
        // time.
        PK->GenerationState = 2;
        QString Key = QStringLiteral("PRIMARY KEY");
        if (Ordered)
            Key += u' ' + Order;
        if (AutoNumber)
            Key += QStringLiteral(" AUTOINCREMENT");
        // Options "desc" on an autonumber column give "PRIMARY KEY DESC AUTOINCREMENT".
        return Key;
    });
    // The identity clause is given for any autonumber column.
    F.Put("%db2autoinc%", Attribute->GetDataType()->AutoNumber
                              ? QStringLiteral("generated always as identity (start with 0, increment by 1, no cache)")
                              : QString());
    const struct
    {
        const char *Placeholder;
        TQVRConstraint *Constraint;
        // References to the settings' template strings, which outlive the loop.
        const QString &Template;
    } ColumnConstraints[] = {
        {"%defaultconstraint%", Attribute->DefaultConstraint.get(), Settings().SQLCreateDefaultConstraint},
        {"%notnullconstraint%", Attribute->NotNullConstraint.get(), Settings().SQLCreateNotNullConstraint},
        {"%checkconstraint%", Attribute->CheckConstraint.get(), Settings().SQLCreateCheckConstraint},
    };
    for (const auto &CC : ColumnConstraints) {
        if (!F.Has(QLatin1String(CC.Placeholder)))
            continue;
        // A constraint the table does not hold gives empty text; otherwise it is written at most
        // once over the whole generation.
        if (!Table || Table->GetAllConstraints()->IndexOf(CC.Constraint) < 0)
            F.Put(CC.Placeholder, QString());
        else
            F.Put(CC.Placeholder, FillConstraintOnce(CC.Constraint, CC.Template));
    }
    F.Put("%terminator%", Settings().TERMINATOR);
}

QString TQVRTemplateFiller::FillConstraintOnce(TQVRConstraint *Constraint, const QString &Template)
{
    // A constraint already written gives empty text.
    if (Constraint->GenerationState == 2)
        return QString();
    const QString Text = FillConstraint(Constraint, Template);
    // Only a real template marks it as written, so an empty template leaves it for another one.
    if (!Template.isEmpty())
        Constraint->GenerationState = 2;
    return Text;
}

QString TQVRTemplateFiller::FillConstraint(TQVRConstraint *Constraint, const QString &Template)
{
    const QString Prepared = PrepareTemplate(Template);
    if (Prepared.isEmpty())
        return QString();
    CheckTemplate(Constraint, Prepared);
    TQVREntity *Table = Constraint->GetEntity();
    if (!Table)
        RaiseTemplateError(Constraint, Template, QStringLiteral("the constraint belongs to no table"));
    const auto *R = dynamic_cast<const TQVRRelationship *>(Constraint->Owner);
    const TQVREntity *Parent = R ? R->GetParentEntity() : nullptr;
    // A foreign key must reach its parent table; a constraint owned by anything else has R null
    // and passes.
    if (R && !Parent)
        RaiseTemplateError(Constraint, Template, QStringLiteral("its relationship has no parent table"));
    if (Constraint->Type == ctForeignKey || Constraint->Type == ctPrimaryKey || Constraint->Type == ctUnique) {
        QList<TQVRAttribute *> Attributes;
        Constraint->GetAttributeIDs().GetAttributes(Attributes);
        // Every ID of a key constraint must resolve: IDs 3 and 9 with 9 deleted give one attribute
        // for a count of 2, which raises.
        if (Attributes.isEmpty() || Attributes.size() != Constraint->GetAttributeIDs().Count() || Attributes.contains(nullptr))
            RaiseTemplateError(Constraint, Template, QStringLiteral("a column of the constraint is missing"));
    }
    TFillText F(Prepared);
    PutNameFamily(F, Constraint, "constraint");
    // The counterpart is looked up only when there is an old model and the template asks for the
    // old name.
    if (OldModel)
        F.PutWhen("%oldconstraintname%", [this, Constraint] {
            const TQVRDatabaseObject *Old = Counterpart(Constraint);
            return Old ? Old->GetQuotedQualifiedName() : QString();
        });
    PutNameFamily(F, Table, "table");
    // In a constraint template the old table names are the current table's names.
    PutNameFamily(F, Table, "table", "old");
    PutNonFixed(F, Table, "table", "old");
    // Only a check's value is rewritten for the system; other types go in as stored.
    F.Put("%constraint%", Constraint->Type == ctCheck ? Constraint->GetDDLValue() : Constraint->Value);
    PutNameFamily(F, Parent, "table", "parent");
    F.Put("%parentcolumns%", R ? ParentColumnNames(R) : QString());
    F.Put("%deleterule%", R ? DeleteRuleText(R->DeleteRule) : QString());
    F.Put("%updaterule%", R ? UpdateRuleText(R->UpdateRule) : QString());
    const QString Columns = QuotedColumnNames(Constraint);
    // The same quoted column list serves constraintcolumn, constraintcolumns and childcolumns.
    F.Put("%constraintcolumn%", Columns);
    F.Put("%constraintcolumns%", Columns);
    F.Put("%constraintoptions%", Constraint->Options);
    F.Put("%defaultvalue%", Constraint->GetDDLValue());
    F.Put("%pkclustering%", Constraint->PKClustering);
    // In a constraint template %notnull% is always the keyword.
    F.Put("%notnull%", QStringLiteral("NOT NULL"));
    // A column owner supplies the rest of its definition; any other owner gives empty text for
    // those placeholders.
    PutOwnerColumn(F, dynamic_cast<const TQVRAttribute *>(Constraint->Owner));
    F.Put("%childcolumns%", Columns);
    PutNameFamily(F, Table, "table", "child");
    F.Put("%terminator%", Settings().TERMINATOR);
    return Finish(F.Text);
}

// A statement that writes a column again to change one thing of it (MySQL's MODIFY) must write
// all the rest too, or the column loses it: its type, collation (else it takes the table's),
// nullability, default, options (ON UPDATE; AUTO_INCREMENT comes with the type), check and
// comment. The column's own names for them serve, but for its default and nullability:
// "%defaultvalue%" and "%notnull%" are the constraint's.
// Nothing is marked generated, since the column keeps what it had.
void TQVRTemplateFiller::PutOwnerColumn(TFillText &F, const TQVRAttribute *Column) const
{
    // PutWhen, so nothing of the column is computed unless the template asks; a null column gives
    // empty text everywhere.
    F.PutWhen("%columndatatype%", [Column] { return Column ? Column->GetDataType()->GetPhysicalDataType() : QString(); });
    F.PutWhen("%collate%", [Column] { return Column ? Column->Collate : QString(); });
    F.PutWhen("%columnnull%", [Column] {
        if (!Column)
            return QString();
        return Column->IsNotNull() ? QStringLiteral("NOT NULL") : QStringLiteral("NULL");
    });
    F.PutWhen("%columndefault%", [Column] { return Column ? Column->DefaultConstraint->GetDDLValue() : QString(); });
    F.PutWhen("%attributeoptions%", [Column] { return Column ? Column->AttributeOptions : QString(); });
    F.PutWhen("%check%", [Column] { return Column ? Column->CheckConstraint->GetDDLValue() : QString(); });
    F.PutWhen("%columncomment%", [this, Column] { return Column ? QuoteComment(Column->Comment) : QString(); });
}

QString TQVRTemplateFiller::FillIndexAndMark(TQVRIndex *Index, const QString &Template)
{
    const QString Text = FillIndex(Index, Template);
    // Marked only when the template was not empty.
    if (!Template.isEmpty())
        Index->GenerationState = 2;
    return Text;
}

QString TQVRTemplateFiller::FillIndex(TQVRIndex *Index, const QString &Template)
{
    const QString Prepared = PrepareTemplate(Template);
    if (Prepared.isEmpty())
        return QString();
    CheckTemplate(Index, Prepared);
    TQVREntity *Table = Index->GetEntity();
    if (!Table)
        RaiseTemplateError(Index, Template, QStringLiteral("the index belongs to no table"));
    // An index without columns, or with a non-expression column whose attribute is gone, raises
    // before anything is filled.
    if (Index->Columns->Count() == 0)
        RaiseTemplateError(Index, Template, QStringLiteral("the index has no columns"));
    for (int I = 0; I < Index->Columns->Count(); ++I) {
        const TQVRIndexColumn *C = Index->Column(I);
        if (!C->IsExpression && !C->GetAttribute())
            RaiseTemplateError(Index, Template, QStringLiteral("the column \"%1\" of the index is missing").arg(C->GetName()));
    }
    TFillText F(Prepared);
    F.PutWhen("%indexcomment%", [this, Index] {
        Index->CommentState = 2;
        return QuoteComment(Index->Comment);
    });
    PutNameFamily(F, Index, "index");
    // The old index name is the current name.
    F.Put("%oldindexname%", Index->GetQuotedQualifiedName());
    PutNameFamily(F, Table, "table");
    F.Put("%indexsortoption%", Index->SortOption);
    F.Put("%indextype%", Index->IndexType);
    F.Put("%indexcompression%", Index->Compression);
    F.Put("%indexclustering%", Index->Clustering);
    F.Put("%indexcase%", Index->CaseOption);
    // The prefix is given only when some column is an expression.
    F.Put("%ibfbidxprefix%", Index->HasExpressionColumns() ? QStringLiteral("COMPUTED BY") : QString());
    F.PutWhen("%indexcolumns%", [this, Index] { return BuildIndexColumns(Index); });
    F.Put("%indexoptions%", Index->IndexOptions);
    F.Put("%tableschema%", QuotedSchema(Settings(), Table->SchemaName));
    F.Put("%terminator%", Settings().TERMINATOR);
    return Finish(F.Text);
}

QString TQVRTemplateFiller::BuildIndexColumns(TQVRIndex *Index)
{
    QStringList Parts;
    for (int I = 0; I < Index->Columns->Count(); ++I)
        Parts.append(FillIndexColumn(Index, Index->Column(I), Settings().SQLIndexColumn));
    return Parts.join(QLatin1Char(','));
}

QString TQVRTemplateFiller::FillIndexColumn(TQVRIndex *Index, TQVRIndexColumn *Column, const QString &Template)
{
    const QString Prepared = PrepareTemplate(Template);
    if (Prepared.isEmpty())
        return QString();
    CheckTemplate(Index, Prepared);
    const TQVRAttribute *A = Column->GetAttribute();
    TFillText F(Prepared);
    PutNameFamily(F, Index, "index");
    // An expression column goes in as its expression text; otherwise the attribute's quoted name,
    // or the column's own when the attribute is gone.
    const QString Quoted = Column->IsExpression ? Column->Expression : (A ? A->GetQuotedSimpleName() : Column->GetQuotedSimpleName());
    F.Put("%indexcolumnname%", Quoted);
    F.Put("%indexcolumn%", Quoted);
    F.Put("%indexcolumn_nonfixed%", A ? A->GetName() : Column->GetName());
    F.Put("%indexcolumnsortoption%", Column->SortOption);
    F.Put("%indexsortoption%", Index->SortOption);
    F.Put("%terminator%", Settings().TERMINATOR);
    return Finish(F.Text);
}

QString TQVRTemplateFiller::FillDomain(TQVRDomain *Domain, const QString &Template)
{
    const QString Prepared = PrepareTemplate(Template);
    if (Prepared.isEmpty())
        return QString();
    CheckTemplate(Domain, Prepared);
    TFillText F(Prepared);
    F.PutWhen("%domaincomment%", [this, Domain] {
        Domain->CommentState = 2;
        // An empty comment gives empty text, dropping the optional part, rather than a quoted
        // empty literal.
        return Domain->Comment.isEmpty() ? QString() : QuoteComment(Domain->Comment);
    });
    PutNameFamily(F, Domain, "domain");
    PutNonFixed(F, Domain, "domain");
    // Old names only when asked; without a counterpart they get empty text.
    if (HasAnyOf(F, {"%oldquotedqualifieddomainname%", "%oldnonquotedqualifieddomainname%",
                     "%oldquotedsimpledomainname%", "%oldnonquotedsimpledomainname%", "%olddomainname%"}))
        PutNameFamily(F, Counterpart(Domain), "domain", "old");
    // The names of the type, its rule and its default, in the system's delimiters. sp_addtype
    // takes the bare name, which a delimited parameter gives; the bind procedures resolve a
    // literal holding the delimited name.
    const QString N = Settings().QuoteDDLName(Domain->GetName());
    const QString Rule = Settings().QuoteDDLName(Domain->GetName() + QStringLiteral("_RULE"));
    const QString Dft = Settings().QuoteDDLName(Domain->GetName() + QStringLiteral("_DFT"));
    // Wraps text in apostrophes with its apostrophes escaped by the settings, making a string
    // literal.
    const auto Literal = [this](const QString &Text) {
        return QLatin1Char('\'') + Settings().EscapeLiteral(Text, QLatin1Char('\'')) + QLatin1Char('\'');
    };
    const QString Q = Literal(Domain->GetQuotedQualifiedName());
    const QString C = Domain->CheckConstraint->GetDDLValue();
    const QString D = Domain->DefaultConstraint->GetDDLValue();
    const QString T = Domain->DataType->GetPhysicalDataType();
    // Each statement is empty when the domain has no check, or no default; the lambdas capture
    // locals by reference, which is sound since PutWhen calls them at once.
    F.PutWhen("%mssqlrule%", [&] { return C.isEmpty() ? QString() : QStringLiteral("CREATE RULE ") + Rule + QStringLiteral(" AS ") + RuleValueText(C); });
    F.PutWhen("%mssqldroprule%", [&] { return C.isEmpty() ? QString() : QStringLiteral("DROP RULE ") + Rule; });
    F.PutWhen("%mssqldefault%", [&] { return D.isEmpty() ? QString() : QStringLiteral("CREATE DEFAULT ") + Dft + QStringLiteral(" AS ") + D; });
    F.PutWhen("%mssqldropdefault%", [&] { return D.isEmpty() ? QString() : QStringLiteral("DROP DEFAULT ") + Dft; });
    F.PutWhen("%mssqladdtype%", [&] {
        // T "varchar(20)" gives "EXEC sp_addtype " + N + ", 'varchar(20)','NULL'", while "int"
        // goes in unquoted.
        return T.contains(QLatin1Char('('))
                   ? QStringLiteral("EXEC sp_addtype ") + N + QStringLiteral(", '") + T + QStringLiteral("','NULL'")
                   : QStringLiteral("EXEC sp_addtype ") + N + QStringLiteral(", ") + T + QStringLiteral(",'NULL'");
    });
    F.PutWhen("%mssqldroptype%", [&] { return QStringLiteral("EXEC sp_droptype ") + N; });
    F.PutWhen("%mssqlbindrule%", [&] { return C.isEmpty() ? QString() : QStringLiteral("EXEC sp_bindrule ") + Literal(Rule) + QStringLiteral(", ") + Q; });
    F.PutWhen("%mssqlunbindrule%", [&] { return C.isEmpty() ? QString() : QStringLiteral("EXEC sp_unbindrule ") + Q; });
    F.PutWhen("%mssqlbindefault%", [&] { return D.isEmpty() ? QString() : QStringLiteral("EXEC sp_bindefault ") + Literal(Dft) + QStringLiteral(", ") + Q; });
    F.PutWhen("%mssqlunbindefault%", [&] { return D.isEmpty() ? QString() : QStringLiteral("EXEC sp_unbindefault ") + Q; });
    PutDataType(F, Domain->DataType.get());
    F.Put("%datatype%", T);
    F.Put("%defaultvalue%", D);
    F.Put("%checkconstraint%", C);
    F.Put("%collate%", Domain->Collate);
    F.Put("%terminator%", Settings().TERMINATOR);
    return Finish(F.Text);
}

QString TQVRTemplateFiller::FillTrigger(TQVRTrigger *Trigger, const QString &Template)
{
    const QString Prepared = PrepareTemplate(Template);
    if (Prepared.isEmpty())
        return QString();
    CheckTemplate(Trigger, Prepared);
    TQVREntity *Table = Trigger->GetEntity();
    if (!Table)
        RaiseTemplateError(Trigger, Template, QStringLiteral("the trigger belongs to no table"));
    TFillText F(Prepared);
    // The code is filled first and put parked, so names inside it are never filled again by the
    // template's own names.
    F.PutParked(QStringLiteral("%triggercode%"),
                CodeValue(
                    Trigger, {"%triggername%", "%quotedsimpletriggername%"},
                    [&](TFillText &Code) { PutTriggerNames(Code, Trigger, Table); },
                    "%quotedsimpletablename%"));
    // The template's own names, the same values as those inside the code.
    PutTriggerNames(F, Trigger, Table);
    F.Put("%terminator%", Settings().TERMINATOR);
    return Finish(F.Text);
}

// The trigger's names and its table's, and, for the trigger of a simulated autonumber, those of
// its column and of the sequence that feeds it.
void TQVRTemplateFiller::PutTriggerNames(TFillText &F, TQVRTrigger *Trigger, TQVREntity *Table)
{
    F.Put("%quotedqualifiedtriggername%", Trigger->GetQuotedQualifiedName());
    F.Put("%nonquotedqualifiedtriggername%", Trigger->GetNonQuotedQualifiedName());
    F.Put("%quotedsimpletriggername%", Trigger->GetQuotedSimpleName());
    F.Put("%nonquotedsimpletriggername%", Trigger->GetNonQuotedSimpleName());
    F.Put("%triggername%", Table->SchemaName.isEmpty()
                               ? Trigger->GetQuotedSimpleName()
                               : Settings().QuoteDDLName(Table->SchemaName) + QLatin1Char('.')
                                     + Settings().QuoteDDLName(Trigger->GetQuotedSimpleName()));
    F.Put("%tableschema%", QuotedSchema(Settings(), Table->SchemaName));
    PutNameFamily(F, Table, "table");
    // Only the trigger of a simulated autonumber has these; its column's placeholders are filled
    // as in a column template.
    if (TQVRAttribute *A = Trigger->GetAutoNumberAttribute()) {
        PutColumn(F, A);
        if (TQVRSequence *S = Trigger->GetAutoNumberSequence())
            PutSequence(F, S);
    }
}

QString TQVRTemplateFiller::FillSequence(TQVRSequence *Sequence, const QString &Template)
{
    const QString Prepared = PrepareTemplate(Template);
    if (Prepared.isEmpty())
        return QString();
    CheckTemplate(Sequence, Prepared);
    TFillText F(Prepared);
    PutSequence(F, Sequence);
    return Finish(F.Text);
}

void TQVRTemplateFiller::PutSequence(TFillText &F, TQVRSequence *Sequence)
{
    F.PutWhen("%seqcomment%", [this, Sequence] {
        Sequence->CommentState = 2;
        return QuoteComment(Sequence->Comment);
    });
    PutNameFamily(F, Sequence, "seq");
    F.Put("%seqseed%", QString::number(Sequence->Seed));
    F.Put("%seqincrement%", QString::number(Sequence->Increment));
    const auto Unset = [](const QString &Value, const QString &None) {
        // A bound counts as unset when empty or equal to its keyword, in any letter case.
        const QString Upper = UpperCase(Value).trimmed();
        return Upper.isEmpty() || Upper == None;
    };
    // Without a bound of its own an ascending sequence starts no lower than 1 and a descending
    // one no higher than -1 (PostgreSQL, Oracle), so a start beyond that is refused unless the
    // bound is written: the start then becomes the bound.
    QString MinValue = Sequence->MinValue;
    QString MaxValue = Sequence->MaxValue;
    // Increment 1, seed 0 and no minimum give MinValue "0", so %oraseqmin% becomes "MINVALUE 0".
    if (Sequence->Increment > 0 && Sequence->Seed < 1 && Unset(MinValue, QStringLiteral("NOMINVALUE")))
        MinValue = QString::number(Sequence->Seed);
    // Increment -1, seed 5 and "NOMAXVALUE" give MaxValue "5".
    if (Sequence->Increment < 0 && Sequence->Seed > -1 && Unset(MaxValue, QStringLiteral("NOMAXVALUE")))
        MaxValue = QString::number(Sequence->Seed);
    F.Put("%seqmin%", MinValue);
    F.Put("%seqmax%", MaxValue);
    F.Put("%seqintegertype%", Sequence->IntegerType);
    const auto Bound = [&Unset](const QString &Value, const QString &None, const QString &Word) {
        // An unset bound gives its keyword, a set one the word and the value.
        return Unset(Value, None) ? None : Word + Value;
    };
    F.PutWhen("%oraseqmax%", [&] { return Bound(MaxValue, QStringLiteral("NOMAXVALUE"), QStringLiteral("MAXVALUE ")); });
    F.PutWhen("%oraseqmin%", [&] { return Bound(MinValue, QStringLiteral("NOMINVALUE"), QStringLiteral("MINVALUE ")); });
    const auto CacheText = [Sequence] {
        if (Sequence->CacheCode.isEmpty())
            return QString();
        if (SameText(Sequence->CacheCode, QStringLiteral("NOCACHE")))
            return Sequence->CacheCode;
        // CacheCode "CACHE" with Cache "20" gives "CACHE 20"; NOCACHE goes alone, and an empty
        // code gives nothing.
        return Sequence->CacheCode + QLatin1Char(' ') + Sequence->Cache;
    };
    F.PutWhen("%oraseqcache%", CacheText);
    F.PutWhen("%mssqlserverseqcache%", CacheText);
    F.Put("%seqcycle%", Sequence->Cycle);
    F.Put("%seqcache%", Sequence->Cache);
    F.Put("%seqcachecode%", Sequence->CacheCode);
    F.Put("%seqorder%", Sequence->Order);
    F.Put("%terminator%", Settings().TERMINATOR);
}

namespace {

bool IsFunctionCode(const QString &Code)
{
    // A template-form code with its name placeholder after CREATE FUNCTION is recognised by text
    // alone.
    if (UpperCase(Code).contains(QStringLiteral("CREATE FUNCTION %")))
        return true;
    QStringList Tokens;
    TokenizeSQL(Code, Tokens);
    // REPLACE is looked for first so that "CREATE OR REPLACE FUNCTION" is found; otherwise the
    // token after CREATE must be FUNCTION.
    int At = IndexOfToken(QStringLiteral("REPLACE"), 0, Tokens);
    if (At < 0)
        At = IndexOfToken(QStringLiteral("CREATE"), 0, Tokens);
    return At >= 0 && SameText(NextTokenText(At, Tokens), QStringLiteral("FUNCTION"));
}

} // namespace

QString TQVRTemplateFiller::FillProcedure(TQVRProcedure *Procedure, const QString &Template)
{
    const QString Prepared = PrepareTemplate(Template);
    if (Prepared.isEmpty())
        return QString();
    CheckTemplate(Procedure, Prepared);
    const QString Code = Procedure->GetCode();
    TFillText F(Prepared);
    F.PutWhen("%proccomment%", [this, Procedure] {
        Procedure->CommentState = 2;
        return QuoteComment(Procedure->Comment);
    });
    const int Open = int(Code.indexOf(QLatin1Char('(')));
    const int Close = int(Code.indexOf(QLatin1Char(')')));
    // The parameters are the text between the code's first "(" and first ")": "p(a INT, b INT)"
    // gives "a INT, b INT"; a ")" before the "(" gives empty text, and without either the
    // placeholder stays untouched.
    if (Open >= 0 && Close >= 0)
        F.Put("%procparams%", Close > Open ? Code.mid(Open + 1, Close - Open - 1) : QString());
    F.PutParked(QStringLiteral("%proccode%"),
                CodeValue(Procedure, {"%procname%"}, [Procedure](TFillText &Names) { PutNameFamily(Names, Procedure, "proc"); }));
    PutNameFamily(F, Procedure, "proc");
    F.Put("%terminator%", Settings().TERMINATOR);
    QString Text = Finish(F.Text);
    // A drop template written for procedures drops a function instead when the code creates one.
    if (StartsWithText(Text, QStringLiteral("DROP PROCEDURE")) && IsFunctionCode(Code))
        Text = ReplaceText(Text, QStringLiteral("DROP PROCEDURE"), QStringLiteral("DROP FUNCTION"));
    return Text;
}

QString TQVRTemplateFiller::FillView(TQVRView *View, const QString &Template)
{
    const QString Prepared = PrepareTemplate(Template);
    if (Prepared.isEmpty())
        return QString();
    CheckTemplate(View, Prepared);
    TFillText F(Prepared);
    F.PutWhen("%viewcomment%", [this, View] {
        View->CommentState = 2;
        return QuoteComment(View->Comment);
    });
    // The view's code, with its "%viewname%" filled as CodeValue allows, goes in parked.
    F.PutParked(QStringLiteral("%viewcode%"),
                CodeValue(View, {"%viewname%"}, [View](TFillText &Names) { PutNameFamily(Names, View, "view"); }));
    PutNameFamily(F, View, "view");
    F.Put("%terminator%", Settings().TERMINATOR);
    return Finish(F.Text);
}
