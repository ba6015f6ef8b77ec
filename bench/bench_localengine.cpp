// The local table engine against the same statements on one plain SQLite file opened once: a
// log-on sized sequence (connect, read the settings, read one user, stamp its log-on date,
// disconnect) and the listing of 10,000 users. Every command of the program connects anew, so the
// engine side makes a new connection per run; the files and prepared statements the previous
// connection had are handed on to it, so the plain file keeps its prepared statements too. Each
// log-on stamps a new date, so that the row is really written, as in the program. The goal is at
// most 1.2 times the plain file. On a busy machine compare medians of interleaved runs:
//   bench_localengine --benchmark_repetitions=8 --benchmark_enable_random_interleaving=true
//                     --benchmark_report_aggregates_only=true

#include "zLocalTableEngine.h"

#include <benchmark/benchmark.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdlib>
#include <stdexcept>

namespace {

// The number of users in both repositories; the log-on runs pick user run % KUsers, so they cycle
// through all of them.
constexpr int KUsers = 10000;

// Reads a schema script from the source tree. A missing file throws, which escapes the fixture's
// constructor and so the first benchmark that asks for the fixture.
QString Script(const char *AName)
{
    QFile f(QStringLiteral(CORVANTHE_SOURCE_DIR "/data/schema/") + QString::fromLatin1(AName));
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read the schema script");
    return QString::fromUtf8(f.readAll());
}

// Zero-padded to five digits, e.g. 42 gives user00042, so every user from 0 to 9,999 has a name of
// the same length and text order is number order.
QString UserName(int i)
{
    return QStringLiteral("user%1").arg(i, 5, 10, QLatin1Char('0'));
}

// The two repositories, filled alike once per run.
struct TFixture
{
    // Holds both repositories; the folder and the file go away with the fixture.
    QTemporaryDir Dir;
    QString Folder;
    QString File;

