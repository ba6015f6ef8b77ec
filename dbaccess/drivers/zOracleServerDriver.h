#pragma once

#include "zUnavailableDriver.h"

// The driver of Oracle servers (driver id "oracle").
class TOracleConnection : public TUnavailableDriverConnection
{
public:
    QVR_CLASS(TOracleConnection)

    TOracleConnection();
};
