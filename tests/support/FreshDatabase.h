#pragma once

// A fresh empty database for one test, on each engine the tests run on here (TestEngines.h):
// a folder for the local engine, a file for SQLite, a database of its own on the PostgreSQL and
// MariaDB servers, and a database file in the Firebird server's folder. The destructor removes
// it, also when the test fails or an exception unwinds through it.
//
// Names are "corvanthe_fresh_<pid>_<n>" (with an extension for files), unique per process and per
// database, so parallel test programs never meet. A program that crashed leaves its databases
// behind; whoever makes the next fresh database of that engine removes every one whose process
// is gone (or whose number this process has not handed out yet: its pid was reused), and
// "tools/test-servers.sh stop" removes the servers' folder with all of them. The local and SQLite
// ones live in <temporary folder>/corvanthe-fresh-<uid>/.
//
// The servers' databases are made and dropped over Qt SQL on a session of the test user, apart
// from the program's drivers under test. A Firebird database is a copy of the empty database that
// the test servers made for the test user at start (CORVANTHE_FB_TEMPLATE), which costs nothing,
// where CREATE DATABASE through the server costs a second.

#include "TestEngines.h"
#include "TestServers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <memory>
#include <signal.h>
#include <unistd.h>

#include "zDBConnection.h"
#include "zDBDriverFactory.h"
#include "zMiscUtils.h"
#include "zQVRException.h"
#include "zSettingsList.h"

// The "driverId" column of a test that runs on every engine (or on those that pass the filter),
// one row each, named by its driver id.
template <class TFilter>
void AddTestEngineRows(TFilter Filter)
{
    QTest::addColumn<QString>("driverId");
    for (const TTestEngine &engine : TestEngines())
        if (Filter(engine))
            QTest::newRow(qPrintable(engine.DriverId)) << engine.DriverId;
}

inline void AddTestEngineRows()
{
    AddTestEngineRows([](const TTestEngine &) { return true; });
}

// The parameters a driver connection of the engine needs for the database of Server: its folder,
// its file, its name on the server, or the path of a Firebird file.
inline void FillEngineParams(const TTestEngine &Engine, const TTestServer &Server, TQVRSettingsList &Params)
{
    switch (Engine.Kind) {
    case TTestEngineKind::Folder:
        Params.SetValue(ParamDatabaseDirectory, Server.Database + u'/');
        return;
    case TTestEngineKind::File:
        Params.SetValue(ParamDatabaseFile, Server.Database);
        return;
    case TTestEngineKind::ServerDatabase:
        Params.SetValue(ParamHost, Server.Host);
        Params.SetValue(ParamPort, Server.Port);
        Params.SetValue(ParamDatabaseName, Server.Database);
        break;
    case TTestEngineKind::ServerFile:
        Params.SetValue(ParamDatabaseName, Server.FirebirdName());
        break;
    }
    Params.SetValue(ParamUserName, Server.User);
    Params.SetValue(ParamPassword, Server.Password);
}

// Points the program folder at the build tree when the shipped definition of the DBID is not
// where the program looks (a test executable lies apart from the definitions).
inline void UseShippedDefinition(const QString &DBID)
{
    const QString relative = QStringLiteral("definitions/") + DBID + QStringLiteral(".def");
    const QString build = qEnvironmentVariable("CORVANTHE_BUILD_DIR");
    if (!QFileInfo::exists(AppFolder() + relative) && !build.isEmpty() && QFileInfo::exists(build + u'/' + relative))
        SetAppFolder(build);
}

