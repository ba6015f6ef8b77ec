#include <QTest>
#include <QTemporaryDir>
#include <QVariant>
#include <QVariantMap>

#include <QRandomGenerator>

#include "dbtestsupport.h"
#include "zDBQuery.h"
#include "zDatabaseSettings.h"
#include "zMiscUtils.h"
#include "zInterBaseDriver.h"
#include "zMySQLDriver.h"
#include "zOracleServerDriver.h"
#include "zPostgreSQLDriver.h"
#include "zQVRException.h"
#include "zRecordingConnection.h"
#include "zSQLServerDriver.h"
#include "zStringUtils.h"

namespace {
void AddDrivers()
{
    QTest::addColumn<QString>("driverId");
    for (const char *id : {"sqlite", "postgresql", "mysql", "interbase"})
        QTest::newRow(id) << QString::fromLatin1(id);
}

// A table name of this run, so that runs sharing a server do not meet.
QString TestTableName()
{
    return QStringLiteral("tvkrepo_t%1").arg(QRandomGenerator::global()->bounded(1000000, 9999999));
}

// Runs a statement on a query of its own.
void Run(TDBConnection &connection, const QString &sql, const QVariantMap &values = {})
{
    std::unique_ptr<TDBQuery> query = connection.CreateQuery();
    query->GetSQL().append(sql);
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        query->SetParamByName(it.key(), it.value());
    query->Execute();
}

// The rows of a SELECT, each as its fields' texts joined by "|", NULL as "<null>".
QStringList Rows(TDBConnection &connection, const QString &sql, const QVariantMap &values = {})
{
    std::unique_ptr<TDBQuery> query = connection.CreateQuery();
    query->GetSQL().append(sql);
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        query->SetParamByName(it.key(), it.value());
    query->Open();
    QStringList rows;
    for (query->First(); !query->Eof(); query->Next()) {
        QStringList fields;
        for (int i = 0; i < query->Fields().size(); ++i)
            fields.append(query->IsFieldNull(i) ? QStringLiteral("<null>") : query->GetFieldAsString(i));
        rows.append(fields.join(QLatin1Char('|')));
    }
    return rows;
}

// Drops the table when the test ends, whatever happened.
struct TDropTable
{
    TDBConnection &Connection;
    QString Table;
    ~TDropTable()
    {
        try {
            if (!Connection.IsConnected())
                Connection.Connect();
            Connection.ExecSQL(QStringLiteral("DROP TABLE ") + Table);
        } catch (const EQVRException &) {
        }
    }
};

// Drivers whose server settings can be looked at without connecting.
template <class T>
class TSettingsProbe : public T
{
public:
    using T::SetServerParams;
};

// Every name list of a connection, in the order a caller collecting names might ask for them.
const QList<QPair<QString, std::function<void(TDBConnection &, QStringList &)>>> &NameLists()
{
    static const QList<QPair<QString, std::function<void(TDBConnection &, QStringList &)>>> lists = {
        {QStringLiteral("schemas"), [](TDBConnection &C, QStringList &L) { C.GetSchemaNames(L); }},
        {QStringLiteral("tables"), [](TDBConnection &C, QStringList &L) { C.GetTableNames(L, true); }},
        {QStringLiteral("views"), [](TDBConnection &C, QStringList &L) { C.GetViewNames(L, true); }},
        {QStringLiteral("procedures"), [](TDBConnection &C, QStringList &L) { C.GetProcedureNames(L, true); }},
        {QStringLiteral("sequences"), [](TDBConnection &C, QStringList &L) { C.GetSequenceNames(L, true); }},
        {QStringLiteral("relationships"), [](TDBConnection &C, QStringList &L) { C.GetRelationshipNames(L, true); }},
        {QStringLiteral("domains"), [](TDBConnection &C, QStringList &L) { C.GetDomainNames(L, true); }},
    };
    return lists;
}

// Collects every name list into one list that holds an entry already: each list keeps what the
// list held and adds what it reads on its own. Expected holds "list:name" entries that a list
// must read (letter case aside), so that an engine's lists are not all empty.
void CollectNameLists(TDBConnection &Connection, const QStringList &Expected)
{
    QStringList collected{QStringLiteral("kept")};
    for (const auto &[list, fill] : NameLists()) {
        QStringList alone;
        fill(Connection, alone);
        for (const QString &entry : Expected)
            if (entry.section(u':', 0, 0) == list)
                QVERIFY2(IndexOfText(alone, entry.section(u':', 1)) >= 0,
                         qPrintable(list + QStringLiteral(": ") + alone.join(u',')));
        const QStringList before = collected;
        fill(Connection, collected);
        QVERIFY2(collected == before + alone, qPrintable(list + QStringLiteral(": ") + collected.join(u',')));
    }
}

QString MessageOf(const std::function<void()> &action)
{
    try {
        action();
    } catch (const EQVRException &e) {
        return e.Message();
    }
    return QString();
}
} // namespace

