#pragma once

// The program's HTTP client: one GET at a time, over https only, with the peer's certificate
// verified, a time-out on a server that stops answering and a deadline for the whole answer. The
// request runs on the event loop; the caller's handler gets the body or the failure once it is
// over, so nothing waits in a loop of its own.
//
// It speaks HTTP/1.1 over its own TLS socket rather than through Qt's network access manager,
// which keeps every byte of an answer's header until the header ends: a server that never ends
// it would fill the memory. Here the header and the body are counted as they come. It goes
// through the proxy that Qt's proxy factory gives for the address, as Qt's network access does:
// an HTTP proxy is asked for a tunnel with CONNECT (its answer counted like any other), a SOCKS5
// proxy is left to the socket.

#include "zHttpAnswer.h"

#include <QByteArray>
#include <QList>
#include <QNetworkProxy>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <functional>

class QSslSocket;
class QTimer;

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
    // Milliseconds the whole request may take, redirections included, however steadily the
    // server goes on sending.
    int Deadline = 60000;
    // The longest body taken, in bytes; a longer one is given up as it arrives.
    qint64 MaxBodySize = 10 * 1024 * 1024;
    // The longest header taken (status line and header lines, of every answer of one request),
    // in bytes and in lines; a longer one is given up as it arrives.
    int MaxHeaderSize = 64 * 1024;
    int MaxHeaderLines = 100;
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
    // Whether Url can be asked: https, with a host, and nothing in it or in the user agent that
    // would break the request's lines.
    bool Fetchable(const QUrl &Url) const;
    void Request(const QUrl &Url);
    // Acts on the proxy's answer to CONNECT.
    void TunnelAnswered();
    void DropSocket();
    void EndRequest();
    void ReadAnswer();
    // Acts on an answer that is over.
    void AnswerRead();
    void Closed();
    void Finish();
    void Fail(const QString &Error);
    void Deliver(const QByteArray &Body, const QString &Error);

    QSslSocket *FSocket = nullptr;
    QTimer *FIdleTimer;
    QTimer *FDeadlineTimer;
    QUrl FUrl;
    // The proxy of the request, and whether it has yet to open the way to the server.
    QNetworkProxy FProxy;
    bool FTunnelling = false;
    TDoneEvent FDone;
    bool FBusy = false;
    bool FBodyTooLarge = false;
    int FRedirections = 0;
    // Told apart so that a result queued for a request given up is never delivered to another.
    quint64 FRequestNumber = 0;

    // The answer being read
    TQVRHttpAnswerReader FAnswer;
};
