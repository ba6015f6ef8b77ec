#pragma once

// Connections for the driver tests: SQLite in a file of the test's own folder, the servers from
// the environment that tools/test-servers.sh exports. Without a server a developer's run skips;
// a CI run fails.

#include "FreshDatabase.h"
#include <QTest>
#include <QFile>
#include <QIODevice>

#include <memory>

#include "zDBDriverFactory.h"
#include "zSettingsList.h"

// Fills the parameters a driver reads, for a database in the test's folder (the local engine's
// tables, an SQLite file "test.db", a copy of the Firebird fixture "test.fdb") or the server's
// fixture database; false (with the reason) when the server is not there.
inline bool FillTestParams(const QString &DriverId, const QString &Folder, TQVRSettingsList &Params, QString &Missing)
{
    const TTestEngine *engine = FindTestEngine(DriverId);
    if (!engine) {
        Missing = QStringLiteral("no test engine has the driver id ") + DriverId;
        return false;
    }
    TTestServer server;
    if (engine->Kind == TTestEngineKind::Folder) {
        server.Database = Folder;
    } else if (engine->Kind == TTestEngineKind::File) {
        server.Database = Folder + QStringLiteral("/test.db");
        QFile file(server.Database);
        if (!file.exists() && !file.open(QIODevice::WriteOnly)) {
            Missing = QStringLiteral("cannot create ") + server.Database;
            return false;
        }
    } else if (!TestServerFromEnvironment(DriverId, server, Missing, Folder, QStringLiteral("test.fdb"))) {
        return false;
    }
    FillEngineParams(*engine, server, Params);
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
