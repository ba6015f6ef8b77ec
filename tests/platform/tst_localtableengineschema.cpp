/*
 * Builds the repository tables from the schema scripts in the source tree and checks them three
 * ways. The local script must make five tables whose columns are all text. A fixed sequence of
 * repository statements must give the same rows and counts on the local table engine and on a
 * SQLite file. Every server script must name the same tables and columns, in the same order, as
 * the local one. A last test compares a prebuilt template folder, when the build made one, with
 * tables made from the script. ReadScript and RunScript serve every test, and RunSteps seeds the
 * project rows before running the steps in list order.
 */
#include "TestServers.h"
#include <QTest>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>

#include "zLocalTableEngine.h"
#include "zQVRException.h"
#include "zQtSqlConnection.h"

#include <QTemporaryDir>

// The repository schema scripts and the statements the repository sends, run unchanged on the
// local table engine and on a plain SQLite file.

namespace {

// Root of the source tree, read from the environment on each call; every script path is built on
// it.
QString SourceDir()
{
    return qEnvironmentVariable("CORVANTHE_SOURCE_DIR");
}

// Reads a script under data/schema as UTF-8; a file that cannot be opened raises EQVRException
// naming the full path, which ends the calling test with a failure.
QString ReadScript(const QString &AName)
{
    QFile f(SourceDir() + QStringLiteral("/data/schema/") + AName);
    if (!f.open(QIODevice::ReadOnly))
        throw EQVRException(QStringLiteral("test: cannot read ") + f.fileName());
    return QString::fromUtf8(f.readAll());
}

// SplitLocalSQLScript cuts the script into statements, and each runs in a fresh query in script
// order, so a table exists before any later statement refers to it; an exception from Execute
// leaves the remaining statements unrun.
void RunScript(TNativeConnection &ADb, const QString &AScript)
{
    for (const QString &statement : SplitLocalSQLScript(AScript)) {
        auto q = ADb.CreateQuery();
        q->SetSQLText(statement);
        q->Execute();
    }
}

// One statement of the sequence, the values it binds by name, and what it must give.
struct TStep
{
    const char *SQL;
    // Name and text value pairs; each name must be found by FindParam in the statement, else the
    // step fails before it runs.
    QList<QPair<QString, QString>> Params;
    const char *Column;   // a select: the column whose values are compared; else rows affected
    // Zero rows join to an empty string, so the first step, on the settings table the script left
    // empty, expects "".
    QString Expected;     // values joined by "," or the number of rows affected
};

// One pass over the statements of the log-on, users, permissions and projects operations.
const QList<TStep> &Steps()
{
    // Built once, on first call. The steps share the tables, so later expectations count on
    // earlier steps. The sixth gives ",1" from the empty superuser value and the databaseversion
    // "1" inserted just before it. Ordering projects by name descending puts Beta before Alpha 2,
    // so latestversion reads "1,03", with the leading zero kept as text. The renames of a.tvk
    // report 2 for the two version rows and 2 for the two permission rows. The last permission
    // delete finds 0 because the delete by c.tvk already removed that row.
    static const QList<TStep> steps = {
        {"select * from tvkrepo_settings", {}, "settingname", ""},
        {"delete from tvkrepo_settings where settingname=:settingname", {{"settingname", "superuser"}}, nullptr, "0"},
        {"insert into tvkrepo_settings(settingname,settingvalue) values(:settingname,:settingvalue)",
         {{"settingname", "superuser"}, {"settingvalue", ""}}, nullptr, "1"},
        {"insert into tvkrepo_settings(settingname,settingvalue) values(:settingname,:settingvalue)",
         {{"settingname", "databaseversion"}, {"settingvalue", "1"}}, nullptr, "1"},
        {"select * from tvkrepo_settings where settingname='superuser'", {}, "settingvalue", ""},
        {"select * from tvkrepo_settings", {}, "settingvalue", ",1"},
        {"insert into tvkrepo_users (username,userpassword, userrights, defaultpermission) values (:username,:userpassword,:userrights,:defaultpermission)",
         {{"username", "ann"}, {"userpassword", "x1"}, {"userrights", "ADDUSR=1;OPENPRJ=1"}, {"defaultpermission", "Read"}}, nullptr, "1"},
        {"insert into tvkrepo_users (username,userpassword, userrights, defaultpermission) values (:username,:userpassword,:userrights,:defaultpermission)",
         {{"username", "bob"}, {"userpassword", "0007"}, {"userrights", ""}, {"defaultpermission", ""}}, nullptr, "1"},
        {"select * from tvkrepo_users order by username desc", {}, "username", "bob,ann"},
        {"update tvkrepo_users set lastlogindate=:lastlogindate where username=:username",
         {{"username", "ann"}, {"lastlogindate", "2026-12-13 09:05:07"}}, nullptr, "1"},
        {"update tvkrepo_users set lastlogindate=:lastlogindate where username=:username",
         {{"username", "admin"}, {"lastlogindate", "2026-12-13 09:05:07"}}, nullptr, "0"},
        {"select userrights from tvkrepo_users where username=:username", {{"username", "ann"}}, "userrights", "ADDUSR=1;OPENPRJ=1"},
        {"select * from tvkrepo_users where username=:username", {{"username", "bob"}}, "userpassword", "0007"},
        {"update tvkrepo_users set userpassword=:userpassword where username=:username",
         {{"username", "bob"}, {"userpassword", "007"}}, nullptr, "1"},
        {"update tvkrepo_users set userpassword=:userpassword, userrights=:userrights,defaultpermission=:defaultpermission where username=:username",
         {{"username", "bob"}, {"userpassword", "007"}, {"userrights", "UPDUSR=1"}, {"defaultpermission", "No access"}}, nullptr, "1"},
        {"select defaultpermission from tvkrepo_users where username=:username", {{"username", "bob"}}, "defaultpermission", "No access"},
        {"select * from tvkrepo_users order by username desc", {}, "lastlogindate", ",2026-12-13 09:05:07"},
        {"insert into tvkrepo_permissions(prm_username,prm_projectfilename,permission)\nvalues(:prm_username,:prm_projectfilename,:permission)",
         {{"prm_projectfilename", "a.tvk"}, {"prm_username", "ann"}, {"permission", "Read"}}, nullptr, "1"},
        {"insert into tvkrepo_permissions(prm_username,prm_projectfilename,permission)\nvalues(:prm_username,:prm_projectfilename,:permission)",
         {{"prm_projectfilename", "a.tvk"}, {"prm_username", "bob"}, {"permission", "No access"}}, nullptr, "1"},
        {"select * from tvkrepo_permissions where prm_projectfilename='a.tvk'", {}, "prm_username", "ann,bob"},
        {"select * from tvkrepo_permissions where prm_username='bob'", {}, "permission", "No access"},
        {"select * from tvkrepo_projects order by projectname desc", {}, "projectfilename", "b.tvk,a.tvk"},
        {"update tvkrepo_projects set\nprojectname=:projectname, projectdescription=:projectdescription\nwhere projectfilename=:projectfilename",
         {{"projectfilename", "a.tvk"}, {"projectname", "Alpha 2"}, {"projectdescription", "line 1\r\nline 2"}}, nullptr, "1"},
        {"select * from tvkrepo_projects where projectfilename=:projectfilename", {{"projectfilename", "a.tvk"}},
         "projectdescription", "line 1\r\nline 2"},
        {"update tvkrepo_projects set projectfilename=:newfilename where projectfilename=:oldfilename",
         {{"newfilename", "c.tvk"}, {"oldfilename", "a.tvk"}}, nullptr, "1"},
        {"update tvkrepo_projectversions set prv_projectfilename=:newfilename where prv_projectfilename=:oldfilename",
         {{"newfilename", "c.tvk"}, {"oldfilename", "a.tvk"}}, nullptr, "2"},
        {"update tvkrepo_permissions set prm_projectfilename=:newfilename where prm_projectfilename=:oldfilename",
         {{"newfilename", "c.tvk"}, {"oldfilename", "a.tvk"}}, nullptr, "2"},
        {"select * from tvkrepo_projects order by projectname desc", {}, "latestversion", "1,03"},
        {"delete from tvkrepo_permissions where prm_projectfilename=:prm_projectfilename", {{"prm_projectfilename", "c.tvk"}}, nullptr, "2"},
        {"delete from tvkrepo_users where username=:username", {{"username", "ann"}}, nullptr, "1"},
        {"delete from tvkrepo_permissions where prm_username=:prm_username", {{"prm_username", "ann"}}, nullptr, "0"},
        {"select * from tvkrepo_users order by username desc", {}, "username", "bob"},
    };
    return steps;
}

// Projects and their versions are written by the modelling product, never by this program.
const char *const KProducts[] = {
    "insert into tvkrepo_projects(projectfilename,projectname,latestversion) values('a.tvk','Alpha','03')",
    "insert into tvkrepo_projects(projectfilename,projectname,latestversion) values('b.tvk','Beta','1')",
    "insert into tvkrepo_projectversions(prv_projectfilename) values('a.tvk')",
    "insert into tvkrepo_projectversions(prv_projectfilename) values('a.tvk')",
};

// Inserts the fixed project rows, then runs each step. A step binds its parameters by name and
// executes. It then compares one of two things: for a select, the chosen column's values over all
// rows, joined by commas; otherwise RowsAffected as a number. The QTest macros return from
// RunSteps alone, so the first failing step ends the pass and marks the calling test failed.
void RunSteps(TNativeConnection &ADb)
{
    // The project and version rows must exist before the steps, since the project steps list,
    // rename and count them.
    for (const char *sql : KProducts) {
        auto q = ADb.CreateQuery();
        q->SetSQLText(QString::fromLatin1(sql));
        q->Execute();
    }
    int n = 0;
    for (const TStep &step : Steps()) {
        // n counts from 1 and labels every failure message with the step it came from.
        ++n;
        auto q = ADb.CreateQuery();
        q->SetSQLText(QString::fromLatin1(step.SQL));
        for (const auto &p : step.Params) {
            TNativeParam *param = q->FindParam(p.first);
            QVERIFY2(param, qPrintable(QStringLiteral("step %1: no parameter %2").arg(n).arg(p.first)));
            param->SetValue(p.second);
        }
        // An engine error becomes a test failure naming the step and the engine's message, not an
        // exception leaving the test.
        try {
            q->Execute();
        } catch (const EQVRException &e) {
            QFAIL(qPrintable(QStringLiteral("step %1: %2").arg(n).arg(e.Message())));
        }
        QString actual;
        if (step.Column) {
            QStringList values;
            const int index = q->FieldIndex(QString::fromLatin1(step.Column));
            QVERIFY2(index >= 0, qPrintable(QStringLiteral("step %1: no column %2").arg(n).arg(step.Column)));
            // First moves to the first row; for a select with no rows Eof holds at once and the
            // join gives an empty string.
            for (q->First(); !q->Eof(); q->Next())
                values.append(q->FieldAsString(index));
            actual = values.join(u',');
        } else {
            // Used for insert, update and delete steps; a WHERE that matches nothing, such as the
            // update for admin, gives "0".
            actual = QString::number(q->RowsAffected());
        }
        QVERIFY2(actual == step.Expected, qPrintable(QStringLiteral("step %1: \"%2\" instead of \"%3\"").arg(n).arg(actual, step.Expected)));
    }
}

// Listed in the order TableNames must return them, here alphabetical; QCOMPARE on lists checks
// order as well as members.
const QStringList KTables = {"tvkrepo_permissions", "tvkrepo_projects", "tvkrepo_projectversions",
                             "tvkrepo_settings", "tvkrepo_users"};

} // namespace

