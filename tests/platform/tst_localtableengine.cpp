/*
 * Tests TLocalTableConnection, which keeps each table of a folder in a file of its own named
 * <table>.dat, openable with plain SQLite, beside an engine file the connection needs before it
 * writes. Every test slot and data row works in a folder of its own under one temporary directory,
 * made by init. Run prepares and executes a statement, Column reads one field of every row, and
 * ErrorOf turns an EQVRException into its message. Files of a closed connection can stay open for
 * the next connection to the same folder until CloseIdleFiles, so tests that change files behind
 * the engine call it first. The crash test forks a child that installs a SQLite file layer ending
 * the process during the removal of a chosen file, and the parent then checks what a new
 * connection reads.
 */
#include <QTest>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QIODevice>
#include <QVariant>

#include "zLocalTableEngine.h"
#include "zQVRException.h"

#include <QTemporaryDir>

#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

namespace {

// Creates the file, or empties an existing one, and writes the given bytes. QVERIFY here returns
// only from this helper, so a failed open is recorded as a test failure while the caller goes on.
void Touch(const QString &APath, const QByteArray &AContent = QByteArray())
{
    QFile f(APath);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(AContent);
}

// Runs a statement with the given parameter values and gives the query back for reading.
std::unique_ptr<TNativeQuery> Run(TLocalTableConnection &ADb, const QString &ASQL,
                                  const QList<QPair<QString, QVariant>> &AParams = {})
{
    auto q = ADb.CreateQuery();
    q->SetSQLText(ASQL);
    for (const auto &p : AParams) {
        TNativeParam *param = q->FindParam(p.first);
        // A name the statement does not use throws instead of being ignored, so a misspelt
        // parameter in a test shows as an error.
        if (!param)
            throw EQVRException(QStringLiteral("test: no parameter ") + p.first);
        param->SetValue(p.second);
    }
    // The query is handed back after execution so the caller can read its rows or RowsAffected. A
    // failing statement throws here, and ErrorOf turns that into its message.
    q->Execute();
    return q;
}

// Collects one field of every row, from the first on. A null reads as "<null>" so it stays apart
// from empty text, as the keepsTextExactly rows need.
QStringList Column(TNativeQuery &AQuery, const QString &AField)
{
    QStringList values;
    const int index = AQuery.FieldIndex(AField);
    for (AQuery.First(); !AQuery.Eof(); AQuery.Next())
        values.append(AQuery.FieldIsNull(index) ? QStringLiteral("<null>") : AQuery.FieldAsString(index));
    return values;
}

// Gives the message of an EQVRException thrown by the action, or empty text when none was thrown,
// which the tests read as success. Other exceptions pass through.
QString ErrorOf(const std::function<void()> &AAction)
{
    try {
        AAction();
    } catch (const EQVRException &e) {
        return e.Message();
    }
    return QString();
}

// The system's file layer with one change: the process ends at the n-th removal of a file whose
// name holds the marker, before the file goes. Installed only in a child process.
namespace CrashingFiles {

// Base is the system's layer found at install time. Layer copies all of its functions and replaces
// only the removal, and Marker and Remaining decide at which removal the process ends.
sqlite3_vfs *Base = nullptr;
sqlite3_vfs Layer;
const char *Marker = nullptr;
int Remaining = 0;

// The super-journal names the table files of the commit: it must be its owner's only. It is
// looked at as it goes, after the commit wrote it; a process that finds it open to others ends
// with status 4.
int Delete(sqlite3_vfs *, const char *AName, int ASyncDir)
{
    struct stat info{};
    // 077 covers every permission bit of group and others, so any of them set ends the process
    // with status 4. The parent expects 0 or 3 only, so that status fails the test.
    if (std::strstr(AName, "-mj") && ::stat(AName, &info) == 0 && (info.st_mode & 077) != 0)
        _exit(4);
    // Only removals of names holding the marker count down. At the n-th one, _exit ends the
    // process before the file goes and without running destructors, leaving the files as a crash
    // would.
    if (std::strstr(AName, Marker) && --Remaining == 0)
        _exit(0);
    // Every other removal goes to the system's layer unchanged.
    return Base->xDelete(Base, AName, ASyncDir);
}

// Registering with 1 makes the layer the default, so connections the child opens after this call
// use it.
void Install(const char *AMarker, int ANth)
{
    Base = sqlite3_vfs_find(nullptr);
    Layer = *Base;
    Layer.zName = "crashing";
    Layer.xDelete = Delete;
    Marker = AMarker;
    Remaining = ANth;
    sqlite3_vfs_register(&Layer, 1);
}

} // namespace CrashingFiles

} // namespace

class TestLocalTableEngine : public QObject
{
    Q_OBJECT

private:
    // One temporary directory serves all slots. init makes a subfolder for each slot and data row
    // inside it, and the directory goes away with the test object.
    QTemporaryDir FDir;
    QString FFolder;

    // Creates the two tables most slots use. Each becomes a file of its own, as the table name
    // lists in later slots show.
    void MakeRepositoryTables(TLocalTableConnection &ADb)
    {
        Run(ADb, QStringLiteral("create table tvkrepo_users (username varchar(100) primary key, userpassword varchar(255), "
                                "userrights varchar(1000), defaultpermission varchar(50), lastlogindate varchar(30))"));
        Run(ADb, QStringLiteral("create table tvkrepo_permissions (prm_username varchar(100), prm_projectfilename varchar(255), "
                                "permission varchar(50))"));
    }

