#include "zParseScript.h"

#include "zAsciiCase.h"
#include "zStringUtils.h"
#include "zQVRException.h"
#include "zSQLCharScanner.h"

#include <deque>
#include <typeinfo>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <vector>

namespace {

bool IsDigitChar(QChar C)
{
    return C >= u'0' && C <= u'9';
}

bool IsLineBreak(QChar C)
{
    return C == u'\r' || C == u'\n';
}

bool IsControlOrBlank(QChar C)
{
    return C.unicode() <= 32;
}

bool StartsWithAscii(QStringView Text, QStringView Prefix)
{
    return Text.size() >= Prefix.size() && SameTextView(Text.first(Prefix.size()), Prefix);
}

// The end of a "//" comment whose text starts at Pos. The line break that ends the comment
// belongs to it, and so does a second one right after it (CR LF, or an empty line).
qsizetype LineCommentEnd(QStringView Text, qsizetype Pos)
{
    while (Pos < Text.size() && !IsLineBreak(Text[Pos]))
        ++Pos;
    for (int i = 0; i < 2 && Pos < Text.size() && IsLineBreak(Text[Pos]); ++i)
        ++Pos;
    return Pos;
}

// The end of the comment that a "/" right before Pos starts: "/*" up to "*/" or the end of the
// text, "//" as a line comment; Pos itself when the "/" starts none.
qsizetype SlashCommentEnd(QStringView Text, qsizetype Pos)
{
    if (Pos < Text.size() && Text[Pos] == u'*')
        return SQLBlockCommentEnd(Text, Pos + 1);
    if (Pos < Text.size() && Text[Pos] == u'/')
        return LineCommentEnd(Text, Pos + 1);
    return Pos;
}

} // namespace

// --- dialects

namespace {

// What a dialect's client makes of a script's characters and lines.
struct TDialectRules
{
    bool HashComments = false;        // "#" to the end of the line
    bool DashNeedsBlank = false;      // "--" starts a comment only before a blank or the line end
    bool NestedComments = false;      // "/*" inside a block comment opens another one
    bool ConditionalComments = false; // "/*!" and "/*M!" enclose statement text, not a comment
    bool BackslashEscapes = false;    // "\" takes the next character into a literal
    bool EscapeStrings = false;       // E'...' takes backslash escapes; U&'...' is a literal
    bool DollarQuotes = false;        // $$...$$ and $tag$...$tag$
    bool BracketNames = false;        // [name]
    bool BackquoteNames = false;      // `name`
    bool QQuotes = false;             // q'[...]' and nq'[...]'
    bool Introducers = false;         // _utf8'...'
    bool DelimiterCommand = false;    // a DELIMITER line sets the terminator
    bool BackslashCommands = false;   // a line starting with "\" is a client command
    bool GoLines = false;             // a GO line ends a batch
    bool SlashLines = false;          // a "/" line runs the statement before it
    bool RemarkLines = false;         // REM and PROMPT lines are client commands
    bool IsqlCommands = false;        // SET SQL DIALECT, SET AUTODDL ... are client commands
    bool RoutineBlocks = false;       // BEGIN ... END and CASE ... END of a routine hold its ";"
    bool BodyAfterAs = false;         // a routine's body after AS ends only once a block closed
    bool PlsqlBlocks = false;         // a PL/SQL block ends only at a "/" line
    bool Brackets = false;            // a terminator inside brackets ends nothing (psql)
};

const TDialectRules &RulesOf(TSQLDialect Dialect)
{
    static const std::array<TDialectRules, 9> rules = [] {
        std::array<TDialectRules, 9> r{};
        TDialectRules &sqlite = r[size_t(TSQLDialect::SQLite)];
        sqlite.BracketNames = sqlite.BackquoteNames = sqlite.RoutineBlocks = true;
        TDialectRules &pg = r[size_t(TSQLDialect::PostgreSQL)];
        pg.NestedComments = pg.EscapeStrings = pg.DollarQuotes = pg.BackslashCommands = pg.RoutineBlocks = true;
        pg.Brackets = true;
        TDialectRules &my = r[size_t(TSQLDialect::MySQL)];
        my.HashComments = my.DashNeedsBlank = my.ConditionalComments = my.BackslashEscapes = my.BackquoteNames = true;
        my.Introducers = my.DelimiterCommand = my.RoutineBlocks = true;
        TDialectRules &ib = r[size_t(TSQLDialect::InterBase)];
        ib.QQuotes = ib.Introducers = ib.IsqlCommands = ib.RoutineBlocks = ib.BodyAfterAs = true;
        TDialectRules &ora = r[size_t(TSQLDialect::Oracle)];
        ora.QQuotes = ora.SlashLines = ora.RemarkLines = ora.PlsqlBlocks = true;
        TDialectRules &ms = r[size_t(TSQLDialect::SQLServer)];
        ms.NestedComments = ms.BracketNames = ms.GoLines = ms.RoutineBlocks = ms.BodyAfterAs = true;
        r[size_t(TSQLDialect::Access)].BracketNames = true;
        return r;
    }();
    const size_t index = size_t(Dialect);
    return rules[index < rules.size() ? index : 0];
}

bool IsDialectWordStart(char16_t C)
{
    return (C >= u'a' && C <= u'z') || (C >= u'A' && C <= u'Z') || C == u'_' || C >= 128;
}

bool IsDialectWordChar(char16_t C)
{
    return IsDialectWordStart(C) || (C >= u'0' && C <= u'9');
}

bool IsLineBreakCode(char16_t C)
{
    return C == u'\r' || C == u'\n';
}

// The first line break at or after Pos; the end of the text when there is none.
qsizetype LineEndAt(QStringView Text, qsizetype Pos)
{
    const QChar *t = Text.data();
    const qsizetype n = Text.size();
    while (Pos < n && !IsLineBreakCode(t[Pos].unicode()))
        ++Pos;
    return Pos;
}

// The end of a block comment whose "/*" ends right before From.
qsizetype DialectBlockCommentEnd(QStringView Text, qsizetype From, bool Nested)
{
    if (!Nested)
        return SQLBlockCommentEnd(Text, From);
    const QChar *t = Text.data();
    const qsizetype n = Text.size();
    int depth = 1;
    for (qsizetype i = From; i + 1 < n;) {
        if (t[i] == u'/' && t[i + 1] == u'*') {
            ++depth;
            i += 2;
        } else if (t[i] == u'*' && t[i + 1] == u'/') {
            if (--depth == 0)
                return i + 2;
            i += 2;
        } else {
            ++i;
        }
    }
    return n;
}

// The end of the q-quoted literal whose quote is at Quote: the character after it opens the text,
// and its partner followed by the quote closes it.
qsizetype QQuotedEnd(QStringView Text, qsizetype Quote)
{
    const qsizetype n = Text.size();
    if (Quote + 1 >= n)
        return n;
    char16_t close = Text[Quote + 1].unicode();
    switch (close) {
    case u'[': close = u']'; break;
    case u'(': close = u')'; break;
    case u'{': close = u'}'; break;
    case u'<': close = u'>'; break;
    default: break;
    }
    for (qsizetype i = Quote + 2; i + 1 < n; ++i)
        if (Text[i].unicode() == close && Text[i + 1] == u'\'')
            return i + 2;
    return n;
}

// The first position from Pos on that holds C; the end of the text when none does. Literals are
// short: a library search costs more to set up than this loop takes.
qsizetype FindCode(QStringView Text, qsizetype Pos, char16_t C)
{
    const char16_t *text = reinterpret_cast<const char16_t *>(Text.data());
    const qsizetype size = Text.size();
#ifdef __SSE2__
    const __m128i wanted = _mm_set1_epi16(short(C));
    for (; Pos + 8 <= size; Pos += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + Pos));
        if (const int mask = _mm_movemask_epi8(_mm_cmpeq_epi16(v, wanted)))
            return Pos + __builtin_ctz(unsigned(mask)) / 2;
    }
#endif
    for (; Pos < size; ++Pos)
        if (text[Pos] == C)
            return Pos;
    return size;
}

// The end of the literal or quoted name that opens at Pos and closes with Close (doubled inside
// it); with Backslash a "\" takes the next character in.
qsizetype QuotedEnd(QStringView Text, qsizetype Pos, char16_t Close, bool Backslash)
{
    if (Backslash)
        return SQLQuotedEnd(Text, Pos, QChar(Close), TSQLQuoteRules{true, true});
    const qsizetype n = Text.size();
    for (qsizetype i = Pos + 1;;) {
        i = FindCode(Text, i, Close);
        if (i >= n)
            return n;
        if (i + 1 < n && Text[i + 1].unicode() == Close) {
            i += 2;
            continue;
        }
        return i + 1;
    }
}

enum TLiteralPrefix : quint8 { lpNone, lpPlain, lpEscapes, lpQQuote };

// What a word written right before an apostrophe makes of the literal.
TLiteralPrefix LiteralPrefixOf(QStringView Word, const TDialectRules &Rules)
{
    if (Word.size() == 1) {
        switch (Word[0].unicode() | 0x20) {
        case u'n':
        case u'x':
        case u'b':
            return lpPlain;
        case u'e':
            return Rules.EscapeStrings ? lpEscapes : lpNone;
        case u'q':
            return Rules.QQuotes ? lpQQuote : lpNone;
        default:
            return lpNone;
        }
    }
    if (Rules.QQuotes && Word.size() == 2 && (Word[0].unicode() | 0x20) == u'n' && (Word[1].unicode() | 0x20) == u'q')
        return lpQQuote;
    if (Rules.Introducers && Word.size() > 1 && Word[0] == u'_')
        return lpPlain;
    return lpNone;
}

// The end of the token of the dialect that starts at Pos, and its type. Conditional counts the
// MySQL conditional comments open, whose opening and closing marks are symbols.
qsizetype DialectTokenEnd(QStringView Text, qsizetype Pos, const TDialectRules &Rules, int &Conditional, TQVRTokenType &Type)
{
    const QChar *t = Text.data();
    const qsizetype n = Text.size();
    const char16_t c = t[Pos].unicode();
    const char16_t next = Pos + 1 < n ? t[Pos + 1].unicode() : 0;
    qsizetype p = Pos + 1;
    if (c <= 32) {
        while (p < n && t[p].unicode() <= 32)
            ++p;
        Type = ttWhitespace;
        return p;
    }
    switch (c) {
    case u'-':
        if (next == u'-' && (!Rules.DashNeedsBlank || Pos + 2 >= n || t[Pos + 2].unicode() <= 32)) {
            Type = ttComment;
            return LineEndAt(Text, Pos + 2);
        }
        break;
    case u'#':
        if (Rules.HashComments) {
            Type = ttComment;
            return LineEndAt(Text, p);
        }
        break;
    case u'/':
        if (next == u'*') {
            if (Rules.ConditionalComments) {
                qsizetype q = Pos + 2;
                if (q + 1 < n && t[q] == u'M' && t[q + 1] == u'!')
                    q += 2;
                else if (q < n && t[q] == u'!')
                    q += 1;
                else
                    q = -1;
                if (q >= 0) {
                    while (q < n && IsDigitChar(t[q]))
                        ++q;
                    ++Conditional;
                    Type = ttSymbol;
                    return q;
                }
            }
            Type = ttComment;
            return DialectBlockCommentEnd(Text, Pos + 2, Rules.NestedComments);
        }
        break;
    case u'*':
        if (next == u'/' && Conditional > 0) {
            --Conditional;
            Type = ttSymbol;
            return Pos + 2;
        }
        break;
    case u'\'':
    case u'"':
        Type = ttQuoted;
        return QuotedEnd(Text, Pos, c, Rules.BackslashEscapes);
    case u'`':
        if (Rules.BackquoteNames) {
            Type = ttQuoted;
            return QuotedEnd(Text, Pos, u'`', false);
        }
        break;
    case u'[':
        if (Rules.BracketNames) {
            Type = ttQuoted;
            return QuotedEnd(Text, Pos, u']', false);
        }
        break;
    case u'$':
        if (Rules.DollarQuotes) {
            const qsizetype end = SQLDollarQuotedEnd(Text, Pos);
            if (end != Pos) {
                Type = ttQuoted;
                return end;
            }
        }
        break;
    default:
        break;
    }
    if (IsDigitChar(QChar(c)) || (c == u'.' && IsDigitChar(QChar(next)))) {
        // A number, or a name that starts with digits (2nd, 0x1F): one token either way.
        bool point = false;
        bool letter = false;
        for (p = Pos; p < n; ++p) {
            const char16_t d = t[p].unicode();
            if (d == u'.')
                point = true;
            else if (!IsDigitChar(QChar(d)) && IsDialectWordChar(d))
                letter = true;
            else if (!IsDigitChar(QChar(d)))
                break;
        }
        Type = letter ? ttWord : point ? ttReal : ttInteger;
        return p;
    }
    if (IsDialectWordStart(c)) {
        while (p < n && IsDialectWordChar(t[p].unicode()))
            ++p;
        Type = ttWord;
        if (p < n && t[p] == u'\'') {
            switch (LiteralPrefixOf(Text.sliced(Pos, p - Pos), Rules)) {
            case lpPlain:
                Type = ttQuoted;
                return QuotedEnd(Text, p, u'\'', Rules.BackslashEscapes);
            case lpEscapes:
                Type = ttQuoted;
                return QuotedEnd(Text, p, u'\'', true);
            case lpQQuote:
                Type = ttQuoted;
                return QQuotedEnd(Text, p);
            case lpNone:
                break;
            }
        } else if (Rules.EscapeStrings && p == Pos + 1 && (c | 0x20) == u'u' && p + 1 < n && t[p] == u'&' &&
                   (t[p + 1] == u'\'' || t[p + 1] == u'"')) {
            Type = ttQuoted;
            return QuotedEnd(Text, p + 1, t[p + 1].unicode(), false);
        }
        return p;
    }
    Type = ttSymbol;
    return Pos + 1;
}

} // namespace

