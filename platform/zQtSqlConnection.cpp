#include "zQtSqlConnection.h"

#include "zFirebirdTransaction.h"

#include "zQVRException.h"

#include <QAtomicInteger>
#include <QDateTime>
#include <QFile>
#include <QScopeGuard>
#include <QThread>
#include <QTcpSocket>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

QAtomicInteger<quint64> NextConnectionNumber;

// How much longer than the connection waits the library's own timeout is set, so that an attempt
// the connection gave up ends soon after; and how often the wait hook runs while it waits.
constexpr int LibraryTimeoutMargin = 5;
constexpr std::chrono::milliseconds WaitHookInterval(40);

// Type codes of the client libraries that tell exact numerics and fixed-width texts apart.
constexpr int PgNumericOid = 1700;
constexpr int PgBpcharOid = 1042;
constexpr int MySqlDecimal = 0;
constexpr int MySqlNewDecimal = 246;
constexpr int MySqlString = 254;
constexpr int IbText = 452;
constexpr int IbShort = 500;
constexpr int IbLong = 496;
constexpr int IbInt64 = 580;

// How a library logs on: a file name, a server with host, port, user and password, or an ODBC
// connection string.
enum class TLogOn { File, Server, ConnectString };

// What differs between the libraries: one row per provider.
struct TProviderTraits
{
    TNativeProvider Provider;
    QLatin1StringView QtDriver;
    // The connect options; "%1" stands for the connect timeout in seconds.
    QLatin1StringView ConnectOptions;
    TLogOn LogOn;
    // The library's own wait for a server that does not take the connection is minutes long.
    bool ProbesServer;
    TParamScanOptions ScanOptions;
    // Whether the library can connect to the server alone to list its databases, and the
    // database such a connection opens.
    bool ListsDatabases;
    QLatin1StringView ServerDatabase;
    // Parameter values go into the statement as the driver's own literals (see InlinedStatement).
    bool InlinesValues;
    // Dates, times and timestamps are kept as text.
    bool DatesAsText;
    // Scaled integers come through a double (see TQtSqlQuery::FieldValue).
    bool ScaledThroughDouble;
    // The library forgets a transaction whose commit the server refused, which then stays open
    // on the server with its changes and locks until the connection ends; a COMMIT statement
    // run in the transaction leaves it in the library's hands (see TQtSqlConnection::Commit).
    bool CommitsByStatement;
    // The library's type codes of exact numerics and fixed-width texts.
    bool (*IsExactNumeric)(const QSqlField &Field);
    bool (*IsFixedChar)(const QSqlField &Field);
};

bool NoTypeCode(const QSqlField &)
{
    return false;
}

const TProviderTraits ProviderTable[] = {
    {TNativeProvider::SQLite, QLatin1StringView("QSQLITE"), QLatin1StringView(), TLogOn::File, false,
     {false, false, true}, false, QLatin1StringView(), false, true, false, false, NoTypeCode, NoTypeCode},
    {TNativeProvider::PostgreSQL, QLatin1StringView("QPSQL"), QLatin1StringView("connect_timeout=%1"), TLogOn::Server,
     false, {false, false, false}, true, QLatin1StringView("postgres"), true, false, false, false,
     [](const QSqlField &Field) { return Field.typeID() == PgNumericOid; },
     [](const QSqlField &Field) { return Field.typeID() == PgBpcharOid; }},
    {TNativeProvider::MySQL, QLatin1StringView("QMYSQL"), QLatin1StringView("MYSQL_OPT_CONNECT_TIMEOUT=%1"),
     TLogOn::Server, false, {true, true, false}, true, QLatin1StringView(), false, false, false, false,
     [](const QSqlField &Field) { return Field.typeID() == MySqlDecimal || Field.typeID() == MySqlNewDecimal; },
     [](const QSqlField &Field) {
         return Field.typeID() == MySqlString && Field.metaType().id() == QMetaType::QString;
     }},
    {TNativeProvider::InterBase, QLatin1StringView("QIBASE"), QLatin1StringView("ISC_DPB_LC_CTYPE=UTF8"),
     TLogOn::Server, true, {false, false, false}, false, QLatin1StringView(), false, false, true, true,
     [](const QSqlField &Field) {
         const int code = Field.typeID() & ~1;
         return (code == IbShort || code == IbLong || code == IbInt64) && Field.precision() > 0
                && Field.metaType().id() != QMetaType::Int && Field.metaType().id() != QMetaType::LongLong;
     },
     [](const QSqlField &Field) { return (Field.typeID() & ~1) == IbText; }},
    {TNativeProvider::ODBC, QLatin1StringView("QODBC"),
     QLatin1StringView("SQL_ATTR_LOGIN_TIMEOUT=%1;SQL_ATTR_CONNECTION_TIMEOUT=%1"), TLogOn::ConnectString, false,
     {false, false, true}, true, QLatin1StringView(), false, false, false, false, NoTypeCode, NoTypeCode},
};

