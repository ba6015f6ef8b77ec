#pragma once

// One empty repository database on one of the five engines the repository runs on here: the
// local engine (a copy of the template the build makes), an SQLite file, and the PostgreSQL,
// MariaDB and Firebird servers that tools/test-servers.sh starts. The tables are made from the
// checked-in schema scripts and read and written directly through Qt SQL, beside the program's
// own code under test.
//
// The repository tables of a server database are shared by every test program that uses them,
// so the fixture holds the server's lock on them for as long as it lives; a Firebird fixture
// works on a copy of the fixture database of its own.

#include "RepositorySupport.h"
#include "TestServers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>
#include <QVariant>
#include <QVariantList>

#include "zQVRException.h"
#include "zRepository.h"
#include "zSettingsList.h"

namespace repositorytest {

inline const QStringList &RepositoryEngines()
{
    static const QStringList engines = {QStringLiteral("local"), QStringLiteral("sqlite"), QStringLiteral("postgresql"),
                                        QStringLiteral("mariadb"), QStringLiteral("firebird")};
    return engines;
}

// The "engine" column of a test that runs on every engine.
inline void AddEngineRows()
{
    QTest::addColumn<QString>("engine");
    for (const QString &engine : RepositoryEngines())
        QTest::newRow(qPrintable(engine)) << engine;
}

// Runs a test body so that an unexpected exception fails the test rather than ending the run.
inline void Guarded(const std::function<void()> &Body)
{
    try {
        Body();
    } catch (const EQVRException &e) {
        QTest::qFail(qPrintable(QStringLiteral("unexpected exception: ") + e.Message()), __FILE__, __LINE__);
    }
}

// Statements without values run as they are: some servers cannot prepare DDL.
inline bool RunStatement(QSqlQuery &Query, const QString &SQL, const QVariantList &Binds)
{
    if (Binds.isEmpty())
        return Query.exec(SQL);
    Query.prepare(SQL);
    for (const QVariant &bind : Binds)
        Query.addBindValue(bind);
    return Query.exec();
}

class TRepositoryFixture
{
public:
    explicit TRepositoryFixture(const QString &Engine) : Engine(Engine) {}
    TRepositoryFixture(const TRepositoryFixture &) = delete;
    TRepositoryFixture &operator=(const TRepositoryFixture &) = delete;
    virtual ~TRepositoryFixture()
    {
        CloseDirect();
        if (!FLockName.isEmpty()) {
            {
                QSqlDatabase db = QSqlDatabase::database(FLockName, false);
                db.close(); // ends the session and with it the lock
            }
            QSqlDatabase::removeDatabase(FLockName);
        }
    }

    const QString Engine;
    // The repository's connection settings, as the set-up dialog stores them.
    TQVRSettingsList Settings;

    // Makes the empty repository. False with the reason when the engine's server is not there;
    // a statement that fails is recorded as a failure of the running test.
    bool Prepare(QString &Missing)
    {
        if (Engine == QLatin1String("local"))
            return PrepareLocal(Missing);
        if (Engine == QLatin1String("sqlite")) {
            FDatabase = FDir.path() + QStringLiteral("/repository.db");
            Settings.SetValue(ParamDatabaseFile, FDatabase);
            Settings.SetValue(ParamDBID, QStringLiteral("sqlite3"));
        } else {
            TTestServer server;
            if (!TestServerFromEnvironment(Engine, server, Missing, FDir.path(), QStringLiteral("repository.fdb")))
                return false;
            if (Engine == QLatin1String("firebird")) {
                FDatabase = server.Database;
                Settings.SetValue(ParamDatabaseName, server.FirebirdName());
                Settings.SetValue(ParamDBID, QStringLiteral("firebird25"));
            } else {
                Settings.SetValue(ParamHost, server.Host);
                Settings.SetValue(ParamPort, server.Port);
                Settings.SetValue(ParamDatabaseName, server.Database);
                Settings.SetValue(ParamDBID, Engine == QLatin1String("postgresql")
                                                              ? QStringLiteral("postgresql9")
                                                              : QStringLiteral("mysql5"));
            }
            Settings.SetValue(ParamUserName, server.User);
            Settings.SetValue(ParamPassword, server.Password);
        }
        const QStringList schema = SchemaStatements(SchemaSystem());
        if (schema.isEmpty()) {
            Missing = QStringLiteral("no repository schema for ") + SchemaSystem();
            return false;
        }
        if (Engine == QLatin1String("postgresql") || Engine == QLatin1String("mariadb")) {
            FLockName = QStringLiteral("repository-tables-lock-") + Engine;
            if (!LockRepositoryTables(FLockName, Engine == QLatin1String("postgresql"), Settings, Missing))
                return false;
            for (const QString &table : RepositoryTableNames)
                if (!Exec(QString(), QStringLiteral("drop table if exists ") + table))
                    return true; // the failure is recorded
        }
        for (const QString &statement : schema)
            if (!Exec(QString(), statement))
                return true;
        return true;
    }

    void Configure(TQVRRepository &Repository) const { Repository.ConnectionSettings.Assign(Settings); }
    bool IsSQLiteBased() const { return Engine == QLatin1String("local") || Engine == QLatin1String("sqlite"); }
    // The system of the engine's schema script: "local", "sqlite", "postgresql", "mysql", "firebird".
    QString SchemaSystem() const { return Engine == QLatin1String("mariadb") ? QStringLiteral("mysql") : Engine; }

