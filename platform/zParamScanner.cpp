#include "zParamScanner.h"

#include "zAsciiCase.h"
#include "zSQLCharScanner.h"

bool SameNameAscii(const QString &a, const QString &b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i)
        if (AsciiUpper(a.at(i)) != AsciiUpper(b.at(i)))
            return false;
    return true;
}

namespace {

// One pass over the text: parameters into "result", the spans of comments into "comments",
// the spans of literals that take backslash escapes into "escapedLiterals".
void Walk(const QString &sql, const TParamScanOptions &options, QList<TParamOccurrence> &result,
          QList<QPair<int, int>> &comments, QList<QPair<int, int>> &escapedLiterals)
{
    const int n = sql.size();
    int i = 0;
    while (i < n) {
        const QChar c = sql.at(i);
        const QChar next = i + 1 < n ? sql.at(i + 1) : QChar();
        if (c == QLatin1Char('\'')) {
            // E'...' strings of PostgreSQL take backslash escapes as well.
            const bool escaped = options.BackslashEscapes
                || (i > 0 && (sql.at(i - 1) == QLatin1Char('E') || sql.at(i - 1) == QLatin1Char('e'))
                    && (i == 1 || !IsSQLIdentChar(sql.at(i - 2))));
            const int start = i;
            i = int(SQLQuotedEnd(sql, i, c, {.BackslashEscapes = escaped}));
            if (escaped)
                escapedLiterals.append({start, i - start});
        } else if (c == QLatin1Char('"') || c == QLatin1Char('`')) {
            i = int(SQLQuotedEnd(sql, i, c));
        } else if (c == QLatin1Char('[') && options.BracketNames) {
            i = int(SQLQuotedEnd(sql, i, QLatin1Char(']')));
        } else if (const int commentEnd = int(SQLCommentEnd(sql, i, options.HashComments)); commentEnd > i) {
            comments.append({i, commentEnd - i});
            i = commentEnd;
        } else if (c == QLatin1Char('$')) {
            const int bodyEnd = int(SQLDollarQuotedEnd(sql, i));
            i = bodyEnd > i ? bodyEnd : i + 1;
        } else if (c == QLatin1Char(':')) {
            if (next == QLatin1Char(':')) {
                // A cast: skip every colon of the run so that "x:::y" finds nothing either.
                while (i < n && sql.at(i) == QLatin1Char(':'))
                    ++i;
            } else if (next == QLatin1Char('"')) {
                const int end = int(SQLQuotedEnd(sql, i + 1, next));
                const bool closed = end <= n && sql.at(end - 1) == QLatin1Char('"') && end - 1 > i + 1;
                if (closed && end - i > 3) {
                    QString name = sql.mid(i + 2, end - i - 3);
                    name.replace(QLatin1String("\"\""), QLatin1String("\""));
                    result.append({name, i, end - i});
                }
                i = end;
            } else if (!next.isNull() && IsSQLNameChar(next)) {
                int j = i + 1;
                while (j < n && IsSQLNameChar(sql.at(j)))
                    ++j;
                result.append({sql.mid(i + 1, j - i - 1), i, j - i});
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

QList<TParamOccurrence> ScanParams(const QString &sql, const TParamScanOptions &options)
{
    QList<TParamOccurrence> result;
    QList<QPair<int, int>> comments;
    QList<QPair<int, int>> escapedLiterals;
    Walk(sql, options, result, comments, escapedLiterals);
    return result;
}

QString HideFromPlaceholderSearch(const QString &sql, const TParamScanOptions &options)
{
    QList<TParamOccurrence> params;
    QList<QPair<int, int>> comments;
    QList<QPair<int, int>> escapedLiterals;
    Walk(sql, options, params, comments, escapedLiterals);
    QString result = sql;
    for (const auto &[start, length] : std::as_const(comments))
        for (int i = start; i < start + length; ++i)
            if (result.at(i) == QLatin1Char(':'))
                result[i] = QLatin1Char(' ');
    // Inside the quotes, an escaped quote becomes a doubled one: the same character to the
    // database, and no end of the literal to a search that knows no backslashes.
    for (const auto &[start, length] : std::as_const(escapedLiterals))
        for (int i = start + 1; i < start + length - 1; ++i)
            if (result.at(i) == QLatin1Char('\\')) {
                if (result.at(i + 1) == QLatin1Char('\''))
                    result[i] = QLatin1Char('\'');
                ++i;
            }
    return result;
}

QStringList DistinctParamNames(const QList<TParamOccurrence> &occurrences)
{
    QStringList names;
    for (const TParamOccurrence &o : occurrences) {
        bool seen = false;
        for (const QString &name : std::as_const(names))
            if (SameNameAscii(name, o.Name)) {
                seen = true;
                break;
            }
        if (!seen)
            names.append(o.Name);
    }
    return names;
}

QString ReplaceParams(const QString &sql, const QList<TParamOccurrence> &occurrences,
                      const QString &placeholder)
{
    QString result;
    result.reserve(sql.size());
    int from = 0;
    for (const TParamOccurrence &o : occurrences) {
        result += QStringView(sql).mid(from, o.Start - from);
        result += placeholder;
        from = o.Start + o.Length;
    }
    result += QStringView(sql).mid(from);
    return result;
}
