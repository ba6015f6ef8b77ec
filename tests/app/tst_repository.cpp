/*
 * Runs the repository object against real databases on each engine and checks what it stores. The
 * areas covered are connecting, the version check, logging on, row objects, users, permissions and
 * projects. Most slots seed tables through the fixture's direct connection using the helpers in
 * the anonymous namespace, close that connection, configure a TQVRRepository from the fixture, and
 * drive it through Connect, LogIn, the save and load calls and Disconnect. Results are then read
 * back through the fixture. Expected failures are caught as message text through FailureOf and
 * compared word for word, with "<no exception>" standing for a call that returned normally. Data
 * functions add one row per engine, or several contents per engine where a case needs them.
 */
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>
#include <QFileInfo>
#include <QIODevice>
#include <QVariant>
#include <QVariantList>

#include "zDBConnection.h"
#include "zDBDriverFactory.h"
#include "zGlobals.h"
#include "zTargetDatabases.h"
#include "zMiscUtils.h"
#include "zNamedObject.h"
#include "zQVRException.h"
#include "zRepository.h"
#include "zStringUtils.h"
#include "RepositoryFixture.h"

// The repository object against real repository databases: the local engine, SQLite and the
// servers that tools/test-servers.sh starts. Each test gets a fresh, empty repository; the
// fixture reads and writes the tables directly, beside the object under test.

namespace {

// qEnvironmentVariable gives an empty string for an unset variable, so a missing
// CORVANTHE_BUILD_DIR makes the application folder plain "/" in initTestCase.
QString Env(const char *Name)
{
    return qEnvironmentVariable(Name);
}

// Anchored at both ends: a four-digit year, two-digit month and day, one blank, then hours,
// minutes and seconds. A stamp with fractional seconds, a "T" separator or a trailing zone fails
// the match.
const QRegularExpression LogOnDate(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"));

// A row object as the dialogs hand it over.
std::unique_ptr<TQVRNamedObject> RowObject(const QList<QPair<QString, QString>> &Properties)
{
    // Each pair becomes one extra property, set in list order. The caller owns the result until
    // TObjects::Add releases it into its list.
    auto object = std::make_unique<TQVRNamedObject>(nullptr);
    for (const auto &property : Properties)
        object->ExtraProperties->SetValue(property.first, property.second);
    return object;
}

// The objects of a list, freed at the end of a test.
struct TObjects : TQVRScopedObjectsList
{
    // release() moves the object out of the unique_ptr, so the scoped list is then the only thing
    // left to free it.
    void Add(const QList<QPair<QString, QString>> &Properties) { List.Add(RowObject(Properties).release()); }
    // Collects one property from every object in list order, so a comparison against a fixed list
    // also checks the order in which the repository filled it.
    QStringList Values(const QString &Property) const
    {
        QStringList values;
        for (const TQVRNamedObject *object : List)
            values.append(object->ExtraProperties->GetValue(Property));
        return values;
    }
};

} // namespace

// Every slot that uses this macro then refers to the names fixture and, in logOn, engine, which
// the macro brings into scope.
#define PREPARE_FIXTURE() PREPARE_REPOSITORY_FIXTURE(TRepositoryFixture)

// Slots with a _data function run once per data row. Rows built by AddEngineRows give one run per
// engine; versionCheck_data and duplicatePermissionRows_data give several rows per engine.
class TestRepository : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before every slot, so the application folder and the password alphabets are set
    // before any helper scrambles a password.
    void initTestCase();

    // The slots never fetch the engine column themselves; it reaches them through PREPARE_FIXTURE.
    void connectCreatesSettings_data() { AddEngineRows(); }
    void connectCreatesSettings();
    void versionCheck_data();
    void versionCheck();
    void settingsPassCap_data();
    void settingsPassCap();
    void settingRollback_data() { AddEngineRows(); }
    void settingRollback();
    // Has no data function: it runs once, on the local engine only, without the fixture macro.
    void tableFileNotADatabase();
    void sqliteFileNotADatabase_data();
    void sqliteFileNotADatabase();
    void missingTables_data();
    void missingTables();
    void logOn_data() { AddEngineRows(); }
    void logOn();
    void rowObjects_data() { AddEngineRows(); }
    void rowObjects();
    void users_data() { AddEngineRows(); }
    void longUserName_data() { AddEngineRows(); }
    void longUserName();
    void users();
    void permissions_data() { AddEngineRows(); }
    void permissions();
    void projects_data() { AddEngineRows(); }
    void projects();
    void renameAndDeleteProject_data() { AddEngineRows(); }
    void renameAndDeleteProject();
    void duplicatePermissionRows_data();
    void duplicatePermissionRows();
};

void TestRepository::initTestCase()
{
    // The trailing slash matters: missingTables appends "schema/" straight to AppFolder(), and
    // without the slash the folder name and "schema" would run together.
    SetAppFolder(Env("CORVANTHE_BUILD_DIR") + u'/');
    // Resets the alphabets before any test scrambles a password, so ScramblePassword in AddUser
    // and the repository's own reading of the users table use the same alphabets.
    ResetPasswordAlphabets();
}

void TestRepository::connectCreatesSettings()
{
    // Starts from an empty repository, so the settings rows checked below can only have been
    // written by Connect.
    PREPARE_FIXTURE();
    Guarded([&] {
        TQVRRepository repository;
        fixture.Configure(repository);
        // A Disconnect before any Connect must not throw; the test would fail inside Guarded if it
        // did.
        repository.Disconnect(); // nothing to close yet
        repository.Connect();
        // Connect fills Settings from the table it has just completed, so the in-memory values
        // match the stored ones without a second read.
        QCOMPARE(repository.Settings.GetValue(QStringLiteral("databaseversion")), QStringLiteral("1"));
        // IndexOf proves the superuser row exists even though its value is empty; GetValue alone
        // could not tell a blank row from a missing one.
        QVERIFY(repository.Settings.IndexOf(QStringLiteral("superuser")) >= 0);
        QCOMPARE(repository.Settings.GetValue(QStringLiteral("superuser")), QString());
        QCOMPARE(repository.Settings.GetValue(QStringLiteral("defaultuserrights")),
                 QStringLiteral("ADDUSR=1;DELUSR=1;UPDUSR=1;ADDPRJ=1;DELPRJ=1;UPDPRJ=1;OPENPRJ=1"));
        // The seven rights named in the stored text, each at 1, give the set 2 through 8. Right 1
        // is not among them.
        QCOMPARE(repository.GetDefaultUserRights(), Set({2, 3, 4, 5, 6, 7, 8}));
        repository.Disconnect();
        // After Disconnect the Connection member tests false, and Connect on the next line builds
        // a new one.
        QVERIFY(!repository.Connection);

        // A second connection finds the three rows and adds none.
        repository.Connect();
        QVERIFY(repository.Connection);
        repository.Disconnect();
        // Ordering by settingname keeps the row list comparable on every engine. The empty
        // superuser value comes back as an empty string rather than a missing cell.
        const auto rows = fixture.Rows(QStringLiteral("tvkrepo_settings"),
                                       QStringLiteral("select settingname, settingvalue from tvkrepo_settings order by settingname"));
        QCOMPARE(rows, (QList<QStringList>{
                           {QStringLiteral("databaseversion"), QStringLiteral("1")},
                           {QStringLiteral("defaultuserrights"),
                            QStringLiteral("ADDUSR=1;DELUSR=1;UPDUSR=1;ADDPRJ=1;DELPRJ=1;UPDPRJ=1;OPENPRJ=1")},
                           {QStringLiteral("superuser"), QString()}}));
    });
}

// Five stored version texts per engine. "2" is above the application's version and gives the newer
// message. "0" and the non-number "abc" both give the older message. A blank value and " 1 "
// connect without an exception.
void TestRepository::versionCheck_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("message");
    const QString prefix = QStringLiteral("The repository database and the application that connects to the database are not compatible. ");
    const QString newer = prefix + QStringLiteral("The repository database is newer than the application. You must update the application.");
    const QString older = prefix + QStringLiteral("The repository database is older than the application. You must update the repository database.");
    for (const QString &engine : RepositoryEngines()) {
        QTest::newRow(qPrintable(engine + QStringLiteral(" 2"))) << engine << "2" << newer;
        QTest::newRow(qPrintable(engine + QStringLiteral(" 0"))) << engine << "0" << older;
        QTest::newRow(qPrintable(engine + QStringLiteral(" abc"))) << engine << "abc" << older;
        // The stored text is a single blank: a version that trims to empty counts as unset, not as
        // a mismatch.
        QTest::newRow(qPrintable(engine + QStringLiteral(" blank"))) << engine << " " << QString();
        // Blanks around the number are ignored when comparing, so " 1 " matches version 1.
        QTest::newRow(qPrintable(engine + QStringLiteral(" 1 with blanks"))) << engine << " 1 " << QString();
    }
}

