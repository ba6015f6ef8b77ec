// Reading a Firebird database of 500 tables into a model, against isql's extract of the same
// database (isql-fb -x), in one run on the test Firebird server (tools/test-servers.sh start).
// Each table has a key, a foreign key to the one before, an index, a check, a comment and a
// column of a domain. The counters give the statements the driver sent per table: they stay the
// same for any number of tables.
// And what a rebuild asks before its first statement, for one table of such a database of 10
// and of 1,000 tables: the counter gives the statements it sends, the same for both.
// And a whole rebuild of a table of 20,000 and 200,000 rows beside a table of as many rows that
// refers to it by a foreign key, against the same two tables without the key: the time of the
// rebuild alone, each in a database of its own.
//   bench_interbase --benchmark_repetitions=3 --benchmark_report_aggregates_only=true

#include "FreshDatabase.h"
#include "zAttribute.h"
#include "zDBRestructure.h"
#include "zDataDictionary.h"
#include "zDatatype.h"
#include "zEntity.h"
#include "zInterBaseDriver.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <map>
#include <memory>

namespace {

constexpr int KTables = 500;

QString IsqlName(const TTestServer &Server)
{
    return Server.Host + u'/' + Server.Port + u':' + Server.Database;
}

bool RunIsql(const TTestServer &Server, const QStringList &Arguments, QString &Output)
{
    QProcess isql;
    isql.setProcessChannelMode(QProcess::MergedChannels);
    isql.start(QStringLiteral("isql-fb"), QStringList{QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("-ch"),
                                                      QStringLiteral("UTF8"), QStringLiteral("-user"), Server.User,
                                                      QStringLiteral("-password"), Server.Password}
                                              + Arguments + QStringList{IsqlName(Server)});
    if (!isql.waitForFinished(600000))
        return false;
    Output = QString::fromLocal8Bit(isql.readAll());
    return isql.exitStatus() == QProcess::NormalExit && isql.exitCode() == 0;
}

// Runs Script through isql on the database; false, with what isql said, when it failed.
bool RunScript(const TTestServer &Server, const QString &Script, QString &Output)
{
    QTemporaryDir folder;
    QFile file(folder.filePath(QStringLiteral("script.sql")));
    const bool written = file.open(QIODevice::WriteOnly) && file.write(Script.toUtf8()) >= 0;
    file.close();
    return written && RunIsql(Server, {QStringLiteral("-i"), file.fileName()}, Output);
}

// A database of Tables tables, made on first use for the run; DDL in one transaction, as one
// commit per statement would take minutes.
std::unique_ptr<TFreshDatabase> MakeDatabase(int Tables)
{
    auto made = std::make_unique<TFreshDatabase>(QStringLiteral("interbase"));
    if (!made->IsReady())
        return made;
    QString script = QStringLiteral("SET AUTODDL OFF;\n"
                                    "CREATE DOMAIN D_AMOUNT AS NUMERIC(12,2) DEFAULT 0 CHECK (VALUE >= 0);\n");
    for (int i = 0; i < Tables; ++i) {
        const QString n = QString::number(i);
        script += QStringLiteral("CREATE TABLE T%1 (ID INTEGER NOT NULL PRIMARY KEY, PARENT INTEGER, NAME VARCHAR(40) "
                                 "CHARACTER SET UTF8, AMOUNT D_AMOUNT, CREATED TIMESTAMP DEFAULT CURRENT_TIMESTAMP, "
                                 "QTY SMALLINT CHECK (QTY > 0));\n")
                      .arg(n);
        if (i > 0)
            script += QStringLiteral("ALTER TABLE T%1 ADD CONSTRAINT FK_T%1 FOREIGN KEY (PARENT) REFERENCES T%2 (ID) "
                                     "ON DELETE CASCADE;\n")
                          .arg(n, QString::number(i - 1));
        script += QStringLiteral("CREATE INDEX T%1_NAME ON T%1 (NAME);\nCOMMENT ON TABLE T%1 IS 'table %1';\n").arg(n);
    }
    script += QStringLiteral("COMMIT;\n");
    QString output;
    if (!RunScript(made->Server(), script, output))
        std::fprintf(stderr, "the database was not made: %s\n", qPrintable(output));
    return made;
}

TFreshDatabase *Database(int Tables = KTables)
{
    static std::map<int, std::unique_ptr<TFreshDatabase>> databases;
    std::unique_ptr<TFreshDatabase> &database = databases[Tables];
    if (!database)
        database = MakeDatabase(Tables);
    return database->IsReady() ? database.get() : nullptr;
}

void BM_ReadModel(benchmark::State &State)
{
    TFreshDatabase *database = Database();
    if (!database) {
        State.SkipWithError("no Firebird test server (tools/test-servers.sh start)");
        return;
    }
    qint64 statements = 0;
    qsizetype tables = 0;
    for (auto _ : State) {
        std::unique_ptr<TDBConnection> connection = database->Connect();
        QStringList names;
        connection->GetTableNames(names, true);
        connection->SelectedObjects = names;
        TQVRDataDictionary dictionary(database->DBID());
        connection->RevEngDatabase(&dictionary);
        statements = static_cast<TInterBaseConnection &>(*connection).StatementsSent;
        tables = names.size();
        if (connection->ErrorCount != 0) {
            State.SkipWithError(qPrintable(connection->Messages.join(u'\n')));
            return;
        }
    }
    State.counters["tables"] = double(tables);
    State.counters["statements"] = double(statements);
    State.counters["statements_per_table"] = tables ? double(statements) / double(tables) : 0.0;
}

void BM_IsqlExtract(benchmark::State &State)
{
    TFreshDatabase *database = Database();
    if (!database) {
        State.SkipWithError("no Firebird test server (tools/test-servers.sh start)");
        return;
    }
    for (auto _ : State) {
        QString output;
        if (!RunIsql(database->Server(), {QStringLiteral("-x")}, output)) {
            State.SkipWithError("isql-fb -x failed");
            return;
        }
        benchmark::DoNotOptimize(output);
    }
}

// The models of a rebuild of Table as <Table>_NEW with Column twice as long, read from Tables
// into Before (Old) and After (New), and given to the connection's restructure object; false
// when the table was not read.
bool ReadRebuildModels(TDBConnection &Connection, const QStringList &Tables, const QString &Table, const QString &Column,
                       TQVRDataDictionary &Before, TQVRDataDictionary &After, TQVREntity *&Old, TQVREntity *&New)
{
    Connection.SelectedObjects = Tables;
    Connection.RevEngDatabase(&Before);
    Connection.RevEngDatabase(&After);
    Old = Before.FindEntity(Table);
    New = After.FindEntity(Table);
    auto *widened = New ? dynamic_cast<TQVRAttribute *>(New->Attributes->FindByName(Column)) : nullptr;
    if (!Old || !widened)
        return false;
    New->SetName(Table + QStringLiteral("_NEW"));
    widened->DataType->SetLength(QString::number(widened->DataType->Length.toInt() * 2));
    Connection.Restructure->OldModel = &Before;
    Connection.Restructure->NewModel = &After;
    return true;
}

// The checks of a rebuild of T5, which points at T4 and which T6 points at, as T5_NEW with its
// NAME widened.
void BM_RebuildChecks(benchmark::State &State)
{
    TFreshDatabase *database = Database(int(State.range(0)));
    if (!database) {
        State.SkipWithError("no Firebird test server (tools/test-servers.sh start)");
        return;
    }
    std::unique_ptr<TDBConnection> connection = database->Connect();
    TQVRDataDictionary before(database->DBID());
    TQVRDataDictionary after(database->DBID());
    TQVREntity *old = nullptr;
    TQVREntity *table = nullptr;
    // The tables next to T5; the key of T4 to a table not read is left out.
    if (!ReadRebuildModels(*connection, {QStringLiteral("T4"), QStringLiteral("T5"), QStringLiteral("T6")}, QStringLiteral("T5"),
                           QStringLiteral("NAME"), before, after, old, table)) {
        State.SkipWithError("the tables were not read");
        return;
    }
    TDBRestructure &restructure = *connection->Restructure;
    auto &counted = static_cast<TInterBaseConnection &>(*connection);
    qint64 statements = 0;
    for (auto _ : State) {
        const qint64 sent = counted.StatementsSent;
        QString reason;
        if (!restructure.CheckRebuild(table, old, reason)) {
            State.SkipWithError(qPrintable(reason));
            break;
        }
        statements = counted.StatementsSent - sent;
    }
    restructure.OldModel = restructure.NewModel = nullptr;
    State.counters["tables"] = double(State.range(0));
    State.counters["statements"] = double(statements);
}

// STOCK of Rows rows rebuilt as STOCK_NEW with NOTE widened, beside PART of as many rows, one for
// each row of STOCK; with a foreign key of PART to STOCK when Referred.
void BM_RebuildReferredTable(benchmark::State &State)
{
    const int rows = int(State.range(0));
    const bool referred = State.range(1) != 0;
    for (auto _ : State) {
        TFreshDatabase database(QStringLiteral("interbase"));
        if (!database.IsReady()) {
            State.SkipWithError("no Firebird test server (tools/test-servers.sh start)");
            return;
        }
        QString output;
        const QString script =
            QStringLiteral("CREATE TABLE STOCK (ID INTEGER NOT NULL PRIMARY KEY, NOTE VARCHAR(20), QTY INTEGER);\n"
                           "CREATE TABLE PART (ID INTEGER NOT NULL PRIMARY KEY, STOCK_ID INTEGER%2);\nCOMMIT;\n"
                           "SET TERM ^ ;\nEXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= %1) DO BEGIN "
                           "INSERT INTO STOCK VALUES (:I, 'row', :I); INSERT INTO PART VALUES (:I, :I); I = I + 1; END END^\n"
                           "SET TERM ; ^\nCOMMIT;\n")
                .arg(rows)
                .arg(referred ? QStringLiteral(", CONSTRAINT FK_PART_STOCK FOREIGN KEY (STOCK_ID) REFERENCES STOCK (ID)")
                              : QString());
        if (!RunScript(database.Server(), script, output)) {
            State.SkipWithError(qPrintable(QStringLiteral("the tables were not made: ") + output));
            return;
        }
        std::unique_ptr<TDBConnection> connection = database.Connect();
        TQVRDataDictionary before(database.DBID());
        TQVRDataDictionary after(database.DBID());
        TQVREntity *old = nullptr;
        TQVREntity *table = nullptr;
        if (!ReadRebuildModels(*connection, {QStringLiteral("STOCK"), QStringLiteral("PART")}, QStringLiteral("STOCK"),
                               QStringLiteral("NOTE"), before, after, old, table)) {
            State.SkipWithError("the tables were not read");
            return;
        }
        TDBRestructure &restructure = *connection->Restructure;
        restructure.StripTerminator = true;
        restructure.ContinueOnError = true;
        QElapsedTimer timer;
        timer.start();
        const bool done = restructure.RebuildTable(table, old);
        State.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        restructure.OldModel = restructure.NewModel = nullptr;
        if (!done) {
            State.SkipWithError(qPrintable(connection->Restructure->Messages.join(u'\n').right(2000)));
            return;
        }
    }
    State.counters["rows"] = double(rows);
    State.counters["referred"] = referred ? 1.0 : 0.0;
}

BENCHMARK(BM_ReadModel)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RebuildChecks)->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IsqlExtract)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RebuildReferredTable)
    ->ArgsProduct({{20000, 200000}, {0, 1}})
    ->ArgNames({"rows", "referred"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("CORVANTHE_BUILD_DIR"))
        qputenv("CORVANTHE_BUILD_DIR", QByteArray(CORVANTHE_BUILD_DIR));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
