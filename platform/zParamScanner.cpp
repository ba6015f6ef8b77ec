/*
 * Finds the `:name` and `:"quoted name"` parameters of an SQL text in one pass of Walk, which
 * skips literals, quoted names, comments, dollar bodies and `::` casts, and also records the spans
 * of comments and of backslash-escaped literals. ScanParams caches the occurrences of short texts,
 * keyed by text and options. ReplaceParams and DistinctParamNames consume those occurrences, whose
 * positions refer to the same text. HideFromPlaceholderSearch reuses the recorded spans to rewrite
 * the text without changing its length.
 */
#include "zParamScanner.h"

#include <QHash>
#include <QMutex>

#include "zAsciiCase.h"
#include "zSQLCharScanner.h"

namespace {

// One pass over the text: parameters into "result", the spans of comments into "comments",
// the spans of literals that take backslash escapes into "escapedLiterals".
void Walk(const QString &SQL, const TParamScanOptions &Options, QList<TParamOccurrence> &Result,
          QList<QPair<int, int>> &Comments, QList<QPair<int, int>> &EscapedLiterals)
{
    const int n = SQL.size();
    int i = 0;
    while (i < n) {
        const QChar c = SQL.at(i);
        const QChar next = i + 1 < n ? SQL.at(i + 1) : QChar();
        // A literal counts as escaped when the dialect escapes every literal, or when it is
        // prefixed by an E that is not the end of an identifier: `E'a\'b'` qualifies, `NAME'x'`
        // does not.
        if (c == QLatin1Char('\'')) {
            // E'...' strings of PostgreSQL take backslash escapes as well.
            const bool escaped = Options.BackslashEscapes
                || (i > 0 && (SQL.at(i - 1) == QLatin1Char('E') || SQL.at(i - 1) == QLatin1Char('e'))
                    && (i == 1 || !IsSQLIdentChar(SQL.at(i - 2))));
            const int start = i;
            i = int(SQLQuotedEnd(SQL, i, c, {.BackslashEscapes = escaped}));
            if (escaped)
                EscapedLiterals.append({start, i - start});
        } else if (c == QLatin1Char('"') || c == QLatin1Char('`')) {
            i = int(SQLQuotedEnd(SQL, i, c));
        } else if (c == QLatin1Char('[') && Options.BracketNames) {
            i = int(SQLQuotedEnd(SQL, i, QLatin1Char(']')));
        } else if (const int commentEnd = int(SQLCommentEnd(SQL, i, Options.HashComments)); commentEnd > i) {
            Comments.append({i, commentEnd - i});
            i = commentEnd;
        } else if (c == QLatin1Char('$')) {
            const int bodyEnd = int(SQLDollarQuotedEnd(SQL, i));
            // A `$` that opens no dollar body, such as `$1`, advances by one character so the loop
            // still moves on.
            i = bodyEnd > i ? bodyEnd : i + 1;
        } else if (c == QLatin1Char(':')) {
            if (next == QLatin1Char(':')) {
                // A cast: skip every colon of the run so that "x:::y" finds nothing either.
                while (i < n && SQL.at(i) == QLatin1Char(':'))
                    ++i;
            } else if (next == QLatin1Char('"')) {
                const int end = int(SQLQuotedEnd(SQL, i + 1, next));
                // The name must have a closing quote that is not the opening one; for `:"a""b"`
                // the end is at i+7, and the name `a""b` becomes `a"b` with Length 7.
                const bool closed = end <= n && SQL.at(end - 1) == QLatin1Char('"') && end - 1 > i + 1;
                if (closed && end - i > 3) {
                    QString name = SQL.mid(i + 2, end - i - 3);
                    name.replace(QLatin1String("\"\""), QLatin1String("\""));
                    Result.append({name, i, end - i});
                }
                i = end;
            } else if (!next.isNull() && IsSQLNameChar(next)) {
                int j = i + 1;
                while (j < n && IsSQLNameChar(SQL.at(j)))
                    ++j;
                Result.append({SQL.mid(i + 1, j - i - 1), i, j - i});
                i = j;
            } else {
                ++i;
            }
        } else {
            ++i;
        }
    }
}

} // namespace

