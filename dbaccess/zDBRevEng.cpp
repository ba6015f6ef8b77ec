/*
 * Reads a database's catalogue into a data dictionary model. Catalogue query texts are picked by
 * query kind and driver variant, their placeholders are filled with quoted schema and table names,
 * and each result row is read through TRevEngRow helpers that turn absent or blank values into
 * defaults. TDBConnection::RevEngDatabase runs the steps in a fixed order: domains and sequences,
 * then tables with their columns, keys, constraints, indexes and triggers, then relationships and
 * code objects. The steps run their queries inside RevEngGuarded, so a failure is logged and the
 * reading goes on, while ERevEngStopped, raised when logging fails or the connection is lost,
 * passes every guard and ends the reading. RevEngTable reuses these steps for one table, swapping
 * out the connection's selection, listeners and log for the call and putting them back afterwards.
 */
#include "zDBRevEng.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QScopeGuard>

#include "zAttribute.h"
#include "zConstraint.h"
#include "zDBConnection.h"
#include "zDBQuery.h"
#include "zDataDictionary.h"
#include "zDatabaseSettings.h"
#include "zDatatype.h"
#include "zDomain.h"
#include "zEntity.h"
#include "zIndex.h"
#include "zParseScript.h"
#include "zProcedure.h"
#include "zQVRException.h"
#include "zRelationship.h"
#include "zSQLParser.h"
#include "zSQLTextUtils.h"
#include "zSQLCharScanner.h"
#include "zSQLUtils.h"
#include "zSequence.h"
#include "zSettingsList.h"
#include "zStringUtils.h"
#include "zTrigger.h"
#include "zView.h"

using namespace RevEng;

namespace {

// The named marks are matched before the two-character forms "%s" and "%%", so "%schemaname" is
// never read as "%s" followed by "chemaname".
const QString SchemaObjectMark = QStringLiteral("%schemaobject");
const QString SchemaNameMark = QStringLiteral("%schemaname");
const QString TableNameMark = QStringLiteral("%tablename");

// One pass over a catalogue text; with Full every placeholder is filled, otherwise only
// "%schemaname" and every other "%" stays as it is.
QString FillPlaceholders(const QString &Text, bool Full, const TSQLValues &Values, const TQuoteValue &Quote)
{
    QString result;
    result.reserve(Text.size() + 32);
    QChar quote; // the quote character whose text we are in; null outside quotes
    // Inside a quoted string the value goes through the Quote callback with that string's quote
    // character. Outside quotes it is pasted bare, so it must pass IsPlainQualifiedName or the
    // whole fill throws.
    const auto put = [&](const QString &Value) {
        if (!quote.isNull()) {
            result += Quote(Value, quote);
            return;
        }
        // Outside quotes even an empty name could join its neighbours ("-" and "-").
        if (!IsPlainQualifiedName(Value))
            throw EQVRException(QStringLiteral("The name \"%1\" cannot be put into a catalogue query outside quotes.")
                                    .arg(Value));
        result += Value;
    };
    // Table-bound marks need Values.HasTable. FillSchemaName never sets it, but there Full is
    // false, so it never reaches these marks.
    const auto needTable = [&](const QString &Mark) {
        if (!Values.HasTable)
            throw EQVRException(QStringLiteral("The catalogue query uses %1, but no table is being read.").arg(Mark));
    };

    // The view lets each startsWith test compare against the rest of the text without copying it.
    const QStringView text(Text);
    const qsizetype size = Text.size();
    // The index moves on by a mark's length, by 2 for "%%", "%s", backslash escapes and doubled
    // quotes, and by 1 otherwise.
    for (qsizetype i = 0; i < size;) {
        const QChar c = Text[i];
        if (c == u'%') {
            // Example: in "WHERE owner = '%schemaname'" with SchemaName ABC, quote is "'" when the
            // mark is reached, so put appends Quote("ABC", "'") in place of the mark.
            if (text.sliced(i).startsWith(SchemaObjectMark) && Full) {
                needTable(SchemaObjectMark);
                put(Values.TableSchema);
                i += SchemaObjectMark.size();
                continue;
            }
            if (text.sliced(i).startsWith(SchemaNameMark)) {
                put(Values.SchemaName);
                i += SchemaNameMark.size();
                continue;
            }
            if (text.sliced(i).startsWith(TableNameMark) && Full) {
                needTable(TableNameMark);
                put(Values.TableName);
                i += TableNameMark.size();
                continue;
            }
            // In the partial pass every "%" other than "%schemaname" is copied as it stands, table
            // marks and "%s" and "%%" included.
            if (!Full) {
                result += c;
                ++i;
                continue;
            }
            // At the last character next is null, so a trailing "%" matches neither form below. It
            // is kept inside quotes and throws outside them.
            const QChar next = i + 1 < size ? Text[i + 1] : QChar();
            // "%%" writes a single "%".
            if (next == u'%') {
                result += c;
                i += 2;
                continue;
            }
            // "%s" in either letter case stands for the table name, the same as "%tablename".
            if (next == u's' || next == u'S') {
                needTable(QStringLiteral("%s"));
                put(Values.TableName);
                i += 2;
                continue;
            }
            // Inside quotes a lone "%" is the text's own: a LIKE pattern.
            if (!quote.isNull()) {
                result += c;
                ++i;
                continue;
            }
            // The position is 1-based. A "%x" whose "%" is at index 4 is reported as "%x" at
            // position 5.
            throw EQVRException(
                QStringLiteral("The catalogue query holds the unknown placeholder \"%1\" at position %2.")
                    .arg(Text.mid(i, 2))
                    .arg(i + 1));
        }
        // Only outside quotes can a quote character open a string. A comment that starts here is
        // copied whole, so placeholders inside it are never filled.
        if (quote.isNull()) {
            if (c == u'\'' || c == u'"' || c == u'`') {
                quote = c;
            } else if (const qsizetype stop = SQLCommentEnd(Text, i); stop > i) {
                // A quote in a comment opens nothing.
                result += Text.mid(i, stop - i);
                // SQLCommentEnd gives a position beyond i only when a comment starts at i.
                // Otherwise the character falls through to the plain copy below.
                i = stop;
                continue;
            }
        } else if (Values.BackslashEscapes && c == u'\\' && quote != u'`' && i + 1 < size) {
            // The escaped character belongs to the string as it is written: a quote, and a "%"
            // too, which therefore starts no placeholder.
            result += c;
            // A backslash escape applies only when the settings say strings use it, never inside
            // backticks, and not on the last character.
            result += Text[i + 1];
            i += 2;
            continue;
        } else if (c == quote) {
            // A doubled quote stays inside the text.
            if (i + 1 < size && Text[i + 1] == quote) {
                result += c;
                result += c;
                i += 2;
                continue;
            }
            // The closing quote is still copied by the lines below. Only the state goes back to
            // outside quotes.
            quote = QChar();
        }
        result += c;
        ++i;
    }
    return result;
}

} // namespace

// Full pass: every mark, "%s" and "%%" are filled, and an unknown "%" outside quotes throws.
QString RevEng::FormatSQL(const QString &Text, const TSQLValues &Values, const TQuoteValue &Quote)
{
    return FillPlaceholders(Text, true, Values, Quote);
}

// Partial pass for the table-list queries. Only "%schemaname" is filled. HasTable stays false,
// which does not matter because table marks are not looked at here.
QString RevEng::FillSchemaName(const QString &Text, const QString &SchemaName, const TQuoteValue &Quote,
                               bool BackslashEscapes)
{
    TSQLValues values;
    values.BackslashEscapes = BackslashEscapes;
    values.SchemaName = SchemaName;
    return FillPlaceholders(Text, false, values, Quote);
}

// The first row of Kind whose Variant is empty or listed in Variants wins, so row order decides.
// With rows (3, "", A) then (3, "v2", B) and Variants {"v2"}, the answer is A. No row of the kind
// gives an empty string, which callers treat as "no query".
QString RevEng::CatalogueText(std::span<const TCatalogueText> Table, int Kind, const QStringList &Variants)
{
    for (const TCatalogueText &row : Table) {
        if (row.Kind != Kind)
            continue;
        const QString variant = QString::fromUtf8(row.Variant);
        if (variant.isEmpty() || Variants.contains(variant))
            return QString::fromUtf8(row.Text);
    }
    return QString();
}

