#pragma once

#include <QChar>
#include <QString>
#include <QStringView>

// Names compare and fold by ASCII letters only: a locale's case rules (the Turkish dotless i)
// must not make two names of a database equal or different. Every layer that compares names
// or folds their letter case does it through these.
constexpr QChar AsciiUpper(QChar C)
{
    const char16_t U = C.unicode();
    return (U >= u'a' && U <= u'z') ? QChar(char16_t(U - (u'a' - u'A'))) : C;
}

constexpr QChar AsciiLower(QChar C)
{
    const char16_t U = C.unicode();
    return (U >= u'A' && U <= u'Z') ? QChar(char16_t(U + (u'a' - u'A'))) : C;
}

// Whether the two texts are equal with the ASCII letters folded, without copying them. Inline:
// tokenizers call it for every word.
inline bool SameTextView(QStringView A, QStringView B)
{
    if (A.size() != B.size())
        return false;
    for (qsizetype i = 0; i < A.size(); ++i)
        if (AsciiUpper(A[i]) != AsciiUpper(B[i]))
            return false;
    return true;
}

// The same against a Latin-1 text (a keyword), without making a QString of it.
inline bool SameTextView(QStringView A, QLatin1String B)
{
    if (A.size() != B.size())
        return false;
    for (qsizetype i = 0; i < A.size(); ++i)
        if (AsciiUpper(A[i]) != AsciiUpper(QChar(B[i])))
            return false;
    return true;
}

// The text with its ASCII letters in upper or in lower case; every other character as it is.
// Names mostly come in the case asked for already: those are returned without a copy.
inline QString AsciiUpperCase(QString Text)
{
    const qsizetype n = Text.size();
    qsizetype i = 0;
    while (i < n && AsciiUpper(Text.at(i)) == Text.at(i))
        ++i;
    for (; i < n; ++i)
        Text[i] = AsciiUpper(Text.at(i));
    return Text;
}

inline QString AsciiLowerCase(QString Text)
{
    const qsizetype n = Text.size();
    qsizetype i = 0;
    while (i < n && AsciiLower(Text.at(i)) == Text.at(i))
        ++i;
    for (; i < n; ++i)
        Text[i] = AsciiLower(Text.at(i));
    return Text;
}
