/*
 * Tests of the base connection's shared behaviour: name filters, catalogue name lists read through
 * driver-supplied queries, catalogue kinds that have no SQL, database id loading, the internal
 * query, literal line breaks, the object-added callback and the connect-timeout message. Each test
 * builds its own connection. SQLite-backed tests use a throwaway folder whose test.db is created
 * by FillTestParams. TCatalogueConnection swaps the catalogue queries for reads of fixture tables,
 * so name lists can be checked against rows the test inserts. The timeout test points the global
 * AppRegistryKey at a key of its own and puts the old value back when it exits.
 */
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>
#include <QTemporaryDir>

#include "dbtestsupport.h"
#include "zDBQuery.h"
#include "zDBScript.h"
#include "zDatabaseSettings.h"
#include "zGlobals.h"
#include "zQVRException.h"
#include "zQtSqlConnection.h"
#include "zRegistryUtils.h"
#include "basesqliteconnection.h"
#include "zSQLiteDriver.h"

namespace {
// A SQLite connection whose catalogue queries read a fixture table in the result names of the
// catalogue.
class TCatalogueConnection : public TBaseSQLiteConnection
{
public:
    // Only three kinds return SQL; every other kind gets an empty string, and
    // KindsWithoutSQLRunNothing relies on that. ORDER BY n keeps rows in insertion order, so the
    // expected lists can be compared position by position.
    QString GetRevEngSQL(int QueryKind) override
    {
        switch (QueryKind) {
        case rqTableNames:
            return QStringLiteral("SELECT re_schemaname, re_tablename FROM cat ORDER BY n");
        case rqViews:
            // Renaming re_tablename to re_viewname lets one cat table feed both the table list and
            // the view list.
            return QStringLiteral("SELECT re_schemaname, re_tablename AS re_viewname FROM cat ORDER BY n");
        case rqForeignKeys:
            return QStringLiteral("SELECT * FROM fk ORDER BY n");
        default:
            return QString();
        }
    }
};

// Adds nothing to TSQLiteQuery, so a dynamic_cast can tell whether the connection's query came
// from this override.
class TOwnQuery : public TSQLiteQuery
{
public:
    using TSQLiteQuery::TSQLiteQuery;
};

// A driver whose query class is its own gets it as its internal query too.
class TOwnQueryConnection : public TSQLiteConnection
{
public:
    // The test shows the connection's internal Query is built through this override as soon as the
    // connection is created.
    std::unique_ptr<TDBQuery> CreateQuery() override { return TDBQuery::Create<TOwnQuery>(this); }
};
} // namespace

class TestDBConnection : public QObject
{
    Q_OBJECT

private slots:
    void IsObjectIncluded_data();
    void IsObjectIncluded();
    void NameLists();
    void KindsWithoutSQLRunNothing();
    void SetDBID();
    void InternalQueryFromTheDriversClass();
    void InternalQuery();
    void LineBreaksInLiteralsPassAsWritten_data();
    void LineBreaksInLiteralsPassAsWritten();
    void DoObjectAdded();
    void TimeoutMessageNamesTheSetting();
};

// Masks are ';'-separated with '*' wildcards; the extra lists join the main ones. For example,
// include "A*;" plus extra "C*" admits CUSTOMER. An exclude match wins over an include match, so
// ABC is rejected by "AB*".
void TestDBConnection::IsObjectIncluded_data()
{
    QTest::addColumn<QString>("include");
    QTest::addColumn<QString>("extraInclude");
    QTest::addColumn<QString>("exclude");
    QTest::addColumn<QString>("extraExclude");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("included");

    QTest::newRow("no filters") << "" << "" << "" << "" << "ANYTHING" << true;
    QTest::newRow("excluded by mask") << "" << "" << "TMP*" << "" << "TMPX" << false;
    QTest::newRow("not matching the exclude mask") << "" << "" << "TMP*" << "" << "ORDERS" << true;
    QTest::newRow("not in the include masks") << "A*;B*" << "" << "" << "" << "CUSTOMER" << false;
    QTest::newRow("in the include masks") << "A*;B*" << "" << "" << "" << "BILLS" << true;
    QTest::newRow("extra include joined") << "A*" << "C*" << "" << "" << "CUSTOMER" << true;
    QTest::newRow("extra include, first list kept") << "A*" << "C*" << "" << "" << "ALPHA" << true;
    QTest::newRow("extra after a trailing ;") << "A*;" << "C*" << "" << "" << "CUSTOMER" << true;
    QTest::newRow("blanks trimmed") << "  A*  " << "C*" << "" << "" << "CUSTOMER" << true;
    QTest::newRow("extra exclude alone") << "" << "" << "" << "LOG*" << "LOGS" << false;
    QTest::newRow("included, then excluded") << "A*" << "" << "AB*" << "" << "ABC" << false;
    QTest::newRow("letter case ignored") << "a*" << "" << "" << "" << "ALPHA" << true;
}

