/*
 * Tests the SQL parser that reads CREATE TABLE, CREATE INDEX and ALTER TABLE texts into a data
 * dictionary model, checked by comparing a flat text summary of the model and the parser's
 * messages with expected lists. Tokens prepares text the way the tokenizer expects, Summary turns
 * a dictionary into one line per table, column, key, constraint, index and relationship, and
 * TParsing pairs a parser with a fresh model from the shared fixture. initTestCase must run first,
 * since it writes the type and definition files that several data rows name as their target. The
 * data-driven tests cover fixed texts, texts read back from live servers and texts read through
 * ParseSQL, followed by unit tests of events, options, domains, unescaping and quote stripping.
 */
#include <QTest>
#include <QTemporaryDir>

#include "../model/modelfixture.h"
#include "modelsummary.h"
#include "dbtestsupport.h"
#include "zDBConnection.h"
#include "zDBQuery.h"
#include "zConstraint.h"
#include "zDomain.h"
#include "zSQLParser.h"
#include "zSQLTextUtils.h"
#include "zMiscUtils.h"
#include "zSettingsList.h"

namespace {

// Line breaks as the tokenizer knows them.
QStringList Tokens(QString Text)
{
    // The order of the two replacements matters: every CRLF is first reduced to LF, and then each
    // LF becomes CRLF, so mixed input ends with CRLF only. For example "a\r\nb\nc" becomes
    // "a\nb\nc" and then "a\r\nb\r\nc". Replacing LF alone would turn an existing "\r\n" into
    // "\r\r\n". The generated-column row expects the "\r\n" that results.
    Text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    QStringList list;
    // TokenizeSQL fills the list from the normalized text. The result is returned by value, so
    // each statement gets its own token list.
    TokenizeSQL(Text, list);
    return list;
}

// One line per column, key, constraint, index and relationship, each with only what is set.
QStringList Summary(const TQVRDataDictionary &D)
{
    // Summary lines come out in the dictionary's own order, so the expected lists in the data rows
    // also fix the order in which tables and relationships are added.
    QStringList lines;
    // Only entities and relationships produce lines. Other objects, such as the domain added in
    // domainType, are passed over, which is why that test's summary holds no domain line.
    for (TQVRNamedObject *O : D) {
        if (auto *E = dynamic_cast<TQVREntity *>(O)) {
            // The qualified name keeps a schema written in the text, for example "main.orders" or
            // "dbo.t", while the messages use only the bare table name.
            QString head = QStringLiteral("table ") + E->GetQualifiedName();
            if (!E->Comment.isEmpty())
                head += QStringLiteral(" comment=") + E->Comment;
            // Options are trimmed before the emptiness check, so options made of blanks alone are
            // left out. The head line ends with the options, which lets liveServerText cut them
            // off at " options=" without losing the comment.
            if (!E->TableOptions.trimmed().isEmpty())
                head += QStringLiteral(" options=") + E->TableOptions.trimmed();
            lines << head;
            for (TQVRNamedObject *AO : *E->Attributes) {
                const auto *A = static_cast<TQVRAttribute *>(AO);
                const TQVRDataType *T = A->DataType.get();
                // The leading blank marks a column line as belonging to the table line above it.
                // The same applies to the PK, UNIQUE, CHECK and INDEX lines.
                QString l = QStringLiteral(" ") + A->GetName() + QLatin1Char(' ');
                // A column that uses a domain shows only the domain's name, not its type.
                // Otherwise the type is shown with Length, a string, and Precision, a number, so
                // DECIMAL(10, 2) prints as "DECIMAL(10,2)" and a type with neither prints as
                // "TEXT(0,0)".
                if (const TQVRDomain *Dom = A->GetDomain())
                    l += QStringLiteral("domain=") + Dom->GetName();
                else
                    l += T->DataType + QLatin1Char('(') + T->Length + QLatin1Char(',') + QString::number(T->Precision)
                         + QLatin1Char(')');
                // Each flag is added as " text" only when it is set. The order of the add calls
                // below fixes the word order in every expected summary line, so reordering them
                // changes every row that has more than one flag.
                const auto add = [&l](bool On, const QString &Text) {
                    if (On)
                        l += QLatin1Char(' ') + Text;
                };
                add(!T->ArrayOptions.isEmpty(), QStringLiteral("array=") + T->ArrayOptions);
                add(A->IsNotNull(), QStringLiteral("notnull"));
                // "nn=" shows the name written for the NOT NULL constraint, which is separate from
                // the plain "notnull" flag. A named NOT NULL therefore shows both words.
                add(!A->NotNullConstraint->NameTemplate.isEmpty(), QStringLiteral("nn=") + A->NotNullConstraint->NameTemplate);
                add(A->IsPrimaryKey(), QStringLiteral("pk"));
                // Seed and increment are shown as written: IDENTITY(100, 5) gives "auto(100,5)",
                // and the rows expect AUTOINCREMENT, AUTO_INCREMENT and GENERATED ALWAYS AS
                // IDENTITY to give "auto(0,1)".
                add(T->AutoNumber, QStringLiteral("auto(%1,%2)").arg(T->Seed).arg(T->Increment));
                add(T->Unsigned, QStringLiteral("unsigned"));
                add(T->ZeroFill, QStringLiteral("zerofill"));
                add(!T->CharacterSet.isEmpty(), QStringLiteral("charset=") + T->CharacterSet);
                add(!T->Items.isEmpty(), QStringLiteral("items=") + T->Items);
                add(!T->Expression.isEmpty(), QStringLiteral("expr=") + T->Expression);
                // GetDefaultValue is the text after unescaping, so a quoted default such as 'a'
                // shows with its quotes and an SQLite "((0))" shows as it was kept.
                add(!A->GetDefaultValue().isEmpty(), QStringLiteral("default=") + A->GetDefaultValue());
                add(!A->DefaultConstraint->NameTemplate.isEmpty(), QStringLiteral("df=") + A->DefaultConstraint->NameTemplate);
                add(!A->CheckConstraint->Value.isEmpty(), QStringLiteral("check=") + A->CheckConstraint->Value);
                add(!A->CheckConstraint->NameTemplate.isEmpty(), QStringLiteral("ck=") + A->CheckConstraint->NameTemplate);
                add(!A->Collate.isEmpty(), QStringLiteral("collate=") + A->Collate);
                add(!A->Comment.isEmpty(), QStringLiteral("comment=") + A->Comment);
                add(!A->AttributeOptions.isEmpty(), QStringLiteral("options=") + A->AttributeOptions);
                lines << l;
            }
            // The key columns are gathered from the attributes flagged as primary key, in column
            // order, rather than from the key constraint. The PK line is written only when at
            // least one column is flagged.
            QStringList keys;
            for (TQVRNamedObject *AO : *E->Attributes)
                if (static_cast<TQVRAttribute *>(AO)->IsPrimaryKey())
                    keys << AO->GetName();
            // The constraint name and its clustering are joined with no space, which gives lines
            // such as " PK pk_t(id)CLUSTERED". An unnamed key shows the template PK_%tablename%.
            if (!keys.isEmpty())
                lines << QStringLiteral(" PK ") + E->PKConstraint->NameTemplate + QLatin1Char('(') + keys.join(QLatin1Char(','))
                             + QLatin1Char(')') + E->PKConstraint->PKClustering;
            // Any constraint that is not ctUnique is printed as CHECK. The check text follows the
            // closing parenthesis directly, so a table check with no columns prints as " CHECK
            // ()qty >= 0".
            for (TQVRNamedObject *CO : *E->Constraints) {
                const auto *C = static_cast<TQVRConstraint *>(CO);
                lines << (C->Type == ctUnique ? QStringLiteral(" UNIQUE ") : QStringLiteral(" CHECK ")) + C->NameTemplate
                             + QLatin1Char('(') + AttributeNames(E, C->AttributeIDs) + QLatin1Char(')') + C->Value;
            }
            // The index type follows the name after one blank, so an untyped index prints as "
            // INDEX i_pid (pid)" and a unique one as " INDEX u_name UNIQUE(name)". The sort option
            // follows the parenthesis directly, while index options get a blank before them.
            for (TQVRNamedObject *IO : *E->Indexes) {
                const auto *I = static_cast<TQVRIndex *>(IO);
                lines << QStringLiteral(" INDEX ") + I->NameTemplate + QLatin1Char(' ') + I->IndexType + QLatin1Char('(')
                             + I->GetColumnList(QString(), QString()) + QLatin1Char(')') + I->SortOption
                             + (I->IndexOptions.isEmpty() ? QString() : QLatin1Char(' ') + I->IndexOptions);
            }
        } else if (auto *R = dynamic_cast<TQVRRelationship *>(O)) {
            // The expected rows show a relationship as "fk name parent(columns)->child(columns)"
            // followed by the u and d values. An unnamed key leaves two blanks after "fk".
            lines << RelationshipLine(R);
        }
    }
    return lines;
}

// A parser with a fresh model of the target.
struct TParsing
{
    // D is declared before parser, so the model exists when the parser is given it. Members are
    // destroyed in reverse order, so the parser goes before the model it points to.
    TParsing(const TModelFixture &Fixture, const QString &DBID) : D(Fixture.Make(DBID)) { parser.Model = D.get(); }
    std::unique_ptr<TQVRDataDictionary> D;
    TQVRSQLParser parser;
};

} // namespace

