// Reading a generated database of 1,000 and of 10,000 tables on the test MariaDB server into a
// model, against mariadb-dump --no-data of the same database, both in each iteration. Each table
// has a key, six columns of mixed types with defaults, a check and comments, a unique key, an
// index and a foreign key to the table before it. "ratio" is the read's time over the dump's (the
// goal is below 1, the first bar 2); "statements/table" is what the reading sends per table beyond
// what it sends once. The read of ten times the tables should take about ten times as long (the
// goal is at most 11 times). Needs the test servers (tools/test-servers.sh start).
//   bench_mysqlcatalogue --benchmark_repetitions=3 --benchmark_report_aggregates_only=true

#include "CatalogueBench.h"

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

void BM_ReadAgainstDump(benchmark::State &State)
{
    const int tableCount = int(State.range(0));
    TCatalogueBench bench;
    bench.DriverId = QStringLiteral("mysql");
    bench.DBID = QStringLiteral("mysql5");
    bench.TableCount = tableCount;
    bench.Schema = Schema(tableCount);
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
    RunCatalogueBench(State, bench);
}

} // namespace

BENCHMARK(BM_ReadAgainstDump)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
