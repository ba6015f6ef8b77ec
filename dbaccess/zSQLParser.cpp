/*
 * Reads CREATE TABLE, CREATE INDEX and ALTER TABLE statements into the data model as tables,
 * columns with their types, defaults and constraints, relationships and indexes. ParseSQL first
 * moves the literals of the text into StringTable and tokenizes it, then hands the tokens to
 * ParseCreateTable, ParseIndex or ParseAlterTable. A table's column list is split at commas
 * outside brackets, and each element goes to ParseColumn and, when that declines it, to the
 * table-constraint parsers. Any token that may hold a literal must pass through UnescapeString,
 * which reads the StringTable that ParseSQL filled. Foreign keys whose parent table is not yet in
 * the model are queued in the Pending lists until ResolvePendingForeignKeys replays them, and a
 * Model must be set before any parse.
 */
#include "zSQLParser.h"

#include <QRegularExpression>

#include "zAttribute.h"
#include "zDataDictionary.h"
#include "zDataTypeList.h"
#include "zDatabaseSettings.h"
#include "zDatatype.h"
#include "zDomain.h"
#include "zERDUtils.h"
#include "zEntity.h"
#include "zIndex.h"
#include "zParseScript.h"
#include "zQVRException.h"
#include "zRelationship.h"
#include "zSQLTextUtils.h"
#include "zSQLUtils.h"
#include "zSettingsList.h"
#include "zStringUtils.h"

// Keys in Options that OptionOn reads: any value other than "0" lets the matching clauses be read.
const QString TQVRSQLParser::RevEngUniqueConstraints = QStringLiteral("RevEngUniqueConstraints");
const QString TQVRSQLParser::RevEngCheckConstraints = QStringLiteral("RevEngCheckConstraints");
const QString TQVRSQLParser::RevEngRelationships = QStringLiteral("RevEngRelationships");
const QString TQVRSQLParser::RevEngIndexes = QStringLiteral("RevEngIndexes");
// Set on a key, unique constraint or index that the text leaves unnamed, in place of a literal
// name.
const QString TQVRSQLParser::PKNameTemplate = QStringLiteral("PK_%tablename%");
const QString TQVRSQLParser::UniqueNameTemplate = QStringLiteral("UQ_%tablename%_%counter%");
const QString TQVRSQLParser::IndexNameTemplate = QStringLiteral("IX_%tablename%_%counter%");

namespace {

// An empty token turns back into this when clause text is rebuilt, and "#13#10" inside a saved
// literal becomes it.
const QString LineBreak = QStringLiteral("\r\n");

// Every look-up of a neighbouring token goes through here: an index before the first or past the
// last token reads as the empty token, so that a statement cut anywhere cannot be read past.
const QString &At(const QStringList &Tokens, int Index)
{
    // Static, so the reference returned for an index out of range stays valid after the call.
    static const QString None;
    return Index >= 0 && Index < Tokens.size() ? Tokens[Index] : None;
}

bool IsBlank(const QString &Token)
{
    // Both the empty tokens and the single-space tokens between words count as blank, so neighbour
    // searches skip them.
    return Token.isEmpty() || IsSymbolToken(Token, u' ');
}

bool Is(const QStringList &Tokens, int Index, const char *Word)
{
    // Compared through SameText, so letter case does not count, and an index out of range reads as
    // empty and never matches a word.
    return SameText(At(Tokens, Index), QLatin1String(Word));
}

// The index of the ")" that closes the "(" at Open, or -1 when the text ends first.
int MatchingClose(const QStringList &Tokens, int Open)
{
    // The depth counts brackets from Open on, so only the ")" that brings it back from 1 to 0 is
    // returned: for "(", "a", "(", "1", ")", ")" at 0 the depth runs 1, 2, 1, 0 and index 5 comes
    // back.
    int depth = 0;
    for (int i = std::max(Open, 0); i < Tokens.size(); ++i) {
        if (IsSymbolToken(Tokens[i], u'('))
            ++depth;
        else if (IsSymbolToken(Tokens[i], u')') && --depth == 0)
            return i;
    }
    return -1;
}

// The last token worth reading: the tokenizer closes its list with empty tokens that stand for no
// line break of the text.
int LastContentToken(const QStringList &Tokens)
{
    // For a list ending ")", ";", "", "" the index of ";" comes back; a list of empty tokens only
    // gives -1.
    int last = int(Tokens.size()) - 1;
    while (last >= 0 && Tokens[last].isEmpty())
        --last;
    return last;
}

TQVRAttribute *FindAttribute(const TQVREntity *Entity, const QString &Name)
{
    // Linear and case-insensitive; the first attribute with the name wins, and the cast relies on
    // Attributes holding attributes only.
    for (TQVRNamedObject *O : *Entity->Attributes)
        if (SameText(O->GetName(), Name))
            return static_cast<TQVRAttribute *>(O);
    return nullptr;
}

// An array suffix such as "[]" or "[3][3]"; a bracket-quoted name such as "[id]" is none.
bool IsArraySuffix(const QString &Token)
{
    // "[]" and "[3][3]" hold only brackets and digits and pass; "[id]" fails at the "i".
    if (!Token.contains(QLatin1Char('[')) || !Token.contains(QLatin1Char(']')))
        return false;
    for (const QChar c : Token)
        if (c != u'[' && c != u']' && !c.isDigit())
            return false;
    return true;
}

// The first token from Start on that holds the character; a bracket has no letter case, so no
// token needs folding.
int IndexOfTokenContaining(QChar C, int Start, const QStringList &Tokens)
{
    // A negative Start begins at the first token; no such token gives -1.
    for (int i = std::max(Start, 0); i < Tokens.size(); ++i)
        if (Tokens[i].contains(C))
            return i;
    return -1;
}

// The token before Index that is not blank, or -1.
int PreviousTokenIndex(int Index, const QStringList &Tokens)
{
    // An Index past the end is clipped to the list size, so the search starts at the last token.
    for (int i = std::min(Index, int(Tokens.size())) - 1; i >= 0; --i)
        if (!IsBlank(Tokens[i]))
            return i;
    return -1;
}

// The token that names the clause at Clause, when "CONSTRAINT name" stands right before it;
// else -1. A column may name several of its constraints, as SQL Server scripts do
// ("CONSTRAINT n NOT NULL CONSTRAINT d DEFAULT 0"), so the first CONSTRAINT may name another.
int ClauseNameIndex(int Clause, const QStringList &Tokens)
{
    if (Clause < 0)
        return -1;
    // For "CONSTRAINT", " ", "d", " ", "DEFAULT" with Clause 4, the name is token 2 and the token
    // before it is CONSTRAINT, so 2 comes back; a name at index 0 has no room for CONSTRAINT
    // before it.
    const int name = PreviousTokenIndex(Clause, Tokens);
    return name > 0 && Is(Tokens, PreviousTokenIndex(name, Tokens), "CONSTRAINT") ? name : -1;
}

qint32 IntegerOr(const QString &Text, qint32 Default)
{
    bool ok = false;
    // The text is trimmed first, so " 5" reads as 5; empty or non-numeric text gives Default.
    const qint32 value = Text.trimmed().toInt(&ok);
    return ok ? value : Default;
}

TRefIntAction RuleAfter(const QStringList &Tokens, const char *Word, TRefIntAction Start)
{
    // The first UPDATE or DELETE anywhere in the tokens is taken: "ON DELETE SET NULL" gives
    // riaSetNull, while NO ACTION or any other word keeps Start.
    const int at = IndexAfterToken(QLatin1String(Word), 0, Tokens);
    if (at < 0)
        return Start;
    if (Is(Tokens, at, "RESTRICT"))
        return riaRestrict;
    if (Is(Tokens, at, "CASCADE"))
        return riaCascade;
    if (Is(Tokens, at, "SET")) {
        const int next = NextTokenIndex(at, Tokens);
        if (Is(Tokens, next, "NULL"))
            return riaSetNull;
        if (Is(Tokens, next, "DEFAULT"))
            return riaSetDefault;
    }
    return Start;
}

} // namespace

// Options start empty and Model is left unset; ParseSQL and ParseCreateTable throw until a model
// is given.
TQVRSQLParser::TQVRSQLParser() : Options(std::make_unique<TQVRSettingsList>()) {}

TQVRSQLParser::~TQVRSQLParser() = default;

bool TQVRSQLParser::OptionOn(const QString &Key) const
{
    return Options->GetValue(Key) != QLatin1String("0");
}

bool TQVRSQLParser::ForMySQL() const
{
    // A case-insensitive substring test on the model's DBMS id; with no model it is false, and
    // ForSQLite works the same way.
    return Model && UpperCase(Model->GetDBMSID()).contains(QLatin1String("MYSQL"));
}

bool TQVRSQLParser::ForSQLite() const
{
    return Model && UpperCase(Model->GetDBMSID()).contains(QLatin1String("SQLITE"));
}