TSQLDialect SQLDialectOfDriver(QStringView DriverName)
{
    // The local engine keeps its tables in SQLite files; the MS Access drivers are named by version.
    static const struct
    {
        QStringView Driver;
        TSQLDialect Dialect;
    } drivers[] = {{u"sqlite", TSQLDialect::SQLite},         {u"dbisam4", TSQLDialect::SQLite},
                   {u"postgresql", TSQLDialect::PostgreSQL}, {u"mysql", TSQLDialect::MySQL},
                   {u"interbase", TSQLDialect::InterBase},   {u"oracle", TSQLDialect::Oracle},
                   {u"mssqlserver", TSQLDialect::SQLServer}};
    const QStringView name = TrimControls(DriverName);
    for (const auto &driver : drivers)
        if (SameTextView(name, driver.Driver))
            return driver.Dialect;
    return StartsWithAscii(name, u"msaccess") ? TSQLDialect::Access : TSQLDialect::Generic;
}

namespace {

QStringView SkipDialectComments(QStringView Statement, const TDialectRules &Rules)
{
    int conditional = 0;
    qsizetype pos = 0;
    // Only a blank, "-", "/" or "#" can begin what is passed over.
    while (pos < Statement.size() &&
           (Statement[pos].unicode() <= 32 || Statement[pos] == u'-' || Statement[pos] == u'/' || Statement[pos] == u'#')) {
        TQVRTokenType type;
        const qsizetype end = DialectTokenEnd(Statement, pos, Rules, conditional, type);
        if (type != ttWhitespace && type != ttComment)
            break;
        pos = end;
    }
    return Statement.sliced(pos);
}

} // namespace

QStringView SkipSQLComments(QStringView Statement, TSQLDialect Dialect)
{
    return SkipDialectComments(Statement, RulesOf(Dialect));
}

namespace {

// The text rebuilt token by token by the dialect's rules: each token as Token gives it.
template <class TRewrite>
QString RewriteTokens(QStringView Text, TSQLDialect Dialect, TRewrite Token)
{
    const TDialectRules &rules = RulesOf(Dialect);
    QString result;
    result.reserve(Text.size());
    int conditional = 0;
    for (qsizetype pos = 0; pos < Text.size();) {
        TQVRTokenType type;
        const qsizetype end = DialectTokenEnd(Text, pos, rules, conditional, type);
        Token(type, Text.sliced(pos, end - pos), result);
        pos = end;
    }
    return result;
}

} // namespace

QString ExtractSQLLiterals(QStringView Text, TSQLDialect Dialect, QStringList &Literals)
{
    // The text between literals and comments goes over as it stands, in one piece each: a
    // stored CREATE text is mostly words, each of which would otherwise be appended by itself.
    const TDialectRules &rules = RulesOf(Dialect);
    QString result;
    result.reserve(Text.size());
    int conditional = 0;
    qsizetype plain = 0;
    for (qsizetype pos = 0; pos < Text.size();) {
        TQVRTokenType type;
        const qsizetype end = DialectTokenEnd(Text, pos, rules, conditional, type);
        if (type == ttQuoted || type == ttComment) {
            result += Text.sliced(plain, pos - plain);
            if (type == ttQuoted) {
                result += QLatin1String("%s");
                result += QString::number(Literals.size());
                result += u'%';
                Literals.append(Text.sliced(pos, end - pos).toString());
            } else {
                result += u' ';
            }
            plain = end;
        }
        pos = end;
    }
    result += Text.sliced(plain);
    return result;
}

QString MapSQLQuoted(QStringView Text, TSQLDialect Dialect, const std::function<QString(QStringView)> &Map)
{
    return RewriteTokens(Text, Dialect, [&Map](TQVRTokenType Type, QStringView Token, QString &Result) {
        if (Type == ttQuoted)
            Result += Map(Token);
        else
            Result += Token;
    });
}

QString StripSQLDialectComments(QStringView Text, TSQLDialect Dialect)
{
    return RewriteTokens(Text, Dialect, [](TQVRTokenType Type, QStringView Token, QString &Result) {
        if (Type != ttComment)
            Result += Token;
        else
            // A block comment's lines stay, empty.
            for (const QChar c : Token)
                if (IsLineBreakCode(c.unicode()))
                    Result += c;
    });
}

// --- TQVRAbstractObject

QVR_CLASS_IMPL(TQVRAbstractObject, TQVRObject)

bool TQVRAbstractObject::IsEqual(const TQVRAbstractObject *Other) const
{
    return Other == this;
}

std::shared_ptr<TQVRAbstractObject> TQVRAbstractObject::Clone() const
{
    // The message keeps the spelling users and logs have always seen.
    throw EQVRException(QStringLiteral("Clonning is not supported by this class"));
}

QString TQVRAbstractObject::AsText() const
{
    return QString::asprintf("%s <%p>", ClassName().toLatin1().constData(), static_cast<const void *>(this));
}

// --- states

void TQVRCharTableState::SetChars(int First, int Last, bool Accepts)
{
    for (int c = qMax(First, 0); c <= qMin(Last, 255); ++c)
        FChars[c] = Accepts;
    FCustomized = true;
}

void TQVRCharTableState::NextToken(TQVRCharStream &Stream, QChar, TQVRTokenSpan &Token, TQVRTokenizer &)
{
    const QStringView text = Stream.Text();
    qsizetype pos = Stream.Position();
    while (pos < text.size() && Accepts(text[pos]))
        ++pos;
    Stream.SetPosition(pos);
    Token.Length = pos - Token.Start;
    Token.TokenType = FTokenType;
}

TQVRWhitespaceState::TQVRWhitespaceState() : TQVRCharTableState(ttWhitespace, false)
{
    SetChars(0, 32, true);
    MarkStandard();
}

TQVRWordState::TQVRWordState() : TQVRCharTableState(ttWord, true)
{
    SetChars('a', 'z', true);
    SetChars('A', 'Z', true);
    SetChars('0', '9', true);
    SetChars('-', '-', true);
    SetChars('_', '_', true);
    SetChars('\'', '\'', true);
    SetChars(192, 255, true);
    MarkStandard();
}

void TQVRNumberState::NextToken(TQVRCharStream &Stream, QChar First, TQVRTokenSpan &Token, TQVRTokenizer &Tokenizer)
{
    const QStringView text = Stream.Text();
    qsizetype pos = Token.Start;
    qsizetype digits = 0;
    bool point = false;
    if (text[pos] == u'-')
        ++pos;
    while (pos < text.size() && IsDigitChar(text[pos])) {
        ++pos;
        ++digits;
    }
    if (pos < text.size() && text[pos] == u'.') {
        point = true;
        ++pos;
        while (pos < text.size() && IsDigitChar(text[pos])) {
            ++pos;
            ++digits;
        }
    }
    if (digits == 0) {
        // A lone "-" or "." is a symbol; two hyphens therefore give two "-" symbols and never
        // a comment, which keeps this tokenizer out of the comment business of the dialects.
        Stream.SetPosition(Token.Start + 1);
        Tokenizer.SymbolState()->NextToken(Stream, First, Token, Tokenizer);
        return;
    }
    Stream.SetPosition(pos);
    Token.Length = pos - Token.Start;
    Token.TokenType = point ? ttReal : ttInteger;
}

void TQVRQuoteState::NextToken(TQVRCharStream &Stream, QChar First, TQVRTokenSpan &Token, TQVRTokenizer &)
{
    const QStringView text = Stream.Text();
    const qsizetype close = text.indexOf(First, Token.Start + 1);
    Token.TokenType = ttQuoted;
    if (close < 0) {
        Stream.SetPosition(text.size());
        Token.Length = text.size() - Token.Start;
        Token.QuoteSupplied = true;
        return;
    }
    Stream.SetPosition(close + 1);
    Token.Length = close + 1 - Token.Start;
}

QString TQVRQuoteState::Quote(const QString &Text, QChar QuoteChar) const
{
    return QuoteChar + Text + QuoteChar;
}

QString TQVRQuoteState::Unquote(const QString &Text, QChar QuoteChar) const
{
    if (Text.size() >= 2 && Text.front() == QuoteChar && Text.back() == QuoteChar)
        return Text.mid(1, Text.size() - 2);
    return Text;
}

void TQVRCommentState::NextToken(TQVRCharStream &Stream, QChar, TQVRTokenSpan &Token, TQVRTokenizer &)
{
    const QStringView text = Stream.Text();
    qsizetype pos = Stream.Position();
    while (pos < text.size() && !IsLineBreak(text[pos]))
        ++pos;
    Stream.SetPosition(pos);
    Token.Length = pos - Token.Start;
    Token.TokenType = ttComment;
}

void TQVRCppCommentState::NextToken(TQVRCharStream &Stream, QChar First, TQVRTokenSpan &Token, TQVRTokenizer &Tokenizer)
{
    const qsizetype end = SlashCommentEnd(Stream.Text(), Stream.Position());
    if (end != Stream.Position()) {
        Stream.SetPosition(end);
        Token.Length = end - Token.Start;
        Token.TokenType = ttComment;
        return;
    }
    Tokenizer.SymbolState()->NextToken(Stream, First, Token, Tokenizer);
}

// --- symbols

TQVRSymbolNode *TQVRSymbolNode::FindChild(QChar C) const
{
    for (const auto &child : FChildren)
        if (child->Char() == C)
            return child.get();
    return nullptr;
}

TQVRSymbolNode *TQVRSymbolNode::EnsureChild(QChar C)
{
    if (TQVRSymbolNode *found = FindChild(C))
        return found;
    if (FChildren.size() >= 256)
        throw EQVRException(QStringLiteral("A symbol node holds at most 256 children."));
    FChildren.push_back(std::make_unique<TQVRSymbolNode>(C, this));
    return FChildren.back().get();
}

TQVRSymbolRootNode::TQVRSymbolRootNode() : TQVRSymbolNode(QChar(), nullptr)
{
    FChildren.reserve(256);
    for (int c = 0; c < 256; ++c) {
        FChildren.push_back(std::make_unique<TQVRSymbolNode>(QChar(c), this));
        FChildren.back()->Valid = true;
    }
}

TQVRSymbolNode *TQVRSymbolRootNode::FindChild(QChar C) const
{
    return C.unicode() < 256 ? FChildren[C.unicode()].get() : nullptr;
}

