#pragma once

// Name filters of the database layer: wildcard masks separated by ";" and label filters.

#include <QString>
#include <QStringList>

// Wildcard match with the ASCII letters folded: * any run of characters, ? one character,
// [...] one character of a set or range, [!...] one character not in it. A trailing ".*" also
// matches a name that ends where the dot would be, so "*.*" takes names without a dot too.
// A set without its closing bracket raises EQVRException.
bool MatchesMask(const QString &Name, const QString &Mask);

// -1 no mask matches, 0 the mask list is blank, 1 a mask matches.
int MatchesAnyMask(const QString &Name, const QString &Masks);
int MatchesFilter(const QString &Name, const QString &Filter, const QStringList *Labels = nullptr);
