#include "zRegistryUtils.h"

#include "zFileUtils.h"
#include "zQVRException.h"
#include "zStringUtils.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QMutex>
#include <QRandomGenerator>
#include <QPoint>
#include <QRect>
#include <QSet>
#include <QSettings>
#include <QSize>
#include <QStringDecoder>
#include <QVarLengthArray>
#include <qplatformdefs.h>

#include <algorithm>
#include <optional>

namespace {

const QString OrganizationName = QStringLiteral("Quellomar");
const QString ApplicationName = QStringLiteral("Quellomar Corvanthe V1");

// Stored value names: the default value (empty name) is "@", a name beginning with "@" gets one
// more, and "@" followed by anything else is ours: "@key" marks a key that holds no value yet,
// because a settings file knows a group only by what it holds.
const QString DefaultValueName = QStringLiteral("@");
const QString KeyMarkerName = QStringLiteral("@key");

const QFileDevice::Permissions OwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
QString EncodeValueName(const QString &Name)
{
    if (Name.isEmpty())
        return DefaultValueName;
    if (Name.startsWith(u'@'))
        return u'@' + Name;
    return Name;
}

// False for our own entries, which are not values of the key.
bool DecodeValueName(const QString &Stored, QString &Name)
{
    if (Stored == DefaultValueName) {
        Name.clear();
        return true;
    }
    if (Stored.startsWith(QStringLiteral("@@"))) {
        Name = Stored.mid(1);
        return true;
    }
    if (Stored.startsWith(u'@'))
        return false;
    Name = Stored;
    return true;
}

bool ValidValueName(const QString &Name)
{
    return !Name.contains(u'/') && !Name.contains(u'\\');
}

QString RootGroup(TRegistryRoot Root)
{
#ifdef Q_OS_WIN
    Q_UNUSED(Root);
    return QString();
#else
    return Root == TRegistryRoot::ClassesRoot ? QStringLiteral("HKEY_CLASSES_ROOT")
                                              : QStringLiteral("HKEY_CURRENT_USER");
#endif
}

QString JoinGroup(const QString &Group, const QString &Name)
{
    return Group.isEmpty() ? Name : Group + u'/' + Name;
}

QString FindText(const QStringList &List, const QString &Name)
{
    const int i = IndexOfText(List, Name);
    return i < 0 ? QString() : List[i];
}

#ifndef Q_OS_WIN
// ---------------------------------------------------------------------------------------------
// The registry file: the INI text of Qt's settings files, read and written by the program itself
// so that a byte that is not UTF-8 survives. Qt reads such a byte as U+FFFD and writes every value
// of the file again at each change, so a path of a file system that is not UTF-8 would be changed
// by the next write of any other value. Here such a byte becomes the character U+DC80 + byte (a
// lone low surrogate, which no UTF-8 text gives) and is written back as that byte. Everything else
// follows Qt's own reading and writing of the format, so that the file stays one Qt reads alike.

constexpr char16_t KeptByteBase = 0xDC00;

bool IsKeptByte(QStringView Text, qsizetype I)
{
    const char16_t ch = Text[I].unicode();
    return ch >= KeptByteBase + 0x80 && ch <= KeptByteBase + 0xFF && !(I > 0 && Text[I - 1].isHighSurrogate());
}

// The length of the well-formed UTF-8 sequence at I, 0 when the byte there begins none.
qsizetype Utf8SequenceLength(QByteArrayView Bytes, qsizetype I)
{
    const auto at = [&](qsizetype J) { return J < Bytes.size() ? uchar(Bytes[J]) : 0u; };
    const auto trail = [&](qsizetype J, uint Low = 0x80, uint High = 0xBF) {
        const uint b = at(J);
        return b >= Low && b <= High;
    };
    const uint b = at(I);
    if (b < 0x80)
        return 1;
    if (b >= 0xC2 && b <= 0xDF)
        return trail(I + 1) ? 2 : 0;
    if (b >= 0xE0 && b <= 0xEF) {
        const uint low = b == 0xE0 ? 0xA0 : 0x80;
        const uint high = b == 0xED ? 0x9F : 0xBF;
        return trail(I + 1, low, high) && trail(I + 2) ? 3 : 0;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        const uint low = b == 0xF0 ? 0x90 : 0x80;
        const uint high = b == 0xF4 ? 0x8F : 0xBF;
        return trail(I + 1, low, high) && trail(I + 2) && trail(I + 3) ? 4 : 0;
    }
    return 0;
}

// UTF-8 with a byte order mark at the start of a run read as the character it is: inside a value
// it is one.
QString DecodeUtf8Run(QByteArrayView Bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(Bytes);
}

QString DecodeKeepingBytes(QByteArrayView Bytes)
{
    QString result;
    result.reserve(Bytes.size());
    qsizetype runStart = 0;
    qsizetype i = 0;
    while (i < Bytes.size()) {
        const qsizetype length = Utf8SequenceLength(Bytes, i);
        if (length > 0) {
            i += length;
            continue;
        }
        result += DecodeUtf8Run(Bytes.sliced(runStart, i - runStart));
        result += QChar(char16_t(KeptByteBase + uchar(Bytes[i])));
        runStart = ++i;
    }
    result += DecodeUtf8Run(Bytes.sliced(runStart));
    return result;
}

void AppendEncodedKeepingBytes(QByteArray &Out, QStringView Text)
{
    qsizetype runStart = 0;
    for (qsizetype i = 0; i < Text.size(); ++i) {
        if (!IsKeptByte(Text, i))
            continue;
        Out += Text.sliced(runStart, i - runStart).toUtf8();
        Out += char(Text[i].unicode() - KeptByteBase);
        runStart = i + 1;
    }
    Out += Text.sliced(runStart).toUtf8();
}

bool IsIniSpace(char Ch)
{
    return Ch == ' ' || Ch == '\t' || Ch == '\n' || Ch == '\r';
}

bool IsLineBreak(char Ch)
{
    return Ch == '\n' || Ch == '\r';
}

int HexValue(char Ch)
{
    return HexDigitValue(QLatin1Char(Ch));
}

// Where a quote that opens a value and is still open at the line break at Break closes: at the
// next quote (a character behind a backslash is none), when that quote ends the value or an item
// of it (only blanks, a comment or a "," behind it on its line); -1 when there is no such quote.
qsizetype ClosingQuoteOfValue(QByteArrayView Data, qsizetype Break)
{
    const qsizetype size = Data.size();
    qsizetype i = Break;
    while (i < size && Data[i] != '"')
        i += Data[i] == '\\' ? 2 : 1;
    if (i >= size)
        return -1;
    qsizetype after = i + 1;
    while (after < size && (Data[after] == ' ' || Data[after] == '\t'))
        ++after;
    return after >= size || IsLineBreak(Data[after]) || Data[after] == ';' || Data[after] == ',' ? i : -1;
}

// The next logical line from Pos on, as Qt's settings read it but for what keeps a line that is
// not of the format from changing how the lines after it are read: a line goes on over its line
// break only behind its "=", after a backslash or in a quote that opens the value (or an item of a
// list) and closes it on a later line; any other quote ends with its line. Blank lines and comment
// lines (";" or "#" first) before it are passed over; a ";" outside quotes ends it, the rest of the
// line being a comment. False when nothing is left.
bool NextIniLine(QByteArrayView Data, qsizetype &Pos, qsizetype &LineStart, qsizetype &LineLength, qsizetype &EqualsPos)
{
    const qsizetype size = Data.size();
    LineStart = Pos;
    for (;;) {
        while (LineStart < size && IsIniSpace(Data[LineStart]))
            ++LineStart;
        if (LineStart >= size || (Data[LineStart] != ';' && Data[LineStart] != '#'))
            break;
        while (LineStart < size && !IsLineBreak(Data[LineStart]))
            ++LineStart;
    }
    EqualsPos = -1;
    bool inQuotes = false;
    bool itemStart = false;            // nothing but blanks since the "=" or a "," outside quotes
    constexpr qsizetype NotLookedUp = -2;
    qsizetype closingQuote = -1;       // of the open quote, where it may go on over a line break
    const auto quoteGoesOn = [&](qsizetype Break) {
        if (closingQuote == NotLookedUp)
            closingQuote = ClosingQuoteOfValue(Data, Break);
        return closingQuote > Break;
    };
    qsizetype i = LineStart;
    while (i < size) {
        const char ch = Data[i];
        if (IsLineBreak(ch)) {
            if (!inQuotes || !quoteGoesOn(i))
                break;
            ++i;
            continue;
        }
        if (ch == '\\') {
            if (i + 1 < size && IsLineBreak(Data[i + 1])) {
                if (!(inQuotes ? quoteGoesOn(i + 1) : EqualsPos >= 0)) {
                    ++i;
                    break;
                }
                i += 2;
                // "\r\n" and "\n\r" are one line break behind a backslash.
                if (i < size && IsLineBreak(Data[i]) && Data[i] != Data[i - 1])
                    ++i;
            } else {
                i = qMin(i + 2, size);
            }
            itemStart = false;
            continue;
        }
        if (ch == ';' && !inQuotes)
            break;
        ++i;
        if (ch == '"') {
            if (!inQuotes)
                closingQuote = EqualsPos >= 0 && itemStart ? NotLookedUp : -1;
            inQuotes = !inQuotes;
            itemStart = false;
        } else if (!inQuotes && ch == '=' && EqualsPos < 0) {
            EqualsPos = i - 1;
            itemStart = true;
        } else if (!inQuotes && ch != ' ' && ch != '\t') {
            itemStart = ch == ',' && EqualsPos >= 0;
        }
    }
    Pos = i;
    LineLength = i - LineStart;
    return LineLength > 0;
}

// A section or key name: "\" stands for "/", "%XX" and "%UXXXX" for a character.
QString UnescapeIniKey(QByteArrayView Key)
{
    const QString text = DecodeKeepingBytes(Key);
    QString result;
    result.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar ch = text[i];
        if (ch == u'\\') {
            result += u'/';
            ++i;
            continue;
        }
        if (ch != u'%' || i == text.size() - 1) {
            result += ch;
            ++i;
            continue;
        }
        const bool wide = text[i + 1] == u'U';
        const qsizetype first = i + (wide ? 2 : 1);
        const qsizetype digits = wide ? 4 : 2;
        bool ok = first + digits <= text.size();
        const ushort code = ok ? text.mid(first, digits).toUShort(&ok, 16) : 0;
        if (!ok) {
            result += u'%';
            ++i;
            continue;
        }
        result += QChar(code);
        i = first + digits;
    }
    return result;
}