TQVRSymbolNode *TQVRSymbolRootNode::EnsureChild(QChar C)
{
    if (C.unicode() >= 256)
        throw EQVRException(QStringLiteral("A symbol starts with a character of code 0 to 255."));
    return FChildren[C.unicode()].get();
}

TQVRSymbolState::TQVRSymbolState()
{
    AddSymbol(QStringLiteral("<>"));
    AddSymbol(QStringLiteral("<="));
    AddSymbol(QStringLiteral(">="));
    FCustomized = false;
}

void TQVRSymbolState::AddSymbol(const QString &Text)
{
    TQVRSymbolNode *node = &FRoot;
    for (QChar c : Text)
        node = node->EnsureChild(c);
    node->Valid = true;
    FCustomized = true;
}

void TQVRSymbolState::NextToken(TQVRCharStream &Stream, QChar First, TQVRTokenSpan &Token, TQVRTokenizer &)
{
    const QStringView text = Stream.Text();
    const TQVRSymbolNode *node = FRoot.FindChild(First);
    // A character beyond the root's 256 codes is a symbol of its own.
    qsizetype validEnd = Token.Start + 1;
    qsizetype pos = Token.Start + 1;
    while (node && pos < text.size()) {
        node = node->FindChild(text[pos]);
        if (!node)
            break;
        ++pos;
        if (node->Valid)
            validEnd = pos;
    }
    Stream.SetPosition(validEnd);
    Token.Length = validEnd - Token.Start;
    Token.TokenType = ttSymbol;
}

// --- tokenizer

QVR_CLASS_IMPL(TQVRTokenizer, TQVRAbstractObject)

TQVRTokenizer::TQVRTokenizer()
    : FCommentState(std::make_unique<TQVRCppCommentState>()),
      FNumberState(std::make_unique<TQVRNumberState>()),
      FQuoteState(std::make_unique<TQVRQuoteState>()),
      FSymbolState(std::make_unique<TQVRSymbolState>()),
      FWhitespaceState(std::make_unique<TQVRWhitespaceState>()),
      FWordState(std::make_unique<TQVRWordState>())
{
    SetCharState(0, 255, FSymbolState.get());
    SetCharState(0, 32, FWhitespaceState.get());
    SetCharState('a', 'z', FWordState.get());
    SetCharState('A', 'Z', FWordState.get());
    SetCharState(192, 255, FWordState.get());
    SetCharState('0', '9', FNumberState.get());
    SetCharState('-', '-', FNumberState.get());
    SetCharState('.', '.', FNumberState.get());
    SetCharState('"', '"', FQuoteState.get());
    SetCharState('\'', '\'', FQuoteState.get());
    SetCharState('/', '/', FCommentState.get());
    FTableCustomized = false;
}

TQVRTokenizer::~TQVRTokenizer() = default;

void TQVRTokenizer::SetCharState(int First, int Last, TQVRTokenizerState *State)
{
    for (int c = qMax(First, 0); c <= qMin(Last, 255); ++c)
        FTable[c] = State;
    FTableCustomized = true;
}

bool TQVRTokenizer::IsStandard() const
{
    return !FTableCustomized && !FWhitespaceState->IsCustomized() && !FWordState->IsCustomized() &&
           !FSymbolState->IsCustomized();
}

bool TQVRTokenizer::ReadToken(TQVRCharStream &Stream, TQVRTokenSpan &Token)
{
    return ReadTableToken(Stream, Token);
}

void TQVRTokenizer::SetDialect(TSQLDialect Dialect)
{
    FDialect = Dialect;
}

bool TQVRTokenizer::ReadDialectToken(TQVRCharStream &Stream, TQVRTokenSpan &Token)
{
    const qsizetype start = Stream.Position();
    if (start >= Stream.Text().size())
        return false;
    TQVRTokenType type;
    const qsizetype end = DialectTokenEnd(Stream.Text(), start, RulesOf(FDialect), Stream.OpenConditionalComments, type);
    Stream.SetPosition(end);
    Token.Length = end - start;
    Token.TokenType = type;
    return true;
}

TQVRTokenDynArray TQVRTokenizer::Tokenize(const QString &Text, quint8 Flags)
{
    TQVRTokenDynArray tokens;
    TQVRTokenReader reader(*this, Text, Flags);
    TQVRTokenRef token;
    while (reader.Next(token))
        tokens.append(TQVRToken{token.Text.toString(), token.TokenType});
    return tokens;
}

// --- reader

TQVRTokenReader::TQVRTokenReader(IQVRTokenizer &Tokenizer, QStringView Text, quint8 Flags)
    : FTokenizer(Tokenizer), FStream(Text), FFlags(Flags)
{
    // The tokenizer of this unit, not a descendant that reads tokens its own way, is called
    // directly: a script has millions of tokens.
    if (typeid(Tokenizer) == typeid(TQVRTokenizer))
        FTableTokenizer = static_cast<TQVRTokenizer *>(&Tokenizer);
}

bool TQVRTokenReader::ReadKept(TQVRTokenRef &Token)
{
    static const QString blank = QStringLiteral(" ");
    TQVRTokenSpan span;
    while (FTableTokenizer ? FTableTokenizer->ReadTableToken(FStream, span) : FTokenizer.ReadToken(FStream, span)) {
        if (!(FFlags & ~(tfDropComments | tfNoEndToken)) && !span.QuoteSupplied) {
            // No flag that changes a token: the common case of the statement splitter.
            if (span.TokenType == ttComment && (FFlags & tfDropComments))
                continue;
            Token.TokenType = span.TokenType;
            if (!Token.Own.isNull())
                Token.Own.clear();
            Token.Text = QStringView(FStream.Text().data() + span.Start, span.Length);
            Token.Start = span.Start;
            Token.End = span.Start + span.Length;
            FPrevType = span.TokenType;
            return true;
        }
        if (span.TokenType == ttNone && (FFlags & tfDropStateless))
            continue;
        Token.TokenType = span.TokenType;
        Token.Own.clear();
        Token.Text = FStream.Text().sliced(span.Start, span.Length);
        Token.Start = span.Start;
        Token.End = span.Start + span.Length;
        if (span.TokenType == ttQuoted) {
            const QChar quote = Token.Text.front();
            if (FFlags & tfUnquote) {
                // The supplied closing quote is taken away again by the unquoting.
                if (span.QuoteSupplied)
                    Token.Text = Token.Text.sliced(1);
                else if (Token.Text.size() >= 2)
                    Token.Text = Token.Text.sliced(1, Token.Text.size() - 2);
            } else if (span.QuoteSupplied) {
                Token.Own = Token.Text.toString() + quote;
                Token.Text = Token.Own;
            }
        }
        if (span.TokenType == ttComment && (FFlags & tfDropComments))
            continue;
        if (span.TokenType == ttWhitespace) {
            if (FFlags & tfDropWhitespace)
                continue;
            if (FFlags & tfCollapseWhitespace) {
                if (FPrevType == ttWhitespace)
                    continue;
                Token.Text = blank;
            }
        }
        if ((FFlags & tfOneNumberType) && (Token.TokenType == ttReal || Token.TokenType == ttInteger))
            Token.TokenType = ttNumber;
        FPrevType = Token.TokenType;
        return true;
    }
    return false;
}

void TQVRTokenReader::SetPosition(qsizetype Pos)
{
    FStream.SetPosition(Pos);
    FHasPending = false;
    FPending = TQVRTokenRef();
    FEndGiven = false;
}

bool TQVRTokenReader::TakeKept(TQVRTokenRef &Token)
{
    if (FHasPending) {
        Token = std::move(FPending);
        FHasPending = false;
        return true;
    }
    return ReadKept(Token);
}

bool TQVRTokenReader::Next(TQVRTokenRef &Token)
{
    if (TakeKept(Token)) {
        if (Token.TokenType != ttInteger)
            return true;
        // A word right after an integer joins it (2nd, 123abc): the number state stops at the
        // first letter, and the word is one name all the same.
        TQVRTokenRef next;
        if (!TakeKept(next))
            return true;
        if (next.TokenType != ttWord) {
            FPending = std::move(next);
            FHasPending = true;
            return true;
        }
        Token.End = next.End;
        if (Token.Own.isNull() && next.Own.isNull() && Token.Text.data() + Token.Text.size() == next.Text.data())
            Token.Text = QStringView(Token.Text.data(), Token.Text.size() + next.Text.size());
        else {
            QString joined = Token.Text.toString();
            joined += next.Text;
            Token.Own = std::move(joined);
            Token.Text = Token.Own;
        }
        Token.TokenType = ttWord;
        return true;
    }
    if (FEndGiven || (FFlags & tfNoEndToken))
        return false;
    FEndGiven = true;
    Token = TQVRTokenRef();
    Token.TokenType = ttEnd;
    return true;
}

// --- script parser

namespace {

// The token reader with look-ahead: the whitespace rules look at the next token, and a custom
// terminator may span several tokens written together ("$" "$" for "$$").
template <class TReader, class TToken>
class TLookAheadReader
{
public:
    template <class... TArgs>
    explicit TLookAheadReader(TArgs &&...Args) : FReader(std::forward<TArgs>(Args)...)
    {
    }

    bool Next(TToken &Token)
    {
        if (FHead == FQueue.size())
            return FReader.Next(Token);
        Token = std::move(FQueue[FHead++]);
        if (FHead == FQueue.size()) {
            // Emptied: start over at the front, keeping the capacity.
            FQueue.clear();
            FHead = 0;
        }
        return true;
    }
    // The token Ahead places after the current one (0: the next); nullptr past the end.
    const TToken *Peek(size_t Ahead = 0)
    {
        while (FQueue.size() - FHead <= Ahead) {
            TToken token;
            if (!FReader.Next(token))
                return nullptr;
            FQueue.push_back(std::move(token));
        }
        return &FQueue[FHead + Ahead];
    }

private:
    TReader FReader;
    std::vector<TToken> FQueue;
    size_t FHead = 0;
};

// The text of the statement being built. Tokens that lie next to each other in the script are
// kept as one range of it and copied once, when the statement is taken, instead of token by
// token; what the splitter writes itself (a blank for a run of whitespace) is copied at once.
class TStatementBuilder
{
public:
    explicit TStatementBuilder(QStringView Source) : FSource(Source) {}

    void Append(QStringView Text)
    {
        if (Text.isEmpty())
            return;
        if (FRunEnd && Text.data() == FRunEnd) {
            FRunEnd += Text.size();
            return;
        }
        Flush();
        if (Text.data() >= FSource.data() && Text.data() + Text.size() <= FSource.data() + FSource.size()) {
            FRunBegin = Text.data();
            FRunEnd = FRunBegin + Text.size();
        } else {
            FText += Text;
        }
    }
    void Append(QChar C) { Append(QStringView(&C, 1)); }
    bool IsEmpty() const { return FText.isEmpty() && FRunBegin == FRunEnd; }
    bool EndsWith(QChar C) const { return FRunBegin != FRunEnd ? FRunEnd[-1] == C : FText.endsWith(C); }
    // The text so far; valid until the next change.
    QStringView Text()
    {
        if (FText.isEmpty())
            return QStringView(FRunBegin, FRunEnd);
        Flush();
        return FText;
    }
    void Clear()
    {
        FText.clear();
        FRunBegin = FRunEnd = nullptr;
    }
    // Trims both ends in place: a long statement is trimmed again and again while it grows, so
    // only its ends are touched.
    void Trim()
    {
        while (FRunBegin != FRunEnd && IsControlOrBlank(FRunEnd[-1]))
            --FRunEnd;
        if (FRunBegin == FRunEnd) {
            FRunBegin = FRunEnd = nullptr;
            qsizetype end = FText.size();
            while (end > 0 && IsControlOrBlank(FText[end - 1]))
                --end;
            FText.truncate(end);
        }
        qsizetype start = 0;
        while (start < FText.size() && IsControlOrBlank(FText[start]))
            ++start;
        if (start > 0)
            FText.remove(0, start);
        if (FText.isEmpty())
            while (FRunBegin != FRunEnd && IsControlOrBlank(*FRunBegin))
                ++FRunBegin;
    }

private:
    void Flush()
    {
        if (FRunBegin != FRunEnd)
            FText += QStringView(FRunBegin, FRunEnd);
        FRunBegin = FRunEnd = nullptr;
    }