const TProviderTraits &Traits(TNativeProvider Provider)
{
    for (const TProviderTraits &traits : ProviderTable)
        if (traits.Provider == Provider)
            return traits;
    throw EQVRException(QStringLiteral("Unknown database library."));
}

TFieldType FieldTypeOf(TNativeProvider Provider, const QSqlField &Field)
{
    if (Traits(Provider).IsExactNumeric(Field))
        return ftFMTBcd;
    if (Traits(Provider).IsFixedChar(Field))
        return ftFixedChar;
    const TFieldType type = FieldTypeOfMetaType(Field.metaType());
    return type == ftString && Field.length() <= 0 ? ftMemo : type;
}

QMetaType MetaTypeOf(TFieldType Type)
{
    switch (Type) {
    case ftBoolean:
        return QMetaType::fromType<bool>();
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
        return QMetaType::fromType<int>();
    case ftLargeint:
        return QMetaType::fromType<qlonglong>();
    case ftFloat:
    case ftCurrency:
        return QMetaType::fromType<double>();
    case ftDate:
        return QMetaType::fromType<QDate>();
    case ftTime:
        return QMetaType::fromType<QTime>();
    case ftDateTime:
    case ftTimeStamp:
        return QMetaType::fromType<QDateTime>();
    case ftBytes:
    case ftVarBytes:
    case ftBlob:
    case ftGraphic:
    case ftTypedBinary:
    case ftOraBlob:
        return QMetaType::fromType<QByteArray>();
    default:
        return QMetaType::fromType<QString>();
    }
}

