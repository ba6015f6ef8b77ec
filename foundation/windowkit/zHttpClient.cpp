#include "zHttpClient.h"

#include "zQVRException.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QUrl>

TQVRHttpClient::TQVRHttpClient(QObject *Parent) : QObject(Parent), FManager(new QNetworkAccessManager(this))
{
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
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, UserAgent);
    request.setTransferTimeout(TimeOut);
    // A redirection may lead to another https address, never to plain http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!ExtraCaCertificates.isEmpty())
        ssl.addCaCertificates(ExtraCaCertificates);
    request.setSslConfiguration(ssl);
    FDone = Done;
    FBusy = true;
    FBodyTooLarge = false;
    QNetworkReply *reply = FManager->get(request);
    FReply = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply] { Finished(reply); });
    // The announced length is refused before the body comes; a body without one as it grows.
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        CheckBodySize(reply, reply->header(QNetworkRequest::ContentLengthHeader).toLongLong());
    });
    connect(reply, &QNetworkReply::downloadProgress, this,
            [this, reply](qint64 Received, qint64) { CheckBodySize(reply, Received); });
}

void TQVRHttpClient::CheckBodySize(QNetworkReply *Reply, qint64 Size)
{
    if (MaxBodySize <= 0 || Size <= MaxBodySize || Reply != FReply.data() || FBodyTooLarge)
        return;
    FBodyTooLarge = true;
    Reply->abort();
}

void TQVRHttpClient::Close()
{
    FBusy = false;
    FDone = nullptr;
    if (QNetworkReply *reply = FReply.data()) {
        FReply.clear();
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

void TQVRHttpClient::Finished(QNetworkReply *Reply)
{
    Reply->deleteLater();
    if (Reply != FReply.data())
        return;
    FReply.clear();
    QByteArray body;
    QString error;
    if (FBodyTooLarge)
        error = QStringLiteral("The answer of the server is larger than %1 MB; it was not read.")
                    .arg(double(MaxBodySize) / (1024 * 1024));
    else if (Reply->error() == QNetworkReply::NoError)
        body = Reply->readAll();
    else if (Reply->error() == QNetworkReply::OperationCanceledError || Reply->error() == QNetworkReply::TimeoutError)
        error = QStringLiteral("The server did not answer within %1 seconds.").arg(TimeOut / 1000.0);
    else
        error = Reply->errorString();
    // The handler runs once the reply has finished its own work, so that it may free this
    // client and its window.
    QMetaObject::invokeMethod(this, [this, body, error] { Deliver(body, error); }, Qt::QueuedConnection);
}

void TQVRHttpClient::Deliver(const QByteArray &Body, const QString &Error)
{
    if (!FBusy)
        return;
    FBusy = false;
    const TDoneEvent done = std::move(FDone);
    FDone = nullptr;
    if (done)
        done(Body, Error);
}
