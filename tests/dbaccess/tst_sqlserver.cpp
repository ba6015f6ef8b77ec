// The SQL Server driver. No SQL Server runs here: the driver's own code runs over the recording
// connection with canned catalogue rows, its connection strings are read back from the native
// layer, and its failures go through the real FreeTDS ODBC driver against local ports. With
// CORVANTHE_MSSQL_SERVER (and CORVANTHE_MSSQL_DATABASE, CORVANTHE_MSSQL_USER,
// CORVANTHE_MSSQL_PASSWORD) set, the live test runs against that server.

#include <QRegularExpression>
#include <QSet>
#include <QFile>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "ModelComparer.h"
#include "RestructureErrors.h"
#include "TestEngines.h"
#include "dbaccess/renamedobjects.h"
#include "model/modelfixture.h"
#include "zDomain.h"
#include "zIndex.h"
#include "zRelationship.h"
#include "zSequence.h"
#include "zView.h"
#include "zDBDriverFactory.h"
#include "zDBQuery.h"
#include "zDBScript.h"
#include "zDatabaseSettings.h"
#include "zMiscUtils.h"
#include "zQVRException.h"
#include "zQtSqlConnection.h"
#include "zRecordingConnection.h"
#include "zSQLServerDriver.h"
#include "zSettingsList.h"
#include "zTrigger.h"

