// Reading a whole SQLite database into a model against the sqlite3 shell's ".schema" on the same
// file, both in one run: tables of 10 columns with 2 indexes, a foreign key and a check each,
// and one view and one trigger for every tenth table. The goal is within 2 times the shell; the
// reading of 10,000 tables takes at most 11 times that of 1,000.
// The checks of a rebuild in the same databases: "statements" is what SQLite runs for them, as
// its trace counts them, for one table in a database of 10 and of 1,000 tables; the checks
// before the first statement run the same few whatever the size, and a whole rebuild of a table
// with a view and a trigger runs the same number too. On a busy machine compare medians of
// interleaved runs:
//   bench_sqlitereveng --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
//                      --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QProcess>
#include <QFile>
#include <QFileInfo>

#include <QSqlDatabase>
#include <QSqlDriver>

#include <sqlite3.h>

#include <map>
#include <memory>
#include <cstring>
#include <stdexcept>
#include <string>

#include "zDBConnection.h"
#include "zDBDriverFactory.h"
#include "zAttribute.h"
#include "zDBRestructure.h"
#include "zDataDictionary.h"
#include "zDatatype.h"
#include "zEntity.h"
#include "zMiscUtils.h"
#include "zQtSqlConnection.h"
#include "zSettingsList.h"

namespace {

// A database file of Tables tables, made once per size and kept beside the benchmark: making
// 10,000 tables takes SQLite over a minute, as each new table runs through all the others.
// The generator's version stands in the file's user_version; a file of another one is made again.
constexpr int GeneratorVersion = 1;

int UserVersion(const QString &File)
{
    sqlite3 *db = nullptr;
    int version = 0;
    if (sqlite3_open_v2(File.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &statement, nullptr) == SQLITE_OK
            && sqlite3_step(statement) == SQLITE_ROW)
            version = sqlite3_column_int(statement, 0);
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return version;
}

class TGeneratedDatabase
{
public:
    explicit TGeneratedDatabase(int Tables)
    {
        File = QCoreApplication::applicationDirPath() + QStringLiteral("/sqlitereveng-%1.db").arg(Tables);
        if (QFileInfo::exists(File) && UserVersion(File) == GeneratorVersion)
            return;
        const QString made = File + QStringLiteral(".new");
        QFile::remove(made);
        sqlite3 *db = nullptr;
        if (sqlite3_open(made.toUtf8().constData(), &db) != SQLITE_OK)
            throw std::runtime_error("cannot make the database file");
        std::string sql = "BEGIN;";
        for (int t = 0; t < Tables; ++t) {
            const std::string name = "t" + std::to_string(t);
            const std::string parent = "t" + std::to_string(t > 0 ? t - 1 : 0);
            sql += "CREATE TABLE " + name
                   + " (id INTEGER PRIMARY KEY, parent_id INTEGER REFERENCES " + parent
                   + " (id) ON DELETE CASCADE, code VARCHAR(20) NOT NULL, title TEXT DEFAULT 'none', amount "
                     "NUMERIC(12,2) DEFAULT 0 CHECK (amount >= 0), created TIMESTAMP DEFAULT CURRENT_TIMESTAMP, "
                     "note CLOB, flag BOOLEAN NOT NULL DEFAULT 1, ratio REAL, raw BLOB);"
                   + "CREATE UNIQUE INDEX " + name + "_code ON " + name + " (code);" + "CREATE INDEX " + name
                   + "_parent ON " + name + " (parent_id, created DESC);";
            if (t % 10 == 0)
                sql += "CREATE VIEW " + name + "_v AS SELECT id, code FROM " + name + " WHERE flag;" + "CREATE TRIGGER "
                       + name + "_tr AFTER INSERT ON " + name + " BEGIN UPDATE " + name
                       + " SET title = 'new' WHERE id = NEW.id; END;";
        }
        sql += "PRAGMA user_version = " + std::to_string(GeneratorVersion) + ";COMMIT;";
        char *error = nullptr;
        const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
        sqlite3_free(error);
        sqlite3_close(db);
        QFile::remove(File);
        if (rc != SQLITE_OK || !QFile::rename(made, File))
            throw std::runtime_error("cannot fill the database file");
    }