// FFixture is shared by every test function. Its definition files are written once in
// initTestCase, and each test makes its own model from it.
class TestSQLParser : public QObject
{
    Q_OBJECT

    TModelFixture FFixture;

private slots:
    // Each target written here is named by the base of its .typ and .def files, and a data row
    // uses that base as its dbid. The rows naming "lenient" rely on a target that is not written
    // here.
    void initTestCase()
    {
        // A MySQL-like target whose type list knows the two-word DOUBLE PRECISION.
        QStringList types = TTestModelRoot::DefaultTypeLines();
        // The type line is appended after the default lines, in the same semicolon-separated
        // layout, so that "double precision" is known as a single type. The mariadb rows expect
        // "DOUBLE PRECISION(0,0)".
        types << QStringLiteral("DOUBLE PRECISION;DOUBLE PRECISION;;;Approximate Numeric;0;0;0;0;0;;0;;8;0;0");
        FFixture.Definitions().Write(QStringLiteral("mysql8.typ"), types.join(QLatin1Char('\n')));
        // The [indexes] clustering list names CLUSTERED and NONCLUSTERED. The SQL Server rows use
        // this target, and their keys expect those words kept as clustering.
        FFixture.Definitions().Write(QStringLiteral("mysql8.def"),
                                     QStringLiteral("[general]\ndbmsname=MySQL 8\n[indexes]\nidxclustering=CLUSTERED,NONCLUSTERED\n"));
        // A PostgreSQL-like target whose type list knows the two-word CHARACTER VARYING.
        types = TTestModelRoot::DefaultTypeLines();
        // The name is blanked out in the default lines first, so the line appended next is the
        // only entry carrying CHARACTER VARYING. The postgresql row expects its "character
        // varying(10)[]" to read as one type with length 10.
        types.replaceInStrings(QStringLiteral(";CHARACTER VARYING;"), QStringLiteral(";;"));
        types << QStringLiteral("CHARACTER VARYING;CHARACTER VARYING(%L);;;String;50;0;0;0;0;;255;;12;0;0");
        FFixture.Definitions().Write(QStringLiteral("pgsql.typ"), types.join(QLatin1Char('\n')));
        FFixture.Definitions().Write(QStringLiteral("pgsql.def"), QStringLiteral("[general]\ndbmsname=PostgreSQL\n"));
        // An SQLite target, which writes an expression default within parentheses.
        FFixture.Definitions().Write(QStringLiteral("sqlite3x.typ"), TTestModelRoot::DefaultTypeLines().join(QLatin1Char('\n')));
        FFixture.Definitions().Write(QStringLiteral("sqlite3x.def"), QStringLiteral("[general]\ndbmsname=SQLite 3\n"));
    }