void AppendEscapedIniKey(QByteArray &Out, QStringView Key)
{
    static const char Hex[] = "0123456789ABCDEF";
    for (const QChar c : Key) {
        const char16_t ch = c.unicode();
        if (ch == u'/') {
            Out += '\\';
        } else if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_'
                   || ch == '-' || ch == '.') {
            Out += char(ch);
        } else if (ch <= 0xFF) {
            Out += '%';
            Out += Hex[ch >> 4];
            Out += Hex[ch & 15];
        } else {
            Out += "%U";
            for (int shift = 12; shift >= 0; shift -= 4)
                Out += Hex[(ch >> shift) & 15];
        }
    }
}

// Blanks and tabs off the end, as far as Limit: what an escape gave stays.
void ChopIniBlanks(QString &Text, qsizetype Limit)
{
    qsizetype n = Text.size();
    while (n > Limit && (Text[n - 1] == u' ' || Text[n - 1] == u'\t'))
        --n;
    Text.truncate(n);
}

// A value: quotes, escapes, and commas outside quotes that make it a list. True for a list.
// Blanks at the end of an unquoted value go, unless an escape gave them; a value that ends inside
// an escape keeps them all.
bool UnescapeIniValue(QByteArrayView Value, QString &Text, QStringList &List)
{
    static const char Escapes[][2] = {{'a', '\a'}, {'b', '\b'}, {'f', '\f'}, {'n', '\n'},  {'r', '\r'},  {'t', '\t'},
                                      {'v', '\v'}, {'"', '"'},  {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
    bool isList = false;
    bool inQuotes = false;
    bool quoted = false;
    bool endedInEscape = false;
    const qsizetype size = Value.size();
    qsizetype i = 0;
    qsizetype chopLimit = 0;
    const auto skipBlanks = [&] {
        while (i < size && (Value[i] == ' ' || Value[i] == '\t'))
            ++i;
        chopLimit = Text.size();
    };
    // A run of digits of the base after an escape, as one character (its lowest 16 bits).
    const auto number = [&](uint Start, int Base) {
        uint code = Start;
        while (i < size) {
            const int digit = HexValue(Value[i]);
            if (digit < 0 || digit >= Base)
                break;
            code = code * uint(Base) + uint(digit);
            ++i;
        }
        Text += QChar(char16_t(code & 0xFFFF));
        endedInEscape = i >= size;
    };
    skipBlanks();
    while (i < size && !endedInEscape) {
        const char ch = Value[i];
        if (ch == '\\') {
            if (++i >= size) {
                endedInEscape = true;
                break;
            }
            const char escaped = Value[i++];
            bool known = false;
            for (const auto &escape : Escapes)
                if (escaped == escape[0]) {
                    Text += QLatin1Char(escape[1]);
                    known = true;
                    break;
                }
            if (escaped == 'x' && !known) {
                if (i >= size)
                    endedInEscape = true;
                else if (HexValue(Value[i]) >= 0)
                    number(0, 16);
            } else if (escaped >= '0' && escaped <= '7') {
                number(uint(escaped - '0'), 8);
            } else if (escaped == '\n' || escaped == '\r') {
                if (i < size && (Value[i] == '\n' || Value[i] == '\r') && Value[i] != escaped)
                    ++i;
            }
            // any other escaped character is dropped
            chopLimit = Text.size();
        } else if (ch == '"') {
            ++i;
            quoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes)
                skipBlanks();
        } else if (ch == ',' && !inQuotes) {
            if (!quoted)
                ChopIniBlanks(Text, chopLimit);
            isList = true;
            List.append(Text);
            Text.clear();
            quoted = false;
            ++i;
            skipBlanks();
        } else {
            qsizetype j = i + 1;
            while (j < size && Value[j] != '\\' && Value[j] != '"' && Value[j] != ',')
                ++j;
            Text += DecodeKeepingBytes(Value.sliced(i, j - i));
            i = j;
        }
    }
    if (!quoted && !endedInEscape)
        ChopIniBlanks(Text, chopLimit);
    if (isList)
        List.append(Text);
    return isList;
}

QStringList SplitVariantArgs(const QString &Text, qsizetype Open)
{
    return Text.mid(Open + 1, Text.size() - Open - 2).split(u' ');
}

QVariant IniStringToVariant(const QString &Text)
{
    if (!Text.startsWith(u'@'))
        return Text;
    if (Text.endsWith(u')')) {
        if (Text.startsWith(QLatin1String("@ByteArray(")))
            return QStringView(Text).sliced(11).chopped(1).toLatin1();
        if (Text.startsWith(QLatin1String("@String(")))
            return QStringView(Text).sliced(8).chopped(1).toString();
        if (Text.startsWith(QLatin1String("@Variant(")) || Text.startsWith(QLatin1String("@DateTime("))) {
            const bool dateTime = Text.at(1) == u'D';
            QByteArray bytes = QStringView(Text).sliced(dateTime ? 10 : 9).toLatin1();
            QDataStream stream(&bytes, QIODevice::ReadOnly);
            stream.setVersion(dateTime ? QDataStream::Qt_5_6 : QDataStream::Qt_4_0);
            QVariant result;
            stream >> result;
            return result;
        }
        if (Text.startsWith(QLatin1String("@Rect("))) {
            const QStringList args = SplitVariantArgs(Text, 5);
            if (args.size() == 4)
                return QRect(args[0].toInt(), args[1].toInt(), args[2].toInt(), args[3].toInt());
        } else if (Text.startsWith(QLatin1String("@Size("))) {
            const QStringList args = SplitVariantArgs(Text, 5);
            if (args.size() == 2)
                return QSize(args[0].toInt(), args[1].toInt());
        } else if (Text.startsWith(QLatin1String("@Point("))) {
            const QStringList args = SplitVariantArgs(Text, 6);
            if (args.size() == 2)
                return QPoint(args[0].toInt(), args[1].toInt());
        } else if (Text == QLatin1String("@Invalid()")) {
            return QVariant();
        }
    }
    if (Text.startsWith(QLatin1String("@@")))
        return Text.mid(1);
    return Text;
}

QVariant IniListToVariant(const QStringList &List)
{
    QStringList strings = List;
    for (QString &item : strings) {
        if (!item.startsWith(u'@'))
            continue;
        if (item.startsWith(QLatin1String("@@"))) {
            item.remove(0, 1);
            continue;
        }
        QVariantList variants;
        for (const QString &each : List)
            variants.append(IniStringToVariant(each));
        return variants;
    }
    return strings;
}

QString VariantToIniString(const QVariant &Value)
{
    const auto streamed = [&Value](const char *Prefix, QDataStream::Version Version) {
        QByteArray bytes;
        {
            QDataStream stream(&bytes, QIODevice::WriteOnly);
            stream.setVersion(Version);
            stream << Value;
        }
        return QLatin1String(Prefix) + QString::fromLatin1(bytes) + u')';
    };
    switch (Value.metaType().id()) {
    case QMetaType::UnknownType:
        return QStringLiteral("@Invalid()");
    case QMetaType::QByteArray:
        return QLatin1String("@ByteArray(") + QString::fromLatin1(Value.toByteArray()) + u')';
    case QMetaType::QString:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Bool:
    case QMetaType::Float:
    case QMetaType::Double: {
        QString text = Value.toString();
        if (text.contains(QChar::Null))
            return QLatin1String("@String(") + text + u')';
        if (text.startsWith(u'@'))
            text.prepend(u'@');
        return text;
    }
    case QMetaType::QRect: {
        const QRect r = Value.toRect();
        return QStringLiteral("@Rect(%1 %2 %3 %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    }
    case QMetaType::QSize: {
        const QSize size = Value.toSize();
        return QStringLiteral("@Size(%1 %2)").arg(size.width()).arg(size.height());
    }
    case QMetaType::QPoint: {
        const QPoint point = Value.toPoint();
        return QStringLiteral("@Point(%1 %2)").arg(point.x()).arg(point.y());
    }
    case QMetaType::QDateTime:
        return streamed("@DateTime(", QDataStream::Qt_5_6);
    default:
        return streamed("@Variant(", QDataStream::Qt_4_0);
    }
}

void AppendEscapedIniString(QByteArray &Out, const QString &Text)
{
    // Texts of bytes (written in Latin-1 by the conversion above) keep every byte as an escape.
    const bool raw = !(Text.startsWith(QLatin1String("@ByteArray(")) || Text.startsWith(QLatin1String("@Variant("))
                       || Text.startsWith(QLatin1String("@DateTime(")));
    // A kept byte written as it is must read back as a kept byte: where a run of them would read
    // as a UTF-8 sequence (bytes from the two sides of a quote, say), the byte that would begin it
    // is written as an escape of its character.
    QVarLengthArray<bool, 64> keptAsEscape(Text.size(), false);
    for (qsizetype i = 0; i < Text.size(); ++i) {
        if (!IsKeptByte(Text, i))
            continue;
        qsizetype end = i;
        QByteArray run;
        while (end < Text.size() && IsKeptByte(Text, end))
            run += char(Text[end++].unicode() - KeptByteBase);
        for (qsizetype p = 0; p < run.size(); ++p)
            keptAsEscape[i + p] = Utf8SequenceLength(run, p) > 0;
        i = end - 1;
    }
    const qsizetype start = Out.size();
    bool needsQuotes = false;
    bool escapeNextIfDigit = false;
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const char16_t ch = Text[i].unicode();
        if (ch == ';' || ch == ',' || ch == '=')
            needsQuotes = true;
        if (escapeNextIfDigit && HexDigitValue(QChar(ch)) >= 0) {
            Out += "\\x" + QByteArray::number(ch, 16);
            continue;
        }
        escapeNextIfDigit = false;
        switch (ch) {
        case 0:
            Out += "\\0";
            escapeNextIfDigit = true;
            break;
        case '\a': Out += "\\a"; break;
        case '\b': Out += "\\b"; break;
        case '\f': Out += "\\f"; break;
        case '\n': Out += "\\n"; break;
        case '\r': Out += "\\r"; break;
        case '\t': Out += "\\t"; break;
        case '\v': Out += "\\v"; break;
        case '"':
        case '\\':
            Out += '\\';
            Out += char(ch);
            break;
        default:
            if (ch <= 0x1F || (ch >= 0x7F && !raw) || keptAsEscape[i]) {
                Out += "\\x" + QByteArray::number(ch, 16);
                escapeNextIfDigit = true;
            } else if (ch < 0x80) {
                Out += char(ch);
            } else if (Text[i].isHighSurrogate() && i + 1 < Text.size() && Text[i + 1].isLowSurrogate()) {
                AppendEncodedKeepingBytes(Out, QStringView(Text).sliced(i, 2));
                ++i;
            } else {
                AppendEncodedKeepingBytes(Out, QStringView(Text).sliced(i, 1));
            }
        }
    }
    if (needsQuotes || (start < Out.size() && (Out.at(start) == ' ' || Out.back() == ' '))) {
        Out.insert(start, '"');
        Out += '"';
    }
}

constexpr QByteArrayView Utf8Bom("\xEF\xBB\xBF");

// One logical line of the file, where it stands and what it is.
struct TIniLine
{
    enum TKind { Heading, Entry, Other };
    TKind Kind = Other;
    qsizetype Start = 0;
    qsizetype Length = 0;
    qsizetype EqualsPos = -1;
    QString Section; // of the line, a heading's own: "" for [General], else its name and "/"
    QString Key;     // an entry's whole key
};

QString SectionOfHeading(QByteArrayView Name)
{
    if (Name.compare("general", Qt::CaseInsensitive) == 0)
        return QString();
    const QString section = Name.compare("%general", Qt::CaseInsensitive) == 0 ? QString::fromLatin1(Name.sliced(1))
                                                                             : UnescapeIniKey(Name);
    return section + u'/';
}

// The logical lines of the text; Ok false when one is neither a heading nor an entry.
QList<TIniLine> ScanIniText(QByteArrayView Data, bool &Ok)
{
    QList<TIniLine> lines;
    Ok = true;
    qsizetype pos = Data.startsWith(Utf8Bom) ? Utf8Bom.size() : 0;
    QString section;
    TIniLine line;
    while (NextIniLine(Data, pos, line.Start, line.Length, line.EqualsPos)) {
        const QByteArrayView text = Data.sliced(line.Start, line.Length);
        line.Kind = TIniLine::Other;
        line.Key.clear();
        if (text.startsWith('[')) {
            // A heading without its "]" is none: the lines below it stay in their section.
            const qsizetype close = text.indexOf(']');
            if (close >= 0) {
                section = SectionOfHeading(text.sliced(1, close - 1).trimmed());
                line.Kind = TIniLine::Heading;
            }
        } else if (line.EqualsPos >= 0) {
            line.Kind = TIniLine::Entry;
            line.Key = section + UnescapeIniKey(Data.sliced(line.Start, line.EqualsPos - line.Start).trimmed());
        }
        if (line.Kind == TIniLine::Other)
            Ok = false;
        line.Section = section;
        lines.append(line);
    }
    return lines;
}

QVariant EntryValue(QByteArrayView Data, const TIniLine &Line)
{
    QString text;
    QStringList list;
    const qsizetype valueStart = Line.EqualsPos + 1;
    const bool isList = UnescapeIniValue(Data.sliced(valueStart, Line.Start + Line.Length - valueStart), text, list);
    return isList ? IniListToVariant(list) : IniStringToVariant(text);
}

// A key below its section's heading. A "/" at its end is written as an escape: as a backslash it
// would take the "=" behind it for a character of the key.
void AppendIniKey(QByteArray &Out, const QString &Key)
{
    const qsizetype keyStart = Out.size();
    AppendEscapedIniKey(Out, Key);
    if (Out.size() > keyStart && Out.endsWith('\\')) {
        Out.chop(1);
        Out += "%2F";
    }
}

void AppendIniValue(QByteArray &Out, const QVariant &Value)
{
    const int type = Value.metaType().id();
    if (type == QMetaType::QStringList || (type == QMetaType::QVariantList && Value.toList().size() != 1)) {
        const QVariantList items = Value.toList();
        if (items.isEmpty())
            Out += "@Invalid()";
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (i > 0)
                Out += ", ";
            AppendEscapedIniString(Out, VariantToIniString(items[i]));
        }
    } else {
        AppendEscapedIniString(Out, VariantToIniString(Value));
    }
}

// What a value is written as: two values that are written alike read back alike, whatever types
// they came in.
QByteArray IniValueText(const QVariant &Value)
{
    QByteArray text;
    AppendIniValue(text, Value);
    return text;
}

// Whether the text reads as exactly these values.
bool ReadsAs(const QByteArray &Text, const QMap<QString, QVariant> &Values)
{
    QMap<QString, QVariant> read;
    ReadRegistryText(Text, read);
    if (read.size() != Values.size())
        return false;
    for (auto it = Values.cbegin(), r = read.cbegin(); it != Values.cend(); ++it, ++r)
        if (r.key() != it.key() || IniValueText(r.value()) != IniValueText(it.value()))
            return false;
    return true;
}

// The line break the file uses first, "\n" for a file without one.
QByteArray LineBreakOf(QByteArrayView Data)
{
    const auto at = std::find_if(Data.begin(), Data.end(), IsLineBreak);
    if (at == Data.end())
        return QByteArray("\n");
    return Data.sliced(at - Data.begin()).startsWith("\r\n") ? QByteArray("\r\n") : QByteArray(1, *at);
}

// The line break that ends just before End; empty where none does.
QByteArray LineBreakBefore(QByteArrayView Data, qsizetype End)
{
    if (End >= 2 && Data.sliced(End - 2, 2) == "\r\n")
        return QByteArray("\r\n");
    return End >= 1 && IsLineBreak(Data[End - 1]) ? QByteArray(1, Data[End - 1]) : QByteArray();
}

// The end of the physical line on which the logical line ends, behind its line break.
qsizetype LineEnd(QByteArrayView Data, const TIniLine &Line)
{
    qsizetype end = Line.Start + Line.Length;
    while (end < Data.size() && !IsLineBreak(Data[end]))
        ++end;
    if (end < Data.size())
        end += Data.sliced(end).startsWith("\r\n") ? 2 : 1;
    return end;
}

struct TTextEdit
{
    qsizetype Start;
    qsizetype End;
    QByteArray Text;
};

// The edit that takes the line out: its whole physical lines, or, where a comment stands behind it
// on its last line, the line alone, the comment staying.
TTextEdit RemovalOf(QByteArrayView Data, const TIniLine &Line)
{
    const qsizetype end = Line.Start + Line.Length;
    const qsizetype lineEnd = LineEnd(Data, Line);
    if (!Data.sliced(end, lineEnd - end).trimmed().isEmpty())
        return {Line.Start, end, {}};
    qsizetype start = Line.Start;
    const qsizetype first = Data.startsWith(Utf8Bom) ? Utf8Bom.size() : 0;
    while (start > first && !IsLineBreak(Data[start - 1]))
        --start;
    return {start, lineEnd, {}};
}

// The edit that gives the line another value: the key, the "=" and the blanks around stay as they
// are written, and so does what follows the value on its line.
TTextEdit ReplacementOf(QByteArrayView Data, const TIniLine &Line, const QVariant &Value)
{
    qsizetype start = Line.EqualsPos + 1;
    qsizetype end = Line.Start + Line.Length;
    while (start < end && (Data[start] == ' ' || Data[start] == '\t'))
        ++start;
    while (end > start && (Data[end - 1] == ' ' || Data[end - 1] == '\t'))
        --end;
    return {start, end, IniValueText(Value)};
}

QByteArray ApplyEdits(const QByteArray &Data, QList<TTextEdit> Edits)
{
    std::stable_sort(Edits.begin(), Edits.end(), [](const TTextEdit &A, const TTextEdit &B) {
        return A.Start != B.Start ? A.Start < B.Start : A.End < B.End;
    });
    QByteArray text;
    qsizetype at = 0;
    for (const TTextEdit &edit : std::as_const(Edits)) {
        text += QByteArrayView(Data).sliced(at, edit.Start - at);
        text += edit.Text;
        at = edit.End;
    }
    text += QByteArrayView(Data).sliced(at);
    return text;
}

QByteArray WithLineBreaks(QByteArray Text, const QByteArray &LineBreak)
{
    return LineBreak == "\n" ? Text : Text.replace('\n', LineBreak);
}

// The text encodings a settings file may come in from another tool (Windows tools write UTF-16)
// that the writer does not write. A file without a zero byte is UTF-8 or 8-bit text, which the
// reader keeps byte for byte. One with a zero byte anywhere is not: a byte order mark tells its
// encoding; without one, it is the wide encoding in which the whole file reads as valid text
// without a NUL and with the most ASCII characters, among them the "=" or "[" of a settings line;
// Unknown where no encoding reads so.
enum class TForeignEncoding { None, Utf16LE, Utf16BE, Utf32LE, Utf32BE, Unknown };

bool IsUtf32(TForeignEncoding Encoding)
{
    return Encoding == TForeignEncoding::Utf32LE || Encoding == TForeignEncoding::Utf32BE;
}

// The bytes read as units of UnitSize bytes in the byte order given; false where they are no such
// text: bytes left over, a unit that is no character, a lone surrogate, or a NUL.
bool ReadWideText(QByteArrayView Bytes, int UnitSize, bool Little, QString &Text)
{
    if (Bytes.size() % UnitSize != 0)
        return false;
    const auto unit = [&](qsizetype At) {
        quint32 value = 0;
        for (int k = 0; k < UnitSize; ++k)
            value |= quint32(uchar(Bytes[At + k])) << (8 * (Little ? k : UnitSize - 1 - k));
        return value;
    };
    Text.clear();
    Text.reserve(Bytes.size() / UnitSize);
    for (qsizetype i = 0; i < Bytes.size(); i += UnitSize) {
        const quint32 code = unit(i);
        if (code == 0 || code > 0x10FFFF || (UnitSize == 4 && code >= 0xD800 && code <= 0xDFFF))
            return false;
        if (UnitSize == 2 && code >= 0xD800 && code <= 0xDFFF) {
            const quint32 low = i + 2 < Bytes.size() ? unit(i + 2) : 0;
            if (code >= 0xDC00 || low < 0xDC00 || low > 0xDFFF)
                return false;
            Text += QChar(char16_t(code));
            Text += QChar(char16_t(low));
            i += 2;
        } else if (code > 0xFFFF) {
            Text += QChar(QChar::highSurrogate(code));
            Text += QChar(QChar::lowSurrogate(code));
        } else {
            Text += QChar(char16_t(code));
        }
    }
    return true;
}

struct TWideEncoding
{
    TForeignEncoding Encoding;
    int UnitSize;
    bool Little;
};
constexpr TWideEncoding WideEncodings[] = {{TForeignEncoding::Utf32LE, 4, true},
                                           {TForeignEncoding::Utf32BE, 4, false},
                                           {TForeignEncoding::Utf16LE, 2, true},
                                           {TForeignEncoding::Utf16BE, 2, false}};

// The encoding of the file's bytes, and, for a wide one without a byte order mark, its text.
TForeignEncoding ForeignEncodingOf(QByteArrayView Bytes, QString *Text = nullptr)
{
    if (Bytes.startsWith(QByteArrayView("\xFF\xFE\x00\x00", 4)))
        return TForeignEncoding::Utf32LE;
    if (Bytes.startsWith(QByteArrayView("\x00\x00\xFE\xFF", 4)))
        return TForeignEncoding::Utf32BE;
    if (Bytes.startsWith("\xFF\xFE"))
        return TForeignEncoding::Utf16LE;
    if (Bytes.startsWith("\xFE\xFF"))
        return TForeignEncoding::Utf16BE;
    if (!Bytes.contains('\0'))
        return TForeignEncoding::None;
    TForeignEncoding best = TForeignEncoding::Unknown;
    qsizetype bestAscii = 0;
    for (const TWideEncoding &wide : WideEncodings) {
        QString text;
        if (!ReadWideText(Bytes, wide.UnitSize, wide.Little, text)
            || !(text.contains(u'=') || text.contains(u'[')))
            continue;
        const qsizetype ascii = std::count_if(text.cbegin(), text.cend(), [](QChar Ch) { return Ch.unicode() < 0x80; });
        if (ascii > bestAscii) {
            best = wide.Encoding;
            bestAscii = ascii;
            if (Text)
                *Text = text;
        }
    }
    return best;
}

// The text of a settings file as the reader reads it: a wide one as UTF-8, any other as it is;
// Encoding gives the encoding the bytes are in.
QByteArray ReadableRegistryText(const QByteArray &Bytes, TForeignEncoding &Encoding)
{
    QString text;
    Encoding = ForeignEncodingOf(Bytes, &text);
    if (Encoding == TForeignEncoding::None || Encoding == TForeignEncoding::Unknown)
        return Bytes;
    if (!text.isEmpty())
        return text.toUtf8();
    // A byte order mark tells the encoding; what does not read in it becomes a NUL.
    const QStringConverter::Encoding converter = Encoding == TForeignEncoding::Utf16LE   ? QStringConverter::Utf16LE
                                                 : Encoding == TForeignEncoding::Utf16BE ? QStringConverter::Utf16BE
                                                 : Encoding == TForeignEncoding::Utf32LE ? QStringConverter::Utf32LE
                                                                                         : QStringConverter::Utf32BE;
    QStringDecoder decoder(converter, QStringConverter::Flag::ConvertInvalidToNull);
    return QString(decoder(QByteArrayView(Bytes).sliced(IsUtf32(Encoding) ? 4 : 2))).toUtf8();
}

// The registry file's own copies: a write puts the new text into a file of this name beside the
// file, six letters or digits behind it, and renames that over the file. A write cut short (a
// kill) leaves it behind, and the next write removes it. No other name beside the file is the
// program's to remove: Qt's save files (the name, "." and six letters) look like the copies that
// people make by hand ("….ini.backup", "….ini.161226").
const QString OwnCopyInfix = QStringLiteral(".corvanthe-save-");
constexpr int OwnCopyTagLength = 6;

bool IsOwnCopyName(const QString &Name, const QString &FileName)
{
    const qsizetype tagAt = FileName.size() + OwnCopyInfix.size();
    if (Name.size() != tagAt + OwnCopyTagLength || !Name.startsWith(FileName + OwnCopyInfix))
        return false;
    return std::all_of(Name.cbegin() + tagAt, Name.cend(),
                       [](QChar Ch) { return Ch.unicode() < 0x80 && Ch.isLetterOrNumber(); });
}

// The file a write replaces: where the settings file is a link, the file it leads to, so that the
// link stays.
QString WriteTarget(const QString &FileName)
{
    QFileInfo file(FileName);
    for (int depth = 0; depth < 64 && file.isSymLink(); ++depth)
        file.setFile(file.symLinkTarget());
    return file.isSymLink() ? FileName : file.filePath();
}

// Removes the copies that writes cut short left beside Target. Called under the lock of the file,
// which every writer holds while its copy exists; only regular files of this user go.
void RemoveOwnCopies(const QString &Target)
{
    const QFileInfo target(Target);
    const QStringList names = target.dir().entryList({target.fileName() + OwnCopyInfix + u'*'},
                                                     QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        if (!IsOwnCopyName(name, target.fileName()))
            continue;
        const QByteArray path = QFile::encodeName(target.dir().filePath(name));
        QT_STATBUF copy;
        if (QT_LSTAT(path.constData(), &copy) == 0 && S_ISREG(copy.st_mode) && copy.st_uid == ::geteuid())
            ::unlink(path.constData());
    }
}

// Puts Text in place of the file Target: written whole into a copy beside it, then renamed over
// it, so that the file is either the old one or the new one. The copy has Rights from its start.
bool ReplaceRegistryFile(const QString &Target, const QByteArray &Text, QFileDevice::Permissions Rights)
{
    static const char Tags[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const QFileInfo target(Target);
    const QString stem = target.absolutePath() + u'/' + target.fileName() + OwnCopyInfix;
    mode_t mode = 0;
    for (const auto &[right, bit] : {std::pair{QFileDevice::ReadOwner, S_IRUSR}, std::pair{QFileDevice::WriteOwner, S_IWUSR},
                                     std::pair{QFileDevice::ExeOwner, S_IXUSR}})
        if (Rights & right)
            mode |= bit;
    QByteArray copy;
    int handle = -1;
    for (int attempt = 0; attempt < 16 && handle < 0; ++attempt) {
        QString tag;
        for (int i = 0; i < OwnCopyTagLength; ++i)
            tag += QLatin1Char(Tags[QRandomGenerator::global()->bounded(int(sizeof(Tags) - 1))]);
        copy = QFile::encodeName(stem + tag);
        handle = QT_OPEN(copy.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (handle < 0 && errno != EEXIST)
            return false;
    }
    if (handle < 0)
        return false;
    bool ok = ::fchmod(handle, mode) == 0;
    for (qsizetype done = 0; ok && done < Text.size();) {
        const ssize_t written = QT_WRITE(handle, Text.constData() + done, size_t(Text.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        ok = written > 0;
        done += written;
    }
    // The bytes are on the disk before the name points to them: a crash leaves the old file.
    ok = ::fsync(handle) == 0 && ok;
    ok = QT_CLOSE(handle) == 0 && ok;
    ok = ok && ::rename(copy.constData(), QFile::encodeName(Target).constData()) == 0;
    if (!ok)
        ::unlink(copy.constData());
    return ok;
}

// What tells one state of the file from another: its place on the disk, size and times.
QByteArray FileStampOf(const QString &FileName)
{
    QT_STATBUF st;
    if (QT_STAT(QFile::encodeName(FileName).constData(), &st) != 0)
        return QByteArrayLiteral("none");
    return QByteArray::number(quint64(st.st_dev)) + ':' + QByteArray::number(quint64(st.st_ino)) + ':'
           + QByteArray::number(qint64(st.st_size)) + ':' + QByteArray::number(qint64(st.st_mtim.tv_sec)) + '.'
           + QByteArray::number(qint64(st.st_mtim.tv_nsec)) + ':' + QByteArray::number(qint64(st.st_ctim.tv_sec))
           + '.' + QByteArray::number(qint64(st.st_ctim.tv_nsec));
}

// How long a write waits for the lock of the registry file: Qt's settings would wait without end,
// also for a lock that no one can remove (another user's, or a folder of its name).
constexpr int LockWaitSeconds = 3;

// Why the registry file cannot be written, as far as that shows without its lock; empty when
// nothing does.
QString FileProblem(const QString &FileName, TForeignEncoding Encoding)
{
    const QFileInfo info(FileName);
    const QString file = QDir::toNativeSeparators(FileName);
    if (info.exists() && !info.isFile())
        return QStringLiteral("The settings file \"%1\" cannot be used: a folder or something else that is not a "
                              "file has its name. The program goes on with default settings, keeps what is changed "
                              "in them until it closes, and stores nothing. Move \"%1\" out of the way and start the "
                              "program again to keep settings.")
            .arg(file);
    // The owner's mark counts for the superuser too, who could write the file all the same.
    if (info.exists() && (!info.isWritable() || !(info.permissions() & QFileDevice::WriteOwner)))
        return QStringLiteral("The settings file \"%1\" is read-only. The program reads it, keeps what is changed in "
                              "the settings until it closes, and stores nothing. Make the file writable (chmod u+w "
                              "\"%1\") and start the program again to keep changes.")
            .arg(file);
    if (Encoding == TForeignEncoding::Unknown)
        return QStringLiteral("The settings file \"%1\" holds zero bytes, so it is no text that the program writes "
                              "(UTF-8). The program reads what it can of it, keeps what is changed in the settings "
                              "until it closes, and stores nothing. Save the file as UTF-8 and start the program "
                              "again to keep changes.")
            .arg(file);
    if (Encoding != TForeignEncoding::None) {
        const QString name = IsUtf32(Encoding) ? QStringLiteral("UTF-32") : QStringLiteral("UTF-16");
        return QStringLiteral("The settings file \"%1\" is in %2, a text encoding the program reads but does not "
                              "write. The program reads it, keeps what is changed in the settings until it closes, "
                              "and stores nothing. Save the file as UTF-8 (iconv -f %2 -t UTF-8) and start the "
                              "program again to keep changes.")
            .arg(file, name);
    }
    return QString();
}

// The message of a lock of the registry file that could not be taken.
QString LockProblemMessage(const QString &FileName, const QLockFile &Lock)
{
    const TLockProblem lock = LockFileProblem(Lock, LockWaitSeconds);
    return QStringLiteral("The settings file \"%1\" cannot be written: %2. The program goes on with the settings it "
                          "could read, keeps what is changed in them until it closes, and stores nothing. %3 Then "
                          "start the program again to keep changes.")
        .arg(QDir::toNativeSeparators(FileName), lock.Cause, lock.Remedy);
}
#endif

// The registry of the run. Once its file cannot be written, the values live in memory for the rest
// of the run, from what could be read of the file on, and the file is left as it is.
struct TRegistryRun
{
    QMutex Lock;
    bool InMemory = false;
    bool LockTried = false;
    QMap<QString, QVariant> Values;
    QString Problem;
    std::function<void(const QString &)> Handler;
#ifndef Q_OS_WIN
    // The file as the run last read or wrote it, and what told that state of it apart.
    QMap<QString, QVariant> FileValues;
    QByteArray FileStamp; // empty: to be read
    TForeignEncoding FileEncoding = TForeignEncoding::None;
    bool FileUnread = false; // the last reading of the file failed
#endif
};

TRegistryRun &Run()
{
    static TRegistryRun run;
    return run;
}

// Runs Use on the values of the run where they live in memory; false where they do not.
template <typename TUse>
bool UseMemory(TUse &&Use)
{
    TRegistryRun &run = Run();
    const QMutexLocker locker(&run.Lock);
    if (!run.InMemory)
        return false;
    Use(run.Values);
    return true;
}

bool InMemory()
{
    return UseMemory([](QMap<QString, QVariant> &) {});
}

} // namespace

// A change of the registry: a value set, or a value or key taken out with everything below it.
struct TRegistryChange
{
    QString Key;
    std::optional<QVariant> Value;

    static TRegistryChange Set(const QString &Key, const QString &Value) { return {Key, QVariant(Value)}; }
    static TRegistryChange Remove(const QString &Key) { return {Key, std::nullopt}; }
};

namespace {

void ApplyChanges(QMap<QString, QVariant> &Values, const QList<TRegistryChange> &Changes)
{
    for (const TRegistryChange &change : Changes) {
        if (change.Value) {
            Values.insert(change.Key, *change.Value);
            continue;
        }
        Values.remove(change.Key);
        const QString prefix = change.Key + u'/';
        for (auto it = Values.lowerBound(prefix); it != Values.end() && it.key().startsWith(prefix);)
            it = Values.erase(it);
    }
}

#ifndef Q_OS_WIN
// The run's view of the file as the file is now: read again where it changed since. A file that
// is no regular file is never opened (a reading of a pipe would wait without end).
void RefreshFileValues(TRegistryRun &Run, const QString &FileName)
{
    const QByteArray stamp = FileStampOf(FileName);
    if (stamp == Run.FileStamp)
        return;
    Run.FileStamp = stamp;
    Run.FileValues.clear();
    Run.FileEncoding = TForeignEncoding::None;
    Run.FileUnread = false;
    if (!QFileInfo(FileName).isFile())
        return;
    QFile file(FileName);
    const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    if (!file.isOpen() || file.error() != QFileDevice::NoError) {
        Run.FileUnread = true;
        Run.FileStamp.clear();
        return;
    }
    // A line that is not of the format is passed over, as Qt's own reader does.
    ReadRegistryText(ReadableRegistryText(bytes, Run.FileEncoding), Run.FileValues);
}

// From now on the run keeps its values in memory, from what can be read of the file; the
// program's handler learns why, once.
void GoInMemory(const QString &FileName, const QString &Problem)
{
    TRegistryRun &run = Run();
    std::function<void(const QString &)> handler;
    {
        const QMutexLocker locker(&run.Lock);
        if (run.InMemory)
            return;
        run.InMemory = true;
        run.Problem = Problem;
        RefreshFileValues(run, FileName);
        run.Values = run.FileValues;
        handler = run.Handler;
    }
    if (handler)
        handler(Problem);
}

// Looks whether the registry file can be written; where it cannot, the run goes on in memory. The
// lock is tried at the first look of the run, so that one that stays is told at once; a write
// takes it itself.
void CheckRegistryFile(const QString &FileName)
{
    TRegistryRun &run = Run();
    QString problem;
    bool tryLock = false;
    {
        const QMutexLocker locker(&run.Lock);
        if (run.InMemory)
            return;
        RefreshFileValues(run, FileName);
        problem = FileProblem(FileName, run.FileEncoding);
        tryLock = problem.isEmpty() && !run.LockTried;
        run.LockTried = true;
    }
    if (tryLock) {
        QLockFile lock(FileName + QStringLiteral(".lock"));
        if (!TakeLockFile(lock, LockWaitSeconds))
            problem = LockProblemMessage(FileName, lock);
    }
    if (!problem.isEmpty())
        GoInMemory(FileName, problem);
}

// Writes the changes into the file as it is under its lock, which every writer of the file takes
// (Qt's settings too): another run's values written since stay, and every line that holds no
// changed value stays as it stands. False when the file could not be written, the old one then
// staying; Problem says why where the file is not to be written at all in this run.
bool SaveRegistryChanges(const QString &FileName, const QList<TRegistryChange> &Changes, QString &Problem)
{
    QLockFile lock(FileName + QStringLiteral(".lock"));
    if (!TakeLockFile(lock, LockWaitSeconds)) {
        Problem = LockProblemMessage(FileName, lock);
        return false;
    }
    const QFileInfo info(FileName);
    if (info.exists() && !info.isFile()) {
        Problem = FileProblem(FileName, TForeignEncoding::None);
        return false;
    }
    QByteArray original;
    if (info.exists()) {
        QFile file(FileName);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        original = file.readAll();
        if (file.error() != QFileDevice::NoError)
            return false;
    }
    // Lines of UTF-8 are never put into a file of another encoding.
    Problem = FileProblem(FileName, ForeignEncodingOf(original));
    if (!Problem.isEmpty())
        return false;
    QMap<QString, QVariant> values;
    ReadRegistryText(original, values);
    ApplyChanges(values, Changes);
    QByteArray text;
    if (!UpdateRegistryText(original, values, text))
        return false;
    const QString target = WriteTarget(FileName);
    RemoveOwnCopies(target);
    if (text != original || !info.exists()) {
        const QFileDevice::Permissions owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
        if (!ReplaceRegistryFile(target, text, info.exists() ? info.permissions() & owner : OwnerOnly))
            return false;
    }
    TRegistryRun &run = Run();
    const QMutexLocker locker(&run.Lock);
    run.FileValues.clear();
    ReadRegistryText(text, run.FileValues);
    run.FileStamp = FileStampOf(FileName);
    run.FileEncoding = TForeignEncoding::None;
    run.FileUnread = false;
    return true;
}
#endif

// The names below Group of the values: of the groups, or of the values themselves.
QStringList MemoryChildren(const QMap<QString, QVariant> &Values, const QString &Group, bool Groups)
{
    const QString prefix = Group.isEmpty() ? QString() : Group + u'/';
    QStringList result;
    for (auto it = Values.lowerBound(prefix); it != Values.cend() && it.key().startsWith(prefix); ++it) {
        const QStringView rest = QStringView(it.key()).sliced(prefix.size());
        const qsizetype slash = rest.indexOf(u'/');
        if (Groups == (slash >= 0))
            result.append((Groups ? rest.left(slash) : rest).toString());
    }
    result.removeDuplicates();
    result.sort();
    return result;
}

// The names that stand for the same name as Name in Names, the letter case of the ASCII letters
// aside.
QStringList AllSpellings(const QStringList &Names, const QString &Name)
{
    QStringList result;
    for (const QString &each : Names)
        if (SameText(each, Name))
            result.append(each);
    return result;
}

} // namespace

// What a registry object reads and writes: the file, or the values of the run in memory once the
// file cannot be written.
class TRegistryStore
{
public:
    explicit TRegistryStore(TRegistryRoot Root);

    QStringList ChildGroups(const QString &Group) { return Children(Group, true); }
    QStringList ChildKeys(const QString &Group) { return Children(Group, false); }
    QVariant Value(const QString &Key);
    // False when the changes could not be stored; then none of them is kept.
    bool Apply(const QList<TRegistryChange> &Changes);
    // False while the file could not be read: a write would store what was read of it alone.
    bool CanWrite();

private:
    QStringList Children(const QString &Group, bool Groups);
#ifdef Q_OS_WIN
    QSettings &Settings();
    TRegistryRoot FRoot;
    std::unique_ptr<QSettings> FSettings;
#else
    // Runs Use on the values the registry holds now: in memory, or the file's.
    template <typename TUse>
    void UseValues(TUse &&Use);
    QString FFileName;
#endif
};

#ifdef Q_OS_WIN
TRegistryStore::TRegistryStore(TRegistryRoot Root) : FRoot(Root)
{
}

QSettings &TRegistryStore::Settings()
{
    if (!FSettings)
        FSettings = std::make_unique<QSettings>(FRoot == TRegistryRoot::ClassesRoot ? QStringLiteral("HKEY_CLASSES_ROOT")
                                                                                    : QStringLiteral("HKEY_CURRENT_USER"),
                                                QSettings::NativeFormat);
    return *FSettings;
}

QStringList TRegistryStore::Children(const QString &Group, bool Groups)
{
    QSettings &settings = Settings();
    if (!Group.isEmpty())
        settings.beginGroup(Group);
    const QStringList result = Groups ? settings.childGroups() : settings.childKeys();
    if (!Group.isEmpty())
        settings.endGroup();
    return result;
}

QVariant TRegistryStore::Value(const QString &Key)
{
    return Settings().value(Key);
}

bool TRegistryStore::Apply(const QList<TRegistryChange> &Changes)
{
    QSettings &settings = Settings();
    // What the changes replace: a change left pending after a failed write would be stored by the
    // next write that succeeds.
    QList<QPair<QString, QVariant>> replaced;
    QStringList added;
    for (const TRegistryChange &change : Changes) {
        if (settings.contains(change.Key))
            replaced.append({change.Key, settings.value(change.Key)});
        else if (change.Value)
            added.append(change.Key);
        if (!change.Value) {
            settings.beginGroup(change.Key);
            const QStringList below = settings.allKeys();
            settings.endGroup();
            for (const QString &key : below)
                replaced.append({JoinGroup(change.Key, key), settings.value(JoinGroup(change.Key, key))});
        }
    }
    for (const TRegistryChange &change : Changes) {
        if (change.Value)
            settings.setValue(change.Key, *change.Value);
        else
            settings.remove(change.Key);
    }
    settings.sync();
    if (settings.status() == QSettings::NoError)
        return true;
    for (const QString &key : std::as_const(added))
        settings.remove(key);
    for (const auto &[key, value] : std::as_const(replaced))
        settings.setValue(key, value);
    return false;
}

bool TRegistryStore::CanWrite()
{
    return Settings().status() == QSettings::NoError;
}
#else
TRegistryStore::TRegistryStore(TRegistryRoot) : FFileName(RegistryFileName())
{
    // The file is made before the first write so that it never exists readable by others.
    if (!InMemory() && !QFileInfo::exists(FFileName)) {
        QDir().mkpath(QFileInfo(FFileName).absolutePath());
        QFile file(FFileName);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly, OwnerOnly))
            file.close();
    }
    CheckRegistryFile(FFileName);
    MakeFilePrivate(FFileName);
}

template <typename TUse>
void TRegistryStore::UseValues(TUse &&Use)
{
    TRegistryRun &run = Run();
    const QMutexLocker locker(&run.Lock);
    Use(run.InMemory ? run.Values : run.FileValues);
}

QStringList TRegistryStore::Children(const QString &Group, bool Groups)
{
    QStringList result;
    UseValues([&](const QMap<QString, QVariant> &Values) { result = MemoryChildren(Values, Group, Groups); });
    return result;
}

QVariant TRegistryStore::Value(const QString &Key)
{
    QVariant result;
    UseValues([&](const QMap<QString, QVariant> &Values) { result = Values.value(Key); });
    return result;
}

bool TRegistryStore::Apply(const QList<TRegistryChange> &Changes)
{
    CheckRegistryFile(FFileName);
    if (UseMemory([&](QMap<QString, QVariant> &Values) { ApplyChanges(Values, Changes); }))
        return true;
    QString problem;
    if (SaveRegistryChanges(FFileName, Changes, problem))
        return true;
    if (problem.isEmpty())
        return false;
    GoInMemory(FFileName, problem);
    return UseMemory([&](QMap<QString, QVariant> &Values) { ApplyChanges(Values, Changes); });
}

bool TRegistryStore::CanWrite()
{
    TRegistryRun &run = Run();
    const QMutexLocker locker(&run.Lock);
    if (run.InMemory)
        return true;
    const QFileInfo file(FFileName);
    return !(file.exists() && (!file.isFile() || !file.isReadable())) && !run.FileUnread;
}
#endif

namespace {

// The stored groups below the groups From whose names are the segments in turn, in any spelling.
QStringList GroupsBelow(TRegistryStore &Store, QStringList From, const QStringList &Segments)
{
    for (const QString &segment : Segments) {
        QStringList next;
        for (const QString &parent : std::as_const(From))
            for (const QString &child : AllSpellings(Store.ChildGroups(parent), segment))
                next.append(JoinGroup(parent, child));
        From = next;
        if (From.isEmpty())
            break;
    }
    return From;
}

// Every stored spelling of the group Group (a path of stored names): the groups whose path is
// Group's but for the letter case of the ASCII letters, as the registry finds a key whatever the
// case it is named in. Group itself comes first, also where it is not stored.
QStringList GroupSpellings(TRegistryStore &Store, const QString &Group)
{
    QStringList found = GroupsBelow(Store, {QString()}, Group.split(u'/', Qt::SkipEmptyParts));
    found.removeAll(Group);
    found.prepend(Group);
    return found;
}

// The stored groups of Key below Base in every spelling, the first one first (Base's own spelling,
// then the order of the names); where none is stored, the one group to make: the stored spelling
// of each segment where one exists, the caller's spelling beyond. Empty segments ("a\\b", a
// trailing "\") are skipped.
QStringList ResolveGroups(TRegistryStore &Store, const QString &Base, const QString &Key, bool &Exists, bool &Valid)
{
    const QStringList segments = Key.split(u'\\', Qt::SkipEmptyParts);
    Valid = std::none_of(segments.cbegin(), segments.cend(), [](const QString &Segment) { return Segment.contains(u'/'); });
    Exists = false;
    if (!Valid)
        return {};
    const QStringList found = GroupsBelow(Store, GroupSpellings(Store, Base), segments);
    Exists = !found.isEmpty();
    if (Exists)
        return found;
    QString group = Base;
    bool stored = true;
    for (const QString &segment : segments) {
        QString name;
        if (stored)
            name = FindText(Store.ChildGroups(group), segment);
        if (name.isEmpty()) {
            stored = false;
            name = segment;
        }
        group = JoinGroup(group, name);
    }
    return {group};
}

} // namespace

TRegistry::TRegistry(TRegistryRoot Root)
    : FRoot(Root), FStore(std::make_unique<TRegistryStore>(Root)), FCurrentGroup(RootGroup(Root))
{
}

TRegistry::~TRegistry() = default;

void TRegistry::SetRootKey(TRegistryRoot Root)
{
    CloseKey();
    if (Root != FRoot) {
        FRoot = Root;
        FStore = std::make_unique<TRegistryStore>(Root);
    }
    FCurrentGroup = RootGroup(Root);
}

QString TRegistry::BaseGroup(const QString &Key) const
{
    return (Key.startsWith(u'\\') || !FHasKey) ? RootGroup(FRoot) : FCurrentGroup;
}

bool TRegistry::OpenKey(const QString &Key, bool CanCreate)
{
    bool exists = false;
    bool valid = false;
    const QStringList groups = ResolveGroups(*FStore, BaseGroup(Key), Key, exists, valid);
    if (!valid)
        return false;
    if (!exists && (!CanCreate || !FStore->CanWrite()
                    || !FStore->Apply({TRegistryChange::Set(JoinGroup(groups.front(), KeyMarkerName), QString())})))
        return false;
    FCurrentGroup = groups.front();
    FHasKey = true;
    return true;
}

void TRegistry::CloseKey()
{
    FHasKey = false;
    FCurrentGroup = RootGroup(FRoot);
}

QString TRegistry::CurrentPath() const
{
    if (!FHasKey)
        return QString();
    QString path = FCurrentGroup.mid(RootGroup(FRoot).size());
    if (path.startsWith(u'/'))
        path.remove(0, 1);
    return path.replace(u'/', u'\\');
}

bool TRegistry::KeyExists(const QString &Key) const
{
    bool exists = false;
    bool valid = false;
    ResolveGroups(*FStore, BaseGroup(Key), Key, exists, valid);
    return valid && exists;
}

bool TRegistry::DeleteKey(const QString &Key)
{
    const QString base = BaseGroup(Key);
    bool exists = false;
    bool valid = false;
    const QStringList groups = ResolveGroups(*FStore, base, Key, exists, valid);
    if (!valid || !exists || !FStore->CanWrite()
        || std::any_of(groups.cbegin(), groups.cend(), [&base](const QString &Group) { return SameText(Group, base); }))
        return false;
    QList<TRegistryChange> changes;
    for (const QString &group : groups)
        changes.append(TRegistryChange::Remove(group));
    return FStore->Apply(changes);
}

QStringList TRegistry::GetKeyNames() const
{
    QStringList result;
    for (const QString &group : GroupSpellings(*FStore, FCurrentGroup))
        for (const QString &name : FStore->ChildGroups(group))
            if (IndexOfText(result, name) < 0)
                result.append(name);
    return result;
}

QList<TRegistry::TValueSpot> TRegistry::ValueSpots(const QString &Name) const
{
    QList<TValueSpot> spots;
    if (!ValidValueName(Name))
        return spots;
    for (const QString &group : GroupSpellings(*FStore, FCurrentGroup))
        for (const QString &stored : FStore->ChildKeys(group)) {
            QString decoded;
            if (DecodeValueName(stored, decoded) && SameText(decoded, Name))
                spots.append({group, stored});
        }
    return spots;
}

bool TRegistry::ValueExists(const QString &Name) const
{
    return !ValueSpots(Name).isEmpty();
}

bool TRegistry::DeleteValue(const QString &Name)
{
    const QList<TValueSpot> spots = ValueSpots(Name);
    if (spots.isEmpty() || !FStore->CanWrite())
        return false;
    QList<TRegistryChange> changes;
    if (FHasKey)
        changes.append(TRegistryChange::Set(JoinGroup(FCurrentGroup, KeyMarkerName), QString())); // the key stays
    for (const TValueSpot &spot : spots)
        changes.append(TRegistryChange::Remove(JoinGroup(spot.Group, spot.Stored)));
    return FStore->Apply(changes);
}

QStringList TRegistry::GetValueNames() const
{
    QStringList result;
    for (const QString &group : GroupSpellings(*FStore, FCurrentGroup))
        for (const QString &stored : FStore->ChildKeys(group)) {
            QString decoded;
            if (DecodeValueName(stored, decoded) && IndexOfText(result, decoded) < 0)
                result.append(decoded);
        }
    return result;
}

QString TRegistry::TextOf(const TValueSpot &Spot) const
{
    const QVariant value = FStore->Value(JoinGroup(Spot.Group, Spot.Stored));
    // A hand-edited file may hold a comma list, which the settings file reads as a list.
    if (value.metaType().id() == QMetaType::QStringList)
        return value.toStringList().join(u',');
    return value.toString();
}

QString TRegistry::ReadString(const QString &Name) const
{
    const QList<TValueSpot> spots = ValueSpots(Name);
    return spots.isEmpty() ? QString() : TextOf(spots.front());
}

QStringList TRegistry::ReadStrings(const QString &Name) const
{
    QStringList result;
    for (const TValueSpot &spot : ValueSpots(Name))
        result.append(TextOf(spot));
    return result;
}

int TRegistry::ReadInteger(const QString &Name) const
{
    const QList<TValueSpot> spots = ValueSpots(Name);
    if (spots.isEmpty())
        throw EQVRException(QStringLiteral("Failed to get data for '%1'").arg(Name));
    const QString text = TextOf(spots.front());
    bool ok = false;
    const int result = text.toInt(&ok);
    if (!ok || text.trimmed() != text)
        throw EQVRException(QStringLiteral("Invalid data type for '%1'").arg(Name));
    return result;
}

bool TRegistry::ReadBool(const QString &Name) const
{
    return ReadInteger(Name) != 0;
}

void TRegistry::Write(const QString &Name, const QString &Text)
{
    const auto failed = [&Name]() { return EQVRException(QStringLiteral("Failed to set data for '%1'").arg(Name)); };
    if (!ValidValueName(Name) || !FStore->CanWrite())
        throw failed();
    QList<TValueSpot> spots = ValueSpots(Name);
    if (spots.isEmpty())
        spots.append({FCurrentGroup, EncodeValueName(Name)});
    // The value is one, whatever letter case a hand gave its name or its key's path: a spelling
    // beside the one written keeps no old value (a password moved elsewhere).
    QList<TRegistryChange> changes{TRegistryChange::Set(JoinGroup(spots.front().Group, spots.front().Stored), Text)};
    for (qsizetype i = 1; i < spots.size(); ++i)
        changes.append(TRegistryChange::Remove(JoinGroup(spots[i].Group, spots[i].Stored)));
    if (!FStore->Apply(changes))
        throw failed();
}

void TRegistry::WriteString(const QString &Name, const QString &Value)
{
    Write(Name, Value);
}

void TRegistry::WriteInteger(const QString &Name, int Value)
{
    Write(Name, QString::number(Value));
}

void TRegistry::WriteBool(const QString &Name, bool Value)
{
    WriteInteger(Name, Value ? 1 : 0);
}

QString RegistryFileName()
{
#ifdef Q_OS_WIN
    return QString();
#else
    // Qt's settings give the place; they read and write nothing of the file. Asked for a file of
    // another name beside it, they do not even open the file, which may be a pipe that an opening
    // would wait on without end.
    static const QSettings::Format placeOnly = QSettings::registerFormat(
        QStringLiteral("ini"), [](QIODevice &, QSettings::SettingsMap &) { return true; },
        [](QIODevice &, const QSettings::SettingsMap &) { return false; }, Qt::CaseSensitive);
    const QSettings beside(placeOnly, QSettings::UserScope, OrganizationName,
                           ApplicationName + QStringLiteral(" place"));
    const QFileInfo place(beside.fileName());
    return place.absolutePath() + u'/' + ApplicationName + u'.' + place.suffix();
#endif
}

QString RegistryProblem()
{
    TRegistryRun &run = Run();
    const QMutexLocker locker(&run.Lock);
    return run.Problem;
}

void SetRegistryProblemHandler(std::function<void(const QString &)> Handler)
{
    TRegistryRun &run = Run();
    QString problem;
    {
        const QMutexLocker locker(&run.Lock);
        run.Handler = Handler;
        problem = run.Problem;
    }
    if (Handler && !problem.isEmpty())
        Handler(problem);
}

void ForgetRegistryProblem()
{
    TRegistryRun &run = Run();
    const QMutexLocker locker(&run.Lock);
    run.InMemory = false;
    run.LockTried = false;
    run.Values.clear();
    run.Problem.clear();
#ifndef Q_OS_WIN
    run.FileStamp.clear();
#endif
}

#ifndef Q_OS_WIN
bool ReadRegistryText(const QByteArray &Text, QMap<QString, QVariant> &Values)
{
    bool ok = true;
    const QList<TIniLine> lines = ScanIniText(Text, ok);
    for (const TIniLine &line : lines)
        if (line.Kind == TIniLine::Entry)
            Values.insert(line.Key, EntryValue(Text, line));
    return ok;
}

QByteArray WriteRegistryText(const QMap<QString, QVariant> &Values)
{
    // The sections in order of their names, each with its values in order of theirs. A key without
    // a section goes under [General]; one beginning with "/" (read from a section "[]") under "[]",
    // where it is read again.
    QMap<QPair<bool, QString>, QList<QPair<QString, QVariant>>> sections;
    for (auto it = Values.cbegin(); it != Values.cend(); ++it) {
        const qsizetype slash = it.key().indexOf(u'/');
        const QPair<bool, QString> section{slash >= 0, slash < 0 ? QString() : it.key().left(slash)};
        sections[section].append({slash < 0 ? it.key() : it.key().mid(slash + 1), it.value()});
    }
    QByteArray text;
    bool first = true;
    for (auto it = sections.cbegin(); it != sections.cend(); ++it) {
        QByteArray name;
        AppendEscapedIniKey(name, it.key().second);
        // A section of that name in any letter case keeps its case (Qt's settings would write
        // "%General" for all of them).
        if (!it.key().first)
            name = "General";
        else if (name.compare("general", Qt::CaseInsensitive) == 0)
            name.prepend('%');
        if (!first)
            text += '\n';
        first = false;
        text += '[' + name + "]\n";
        for (const auto &[key, value] : it.value()) {
            AppendIniKey(text, key);
            text += '=';
            AppendIniValue(text, value);
            text += '\n';
        }
    }
    return text;
}

bool UpdateRegistryText(const QByteArray &Original, const QMap<QString, QVariant> &Values, QByteArray &Text)
{
    bool wellFormed = true;
    const QList<TIniLine> lines = ScanIniText(Original, wellFormed);
    // A key has the value of its last line.
    QHash<QString, qsizetype> valueLines;
    // New keys of a section go below its last line that holds a key, or else below its heading.
    QHash<QString, qsizetype> sectionEnds;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const TIniLine &line = lines[i];
        if (line.Kind == TIniLine::Entry) {
            valueLines.insert(line.Key, i);
            sectionEnds.insert(line.Section, i);
        } else if (line.Kind == TIniLine::Heading) {
            const auto end = sectionEnds.constFind(line.Section);
            if (end == sectionEnds.cend() || lines[end.value()].Kind != TIniLine::Entry)
                sectionEnds.insert(line.Section, i);
        }
    }
    QList<TTextEdit> removals;
    QList<TTextEdit> replacements;
    QList<TTextEdit> earlier; // the earlier lines of keys that change
    QMap<QString, QVariant> changed; // keys whose value changes, at their last line
    for (auto it = valueLines.cbegin(); it != valueLines.cend(); ++it) {
        const auto value = Values.constFind(it.key());
        if (value != Values.cend() && IniValueText(value.value()) != IniValueText(EntryValue(Original, lines[it.value()])))
            changed.insert(it.key(), value.value());
    }
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const TIniLine &line = lines[i];
        if (line.Kind != TIniLine::Entry)
            continue;
        const auto value = Values.constFind(line.Key);
        if (value == Values.cend()) {
            removals.append(RemovalOf(Original, line));
        } else if (changed.contains(line.Key)) {
            // The earlier lines of a key that changes go: none of them keeps an old value (a
            // password moved elsewhere) that a hand could bring back.
            if (valueLines.value(line.Key) == i)
                replacements.append(ReplacementOf(Original, line, value.value()));
            else
                earlier.append(RemovalOf(Original, line));
        }
    }
    QMap<QString, QVariant> added;
    for (auto it = Values.cbegin(); it != Values.cend(); ++it)
        if (!valueLines.contains(it.key()))
            added.insert(it.key(), it.value());
    if (removals.isEmpty() && replacements.isEmpty() && earlier.isEmpty() && added.isEmpty()) {
        Text = Original;
        return true;
    }
    const QByteArray lineBreak = LineBreakOf(Original);

    // Each new key goes into the section of the file whose name is the longest beginning of it;
    // keys that fit none make sections of their own at the end, as Qt's settings would.
    QMap<QString, QMap<QString, QVariant>> intoSections;
    QMap<QString, QVariant> ownSections;
    for (auto it = added.cbegin(); it != added.cend(); ++it) {
        const QString &key = it.key();
        QString section;
        bool found = false;
        for (auto s = sectionEnds.cbegin(); s != sectionEnds.cend(); ++s) {
            const QString &name = s.key();
            const bool fits = name.isEmpty() ? !key.contains(u'/') : key.startsWith(name);
            if (fits && (!found || name.size() > section.size())) {
                section = name;
                found = true;
            }
        }
        if (found)
            intoSections[section].insert(key.mid(section.size()), it.value());
        else
            ownSections.insert(key, it.value());
    }
    QList<TTextEdit> edits = removals + earlier + replacements;
    // New lines end as the line above them ends, so that no line break of theirs and one of the
    // file read as one ("\r" and "\n").
    for (auto it = intoSections.cbegin(); it != intoSections.cend(); ++it) {
        const qsizetype at = LineEnd(Original, lines[sectionEnds.value(it.key())]);
        const QByteArray above = LineBreakBefore(Original, at);
        QByteArray text = above.isEmpty() ? lineBreak : QByteArray();
        for (auto value = it.value().cbegin(); value != it.value().cend(); ++value) {
            AppendIniKey(text, value.key());
            text += '=';
            AppendIniValue(text, value.value());
            text += above.isEmpty() ? lineBreak : above;
        }
        edits.append({at, at, text});
    }
    if (!ownSections.isEmpty()) {
        const QByteArray above = LineBreakBefore(Original, Original.size());
        const QByteArray separator = Original.isEmpty() ? QByteArray() : above.isEmpty() ? lineBreak + lineBreak : above;
        edits.append({Original.size(), Original.size(),
                      separator + WithLineBreaks(WriteRegistryText(ownSections), above.isEmpty() ? lineBreak : above)});
    }
    Text = ApplyEdits(Original, edits);
    if (ReadsAs(Text, Values))
        return true;

    // Lines that read otherwise beside the new ones (a quote left open at the end of the file, a
    // backslash there) keep their reading when every new or changed value stands above them, in
    // sections of their own, and the lines of a changed value are taken out.
    QMap<QString, QVariant> atTop = added;
    QList<TTextEdit> takenOut = removals;
    for (const TIniLine &line : lines)
        if (line.Kind == TIniLine::Entry && changed.contains(line.Key)) {
            atTop.insert(line.Key, changed.value(line.Key));
            takenOut.append(RemovalOf(Original, line));
        }
    const qsizetype first = Original.startsWith(Utf8Bom) ? Utf8Bom.size() : 0;
    QByteArray head = WithLineBreaks(WriteRegistryText(atTop), lineBreak);
    // Lines above the first heading of the file are in [General], and stay there.
    const auto firstLine = std::find_if(lines.cbegin(), lines.cend(),
                                        [](const TIniLine &Line) { return Line.Kind != TIniLine::Other; });
    if (!head.isEmpty() && firstLine != lines.cend() && firstLine->Kind == TIniLine::Entry)
        head += "[General]" + lineBreak;
    takenOut.append({first, first, head});
    Text = ApplyEdits(Original, takenOut);
    return ReadsAs(Text, Values);
}
#endif

