// Three and five administrators saving different users at once, on every engine the repository
// runs on here (the local engine, SQLite, and the PostgreSQL, MariaDB and Firebird servers of
// tools/test-servers.sh, each left out when its server is not there), on a repository of 50
// users and 20 projects, every user with a permission on every project. Each administrator is a
// program of its own (this executable, started again) that logs on as "admin" and, round after
// round, opens the user dialog of its own user, sets the user's permission on every project to
// the other one and a new password, and presses OK, which the dialog runs as it always does:
// connect, the user row and its permission rows in one transaction, disconnect. The saves of
// different users write permissions of the same projects.
//
// A save is timed from the connection made to the transaction ended: what other saves can hold
// up. The counters give, per engine and number of administrators, the worst and the median save
// in milliseconds, the saves told busy, and the worst OK as a whole (connecting and disconnecting
// included: the Firebird server here now and then takes a second to let a connection in while
// others come and go, whoever saves what). At the end the run checks that Firebird's worst save
// is at most twice the worst save of the other engines, and ends with a failure when it is not,
// or when a save failed.

#include "RepositoryFixture.h"
#include "WorkerPrograms.h"
#include "zGlobals.h"
#include "zMiscUtils.h"
#include "zNamedObject.h"
#include "zQVRException.h"
#include "zRepository.h"
#include "zRepositoryDialogHelpers.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