namespace {

// The driver with its parameter step open to the test.
class TTestSQLServer : public TSQLServerConnection
{
public:
    using TSQLServerConnection::SetConnectParams;
};

// A port on 127.0.0.1 that answers every connection with bytes that are no TDS packet, then
// closes it; or, made with Garbage false, a port that was free and is closed again.
class TLocalPort
{
public:
    // Binds a TCP socket to the loopback address with port zero, so the kernel picks a free port,
    // and reads the chosen number back with getsockname. With Garbage false the socket is closed
    // at once, which leaves a port number that nothing listens on, so a connection to it is
    // refused. With Garbage true the socket listens with a backlog of 8, and a thread serves every
    // client until the destructor stops it.
    explicit TLocalPort(bool Garbage)
    {
        FSocket = ::socket(AF_INET, SOCK_STREAM, 0);
        // Value-initialised, so sin_port is zero and the kernel chooses the port at bind; every
        // other field the address does not set stays zero.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(FSocket, reinterpret_cast<sockaddr *>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(FSocket, reinterpret_cast<sockaddr *>(&address), &length);
        // getsockname gives the port in network byte order; ntohs turns it into the host number
        // the tests put into the server name.
        FPort = ntohs(address.sin_port);
        // The port number is kept after the close: FPort stays valid and FSocket becomes -1, so
        // the destructor neither closes nor joins anything.
        if (!Garbage) {
            ::close(FSocket);
            FSocket = -1;
            return;
        }
        ::listen(FSocket, 8);
        // The thread captures this, so the object must outlive it, which the destructor's join
        // ensures. It blocks in accept, answers each client once and closes it; a failed accept,
        // as after the destructor's shutdown, ends the loop, and FStop is checked before every new
        // accept.
        FThread = std::thread([this] {
            while (!FStop) {
                const int client = ::accept(FSocket, nullptr, nullptr);
                if (client < 0)
                    break;
                // sizeof counts every byte of the array, the embedded zero byte and the
                // terminating one included, so all of them are written, where a strlen would stop
                // at the first zero. The (void)! form discards write's result without an
                // unused-result warning.
                static const char garbage[] = "HTTP/1.0 400 Bad Request\r\n\r\n\xff\xfe\x00\x01 nothing here";
                (void)!::write(client, garbage, sizeof garbage);
                ::close(client);
            }
        });
    }
    // FStop is set before the socket is shut down, so the thread leaves its loop once accept
    // returns. The shutdown is what wakes the accept the thread is blocked in; joining first would
    // wait for a client that never comes. For a closed port FSocket is -1 and no thread was
    // started, so neither step runs.
    ~TLocalPort()
    {
        FStop = true;
        if (FSocket >= 0) {
            ::shutdown(FSocket, SHUT_RDWR);
            ::close(FSocket);
        }
        if (FThread.joinable())
            FThread.join();
    }
    // The port in host byte order, set in both modes, ready to go behind the comma in a server
    // name.
    int Port() const { return FPort; }

private:
    // The listening socket's descriptor; -1 when none is open, which is also how the destructor
    // tells the closed-port mode.
    int FSocket = -1;
    int FPort = 0;
    // Atomic because the destructor writes it on the test's thread while the server thread reads
    // it between accepts.
    std::atomic<bool> FStop{false};
    // Started only in garbage mode, so joinable() tells the destructor whether there is a thread
    // to join.
    std::thread FThread;
};

// The build folder from the environment with a slash appended; when the variable is unset this is
// just "/".
QString BuildDir()
{
    return qEnvironmentVariable("CORVANTHE_BUILD_DIR") + u'/';
}

// The driver over a recording connection, with the definition of the DBID.
std::unique_ptr<TSQLServerConnection> RecordedDriver(TRecordingConnection *&Recording,
                                                     const QString &DBID = QStringLiteral("mssqlserver2017"))
{
    // The recording connection is moved into the driver, which owns it from then on; the raw
    // pointer handed back through Recording stays valid only as long as the returned driver lives.
    auto owned = std::make_unique<TRecordingConnection>();
    Recording = owned.get();
    auto driver = TNativeDriverConnection::CreateOver<TSQLServerConnection>(std::move(owned));
    driver->SetDBID(DBID);
    // Connecting runs over the recording; clearing Calls afterwards leaves only what the test
    // itself makes the driver do, so checks on the first or last call are not thrown off by the
    // connect.
    driver->Connect();
    Recording->Calls.clear();
    return driver;
}

// Lines of a script that are statements, not comments.
QStringList Statements(const QStringList &Script)
{
    // Empty entries and entries that begin with a line break are dropped; every other entry has
    // its CRLF pairs turned into LF, so the patterns below, written with \n, match it.
    QStringList list;
    for (const QString &line : Script)
        if (!line.isEmpty() && !line.startsWith(QLatin1String("\r\n")))
            list.append(QString(line).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    return list;
}


// A rebuild's script read back as its client runs it: the statements that stand behind the
// guards, in order (a procedure call as it was written, "EXEC ..."), and how the guards read the
// count of steps done. Failure says what is wrong when a statement stands outside a guard, a
// guard does not test for the count the step before it left, a count is used twice, a step sets
// the count whatever its statement did, or the end commits without testing for the last count.
struct TGuardedScript
{
    // The guarded statements in order, each with its guard and count stripped; a procedure step
    // reads "EXEC name ..." here. Empty whenever Failure is set.
    QStringList Steps;
    // The expression each guard reads the count from, taken from the first step (or from the end
    // when there are none); the tests compare it per dialect.
    QString CountRead;
    // Empty when the script reads back as a whole guarded transaction; otherwise the reason, a
    // colon, a line break and the statement it stopped at.
    QString Failure;
};
// The script must be laid out as: the XACT_ABORT and BEGIN statements, a statement that sets the
// first count, one guarded step per entry, the guarded end, and the two statements that set the
// session back. Each guard must test the count the previous entry set, and each step must set a
// new count only when its own statement succeeded. With n entries the steps are entries 3 to n-4;
// n = 6 is the smallest script, with no steps, whose end is entry 3 and tests the first count.
TGuardedScript ReadGuardedScript(const QStringList &Statements)
{
    TGuardedScript read;
    // Captures read by reference, so the failure text lands in the same object that is returned;
    // Steps is cleared so a failed read never hands back half a list of steps.
    const auto fail = [&read](const QString &Why, const QString &Statement) {
        read.Failure = Why + QStringLiteral(":\n") + Statement;
        read.Steps.clear();
        return read;
    };
    const qsizetype n = Statements.size();
    // The two opening and two closing statements are compared exactly, semicolons included; a
    // script shorter than six entries cannot hold them plus the first count and the end.
    if (n < 6 || Statements.mid(0, 2) != QStringList{"SET XACT_ABORT ON;", "BEGIN TRANSACTION;"}
        || Statements.mid(n - 2) != QStringList{"SET CONTEXT_INFO 0x;", "SET XACT_ABORT OFF;"})
        return fail(QStringLiteral("no transaction, or the session is not set back"), Statements.join(u'\n'));
    // The guard reads the count (1) and tests for a value (2).
    const QString guard = QStringLiteral("^IF @@TRANCOUNT > 0 AND SUBSTRING\\((.+), 1, 8\\) = (0x[0-9a-f]+)\n");
    // The first count is set in a batch of its own: after the CRLF-to-LF step the entry holds its
    // GO line behind a line break.
    const QRegularExpression first(QStringLiteral("^SET CONTEXT_INFO (0x[0-9a-f]+);\nGO$"));
    // Captures: 1 the count read, 2 the value tested, 3 the step's statement, 4 the success test,
    // 5 the count set on success. DotMatchesEverything lets the statement in group 3 span lines,
    // as a CREATE TABLE or trigger body does.
    const QRegularExpression step(guard + QStringLiteral("BEGIN\n(.*)\n(IF @@ERROR = 0|IF @rc = 0 AND @@ERROR = 0) "
                                                         "SET CONTEXT_INFO (0x[0-9a-f]+)\nEND;\nGO$"),
                                  QRegularExpression::DotMatchesEverythingOption);
    // The end commits only when the count read equals the last one set; otherwise it rolls back
    // whatever transaction is still open and raises an error of severity 16, so a client sees that
    // the script failed.
    const QRegularExpression end(guard + QStringLiteral("  COMMIT TRANSACTION\nELSE\nBEGIN\n  IF @@TRANCOUNT > 0 ROLLBACK "
                                                        "TRANSACTION\n  RAISERROR \\(N'[^\n]+', 16, 1\\)\nEND;\nGO$"));
    // The form a step takes when it calls a procedure: its return code goes into @rc, which the
    // step's success test must then read.
    const QString procedure = QStringLiteral("DECLARE @rc int\nEXEC @rc =");
    // Entry 2 is the statement that sets the first count; the entry check above already ensures at
    // least six entries.
    QRegularExpressionMatch match = first.match(Statements.at(2));
    if (!match.hasMatch())
        return fail(QStringLiteral("no count set at the start"), Statements.at(2));
    // counts collects every value set so far, the first one included, so that no later step can
    // set a value again.
    QString count = match.captured(1);
    QStringList counts{count};
    // Entries 3 to n-4 are the steps; entry n-3 is the end and the last two are the session reset
    // checked above.
    for (qsizetype i = 3; i < n - 3; ++i) {
        match = step.match(Statements.at(i));
        if (!match.hasMatch())
            return fail(QStringLiteral("a statement outside a guard"), Statements.at(i));
        // The first step fixes how the count is read; every later guard, and the end, must read it
        // the same way, so a mix of CONTEXT_INFO() and a sysprocesses query is refused.
        if (read.CountRead.isEmpty())
            read.CountRead = match.captured(1);
        // Chains the guards: with the first count A, step one must test for A and set B, step two
        // test for B and set C, and so on. A guard that tested an older value would let its step
        // run after the step before it failed.
        if (match.captured(1) != read.CountRead || match.captured(2) != count)
            return fail(QStringLiteral("a guard that does not test for the count the step before left"), Statements.at(i));
        // The count this step leaves on success becomes the value the next guard, or the end, must
        // test for.
        count = match.captured(5);
        // A value set twice would let a later guard pass for a step whose predecessor had not run,
        // so every step must set a value not seen before.
        if (counts.contains(count))
            return fail(QStringLiteral("a count used twice"), Statements.at(i));
        counts.append(count);
        // A procedure tells a failure by its return code.
        static const QRegularExpression uncountedCall(QStringLiteral("^EXEC(UTE)?\\s+[^\\s(]"));
        const QString statement = match.captured(3);
        // A step is a procedure call exactly when its statement opens with the DECLARE @rc prefix.
        const bool called = statement.startsWith(procedure);
        // A call must be followed by the test that reads @rc as well as @@ERROR, and any other
        // statement by the @@ERROR test alone; a bare EXEC name of a procedure is refused either
        // way.
        if (called != (match.captured(4) == QLatin1String("IF @rc = 0 AND @@ERROR = 0"))
            || uncountedCall.match(statement).hasMatch())
            return fail(QStringLiteral("a step that counts itself done whatever its statement did"), Statements.at(i));
        // For a call the prefix is replaced: "DECLARE @rc int\nEXEC @rc = sp_rename ..." becomes
        // "EXEC sp_rename ...", the form the expected steps are written in.
        read.Steps.append(called ? QStringLiteral("EXEC") + statement.mid(procedure.size()) : statement);
    }
    // The end must test the last count set; when there were no steps it must test the first one,
    // and then it fixes CountRead itself.
    match = end.match(Statements.at(n - 3));
    if (!match.hasMatch() || match.captured(2) != count || (!read.CountRead.isEmpty() && match.captured(1) != read.CountRead))
        return fail(QStringLiteral("an end that does not test for the last count"), Statements.at(n - 3));
    read.CountRead = match.captured(1);
    return read;
}

// The statement that takes the tests' table Items from every other session.
QString HoldItems()
{
    // Written with CRLF, as the driver sends it; the tests look for "Execute " followed by this
    // text among the recorded calls, so it must match character for character.
    return QStringLiteral("DECLARE @held int\r\nSELECT TOP 1 @held = 1 FROM [Items] WITH (TABLOCKX, HOLDLOCK);");
}

// The statements that were sent to change something, not to read.
QStringList Changes(const TRecordingConnection &Recording)
{
    // Every recorded statement that is not an Open counts as a change, session settings such as
    // SET LOCK_TIMEOUT included; questions to the catalogue go out as Opens and are left out.
    QStringList changes;
    for (const TRecordedStatement &statement : Recording.Statements)
        if (statement.Operation != QLatin1String("Open"))
            changes.append(statement.SQL);
    return changes;
}

// What a rebuild sends to change the session, not the database, in a session that waits for
// locks without end: its bound on that wait, and the wait put back.
QStringList WaitSetAndPutBack()
{
    // The 30000 ms bound and then -1 put back; -1 is the wait AnswerItems reports for the session,
    // so these two are the only changes expected from a rebuild that is refused.
    return {QStringLiteral("SET LOCK_TIMEOUT 30000;"), QStringLiteral("SET LOCK_TIMEOUT -1;")};
}

// The whole database read into a model with the tables the catalogue lists, the errors logged
// on the way.
std::unique_ptr<TQVRDataDictionary> ReadModel(TSQLServerConnection &Driver, QStringList &Errors)
{
    // The errors object is made over the driver before the reading starts and read before it goes
    // out of scope, so it holds everything logged during GetTableNames and RevEngDatabase.
    auto model = std::make_unique<TQVRDataDictionary>(QStringLiteral("mssqlserver2017"));
    TRestructureErrors errors(Driver);
    // SelectedObjects is cleared and then filled from the catalogue's table list, so the model
    // gets every table the canned rows name and nothing left over from an earlier reading.
    Driver.SelectedObjects.clear();
    Driver.GetTableNames(Driver.SelectedObjects, false);
    Driver.RevEngDatabase(model.get());
    Errors = errors.Errors;
    return model;
}

// An invalid QVariant, used as a cell with no value in the canned rows below.
QVariant Null()
{
    return QVariant();
}

// The rows SQL Server's catalogue returns for a small database, as the Qt ODBC driver hands
// them over through FreeTDS: names as texts, smallint and int values as integers, bit values
// as booleans, IDENT_SEED's numeric as a double, NULL where the catalogue has none. Three
// tables: dbo.Customer, and a table Orders in dbo and in sales whose rows each go to their own.
void AnswerCatalogue(TRecordingConnection &Recording)
{
    // Each Answer call is keyed by a fragment of the statement text it answers, and its rows carry
    // the column names the driver reads by name.
    const QString latin = QStringLiteral("SQL_Latin1_General_CP1_CI_AS");
    // Three tables, two of them named Orders in different schemas, so the reading must tell them
    // apart by schema; only Customer has a comment.
    Recording.Answer(QStringLiteral("AS re_tablename, u.name AS re_schemaname"),
                     TRecordedResult::WithRows({"re_tablename", "re_schemaname", "re_comment"},
                                               {{"Customer", "dbo", "People who order"},
                                                {"Orders", "dbo", Null()},
                                                {"Orders", "sales", Null()}}));
    // Lengths are bytes and precision characters where the types differ: nvarchar 80 with
    // precision 40 becomes NVARCHAR(40) in the expected model, varchar -1 becomes VARCHAR(max),
    // decimal with precision 10 and scale 2 becomes DECIMAL(10,2), time with scale 3 TIME(3) and
    // float with precision 53 FLOAT(53). EmailAddress is no system type: the column takes the
    // domain of that name.
    Recording.Answer(
        QStringLiteral("FROM sys.syscolumns c"),
        TRecordedResult::WithRows(
            {"re_columnname", "colid", "id", "re_datatype", "re_length", "re_precision", "re_scale", "re_defaultconname",
             "re_iscomputed", "re_defaultvalue", "re_notrequired", "re_comment", "re_seed", "re_increment", "re_autonumber",
             "re_columnoptions", "re_collation", "re_SchemaName", "re_tablename"},
            {
                {"id", 1, 901578250, "int", 4, 10, 0, Null(), 0, Null(), 0, Null(), 1.0, 1.0, true, "", Null(), "dbo", "Customer"},
                {"name", 2, 901578250, "nvarchar", 80, 40, Null(), "DF_Customer_name", 0, "('none')", 0, "Full name", 1.0,
                 1.0, false, "", latin, "dbo", "Customer"},
                {"balance", 3, 901578250, "decimal", 9, 10, 2, "DF_Customer_balance", 0, "((0))", 1, Null(), 1.0, 1.0, false,
                 "", Null(), "dbo", "Customer"},
                {"notes", 4, 901578250, "varchar", -1, -1, Null(), Null(), 0, Null(), 1, Null(), 1.0, 1.0, false, "", latin,
                 "dbo", "Customer"},
                // Column 5 was dropped: the computed column's number is 6, its position 5.
                {"total", 6, 901578250, "decimal", 13, 21, 2, Null(), 1, Null(), 1, Null(), 1.0, 1.0, false, "", Null(),
                 "dbo", "Customer"},
                {"since", 7, 901578250, "time", 5, 12, 3, Null(), 0, Null(), 1, Null(), 1.0, 1.0, false, "", Null(), "dbo",
                 "Customer"},
                {"rowid", 8, 901578250, "uniqueidentifier", 16, 0, Null(), "DF_Customer_rowid", 0, "(newid())", 0, Null(),
                 1.0, 1.0, false, "ROWGUIDCOL", Null(), "dbo", "Customer"},
                {"ratio", 9, 901578250, "float", 8, 53, Null(), Null(), 0, Null(), 1, Null(), 1.0, 1.0, false, "", Null(),
                 "dbo", "Customer"},
                {"email", 10, 901578250, "EmailAddress", 200, 100, Null(), Null(), 0, Null(), 1, Null(), 1.0, 1.0, false, "",
                 Null(), "dbo", "Customer"},
                {"no", 1, 933578364, "int", 4, 10, 0, Null(), 0, Null(), 0, Null(), Null(), Null(), false, "", Null(), "dbo",
                 "Orders"},
                {"note", 2, 933578364, "nchar", 20, 10, Null(), Null(), 0, Null(), 1, Null(), Null(), Null(), false, "",
                 latin, "dbo", "Orders"},
                {"id", 1, 965578478, "int", 4, 10, 0, Null(), 0, Null(), 0, Null(), 100.0, 10.0, true, "", Null(), "sales",
                 "Orders"},
                {"customer_id", 2, 965578478, "int", 4, 10, 0, Null(), 0, Null(), 0, Null(), 100.0, 10.0, false, "", Null(),
                 "sales", "Orders"},
                {"qty", 3, 965578478, "smallint", 2, 5, 0, Null(), 0, Null(), 1, Null(), 100.0, 10.0, false, "", Null(),
                 "sales", "Orders"},
                {"unit price", 4, 965578478, "money", 8, 19, 4, Null(), 0, Null(), 1, Null(), 100.0, 10.0, false, "", Null(),
                 "sales", "Orders"},
            }));
    // Two identical rows of the computed column's text; the sys.computed_columns rule below
    // returns the same text, so each dialect reads the same expression whichever source it asks,
    // and DialectDifferences checks which one was asked.
    Recording.Answer(QStringLiteral("select text from syscomments sc"),
                     TRecordedResult::WithRows({"text"}, {{"([balance]*(2))"}, {"([balance]*(2))"}}));
    Recording.Answer(QStringLiteral("from sys.computed_columns cc"), TRecordedResult::WithRows({"text"}, {{"([balance]*(2))"}}));
    // One key column per table; both Orders keys are named PK_Orders, so only schema and table
    // tell the rows apart.
    Recording.Answer(QStringLiteral("CONS.CONSTRAINT_TYPE = 'PRIMARY KEY'"),
                     TRecordedResult::WithRows({"re_conname", "re_columnname", "re_pos", "re_schemaname", "re_tablename"},
                                               {{"PK_Customer", "id", 1, "dbo", "Customer"},
                                                {"PK_Orders", "no", 1, "dbo", "Orders"},
                                                {"PK_Orders", "id", 1, "sales", "Orders"}}));
    // Clustering of each key: CLUSTERED for the two dbo tables, NONCLUSTERED for sales.Orders,
    // which ReadsEveryObjectKind checks and the DDL written from the model must carry.
    Recording.Answer(QStringLiteral("where I.is_primary_key = 1"),
                     TRecordedResult::WithRows({"schemaname", "tablename", "constraintname", "clustering"},
                                               {{"dbo", "Customer", "PK_Customer", "CLUSTERED"},
                                                {"dbo", "Orders", "PK_Orders", "CLUSTERED"},
                                                {"sales", "Orders", "PK_Orders", "NONCLUSTERED"}}));
    // The check constraint's text comes with its outer parentheses; the expected model holds it as
    // "[qty]>(0)".
    Recording.Answer(QStringLiteral("INFORMATION_SCHEMA.CHECK_CONSTRAINTS"),
                     TRecordedResult::WithRows({"re_conname", "re_constraint", "re_schemaname", "re_tablename"},
                                               {{"CK_Orders_qty", "([qty]>(0))", "sales", "Orders"}}));
    // The column layout both index answers share: one row per index column, re_included_columnname
    // true for an included column, re_pos its key position.
    const QStringList indexColumns{"re_schemaname", "re_tablename", "re_indexname", "re_indexoptions", "re_columnname",
                                   "re_included_columnname", "re_pos", "re_clustering", "re_indextype", "re_sortoption"};
    // The unique constraint of dbo.Customer on name, read as a table constraint UQ_Customer_name
    // and not as an index.
    Recording.Answer(QStringLiteral("si.is_unique_constraint = 1"),
                     TRecordedResult::WithRows(indexColumns, {{"dbo", "Customer", "UQ_Customer_name", Null(), "name", false, 1,
                                                               "NONCLUSTERED", "UNIQUE", "ASC"}}));
    // Included columns have key_ordinal 0 and come first.
    Recording.Answer(QStringLiteral("si.is_unique_constraint = 0"),
                     TRecordedResult::WithRows(indexColumns,
                                               {{"dbo", "Orders", "IX_Orders_note", Null(), "note", false, 1, "NONCLUSTERED",
                                                 "UNIQUE", "DESC"},
                                                {"sales", "Orders", "IX_Orders_customer", "([qty]>(0))", "qty", true, 0,
                                                 "NONCLUSTERED", "", "ASC"},
                                                {"sales", "Orders", "IX_Orders_customer", "([qty]>(0))", "id", true, 0,
                                                 "NONCLUSTERED", "", "ASC"},
                                                {"sales", "Orders", "IX_Orders_customer", "([qty]>(0))", "unit price", true,
                                                 0, "NONCLUSTERED", "", "ASC"},
                                                {"sales", "Orders", "IX_Orders_customer", "([qty]>(0))", "customer_id", false,
                                                 1, "NONCLUSTERED", "", "ASC"}}));
    // The trigger body comes in two pieces that are joined; the expected model holds it with the
    // trigger's and the table's names replaced by placeholders.
    Recording.Answer(QStringLiteral("OBJECT_NAME(parent_obj) as re_tablename"),
                     TRecordedResult::WithRows({"re_triggername", "re_body", "re_schemaname", "re_tablename"},
                                               {{"tr_Customer", "CREATE TRIGGER tr_Customer ON dbo.Customer AFTER INSERT AS",
                                                 "dbo", "Customer"},
                                                {"tr_Customer", " BEGIN SET NOCOUNT ON END", "dbo", "Customer"}}));
    // The foreign keys that point at dbo.Customer, which the tests rebuild, for the check before.
    Recording.Answer(QStringLiteral("AS fk_table"), TRecordedResult::WithRows({"fk_name", "fk_table", "fk_schema"},
                                                                              {{"FK_Orders_Customer", "Orders", "sales"}}));
    // The foreign key from sales.Orders to dbo.Customer; CASCADE on delete becomes riaCascade, and
    // NO_ACTION on update stays the model's default.
    Recording.Answer(QStringLiteral("sys.foreign_key_columns"),
                     TRecordedResult::WithRows({"re_childschema", "re_child", "re_childcolumn", "re_parentschema",
                                                "re_parent", "re_parentcolumn", "re_updaterule", "re_deleterule",
                                                "re_conname"},
                                               {{"sales", "Orders", "customer_id", "dbo", "Customer", "id", "NO_ACTION",
                                                 "CASCADE", "FK_Orders_Customer"}}));
    // syscomments cuts a view's text every 4,000 characters, wherever that falls.
    Recording.Answer(QStringLiteral("re_viewname"),
                     TRecordedResult::WithRows({"re_viewname", "re_schemaname", "re_body"},
                                               {{"vCustomer", "dbo", "CREATE VIEW vCustomer AS SELECT id, na"},
                                                {"vCustomer", "dbo", "me FROM dbo.Customer WHE"},
                                                {"vCustomer", "dbo", "RE balance > 0;"}}));
    // A procedure and a function in one answer; both become procedure objects in the model, with
    // their names in the text replaced by %procname%.
    Recording.Answer(QStringLiteral("re_procname"),
                     TRecordedResult::WithRows({"re_schemaname", "re_procname", "re_body"},
                                               {{"dbo", "pCount", "CREATE PROCEDURE pCount AS SELECT COUNT(*) FROM dbo.Customer"},
                                                {"dbo", "fTwice", "CREATE FUNCTION fTwice(@x int) RETURNS int AS BEGIN RETURN 2 * @x END"}}));
    // The domain's length is 200 bytes, precision 100 characters, so the model gets NVARCHAR(100);
    // the default and rule texts are whole CREATE statements from which only "nobody" and "value
    // LIKE '%@%'" are kept.
    Recording.Answer(QStringLiteral("re_domainname"),
                     TRecordedResult::WithRows({"xusertype", "re_domainname", "re_datatype", "re_length", "re_precision",
                                                "re_scale", "re_schemaname", "re_notrequired", "re_defaultconname",
                                                "re_defaultvalue", "re_checkconname", "re_checkconstraint", "re_collation"},
                                               {{257, "EmailAddress", "nvarchar", 200, 100, Null(), "dbo", true, "D_Email",
                                                 "CREATE DEFAULT D_Email AS 'nobody'\r\n", "R_Email",
                                                 "CREATE RULE R_Email AS @value LIKE '%@%'", latin}}));
    // The numbers of sys.sequences are sql_variant values; the query gives them as texts too.
    Recording.Answer(QStringLiteral("sys.sequences"),
                     TRecordedResult::WithRows({"SEQUENCE_SCHEMA", "SEQUENCE_INTEGERTYPE", "name", "object_id", "is_cycling",
                                                "is_cached", "cache_size", "re_start_value", "re_increment",
                                                "re_minimum_value", "re_maximum_value"},
                                               {{"dbo", "bigint", "seq_order", 1013578663, false, true, Null(), "1000", "5",
                                                 "-9223372036854775808", "9223372036854775807"},
                                                {"sales", "int", "seq_small", 1045578777, true, false, Null(), "1", "-1",
                                                 "-2147483648", "0"}}));
}

// The catalogue rows of table dbo.Items (id identity, code, qty; its key and unique index), as
// the tests' model of it has them (TItems); with Changed, as another client changed it once the
// model was read: "column", "index", "default", "foreign key" (of its own) or "referring key" (of
// another table that points at it). Commented: with the comments of TItems::Comments.
// With Once, each rule answers a single time (for a change another client makes after the first
// reading).
void AnswerItems(TRecordingConnection &Recording, const QString &Changed = QString(), bool Commented = false,
                 bool Once = false)
{
    // The session waits for locks without end, as a new one does.
    Recording.Answer(QStringLiteral("@@LOCK_TIMEOUT"), TRecordedResult::WithRows({""}, {{-1}}), Once);
    // With Commented false every comment cell is a null, which is how the catalogue reports a
    // table or column without MS_Description.
    const auto comment = [Commented](const char *Text) { return Commented ? QVariant(QString::fromUtf8(Text)) : Null(); };
    // The single table Items in dbo; its comment is the one TItems::Make(true) puts on the model,
    // so a commented model and catalogue agree.
    Recording.Answer(QStringLiteral("AS re_tablename, u.name AS re_schemaname"),
                     TRecordedResult::WithRows({"re_tablename", "re_schemaname", "re_comment"},
                                               {{"Items", "dbo", comment("Stock on hand")}}), Once);
    // id is an identity(1,1) not-null column, code a varchar(20) not null, qty a nullable int: the
    // three columns TItems::Make builds.
    QList<QVariantList> columns = {
        {"id", 1, 1001, "int", 4, 10, 0, Null(), 0, Null(), 0, Null(), 1.0, 1.0, true, "", Null(), "dbo", "Items"},
        {"code", 2, 1001, "varchar", 20, 20, Null(), Null(), 0, Null(), 0, comment("The item's code"), 1.0, 1.0, false, "",
         Null(), "dbo", "Items"},
        {"qty", 3, 1001, "int", 4, 10, 0, Null(), 0, Null(), 1, comment("Zählerstand – 数量"), 1.0, 1.0, false, "", Null(),
         "dbo", "Items"}};
    // A fourth column the model lacks, which the check before a rebuild names as only in the
    // database.
    if (Changed == QLatin1String("column"))
        columns.append({"extra", 4, 1001, "int", 4, 10, 0, Null(), 0, Null(), 1, Null(), 1.0, 1.0, false, "", Null(), "dbo", "Items"});
    // qty gains the named default ((0)); the check reads it as "0" against the model's empty
    // default.
    if (Changed == QLatin1String("default"))
        columns[2] = {"qty", 3, 1001, "int", 4, 10, 0, "DF_Items_qty", 0, "((0))", 1, Null(), 1.0, 1.0, false, "", Null(), "dbo", "Items"};
    Recording.Answer(QStringLiteral("FROM sys.syscolumns c"),
                     TRecordedResult::WithRows({"re_columnname", "colid", "id", "re_datatype", "re_length", "re_precision",
                                                "re_scale", "re_defaultconname", "re_iscomputed", "re_defaultvalue",
                                                "re_notrequired", "re_comment", "re_seed", "re_increment", "re_autonumber",
                                                "re_columnoptions", "re_collation", "re_SchemaName", "re_tablename"},
                                               columns), Once);
    Recording.Answer(QStringLiteral("CONS.CONSTRAINT_TYPE = 'PRIMARY KEY'"),
                     TRecordedResult::WithRows({"re_conname", "re_columnname", "re_pos", "re_schemaname", "re_tablename"},
                                               {{"PK_Items", "id", 1, "dbo", "Items"}}), Once);
    Recording.Answer(QStringLiteral("where I.is_primary_key = 1"),
                     TRecordedResult::WithRows({"schemaname", "tablename", "constraintname", "clustering"},
                                               {{"dbo", "Items", "PK_Items", "CLUSTERED"}}), Once);
    const QStringList indexColumns{"re_schemaname", "re_tablename", "re_indexname", "re_indexoptions", "re_columnname",
                                   "re_included_columnname", "re_pos", "re_clustering", "re_indextype", "re_sortoption"};
    // The unique nonclustered index ix_Items on code, as Make builds it; the "index" change adds a
    // second index on qty.
    QList<QVariantList> indexes = {{"dbo", "Items", "ix_Items", Null(), "code", false, 1, "NONCLUSTERED", "UNIQUE", "ASC"}};
    if (Changed == QLatin1String("index"))
        indexes.append({"dbo", "Items", "ix_Items_qty", Null(), "qty", false, 1, "NONCLUSTERED", "", "ASC"});
    Recording.Answer(QStringLiteral("si.is_unique_constraint = 0"), TRecordedResult::WithRows(indexColumns, indexes), Once);
    // An empty TRecordedResult stands for a query that returns no rows: no foreign keys of Items
    // and none pointing at it, unless Changed asks for one.
    Recording.Answer(QStringLiteral("AS fk_name FROM sys.foreign_keys"),
                     Changed == QLatin1String("foreign key") ? TRecordedResult::WithRows({"fk_name"}, {{"FK_Items_Shop"}})
                                                             : TRecordedResult(), Once);
    Recording.Answer(QStringLiteral("AS fk_table"),
                     Changed == QLatin1String("referring key")
                         ? TRecordedResult::WithRows({"fk_name", "fk_table", "fk_schema"}, {{"FK_Lines_Items", "Lines", "dbo"}})
                         : TRecordedResult(), Once);
}

// The model the catalogue above stands for, made by hand.
std::unique_ptr<TQVRDataDictionary> ExpectedModel()
{
    // Built in the order the reading produces objects, so that COMPARE_MODELS finds each object
    // where the read model has it.
    auto model = std::make_unique<TQVRDataDictionary>(QStringLiteral("mssqlserver2017"));
    TQVRDataDictionary &m = *model;
    const QString latin = QStringLiteral("SQL_Latin1_General_CP1_CI_AS");

    // The domain the email column refers to; its ID is used below, so it must be added before the
    // Customer table.
    auto *email = static_cast<TQVRDomain *>(m.AddObject(&TQVRDomain::ClassInfo, true));
    email->SetName(QStringLiteral("EmailAddress"));
    email->SchemaName = QStringLiteral("dbo");
    email->DataType->SetDataType(QStringLiteral("NVARCHAR"));
    // Length "100" is the character count, from precision 100 in the canned row, not the 200
    // bytes.
    email->DataType->SetLength(QStringLiteral("100"));
    email->DataType->SetPrecision(0);
    email->SetDefaultValue(QStringLiteral("nobody"));
    // The rule's text without its CREATE RULE ... AS head and without the @ of @value.
    email->SetCheck(QStringLiteral("value LIKE '%@%'"));
    email->Collate = latin;

    // Start and Increment are plain numbers, while the minimum and maximum stay texts because the
    // catalogue gives them as texts and the limits of a bigint sequence are written out in full.
    const auto sequence = [&m](const char *Schema, const char *Name, const char *Type, int Start, int Increment,
                               const char *Min, const char *Max, const char *Cycle) {
        auto *s = static_cast<TQVRSequence *>(m.AddObject(&TQVRSequence::ClassInfo, true));
        s->SetName(QString::fromLatin1(Name));
        s->SchemaName = QString::fromLatin1(Schema);
        s->IntegerType = QString::fromLatin1(Type);
        s->Seed = Start;
        s->Increment = Increment;
        s->MinValue = QString::fromLatin1(Min);
        s->MaxValue = QString::fromLatin1(Max);
        s->Cycle = QString::fromLatin1(Cycle);
        return s;
    };
    // is_cycling false gives "NO CYCLE"; the row's is_cached true shows in CacheCode, which the
    // comparer skips and ReadsEveryObjectKind checks apart.
    sequence("dbo", "seq_order", "bigint", 1000, 5, "-9223372036854775808", "9223372036854775807", "NO CYCLE");
    // A descending int sequence with increment -1 and maximum 0; is_cycling true gives "CYCLE".
    sequence("sales", "seq_small", "int", 1, -1, "-2147483648", "0", "CYCLE");

    // Length defaults to "0" and Precision to 0, the values the reading gives a type with neither,
    // as with INT or MONEY.
    const auto column = [](TQVREntity *E, const char *Name, const char *Type, const char *Length = "0", int Precision = 0) {
        TQVRAttribute *a = TModelFixture::AddColumn(E, QString::fromLatin1(Name), QString::fromLatin1(Type),
                                                    QString::fromLatin1(Length));
        a->DataType->SetPrecision(Precision);
        return a;
    };
    // Seed and increment as the reading takes them from IDENTITY_SEED and IDENTITY_INCR, with the
    // column flagged as an identity.
    const auto autonumber = [](TQVRAttribute *A, int Seed, int Increment) {
        A->DataType->SetSeed(Seed);
        A->DataType->SetIncrement(Increment);
        A->DataType->SetAutoNumber(true);
    };

    TQVREntity *customer = TModelFixture::AddEntity(m, QStringLiteral("Customer"));
    customer->SchemaName = QStringLiteral("dbo");
    customer->Comment = QStringLiteral("People who order");
    TQVRAttribute *id = column(customer, "id", "INT");
    id->SetNotNull(true);
    autonumber(id, 1, 1);
    TQVRAttribute *name = column(customer, "name", "NVARCHAR", "40");
    name->SetNotNull(true);
    name->SetDefaultValue(QStringLiteral("none"));
    name->Comment = QStringLiteral("Full name");
    name->Collate = latin;
    // The model keeps a decimal's precision in Length and its scale in Precision: DECIMAL(10,2) is
    // Length "10", Precision 2; the default "((0))" loses its parentheses.
    column(customer, "balance", "DECIMAL", "10", 2)->SetDefaultValue(QStringLiteral("0"));
    // varchar with length -1 reads as Length "max"; the column keeps the collation its catalogue
    // row names.
    column(customer, "notes", "VARCHAR", "max")->Collate = latin;
    // A computed column has the type COMPUTEDFIELD and keeps its expression with the outer
    // parentheses, unlike a default, whose parentheses are stripped.
    column(customer, "total", "COMPUTEDFIELD")->DataType->SetExpression(QStringLiteral("([balance]*(2))"));
    // time with scale 3 reads as Length "3", the fractional digits.
    column(customer, "since", "TIME", "3");
    TQVRAttribute *rowid = column(customer, "rowid", "UNIQUEIDENTIFIER");
    rowid->SetNotNull(true);
    rowid->SetDefaultValue(QStringLiteral("newid()"));
    // The ROWGUIDCOL option from re_columnoptions is kept as the column's options text; its
    // default newid() loses the outer parentheses.
    rowid->AttributeOptions = QStringLiteral("ROWGUIDCOL");
    // float's precision 53 goes into Length, as FLOAT(53) is written.
    column(customer, "ratio", "FLOAT", "53");
    // Added bare: a column on a domain has no data type of its own, only the domain's ID.
    auto *mail = static_cast<TQVRAttribute *>(customer->AddChild(&TQVRAttribute::ClassInfo, true));
    mail->SetName(QStringLiteral("email"));
    mail->SetDomainID(email->ID);
    customer->PKConstraint->SetNameTemplate(QStringLiteral("PK_Customer"));
    customer->PKConstraint->AttributeIDs.AddAttribute(id);
    TQVRConstraint *unique = customer->AddConstraint(ctUnique, clTableConstraint);
    unique->SetNameTemplate(QStringLiteral("UQ_Customer_name"));
    unique->AttributeIDs.AddAttribute(name);
    auto *trigger = static_cast<TQVRTrigger *>(customer->AddChild(&TQVRTrigger::ClassInfo, true));
    trigger->SetName(QStringLiteral("tr_Customer"));
    // The two catalogue pieces joined into one text, with the trigger name and the quoted table
    // name as placeholders that are filled in when the trigger is written again.
    trigger->SetReadCode(
        QStringLiteral("CREATE TRIGGER %triggername% ON dbo.%quotedsimpletablename% AFTER INSERT AS BEGIN SET NOCOUNT ON END"),
        TCodeForm::TextWithName);

    TQVREntity *dboOrders = TModelFixture::AddEntity(m, QStringLiteral("Orders"));
    dboOrders->SchemaName = QStringLiteral("dbo");
    // dbo.Orders has no identity: its row carries null seed and increment and re_autonumber false.
    TQVRAttribute *no = column(dboOrders, "no", "INT");
    no->SetNotNull(true);
    column(dboOrders, "note", "NCHAR", "10")->Collate = latin;
    dboOrders->PKConstraint->SetNameTemplate(QStringLiteral("PK_Orders"));
    dboOrders->PKConstraint->AttributeIDs.AddAttribute(no);
    // The index's own SortOption and its single column's are both DESC, from the row's
    // re_sortoption.
    auto *noteIndex = static_cast<TQVRIndex *>(dboOrders->AddChild(&TQVRIndex::ClassInfo, true));
    noteIndex->SetNameTemplate(QStringLiteral("IX_Orders_note"));
    noteIndex->IndexType = QStringLiteral("UNIQUE");
    noteIndex->Clustering = QStringLiteral("NONCLUSTERED");
    noteIndex->SortOption = QStringLiteral("DESC");
    // Attribute 1 of dbo.Orders is note, the column the index covers.
    noteIndex->AddColumn(dboOrders->GetAttribute(1))->SortOption = QStringLiteral("DESC");

    // A second entity with the same name in another schema; model lookups further down tell them
    // apart as "dbo.Orders" and "sales.Orders".
    TQVREntity *orders = TModelFixture::AddEntity(m, QStringLiteral("Orders"));
    orders->SchemaName = QStringLiteral("sales");
    TQVRAttribute *orderId = column(orders, "id", "INT");
    orderId->SetNotNull(true);
    // From the row's 100.0 and 10.0 doubles, read as whole numbers.
    autonumber(orderId, 100, 10);
    TQVRAttribute *customerId = column(orders, "customer_id", "INT");
    customerId->SetNotNull(true);
    column(orders, "qty", "SMALLINT");
    column(orders, "unit price", "MONEY");
    orders->PKConstraint->SetNameTemplate(QStringLiteral("PK_Orders"));
    orders->PKConstraint->AttributeIDs.AddAttribute(orderId);
    TQVRConstraint *check = orders->AddConstraint(ctCheck, clTableConstraint);
    check->SetNameTemplate(QStringLiteral("CK_Orders_qty"));
    // The catalogue's "([qty]>(0))" loses only its outermost pair of parentheses.
    check->Value = QStringLiteral("[qty]>(0)");
    auto *customerIndex = static_cast<TQVRIndex *>(orders->AddChild(&TQVRIndex::ClassInfo, true));
    customerIndex->SetNameTemplate(QStringLiteral("IX_Orders_customer"));
    customerIndex->Clustering = QStringLiteral("NONCLUSTERED");
    customerIndex->SortOption = QStringLiteral("ASC");
    // Only customer_id is a key column; the three included columns, in the order the catalogue
    // gave them, and the filter go into the options text, with "unit price" bracketed because of
    // its space.
    customerIndex->IndexOptions = QStringLiteral("INCLUDE (qty,id,[unit price]) WHERE ([qty]>(0))");
    customerIndex->AddColumn(customerId);
    // The relationship from Customer.id to sales.Orders.customer_id; both it and its foreign key
    // constraint carry the catalogue's name.
    TQVRRelationship *key = TModelFixture::Relate(m, customer, id, orders, customerId);
    key->SetNameTemplate(QStringLiteral("FK_Orders_Customer"));
    key->FKConstraint->SetNameTemplate(QStringLiteral("FK_Orders_Customer"));
    key->DeleteRule = riaCascade;

    auto *view = static_cast<TQVRView *>(m.AddObject(&TQVRView::ClassInfo, true));
    view->SetName(QStringLiteral("vCustomer"));
    view->SchemaName = QStringLiteral("dbo");
    // The view's three pieces joined where syscomments cut them, the trailing semicolon dropped
    // and the view's name replaced by a placeholder.
    view->SetReadCode(QStringLiteral("CREATE VIEW %viewname% AS SELECT id, name FROM dbo.Customer WHERE balance > 0"),
                      TCodeForm::TextWithName);
    // Procedures and functions both become procedure objects; each text has its name replaced by
    // %procname%.
    for (const auto &[procedureName, code] :
         {std::pair{"pCount", "CREATE PROCEDURE %procname% AS SELECT COUNT(*) FROM dbo.Customer"},
          std::pair{"fTwice", "CREATE FUNCTION %procname%(@x int) RETURNS int AS BEGIN RETURN 2 * @x END"}}) {
        auto *procedure = static_cast<TQVRProcedure *>(m.AddObject(&TQVRProcedure::ClassInfo, true));
        procedure->SetName(QString::fromLatin1(procedureName));
        procedure->SchemaName = QStringLiteral("dbo");
        procedure->SetReadCode(QString::fromLatin1(code), TCodeForm::TextWithName);
    }
    return model;
}
} // namespace

class TestSQLServer : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before any test, so every driver created below finds its definitions under the
    // build folder.
    void initTestCase() { SetAppFolder(BuildDir()); }

