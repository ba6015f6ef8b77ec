// The script tokenizer and the statement splitter on arbitrary input: every split mode, compact
// or not, custom terminators, every dialect, 8-bit text with NUL bytes and invalid UTF-8.
//
// Input: one byte of options, one byte choosing the dialect (its value modulo the number of
// dialects; None is the plain tokenizer's rules), then the script. Options: bits 0-1 the split
// mode, bit 2 compact, bit 3 read the script as 8-bit text instead of UTF-8, bits 4-5 the length of
// a custom terminator taken from the front of the script, bit 6 split twice (pending text carried
// over), bit 7 join the script object's statements.

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "zDBConnection.h"
#include "zDBScript.h"
#include "zDatabaseSettings.h"
#include "zParseScript.h"

namespace {

void Check(bool Condition)
{
    if (!Condition)
        std::abort();
}

// Without flags the tokens give back the text, except for the closing quote supplied to a
// quoted token that the text leaves open; a dialect supplies none.
void CheckTokensCoverText(const QString &Text, TSQLDialect Dialect)
{
    TQVRTokenizer tokenizer;
    tokenizer.SetDialect(Dialect);
    const TQVRTokenDynArray tokens = tokenizer.Tokenize(Text, 0);
    Check(!tokens.isEmpty() && tokens.last().TokenType == ttEnd);
    QString joined;
    for (const TQVRToken &token : tokens) {
        Check(token.TokenType == ttEnd || !token.Text.isEmpty());
        joined += token.Text;
    }
    if (joined != Text) {
        Check(Dialect == TSQLDialect::None && tokens.size() >= 2 && tokens[tokens.size() - 2].TokenType == ttQuoted);
        Check(joined.chopped(1) == Text);
    }
    for (quint8 flags : {quint8(0x7F), quint8(tfCollapseWhitespace | tfUnquote), quint8(tfDropComments | tfOneNumberType)})
        tokenizer.Tokenize(Text, flags);
}

// The tokenizer of this unit under another type: the splitter reads it token by token, the
// general way, where it reads the standard tokenizer by characters.
class TTokenByTokenTokenizer : public TQVRTokenizer
{
};

// Splits the text in one go, or in two halves with the pending text carried over.
void Split(TQVRSQLScriptParser &Parser, const QString &Text, bool Halves)
{
    if (!Halves) {
        Parser.Parse(Text);
        return;
    }
    const qsizetype half = Text.size() / 2;
    Parser.Parse(Text.left(half));
    Parser.Parse(Text.mid(half));
}

// The statements of a dialect as ranges of the text: in order, inside it, none empty, and the
// same statements as the parser gives when it takes the text as a whole script.
void CheckStatementRanges(const QString &Text, TSQLDialect Dialect)
{
    const QList<TSQLStatementRange> ranges = SplitSQLStatements(Text, Dialect);
    qsizetype last = 0;
    QStringList texts;
    for (const TSQLStatementRange &range : ranges) {
        Check(range.Start >= last && range.End > range.Start && range.End <= Text.size());
        last = range.End;
        texts.append(Text.mid(range.Start, range.End - range.Start));
    }
    TQVRSQLScriptParser parser;
    parser.ParseMode = 2;
    parser.Compact = false;
    parser.Dialect = Dialect;
    parser.Parse(Text);
    parser.ParseEnd();
    Check(parser.Statements == texts);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    if (Size < 2)
        return 0;
    const uint8_t options = Data[0];
    const auto dialect = TSQLDialect(Data[1] % (quint8(TSQLDialect::Access) + 1));
    const char *bytes = reinterpret_cast<const char *>(Data + 2);
    const qsizetype length = qsizetype(Size - 2);
    QString text = (options & 8) ? QString::fromLatin1(bytes, length) : QString::fromUtf8(bytes, length);
    const qsizetype terminatorLength = std::min<qsizetype>((options >> 4) & 3, text.size());

    CheckTokensCoverText(text, dialect);
    if (dialect != TSQLDialect::None)
        CheckStatementRanges(text, dialect);

    TQVRSQLScriptParser parser;
    parser.ParseMode = options & 3;
    parser.Compact = options & 4;
    parser.Dialect = dialect;
    if (terminatorLength > 0) {
        parser.Terminator = text.left(terminatorLength);
        text.remove(0, terminatorLength);
    }
    TQVRSQLScriptParser general;
    general.Tokenizer = std::make_shared<TTokenByTokenTokenizer>();
    general.ParseMode = parser.ParseMode;
    general.Compact = parser.Compact;
    general.Terminator = parser.Terminator;
    general.Dialect = dialect;
    Split(parser, text, options & 64);
    Split(general, text, options & 64);
    // Reading by characters and reading token by token split alike.
    Check(general.Statements == parser.Statements);
    Check(general.PendingText == parser.PendingText);
    Check(general.Terminator == parser.Terminator);
    for (const QString &statement : parser.Statements)
        Check(!statement.isEmpty());

    // The script object of a connection splits in the custom-terminator mode and keeps a last
    // statement without a terminator.
    static const char *const drivers[] = {"", "odbc", "sqlite", "postgresql", "mysql", "interbase", "oracle",
                                          "mssqlserver", "msaccess97"};
    auto connection = std::make_unique<TDBConnection>();
    connection->DatabaseSettings->drivername = QString::fromLatin1(drivers[quint8(dialect)]);
    connection->DatabaseSettings->TERMINATOR = parser.Terminator;
    connection->DatabaseSettings->QUOTE = QStringLiteral("'");
    TDBScript script(connection.get());
    script.JoinStatements = options & 128;
    script.SetScriptText(text);
    script.Preprocess();
    script.SplitStatements();
    return 0;
}