void TestRepository::versionCheck()
{
    PREPARE_FIXTURE();
    Guarded([&] {
        QFETCH(QString, stored);
        QFETCH(QString, message);
        // Only the version row is seeded, so the other two settings are missing when Connect runs.
        fixture.Exec(QStringLiteral("tvkrepo_settings"),
                     QStringLiteral("insert into tvkrepo_settings (settingname, settingvalue) values (?, ?)"),
                     {QStringLiteral("databaseversion"), stored});
        // The direct connection is closed before the object connects, the same order every test
        // here keeps.
        fixture.CloseDirect();
        TQVRRepository repository;
        fixture.Configure(repository);
        const QString got = FailureOf([&] { repository.Connect(); });
        // Disconnect runs even after a failed Connect, so the fixture can read the tables next.
        repository.Disconnect();
        // An empty expected message means Connect must succeed, which FailureOf reports as "<no
        // exception>".
        QCOMPARE(got, message.isEmpty() ? QStringLiteral("<no exception>") : message);
        // The stored version is replaced only when it is blank.
        const QString now = fixture.Value(QStringLiteral("tvkrepo_settings"),
                                          QStringLiteral("select settingvalue from tvkrepo_settings where settingname='databaseversion'"));
        // Traced: " " trims to empty, so it is rewritten as "1". " 1 ", "0", "abc" and "2" all
        // stay exactly as stored, blanks included.
        QCOMPARE(now, stored.trimmed().isEmpty() ? QStringLiteral("1") : stored);
        // A newer repository is left as it is; the others receive their missing rows.
        const QString rows = fixture.Value(QStringLiteral("tvkrepo_settings"), QStringLiteral("select count(*) from tvkrepo_settings"));
        // For "2" the table keeps its single row. For "0" and "abc" the two missing rows are added
        // even though Connect then fails, so 3 rows remain. The same happens for the two cases
        // that succeed.
        QCOMPARE(rows, stored == QLatin1String("2") ? QStringLiteral("1") : QStringLiteral("3"));
    });
}

// Runs only on the local and SQLite engines, where the trigger statement below is executed through
// the fixture.
void TestRepository::settingsPassCap_data()
{
    QTest::addColumn<QString>("engine");
    QTest::newRow("local") << "local";
    QTest::newRow("sqlite") << "sqlite";
}

void TestRepository::settingsPassCap()
{
    PREPARE_FIXTURE();
    Guarded([&] {
        // Rows inserted into the settings table vanish at once, so every pass adds all three again.
        const QString table = QStringLiteral("tvkrepo_settings");
        // insertlog records every insert the trigger sees, so the number of passes Connect made
        // can be counted after its rows have vanished.
        fixture.Exec(table, QStringLiteral("create table insertlog (settingname varchar(100))"));
        // The trigger deletes each row right after its insert, so every check Connect makes finds
        // the settings missing again.
        fixture.Exec(table, QStringLiteral("create trigger vanish after insert on tvkrepo_settings begin "
                                           "insert into insertlog values (new.settingname); "
                                           "delete from tvkrepo_settings where settingname = new.settingname; end"));
        fixture.CloseDirect();
        TQVRRepository repository;
        fixture.Configure(repository);
        // Connect must give up rather than loop forever on the vanishing rows.
        const QString message = FailureOf([&] { repository.Connect(); });
        repository.Disconnect();
        // The version row is never found, so the failure is reported as an older repository;
        // endsWith skips the common prefix of the message.
        QVERIFY2(message.endsWith(QStringLiteral("The repository database is older than the application. You must update the repository database.")),
                 qPrintable(message));
        // No row survives, so Settings stays empty after the failed Connect.
        QCOMPARE(repository.Settings.Count(), 0);
        const auto rows = fixture.Rows(table, QStringLiteral("select settingname, count(*) from insertlog group by settingname order by settingname"));
        // Ten inserts per setting: Connect makes ten passes, each adding all three rows once,
        // before it stops.
        QCOMPARE(rows, (QList<QStringList>{{QStringLiteral("databaseversion"), QStringLiteral("10")},
                                           {QStringLiteral("defaultuserrights"), QStringLiteral("10")},
                                           {QStringLiteral("superuser"), QStringLiteral("10")}}));
    });
}

void TestRepository::settingRollback()
{
    PREPARE_FIXTURE();
    Guarded([&] {
        // Caps settingvalue at 2000 characters, so the 3000-character value written below fails in
        // the database.
        fixture.LimitLength(QStringLiteral("tvkrepo_settings"), QStringLiteral("settingvalue"), 2000);
        fixture.CloseDirect();
        TQVRRepository repository;
        fixture.Configure(repository);
        repository.Connect();
        // A first, short value that fits the cap; the reconnect that follows makes the failing
        // write run on a fresh connection.
        repository.SetRepositorySetting(QStringLiteral("superuser"), QStringLiteral("kept"));
        repository.Disconnect();
        repository.Connect();
        // The insert fails after the delete ran: the old row must survive.
        const QString message = FailureOf([&] {
            // 3000 characters exceed the 2000-character cap, so the insert fails after the old
            // row's delete has run.
            repository.SetRepositorySetting(QStringLiteral("superuser"), QString(3000, u'x'));
        });
        // Only the failure itself is checked, because the wording comes from each engine's driver.
        QVERIFY(message != QLatin1String("<no exception>"));
        repository.Disconnect();
        // Read through the fixture, not through Settings, so this proves the delete was undone in
        // the database itself.
        QCOMPARE(fixture.Value(QStringLiteral("tvkrepo_settings"),
                               QStringLiteral("select settingvalue from tvkrepo_settings where settingname='superuser'")),
                 QStringLiteral("kept"));
    });
}

namespace {

const QString UsersTable = QStringLiteral("tvkrepo_users");
const QString PermissionsTable = QStringLiteral("tvkrepo_permissions");
const QString ProjectsTable = QStringLiteral("tvkrepo_projects");
const QString VersionsTable = QStringLiteral("tvkrepo_projectversions");

// The password is stored scrambled the same way the repository stores it, so LogIn and LoadUser
// accept the clear text. LastLogIn defaults to empty. The result of Exec is returned, so callers
// wrap the call in QVERIFY.
bool AddUser(TRepositoryFixture &Fixture, const QString &Name, const QString &Password,
             const QString &Rights, const QString &DefaultPermission, const QString &LastLogIn = QString())
{
    return Fixture.Exec(UsersTable,
                        QStringLiteral("insert into tvkrepo_users (username, userpassword, userrights, "
                                       "defaultpermission, lastlogindate) values (?, ?, ?, ?, ?)"),
                        {Name, ScramblePassword(Password), Rights, DefaultPermission, LastLogIn});
}

// Inserts the row as given, without checking that the user or the project exists; later tests add
// rows for "admin" and "bob" that have no user row.
bool AddPermission(TRepositoryFixture &Fixture, const QString &User, const QString &Project,
                   const QString &Permission)
{
    return Fixture.Exec(PermissionsTable,
                        QStringLiteral("insert into tvkrepo_permissions (prm_username, prm_projectfilename, "
                                       "permission) values (?, ?, ?)"),
                        {User, Project, Permission});
}

// The description holds a CR-LF pair, so LoadProject can be checked for keeping line breaks.
// Versions adds that many rows to the versions table, all naming FileName. The helper stops at the
// first failed insert and returns false.
bool AddProject(TRepositoryFixture &Fixture, const QString &FileName, const QString &Name,
                const QString &LatestVersion, int Versions)
{
    if (!Fixture.Exec(ProjectsTable,
                      QStringLiteral("insert into tvkrepo_projects (projectfilename, projectname, projectdescription, "
                                     "lastupdatedate, lastupdateby, tovrakversionnumber, latestversion) "
                                     "values (?, ?, ?, ?, ?, ?, ?)"),
                      {FileName, Name, QStringLiteral("About ") + Name + QStringLiteral("\r\nsecond line"),
                       QStringLiteral("2026-01-02 03:04:05"), QStringLiteral("anna"), QStringLiteral("5.1"),
                       LatestVersion}))
        return false;
    for (int i = 0; i < Versions; ++i)
        if (!Fixture.Exec(VersionsTable, QStringLiteral("insert into tvkrepo_projectversions (prv_projectfilename) values (?)"),
                          {FileName}))
            return false;
    return true;
}

// The repository object acts as the user "actor", whose stored rights text is Rights: rights
// count as they are stored when a write is made.
void ActAs(TRepositoryFixture &Fixture, TQVRRepository &Repository, const QString &Rights)
{
    // Removes any earlier actor row first, so a test can call ActAs several times with different
    // rights without a duplicate user name.
    Fixture.Exec(UsersTable, QStringLiteral("delete from tvkrepo_users where username = ?"), {QStringLiteral("actor")});
    QVERIFY(AddUser(Fixture, QStringLiteral("actor"), QStringLiteral("act"), Rights, QStringLiteral("No access")));
    // The row must be written before the repository's next write reads the stored rights.
    Fixture.CloseDirect();
    // Only UserName is set and no LogIn runs, so the object's Rights member is left as it was.
    Repository.UserName = QStringLiteral("actor");
}

QList<QStringList> PermissionRows(TRepositoryFixture &Fixture)
{
    // Ordering by user and then project file name gives a fixed order on every engine, so whole
    // lists can be compared.
    return Fixture.Rows(PermissionsTable,
                        QStringLiteral("select prm_username, prm_projectfilename, permission from tvkrepo_permissions "
                                       "order by prm_username, prm_projectfilename"));
}

} // namespace

