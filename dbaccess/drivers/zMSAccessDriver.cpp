#include "zMSAccessDriver.h"

QVR_CLASS_IMPL(TMSAccessConnection, TUnavailableDriverConnection)

TMSAccessConnection::TMSAccessConnection() : TUnavailableDriverConnection(QStringLiteral("MS Access")) {}

QVR_CLASS_IMPL(TMSAccessConnection97, TMSAccessConnection)
QVR_CLASS_IMPL(TMSAccessConnection2000, TMSAccessConnection)
QVR_CLASS_IMPL(TMSAccessConnection2003, TMSAccessConnection)
QVR_CLASS_IMPL(TMSAccessConnection2007, TMSAccessConnection)