    // Statements parsed in order into one model; the model's summary and the parser's messages.
    void parse_data()
    {
        // Each row gives a target id, the statements fed in order to one parser, the expected
        // summary of the whole model and the expected messages, with every message compared in
        // order.
        QTest::addColumn<QString>("dbid");
        QTest::addColumn<QStringList>("statements");
        QTest::addColumn<QStringList>("summary");
        QTest::addColumn<QStringList>("messages");

        // sqlite_master.sql as SQLite stores it: the text as it was written.
        QTest::newRow("sqlite: if not exists, schema, autoincrement, check, default")
            << "lenient"
            << QStringList{QStringLiteral("CREATE TABLE IF NOT EXISTS main.\"orders\" (\n"
                                          "  id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
                                          "  qty DECIMAL(10, 2) NOT NULL DEFAULT ((0)),\n"
                                          "  code VARCHAR(20) CONSTRAINT nn_code NOT NULL COLLATE NOCASE,\n"
                                          "  note TEXT DEFAULT NOT NULL,\n"
                                          "  flag BIT CHECK (flag IN (0,1)),\n"
                                          "  CONSTRAINT uq_code UNIQUE (code, qty),\n"
                                          "  CHECK (qty >= 0)\n)")}
            << QStringList{"table main.orders",
                           " id INTEGER(0,0) pk auto(0,1)",
                           " qty DECIMAL(10,2) notnull default=0",
                           " code VARCHAR(20,0) notnull nn=nn_code collate=NOCASE",
                           " note TEXT(0,0) notnull default=''",
                           " flag BIT(0,0) check=flag IN (0,1)",
                           " PK PK_%tablename%(id)",
                           " UNIQUE uq_code(code,qty)",
                           " CHECK ()qty >= 0"}
            << QStringList{"orders : Adding table \"orders\"."};

        // SQLite needs parentheses around an expression, not around a plain value; those written
        // stay, so that the table is made again as it was.
        QTest::newRow("sqlite: defaults with and without parentheses")
            << "sqlite3x"
            << QStringList{QStringLiteral("CREATE TABLE t (a INTEGER DEFAULT (1 + 1), b INTEGER DEFAULT ((0)), "
                                          "c INTEGER DEFAULT -1, d TEXT DEFAULT ('x'), e TEXT DEFAULT (CURRENT_TIMESTAMP), "
                                          "f INTEGER DEFAULT ((2) * 3), g TEXT DEFAULT (upper('x')))")}
            << QStringList{"table t",
                           " a INTEGER(0,0) default=(1 + 1)",
                           " b INTEGER(0,0) default=((0))",
                           " c INTEGER(0,0) default=-1",
                           " d TEXT(0,0) default=('x')",
                           " e TEXT(0,0) default=(CURRENT_TIMESTAMP)",
                           " f INTEGER(0,0) default=((2) * 3)",
                           " g TEXT(0,0) default=(upper('x'))"}
            << QStringList{"t : Adding table \"t\"."};

        // SHOW CREATE TABLE of MariaDB 10.
        QTest::newRow("mariadb: show create table with keys and options")
            << "mysql8"
            << QStringList{QStringLiteral("CREATE TABLE `parent` (\n  `id` int(11) NOT NULL AUTO_INCREMENT,\n"
                                          "  PRIMARY KEY (`id`)\n) ENGINE=InnoDB DEFAULT CHARSET=latin1"),
                           QStringLiteral("CREATE TABLE `child` (\n"
                                          "  `id` int(10) unsigned zerofill NOT NULL AUTO_INCREMENT,\n"
                                          "  `pid` int(11) DEFAULT NULL,\n"
                                          "  `kind` enum('a','b') NOT NULL DEFAULT 'a',\n"
                                          "  `name` varchar(40) CHARACTER SET utf8 DEFAULT NULL COMMENT 'shown',\n"
                                          "  `ratio` double precision DEFAULT NULL,\n"
                                          "  `ts` timestamp NOT NULL DEFAULT current_timestamp() ON UPDATE current_timestamp(),\n"
                                          "  PRIMARY KEY (`id`),\n"
                                          "  UNIQUE KEY `u_name` (`name`),\n"
                                          "  KEY `i_pid` (`pid`) USING BTREE,\n"
                                          "  FULLTEXT KEY `f_name` (`name`),\n"
                                          "  CONSTRAINT `fk_p` FOREIGN KEY (`pid`) REFERENCES `parent` (`id`) ON DELETE CASCADE\n"
                                          ") ENGINE=InnoDB AUTO_INCREMENT=5 DEFAULT CHARSET=latin1 COMMENT='kids'")}
            << QStringList{"table parent options=ENGINE=InnoDB DEFAULT CHARSET=latin1",
                           " id INTEGER(11,0) notnull pk auto(0,1)",
                           " PK PK_%tablename%(id)",
                           "table child comment=kids options=ENGINE=InnoDB AUTO_INCREMENT=5 DEFAULT CHARSET=latin1",
                           " id INTEGER(10,0) notnull pk auto(0,1) unsigned zerofill",
                           " pid INTEGER(11,0) default=NULL",
                           " kind ENUM(0,0) notnull items='a','b' default='a'",
                           " name VARCHAR(40,0) charset=utf8 default=NULL comment=shown",
                           " ratio DOUBLE PRECISION(0,0) default=NULL",
                           // The default ends before ON UPDATE, which is kept as written.
                           " ts TIMESTAMP(0,0) notnull default=current_timestamp() options=ON UPDATE current_timestamp()",
                           " PK PK_%tablename%(id)",
                           " INDEX u_name UNIQUE(name)",
                           " INDEX i_pid (pid) USING BTREE",
                           " INDEX f_name FULLTEXT(name)",
                           "fk fk_p parent(id)->child(pid) u1 d2"}
            << QStringList{"parent : Adding table \"parent\".", "child : Adding table \"child\".", "Index \"u_name\" successfully imported.",
                           "Index \"i_pid\" successfully imported.", "Index \"f_name\" successfully imported."};

        // pg_dump and psql style text.
        QTest::newRow("postgresql: arrays, sequences, two-column foreign key")
            << "pgsql"
            << QStringList{QStringLiteral("CREATE TABLE public.p (a integer NOT NULL, b integer NOT NULL, "
                                          "CONSTRAINT p_pkey PRIMARY KEY (a, b))"),
                           QStringLiteral("CREATE TABLE public.c (\n"
                                          "    id integer DEFAULT nextval('c_id_seq'::regclass) NOT NULL,\n"
                                          "    tags character varying(10)[],\n"
                                          "    grid integer[3][3],\n"
                                          "    x integer, y integer,\n"
                                          "    CONSTRAINT c_fk FOREIGN KEY (x, y) REFERENCES public.p(a, missing) ON UPDATE SET NULL\n)")}
            << QStringList{"table public.p", " a INTEGER(0,0) notnull pk", " b INTEGER(0,0) notnull pk", " PK p_pkey(a,b)",
                           "table public.c",
                           " id INTEGER(0,0) notnull",
                           " tags CHARACTER VARYING(10,0) array=[]",
                           " grid INTEGER(0,0) array=[3][3]",
                           " x INTEGER(0,0)", " y INTEGER(0,0)",
                           "fk c_fk p(a)->c(x) u3 d0"}
            << QStringList{"p : Adding table \"p\".", "c : Adding table \"c\"."};

        // The row uses the mysql8 target for its clustering list. In the expected result, a
        // computed column "AS (...)" becomes the type COMPUTEDFIELD, with the blanks of its
        // expression gone ("([id]+[s])"). The CREATE INDEX keeps UNIQUE as its type and DESC as
        // its sort option.
        QTest::newRow("sql server: identity, clustered key, computed column, named default")
            << "mysql8"
            << QStringList{QStringLiteral("CREATE TABLE [dbo].[t] ([id] INTEGER IDENTITY(100, 5) NOT NULL, "
                                          "[s] INTEGER CONSTRAINT [df_s] DEFAULT (7), [c] AS ([id] + [s]), "
                                          "CONSTRAINT [pk_t] PRIMARY KEY CLUSTERED ([id]))"),
                           QStringLiteral("CREATE UNIQUE NONCLUSTERED INDEX [ix_s] ON [dbo].[t] ([s] DESC)")}
            << QStringList{"table dbo.t",
                           " id INTEGER(0,0) notnull pk auto(100,5)",
                           " s INTEGER(0,0) default=7 df=df_s",
                           " c COMPUTEDFIELD(0,0) expr=([id]+[s])",
                           " PK pk_t(id)CLUSTERED",
                           " INDEX ix_s UNIQUE(s)DESC"}
            << QStringList{"t : Adding table \"t\".", "Index \"ix_s\" successfully imported."};

        // A generated column's clause is kept as written, and the words of its expression are
        // none of the column's; an identity is no generated column.
        QTest::newRow("generated columns")
            << "lenient"
            << QStringList{QStringLiteral("CREATE TABLE g (a INTEGER, b INTEGER GENERATED ALWAYS\nAS (a IS NOT NULL) STORED NOT NULL,\n"
                                          "  c VARCHAR(5) AS (CAST(a AS TEXT) COLLATE NOCASE) VIRTUAL CHECK (c <> ''),\n"
                                          "  d INTEGER GENERATED ALWAYS AS IDENTITY)")}
            << QStringList{"table g", " a INTEGER(0,0)", " b INTEGER(0,0) notnull options=GENERATED ALWAYS\r\nAS (a IS NOT NULL) STORED",
                           " c VARCHAR(5,0) check=c <> '' options=AS (CAST(a AS TEXT) COLLATE NOCASE) VIRTUAL",
                           " d INTEGER(0,0) auto(0,1)"}
            << QStringList{"g : Adding table \"g\"."};

        // Each constraint of a column keeps its own name, whichever is named first.
        QTest::newRow("sql server: named not null before a named default, check, unique and key")
            << "mysql8"
            << QStringList{QStringLiteral("CREATE TABLE [dbo].[n] (\n"
                                          "  [p] INTEGER CONSTRAINT [nn_p] NOT NULL CONSTRAINT [pk_n] PRIMARY KEY,\n"
                                          "  [q] INTEGER CONSTRAINT [nn_q] NOT NULL CONSTRAINT [df_q] DEFAULT ((0)) "
                                          "CONSTRAINT [ck_q] CHECK ([q] >= 0),\n"
                                          "  [r] INTEGER CONSTRAINT [nn_r] NOT NULL DEFAULT (1) CHECK ([r] > 0),\n"
                                          "  [u] INTEGER CONSTRAINT [nn_u] NOT NULL CONSTRAINT [uq_u] UNIQUE)")}
            << QStringList{"table dbo.n",
                           " p INTEGER(0,0) notnull nn=nn_p pk",
                           " q INTEGER(0,0) notnull nn=nn_q default=0 df=df_q check=[q] >= 0 ck=ck_q",
                           " r INTEGER(0,0) notnull nn=nn_r default=1 check=[r] > 0",
                           " u INTEGER(0,0) notnull nn=nn_u",
                           " PK pk_n(p)",
                           " UNIQUE uq_u(u)"}
            << QStringList{"n : Adding table \"n\"."};

        // A column's foreign key is named by the CONSTRAINT right before its REFERENCES, not by one
        // naming the column's NOT NULL; a key named by nothing gets no name of another constraint.
        QTest::newRow("sql server: named not null before a column's foreign key")
            << "mysql8"
            << QStringList{QStringLiteral("CREATE TABLE [dbo].[p] ([id] INTEGER PRIMARY KEY)"),
                           QStringLiteral("CREATE TABLE [dbo].[f] (\n"
                                          "  [c] INTEGER CONSTRAINT [nn_c] NOT NULL CONSTRAINT [fk_c] REFERENCES [dbo].[p]([id]),\n"
                                          "  [d] INTEGER CONSTRAINT [nn_d] NOT NULL REFERENCES [dbo].[p]([id]))")}
            << QStringList{"table dbo.p", " id INTEGER(0,0) pk", " PK PK_%tablename%(id)",
                           "table dbo.f",
                           " c INTEGER(0,0) notnull nn=nn_c",
                           " d INTEGER(0,0) notnull nn=nn_d",
                           "fk fk_c p(id)->f(c) u1 d1",
                           "fk  p(id)->f(d) u1 d1"}
            << QStringList{"p : Adding table \"p\".", "f : Adding table \"f\"."};

        // The clustering of a key written on its column is kept as that of a key written on the table.
        QTest::newRow("sql server: clustering of a column's primary key")
            << "mysql8"
            << QStringList{QStringLiteral("CREATE TABLE [dbo].[k] ([id] INTEGER CONSTRAINT [pk_k] PRIMARY KEY NONCLUSTERED, [v] INTEGER)"),
                           QStringLiteral("CREATE TABLE [dbo].[l] ([id] INTEGER PRIMARY KEY CLUSTERED NOT NULL)")}
            << QStringList{"table dbo.k", " id INTEGER(0,0) pk", " v INTEGER(0,0)", " PK pk_k(id)NONCLUSTERED",
                           "table dbo.l", " id INTEGER(0,0) notnull pk", " PK PK_%tablename%(id)CLUSTERED"}
            << QStringList{"k : Adding table \"k\".", "l : Adding table \"l\"."};

        // Each fault adds one error and parsing goes on with the next clause or statement.
        // "DECIMAL(10, x)" keeps length 10 with precision 0, and the key, unique and index clauses
        // without columns add nothing to the model. The reference to the unknown table "later"
        // gives no message here, because parse() never resolves pending foreign keys.
        QTest::newRow("faults are logged and the rest is read")
            << "lenient"
            << QStringList{QStringLiteral("CREATE TABLE p (id INTEGER PRIMARY KEY)"),
                           QStringLiteral("CREATE TABLE t (a DECIMAL(10, x), b  INTEGER  NOT  NULL, "
                                          "PRIMARY KEY, UNIQUE, KEY k, FOREIGN KEY (a, b) REFERENCES p (id), "
                                          "FOREIGN KEY (b) REFERENCES later (id))"),
                           QStringLiteral("CREATE INDEX ix (a)"),
                           QStringLiteral("CREATE INDEX ix2 ON nowhere (a)")}
            << QStringList{"table p", " id INTEGER(0,0) pk", " PK PK_%tablename%(id)",
                           "table t", " a DECIMAL(10,0)", " b INTEGER(0,0)"}
            << QStringList{"p : Adding table \"p\".", "t : Adding table \"t\".",
                           "Error : Precision expected but no valid value found for data type \"DECIMAL\".",
                           "Error : Primary Key columns not found for Primary Key constraint \"\".",
                           "Error : Invalid UNIQUE table constraint (\"\"). Constraint contains no columns.",
                           "Error : Index columns for index \"k\" not found.",
                           "Error : Invalid relationship \"\" between \"p\" and \"t\". Number of parent columns and child columns differ.",
                           "Error : Table in index \"ix\" not defined.",
                           "Error : Invalid index \"ix2\". Table \"nowhere\" not found in list of tables."};

        // The columns read before the cut are kept, so a stays while b, whose type is cut inside
        // its parentheses, is lost.
        QTest::newRow("statement cut inside its column list")
            << "lenient" << QStringList{QStringLiteral("CREATE TABLE t (a INTEGER, b VARCHAR(2")}
            << QStringList{"table t", " a INTEGER(0,0)"}
            << QStringList{"t : Adding table \"t\".",
                           "Error : The column list of table \"t\" is not closed; the statement is cut short."};
        // A name alone is enough for the table to be added. The missing column list is then
        // reported.
        QTest::newRow("statement cut after its name")
            << "lenient" << QStringList{QStringLiteral("CREATE TABLE t")} << QStringList{"table t"}
            << QStringList{"t : Adding table \"t\".",
                           "Error : The column list of table \"t\" is not closed; the statement is cut short."};
        // Without a name nothing is added to the model, so the summary is empty and only the error
        // is logged.
        QTest::newRow("statement without a name")
            << "lenient" << QStringList{QStringLiteral("CREATE TABLE")} << QStringList{}
            << QStringList{"Error : No table name found in the CREATE TABLE statement."};
    }