void TestRepository::tableFileNotADatabase()
{
    // Built directly instead of through PREPARE_FIXTURE: this test needs the local engine's files,
    // and Prepare reports what it lacks through the out-parameter.
    TRepositoryFixture fixture(QStringLiteral("local"));
    QString missing;
    QVERIFY2(fixture.Prepare(missing), qPrintable(missing));
    TQVRRepository repository;
    fixture.Configure(repository);
    // The directory value is joined to the file name with no separator added, so it is expected to
    // end in one.
    const QString fileName = repository.ConnectionSettings.GetValue(QStringLiteral("DATABASEDIRECTORY"))
                             + QStringLiteral("tvkrepo_settings.dat");
    {
        QFile file(fileName);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // 4096 bytes of 'z' stand for a settings table file that cannot be read as a table.
        file.write(QByteArray(4096, 'z'));
    }
    const QString message = FailureOf([&] { repository.Connect(); });
    repository.Disconnect();
    // The message must name the damaged file.
    QVERIFY2(message.contains(QStringLiteral("tvkrepo_settings.dat")), qPrintable(message));
    // Nothing was written over the damaged file.
    QFile file(fileName);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Same size and content as before: Connect did not recreate or pad the file.
    QCOMPARE(file.readAll(), QByteArray(4096, 'z'));
}

void TestRepository::sqliteFileNotADatabase_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("database"); // what SQLite itself makes of the file
    // Plain text, like a file chosen by mistake in a file dialog.
    QTest::newRow("text") << QByteArray("name;password\nbob;secret\n") << false;
    // Six bytes, shorter than the 16-byte SQLite header.
    QTest::newRow("shorter than the header") << QByteArray("SQLite") << false;
    QTest::newRow("zeros") << QByteArray(8192, '\0') << false;
    // 16 bytes of header text whose last byte is not NUL, padded with 4080 zero bytes to 4096
    // bytes.
    QTest::newRow("header without its NUL") << QByteArray("SQLite format 3!").append(QByteArray(4080, '\0')) << false;
    // An empty file is an empty database: its tables are missing.
    QTest::newRow("empty") << QByteArray() << true;
}

// A file chosen by mistake is named as what it is, not as a database without the repository
// tables, on the log-on as in the set-up dialog's test.
void TestRepository::sqliteFileNotADatabase()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, database);
    // The temporary folder and the file are removed when the test ends.
    QTemporaryDir folder;
    const QString fileName = folder.filePath(QStringLiteral("repository.db"));
    {
        QFile file(fileName);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // write returns the number of bytes written, 0 for the empty row.
        QCOMPARE(file.write(content), content.size());
    }
    {
        // A separate connection named "probe" lets SQLite itself judge the file without touching
        // any connection the repository opens.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("probe"));
        db.setDatabaseName(fileName);
        // Opening succeeds even for a file that is not a database; SQLite only fails on the first
        // read.
        QVERIFY(db.open());
        QSqlQuery query(db);
        // Checks the data row's premise: the query succeeds exactly when SQLite takes the file for
        // a database.
        QCOMPARE(query.exec(QStringLiteral("select count(*) from sqlite_master")), database);
        db.close();
    }
    // removeDatabase runs after the braces have destroyed db and query, since Qt warns when a
    // connection that is still referenced is removed.
    QSqlDatabase::removeDatabase(QStringLiteral("probe"));
    // An empty file counts as a database without tables, so it gets the missing-tables message;
    // any other content gets the not-SQLite message with the path in native separators.
    const QString expected =
        database ? QStringLiteral("The repository tables are missing in this database (or cannot be read): %1.")
                           .arg(RepositoryTableNames.join(QStringLiteral(", ")))
                 : QStringLiteral("The file \"%1\" is not an SQLite database.").arg(QDir::toNativeSeparators(fileName));

    TQVRRepository repository;
    // Configured by hand, with no fixture: only the driver id and the file are set.
    repository.ConnectionSettings.SetValue(QStringLiteral("DBID"), QStringLiteral("sqlite3"));
    repository.ConnectionSettings.SetValue(QStringLiteral("DATABASEFILE"), fileName);
    const QString message = FailureOf([&] { repository.Connect(); });
    repository.Disconnect();
    // startsWith allows more text after the expected message.
    QVERIFY2(message.startsWith(expected), qPrintable(message));

    // The same check, run through CheckRepositoryTables on a bare connection: both paths must name
    // the problem the same way.
    auto connection = CreateDBConnection(GetDBMSDriverName(QStringLiteral("sqlite3")));
    connection->Params->Assign(repository.ConnectionSettings);
    connection->Connect();
    const QString checked = FailureOf([&] { CheckRepositoryTables(*connection, QStringLiteral("sqlite3")); });
    connection->Disconnect();
    QVERIFY2(checked.startsWith(expected), qPrintable(checked));
    // The file is as it was.
    QFile file(fileName);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // For the empty row this proves the file is still empty after two connections.
    QCOMPARE(file.readAll(), content);
}

void TestRepository::missingTables_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QStringList>("dropped");
    QTest::addColumn<QString>("script"); // empty: the program brings none for the engine
    // Each engine with the schema script the program ships for it; the local engine has none, so
    // its message carries no script hint.
    const QList<QPair<QString, QString>> engines = {{QStringLiteral("local"), QString()},
                                                    {QStringLiteral("sqlite"), QStringLiteral("repository-sqlite.sql")},
                                                    {QStringLiteral("postgresql"), QStringLiteral("repository-postgresql.sql")},
                                                    {QStringLiteral("mariadb"), QStringLiteral("repository-mysql.sql")},
                                                    {QStringLiteral("firebird"), QStringLiteral("repository-firebird.sql")}};
    for (const auto &engine : engines) {
        // Three cases per engine: all repository tables dropped, only the users table dropped, and
        // only the permissions table dropped.
        QTest::addRow("%s no tables", qPrintable(engine.first)) << engine.first << RepositoryTableNames << engine.second;
        QTest::addRow("%s no users table", qPrintable(engine.first))
            << engine.first << QStringList{QStringLiteral("tvkrepo_users")} << engine.second;
        // A table the log-on itself does not read is named there too, not at its first use.
        QTest::addRow("%s no permissions table", qPrintable(engine.first))
            << engine.first << QStringList{QStringLiteral("tvkrepo_permissions")} << engine.second;
    }
}

