// Reading a Firebird database of 500 tables into a model, against isql's extract of the same
// database (isql-fb -x), in one run on the test Firebird server (tools/test-servers.sh start).
// Each table has a key, a foreign key to the one before, an index, a check, a comment and a
// column of a domain. The counters give the statements the driver sent per table: they stay the
// same for any number of tables.
//   bench_interbase --benchmark_repetitions=3 --benchmark_report_aggregates_only=true

#include "FreshDatabase.h"
#include "zDataDictionary.h"
#include "zInterBaseDriver.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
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

// The database, made once for the run; DDL in one transaction, as one commit per statement
// would take minutes.
TFreshDatabase *Database()
{
    static std::unique_ptr<TFreshDatabase> database = [] {
        auto made = std::make_unique<TFreshDatabase>(QStringLiteral("interbase"));
        if (!made->IsReady())
            return made;
        QString script = QStringLiteral("SET AUTODDL OFF;\n"
                                        "CREATE DOMAIN D_AMOUNT AS NUMERIC(12,2) DEFAULT 0 CHECK (VALUE >= 0);\n");
        for (int i = 0; i < KTables; ++i) {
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
    }();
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

BENCHMARK(BM_ReadModel)->Unit(benchmark::kMillisecond)->UseRealTime();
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
