/*
 * Runs the Qt SQL connection class against SQLite in a temporary folder and against PostgreSQL,
 * MySQL and Firebird servers named in the environment. It checks that statements, parameters,
 * transactions and failures behave alike on each. REQUIRE_SERVER resolves a provider name to a
 * TServer, Configure and OpenConnection turn it into a connection, and Run and Rows execute
 * statements with {T} replaced by a per-process table name. Other tests cover ODBC connect-string
 * quoting, error text, the bookkeeping of Qt connection names, and attempts to reach a server that
 * never answers. The last of these includes a child copy of this program that must end while a
 * Firebird attempt still waits.
 */
#include "SilentServer.h"
#include "TestServers.h"
#include "zQVRException.h"
#include "zQtSqlConnection.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Where and how to connect; a default TServer names SQLite with no host, port 0 and no database.
struct TServer
{
    TNativeProvider Provider = TNativeProvider::SQLite;
    QString Host;
    int Port = 0;
    QString Database;
    QString User;
    QString Password;
};

QString Env(const QString &name)
{
    // The name passes through Latin-1, so only names written in Latin-1 come through unchanged.
    return qEnvironmentVariable(name.toLatin1().constData());
}

// The SQLite file lives in the test's own folder; the servers come from the test command's
// environment. Without them a developer's run skips, a CI run fails.
bool ServerFor(const QString &name, const QString &folder, TServer &server, QString &missing)
{
    if (name == QLatin1String("sqlite")) {
        server.Provider = TNativeProvider::SQLite;
        server.Database = folder + QStringLiteral("/native.db");
        return true;
    }
    // Any name other than sqlite, postgresql and mysql selects the InterBase provider, which is
    // how firebird runs.
    server.Provider = name == QLatin1String("postgresql") ? TNativeProvider::PostgreSQL
                      : name == QLatin1String("mysql")      ? TNativeProvider::MySQL
                                                            : TNativeProvider::InterBase;
    TTestServer found;
    // On false, missing says what was not found, and REQUIRE_SERVER hands it to SKIP_OR_FAIL.
    if (!TestServerFromEnvironment(name, found, missing, folder, QStringLiteral("native.fdb")))
        return false;
    server.Host = found.Host;
    // The port arrives as text; toInt gives 0 for text that is not a number.
    server.Port = found.Port.toInt();
    server.Database = found.Database;
    server.User = found.User;
    server.Password = found.Password;
    return true;
}

// Copies host, port, database, user and password onto any connection type, the empty ones
// included.
void Configure(TNativeConnection &connection, const TServer &server)
{
    connection.SetHost(server.Host);
    connection.SetPort(server.Port);
    connection.SetDatabase(server.Database);
    connection.SetUserName(server.User);
    connection.SetPassword(server.Password);
}

// A failing Open raises EQVRException out of this helper, which then ends the calling test.
std::unique_ptr<TQtSqlConnection> OpenConnection(const TServer &server)
{
    auto connection = std::make_unique<TQtSqlConnection>(server.Provider);
    Configure(*connection, server);
    connection->Open();
    return connection;
}

// Declares folder and server in the calling test's own scope, so the temporary folder, and a
// SQLite file in it, lasts until the test ends. The inner braces keep missing local. A skip or a
// failure returns from the test function.
#define REQUIRE_SERVER(name, server)                                                               \
    QTemporaryDir folder;                                                                          \
    QVERIFY(folder.isValid());                                                                     \
    TServer server;                                                                                \
    {                                                                                              \
        QString missing;                                                                           \
        if (!ServerFor(name, folder.path(), server, missing))                                      \
            SKIP_OR_FAIL(missing);                                                                 \
    }

// "{T}" in a statement stands for a table of this process's own, so that test programs running
// at the same time on one server do not meet.
QString WithTable(const QString &sql)
{
    // Every {T} is replaced, including inside longer names: with process id 4242, {T}p becomes
    // native_t4242p.
    return QString(sql).replace(QLatin1String("{T}"),
                                QStringLiteral("native_t%1").arg(QCoreApplication::applicationPid()));
}

// Binds values by name and executes. A missing parameter fails through QVERIFY2, which returns
// from Run alone, so the calling test goes on until its next check.
void Run(TNativeQuery &query, const QString &sql, const QVariantMap &values = {})
{
    // Closing first lets one query object run statement after statement, as the tests reuse it for
    // every step.
    query.Close();
    query.SetSQLText(WithTable(sql));
    for (auto it = values.begin(); it != values.end(); ++it) {
        TNativeParam *param = query.FindParam(it.key());
        QVERIFY2(param, qPrintable(it.key()));
        // An invalid QVariant in the map stands for NULL and clears the parameter instead of
        // setting it.
        if (it.value().isValid())
            param->SetValue(it.value());
        else
            param->Clear();
    }
    query.Execute();
}

// Each row becomes its fields joined by "|", a NULL giving an empty field, so the first test's
// second row ends in "x|" for its empty data column.
QStringList Rows(TNativeQuery &query, const QString &sql)
{
    query.Close();
    query.SetSQLText(WithTable(sql));
    query.Open();
    QStringList rows;
    for (query.First(); !query.Eof(); query.Next()) {
        QStringList fields;
        for (int i = 0; i < query.FieldCount(); ++i)
            fields.append(query.FieldAsString(i));
        rows.append(fields.join(QLatin1Char('|')));
    }
    return rows;
}