void TestRepository::missingTables()
{
    QFETCH(QStringList, dropped);
    QFETCH(QString, script);
    PREPARE_FIXTURE();
    Guarded([&] {
        fixture.CloseDirect();
        TQVRRepository repository;
        fixture.Configure(repository);
        // Drops the tables given, then tells which are missing.
        const auto missingAfterDropping = [&](const QStringList &Tables) {
            // A connection of the repository's own, opened with the same settings, so drops and
            // checks work outside the object under test.
            auto connection = CreateDBConnection(GetDBMSDriverName(repository.ConnectionSettings.GetValue(QStringLiteral("DBID"))));
            connection->Params->Assign(repository.ConnectionSettings);
            connection->Connect();
            for (const QString &table : Tables)
                connection->ExecSQL(QStringLiteral("drop table ") + table);
            // The result is compared with the dropped list as a whole, so it must list the names
            // in the order of RepositoryTableNames.
            const QStringList missing = MissingRepositoryTables(*connection);
            connection->Disconnect();
            return missing;
        };
        // Confirms the drops took effect before the repository sees the database.
        QCOMPARE(missingAfterDropping(dropped), dropped);
        QString expected = QStringLiteral("The repository tables are missing in this database (or cannot be read): %1.")
                               .arg(dropped.join(QStringLiteral(", ")));
        // The script hint is appended only for engines that have a script, with the path in native
        // separators.
        if (!script.isEmpty())
            expected += QStringLiteral(" The program does not create them: create them with the script \"%1\" (see "
                                       "the README), then try again.")
                            .arg(QDir::toNativeSeparators(AppFolder() + QStringLiteral("schema/") + script));
        // The script named lies beside the program.
        if (!script.isEmpty())
            QVERIFY2(QFileInfo::exists(AppFolder() + QStringLiteral("schema/") + script), qPrintable(script));
        // Without the settings table the connect fails, without another one the log-on: of a
        // user who is not there as of one who is.
        for (const QString &name : {QStringLiteral("bob"), QStringLiteral("admin")}) {
            // Connect and LogIn share one FailureOf, so the message is whichever throws first;
            // both paths must give the same text.
            const QString message = FailureOf([&] {
                repository.Connect();
                repository.LogIn(name, QString());
            });
            // Disconnect after each failure, so the next name starts from a fresh Connect.
            repository.Disconnect();
            QCOMPARE(message, expected);
        }
        // The program never creates them itself.
        QCOMPARE(missingAfterDropping({}), dropped);
    });
}

void TestRepository::logOn()
{
    PREPARE_FIXTURE();
    Guarded([&] {
        // Holds a quote, a comment marker, a percent sign, a backslash and a non-ASCII letter, so
        // any query that pasted the name into SQL text instead of binding it would break or match
        // the wrong row.
        const QString tricky = QString::fromUtf8("o'Brien; -- %\\ Jörg");
        const QString trickyPassword = QString::fromUtf8("pä%ss w");
        QVERIFY(AddUser(fixture, tricky, trickyPassword, QStringLiteral("ADDUSR=1;UPDPRJ=1"),
                        QStringLiteral("Read"), QStringLiteral("before")));
        // With this rights text the log-on further down yields rights 1 through 8, although
        // ADDUSR=0 is part of it. The empty default permission is stored as given.
        QVERIFY(AddUser(fixture, QStringLiteral("deflt"), QStringLiteral("xyz"),
                        QStringLiteral("defrights=1;ADDUSR=0"), QString(), QStringLiteral("before")));
        fixture.CloseDirect();
        // Closes the direct connection after each read, so the repository can connect again in
        // between.
        const auto lastLogIn = [&](const QString &Name) {
            const QString value = fixture.Value(UsersTable, QStringLiteral("select lastlogindate from tvkrepo_users where username=?"), {Name});
            fixture.CloseDirect();
            return value;
        };

        // "admin" with no password on a fresh repository, whose superuser password is empty.
        TQVRRepository admin;
        fixture.Configure(admin);
        admin.Connect();
        // While that is so, the local repository's message says it.
        QCOMPARE(FailureOf([&] { admin.LogIn(QStringLiteral("admin"), QStringLiteral("wrong")); }),
                 engine == QLatin1String("local")
                     ? QStringLiteral("Invalid user name/password combination. Note that you can always log in with \"admin\"/(no password) for the standard repository for evaluation purposes.")
                     : QStringLiteral("Invalid user name/password combination."));
        // Capital A and a trailing blank are still accepted as admin, yet UserName keeps the name
        // exactly as typed.
        admin.LogIn(QStringLiteral("Admin "), QString());
        QCOMPARE(admin.UserName, QStringLiteral("Admin "));
        QCOMPARE(admin.Rights, AllUserRights);
        QVERIFY(admin.IsLoggedIn());
        // From here on admin has a stored password, so an empty one is refused.
        admin.SetPassword(QStringLiteral("admin"), QStringLiteral("Top Secret%\\"));
        admin.Disconnect();

        // Once "admin" has a password, no message says that it logs on without one.
        const QString invalid = QStringLiteral("Invalid user name/password combination.");
        TQVRRepository repository;
        fixture.Configure(repository);
        repository.Connect();
        // "admin" is checked against the stored password on every repository.
        QCOMPARE(FailureOf([&] { repository.LogIn(QStringLiteral("admin"), QString()); }), invalid);
        // Differs from the stored password only in letter case: passwords are compared
        // case-sensitively.
        QCOMPARE(FailureOf([&] { repository.LogIn(QStringLiteral("admin"), QStringLiteral("top secret%\\")); }), invalid);
        QCOMPARE(FailureOf([&] { repository.LogIn(QStringLiteral("nobody"), QStringLiteral("x")); }),
                 QStringLiteral("Unknown user (\"nobody\")."));
        // A name of blanks only counts as empty, unlike "Admin " above, whose blank is kept.
        QCOMPARE(FailureOf([&] { repository.LogIn(QStringLiteral("  "), QString()); }),
                 QStringLiteral("User name is required."));
        // Differs from the stored password only in "a" for "ä", so the non-ASCII letter must
        // survive scrambling and comparison.
        QCOMPARE(FailureOf([&] { repository.LogIn(tricky, QStringLiteral("pa%ss w")); }), invalid);
        // A classic injection string is looked up as a plain name and reported as unknown.
        QCOMPARE(FailureOf([&] { repository.LogIn(QStringLiteral("o'Brien' or '1'='1"), trickyPassword); }),
                 QStringLiteral("Unknown user (\"o'Brien' or '1'='1\")."));
        // After the refusals the object holds no rights and is not logged in.
        QCOMPARE(repository.Rights, TUserRights(0));
        QVERIFY(!repository.IsLoggedIn());
        repository.Disconnect();
        // A refused log-on leaves no trace.
        QCOMPARE(lastLogIn(tricky), QStringLiteral("before"));

        repository.Connect();
        repository.LogIn(tricky, trickyPassword);
        // "ADDUSR=1;UPDPRJ=1" gives rights 2 and 7; the other names in the text are absent, so
        // they count as not granted.
        QCOMPARE(repository.Rights, Set({2, 7}));
        QCOMPARE(repository.UserName, tricky);
        repository.Disconnect();
        const QString stamp = lastLogIn(tricky);
        // A successful log-on replaces the date with the current time to the second.
        QVERIFY2(LogOnDate.match(stamp).hasMatch(), qPrintable(stamp));
        // Only the user who logged on gets a new stamp; deflt still shows its seeded value.
        QCOMPARE(lastLogIn(QStringLiteral("deflt")), QStringLiteral("before"));

        TQVRRepository defaults;
        fixture.Configure(defaults);
        defaults.Connect();
        defaults.LogIn(QStringLiteral("deflt"), QStringLiteral("xyz"));
        // Includes 1 and all of 2 to 8, although the stored text sets ADDUSR to 0.
        QCOMPARE(defaults.Rights, Set({1, 2, 3, 4, 5, 6, 7, 8}));
        defaults.Disconnect();

        TQVRRepository again;
        fixture.Configure(again);
        again.Connect();
        // The password with a percent sign and a backslash is matched exactly.
        again.LogIn(QStringLiteral("admin"), QStringLiteral("Top Secret%\\"));
        QCOMPARE(again.Rights, AllUserRights);
        again.Disconnect();
    });
}

