// The repository lists on a large repository: GetUsers (all users, and all users with their
// permission on one project), GetProjects and LoadUser, on the local engine and, when the
// PostgreSQL server of tools/test-servers.sh is there, on PostgreSQL; and the OK of the user
// dialog and of the project dialog with one permission changed (read, changed and saved), as a
// user whose rights are the default rights.
//
// Every repository is filled in bulk, one statement per table, with U users, U / 5 projects
// and 10 permission rows per user (10,000 users, 2,000 projects and 100,000 permission rows at
// full size). The counter "statements" is the number of statements one call runs, counted on
// the driver's queries; a list must be built by the same number of statements at 100 users as
// at 10,000, and the program ends with a failure when it is not.
//
// The PostgreSQL tables live in a schema of this program's own, dropped at the end, so the
// tables the tests use are never touched.
//
// BM_GetUsers/plainsqlite reads the rows of BM_GetUsers/local straight from the users table's
// file with SQLite into the same kind of list (a named object per row, one "ep_" property per
// column): the program's own path is to take at most 1.5 times as long.

#include "zDBIsam4Driver.h"
#include "zPostgreSQLDriver.h"
#include "zDBConnection.h"
#include "zQVRException.h"
#include "zRepository.h"
#include "zSettingsList.h"
#include "RepositorySupport.h"
#include "TestServers.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>

namespace {

constexpr int PermissionsPerUser = 10;
const QList<int> Sizes = {100, 10000};
const QString FirstUser = QStringLiteral("user00001");
const QString FirstProject = QStringLiteral("project0001.qvp");
// Has the default rights, which the repository's first connection made all rights.
const QString ActingUser = QStringLiteral("user00004");

// The other of two permissions, so that every save changes one.
QString OtherPermission(const QString &Permission)
{
    return Permission == QLatin1String("Read") ? QStringLiteral("No access") : QStringLiteral("Read");
}

// A driver query that counts the statements it runs into its connection's counter. A driver
// may open the data set from inside Execute: that is still one statement.
template <class TBase>
class TCountingQuery : public TBase
{
public:
    using TBase::TBase;

    int *Counter = nullptr;

    void Open() override { Counted([this] { TBase::Open(); }); }
    void Execute() override { Counted([this] { TBase::Execute(); }); }

private:
    bool FRunning = false;

    void Counted(const std::function<void()> &Run)
    {
        if (!FRunning && Counter)
            ++*Counter;
        const bool running = FRunning;
        FRunning = true;
        try {
            Run();
        } catch (...) {
            FRunning = running;
            throw;
        }
        FRunning = running;
    }
};

// A driver connection whose queries count their statements. On a server it can keep its
// session on a schema of its own.
template <class TBase, class TQuery>
class TCountingConnection : public TBase
{
public:
    int Statements = 0;
    QString SearchPath;

    std::unique_ptr<TDBQuery> CreateQuery() override
    {
        auto query = TDBQuery::Create<TCountingQuery<TQuery>>(this);
        query->EmptyTextMarker = this->EmptyTextMarker;
        query->Counter = &Statements;
        return query;
    }

