#include "zSQLiteDriver.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSet>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>

#include "zAttribute.h"
#include "zConstraint.h"
#include "zDDLUtils.h"
#include "zDataDictionary.h"
#include "zDatabaseSettings.h"
#include "zDatatype.h"
#include "zEntity.h"
#include "zIndex.h"
#include "zLocalTableEngine.h"
#include "zNameTemplate.h"
#include "zParseScript.h"
#include "zQVRException.h"
#include "zQtSqlConnection.h"
#include "zRelationship.h"
#include "zSQLParser.h"
#include "zSQLTextUtils.h"
#include "zSettingsList.h"
#include "zStringUtils.h"
#include "zTrigger.h"
#include "zView.h"

QVR_CLASS_IMPL(TSQLiteConnection, TNativeDriverConnection)
QVR_CLASS_IMPL(TSQLiteQuery, TNativeDriverQuery)
QVR_CLASS_IMPL(TSQLiteRestructure, TDBRestructure)

using namespace RevEng;

namespace {

// The driver's own texts.
enum : int {
    // The stored texts of every index and trigger, and of those of one table.
    rqSchemaTexts = TDBConnection::rqDriverKinds,
    rqTableIndexTexts,
    // The columns of every table, and of one table.
    rqAllColumns,
    rqTableColumns,
    // The key columns of one index.
    rqIndexColumns,
    // The foreign keys of every table, and the stored texts of every table.
    rqAllForeignKeys,
    rqTableTexts,
    // The tables whose primary key has an index of its own.
    rqKeyIndexTables,
    // The AUTOINCREMENT counters of the tables.
    rqCounters,
    // What a rebuild of one table checks: its text, indexes and triggers with the views and
    // triggers that name it; its kind and shape; its foreign keys and those pointing at it.
    rqTableObjects,
    rqTableKind,
    rqTableKeys,
    // The rows that break a foreign key of one table or of a table that points at it.
    rqKeyCheck,
    // Every view and trigger, and the columns an UPDATE may set in the tables and views that
    // have triggers.
    rqSchemaCode,
    rqTriggerColumns,
};

// The catalogue texts of the driver. A table name goes in between quotes, its quotes doubled.
// The columns of a table are those of table_xinfo without the hidden columns of a virtual
// table: table_info leaves out generated columns, which the table's text has.
// SQLite keeps its own objects under names that begin with "sqlite_"; the "_" of the pattern is
// escaped, as it would otherwise stand for any character.
const TCatalogueText KCatalogue[] = {
    {TDBConnection::rqTableNames, "",
     "select name as re_tablename from sqlite_master where type = 'table' and name not like 'sqlite\\_%' escape '\\'"},
    {TDBConnection::rqTables, "",
     "select name as re_tablename, sql as re_sqlscript from sqlite_master "
     "where type = 'table' and name not like 'sqlite\\_%' escape '\\' order by rowid"},
    {TDBConnection::rqTriggers, "",
     "select name as re_triggername, sql as re_body from sqlite_master "
     "where type = 'trigger' and tbl_name = '%tablename' collate nocase order by rowid"},
    {TDBConnection::rqIndexes, "", "PRAGMA index_list('%tablename')"},
    {TDBConnection::rqViews, "",
     "select name as re_viewname, sql as re_body from sqlite_master "
     "where type = 'view' and name not like 'sqlite\\_%' escape '\\' order by rowid"},
    {TDBConnection::rqForeignKeys, "", "PRAGMA foreign_key_list('%tablename')"},
    {rqSchemaTexts, "",
     "select type, name, tbl_name, sql from sqlite_master "
     "where type in ('index', 'trigger') and sql is not null order by rowid"},
    {rqTableIndexTexts, "",
     "select type, name, tbl_name, sql from sqlite_master "
     "where type = 'index' and sql is not null and tbl_name = '%tablename' collate nocase order by rowid"},
    {rqAllColumns, "",
     "select m.name as re_tablename, c.name as re_columnname, c.type as re_datatype "
     "from sqlite_master m, pragma_table_xinfo(m.name) c "
     "where m.type = 'table' and m.name not like 'sqlite\\_%' escape '\\' and c.hidden <> 1 order by m.rowid, c.cid"},
    {rqTableColumns, "", "select * from pragma_table_xinfo('%tablename') where hidden <> 1 order by cid"},
    {rqIndexColumns, "", "PRAGMA index_xinfo('%tablename')"},
    {rqAllForeignKeys, "",
     "select m.name as re_child, f.id, f.seq, f.\"table\", f.\"from\", f.\"to\", f.on_update, f.on_delete "
     "from sqlite_master m, pragma_foreign_key_list(m.name) f "
     "where m.type = 'table' and m.name not like 'sqlite\\_%' escape '\\' order by m.rowid, f.id, f.seq"},
    {rqTableTexts, "",
     "select name, sql from sqlite_master where type = 'table' and name not like 'sqlite\\_%' escape '\\' "
     "and sql like '%constraint%'"},
    // Only a WITHOUT ROWID table, or one with an index SQLite made for a constraint (whose
    // stored text is NULL), can have such an index: no other table is asked for its list.
    {rqKeyIndexTables, "",
     "select m.tbl_name as re_tablename from sqlite_master m, pragma_index_list(m.tbl_name) i "
     "where ((m.type = 'index' and m.sql is null) or (m.type = 'table' and m.sql like '%without%rowid%')) "
     "and m.tbl_name not like 'sqlite\\_%' escape '\\' and i.origin = 'pk'"},
    {rqCounters, "", "select name, seq from sqlite_sequence"},
    // instr() finds the name as it is, where LIKE would take a "_" or "%" in it for any character.
    {rqTableObjects, "",
     "select type, name, tbl_name, sql from sqlite_master "
     "where tbl_name = '%tablename' collate nocase "
     "or (type in ('view', 'trigger') and instr(lower(sql), lower('%tablename')) > 0) order by rowid"},
    {rqTableKind, "", "select type, wr, strict from pragma_table_list('%tablename') where schema = 'main'"},
    {rqTableKeys, "",
     "select m.name as re_child, f.id, f.\"table\", f.\"from\", f.\"to\" "
     "from sqlite_master m, pragma_foreign_key_list(m.name) f "
     "where m.type = 'table' and (m.name = '%tablename' collate nocase or (instr(lower(m.sql), lower('%tablename')) > 0 "
     "and f.\"table\" = '%tablename' collate nocase)) order by m.rowid, f.id, f.seq"},
    // Only the table and the tables whose keys point at it are checked, not the whole database.
    {rqKeyCheck, "",
     "select f.\"table\", f.parent from sqlite_master m, pragma_foreign_key_check(m.name) f "
     "where m.type = 'table' and (m.name = '%tablename' collate nocase or exists (select 1 from "
     "pragma_foreign_key_list(m.name) k where k.\"table\" = '%tablename' collate nocase))"},
    {rqSchemaCode, "", "select type, name, tbl_name, sql from sqlite_master where type in ('view', 'trigger') order by rowid"},
    {rqTriggerColumns, "",
     "select m.name as re_tablename, c.name as re_columnname from sqlite_master m, pragma_table_xinfo(m.name) c "
     "where m.type in ('table', 'view') and c.hidden = 0 "
     "and m.name in (select tbl_name from sqlite_master where type = 'trigger') order by m.rowid, c.cid"},
};

// The texts a rebuild checks the database with, which no reading of a catalogue changes.
QString RebuildSQL(int Kind)
{
    return CatalogueText(KCatalogue, Kind);
}

const QString KSQLScript = QStringLiteral("RE_SQLSCRIPT");
const QString KRelationshipsFailure = QStringLiteral("Error while retrieving relationships. ");

// The key of a table name in the catalogue's look-ups: SQLite compares names ignoring the case
// of ASCII letters.
QString NameKey(const QString &Name)
{
    return LowerCase(Name);
}

// Whether two lists hold the same names to SQLite, in the same order.
bool SameNames(const QStringList &A, const QStringList &B)
{
    return A.size() == B.size()
           && std::equal(A.cbegin(), A.cend(), B.cbegin(), [](const QString &X, const QString &Y) { return SameText(X, Y); });
}

// ---------------------------------------------------------------------------------------------
// Stored texts

// The tokens of a stored text, with where each stands in it.
struct TTextTokens
{
    QString Text;
    QList<TLocalSQLToken> Tokens;

    explicit TTextTokens(const QString &SQL) : Text(SQL), Tokens(TokenizeLocalSQL(SQL)) {}

