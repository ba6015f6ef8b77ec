#pragma once

// The native connection over Qt SQL (QSQLITE, QPSQL, QMYSQL, QIBASE, QODBC). Every connection
// object has a Qt connection of its own, under a name no other object uses, removed on Close.
//
// What the libraries bring with them:
// - PostgreSQL: parameter values reach the server as literals made by Qt's driver (as Qt's own
//   binding does), each in parentheses, so a failing statement's message may quote a value.
// - InterBase/Firebird: Qt's driver moves scaled NUMERIC/DECIMAL values through a double both
//   ways, so they are exact up to 15 significant digits; they are written out with the column's
//   scale. A host and port travel inside the database name ("host/port:path") or separately.
// - SQLite: the password is not used (no encryption); dates are stored as text in the common
//   form. A missing file is created, as the library does.
// - ODBC: the connection string is built from the connect attributes and the settings, every
//   value that holds a character of the string's syntax between braces.
// What differs between the libraries stands in one table (zQtSqlConnection.cpp); the catalogue
// statements are the drivers' own.

#include "zNativeDB.h"

#include <QList>
#include <QSqlDatabase>
#include <functional>

class QSqlQuery;
class QSqlError;
class TQtSqlQuery;

// What the thread that waits while a connection to a server is being made tells its window: the
// wait goes on (now and then, every few hundredths of a second), or it is over. While the wait
// goes on the hook answers whether the user asked to stop waiting: the attempt is then given up at
// once, as after the connect timeout, and the open raises EQVRCancelled. The hook may let the
// window system's events be handled meanwhile; it must not raise. None by default.
enum class TNativeWait { GoesOn, Ends };
using TNativeWaitHook = std::function<bool(TNativeWait Stage)>;
void SetNativeWaitHook(TNativeWaitHook Hook);
// The text of an attempt cancelled by the user.
extern const QString ConnectCancelledText;
// Other waits of the calling thread that keep its event loop from running (for a lock another
// session holds) tell the same hook: GoesOn gives true once the user asked to stop waiting.
// Without a hook nothing happens and the wait goes on. What says what is waited for, as the wait
// window shows it where no wait text is up (NativeWaitText, empty while a connection is made).
bool NativeWaitGoesOn(const QString &What);
void NativeWaitEnds();
QString NativeWaitText();

// For the end of a program, once all it keeps is written: when a connection attempt given up is
// still under way inside a client library that nothing interrupts (Firebird's waits minutes for
// a server that took the connection), the process ends at once with Code, without the libraries'
// clean-up at exit, which would wait for the attempt and then fail. Otherwise nothing happens.
void EndProcessIfOpensUnderWay(int Code);

class TQtSqlConnection : public TNativeConnection
{
public:
    explicit TQtSqlConnection(TNativeProvider Provider);
    ~TQtSqlConnection() override;
    TQtSqlConnection(const TQtSqlConnection &) = delete;
    TQtSqlConnection &operator=(const TQtSqlConnection &) = delete;

    TNativeProvider Provider() const { return FProvider; }
    QString QtDriverName() const;
    // The Qt connection name while open (empty when closed).
    QString ConnectionName() const { return FName; }

    void Open() override;
    void Close() override;
    bool Connected() const override;

    // For a library that offers no lock time-out through Qt (Firebird's, whose transactions Qt
    // starts with the library's defaults, which wait for a lock as long as it is held): a
    // statement of a transaction started by StartTransaction that runs longer than this many
    // milliseconds is cancelled through the client library and raises "lock time-out on wait
    // transaction" with the library's words. Negative
    // (the default) lets statements run; other libraries ignore it.
    void SetLockWaitCut(int Milliseconds) { FLockWaitCut = Milliseconds; }
    int LockWaitCut() const { return FLockWaitCut; }

    bool InTransaction() const override { return FInTransaction; }
    void StartTransaction() override;
    // A commit the server refuses rolls the transaction back, then raises the refusal.
    void Commit() override;
    void Rollback() override;

    std::unique_ptr<TNativeQuery> CreateQuery() override;
    QStringList DatabaseNames(const QString &ListSQL) override;

    // The ODBC connection string for the current settings: a value that holds a character of
    // the string's syntax (or blanks at an end) between braces, a "}" in it doubled.
    QString OdbcConnectString() const { return OdbcConnectStringFor(FDatabase); }
    static QString BraceQuoted(const QString &Value);
    static QString OdbcValue(const QString &Value);

    // The library's text for an error, with the password and the connection string taken out.
    QString ErrorMessage(const QSqlError &Error) const;
    QString Cleaned(const QString &Message) const;
    // The message of a connection attempt given up after the connect timeout.
    QString TimeoutMessage(const QString &Detail) const;
    static QString TimeoutText(int Seconds, const QString &Detail);
    // Attempts to connect to a server that are still running, also those given up after the
    // connect timeout, which end on their own when the library gives up as well.
    static int OpensUnderWay();
    // Raises when the port of the server that a Firebird database names (or the host and port
    // given) does not take a connection within the timeout, in seconds.
    static void ProbeServer(const QString &Host, int Port, const QString &Database, int Timeout);
    static quint16 FirebirdClientPort();

private:
    friend class TQtSqlQuery;
    QString OdbcConnectStringFor(const QString &Database) const;
    void OpenWith(const QString &Database);
    void Opened(const QSqlDatabase &Db, const QString &Name, const QString &Database);
    // Commits the transaction; the server's refusal, or empty when it is committed.
    QString CommitOnServer();
    // Takes the connection for closed when the error says the server ended it (a lost
    // connection, a session killed on the server): the libraries still call it open.
    void NoteLostConnection(const QSqlError &Error);

    TNativeProvider FProvider;
    QSqlDatabase FDatabaseObject;
    QString FName;
    QString FConnectString; // the ODBC string of the last log-on, kept out of messages
    QString FOpenedDatabase; // the database the open Qt connection was made for
    bool FInTransaction = false;
    bool FLost = false;
    int FLockWaitCut = -1;
};

class TQtSqlQuery : public TNativeQuery
{
public:
    explicit TQtSqlQuery(TQtSqlConnection *Connection);
    ~TQtSqlQuery() override;

    void Open() override;
    void Execute() override;
    void Close() override;
    void RefreshFieldDefs() override;

    void First() override;
    void Next() override;

    QVariant FieldValue(int Index) const override;
    bool FieldIsNull(int Index) const override;

protected:
    TParamScanOptions ScanOptions() const override;

private:
    void Run();
    // One statement, whose rows (if any) become the query's.
    void RunBound(const TBoundStatement &Statement);
    // Takes the answer of a move of the cursor: QSqlQuery reports a fetch that failed (Firebird's
    // lock conflict, SQLite's busy database) as the end of the rows, and only its last error
    // tells the two apart.
    void Moved(bool Moved);
    // The same for a move made while a statement cut watched it.
    template <class TCut>
    void MovedWithin(TCut &Cut, bool Moved);
    TQtSqlConnection *Connection() const { return static_cast<TQtSqlConnection *>(Owner()); }

    std::unique_ptr<QSqlQuery> FQuery;
};