    void Connect() override
    {
        TBase::Connect();
        if (SearchPath.isEmpty())
            return;
        this->ExecSQL(QStringLiteral("select set_config('search_path', '%1', false)").arg(SearchPath));
        // The notices of dropping the schema at the end are no news.
        this->ExecSQL(QStringLiteral("select set_config('client_min_messages', 'warning', false)"));
    }
};

using TCountingLocalConnection = TCountingConnection<TDBISAM4Connection, TDBISAM4Query>;
using TCountingPostgreSQLConnection = TCountingConnection<TPostgreSQLConnection, TPostgreSQLQuery>;

// How an engine writes the few things the fill statements need.
struct TFillDialect
{
    // A from-clause item giving the column i = 1..Count.
    std::function<QString(int Count)> Numbers;
    // From-clause items giving every pair of i = 1..Count and j = 0..9.
    std::function<QString(int Count)> Pairs;
    // The text Prefix, the number Expression padded with zeros to Width digits, and Suffix.
    std::function<QString(const QString &Prefix, const QString &Expression, int Width,
                          const QString &Suffix)> Padded;
    QString LineBreak;
};

QString PermissionCase(const QString &Expression)
{
    return QStringLiteral("case (") + Expression
           + QStringLiteral(") % 3 when 0 then 'Read and update' when 1 then 'Read' else 'No access' end");
}

// The rows of users "user00001".., projects "project0001.qvp".. (one per 5 users) and the
// permissions of user i on the projects i, i + P/10, i + 2P/10, ... (10 per user). One
// statement per table: users, projects, permissions.
QStringList FillStatements(const TFillDialect &Dialect, int Users)
{
    const int projects = Users / 5;
    const QString userName = Dialect.Padded(QStringLiteral("user"), QStringLiteral("i"), 5, QString());
    const QString step = QString::number(projects / PermissionsPerUser);
    const QString permittedProject = QStringLiteral("((i + j * ") + step + QStringLiteral(") % ")
                                     + QString::number(projects) + QStringLiteral(") + 1");
    return {
        QStringLiteral("insert into tvkrepo_users(username,userpassword,userrights,defaultpermission,"
                       "lastlogindate) select ")
            + userName + QStringLiteral(", '', case when i % 4 = 0 then 'DEFRIGHTS=1' else 'ADDUSR=1' || ")
            + Dialect.LineBreak + QStringLiteral(" || 'OPENPRJ=1' end, ") + PermissionCase(QStringLiteral("i"))
            + QStringLiteral(", '' from ") + Dialect.Numbers(Users),
        QStringLiteral("insert into tvkrepo_projects(projectfilename,projectname,projectdescription,"
                       "lastupdatedate,lastupdateby,tovrakversionnumber,latestversion) select ")
            + Dialect.Padded(QStringLiteral("project"), QStringLiteral("i"), 4, QStringLiteral(".qvp"))
            + QStringLiteral(", ") + Dialect.Padded(QStringLiteral("Project "), QStringLiteral("i"), 4, QString())
            + QStringLiteral(", 'A project of the benchmark', '', 'admin', '', '1' from ")
            + Dialect.Numbers(projects),
        QStringLiteral("insert into tvkrepo_permissions(prm_username,prm_projectfilename,permission) select ")
            + userName + QStringLiteral(", ")
            + Dialect.Padded(QStringLiteral("project"), permittedProject, 4, QStringLiteral(".qvp"))
            + QStringLiteral(", ") + PermissionCase(QStringLiteral("i + j")) + QStringLiteral(" from ")
            + Dialect.Pairs(Users),
    };
}

QStringList ReadSchemaStatements(const QString &System)
{
    const QStringList statements = repositorytest::SchemaStatements(QStringLiteral(CORVANTHE_SOURCE_DIR), System);
    if (statements.isEmpty())
        throw EQVRException(QStringLiteral("Cannot read the repository schema for ") + System);
    return statements;
}

// One filled repository of an engine, connected for the whole run.
class TBenchRepository
{
public:
    TQVRRepository Repository;
    int *Statements = nullptr;

    virtual ~TBenchRepository() = default;

protected:
    // A fill that went wrong would make the figures meaningless.
    void CheckRowCounts(int Users)
    {
        const QList<QPair<QString, int>> expected = {
            {QStringLiteral("tvkrepo_users"), Users},
            {QStringLiteral("tvkrepo_projects"), Users / 5},
            {QStringLiteral("tvkrepo_permissions"), Users * PermissionsPerUser},
            // the permission rows name the projects as the projects table does: 5 users a
            // project, each with 10 permissions
            {QStringLiteral("tvkrepo_permissions where prm_projectfilename='") + FirstProject + u'\'',
             5 * PermissionsPerUser}};
        for (const auto &[table, count] : expected) {
            TQVRNamedObjectsList rows;
            Repository.RunQueryIntoList(rows, QStringLiteral("select count(*) as rowcount from ") + table);
            const QString found = rows.Count() == 1 ? rows.Items(0)->ExtraProperties->GetValue(
                                                          RowPropertyPrefix + QStringLiteral("rowcount"))
                                                    : QString();
            rows.FreeAll();
            if (found != QString::number(count))
                throw EQVRException(QStringLiteral("%1 holds %2 rows instead of %3").arg(table, found).arg(count));
        }
    }
};

class TLocalBenchRepository : public TBenchRepository
{
public:
    QString Folder;

