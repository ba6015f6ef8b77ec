/*
 * Plain-text helpers built on ASCII-only case folding: comparison, searching and replacing without
 * regard to letter case, Boolean and integer texts, case modes, splitting texts into tokens and
 * lines, and reading or searching files by byte offset. Everything is stateless except
 * CaseModeNames, a static list whose order gives the TCaseMode values. The search and replace
 * routines fold one character at a time, or fold a copy that keeps every position, so positions
 * found in folded text stay valid in the original. Line helpers accept CR, LF and CRLF but write
 * CRLF.
 */
#include "zStringUtils.h"

#include "zAsciiCase.h"
#include "zQVRException.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <vector>

QChar UpCase(QChar C)
{
    return AsciiUpper(C);
}

QChar LoCase(QChar C)
{
    return AsciiLower(C);
}

QString UpperCase(const QString &S)
{
    return AsciiUpperCase(S);
}

QString LowerCase(const QString &S)
{
    return AsciiLowerCase(S);
}

// Compares UTF-16 code units after folding. A text that is a prefix of the other sorts first: "ab"
// against "AbC" gives -1, and "abc" against "ABD" gives -1 because C (0x43) is below D (0x44).
int CompareText(const QString &A, const QString &B)
{
    const qsizetype n = std::min(A.size(), B.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t a = UpCase(A[i]).unicode();
        const char16_t b = UpCase(B[i]).unicode();
        if (a != b)
            return a < b ? -1 : 1;
    }
    if (A.size() == B.size())
        return 0;
    return A.size() < B.size() ? -1 : 1;
}

bool SameText(const QString &A, const QString &B)
{
    return SameTextView(A, B);
}

// Linear scan that returns the first match without regard to case, or -1.
int IndexOfText(const QStringList &List, const QString &S)
{
    for (qsizetype i = 0; i < List.size(); ++i)
        if (SameText(List[i], S))
            return int(i);
    return -1;
}

// Replaces every non-overlapping match from left to right, ignoring case. The inserted text is
// never searched again: "aXa" with "x" replaced by "yy" gives "ayya". An empty pattern would match
// at one position forever without advancing.
QString ReplaceText(const QString &Text, const QString &OldPattern, const QString &NewPattern)
{
    if (OldPattern.isEmpty())
        return Text;
    // Folding keeps every character in place, so positions in the folded text are positions
    // in the original.
    const QString folded = UpperCase(Text);
    const QString pattern = UpperCase(OldPattern);
    QString r;
    qsizetype from = 0;
    for (;;) {
        const qsizetype hit = folded.indexOf(pattern, from);
        if (hit < 0)
            break;
        r += QStringView(Text).mid(from, hit - from);
        r += NewPattern;
        from = hit + pattern.size();
    }
    r += QStringView(Text).mid(from);
    return r;
}

QString BoolToDigit(bool B)
{
    return B ? QStringLiteral("1") : QStringLiteral("0");
}

QString BoolToTrueFalse(bool B)
{
    return B ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
}

QString BoolToYesNo(bool B)
{
    return B ? QStringLiteral("Yes") : QStringLiteral("No");
}

bool IsYes(const QString &Text)
{
    return SameText(Text, QStringLiteral("Yes"));
}

bool IsOneOrYes(const QString &Text)
{
    // "1" must match exactly, while "yes" may be in any ASCII case.
    return Text == QLatin1String("1") || UpperCase(Text) == QLatin1String("YES");
}

// Only "1", or YES, TRUE or Y in any case, count as true. "0", empty text and anything else are
// false.
bool IsTrueText(const QString &Text)
{
    if (Text == QLatin1String("1"))
        return true;
    const QString u = UpperCase(Text);
    return u == QLatin1String("YES") || u == QLatin1String("TRUE") || u == QLatin1String("Y");
}

static bool IsDigit(QChar C)
{
    return C >= u'0' && C <= u'9';
}

// Allows an optional leading minus followed by digits. A plus sign, blanks or a decimal point make
// the result false.
bool IsInteger(const QString &Text)
{
    if (Text.isEmpty())
        return false;
    for (qsizetype i = Text.startsWith(u'-') ? 1 : 0; i < Text.size(); ++i)
        if (!IsDigit(Text[i]))
            return false;
    return true;
}