// Finds the first "GENERATED ALWAYS AS (...)" or bare "AS (...)" outside brackets from From on,
// stores its text in AttributeOptions and returns the index where it starts, or -1. The caller
// compares that index with the type's index to learn whether the clause stands where a type would
// be.
int TQVRSQLParser::ReadGeneratedClause(TQVRAttribute *Attribute, QStringList &Element, int From) const
{
    int depth = 0;
    for (int i = std::max(From, 0); i < Element.size(); ++i) {
        // Brackets are counted from From on, so an AS inside a CHECK or DEFAULT expression is
        // passed over.
        if (IsSymbolToken(Element[i], u'(') || IsSymbolToken(Element[i], u')')) {
            depth += IsSymbolToken(Element[i], u'(') ? 1 : -1;
            continue;
        }
        if (depth != 0)
            continue;
        int as = i;
        // GENERATED without ALWAYS is passed over, and in "GENERATED BY DEFAULT AS IDENTITY" the
        // AS is followed by IDENTITY rather than "(", so an identity clause is never taken here.
        if (Is(Element, i, "GENERATED")) {
            const int always = NextTokenIndex(i, Element);
            if (!Is(Element, always, "ALWAYS"))
                continue;
            as = NextTokenIndex(always, Element);
        }
        const int open = NextTokenIndex(as, Element);
        if (!Is(Element, as, "AS") || !IsSymbolToken(At(Element, open), u'('))
            continue;
        int last = MatchingClose(Element, open);
        // An unclosed expression leaves the attribute as it was.
        if (last < 0)
            return -1;
        const int kind = NextTokenIndex(last, Element);
        // A storage word after the bracket belongs to the clause and is kept with it.
        if (Is(Element, kind, "VIRTUAL") || Is(Element, kind, "STORED") || Is(Element, kind, "PERSISTENT"))
            last = kind;
        // An empty token stands for a line break of the text.
        QString clause;
        for (int t = i; t <= last; ++t) {
            clause += Element[t].isEmpty() ? LineBreak : Element[t];
            // Tokens are overwritten with a blank rather than removed, so indexes the caller holds
            // stay valid, and later searches for NOT NULL, DEFAULT or CHECK cannot find words
            // inside the expression.
            Element[t] = QStringLiteral(" ");
        }
        // Literals inside the expression are put back only now, after the whole clause is joined.
        Attribute->AttributeOptions = UnescapeString(clause);
        return i;
    }
    return -1;
}

QString TQVRSQLParser::CleanName(const QString &Token) const
{
    // Literals come back first and the quotes go afterwards, so a quoted name holding a saved
    // literal is stripped once it is whole again.
    return StripIdentifierQuotes(UnescapeString(Token));
}

// The names of a parenthesised list: the tokens after Open up to the first ")", without the commas.
static QStringList ListAfter(const TQVRSQLParser &Parser, const QStringList &Tokens, int Open)
{
    QStringList names;
    // A negative Open gives an empty list; the list ends at the first ")" after Open, nested or
    // not.
    if (Open < 0)
        return names;
    for (int i = Open + 1; i < Tokens.size() && !IsSymbolToken(Tokens[i], u')'); ++i)
        if (!IsBlank(Tokens[i]) && !IsSymbolToken(Tokens[i], u','))
            names.append(TQVRSQLParser::StripIdentifierQuotes(Parser.UnescapeString(Tokens[i])));
    return names;
}

// True when the column list that opens at Open holds more than names with a sort order: a
// bracket that is no prefix length (MySQL's name(20)).
static bool IndexesAnExpression(const QStringList &Tokens, int Open)
{
    // "(name(20), id)" reads the bracket after name as a length, skips to its ")" and gives false;
    // "(lower(name))" finds "name" after the inner "(" and gives true. An Open of -1 or a missing
    // close runs no loop and gives false.
    const int close = MatchingClose(Tokens, Open);
    for (int i = Open + 1; Open >= 0 && i < close; ++i) {
        if (!IsSymbolToken(Tokens[i], u'('))
            continue;
        const int length = NextTokenIndex(i, Tokens);
        if (!IsInteger(At(Tokens, length)) || !IsSymbolToken(At(Tokens, NextTokenIndex(length, Tokens)), u')'))
            return true;
        i = NextTokenIndex(length, Tokens);
    }
    return false;
}

TQVREntity *TQVRSQLParser::FindTable(const QString &Name) const
{
    // The exact name is tried first, then the name without its qualifier, so "public.orders" can
    // still find "orders"; dynamic_cast yields null when that name belongs to something other than
    // a table.
    if (TQVREntity *entity = Model->FindEntity(Name))
        return entity;
    return dynamic_cast<TQVREntity *>(Model->FindByName(RemoveQualifier(Name)));
}

// Examples: "\"my.schema\".\"t\"" gives "my.schema" and "t"; "[a]]b].c" gives "a]b" and "c";
// "\"abc" with its quote open gives the text whole; text after a closing quote joins the same
// part, so "\"a\"b" gives "ab"; empty text gives one empty part.
QStringList TQVRSQLParser::NameParts(const QString &Text)
{
    // Parts separated by "." outside quotes; a quoted part loses its quotes, and a quote doubled
    // inside it stands for one. A quote left open keeps the text as it is, in one part.
    QStringList parts;
    QString part;
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const QChar c = Text[i];
        if (c == u'.') {
            // Hands over the finished part and starts a new empty one in a single step.
            parts.append(std::exchange(part, QString()));
            continue;
        }
        if (c != u'"' && c != u'\'' && c != u'`' && c != u'[') {
            part += c;
            continue;
        }
        // Only "[" closes with another character; each other quote closes with itself.
        const QChar close = c == u'[' ? QChar(u']') : c;
        for (++i;; ++i) {
            if (i >= Text.size())
                return QStringList{Text};
            if (Text[i] == close) {
                // A doubled closing character inside the quotes stands for one and does not end
                // the part.
                if (i + 1 < Text.size() && Text[i + 1] == close) {
                    part += close;
                    ++i;
                    continue;
                }
                break;
            }
            part += Text[i];
        }
    }
    parts.append(part);
    return parts;
}

QString TQVRSQLParser::StripIdentifierQuotes(const QString &Text)
{
    // Text with no quote character at all comes back unchanged, without splitting it.
    bool quoted = false;
    for (const QChar c : Text)
        quoted = quoted || c == u'"' || c == u'\'' || c == u'`' || c == u'[';
    if (!quoted)
        return Text;
    const QStringList parts = NameParts(Text);
    // A changed result means every quote was closed; a single part equal to the text only happens
    // when NameParts met an open quote.
    if (parts.size() > 1 || parts.first() != Text)
        return parts.join(u'.');
    // A quote left open: each pair that encloses the whole text goes, with the quotes left in it.
    QString result = Text;
    // With "\"a\"b\"" the text both starts and ends with a double quote, so the outer pair goes
    // and the inner one is removed, giving "ab"; "\"ab" ends with a letter and is kept as written.
    for (const auto &[open, close] : {std::pair{u'"', u'"'}, std::pair{u'\'', u'\''}, std::pair{u'`', u'`'}, std::pair{u'[', u']'}}) {
        if (result.size() < 2 || result.front() != open || result.back() != close)
            continue;
        result = result.mid(1, result.size() - 2);
        result.remove(QChar(open));
        result.remove(QChar(close));
    }
    return result;
}

// Each placeholder "%S" or "%s", a number and a closing "%" becomes entry number of StringTable. A
// number out of range or not a number makes the placeholder vanish, and a placeholder with no
// closing "%" runs to the end of the text.
QString TQVRSQLParser::UnescapeString(const QString &Text) const
{
    QString result = Text;
    // The search goes on after each replacement, so a saved literal that itself holds "%S" is
    // taken as it stands instead of being expanded for ever.
    qsizetype from = 0;
    for (;;) {
        // "%S" in either case of the S, found without an upper-cased copy of the text.
        qsizetype start = result.indexOf(QLatin1Char('%'), from);
        // A "%" followed by any other letter is passed over; a "%" as the very last character ends
        // the search.
        while (start >= 0 && start + 1 < result.size() && result[start + 1] != u's' && result[start + 1] != u'S')
            start = result.indexOf(QLatin1Char('%'), start + 1);
        if (start < 0 || start + 1 >= result.size())
            break;
        const qsizetype close = result.indexOf(QLatin1Char('%'), start + 2);
        const qsizetype end = close < 0 ? result.size() : close + 1;
        const QString number = result.mid(start + 2, (close < 0 ? result.size() : close) - start - 2);
        QString literal;
        bool ok = false;
        const int entry = number.toInt(&ok);
        if (ok && entry >= 0 && entry < StringTable.size())
            literal = QString(StringTable[entry]).replace(QLatin1String("#13#10"), LineBreak);
        result.replace(start, end - start, literal);
        // The search resumes just past the inserted literal, never inside it.
        from = start + literal.size();
    }
    // For the MySQL target a doubled quote inside a literal becomes backslash-quote, so "'it''s'"
    // turns into "'it\'s'"; a text of two characters, the empty literal "''", is kept.
    if (result.size() > 2 && result.contains(QLatin1String("''")) && ForMySQL())
        result.replace(QLatin1String("''"), QLatin1String("\\'"));
    return result;
}