    explicit TLocalBenchRepository(int Users)
    {
        const QString folder = FDir.path() + QStringLiteral("/repository/");
        Folder = folder;
        QDir().mkpath(folder);
        QString buildDir = qEnvironmentVariable("CORVANTHE_BUILD_DIR");
        if (buildDir.isEmpty())
            buildDir = QCoreApplication::applicationDirPath() + QStringLiteral("/..");
        const QDir schema(buildDir + QStringLiteral("/localrepositoryschema"));
        if (!QFileInfo::exists(schema.filePath(QStringLiteral("tvkrepo_users.dat"))))
            throw EQVRException(QStringLiteral("No local repository template in ") + schema.path()
                                + QStringLiteral(" (build the target corvanthe_localschema)"));
        for (const QString &name : schema.entryList(QDir::Files))
            QFile::copy(schema.filePath(name), folder + name);
        Fill(folder, Users);

        TQVRSettingsList settings;
        settings.SetValue(ParamDBID, EvalRepositoryDBID);
        settings.SetValue(ParamDatabaseDirectory, folder);
        auto connection = TDBConnection::Create<TCountingLocalConnection>();
        connection->Params->Assign(settings);
        connection->EmptyTextMarker.clear();
        Statements = &connection->Statements;
        Repository.ConnectionSettings.Assign(settings);
        Repository.Connection = std::move(connection);
        Repository.Connect();
        CheckRowCounts(Users);
    }
    ~TLocalBenchRepository() override { Repository.Disconnect(); }

private:
    QTemporaryDir FDir;

    // Each table is a file of its own: every statement runs on the file of its table.
    static void Fill(const QString &Folder, int Users)
    {
        const auto numbers = [](const QString &Name, int From, int To) {
            return QStringLiteral("(with recursive s(v) as (select %1 union all select v + 1 from s "
                                  "where v < %2) select v as %3 from s)")
                .arg(From).arg(To).arg(Name);
        };
        TFillDialect dialect;
        dialect.Numbers = [numbers](int Count) { return numbers(QStringLiteral("i"), 1, Count); };
        dialect.Pairs = [numbers](int Count) {
            return numbers(QStringLiteral("i"), 1, Count) + QStringLiteral(", ") + numbers(QStringLiteral("j"), 0, 9);
        };
        dialect.Padded = [](const QString &Prefix, const QString &Expression, int Width, const QString &Suffix) {
            return QStringLiteral("printf('") + Prefix + QStringLiteral("%0") + QString::number(Width)
                   + QStringLiteral("d") + Suffix + QStringLiteral("', ") + Expression + u')';
        };
        dialect.LineBreak = QStringLiteral("char(13, 10)");
        const QStringList statements = FillStatements(dialect, Users);
        const QStringList tables = {QStringLiteral("tvkrepo_users"), QStringLiteral("tvkrepo_projects"),
                                    QStringLiteral("tvkrepo_permissions")};
        for (int i = 0; i < tables.size(); ++i)
            Exec(Folder + tables.at(i) + QStringLiteral(".dat"), statements.at(i));
    }

