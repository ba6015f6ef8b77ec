#include "zHttpAnswer.h"

#include <QList>
#include <QUrl>

#include <algorithm>
#include <cctype>

namespace {

// The longest line of a chunk's size (with its extensions).
constexpr int MaxChunkSizeLine = 1024;
// What one reading of the body takes at most.
constexpr qint64 BodyPieceSize = 64 * 1024;

bool IsDigit(char Ch)
{
    return Ch >= '0' && Ch <= '9';
}

// Whether Text may stand in a request where a space would end it (the target, the host): printable
// ASCII only.
bool IsToken(const QByteArray &Text)
{
    return !Text.isEmpty() && std::all_of(Text.cbegin(), Text.cend(), [](char Ch) { return Ch > 0x20 && Ch < 0x7f; });
}

// Reads a length of the answer: digits only, of the base, that fit 63 bits. Qt's conversion would
// also take a sign, a "0x", or the digits before a NUL.
bool ReadNumber(const QByteArray &Text, int Base, qint64 &Number)
{
    const QByteArray digits = Text.trimmed();
    const auto isDigit = [Base](char Ch) { return Base == 16 ? isxdigit(uchar(Ch)) != 0 : IsDigit(Ch); };
    bool ok = false;
    if (digits.isEmpty() || !std::all_of(digits.cbegin(), digits.cend(), isDigit))
        return false;
    Number = digits.toLongLong(&ok, Base);
    return ok;
}

bool IsRedirection(int Status)
{
    return Status == 301 || Status == 302 || Status == 303 || Status == 307 || Status == 308;
}

} // namespace

TQVRHttpAnswerReader::TQVRHttpAnswerReader(int MaxHeaderSize, int MaxHeaderLines, qint64 MaxBodySize)
    : MaxHeaderSize(MaxHeaderSize), MaxHeaderLines(MaxHeaderLines), MaxBodySize(MaxBodySize)
{
}

qsizetype TQVRHttpAnswerReader::Feed(QByteArrayView Data)
{
    // The buffer never holds more than the step being read may take: a header without end, or a
    // chunk size without end, stops as soon as it is too long.
    qsizetype taken = 0;
    while (FOutcome == TOutcome::Reading) {
        while (Step()) {
        }
        const qint64 room = Room();
        if (FOutcome != TOutcome::Reading || taken == Data.size() || room <= 0)
            break;
        const qsizetype piece = qsizetype(qMin<qint64>(room, Data.size() - taken));
        FBuffer.append(Data.data() + taken, piece);
        taken += piece;
    }
    return taken;
}

void TQVRHttpAnswerReader::Closed()
{
    if (FOutcome != TOutcome::Reading)
        return;
    if (FState == TState::BodyToClose)
        End(TOutcome::Complete);
    else
        Fail(QStringLiteral("The server closed the connection before its answer was complete."));
}

qint64 TQVRHttpAnswerReader::BufferLimit() const
{
    switch (FState) {
    case TState::StatusLine:
    case TState::Headers:
    case TState::Trailers:
        return qMax(0, MaxHeaderSize - FHeaderBytes) + 1;
    case TState::ChunkSize:
        return MaxChunkSizeLine + 1;
    case TState::ChunkEnd:
        return 2;
    case TState::Over:
        return 0;
    default:
        return BodyPieceSize;
    }
}