// The callback receives the raw text; the stored line gets the error severity's name as a prefix
// only for errors, and the display name of a database object when it has one.
void TQVRSQLParser::LogMessage(TProblemSeverity Level, const QString &Text, TQVRNamedObject *Obj)
{
    if (OnLog)
        OnLog(this, Level, Text, Obj);
    QString line;
    if (Level == psError)
        line = QLatin1String(ProblemSeverityNames[psError]) + QStringLiteral(" : ");
    if (auto *object = dynamic_cast<TQVRDatabaseObject *>(Obj); object && !object->GetDisplayName().isEmpty())
        line += object->GetDisplayName() + QStringLiteral(" : ");
    line += Text;
    Messages.append(line);
    // An empty entry follows each message that spans lines, setting it apart from the next one.
    if (line.contains(QLatin1Char('\n')) || line.contains(QLatin1Char('\r')))
        Messages.append(QString());
}

void TQVRSQLParser::DoObjectAdded(TQVRNamedObject *Obj)
{
    if (OnObjectAdded)
        OnObjectAdded(Obj);
}

// Adds the table named by the statement and reads its column list, options and comment; returns
// the table, or null when no name is found.
TQVREntity *TQVRSQLParser::ParseCreateTable(const QStringList &Tokens)
{
    if (!Model)
        throw EQVRException(QStringLiteral("The parser has no model to add the table to."));
    // The name is the token after TABLE, or after EXISTS when IF NOT EXISTS stands between.
    int nameIndex = IndexAfterToken(QStringLiteral("TABLE"), 0, Tokens);
    if (Is(Tokens, nameIndex, "IF"))
        nameIndex = IndexAfterToken(QStringLiteral("EXISTS"), nameIndex, Tokens);
    // "CREATE TABLE (" has a bracket where the name should be.
    if (nameIndex < 0 || IsSymbolToken(Tokens[nameIndex], u'(')) {
        LogMessage(psError, QStringLiteral("No table name found in the CREATE TABLE statement."), nullptr);
        return nullptr;
    }

    // The table goes into the model before its body is read, so a table whose columns cannot be
    // read is still kept and returned.
    auto *entity = static_cast<TQVREntity *>(Model->AddObject(&TQVREntity::ClassInfo, true));
    // The last part is the table name and the part before it the schema: "db.s.t" gives name t and
    // schema s, and any earlier part is dropped.
    const QStringList parts = NameParts(UnescapeString(Tokens[nameIndex]));
    entity->SetName(parts.last());
    entity->SchemaName = parts.size() >= 2 ? parts[parts.size() - 2] : QString();
    LogMessage(psInfo, QStringLiteral("Adding table \"%1\".").arg(entity->GetName()), entity);
    DoObjectAdded(entity);

    // Nothing after the name gives -1, which reaches the unclosed-list branch with no body.
    const int afterName = NextTokenIndex(nameIndex, Tokens);
    if (afterName >= 0 && !IsSymbolToken(Tokens[afterName], u'(')) {
        // CREATE TABLE ... AS SELECT, OF a type, PARTITION OF, LIKE: no column list to read.
        LogMessage(psError,
                   QStringLiteral("Table \"%1\": %2 is not read, so the table has no columns.")
                       .arg(entity->GetName(), UpperCase(UnescapeString(Tokens[afterName]))),
                   nullptr);
        return entity;
    }
    const int open = afterName;
    const int bodyStart = open < 0 ? -1 : NextTokenIndex(open, Tokens);
    QStringList body;
    // A negative close means the ")" ending the list was not found; close also marks where the
    // table options begin.
    const int close = CollectTokensUntil(QStringLiteral(")"), bodyStart, Tokens, body);
    if (close < 0) {
        LogMessage(psError,
                   QStringLiteral("The column list of table \"%1\" is not closed; the statement is cut short.")
                       .arg(entity->GetName()),
                   nullptr);
        // The elements before the cut still stand; the one the text breaks off in is left out.
        body = bodyStart < 0 ? QStringList() : Tokens.mid(bodyStart);
        // Keeps each element before the last comma outside brackets: "a int, b varchar(1" keeps "a
        // int" and drops "b varchar(1". With no such comma the body is empty and no column is
        // read.
        int depth = 0, lastComma = -1;
        for (int i = 0; i < body.size(); ++i) {
            if (IsSymbolToken(body[i], u'('))
                ++depth;
            else if (IsSymbolToken(body[i], u')'))
                --depth;
            else if (depth == 0 && IsSymbolToken(body[i], u','))
                lastComma = i;
        }
        body = body.mid(0, std::max(lastComma, 0));
        // The added comma makes the split loop below hand over the last kept element.
        if (lastComma >= 0)
            body.append(QStringLiteral(","));
    } else {
        // A closing comma, so the last element is handed over by the same branch as the others.
        body.append(QStringLiteral(","));
    }

    QStringList element;
    int depth = 0;
    // Commas inside brackets, as in "DECIMAL(10, 2)", stay in their element; only those at depth 0
    // split.
    for (const QString &token : body) {
        if (depth == 0 && IsSymbolToken(token, u',')) {
            // Leading blanks are dropped so the element's first token is its first word.
            while (!element.isEmpty() && IsBlank(element.first()))
                element.removeFirst();
            if (!element.isEmpty())
                ParseTableElement(entity, element);
            element.clear();
            continue;
        }
        if (IsSymbolToken(token, u'('))
            ++depth;
        else if (IsSymbolToken(token, u')'))
            --depth;
        element.append(token);
    }
    if (close < 0)
        return entity;
    // INHERITS is looked for only after the column list.
    if (const int inherits = IndexOfToken(QStringLiteral("INHERITS"), close + 1, Tokens); inherits >= 0)
        LogMessage(psError,
                   QStringLiteral("Table \"%1\": INHERITS is not read, so the columns it inherits are missing.")
                       .arg(entity->GetName()),
                   nullptr);
    else if (entity->Attributes->Count() == 0)
        LogMessage(psError, QStringLiteral("Table \"%1\" has no columns.").arg(entity->GetName()), nullptr);

    // Table options after the column list, with the table comment taken out of them.
    const int last = LastContentToken(Tokens);
    // Both "COMMENT 'x'" and "COMMENT = 'x'" are read, and a value token still carrying "=" keeps
    // only the part after it.
    const int comment = IndexOfToken(QStringLiteral("COMMENT"), close + 1, Tokens);
    if (comment >= 0) {
        int valueIndex = NextTokenIndex(comment, Tokens);
        if (At(Tokens, valueIndex) == QLatin1String("="))
            valueIndex = NextTokenIndex(valueIndex, Tokens);
        QString value = At(Tokens, valueIndex);
        if (const qsizetype eq = value.indexOf(QLatin1Char('=')); eq >= 0)
            value = value.mid(eq + 1);
        entity->Comment = CleanName(value);
    }
    QString options;
    // The options stop at a separate COMMENT token, so what follows it is not kept in
    // TableOptions.
    const int optionsEnd = comment >= 0 ? comment : last + 1;
    for (int i = close + 1; i < optionsEnd; ++i) {
        const QString &token = Tokens[i];
        if (token.isEmpty()) {
            options += LineBreak;
        } else if (UpperCase(token).contains(QLatin1String("COMMENT"))) {
            const qsizetype eq = token.indexOf(QLatin1Char('='));
            const QString value =
                eq >= 0 ? token.mid(eq + 1) : token.mid(UpperCase(token).indexOf(QLatin1String("COMMENT")) + 7);
            entity->Comment = CleanName(value);
        } else {
            options += UnescapeString(token);
        }
    }
    entity->TableOptions = options;
    return entity;
}

// Returns true for a statement it recognises, even when errors are logged while reading it, and
// false for any other statement.
bool TQVRSQLParser::ParseSQL(const QString &SQL)
{
    if (!Model)
        throw EQVRException(QStringLiteral("The parser has no model to add the table to."));
    // Literals are moved into StringTable, in the quoting rules of the model's driver, before
    // tokenizing, so no word inside a literal can be taken for a keyword.
    QString text = ExtractSQLLiterals(SQL, SQLDialectOfDriver(Model->DatabaseSettings->drivername), StringTable);
    // Line breaks read as blanks, as in a stored CREATE text prepared for the parser.
    for (QChar &c : text)
        if (c == u'\r' || c == u'\n')
            c = u' ';
    QStringList tokens;
    TokenizeSQL(text, tokens);
    // The statement without its terminator.
    for (int last = LastContentToken(tokens); last >= 0 && (IsBlank(tokens[last]) || IsSymbolToken(tokens[last], u';'));
         last = LastContentToken(tokens))
        tokens = tokens.mid(0, last);
    const int first = NextNonBlankToken(0, tokens);
    // ParseAlterTable gets the index of TABLE and finds the table name after it.
    if (Is(tokens, first, "ALTER") && Is(tokens, NextTokenIndex(first, tokens), "TABLE"))
        return ParseAlterTable(tokens, NextTokenIndex(first, tokens));
    if (!Is(tokens, first, "CREATE"))
        return false;
    // Any run of these words may stand between CREATE and TABLE or INDEX, as in "CREATE UNIQUE
    // CLUSTERED INDEX" or "CREATE OR REPLACE TEMP TABLE"; any other word, as in CREATE VIEW, ends
    // the parse with false.
    static const char *const Modifiers[] = {"GLOBAL", "LOCAL", "TEMP", "TEMPORARY", "UNLOGGED", "UNIQUE", "FULLTEXT",
                                            "SPATIAL", "CLUSTERED", "NONCLUSTERED", "ASC", "ASCENDING", "DESC",
                                            "DESCENDING", "OR", "REPLACE"};
    for (int i = NextTokenIndex(first, tokens); i >= 0; i = NextTokenIndex(i, tokens)) {
        if (Is(tokens, i, "TABLE")) {
            ParseCreateTable(tokens);
            return true;
        }
        if (Is(tokens, i, "INDEX")) {
            // No table is passed, so ParseIndex takes the table from the name after ON.
            ParseIndex(nullptr, tokens);
            return true;
        }
        if (std::none_of(std::begin(Modifiers), std::end(Modifiers), [&](const char *Word) { return Is(tokens, i, Word); }))
            return false;
    }
    return false;
}

