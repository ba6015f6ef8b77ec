// What the catalogue benchmarks of the server systems share: a generated database on the test
// server, loaded once by the system's own client, read into a model in each iteration and dumped
// by the system's own tool in the same iteration. "ratio" is the read's time over the dump's (the
// goal is below 1, the first bar 2); "statements/table" is what the reading sends per table beyond
// what it sends once. Needs the test servers (tools/test-servers.sh start).
#pragma once

#include "FreshDatabase.h"
#include "zAttribute.h"
#include "zDBConnection.h"
#include "zDBRestructure.h"
#include "zDatatype.h"
#include "zEntity.h"
#include "zDataDictionary.h"
#include "zDBQuery.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>

struct TCatalogueBench
{
    QString DriverId;
    QString DBID;
    int TableCount = 1000;
    QString Schema;
    // The environment variable the system's programs take the password from.
    QString PasswordVariable;
    // Host, port and user as the system's programs take them.
    std::function<QStringList(const TTestServer &)> ClientArguments;
    QString Client;
    QStringList ClientOptions;
    QString DumpProgram;
    QStringList DumpOptions;
    bool NamesOnly = false;
    // The statements the server has seen from this session so far, and how many the count itself adds.
    std::function<qint64(TDBConnection &)> StatementsSeen;
    int CountingStatements = 1;
};

// The generated database, made once; empty with the reason in Missing when it cannot be.
struct TBenchDatabase
{
    std::unique_ptr<TFreshDatabase> Database;
    QString Missing;

    explicit TBenchDatabase(const TCatalogueBench &Bench)
    {
        // Run by hand, not by CTest: the definitions are read where the sources keep them.
        if (qEnvironmentVariableIsEmpty("CORVANTHE_BUILD_DIR"))
            SetAppFolder(QStringLiteral(CORVANTHE_SOURCE_DIR "/data"));
        UseShippedDefinition(Bench.DBID);
        Database = std::make_unique<TFreshDatabase>(Bench.DriverId);
        if (!Database->IsReady()) {
            Missing = Database->Missing();
            return;
        }
        QTemporaryFile script;
        if (!script.open()) {
            Missing = QStringLiteral("no temporary file");
            return;
        }
        script.write(Bench.Schema.toUtf8());
        script.close();
        QProcess client;
        client.setProcessEnvironment(Environment(Bench));
        client.setStandardInputFile(script.fileName());
        client.start(Bench.Client, Bench.ClientArguments(Database->Server()) + Bench.ClientOptions << Database->Name());
        if (!client.waitForFinished(600000) || client.exitCode() != 0)
            Missing = QStringLiteral("the schema did not load: ") + QString::fromUtf8(client.readAllStandardError());
    }

    QProcessEnvironment Environment(const TCatalogueBench &Bench) const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(Bench.PasswordVariable, Database->Server().Password);
        return environment;
    }
};

// The generated database of the bench's size, made when a run first asks for it and shared by
// every run of that size; none, with the run skipped, when it could not be made.
inline const TBenchDatabase *GeneratedBenchDatabase(benchmark::State &State, const TCatalogueBench &Bench)
{
    static std::map<int, std::unique_ptr<TBenchDatabase>> databases;
    std::unique_ptr<TBenchDatabase> &made = databases[Bench.TableCount];
    if (!made) {
        made = std::make_unique<TBenchDatabase>(Bench);
        // Dropped at exit while Qt's SQL drivers are still loaded: Qt's own statics, made with
        // the first database, go after what is registered later.
        static const bool dropAtExit = std::atexit([] { databases.clear(); }) == 0;
        (void)dropAtExit;
    }
    if (!made->Missing.isEmpty()) {
        State.SkipWithError(qPrintable(made->Missing));
        return nullptr;
    }
    return made.get();
}