bool TQVRHttpAnswerReader::Step()
{
    QByteArray line;
    switch (FState) {
    case TState::StatusLine: {
        if (!TakeHeaderLine(line))
            return false;
        const QList<QByteArray> parts = line.split(' ');
        const QByteArray version = parts.value(0);
        const QByteArray status = parts.value(1);
        // The status is three digits, from 100 on: "+20" or "020" is none.
        if (version.size() != 8 || !version.startsWith("HTTP/1.") || !IsDigit(version.at(7)) || status.size() != 3
            || !std::all_of(status.cbegin(), status.cend(), IsDigit) || status.at(0) == '0') {
            FailNotHttp();
            return false;
        }
        FStatus = status.toInt();
        FReason = QString::fromLatin1(line.mid(parts.value(0).size() + 5)).trimmed();
        FHeaders.clear();
        FLastHeader.clear();
        FState = TState::Headers;
        return true;
    }
    case TState::Headers:
    case TState::Trailers:
        if (!TakeHeaderLine(line))
            return false;
        if (line.isEmpty()) {
            if (FState == TState::Trailers) {
                End(TOutcome::Complete);
                return false;
            }
            return HeaderEnded();
        }
        if (++FHeaderLines > MaxHeaderLines) {
            FailHeaderTooLong();
            return false;
        }
        // Trailers come after the body; nothing the header said is changed by them.
        if (FState == TState::Headers)
            TakeHeader(line);
        return true;
    case TState::Body:
    case TState::ChunkData: {
        if (FBuffer.isEmpty())
            return false;
        const QByteArray data = FBuffer.left(FRemaining);
        FBuffer.remove(0, data.size());
        FRemaining -= data.size();
        if (!TakeBody(data))
            return false;
        if (FRemaining > 0)
            return true;
        if (FState == TState::Body) {
            End(TOutcome::Complete);
            return false;
        }
        FState = TState::ChunkEnd;
        return true;
    }
    case TState::BodyToClose: {
        if (FBuffer.isEmpty())
            return false;
        const QByteArray data = FBuffer;
        FBuffer.clear();
        return TakeBody(data);
    }
    case TState::ChunkSize: {
        // A line too long is refused also when it came whole with the header, as when it comes
        // bit by bit.
        const qsizetype end = FBuffer.indexOf('\n');
        if (end > MaxChunkSizeLine || (end < 0 && FBuffer.size() > MaxChunkSizeLine)) {
            FailNotHttp();
            return false;
        }
        if (end < 0)
            return false;
        line = FBuffer.left(end);
        FBuffer.remove(0, end + 1);
        const qsizetype extensions = line.indexOf(';');
        if (!ReadNumber(line.left(extensions < 0 ? line.size() : extensions), 16, FRemaining)) {
            FailNotHttp();
            return false;
        }
        FState = FRemaining == 0 ? TState::Trailers : TState::ChunkData;
        return true;
    }
    case TState::ChunkEnd: {
        const int length = FBuffer.startsWith("\r\n") ? 2 : FBuffer.startsWith('\n') ? 1 : 0;
        if (length == 0) {
            if (FBuffer.size() >= 2 || (FBuffer.size() == 1 && FBuffer.at(0) != '\r'))
                FailNotHttp();
            return false;
        }
        FBuffer.remove(0, length);
        FState = TState::ChunkSize;
        return true;
    }
    case TState::Over:
        break;
    }
    return false;
}

bool TQVRHttpAnswerReader::TakeHeaderLine(QByteArray &Line)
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

void TQVRHttpAnswerReader::TakeHeader(const QByteArray &Line)
{
    // A line that starts with white space goes on with the header before it (an old way to fold
    // a long header); with no header before it, it is no header of its own either.
    if (Line.startsWith(' ') || Line.startsWith('\t')) {
        if (!FLastHeader.isEmpty())
            FHeaders[FLastHeader] += ' ' + Line.trimmed();
    } else if (const qsizetype colon = Line.indexOf(':'); colon > 0) {
        FLastHeader = Line.left(colon).trimmed().toLower();
        const QByteArray value = Line.mid(colon + 1).trimmed();
        QByteArray &stored = FHeaders[FLastHeader];
        stored = stored.isEmpty() ? value : stored + ", " + value;
    } else {
        FLastHeader.clear();
    }
}

bool TQVRHttpAnswerReader::HeaderEnded()
{
    FHeaderLines = 0;
    // An interim answer (100 Continue and the like) is followed by the real one.
    if (FStatus >= 100 && FStatus < 200) {
        FState = TState::StatusLine;
        return true;
    }
    if (HeaderOnly) {
        End(TOutcome::Complete);
        return false;
    }
    if (IsRedirection(FStatus) && FHeaders.contains("location")) {
        End(TOutcome::Redirect);
        return false;
    }
    if (FStatus == 204 || FStatus == 304) {
        End(TOutcome::Complete);
        return false;
    }
    // Chunked when it is the last of the codings named.
    if (FHeaders.value("transfer-encoding").split(',').constLast().trimmed().toLower() == "chunked") {
        FFraming = TFraming::Chunked;
        FState = TState::ChunkSize;
        return true;
    }
    if (FHeaders.contains("content-length")) {
        // One length only: the same header twice, or with a different length, is no number.
        if (!ReadNumber(FHeaders.value("content-length"), 10, FRemaining)) {
            FailNotHttp();
            return false;
        }
        // The announced length is refused before the body comes.
        if (MaxBodySize > 0 && FRemaining > MaxBodySize) {
            FBodyTooLarge = true;
            Fail(QString());
            return false;
        }
        FFraming = TFraming::Length;
        if (FRemaining == 0) {
            End(TOutcome::Complete);
            return false;
        }
        FState = TState::Body;
        return true;
    }
    FFraming = TFraming::ToClose;
    FState = TState::BodyToClose;
    return true;
}

