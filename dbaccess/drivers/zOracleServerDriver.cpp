#include "zOracleServerDriver.h"

QVR_CLASS_IMPL(TOracleConnection, TUnavailableDriverConnection)

TOracleConnection::TOracleConnection() : TUnavailableDriverConnection(QStringLiteral("Oracle")) {}