namespace freshdatabase {

inline const QString NamePrefix = QStringLiteral("corvanthe_fresh_");

// The last number this process handed out.
inline std::atomic<int> &LastNumber()
{
    static std::atomic<int> number{0};
    return number;
}

inline QString NewName()
{
    return NamePrefix + QString::number(getpid()) + u'_' + QString::number(++LastNumber());
}

// The process id and number of a name that NewName made, whatever follows them (an extension,
// "-journal"); false for every other name.
inline bool ParseName(const QString &Name, qint64 &Pid, qint64 &Number)
{
    static const QRegularExpression pattern(QStringLiteral("^corvanthe_fresh_([0-9]{1,9})_([0-9]{1,9})(?:[^0-9].*)?$"),
                                            QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = pattern.match(Name);
    if (!match.hasMatch())
        return false;
    Pid = match.captured(1).toLongLong();
    Number = match.captured(2).toLongLong();
    return Pid > 0;
}

// A database left behind: its process is gone, or its pid is ours and its number was never
// handed out here (a crashed program had our pid before).
inline bool IsLeftover(const QString &Name)
{
    qint64 pid = 0;
    qint64 number = 0;
    if (!ParseName(Name, pid, number))
        return false;
    if (pid == getpid())
        return number > LastNumber().load();
    return kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

// The folder of the local engine's and SQLite's fresh databases.
inline QString FileFolder()
{
    const QString folder = QDir::tempPath() + QStringLiteral("/corvanthe-fresh-") + QString::number(getuid());
    if (QDir().mkpath(folder))
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return folder;
}

// Removes a folder or file database with whatever its engine wrote beside it.
inline void RemoveFiles(const QString &Path)
{
    if (QFileInfo(Path).isDir()) {
        QDir(Path).removeRecursively();
        return;
    }
    for (const char *suffix : {"", "-journal", "-wal", "-shm"})
        QFile::remove(Path + QLatin1String(suffix));
}

// Removes the leftovers among the entries of a folder. Made before the next name is handed out, so
// that a leftover of a crashed program that had this pid cannot hold that name.
inline void SweepFolder(const QString &Folder)
{
    const QStringList entries = QDir(Folder).entryList({NamePrefix + u'*'}, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries)
        if (IsLeftover(entry))
            RemoveFiles(Folder + u'/' + entry);
}

// A session of the test user on a server's fixture database, for making and dropping databases.
class TAdminSession
{
public:
    TAdminSession(const TTestEngine &Engine, const TTestServer &Server)
        : FName(QStringLiteral("corvanthe-fresh-admin-%1").arg(++Sessions()))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(Engine.QtDriver, FName);
        db.setHostName(Server.Host);
        if (!Server.Port.isEmpty())
            db.setPort(Server.Port.toInt());
        db.setDatabaseName(TestServerVariable(Server.Prefix, "DATABASE"));
        db.setUserName(Server.User);
        db.setPassword(Server.Password);
        FOpen = db.open();
        if (!FOpen)
            FError = QStringLiteral("cannot reach the %1 server: %2").arg(Engine.DriverId, db.lastError().text());
        for (const QString &statement : Engine.AdminSessionSQL)
            FOpen = FOpen && Exec(statement);
    }
    TAdminSession(const TAdminSession &) = delete;
    TAdminSession &operator=(const TAdminSession &) = delete;
    ~TAdminSession()
    {
        {
            QSqlDatabase db = QSqlDatabase::database(FName, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(FName);
    }

    bool IsOpen() const { return FOpen; }
    // The last failure.
    const QString &Error() const { return FError; }

    // Runs a statement; false with the server's message in Error.
    bool Exec(const QString &SQL)
    {
        QSqlQuery query(QSqlDatabase::database(FName, false));
        if (query.exec(SQL))
            return true;
        FError = SQL + QStringLiteral(": ") + query.lastError().text();
        return false;
    }

    // The first column of a query's rows.
    QStringList Column(const QString &SQL)
    {
        QStringList values;
        QSqlQuery query(QSqlDatabase::database(FName, false));
        if (!query.exec(SQL)) {
            FError = SQL + QStringLiteral(": ") + query.lastError().text();
            return values;
        }
        while (query.next())
            values.append(query.value(0).toString());
        return values;
    }

private:
    static int &Sessions()
    {
        static int count = 0;
        return count;
    }

    const QString FName;
    bool FOpen = false;
    QString FError;
};

inline bool DropServerDatabase(const TTestEngine &Engine, TAdminSession &Session, const QString &Name)
{
    for (const QString &statement : Engine.DropSQL)
        if (Session.Exec(statement.arg(Name)))
            return true;
    return false;
}

// Drops the server's leftover databases.
inline void SweepServer(const TTestEngine &Engine, TAdminSession &Session)
{
    for (const QString &name : Session.Column(Engine.ListSQL.arg(NamePrefix + u'%')))
        if (IsLeftover(name))
            DropServerDatabase(Engine, Session, name);
}

} // namespace freshdatabase

class TFreshDatabase
{
public:
    // DriverId: "dbisam4", "sqlite", "postgresql", "mysql", "interbase" (or an alias of the
    // registry). Never raises: a database that cannot be made leaves IsReady false.
    explicit TFreshDatabase(const QString &DriverId) : FDriverId(DriverId), FEngine(FindTestEngine(DriverId))
    {
        if (!FEngine) {
            FMissing = QStringLiteral("no test engine has the driver id \"%1\"").arg(DriverId);
            return;
        }
        switch (FEngine->Kind) {
        case TTestEngineKind::Folder:
        case TTestEngineKind::File:
            MakeFileDatabase();
            break;
        case TTestEngineKind::ServerDatabase:
            MakeServerDatabase();
            break;
        case TTestEngineKind::ServerFile:
            MakeServerFile();
            break;
        }
    }

    // Drops the database and what it holds.
    ~TFreshDatabase()
    {
        if (!FMade)
            return;
        if (FEngine->Kind == TTestEngineKind::ServerDatabase) {
            freshdatabase::TAdminSession session(*FEngine, FServer);
            if (!session.IsOpen() || !freshdatabase::DropServerDatabase(*FEngine, session, FName))
                qWarning("fresh database %s not dropped: %s", qPrintable(FName), qPrintable(session.Error()));
        } else {
            freshdatabase::RemoveFiles(FServer.Database);
        }
    }

    TFreshDatabase(const TFreshDatabase &) = delete;
    TFreshDatabase &operator=(const TFreshDatabase &) = delete;

    bool IsReady() const { return FMade; }
    // Why the database is not there.
    QString Missing() const { return FMissing; }
    // True when the engine's server is not configured at all: a test skips on a developer's
    // machine then, where any other failure fails it.
    bool ServerMissing() const { return FServerMissing; }
    QString DriverId() const { return FDriverId; }
    // A shipped definition of the engine's system (data/definitions).
    QString DBID() const { return FEngine ? FEngine->DBID : QString(); }
    // The database name on a server, the path of a file, or the folder of the local engine.
    QString Name() const { return FMade ? FServer.Database : QString(); }
    const TTestEngine *Engine() const { return FEngine; }
    // The server from the environment with Database set to this database; for the local engine
    // and SQLite only Database (the folder or file).
    const TTestServer &Server() const { return FServer; }

    void FillParams(TQVRSettingsList &Params) const
    {
        if (FEngine)
            FillEngineParams(*FEngine, FServer, Params);
    }

    // A driver connection to the database: CreateDBConnection, SetDBID with the shipped
    // definition (the program folder is pointed at the build tree when it is elsewhere), the
    // parameters, Connect. Raises what they raise, or when the database is not there.
    std::unique_ptr<TDBConnection> Connect() const
    {
        if (!FMade)
            throw EQVRException(QStringLiteral("no fresh database: ") + FMissing);
        UseShippedDefinition(DBID());
        std::unique_ptr<TDBConnection> connection = CreateDBConnection(FEngine->DriverId);
        connection->SetDBID(DBID());
        FillParams(*connection->Params);
        connection->Connect();
        return connection;
    }

private:
    void MakeFileDatabase()
    {
        const QString folder = freshdatabase::FileFolder();
        freshdatabase::SweepFolder(folder);
        FName = freshdatabase::NewName();
        FServer.Database = folder + u'/' + FName;
        if (FEngine->Kind == TTestEngineKind::Folder) {
            if (!QDir().mkdir(FServer.Database)) {
                FMissing = QStringLiteral("cannot make the folder ") + FServer.Database;
                return;
            }
        } else {
            FServer.Database += QStringLiteral(".db");
            QFile file(FServer.Database);
            if (!file.open(QIODevice::NewOnly | QIODevice::WriteOnly)) {
                FMissing = QStringLiteral("cannot make the file ") + FServer.Database;
                return;
            }
        }
        FMade = true;
    }

    bool ServerFromEnvironment()
    {
        if (TestServerFromEnvironment(FEngine->DriverId, FServer, FMissing))
            return true;
        FServerMissing = true;
        return false;
    }

    void MakeServerDatabase()
    {
        if (!ServerFromEnvironment())
            return;
        freshdatabase::TAdminSession session(*FEngine, FServer);
        if (session.IsOpen())
            freshdatabase::SweepServer(*FEngine, session);
        FName = freshdatabase::NewName();
        if (!session.IsOpen() || !session.Exec(FEngine->CreateSQL.arg(FName))) {
            FMissing = QStringLiteral("cannot make a fresh database (are the test servers of tools/test-servers.sh "
                                      "running?): ")
                       + session.Error();
            return;
        }
        FServer.Database = FName;
        FMade = true;
    }

    void MakeServerFile()
    {
        if (!ServerFromEnvironment())
            return;
        const QString folder = TestServerVariable(FServer.Prefix, "FOLDER");
        const QString source = TestServerVariable(FServer.Prefix, "TEMPLATE");
        if (folder.isEmpty() || source.isEmpty()) {
            FMissing = FServer.Prefix + QStringLiteral("FOLDER or TEMPLATE is not set: restart the test servers "
                                                       "(tools/test-servers.sh stop, then start)");
            return;
        }
        freshdatabase::SweepFolder(folder);
        FName = freshdatabase::NewName();
        const QString path = folder + u'/' + FName + QStringLiteral(".fdb");
        if (!QFile::copy(source, path) || !QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner)) {
            QFile::remove(path);
            FMissing = QStringLiteral("cannot copy %1 to %2").arg(source, path);
            return;
        }
        FServer.Database = path;
        FMade = true;
    }

    const QString FDriverId;
    const TTestEngine *const FEngine;
    QString FName;
    TTestServer FServer;
    QString FMissing;
    bool FServerMissing = false;
    bool FMade = false;
};

// Declares `Var`, a fresh database of the driver id. When it cannot be made the test skips on a
// developer's machine without the engine's server, and fails otherwise (and always under CI).
#define FRESH_DATABASE(Var, DriverId)                                                              \
    TFreshDatabase Var(DriverId);                                                                  \
    do {                                                                                           \
        if (!Var.IsReady()) {                                                                      \
            if (Var.ServerMissing())                                                               \
                SKIP_OR_FAIL(Var.Missing());                                                       \
            QFAIL(qPrintable(Var.Missing()));                                                      \
        }                                                                                          \
    } while (false)