class TestDrivers : public QObject
{
    Q_OBJECT

private slots:
    void RepositoryStatements_data() { AddDrivers(); }
    void RepositoryStatements();
    void Transactions_data() { AddDrivers(); }
    void Transactions();
    void QuotedTableNames_data();
    void QuotedTableNames();
    void PostgreSQLRefusesNulCharacters();
    void StatementErrors_data() { AddDrivers(); }
    void StatementErrors();
    void ConnectFailures_data();
    void ConnectFailures();
    void Descriptions_data();
    void Descriptions();
    void ServerSettings_data();
    void ServerSettings();
    void overCannedRows_data() { DatabaseNames_data(); }
    void overCannedRows();
    void interBaseTablesOverCannedRows();
    void nativeConnectionOnlyBeforeTheQuery();
    void DatabaseNames_data();
    void DatabaseNames();
    void SystemObjectNames_data();
    void SystemObjectNames();
    void InterBaseNameLists();
    void NameListsAdd_data();
    void NameListsAdd();
    void NameListsAddOverCannedRows_data();
    void NameListsAddOverCannedRows();
};

void TestDrivers::RepositoryStatements()
{
    QFETCH(QString, driverId);
    QTemporaryDir folder;
    MAKE_TEST_CONNECTION(driverId, folder.path());
    connection->Connect();
    QVERIFY(connection->IsConnected());
    const QString table = TestTableName();
    TDropTable drop{*connection, table};

    Run(*connection, QStringLiteral("CREATE TABLE %1 (username VARCHAR(40) NOT NULL, userpassword VARCHAR(60), "
                                    "lastlogindate VARCHAR(19), logincount INTEGER)")
                         .arg(table));
    const QString insert =
        QStringLiteral("INSERT INTO %1 (username, userpassword, lastlogindate, logincount) "
                       "VALUES (:username, :userpassword, :lastlogindate, :logincount)")
            .arg(table);
    Run(*connection, insert,
        {{"username", "anna"}, {"userpassword", "x;y'z"}, {"lastlogindate", "2026-12-14 06:00:00"}, {"logincount", 3}});
    Run(*connection, insert,
        {{"username", "bert"}, {"userpassword", QVariant()}, {"lastlogindate", ""}, {"logincount", QVariant()}});
    Run(*connection, insert,
        {{"username", "carl"}, {"userpassword", "c:d"}, {"lastlogindate", "2026-01-02 03:04:05"}, {"logincount", 0}});

    const QString select =
        QStringLiteral("SELECT username, userpassword, lastlogindate, logincount FROM %1 ORDER BY username DESC").arg(table);
    QCOMPARE(Rows(*connection, select),
             (QStringList{"carl|c:d|2026-01-02 03:04:05|0", "bert|<null>||<null>",
                          "anna|x;y'z|2026-12-14 06:00:00|3"}));

    std::unique_ptr<TDBQuery> update = connection->CreateQuery();
    update->GetSQL().append(
        QStringLiteral("UPDATE %1 SET userpassword = :userpassword, logincount = logincount + 1 WHERE username = :username")
            .arg(table));
    update->SetParamByName(QStringLiteral("userpassword"), QStringLiteral("new"));
    update->SetParamByName(QStringLiteral("username"), QStringLiteral("anna"));
    update->Execute();
    QCOMPARE(update->RowsAffected(), 1);

    std::unique_ptr<TDBQuery> remove = connection->CreateQuery();
    remove->GetSQL().append(QStringLiteral("DELETE FROM %1 WHERE username = :username").arg(table));
    remove->SetParamByName(QStringLiteral("username"), QStringLiteral("carl"));
    remove->Execute();
    QCOMPARE(remove->RowsAffected(), 1);

    QCOMPARE(Rows(*connection,
                  QStringLiteral("SELECT username, userpassword, logincount FROM %1 WHERE username <> :skip "
                                 "ORDER BY username")
                      .arg(table),
                  {{"skip", "bert"}}),
             QStringList{"anna|new|4"});
    QCOMPARE(connection->GetRecordCount(table), 2);
    connection->DeleteAllRows(table);
    QCOMPARE(connection->GetRecordCount(table), 0);

    connection->Disconnect();
    QVERIFY(!connection->IsConnected());
}

