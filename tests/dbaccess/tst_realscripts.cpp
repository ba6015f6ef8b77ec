// Scripts as the systems' own tools write them. A rich fixture database per system
// (tests/fixtures/<system>/rich-schema.sql, then exact-text.sql: a name beginning with a blank,
// line breaks of every kind inside literals) is loaded into a fresh database with the system's own
// client and dumped by its own dump tool; the program splits the dump and runs every statement
// into a second fresh database through its driver; the second database, dumped by the same tool,
// must give the same dump. The fixture is loaded once per system and serves every test here.

#include <QTest>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <map>
#include <memory>

#include "FreshDatabase.h"
#include "SystemTools.h"
#include "ModelComparer.h"
#include "zAttribute.h"
#include "zConstraint.h"
#include "zDDLUtils.h"
#include "zDataDictionary.h"
#include "zDatatype.h"
#include "zEntity.h"
#include "zIndex.h"
#include "zParseScript.h"
#include "zRelationship.h"
#include "zSQLParser.h"
#include "zSQLUtils.h"
#include "zDBConnection.h"
#include "zDBDriverFactory.h"
#include "zDBQuery.h"
#include "zDBScript.h"
#include "zDatabaseSettings.h"
#include "zQVRException.h"
#include "zSettingsList.h"

namespace {

// A fixture file of a system, named by its driver id.
QString FixtureFile(const QString &DriverId, const QString &Name)
{
    // Joins the source directory from the CORVANTHE_SOURCE_DIR environment variable with the
    // system's fixture folder, so FixtureFile("mysql", "rich-schema.sql") gives "<source
    // dir>/tests/fixtures/mysql/rich-schema.sql".
    return qEnvironmentVariable("CORVANTHE_SOURCE_DIR") + QStringLiteral("/tests/fixtures/") + DriverId + u'/' + Name;
}

// The files loaded into a system's fixture database, in order: the rich schema, then the names
// and texts that must come back exactly as written, where the system has them.
QStringList FixtureFiles(const QString &DriverId)
{
    // The rich schema is always listed, whether or not the file is there; the exact-text file is
    // appended only when it exists, so it always loads after the schema it builds on.
    QStringList files{FixtureFile(DriverId, QStringLiteral("rich-schema.sql"))};
    if (const QString exact = FixtureFile(DriverId, QStringLiteral("exact-text.sql")); QFileInfo::exists(exact))
        files << exact;
    return files;
}


// --- a schema described line by line, from a live catalogue or from a parsed model

QString TypeLine(const TQVRDataType *Type)
{
    // A name the type list knows is kept as written. Any other name counts as the user's own type:
    // only the last of its name parts is kept, upper-cased, so a schema-qualified name and a bare
    // one give the same line.
    QString name = Type->DataType;
    if (Type->GetDataTypes() && Type->GetDataTypes()->IndexOfListName(name) < 0)
        name = UpperCase(TQVRSQLParser::NameParts(name).last());
    // Name, length, precision and array options make one string, so that two types match only if
    // all four match. For instance, VARCHAR with length 60, precision 0 and no array options gives
    // "VARCHAR(60,0)".
    return QStringLiteral("%1(%2,%3)%4").arg(name, Type->Length).arg(Type->Precision).arg(Type->ArrayOptions);
}

// A column's type as the type list names it: the list name (or the name as written, without a
// schema, for a type of the user's), length, precision and array, read by the parser from the
// type text a catalogue gives ("character varying(60)", "int(10) unsigned").
QString ListType(const QString &DBID, const QString &TypeText)
{
    // Each call builds a throwaway model and parses a one-column CREATE TABLE around the
    // catalogue's type text. The catalogue's types therefore go through the same parser and type
    // list as the dump's columns, and both sides land in the same TypeLine form.
    auto model = std::make_unique<TQVRDataDictionary>(DBID);
    TQVRSQLParser parser;
    parser.Model = model.get();
    parser.ParseSQL(QStringLiteral("CREATE TABLE t (c ") + TypeText + QStringLiteral(")"));
    // Nothing was read if the parser made no table "t", or a table without exactly one column.
    const auto *entity = static_cast<TQVREntity *>(model->FindEntity(QStringLiteral("t")));
    if (!entity || entity->Attributes->Count() != 1)
        return QStringLiteral("<unread ") + TypeText + u'>';
    const TQVRDataType *type = static_cast<TQVRAttribute *>(entity->Attributes->Items(0))->DataType.get();
    return TypeLine(type);
}

// Defaults as the catalogues write them: MySQL's \' as '', a literal's cast kept.
QString DefaultLine(QString Default)
{
    // Both the catalogue and the model pass their defaults through here. A MySQL default such as
    // 'it\'s' becomes 'it''s', and blanks at either end are dropped.
    Default.replace(QLatin1String("\\'"), QLatin1String("''"));
    return Default.trimmed();
}

// The rule words of the catalogues as the model numbers them (0 no action ... 4 set default).
int RuleNumber(QString Rule, bool RestrictIsNoAction)
{
    // Trimming and upper-casing let full words from information_schema ("set null") and
    // single-letter codes ("n") give the same number, 3 here. Any other text, NO ACTION or empty
    // included, falls through to 0. RESTRICT gives 1 unless the caller asks for it to count as no
    // action.
    Rule = UpperCase(Rule.trimmed());
    if (Rule == QLatin1String("CASCADE") || Rule == QLatin1String("C"))
        return 2;
    if (Rule == QLatin1String("SET NULL") || Rule == QLatin1String("N"))
        return 3;
    if (Rule == QLatin1String("SET DEFAULT") || Rule == QLatin1String("D"))
        return 4;
    if ((Rule == QLatin1String("RESTRICT") || Rule == QLatin1String("R")) && !RestrictIsNoAction)
        return 1;
    return 0;
}

// One line per column (type, nullability, default), per primary key, unique constraint, foreign
// key (with its rules) and index (its columns, unique or full-text), with no names: the names of
// keys the systems name themselves cannot match.
struct TSchemaLines
{
    // Lines are kept in the order they were added; only Sorted gives them an order that can be
    // compared.
    QStringList Lines;
    void Column(const QString &Table, const QString &Column, const QString &Type, bool NotNull, const QString &Default)
    {
        // For example, Column("t", "c", T, true, "0") gives "t.c T not null default 0". An empty
        // default adds nothing, so a column without a default and one whose default reads as empty
        // give the same line.
        Lines << QStringLiteral("%1.%2 %3%4%5").arg(Table, Column, Type, NotNull ? QStringLiteral(" not null") : QString(),
                                                    Default.isEmpty() ? QString() : QStringLiteral(" default ") + Default);
    }
    void Key(const QString &Table, const QString &Kind, const QStringList &Columns)
    {
        // Columns are joined with bare commas in their given order, so key order counts and
        // callers must hand over trimmed names; for example "orders PRIMARY KEY (id,line)".
        Lines << QStringLiteral("%1 %2 (%3)").arg(Table, Kind, Columns.join(u','));
    }
    void ForeignKey(const QString &Table, const QStringList &Columns, const QString &Parent, const QStringList &ParentColumns,
                    int Update, int Delete)
    {
        // Both rules are written as RuleNumber numbers, so the catalogue side and the model side
        // must use the same numbering for their lines to match.
        Lines << QStringLiteral("%1 FOREIGN KEY (%2) REFERENCES %3 (%4) update %5 delete %6")
                     .arg(Table, Columns.join(u','), Parent, ParentColumns.join(u','))
                     .arg(Update)
                     .arg(Delete);
    }
    QStringList Sorted() const
    {
        // Sorting a copy leaves Lines in reading order. Duplicates stay, so two identical indexes
        // give two equal lines on either side.
        QStringList sorted = Lines;
        sorted.sort();
        return sorted;
    }
};

QStringList Column(TDBQuery &Query, const QString &Name, bool Sorted = false)
{
    // Reads one comma-aggregated column of the current row. SkipEmptyParts turns a NULL or empty
    // aggregate into an empty list, and each name is trimmed. Callers leave Sorted false, because
    // the order of a key's columns is part of what is compared.
    QStringList values = Query.GetFieldAsStringByName(Name).split(u',', Qt::SkipEmptyParts);
    for (QString &value : values)
        value = value.trimmed();
    if (Sorted)
        values.sort();
    return values;
}

// Every row of a catalogue query, read by the function.
void ForEachRow(TDBConnection &Connection, const QString &SQL, const std::function<void(TDBQuery &Row)> &Row)
{
    // The query is new, so appending sets its whole text. The callback gets the query itself,
    // positioned on each row in turn, and the query is destroyed when the function returns.
    std::unique_ptr<TDBQuery> query = Connection.CreateQuery();
    query->GetSQL().append(SQL);
    query->Open();
    for (query->First(); !query->Eof(); query->Next())
        Row(*query);
}

// The live catalogue of the tables of a database.
TSchemaLines CatalogueLines(TDBConnection &Connection, const QString &DriverId, const QString &DBID)
{
    // The driver id picks the catalogue queries; any id other than postgresql, mysql and sqlite is
    // read with the Firebird queries at the end.
    TSchemaLines s;
    if (DriverId == QLatin1String("postgresql")) {
        // Types and defaults named with their schema, as pg_dump writes them.
        Connection.ExecSQL(QStringLiteral("SELECT pg_catalog.set_config('search_path', '', false)"));
        // relkind 'r' limits the rows to ordinary tables, attnum > 0 leaves out system columns,
        // and attisdropped leaves out columns that have been dropped.
        ForEachRow(Connection,
                   QStringLiteral("SELECT c.relname, a.attname, format_type(a.atttypid, a.atttypmod) AS typ, a.attnotnull, "
                                  "pg_get_expr(d.adbin, d.adrelid) AS def FROM pg_attribute a "
                                  "JOIN pg_class c ON c.oid = a.attrelid JOIN pg_namespace n ON n.oid = c.relnamespace "
                                  "LEFT JOIN pg_attrdef d ON d.adrelid = a.attrelid AND d.adnum = a.attnum "
                                  "WHERE c.relkind = 'r' AND n.nspname = 'public' AND a.attnum > 0 AND NOT a.attisdropped"),
                   [&](TDBQuery &R) {
                       QString def = R.GetFieldAsStringByName(QStringLiteral("def"));
                       // The parser leaves a sequence's default out, as the catalogue reading turns it
                       // into an autonumber.
                       if (def.startsWith(QLatin1String("nextval(")))
                           def.clear();
                       s.Column(R.GetFieldAsStringByName(QStringLiteral("relname")), R.GetFieldAsStringByName(QStringLiteral("attname")),
                                ListType(DBID, R.GetFieldAsStringByName(QStringLiteral("typ"))),
                                R.GetFieldAsStringByName(QStringLiteral("attnotnull")) == QLatin1String("1"), DefaultLine(def));
                   });
        // One row per primary key, unique constraint or foreign key. unnest WITH ORDINALITY keeps
        // each key's columns in key order. parent and pcols are NULL except for foreign keys,
        // because of the LEFT JOIN and the NULL confkey.
        ForEachRow(Connection,
                   QStringLiteral("SELECT c.relname, x.contype, "
                                  "(SELECT string_agg(a.attname, ',' ORDER BY k.i) FROM unnest(x.conkey) WITH ORDINALITY k(n, i) "
                                  " JOIN pg_attribute a ON a.attrelid = x.conrelid AND a.attnum = k.n) AS cols, "
                                  "p.relname AS parent, (SELECT string_agg(a.attname, ',' ORDER BY k.i) FROM unnest(x.confkey) "
                                  " WITH ORDINALITY k(n, i) JOIN pg_attribute a ON a.attrelid = x.confrelid AND a.attnum = k.n) AS pcols, "
                                  "x.confupdtype, x.confdeltype FROM pg_constraint x JOIN pg_class c ON c.oid = x.conrelid "
                                  "JOIN pg_namespace n ON n.oid = c.relnamespace LEFT JOIN pg_class p ON p.oid = x.confrelid "
                                  "WHERE x.contype IN ('p', 'u', 'f') AND n.nspname = 'public'"),
                   [&](TDBQuery &R) {
                       const QString table = R.GetFieldAsStringByName(QStringLiteral("relname"));
                       const QString type = R.GetFieldAsStringByName(QStringLiteral("contype"));
                       // contype is 'f' for a foreign key; the query lets only 'p' and 'u' reach
                       // the other branch.
                       if (type == QLatin1String("f"))
                           s.ForeignKey(table, Column(R, QStringLiteral("cols")), R.GetFieldAsStringByName(QStringLiteral("parent")),
                                        Column(R, QStringLiteral("pcols")),
                                        RuleNumber(R.GetFieldAsStringByName(QStringLiteral("confupdtype")), false),
                                        RuleNumber(R.GetFieldAsStringByName(QStringLiteral("confdeltype")), false));
                       else
                           s.Key(table, type == QLatin1String("p") ? QStringLiteral("PRIMARY KEY") : QStringLiteral("UNIQUE"),
                                 Column(R, QStringLiteral("cols")));
                   });
        // Indexes of no constraint, on columns (an index on an expression is not read).
        ForEachRow(Connection,
                   QStringLiteral("SELECT c.relname, i.indisunique, (SELECT string_agg(a.attname, ',' ORDER BY k.i) "
                                  " FROM unnest(i.indkey) WITH ORDINALITY k(n, i) JOIN pg_attribute a ON a.attrelid = i.indrelid "
                                  " AND a.attnum = k.n) AS cols FROM pg_index i JOIN pg_class c ON c.oid = i.indrelid "
                                  "JOIN pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = 'public' "
                                  "AND i.indexprs IS NULL AND NOT EXISTS (SELECT 1 FROM pg_constraint x WHERE x.conindid = i.indexrelid)"),
                   [&](TDBQuery &R) {
                       // Indexes that back a constraint are left out through conindid, so a
                       // primary key or unique constraint is not listed a second time as an index.
                       s.Key(R.GetFieldAsStringByName(QStringLiteral("relname")),
                             R.GetFieldAsStringByName(QStringLiteral("indisunique")) == QLatin1String("1") ? QStringLiteral("INDEX UNIQUE")
                                                                                                            : QStringLiteral("INDEX"),
                             Column(R, QStringLiteral("cols")));
                   });
    } else if (DriverId == QLatin1String("mysql")) {
        // Only base tables of the connection's current database are read, so views' columns are
        // left out. COLUMN_TYPE carries the full text, such as "int(10) unsigned", for ListType to
        // parse.
        ForEachRow(Connection,
                   QStringLiteral("SELECT TABLE_NAME, COLUMN_NAME, COLUMN_TYPE, IS_NULLABLE, COLUMN_DEFAULT FROM information_schema.COLUMNS "
                                  "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME IN (SELECT TABLE_NAME FROM information_schema.TABLES "
                                  "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_TYPE = 'BASE TABLE')"),
                   [&](TDBQuery &R) {
                       s.Column(R.GetFieldAsStringByName(QStringLiteral("TABLE_NAME")), R.GetFieldAsStringByName(QStringLiteral("COLUMN_NAME")),
                                ListType(DBID, R.GetFieldAsStringByName(QStringLiteral("COLUMN_TYPE"))),
                                R.GetFieldAsStringByName(QStringLiteral("IS_NULLABLE")) == QLatin1String("NO"),
                                DefaultLine(R.GetFieldAsStringByName(QStringLiteral("COLUMN_DEFAULT"))));
                   });
        // STATISTICS has one row per indexed column. Grouping by index gives one row per index,
        // with its columns in SEQ_IN_INDEX order.
        ForEachRow(Connection,
                   QStringLiteral("SELECT TABLE_NAME, INDEX_NAME, NON_UNIQUE, INDEX_TYPE, GROUP_CONCAT(COLUMN_NAME ORDER BY SEQ_IN_INDEX) "
                                  "AS COLS FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = DATABASE() "
                                  "GROUP BY TABLE_NAME, INDEX_NAME, NON_UNIQUE, INDEX_TYPE"),
                   [&](TDBQuery &R) {
                       const QString name = R.GetFieldAsStringByName(QStringLiteral("INDEX_NAME"));
                       // The name PRIMARY is tested first, then FULLTEXT, then uniqueness. So a
                       // unique full-text index reads as "INDEX FULLTEXT", and a NON_UNIQUE of "0"
                       // on any other index gives "INDEX UNIQUE".
                       const QString kind = name == QLatin1String("PRIMARY") ? QStringLiteral("PRIMARY KEY")
                                            : R.GetFieldAsStringByName(QStringLiteral("INDEX_TYPE")) == QLatin1String("FULLTEXT")
                                                ? QStringLiteral("INDEX FULLTEXT")
                                            : R.GetFieldAsStringByName(QStringLiteral("NON_UNIQUE")) == QLatin1String("0")
                                                ? QStringLiteral("INDEX UNIQUE")
                                                : QStringLiteral("INDEX");
                       s.Key(R.GetFieldAsStringByName(QStringLiteral("TABLE_NAME")), kind, Column(R, QStringLiteral("COLS")));
                   });
        // The join to REFERENTIAL_CONSTRAINTS keeps only foreign-key constraints, since primary
        // and unique keys have no row there. Grouping by constraint gathers child and parent
        // columns in the same ORDINAL_POSITION order, so they pair up position by position.
        ForEachRow(Connection,
                   QStringLiteral("SELECT k.TABLE_NAME, k.REFERENCED_TABLE_NAME, GROUP_CONCAT(k.COLUMN_NAME ORDER BY k.ORDINAL_POSITION) AS COLS, "
                                  "GROUP_CONCAT(k.REFERENCED_COLUMN_NAME ORDER BY k.ORDINAL_POSITION) AS PCOLS, r.UPDATE_RULE, r.DELETE_RULE "
                                  "FROM information_schema.KEY_COLUMN_USAGE k JOIN information_schema.REFERENTIAL_CONSTRAINTS r "
                                  "ON r.CONSTRAINT_SCHEMA = k.TABLE_SCHEMA AND r.CONSTRAINT_NAME = k.CONSTRAINT_NAME AND r.TABLE_NAME = k.TABLE_NAME "
                                  "WHERE k.TABLE_SCHEMA = DATABASE() GROUP BY k.TABLE_NAME, k.CONSTRAINT_NAME, k.REFERENCED_TABLE_NAME, "
                                  "r.UPDATE_RULE, r.DELETE_RULE"),
                   [&](TDBQuery &R) {
                       s.ForeignKey(R.GetFieldAsStringByName(QStringLiteral("TABLE_NAME")), Column(R, QStringLiteral("COLS")),
                                    R.GetFieldAsStringByName(QStringLiteral("REFERENCED_TABLE_NAME")), Column(R, QStringLiteral("PCOLS")),
                                    RuleNumber(R.GetFieldAsStringByName(QStringLiteral("UPDATE_RULE")), false),
                                    RuleNumber(R.GetFieldAsStringByName(QStringLiteral("DELETE_RULE")), false));
                   });
    } else if (DriverId == QLatin1String("sqlite")) {
        QStringList tables;
        ForEachRow(Connection, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"),
                   [&](TDBQuery &R) { tables << R.GetFieldAsString(0); });
        for (const QString &table : std::as_const(tables)) {
            const QString quoted = u'\'' + QString(table).replace(u'\'', QStringLiteral("''")) + u'\'';
            QStringList key;
            // "notnull" is quoted because it is a keyword. pk is 0 for a column outside the
            // primary key and otherwise its 1-based place in the key, so ordering by pk adds key
            // columns to the key list in key order.
            ForEachRow(Connection, QStringLiteral("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(%1) ORDER BY pk").arg(quoted),
                       [&](TDBQuery &R) {
                           s.Column(table, R.GetFieldAsString(0), ListType(DBID, R.GetFieldAsString(1)), R.GetFieldAsString(2) == QLatin1String("1"),
                                    DefaultLine(R.GetFieldAsString(3)));
                           // Any pk other than "0" makes the column part of the primary key.
                           if (R.GetFieldAsString(4) != QLatin1String("0"))
                               key << R.GetFieldAsString(0);
                       });
            // The primary key line is written only if some column belongs to the key, just as the
            // model side does.
            if (!key.isEmpty())
                s.Key(table, QStringLiteral("PRIMARY KEY"), key);
            // origin is 'c' for CREATE INDEX, 'u' for a UNIQUE constraint and 'pk' for the primary
            // key. The last is left out because the table's columns already gave it. Each index's
            // columns are aggregated in seqno order.
            ForEachRow(Connection,
                       QStringLiteral("SELECT l.origin, l.\"unique\", (SELECT group_concat(name, ',') FROM (SELECT name FROM "
                                      "pragma_index_info(l.name) ORDER BY seqno)) FROM pragma_index_list(%1) l WHERE l.origin <> 'pk'").arg(quoted),
                       [&](TDBQuery &R) {
                           // An index from a UNIQUE constraint gives "UNIQUE"; any other index is
                           // "INDEX UNIQUE" or "INDEX" by its unique flag.
                           const QString kind = R.GetFieldAsString(0) == QLatin1String("u") ? QStringLiteral("UNIQUE")
                                                : R.GetFieldAsString(1) == QLatin1String("1") ? QStringLiteral("INDEX UNIQUE")
                                                                                            : QStringLiteral("INDEX");
                           s.Key(table, kind, R.GetFieldAsString(2).split(u','));
                       });
            ForEachRow(Connection,
                       QStringLiteral("SELECT \"table\", group_concat(\"from\", ','), group_concat(\"to\", ','), on_update, on_delete "
                                      "FROM (SELECT * FROM pragma_foreign_key_list(%1) ORDER BY id, seq) GROUP BY id").arg(quoted),
                       [&](TDBQuery &R) {
                           // Field 0 is the parent table, 1 the child columns, 2 the parent
                           // columns, and 3 and 4 the rule words such as "CASCADE" or "NO ACTION".
                           s.ForeignKey(table, R.GetFieldAsString(1).split(u','), R.GetFieldAsString(0), R.GetFieldAsString(2).split(u','),
                                        RuleNumber(R.GetFieldAsString(3), false), RuleNumber(R.GetFieldAsString(4), false));
                       });
        }
    } else {
        // Firebird: the type of a column from its field's codes, or its domain's name. A name is
        // padded with blanks at its end; those at its start are its own.
        ForEachRow(Connection,
                   QStringLiteral("SELECT TRIM(TRAILING FROM r.RDB$RELATION_NAME), TRIM(TRAILING FROM r.RDB$FIELD_NAME), "
                                  "TRIM(TRAILING FROM r.RDB$FIELD_SOURCE), f.RDB$FIELD_TYPE, "
                                  "f.RDB$FIELD_SUB_TYPE, f.RDB$CHARACTER_LENGTH, f.RDB$FIELD_PRECISION, -f.RDB$FIELD_SCALE, "
                                  "r.RDB$NULL_FLAG, CAST(r.RDB$DEFAULT_SOURCE AS VARCHAR(200)) FROM RDB$RELATION_FIELDS r "
                                  "JOIN RDB$FIELDS f ON f.RDB$FIELD_NAME = r.RDB$FIELD_SOURCE JOIN RDB$RELATIONS t ON "
                                  "t.RDB$RELATION_NAME = r.RDB$RELATION_NAME WHERE COALESCE(t.RDB$SYSTEM_FLAG, 0) = 0 "
                                  "AND t.RDB$VIEW_BLR IS NULL"),
                   [&](TDBQuery &R) {
                       // A field source not starting with "RDB$" is read as the name of a domain
                       // of the user's, and that name stands as the column's type. A source
                       // beginning "RDB$" is described from its type codes.
                       const QString source = R.GetFieldAsString(2);
                       // In the code list, 7, 8 and 16 are the integer types. With a sub type
                       // above 0 they hold a scaled number instead: sub type 1 NUMERIC, any other
                       // DECIMAL. The query negates the stored scale, so precision 10 and scale 2
                       // give "NUMERIC(10,2)".
                       const int code = R.GetFieldAsString(3).toInt();
                       const int sub = R.GetFieldAsString(4).toInt();
                       const QString length = R.GetFieldAsString(5);
                       const QString precision = R.GetFieldAsString(6);
                       const QString scale = R.GetFieldAsString(7);
                       QString type;
                       if (!source.startsWith(QLatin1String("RDB$")))
                           type = source;
                       else if ((code == 7 || code == 8 || code == 16) && sub > 0)
                           type = QStringLiteral("%1(%2,%3)").arg(sub == 1 ? QStringLiteral("NUMERIC") : QStringLiteral("DECIMAL"), precision, scale);
                       else
                           type = QHash<int, QString>{{7, QStringLiteral("SMALLINT")}, {8, QStringLiteral("INTEGER")}, {16, QStringLiteral("BIGINT")},
                                                      {10, QStringLiteral("FLOAT")}, {27, QStringLiteral("DOUBLE PRECISION")},
                                                      {12, QStringLiteral("DATE")}, {13, QStringLiteral("TIME")}, {35, QStringLiteral("TIMESTAMP")},
                                                      {14, QStringLiteral("CHAR(%1)").arg(length)}, {37, QStringLiteral("VARCHAR(%1)").arg(length)},
                                                      {261, QStringLiteral("BLOB SUB_TYPE %1").arg(sub == 1 ? QStringLiteral("TEXT") : QString::number(sub))},
                                                      {23, QStringLiteral("BOOLEAN")}}
                                      .value(code, QStringLiteral("<code %1>").arg(code));
                       // The default source holds the whole clause, keyword included. The eight
                       // characters of "DEFAULT " are cut off, so "DEFAULT 0" becomes "0". Unlike
                       // the other systems, this default does not go through DefaultLine.
                       QString def = R.GetFieldAsString(9).trimmed();
                       if (StartsWithText(def, QStringLiteral("DEFAULT ")))
                           def = def.mid(8).trimmed();
                       // The field type names ListType parses, with length and precision, are the
                       // names these branches build, or the domain name. A code outside the table
                       // gives "<code N>", which then shows up as a difference.
                       s.Column(R.GetFieldAsString(0), R.GetFieldAsString(1), ListType(DBID, type), R.GetFieldAsString(8) == QLatin1String("1"), def);
                   });
        // Keys and indexes with their columns; an index on an expression is not read.
        ForEachRow(Connection,
                   QStringLiteral("SELECT TRIM(i.RDB$RELATION_NAME), TRIM(c.RDB$CONSTRAINT_TYPE), i.RDB$UNIQUE_FLAG, "
                                  "(SELECT LIST(TRIM(s.RDB$FIELD_NAME), ',') FROM (SELECT s.RDB$FIELD_NAME FROM RDB$INDEX_SEGMENTS s "
                                  " WHERE s.RDB$INDEX_NAME = i.RDB$INDEX_NAME ORDER BY s.RDB$FIELD_POSITION) s), "
                                  "TRIM(p.RDB$RELATION_NAME), (SELECT LIST(TRIM(s.RDB$FIELD_NAME), ',') FROM (SELECT s.RDB$FIELD_NAME FROM "
                                  " RDB$INDEX_SEGMENTS s WHERE s.RDB$INDEX_NAME = i.RDB$FOREIGN_KEY ORDER BY s.RDB$FIELD_POSITION) s), "
                                  "TRIM(f.RDB$UPDATE_RULE), TRIM(f.RDB$DELETE_RULE) FROM RDB$INDICES i "
                                  "LEFT JOIN RDB$RELATION_CONSTRAINTS c ON c.RDB$INDEX_NAME = i.RDB$INDEX_NAME "
                                  "LEFT JOIN RDB$REF_CONSTRAINTS f ON f.RDB$CONSTRAINT_NAME = c.RDB$CONSTRAINT_NAME "
                                  "LEFT JOIN RDB$INDICES p ON p.RDB$INDEX_NAME = i.RDB$FOREIGN_KEY "
                                  "WHERE COALESCE(i.RDB$SYSTEM_FLAG, 0) = 0 AND i.RDB$EXPRESSION_BLR IS NULL"),
                   [&](TDBQuery &R) {
                       // Each row is one user index, not on an expression. Its columns come from
                       // its own segments in field-position order. A foreign key's parent columns
                       // come from the segments of the index it references. The constraint type is
                       // empty for an index that backs no constraint.
                       const QString table = R.GetFieldAsString(0);
                       const QString constraint = R.GetFieldAsString(1);
                       const QStringList columns = R.GetFieldAsString(3).split(u',');
                       if (constraint == QLatin1String("FOREIGN KEY"))
                           // Firebird keeps NO ACTION as RESTRICT.
                           s.ForeignKey(table, columns, R.GetFieldAsString(4), R.GetFieldAsString(5).split(u','),
                                        RuleNumber(R.GetFieldAsString(6), true), RuleNumber(R.GetFieldAsString(7), true));
                       else if (constraint == QLatin1String("PRIMARY KEY") || constraint == QLatin1String("UNIQUE"))
                           s.Key(table, constraint, columns);
                       else
                           s.Key(table, R.GetFieldAsString(2) == QLatin1String("1") ? QStringLiteral("INDEX UNIQUE") : QStringLiteral("INDEX"), columns);
                   });
    }
    return s;
}

// The same lines from a parsed model.
TSchemaLines ModelLines(TQVRDataDictionary &Model, const QString &DriverId)
{
    // Walks the model's objects once. An entity gives its columns, primary key, unique constraints
    // and indexes; a relationship gives one foreign key.
    TSchemaLines s;
    // This matches the catalogue side, which reads the Firebird rules with RESTRICT counted as no
    // action. Rule 1 in the model is turned into 0 the same way, so both sides write the same
    // number.
    const bool restrictIsNoAction = DriverId == QLatin1String("interbase");
    for (TQVRNamedObject *O : Model) {
        if (auto *E = dynamic_cast<TQVREntity *>(O)) {
            QStringList key;
            for (TQVRNamedObject *AO : *E->Attributes) {
                auto *A = static_cast<TQVRAttribute *>(AO);
                // The model's default goes through the same DefaultLine step as the catalogue's.
                QString def = A->GetDefaultValue();
                s.Column(E->GetName(), A->GetName(), TypeLine(A->DataType.get()), A->IsNotNull(), DefaultLine(def));
                // Key columns are collected in attribute order, and the line is written only when
                // the entity has at least one.
                if (A->IsPrimaryKey())
                    key << A->GetName();
            }
            if (!key.isEmpty())
                s.Key(E->GetName(), QStringLiteral("PRIMARY KEY"), key);
            // Only constraints of type ctUnique give a line here. Their attribute IDs are turned
            // into a comma-joined list of names.
            for (TQVRNamedObject *CO : *E->Constraints)
                if (auto *C = static_cast<TQVRConstraint *>(CO); C->Type == ctUnique)
                    s.Key(E->GetName(), QStringLiteral("UNIQUE"), AttributeNames(E, C->AttributeIDs).split(u','));
            for (TQVRNamedObject *IO : *E->Indexes) {
                auto *I = static_cast<TQVRIndex *>(IO);
                // An index's IndexType is appended after "INDEX", so for instance "UNIQUE" or
                // "FULLTEXT" gives the same Kind words as the catalogue branches.
                const QString kind = I->IndexType.isEmpty() ? QStringLiteral("INDEX") : QStringLiteral("INDEX ") + I->IndexType;
                // The column list is joined with commas, possibly with blanks around the names, so
                // each piece is trimmed before it is compared.
                QStringList columns = I->GetColumnList(QString(), QString()).split(u',');
                for (QString &column : columns)
                    column = column.trimmed();
                s.Key(E->GetName(), kind, columns);
            }
        } else if (auto *R = dynamic_cast<TQVRRelationship *>(O)) {
            const QStringList columns = R->GetChildColumnNames().split(u',');
            const QStringList parents = R->GetParentColumnNames(false).split(u',');
            int update = R->UpdateRule, del = R->DeleteRule;
            if (restrictIsNoAction) {
                update = update == 1 ? 0 : update;
                del = del == 1 ? 0 : del;
            }
            // The child entity is the table that holds the foreign key, as in the catalogue's
            // lines.
            s.ForeignKey(R->GetChildEntity()->GetName(), columns, R->GetParentEntity()->GetName(), parents, update, del);
        }
    }
    return s;
}

// A connection of the program's driver to a fresh database, with the shipped definition of its
// system.
std::unique_ptr<TDBConnection> Connect(const TFreshDatabase &Database)
{
    // Switches to the system's shipped definition, makes a connection of the driver for the
    // database's system, copies the database's connection settings into its Params, and connects.
    // A failure to connect reaches the caller as whatever Connect raises.
    UseShippedDefinition(Database.DBID());
    std::unique_ptr<TDBConnection> connection = CreateDBConnection(Database.DriverId());
    connection->SetDBID(Database.DBID());
    Database.FillParams(*connection->Params);
    connection->Connect();
    return connection;
}

// The fixture of each system, loaded once and dumped by the system's tool.
struct TLoadedFixture
{
    // A null Database means loading was never tried. A non-empty Problem marks a fixture that
    // cannot be used. Dump holds the dump tool's output.
    std::unique_ptr<TFreshDatabase> Database;
    QString Dump;
    QString Problem;
};

// The fixtures go before the application object does (their databases are dropped over Qt SQL).
std::map<QString, TLoadedFixture> &Fixtures()
{
    // The map is created on the first call and keeps its entries until cleanupTestCase clears it.
    static std::map<QString, TLoadedFixture> fixtures;
    return fixtures;
}

TLoadedFixture &Fixture(const QString &DriverId)
{
    // operator[] makes an empty entry on the first call for a system. Once Database is set the
    // load has been tried, so a failed load is not tried again and every later test sees the same
    // Problem.
    TLoadedFixture &fixture = Fixtures()[DriverId];
    if (fixture.Database)
        return fixture;
    fixture.Database = std::make_unique<TFreshDatabase>(DriverId);
    // When the fresh database is not ready, its Missing text becomes the Problem, and no file is
    // loaded and no dump is made.
    if (!fixture.Database->IsReady()) {
        fixture.Problem = fixture.Database->Missing();
        return fixture;
    }
    const TSystemTools tools(*fixture.Database);
    // The result starts out Ok so that the first file loads. Each later file loads only while
    // every earlier one succeeded, and the first failure's result is kept.
    TToolResult loaded;
    loaded.Ok = true;
    for (const QString &file : FixtureFiles(DriverId))
        if (loaded.Ok)
            loaded = tools.Load(file);
    // The dump runs only after every file has loaded. Otherwise the failed load's result stands in
    // its place, so its Error becomes the Problem. Out is stored either way.
    TToolResult dumped = loaded.Ok ? tools.Dump() : loaded;
    if (!dumped.Ok)
        fixture.Problem = dumped.Error;
    fixture.Dump = dumped.Out;
    return fixture;
}

// Declares Var, the loaded fixture of the engine; skips or fails where it is not there.
#define LOADED_FIXTURE(Var, DriverId)                                                              \
    TLoadedFixture &Var = Fixture(DriverId);                                                       \
    do {                                                                                           \
        if (!Var.Problem.isEmpty()) {                                                              \
            if (Var.Database->ServerMissing())                                                     \
                SKIP_OR_FAIL(Var.Problem);                                                         \
            QFAIL(qPrintable(Var.Problem));                                                        \
        }                                                                                          \
    } while (false)

// The lines of one list but not of the other, for a failure that says what differs.
QString Differences(const QStringList &Actual, const QStringList &Expected)
{
    // A line counts as shared if it appears anywhere in the other list. Lines that differ only in
    // how often they repeat therefore give no text here.
    QStringList lines;
    for (const QString &line : Actual)
        if (!Expected.contains(line))
            lines << QStringLiteral("only read: ") + line;
    for (const QString &line : Expected)
        if (!Actual.contains(line))
            lines << QStringLiteral("only in the catalogue: ") + line;
    return lines.join(u'\n');
}

} // namespace