class TestLocalTableEngineSchema : public QObject
{
    Q_OBJECT

private slots:
    // Makes the tables from the local script in an empty temporary folder, then requires exactly
    // the five names and, for every column, a type that IsLocalTextFieldType accepts.
    void localScriptMakesTheFiveTables()
    {
        QTemporaryDir dir;
        TLocalTableConnection db(dir.path());
        RunScript(db, ReadScript(QStringLiteral("repository-local.sql")));
        QCOMPARE(db.TableNames(), KTables);
        // Every column holds text.
        for (const QString &table : KTables)
            for (const TNativeFieldDef &f : db.TableFieldDefs(table))
                QVERIFY2(IsLocalTextFieldType(f.DataType), qPrintable(table + u'.' + f.Name));
    }

    void repositoryStatementsRun_data()
    {
        // One row per backend; the same steps run on both, so any difference in results is a
        // difference between the two engines.
        QTest::addColumn<QString>("backend");
        QTest::newRow("local table engine") << "local";
        QTest::newRow("SQLite file") << "sqlite";
    }
    void repositoryStatementsRun()
    {
        QFETCH(QString, backend);
        QTemporaryDir dir;
        // The local engine keeps its tables in the temporary folder itself; the SQLite branch uses
        // one database file in it and its own version of the script.
        if (backend == u"local") {
            TLocalTableConnection db(dir.path());
            RunScript(db, ReadScript(QStringLiteral("repository-local.sql")));
            db.Close();
            RunSteps(db);
        } else {
            TQtSqlConnection db(TNativeProvider::SQLite);
            db.SetDatabase(dir.filePath(QStringLiteral("repository.db")));
            db.Open();
            RunScript(db, ReadScript(QStringLiteral("repository-sqlite.sql")));
            RunSteps(db);
        }
    }