void TestDrivers::Transactions()
{
    QFETCH(QString, driverId);
    QTemporaryDir folder;
    MAKE_TEST_CONNECTION(driverId, folder.path());
    connection->Connect();
    const QString table = TestTableName();
    TDropTable drop{*connection, table};
    Run(*connection, QStringLiteral("CREATE TABLE %1 (projectname VARCHAR(40))").arg(table));
    const QString insert = QStringLiteral("INSERT INTO %1 (projectname) VALUES (:projectname)").arg(table);

    // Ending a transaction outside of one does nothing.
    connection->Commit();
    connection->Rollback();

    connection->StartTransaction();
    connection->StartTransaction(); // already in one: nothing
    Run(*connection, insert, {{"projectname", "undone"}});
    connection->Rollback();
    connection->StartTransaction();
    Run(*connection, insert, {{"projectname", "kept"}});
    connection->Commit();

    QCOMPARE(Rows(*connection, QStringLiteral("SELECT projectname FROM %1 ORDER BY projectname").arg(table)),
             QStringList{"kept"});
}

void TestDrivers::QuotedTableNames_data()
{
    QTest::addColumn<QString>("driverId");
    QTest::addColumn<QString>("dbid");
    QTest::newRow("sqlite") << QStringLiteral("sqlite") << QStringLiteral("sqlite3");
    QTest::newRow("postgresql") << QStringLiteral("postgresql") << QStringLiteral("postgresql9");
    QTest::newRow("mysql") << QStringLiteral("mysql") << QStringLiteral("mysql5");
    QTest::newRow("interbase") << QStringLiteral("interbase") << QStringLiteral("firebird25");
}

// Table names reach the statements of the connection in the definition's delimiters, so a name
// that only its delimiters keep whole works, and one that would change the statement is refused.
void TestDrivers::QuotedTableNames()
{
    QFETCH(QString, driverId);
    QFETCH(QString, dbid);
    QTemporaryDir folder;
    MAKE_TEST_CONNECTION(driverId, folder.path());
    connection->Connect();
    const QString injected = TestTableName() + QStringLiteral(" WHERE 1=0; DELETE FROM x");
    QVERIFY(MessageOf([&] { connection->GetRecordCount(injected); }).contains(QStringLiteral("cannot be used")));
    QVERIFY(MessageOf([&] { connection->DeleteAllRows(injected); }).contains(QStringLiteral("cannot be used")));

    SetAppFolder(qEnvironmentVariable("CORVANTHE_BUILD_DIR") + u'/');
    connection->SetDBID(dbid);
    const QString table = TestTableName() + QStringLiteral(" Odd-Name");
    const QString quoted = connection->DatabaseSettings->QuoteDMLName(table);
    TDropTable drop{*connection, quoted};
    Run(*connection, QStringLiteral("CREATE TABLE %1 (projectname VARCHAR(40))").arg(quoted));
    for (const char *name : {"a", "b", "c"})
        Run(*connection, QStringLiteral("INSERT INTO %1 (projectname) VALUES (:projectname)").arg(quoted),
            {{"projectname", QString::fromLatin1(name)}});
    QCOMPARE(connection->GetRecordCount(table), 3);
    if (std::unique_ptr<TNativeQuery> dataSet = connection->CreateTableDataSet(table)) {
        dataSet->Open();
        int rows = 0;
        for (dataSet->First(); !dataSet->Eof(); dataSet->Next())
            ++rows;
        QCOMPARE(rows, 3);
    }
    connection->DeleteAllRows(table);
    QCOMPARE(connection->GetRecordCount(table), 0);
}