    static void Exec(const QString &File, const QString &SQL)
    {
        sqlite3 *db = nullptr;
        QString failure;
        if (sqlite3_open(QFile::encodeName(File).constData(), &db) != SQLITE_OK) {
            failure = QString::fromUtf8(sqlite3_errmsg(db));
        } else {
            char *message = nullptr;
            const QString all = QStringLiteral("begin; %1; commit").arg(SQL);
            if (sqlite3_exec(db, all.toUtf8().constData(), nullptr, nullptr, &message) != SQLITE_OK)
                failure = QString::fromUtf8(message ? message : "unknown error");
            sqlite3_free(message);
        }
        sqlite3_close(db);
        if (!failure.isEmpty())
            throw EQVRException(File + QStringLiteral(": ") + failure);
    }
};

class TPostgreSQLBenchRepository : public TBenchRepository
{
public:
    explicit TPostgreSQLBenchRepository(int Users)
        : FSchema(QStringLiteral("corvanthe_bench_%1_%2").arg(QCoreApplication::applicationPid()).arg(Users))
    {
        TTestServer server;
        QString missing;
        if (!TestServerFromEnvironment(QStringLiteral("postgresql"), server, missing))
            throw EQVRException(missing);
        TQVRSettingsList settings;
        settings.SetValue(ParamDBID, QStringLiteral("postgresql9"));
        settings.SetValue(ParamHost, server.Host);
        settings.SetValue(ParamPort, server.Port);
        settings.SetValue(ParamDatabaseName, server.Database);
        settings.SetValue(ParamUserName, server.User);
        settings.SetValue(ParamPassword, server.Password);
        auto owned = TDBConnection::Create<TCountingPostgreSQLConnection>();
        TCountingPostgreSQLConnection &connection = *owned;
        connection.Params->Assign(settings);
        connection.EmptyTextMarker.clear();
        Statements = &connection.Statements;
        Repository.ConnectionSettings.Assign(settings);
        Repository.Connection = std::move(owned);
        connection.Connect();
        connection.ExecSQL(QStringLiteral("create schema %1").arg(FSchema));
        // From here on a failed set-up must not leave the schema behind: a constructor that
        // raises runs no destructor.
        try {
            connection.SearchPath = FSchema;
            connection.Connect();
            Fill(connection, Users);
            Repository.Connect();
            CheckRowCounts(Users);
        } catch (...) {
            DropSchema();
            throw;
        }
    }
    ~TPostgreSQLBenchRepository() override { DropSchema(); }

private:
    const QString FSchema;

    void DropSchema()
    {
        if (!Repository.Connection)
            return;
        try {
            Repository.Connection->ExecSQL(QStringLiteral("drop schema if exists %1 cascade").arg(FSchema));
            Repository.Disconnect();
        } catch (const EQVRException &e) {
            std::fprintf(stderr, "cannot drop the schema %s: %s\n", qPrintable(FSchema), qPrintable(e.Message()));
        }
    }