    // Names are matched without regard to case; the cloud name maps to Cloud, 2000 and 7 to Old,
    // and the two forms of version 7 both to Old.
    void Dialects_data()
    {
        QTest::addColumn<QString>("DBID");
        QTest::addColumn<int>("Dialect");
        QTest::newRow("2005") << "mssqlserver2005" << int(TSQLServerDialect::Modern);
        QTest::newRow("2008 upper case") << "MSSQLSERVER2008" << int(TSQLServerDialect::Modern);
        QTest::newRow("2017") << "mssqlserver2017" << int(TSQLServerDialect::Modern);
        QTest::newRow("cloud") << "mssqlserverAZURE1" << int(TSQLServerDialect::Cloud);
        QTest::newRow("2000") << "mssqlserver2000" << int(TSQLServerDialect::Old);
        QTest::newRow("7") << "mssqlserver7" << int(TSQLServerDialect::Old);
        QTest::newRow("server7") << "sqlserver7" << int(TSQLServerDialect::Old);
    }
    void Dialects()
    {
        QFETCH(QString, DBID);
        QFETCH(int, Dialect);
        QCOMPARE(int(TSQLServerConnection::DialectOf(DBID)), Dialect);
    }

    // Every shipped SQL Server definition reaches this driver and a dialect its catalogue knows.
    void ShippedDefinitions()
    {
        // Each definition is set on a driver created under the generic name, and must keep that
        // driver name and map to the Modern dialect.
        for (const char *id : {"mssqlserver2005", "mssqlserver2008", "mssqlserver2012", "mssqlserver2014",
                               "mssqlserver2016", "mssqlserver2017"}) {
            std::unique_ptr<TDBConnection> connection = CreateDBConnection(QStringLiteral("mssqlserver"));
            QVERIFY(dynamic_cast<TSQLServerConnection *>(connection.get()));
            connection->SetDBID(QString::fromLatin1(id));
            QCOMPARE(connection->DatabaseSettings->drivername, QStringLiteral("mssqlserver"));
            QCOMPARE(int(static_cast<TSQLServerConnection *>(connection.get())->Dialect()),
                     int(TSQLServerDialect::Modern));
        }
    }

    // The rows show the rules: "host , port" with spaces is split and trimmed into SERVER and
    // PORT; an instance name keeps its backslash; without a database no DATABASE key; an empty
    // password leaves out PWD; only the full words "Windows Authentication", in any case and with
    // no user name, give Trusted_Connection=Yes; a value holding ;, = or } is put in braces with
    // each } doubled, so "a;b=c}d" becomes "{a;b=c}}d}".
    void ConnectionString_data()
    {
        QTest::addColumn<QString>("Server");
        QTest::addColumn<QString>("Authentication");
        QTest::addColumn<QString>("User");
        QTest::addColumn<QString>("Password");
        QTest::addColumn<bool>("WithDatabase");
        QTest::addColumn<QString>("Expected");
        // Every connection string starts with the FreeTDS driver and UTF-8 as the client character
        // set.
        const QString head = QStringLiteral("DRIVER=FreeTDS;ClientCharset=UTF-8;");
        QTest::newRow("host") << "db.example" << "" << "sa" << "secret" << true
                              << head + "Trusted_Connection=No;SERVER=db.example;DATABASE=repo;UID=sa;PWD=secret";
        QTest::newRow("host,port") << " db.example , 1500 " << "SQL Server Authentication" << "sa" << "secret" << true
                                   << head + "Trusted_Connection=No;SERVER=db.example;PORT=1500;DATABASE=repo;"
                                             "UID=sa;PWD=secret";
        QTest::newRow("host\\instance") << "db\\SQLEXPRESS" << "" << "sa" << "" << true
                                        << head + "Trusted_Connection=No;SERVER=db\\SQLEXPRESS;DATABASE=repo;UID=sa";
        QTest::newRow("database list") << "db" << "" << "sa" << "x" << false
                                       << head + "Trusted_Connection=No;SERVER=db;UID=sa;PWD=x";
        QTest::newRow("trusted, any case") << "db" << "wINDOWS authentication" << "" << "" << true
                                           << head + "Trusted_Connection=Yes;SERVER=db;DATABASE=repo";
        QTest::newRow("Windows user by name") << "db" << "Windows Authentication" << "CORP\\ann" << "pw" << true
                                              << head + "Trusted_Connection=No;SERVER=db;DATABASE=repo;"
                                                        "UID=CORP\\ann;PWD=pw";
        QTest::newRow("Windows alone is server authentication")
            << "db" << "Windows" << "" << "" << true << head + "Trusted_Connection=No;SERVER=db;DATABASE=repo";
        QTest::newRow("braces, semicolons and equal signs stay inside their value")
            << "a;b=c}d" << "" << "u;x={y}" << "p}w;d=1" << true
            << head + "Trusted_Connection=No;SERVER={a;b=c}}d};DATABASE=repo;UID={u;x={y}}};PWD={p}}w;d=1}";
    }
    void ConnectionString()
    {
        QFETCH(QString, Server);
        QFETCH(QString, Authentication);
        QFETCH(QString, User);
        QFETCH(QString, Password);
        QFETCH(bool, WithDatabase);
        QFETCH(QString, Expected);
        // The subclass only makes the protected SetConnectParams callable; the driver is never
        // connected.
        auto driver = TDBConnection::Create<TTestSQLServer>();
        driver->Params->SetValue(QStringLiteral("ServerName"), Server);
        driver->Params->SetValue(QStringLiteral("DatabaseName"), QStringLiteral("repo"));
        // With an empty Authentication the parameter is left unset, so the driver's own default
        // applies, which the rows expect to be server authentication.
        if (!Authentication.isEmpty())
            driver->Params->SetValue(QStringLiteral("AuthenticationMode"), Authentication);
        driver->Params->SetValue(QStringLiteral("UserName"), User);
        driver->Params->SetValue(QStringLiteral("Password"), Password);
        // Builds the connection string into the native connection without opening it; WithDatabase
        // false is the form used to list databases.
        driver->SetConnectParams(WithDatabase);
        QCOMPARE(static_cast<TQtSqlConnection &>(*driver->NativeConnection).OdbcConnectString(), Expected);
        // The description repeats the server exactly as entered, spaces included, behind the
        // database name.
        QCOMPARE(driver->GetDescription(), QStringLiteral("repo on ") + Server);
    }

    // Every port that is not a whole number from 1 to 65535 is refused: text, zero, 65536 and
    // nothing after the comma.
    void BadPortInServerName_data()
    {
        QTest::addColumn<QString>("Server");
        QTest::newRow("not a number") << "db,abc";
        QTest::newRow("zero") << "db,0";
        QTest::newRow("too large") << "db,65536";
        QTest::newRow("empty") << "db,";
    }
    void BadPortInServerName()
    {
        QFETCH(QString, Server);
        // No DBID is set: the port is expected to be refused before anything that needs one.
        auto driver = TDBConnection::Create<TSQLServerConnection>();
        driver->Params->SetValue(QStringLiteral("ServerName"), Server);
        driver->Params->SetValue(QStringLiteral("Password"), QStringLiteral("hunter22"));
        try {
            driver->Connect();
            QFAIL("connected");
        } catch (const EQVRException &e) {
            // The message must name the port as the cause and must not carry the password that was
            // set.
            QVERIFY2(e.Message().contains(QStringLiteral("port")), qPrintable(e.Message()));
            QVERIFY(!e.Message().contains(QStringLiteral("hunter22")));
        }
        QVERIFY(!driver->IsConnected());
    }

    // The real FreeTDS driver against ports that no SQL Server answers on: a clear error without
    // the password or the connection string, nothing left connected, and the same again.
    void FailuresThroughFreeTDS_data()
    {
        // Garbage selects a port that answers bytes no SQL Server would send; false a port nothing
        // listens on.
        QTest::addColumn<bool>("Garbage");
        QTest::addColumn<QString>("ServerSuffix");
        QTest::newRow("closed port") << false << "";
        QTest::newRow("port answering garbage") << true << "";
        // A suffix that would close the braced SERVER value and open keys of its own if the braces
        // were not escaped; the connection must still fail without the password showing.
        QTest::newRow("server name with ;, } and =") << false << "};UID={sa;x=1";
    }
    void FailuresThroughFreeTDS()
    {
        QFETCH(bool, Garbage);
        QFETCH(QString, ServerSuffix);
        // Skipped, not failed, where Qt's ODBC plug-in is missing, since the test needs the real
        // driver manager.
        if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QODBC")))
            QSKIP("Qt's ODBC driver is not installed");
        // Lives until the end of the test, so the garbage thread keeps answering both attempts
        // below.
        TLocalPort port(Garbage);
        // A password holding ;, } and =, so its escaping is exercised and any part of it in a
        // message is easy to spot.
        const QString password = QStringLiteral("Pa55;word}=");
        auto driver = TDBConnection::Create<TSQLServerConnection>();
        driver->SetDBID(QStringLiteral("mssqlserver2017"));
        driver->Params->SetValue(QStringLiteral("ServerName"),
                                 QStringLiteral("127.0.0.1") + ServerSuffix + QStringLiteral(",%1").arg(port.Port()));
        driver->Params->SetValue(QStringLiteral("DatabaseName"), QStringLiteral("repo"));
        driver->Params->SetValue(QStringLiteral("UserName"), QStringLiteral("sa"));
        driver->Params->SetValue(QStringLiteral("Password"), password);
        QStringList logged;
        // Collects every log message, so that the check at the end covers what the driver logs as
        // well as what it throws.
        driver->OnLog = [&logged](TQVRLogger *, TProblemSeverity, TQVRNamedObject *, const QString &Message) {
            logged.append(Message);
        };
        // Two attempts: the second must fail the same way, which shows a failed connect leaves the
        // driver able to try again.
        for (int attempt = 0; attempt < 2; ++attempt) {
            QString message;
            try {
                driver->Connect();
            } catch (const EQVRException &e) {
                message = e.Message();
            }
            // An empty message means Connect returned without throwing.
            QVERIFY2(!message.isEmpty(), "connected to a port without a server");
            QVERIFY2(!message.contains(QStringLiteral("Pa55")), qPrintable(message));
            // No "PWD" key in the message, so the connection string was not put into it.
            QVERIFY2(!message.contains(QStringLiteral("PWD")), qPrintable(message));
            // The real FreeTDS driver was loaded, so the not-installed text must not appear.
            QVERIFY2(!message.contains(QStringLiteral("is not installed")), qPrintable(message));
            const QStringList lines = message.split(QStringLiteral("\r\n"));
            // A set of the lines must be as large as the list, so no line of the message repeats.
            QVERIFY2(QSet<QString>(lines.begin(), lines.end()).size() == lines.size(), qPrintable(message));
            QVERIFY(!driver->IsConnected());
            QStringList names;
            // Listing databases connects again on its own, and must fail and stay disconnected
            // too.
            QVERIFY_THROWS_EXCEPTION(EQVRException, driver->GetDatabaseNames(names));
            QVERIFY(!driver->IsConnected());
        }
        for (const QString &line : std::as_const(logged))
            QVERIFY2(!line.contains(QStringLiteral("Pa55")), qPrintable(line));
    }

    // A driver the driver manager does not know is named as such.
    void MissingOdbcDriverIsNamed()
    {
        auto driver = TDBConnection::Create<TSQLServerConnection>();
        // The driver manager's "Can't open lib" text is turned into a sentence naming the missing
        // driver; a message of any other kind, such as a failed login, comes back unchanged.
        // Records that Qt strings together on one line are split at each "[FreeTDS]" marker, a
        // record repeated is kept once, and the rest are joined with CRLF.
        const QString text = driver->LogOnFailureText(
            QStringLiteral("[unixODBC][Driver Manager]Can't open lib 'FreeTDS' : file not found"));
        QVERIFY2(text.startsWith(QStringLiteral("The ODBC driver \"FreeTDS\" is not installed")), qPrintable(text));
        QCOMPARE(driver->LogOnFailureText(QStringLiteral("Login failed for user 'sa'.")),
                 QStringLiteral("Login failed for user 'sa'."));
        // The records as Qt strings them together, one of them twice.
        QCOMPARE(driver->LogOnFailureText(QStringLiteral(
                     "[FreeTDS][SQL Server]Unable to connect to data source [FreeTDS][SQL Server]Unable to connect: "
                     "Adaptive Server is unavailable or does not exist [FreeTDS][SQL Server]Unable to connect: "
                     "Adaptive Server is unavailable or does not exist")),
                 QStringLiteral("[FreeTDS][SQL Server]Unable to connect to data source\r\n[FreeTDS][SQL Server]Unable "
                                "to connect: Adaptive Server is unavailable or does not exist"));
    }