// One object per row, one "ep_" property per column in column order; of two columns whose names
// differ only in letter case the property has the name of the first and the value of the last.
void TestRepository::rowObjects()
{
    PREPARE_FIXTURE();
    Guarded([&] {
        QVERIFY(AddUser(fixture, QStringLiteral("anna"), QStringLiteral("a1b2"), QStringLiteral("UPDUSR=1"), QStringLiteral("Read")));
        QVERIFY(AddUser(fixture, QStringLiteral("bob"), QStringLiteral("b0b"), QString(), QString()));
        fixture.CloseDirect();
        TQVRRepository repository;
        fixture.Configure(repository);
        repository.Connect();
        // Names are lower-cased because engines may report column names in another letter case;
        // the value is read by the same index.
        const auto pairs = [](const TQVRNamedObject *Object) {
            QStringList found;
            const TQVRSettingsList &props = *Object->ExtraProperties;
            for (int i = 0; i < props.Count(); ++i)
                found.append(LowerCase(props.GetName(i)) + u'=' + props.Values().at(i));
            return found;
        };
        TObjects distinct;
        // Rows come back ordered by username, one object each.
        repository.RunQueryIntoList(distinct.List, QStringLiteral(
            "select username, defaultpermission, userrights from tvkrepo_users order by username"));
        QCOMPARE(distinct.List.Count(), 2);
        QCOMPARE(pairs(distinct.List.Items(0)),
                 (QStringList{"ep_username=anna", "ep_defaultpermission=Read", "ep_userrights=UPDUSR=1"}));
        QCOMPARE(pairs(distinct.List.Items(1)),
                 (QStringList{"ep_username=bob", "ep_defaultpermission=", "ep_userrights="}));
        TObjects twice;
        repository.RunQueryIntoList(twice.List, QStringLiteral(
            "select username, defaultpermission as USERNAME, userrights from tvkrepo_users where username='anna'"));
        QCOMPARE(twice.List.Count(), 1);
        // Traced: the first column names the property ep_username, the second column's value
        // "Read" overwrites it, and the third adds ep_userrights, so two properties remain, not
        // three.
        QCOMPARE(pairs(twice.List.Items(0)), (QStringList{"ep_username=Read", "ep_userrights=UPDUSR=1"}));
        repository.Disconnect();
    });
}

void TestRepository::users()
{
    PREPARE_FIXTURE();
    Guarded([&] {
        // anna's default permission is stored in lower case on purpose; the list for other.tvk
        // shows how it is reported.
        QVERIFY(AddUser(fixture, QStringLiteral("anna"), QStringLiteral("a1b2"), QStringLiteral("UPDUSR=1"), QStringLiteral("read")));
        QVERIFY(AddUser(fixture, QStringLiteral("bob"), QStringLiteral("b0b"), QString(), QString()));
        QVERIFY(AddPermission(fixture, QStringLiteral("bob"), QStringLiteral("p'1.tvk"), QStringLiteral("Read and update")));
        // "Weird" is not a known permission name and is still reported as stored.
        QVERIFY(AddPermission(fixture, QStringLiteral("anna"), QStringLiteral("p'1.tvk"), QStringLiteral("Weird")));
        QVERIFY(AddPermission(fixture, QStringLiteral("bob"), QStringLiteral("other.tvk"), QStringLiteral("Read")));
        fixture.CloseDirect();

        TQVRRepository repository;
        fixture.Configure(repository);
        repository.Connect();
        // A name shaped like an injection string, so every query that takes a user name is checked
        // for binding it.
        const QString name = QStringLiteral("x' or '1'='1");
        auto user = RowObject({{QStringLiteral("ep_username"), name},
                               {QStringLiteral("ep_userpassword"), QStringLiteral("pw% 1")},
                               {QStringLiteral("ep_userrights"), QStringLiteral("ADDUSR=1")},
                               {QStringLiteral("ep_defaultpermission"), QStringLiteral("Read")}});
        // The actor has only UPDUSR, so adding a user must be refused.
        ActAs(fixture, repository, QStringLiteral("UPDUSR=1"));
        QCOMPARE(FailureOf([&] { repository.SaveUser(QString(), *user); }),
                 QStringLiteral("Insufficient rights to add a user. Please contact the repository administrator."));
        ActAs(fixture, repository, QStringLiteral("ADDUSR=1"));
        // With ADDUSR the insert succeeds; the same call again then fails on the duplicate name.
        repository.SaveUser(QString(), *user);
        QCOMPARE(FailureOf([&] { repository.SaveUser(QString(), *user); }),
                 QStringLiteral("User name \"x' or '1'='1\" not unique."));
        // Passing the old name makes this an update, which needs UPDUSR; the actor has only
        // ADDUSR.
        QCOMPARE(FailureOf([&] { repository.SaveUser(name, *user); }),
                 QStringLiteral("Insufficient rights to update a user. Please contact the repository administrator."));
        QVERIFY(!repository.IsUserNameFree(name));
        QVERIFY(repository.IsUserNameFree(QStringLiteral("x")));

        // Loading gives the clear password, the effective rights and the default permission as
        // stored: an empty one, which gives no access, stays empty; a user without a row starts
        // with every access.
        TQVRNamedObject bob(nullptr);
        repository.LoadUser(QStringLiteral("bob"), bob);
        QCOMPARE(bob.ExtraProperties->GetValue(QStringLiteral("ep_userpassword")), QStringLiteral("b0b"));
        // bob's stored rights text is empty, which loads as the text of no rights at all.
        QCOMPARE(bob.ExtraProperties->GetValue(QStringLiteral("ep_userrights")), UserRightsToText(0));
        QCOMPARE(bob.ExtraProperties->GetValue(QStringLiteral("ep_defaultpermission")), QString());
        TQVRNamedObject nobody(nullptr);
        // LoadUser returns false for an unknown name, yet still fills the object with the defaults
        // checked next.
        QVERIFY(!repository.LoadUser(QStringLiteral("nobody"), nobody));
        QCOMPARE(nobody.ExtraProperties->GetValue(QStringLiteral("ep_defaultpermission")), QStringLiteral("Read and update"));

        {
            TObjects list;
            repository.GetUsers(list.List, QStringLiteral("p'1.tvk"));
            // In these data the users come back in descending name order: the quoted name, bob,
            // anna, actor.
            QCOMPARE(list.Values(QStringLiteral("ep_username")),
                     (QStringList{name, QStringLiteral("bob"), QStringLiteral("anna"), QStringLiteral("actor")}));
            // Stored texts as stored, defaults as the permission names (an empty default is no access).
            QCOMPARE(list.Values(QStringLiteral("ep_permission")),
                     (QStringList{QStringLiteral("Read"), QStringLiteral("Read and update"), QStringLiteral("Weird"),
                                  QStringLiteral("No access")}));
        }
        {
            TObjects list;
            repository.GetUsers(list.List, QStringLiteral("other.tvk"));
            // Traced: only bob has a row for other.tvk, "Read". anna's stored default "read" is
            // shown as the permission name "Read", and the quoted name's default is "Read" too.
            QCOMPARE(list.Values(QStringLiteral("ep_permission")),
                     (QStringList{QStringLiteral("Read"), QStringLiteral("Read"), QStringLiteral("Read"),
                                  QStringLiteral("No access")}));
            TObjects plain;
            repository.GetUsers(plain.List, QString());
            // Without a project file, GetUsers adds no ep_permission property at all.
            QVERIFY(plain.List.Items(0)->ExtraProperties->IndexOf(QStringLiteral("ep_permission")) < 0);
        }

        user->ExtraProperties->SetValue(QStringLiteral("ep_userpassword"), QStringLiteral("new pw"));
        user->ExtraProperties->SetValue(QStringLiteral("ep_userrights"), QStringLiteral("DELUSR=1"));
        // The update needs UPDUSR; the same rights also let the following SaveDefaultUserRights
        // pass.
        ActAs(fixture, repository, QStringLiteral("DELUSR=1;UPDUSR=1"));
        repository.SaveUser(name, *user);
        // Rights {2} are stored as "ADDUSR=1", as the final check of the settings table shows.
        QCOMPARE(FailureOf([&] { repository.SaveDefaultUserRights(Set({2})); }), QString("<no exception>"));
        ActAs(fixture, repository, QStringLiteral("ADDUSR=1"));
        QCOMPARE(FailureOf([&] { repository.DeleteUser(QStringLiteral("bob")); }),
                 QStringLiteral("Insufficient rights to delete a user. Please contact the repository administrator."));
        // Refused with only ADDUSR, so the stored defaults stay at what the earlier call wrote.
        QCOMPARE(FailureOf([&] { repository.SaveDefaultUserRights(Set({2, 3})); }),
                 QStringLiteral("Insufficient rights to change the default user rights. Please contact the repository administrator."));
        ActAs(fixture, repository, QStringLiteral("DELUSR=1"));
        // Deleting bob also removes his permission rows; only anna's row is left.
        repository.DeleteUser(QStringLiteral("bob"));
        repository.Disconnect();

        // The actor row is excluded because ActAs rewrites it throughout the test; passwords are
        // compared in scrambled form.
        QCOMPARE(fixture.Rows(UsersTable, QStringLiteral("select username, userpassword, userrights, defaultpermission from tvkrepo_users "
                                                         "where username <> 'actor' order by username")),
                 (QList<QStringList>{{QStringLiteral("anna"), ScramblePassword(QStringLiteral("a1b2")), QStringLiteral("UPDUSR=1"), QStringLiteral("read")},
                                     {name, ScramblePassword(QStringLiteral("new pw")), QStringLiteral("DELUSR=1"), QStringLiteral("Read")}}));
        QCOMPARE(PermissionRows(fixture), (QList<QStringList>{{QStringLiteral("anna"), QStringLiteral("p'1.tvk"), QStringLiteral("Weird")}}));
        QCOMPARE(fixture.Value(QStringLiteral("tvkrepo_settings"), QStringLiteral("select settingvalue from tvkrepo_settings where settingname='defaultuserrights'")),
                 QStringLiteral("ADDUSR=1"));
    });
}

