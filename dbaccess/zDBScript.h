#pragma once

#include "zNamedObject.h"

class TDBConnection;

// A script of statements run on one connection.
class TDBScript : public TQVRObject
{
public:
    QVR_CLASS(TDBScript)

    explicit TDBScript(TDBConnection *AConnection);
    ~TDBScript() override;

    TDBConnection *Connection = nullptr;
};