    QStringView FSource;
    QString FText;
    const QChar *FRunBegin = nullptr;
    const QChar *FRunEnd = nullptr;
};

// True when Text continues Terminator at From, ignoring ASCII letter case.
bool ContinuesTerminator(QStringView Terminator, qsizetype From, QStringView Text)
{
    return Text.size() <= Terminator.size() - From && SameTextView(Terminator.sliced(From, Text.size()), Text);
}

template <class TToken>
bool IsWhitespaceOrEnd(const TToken *Token)
{
    return !Token || Token->TokenType == ttWhitespace || Token->TokenType == ttEnd;
}

// What the standard tokenizer makes of a text, as far as the ";" mode needs it: whitespace,
// comments, quoted texts and ";" symbols exactly; words, numbers and other symbols run together
// as one ordinary piece (whitespace too, where the caller asks), since none of them can hold a
// ";", a quote or a comment, nor end a word early.
enum TPieceKind : quint8 { pkOrdinary, pkWhitespace, pkComment, pkQuoted, pkSemicolon };

struct TPiece
{
    TPieceKind Kind = pkOrdinary;
    qsizetype Start = 0;
    qsizetype End = 0;
    bool QuoteSupplied = false;
};

// The state the standard table gives to each 8-bit character at the start of a token.
// The scanner gives the character it splits at a class of its own.
enum TStartClass : quint8 { scOther, scWhitespace, scWord, scQuote, scSlash, scTerminator };

struct TStandardTables
{
    std::array<TStartClass, 256> Start{};
    std::array<bool, 256> WordChar{};

    TStandardTables()
    {
        // The same characters as the states of a newly made tokenizer.
        const TQVRWordState word;
        const TQVRWhitespaceState whitespace;
        for (int c = 0; c < 256; ++c) {
            const QChar ch(c);
            WordChar[c] = word.Accepts(ch);
            if (whitespace.Accepts(ch))
                Start[c] = scWhitespace;
            else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 192)
                Start[c] = scWord;
        }
        Start['"'] = Start['\''] = scQuote;
        Start['/'] = scSlash;
    }
};

class TStandardScanner
{
public:
    // With MergeBlanks whitespace joins the ordinary pieces around it. Terminator is a character
    // the standard tokenizer always reads as a symbol of its own (see IsPlainTerminator).
    TStandardScanner(QStringView Text, bool MergeBlanks, QChar Terminator) : FText(Text), FMergeBlanks(MergeBlanks)
    {
        static const TStandardTables tables;
        for (int c = 0; c < 256; ++c)
            FStop[c] = tables.Start[c] == scQuote || tables.Start[c] == scSlash ||
                       (!MergeBlanks && tables.Start[c] == scWhitespace);
        SetTerminator(Terminator);
    }
    void SetTerminator(QChar Terminator)
    {
        if (FTerminator < 256)
            FStop[FTerminator] = false;
        FTerminator = Terminator.unicode();
        if (FTerminator < 256)
            FStop[FTerminator] = true;
    }

    bool Next(TPiece &Piece)
    {
        static const TStandardTables tables;
        const qsizetype size = FText.size();
        qsizetype pos = FPos;
        if (pos >= size)
            return false;
        Piece.Start = pos;
        Piece.QuoteSupplied = false;
        const QChar *text = FText.data();
        char16_t c = text[pos].unicode();
        TStartClass start = c == FTerminator ? scTerminator : c < 256 ? tables.Start[c] : scWord;
        switch (start) {
        case scQuote: {
            const qsizetype close = FText.indexOf(QChar(c), pos + 1);
            Piece.Kind = pkQuoted;
            Piece.QuoteSupplied = close < 0;
            pos = close < 0 ? size : close + 1;
            break;
        }
        case scSlash: {
            const qsizetype end = SlashCommentEnd(FText, pos + 1);
            Piece.Kind = end == pos + 1 ? pkOrdinary : pkComment;
            pos = end;
            break;
        }
        case scTerminator:
            ++pos;
            Piece.Kind = pkSemicolon;
            break;
        case scWhitespace:
            if (!FMergeBlanks) {
                while (++pos < size && text[pos].unicode() <= 32) {
                }
                Piece.Kind = pkWhitespace;
                break;
            }
            [[fallthrough]];
        default: {
            // Words and single characters up to the next character that starts a piece of
            // another kind. Of those characters only the apostrophe can also belong to a word,
            // and then it starts nothing.
            Piece.Kind = pkOrdinary;
            qsizetype inWord = -1;
            for (pos = FindStop(pos + 1); pos < size; pos = FindStop(pos + 1)) {
                if (text[pos] != u'\'' || !InWord(pos, Piece.Start, inWord))
                    break;
                inWord = pos;
            }
            break;
        }
        }
        Piece.End = pos;
        FPos = pos;
        return true;
    }

private:
    // The first character from Pos on that can end an ordinary piece; the end of the text when
    // there is none.
    qsizetype FindStop(qsizetype Pos) const
    {
        const qsizetype size = FText.size();
        const char16_t *text = reinterpret_cast<const char16_t *>(FText.data());
#ifdef __SSE2__
        // Eight characters at a time while none of them is one to stop at.
        const __m128i quote = _mm_set1_epi16('\'');
        const __m128i doubleQuote = _mm_set1_epi16('"');
        const __m128i slash = _mm_set1_epi16('/');
        const __m128i terminator = _mm_set1_epi16(short(FTerminator));
        const __m128i blank = _mm_set1_epi16(32);
        const __m128i zero = _mm_setzero_si128();
        for (; Pos + 8 <= size; Pos += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + Pos));
            __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, quote), _mm_cmpeq_epi16(v, doubleQuote)),
                                       _mm_or_si128(_mm_cmpeq_epi16(v, slash), _mm_cmpeq_epi16(v, terminator)));
            if (!FMergeBlanks)
                hit = _mm_or_si128(hit, _mm_cmpeq_epi16(_mm_subs_epu16(v, blank), zero));
            if (const int mask = _mm_movemask_epi8(hit))
                return Pos + __builtin_ctz(unsigned(mask)) / 2;
        }
#endif
        for (; Pos < size; ++Pos)
            if (text[Pos] < 256 && FStop[text[Pos]])
                return Pos;
        return size;
    }

    // True when the character at Pos lies inside a word, the piece starting at Start; Known is
    // the last position found inside one (or -1), which keeps long runs from being read again.
    bool InWord(qsizetype Pos, qsizetype Start, qsizetype Known) const
    {
        static const TStandardTables tables;
        // Back over the characters a word takes: a word began among them where one of them
        // can start a word.
        for (qsizetype q = Pos - 1; q >= Start; --q) {
            if (q == Known)
                return true;
            const char16_t c = FText[q].unicode();
            if (c >= 256 || tables.Start[c] == scWord)
                return true;
            if (!tables.WordChar[c])
                return false;
        }
        return false;
    }

    QStringView FText;
    bool FMergeBlanks;
    char16_t FTerminator = 256;
    std::array<bool, 256> FStop{};
    qsizetype FPos = 0;
};

// True for a terminator of one character that the standard tokenizer always reads as a symbol
// of its own: no word, number, quote, comment or two-character symbol takes it in.
bool IsPlainTerminator(QStringView Terminator)
{
    static const TStandardTables tables;
    if (Terminator.size() != 1)
        return false;
    const char16_t c = Terminator[0].unicode();
    return c > 32 && c < 192 && tables.Start[c] == scOther && !tables.WordChar[c] && c != u'.' && c != u'<' &&
           c != u'>' && c != u'=';
}

// The end of the token that starts at Start with a character of the class Class, for a word, a
// quoted text (up to the end of the text when its closing quote is missing) and a comment; any
// other character is taken alone, which is all the character loops need of numbers and symbols.
qsizetype StandardPieceEnd(QStringView Text, qsizetype Start, TStartClass Class)
{
    static const TStandardTables tables;
    const qsizetype size = Text.size();
    qsizetype pos = Start + 1;
    switch (Class) {
    case scWord:
        while (pos < size && (Text[pos].unicode() >= 256 || tables.WordChar[Text[pos].unicode()]))
            ++pos;
        return pos;
    case scQuote: {
        const qsizetype close = Text.indexOf(Text[Start], pos);
        return close < 0 ? size : close + 1;
    }
    case scSlash:
        return SlashCommentEnd(Text, pos);
    default:
        return pos;
    }
}

// The pieces of a text for the character loops: a run of whitespace, or what StandardPieceEnd
// reads from the character after it.
class TPieceWalker
{
public:
    explicit TPieceWalker(QStringView Text) : FText(Text), FTables(Tables()) {}

    bool Next(qsizetype &Start, qsizetype &End, TStartClass &Class)
    {
        const qsizetype size = FText.size();
        if (FPos >= size)
            return false;
        const char16_t *text = reinterpret_cast<const char16_t *>(FText.data());
        const char16_t c = text[FPos];
        FLastStart = FPos;
        FLastClass = c < 256 ? FTables.Start[c] : scWord;
        switch (FLastClass) {
        case scWhitespace:
            while (++FPos < size && text[FPos] <= 32) {
            }
            break;
        case scWord:
            while (++FPos < size && (text[FPos] >= 256 || FTables.WordChar[text[FPos]])) {
            }
            break;
        case scOther:
            ++FPos;
            break;
        default:
            FPos = StandardPieceEnd(FText, FPos, FLastClass);
            break;
        }
        Start = FLastStart;
        End = FPos;
        Class = FLastClass;
        return true;
    }
    // True when the last piece read was whitespace.
    bool LastWasWhitespace() const { return FLastClass == scWhitespace; }
    qsizetype LastStart() const { return FLastStart; }
    // The quote character when the last piece read is a quoted text whose closing quote is
    // missing; null otherwise.
    QChar MissingQuote() const
    {
        if (FPos == 0 || FLastClass != scQuote || FText.indexOf(FText[FLastStart], FLastStart + 1) >= 0)
            return QChar();
        return FText[FLastStart];
    }

private:
    static const TStandardTables &Tables()
    {
        static const TStandardTables tables;
        return tables;
    }

    QStringView FText;
    const TStandardTables &FTables;
    qsizetype FPos = 0;
    qsizetype FLastStart = 0;
    TStartClass FLastClass = scOther;
};

// A statement of the custom-terminator mode that sets a new terminator changes Terminator and
// gives true.
bool SetsTerminator(QStringView Statement, QString &Terminator)
{
    // A terminator written with blanks around it could never match: the custom terminator is
    // collected from tokens that are not whitespace.
    if (StartsWithAscii(Statement, u"SET TERM ")) {
        Terminator = TrimControlChars(Statement.sliced(9));
        return true;
    }
    if (StartsWithAscii(Statement, u"DELIMITER ")) {
        Terminator = TrimControlChars(Statement.sliced(10));
        return true;
    }
    return false;
}

// True when the word of the standard tokenizer that starts at Start follows an integer directly
// and so is joined to it. Digits right before a word are a number of their own (a word would
// have taken them with the word); it is an integer unless a point comes before its digits.
bool JoinsInteger(QStringView Text, qsizetype Start)
{
    qsizetype digits = Start;
    while (digits > 0 && IsDigitChar(Text[digits - 1]))
        --digits;
    return digits < Start && (digits == 0 || Text[digits - 1] != u'.');
}

// The text from Start to End without the stretches Cuts lists (in order, each within the range
// or before it), and the character Extra after it unless it is null: built in one go.
QString JoinWithout(QStringView Text, qsizetype Start, qsizetype End, const std::vector<std::pair<qsizetype, qsizetype>> &Cuts, QChar Extra)
{
    qsizetype size = End - Start + (Extra.isNull() ? 0 : 1);
    for (const auto &cut : Cuts)
        if (cut.first >= Start)
            size -= cut.second - cut.first;
    QString result(size, Qt::Uninitialized);
    QChar *out = result.data();
    qsizetype from = Start;
    for (const auto &cut : Cuts) {
        if (cut.first < Start)
            continue;
        out = std::copy(Text.data() + from, Text.data() + cut.first, out);
        from = cut.second;
    }
    out = std::copy(Text.data() + from, Text.data() + End, out);
    if (!Extra.isNull())
        *out = Extra;
    return result;
}