// Each test has a _data function that adds one row per test engine, with the driver id in the
// driverId column.
class TestRealScripts : public QObject
{
    Q_OBJECT

private slots:
    void dumpRunsBackIntoTheSameSchema_data()
    {
        // Engines of the Folder kind get no row; all others run this test and the next.
        AddTestEngineRows([](const TTestEngine &Engine) { return Engine.Kind != TTestEngineKind::Folder; });
    }
    void dumpRunsBackIntoTheSameSchema()
    {
        QFETCH(QString, driverId);
        LOADED_FIXTURE(fixture, driverId);

        // A second fresh database, separate from the fixture database, receives the dump.
        FRESH_DATABASE(target, driverId);
        std::unique_ptr<TDBConnection> connection = Connect(target);
        // Statements that start with none of CREATE, ALTER and DROP are joined to the one before
        // and run as one text, which the driver runs statement by statement again.
        std::unique_ptr<TDBScript> script = connection->CreateScript();
        // The dump is split by the driver's own script splitter, the same one used to run scripts.
        script->SetScriptText(fixture.Dump);
        script->SplitStatements();
        // More than ten statements means the dump was split rather than read as one or a few
        // texts, and that the comparison below is not made against an empty dump.
        QVERIFY(script->Statements.size() > 10);
        for (const auto &statement : script->Statements) {
            try {
                // The first statement that throws fails the test, and the failure message carries
                // the statement's text.
                connection->ExecSQL(statement->SQL);
            } catch (const EQVRException &E) {
                QFAIL(qPrintable(E.Message() + QStringLiteral("\nin: ") + statement->SQL));
            }
        }
        // The connection is closed before the system's own dump tool reads the database.
        connection->Disconnect();

        const TSystemTools tools(target);
        const TToolResult dumped = tools.Dump();
        QVERIFY2(dumped.Ok, qPrintable(dumped.Error));
        // Each dump is normalized by the tools of its own database. Splitting into lines lets
        // QCOMPARE report the first line that differs.
        const QStringList expected = TSystemTools(*fixture.Database).Normalized(fixture.Dump).split(u'\n');
        const QStringList actual = tools.Normalized(dumped.Out).split(u'\n');
        QCOMPARE(actual, expected);
    }