// The value a library receives for a parameter: NULL keeps the parameter's type so that the
// library can tell the server what it is.
QVariant BindValue(TNativeProvider Provider, const TNativeParam *Param)
{
    if (!Param || Param->IsNull())
        return QVariant(MetaTypeOf(Param ? Param->DataType : ftUnknown));
    if (Traits(Provider).DatesAsText) {
        // SQLite keeps dates as text; they are stored in the form every driver reads back.
        const QVariant &value = Param->Value;
        switch (value.typeId()) {
        case QMetaType::QDateTime: {
            const QDateTime dateTime = value.toDateTime();
            return dateTime.toString(dateTime.time().msec() ? QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")
                                                            : QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        }
        case QMetaType::QDate:
            return value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
        case QMetaType::QTime:
            return value.toTime().toString(QStringLiteral("hh:mm:ss"));
        default:
            break;
        }
    }
    return Param->Value;
}

// Qt's PostgreSQL driver binds by formatting each value as a literal into an EXECUTE of a
// prepared statement, after its own placeholder search, which knows neither comments nor dollar
// bodies. The same literals, made by the same driver, go straight into the places our scanner
// found. Each stands in parentheses, so that a negative number after a minus sign cannot turn
// into a comment.
QString InlinedStatement(const QString &Source, const QList<TParamOccurrence> &Occurrences,
                         const QList<const TNativeParam *> &Values, const QSqlDriver &Driver)
{
    QString result;
    int from = 0;
    for (int i = 0; i < Occurrences.size(); ++i) {
        const TParamOccurrence &o = Occurrences.at(i);
        QSqlField field(QString(), BindValue(TNativeProvider::PostgreSQL, Values.at(i)).metaType());
        field.setValue(BindValue(TNativeProvider::PostgreSQL, Values.at(i)));
        result += QStringView(Source).mid(from, o.Start - from);
        result += QLatin1Char('(') + Driver.formatValue(field) + QLatin1Char(')');
        from = o.Start + o.Length;
    }
    result += QStringView(Source).mid(from);
    return result;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TQtSqlConnection

TQtSqlConnection::TQtSqlConnection(TNativeProvider Provider) : FProvider(Provider) {}

TQtSqlConnection::~TQtSqlConnection()
{
    Close();
}

QString TQtSqlConnection::QtDriverName() const
{
    return Traits(FProvider).QtDriver;
}

QString TQtSqlConnection::BraceQuoted(const QString &Value)
{
    QString inner = Value;
    inner.replace(QLatin1String("}"), QLatin1String("}}"));
    return QLatin1Char('{') + inner + QLatin1Char('}');
}

QString TQtSqlConnection::OdbcValue(const QString &Value)
{
    // Drivers differ in where they take braces off (psqlODBC only around the password), so a
    // value goes between them only where a character of its own could end it or start another
    // attribute; such a value cannot change the string either way.
    static const QString special = QStringLiteral("[]{}(),;?*=!@");
    bool plain = Value.isEmpty() || (Value.front() > u' ' && Value.back() > u' ');
    for (qsizetype i = 0; plain && i < Value.size(); ++i)
        plain = Value.at(i) >= u' ' && !special.contains(Value.at(i));
    return plain ? Value : BraceQuoted(Value);
}

QString TQtSqlConnection::OdbcConnectStringFor(const QString &Database) const
{
    QList<QPair<QString, QString>> parts = FAttributes;
    auto add = [&parts](const QString &Name, const QString &Value) {
        if (Value.isEmpty())
            return;
        for (const auto &part : std::as_const(parts))
            if (SameTextView(part.first, Name))
                return;
        parts.append({Name, Value});
    };
    add(QStringLiteral("SERVER"), FHost);
    add(QStringLiteral("PORT"), FPort > 0 ? QString::number(FPort) : QString());
    add(QStringLiteral("DATABASE"), Database);
    add(QStringLiteral("UID"), FUserName);
    add(QStringLiteral("PWD"), FPassword);
    QStringList text;
    for (const auto &part : std::as_const(parts))
        text.append(part.first + QLatin1Char('=') + OdbcValue(part.second));
    return text.join(QLatin1Char(';'));
}

QString TQtSqlConnection::Cleaned(const QString &Message) const
{
    QString result = Message;
    // Short passwords would blank out ordinary words; libraries do not echo passwords anyway,
    // so only a password of some length is taken out of a text that happens to hold it.
    if (FPassword.size() >= 4)
        result.replace(FPassword, QLatin1String("***"));
    if (!FConnectString.isEmpty())
        result.replace(FConnectString, QLatin1String("***"));
    return result;
}

QString TQtSqlConnection::ErrorMessage(const QSqlError &Error) const
{
    // The database's text says why and what, unless it holds no word: Qt's PostgreSQL driver
    // gives "()" (an empty error code in parentheses) for a commit that the server turned into a
    // rollback. The driver's text then says what failed.
    QString text = Error.databaseText().trimmed();
    if (std::none_of(text.cbegin(), text.cend(), [](QChar Ch) { return Ch.isLetterOrNumber(); }))
        text = Error.driverText().trimmed();
    if (text.isEmpty())
        text = QStringLiteral("Unknown database error.");
    return Cleaned(text);
}

namespace {

// What one attempt to open a connection needs, taken by value so that it can run on a thread of
// its own.
struct TOpenRequest
{
    QString Driver;
    QString Name;
    QString Options;
    TLogOn LogOn = TLogOn::File;
    QString Host;
    int Port = 0;
    QString DatabaseName;
    QString UserName;
    QString Password;
};

// One attempt that runs on a thread of its own while the caller waits for it, at most until the
// connect timeout; an attempt the caller gave up cleans up after itself when it ends.
struct TOpenAttempt
{
    std::mutex Lock;
    std::condition_variable Finished;
    bool Done = false;
    bool Abandoned = false;
    // The outcome: the open connection, or the library's error or a failure found before it.
    QSqlDatabase Database;
    QSqlError Error;
    QString Failure;
};

QAtomicInt OpensUnderWay;

TNativeWaitHook &WaitHook()
{
    static TNativeWaitHook hook;
    return hook;
}

// Makes the Qt connection and opens it, on the calling thread; the Qt connection stays
// registered under the request's name also when it did not open.
bool OpenQtConnection(const TOpenRequest &Request, QSqlDatabase &Db)
{
    Db = QSqlDatabase::addDatabase(Request.Driver, Request.Name);
    Db.setNumericalPrecisionPolicy(QSql::HighPrecision);
    if (!Request.Options.isEmpty())
        Db.setConnectOptions(Request.Options);
    if (Request.LogOn == TLogOn::Server) {
        Db.setHostName(Request.Host);
        if (Request.Port > 0)
            Db.setPort(Request.Port);
        Db.setUserName(Request.UserName);
        Db.setPassword(Request.Password);
    }
    Db.setDatabaseName(Request.DatabaseName);
    return Db.open();
}

// Qt removes a named connection only once no handle to it is left.
void DropQtConnection(QSqlDatabase &Db, const QString &Name)
{
    Db.close();
    Db = QSqlDatabase();
    QSqlDatabase::removeDatabase(Name);
}

} // namespace

const QString ConnectCancelledText = QStringLiteral("The connection attempt was cancelled.");

void SetNativeWaitHook(TNativeWaitHook Hook)
{
    WaitHook() = std::move(Hook);
}

namespace {

// Each thread's own: the hook reads it on the thread that waits.
QString &WaitText()
{
    thread_local QString text;
    return text;
}

} // namespace

bool NativeWaitGoesOn(const QString &What)
{
    WaitText() = What;
    const TNativeWaitHook hook = WaitHook();
    return hook && hook(TNativeWait::GoesOn);
}

void NativeWaitEnds()
{
    if (const TNativeWaitHook hook = WaitHook())
        hook(TNativeWait::Ends);
    WaitText().clear();
}

QString NativeWaitText()
{
    return WaitText();
}

int TQtSqlConnection::OpensUnderWay()
{
    return ::OpensUnderWay.loadAcquire();
}

void EndProcessIfOpensUnderWay(int Code)
{
    if (::OpensUnderWay.loadAcquire() == 0)
        return;
    std::fflush(nullptr);
    std::_Exit(Code);
}

void TQtSqlConnection::OpenWith(const QString &Database)
{
    const TProviderTraits &traits = Traits(FProvider);
    const QString driver = traits.QtDriver;
    if (!QSqlDatabase::isDriverAvailable(driver))
        throw EQVRException(QStringLiteral("The database library %1 is not available.").arg(driver));
    TOpenRequest request;
    request.Driver = driver;
    request.Name = QStringLiteral("corvanthe-native-%1").arg(NextConnectionNumber.fetchAndAddOrdered(1));
    request.LogOn = traits.LogOn;
    // The library's own timeout only ends an attempt that this connection has already given up.
    request.Options = QString(traits.ConnectOptions)
                          .replace(QLatin1String("%1"), QString::number(FConnectTimeout + LibraryTimeoutMargin));
    request.DatabaseName = Database;
    if (traits.LogOn == TLogOn::ConnectString) {
        // Qt would add the user and password itself without quoting; they travel inside the
        // brace-quoted string instead.
        FConnectString = OdbcConnectStringFor(Database);
        request.DatabaseName = FConnectString;
    } else if (traits.LogOn == TLogOn::Server) {
        request.Host = FHost;
        request.Port = FPort;
        request.UserName = FUserName;
        request.Password = FPassword;
    }

    if (traits.LogOn == TLogOn::File) {
        QString failure;
        {
            QSqlDatabase db;
            if (OpenQtConnection(request, db)) {
                Opened(db, request.Name, Database);
                return;
            }
            failure = ErrorMessage(db.lastError());
            db.close();
        }
        QSqlDatabase::removeDatabase(request.Name);
        throw EQVRException(failure);
    }

    // A server may take the connection and then never answer, and some libraries (Firebird's)
    // wait minutes for it: the attempt runs on a thread of its own, and this one waits for it no
    // longer than the connect timeout, keeping the caller's window alive meanwhile.
    auto attempt = std::make_shared<TOpenAttempt>();
    QThread *const caller = QThread::currentThread();
    // Qt's InterBase driver passes no timeout to the client library: a server that does not take
    // the connection is found out first. The worker refers to nothing of this object, which may
    // be gone before an attempt given up ends.
    const bool probe = traits.ProbesServer;
    const int timeout = FConnectTimeout;
    ::OpensUnderWay.ref();
    std::thread([attempt, request, caller, probe, timeout] {
        QString failure;
        QSqlDatabase db;
        bool opened = false;
        try {
            if (probe)
                ProbeServer(request.Host, request.Port, request.DatabaseName, timeout);
            opened = OpenQtConnection(request, db);
        } catch (const EQVRException &e) {
            failure = e.Message();
        }
        std::unique_lock lock(attempt->Lock);
        if (attempt->Abandoned) {
            lock.unlock();
            DropQtConnection(db, request.Name);
            ::OpensUnderWay.deref();
            return;
        }
        // From here on the connection belongs to the thread that asked for it.
        if (db.isValid())
            db.driver()->moveToThread(caller);
        if (opened)
            attempt->Database = db;
        else
            attempt->Error = db.lastError();
        attempt->Failure = failure;
        db = QSqlDatabase();
        attempt->Done = true;
        lock.unlock();
        attempt->Finished.notify_all();
        ::OpensUnderWay.deref();
    }).detach();

    bool cancelled = false;
    {
        const TNativeWaitHook hook = WaitHook();
        const auto waitEnds = qScopeGuard([&hook] {
            if (hook)
                hook(TNativeWait::Ends);
        });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(FConnectTimeout);
        std::unique_lock lock(attempt->Lock);
        while (!attempt->Done) {
            if (cancelled || std::chrono::steady_clock::now() >= deadline) {
                attempt->Abandoned = true;
                break;
            }
            attempt->Finished.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() + WaitHookInterval));
            if (!attempt->Done && hook) {
                lock.unlock();
                cancelled = hook(TNativeWait::GoesOn);
                lock.lock();
            }
        }
    }
    if (cancelled) {
        // An attempt that ended just as the user cancelled is not used either: the user's word
        // holds, and nothing goes on as if connected.
        if (!attempt->Abandoned)
            DropQtConnection(attempt->Database, request.Name);
        throw EQVRCancelled(ConnectCancelledText);
    }
    if (attempt->Abandoned)
        throw EQVRException(TimeoutMessage(QString()));
    if (attempt->Database.isOpen()) {
        Opened(attempt->Database, request.Name, Database);
        attempt->Database = QSqlDatabase();
        return;
    }
    const QString failure = attempt->Failure.isEmpty() ? ErrorMessage(attempt->Error) : attempt->Failure;
    attempt->Database = QSqlDatabase();
    QSqlDatabase::removeDatabase(request.Name);
    throw EQVRException(failure);
}