    // The tables and all their rows in one transaction. No ":" in the texts: it would start a
    // parameter.
    static void Fill(TDBConnection &Connection, int Users)
    {
        TFillDialect dialect;
        dialect.Numbers = [](int Count) { return QStringLiteral("generate_series(1, %1) as n(i)").arg(Count); };
        dialect.Pairs = [](int Count) {
            return QStringLiteral("generate_series(1, %1) as n(i), generate_series(0, 9) as k(j)").arg(Count);
        };
        dialect.Padded = [](const QString &Prefix, const QString &Expression, int Width, const QString &Suffix) {
            return QStringLiteral("'") + Prefix + QStringLiteral("' || lpad(cast(") + Expression
                   + QStringLiteral(" as varchar), ") + QString::number(Width) + QStringLiteral(", '0') || '")
                   + Suffix + u'\'';
        };
        dialect.LineBreak = QStringLiteral("chr(13) || chr(10)");
        Connection.StartTransaction();
        try {
            for (const QString &statement : ReadSchemaStatements(QStringLiteral("postgresql")))
                Connection.ExecSQL(statement);
            for (const QString &statement : FillStatements(dialect, Users))
                Connection.ExecSQL(statement);
        } catch (...) {
            Connection.Rollback();
            throw;
        }
        Connection.Commit();
    }
};

// The repositories, made on first use and kept until the end of the run.
std::map<QString, std::unique_ptr<TBenchRepository>> Repositories;

TBenchRepository &RepositoryOf(const QString &Engine, int Users)
{
    const QString key = Engine + u'/' + QString::number(Users);
    auto &slot = Repositories[key];
    if (!slot) {
        if (Engine == QLatin1String("local"))
            slot = std::make_unique<TLocalBenchRepository>(Users);
        else
            slot = std::make_unique<TPostgreSQLBenchRepository>(Users);
    }
    return *slot;
}

// Statements per call of each operation and engine, by repository size.
std::map<QString, std::map<int, double>> StatementCounts;

using TOperation = std::function<int(TQVRRepository &)>; // gives the number of list rows

bool SetUpOrRunFailed = false;

void Fail(benchmark::State &State, const EQVRException &Error)
{
    SetUpOrRunFailed = true;
    State.SkipWithError(qPrintable(Error.Message()));
}

void RunOperation(benchmark::State &State, const QString &Engine, const QString &Name,
                  const TOperation &Operation)
{
    const int users = int(State.range(0));
    TBenchRepository *bench = nullptr;
    try {
        bench = &RepositoryOf(Engine, users);
    } catch (const EQVRException &e) {
        Fail(State, e);
        return;
    }
    int rows = 0;
    const int before = *bench->Statements;
    try {
        for (auto _ : State)
            rows = Operation(bench->Repository);
    } catch (const EQVRException &e) {
        Fail(State, e);
        return;
    }
    const double statements = double(*bench->Statements - before) / double(State.iterations());
    State.counters["statements"] = statements;
    State.counters["rows"] = rows;
    StatementCounts[Engine + u'/' + Name][users] = statements;
}

const QList<QPair<QString, TOperation>> Operations = {
    {QStringLiteral("GetUsers"),
     [](TQVRRepository &Repository) {
         TQVRScopedObjectsList users;
         Repository.GetUsers(users.List, QString());
         return users.List.Count();
     }},
    {QStringLiteral("GetUsersOfProject"),
     [](TQVRRepository &Repository) {
         TQVRScopedObjectsList users;
         Repository.GetUsers(users.List, FirstProject);
         return users.List.Count();
     }},
    {QStringLiteral("GetProjects"),
     [](TQVRRepository &Repository) {
         TQVRScopedObjectsList projects;
         Repository.GetProjects(projects.List, FirstUser, false, false);
         return projects.List.Count();
     }},
    {QStringLiteral("LoadUser"),
     [](TQVRRepository &Repository) {
         TQVRNamedObject user(nullptr);
         Repository.LoadUser(FirstUser, user);
         return 1;
     }},
    {QStringLiteral("SaveUserDialog"),
     [](TQVRRepository &Repository) {
         Repository.UserName = ActingUser;
         TQVRNamedObject user(nullptr);
         TQVRScopedObjectsList projects;
         Repository.LoadUser(FirstUser, user);
         Repository.GetProjects(projects.List, FirstUser, false, false);
         RestoreLoadedValue(user, EpUserRights);
         RestoreLoadedValue(user, EpDefaultPermission);
         TQVRSettingsList &project = *FindObjectBySetting(projects.List, EpProjectFileName, FirstProject)->ExtraProperties;
         project.SetValue(EpPermission, OtherPermission(project.GetValue(EpPermission)));
         Repository.InTransaction([&] {
             Repository.SaveUser(FirstUser, user);
             Repository.SaveUserPermissions(FirstUser, projects.List);
         });
         return projects.List.Count();
     }},
    {QStringLiteral("SaveProjectDialog"),
     [](TQVRRepository &Repository) {
         Repository.UserName = ActingUser;
         TQVRNamedObject project(nullptr);
         TQVRScopedObjectsList users;
         Repository.LoadProject(FirstProject, project);
         Repository.GetUsers(users.List, FirstProject);
         TQVRSettingsList &user = *FindObjectBySetting(users.List, EpUserName, FirstUser)->ExtraProperties;
         user.SetValue(EpPermission, OtherPermission(user.GetValue(EpPermission)));
         Repository.InTransaction([&] {
             Repository.SaveProjectPermissions(FirstProject, users.List);
             Repository.SaveProject(FirstProject, project);
         });
         return users.List.Count();
     }},
};

// The users of a table file read with plain SQLite into named objects, as RunQueryIntoList
// makes them; gives the number of rows.
int PlainUsersList(sqlite3 *Db, TQVRNamedObjectsList &List)
{
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(Db, "select * from tvkrepo_users order by username desc", -1, &statement, nullptr)
        != SQLITE_OK)
        throw EQVRException(QString::fromUtf8(sqlite3_errmsg(Db)));
    const int columns = sqlite3_column_count(statement);
    QStringList names;
    for (int i = 0; i < columns; ++i)
        names.append(RowPropertyPrefix + QString::fromUtf8(sqlite3_column_name(statement, i)));
    int rows = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        auto *object = new TQVRNamedObject(nullptr);
        List.Add(object);
        for (int i = 0; i < columns; ++i)
            object->ExtraProperties->SetValue(
                names.at(i), QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, i)),
                                               sqlite3_column_bytes(statement, i)));
        ++rows;
    }
    sqlite3_finalize(statement);
    return rows;
}