QList<TParamOccurrence> ScanParams(const QString &SQL, const TParamScanOptions &Options)
{
    // A program runs the same few statements again and again, each on a query of its own: the
    // scans of short texts are kept, by text and options.
    constexpr qsizetype MaxKeptText = 2048;
    constexpr qsizetype MaxKeptScans = 256;
    static QMutex keptLock;
    // One cache for each of the eight combinations of the three options, indexed by the bit mask
    // below; for example, BackslashEscapes with BracketNames gives index 5.
    static QHash<QString, QList<TParamOccurrence>> kept[8];
    const int options = (Options.BackslashEscapes ? 1 : 0) | (Options.HashComments ? 2 : 0) | (Options.BracketNames ? 4 : 0);
    const bool keep = SQL.size() <= MaxKeptText;
    if (keep) {
        QMutexLocker locker(&keptLock);
        const auto found = kept[options].constFind(SQL);
        if (found != kept[options].cend())
            return *found;
    }
    QList<TParamOccurrence> result;
    QList<QPair<int, int>> comments;
    QList<QPair<int, int>> escapedLiterals;
    Walk(SQL, Options, result, comments, escapedLiterals);
    if (keep) {
        QMutexLocker locker(&keptLock);
        // A full cache is emptied as a whole rather than trimmed, which bounds each set of options
        // to 256 texts.
        if (kept[options].size() >= MaxKeptScans)
            kept[options].clear();
        kept[options].insert(SQL, result);
    }
    return result;
}

QString HideFromPlaceholderSearch(const QString &SQL, const TParamScanOptions &Options)
{
    QList<TParamOccurrence> params;
    QList<QPair<int, int>> comments;
    QList<QPair<int, int>> escapedLiterals;
    Walk(SQL, Options, params, comments, escapedLiterals);
    // Only single characters are overwritten, so every position in the result matches the input
    // text.
    QString result = SQL;
    for (const auto &[start, length] : std::as_const(comments))
        for (int i = start; i < start + length; ++i)
            if (result.at(i) == QLatin1Char(':'))
                result[i] = QLatin1Char(' ');
    // Inside the quotes, an escaped quote becomes a doubled one: the same character to the
    // database, and no end of the literal to a search that knows no backslashes.
    for (const auto &[start, length] : std::as_const(escapedLiterals))
        for (int i = start + 1; i < start + length - 1; ++i)
            if (result.at(i) == QLatin1Char('\\')) {
                // The character after any backslash is skipped, so an escaped backslash before a
                // closing quote (`'a\\'`) leaves that quote in place. The index i+1 stays inside
                // the literal because i stops before its last character.
                if (result.at(i + 1) == QLatin1Char('\''))
                    result[i] = QLatin1Char('\'');
                ++i;
            }
    return result;
}

QStringList DistinctParamNames(const QList<TParamOccurrence> &Occurrences)
{
    QStringList names;
    for (const TParamOccurrence &o : Occurrences) {
        bool seen = false;
        for (const QString &name : std::as_const(names))
            if (SameTextView(name, o.Name)) {
                seen = true;
                break;
            }
        if (!seen)
            names.append(o.Name);
    }
    return names;
}

QString ReplaceParams(const QString &SQL, const QList<TParamOccurrence> &Occurrences,
                      const QString &Placeholder)
{
    QString result;
    result.reserve(SQL.size());
    int from = 0;
    // Occurrences must be in ascending order and must not overlap, as ScanParams returns them. For
    // example, `a=:x and b=:yy` becomes `a=? and b=?`.
    for (const TParamOccurrence &o : Occurrences) {
        result += QStringView(SQL).mid(from, o.Start - from);
        result += Placeholder;
        from = o.Start + o.Length;
    }
    // This appends the text after the last occurrence; with no occurrences it is the whole input.
    result += QStringView(SQL).mid(from);
    return result;
}
