// Reads arbitrary bytes as the answer of an HTTP server, once all at once and once in pieces of
// arbitrary sizes the way the update check takes them off its socket, and builds requests for
// arbitrary addresses. The two readings must end alike, and neither may keep more than its limits:
// the header within its bytes and lines, the body within its size, a length or chunk size that is
// no plain number (or too large for one) refused; a proxy's answer to CONNECT ends with its header.
// A request (GET, or CONNECT with credentials) holds no line break but those that end its lines,
// and no space or control character in its target or host.
//
// The first byte chooses: bit 0 small limits (so that inputs of a few hundred bytes reach them),
// bit 1 an address and user agent instead of an answer, bit 2 an answer whose header announces
// chunks (so that the chunk sizes get the mutations), bit 3 the answer of a proxy to CONNECT. The
// second byte seeds the sizes of the pieces.

#include "zHttpAnswer.h"

#include <QUrl>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

using TReader = TQVRHttpAnswerReader;

[[noreturn]] void Fault(const char *What, const QByteArray &Input)
{
    fprintf(stderr, "%s\ninput: %s\n", What, Input.toPercentEncoding().constData());
    std::abort();
}

TReader NewReader(bool Small, bool HeaderOnly)
{
    TReader reader = Small ? TReader(256, 4, 1000) : TReader();
    reader.HeaderOnly = HeaderOnly;
    return reader;
}

// After every piece: what the reader keeps stays within its limits.
void CheckLimits(const TReader &Reader, const QByteArray &Input)
{
    const qint64 bufferCap = qMax<qint64>(qMax<qint64>(Reader.MaxHeaderSize + 1, 64 * 1024), 1025);
    if (Reader.Buffered() > bufferCap)
        Fault("the buffer grew past its limit", Input);
    if (Reader.Outcome() == TReader::TOutcome::Reading && Reader.Room() <= 0)
        Fault("a reader still reading takes no more bytes", Input);
    if (Reader.HeaderBytes() > Reader.MaxHeaderSize)
        Fault("the header grew past its size", Input);
    if (Reader.Headers().size() > Reader.MaxHeaderLines)
        Fault("more headers than lines allowed", Input);
    if (Reader.Body().size() > Reader.MaxBodySize)
        Fault("the body grew past its size", Input);
}

bool AllOf(const QByteArray &Text, bool (*Is)(int))
{
    if (Text.isEmpty())
        return false;
    for (const char ch : Text)
        if (!Is(static_cast<unsigned char>(ch)))
            return false;
    return true;
}

bool IsDigit(int Ch)
{
    return Ch >= '0' && Ch <= '9';
}

bool IsHexDigit(int Ch)
{
    return IsDigit(Ch) || (Ch >= 'a' && Ch <= 'f') || (Ch >= 'A' && Ch <= 'F');
}

// Whether every chunk size line of a chunked body that was read whole is a plain hexadecimal
// number that fits 63 bits, walking the chunks as a server meant them.
bool ChunkSizesPlain(const QByteArray &Body)
{
    qsizetype pos = 0;
    for (;;) {
        const qsizetype end = Body.indexOf('\n', pos);
        if (end < 0)
            return true;
        QByteArray size = Body.mid(pos, end - pos);
        if (const qsizetype semicolon = size.indexOf(';'); semicolon >= 0)
            size.truncate(semicolon);
        size = size.trimmed();
        if (!AllOf(size, IsHexDigit))
            return false;
        while (size.size() > 1 && size.startsWith('0'))
            size.remove(0, 1);
        if (size.size() > 16 || (size.size() == 16 && size.at(0) > '7'))
            return false;
        const qint64 length = size.toLongLong(nullptr, 16);
        if (length == 0)
            return true;
        // The chunk, then the line end after it.
        pos = end + 1 + length;
        if (pos >= Body.size())
            return true;
        pos += Body.at(pos) == '\r' ? 2 : 1;
    }
}

void CheckAnswer(const TReader &Reader, const QByteArray &Answer, bool Chunked, const QByteArray &Input)
{
    const TReader::TOutcome outcome = Reader.Outcome();
    if (outcome == TReader::TOutcome::Failed) {
        if (!Reader.Body().isEmpty())
            Fault("a failed answer keeps its body", Input);
        if (Reader.Error().isEmpty() != Reader.BodyTooLarge())
            Fault("a failure without its reason", Input);
        return;
    }
    if (Reader.BodyTooLarge())
        Fault("a body too large that did not fail", Input);
    if (outcome == TReader::TOutcome::Reading)
        return;
    if (Reader.Status() < 100 || Reader.Status() > 999)
        Fault("a status that is not three digits", Input);
    if (outcome == TReader::TOutcome::Redirect && !Reader.Headers().contains("location"))
        Fault("sent on without an address", Input);
    if (Reader.HeaderOnly
        && (outcome != TReader::TOutcome::Complete || !Reader.Body().isEmpty()
            || Reader.Framing() != TReader::TFraming::None))
        Fault("the answer to CONNECT went on past its header", Input);
    if (outcome != TReader::TOutcome::Complete)
        return;
    if (Reader.Framing() == TReader::TFraming::Length) {
        const QByteArray length = Reader.Headers().value("content-length").trimmed();
        bool ok = false;
        if (!AllOf(length, IsDigit) || length.toLongLong(&ok) != Reader.Body().size() || !ok)
            Fault("a body whose length is no plain number or not the length announced", Input);
    }
    if (Chunked && Reader.Framing() == TReader::TFraming::Chunked
        && !ChunkSizesPlain(Answer.mid(Answer.indexOf("\r\n\r\n") + 4)))
        Fault("a chunk size that is no plain number of 63 bits was taken", Input);
}