// A statement of the blank-line mode: stretches of the text with one blank between two of them,
// kept as positions until the statement is taken.
class TSpanStatement
{
public:
    explicit TSpanStatement(QStringView Text) : FText(Text) {}

    bool IsEmpty() const { return FSpans.empty(); }
    bool EndsWith(QChar C) const
    {
        return FBlank ? C == u' ' : !FSpans.empty() && FText[FSpans.back().second - 1] == C;
    }
    // Adds the text from Start to End, which follows the last stretch directly unless a blank
    // came between.
    void Append(qsizetype Start, qsizetype End)
    {
        if (FSpans.empty() || FBlank)
            FSpans.emplace_back(Start, End);
        else
            FSpans.back().second = End;
        FBlank = false;
    }
    // The statement without the control characters and blanks at its end, and one blank after it.
    // Only a line comment's line breaks can end a stretch, so trimming stays in the last one.
    void TrimAndBlank()
    {
        auto &last = FSpans.back();
        while (last.second > last.first && FText[last.second - 1].unicode() <= 32)
            --last.second;
        FBlank = true;
    }
    // The text of the statement, trimmed at its end and without a final ";" when Finished, and
    // with Extra after it unless that is null; the statement is emptied.
    QString Take(bool Finished, QChar Extra = QChar())
    {
        if (Finished) {
            FBlank = false;
            auto &last = FSpans.back();
            while (last.second > last.first && FText[last.second - 1].unicode() <= 32)
                --last.second;
            if (last.second > last.first && FText[last.second - 1] == u';')
                --last.second;
        }
        qsizetype size = qsizetype(FSpans.size()) - 1 + (FBlank ? 1 : 0) + (Extra.isNull() ? 0 : 1);
        for (const auto &span : FSpans)
            size += span.second - span.first;
        QString result(size, Qt::Uninitialized);
        QChar *out = result.data();
        for (size_t i = 0; i < FSpans.size(); ++i) {
            if (i > 0)
                *out++ = u' ';
            out = std::copy(FText.data() + FSpans[i].first, FText.data() + FSpans[i].second, out);
        }
        if (FBlank)
            *out++ = u' ';
        if (!Extra.isNull())
            *out = Extra;
        FSpans.clear();
        FBlank = false;
        return result;
    }

private:
    QStringView FText;
    std::vector<std::pair<qsizetype, qsizetype>> FSpans;
    bool FBlank = false;
};

// True for the tokenizer of this unit with the set-up of construction, whose tokens the
// splitter may read by characters.
bool IsStandardTokenizer(const IQVRTokenizer &Tokenizer)
{
    return typeid(Tokenizer) == typeid(TQVRTokenizer) && static_cast<const TQVRTokenizer &>(Tokenizer).IsStandard();
}

// A token as the splitter sees it: its text is a view into the text being read, or into a text
// the reader keeps.
struct TSpanToken
{
    TQVRTokenType TokenType = ttNone;
    QStringView Text;
};

// The tokens the standard tokenizer and the token reader (with or without dropped comments)
// give, read straight from the characters: no state objects, no token texts of their own.
class TStandardTokenReader
{
public:
    // Reads from Start, where a token begins; with Rules, by the rules of a dialect.
    TStandardTokenReader(QStringView Text, bool DropComments, qsizetype Start = 0, const TDialectRules *Rules = nullptr)
        : FText(Text), FDropComments(DropComments), FPos(Start), FRules(Rules)
    {
    }

    bool Next(TSpanToken &Token)
    {
        if (ReadKept(FPos, Token)) {
            if (Token.TokenType == ttInteger) {
                // A word right after an integer joins it; anything else is read again next time.
                TSpanToken next;
                qsizetype after = FPos;
                const int conditional = FConditional;
                const bool joins = ReadKept(after, next) && next.TokenType == ttWord;
                if (!joins)
                    FConditional = conditional;
                if (joins) {
                    FPos = after;
                    if (Token.Text.data() + Token.Text.size() == next.Text.data()) {
                        Token.Text = QStringView(Token.Text.data(), Token.Text.size() + next.Text.size());
                    } else {
                        // Only a dropped comment lies between them.
                        FOwned.push_back(Token.Text.toString());
                        FOwned.back() += next.Text;
                        Token.Text = FOwned.back();
                    }
                    Token.TokenType = ttWord;
                }
            }
            return true;
        }
        if (FEndGiven)
            return false;
        FEndGiven = true;
        Token = TSpanToken{ttEnd, QStringView()};
        return true;
    }

private:
    bool ReadKept(qsizetype &Pos, TSpanToken &Token)
    {
        while (ReadToken(Pos, Token))
            if (Token.TokenType != ttComment || !FDropComments)
                return true;
        return false;
    }

    // The token at Pos, which moves past it; false at the end of the text.
    bool ReadToken(qsizetype &Pos, TSpanToken &Token)
    {
        static const TStandardTables tables;
        const qsizetype size = FText.size();
        const qsizetype start = Pos;
        if (start >= size)
            return false;
        const QChar *text = FText.data();
        if (FRules) {
            Pos = DialectTokenEnd(FText, start, *FRules, FConditional, Token.TokenType);
            Token.Text = QStringView(text + start, Pos - start);
            return true;
        }
        const char16_t c = text[start].unicode();
        qsizetype pos = start + 1;
        switch (c < 256 ? tables.Start[c] : scWord) {
        case scWhitespace:
            while (pos < size && text[pos].unicode() <= 32)
                ++pos;
            Token.TokenType = ttWhitespace;
            break;
        case scWord:
            while (pos < size && (text[pos].unicode() >= 256 || tables.WordChar[text[pos].unicode()]))
                ++pos;
            Token.TokenType = ttWord;
            break;
        case scQuote: {
            const qsizetype close = FText.indexOf(QChar(c), pos);
            Token.TokenType = ttQuoted;
            if (close < 0) {
                // The closing quote the text leaves out is supplied.
                FOwned.push_back(FText.sliced(start).toString() + QChar(c));
                Token.Text = FOwned.back();
                Pos = size;
                return true;
            }
            pos = close + 1;
            break;
        }
        case scSlash: {
            const qsizetype end = SlashCommentEnd(FText, pos);
            Token.TokenType = end == pos ? ttSymbol : ttComment;
            pos = end;
            break;
        }
        default:
            if (IsDigitChar(QChar(c)) || c == u'-' || c == u'.')
                pos = NumberEnd(start, Token);
            else {
                // "<>", "<=" and ">=" are the symbols of more than one character.
                if (pos < size && ((c == u'<' && (text[pos] == u'>' || text[pos] == u'=')) || (c == u'>' && text[pos] == u'=')))
                    ++pos;
                Token.TokenType = ttSymbol;
            }
            break;
        }
        Token.Text = QStringView(text + start, pos - start);
        Pos = pos;
        return true;
    }

    // The end of a number starting at Start; a lone "-" or "." is a symbol.
    qsizetype NumberEnd(qsizetype Start, TSpanToken &Token) const
    {
        const qsizetype size = FText.size();
        qsizetype pos = Start;
        qsizetype digits = 0;
        if (FText[pos] == u'-')
            ++pos;
        for (; pos < size && IsDigitChar(FText[pos]); ++pos)
            ++digits;
        Token.TokenType = ttInteger;
        if (pos < size && FText[pos] == u'.') {
            Token.TokenType = ttReal;
            for (++pos; pos < size && IsDigitChar(FText[pos]); ++pos)
                ++digits;
        }
        if (digits > 0)
            return pos;
        Token.TokenType = ttSymbol;
        return Start + 1;
    }

    QStringView FText;
    bool FDropComments;
    qsizetype FPos;
    const TDialectRules *FRules;
    int FConditional = 0;
    bool FEndGiven = false;
    // Texts of tokens that are not a stretch of the text; a deque keeps them in place.
    std::deque<QString> FOwned;
};

// The statements of a text read token by token: the rules of every split mode, over any reader
// of tokens with look-ahead.
template <class TToken, class TReader>
void SplitTokens(TQVRSQLScriptParser &Parser, TReader &Reader, QStringView Text)
{
    TStatementBuilder statement(Text);
    if (!Parser.PendingText.isEmpty()) {
        statement.Append(QStringView(Parser.PendingText));
        statement.Append(Parser.Compact ? u' ' : u'\n');
    }
    Parser.PendingText.clear();

    // The statement trimmed, and a blank after it: how whitespace inside a statement collapses.
    auto trimAndBlank = [&statement]() {
        statement.Trim();
        statement.Append(u' ');
    };
    auto finishStatement = [&Parser, &statement]() {
        QStringView s = TrimControls(statement.Text());
        if (!s.isEmpty()) {
            if (Parser.ParseMode == 2 && SetsTerminator(s, Parser.Terminator)) {
            } else {
                if (Parser.ParseMode == 3 && s.endsWith(u';'))
                    s.chop(1);
                if (Parser.Compact)
                    s = TrimControls(s);
                // A lone ";" leaves nothing to run, nor does a text of comments in a dialect.
                if (!TrimControls(s).isEmpty() &&
                    (Parser.Dialect == TSQLDialect::None || !SkipSQLComments(s, Parser.Dialect).isEmpty()))
                    Parser.Statements.append(s.toString());
            }
        }
        statement.Clear();
    };
    auto appendOrdinary = [&Parser, &Reader, &statement, &trimAndBlank](const TToken &Token) {
        if (Token.TokenType != ttWhitespace) {
            statement.Append(Token.Text);
            return;
        }
        if (Parser.Compact) {
            if (!statement.IsEmpty())
                trimAndBlank();
            return;
        }
        const TToken *next = Reader.Peek();
        if (statement.IsEmpty() || IsWhitespaceOrEnd(next) || next->Text == Parser.Terminator)
            return;
        statement.Append(Token.Text);
    };

    TToken token;
    bool haveToken = Reader.Next(token);
    while (haveToken && token.TokenType != ttEnd) {
        switch (Parser.ParseMode) {
        case 0:
            if (token.TokenType == ttSymbol && token.Text == u";") {
                finishStatement();
                haveToken = Reader.Next(token);
                continue;
            }
            break;
        case 1:
            if (SameTextView(token.Text, u"GO")) {
                finishStatement();
                haveToken = Reader.Next(token);
                continue;
            }
            break;
        case 2:
            if (token.TokenType != ttWhitespace && ContinuesTerminator(Parser.Terminator, 0, token.Text)) {
                // The terminator may begin at any token that is not whitespace and run over the
                // tokens written directly after it; where it does not, the token is ordinary
                // and the next one is examined afresh, so ")$$" ends a statement as "END$$" does.
                qsizetype matched = token.Text.size();
                size_t ahead = 0;
                while (matched < Parser.Terminator.size()) {
                    const TToken *next = Reader.Peek(ahead);
                    if (IsWhitespaceOrEnd(next) || !ContinuesTerminator(Parser.Terminator, matched, next->Text))
                        break;
                    matched += next->Text.size();
                    ++ahead;
                }
                if (matched == Parser.Terminator.size()) {
                    for (size_t i = 0; i < ahead; ++i)
                        Reader.Next(token);
                    finishStatement();
                    haveToken = Reader.Next(token);
                    continue;
                }
            }
            break;
        case 3:
            if (token.TokenType == ttWhitespace) {
                qsizetype lineFeeds = token.Text.count(u'\n');
                TToken follow;
                bool haveFollow = false;
                bool exhausted = false;
                while (lineFeeds < 2) {
                    if (!Reader.Next(follow)) {
                        exhausted = true;
                        break;
                    }
                    if (follow.TokenType != ttWhitespace) {
                        haveFollow = true;
                        break;
                    }
                    lineFeeds += follow.Text.count(u'\n');
                }
                if (lineFeeds >= 2 || (haveFollow && statement.EndsWith(u'\n')))
                    finishStatement();
                else if (!statement.IsEmpty())
                    trimAndBlank();
                // The token that ended the collection is an ordinary one (or the end).
                if (haveFollow)
                    token = std::move(follow);
                haveToken = haveFollow || (!exhausted && Reader.Next(token));
                continue;
            }
            break;
        default:
            break;
        }
        appendOrdinary(token);
        haveToken = Reader.Next(token);
    }
    QStringView rest = statement.Text();
    if (Parser.Compact)
        rest = TrimControls(rest);
    if (!rest.isEmpty())
        Parser.PendingText = rest.toString();
}


