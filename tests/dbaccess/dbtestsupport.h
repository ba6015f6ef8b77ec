#pragma once

// Connections for the driver tests: SQLite in a file of the test's own folder, the servers from
// the environment that tools/test-servers.sh exports. Without a server a developer's run skips;
// a CI run fails.

#include "FirebirdFixtureCopy.h"
#include <QTest>
#include <QFile>
#include <QIODevice>

#include <memory>

#include "zDBDriverFactory.h"
#include "zSettingsList.h"

inline QString TestEnv(const QString &name)
{
    return qEnvironmentVariable(name.toLatin1().constData());
}

// The environment prefix of a driver's test server; empty for the local engine and SQLite.
inline QString ServerPrefix(const QString &driverId)
{
    if (driverId == QLatin1String("postgresql"))
        return QStringLiteral("CORVANTHE_PG_");
    if (driverId == QLatin1String("mysql"))
        return QStringLiteral("CORVANTHE_MYSQL_");
    if (driverId == QLatin1String("interbase"))
        return QStringLiteral("CORVANTHE_FB_");
    return QString();
}

// Fills the parameters a driver reads; false (with the reason) when the server is not there.
inline bool FillTestParams(const QString &driverId, const QString &folder, TQVRSettingsList &params, QString &missing)
{
    if (driverId == QLatin1String("dbisam4")) {
        params.SetValue(QStringLiteral("DatabaseDirectory"), folder + QLatin1Char('/'));
        return true;
    }
    if (driverId == QLatin1String("sqlite")) {
        const QString fileName = folder + QStringLiteral("/test.db");
        QFile file(fileName);
        if (!file.exists() && !file.open(QIODevice::WriteOnly)) {
            missing = QStringLiteral("cannot create ") + fileName;
            return false;
        }
        params.SetValue(QStringLiteral("databasefile"), fileName);
        return true;
    }
    const QString prefix = ServerPrefix(driverId);
    const QString database = TestEnv(prefix + QStringLiteral("DATABASE"));
    if (database.isEmpty()) {
        missing = prefix + QStringLiteral("DATABASE is not set (tools/test-servers.sh start)");
        return false;
    }
    const QString host = TestEnv(prefix + QStringLiteral("HOST"));
    if (driverId == QLatin1String("interbase")) {
        const QString copy = CopyFirebirdFixture(folder, QStringLiteral("test.fdb"), missing);
        if (copy.isEmpty())
            return false;
        // The database name carries the server, as a Firebird connection string does.
        params.SetValue(QStringLiteral("DatabaseName"), host.isEmpty() ? copy : host + QLatin1Char(':') + copy);
    } else {
        params.SetValue(QStringLiteral("Host"), host);
        params.SetValue(QStringLiteral("Port"), TestEnv(prefix + QStringLiteral("PORT")));
        params.SetValue(QStringLiteral("DatabaseName"), database);
    }
    params.SetValue(QStringLiteral("UserName"), TestEnv(prefix + QStringLiteral("USER")));
    params.SetValue(QStringLiteral("Password"), TestEnv(prefix + QStringLiteral("PASSWORD")));
    return true;
}

// Declares `connection`, made by the factory for the driver id, with its parameters set.
#define MAKE_TEST_CONNECTION(driverId, folder)                                                     \
    std::unique_ptr<TDBConnection> connection = CreateDBConnection(driverId);                      \
    {                                                                                              \
        QString missing;                                                                           \
        if (!FillTestParams(driverId, folder, *connection->Params, missing)) {                     \
            if (qEnvironmentVariableIsSet("CI"))                                                   \
                QFAIL(qPrintable(missing));                                                        \
            QSKIP(qPrintable(missing));                                                            \
        }                                                                                          \
    }
