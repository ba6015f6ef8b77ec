#pragma once

// The script tokenizer and the statement splitter built on it. The tokenizer is a character-
// class machine: the first character of a token picks a state from a 256-entry table, and that
// state reads the rest of the token. Characters beyond the 8-bit range read as letters.

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QtGlobal>

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "zNamedObject.h"

enum TQVRTokenType : quint8 {
    ttNone = 0,
    ttEnd = 1,
    ttReal = 2,
    ttInteger = 3,
    ttNumber = 5,
    ttSymbol = 6,
    ttQuoted = 7,
    ttWord = 9,
    ttWhitespace = 11,
    ttComment = 12
};

struct TQVRToken
{
    QString Text;
    TQVRTokenType TokenType = ttNone;
};
using TQVRTokenDynArray = QList<TQVRToken>;

// The client conventions a script is written in: how its comments and literals read and where
// its statements end, as the system's own command-line client reads them (the mysql client's
// DELIMITER, psql's dollar quotes and backslash commands, isql's SET TERM, SQL*Plus's "/" lines,
// sqlcmd's GO lines, the sqlite3 shell's trigger bodies). None reads as the plain tokenizer does.
enum class TSQLDialect : quint8 {
    None = 0,
    Generic,
    SQLite,
    PostgreSQL,
    MySQL,
    InterBase,
    Oracle,
    SQLServer,
    Access
};

// The dialect of a definition's driver name ("sqlite", "dbisam4", "postgresql", ...); Generic for a
// name it does not know.
TSQLDialect SQLDialectOfDriver(QStringView DriverName);

// Where one statement lies in a text: from Start up to End, without the whitespace around it.
struct TSQLStatementRange
{
    qsizetype Start = 0;
    qsizetype End = 0;
};

// The statements of a text as the dialect's client would run them: ended by ";" (or the
// terminator a DELIMITER or SET TERM command sets), by a GO line or by a "/" line, with routine
// bodies whole; client commands and texts of nothing but comments are left out. A last statement
// without its terminator counts.
QList<TSQLStatementRange> SplitSQLStatements(QStringView Text, TSQLDialect Dialect);
// The statement from its first token that is neither whitespace nor a comment, so that a
// statement written after a comment is still known by its first word.
QStringView SkipSQLComments(QStringView Statement, TSQLDialect Dialect);
// The text with every literal and quoted name (read by the dialect: E'...', $$...$$, `...`,
// [...]) appended to Literals, with its quotes, and replaced by the placeholder "%s" + its index
// + "%" that RestoreLiterals and the CREATE TABLE parser read; comments become a blank.
QString ExtractSQLLiterals(QStringView Text, TSQLDialect Dialect, QStringList &Literals);
// The text with each literal and quoted name, read by the dialect and with its quotes, as Map
// gives it; the rest stands as it is.
QString MapSQLQuoted(QStringView Text, TSQLDialect Dialect, const std::function<QString(QStringView)> &Map);
// The text without its comments as the dialect reads them: its literals, quoted names, routine
// bodies in dollar quotes and MySQL's conditional comments (which hold statement text) kept; a
// block comment's line breaks stay.
QString StripSQLDialectComments(QStringView Text, TSQLDialect Dialect);

// Bits of the Tokenize flags.
enum TQVRTokenizeFlag : quint8 {
    tfDropStateless = 1,
    tfDropWhitespace = 2,
    tfDropComments = 4,
    tfNoEndToken = 8,
    tfCollapseWhitespace = 16,
    tfOneNumberType = 32,
    tfUnquote = 64
};

// The characters of a text read one at a time, with the last one read put back on demand.
class TQVRCharStream
{
public:
    explicit TQVRCharStream(QStringView Text) : FText(Text) {}

    bool AtEnd() const { return FPos >= FText.size(); }
    bool Read(QChar &C)
    {
        if (FPos >= FText.size())
            return false;
        C = FText[FPos++];
        return true;
    }
    // The next character without reading it; false at the end.
    bool Peek(QChar &C) const
    {
        if (FPos >= FText.size())
            return false;
        C = FText[FPos];
        return true;
    }
    void PutBack(qsizetype Count = 1) { FPos -= Count; }
    void Skip(qsizetype Count = 1) { FPos += Count; }
    qsizetype Position() const { return FPos; }
    void SetPosition(qsizetype Pos) { FPos = Pos; }
    QStringView Text() const { return FText; }
    // How many MySQL conditional comments ("/*!" ... "*/") are open at the current position; their
    // inside is read as statement text.
    int OpenConditionalComments = 0;

private:
    QStringView FText;
    qsizetype FPos = 0;
};