// --- statements by a dialect's rules

// One token of a dialect splitter's source: where it lies, and how many MySQL conditional
// comments are open after it.
struct TDialectToken
{
    TQVRTokenType TokenType = ttNone;
    qsizetype Start = 0;
    qsizetype End = 0;
    int Conditional = 0;
};

// The tokens of a text read straight from its characters by a dialect's rules. Read coarsely, it
// gives only the tokens that can end a statement (one starting with the terminator's first
// character, and with LineStops whitespace holding a line break) and passes over the rest, eight
// characters at a time where no character can start a literal, a comment or the terminator.
class TDialectCharSource
{
public:
    TDialectCharSource(QStringView Text, const TDialectRules &Rules)
        : FText(Text), FRules(Rules), FLineStops(Rules.GoLines || Rules.SlashLines)
    {
    }

    QStringView Text() const { return FText; }

    void SetTerminator(QStringView Terminator)
    {
        // A terminator that begins with a character a token may hold inside (a word's, a number's
        // ".", the "&" of U&'...') or with a blank is looked for token by token.
        FCoarse = !Terminator.isEmpty() && Terminator[0].unicode() > 32 && !IsDialectWordChar(Terminator[0].unicode()) &&
                  Terminator[0] != u'.' && Terminator[0] != u'&';
        FStops.clear();
        for (char16_t c : {u'\'', u'"', u'-', u'/'})
            FStops.push_back(c);
        if (FRules.HashComments)
            FStops.push_back(u'#');
        if (FRules.ConditionalComments)
            FStops.push_back(u'*');
        if (FRules.BackquoteNames)
            FStops.push_back(u'`');
        if (FRules.BracketNames)
            FStops.push_back(u'[');
        if (FRules.DollarQuotes)
            FStops.push_back(u'$');
        if (FLineStops) {
            FStops.push_back(u'\r');
            FStops.push_back(u'\n');
        }
        if (FRules.Brackets) {
            FStops.push_back(u'(');
            FStops.push_back(u')');
        }
        FTerminatorFirst = FCoarse ? Terminator[0].unicode() : 0;
        if (FCoarse)
            FStops.push_back(FTerminatorFirst);
#ifdef __SSE2__
        // Padded with repeats, so that every search compares with the same number of them.
        for (size_t i = 0; i < std::size(FStopVectors); ++i)
            FStopVectors[i] = _mm_set1_epi16(short(FStops[std::min(i, FStops.size() - 1)]));
#endif
    }

    bool Next(TDialectToken &Token, bool Fine)
    {
        if (Fine || !FCoarse)
            return ReadAt(FPos, FConditional, Token);
        const qsizetype n = FText.size();
        const QChar *t = FText.data();
        for (;;) {
            qsizetype p = FindStop(FPos);
            if (p >= n) {
                FPos = n;
                return false;
            }
            if (t[p] == u'\'') {
                // A literal's prefix is the word written right before it (E'...', N'...').
                while (p > FPos && IsDialectWordChar(t[p - 1].unicode()))
                    --p;
            }
            if (!ReadAt(FPos = p, FConditional, Token))
                return false;
            const char16_t first = t[Token.Start].unicode();
            if (Token.TokenType == ttWhitespace || first == FTerminatorFirst ||
                (FRules.Brackets && Token.TokenType == ttSymbol && (first == u'(' || first == u')'))) {
                if (Token.TokenType != ttQuoted && Token.TokenType != ttComment)
                    return true;
            }
        }
    }

    // The token Ahead places after the last one read (0: the next), read afresh.
    bool Peek(size_t Ahead, TDialectToken &Token) const
    {
        qsizetype pos = FPos;
        int conditional = FConditional;
        for (size_t i = 0; i <= Ahead; ++i)
            if (!ReadAt(pos, conditional, Token))
                return false;
        return true;
    }

    void SeekTo(qsizetype Pos, int Conditional)
    {
        FPos = Pos;
        FConditional = Conditional;
    }

private:
    bool ReadAt(qsizetype &Pos, int &Conditional, TDialectToken &Token) const
    {
        if (Pos >= FText.size())
            return false;
        Token.Start = Pos;
        Pos = Token.End = DialectTokenEnd(FText, Pos, FRules, Conditional, Token.TokenType);
        Token.Conditional = Conditional;
        return true;
    }

    qsizetype FindStop(qsizetype Pos) const
    {
        const qsizetype size = FText.size();
        const char16_t *text = reinterpret_cast<const char16_t *>(FText.data());
#ifdef __SSE2__
        const __m128i *stops = FStopVectors;
        for (; Pos + 8 <= size; Pos += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + Pos));
            __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, stops[0]), _mm_cmpeq_epi16(v, stops[1])),
                                       _mm_or_si128(_mm_cmpeq_epi16(v, stops[2]), _mm_cmpeq_epi16(v, stops[3])));
            hit = _mm_or_si128(hit, _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, stops[4]), _mm_cmpeq_epi16(v, stops[5])),
                                                 _mm_or_si128(_mm_cmpeq_epi16(v, stops[6]), _mm_cmpeq_epi16(v, stops[7]))));
            if (FStops.size() > 8)
                hit = _mm_or_si128(hit, _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, stops[8]), _mm_cmpeq_epi16(v, stops[9])),
                                                     _mm_or_si128(_mm_cmpeq_epi16(v, stops[10]), _mm_cmpeq_epi16(v, stops[11]))));
            if (const int mask = _mm_movemask_epi8(hit))
                return Pos + __builtin_ctz(unsigned(mask)) / 2;
        }
#endif
        for (; Pos < size; ++Pos)
            for (char16_t stop : FStops)
                if (text[Pos] == stop)
                    return Pos;
        return size;
    }

    QStringView FText;
    const TDialectRules &FRules;
    bool FLineStops;
    bool FCoarse = false;
    char16_t FTerminatorFirst = 0;
    // At most 12: four of every dialect, five of the richest one, two line breaks and the terminator's.
    std::vector<char16_t> FStops;
#ifdef __SSE2__
    __m128i FStopVectors[12] = {};
#endif
    qsizetype FPos = 0;
    int FConditional = 0;
};

// The tokens of a text as a tokenizer reads them one by one.
class TDialectTokenSource
{
public:
    TDialectTokenSource(IQVRTokenizer &Tokenizer, QStringView Text) : FReader(Tokenizer, Text, 0) {}

    QStringView Text() const { return FReader.Text(); }
    void SetTerminator(QStringView) {}

    bool Next(TDialectToken &Token, bool)
    {
        if (FQueue.empty())
            return Read(Token);
        Token = FQueue.front();
        FQueue.pop_front();
        return true;
    }

    bool Peek(size_t Ahead, TDialectToken &Token)
    {
        while (FQueue.size() <= Ahead) {
            TDialectToken token;
            if (!Read(token))
                return false;
            FQueue.push_back(token);
        }
        Token = FQueue[Ahead];
        return true;
    }

    void SeekTo(qsizetype Pos, int Conditional)
    {
        FQueue.clear();
        FReader.SetPosition(Pos);
        FReader.Stream().OpenConditionalComments = Conditional;
    }

private:
    bool Read(TDialectToken &Token)
    {
        TQVRTokenRef token;
        if (!FReader.Next(token) || token.TokenType == ttEnd)
            return false;
        Token.TokenType = token.TokenType;
        Token.Start = token.Start;
        Token.End = token.End;
        Token.Conditional = FReader.Stream().OpenConditionalComments;
        return true;
    }

    TQVRTokenReader FReader;
    std::deque<TDialectToken> FQueue;
};

// The statements of a text where a dialect's client ends them, as stretches of the text.
// Terminators, GO and "/" lines end statements; a routine's BEGIN ... END and CASE ... END hold
// the ";" of its body; DELIMITER, SET TERM and the clients' own commands are no statements.
template <class TSource, class TSink>
class TDialectSplitter
{
public:
    // FirstLineStarts: the text's first character begins a line (a line command may stand there).
    // Sink(Start, End) takes each statement as it is found.
    TDialectSplitter(TSource &Source, const TDialectRules &Rules, QString &Terminator, bool CustomTerminator,
                     bool FirstLineStarts, TSink &Sink)
        : FSource(Source), FText(Source.Text()), FRules(Rules), FTerminator(Terminator), FCustom(CustomTerminator),
          FFirstLineStarts(FirstLineStarts), FSink(Sink),
          FLineCommands(Rules.GoLines || Rules.SlashLines || (Rules.DelimiterCommand && CustomTerminator) ||
                        Rules.BackslashCommands || Rules.RemarkLines)
    {
        FSource.SetTerminator(FTerminator);
    }

    // Where the text after the last statement begins.
    qsizetype PendingStart = 0;

    void Run()
    {
        ResetStatement();
        FStart = 0;
        // The first line starts at the text's first character that is no blank.
        if (FFirstLineStarts && FLineCommands)
            LineCommandAt(BlanksEnd(0), 0);
        TDialectToken token;
        while (FSource.Next(token, NeedsEveryToken())) {
            if (token.TokenType == ttWhitespace) {
                if (FLineCommands && HoldsLineBreak(token))
                    LineCommandAt(token.End, token.Conditional);
                continue;
            }
            if (token.TokenType != ttComment)
                OnSignificant(token);
        }
        PendingStart = FStart;
    }

    // The text after the last statement taken as one more statement.
    void FinishPending()
    {
        Finish(FStart, FText.size());
        FStart = PendingStart = FText.size();
        ResetStatement();
    }

private:
    enum TKind : quint8 { kPlain, kRoutine, kPlsql };

    QStringView TextOf(const TDialectToken &Token) const { return FText.sliced(Token.Start, Token.End - Token.Start); }

    bool HoldsLineBreak(const TDialectToken &Token) const
    {
        for (qsizetype i = Token.Start; i < Token.End; ++i)
            if (IsLineBreakCode(FText[i].unicode()))
                return true;
        return false;
    }

    bool NeedsEveryToken() const { return !FClassified || (FKind == kRoutine && FBlocks); }

    void ResetStatement()
    {
        FSignificant = FClassified = false;
        FKind = kPlain;
        FBlocks = FAfterAs = FBlockClosed = FEndCase = FAfterDot = false;
        FStep = FSeen = FDepth = FBrackets = 0;
    }

    bool IsConditionalMark(const TDialectToken &Token) const
    {
        // "/*!..." or "*/": the only symbols of more than one character.
        return Token.TokenType == ttSymbol && Token.End - Token.Start > 1;
    }

    void OnSignificant(const TDialectToken &Token)
    {
        const bool mark = IsConditionalMark(Token);
        if (!mark && MatchesTerminator(Token)) {
            if (TerminatorEnds()) {
                Finish(FStart, Token.Start);
                FStart = FTerminatorEnd;
                ResetStatement();
                // The mysql client ends a statement at its terminator inside a conditional
                // comment too, and the server reads the next statement on its own: no comment
                // is open where it begins, whether the text is read on or read again later.
                if (FTerminatorConditional > 0)
                    FSource.SeekTo(FTerminatorEnd, 0);
                return;
            }
            FSignificant = true;
            FAfterDot = false;
            return;
        }
        FSignificant = true;
        if (!FClassified && !mark)
            Classify(Token);
        if (FKind == kRoutine && FBlocks && Token.TokenType == ttWord && !FAfterDot)
            CountBlocks(Token);
        FAfterDot = Token.TokenType == ttSymbol && FText[Token.Start] == u'.';
        if (FRules.Brackets && Token.TokenType == ttSymbol) {
            if (FText[Token.Start] == u'(')
                ++FBrackets;
            else if (FText[Token.Start] == u')' && FBrackets > 0)
                --FBrackets;
        }
    }