namespace {

constexpr int Projects = 20;
// The users of the repository; the administrators save the first of them.
constexpr int Users = 50;
constexpr int Rounds = 40;
const QList<int> AdministratorCounts = {3, 5};

const TWorkerVariables WorkerVariables = {"CORVANTHE_BENCH_ADMINISTRATOR", "CORVANTHE_BENCH_ADMINISTRATOR_SETTINGS",
                                          "CORVANTHE_BENCH_ADMINISTRATOR_START"};

QString UserOf(int Administrator)
{
    return QStringLiteral("user%1").arg(Administrator);
}

void Say(const QString &Line)
{
    std::fputs(qPrintable(Line + u'\n'), stdout);
    std::fflush(stdout);
}

// One administrator's program: the settings of the repository come in a file, the start in
// another file's coming; each line of its output is one save: "SAVE", "BUSY" or "ERROR", the
// milliseconds of the save and of the whole OK, and what the user was told.
int RunAdministrator()
{
    const int administrator = qEnvironmentVariableIntValue(WorkerVariables.Number);
    TQVRRepository repository;
    if (!ReadWorkerSettings(WorkerVariables, repository.ConnectionSettings))
        return 2;
    const QString name = UserOf(administrator);
    try {
        RunConnected(repository, [&] { repository.LogIn(QStringLiteral("admin"), QString()); });
    } catch (const EQVRException &e) {
        Say(QStringLiteral("ERROR\t0\t") + e.Message());
        return 1;
    }
    Say(QStringLiteral("READY"));
    WaitForStart(WorkerVariables, 120000);
    for (int round = 1; round <= Rounds; ++round) {
        TQVRNamedObject user(nullptr);
        TQVRScopedObjectsList projects;
        QElapsedTimer took;
        qint64 connected = 0;
        qint64 saved = 0;
        const auto times = [&] {
            return QStringLiteral("%1\t%2").arg(saved > 0 ? saved - connected : took.elapsed() - connected).arg(took.elapsed());
        };
        try {
            RunConnected(repository, [&] {
                repository.LoadUser(name, user);
                repository.GetProjects(projects.List, name, false, false);
            });
            RestoreLoadedValue(user, EpUserRights);
            RestoreLoadedValue(user, EpDefaultPermission);
            user.SetPropertyValue(EpUserPassword, QStringLiteral("pw%1").arg(round));
            const QString permission = PermissionNames.at(round % 2 == 0 ? PermissionRead : PermissionNoAccess);
            for (TQVRNamedObject *project : projects.List)
                project->SetPropertyValue(EpPermission, permission);
            took.start();
            RunConnected(repository, [&] {
                connected = took.elapsed();
                repository.InTransaction([&] {
                    repository.SaveUser(name, user);
                    repository.SaveUserPermissions(name, projects.List);
                });
                saved = took.elapsed();
            });
            Say(QStringLiteral("SAVE\t") + times());
        } catch (const ERepositoryBusy &e) {
            Say(QStringLiteral("BUSY\t%1\t%2").arg(times(), QString(e.Message()).replace(u'\n', u' ')));
        } catch (const EQVRException &e) {
            Say(QStringLiteral("ERROR\t%1\t%2").arg(took.isValid() ? times() : QStringLiteral("0\t0"),
                                                   QString(e.Message()).replace(u'\n', u' ')));
        }
    }
    return 0;
}

// The repository of one engine with every administrator's user and the projects, every user
// with a permission row on every project.
std::unique_ptr<TRepositoryFixture> MakeRepository(const QString &Engine, QString &Missing)
{
    auto fixture = std::make_unique<TRepositoryFixture>(Engine);
    if (!fixture->Prepare(Missing))
        return nullptr;
    const auto exec = [&](const QString &Table, const QString &SQL, const QVariantList &Binds) {
        if (!fixture->Exec(Table, SQL, Binds))
            throw EQVRException(QStringLiteral("cannot fill the repository: ") + SQL);
    };
    for (int p = 1; p <= Projects; ++p)
        exec(QStringLiteral("tvkrepo_projects"),
             QStringLiteral("insert into tvkrepo_projects (projectfilename, projectname, projectdescription, "
                            "lastupdatedate, lastupdateby, tovrakversionnumber, latestversion) values (?, ?, '', '', "
                            "'admin', '', '1')"),
             {QStringLiteral("p%1.tvk").arg(p), QStringLiteral("P%1").arg(p)});
    for (int u = 1; u <= Users; ++u) {
        exec(QStringLiteral("tvkrepo_users"),
             QStringLiteral("insert into tvkrepo_users (username, userpassword, userrights, defaultpermission, "
                            "lastlogindate) values (?, ?, 'OPENPRJ=1', 'Read', '')"),
             {UserOf(u), ScramblePassword(QStringLiteral("pw0"))});
        for (int p = 1; p <= Projects; ++p)
            exec(QStringLiteral("tvkrepo_permissions"),
                 QStringLiteral("insert into tvkrepo_permissions (prm_username, prm_projectfilename, permission) "
                                "values (?, ?, 'Read')"),
                 {UserOf(u), QStringLiteral("p%1.tvk").arg(p)});
    }
    // The statistics of a repository in use, by which the servers choose how to read a table.
    if (Engine == QLatin1String("mariadb") || Engine == QLatin1String("postgresql"))
        for (const QString &table : RepositoryTableNames)
            (void)fixture->Rows(QString(), (Engine == QLatin1String("mariadb") ? QStringLiteral("analyze table ")
                                                                               : QStringLiteral("analyze "))
                                               + table);
    fixture->CloseDirect();
    // The settings rows that the first connection adds.
    TQVRRepository repository;
    fixture->Configure(repository);
    RunConnected(repository, [] {});
    return fixture;
}

struct TFigures
{
    QList<qint64> Saves; // milliseconds, busy ones included
    qint64 WorstOK = 0;
    int Busy = 0;
    QStringList Errors;
};

TFigures RunAdministrators(const TRepositoryFixture &Fixture, int Count)
{
    TFigures figures;
    TWorkerPrograms administrators(WorkerVariables, Fixture.Settings, Count);
    if (!administrators.WaitReady(60000) || !administrators.Start())
        throw EQVRException(QStringLiteral("the administrators did not start: ") + QString::fromUtf8(administrators.Output.join()));
    administrators.WaitFinished(600000);
    for (const QString &line : administrators.Lines()) {
        const QStringList fields = line.split(u'\t');
        if (fields.at(0) == QLatin1String("SAVE") || fields.at(0) == QLatin1String("BUSY")) {
            figures.Saves.append(fields.value(1).toLongLong());
            figures.WorstOK = std::max(figures.WorstOK, fields.value(2).toLongLong());
        }
        if (fields.at(0) == QLatin1String("BUSY"))
            ++figures.Busy;
        else if (fields.at(0) == QLatin1String("ERROR"))
            figures.Errors.append(line);
    }
    return figures;
}

std::map<QString, std::unique_ptr<TRepositoryFixture>> Fixtures;
// The worst save of each engine, over every number of administrators.
std::map<QString, qint64> WorstOfEngine;
bool Failed = false;

void BenchAdministrators(benchmark::State &State, const QString &Engine, int Count)
{
    for (auto _ : State) {
        try {
            auto &fixture = Fixtures[Engine];
            if (!fixture) {
                QString missing;
                fixture = MakeRepository(Engine, missing);
                if (!fixture)
                    throw EQVRException(missing);
            }
            QElapsedTimer all;
            all.start();
            TFigures figures = RunAdministrators(*fixture, Count);
            State.SetIterationTime(double(all.elapsed()) / 1000.0);
            if (!figures.Errors.isEmpty() || figures.Saves.size() != Count * Rounds) {
                Failed = true;
                State.SkipWithError(qPrintable(QStringLiteral("%1 saves of %2; %3")
                                                   .arg(figures.Saves.size())
                                                   .arg(Count * Rounds)
                                                   .arg(figures.Errors.join(QStringLiteral(" | ")))));
                return;
            }
            std::sort(figures.Saves.begin(), figures.Saves.end());
            const qint64 worst = figures.Saves.last();
            const qint64 median = figures.Saves.at(figures.Saves.size() / 2);
            State.counters["saves"] = double(figures.Saves.size());
            State.counters["worst_ms"] = double(worst);
            State.counters["median_ms"] = double(median);
            State.counters["busy"] = double(figures.Busy);
            State.counters["worst_ok_ms"] = double(figures.WorstOK);
            WorstOfEngine[Engine] = std::max(WorstOfEngine[Engine], worst);
        } catch (const EQVRException &e) {
            Failed = true;
            State.SkipWithError(qPrintable(e.Message()));
            return;
        }
    }
}

void RegisterAll()
{
    QStringList engines;
    for (const QString &engine : RepositoryEngines()) {
        if (engine == QLatin1String("local") || engine == QLatin1String("sqlite") || HaveTestServer(engine))
            engines.append(engine);
        else
            std::fprintf(stderr, "%s is left out: its server is not there (tools/test-servers.sh start)\n",
                         qPrintable(engine));
    }
    for (const QString &engine : std::as_const(engines))
        for (const int count : AdministratorCounts)
            benchmark::RegisterBenchmark(qPrintable(QStringLiteral("BM_AdministratorsSavingUsers/%1/%2").arg(engine).arg(count)),
                                         [engine, count](benchmark::State &State) { BenchAdministrators(State, engine, count); })
                ->Iterations(1)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
}

// Firebird's worst save against the worst of the other engines.
bool FirebirdWithinTwiceTheOthers()
{
    const auto firebird = WorstOfEngine.find(QStringLiteral("firebird"));
    qint64 others = 0;
    for (const auto &[engine, worst] : WorstOfEngine)
        if (engine != QLatin1String("firebird"))
            others = std::max(others, worst);
    for (const auto &[engine, worst] : WorstOfEngine)
        std::printf("%-12s worst save %lld ms\n", qPrintable(engine), static_cast<long long>(worst));
    if (firebird == WorstOfEngine.end() || others == 0)
        return true;
    const bool within = firebird->second <= 2 * others;
    std::printf("Firebird's worst save %lld ms against twice the worst of the others, %lld ms: %s\n",
                static_cast<long long>(firebird->second), static_cast<long long>(2 * others),
                within ? "within" : "NOT WITHIN");
    return within;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QString buildDir = qEnvironmentVariable("CORVANTHE_BUILD_DIR");
    if (buildDir.isEmpty()) {
        buildDir = QStringLiteral(CORVANTHE_BUILD_DIR);
        qputenv("CORVANTHE_BUILD_DIR", buildDir.toLocal8Bit());
    }
    // The fixtures of the tests read the schema scripts from the source tree.
    if (!qEnvironmentVariableIsSet("CORVANTHE_SOURCE_DIR"))
        qputenv("CORVANTHE_SOURCE_DIR", CORVANTHE_SOURCE_DIR);
    SetAppFolder(buildDir + u'/');
    ResetPasswordAlphabets();
    if (qEnvironmentVariableIsSet(WorkerVariables.Number))
        return RunAdministrator();
    benchmark::Initialize(&argc, argv);
    RegisterAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const bool within = FirebirdWithinTwiceTheOthers();
    Fixtures.clear();
    return within && !Failed ? EXIT_SUCCESS : EXIT_FAILURE;
}