    // Each row gets a fresh model, so rows never see each other's tables.
    void parse()
    {
        QFETCH(QString, dbid);
        QFETCH(QStringList, statements);
        QFETCH(QStringList, summary);
        QFETCH(QStringList, messages);
        // The references below only shorten the names of TParsing's members, and the model and
        // parser live until the end of the function.
        TParsing p(FFixture, dbid);
        auto &D = p.D;
        auto &parser = p.parser;
        for (const QString &statement : statements) {
            const QStringList tokens = Tokens(statement);
            // The check is case-sensitive and at the start only: any other statement, including
            // each CREATE INDEX row, goes to ParseIndex with a null first argument.
            if (statement.startsWith(QLatin1String("CREATE TABLE")))
                parser.ParseCreateTable(tokens);
            else
                parser.ParseIndex(nullptr, tokens);
        }
        // Both lists are compared whole, so an extra, missing or reordered line or message fails
        // the row.
        QCOMPARE(Summary(*D), summary);
        QCOMPARE(parser.Messages, messages);
    }

    // CREATE texts as the live servers give them back: the statements are run, the texts read
    // (SQLite: sqlite_master.sql; MariaDB: SHOW CREATE TABLE) and parsed in order.
    void liveServerText_data()
    {
        // The driver picks the live server kind, while dbid picks the target whose type list reads
        // the returned text. The two are separate, so "sqlite" reads with "lenient".
        QTest::addColumn<QString>("driver");
        QTest::addColumn<QString>("dbid");
        // Tables are listed in creation order, parent first. The test drops them in reverse order,
        // so a child is dropped before the parent it references.
        QTest::addColumn<QStringList>("tables");
        QTest::addColumn<QStringList>("statements");
        QTest::addColumn<QStringList>("summary");
        QTest::addColumn<QStringList>("messages");

        // The child's name has a blank in it, which tests quoting both in the SQL sent to the
        // server and in the lookup in sqlite_master.
        QTest::newRow("sqlite")
            << "sqlite" << "lenient" << QStringList{"lp_parent", "lp child"}
            << QStringList{"CREATE TABLE lp_parent (id INTEGER NOT NULL, code VARCHAR(10) NOT NULL, "
                           "CONSTRAINT pk_parent PRIMARY KEY (id, code))",
                           "CREATE TABLE \"lp child\" (\n"
                           "  id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
                           "  pid INTEGER, pcode VARCHAR(10) COLLATE NOCASE,\n"
                           "  amount DECIMAL(12, 2) NOT NULL DEFAULT (0),\n"
                           "  [note] TEXT CHECK (length(note) < 100),\n"
                           "  CONSTRAINT uq_code UNIQUE (pcode, amount),\n"
                           "  CONSTRAINT fk_parent FOREIGN KEY (pid, pcode) REFERENCES lp_parent (id, code) "
                           "ON DELETE CASCADE ON UPDATE SET NULL\n)"}
            << QStringList{"table lp_parent", " id INTEGER(0,0) notnull pk", " code VARCHAR(10,0) notnull pk",
                           " PK pk_parent(id,code)",
                           "table lp child",
                           " id INTEGER(0,0) pk auto(0,1)",
                           " pid INTEGER(0,0)",
                           " pcode VARCHAR(10,0) collate=NOCASE",
                           " amount DECIMAL(12,2) notnull default=0",
                           " note TEXT(0,0) check=length(note) < 100",
                           " PK PK_%tablename%(id)",
                           " UNIQUE uq_code(pcode,amount)",
                           "fk fk_parent lp_parent(id,code)->lp child(pid,pcode) u3 d2"}
            << QStringList{"lp_parent : Adding table \"lp_parent\".", "lp child : Adding table \"lp child\"."};

        // The expected lines follow the text the server gives back, not the statement sent. For
        // example, INT reads back with width 11 or 10, pid gets "default=NULL" although none was
        // written, CURRENT_TIMESTAMP comes back as current_timestamp(), and the check column comes
        // back in backquotes.
        QTest::newRow("mariadb")
            << "mysql" << "mysql8" << QStringList{"lp_parent", "lp_child"}
            << QStringList{"CREATE TABLE lp_parent (id INT NOT NULL AUTO_INCREMENT, code VARCHAR(10) NOT NULL, "
                           "PRIMARY KEY (id, code)) ENGINE=InnoDB COMMENT='the parent'",
                           "CREATE TABLE lp_child (id INT UNSIGNED ZEROFILL NOT NULL AUTO_INCREMENT, pid INT, "
                           "pcode VARCHAR(10), kind ENUM('a','b') NOT NULL DEFAULT 'a', "
                           "name VARCHAR(40) DEFAULT NULL COMMENT 'shown', ratio DOUBLE PRECISION DEFAULT 1.5, "
                           "amount DECIMAL(12,2) NOT NULL DEFAULT 0.00, "
                           "ts TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP, note TEXT, "
                           "CONSTRAINT ck_amount CHECK (amount >= 0), PRIMARY KEY (id), UNIQUE KEY u_name (name), "
                           "KEY i_pid (pid, pcode) USING BTREE, FULLTEXT KEY f_note (note), "
                           "CONSTRAINT fk_parent FOREIGN KEY (pid, pcode) REFERENCES lp_parent (id, code) "
                           "ON DELETE CASCADE ON UPDATE SET NULL) ENGINE=InnoDB"}
            << QStringList{"table lp_parent comment=the parent",
                           " id INTEGER(11,0) notnull pk auto(0,1)",
                           " code VARCHAR(10,0) notnull pk",
                           " PK PK_%tablename%(id,code)",
                           "table lp_child",
                           " id INTEGER(10,0) notnull pk auto(0,1) unsigned zerofill",
                           " pid INTEGER(11,0) default=NULL",
                           " pcode VARCHAR(10,0) default=NULL",
                           " kind ENUM(0,0) notnull items='a','b' default='a'",
                           " name VARCHAR(40,0) default=NULL comment=shown",
                           " ratio DOUBLE(0,0) default=1.5",
                           " amount DECIMAL(12,2) notnull default=0.00",
                           " ts TIMESTAMP(0,0) notnull default=current_timestamp() options=ON UPDATE current_timestamp()",
                           " note TEXT(0,0) default=NULL",
                           " PK PK_%tablename%(id)",
                           " CHECK ck_amount()`amount` >= 0",
                           " INDEX u_name UNIQUE(name)",
                           " INDEX i_pid (pid, pcode) USING BTREE",
                           " INDEX f_note FULLTEXT(note)",
                           "fk fk_parent lp_parent(id,code)->lp_child(pid,pcode) u3 d2"}
            << QStringList{"lp_parent : Adding table \"lp_parent\".", "lp_child : Adding table \"lp_child\".",
                           "Index \"u_name\" successfully imported.",
                           "Index \"i_pid\" successfully imported.",
                           "Index \"f_note\" successfully imported."};
    }

