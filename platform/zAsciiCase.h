#pragma once

#include <QChar>

// Names compare and fold by ASCII letters only: a locale's case rules (the Turkish dotless i)
// must not make two names of a database equal or different.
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