// A name of 200 characters with non-ASCII letters and the characters that quoting trips over
// is stored and read back exactly, on every engine.
void TestRepository::longUserName()
{
    PREPARE_FIXTURE();
    Guarded([&] {
        fixture.CloseDirect();
        // Three characters (ü, percent sign, backslash) repeated 66 times give 198, plus "ab"
        // makes 200.
        const QString name = QStringLiteral("\u00fc%\\").repeated(66) + QStringLiteral("ab");
        QCOMPARE(name.size(), 200);
        TQVRRepository repository;
        fixture.Configure(repository);
        repository.Connect();
        // ActAs closes the fixture's connection itself, so it can run after Connect.
        ActAs(fixture, repository, QStringLiteral("ADDUSR=1"));
        auto user = RowObject({{QStringLiteral("ep_username"), name},
                               {QStringLiteral("ep_userpassword"), QStringLiteral("p\u00e4ss 1")},
                               {QStringLiteral("ep_userrights"), QString()},
                               {QStringLiteral("ep_defaultpermission"), QStringLiteral("Read")}});
        repository.SaveUser(QString(), *user);
        // The name is found again by an exact match on all 200 characters.
        QVERIFY(!repository.IsUserNameFree(name));
        TQVRNamedObject loaded(nullptr);
        repository.LoadUser(name, loaded);
        QCOMPARE(loaded.ExtraProperties->GetValue(QStringLiteral("ep_username")), name);
        QCOMPARE(loaded.ExtraProperties->GetValue(QStringLiteral("ep_userpassword")), QStringLiteral("p\u00e4ss 1"));
        repository.Disconnect();
    });
}

void TestRepository::permissions()
{
    PREPARE_FIXTURE();
    Guarded([&] {
        // A project file name shaped like an injection string; if the text were pasted into SQL,
        // it would empty the permissions table.
        const QString quoted = QStringLiteral("q'; delete from tvkrepo_permissions; --.tvk");
        for (const QString &project : {quoted, QStringLiteral("a.tvk"), QStringLiteral("b.tvk"), QStringLiteral("c.tvk")})
            QVERIFY(AddProject(fixture, project, project, QStringLiteral("1"), 0));
        for (const QString &user : {QStringLiteral("anna"), QStringLiteral("bob"), QStringLiteral("carl")})
            QVERIFY(AddUser(fixture, user, QStringLiteral("pw1"), QString(), QStringLiteral("Read")));
        QVERIFY(AddPermission(fixture, QStringLiteral("bob"), QStringLiteral("a.tvk"), QStringLiteral("Read")));
        QVERIFY(AddPermission(fixture, QStringLiteral("bob"), QStringLiteral("b.tvk"), QStringLiteral("Read")));
        QVERIFY(AddPermission(fixture, QStringLiteral("anna"), QStringLiteral("a.tvk"), QStringLiteral("No access")));
        // Caps permission at 50 characters, so the 80-character value added later fails in the
        // database.
        fixture.LimitLength(PermissionsTable, QStringLiteral("permission"), 50);
        fixture.CloseDirect();

        TQVRRepository repository;
        fixture.Configure(repository);
        repository.Connect();
        // Needs both UPDUSR and UPDPRJ; the repository reads them from the actor row at the time
        // of the write.
        ActAs(fixture, repository, QStringLiteral("UPDUSR=1;UPDPRJ=1"));
        TObjects projects;
        projects.Add({{QStringLiteral("ep_projectfilename"), QStringLiteral("q'; delete from tvkrepo_permissions; --.tvk")},
                      {QStringLiteral("ep_permission"), QStringLiteral("Read and update")}});
        projects.Add({{QStringLiteral("ep_projectfilename"), QStringLiteral("a.tvk")},
                      {QStringLiteral("ep_permission"), QStringLiteral("No access")}});
        // Traced: the quoted project gets a new row, a.tvk changes from Read to No access, and
        // b.tvk, which the list does not name, keeps its row.
        repository.SaveUserPermissions(QStringLiteral("bob"), projects.List);
        // A project the list does not name keeps its row: it may be one made after the list was read.
        const QList<QStringList> saved = {
            {QStringLiteral("anna"), QStringLiteral("a.tvk"), QStringLiteral("No access")},
            {QStringLiteral("bob"), QStringLiteral("a.tvk"), QStringLiteral("No access")},
            {QStringLiteral("bob"), QStringLiteral("b.tvk"), QStringLiteral("Read")},
            {QStringLiteral("bob"), quoted, QStringLiteral("Read and update")}};
        repository.Disconnect();
        // The quoted name sorts after b.tvk because "q" comes after "b".
        QCOMPARE(PermissionRows(fixture), saved);
        fixture.CloseDirect();

        // A failing insert takes the whole rewrite back with it.
        repository.Connect();
        // The third entry's 80 characters exceed the 50-character cap, so its insert fails after
        // the two earlier entries have been rewritten.
        projects.Add({{QStringLiteral("ep_projectfilename"), QStringLiteral("c.tvk")},
                      {QStringLiteral("ep_permission"), QString(80, u'R')}});
        QVERIFY(FailureOf([&] { repository.SaveUserPermissions(QStringLiteral("bob"), projects.List); }) != QLatin1String("<no exception>"));
        repository.Disconnect();
        // The rows match the earlier state exactly, so those two rewrites were undone as well.
        QCOMPARE(PermissionRows(fixture), saved);
        fixture.CloseDirect();

        TObjects users;
        users.Add({{QStringLiteral("ep_username"), QStringLiteral("carl")}, {QStringLiteral("ep_permission"), QStringLiteral("Read")}});
        repository.Connect();
        // Only carl is named, so anna's and bob's rows for a.tvk stay as they were, and carl gets
        // a new one.
        repository.SaveProjectPermissions(QStringLiteral("a.tvk"), users.List);
        repository.Disconnect();
        QList<QStringList> ofProject;
        // Rows for other projects are filtered out, so only a.tvk's rows are compared.
        for (const QStringList &row : PermissionRows(fixture))
            if (row.at(1) == QLatin1String("a.tvk"))
                ofProject.append(row);
        QCOMPARE(ofProject, (QList<QStringList>{{QStringLiteral("anna"), QStringLiteral("a.tvk"), QStringLiteral("No access")},
                                                {QStringLiteral("bob"), QStringLiteral("a.tvk"), QStringLiteral("No access")},
                                                {QStringLiteral("carl"), QStringLiteral("a.tvk"), QStringLiteral("Read")}}));
    });
}

