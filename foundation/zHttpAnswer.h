#pragma once

// Reading an HTTP/1.1 answer, apart from the connection it comes from: it is fed the bytes as they
// arrive, in pieces of any size, and tells when the answer is over and how. What a server sends is
// not to be trusted, so the header and the body are counted as they come and nothing is kept
// beyond the limits.

#include <QByteArray>
#include <QByteArrayView>
#include <QMap>
#include <QString>

class QUrl;

inline constexpr quint16 HttpsPort = 443;

class TQVRHttpAnswerReader
{
public:
    enum class TOutcome {
        Reading,
        // The whole answer arrived; its status may still be a failure of the request.
        Complete,
        // The server sends the request on to the address in its "location" header; the rest of
        // the answer is not read.
        Redirect,
        Failed
    };
    // How the end of the body is told.
    enum class TFraming { None, Length, Chunked, ToClose };

    TQVRHttpAnswerReader() = default;
    TQVRHttpAnswerReader(int MaxHeaderSize, int MaxHeaderLines, qint64 MaxBodySize);

    // How many bytes the step being read may still keep; a caller reading from a connection takes
    // no more than this at a time, so that nothing piles up before the answer fails.
    qint64 Room() const { return BufferLimit() - FBuffer.size(); }
    // Reads Data; returns how many of its bytes were taken, fewer than all only once the answer is
    // over.
    qsizetype Feed(QByteArrayView Data);
    // The connection closed: an answer whose body ends with the connection is complete, any other
    // that is still being read is cut short.
    void Closed();

    TOutcome Outcome() const { return FOutcome; }
    TFraming Framing() const { return FFraming; }
    int Status() const { return FStatus; }
    const QString &Reason() const { return FReason; }
    // Header names in lower case; a header sent more than once holds its values joined by ", ".
    const QMap<QByteArray, QByteArray> &Headers() const { return FHeaders; }
    // The body as far as it came; empty once the answer failed.
    const QByteArray &Body() const { return FBody; }
    // Why the answer failed; empty when the body grew longer than allowed.
    const QString &Error() const { return FError; }
    bool BodyTooLarge() const { return FBodyTooLarge; }
    // Bytes of the status lines and headers read so far, of every answer on this connection.
    int HeaderBytes() const { return FHeaderBytes; }
    qint64 Buffered() const { return FBuffer.size(); }

    int MaxHeaderSize = 64 * 1024;
    int MaxHeaderLines = 100;
    qint64 MaxBodySize = 10 * 1024 * 1024;
    // The answer of a proxy to CONNECT: it ends with its header, whatever its status, since what
    // follows a consent is the tunnel's and the body of a refusal is not needed.
    bool HeaderOnly = false;

private:
    enum class TState { StatusLine, Headers, Body, BodyToClose, ChunkSize, ChunkData, ChunkEnd, Trailers, Over };

    qint64 BufferLimit() const;
    // One step of reading the buffer; false when it needs more bytes or the answer is over.
    bool Step();
    // Takes the next line of the header off the buffer; false while it has not come whole, or
    // when it makes the header too long.
    bool TakeHeaderLine(QByteArray &Line);
    void TakeHeader(const QByteArray &Line);
    // The header is over: true when the body of this answer follows.
    bool HeaderEnded();
    // False when the body grew too large.
    bool TakeBody(const QByteArray &Data);
    void End(TOutcome Outcome);
    void Fail(const QString &Error);
    void FailNotHttp();
    void FailHeaderTooLong();

    TState FState = TState::StatusLine;
    TOutcome FOutcome = TOutcome::Reading;
    TFraming FFraming = TFraming::None;
    QByteArray FBuffer;
    int FHeaderBytes = 0;
    int FHeaderLines = 0;
    int FStatus = 0;
    QString FReason;
    QMap<QByteArray, QByteArray> FHeaders;
    QByteArray FLastHeader;
    QByteArray FBody;
    qint64 FRemaining = 0;
    QString FError;
    bool FBodyTooLarge = false;
};

// The GET request for Url, asking the server to close the connection after its answer; empty when
// the address or the user agent would put a space, a line break or another control character where
// the request cannot hold one.
QByteArray HttpGetRequest(const QUrl &Url, const QByteArray &UserAgent);
// The CONNECT request that asks a proxy for a tunnel to Url's host and port, with Basic credentials
// when a user or a password is given; empty when the host or the user agent would break its lines.
QByteArray HttpConnectRequest(const QUrl &Url, const QByteArray &UserAgent, const QString &User,
                              const QString &Password);
// "host:port", or the host alone for a negative Port; an IPv6 address stands between brackets.
QString HostAndPort(const QString &Host, int Port);
