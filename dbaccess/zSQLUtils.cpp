#include "zSQLUtils.h"

#include <QRegularExpression>

#include "zSQLCharScanner.h"
#include "zStringUtils.h"

namespace {

bool IsSpaceOrLineBreak(QChar C)
{
    return C == u' ' || C == u'\t' || C == u'\r' || C == u'\n';
}

// True, with the word and the blank or line break before it cut off, when Text ends so.
bool CutTrailingWord(QString &Text, const QString &Word)
{
    const qsizetype at = Text.size() - Word.size();
    if (at < 1 || !IsSpaceOrLineBreak(Text[at - 1]) || !SameText(Text.mid(at), Word))
        return false;
    Text.truncate(at - 1);
    return true;
}

} // namespace

QString GetInsertTargetTable(const QString &SQL)
{
    static const QString into = QStringLiteral("INTO ");
    static const QString select = QStringLiteral("SELECT");
    const qsizetype found = UpperCase(SQL).indexOf(into);
    if (found < 0)
        return QString();
    QString name;
    for (qsizetype i = found + into.size(); i < SQL.size() && SQL[i] != u'('; ++i) {
        name += SQL[i];
        if (CutTrailingWord(name, select))
            break;
    }
    name = name.trimmed();
    // Without a column list no "(" follows the name: INSERT INTO T VALUES (1) names T.
    if (CutTrailingWord(name, QStringLiteral("VALUES"))) {
        name = name.trimmed();
        if (CutTrailingWord(name, QStringLiteral("DEFAULT")))
            name = name.trimmed();
    }
    return name;
}

QString RemoveTrailingTerminator(const QString &SQL, const QString &Terminator)
{
    const QString terminator = TrimBlanks(ReplaceText(Terminator, QStringLiteral("#13#10"), QString()));
    QString sql = TrimBlanks(SQL);
    if (terminator.isEmpty() || !EndsWithText(sql, terminator))
        return sql;
    // A terminator that begins like a word is cut only as a whole word: "select cargo" keeps
    // its name under the terminator GO.
    const qsizetype at = sql.size() - terminator.size();
    const auto isWordChar = [](QChar C) { return C.isLetterOrNumber() || C == u'_'; };
    if (at > 0 && isWordChar(terminator.front()) && isWordChar(sql[at - 1]))
        return sql;
    sql.chop(terminator.size());
    return sql;
}

QString WrapInComment(const QString &Text, const QString &CommentStart, const QString &CommentEnd)
{
    if (Text.trimmed().isEmpty())
        return QString();
    return QStringLiteral("\r\n") + CommentStart + u' ' + Text + u' ' + CommentEnd;
}

QString WithoutEnclosingParentheses(const QString &Text)
{
    if (Text.size() < 2 || !Text.startsWith(QLatin1Char('(')) || !Text.endsWith(QLatin1Char(')')))
        return Text;
    // Only a pair that encloses the whole text: "(a) + (b)" and "((1 + 2))::numeric(10,2)" keep
    // theirs, which without them would mean something else or nothing.
    int depth = 0;
    for (qsizetype i = 0; i < Text.size() - 1; ++i) {
        const QChar c = Text[i];
        if (c == u'\'' || c == u'"' || c == u'`') {
            i = SQLQuotedEnd(Text, i, c) - 1;
        } else if (c == u'(') {
            ++depth;
        } else if (c == u')' && --depth == 0) {
            return Text;
        }
    }
    return Text.mid(1, Text.size() - 2);
}

bool IsPlainQualifiedName(const QString &Name)
{
    static const QRegularExpression Plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_$]*(\\.[A-Za-z_][A-Za-z0-9_$]*)*$"));
    return Plain.match(Name).hasMatch();
}