    void DatabaseAndSchemaNames_data()
    {
        QTest::addColumn<QString>("DBID");
        QTest::addColumn<QString>("ListSQL");
        // Modern and cloud servers list databases from sys.databases, the old dialect from
        // master.dbo.sysdatabases.
        QTest::newRow("modern") << "mssqlserver2017" << "SELECT name FROM sys.databases ORDER BY name";
        QTest::newRow("cloud") << "mssqlserverazure1" << "SELECT name FROM sys.databases ORDER BY name";
        QTest::newRow("old") << "mssqlserver2000" << "SELECT name FROM master.dbo.sysdatabases ORDER BY name";
    }
    void DatabaseAndSchemaNames()
    {
        QFETCH(QString, DBID);
        QFETCH(QString, ListSQL);
        TRecordingConnection *recording = nullptr;
        // Made with a modern definition and then given the row's DBID directly, so only the
        // dialect changes between the rows.
        auto driver = RecordedDriver(recording, QStringLiteral("mssqlserver2017"));
        driver->DBID = DBID;
        recording->Answer(ListSQL, TRecordedResult::WithRows({QStringLiteral("name")},
                                                             {{QStringLiteral("master")}, {QStringLiteral("repo")}}));
        driver->Params->SetValue(QStringLiteral("ServerName"), QStringLiteral("db,1500"));
        driver->Params->SetValue(QStringLiteral("DatabaseName"), QStringLiteral("repo"));
        // The stale entry must be gone afterwards: the list is filled afresh, not appended to.
        QStringList names{QStringLiteral("stale")};
        driver->GetDatabaseNames(names);
        QCOMPARE(names, (QStringList{QStringLiteral("master"), QStringLiteral("repo")}));
        // "db,1500" reaches the native connection as host and port apart.
        QVERIFY(recording->Calls.contains(QStringLiteral("SetHost db")));
        QVERIFY(recording->Calls.contains(QStringLiteral("SetPort 1500")));
        // An empty database is set, so the listing does not depend on the database in the
        // parameters.
        QVERIFY(recording->Calls.contains(QStringLiteral("SetDatabase ")));

        // Answered once: the failing rule added below answers the next question about sys.schemas.
        recording->Answer(QStringLiteral("sys.schemas"),
                          TRecordedResult::WithRows({QStringLiteral("name")}, {{QStringLiteral("dbo")}, {QStringLiteral("sales")}}),
                          true);
        names.clear();
        driver->GetSchemaNames(names);
        QCOMPARE(names, (QStringList{QStringLiteral("dbo"), QStringLiteral("sales")}));
        // Only schemas owned by principal 1 are listed.
        QVERIFY(recording->Statements.last().SQL.contains(QStringLiteral("principal_id = 1")));
        // A server without sys.schemas: no schemas, no failure.
        recording->Answer(QStringLiteral("sys.schemas"), TRecordedResult::Failing(QStringLiteral("Invalid object name")));
        names.clear();
        driver->GetSchemaNames(names);
        // The failed question gives an empty list and throws nothing.
        QCOMPARE(names, QStringList());
    }

    void TriggerTest_data()
    {
        QTest::addColumn<QString>("DBID");
        QTest::addColumn<QString>("Join");
        // Each dialect reads trigger state from a different catalogue source; the row holds a
        // fragment of the join that must appear in the question.
        QTest::newRow("cloud") << "mssqlserverazure1" << "sys.all_sql_modules";
        QTest::newRow("modern") << "mssqlserver2008" << "sys.syscomments";
        QTest::newRow("old") << "mssqlserver2000" << "FROM sysobjects o INNER JOIN syscomments m";
    }
    void TriggerTest()
    {
        QFETCH(QString, DBID);
        QFETCH(QString, Join);
        TRecordingConnection *recording = nullptr;
        auto driver = RecordedDriver(recording);
        driver->DBID = DBID;
        auto model = std::make_unique<TQVRDataDictionary>(QStringLiteral("mssqlserver2017"));
        TQVREntity *table = TModelFixture::AddEntity(*model, QStringLiteral("Orders"));
        auto *trigger = static_cast<TQVRTrigger *>(table->AddChild(&TQVRTrigger::ClassInfo, true));
        // A name with a quote, which must appear doubled in the question.
        trigger->SetName(QStringLiteral("tr_o'x"));
        // A trigger the catalogue does not know is not disabled.
        QVERIFY(!driver->IsTriggerDisabled(trigger));
        // IsTriggerDisabled asked the catalogue once, as the last recorded statement, even though
        // no rule answered it.
        const QString sql = recording->Statements.last().SQL;
        QVERIFY2(sql.contains(Join), qPrintable(sql));
        QVERIFY2(sql.contains(QStringLiteral("o.name = 'tr_o''x'")), qPrintable(sql));
        // Answered once with rows 1 and then 0 for the trigger: read as disabled. The rule after
        // it returns a single 0 row: read as enabled.
        recording->Answer(QStringLiteral("EXECISTRIGGERDISABLED"),
                          TRecordedResult::WithRows({QStringLiteral("re_triggername"), QStringLiteral("re_disabled")},
                                                    {{QStringLiteral("tr_o'x"), 1}, {QStringLiteral("tr_o'x"), 0}}),
                          true);
        QVERIFY(driver->IsTriggerDisabled(trigger));
        recording->Answer(QStringLiteral("EXECISTRIGGERDISABLED"),
                          TRecordedResult::WithRows({QStringLiteral("re_triggername"), QStringLiteral("re_disabled")},
                                                    {{QStringLiteral("tr_o'x"), 0}}));
        QVERIFY(!driver->IsTriggerDisabled(trigger));
    }

    void IdentityInsertAndParams()
    {
        TRecordingConnection *recording = nullptr;
        auto driver = RecordedDriver(recording);
        // The name is used as given, already quoted, without adding brackets or a schema.
        QCOMPARE(driver->GetIdentityInsertOnSQL(QStringLiteral("[dbo].[T]")), QStringLiteral("SET IDENTITY_INSERT [dbo].[T] ON"));
        QCOMPARE(driver->GetIdentityInsertOffSQL(QStringLiteral("[T]")), QStringLiteral("SET IDENTITY_INSERT [T] OFF"));
        std::unique_ptr<TDBQuery> query = driver->CreateQuery();
        TNativeParam flag;
        // A boolean parameter goes to the server as the integer 1 or 0; any other value is passed
        // unchanged, and no parameter at all gives an invalid QVariant.
        flag.SetValue(true);
        QCOMPARE(query->GetParamValue(&flag), QVariant(1));
        flag.SetValue(false);
        QCOMPARE(query->GetParamValue(&flag), QVariant(0));
        flag.SetValue(QStringLiteral("text"));
        QCOMPARE(query->GetParamValue(&flag), QVariant(QStringLiteral("text")));
        QCOMPARE(query->GetParamValue(nullptr), QVariant());

        auto model = std::make_unique<TQVRDataDictionary>(QStringLiteral("mssqlserver2017"));
        TQVREntity *table = TModelFixture::AddEntity(*model, QStringLiteral("T"));
        // MONEY and SMALLMONEY get CONVERT, VARBINARY CONVERT with its length, HIERARCHYID a CAST,
        // and XML and INT the bare placeholder.
        const struct
        {
            const char *Type;
            const char *Length;
            const char *Expected;
        } cases[] = {
            {"MONEY", "", "CONVERT(MONEY,:c0)"},
            {"SMALLMONEY", "", "CONVERT(SMALLMONEY,:c1)"},
            {"VARBINARY", "16", "CONVERT(VARBINARY(16),:c2)"},
            {"HIERARCHYID", "", "CAST(:c3 AS hierarchyid)"},
            {"XML", "", ":c4"},
            {"INT", "", ":c5"},
        };
        // Numbers the columns c0, c1 and so on, so each expected expression carries the
        // placeholder of its own column.
        int i = 0;
        for (const auto &c : cases) {
            TQVRAttribute *column = TModelFixture::AddColumn(table, QStringLiteral("c%1").arg(i++), QString::fromLatin1(c.Type),
                                                             QString::fromLatin1(c.Length));
            QCOMPARE(query->GetParamExpression(column), QString::fromLatin1(c.Expected));
        }
    }

    void ScriptWrappers()
    {
        TRecordingConnection *recording = nullptr;
        auto driver = RecordedDriver(recording);
        std::unique_ptr<TDBScript> script = driver->CreateScript();
        // The first three lines make one sp_executesql call whose statement text spans lines and
        // holds a doubled quote and a line comment; the last line is a one-line call with an
        // unnamed parameter.
        script->Script = QStringList{QStringLiteral("  exec DBO.sp_executesql @statement = N'  "),
                                     QStringLiteral("CREATE VIEW v AS SELECT 'it''s' AS x -- note"), QStringLiteral("'"),
                                     QStringLiteral("EXEC dbo.sp_executesql N'DROP VIEW w'")};
        // Preprocess is expected to unwrap the first call into its statement, keep the doubled
        // quote doubled, drop the -- comment, and leave the one-line call as written.
        script->Preprocess();
        const QString text = script->ScriptText();
        QVERIFY2(!text.contains(QStringLiteral("@statement")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("CREATE VIEW v AS SELECT 'it''s' AS x")), qPrintable(text));
        QVERIFY2(!text.contains(QStringLiteral("note")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("EXEC dbo.sp_executesql N'DROP VIEW w'")), qPrintable(text));
    }

    void ScriptSplitting_data()
    {
        QTest::addColumn<QString>("Script");
        QTest::addColumn<QStringList>("Expected");
        // GO ends a batch only alone on its line, in any case and with a count after it; the count
        // does not repeat the batch. Inside a literal or a bracketed name GO stays part of the
        // statement, a block comment holding it is dropped, a word that merely starts with GO is
        // no separator, and semicolons inside a procedure body do not cut it.
        QTest::newRow("GO lines") << "CREATE TABLE a (x INT)\nGO\nINSERT INTO a VALUES (1)\nGO\n"
                                  << QStringList{"CREATE TABLE a (x INT)", "INSERT INTO a VALUES (1)"};
        QTest::newRow("lower case go") << "SELECT 1\ngo\nSELECT 2\n" << QStringList{"SELECT 1", "SELECT 2"};
        QTest::newRow("GO with a count") << "SELECT 1\nGO 2\nSELECT 2" << QStringList{"SELECT 1", "SELECT 2"};
        QTest::newRow("GO in a literal") << "SELECT 'a\nGO\nb'\nGO\nSELECT 2"
                                         << QStringList{"SELECT 'a\nGO\nb'", "SELECT 2"};
        QTest::newRow("GO in a block comment") << "SELECT 1 /*\nGO\n*/\nGO\nSELECT 2"
                                               << QStringList{"SELECT 1", "SELECT 2"};
        QTest::newRow("GO in a name") << "SELECT [\nGO\n] FROM t\nGO" << QStringList{"SELECT [\nGO\n] FROM t"};
        QTest::newRow("GO inside a word") << "SELECT GOAL FROM GO_T\nGO" << QStringList{"SELECT GOAL FROM GO_T"};
        QTest::newRow("procedure body kept whole")
            << "CREATE PROCEDURE p AS\nBEGIN\n  SELECT 1;\n  SELECT 2;\nEND\nGO\nEXEC p"
            << QStringList{"CREATE PROCEDURE p AS\nBEGIN\n  SELECT 1;\n  SELECT 2;\nEND", "EXEC p"};
    }
    void ScriptSplitting()
    {
        QFETCH(QString, Script);
        QFETCH(QStringList, Expected);
        TRecordingConnection *recording = nullptr;
        auto driver = RecordedDriver(recording);
        std::unique_ptr<TDBScript> script = driver->CreateScript();
        script->SetScriptText(Script);
        script->Preprocess();
        script->SplitStatements();
        QStringList statements;
        for (const auto &statement : script->Statements)
            statements.append(TrimControlChars(QString(statement->SQL).replace(QStringLiteral("\r\n"), QStringLiteral("\n"))));
        QCOMPARE(statements, Expected);
    }

    void RebuildScript_data()
    {
        QTest::addColumn<QString>("Change");
        QTest::addColumn<QStringList>("Expected");
        // The table is taken first; the rows end under the table's own name, with their identity
        // values.
        const QString hold = QStringLiteral("DECLARE @held int\nSELECT TOP 1 @held = 1 FROM [Items] WITH (TABLOCKX, HOLDLOCK)");
        // The new column goes in at position 1, so the copy lists only the old columns;
        // IDENTITY_INSERT surrounds it because the id values are copied, then the old table is
        // dropped, the copy renamed to Items, and the key and index made again.
        QTest::newRow("same name, identity kept")
            << "note"
            << QStringList{hold,
                           "CREATE TABLE [Items_TMP] (\n  [id] INT IDENTITY(1,1) NOT NULL,\n  [note] VARCHAR(40),\n"
                           "  [code] VARCHAR(20) NOT NULL,\n  [qty] INT\n)",
                           "SET IDENTITY_INSERT [Items_TMP] ON",
                           "INSERT INTO [Items_TMP] ([id],[code],[qty])\nSELECT [id],[code],[qty] FROM [Items]",
                           "SET IDENTITY_INSERT [Items_TMP] OFF",
                           "DROP TABLE [Items]",
                           "EXEC sp_rename N'[Items_TMP]', N'Items'",
                           "ALTER TABLE [Items] ADD PRIMARY KEY ([id])",
                           "CREATE UNIQUE NONCLUSTERED INDEX [ix_Items] ON [Items] ([code])"};
        // A row version is filled by the server; a new identity column takes new values.
        QTest::newRow("row version left out, new identity")
            << "version"
            << QStringList{hold,
                           "CREATE TABLE [Items_TMP] (\n  [id] INT IDENTITY(1,1) NOT NULL,\n  [code] VARCHAR(20) NOT NULL,\n"
                           "  [qty] INT,\n  [ver] TIMESTAMP,\n  [n] INT IDENTITY(1,1)\n)",
                           "INSERT INTO [Items_TMP] ([id],[code],[qty])\nSELECT [id],[code],[qty] FROM [Items]",
                           "DROP TABLE [Items]",
                           "EXEC sp_rename N'[Items_TMP]', N'Items'",
                           "ALTER TABLE [Items] ADD PRIMARY KEY ([id])",
                           "CREATE UNIQUE NONCLUSTERED INDEX [ix_Items] ON [Items] ([code])"};
        // The copy is made under the new name, so no sp_rename follows; inside brackets the quote
        // needs no doubling.
        QTest::newRow("new name, no rename, quote in the name")
            << "rename"
            << QStringList{hold,
                           "CREATE TABLE [Stock's] (\n  [id] INT IDENTITY(1,1) NOT NULL,\n  [note] VARCHAR(40),\n"
                           "  [code] VARCHAR(20) NOT NULL,\n  [qty] INT\n)",
                           "SET IDENTITY_INSERT [Stock's] ON",
                           "INSERT INTO [Stock's] ([id],[code],[qty])\nSELECT [id],[code],[qty] FROM [Items]",
                           "SET IDENTITY_INSERT [Stock's] OFF",
                           "DROP TABLE [Items]",
                           "ALTER TABLE [Stock's] ADD PRIMARY KEY ([id])",
                           "CREATE UNIQUE NONCLUSTERED INDEX [ix_Items] ON [Stock's] ([code])"};
    }
    // The script of a rebuild is one transaction whose steps each stand behind a guard: a client
    // that goes on after a failed statement (sqlcmd and SSMS at their defaults) runs none of the
    // steps after it, and the end takes the transaction back.
    void RebuildScript()
    {
        QFETCH(QString, Change);
        QFETCH(QStringList, Expected);
        TRecordingConnection *recording = nullptr;
        auto driver = RecordedDriver(recording);
        // The catalogue rows the rebuild's check compares with the old model; without them the
        // check would find the table changed.
        AnswerItems(*recording);
        TItems items(Change);
        TDBRestructure &restructure = *driver->Restructure;
        restructure.OldModel = items.Old.get();
        restructure.NewModel = items.New.get();
        // Script mode writes the statements into Script instead of sending them, which the empty
        // Changes list below confirms.
        restructure.ScriptMode = true;
        QVERIFY(restructure.TableNeedsRebuild(items.NewItems(), items.OldItems()));
        QVERIFY(restructure.RebuildTable(items.NewItems(), items.OldItems()));
        // Statements drops comment entries and normalises line breaks before the guards are read
        // back.
        const TGuardedScript script = ReadGuardedScript(Statements(restructure.Script));
        QVERIFY2(script.Failure.isEmpty(), qPrintable(script.Failure));
        QCOMPARE(script.Steps, Expected);
        // The modern dialect reads the count with CONTEXT_INFO().
        QCOMPARE(script.CountRead, QStringLiteral("CONTEXT_INFO()"));
        // The model holds its own names again.
        QCOMPARE(items.OldItems()->GetName(), QStringLiteral("Items"));
        QCOMPARE(items.NewItems()->GetName(), Change == QLatin1String("rename") ? QStringLiteral("Stock's") : QStringLiteral("Items"));
        // Only the catalogue was asked: the table as it is, and what depends on it.
        QCOMPARE(Changes(*recording), QStringList());
        // Besides reading the table, the rebuild asked which modules depend on it.
        QVERIFY(std::any_of(recording->Statements.cbegin(), recording->Statements.cend(), [](const TRecordedStatement &S) {
            return S.SQL.contains(QLatin1String("sys.sql_expression_dependencies"));
        }));
        // The models belong to items, which is destroyed before the driver; clearing the pointers
        // keeps the restructure from holding pointers into freed models.
        restructure.OldModel = nullptr;
        restructure.NewModel = nullptr;
    }

