/*
 * Text helpers for reading SQL fragments. TokenizeSQL splits text into words and one-character
 * separator tokens, with an empty token for each CR LF and at the end. The search functions walk
 * that token list, skipping blanks and empty tokens where needed. StripSQLComments removes line
 * and block comments while respecting quoted text. ExtractLiterals and RestoreLiterals replace
 * quoted literals and bracketed names with "%sN%" placeholders and put them back.
 * ParseDataTypeText combines these to read a column type such as "DECIMAL(10,2)" into a data type
 * object.
 */
#include "zSQLTextUtils.h"

#include "zDatabaseSettings.h"
#include "zDatatype.h"
#include "zStringUtils.h"

#include <algorithm>

namespace {

bool IsBlankToken(const QString &Token)
{
    // Empty tokens, which stand for line breaks and the end of the list, count as blank just like
    // a single space.
    return Token.isEmpty() || IsSymbolToken(Token, u' ');
}

bool IsSQLSeparator(QChar C)
{
    return C == u' ' || C == u'(' || C == u')' || C == u',' || C == u';';
}

// The token of a separator: one text of each, shared by every list, so that the tokens between
// the words cost no allocation of their own.
const QString &SeparatorToken(QChar C)
{
    static const QString Blank = QStringLiteral(" "), Open = QStringLiteral("("), Close = QStringLiteral(")"),
                         Comma = QStringLiteral(","), Semicolon = QStringLiteral(";");
    switch (C.unicode()) {
    case u'(':
        return Open;
    case u')':
        return Close;
    case u',':
        return Comma;
    case u';':
        return Semicolon;
    default:
        return Blank;
    }
}

QChar FirstChar(const QString &Text)
{
    // An empty quote or escape text gives a null character.
    return Text.isEmpty() ? QChar() : Text.front();
}

// The integer of a token, or Default when the token is not one.
qint32 TokenInteger(const QStringList &Tokens, int Index, qint32 Default)
{
    // A negative index, as returned by a failed search, gives Default. So does text that is an
    // integer but does not fit a qint32.
    if (Index < 0 || !IsInteger(Tokens[Index]))
        return Default;
    bool ok = false;
    const qint32 value = Tokens[Index].toInt(&ok);
    return ok ? value : Default;
}

bool IsPlaceholderStart(const QString &Text, qsizetype Pos)
{
    // Matches "%s" or "%S"; both characters must be inside the text.
    return Pos + 1 < Text.size() && Text[Pos] == u'%' && (Text[Pos + 1] == u's' || Text[Pos + 1] == u'S');
}

} // namespace

// Tokens are appended to List, which is not cleared. Example: "INT(10)\r\nX" gives INT, (, 10, ),
// "", X, "", "". A lone CR or LF is no separator and stays inside a word.
void TokenizeSQL(const QString &Text, QStringList &List)
{
    // One pass over the text; the separators are single characters, except CR LF.
    QString text = Text;
    // Tabs become blanks, so they produce the same " " token as spaces.
    text.replace(u'\t', u' ');
    // Read through a view: the text's own operator[] would check for a shared copy at every character.
    const QStringView view(text);
    qsizetype partStart = 0;
    qsizetype i = 0;
    while (i < view.size()) {
        const QChar c = view[i];
        const bool lineBreak = c == u'\r' && i + 1 < view.size() && view[i + 1] == u'\n';
        if (!lineBreak && !IsSQLSeparator(c)) {
            ++i;
            continue;
        }
        if (i > partStart)
            List.append(text.mid(partStart, i - partStart));
        List.append(lineBreak ? QString() : SeparatorToken(c));
        i += lineBreak ? 2 : 1;
        partStart = i;
    }
    if (partStart < text.size()) {
        // The rest after the last separator, followed by the empty token that stands for "no
        // separator left".
        List.append(text.mid(partStart));
        List.append(QString());
    }
    // The list always ends with an empty token, so even an empty text yields one token.
    List.append(QString());
}

int IndexOfToken(const QString &Text, int Start, const QStringList &List)
{
    // The comparison inline: most tokens differ in length already, and the parser searches
    // each column's tokens for a dozen words.
    for (int i = std::max(Start, 0); i < List.size(); ++i)
        if (SameTextView(List[i], Text))
            return i;
    return -1;
}

