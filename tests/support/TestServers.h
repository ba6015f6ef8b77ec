#pragma once

// The database servers that tools/test-servers.sh starts, as the settings it exports describe
// them, and the one rule for a test that needs one: on a developer's machine without the servers
// the test skips, under CI (the variable CI is set) it fails.

#include "FirebirdFixtureCopy.h"
#include "TestEngines.h"

#include <QString>
#include <QtGlobal>

// Skips the running test with the reason, or fails it under CI.
#define SKIP_OR_FAIL(Reason)                                                                       \
    do {                                                                                           \
        if (qEnvironmentVariableIsSet("CI"))                                                       \
            QFAIL(qPrintable(Reason));                                                             \
        QSKIP(qPrintable(Reason));                                                                 \
    } while (false)

struct TTestServer
{
    QString Prefix; // of its environment variables, such as "CORVANTHE_PG_"
    QString Host;
    QString Port;
    QString Database; // for Firebird the path of a database file
    QString User;
    QString Password;

    // A Firebird database name carries the server's address when a server program runs.
    QString FirebirdName() const { return Host.isEmpty() ? Database : Host + u':' + Database; }
};

// The prefix of a server's variables; the engine is a driver id or alias of the engine registry
// ("postgresql", "mysql" or "mariadb", "interbase" or "firebird"). Empty for an engine that needs
// no server.
inline QString TestServerPrefix(const QString &Engine)
{
    const TTestEngine *engine = FindTestEngine(Engine);
    return engine ? engine->ServerPrefix : QString();
}

inline QString TestServerVariable(const QString &Prefix, const char *Name)
{
    return qEnvironmentVariable(qPrintable(Prefix + QLatin1String(Name)));
}

// The engine's server from the environment; false with the reason when it is not there. For
// Firebird, given a folder and a file name, Database is a copy of the fixture of the test's own
// there (see CopyFirebirdFixture).
inline bool TestServerFromEnvironment(const QString &Engine, TTestServer &Server, QString &Missing,
                                      const QString &Folder = QString(), const QString &FirebirdFile = QString())
{
    Server.Prefix = TestServerPrefix(Engine);
    Server.Database = TestServerVariable(Server.Prefix, "DATABASE");
    if (Server.Prefix.isEmpty() || Server.Database.isEmpty()) {
        Missing = Server.Prefix + QStringLiteral("DATABASE is not set (tools/test-servers.sh start)");
        return false;
    }
    Server.Host = TestServerVariable(Server.Prefix, "HOST");
    Server.Port = TestServerVariable(Server.Prefix, "PORT");
    Server.User = TestServerVariable(Server.Prefix, "USER");
    Server.Password = TestServerVariable(Server.Prefix, "PASSWORD");
    const TTestEngine *engine = FindTestEngine(Engine);
    if (engine->Kind == TTestEngineKind::ServerFile && !Folder.isEmpty()) {
        Server.Database = CopyFirebirdFixture(Folder, FirebirdFile, Missing);
        if (Server.Database.isEmpty())
            return false;
    }
    return true;
}

inline bool HaveTestServer(const QString &Engine)
{
    return !TestServerVariable(TestServerPrefix(Engine), "DATABASE").isEmpty();
}
