// Reading a Firebird database of 500 tables into a model, against isql's extract of the same
// database (isql-fb -x), in one run on the test Firebird server (tools/test-servers.sh start).
// Each table has a key, a foreign key to the one before, an index, a check, a comment and a
// column of a domain. The counters give the statements the driver sent per table: they stay the
// same for any number of tables.
// And what a rebuild asks before its first statement, for one table of such a database of 10
// and of 1,000 tables: the counter gives the statements it sends, the same for both.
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
    QTemporaryDir folder;
    QFile file(folder.filePath(QStringLiteral("schema.sql")));
    QString output;
    bool written = file.open(QIODevice::WriteOnly) && file.write(script.toUtf8()) >= 0;
    file.close();
    if (!written || !RunIsql(made->Server(), {QStringLiteral("-i"), file.fileName()}, output))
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
    // The tables next to T5; the key of T4 to a table not read is left out.
    connection->SelectedObjects = {QStringLiteral("T4"), QStringLiteral("T5"), QStringLiteral("T6")};
    TQVRDataDictionary before(database->DBID());
    TQVRDataDictionary after(database->DBID());
    connection->RevEngDatabase(&before);
    connection->RevEngDatabase(&after);
    TQVREntity *old = before.FindEntity(QStringLiteral("T5"));
    TQVREntity *table = after.FindEntity(QStringLiteral("T5"));
    if (!old || !table) {
        State.SkipWithError("the tables were not read");
        return;
    }
    table->SetName(QStringLiteral("T5_NEW"));
    static_cast<TQVRAttribute *>(table->Attributes->FindByName(QStringLiteral("NAME")))->DataType->SetLength(QStringLiteral("80"));
    TDBRestructure &restructure = *connection->Restructure;
    restructure.OldModel = &before;
    restructure.NewModel = &after;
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

BENCHMARK(BM_ReadModel)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RebuildChecks)->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IsqlExtract)->Unit(benchmark::kMillisecond)->UseRealTime();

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