// Reads the ADD and ALTER actions of an ALTER TABLE statement into a table already in the model.
// Returns false when no action is one of these, and true otherwise, even when the table is not
// found.
bool TQVRSQLParser::ParseAlterTable(const QStringList &Tokens, int TableWord)
{
    // ONLY and IF EXISTS are skipped to reach the table name.
    int nameIndex = NextTokenIndex(TableWord, Tokens);
    if (Is(Tokens, nameIndex, "ONLY"))
        nameIndex = NextTokenIndex(nameIndex, Tokens);
    if (Is(Tokens, nameIndex, "IF") && Is(Tokens, NextTokenIndex(nameIndex, Tokens), "EXISTS"))
        nameIndex = NextTokenIndex(NextTokenIndex(nameIndex, Tokens), Tokens);
    // Its actions, separated by commas outside brackets.
    QList<QStringList> actions(1);
    int depth = 0;
    for (int i = NextTokenIndex(nameIndex, Tokens); i >= 0 && i < Tokens.size(); ++i) {
        if (IsSymbolToken(Tokens[i], u'('))
            ++depth;
        else if (IsSymbolToken(Tokens[i], u')'))
            --depth;
        if (depth == 0 && IsSymbolToken(Tokens[i], u',')) {
            actions.append(QStringList());
            continue;
        }
        actions.last().append(Tokens[i]);
    }
    // Only adding and changing columns and constraints is read (not OWNER TO and the like).
    const bool readable = std::any_of(actions.cbegin(), actions.cend(), [](const QStringList &Action) {
        const int verb = NextNonBlankToken(0, Action);
        return Is(Action, verb, "ADD") || Is(Action, verb, "ALTER");
    });
    if (!readable)
        return false;
    const QString tableName = CleanName(At(Tokens, nameIndex));
    // An empty name is never looked up.
    TQVREntity *entity = tableName.isEmpty() ? nullptr : FindTable(tableName);
    if (!entity) {
        LogMessage(psError, QStringLiteral("Table \"%1\" of an ALTER TABLE statement not found.").arg(tableName), nullptr);
        return true;
    }
    for (QStringList &action : actions) {
        const int verb = NextNonBlankToken(0, action);
        if (Is(action, verb, "ADD")) {
            int start = NextTokenIndex(verb, action);
            // ADD COLUMN goes straight to ParseColumn; a bare ADD goes to ParseTableElement, which
            // tries a column first and then the constraints, as for "ADD CONSTRAINT fk FOREIGN KEY
            // ...".
            const bool column = Is(action, start, "COLUMN");
            if (column)
                start = NextTokenIndex(start, action);
            // A copy, since the parsers overwrite tokens of the element they are given.
            QStringList element = start < 0 ? QStringList() : action.mid(start);
            if (column)
                ParseColumn(entity, element);
            else
                ParseTableElement(entity, element);
        } else if (Is(action, verb, "ALTER")) {
            // ALTER [COLUMN] name SET DEFAULT ..., SET NOT NULL, ADD GENERATED ... AS IDENTITY.
            int column = NextTokenIndex(verb, action);
            if (Is(action, column, "COLUMN"))
                column = NextTokenIndex(column, action);
            // An action on a column the table does not have is skipped.
            TQVRAttribute *attribute = FindAttribute(entity, CleanName(At(action, column)));
            const int what = NextTokenIndex(column, action);
            if (!attribute)
                continue;
            // ParseDefault receives the index of the DEFAULT token, the one after SET.
            if (Is(action, what, "SET") && Is(action, NextTokenIndex(what, action), "DEFAULT"))
                ParseDefault(NextTokenIndex(what, action), attribute, action, nullptr);
            else if (Is(action, what, "SET") && Is(action, NextTokenIndex(what, action), "NOT"))
                attribute->SetNotNull(true);
            else if (Is(action, what, "ADD") && IndexOfToken(QStringLiteral("IDENTITY"), what, action) >= 0)
                attribute->DataType->SetAutoNumber(true);
        }
    }
    return true;
}

// Replays the foreign keys queued while their parent tables were missing, now without queueing.
void TQVRSQLParser::ResolvePendingForeignKeys()
{
    // The three lists run in parallel by index and are emptied before the loop, so a replay cannot
    // add to the lists being read; a parent still missing is now logged as an error.
    const QStringList children = std::exchange(PendingForeignKeys, QStringList());
    const QList<QStringList> elements = std::exchange(PendingForeignKeyTokens, QList<QStringList>());
    const QStringList columns = std::exchange(PendingForeignKeyColumns, QStringList());
    for (qsizetype i = 0; i < children.size(); ++i) {
        TQVREntity *entity = Model ? Model->FindEntity(children[i]) : nullptr;
        if (!entity)
            continue;
        // value(i) reads an empty name for an index past the end, and an empty name means a
        // table-level key.
        TQVRAttribute *attribute = columns.value(i).isEmpty() ? nullptr : FindAttribute(entity, columns[i]);
        ParseForeignKey(entity, attribute, false, elements[i]);
    }
}

// Each constraint parser returns at once when its own keyword is absent, so one element may feed
// several of them; ParseIndex skips elements that hold PRIMARY or FOREIGN.
void TQVRSQLParser::ParseTableElement(TQVREntity *Entity, QStringList &Element)
{
    if (ParseColumn(Entity, Element))
        return;
    ParsePrimaryKey(Entity, nullptr, Element);
    ParseUniqueConstraint(Entity, nullptr, Element);
    ParseCheckConstraint(Entity, nullptr, Element, nullptr);
    ParseForeignKey(Entity, nullptr, true, Element);
    ParseIndex(Entity, Element);
}

