#pragma once

// SQL text taken apart without a grammar: a token list split at a handful of separators,
// searches over it that skip blanks and line breaks, comments stripped from a script, string
// literals parked behind numbered placeholders, and column type texts parsed into data types.
// Token indices are 0-based.

#include <QString>
#include <QStringList>
#include <QtGlobal>

class TQVRDatabaseSettings;
class TQVRDataType;

// Appends the tokens of the text: each blank, "(", ")", "," and ";" is a token of its own, a line
// break (CR LF) is the empty token, and an empty token closes the list.
void TokenizeSQL(const QString &Text, QStringList &List);
// Whether the token is that one character, such as a separator: a comparison with a Latin-1
// text goes out of line for every token of a loop.
inline bool IsSymbolToken(const QString &Token, char16_t Symbol)
{
    return Token.size() == 1 && Token.front() == Symbol;
}
int IndexOfToken(const QString &Text, int Start, const QStringList &List);
int IndexOfTokenContaining(const QString &Text, int Start, const QStringList &List);
// A blank token is empty or " ".
int NextNonBlankToken(int Start, const QStringList &List);
int NextTokenIndex(int Index, const QStringList &List);
QString NextTokenText(int Index, const QStringList &List);
int IndexAfterToken(const QString &Text, int Start, const QStringList &List);
int PrevTokenIndex(const QString &Text, int Index, const QStringList &List);
bool FirstTokenIs(const QString &Word, const QStringList &List);
// Appends the tokens from Start up to the first Text outside brackets and returns its index;
// without one the output is emptied and the result is -1.
int CollectTokensUntil(const QString &Text, int Start, const QStringList &List, QStringList &Output);
void TrimEmptyLines(QStringList &List);

// The comment marks beyond "--", "//", "/* */" and a leading "REM " that a dialect has.
enum TSQLCommentSyntax : quint8 {
    csStandard = 0,
    csHashLineComments = 1,  // "#" to the end of the line
    csBraceBlockComments = 2 // "{" to "}"
};
// The marks of a definition, read from its comment keys (LINECOMMENT, BLOCKCOMMENTBEGIN).
quint8 SQLCommentSyntaxOf(const TQVRDatabaseSettings &Settings);

// The script without comments; only the first character of OpenQuote, CloseQuote and Escape is
// used. Every line of the result ends with CR LF.
QString StripSQLComments(const QString &Script, const QString &OpenQuote, const QString &CloseQuote,
                         const QString &Escape, quint8 Syntax = csStandard);
QString DequoteName(const QString &Text);
// Every literal between Quote characters, and then every bracketed name, replaced by "%s<n>%"
// where n is its index in Literals; the literal is stored with its enclosing characters.
QString ExtractLiterals(const QString &Text, const QString &Quote, QStringList &Literals);
QString RestoreLiterals(const QString &Text, const QStringList &Literals);

// Fills the data type from a native column type text such as "decimal(10,2)", "int(11) unsigned
// zerofill auto_increment" or "enum('a','b')"; a text without a word leaves it as it was.
void ParseDataTypeText(const QString &Text, TQVRDataType *DataType);
