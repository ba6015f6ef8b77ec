#pragma once

#include "zLogger.h"

class TDBConnection;

// DDL generator and runner bound to one connection.
class TDBRestructure : public TQVRLogger
{
public:
    QVR_CLASS(TDBRestructure)

    explicit TDBRestructure(TDBConnection *AConnection);
    ~TDBRestructure() override;

    TDBConnection *Connection = nullptr;
};