// Adds a column for the element and reads its type and column constraints; returns false when the
// element begins a table constraint or an index, or when building the column throws.
bool TQVRSQLParser::ParseColumn(TQVREntity *Entity, QStringList &Element)
{
    // These words begin a table constraint, never a column.
    static const char *const NotColumns[] = {"CONSTRAINT", "CHECK", "UNIQUE", "PRIMARY", "FOREIGN"};
    const int first = NextNonBlankToken(0, Element);
    if (first < 0)
        return false;
    for (const char *word : NotColumns)
        if (Is(Element, first, word))
            return false;
    // KEY, INDEX and FULLTEXT begin an index only where an index's shape follows: a column list,
    // a name and a column list, or KEY / INDEX; otherwise they name a column.
    if (Is(Element, first, "KEY") || Is(Element, first, "INDEX") || Is(Element, first, "FULLTEXT") ||
        Is(Element, first, "SPATIAL")) {
        // "KEY (a)" has a bracket second and "INDEX ix (a)" a bracket third, so both are indexes;
        // "KEY int NOT NULL" names a column; a lone "KEY ix" is an index unless ix names a type.
        const int second = NextTokenIndex(first, Element);
        const int third = NextTokenIndex(second, Element);
        const TQVRDataTypeList *types = Model ? Model->RootDataTypes() : nullptr;
        const bool typed = types && second >= 0 && types->IndexOfNameOrAlias(CleanName(Element[second])) >= 0;
        if (second < 0 || IsSymbolToken(At(Element, second), u'(') || Is(Element, second, "KEY") ||
            Is(Element, second, "INDEX") || IsSymbolToken(At(Element, third), u'(') || Is(Element, third, "USING") ||
            (third < 0 && !typed))
            return false;
    }

    TQVRAttribute *attribute = nullptr;
    try {
        // Named at once by the text: a made-up unique name would only be replaced.
        attribute = static_cast<TQVRAttribute *>(Entity->AddChild(&TQVRAttribute::ClassInfo, false));
        attribute->SetName(CleanName(Element[first]));
        // A generated column may do without a type, but a bare AS (...) in the type's place is
        // SQL Server's computed column, which the type takes, everywhere but in SQLite.
        const int type = NextTokenIndex(first, Element);
        const bool computedType = Is(Element, type, "AS") && !ForSQLite();
        if (type < 0 || ReadGeneratedClause(attribute, Element, computedType ? type + 1 : type) != type)
            ParseColumnDefinition(type, attribute, Element, nullptr);

        bool notNull = false;
        QString notNullName;
        const int nullIndex = IndexOfToken(QStringLiteral("NULL"), 0, Element);
        // The check relies on a single-space token between NOT and NULL: in "CONSTRAINT", " ",
        // "n", " ", "NOT", " ", "NULL" the CONSTRAINT lies six tokens and the name four tokens
        // before NULL.
        if (nullIndex >= 2 && Is(Element, nullIndex - 2, "NOT") && IsSymbolToken(Element[nullIndex - 1], u' ')) {
            notNull = true;
            if (nullIndex - 6 >= 1 && Is(Element, nullIndex - 6, "CONSTRAINT"))
                notNullName = CleanName(At(Element, nullIndex - 4));
        }
        attribute->SetNotNull(notNull);
        // An empty name when the text names no NOT NULL constraint.
        attribute->NotNullConstraint->SetLiteralName(notNullName);

        // An absent clause reads as the empty token, so Collate and Comment are cleared rather
        // than left as they were.
        attribute->Collate = UnescapeString(At(Element, IndexAfterToken(QStringLiteral("COLLATE"), 0, Element)));
        attribute->Comment = CleanName(At(Element, IndexAfterToken(QStringLiteral("COMMENT"), 0, Element)));

        if (const int defaultIndex = IndexOfToken(QStringLiteral("DEFAULT"), 0, Element); defaultIndex >= 0) {
            ParseDefault(defaultIndex, attribute, Element, nullptr);
        } else {
            // Without DEFAULT, both the value and any name template of the default constraint are
            // cleared.
            attribute->SetDefaultValue(QString());
            attribute->DefaultConstraint->SetNameTemplate(QString());
        }
        // The ON UPDATE clause as written (MySQL's ON UPDATE CURRENT_TIMESTAMP(3)), for the
        // targets that write column options.
        const int on = IndexOfToken(QStringLiteral("ON"), 0, Element);
        const int references = IndexOfToken(QStringLiteral("REFERENCES"), 0, Element);
        // Only an ON before REFERENCES counts, so a foreign key's ON UPDATE rule is not taken as a
        // column option.
        if (on >= 0 && (references < 0 || on < references) && Is(Element, NextTokenIndex(on, Element), "UPDATE")) {
            const int value = NextTokenIndex(NextTokenIndex(on, Element), Element);
            int end = value;
            // In "ON UPDATE CURRENT_TIMESTAMP(3)" the value ends at the ")" of its bracket; the
            // tokens are joined with their blank tokens, so the spacing as written is kept.
            if (IsSymbolToken(At(Element, NextTokenIndex(value, Element)), u'('))
                end = MatchingClose(Element, NextTokenIndex(value, Element));
            if (value >= 0 && end >= value)
                attribute->AttributeOptions = QStringLiteral("ON UPDATE ") + UnescapeString(Element.mid(value, end - value + 1).join(QString()));
        }

        // Passing the attribute makes each constraint apply to this column only.
        ParsePrimaryKey(Entity, attribute, Element);
        ParseUniqueConstraint(Entity, attribute, Element);
        ParseCheckConstraint(Entity, attribute, Element, nullptr);
        ParseForeignKey(Entity, attribute, true, Element);
        return true;
    } catch (const std::exception &) {
        // Not a column after all: the element goes through the table-constraint steps, without
        // the half-made attribute.
        if (attribute)
            Entity->Attributes->DeleteObject(attribute);
        return false;
    }
}

namespace {

// A word that may be part of a type's name: letters, digits and "_" only.
bool IsTypeWord(const QString &Token)
{
    // An empty token, or one holding a bracket or comma, ends the run of words that can form a
    // type name.
    if (Token.isEmpty())
        return false;
    for (const QChar c : Token)
        if (!c.isLetterOrNumber() && c != u'_')
            return false;
    return true;
}

} // namespace

// Returns the type name in upper case, and sets TypeEnd to its last word and LengthOpen to the "("
// of its length, or -1. For "timestamp ( 3 ) with time zone" the words are timestamp, with, time
// and zone, the bracket after timestamp is remembered, and if "TIMESTAMP WITH TIME ZONE" is in the
// list it wins, TypeEnd is zone, and LengthOpen falls back to the remembered bracket. Longer names
// are tried only when the list says the first word begins one, longest first, four words at most.
QString TQVRSQLParser::TypeNameOf(const QStringList &Tokens, int Start, int &TypeEnd, int &LengthOpen) const
{
    // The longest run of words that names a type of the list by its list name or an alias
    // ("character varying", "double precision", "timestamp(3) with time zone", whose length
    // stands after the first word); otherwise the first word.
    QList<int> words{Start};
    int middleOpen = -1;
    int i = NextTokenIndex(Start, Tokens);
    if (IsSymbolToken(At(Tokens, i), u'(')) {
        const int close = MatchingClose(Tokens, i);
        middleOpen = i;
        i = close < 0 ? -1 : NextTokenIndex(close, Tokens);
    }
    while (i >= 0 && words.size() < 4 && IsTypeWord(Tokens[i])) {
        words.append(i);
        i = NextTokenIndex(i, Tokens);
    }
    const TQVRDataTypeList *types = Model ? Model->RootDataTypes() : nullptr;
    QString name = UpperCase(CleanName(Tokens[Start]));
    int count = 1;
    const bool longer = types && words.size() >= 2 && types->BeginsLongerName(Tokens[Start]);
    for (int n = int(words.size()); longer && n >= 2; --n) {
        QStringList parts;
        for (int w = 0; w < n; ++w)
            parts.append(UpperCase(Tokens[words[w]]));
        const QString candidate = parts.join(QLatin1Char(' '));
        if (types->IndexOfNameOrAlias(candidate) >= 0) {
            name = candidate;
            count = n;
            break;
        }
    }
    TypeEnd = words[count - 1];
    LengthOpen = NextTokenIndex(TypeEnd, Tokens);
    if (!IsSymbolToken(At(Tokens, LengthOpen), u'('))
        LengthOpen = middleOpen;
    if (!types || types->IndexOfNameOrAlias(name) >= 0)
        return name;
    // A name the list does not know (a type of the user's, an enum, a domain) is kept as written
    // where it is quoted, as its letter case counts there.
    const QString written = UnescapeString(Tokens[Start]).trimmed();
    // "\"MyEnum\"" differs from its cleaned form and is kept quoted as written; an unquoted myenum
    // is the same either way and comes back as "MYENUM".
    return written == CleanName(Tokens[Start]) ? name : written;
}