// Gives 0 for text that is no integer and also for digits beyond the int range, where toInt fails:
// "99999999999" gives 0.
int StrToIntIfNumeric(const QString &Text)
{
    if (!IsInteger(Text))
        return 0;
    bool ok = false;
    const int v = Text.toInt(&ok);
    return ok ? v : 0;
}

// Unlike IsInteger, allows no sign.
bool IsDigitsOnly(const QString &Text)
{
    return !Text.isEmpty() && std::all_of(Text.begin(), Text.end(), IsDigit);
}

// CaseModeIndex casts a position in this list to TCaseMode, so reordering the entries changes
// which mode a stored name selects.
const QStringList &CaseModeNames()
{
    static const QStringList names = {
        QStringLiteral("Mixed case"),
        QStringLiteral("Upper case"),
        QStringLiteral("Lower case"),
        QStringLiteral("First char upper case"),
        QStringLiteral("First char after \"_\" upper case"),
    };
    return names;
}

QString CapitalizeText(const QString &Text)
{
    QString r = LowerCase(Text);
    if (!r.isEmpty())
        r[0] = UpCase(r[0]);
    return r;
}

QString ConvertCase(int Mode, const QString &Text)
{
    switch (Mode) {
    case cmUpperCase:
        return UpperCase(Text);
    case cmLowerCase:
        return LowerCase(Text);
    case cmFirstCharUpperCase:
        return CapitalizeText(Text);
    // Raises each character that directly follows an underscore, after lowering the rest:
    // "my_FIELD_name" gives "My_Field_Name".
    case cmFirstCharAfterUnderscoreUpperCase: {
        QString r = CapitalizeText(Text);
        for (qsizetype i = 1; i < r.size(); ++i)
            if (r[i - 1] == u'_')
                r[i] = UpCase(r[i]);
        return r;
    }
    default:
        return Text;
    }
}

// Matches the name exactly, letter case included. An unknown name falls back to cmMixedCase.
TCaseMode CaseModeIndex(const QString &Name)
{
    const qsizetype i = CaseModeNames().indexOf(Name);
    return i < 0 ? cmMixedCase : TCaseMode(i);
}

// 1-based wrapper around IndexOfTextFrom. A Start below 1 counts as 1, and "not found" comes back
// as 0 (-1 + 1). For example, "b" in "abc" from 1 gives 2.
int PosTextFrom(const QString &Sub, const QString &Text, int Start)
{
    return int(IndexOfTextFrom(Sub, Text, std::max(Start, 1) - 1) + 1);
}

qsizetype IndexOfTextFrom(QStringView Sub, QStringView Text, qsizetype From)
{
    const qsizetype n = Text.size();
    const qsizetype m = Sub.size();
    // An empty Sub, or a From outside the text, finds nothing.
    if (m == 0 || From < 0 || From >= n)
        return -1;
    // Compared in place: folding a copy of the whole text for each search would make reading
    // the elements of a long text one after another quadratic.
    // A plain loop: the texts searched most, tag texts, hold a candidate every few characters,
    // where a library scan per candidate costs more than it saves.
    const QChar first = AsciiUpper(Sub[0]);
    for (qsizetype i = From; i + m <= n; ++i) {
        if (AsciiUpper(Text[i]) != first)
            continue;
        qsizetype j = 1;
        while (j < m && AsciiUpper(Text[i + j]) == AsciiUpper(Sub[j]))
            ++j;
        if (j == m)
            return i;
    }
    return -1;
}

// An empty Prefix always matches.
bool StartsWithText(const QString &Text, const QString &Prefix)
{
    return Text.size() >= Prefix.size() && SameText(Text.left(Prefix.size()), Prefix);
}

bool EndsWithText(const QString &Text, const QString &Suffix)
{
    return Text.size() >= Suffix.size() && SameText(Text.right(Suffix.size()), Suffix);
}

// Case-sensitive search limited to the first N characters, so a match must end within them.
// Returns a 1-based position: "ab" in "abab" with N = 3 searches "aba" and gives 1. Returns 0 when
// nothing is found.
int LastPosBefore(const QString &Sub, const QString &Text, int N)
{
    if (Sub.isEmpty() || N <= 0)
        return 0;
    return int(Text.left(N).lastIndexOf(Sub) + 1);
}