    QString File;
};

TGeneratedDatabase &Database(int Tables)
{
    static std::map<int, std::unique_ptr<TGeneratedDatabase>> made;
    auto &db = made[Tables];
    if (!db)
        db = std::make_unique<TGeneratedDatabase>(Tables);
    return *db;
}

void ReadIntoModel(benchmark::State &State)
{
    const QString file = Database(int(State.range(0))).File;
    for (auto _ : State) {
        std::unique_ptr<TDBConnection> connection = CreateDBConnection(QStringLiteral("sqlite"));
        connection->SetDBID(QStringLiteral("sqlite3"));
        connection->Params->SetValue(ParamDatabaseFile, file);
        connection->Connect();
        connection->GetTableNames(connection->SelectedObjects, true);
        connection->GetViewNames(connection->SelectedObjects, true);
        auto model = std::make_unique<TQVRDataDictionary>(QStringLiteral("sqlite3"));
        connection->RevEngDatabase(model.get());
        if (model->Count() < State.range(0)) {
            State.SkipWithError("the model lacks tables");
            return;
        }
        benchmark::DoNotOptimize(model->Count());
        // Reading ends with the model; letting it and the connection go is not part of it (the
        // shell's exit frees nothing either).
        State.PauseTiming();
        model.reset();
        connection.reset();
        State.ResumeTiming();
    }
}

void ShellSchema(benchmark::State &State)
{
    const QString file = Database(int(State.range(0))).File;
    for (auto _ : State) {
        QProcess shell;
        shell.start(QStringLiteral("sqlite3"), {file, QStringLiteral(".schema")});
        if (!shell.waitForFinished(-1) || shell.exitCode() != 0) {
            State.SkipWithError("the sqlite3 shell failed");
            return;
        }
        benchmark::DoNotOptimize(shell.readAllStandardOutput().size());
    }
}

// Counts the statements SQLite runs on a connection of the driver, a trigger's own not among them.
class TStatementCount
{
public:
    explicit TStatementCount(TDBConnection &Connection)
    {
        auto *native = dynamic_cast<TQtSqlConnection *>(Connection.NativeConnection.get());
        const QVariant handle = native ? QSqlDatabase::database(native->ConnectionName(), false).driver()->handle() : QVariant();
        if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0)
            FHandle = *static_cast<sqlite3 *const *>(handle.constData());
        if (FHandle)
            sqlite3_trace_v2(FHandle, SQLITE_TRACE_STMT, &TStatementCount::Count, this);
    }
    ~TStatementCount()
    {
        if (FHandle)
            sqlite3_trace_v2(FHandle, 0, nullptr, nullptr);
    }
    bool Counting() const { return FHandle != nullptr; }
    qint64 Statements = 0;

private:
    static int Count(unsigned, void *Context, void *, void *Text)
    {
        if (std::strncmp(static_cast<const char *>(Text), "--", 2) != 0)
            ++static_cast<TStatementCount *>(Context)->Statements;
        return 0;
    }
    sqlite3 *FHandle = nullptr;
};

// Table t0 of a generated database (with a view, a trigger and a key to itself) read, and the
// same with its column "code" widened; a rebuild on a copy of the file.
struct TRebuildSubject
{
    std::unique_ptr<TDBConnection> Connection;
    std::unique_ptr<TQVRDataDictionary> Old;
    std::unique_ptr<TQVRDataDictionary> New;
    TQVREntity *OldTable = nullptr;
    TQVREntity *NewTable = nullptr;

    explicit TRebuildSubject(int Tables)
    {
        const QString file = QCoreApplication::applicationDirPath() + QStringLiteral("/sqliterebuild-%1.db").arg(Tables);
        QFile::remove(file);
        QFile::copy(Database(Tables).File, file);
        Connection = CreateDBConnection(QStringLiteral("sqlite"));
        Connection->SetDBID(QStringLiteral("sqlite3"));
        Connection->Params->SetValue(ParamDatabaseFile, file);
        Connection->Connect();
        Read();
    }

    // The models afresh: a rebuild marks what it dropped and made in them.
    void Read()
    {
        for (auto *model : {&Old, &New}) {
            Connection->SelectedObjects = QStringList{QStringLiteral("t0")};
            *model = std::make_unique<TQVRDataDictionary>(QStringLiteral("sqlite3"));
            Connection->RevEngDatabase(model->get());
        }
        OldTable = Old->FindEntity(QStringLiteral("t0"));
        NewTable = New->FindEntity(QStringLiteral("t0"));
        if (!OldTable || !NewTable)
            throw std::runtime_error("the table is not read");
        static_cast<TQVRAttribute *>(NewTable->Attributes->FindByName(QStringLiteral("code")))->DataType->SetLength(QStringLiteral("30"));
        Connection->Restructure->OldModel = Old.get();
        Connection->Restructure->NewModel = New.get();
    }
};

// range(1): 0 for the checks before the first statement alone, 1 for the whole rebuild.
void Rebuild(benchmark::State &State)
{
    TRebuildSubject subject(int(State.range(0)));
    const bool whole = State.range(1) != 0;
    TStatementCount count(*subject.Connection);
    if (!count.Counting()) {
        State.SkipWithError("SQLite's trace cannot be reached");
        return;
    }
    qint64 statements = 0;
    for (auto _ : State) {
        State.PauseTiming();
        subject.Read();
        const qint64 before = count.Statements;
        State.ResumeTiming();
        QString reason;
        const bool done = whole ? subject.Connection->Restructure->RebuildTable(subject.NewTable, subject.OldTable)
                                : subject.Connection->Restructure->CheckRebuild(subject.NewTable, subject.OldTable, reason);
        if (!done) {
            State.SkipWithError("the rebuild or its checks failed");
            return;
        }
        statements += count.Statements - before;
    }
    State.counters["statements"] = double(statements) / double(State.iterations());
}

BENCHMARK(ReadIntoModel)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ShellSchema)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Rebuild)->ArgsProduct({{10, 1000}, {0, 1}})->ArgNames({"tables", "whole"})->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The shipped definitions lie in the build tree, beside the folder of the benchmarks.
    SetAppFolder(QCoreApplication::applicationDirPath() + QStringLiteral("/../"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
