#include "zDBScript.h"

#include "zDBConnection.h"
#include "zDatabaseSettings.h"
#include "zParseScript.h"
#include "zSQLTextUtils.h"
#include "zStringUtils.h"

QVR_CLASS_IMPL(TQVRStatement, TQVRObject)
QVR_CLASS_IMPL(TDBScript, TQVRObject)

namespace {

const QString LineBreak = QStringLiteral("\r\n");

// A statement written after a comment is known by its first word all the same.
bool IsContinuation(const QString &Statement, TSQLDialect Dialect)
{
    static const QStringList starts = {QStringLiteral("CREATE "), QStringLiteral("ALTER "), QStringLiteral("DROP ")};
    const QString trimmed =
        TrimControlChars(Dialect == TSQLDialect::None ? QStringView(Statement) : SkipSQLComments(Statement, Dialect));
    for (const QString &start : starts)
        if (StartsWithText(trimmed, start))
            return false;
    return true;
}

} // namespace

TDBScript::TDBScript(TDBConnection *Connection) : Connection(Connection) {}

TDBScript::~TDBScript()
{
    FreeStatements();
}

QString TDBScript::ScriptText() const
{
    QString text;
    for (const QString &line : Script) {
        text += line;
        text += u'\n';
    }
    return text;
}

void TDBScript::SetScriptText(const QString &Text)
{
    SetStringsText(Script, Text);
}

void TDBScript::Preprocess()
{
    // Comments go as the connection's system reads them, so that a comment mark inside a routine
    // body or a MySQL conditional comment (which holds a statement) stays.
    if (const TSQLDialect dialect = Dialect(); dialect != TSQLDialect::None) {
        SetScriptText(StripSQLDialectComments(ScriptText(), dialect));
        return;
    }
    // Without a dialect the plain stripping runs, which ends every line it gives with CR LF:
    // those are the script's lines.
    const TQVRDatabaseSettings &settings = *Connection->DatabaseSettings;
    const QString quote = settings.QUOTE.left(1);
    Script = StripSQLComments(ScriptText(), quote, quote, QStringLiteral("'"), SQLCommentSyntaxOf(settings)).split(LineBreak);
    Script.removeLast();
}

TSQLDialect TDBScript::Dialect() const
{
    const QString &driver = Connection->DatabaseSettings->drivername;
    return driver.isEmpty() ? TSQLDialect::None : SQLDialectOfDriver(driver);
}

QString TDBScript::Terminator() const
{
    QString terminator = Connection->DatabaseSettings->TERMINATOR;
    terminator.remove(QStringLiteral("#10"));
    terminator.remove(QStringLiteral("#13"));
    return terminator;
}

void TDBScript::SplitStatements()
{
    TQVRSQLScriptParser parser;
    parser.Reset();
    parser.Terminator = Terminator();
    parser.ParseMode = 2;
    parser.Compact = false;
    // Each connection splits as its own system's client does.
    parser.Dialect = Dialect();
    parser.Parse(ScriptText());
    // The last statement needs no terminator: a script that simply ends is complete, and
    // dropping its last statement would lose work without a word.
    parser.ParseEnd();
    AddStatements(parser.Statements, JoinStatements);
}

void TDBScript::AddStatements(const QStringList &Texts, bool Join)
{
    const TSQLDialect dialect = Dialect();
    const QString terminator = Terminator();
    TQVRStatement *last = nullptr;
    for (const QString &sql : Texts) {
        if (last && Join && IsContinuation(sql, dialect)) {
            last->SQL += terminator + LineBreak + sql;
            continue;
        }
        Statements.push_back(std::make_unique<TQVRStatement>());
        last = Statements.back().get();
        last->SQL = sql;
    }
}

void TDBScript::FreeStatements()
{
    while (!Statements.empty())
        Statements.pop_back();
}