int HexDigitValue(QChar C)
{
    const char16_t U = C.unicode();
    if (U >= '0' && U <= '9')
        return U - '0';
    if (U >= 'a' && U <= 'f')
        return U - 'a' + 10;
    if (U >= 'A' && U <= 'F')
        return U - 'A' + 10;
    return -1;
}

// Each search restarts one character after the last hit, so overlapping matches all count: "aa" in
// "aaa" gives 2.
int CountOccurrences(const QString &Text, const QString &Sub)
{
    if (Sub.isEmpty())
        return 0;
    int n = 0;
    for (qsizetype i = Text.indexOf(Sub); i >= 0; i = Text.indexOf(Sub, i + 1))
        ++n;
    return n;
}

QString DropLastChar(const QString &Text)
{
    return Text.isEmpty() ? Text : Text.chopped(1);
}

QString IncludeTrailingBackslash(const QString &Text)
{
    if (Text.isEmpty() || Text.endsWith(u'\\'))
        return Text;
    return Text + u'\\';
}

// Removes these characters wherever they occur, not only at the ends.
QString RemoveQuoteChars(const QString &Text)
{
    QString r;
    r.reserve(Text.size());
    for (QChar c : Text)
        if (c != u'[' && c != u']' && c != u'"' && c != u'\'' && c != u'`')
            r += c;
    return r;
}

static bool IsBlankOrLineBreak(QChar C)
{
    return C == u' ' || C == u'\r' || C == u'\n';
}

// Trims only spaces, CR and LF. Tabs stay.
QString TrimBlanks(const QString &Text)
{
    qsizetype end = Text.size();
    while (end > 0 && IsBlankOrLineBreak(Text[end - 1]))
        --end;
    qsizetype start = 0;
    while (start < end && IsBlankOrLineBreak(Text[start]))
        ++start;
    return Text.mid(start, end - start);
}

// Trims every code unit up to U+0020 at both ends, including tabs and NUL.
QStringView TrimControls(QStringView Text)
{
    qsizetype start = 0;
    qsizetype end = Text.size();
    while (start < end && Text[start].unicode() <= u' ')
        ++start;
    while (end > start && Text[end - 1].unicode() <= u' ')
        --end;
    return Text.sliced(start, end - start);
}

QString TrimControlChars(QStringView Text)
{
    return TrimControls(Text).toString();
}

QString WrapPathText(const QString &Path, int Limit)
{
    QStringList parts;
    SplitDelimited(Path, parts, QStringLiteral("\\"));
    if (parts.isEmpty())
        return QString();
    QString r = parts[0] + u'\\';
    int count = 0;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString &part = parts[i];
        // An empty last segment comes from a trailing backslash. Skipping it keeps the result from
        // ending in two backslashes.
        if (i == parts.size() - 1 && part.isEmpty())
            break;
        count += int(part.size());
        if (count > Limit) {
            r += u' ' + part + u'\\';
            count = 0;
        } else {
            r += part + u'\\';
        }
    }
    return r;
}

QString ResolveOptionalBlock(const QString &Text, const QString &Placeholder, const QString &Value)
{
    static const QString marker = QStringLiteral("&^");
    // Every placeholder, matched without regard to case, becomes marker + Value. Only the first
    // marker then decides which braces are resolved.
    QString r = ReplaceText(Text, Placeholder, marker + Value);
    const qsizetype m = r.indexOf(marker);
    if (m >= 0) {
        qsizetype open = -1;
        // The opening brace must come before the marker with no "}" in between. The closing brace
        // must follow it with no "{" in between.
        for (qsizetype i = m - 1; i >= 0; --i) {
            if (r[i] == u'}')
                break;
            if (r[i] == u'{') {
                open = i;
                break;
            }
        }
        qsizetype close = -1;
        for (qsizetype i = m + marker.size(); i < r.size(); ++i) {
            if (r[i] == u'{')
                break;
            if (r[i] == u'}') {
                close = i;
                break;
            }
        }
        if (open >= 0 && close >= 0) {
            // With Value "" and placeholder %V, "a{ x=%V }b" gives "ab". With Value "1" it gives
            // "a x=1 b".
            if (Value.isEmpty()) {
                r.remove(open, close - open + 1);
            } else {
                // The closing brace goes first because it lies after the opening one. Removing the
                // opening brace first would shift the close position by one.
                r.remove(close, 1);
                r.remove(open, 1);
            }
        }
    }
    r.remove(marker);
    return r;
}