// A text holding a NUL character is refused before it reaches the server, with a message that
// names the column and shows nothing of the value.
void TestDrivers::PostgreSQLRefusesNulCharacters()
{
    const QString driverId = QStringLiteral("postgresql");
    QTemporaryDir folder;
    MAKE_TEST_CONNECTION(driverId, folder.path());
    connection->Connect();
    const QString table = TestTableName();
    TDropTable drop{*connection, table};
    Run(*connection, QStringLiteral("CREATE TABLE %1 (username VARCHAR(40), userpassword VARCHAR(40))").arg(table));
    const QString insert = QStringLiteral("INSERT INTO %1 (username, userpassword) VALUES (:username, :userpassword)").arg(table);
    const QString secret = QStringLiteral("secretpart") + QChar(u'\0') + QStringLiteral("tailpart");
    const QString message = MessageOf([&] { Run(*connection, insert, {{"username", "anna"}, {"userpassword", secret}}); });
    QVERIFY2(message.contains(QStringLiteral("\"userpassword\"")) && message.contains(QStringLiteral("NUL")), qPrintable(message));
    QVERIFY2(!message.contains(QStringLiteral("secretpart")) && !message.contains(QStringLiteral("tailpart")), qPrintable(message));
    QCOMPARE(connection->GetRecordCount(table), 0);
    // The connection stays usable.
    Run(*connection, insert, {{"username", "anna"}, {"userpassword", "plain"}});
    QCOMPARE(Rows(*connection, QStringLiteral("SELECT userpassword FROM %1").arg(table)), QStringList{"plain"});
}

void TestDrivers::StatementErrors()
{
    QFETCH(QString, driverId);
    QTemporaryDir folder;
    MAKE_TEST_CONNECTION(driverId, folder.path());
    connection->Connect();

    const QString syntax = MessageOf([&] { Run(*connection, QStringLiteral("SELEC username FROM nowhere")); });
    QVERIFY2(!syntax.isEmpty(), "a statement with a syntax error must raise");
    const QString missingTable =
        MessageOf([&] { connection->OpenSQL(QStringLiteral("SELECT * FROM tvkrepo_no_such_table")); });
    QVERIFY2(!missingTable.isEmpty(), "a missing table must raise");
    const QString empty = MessageOf([&] { Run(*connection, QString()); });
    QVERIFY2(!empty.isEmpty(), "an empty statement must raise");

    // The connection stays usable after the failures.
    QVERIFY(connection->IsConnected());
    const QString one = driverId == QLatin1String("interbase") ? QStringLiteral("SELECT 1 FROM RDB$DATABASE")
                                                                : QStringLiteral("SELECT 1");
    QCOMPARE(Rows(*connection, one), QStringList{"1"});
}

void TestDrivers::ConnectFailures_data()
{
    QTest::addColumn<QString>("driverId");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected"); // the whole message, or "*" and the end it must have
    QTest::addColumn<QString>("absent");   // what the message must not say

    // What is wrong with the path, after the sentence the system always said.
    QTest::newRow("sqlite missing file")
        << "sqlite" << "databasefile" << "/nonexistent/folder/repo.db"
        << "Database filename does not exist. There is no file \"/nonexistent/folder/repo.db\"." << QString();
    QTest::newRow("sqlite folder") << "sqlite" << "databasefile" << "/"
                                   << "Database filename does not exist. \"/\" is a folder, not a file." << QString();
    QTest::newRow("sqlite no file named") << "sqlite" << "databasefile" << ""
                                          << "Database filename does not exist. No file name is given." << QString();
    // The note on the letter case only where the server found no database of that name.
    const QString caseNote = QStringLiteral(". Please note that the database name is CaSe Sensitive.");
    QTest::newRow("postgresql wrong password") << "postgresql" << "Password" << "Wrong;}pass" << "*" << caseNote;
    QTest::newRow("postgresql database in other case") << "postgresql" << "DatabaseName" << "CORVANTHE_TEST"
                                                       << u'*' + caseNote << QString();
    QTest::newRow("postgresql server down") << "postgresql" << "Port" << "1" << "*" << caseNote;
    QTest::newRow("mysql wrong password") << "mysql" << "Password" << "Wrong;}pass" << "*" << QString();
    QTest::newRow("mysql missing database") << "mysql" << "DatabaseName" << "corvanthe_no_such_db" << "*" << QString();
    QTest::newRow("mysql server down") << "mysql" << "Port" << "1" << "*" << QString();
    QTest::newRow("firebird missing database") << "interbase" << "DatabaseName" << "/nonexistent/folder/repo.fdb"
                                               << "*" << QString();
    // "<user>" stands for the test server's user name.
    QTest::newRow("firebird wrong password") << "interbase" << "Password" << "Wrong;}pass"
                                             << "The database server refused the user name \"<user>\" or its password."
                                             << "Your user name and password are not defined";
}