// Reads the type at Start with its length, precision, array suffix, auto-numbering and options
// into the attribute's type, its domain, or the Domain given, or both.
void TQVRSQLParser::ParseColumnDefinition(int Start, TQVRAttribute *Attribute, QStringList &Tokens, TQVRDomain *Domain)
{
    if (Start < 0 || Start >= Tokens.size())
        return;

    QString arrayText;
    const int next = NextTokenIndex(Start, Tokens);
    QString typeName;
    int typeEnd = Start;
    int open = -1;
    // Three array forms are read: glued "int[]", a separate "[]" after the type, or a later token
    // such as the "[]" after "varchar(10)". The suffix is cut off or its token cleared, so later
    // steps no longer see it.
    if (next >= 0) {
        const QString &typeToken = Tokens[Start];
        const qsizetype bracket = typeToken.indexOf(QLatin1Char('['), 1);
        if (bracket >= 1 && typeToken.indexOf(QLatin1Char(']'), 2) >= 2) {
            arrayText = UpperCase(typeToken.mid(bracket));
            Tokens[Start] = typeToken.left(bracket);
        } else if (IsArraySuffix(Tokens[next])) {
            arrayText = Tokens[next];
            Tokens[next].clear();
        } else if (const int later = IndexOfTokenContaining(u'[', Start + 1, Tokens);
                   later >= 0 && IsArraySuffix(Tokens[later])) {
            arrayText = Tokens[later];
            Tokens[later].clear();
        }
        typeName = TypeNameOf(Tokens, Start, typeEnd, open);
    } else {
        QString token = Tokens[Start];
        if (const qsizetype bracket = token.indexOf(QLatin1Char('[')); bracket >= 0) {
            arrayText = token.mid(bracket);
            Tokens[Start] = token.left(bracket);
        }
        typeName = TypeNameOf(Tokens, Start, typeEnd, open);
    }
    // COMPUTED BY counts only when TypeNameOf found it as one two-word name.
    const bool computed = SameText(typeName, QStringLiteral("AS")) || SameText(typeName, QStringLiteral("COMPUTED BY"));

    // Without a bracket these stay: length "0", precision 0, seed 0 and increment 1.
    QString length = QStringLiteral("0");
    qint32 precision = 0;
    QString items, expression, characterSet;
    qint32 seed = 0, increment = 1;

    if (IsSymbolToken(At(Tokens, open), u'(')) {
        int close = MatchingClose(Tokens, open);
        // An unclosed bracket runs to the end of the element.
        if (close < 0)
            close = int(Tokens.size());
        if (SameText(typeName, QStringLiteral("XML"))) {
            for (int i = open + 1; i < close; ++i)
                expression += UnescapeString(Tokens[i]);
        } else if (computed) {
            expression = QStringLiteral("(");
            for (int i = open + 1; i <= close && i < Tokens.size(); ++i)
                if (!IsBlank(Tokens[i]))
                    expression += UnescapeString(Tokens[i]);
        } else if (SameText(typeName, QStringLiteral("ENUM")) || SameText(typeName, QStringLiteral("SET"))) {
            QStringList list;
            for (int i = open + 1; i < close; ++i)
                if (!IsBlank(Tokens[i]) && !IsSymbolToken(Tokens[i], u','))
                    list.append(UnescapeString(Tokens[i]));
            items = list.join(QLatin1Char(','));
        } else {
            // The length is kept as written text, word or number; "DECIMAL(10, 2)" gives length
            // "10" and precision 2, and a precision that is no integer is logged and stays 0.
            const int lengthIndex = NextTokenIndex(open, Tokens);
            if (lengthIndex >= 0 && lengthIndex < close) {
                length = Tokens[lengthIndex];
                const int comma = NextTokenIndex(lengthIndex, Tokens);
                if (IsSymbolToken(At(Tokens, comma), u',')) {
                    const QString precisionText = At(Tokens, NextTokenIndex(comma, Tokens));
                    if (IsInteger(precisionText))
                        precision = IntegerOr(precisionText, 0);
                    else
                        LogMessage(psError,
                                   QStringLiteral("Precision expected but no valid value found for data type \"") + typeName
                                       + QStringLiteral("\"."),
                                   nullptr);
                }
            }
        }
    }

    bool autoNumber = IndexOfToken(QStringLiteral("AUTO_INCREMENT"), Start, Tokens) >= 0
                      || IndexOfToken(QStringLiteral("AUTOINCREMENT"), Start, Tokens) >= 0;
    // IDENTITY is searched over the whole element: "IDENTITY(1000, 5)" gives seed 1000 and
    // increment 5, a bare IDENTITY keeps 0 and 1, and a bracket value that is no number keeps its
    // default.
    if (!autoNumber) {
        const int identity = IndexOfToken(QStringLiteral("IDENTITY"), 0, Tokens);
        autoNumber = identity >= 0;
        const int identityOpen = NextTokenIndex(identity, Tokens);
        if (autoNumber && IsSymbolToken(At(Tokens, identityOpen), u'(')) {
            const int seedIndex = NextTokenIndex(identityOpen, Tokens);
            seed = IntegerOr(At(Tokens, seedIndex), seed);
            const int comma = NextTokenIndex(seedIndex, Tokens);
            if (seedIndex >= 0 && IsSymbolToken(At(Tokens, comma), u','))
                increment = IntegerOr(At(Tokens, NextTokenIndex(comma, Tokens)), increment);
        }
    }
    const int character = IndexOfToken(QStringLiteral("CHARACTER"), 0, Tokens);
    // SET is compared exactly here, so only an upper-case SET after CHARACTER is read.
    if (const int set = NextTokenIndex(character, Tokens); character >= 0 && At(Tokens, set) == QLatin1String("SET"))
        characterSet = UnescapeString(At(Tokens, NextTokenIndex(set, Tokens)));
    const bool zeroFill = IndexOfToken(QStringLiteral("ZEROFILL"), Start, Tokens) >= 0;
    const bool isUnsigned = IndexOfToken(QStringLiteral("UNSIGNED"), Start, Tokens) >= 0;
    // Firebird's BLOB SUB_TYPE TEXT SEGMENT SIZE 80.
    const QString subType = UnescapeString(At(Tokens, IndexAfterToken(QStringLiteral("SUB_TYPE"), Start, Tokens)));
    QString segmentSize;
    if (const int segment = IndexAfterToken(QStringLiteral("SEGMENT"), Start, Tokens); Is(Tokens, segment, "SIZE"))
        segmentSize = At(Tokens, NextTokenIndex(segment, Tokens));

    // Shared by the attribute's type and the domain's type, so both receive the same values.
    const auto fill = [&](TQVRDataType *Type) {
        Type->SetDataType(typeName);
        Type->SetLength(length);
        Type->SetPrecision(precision);
        Type->SetAutoNumber(autoNumber);
        Type->SetZeroFill(zeroFill);
        Type->SetUnsigned(isUnsigned);
        Type->SetCharacterSet(characterSet);
        Type->SetItems(items);
        Type->SetSubType(subType);
        Type->SetSegmentSize(segmentSize);
    };
    if (Attribute) {
        // Domains are looked up only when the model has them; a column typed by a domain refers to
        // it by ID and the values read here are not stored on it.
        const TQVRDomain *domain =
            Model && ModelHasDomains ? Model->FindDomainByName(RemoveQualifier(CleanName(Tokens[Start]))) : nullptr;
        if (domain) {
            Attribute->SetDomainID(domain->ID);
        } else {
            TQVRDataType *type = Attribute->DataType.get();
            type->SetDataType(typeName);
            type->SetArrayOptions(arrayText);
            fill(type);
            if (SameText(typeName, QStringLiteral("XML")) || computed)
                type->SetExpression(expression);
            // A bare AS computed column is stored as COMPUTEDFIELD once its values are filled;
            // COMPUTED BY keeps its name.
            if (SameText(typeName, QStringLiteral("AS")))
                type->SetDataType(QStringLiteral("COMPUTEDFIELD"));
            if (autoNumber) {
                type->SetSeed(seed);
                type->SetIncrement(increment);
            }
        }
    }
    // A domain receives neither an array suffix nor an expression.
    if (Domain) {
        fill(Domain->DataType.get());
        if (autoNumber) {
            Domain->DataType->SetSeed(seed);
            Domain->DataType->SetIncrement(increment);
        }
    }
}

// Reads the value and the name of the DEFAULT clause at DefaultIndex into the attribute, or else
// into the domain.
void TQVRSQLParser::ParseDefault(int DefaultIndex, TQVRAttribute *Attribute, const QStringList &Tokens, TQVRDomain *Domain)
{
    const QString name = CleanName(At(Tokens, ClauseNameIndex(DefaultIndex, Tokens)));
    // A default that calls NEXTVAL is not stored, and the attribute keeps what it had.
    if (IndexOfToken(QStringLiteral("NEXTVAL"), DefaultIndex, Tokens) >= 0)
        return;

    // The value ends before the next clause of the column, outside brackets.
    static const char *const Ends[] = {"CONSTRAINT", "COLLATE", "CHARACTER", "COMMENT", "CHECK", "REFERENCES",
                                       "UNIQUE", "GENERATED", "AUTO_INCREMENT", "AUTOINCREMENT"};
    int end = int(Tokens.size());
    int depth = 0;
    // Setting end also ends the loop, so the first clause word outside brackets closes the value:
    // "DEFAULT 0 NOT NULL" gives "0", and "DEFAULT (1) CHECK (x > 0)" stops at CHECK.
    for (int i = DefaultIndex + 1; i < end; ++i) {
        if (IsSymbolToken(Tokens[i], u'('))
            ++depth;
        else if (IsSymbolToken(Tokens[i], u')'))
            --depth;
        if (depth != 0)
            continue;
        const int after = NextTokenIndex(i, Tokens);
        bool ends = (Is(Tokens, i, "NOT") && Is(Tokens, after, "NULL")) || (Is(Tokens, i, "ON") && Is(Tokens, after, "UPDATE"))
                    || (Is(Tokens, i, "PRIMARY") && Is(Tokens, after, "KEY"));
        for (const char *word : Ends)
            ends = ends || Is(Tokens, i, word);
        if (ends)
            end = i;
    }
    QString value;
    for (int i = DefaultIndex + 1; i < end; ++i)
        value += Tokens[i];
    // Tokens are joined with their blank tokens, trimmed, and only then have their literals put
    // back.
    value = UnescapeString(value.trimmed());
    // SQLite takes an expression only within parentheses, which it writes back as read.
    value = ForSQLite() ? SQLiteDefaultText(value) : WithoutEnclosingParentheses(WithoutEnclosingParentheses(value));

    if (Attribute) {
        Attribute->SetDefaultValue(value);
        Attribute->DefaultConstraint->SetLiteralName(name);
        // An empty value is stored as "''", so a DEFAULT clause still leaves a default on the
        // column.
        if (Attribute->GetDefaultValue().isEmpty())
            Attribute->SetDefaultValue(QStringLiteral("''"));
    } else if (Domain) {
        // The domain's text goes through UnescapeString a second time.
        const QString text = UnescapeString(value);
        Domain->SetDefaultValue(text.isEmpty() ? QStringLiteral("''") : text);
    }
}