    // The tables are created on a live server, read back as text and parsed, then dropped again
    // before the summary is checked.
    void liveServerText()
    {
        QFETCH(QString, driver);
        QFETCH(QString, dbid);
        QFETCH(QStringList, tables);
        QFETCH(QStringList, statements);
        QFETCH(QStringList, summary);
        QFETCH(QStringList, messages);
        // The temporary folder is given to the connection macro and removed when the test function
        // returns.
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        // The macro makes the connection used below. When no connection can be made, the macro
        // decides what happens, not this function.
        MAKE_TEST_CONNECTION(driver, folder.path());
        connection->Connect();
        // The flag picks the quoting character and the way the creation text is read back.
        const bool mysql = driver == QLatin1String("mysql");
        // The name is wrapped without escaping anything inside, so "lp child" becomes "\"lp
        // child\"" for SQLite and `lp_child` for MariaDB. The names in the rows hold no quote
        // characters.
        const auto quoted = [mysql](const QString &Name) {
            return mysql ? u'`' + Name + u'`' : u'"' + Name + u'"';
        };
        // Tables are dropped in reverse order, child before parent. IF EXISTS keeps a first run,
        // when no tables exist yet, from failing.
        for (auto it = tables.crbegin(); it != tables.crend(); ++it)
            connection->ExecSQL(QStringLiteral("DROP TABLE IF EXISTS ") + quoted(*it));
        // Statements run in the listed order, so each parent exists before the child that
        // references it.
        for (const QString &statement : statements)
            connection->ExecSQL(statement);

        // The model is made only once the tables exist on the server. All listed tables are parsed
        // into this one model, so the child's foreign key finds its parent.
        TParsing p(FFixture, dbid);
        for (const QString &table : tables) {
            // SHOW CREATE TABLE returns the table name and then the text, so column 1 is read for
            // MariaDB. The sqlite_master query returns only the sql column, read as column 0.
            if (mysql)
                connection->OpenSQL(QStringLiteral("SHOW CREATE TABLE ") + quoted(table));
            else
                connection->OpenSQL(QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = '")
                                    + QString(table).replace(u'\'', QStringLiteral("''")) + u'\'');
            // When there is no row, First leaves the query at Eof, and the check fails with the
            // table name as its message.
            connection->Query->First();
            QVERIFY2(!connection->Query->Eof(), qPrintable(table));
            // Quoted names and literals are set aside before the text is split, as the tokens
            // break at every blank.
            QString text = connection->Query->GetFieldAsString(mysql ? 1 : 0);
            // Single quotes, double quotes and backquotes are taken out in that order, each into
            // the parser's StringTable. The parser reads them back through placeholders, as the
            // unescape test shows. The table is kept across the loop, so entries from earlier
            // tables stay.
            for (const QString &quote : {QStringLiteral("'"), QStringLiteral("\""), QStringLiteral("`")})
                text = ExtractLiterals(text, quote, p.parser.StringTable);
            // The tokens come from the text with its literals already set aside, so a blank inside
            // a quoted name such as "lp child" no longer splits it.
            p.parser.ParseCreateTable(Tokens(text));
        }
        // Tables are dropped after reading, child first, so a later run starts empty even if the
        // server keeps its data.
        for (auto it = tables.crbegin(); it != tables.crend(); ++it)
            connection->ExecSQL(QStringLiteral("DROP TABLE ") + quoted(*it));

        // The table options follow the server's defaults (character set, collation): only the
        // engine is the test's.
        QStringList lines = Summary(*p.D);
        // Only table head lines are changed. The options come last in a head line, so cutting at "
        // options=" leaves the comment in place: "table lp_parent comment=the parent
        // options=ENGINE=InnoDB ..." becomes "table lp_parent comment=the parent".
        for (QString &line : lines)
            if (const qsizetype at = line.indexOf(QLatin1String(" options=")); line.startsWith(QLatin1String("table ")) && at >= 0) {
                // For MariaDB the options must at least begin with the engine the statement set.
                // For SQLite any options are just cut off.
                QVERIFY2(!mysql || line.mid(at).startsWith(QLatin1String(" options=ENGINE=InnoDB")), qPrintable(line));
                line.truncate(at);
            }
        QCOMPARE(lines, summary);
        QCOMPARE(p.parser.Messages, messages);
    }