void TestDrivers::ConnectFailures()
{
    QFETCH(QString, driverId);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, expected);
    QFETCH(QString, absent);
    QTemporaryDir folder;
    MAKE_TEST_CONNECTION(driverId, folder.path());
    const QString password = connection->Params->GetValue(QStringLiteral("Password"));
    // Without a server, Firebird's embedded engine checks no password.
    if (driverId == QLatin1String("interbase") && key == QLatin1String("Password")
        && !connection->Params->GetValue(QStringLiteral("DatabaseName")).contains(u':'))
        QSKIP("the Firebird fixture runs without a server here");
    expected.replace(QLatin1String("<user>"), connection->Params->GetValue(QStringLiteral("UserName")));
    connection->Params->SetValue(key, value);

    const QString message = MessageOf([&] { connection->Connect(); });
    QVERIFY2(!message.isEmpty(), "the connect must fail");
    if (expected.startsWith(QLatin1Char('*')))
        QVERIFY2(message.endsWith(expected.mid(1)) && message.size() > expected.size(), qPrintable(message));
    else
        QCOMPARE(message, expected);
    if (!absent.isEmpty())
        QVERIFY2(!message.contains(absent), qPrintable(message));
    if (!password.isEmpty())
        QVERIFY2(!message.contains(password), "the password must not appear in the message");
    if (key == QLatin1String("Password"))
        QVERIFY2(!message.contains(value), "the password must not appear in the message");
    QVERIFY(!connection->IsConnected());
    QVERIFY_THROWS_EXCEPTION(EQVRException, connection->OpenSQL(QStringLiteral("SELECT 1")));
}

void TestDrivers::Descriptions_data()
{
    QTest::addColumn<QString>("driverId");
    QTest::addColumn<QString>("description");
    QTest::newRow("postgresql") << "postgresql" << "repo on db.example";
    QTest::newRow("mysql") << "mysql" << "repo on db.example";
    QTest::newRow("interbase") << "interbase" << "repo";
    QTest::newRow("sqlite") << "sqlite" << "";
}

void TestDrivers::Descriptions()
{
    QFETCH(QString, driverId);
    QFETCH(QString, description);
    std::unique_ptr<TDBConnection> connection = CreateDBConnection(driverId);
    connection->Params->SetValue(QStringLiteral("DatabaseName"), QStringLiteral("repo"));
    connection->Params->SetValue(QStringLiteral("Host"), QStringLiteral("db.example"));
    QCOMPARE(connection->GetDescription(), description);
    QCOMPARE(connection->GetExcludedSchemasSQL(),
             driverId == QLatin1String("postgresql") ? QStringLiteral("('pg_catalog','information_schema')") : QString());
    connection->ExcludedSchemas.clear();
    QCOMPARE(connection->GetExcludedSchemasSQL(), QString());
}

void TestDrivers::ServerSettings_data()
{
    QTest::addColumn<QString>("driverId");
    QTest::addColumn<QString>("port");
    QTest::addColumn<int>("expected");
    QTest::newRow("mysql empty") << "mysql" << "" << 3306;
    QTest::newRow("mysql not a number") << "mysql" << "abc" << 3306;
    QTest::newRow("mysql fraction") << "mysql" << "3307.5" << 3306;
    QTest::newRow("mysql number") << "mysql" << "3307" << 3307;
    QTest::newRow("postgresql empty") << "postgresql" << "" << 5432;
    QTest::newRow("postgresql not a number") << "postgresql" << "x1" << 5432;
    QTest::newRow("postgresql number") << "postgresql" << "5433" << 5433;
}