void TestDBConnection::IsObjectIncluded()
{
    QFETCH(QString, include);
    QFETCH(QString, extraInclude);
    QFETCH(QString, exclude);
    QFETCH(QString, extraExclude);
    QFETCH(QString, name);
    QFETCH(bool, included);

    // A default-constructed connection is enough, because the filters are plain fields and nothing
    // is connected.
    TDBConnection connection;
    connection.IncludeFilter = include;
    connection.ExtraIncludeFilter = extraInclude;
    connection.ExcludeFilter = exclude;
    connection.ExtraExcludeFilter = extraExclude;
    QCOMPARE(connection.IsObjectIncluded(name), included);
}

void TestDBConnection::NameLists()
{
    QTemporaryDir folder;
    std::unique_ptr<TCatalogueConnection> owned = TDBConnection::Create<TCatalogueConnection>();
    TCatalogueConnection &connection = *owned;
    QString missing;
    QVERIFY(FillTestParams(QStringLiteral("sqlite"), folder.path(), *connection.Params, missing));
    connection.Connect();
    connection.ExecSQL(QStringLiteral("CREATE TABLE cat (n INTEGER, re_schemaname TEXT, re_tablename TEXT)"));
    // The schemas 'dbo ' (trailing blank), NULL and 'DBO' produce the expected schema list dbo,
    // "", sales. The trailing blank is trimmed, NULL becomes empty, and DBO counts as a duplicate
    // of dbo ignoring case. The table list below keeps DBO.X as written.
    connection.ExecSQL(QStringLiteral("INSERT INTO cat VALUES (1, 'dbo ', 'ORDERS'), (2, NULL, 'ITEMS'), "
                                      "(3, 'dbo', 'PARTS'), (4, 'sales', 'ORDERS'), (5, 'DBO', 'X')"));
    connection.ExecSQL(QStringLiteral("CREATE TABLE fk (n INTEGER, re_childschema TEXT, re_child TEXT, "
                                      "re_childcolumn TEXT, re_parentschema TEXT, re_parent TEXT, re_parentcolumn TEXT)"));
    // The second row has an empty child schema, and the expected name qualifies neither side, even
    // though its parent schema is 'p'.
    connection.ExecSQL(QStringLiteral("INSERT INTO fk VALUES (1, 's', 'ITEMS', 'ORDER_ID', 'p', 'ORDERS', 'ID'), "
                                      "(2, '', 'ITEMS', 'PART_ID', 'p', 'PARTS', 'ID')"));

    QStringList schemas;
    connection.GetSchemaNames(schemas);
    QCOMPARE(schemas, (QStringList{"dbo", "", "sales"}));

    // The list starts with "kept" to show that GetTableNames appends and does not clear.
    QStringList tables{QStringLiteral("kept")};
    connection.GetTableNames(tables, false);
    QCOMPARE(tables, (QStringList{"kept", "dbo.ORDERS", "ITEMS", "dbo.PARTS", "sales.ORDERS", "DBO.X"}));
    tables.clear();
    // With true the schema is dropped, and the two ORDERS rows both stay.
    connection.GetTableNames(tables, true);
    QCOMPARE(tables, (QStringList{"ORDERS", "ITEMS", "PARTS", "ORDERS", "X"}));
    QStringList views;
    connection.GetViewNames(views, false);
    QCOMPARE(views.size(), 5);
    QCOMPARE(views.first(), QStringLiteral("dbo.ORDERS"));

    QStringList relationships;
    connection.GetRelationshipNames(relationships, false);
    QCOMPARE(relationships, (QStringList{"p.ORDERS.ID - s.ITEMS.ORDER_ID", "PARTS.ID - ITEMS.PART_ID"}));
    relationships.clear();
    connection.GetRelationshipNames(relationships, true);
    QCOMPARE(relationships.first(), QStringLiteral("ORDERS.ID - ITEMS.ORDER_ID"));
}