QString JoinStrings(const QStringList &List, const QString &Separator)
{
    return List.join(Separator);
}

// Empty text gives an empty list rather than one empty part. Empty parts are kept, so "a;;b" gives
// "a", "", "b".
void SplitDelimited(const QString &Text, QStringList &List, const QString &Delimiter)
{
    List.clear();
    if (Text.isEmpty())
        return;
    if (Delimiter.isEmpty()) {
        List.append(Text);
        return;
    }
    List = Text.split(Delimiter, Qt::KeepEmptyParts, Qt::CaseSensitive);
}

// Removes the token and its delimiter from Text. Without a delimiter, the whole of Text is taken
// and Text is left empty.
QString TakeToken(QString &Text, const QString &Delimiter)
{
    const qsizetype hit = Delimiter.isEmpty() ? -1 : Text.indexOf(Delimiter);
    if (hit < 0) {
        QString r = Text;
        Text.clear();
        return r;
    }
    QString r = Text.left(hit);
    Text.remove(0, hit + Delimiter.size());
    return r;
}

void ParseDelimited(QStringList &List, QString Text, const QString &Delimiter)
{
    List.clear();
    // The loop ends once Text is empty, so an empty final token after a trailing delimiter is
    // added here: "a,,b," gives "a", "", "b", "".
    const bool trailing = !Delimiter.isEmpty() && Text.endsWith(Delimiter);
    while (!Text.isEmpty())
        List.append(TakeToken(Text, Delimiter));
    if (trailing)
        List.append(QString());
}

QString TakeTokenBeforeDelimiters(QString &Text, const QStringList &Delimiters, QString &Delimiter)
{
    qsizetype best = -1;
    qsizetype found = -1;
    for (qsizetype i = 0; i < Delimiters.size(); ++i) {
        const QString &d = Delimiters[i];
        if (d.isEmpty())
            continue;
        const qsizetype hit = Text.indexOf(d);
        // The earliest match wins. On a tie, the earlier entry in Delimiters wins, because only a
        // strictly smaller position replaces it.
        if (hit >= 0 && (best < 0 || hit < best)) {
            best = hit;
            found = i;
            if (best == 0)
                break;
        }
    }
    if (found < 0) {
        Delimiter.clear();
        QString r = Text;
        Text.clear();
        return r;
    }
    // When the last entry of Delimiters matches first, it is reported as "**", and two characters
    // are taken from Text after the token.
    Delimiter = (found == Delimiters.size() - 1) ? QStringLiteral("**") : Delimiters[found];
    QString r = Text.left(best);
    Text.remove(0, best + Delimiter.size());
    return r;
}

// Appends to List without clearing it. Each round adds a non-empty token and then the delimiter,
// which is empty when none was found. Text is empty after the loop, so the last entry added is
// always "".
void SplitByDelimiters(QString Text, QStringList &List, const QStringList &Delimiters)
{
    while (!Text.isEmpty()) {
        QString delimiter;
        const QString part = TakeTokenBeforeDelimiters(Text, Delimiters, delimiter);
        if (!part.isEmpty())
            List.append(part);
        List.append(delimiter);
    }
    List.append(Text);
}

static void OpenForReading(QFile &File)
{
    if (!File.open(QIODevice::ReadOnly))
        throw EQVRException(QStringLiteral("Cannot open file \"%1\": %2").arg(File.fileName(), File.errorString()));
}

// From and To are inclusive byte offsets, and a negative From counts as 0: From 2 with To 5 reads
// four bytes and decodes them as UTF-8.
QString ReadFileRange(const QString &FileName, qint64 From, qint64 To)
{
    if (!QFileInfo(FileName).isFile())
        throw EQVRException(QStringLiteral("File \"%1\" does not exist.").arg(FileName));
    if (To < From)
        return QString();
    QFile file(FileName);
    OpenForReading(file);
    if (!file.seek(std::max<qint64>(From, 0)))
        return QString();
    return QString::fromUtf8(file.read(To - std::max<qint64>(From, 0) + 1));
}