    // Every CREATE TABLE (and the ALTER TABLE and CREATE INDEX statements that add keys and
    // indexes) of a dump parses into the columns, types, lengths, defaults, nullability, keys,
    // foreign keys with their rules and indexes the live catalogue shows; the DDL made from that
    // model runs into a fresh database of the same system without a failure and makes the same
    // catalogue.
    void createTextsReadIntoTheirCatalogue_data() { dumpRunsBackIntoTheSameSchema_data(); }
    void createTextsReadIntoTheirCatalogue()
    {
        QFETCH(QString, driverId);
        LOADED_FIXTURE(fixture, driverId);
        // The fixture database's id selects the type list and settings used for both parsing and
        // reading the catalogue.
        const QString dbid = fixture.Database->DBID();
        QStringList expected;
        {
            // The inner block destroys the source connection as soon as the fixture's catalogue
            // has been read.
            std::unique_ptr<TDBConnection> source = Connect(*fixture.Database);
            expected = CatalogueLines(*source, driverId, dbid).Sorted();
        }

        // Switches to the shipped definition before the model is built, as Connect does for a
        // connection.
        UseShippedDefinition(dbid);
        auto model = std::make_unique<TQVRDataDictionary>(dbid);
        TQVRSQLParser parser;
        parser.Model = model.get();
        // The dialect, taken from the driver named in the model's settings, controls how the dump
        // is split and how comments are skipped.
        const TSQLDialect dialect = SQLDialectOfDriver(model->DatabaseSettings->drivername);
        QStringList prerequisites;
        // Every statement is parsed into the one model, so a later ALTER TABLE or CREATE INDEX
        // adds to a table that an earlier statement created.
        for (const TSQLStatementRange &range : SplitSQLStatements(fixture.Dump, dialect)) {
            const QString statement = fixture.Dump.mid(range.Start, range.End - range.Start);
            parser.ParseSQL(statement);
            // The types and domains the tables' columns are of.
            const QString start = UpperCase(SkipSQLComments(statement, dialect).left(20).toString());
            for (const char *kind : {"CREATE TYPE", "CREATE DOMAIN"})
                if (start.startsWith(QLatin1String(kind)))
                    prerequisites << statement;
        }
        // Called once, after every statement has been parsed, for the foreign keys still marked
        // pending.
        parser.ResolvePendingForeignKeys();
        // A message that is not an error always passes. An error passes only if it says that an
        // index on an expression is not read. For example, "Error : syntax" starts with the error
        // prefix but lacks that text, so both sides of the || are false and the test fails.
        for (const QString &message : std::as_const(parser.Messages))
            QVERIFY2(message.startsWith(QLatin1String("Error : ")) == message.contains(QLatin1String("on an expression is not read")) ||
                         !message.startsWith(QLatin1String("Error : ")),
                     qPrintable(message));
        // Both lists are sorted, so the order in which the model and the catalogue list their
        // objects does not count.
        const QStringList read = ModelLines(*model, driverId).Sorted();
        QVERIFY2(read == expected, qPrintable(Differences(read, expected)));

        // The model's DDL: the tables, their indexes, then the foreign keys where the system adds
        // them to a table that exists (SQLite keeps them in its CREATE TABLE).
        const TQVRDatabaseSettings &settings = *model->DatabaseSettings;
        // A foreign-key template that is blank or begins with '*' counts as none, and the foreign
        // keys are then left to the table text.
        const bool addForeignKeys = !settings.SQLAddFKConstraint.trimmed().isEmpty() && !settings.SQLAddFKConstraint.startsWith(u'*');
        TQVRTemplateFiller filler;
        filler.DatabaseSettings = model->DatabaseSettings.get();
        QStringList tables, indexes, foreignKeys;
        try {
            // When foreign keys are added separately, each relationship's constraint is unselected
            // before any table text is filled. They are then made only by FillConstraint, after
            // all the tables and indexes.
            for (TQVRNamedObject *O : *model)
                if (auto *R = dynamic_cast<TQVRRelationship *>(O); R && addForeignKeys)
                    R->FKConstraint->Selected = false;
            for (TQVRNamedObject *O : *model)
                if (auto *E = dynamic_cast<TQVREntity *>(O)) {
                    // Each table's text is followed in the index list by its indexes, filled from
                    // the create-index template.
                    tables << filler.FillTable(E, settings.SQLCreateTable);
                    for (TQVRNamedObject *I : *E->Indexes)
                        indexes << filler.FillIndexAndMark(static_cast<TQVRIndex *>(I), settings.SQLCreateIndex);
                }
            for (TQVRNamedObject *O : *model)
                if (auto *R = dynamic_cast<TQVRRelationship *>(O); R && addForeignKeys)
                    foreignKeys << filler.FillConstraint(R->FKConstraint.get(), settings.SQLAddFKConstraint);
        } catch (const EQVRException &E) {
            QFAIL(qPrintable(E.Message()));
        }
        FRESH_DATABASE(target, driverId);
        std::unique_ptr<TDBConnection> connection = Connect(target);
        // Run order: types and domains, then tables, then indexes, then foreign keys. So every
        // column's type and every referenced table exists before it is needed.
        for (const QString &statement : prerequisites + tables + indexes + foreignKeys) {
            try {
                // Each text is run as one statement, so the template's terminator is taken off its
                // end first.
                connection->ExecSQL(RemoveTrailingTerminator(statement, settings.TERMINATOR));
            } catch (const EQVRException &E) {
                QFAIL(qPrintable(E.Message() + QStringLiteral("\nin: ") + statement));
            }
        }
        // The new database's catalogue is read with the fixture's id and compared with the same
        // expected lines as the model.
        const QStringList made = CatalogueLines(*connection, driverId, dbid).Sorted();
        QVERIFY2(made == expected, qPrintable(Differences(made, expected)));
    }