    TFixture()
    {
        Folder = Dir.filePath(QStringLiteral("local"));
        File = Dir.filePath(QStringLiteral("plain.db"));
        QDir().mkpath(Folder);
        // The same settings rows go to both sides; on the plain side they are appended to the
        // schema and run in one exec.
        const QString fill = QStringLiteral(
            "insert into tvkrepo_settings(settingname,settingvalue) values('databaseversion','1');"
            "insert into tvkrepo_settings(settingname,settingvalue) values('superuser','');"
            "insert into tvkrepo_settings(settingname,settingvalue) values('defaultuserrights','ADDUSR=1;DELUSR=1');");
        {
            // Scoped so that this connection is destroyed before the plain file is built and
            // before any benchmark connects to the folder.
            TLocalTableConnection db(Folder);
            auto q = db.CreateQuery();
            q->SetSQLText(Script("repository-local.sql"));
            q->Execute();
            q->SetSQLText(fill);
            q->Execute();
            // One transaction for the 10,000 inserts; the query and its parameters are reused for
            // each row.
            db.StartTransaction();
            q->SetSQLText(QStringLiteral("insert into tvkrepo_users (username,userpassword, userrights, defaultpermission) "
                                         "values (:username,:userpassword,:userrights,:defaultpermission)"));
            for (int i = 0; i < KUsers; ++i) {
                q->FindParam(QStringLiteral("username"))->SetValue(UserName(i));
                q->FindParam(QStringLiteral("userpassword"))->SetValue(QStringLiteral("scrambled"));
                q->FindParam(QStringLiteral("userrights"))->SetValue(QStringLiteral("ADDUSR=1;OPENPRJ=1"));
                q->FindParam(QStringLiteral("defaultpermission"))->SetValue(QStringLiteral("Read"));
                q->Execute();
            }
            db.Commit();
        }
        sqlite3 *db = nullptr;
        // The row count read back at the end is what confirms that the plain file was filled.
        sqlite3_open(File.toUtf8().constData(), &db);
        const QByteArray schema = (Script("repository-sqlite.sql") + fill).toUtf8();
        sqlite3_exec(db, schema.constData(), nullptr, nullptr, nullptr);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt *st = nullptr;
        // The named parameters are bound by position, 1 to 4, in the order they appear in the
        // text.
        sqlite3_prepare_v2(db, "insert into tvkrepo_users (username,userpassword, userrights, defaultpermission) "
                               "values (:username,:userpassword,:userrights,:defaultpermission)", -1, &st, nullptr);
        for (int i = 0; i < KUsers; ++i) {
            const QByteArray name = UserName(i).toUtf8();
            // The name's bytes die with the loop's QByteArray, so SQLite copies them; the literals
            // live for the whole program and are bound without a copy.
            sqlite3_bind_text(st, 1, name.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 2, "scrambled", -1, SQLITE_STATIC);
            sqlite3_bind_text(st, 3, "ADDUSR=1;OPENPRJ=1", -1, SQLITE_STATIC);
            sqlite3_bind_text(st, 4, "Read", -1, SQLITE_STATIC);
            sqlite3_step(st);
            // Reset so the same statement can run for the next row with new bindings.
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        int rows = 0;
        // The lambda captures nothing, so it converts to SQLite's callback pointer; it writes the
        // single count through the void pointer.
        sqlite3_exec(db, "select count(*) from tvkrepo_users", [](void *count, int, char **values, char **) {
            *static_cast<int *>(count) = atoi(values[0]);
            return 0;
        }, &rows, nullptr);
        sqlite3_close(db);
        if (rows != KUsers)
            throw std::runtime_error("the plain SQLite file was not filled");
    }
};

TFixture &Fixture()
{
    // Built on the first call and shared by all four benchmarks; each benchmark calls it before
    // its loop, so the filling is never timed.
    static TFixture fixture;
    return fixture;
}

// Reads every value of every row as the repository does: as text.
int ReadAll(TNativeQuery &AQuery)
{
    int chars = 0;
    // Counts the UTF-16 length of every value, so each value is really converted to text, as the
    // repository reads it.
    const int fields = AQuery.FieldCount();
    for (AQuery.First(); !AQuery.Eof(); AQuery.Next())
        for (int i = 0; i < fields; ++i)
            chars += int(AQuery.FieldAsString(i).size());
    return chars;
}

// A new query per statement, with parameters set by name; the characters read are added to AChars.
void RunLocal(TLocalTableConnection &ADb, const QString &ASQL, const QList<QPair<QString, QString>> &AParams, int &AChars)
{
    auto q = ADb.CreateQuery();
    q->SetSQLText(ASQL);
    for (const auto &p : AParams)
        q->FindParam(p.first)->SetValue(p.second);
    q->Execute();
    AChars += ReadAll(*q);
}

int ReadAll(sqlite3_stmt *AStatement)
{
    int chars = 0;
    const int fields = sqlite3_column_count(AStatement);
    // For an update, the first step performs the write and returns SQLITE_DONE, so no rows are
    // counted.
    while (sqlite3_step(AStatement) == SQLITE_ROW)
        for (int i = 0; i < fields; ++i) {
            const char *text = reinterpret_cast<const char *>(sqlite3_column_text(AStatement, i));
            chars += int(QString::fromUtf8(text, sqlite3_column_bytes(AStatement, i)).size());
        }
    return chars;
}

// A statement prepared once and run again with new values, as the engine keeps its statements.
int RunPrepared(sqlite3_stmt *AStatement, const QList<QByteArray> &AValues)
{
    // Reset first so that new values can be bound; bindings that are not replaced keep their last
    // values.
    sqlite3_reset(AStatement);
    for (int i = 0; i < AValues.size(); ++i)
        sqlite3_bind_text(AStatement, i + 1, AValues[i].constData(), int(AValues[i].size()), SQLITE_TRANSIENT);
    const int chars = ReadAll(AStatement);
    // Reset again after the rows are read, so the statement is not left active between runs.
    sqlite3_reset(AStatement);
    return chars;
}

// A new log-on date for every run, as the program stamps the time of each log-on.
QString LogOnDate(int ARun)
{
    static const QDateTime start(QDate(2026, 1, 1), QTime(0, 0));
    // Run n is n seconds after the fixed start, e.g. run 61 is one minute and one second later, so
    // the runs of one loop write different values.
    return start.addSecs(ARun).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

void RunPlain(sqlite3 *ADb, const char *ASQL, const QList<QByteArray> &AValues, int &AChars)
{
    // Prepared and finalized on every call, unlike RunPrepared; a failed prepare stops the
    // program.
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(ADb, ASQL, -1, &st, nullptr) != SQLITE_OK)
        std::abort();
    for (int i = 0; i < AValues.size(); ++i)
        sqlite3_bind_text(st, i + 1, AValues[i].constData(), int(AValues[i].size()), SQLITE_TRANSIENT);
    AChars += ReadAll(st);
    sqlite3_finalize(st);
}

void BM_LogOn_LocalEngine(benchmark::State &state)
{
    TFixture &f = Fixture();
    int n = 0, chars = 0;
    for (auto _ : state) {
        const int run = n++;
        const QString user = UserName(run % KUsers);
        // Constructed and closed inside the loop, so connecting and closing are timed.
        TLocalTableConnection db(f.Folder);
        RunLocal(db, QStringLiteral("select * from tvkrepo_settings"), {}, chars);
        RunLocal(db, QStringLiteral("select * from tvkrepo_users where username=:username"), {{"username", user}}, chars);
        RunLocal(db, QStringLiteral("update tvkrepo_users set lastlogindate=:lastlogindate where username=:username"),
                 {{"username", user}, {"lastlogindate", LogOnDate(run)}}, chars);
        db.Close();
    }
    benchmark::DoNotOptimize(chars);
}

void BM_LogOn_PlainSQLiteOpenOnce(benchmark::State &state)
{
    TFixture &f = Fixture();
    const QByteArray file = f.File.toUtf8();
    int n = 0, chars = 0;
    sqlite3 *db = nullptr;
    // Opened and prepared once outside the loop; only binding, stepping and resetting are timed.
    sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_stmt *settings = nullptr;
    sqlite3_stmt *user = nullptr;
    sqlite3_stmt *stamp = nullptr;
    sqlite3_prepare_v2(db, "select * from tvkrepo_settings", -1, &settings, nullptr);
    sqlite3_prepare_v2(db, "select * from tvkrepo_users where username=:username", -1, &user, nullptr);
    sqlite3_prepare_v2(db, "update tvkrepo_users set lastlogindate=:lastlogindate where username=:username", -1,
                       &stamp, nullptr);
    for (auto _ : state) {
        const int run = n++;
        const QByteArray name = UserName(run % KUsers).toUtf8();
        chars += RunPrepared(settings, {});
        chars += RunPrepared(user, {name});
        // The date is bound first because :lastlogindate comes before :username in the statement
        // text.
        chars += RunPrepared(stamp, {LogOnDate(run).toUtf8(), name});
    }
    sqlite3_finalize(settings);
    sqlite3_finalize(user);
    sqlite3_finalize(stamp);
    sqlite3_close(db);
    benchmark::DoNotOptimize(chars);
}

void BM_ListUsers_LocalEngine(benchmark::State &state)
{
    TFixture &f = Fixture();
    int chars = 0;
    for (auto _ : state) {
        TLocalTableConnection db(f.Folder);
        // All 10,000 rows, in descending name order, are read as text on every run.
        RunLocal(db, QStringLiteral("select * from tvkrepo_users order by username desc"), {}, chars);
        db.Close();
    }
    benchmark::DoNotOptimize(chars);
}

void BM_ListUsers_PlainSQLiteOpenOnce(benchmark::State &state)
{
    TFixture &f = Fixture();
    const QByteArray file = f.File.toUtf8();
    int chars = 0;
    sqlite3 *db = nullptr;
    sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    // Here the statement is prepared anew each run, as the engine side also builds a new query
    // each run.
    for (auto _ : state)
        RunPlain(db, "select * from tvkrepo_users order by username desc", {}, chars);
    sqlite3_close(db);
    benchmark::DoNotOptimize(chars);
}

} // namespace

// Log-on runs are short and report in microseconds; the listings report in milliseconds.
BENCHMARK(BM_LogOn_LocalEngine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LogOn_PlainSQLiteOpenOnce)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ListUsers_LocalEngine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListUsers_PlainSQLiteOpenOnce)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