// One token as a state reads it: where it lies in the stream and its type. A quoted token
// that runs to the end of the text gets its closing quote supplied.
struct TQVRTokenSpan
{
    qsizetype Start = 0;
    qsizetype Length = 0;
    TQVRTokenType TokenType = ttNone;
    bool QuoteSupplied = false;
};

class TQVRTokenizer;

// A reference-counted object (held by std::shared_ptr) with identity, a text form and no copy.
class TQVRAbstractObject : public TQVRObject
{
public:
    QVR_CLASS(TQVRAbstractObject)

    virtual bool IsEqual(const TQVRAbstractObject *Other) const;
    // Always raises "Clonning is not supported by this class".
    virtual std::shared_ptr<TQVRAbstractObject> Clone() const;
    // The class name, a blank and the address in angle brackets.
    virtual QString AsText() const;
};

class IQVRTokenizer
{
public:
    virtual ~IQVRTokenizer() = default;
    // Every token of the text, with the flags (TQVRTokenizeFlag bits) applied.
    virtual TQVRTokenDynArray Tokenize(const QString &Text, quint8 Flags) = 0;
    // The incremental form: the next unfiltered token of the stream; false at its end. The
    // splitter reads a script this way so that no token list of the whole script is built.
    virtual bool ReadToken(TQVRCharStream &Stream, TQVRTokenSpan &Token) = 0;
};

class TQVRTokenizerState
{
public:
    virtual ~TQVRTokenizerState() = default;
    // Reads the token that begins with First (already read from the stream) and puts back the
    // first character that does not belong to it.
    virtual void NextToken(TQVRCharStream &Stream, QChar First, TQVRTokenSpan &Token, TQVRTokenizer &Tokenizer) = 0;
};

// Characters that a state accepts after the first one.
class TQVRCharTableState : public TQVRTokenizerState
{
public:
    void SetChars(int First, int Last, bool Accepts);
    // True once SetChars changed the characters given at construction.
    bool IsCustomized() const { return FCustomized; }
    bool Accepts(QChar C) const { return C.unicode() < 256 ? FChars[C.unicode()] : FAcceptsWide; }
    void NextToken(TQVRCharStream &Stream, QChar First, TQVRTokenSpan &Token, TQVRTokenizer &Tokenizer) override;

protected:
    explicit TQVRCharTableState(TQVRTokenType TokenType, bool AcceptsWide)
        : FTokenType(TokenType), FAcceptsWide(AcceptsWide)
    {
    }
    // Ends the set-up of a constructor: what SetChars did so far is the standard set.
    void MarkStandard() { FCustomized = false; }

private:
    std::array<bool, 256> FChars{};
    bool FCustomized = false;
    TQVRTokenType FTokenType;
    bool FAcceptsWide;
};

class TQVRWhitespaceState : public TQVRCharTableState
{
public:
    TQVRWhitespaceState();
};

class TQVRWordState : public TQVRCharTableState
{
public:
    TQVRWordState();
};

class TQVRNumberState : public TQVRTokenizerState
{
public:
    void NextToken(TQVRCharStream &Stream, QChar First, TQVRTokenSpan &Token, TQVRTokenizer &Tokenizer) override;
};

class TQVRQuoteState : public TQVRTokenizerState
{
public:
    void NextToken(TQVRCharStream &Stream, QChar First, TQVRTokenSpan &Token, TQVRTokenizer &Tokenizer) override;
    virtual QString Quote(const QString &Text, QChar QuoteChar) const;
    virtual QString Unquote(const QString &Text, QChar QuoteChar) const;
};

// Reads to the end of the line and leaves the line break in the stream.
class TQVRCommentState : public TQVRTokenizerState
{
public:
    void NextToken(TQVRCharStream &Stream, QChar First, TQVRTokenSpan &Token, TQVRTokenizer &Tokenizer) override;
};

