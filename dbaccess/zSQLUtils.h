#pragma once

// Small SQL text routines of the restructure step and the drivers.

#include <QString>

// The table name after "INTO " of an INSERT statement; empty when there is no "INTO ".
QString GetInsertTargetTable(const QString &SQL);
// The trimmed SQL without a final terminator (compared without regard to case).
QString RemoveTrailingTerminator(const QString &SQL, const QString &Terminator);
// The text as a comment between the markers, on a line of its own; empty for a blank text.
QString WrapInComment(const QString &Text, const QString &CommentStart, const QString &CommentEnd);
// The text without one pair of enclosing parentheses, when it begins with "(" and ends with the
// ")" that closes it.
QString WithoutEnclosingParentheses(const QString &Text);
// A name of letters, digits, "_" and "$", parts joined by ".", that cannot change what a
// statement does.
bool IsPlainQualifiedName(const QString &Name);