    // Statements as the systems write them, read with ParseSQL, which sets their literals and
    // quoted names aside itself; foreign keys to later tables are resolved at the end.
    void parseSystemTexts_data()
    {
        // These rows name targets that are not written by initTestCase. parseSystemTexts loads
        // them from the build folder instead of the fixture.
        QTest::addColumn<QString>("dbid");
        QTest::addColumn<QStringList>("statements");
        QTest::addColumn<QStringList>("summary");
        QTest::addColumn<QStringList>("messages");

        // In the expected result, a quoted table name keeps its inner quotes, and a doubled
        // backquote inside a backquoted name stands for one. Commas, semicolons and comment marks
        // inside literals do not split the statement. On this target the doubled quote in an enum
        // item comes out as \'.
        QTest::newRow("literals and quoted names as written")
            << "mysql5"
            << QStringList{QStringLiteral("CREATE TABLE `it's \"q\"` (\n  `Line ``Tick``` varchar(20) DEFAULT 'a, b; -- c /* d */',\n"
                                          "  e enum('x, y','it''s (z)') DEFAULT 'x, y',\n  f set('a b','c;d') DEFAULT NULL\n)")}
            << QStringList{"table it's \"q\"", " Line `Tick` VARCHAR(20,0) default='a, b; -- c /* d */'",
                           " e ENUM(0,0) items='x, y','it\\'s (z)' default='x, y'", " f SET(0,0) items='a b','c;d' default=NULL"}
            << QStringList{"it's \"q\" : Adding table \"it's \"q\"\"."};
        // The expected lines show the type list mapping aliases and multi-word types: int4 becomes
        // INTEGER, character varying becomes VARCHAR, and "without time zone" is dropped from
        // TIME. An unknown schema type is upper-cased, a quoted unknown type keeps its quotes, and
        // array brackets go to array=.
        QTest::newRow("multi-word and array types through the type list")
            << "postgresql9"
            << QStringList{QStringLiteral("CREATE TABLE public.t (a text[], b character varying(20), c timestamp(3) with time zone, "
                                          "d double precision, e time(6) without time zone, f integer[][], g bit varying(8), "
                                          "h int4, i public.mood DEFAULT 'ok'::public.mood, j \"Mixed\")")}
            << QStringList{"table public.t", " a TEXT(0,0) array=[]", " b VARCHAR(20,0)", " c TIMESTAMP WITH TIME ZONE(3,0)",
                           " d DOUBLE PRECISION(0,0)", " e TIME(6,0)", " f INTEGER(0,0) array=[][]", " g BIT VARYING(8,0)",
                           " h INTEGER(0,0)", " i PUBLIC.MOOD(0,0) default='ok'::public.mood", " j \"Mixed\"(0,0)"}
            << QStringList{"t : Adding table \"t\"."};
        // Columns named key, fulltext and index read as columns. Each default ends where CHECK,
        // REFERENCES, UNIQUE, PRIMARY KEY or ON UPDATE begins. The unnamed UNIQUE and KEY take
        // templates, and the index's message shows an empty name. The reference to p, created in
        // the next statement, is resolved at the end.
        QTest::newRow("keyword columns, ON UPDATE, defaults ending before other clauses")
            << "mysql5"
            << QStringList{QStringLiteral("CREATE TABLE t (key int DEFAULT 0 CHECK (key >= 0), fulltext text, index int unsigned "
                                          "DEFAULT 1 REFERENCES p (id), ts timestamp(3) NOT NULL DEFAULT CURRENT_TIMESTAMP(3) ON UPDATE "
                                          "CURRENT_TIMESTAMP(3), u int DEFAULT 2 UNIQUE, v int DEFAULT 3 PRIMARY KEY, "
                                          "KEY (u), FULLTEXT KEY ft (fulltext))"),
                           QStringLiteral("CREATE TABLE p (id int NOT NULL AUTO_INCREMENT, PRIMARY KEY (id))")}
            << QStringList{"table t", " key INT(0,0) default=0 check=key >= 0", " fulltext TEXT(0,0)",
                           " index INT(0,0) unsigned default=1", " ts TIMESTAMP(3,0) notnull default=CURRENT_TIMESTAMP(3) "
                           "options=ON UPDATE CURRENT_TIMESTAMP(3)",
                           " u INT(0,0) default=2", " v INT(0,0) notnull pk default=3", " PK PK_%tablename%(v)", " UNIQUE UQ_%tablename%_%counter%(u)",
                           " INDEX IX_%tablename%_%counter% (u)", " INDEX ft FULLTEXT(fulltext)",
                           "table p", " id INT(0,0) notnull pk auto(0,1)", " PK PK_%tablename%(id)", "fk  p(id)->t(index) u1 d1"}
            << QStringList{"t : Adding table \"t\".", "Index \"\" successfully imported.", "Index \"ft\" successfully imported.",
                           "p : Adding table \"p\"."};
        // Bracketed type names lose their brackets, and a bare NULL adds nothing, so name shows no
        // flag.
        QTest::newRow("SQL Server's bracketed types")
            << "mssqlserver2008"
            << QStringList{QStringLiteral("CREATE TABLE [dbo].[t] ([id] [int] NOT NULL, [name] [nvarchar](40) NULL, [n] [decimal](10, 2))")}
            << QStringList{"table dbo.t", " id INT(0,0) notnull", " name NVARCHAR(40,0)", " n DECIMAL(10,2)"}
            << QStringList{"t : Adding table \"t\"."};
        // Keys, a unique constraint, a foreign key and a default are added to existing tables
        // through ALTER TABLE. OWNER TO adds nothing and logs nothing. USING btree leaves the
        // index type empty and keeps DESC, while an index on an expression is logged as not read.
        QTest::newRow("keys and indexes added by ALTER TABLE and CREATE INDEX")
            << "postgresql9"
            << QStringList{QStringLiteral("CREATE TABLE public.c (id integer NOT NULL, p integer, n text)"),
                           QStringLiteral("CREATE TABLE public.p (id integer NOT NULL)"),
                           QStringLiteral("ALTER TABLE ONLY public.p ADD CONSTRAINT p_pkey PRIMARY KEY (id)"),
                           QStringLiteral("ALTER TABLE ONLY public.c ADD CONSTRAINT c_pkey PRIMARY KEY (id), ADD UNIQUE (n)"),
                           QStringLiteral("ALTER TABLE ONLY public.c ADD CONSTRAINT c_fk FOREIGN KEY (p) REFERENCES public.p(id) ON DELETE SET NULL"),
                           QStringLiteral("ALTER TABLE ONLY public.c ALTER COLUMN n SET DEFAULT 'x'::text"),
                           QStringLiteral("ALTER TABLE public.c OWNER TO someone"),
                           QStringLiteral("CREATE INDEX c_n ON public.c USING btree (n DESC)"),
                           QStringLiteral("CREATE INDEX c_lower ON public.c USING btree (lower(n))")}
            << QStringList{"table public.c", " id INTEGER(0,0) notnull pk", " p INTEGER(0,0)", " n TEXT(0,0) default='x'::text",
                           " PK c_pkey(id)", " UNIQUE UQ_%tablename%_%counter%(n)", " INDEX c_n (n)DESC",
                           "table public.p", " id INTEGER(0,0) notnull pk", " PK p_pkey(id)", "fk c_fk p(id)->c(p) u0 d3"}
            << QStringList{"c : Adding table \"c\".", "p : Adding table \"p\".", "Index \"c_n\" successfully imported.",
                           "Error : Index \"c_lower\" on an expression is not read."};
        // INHERITS stays in the table options and is logged. AS SELECT and an empty column list
        // leave a table with no columns, and each is logged under the table's name. The error for
        // the missing parent comes last because it is raised only when pending keys are resolved.
        QTest::newRow("clauses not read are logged with the table's name")
            << "postgresql9"
            << QStringList{QStringLiteral("CREATE TABLE kid (x integer) INHERITS (parent)"),
                           QStringLiteral("CREATE TABLE copy AS SELECT 1"), QStringLiteral("CREATE TABLE e ()"),
                           QStringLiteral("CREATE TABLE f (a integer REFERENCES missing (id), FOREIGN KEY (a) REFERENCES kid)")}
            << QStringList{"table kid options=INHERITS (parent)", " x INTEGER(0,0)", "table copy", "table e", "table f", " a INTEGER(0,0)"}
            << QStringList{"kid : Adding table \"kid\".",
                           "Error : Table \"kid\": INHERITS is not read, so the columns it inherits are missing.",
                           "copy : Adding table \"copy\".", "Error : Table \"copy\": AS is not read, so the table has no columns.",
                           "e : Adding table \"e\".", "Error : Table \"e\" has no columns.", "f : Adding table \"f\".",
                           "Error : Invalid relationship \"\" between \"kid\" and \"f\". Number of parent columns and child columns differ.",
                           // Logged once every table is read.
                           "Error : Invalid relationship \"\". Parent entity (\"missing\") not found."};
    }
    // The row's target definitions are read from the build folder, whose path comes from an
    // environment variable. The app folder is set back to the fixture root before any check can
    // fail, so the tests that run later still see the fixture's files.
    void parseSystemTexts()
    {
        QFETCH(QString, dbid);
        QFETCH(QStringList, statements);
        QFETCH(QStringList, summary);
        QFETCH(QStringList, messages);
        SetAppFolder(qEnvironmentVariable("CORVANTHE_BUILD_DIR") + u'/');
        // The model is made directly from the row's dbid, not through the fixture, while the app
        // folder still points at the build folder.
        auto D = std::make_unique<TQVRDataDictionary>(dbid);
        TQVRSQLParser parser;
        parser.Model = D.get();
        // ParseSQL takes whole statement texts, so neither Tokens nor ExtractLiterals is used
        // here.
        for (const QString &statement : statements)
            parser.ParseSQL(statement);
        // Foreign keys whose parent came later are resolved here, once every statement is read. A
        // parent that never appeared is logged at this point.
        parser.ResolvePendingForeignKeys();
        SetAppFolder(FFixture.Definitions().Root());
        QCOMPARE(Summary(*D), summary);
        QCOMPARE(parser.Messages, messages);
        // After resolving, nothing may be left pending, whether it resolved or failed.
        QVERIFY(parser.PendingForeignKeys.isEmpty());
        // What the parser makes takes part in the DDL as what a user makes: every constraint is
        // selected, every key and index has a name, and every type has a text.
        for (TQVRNamedObject *O : *D) {
            if (auto *R = dynamic_cast<TQVRRelationship *>(O))
                QVERIFY(R->FKConstraint->Selected);
            // Relationships were checked above; anything that is not an entity has nothing more to
            // check.
            auto *E = dynamic_cast<TQVREntity *>(O);
            if (!E)
                continue;
            for (TQVRNamedObject *C : *E->Constraints)
                QVERIFY(static_cast<TQVRConstraint *>(C)->Selected);
            // Summary shows name templates such as IX_%tablename%_%counter%. GetName must give a
            // name with no '%' left, so every template is filled.
            for (TQVRNamedObject *I : *E->Indexes)
                QVERIFY(!I->GetName().isEmpty() && !I->GetName().contains(u'%'));
            for (TQVRNamedObject *A : *E->Attributes)
                QVERIFY2(!static_cast<TQVRAttribute *>(A)->DataType->GetPhysicalDataType().isEmpty(), qPrintable(A->GetName()));
        }
    }

