// Reading a generated database of 1,000 tables on the test PostgreSQL server into a model, against
// pg_dump --schema-only of the same database, both in each iteration. Each table has ten columns
// of mixed types with defaults and comments, a key, a check, a unique index, an index and a foreign
// key to the table before it; every tenth table has a view and a function over it. "ratio" is the
// read's time over the dump's (the goal is below 1, the first bar 2); "statements/table" is what
// the reading sends per table beyond what it sends once, counted by the server's transaction
// statistics (each statement runs in a transaction of its own). BM_RebuildChecks counts the
// statements of the checks before a rebuild of one table of 10 and of 1,000 tables;
// BM_RebuildCheckBeside and BM_RebuildCheckAmong time those checks while 10,000 tables stand in
// another database of the server and in another schema of the table's database. Needs the test
// servers (tools/test-servers.sh start).
//   bench_postgresqlcatalogue --benchmark_repetitions=3 --benchmark_report_aggregates_only=true

#include "CatalogueBench.h"
#include "zDBRestructure.h"
#include "zEntity.h"
#include "zPostgreSQLDriver.h"

namespace {

constexpr int TableCount = 1000;

QString Schema(int Tables)
{
    QString script = QStringLiteral("SET client_min_messages = warning;\n");
    for (int n = 0; n < Tables; ++n) {
        script += QStringLiteral("CREATE TABLE t%1 (\n"
                                 "  id serial PRIMARY KEY,\n"
                                 "  parent_id integer%2,\n"
                                 "  name varchar(50) NOT NULL DEFAULT 'none',\n"
                                 "  amount numeric(12,2) NOT NULL DEFAULT 0 CHECK (amount >= 0),\n"
                                 "  kind char(1) DEFAULT 'a',\n"
                                 "  note text,\n"
                                 "  born date,\n"
                                 "  changed timestamp NOT NULL DEFAULT now(),\n"
                                 "  flag boolean DEFAULT false,\n"
                                 "  ratio double precision\n"
                                 ");\n"
                                 "CREATE UNIQUE INDEX u_name_%1 ON t%1 (name);\n"
                                 "CREATE INDEX i_parent_%1 ON t%1 (parent_id);\n"
                                 "COMMENT ON TABLE t%1 IS 'table %1';\n"
                                 "COMMENT ON COLUMN t%1.name IS 'display';\n")
                      .arg(n)
                      .arg(n > 0 ? QStringLiteral(" REFERENCES t%1 (id) ON DELETE CASCADE").arg(n - 1) : QString());
        if (n % 10 == 0)
            script += QStringLiteral("CREATE VIEW v%1 AS SELECT id, name FROM t%1 WHERE amount > 0;\n"
                                     "CREATE FUNCTION f%1(p integer) RETURNS integer LANGUAGE sql AS "
                                     "$$ SELECT count(*)::integer FROM t%1 WHERE id > p $$;\n")
                          .arg(n);
    }
    return script;
}

// The transactions this database has seen; the statistics of this session are flushed first.
// Each statement runs in a transaction of its own.
qint64 TransactionsSeen(TDBConnection &Connection)
{
    Connection.ExecSQL(QStringLiteral("SELECT pg_stat_force_next_flush()"));
    std::unique_ptr<TDBQuery> query = Connection.CreateQuery();
    query->GetSQL().append(QStringLiteral("SELECT xact_commit + xact_rollback FROM pg_stat_database "
                                          "WHERE datname = current_database()"));
    query->Open();
    return query->GetFieldAsString(0).toLongLong();
}

// The generated database of so many tables, loaded by psql and dumped by pg_dump.
TCatalogueBench GeneratedDatabase(int Tables)
{
    TCatalogueBench bench;
    bench.DriverId = QStringLiteral("postgresql");
    bench.DBID = QStringLiteral("postgresql9");
    bench.TableCount = Tables;
    bench.Schema = Schema(Tables);
    bench.PasswordVariable = QStringLiteral("PGPASSWORD");
    bench.ClientArguments = [](const TTestServer &Server) {
        return QStringList{QStringLiteral("-h"), Server.Host, QStringLiteral("-p"), Server.Port, QStringLiteral("-U"),
                           Server.User};
    };
    bench.Client = QStringLiteral("psql");
    bench.ClientOptions = {QStringLiteral("-q"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1")};
    bench.DumpProgram = QStringLiteral("pg_dump");
    bench.DumpOptions = {QStringLiteral("--schema-only")};
    bench.StatementsSeen = TransactionsSeen;
    bench.CountingStatements = 2;
    return bench;
}

void BM_ReadAgainstDump(benchmark::State &State)
{
    RunCatalogueBench(State, GeneratedDatabase(TableCount));
}

// The checks a rebuild makes before its first statement, for one table of a generated database
// of State.range(0) tables (the one with a view and a function, renamed, which asks the most):
// "statements" counts what they send, which stays the same whatever the size of the database.
void BM_RebuildChecks(benchmark::State &State)
{
    const TCatalogueBench bench = GeneratedDatabase(int(State.range(0)));
    const TBenchDatabase *made = GeneratedBenchDatabase(State, bench);
    if (!made)
        return;
    std::unique_ptr<TDBConnection> owned = made->Database->Connect();
    auto &connection = static_cast<TPostgreSQLConnection &>(*owned);
    // The table as the database has it and as the model would have it, renamed.
    TQVRDataDictionary oldModel(bench.DBID);
    TQVRDataDictionary newModel(bench.DBID);
    connection.SelectedObjects = {QStringLiteral("public.t0")};
    connection.RevEngDatabase(&oldModel);
    connection.RevEngDatabase(&newModel);
    TQVREntity *oldTable = oldModel.FindEntity(QStringLiteral("public.t0"));
    TQVREntity *newTable = newModel.FindEntity(QStringLiteral("public.t0"));
    if (!oldTable || !newTable) {
        State.SkipWithError("the table was not read");
        return;
    }
    newTable->SetName(QStringLiteral("t0_renamed"));
    qint64 statements = 0;
    QString reason;
    for (auto _ : State) {
        const qint64 before = connection.StatementsSent;
        connection.Restructure->CheckRebuild(newTable, oldTable, reason);
        statements = connection.StatementsSent - before;
    }
    State.counters["statements"] = double(statements);
    State.counters["refused"] = reason.isEmpty() ? 0 : 1;
}

// The checks before a rebuild of the one table of a database, while a database of 10,000 tables
// stands beside it on the same server (1) and before it does (0).
void BM_RebuildCheckBeside(benchmark::State &State)
{
    RunRebuildCheckBeside(State, GeneratedDatabase(1), GeneratedDatabase(10000), QStringLiteral("public.t0"));
}

// The same check while the 10,000 tables stand in another schema of the table's own database,
// whose catalogue the check reads: against BM_RebuildCheckBeside/0, what they cost it.
void BM_RebuildCheckAmong(benchmark::State &State)
{
    TCatalogueBench together = GeneratedDatabase(1);
    // Made apart from the databases of 1 and of 10,000 tables.
    together.TableCount = 1 + 10000;
    together.Schema += QStringLiteral("CREATE SCHEMA crowd;\nSET search_path = crowd;\n") + Schema(10000);
    RunRebuildCheckBeside(State, together, together, QStringLiteral("public.t0"));
    State.counters["tables beside"] = 10000;
}

} // namespace

BENCHMARK(BM_RebuildCheckBeside)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RebuildCheckAmong)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReadAgainstDump)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RebuildChecks)->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();