    // Puts something in the place of the engine's file that SQLite cannot open or read as a
    // database. The test runs as any user, root included, so modes alone would not do.
    void MakeEngineFileUnusable(const QString &AKind)
    {
        // The engine file sits directly in the table folder under
        // TLocalTableConnection::EngineFileName. Whatever was there is removed first, so that a
        // folder or a link can take its place.
        const QString path = FFolder + u'/' + TLocalTableConnection::EngineFileName;
        QFile::remove(path);
        // The link points to its own name, relative to its folder, so following it never reaches a
        // file. The text variant is not empty, so it cannot pass as a new empty database, yet it
        // holds no database.
        if (AKind == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(path));
        else if (AKind == QLatin1String("link to itself"))
            QVERIFY(QFile::link(TLocalTableConnection::EngineFileName, path));
        else
            Touch(path, QByteArray("these are not the pages of a database, only some text").repeated(40));
    }

private slots:
    void init()
    {
        QVERIFY(FDir.isValid());
        // The folder name joins the slot name and the data tag, so every row starts with an empty
        // folder of its own even though the temporary directory lives as long as the test object.
        FFolder = FDir.path() + QStringLiteral("/") + QString::fromLatin1(QTest::currentTestFunction())
                + QStringLiteral("_") + QString::fromLatin1(QTest::currentDataTag());
        QVERIFY(QDir().mkpath(FFolder));
    }

    // Masks use * for any run of characters and ? for exactly one, ignore letter case, and give
    // names as the files have them, without the .dat ending.
    void listsTablesByMask_data()
    {
        QTest::addColumn<QString>("mask");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("all") << "*" << QStringList{"A", "b", "tvkrepo_users"};
        QTest::newRow("prefix") << "tvk*" << QStringList{"tvkrepo_users"};
        QTest::newRow("prefix in other case") << "TVKREPO_*" << QStringList{"tvkrepo_users"};
        QTest::newRow("one character") << "?" << QStringList{"A", "b"};
        QTest::newRow("inner wildcard") << "t*_u?ers" << QStringList{"tvkrepo_users"};
        QTest::newRow("no match") << "x*" << QStringList{};
    }
    void listsTablesByMask()
    {
        QFETCH(QString, mask);
        QFETCH(QStringList, names);
        // Only "<name>.dat" files are tables, whatever the letter case of the extension; the
        // journal beside a table file is none.
        Touch(FFolder + "/A.dat");
        Touch(FFolder + "/b.DAT");
        Touch(FFolder + "/notes.txt");
        Touch(FFolder + "/tvkrepo_users.dat");
        Touch(FFolder + "/tvkrepo_users.dat-journal");
        // A folder named like a table file is not listed either.
        QDir().mkpath(FFolder + "/sub.dat");
        TLocalTableConnection db(FFolder);
        QCOMPARE(db.TableNames(mask), names);
    }

