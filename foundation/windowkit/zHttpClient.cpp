#include "zHttpClient.h"

#include "zQVRException.h"

#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>

namespace {

constexpr quint16 HttpsPort = 443;
// How many times one request follows the server to another address.
constexpr int MaxRedirections = 10;
// The longest line of a chunk's size (with its extensions).
constexpr int MaxChunkSizeLine = 1024;
// What one reading of the body takes at most.
constexpr qint64 SocketBufferSize = 64 * 1024;

bool IsRedirection(int Status)
{
    return Status == 301 || Status == 302 || Status == 303 || Status == 307 || Status == 308;
}

} // namespace

TQVRHttpClient::TQVRHttpClient(QObject *Parent)
    : QObject(Parent), FIdleTimer(new QTimer(this)), FDeadlineTimer(new QTimer(this))
{
    FIdleTimer->setSingleShot(true);
    FDeadlineTimer->setSingleShot(true);
    connect(FIdleTimer, &QTimer::timeout, this,
            [this] { Fail(QStringLiteral("The server did not answer within %1 seconds.").arg(TimeOut / 1000.0)); });
    connect(FDeadlineTimer, &QTimer::timeout, this, [this] {
        Fail(QStringLiteral("The server did not send its whole answer within %1 seconds.").arg(Deadline / 1000.0));
    });
}

TQVRHttpClient::~TQVRHttpClient()
{
    Close();
}

void TQVRHttpClient::Get(const QString &URL, const TDoneEvent &Done)
{
    if (Busy())
        throw EQVRException(QStringLiteral("A request is already running."));
    const QUrl url(URL, QUrl::StrictMode);
    // Plain http could be read and changed on the way; only https is fetched.
    if (!url.isValid() || url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0
        || url.host().isEmpty())
        throw EQVRException(QStringLiteral("Only https addresses can be fetched: \"%1\".").arg(URL));
    FDone = Done;
    FBusy = true;
    FBodyTooLarge = false;
    FRedirections = 0;
    ++FRequestNumber;
    if (Deadline > 0)
        FDeadlineTimer->start(Deadline);
    Request(url);
}

void TQVRHttpClient::Request(const QUrl &Url)
{
    DropSocket();
    FUrl = Url;
    FState = TReadState::StatusLine;
    FBuffer.clear();
    FBody.clear();
    FHeaders.clear();
    FLastHeader.clear();
    FStatus = 0;
    FReason.clear();
    FHeaderBytes = 0;
    FHeaderLines = 0;

    FSocket = new QSslSocket(this);
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!ExtraCaCertificates.isEmpty())
        ssl.addCaCertificates(ExtraCaCertificates);
    FSocket->setSslConfiguration(ssl);
    QSslSocket *socket = FSocket;
    // Every sign of life from the server starts the time-out again.
    const auto alive = [this] {
        if (TimeOut > 0)
            FIdleTimer->start(TimeOut);
    };
    connect(socket, &QSslSocket::connected, this, alive);
    connect(socket, &QSslSocket::bytesWritten, this, alive);
    connect(socket, &QSslSocket::encrypted, this, [this, socket, alive] {
        alive();
        QByteArray target = FUrl.path(QUrl::FullyEncoded).toLatin1();
        if (target.isEmpty())
            target = "/";
        if (FUrl.hasQuery())
            target += '?' + FUrl.query(QUrl::FullyEncoded).toLatin1();
        QByteArray host = FUrl.host(QUrl::FullyEncoded).toLatin1();
        if (host.contains(':'))
            host = '[' + host + ']';
        if (FUrl.port(HttpsPort) != HttpsPort)
            host += ':' + QByteArray::number(FUrl.port());
        QByteArray request = "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
        if (!UserAgent.isEmpty())
            request += "User-Agent: " + UserAgent.toLatin1() + "\r\n";
        request += "Accept: */*\r\nConnection: close\r\n\r\n";
        socket->write(request);
    });
    connect(socket, &QSslSocket::readyRead, this, [this, alive] {
        alive();
        ReadAnswer();
    });
    connect(socket, &QSslSocket::disconnected, this, &TQVRHttpClient::Closed);
    connect(socket, &QSslSocket::errorOccurred, this, [this, socket](QAbstractSocket::SocketError Error) {
        if (Error == QAbstractSocket::RemoteHostClosedError)
            Closed();
        else
            Fail(socket->errorString());
    });
    alive();
    socket->connectToHostEncrypted(FUrl.host(), quint16(FUrl.port(HttpsPort)));
}