void TestDBConnection::KindsWithoutSQLRunNothing()
{
    // Not connected: any statement would raise.
    std::unique_ptr<TCatalogueConnection> owned = TDBConnection::Create<TCatalogueConnection>();
    TCatalogueConnection &connection = *owned;
    QStringList names{QStringLiteral("kept")};
    connection.GetProcedureNames(names, false);
    connection.GetSequenceNames(names, false);
    connection.GetDomainNames(names, false);
    connection.IdentityInsertOn(QStringLiteral("ORDERS"));
    connection.IdentityInsertOff(QStringLiteral("ORDERS"));
    QCOMPARE(names, QStringList{"kept"});
    // GetTableNames has SQL, so on this unconnected connection it raises. That proves the calls
    // above returned without running any statement.
    QVERIFY_THROWS_EXCEPTION(EQVRException, connection.GetTableNames(names, false));
}

void TestDBConnection::SetDBID()
{
    TDBConnection connection;
    // Schemas are off by default.
    QVERIFY(!connection.DatabaseSettings->enableschemas);
    // An unknown id raises, but the id is stored first.
    QVERIFY_THROWS_EXCEPTION(EQVRException, connection.SetDBID(QStringLiteral("nosuchdbms")));
    QCOMPARE(connection.DBID, QStringLiteral("nosuchdbms"));
    connection.SetDBID(QStringLiteral("nosuchdbms")); // the same id loads nothing again
    // After the empty id, DBID is empty while DatabaseSettings still carry the definition loaded
    // for nosuchdbms.
    connection.SetDBID(QString());                    // an empty id keeps the definition
    QCOMPARE(connection.DBID, QString());
    QCOMPARE(connection.DatabaseSettings->DBMSID, QStringLiteral("nosuchdbms"));
}

void TestDBConnection::InternalQueryFromTheDriversClass()
{
    std::unique_ptr<TOwnQueryConnection> connection = TDBConnection::Create<TOwnQueryConnection>();
    // The query exists straight after creation, with no Connect call.
    QVERIFY(dynamic_cast<TOwnQuery *>(connection->Query.get()));
    QCOMPARE(connection->Query->Connection, connection.get());
    QVERIFY(connection->Query->DataSet);
}

void TestDBConnection::InternalQuery()
{
    QTemporaryDir folder;
    MAKE_TEST_CONNECTION(QStringLiteral("sqlite"), folder.path());
    connection->Connect();
    // A trailing CR LF in a statement is accepted.
    connection->ExecSQL(QStringLiteral("CREATE TABLE t (a TEXT)\r\n"));
    connection->ExecSQL(QStringLiteral("INSERT INTO t VALUES ('one')"));
    connection->OpenSQL(QStringLiteral("SELECT a\nFROM t"));
    // GetSQL returns the text split at its line breaks.
    QCOMPARE(connection->Query->GetSQL(), (QStringList{"SELECT a", "FROM t"}));
    QCOMPARE(connection->Query->GetFieldAsStringByName(QStringLiteral("a")), QStringLiteral("one"));

    // The data set comes back unopened, holding a SELECT * over the named table.
    std::unique_ptr<TNativeQuery> dataSet = connection->CreateTableDataSet(QStringLiteral("t"));
    QVERIFY(dataSet);
    QVERIFY(!dataSet->Active());
    QCOMPARE(dataSet->SQLText(), QStringLiteral("SELECT * FROM t"));
}

void TestDBConnection::LineBreaksInLiteralsPassAsWritten_data()
{
    QTest::addColumn<QString>("text");
    // Each line-break form is checked alone, then mixed and at both ends of the literal.
    QTest::newRow("CR LF") << QStringLiteral("a\r\nb");
    QTest::newRow("lone CR") << QStringLiteral("a\rb");
    QTest::newRow("LF") << QStringLiteral("a\nb");
    QTest::newRow("all three, and at both ends") << QStringLiteral("\r\na\r\nb\nc\rd\r");
}