    qsizetype Size() const { return Tokens.size(); }
    bool IsWord(qsizetype I, const char *Word) const
    {
        return I >= 0 && I < Tokens.size() && Tokens[I].Kind == TLocalSQLToken::Word
               && SameText(Tokens[I].Text, QLatin1String(Word));
    }
    bool IsSymbol(qsizetype I, char16_t Symbol) const
    {
        return I >= 0 && I < Tokens.size() && Tokens[I].Kind == TLocalSQLToken::Symbol && Tokens[I].Text == QChar(Symbol);
    }
    bool IsName(qsizetype I) const
    {
        return I >= 0 && I < Tokens.size()
               && (Tokens[I].Kind == TLocalSQLToken::Word || Tokens[I].Kind == TLocalSQLToken::QuotedName
                   || (Tokens[I].Kind == TLocalSQLToken::Literal && Text.at(Tokens[I].Start) == u'\''));
    }
    // The text from token First to token Last, as written.
    QString Source(qsizetype First, qsizetype Last) const
    {
        const qsizetype start = Tokens[First].Start;
        return Text.mid(start, Tokens[Last].Start + Tokens[Last].Length - start);
    }
    // The ")" that closes the "(" at Open; -1 when the text ends first.
    qsizetype Closing(qsizetype Open) const
    {
        int depth = 0;
        for (qsizetype i = Open; i < Tokens.size(); ++i) {
            if (IsSymbol(i, u'('))
                ++depth;
            else if (IsSymbol(i, u')') && --depth == 0)
                return i;
        }
        return -1;
    }
    // The pieces between the brackets Open and Close, split at the commas outside inner
    // brackets: first and last token of each.
    QList<QPair<qsizetype, qsizetype>> Items(qsizetype Open, qsizetype Close) const
    {
        QList<QPair<qsizetype, qsizetype>> items;
        int depth = 0;
        qsizetype first = Open + 1;
        for (qsizetype i = Open + 1; i <= Close; ++i) {
            if (IsSymbol(i, u'('))
                ++depth;
            else if (IsSymbol(i, u')') && depth > 0)
                --depth;
            else if (depth == 0 && (i == Close || IsSymbol(i, u','))) {
                items.append({first, i - 1});
                first = i + 1;
            }
        }
        return items;
    }
    // The position after an optional "schema." in front of the name at I.
    qsizetype LastNamePart(qsizetype I) const { return IsName(I) && IsSymbol(I + 1, u'.') ? I + 2 : I; }
};

// One key of an index as its text writes it.
struct TIndexTerm
{
    QString Text;    // the expression (or column name) as written
    QString Column;  // the column's name when the term is a plain name, else empty
    QString Collate; // the collation written after it
    QString Order;   // "ASC", "DESC" or empty
};

struct TIndexText
{
    bool Unique = false;
    QString Name;
    QList<TIndexTerm> Terms;
    QString Where;
};

// Reads CREATE [UNIQUE] INDEX [IF NOT EXISTS] [schema.]name ON table (term, ...) [WHERE expr];
// false for any other text.
bool ReadIndexText(const QString &SQL, TIndexText &Index)
{
    const TTextTokens t(SQL);
    qsizetype i = 0;
    if (!t.IsWord(i++, "CREATE"))
        return false;
    Index.Unique = t.IsWord(i, "UNIQUE");
    if (Index.Unique)
        ++i;
    if (!t.IsWord(i++, "INDEX"))
        return false;
    if (t.IsWord(i, "IF") && t.IsWord(i + 1, "NOT") && t.IsWord(i + 2, "EXISTS"))
        i += 3;
    i = t.LastNamePart(i);
    if (!t.IsName(i))
        return false;
    Index.Name = t.Tokens[i++].Text;
    if (!t.IsWord(i++, "ON"))
        return false;
    i = t.LastNamePart(i);
    if (!t.IsName(i++) || !t.IsSymbol(i, u'('))
        return false;
    const qsizetype close = t.Closing(i);
    if (close < 0)
        return false;
    for (auto [first, last] : t.Items(i, close)) {
        if (first > last)
            return false;
        TIndexTerm term;
        if (t.IsWord(last, "ASC") || t.IsWord(last, "DESC"))
            term.Order = UpperCase(t.Tokens[last--].Text);
        if (last - 1 >= first && t.IsWord(last - 1, "COLLATE") && t.IsName(last))
            term.Collate = t.Source(last, last), last -= 2;
        if (first > last)
            return false;
        term.Text = t.Source(first, last);
        if (first == last && t.IsName(first))
            term.Column = t.Tokens[first].Text;
        Index.Terms.append(term);
    }
    const qsizetype after = close + 1;
    if (after < t.Size()) {
        if (!t.IsWord(after, "WHERE") || after + 1 >= t.Size())
            return false;
        Index.Where = t.Source(after + 1, t.Size() - 1);
    }
    return !Index.Terms.isEmpty();
}

// SQLite gives a column its affinity from words inside the declared type, whatever else the
// type says (https://www.sqlite.org/datatype3.html, 3.1).
enum class TAffinity { Integer, Text, Blob, Real, Numeric };

TAffinity AffinityOf(QStringView Declared)
{
    // One pass without copies: a catalogue reading asks this twice for every column.
    const qsizetype size = Declared.size();
    const auto upper = [&](qsizetype I) {
        const char16_t c = Declared[I].unicode();
        return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c;
    };
    const auto at = [&](qsizetype I, const char *Word) {
        for (qsizetype k = 0; Word[k]; ++k)
            if (I + k >= size || upper(I + k) != char16_t(Word[k]))
                return false;
        return true;
    };
    bool text = false, blob = false, real = false, written = false;
    for (qsizetype i = 0; i < size; ++i) {
        switch (upper(i)) {
        case u'I':
            if (at(i, "INT"))
                return TAffinity::Integer;
            break;
        case u'C':
            text = text || at(i, "CHAR") || at(i, "CLOB");
            break;
        case u'T':
            text = text || at(i, "TEXT");
            break;
        case u'B':
            blob = blob || at(i, "BLOB");
            break;
        case u'R':
            real = real || at(i, "REAL");
            break;
        case u'F':
            real = real || at(i, "FLOA");
            break;
        case u'D':
            real = real || at(i, "DOUB");
            break;
        default:
            break;
        }
        written = written || !Declared[i].isSpace();
    }
    if (text)
        return TAffinity::Text;
    if (blob || !written)
        return TAffinity::Blob;
    return real ? TAffinity::Real : TAffinity::Numeric;
}

// A declared type between double quotes, which SQLite takes off again.
QString QuotedTypeText(const QString &Declared)
{
    return u'"' + QString(Declared).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

// A declared type as a column definition may write it: words, with a length or a precision
// after them, stand as they are; anything else goes between double quotes.
QString DeclaredTypeText(const QString &Declared)
{
    static const QRegularExpression plain(QStringLiteral(R"(^[A-Za-z_][A-Za-z0-9_]*( +[A-Za-z_][A-Za-z0-9_]*)*)"
                                                         R"(( *\( *[+-]? *[0-9.]+ *(, *[+-]? *[0-9.]+ *)?\))?$)"));
    static const char *const constraintWords[] = {"CONSTRAINT", "PRIMARY", "NOT", "NULL", "UNIQUE", "CHECK",
                                                  "DEFAULT", "COLLATE", "REFERENCES", "GENERATED", "AS"};
    bool written = plain.match(Declared).hasMatch();
    for (const QString &word : Declared.split(u' ', Qt::SkipEmptyParts))
        for (const char *constraint : constraintWords)
            written = written && !SameText(word, QLatin1String(constraint));
    if (written || Declared.isEmpty())
        return Declared;
    return QuotedTypeText(Declared);
}

// The declared type as the column's type, with no length or options of the list's. Exact: the
// column is made with this very type, in double quotes where the list would write it by
// another name (INT as INTEGER).
void WriteDeclaredType(TQVRAttribute *Attribute, const QString &Declared, bool Exact)
{
    TQVRDataType *type = Attribute->DataType.get();
    const QString text = DeclaredTypeText(Declared);
    type->SetDataType(text);
    if (Exact && type->DataType != text)
        type->SetDataType(QuotedTypeText(Declared));
    type->SetLength(QStringLiteral("0"));
    type->SetPrecision(0);
    type->SetArrayOptions(QString());
}

// Where the type the model writes for a column would give it another affinity than its
// declared type (a type the list does not know, words the list leaves out, no type at all),
// the column keeps its declared type as written.
void KeepAffinity(TQVRAttribute *Attribute, const QString &Declared)
{
    if (!Attribute)
        return;
    const TAffinity declared = AffinityOf(Declared);
    // A type of the list is written as its name with a length and options, none of which names
    // an affinity: the name decides, and the whole text is made only where the name differs.
    if (AffinityOf(Attribute->DataType->DataType) == declared || AffinityOf(Attribute->GetDataTypeText()) == declared)
        return;
    WriteDeclaredType(Attribute, Declared, false);
}

// The type that makes the one column of a rowid table's primary key the rowid: INTEGER written
// so, in any letter case (https://www.sqlite.org/lang_createtable.html#rowid).
bool IsRowidType(const QString &Type)
{
    return SameText(Type, QLatin1String("INTEGER"));
}

// A text as one name between SQLite's name quotes, dots and all.
QString QuotedName(const QString &Text)
{
    return u'"' + QString(Text).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

// Whether a text names Name as a name (bare or quoted), not inside a literal or comment.
bool NamesInText(const QString &SQL, const QString &Name)
{
    const TTextTokens t(SQL);
    for (const TLocalSQLToken &token : t.Tokens)
        if ((token.Kind == TLocalSQLToken::Word || token.Kind == TLocalSQLToken::QuotedName) && SameText(token.Text, Name))
            return true;
    return false;
}

// The event a trigger's text fires on: "INSERT", "DELETE" or "UPDATE" with the columns of its
// UPDATE OF; empty when the text does not read as CREATE TRIGGER.
struct TTriggerEvent
{
    QString Kind;
    QStringList Columns;
};

TTriggerEvent ReadTriggerEvent(const QString &SQL)
{
    const TTextTokens t(SQL);
    qsizetype i = 0;
    while (i < t.Size() && !t.IsWord(i, "TRIGGER"))
        ++i;
    ++i;
    if (t.IsWord(i, "IF") && t.IsWord(i + 1, "NOT") && t.IsWord(i + 2, "EXISTS"))
        i += 3;
    i = t.LastNamePart(i) + 1;
    if (t.IsWord(i, "BEFORE") || t.IsWord(i, "AFTER"))
        ++i;
    else if (t.IsWord(i, "INSTEAD") && t.IsWord(i + 1, "OF"))
        i += 2;
    TTriggerEvent event;
    for (const char *kind : {"INSERT", "DELETE", "UPDATE"})
        if (t.IsWord(i, kind))
            event.Kind = QLatin1String(kind);
    if (event.Kind == QLatin1String("UPDATE") && t.IsWord(i + 1, "OF"))
        for (i += 2; i < t.Size() && !t.IsWord(i, "ON"); ++i)
            if (t.IsName(i))
                event.Columns.append(t.Tokens[i].Text);
    return event;
}

// Whether a table's options (WITHOUT ROWID, STRICT) make it a table without a rowid.
bool HasNoRowid(const QString &TableOptions)
{
    return TableOptions.simplified().contains(QLatin1String("WITHOUT ROWID"), Qt::CaseInsensitive);
}

// The column that is the table's rowid: the one column of its key, declared INTEGER alone, in a
// table with a rowid, without DESC on the key; none otherwise.
TQVRAttribute *RowidColumn(const TQVREntity *Entity)
{
    const TQVRAttributeIDs &key = Entity->PKConstraint->AttributeIDs;
    auto *attribute = key.Count() == 1 ? static_cast<TQVRAttribute *>(Entity->Attributes->FindByID(key.IDAt(0))) : nullptr;
    if (!attribute || !IsRowidType(attribute->GetDataTypeText())
        || SameText(Entity->PKConstraint->Options.trimmed(), QLatin1String("DESC")) || HasNoRowid(Entity->TableOptions))
        return nullptr;
    return attribute;
}

// The name that reaches the table's rowid: the first of SQLite's three that no column takes;
// empty where columns take all three.
QString RowidName(const TQVREntity *Entity)
{
    for (const char *name : {"rowid", "_rowid_", "oid"})
        if (!Entity->Attributes->FindByName(QLatin1String(name)))
            return QLatin1String(name);
    return {};
}

// Whether the copy must take the old table's rowids by name, so that what refers to a row by
// its rowid (a full-text index, another table's value) finds it again: both tables have rowids,
// and the new table's are no column that the copy fills anyway.
bool CopiesRowids(const TQVREntity *NewEntity, const TQVREntity *OldEntity)
{
    return !HasNoRowid(OldEntity->TableOptions) && !HasNoRowid(NewEntity->TableOptions) && !RowidColumn(NewEntity);
}

using TKeyName = TSQLiteConnection::TKeyName;

// The columns of a row of foreign_key_list that a relationship is made of, in this order; a NULL
// reads as an empty text.
QStringList ForeignKeyRow(TRevEngRow Row)
{
    static const QString Columns[] = {QStringLiteral("id"),   QStringLiteral("seq"),       QStringLiteral("table"),
                                      QStringLiteral("from"), QStringLiteral("to"),        QStringLiteral("on_update"),
                                      QStringLiteral("on_delete")};
    QStringList row;
    row.reserve(std::size(Columns));
    for (const QString &column : Columns)
        row.append(Text(Row, column));
    return row;
}

// The named foreign keys of a CREATE TABLE text: "CONSTRAINT name FOREIGN KEY (columns)" and
// "column ... CONSTRAINT name REFERENCES". SQLite's catalogue does not keep their names.
QList<TKeyName> ReadKeyNames(const QString &SQL)
{
    QList<TKeyName> names;
    // Only CONSTRAINT names a key; most tables' texts need no taking apart.
    if (!SQL.contains(QLatin1String("constraint"), Qt::CaseInsensitive))
        return names;
    const TTextTokens t(SQL);
    qsizetype open = 0;
    while (open < t.Size() && !t.IsSymbol(open, u'('))
        ++open;
    const qsizetype close = t.Closing(open);
    if (close < 0)
        return names;
    for (auto [first, last] : t.Items(open, close)) {
        qsizetype references = first;
        while (references <= last && !t.IsWord(references, "REFERENCES"))
            ++references;
        if (references > last)
            continue;
        TKeyName key;
        for (qsizetype i = first; i + 2 <= references; ++i)
            if (t.IsWord(i, "CONSTRAINT") && t.IsName(i + 1)
                && (i + 2 == references || t.IsWord(i + 2, "FOREIGN")))
                key.Name = t.Tokens[i + 1].Text;
        if (key.Name.isEmpty())
            continue;
        if (t.IsWord(first, "CONSTRAINT") || t.IsWord(first, "FOREIGN")) {
            qsizetype i = first;
            while (i < references && !t.IsSymbol(i, u'('))
                ++i;
            const qsizetype end = t.Closing(i);
            for (qsizetype c = i + 1; end > 0 && c < end; ++c)
                if (t.IsName(c))
                    key.Columns.append(t.Tokens[c].Text);
        } else if (t.IsName(first)) {
            key.Columns.append(t.Tokens[first].Text);
        }
        names.append(key);
    }
    return names;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The whole catalogue at once

struct TSQLiteConnection::TCatalogue
{
    // By the key of the table's name.
    QHash<QString, QList<QPair<QString, QString>>> Indexes;
    QHash<QString, QList<QPair<QString, QString>>> Triggers;
    QHash<QString, QList<QPair<QString, QString>>> Columns;
    bool HasColumns = false;
    // The tables whose primary key has an index of its own.
    QSet<QString> KeyIndexes;
    bool HasKeyIndexes = false;
    // The AUTOINCREMENT counters; a database without an AUTOINCREMENT table has none.
    QHash<QString, qint64> Sequences;
};

namespace {

// The lists of a catalogue look-up by the key of their table's name, filled row by row. The rows
// of a table mostly follow each other: its list is looked up once for each run of them.
class TTableLists
{
public:
    using TList = QList<QPair<QString, QString>>;
    explicit TTableLists(QHash<QString, TList> &Lists) : FLists(Lists) {}
    TList &Of(QString Table)
    {
        // Only this look-up adds to the lists, and it takes the new place of the list at once.
        if (!FList || Table != FTable) {
            FList = &FLists[NameKey(Table)];
            FTable = std::move(Table);
        }
        return *FList;
    }

private:
    QHash<QString, TList> &FLists;
    QString FTable;
    TList *FList = nullptr;
};

} // namespace

// Holds the whole catalogue for a step that reads many tables, unless an outer step holds it
// already; lets it go at the end.
class TSQLiteConnection::TCatalogueScope
{
public:
    explicit TCatalogueScope(TSQLiteConnection &Connection) : FConnection(Connection)
    {
        if (Connection.FCatalogue)
            return;
        auto catalogue = std::make_unique<TCatalogue>();
        TTableLists indexes(catalogue->Indexes);
        TTableLists triggers(catalogue->Triggers);
        Connection.ForEachRow(Connection.GetRevEngSQL(rqSchemaTexts), Connection.CatalogueValues(), [&](TRevEngRow Row) {
            auto &lists = Text(Row, QStringLiteral("type")) == QLatin1String("index") ? indexes : triggers;
            lists.Of(Text(Row, QStringLiteral("tbl_name")))
                .append({Text(Row, QStringLiteral("name")), Text(Row, QStringLiteral("sql"))});
        });
        // The columns are a check of what the texts say; a table whose columns cannot be
        // listed (a virtual table of a module this library lacks) spoils the whole list, and
        // each table then asks for its own.
        try {
            TTableLists columns(catalogue->Columns);
            Connection.ForEachRow(Connection.GetRevEngSQL(rqAllColumns), Connection.CatalogueValues(), [&](TRevEngRow Row) {
                columns.Of(Text(Row, RE_TABLENAME)).append({Text(Row, RE_COLUMNNAME), Text(Row, RE_DATATYPE)});
            });
            catalogue->HasColumns = true;
        } catch (const std::exception &) {
            catalogue->Columns.clear();
        }
        try {
            Connection.ForEachRow(Connection.GetRevEngSQL(rqKeyIndexTables), Connection.CatalogueValues(),
                                  [&](TRevEngRow Row) { catalogue->KeyIndexes.insert(NameKey(Text(Row, RE_TABLENAME))); });
            catalogue->HasKeyIndexes = true;
        } catch (const std::exception &) {
            catalogue->KeyIndexes.clear();
        }
        try {
            Connection.ForEachRow(Connection.GetRevEngSQL(rqCounters), Connection.CatalogueValues(), [&](TRevEngRow Row) {
                catalogue->Sequences.insert(NameKey(Text(Row, QStringLiteral("name"))), Text(Row, QStringLiteral("seq")).toLongLong());
            });
        } catch (const std::exception &) {
            catalogue->Sequences.clear();
        }
        Connection.FCatalogue = std::move(catalogue);
        FOwner = true;
    }
    ~TCatalogueScope()
    {
        if (FOwner)
            FConnection.FCatalogue.reset();
    }
    TCatalogueScope(const TCatalogueScope &) = delete;
    TCatalogueScope &operator=(const TCatalogueScope &) = delete;

private:
    TSQLiteConnection &FConnection;
    bool FOwner = false;
};

// ---------------------------------------------------------------------------------------------
// TSQLiteConnection

TSQLiteConnection::TSQLiteConnection() : TNativeDriverConnection(TNativeProvider::SQLite)
{
    NativeConnection->SetSpecificOption(QStringLiteral("UseUnicode"), QStringLiteral("TRUE"));
    NativeConnection->SetSpecificOption(QStringLiteral("ClientLibrary"), QStringLiteral("sqlite3.dll"));
    Restructure = std::make_unique<TSQLiteRestructure>(this);
    // Qt's SQLite driver keeps a copy of every row read unless the rows go forwards only.
    FCatalogueRowsForwardOnly = true;
}

TSQLiteConnection::~TSQLiteConnection() = default;

QString TSQLiteConnection::GetRevEngSQL(int QueryKind)
{
    return CatalogueText(KCatalogue, QueryKind);
}

std::unique_ptr<TDBQuery> TSQLiteConnection::CreateQuery()
{
    return TDBQuery::Create<TSQLiteQuery>(this);
}

std::unique_ptr<TNativeQuery> TSQLiteConnection::CreateTableDataSet(const QString &TableName)
{
    return NewTableDataSet(TableName);
}

void TSQLiteConnection::Connect()
{
    const QString fileName = Params->GetValue(ParamDatabaseFile);
    // Opening a missing file would silently create an empty database. The message says what is
    // there instead: nothing, or a folder.
    const QFileInfo file(fileName);
    if (fileName.isEmpty() || !file.isFile()) {
        const QString shown = QDir::toNativeSeparators(fileName);
        QString what = QStringLiteral(" No file name is given.");
        if (file.isDir())
            what = QStringLiteral(" \"%1\" is a folder, not a file.").arg(shown);
        else if (file.exists())
            what = QStringLiteral(" \"%1\" is not a file.").arg(shown);
        else if (!fileName.isEmpty())
            what = QStringLiteral(" There is no file \"%1\".").arg(shown);
        throw EQVRException(QStringLiteral("Database filename does not exist.") + what);
    }
    Native().SetDatabase(fileName);
    Native().SetPassword(Params->GetValue(ParamPassword));
    OpenNative();
}

void TSQLiteConnection::GetRelationshipNames(QStringList &List, bool)
{
    ForEachRow(GetRevEngSQL(rqAllForeignKeys), CatalogueValues(), [&](TRevEngRow Row) {
        List.append(Text(Row, QStringLiteral("table")) + u'.' + Text(Row, QStringLiteral("to")) + QStringLiteral(" - ")
                    + Text(Row, QStringLiteral("re_child")) + u'.' + Text(Row, QStringLiteral("from")));
    });
}

void TSQLiteConnection::RevEngTables(TQVRDataDictionary *Dictionary)
{
    RevEngGuarded(QStringLiteral("Error while retrieving tables. "), [&] {
        TCatalogueScope scope(*this);
        // The selection is looked up once for every table: a search of the list for each would
        // grow with the square of the tables.
        QSet<QString> selected;
        for (const QString &name : std::as_const(SelectedObjects))
            selected.insert(NameKey(name));
        // Reading tables adds no domain: whether the model has one is asked once, not for
        // every column.
        TQVRNamedObjectsList domains;
        Dictionary->GetDomains(domains);
        FModelHasDomains = domains.Count() > 0;
        const auto everyColumnAsks = qScopeGuard([this] { FModelHasDomains = true; });
        QList<QPair<QString, QString>> tables;
        ForEachRow(GetRevEngSQL(rqTables), CatalogueValues(), [&](TRevEngRow Row) {
            tables.append({Text(Row, RE_TABLENAME), Text(Row, KSQLScript)});
        });
        for (const QPair<QString, QString> &row : std::as_const(tables)) {
            // Named copies: a lambda may not capture a structured binding before C++20's last compilers.
            const QString &name = row.first;
            const QString &text = row.second;
            if (!selected.contains(NameKey(name)) || text.isEmpty())
                continue;
            RevEngGuarded(QStringLiteral("Error while retrieving table \"%1\". ").arg(name), [&] {
                TQVREntity *entity = ReadTable(Dictionary, name, text);
                if (!entity)
                    return;
                Log(psInfo, entity, QStringLiteral("Adding table \"%1\".").arg(entity->GetName()));
                DoObjectAdded(entity);
                RevEngIndexes(entity);
                RevEngTriggers(entity);
            });
        }
    });
}

QList<QPair<QString, QString>> TSQLiteConnection::CatalogueColumns(const QString &Table)
{
    if (FCatalogue && FCatalogue->HasColumns)
        return FCatalogue->Columns.value(NameKey(Table));
    QList<QPair<QString, QString>> columns;
    ForEachRow(GetRevEngSQL(rqTableColumns), CatalogueValues(Table), [&](TRevEngRow Row) {
        columns.append({Text(Row, QStringLiteral("name")), Text(Row, QStringLiteral("type"))});
    });
    return columns;
}

bool TSQLiteConnection::KeyHasIndex(const QString &Table)
{
    if (FCatalogue && FCatalogue->HasKeyIndexes)
        return FCatalogue->KeyIndexes.contains(NameKey(Table));
    bool found = false;
    ForEachRow(GetRevEngSQL(rqIndexes), CatalogueValues(Table),
               [&](TRevEngRow Row) { found = found || Text(Row, QStringLiteral("origin")) == QLatin1String("pk"); });
    return found;
}

void TSQLiteConnection::KeepRowidAlias(TQVREntity *Entity, const QList<QPair<QString, QString>> &Columns)
{
    // The model writes a type of the list by its list name and makes a key at the end of the
    // table, or on its column where the key has an order (or counts by itself); SQLite makes
    // the rowid of INTEGER alone, not of INT or INTEGER(10), nor of a key declared DESC on its
    // column, nor in a table without a rowid.
    const TQVRAttributeIDs &key = Entity->PKConstraint->AttributeIDs;
    auto *attribute = key.Count() == 1 ? static_cast<TQVRAttribute *>(Entity->Attributes->FindByID(key.IDAt(0))) : nullptr;
    const qsizetype at = attribute ? Entity->Attributes->IndexOf(attribute) : -1;
    if (at < 0 || at >= Columns.size())
        return;
    const QString &declared = Columns.at(at).second;
    const bool rowid = IsRowidType(declared) && !KeyHasIndex(Entity->GetName());
    const bool madeRowid = RowidColumn(Entity) == attribute;
    if (madeRowid == rowid)
        return;
    // A key declared INTEGER that is no rowid is made INT: the same affinity, and no rowid.
    WriteDeclaredType(attribute, rowid || !IsRowidType(declared) ? declared : QStringLiteral("INT"), true);
}

TQVREntity *TSQLiteConnection::ParseStoredTable(TQVRDataDictionary *Dictionary, const QString &Text, QString &Problem,
                                                QStringList *Errors)
{
    TQVREntity *entity = nullptr;
    TQVRSQLParser parser;
    parser.Model = Dictionary;
    parser.ModelHasDomains = FModelHasDomains;
    // Foreign keys are read from the catalogue, one relationship per key.
    parser.Options->SetValue(TQVRSQLParser::RevEngRelationships, QStringLiteral("0"));
    parser.OnObjectAdded = [&](TQVRNamedObject *Obj) {
        if (!entity)
            entity = dynamic_cast<TQVREntity *>(Obj);
    };
    QStringList errors;
    parser.OnLog = [&](TQVRSQLParser *, TProblemSeverity Level, const QString &Message, TQVRNamedObject *) {
        if (Level == psError)
            errors.append(Message);
    };
    try {
        // The parser sets the text's literals and quoted names aside first, so that a comma,
        // a quote or a comment mark inside one takes nothing apart.
        if (!parser.ParseSQL(Text))
            Problem = QStringLiteral("it is no CREATE TABLE statement");
    } catch (const std::exception &E) {
        Problem = ExceptionText(E);
    }
    if (Problem.isEmpty() && !entity)
        Problem = errors.isEmpty() ? QStringLiteral("no table was found in it") : errors.join(u' ');
    if (!Problem.isEmpty()) {
        if (entity)
            Dictionary->DeleteObject(entity);
        return nullptr;
    }
    // What stands after the column list is WITHOUT ROWID or STRICT, which the model writes again
    // as one line.
    entity->TableOptions = entity->TableOptions.simplified();
    if (Errors)
        *Errors = errors;
    return entity;
}

void TSQLiteConnection::ReadSequence(TQVREntity *Entity)
{
    TQVRAttribute *counted = nullptr;
    for (TQVRNamedObject *O : *Entity->Attributes)
        if (auto *attribute = static_cast<TQVRAttribute *>(O); attribute->DataType->AutoNumber)
            counted = attribute;
    if (!counted)
        return;
    bool found = false;
    qint64 value = 0;
    if (FCatalogue) {
        const auto at = FCatalogue->Sequences.constFind(NameKey(Entity->GetName()));
        found = at != FCatalogue->Sequences.cend();
        value = found ? *at : 0;
    } else {
        // SQLite makes its table of counters with the first AUTOINCREMENT table.
        try {
            ForEachRow(GetRevEngSQL(rqCounters), CatalogueValues(), [&](TRevEngRow Row) {
                if (SameText(Text(Row, QStringLiteral("name")), Entity->GetName())) {
                    found = true;
                    value = Text(Row, QStringLiteral("seq")).toLongLong();
                }
            });
        } catch (const std::exception &) {
            found = false;
        }
    }
    // SQLite keeps the highest value given so far; the model keeps the next one.
    if (!found)
        return;
    if (value < 0 || value >= std::numeric_limits<qint32>::max()) {
        Log(psWarning, counted,
            QStringLiteral("The AUTOINCREMENT counter of table \"%1\" stands at %2, which the model cannot hold; a "
                           "table made from the model counts from the rows it is given.")
                .arg(Entity->GetName())
                .arg(value));
        return;
    }
    counted->DataType->SetSeed(qint32(value + 1));
}

TQVREntity *TSQLiteConnection::ReadTable(TQVRDataDictionary *Dictionary, const QString &Name, const QString &Text)
{
    QString problem;
    QStringList errors;
    if (TQVREntity *entity = ParseStoredTable(Dictionary, Text, problem, &errors)) {
        // The text must give the table the catalogue knows, column for column.
        QStringList parsed;
        for (TQVRNamedObject *O : *entity->Attributes)
            parsed.append(O->GetName());
        const QList<QPair<QString, QString>> columns = CatalogueColumns(Name);
        QStringList names;
        for (const auto &column : columns)
            names.append(column.first);
        if (!SameText(entity->GetName(), Name))
            problem = QStringLiteral("it names the table \"%1\"").arg(entity->GetName());
        else if (!SameNames(parsed, names))
            problem = QStringLiteral("its columns (%1) are not those of the table (%2)")
                          .arg(parsed.join(QStringLiteral(", ")), names.join(QStringLiteral(", ")));
        if (problem.isEmpty()) {
            for (qsizetype i = 0; i < columns.size(); ++i)
                KeepAffinity(entity->GetAttribute(int(i)), columns[i].second);
            KeepRowidAlias(entity, columns);
            ReadSequence(entity);
            // A table check stands on the columns its expression names, as the model makes it.
            entity->RefreshCheckConstraintColumns();
            for (const QString &error : std::as_const(errors))
                Log(psWarning, entity, QStringLiteral("Table \"%1\": %2").arg(Name, error));
            return entity;
        }
        Dictionary->DeleteObject(entity);
    }
    Log(psWarning, nullptr,
        QStringLiteral("The stored text of table \"%1\" cannot be read: %2. The table is read from the catalogue, "
                       "without its check constraints.")
            .arg(Name, problem));
    return ReadTableFromCatalogue(Dictionary, Name);
}

TQVREntity *TSQLiteConnection::ReadTableFromCatalogue(TQVRDataDictionary *Dictionary, const QString &Name)
{
    struct TColumn
    {
        QString Name, Type, Default;
        bool NotNull;
        int Key;
    };
    QList<TColumn> columns;
    ForEachRow(GetRevEngSQL(rqTableColumns), CatalogueValues(Name), [&](TRevEngRow Row) {
        columns.append({Text(Row, QStringLiteral("name")), Text(Row, QStringLiteral("type")),
                        HasValue(Row, QStringLiteral("dflt_value")) ? Text(Row, QStringLiteral("dflt_value")) : QString(),
                        Flag(Row, QStringLiteral("notnull")), Integer(Row, QStringLiteral("pk"))});
    });
    if (columns.isEmpty())
        throw EQVRException(QStringLiteral("The catalogue lists no columns of table \"%1\".").arg(Name));
    auto *entity = static_cast<TQVREntity *>(Dictionary->AddObject(&TQVREntity::ClassInfo, true));
    entity->SetName(Name);
    for (const TColumn &column : std::as_const(columns)) {
        auto *attribute = static_cast<TQVRAttribute *>(entity->AddChild(&TQVRAttribute::ClassInfo, true));
        attribute->SetName(column.Name);
        if (!column.Type.isEmpty())
            ParseColumnDefinition(attribute, column.Type);
        KeepAffinity(attribute, column.Type);
        attribute->SetNotNull(column.NotNull);
        // The catalogue gives an expression without the parentheses the table's text needs.
        attribute->SetDefaultValue(SQLiteDefaultText(column.Default));
    }
    // The key's columns in the key's order.
    QList<const TColumn *> key;
    for (const TColumn &column : std::as_const(columns))
        if (column.Key > 0)
            key.append(&column);
    std::sort(key.begin(), key.end(), [](const TColumn *A, const TColumn *B) { return A->Key < B->Key; });
    for (const TColumn *column : std::as_const(key))
        if (TQVRAttribute *attribute = FindAttribute(entity, column->Name))
            attribute->SetPrimaryKey(true);
    // The catalogue keeps no names of keys; they are named as the parser names unnamed ones.
    if (!key.isEmpty())
        entity->PKConstraint->SetNameTemplate(TQVRSQLParser::PKNameTemplate);
    // WITHOUT ROWID and STRICT, in the words the table's text would have.
    QStringList options;
    ForEachRow(GetRevEngSQL(rqTableKind), CatalogueValues(Name), [&](TRevEngRow Row) {
        if (Flag(Row, QStringLiteral("wr")))
            options.append(QStringLiteral("WITHOUT ROWID"));
        if (Flag(Row, QStringLiteral("strict")))
            options.append(QStringLiteral("STRICT"));
    });
    entity->TableOptions = options.join(QStringLiteral(", "));
    QList<QPair<QString, QString>> declared;
    for (const TColumn &column : std::as_const(columns))
        declared.append({column.Name, column.Type});
    KeepRowidAlias(entity, declared);
    ReadSequence(entity);
    // The unique constraints, which SQLite keeps as indexes of its own.
    if (RevEngOptionOn(RevEng::RevEngUniqueConstraints)) {
        QStringList unique;
        ForEachRow(GetRevEngSQL(rqIndexes), CatalogueValues(Name), [&](TRevEngRow Row) {
            if (Text(Row, QStringLiteral("origin")) == QLatin1String("u"))
                unique.append(Text(Row, QStringLiteral("name")));
        });
        for (const QString &index : std::as_const(unique)) {
            TQVRConstraint *constraint = entity->AddConstraint(ctUnique, clTableConstraint);
            constraint->SetNameTemplate(TQVRSQLParser::UniqueNameTemplate);
            constraint->Selected = true;
            ForEachRow(GetRevEngSQL(rqIndexColumns), CatalogueValues(index), [&](TRevEngRow Row) {
                if (Flag(Row, QStringLiteral("key")))
                    if (const TQVRAttribute *attribute = FindAttribute(entity, Text(Row, QStringLiteral("name"))))
                        constraint->AttributeIDs.AddAttribute(attribute);
            });
        }
    }
    return entity;
}

QList<QPair<QString, QString>> TSQLiteConnection::SchemaTexts(const QString &Type, const QString &Table)
{
    const bool indexes = Type == QLatin1String("index");
    if (FCatalogue)
        return (indexes ? FCatalogue->Indexes : FCatalogue->Triggers).value(NameKey(Table));
    QList<QPair<QString, QString>> texts;
    if (indexes)
        ForEachRow(GetRevEngSQL(rqTableIndexTexts), CatalogueValues(Table), [&](TRevEngRow Row) {
            texts.append({Text(Row, QStringLiteral("name")), Text(Row, QStringLiteral("sql"))});
        });
    else
        ForEachRow(GetRevEngSQL(rqTriggers), CatalogueValues(Table),
                   [&](TRevEngRow Row) { texts.append({Text(Row, RE_TRIGGERNAME), Text(Row, RE_BODY)}); });
    return texts;
}

void TSQLiteConnection::RevEngIndexes(TQVREntity *Entity)
{
    if (!RevEngOptionOn(RevEng::RevEngIndexes))
        return;
    const QString table = Entity->GetName();
    RevEngGuarded(QStringLiteral("Error while retrieving index(es) for table \"%1\".").arg(table), [&] {
        const QStringList &types = DatabaseSettings->idxtypecodesList;
        for (const auto &row : SchemaTexts(QStringLiteral("index"), table)) {
            const QString &name = row.first;
            const QString &text = row.second;
            // SQLite names the indexes it makes for its own constraints "sqlite_autoindex_...".
            if (name.left(7).contains(QLatin1String("sqlite_")))
                continue;
            RevEngGuarded(QStringLiteral("Error while retrieving columns for index \"%1\".").arg(name), [&] {
                TIndexText read;
                if (!ReadIndexText(text, read)) {
                    AddIndexFromCatalogue(Entity, name);
                    return;
                }
                auto *index = static_cast<TQVRIndex *>(Entity->AddChild(&TQVRIndex::ClassInfo, true));
                index->SetLiteralName(name);
                Log(psInfo, index, QStringLiteral("Adding index \"%1.%2\".").arg(table, name));
                if (read.Unique)
                    if (const int at = IndexOfText(types, QStringLiteral("UNIQUE")); at >= 0)
                        index->IndexType = types[at];
                for (const TIndexTerm &term : std::as_const(read.Terms)) {
                    const TQVRAttribute *attribute = term.Column.isEmpty() ? nullptr : FindAttribute(Entity, term.Column);
                    TQVRIndexColumn *column = attribute ? index->AddColumn(attribute) : index->AddColumn(nullptr, term.Text);
                    // A collation goes with the column's order, as the index's text writes them.
                    QString sort = term.Collate.isEmpty() ? QString() : QStringLiteral("COLLATE ") + term.Collate;
                    if (!term.Order.isEmpty())
                        sort += (sort.isEmpty() ? QString() : QStringLiteral(" ")) + term.Order;
                    column->SortOption = sort;
                }
                if (!read.Where.isEmpty())
                    index->IndexOptions = QStringLiteral("WHERE ") + read.Where;
                DoObjectAdded(index);
            });
        }
    });
}

void TSQLiteConnection::AddIndexFromCatalogue(TQVREntity *Entity, const QString &Name)
{
    bool unique = false;
    bool listed = false;
    ForEachRow(GetRevEngSQL(rqIndexes), CatalogueValues(Entity->GetName()), [&](TRevEngRow Row) {
        if (Text(Row, QStringLiteral("name")) == Name) {
            listed = true;
            unique = Flag(Row, QStringLiteral("unique"));
        }
    });
    QList<QPair<const TQVRAttribute *, QString>> columns;
    QString missing;
    ForEachRow(GetRevEngSQL(rqIndexColumns), CatalogueValues(Name), [&](TRevEngRow Row) {
        if (!Flag(Row, QStringLiteral("key")))
            return;
        const QString column = Text(Row, QStringLiteral("name"));
        const TQVRAttribute *attribute = column.isEmpty() ? nullptr : FindAttribute(Entity, column);
        if (!attribute) {
            missing = column.isEmpty() ? QStringLiteral("an expression") : column;
            return;
        }
        QString sort = Text(Row, QStringLiteral("coll"));
        sort = SameText(sort, QStringLiteral("BINARY")) ? QString() : QStringLiteral("COLLATE ") + sort;
        if (Flag(Row, QStringLiteral("desc")))
            sort += (sort.isEmpty() ? QString() : QStringLiteral(" ")) + QStringLiteral("DESC");
        columns.append({attribute, sort});
    });
    if (!listed || columns.isEmpty() || !missing.isEmpty())
        throw EQVRException(QStringLiteral("Its stored text cannot be read, and the catalogue cannot give %1.")
                                .arg(missing.isEmpty() ? QStringLiteral("its columns") : QStringLiteral("its key ") + missing));
    auto *index = static_cast<TQVRIndex *>(Entity->AddChild(&TQVRIndex::ClassInfo, true));
    index->SetLiteralName(Name);
    Log(psInfo, index, QStringLiteral("Adding index \"%1.%2\".").arg(Entity->GetName(), Name));
    Log(psWarning, index,
        QStringLiteral("The stored text of index \"%1\" cannot be read; its columns are read from the catalogue.").arg(Name));
    const QStringList &types = DatabaseSettings->idxtypecodesList;
    if (unique)
        if (const int at = IndexOfText(types, QStringLiteral("UNIQUE")); at >= 0)
            index->IndexType = types[at];
    for (const auto &[attribute, sort] : std::as_const(columns))
        index->AddColumn(attribute)->SortOption = sort;
    DoObjectAdded(index);
}

void TSQLiteConnection::RevEngTriggers(TQVREntity *Entity)
{
    if (!RevEngOptionOn(RevEng::RevEngTriggers))
        return;
    const QString table = Entity->GetName();
    RevEngGuarded(QStringLiteral("Error while retrieving trigger(s) for table \"%1\".").arg(table), [&] {
        for (const auto &[name, body] : SchemaTexts(QStringLiteral("trigger"), table)) {
            auto *trigger = static_cast<TQVRTrigger *>(Entity->AddChild(&TQVRTrigger::ClassInfo, true));
            trigger->SetName(name);
            Log(psInfo, trigger, QStringLiteral("Adding trigger \"%1.%2\".").arg(table, name));
            SetNamedReadCode(trigger, CodePiece(body, TSQLDialect::SQLite), TSQLDialect::SQLite);
        }
    });
}

void TSQLiteConnection::RevEngViews(TQVRDataDictionary *Dictionary)
{
    TNativeDriverConnection::RevEngViews(Dictionary);
    TQVRNamedObjectsList views;
    Dictionary->GetViews(views);
    for (TQVRNamedObject *O : views)
        if (auto *view = static_cast<TQVRView *>(O); view->CodeForm == TCodeForm::Text)
            SetNamedReadCode(view, view->Code, TSQLDialect::SQLite);
}

void TSQLiteConnection::RevEngRelationships(TQVRDataDictionary *Dictionary)
{
    if (!RevEngOptionOn(RevEng::RevEngRelationships))
        return;
    TQVRNamedObjectsList entities;
    Dictionary->GetEntities(entities);
    // Every key of the database at once; when a table spoils that list, each table is asked.
    QHash<QString, QList<QStringList>> keys;
    bool listed = false;
    try {
        ForEachRow(GetRevEngSQL(rqAllForeignKeys), CatalogueValues(), [&](TRevEngRow Row) {
            keys[NameKey(Text(Row, QStringLiteral("re_child")))].append(ForeignKeyRow(Row));
        });
        listed = true;
    } catch (const std::exception &) {
        keys.clear();
    }
    // The names of the keys stand only in the tables' texts, and only in those that say
    // CONSTRAINT (LIKE ignores the case of ASCII letters, as the reading of the names does).
    QHash<QString, QString> texts;
    if (!keys.isEmpty() || !listed)
        ForEachRow(GetRevEngSQL(rqTableTexts), CatalogueValues(),
                   [&](TRevEngRow Row) { texts.insert(NameKey(Text(Row, QStringLiteral("name"))), Text(Row, QStringLiteral("sql"))); });
    for (TQVRNamedObject *O : entities) {
        auto *entity = static_cast<TQVREntity *>(O);
        RevEngGuarded(KRelationshipsFailure, [&] {
            QList<QStringList> rows = keys.value(NameKey(entity->GetName()));
            if (!listed)
                ForEachRow(GetRevEngSQL(rqForeignKeys), CatalogueValues(entity),
                           [&](TRevEngRow Row) { rows.append(ForeignKeyRow(Row)); });
            if (!rows.isEmpty())
                AddRelationships(Dictionary, entity, rows, ReadKeyNames(texts.value(NameKey(entity->GetName()))));
        });
    }
}

void TSQLiteConnection::AddRelationships(TQVRDataDictionary *Dictionary, TQVREntity *Entity, const QList<QStringList> &Rows,
                                         const QList<TKeyName> &Names)
{
    // The rows of one key follow each other, in the order of its columns.
    for (qsizetype first = 0; first < Rows.size();) {
        qsizetype last = first;
        while (last + 1 < Rows.size() && Rows[last + 1][0] == Rows[first][0])
            ++last;
        const QStringList &head = Rows[first];
        TQVREntity *parent = Dictionary->FindEntity(head[2]);
        QList<QPair<const TQVRAttribute *, const TQVRAttribute *>> pairs;
        QStringList childColumns;
        bool complete = parent != nullptr;
        QList<TQVRAttribute *> parentKey;
        if (parent)
            parent->GetPKAttributes(parentKey);
        for (qsizetype r = first; complete && r <= last; ++r) {
            const QStringList &row = Rows[r];
            const TQVRAttribute *child = FindAttribute(Entity, row[3]);
            // A key written without the parent's columns refers to its primary key.
            const qsizetype seq = row[1].toInt();
            const TQVRAttribute *key = row[4].isEmpty() ? (seq < parentKey.size() ? parentKey[seq] : nullptr)
                                                        : FindAttribute(parent, row[4]);
            complete = child && key;
            pairs.append(qMakePair(key, child));
            childColumns.append(row[3]);
        }
        first = last + 1;
        if (!parent)
            continue;
        // A key that names a column its tables lack (SQLite does not check a parent's columns)
        // is left out; the table's other keys are read.
        if (!complete) {
            LogRevEngFailure(KRelationshipsFailure
                             + QStringLiteral("The foreign key of table \"%1\" on (%2) names columns that \"%3\" or \"%1\" "
                                              "does not have.")
                                   .arg(Entity->GetName(), childColumns.join(QStringLiteral(", ")), parent->GetName()));
            continue;
        }
        QString name;
        for (const TKeyName &key : Names)
            if (SameNames(key.Columns, childColumns))
                name = key.Name;
        auto *relationship = static_cast<TQVRRelationship *>(Dictionary->AddObject(&TQVRRelationship::ClassInfo, true));
        relationship->SetParentObjectID(parent->ID);
        relationship->SetChildObjectID(Entity->ID);
        relationship->SetLiteralName(name);
        relationship->FKConstraint->SetLiteralName(name);
        relationship->FKConstraint->Selected = true;
        relationship->UpdateRule = TRefIntAction(ParseReferentialAction(head[5]));
        relationship->DeleteRule = TRefIntAction(ParseReferentialAction(head[6]));
        Log(psInfo, relationship, QStringLiteral("Adding relationship \"%1\".").arg(relationship->GetName()));
        DoObjectAdded(relationship);
        for (const auto &[key, child] : std::as_const(pairs))
            relationship->AddPair(key->ID, child->ID);
    }
}

// ---------------------------------------------------------------------------------------------
// TSQLiteRestructure

bool TSQLiteConnection::InTransaction()
{
    return Native().InTransaction();
}

TSQLiteConnection::TTableFacts TSQLiteConnection::ReadTableFacts(const QString &Table)
{
    TTableFacts facts;
    ForEachRow(RebuildSQL(rqTableObjects), CatalogueValues(Table), [&](TRevEngRow Row) {
        TTableFacts::TObject object{Text(Row, QStringLiteral("type")), Text(Row, QStringLiteral("name")),
                                    Text(Row, QStringLiteral("tbl_name")), Text(Row, QStringLiteral("sql"))};
        const bool own = SameText(object.Table, Table);
        if (object.Type == QLatin1String("table") && own)
            facts.Text = object.Text;
        else if (object.Type == QLatin1String("index") && own && !object.Text.isEmpty())
            facts.Indexes.append(object);
        else if (object.Type == QLatin1String("trigger") && own)
            facts.Triggers.append(object);
        else if ((object.Type == QLatin1String("view") || object.Type == QLatin1String("trigger"))
                 && NamesInText(object.Text, Table))
            facts.Dependents.append(object);
    });
    ForEachRow(RebuildSQL(rqTableColumns), CatalogueValues(Table),
               [&](TRevEngRow Row) { facts.Columns.append(Text(Row, QStringLiteral("name"))); });
    ForEachRow(RebuildSQL(rqTableKind), CatalogueValues(Table), [&](TRevEngRow Row) {
        facts.Found = true;
        facts.Type = Text(Row, QStringLiteral("type"));
        facts.WithoutRowid = Flag(Row, QStringLiteral("wr"));
        facts.Strict = Flag(Row, QStringLiteral("strict"));
    });
    // The rows of one key follow each other, in the order of its columns.
    QString lastChild;
    QString lastId;
    ForEachRow(RebuildSQL(rqTableKeys), CatalogueValues(Table), [&](TRevEngRow Row) {
        const QString child = Text(Row, QStringLiteral("re_child"));
        const QString id = Text(Row, QStringLiteral("id"));
        const bool own = SameText(child, Table);
        QList<TTableFacts::TKey> &keys = own ? facts.OwnKeys : facts.References;
        if (keys.isEmpty() || child != lastChild || id != lastId)
            keys.append({child, {}, {}});
        lastChild = child;
        lastId = id;
        keys.last().From.append(Text(Row, QStringLiteral("from")));
        if (const QString to = Text(Row, QStringLiteral("to")); !to.isEmpty())
            keys.last().To.append(to);
    });
    return facts;
}

QString TSQLiteConnection::ForeignKeyCheckSQL(const QString &Table)
{
    return FillCatalogueSQL(RebuildSQL(rqKeyCheck), CatalogueValues(Table));
}

QStringList TSQLiteConnection::BrokenForeignKeys(const QString &Table)
{
    QStringList broken;
    ForEachRow(RebuildSQL(rqKeyCheck), CatalogueValues(Table), [&](TRevEngRow Row) {
        const QString text = QStringLiteral("a row of \"%1\" points at no row of \"%2\"")
                                 .arg(Text(Row, QStringLiteral("table")), Text(Row, QStringLiteral("parent")));
        if (!broken.contains(text))
            broken.append(text);
    });
    return broken;
}

QList<TSQLiteConnection::TPreparing> TSQLiteConnection::PreparingStatements(const QStringList &Tables,
                                                                            const QString &RenamedFrom,
                                                                            const QString &RenamedTo)
{
    QList<TTableFacts::TObject> all;
    ForEachRow(RebuildSQL(rqSchemaCode), CatalogueValues(), [&](TRevEngRow Row) {
        all.append({Text(Row, QStringLiteral("type")), Text(Row, QStringLiteral("name")),
                    Text(Row, QStringLiteral("tbl_name")), Text(Row, QStringLiteral("sql"))});
    });
    // Only what names one of the tables, or a view that does, can prepare otherwise than before:
    // the views and triggers that reach the tables, directly or through views.
    QList<QSet<QString>> named;
    for (const TTableFacts::TObject &object : std::as_const(all)) {
        QSet<QString> names;
        for (const TLocalSQLToken &token : TokenizeLocalSQL(object.Text))
            if (token.Kind == TLocalSQLToken::Word || token.Kind == TLocalSQLToken::QuotedName)
                names.insert(NameKey(token.Text));
        named.append(names);
    }
    QSet<QString> reached;
    for (const QString &table : Tables)
        reached.insert(NameKey(table));
    QList<TTableFacts::TObject> objects;
    QList<bool> taken(all.size(), false);
    for (bool more = true; more;) {
        more = false;
        for (qsizetype i = 0; i < all.size(); ++i)
            if (!taken[i] && named[i].intersects(reached)) {
                taken[i] = true;
                objects.append(all[i]);
                if (all[i].Type == QLatin1String("view") && !reached.contains(NameKey(all[i].Name))) {
                    reached.insert(NameKey(all[i].Name));
                    more = true;
                }
            }
    }
    // An UPDATE fires every trigger of its table that names no columns, and an INSERT every
    // INSERT trigger: one column it sets will do.
    QHash<QString, QString> settable;
    if (std::any_of(objects.cbegin(), objects.cend(),
                    [](const TTableFacts::TObject &O) { return O.Type == QLatin1String("trigger"); }))
        ForEachRow(RebuildSQL(rqTriggerColumns), CatalogueValues(), [&](TRevEngRow Row) {
            settable.insert(NameKey(Text(Row, RE_TABLENAME)), Text(Row, RE_COLUMNNAME));
        });
    const auto quote = QuotedName;
    // Each statement touches no row (WHERE 0): a script may run it.
    QList<TPreparing> statements;
    for (const TTableFacts::TObject &object : std::as_const(objects)) {
        QString statement;
        if (object.Type == QLatin1String("view")) {
            statement = QStringLiteral("SELECT * FROM ") + quote(object.Name);
        } else {
            const TTriggerEvent event = ReadTriggerEvent(object.Text);
            const QString table = quote(SameText(object.Table, RenamedFrom) ? RenamedTo : object.Table);
            if (event.Kind == QLatin1String("INSERT")) {
                if (const QString column = settable.value(NameKey(object.Table)); !column.isEmpty())
                    statement = QStringLiteral("INSERT INTO %1 (%2) SELECT %2 FROM %1 WHERE 0").arg(table, quote(column));
            } else if (event.Kind == QLatin1String("DELETE")) {
                statement = QStringLiteral("DELETE FROM %1 WHERE 0").arg(table);
            } else if (event.Kind == QLatin1String("UPDATE")) {
                QStringList columns = event.Columns;
                if (columns.isEmpty())
                    columns.append(settable.value(NameKey(object.Table)));
                QStringList sets;
                for (const QString &column : std::as_const(columns))
                    if (!column.isEmpty())
                        sets.append(quote(column) + QStringLiteral(" = ") + quote(column));
                if (!sets.isEmpty())
                    statement = QStringLiteral("UPDATE %1 SET %2 WHERE 0").arg(table, sets.join(QStringLiteral(", ")));
            }
        }
        if (!statement.isEmpty())
            statements.append({object.Type + QStringLiteral(" \"") + object.Name + u'"', statement});
    }
    return statements;
}

QHash<QString, QString> TSQLiteConnection::UnpreparedObjects(const QStringList &Tables)
{
    // EXPLAIN prepares a statement, with every view and trigger it reaches, and runs nothing.
    QHash<QString, QString> failed;
    for (const TPreparing &preparing : PreparingStatements(Tables)) {
        try {
            std::unique_ptr<TDBQuery> query = CreateQuery();
            query->GetSQL().append(QStringLiteral("EXPLAIN ") + preparing.Statement);
            query->Open();
        } catch (const std::exception &E) {
            failed.insert(preparing.Object, ExceptionText(E));
        }
    }
    return failed;
}

bool TSQLiteRestructure::CreateDatabase()
{
    // In script mode nothing reaches the database, a file least of all.
    if (ScriptMode)
        return false;
    const QString fileName = Connection ? Connection->Params->GetValue(ParamDatabaseFile) : QString();
    if (fileName.isEmpty()) {
        Log(psError, nullptr, QStringLiteral("No database file is named, so none was made."));
        return false;
    }
    // The empty database is made beside the file and takes its place at once, so that a failure
    // leaves the file as it was.
    const QString made = fileName + QStringLiteral(".corvanthe-new");
    QFile::remove(made);
    try {
        TQtSqlConnection library(TNativeProvider::SQLite);
        library.SetDatabase(made);
        library.Open();
        library.Close();
        if (std::rename(QFile::encodeName(made).constData(), QFile::encodeName(fileName).constData()) != 0)
            throw EQVRException(QStringLiteral("Cannot replace the file \"%1\": %2")
                                    .arg(QDir::toNativeSeparators(fileName), QString::fromLocal8Bit(std::strerror(errno))));
    } catch (const std::exception &E) {
        QFile::remove(made);
        Log(psError, nullptr, QStringLiteral("The database file \"%1\" could not be made: ").arg(fileName) + ExceptionText(E));
        return false;
    }
    // What the library kept beside the old file belongs to it, not to the new one.
    for (const char *suffix : {"-journal", "-wal", "-shm"})
        QFile::remove(fileName + QLatin1String(suffix));
    return true;
}

namespace {

QString Quoted(const QString &Name)
{
    return u'"' + Name + u'"';
}

// A text between SQLite's string quotes.
QString StringLiteral(const QString &Text)
{
    return u'\'' + QString(Text).replace(u'\'', QStringLiteral("''")) + u'\'';
}


// The column of the table that counts by itself (AUTOINCREMENT), if any.
TQVRAttribute *CountingColumn(const TQVREntity *Entity)
{
    for (TQVRNamedObject *O : *Entity->Attributes)
        if (auto *attribute = static_cast<TQVRAttribute *>(O); attribute->DataType->AutoNumber)
            return attribute;
    return nullptr;
}

// "a", "a and b", "a, b and c".
QString ListText(const QStringList &Items)
{
    if (Items.size() < 2)
        return Items.join(QString());
    return Items.mid(0, Items.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + Items.last();
}

// What a table's stored text holds that the model cannot: conflict clauses, foreign keys that
// are deferrable or say MATCH, and an order or a collation on the columns of a key written for
// the whole table. Each as its words in the text.
QStringList ClausesNotCarried(const QString &SQL)
{
    QStringList found;
    const auto add = [&found](const QString &Text) {
        if (!found.contains(Text))
            found.append(Text);
    };
    const TTextTokens t(SQL);
    qsizetype open = 0;
    while (open < t.Size() && !t.IsSymbol(open, u'('))
        ++open;
    const qsizetype close = t.Closing(open);
    for (qsizetype i = open; close > 0 && i < close; ++i) {
        if (t.IsWord(i, "ON") && t.IsWord(i + 1, "CONFLICT"))
            add(QStringLiteral("a conflict clause (ON CONFLICT %1)").arg(UpperCase(t.Tokens.value(i + 2).Text)));
        if (!t.IsWord(i, "REFERENCES"))
            continue;
        // REFERENCES table [(columns)], then its clauses.
        qsizetype j = t.LastNamePart(i + 1) + 1;
        if (t.IsSymbol(j, u'('))
            j = t.Closing(j) + 1;
        while (j > 0 && j < close) {
            if (t.IsWord(j, "ON") && (t.IsWord(j + 1, "DELETE") || t.IsWord(j + 1, "UPDATE"))) {
                j += 2;
                j += t.IsWord(j, "SET") || t.IsWord(j, "NO") ? 2 : 1;
            } else if (t.IsWord(j, "MATCH")) {
                add(QStringLiteral("a foreign key with MATCH ") + UpperCase(t.Tokens.value(j + 1).Text));
                j += 2;
            } else if (t.IsWord(j, "DEFERRABLE") || (t.IsWord(j, "NOT") && t.IsWord(j + 1, "DEFERRABLE"))) {
                add(t.IsWord(j, "NOT") ? QStringLiteral("a foreign key that is NOT DEFERRABLE")
                                       : QStringLiteral("a foreign key that is DEFERRABLE"));
                j += t.IsWord(j, "NOT") ? 2 : 1;
                if (t.IsWord(j, "INITIALLY"))
                    j += 2;
            } else {
                break;
            }
        }
    }
    // A key of the table: [CONSTRAINT name] PRIMARY KEY (...) or UNIQUE (...).
    for (auto [first, last] : t.Items(open, close)) {
        qsizetype i = t.IsWord(first, "CONSTRAINT") ? first + 2 : first;
        if (t.IsWord(i, "PRIMARY") && t.IsWord(i + 1, "KEY"))
            i += 2;
        else if (t.IsWord(i, "UNIQUE"))
            ++i;
        else
            continue;
        if (!t.IsSymbol(i, u'(') || t.Closing(i) < 0)
            continue;
        for (auto [from, to] : t.Items(i, t.Closing(i)))
            if (to > from)
                add(QStringLiteral("the key ") + Quoted(t.Source(first, last)));
    }
    return found;
}

// What tells that a statement of a rebuild's script did what it says: a condition that holds
// before it (the object it makes is not there yet) and one that holds after it; empty where
// nothing is to be told.
struct TStepCheck
{
    QString Before, After;
};

TStepCheck StepCheck(const QString &Statement)
{
    const TTextTokens t(Statement);
    const auto exists = [](const QString &Type, const QString &Name) {
        return QStringLiteral("EXISTS (SELECT 1 FROM sqlite_master WHERE type = '%1' AND name = %2 COLLATE NOCASE)")
            .arg(Type, StringLiteral(Name));
    };
    // The object's kind at I and its name after it: type, name and the position after the name.
    const auto object = [&t](qsizetype I, QString &Type, QString &Name) {
        Type.clear();
        for (const char *kind : {"TABLE", "INDEX", "TRIGGER", "VIEW"})
            if (t.IsWord(I, kind))
                Type = QString::fromLatin1(kind).toLower();
        if (Type.isEmpty())
            return qsizetype(-1);
        ++I;
        if (t.IsWord(I, "IF") && t.IsWord(I + 1, "NOT") && t.IsWord(I + 2, "EXISTS"))
            I += 3;
        else if (t.IsWord(I, "IF") && t.IsWord(I + 1, "EXISTS"))
            I += 2;
        I = t.LastNamePart(I);
        if (!t.IsName(I))
            return qsizetype(-1);
        Name = t.Tokens[I].Text;
        return I + 1;
    };
    QString type, name;
    if (t.IsWord(0, "CREATE") && object(t.IsWord(1, "UNIQUE") ? 2 : 1, type, name) > 0)
        return {QStringLiteral("NOT ") + exists(type, name), exists(type, name)};
    if (t.IsWord(0, "DROP") && object(1, type, name) > 0)
        return {QString(), QStringLiteral("NOT ") + exists(type, name)};
    if (t.IsWord(0, "ALTER") && t.IsWord(1, "TABLE")) {
        const qsizetype at = t.LastNamePart(2);
        if (!t.IsName(at) || !t.IsWord(at + 1, "RENAME") || !t.IsWord(at + 2, "TO") || !t.IsName(at + 3))
            return {};
        const QString from = t.Tokens[at].Text;
        const QString to = t.Tokens[at + 3].Text;
        const QString table = QStringLiteral("table");
        return {QString(), exists(table, to) + (SameText(from, to) ? QString() : QStringLiteral(" AND NOT ") + exists(table, from))};
    }
    // INSERT INTO copy (...) SELECT ... FROM table: the copy, made empty, holds as many rows.
    if (t.IsWord(0, "INSERT") && t.IsWord(1, "INTO")) {
        const qsizetype into = t.LastNamePart(2);
        qsizetype from = -1;
        int depth = 0;
        for (qsizetype i = into + 1; i < t.Size(); ++i) {
            if (t.IsSymbol(i, u'('))
                ++depth;
            else if (t.IsSymbol(i, u')'))
                --depth;
            else if (depth == 0 && t.IsWord(i, "FROM"))
                from = i + 1;
        }
        if (!t.IsName(into) || SameText(t.Tokens[into].Text, QLatin1String("sqlite_sequence")) || !t.IsName(from))
            return {};
        return {QString(), QStringLiteral("(SELECT count(*) FROM %1) = (SELECT count(*) FROM %2)")
                               .arg(t.Source(2, into), t.Source(from, t.LastNamePart(from)))};
    }
    return {};
}

} // namespace

bool TSQLiteRestructure::CreateTable(TQVREntity *Entity)
{
    if (!TDBRestructure::CreateTable(Entity))
        return false;
    // SQLite goes on from the highest value given so far, kept in its own table of counters.
    const TQVRAttribute *counted = CountingColumn(Entity);
    if (counted && counted->DataType->Seed > 1)
        ExecuteSQL(QStringLiteral("INSERT INTO sqlite_sequence (name, seq) VALUES (%1, %2)%3")
                       .arg(StringLiteral(Entity->GetName()))
                       .arg(counted->DataType->Seed - 1)
                       .arg(Settings().TERMINATOR),
                   Entity);
    return true;
}

bool TSQLiteRestructure::TableNeedsRebuild(TQVREntity *NewEntity, TQVREntity *OldEntity)
{
    for (TQVRNamedObject *O : *NewEntity->Attributes)
        if (static_cast<TQVRAttribute *>(O)->RestructureFlags[3])
            return true;
    for (TQVRNamedObject *O : *OldEntity->Attributes)
        if (!NewEntity->Attributes->FindSameObject(O))
            return true;
    // WITHOUT ROWID, STRICT and the order of a key written on its column are made with the table.
    if (NewEntity->TableOptions.simplified().compare(OldEntity->TableOptions.simplified(), Qt::CaseInsensitive) != 0
        || !SameText(NewEntity->PKConstraint->Options.trimmed(), OldEntity->PKConstraint->Options.trimmed()))
        return true;
    for (TQVRNamedObject *O : *NewEntity->Attributes) {
        const auto *attribute = static_cast<TQVRAttribute *>(O);
        const auto *old = static_cast<const TQVRAttribute *>(OldEntity->Attributes->FindSameObject(attribute));
        // A generated column's clause stands in its options, and AUTOINCREMENT is no part of
        // the type's text.
        if (old
            && (attribute->DataType->GetPhysicalDataType() != old->DataType->GetPhysicalDataType()
                || attribute->DataType->AutoNumber != old->DataType->AutoNumber
                || attribute->IsPrimaryKey() != old->IsPrimaryKey() || attribute->IsForeignKey() != old->IsForeignKey()
                || attribute->GetDefaultValue() != old->GetDefaultValue() || attribute->IsNotNull() != old->IsNotNull()
                || attribute->GetName() != old->GetName() || attribute->GetCheck() != old->GetCheck()
                || attribute->AttributeOptions.simplified() != old->AttributeOptions.simplified()
                || !SameText(attribute->Collate, old->Collate)))
            return true;
    }
    // Constraints that are gone, or new or changed ones.
    const auto changed = [](TQVRConstraintsList *From, TQVRConstraintsList *To, bool CompareText) {
        for (TQVRNamedObject *O : *From) {
            const auto *constraint = static_cast<TQVRConstraint *>(O);
            const auto *other = static_cast<const TQVRConstraint *>(To->FindSameObject(constraint));
            if (!other || (CompareText && constraint->GetSQLText() != other->GetSQLText()))
                return true;
        }
        return false;
    };
    // The lists are refilled by each call, so the old entity's are taken before the new one's.
    TQVRConstraintsList oldKeys;
    for (TQVRNamedObject *O : *OldEntity->GetForeignKeyConstraints())
        oldKeys.Add(O);
    TQVRConstraintsList *newKeys = NewEntity->GetForeignKeyConstraints();
    return changed(&oldKeys, newKeys, false) || changed(newKeys, &oldKeys, true)
           || changed(OldEntity->Constraints.get(), NewEntity->Constraints.get(), false)
           || changed(NewEntity->Constraints.get(), OldEntity->Constraints.get(), true);
}

QList<TDBRestructure::TCopyColumn> TSQLiteRestructure::RebuildCopyColumns(TQVREntity *NewEntity, TQVREntity *OldEntity)
{
    QList<TCopyColumn> columns = TDBRestructure::RebuildCopyColumns(NewEntity, OldEntity);
    // Rows keep their rowids; RebuildTable refused the table where no name reaches them.
    if (CopiesRowids(NewEntity, OldEntity) && !RowidName(NewEntity).isEmpty() && !RowidName(OldEntity).isEmpty())
        columns.prepend(TCopyColumn{nullptr, nullptr, RowidName(NewEntity), RowidName(OldEntity)});
    return columns;
}

bool TSQLiteRestructure::ModifyColumn(TQVRAttribute *Attribute)
{
    const TQVREntity *table = Attribute->GetEntity();
    Log(psError, Attribute,
        QStringLiteral("SQLite cannot change column \"%1\" of table \"%2\" in place; the table is rebuilt instead.")
            .arg(Attribute->GetName(), table ? table->GetName() : QString()));
    return false;
}

bool TSQLiteRestructure::AfterInsertData(TQVREntity *Entity)
{
    const bool done = TDBRestructure::AfterInsertData(Entity);
    // The copy counts on from where the old table stood, not from the highest value it holds:
    // a value given once and deleted is not given again.
    if (!FCopyFrom || !CountingColumn(Entity))
        return done;
    const QString copy = StringLiteral(Entity->GetName());
    const QString &terminator = Settings().TERMINATOR;
    ExecuteSQL(QStringLiteral("DELETE FROM sqlite_sequence WHERE name = %1%2").arg(copy, terminator), Entity);
    ExecuteSQL(QStringLiteral("INSERT INTO sqlite_sequence (name, seq) SELECT %1, seq FROM sqlite_sequence "
                              "WHERE name = %2 COLLATE NOCASE%3")
                   .arg(copy, StringLiteral(FCopyFrom->GetName()), terminator),
               Entity);
    return done;
}

bool TSQLiteRestructure::AddFKConstraint(TQVRConstraint *Constraint)
{
    if (AddsForeignKeys())
        return TDBRestructure::AddFKConstraint(Constraint);
    // SQLite writes a foreign key only into the CREATE TABLE text of its table, so an existing
    // table takes one by being made again with it, from the table as the database has it.
    TQVREntity *table = Constraint->GetEntity();
    auto *old = table && OldModel ? dynamic_cast<TQVREntity *>(OldModel->FindSameObject(table)) : nullptr;
    if (FRebuilding)
        throw EQVRException(QStringLiteral("SQLite adds a foreign key only with its table, and the table being rebuilt "
                                           "was made without it."));
    if (!old)
        throw EQVRException(QStringLiteral("SQLite adds a foreign key to an existing table only by rebuilding the table, "
                                           "which needs the table as the database has it, and the old model has none "
                                           "of that name."));
    return RebuildTable(table, old);
}

bool TSQLiteRestructure::AddsForeignKeys() const
{
    return MakesStatement(Settings().SQLAddFKConstraint);
}

bool TSQLiteRestructure::CheckRebuild(TQVREntity *NewEntity, TQVREntity *OldEntity, QString &Reason)
{
    // The outer rebuild asked before its first statement; the copy's own steps need not ask again.
    if (FChecked)
        return true;
    const QStringList problems = RebuildProblems(NewEntity, OldEntity);
    Reason = problems.join(u' ');
    return problems.isEmpty() && TDBRestructure::CheckRebuild(NewEntity, OldEntity, Reason);
}

QStringList TSQLiteRestructure::RebuildProblems(TQVREntity *NewEntity, TQVREntity *OldEntity)
{
    QStringList problems;
    const QString table = Quoted(OldEntity->GetName());
    const QString ownTools = QStringLiteral(" Change it with the database's own tools.");

    // The names the table loses: its columns dropped, or renamed, where no column of the new
    // table takes the name.
    const TRenames renames = RebuildRenames(NewEntity, OldEntity);
    QStringList gone;
    for (TQVRNamedObject *O : *OldEntity->Attributes)
        if (renames.DroppedColumns.contains(O->GetName()) || renames.RenamedColumns.contains(O->GetName()))
            gone.append(O->GetName());
    // What uses each name that goes: the table's own triggers as the new model makes them again,
    // and, in the database, views, other tables' triggers and foreign keys.
    QList<QStringList> users(gone.size());
    for (qsizetype g = 0; g < gone.size(); ++g)
        for (TQVRNamedObject *O : *NewEntity->Triggers)
            if (NamesInText(static_cast<TQVRTrigger *>(O)->Code, gone[g]))
                users[g].append(QStringLiteral("trigger ") + Quoted(O->GetName()));

    auto *connection = dynamic_cast<TSQLiteConnection *>(Connection);
    if (connection && connection->IsConnected()) {
        const TSQLiteConnection::TTableFacts facts = connection->ReadTableFacts(OldEntity->GetName());
        if (!facts.Found || facts.Text.isEmpty())
            return {QStringLiteral("The database has no table %1.").arg(table)};
        if (facts.Type == QLatin1String("virtual"))
            return {QStringLiteral("Table %1 is a virtual table; rebuilding it would make a plain table of it.").arg(table)
                    + ownTools};
        if (facts.Type != QLatin1String("table"))
            return {QStringLiteral("Table %1 holds the data of a virtual table; rebuilding it would break that table.").arg(table)
                    + ownTools};
        for (const QString &clause : ClausesNotCarried(facts.Text))
            problems.append(QStringLiteral("Table %1 has %2, which the model cannot hold; rebuilding it would drop it.")
                                .arg(table, clause)
                            + ownTools);

        // The table as its text gives it now, against the model the rebuild starts from.
        const auto *model = dynamic_cast<const TQVRDataDictionary *>(OldEntity->Owner);
        TQVRDataDictionary scratch(model ? model->GetDBMSID() : connection->DBID);
        QString problem;
        const TQVREntity *stored = connection->ParseStoredTable(&scratch, facts.Text, problem);
        if (stored && stored->Attributes->Count() != facts.Columns.size())
            problem = QStringLiteral("its columns are not those of the table");
        if (!stored || !problem.isEmpty()) {
            problems.append(QStringLiteral("The stored text of table %1 cannot be read (%2); rebuilding it would lose what "
                                           "only that text holds.")
                                .arg(table, problem)
                            + ownTools);
        } else {
            QStringList lacks;
            QStringList names;
            for (TQVRNamedObject *O : *stored->Attributes) {
                const auto *column = static_cast<const TQVRAttribute *>(O);
                const QString name = Quoted(column->GetName());
                for (const TQVRConstraint *constraint : {column->NotNullConstraint.get(), column->DefaultConstraint.get(),
                                                         column->CheckConstraint.get()})
                    if (!constraint->GetName().isEmpty())
                        names.append(QStringLiteral("the %1 of column %2 (%3)")
                                         .arg(constraint == column->NotNullConstraint.get()  ? QStringLiteral("NOT NULL")
                                              : constraint == column->DefaultConstraint.get() ? QStringLiteral("DEFAULT")
                                                                                              : QStringLiteral("CHECK"),
                                              name, Quoted(constraint->GetName())));
            }
            if (!names.isEmpty())
                problems.append(QStringLiteral("Table %1 names %2, which the model cannot hold; rebuilding it would drop the "
                                               "name.")
                                    .arg(table, ListText(names))
                                + ownTools);
            // What else the table holds now is compared with the model by the base.
            if (facts.OwnKeys.size() > OldEntity->GetForeignKeyConstraints()->Count())
                lacks.append(QStringLiteral("a foreign key"));
            if (!lacks.isEmpty())
                problems.append(QStringLiteral("Table %1 has %2, which the model it is rebuilt from lacks; the rebuild would "
                                               "drop it. Read the table from the database again.")
                                    .arg(table, ListText(lacks)));
        }

        for (qsizetype g = 0; g < gone.size(); ++g) {
            for (const auto &dependent : facts.Dependents)
                if (NamesInText(dependent.Text, gone[g]))
                    users[g].append(dependent.Type + u' ' + Quoted(dependent.Name));
            // A key that names no columns points at the primary key.
            const auto *column = static_cast<const TQVRAttribute *>(OldEntity->Attributes->FindByName(gone[g]));
            for (const auto &key : facts.References)
                if (key.To.contains(gone[g], Qt::CaseInsensitive) || (key.To.isEmpty() && column && column->IsPrimaryKey()))
                    users[g].append(QStringLiteral("the foreign key of table ") + Quoted(key.Table));
        }
    }
    for (qsizetype g = 0; g < gone.size(); ++g)
        if (!users[g].isEmpty()) {
            users[g].removeDuplicates();
            problems.append(QStringLiteral("Table %1 loses column %2, which %3 %4; they would no longer work. Change them "
                                           "first.")
                                .arg(table, Quoted(gone[g]), ListText(users[g]),
                                     users[g].size() > 1 ? QStringLiteral("use") : QStringLiteral("uses")));
        }
    return problems;
}

bool TSQLiteRestructure::RebuildSteps(TQVREntity *NewEntity, TQVREntity *OldEntity)
{
    // The copy is made under a name of its own and then takes the table's name, but SQLite
    // keeps the constraint names written in the copy's text: a name made from the table's name
    // is therefore made from the table's own name, not the copy's, for the time of the rebuild.
    QList<QPair<TQVRNamedObject *, QString>> templates;
    for (TQVRNamedObject *O : *NewEntity->GetAllConstraints()) {
        const QString literal = LiteralNameTemplate(O->GetName());
        if (O->NameTemplate != literal) {
            templates.append({O, O->NameTemplate});
            O->SetNameTemplate(literal);
        }
    }
    const auto restore = qScopeGuard([this, &templates] {
        for (const auto &[object, nameTemplate] : std::as_const(templates))
            object->SetNameTemplate(nameTemplate);
        FCopyFrom = nullptr;
    });
    FCopyFrom = OldEntity;
    if (SameText(NewEntity->GetName(), OldEntity->GetName()) || AddsForeignKeys())
        return TDBRestructure::RebuildTable(NewEntity, OldEntity);

    // A new name, and the foreign keys of other tables that point at the table cannot be made
    // again: the table takes it first, by SQLite's own rename, which points those keys, the
    // views and the triggers that name the table at the new name; then it is rebuilt in place.
    // A table made under the new name would leave them naming a table that is gone.
    bool renamed = false;
    SetLegacyAlterTable(false);
    try {
        renamed = RenameTable(NewEntity);
    } catch (const std::exception &) {
        SetLegacyAlterTable(true);
        throw;
    }
    SetLegacyAlterTable(true);
    if (!renamed) {
        RebuildStopped(OldEntity, QStringLiteral("the table could not take its new name."),
                       QStringLiteral("The table is unchanged."));
        return false;
    }
    TTemporaryName oldName(OldEntity);
    oldName.Set(NewEntity->GetName(), NewEntity->SchemaName);
    return TDBRestructure::RebuildTable(NewEntity, OldEntity);
}

void TSQLiteRestructure::SetLegacyAlterTable(bool On)
{
    const QString pragma = QStringLiteral("PRAGMA legacy_alter_table = ") + (On ? QStringLiteral("ON") : QStringLiteral("OFF"));
    if (!ScriptMode) {
        if (auto *connection = dynamic_cast<TSQLiteConnection *>(Connection))
            connection->ExecSQL(pragma);
    } else if (FFramed) {
        ExecuteSQL(pragma + Settings().TERMINATOR, nullptr);
    }
}

void TSQLiteRestructure::RebuildStopped(TQVREntity *OldEntity, const QString &Reason, const QString &State)
{
    // Inside the savepoint the whole rebuild is taken back, which its last message says once it is.
    if (FUndoesWhole) {
        if (FStopReason.isEmpty())
            FStopReason = Reason;
        return;
    }
    TDBRestructure::RebuildStopped(OldEntity, Reason, State);
}

bool TSQLiteRestructure::ScriptRebuild(TQVREntity *NewEntity, TQVREntity *OldEntity)
{
    // The script is run by a user's shell, where foreign keys may be on: SQLite's own procedure,
    // with the check of the keys made to take the whole transaction back when a row breaks one.
    const TQVRDatabaseSettings &settings = Settings();
    const bool framed = ScriptMode && MakesStatement(settings.SQLStartTransAction) && MakesStatement(settings.SQLEndTransAction);
    if (!framed)
        return RebuildSteps(NewEntity, OldEntity);
    const QString &terminator = settings.TERMINATOR;
    const auto add = [&](const QString &Statement) { ExecuteSQL(Statement + terminator, nullptr); };
    const bool framedBefore = std::exchange(FFramed, true);
    const auto unframe = qScopeGuard([this, framedBefore] { FFramed = framedBefore; });
    const qsizetype scriptStart = Script.size();
    const int errorsBefore = ErrorCount;

    // The shell goes on after a failed statement, and a failure may have ended the transaction:
    // what follows must then change nothing for good. So every step that can fail is checked by
    // a row that takes the whole transaction back (INSERT OR ROLLBACK into a CHECK), and a
    // savepoint after it begins a transaction again, nested in the rebuild's while that is open
    // and a new one after a failure. Only the rebuild's own savepoint commits, and it is gone
    // after a failure; the last check takes back whatever transaction then stands.
    const QString check = QStringLiteral("corvanthe_rebuild_check");
    const QString savepoint = QStringLiteral("corvanthe_rebuild");
    const QString table = Quoted(NewEntity->GetName());
    const QString checkTable = QStringLiteral("TEMP TABLE %1 (broken INTEGER CONSTRAINT %2 CHECK (broken = 0), failed INTEGER "
                                              "CONSTRAINT %3 CHECK (failed = 0))")
                                   .arg(check,
                                        QuotedName(QStringLiteral("Rebuilding table %1 stopped: rows break a foreign key of "
                                                                  "it or of a table that refers to it. The table is unchanged.")
                                                       .arg(table)),
                                        QuotedName(QStringLiteral("Rebuilding table %1 stopped: a statement above failed. "
                                                                  "The table is unchanged.")
                                                       .arg(table)));
    const auto guard = [&](const QString &Column, const QString &Broken) {
        add(QStringLiteral("INSERT OR ROLLBACK INTO temp.%1 (%2) SELECT %3").arg(check, Column, Broken));
        add(QStringLiteral("SAVEPOINT %1_step").arg(savepoint));
    };
    add(QStringLiteral("PRAGMA foreign_keys = OFF"));
    add(QStringLiteral("PRAGMA legacy_alter_table = ON"));
    add(QStringLiteral("SAVEPOINT ") + savepoint);
    add(QStringLiteral("CREATE ") + checkTable);
    // The row that tells, at the end, that the rebuild's transaction was committed.
    add(QStringLiteral("INSERT INTO temp.%1 (failed) VALUES (0)").arg(check));
    const qsizetype stepsStart = Script.size();
    if (!RebuildSteps(NewEntity, OldEntity) || ErrorCount != errorsBefore) {
        // Only a whole script is given.
        Script.resize(scriptStart);
        return false;
    }
    const QStringList steps = Script.mid(stepsStart);
    Script.resize(stepsStart);
    for (const QString &step : steps) {
        const TStepCheck stepCheck = StepCheck(step);
        if (!stepCheck.Before.isEmpty())
            guard(QStringLiteral("failed"), QStringLiteral("NOT (%1)").arg(stepCheck.Before));
        Script.append(step);
        if (!stepCheck.After.isEmpty())
            guard(QStringLiteral("failed"), QStringLiteral("NOT (%1)").arg(stepCheck.After));
    }
    if (auto *connection = dynamic_cast<TSQLiteConnection *>(Connection)) {
        // The views and triggers that reach the table must prepare as before. A statement that
        // does not prepare leaves changes() at the 1 of the row before it; one that runs sets 0.
        const QStringList names{OldEntity->GetName(), NewEntity->GetName()};
        const QHash<QString, QString> unpreparedBefore = connection->UnpreparedObjects(names);
        for (const TSQLiteConnection::TPreparing &preparing :
             connection->PreparingStatements(names, OldEntity->GetName(), NewEntity->GetName())) {
            if (unpreparedBefore.contains(preparing.Object))
                continue;
            add(QStringLiteral("INSERT INTO temp.%1 (failed) VALUES (0)").arg(check));
            add(preparing.Statement.startsWith(QLatin1String("SELECT "))
                    ? QStringLiteral("INSERT INTO temp.%1 (failed) SELECT 0 FROM (%2) WHERE 0").arg(check, preparing.Statement)
                    : preparing.Statement);
            guard(QStringLiteral("failed"), QStringLiteral("changes()"));
        }
        guard(QStringLiteral("broken"),
              QStringLiteral("count(*) FROM (%1)").arg(connection->ForeignKeyCheckSQL(NewEntity->GetName())));
    }
    add(QStringLiteral("RELEASE ") + savepoint);
    // After a failure the table of checks is gone with the rebuild's transaction: made again
    // empty, it makes the last check take back the transaction begun since.
    add(QStringLiteral("CREATE ") + QString(checkTable).replace(QStringLiteral("TEMP TABLE "), QStringLiteral("TEMP TABLE IF NOT EXISTS ")));
    add(QStringLiteral("INSERT OR ROLLBACK INTO temp.%1 (failed) SELECT count(*) = 0 FROM temp.%1").arg(check));
    add(QStringLiteral("DROP TABLE IF EXISTS temp.") + check);
    add(QStringLiteral("PRAGMA legacy_alter_table = OFF"));
    add(QStringLiteral("PRAGMA foreign_keys = ON"));
    return true;
}

bool TSQLiteRestructure::RebuildTable(TQVREntity *NewEntity, TQVREntity *OldEntity)
{
    const bool rebuilding = std::exchange(FRebuilding, true);
    const auto done = qScopeGuard([this, rebuilding] { FRebuilding = rebuilding; });
    ForgetFailedStatement();
    const bool raise = !ContinueOnError;
    const auto stop = [&](const QString &Reason, const QString &State) {
        const QString text = RebuildStopText(OldEntity, Reason, State);
        {
            const bool continueOnError = std::exchange(ContinueOnError, true);
            Log(psError, OldEntity, text);
            ContinueOnError = continueOnError;
        }
        // With ContinueOnError off the rebuild's last word stops the caller, once the rebuild is over.
        if (raise)
            throw EQVRException(text);
        return false;
    };
    // Asked before the first statement, which for a new name is the rename.
    if (!FChecked) {
        QString reason;
        bool fit = false;
        try {
            fit = CheckRebuild(NewEntity, OldEntity, reason);
        } catch (const std::exception &E) {
            reason = ExceptionText(E);
        }
        if (!fit)
            return stop(reason, QStringLiteral("The table is unchanged."));
        // A copy that renumbered the rows would break what refers to them by their rowids.
        for (const TQVREntity *table : {OldEntity, NewEntity})
            if (CopiesRowids(NewEntity, OldEntity) && RowidName(table).isEmpty())
                return stop(QStringLiteral("%1 table has columns named rowid, _rowid_ and oid, so no name reaches the "
                                           "rowids its rows must keep.")
                                .arg(table == OldEntity ? QStringLiteral("the old") : QStringLiteral("the new")),
                            QStringLiteral("The table is unchanged."));
    }
    const bool checked = std::exchange(FChecked, true);
    const auto unchecked = qScopeGuard([this, checked] { FChecked = checked; });

    auto *connection = dynamic_cast<TSQLiteConnection *>(Connection);
    if (ScriptMode || !connection)
        return ScriptRebuild(NewEntity, OldEntity);

    const auto pragma = [connection](const char *Name) {
        connection->OpenSQL(QStringLiteral("PRAGMA %1").arg(QLatin1String(Name)));
        return connection->Query->GetFieldAsString(0) == QLatin1String("1");
    };
    bool keysOn = false;
    bool legacy = false;
    try {
        keysOn = pragma("foreign_keys");
        legacy = pragma("legacy_alter_table");
        connection->Query->Close();
    } catch (const std::exception &E) {
        return stop(ExceptionText(E), QStringLiteral("The table is unchanged."));
    }
    // Dropping the old table while foreign keys are enforced would delete or refuse the rows
    // that refer to it; enforcement can be switched off only outside a transaction.
    if (keysOn && connection->InTransaction())
        return stop(QStringLiteral("foreign keys are enforced inside the open transaction, so dropping the old table would "
                                   "change the rows that refer to it."),
                    QStringLiteral("The table is unchanged."));

    TMarks marks;
    marks.TakeTable(NewEntity);
    marks.TakeTable(OldEntity);
    const int errorsBefore = ErrorCount;
    bool ok = false;
    bool started = false;
    // The rebuild takes the write lock before it reads anything: a transaction that has read
    // cannot wait for the lock (SQLite answers "database is locked" at once where another
    // connection writes, in WAL mode above all), while BEGIN IMMEDIATE waits the connection's
    // busy time-out for readers and writers to finish.
    bool ownTransaction = false;
    // Set once the rebuild's savepoint stood, which stays so when it is released.
    bool begun = false;
    // Set when the table, once held, was refused before anything changed.
    bool refused = false;
    QString failure;
    QString undoFailure;
    {
        // Every failure is answered by undoing the whole rebuild, which its last message says.
        const bool continueOnError = std::exchange(ContinueOnError, true);
        const bool undoesWhole = std::exchange(FUndoesWhole, true);
        FStopReason.clear();
        const auto restore = qScopeGuard([&] {
            ContinueOnError = continueOnError;
            FUndoesWhole = undoesWhole;
        });
        try {
            if (keysOn)
                connection->ExecSQL(QStringLiteral("PRAGMA foreign_keys = OFF"));
            // The copy is renamed to the table's name while the views and triggers that name
            // the table wait for it: they are not checked against the missing table then.
            if (!legacy)
                connection->ExecSQL(QStringLiteral("PRAGMA legacy_alter_table = ON"));
            if (!connection->InTransaction()) {
                try {
                    connection->ExecSQL(QStringLiteral("BEGIN IMMEDIATE"));
                } catch (const std::exception &E) {
                    throw EQVRException(QStringLiteral("another connection kept the database busy for longer than this "
                                                       "one waits (%1).")
                                            .arg(ExceptionText(E)));
                }
                ownTransaction = true;
            }
            connection->ExecSQL(QStringLiteral("SAVEPOINT corvanthe_rebuild"));
            started = true;
            begun = true;
            // No other connection writes from here on: what one changed since the check is
            // caught before the rebuild changes anything.
            QString changed = RebuildProblems(NewEntity, OldEntity).join(u' ');
            if (changed.isEmpty())
                changed = ChangedSinceRead(OldEntity);
            if (!changed.isEmpty()) {
                refused = true;
                throw EQVRException(changed);
            }
            // What no longer prepares before the rebuild is none of its doing.
            const QStringList names{OldEntity->GetName(), NewEntity->GetName()};
            const QHash<QString, QString> unpreparedBefore = connection->UnpreparedObjects(names);
            ok = RebuildSteps(NewEntity, OldEntity) && ErrorCount == errorsBefore;
            if (!ok)
                failure = FStopReason.isEmpty() ? QStringLiteral("not every statement succeeded.") : FStopReason;
            if (ok) {
                // Whatever the connection enforces, the rows must keep the keys both ways.
                if (const QStringList broken = connection->BrokenForeignKeys(NewEntity->GetName()); !broken.isEmpty()) {
                    failure = QStringLiteral("rows break foreign keys: %1.").arg(ListText(broken));
                    ok = false;
                }
            }
            if (ok) {
                QStringList broken;
                const QHash<QString, QString> unprepared = connection->UnpreparedObjects(names);
                for (auto at = unprepared.cbegin(); at != unprepared.cend(); ++at)
                    if (!unpreparedBefore.contains(at.key()))
                        broken.append(QStringLiteral("%1 no longer works (%2)").arg(at.key(), at.value()));
                if (!broken.isEmpty()) {
                    broken.sort();
                    failure = broken.join(QStringLiteral("; ")) + u'.';
                    ok = false;
                }
            }
            if (ok) {
                connection->ExecSQL(QStringLiteral("RELEASE corvanthe_rebuild"));
                started = false;
                if (ownTransaction)
                    connection->ExecSQL(QStringLiteral("COMMIT"));
                ownTransaction = false;
            }
        } catch (const std::exception &E) {
            failure = ExceptionText(E);
            ok = false;
        }
        if (!ok && (started || ownTransaction)) {
            try {
                if (started) {
                    connection->ExecSQL(QStringLiteral("ROLLBACK TO corvanthe_rebuild"));
                    connection->ExecSQL(QStringLiteral("RELEASE corvanthe_rebuild"));
                }
                if (ownTransaction)
                    connection->ExecSQL(QStringLiteral("ROLLBACK"));
            } catch (const std::exception &E) {
                undoFailure = ExceptionText(E);
            }
        }
        try {
            if (!legacy)
                connection->ExecSQL(QStringLiteral("PRAGMA legacy_alter_table = OFF"));
            if (keysOn)
                connection->ExecSQL(QStringLiteral("PRAGMA foreign_keys = ON"));
        } catch (const std::exception &E) {
            Log(psError, OldEntity, ExceptionText(E));
        }
    }
    if (ok)
        return true;
    marks.Restore();
    if (!begun || (refused && undoFailure.isEmpty()))
        return stop(failure, QStringLiteral("The table is unchanged."));
    if (!undoFailure.isEmpty())
        return stop(failure, QStringLiteral("Undoing the rebuild failed, so the database is as the failure left it: ")
                                 + undoFailure);
    return stop(failure, QStringLiteral("What the rebuild did is undone: the table is as it was."));
}

// ---------------------------------------------------------------------------------------------
// Another session's locks

TWriteLocking TSQLiteConnection::WriteLocking() const
{
    return SQLiteWriteLocking();
}

bool TSQLiteConnection::IsTransientFailure(const QString &Message) const
{
    return IsSQLiteBusy(Message);
}

void TSQLiteConnection::SetLockWait(int Milliseconds)
{
    // Qt's driver waits 5 seconds unless told otherwise.
    constexpr int QtBusyTimeout = 5000;
    RunOnNewQuery(QStringLiteral("pragma busy_timeout = %1").arg(Milliseconds < 0 ? QtBusyTimeout : Milliseconds));
}

bool TSQLiteRestructure::ColumnsUsedByName() const
{
    return true;
}