// Case-sensitive search for the UTF-8 bytes of Text. Returns the absolute byte offset of the first
// match at or after Start, or -1 when there is none.
qint64 FindTextInFile(const QString &FileName, const QString &Text, qint64 Start)
{
    const QByteArray pattern = Text.toUtf8();
    if (pattern.isEmpty() || !QFileInfo(FileName).isFile())
        return -1;
    QFile file(FileName);
    OpenForReading(file);
    Start = std::max<qint64>(Start, 0);
    if (Start >= file.size() || !file.seek(Start))
        return -1;

    // Failure links, so that a partial match carried across blocks, or one that fails, resumes
    // with the longest part of it that can still begin a match.
    std::vector<qsizetype> fail(pattern.size(), 0);
    // fail[i] is the length of the longest proper prefix of pattern[0..i] that is also its suffix:
    // "abab" gives 0, 0, 1, 2.
    for (qsizetype i = 1, k = 0; i < pattern.size(); ++i) {
        while (k > 0 && pattern[i] != pattern[k])
            k = fail[k - 1];
        if (pattern[i] == pattern[k])
            ++k;
        fail[i] = k;
    }

    qint64 offset = Start;
    qsizetype matched = 0;
    for (;;) {
        const QByteArray block = file.read(2048);
        if (block.isEmpty())
            return -1;
        // matched carries over from block to block, so a match that straddles two 2048-byte reads
        // is still found.
        for (qsizetype i = 0; i < block.size(); ++i) {
            while (matched > 0 && block[i] != pattern[matched])
                matched = fail[matched - 1];
            if (block[i] == pattern[matched])
                ++matched;
            if (matched == pattern.size())
                return offset + i - pattern.size() + 1;
        }
        offset += block.size();
    }
}

// CR, LF and CRLF each end a line, and CRLF counts once. A final break leaves an empty last line,
// and empty text gives one empty line: "a\r\nb\n" gives "a", "b", "".
QStringList SplitLines(const QString &Text)
{
    QStringList Lines;
    const qsizetype Size = Text.size();
    qsizetype Start = 0;
    for (qsizetype I = 0; I < Size; ++I) {
        const QChar C = Text.at(I);
        if (C != QLatin1Char('\r') && C != QLatin1Char('\n'))
            continue;
        Lines.append(Text.mid(Start, I - Start));
        if (C == QLatin1Char('\r') && I + 1 < Size && Text.at(I + 1) == QLatin1Char('\n'))
            ++I;
        Start = I + 1;
    }
    Lines.append(Text.mid(Start));
    return Lines;
}

QString WithoutByteOrderMark(const QString &Text)
{
    return Text.startsWith(QChar(0xFEFF)) ? Text.mid(1) : Text;
}

// The lines of a text whose final line break does not start another line.
static QStringList LinesWithoutFinalBreak(const QString &Text)
{
    QStringList lines = SplitLines(Text);
    // SplitLines never returns an empty list, so constLast is always valid here.
    if (lines.constLast().isEmpty())
        lines.removeLast();
    return lines;
}

// Writes CRLF after each line, then drops the final one unless FinalLineBreak is set.
static QString JoinLines(const QStringList &Lines, bool FinalLineBreak)
{
    QString r;
    for (const QString &line : Lines)
        r += line + QStringLiteral("\r\n");
    if (!FinalLineBreak && !r.isEmpty())
        r.chop(2);
    return r;
}

// Removes at most one leading tab per line. Output always uses CRLF. A final break survives only
// if the text ended in CRLF: "\ta\n\tb\n" gives "a\r\nb".
QString RemoveLineIndent(const QString &Text)
{
    QStringList lines = LinesWithoutFinalBreak(Text);
    for (QString &line : lines)
        if (line.startsWith(u'\t'))
            line.remove(0, 1);
    return JoinLines(lines, Text.endsWith(QStringLiteral("\r\n")));
}

QString TrimLineEnds(const QString &Text)
{
    QStringList lines = LinesWithoutFinalBreak(Text);
    for (QString &line : lines) {
        qsizetype end = line.size();
        // Strips spaces and every control code unit (values below 33) from each line's end.
        while (end > 0 && line[end - 1].unicode() < 33)
            --end;
        line.truncate(end);
    }
    return JoinLines(lines, Text.endsWith(QStringLiteral("\r\n")));
}

