// Reading a generated database of 1,000 and of 10,000 tables on the test MariaDB server into a
// model, against mariadb-dump --no-data of the same database, both in each iteration. Each table
// has a key, six columns of mixed types with defaults, a check and comments, a unique key, an
// index and a foreign key to the table before it. "ratio" is the read's time over the dump's (the
// goal is below 1, the first bar 2); "statements/table" is what the reading sends per table beyond
// what it sends once. The read of ten times the tables should take about ten times as long (the
// goal is at most 11 times). Also the statements the checks before a rebuild send for one table
// of a database of 10 and of 1,000 tables. Needs the test servers (tools/test-servers.sh start).
//   bench_mysqlcatalogue --benchmark_repetitions=3 --benchmark_report_aggregates_only=true

#include "CatalogueBench.h"

#include "zAttribute.h"
#include "zDBRestructure.h"
#include "zDatatype.h"
#include "zEntity.h"

namespace {

QString Schema(int Tables)
{
    QString script;
    for (int n = 0; n < Tables; ++n) {
        script += QStringLiteral("CREATE TABLE `t%1` (\n"
                                 "  `id` int NOT NULL AUTO_INCREMENT,\n"
                                 "  `parent_id` int DEFAULT NULL,\n"
                                 "  `name` varchar(50) NOT NULL DEFAULT 'none' COMMENT 'display',\n"
                                 "  `amount` decimal(12,2) NOT NULL DEFAULT 0.00 CHECK (`amount` >= 0),\n"
                                 "  `kind` enum('a','b','c') DEFAULT 'a',\n"
                                 "  `changed` timestamp NOT NULL DEFAULT current_timestamp() ON UPDATE current_timestamp(),\n"
                                 "  PRIMARY KEY (`id`),\n"
                                 "  UNIQUE KEY `u_name` (`name`),\n"
                                 "  KEY `i_parent` (`parent_id`)")
                      .arg(n);
        if (n > 0)
            script += QStringLiteral(",\n  CONSTRAINT `fk_%1` FOREIGN KEY (`parent_id`) REFERENCES `t%2` (`id`) ON DELETE CASCADE")
                          .arg(n)
                          .arg(n - 1);
        script += QStringLiteral("\n) ENGINE=InnoDB COMMENT='table %1';\n").arg(n);
    }
    return script;
}

qint64 QuestionsSeen(TDBConnection &Connection)
{
    std::unique_ptr<TDBQuery> query = Connection.CreateQuery();
    query->GetSQL().append(QStringLiteral("SHOW SESSION STATUS LIKE 'Questions'"));
    query->Open();
    return query->GetFieldAsString(1).toLongLong();
}

TCatalogueBench Bench(int TableCount)
{
    TCatalogueBench bench;
    bench.DriverId = QStringLiteral("mysql");
    bench.DBID = QStringLiteral("mysql5");
    bench.TableCount = TableCount;
    bench.Schema = Schema(TableCount);
    bench.PasswordVariable = QStringLiteral("MYSQL_PWD");
    bench.ClientArguments = [](const TTestServer &Server) {
        return QStringList{QStringLiteral("--no-defaults"), QStringLiteral("-h"), Server.Host, QStringLiteral("-P"),
                           Server.Port, QStringLiteral("-u"), Server.User};
    };
    bench.Client = QStringLiteral("mariadb");
    bench.DumpProgram = QStringLiteral("mariadb-dump");
    bench.DumpOptions = {QStringLiteral("--no-data"), QStringLiteral("--skip-dump-date")};
    bench.NamesOnly = true;
    // What the whole-database statements (table list, status, column details, relationships,
    // triggers, routines, views) leave over, per table.
    bench.StatementsSeen = QuestionsSeen;
    bench.CountingStatements = 1;
    return bench;
}

void BM_ReadAgainstDump(benchmark::State &State)
{
    RunCatalogueBench(State, Bench(int(State.range(0))));
}

// What the checks before a rebuild send for one table, in a database of 10 and of 1,000 tables:
// the table t5, which a key of t6 points at and which has one to t4, a check and a unique key,
// with one column widened, in place (range 1: 0) and under a new name (1), which also asks
// for what uses the table. "statements" is what one check sends; it stays the same whatever the
// size of the database.
void BM_RebuildChecks(benchmark::State &State)
{
    const int tableCount = int(State.range(0));
    const bool renamed = State.range(1) != 0;
    const TCatalogueBench bench = Bench(tableCount);
    const TBenchDatabase *made = GeneratedBenchDatabase(State, bench);
    if (!made)
        return;
    std::unique_ptr<TDBConnection> connection = made->Database->Connect();
    const auto read = [&] {
        auto model = std::make_unique<TQVRDataDictionary>(bench.DBID);
        connection->SelectedObjects = QStringList{QStringLiteral("t4"), QStringLiteral("t5"), QStringLiteral("t6")};
        connection->RevEngDatabase(model.get());
        return model;
    };
    const std::unique_ptr<TQVRDataDictionary> before = read();
    const std::unique_ptr<TQVRDataDictionary> wanted = read();
    TQVREntity *table = wanted->FindEntity(QStringLiteral("t5"));
    TQVRAttribute *name = table ? dynamic_cast<TQVRAttribute *>(table->Attributes->FindByName(QStringLiteral("name"))) : nullptr;
    if (!name) {
        State.SkipWithError("the table was not read");
        return;
    }
    name->GetDataType()->SetLength(QStringLiteral("60"));
    if (renamed)
        table->SetName(QStringLiteral("t5_renamed"));
    TDBRestructure &restructure = *connection->Restructure;
    restructure.OldModel = before.get();
    restructure.NewModel = wanted.get();
    qint64 statements = 0;
    for (auto _ : State) {
        const qint64 seen = QuestionsSeen(*connection);
        QString reason;
        if (!restructure.CheckRebuild(table, before->FindEntity(QStringLiteral("t5")), reason)) {
            State.SkipWithError(qPrintable(reason));
            break;
        }
        statements = QuestionsSeen(*connection) - seen - bench.CountingStatements;
    }
    restructure.OldModel = restructure.NewModel = nullptr;
    State.counters["statements"] = double(statements);
}

// The checks before a rebuild of the one table of a database, while a database of 10,000 tables
// stands beside it on the same server (1) and before it does (0).
void BM_RebuildCheckBeside(benchmark::State &State)
{
    RunRebuildCheckBeside(State, Bench(1), Bench(10000), QStringLiteral("t0"));
}

} // namespace

BENCHMARK(BM_RebuildCheckBeside)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReadAgainstDump)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RebuildChecks)->Args({10, 0})->Args({10, 1})->Args({1000, 0})->Args({1000, 1})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