void TQtSqlConnection::Opened(const QSqlDatabase &Db, const QString &Name, const QString &Database)
{
    FDatabaseObject = Db;
    FName = Name;
    FOpenedDatabase = Database;
    FLost = false;
}

QString TQtSqlConnection::TimeoutMessage(const QString &Detail) const
{
    return TimeoutText(FConnectTimeout, Detail);
}

QString TQtSqlConnection::TimeoutText(int Seconds, const QString &Detail)
{
    const QString advice = ConnectTimeoutAdvice();
    QString text = QStringLiteral("The database server did not answer within %1 seconds, so the connection was "
                                  "given up. Check that the server runs and can be reached, or allow more time")
                       .arg(Seconds)
                   + (advice.isEmpty() ? QStringLiteral(" with the connect timeout setting.") : QStringLiteral(": ") + advice);
    if (!Detail.isEmpty())
        text += QStringLiteral("\r\n\r\n") + Detail;
    return text;
}

quint16 TQtSqlConnection::FirebirdClientPort()
{
    // A server named without a port is reached at the port of the client's configuration
    // (RemoteServicePort in firebird.conf of the folder that FIREBIRD names), 3050 by default.
    quint16 port = 3050;
    const QString folder = qEnvironmentVariable("FIREBIRD");
    QFile conf(folder + QStringLiteral("/firebird.conf"));
    if (folder.isEmpty() || !conf.open(QIODevice::ReadOnly | QIODevice::Text))
        return port;
    while (!conf.atEnd()) {
        const QString line = QString::fromUtf8(conf.readLine()).trimmed();
        if (line.section(QLatin1Char('='), 0, 0).trimmed().compare(QLatin1String("RemoteServicePort"),
                                                                 Qt::CaseInsensitive) == 0) {
            const ushort value = line.section(QLatin1Char('='), 1).trimmed().toUShort();
            if (value > 0)
                port = value;
        }
    }
    return port;
}

