/*
 * Finds where an SQL comment, quoted section or dollar-quoted body that starts at a position ends,
 * returning the position just past it, or the text's end when it is left open. SQLCommentEnd hands
 * block comments to SQLBlockCommentEnd, and SQLDollarQuotedEnd reads the opening tag through
 * SQLDollarTag and then searches for the same tag.
 */
#include "zSQLCharScanner.h"

namespace {

// Same as a name character but without digits, so "$1$" gives no tag.
bool IsTagStart(QChar C)
{
    const char16_t U = C.unicode();
    return (U >= 'A' && U <= 'Z') || (U >= 'a' && U <= 'z') || U == '_' || U > 127;
}

qsizetype LineEnd(QStringView Text, qsizetype From)
{
    const qsizetype end = Text.indexOf(u'\n', From);
    return end < 0 ? Text.size() : end;
}

} // namespace

bool IsSQLNameChar(QChar C)
{
    const char16_t U = C.unicode();
    return (U >= 'A' && U <= 'Z') || (U >= 'a' && U <= 'z') || (U >= '0' && U <= '9') || U == '_' || U > 127;
}

bool IsSQLIdentChar(QChar C)
{
    return C == u'$' || IsSQLNameChar(C);
}

qsizetype SQLCommentEnd(QStringView Text, qsizetype From, bool HashComments)
{
    const qsizetype n = Text.size();
    if (From >= n)
        return From;
    const QChar c = Text[From];
    // A null QChar past the end, so a lone "-" or "/" as the last character starts no comment.
    const QChar next = From + 1 < n ? Text[From + 1] : QChar();
    if ((c == u'-' && next == u'-') || (c == u'#' && HashComments))
        return LineEnd(Text, From);
    if (c == u'/' && next == u'*')
        return SQLBlockCommentEnd(Text, From + 2);
    return From;
}

qsizetype SQLBlockCommentEnd(QStringView Text, qsizetype From)
{
    const qsizetype close = Text.indexOf(u"*/", From);
    return close < 0 ? Text.size() : close + 2;
}

qsizetype SQLQuotedEnd(QStringView Text, qsizetype From, QChar Close, const TSQLQuoteRules &Rules, QString *Content)
{
    const qsizetype n = Text.size();
    qsizetype i = From + 1;
    while (i < n) {
        const QChar c = Text[i];
        // A backslash as the last character copies only itself, and i then passes n, so the
        // section runs to the end.
        if (Rules.BackslashEscapes && c == u'\\') {
            if (Content)
                *Content += Text.mid(i, 2);
            i += 2;
            continue;
        }
        if (c == Close) {
            // For example, 'it''s' with Close "'" gives the content it's.
            if (Rules.DoubledCloser && i + 1 < n && Text[i + 1] == Close) {
                if (Content)
                    *Content += Close;
                i += 2;
                continue;
            }
            return i + 1;
        }
        if (Content)
            *Content += c;
        ++i;
    }
    return n;
}

QStringView SQLDollarTag(QStringView Text, qsizetype From)
{
    const qsizetype n = Text.size();
    // A "$" right after an identifier character belongs to that word, as in "a$b$".
    if (From >= n || Text[From] != u'$' || (From > 0 && IsSQLIdentChar(Text[From - 1])))
        return {};
    qsizetype j = From + 1;
    // For "$$", j already stands on the second "$", so no name is read.
    if (j < n && Text[j] != u'$') {
        if (!IsTagStart(Text[j]))
            return {};
        while (j < n && IsSQLNameChar(Text[j]))
            ++j;
    }
    if (j < n && Text[j] == u'$')
        return Text.mid(From, j - From + 1);
    return {};
}

qsizetype SQLDollarQuotedEnd(QStringView Text, qsizetype From)
{
    const QStringView tag = SQLDollarTag(Text, From);
    if (tag.isEmpty())
        return From;
    // The search starts past the opening tag so that it cannot match itself: for "$x$ body $x$"
    // from 0, the closing tag is found at 9 and the result is 12.
    const qsizetype end = Text.indexOf(tag, From + tag.size());
    return end < 0 ? Text.size() : end + tag.size();
}
