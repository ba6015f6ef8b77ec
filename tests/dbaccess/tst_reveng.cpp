/*
 * Reads catalogue rows into model dictionaries and checks the result, using a real SQLite file and
 * a recording connection. Two test drivers derive from TBaseSQLiteConnection. One answers each
 * query kind with a text the test sets and notes every kind it is asked for. The other names each
 * kind in its own query, so the order of the statements sent can be checked. initTestCase writes
 * the type and definition files and builds the database from FixtureSQL; each test then connects
 * afresh, runs read steps into a new dictionary from FFixture.Make, and compares Summary's lines,
 * the logged messages and ErrorCount. Data-driven tests also call the placeholder filler
 * FormatSQL, the row value readers, the referential-action parser and SetNamedReadCode directly.
 */
#include <QTest>
#include <QFile>
#include <QIODevice>
#include <QMap>

#include <QTemporaryDir>

#include "../model/modelfixture.h"
#include "basesqliteconnection.h"
#include "modelsummary.h"
#include "zConstraint.h"
#include "zDBQuery.h"
#include "zDBRevEng.h"
#include "zDomain.h"
#include "zParseScript.h"
#include "zProcedure.h"
#include "zQVRException.h"
#include "zRecordingConnection.h"
#include "zSQLiteDriver.h"
#include "zSettingsList.h"
#include "zTrigger.h"
#include "zView.h"

namespace {

// A driver over a real SQLite file whose catalogue texts the test sets, kind by kind; it notes
// every kind it is asked for.
class TTestCatalogueConnection : public TBaseSQLiteConnection
{
public:
    // Catalogue text per query kind, set by Connect. A kind with no entry reads as an empty
    // QString through QMap::value. columnRows gives only two kinds, and its empty error lists show
    // the other steps then log nothing; withoutTableTextNothingIsAdded gives none, so the table
    // step itself fails.
    QMap<int, QString> Texts;
    // Every kind requested, appended in call order with repeats kept; optionsSwitchStepsOff only
    // tests membership, so a kind asked once per table counts the same as one asked once.
    QList<int> Asked;

    // Records the kind before answering, so a step that asks for its text counts as asked even
    // when the text is empty or its query later fails.
    QString GetRevEngSQL(int QueryKind) override
    {
        Asked << QueryKind;
        return Texts.value(QueryKind);
    }