void TQtSqlConnection::ProbeServer(const QString &Host, int Port, const QString &Database, int Timeout)
{
    // A Firebird database names its server in front of the path: "host:path",
    // "host/port:path" or "inet://host:port/path". A bare path (or "C:\\path") opens the
    // local engine, which has nothing to wait for.
    QString host = Host.trimmed();
    quint16 port = Port > 0 ? quint16(Port) : FirebirdClientPort();
    if (host.isEmpty()) {
        QString server;
        if (Database.startsWith(QLatin1String("inet://"), Qt::CaseInsensitive)) {
            server = Database.mid(7).section(QLatin1Char('/'), 0, 0);
            const qsizetype colon = server.lastIndexOf(QLatin1Char(':'));
            if (colon > 0) {
                port = quint16(server.mid(colon + 1).toUShort());
                server.truncate(colon);
            }
        } else {
            const qsizetype colon = Database.indexOf(QLatin1Char(':'));
            if (colon > 1) {
                server = Database.left(colon);
                const qsizetype slash = server.indexOf(QLatin1Char('/'));
                if (slash >= 0) {
                    port = quint16(server.mid(slash + 1).toUShort());
                    server.truncate(slash);
                }
            }
        }
        host = server.trimmed();
    }
    if (host.isEmpty() || port == 0)
        return;
    QTcpSocket socket;
    socket.connectToHost(host, port);
    if (socket.waitForConnected(Timeout * 1000))
        return;
    if (socket.error() == QAbstractSocket::SocketTimeoutError)
        throw EQVRException(TimeoutText(Timeout, QString()));
    throw EQVRException(QStringLiteral("Cannot reach the database server %1 at port %2: %3")
                            .arg(host)
                            .arg(port)
                            .arg(socket.errorString()));
}

void TQtSqlConnection::Open()
{
    // Listing the databases leaves a connection to the server alone; the database asked for
    // now needs a connection of its own.
    if (Connected() && FOpenedDatabase == FDatabase)
        return;
    Close(); // also a connection the server dropped still holds its Qt connection name
    OpenWith(FDatabase);
}

void TQtSqlConnection::Close()
{
    CloseQueries();
    // A connection that ends in a transaction rolls it back first: Firebird keeps a connection
    // closed while a transaction runs, and with it the transaction's locks, until the program
    // ends, and ODBC may refuse to disconnect in a transaction.
    if (FInTransaction && Connected())
        FDatabaseObject.rollback();
    FInTransaction = false;
    if (FName.isEmpty())
        return;
    DropQtConnection(FDatabaseObject, FName);
    FName.clear();
}