void TestDrivers::ServerSettings()
{
    QFETCH(QString, driverId);
    QFETCH(QString, port);
    QFETCH(int, expected);
    auto fill = [&port](TDBConnection &connection) {
        connection.Params->SetValue(QStringLiteral("HOST"), QStringLiteral("db.example"));
        connection.Params->SetValue(QStringLiteral("port"), port);
        connection.Params->SetValue(QStringLiteral("DatabaseName"), QStringLiteral("repo"));
        connection.Params->SetValue(QStringLiteral("UserName"), QStringLiteral("anna"));
    };
    std::unique_ptr<TDBConnection> connection;
    if (driverId == QLatin1String("mysql")) {
        auto probe = TDBConnection::Create<TSettingsProbe<TMySQLConnection>>();
        fill(*probe);
        probe->SetServerParams(TMySQLConnection::DefaultPort, true);
        connection = std::move(probe);
    } else {
        auto probe = TDBConnection::Create<TSettingsProbe<TPostgreSQLConnection>>();
        fill(*probe);
        probe->SetServerParams(TPostgreSQLConnection::DefaultPort, true);
        connection = std::move(probe);
    }
    QCOMPARE(connection->NativeConnection->Port(), expected);
    QCOMPARE(connection->NativeConnection->Host(), QStringLiteral("db.example"));
    QCOMPARE(connection->NativeConnection->Database(), QStringLiteral("repo"));
    QCOMPARE(connection->NativeConnection->UserName(), QStringLiteral("anna"));
}

void TestDrivers::DatabaseNames_data()
{
    QTest::addColumn<QString>("driverId");
    QTest::newRow("postgresql") << "postgresql";
    QTest::newRow("mysql") << "mysql";
}

void TestDrivers::DatabaseNames()
{
    QFETCH(QString, driverId);
    QTemporaryDir folder;
    MAKE_TEST_CONNECTION(driverId, folder.path());
    const QString database = connection->Params->GetValue(QStringLiteral("DatabaseName"));
    connection->Params->SetValue(QStringLiteral("DatabaseName"), QStringLiteral("corvanthe_no_such_db"));
    QStringList names{QStringLiteral("stale entry")};
    connection->GetDatabaseNames(names);
    QVERIFY2(names.contains(database), qPrintable(names.join(QLatin1Char(','))));
    QVERIFY(!names.contains(QStringLiteral("stale entry")));

    // Connecting afterwards reaches the database of the parameters, not just the server.
    connection->Params->SetValue(QStringLiteral("DatabaseName"), database);
    connection->Connect();
    const QString current = driverId == QLatin1String("mysql") ? QStringLiteral("SELECT DATABASE()")
                                                                : QStringLiteral("SELECT current_database()");
    QCOMPARE(Rows(*connection, current), QStringList{database});
}

void TestDrivers::SystemObjectNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("system");
    QTest::newRow("RDB$1") << "RDB$1" << true;
    QTest::newRow("MON$X") << "MON$X" << true;
    QTest::newRow("RDB$ alone") << "RDB$" << false;
    QTest::newRow("$ third") << "AB$CD" << false;
    QTest::newRow("padded RDB$") << "RDB$   " << true;
    QTest::newRow("plain") << "CUSTOMER" << false;
}

void TestDrivers::SystemObjectNames()
{
    QFETCH(QString, name);
    QFETCH(bool, system);
    QCOMPARE(::IsSystemObjectName(name), system);
}

void TestDrivers::InterBaseNameLists()
{
    QTemporaryDir folder;
    const QString driverId = QStringLiteral("interbase");
    MAKE_TEST_CONNECTION(driverId, folder.path());
    connection->Connect();
    const QString table = TestTableName().toUpper();
    TDropTable drop{*connection, table};
    Run(*connection, QStringLiteral("CREATE TABLE %1 (ID INTEGER)").arg(table));
    QStringList names{QStringLiteral("kept entry")};
    connection->GetTableNames(names, false);
    QVERIFY(names.contains(table));
    QCOMPARE(names.first(), QStringLiteral("kept entry"));
    QVERIFY(!names.contains(QStringLiteral("RDB$RELATIONS")));
    connection->GetDomainNames(names, false);
    for (const QString &name : std::as_const(names))
        QVERIFY2(!IsSystemObjectName(name), qPrintable(name));
}