    // The two callbacks record each added object's class name and each log line with its level
    // printed as a number, so the test can check which events fire and in what order.
    void deferredForeignKeyAndEvents()
    {
        TParsing p(FFixture, QStringLiteral("lenient"));
        auto &parser = p.parser;
        QStringList added, logged;
        parser.OnObjectAdded = [&added](TQVRNamedObject *O) { added << O->ClassName(); };
        parser.OnLog = [&logged](TQVRSQLParser *, TProblemSeverity Level, const QString &Text, TQVRNamedObject *) {
            logged << QString::number(Level) + QLatin1Char(' ') + Text;
        };
        // p does not exist in this model, so the column's REFERENCES cannot be resolved yet and is
        // set aside.
        parser.ParseCreateTable(Tokens(QStringLiteral("CREATE TABLE s.c (pid INTEGER REFERENCES p(id), KEY k (pid))")));
        // The pending list holds the child's qualified name "s.c", while the log shows only "c".
        // The tokens kept for it include REFERENCES, ready for a later resolve.
        QCOMPARE(parser.PendingForeignKeys, QStringList{"s.c"});
        QCOMPARE(parser.PendingForeignKeyTokens.size(), 1);
        QVERIFY(parser.PendingForeignKeyTokens[0].contains(QStringLiteral("REFERENCES")));
        // Only the table and the index raise OnObjectAdded. The foreign key is still pending, so
        // no relationship is added yet.
        QCOMPARE(added, (QStringList{"TQVREntity", "TQVRIndex"}));
        QCOMPARE(logged, (QStringList{"4 Adding table \"c\".", "4 Index \"k\" successfully imported."}));
    }

    // A constraint or index name written in a text is that name, whatever it holds; only an
    // unnamed key takes the parser's own template.
    void writtenNamesAreNames()
    {
        // Every name below holds quotes, '%' sequences or comment marks. The test expects each to
        // be kept exactly as written, not filled in as a template.
        TParsing p(FFixture, QStringLiteral("lenient"));
        auto &D = p.D;
        auto &parser = p.parser;
        parser.ParseSQL(QStringLiteral("CREATE TABLE p (id INTEGER PRIMARY KEY)"));
        parser.ParseSQL(QStringLiteral(
            "CREATE TABLE \"t %counter%\" (a INTEGER CONSTRAINT \"n %column%\" NOT NULL, b INTEGER CONSTRAINT \"d %%\" DEFAULT 1, "
            "CONSTRAINT \"a'b\"\";--%tablename%_pkey\" PRIMARY KEY (a), CONSTRAINT \"u %tableabb%\" UNIQUE (a), "
            "CONSTRAINT \"c %counter%\" CHECK (a > 0), CONSTRAINT \"f %parent%\" FOREIGN KEY (a) REFERENCES p (id))"));
        // The quoted table name in ON matches the table whose name holds "%counter%" as written.
        parser.ParseSQL(QStringLiteral("CREATE INDEX \"i %table%_%counter%%\" ON \"t %counter%\" (a)"));
        TQVREntity *Parent = D->FindEntity(QStringLiteral("p"));
        TQVREntity *Table = D->FindEntity(QStringLiteral("t %counter%"));
        // When either lookup fails, the whole summary is printed to show what was read instead.
        QVERIFY2(Parent && Table, qPrintable(Summary(*D).join(QLatin1Char('\n'))));
        // Table p's key was written without a name, so its PK_%tablename% template is filled to
        // PK_p. This is the only name here that the parser makes.
        QCOMPARE(Parent->PKConstraint->GetName(), QStringLiteral("PK_p"));
        QCOMPARE(Table->PKConstraint->GetName(), QStringLiteral("a'b\";--%tablename%_pkey"));
        TQVRAttribute *A = Table->GetAttribute(0);
        QCOMPARE(A->NotNullConstraint->GetName(), QStringLiteral("n %column%"));
        QCOMPARE(Table->GetAttribute(1)->DefaultConstraint->GetName(), QStringLiteral("d %%"));
        QStringList Names;
        // The entity's constraints hold the unique and check constraints in the order written, and
        // foreign keys are listed separately. The primary key and column-level constraints are in
        // neither list.
        for (TQVRNamedObject *C : *Table->Constraints)
            Names << C->GetName();
        for (TQVRNamedObject *C : *Table->GetForeignKeyConstraints())
            Names << C->GetName();
        QCOMPARE(Names, (QStringList{"u %tableabb%", "c %counter%", "f %parent%"}));
        // Even a trailing single '%' is kept in the index name.
        QCOMPARE(Table->GetIndex(0)->GetName(), QStringLiteral("i %table%_%counter%%"));
    }

