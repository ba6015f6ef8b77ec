/*
 * Turns integer texts into numbers and keeps an INI text in memory for lookup. LoadFromFile reads
 * and checks a file and SetText takes a text already in memory; both hand their lines to SetLines,
 * which rebuilds the two hashes from scratch. Section names and keys are folded with UpperCase,
 * both when stored and when looked up, so every reader matches them in any letter case.
 * ReadInteger and ReadBool build on ReadString and parse with TryStrToInt.
 */
#include "zIniFile.h"

#include "zFileUtils.h"
#include "zQVRException.h"
#include "zStringUtils.h"

#include <QDir>

bool TryStrToInt(const QString &Text, qint32 &Value)
{
    int I = 0;
    const int N = int(Text.size());
    // Only spaces are skipped here, not tabs; blanks after the digits make the text fail.
    while (I < N && Text.at(I) == QLatin1Char(' '))
        ++I;
    bool Negative = false;
    if (I < N && (Text.at(I) == QLatin1Char('-') || Text.at(I) == QLatin1Char('+'))) {
        Negative = Text.at(I) == QLatin1Char('-');
        ++I;
    }
    // The sign comes before the "$" or "0x", so "-$10" gives -16.
    int Base = 10;
    if (I < N && Text.at(I) == QLatin1Char('$')) {
        Base = 16;
        ++I;
    } else if (I + 1 < N && Text.at(I) == QLatin1Char('0')
               && (Text.at(I + 1) == QLatin1Char('x') || Text.at(I + 1) == QLatin1Char('X'))) {
        Base = 16;
        I += 2;
    }
    // A text of only blanks, a sign or a prefix ("0x", "-$") has no digits and fails.
    if (I >= N)
        return false;
    // Acc is at most Limit * 16 + 15 before each check, so it never overflows a qint64.
    qint64 Acc = 0;
    // Hexadecimal texts may use all 32 bits, as the file formats write them.
    const qint64 Limit = Base == 16 ? qint64(0xFFFFFFFF) : (Negative ? qint64(2147483648LL) : qint64(2147483647LL));
    for (; I < N; ++I) {
        const int D = HexDigitValue(Text.at(I));
        if (D < 0 || D >= Base)
            return false;
        Acc = Acc * Base + D;
        if (Acc > Limit)
            return false;
    }
    // Hexadecimal keeps the 32-bit pattern as a signed value: "$FFFFFFFF" gives -1 and
    // "0x80000000" gives -2147483648.
    if (Base == 16)
        Acc = qint64(qint32(quint32(Acc)));
    Value = qint32(Negative ? -Acc : Acc);
    return true;
}

qint32 StrToInt(const QString &Text)
{
    qint32 Value = 0;
    if (!TryStrToInt(Text, Value))
        throw EQVRException(QStringLiteral("'%1' is not a valid integer value").arg(Text));
    return Value;
}

void TQVRIniFile::LoadFromFile(const QString &FileName, const QString &Kind)
{
    const QByteArray Bytes = LoadFileBytes(FileName);
    const QString What = QStringLiteral("%1 \"%2\"").arg(Kind, QDir::toNativeSeparators(FileName));
    const QStringList Lines = TextFileLines(Bytes, What);
    // A file cut short ends inside a line; one whose last line lacks only the line break still
    // ends with a whole line of its own kind.
    const QString Last = Lines.constLast().trimmed();
    if (!Last.isEmpty() && !Last.startsWith(QLatin1Char(';')) && !Last.contains(QLatin1Char('='))
        && !(Last.startsWith(QLatin1Char('[')) && Last.endsWith(QLatin1Char(']'))))
        throw EQVRException(
            QStringLiteral("%1, line %2: the file ends in the middle of this line.").arg(What).arg(Lines.size()));
    SetLines(Lines);
}

void TQVRIniFile::SetText(const QString &Text)
{
    SetLines(SplitLines(WithoutByteOrderMark(Text)));
}

void TQVRIniFile::SetLines(const QStringList &Lines)
{
    FSectionIndex.clear();
    FValues.clear();
    // Key lines before the first heading have no section (-1) and are passed over.
    qsizetype Current = -1;
    for (const QString &RawLine : Lines) {
        const QString Line = RawLine.trimmed();
        if (Line.isEmpty() || Line.startsWith(QLatin1Char(';')))
            continue;
        if (Line.startsWith(QLatin1Char('[')) && Line.endsWith(QLatin1Char(']'))) {
            const QString Name = UpperCase(Line.mid(1, Line.size() - 2).trimmed());
            // A heading seen again reuses its first index, so its keys join those of the earlier
            // section.
            Current = FSectionIndex.value(Name, -1);
            if (Current < 0) {
                Current = FSectionIndex.size();
                FSectionIndex.insert(Name, Current);
            }
            continue;
        }
        const qsizetype Eq = Line.indexOf(QLatin1Char('='));
        if (Current < 0 || Eq < 0)
            continue;
        const TValueKey Key{Current, UpperCase(Line.left(Eq).trimmed())};
        // The first value of a key wins; later lines of the same key are ignored.
        if (!FValues.contains(Key))
            FValues.insert(Key, Line.mid(Eq + 1).trimmed());
    }
}

qsizetype TQVRIniFile::SectionIndex(const QString &Section) const
{
    return FSectionIndex.value(UpperCase(Section), -1);
}

bool TQVRIniFile::SectionExists(const QString &Section) const
{
    return SectionIndex(Section) >= 0;
}

bool TQVRIniFile::ValueExists(const QString &Section, const QString &Key) const
{
    const qsizetype Index = SectionIndex(Section);
    return Index >= 0 && FValues.contains(TValueKey{Index, UpperCase(Key)});
}

QString TQVRIniFile::ReadString(const QString &Section, const QString &Key, const QString &Default) const
{
    const qsizetype Index = SectionIndex(Section);
    if (Index < 0)
        return Default;
    const auto It = FValues.constFind(TValueKey{Index, UpperCase(Key)});
    return It == FValues.cend() ? Default : It.value();
}

qint32 TQVRIniFile::ReadInteger(const QString &Section, const QString &Key, qint32 Default) const
{
    qint32 Value = 0;
    // A missing key reads as the empty text, which fails to parse, so it also gives Default.
    return TryStrToInt(ReadString(Section, Key, QString()), Value) ? Value : Default;
}

bool TQVRIniFile::ReadBool(const QString &Section, const QString &Key, bool Default) const
{
    // Default becomes 1 or 0, so a missing or non-integer value keeps its truth.
    return ReadInteger(Section, Key, Default ? 1 : 0) != 0;
}