// ---------------------------------------------------------------------------------------------
// Reading a row

bool TRevEngRow::HasValue(const QString &Name) const
{
    // A row reads either from a native reader or from a query. With a native reader, an unknown
    // field (index below 0) and a null field both count as no value.
    if (FNative) {
        const int field = FNative->FieldIndex(Name);
        return field >= 0 && !FNative->FieldIsNull(field);
    }
    const TDBField field = FQuery->FieldByName(Name);
    return field != NoField && !FQuery->IsFieldNull(field);
}

// An unknown field reads as an empty string on the native path. The query path returns whatever
// GetFieldAsStringByName gives for it.
QString TRevEngRow::Text(const QString &Name) const
{
    if (FNative) {
        const int field = FNative->FieldIndex(Name);
        return field < 0 ? QString() : FNative->FieldAsString(field);
    }
    return FQuery->GetFieldAsStringByName(Name);
}

bool RevEng::HasValue(TRevEngRow Row, const QString &Name)
{
    return Row.HasValue(Name);
}

QString RevEng::Text(TRevEngRow Row, const QString &Name)
{
    return Row.Text(Name);
}

// A missing, null or blank value gives Default. Text that is not an integer is tried as a decimal,
// which is accepted only when it is finite, whole and no larger in magnitude than 2147483647:
// "10.0" gives 10, while "10.5" throws with the column name.
qint32 RevEng::Integer(TRevEngRow Row, const QString &Name, qint32 Default)
{
    if (!Row.HasValue(Name))
        return Default;
    const QString text = Row.Text(Name).trimmed();
    if (text.isEmpty())
        return Default;
    bool ok = false;
    const qint32 value = text.toInt(&ok);
    if (ok)
        return value;
    // Some systems hand whole numbers over as decimals ("10.0").
    const double number = text.toDouble(&ok);
    if (ok && std::isfinite(number) && number == std::trunc(number) && std::fabs(number) <= 2147483647.0)
        return qint32(number);
    throw EQVRException(QStringLiteral("\"%1\" is not a valid integer value for %2.").arg(text, Name));
}

// The check trims the text and ignores letter case, so " yes " counts. Any other text, including
// "N", "0" and an empty value, is false.
bool RevEng::IsFlagText(const QString &Text)
{
    const QString text = UpperCase(Text.trimmed());
    return text == QLatin1String("1") || text == QLatin1String("Y") || text == QLatin1String("YES")
           || text == QLatin1String("T") || text == QLatin1String("TRUE");
}

// A missing column reads as empty text and so as false.
bool RevEng::Flag(TRevEngRow Row, const QString &Name)
{
    return IsFlagText(Row.Text(Name));
}

// An empty schema gives the bare name. "dbo" and "T" give "dbo.T".
QString RevEng::QualifiedName(const QString &Schema, const QString &Name)
{
    return Schema.isEmpty() ? Name : Schema + QLatin1Char('.') + Name;
}

// Only objects of the attribute class in the entity's Attributes list are searched. If none
// matches, the result is null.
TQVRAttribute *RevEng::FindAttribute(const TQVREntity *Entity, const QString &Name)
{
    return static_cast<TQVRAttribute *>(Entity->Attributes->FindByNameOfClass(&TQVRAttribute::ClassInfo, Name));
}

// The result is null when the object's root owner is not a data dictionary.
TQVRDataDictionary *RevEng::DictionaryOf(const TQVRNamedObject *Obj)
{
    return dynamic_cast<TQVRDataDictionary *>(Obj->GetRootOwner());
}

// A full index is built for every call. Code that looks up many relationships keeps one
// TRelationshipIndex, as RevEngRelationships does.
TQVRRelationship *RevEng::FindRelationship(const TQVRDataDictionary *Dictionary, const TQVREntity *Child,
                                           const QString &Name)
{
    return TRelationshipIndex(Dictionary).Find(Child, Name);
}

// Relationships are keyed by child entity and upper-cased name, so the same name on two child
// tables gives two entries.
TRelationshipIndex::TRelationshipIndex(const TQVRDataDictionary *Dictionary)
{
    for (TQVRNamedObject *O : *Dictionary)
        if (O->InheritsFrom(&TQVRRelationship::ClassInfo)) {
            auto *relationship = static_cast<TQVRRelationship *>(O);
            Add(relationship, relationship->GetName());
        }
}

// The name is upper-cased the same way as on Add. A missing key gives the map's default value, a
// null pointer.
TQVRRelationship *TRelationshipIndex::Find(const TQVREntity *Child, const QString &Name) const
{
    return FItems.value({Child, UpperCase(Name)});
}

// The first relationship under a key is kept, and a later one with the same child and name is not
// added.
void TRelationshipIndex::Add(TQVRRelationship *Relationship, const QString &Name)
{
    const std::pair<const TQVREntity *, QString> key(Relationship->GetChildEntity(), UpperCase(Name));
    if (!FItems.contains(key))
        FItems.insert(key, Relationship);
}

// The entity list is taken once, here. Tables added to the dictionary afterwards are not found
// through this index.
TTableIndex::TTableIndex(const TQVRDataDictionary *Dictionary) : FEntities(std::make_unique<TQVRDatabaseObjectsList>())
{
    Dictionary->GetEntities(*FEntities);
}

TTableIndex::~TTableIndex() = default;

// Results are cached per schema, name and fall-back flag, misses included. With a schema the
// qualified name is tried first, and the bare name only when FallBackToName is set. Example:
// Find("hr", "EMP", false) with only an unschema'd EMP in the model tries "hr.EMP", finds nothing,
// and caches null.
TQVREntity *TTableIndex::Find(const QString &Schema, const QString &Name, bool FallBackToName)
{
    // The flag is part of the key because the same schema and name can give different answers with
    // and without the fall-back.
    const QStringList key = {Schema, Name, FallBackToName ? QStringLiteral("1") : QString()};
    if (const auto found = FFound.constFind(key); found != FFound.cend())
        return *found;
    TQVRNamedObject *entity = nullptr;
    if (!Schema.isEmpty())
        entity = FEntities->FindByQualifiedName(QualifiedName(Schema, Name));
    if (!entity && (Schema.isEmpty() || FallBackToName))
        entity = FEntities->FindByName(Name);
    return *FFound.insert(key, static_cast<TQVREntity *>(entity));
}

namespace {

// Where a name stands in a text: the whole of it, with the start of its last part.
struct TNamePlace
{
    // Offset of the first part of the name. -1 until a name is read.
    qsizetype Start = -1;
    // Offset of the last part. For "s.t" at offset 0 this is 2, so a schema qualifier can be left
    // in place.
    qsizetype LastStart = -1;
    // One past the last part, so "s.t" at offset 0 ends at 3 and Code.mid(End) is the text after
    // the name.
    qsizetype End = -1;
};

// The tokens of a CREATE text, comments and whitespace left out.
class TCodeHeadReader
{
public:
    // The reader gives no end token, so Next returns false once the text is used up.
    TCodeHeadReader(const QString &Code, TSQLDialect Dialect)
        : FReader(DialectTokenizer(Dialect), Code, tfDropWhitespace | tfDropComments | tfNoEndToken)
    {
    }
    bool Next() { return FReader.Next(Token); }
    // The comparison ignores letter case and only a word token can match, so a quoted "CREATE" is
    // not the keyword.
    bool IsWord(const char *Word) const
    {
        return Token.TokenType == ttWord && SameTextView(Token.Text, QLatin1String(Word));
    }
    bool IsNamePart() const { return Token.TokenType == ttWord || Token.TokenType == ttQuoted; }
    // The name that starts at the current token, its parts joined by "."; the token after it is
    // read (false at the end of the text). False in Found when no name starts there.
    bool ReadName(TNamePlace &Name, bool &Found)
    {
        Found = IsNamePart();
        if (!Found)
            return true;
        Name = TNamePlace{Token.Start, Token.Start, Token.End};
        // Each round expects a "." and then a name part. Any other token ends the name and is left
        // as the current token, with true returned.
        while (Next()) {
            // Oracle's and SQL Server's plain names go on over "$", "#" and "@", which the
            // dialects read as symbols: a name that goes on so is not understood.
            if (Token.TokenType == ttSymbol && Token.Start == Name.End && Token.Text.size() == 1
                && QStringView(u"$#@").contains(Token.Text.front()))
                Found = false;
            if (Token.TokenType != ttSymbol || Token.Text != u".")
                return true;
            // A "." at the end of the text, or one followed by something that is not a name part,
            // makes the whole name unusable.
            if (!Next() || !IsNamePart()) {
                Found = false;
                return false;
            }
            Name.LastStart = Token.Start;
            Name.End = Token.End;
        }
        // Reached when the text ends right after a name part. Found stays as it was, and false
        // tells the caller there is no next token.
        return false;
    }
    // The current token, read by the callers to test kinds and keywords.
    TQVRTokenRef Token;

private:
    // One tokenizer for each thread: making one builds its whole table of symbols, which would
    // cost a catalogue of many views and triggers more than reading their heads does. With a
    // dialect it reads by the dialect's rules alone and keeps nothing of a text.
    static TQVRTokenizer &DialectTokenizer(TSQLDialect Dialect)
    {
        thread_local TQVRTokenizer tokenizer;
        tokenizer.SetDialect(Dialect);
        return tokenizer;
    }
    TQVRTokenReader FReader;
};

} // namespace