// Marks the key columns of a column-level or table-level PRIMARY KEY and names the table's key;
// PRIMARY must be followed by KEY.
void TQVRSQLParser::ParsePrimaryKey(TQVREntity *Entity, TQVRAttribute *Attribute, const QStringList &Tokens)
{
    const int primary = IndexOfToken(QStringLiteral("PRIMARY"), 0, Tokens);
    const int key = NextTokenIndex(primary, Tokens);
    if (primary < 0 || !Is(Tokens, key, "KEY"))
        return;

    QString name;
    if (Attribute) {
        // A column's other constraints may be named before its key.
        name = CleanName(At(Tokens, ClauseNameIndex(primary, Tokens)));
    } else if (const int constraint = IndexOfToken(QStringLiteral("CONSTRAINT"), 0, Tokens); constraint >= 0) {
        name = CleanName(At(Tokens, NextTokenIndex(constraint, Tokens)));
        if (SameText(name, QStringLiteral("PRIMARY"))) {
            const int second = IndexAfterToken(QStringLiteral("CONSTRAINT"), constraint + 1, Tokens);
            name = second < 0 ? QString() : CleanName(Tokens[second]);
        }
    }
    QString clustering;
    // Only a clustering word right after KEY counts.
    if (const int after = NextTokenIndex(key, Tokens); Is(Tokens, after, "CLUSTERED") || Is(Tokens, after, "NONCLUSTERED"))
        clustering = UpperCase(Tokens[after]);
    // A key without a name gets one, so that the DDL made from it can name it. Written on its
    // column or on the table, the key keeps its clustering.
    const auto nameKey = [Entity, &name, &clustering] {
        if (name.isEmpty())
            Entity->PKConstraint->SetNameTemplate(PKNameTemplate);
        else
            Entity->PKConstraint->SetLiteralName(name);
        Entity->PKConstraint->PKClustering = clustering;
    };
    if (Attribute) {
        nameKey();
        Attribute->SetPrimaryKey(true);
        // SQLite reads an order written on a column's key: with DESC an INTEGER column is no
        // rowid, so the order stays with the key for the key to be made on its column again.
        if (const int after = NextTokenIndex(key, Tokens); ForSQLite() && (Is(Tokens, after, "ASC") || Is(Tokens, after, "DESC")))
            Entity->PKConstraint->Options = UpperCase(Tokens[after]);
        return;
    }
    // Columns come from the first "(" after KEY; names the table lacks are skipped, and the key is
    // named only once some columns were found.
    const QStringList columns = ListAfter(*this, Tokens, IndexOfToken(QStringLiteral("("), key, Tokens));
    if (columns.isEmpty()) {
        LogMessage(psError, QStringLiteral("Primary Key columns not found for Primary Key constraint \"") + name
                                + QStringLiteral("\"."),
                   nullptr);
        return;
    }
    for (const QString &column : columns)
        if (TQVRAttribute *attribute = FindAttribute(Entity, column))
            attribute->SetPrimaryKey(true);
    nameKey();
}

// Adds a unique constraint for a column's UNIQUE or a table's UNIQUE (...); UNIQUE followed
// anywhere later by INDEX or KEY is left to ParseIndex.
void TQVRSQLParser::ParseUniqueConstraint(TQVREntity *Entity, TQVRAttribute *Attribute, const QStringList &Tokens)
{
    const int unique = IndexOfToken(QStringLiteral("UNIQUE"), 0, Tokens);
    if (!OptionOn(RevEngUniqueConstraints) || unique < 0 || IndexOfToken(QStringLiteral("INDEX"), unique, Tokens) >= 0
        || IndexOfToken(QStringLiteral("KEY"), unique, Tokens) >= 0)
        return;

    const QString name = CleanName(At(Tokens, ClauseNameIndex(unique, Tokens)));
    QList<TQVRAttribute *> attributes;
    // On a column the constraint holds that column only, and is still added to the table as a
    // table constraint.
    if (Attribute) {
        attributes.append(Attribute);
    } else {
        const int open = IndexOfToken(QStringLiteral("("), unique, Tokens);
        if (NextTokenIndex(unique, Tokens) < 0 || open < 0) {
            LogMessage(psError, QStringLiteral("Invalid UNIQUE table constraint (\"") + name
                                    + QStringLiteral("\"). Constraint contains no columns."),
                       nullptr);
            return;
        }
        const QStringList columns = ListAfter(*this, Tokens, open);
        // An empty column list returns without logging; unknown names are skipped, so the
        // constraint may hold fewer columns than written.
        if (columns.isEmpty())
            return;
        for (const QString &column : columns)
            if (TQVRAttribute *attribute = FindAttribute(Entity, column))
                attributes.append(attribute);
    }
    TQVRConstraint *constraint = Entity->AddConstraint(ctUnique, clTableConstraint);
    if (name.isEmpty())
        constraint->SetNameTemplate(UniqueNameTemplate);
    else
        constraint->SetLiteralName(name);
    // Read from a text, the constraint is part of the table's DDL as one made by hand is.
    constraint->Selected = true;
    for (const TQVRAttribute *attribute : attributes)
        constraint->AttributeIDs.AddAttribute(attribute);
}

// Reads the expression of a CHECK into the column's check, the domain's check, or a new table
// constraint.
void TQVRSQLParser::ParseCheckConstraint(TQVREntity *Entity, TQVRAttribute *Attribute, const QStringList &Tokens,
                                         TQVRDomain *Domain)
{
    if (!OptionOn(RevEngCheckConstraints))
        return;
    const int check = IndexOfToken(QStringLiteral("CHECK"), 0, Tokens);
    if (check < 0)
        return;
    int start = NextTokenIndex(check, Tokens);
    int before = check - 1;
    while (before >= 0 && IsBlank(Tokens[before]))
        --before;
    // In WITH CHECK ... CHECK (...) the expression follows the second CHECK, not the first.
    if (Is(Tokens, before, "WITH"))
        start = IndexAfterToken(QStringLiteral("CHECK"), check + 1, Tokens);

    // Named right before the CHECK that opens the expression (the second of WITH CHECK ... CHECK).
    const QString name = CleanName(At(Tokens, ClauseNameIndex(start < 0 ? -1 : PreviousTokenIndex(start, Tokens), Tokens)));
    QString expression;
    // The tokens between the brackets are joined from the first non-blank one, their literals put
    // back, and enclosing parentheses removed; with no "(" after CHECK the expression stays empty.
    if (IsSymbolToken(At(Tokens, start), u'(')) {
        int close = MatchingClose(Tokens, start);
        if (close < 0)
            close = int(Tokens.size());
        for (int i = std::max(NextNonBlankToken(start + 1, Tokens), 0); i < close && i > start; ++i)
            expression += Tokens[i];
        expression = WithoutEnclosingParentheses(UnescapeString(expression));
    }

    if (Attribute) {
        // A column's check keeps its old name unless the text names it, while its value is always
        // replaced, even by an empty one.
        if (!name.isEmpty())
            Attribute->CheckConstraint->SetLiteralName(name);
        Attribute->CheckConstraint->Value = expression;
    } else if (Domain) {
        Domain->SetCheck(expression);
    } else if (!expression.isEmpty()) {
        TQVRConstraint *constraint = Entity->AddConstraint(ctCheck, clTableConstraint);
        constraint->SetLiteralName(name);
        constraint->Value = expression;
        constraint->Selected = true;
    }
}

// Adds a relationship for REFERENCES, pairing child and parent columns by position. Deferring true
// queues the key when the parent table is not yet in the model; false logs it as an error.
void TQVRSQLParser::ParseForeignKey(TQVREntity *Entity, TQVRAttribute *Attribute, bool Deferring, const QStringList &Tokens)
{
    const int references = IndexOfToken(QStringLiteral("REFERENCES"), 0, Tokens);
    if (!OptionOn(RevEngRelationships) || references < 0)
        return;

    QString name;
    if (Attribute) {
        // A column's other constraints may be named before its reference.
        name = CleanName(At(Tokens, ClauseNameIndex(references, Tokens)));
    } else if (const int constraint = IndexOfToken(QStringLiteral("CONSTRAINT"), 0, Tokens); constraint >= 0) {
        const int nameIndex = NextTokenIndex(constraint, Tokens);
        name = CleanName(At(Tokens, nameIndex));
        // A "(" after CONSTRAINT is no name; the token after the next CONSTRAINT is taken instead.
        if (IsSymbolToken(At(Tokens, nameIndex), u'('))
            name = CleanName(At(Tokens, IndexAfterToken(QStringLiteral("CONSTRAINT"), constraint + 1, Tokens)));
    }

    const int parentIndex = NextTokenIndex(references, Tokens);
    const QString parentName = CleanName(At(Tokens, parentIndex));
    TQVREntity *parent = parentName.isEmpty() ? nullptr : FindTable(parentName);
    if (!parent) {
        // A statement cut after REFERENCES names no table that could ever turn up later.
        if (Deferring && !parentName.isEmpty()) {
            PendingForeignKeys.append(Entity->GetQualifiedName());
            PendingForeignKeyTokens.append(Tokens);
            PendingForeignKeyColumns.append(Attribute ? Attribute->GetName() : QString());
        } else {
            LogMessage(psError, QStringLiteral("Invalid relationship \"") + name + QStringLiteral("\". Parent entity (\"")
                                    + parentName + QStringLiteral("\") not found."),
                       nullptr);
        }
        return;
    }

    const int parentOpen = NextTokenIndex(parentIndex, Tokens);
    QStringList parentColumns;
    if (IsSymbolToken(At(Tokens, parentOpen), u'('))
        parentColumns = ListAfter(*this, Tokens, parentOpen);
    // Without a parent column list the parent's key columns are used, in the order of its
    // attributes.
    if (parentColumns.isEmpty()) {
        for (TQVRNamedObject *O : *parent->Attributes)
            if (static_cast<TQVRAttribute *>(O)->IsPrimaryKey())
                parentColumns.append(O->GetName());
    }
    QStringList childColumns;
    if (Attribute) {
        childColumns.append(Attribute->GetName());
    } else {
        const int key = NextTokenIndex(IndexOfToken(QStringLiteral("FOREIGN"), 0, Tokens), Tokens);
        const int open = NextTokenIndex(key, Tokens);
        if (IndexOfToken(QStringLiteral("FOREIGN"), 0, Tokens) >= 0 && Is(Tokens, key, "KEY")
            && IsSymbolToken(At(Tokens, open), u'('))
            childColumns = ListAfter(*this, Tokens, open);
    }
    // "FOREIGN KEY (a, b) REFERENCES p (x, y)" pairs x with a and y with b; counts that differ are
    // logged and add no relationship.
    if (parentColumns.size() != childColumns.size()) {
        LogMessage(psError, QStringLiteral("Invalid relationship \"") + name + QStringLiteral("\" between \"") + parentName
                                + QStringLiteral("\" and \"") + Entity->GetName()
                                + QStringLiteral("\". Number of parent columns and child columns differ."),
                   nullptr);
        return;
    }

    // With no ON UPDATE or ON DELETE clause the rule is riaRestrict for the MySQL target and
    // riaNone otherwise.
    const TRefIntAction start = ForMySQL() ? riaRestrict : riaNone;
    auto *relationship = static_cast<TQVRRelationship *>(Model->AddObject(&TQVRRelationship::ClassInfo, true));
    relationship->SetParentObjectID(parent->ID);
    relationship->SetChildObjectID(Entity->ID);
    relationship->UpdateRule = RuleAfter(Tokens, "UPDATE", start);
    relationship->DeleteRule = RuleAfter(Tokens, "DELETE", start);
    // The relationship gets the name only when the text gives one, while its key constraint is
    // always given it, empty or not.
    if (!name.isEmpty())
        relationship->SetLiteralName(name);
    relationship->FKConstraint->SetLiteralName(name);
    relationship->FKConstraint->Selected = true;
    DoObjectAdded(relationship);
    for (int i = 0; i < childColumns.size(); ++i) {
        const TQVRAttribute *child = FindAttribute(Entity, childColumns[i]);
        const TQVRAttribute *key = FindAttribute(parent, parentColumns[i]);
        // A pair is added only when both of its columns exist.
        if (child && key)
            relationship->AddPair(key->ID, child->ID);
    }
}