    // As a driver whose domains come one row per check: a later row adds its check to the
    // domain made by the first.
    bool MergeDomainChecks = false;
    // Returns true only when it merged the check into a domain already read; with merging off, or
    // for the first row of a name, it returns false. Example from domainRows: the first D_ID row
    // makes the domain with check "VALUE > 0", then the second row's "VALUE < 9" lands here and
    // the check becomes "VALUE > 0 AND VALUE < 9", with no second domain.
    bool AddDomainCheck(TQVRDataDictionary *Dictionary, const QString &DomainName, const QString &Schema,
                        const QString &Check) override
    {
        // A row with no schema looks the name up bare, as D_ID does; a row with schema acc and
        // name T_MONEY would look up "acc.T_MONEY".
        const QString qualified = Schema.isEmpty() ? DomainName : Schema + u'.' + DomainName;
        // dynamic_cast gives null both when nothing has that name and when the name belongs to an
        // object that is not a domain; either case falls to the false return.
        auto *domain = dynamic_cast<TQVRDomain *>(Dictionary->FindByQualifiedName(qualified));
        if (!MergeDomainChecks || !domain)
            return false;
        // The check is appended after " AND ", so the checks of several rows pile up in row order.
        domain->SetCheck(domain->GetCheck() + QStringLiteral(" AND ") + Check);
        return true;
    }
};

// A driver over the recording connection whose texts name their kind ("kind 2"); its sequence
// and model-trigger steps, empty in the base, run a statement of their own as a driver's would.
class TRecordedCatalogueConnection : public TBaseSQLiteConnection
{
public:
    // Each kind gives a distinct one-column literal, e.g. kind 2 becomes "SELECT 'kind 2'", so the
    // recorded statements list the steps by kind in the order they ran.
    QString GetRevEngSQL(int QueryKind) override { return QStringLiteral("SELECT 'kind %1'").arg(QueryKind); }
    void RevEngSequences(TQVRDataDictionary *) override
    {
        // The rows are read and dropped; the statement only marks where the sequence step falls
        // among the catalogue queries in wholeDatabaseInOrder.
        ForEachRow(QStringLiteral("SELECT 'sequences'"), CatalogueValues(), [](RevEng::TRevEngRow) {});
    }
    void RevEngModelTriggers(TQVRDataDictionary *) override
    {
        // Works as the sequence step does; wholeDatabaseInOrder expects this statement between
        // kind 13 and kind 9.
        ForEachRow(QStringLiteral("SELECT 'model triggers'"), CatalogueValues(), [](RevEng::TRevEngRow) {});
    }
};

// The texts of the fixture database: tables from sqlite_master and the pragma functions, check
// constraints, domains and routines from fixture tables whose columns carry the result names.
QMap<int, QString> FixtureTexts()
{
    return {
        {TDBConnection::rqTables,
         "SELECT name AS RE_TABLENAME, NULL AS RE_SCHEMANAME, CASE name WHEN 'customer' THEN 'people who buy' END AS "
         "RE_COMMENT FROM sqlite_master WHERE type IN ('table', 'view') AND name NOT LIKE 'fx\\_%' ESCAPE '\\' "
         "AND name <> 'v_orders' ORDER BY name"},
        {TDBConnection::rqColumns,
         "SELECT name AS RE_COLUMNNAME, CASE WHEN type LIKE '%%(%%' THEN type END AS RE_SCRIPTDATATYPE, "
         "CASE WHEN type NOT LIKE '%%(%%' THEN type END AS RE_DATATYPE, \"notnull\" AS RE_REQUIRED, "
         "dflt_value AS RE_DEFAULTVALUE, cid AS RE_POS FROM pragma_table_info('%s') ORDER BY cid"},
        {TDBConnection::rqPrimaryKeys,
         "SELECT 'pk_' || '%s' AS RE_CONNAME, name AS RE_COLUMNNAME FROM pragma_table_info('%s') WHERE pk > 0 ORDER BY pk"},
        {TDBConnection::rqUniqueConstraints,
         "SELECT il.name AS RE_CONNAME, ii.name AS RE_COLUMNNAME FROM pragma_index_list('%s') il "
         "JOIN pragma_index_info(il.name) ii WHERE il.origin = 'u' ORDER BY il.seq, ii.seqno"},
        {TDBConnection::rqCheckConstraints,
         "SELECT RE_CONNAME, RE_CONSTRAINT, RE_COMMENT FROM fx_checks WHERE table_name = '%s'"},
        {TDBConnection::rqTriggers,
         "SELECT name AS RE_TRIGGERNAME, sql AS RE_BODY FROM sqlite_master WHERE type = 'trigger' AND tbl_name = '%s'"},
        {TDBConnection::rqIndexes,
         "SELECT il.name AS RE_INDEXNAME, COALESCE(ii.name, 'lower(cust_region)') AS RE_COLUMNNAME, "
         "CASE WHEN il.\"unique\" THEN 'unique' END AS RE_INDEXTYPE, "
         "CASE WHEN ii.\"desc\" THEN 'desc' ELSE 'asc' END AS RE_SORTOPTION FROM pragma_index_list('%s') il "
         "JOIN pragma_index_xinfo(il.name) ii WHERE il.origin = 'c' AND ii.key ORDER BY il.name, ii.seqno"},
        {TDBConnection::rqViews,
         "SELECT name AS RE_VIEWNAME, sql AS RE_BODY FROM sqlite_master WHERE type = 'view' AND name <> 'broken'"},
        {TDBConnection::rqProcedures, "SELECT RE_PROCNAME, RE_SCHEMANAME, RE_BODY FROM fx_code WHERE kind = 'p' ORDER BY pos"},
        {TDBConnection::rqFunctions, "SELECT RE_PROCNAME, RE_SCHEMANAME, RE_BODY FROM fx_code WHERE kind = 'f' ORDER BY pos"},
        {TDBConnection::rqDomains, "SELECT * FROM fx_domains"},
        {TDBConnection::rqForeignKeys,
         "SELECT m.name AS RE_CHILD, fk.\"table\" AS RE_PARENT, fk.\"from\" AS RE_CHILDCOLUMN, fk.\"to\" AS "
         "RE_PARENTCOLUMN, fk.on_update AS RE_UPDATERULE, fk.on_delete AS RE_DELETERULE, "
         "'fk_' || m.name || '_' || fk.id AS RE_CONNAME FROM sqlite_master m JOIN pragma_foreign_key_list(m.name) fk "
         "WHERE m.type = 'table' ORDER BY m.name, fk.id, fk.seq"},
    };
}

// Run in this order by initTestCase. customer's key lists region before id, and the summary keeps
// that order. orders.status is declared with the type T_STATUS, which is also the name of a domain
// in fx_domains, and it is read as that domain with its default. The key from orders to archive
// stays out of the summary because archive is not among the selected tables. The fx_ tables hold
// rows whose column names are already the RE_ result names, and p_fill comes in two rows ordered
// by pos.
const char *const FixtureSQL[] = {
    "CREATE TABLE customer (id INTEGER NOT NULL, region VARCHAR(10) NOT NULL DEFAULT ('north'), name VARCHAR(40), "
    "CONSTRAINT pk_customer PRIMARY KEY (region, id), CONSTRAINT uq_name UNIQUE (name, region))",
    "CREATE TABLE orders (no INTEGER PRIMARY KEY, cust_id INTEGER, cust_region VARCHAR(10), qty DECIMAL(10,2) "
    "DEFAULT 0, status T_STATUS, FOREIGN KEY (cust_region, cust_id) REFERENCES customer (region, id) "
    "ON DELETE CASCADE ON UPDATE SET NULL, FOREIGN KEY (no) REFERENCES archive (no))",
    "CREATE INDEX ix_orders_qty ON orders (qty DESC, cust_id)",
    "CREATE UNIQUE INDEX ix_orders_expr ON orders (lower(cust_region))",
    "CREATE TRIGGER tr_orders AFTER INSERT ON orders BEGIN\n\tUPDATE orders SET qty = 1 WHERE no = new.no;   \nEND",
    "CREATE TABLE archive (no INTEGER)",
    // A name with a quote and a "%s" in it.
    "CREATE TABLE \"it's 100%s\" (a INTEGER NOT NULL)",
    // The broken object: a view whose table is gone, listed among the tables.
    "CREATE TABLE gone (a INTEGER)",
    "CREATE VIEW broken AS SELECT a FROM gone",
    "DROP TABLE gone",
    "CREATE VIEW v_orders AS SELECT no FROM orders",
    "CREATE TABLE fx_checks (table_name, RE_CONNAME, RE_CONSTRAINT, RE_COMMENT)",
    "INSERT INTO fx_checks VALUES ('orders', 'ck_qty', '(qty >= 0)', 'no negatives')",
    "INSERT INTO fx_checks VALUES ('it''s 100%s', 'ck_a', 'a > 0', NULL)",
    "CREATE TABLE fx_domains (RE_DOMAINNAME, RE_SCHEMANAME, RE_DATATYPE, RE_LENGTH, RE_DEFAULTVALUE, "
    "RE_CHECKCONSTRAINT, RE_SCRIPTDATATYPE, RE_COMMENT)",
    "INSERT INTO fx_domains VALUES ('T_STATUS', NULL, 'VARCHAR', '3', '(''new'')', 'VALUE IN (''new'', ''old'')', "
    "NULL, 'order state')",
    "INSERT INTO fx_domains VALUES ('T_MONEY', 'acc', NULL, NULL, NULL, NULL, 'DECIMAL(12, 2)', NULL)",
    "CREATE TABLE fx_code (kind, pos, RE_PROCNAME, RE_SCHEMANAME, RE_BODY)",
    "INSERT INTO fx_code VALUES ('p', 1, 'p_fill', NULL, 'BEGIN\n\tx := 1;  \n')",
    "INSERT INTO fx_code VALUES ('p', 2, 'p_fill', NULL, 'END;')",
    "INSERT INTO fx_code VALUES ('f', 1, 'f_one', 'acc', 'RETURN 1;')",
};

// One line per object read, each with only what is set.
QStringList Summary(const TQVRDataDictionary &D)
{
    // Lines go in dictionary order; the lines belonging to a table start with a blank.
    QStringList lines;
    // Appends a blank and Text only when On holds, so an unset part leaves nothing, not even a
    // separator; a column without a default gets no "default=".
    const auto add = [](QString &Line, bool On, const QString &Text) {
        if (On)
            Line += QLatin1Char(' ') + Text;
    };
    // Walks the top-level objects only, in the dictionary's iteration order, which the expected
    // lists follow.
    for (TQVRNamedObject *O : D) {
        // A table gives its head line, then its columns, its key, its other constraints, its
        // indexes and its triggers, in that fixed order whatever order they were read in.
        if (auto *E = dynamic_cast<TQVREntity *>(O)) {
            QString head = QStringLiteral("table ") + E->GetQualifiedName();
            add(head, !E->Comment.isEmpty(), QStringLiteral("comment=") + E->Comment);
            lines << head;
            for (TQVRNamedObject *AO : *E->Attributes) {
                const auto *A = static_cast<TQVRAttribute *>(AO);
                const TQVRDataType *T = A->DataType.get();
                QString l = QStringLiteral(" ") + A->GetName();
                // A column bound to a domain prints the domain's name instead of its type, so
                // orders.status shows domain=T_STATUS; any other column prints
                // type(length,precision), e.g. qty as DECIMAL(10,2).
                if (const TQVRDomain *Dom = A->GetDomain())
                    l += QStringLiteral(" domain=") + Dom->GetName();
                else
                    l += QLatin1Char(' ') + T->DataType + QLatin1Char('(') + T->Length + QLatin1Char(',')
                         + QString::number(T->Precision) + QLatin1Char(')');
                add(l, A->IsNotNull(), QStringLiteral("notnull"));
                // Seed and increment appear only for auto-numbered columns, e.g. auto(100,5) in
                // columnRows.
                add(l, T->AutoNumber, QStringLiteral("auto(%1,%2)").arg(T->Seed).arg(T->Increment));
                add(l, !T->CharacterSet.isEmpty(), QStringLiteral("charset=") + T->CharacterSet);
                add(l, !A->GetDefaultValue().isEmpty(), QStringLiteral("default=") + A->GetDefaultValue());
                lines << l;
            }
            // Written only when the key has attributes; the broken table, whose key query failed,
            // and tables without a key print no PK line.
            if (E->PKConstraint->AttributeIDs.Count() > 0)
                lines << QStringLiteral(" PK ") + E->PKConstraint->NameTemplate + QLatin1Char('(')
                             + AttributeNames(E, E->PKConstraint->AttributeIDs) + QLatin1Char(')');
            for (TQVRNamedObject *CO : *E->Constraints) {
                const auto *C = static_cast<TQVRConstraint *>(CO);
                // Any constraint that is not ctUnique prints as CHECK. The value follows the
                // closing parenthesis directly, so a check with no attributes reads "ck_qty()qty
                // >= 0"; the fixture stores "(qty >= 0)", so the reader has removed the outer
                // parentheses.
                QString l = (C->Type == ctUnique ? QStringLiteral(" UNIQUE ") : QStringLiteral(" CHECK ")) + C->NameTemplate
                            + QLatin1Char('(') + AttributeNames(E, C->AttributeIDs) + QLatin1Char(')') + C->Value;
                add(l, !C->Comment.isEmpty(), QStringLiteral("comment=") + C->Comment);
                lines << l;
            }
            for (TQVRNamedObject *IO : *E->Indexes) {
                const auto *I = static_cast<TQVRIndex *>(IO);
                QStringList columns;
                // Expression columns print "expr:" and their text, others their name; a non-empty
                // sort option follows after a blank.
                for (int C = 0; C < I->Columns->Count(); ++C) {
                    const TQVRIndexColumn *IC = I->Column(C);
                    columns << (IC->IsExpression ? QStringLiteral("expr:") + IC->Expression : IC->GetName())
                                   + (IC->SortOption.isEmpty() ? QString() : QLatin1Char(' ') + IC->SortOption);
                }
                // The index's own type sits before the parenthesis and its sort option after it,
                // so an index with an empty type reads " INDEX ix_orders_qty (qty DESC,cust_id
                // ASC)DESC".
                lines << QStringLiteral(" INDEX ") + I->NameTemplate + QLatin1Char(' ') + I->IndexType + QLatin1Char('(')
                             + columns.join(QLatin1Char(',')) + QLatin1Char(')') + I->SortOption;
            }
            // Each trigger prints its name and its stored code as one line, CRLF line breaks
            // included.
            for (TQVRNamedObject *TO : *E->Triggers)
                lines << QStringLiteral(" TRIGGER ") + TO->GetName() + QLatin1Char('=')
                             + static_cast<TQVRTrigger *>(TO)->Code;
        } else if (auto *R = dynamic_cast<TQVRRelationship *>(O)) {
            // RelationshipLine gives the relationship's line; those lines start with "fk ", which
            // sameForeignKeyNameOnTwoTables filters on.
            lines << RelationshipLine(R);
        } else if (auto *Dom = dynamic_cast<TQVRDomain *>(O)) {
            // Domains print their qualified name, so the one in schema acc shows as acc.T_MONEY,
            // followed by its type in the same form as a column's.
            QString l = QStringLiteral("domain ") + Dom->GetQualifiedName() + QLatin1Char(' ') + Dom->DataType->DataType
                        + QLatin1Char('(') + Dom->DataType->Length + QLatin1Char(',')
                        + QString::number(Dom->DataType->Precision) + QLatin1Char(')');
            add(l, !Dom->GetDefaultValue().isEmpty(), QStringLiteral("default=") + Dom->GetDefaultValue());
            add(l, !Dom->GetCheck().isEmpty(), QStringLiteral("check=") + Dom->GetCheck());
            add(l, !Dom->Comment.isEmpty(), QStringLiteral("comment=") + Dom->Comment);
            lines << l;
        } else if (auto *V = dynamic_cast<TQVRView *>(O)) {
            // Views and procedures print their qualified name and code; functions are read as
            // TQVRProcedure too, so f_one shows as a procedure.
            lines << QStringLiteral("view ") + V->GetQualifiedName() + QLatin1Char('=') + V->Code;
        } else if (auto *P = dynamic_cast<TQVRProcedure *>(O)) {
            lines << QStringLiteral("procedure ") + P->GetQualifiedName() + QLatin1Char('=') + P->Code;
        }
    }
    return lines;
}

} // namespace