QString RevEng::CodePiece(const QString &Body, TSQLDialect Dialect)
{
    // A line break inside a literal or a quoted name stands in for the tidying as a character
    // of its own, which no line ends at, and comes back as it was; a text that holds such a
    // character already stays as it is. Every literal and quoted name of a dialect begins
    // with or holds one of the quotes looked for here (E'...', q'[...]', $$...$$): a text
    // without one, or without a line break, has no such line break and is tidied as it stands.
    constexpr char16_t cr = 0xE000;
    // 0xE000 and 0xE001 stand in for carriage return and line feed inside quoted text while the
    // lines are tidied.
    constexpr char16_t lf = 0xE001;
    bool breaks = false;
    bool quotes = false;
    for (const QChar c : Body) {
        switch (c.unicode()) {
        case cr:
        case lf:
            return Body;
        case u'\r':
        case u'\n':
            breaks = true;
            break;
        case u'\'':
        case u'"':
        case u'`':
        case u'[':
        case u'$':
            quotes = true;
            break;
        default:
            break;
        }
    }
    // With no line break, or no character that could open a literal or quoted name, the text is
    // tidied directly.
    if (!breaks || !quotes)
        return TrimLineEnds(RemoveLineIndent(Body));
    QString code = MapSQLQuoted(Body, Dialect, [](QStringView Quoted) {
        QString text = Quoted.toString();
        text.replace(u'\r', QChar(cr));
        text.replace(u'\n', QChar(lf));
        return text;
    });
    code = TrimLineEnds(RemoveLineIndent(code));
    code.replace(QChar(cr), u'\r');
    code.replace(QChar(lf), u'\n');
    return code;
}

void RevEng::SetNamedReadCode(TQVRCodeObject *Object, const QString &Code, TSQLDialect Dialect, bool SimpleTriggerName)
{
    // The kind is chosen by dynamic type. Any code object that is neither a trigger nor a
    // procedure gets the view placeholder.
    const bool trigger = dynamic_cast<TQVRTrigger *>(Object) != nullptr;
    const bool procedure = dynamic_cast<TQVRProcedure *>(Object) != nullptr;
    const QString namePlaceholder = procedure           ? QStringLiteral("%procname%")
                                    : !trigger          ? QStringLiteral("%viewname%")
                                    : SimpleTriggerName ? QStringLiteral("%quotedsimpletriggername%")
                                                        : QStringLiteral("%triggername%");
    const QString tablePlaceholder = QStringLiteral("%quotedsimpletablename%");
    // The lambda returns an empty string whenever the name cannot be replaced without doubt. The
    // code is then stored as it was read.
    const auto named = [&]() -> QString {
        TCodeHeadReader reader(Code, Dialect);
        // The first token must be CREATE. Any other start, a leading comment excepted since
        // comments are dropped, keeps the code as it is.
        if (!reader.Next() || !reader.IsWord("CREATE"))
            return QString();
        // OR REPLACE, TEMP, CONSTRAINT and the like stand between CREATE and the kind.
        do {
            // Words are skipped until the kind's keyword. "CREATE OR REPLACE VIEW v" stops at VIEW
            // after OR and REPLACE, while a non-word token or the end of the text gives up.
            if (!reader.Next() || reader.Token.TokenType != ttWord)
                return QString();
        } while (trigger     ? !reader.IsWord("TRIGGER")
                 : procedure ? !reader.IsWord("PROCEDURE") && !reader.IsWord("PROC") && !reader.IsWord("FUNCTION")
                             : !reader.IsWord("VIEW"));
        // IF NOT EXISTS is skipped only when all three words and a token after them are present. A
        // partial form gives up.
        if (!reader.Next())
            return QString();
        if (reader.IsWord("IF")
            && !(reader.Next() && reader.IsWord("NOT") && reader.Next() && reader.IsWord("EXISTS") && reader.Next()))
            return QString();
        TNamePlace name;
        bool found = false;
        bool more = reader.ReadName(name, found);
        // No name, or one that runs on over "$", "#" or "@", leaves the code unchanged.
        if (!found)
            return QString();
        // The filler fills the first name placeholder of the text (of either kind, for a
        // trigger), and then the first table placeholder after it. Whether the text of one
        // begins at From or after and before Before; the text after that is not searched.
        const auto begins = [&](const QString &Placeholder, qsizetype From, qsizetype Before) {
            // The end allows a placeholder that starts just before Before. With the name at 20 and
            // "%viewname%" (10 characters), end is 29: a match at 19 fits, one at 20 does not.
            const qsizetype end = std::min(Code.size(), Before + Placeholder.size() - 1);
            return IndexOfTextFrom(Placeholder, QStringView(Code).first(end), From) >= 0;
        };
        const QStringList namePlaceholders =
            trigger ? QStringList{QStringLiteral("%triggername%"), QStringLiteral("%quotedsimpletriggername%")}
                    : QStringList{namePlaceholder};
        // A placeholder already sitting before the name would be filled instead of this one, so
        // such code is stored as read.
        for (const QString &placeholder : namePlaceholders)
            if (begins(placeholder, 0, name.Start))
                return QString();
        // For a view or procedure the whole name, schema included, is replaced. "CREATE VIEW s.v
        // AS ..." becomes "CREATE VIEW %viewname% AS ...".
        if (!trigger)
            return Code.left(name.Start) + namePlaceholder + Code.mid(name.End);
        // For a trigger, tokens are skipped up to ON. A text that ends first is stored as read.
        while (more && !reader.IsWord("ON"))
            more = reader.Next();
        TNamePlace table;
        if (!more || !reader.Next())
            return QString();
        // Only Found is used here. Whether a token follows the table name does not matter.
        reader.ReadName(table, found);
        // A table placeholder already between the trigger name and the table's last part would be
        // filled first, so the code stays as read.
        if (!found || begins(tablePlaceholder, name.End, table.LastStart))
            return QString();
        // Only the table's last part is replaced, so "ON s.t" becomes "ON
        // s.%quotedsimpletablename%" and the schema qualifier stays.
        return Code.left(name.Start) + namePlaceholder + Code.mid(name.End, table.LastStart - name.End) + tablePlaceholder
               + Code.mid(table.End);
    }();
    // Code left as read is stored in the default form. Named code is marked TextWithName so the
    // placeholders are known to be there.
    if (named.isEmpty())
        Object->SetReadCode(Code);
    else
        Object->SetReadCode(named, TCodeForm::TextWithName);
}

