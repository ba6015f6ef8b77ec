#pragma once

// Free text functions shared by every layer. Positions are 1-based; letter case is folded for
// the ASCII letters only, so that names compare the same on every machine and in every locale.

#include "zAsciiCase.h"

#include <QString>
#include <QStringList>

// Letter-case folding of the ASCII letters A-Z and a-z; every other character stays as it is.
QChar UpCase(QChar C);
QChar LoCase(QChar C);
QString UpperCase(const QString &S);
QString LowerCase(const QString &S);
bool SameText(const QString &A, const QString &B);
// The same against a keyword, which is then not made a QString first.
inline bool SameText(const QString &A, QLatin1String B)
{
    return SameTextView(A, B);
}
// <0, 0 or >0 as A sorts before, equal to or after B with the ASCII letters folded to upper case.
int CompareText(const QString &A, const QString &B);
// Index of the first entry equal to S with the ASCII letters folded, -1 when there is none.
int IndexOfText(const QStringList &List, const QString &S);
// Every occurrence of OldPattern, found with the ASCII letters folded, replaced by NewPattern.
QString ReplaceText(const QString &Text, const QString &OldPattern, const QString &NewPattern);

// Boolean texts
QString BoolToDigit(bool B);
QString BoolToTrueFalse(bool B);
QString BoolToYesNo(bool B);
bool IsYes(const QString &Text);
bool IsOneOrYes(const QString &Text);
bool IsTrueText(const QString &Text);

// Numbers
bool IsInteger(const QString &Text);
int StrToIntIfNumeric(const QString &Text);
bool IsDigitsOnly(const QString &Text);

// Letter-case modes of object names; the numbers are stored in definition files and settings.
enum TCaseMode : int {
    cmMixedCase = 0,
    cmUpperCase = 1,
    cmLowerCase = 2,
    cmFirstCharUpperCase = 3,
    cmFirstCharAfterUnderscoreUpperCase = 4
};

// The names of the modes in the order of their numbers, as users and definition files see them.
const QStringList &CaseModeNames();
QString CapitalizeText(const QString &Text);
QString ConvertCase(int Mode, const QString &Text);
TCaseMode CaseModeIndex(const QString &Name);

// Search and compare
int PosTextFrom(const QString &Sub, const QString &Text, int Start);
// The 0-based index of the first occurrence of Sub at or after From, found with the ASCII letters
// folded and without copying either text; -1 when there is none or Sub is empty.
qsizetype IndexOfTextFrom(QStringView Sub, QStringView Text, qsizetype From);
// SameTextView (zAsciiCase.h): whether two texts are equal with the ASCII letters folded,
// without copying them.
bool StartsWithText(const QString &Text, const QString &Prefix);
bool EndsWithText(const QString &Text, const QString &Suffix);
int LastPosBefore(const QString &Sub, const QString &Text, int N);
int CountOccurrences(const QString &Text, const QString &Sub);
// The value of a hexadecimal digit (either letter case); -1 for any other character.
int HexDigitValue(QChar C);

// Pieces of text
QString DropLastChar(const QString &Text);
QString IncludeTrailingBackslash(const QString &Text);
QString RemoveQuoteChars(const QString &Text);
QString TrimBlanks(const QString &Text);
// Blanks and every control character (code 32 and below) off both ends, as user input and
// fetched texts are trimmed.
QString TrimControlChars(QStringView Text);
// The same, as a view into the text, for readers that must not copy.
QStringView TrimControls(QStringView Text);
// The lines of a text broken at CR LF, CR or LF; a break at the end leaves an empty last line.
QStringList SplitLines(const QString &Text);
// The text without the byte order mark a UTF-8 file may begin with.
QString WithoutByteOrderMark(const QString &Text);
QString WrapPathText(const QString &Path, int Limit);
QString ResolveOptionalBlock(const QString &Text, const QString &Placeholder, const QString &Value);

// Lists of texts
QString JoinStrings(const QStringList &List, const QString &Separator);
void SplitDelimited(const QString &Text, QStringList &List, const QString &Delimiter);
void ParseDelimited(QStringList &List, QString Text, const QString &Delimiter);
QString TakeToken(QString &Text, const QString &Delimiter);
// The line break CR LF must be the last delimiter of the list; it is given back as "**".
QString TakeTokenBeforeDelimiters(QString &Text, const QStringList &Delimiters, QString &Delimiter);
void SplitByDelimiters(QString Text, QStringList &List, const QStringList &Delimiters);

// Files (read as UTF-8; offsets are 0-based byte offsets)
QString ReadFileRange(const QString &FileName, qint64 From, qint64 To);
qint64 FindTextInFile(const QString &FileName, const QString &Text, qint64 Start);
QString RemoveLineIndent(const QString &Text);
QString TrimLineEnds(const QString &Text);