    // True when the terminator begins with the token and runs over tokens written right after it;
    // those are read. FTerminatorEnd is where it ends, FTerminatorConditional the MySQL
    // conditional comments open after it.
    bool MatchesTerminator(const TDialectToken &Token)
    {
        if (FTerminator.isEmpty() || Token.TokenType == ttWhitespace || Token.TokenType == ttComment ||
            Token.TokenType == ttQuoted)
            return false;
        const QStringView first = TextOf(Token);
        if (first.size() > FTerminator.size() || !SameTextView(first, QStringView(FTerminator).first(first.size())))
            return false;
        qsizetype matched = first.size();
        qsizetype pos = Token.End;
        int conditional = Token.Conditional;
        size_t ahead = 0;
        while (matched < FTerminator.size()) {
            TDialectToken next;
            if (!FSource.Peek(ahead, next) || next.Start != pos || next.TokenType == ttWhitespace ||
                next.TokenType == ttComment || next.TokenType == ttQuoted)
                return false;
            const QStringView piece = TextOf(next);
            if (piece.size() > FTerminator.size() - matched ||
                !SameTextView(piece, QStringView(FTerminator).sliced(matched, piece.size())))
                return false;
            matched += piece.size();
            pos = next.End;
            conditional = next.Conditional;
            ++ahead;
        }
        TDialectToken skipped;
        for (size_t i = 0; i < ahead; ++i)
            FSource.Next(skipped, true);
        FTerminatorEnd = pos;
        FTerminatorConditional = conditional;
        return true;
    }

    bool TerminatorEnds() const
    {
        if (FKind == kPlsql || FBrackets > 0)
            return false;
        if (FKind == kRoutine && FBlocks)
            return FDepth == 0 && !(FRules.BodyAfterAs && FAfterAs && !FBlockClosed);
        return true;
    }

    // The next token that is neither whitespace nor a comment, when it is a word.
    QStringView NextWord()
    {
        TDialectToken next;
        for (size_t ahead = 0; FSource.Peek(ahead, next); ++ahead) {
            if (next.TokenType == ttWhitespace || next.TokenType == ttComment)
                continue;
            return next.TokenType == ttWord ? TextOf(next) : QStringView();
        }
        return {};
    }

    template <size_t N>
    static bool IsWord(QStringView Word, const char16_t (&Upper)[N])
    {
        return Word.size() == qsizetype(N - 1) && SameTextView(Word, QStringView(Upper, qsizetype(N - 1)));
    }
    template <size_t... N>
    static bool IsOneOf(QStringView Word, const char16_t (&...Words)[N])
    {
        return (IsWord(Word, Words) || ...);
    }
    static bool IsRoutineKind(QStringView Word)
    {
        return IsOneOf(Word, u"PROCEDURE", u"PROC", u"FUNCTION", u"TRIGGER", u"EVENT", u"PACKAGE");
    }

    // What kind of statement its first words make: a routine (whose body may hold ";"), a PL/SQL
    // block (which ends at a "/" line) or a plain statement.
    void Classify(const TDialectToken &Token)
    {
        const QStringView word = Token.TokenType == ttWord ? TextOf(Token) : QStringView();
        ++FSeen;
        switch (FStep) {
        case 0:
            if (IsOneOf(word, u"CREATE", u"RECREATE", u"ALTER"))
                FStep = 1;
            else if (FRules.PlsqlBlocks && IsOneOf(word, u"DECLARE", u"BEGIN"))
                Decide(kPlsql);
            else if (FRules.BodyAfterAs && IsWord(word, u"EXECUTE"))
                FStep = 2;
            else if (FRules.DelimiterCommand && IsWord(word, u"BEGIN") && IsWord(NextWord(), u"NOT"))
                Decide(kRoutine);
            else
                Decide(kPlain);
            return;
        case 1:
            if (IsRoutineKind(word) || (FRules.PlsqlBlocks && IsWord(word, u"TYPE")))
                Decide(FRules.PlsqlBlocks ? kPlsql : kRoutine);
            else if (IsWord(word, u"DEFINER"))
                FStep = 3;
            else if (!IsOneOf(word, u"OR", u"REPLACE", u"ALTER", u"TEMP", u"TEMPORARY", u"EDITIONABLE",
                                     u"NONEDITIONABLE", u"AGGREGATE", u"CONSTRAINT"))
                Decide(kPlain);
            return;
        case 2:
            Decide(IsWord(word, u"BLOCK") ? kRoutine : kPlain);
            return;
        default:
            // DEFINER = user@host, passed over up to the kind of object.
            if (IsRoutineKind(word))
                Decide(kRoutine);
            else if (IsOneOf(word, u"VIEW", u"TABLE") || FSeen > 16)
                Decide(kPlain);
            return;
        }
    }

    void Decide(TKind Kind)
    {
        FClassified = true;
        FKind = Kind;
        FBlocks = FRules.RoutineBlocks && FTerminator == u";";
    }

    void CountBlocks(const TDialectToken &Token)
    {
        const QStringView word = TextOf(Token);
        if (IsWord(word, u"BEGIN")) {
            if (!IsOneOf(NextWord(), u"TRAN", u"TRANSACTION", u"WORK", u"DISTRIBUTED", u"DIALOG", u"CONVERSATION"))
                ++FDepth;
        } else if (IsWord(word, u"CASE")) {
            if (FEndCase)
                FEndCase = false;
            else
                ++FDepth;
        } else if (IsWord(word, u"END")) {
            const QStringView next = NextWord();
            // END IF, END LOOP ... close what was never counted.
            if (IsOneOf(next, u"IF", u"LOOP", u"WHILE", u"REPEAT", u"FOR"))
                return;
            FEndCase = IsWord(next, u"CASE");
            if (FDepth > 0 && --FDepth == 0)
                FBlockClosed = true;
        } else if (FDepth == 0 && IsWord(word, u"AS")) {
            FAfterAs = true;
        }
    }

    // The line that starts at Pos, when it is a client's line command: GO and "/" end the
    // statement before them; DELIMITER, "\" commands, REM and PROMPT stand before a statement.
    void LineCommandAt(qsizetype Pos, int Conditional)
    {
        const qsizetype n = FText.size();
        if (Pos >= n)
            return;
        qsizetype lineEnd = -1;
        if ((FRules.GoLines && IsGoLine(Pos, lineEnd)) || (FRules.SlashLines && IsSlashLine(Pos, lineEnd))) {
            Finish(FStart, Pos);
        } else if (FSignificant) {
            return;
        } else if (FRules.DelimiterCommand && FCustom && IsWordAt(Pos, u"DELIMITER")) {
            lineEnd = LineEndAt(FText, Pos + 9);
            const QString terminator = TrimControlChars(FText.sliced(Pos + 9, lineEnd - Pos - 9));
            // DELIMITER with nothing after it changes nothing, as the client refuses it.
            if (!terminator.isEmpty()) {
                FTerminator = terminator;
                FSource.SetTerminator(FTerminator);
            }
        } else if ((FRules.BackslashCommands && FText[Pos] == u'\\') ||
                   (FRules.RemarkLines && (IsWordAt(Pos, u"REM") || IsWordAt(Pos, u"REMARK") ||
                                           IsWordAt(Pos, u"PROMPT") || IsWordAt(Pos, u"PRO")))) {
            lineEnd = LineEndAt(FText, Pos);
        } else {
            return;
        }
        FStart = lineEnd;
        ResetStatement();
        FSource.SeekTo(lineEnd, Conditional);
    }

    // The word at Pos, ended by a blank, a line break or the end of the text.
    bool IsWordAt(qsizetype Pos, QStringView Word) const
    {
        const qsizetype end = Pos + Word.size();
        return end <= FText.size() && SameTextView(FText.sliced(Pos, Word.size()), Word) &&
               (end == FText.size() || FText[end].unicode() <= 32);
    }

    qsizetype BlanksEnd(qsizetype Pos) const
    {
        while (Pos < FText.size() && FText[Pos].unicode() <= 32 && !IsLineBreakCode(FText[Pos].unicode()))
            ++Pos;
        return Pos;
    }

    bool AtLineEnd(qsizetype Pos) const { return Pos >= FText.size() || IsLineBreakCode(FText[Pos].unicode()); }

    // GO, a repeat count and a "--" comment may stand on the line.
    bool IsGoLine(qsizetype Pos, qsizetype &LineEnd) const
    {
        const qsizetype n = FText.size();
        if (Pos + 2 > n || !SameTextView(FText.sliced(Pos, 2), u"GO") || (Pos + 2 < n && IsDialectWordChar(FText[Pos + 2].unicode())))
            return false;
        qsizetype p = BlanksEnd(Pos + 2);
        while (p < n && IsDigitChar(FText[p]))
            ++p;
        p = BlanksEnd(p);
        if (p + 1 < n && FText[p] == u'-' && FText[p + 1] == u'-')
            p = LineEndAt(FText, p);
        LineEnd = p;
        return AtLineEnd(p);
    }

    bool IsSlashLine(qsizetype Pos, qsizetype &LineEnd) const
    {
        if (FText[Pos] != u'/')
            return false;
        LineEnd = BlanksEnd(Pos + 1);
        return AtLineEnd(LineEnd);
    }

    // The commands of isql that it runs itself and never sends.
    static bool IsIsqlCommand(QStringView Statement)
    {
        // The first two words, read no further.
        const auto word = [&Statement](qsizetype &Pos) {
            while (Pos < Statement.size() && Statement[Pos].unicode() <= 32)
                ++Pos;
            const qsizetype start = Pos;
            while (Pos < Statement.size() && Statement[Pos].unicode() > 32)
                ++Pos;
            return Statement.sliced(start, Pos - start);
        };
        qsizetype pos = 0;
        const QStringView first = word(pos);
        if (IsOneOf(first, u"SHOW", u"INPUT", u"OUTPUT", u"QUIT", u"EXIT", u"SHELL", u"HELP"))
            return true;
        if (!IsWord(first, u"SET"))
            return false;
        return IsOneOf(word(pos), u"SQL", u"AUTODDL", u"AUTO", u"NAMES", u"ECHO", u"BAIL", u"LIST", u"COUNT", u"HEADING",
                       u"PLAN", u"PLANONLY", u"STATS", u"TIME", u"WARNINGS", u"WNG", u"BLOB", u"BLOBDISPLAY", u"ROWCOUNT",
                       u"SQLDA_DISPLAY", u"EXPLAIN", u"PER_TABLE_STATS", u"KEEP_TRAN_PARAMS", u"MAXWIDTH",
                       u"EXEC_PATH_DISPLAY", u"AUTOTERM");
    }

    void Finish(qsizetype Start, qsizetype End)
    {
        while (Start < End && FText[Start].unicode() <= 32)
            ++Start;
        while (End > Start && FText[End - 1].unicode() <= 32)
            --End;
        if (!FSignificant || Start == End)
            return;
        const QStringView body = SkipDialectComments(FText.sliced(Start, End - Start), FRules);
        // Where DELIMITER is the client's line command, a statement starting with it is text.
        const char16_t first = body.isEmpty() ? 0 : body[0].unicode() | 0x20;
        if (FCustom && (first == u's' || (first == u'd' && !FRules.DelimiterCommand)) && SetsTerminator(body, FTerminator)) {
            FSource.SetTerminator(FTerminator);
            return;
        }
        if (FRules.IsqlCommands && IsIsqlCommand(body))
            return;
        FSink(Start, End);
    }

    TSource &FSource;
    QStringView FText;
    const TDialectRules &FRules;
    QString &FTerminator;
    bool FCustom;
    bool FFirstLineStarts;
    TSink &FSink;
    bool FLineCommands;
    qsizetype FStart = 0;
    qsizetype FTerminatorEnd = 0;
    int FTerminatorConditional = 0;
    bool FSignificant = false;
    bool FClassified = false;
    TKind FKind = kPlain;
    bool FBlocks = false;
    bool FAfterAs = false;
    bool FBlockClosed = false;
    bool FEndCase = false;
    bool FAfterDot = false;
    int FStep = 0;
    int FSeen = 0;
    int FDepth = 0;
    int FBrackets = 0;
};

// A statement with its comments left out and each run of whitespace one blank.
QString CompactStatement(QStringView Text, const TDialectRules &Rules)
{
    QString result;
    int conditional = 0;
    bool blank = false;
    for (qsizetype pos = 0; pos < Text.size();) {
        TQVRTokenType type;
        const qsizetype end = DialectTokenEnd(Text, pos, Rules, conditional, type);
        if (type == ttWhitespace) {
            blank = !result.isEmpty();
        } else if (type != ttComment) {
            if (blank)
                result += u' ';
            blank = false;
            result += Text.sliced(pos, end - pos);
        }
        pos = end;
    }
    return result;
}

