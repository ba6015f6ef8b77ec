#pragma once

// The database engines the tests run on here, one row each: the local engine, SQLite, and the
// PostgreSQL, MariaDB and Firebird servers that tools/test-servers.sh starts. Whatever a test
// needs to know per engine comes from its row, so that a new system is one row (and, when it
// keeps its databases in a new way, one new kind). A test that runs on every engine takes them as
// a data column (AddTestEngineRows in FreshDatabase.h).
//
// Qt Core only: the platform tests and the benchmarks include it, and they link no layer above
// the platform, nor Qt Test.

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// Where an engine keeps a database, which decides how a fresh one is made and removed.
enum class TTestEngineKind {
    Folder,         // a folder of table files, opened without a server
    File,           // one database file, opened without a server
    ServerDatabase, // a database of a server, made and dropped with SQL
    ServerFile      // a database file that the server opens by its path
};

struct TTestEngine
{
    QString DriverId;    // the row's name, and the driver id CreateDBConnection takes
    QStringList Aliases; // other names tests use for it ("local", "mariadb", "firebird")
    QString DBID;        // a shipped definition of the system (data/definitions)
    QString QtDriver;    // the Qt SQL driver of direct connections
    QString ServerPrefix; // of the server's environment variables; empty without a server
    QString SchemaSystem; // the repository schema script data/schema/repository-<system>.sql
    TTestEngineKind Kind;
    // A server database's administration, run on a session of the test user in the fixture
    // database: set-up of the session, the names of the test's databases ("%1": a LIKE pattern),
    // and the creation and removal of one ("%1": its name; the removals are tried in turn until
    // one succeeds).
    QStringList AdminSessionSQL;
    QString ListSQL;
    QString CreateSQL;
    QStringList DropSQL;

    bool HasServer() const { return !ServerPrefix.isEmpty(); }
};

inline const QList<TTestEngine> &TestEngines()
{
    static const QList<TTestEngine> engines = {
        {QStringLiteral("dbisam4"), {QStringLiteral("local")}, QStringLiteral("evalrepository"), QStringLiteral("QSQLITE"),
         QString(), QStringLiteral("local"), TTestEngineKind::Folder, {}, {}, {}, {}},
        {QStringLiteral("sqlite"), {}, QStringLiteral("sqlite3"), QStringLiteral("QSQLITE"), QString(),
         QStringLiteral("sqlite"), TTestEngineKind::File, {}, {}, {}, {}},
        {QStringLiteral("postgresql"), {}, QStringLiteral("postgresql9"), QStringLiteral("QPSQL"),
         QStringLiteral("CORVANTHE_PG_"), QStringLiteral("postgresql"), TTestEngineKind::ServerDatabase,
         {QStringLiteral("SET lock_timeout = '20s'"), QStringLiteral("SET client_min_messages = warning")},
         QStringLiteral("SELECT datname FROM pg_database WHERE datname LIKE '%1'"),
         QStringLiteral("CREATE DATABASE %1 ENCODING 'UTF8'"),
         // Sessions of the test user that a test left open are ended; an autovacuum worker (which
         // the test user may not end) is waited for.
         {QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)"), QStringLiteral("DROP DATABASE IF EXISTS %1")}},
        {QStringLiteral("mysql"), {QStringLiteral("mariadb")}, QStringLiteral("mysql5"), QStringLiteral("QMYSQL"),
         QStringLiteral("CORVANTHE_MYSQL_"), QStringLiteral("mysql"), TTestEngineKind::ServerDatabase,
         {QStringLiteral("SET SESSION lock_wait_timeout = 20")},
         QStringLiteral("SELECT schema_name FROM information_schema.schemata WHERE schema_name LIKE '%1'"),
         QStringLiteral("CREATE DATABASE %1 CHARACTER SET utf8mb4"), {QStringLiteral("DROP DATABASE IF EXISTS %1")}},
        {QStringLiteral("interbase"), {QStringLiteral("firebird")}, QStringLiteral("firebird25"), QStringLiteral("QIBASE"),
         QStringLiteral("CORVANTHE_FB_"), QStringLiteral("firebird"), TTestEngineKind::ServerFile, {}, {}, {}, {}},
    };
    return engines;
}

// The row of a driver id or alias, matched exactly; none for another name.
inline const TTestEngine *FindTestEngine(const QString &Name)
{
    for (const TTestEngine &engine : TestEngines())
        if (engine.DriverId == Name || engine.Aliases.contains(Name))
            return &engine;
    return nullptr;
}

// The folder of a system's test fixtures, tests/fixtures/<system>/ in the sources (the system
// named by its driver id, "msaccess" for the MS Access drivers).
inline QString TestFixturesFolder(const QString &System)
{
    return qEnvironmentVariable("CORVANTHE_SOURCE_DIR") + QStringLiteral("/tests/fixtures/") + System + u'/';
}