void RegWriteString(const QString &Key, const QString &Name, const QString &Value)
{
    TRegistry reg;
    OpenRegKeyOrRaise(reg, u'\\' + Key);
    reg.WriteString(Name, Value);
}

QString RegReadString(const QString &Key, const QString &Name, const QString &Default)
{
    TRegistry reg;
    // A key that cannot be opened reads as missing values.
    if (!reg.OpenKey(u'\\' + Key, true))
        return Default;
    return RegReadStringDef(reg, Name, Default);
}

QString RegReadStringDef(TRegistry &Reg, const QString &Name, const QString &Default)
{
    return Reg.ValueExists(Name) ? Reg.ReadString(Name) : Default;
}

bool RegReadBoolDef(TRegistry &Reg, const QString &Name, bool Default)
{
    return Reg.ValueExists(Name) ? Reg.ReadBool(Name) : Default;
}

int RegReadIntegerDef(TRegistry &Reg, const QString &Name, int Default)
{
    return Reg.ValueExists(Name) ? Reg.ReadInteger(Name) : Default;
}

void OpenRegKeyOrRaise(TRegistry &Reg, const QString &Key)
{
    if (!Reg.OpenKey(Key, true))
        throw EQVRException(QStringLiteral("Cannot create key %1").arg(Key));
}