    // A text of several statements runs them all; the first failure raises with the server's
    // message and says which statement failed, and what follows it does not run.
    void failureInAnyStatementIsReported_data() { AddTestEngineRows(); }
    // This test runs on every engine, since it needs no fixture and no system tools.
    void failureInAnyStatementIsReported()
    {
        QFETCH(QString, driverId);
        FRESH_DATABASE(database, driverId);
        std::unique_ptr<TDBConnection> connection = Connect(database);
        // One ExecSQL text holding two statements, split by a semicolon and a line break, creates
        // both tables.
        connection->ExecSQL(QStringLiteral("CREATE TABLE first_one (a INTEGER);\nCREATE TABLE second_one (b INTEGER)"));
        connection->ExecSQL(QStringLiteral("INSERT INTO first_one VALUES (1); INSERT INTO second_one VALUES (2)"));
        // Returns an empty string when the text raises an exception whose message contains Which.
        // Otherwise it describes what went wrong, so that QCOMPARE against an empty string prints
        // the reason.
        const auto fails = [&connection](const QString &SQL, const QString &Which) {
            try {
                connection->ExecSQL(SQL);
            } catch (const EQVRException &E) {
                return E.Message().contains(Which) ? QString() : QStringLiteral("message without \"%1\": %2").arg(Which, E.Message());
            }
            return QStringLiteral("no failure reported: ") + SQL;
        };
        // The first statement runs and inserts 3 before the second fails, which the message must
        // report as statement 2 of 2.
        QCOMPARE(fails(QStringLiteral("INSERT INTO first_one VALUES (3); INSERT INTO no_such_table VALUES (4)"),
                       QStringLiteral("Statement 2 of 2 failed: INSERT INTO no_such_table")),
                 QString());
        // The trailing semicolon adds no third statement. The first statement fails, so the insert
        // of 6 never runs.
        QCOMPARE(fails(QStringLiteral("INSERT INTO no_such_table VALUES (5);\nINSERT INTO first_one VALUES (6);"),
                       QStringLiteral("Statement 1 of 2 failed")),
                 QString());
        connection->OpenSQL(QStringLiteral("SELECT COUNT(*) FROM first_one"));
        // Trace: 1 from the setup, 3 from the first failing text, and 6 never run, so first_one
        // holds 2 rows.
        QCOMPARE(connection->Query->GetFieldAsString(0), QStringLiteral("2"));

        // A script's joined statements run as one text, and a failure in any part is reported.
        // MySQL's and PostgreSQL's scripts keep every statement apart, as their clients do: there
        // the failing statement is the script's last one.
        std::unique_ptr<TDBScript> script = connection->CreateScript();
        script->SetScriptText(QStringLiteral("CREATE TABLE third_one (c INTEGER);\nINSERT INTO third_one VALUES (7);\n"
                                             "INSERT INTO no_such_table VALUES (8);\n"));
        script->SplitStatements();
        // Here the script's three statements stay apart. The first two run on their own, and the
        // last one's failure must carry the server's message naming the missing table.
        if (driverId == QLatin1String("mysql") || driverId == QLatin1String("postgresql")) {
            QCOMPARE(script->Statements.size(), size_t(3));
            for (size_t i = 0; i + 1 < script->Statements.size(); ++i)
                connection->ExecSQL(script->Statements[i]->SQL);
            QCOMPARE(fails(script->Statements.back()->SQL, QStringLiteral("no_such_table")), QString());
        } else {
            // Here the two INSERTs are joined to the CREATE TABLE as one text, so the failure is
            // reported as the third of its three statements.
            QCOMPARE(script->Statements.size(), size_t(1));
            QCOMPARE(fails(script->Statements.front()->SQL, QStringLiteral("Statement 3 of 3 failed")), QString());
        }
    }

    // Runs after the last test. Destroying each TFreshDatabase here drops the fixture databases
    // while the application object still exists.
    void cleanupTestCase() { Fixtures().clear(); }
};

// QTEST_GUILESS_MAIN builds a QCoreApplication, without a GUI, to run the test. The .moc include
// is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestRealScripts)
#include "tst_realscripts.moc"
