#pragma once

#include "zUnavailableDriver.h"

// The driver of SQL Server (driver id "mssqlserver").
class TSQLServerConnection : public TUnavailableDriverConnection
{
public:
    QVR_CLASS(TSQLServerConnection)

    TSQLServerConnection();
};
