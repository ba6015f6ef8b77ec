#pragma once

// Connections for the driver tests: SQLite in a file of the test's own folder, the servers from
// the environment that tools/test-servers.sh exports. Without a server a developer's run skips;
// a CI run fails.

#include "TestServers.h"
#include <QTest>
#include <QFile>
#include <QIODevice>

#include <memory>

#include "zDBDriverFactory.h"
#include "zSettingsList.h"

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
    TTestServer server;
    if (!TestServerFromEnvironment(driverId, server, missing, folder, QStringLiteral("test.fdb")))
        return false;
    if (driverId == QLatin1String("interbase")) {
        params.SetValue(QStringLiteral("DatabaseName"), server.FirebirdName());
    } else {
        params.SetValue(QStringLiteral("Host"), server.Host);
        params.SetValue(QStringLiteral("Port"), server.Port);
        params.SetValue(QStringLiteral("DatabaseName"), server.Database);
    }
    params.SetValue(QStringLiteral("UserName"), server.User);
    params.SetValue(QStringLiteral("Password"), server.Password);
    return true;
}

// Declares `connection`, made by the factory for the driver id, with its parameters set.
#define MAKE_TEST_CONNECTION(driverId, folder)                                                     \
    std::unique_ptr<TDBConnection> connection = CreateDBConnection(driverId);                      \
    {                                                                                              \
        QString missing;                                                                           \
        if (!FillTestParams(driverId, folder, *connection->Params, missing))                       \
            SKIP_OR_FAIL(missing);                                                                 \
    }
