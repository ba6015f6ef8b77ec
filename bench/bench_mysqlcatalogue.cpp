// Reading a generated database of 1,000 tables on the test MariaDB server into a model, against
// mariadb-dump --no-data of the same database, both in each iteration. Each table has a key, six
// columns of mixed types with defaults, a check and comments, a unique key, an index and a
// foreign key to the table before it. "ratio" is the read's time over the dump's (the goal is
// below 1, the first bar 2); "statements/table" is what the reading sends per table beyond what
// it sends once. Needs the test servers (tools/test-servers.sh start).
//   bench_mysqlcatalogue --benchmark_repetitions=3 --benchmark_report_aggregates_only=true

#include "FreshDatabase.h"
#include "zDBConnection.h"
#include "zDataDictionary.h"
#include "zDBQuery.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace {

constexpr int TableCount = 1000;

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

QProcessEnvironment ClientEnvironment(const TTestServer &Server)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("MYSQL_PWD"), Server.Password);
    return environment;
}

QStringList ClientArguments(const TTestServer &Server)
{
    return {QStringLiteral("--no-defaults"), QStringLiteral("-h"), Server.Host, QStringLiteral("-P"), Server.Port,
            QStringLiteral("-u"), Server.User};
}

// The generated database, made once; empty with the reason in Missing when it cannot be.
struct TBenchDatabase
{
    std::unique_ptr<TFreshDatabase> Database;
    QString Missing;

    TBenchDatabase()
    {
        // Run by hand, not by CTest: the definitions are read where the sources keep them.
        if (qEnvironmentVariableIsEmpty("CORVANTHE_BUILD_DIR"))
            SetAppFolder(QStringLiteral(CORVANTHE_SOURCE_DIR "/data"));
        UseShippedDefinition(QStringLiteral("mysql5"));
        Database = std::make_unique<TFreshDatabase>(QStringLiteral("mysql"));
        if (!Database->IsReady()) {
            Missing = Database->Missing();
            return;
        }
        QTemporaryFile script;
        if (!script.open()) {
            Missing = QStringLiteral("no temporary file");
            return;
        }
        script.write(Schema(TableCount).toUtf8());
        script.close();
        QProcess client;
        client.setProcessEnvironment(ClientEnvironment(Database->Server()));
        client.setStandardInputFile(script.fileName());
        client.start(QStringLiteral("mariadb"), ClientArguments(Database->Server()) << Database->Name());
        if (!client.waitForFinished(600000) || client.exitCode() != 0)
            Missing = QStringLiteral("the schema did not load: ") + QString::fromUtf8(client.readAllStandardError());
    }
};

TBenchDatabase &Bench()
{
    static TBenchDatabase database;
    return database;
}

int StatementsSent(TDBConnection &Connection)
{
    std::unique_ptr<TDBQuery> query = Connection.CreateQuery();
    query->GetSQL().append(QStringLiteral("SHOW SESSION STATUS LIKE 'Questions'"));
    query->Open();
    return query->GetFieldAsString(1).toInt();
}

void BM_ReadAgainstDump(benchmark::State &State)
{
    TBenchDatabase &bench = Bench();
    if (!bench.Missing.isEmpty()) {
        State.SkipWithError(qPrintable(bench.Missing));
        return;
    }
    const QString dumpProgram = QStandardPaths::findExecutable(QStringLiteral("mariadb-dump"));
    std::unique_ptr<TDBConnection> connection = bench.Database->Connect();
    double readSeconds = 0;
    double dumpSeconds = 0;
    int statements = 0;
    for (auto _ : State) {
        QElapsedTimer timer;
        timer.start();
        auto model = std::make_unique<TQVRDataDictionary>(QStringLiteral("mysql5"));
        const int before = StatementsSent(*connection);
        connection->SelectedObjects.clear();
        connection->GetTableNames(connection->SelectedObjects, true);
        connection->RevEngDatabase(model.get());
        statements = StatementsSent(*connection) - before - 1;
        const double read = double(timer.nsecsElapsed()) / 1e9;
        benchmark::DoNotOptimize(model.get());

        timer.restart();
        QProcess dump;
        dump.setProcessEnvironment(ClientEnvironment(bench.Database->Server()));
        dump.start(dumpProgram, ClientArguments(bench.Database->Server())
                                    << QStringLiteral("--no-data") << QStringLiteral("--skip-dump-date") << bench.Database->Name());
        dump.waitForFinished(600000);
        benchmark::DoNotOptimize(dump.readAllStandardOutput().size());
        const double dumped = double(timer.nsecsElapsed()) / 1e9;
        if (dump.exitStatus() != QProcess::NormalExit || dump.exitCode() != 0) {
            State.SkipWithError(qPrintable(QStringLiteral("mariadb-dump failed: ") + QString::fromUtf8(dump.readAllStandardError())));
            return;
        }
        State.SetIterationTime(read);
        readSeconds += read;
        dumpSeconds += dumped;
    }
    State.counters["dump ms"] = dumpSeconds * 1000 / double(State.iterations());
    State.counters["ratio"] = readSeconds / dumpSeconds;
    // What the whole-database statements (table list, status, column details, relationships,
    // triggers, routines, views) leave over, per table.
    State.counters["statements/table"] = double(statements) / TableCount;
}

} // namespace

BENCHMARK(BM_ReadAgainstDump)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