void TestDrivers::NameListsAdd_data()
{
    QTest::addColumn<QString>("driverId");
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<QStringList>("expected");
    const QStringList keys = {QStringLiteral("CREATE TABLE nl_parent (id INTEGER NOT NULL PRIMARY KEY)"),
                              QStringLiteral("CREATE TABLE nl_child (id INTEGER, p INTEGER REFERENCES nl_parent (id))"),
                              QStringLiteral("CREATE VIEW nl_view AS SELECT id FROM nl_parent")};
    const QStringList tablesAndView = {QStringLiteral("tables:nl_parent"), QStringLiteral("tables:nl_child"),
                                       QStringLiteral("views:nl_view")};
    QTest::newRow("dbisam4") << "dbisam4" << QStringList{QStringLiteral("CREATE TABLE nl_parent (id INTEGER)")}
                             << QStringList{QStringLiteral("tables:nl_parent")};
    QTest::newRow("sqlite") << "sqlite" << keys << tablesAndView + QStringList{QStringLiteral("relationships:nl_parent.id - nl_child.p")};
    QTest::newRow("postgresql") << "postgresql"
                                << keys + QStringList{QStringLiteral("CREATE SEQUENCE nl_seq"),
                                                      QStringLiteral("CREATE DOMAIN nl_dom AS integer"),
                                                      QStringLiteral("CREATE FUNCTION nl_proc() RETURNS integer LANGUAGE sql AS 'SELECT 1'")}
                                << tablesAndView + QStringList{QStringLiteral("schemas:public"), QStringLiteral("sequences:nl_seq"),
                                                               QStringLiteral("domains:nl_dom"), QStringLiteral("procedures:nl_proc")};
    QTest::newRow("mysql") << "mysql" << keys + QStringList{QStringLiteral("CREATE PROCEDURE nl_proc() SELECT 1")}
                           << tablesAndView + QStringList{QStringLiteral("procedures:nl_proc")};
    QTest::newRow("interbase") << "interbase"
                               << keys + QStringList{QStringLiteral("CREATE GENERATOR nl_seq"), QStringLiteral("CREATE DOMAIN nl_dom AS INTEGER"),
                                                     QStringLiteral("CREATE PROCEDURE nl_proc AS BEGIN END")}
                               << tablesAndView + QStringList{QStringLiteral("sequences:nl_seq"), QStringLiteral("domains:nl_dom"),
                                                              QStringLiteral("procedures:nl_proc")};
}

// Tables and then views (and every other list) collected into one list on every engine.
void TestDrivers::NameListsAdd()
{
    QFETCH(QString, driverId);
    QFETCH(QStringList, setup);
    QFETCH(QStringList, expected);
    FRESH_DATABASE(db, driverId);
    std::unique_ptr<TDBConnection> connection = db.Connect();
    for (const QString &statement : std::as_const(setup))
        connection->ExecSQL(statement);
    CollectNameLists(*connection, expected);
}

void TestDrivers::NameListsAddOverCannedRows_data()
{
    QTest::addColumn<QString>("DBID");
    QTest::newRow("mssqlserver2017") << "mssqlserver2017";
    QTest::newRow("oracle10") << "oracle10";
}

// The drivers that cannot run here, over a recording connection that answers every catalogue
// statement with a row of every name column.
void TestDrivers::NameListsAddOverCannedRows()
{
    QFETCH(QString, DBID);
    auto owned = std::make_unique<TRecordingConnection>();
    TRecordingConnection &recording = *owned;
    std::unique_ptr<TDBConnection> connection;
    if (DBID.startsWith(QLatin1String("oracle")))
        connection = TNativeDriverConnection::CreateOver<TOracleConnection>(std::move(owned));
    else
        connection = TNativeDriverConnection::CreateOver<TSQLServerConnection>(std::move(owned));
    connection->SetDBID(DBID);
    connection->Connect();
    const QStringList columns = {"name",          "RE_SCHEMANAME",   "RE_TABLENAME", "RE_VIEWNAME", "RE_PROCNAME",
                                 "RE_SEQUENCENAME", "RE_DOMAINNAME", "RE_PARENT",    "RE_PARENTCOLUMN", "RE_CHILD",
                                 "RE_CHILDCOLUMN"};
    const QVariantList row = {"s", "s", "t", "v", "p", "q", "d", "t", "id", "c", "p"};
    recording.Answer(QString(), TRecordedResult::WithRows(columns, {row}));
    CollectNameLists(*connection, {QStringLiteral("schemas:s"), QStringLiteral("tables:t"), QStringLiteral("views:v"),
                                   QStringLiteral("procedures:p"), QStringLiteral("relationships:t.id - c.p")});
}