    void serverScriptsNameTheSameColumns_data()
    {
        QTest::addColumn<QString>("script");
        QTest::newRow("SQLite") << "repository-sqlite.sql";
        QTest::newRow("PostgreSQL") << "repository-postgresql.sql";
        QTest::newRow("MySQL") << "repository-mysql.sql";
        QTest::newRow("Firebird") << "repository-firebird.sql";
    }
    void serverScriptsNameTheSameColumns()
    {
        // The scripts differ only in what their systems write differently; table and column
        // names are the local ones.
        QFETCH(QString, script);
        // shape reduces a script to the sequence of names that matter. One kind is each tvkrepo_
        // word directly followed by "(", the table being created. The other is each word token
        // right after "(" or ",", which covers the column names and any other word that opens a
        // list item. Types, sizes and clauses between them may differ by system and are ignored,
        // but the order and number of the names must match exactly.
        auto shape = [](const QString &text) {
            QStringList names;
            for (const QString &statement : SplitLocalSQLScript(text)) {
                const QList<TLocalSQLToken> tokens = TokenizeLocalSQL(statement);
                // Stops one token short of the end because each test also reads the token after i.
                for (qsizetype i = 0; i + 1 < tokens.size(); ++i)
                    if (tokens[i].Kind == TLocalSQLToken::Word && tokens[i].Text.startsWith(QStringLiteral("tvkrepo_"))
                        && tokens[i + 1].Text == u'(')
                        names.append(tokens[i].Text);
                for (qsizetype i = 1; i < tokens.size(); ++i)
                    if ((tokens[i - 1].Text == u'(' || tokens[i - 1].Text == u',') && tokens[i].Kind == TLocalSQLToken::Word)
                        names.append(tokens[i].Text);
            }
            return names;
        };
        // The local script is the reference every server script must match.
        const QStringList local = shape(ReadScript(QStringLiteral("repository-local.sql")));
        // Keeps the comparison from passing when both sides come out empty or the local shape
        // misses the version table's column.
        QVERIFY(local.contains(QStringLiteral("prv_projectfilename")));
        QCOMPARE(shape(ReadScript(script)), local);
    }