void CheckSame(const TReader &A, const TReader &B, const QByteArray &Input)
{
    if (A.Outcome() != B.Outcome() || A.Status() != B.Status() || A.Reason() != B.Reason()
        || A.Headers() != B.Headers() || A.Body() != B.Body() || A.Error() != B.Error()
        || A.BodyTooLarge() != B.BodyTooLarge() || A.Framing() != B.Framing())
        Fault("read in pieces, the answer ends otherwise than read at once", Input);
}

void ReadAnswer(const QByteArray &Answer, bool Small, bool Chunked, bool HeaderOnly, quint32 Seed,
                const QByteArray &Input)
{
    TReader whole = NewReader(Small, HeaderOnly);
    const qsizetype taken = whole.Feed(Answer);
    if (taken > Answer.size() || (taken < Answer.size() && whole.Outcome() == TReader::TOutcome::Reading))
        Fault("bytes left over while the answer goes on", Input);
    CheckLimits(whole, Input);

    // The pieces come as the socket has them, and never more at once than the reader has room for.
    TReader pieces = NewReader(Small, HeaderOnly);
    quint32 state = Seed * 2654435761u + 1;
    const quint32 largest = 1u << (Seed % 12);
    for (qsizetype pos = 0; pos < Answer.size() && pieces.Outcome() == TReader::TOutcome::Reading;) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        const qint64 size = qMin<qint64>(qMin<qint64>(1 + state % largest, Answer.size() - pos), pieces.Room());
        if (size <= 0)
            Fault("a reader still reading takes no more bytes", Input);
        if (pieces.Feed(QByteArrayView(Answer.constData() + pos, size)) != size)
            Fault("a piece within the room was not taken whole", Input);
        pos += size;
        CheckLimits(pieces, Input);
    }
    CheckSame(whole, pieces, Input);
    CheckAnswer(whole, Answer, Chunked, Input);

    // The connection closes after the last byte.
    whole.Closed();
    pieces.Closed();
    if (whole.Outcome() == TReader::TOutcome::Reading)
        Fault("still reading after the connection closed", Input);
    CheckLimits(whole, Input);
    CheckSame(whole, pieces, Input);
    CheckAnswer(whole, Answer, Chunked, Input);
}

// A request is its request line and header lines, each ended by CR LF, then an empty line; no
// other CR, LF or control character, and no space in the target or the host. A CONNECT names the
// same host and port in its target and its host line.
void CheckRequest(const QByteArray &Request, const QByteArray &Method, const QByteArray &Input)
{
    if (Request.isEmpty())
        return;
    if (!Request.endsWith("\r\n\r\n"))
        Fault("the request does not end with an empty line", Input);
    const bool tunnel = Method == "CONNECT";
    const QList<QByteArray> lines = Request.chopped(4).split('\n');
    QByteArray target;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QByteArray line = lines.at(i);
        if (i + 1 < lines.size()) {
            if (!line.endsWith('\r'))
                Fault("a line of the request ends with a bare LF", Input);
            line.chop(1);
        }
        for (const char ch : line)
            if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f)
                Fault("a control character in the request", Input);
        if (line.isEmpty())
            Fault("an empty line inside the request", Input);
        const QList<QByteArray> words = line.split(' ');
        if (i == 0 && (words.size() != 3 || words.at(0) != Method || words.at(2) != "HTTP/1.1"))
            Fault("the request line is not the method, a target and the version", Input);
        if (i == 0)
            target = words.at(1);
        if (i == 1 && (words.size() != 2 || words.at(0) != "Host:" || words.at(1).isEmpty()))
            Fault("the second line is not the host", Input);
        if (i == 1 && tunnel && words.at(1) != target)
            Fault("a tunnel to another host than the one named", Input);
        const bool known = line.startsWith("User-Agent: ")
                           || (tunnel ? line.startsWith("Proxy-Authorization: Basic ")
                                      : line == "Accept: */*" || line == "Connection: close");
        if (i > 1 && !known)
            Fault("a header line the client never sends", Input);
    }
    if (tunnel ? lines.size() < 2 || lines.size() > 4 : lines.size() < 4 || lines.size() > 5)
        Fault("a header line more or less than the client sends", Input);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    if (Size < 2)
        return 0;
    const QByteArray input(reinterpret_cast<const char *>(Data), qsizetype(Size));
    const bool small = Data[0] & 1;
    const bool request = Data[0] & 2;
    const bool chunked = Data[0] & 4;
    const bool headerOnly = Data[0] & 8;
    QByteArray rest = input.mid(2);
    if (request) {
        // The address, then after the first NUL the user agent.
        const qsizetype nul = rest.indexOf('\0');
        const QByteArray agent = nul < 0 ? QByteArray() : rest.mid(nul + 1);
        const QUrl url(QString::fromUtf8(rest.left(nul < 0 ? rest.size() : nul)), QUrl::StrictMode);
        CheckRequest(HttpGetRequest(url, agent), "GET", input);
        CheckRequest(HttpGetRequest(QUrl(QStringLiteral("https://example.org/")).resolved(url), agent), "GET", input);
        // The credentials a proxy's address gives, whatever they hold.
        CheckRequest(HttpConnectRequest(url, agent, url.userName(), QString::fromUtf8(agent)), "CONNECT", input);
        return 0;
    }
    if (chunked)
        rest.prepend("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
    ReadAnswer(rest, small, chunked, headerOnly, Data[1], input);
    return 0;
}