namespace {

void WriteDefaultValue(const QString &Key, const QString &Value)
{
    TRegistry reg(TRegistryRoot::ClassesRoot);
    OpenRegKeyOrRaise(reg, u'\\' + Key);
    reg.WriteString(QString(), Value);
    reg.CloseKey();
}

} // namespace

void RegisterFileType(const QString &Extension, const QString &TypeName)
{
    const QString program = QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
    WriteDefaultValue(Extension, TypeName);
    WriteDefaultValue(TypeName, TypeName);
    WriteDefaultValue(TypeName + QStringLiteral("\\DefaultIcon"), program + QStringLiteral(",1"));
    WriteDefaultValue(TypeName + QStringLiteral("\\Shell\\Open"), QStringLiteral("&Open"));
    WriteDefaultValue(TypeName + QStringLiteral("\\Shell\\Open\\Command"),
                      u'"' + program + QStringLiteral("\" \"%1\""));
    // The desktop learns of associations from its own files; there is no shell to notify here.
}

void SetFileTypeIcon(const QString &TypeName, const QString &IconFile, int IconIndex)
{
    TRegistry reg(TRegistryRoot::ClassesRoot);
    OpenRegKeyOrRaise(reg, QStringLiteral("%1\\DefaultIcon").arg(TypeName));
    reg.WriteString(QString(), QStringLiteral("%1,%2").arg(IconFile).arg(IconIndex));
}
