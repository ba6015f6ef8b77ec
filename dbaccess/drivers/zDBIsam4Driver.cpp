#include "zDBIsam4Driver.h"

QVR_CLASS_IMPL(TDBISAM4Connection, TUnavailableDriverConnection)

TDBISAM4Connection::TDBISAM4Connection() : TUnavailableDriverConnection(QStringLiteral("local repository (DBISAM)")) {}
