#pragma once

#include "zUnavailableDriver.h"

// The driver of a folder of local table files (driver id "dbisam4").
class TDBISAM4Connection : public TUnavailableDriverConnection
{
public:
    QVR_CLASS(TDBISAM4Connection)

    TDBISAM4Connection();
};
