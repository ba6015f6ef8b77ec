// The filling of catalogue query texts on arbitrary input: no crash, and no name can change the
// text around it.
//
// Input: the query text, a byte 0, then the name put in for every placeholder. The text is filled
// once with a plain name and once with the name; where both succeed, the two results must end in
// the same quote state (a name may not open or close a quote); a text without "%schemaname" comes
// out of the filling for the texts that run as they are unchanged. Every input runs twice: for
// systems whose strings only know doubled quotes, and for those that also escape with a
// backslash (MySQL and MariaDB), whose names go in through the definition's escaping.

#include "zDBRevEng.h"
#include "zDatabaseSettings.h"
#include "zQVRException.h"

#include <QString>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void Check(bool Condition)
{
    if (!Condition)
        std::abort();
}

// The quote character the text ends inside ('\0' outside quotes), read as a statement reader
// would: doubled quotes stay inside, "--" and "/*" comments outside quotes open nothing, and
// with backslash escapes a backslash in a string keeps the character after it inside.
QChar EndQuote(const QString &Text, bool BackslashEscapes)
{
    QChar quote;
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const QChar c = Text[i];
        if (quote.isNull()) {
            if (c == u'\'' || c == u'"' || c == u'`') {
                quote = c;
            } else if (c == u'-' && i + 1 < Text.size() && Text[i + 1] == u'-') {
                const qsizetype end = Text.indexOf(QLatin1Char('\n'), i);
                i = end < 0 ? Text.size() : end - 1;
            } else if (c == u'/' && i + 1 < Text.size() && Text[i + 1] == u'*') {
                const qsizetype end = Text.indexOf(QLatin1String("*/"), i + 2);
                i = end < 0 ? Text.size() : end + 1;
            }
        } else if (BackslashEscapes && c == u'\\' && quote != u'`') {
            ++i;
        } else if (c == quote) {
            if (i + 1 < Text.size() && Text[i + 1] == quote)
                ++i;
            else
                quote = QChar();
        }
    }
    return quote;
}

// The two kinds of system: quotes doubled only, and backslashes doubled as well.
TQVRDatabaseSettings *Systems[2] = {nullptr, nullptr};

bool Fill(const QString &Text, const QString &Name, const TQVRDatabaseSettings &System, QString &Result)
{
    RevEng::TSQLValues values;
    values.HasTable = true;
    values.TableName = Name;
    values.TableSchema = Name;
    values.SchemaName = Name;
    values.BackslashEscapes = System.BACKSLASHESCAPES;
    try {
        Result = RevEng::FormatSQL(Text, values,
                                   [&System](const QString &Value, QChar Quote) { return System.EscapeLiteral(Value, Quote); });
        return true;
    } catch (const EQVRException &) {
        return false;
    }
}

void CheckSystem(const QString &Text, const QString &Name, const TQVRDatabaseSettings &System)
{
    const bool backslash = System.BACKSLASHESCAPES;
    QString plain, filled;
    const bool plainFilled = Fill(Text, QStringLiteral("x"), System, plain);
    const bool nameFilled = Fill(Text, Name, System, filled);
    if (plainFilled && nameFilled)
        Check(EndQuote(plain, backslash) == EndQuote(filled, backslash));

    // The texts that run as they are keep every other "%".
    try {
        const QString kept = RevEng::FillSchemaName(
            Text, Name, [&System](const QString &Value, QChar Quote) { return System.EscapeLiteral(Value, Quote); },
            backslash);
        if (!Text.contains(QLatin1String("%schemaname")))
            Check(kept == Text);
    } catch (const EQVRException &) {
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    for (int i = 0; i < 2; ++i) {
        Systems[i] = new TQVRDatabaseSettings();
        Systems[i]->QUOTE = QStringLiteral("'");
        Systems[i]->BACKSLASHESCAPES = i == 1;
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    const char *begin = reinterpret_cast<const char *>(Data);
    const void *zero = std::memchr(begin, 0, Size);
    const size_t textSize = zero ? size_t(static_cast<const char *>(zero) - begin) : Size;
    const QString text = QString::fromUtf8(begin, qsizetype(textSize));
    const QString name =
        zero ? QString::fromUtf8(begin + textSize + 1, qsizetype(Size - textSize - 1)) : QString();

    for (const TQVRDatabaseSettings *system : Systems)
        CheckSystem(text, name, *system);
    return 0;
}