// "/*" block and "//" line comments; any other "/" is a symbol.
class TQVRCppCommentState : public TQVRCommentState
{
public:
    void NextToken(TQVRCharStream &Stream, QChar First, TQVRTokenSpan &Token, TQVRTokenizer &Tokenizer) override;
};

class TQVRSymbolNode;
using TQVRSymbolNodeArray = std::vector<std::unique_ptr<TQVRSymbolNode>>;

class TQVRSymbolNode
{
public:
    TQVRSymbolNode(QChar Char, TQVRSymbolNode *Parent) : FChar(Char), FParent(Parent) {}
    virtual ~TQVRSymbolNode() = default;

    QChar Char() const { return FChar; }
    TQVRSymbolNode *Parent() const { return FParent; }
    bool Valid = false;
    // The child for the character; nullptr when there is none.
    virtual TQVRSymbolNode *FindChild(QChar C) const;
    // The child for the character, created when missing.
    virtual TQVRSymbolNode *EnsureChild(QChar C);

protected:
    QChar FChar;
    TQVRSymbolNode *FParent;
    // Filled from the front; at most 256 entries.
    TQVRSymbolNodeArray FChildren;
};

// One child per 8-bit code, each a complete symbol, looked up directly by code.
class TQVRSymbolRootNode : public TQVRSymbolNode
{
public:
    TQVRSymbolRootNode();
    TQVRSymbolNode *FindChild(QChar C) const override;
    TQVRSymbolNode *EnsureChild(QChar C) override;
};

class TQVRSymbolState : public TQVRTokenizerState
{
public:
    TQVRSymbolState();
    void NextToken(TQVRCharStream &Stream, QChar First, TQVRTokenSpan &Token, TQVRTokenizer &Tokenizer) override;
    void AddSymbol(const QString &Text);
    // True once a symbol beyond the standard ones was added.
    bool IsCustomized() const { return FCustomized; }

private:
    TQVRSymbolRootNode FRoot;
    bool FCustomized = false;
};

class TQVRTokenizer : public TQVRAbstractObject, public IQVRTokenizer
{
public:
    QVR_CLASS(TQVRTokenizer)

    TQVRTokenizer();
    ~TQVRTokenizer() override;

    TQVRTokenDynArray Tokenize(const QString &Text, quint8 Flags) override;
    bool ReadToken(TQVRCharStream &Stream, TQVRTokenSpan &Token) override;
    // Points the table entries First..Last (codes 0-255) at the state (not owned; nullptr
    // leaves those characters without a state).
    void SetCharState(int First, int Last, TQVRTokenizerState *State);
    // True while the table and the states keep the set-up of construction; the splitter then
    // reads the text by characters instead of by tokens.
    bool IsStandard() const;
    // With a dialect every token is read by the dialect's rules (comments, quoted texts and
    // literals as its client reads them), whatever the table holds; None restores the table.
    void SetDialect(TSQLDialect Dialect);
    TSQLDialect Dialect() const { return FDialect; }

    TQVRCommentState *CommentState() const { return FCommentState.get(); }
    TQVRNumberState *NumberState() const { return FNumberState.get(); }
    TQVRQuoteState *QuoteState() const { return FQuoteState.get(); }
    TQVRSymbolState *SymbolState() const { return FSymbolState.get(); }
    TQVRWhitespaceState *WhitespaceState() const { return FWhitespaceState.get(); }
    TQVRWordState *WordState() const { return FWordState.get(); }

    // ReadToken by this tokenizer's table; inline for the splitter's loop.
    bool ReadTableToken(TQVRCharStream &Stream, TQVRTokenSpan &Token)
    {
        QChar first;
        Token.Start = Stream.Position();
        Token.Length = 0;
        Token.QuoteSupplied = false;
        if (FDialect != TSQLDialect::None)
            return ReadDialectToken(Stream, Token);
        if (!Stream.Read(first))
            return false;
        TQVRTokenizerState *state = first.unicode() < 256 ? FTable[first.unicode()] : FWordState.get();
        if (!state) {
            Token.Length = 1;
            Token.TokenType = ttNone;
            return true;
        }
        state->NextToken(Stream, first, Token, *this);
        return true;
    }

private:
    bool ReadDialectToken(TQVRCharStream &Stream, TQVRTokenSpan &Token);

