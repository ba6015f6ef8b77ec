#pragma once

// The program's HTTP client: one GET at a time, over https only, with the peer's certificate
// verified and a time-out on a server that stops answering. The request runs on the event loop;
// the caller's handler gets the body or the failure once it is over, so nothing waits in a loop
// of its own.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QString>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

class TQVRHttpClient : public QObject
{
    Q_OBJECT
public:
    // Body and failure message; the message is empty when the body arrived.
    using TDoneEvent = std::function<void(const QByteArray &Body, const QString &Error)>;

    explicit TQVRHttpClient(QObject *Parent = nullptr);
    ~TQVRHttpClient() override;

    QString UserAgent;
    // Milliseconds without an answer after which the request is given up.
    int TimeOut = 15000;
    // The longest body taken, in bytes; a longer one is given up as it arrives.
    qint64 MaxBodySize = 10 * 1024 * 1024;
    // Certificates trusted besides the system's authorities (a test's own server).
    QList<QSslCertificate> ExtraCaCertificates;

    // Starts a GET; Done runs later from the event loop, exactly once. Raises at once for an
    // address that is not https or while another request runs.
    void Get(const QString &URL, const TDoneEvent &Done);
    // Aborts a running request; its handler is not called.
    void Close();
    // True from Get until the handler has run or Close.
    bool Busy() const { return FBusy; }
    // Whether the last request was given up because its body was longer than MaxBodySize.
    bool BodyTooLarge() const { return FBodyTooLarge; }

private:
    void Finished(QNetworkReply *Reply);
    void CheckBodySize(QNetworkReply *Reply, qint64 Size);
    void Deliver(const QByteArray &Body, const QString &Error);

    QNetworkAccessManager *FManager;
    QPointer<QNetworkReply> FReply;
    TDoneEvent FDone;
    bool FBusy = false;
    bool FBodyTooLarge = false;
};