void TestRepository::projects()
{
    PREPARE_FIXTURE();
    Guarded([&] {
        QVERIFY(AddProject(fixture, QStringLiteral("a.tvk"), QStringLiteral("Alpha"), QStringLiteral("3"), 2));
        QVERIFY(AddProject(fixture, QStringLiteral("b'q.tvk"), QStringLiteral("Beta"), QStringLiteral("1"), 1));
        QVERIFY(AddProject(fixture, QStringLiteral("c.tvk"), QStringLiteral("Gamma"), QStringLiteral("2"), 0));
        // The file name climbs out of the working folder; the status check below shows it does not
        // count.
        QVERIFY(AddProject(fixture, QStringLiteral("../evil.tvk"), QStringLiteral("Delta"), QStringLiteral("1"), 0));
        // anna's password is empty and her default is No access, so she sees only projects that
        // have a permission row for her.
        QVERIFY(AddUser(fixture, QStringLiteral("anna"), QString(), QStringLiteral("UPDPRJ=1"), QStringLiteral("No access")));
        QVERIFY(AddPermission(fixture, QStringLiteral("anna"), QStringLiteral("b'q.tvk"), QStringLiteral("read")));
        QVERIFY(AddPermission(fixture, QStringLiteral("anna"), QStringLiteral("c.tvk"), QStringLiteral("Read and update")));
        // admin has a permission row but no user row.
        QVERIFY(AddPermission(fixture, QStringLiteral("admin"), QStringLiteral("c.tvk"), QStringLiteral("Read")));
        fixture.CloseDirect();

        // Local copies: a.tvk current, b'q.tvk changed and older, c.tvk missing; the evil name
        // points at a file outside the working folder, which must not count.
        QTemporaryDir work;
        QDir().mkpath(work.filePath(QStringLiteral("projects")));
        const auto writeLocal = [&](const QString &Name, const QByteArray &Content) {
            QFile file(work.filePath(Name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(Content);
        };
        writeLocal(QStringLiteral("projects/a.tvk"), "<REPOSITORYVERSIONNUMBER>3</REPOSITORYVERSIONNUMBER>");
        writeLocal(QStringLiteral("projects/b'q.tvk"), "<REPOSITORYVERSIONNUMBER>0</REPOSITORYVERSIONNUMBER><REPOSITORYPROJECTCHANGED>");
        // Written one level above the projects folder, exactly where "../evil.tvk" points from the
        // working folder.
        writeLocal(QStringLiteral("evil.tvk"), "<REPOSITORYVERSIONNUMBER>1</REPOSITORYVERSIONNUMBER>");

        TQVRRepository repository;
        fixture.Configure(repository);
        // The working folder is where local copies are looked up for the status and local version
        // checks.
        repository.ConnectionSettings.SetValue(QStringLiteral("WORKINGFOLDER"), work.filePath(QStringLiteral("projects")));
        repository.Connect();
        repository.LogIn(QStringLiteral("anna"), QString());
        {
            TObjects list;
            // Traced: c.tvk and b'q.tvk have rows for anna; a.tvk and ../evil.tvk fall back to her
            // default No access and are left out. The remaining two come back ordered by project
            // name descending, Gamma before Beta.
            repository.GetProjects(list.List, QString(), true, false);
            QCOMPARE(list.Values(QStringLiteral("ep_projectfilename")), (QStringList{QStringLiteral("c.tvk"), QStringLiteral("b'q.tvk")}));
            // Stored permission texts are returned as stored, including the lower-case "read".
            QCOMPARE(list.Values(QStringLiteral("ep_permission")), (QStringList{QStringLiteral("Read and update"), QStringLiteral("read")}));
            // The lower-case "read" still resolves to permission value 1.
            QCOMPARE(repository.GetProjectPermission(QStringLiteral("b'q.tvk")), 1);
            // A project the user cannot access is reported as not found rather than as forbidden.
            QCOMPARE(FailureOf([&] { repository.GetProjectPermission(QStringLiteral("a.tvk")); }),
                     QStringLiteral("Project with file name \"a.tvk\" not found."));
        }
        {
            TObjects list;
            // admin has no user row, so every project without a row shows "Read and update". The
            // order follows project name descending: Gamma, Delta, Beta, Alpha.
            repository.GetProjects(list.List, QStringLiteral("admin"), false, true);
            QCOMPARE(list.Values(QStringLiteral("ep_projectfilename")),
                     (QStringList{QStringLiteral("c.tvk"), QStringLiteral("../evil.tvk"), QStringLiteral("b'q.tvk"), QStringLiteral("a.tvk")}));
            QCOMPARE(list.Values(QStringLiteral("ep_permission")),
                     (QStringList{QStringLiteral("Read"), QStringLiteral("Read and update"), QStringLiteral("Read and update"), QStringLiteral("Read and update")}));
            // Traced: c.tvk has no local file and ../evil.tvk may not leave the folder, so both
            // are Missing. b'q.tvk is at local version 0 against latest 1 and carries the changed
            // marker, so it is edited on both sides. a.tvk matches at 3, which gives an empty
            // status.
            QCOMPARE(list.Values(QStringLiteral("ep_projectstatus")),
                     (QStringList{QStringLiteral("Missing"), QStringLiteral("Missing"), QStringLiteral("Edited (Local and in repository)"), QString()}));
            // Missing copies report local version 0; the others report the number found in their
            // files.
            QCOMPARE(list.Values(QStringLiteral("ep_localversionnumber")),
                     (QStringList{QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("3")}));
        }

        TQVRNamedObject project(nullptr);
        repository.LoadProject(QStringLiteral("b'q.tvk"), project);
        QCOMPARE(project.ExtraProperties->GetValue(QStringLiteral("ep_projectname")), QStringLiteral("Beta"));
        QCOMPARE(project.ExtraProperties->GetValue(QStringLiteral("ep_projectdescription")), QStringLiteral("About Beta\r\nsecond line"));
        // LoadProject does not include the latest version among the loaded properties.
        QCOMPARE(project.ExtraProperties->IndexOf(QStringLiteral("ep_latestversion")), -1);
        project.ExtraProperties->SetValue(QStringLiteral("ep_projectname"), QStringLiteral("Beta'; drop table tvkrepo_projects; --"));
        // The property names the row, whatever file name is passed.
        repository.SaveProject(QStringLiteral("c.tvk"), project);
        // anna's rights are cleared in the table while the object keeps its log-on, so the next
        // write sees the stored rights.
        QVERIFY(fixture.Exec(UsersTable, QStringLiteral("update tvkrepo_users set userrights = '' where username = 'anna'")));
        fixture.CloseDirect();
        QCOMPARE(FailureOf([&] { repository.SaveProject(QStringLiteral("c.tvk"), project); }),
                 QStringLiteral("Insufficient rights to update a project. Please contact the repository administrator."));
        repository.Disconnect();
        // Only b'q.tvk changed; c.tvk, whose name was passed, still reads Gamma.
        QCOMPARE(fixture.Rows(ProjectsTable, QStringLiteral("select projectfilename, projectname from tvkrepo_projects order by projectfilename")),
                 (QList<QStringList>{{QStringLiteral("../evil.tvk"), QStringLiteral("Delta")},
                                     {QStringLiteral("a.tvk"), QStringLiteral("Alpha")},
                                     {QStringLiteral("b'q.tvk"), QStringLiteral("Beta'; drop table tvkrepo_projects; --")},
                                     {QStringLiteral("c.tvk"), QStringLiteral("Gamma")}}));

        // A latest version that is not a number: the message names the project it belongs to.
        QVERIFY(fixture.Exec(ProjectsTable, QStringLiteral("update tvkrepo_projects set latestversion = ? where projectfilename = ?"),
                             {QStringLiteral("3a"), QStringLiteral("a.tvk")}));
        fixture.CloseDirect();
        repository.Connect();
        {
            TObjects list;
            // The list call fails as a whole and names both the project and its file in the
            // message.
            QCOMPARE(FailureOf([&] { repository.GetProjects(list.List, QStringLiteral("admin"), false, true); }),
                     QStringLiteral("The latest version \"3a\" of the project \"Alpha\" (file \"a.tvk\") is not a whole number."));
        }
        repository.Disconnect();
    });
}

void TestRepository::renameAndDeleteProject()
{
    PREPARE_FIXTURE();
    Guarded([&] {
        QVERIFY(AddProject(fixture, QStringLiteral("a.tvk"), QStringLiteral("Alpha"), QStringLiteral("1"), 2));
        QVERIFY(AddProject(fixture, QStringLiteral("b'q.tvk"), QStringLiteral("Beta"), QStringLiteral("1"), 1));
        QVERIFY(AddProject(fixture, QStringLiteral("c.tvk"), QStringLiteral("Gamma"), QStringLiteral("1"), 2));
        QVERIFY(AddUser(fixture, QStringLiteral("anna"), QStringLiteral("pw1"), QStringLiteral("UPDPRJ=1;DELPRJ=1"), QStringLiteral("No access")));
        QVERIFY(AddPermission(fixture, QStringLiteral("anna"), QStringLiteral("b'q.tvk"), QStringLiteral("Read")));
        QVERIFY(AddPermission(fixture, QStringLiteral("anna"), QStringLiteral("c.tvk"), QStringLiteral("Read and update")));
        QVERIFY(AddPermission(fixture, QStringLiteral("bob"), QStringLiteral("c.tvk"), QStringLiteral("Read")));
        fixture.CloseDirect();

        TQVRRepository repository;
        fixture.Configure(repository);
        repository.Connect();
        repository.LogIn(QStringLiteral("anna"), QStringLiteral("pw1"));
        const auto failure = [&](const QString &From, const QString &To) {
            return FailureOf([&] { repository.RenameProject(From, To); });
        };
        // anna has no row for a.tvk and her default is No access, so the project counts as not
        // found.
        QCOMPARE(failure(QStringLiteral("a.tvk"), QStringLiteral("z.tvk")), QStringLiteral("Project with file name \"a.tvk\" not found."));
        // A Read row is enough to see b'q.tvk but not to rename it.
        QCOMPARE(failure(QStringLiteral("b'q.tvk"), QStringLiteral("z.tvk")), QStringLiteral("No permission to update project \"b'q.tvk\"."));
        QCOMPARE(failure(QStringLiteral("c.tvk"), QStringLiteral("c.tvk.bak")), QStringLiteral("File extension must be \".tvk\"."));
        // A new name with no extension at all is refused with the same message.
        QCOMPARE(failure(QStringLiteral("c.tvk"), QStringLiteral("c")), QStringLiteral("File extension must be \".tvk\"."));
        // Names that differ only in letter case count as identical.
        QCOMPARE(failure(QStringLiteral("c.tvk"), QStringLiteral("C.TVK")), QStringLiteral("Old file name and new file name are identical."));
        // The target name already belongs to another project.
        QCOMPARE(failure(QStringLiteral("c.tvk"), QStringLiteral("b'q.tvk")),
                 QStringLiteral("Can't rename project. A project with file name \"b'q.tvk\" already exists."));
        // Delete is refused for the same reason as rename, since anna only reads b'q.tvk.
        QCOMPARE(FailureOf([&] { repository.DeleteProject(QStringLiteral("b'q.tvk")); }),
                 QStringLiteral("No permission to delete project \"b'q.tvk\"."));
        // The upper-case ".TVK" extension is accepted; the quote and the comment marker check that
        // the name is bound, not pasted into SQL.
        const QString renamed = QStringLiteral("n'ew; --.TVK");
        // Renaming moves the project row, its two version rows and both permission rows, bob's
        // included, as the checks below show.
        repository.RenameProject(QStringLiteral("c.tvk"), renamed);
        const auto setRights = [&](const QString &Rights) {
            QVERIFY(fixture.Exec(UsersTable, QStringLiteral("update tvkrepo_users set userrights = ? where username = 'anna'"), {Rights}));
            fixture.CloseDirect();
        };
        // With DELPRJ only, the rename is refused for lack of UPDPRJ.
        setRights(QStringLiteral("DELPRJ=1"));
        QCOMPARE(failure(renamed, QStringLiteral("z.tvk")),
                 QStringLiteral("Insufficient rights to update a project. Please contact the repository administrator."));
        // With UPDPRJ only, the delete is refused for lack of DELPRJ.
        setRights(QStringLiteral("UPDPRJ=1"));
        QCOMPARE(FailureOf([&] { repository.DeleteProject(renamed); }),
                 QStringLiteral("Insufficient rights to delete a project. Please contact the repository administrator."));
        // Both rights are restored before the delete that follows the checks.
        setRights(QStringLiteral("UPDPRJ=1;DELPRJ=1"));
        repository.Disconnect();

        // The renamed file sorts last, after b'q.tvk.
        QCOMPARE(fixture.Rows(ProjectsTable, QStringLiteral("select projectfilename from tvkrepo_projects order by projectfilename")),
                 (QList<QStringList>{{QStringLiteral("a.tvk")}, {QStringLiteral("b'q.tvk")}, {renamed}}));
        QCOMPARE(fixture.Rows(VersionsTable, QStringLiteral("select prv_projectfilename from tvkrepo_projectversions order by prv_projectfilename")),
                 (QList<QStringList>{{QStringLiteral("a.tvk")}, {QStringLiteral("a.tvk")}, {QStringLiteral("b'q.tvk")}, {renamed}, {renamed}}));
        QCOMPARE(PermissionRows(fixture), (QList<QStringList>{{QStringLiteral("anna"), QStringLiteral("b'q.tvk"), QStringLiteral("Read")},
                                                              {QStringLiteral("anna"), renamed, QStringLiteral("Read and update")},
                                                              {QStringLiteral("bob"), renamed, QStringLiteral("Read")}}));
        fixture.CloseDirect();

        repository.Connect();
        // Deleting removes the versions and the permission rows that name the project, not only
        // the project row.
        repository.DeleteProject(renamed);
        repository.Disconnect();
        QCOMPARE(fixture.Rows(ProjectsTable, QStringLiteral("select projectfilename from tvkrepo_projects order by projectfilename")),
                 (QList<QStringList>{{QStringLiteral("a.tvk")}, {QStringLiteral("b'q.tvk")}}));
        QCOMPARE(fixture.Rows(VersionsTable, QStringLiteral("select prv_projectfilename from tvkrepo_projectversions order by prv_projectfilename")),
                 (QList<QStringList>{{QStringLiteral("a.tvk")}, {QStringLiteral("a.tvk")}, {QStringLiteral("b'q.tvk")}}));
        QCOMPARE(PermissionRows(fixture), (QList<QStringList>{{QStringLiteral("anna"), QStringLiteral("b'q.tvk"), QStringLiteral("Read")}}));
    });
}

void TestRepository::duplicatePermissionRows_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QStringList>("rows");
    for (const QString &engine : RepositoryEngines()) {
        // Two orders per engine, so the result cannot depend on which duplicate row the database
        // returns first.
        QTest::newRow(qPrintable(engine + QStringLiteral(" stricter last")))
            << engine << QStringList{QStringLiteral("Read and update"), QStringLiteral("No access")};
        QTest::newRow(qPrintable(engine + QStringLiteral(" stricter first")))
            << engine << QStringList{QStringLiteral("No access"), QStringLiteral("Read and update")};
    }
}

// Old data may hold two rows for one user and project: the stricter counts, whichever the
// database gives first, and a save of that permission leaves one row.
void TestRepository::duplicatePermissionRows()
{
    QFETCH(QStringList, rows);
    PREPARE_FIXTURE();
    Guarded([&] {
        QVERIFY(AddProject(fixture, QStringLiteral("p1.tvk"), QStringLiteral("P1"), QStringLiteral("1"), 0));
        // frank's default is Read and update, so only the duplicate rows can produce No access.
        QVERIFY(AddUser(fixture, QStringLiteral("frank"), QStringLiteral("frank1"), QString(), QStringLiteral("Read and update")));
        for (const QString &permission : rows)
            QVERIFY(AddPermission(fixture, QStringLiteral("frank"), QStringLiteral("p1.tvk"), permission));
        fixture.CloseDirect();

        TQVRRepository repository;
        fixture.Configure(repository);
        repository.Connect();
        // The empty password works because the fresh repository's superuser password is still
        // empty.
        repository.LogIn(QStringLiteral("admin"), QString());
        TObjects projects;
        repository.GetProjects(projects.List, QStringLiteral("frank"), false, false);
        // One project, one object: the duplicates merge, and the stricter No access wins.
        QCOMPARE(projects.Values(QStringLiteral("ep_permission")), QStringList{QStringLiteral("No access")});
        TObjects users;
        repository.GetUsers(users.List, QStringLiteral("p1.tvk"));
        // Listing users of p1.tvk shows the same merged value for frank.
        QCOMPARE(users.Values(QStringLiteral("ep_permission")), QStringList{QStringLiteral("No access")});

        projects.List.Items(0)->ExtraProperties->SetValue(QStringLiteral("ep_permission"), QStringLiteral("Read"));
        // Saving the one permission replaces both old rows with a single Read row.
        repository.SaveUserPermissions(QStringLiteral("frank"), projects.List);
        repository.Disconnect();
        QCOMPARE(PermissionRows(fixture), (QList<QStringList>{{QStringLiteral("frank"), QStringLiteral("p1.tvk"), QStringLiteral("Read")}}));
    });
}

// Builds main around a QCoreApplication with no GUI. The moc include on the next line is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestRepository)
#include "tst_repository.moc"