namespace {

// Trailing blanks off a default value.
QString TrimRight(const QString &Text)
{
    // Only spaces are trimmed. Tabs and line breaks at the end stay.
    qsizetype end = Text.size();
    while (end > 0 && Text[end - 1] == u' ')
        --end;
    return Text.left(end);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The catalogue steps of TDBConnection

bool TDBConnection::RevEngOptionOn(const QString &Key) const
{
    // Any value but the text "0", an empty one included, counts as on.
    return Options->GetValue(Key) != QLatin1String("0");
}

QString TDBConnection::RevEngSchemaName()
{
    return Params->GetValue(ParamSchemaName);
}

// Quoting is left to the database settings, with the quote character of the string the value goes
// into.
QString TDBConnection::QuoteRevEngValue(const QString &Value, QChar Quote)
{
    return DatabaseSettings->EscapeLiteral(Value, Quote);
}

// An empty text is passed back unchanged so that callers can skip the query. The two table-list
// kinds fill only the schema name. Kinds numbered from rqColumns to rqIndexes get the table; every
// other kind gets no table, so a table mark in its text throws.
QString TDBConnection::PrepareRevEngSQL(int QueryKind, const TQVREntity *Table)
{
    const QString text = GetRevEngSQL(QueryKind);
    if (text.isEmpty())
        return text;
    if (QueryKind == rqTableNames || QueryKind == rqTables)
        return FillSchemaName(
            text, RevEngSchemaName(), [this](const QString &Value, QChar Quote) { return QuoteRevEngValue(Value, Quote); },
            DatabaseSettings->BACKSLASHESCAPES);
    return FillCatalogueSQL(text, CatalogueValues(QueryKind >= rqColumns && QueryKind <= rqIndexes ? Table : nullptr));
}

// Without a text the result is null, unless RunEmpty is set, in which case the empty statement is
// still opened.
std::unique_ptr<TDBQuery> TDBConnection::OpenRevEngQuery(int QueryKind, const TQVREntity *Table, bool RunEmpty)
{
    const QString sql = PrepareRevEngSQL(QueryKind, Table);
    if (sql.isEmpty() && !RunEmpty)
        return nullptr;
    return OpenCatalogueQuery(sql);
}

// HasTable is set only when a table is given. With null, only "%schemaname" can be filled.
TSQLValues TDBConnection::CatalogueValues(const TQVREntity *Table)
{
    TSQLValues values;
    values.SchemaName = RevEngSchemaName();
    if (Table) {
        values.HasTable = true;
        values.TableName = Table->GetName();
        values.TableSchema = Table->SchemaName;
    }
    return values;
}

// For a table known only by its name, such as a row's table column, with no entity in the model
// yet.
TSQLValues TDBConnection::CatalogueValues(const QString &Name, const QString &Schema)
{
    TSQLValues values;
    values.SchemaName = RevEngSchemaName();
    values.HasTable = true;
    values.TableName = Name;
    values.TableSchema = Schema;
    return values;
}

QString TDBConnection::FillCatalogueSQL(const QString &Text, const TSQLValues &Values)
{
    // Where the system's strings escape with a backslash, the text's own backslashes are read so.
    TSQLValues values = Values;
    // The backslash rule always comes from the settings, whatever the caller put in Values.
    values.BackslashEscapes = DatabaseSettings->BACKSLASHESCAPES;
    return FormatSQL(Text, values, [this](const QString &Value, QChar Quote) { return QuoteRevEngValue(Value, Quote); });
}

// Throws when the driver makes no query. ForwardOnly must be set before Open to take effect on the
// result set. The statement is appended to the query's SQL text and opened at once.
std::unique_ptr<TDBQuery> TDBConnection::OpenCatalogueQuery(const QString &SQL, bool ForwardOnly)
{
    std::unique_ptr<TDBQuery> query = CreateQuery();
    if (!query)
        throw EQVRException(QStringLiteral("The database driver cannot run statements."));
    if (ForwardOnly)
        query->SetUniDirectional(true);
    query->GetSQL().append(SQL);
    query->Open();
    return query;
}

// Nothing here is guarded: a failure in filling, opening or any row reaches the caller.
void TDBConnection::ForEachRow(const QString &SQL, const TSQLValues &Values, const TRowReader &Each)
{
    std::unique_ptr<TDBQuery> query = OpenCatalogueQuery(FillCatalogueSQL(SQL, Values), FCatalogueRowsForwardOnly);
    for (query->First(); !query->Eof(); query->Next())
        Each(*query);
}

// The result is false when opening fails, or when a row fails and no RowFailure is given. With
// RowFailure, each failing row is logged on its own and the walk goes on.
bool TDBConnection::ForEachRowLogged(const QString &SQL, const TSQLValues &Values, const QString &FailureText,
                                     const TRowReader &Each, const TRowFailureText &RowFailure)
{
    return RevEngGuarded(FailureText, [&] {
        std::unique_ptr<TDBQuery> query = OpenCatalogueQuery(FillCatalogueSQL(SQL, Values), FCatalogueRowsForwardOnly);
        WalkRows(*query, Each, RowFailure);
    });
}

void TDBConnection::ForEachTableRow(const QString &SQL, TTableIndex &Tables, const QString &RunFailure,
                                    const QString &RowFailure, bool FallBackToName,
                                    const std::function<void(TQVREntity *, TRevEngRow)> &Each)
{
    if (SQL.isEmpty())
        return;
    TQVREntity *entity = nullptr;
    // The message fills RowFailure's "%1" with the name of the table the current row was matched
    // to.
    const TRowFailureText rowFailure = [&](TRevEngRow) { return RowFailure.arg(entity->GetName()); };
    ForEachRowLogged(
        SQL, CatalogueValues(), RunFailure,
        [&](TRevEngRow Row) {
            // Schema and table come from the row, trimmed. A row whose table is not in the index
            // is skipped without a message.
            entity = Tables.Find(Text(Row, RE_SCHEMANAME).trimmed(), Text(Row, RE_TABLENAME).trimmed(), FallBackToName);
            if (entity)
                Each(entity, Row);
        },
        RowFailure.isEmpty() ? nullptr : rowFailure);
}

// Without RowFailure, the first exception leaves the walk and goes to the caller's guard.
void TDBConnection::WalkRows(TDBQuery &Query, const TRowReader &Each, const TRowFailureText &RowFailure)
{
    for (Query.First(); !Query.Eof(); Query.Next()) {
        if (!RowFailure) {
            Each(Query);
            continue;
        }
        // The message is made once the row has failed, from the row as it stands.
        try {
            Each(Query);
        } catch (const ERevEngStopped &) {
            throw;
        } catch (const std::exception &E) {
            LogRevEngFailure(RowFailure(Query) + ExceptionText(E));
        }
    }
}

// True when Body ran to its end. False after a logged failure. Guards nest: an inner failure is
// logged there and the outer body carries on.
bool TDBConnection::RevEngGuarded(const QString &FailureText, const std::function<void()> &Body)
{
    try {
        Body();
        return true;
    } catch (const ERevEngStopped &) {
        throw;
    } catch (const std::exception &E) {
        LogRevEngFailure(FailureText + ExceptionText(E));
        return false;
    }
}

void TDBConnection::LogRevEngFailure(const QString &Text)
{
    try {
        // A Log call that raises EQVRException is turned into a stop, which every guard passes on.
        Log(psError, nullptr, Text);
    } catch (const EQVRException &Raised) {
        throw ERevEngStopped(Raised.Message());
    }
    // Without its database every later step fails too, and the model would be left with most of
    // it empty: the reading ends here.
    if (ConnectionLost())
        throw ERevEngStopped(QStringLiteral("The connection to the database is lost, so the reading stopped: ") + Text);
}

// No per-row text is given, so the first failing row ends this query, logged with FailureText. A
// kind without a text reads nothing.
void TDBConnection::ForEachRevEngRow(int QueryKind, const TQVREntity *Table, const QString &FailureText,
                                     const TRowReader &Each)
{
    RevEngGuarded(FailureText, [&] {
        if (std::unique_ptr<TDBQuery> query = OpenRevEngQuery(QueryKind, Table))
            WalkRows(*query, Each, nullptr);
    });
}

// Returning false means the domain is added as usual. A driver can take the row over by returning
// true.
bool TDBConnection::AddDomainCheck(TQVRDataDictionary *, const QString &, const QString &, const QString &)
{
    return false;
}

// The table list uses no per-table marks, so one query gives every table of the schema.
void TDBConnection::RevEngTables(TQVRDataDictionary *Dictionary)
{
    RevEngGuarded(QStringLiteral("Error while retrieving tables. "), [&] {
        // The table list runs even without a text, so that the library says what is missing.
        std::unique_ptr<TDBQuery> query = OpenRevEngQuery(rqTables, nullptr, true);
        for (query->First(); !query->Eof(); query->Next()) {
            const QString name = Text(*query, RE_TABLENAME);
            const QString schema = Text(*query, RE_SCHEMANAME).trimmed();
            const QString qualified = QualifiedName(schema, name);
            // A table is read only when it is listed in SelectedObjects and also passes
            // IsObjectIncluded.
            if (IndexOfText(SelectedObjects, qualified) < 0 || !IsObjectIncluded(qualified))
                continue;
            const QString comment = Text(*query, RE_COMMENT);
            // Each table has its own guard: a failure in one is logged and the next table is read.
            // The entity is added first, so a table that fails part way stays in the model with
            // what was read.
            RevEngGuarded(QStringLiteral("Error while retrieving table \"%1\". ").arg(name), [&] {
                auto *entity = static_cast<TQVREntity *>(Dictionary->AddObject(&TQVREntity::ClassInfo, true));
                entity->SetName(name);
                entity->SchemaName = schema;
                entity->Comment = comment;
                Log(psInfo, entity, QStringLiteral("Adding table \"%1\".").arg(name));
                DoObjectAdded(entity);
                // Columns come first because the key, constraint and index steps find their
                // columns by name among them.
                RevEngColumns(entity);
                RevEngPrimaryKey(entity);
                RevEngCheckConstraints(entity);
                RevEngUniqueConstraints(entity);
                RevEngIndexes(entity);
                RevEngTriggers(entity);
            });
        }
    });
}

void TDBConnection::RevEngColumns(TQVREntity *Entity)
{
    ForEachRevEngRow(rqColumns, Entity, QStringLiteral("Error while retrieving columns for table \"%1\".").arg(Entity->GetName()),
                     [&](TRevEngRow Row) { AddColumnFromRow(Entity, Row); });
}

TQVRAttribute *TDBConnection::AddColumnFromRow(TQVREntity *Entity, TRevEngRow Row)
{
    const QString name = Text(Row, RE_COLUMNNAME);
    // The attribute is added outside the guard, so it is returned and kept even when reading the
    // rest of the row fails.
    auto *attribute = static_cast<TQVRAttribute *>(Entity->AddChild(&TQVRAttribute::ClassInfo, true));
    RevEngGuarded(QStringLiteral("Error while retrieving column \"%1.%2\".").arg(Entity->GetName(), name), [&] {
        attribute->SetName(name);

        // RE_NOTREQUIRED, when present, overrides RE_REQUIRED in the opposite sense. REQUIRED "Y"
        // with NOTREQUIRED "YES" gives a nullable column.
        bool required = Flag(Row, RE_REQUIRED);
        if (HasValue(Row, RE_NOTREQUIRED))
            required = !Flag(Row, RE_NOTREQUIRED);
        attribute->SetNotNull(required);
        // A constraint name is taken only for a column that is not null, since otherwise there is
        // no such constraint to name.
        if (attribute->IsNotNull())
            attribute->NotNullConstraint->SetLiteralName(Text(Row, RE_NULLCONNAME));

        attribute->SetDefaultValue(TrimRight(WithoutEnclosingParentheses(Text(Row, RE_DEFAULTVALUE))));
        // The default's constraint name is read only when a default remains after trimming.
        if (!attribute->GetDefaultValue().isEmpty())
            attribute->DefaultConstraint->SetLiteralName(Text(Row, RE_DEFAULTCONNAME));

        attribute->Comment = Text(Row, RE_COMMENT);
        attribute->Collate = Text(Row, RE_COLLATION);
        attribute->AttributeOptions = Text(Row, RE_COLUMNOPTIONS);

        // A full definition text, when the catalogue gives one, is parsed instead of reading type,
        // length and scale columns.
        const QString script = Text(Row, RE_SCRIPTDATATYPE);
        if (!script.isEmpty()) {
            ParseColumnDefinition(attribute, script);
        } else {
            // A character length, when present, wins over the byte length.
            const QString length = HasValue(Row, RE_CHAR_LENGTH) ? Text(Row, RE_CHAR_LENGTH) : Text(Row, RE_LENGTH);
            // Precision defaults to 0, and seed and increment default to 1.
            SetDataType(attribute, Text(Row, RE_DATATYPE), length, Integer(Row, RE_PRECISION), Text(Row, RE_SCALE),
                        Flag(Row, RE_AUTONUMBER), Integer(Row, RE_SEED, 1), Integer(Row, RE_INCREMENT, 1));
        }
        // After the type, which a parsed definition fills in whole.
        if (const QString characterSet = Text(Row, RE_CHARACTERSET); !characterSet.isEmpty())
            attribute->DataType->SetCharacterSet(characterSet);

        // The base hook does nothing. A driver overrides it to read the expression.
        if (Flag(Row, RE_ISCOMPUTED))
            RevEngComputedColumn(attribute, Row);
        Log(psInfo, attribute, QStringLiteral("Adding column \"%1.%2\".").arg(Entity->GetName(), name));
    });
    return attribute;
}

void TDBConnection::RevEngComputedColumn(TQVRAttribute *, TRevEngRow) {}

// The scale is not used here.
void TDBConnection::SetDataType(TQVRNamedObject *Obj, const QString &TypeName, const QString &Length, qint32 Precision,
                                const QString &, bool AutoNumber, qint32 Seed, qint32 Increment)
{
    TQVRDataType *type = nullptr;
    if (auto *attribute = dynamic_cast<TQVRAttribute *>(Obj)) {
        const TQVRDataDictionary *dictionary = DictionaryOf(attribute);
        // A type name that names a domain of the dictionary makes the column use that domain
        // instead of a plain type.
        if (const TQVRDomain *domain = dictionary ? dictionary->FindDomainByName(TypeName) : nullptr)
            attribute->SetDomainID(domain->ID);
        else
            attribute->DataType->SetDataType(TypeName);
        type = attribute->DataType.get();
    } else if (auto *domain = dynamic_cast<TQVRDomain *>(Obj)) {
        domain->DataType->SetDataType(TypeName);
        type = domain->DataType.get();
    } else {
        // Objects that are neither attributes nor domains are left alone.
        return;
    }
    // A length the catalogue does not give leaves the model's "no length".
    type->SetLength(Length.trimmed().isEmpty() ? QStringLiteral("0") : Length.trimmed());
    type->SetPrecision(Precision);
    // Seed and increment are set only for an auto-number type, so others keep their own values.
    if (AutoNumber) {
        type->SetSeed(Seed);
        type->SetIncrement(Increment);
        type->SetAutoNumber(true);
    }
}

void TDBConnection::ParseColumnDefinition(TQVRNamedObject *Obj, const QString &Definition)
{
    // Only attributes and domains are parsed. For any other object the call returns without
    // parsing.
    auto *attribute = dynamic_cast<TQVRAttribute *>(Obj);
    auto *domain = dynamic_cast<TQVRDomain *>(Obj);
    if (!attribute && !domain)
        return;
    QStringList tokens;
    TokenizeSQL(Definition, tokens);
    TQVRSQLParser parser;
    parser.Model = DictionaryOf(Obj);
    // What the parser finds wrong with the definition is the connection's to report.
    parser.OnLog = [this](TQVRSQLParser *, TProblemSeverity Level, const QString &Message, TQVRNamedObject *Object) {
        Log(Level, Object, Message);
    };
    // Parsing starts at token 0, with whichever of attribute and domain applies and the other
    // null.
    parser.ParseColumnDefinition(0, attribute, tokens, domain);
}

void TDBConnection::RevEngPrimaryKey(TQVREntity *Entity)
{
    // The name template is emptied before the rows set the key's literal name.
    Entity->PKConstraint->SetNameTemplate(QString());
    ForEachRevEngRow(rqPrimaryKeys, Entity,
                     QStringLiteral("Error while retrieving primary key for table \"%1\".").arg(Entity->GetName()),
                     [&](TRevEngRow Row) {
                         // Each row carries the key name again, so the name of the last row
                         // stands.
                         Entity->PKConstraint->SetLiteralName(Text(Row, RE_CONNAME));
                         // The key keeps the order of its own columns, which need not be the table's.
                         if (const TQVRAttribute *attribute = FindAttribute(Entity, Text(Row, RE_COLUMNNAME));
                             attribute && !Entity->PKConstraint->AttributeIDs.HasAttribute(attribute))
                             Entity->PKConstraint->AttributeIDs.AddAttribute(attribute);
                     });
}

// Rows come one per column. A constraint already added under the same name, compared without
// letter case, gets the next column.
void TDBConnection::RevEngUniqueConstraints(TQVREntity *Entity)
{
    if (!RevEngOptionOn(RevEng::RevEngUniqueConstraints))
        return;
    ForEachRevEngRow(
        rqUniqueConstraints, Entity,
        QStringLiteral("Error while retrieving unique table constraints for table \"%1\".").arg(Entity->GetName()),
        [&](TRevEngRow Row) {
            const QString name = Text(Row, RE_CONNAME);
            TQVRConstraint *constraint = nullptr;
            // The loop keeps the last matching unique constraint.
            for (TQVRNamedObject *O : *Entity->Constraints)
                if (auto *C = static_cast<TQVRConstraint *>(O); C->Type == ctUnique && SameText(C->GetName(), name))
                    constraint = C;
            if (!constraint) {
                constraint = Entity->AddConstraint(ctUnique, clTableConstraint);
                constraint->SetLiteralName(name);
            }
            // A column not found in the table adds nothing to the constraint.
            if (const TQVRAttribute *attribute = FindAttribute(Entity, Text(Row, RE_COLUMNNAME)))
                constraint->AttributeIDs.AddAttribute(attribute);
        });
}

void TDBConnection::RevEngCheckConstraints(TQVREntity *Entity)
{
    if (!RevEngOptionOn(RevEng::RevEngCheckConstraints))
        return;
    ForEachRevEngRow(
        rqCheckConstraints, Entity,
        QStringLiteral("Error while retrieving check table constraints for table \"%1\".").arg(Entity->GetName()),
        [&](TRevEngRow Row) { AddCheckFromRow(Entity, Row); });
}

// Every row makes a new check constraint, with its text's enclosing parentheses removed.
TQVRConstraint *TDBConnection::AddCheckFromRow(TQVREntity *Entity, TRevEngRow Row)
{
    TQVRConstraint *constraint = Entity->AddConstraint(ctCheck, clTableConstraint);
    constraint->SetLiteralName(Text(Row, RE_CONNAME));
    constraint->Value = WithoutEnclosingParentheses(Text(Row, RE_CONSTRAINT));
    constraint->Comment = Text(Row, RE_COMMENT);
    return constraint;
}

void TDBConnection::RevEngIndexes(TQVREntity *Entity)
{
    if (!RevEngOptionOn(RevEng::RevEngIndexes))
        return;
    // An index type is taken only when it matches one of the driver's type codes, and it is stored
    // in that list's spelling.
    const QStringList &types = DatabaseSettings->idxtypecodesList;
    const bool columnOrders = !DatabaseSettings->idxcolumnordercodesList.isEmpty();
    ForEachRevEngRow(
        rqIndexes, Entity, QStringLiteral("Error while retrieving index(es) for table \"%1\".").arg(Entity->GetName()),
        [&](TRevEngRow Row) {
            const QString name = Text(Row, RE_INDEXNAME);
            // The first row of an index creates it and sets its properties. Later rows with the
            // same name only add columns.
            auto *index = static_cast<TQVRIndex *>(Entity->Indexes->FindByName(name));
            if (!index) {
                index = static_cast<TQVRIndex *>(Entity->AddChild(&TQVRIndex::ClassInfo, true));
                index->SetLiteralName(name);
                Log(psInfo, index, QStringLiteral("Adding index \"%1.%2\".").arg(Entity->GetName(), name));
                if (const int at = IndexOfText(types, Text(Row, RE_INDEXTYPE)); at >= 0)
                    index->IndexType = types[at];
                index->Clustering = UpperCase(Text(Row, RE_CLUSTERING));
                index->SortOption = NormalizeIdentifier(Text(Row, RE_SORTOPTION));
                index->Comment = Text(Row, RE_COMMENT);
                index->IndexOptions = Text(Row, RE_INDEXOPTIONS);
            }
            const QString column = Text(Row, RE_COLUMNNAME);
            const TQVRAttribute *attribute = FindAttribute(Entity, column);
            // A column the table does not have is added by name alone, with no attribute.
            TQVRIndexColumn *added = attribute ? index->AddColumn(attribute) : index->AddColumn(nullptr, column);
            // Sort options per column are read only when the driver lists column order codes.
            if (columnOrders)
                added->SortOption = NormalizeIdentifier(Text(Row, RE_SORTOPTION));
        });
}

void TDBConnection::RevEngTriggers(TQVREntity *Entity)
{
    if (!RevEngOptionOn(RevEng::RevEngTriggers))
        return;
    ForEachRevEngRow(
        rqTriggers, Entity, QStringLiteral("Error while retrieving trigger(s) for table \"%1\".").arg(Entity->GetName()),
        [&](TRevEngRow Row) {
            const QString name = Text(Row, RE_TRIGGERNAME);
            // The body is tidied with the dialect of the connection's driver.
            const QString piece = CodePiece(Text(Row, RE_BODY), SQLDialectOfDriver(DatabaseSettings->drivername));
            if (auto *trigger = static_cast<TQVRTrigger *>(Entity->Triggers->FindByName(name))) {
                // Rows of one trigger name carry its code piece by piece. Each later piece is
                // joined with both sides trimmed.
                trigger->Code = trigger->Code.trimmed() + piece.trimmed();
                return;
            }
            auto *trigger = static_cast<TQVRTrigger *>(Entity->AddChild(&TQVRTrigger::ClassInfo, true));
            trigger->SetName(name);
            Log(psInfo, trigger, QStringLiteral("Adding trigger \"%1.%2\".").arg(Entity->GetName(), name));
            trigger->SetReadCode(piece);
            trigger->Comment = Text(Row, RE_COMMENT);
        });
}

// Rows come one per column pair of a foreign key.
void TDBConnection::RevEngRelationships(TQVRDataDictionary *Dictionary)
{
    if (!RevEngOptionOn(RevEng::RevEngRelationships))
        return;
    // The last relationship that received a pair, used to join the rows of one unnamed key.
    TQVRRelationship *previous = nullptr;
    TRelationshipIndex relationships(Dictionary);
    ForEachRevEngRow(rqForeignKeys, nullptr, QStringLiteral("Error while retrieving relationships. "), [&](TRevEngRow Row) {
        const QString name = Text(Row, RE_CONNAME);
        RevEngGuarded(QStringLiteral("Error while retrieving relationship \"%1\".").arg(name), [&] {
            // Tables are found by qualified name. A row whose table or column is not in the model,
            // such as a table left out of the selection, is skipped.
            TQVREntity *child =
                Dictionary->FindEntity(QualifiedName(Text(Row, RE_CHILDSCHEMA).trimmed(), Text(Row, RE_CHILD)));
            TQVREntity *parent = Dictionary->FindEntity(
                QualifiedName(Text(Row, RE_PARENTSCHEMA).trimmed(), Text(Row, RE_PARENT)));
            const TQVRAttribute *childColumn = child ? FindAttribute(child, Text(Row, RE_CHILDCOLUMN)) : nullptr;
            const TQVRAttribute *parentColumn =
                parent ? FindAttribute(parent, Text(Row, RE_PARENTCOLUMN)) : nullptr;
            if (!childColumn || !parentColumn)
                return;
            TQVRRelationship *relationship = nullptr;
            // Named keys are matched by child table and name, so the same name on two tables gives
            // two relationships.
            if (!name.isEmpty())
                relationship = relationships.Find(child, name);
            else if (previous && previous->GetChildEntity() == child && previous->GetParentEntity() == parent
                     && previous->NameTemplate.isEmpty())
                // Unnamed keys cannot be told apart by name: only the rows of one key, which
                // come one after the other, go together.
                relationship = previous;
            if (!relationship) {
                // Update and delete rules are read from the first row of each key only.
                relationship = AddRevEngRelationship(Dictionary, parent, child, name,
                                                     TRefIntAction(ParseReferentialAction(Text(Row, RE_UPDATERULE))),
                                                     TRefIntAction(ParseReferentialAction(Text(Row, RE_DELETERULE))));
                // The new relationship is indexed at once so that the key's later rows find it.
                relationships.Add(relationship, name);
            }
            previous = relationship;
            // Each row adds one parent-child column pair, in the order the rows come.
            relationship->AddPair(parentColumn->ID, childColumn->ID);
        });
    });
}

// An object that IsObjectIncluded rejects gives null and adds nothing. SelectedObjects is not
// consulted here.
TQVRSequence *TDBConnection::AddRevEngSequence(TQVRDataDictionary *Dictionary, const QString &Schema,
                                               const QString &Name, const QString &Comment)
{
    if (!IsObjectIncluded(QualifiedName(Schema, Name)))
        return nullptr;
    auto *sequence = static_cast<TQVRSequence *>(Dictionary->AddObject(&TQVRSequence::ClassInfo, true));
    sequence->SetName(Name);
    sequence->SchemaName = Schema;
    sequence->Comment = Comment;
    Log(psInfo, sequence, QStringLiteral("Adding sequence \"%1\".").arg(Name));
    DoObjectAdded(sequence);
    return sequence;
}

// Parent and Child are dereferenced and must not be null. The relationship and its foreign-key
// constraint get the same literal name.
TQVRRelationship *TDBConnection::AddRevEngRelationship(TQVRDataDictionary *Dictionary, const TQVREntity *Parent,
                                                      const TQVREntity *Child, const QString &Name,
                                                      TRefIntAction UpdateRule, TRefIntAction DeleteRule)
{
    auto *relationship = static_cast<TQVRRelationship *>(Dictionary->AddObject(&TQVRRelationship::ClassInfo, true));
    relationship->SetParentObjectID(Parent->ID);
    relationship->SetChildObjectID(Child->ID);
    relationship->SetLiteralName(Name);
    relationship->FKConstraint->SetLiteralName(Name);
    relationship->UpdateRule = UpdateRule;
    relationship->DeleteRule = DeleteRule;
    Log(psInfo, relationship, QStringLiteral("Adding relationship \"%1\".").arg(Name));
    DoObjectAdded(relationship);
    return relationship;
}

void TDBConnection::RevEngDomains(TQVRDataDictionary *Dictionary)
{
    ForEachRevEngRow(rqDomains, nullptr, QStringLiteral("Error while retrieving domains. "), [&](TRevEngRow Row) {
        const QString name = Text(Row, RE_DOMAINNAME);
        const QString schema = Text(Row, RE_SCHEMANAME).trimmed();
        if (!IsObjectIncluded(QualifiedName(schema, name)))
            return;
        RevEngGuarded(QStringLiteral("Error while retrieving domain \"%1\".").arg(name), [&] {
            const QString check = Text(Row, RE_CHECKCONSTRAINT);
            // A driver that takes the check itself ends the row here, and no domain is added.
            if (AddDomainCheck(Dictionary, name, schema, check))
                return;
            auto *domain = static_cast<TQVRDomain *>(Dictionary->AddObject(&TQVRDomain::ClassInfo, true));
            domain->SetName(name);
            domain->SchemaName = schema;
            // Unlike a column's default, trailing spaces are kept here.
            domain->SetDefaultValue(WithoutEnclosingParentheses(Text(Row, RE_DEFAULTVALUE)));
            domain->SetCheck(check);
            domain->Comment = Text(Row, RE_COMMENT);
            domain->Collate = Text(Row, RE_COLLATION);
            const QString script = Text(Row, RE_SCRIPTDATATYPE);
            if (!script.isEmpty())
                ParseColumnDefinition(domain, script);
            else
                SetDataType(domain, Text(Row, RE_DATATYPE), Text(Row, RE_LENGTH), Integer(Row, RE_PRECISION),
                            Text(Row, RE_SCALE), Flag(Row, RE_AUTONUMBER), Integer(Row, RE_SEED, 1),
                            Integer(Row, RE_INCREMENT, 1));
            if (const QString characterSet = Text(Row, RE_CHARACTERSET); !characterSet.isEmpty())
                domain->DataType->SetCharacterSet(characterSet);
            Log(psInfo, domain, QStringLiteral("Adding domain \"%1\".").arg(name));
            DoObjectAdded(domain);
        });
    });
}

// The base reads no sequences. A driver overrides this.
void TDBConnection::RevEngSequences(TQVRDataDictionary *) {}

void TDBConnection::RevEngModelTriggers(TQVRDataDictionary *) {}

void TDBConnection::RevEngCodeObjects(TQVRDataDictionary *Dictionary, int QueryKind, const QString &Option)
{
    if (!RevEngOptionOn(Option))
        return;
    // Only views are told apart. Procedures and functions both become procedure objects.
    const bool views = QueryKind == rqViews;
    const TQVRNamedObjectClass objectClass = views ? &TQVRView::ClassInfo : &TQVRProcedure::ClassInfo;
    const QString nameColumn = views ? RE_VIEWNAME : RE_PROCNAME;
    const QString kind = views ? QStringLiteral("view") : QStringLiteral("procedure");
    const QString plural =
        views ? QStringLiteral("views") : QueryKind == rqFunctions ? QStringLiteral("functions") : QStringLiteral("procedures");
    ForEachRevEngRow(QueryKind, nullptr, QStringLiteral("Error while retrieving %1. ").arg(plural), [&](TRevEngRow Row) {
        const QString name = Text(Row, nameColumn);
        const QString schema = Text(Row, RE_SCHEMANAME).trimmed();
        const QString qualified = QualifiedName(schema, name);
        if (!IsObjectIncluded(qualified))
            return;
        RevEngGuarded(QStringLiteral("Error while retrieving %1 \"%2\".").arg(kind, name), [&] {
            const QString piece = CodePiece(Text(Row, RE_BODY), SQLDialectOfDriver(DatabaseSettings->drivername));
            // Rows of one object carry its code piece by piece; only an object of the same
            // class continues, so a table of the same name is never taken for it.
            TQVRNamedObject *existing = Dictionary->FindByQualifiedName(qualified);
            if (existing && existing->InheritsFrom(objectClass)) {
                auto *code = static_cast<TQVRCodeObject *>(existing);
                // Later rows of a code object are appended as they come, with no trimming.
                code->Code += piece;
                return;
            }
            auto *object = static_cast<TQVRCodeObject *>(Dictionary->AddObject(objectClass, true));
            object->SetName(name);
            object->SchemaName = schema;
            // The first piece goes through SetReadCode. Later pieces are added straight to Code.
            object->SetReadCode(piece);
            object->Comment = Text(Row, RE_COMMENT);
            Log(psInfo, object, QStringLiteral("Adding %1 \"%2\".").arg(kind, name));
            DoObjectAdded(object);
        });
    });
}

void TDBConnection::RevEngProcedures(TQVRDataDictionary *Dictionary)
{
    RevEngCodeObjects(Dictionary, rqProcedures, RevEng::RevEngProcedures);
}

void TDBConnection::RevEngFunctions(TQVRDataDictionary *Dictionary)
{
    // Functions are switched on and off by the procedures option.
    RevEngCodeObjects(Dictionary, rqFunctions, RevEng::RevEngProcedures);
}

void TDBConnection::RevEngViews(TQVRDataDictionary *Dictionary)
{
    RevEngCodeObjects(Dictionary, rqViews, RevEng::RevEngViews);
}

void TDBConnection::RevEngDatabase(TQVRDataDictionary *Dictionary)
{
    // Domains and sequences come before the tables whose columns use them, and the tables
    // before the relationships and triggers that name them.
    const struct
    {
        const char *Caption;
        void (TDBConnection::*Step)(TQVRDataDictionary *);
    } steps[] = {
        {"Reading domains", &TDBConnection::RevEngDomains},
        {"Reading sequences", &TDBConnection::RevEngSequences},
        {"Reading tables", &TDBConnection::RevEngTables},
        {"Reading relationships", &TDBConnection::RevEngRelationships},
        {"Reading triggers", &TDBConnection::RevEngModelTriggers},
        {"Reading procedures", &TDBConnection::RevEngProcedures},
        {"Reading functions", &TDBConnection::RevEngFunctions},
        {"Reading views", &TDBConnection::RevEngViews},
    };
    // Progress gives each step's caption with its index and the step count, then an empty caption
    // with count and count. With 8 steps that is 0 to 7, then 8 of 8.
    const int count = int(std::size(steps));
    for (int i = 0; i < count; ++i) {
        if (OnRevEngProgress)
            OnRevEngProgress(QString::fromUtf8(steps[i].Caption), i, count);
        (this->*steps[i].Step)(Dictionary);
    }
    if (OnRevEngProgress)
        OnRevEngProgress(QString(), count, count);
}

TQVREntity *TDBConnection::RevEngTable(TQVRDataDictionary *Dictionary, const QString &Schema, const QString &Name,
                                       QString &Failure)
{
    // The reading of one table is no reading of the caller's: its selection, its listeners, its
    // log and its way with errors stay as they were, and a failure is the answer.
    QStringList wanted{QualifiedName(Schema, Name), Name};
    // A table the model names without its schema is the one of that name that the reading sees.
    if (Schema.isEmpty()) {
        QStringList names;
        try {
            // Any failure to list the names is the answer, before any state is swapped.
            GetTableNames(names, false);
        } catch (const std::exception &E) {
            Failure = ExceptionText(E);
            return nullptr;
        }
        // Every listed name whose last part matches, ignoring letter case, is selected too. With
        // Name "emp", "hr.EMP" is added.
        for (const QString &name : std::as_const(names))
            if (SameText(name.section(u'.', -1), Name))
                wanted.append(name);
    }
    const QStringList selected = std::exchange(SelectedObjects, wanted);
    const TObjectAddedEvent added = std::exchange(OnObjectAdded, nullptr);
    const TRevEngProgressEvent progress = std::exchange(OnRevEngProgress, nullptr);
    const bool continueOnError = std::exchange(ContinueOnError, true);
    // ContinueOnError is forced on so that the steps log and carry on rather than raise.
    const bool enabled = std::exchange(Enabled, false);
    QString lastError;
    // Only the text of the first error is kept as the failure.
    const TLogEvent logged = std::exchange(OnLog, [&lastError](TQVRLogger *, TProblemSeverity Level, TQVRNamedObject *,
                                                                const QString &Text) {
        if (Level == psError && lastError.isEmpty())
            lastError = Text;
    });
    const int errorsBefore = ErrorCount;
    // The guard puts back every swapped value on every exit, returns after a failure included.
    // Objects added to Dictionary stay.
    const auto restore = qScopeGuard([&] {
        SelectedObjects = selected;
        OnObjectAdded = added;
        OnRevEngProgress = progress;
        ContinueOnError = continueOnError;
        Enabled = enabled;
        OnLog = logged;
        ErrorCount = errorsBefore;
    });
    // Only domains, tables and model triggers are read. Relationships and code objects are not.
    try {
        RevEngDomains(Dictionary);
        RevEngTables(Dictionary);
        RevEngModelTriggers(Dictionary);
    } catch (const std::exception &E) {
        lastError = ExceptionText(E);
    }
    // A rise in ErrorCount or a captured message fails the call even when the table was added.
    if (ErrorCount != errorsBefore || !lastError.isEmpty()) {
        Failure = lastError.isEmpty() ? QStringLiteral("reading it failed.") : lastError;
        return nullptr;
    }
    TQVRNamedObjectsList tables;
    Dictionary->GetEntities(tables);
    // The name as it is written first: a system may hold two names that differ in letter case only.
    for (const bool exact : {true, false})
        for (TQVRNamedObject *object : tables) {
            auto *table = static_cast<TQVREntity *>(object);
            const bool named = exact ? table->GetName() == Name : SameText(table->GetName(), Name);
            if (named && (Schema.isEmpty() || table->SchemaName.isEmpty() || SameText(table->SchemaName, Schema)))
                return table;
        }
    Failure = QStringLiteral("the database has no such table.");
    return nullptr;
}

QString TDBConnection::ForeignKeyNamesSQL(const QString &) const
{
    // An empty text means the driver has no such query, and the callers answer nullopt.
    return QString();
}

QString TDBConnection::ReferringForeignKeyNamesSQL(const QString &) const
{
    return QString();
}

namespace {

// Every row of a query about the foreign keys at one table, its parameters bound.
void ForEachKeyRow(TDBConnection &Connection, const QString &SQL, const QString &Schema, const QString &Table,
                   const std::function<void(TDBQuery &)> &Each)
{
    // The values are bound as parameters, not filled into the text. "table" is always bound, and
    // "schema" only when it is not empty.
    std::unique_ptr<TDBQuery> query = Connection.CreateQuery();
    query->GetSQL().append(SQL);
    query->SetParamByName(QStringLiteral("table"), Table);
    if (!Schema.isEmpty())
        query->SetParamByName(QStringLiteral("schema"), Schema);
    query->Open();
    for (query->First(); !query->Eof(); query->Next())
        Each(*query);
}

} // namespace

// nullopt means the driver has no such query, while an empty list means the table has no foreign
// keys. Each row must have an fk_name column.
std::optional<QStringList> TDBConnection::TableForeignKeyNames(const QString &Schema, const QString &Table)
{
    const QString text = ForeignKeyNamesSQL(Schema);
    if (text.isEmpty())
        return std::nullopt;
    QStringList names;
    ForEachKeyRow(*this, text, Schema, Table,
                  [&names](TDBQuery &Row) { names.append(Row.GetFieldAsStringByName(QStringLiteral("fk_name"))); });
    return names;
}

// Each row gives the schema, table and name of a foreign key that refers to the table, from the
// fk_schema, fk_table and fk_name columns.
std::optional<QList<TDBConnection::TForeignKeyName>> TDBConnection::TableReferringForeignKeys(const QString &Schema,
                                                                                           const QString &Table)
{
    const QString text = ReferringForeignKeyNamesSQL(Schema);
    if (text.isEmpty())
        return std::nullopt;
    QList<TForeignKeyName> keys;
    ForEachKeyRow(*this, text, Schema, Table, [&keys](TDBQuery &Row) {
        keys.append({Row.GetFieldAsStringByName(QStringLiteral("fk_schema")),
                     Row.GetFieldAsStringByName(QStringLiteral("fk_table")), Row.GetFieldAsStringByName(QStringLiteral("fk_name"))});
    });
    return keys;
}

// The rule is matched exactly after upper-casing, with a space or an underscore accepted. "NO
// ACTION", blanks and anything else give riaNone, and " CASCADE" with a leading space does too.
int TDBConnection::ParseReferentialAction(const QString &Rule)
{
    const QString rule = UpperCase(Rule);
    if (rule == QLatin1String("RESTRICT"))
        return riaRestrict;
    if (rule == QLatin1String("CASCADE"))
        return riaCascade;
    if (rule == QLatin1String("SET NULL") || rule == QLatin1String("SET_NULL"))
        return riaSetNull;
    if (rule == QLatin1String("SET DEFAULT") || rule == QLatin1String("SET_DEFAULT"))
        return riaSetDefault;
    return riaNone;
}

// The base form is the upper-cased text. A driver may override it.
QString TDBConnection::NormalizeIdentifier(const QString &Text)
{
    return UpperCase(Text);
}
