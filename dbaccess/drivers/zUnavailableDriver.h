#pragma once

#include "zDBConnection.h"

// The connection of a database system this build cannot reach yet: it is made like any other
// driver, is never connected, and Connect says so.
class TUnavailableDriverConnection : public TDBConnection
{
public:
    QVR_CLASS(TUnavailableDriverConnection)

    explicit TUnavailableDriverConnection(const QString &SystemName);

    void Connect() override;
    bool IsConnected() override;

private:
    QString FSystemName;
};