    // Runs a statement on the table (the local engine keeps each table in a file of its own);
    // records a test failure and gives false when it fails.
    bool Exec(const QString &Table, const QString &SQL, const QVariantList &Binds = {})
    {
        QSqlQuery query(Direct(Table));
        if (RunStatement(query, SQL, Binds))
            return true;
        QTest::qFail(qPrintable(QStringLiteral("fixture statement failed: %1: %2").arg(SQL, query.lastError().text())),
                     __FILE__, __LINE__);
        return false;
    }

    QList<QStringList> Rows(const QString &Table, const QString &SQL, const QVariantList &Binds = {})
    {
        QList<QStringList> rows;
        QSqlQuery query(Direct(Table));
        if (!RunStatement(query, SQL, Binds)) {
            qWarning("fixture query failed: %s: %s", qPrintable(SQL), qPrintable(query.lastError().text()));
            return rows;
        }
        while (query.next()) {
            QStringList row;
            for (int i = 0; i < query.record().count(); ++i)
                row.append(query.value(i).toString());
            rows.append(row);
        }
        return rows;
    }

    QString Value(const QString &Table, const QString &SQL, const QVariantList &Binds = {})
    {
        const auto rows = Rows(Table, SQL, Binds);
        return rows.isEmpty() ? QStringLiteral("<no row>") : rows.first().value(0);
    }

    // What the servers' column widths refuse, refused on the SQLite-based engines too.
    void LimitLength(const QString &Table, const QString &Column, int Length)
    {
        if (!IsSQLiteBased())
            return;
        (void)Exec(Table, QStringLiteral("create trigger %1_%2_length before insert on %1 when length(new.%2) > %3 "
                                         "begin select raise(abort, 'value too long for %2'); end")
                              .arg(Table, Column)
                              .arg(Length));
    }

    // A Qt connection of its own to the repository database (on the local engine, to the table's
    // file) under Name, not yet open: another session beside the program's.
    QSqlDatabase NewSession(const QString &Name, const QString &Table) const
    {
        QSqlDatabase db;
        if (IsSQLiteBased()) {
            db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), Name);
            db.setDatabaseName(Engine == QLatin1String("local") ? FDatabase + Table + QStringLiteral(".dat") : FDatabase);
            return db;
        }
        db = QSqlDatabase::addDatabase(Engine == QLatin1String("postgresql") ? QStringLiteral("QPSQL")
                                       : Engine == QLatin1String("mariadb")  ? QStringLiteral("QMYSQL")
                                                                             : QStringLiteral("QIBASE"),
                                       Name);
        db.setDatabaseName(Settings.GetValue(ParamDatabaseName));
        db.setHostName(Settings.GetValue(ParamHost));
        if (!Settings.GetValue(ParamPort).isEmpty())
            db.setPort(Settings.GetValue(ParamPort).toInt());
        db.setUserName(Settings.GetValue(ParamUserName));
        db.setPassword(Settings.GetValue(ParamPassword));
        return db;
    }

    // Closes the direct connections, so that the program's own may change the schema.
    void CloseDirect()
    {
        for (const QString &name : std::as_const(FConnections)) {
            {
                QSqlDatabase db = QSqlDatabase::database(name, false);
                db.close();
            }
            QSqlDatabase::removeDatabase(name);
        }
        FConnections.clear();
    }

private:
    QTemporaryDir FDir;
    QString FDatabase; // file or folder of the file-based engines
    QStringList FConnections;
    QString FLockName;

    bool PrepareLocal(QString &Missing)
    {
        FDatabase = FDir.path() + QStringLiteral("/repository/");
        QDir().mkpath(FDatabase);
        const QDir schema(qEnvironmentVariable("CORVANTHE_BUILD_DIR") + QStringLiteral("/localrepositoryschema"));
        for (const QString &name : schema.entryList(QDir::Files))
            QFile::copy(schema.filePath(name), FDatabase + name);
        Settings.SetValue(ParamDatabaseDirectory, FDatabase);
        Settings.SetValue(ParamDBID, EvalRepositoryDBID);
        if (!QFileInfo::exists(FDatabase + QStringLiteral("tvkrepo_settings.dat"))) {
            Missing = QStringLiteral("the build tree has no local repository template");
            return false;
        }
        return true;
    }

    QSqlDatabase Direct(const QString &Table)
    {
        const QString name = QStringLiteral("fixture-%1-%2").arg(Engine, Engine == QLatin1String("local") ? Table : QString());
        if (QSqlDatabase::contains(name))
            return QSqlDatabase::database(name);
        QSqlDatabase db = NewSession(name, Table);
        FConnections.append(name);
        if (!db.open())
            qWarning("fixture connection failed: %s", qPrintable(db.lastError().text()));
        return db;
    }
};

} // namespace repositorytest

using repositorytest::AddEngineRows;
using repositorytest::RepositoryEngines;
using repositorytest::Guarded;
using repositorytest::TRepositoryFixture;

// Opens a fresh repository of the engine as `fixture` (of class FixtureClass), skipping (or,
// under CI, failing) when its server is missing.
#define PREPARE_REPOSITORY_FIXTURE_ON(FixtureClass, Engine)                                        \
    FixtureClass fixture(Engine);                                                                  \
    {                                                                                              \
        QString missing;                                                                           \
        if (!fixture.Prepare(missing))                                                             \
            SKIP_OR_FAIL(missing);                                                                 \
        if (QTest::currentTestFailed())                                                            \
            return;                                                                                \
    }

// The same on the engine of the test's data row.
#define PREPARE_REPOSITORY_FIXTURE(FixtureClass)                                                   \
    QFETCH(QString, engine);                                                                       \
    PREPARE_REPOSITORY_FIXTURE_ON(FixtureClass, engine)
