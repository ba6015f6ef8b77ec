// Catalogue reading of the MySQL driver: the frame of catalogue reading gets no text from it, the
// driver reads every kind of object itself. A reading sends one statement per table for its
// columns, one for its indexes and key and one for its CREATE text (whose foreign keys, checks
// and column clauses it reads, and which the relationships step reads again without sending it
// twice); the table status and the column details of the whole database are one statement each.
// A routine's text takes a statement of its own (SHOW CREATE), as in the server's own dump tool.

#include "zMySQLDriver.h"

#include <QHash>
#include <QSet>

#include <algorithm>

#include "zAttribute.h"
#include "zConstraint.h"
#include "zDBQuery.h"
#include "zDataDictionary.h"
#include "zDatabaseSettings.h"
#include "zDatatype.h"
#include "zEntity.h"
#include "zIndex.h"
#include "zProcedure.h"
#include "zParseScript.h"
#include "zQVRException.h"
#include "zRelationship.h"
#include "zSQLCharScanner.h"
#include "zSQLTextUtils.h"
#include "zSettingsList.h"
#include "zStringUtils.h"
#include "zTrigger.h"
#include "zView.h"

using namespace RevEng;

namespace {

// The driver's own texts.
enum : int {
    rqFullTables = TDBConnection::rqDriverKinds,
    rqTablesOnly,
    rqTableStatus,
    rqShowColumns,
    rqShowIndex,
    rqShowCreateTable,
    rqColumnDetails,
    rqServerVersion,
    rqModelTriggers,
    rqRoutineNames,
    rqShowCreateFunction,
    rqRoutines,
    rqShowCreateProcedure,
    rqShowCreateView,
    rqSession,
    rqShowCreateTrigger,
    rqTableFacts,
    rqTriggerFacts,
    rqReferences,
    rqReferencesEverywhere,
    rqReferencesIn,
    rqShowCreateTableIn,
    rqViewUsers,
    rqRoutineUsers,
    rqGrants,
    rqColumnTypes
};

// The catalogue texts of the driver.
const TCatalogueText KCatalogue[] = {
    {TDBConnection::rqDatabaseNames, "", "SHOW DATABASES"},
    {rqFullTables, "", "show full tables"},
    // Servers before 5.0.2 list no table types.
    {rqTablesOnly, "", "show tables"},
    {rqTableStatus, "", "show table status"},
    {rqShowColumns, "", "show columns from `%s`"},
    {rqShowIndex, "", "show index from `%s`"},
    {rqShowCreateTable, "", "show create table `%s`"},
    {rqColumnDetails, "", "SELECT * FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_SCHEMA='%schemaname'"},
    {rqServerVersion, "", "SELECT VERSION()"},
    // In the order the server fires them, so that each is made again after those it follows.
    {rqModelTriggers, "",
     "SELECT * FROM information_schema.triggers WHERE event_object_schema = '%schemaname' "
     "ORDER BY event_object_table, action_timing, event_manipulation, action_order"},
    // A trigger's statement as it was written, with its definer: the server's dump writes it so.
    {rqShowCreateTrigger, "", "SHOW CREATE TRIGGER `%s`"},
    // The session of the reading: a routine, trigger or view made under another names it.
    {rqSession, "",
     "SELECT @@SESSION.sql_mode AS RE_MODE, @@SESSION.character_set_client AS RE_CLIENT, "
     "@@SESSION.collation_connection AS RE_COLLATION"},
    {rqRoutineNames, "",
     "SELECT ROUTINE_NAME FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA = '%schemaname' "
     "AND ROUTINE_TYPE IN ('PROCEDURE','FUNCTION') ORDER BY ROUTINE_NAME"},
    // The text of a routine as it was written, with its characteristics: information_schema gives
    // its body with the escapes of its literals undone and none of its characteristics, and
    // mysql.proc is gone from MySQL 8 and closed to most users.
    {rqShowCreateFunction, "", "SHOW CREATE FUNCTION `%s`"},
    {rqRoutines, "",
     "SELECT ROUTINE_NAME, ROUTINE_TYPE, DEFINER FROM information_schema.ROUTINES "
     "WHERE ROUTINE_SCHEMA = '%schemaname' AND ROUTINE_TYPE IN ('PROCEDURE','FUNCTION') ORDER BY ROUTINE_NAME, ROUTINE_TYPE"},
    {rqShowCreateProcedure, "", "SHOW CREATE PROCEDURE `%s`"},
    {rqShowCreateView, "", "SHOW CREATE VIEW `%s`"},
    // What a rebuild asks of the server before its first statement, for the table alone or with
    // the database's objects that name it: a fixed number of statements whatever the database's
    // size. The table's type and counter, the connected user, whether it may make objects under
    // another definer, and its session.
    {rqTableFacts, "",
     "SELECT t.TABLE_TYPE, t.AUTO_INCREMENT, CURRENT_USER() AS RE_USER, "
     "(SELECT COUNT(*) FROM information_schema.USER_PRIVILEGES p WHERE p.GRANTEE = CONCAT('''', "
     "LEFT(CURRENT_USER(), CHAR_LENGTH(CURRENT_USER()) - CHAR_LENGTH(SUBSTRING_INDEX(CURRENT_USER(), '@', -1)) - 1), "
     "'''@''', SUBSTRING_INDEX(CURRENT_USER(), '@', -1), '''') "
     "AND p.PRIVILEGE_TYPE IN ('SUPER', 'SET USER', 'SET_USER_ID', 'SET_ANY_DEFINER')) AS RE_SET_USER, "
     "@@SESSION.sql_mode AS RE_MODE, @@SESSION.character_set_client AS RE_CLIENT, "
     "@@SESSION.collation_connection AS RE_COLLATION "
     "FROM information_schema.TABLES t WHERE t.TABLE_SCHEMA = '%schemaname' AND t.TABLE_NAME = '%s'"},
    // Every trigger of the database: the table's own are made again, those of other tables may
    // name it. A trigger stands in its table's database; asked by the table's, the server reads
    // that database alone.
    {rqTriggerFacts, "",
     "SELECT TRIGGER_NAME, EVENT_OBJECT_TABLE, DEFINER, SQL_MODE, CHARACTER_SET_CLIENT, COLLATION_CONNECTION, "
     "ACTION_STATEMENT FROM information_schema.TRIGGERS WHERE EVENT_OBJECT_SCHEMA = '%schemaname' "
     "ORDER BY EVENT_OBJECT_TABLE, ACTION_TIMING, EVENT_MANIPULATION, ACTION_ORDER"},
    // The foreign keys of the table's database that point at the table, with the type of each of
    // their columns. The server finds them only by opening every table it looks at: the search
    // stays in the one database, so that it does not grow with the other databases of the server.
    {rqReferences, "",
     "SELECT k.TABLE_SCHEMA, k.TABLE_NAME, k.CONSTRAINT_NAME, k.COLUMN_NAME, k.REFERENCED_COLUMN_NAME, c.COLUMN_TYPE, "
     "c.COLLATION_NAME FROM information_schema.KEY_COLUMN_USAGE k JOIN information_schema.COLUMNS c "
     "ON c.TABLE_SCHEMA = '%schemaname' AND c.TABLE_NAME = k.TABLE_NAME AND c.COLUMN_NAME = k.COLUMN_NAME "
     "WHERE k.TABLE_SCHEMA = '%schemaname' AND k.REFERENCED_TABLE_SCHEMA = '%schemaname' AND k.REFERENCED_TABLE_NAME = '%s' "
     "ORDER BY k.TABLE_SCHEMA, k.TABLE_NAME, k.CONSTRAINT_NAME, k.ORDINAL_POSITION"},
    // The same, and the keys of the other databases the connected user sees that point at the
    // table, named by their table alone: finding them opens every table of those databases, which
    // the one statement does once; their columns are asked of their tables (rqReferencesIn).
    {rqReferencesEverywhere, "",
     "SELECT k.TABLE_SCHEMA, k.TABLE_NAME, k.CONSTRAINT_NAME, k.COLUMN_NAME, k.REFERENCED_COLUMN_NAME, c.COLUMN_TYPE, "
     "c.COLLATION_NAME, k.ORDINAL_POSITION FROM information_schema.KEY_COLUMN_USAGE k JOIN information_schema.COLUMNS c "
     "ON c.TABLE_SCHEMA = '%schemaname' AND c.TABLE_NAME = k.TABLE_NAME AND c.COLUMN_NAME = k.COLUMN_NAME "
     "WHERE k.TABLE_SCHEMA = '%schemaname' AND k.REFERENCED_TABLE_SCHEMA = '%schemaname' AND k.REFERENCED_TABLE_NAME = '%s' "
     "UNION ALL SELECT r.CONSTRAINT_SCHEMA, r.TABLE_NAME, r.CONSTRAINT_NAME, NULL, NULL, NULL, NULL, 0 "
     "FROM information_schema.REFERENTIAL_CONSTRAINTS r WHERE r.UNIQUE_CONSTRAINT_SCHEMA = '%schemaname' "
     "AND r.REFERENCED_TABLE_NAME = '%s' AND r.CONSTRAINT_SCHEMA <> '%schemaname' "
     "ORDER BY 1, 2, 3, 8"},
    // The keys of one table of another database that point at tables of the connection's database.
    {rqReferencesIn, "",
     "SELECT k.TABLE_SCHEMA, k.TABLE_NAME, k.CONSTRAINT_NAME, k.COLUMN_NAME, k.REFERENCED_COLUMN_NAME, k.REFERENCED_TABLE_NAME, "
     "c.COLUMN_TYPE, c.COLLATION_NAME FROM information_schema.KEY_COLUMN_USAGE k JOIN information_schema.COLUMNS c "
     "ON c.TABLE_SCHEMA = '%schemaobject' AND c.TABLE_NAME = '%s' AND c.COLUMN_NAME = k.COLUMN_NAME "
     "WHERE k.TABLE_SCHEMA = '%schemaobject' AND k.TABLE_NAME = '%s' AND k.REFERENCED_TABLE_SCHEMA = '%schemaname' "
     "ORDER BY k.CONSTRAINT_NAME, k.ORDINAL_POSITION"},
    {rqShowCreateTableIn, "", "show create table `%schemaobject`.`%s`"},
    // The views whose definition names the table (the server writes each table with its
    // database, between backquotes), and the routines whose text holds its name or that the
    // connected user may not read.
    {rqViewUsers, "",
     "SELECT TABLE_SCHEMA, TABLE_NAME, VIEW_DEFINITION FROM information_schema.VIEWS WHERE INSTR(VIEW_DEFINITION, "
     "CONCAT('`', REPLACE('%schemaname', '`', '``'), '`.`', REPLACE('%s', '`', '``'), '`')) > 0"},
    {rqRoutineUsers, "",
     "SELECT ROUTINE_SCHEMA, ROUTINE_NAME, ROUTINE_TYPE, ROUTINE_DEFINITION FROM information_schema.ROUTINES "
     "WHERE (ROUTINE_SCHEMA = '%schemaname' AND ROUTINE_DEFINITION IS NULL) OR INSTR(ROUTINE_DEFINITION, '%s') > 0"},
    // The privileges granted on the table and on its columns.
    {rqGrants, "",
     "SELECT GRANTEE, PRIVILEGE_TYPE, '' AS COLUMN_NAME FROM information_schema.TABLE_PRIVILEGES "
     "WHERE TABLE_SCHEMA = '%schemaname' AND TABLE_NAME = '%s' UNION ALL "
     "SELECT GRANTEE, PRIVILEGE_TYPE, COLUMN_NAME FROM information_schema.COLUMN_PRIVILEGES "
     "WHERE TABLE_SCHEMA = '%schemaname' AND TABLE_NAME = '%s'"},
    {rqColumnTypes, "",
     "SELECT COLUMN_NAME, COLUMN_TYPE, COLLATION_NAME FROM information_schema.COLUMNS "
     "WHERE TABLE_SCHEMA = '%schemaname' AND TABLE_NAME = '%s'"},
};

const QString LineBreak = QStringLiteral("\r\n");

// --- the text of SHOW CREATE TABLE, read token by token

// A token of a CREATE text: a word, a name (its backquotes gone), a literal (as written) or a
// single character. Comments are left out, but for what a versioned comment holds
// ("/*!80023 INVISIBLE */", "/*M!100301 COMPRESSED*/"), which the server reads as any text.
struct TToken
{
    enum TKind { Word, Name, Literal, Symbol } Kind = Symbol;
    qsizetype Start = 0;
    qsizetype End = 0;
    QString Text;
};

QList<TToken> Tokens(QStringView Line)
{
    QList<TToken> tokens;
    const qsizetype n = Line.size();
    qsizetype i = 0;
    bool versioned = false;
    while (i < n) {
        const QChar c = Line[i];
        if (c.unicode() <= 32) {
            ++i;
            continue;
        }
        TToken token;
        token.Start = i;
        if (c == u'`') {
            token.Kind = TToken::Name;
            i = SQLQuotedEnd(Line, i, c, {}, &token.Text);
        } else if (c == u'\'' || c == u'"') {
            token.Kind = TToken::Literal;
            i = MySQLQuotedEnd(Line, i);
            token.Text = Line.sliced(token.Start, i - token.Start).toString();
        } else if (c == u'/' && i + 2 < n && Line[i + 1] == u'*'
                   && (Line[i + 2] == u'!' || (Line[i + 2] == u'M' && i + 3 < n && Line[i + 3] == u'!'))) {
            i += Line[i + 2] == u'!' ? 3 : 4;
            while (i < n && Line[i].isDigit())
                ++i;
            versioned = true;
            continue;
        } else if (versioned && c == u'*' && i + 1 < n && Line[i + 1] == u'/') {
            i += 2;
            versioned = false;
            continue;
        } else if (c == u'/' && i + 1 < n && Line[i + 1] == u'*') {
            i = SQLBlockCommentEnd(Line, i + 2);
            continue;
        } else if (IsSQLIdentChar(c)) {
            token.Kind = TToken::Word;
            while (i < n && (IsSQLIdentChar(Line[i]) || Line[i] == u'.'))
                ++i;
            token.Text = Line.sliced(token.Start, i - token.Start).toString();
        } else {
            token.Text = c;
            ++i;
        }
        token.End = i;
        tokens.append(token);
    }
    return tokens;
}

bool IsWord(const QList<TToken> &Tokens, qsizetype At, const char *Word)
{
    return At >= 0 && At < Tokens.size() && Tokens[At].Kind == TToken::Word
           && SameText(Tokens[At].Text, QString::fromLatin1(Word));
}

bool IsSymbol(const QList<TToken> &Tokens, qsizetype At, char Symbol)
{
    return At >= 0 && At < Tokens.size() && Tokens[At].Kind == TToken::Symbol && Tokens[At].Text == QLatin1Char(Symbol);
}

// The index of the ")" that closes the "(" at Open; the token count when it stays open.
qsizetype MatchingClose(const QList<TToken> &Tokens, qsizetype Open)
{
    int depth = 0;
    for (qsizetype i = Open; i < Tokens.size(); ++i) {
        if (IsSymbol(Tokens, i, '('))
            ++depth;
        else if (IsSymbol(Tokens, i, ')') && --depth == 0)
            return i;
    }
    return Tokens.size();
}

// The names of the list that opens at Open, "(`a`,`b`)"; Next is set past its ")". Empty when
// no list opens there or it holds anything but names.
QStringList NameList(const QList<TToken> &Tokens, qsizetype Open, qsizetype &Next)
{
    QStringList names;
    if (!IsSymbol(Tokens, Open, '('))
        return names;
    const qsizetype close = MatchingClose(Tokens, Open);
    for (qsizetype i = Open + 1; i < close; ++i) {
        const TToken &token = Tokens[i];
        if (token.Kind == TToken::Name || token.Kind == TToken::Word)
            names.append(token.Text);
        else if (!IsSymbol(Tokens, i, ','))
            return {};
    }
    Next = close + 1;
    return names;
}

// The text of the line between two tokens, both included, as written.
QString Source(QStringView Line, const QList<TToken> &Tokens, qsizetype First, qsizetype Last)
{
    return Line.sliced(Tokens[First].Start, Tokens[Last].End - Tokens[First].Start).toString();
}

// A referential action at At: RESTRICT and NO ACTION 1, CASCADE 2, SET NULL 3, SET DEFAULT 4;
// any other word gives 1 and is not taken.
int ReferentialAction(const QList<TToken> &Tokens, qsizetype &At)
{
    if (IsWord(Tokens, At, "RESTRICT")) {
        ++At;
        return riaRestrict;
    }
    if (IsWord(Tokens, At, "CASCADE")) {
        ++At;
        return riaCascade;
    }
    if (IsWord(Tokens, At, "SET") && IsWord(Tokens, At + 1, "NULL")) {
        At += 2;
        return riaSetNull;
    }
    if (IsWord(Tokens, At, "NO") && IsWord(Tokens, At + 1, "ACTION")) {
        At += 2;
        return riaRestrict;
    }
    if (IsWord(Tokens, At, "SET") && IsWord(Tokens, At + 1, "DEFAULT")) {
        At += 2;
        return riaSetDefault;
    }
    return riaRestrict;
}

struct TForeignKey
{
    QString Name;
    QStringList ChildColumns;
    QString ParentDatabase; // empty when the parent is in the same database
    QString ParentTable;
    QStringList ParentColumns;
    int DeleteRule = riaRestrict;
    int UpdateRule = riaRestrict;
    // The tokens of the parent's name (its database's too), and the token after the last one read.
    qsizetype ParentFirst = 0;
    qsizetype ParentLast = 0;
    qsizetype End = 0;
};

// CONSTRAINT `name` FOREIGN KEY (`a`,`b`) REFERENCES [`db`.]`parent` (`x`,`y`) [ON DELETE ...]
// [ON UPDATE ...]; false for any other line.
bool ParseForeignKey(const QList<TToken> &Tokens, TForeignKey &Key)
{
    if (!IsWord(Tokens, 0, "CONSTRAINT") || Tokens.size() < 2 || Tokens[1].Kind != TToken::Name)
        return false;
    Key.Name = Tokens[1].Text;
    if (!IsWord(Tokens, 2, "FOREIGN") || !IsWord(Tokens, 3, "KEY"))
        return false;
    qsizetype at = 4;
    Key.ChildColumns = NameList(Tokens, at, at);
    if (Key.ChildColumns.isEmpty() || !IsWord(Tokens, at, "REFERENCES") || at + 1 >= Tokens.size()
        || Tokens[at + 1].Kind != TToken::Name)
        return false;
    Key.ParentTable = Tokens[at + 1].Text;
    Key.ParentFirst = Key.ParentLast = at + 1;
    at += 2;
    if (IsSymbol(Tokens, at, '.') && at + 1 < Tokens.size() && Tokens[at + 1].Kind == TToken::Name) {
        Key.ParentDatabase = Key.ParentTable;
        Key.ParentTable = Tokens[at + 1].Text;
        Key.ParentLast = at + 1;
        at += 2;
    }
    Key.ParentColumns = NameList(Tokens, at, at);
    if (Key.ParentColumns.isEmpty())
        return false;
    while (IsWord(Tokens, at, "ON")) {
        if (IsWord(Tokens, at + 1, "DELETE")) {
            at += 2;
            Key.DeleteRule = ReferentialAction(Tokens, at);
        } else if (IsWord(Tokens, at + 1, "UPDATE")) {
            at += 2;
            Key.UpdateRule = ReferentialAction(Tokens, at);
        } else {
            break;
        }
    }
    Key.End = at;
    return true;
}

// What a table's CREATE text says beyond SHOW COLUMNS: the clauses of its column lines, its
// table checks, its foreign keys, the options of its keys and of the table, and whatever it
// holds that a table made again from its model would not have.
struct TColumnClauses
{
    QString Name;
    QString Options; // "ON UPDATE CURRENT_TIMESTAMP(3)" or "GENERATED ALWAYS AS (...) STORED"
    QString Check;
    bool Invisible = false;
};

struct TTableCheck
{
    QString Name;
    QString Expression;
};

struct TCreateText
{
    QList<TColumnClauses> Columns;
    QList<TTableCheck> Checks;
    QList<TForeignKey> ForeignKeys;
    // Each foreign key as written, with where its parent stands in that text.
    QList<TMySQLForeignKey> KeyClauses;
    // The options of each key but the primary one, by its name, as written after its columns,
    // its comment left out (the model keeps that as the index's comment).
    QHash<QString, QString> KeyOptions;
    QStringList Keys;
    QString Engine;
    // The table's options as written, but its engine and comment.
    QStringList Options;
    bool Partitioned = false;
    bool SystemVersioned = false;
    // What the text holds that no model object keeps, one phrase each.
    QStringList NotCarried;
};

// The text inside the brackets that open at Open, as written.
QString BracketedSource(QStringView Line, const QList<TToken> &Tokens, qsizetype Open)
{
    const qsizetype close = MatchingClose(Tokens, Open);
    if (close >= Tokens.size() || close == Open + 1)
        return QString();
    return Source(Line, Tokens, Open + 1, close - 1).trimmed();
}

// The words that begin a clause of a column after its type; a default value runs up to the next.
bool StartsColumnClause(const QList<TToken> &Tokens, qsizetype At)
{
    for (const char *word : {"NOT", "ON", "AUTO_INCREMENT", "INVISIBLE", "COMMENT", "CHECK", "GENERATED", "WITH",
                             "WITHOUT", "REF_SYSTEM_ID"})
        if (IsWord(Tokens, At, word))
            return true;
    return false;
}

// A column line: the type with its own words, then NULL, DEFAULT, ON UPDATE, AUTO_INCREMENT,
// INVISIBLE, COMMENT, CHECK and the clause of a generated column, which a column made again from
// its model has; any other clause is noted as not carried.
void ReadColumnLine(QStringView Line, const QList<TToken> &Tokens, TCreateText &Text)
{
    TColumnClauses column;
    column.Name = Tokens[0].Text;
    const qsizetype n = Tokens.size();
    qsizetype i = 1;
    const auto past = [&](qsizetype Open) { return std::min(MatchingClose(Tokens, Open) + 1, n); };
    if (i < n && Tokens[i].Kind == TToken::Word)
        ++i;
    if (IsSymbol(Tokens, i, '('))
        i = past(i);
    for (;;) {
        if (IsWord(Tokens, i, "UNSIGNED") || IsWord(Tokens, i, "SIGNED") || IsWord(Tokens, i, "ZEROFILL")
            || IsWord(Tokens, i, "BINARY") || IsWord(Tokens, i, "PRECISION"))
            ++i;
        else if (IsWord(Tokens, i, "CHARACTER") && IsWord(Tokens, i + 1, "SET"))
            i += 3;
        else if (IsWord(Tokens, i, "CHARSET") || IsWord(Tokens, i, "COLLATE"))
            i += 2;
        else
            break;
    }
    while (i < n) {
        if (IsWord(Tokens, i, "NOT") && IsWord(Tokens, i + 1, "NULL")) {
            i += 2;
        } else if (IsWord(Tokens, i, "NULL") || IsWord(Tokens, i, "AUTO_INCREMENT")) {
            ++i;
        } else if (IsWord(Tokens, i, "INVISIBLE")) {
            column.Invisible = true;
            ++i;
        } else if (IsWord(Tokens, i, "COMMENT") && i + 1 < n && Tokens[i + 1].Kind == TToken::Literal) {
            i += 2;
        } else if (IsWord(Tokens, i, "DEFAULT")) {
            ++i;
            do
                i = IsSymbol(Tokens, i, '(') ? past(i) : i + 1;
            while (i < n && !StartsColumnClause(Tokens, i));
        } else if (IsWord(Tokens, i, "ON") && IsWord(Tokens, i + 1, "UPDATE") && i + 2 < n) {
            // MariaDB writes current_timestamp() for CURRENT_TIMESTAMP; a precision stays.
            QString value = Tokens[i + 2].Text;
            qsizetype last = i + 2;
            if (IsSymbol(Tokens, i + 3, '(')) {
                last = MatchingClose(Tokens, i + 3);
                if (last >= n)
                    break;
                const QString precision = BracketedSource(Line, Tokens, i + 3);
                if (!precision.isEmpty())
                    value += u'(' + precision + u')';
            }
            if (SameTextView(Tokens[i + 2].Text, u"CURRENT_TIMESTAMP"))
                value.replace(0, Tokens[i + 2].Text.size(), QStringLiteral("CURRENT_TIMESTAMP"));
            column.Options = QStringLiteral("ON UPDATE ") + value;
            i = last + 1;
        } else if ((IsWord(Tokens, i, "GENERATED") && IsWord(Tokens, i + 1, "ALWAYS") && IsWord(Tokens, i + 2, "AS")
                    && IsSymbol(Tokens, i + 3, '('))
                   || (IsWord(Tokens, i, "AS") && IsSymbol(Tokens, i + 1, '('))) {
            const qsizetype open = IsWord(Tokens, i, "AS") ? i + 1 : i + 3;
            qsizetype last = MatchingClose(Tokens, open);
            if (last >= n)
                break;
            if (IsWord(Tokens, last + 1, "VIRTUAL") || IsWord(Tokens, last + 1, "STORED")
                || IsWord(Tokens, last + 1, "PERSISTENT"))
                ++last;
            column.Options = Source(Line, Tokens, i, last);
            i = last + 1;
        } else if (IsWord(Tokens, i, "CHECK") && IsSymbol(Tokens, i + 1, '(')) {
            column.Check = BracketedSource(Line, Tokens, i + 1);
            i = past(i + 1);
        } else {
            // Up to the next clause the column is known to have.
            qsizetype last = i;
            while (last + 1 < n && !StartsColumnClause(Tokens, last + 1) && !IsWord(Tokens, last + 1, "DEFAULT")
                   && !IsWord(Tokens, last + 1, "NULL"))
                ++last;
            Text.NotCarried.append(QStringLiteral("column \"%1\" with %2").arg(column.Name, Source(Line, Tokens, i, last)));
            i = last + 1;
        }
    }
    if (column.Invisible)
        column.Options = (column.Options + QStringLiteral(" INVISIBLE")).trimmed();
    Text.Columns.append(column);
}

// A key line: [UNIQUE | FULLTEXT | SPATIAL] KEY `name` (columns) options, or PRIMARY KEY
// (columns) options. The comment is the index's; the other options are kept as written, but on
// the primary key, which the model has no place for them on.
bool ReadKeyLine(QStringView Line, const QList<TToken> &Tokens, TCreateText &Text)
{
    qsizetype i = 0;
    const bool primary = IsWord(Tokens, 0, "PRIMARY");
    while (IsWord(Tokens, i, "PRIMARY") || IsWord(Tokens, i, "UNIQUE") || IsWord(Tokens, i, "FULLTEXT")
           || IsWord(Tokens, i, "SPATIAL"))
        ++i;
    if (!IsWord(Tokens, i, "KEY") && !IsWord(Tokens, i, "INDEX"))
        return false;
    ++i;
    QString name = primary ? QStringLiteral("PRIMARY") : QString();
    if (i < Tokens.size() && (Tokens[i].Kind == TToken::Name || Tokens[i].Kind == TToken::Word))
        name = Tokens[i++].Text;
    if (!IsSymbol(Tokens, i, '('))
        return false;
    const qsizetype n = Tokens.size();
    i = std::min(MatchingClose(Tokens, i) + 1, n);
    QStringList options;
    while (i < n) {
        if (IsWord(Tokens, i, "COMMENT") && i + 1 < n && Tokens[i + 1].Kind == TToken::Literal) {
            if (primary)
                options << Source(Line, Tokens, i, i + 1);
            i += 2;
            continue;
        }
        const qsizetype start = i;
        do
            ++i;
        while (i < n && !IsWord(Tokens, i, "COMMENT"));
        options << Source(Line, Tokens, start, i - 1);
    }
    if (primary) {
        if (!options.isEmpty())
            Text.NotCarried.append(QStringLiteral("a primary key with %1").arg(options.join(u' ')));
        return true;
    }
    Text.Keys.append(name);
    Text.KeyOptions.insert(name, options.join(u' '));
    return true;
}

// The table's options after the brackets of its columns: NAME=VALUE each, as the server writes
// them, then a partitioning or system versioning, which a table made again from its model would
// not have.
void ReadTableOptions(QStringView Tail, TCreateText &Text)
{
    const QList<TToken> tokens = Tokens(Tail);
    const qsizetype n = tokens.size();
    qsizetype i = 0;
    while (i < n) {
        if (IsWord(tokens, i, "PARTITION")) {
            Text.Partitioned = true;
            return;
        }
        if (IsWord(tokens, i, "WITH") && IsWord(tokens, i + 1, "SYSTEM") && IsWord(tokens, i + 2, "VERSIONING")) {
            Text.SystemVersioned = true;
            i += 3;
            continue;
        }
        const qsizetype start = i;
        QStringList name;
        while (i < n && !IsSymbol(tokens, i, '='))
            name << tokens[i++].Text;
        if (i + 1 >= n) {
            Text.NotCarried.append(QStringLiteral("the table option %1").arg(Source(Tail, tokens, start, n - 1)));
            return;
        }
        qsizetype last = i + 1;
        if (IsSymbol(tokens, last, '('))
            last = std::min(MatchingClose(tokens, last), n - 1);
        const QString option = Source(Tail, tokens, start, last);
        const QString key = UpperCase(name.join(u' '));
        if (key == QLatin1String("ENGINE") || key == QLatin1String("TYPE"))
            Text.Engine = tokens[last].Text;
        else if (key != QLatin1String("COMMENT"))
            Text.Options.append(option);
        i = last + 1;
    }
}

// The lines of a CREATE TABLE text after its first: columns, keys and constraints up to the line
// that closes their brackets, and the table's options from there on. Literals never span lines:
// the server writes a line break in one as "\n".
TCreateText ReadCreateText(const QString &CreateText)
{
    TCreateText text;
    const QStringList lines = SplitLines(CreateText);
    for (qsizetype l = 1; l < lines.size(); ++l) {
        QStringView line = QStringView(lines[l]).trimmed();
        if (line.startsWith(u')')) {
            QStringList tail = lines.mid(l);
            tail[0] = QStringView(tail[0]).trimmed().sliced(1).toString();
            ReadTableOptions(tail.join(u'\n'), text);
            break;
        }
        if (line.endsWith(u','))
            line.chop(1);
        const QList<TToken> tokens = Tokens(line);
        if (tokens.isEmpty())
            continue;
        if (tokens[0].Kind == TToken::Name) {
            ReadColumnLine(line, tokens, text);
            continue;
        }
        if (ReadKeyLine(line, tokens, text))
            continue;
        TForeignKey key;
        if (ParseForeignKey(tokens, key)) {
            text.ForeignKeys.append(key);
            const qsizetype start = tokens[0].Start;
            text.KeyClauses.append({key.Name, key.ChildColumns, key.ParentDatabase, key.ParentTable, key.ParentColumns,
                                    Source(line, tokens, 0, key.End - 1), tokens[key.ParentFirst].Start - start,
                                    tokens[key.ParentLast].End - tokens[key.ParentFirst].Start});
            if (key.End < tokens.size())
                text.NotCarried.append(QStringLiteral("foreign key \"%1\" with %2")
                                           .arg(key.Name, Source(line, tokens, key.End, tokens.size() - 1)));
            continue;
        }
        qsizetype check = 0;
        TTableCheck tableCheck;
        if (IsWord(tokens, 0, "CONSTRAINT") && tokens.size() > 1 && tokens[1].Kind == TToken::Name) {
            tableCheck.Name = tokens[1].Text;
            check = 2;
        }
        if (IsWord(tokens, check, "CHECK") && IsSymbol(tokens, check + 1, '(')
            && MatchingClose(tokens, check + 1) == tokens.size() - 1) {
            tableCheck.Expression = BracketedSource(line, tokens, check + 1);
            text.Checks.append(tableCheck);
            continue;
        }
        text.NotCarried.append(line.toString());
    }
    return text;
}

// Each replacement of Pattern (ignoring case) by Replacement where Pattern starts outside the
// literals and quoted names of a MySQL text.
QString ReplaceOutsideQuotes(const QString &Text, QStringView Pattern, const QString &Replacement)
{
    QString result;
    result.reserve(Text.size() + 16);
    const QStringView text(Text);
    qsizetype i = 0;
    while (i < text.size()) {
        if (const qsizetype end = MySQLQuotedEnd(text, i); end > i) {
            result += text.sliced(i, end - i);
            i = end;
        } else if (SameTextView(text.sliced(i).left(Pattern.size()), Pattern)) {
            result += Replacement;
            i += Pattern.size();
        } else {
            result += text[i++];
        }
    }
    return result;
}

// The first occurrence of Pattern (ignoring case) outside quotes; -1 when there is none.
qsizetype IndexOutsideQuotes(QStringView Text, QStringView Pattern)
{
    qsizetype i = 0;
    while (i < Text.size()) {
        if (const qsizetype end = MySQLQuotedEnd(Text, i); end > i)
            i = end;
        else if (SameTextView(Text.sliced(i).left(Pattern.size()), Pattern))
            return i;
        else
            ++i;
    }
    return -1;
}

// A name read from the catalogue, as the object is named: exactly as the server keeps it (a
// column may begin with blanks).
QString NameOf(TRevEngRow Row, const QString &Column)
{
    return Text(Row, Column);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// What one reading keeps

struct TMySQLConnection::TCatalogueCache
{
    struct TTableStatus
    {
        QString Name;
        QString Options;
        QString Comment;
    };
    struct TColumnDetail
    {
        QString Name;
        QString CharacterSet;
        QString Collation;
        QString Comment;
        bool HasDefault = false;
        QString Default;
    };

    bool StatusRead = false;
    QString StatusFailure;
    // By the name as the server gives it, and by the name with its letter case folded (the
    // first of those that differ in letter case alone).
    QHash<QString, TTableStatus> Status;
    QHash<QString, TTableStatus> StatusFolded;

    bool DetailsRead = false;
    QString DetailsFailure;
    // By table name.
    QHash<QString, QList<TColumnDetail>> Details;

    // By table name, as far as a table was read.
    QHash<QString, QString> CreateTexts;

    bool SessionRead = false;
    TMySQLCodeSession Session;
};

TMySQLConnection::TMySQLConnection()
    : TServerDriverConnection(TNativeProvider::MySQL, DefaultPort), FCache(std::make_unique<TCatalogueCache>())
{
    NativeConnection->SetSpecificOption(QStringLiteral("UseUnicode"), QStringLiteral("FALSE"));
    Restructure = std::make_unique<TMySQLRestructure>(this);
}

TMySQLConnection::~TMySQLConnection() = default;

QString TMySQLConnection::GetRevEngSQL(int QueryKind)
{
    return CatalogueText(KCatalogue, QueryKind);
}

void TMySQLConnection::Connect()
{
    FCache = std::make_unique<TCatalogueCache>();
    TServerDriverConnection::Connect();
}

void TMySQLConnection::Disconnect()
{
    FCache = std::make_unique<TCatalogueCache>();
    TServerDriverConnection::Disconnect();
}

TMySQLConnection::TCatalogueCache &TMySQLConnection::Cache()
{
    return *FCache;
}

void TMySQLConnection::LogReadError(const QString &Text)
{
    // Logged as the catalogue steps log their failures, so that with ContinueOnError off the
    // reading stops here.
    RevEngGuarded(QString(), [&] { throw EQVRException(Text); });
}

QString TMySQLConnection::RevEngSchemaName()
{
    return Params->GetValue(ParamDatabaseName);
}

QString TMySQLConnection::QuoteRevEngValue(const QString &Value, QChar Quote)
{
    QString quoted = Value;
    // Between backquotes a backslash is no escape; in a string it is.
    if (Quote != u'`')
        quoted.replace(u'\\', QStringLiteral("\\\\"));
    return quoted.replace(Quote, QString(2, Quote));
}

const TMySQLCodeSession &TMySQLConnection::ReaderSession()
{
    TCatalogueCache &cache = Cache();
    if (!cache.SessionRead) {
        ForEachRow(GetRevEngSQL(rqSession), CatalogueValues(), [&](TRevEngRow Row) {
            cache.Session = {true, Text(Row, QStringLiteral("RE_MODE")), Text(Row, QStringLiteral("RE_CLIENT")),
                             Text(Row, QStringLiteral("RE_COLLATION"))};
        });
        cache.SessionRead = true;
    }
    return cache.Session;
}

bool TMySQLConnection::HasInformationSchema() const
{
    return !EndsWithText(DBID, QStringLiteral("3")) && !EndsWithText(DBID, QStringLiteral("4"));
}

QString TMySQLConnection::CleanTableComment(const QString &Comment)
{
    const QString trimmed = Comment.trimmed();
    const QStringList pieces = trimmed.split(u';');
    if (pieces.size() == 1)
        return Comment;
    // Old InnoDB versions append their notes after a ";": those pieces go, the rest stays as
    // written, semicolons included.
    QStringList kept;
    bool dropped = false;
    for (const QString &piece : pieces) {
        const QString upper = UpperCase(piece);
        if (upper.contains(QLatin1String("INNODB FREE"))
            || (upper.contains(QLatin1String(" REFER ")) && piece.contains(u'`'))) {
            dropped = true;
            continue;
        }
        kept.append(piece);
    }
    if (!dropped)
        return Comment;
    QString result = kept.join(u';').trimmed();
    if (result.endsWith(u';'))
        result.chop(1);
    return result;
}

QString TMySQLConnection::ViewCode(const QString &CreateText)
{
    QString code = CreateText;
    const qsizetype create = IndexOutsideQuotes(code, u"CREATE ");
    const qsizetype view = IndexOutsideQuotes(code, u" VIEW");
    if (create >= 0 && view > create) {
        QString head = QStringLiteral("CREATE");
        const QStringView clauses = QStringView(code).sliced(create + 7, std::max<qsizetype>(view - create - 7, 0));
        const QList<TToken> tokens = Tokens(clauses);
        for (qsizetype i = 0; i < tokens.size(); ++i) {
            if (IsWord(tokens, i, "ALGORITHM") && IsSymbol(tokens, i + 1, '=') && i + 2 < tokens.size()
                && !IsWord(tokens, i + 2, "UNDEFINED"))
                head += QStringLiteral(" ALGORITHM=") + UpperCase(tokens[i + 2].Text);
            else if (IsWord(tokens, i, "SECURITY") && IsWord(tokens, i + 1, "INVOKER"))
                head += QStringLiteral(" SQL SECURITY INVOKER");
        }
        code = head + code.mid(view);
    }
    static const struct
    {
        const char16_t *Pattern;
        const char *Replacement;
    } layout[] = {
        {u",`", "\r\n,`"},       {u" FROM", "\r\nFROM"},         {u" WHERE", "\r\nWHERE"},
        {u" SELECT", "\r\nSELECT"}, {u" AND ", "\r\nAND "},      {u" OR ", "\r\nOR "},
        {u" ON ", "\r\nON "},     {u" ON(", "\r\nON("},           {u" LEFT JOIN ", "\r\nLEFT JOIN "},
        {u" RIGHT JOIN ", "\r\nRIGHT JOIN "},
    };
    for (const auto &step : layout) {
        const QStringView pattern(step.Pattern);
        // The comma opens no quote: the backquote after it begins the name that is kept.
        if (pattern.startsWith(u',')) {
            QString result;
            const QString split = ReplaceOutsideQuotes(code, u",", QStringLiteral("\x01"));
            result.reserve(split.size() + 16);
            for (qsizetype i = 0; i < split.size(); ++i) {
                if (split[i] != u'\x01') {
                    result += split[i];
                    continue;
                }
                if (i + 1 < split.size() && split[i + 1] == u'`')
                    result += LineBreak;
                result += u',';
            }
            code = result;
            continue;
        }
        code = ReplaceOutsideQuotes(code, pattern, QString::fromLatin1(step.Replacement));
    }
    return code;
}

// ---------------------------------------------------------------------------------------------
// Name lists

void TMySQLConnection::GetTableNames(QStringList &List, bool)
{
    std::unique_ptr<TDBQuery> query = CreateQuery();
    try {
        query->GetSQL().append(GetRevEngSQL(rqFullTables));
        query->Open();
    } catch (const std::exception &) {
        query->Close();
        query->GetSQL().clear();
        query->GetSQL().append(GetRevEngSQL(rqTablesOnly));
        query->Open();
    }
    const bool typed = query->Fields().size() > 1;
    for (query->First(); !query->Eof(); query->Next())
        if (!typed || UpperCase(query->GetFieldAsString(1)) == QLatin1String("BASE TABLE"))
            List.append(query->GetFieldAsString(0));
}

void TMySQLConnection::GetViewNames(QStringList &List, bool)
{
    std::unique_ptr<TDBQuery> query = CreateQuery();
    query->GetSQL().append(GetRevEngSQL(rqFullTables));
    query->Open();
    if (query->Fields().size() < 2)
        return;
    for (query->First(); !query->Eof(); query->Next())
        if (UpperCase(query->GetFieldAsString(1)) == QLatin1String("VIEW"))
            List.append(query->GetFieldAsString(0));
}

void TMySQLConnection::GetProcedureNames(QStringList &List, bool)
{
    ForEachRow(GetRevEngSQL(rqRoutineNames), CatalogueValues(),
               [&](TRevEngRow Row) { List.append(Text(Row, QStringLiteral("ROUTINE_NAME"))); });
}

// ---------------------------------------------------------------------------------------------
// Tables

void TMySQLConnection::RevEngTables(TQVRDataDictionary *Dictionary)
{
    FCache = std::make_unique<TCatalogueCache>();
    RevEngGuarded(QStringLiteral("Error while retrieving tables."), [&] {
        QStringList names;
        GetTableNames(names, true);
        // The selection is looked up once for every table: a search of the list for each would
        // grow with the square of the tables.
        QSet<QString> selected;
        for (const QString &name : std::as_const(SelectedObjects))
            selected.insert(UpperCase(name));
        for (const QString &name : std::as_const(names)) {
            if (!selected.contains(UpperCase(name)))
                continue;
            auto *entity = static_cast<TQVREntity *>(Dictionary->AddObject(&TQVREntity::ClassInfo, true));
            entity->SetName(name);
            Log(psInfo, entity, QStringLiteral("Adding table \"%1\".").arg(entity->GetName()));
            DoObjectAdded(entity);
            RevEngGuarded(QStringLiteral("Error while retrieving table \"%1\".").arg(entity->GetName()), [&] {
                ReadTableStatus(entity);
                ReadColumns(entity);
                ReadIndexes(entity);
                if (HasInformationSchema())
                    ReadColumnDetails(entity);
            });
        }
    });
}

void TMySQLConnection::ReadTableStatus(TQVREntity *Entity)
{
    TCatalogueCache &cache = Cache();
    if (!cache.StatusRead) {
        cache.StatusRead = true;
        try {
            std::unique_ptr<TDBQuery> query = CreateQuery();
            query->GetSQL().append(GetRevEngSQL(rqTableStatus));
            query->Open();
            // TYPE on servers before 4.1, ENGINE after.
            const bool hasType = query->FieldByName(QStringLiteral("TYPE")) != NoField;
            const QString optionsColumn = hasType ? QStringLiteral("TYPE") : QStringLiteral("ENGINE");
            const QString optionsName = hasType ? QStringLiteral("TYPE = ") : QStringLiteral("ENGINE = ");
            const bool hasOptions = hasType || query->FieldByName(QStringLiteral("ENGINE")) != NoField;
            for (query->First(); !query->Eof(); query->Next()) {
                TCatalogueCache::TTableStatus status;
                status.Name = Text(*query, QStringLiteral("NAME"));
                if (hasOptions)
                    status.Options = optionsName + UpperCase(Text(*query, optionsColumn));
                status.Comment = Text(*query, QStringLiteral("COMMENT"));
                if (!cache.Status.contains(status.Name))
                    cache.Status.insert(status.Name, status);
                if (const QString folded = UpperCase(status.Name); !cache.StatusFolded.contains(folded))
                    cache.StatusFolded.insert(folded, status);
            }
        } catch (const std::exception &E) {
            cache.StatusFailure = ExceptionText(E);
        }
    }
    // Each table fails as its own statement would.
    if (!cache.StatusFailure.isEmpty())
        throw EQVRException(cache.StatusFailure);
    // Names of tables are case-sensitive on most systems, so two may differ in letter case
    // alone: the table of that exact name first.
    auto status = cache.Status.constFind(Entity->GetName());
    if (status == cache.Status.cend()) {
        status = cache.StatusFolded.constFind(UpperCase(Entity->GetName()));
        if (status == cache.StatusFolded.cend())
            return;
    }
    Entity->TableOptions = status->Options;
    Entity->Comment = CleanTableComment(status->Comment);
}

void TMySQLConnection::ReadColumns(TQVREntity *Entity)
{
    const QString tableName = Entity->GetName();
    RevEngGuarded(QStringLiteral("Error while retrieving columns for table \"%1\".").arg(tableName), [&] {
        std::unique_ptr<TDBQuery> query = CreateQuery();
        query->GetSQL().append(FillCatalogueSQL(GetRevEngSQL(rqShowColumns), CatalogueValues(Entity)));
        query->Open();
        for (query->First(); !query->Eof(); query->Next()) {
            const TRevEngRow row(*query);
            auto *attribute = static_cast<TQVRAttribute *>(Entity->AddChild(&TQVRAttribute::ClassInfo, true));
            attribute->SetName(NameOf(row, QStringLiteral("FIELD")));
            Log(psInfo, attribute, QStringLiteral("Adding column \"%1.%2\".").arg(tableName, attribute->GetName()));
            RevEngGuarded(QStringLiteral("Error while retrieving column \"%1.%2\".").arg(tableName, attribute->GetName()),
                          [&] {
                              attribute->SetNotNull(!StartsWithText(Text(row, QStringLiteral("NULL")), QStringLiteral("Y")));
                              const QString defaultColumn = QStringLiteral("DEFAULT");
                              QString defaultValue = Text(row, defaultColumn);
                              if (defaultValue.isEmpty() && HasValue(row, defaultColumn))
                                  defaultValue = QStringLiteral("''");
                              attribute->SetDefaultValue(defaultValue);
                              ParseDataTypeText(query->GetFieldAsString(1), attribute->GetDataType());
                              if (UpperCase(Text(row, QStringLiteral("EXTRA"))).contains(QLatin1String("AUTO_INCREMENT")))
                                  attribute->GetDataType()->SetAutoNumber(true);
                          });
        }
    });
    ReadColumnClauses(Entity);
}

QString TMySQLConnection::CreateTableText(const QString &TableName)
{
    TCatalogueCache &cache = Cache();
    if (const auto found = cache.CreateTexts.constFind(TableName); found != cache.CreateTexts.cend())
        return *found;
    std::unique_ptr<TDBQuery> query = CreateQuery();
    query->GetSQL().append(FillCatalogueSQL(GetRevEngSQL(rqShowCreateTable), CatalogueValues(TableName)));
    query->Open();
    QString text;
    if (!query->Eof() && !query->IsFieldNull(1))
        text = query->GetFieldAsString(1);
    cache.CreateTexts.insert(TableName, text);
    return text;
}

// What SHOW COLUMNS and SHOW TABLE STATUS do not show, from the table's CREATE text: ON UPDATE,
// the expression of a generated column, INVISIBLE, column and table checks, and the table's
// options but its engine and comment (its character set and collation, row format,
// AUTO_INCREMENT counter and the rest, as the server writes them).
void TMySQLConnection::ReadColumnClauses(TQVREntity *Entity)
{
    const QString tableName = Entity->GetName();
    RevEngGuarded(QStringLiteral("Error while retrieving columns for table \"%1\".").arg(tableName), [&] {
        const TCreateText text = ReadCreateText(CreateTableText(tableName));
        if (!text.Options.isEmpty())
            Entity->TableOptions = (Entity->TableOptions + u' ' + text.Options.join(u' ')).trimmed();
        for (const TColumnClauses &clauses : text.Columns) {
            TQVRAttribute *attribute = FindAttribute(Entity, clauses.Name);
            if (!attribute)
                continue;
            if (!clauses.Options.isEmpty())
                attribute->AttributeOptions = clauses.Options;
            if (!clauses.Check.isEmpty())
                attribute->CheckConstraint->Value = clauses.Check;
        }
        for (const TTableCheck &check : text.Checks) {
            TQVRConstraint *constraint = Entity->AddConstraint(ctCheck, clTableConstraint);
            constraint->SetLiteralName(check.Name);
            constraint->Value = check.Expression;
        }
    });
}

// ---------------------------------------------------------------------------------------------
// What a rebuild asks before its first statement

QList<TMySQLTableOption> MySQLTableOptions(const QString &Options)
{
    QList<TMySQLTableOption> options;
    const QStringView text(Options);
    const QList<TToken> tokens = Tokens(text);
    const qsizetype n = tokens.size();
    qsizetype i = 0;
    while (i < n) {
        const qsizetype start = i;
        QStringList name;
        while (i < n && !IsSymbol(tokens, i, '='))
            name << tokens[i++].Text;
        if (i + 1 >= n)
            break;
        qsizetype last = i + 1;
        if (IsSymbol(tokens, last, '('))
            last = std::min(MatchingClose(tokens, last), n - 1);
        options.append({UpperCase(name.join(u' ')), Source(text, tokens, start, last), tokens[last].Text});
        i = last + 1;
    }
    return options;
}

QString TMySQLForeignKey::ClauseTo(const QString &Parent) const
{
    QString clause = Clause;
    return clause.replace(ParentStart, ParentLength, Parent);
}

QList<TMySQLForeignKey> TMySQLConnection::ReadForeignKeys(const QString &TableName, const QString &Schema)
{
    std::unique_ptr<TDBQuery> query = CreateQuery();
    query->GetSQL().append(Schema.isEmpty() ? FillCatalogueSQL(GetRevEngSQL(rqShowCreateTable), CatalogueValues(TableName))
                                            : FillCatalogueSQL(GetRevEngSQL(rqShowCreateTableIn), CatalogueValues(TableName, Schema)));
    query->Open();
    if (query->Eof())
        throw EQVRException(QStringLiteral("The database has no table \"%1\".").arg(TableName));
    return ReadCreateText(query->GetFieldAsString(1)).KeyClauses;
}

TMySQLConnection::TTableFacts TMySQLConnection::ReadTableFacts(const QString &TableName, bool Users, bool Everywhere)
{
    TTableFacts facts;
    const TSQLValues table = CatalogueValues(TableName);
    // A connection that gives no catalogue text of its own (a test's) has nothing to ask with.
    if (GetRevEngSQL(rqTableFacts).isEmpty())
        return facts;
    facts.Known = true;
    ForEachRow(GetRevEngSQL(rqTableFacts), table, [&](TRevEngRow Row) {
        facts.TableType = Text(Row, QStringLiteral("TABLE_TYPE"));
        facts.AutoIncrement = Text(Row, QStringLiteral("AUTO_INCREMENT"));
        facts.User = Text(Row, QStringLiteral("RE_USER"));
        facts.MaySetDefiner = Integer(Row, QStringLiteral("RE_SET_USER")) > 0;
        facts.Session = {true, Text(Row, QStringLiteral("RE_MODE")), Text(Row, QStringLiteral("RE_CLIENT")),
                         Text(Row, QStringLiteral("RE_COLLATION"))};
    });
    if (facts.TableType.isEmpty())
        throw EQVRException(QStringLiteral("The database has no table \"%1\".").arg(TableName));

    // The text as it is now, not as the last reading saw it.
    std::unique_ptr<TDBQuery> query = CreateQuery();
    query->GetSQL().append(FillCatalogueSQL(GetRevEngSQL(rqShowCreateTable), table));
    query->Open();
    const TCreateText text = ReadCreateText(query->Eof() ? QString() : query->GetFieldAsString(1));
    for (const TColumnClauses &column : text.Columns) {
        facts.Columns.append(column.Name);
        if (column.Invisible)
            facts.InvisibleColumns.append(column.Name);
    }
    facts.Keys = text.Keys;
    facts.KeyOptions = text.KeyOptions;
    for (const TTableCheck &check : text.Checks)
        facts.Checks.append(check.Name);
    facts.ForeignKeys = text.KeyClauses;
    facts.Engine = text.Engine;
    facts.Options = text.Options;
    facts.Partitioned = text.Partitioned;
    facts.SystemVersioned = text.SystemVersioned;
    facts.NotCarried = text.NotCarried;

    ForEachRow(GetRevEngSQL(rqTriggerFacts), table, [&](TRevEngRow Row) {
        facts.Triggers.append({Text(Row, QStringLiteral("TRIGGER_NAME")), Text(Row, QStringLiteral("EVENT_OBJECT_TABLE")),
                               Text(Row, QStringLiteral("DEFINER")),
                               {true, Text(Row, QStringLiteral("SQL_MODE")), Text(Row, QStringLiteral("CHARACTER_SET_CLIENT")),
                                Text(Row, QStringLiteral("COLLATION_CONNECTION"))},
                               Text(Row, QStringLiteral("ACTION_STATEMENT"))});
    });
    QList<std::pair<QString, QString>> elsewhere;
    const auto addReference = [&](TRevEngRow Row) {
        const QString schema = Text(Row, QStringLiteral("TABLE_SCHEMA"));
        const QString child = Text(Row, QStringLiteral("TABLE_NAME"));
        const QString name = Text(Row, QStringLiteral("CONSTRAINT_NAME"));
        // The table's own keys that point at itself are made again with it.
        if (schema == RevEngSchemaName() && child == TableName)
            return;
        // A key of another database: its columns come from its own table.
        if (!HasValue(Row, QStringLiteral("COLUMN_NAME"))) {
            if (!elsewhere.contains(std::pair(schema, child)))
                elsewhere.append({schema, child});
            return;
        }
        if (HasValue(Row, QStringLiteral("REFERENCED_TABLE_NAME")) && Text(Row, QStringLiteral("REFERENCED_TABLE_NAME")) != TableName)
            return;
        if (facts.References.isEmpty() || facts.References.last().Schema != schema || facts.References.last().Table != child
            || facts.References.last().Name != name)
            facts.References.append({schema, child, name, {}, {}, {}, {}});
        TTableFacts::TReference &reference = facts.References.last();
        reference.Columns.append(Text(Row, QStringLiteral("COLUMN_NAME")));
        reference.ParentColumns.append(Text(Row, QStringLiteral("REFERENCED_COLUMN_NAME")));
        reference.Types.append(Text(Row, QStringLiteral("COLUMN_TYPE")));
        reference.Collations.append(Text(Row, QStringLiteral("COLLATION_NAME")));
    };
    ForEachRow(GetRevEngSQL(Everywhere ? rqReferencesEverywhere : rqReferences), table, addReference);
    for (const auto &[schema, child] : std::as_const(elsewhere))
        ForEachRow(GetRevEngSQL(rqReferencesIn), CatalogueValues(child, schema), addReference);
    if (!Users)
        return facts;

    ForEachRow(GetRevEngSQL(rqViewUsers), table, [&](TRevEngRow Row) {
        facts.Users.append({QStringLiteral("view"), Text(Row, QStringLiteral("TABLE_SCHEMA")), Text(Row, QStringLiteral("TABLE_NAME")),
                            Text(Row, QStringLiteral("VIEW_DEFINITION"))});
    });
    ForEachRow(GetRevEngSQL(rqRoutineUsers), table, [&](TRevEngRow Row) {
        facts.Users.append({LowerCase(Text(Row, QStringLiteral("ROUTINE_TYPE"))), Text(Row, QStringLiteral("ROUTINE_SCHEMA")),
                            Text(Row, QStringLiteral("ROUTINE_NAME")),
                            HasValue(Row, QStringLiteral("ROUTINE_DEFINITION")) ? Text(Row, QStringLiteral("ROUTINE_DEFINITION"))
                                                                                 : QString()});
    });
    ForEachRow(GetRevEngSQL(rqGrants), table, [&](TRevEngRow Row) {
        const QString column = Text(Row, QStringLiteral("COLUMN_NAME"));
        facts.Grants.append(Text(Row, QStringLiteral("PRIVILEGE_TYPE"))
                            + (column.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(column)) + QStringLiteral(" to ")
                            + Text(Row, QStringLiteral("GRANTEE")));
    });
    return facts;
}

QHash<QString, std::pair<QString, QString>> TMySQLConnection::ReadColumnTypes(const QString &TableName)
{
    QHash<QString, std::pair<QString, QString>> types;
    ForEachRow(GetRevEngSQL(rqColumnTypes), CatalogueValues(TableName), [&](TRevEngRow Row) {
        types.insert(Text(Row, QStringLiteral("COLUMN_NAME")),
                     {Text(Row, QStringLiteral("COLUMN_TYPE")), Text(Row, QStringLiteral("COLLATION_NAME"))});
    });
    return types;
}

void TMySQLConnection::ReadIndexes(TQVREntity *Entity)
{
    const QString tableName = Entity->GetName();
    struct TIndexRow
    {
        bool NonUnique = false;
        QString KeyName;
        int Sequence = 0;
        QString ColumnName;
        QString Collation;
        QString SubPart;
        QString IndexType;
        QString Comment;
    };
    QList<TIndexRow> rows;
    // One statement for the indexes and the key.
    const bool read = RevEngGuarded(QStringLiteral("Error while retrieving indexes for table \"%1\".").arg(tableName), [&] {
        std::unique_ptr<TDBQuery> query = CreateQuery();
        query->GetSQL().append(FillCatalogueSQL(GetRevEngSQL(rqShowIndex), CatalogueValues(Entity)));
        query->Open();
        for (query->First(); !query->Eof(); query->Next()) {
            TIndexRow row;
            row.NonUnique = query->GetFieldAsString(1) != QLatin1String("0");
            row.KeyName = query->GetFieldAsString(2);
            row.Sequence = query->GetFieldAsString(3).toInt();
            row.ColumnName = query->GetFieldAsString(4);
            row.Collation = query->GetFieldAsString(5);
            row.SubPart = query->GetFieldAsString(7);
            row.IndexType = query->GetFieldAsString(10);
            // Index_comment, from MySQL 5.5 and MariaDB 5.5 on.
            if (query->Fields().size() > 12)
                row.Comment = query->GetFieldAsString(12);
            rows.append(row);
        }
    });

    if (read) {
        QHash<QString, QString> keyOptions;
        RevEngGuarded(QStringLiteral("Error while retrieving indexes for table \"%1\".").arg(tableName),
                      [&] { keyOptions = ReadCreateText(CreateTableText(tableName)).KeyOptions; });
        for (const TIndexRow &row : std::as_const(rows)) {
            if (UpperCase(row.KeyName) == QLatin1String("PRIMARY"))
                continue;
            TQVRIndex *index = nullptr;
            if (row.Sequence > 1) {
                index = static_cast<TQVRIndex *>(Entity->Indexes->FindByName(row.KeyName));
                if (!index) {
                    LogReadError(QStringLiteral("Error while retrieving index \"%1.%2\". Unable to find index in data dictionary.")
                                     .arg(tableName, row.KeyName));
                    continue;
                }
            } else {
                RevEngGuarded(QStringLiteral("Error while retrieving index \"%1.%2\".").arg(tableName, row.KeyName), [&] {
                    index = static_cast<TQVRIndex *>(Entity->AddChild(&TQVRIndex::ClassInfo, true));
                    index->SetLiteralName(row.KeyName);
                    if (!row.NonUnique)
                        index->IndexType = QStringLiteral("UNIQUE");
                    else if (row.IndexType == QLatin1String("FULLTEXT") || row.IndexType == QLatin1String("SPATIAL"))
                        index->IndexType = row.IndexType;
                    index->SortOption = row.Collation == QLatin1String("A") ? QString() : QStringLiteral("DESC");
                    index->Comment = row.Comment;
                    // The options the CREATE text writes after the key's columns (USING HASH,
                    // IGNORED, KEY_BLOCK_SIZE, a parser), which SHOW INDEX does not all show.
                    index->IndexOptions = keyOptions.value(row.KeyName);
                });
            }
            const TQVRAttribute *attribute = FindAttribute(Entity, row.ColumnName);
            if (!index || !attribute)
                continue;
            // A prefix length and a descending order belong to the column of the index.
            TQVRIndexColumn *column = index->AddColumn(attribute);
            QStringList sort;
            // SHOW INDEX gives a SPATIAL key's column the length of its stored form (32), which
            // is no prefix: the key takes none.
            if (!row.SubPart.isEmpty() && row.IndexType != QLatin1String("SPATIAL"))
                sort << u'(' + row.SubPart + u')';
            if (row.Collation == QLatin1String("D"))
                sort << QStringLiteral("DESC");
            column->SortOption = sort.join(u' ');
        }
    }

    Entity->PKConstraint->SetNameTemplate(QString());
    if (!read)
        return;
    if (!rows.isEmpty())
        Log(psInfo, Entity, QStringLiteral("Adding primary key constraint for \"%1\".").arg(tableName));
    for (const TIndexRow &row : std::as_const(rows))
        if (UpperCase(row.KeyName) == QLatin1String("PRIMARY"))
            if (const TQVRAttribute *attribute = FindAttribute(Entity, row.ColumnName);
                attribute && !Entity->PKConstraint->AttributeIDs.HasAttribute(attribute))
                Entity->PKConstraint->AttributeIDs.AddAttribute(attribute);
}

void TMySQLConnection::ReadColumnDetails(TQVREntity *Entity)
{
    TCatalogueCache &cache = Cache();
    if (!cache.DetailsRead) {
        cache.DetailsRead = true;
        try {
            // MariaDB from 10.2.7 on shows defaults as SQL: literals quoted, NULL for none.
            bool sqlDefaults = false;
            ForEachRow(GetRevEngSQL(rqServerVersion), CatalogueValues(), [&](TRevEngRow Row) {
                const QString version = Row.Text(QStringLiteral("VERSION()"));
                const QStringList parts = version.section(u'-', 0, 0).split(u'.');
                const int number = parts.value(0).toInt() * 10000 + parts.value(1).toInt() * 100 + parts.value(2).toInt();
                sqlDefaults = version.contains(QLatin1String("MariaDB")) && number >= 100207;
            });
            ForEachRow(GetRevEngSQL(rqColumnDetails), CatalogueValues(), [&](TRevEngRow Row) {
                TCatalogueCache::TColumnDetail detail;
                detail.Name = Text(Row, QStringLiteral("COLUMN_NAME"));
                detail.CharacterSet = Text(Row, QStringLiteral("CHARACTER_SET_NAME"));
                detail.Collation = Text(Row, QStringLiteral("COLLATION_NAME"));
                detail.Comment = Text(Row, QStringLiteral("COLUMN_COMMENT"));
                if (sqlDefaults) {
                    detail.HasDefault = true;
                    const QString value = Text(Row, QStringLiteral("COLUMN_DEFAULT"));
                    if (value != QLatin1String("NULL"))
                        detail.Default = value;
                }
                cache.Details[Text(Row, QStringLiteral("TABLE_NAME"))].append(detail);
            });
        } catch (const std::exception &) {
            // Column details are extras: without them the columns stay as SHOW COLUMNS gave them.
            cache.Details.clear();
        }
    }
    const auto found = cache.Details.constFind(Entity->GetName());
    if (found == cache.Details.cend())
        return;
    for (const TCatalogueCache::TColumnDetail &detail : *found) {
        TQVRAttribute *attribute = FindAttribute(Entity, detail.Name);
        if (!attribute)
            continue;
        attribute->GetDataType()->SetCharacterSet(detail.CharacterSet);
        attribute->Collate = detail.Collation;
        attribute->Comment = detail.Comment;
        if (detail.HasDefault)
            attribute->SetDefaultValue(detail.Default);
    }
}

// ---------------------------------------------------------------------------------------------
// Relationships

void TMySQLConnection::RevEngRelationships(TQVRDataDictionary *Dictionary)
{
    RevEngGuarded(QStringLiteral("Error while retrieving relationships. "), [&] {
        QStringList names;
        GetTableNames(names, true);
        const QString database = RevEngSchemaName();
        TRelationshipIndex relationships(Dictionary);
        for (const QString &name : std::as_const(names)) {
            // A relationship needs its child in the model: the CREATE text of a table that is
            // not there is not sent for.
            TQVREntity *child = Dictionary->FindEntity(name);
            if (!child)
                continue;
            QString createText;
            try {
                createText = CreateTableText(name);
            } catch (const std::exception &) {
                continue;
            }
            for (const TForeignKey &key : ReadCreateText(createText).ForeignKeys) {
                // A parent in another database is not the table of that name in this one.
                if (!key.ParentDatabase.isEmpty() && key.ParentDatabase != database)
                    continue;
                if (key.ChildColumns.size() != key.ParentColumns.size())
                    continue;
                TQVREntity *parent = Dictionary->FindEntity(key.ParentTable);
                if (!parent)
                    continue;
                TQVRRelationship *relationship = relationships.Find(child, key.Name);
                if (!relationship) {
                    relationship =
                        static_cast<TQVRRelationship *>(Dictionary->AddObject(&TQVRRelationship::ClassInfo, true));
                    relationship->SetParentObjectID(parent->ID);
                    relationship->SetChildObjectID(child->ID);
                    relationship->FKConstraint->SetLiteralName(key.Name);
                    relationship->SetLiteralName(key.Name);
                    Log(psInfo, relationship, QStringLiteral("Adding relationship \"%1\".").arg(relationship->GetName()));
                    DoObjectAdded(relationship);
                    relationships.Add(relationship, key.Name);
                }
                relationship->DeleteAllPairs();
                relationship->DeleteRule = TRefIntAction(key.DeleteRule);
                relationship->UpdateRule = TRefIntAction(key.UpdateRule);
                for (qsizetype i = 0; i < key.ChildColumns.size(); ++i) {
                    const TQVRAttribute *parentColumn = FindAttribute(parent, key.ParentColumns[i]);
                    const TQVRAttribute *childColumn = FindAttribute(child, key.ChildColumns[i]);
                    if (parentColumn && childColumn)
                        relationship->AddPair(parentColumn->ID, childColumn->ID);
                }
            }
        }
    });
    // The CREATE texts served the one reading.
    Cache().CreateTexts.clear();
}

// ---------------------------------------------------------------------------------------------
// Triggers, routines, views

void TMySQLConnection::RevEngModelTriggers(TQVRDataDictionary *Dictionary)
{
    if (!HasInformationSchema())
        return;
    try {
        std::unique_ptr<TDBQuery> query = CreateQuery();
        query->GetSQL().append(FillCatalogueSQL(GetRevEngSQL(rqModelTriggers), CatalogueValues()));
        query->Open();
        for (query->First(); !query->Eof(); query->Next()) {
            const TRevEngRow row(*query);
            TQVREntity *entity = Dictionary->FindEntity(NameOf(row, QStringLiteral("EVENT_OBJECT_TABLE")));
            if (!entity)
                continue;
            auto *trigger = static_cast<TQVRTrigger *>(entity->AddChild(&TQVRTrigger::ClassInfo, true));
            trigger->SetName(NameOf(row, QStringLiteral("TRIGGER_NAME")));
            Log(psInfo, trigger, QStringLiteral("Adding trigger \"%1.%2\".").arg(entity->GetName(), trigger->GetName()));
            RevEngGuarded(QStringLiteral("Error while retrieving trigger \"%1.%2\".").arg(entity->GetName(), trigger->GetName()),
                          [&] {
                              // The statement as it was written, with its definer, under the
                              // session it was made in: the trigger is made again as it was, and
                              // the server's dump writes it again as it did.
                              std::unique_ptr<TDBQuery> text = CreateQuery();
                              text->GetSQL().append(
                                  FillCatalogueSQL(GetRevEngSQL(rqShowCreateTrigger), CatalogueValues(trigger->GetName())));
                              text->Open();
                              const QString statement = text->Eof() || text->IsFieldNull(2) ? QString() : text->GetFieldAsString(2);
                              if (const QString code = MySQLTriggerCode(statement); !code.isEmpty()) {
                                  TMySQLCodeSession made;
                                  made.HasMode = true;
                                  made.Mode = text->GetFieldAsString(1);
                                  made.Client = text->GetFieldAsString(3);
                                  made.Collation = text->GetFieldAsString(4);
                                  trigger->SetReadCode(MySQLStatementPrefix(MySQLCodeSession(made, ReaderSession(), statement))
                                                           + code,
                                                       TCodeForm::TextWithName);
                                  return;
                              }
                              // Where the server does not show the statement: the table goes by
                              // the name the model gives it, without its database, so that the
                              // trigger is made on the table of that name in another one, and
                              // follows its table to a new name.
                              const QString code = QStringLiteral("CREATE TRIGGER %triggername%") + LineBreak
                                                   + Text(row, QStringLiteral("ACTION_TIMING")) + u' '
                                                   + Text(row, QStringLiteral("EVENT_MANIPULATION"))
                                                   + QStringLiteral(" ON %quotedsimpletablename%") + LineBreak
                                                   + QStringLiteral("FOR EACH ROW") + LineBreak
                                                   + Text(row, QStringLiteral("ACTION_STATEMENT"));
                              trigger->SetReadCode(code.trimmed(), TCodeForm::TextWithName);
                          });
        }
    } catch (const ERevEngStopped &) {
        throw;
    } catch (const std::exception &) {
    }
}

QString TMySQLConnection::RoutineCode(const QString &CreateText, const TMySQLCodeSession &Session)
{
    const QStringView text(CreateText);
    const qsizetype n = text.size();
    // The head's words up to FUNCTION or PROCEDURE; the definer's quoted names are passed over.
    QString head;
    QStringView kind;
    qsizetype i = 0;
    while (i < n && kind.isEmpty()) {
        const QChar c = text[i];
        if (c == u'`' || c == u'"' || c == u'\'') {
            i = SQLQuotedEnd(text, i, c);
        } else if (IsSQLIdentChar(c)) {
            const qsizetype start = i;
            while (i < n && IsSQLIdentChar(text[i]))
                ++i;
            const QStringView word = text.sliced(start, i - start);
            if (head.isEmpty() && !SameTextView(word, QLatin1String("CREATE")))
                return QString();
            if (head.isEmpty())
                head = QStringLiteral("CREATE ");
            else if (SameTextView(word, QLatin1String("AGGREGATE")))
                head += word.toString() + u' ';
            else if (SameTextView(word, QLatin1String("FUNCTION")) || SameTextView(word, QLatin1String("PROCEDURE")))
                kind = word;
        } else {
            ++i;
        }
    }
    // The name, with its database when one is written: the routine is made in the database the
    // code runs on.
    qsizetype nameEnd = -1;
    for (;;) {
        while (i < n && text[i].unicode() <= 32)
            ++i;
        if (i >= n)
            break;
        if (text[i] == u'`' || text[i] == u'"')
            i = SQLQuotedEnd(text, i, text[i]);
        else if (IsSQLIdentChar(text[i]))
            while (i < n && IsSQLIdentChar(text[i]))
                ++i;
        else
            break;
        nameEnd = i;
        if (i >= n || text[i] != u'.')
            break;
        ++i;
    }
    if (kind.isEmpty() || nameEnd < 0)
        return QString();
    return MySQLStatementPrefix(Session) + head + kind.toString() + QStringLiteral(" %procname%")
           + text.sliced(nameEnd).toString();
}

void TMySQLConnection::RevEngProcedures(TQVRDataDictionary *Dictionary)
{
    struct TRoutine
    {
        QString Name;
        bool Function = false;
        QString Definer;
    };
    QList<TRoutine> routines;
    if (!ForEachRowLogged(GetRevEngSQL(rqRoutines), CatalogueValues(), QStringLiteral("Error while retrieving procedures. "),
                          [&](TRevEngRow Row) {
                              routines.append({Text(Row, QStringLiteral("ROUTINE_NAME")),
                                               Text(Row, QStringLiteral("ROUTINE_TYPE")) == QLatin1String("FUNCTION"),
                                               Text(Row, QStringLiteral("DEFINER"))});
                          }))
        return;
    // A statement for each routine: nothing else gives its text as it was written.
    for (const TRoutine &routine : std::as_const(routines)) {
        RevEngGuarded(QStringLiteral("Error while retrieving procedure \"%1\".").arg(routine.Name), [&] {
            std::unique_ptr<TDBQuery> query = CreateQuery();
            query->GetSQL().append(FillCatalogueSQL(GetRevEngSQL(routine.Function ? rqShowCreateFunction : rqShowCreateProcedure),
                                                    CatalogueValues(routine.Name)));
            query->Open();
            // The text is there for the routine's definer and for users who may read every
            // routine; a routine without it would be made again without a body.
            if (query->Eof() || query->IsFieldNull(2)) {
                Log(psWarning, nullptr,
                    QStringLiteral("%1 \"%2\" is left out: the server shows its text only to its definer (%3) and to users "
                                   "who may read every routine.")
                        .arg(routine.Function ? QStringLiteral("Function") : QStringLiteral("Procedure"), routine.Name,
                             routine.Definer));
                return;
            }
            const QString createText = query->GetFieldAsString(2);
            TMySQLCodeSession made;
            made.HasMode = true;
            made.Mode = query->GetFieldAsString(1);
            made.Client = query->GetFieldAsString(3);
            made.Collation = query->GetFieldAsString(4);
            const QString code = RoutineCode(createText, MySQLCodeSession(made, ReaderSession(), createText));
            if (code.isEmpty())
                throw EQVRException(QStringLiteral("The server's text of it is no CREATE statement."));
            auto *procedure = static_cast<TQVRProcedure *>(Dictionary->AddObject(&TQVRProcedure::ClassInfo, true));
            procedure->SetName(routine.Name);
            Log(psInfo, procedure, QStringLiteral("Adding procedure \"%1\".").arg(procedure->GetName()));
            DoObjectAdded(procedure);
            procedure->SetReadCode(code, TCodeForm::TextWithName);
        });
    }
}

void TMySQLConnection::RevEngViews(TQVRDataDictionary *Dictionary)
{
    RevEngGuarded(QStringLiteral("Error while retrieving views. "), [&] {
        QStringList names;
        GetViewNames(names, true);
        for (const QString &name : std::as_const(names)) {
            auto *view = static_cast<TQVRView *>(Dictionary->AddObject(&TQVRView::ClassInfo, true));
            view->SetName(name);
            Log(psInfo, view, QStringLiteral("Adding view \"%1\".").arg(view->GetName()));
            DoObjectAdded(view);
            RevEngGuarded(QStringLiteral("Error while retrieving view \"%1\".").arg(view->GetName()), [&] {
                std::unique_ptr<TDBQuery> query = CreateQuery();
                query->GetSQL().append(FillCatalogueSQL(GetRevEngSQL(rqShowCreateView), CatalogueValues(name)));
                query->Open();
                const QString createText = query->Eof() ? QString() : query->GetFieldAsString(1);
                QString code = ViewCode(createText);
                // The name's reader takes words alone between CREATE and VIEW: an algorithm goes
                // in again once the name's placeholder is in.
                QString algorithm;
                if (code.startsWith(QLatin1String("CREATE ALGORITHM="))) {
                    const qsizetype end = code.indexOf(u' ', 7);
                    algorithm = code.mid(7, end - 6);
                    code.remove(7, end - 6);
                }
                SetNamedReadCode(view, code, TSQLDialect::MySQL);
                if (!algorithm.isEmpty())
                    view->Code.insert(7, algorithm);
                if (!query->Eof()) {
                    TMySQLCodeSession made;
                    made.Client = query->GetFieldAsString(2);
                    made.Collation = query->GetFieldAsString(3);
                    view->Code.prepend(MySQLStatementPrefix(MySQLCodeSession(made, ReaderSession(), createText)));
                }
            });
        }
    });
}

QString TMySQLConnection::ForeignKeyNamesSQL(const QString &Schema) const
{
    // A key to a table of another database is not in a model of one database: the rebuild carries
    // it as the server has it.
    return QStringLiteral("SELECT CONSTRAINT_NAME AS fk_name FROM information_schema.REFERENTIAL_CONSTRAINTS "
                          "WHERE TABLE_NAME = :table AND UNIQUE_CONSTRAINT_SCHEMA = CONSTRAINT_SCHEMA AND CONSTRAINT_SCHEMA = ")
           + (Schema.isEmpty() ? QStringLiteral("DATABASE()") : QStringLiteral(":schema"));
}