int IndexOfTokenContaining(const QString &Text, int Start, const QStringList &List)
{
    const QString sub = UpperCase(Text);
    // Both sides are upper-cased, so "auto" finds "AUTO_INCREMENT" as a substring.
    for (int i = std::max(Start, 0); i < List.size(); ++i)
        if (UpperCase(List[i]).contains(sub))
            return i;
    return -1;
}

int NextNonBlankToken(int Start, const QStringList &List)
{
    for (int i = std::max(Start, 0); i < List.size(); ++i)
        if (!IsBlankToken(List[i]))
            return i;
    return -1;
}

int NextTokenIndex(int Index, const QStringList &List)
{
    return NextNonBlankToken(Index + 1, List);
}

QString NextTokenText(int Index, const QStringList &List)
{
    const int next = NextTokenIndex(Index, List);
    return next < 0 ? QString() : List[next];
}

int IndexAfterToken(const QString &Text, int Start, const QStringList &List)
{
    const int found = IndexOfToken(Text, Start, List);
    return found < 0 ? -1 : NextTokenIndex(found, List);
}

int PrevTokenIndex(const QString &Text, int Index, const QStringList &List)
{
    int match = -1;
    // Searches backwards from Index for Text, never matching index 0. It returns the last
    // non-blank token before the match, or 0 when only blanks precede it.
    for (int i = std::min(Index, int(List.size()) - 1); i > 0; --i)
        if (SameText(List[i], Text)) {
            match = i;
            break;
        }
    if (match < 0)
        return -1;
    for (int i = match - 1; i >= 0; --i)
        if (!IsBlankToken(List[i]))
            return i;
    return 0;
}

bool FirstTokenIs(const QString &Word, const QStringList &List)
{
    const int first = NextNonBlankToken(0, List);
    return first >= 0 && SameText(List[first], Word);
}

// Parenthesised groups are skipped, so Text only matches at nesting depth 0. Example: tokens ( a ,
// b ) , c searched for "," from 0 return 5, with Output holding ( a , b ).
int CollectTokensUntil(const QString &Text, int Start, const QStringList &List, QStringList &Output)
{
    if (Start < 0)
        return -1;
    int depth = 0;
    for (int i = Start; i < List.size(); ++i) {
        const QString &token = List[i];
        if (depth == 0 && SameText(token, Text))
            return i;
        if (IsSymbolToken(token, u'('))
            ++depth;
        else if (IsSymbolToken(token, u')'))
            --depth;
        Output.append(token);
    }
    // Not found: Output is cleared, including anything it held before the call.
    Output.clear();
    return -1;
}

void TrimEmptyLines(QStringList &List)
{
    // Entries that are empty or whitespace only are removed from both ends; those between
    // non-blank entries stay.
    while (!List.isEmpty() && List.last().trimmed().isEmpty())
        List.removeLast();
    while (!List.isEmpty() && List.first().trimmed().isEmpty())
        List.removeFirst();
}

quint8 SQLCommentSyntaxOf(const TQVRDatabaseSettings &Settings)
{
    quint8 syntax = csStandard;
    // Only the first character after trimming decides whether the syntax flag is set.
    if (Settings.LINECOMMENT.trimmed().startsWith(u'#'))
        syntax |= csHashLineComments;
    if (Settings.BLOCKCOMMENTBEGIN.trimmed().startsWith(u'{'))
        syntax |= csBraceBlockComments;
    return syntax;
}

