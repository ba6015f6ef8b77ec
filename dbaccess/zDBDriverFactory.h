#pragma once

#include <QString>

#include <memory>

#include "zDBConnection.h"

// A new, unconnected driver connection for a driver id (the drivername of a DBMS definition);
// the caller owns it. Raises for an id no driver answers to.
std::unique_ptr<TDBConnection> CreateDBConnection(const QString &DriverID);

// False for a driver that opens its database without a password whatever the definition lists
// (SQLite's: a file has none), so that none is asked for or offered.
bool DriverTakesPassword(const QString &DriverID);
