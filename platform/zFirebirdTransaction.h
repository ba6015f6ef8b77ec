#pragma once

// A transaction of Firebird's own that Qt's InterBase driver cannot start: Qt begins every
// transaction with the server's defaults (a snapshot that waits for a lock as long as it takes
// and reserves nothing), and its driver cannot run SET TRANSACTION. This one is started through
// the client library on the attachment of a connection over Qt SQL, with the tables it reserves
// for protected write (other transactions may read them, none may write to them until it ends)
// and a bounded wait for the locks. The client library is the one Qt's driver loaded, which also
// cuts a statement short (fb_cancel_operation) where the driver has no lock time-out.

#include <QString>
#include <QStringList>

class QSqlDatabase;
class TNativeConnection;

// The attachment handle of an open Firebird connection over Qt SQL, as its driver hands it over;
// false when Db is no such connection.
bool FirebirdAttachment(const QSqlDatabase &Db, unsigned int &Attachment);
// Asks the client library to cancel the operation running on Attachment (fb_cancel_operation with
// Option: 1 disable, 2 enable, 3 raise); false when the library offers no such call.
bool CancelFirebirdOperation(unsigned int Attachment, unsigned short Option);

// Runs Statement in a transaction that reserves Tables (as the catalogue names them) for
// protected write and waits at most LockTimeout seconds for a lock, and commits it. Raises with
// the server's message when the reservation is not granted within the time-out (another
// transaction writes to one of the tables), when the statement fails or when the commit is
// refused; the transaction is then rolled back, so nothing of it stays.
void RunInReservingTransaction(TNativeConnection &Connection, const QStringList &Tables, int LockTimeout,
                               const QString &Statement);