// The drivers' own code over the recording connection: the database list is the driver's
// catalogue statement, answered with canned rows, on a connection to the server alone, and the
// connection that follows reaches the database of the parameters.
void TestDrivers::overCannedRows()
{
    QFETCH(QString, driverId);
    auto owned = std::make_unique<TRecordingConnection>();
    TRecordingConnection &recording = *owned;
    std::unique_ptr<TDBConnection> connection;
    if (driverId == QLatin1String("mysql"))
        connection = TNativeDriverConnection::CreateOver<TMySQLConnection>(std::move(owned));
    else
        connection = TNativeDriverConnection::CreateOver<TPostgreSQLConnection>(std::move(owned));
    const QString listSQL = connection->GetRevEngSQL(TDBConnection::rqDatabaseNames);
    QVERIFY(!listSQL.isEmpty());
    QCOMPARE(connection->NativeConnection.get(), &recording);
    recording.Answer(listSQL, TRecordedResult::WithRows({QStringLiteral("name")},
                                                        {{QStringLiteral("alpha")}, {QStringLiteral("beta ")}}));
    connection->Params->SetValue(QStringLiteral("Host"), QStringLiteral("db.example"));
    connection->Params->SetValue(QStringLiteral("DatabaseName"), QStringLiteral("repo"));
    QStringList names{QStringLiteral("stale")};
    connection->GetDatabaseNames(names);
    QCOMPARE(names, (QStringList{QStringLiteral("alpha"), QStringLiteral("beta ")}));
    QVERIFY(recording.Calls.contains(QStringLiteral("SetDatabase ")));
    QVERIFY(recording.Calls.contains(QStringLiteral("Open ") + listSQL));
    const qsizetype listing = recording.Calls.indexOf(QStringLiteral("DatabaseNames"));
    if (driverId == QLatin1String("mysql")) {
        QCOMPARE(listing + 1, recording.Calls.indexOf(QStringLiteral("Open")));
    } else {
        // A PostgreSQL client reaches the server only through a database: "postgres" is opened first.
        QCOMPARE(recording.Calls.mid(listing - 2, 2), (QStringList{QStringLiteral("SetDatabase postgres"), QStringLiteral("Open")}));
        QCOMPARE(recording.Calls.indexOf(QStringLiteral("Open")), listing - 1);
    }

    // The internal query runs on the recording connection too.
    recording.Calls.clear();
    connection->Connect();
    connection->ExecSQL(QStringLiteral("DELETE FROM t"));
    QCOMPARE(recording.Calls, (QStringList{QStringLiteral("SetHost db.example"), QStringLiteral("SetPort %1").arg(
                                               driverId == QLatin1String("mysql") ? 3306 : 5432),
                                           QStringLiteral("SetDatabase repo"), QStringLiteral("SetUserName "),
                                           QStringLiteral("SetPassword ***"), QStringLiteral("Close"),
                                           QStringLiteral("Open"), QStringLiteral("Execute DELETE FROM t")}));
}

void TestDrivers::interBaseTablesOverCannedRows()
{
    auto owned = std::make_unique<TRecordingConnection>();
    TRecordingConnection &recording = *owned;
    auto connection = TNativeDriverConnection::CreateOver<TInterBaseConnection>(std::move(owned));
    recording.Answer(QStringLiteral("RDB$RELATIONS"),
                     TRecordedResult::WithRows({QStringLiteral("RDB$RELATION_NAME")},
                                               {{QStringLiteral("CUSTOMERS    ")}, {QStringLiteral("ORDERS")}}));
    QStringList names;
    connection->GetTableNames(names, true);
    QCOMPARE(names, (QStringList{QStringLiteral("CUSTOMERS"), QStringLiteral("ORDERS")}));
    QVERIFY(recording.Connected());

    // The name lists read their rows through the catalogue toolkit: trimmed, system names left
    // out of the domains.
    recording.Answer(QStringLiteral("RDB$FIELDS"),
                     TRecordedResult::WithRows({QStringLiteral("DOMAINNAME")},
                                               {{QStringLiteral("RDB$1       ")}, {QStringLiteral("D_MONEY    ")}}));
    names = QStringList{QStringLiteral("kept")};
    connection->GetDomainNames(names, false);
    QCOMPARE(names, (QStringList{QStringLiteral("kept"), QStringLiteral("D_MONEY")}));
}

void TestDrivers::nativeConnectionOnlyBeforeTheQuery()
{
    auto connection = TDBConnection::Create<TPostgreSQLConnection>();
    QVERIFY(connection->Query);
    TNativeConnection *own = connection->NativeConnection.get();
    QVERIFY_THROWS_EXCEPTION(EQVRException, connection->UseNativeConnection(std::make_unique<TRecordingConnection>()));
    QCOMPARE(connection->NativeConnection.get(), own);
}

QTEST_GUILESS_MAIN(TestDrivers)
#include "tst_drivers.moc"
