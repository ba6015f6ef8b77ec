#include "zUnavailableDriver.h"

#include "zDBRestructure.h"
#include "zQVRException.h"

QVR_CLASS_IMPL(TUnavailableDriverConnection, TDBConnection)

// Without a server to talk to, the restructure object still writes the system's DDL as a script.
TUnavailableDriverConnection::TUnavailableDriverConnection(const QString &SystemName) : FSystemName(SystemName)
{
    Restructure = std::make_unique<TDBRestructure>(this);
}

void TUnavailableDriverConnection::Connect()
{
    throw EQVRException(
        QStringLiteral("The %1 database driver is not available in this version of the program.").arg(FSystemName));
}

bool TUnavailableDriverConnection::IsConnected()
{
    return false;
}
