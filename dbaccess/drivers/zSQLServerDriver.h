#pragma once

#include "zUnavailableDriver.h"

// The driver of SQL Server (driver id "mssqlserver").
class TSQLServerConnection : public TUnavailableDriverConnection
{
public:
    QVR_CLASS(TSQLServerConnection)

    TSQLServerConnection();

    // The catalogue statement that lists the server's databases.
    static inline const QString DatabaseNamesSQL = QStringLiteral("SELECT name FROM sys.databases ORDER BY name");
};