// The statements of a text and where its pending text starts, read by characters from the
// standard tokenizer or token by token from any other.
template <class TSource, class TSink>
qsizetype SplitByDialect(TSource &Source, const TDialectRules &Rules, QString &Terminator, bool Custom, bool Finish,
                         bool FirstLineStarts, TSink &Sink)
{
    TDialectSplitter<TSource, TSink> splitter(Source, Rules, Terminator, Custom, FirstLineStarts, Sink);
    splitter.Run();
    if (Finish)
        splitter.FinishPending();
    return splitter.PendingStart;
}

// True when Pos begins a line: only blanks stand between it and a line break before it, or the
// start of a text whose first line StartLines says.
bool BeginsLine(QStringView Text, qsizetype Pos, bool StartLines)
{
    while (Pos > 0 && Text[Pos - 1].unicode() <= 32 && !IsLineBreakCode(Text[Pos - 1].unicode()))
        --Pos;
    return Pos == 0 ? StartLines : IsLineBreakCode(Text[Pos - 1].unicode());
}

} // namespace

TQVRSQLScriptParser::TQVRSQLScriptParser() : Tokenizer(std::make_shared<TQVRTokenizer>()) {}

TQVRSQLScriptParser::~TQVRSQLScriptParser() = default;

void TQVRSQLScriptParser::Reset()
{
    Statements.clear();
    PendingText.clear();
    FPendingBeginsLine = true;
    Terminator = QStringLiteral(";");
}

void TQVRSQLScriptParser::Parse(const QString &Text)
{
    if (!Tokenizer)
        throw EQVRException(QStringLiteral("Tokenizer is not defined"));
    if (auto *tokenizer = dynamic_cast<TQVRTokenizer *>(Tokenizer.get()))
        tokenizer->SetDialect(Dialect);
    if (Dialect != TSQLDialect::None && (ParseMode == 0 || ParseMode == 2)) {
        ParseDialect(Text, false, true);
        return;
    }
    if (Dialect == TSQLDialect::None && (ParseStandardTerminator(Text) || ParseStandardGo(Text) || ParseStandardBlankLines(Text)))
        return;
    Statements.clear();
    if (IsStandardTokenizer(*Tokenizer)) {
        const TDialectRules *rules = Dialect == TSQLDialect::None ? nullptr : &RulesOf(Dialect);
        TLookAheadReader<TStandardTokenReader, TSpanToken> reader(QStringView(Text), Compact, 0, rules);
        SplitTokens<TSpanToken>(*this, reader, Text);
        return;
    }
    TLookAheadReader<TQVRTokenReader, TQVRTokenRef> reader(*Tokenizer, QStringView(Text), quint8(Compact ? tfDropComments : 0));
    SplitTokens<TQVRTokenRef>(*this, reader, Text);
}

void TQVRSQLScriptParser::ParseEnd()
{
    if (PendingText.isEmpty())
        return;
    if (Dialect != TSQLDialect::None && (ParseMode == 0 || ParseMode == 2)) {
        const QStringList done = Statements;
        const QString pending = std::exchange(PendingText, QString());
        ParseDialect(pending, true, FPendingBeginsLine);
        Statements = done + Statements;
        return;
    }
    const QString rest = TrimControlChars(PendingText);
    PendingText.clear();
    if (!rest.isEmpty() && (Dialect == TSQLDialect::None || !SkipSQLComments(rest, Dialect).isEmpty()))
        Statements.append(rest);
}

void TQVRSQLScriptParser::ParseDialect(const QString &Text, bool Finish, bool FirstLineStarts)
{
    Statements.clear();
    QString joined;
    QStringView text(Text);
    bool firstLineStarts = FirstLineStarts;
    if (!PendingText.isEmpty()) {
        // The text carried over is read again with the new one: it began a statement.
        joined = PendingText + u'\n' + Text;
        text = joined;
        PendingText.clear();
        firstLineStarts = FPendingBeginsLine;
    }
    const TDialectRules &rules = RulesOf(Dialect);
    const bool custom = ParseMode == 2;
    if (ParseMode == 0)
        Terminator = QStringLiteral(";");
    auto sink = [this, text, &rules](qsizetype Start, qsizetype End) {
        const QStringView statement = text.sliced(Start, End - Start);
        Statements.append(Compact ? CompactStatement(statement, rules) : statement.toString());
    };
    qsizetype pendingStart;
    if (IsStandardTokenizer(*Tokenizer)) {
        TDialectCharSource source(text, rules);
        pendingStart = SplitByDialect(source, rules, Terminator, custom, Finish, firstLineStarts, sink);
    } else {
        TDialectTokenSource source(*Tokenizer, text);
        pendingStart = SplitByDialect(source, rules, Terminator, custom, Finish, firstLineStarts, sink);
    }
    const QStringView rest = TrimControls(text.sliced(pendingStart));
    if (!rest.isEmpty()) {
        PendingText = Compact ? CompactStatement(rest, rules) : rest.toString();
        FPendingBeginsLine = BeginsLine(text, rest.data() - text.data(), firstLineStarts);
    }
}

QList<TSQLStatementRange> SplitSQLStatements(QStringView Text, TSQLDialect Dialect)
{
    const TDialectRules &rules = RulesOf(Dialect);
    QString terminator = QStringLiteral(";");
    TDialectCharSource source(Text, rules);
    QList<TSQLStatementRange> ranges;
    auto sink = [&ranges](qsizetype Start, qsizetype End) { ranges.append(TSQLStatementRange{Start, End}); };
    SplitByDialect(source, rules, terminator, true, true, true, sink);
    return ranges;
}

bool TQVRSQLScriptParser::ParseStandardTerminator(const QString &Text)
{
    // Text carried over from the last Parse, and a terminator that the whitespace rule of the
    // loose form compares tokens with, are left to the token loop.
    const bool semicolons = ParseMode == 0 && (Compact || Terminator == u";");
    const bool custom = ParseMode == 2 && !Compact && IsPlainTerminator(Terminator);
    if ((!semicolons && !custom) || !PendingText.isEmpty() || !IsStandardTokenizer(*Tokenizer))
        return false;

    Statements.clear();
    const QStringView text(Text);
    TStandardScanner scanner(text, !Compact, custom ? Terminator[0] : QChar(u';'));
    TPiece piece;
    TPiece last;
    last.Kind = pkSemicolon;
    if (!Compact) {
        // A statement is its stretch of the text without the blanks at either end.
        qsizetype from = 0;
        while (scanner.Next(piece)) {
            last = piece;
            if (piece.Kind != pkSemicolon)
                continue;
            const QStringView s = TrimControls(text.sliced(from, piece.Start - from));
            from = piece.End;
            if (s.isEmpty())
                continue;
            if (!custom || !SetsTerminator(s, Terminator)) {
                Statements.append(s.toString());
            } else if (IsPlainTerminator(Terminator)) {
                scanner.SetTerminator(Terminator[0]);
            } else {
                // The rest of the text goes by tokens; a statement has just ended, so the
                // reading starts afresh at a token.
                TLookAheadReader<TStandardTokenReader, TSpanToken> reader(text, false, from);
                SplitTokens<TSpanToken>(*this, reader, Text);
                return true;
            }
        }
        // What follows the last ";" is kept from its first token that is not whitespace up to
        // its last one; a line comment keeps its line breaks.
        qsizetype end = text.size();
        if (last.Kind == pkOrdinary)
            while (end > last.Start && IsControlOrBlank(text[end - 1]))
                --end;
        while (from < end && IsControlOrBlank(text[from]))
            ++from;
        if (from < end) {
            PendingText = text.sliced(from, end - from).toString();
            if (last.QuoteSupplied)
                PendingText += text[last.Start];
        }
        return true;
    }

    // The compact form: comments go, and whitespace between two tokens becomes one blank.
    TStatementBuilder statement(text);
    bool blank = false;
    QStringView space;
    while (scanner.Next(piece)) {
        switch (piece.Kind) {
        case pkSemicolon:
            if (!statement.IsEmpty())
                Statements.append(statement.Text().toString());
            statement.Clear();
            blank = false;
            break;
        case pkWhitespace:
            blank = !statement.IsEmpty();
            space = text.sliced(piece.Start, piece.End - piece.Start);
            break;
        case pkComment:
            break;
        default:
            if (blank) {
                // A single blank right before the token is taken from the text, so that the
                // statement stays one stretch of it.
                if (space == u" " && space.data() + 1 == text.data() + piece.Start)
                    statement.Append(space);
                else
                    statement.Append(u' ');
                blank = false;
            }
            statement.Append(text.sliced(piece.Start, piece.End - piece.Start));
            if (piece.QuoteSupplied)
                statement.Append(text[piece.Start]);
            break;
        }
    }
    if (!statement.IsEmpty())
        PendingText = statement.Text().toString();
    return true;
}

bool TQVRSQLScriptParser::ParseStandardGo(const QString &Text)
{
    // The loose form drops whitespace before a token equal to the terminator; here that is done
    // for ";" only.
    if (ParseMode != 1 || Compact || !PendingText.isEmpty() || Terminator != u";" || !IsStandardTokenizer(*Tokenizer))
        return false;

    Statements.clear();
    const QStringView text(Text);
    const QChar *chars = text.data();
    const qsizetype size = text.size();
    // Whitespace right before a ";" token, which the statement leaves out.
    std::vector<std::pair<qsizetype, qsizetype>> cuts;
    qsizetype from = 0;
    TPieceWalker walker(text);
    qsizetype start;
    qsizetype pos;
    TStartClass startClass;
    while (walker.Next(start, pos, startClass)) {
        if (startClass == scWhitespace) {
            if (pos < size && chars[pos] == u';')
                cuts.emplace_back(start, pos);
        } else if (startClass == scWord && pos - start == 2 && (chars[start].unicode() | 0x20) == u'g' &&
                   (chars[start + 1].unicode() | 0x20) == u'o' && !JoinsInteger(text, start)) {
            const QStringView statement = TrimControls(text.sliced(from, start - from));
            if (!statement.isEmpty()) {
                const qsizetype begin = statement.data() - chars;
                Statements.append(JoinWithout(text, begin, begin + statement.size(), cuts, QChar()));
            }
            cuts.clear();
            from = pos;
        }
    }
    // What follows the last "GO" waits for the next text: without its leading and trailing
    // whitespace tokens (the line breaks a line comment ends with stay), with a closing quote the
    // text left out supplied.
    qsizetype begin = from;
    while (begin < size && chars[begin].unicode() <= 32)
        ++begin;
    qsizetype end = size;
    if (walker.LastWasWhitespace() && walker.LastStart() >= begin)
        end = walker.LastStart();
    if (begin < end)
        PendingText = JoinWithout(text, begin, end, cuts, walker.MissingQuote());
    return true;
}

bool TQVRSQLScriptParser::ParseStandardBlankLines(const QString &Text)
{
    if (ParseMode != 3 || Compact || !PendingText.isEmpty() || !IsStandardTokenizer(*Tokenizer))
        return false;

    Statements.clear();
    const QStringView text(Text);
    const QChar *chars = text.data();
    TSpanStatement statement(text);
    TPieceWalker walker(text);
    qsizetype start;
    qsizetype end;
    TStartClass startClass;
    while (walker.Next(start, end, startClass)) {
        if (startClass == scWhitespace) {
            const qsizetype lineFeeds = std::count(chars + start, chars + end, u'\n');
            // What follows the whitespace is a token that is not whitespace, or the end.
            if (lineFeeds >= 2 || statement.EndsWith(u'\n')) {
                if (!statement.IsEmpty()) {
                    const QString s = statement.Take(true);
                    if (!TrimControls(s).isEmpty())
                        Statements.append(s);
                }
            } else if (!statement.IsEmpty()) {
                statement.TrimAndBlank();
            }
        } else {
            statement.Append(start, end);
        }
    }
    if (!statement.IsEmpty())
        PendingText = statement.Take(false, walker.MissingQuote());
    return true;
}
