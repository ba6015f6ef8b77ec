#include "zSQLServerDriver.h"

QVR_CLASS_IMPL(TSQLServerConnection, TUnavailableDriverConnection)

TSQLServerConnection::TSQLServerConnection() : TUnavailableDriverConnection(QStringLiteral("SQL Server")) {}