// A statement reaches the database byte for byte: the line breaks inside its literals and quoted
// names are those written, whether it runs or opens.
void TestDBConnection::LineBreaksInLiteralsPassAsWritten()
{
    QFETCH(QString, text);
    QTemporaryDir folder;
    MAKE_TEST_CONNECTION(QStringLiteral("sqlite"), folder.path());
    connection->Connect();
    // The column name carries the same breaks, so quoted identifiers are checked as well as
    // literals.
    const QString name = QStringLiteral("n") + text;
    connection->ExecSQL(QStringLiteral("CREATE VIEW v AS SELECT '%1' AS \"%2\"").arg(text, name));
    connection->OpenSQL(QStringLiteral("SELECT * FROM v"));
    QCOMPARE(connection->Query->GetFieldAsString(0), text);
    connection->OpenSQL(QStringLiteral("SELECT name FROM pragma_table_info('v')"));
    QCOMPARE(connection->Query->GetFieldAsString(0), name);
    connection->OpenSQL(QStringLiteral("SELECT '%1'").arg(text));
    QCOMPARE(connection->Query->GetFieldAsString(0), text);
}

void TestDBConnection::DoObjectAdded()
{
    TDBConnection connection;
    QList<TQVRNamedObject *> told;
    connection.OnObjectAdded = [&told](TQVRNamedObject *obj) { told.append(obj); };
    TQVRNamedObject named(nullptr);
    TDBScript script(&connection);
    connection.DoObjectAdded(&named);
    connection.DoObjectAdded(&script);
    // Only &named reaches the handler: neither the script object nor a null pointer is reported.
    connection.DoObjectAdded(nullptr);
    QCOMPARE(told, QList<TQVRNamedObject *>{&named});
    connection.OnObjectAdded = nullptr;
    connection.DoObjectAdded(&named); // no handler: nothing happens
}

// A connection given up after the connect timeout says where the timeout is set, in words that
// work: the line it names, written into the settings file it names as an editor would, sets it.
void TestDBConnection::TimeoutMessageNamesTheSetting()
{
    const QString before = AppRegistryKey;
    // A key of the test's own keeps its registry writes apart; the scope guard restores the global
    // even when a QVERIFY returns early.
    AppRegistryKey = QStringLiteral("SOFTWARE\\Quellomar\\Quellomar Corvanthe V1");
    const auto restore = qScopeGuard([before] { AppRegistryKey = before; });
    {
        // The block ends reg's life before the setting is read back.
        TRegistry reg;
        QVERIFY(reg.OpenKey(AppRegistryKeyFromRoot(), true));
        // "other" is written so the file edit below can be checked to leave existing values in
        // place.
        reg.WriteString(QStringLiteral("other"), QStringLiteral("kept"));
        // With the value deleted, the default of 15 seconds applies.
        reg.DeleteValue(ConnectTimeoutValueName);
    }
    QCOMPARE(ConnectTimeoutSetting(), 15);
    const QString message = TQtSqlConnection::TimeoutText(15, QString());
    // Capture 1 is the settings file path and capture 2 the full line to add. The message
    // separates its lines with CR LF.
    const QRegularExpression advice(QStringLiteral(
        "or allow more time: in the file \"([^\"]+)\", the line\r\n(\\S+=30)\r\nin the section "
        "\\[HKEY_CURRENT_USER\\] allows 30 seconds\\.$"));
    const QRegularExpressionMatch found = advice.match(message);
    QVERIFY2(found.hasMatch(), qPrintable(message));
    QCOMPARE(found.captured(1), RegistryFileName());
    QVERIFY(found.captured(2).endsWith(QStringLiteral("\\connecttimeout=30")));

    QFile file(found.captured(1));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray text = file.readAll();
    file.close();
    // The line is inserted right after the section header, as a person editing the file would add
    // it.
    const qsizetype section = text.indexOf("[HKEY_CURRENT_USER]\n");
    QVERIFY(section >= 0);
    text.insert(section + qsizetype(qstrlen("[HKEY_CURRENT_USER]\n")), found.captured(2).toUtf8() + '\n');
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    file.close();
    // Reading the setting again shows the advised line takes effect: 30 seconds.
    QCOMPARE(ConnectTimeoutSetting(), 30);
    QCOMPARE(RegReadString(AppRegistryKey, QStringLiteral("other"), QString()), QStringLiteral("kept"));
}

// No GUI is needed; the tests use only QtCore and the database layer.
QTEST_GUILESS_MAIN(TestDBConnection)
#include "tst_dbconnection.moc"