    // Values go through a parameter into a text column and must read back as written: leading
    // zeros, blanks, non-ASCII letters, a quote and a colon. An integer reads back as its digits,
    // empty text as empty, and a null as "<null>".
    void keepsTextExactly_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("leading zeros") << QVariant(QStringLiteral("0001")) << "0001";
        QTest::newRow("blanks kept") << QVariant(QStringLiteral("  x  ")) << "  x  ";
        // QString(QLatin1String("")) is empty but not null, which sets this row apart from the
        // null row below.
        QTest::newRow("empty text") << QVariant(QString(QLatin1String(""))) << "";
        QTest::newRow("number as text") << QVariant(QStringLiteral("1.50")) << "1.50";
        QTest::newRow("non-ASCII") << QVariant(QStringLiteral("Größe ✓")) << "Größe ✓";
        QTest::newRow("quote and colon") << QVariant(QStringLiteral("it's :x")) << "it's :x";
        QTest::newRow("integer into text column") << QVariant(42) << "42";
        QTest::newRow("null") << QVariant() << "<null>";
    }
    void keepsTextExactly()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, expected);
        TLocalTableConnection db(FFolder);
        MakeRepositoryTables(db);
        Run(db, QStringLiteral("insert into tvkrepo_users (username, userrights) values (:username, :userrights)"),
            {{"username", QStringLiteral("u1")}, {"userrights", value}});
        auto q = Run(db, QStringLiteral("select * from tvkrepo_users where username=:username"), {{"username", "u1"}});
        QCOMPARE(Column(*q, "userrights"), QStringList{expected});
    }

    // Parameters are given as name=value texts, and the value is everything after the first =.
    void runsParametersAndLiterals_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QStringList>("params");   // name=value pairs
        QTest::addColumn<QStringList>("names");
        QTest::newRow("parameter") << "select * from tvkrepo_users where username=:username order by username"
                                   << QStringList{"username=ann"} << QStringList{"ann"};
        QTest::newRow("literal with quote") << "select * from tvkrepo_users where username='o''neil'"
                                            << QStringList{} << QStringList{"o'neil"};
        // The :b inside the literal must not be taken as a parameter, so both the row whose rights
        // hold a:b and the row named by :u come back.
        QTest::newRow("colon inside literal is no parameter")
            << "select * from tvkrepo_users where userrights='a:b' or username=:u order by username"
            << QStringList{"u=bob"} << QStringList{"ann", "bob"};
        // One name used twice needs one value.
        QTest::newRow("parameter used twice") << "select * from tvkrepo_users where username=:n or userpassword=:n"
                                              << QStringList{"n=bob"} << QStringList{"bob"};
        QTest::newRow("parameter name in other case") << "select * from tvkrepo_users where username=:UserName"
                                                      << QStringList{"USERNAME=ann"} << QStringList{"ann"};
        QTest::newRow("two lines, descending order") << "select * from tvkrepo_users\norder by username desc"
                                                     << QStringList{} << QStringList{"o'neil", "bob", "ann"};
        // A table name in double quotes and upper case still finds the lower-case file.
        QTest::newRow("table name in upper case and quoted") << "select * from \"TVKREPO_USERS\" where username like 'a%'"
                                                             << QStringList{} << QStringList{"ann"};
        // A table named only inside a comment is not looked for, so the statement runs on the real
        // table without error.
        QTest::newRow("comment naming another table") << "select * /* from nosuch */ from tvkrepo_users -- x\nwhere username='bob'"
                                                      << QStringList{} << QStringList{"bob"};
    }
    void runsParametersAndLiterals()
    {
        QFETCH(QString, sql);
        QFETCH(QStringList, params);
        QFETCH(QStringList, names);
        TLocalTableConnection db(FFolder);
        MakeRepositoryTables(db);
        // The three statements in one text run one after another.
        Run(db, QStringLiteral("insert into tvkrepo_users(username,userpassword,userrights) values('ann','p1','a:b'); "
                               "insert into tvkrepo_users(username,userpassword,userrights) values('bob','p2','x'); "
                               "insert into tvkrepo_users(username,userpassword,userrights) values('o''neil','p3','y')"));
        QList<QPair<QString, QVariant>> values;
        for (const QString &p : params)
            values.append({p.section(u'=', 0, 0), p.section(u'=', 1)});
        auto q = Run(db, sql, values);
        QCOMPARE(Column(*q, "username"), names);
    }

    void runsStatementsOnTwoTables()
    {
        TLocalTableConnection db(FFolder);
        MakeRepositoryTables(db);
        Run(db, QStringLiteral("insert into tvkrepo_users(username,defaultpermission) values('ann','Read'); "
                               "insert into tvkrepo_users(username,defaultpermission) values('bob','No access'); "
                               "insert into tvkrepo_permissions values('ann','a.tvk','Read and update')"));
        // The join reads both table files in one statement, and the user without a permission row
        // gets a null.
        auto join = Run(db, QStringLiteral("select u.username, p.permission from tvkrepo_users u "
                                           "left join tvkrepo_permissions p on p.prm_username=u.username order by u.username"));
        QCOMPARE(Column(*join, "username"), (QStringList{"ann", "bob"}));
        QCOMPARE(Column(*join, "permission"), (QStringList{"Read and update", "<null>"}));
        // The insert from a select with a parameter copies only the one user the WHERE clause does
        // not exclude, and RowsAffected counts that row.
        auto copy = Run(db, QStringLiteral("insert into tvkrepo_permissions(prm_username,prm_projectfilename,permission) "
                                           "select username, :file, defaultpermission from tvkrepo_users where username<>'ann'"),
                        {{"file", "b.tvk"}});
        QCOMPARE(copy->RowsAffected(), 1);
        auto listed = Run(db, QStringLiteral("select * from tvkrepo_permissions, tvkrepo_users "
                                             "where prm_username=username order by prm_username"));
        QCOMPARE(Column(*listed, "prm_projectfilename"), (QStringList{"a.tvk", "b.tvk"}));
        QCOMPARE(Column(*listed, "defaultpermission"), (QStringList{"Read", "No access"}));
        // Table names come sorted, whatever order the tables were created or used in.
        QCOMPARE(db.TableNames(), (QStringList{"tvkrepo_permissions", "tvkrepo_users"}));
    }

    // RowsAffected sums over the statements of a text and stays 0 for a select. Two of the three
    // rows set up below have rights x, hence 2 for the first update.
    void countsRowsAffected_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<int>("rows");
        QTest::newRow("update two") << "update tvkrepo_users set lastlogindate='2026-12-13 09:05:07' where userrights='x'" << 2;
        QTest::newRow("update none") << "update tvkrepo_users set lastlogindate='x' where username='nobody'" << 0;
        QTest::newRow("delete one") << "delete from tvkrepo_users where username='ann'" << 1;
        QTest::newRow("two statements") << "delete from tvkrepo_users where username='ann'; delete from tvkrepo_users where username='bob'" << 2;
        QTest::newRow("select") << "select * from tvkrepo_users" << 0;
    }
    void countsRowsAffected()
    {
        QFETCH(QString, sql);
        QFETCH(int, rows);
        TLocalTableConnection db(FFolder);
        MakeRepositoryTables(db);
        Run(db, QStringLiteral("insert into tvkrepo_users(username,userrights) values('ann','x'); "
                               "insert into tvkrepo_users(username,userrights) values('bob','x'); "
                               "insert into tvkrepo_users(username,userrights) values('cy','y')"));
        QCOMPARE(Run(db, sql)->RowsAffected(), rows);
    }

    // RefreshFieldDefs reads the field definitions without running the select, so the query stays
    // inactive and at its end. varchar maps to ftString with its length and char to ftFixedChar
    // with its length. text, integer, blob and timestamp map to ftMemo, ftInteger, ftBlob and
    // ftDateTime with size 0.
    void readsFieldDefinitionsWithoutFetching()
    {
        TLocalTableConnection db(FFolder);
        Run(db, QStringLiteral("create table t (a varchar(40) not null, b char(3), c text, d integer, e blob, f timestamp)"));
        Run(db, QStringLiteral("insert into t values ('x','y','z',1,null,null)"));
        auto q = db.CreateQuery();
        q->SetSQLText(QStringLiteral("select * from \"t\""));
        q->RefreshFieldDefs();
        QVERIFY(!q->Active());
        QVERIFY(q->Eof());
        const QList<TNativeFieldDef> defs = q->FieldDefs();
        QStringList seen;
        for (const TNativeFieldDef &d : defs)
            seen.append(QStringLiteral("%1:%2:%3").arg(d.Name).arg(int(d.DataType)).arg(d.Size));
        QCOMPARE(seen, (QStringList{QStringLiteral("a:%1:40").arg(int(ftString)), QStringLiteral("b:%1:3").arg(int(ftFixedChar)),
                                    QStringLiteral("c:%1:0").arg(int(ftMemo)), QStringLiteral("d:%1:0").arg(int(ftInteger)),
                                    QStringLiteral("e:%1:0").arg(int(ftBlob)), QStringLiteral("f:%1:0").arg(int(ftDateTime))}));
        // TableFieldDefs finds the table under a name in another letter case and marks the NOT
        // NULL field as required.
        const QList<TNativeFieldDef> stored = db.TableFieldDefs(QStringLiteral("T"));
        QCOMPARE(stored.size(), 6);
        QVERIFY(stored.at(0).Required);
        QVERIFY(!stored.at(1).Required);
    }

    // Each index reads as name|fields|flags, with the fields joined by ; and the flags primary,
    // unique, descending and case-insensitive given as 1 or 0. The primary key has no name and
    // counts as unique, the DESC index is descending, and COLLATE NOCASE on its first field makes
    // the last index case-insensitive.
    void readsIndexDefinitions()
    {
        TLocalTableConnection db(FFolder);
        Run(db, QStringLiteral("create table p (k1 varchar(10), k2 varchar(10), n varchar(20), primary key (k1, k2))"));
        Run(db, QStringLiteral("create unique index p_name on p (n desc)"));
        Run(db, QStringLiteral("create index p_nocase on p (n collate nocase, k2)"));
        Run(db, QStringLiteral("create table q (n varchar(20))"));
        QStringList seen;
        for (const TLocalIndexDef &d : db.TableIndexDefs(QStringLiteral("p")))
            seen.append(QStringLiteral("%1|%2|%3%4%5%6").arg(d.Name, d.Fields).arg(d.Primary).arg(d.Unique).arg(d.Descending).arg(d.CaseInsensitive));
        QCOMPARE(seen, (QStringList{"|k1;k2|1100", "p_name|n|0110", "p_nocase|n;k2|0001"}));
        QVERIFY(db.TableIndexDefs(QStringLiteral("q")).isEmpty());
        // The index lives in the file of its table.
        QCOMPARE(db.TableNames(), (QStringList{"p", "q"}));
    }

    // A table can be renamed while its file is open and under a name in another letter case, after
    // which only the new name works. A new name that differs from an existing table only in case
    // is refused and changes nothing, and renaming a missing table throws.
    void renamesTables()
    {
        TLocalTableConnection db(FFolder);
        MakeRepositoryTables(db);
        Run(db, QStringLiteral("insert into tvkrepo_users(username) values('ann')"));
        QVERIFY(db.OpenTables().contains(QStringLiteral("tvkrepo_users")));
        db.RenameTable(QStringLiteral("TVKREPO_USERS"), QStringLiteral("people"));
        QCOMPARE(db.TableNames(), (QStringList{"people", "tvkrepo_permissions"}));
        QCOMPARE(Column(*Run(db, QStringLiteral("select * from people")), "username"), QStringList{"ann"});
        QVERIFY(ErrorOf([&] { Run(db, QStringLiteral("select * from tvkrepo_users")); }).contains(QStringLiteral("no such table")));
        const QString taken = ErrorOf([&] { db.RenameTable(QStringLiteral("people"), QStringLiteral("TVKREPO_permissions")); });
        QVERIFY2(taken.contains(QStringLiteral("already exists")), qPrintable(taken));
        QCOMPARE(db.TableNames(), (QStringList{"people", "tvkrepo_permissions"}));
        QVERIFY(!ErrorOf([&] { db.RenameTable(QStringLiteral("nosuch"), QStringLiteral("x")); }).isEmpty());
        // The statement form renames the file too, so the table is found under its new name.
        Run(db, QStringLiteral("ALTER TABLE \"people\" RENAME TO \"people new\";"));
        QCOMPARE(db.TableNames(), (QStringList{"people new", "tvkrepo_permissions"}));
        QCOMPARE(Column(*Run(db, QStringLiteral("select * from \"people new\"")), "username"), QStringList{"ann"});
    }

    // OpenTables lists the open files with the one used last at the end, so reading the users
    // table again moves it behind the permissions table.
    void reusesOpenFilesUntilClosed()
    {
        TLocalTableConnection db(FFolder);
        MakeRepositoryTables(db);
        db.Close();
        QVERIFY(db.OpenTables().isEmpty());
        Run(db, QStringLiteral("select * from tvkrepo_users"));
        Run(db, QStringLiteral("select * from tvkrepo_permissions"));
        QCOMPARE(db.OpenTables(), (QStringList{"tvkrepo_users", "tvkrepo_permissions"}));
        auto q = Run(db, QStringLiteral("select * from tvkrepo_users"));
        QCOMPARE(db.OpenTables(), (QStringList{"tvkrepo_permissions", "tvkrepo_users"}));
        // Closing the connection ends the results of its queries and closes the files.
        db.Close();
        QVERIFY(!q->Active());
        QVERIFY(db.OpenTables().isEmpty());
        QVERIFY(!db.Connected());
        // Another folder closes the files of the first.
        Run(db, QStringLiteral("select * from tvkrepo_users"));
        // SetDatabase to another folder, here the parent of this one, closes every open file.
        // Setting the first folder back with a trailing slash still finds its tables, and Run
        // connects again without an explicit Open.
        db.SetDatabase(FDir.path());
        QVERIFY(db.OpenTables().isEmpty());
        db.SetDatabase(FFolder + QStringLiteral("/"));
        QCOMPARE(Run(db, QStringLiteral("select * from tvkrepo_users"))->RowsAffected(), 0);
    }

    // A query destroyed while its select is still on a row must not keep the file locked after
    // Close, so another connection can delete both rows at once.
    void freesTheFilesOfAnUnfinishedSelect()
    {
        TLocalTableConnection db(FFolder);
        MakeRepositoryTables(db);
        Run(db, QStringLiteral("insert into tvkrepo_users(username) values('ann'); insert into tvkrepo_users(username) values('bob')"));
        {
            auto q = Run(db, QStringLiteral("select * from tvkrepo_users"));
            QVERIFY(!q->Eof());   // the query goes while its select is still on the first row
        }
        db.Close();
        // Another program can change the table at once.
        TLocalTableConnection other(FFolder);
        QCOMPARE(Run(other, QStringLiteral("delete from tvkrepo_users"))->RowsAffected(), 2);
    }

    // Fourteen tables each get a file. Reading them in reverse order and then joining the first
    // and last shows that files closed to keep the open count down are opened again when a
    // statement names them. The mask t1* gives t1 and t10 to t13 in text order.
    void keepsManyTablesWithinTheEngineLimit()
    {
        TLocalTableConnection db(FFolder);
        for (int i = 0; i < 14; ++i)
            Run(db, QStringLiteral("create table t%1 (v varchar(10)); insert into t%1 values ('%1')").arg(i));
        for (int i = 13; i >= 0; --i)
            QCOMPARE(Column(*Run(db, QStringLiteral("select * from t%1").arg(i)), "v"), QStringList{QString::number(i)});
        // Not every file stays open, and the ones closed open again when named.
        QVERIFY(db.OpenTables().size() < 14);
        QCOMPARE(Column(*Run(db, QStringLiteral("select t0.v, t13.v as w from t0, t13")), "w"), QStringList{"13"});
        QCOMPARE(db.TableNames(QStringLiteral("t1*")), (QStringList{"t1", "t10", "t11", "t12", "t13"}));
    }

    void namesTheFileThatIsNotADatabase_data()
    {
        QTest::addColumn<bool>("firstFile");   // the bad file is the first the connection opens
        QTest::newRow("first file of the connection") << true;
        QTest::newRow("file opened later") << false;
    }
    // The message for a file that is not a database must hold its full path in native separators,
    // whether it is the connection's first file or joins files already open. Afterwards the other
    // tables work, the bad file is not kept open, and its bytes are unchanged.
    void namesTheFileThatIsNotADatabase()
    {
        QFETCH(bool, firstFile);
        {
            TLocalTableConnection maker(FFolder);
            MakeRepositoryTables(maker);
        }
        const QByteArray text = QByteArray("this is not a table file, only some text that is long enough").repeated(20);
        Touch(FFolder + "/broken.dat", text);
        TLocalTableConnection db(FFolder);
        if (!firstFile)
            Run(db, QStringLiteral("select * from tvkrepo_users"));
        const QString error = ErrorOf([&] { Run(db, QStringLiteral("select * from broken")); });
        QVERIFY2(error.contains(QDir::toNativeSeparators(FFolder + "/broken.dat")), qPrintable(error));
        // The bad file spoils nothing else.
        QCOMPARE(Run(db, QStringLiteral("select * from tvkrepo_users"))->RowsAffected(), 0);
        QVERIFY(!db.OpenTables().contains(QStringLiteral("broken")));
        // Nothing was written into it.
        QFile broken(FFolder + "/broken.dat");
        QVERIFY(broken.open(QIODevice::ReadOnly));
        QCOMPARE(broken.readAll(), text);
    }

    // A CREATE TABLE that fails, here for a doubled column name, leaves no bad.dat behind, on a
    // connection with no file open as on one that has opened good.dat.
    void leavesNoFileOfAFailedCreate()
    {
        // On a connection that has no file open yet, as on one that has.
        TLocalTableConnection db(FFolder);
        QVERIFY(!ErrorOf([&] { Run(db, QStringLiteral("create table bad (a varchar(1), a varchar(2))")); }).isEmpty());
        QVERIFY(!QFileInfo::exists(FFolder + QStringLiteral("/bad.dat")));
        Run(db, QStringLiteral("create table good (a varchar(1))"));
        QVERIFY(!ErrorOf([&] { Run(db, QStringLiteral("create table bad (a varchar(1), a varchar(2))")); }).isEmpty());
        QCOMPARE(db.TableNames(), QStringList{"good"});
    }

    // After each failure the table list must be unchanged, and no file may appear beside the
    // folder. A table name leading out of the folder, or holding a backslash, must therefore be
    // refused before any file is made.
    void reportsClearErrors_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("expected");
        QTest::newRow("missing table") << "select * from nosuch" << "no such table: nosuch";
        QTest::newRow("SQL error") << "selec * from tvkrepo_users" << "syntax error";
        // A text holding only a comment counts as empty.
        QTest::newRow("empty") << "  -- nothing\n" << "SQL statement is empty.";
        QTest::newRow("table exists") << "create table tvkrepo_users (a varchar(1))" << "already exists";
        QTest::newRow("drop missing table") << "drop table nosuch" << "Table \"nosuch\" not found";
        QTest::newRow("table name leading out of the folder") << "create table \"../outside\" (a varchar(1))"
                                                              << "\"../outside\" is not a valid table name.";
        QTest::newRow("table name with a backslash") << "create table [sub\\x] (a varchar(1))" << "is not a valid table name.";
    }
    void reportsClearErrors()
    {
        QFETCH(QString, sql);
        QFETCH(QString, expected);
        TLocalTableConnection db(FFolder);
        MakeRepositoryTables(db);
        const QString error = ErrorOf([&] { Run(db, sql); });
        QVERIFY2(error.contains(expected), qPrintable(error));
        QCOMPARE(db.TableNames(), (QStringList{"tvkrepo_permissions", "tvkrepo_users"}));
        QVERIFY(!QFileInfo::exists(FFolder + QStringLiteral("/../outside.dat")));
    }

    // A folder that does not exist is named in the error, Open fails, and a CREATE TABLE does not
    // make the folder.
    void reportsMissingFolder()
    {
        TLocalTableConnection db(FFolder + QStringLiteral("/missing"));
        const QString error = ErrorOf([&] { Run(db, QStringLiteral("select * from tvkrepo_users")); });
        QVERIFY2(error.contains(QDir::toNativeSeparators(FFolder + "/missing")), qPrintable(error));
        QVERIFY(!ErrorOf([&] { db.Open(); }).isEmpty());
        QVERIFY(!ErrorOf([&] { Run(db, QStringLiteral("create table x (a varchar(1))")); }).isEmpty());
        QVERIFY(!QFileInfo::exists(FFolder + QStringLiteral("/missing")));
    }

    // Rollback undoes changes in two files, and a Close with a transaction open undoes them too,
    // so the other connection finds the users table empty. That connection's committed insert is
    // then seen by the first one, which connects again for its select.
    void leavesNothingHalfWritten()
    {
        TLocalTableConnection db(FFolder);
        MakeRepositoryTables(db);
        // A rolled-back transaction over two files changes neither.
        db.StartTransaction();
        Run(db, QStringLiteral("insert into tvkrepo_users(username) values('ann')"));
        Run(db, QStringLiteral("insert into tvkrepo_permissions(prm_username) values('ann')"));
        db.Rollback();
        QVERIFY(Column(*Run(db, QStringLiteral("select * from tvkrepo_users")), "username").isEmpty());
        QVERIFY(Column(*Run(db, QStringLiteral("select * from tvkrepo_permissions")), "prm_username").isEmpty());
        // Closing with a transaction open rolls it back too.
        db.StartTransaction();
        Run(db, QStringLiteral("delete from tvkrepo_users; insert into tvkrepo_users(username) values('bob')"));
        db.Close();
        TLocalTableConnection other(FFolder);
        QVERIFY(Column(*Run(other, QStringLiteral("select * from tvkrepo_users")), "username").isEmpty());
        // A committed one is seen by another connection.
        other.StartTransaction();
        Run(other, QStringLiteral("insert into tvkrepo_users(username) values('cy')"));
        other.Commit();
        QCOMPARE(Column(*Run(db, QStringLiteral("select * from tvkrepo_users")), "username"), QStringList{"cy"});
    }

    // Tables drop by a name in another letter case, and DROP TABLE IF EXISTS on a missing table is
    // no error.
    void dropsTables()
    {
        TLocalTableConnection db(FFolder);
        MakeRepositoryTables(db);
        Run(db, QStringLiteral("drop table TVKREPO_USERS; drop table if exists nosuch"));
        QCOMPARE(db.TableNames(), QStringList{"tvkrepo_permissions"});
    }

    // A transaction over two table files is whole or not at all when the process dies in the
    // middle of its commit, whichever file the connection had opened before it began. Without
    // the engine's own file no commit over several files could be whole: nothing is written.
    void commitsSeveralFilesAtomically_data()
    {
        QTest::addColumn<QString>("openedFirst");   // the table read before the transaction, if any
        QTest::addColumn<QByteArray>("marker");     // the removal at which the process dies
        QTest::addColumn<int>("nth");
        QTest::addColumn<bool>("committed");
        QTest::addColumn<QString>("engineFile");    // what stands where the engine's file belongs
        // Three kinds of engine file, three states before the transaction and three crash points
        // give 27 rows. Table a is written by the transaction and table c is not, so opening c
        // first tests a file outside the commit.
        for (const char *engineFile : {"", "folder", "link to itself"}) {
            for (const char *first : {"", "a", "c"}) {
                QByteArray tag = *first ? QByteArray("table ") + first + " first" : QByteArray("nothing open");
                if (*engineFile)
                    tag += QByteArray(", engine file a ") + engineFile;
                const QString f = QString::fromLatin1(first), e = QString::fromLatin1(engineFile);
                // Dying at the removal of the super-journal, whose name holds -mj, comes before
                // the commit point, so a reader must find only the old rows. Dying at the first or
                // second table journal removal comes after it, so both new rows must be there.
                QTest::newRow((tag + ", before the commit point").constData()) << f << QByteArray("-mj") << 1 << false << e;
                QTest::newRow((tag + ", first journal removed").constData()) << f << QByteArray("-journal") << 1 << true << e;
                QTest::newRow((tag + ", second journal removed").constData()) << f << QByteArray("-journal") << 2 << true << e;
            }
        }
    }
    void commitsSeveralFilesAtomically()
    {
        QFETCH(QString, openedFirst);
        QFETCH(QByteArray, marker);
        QFETCH(int, nth);
        QFETCH(bool, committed);
        QFETCH(QString, engineFile);
        {
            TLocalTableConnection db(FFolder);
            for (const char *table : {"a", "b", "c"})
                Run(db, QStringLiteral("create table %1 (v varchar(10)); insert into %1 values ('old')").arg(QLatin1String(table)));
        }
        // Closing the files kept from the setup connection means the child opens its own after
        // installing the layer, and the parent's check later opens the files as the child left
        // them.
        TLocalTableConnection::CloseIdleFiles();
        if (!engineFile.isEmpty())
            MakeEngineFileUnusable(engineFile);
        // fork gives the crash a process of its own. The child never returns into the test
        // framework: it ends through the layer with 0, through the -mj check with 4, or with 3
        // after the transaction.
        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            CrashingFiles::Install(marker.constData(), nth);
            // Any exception, such as the refusal when the engine file is unusable, is swallowed,
            // so a child that did not crash always ends with 3.
            try {
                TLocalTableConnection db(FFolder);
                if (!openedFirst.isEmpty())
                    Run(db, QStringLiteral("select * from %1").arg(openedFirst));
                db.StartTransaction();
                Run(db, QStringLiteral("insert into a values ('new')"));
                Run(db, QStringLiteral("insert into b values ('new')"));
                db.Commit();
            } catch (...) {
            }
            _exit(3);   // the commit ran through without the removal it should have died at
        }
        // waitpid collects the child, and WIFEXITED fails the test if the child ended by a signal.
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        // Refused at the first insert, the process never reaches a commit to die in.
        QCOMPARE(WEXITSTATUS(status), engineFile.isEmpty() ? 0 : 3);
        // With the engine file unusable, the inserts were refused, so only the old rows may
        // remain.
        if (!engineFile.isEmpty())
            committed = false;

        // A fresh connection opens the files the crash left; both tables must show the same rows,
        // so a commit applied to one file only fails here.
        TLocalTableConnection db(FFolder);
        const QStringList expected = committed ? QStringList{"new", "old"} : QStringList{"old"};
        QCOMPARE(Column(*Run(db, QStringLiteral("select v from a order by v")), "v"), expected);
        QCOMPARE(Column(*Run(db, QStringLiteral("select v from b order by v")), "v"), expected);
        // Nothing of the crashed commit stays behind.
        QCOMPARE(QDir(FFolder).entryList({QStringLiteral("*-mj*")}, QDir::Files | QDir::Hidden), QStringList());
    }

    // Without its own file the engine still reads the tables, but changes none of them: the
    // message names the file and what is wrong with it.
    void refusesToWriteWithoutItsFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a folder") << "folder" << "unable to open database file (Is a directory).";
        QTest::newRow("a link to itself") << "link to itself" << "unable to open database file";
        QTest::newRow("not a database") << "not a database" << "file is not a database.";
    }
    // Reads keep working, but every statement or call that would change a table, inside a
    // transaction too, is refused. The message is made of the file's path, SQLite's reason and the
    // sentence that nothing was written. Afterwards the rows, the table names and the index count
    // are as before.
    void refusesToWriteWithoutItsFile()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        {
            TLocalTableConnection db(FFolder);
            MakeRepositoryTables(db);
            Run(db, QStringLiteral("insert into tvkrepo_users(username) values('ann')"));
        }
        TLocalTableConnection::CloseIdleFiles();
        MakeEngineFileUnusable(kind);
        // The reason is SQLite's, with the system's when it gives one.
        const QString start = QStringLiteral("The file \"%1\" cannot be used: %2")
                                  .arg(QDir::toNativeSeparators(FFolder + u'/' + TLocalTableConnection::EngineFileName), reason);
        const QString end = QStringLiteral(". Without it the tables of the folder \"%1\" cannot be changed safely, so "
                                           "nothing was written.")
                                .arg(QDir::toNativeSeparators(FFolder));
        // The lambda checks the start and end of the message and prints any other message before
        // failing, so the log shows what came instead.
        const auto refused = [&](const std::function<void()> &Action) {
            // A text of several statements says after the reason which statement failed.
            const QString error = ErrorOf(Action).section(QStringLiteral("\r\nStatement "), 0, 0);
            if (error.startsWith(start) && error.endsWith(end))
                return true;
            qWarning("%s", qPrintable(error));
            return false;
        };
        TLocalTableConnection db(FFolder);
        QCOMPARE(Column(*Run(db, QStringLiteral("select * from tvkrepo_users")), "username"), QStringList{"ann"});
        for (const char *sql : {"insert into tvkrepo_users(username) values('bob')",
                                "update tvkrepo_users set userrights='x'",
                                "delete from tvkrepo_users",
                                "select * from tvkrepo_users; delete from tvkrepo_permissions",
                                "create table extra (v varchar(1))",
                                "create index byname on tvkrepo_users(username)",
                                "drop table tvkrepo_permissions",
                                "alter table tvkrepo_permissions rename to gone"})
            QVERIFY2(refused([&] { Run(db, QString::fromLatin1(sql)); }), sql);
        QVERIFY(refused([&] { db.RenameTable(QStringLiteral("tvkrepo_users"), QStringLiteral("gone")); }));
        db.StartTransaction();
        QVERIFY(refused([&] { Run(db, QStringLiteral("insert into tvkrepo_users(username) values('cy')")); }));
        db.Rollback();
        QCOMPARE(Column(*Run(db, QStringLiteral("select * from tvkrepo_users")), "username"), QStringList{"ann"});
        QCOMPARE(db.TableNames(), (QStringList{"tvkrepo_permissions", "tvkrepo_users"}));
        // The single index is the primary key of the users table, so the refused CREATE INDEX
        // added nothing.
        QCOMPARE(db.TableIndexDefs(QStringLiteral("tvkrepo_users")).size(), 1);
    }

    // A table file damaged beyond its list of tables: the message names the file.
    void namesTheDamagedTableFile_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::newRow("one table") << "select * from big";
        QTest::newRow("two tables") << "select * from small, big where small.v = big.v";
        QTest::newRow("count") << "select count(*) from big where v like '%x%'";
    }
    // Builds a table big enough for more than five pages, reads the page size from the file itself
    // through a read-only SQLite handle, and overwrites the first 64 bytes of the third page with
    // 0xff. Reading the table must then fail with a message naming the file.
    void namesTheDamagedTableFile()
    {
        QFETCH(QString, sql);
        int pageSize = 0;
        {
            TLocalTableConnection db(FFolder);
            Run(db, QStringLiteral("create table small (v varchar(10)); insert into small values ('x')"));
            Run(db, QStringLiteral("create table big (v varchar(300))"));
            db.StartTransaction();
            // 300 rows of 200 letters each, with the letter cycling through the alphabet from row
            // to row, go in one transaction.
            for (int i = 0; i < 300; ++i)
                Run(db, QStringLiteral("insert into big values (:v)"), {{QStringLiteral("v"), QString(200, QChar(u'a' + i % 26))}});
            db.Commit();
        }
        TLocalTableConnection::CloseIdleFiles();
        const QString big = FFolder + QStringLiteral("/big.dat");
        {
            sqlite3 *handle = nullptr;
            QCOMPARE(sqlite3_open_v2(big.toUtf8().constData(), &handle, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
            sqlite3_stmt *st = nullptr;
            QCOMPARE(sqlite3_prepare_v2(handle, "PRAGMA page_size", -1, &st, nullptr), SQLITE_OK);
            QCOMPARE(sqlite3_step(st), SQLITE_ROW);
            pageSize = sqlite3_column_int(st, 0);
            sqlite3_finalize(st);
            sqlite3_close(handle);
        }
        QVERIFY(QFileInfo(big).size() > 5 * pageSize);
        // The third page holds rows; its header becomes nonsense.
        QFile file(big);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.seek(2 * pageSize));
        QVERIFY(file.write(QByteArray(64, '\xff')) == 64);
        file.close();

        TLocalTableConnection db(FFolder);
        // Rows are read inside the action because the damage may only show while fetching. The
        // first field is read by whatever name it has, which also covers count(*).
        const QString error = ErrorOf([&] {
            auto q = Run(db, sql);
            Column(*q, q->FieldDefs().at(0).Name);
        });
        QCOMPARE(error, QStringLiteral("The table file \"%1\" is damaged: database disk image is malformed.")
                            .arg(QDir::toNativeSeparators(big)));
        // The other table is read as before.
        QCOMPARE(Column(*Run(db, QStringLiteral("select v from small")), "v"), QStringList{"x"});
    }

    // Super-journals carry the engine file's name with -mj and a suffix. Opening the folder
    // removes those that no transaction needs any more and keeps the rest.
    void removesStaleSuperJournals()
    {
        {
            TLocalTableConnection db(FFolder);
            Run(db, QStringLiteral("create table a (v varchar(10))"));
        }
        TLocalTableConnection::CloseIdleFiles();
        const QDir dir(FFolder);
        const QString engine = TLocalTableConnection::EngineFileName;
        // Lists only journals that are gone: no transaction needs it any more.
        Touch(dir.filePath(engine + QStringLiteral("-mj0A1B2C9D4")),
              dir.filePath(QStringLiteral("a.dat-journal")).toUtf8() + QByteArray(1, '\0'));
        // Never got its list: left by a crash long ago, or being written just now.
        Touch(dir.filePath(engine + QStringLiteral("-mj1111119AA")));
        QFile old(dir.filePath(engine + QStringLiteral("-mj1111119AA")));
        QVERIFY(old.open(QIODevice::ReadWrite));
        // Dating the empty one an hour back marks it as left by a crash, while the fresh empty one
        // may still be being written and must stay.
        QVERIFY(old.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
        old.close();
        Touch(dir.filePath(engine + QStringLiteral("-mj2222229BB")));
        // Names a table of another folder, which is left alone.
        Touch(dir.filePath(engine + QStringLiteral("-mj3333339CC")),
              (FDir.path() + QStringLiteral("/elsewhere.dat-journal")).toUtf8() + QByteArray(1, '\0'));
        // Names that only look alike.
        Touch(dir.filePath(QStringLiteral("notes-mj0A1B2C9D4.txt")));
        // Reading one table is enough for the connection to sweep the folder. The expected list is
        // in name order, since the entry list is sorted by name.
        TLocalTableConnection db(FFolder);
        Run(db, QStringLiteral("select * from a"));
        QCOMPARE(dir.entryList({QStringLiteral("*-mj*")}, QDir::Files | QDir::Hidden, QDir::Name),
                 (QStringList{engine + QStringLiteral("-mj2222229BB"), engine + QStringLiteral("-mj3333339CC"),
                              QStringLiteral("notes-mj0A1B2C9D4.txt")}));
    }

    // The files of a closed connection serve the next connection to the folder, unless they were
    // replaced or removed meanwhile.
    void handsOpenFilesToTheNextConnection()
    {
        {
            TLocalTableConnection db(FFolder);
            Run(db, QStringLiteral("create table a (v varchar(10)); insert into a values ('first')"));
            Run(db, QStringLiteral("create table b (v varchar(10)); insert into b values ('b')"));
        }
        {
            TLocalTableConnection db(FFolder);
            // Open alone already lists the files the previous connection closed with.
            db.Open();
            QCOMPARE(db.OpenTables(), (QStringList{"a", "b"}));
            QCOMPARE(Column(*Run(db, QStringLiteral("select v from a")), "v"), QStringList{"first"});
        }
        // Replaced by another file under the same name, as a template copy does.
        {
            // The replacement table is made in a sibling folder. The connection there opens
            // nothing until its statement, so the folder can be made after the connection.
            TLocalTableConnection other(FFolder + QStringLiteral("/../replacement"));
            QVERIFY(QDir().mkpath(FFolder + QStringLiteral("/../replacement")));
            Run(other, QStringLiteral("create table a (v varchar(10)); insert into a values ('second')"));
        }
        // Closing idle files and then reading a and b in a fresh connection leaves both open for
        // handing over when a.dat is swapped below.
        TLocalTableConnection::CloseIdleFiles();
        {
            TLocalTableConnection db(FFolder);
            Run(db, QStringLiteral("select * from a"));
            Run(db, QStringLiteral("select * from b"));
        }
        QVERIFY(QFile::rename(FFolder + QStringLiteral("/a.dat"), FFolder + QStringLiteral("/a.dat.bak")));
        // a.dat is moved aside and the sibling's file takes its name, so the next connection must
        // read the new file rather than the handed-over one.
        QVERIFY(QFile::rename(FFolder + QStringLiteral("/../replacement/a.dat"), FFolder + QStringLiteral("/a.dat")));
        TLocalTableConnection db(FFolder);
        QCOMPARE(Column(*Run(db, QStringLiteral("select v from a")), "v"), QStringList{"second"});
        QCOMPARE(Column(*Run(db, QStringLiteral("select v from b")), "v"), QStringList{"b"});
        // b.dat is removed while the connection holds it. After Close the table must be gone, not
        // served from an open file.
        QVERIFY(QFile::remove(FFolder + QStringLiteral("/b.dat")));
        db.Close();
        QVERIFY(ErrorOf([&] { Run(db, QStringLiteral("select v from b")); }).contains(QStringLiteral("no such table")));
    }

    // The engine's files are readable by their owner only.
    void makesPrivateFiles()
    {
        TLocalTableConnection db(FFolder);
        Run(db, QStringLiteral("create table a (v varchar(10)); insert into a values ('x')"));
        db.StartTransaction();
        Run(db, QStringLiteral("insert into a values ('y')"));
        // Listing while the transaction is open puts the journal beside a.dat among the files, and
        // hidden files are included.
        const QStringList files = QDir(FFolder).entryList(QDir::Files | QDir::Hidden);
        QVERIFY2(files.contains(QStringLiteral("a.dat-journal")), qPrintable(files.join(u',')));
        for (const QString &name : files) {
            const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther;
            QVERIFY2(!(QFile::permissions(FFolder + u'/' + name) & others), qPrintable(name));
        }
        db.Commit();
    }

    // SplitLocalSQLScript cuts at semicolons outside literals and comments, trims the pieces, and
    // drops those that are empty or hold only a comment. A comment after a statement stays part of
    // that statement.
    void splitsScripts_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("statements");
        QTest::newRow("two") << "select 1; select 2" << QStringList{"select 1", "select 2"};
        QTest::newRow("semicolon in literal and comment") << "select ';' -- ;\n; /* ; */ ;select \"a;b\""
                                                         << QStringList{"select ';' -- ;", "select \"a;b\""};
        QTest::newRow("only blanks") << " ;; \n" << QStringList{};
    }
    void splitsScripts()
    {
        QFETCH(QString, script);
        QFETCH(QStringList, statements);
        QCOMPARE(SplitLocalSQLScript(script), statements);
    }
};

QTEST_MAIN(TestLocalTableEngine)
#include "tst_localtableengine.moc"