bool TQtSqlConnection::Connected() const
{
    return !FName.isEmpty() && FDatabaseObject.isOpen() && !FLost;
}

void TQtSqlConnection::NoteLostConnection(const QSqlError &Error)
{
    // MySQL and MariaDB by their client error numbers (gone away, lost during a query, killed);
    // PostgreSQL by the SQLSTATE of a session ended by the server, or by libpq's texts where no
    // answer came; Firebird by its texts, as Qt's driver hands on only the SQLCODE, which many
    // errors share.
    static const QStringList mySQLCodes = {QStringLiteral("2006"), QStringLiteral("2013"), QStringLiteral("1927"),
                                           QStringLiteral("4031")};
    static const QStringList postgreSQLCodes = {QStringLiteral("57P01"), QStringLiteral("57P02"), QStringLiteral("57P03"),
                                                QStringLiteral("08006"), QStringLiteral("08003")};
    static const QStringList postgreSQLTexts = {QStringLiteral("server closed the connection"),
                                                QStringLiteral("no connection to the server"),
                                                QStringLiteral("could not receive data from server"),
                                                QStringLiteral("could not send data to server")};
    static const QStringList firebirdTexts = {QStringLiteral("connection shutdown"), QStringLiteral("connection lost"),
                                              QStringLiteral("Error reading data from the connection"),
                                              QStringLiteral("Error writing data to the connection")};
    const auto says = [&Error](const QStringList &Texts) {
        const QString text = Error.databaseText() + u' ' + Error.driverText();
        return std::any_of(Texts.cbegin(), Texts.cend(),
                           [&text](const QString &Text) { return text.contains(Text, Qt::CaseInsensitive); });
    };
    bool lost = false;
    if (FProvider == TNativeProvider::MySQL)
        lost = mySQLCodes.contains(Error.nativeErrorCode());
    else if (FProvider == TNativeProvider::PostgreSQL)
        lost = postgreSQLCodes.contains(Error.nativeErrorCode()) || says(postgreSQLTexts);
    else if (FProvider == TNativeProvider::InterBase)
        lost = says(firebirdTexts);
    if (lost)
        FLost = true;
}

void TQtSqlConnection::StartTransaction()
{
    if (!Connected())
        throw EQVRException(QStringLiteral("The database connection is not open."));
    if (FInTransaction)
        throw EQVRException(QStringLiteral("A transaction is already active."));
    if (!FDatabaseObject.transaction())
        throw EQVRException(ErrorMessage(FDatabaseObject.lastError()));
    FInTransaction = true;
}

void TQtSqlConnection::Commit()
{
    if (!FInTransaction)
        throw EQVRException(QStringLiteral("No transaction is active."));
    const QString refusal = CommitOnServer();
    if (refusal.isEmpty()) {
        FInTransaction = false;
        return;
    }
    // A commit the server refuses (a deferred check, a lock conflict) leaves the transaction
    // open there with its changes and locks: it is rolled back, so that the connection is as it
    // was before the transaction began, and the refusal reaches the caller.
    QString message = refusal;
    try {
        Rollback();
    } catch (const EQVRException &E) {
        message += QStringLiteral(" The transaction could not be rolled back either: ") + E.Message();
    }
    throw EQVRException(message);
}

QString TQtSqlConnection::CommitOnServer()
{
    if (!Traits(FProvider).CommitsByStatement)
        return FDatabaseObject.commit() ? QString() : ErrorMessage(FDatabaseObject.lastError());
    {
        QSqlQuery commit(FDatabaseObject);
        if (!commit.exec(QStringLiteral("COMMIT")) || commit.lastError().isValid())
            return ErrorMessage(commit.lastError());
    }
    // The library still holds the handle of the transaction the statement ended; ending the
    // transaction there lets go of it (the server answers that the handle is no longer valid).
    FDatabaseObject.rollback();
    return QString();
}

void TQtSqlConnection::Rollback()
{
    if (!FInTransaction)
        throw EQVRException(QStringLiteral("No transaction is active."));
    // Open results would keep some libraries from rolling back.
    CloseQueries();
    const bool done = FDatabaseObject.rollback();
    FInTransaction = false;
    if (!done) {
        NoteLostConnection(FDatabaseObject.lastError());
        throw EQVRException(ErrorMessage(FDatabaseObject.lastError()));
    }
}

std::unique_ptr<TNativeQuery> TQtSqlConnection::CreateQuery()
{
    return std::make_unique<TQtSqlQuery>(this);
}