// Works line by line and ends each output line, including the last, with CR LF. The quote and
// block-comment states carry over from one line to the next. Removed text is dropped, not replaced
// by blanks.
QString StripSQLComments(const QString &Script, const QString &OpenQuote, const QString &CloseQuote,
                         const QString &Escape, quint8 Syntax)
{
    const QChar open = FirstChar(OpenQuote);
    const QChar close = FirstChar(CloseQuote);
    const QChar escape = FirstChar(Escape);
    const bool hashComments = Syntax & csHashLineComments;
    const bool braceComments = Syntax & csBraceBlockComments;
    static const QString httpMark = QStringLiteral("\"http://");

    QString result;
    result.reserve(Script.size() + Script.size() / 16);
    bool inQuote = false;
    bool inBlock = false;
    bool doubledQuote = false;
    bool commentEnd = false;
    bool escaped = false;

    qsizetype lineStart = 0;
    while (lineStart < Script.size()) {
        qsizetype lineEnd = lineStart;
        while (lineEnd < Script.size() && Script[lineEnd] != u'\r' && Script[lineEnd] != u'\n')
            ++lineEnd;
        const QStringView line = QStringView(Script).sliced(lineStart, lineEnd - lineStart);
        bool restIsComment = false;
        // Blanks only before the current character: "REM " starts a remark only there.
        bool atLineStart = true;
        for (qsizetype i = 0; i < line.size() && !restIsComment; ++i) {
            const QChar c = line[i];
            const QChar next = i + 1 < line.size() ? line[i + 1] : QChar();
            const bool hasNext = i + 1 < line.size();
            const bool wasLineStart = atLineStart;
            // Any character above the space code ends the line start for later characters.
            if (c.unicode() > 32)
                atLineStart = false;
            if (!inBlock) {
                // Each character outside a block comment is copied first. When it turns out to
                // start a comment, the chop calls below take it back out.
                result += c;
                if (!inQuote) {
                    if (c == open) {
                        inQuote = true;
                        continue;
                    }
                } else {
                    if (escaped) {
                        escaped = false;
                    } else if (close != escape && c == escape) {
                        // An escape character takes the next character literally, so an escaped
                        // escape ('C:\\') does not hide the closing quote after it.
                        escaped = true;
                    } else if (c == close) {
                        // When the close and escape characters are the same, a doubled quote stays
                        // inside the literal. Example: 'it''s' – the first ' of the pair sets
                        // doubledQuote, the second clears it, and only the last ' closes.
                        if (close != escape)
                            inQuote = false;
                        else if (doubledQuote)
                            doubledQuote = false;
                        else if (hasNext && next == escape)
                            doubledQuote = true;
                        else
                            inQuote = false;
                    }
                    // Quoted characters and the closing quote are never checked for comment
                    // starts.
                    if (inQuote || c == close)
                        continue;
                }
            }
            if (inBlock) {
                if (commentEnd) {
                    commentEnd = false;
                    inBlock = false;
                } else if (braceComments && c == u'}') {
                    inBlock = false;
                } else if (c == u'*' && hasNext && next == u'/') {
                    commentEnd = true;
                }
                continue;
            }
            if (braceComments && c == u'{') {
                result.chop(1);
                inBlock = true;
            } else if (c == u'/' && hasNext && next == u'*') {
                result.chop(1);
                inBlock = true;
            } else if (hashComments && c == u'#') {
                result.chop(1);
                restIsComment = true;
            } else if (c == u'-' && hasNext && next == u'-') {
                result.chop(1);
                restIsComment = true;
            } else if (c == u'/' && hasNext && next == u'/') {
                // A double-quoted address ("http://...") is no comment.
                if (!(i >= 6 && line.sliced(i - 6).startsWith(httpMark))) {
                    result.chop(1);
                    restIsComment = true;
                }
            } else if (c == u'R' && wasLineStart && line.size() - i > 4 && line.sliced(i, 4) == u"REM ") {
                result.chop(1);
                restIsComment = true;
            }
        }
        result += QLatin1String("\r\n");
        // An escape character at the end of a line escapes the line break, not the next line.
        escaped = false;
        lineStart = lineEnd;
        if (lineStart < Script.size() && Script[lineStart] == u'\r')
            ++lineStart;
        // CR LF, a lone CR or a lone LF each count as one line break. LF followed by CR counts as
        // two.
        if (lineStart < Script.size() && Script[lineStart] == u'\n' && (lineStart == lineEnd || Script[lineEnd] == u'\r'))
            ++lineStart;
    }
    return result;
}