bool TQVRHttpAnswerReader::TakeBody(const QByteArray &Data)
{
    if (MaxBodySize > 0 && FBody.size() + Data.size() > MaxBodySize) {
        FBodyTooLarge = true;
        Fail(QString());
        return false;
    }
    FBody += Data;
    return true;
}

void TQVRHttpAnswerReader::End(TOutcome Outcome)
{
    FState = TState::Over;
    FOutcome = Outcome;
    FBuffer.clear();
}

void TQVRHttpAnswerReader::Fail(const QString &Error)
{
    End(TOutcome::Failed);
    FBody.clear();
    FError = Error;
}

void TQVRHttpAnswerReader::FailNotHttp()
{
    Fail(QStringLiteral("The server's answer is not HTTP."));
}

void TQVRHttpAnswerReader::FailHeaderTooLong()
{
    Fail(QStringLiteral("The header of the server's answer is longer than %1 KB or %2 lines; it was not read.")
             .arg(MaxHeaderSize / 1024)
             .arg(MaxHeaderLines));
}

namespace {

// The request's first lines up to its own headers: the request line with Target and the host, and
// the user agent; empty when Target, the host or the user agent would break a line or a word.
QByteArray RequestHead(const QByteArray &Method, const QByteArray &Target, const QByteArray &Host,
                       const QByteArray &UserAgent)
{
    // An address that is not valid may have no host; and whatever QUrl makes of an address, nothing
    // of it or of the user agent may end a line or a word of the request.
    if (!IsToken(Target) || !IsToken(Host)
        || std::any_of(UserAgent.cbegin(), UserAgent.cend(), [](char Ch) { return uchar(Ch) < 0x20 || Ch == 0x7f; }))
        return QByteArray();
    QByteArray head = Method + ' ' + Target + " HTTP/1.1\r\nHost: " + Host + "\r\n";
    if (!UserAgent.isEmpty())
        head += "User-Agent: " + UserAgent + "\r\n";
    return head;
}

QByteArray EncodedHost(const QUrl &Url, bool WithPort)
{
    const int port = Url.port(HttpsPort);
    return HostAndPort(Url.host(QUrl::FullyEncoded), WithPort || port != HttpsPort ? port : -1).toLatin1();
}

} // namespace

QByteArray HttpGetRequest(const QUrl &Url, const QByteArray &UserAgent)
{
    QByteArray target = Url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (Url.hasQuery())
        target += '?' + Url.query(QUrl::FullyEncoded).toLatin1();
    const QByteArray head = RequestHead("GET", target, EncodedHost(Url, false), UserAgent);
    if (head.isEmpty())
        return QByteArray();
    return head + "Accept: */*\r\nConnection: close\r\n\r\n";
}

QByteArray HttpConnectRequest(const QUrl &Url, const QByteArray &UserAgent, const QString &User,
                              const QString &Password)
{
    const QByteArray authority = EncodedHost(Url, true);
    QByteArray request = RequestHead("CONNECT", authority, authority, UserAgent);
    if (request.isEmpty())
        return QByteArray();
    if (!User.isEmpty() || !Password.isEmpty())
        request += "Proxy-Authorization: Basic " + (User + u':' + Password).toUtf8().toBase64() + "\r\n";
    return request + "\r\n";
}

QString HostAndPort(const QString &Host, int Port)
{
    QString text = Host.contains(u':') ? u'[' + Host + u']' : Host;
    if (Port >= 0)
        text += u':' + QString::number(Port);
    return text;
}
