/*
 * Runs one statement in a Firebird transaction that is begun directly through the client library,
 * on the attachment that Qt's InterBase driver holds, and exposes that attachment and the
 * library's cancel call. ClientLibrary resolves the entry points once, and ReservingParameters
 * encodes the transaction parameter block. RunInReservingTransaction checks the connection, the
 * library and the handle, then starts the transaction with that block, executes the statement and
 * commits. On any failure after the start it rolls back and raises with the server's text.
 */
#include "zFirebirdTransaction.h"

#include <QMetaType>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>

#include <cstdint>
#include <dlfcn.h>

#include "zQVRException.h"
#include "zQtSqlConnection.h"

namespace {

// The client library's types and codes as its interface (ibase.h) defines them: handles are
// 32-bit numbers, a status vector holds 20 pointer-wide items.
using TStatus = intptr_t;
using THandle = unsigned int;
// The status vectors below have this length and are zero-filled before the calls that receive
// them.
constexpr int StatusLength = 20;

// Tags of the transaction parameter block: it begins with the version tag, and each reserved table
// adds lock-write, the name's length, the name and protected.
constexpr char TpbVersion3 = 3;
constexpr char TpbConcurrency = 2;
constexpr char TpbProtected = 4;
constexpr char TpbWait = 6;
constexpr char TpbWrite = 9;
constexpr char TpbLockWrite = 11;
constexpr char TpbLockTimeout = 21;
// The dialect passed with every statement executed here.
constexpr unsigned short SQLDialect = 3;

using TStartTransaction = TStatus (*)(TStatus *, THandle *, short, ...);
using TExecuteImmediate = TStatus (*)(TStatus *, THandle *, THandle *, unsigned short, const char *, unsigned short,
                                      const void *);
using TEndTransaction = TStatus (*)(TStatus *, THandle *);
using TInterpret = int (*)(char *, unsigned int, const TStatus **);
using TCancel = TStatus (*)(TStatus *, THandle *, unsigned short);

// Entry points resolved from the client library; any that cannot be found stays null, and callers
// check the ones they need before use.
struct TClientLibrary
{
    TStartTransaction StartTransaction = nullptr;
    TExecuteImmediate ExecuteImmediate = nullptr;
    TEndTransaction Commit = nullptr;
    TEndTransaction Rollback = nullptr;
    TInterpret Interpret = nullptr;
    TCancel Cancel = nullptr;
};

// The library Qt's driver loaded; loaded here only when it was not.
const TClientLibrary &ClientLibrary()
{
    // A function-local static, so the lookup runs once on the first call, even with concurrent
    // callers, and is never retried.
    static const TClientLibrary library = [] {
        TClientLibrary found;
        void *handle = nullptr;
        for (const char *name : {"libfbclient.so.2", "libfbclient.so"}) {
            // RTLD_NOLOAD returns a handle only when the library is already in the process, such
            // as after Qt's driver loaded it; only otherwise is it loaded here. The versioned name
            // is tried before the plain one.
            handle = dlopen(name, RTLD_NOW | RTLD_NOLOAD);
            if (!handle)
                handle = dlopen(name, RTLD_NOW);
            if (handle)
                break;
        }
        // Without the library every pointer stays null for the rest of the run.
        if (!handle)
            return found;
        found.StartTransaction = reinterpret_cast<TStartTransaction>(dlsym(handle, "isc_start_transaction"));
        found.ExecuteImmediate = reinterpret_cast<TExecuteImmediate>(dlsym(handle, "isc_dsql_execute_immediate"));
        found.Commit = reinterpret_cast<TEndTransaction>(dlsym(handle, "isc_commit_transaction"));
        found.Rollback = reinterpret_cast<TEndTransaction>(dlsym(handle, "isc_rollback_transaction"));
        found.Interpret = reinterpret_cast<TInterpret>(dlsym(handle, "fb_interpret"));
        found.Cancel = reinterpret_cast<TCancel>(dlsym(handle, "fb_cancel_operation"));
        return found;
    }();
    return library;
}

bool Failed(const TStatus *Status)
{
    // The vector reports failure when it starts with the item 1 followed by a non-zero code; a
    // zeroed vector, which every call here starts with, counts as success.
    return Status[0] == 1 && Status[1] != 0;
}

QString StatusText(const TClientLibrary &Library, const TStatus *Status)
{
    QStringList parts;
    char buffer[1024];
    const TStatus *next = Status;
    // Each call writes one message into the buffer and advances next, and a result of 0 ends the
    // loop, so the messages are joined in order.
    while (Library.Interpret(buffer, sizeof buffer, &next) > 0)
        parts.append(QString::fromUtf8(buffer));
    return parts.join(QStringLiteral(" - "));
}

QByteArray ReservingParameters(const QStringList &Tables, int LockTimeout)
{
    QByteArray tpb;
    // Write, concurrency and wait: the transaction may write, reads a snapshot and waits for
    // locks, bounded by the time-out that follows.
    tpb.append(TpbVersion3).append(TpbWrite).append(TpbConcurrency).append(TpbWait);
    tpb.append(TpbLockTimeout).append(char(4));
    // The time-out is a 4-byte little-endian count of seconds, which is why the length byte 4
    // comes before it; 0 or less becomes 1. For 300 the bytes are 2C 01 00 00.
    const quint32 seconds = quint32(LockTimeout > 0 ? LockTimeout : 1);
    for (int shift = 0; shift < 32; shift += 8)
        tpb.append(char((seconds >> shift) & 0xFF));
    for (const QString &table : Tables) {
        const QByteArray name = table.toUtf8();
        // The name's length travels in one byte, so a name must be 1 to 255 bytes of UTF-8. This
        // runs before any transaction starts, so a bad name needs no rollback.
        if (name.isEmpty() || name.size() > 255)
            throw EQVRException(QStringLiteral("The table name \"%1\" cannot be reserved.").arg(table));
        // For ACCOUNTS the entry is lock-write, 8, the eight name bytes, then protected.
        tpb.append(TpbLockWrite).append(char(name.size())).append(name).append(TpbProtected);
    }
    return tpb;
}

} // namespace

