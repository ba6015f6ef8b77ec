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
            FPrevType = span.TokenType;
            return true;
        }
        if (span.TokenType == ttNone && (FFlags & tfDropStateless))
            continue;
        Token.TokenType = span.TokenType;
        Token.Own.clear();
        Token.Text = FStream.Text().sliced(span.Start, span.Length);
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
    // Reads from Start, where a token begins.
    TStandardTokenReader(QStringView Text, bool DropComments, qsizetype Start = 0)
        : FText(Text), FDropComments(DropComments), FPos(Start)
    {
    }

    bool Next(TSpanToken &Token)
    {
        if (ReadKept(FPos, Token)) {
            if (Token.TokenType == ttInteger) {
                // A word right after an integer joins it; anything else is read again next time.
                TSpanToken next;
                qsizetype after = FPos;
                if (ReadKept(after, next) && next.TokenType == ttWord) {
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
                // A lone ";" leaves nothing to run.
                if (!TrimControls(s).isEmpty())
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

} // namespace

TQVRSQLScriptParser::TQVRSQLScriptParser() : Tokenizer(std::make_shared<TQVRTokenizer>()) {}

TQVRSQLScriptParser::~TQVRSQLScriptParser() = default;

void TQVRSQLScriptParser::Reset()
{
    Statements.clear();
    PendingText.clear();
    Terminator = QStringLiteral(";");
}

void TQVRSQLScriptParser::Parse(const QString &Text)
{
    if (!Tokenizer)
        throw EQVRException(QStringLiteral("Tokenizer is not defined"));
    if (ParseStandardTerminator(Text) || ParseStandardGo(Text) || ParseStandardBlankLines(Text))
        return;
    Statements.clear();
    if (IsStandardTokenizer(*Tokenizer)) {
        TLookAheadReader<TStandardTokenReader, TSpanToken> reader(QStringView(Text), Compact);
        SplitTokens<TSpanToken>(*this, reader, Text);
        return;
    }
    TLookAheadReader<TQVRTokenReader, TQVRTokenRef> reader(*Tokenizer, QStringView(Text), quint8(Compact ? tfDropComments : 0));
    SplitTokens<TQVRTokenRef>(*this, reader, Text);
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