// Adds an index from CREATE INDEX, where Entity is null, or from an index element of a table. Any
// element holding PRIMARY or FOREIGN is skipped.
void TQVRSQLParser::ParseIndex(TQVREntity *Entity, const QStringList &Tokens)
{
    if (!OptionOn(RevEngIndexes) || IndexOfToken(QStringLiteral("PRIMARY"), 0, Tokens) >= 0
        || IndexOfToken(QStringLiteral("FOREIGN"), 0, Tokens) >= 0)
        return;
    int keyword = -1;
    // INDEX is looked for first, then KEY, then FULLTEXT: "UNIQUE KEY uq (a)" takes KEY and
    // "FULLTEXT INDEX ft (a)" takes INDEX.
    for (const char *word : {"INDEX", "KEY", "FULLTEXT"})
        if (keyword < 0)
            keyword = IndexOfToken(QLatin1String(word), 0, Tokens);
    if (keyword < 0)
        return;

    int nameIndex = NextTokenIndex(keyword, Tokens);
    if (Is(Tokens, nameIndex, "IF"))
        if (const int exists = IndexAfterToken(QStringLiteral("EXISTS"), nameIndex, Tokens); exists >= 0)
            nameIndex = exists;
    // A "(" right after the keyword means the index is unnamed.
    const QString indexName = IsSymbolToken(At(Tokens, nameIndex), u'(') ? QString() : CleanName(At(Tokens, nameIndex));

    QString tableName;
    if (Entity) {
        tableName = Entity->GetName();
    } else {
        const int on = IndexAfterToken(QStringLiteral("ON"), 0, Tokens);
        if (on < 0) {
            LogMessage(psError, QStringLiteral("Table in index \"") + indexName + QStringLiteral("\" not defined."), nullptr);
            return;
        }
        // The token after ON names the table of a CREATE INDEX.
        tableName = CleanName(Tokens[on]);
    }

    const bool unique = IndexOfToken(QStringLiteral("UNIQUE"), 0, Tokens) >= 0;
    QString clustering;
    // Clustering is read only when the target's settings list clustering options; NONCLUSTERED is
    // tested first because CLUSTERED is a separate word.
    if (Model && !Model->DatabaseSettings->idxclusteringList.isEmpty()) {
        if (IndexOfToken(QStringLiteral("NONCLUSTERED"), 0, Tokens) >= 0)
            clustering = QStringLiteral("NONCLUSTERED");
        else if (IndexOfToken(QStringLiteral("CLUSTERED"), 0, Tokens) >= 0)
            clustering = QStringLiteral("CLUSTERED");
    }
    QString sortOption;
    // One ASC or DESC anywhere in the tokens sets the order of the whole index.
    if (IndexOfToken(QStringLiteral("ASC"), 0, Tokens) >= 0 || IndexOfToken(QStringLiteral("ASCENDING"), 0, Tokens) >= 0)
        sortOption = QStringLiteral("ASC");
    else if (IndexOfToken(QStringLiteral("DESC"), 0, Tokens) >= 0 || IndexOfToken(QStringLiteral("DESCENDING"), 0, Tokens) >= 0)
        sortOption = QStringLiteral("DESC");

    // The first "(" opens the column list both in "name ON t (a)" and in an index element.
    const int open = IndexOfToken(QStringLiteral("("), 0, Tokens);
    const QStringList columns = ListAfter(*this, Tokens, open);
    if (IndexesAnExpression(Tokens, open)) {
        // An index on an expression (lower(name)) is not one on the columns the expression names.
        LogMessage(psError, QStringLiteral("Index \"%1\" on an expression is not read.").arg(indexName), nullptr);
        return;
    }
    if (columns.isEmpty()) {
        LogMessage(psError, QStringLiteral("Index columns for index \"") + indexName + QStringLiteral("\" not found."), nullptr);
        return;
    }
    QString options;
    // The bracket that closes the column list, not that of a prefix length ("name(20)").
    const int close = open < 0 ? -1 : MatchingClose(Tokens, open);
    const int last = LastContentToken(Tokens);
    for (int i = close + 1; close >= 0 && i <= last; ++i)
        options += Tokens[i].isEmpty() ? LineBreak : UnescapeString(Tokens[i]);
    options = options.trimmed();

    // The table is looked up by name even when Entity was given.
    TQVREntity *table = Model ? FindTable(tableName) : nullptr;
    if (!table) {
        LogMessage(psError, QStringLiteral("Invalid index \"") + indexName + QStringLiteral("\". Table \"") + tableName
                                + QStringLiteral("\" not found in list of tables."),
                   nullptr);
        return;
    }
    auto *index = static_cast<TQVRIndex *>(table->AddChild(&TQVRIndex::ClassInfo, true));
    // An index without a name gets one, so that the DDL made from it runs.
    if (indexName.isEmpty())
        index->SetNameTemplate(IndexNameTemplate);
    else
        index->SetLiteralName(RemoveQualifier(indexName));
    DoObjectAdded(index);
    if (unique)
        index->IndexType = QStringLiteral("UNIQUE");
    if (!clustering.isEmpty())
        index->Clustering = clustering;
    // FULLTEXT overrides UNIQUE as the index type.
    if (IndexOfToken(QStringLiteral("FULLTEXT"), 0, Tokens) >= 0)
        index->IndexType = QStringLiteral("FULLTEXT");
    index->SortOption = sortOption;
    // Columns the table lacks are skipped.
    for (const QString &column : columns)
        if (const TQVRAttribute *attribute = FindAttribute(table, column))
            index->AddColumn(attribute);
    index->IndexOptions = options;
    LogMessage(psInfo, QStringLiteral("Index \"") + indexName + QStringLiteral("\" successfully imported."), nullptr);
}

// Returns a default value as SQLite must read it: unchanged when it is empty, already enclosed in
// parentheses, or a plain number, literal or name the pattern matches; wrapped in parentheses
// otherwise. "-5", "'a'" and CURRENT_TIMESTAMP stay as they are, while "1+2" becomes "(1+2)".
QString SQLiteDefaultText(const QString &Text)
{
    // https://www.sqlite.org/lang_createtable.html: DEFAULT takes a signed number, a literal
    // (string, blob, NULL, TRUE, FALSE, CURRENT_TIME, CURRENT_DATE, CURRENT_TIMESTAMP) or a name
    // as they are, and an expression in parentheses.
    static const QRegularExpression plain(QStringLiteral(
        "^(?:[+-]?\\s*(?:(?:\\d+(?:\\.\\d*)?|\\.\\d+)(?:[eE][+-]?\\d+)?|0[xX][0-9a-fA-F]+)"
        "|'(?:[^']|'')*'|[xX]'[0-9a-fA-F]*'|\"(?:[^\"]|\"\")*\"|[A-Za-z_][A-Za-z0-9_$]*)$"));
    const QString value = Text.trimmed();
    if (value.isEmpty() || WithoutEnclosingParentheses(value) != value || plain.match(value).hasMatch())
        return value;
    return u'(' + value + u')';
}
