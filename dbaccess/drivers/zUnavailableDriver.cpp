#include "zUnavailableDriver.h"

#include "zQVRException.h"

QVR_CLASS_IMPL(TUnavailableDriverConnection, TDBConnection)

TUnavailableDriverConnection::TUnavailableDriverConnection(const QString &SystemName) : FSystemName(SystemName) {}

void TUnavailableDriverConnection::Connect()
{
    throw EQVRException(
        QStringLiteral("The %1 database driver is not available in this version of the program.").arg(FSystemName));
}

bool TUnavailableDriverConnection::IsConnected()
{
    return false;
}