inline void RunCatalogueBench(benchmark::State &State, const TCatalogueBench &Bench)
{
    const TBenchDatabase *made = GeneratedBenchDatabase(State, Bench);
    if (!made)
        return;
    const TBenchDatabase &bench = *made;
    const QString dumpProgram = QStandardPaths::findExecutable(Bench.DumpProgram);
    std::unique_ptr<TDBConnection> connection = bench.Database->Connect();
    double readSeconds = 0;
    double dumpSeconds = 0;
    qint64 statements = 0;
    int tables = 0;
    for (auto _ : State) {
        const qint64 before = Bench.StatementsSeen(*connection);
        QElapsedTimer timer;
        timer.start();
        auto model = std::make_unique<TQVRDataDictionary>(Bench.DBID);
        connection->SelectedObjects.clear();
        connection->GetTableNames(connection->SelectedObjects, Bench.NamesOnly);
        connection->RevEngDatabase(model.get());
        const double read = double(timer.nsecsElapsed()) / 1e9;
        statements = Bench.StatementsSeen(*connection) - before - Bench.CountingStatements;
        TQVRNamedObjectsList entities;
        model->GetEntities(entities);
        tables = entities.Count();

        timer.restart();
        QProcess dump;
        dump.setProcessEnvironment(bench.Environment(Bench));
        dump.start(dumpProgram, Bench.ClientArguments(bench.Database->Server()) + Bench.DumpOptions << bench.Database->Name());
        dump.waitForFinished(600000);
        benchmark::DoNotOptimize(dump.readAllStandardOutput().size());
        const double dumped = double(timer.nsecsElapsed()) / 1e9;
        if (dump.exitStatus() != QProcess::NormalExit || dump.exitCode() != 0) {
            State.SkipWithError(qPrintable(Bench.DumpProgram + QStringLiteral(" failed: ")
                                           + QString::fromUtf8(dump.readAllStandardError())));
            return;
        }
        State.SetIterationTime(read);
        readSeconds += read;
        dumpSeconds += dumped;
    }
    State.counters["dump ms"] = dumpSeconds * 1000 / double(State.iterations());
    State.counters["ratio"] = readSeconds / dumpSeconds;
    State.counters["tables read"] = tables;
    State.counters["statements"] = double(statements);
    State.counters["statements/table"] = double(statements) / Bench.TableCount;
}

// The check before a rebuild of one table (Table, its column "name" widened) of a database that
// holds it alone. With range(0) 1 the database of Crowd's tables stands beside it on the same
// server, with 0 not yet: register the run of 0 before any run that makes a crowd, which stays.
// The time of 1 over that of 0 is what the other database costs the check (the goal is 1).
inline void RunRebuildCheckBeside(benchmark::State &State, const TCatalogueBench &Alone, const TCatalogueBench &Crowd,
                                  const QString &Table)
{
    if (State.range(0) != 0 && !GeneratedBenchDatabase(State, Crowd))
        return;
    const TBenchDatabase *made = GeneratedBenchDatabase(State, Alone);
    if (!made)
        return;
    std::unique_ptr<TDBConnection> connection = made->Database->Connect();
    TQVRDataDictionary oldModel(Alone.DBID);
    TQVRDataDictionary newModel(Alone.DBID);
    connection->SelectedObjects = {Table};
    connection->RevEngDatabase(&oldModel);
    connection->RevEngDatabase(&newModel);
    TQVREntity *oldTable = oldModel.FindEntity(Table);
    TQVREntity *newTable = newModel.FindEntity(Table);
    auto *name = newTable ? dynamic_cast<TQVRAttribute *>(newTable->Attributes->FindByName(QStringLiteral("name"))) : nullptr;
    if (!oldTable || !name) {
        State.SkipWithError("the table was not read");
        return;
    }
    name->GetDataType()->SetLength(QStringLiteral("60"));
    TDBRestructure &restructure = *connection->Restructure;
    restructure.OldModel = &oldModel;
    restructure.NewModel = &newModel;
    // A refusal (a view that uses the table) asks all the same.
    bool refused = false;
    for (auto _ : State) {
        QString reason;
        refused = !restructure.CheckRebuild(newTable, oldTable, reason);
    }
    restructure.OldModel = restructure.NewModel = nullptr;
    State.counters["tables beside"] = State.range(0) != 0 ? Crowd.TableCount : 0;
    State.counters["refused"] = refused ? 1 : 0;
}