    void RebuildScriptStaysWhole_data()
    {
        QTest::addColumn<QString>("DBID");
        QTest::addColumn<QString>("CountRead");
        QTest::newRow("2017") << "mssqlserver2017" << "CONTEXT_INFO()";
        // Both modern and cloud dialects read the count with CONTEXT_INFO(); the old dialect reads
        // the session's row in master.dbo.sysprocesses instead.
        QTest::newRow("cloud") << "mssqlserverazure1" << "CONTEXT_INFO()";
        // SQL Server 2000 has no CONTEXT_INFO().
        QTest::newRow("2000") << "mssqlserver2000" << "(SELECT context_info FROM master.dbo.sysprocesses WHERE spid = @@SPID)";
    }
    // The clients cut a script in their own ways: sqlcmd and SSMS send what stands between GO
    // lines as one batch, the driver's own splitter cuts at ";" too. Either way each step comes
    // whole with its guard, also a trigger (whose body runs to the end of its batch and which
    // must open one) and a comment whose batch is a string with ";" in it; on a connection the
    // trigger is sent alone.
    void RebuildScriptStaysWhole()
    {
        QFETCH(QString, DBID);
        QFETCH(QString, CountRead);
        TRecordingConnection *recording = nullptr;
        auto driver = RecordedDriver(recording);
        driver->DBID = DBID;
        // A commented model, so the script also holds the steps that add the comments.
        TItems items(QStringLiteral("note"), TItems::Make(true));
        auto *trigger = static_cast<TQVRTrigger *>(items.NewItems()->AddChild(&TQVRTrigger::ClassInfo, true));
        trigger->SetName(QStringLiteral("trItems"));
        // A semicolon inside a literal and a doubled quote, which neither the GO split nor the
        // driver's splitter may cut or lose.
        const QString code =
            QStringLiteral("CREATE TRIGGER [trItems] ON [Items] AFTER INSERT AS\r\nBEGIN\r\n  SET NOCOUNT ON;\r\n"
                           "  PRINT 'it''s; done'\r\nEND");
        trigger->Code = code;
        TDBRestructure &restructure = *driver->Restructure;
        // On a connection the trigger is sent as one statement, exactly its code, with nothing
        // before or after it.
        QVERIFY(restructure.CreateTrigger(trigger));
        QCOMPARE(Changes(*recording), QStringList{code});
        trigger->GenerationState = 0;
        // A script written without a database.
        driver->Disconnect();
        // Script mode after the disconnect, so the script is written without asking the database
        // anything.
        restructure.ScriptMode = true;
        restructure.OldModel = items.Old.get();
        restructure.NewModel = items.New.get();
        QVERIFY(restructure.RebuildTable(items.NewItems(), items.OldItems()));
        restructure.ScriptMode = false;
        restructure.OldModel = nullptr;
        restructure.NewModel = nullptr;
        const TGuardedScript guarded = ReadGuardedScript(Statements(restructure.Script));
        QVERIFY2(guarded.Failure.isEmpty(), qPrintable(guarded.Failure));
        QCOMPARE(guarded.CountRead, CountRead);
        // In a script the trigger becomes dynamic SQL: every quote doubled, so 'it''s; done' turns
        // into 'it''''s; done', and CRLF turned into LF as Statements gives the steps.
        const QString dynamicTrigger =
            QStringLiteral("EXEC (N'") + QString(code).replace(u'\'', QStringLiteral("''")).replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
            + QStringLiteral("')");
        QVERIFY2(guarded.Steps.contains(dynamicTrigger), qPrintable(guarded.Steps.join(u'\n')));
        // The script as a client reads it, entries joined with CRLF.
        const QString text = restructure.Script.join(QStringLiteral("\r\n"));

        // Between GO lines: the start, one batch for each step and the end, and the session set
        // back.
        const QStringList batches = text.split(QRegularExpression(QStringLiteral("^GO\\r?$"), QRegularExpression::MultilineOption));
        // The start batch (XACT_ABORT, BEGIN and the first count), one batch per step, the end
        // batch, and what follows the last GO: the two statements that set the session back.
        QCOMPARE(batches.size(), guarded.Steps.size() + 3);
        // The first and last pieces are skipped; every piece between, the end included, must open
        // with a guard.
        for (qsizetype i = 1; i < batches.size() - 1; ++i)
            QVERIFY2(batches.at(i).trimmed().startsWith(QLatin1String("IF @@TRANCOUNT > 0 AND SUBSTRING(")), qPrintable(batches.at(i)));

        // The driver's splitter gives the same statements.
        std::unique_ptr<TDBScript> script = driver->CreateScript();
        script->SetScriptText(text);
        script->Preprocess();
        script->SplitStatements();
        QStringList statements;
        for (const auto &statement : script->Statements)
            statements.append(TrimControlChars(statement->SQL).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        // Each expected statement loses its GO line and then its final semicolon, which is what
        // the splitter hands back for it.
        QStringList expected = Statements(restructure.Script);
        for (QString &statement : expected)
            statement = statement.remove(QRegularExpression(QStringLiteral("\\n?GO$"))).remove(QRegularExpression(QStringLiteral(";$")));
        QCOMPARE(statements, expected);
    }

    void RebuildIsOneTransaction_data()
    {
        QTest::addColumn<QString>("Failing");
        QTest::addColumn<bool>("CallersTransaction");
        // A failing statement is named by a fragment of its text; the failure rule is added before
        // AnswerItems, so it answers that statement.
        QTest::newRow("every statement runs") << "" << false;
        QTest::newRow("a statement after the copy fails") << "CREATE UNIQUE NONCLUSTERED INDEX" << false;
        QTest::newRow("inside the caller's transaction") << "CREATE UNIQUE NONCLUSTERED INDEX" << true;
        QTest::newRow("the copy fails") << "INSERT INTO [Items_TMP]" << false;
    }
    // A rebuild runs in one transaction, committed when every statement ran and rolled back
    // when one failed, whenever it failed; nothing is sent after the failed statement. Inside a
    // transaction its caller holds, it takes back only its own work, to a savepoint.
    void RebuildIsOneTransaction()
    {
        QFETCH(QString, Failing);
        QFETCH(bool, CallersTransaction);
        TRecordingConnection *recording = nullptr;
        auto driver = RecordedDriver(recording);
        // The duplicate-key failure answers only the statement holding the row's fragment; every
        // other statement succeeds.
        if (!Failing.isEmpty())
            recording->Answer(Failing, TRecordedResult::Failing(QStringLiteral("Cannot insert duplicate key row")));
        AnswerItems(*recording);
        // The caller's transaction is open before the rebuild starts, so the rebuild may only take
        // back its own work.
        if (CallersTransaction)
            driver->StartTransaction();
        TItems items(QStringLiteral("note"));
        TRestructureErrors errors(*driver->Restructure);
        // The rebuild reports success exactly when no statement failed.
        QCOMPARE(items.Rebuild(*driver->Restructure), Failing.isEmpty());
        // Opens and the dependency question are left out and only the first line of each call is
        // kept, so the checks below compare single lines.
        QStringList calls;
        for (const QString &call : std::as_const(recording->Calls))
            if (!call.startsWith(QLatin1String("Open ")) && !call.contains(QLatin1String("sql_expression_dependencies")))
                calls.append(call.section(u'\n', 0, 0));
        // The session's wait is bounded before the first question and put back after the last
        // statement (the caller began its transaction before).
        QVERIFY2(calls.size() > 3, qPrintable(recording->Calls.join(u'\n')));
        // In the caller's transaction StartTransaction is the first call, so the bound on the wait
        // is the second.
        QCOMPARE(calls.takeAt(CallersTransaction ? 1 : 0), QStringLiteral("Execute SET LOCK_TIMEOUT 30000;"));
        QCOMPARE(calls.takeLast(), QStringLiteral("Execute SET LOCK_TIMEOUT -1;"));
        // Before anything changes, the table is taken from every other session until the
        // transaction ends.
        const qsizetype begun = calls.indexOf(CallersTransaction ? QStringLiteral("Execute SAVE TRANSACTION corvanthe_rebuild")
                                                                 : QStringLiteral("StartTransaction"));
        // Trimmed because the hold's first line is compared without its line end.
        QCOMPARE(calls.at(begun + 1).trimmed(), QStringLiteral("Execute DECLARE @held int"));
        QVERIFY(recording->Calls.contains(QStringLiteral("Execute ") + HoldItems()));
        if (CallersTransaction) {
            QCOMPARE(calls.mid(0, 2), (QStringList{"StartTransaction", "Execute SAVE TRANSACTION corvanthe_rebuild"}));
            // Only back to the savepoint: the caller's transaction must still be open afterwards.
            QCOMPARE(calls.last(), QStringLiteral("Execute ROLLBACK TRANSACTION corvanthe_rebuild"));
            QVERIFY(driver->NativeConnection->InTransaction());
        } else {
            QCOMPARE(calls.first(), QStringLiteral("StartTransaction"));
            QCOMPARE(calls.last(), Failing.isEmpty() ? QStringLiteral("Commit") : QStringLiteral("Rollback"));
            // A single StartTransaction: the rebuild does not begin a second transaction of its
            // own.
            QCOMPARE(calls.count(QStringLiteral("StartTransaction")), 1);
        }
        if (Failing.isEmpty())
            return;
        // The failed statement was the last one sent; the rollback says what became of the table.
        QVERIFY2(calls.at(calls.size() - 2).startsWith(QStringLiteral("Execute ") + Failing), qPrintable(calls.join(u'\n')));
        QVERIFY2(errors.Errors.last().contains(QStringLiteral("What the rebuild did is undone: the table is as it was.")),
                 qPrintable(errors.Errors.join(u'\n')));
    }

    void RebuildRefusesWhatItWouldBreakOrLose_data()
    {
        QTest::addColumn<QString>("Change");
        // The catalogue's answer: "dependents", then kind, name, type, bound, definition of what
        // depends on the table; or "uncarried", then kind, name, what it is on, its name and for
        // whom, of what the rebuild would not make again.
        QTest::addColumn<QStringList>("Row");
        QTest::addColumn<QString>("Refusal");
        // Names code in brackets and qty without, so a check for a named column must find both
        // forms.
        const QString procedure = QStringLiteral("CREATE PROCEDURE pItems AS SELECT [code], qty FROM Items");
        // A view on the table refuses a rebuild in place, a procedure does not, and a schema-bound
        // function does; once the table is renamed a procedure refuses too. A trigger that writes
        // QTY refuses when qty is dropped, since names match without regard to case, while qtyx is
        // another name. A foreign key refuses only when it is on a dropped column.
        QTest::newRow("a view, in place") << "note" << QStringList{"dependents", "module", "[dbo].[vItems]", "VIEW", "0", "CREATE VIEW vItems AS SELECT * FROM Items"}
                                          << "Table \"Items\" is used by view [dbo].[vItems], which the rebuild would break.";
        QTest::newRow("a procedure, in place") << "note" << QStringList{"dependents", "module", "[dbo].[pItems]", "SQL_STORED_PROCEDURE", "0", procedure}
                                               << "";
        QTest::newRow("a schema-bound function, in place")
            << "note" << QStringList{"dependents", "module", "[dbo].[fItems]", "SQL_INLINE_TABLE_VALUED_FUNCTION", "1", "CREATE FUNCTION fItems() ..."}
            << "Table \"Items\" is used by function [dbo].[fItems], which the rebuild would break.";
        QTest::newRow("a procedure, table renamed") << "rename" << QStringList{"dependents", "module", "[dbo].[pItems]", "SQL_STORED_PROCEDURE", "0", procedure}
                                                    << "Table \"Items\" is used by procedure [dbo].[pItems],";
        QTest::newRow("a trigger naming a dropped column")
            << "drop" << QStringList{"dependents", "module", "[dbo].[trLog]", "SQL_TRIGGER", "0", "CREATE TRIGGER trLog ON Log AFTER INSERT AS UPDATE Items SET [QTY] = 0"}
            << "Table \"Items\" is used by trigger [dbo].[trLog],";
        QTest::newRow("a procedure naming other columns only")
            << "drop" << QStringList{"dependents", "module", "[dbo].[pItems]", "SQL_STORED_PROCEDURE", "0", "CREATE PROCEDURE pItems AS SELECT qtyx, code FROM Items"}
            << "";
        QTest::newRow("a foreign key on a dropped column") << "drop" << QStringList{"dependents", "foreign key", "[dbo].[Lines].[fk_qty]", "qty", "0", ""}
                                                          << "foreign key [dbo].[Lines].[fk_qty] on its column qty";
        QTest::newRow("a foreign key on a kept column") << "drop" << QStringList{"dependents", "foreign key", "[dbo].[Lines].[fk_code]", "code", "0", ""}
                                                       << "";
        // What the old table takes along that nothing makes again; not the comments of the table
        // and its columns, which are, nor what a column the new model drops takes along.
        const auto lost = [](const char *What) {
            // The sentence a refusal for something lost carries, with the thing named in
            // parentheses.
            return QStringLiteral("Table \"Items\" holds what the rebuild would not make again (%1).").arg(QString::fromUtf8(What));
        };
        // Kind, name, what it is on, that object's name, and the principal a permission is for;
        // empty cells become nulls.
        const auto uncarried = [](const char *Kind, const char *Name, const char *OnKind, const char *On, const char *To) {
            return QStringList{"uncarried", Kind, Name, OnKind, On, To};
        };
        // The table's and its columns' MS_Description properties are made again from the model, so
        // they refuse nothing; every other property, an index's, a key's or a trigger's
        // MS_Description included, and every permission refuses.
        QTest::newRow("the table's comment") << "note" << uncarried("PROPERTY", "MS_Description", "TABLE", "", "") << "";
        QTest::newRow("a column's comment") << "note" << uncarried("PROPERTY", "MS_Description", "COLUMN", "qty", "") << "";
        QTest::newRow("another property of the table")
            << "note" << uncarried("PROPERTY", "Owner", "TABLE", "", "") << lost("extended property \"Owner\" of the table");
        QTest::newRow("another property of a column")
            << "note" << uncarried("PROPERTY", "Unit", "COLUMN", "qty", "") << lost("extended property \"Unit\" of column qty");
        // What is on a column the new model drops is lost with the column and refuses nothing.
        QTest::newRow("a property of a dropped column") << "drop" << uncarried("PROPERTY", "Unit", "COLUMN", "qty", "") << "";
        QTest::newRow("an index's comment") << "note" << uncarried("PROPERTY", "MS_Description", "INDEX", "ix_Items", "")
                                            << lost("extended property \"MS_Description\" of index ix_Items");
        QTest::newRow("a key's comment")
            << "note" << uncarried("PROPERTY", "MS_Description", "PRIMARY_KEY_CONSTRAINT", "PK_Items", "")
            << lost("extended property \"MS_Description\" of primary key constraint PK_Items");
        QTest::newRow("a trigger's comment") << "note" << uncarried("PROPERTY", "MS_Description", "SQL_TRIGGER", "trItems", "")
                                             << lost("extended property \"MS_Description\" of trigger trItems");
        QTest::newRow("a permission") << "note" << uncarried("GRANT", "SELECT", "TABLE", "", "reader")
                                      << lost("permission SELECT granted to reader");
        QTest::newRow("a permission on a column") << "rename" << uncarried("DENY", "UPDATE", "COLUMN", "code", "clerk")
                                                  << lost("permission UPDATE on column code denied to clerk");
        QTest::newRow("a permission on a dropped column") << "drop" << uncarried("GRANT", "UPDATE", "COLUMN", "qty", "clerk")
                                                          << "";
    }
    // What depends on the table, as the catalogue says, stops a rebuild that would break it
    // before anything is sent but the question, and so does what the old table would take along
    // that nothing makes again; what the rebuild keeps working or makes again does not.
    void RebuildRefusesWhatItWouldBreakOrLose()
    {
        QFETCH(QString, Change);
        QFETCH(QStringList, Row);
        QFETCH(QString, Refusal);
        TRecordingConnection *recording = nullptr;
        auto driver = RecordedDriver(recording);
        // The first entry only picks the question and is taken off, so the remaining entries line
        // up with the columns below.
        const bool dependents = Row.takeFirst() == QLatin1String("dependents");
        // Dependents come from sys.sql_expression_dependencies, what would be lost from
        // sys.database_permissions.
        const QString question = dependents ? QStringLiteral("sys.sql_expression_dependencies")
                                            : QStringLiteral("sys.database_permissions");
        QVariantList values;
        // Empty cells become nulls, as the catalogue gives them.
        for (const QString &value : std::as_const(Row))
            values.append(value.isEmpty() ? Null() : QVariant(value));
        // Entry 3 of the dependents row is re_bound, which the catalogue gives as a number, not a
        // text.
        if (dependents)
            values[3] = Row[3].toInt();
        recording->Answer(question, TRecordedResult::WithRows(dependents ? QStringList{"re_kind", "re_name", "re_detail", "re_bound", "re_definition"}
                                                                         : QStringList{"re_kind", "re_name", "re_onkind", "re_on", "re_to"},
                                                              {values}));
        // Added after the question's rule, so the table itself reads as unchanged and only the
        // question's answer decides.
        AnswerItems(*recording);
        TItems items(Change);
        TRestructureErrors errors(*driver->Restructure);
        const bool done = items.Rebuild(*driver->Restructure);
        // The table as OBJECT_ID reads it.
        const auto asked = std::find_if(recording->Statements.cbegin(), recording->Statements.cend(),
                                        [&question](const TRecordedStatement &S) { return S.SQL.contains(question); });
        QVERIFY(asked != recording->Statements.cend());
        // The table's name is passed as the first parameter, bracketed as OBJECT_ID reads it.
        QCOMPARE(asked->Params.value(0).second.toString(), QStringLiteral("[Items]"));
        QCOMPARE(done, Refusal.isEmpty());
        if (done)
            return;
        // A refusal sends nothing but the bound on the wait and its putting back.
        QCOMPARE(Changes(*recording), WaitSetAndPutBack());
        // No transaction was begun, which is why the message can say the table is unchanged.
        QVERIFY(!recording->Calls.contains(QStringLiteral("StartTransaction")));
        QVERIFY2(errors.Errors.last().contains(Refusal) && errors.Errors.last().endsWith(QStringLiteral("The table is unchanged.")),
                 qPrintable(errors.Errors.join(u'\n')));
    }

    void RebuildRefusesWhatChangedSinceRead_data()
    {
        QTest::addColumn<QString>("Changed");
        QTest::addColumn<QString>("Named");
        QTest::newRow("unchanged") << "" << "";
        QTest::newRow("a column") << "column" << "table \"Items\" column \"extra\": only in the database";
        QTest::newRow("an index") << "index" << "table \"Items\" index \"ix_Items_qty\": only in the database";
        // The catalogue's "((0))" is read as "0"; the model has no default, which the message
        // shows as "".
        QTest::newRow("a default") << "default" << "table \"Items\" column \"qty\": default \"\" != \"0\"";
        QTest::newRow("a foreign key") << "foreign key" << "table \"Items\" foreign key \"FK_Items_Shop\": only in the database";
        // Another table's key is named with its schema, "dbo.Lines", because it is not on Items.
        QTest::newRow("another table's foreign key on it")
            << "referring key" << "table \"dbo.Lines\" foreign key \"FK_Lines_Items\": only in the database";
    }
    // The table as the catalogue holds it now is compared with the model the rebuild starts from,
    // as on every system: what another client changed since the model was read stops the rebuild
    // before its first statement, with the sentence every system gives; an unchanged table is
    // rebuilt.
    void RebuildRefusesWhatChangedSinceRead()
    {
        QFETCH(QString, Changed);
        QFETCH(QString, Named);
        TRecordingConnection *recording = nullptr;
        auto driver = RecordedDriver(recording);
        // An empty Changed gives the catalogue exactly as the model has it.
        AnswerItems(*recording, Changed);
        TItems items(QStringLiteral("note"));
        TRestructureErrors errors(*driver->Restructure);
        const bool done = items.Rebuild(*driver->Restructure);
        QVERIFY2(done == Named.isEmpty(), qPrintable(errors.Errors.join(u'\n')));
        // Rebuilt and committed.
        if (done) {
            QVERIFY(recording->Calls.contains(QStringLiteral("Commit")));
            return;
        }
        // Only the bound on the wait and its putting back were sent; the check came before any
        // transaction.
        QCOMPARE(Changes(*recording), WaitSetAndPutBack());
        QVERIFY(!recording->Calls.contains(QStringLiteral("StartTransaction")));
        // A single error: the sentence that names the difference and says the table is unchanged.
        QCOMPARE(errors.Errors.size(), 1);
        QCOMPARE(errors.Errors.last(),
                 QStringLiteral("Rebuilding table \"Items\" stopped: Table \"Items\" is no longer as the model it is rebuilt "
                                "from has it (%1); the rebuild would undo what changed. Read the table from the database "
                                "again. The table is unchanged.")
                     .arg(Named));
    }

    void RebuildRefusesWhatChangedBeforeItHoldsTheTable_data()
    {
        QTest::addColumn<QString>("Changed");
        QTest::addColumn<QString>("Named");
        // A change of the table itself and one on another table's key, both only visible in the
        // second reading.
        QTest::newRow("a column") << "column" << "table \"Items\" column \"extra\": only in the database";
        QTest::newRow("another table's foreign key on it")
            << "referring key" << "table \"dbo.Lines\" foreign key \"FK_Lines_Items\": only in the database";
    }
    // What another client changed between the check and the moment the rebuild holds the table
    // is caught once it is held, before anything changes; the transaction is taken back.
    void RebuildRefusesWhatChangedBeforeItHoldsTheTable()
    {
        QFETCH(QString, Changed);
        QFETCH(QString, Named);
        TRecordingConnection *recording = nullptr;
        auto driver = RecordedDriver(recording);
        // The unchanged rules are registered first, each answering once; the changed ones after
        // them answer every later reading. The test expects the check before the hold to see the
        // table unchanged and the reading after the hold to see the change.
        AnswerItems(*recording, QString(), false, true);
        AnswerItems(*recording, Changed);
        TItems items(QStringLiteral("note"));
        TRestructureErrors errors(*driver->Restructure);
        // The rebuild must fail: the second check, once the table is held, finds the change.
        QVERIFY(!items.Rebuild(*driver->Restructure));
        const qsizetype begun = recording->Calls.indexOf(QStringLiteral("StartTransaction"));
        const qsizetype rollback = recording->Calls.indexOf(QStringLiteral("Rollback"));
        QVERIFY2(begun >= 0 && rollback > begun, qPrintable(recording->Calls.join(u'\n')));
        QStringList inside;
        // The readings inside the transaction go out as Opens and are left out; what is left must
        // be the hold alone.
        for (const QString &call : recording->Calls.mid(begun + 1, rollback - begun - 1))
            if (!call.startsWith(QLatin1String("Open ")))
                inside.append(call);
        // Nothing changed between taking the table and the rollback.
        QCOMPARE(inside, QStringList{QStringLiteral("Execute ") + HoldItems()});
        QVERIFY(!recording->Calls.contains(QStringLiteral("Commit")));
        QCOMPARE(errors.Errors.last(),
                 QStringLiteral("Rebuilding table \"Items\" stopped: Table \"Items\" is no longer as the model it is rebuilt "
                                "from has it (%1); the rebuild would undo what changed. Read the table from the database "
                                "again. What the rebuild did is undone: the table is as it was.")
                     .arg(Named));
    }

    void RebuildWaitIsBounded_data()
    {
        QTest::addColumn<int>("SessionWait");
        QTest::addColumn<QString>("Held"); // what another session's lock stops, if anything
        QTest::addColumn<bool>("Raises");
        QTest::addColumn<QStringList>("Waits"); // the session's wait as the rebuild sets it, in order
        // An unbounded session gets the 30000 ms bound and then -1 back; a longer wait, 60000,
        // gets the bound and then its own value back.
        const QStringList unbounded{"SET LOCK_TIMEOUT 30000;", "SET LOCK_TIMEOUT -1;"};
        const QStringList longer{"SET LOCK_TIMEOUT 30000;", "SET LOCK_TIMEOUT 60000;"};
        const QString copy = QStringLiteral("INSERT INTO [Items_TMP]");
        QTest::newRow("no limit") << -1 << "" << false << unbounded;
        QTest::newRow("a longer wait") << 60000 << "" << false << longer;
        // A wait already at or below 30000 ms, 5000 or 0, is kept, so no SET LOCK_TIMEOUT is sent
        // at all.
        QTest::newRow("a shorter wait stays") << 5000 << "" << false << QStringList();
        QTest::newRow("no wait stays") << 0 << "" << false << QStringList();
        QTest::newRow("held when the table is taken") << -1 << "WITH (TABLOCKX, HOLDLOCK)" << false << unbounded;
        QTest::newRow("held at the copy") << -1 << copy << false << unbounded;
        QTest::newRow("held at the copy, a shorter wait") << 5000 << copy << false << QStringList();
        // With ContinueOnError false the timeout is raised as an exception instead of logged, and
        // the session's 60000 is put back all the same.
        QTest::newRow("held at the copy, raised") << 60000 << copy << true << longer;
        // A timeout while the catalogue is read, before any transaction begins.
        QTest::newRow("held while the catalogue is read") << -1 << "FROM sys.syscolumns c" << false << unbounded;
    }
    // A rebuild waits for what another session holds no longer than 30 s, or the session's own
    // shorter wait, from its first question to its last statement; the server's error 1222 then
    // stops it with nothing changed and the sentence every system gives. The session's own wait
    // is put back however the rebuild ends.
    void RebuildWaitIsBounded()
    {
        QFETCH(int, SessionWait);
        QFETCH(QString, Held);
        QFETCH(bool, Raises);
        QFETCH(QStringList, Waits);
        TRecordingConnection *recording = nullptr;
        auto driver = RecordedDriver(recording);
        // Registered ahead of AnswerItems and its -1 answer; the expected waits show this is the
        // value the rebuild reads.
        recording->Answer(QStringLiteral("@@LOCK_TIMEOUT"), TRecordedResult::WithRows({""}, {{SessionWait}}));
        // The server's lock timeout message answers the held statement, standing for error 1222.
        if (!Held.isEmpty())
            recording->Answer(Held, TRecordedResult::Failing(QStringLiteral(
                                        "[FreeTDS][SQL Server]Lock request time out period exceeded.")));
        AnswerItems(*recording);
        TItems items(QStringLiteral("note"));
        TDBRestructure &restructure = *driver->Restructure;
        TRestructureErrors errors(restructure);
        // Raises selects between an exception and a logged error; the setting is put back to true
        // right after, whatever happened.
        restructure.ContinueOnError = !Raises;
        bool done = false;
        QString raised;
        try {
            done = items.Rebuild(restructure);
        } catch (const EQVRException &E) {
            raised = E.Message();
        }
        restructure.ContinueOnError = true;
        const QString calls = recording->Calls.join(u'\n');
        // Asked first, bounded before the catalogue is read, put back once all is over.
        QCOMPARE(recording->Statements.first().SQL, QStringLiteral("SELECT @@LOCK_TIMEOUT"));
        QStringList waits;
        for (const QString &change : Changes(*recording))
            if (change.startsWith(QLatin1String("SET LOCK_TIMEOUT")))
                waits.append(change);
        QCOMPARE(waits, Waits);
        if (!Waits.isEmpty()) {
            // Asked first, bounded second: before any other question reaches the catalogue.
            QCOMPARE(recording->Statements.at(1).SQL, Waits.first());
            // The wait is put back as the very last call, after a commit or a rollback.
            QVERIFY2(recording->Calls.last() == QStringLiteral("Execute ") + Waits.last(), qPrintable(calls));
        }
        // Only a held statement keeps the rebuild from finishing.
        QCOMPARE(done, Held.isEmpty());
        QCOMPARE(raised.isEmpty(), !Raises);
        if (done) {
            QVERIFY(recording->Calls.contains(QStringLiteral("Commit")));
            return;
        }
        // Nothing changed: no commit, and a transaction begun was taken back right after the
        // statement that waited too long.
        QVERIFY(!recording->Calls.contains(QStringLiteral("Commit")));
        const QString message = Raises ? raised : errors.Errors.last();
        // The held rows were catalogue rows, read before any transaction, so none was begun.
        if (Held.startsWith(QLatin1String("FROM"))) {
            QVERIFY(!recording->Calls.contains(QStringLiteral("StartTransaction")));
            QVERIFY2(message.contains(QStringLiteral("Lock request time out period exceeded."))
                         && message.endsWith(QStringLiteral("The table is unchanged.")),
                     qPrintable(message));
            return;
        }
        // Rolled back right after the statement that timed out, with nothing sent between them.
        const qsizetype rollback = recording->Calls.indexOf(QStringLiteral("Rollback"));
        QVERIFY2(rollback > 0 && recording->Calls.at(rollback - 1).contains(Held),
                 qPrintable(calls));
        QVERIFY2(message.contains(QStringLiteral("What the rebuild did is undone: the table is as it was. Another "
                                                 "session held the table longer than the rebuild waits for it (at "
                                                 "most 30 s, or the session's own shorter wait); try again once it "
                                                 "is done.")),
                 qPrintable(message));
    }

    void RebuildCarriesComments_data()
    {
        QTest::addColumn<QString>("Schema");
        QTest::addColumn<QString>("Change");
        QTest::addColumn<QString>("TableComment"); // the new model's, when it changes it
        QTest::addColumn<QStringList>("Expected");
        // One sp_addextendedproperty call for the MS_Description of the table, or of a column when
        // Column is set; Owner is given already quoted, as N'dbo', or as the variable @schema.
        const auto add = [](const QString &Value, const QString &Owner, const QString &Table, const QString &Column) {
            return QStringLiteral("EXEC sys.sp_addextendedproperty @name = N'MS_Description', @value = N'%1', "
                                  "@level0type = N'SCHEMA', @level0name = %2, @level1type = N'TABLE', @level1name = N'%3'")
                       .arg(Value, Owner, Table)
                   + (Column.isEmpty() ? QString()
                                       : QStringLiteral(", @level2type = N'COLUMN', @level2name = N'%1'").arg(Column));
        };
        // The table's comment first, then code's and qty's; the quote in the item's comment is
        // doubled, and the non-Latin letters stay in an N'' literal.
        const auto all = [&add](const QString &Owner, const QString &Table, const QString &TableComment) {
            return QStringList{add(TableComment, Owner, Table, {}) + u';', add("The item''s code", Owner, Table, "code") + u';',
                               add("Zählerstand – 数量", Owner, Table, "qty") + u';'};
        };
        QTest::newRow("in place") << "dbo" << "note" << "" << all("N'dbo'", "Items", "Stock on hand");
        QTest::newRow("a new name") << "dbo" << "rename" << "" << all("N'dbo'", "Stock''s", "Stock on hand");
        QTest::newRow("the comment changed") << "dbo" << "note" << "Counted stock" << all("N'dbo'", "Items", "Counted stock");
        // The copy is made in the session's default schema, which the server alone knows.
        // Its last statement fails when the procedure did, which a script's guard reads.
        QStringList unqualified;
        for (const QString &statement : all("@schema", "Items", "Stock on hand"))
            unqualified.append(QStringLiteral("EXEC (N'DECLARE @schema sysname, @rc int; SET @schema = SCHEMA_NAME(); EXEC @rc = ")
                               + QString(statement).chopped(1).mid(5).replace(u'\'', QStringLiteral("''"))
                               + QStringLiteral("; IF COALESCE(@rc, 1) <> 0 RAISERROR (N''The comment could not be added.'', 16, 1)');"));
        QTest::newRow("no schema in the model") << "" << "note" << "" << unqualified;
        // An empty list stands for a failing sp_addextendedproperty; the rule is added before
        // AnswerItems.
        QTest::newRow("a comment that cannot be added") << "dbo" << "note" << "" << QStringList();
    }
    // The copy of a rebuild is a new table, and SQL Server keeps comments as extended properties:
    // the table's comment and its columns' are added to it, as the new model has them, before the
    // rebuild commits, in a script too. Where one cannot be added, the whole rebuild is taken back.
    void RebuildCarriesComments()
    {
        QFETCH(QString, Schema);
        QFETCH(QString, Change);
        QFETCH(QString, TableComment);
        QFETCH(QStringList, Expected);
        TRecordingConnection *recording = nullptr;
        auto driver = RecordedDriver(recording);
        // Every sp_addextendedproperty fails, so the first comment ends the rebuild.
        if (Expected.isEmpty())
            recording->Answer(QStringLiteral("sp_addextendedproperty"),
                              TRecordedResult::Failing(QStringLiteral("Property cannot be added.")));
        // The commented catalogue, so the check finds the same comments as the commented model.
        AnswerItems(*recording, QString(), true);
        std::unique_ptr<TQVRDataDictionary> old = TItems::Make(true);
        // An empty Schema leaves the entity without a schema, the case the dynamic form above is
        // for.
        old->FindEntity(QStringLiteral("Items"))->SchemaName = Schema;
        TItems items(Change, std::move(old));
        if (!TableComment.isEmpty())
            items.NewItems()->Comment = TableComment;
        TDBRestructure &restructure = *driver->Restructure;
        TRestructureErrors errors(restructure);
        const bool done = items.Rebuild(restructure);
        QStringList sent;
        for (const QString &change : Changes(*recording))
            if (change.contains(QLatin1String("sp_addextendedproperty")))
                sent.append(change);
        const QString calls = recording->Calls.join(u'\n');
        if (Expected.isEmpty()) {
            QVERIFY(!done);
            // Only one call was sent: nothing goes out after the failed statement.
            QCOMPARE(sent.size(), 1);
            QVERIFY2(recording->Calls.contains(QStringLiteral("Rollback")) && !recording->Calls.contains(QStringLiteral("Commit")),
                     qPrintable(calls));
            QVERIFY2(errors.Errors.last().contains(QStringLiteral("What the rebuild did is undone: the table is as it was.")),
                     qPrintable(errors.Errors.join(u'\n')));
            return;
        }
        QVERIFY2(done, qPrintable(errors.Errors.join(u'\n')));
        QCOMPARE(sent, Expected);
        // On the table under its own name, in the rebuild's transaction.
        const qsizetype first = recording->Calls.indexOf(QStringLiteral("Execute ") + Expected.first());
        QVERIFY2(first > recording->Calls.indexOf(QStringLiteral("Execute DROP TABLE [dbo].[Items];"))
                     && first < recording->Calls.indexOf(QStringLiteral("Commit")),
                 qPrintable(calls));
        // The script holds them too; nothing is sent for it but questions.
        recording->Statements.clear();
        restructure.ScriptMode = true;
        QVERIFY(items.Rebuild(restructure));
        restructure.ScriptMode = false;
        QCOMPARE(Changes(*recording), QStringList());
        const TGuardedScript script = ReadGuardedScript(Statements(restructure.Script));
        QVERIFY2(script.Failure.isEmpty(), qPrintable(script.Failure));
        QStringList expected;
        for (const QString &statement : std::as_const(Expected))
            expected.append(statement.chopped(1));
        // The comments are the last steps of the script.
        QCOMPARE(script.Steps.mid(script.Steps.size() - Expected.size()), expected);
        // Elsewhere a comment may be there already: nothing is written, as the definition says.
        QVERIFY(!restructure.AddTableComment(items.NewItems()));
        QVERIFY(!restructure.AddColumnComment(items.NewItems()->GetAttribute(1)));
        QCOMPARE(Changes(*recording), QStringList());
    }

    void NeedsRebuild_data()
    {
        QTest::addColumn<QString>("Change");
        QTest::addColumn<bool>("Rebuild");
        QTest::addColumn<bool>("CopiesIdentity");
        // Appending a column or dropping one needs no rebuild here; a column put between others,
        // an identity dropped, a new identity column, another schema or a flagged column each do.
        // Only the new identity column keeps the id values from being copied.
        QTest::newRow("nothing") << "" << false << true;
        QTest::newRow("column added at the end") << "append" << false << true;
        QTest::newRow("column added between") << "note" << true << true;
        QTest::newRow("identity dropped from a column") << "plainid" << true << true;
        QTest::newRow("new identity column") << "version" << true << false;
        QTest::newRow("other schema") << "schema" << true << true;
        QTest::newRow("column flagged for rebuild") << "flag" << true << true;
        QTest::newRow("column dropped") << "drop" << false << true;
    }
    void NeedsRebuild()
    {
        QFETCH(QString, Change);
        QFETCH(bool, Rebuild);
        QFETCH(bool, CopiesIdentity);
        TRecordingConnection *recording = nullptr;
        auto driver = RecordedDriver(recording);
        TItems items(Change);
        QCOMPARE(driver->Restructure->TableNeedsRebuild(items.NewItems(), items.OldItems()), Rebuild);
        QCOMPARE(driver->Restructure->CanCopyIdentityValues(items.NewItems(), items.OldItems()), CopiesIdentity);
    }

    // The schema script makes the tables and columns of the PostgreSQL one, in SQL Server's
    // Unicode types, in batches its own tools run.
    void SchemaScript()
    {
        // Gives an empty text when the file cannot be opened, which the check below catches for
        // both scripts.
        const auto read = [](const QString &Name) {
            QFile file(qEnvironmentVariable("CORVANTHE_SOURCE_DIR") + QStringLiteral("/data/schema/") + Name);
            return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        };
        const QString script = read(QStringLiteral("repository-mssqlserver.sql"));
        const QString postgres = read(QStringLiteral("repository-postgresql.sql"));
        QVERIFY(!script.isEmpty() && !postgres.isEmpty());
        TRecordingConnection *recording = nullptr;
        auto driver = RecordedDriver(recording);
        std::unique_ptr<TDBScript> split = driver->CreateScript();
        split->SetScriptText(script);
        split->Preprocess();
        split->SplitStatements();
        // Keeps only statement lines: drops -- comment lines, blank lines and GO, trims each line
        // and removes its semicolons, so both scripts compare line for line.
        const auto body = [](QString Text) {
            QStringList lines;
            for (const QString &line : Text.split(QLatin1Char('\n')))
                if (!line.startsWith(QLatin1String("--")) && !line.trimmed().isEmpty() && line.trimmed() != QLatin1String("GO"))
                    lines.append(line.trimmed().remove(QLatin1Char(';')));
            return lines.join(QLatin1Char('\n'));
        };
        QStringList statements;
        for (const auto &statement : split->Statements)
            statements.append(body(statement->SQL.replace(QStringLiteral("\r\n"), QStringLiteral("\n"))));
        // The splitter must find eight statements in the SQL Server schema script.
        QCOMPARE(statements.size(), 8);
        QString mapped = statements.join(QLatin1Char('\n'));
        // nvarchar(max) is mapped to text first; mapped the other way round, it would turn into
        // varchar(max) and never match.
        mapped.replace(QStringLiteral("nvarchar(max)"), QStringLiteral("text")).replace(QStringLiteral("nvarchar"), QStringLiteral("varchar"));
        QCOMPARE(mapped, body(postgres));
    }

    // Every kind of object the catalogue holds, read from the rows SQL Server returns for it.
    void ReadsEveryObjectKind()
    {
        TRecordingConnection *recording = nullptr;
        auto driver = RecordedDriver(recording);
        AnswerCatalogue(*recording);
        QStringList errors;
        // Read through the canned catalogue rows; no errors may be logged.
        const std::unique_ptr<TQVRDataDictionary> model = ReadModel(*driver, errors);
        QCOMPARE(errors, QStringList());
        const std::unique_ptr<TQVRDataDictionary> expected = ExpectedModel();
        COMPARE_MODELS(*model, *expected, TModelCompareOptions());

        // What the comparer does not look at.
        const TQVREntity *customer = model->FindEntity(QStringLiteral("dbo.Customer"));
        QVERIFY(customer);
        // Key clustering is read but not compared, so it is checked here: CLUSTERED for
        // dbo.Customer, NONCLUSTERED for sales.Orders.
        QCOMPARE(customer->PKConstraint->PKClustering, QStringLiteral("CLUSTERED"));
        QCOMPARE(model->FindEntity(QStringLiteral("sales.Orders"))->PKConstraint->PKClustering,
                 QStringLiteral("NONCLUSTERED"));
        // Attribute 4 is the computed column total, which its row marks as nullable.
        QVERIFY(!customer->GetAttribute(4)->IsNotNull());
        QString computed;
        for (const TRecordedStatement &statement : std::as_const(recording->Statements))
            if (statement.SQL.contains(QStringLiteral("select text from syscomments")))
                computed = statement.SQL;
        // The computed column by its number in the catalogue, which a dropped column leaves
        // behind its position.
        QVERIFY2(computed.endsWith(QStringLiteral("o.name='Customer') and sc.number = 6")), qPrintable(computed));
        // is_cached true gives the code CACHE and false NO CACHE; with cache_size null, Cache
        // stays empty for both.
        for (const TQVRNamedObject *O : *model)
            if (const auto *sequence = dynamic_cast<const TQVRSequence *>(O)) {
                const bool cached = sequence->GetName() == QLatin1String("seq_order");
                QCOMPARE(sequence->CacheCode, cached ? QStringLiteral("CACHE") : QStringLiteral("NO CACHE"));
                QCOMPARE(sequence->Cache, QString());
            }

        // The model read is one SQL Server's DDL can make again: its tables and indexes as the
        // restructure writes them.
        TDBRestructure &restructure = *driver->Restructure;
        // The read model is written out as DDL in script mode, so nothing is sent; the pointer is
        // cleared as soon as the model is no longer used.
        restructure.NewModel = model.get();
        restructure.ScriptMode = true;
        for (TQVRNamedObject *O : *model)
            if (auto *entity = dynamic_cast<TQVREntity *>(O)) {
                restructure.AddObject(entity);
                for (int i = 0; i < entity->Indexes->Count(); ++i)
                    restructure.AddObject(entity->GetIndex(i));
            }
        restructure.NewModel = nullptr;
        const QString ddl = restructure.Script.join(u'\n');
        // Among them: the identity with its seed and increment, NVARCHAR with its collation, the
        // default 0 without parentheses, VARCHAR(max), the computed column's AS, TIME(3),
        // FLOAT(53), the nonclustered key of sales.Orders, the DESC index column and the filtered
        // index with its included columns.
        for (const char *fragment :
             {"[id] INT IDENTITY(1,1) NOT NULL", "[name] NVARCHAR(40) COLLATE", "[balance] DECIMAL(10,2) DEFAULT 0,",
              "[notes] VARCHAR(max)", "[total] AS ([balance]*(2))", "[since] TIME(3)", "[ratio] FLOAT(53)",
              "[id] INT IDENTITY(100,10) NOT NULL", "PRIMARY KEY NONCLUSTERED ([id])", "ON [dbo].[Orders] ([note] DESC)",
              "ON [sales].[Orders] ([customer_id]) INCLUDE (qty,id,[unit price]) WHERE ([qty]>(0))"})
            QVERIFY2(ddl.contains(QLatin1String(fragment)), qPrintable(QStringLiteral("%1 not in\n%2").arg(fragment, ddl)));
    }

    // The texts the catalogue keeps name an object, and a trigger's table, as they were named
    // when it was made: renamed in the model (through its text), the object is made under its
    // new name, and a table rebuilt under a new name takes its trigger along.
    void RenamedObjects_data()
    {
        QTest::addColumn<QString>("Object");
        QTest::addColumn<QString>("NewName");
        QTest::addColumn<QString>("Expected");
        // Each row names the object's path in the model, its new name and a fragment the renamed
        // script must hold; a name with a space is bracketed, and a table renamed takes its
        // trigger along, now on the new table's name.
        QTest::newRow("view") << "dbo.vCustomer" << "vRenamed" << "CREATE VIEW [dbo].[vRenamed] AS SELECT id, name FROM";
        QTest::newRow("procedure") << "dbo.pCount" << "pTally" << "CREATE PROCEDURE [dbo].[pTally] AS SELECT COUNT(*)";
        QTest::newRow("function") << "dbo.fTwice" << "f Double" << "CREATE FUNCTION [dbo].[f Double](@x int) RETURNS int";
        QTest::newRow("trigger") << "dbo.Customer/tr_Customer" << "tr_Client"
                                 << "CREATE TRIGGER [dbo].[tr_Client] ON dbo.[Customer] AFTER INSERT AS BEGIN";
        QTest::newRow("table rebuilt with its trigger") << "dbo.Customer" << "Client"
                                                        << "CREATE TRIGGER [dbo].[tr_Customer] ON dbo.[Client] AFTER INSERT";
    }
    void RenamedObjects()
    {
        QFETCH(QString, Object);
        QFETCH(QString, NewName);
        QFETCH(QString, Expected);
        TRecordingConnection *recording = nullptr;
        auto driver = RecordedDriver(recording);
        AnswerCatalogue(*recording);
        QStringList errors;
        const std::unique_ptr<TQVRDataDictionary> model = ReadModel(*driver, errors);
        QCOMPARE(errors, QStringList());
        // An empty dictionary that RenamedObjectScript builds the renamed model into.
        TQVRDataDictionary renamed(QStringLiteral("mssqlserver2017"));
        const QString script = RenamedObjectScript(*driver->Restructure, *model, renamed, Object, NewName);
        QVERIFY2(script.contains(Expected), qPrintable(script));
        // The server computes a computed column itself and refuses a value for it.
        for (const QString &statement : script.split(u';'))
            if (statement.contains(QLatin1String("INSERT INTO")))
                QVERIFY2(!statement.contains(QLatin1String("[total]")), qPrintable(statement));
    }

    // A failing statement is logged with its reader's message and the reading goes on.
    void FailuresAreLoggedAndReadingGoesOn()
    {
        TRecordingConnection *recording = nullptr;
        auto driver = RecordedDriver(recording);
        // These three rules are registered before AnswerCatalogue, so they answer instead of its
        // rows for the same questions.
        recording->Answer(QStringLiteral("INFORMATION_SCHEMA.CHECK_CONSTRAINTS"),
                          TRecordedResult::Failing(QStringLiteral("Invalid object name")));
        recording->Answer(QStringLiteral("sys.sequences"),
                          TRecordedResult::WithRows({"SEQUENCE_SCHEMA", "name", "re_increment", "re_start_value"},
                                                    {{"dbo", "seq_bad", "1", "99999999999"}}));
        // The key clustering question fails: PKClustering stays empty and nothing is logged for
        // it.
        recording->Answer(QStringLiteral("where I.is_primary_key = 1"), TRecordedResult::Failing(QStringLiteral("no sys.tables")));
        AnswerCatalogue(*recording);
        // The sequence's start does not fit the model; the clustering of the keys is left out
        // without a word.
        QStringList errors;
        const std::unique_ptr<TQVRDataDictionary> model = ReadModel(*driver, errors);
        // Exactly two errors, in the order the reading logs them: the sequence first, then the
        // check constraints.
        QCOMPARE(errors.size(), 2);
        QVERIFY2(errors.at(0).startsWith(QStringLiteral("Error while retrieving sequence \"seq_bad\".")),
                 qPrintable(errors.join(u'\n')));
        QVERIFY2(errors.at(1).startsWith(QStringLiteral("Error while retrieving check constraints for tables. Invalid object name")),
                 qPrintable(errors.join(u'\n')));
        // Everything else was read.
        QVERIFY(model->FindEntity(QStringLiteral("sales.Orders"))->Indexes->Count() == 1);
        QCOMPARE(model->FindEntity(QStringLiteral("dbo.Customer"))->PKConstraint->PKClustering, QString());
    }

    // The statements a whole reading sends, per dialect, with and without a schema whose name
    // holds a quote, against the texts kept in the fixtures.
    void CatalogueTexts_data()
    {
        QTest::addColumn<QString>("DBID");
        QTest::addColumn<QString>("Schema");
        QTest::newRow("2017") << "mssqlserver2017" << "";
        QTest::newRow("2017 schema") << "mssqlserver2017" << "sa'les";
        QTest::newRow("2008 schema") << "mssqlserver2008" << "sa'les";
        QTest::newRow("2005 schema") << "mssqlserver2005" << "sa'les";
        QTest::newRow("cloud") << "mssqlserverazure1" << "";
        QTest::newRow("cloud schema") << "mssqlserverazure1" << "sa'les";
        QTest::newRow("2000 schema") << "mssqlserver2000" << "sa'les";
    }
    void CatalogueTexts()
    {
        QFETCH(QString, DBID);
        QFETCH(QString, Schema);
        TRecordingConnection *recording = nullptr;
        auto driver = RecordedDriver(recording);
        driver->DBID = DBID;
        // A schema name with a quote, to show how it is escaped in each question.
        driver->Params->SetValue(QStringLiteral("SCHEMANAME"), Schema);
        // One table with one computed column, so that every statement is sent.
        recording->Answer(QStringLiteral("AS re_columnname"),
                          TRecordedResult::WithRows({"re_columnname", "re_datatype", "re_iscomputed", "re_tablename",
                                                     "re_schemaname"},
                                                    {{"c", "int", 1, "T'1", "dbo"}}));
        // One table whose name holds a quote, T'1, so every question about a table is sent once
        // with it.
        recording->Answer(QStringLiteral("as re_tablename"),
                          TRecordedResult::WithRows({"re_tablename", "re_schemaname"}, {{"T'1", "dbo"}}));
        auto model = std::make_unique<TQVRDataDictionary>(QStringLiteral("mssqlserver2017"));
        // Only the one table is selected, so the reading asks about nothing else.
        driver->SelectedObjects = QStringList{QStringLiteral("dbo.T'1")};
        driver->RevEngDatabase(model.get());
        QStringList sent;
        for (const TRecordedStatement &statement : std::as_const(recording->Statements))
            sent.append(statement.SQL);
        // The data tag with spaces replaced by hyphens names the golden file: "2017 schema" reads
        // catalogue-2017-schema.sql.
        const QString name = QString(QTest::currentDataTag()).replace(u' ', u'-');
        const QString path = TestFixturesFolder(QStringLiteral("mssqlserver")) + QStringLiteral("catalogue-") + name
                             + QStringLiteral(".sql");
        // Every statement sent, in order, each followed by ";" and a line break.
        const QString text = sent.join(QStringLiteral(";\n")) + QStringLiteral(";\n");
        // With the variable set the golden file is written from this run before it is compared, so
        // the comparison then passes as long as the file could be written.
        if (qEnvironmentVariableIsSet("CORVANTHE_WRITE_GOLDEN")) {
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(text.toUtf8());
        }
        QFile golden(path);
        QVERIFY2(golden.open(QIODevice::ReadOnly), qPrintable(path));
        QCOMPARE(text, QString::fromUtf8(golden.readAll()));
    }

    void DefinitionTexts_data()
    {
        QTest::addColumn<QString>("Stored");
        QTest::addColumn<QString>("Clean");
        // The stored CREATE DEFAULT or CREATE RULE head up to its AS is dropped along with
        // surrounding line breaks; outer parentheses are stripped pair by pair, "((0))" to "0";
        // the quotes of a string go; a function keeps its own parentheses; and @value loses its @
        // in any case.
        QTest::newRow("default statement") << "CREATE DEFAULT d AS 0" << "0";
        QTest::newRow("default with line break") << "CREATE DEFAULT d AS 0\r\n" << "0";
        QTest::newRow("default over lines") << "CREATE DEFAULT d\nAS\n'a b'\n" << "a b";
        QTest::newRow("double parentheses") << "((0))" << "0";
        QTest::newRow("string") << "('abc')" << "abc";
        QTest::newRow("function") << "(getdate())" << "getdate()";
        QTest::newRow("rule") << "CREATE RULE r AS @value > 0" << "value > 0";
        QTest::newRow("rule upper case") << "CREATE RULE r AS @VALUE IN (1, 2)" << "value IN (1, 2)";
        QTest::newRow("last AS") << "create default d as 'x AS y'" << "y'";
        QTest::newRow("empty") << "" << "";
    }
    void DefinitionTexts()
    {
        QFETCH(QString, Stored);
        QFETCH(QString, Clean);
        QCOMPARE(TSQLServerConnection::CleanDefinitionText(Stored), Clean);
    }

    void DataTypes_data()
    {
        QTest::addColumn<QString>("Type");
        QTest::addColumn<QString>("Length");
        QTest::addColumn<int>("Precision");
        QTest::addColumn<QString>("Scale");
        QTest::addColumn<QString>("ModelType");
        QTest::addColumn<QString>("ModelLength");
        QTest::addColumn<int>("ModelPrecision");
        // nvarchar's length counts bytes and its precision characters, so 40 bytes with precision
        // 20 give NVARCHAR(20); length -1 gives "max". decimal and numeric keep precision in
        // Length and scale in Precision; int and datetime get Length "0"; datetime2 takes its
        // scale 7 as Length; float takes its precision 53.
        QTest::newRow("nvarchar") << "nvarchar" << "40" << 20 << "" << "NVARCHAR" << "20" << 0;
        QTest::newRow("nvarchar max") << "nvarchar" << "-1" << -1 << "" << "NVARCHAR" << "max" << 0;
        QTest::newRow("varchar max") << "varchar" << "-1" << -1 << "" << "VARCHAR" << "max" << 0;
        QTest::newRow("nchar") << "NCHAR" << "20" << 10 << "" << "NCHAR" << "10" << 0;
        QTest::newRow("decimal") << "decimal" << "9" << 12 << "3" << "DECIMAL" << "12" << 3;
        QTest::newRow("numeric whole") << "numeric" << "9" << 18 << "0" << "NUMERIC" << "18" << 0;
        QTest::newRow("int") << "int" << "4" << 10 << "0" << "INT" << "0" << 0;
        QTest::newRow("datetime") << "datetime" << "8" << 23 << "3" << "DATETIME" << "0" << 0;
        QTest::newRow("datetime2") << "datetime2" << "8" << 27 << "7" << "DATETIME2" << "7" << 0;
        QTest::newRow("float") << "float" << "8" << 53 << "" << "FLOAT" << "53" << 0;
        QTest::newRow("varbinary") << "varbinary" << "16" << 16 << "" << "VARBINARY" << "16" << 0;
    }
    void DataTypes()
    {
        QFETCH(QString, Type);
        QFETCH(QString, Length);
        QFETCH(int, Precision);
        QFETCH(QString, Scale);
        QFETCH(QString, ModelType);
        QFETCH(QString, ModelLength);
        QFETCH(int, ModelPrecision);
        TRecordingConnection *recording = nullptr;
        auto driver = RecordedDriver(recording);
        auto model = std::make_unique<TQVRDataDictionary>(QStringLiteral("mssqlserver2017"));
        // Starts as INT, so every row has to overwrite the type, not only fill it.
        TQVRAttribute *column = TModelFixture::AddColumn(TModelFixture::AddEntity(*model, QStringLiteral("T")),
                                                         QStringLiteral("c"), QStringLiteral("INT"));
        driver->SetDataType(column, Type, Length, Precision, Scale, false, 1, 1);
        QCOMPARE(column->DataType->DataType, ModelType);
        QCOMPARE(column->DataType->Length, ModelLength);
        QCOMPARE(column->DataType->Precision, ModelPrecision);
    }

    // A dialect reads only what its servers have: no sequences before 2012 nor in the cloud.
    void DialectDifferences_data()
    {
        QTest::addColumn<QString>("DBID");
        QTest::addColumn<bool>("Sequences");
        QTest::addColumn<QString>("ComputedSource");
        // Sequences are read for the 2012 and later definitions, not for 2008 nor the cloud; the
        // cloud reads computed columns from sys.computed_columns, the others from syscomments.
        QTest::newRow("2008") << "mssqlserver2008" << false << "from syscomments sc";
        QTest::newRow("2012") << "mssqlserver2012" << true << "from syscomments sc";
        QTest::newRow("2017") << "MSSQLSERVER2017" << true << "from syscomments sc";
        QTest::newRow("cloud") << "mssqlserverazure1" << false << "from sys.computed_columns cc";
    }
    void DialectDifferences()
    {
        QFETCH(QString, DBID);
        QFETCH(bool, Sequences);
        QFETCH(QString, ComputedSource);
        TRecordingConnection *recording = nullptr;
        auto driver = RecordedDriver(recording);
        driver->DBID = DBID;
        AnswerCatalogue(*recording);
        QStringList errors;
        const std::unique_ptr<TQVRDataDictionary> model = ReadModel(*driver, errors);
        QCOMPARE(errors, QStringList());
        bool sequences = false;
        for (const TQVRNamedObject *O : *model)
            sequences = sequences || dynamic_cast<const TQVRSequence *>(O);
        QCOMPARE(sequences, Sequences);
        const TQVREntity *customer = model->FindEntity(QStringLiteral("dbo.Customer"));
        QVERIFY(customer);
        // Attribute 4 is total, the computed column.
        const TQVRAttribute *total = customer->GetAttribute(4);
        QCOMPARE(total->DataType->Expression, QStringLiteral("([balance]*(2))"));
        bool computedRead = false;
        for (const TRecordedStatement &statement : std::as_const(recording->Statements))
            computedRead = computedRead || statement.SQL.contains(ComputedSource);
        QVERIFY(computedRead);
        // Switched off, a step sends nothing.
        recording->Statements.clear();
        // With every one of these options at "0", none of the questions they stand for may be
        // sent.
        for (const char *option : {"RevEngIndexes", "RevEngUniqueConstraints", "RevEngTriggers", "RevEngCheckConstraints",
                                   "RevEngViews", "RevEngProcedures", "RevEngSequences"})
            driver->Options->SetValue(QString::fromLatin1(option), QStringLiteral("0"));
        // Errors are not looked at; only what is sent matters here.
        QStringList ignored;
        ReadModel(*driver, ignored);
        for (const TRecordedStatement &statement : std::as_const(recording->Statements))
            for (const char *text : {"si.is_unique_constraint", "re_triggername", "CHECK_CONSTRAINTS", "re_viewname",
                                     "re_procname", "sys.sequences"})
                QVERIFY2(!statement.SQL.contains(QLatin1String(text)), qPrintable(statement.SQL));
    }

    // Against a real server when one is given.
    void LiveServer()
    {
        const QString server = qEnvironmentVariable("CORVANTHE_MSSQL_SERVER");
        // Skipped, not failed, without a server.
        if (server.isEmpty())
            QSKIP("no SQL Server given in CORVANTHE_MSSQL_SERVER");
        auto driver = TDBConnection::Create<TSQLServerConnection>();
        driver->SetDBID(QStringLiteral("mssqlserver2017"));
        driver->Params->SetValue(QStringLiteral("ServerName"), server);
        driver->Params->SetValue(QStringLiteral("DatabaseName"), qEnvironmentVariable("CORVANTHE_MSSQL_DATABASE"));
        driver->Params->SetValue(QStringLiteral("UserName"), qEnvironmentVariable("CORVANTHE_MSSQL_USER"));
        driver->Params->SetValue(QStringLiteral("Password"), qEnvironmentVariable("CORVANTHE_MSSQL_PASSWORD"));
        // Asked before Connect: the database list has to be reachable without an open connection.
        QStringList names;
        driver->GetDatabaseNames(names);
        QVERIFY(names.contains(qEnvironmentVariable("CORVANTHE_MSSQL_DATABASE")));
        driver->Connect();
        QVERIFY(driver->IsConnected());
        driver->GetSchemaNames(names);
        QVERIFY(names.contains(QStringLiteral("dbo")));

        // A small database read whole into a model.
        const auto dropRead = [&driver] {
            for (const char *statement : {"DROP VIEW [cv_view]", "DROP TABLE [cv_child]", "DROP TABLE [cv_parent]"})
                try {
                    driver->ExecSQL(QString::fromLatin1(statement));
                } catch (const EQVRException &) {
                }
        };
        dropRead();
        // A parent with an identity(5,2), a named default, a decimal, a computed column and a
        // check; a child with a nonclustered key and a cascading foreign key; a descending
        // filtered index with an included column; and a view.
        for (const char *statement :
             {"CREATE TABLE [cv_parent] ([id] INT IDENTITY(5,2) NOT NULL CONSTRAINT [PK_cv_parent] PRIMARY KEY, "
              "[name] NVARCHAR(20) NOT NULL CONSTRAINT [DF_cv_parent_name] DEFAULT ('x'), [amount] DECIMAL(10,2) NULL, "
              "[twice] AS ([amount]*(2)), CONSTRAINT [CK_cv_parent] CHECK ([amount]>(0)))",
              "CREATE TABLE [cv_child] ([no] INT NOT NULL CONSTRAINT [PK_cv_child] PRIMARY KEY NONCLUSTERED, "
              "[parent] INT NULL CONSTRAINT [FK_cv_child] REFERENCES [cv_parent] ([id]) ON DELETE CASCADE, [qty] INT NULL)",
              "CREATE INDEX [IX_cv_child] ON [cv_child] ([parent] DESC) INCLUDE ([qty]) WHERE ([qty]>(0))",
              "CREATE VIEW [cv_view] AS SELECT [id], [name] FROM [cv_parent]"})
            driver->ExecSQL(QString::fromLatin1(statement));
        {
            // A block of its own, so the model and the collected errors are gone before the
            // objects are dropped.
            auto model = std::make_unique<TQVRDataDictionary>(QStringLiteral("mssqlserver2017"));
            TRestructureErrors errors(*driver);
            driver->SelectedObjects = QStringList{QStringLiteral("dbo.cv_parent"), QStringLiteral("dbo.cv_child")};
            driver->RevEngDatabase(model.get());
            QCOMPARE(errors.Errors, QStringList());
            const TQVREntity *parent = model->FindEntity(QStringLiteral("dbo.cv_parent"));
            const TQVREntity *child = model->FindEntity(QStringLiteral("dbo.cv_child"));
            QVERIFY(parent && child);
            // The computed column counts as the fourth attribute.
            QCOMPARE(parent->Attributes->Count(), 4);
            QVERIFY(parent->GetAttribute(0)->DataType->AutoNumber);
            QCOMPARE(parent->GetAttribute(0)->DataType->Seed, 5);
            QCOMPARE(parent->GetAttribute(0)->DataType->Increment, 2);
            // NVARCHAR(20) is read as 20 characters, not its 40 bytes.
            QCOMPARE(parent->GetAttribute(1)->DataType->Length, QStringLiteral("20"));
            QCOMPARE(parent->GetAttribute(1)->GetDefaultValue(), QStringLiteral("x"));
            // DECIMAL(10,2): precision in Length, scale in Precision.
            QCOMPARE(parent->GetAttribute(2)->DataType->Length, QStringLiteral("10"));
            QCOMPARE(parent->GetAttribute(2)->DataType->Precision, 2);
            QCOMPARE(parent->GetAttribute(3)->DataType->DataType, QStringLiteral("COMPUTEDFIELD"));
            QCOMPARE(parent->PKConstraint->GetName(), QStringLiteral("PK_cv_parent"));
            QCOMPARE(child->PKConstraint->PKClustering, QStringLiteral("NONCLUSTERED"));
            QCOMPARE(child->Indexes->Count(), 1);
            QCOMPARE(static_cast<TQVRIndex *>(child->Indexes->Items(0))->IndexOptions,
                     QStringLiteral("INCLUDE (qty) WHERE ([qty]>(0))"));
            QCOMPARE(static_cast<TQVRIndex *>(child->Indexes->Items(0))->Column(0)->SortOption, QStringLiteral("DESC"));
            bool related = false;
            bool viewRead = false;
            for (const TQVRNamedObject *O : *model) {
                if (const auto *r = dynamic_cast<const TQVRRelationship *>(O))
                    related = r->GetName() == QLatin1String("FK_cv_child") && r->DeleteRule == riaCascade;
                if (const auto *v = dynamic_cast<const TQVRView *>(O))
                    viewRead = viewRead || v->GetName() == QLatin1String("cv_view");
            }
            QVERIFY(related);
            QVERIFY(viewRead);
        }
        dropRead();

        // A table rebuilt under its own name keeps its rows and identity values there.
        const QString table = QStringLiteral("Items");
        // Drops the table and a copy a rebuild might have left, ignoring failures for the ones
        // that do not exist.
        const auto drop = [&driver] {
            for (const char *name : {"Items", "Items_TMP"})
                try {
                    driver->ExecSQL(QStringLiteral("DROP TABLE [%1]").arg(QString::fromLatin1(name)));
                } catch (const EQVRException &) {
                }
        };
        drop();
        driver->ExecSQL(QStringLiteral("CREATE TABLE [Items] ([id] INT IDENTITY(1,1) NOT NULL CONSTRAINT [PK_Items] PRIMARY KEY, "
                                       "[code] VARCHAR(20) NOT NULL, [qty] INT)"));
        driver->ExecSQL(QStringLiteral("CREATE UNIQUE INDEX [ix_Items] ON [Items] ([code])"));
        // Two rows, then the first deleted: the one left has id 2, which a rebuild that keeps
        // identity values must keep.
        driver->ExecSQL(QStringLiteral("INSERT INTO [Items] ([code], [qty]) VALUES ('a', 1), ('b', 2)"));
        driver->ExecSQL(QStringLiteral("DELETE FROM [Items] WHERE [code] = 'a'"));
        driver->ExecSQL(QStringLiteral("EXEC sys.sp_addextendedproperty @name = N'MS_Description', @value = N'Zählerstand – 数量', "
                                       "@level0type = N'SCHEMA', @level0name = N'dbo', @level1type = N'TABLE', "
                                       "@level1name = N'Items', @level2type = N'COLUMN', @level2name = N'qty'"));
        // The model as the server's catalogue gives it, which the rebuild's check compares with.
        const auto readItems = [&driver] {
            auto model = std::make_unique<TQVRDataDictionary>(QStringLiteral("mssqlserver2017"));
            driver->SelectedObjects = QStringList{QStringLiteral("dbo.Items")};
            driver->RevEngDatabase(model.get());
            return model;
        };
        TItems items(QStringLiteral("note"), readItems());
        TDBRestructure &restructure = *driver->Restructure;
        restructure.OldModel = items.Old.get();
        restructure.NewModel = items.New.get();
        restructure.StripTerminator = true;
        // Run mode: the rebuild is sent to the server and commits there.
        QVERIFY(restructure.RebuildTable(items.NewItems(), items.OldItems()));
        restructure.OldModel = nullptr;
        restructure.NewModel = nullptr;
        std::unique_ptr<TDBQuery> query = driver->CreateQuery();
        query->GetSQL().append(QStringLiteral("SELECT [id], [code] FROM [Items]"));
        query->Open();
        // Still id 2, so the identity values were copied, not numbered anew.
        QCOMPARE(query->GetFieldAsStringByName(QStringLiteral("id")), QStringLiteral("2"));
        // The column's comment is on the rebuilt table, letter for letter, and the session waits
        // for locks as it did before.
        query = driver->CreateQuery();
        query->GetSQL().append(QStringLiteral("SELECT CAST(p.value AS nvarchar(max)) AS comment, @@LOCK_TIMEOUT AS wait "
                                              "FROM sys.extended_properties p WHERE p.major_id = OBJECT_ID(N'[Items]') "
                                              "AND p.minor_id = COLUMNPROPERTY(p.major_id, N'qty', 'ColumnId') "
                                              "AND p.name = N'MS_Description'"));
        query->Open();
        QCOMPARE(query->GetFieldAsStringByName(QStringLiteral("comment")), QStringLiteral("Zählerstand – 数量"));
        // -1 is the wait of a new session, put back after the rebuild's bound.
        QCOMPARE(query->GetFieldAsStringByName(QStringLiteral("wait")), QStringLiteral("-1"));
        restructure.StripTerminator = false;

        // The rebuild takes the table from every other session until its transaction ends:
        // another session's write waits, here not at all, and so fails, until then.
        {
            // A second session with the same four connection parameters.
            auto other = TDBConnection::Create<TSQLServerConnection>();
            other->SetDBID(QStringLiteral("mssqlserver2017"));
            for (const char *name : {"ServerName", "DatabaseName", "UserName", "Password"})
                other->Params->SetValue(QString::fromLatin1(name), driver->Params->GetValue(QString::fromLatin1(name)));
            other->Connect();
            // A wait of zero, so its write fails at once instead of waiting for the hold.
            other->ExecSQL(QStringLiteral("SET LOCK_TIMEOUT 0"));
            TItems holding(QString(), readItems());
            restructure.OldModel = holding.Old.get();
            restructure.NewModel = holding.New.get();
            // The test begins the transaction, so the hold lasts until the rollback below.
            driver->StartTransaction();
            QVERIFY(restructure.HoldRebuildTable(holding.OldItems()));
            const QString write = QStringLiteral("INSERT INTO [Items] ([code], [qty]) VALUES ('written', 1)");
            try {
                other->ExecSQL(write);
                QFAIL("another session wrote to the table the rebuild holds");
            } catch (const EQVRException &e) {
                QVERIFY2(e.Message().contains(QStringLiteral("Lock request time out period exceeded")), qPrintable(e.Message()));
            }
            // Once the transaction is rolled back the hold ends, and the same write now succeeds;
            // the written row is removed again.
            driver->Rollback();
            restructure.OldModel = nullptr;
            restructure.NewModel = nullptr;
            other->ExecSQL(write);
            other->ExecSQL(QStringLiteral("DELETE FROM [Items] WHERE [code] = 'written'"));
        }

        // Scripts run as sqlcmd and SSMS run them, batch by batch between GO lines, going on after
        // a failed batch or, as sqlcmd -b does, ending the session there; and as the driver's
        // splitter cuts them, going on after a failed statement. A script whose copy fails (a row
        // without the quantity the new model requires) or whose step after the old table is gone
        // cannot even be read (a check the server cannot parse) leaves the table as it was; one
        // that succeeds changes it.
        driver->ExecSQL(QStringLiteral("INSERT INTO [Items] ([code], [qty]) VALUES ('c', NULL)"));
        // One line of the table's state: rows, columns, objects on it, indexes, extended
        // properties, whether a copy table exists, the open transactions, and one bit of the
        // session's options, so a failed script that changed anything or left the session changed
        // shows.
        const auto tableState = [&driver] {
            std::unique_ptr<TDBQuery> state = driver->CreateQuery();
            state->GetSQL().append(QStringLiteral(
                "SELECT (SELECT COUNT(*) FROM [Items]) AS r, (SELECT COUNT(*) FROM sys.columns WHERE object_id = OBJECT_ID(N'[Items]')) AS c, "
                "(SELECT COUNT(*) FROM sys.objects WHERE parent_object_id = OBJECT_ID(N'[Items]')) AS k, "
                "(SELECT COUNT(*) FROM sys.indexes WHERE object_id = OBJECT_ID(N'[Items]')) AS i, "
                "(SELECT COUNT(*) FROM sys.extended_properties WHERE major_id = OBJECT_ID(N'[Items]')) AS p, "
                "COALESCE(OBJECT_ID(N'[Items_TMP]'), 0) AS t, @@TRANCOUNT AS n, @@OPTIONS & 16384 AS x"));
            state->Open();
            QStringList values;
            for (const char *name : {"r", "c", "k", "i", "p", "t", "n", "x"})
                values.append(state->GetFieldAsStringByName(QString::fromLatin1(name)));
            return values.join(u'|');
        };
        // Moves the last column to position 1, which forces a rebuild; "copy" also makes qty
        // required, "unreadable" adds a check whose text the server cannot parse. Gives the script
        // text, or an empty text when the rebuild refuses to write one.
        const auto scriptOf = [&](const QString &Failure) {
            TItems scripted(QString(), readItems());
            TQVREntity *wanted = scripted.NewItems();
            wanted->Attributes->Move(wanted->Attributes->Count() - 1, 1);
            for (int i = 0; i < wanted->Attributes->Count(); ++i)
                if (wanted->GetAttribute(i)->GetName() == QLatin1String("qty") && Failure == QLatin1String("copy"))
                    wanted->GetAttribute(i)->SetNotNull(true);
            if (Failure == QLatin1String("unreadable")) {
                TQVRConstraint *check = wanted->AddConstraint(ctCheck, clTableConstraint);
                check->SetNameTemplate(QStringLiteral("CK_Items_unreadable"));
                check->Value = QStringLiteral("qty >");
            }
            restructure.ScriptMode = true;
            restructure.Script.clear();
            restructure.OldModel = scripted.Old.get();
            restructure.NewModel = scripted.New.get();
            const bool written = restructure.RebuildTable(wanted, scripted.OldItems());
            restructure.ScriptMode = false;
            restructure.OldModel = nullptr;
            restructure.NewModel = nullptr;
            return written ? restructure.Script.join(QStringLiteral("\r\n")) : QString();
        };
        // Each piece between GO lines is sent as one batch. A failed batch is passed over, or with
        // EndAtFailure ends the session: the driver disconnects and connects again, so nothing of
        // the old session carries on.
        const auto runBatches = [&driver](const QString &Text, bool EndAtFailure) {
            for (const QString &batch : Text.split(QRegularExpression(QStringLiteral("^GO\\r?$"), QRegularExpression::MultilineOption)))
                try {
                    if (!batch.trimmed().isEmpty())
                        driver->ExecSQL(batch);
                } catch (const EQVRException &) {
                    if (EndAtFailure) {
                        driver->Disconnect();
                        driver->Connect();
                        return;
                    }
                }
        };
        // Cut by the driver's own splitter, each statement sent alone, failures passed over.
        const auto runStatements = [&driver](const QString &Text) {
            std::unique_ptr<TDBScript> split = driver->CreateScript();
            split->SetScriptText(Text);
            split->Preprocess();
            split->SplitStatements();
            for (const auto &statement : split->Statements)
                try {
                    driver->ExecSQL(statement->SQL);
                } catch (const EQVRException &) {
                }
        };
        // Three clients per failure: 0 goes on after a failed batch, 1 ends the session there, 2
        // sends the splitter's statements one by one; in each case the state must be as before.
        for (const char *failure : {"copy", "unreadable"})
            for (int client = 0; client < 3; ++client) {
                const QString before = tableState();
                const QString text = scriptOf(QString::fromLatin1(failure));
                QVERIFY(!text.isEmpty());
                if (client == 2)
                    runStatements(text);
                else
                    runBatches(text, client == 1);
                const QString after = tableState();
                QVERIFY2(after == before, qPrintable(QStringLiteral("%1, client %2: %3 became %4")
                                                         .arg(QString::fromLatin1(failure))
                                                         .arg(client)
                                                         .arg(before, after)));
            }
        // The same three clients with a script that succeeds; each run moves the current last
        // column, so the name is read again every time.
        for (int client = 0; client < 3; ++client) {
            const QString before = tableState();
            const TItems now(QString(), readItems());
            // The name of the last column before this run, which must be the second column
            // afterwards.
            const QString moved = now.OldItems()->GetAttribute(now.OldItems()->Attributes->Count() - 1)->GetName();
            const QString text = scriptOf(QString());
            if (client == 2)
                runStatements(text);
            else
                runBatches(text, client == 1);
            // The rows and all the table had stay, the session is as it was, and the last column
            // is the second now.
            QCOMPARE(tableState(), before);
            std::unique_ptr<TDBQuery> order = driver->CreateQuery();
            order->GetSQL().append(QStringLiteral("SELECT COL_NAME(OBJECT_ID(N'[Items]'), 2) AS second"));
            order->Open();
            QCOMPARE(order->GetFieldAsStringByName(QStringLiteral("second")), moved);
        }
        drop();

        driver->Disconnect();
        // A wrong password, which must not appear in the error.
        driver->Params->SetValue(QStringLiteral("Password"), QStringLiteral("Wrong-Pa55word"));
        try {
            driver->Connect();
            QFAIL("connected with a wrong password");
        } catch (const EQVRException &e) {
            QVERIFY(!e.Message().contains(QStringLiteral("Wrong-Pa55word")));
        }
        QVERIFY(!driver->IsConnected());
    }

private:
    // The table Items (id identity, code, qty) with its key and unique index as the database
    // has it (or as Read has it, read from a server), and the wanted model changed as Change says.
    struct TItems
    {
        // Old is the model read from a server when given, otherwise Make's. New is a copy through
        // XML that keeps the objects' IDs, so NewItems can find the table by ID even after a
        // rename.
        explicit TItems(const QString &Change, std::unique_ptr<TQVRDataDictionary> Read = nullptr)
        {
            Old = Read ? std::move(Read) : Make();
            New = std::make_unique<TQVRDataDictionary>(QStringLiteral("mssqlserver2017"));
            New->LoadModelFromXML(Old->SaveModelToXML());
            TQVREntity *items = NewItems();
            // note goes in at position 1, between id and code; "rename" also renames the new
            // table, to a name with a quote.
            if (Change == QLatin1String("note") || Change == QLatin1String("rename")) {
                TQVRAttribute *note = TModelFixture::AddColumn(items, QStringLiteral("note"), QStringLiteral("VARCHAR"), QStringLiteral("40"));
                items->Attributes->Move(items->Attributes->IndexOf(note), 1);
                if (Change == QLatin1String("rename"))
                    items->SetName(QStringLiteral("Stock's"));
            } else if (Change == QLatin1String("append")) {
                TModelFixture::AddColumn(items, QStringLiteral("extra"), QStringLiteral("INT"));
            } else if (Change == QLatin1String("version")) {
                TModelFixture::AddColumn(items, QStringLiteral("ver"), QStringLiteral("TIMESTAMP"));
                TQVRAttribute *n = TModelFixture::AddColumn(items, QStringLiteral("n"), QStringLiteral("INT"));
                // A second identity column, which keeps the id values from being copied.
                n->DataType->SetAutoNumber(true);
            } else if (Change == QLatin1String("plainid")) {
                items->GetAttribute(0)->DataType->SetAutoNumber(false);
            } else if (Change == QLatin1String("schema")) {
                items->SchemaName = QStringLiteral("sales");
            } else if (Change == QLatin1String("flag")) {
                // Sets the column's restructure flag that the "column flagged for rebuild" row
                // expects to force a rebuild.
                items->GetAttribute(2)->RestructureFlags[3] = true;
            } else if (Change == QLatin1String("drop")) {
                // Drops qty, the third column.
                items->Attributes->Delete(2);
            }
        }
        // The table as the database has it; Commented: with a comment on it and on two of its
        // columns, one with a quote, one in letters no single code page holds.
        static std::unique_ptr<TQVRDataDictionary> Make(bool Commented = false)
        {
            auto model = std::make_unique<TQVRDataDictionary>(QStringLiteral("mssqlserver2017"));
            TQVREntity *items = TModelFixture::AddEntity(*model, QStringLiteral("Items"));
            TQVRAttribute *id = TModelFixture::AddColumn(items, QStringLiteral("id"), QStringLiteral("INT"));
            // id is the key and an identity, as the catalogue's key and identity rows have it.
            id->SetPrimaryKey(true);
            id->DataType->SetAutoNumber(true);
            TQVRAttribute *code = TModelFixture::AddColumn(items, QStringLiteral("code"), QStringLiteral("VARCHAR"), QStringLiteral("20"));
            code->SetNotNull(true);
            TModelFixture::AddColumn(items, QStringLiteral("qty"), QStringLiteral("INT"));
            auto *index = static_cast<TQVRIndex *>(items->AddChild(&TQVRIndex::ClassInfo, true));
            // A fixed name rather than a template, matching the catalogue's ix_Items.
            index->UseNameTemplate = false;
            index->SetName(QStringLiteral("ix_Items"));
            index->IndexType = QStringLiteral("UNIQUE");
            // As the catalogue gives an index made without these words.
            index->Clustering = QStringLiteral("NONCLUSTERED");
            index->SortOption = QStringLiteral("ASC");
            index->AddColumn(code);
            if (Commented) {
                items->Comment = QStringLiteral("Stock on hand");
                code->Comment = QStringLiteral("The item's code");
                // Attribute 2 is qty.
                items->GetAttribute(2)->Comment = QStringLiteral("Zählerstand – 数量");
            }
            return model;
        }
        // The table rebuilt as the new model has it, in run mode.
        bool Rebuild(TDBRestructure &Restructure) const
        {
            Restructure.OldModel = Old.get();
            Restructure.NewModel = New.get();
            const bool done = Restructure.RebuildTable(NewItems(), OldItems());
            Restructure.OldModel = nullptr;
            Restructure.NewModel = nullptr;
            return done;
        }
        // Found as "Items" in a model built here, or as "dbo.Items" in one read from a server.
        TQVREntity *OldItems() const
        {
            TQVREntity *items = Old->FindEntity(QStringLiteral("Items"));
            return items ? items : Old->FindEntity(QStringLiteral("dbo.Items"));
        }
        // Found by the old table's ID, which the XML copy kept, so a renamed table is found too.
        TQVREntity *NewItems() const { return dynamic_cast<TQVREntity *>(New->FindByID(OldItems()->ID)); }
        // Both models are owned here; the restructure only borrows them for the length of a call.
        std::unique_ptr<TQVRDataDictionary> Old;
        std::unique_ptr<TQVRDataDictionary> New;
    };
};

// A test main without a GUI application object.
QTEST_GUILESS_MAIN(TestSQLServer)
#include "tst_sqlserver.moc"