// One data row per provider, tagged with its name, for the tests that run on all four.
void AddProviderRows()
{
    QTest::addColumn<QString>("provider");
    for (const char *name : {"sqlite", "postgresql", "mysql", "firebird"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

} // namespace

class TestQtSqlConnection : public QObject
{
    Q_OBJECT

private slots:
    void sameStatementsOnEveryDatabase_data() { AddProviderRows(); }
    void sameStatementsOnEveryDatabase();
    void exactNumericsStayExact_data() { AddProviderRows(); }
    void exactNumericsStayExact();
    void refusedCommitAndCloseEndTheTransaction_data();
    void refusedCommitAndCloseEndTheTransaction();
    void badInput_data();
    void badInput();
    void failedFetchIsNoEndOfRows_data();
    void failedFetchIsNoEndOfRows();
    void postgresCastsAndBodiesWithParameters();
    void mysqlEscapedQuotesWithParameters();
    void databaseNames_data();
    void databaseNames();
    void connectionNamesAreOwnAndRemoved();
    void odbcConnectStringQuotesValuesThatNeedIt();
    void odbcFailureHidesConnectString();
    void errorMessageSaysWhatFailed_data();
    void errorMessageSaysWhatFailed();
    void silentServerGivesUpAfterTheTimeout_data();
    void silentServerGivesUpAfterTheTimeout();
    void processEndsWhileAnAttemptStillWaits();
};

void TestQtSqlConnection::sameStatementsOnEveryDatabase()
{
    QFETCH(QString, provider);
    REQUIRE_SERVER(provider, server);

    std::unique_ptr<TQtSqlConnection> connection = OpenConnection(server);
    QVERIFY(connection->Connected());
    std::unique_ptr<TNativeQuery> query = connection->CreateQuery();

    // Column types differ per system: INTEGER for the flag on SQLite, BYTEA for bytes on
    // PostgreSQL, and on Firebird RECREATE TABLE, which replaces the table in one statement.
    const bool firebird = server.Provider == TNativeProvider::InterBase;
    QString flagType = QStringLiteral("BOOLEAN");
    if (server.Provider == TNativeProvider::SQLite)
        flagType = QStringLiteral("INTEGER");
    const QString bytesType = server.Provider == TNativeProvider::PostgreSQL ? QStringLiteral("BYTEA") : QStringLiteral("BLOB");
    if (firebird)
        Run(*query, QStringLiteral("RECREATE TABLE {T} (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(40), "
                                   "AMOUNT DECIMAL(18,4), HAPPENED TIMESTAMP, FLAG BOOLEAN, NOTE VARCHAR(40), DATA BLOB)"));
    else {
        Run(*query, QStringLiteral("DROP TABLE IF EXISTS {T}"));
        Run(*query, QStringLiteral("CREATE TABLE {T} (id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(40), "
                                   "amount DECIMAL(18,4), happened TIMESTAMP NULL, flag %1, note VARCHAR(40), data %2)")
                        .arg(flagType, bytesType));
    }

    const QString insert = QStringLiteral("INSERT INTO {T} (id, name, amount, happened, flag, note, data) "
                                          "VALUES (:id, :name, :amount, :happened, :flag, :note, :data)");
    const QDateTime when(QDate(2026, 12, 13), QTime(9, 5, 7));
    // The name holds a quote, a semicolon, a brace and a colon before a word, and must travel as a
    // bound value without being read as a placeholder. The amount goes in as text to test exact
    // decimals. data holds non-ASCII bytes and a trailing backslash.
    Run(*query, insert,
        {{"id", 1}, {"name", QStringLiteral("O'Brien; } :x")}, {"amount", QStringLiteral("1234567890.1234")},
         {"happened", when}, {"flag", true}, {"note", QVariant()}, {"data", QByteArray("r\xc3\xa9sum\xc3\xa9\\")}});
    QCOMPARE(query->RowsAffected(), 1);
    Run(*query, insert,
        {{"id", 2}, {"name", QStringLiteral("b")}, {"amount", QStringLiteral("-0.0001")},
         {"happened", when.addDays(1)}, {"flag", false}, {"note", QStringLiteral("x")}, {"data", QVariant()}});

    const QString select = QStringLiteral("SELECT id, name, amount, happened, flag, note, data FROM {T} ORDER BY id");
    // The flag reads back as 1 and 0, the NULL note as an empty field, and the second row's time
    // is the first row's plus one day.
    QCOMPARE(Rows(*query, select),
             QStringList({QString::fromUtf8("1|O'Brien; } :x|1234567890.1234|2026-12-13 09:05:07|1||r\xc3\xa9sum\xc3\xa9\\"),
                          "2|b|-0.0001|2026-12-14 09:05:07|0|x|"}));
    // FieldIndex ignores case; happened is the fourth column, so its index is 3.
    QCOMPARE(query->FieldIndex(QStringLiteral("Happened")), 3);

    // The same name twice binds both places.
    Run(*query, QStringLiteral("UPDATE {T} SET note = :v WHERE name = :v OR id = :id"),
        {{"v", QStringLiteral("b")}, {"id", 1}});
    // name = 'b' matches row 2 and id = 1 matches row 1, so both rows change.
    QCOMPARE(query->RowsAffected(), 2);
    // The placeholders inside the block and line comments are not parameters; only id is bound.
    Run(*query, QStringLiteral("DELETE FROM {T} /* :note */ WHERE id = :id -- :name"), {{"id", 2}});
    QCOMPARE(query->RowsAffected(), 1);
    QCOMPARE(Rows(*query, QStringLiteral("SELECT id, note FROM {T} ORDER BY id")), QStringList({"1|b"}));

    // The insert of row 3 and the delete of row 1 are both undone by Rollback, leaving only row 1.
    connection->StartTransaction();
    QVERIFY(connection->InTransaction());
    Run(*query, insert,
        {{"id", 3}, {"name", QStringLiteral("gone")}, {"amount", 1}, {"happened", QVariant()}, {"flag", true},
         {"note", QVariant()}, {"data", QVariant()}});
    Run(*query, QStringLiteral("DELETE FROM {T} WHERE id = 1"));
    connection->Rollback();
    QVERIFY(!connection->InTransaction());
    QCOMPARE(Rows(*query, QStringLiteral("SELECT id FROM {T} ORDER BY id")), QStringList({"1"}));

    connection->StartTransaction();
    Run(*query, QStringLiteral("UPDATE {T} SET note = 'kept' WHERE id = 1"));
    connection->Commit();
    QCOMPARE(Rows(*query, QStringLiteral("SELECT note FROM {T}")), QStringList({"kept"}));

    // Drops the per-process table before closing; Connected then reports false.
    Run(*query, QStringLiteral("DROP TABLE {T}"));
    connection->Close();
    QVERIFY(!connection->Connected());
}

void TestQtSqlConnection::exactNumericsStayExact()
{
    QFETCH(QString, provider);
    // SQLite is skipped before any server lookup.
    if (provider == QLatin1String("sqlite"))
        QSKIP("SQLite keeps numbers as 64-bit integers or doubles; it has no exact decimals");
    REQUIRE_SERVER(provider, server);

    std::unique_ptr<TQtSqlConnection> connection = OpenConnection(server);
    std::unique_ptr<TNativeQuery> query = connection->CreateQuery();
    // A Firebird SELECT needs a FROM, and RDB$DATABASE is its one-row system table.
    const QString from = server.Provider == TNativeProvider::InterBase ? QStringLiteral(" FROM RDB$DATABASE") : QString();
    query->SetSQLText(QStringLiteral("SELECT CAST(12345678901234.5678 AS DECIMAL(18,4)) AS big, "
                                     "CAST(-0.1000 AS DECIMAL(9,4)) AS small, CAST(NULL AS DECIMAL(9,2)) AS nothing, "
                                     "CAST(98765432109.8765 AS DECIMAL(18,4)) AS fifteen")
                      + from);
    query->Open();
    // Expects only the next check to fail on the firebird row and lets the test continue, so the
    // later checks still run there.
    if (server.Provider == TNativeProvider::InterBase)
        QEXPECT_FAIL("firebird", "Qt's InterBase driver reads scaled integers through a double", Continue);
    QCOMPARE(query->FieldAsString(0), QStringLiteral("12345678901234.5678"));
    // The trailing zeros of the scale are kept: -0.1000, not -0.1.
    QCOMPARE(query->FieldAsString(1), QStringLiteral("-0.1000"));
    // A NULL decimal reads as an empty string; FieldIsNull tells it apart from an empty value.
    QCOMPARE(query->FieldAsString(2), QString());
    QVERIFY(query->FieldIsNull(2));
    QCOMPARE(query->FieldAsString(3), QStringLiteral("98765432109.8765"));
    // Decimals are described as ftFMTBcd and keep their scale, here 4.
    QCOMPARE(query->FieldDefs().at(0).DataType, ftFMTBcd);
    QCOMPARE(query->FieldDefs().at(1).Scale, 4);
}

void TestQtSqlConnection::refusedCommitAndCloseEndTheTransaction_data()
{
    // Each row names a provider, its setup statements, text the refusal must contain, an optional
    // statement that must fail first, and an optional query with the count it must then give.
    QTest::addColumn<QString>("provider");
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<QString>("refusal"); // part of the server's answer to the commit
    // A statement that fails in the transaction before the commit (none when empty).
    QTest::addColumn<QString>("failing");
    // The connection's transactions open on the server, and what a query of them gives while
    // none is left but the query's own.
    QTest::addColumn<QString>("openTransactions");
    QTest::addColumn<QString>("noneLeft");
    // The commit of a row whose v is 'changed' is refused: by a deferred foreign key, or by
    // Firebird's trigger on commit (the nearest it has to a deferred check).
    const QString deferredKey = QStringLiteral("CREATE TABLE {T} (v VARCHAR(20), p INTEGER REFERENCES {T}p (id) "
                                               "DEFERRABLE INITIALLY DEFERRED)");
    QTest::newRow("sqlite") << "sqlite"
                            << QStringList{"PRAGMA foreign_keys = ON", "CREATE TABLE {T}p (id INTEGER PRIMARY KEY)", deferredKey}
                            << "FOREIGN KEY constraint failed" << QString() << QString() << QString();
    const QStringList postgresSetup{"DROP TABLE IF EXISTS {T}", "DROP TABLE IF EXISTS {T}p",
                                    "CREATE TABLE {T}p (id INTEGER PRIMARY KEY)", deferredKey};
    // Counts the transaction-id locks held by this connection's backend; a plain select takes
    // none, so 0 means no write transaction is left.
    const QString postgresLocks =
        QStringLiteral("SELECT count(*) FROM pg_locks WHERE pid = pg_backend_pid() AND locktype = 'transactionid'");
    // The plain row needs no failing statement; the next row adds one, a select from a table the
    // setup never makes.
    QTest::newRow("postgresql") << "postgresql" << postgresSetup << "violates foreign key constraint" << QString()
                                << postgresLocks << "0";
    // The server turns the commit of a transaction that a failed statement aborted into a
    // rollback and says nothing of it; the message still says what failed.
    QTest::newRow("postgresql, after a failed statement")
        << "postgresql" << postgresSetup << "Could not commit transaction" << "SELECT * FROM {T}_missing"
        << postgresLocks << "0";
    // The trigger raises an exception whose text holds a doubled quote, a line comment mark, a
    // percent sign and a block comment. The setup statement therefore checks that literals are
    // kept whole, and the refusal checks that the message arrives unchanged. The monitoring count
    // is 1 because the counting query runs in a transaction of its own.
    QTest::newRow("firebird") << "firebird"
                              << QStringList{"CREATE TABLE {T} (V VARCHAR(20), P INTEGER)",
                                             "CREATE EXCEPTION {T}_REFUSED 'Refused; it''s -- 100% /* so */'",
                                             "CREATE TRIGGER {T}_COMMIT ON TRANSACTION COMMIT AS BEGIN "
                                             "IF (EXISTS (SELECT 1 FROM {T} WHERE V = 'changed')) THEN EXCEPTION {T}_REFUSED; END"}
                              << "Refused; it's -- 100% /* so */" << QString()
                              << "SELECT COUNT(*) FROM MON$TRANSACTIONS WHERE MON$ATTACHMENT_ID = CURRENT_CONNECTION"
                              << "1";
}

// A commit the server refuses raises its refusal and leaves no transaction behind: the
// changes are gone, no lock is held, and the connection goes on. A connection closed in a
// transaction ends it too, and leaves nothing on the server.
void TestQtSqlConnection::refusedCommitAndCloseEndTheTransaction()
{
    QFETCH(QString, provider);
    QFETCH(QStringList, setup);
    QFETCH(QString, refusal);
    QFETCH(QString, failing);
    QFETCH(QString, openTransactions);
    QFETCH(QString, noneLeft);
    REQUIRE_SERVER(provider, server);

    std::unique_ptr<TQtSqlConnection> connection = OpenConnection(server);
    std::unique_ptr<TNativeQuery> query = connection->CreateQuery();
    for (const QString &statement : setup)
        Run(*query, statement);
    // The kept row has a NULL p, so it satisfies the foreign key.
    Run(*query, QStringLiteral("INSERT INTO {T} (v) VALUES ('kept')"));

    connection->StartTransaction();
    // Sets p to 1, a key with no parent row, and v to 'changed', which the Firebird trigger
    // refuses; neither is checked before the commit.
    Run(*query, QStringLiteral("UPDATE {T} SET v = 'changed', p = 1"));
    // Only the row with a failing statement runs one; it must raise and leave the transaction for
    // the commit to end.
    if (!failing.isEmpty())
        QVERIFY_THROWS_EXCEPTION(EQVRException, Run(*query, failing));
    try {
        connection->Commit();
        QFAIL("the commit must be refused");
    } catch (const EQVRException &E) {
        QVERIFY2(E.Message().contains(refusal), qPrintable(E.Message()));
    }
    // The refused commit must have undone the update, so v is back to kept.
    QCOMPARE(Rows(*query, QStringLiteral("SELECT v FROM {T}")), QStringList{"kept"});
    // With no transaction left, the lock or monitoring query gives its bare count.
    if (!openTransactions.isEmpty())
        QCOMPARE(Rows(*query, openTransactions), QStringList{noneLeft});
    QVERIFY(!connection->InTransaction());

    // The connection goes on with transactions of its own.
    connection->StartTransaction();
    Run(*query, QStringLiteral("UPDATE {T} SET v = 'fine'"));
    connection->Commit();
    QVERIFY(!connection->InTransaction());
    if (!openTransactions.isEmpty())
        QCOMPARE(Rows(*query, openTransactions), QStringList{noneLeft});

    connection->StartTransaction();
    Run(*query, QStringLiteral("UPDATE {T} SET v = 'open'"));
    // The query is destroyed and the connection closed with the update still uncommitted, so Close
    // itself must end the transaction.
    query.reset();
    connection->Close();
    QVERIFY(!connection->InTransaction());
    // A second connection must see fine, not open, so the closed connection's change was rolled
    // back.
    std::unique_ptr<TQtSqlConnection> again = OpenConnection(server);
    std::unique_ptr<TNativeQuery> check = again->CreateQuery();
    QCOMPARE(Rows(*check, QStringLiteral("SELECT v FROM {T}")), QStringList{"fine"});
    // On Firebird exactly one user attachment may remain, the new one; on the others an update of
    // the same rows must go through.
    if (server.Provider == TNativeProvider::InterBase)
        QCOMPARE(Rows(*check, QStringLiteral("SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE MON$SYSTEM_FLAG = 0")),
                 QStringList{"1"});
    else
        Run(*check, QStringLiteral("UPDATE {T} SET v = 'other'"));
    // Only PostgreSQL drops the tables here, matching the drops at the start of its setup.
    if (server.Provider == TNativeProvider::PostgreSQL) {
        Run(*check, QStringLiteral("DROP TABLE {T}"));
        Run(*check, QStringLiteral("DROP TABLE {T}p"));
    }
}

void TestQtSqlConnection::badInput_data()
{
    QTest::addColumn<QString>("provider");
    QTest::addColumn<QString>("fault");

    // Builds every pair of provider and fault except those the existing comment rules out.
    for (const char *name : {"sqlite", "postgresql", "mysql", "firebird"}) {
        for (const char *fault : {"wrong password", "missing database", "server down", "syntax error"}) {
            const QString p = QString::fromLatin1(name);
            const QString f = QString::fromLatin1(fault);
            // SQLite has no log-on or server; the embedded Firebird engine has no server and
            // does not check passwords.
            if (p == QLatin1String("sqlite") && (f == QLatin1String("wrong password") || f == QLatin1String("server down")))
                continue;
            // The two Firebird faults run only when a Firebird host is given in the environment.
            if (p == QLatin1String("firebird") && (f == QLatin1String("wrong password") || f == QLatin1String("server down"))
                && Env(QStringLiteral("CORVANTHE_FB_HOST")).isEmpty())
                continue;
            // Row tags join provider and fault, such as "mysql server down".
            QTest::newRow(qPrintable(p + QLatin1Char(' ') + f)) << p << f;
        }
    }
}

void TestQtSqlConnection::badInput()
{
    QFETCH(QString, provider);
    QFETCH(QString, fault);
    REQUIRE_SERVER(provider, server);

    // A password with a semicolon and a brace stands in when the server has none, so the leak
    // check at the end always has a non-empty password to look for.
    const QString password = server.Password.isEmpty() ? QStringLiteral("Unused;Pass}word") : server.Password;
    TServer bad = server;
    bad.Password = password;
    // A missing database is a server-side name for PostgreSQL and MySQL, and a path under a folder
    // that does not exist for the other two; port 1 stands for a server that is down.
    if (fault == QLatin1String("wrong password"))
        bad.Password = password + QStringLiteral("-wrong");
    else if (fault == QLatin1String("missing database"))
        bad.Database = server.Provider == TNativeProvider::PostgreSQL || server.Provider == TNativeProvider::MySQL
            ? QStringLiteral("corvanthe_missing")
            : folder.path() + QStringLiteral("/no/such/folder/missing.db");
    else if (fault == QLatin1String("server down"))
        bad.Port = 1;

    // Qt's connection list before the attempt; a failed Open must leave it the same, with no
    // connection left registered.
    const QStringList namesBefore = QSqlDatabase::connectionNames();
    TQtSqlConnection connection(server.Provider);
    // Only the syntax-error row connects with the real settings.
    Configure(connection, fault == QLatin1String("syntax error") ? server : bad);
    QString message;
    try {
        connection.Open();
        // Getting here with any other fault means a bad connection opened, which fails the test.
        QVERIFY(fault == QLatin1String("syntax error"));
        std::unique_ptr<TNativeQuery> query = connection.CreateQuery();
        query->SetSQLText(QStringLiteral("SELEC name FROM nowhere WHERE id = :id"));
        // id is bound so the bad statement goes through the binding path, not as raw text.
        query->FindParam(QStringLiteral("id"))->SetValue(1);
        try {
            query->Open();
            QFAIL("the statement ran");
        } catch (const EQVRException &e) {
            message = e.Message();
        }
        // After the failed Open the query is inactive, and the same query then runs SELECT 1 on
        // the same connection.
        QVERIFY(!query->Active());
        // The connection stays usable after a failed statement.
        const QString from = server.Provider == TNativeProvider::InterBase ? QStringLiteral(" FROM RDB$DATABASE") : QString();
        query->SetSQLText(QStringLiteral("SELECT 1") + from);
        query->Open();
        QCOMPARE(query->FieldAsString(0), QStringLiteral("1"));
    } catch (const EQVRException &e) {
        QVERIFY2(fault != QLatin1String("syntax error"), qPrintable(e.Message()));
        message = e.Message();
        QVERIFY(!connection.Connected());
        QCOMPARE(QSqlDatabase::connectionNames(), namesBefore);
    }
    qInfo("%s", qPrintable(message));
    QVERIFY(!message.trimmed().isEmpty());
    // Neither the password used nor its wrong variant may appear in the message.
    QVERIFY2(!message.contains(password) && !message.contains(bad.Password), qPrintable(message));
}

void TestQtSqlConnection::failedFetchIsNoEndOfRows_data()
{
    QTest::addColumn<QString>("provider");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("told");

    // The second row fails only when it is fetched, after the first came back.
    QTest::newRow("sqlite") << "sqlite"
                            << "SELECT abs(n) FROM (SELECT 1 AS n UNION ALL SELECT -9223372036854775807 - 1)"
                            << "integer overflow";
    // In the sqlite row the second value is the smallest 64-bit integer, whose absolute value does
    // not fit, so abs fails on that row only. Here the first row gives 10 / 2, and the second
    // divides by 3 - 3.
    QTest::newRow("firebird") << "firebird"
                              << "SELECT 10 / (3 - n) FROM (SELECT 1 AS n FROM RDB$DATABASE "
                                 "UNION ALL SELECT 3 FROM RDB$DATABASE)"
                              << "divide by zero";
}

void TestQtSqlConnection::failedFetchIsNoEndOfRows()
{
    QFETCH(QString, provider);
    QFETCH(QString, sql);
    QFETCH(QString, told);
    REQUIRE_SERVER(provider, server);

    TQtSqlConnection connection(server.Provider);
    Configure(connection, server);
    connection.Open();
    std::unique_ptr<TNativeQuery> query = connection.CreateQuery();
    query->SetSQLText(sql);
    query->Open();
    // The first row came back with a value before the failing one.
    QVERIFY(!query->Eof());
    QVERIFY(!query->FieldAsString(0).isEmpty());
    try {
        // Next must raise the server's error, matched without regard to case, instead of reporting
        // Eof.
        query->Next();
        QFAIL("the failed fetch read as the end of the rows");
    } catch (const EQVRException &e) {
        QVERIFY2(e.Message().contains(told, Qt::CaseInsensitive), qPrintable(e.Message()));
    }
}

// Only PostgreSQL; skipped or failed like the others when no server is given.
void TestQtSqlConnection::postgresCastsAndBodiesWithParameters()
{
    REQUIRE_SERVER(QStringLiteral("postgresql"), server);
    std::unique_ptr<TQtSqlConnection> connection = OpenConnection(server);
    std::unique_ptr<TNativeQuery> query = connection->CreateQuery();

    // Raw text: nothing is assigned, so the colons reach the server untouched.
    query->SetSQLText(QStringLiteral("SELECT '7'::int + 1, $$:body$$ -- :c"));
    query->Open();
    QCOMPARE(query->FieldAsString(0), QStringLiteral("8"));
    QCOMPARE(query->FieldAsString(1), QStringLiteral(":body"));

    // Now A is assigned, and it matches a regardless of case. :a::int becomes ?::int, the quoted
    // literal and the $q$ body keep their text, :"a" binds the same parameter as :a, and the
    // commented :c is ignored. 41 + 1 gives 42.
    query->SetSQLText(QStringLiteral("SELECT :a::int + 1, ':a' || $q$:b$q$, :\"a\"::text -- :c"));
    query->FindParam(QStringLiteral("A"))->SetValue(QStringLiteral("41"));
    query->Open();
    QCOMPARE(query->FieldAsString(0), QStringLiteral("42"));
    QCOMPARE(query->FieldAsString(1), QStringLiteral(":a:b"));
    QCOMPARE(query->FieldAsString(2), QStringLiteral("41"));
}

void TestQtSqlConnection::mysqlEscapedQuotesWithParameters()
{
    REQUIRE_SERVER(QStringLiteral("mysql"), server);
    std::unique_ptr<TQtSqlConnection> connection = OpenConnection(server);
    std::unique_ptr<TNativeQuery> query = connection->CreateQuery();
    // The backslash-escaped quote keeps :x inside the literal, and # starts a comment that hides
    // :b, so a is the only parameter.
    query->SetSQLText(QStringLiteral("SELECT 'O\\'Brien :x', :a # :b"));
    query->FindParam(QStringLiteral("a"))->SetValue(5);
    query->Open();
    QCOMPARE(query->FieldAsString(0), QStringLiteral("O'Brien :x"));
    QCOMPARE(query->FieldAsString(1), QStringLiteral("5"));
}

void TestQtSqlConnection::databaseNames_data()
{
    QTest::addColumn<QString>("provider");
    QTest::newRow("postgresql") << "postgresql";
    QTest::newRow("mysql") << "mysql";
}

void TestQtSqlConnection::databaseNames()
{
    QFETCH(QString, provider);
    REQUIRE_SERVER(provider, server);
    TQtSqlConnection connection(server.Provider);
    Configure(connection, server);
    // With the database cleared, DatabaseNames connects to the server alone, lists the names with
    // the given statement, and leaves the connection open.
    connection.SetDatabase(QString());
    const QStringList names = connection.DatabaseNames(server.Provider == TNativeProvider::PostgreSQL
                                                           ? QStringLiteral("SELECT datname FROM pg_database")
                                                           : QStringLiteral("SHOW DATABASES"));
    QVERIFY2(names.contains(server.Database), qPrintable(names.join(QLatin1Char(','))));
    QVERIFY(connection.Connected());

    // Connecting afterwards reaches the database asked for, not the server connection.
    connection.SetDatabase(server.Database);
    connection.Open();
    std::unique_ptr<TNativeQuery> query = connection.CreateQuery();
    query->SetSQLText(server.Provider == TNativeProvider::PostgreSQL ? QStringLiteral("SELECT current_database()")
                                                                      : QStringLiteral("SELECT DATABASE()"));
    query->Open();
    QCOMPARE(query->FieldAsString(0), server.Database);
}

void TestQtSqlConnection::connectionNamesAreOwnAndRemoved()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString file = folder.path() + QStringLiteral("/names.db");
    // first is on the heap so it can be destroyed while its query lives on.
    auto first = std::make_unique<TQtSqlConnection>(TNativeProvider::SQLite);
    TQtSqlConnection second(TNativeProvider::SQLite);
    first->SetDatabase(file);
    second.SetDatabase(file);
    first->Open();
    second.Open();
    QVERIFY(!first->ConnectionName().isEmpty());
    // Two connections to one file get distinct names, so neither replaces the other in Qt's global
    // list.
    QVERIFY(first->ConnectionName() != second.ConnectionName());
    QVERIFY(QSqlDatabase::connectionNames().contains(first->ConnectionName()));

    std::unique_ptr<TNativeQuery> query = first->CreateQuery();
    query->SetSQLText(QStringLiteral("SELECT 1 UNION SELECT 2"));
    query->Open();
    QVERIFY(!query->Eof());

    const QString firstName = first->ConnectionName();
    // Close removes the name from Qt's list and leaves the query at Eof; opening the query again
    // raises.
    first->Close();
    QVERIFY(!QSqlDatabase::connectionNames().contains(firstName));
    QVERIFY(query->Eof());
    QVERIFY_THROWS_EXCEPTION(EQVRException, query->Open());

    // A query may outlive its connection object.
    first.reset();
    QVERIFY_THROWS_EXCEPTION(EQVRException, query->Open());

    const QString secondName = second.ConnectionName();
    second.Close();
    QVERIFY(!QSqlDatabase::connectionNames().contains(secondName));
}

void TestQtSqlConnection::odbcConnectStringQuotesValuesThatNeedIt()
{
    TQtSqlConnection connection(TNativeProvider::ODBC);
    connection.SetConnectAttribute(QStringLiteral("DRIVER"), QStringLiteral("FreeTDS"));
    connection.SetConnectAttribute(QStringLiteral("TDS_Version"), QStringLiteral("7.4"));
    connection.SetHost(QStringLiteral("127.0.0.1"));
    connection.SetPort(1433);
    connection.SetDatabase(QStringLiteral("db;x"));
    connection.SetUserName(QStringLiteral("u"));
    connection.SetPassword(QStringLiteral("p;w}d={x"));
    // The key is matched without regard to case, so this replaces the DRIVER value while keeping
    // its first spelling and place.
    connection.SetConnectAttribute(QStringLiteral("driver"), QStringLiteral("FreeTDS}"));
    // The connection settings follow the extra attributes in a fixed order. A value holding ";" or
    // a brace is wrapped in braces with each "}" doubled: db;x becomes {db;x}, and the driver
    // value gets three closing braces.
    QCOMPARE(connection.OdbcConnectString(),
             QStringLiteral("DRIVER={FreeTDS}}};TDS_Version=7.4;SERVER=127.0.0.1;PORT=1433;DATABASE={db;x};"
                            "UID=u;PWD={p;w}}d={x}"));
    connection.SetConnectAttribute(QStringLiteral("DRIVER"), QStringLiteral("Oracle 21 ODBC driver"));
    connection.SetHost(QStringLiteral(" h"));
    connection.SetUserName(QStringLiteral("a@b(c)"));
    connection.SetPassword(QString());
    // A value with only inner blanks stays bare. A leading blank, or "@" with parentheses, brings
    // braces. An empty password leaves out PWD.
    QCOMPARE(connection.OdbcConnectString(),
             QStringLiteral("DRIVER=Oracle 21 ODBC driver;TDS_Version=7.4;SERVER={ h};PORT=1433;DATABASE={db;x};UID={a@b(c)}"));
}

void TestQtSqlConnection::odbcFailureHidesConnectString()
{
    // Needs Qt's ODBC plug-in and skips without it.
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QODBC")))
        QSKIP("the Qt ODBC plug-in is not installed");
    const QStringList namesBefore = QSqlDatabase::connectionNames();
    TQtSqlConnection connection(TNativeProvider::ODBC);
    connection.SetConnectAttribute(QStringLiteral("DRIVER"), QStringLiteral("No Such Driver"));
    connection.SetUserName(QStringLiteral("someone"));
    connection.SetPassword(QStringLiteral("Hidden;Pass}word"));
    try {
        connection.Open();
        QFAIL("connected without a driver");
    } catch (const EQVRException &e) {
        // The message must exist but hold neither part of the password nor the driver value as
        // written in the connect string, with its closing brace.
        QVERIFY(!e.Message().isEmpty());
        QVERIFY2(!e.Message().contains(QLatin1String("Hidden")), qPrintable(e.Message()));
        QVERIFY2(!e.Message().contains(QLatin1String("No Such Driver}")), qPrintable(e.Message()));
    }
    QVERIFY(!connection.Connected());
    QCOMPARE(QSqlDatabase::connectionNames(), namesBefore);
}

void TestQtSqlConnection::errorMessageSaysWhatFailed_data()
{
    QTest::addColumn<QString>("driverText");
    QTest::addColumn<QString>("databaseText");
    QTest::addColumn<QString>("message");
    // Database text with words wins, trimmed of its trailing blank.
    QTest::newRow("the database's reason") << "QPSQL: Unable to create query"
                                           << "ERROR:  relation \"t\" does not exist\n(42P01) "
                                           << "ERROR:  relation \"t\" does not exist\n(42P01)";
    // A bare "()" or a blank database text has no word, so the driver text is used; with neither
    // text, a fixed message.
    QTest::newRow("an empty code in parentheses")
        << "QPSQL: Could not commit transaction" << "()" << "QPSQL: Could not commit transaction";
    QTest::newRow("no database text") << "QMYSQL: Unable to commit transaction" << " "
                                      << "QMYSQL: Unable to commit transaction";
    QTest::newRow("neither") << "" << "" << "Unknown database error.";
}

// Whatever the driver, the message says what failed: a database text without a word does not
// stand in for the driver's.
void TestQtSqlConnection::errorMessageSaysWhatFailed()
{
    QFETCH(QString, driverText);
    QFETCH(QString, databaseText);
    QFETCH(QString, message);
    const TQtSqlConnection connection(TNativeProvider::SQLite);
    // ErrorMessage needs no open connection, so a SQLite connection serves for every driver's
    // text.
    QCOMPARE(connection.ErrorMessage(QSqlError(driverText, databaseText, QSqlError::TransactionError)), message);
}

void TestQtSqlConnection::silentServerGivesUpAfterTheTimeout_data()
{
    QTest::addColumn<int>("provider");
    // true for the rows whose request is dropped, false for those where the connection is taken
    // and never answered.
    QTest::addColumn<bool>("queueFull");
    // The user stops waiting after this many calls of the wait hook; 0: never.
    QTest::addColumn<int>("cancelAfter");
    QTest::newRow("postgresql, request dropped") << int(TNativeProvider::PostgreSQL) << true << 0;
    QTest::newRow("postgresql, no answer") << int(TNativeProvider::PostgreSQL) << false << 0;
    QTest::newRow("mysql, request dropped") << int(TNativeProvider::MySQL) << true << 0;
    QTest::newRow("mysql, no answer") << int(TNativeProvider::MySQL) << false << 0;
    QTest::newRow("firebird, request dropped") << int(TNativeProvider::InterBase) << true << 0;
    // Firebird's client waits minutes for a server that took the connection.
    QTest::newRow("firebird, no answer") << int(TNativeProvider::InterBase) << false << 0;
    // Cancelled: given up at once, however long the library would still wait.
    QTest::newRow("postgresql, no answer, cancelled") << int(TNativeProvider::PostgreSQL) << false << 5;
    QTest::newRow("mysql, request dropped, cancelled") << int(TNativeProvider::MySQL) << true << 5;
    QTest::newRow("firebird, no answer, cancelled") << int(TNativeProvider::InterBase) << false << 5;
}

namespace {

// A connection to the repository of a server that never answers.
void AimAtSilentServer(TQtSqlConnection &Connection, int Port)
{
    // Firebird takes host and port inside the database string, in host/port:path form; the others
    // take them as separate settings.
    if (Connection.Provider() == TNativeProvider::InterBase) {
        Connection.SetDatabase(QStringLiteral("127.0.0.1/%1:/nowhere/repository.fdb").arg(Port));
    } else {
        Connection.SetHost(QStringLiteral("127.0.0.1"));
        Connection.SetPort(Port);
        Connection.SetDatabase(QStringLiteral("repository"));
    }
    Connection.SetUserName(QStringLiteral("someone"));
    Connection.SetPassword(QStringLiteral("secret"));
}

} // namespace

void TestQtSqlConnection::silentServerGivesUpAfterTheTimeout()
{
    QFETCH(int, provider);
    QFETCH(bool, queueFull);
    QFETCH(int, cancelAfter);
    const QStringList namesBefore = QSqlDatabase::connectionNames();
    auto server = std::make_unique<TSilentServer>(queueFull);
    // The silent server listens on a port of its own, given in Port.
    QVERIFY(server->Port > 0);
    TQtSqlConnection connection{TNativeProvider(provider)};
    AimAtSilentServer(connection, server->Port);
    // A new connection starts with the default timeout.
    QCOMPARE(connection.ConnectTimeout(), TNativeConnection::DefaultConnectTimeout);
    // Cancelled rows allow 60 seconds, so only the cancel can end the wait early; the others give
    // up after 2.
    connection.SetConnectTimeout(cancelAfter ? 60 : 2);
    // The waiting thread's window is kept alive meanwhile, and hears when the wait is over.
    QList<TNativeWait> stages;
    // Records every stage and returns true to cancel once the count reaches cancelAfter. The count
    // is at least 1 after the first append, so cancelAfter 0 never cancels; with 5, the fifth call
    // cancels.
    SetNativeWaitHook([&stages, cancelAfter](TNativeWait Stage) {
        stages << Stage;
        return stages.size() == cancelAfter;
    });
    QElapsedTimer waited;
    waited.start();
    QString failure;
    // A cancel is caught before other failures so that failure tells the two apart.
    try {
        connection.Open();
    } catch (const EQVRCancelled &e) {
        failure = QStringLiteral("cancelled: ") + e.Message();
    } catch (const EQVRException &e) {
        failure = e.Message();
    }
    const qint64 elapsed = waited.elapsed();
    // The hook is removed before the checks, so a failing check leaves none behind for later
    // tests.
    SetNativeWaitHook(nullptr);
    QVERIFY(!connection.Connected());
    QVERIFY(!stages.isEmpty());
    // Every attempt gives exactly one Ends stage, and it comes last.
    QCOMPARE(stages.count(TNativeWait::Ends), 1);
    QCOMPARE(stages.last(), TNativeWait::Ends);
    if (cancelAfter) {
        // Said as it happened: cancelled, and no failure.
        QCOMPARE(failure, QStringLiteral("cancelled: ") + ConnectCancelledText);
        // Five wait calls, the fifth of which cancels, plus Ends make 6 stages.
        QCOMPARE(stages.size(), cancelAfter + 1);
        QVERIFY2(elapsed < 2000, qPrintable(QString::number(elapsed)));
    } else {
        // Said as it happened: given up after the timeout.
        QCOMPARE(failure, TQtSqlConnection::TimeoutText(2, QString()));
        // Close to the 2-second timeout: at least 1.5 seconds and under 10.
        QVERIFY2(elapsed >= 1500 && elapsed < 10000, qPrintable(QString::number(elapsed)));
        // The hook keeps being called while the attempt waits, at least ten times within the
        // timeout.
        QVERIFY2(stages.size() >= 10, qPrintable(QString::number(stages.size())));
    }
    // The attempt given up ends once the server is gone, and leaves no Qt connection behind.
    server.reset();
    // The attempt given up keeps running after Open returns; once the server is gone,
    // OpensUnderWay must fall to 0 within 20 seconds.
    QTRY_COMPARE_WITH_TIMEOUT(TQtSqlConnection::OpensUnderWay(), 0, 20000);
    QCOMPARE(QSqlDatabase::connectionNames(), namesBefore);
}

namespace {

// Command-line switch that makes main run AbandonAndEnd instead of the tests.
const char AbandonSwitch[] = "--abandon-and-end";

// A process that gives up a Firebird connection to a server that took it and never answers, the
// server still there, and then ends as the program does.
int AbandonAndEnd()
{
    auto *server = new TSilentServer(false); // stays until the process ends
    TQtSqlConnection connection{TNativeProvider::InterBase};
    connection.SetDatabase(QStringLiteral("127.0.0.1/%1:/nowhere/repository.fdb").arg(server->Port));
    connection.SetUserName(QStringLiteral("someone"));
    connection.SetPassword(QStringLiteral("secret"));
    // One second, so Open gives up quickly while the client library keeps waiting.
    connection.SetConnectTimeout(1);
    // Exit codes tell the parent what went wrong. 2 means Open succeeded. 3 means the count of
    // attempts under way was not exactly 1. 4 means EndProcessIfOpensUnderWay returned instead of
    // ending the process with 7.
    try {
        connection.Open();
        return 2;
    } catch (const EQVRException &) {
    }
    if (TQtSqlConnection::OpensUnderWay() != 1)
        return 3;
    EndProcessIfOpensUnderWay(7);
    return 4;
}

} // namespace

// The attempt given up waits inside the client library for minutes; the process ends at once,
// without the library's clean-up, which would wait for it and then crash.
void TestQtSqlConnection::processEndsWhileAnAttemptStillWaits()
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    QElapsedTimer waited;
    waited.start();
    // Runs this same program with the switch, its output forwarded to the test's own.
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(AbandonSwitch)});
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    // 7 is the code AbandonAndEnd passes to EndProcessIfOpensUnderWay, so the child ended there
    // and not by returning.
    QCOMPARE(child.exitCode(), 7);
    // Far shorter than the minutes the library's own wait would take.
    QVERIFY2(waited.elapsed() < 30000, qPrintable(QString::number(waited.elapsed())));
    // With nothing under way, nothing happens.
    EndProcessIfOpensUnderWay(9);
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The switch is checked before QTest parses the arguments, so the child never runs the tests.
    if (argc == 2 && qstrcmp(argv[1], AbandonSwitch) == 0)
        return AbandonAndEnd();
    TestQtSqlConnection test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_qtsqlconnection.moc"
