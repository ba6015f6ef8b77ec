#pragma once

// A transaction of Firebird's own that Qt's InterBase driver cannot start: Qt begins every
// transaction with the server's defaults (a snapshot that waits for a lock as long as it takes
// and reserves nothing), and its driver cannot run SET TRANSACTION. This one is started through
// the client library on the attachment of a connection over Qt SQL, with the tables it reserves
// for protected write (other transactions may read them, none may write to them until it ends)
// and a bounded wait for the locks.

#include <QString>
#include <QStringList>

class TNativeConnection;

// Runs Statement in a transaction that reserves Tables (as the catalogue names them) for
// protected write and waits at most LockTimeout seconds for a lock, and commits it. Raises with
// the server's message when the reservation is not granted within the time-out (another
// transaction writes to one of the tables), when the statement fails or when the commit is
// refused; the transaction is then rolled back, so nothing of it stays.
void RunInReservingTransaction(TNativeConnection &Connection, const QStringList &Tables, int LockTimeout,
                               const QString &Statement);