    std::array<TQVRTokenizerState *, 256> FTable{};
    bool FTableCustomized = false;
    TSQLDialect FDialect = TSQLDialect::None;
    std::unique_ptr<TQVRCommentState> FCommentState;
    std::unique_ptr<TQVRNumberState> FNumberState;
    std::unique_ptr<TQVRQuoteState> FQuoteState;
    std::unique_ptr<TQVRSymbolState> FSymbolState;
    std::unique_ptr<TQVRWhitespaceState> FWhitespaceState;
    std::unique_ptr<TQVRWordState> FWordState;
};

// One token after the flags: its text is a view into the text being read, or into Own when
// the flags made a text of their own (a joined number and word, a supplied closing quote).
struct TQVRTokenRef
{
    TQVRTokenType TokenType = ttNone;
    QStringView Text;
    QString Own;
    // Where the token lies in the text read (End is past its last character); -1 for the end token.
    qsizetype Start = -1;
    qsizetype End = -1;
};

// Reads the tokens of a text one at a time with the Tokenize flags applied; Tokenize and the
// statement splitter share it, so both see exactly the same tokens.
class TQVRTokenReader
{
public:
    TQVRTokenReader(IQVRTokenizer &Tokenizer, QStringView Text, quint8 Flags);
    // The next token; false once the end token (or, with tfNoEndToken, the last token) was given.
    bool Next(TQVRTokenRef &Token);
    // Reading goes on at Pos, where a token begins, with no token read ahead kept.
    void SetPosition(qsizetype Pos);
    QStringView Text() const { return FStream.Text(); }
    TQVRCharStream &Stream() { return FStream; }

private:
    bool TakeKept(TQVRTokenRef &Token);
    bool ReadKept(TQVRTokenRef &Token);

    IQVRTokenizer &FTokenizer;
    TQVRTokenizer *FTableTokenizer = nullptr;
    TQVRCharStream FStream;
    quint8 FFlags;
    TQVRTokenType FPrevType = ttNone;
    bool FHasPending = false;
    TQVRTokenRef FPending;
    bool FEndGiven = false;
};

class TQVRSQLScriptParser
{
public:
    TQVRSQLScriptParser();
    ~TQVRSQLScriptParser();

    QString Terminator = QStringLiteral(";");
    // 0 ";", 1 "GO", 2 custom terminator (changed by SET TERM and DELIMITER), 3 blank line.
    quint8 ParseMode = 0;
    // With a dialect, comments and literals read as its client reads them in every mode; in the
    // ";" and custom-terminator modes statements also end where that client ends them (routine
    // bodies whole, GO and "/" lines, the mysql client's DELIMITER line), client commands and
    // texts of nothing but comments are no statements, and a statement is the stretch of the
    // text it covers. A tokenizer of this unit is read in the parser's dialect.
    TSQLDialect Dialect = TSQLDialect::None;
    bool Compact = true;
    std::shared_ptr<IQVRTokenizer> Tokenizer;
    // Text after the last terminator, carried into the next Parse.
    QString PendingText;
    QStringList Statements;

    // Replaces Statements with the statements of the text; raises "Tokenizer is not defined"
    // without a tokenizer.
    void Parse(const QString &Text);
    // Takes the pending text as the last statement, as a script that ends without its last
    // terminator means it; in a dialect, a pending text of nothing but comments is none.
    void ParseEnd();
    void Reset();
    qsizetype Count() const { return Statements.size(); }
    QString Statement(qsizetype Index) const { return Statements.value(Index); }

private:
    // The ";" and custom-terminator modes with a dialect; with Finish the pending text is the
    // last statement. FirstLineStarts: the text's first character begins a line.
    void ParseDialect(const QString &Text, bool Finish, bool FirstLineStarts);
    // The pending text of a dialect begins a line of the script (a line command may stand there).
    bool FPendingBeginsLine = true;
    // The ";" mode, and the custom-terminator mode without compacting while the terminator is one
    // character that is always a symbol of its own, over the standard tokenizer, read by
    // characters; true when it applied.
    bool ParseStandardTerminator(const QString &Text);
    // The "GO" mode over the standard tokenizer without compacting, read by characters; true
    // when it applied.
    bool ParseStandardGo(const QString &Text);
    // The blank-line mode over the standard tokenizer without compacting, read by characters;
    // true when it applied.
    bool ParseStandardBlankLines(const QString &Text);
};

