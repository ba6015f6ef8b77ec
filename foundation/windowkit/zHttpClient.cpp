#include "zHttpClient.h"

#include "zQVRException.h"

#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>

namespace {

// How many times one request follows the server to another address.
constexpr int MaxRedirections = 10;
// The longest address a message shows whole.
constexpr int MaxAddressShown = 100;

QString StatusText(const TQVRHttpAnswerReader &Answer)
{
    return QStringLiteral("\"%1 %2\"").arg(Answer.Status()).arg(Answer.Reason());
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
    if (!Fetchable(url))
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

bool TQVRHttpClient::Fetchable(const QUrl &Url) const
{
    // Plain http could be read and changed on the way; only https is fetched.
    return Url.isValid() && Url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0
           && !Url.host().isEmpty() && !HttpGetRequest(Url, UserAgent.toLatin1()).isEmpty();
}

void TQVRHttpClient::Request(const QUrl &Url)
{
    DropSocket();
    FUrl = Url;
    FAnswer = TQVRHttpAnswerReader(MaxHeaderSize, MaxHeaderLines, MaxBodySize);
    FTunnelling = false;
    // The first proxy that can carry an encrypted connection, as Qt's network access takes it
    // (the system's or the program's; loopback addresses and those the system exempts go direct).
    FProxy = QNetworkProxy();
    const QList<QNetworkProxy> proxies = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(FUrl));
    for (const QNetworkProxy &proxy : proxies)
        if (proxy.isTransparentProxy()
            && (proxy.type() == QNetworkProxy::NoProxy || proxy.type() == QNetworkProxy::HttpProxy
                || proxy.type() == QNetworkProxy::Socks5Proxy)) {
            FProxy = proxy;
            break;
        }
    if (FProxy.type() == QNetworkProxy::DefaultProxy) {
        Fail(QStringLiteral("No proxy that can reach %1 was found.").arg(FUrl.host()));
        return;
    }
    const bool connectTunnel = FProxy.type() == QNetworkProxy::HttpProxy;
    FTunnelling = FProxy.type() != QNetworkProxy::NoProxy;
    FAnswer.HeaderOnly = connectTunnel;

    FSocket = new QSslSocket(this);
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!ExtraCaCertificates.isEmpty())
        ssl.addCaCertificates(ExtraCaCertificates);
    FSocket->setSslConfiguration(ssl);
    // The CONNECT is this client's own; a SOCKS5 proxy is the socket's.
    FSocket->setProxy(connectTunnel ? QNetworkProxy(QNetworkProxy::NoProxy) : FProxy);
    QSslSocket *socket = FSocket;
    // Every sign of life from the server starts the time-out again.
    const auto alive = [this] {
        if (TimeOut > 0)
            FIdleTimer->start(TimeOut);
    };
    connect(socket, &QSslSocket::connected, this, [this, socket, alive, connectTunnel] {
        alive();
        if (connectTunnel)
            socket->write(HttpConnectRequest(FUrl, UserAgent.toLatin1(), FProxy.user(), FProxy.password()));
        else
            FTunnelling = false;
    });
    connect(socket, &QSslSocket::bytesWritten, this, alive);
    connect(socket, &QSslSocket::encrypted, this, [this, socket, alive] {
        alive();
        socket->write(HttpGetRequest(FUrl, UserAgent.toLatin1()));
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
    if (connectTunnel) {
        // The certificate is the server's, named as the address names it, not the proxy's.
        socket->setPeerVerifyName(FUrl.host());
        socket->connectToHost(FProxy.hostName(), FProxy.port());
    } else {
        socket->connectToHostEncrypted(FUrl.host(), quint16(FUrl.port(HttpsPort)));
    }
}

void TQVRHttpClient::TunnelAnswered()
{
    if (FAnswer.Status() < 200 || FAnswer.Status() > 299) {
        Fail(QStringLiteral("it answered %1.").arg(StatusText(FAnswer)));
        return;
    }
    FTunnelling = false;
    FAnswer = TQVRHttpAnswerReader(MaxHeaderSize, MaxHeaderLines, MaxBodySize);
    FSocket->startClientEncryption();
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

void TQVRHttpClient::EndRequest()
{
    // The deadline runs across redirects, so only the request's end stops it.
    FIdleTimer->stop();
    FDeadlineTimer->stop();
    DropSocket();
}

void TQVRHttpClient::ReadAnswer()
{
    // No more is taken off the socket than the answer may keep, so that a header without end, or
    // a chunk size without end, stops as soon as it is too long.
    while (FSocket && FAnswer.Outcome() == TQVRHttpAnswerReader::TOutcome::Reading) {
        const qint64 room = FAnswer.Room();
        if (room <= 0 || FSocket->bytesAvailable() <= 0)
            return;
        FAnswer.Feed(FSocket->read(room));
        AnswerRead();
    }
}

void TQVRHttpClient::AnswerRead()
{
    switch (FAnswer.Outcome()) {
    case TQVRHttpAnswerReader::TOutcome::Reading:
        return;
    case TQVRHttpAnswerReader::TOutcome::Complete:
        if (FTunnelling)
            TunnelAnswered();
        else
            Finish();
        return;
    case TQVRHttpAnswerReader::TOutcome::Failed:
        FBodyTooLarge = FAnswer.BodyTooLarge();
        Fail(FAnswer.Error());
        return;
    case TQVRHttpAnswerReader::TOutcome::Redirect:
        break;
    }
    const QString location = QString::fromUtf8(FAnswer.Headers().value("location"));
    const QUrl target = FUrl.resolved(QUrl(location, QUrl::StrictMode));
    // A redirection may lead to another https address, never to plain http. The address refused is
    // named as the server sent it, which QUrl may not take at all, and cut short: a data: address
    // carries a whole page.
    if (!Fetchable(target)) {
        Fail(QStringLiteral("The server sent the request on to an address that is not https: \"%1\".")
                 .arg(location.size() > MaxAddressShown ? location.left(MaxAddressShown - 3) + QStringLiteral("...")
                                                        : location));
        return;
    }
    if (++FRedirections > MaxRedirections) {
        Fail(QStringLiteral("The server sent the request on too many times."));
        return;
    }
    Request(target);
}

void TQVRHttpClient::Closed()
{
    QSslSocket *socket = FSocket;
    if (!socket || FAnswer.Outcome() != TQVRHttpAnswerReader::TOutcome::Reading)
        return;
    // What came with the end of the connection is read first.
    ReadAnswer();
    // The answer may have ended there, or sent the request on to a new connection.
    if (FSocket != socket || FAnswer.Outcome() != TQVRHttpAnswerReader::TOutcome::Reading)
        return;
    FAnswer.Closed();
    AnswerRead();
}

void TQVRHttpClient::Finish()
{
    if (FAnswer.Status() < 200 || FAnswer.Status() > 299) {
        Fail(QStringLiteral("The server answered %1.").arg(StatusText(FAnswer)));
        return;
    }
    EndRequest();
    Deliver(FAnswer.Body(), QString());
}

void TQVRHttpClient::Fail(const QString &Error)
{
    EndRequest();
    QString error = Error.isEmpty() ? QStringLiteral("The request failed.") : Error;
    if (FBodyTooLarge)
        error = QStringLiteral("The answer of the server is larger than %1 MB; it was not read.")
                    .arg(double(MaxBodySize) / (1024 * 1024));
    // The proxy is named by its address alone: the credentials it was given stay out of messages.
    else if (FTunnelling)
        error = QStringLiteral("The proxy %1 did not open the connection to %2: %3")
                    .arg(HostAndPort(FProxy.hostName(), FProxy.port()), HostAndPort(FUrl.host(), FUrl.port(HttpsPort)),
                         error);
    Deliver(QByteArray(), error);
}

void TQVRHttpClient::Close()
{
    ++FRequestNumber;
    FBusy = false;
    FDone = nullptr;
    EndRequest();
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