QString DequoteName(const QString &Text)
{
    QString s = Text;
    auto enclosedBy = [&s](QChar First, QChar Last) {
        return s.size() >= 2 && s.front() == First && s.back() == Last;
    };
    // The stages run in turn, so "'x'" wrapped in double quotes becomes x. Example: [My Table]
    // gives My Table.
    if (enclosedBy(u'"', u'"'))
        s = s.mid(1, s.size() - 2);
    if (enclosedBy(u'\'', u'\''))
        s = s.mid(1, s.size() - 2);
    // After stripping the outer brackets, every other bracket is removed as well.
    if (enclosedBy(u'[', u']')) {
        s = s.mid(1, s.size() - 2);
        s.remove(u'[');
        s.remove(u']');
    }
    s.remove(QStringLiteral("\".\""));
    s.remove(QStringLiteral("'.'"));
    return s;
}

namespace {

// Replaces each piece that FindNext finds (from a position: the first and last character of the
// piece) by the placeholder of its index in Literals, where Stored(piece) is kept.
template <class TFinder, class TStored>
QString ParkLiterals(const QString &Text, QStringList &Literals, TFinder FindNext, TStored Stored)
{
    QString result;
    qsizetype pos = 0;
    qsizetype opening = 0;
    qsizetype closing = 0;
    // The finder gives the first and last character of each piece; the piece is replaced by
    // "%sN%", where N is its index in Literals. Example: "a 'b' c" with an empty list gives "a
    // %s0% c" and Literals ['b'].
    while (FindNext(Text, pos, opening, closing)) {
        result += QStringView(Text).sliced(pos, opening - pos);
        // Indexes continue after the entries Literals already holds, since pieces are appended.
        Literals.append(Stored(Text.mid(opening, closing - opening + 1)));
        result += QStringLiteral("%s") + QString::number(Literals.size() - 1) + u'%';
        pos = closing + 1;
    }
    result += QStringView(Text).sliced(pos);
    return result;
}

} // namespace

QString ExtractLiterals(const QString &Text, const QString &Quote, QStringList &Literals)
{
    const QChar quote = FirstChar(Quote);
    // A doubled quote character inside a literal belongs to it; an opening quote without a
    // closing one ends the search.
    auto findQuoted = [&Quote, quote](const QString &S, qsizetype From, qsizetype &Opening, qsizetype &Closing) {
        // An empty Quote text turns off literal parking, leaving the text for the bracket pass
        // only.
        Opening = Quote.isEmpty() ? -1 : S.indexOf(quote, From);
        if (Opening < 0)
            return false;
        for (qsizetype i = Opening + 1; i < S.size(); ++i) {
            if (S[i] != quote)
                continue;
            if (i + 1 < S.size() && S[i + 1] == quote) {
                ++i;
                continue;
            }
            Closing = i;
            return true;
        }
        return false;
    };
    auto findBracketed = [](const QString &S, qsizetype From, qsizetype &Opening, qsizetype &Closing) {
        Opening = S.indexOf(u'[', From);
        // Brackets do not nest: a piece ends at the first ']' after its '['.
        Closing = Opening < 0 ? -1 : S.indexOf(u']', Opening + 1);
        return Closing >= 0;
    };
    auto asFound = [](const QString &Piece) { return Piece; };
    // A bracketed name may enclose a literal parked before it: it is kept with that literal put
    // back, so that restoring, which reads every placeholder once, gives the text as it was.
    auto withLiteralsRestored = [&Literals](const QString &Piece) { return RestoreLiterals(Piece, Literals); };
    // Quotes are parked first, so brackets inside a literal are already hidden. Example: "[a 'b'
    // c]" becomes "[a %s0% c]" and then "%s1%", where literal 1 is "[a 'b' c]" again.
    return ParkLiterals(ParkLiterals(Text, Literals, findQuoted, asFound), Literals, findBracketed, withLiteralsRestored);
}

QString RestoreLiterals(const QString &Text, const QStringList &Literals)
{
    // One pass from left to right: a restored literal is never read again, so a literal that
    // itself holds "%s0%" or "%smith%" stays as it was.
    QString result;
    qsizetype pos = 0;
    while (pos < Text.size()) {
        qsizetype start = pos;
        while (start < Text.size() && !IsPlaceholderStart(Text, start))
            ++start;
        result += QStringView(Text).sliced(pos, start - pos);
        if (start >= Text.size())
            break;
        // A placeholder without a closing '%' takes the rest of the text as its number.
        qsizetype end = Text.indexOf(u'%', start + 2);
        if (end < 0)
            end = Text.size();
        const QString number = Text.mid(start + 2, end - start - 2);
        bool ok = false;
        const int index = IsInteger(number) ? number.toInt(&ok) : -1;
        // A placeholder whose number is not an integer, or is not an index of Literals, is dropped
        // from the result.
        if (ok && index >= 0 && index < Literals.size())
            result += Literals[index];
        pos = std::min(end + 1, Text.size());
    }
    return result;
}