    void builtTemplateMatchesTheScript()
    {
        // Template folder expected in the build tree; when it is absent the test goes through
        // SKIP_OR_FAIL instead of comparing.
        const QString folder = qEnvironmentVariable("CORVANTHE_BUILD_DIR") + QStringLiteral("/localrepositoryschema");
        if (!QFileInfo(folder).isDir())
            SKIP_OR_FAIL(QStringLiteral("the template folder has not been built: ") + folder);
        QTemporaryDir dir;
        TLocalTableConnection made(dir.path());
        RunScript(made, ReadScript(QStringLiteral("repository-local.sql")));
        TLocalTableConnection built(folder);
        QCOMPARE(built.TableNames(), KTables);
        for (const QString &table : KTables) {
            // Fields are compared position by position, so a reordered column fails even when
            // every name is present.
            const QList<TNativeFieldDef> a = built.TableFieldDefs(table), b = made.TableFieldDefs(table);
            QCOMPARE(a.size(), b.size());
            for (int i = 0; i < a.size(); ++i) {
                QCOMPARE(a[i].Name, b[i].Name);
                QCOMPARE(int(a[i].DataType), int(b[i].DataType));
                QCOMPARE(a[i].Size, b[i].Size);
            }
            auto rows = built.CreateQuery();
            rows->SetSQLText(QStringLiteral("select * from ") + table);
            rows->Execute();
            // A template must hold tables without rows: Eof right after Execute means the select
            // found nothing.
            QVERIFY2(rows->Eof(), qPrintable(table + QStringLiteral(" is not empty")));
        }
    }
};

QTEST_MAIN(TestLocalTableEngineSchema)
#include "tst_localtableengineschema.moc"
