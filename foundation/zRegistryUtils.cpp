#include "zRegistryUtils.h"

#include "zQVRException.h"
#include "zStringUtils.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QPoint>
#include <QRect>
#include <QSet>
#include <QSettings>
#include <QSize>
#include <QStringDecoder>
#include <QVarLengthArray>

namespace {

const QString OrganizationName = QStringLiteral("Quellomar");
const QString ApplicationName = QStringLiteral("Quellomar Corvanthe V1");

// Stored value names: the default value (empty name) is "@", a name beginning with "@" gets one
// more, and "@" followed by anything else is ours: "@key" marks a key that holds no value yet,
// because a settings file knows a group only by what it holds.
const QString DefaultValueName = QStringLiteral("@");
const QString KeyMarkerName = QStringLiteral("@key");

const QFileDevice::Permissions OwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
const QFileDevice::Permissions GroupOrOther = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                              | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;

void MakeOwnerOnly(const QString &FileName)
{
    if (QFileInfo::exists(FileName) && (QFile::permissions(FileName) & GroupOrOther))
        QFile::setPermissions(FileName, OwnerOnly);
}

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

QStringList ChildGroups(QSettings &S, const QString &Group)
{
    if (Group.isEmpty())
        return S.childGroups();
    S.beginGroup(Group);
    QStringList result = S.childGroups();
    S.endGroup();
    return result;
}

QStringList ChildKeys(QSettings &S, const QString &Group)
{
    if (Group.isEmpty())
        return S.childKeys();
    S.beginGroup(Group);
    QStringList result = S.childKeys();
    S.endGroup();
    return result;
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

bool IsIniSpecial(char Ch)
{
    return Ch == '\n' || Ch == '\r' || Ch == '"' || Ch == ';' || Ch == '=' || Ch == '\\';
}

int HexValue(char Ch)
{
    return HexDigitValue(QLatin1Char(Ch));
}

// The next logical line from Pos on: blanks and comments before it skipped, a value in quotes or
// with a backslash at a line's end going on over the line break, an unquoted ";" ending it. False
// when nothing is left.
bool NextIniLine(QByteArrayView Data, qsizetype &Pos, qsizetype &LineStart, qsizetype &LineLength, qsizetype &EqualsPos)
{
    const qsizetype size = Data.size();
    bool inQuotes = false;
    EqualsPos = -1;
    LineStart = Pos;
    while (LineStart < size && IsIniSpace(Data[LineStart]))
        ++LineStart;
    qsizetype i = LineStart;
    while (i < size) {
        const char ch = Data[i++];
        if (!IsIniSpecial(ch))
            continue;
        if (ch == '=') {
            if (!inQuotes && EqualsPos < 0)
                EqualsPos = i - 1;
        } else if (ch == '\n' || ch == '\r') {
            if (i == LineStart + 1) {
                ++LineStart;
            } else if (!inQuotes) {
                --i;
                break;
            }
        } else if (ch == '\\') {
            if (i < size) {
                const char next = Data[i++];
                if (i < size && ((next == '\n' && Data[i] == '\r') || (next == '\r' && Data[i] == '\n')))
                    ++i;
            }
        } else if (ch == '"') {
            inQuotes = !inQuotes;
        } else if (i == LineStart + 1) { // a comment line
            while (i < size && Data[i] != '\n' && Data[i] != '\r')
                ++i;
            while (i < size && IsIniSpace(Data[i]))
                ++i;
            LineStart = i;
        } else if (!inQuotes) { // the rest of the line is a comment
            --i;
            break;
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

// The registry files whose last reading failed. The settings write every value they hold at each
// change, and after a failed reading they hold none of the file's: nothing is written over such a
// file until it has been read again.
QMutex UnreadFilesLock;
QSet<QString> UnreadFiles;

QString DeviceFileName(const QIODevice &Device)
{
    const auto *file = qobject_cast<const QFileDevice *>(&Device);
    return file ? file->fileName() : QString();
}

bool ReadRegistryDevice(QIODevice &Device, QSettings::SettingsMap &Values)
{
    const QByteArray text = Device.readAll();
    const auto *file = qobject_cast<const QFileDevice *>(&Device);
    const bool read = !file || file->error() == QFileDevice::NoError;
    {
        const QString name = DeviceFileName(Device);
        const QMutexLocker locker(&UnreadFilesLock);
        if (read)
            UnreadFiles.remove(name);
        else
            UnreadFiles.insert(name);
    }
    if (!read)
        return false;
    // A line that is not of the format is passed over, as Qt's own reader does: the settings would
    // drop every value of the file for it, and write the file again without them.
    ReadRegistryText(text, Values);
    return true;
}

bool WriteRegistryDevice(QIODevice &Device, const QSettings::SettingsMap &Values)
{
    {
        const QMutexLocker locker(&UnreadFilesLock);
        if (UnreadFiles.contains(DeviceFileName(Device)))
            return false;
    }
    const QByteArray text = WriteRegistryText(Values);
    return Device.write(text) == text.size();
}

// Qt's INI file as far as the file and its place go, read and written by the functions above.
QSettings::Format RegistryFileFormat()
{
    static const QSettings::Format format =
        QSettings::registerFormat(QStringLiteral("ini"), ReadRegistryDevice, WriteRegistryDevice, Qt::CaseSensitive);
    return format;
}
#endif

std::unique_ptr<QSettings> OpenSettings(TRegistryRoot Root)
{
#ifdef Q_OS_WIN
    return std::make_unique<QSettings>(Root == TRegistryRoot::ClassesRoot ? QStringLiteral("HKEY_CLASSES_ROOT")
                                                                          : QStringLiteral("HKEY_CURRENT_USER"),
                                       QSettings::NativeFormat);
#else
    Q_UNUSED(Root);
    auto settings = std::make_unique<QSettings>(RegistryFileFormat(), QSettings::UserScope, OrganizationName,
                                                ApplicationName);
    // The user's own values only: no organisation-wide or system-wide files read in between.
    settings->setFallbacksEnabled(false);
    // The file is made before the first write so that it never exists readable by others.
    const QString fileName = settings->fileName();
    if (!QFileInfo::exists(fileName)) {
        QDir().mkpath(QFileInfo(fileName).absolutePath());
        QFile file(fileName);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly, OwnerOnly))
            file.close();
    }
    MakeOwnerOnly(fileName);
    return settings;
#endif
}

// The stored spelling of each segment of Key below Base, where one exists; a missing segment
// keeps the caller's spelling. Empty segments ("a\\b", a trailing "\") are skipped.
QString ResolveGroup(QSettings &S, const QString &Base, const QString &Key, bool &Exists, bool &Valid)
{
    QString group = Base;
    Exists = true;
    Valid = true;
    const QStringList segments = Key.split(u'\\', Qt::SkipEmptyParts);
    for (const QString &segment : segments) {
        if (segment.contains(u'/')) {
            Valid = false;
            return QString();
        }
        QString stored;
        if (Exists)
            stored = FindText(ChildGroups(S, group), segment);
        if (stored.isEmpty()) {
            Exists = false;
            stored = segment;
        }
        group = JoinGroup(group, stored);
    }
    return group;
}

} // namespace

TRegistry::TRegistry(TRegistryRoot Root) : FRoot(Root), FSettings(OpenSettings(Root)), FCurrentGroup(RootGroup(Root))
{
}

TRegistry::~TRegistry() = default;

void TRegistry::SetRootKey(TRegistryRoot Root)
{
    CloseKey();
    if (Root != FRoot) {
        FRoot = Root;
        FSettings = OpenSettings(Root);
    }
    FCurrentGroup = RootGroup(Root);
}

QString TRegistry::BaseGroup(const QString &Key) const
{
    return (Key.startsWith(u'\\') || !FHasKey) ? RootGroup(FRoot) : FCurrentGroup;
}

bool TRegistry::OpenKey(const QString &Key, bool CanCreate)
{
    const QString base = BaseGroup(Key);
    bool exists = false;
    bool valid = false;
    const QString group = ResolveGroup(*FSettings, base, Key, exists, valid);
    if (!valid)
        return false;
    if (!exists) {
        if (!CanCreate || !CanWrite())
            return false;
        FSettings->setValue(JoinGroup(group, KeyMarkerName), QString());
        FSettings->sync();
        if (FSettings->status() != QSettings::NoError) {
            FSettings->remove(JoinGroup(group, KeyMarkerName));
            return false;
        }
    }
    FCurrentGroup = group;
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
    const QString base = BaseGroup(Key);
    bool exists = false;
    bool valid = false;
    ResolveGroup(*FSettings, base, Key, exists, valid);
    return valid && exists;
}

bool TRegistry::DeleteKey(const QString &Key)
{
    const QString base = BaseGroup(Key);
    bool exists = false;
    bool valid = false;
    const QString group = ResolveGroup(*FSettings, base, Key, exists, valid);
    if (!valid || !exists || group == base || !CanWrite())
        return false;
    FSettings->remove(group);
    FSettings->sync();
    return FSettings->status() == QSettings::NoError;
}

QStringList TRegistry::GetKeyNames() const
{
    return ChildGroups(*FSettings, FCurrentGroup);
}

QString TRegistry::StoredValueName(const QString &Name) const
{
    const QStringList keys = ChildKeys(*FSettings, FCurrentGroup);
    for (const QString &stored : keys) {
        QString decoded;
        if (DecodeValueName(stored, decoded) && SameText(decoded, Name))
            return stored;
    }
    return QString();
}

bool TRegistry::ValueExists(const QString &Name) const
{
    return ValidValueName(Name) && !StoredValueName(Name).isEmpty();
}

bool TRegistry::DeleteValue(const QString &Name)
{
    if (!ValidValueName(Name))
        return false;
    const QString stored = StoredValueName(Name);
    if (stored.isEmpty() || !CanWrite())
        return false;
    if (FHasKey)
        FSettings->setValue(JoinGroup(FCurrentGroup, KeyMarkerName), QString()); // the key stays
    FSettings->remove(JoinGroup(FCurrentGroup, stored));
    FSettings->sync();
    return FSettings->status() == QSettings::NoError;
}

QStringList TRegistry::GetValueNames() const
{
    QStringList result;
    const QStringList keys = ChildKeys(*FSettings, FCurrentGroup);
    for (const QString &stored : keys) {
        QString decoded;
        if (DecodeValueName(stored, decoded))
            result.append(decoded);
    }
    return result;
}

QString TRegistry::ReadString(const QString &Name) const
{
    if (!ValidValueName(Name))
        return QString();
    const QString stored = StoredValueName(Name);
    if (stored.isEmpty())
        return QString();
    const QVariant value = FSettings->value(JoinGroup(FCurrentGroup, stored));
    // A hand-edited file may hold a comma list, which the settings file reads as a list.
    if (value.metaType().id() == QMetaType::QStringList)
        return value.toStringList().join(u',');
    return value.toString();
}

int TRegistry::ReadInteger(const QString &Name) const
{
    const QString stored = ValidValueName(Name) ? StoredValueName(Name) : QString();
    if (stored.isEmpty())
        throw EQVRException(QStringLiteral("Failed to get data for '%1'").arg(Name));
    const QString text = FSettings->value(JoinGroup(FCurrentGroup, stored)).toString();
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

bool TRegistry::CanWrite() const
{
#ifndef Q_OS_WIN
    // A file that could not be read would be written back with the new values alone.
    const QFileInfo file(FSettings->fileName());
    if (file.exists() && (!file.isFile() || !file.isReadable()))
        return false;
#endif
    return FSettings->status() == QSettings::NoError;
}

void TRegistry::Write(const QString &Name, const QString &Text)
{
    const auto failed = [&Name]() { return EQVRException(QStringLiteral("Failed to set data for '%1'").arg(Name)); };
    if (!ValidValueName(Name) || !CanWrite())
        throw failed();
    QString stored = StoredValueName(Name);
    const bool existed = !stored.isEmpty();
    if (!existed)
        stored = EncodeValueName(Name);
    const QString key = JoinGroup(FCurrentGroup, stored);
    const QVariant old = existed ? FSettings->value(key) : QVariant();
    FSettings->setValue(key, Text);
    FSettings->sync();
    if (FSettings->status() != QSettings::NoError) {
        // Left pending, the value would be stored by the next write that succeeds.
        if (existed)
            FSettings->setValue(key, old);
        else
            FSettings->remove(key);
        throw failed();
    }
#ifndef Q_OS_WIN
    MakeOwnerOnly(FSettings->fileName());
#endif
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
    return QSettings(RegistryFileFormat(), QSettings::UserScope, OrganizationName, ApplicationName).fileName();
#endif
}

#ifndef Q_OS_WIN
bool ReadRegistryText(const QByteArray &Text, QMap<QString, QVariant> &Values)
{
    const QByteArrayView data(Text);
    bool ok = true;
    qsizetype pos = data.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    qsizetype lineStart = 0;
    qsizetype lineLength = 0;
    qsizetype equalsPos = -1;
    QString section; // "" for [General], else the name and "/"
    while (NextIniLine(data, pos, lineStart, lineLength, equalsPos)) {
        const QByteArrayView line = data.sliced(lineStart, lineLength);
        if (line.startsWith('[')) {
            const qsizetype close = line.indexOf(']');
            if (close < 0)
                ok = false;
            const QByteArrayView name = (close < 0 ? line.sliced(1) : line.sliced(1, close - 1)).trimmed();
            if (name.compare("general", Qt::CaseInsensitive) == 0) {
                section.clear();
            } else {
                section = name.compare("%general", Qt::CaseInsensitive) == 0 ? QString::fromLatin1(name.sliced(1))
                                                                            : UnescapeIniKey(name);
                section += u'/';
            }
            continue;
        }
        if (equalsPos < 0) {
            if (!line.startsWith(';'))
                ok = false;
            continue;
        }
        const QString key = section + UnescapeIniKey(data.sliced(lineStart, equalsPos - lineStart).trimmed());
        QString text;
        QStringList list;
        const bool isList = UnescapeIniValue(data.sliced(equalsPos + 1, lineStart + lineLength - equalsPos - 1), text, list);
        Values.insert(key, isList ? IniListToVariant(list) : IniStringToVariant(text));
    }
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
            const qsizetype keyStart = text.size();
            AppendEscapedIniKey(text, key);
            // A key that ends in "/" (read from a file that had one) would end in a backslash,
            // which would take the "=" behind it for a character of the key.
            if (text.size() > keyStart && text.endsWith('\\')) {
                text.chop(1);
                text += "%2F";
            }
            text += '=';
            const int type = value.metaType().id();
            if (type == QMetaType::QStringList || (type == QMetaType::QVariantList && value.toList().size() != 1)) {
                const QVariantList items = value.toList();
                if (items.isEmpty())
                    text += "@Invalid()";
                for (qsizetype i = 0; i < items.size(); ++i) {
                    if (i > 0)
                        text += ", ";
                    AppendEscapedIniString(text, VariantToIniString(items[i]));
                }
            } else {
                AppendEscapedIniString(text, VariantToIniString(value));
            }
            text += '\n';
        }
    }
    return text;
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
