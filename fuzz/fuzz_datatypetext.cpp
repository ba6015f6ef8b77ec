// Column type texts parsed into a data type, with the SQL text routines beneath: token lists,
// literal parking and restoring, and comment stripping.
//
// Input: one byte of options (bits 0-1 the comment syntax of StripSQLComments, bit 2 a
// backslash escape), then the text as UTF-8.

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "zDatatype.h"
#include "zSQLTextUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    if (Size < 1)
        return 0;
    const uint8_t options = Data[0];
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(Data + 1), qsizetype(Size - 1));

    TQVRDataType dataType(nullptr);
    ParseDataTypeText(text, &dataType);

    // Parked literals come back as they were wherever no placeholder was written by hand.
    QStringList literals;
    const QString parked = ExtractLiterals(text, QStringLiteral("'"), literals);
    if (!text.contains(u'%') && RestoreLiterals(parked, literals) != text)
        std::abort();

    QStringList tokens;
    TokenizeSQL(text, tokens);
    if (tokens.isEmpty() || !tokens.last().isEmpty())
        std::abort();
    QStringList collected;
    CollectTokensUntil(QStringLiteral(")"), NextTokenIndex(0, tokens), tokens, collected);
    PrevTokenIndex(QStringLiteral("("), int(tokens.size()), tokens);
    DequoteName(text);

    const QString escape = (options & 4) ? QStringLiteral("\\") : QStringLiteral("'");
    const QString stripped = StripSQLComments(text, QStringLiteral("'"), QStringLiteral("'"), escape, options & 3);
    if (!stripped.isEmpty() && !stripped.endsWith(QLatin1String("\r\n")))
        std::abort();
    return 0;
}
