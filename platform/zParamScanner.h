#pragma once

#include "zAsciiCase.h"

// Finds the named parameters (":name", ":\"quoted name\"") of an SQL text, so that they can be
// bound by position whatever the library does with colons. Text inside literals, quoted names,
// comments and $tag$ bodies is never taken for a parameter, nor is a "::" cast.

#include <QList>
#include <QString>
#include <QStringList>

// How a dialect writes what must be skipped.
struct TParamScanOptions
{
    bool BackslashEscapes = false; // "\'" inside a literal does not end it (MySQL)
    bool HashComments = false;     // "#" starts a comment to the end of the line (MySQL)
    bool BracketNames = false;     // "[name]" is a quoted name (SQL Server, Access)
};

struct TParamOccurrence
{
    QString Name;   // without the colon and without the double quotes of a quoted name
    int Start = 0;  // 0-based position of the colon
    int Length = 0; // from the colon to the end of the name (closing quote included)
};

QList<TParamOccurrence> ScanParams(const QString &SQL, const TParamScanOptions &Options = {});

// The distinct names in order of first appearance, compared ignoring ASCII letter case.
QStringList DistinctParamNames(const QList<TParamOccurrence> &Occurrences);

// The text with every occurrence replaced by the placeholder ("?").
QString ReplaceParams(const QString &SQL, const QList<TParamOccurrence> &Occurrences,
                      const QString &Placeholder = QStringLiteral("?"));

// The same statement for libraries that look for ":name" themselves, knowing only plain quotes:
// every colon inside a comment becomes a blank, and inside literals that take backslash
// escapes, an escaped quote ("\'") becomes a doubled one ("''").
QString HideFromPlaceholderSearch(const QString &SQL, const TParamScanOptions &Options = {});