    // With the four options at "0", unique and check constraints, relationships and indexes are
    // skipped. The primary key is still read.
    void optionsTurnStepsOff()
    {
        TParsing p(FFixture, QStringLiteral("lenient"));
        auto &D = p.D;
        auto &parser = p.parser;
        // Each option is set through the parser's Options before any parsing, so it holds for both
        // statements.
        for (const QString &key : {TQVRSQLParser::RevEngUniqueConstraints, TQVRSQLParser::RevEngCheckConstraints,
                                   TQVRSQLParser::RevEngRelationships, TQVRSQLParser::RevEngIndexes})
            parser.Options->SetValue(key, QStringLiteral("0"));
        // The parent table gets its key as usual; the options do not turn primary keys off.
        parser.ParseCreateTable(Tokens(QStringLiteral("CREATE TABLE p (id INTEGER PRIMARY KEY)")));
        parser.ParseCreateTable(Tokens(QStringLiteral(
            "CREATE TABLE t (a INTEGER REFERENCES p, UNIQUE (a), CHECK (a > 0), KEY k (a))")));
        QCOMPARE(Summary(*D), (QStringList{"table p", " id INTEGER(0,0) pk", " PK PK_%tablename%(id)", "table t", " a INTEGER(0,0)"}));
        // With relationships off, the column's REFERENCES is not even kept for later resolving.
        QVERIFY(parser.PendingForeignKeys.isEmpty());
    }

    void domainType()
    {
        // This model is made with the fixture's default target, and the domain is added before
        // parsing so that the type name can match it.
        auto D = FFixture.Make();
        auto *dom = static_cast<TQVRDomain *>(D->AddObject(&TQVRDomain::ClassInfo, true));
        dom->SetName(QStringLiteral("MONEY"));
        TQVRSQLParser parser;
        parser.Model = D.get();
        // The lower-case type "money" is matched to the domain named MONEY, and the column is
        // shown by its domain instead of a type.
        parser.ParseCreateTable(Tokens(QStringLiteral("CREATE TABLE t (a money NOT NULL)")));
        QCOMPARE(Summary(*D), (QStringList{"table t", " a domain=MONEY notnull"}));

        // A column definition read into a domain.
        auto *target = static_cast<TQVRDomain *>(D->AddObject(&TQVRDomain::ClassInfo, true));
        // The text starts at the type, with no column name, since it is read into a domain rather
        // than a column.
        QStringList tokens = Tokens(QStringLiteral("VARCHAR(30) CHARACTER SET latin1"));
        // Given a domain as its target, the definition's type, length and character set are stored
        // on the domain's DataType.
        parser.ParseColumnDefinition(0, nullptr, tokens, target);
        QCOMPARE(target->DataType->DataType, QStringLiteral("VARCHAR"));
        QCOMPARE(target->DataType->Length, QStringLiteral("30"));
        QCOMPARE(target->DataType->CharacterSet, QStringLiteral("latin1"));
    }

    // The test puts two entries in StringTable: entry 0 is "'a#13#10b'" and entry 1 is "%S0%".
    // Each row's result is traced from these two entries.
    void unescape_data()
    {
        QTest::addColumn<QString>("dbid");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("result");
        // "%S0%" is replaced by entry 0, whose "#13#10" comes back as CR LF, which gives
        // x'a\r\nb'y.
        QTest::newRow("placeholder") << "lenient" << "x%S0%y" << "x'a\r\nb'y";
        // "%s1" at the end is replaced by entry 1, and that entry's own "%S0%" is not replaced
        // again.
        QTest::newRow("lower-case placeholder at the end") << "lenient" << "%s1" << "%S0%";
        // A placeholder with no entry behind it is removed, so "a%S7%b" leaves "ab".
        QTest::newRow("missing entry removed") << "lenient" << "a%S7%b" << "ab";
        QTest::newRow("no number removed") << "lenient" << "a%Sx%b" << "ab";
        // On mysql8 a doubled quote inside a literal becomes a backslash-escaped quote, while
        // other targets keep it doubled. The empty literal '' is left as it is on mysql8.
        QTest::newRow("doubled quote on mysql") << "mysql8" << "'it''s'" << "'it\\'s'";
        QTest::newRow("doubled quote elsewhere") << "lenient" << "'it''s'" << "'it''s'";
        QTest::newRow("two characters kept on mysql") << "mysql8" << "''" << "''";
    }

    // Each row makes its own parser, so the entries added below start at index 0.
    void unescape()
    {
        QFETCH(QString, dbid);
        QFETCH(QString, text);
        QFETCH(QString, result);
        TParsing p(FFixture, dbid);
        auto &parser = p.parser;
        // The entries are appended in order, so they sit at indices 0 and 1 as the rows assume.
        parser.StringTable << QStringLiteral("'a#13#10b'") << QStringLiteral("%S0%");
        QCOMPARE(parser.UnescapeString(text), result);
    }

    void stripQuotes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("result");
        // A doubled quote inside stands for one; each part of a qualified name loses its quotes.
        QTest::newRow("double") << "\"a\"\"b\"" << "a\"b";
        // Only the quotes are removed, so the dot written inside "t.u" stays, and "s"."t.u"
        // becomes s.t.u.
        QTest::newRow("qualified") << "\"s\".\"t.u\"" << "s.t.u";
        // The quote left open inside is dropped along with the outer pair, so "a"b" becomes ab.
        QTest::newRow("quote left open inside") << "\"a\"b\"" << "ab";
        QTest::newRow("single") << "'a'" << "a";
        QTest::newRow("back") << "`a`" << "a";
        // Inside brackets a doubled closing bracket stands for one, so [a]]b] becomes a]b.
        QTest::newRow("brackets") << "[a]]b]" << "a]b";
        // Only one layer is removed, so the backquotes inside the brackets stay.
        QTest::newRow("nested passes") << "[`a`]" << "`a`";
        // A lone quote, or a quote with no partner, is returned unchanged.
        QTest::newRow("one quote only") << "\"" << "\"";
        QTest::newRow("unbalanced") << "\"a" << "\"a";
    }

    void stripQuotes()
    {
        QFETCH(QString, text);
        QFETCH(QString, result);
        // StripIdentifierQuotes is called without a parser or model, so it depends on neither a
        // target nor on parser state.
        QCOMPARE(TQVRSQLParser::StripIdentifierQuotes(text), result);
    }
};

// The tests run without a GUI application. The moc file is included because the Q_OBJECT class is
// declared in this source file.
QTEST_GUILESS_MAIN(TestSQLParser)
#include "tst_sqlparser.moc"