void ParseDataTypeText(const QString &Text, TQVRDataType *DataType)
{
    QStringList literals;
    QStringList tokens;
    // Literals are parked before tokenizing, so separators inside quotes or brackets do not split
    // a token, and each token is restored afterwards.
    TokenizeSQL(ExtractLiterals(Text, QStringLiteral("'"), literals), tokens);
    for (QString &token : tokens)
        token = RestoreLiterals(token, literals);

    const int first = NextNonBlankToken(0, tokens);
    // An empty or all-blank text leaves DataType untouched.
    if (first < 0)
        return;
    const QString typeName = UpperCase(DequoteName(tokens[first]));
    QString length = QStringLiteral("0");
    qint32 precision = 0;
    QString items;

    const int open = NextTokenIndex(first, tokens);
    if (open >= 0 && IsSymbolToken(tokens[open], u'(')) {
        if (typeName != QLatin1String("ENUM") && typeName != QLatin1String("SET")) {
            const int lengthIndex = NextTokenIndex(open, tokens);
            if (lengthIndex >= 0) {
                // The length is kept as its token text, so "VARCHAR(MAX)" gives "MAX". It stays
                // "0" when no parenthesis follows the type name. Example: "DECIMAL(10,2)" gives
                // length "10" and precision 2.
                length = tokens[lengthIndex];
                const int comma = NextTokenIndex(lengthIndex, tokens);
                if (comma >= 0 && IsSymbolToken(tokens[comma], u','))
                    precision = TokenInteger(tokens, NextTokenIndex(comma, tokens), 0);
            }
        } else {
            QStringList values;
            // The ENUM and SET values keep their quotes: "ENUM('a','b')" gives the items 'a','b'.
            for (int i = NextTokenIndex(open, tokens); i >= 0 && !IsSymbolToken(tokens[i], u')'); i = NextTokenIndex(i, tokens))
                if (!IsSymbolToken(tokens[i], u','))
                    values.append(tokens[i]);
            items = values.join(u',');
        }
    }

    qint32 seed = 0;
    qint32 increment = 1;
    // AUTO_INCREMENT is checked first; when it is found, IDENTITY is not read and seed and
    // increment stay at 0 and 1.
    bool autoNumber = IndexOfToken(QStringLiteral("AUTO_INCREMENT"), 0, tokens) >= 0;
    if (!autoNumber) {
        const int identity = IndexOfToken(QStringLiteral("IDENTITY"), 0, tokens);
        autoNumber = identity >= 0;
        const int open = autoNumber ? NextTokenIndex(identity, tokens) : -1;
        if (open >= 0 && IsSymbolToken(tokens[open], u'(')) {
            const int seedIndex = NextTokenIndex(open, tokens);
            // "IDENTITY(100,5)" gives seed 100 and increment 5; a value that is not an integer
            // keeps its default.
            seed = TokenInteger(tokens, seedIndex, seed);
            const int comma = seedIndex >= 0 ? NextTokenIndex(seedIndex, tokens) : -1;
            if (comma >= 0 && IsSymbolToken(tokens[comma], u','))
                increment = TokenInteger(tokens, NextTokenIndex(comma, tokens), increment);
        }
    }

    DataType->SetDataType(typeName);
    DataType->SetLength(length);
    DataType->SetPrecision(precision);
    DataType->SetAutoNumber(autoNumber);
    DataType->SetZeroFill(IndexOfToken(QStringLiteral("ZEROFILL"), 0, tokens) >= 0);
    DataType->SetUnsigned(IndexOfToken(QStringLiteral("UNSIGNED"), 0, tokens) >= 0);
    DataType->SetItems(items);
    // Seed and increment are set only for auto-number types; other types keep their own values.
    if (autoNumber) {
        DataType->SetSeed(seed);
        DataType->SetIncrement(increment);
    }
}