QStringList TQtSqlConnection::DatabaseNames(const QString &ListSQL)
{
    const TProviderTraits &traits = Traits(FProvider);
    if (!traits.ListsDatabases)
        throw EQVRException(QStringLiteral("The database library %1 cannot list databases.").arg(QtDriverName()));
    if (!Connected()) {
        Close();
        OpenWith(traits.ServerDatabase);
    }
    return NameList(ListSQL, false);
}

// ---------------------------------------------------------------------------------------------
// TQtSqlQuery

TQtSqlQuery::TQtSqlQuery(TQtSqlConnection *Connection) : TNativeQuery(Connection) {}

TQtSqlQuery::~TQtSqlQuery()
{
    Close();
}

TParamScanOptions TQtSqlQuery::ScanOptions() const
{
    return Connection() ? Traits(Connection()->Provider()).ScanOptions : TParamScanOptions();
}

void TQtSqlQuery::Close()
{
    FQuery.reset();
    FActive = false;
    FEof = true;
    FRow = -1;
}

void TQtSqlQuery::Run()
{
    Close();
    FFieldDefs.clear();
    FRowsAffected = -1;
    const TBoundStatement statement = BindStatement();
    if (!Connection() || !Connection()->Connected())
        throw EQVRException(QStringLiteral("The database connection is not open."));
    // A text of several statements runs them one by one, as the libraries run (or report) only
    // the first one: the first failure ends the run, and the last statement's rows are read.
    const QList<std::pair<qsizetype, qsizetype>> ranges = Connection()->StatementRanges(statement.Source);
    if (ranges.size() <= 1) {
        RunBound(statement);
        return;
    }
    const QList<TBoundStatement> parts = SplitBound(statement, ranges);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        try {
            RunBound(parts[i]);
        } catch (const EQVRException &E) {
            throw EQVRException(StatementFailure(E.Message(), i, parts.size(), parts[i].Source));
        }
    }
}

namespace {

// Cuts a statement of a Firebird connection short once it has run for the connection's lock wait
// cut (TQtSqlConnection::SetLockWaitCut): a thread of its own asks the client library to cancel
// the attachment's running operation (fb_cancel_operation, fb_cancel_raise), which ends a wait
// for a lock too. The library is the one Qt's driver loaded; without it nothing is cut.
class TStatementCut
{
public:
    TStatementCut(const TQtSqlConnection *Connection, const QSqlDatabase *Db)
    {
        // Only the statements of a transaction of the connection's own are cut: those that take
        // locks, which a caller runs again as a whole; a statement on its own may take its time.
        if (!Connection || !Db || Connection->LockWaitCut() < 0 || Connection->Provider() != TNativeProvider::InterBase
            || !Connection->InTransaction())
            return;
        unsigned int attachment = 0;
        if (!FirebirdAttachment(*Db, attachment))
            return;
        FState = std::make_shared<TState>();
        FAttachment = attachment;
        FWatcher = std::thread([state = FState, attachment, wait = Connection->LockWaitCut()] {
            std::unique_lock lock(state->Lock);
            if (state->Finished.wait_for(lock, std::chrono::milliseconds(wait), [&] { return state->Done; }))
                return;
            constexpr unsigned short CancelRaise = 3;
            state->Cut = CancelFirebirdOperation(attachment, CancelRaise);
        });
    }
    ~TStatementCut() { End(); }
    TStatementCut(const TStatementCut &) = delete;
    TStatementCut &operator=(const TStatementCut &) = delete;

    // The failure of the statement, told as the lock time-out it stands for when it was cut.
    QString Failure(const QString &Message)
    {
        End();
        return FCut ? QStringLiteral("lock time-out on wait transaction - ") + Message : Message;
    }

private:
    struct TState
    {
        std::mutex Lock;
        std::condition_variable Finished;
        bool Done = false;
        bool Cut = false;
    };

    void End()
    {
        if (!FState)
            return;
        {
            std::lock_guard lock(FState->Lock);
            FState->Done = true;
            FCut = FState->Cut;
        }
        FState->Finished.notify_all();
        FWatcher.join();
        FState.reset();
        if (FCut) {
            // A cancel that came when the statement had just ended would end the next call
            // instead: the server forgets it when cancelling is switched off and on again.
            constexpr unsigned short CancelDisable = 1;
            constexpr unsigned short CancelEnable = 2;
            CancelFirebirdOperation(FAttachment, CancelDisable);
            CancelFirebirdOperation(FAttachment, CancelEnable);
        }
    }

    std::shared_ptr<TState> FState;
    std::thread FWatcher;
    bool FCut = false;
    unsigned int FAttachment = 0;
};

} // namespace

