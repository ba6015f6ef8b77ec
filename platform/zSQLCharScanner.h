#pragma once

// The character rules that every reader of SQL text shares: where a comment, a quoted section or
// a dollar-quoted body that starts at a position ends. Positions are 0-based; a section left
// open runs to the end of the text. What a reader does with the sections (tokens, parameters,
// placeholders) stays with the reader.

#include <QString>
#include <QStringView>

// ASCII letters, digits, "_" and every character beyond ASCII: the characters of a parameter
// or dollar-quote tag name.
bool IsSQLNameChar(QChar C);
// A name character or "$": what an unquoted identifier takes, so that "a$b" is one word.
bool IsSQLIdentChar(QChar C);

// The end of the comment that starts at From: "--" up to the line break (which is not part of
// it), "/*" past its "*/", and with HashComments "#" up to the line break. From itself when no
// comment starts there.
qsizetype SQLCommentEnd(QStringView Text, qsizetype From, bool HashComments = false);
// The end of the block comment whose "/*" ends right before From: past the "*/", or the end of
// the text.
qsizetype SQLBlockCommentEnd(QStringView Text, qsizetype From);

struct TSQLQuoteRules
{
    bool DoubledCloser = true;     // a doubled closing character stands for itself
    bool BackslashEscapes = false; // "\" takes the next character in, whatever it is
};

// The position after the quoted section that opens at From and ends with Close. Content, when
// given, receives the characters between the quotes, each doubled closer made single.
qsizetype SQLQuotedEnd(QStringView Text, qsizetype From, QChar Close, const TSQLQuoteRules &Rules = {},
                       QString *Content = nullptr);

// The dollar-quote tag ("$$" or "$name$") that starts at From; empty when none starts there,
// also when the "$" ends a word ("a$b$").
QStringView SQLDollarTag(QStringView Text, qsizetype From);
// The position after the dollar-quoted body whose tag starts at From; From when no tag does.
qsizetype SQLDollarQuotedEnd(QStringView Text, qsizetype From);
