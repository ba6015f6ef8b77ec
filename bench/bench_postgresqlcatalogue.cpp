// Reading a generated database of 1,000 tables on the test PostgreSQL server into a model, against
// pg_dump --schema-only of the same database, both in each iteration. Each table has ten columns
// of mixed types with defaults and comments, a key, a check, a unique index, an index and a foreign
// key to the table before it; every tenth table has a view and a function over it. "ratio" is the
// read's time over the dump's (the goal is below 1, the first bar 2); "statements/table" is what
// the reading sends per table beyond what it sends once, counted by the server's transaction
// statistics (each statement runs in a transaction of its own). Needs the test servers
// (tools/test-servers.sh start).
//   bench_postgresqlcatalogue --benchmark_repetitions=3 --benchmark_report_aggregates_only=true

#include "CatalogueBench.h"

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

void BM_ReadAgainstDump(benchmark::State &State)
{
    TCatalogueBench bench;
    bench.DriverId = QStringLiteral("postgresql");
    bench.DBID = QStringLiteral("postgresql9");
    bench.TableCount = TableCount;
    bench.Schema = Schema(TableCount);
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
    RunCatalogueBench(State, bench);
}

} // namespace

BENCHMARK(BM_ReadAgainstDump)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