bool FirebirdAttachment(const QSqlDatabase &Db, unsigned int &Attachment)
{
    // An invalid database, or one without a driver, gives an invalid variant, which fails the
    // check below.
    const QVariant handle = Db.isValid() && Db.driver() ? Db.driver()->handle() : QVariant();
    // The driver hands its handle over as the number it is (a metatype of its own in older Qt).
    if (!handle.isValid() || handle.metaType().sizeOf() != sizeof(THandle)
        || (handle.metaType().id() != QMetaType::UInt && qstrcmp(handle.typeName(), "isc_db_handle") != 0))
        return false;
    // The size check above ensures that the variant's data is read as exactly one THandle.
    Attachment = *static_cast<const THandle *>(handle.constData());
    return true;
}

bool CancelFirebirdOperation(unsigned int Attachment, unsigned short Option)
{
    const TClientLibrary &library = ClientLibrary();
    if (!library.Cancel)
        return false;
    // The status is not inspected, so true means only that the call was made.
    TStatus status[StatusLength] = {};
    THandle attachment = Attachment;
    library.Cancel(status, &attachment, Option);
    return true;
}

void RunInReservingTransaction(TNativeConnection &Connection, const QStringList &Tables, int LockTimeout,
                               const QString &Statement)
{
    auto *qtConnection = dynamic_cast<TQtSqlConnection *>(&Connection);
    // Only a connected Qt SQL connection of the InterBase provider carries a handle this library
    // can use.
    if (!qtConnection || qtConnection->Provider() != TNativeProvider::InterBase || !qtConnection->Connected())
        throw EQVRException(QStringLiteral("A transaction that reserves tables needs an open Firebird connection."));
    const TClientLibrary &library = ClientLibrary();
    // Cancel is not used here, so only the five calls needed below are required.
    if (!library.StartTransaction || !library.ExecuteImmediate || !library.Commit || !library.Rollback
        || !library.Interpret)
        throw EQVRException(QStringLiteral("The Firebird client library cannot be reached for a transaction of its own."));
    THandle attachment = 0;
    // The named connection is looked up without being opened.
    if (!FirebirdAttachment(QSqlDatabase::database(qtConnection->ConnectionName(), false), attachment))
        throw EQVRException(QStringLiteral("Qt's InterBase driver gives no handle of the database."));

    // Built before the transaction starts, so its exception needs no rollback.
    const QByteArray tpb = ReservingParameters(Tables, LockTimeout);
    TStatus status[StatusLength] = {};
    THandle transaction = 0;
    // The count 1 says one database follows: its handle, then the parameter block's length and
    // bytes.
    library.StartTransaction(status, &transaction, 1, &attachment, int(tpb.size()), tpb.constData());
    if (Failed(status))
        throw EQVRException(QStringLiteral("The transaction could not be begun: ") + StatusText(library, status));

    // Always throws: it rolls back with a fresh status vector so that Message keeps the original
    // error, and it appends the rollback's own failure if there is one. Control never returns past
    // a call to it.
    const auto rollBack = [&](QString Message) {
        TStatus undo[StatusLength] = {};
        library.Rollback(undo, &transaction);
        if (Failed(undo))
            Message += QStringLiteral(" The transaction could not be rolled back either: ") + StatusText(library, undo);
        throw EQVRException(Message);
    };
    // A length of 0 tells the library that the text ends with its NUL.
    const QByteArray text = Statement.toUtf8();
    // The same status vector is reused; each call refills it, so Failed sees only that call's
    // result.
    library.ExecuteImmediate(status, &attachment, &transaction, 0, text.constData(), SQLDialect, nullptr);
    if (Failed(status))
        rollBack(StatusText(library, status));
    // Reached only when the statement succeeded, since rollBack throws.
    library.Commit(status, &transaction);
    // A commit the server refuses leaves the transaction open.
    if (Failed(status))
        rollBack(QStringLiteral("The transaction could not be committed: ") + StatusText(library, status));
}