void TQtSqlQuery::RunBound(const TBoundStatement &Statement)
{
    Close();
    FFieldDefs.clear();
    TStatementCut cut(Connection(), Connection() ? &Connection()->FDatabaseObject : nullptr);
    auto query = std::make_unique<QSqlQuery>(Connection()->FDatabaseObject);
    query->setForwardOnly(UniDirectional());
    bool ok;
    if (Statement.Raw) {
        ok = query->exec(Statement.Text);
    } else if (Traits(Connection()->Provider()).InlinesValues) {
        ok = query->exec(InlinedStatement(Statement.Source, Statement.Occurrences, Statement.Values,
                                          *Connection()->FDatabaseObject.driver()));
    } else {
        ok = query->prepare(HideFromPlaceholderSearch(Statement.Text, ScanOptions()));
        if (ok) {
            for (const TNativeParam *param : Statement.Values)
                query->addBindValue(BindValue(Connection()->Provider(), param));
            ok = query->exec();
        }
    }
    // Qt's InterBase driver commits a statement's own transaction after reporting success and
    // leaves a failed commit only in the last error; that statement did not take effect.
    if (!ok || query->lastError().isValid()) {
        Connection()->NoteLostConnection(query->lastError());
        throw EQVRException(cut.Failure(Connection()->ErrorMessage(query->lastError())));
    }
    FRowsAffected = query->numRowsAffected();
    if (query->isSelect()) {
        const QSqlRecord record = query->record();
        for (int i = 0; i < record.count(); ++i) {
            const QSqlField field = record.field(i);
            TNativeFieldDef def;
            // Qt's InterBase driver decodes a column's name as Latin-1, while the connection
            // speaks UTF-8 (ISC_DPB_LC_CTYPE=UTF8): its bytes are decoded as what they are.
            def.Name = Connection()->Provider() == TNativeProvider::InterBase ? QString::fromUtf8(field.name().toLatin1())
                                                                             : field.name();
            def.DataType = FieldTypeOf(Connection()->Provider(), field);
            def.Size = std::max(0, field.length());
            if (def.DataType == ftFMTBcd) {
                def.Precision = std::max(0, field.length());
                def.Scale = std::max(0, field.precision());
                def.Size = def.Scale;
            }
            def.Required = field.requiredStatus() == QSqlField::Required;
            FFieldDefs.append(def);
        }
        FQuery = std::move(query);
        FActive = true;
        FRow = 0;
        MovedWithin(cut, FQuery->next());
    }
}

void TQtSqlQuery::Moved(bool Moved)
{
    FEof = !Moved;
    if (FEof && FQuery->lastError().isValid()) {
        Connection()->NoteLostConnection(FQuery->lastError());
        throw EQVRException(Connection()->ErrorMessage(FQuery->lastError()));
    }
}

template <class TCut>
void TQtSqlQuery::MovedWithin(TCut &Cut, bool Moved)
{
    try {
        this->Moved(Moved);
    } catch (const EQVRException &e) {
        throw EQVRException(Cut.Failure(e.Message()));
    }
}

void TQtSqlQuery::Open()
{
    Run();
}

void TQtSqlQuery::Execute()
{
    Run();
}

void TQtSqlQuery::RefreshFieldDefs()
{
    Run();
    Close();
}

void TQtSqlQuery::First()
{
    if (!FActive || FRow == 0)
        return;
    if (UniDirectional())
        throw EQVRException(QStringLiteral("The cursor is forward-only and cannot return to the first row."));
    FRow = 0;
    TStatementCut cut(Connection(), Connection() ? &Connection()->FDatabaseObject : nullptr);
    MovedWithin(cut, FQuery->first());
}

void TQtSqlQuery::Next()
{
    if (!FActive || FEof)
        return;
    ++FRow;
    TStatementCut cut(Connection(), Connection() ? &Connection()->FDatabaseObject : nullptr);
    MovedWithin(cut, FQuery->next());
}

QVariant TQtSqlQuery::FieldValue(int Index) const
{
    if (!FActive || FEof || Index < 0 || Index >= FFieldDefs.size())
        return QVariant();
    QVariant value = FQuery->value(Index);
    if (value.isNull())
        return QVariant();
    const TNativeFieldDef &def = FFieldDefs.at(Index);
    if (def.DataType == ftFMTBcd && Connection() && Traits(Connection()->Provider()).ScaledThroughDouble) {
        // Qt's InterBase driver reads scaled integers through a double; written out with the
        // column's scale they come back digit for digit up to 15 significant digits.
        bool ok = false;
        const double number = value.toDouble(&ok);
        if (ok)
            return QString::number(number, 'f', def.Scale);
    }
    if (value.typeId() == QMetaType::QString && (TrimFixedChar() || TrimVarChar()))
        value = Trimmed(value.toString(), def.DataType == ftFixedChar);
    return value;
}

bool TQtSqlQuery::FieldIsNull(int Index) const
{
    if (!FActive || FEof || Index < 0 || Index >= FFieldDefs.size())
        return true;
    return FQuery->isNull(Index);
}