// Reads the fixture database, or recorded answers, into dictionaries made by FFixture and checks
// them through Summary, the connection's Messages and ErrorCount. The database file in FDir serves
// every test, and each test opens its own connection through Connect.
class TestRevEng : public QObject
{
    Q_OBJECT

    TModelFixture FFixture;
    // Owns the directory of the database file; QTemporaryDir removes it when the test object is
    // destroyed.
    QTemporaryDir FDir;
    // Set by initTestCase; Connect passes it as databasefile, so every later test reads the same
    // file.
    QString FFile;

    // Each call opens a new connection to FFile with the given texts, which default to
    // FixtureTexts. SelectedObjects names four tables, among them the broken view and the name
    // holding a quote and %s; tests that need others replace it. archive is not selected, so keys
    // pointing at it are not read.
    std::unique_ptr<TTestCatalogueConnection> Connect(const QMap<int, QString> &Texts = FixtureTexts())
    {
        auto connection = TDBConnection::Create<TTestCatalogueConnection>();
        // The same "revtest" name the definition files and FFixture.Make use.
        connection->SetDBID(QStringLiteral("revtest"));
        connection->Params->SetValue(QStringLiteral("databasefile"), FFile);
        connection->Connect();
        // Texts can be set after Connect because GetRevEngSQL consults them only when a read step
        // asks.
        connection->Texts = Texts;
        connection->SelectedObjects = QStringList{"customer", "orders", "it's 100%s", "broken"};
        return connection;
    }