void RunPlainUsersList(benchmark::State &State)
{
    const int users = int(State.range(0));
    TLocalBenchRepository *bench = nullptr;
    try {
        bench = dynamic_cast<TLocalBenchRepository *>(&RepositoryOf(QStringLiteral("local"), users));
    } catch (const EQVRException &e) {
        Fail(State, e);
        return;
    }
    sqlite3 *db = nullptr;
    const QByteArray file = QFile::encodeName(bench->Folder + QStringLiteral("tvkrepo_users.dat"));
    sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    int rows = 0;
    try {
        for (auto _ : State) {
            TQVRScopedObjectsList list;
            rows = PlainUsersList(db, list.List);
        }
    } catch (const EQVRException &e) {
        Fail(State, e);
    }
    sqlite3_close(db);
    State.counters["rows"] = rows;
}

void RegisterAll()
{
    auto *plain = benchmark::RegisterBenchmark("BM_GetUsers/plainsqlite", RunPlainUsersList);
    for (int size : Sizes)
        plain->Arg(size);
    plain->Unit(benchmark::kMillisecond)->UseRealTime();
    QStringList engines = {QStringLiteral("local")};
    if (HaveTestServer(QStringLiteral("postgresql")))
        engines.append(QStringLiteral("postgresql"));
    else
        std::fprintf(stderr, "CORVANTHE_PG_DATABASE is not set (tools/test-servers.sh start): "
                             "PostgreSQL is left out\n");
    for (const QString &engine : engines)
        for (const auto &operation : Operations) {
            const QString name = operation.first;
            const TOperation run = operation.second;
            auto *bench = benchmark::RegisterBenchmark(
                qPrintable(QStringLiteral("BM_%1/%2").arg(name, engine)),
                [engine, name, run](benchmark::State &State) { RunOperation(State, engine, name, run); });
            for (int size : Sizes)
                bench->Arg(size);
            // A server call waits rather than computes: wall time is what the user sees.
            bench->Unit(benchmark::kMillisecond)->UseRealTime();
        }
}

// True when every operation ran the same number of statements at every size.
bool StatementCountsIndependentOfRows()
{
    bool same = true;
    for (const auto &[name, bySize] : StatementCounts) {
        QStringList figures;
        for (const auto &[users, count] : bySize)
            figures.append(QStringLiteral("%1 users: %2").arg(users).arg(count));
        const bool equal = bySize.empty() || bySize.begin()->second == bySize.rbegin()->second;
        same = same && equal;
        std::printf("%-32s statements per call (%s)%s\n", qPrintable(name),
                    qPrintable(figures.join(QStringLiteral(", "))),
                    equal ? "" : "  DEPENDS ON THE NUMBER OF ROWS");
    }
    return same;
}

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RegisterAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const bool same = StatementCountsIndependentOfRows();
    Repositories.clear();
    return same && !SetUpOrRunFailed ? EXIT_SUCCESS : EXIT_FAILURE;
}