void TQVRHttpClient::DropSocket()
{
    if (!FSocket)
        return;
    QSslSocket *socket = FSocket;
    FSocket = nullptr;
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void TQVRHttpClient::ReadAnswer()
{
    // The buffer never holds more than the step being read may take: a header without end, or a
    // chunk size without end, stops as soon as it is too long.
    while (FSocket && FState != TReadState::Over) {
        if (ReadStep())
            continue;
        if (!FSocket || FState == TReadState::Over)
            return;
        const qint64 room = BufferLimit() - FBuffer.size();
        if (room <= 0 || FSocket->bytesAvailable() <= 0)
            return;
        FBuffer += FSocket->read(room);
    }
}

qint64 TQVRHttpClient::BufferLimit() const
{
    switch (FState) {
    case TReadState::StatusLine:
    case TReadState::Headers:
    case TReadState::Trailers:
        return qMax(0, MaxHeaderSize - FHeaderBytes) + 1;
    case TReadState::ChunkSize:
        return MaxChunkSizeLine + 1;
    case TReadState::ChunkEnd:
        return 2;
    default:
        return SocketBufferSize;
    }
}

bool TQVRHttpClient::ReadStep()
{
    QByteArray line;
    switch (FState) {
    case TReadState::StatusLine: {
        if (!TakeHeaderLine(line))
            return false;
        const QList<QByteArray> parts = line.split(' ');
        bool ok = false;
        FStatus = parts.value(1).toInt(&ok);
        if (!line.startsWith("HTTP/1.") || !ok || parts.value(1).size() != 3) {
            Fail(QStringLiteral("The server's answer is not HTTP."));
            return false;
        }
        FReason = QString::fromLatin1(line.mid(parts.value(0).size() + 5)).trimmed();
        FHeaders.clear();
        FLastHeader.clear();
        FState = TReadState::Headers;
        return true;
    }
    case TReadState::Headers:
    case TReadState::Trailers:
        if (!TakeHeaderLine(line))
            return false;
        if (line.isEmpty()) {
            if (FState == TReadState::Trailers) {
                Finish();
                return false;
            }
            return HeaderEnded();
        }
        if (++FHeaderLines > MaxHeaderLines) {
            FailHeaderTooLong();
            return false;
        }
        if ((line.startsWith(' ') || line.startsWith('\t')) && !FLastHeader.isEmpty()) {
            FHeaders[FLastHeader] += ' ' + line.trimmed();
        } else if (const qsizetype colon = line.indexOf(':'); colon > 0) {
            FLastHeader = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            QByteArray &stored = FHeaders[FLastHeader];
            stored = stored.isEmpty() ? value : stored + ", " + value;
        }
        return true;
    case TReadState::Body:
    case TReadState::ChunkData: {
        if (FBuffer.isEmpty())
            return false;
        const QByteArray data = FBuffer.left(FRemaining);
        FBuffer.remove(0, data.size());
        FRemaining -= data.size();
        if (!TakeBody(data) || FRemaining > 0)
            return true;
        if (FState == TReadState::Body) {
            Finish();
            return false;
        }
        FState = TReadState::ChunkEnd;
        return true;
    }
    case TReadState::BodyToClose: {
        if (FBuffer.isEmpty())
            return false;
        const QByteArray data = FBuffer;
        FBuffer.clear();
        TakeBody(data);
        return true;
    }
    case TReadState::ChunkSize: {
        const qsizetype end = FBuffer.indexOf('\n');
        if (end < 0) {
            if (FBuffer.size() > MaxChunkSizeLine)
                Fail(QStringLiteral("The server's answer is not HTTP."));
            return false;
        }
        line = FBuffer.left(end);
        FBuffer.remove(0, end + 1);
        const qsizetype extensions = line.indexOf(';');
        bool ok = false;
        FRemaining = line.left(extensions < 0 ? line.size() : extensions).trimmed().toLongLong(&ok, 16);
        if (!ok || FRemaining < 0) {
            Fail(QStringLiteral("The server's answer is not HTTP."));
            return false;
        }
        FState = FRemaining == 0 ? TReadState::Trailers : TReadState::ChunkData;
        return true;
    }
    case TReadState::ChunkEnd: {
        const int length = FBuffer.startsWith("\r\n") ? 2 : FBuffer.startsWith('\n') ? 1 : 0;
        if (length == 0) {
            if (FBuffer.size() >= 2 || (FBuffer.size() == 1 && FBuffer.at(0) != '\r'))
                Fail(QStringLiteral("The server's answer is not HTTP."));
            return false;
        }
        FBuffer.remove(0, length);
        FState = TReadState::ChunkSize;
        return true;
    }
    case TReadState::Over:
        break;
    }
    return false;
}

bool TQVRHttpClient::TakeHeaderLine(QByteArray &Line)
{
    const qsizetype end = FBuffer.indexOf('\n');
    const qsizetype length = end < 0 ? FBuffer.size() : end + 1;
    if (FHeaderBytes + length > MaxHeaderSize) {
        FailHeaderTooLong();
        return false;
    }
    if (end < 0)
        return false;
    FHeaderBytes += int(length);
    Line = FBuffer.left(end);
    if (Line.endsWith('\r'))
        Line.chop(1);
    FBuffer.remove(0, length);
    return true;
}

void TQVRHttpClient::FailHeaderTooLong()
{
    Fail(QStringLiteral("The header of the server's answer is longer than %1 KB or %2 lines; it was not read.")
             .arg(MaxHeaderSize / 1024)
             .arg(MaxHeaderLines));
}

bool TQVRHttpClient::HeaderEnded()
{
    FHeaderLines = 0;
    // An interim answer (100 Continue and the like) is followed by the real one.
    if (FStatus >= 100 && FStatus < 200) {
        FState = TReadState::StatusLine;
        return true;
    }
    if (IsRedirection(FStatus) && FHeaders.contains("location")) {
        const QUrl target = FUrl.resolved(QUrl(QString::fromUtf8(FHeaders.value("location")), QUrl::StrictMode));
        // A redirection may lead to another https address, never to plain http.
        if (!target.isValid() || target.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0
            || target.host().isEmpty()) {
            Fail(QStringLiteral("The server sent the request on to an address that is not https: \"%1\".")
                     .arg(target.toString()));
            return false;
        }
        if (++FRedirections > MaxRedirections) {
            Fail(QStringLiteral("The server sent the request on too many times."));
            return false;
        }
        Request(target);
        return false;
    }
    if (FStatus == 204 || FStatus == 304) {
        Finish();
        return false;
    }
    if (FHeaders.value("transfer-encoding").toLower().trimmed().endsWith("chunked")) {
        FState = TReadState::ChunkSize;
        return true;
    }
    if (FHeaders.contains("content-length")) {
        bool ok = false;
        FRemaining = FHeaders.value("content-length").trimmed().toLongLong(&ok);
        if (!ok || FRemaining < 0) {
            Fail(QStringLiteral("The server's answer is not HTTP."));
            return false;
        }
        // The announced length is refused before the body comes.
        if (MaxBodySize > 0 && FRemaining > MaxBodySize) {
            FBodyTooLarge = true;
            Fail(QString());
            return false;
        }
        if (FRemaining == 0) {
            Finish();
            return false;
        }
        FState = TReadState::Body;
        return true;
    }
    FState = TReadState::BodyToClose;
    return true;
}

bool TQVRHttpClient::TakeBody(const QByteArray &Data)
{
    if (MaxBodySize > 0 && FBody.size() + Data.size() > MaxBodySize) {
        FBodyTooLarge = true;
        Fail(QString());
        return false;
    }
    FBody += Data;
    return true;
}

void TQVRHttpClient::Closed()
{
    if (!FSocket || FState == TReadState::Over)
        return;
    // What came with the end of the connection is read first.
    ReadAnswer();
    if (FState == TReadState::BodyToClose)
        Finish();
    else if (FState != TReadState::Over)
        Fail(QStringLiteral("The server closed the connection before its answer was complete."));
}

void TQVRHttpClient::Finish()
{
    if (FStatus < 200 || FStatus > 299) {
        Fail(QStringLiteral("The server answered \"%1 %2\".").arg(FStatus).arg(FReason));
        return;
    }
    FState = TReadState::Over;
    FIdleTimer->stop();
    FDeadlineTimer->stop();
    DropSocket();
    Deliver(FBody, QString());
}

void TQVRHttpClient::Fail(const QString &Error)
{
    FState = TReadState::Over;
    FIdleTimer->stop();
    FDeadlineTimer->stop();
    DropSocket();
    FBody.clear();
    QString error = Error;
    if (FBodyTooLarge)
        error = QStringLiteral("The answer of the server is larger than %1 MB; it was not read.")
                    .arg(double(MaxBodySize) / (1024 * 1024));
    Deliver(QByteArray(), error.isEmpty() ? QStringLiteral("The request failed.") : error);
}

void TQVRHttpClient::Close()
{
    ++FRequestNumber;
    FBusy = false;
    FDone = nullptr;
    FState = TReadState::Over;
    FIdleTimer->stop();
    FDeadlineTimer->stop();
    DropSocket();
}

void TQVRHttpClient::Deliver(const QByteArray &Body, const QString &Error)
{
    // The handler runs once the socket's signal is over, so that it may free this client and its
    // window.
    QMetaObject::invokeMethod(
        this,
        [this, Body, Error, number = FRequestNumber] {
            if (!FBusy || number != FRequestNumber)
                return;
            FBusy = false;
            const TDoneEvent done = std::move(FDone);
            FDone = nullptr;
            if (done)
                done(Body, Error);
        },
        Qt::QueuedConnection);
}