    // The Info and Error messages of a read, the Info ones without their table prefixes.
    static QStringList Errors(const TDBConnection &C)
    {
        // Keeps only messages starting with "Error : ", in log order; each kept message keeps that
        // prefix, which the expected strings include.
        QStringList errors;
        for (const QString &M : C.Messages)
            if (M.startsWith(QLatin1String("Error : ")))
                errors << M;
        return errors;
    }

private slots:
    // Writes the type and definition files for "revtest", creates an empty database file, then
    // builds the fixture through a connection. The index type codes in the definition file begin
    // with an empty entry; the expected summaries show a non-unique index with an empty type and a
    // unique one as UNIQUE.
    void initTestCase()
    {
        QStringList types = TTestModelRoot::DefaultTypeLines();
        FFixture.Definitions().Write(QStringLiteral("revtest.typ"), types.join(QLatin1Char('\n')));
        FFixture.Definitions().Write(QStringLiteral("revtest.def"),
                                     QStringLiteral("[general]\ndbmsname=Catalogue test\n[indexes]\n"
                                                    "idxtypecodes=;UNIQUE;BITMAP\nidxcolumnordercodes=ASC;DESC\n"));
        QVERIFY(FDir.isValid());
        FFile = FDir.filePath(QStringLiteral("catalogue.db"));
        // QFile with WriteOnly creates the file, so it exists, empty, before the first Connect.
        QFile file(FFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        auto connection = Connect();
        // The statements run in array order: broken must be created while gone exists and gone
        // dropped after it, and each fx_ insert follows its CREATE.
        for (const char *sql : FixtureSQL)
            connection->ExecSQL(QString::fromUtf8(sql));
    }

    // The whole database in the order a caller reads it: the broken object is logged at level
    // Error and everything else is read.
    void readsDatabaseWithOneBrokenObject()
    {
        // A fresh dictionary per test, so objects from other tests never mix in.
        auto connection = Connect();
        auto D = FFixture.Make(QStringLiteral("revtest"));
        QStringList added;
        // Records the class and name of each object the reader adds; the expected list shows this
        // fires for top-level objects and not for columns, indexes or triggers.
        connection->OnObjectAdded = [&added](TQVRNamedObject *O) { added << O->ClassName() + u' ' + O->GetName(); };
        // Domains are read before tables so that orders.status can bind to T_STATUS; tables come
        // before relationships, whose keys need their parent read, as triggerAndKeyRows shows.
        connection->RevEngDomains(D.get());
        connection->RevEngTables(D.get());
        connection->RevEngRelationships(D.get());
        connection->RevEngProcedures(D.get());
        connection->RevEngFunctions(D.get());
        connection->RevEngViews(D.get());

        // On the expected lines: broken is added with no columns because its column query fails.
        // customer's unique constraint takes the index name SQLite reports rather than uq_name.
        // Defaults lose one enclosing pair of parentheses, so ('north') becomes 'north', and
        // status takes its domain's default. The trigger's lines are trimmed and joined by CRLF,
        // the two rows of p_fill are joined, and no key to archive appears.
        const QStringList expected{
            "domain T_STATUS VARCHAR(3,0) default='new' check=VALUE IN ('new', 'old') comment=order state",
            "domain acc.T_MONEY DECIMAL(12,2)",
            "table broken",
            "table customer comment=people who buy",
            " id INTEGER(0,0) notnull",
            " region VARCHAR(10,0) notnull default='north'",
            " name VARCHAR(40,0)",
            " PK pk_customer(region,id)",
            " UNIQUE sqlite_autoindex_customer_2(name,region)",
            "table it's 100%s",
            " a INTEGER(0,0) notnull",
            " CHECK ck_a()a > 0",
            "table orders",
            " no INTEGER(0,0)",
            " cust_id INTEGER(0,0)",
            " cust_region VARCHAR(10,0)",
            " qty DECIMAL(10,2) default=0",
            " status domain=T_STATUS default='new'",
            " PK pk_orders(no)",
            " CHECK ck_qty()qty >= 0 comment=no negatives",
            " INDEX ix_orders_expr UNIQUE(expr:lower(cust_region) ASC)ASC",
            " INDEX ix_orders_qty (qty DESC,cust_id ASC)DESC",
            " TRIGGER tr_orders=CREATE TRIGGER tr_orders AFTER INSERT ON orders BEGIN\r\nUPDATE orders SET qty = 1 "
            "WHERE no = new.no;\r\nEND",
            "fk fk_orders_1 customer(region,id)->orders(cust_region,cust_id) u3 d2",
            "procedure p_fill=BEGIN\r\nx := 1;END;",
            "procedure acc.f_one=RETURN 1;",
            "view v_orders=CREATE VIEW v_orders AS SELECT no FROM orders",
        };
        QCOMPARE(Summary(*D), expected);

        const QStringList errors = Errors(*connection);
        // Exactly two failures, both for broken: its column query and then its primary-key query.
        // Its other steps log nothing, and ErrorCount counts the same two.
        QCOMPARE(errors.size(), 2);
        QVERIFY2(errors[0].startsWith(QLatin1String("Error : Error while retrieving columns for table \"broken\".")), qPrintable(errors[0]));
        QVERIFY2(errors[0].contains(QLatin1String("no such table")), qPrintable(errors[0]));
        QVERIFY2(errors[1].startsWith(QLatin1String("Error : Error while retrieving primary key for table \"broken\".")),
                 qPrintable(errors[1]));
        QCOMPARE(connection->ErrorCount, 2);

        // Progress: every object added is logged once, the two-column key too.
        QCOMPARE(connection->Messages.count(QStringLiteral("Adding relationship \"fk_orders_1\".")), 1);
        // Progress names a column, index or trigger as table.member, and a routine or view by its
        // name alone.
        for (const char *message : {"Adding domain \"T_STATUS\".", "Adding table \"orders\".", "Adding column \"orders.qty\".",
                                    "Adding index \"orders.ix_orders_qty\".", "Adding trigger \"orders.tr_orders\".",
                                    "Adding procedure \"p_fill\".", "Adding procedure \"f_one\".", "Adding view \"v_orders\"."})
            QVERIFY2(connection->Messages.contains(QString::fromUtf8(message)), message);
        // broken is still added though its columns failed; procedures and functions both appear as
        // TQVRProcedure, in the order the calls ran.
        QCOMPARE(added, (QStringList{"TQVRDomain T_STATUS", "TQVRDomain T_MONEY", "TQVREntity broken", "TQVREntity customer",
                                     "TQVREntity it's 100%s", "TQVREntity orders", "TQVRRelationship fk_orders_1",
                                     "TQVRProcedure p_fill", "TQVRProcedure f_one", "TQVRView v_orders"}));
    }

    // Steps with the value "0" run no query; any other value, or none, leaves them on.
    void optionsSwitchStepsOff_data()
    {
        // Each row switches one option; notAsked lists the kinds whose queries must then not run,
        // and an empty list means every kind stays asked.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QList<int>>("notAsked");
        QTest::newRow("indexes off") << "RevEngIndexes" << "0" << QList<int>{TDBConnection::rqIndexes};
        QTest::newRow("indexes with another text") << "RevEngIndexes" << "no" << QList<int>{};
        QTest::newRow("unique off") << "RevEngUniqueConstraints" << "0" << QList<int>{TDBConnection::rqUniqueConstraints};
        QTest::newRow("checks off") << "RevEngCheckConstraints" << "0" << QList<int>{TDBConnection::rqCheckConstraints};
        QTest::newRow("triggers off") << "RevEngTriggers" << "0" << QList<int>{TDBConnection::rqTriggers};
        QTest::newRow("relationships off") << "RevEngRelationships" << "0" << QList<int>{TDBConnection::rqForeignKeys};
        // One option governs both routine kinds: with it off, neither rqProcedures nor rqFunctions
        // is asked.
        QTest::newRow("routines off") << "RevEngProcedures" << "0"
                                      << QList<int>{TDBConnection::rqProcedures, TDBConnection::rqFunctions};
        QTest::newRow("views off") << "RevEngViews" << "0" << QList<int>{TDBConnection::rqViews};
    }

    // Sets the option, runs every step except domains, then checks each kind's membership in
    // Asked.
    void optionsSwitchStepsOff()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QList<int>, notAsked);
        auto connection = Connect();
        // Options is set after Connect; the steps read it when they run.
        connection->Options->SetValue(key, value);
        auto D = FFixture.Make(QStringLiteral("revtest"));
        connection->RevEngTables(D.get());
        connection->RevEngRelationships(D.get());
        connection->RevEngProcedures(D.get());
        connection->RevEngFunctions(D.get());
        connection->RevEngViews(D.get());
        // Walks every kind from rqTables to rqForeignKeys by value. Domains are skipped because
        // RevEngDomains is not called here, and sequences because no sequence step runs here.
        for (int kind = TDBConnection::rqTables; kind <= TDBConnection::rqForeignKeys; ++kind) {
            if (kind == TDBConnection::rqDomains || kind == TDBConnection::rqSequences)
                continue;
            // A kind must be asked exactly when the row does not list it.
            QCOMPARE(connection->Asked.contains(kind), !notAsked.contains(kind));
        }
    }

    void selectionAndFilters_data()
    {
        // Names in SelectedObjects match regardless of case, as "ORDERS" selects orders. The
        // exclude filter drops selected names that match its wildcard. The include filter, a list
        // split by ';', keeps only the names that match. Tables come out in the order of the table
        // text, sorted by name.
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<QString>("include");
        QTest::addColumn<QString>("exclude");
        QTest::addColumn<QStringList>("tables");
        QTest::newRow("only the selected") << QStringList{"ORDERS"} << QString() << QString() << QStringList{"orders"};
        QTest::newRow("selected but excluded") << QStringList{"orders", "customer"} << QString() << "ord*"
                                               << QStringList{"customer"};
        QTest::newRow("selected but not included") << QStringList{"orders", "customer", "archive"} << "a*;c*" << QString()
                                                    << QStringList{"archive", "customer"};
        QTest::newRow("nothing selected") << QStringList{} << QString() << QString() << QStringList{};
    }

    // Only RevEngTables runs; no row selects broken, so no error is expected.
    void selectionAndFilters()
    {
        QFETCH(QStringList, selected);
        QFETCH(QString, include);
        QFETCH(QString, exclude);
        QFETCH(QStringList, tables);
        auto connection = Connect();
        connection->SelectedObjects = selected;
        connection->IncludeFilter = include;
        connection->ExcludeFilter = exclude;
        auto D = FFixture.Make(QStringLiteral("revtest"));
        connection->RevEngTables(D.get());
        QStringList names;
        for (TQVRNamedObject *O : *D)
            names << O->GetName();
        QCOMPARE(names, tables);
        QCOMPARE(connection->ErrorCount, 0);
    }

    // Rows as a driver returns them, given as literal SELECTs on the real database.
    void columnRows_data()
    {
        // Each row gives the column text for table t as a literal SELECT; summary lists the
        // expected column lines and errors the expected Error messages.
        QTest::addColumn<QString>("select");
        QTest::addColumn<QStringList>("summary");
        QTest::addColumn<QStringList>("errors");
        // RE_DEFAULTCONNAME is returned but adds nothing to the summary line; the single enclosing
        // pair around 0 is removed.
        QTest::newRow("default in one pair of parentheses")
            << "SELECT 'a' AS RE_COLUMNNAME, 'INTEGER' AS RE_DATATYPE, '(0)' AS RE_DEFAULTVALUE, 'df_a' AS RE_DEFAULTCONNAME"
            << QStringList{" a INTEGER(0,0) default=0"} << QStringList{};
        // Without its first and last parenthesis such a text means something else, or nothing.
        QTest::newRow("only an enclosing pair goes")
            << "SELECT 'a' AS RE_COLUMNNAME, 'INTEGER' AS RE_DATATYPE, '(a)(b)' AS RE_DEFAULTVALUE"
            << QStringList{" a INTEGER(0,0) default=(a)(b)"} << QStringList{};
        // The parenthesis inside the quoted 'a)' does not close the outer pair, so the first and
        // last parentheses still enclose the whole and are removed, leaving 'a)' || (b).
        QTest::newRow("a parenthesis in a literal")
            << "SELECT 'a' AS RE_COLUMNNAME, 'INTEGER' AS RE_DATATYPE, '(''a)'' || (b))' AS RE_DEFAULTVALUE"
            << QStringList{" a INTEGER(0,0) default='a)' || (b)"} << QStringList{};
        // Trailing blanks are cut from a default: '''x''  ' becomes 'x', with its quotes kept.
        QTest::newRow("trailing blanks go")
            << "SELECT 'a' AS RE_COLUMNNAME, 'INTEGER' AS RE_DATATYPE, '''x''  ' AS RE_DEFAULTVALUE"
            << QStringList{" a INTEGER(0,0) default='x'"} << QStringList{};
        // RE_CHAR_LENGTH, when not NULL, gives the length: 80 and 20 yield VARCHAR(20,0).
        QTest::newRow("character length wins over length")
            << "SELECT 'a' AS RE_COLUMNNAME, 'VARCHAR' AS RE_DATATYPE, 80 AS RE_LENGTH, 20 AS RE_CHAR_LENGTH"
            << QStringList{" a VARCHAR(20,0)"} << QStringList{};
        QTest::newRow("a null character length leaves the length")
            << "SELECT 'a' AS RE_COLUMNNAME, 'VARCHAR' AS RE_DATATYPE, 80 AS RE_LENGTH, NULL AS RE_CHAR_LENGTH"
            << QStringList{" a VARCHAR(80,0)"} << QStringList{};
        // RE_NOTREQUIRED set to 1 clears the required flag that 'Y' gives.
        QTest::newRow("not required overrides required")
            << "SELECT 'a' AS RE_COLUMNNAME, 'INTEGER' AS RE_DATATYPE, 'Y' AS RE_REQUIRED, '1' AS RE_NOTREQUIRED"
            << QStringList{" a INTEGER(0,0)"} << QStringList{};
        // 'true' and 'yes' mark a column required, while an unknown word such as 'x' does not;
        // rowReaders covers the flag reader in full.
        QTest::newRow("required flags") << "SELECT 'a' AS RE_COLUMNNAME, 'INTEGER' AS RE_DATATYPE, 'true' AS RE_REQUIRED "
                                           "UNION ALL SELECT 'b', 'INTEGER', 'yes' UNION ALL SELECT 'c', 'INTEGER', 'x'"
                                        << QStringList{" a INTEGER(0,0) notnull", " b INTEGER(0,0) notnull",
                                                       " c INTEGER(0,0)"}
                                        << QStringList{};
        // RE_AUTONUMBER set turns on seed and increment, here 100 and 5, and the character set is
        // kept as given.
        QTest::newRow("auto number with seed and increment")
            << "SELECT 'a' AS RE_COLUMNNAME, 'INTEGER' AS RE_DATATYPE, '1' AS RE_AUTONUMBER, 100 AS RE_SEED, "
               "5 AS RE_INCREMENT, 'latin1' AS RE_CHARACTERSET"
            << QStringList{" a INTEGER(0,0) auto(100,5) charset=latin1"} << QStringList{};
        // A precision that is not an integer fails column a: its error names the table, the column
        // and the bad value. a keeps its name with the type VARCHAR(50,0) the summary shows, and
        // b, with precision 4, is still read.
        QTest::newRow("a broken column keeps its name, the next is read")
            << "SELECT 'a' AS RE_COLUMNNAME, 'DECIMAL' AS RE_DATATYPE, 'x' AS RE_PRECISION "
               "UNION ALL SELECT 'b', 'DECIMAL', '4'"
            << QStringList{" a VARCHAR(50,0)", " b DECIMAL(0,4)"}
            << QStringList{"Error : Error while retrieving column \"t.a\".\"x\" is not a valid integer value for RE_PRECISION."};
    }

    // Only tables and columns have texts here; every other kind reads as empty, and the expected
    // empty error lists show that the remaining table steps then log nothing.
    void columnRows()
    {
        QFETCH(QString, select);
        QFETCH(QStringList, summary);
        QFETCH(QStringList, errors);
        auto connection = Connect({{TDBConnection::rqTables, QStringLiteral("SELECT 't' AS RE_TABLENAME")},
                                   {TDBConnection::rqColumns, select}});
        // Selects the one table the table text returns.
        connection->SelectedObjects = QStringList{"t"};
        auto D = FFixture.Make(QStringLiteral("revtest"));
        connection->RevEngTables(D.get());
        // The table head comes first in Summary, so the data rows list only the column lines.
        summary.prepend(QStringLiteral("table t"));
        QCOMPARE(Summary(*D), summary);
        QCOMPARE(Errors(*connection), errors);
    }

    // Two tables share one column text, which has no %s, so p and c each get id and k; the trigger
    // text uses '%s' so that it returns rows for c only.
    void triggerAndKeyRows()
    {
        auto connection = Connect(
            {{TDBConnection::rqTables, QStringLiteral("SELECT 'p' AS RE_TABLENAME UNION ALL SELECT 'c'")},
             {TDBConnection::rqColumns, QStringLiteral("SELECT 'id' AS RE_COLUMNNAME, 'INTEGER' AS RE_DATATYPE "
                                                       "UNION ALL SELECT 'k', 'INTEGER'")},
             {TDBConnection::rqTriggers, QStringLiteral("SELECT 'tr' AS RE_TRIGGERNAME, '  BEGIN  ' AS RE_BODY, 'c1' AS "
                                                        "RE_COMMENT WHERE '%s' = 'c' UNION ALL SELECT 'tr', '\tEND;  ', "
                                                        "'c2' WHERE '%s' = 'c'")},
             {TDBConnection::rqForeignKeys,
              QStringLiteral("SELECT 'p' AS RE_PARENT, 'id' AS RE_PARENTCOLUMN, 'c' AS RE_CHILD, 'id' AS RE_CHILDCOLUMN, "
                             "'fk' AS RE_CONNAME, 'restrict' AS RE_UPDATERULE, 'set_default' AS RE_DELETERULE "
                             "UNION ALL SELECT 'p', 'k', 'c', 'k', 'fk', NULL, NULL "
                             "UNION ALL SELECT 'missing', 'id', 'c', 'id', 'fk2', NULL, NULL "
                             "UNION ALL SELECT 'p', 'id', 'c', 'k', '', NULL, NULL "
                             "UNION ALL SELECT 'p', 'k', 'c', 'id', '', NULL, NULL "
                             "UNION ALL SELECT 'c', 'id', 'p', 'k', '', NULL, NULL")}});
        connection->SelectedObjects = QStringList{"p", "c"};
        auto D = FFixture.Make(QStringLiteral("revtest"));
        connection->RevEngTables(D.get());
        // Through the key rows: rows one and two share the name fk and give p(id,k)->c(id,k),
        // which keeps the rules of the first row because the second has none. The row whose parent
        // is missing has no table to point at. The two unnamed rows from p to c become one
        // two-column relationship, and the unnamed row from c to p becomes one of its own.
        connection->RevEngRelationships(D.get());
        // The two pieces of one trigger are trimmed and joined; the rows of one key make one
        // relationship; a key whose parent was not read is left out without a message; unnamed
        // keys stay apart from each other.
        QCOMPARE(Summary(*D), (QStringList{"table p", " id INTEGER(0,0)", " k INTEGER(0,0)", "table c", " id INTEGER(0,0)",
                                           " k INTEGER(0,0)", " TRIGGER tr=BEGINEND;", "fk fk p(id,k)->c(id,k) u1 d4",
                                           "fk  p(id,k)->c(k,id) u0 d0", "fk  c(id)->p(k) u0 d0"}));
        // The two rows of one key still log a single Adding message.
        QCOMPARE(connection->Messages.count(QStringLiteral("Adding relationship \"fk\".")), 1);
        QCOMPARE(connection->ErrorCount, 0);
    }

    // Three domain rows. The second repeats D_ID's name with only a check and is merged through
    // MergeDomainChecks. D_TMP lies in schema tmp and is dropped by the pattern tmp.*, which
    // therefore matches the schema-qualified name.
    void domainRows()
    {
        auto connection = Connect(
            {{TDBConnection::rqDomains,
              QStringLiteral("SELECT 'D_ID' AS RE_DOMAINNAME, 'INTEGER' AS RE_DATATYPE, '1' AS RE_AUTONUMBER, 10 AS RE_SEED, "
                             "NULL AS RE_INCREMENT, '(0)' AS RE_DEFAULTVALUE, 'VALUE > 0' AS RE_CHECKCONSTRAINT, "
                             "NULL AS RE_SCHEMANAME "
                             "UNION ALL SELECT 'D_ID', NULL, NULL, NULL, NULL, NULL, 'VALUE < 9', NULL "
                             "UNION ALL SELECT 'D_TMP', 'INTEGER', NULL, NULL, NULL, NULL, NULL, 'tmp'")}});
        connection->MergeDomainChecks = true;
        connection->ExcludeFilter = QStringLiteral("tmp.*");
        auto D = FFixture.Make(QStringLiteral("revtest"));
        connection->RevEngDomains(D.get());
        QCOMPARE(Summary(*D), QStringList{"domain D_ID INTEGER(0,0) default=0 check=VALUE > 0 AND VALUE < 9"});
        const auto *domain = static_cast<TQVRDomain *>(D->FindDomainByName(QStringLiteral("D_ID")));
        // The seed 10 is kept, and a NULL increment reads as 1.
        QVERIFY(domain->DataType->AutoNumber);
        QCOMPARE(domain->DataType->Seed, 10);
        QCOMPARE(domain->DataType->Increment, 1);
        // Only one Adding message: the merged row and the excluded domain log none.
        QCOMPARE(connection->Messages, QStringList{"Adding domain \"D_ID\"."});
    }

    // An empty map leaves even the table text empty; the table step then logs one error and adds
    // nothing.
    void withoutTableTextNothingIsAdded()
    {
        auto connection = Connect({});
        auto D = FFixture.Make(QStringLiteral("revtest"));
        connection->RevEngTables(D.get());
        QCOMPARE(D->Count(), 0);
        QCOMPARE(connection->ErrorCount, 1);
        QVERIFY2(connection->Messages.value(0).startsWith(QLatin1String("Error : Error while retrieving tables. ")),
                 qPrintable(connection->Messages.value(0)));
        // The message is longer than its prefix, so the cause of the failure follows it.
        QVERIFY(connection->Messages.value(0).size() > QStringLiteral("Error : Error while retrieving tables. ").size());
    }

    // With ContinueOnError off the first failure ends reading, logged once, with its bare message.
    void stopsAtFirstErrorWhenAsked()
    {
        // With ContinueOnError off the reader throws instead of logging and going on; tables are
        // read in name order, so broken fails first, at its columns.
        auto connection = Connect();
        connection->ContinueOnError = false;
        auto D = FFixture.Make(QStringLiteral("revtest"));
        try {
            connection->RevEngTables(D.get());
            QFAIL("no exception");
        } catch (const EQVRException &E) {
            // The exception's message lacks the "Error : " prefix that the logged copy carries.
            QVERIFY2(E.Message().startsWith(QLatin1String("Error while retrieving columns for table \"broken\".")),
                     qPrintable(E.Message()));
        }
        QCOMPARE(connection->ErrorCount, 1);
        QCOMPARE(Errors(*connection).size(), 1);
    }

    void referentialActions_data()
    {
        QTest::addColumn<QString>("rule");
        QTest::addColumn<int>("action");
        // Rule texts match regardless of case, with a blank or an underscore between words; "NO
        // ACTION" and an empty text both give riaNone.
        QTest::newRow("restrict") << "Restrict" << int(riaRestrict);
        QTest::newRow("cascade") << "CASCADE" << int(riaCascade);
        QTest::newRow("set null") << "set null" << int(riaSetNull);
        QTest::newRow("set_null") << "SET_NULL" << int(riaSetNull);
        QTest::newRow("set default") << "SET DEFAULT" << int(riaSetDefault);
        QTest::newRow("set_default") << "set_default" << int(riaSetDefault);
        QTest::newRow("no action") << "NO ACTION" << int(riaNone);
        QTest::newRow("empty") << "" << int(riaNone);
    }

    void referentialActions()
    {
        QFETCH(QString, rule);
        QFETCH(int, action);
        // A plain TDBConnection that was never connected is enough to call the parser.
        TDBConnection connection;
        QCOMPARE(connection.ParseReferentialAction(rule), action);
    }

    // Placeholders of the catalogue texts as the steps fill them.
    void formatSQL_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("hasTable");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("schema");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("error");
        // %s takes TableName and %schemaobject takes TableSchema; both sit in single quotes here,
        // where a quote in the value is doubled.
        QTest::newRow("table and schema") << "WHERE t = '%s' AND s = '%schemaobject'" << true << "T" << "S"
                                          << "WHERE t = 'T' AND s = 'S'" << QString();
        QTest::newRow("quote in a name is doubled") << "WHERE t = '%s'" << true << "it's" << ""
                                                    << "WHERE t = 'it''s'" << QString();
        // A value is put in once and not scanned again, so the "%s" inside the table name stays
        // text.
        QTest::newRow("percent in a name stays") << "WHERE t = '%s' AND s = '%schemaobject'" << true << "a%sb%"
                                                 << "x%schemaname" << "WHERE t = 'a%sb%' AND s = 'x%schemaname'"
                                                 << QString();
        // %schemaobject and %schemaname are matched whole before %s, and %schemaname takes
        // SchemaName, set to conn's below, with its quote doubled.
        QTest::newRow("schema placeholders before %s") << "'%schemaobject' '%schemaname' '%s'" << true << "t" << "so"
                                                       << "'so' 'conn''s' 't'" << QString();
        QTest::newRow("double quotes double theirs") << "WHERE n = \"%s\"" << true << "a\"b" << ""
                                                     << "WHERE n = \"a\"\"b\"" << QString();
        // The quote that gets doubled is the one of the literal the placeholder sits in: inside
        // single quotes the double quote in a'"b stays single.
        QTest::newRow("inside a literal only its quote counts") << "f('\"%s\"')" << true << "a'\"b" << ""
                                                                << "f('\"a''\"b\"')" << QString();
        QTest::newRow("backquotes double theirs") << "show create table `%s`" << true << "a`b" << ""
                                                  << "show create table `a``b`" << QString();
        QTest::newRow("doubled quote inside a literal") << "WHERE x = 'it''s' AND t = '%s'" << true << "o'k" << ""
                                                        << "WHERE x = 'it''s' AND t = 'o''k'" << QString();
        // Outside placeholders, %% gives one %, even inside a literal.
        QTest::newRow("literal percent") << "WHERE n LIKE 'x%%' AND t = '%s'" << true << "t" << ""
                                         << "WHERE n LIKE 'x%' AND t = 't'" << QString();
        // Text after -- up to the line end is a comment, so its apostrophe opens no literal and
        // the later %s counts as outside quotes.
        QTest::newRow("quote in a comment opens nothing") << "-- don't\nSELECT %s" << true << "t" << ""
                                                          << "-- don't\nSELECT t" << QString();
        // Outside any quotes only a plain name is put in; anything else, an empty name included,
        // raises.
        QTest::newRow("plain name outside quotes") << "PRAGMA table_info(%s)" << true << "orders_1" << ""
                                                   << "PRAGMA table_info(orders_1)" << QString();
        QTest::newRow("other name outside quotes") << "PRAGMA table_info(%s)" << true << "x); DROP TABLE y" << ""
                                                   << QString()
                                                   << "The name \"x); DROP TABLE y\" cannot be put into a catalogue query "
                                                      "outside quotes.";
        QTest::newRow("empty name outside quotes") << "SELECT 1 -%s- '" << true << "" << "" << QString()
                                                   << "The name \"\" cannot be put into a catalogue query outside quotes.";
        // The table placeholders raise when HasTable is false, while %schemaname still works.
        QTest::newRow("no table for %s") << "WHERE t = '%s'" << false << "" << "" << QString()
                                         << "The catalogue query uses %s, but no table is being read.";
        QTest::newRow("no table for %schemaobject") << "WHERE s = '%schemaobject'" << false << "" << "" << QString()
                                                    << "The catalogue query uses %schemaobject, but no table is being read.";
        QTest::newRow("schema name without a table") << "WHERE s = '%schemaname' AND n LIKE '%%'" << false << "" << ""
                                                     << "WHERE s = 'conn''s' AND n LIKE '%'" << QString();
        // A % inside a literal that starts no known placeholder is kept as text, as in LIKE 'a%'
        // and 'sqlite_%'.
        QTest::newRow("percent in a literal is text") << "WHERE n LIKE 'a%'" << false << "" << "" << "WHERE n LIKE 'a%'"
                                                      << QString();
        QTest::newRow("pattern beside the table") << "WHERE name not like 'sqlite_%' AND t = '%s'" << true << "t" << ""
                                                  << "WHERE name not like 'sqlite_%' AND t = 't'" << QString();
        QTest::newRow("percent in a quoted name is text") << "SELECT \"a%b\" FROM `c%d`" << false << "" << ""
                                                          << "SELECT \"a%b\" FROM `c%d`" << QString();
        // %tablename follows the rules of %s: in quotes its value is doubled, and bare it must be
        // a plain name, so "it's" raises here at its second, unquoted use.
        QTest::newRow("table name placeholder") << "PRAGMA index_list ('%tablename') %tablename" << true << "it's"
                                                << "" << QString()
                                                << "The name \"it's\" cannot be put into a catalogue query outside quotes.";
        QTest::newRow("table name placeholder quoted") << "PRAGMA index_list ('%tablename')" << true << "it's" << ""
                                                       << "PRAGMA index_list ('it''s')" << QString();
        QTest::newRow("no table for %tablename") << "WHERE t = '%tablename'" << false << "" << "" << QString()
                                                 << "The catalogue query uses %tablename, but no table is being read.";
        // Positions count from one: the % of "SELECT 5 %d" is the tenth character, and so is the
        // lone % at the end of "SELECT 1 %".
        QTest::newRow("unknown placeholder") << "SELECT 5 %d FROM t" << false << "" << "" << QString()
                                             << "The catalogue query holds the unknown placeholder \"%d\" at position 10.";
        QTest::newRow("percent at the end") << "SELECT 1 %" << false << "" << "" << QString()
                                            << "The catalogue query holds the unknown placeholder \"%\" at position 10.";
    }

    // Each row expects either a result or an error: when FormatSQL returns, the result must match
    // and no error may be expected; when it throws, its message must equal the expected error.
    void formatSQL()
    {
        QFETCH(QString, text);
        QFETCH(bool, hasTable);
        QFETCH(QString, table);
        QFETCH(QString, schema);
        QFETCH(QString, result);
        QFETCH(QString, error);
        RevEng::TSQLValues values;
        values.HasTable = hasTable;
        values.TableName = table;
        values.TableSchema = schema;
        // SchemaName is fixed to conn's for every row, which the rows expect as 'conn''s'.
        values.SchemaName = QStringLiteral("conn's");
        TDBConnection connection;
        // The quote callback hands each value and its quote character to QuoteRevEngValue.
        const RevEng::TQuoteValue quote = [&connection](const QString &V, QChar Q) {
            return connection.QuoteRevEngValue(V, Q);
        };
        try {
            QCOMPARE(RevEng::FormatSQL(text, values, quote), result);
            QVERIFY(error.isEmpty());
        } catch (const EQVRException &E) {
            QCOMPARE(E.Message(), error);
        }
    }

    // The value readers of the toolkit, on a row of either query kind: the driver's query and a
    // native query of its own.
    void rowReaders_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("hasValue");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("integer"); // the number, or "raises"
        QTest::addColumn<bool>("flag");
        // NULL, empty and blank values all give the default 7 from Integer and false from Flag;
        // only NULL has no value.
        QTest::newRow("NULL") << QVariant() << false << "" << "7" << false;
        QTest::newRow("empty") << QVariant(QStringLiteral("")) << true << "" << "7" << false;
        QTest::newRow("blank") << QVariant(QStringLiteral("  ")) << true << "  " << "7" << false;
        QTest::newRow("whole number") << QVariant(QStringLiteral("10")) << true << "10" << "10" << false;
        // Integer trims surrounding blanks, while Text keeps them.
        QTest::newRow("with blanks") << QVariant(QStringLiteral(" 10 ")) << true << " 10 " << "10" << false;
        QTest::newRow("negative") << QVariant(QStringLiteral("-3")) << true << "-3" << "-3" << false;
        // A decimal form is read as an integer only when it is whole: 10.0 and 12.0 pass, 10.5
        // raises, and so does 3000000000, which does not fit 32 bits.
        QTest::newRow("written as a decimal") << QVariant(QStringLiteral("10.0")) << true << "10.0" << "10" << false;
        QTest::newRow("a number column") << QVariant(qlonglong(42)) << true << "42" << "42" << false;
        QTest::newRow("a decimal column") << QVariant(12.0) << true << "12" << "12" << false;
        QTest::newRow("a fraction") << QVariant(QStringLiteral("10.5")) << true << "10.5" << "raises" << false;
        QTest::newRow("beyond 32 bits") << QVariant(QStringLiteral("3000000000")) << true << "3000000000" << "raises"
                                        << false;
        QTest::newRow("a word") << QVariant(QStringLiteral("abc")) << true << "abc" << "raises" << false;
        // Flag is true for 1, for Y, yes, true and T in either case and with blanks around, and
        // for a boolean true; 0, 2, N and f give false.
        QTest::newRow("1") << QVariant(QStringLiteral("1")) << true << "1" << "1" << true;
        QTest::newRow("0") << QVariant(QStringLiteral("0")) << true << "0" << "0" << false;
        QTest::newRow("Y") << QVariant(QStringLiteral("Y")) << true << "Y" << "raises" << true;
        QTest::newRow("y") << QVariant(QStringLiteral("y")) << true << "y" << "raises" << true;
        QTest::newRow("yes") << QVariant(QStringLiteral(" Yes ")) << true << " Yes " << "raises" << true;
        QTest::newRow("TRUE") << QVariant(QStringLiteral("TRUE")) << true << "TRUE" << "raises" << true;
        QTest::newRow("true") << QVariant(QStringLiteral("true")) << true << "true" << "raises" << true;
        QTest::newRow("T") << QVariant(QStringLiteral("T")) << true << "T" << "raises" << true;
        QTest::newRow("t") << QVariant(QStringLiteral("t")) << true << "t" << "raises" << true;
        // A boolean column reads as text 1 and as integer 1.
        QTest::newRow("a boolean column") << QVariant(true) << true << "1" << "1" << true;
        QTest::newRow("N") << QVariant(QStringLiteral("N")) << true << "N" << "raises" << false;
        QTest::newRow("f") << QVariant(QStringLiteral("f")) << true << "f" << "raises" << false;
        QTest::newRow("2") << QVariant(QStringLiteral("2")) << true << "2" << "2" << false;
    }

    // The same one-row answer is read twice: through a TDBQuery of a driver connection built over
    // the recording connection, and through a native query of the recording connection itself.
    // Every row reader must agree on both.
    void rowReaders()
    {
        QFETCH(QVariant, value);
        QFETCH(bool, hasValue);
        QFETCH(QString, text);
        QFETCH(QString, integer);
        QFETCH(bool, flag);
        auto owned = std::make_unique<TRecordingConnection>();
        // The reference keeps access to the recording connection after its unique_ptr is moved
        // into CreateOver.
        TRecordingConnection &recording = *owned;
        recording.Open();
        recording.Answer(QString(), TRecordedResult::WithRows({QStringLiteral("RE_VALUE")}, {{value}}));
        auto connection = TNativeDriverConnection::CreateOver<TSQLiteConnection>(std::move(owned));
        std::unique_ptr<TDBQuery> query = connection->CreateQuery();
        query->GetSQL().append(QStringLiteral("SELECT value"));
        query->Open();
        std::unique_ptr<TNativeQuery> native = recording.CreateQuery();
        native->SetSQLText(QStringLiteral("SELECT value"));
        native->Open();
        for (RevEng::TRevEngRow row : {RevEng::TRevEngRow(*query), RevEng::TRevEngRow(*native)}) {
            // Column names match regardless of case, so re_value finds RE_VALUE.
            QCOMPARE(RevEng::HasValue(row, QStringLiteral("re_value")), hasValue);
            QCOMPARE(RevEng::Text(row, QStringLiteral("RE_VALUE")), text);
            QCOMPARE(RevEng::Flag(row, QStringLiteral("RE_VALUE")), flag);
            if (integer == QLatin1String("raises"))
                QVERIFY_THROWS_EXCEPTION(EQVRException, RevEng::Integer(row, QStringLiteral("RE_VALUE"), 7));
            else
                QCOMPARE(RevEng::Integer(row, QStringLiteral("RE_VALUE"), 7), integer.toInt());
            // A column the query does not return reads as nothing.
            QVERIFY(!RevEng::HasValue(row, QStringLiteral("RE_MISSING")));
            QCOMPARE(RevEng::Text(row, QStringLiteral("RE_MISSING")), QString());
            QCOMPARE(RevEng::Integer(row, QStringLiteral("RE_MISSING"), 7), 7);
            QVERIFY(!RevEng::Flag(row, QStringLiteral("RE_MISSING")));
        }
    }

    // A LIKE pattern of the text stays in it: the views of the fixture are read.
    void percentInLiteralReadsViews()
    {
        // The text uses lower-case aliases, which are found all the same, and a LIKE pattern with
        // '%' that stays in the query; the other texts are empty.
        auto connection = Connect({{TDBConnection::rqViews,
                                    QStringLiteral("select name as re_viewname, sql as re_body from sqlite_master "
                                                   "WHERE type = 'view' and  name not like 'sqlite_%' and name <> 'broken'")}});
        auto D = FFixture.Make(QStringLiteral("revtest"));
        connection->RevEngViews(D.get());
        QCOMPARE(Summary(*D), QStringList{"view v_orders=CREATE VIEW v_orders AS SELECT no FROM orders"});
        QCOMPARE(connection->ErrorCount, 0);
    }

    // A view's or a trigger's CREATE text as a catalogue keeps it names the object (and the
    // trigger's table) by the names they had; they become placeholders, so that a renamed
    // object, or a trigger of a renamed table, is made under the model's names. A text that does
    // not read so, or that would give the filler the wrong placeholder, stays text.
    void namedReadCode_data()
    {
        // kind picks the object made, dialect the quoting rules, code the CREATE text, and
        // expected the text with placeholders, or empty when the code must stay unchanged.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("dialect");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("expected");
        const int SQLite = int(TSQLDialect::SQLite);
        // The quoted "on" in the column list is not taken for the ON before the table, and the
        // comment between the lines stays.
        QTest::newRow("SQLite trigger, its head on two lines")
            << "trigger" << SQLite
            << "CREATE TRIGGER IF NOT EXISTS \"my trg\" -- on x\n  BEFORE UPDATE OF \"on\", b ON [item] BEGIN SELECT 1; END"
            << "CREATE TRIGGER IF NOT EXISTS %triggername% -- on x\n  BEFORE UPDATE OF \"on\", b ON %quotedsimpletablename% BEGIN "
               "SELECT 1; END";
        // The object's own schema goes into the placeholder, so main.v becomes %viewname%.
        QTest::newRow("SQLite view") << "view" << SQLite << "CREATE TEMP VIEW main.v AS SELECT 1"
                                     << "CREATE TEMP VIEW %viewname% AS SELECT 1";
        // With the simple flag the trigger name becomes %quotedsimpletriggername%; the table's
        // schema archive stays in front of the table placeholder.
        QTest::newRow("PostgreSQL trigger, by its simple name")
            << "simple trigger" << int(TSQLDialect::PostgreSQL)
            << "CREATE TRIGGER \"Touch it\" BEFORE INSERT ON archive.\"Order\" FOR EACH ROW EXECUTE FUNCTION archive.touch()"
            << "CREATE TRIGGER %quotedsimpletriggername% BEFORE INSERT ON archive.%quotedsimpletablename% FOR EACH ROW EXECUTE "
               "FUNCTION archive.touch()";
        QTest::newRow("MySQL view") << "view" << int(TSQLDialect::MySQL) << "CREATE VIEW `v``1` AS\r\nSELECT 1 AS `x`"
                                    << "CREATE VIEW %viewname% AS\r\nSELECT 1 AS `x`";
        QTest::newRow("SQL Server view") << "view" << int(TSQLDialect::SQLServer) << "CREATE VIEW [dbo].[v] AS SELECT 1"
                                         << "CREATE VIEW %viewname% AS SELECT 1";
        const int SQLServer = int(TSQLDialect::SQLServer);
        const int Oracle = int(TSQLDialect::Oracle);
        // A trigger's own schema is taken into %triggername%, while its table keeps [dbo]. and
        // only the table's last part becomes %quotedsimpletablename%.
        QTest::newRow("SQL Server trigger, bracketed and qualified")
            << "trigger" << SQLServer
            << "/* made by hand */\r\nCREATE OR ALTER TRIGGER [dbo].[tr x] ON [dbo].[Order Items] WITH EXECUTE AS CALLER "
               "AFTER INSERT AS SET NOCOUNT ON"
            << "/* made by hand */\r\nCREATE OR ALTER TRIGGER %triggername% ON [dbo].%quotedsimpletablename% WITH EXECUTE AS "
               "CALLER AFTER INSERT AS SET NOCOUNT ON";
        QTest::newRow("SQL Server procedure") << "procedure" << SQLServer << "CREATE PROC dbo.[p 1] @a int AS SELECT @a"
                                              << "CREATE PROC %procname% @a int AS SELECT @a";
        QTest::newRow("Oracle trigger")
            << "trigger" << Oracle
            << "CREATE OR REPLACE TRIGGER \"SALES\".\"TR\"\r\n  BEFORE INSERT OR UPDATE OF NAME ON \"SALES\".\"CUSTOMERS\" FOR EACH ROW"
            << "CREATE OR REPLACE TRIGGER %triggername%\r\n  BEFORE INSERT OR UPDATE OF NAME ON \"SALES\".%quotedsimpletablename% "
               "FOR EACH ROW";
        QTest::newRow("Oracle function") << "procedure" << Oracle
                                         << "CREATE OR REPLACE EDITIONABLE FUNCTION \"F\"(X NUMBER) RETURN NUMBER IS"
                                         << "CREATE OR REPLACE EDITIONABLE FUNCTION %procname%(X NUMBER) RETURN NUMBER IS";
        // Plain names of these systems go on over characters their dialects read as symbols.
        QTest::newRow("a name that goes on over $") << "trigger" << Oracle
                                                    << "CREATE OR REPLACE TRIGGER TR$1 BEFORE INSERT ON T FOR EACH ROW" << "";
        QTest::newRow("a table name that goes on over #") << "trigger" << SQLServer
                                                          << "CREATE TRIGGER t ON dbo.T#1 AFTER INSERT AS SELECT 1" << "";
        // A placeholder already in the text before the name, in any case, leaves the text
        // unchanged, and so does a text with no CREATE.
        QTest::newRow("a name placeholder before the name") << "view" << SQLite << "CREATE /* %VIEWNAME% */ VIEW v AS SELECT 1"
                                                           << "";
        QTest::newRow("a table placeholder before the table")
            << "trigger" << SQLite << "CREATE TRIGGER t BEFORE UPDATE OF \"%quotedsimpletablename%\" ON item BEGIN SELECT 1; END"
            << "";
        QTest::newRow("no CREATE text") << "view" << SQLite << "SELECT 1" << "";
    }
    // Makes the object for the kind: views and procedures in the model, triggers, simple or not,
    // on the entity item; only the simple trigger row sets the last argument. An empty expected
    // means Code stays as given with form Text; otherwise Code carries the placeholders with form
    // TextWithName.
    void namedReadCode()
    {
        QFETCH(QString, kind);
        QFETCH(int, dialect);
        QFETCH(QString, code);
        QFETCH(QString, expected);
        auto model = FFixture.Make(QStringLiteral("revtest"));
        TQVREntity *table = TModelFixture::AddEntity(*model, QStringLiteral("item"));
        TQVRCodeObject *object =
            kind == QLatin1String("view")        ? static_cast<TQVRCodeObject *>(model->AddObject(&TQVRView::ClassInfo, true))
            : kind == QLatin1String("procedure") ? static_cast<TQVRCodeObject *>(model->AddObject(&TQVRProcedure::ClassInfo, true))
                                                 : static_cast<TQVRCodeObject *>(table->AddChild(&TQVRTrigger::ClassInfo, true));
        RevEng::SetNamedReadCode(object, code, TSQLDialect(dialect), kind == QLatin1String("simple trigger"));
        QCOMPARE(object->Code, expected.isEmpty() ? code : expected);
        QCOMPARE(object->CodeForm, expected.isEmpty() ? TCodeForm::Text : TCodeForm::TextWithName);
    }

    // Foreign keys are told apart by their child table: two tables may each have a key of the
    // same name, here of two columns each, their rows mixed.
    void sameForeignKeyNameOnTwoTables()
    {
        // The rows of fk_p for c1 and of FK_P for c2 alternate. c2's key pairs parent id with
        // child k and parent k with child id, so it reads p(id,k)->c2(k,id). Only c1's rows carry
        // a delete rule, and only c1's relationship shows one.
        auto connection = Connect(
            {{TDBConnection::rqTables, QStringLiteral("SELECT 'p' AS RE_TABLENAME UNION ALL SELECT 'c1' UNION ALL SELECT 'c2'")},
             {TDBConnection::rqColumns, QStringLiteral("SELECT 'id' AS RE_COLUMNNAME, 'INTEGER' AS RE_DATATYPE "
                                                       "UNION ALL SELECT 'k', 'INTEGER'")},
             {TDBConnection::rqForeignKeys,
              QStringLiteral("SELECT 'p' AS RE_PARENT, 'id' AS RE_PARENTCOLUMN, 'c1' AS RE_CHILD, 'id' AS RE_CHILDCOLUMN, "
                             "'fk_p' AS RE_CONNAME, 'cascade' AS RE_DELETERULE "
                             "UNION ALL SELECT 'p', 'id', 'c2', 'k', 'FK_P', NULL "
                             "UNION ALL SELECT 'p', 'k', 'c1', 'k', 'fk_p', 'cascade' "
                             "UNION ALL SELECT 'p', 'k', 'c2', 'id', 'FK_P', NULL")}});
        connection->SelectedObjects = QStringList{"p", "c1", "c2"};
        auto D = FFixture.Make(QStringLiteral("revtest"));
        connection->RevEngTables(D.get());
        connection->RevEngRelationships(D.get());
        QCOMPARE(Summary(*D).filter(QStringLiteral("fk ")),
                 (QStringList{"fk fk_p p(id,k)->c1(id,k) u0 d2", "fk FK_P p(id,k)->c2(k,id) u0 d0"}));
        // Each key logs its Adding message once, under its own spelling.
        QCOMPARE(connection->Messages.count(QStringLiteral("Adding relationship \"fk_p\".")), 1);
        QCOMPARE(connection->Messages.count(QStringLiteral("Adding relationship \"FK_P\".")), 1);
        QCOMPARE(connection->ErrorCount, 0);
    }

    // One call reads the whole database, each step after those it needs: the statements as the
    // driver sends them, and the progress it reports.
    void wholeDatabaseInOrder()
    {
        // Only kinds 1 and 2 get recorded answers with rows: one table t with one INTEGER column
        // id. The summary holds only those, and no error is counted.
        auto owned = std::make_unique<TRecordingConnection>();
        TRecordingConnection &recording = *owned;
        recording.Open();
        recording.Answer(QStringLiteral("'kind 1'"), TRecordedResult::WithRows({QStringLiteral("RE_TABLENAME")},
                                                                               {{QStringLiteral("t")}}));
        recording.Answer(QStringLiteral("'kind 2'"),
                         TRecordedResult::WithRows({QStringLiteral("RE_COLUMNNAME"), QStringLiteral("RE_DATATYPE")},
                                                   {{QStringLiteral("id"), QStringLiteral("INTEGER")}}));
        // The catalogue connection runs over the recording one, so every statement it sends is
        // kept in Statements.
        auto connection = TNativeDriverConnection::CreateOver<TRecordedCatalogueConnection>(std::move(owned));
        connection->SelectedObjects = QStringList{"t"};
        QStringList progress;
        // Collects each progress call as caption, done and count.
        connection->OnRevEngProgress = [&progress](const QString &Caption, int Done, int Count) {
            progress << QStringLiteral("%1 %2/%3").arg(Caption).arg(Done).arg(Count);
        };
        auto D = FFixture.Make(QStringLiteral("revtest"));
        // RevEngDatabase runs every step itself, in the order the recorded statements show.
        connection->RevEngDatabase(D.get());

        QStringList statements;
        for (const TRecordedStatement &statement : std::as_const(recording.Statements))
            statements << statement.SQL;
        QCOMPARE(statements, (QStringList{"SELECT 'kind 11'", "SELECT 'sequences'", "SELECT 'kind 1'", "SELECT 'kind 2'",
                                          "SELECT 'kind 3'", "SELECT 'kind 5'", "SELECT 'kind 4'", "SELECT 'kind 7'",
                                          "SELECT 'kind 6'", "SELECT 'kind 13'", "SELECT 'model triggers'",
                                          "SELECT 'kind 9'", "SELECT 'kind 10'", "SELECT 'kind 8'"}));
        // Each step reports before it runs, with the number of steps done, so domains show 0/8; a
        // last call with an empty caption reports 8/8.
        QCOMPARE(progress, (QStringList{"Reading domains 0/8", "Reading sequences 1/8", "Reading tables 2/8",
                                        "Reading relationships 3/8", "Reading triggers 4/8", "Reading procedures 5/8",
                                        "Reading functions 6/8", "Reading views 7/8", " 8/8"}));
        QCOMPARE(Summary(*D), (QStringList{"table t", " id INTEGER(0,0)"}));
        QCOMPARE(connection->ErrorCount, 0);
    }

    // The walker of a driver's own texts: a row that fails is logged with its own text and the
    // next row is read; a failing query is logged once and gives false.
    void rowsOfOwnTexts()
    {
        // The own text has '%s' filled from CatalogueValues with fx_checks, so that table is left
        // out, and the rows come as fx_code, then fx_domains. The row callback throws for fx_code,
        // which is logged with the text of the last callback followed by the exception's message,
        // and fx_domains is still read.
        auto connection = Connect();
        QStringList names;
        QVERIFY(connection->ForEachRowLogged(
            QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name LIKE 'fx_%' AND name <> '%s' "
                           "ORDER BY name"),
            connection->CatalogueValues(QStringLiteral("fx_checks")), QStringLiteral("Error while retrieving names. "),
            [&names](RevEng::TRevEngRow Row) {
                const QString name = RevEng::Text(Row, QStringLiteral("name"));
                if (name == QLatin1String("fx_code"))
                    throw EQVRException(QStringLiteral("no code"));
                names << name;
            },
            [](RevEng::TRevEngRow Row) {
                return QStringLiteral("Error while retrieving \"%1\".").arg(RevEng::Text(Row, QStringLiteral("name")));
            }));
        QCOMPARE(names, QStringList{"fx_domains"});
        QCOMPARE(Errors(*connection), QStringList{"Error : Error while retrieving \"fx_code\".no code"});

        // A query that fails logs one error with the prefix given and returns false, bringing
        // ErrorCount to 2.
        QVERIFY(!connection->ForEachRowLogged(QStringLiteral("SELECT x FROM no_such_table"), connection->CatalogueValues(),
                                              QStringLiteral("Error while retrieving names. "), [](RevEng::TRevEngRow) {}));
        QCOMPARE(connection->ErrorCount, 2);
        QVERIFY2(connection->Messages.last().startsWith(QLatin1String("Error : Error while retrieving names. ")),
                 qPrintable(connection->Messages.last()));
        // ForEachRow, which does not log, lets the failure out as an EQVRException.
        QVERIFY_THROWS_EXCEPTION(EQVRException, connection->ForEachRow(QStringLiteral("SELECT x FROM no_such_table"),
                                                                       connection->CatalogueValues(),
                                                                       [](RevEng::TRevEngRow) {}));
    }

    // The texts that run as they are get only "%schemaname"; the name lists fill their texts as
    // the steps do.
    void namesListsFillPlaceholders()
    {
        // Table names use rqTableNames and view names use rqViews; both texts get %schemaname,
        // whose value holds a quote and %s. The quote is doubled inside the literal and the %s is
        // not filled again, while 'a%' and 'x%' stay as written and 'v%%' becomes 'v%'. Each name
        // comes back as schema.name.
        auto connection = Connect({{TDBConnection::rqTableNames,
                                    QStringLiteral("SELECT '%schemaname' AS RE_SCHEMANAME, 'a%' AS RE_TABLENAME "
                                                   "WHERE 'x' LIKE 'x%'")},
                                   {TDBConnection::rqViews, QStringLiteral("SELECT '%schemaname' AS RE_SCHEMANAME, "
                                                                           "'v%%' AS RE_VIEWNAME")}});
        connection->Params->SetValue(QStringLiteral("SCHEMANAME"), QStringLiteral("o'k%s"));
        QStringList names;
        connection->GetTableNames(names, false);
        QCOMPARE(names, QStringList{"o'k%s.a%"});
        names.clear();
        connection->GetViewNames(names, false);
        QCOMPARE(names, QStringList{"o'k%s.v%"});
    }
};

// QTEST_GUILESS_MAIN gives the test its main with a QCoreApplication; the moc include after it is
// needed because TestRevEng, a Q_OBJECT class, is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestRevEng)
#include "tst_reveng.moc"
