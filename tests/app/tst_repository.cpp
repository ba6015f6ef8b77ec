#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest>

#include "zDBConnection.h"
#include "zMiscUtils.h"
#include "zNamedObject.h"
#include "zQVRException.h"
#include "zRepository.h"

// The repository object against real repository databases: the local engine, SQLite and the
// servers that tools/test-servers.sh starts. Each test gets a fresh, empty repository; the
// fixture reads and writes the tables directly, beside the object under test.

namespace {

QString Env(const char *Name)
{
    return qEnvironmentVariable(Name);
}

QString FailureOf(const std::function<void()> &Work)
{
    try {
        Work();
    } catch (const EQVRException &e) {
        return e.Message();
    }
    return QStringLiteral("<no exception>");
}

TUserRights Set(std::initializer_list<int> Indexes)
{
    TUserRights rights = 0;
    for (int i : Indexes)
        rights |= UserRightBit(i);
    return rights;
}

QStringList SchemaStatements(const QString &System)
{
    QFile file(qEnvironmentVariable("CORVANTHE_SOURCE_DIR") + QStringLiteral("/data/schema/repository-")
               + System + QStringLiteral(".sql"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n'))
        if (!line.trimmed().startsWith(QLatin1String("--")))
            lines.append(line);
    QStringList statements;
    for (const QString &statement : lines.join(u'\n').split(u';'))
        if (!statement.trimmed().isEmpty())
            statements.append(statement.trimmed());
    return statements;
}

// Statements without values run as they are: some servers cannot prepare DDL.
bool RunStatement(QSqlQuery &Query, const QString &SQL, const QVariantList &Binds)
{
    if (Binds.isEmpty())
        return Query.exec(SQL);
    Query.prepare(SQL);
    for (const QVariant &bind : Binds)
        Query.addBindValue(bind);
    return Query.exec();
}

const QStringList Engines = {QStringLiteral("local"), QStringLiteral("sqlite"),
                             QStringLiteral("postgresql"), QStringLiteral("mariadb"),
                             QStringLiteral("firebird")};

// One empty repository database of an engine, and direct access to its tables.
class TRepositoryFixture
{
public:
    explicit TRepositoryFixture(const QString &AEngine) : Engine(AEngine) {}
    ~TRepositoryFixture() { CloseDirect(); }

    const QString Engine;

    // False with the reason when the engine's server is not there.
    bool Prepare(QString &Missing);
    void Configure(TQVRRepository &Repository) const { Repository.ConnectionSettings.Assign(FSettings); }
    bool IsSQLiteBased() const { return Engine == QLatin1String("local") || Engine == QLatin1String("sqlite"); }

    // Records a test failure and gives false when the statement fails.
    bool Exec(const QString &Table, const QString &SQL, const QVariantList &Binds = {});
    QList<QStringList> Rows(const QString &Table, const QString &SQL, const QVariantList &Binds = {});
    QString Value(const QString &Table, const QString &SQL, const QVariantList &Binds = {})
    {
        const auto rows = Rows(Table, SQL, Binds);
        return rows.isEmpty() ? QStringLiteral("<no row>") : rows.first().value(0);
    }
    // What the servers' column widths refuse, refused on the SQLite-based engines too.
    void LimitLength(const QString &Table, const QString &Column, int Length);
    void CloseDirect();

private:
    QTemporaryDir FDir;
    TQVRSettingsList FSettings;
    QString FDatabase; // file or folder of the file-based engines
    QStringList FConnections;

    QSqlDatabase Direct(const QString &Table);
};

bool TRepositoryFixture::Prepare(QString &Missing)
{
    const QString buildDir = Env("CORVANTHE_BUILD_DIR");
    if (Engine == QLatin1String("local")) {
        FDatabase = FDir.path() + QStringLiteral("/repository/");
        QDir().mkpath(FDatabase);
        const QDir schema(buildDir + QStringLiteral("/localrepositoryschema"));
        for (const QString &name : schema.entryList(QDir::Files))
            QFile::copy(schema.filePath(name), FDatabase + name);
        FSettings.SetValue(QStringLiteral("DATABASEDIRECTORY"), FDatabase);
        FSettings.SetValue(QStringLiteral("DBID"), EvalRepositoryDBID);
        if (!QFileInfo::exists(FDatabase + QStringLiteral("tvkrepo_settings.dat"))) {
            Missing = QStringLiteral("the build tree has no local repository template");
            return false;
        }
        return true;
    }
    QString prefix;
    QString dbid;
    if (Engine == QLatin1String("sqlite")) {
        FDatabase = FDir.path() + QStringLiteral("/repository.db");
        FSettings.SetValue(QStringLiteral("DATABASEFILE"), FDatabase);
        FSettings.SetValue(QStringLiteral("DBID"), QStringLiteral("sqlite3"));
    } else {
        prefix = Engine == QLatin1String("postgresql") ? QStringLiteral("CORVANTHE_PG_")
                 : Engine == QLatin1String("mariadb")  ? QStringLiteral("CORVANTHE_MYSQL_")
                                                       : QStringLiteral("CORVANTHE_FB_");
        const QString database = qEnvironmentVariable(qPrintable(prefix + QStringLiteral("DATABASE")));
        if (database.isEmpty()) {
            Missing = prefix + QStringLiteral("DATABASE is not set (tools/test-servers.sh start)");
            return false;
        }
        const auto env = [&](const char *Name) { return qEnvironmentVariable(qPrintable(prefix + QLatin1String(Name))); };
        if (Engine == QLatin1String("firebird")) {
            // The embedded engine opens a file: a copy of the fixture database is ours alone.
            FDatabase = FDir.path() + QStringLiteral("/repository.fdb");
            if (!QFile::copy(database, FDatabase)) {
                Missing = QStringLiteral("cannot copy ") + database;
                return false;
            }
            FSettings.SetValue(QStringLiteral("DATABASENAME"),
                               env("HOST").isEmpty() ? FDatabase : env("HOST") + u':' + FDatabase);
            FSettings.SetValue(QStringLiteral("DBID"), QStringLiteral("firebird25"));
        } else {
            FSettings.SetValue(QStringLiteral("HOST"), env("HOST"));
            FSettings.SetValue(QStringLiteral("PORT"), env("PORT"));
            FSettings.SetValue(QStringLiteral("DATABASENAME"), database);
            FSettings.SetValue(QStringLiteral("DBID"), Engine == QLatin1String("postgresql")
                                                           ? QStringLiteral("postgresql9")
                                                           : QStringLiteral("mysql5"));
        }
        FSettings.SetValue(QStringLiteral("USERNAME"), env("USER"));
        FSettings.SetValue(QStringLiteral("PASSWORD"), env("PASSWORD"));
    }
    const QString system = Engine == QLatin1String("mariadb") ? QStringLiteral("mysql") : Engine;
    if (Engine == QLatin1String("postgresql") || Engine == QLatin1String("mariadb")) {
        for (const QString &table : {QStringLiteral("tvkrepo_projectversions"), QStringLiteral("tvkrepo_projects"),
                                     QStringLiteral("tvkrepo_permissions"), QStringLiteral("tvkrepo_users"),
                                     QStringLiteral("tvkrepo_settings")})
            if (!Exec(QString(), QStringLiteral("drop table if exists ") + table))
                return true; // the failure is recorded
    }
    for (const QString &statement : SchemaStatements(system))
        if (!Exec(QString(), statement))
            return true;
    return true;
}

QSqlDatabase TRepositoryFixture::Direct(const QString &Table)
{
    const QString name = QStringLiteral("fixture-%1-%2").arg(Engine, Engine == QLatin1String("local") ? Table : QString());
    if (QSqlDatabase::contains(name))
        return QSqlDatabase::database(name);
    QSqlDatabase db;
    if (IsSQLiteBased()) {
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(Engine == QLatin1String("local") ? FDatabase + Table + QStringLiteral(".dat") : FDatabase);
    } else {
        db = QSqlDatabase::addDatabase(Engine == QLatin1String("postgresql") ? QStringLiteral("QPSQL")
                                       : Engine == QLatin1String("mariadb")  ? QStringLiteral("QMYSQL")
                                                                             : QStringLiteral("QIBASE"),
                                       name);
        db.setDatabaseName(FSettings.GetValue(QStringLiteral("DATABASENAME")));
        db.setHostName(FSettings.GetValue(QStringLiteral("HOST")));
        if (!FSettings.GetValue(QStringLiteral("PORT")).isEmpty())
            db.setPort(FSettings.GetValue(QStringLiteral("PORT")).toInt());
        db.setUserName(FSettings.GetValue(QStringLiteral("USERNAME")));
        db.setPassword(FSettings.GetValue(QStringLiteral("PASSWORD")));
    }
    FConnections.append(name);
    if (!db.open())
        qWarning("fixture connection failed: %s", qPrintable(db.lastError().text()));
    return db;
}

void TRepositoryFixture::CloseDirect()
{
    for (const QString &name : std::as_const(FConnections)) {
        {
            QSqlDatabase db = QSqlDatabase::database(name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
    FConnections.clear();
}

bool TRepositoryFixture::Exec(const QString &Table, const QString &SQL, const QVariantList &Binds)
{
    QSqlQuery query(Direct(Table));
    if (RunStatement(query, SQL, Binds))
        return true;
    QTest::qFail(qPrintable(QStringLiteral("fixture statement failed: %1: %2").arg(SQL, query.lastError().text())),
                 __FILE__, __LINE__);
    return false;
}

QList<QStringList> TRepositoryFixture::Rows(const QString &Table, const QString &SQL, const QVariantList &Binds)
{
    QList<QStringList> rows;
    QSqlQuery query(Direct(Table));
    if (!RunStatement(query, SQL, Binds)) {
        qWarning("fixture query failed: %s: %s", qPrintable(SQL), qPrintable(query.lastError().text()));
        return rows;
    }
    while (query.next()) {
        QStringList row;
        for (int i = 0; i < query.record().count(); ++i)
            row.append(query.value(i).toString());
        rows.append(row);
    }
    return rows;
}

void TRepositoryFixture::LimitLength(const QString &Table, const QString &Column, int Length)
{
    if (!IsSQLiteBased())
        return;
    (void)Exec(Table, QStringLiteral("create trigger %1_%2_length before insert on %1 when length(new.%2) > %3 "
                               "begin select raise(abort, 'value too long for %2'); end")
                    .arg(Table, Column)
                    .arg(Length));
}

// Runs a test body so that an unexpected exception fails this test rather than ending the run.
void Guarded(const std::function<void()> &Body)
{
    try {
        Body();
    } catch (const EQVRException &e) {
        QTest::qFail(qPrintable(QStringLiteral("unexpected exception: ") + e.Message()), __FILE__, __LINE__);
    }
}

void AddEngineRows()
{
    QTest::addColumn<QString>("engine");
    for (const QString &engine : Engines)
        QTest::newRow(qPrintable(engine)) << engine;
}

} // namespace

// Opens a fresh repository of the row's engine as `fixture`, skipping (or, in CI, failing)
// when its server is missing.
#define PREPARE_FIXTURE()                                                                          \
    QFETCH(QString, engine);                                                                       \
    TRepositoryFixture fixture(engine);                                                            \
    {                                                                                              \
        QString missing;                                                                           \
        if (!fixture.Prepare(missing)) {                                                           \
            if (qEnvironmentVariableIsSet("CI"))                                                   \
                QFAIL(qPrintable(missing));                                                        \
            QSKIP(qPrintable(missing));                                                            \
        }                                                                                          \
        if (QTest::currentTestFailed())                                                            \
            return;                                                                                \
    }

class TestRepository : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void connectCreatesSettings_data() { AddEngineRows(); }
    void connectCreatesSettings();
    void versionCheck_data();
    void versionCheck();
    void settingsPassCap_data();
    void settingsPassCap();
    void settingRollback_data() { AddEngineRows(); }
    void settingRollback();
};

void TestRepository::initTestCase()
{
    SetAppFolder(Env("CORVANTHE_BUILD_DIR") + u'/');
    ResetPasswordAlphabets();
}

void TestRepository::connectCreatesSettings()
{
    PREPARE_FIXTURE();
    Guarded([&] {
        TQVRRepository repository;
        fixture.Configure(repository);
        repository.Disconnect(); // nothing to close yet
        repository.Connect();
        QCOMPARE(repository.Settings.GetValue(QStringLiteral("databaseversion")), QStringLiteral("1"));
        QVERIFY(repository.Settings.IndexOf(QStringLiteral("superuser")) >= 0);
        QCOMPARE(repository.Settings.GetValue(QStringLiteral("superuser")), QString());
        QCOMPARE(repository.Settings.GetValue(QStringLiteral("defaultuserrights")),
                 QStringLiteral("ADDUSR=1;DELUSR=1;UPDUSR=1;ADDPRJ=1;DELPRJ=1;UPDPRJ=1;OPENPRJ=1"));
        QCOMPARE(repository.GetDefaultUserRights(), Set({2, 3, 4, 5, 6, 7, 8}));
        repository.Disconnect();
        QVERIFY(!repository.Connection);

        // A second connection finds the three rows and adds none.
        repository.Connect();
        QVERIFY(repository.Connection);
        repository.Disconnect();
        const auto rows = fixture.Rows(QStringLiteral("tvkrepo_settings"),
                                       QStringLiteral("select settingname, settingvalue from tvkrepo_settings order by settingname"));
        QCOMPARE(rows, (QList<QStringList>{
                           {QStringLiteral("databaseversion"), QStringLiteral("1")},
                           {QStringLiteral("defaultuserrights"),
                            QStringLiteral("ADDUSR=1;DELUSR=1;UPDUSR=1;ADDPRJ=1;DELPRJ=1;UPDPRJ=1;OPENPRJ=1")},
                           {QStringLiteral("superuser"), QString()}}));
    });
}

void TestRepository::versionCheck_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("message");
    const QString prefix = QStringLiteral("The repository database and the application that connects to the database are not compatible. ");
    const QString newer = prefix + QStringLiteral("The repository database is newer than the application. You must update the application.");
    const QString older = prefix + QStringLiteral("The repository database is older than the application. You must update the repository database.");
    for (const QString &engine : Engines) {
        QTest::newRow(qPrintable(engine + QStringLiteral(" 2"))) << engine << "2" << newer;
        QTest::newRow(qPrintable(engine + QStringLiteral(" 0"))) << engine << "0" << older;
        QTest::newRow(qPrintable(engine + QStringLiteral(" abc"))) << engine << "abc" << older;
        QTest::newRow(qPrintable(engine + QStringLiteral(" blank"))) << engine << " " << QString();
        QTest::newRow(qPrintable(engine + QStringLiteral(" 1 with blanks"))) << engine << " 1 " << QString();
    }
}

void TestRepository::versionCheck()
{
    PREPARE_FIXTURE();
    Guarded([&] {
        QFETCH(QString, stored);
        QFETCH(QString, message);
        fixture.Exec(QStringLiteral("tvkrepo_settings"),
                     QStringLiteral("insert into tvkrepo_settings (settingname, settingvalue) values (?, ?)"),
                     {QStringLiteral("databaseversion"), stored});
        fixture.CloseDirect();
        TQVRRepository repository;
        fixture.Configure(repository);
        const QString got = FailureOf([&] { repository.Connect(); });
        repository.Disconnect();
        QCOMPARE(got, message.isEmpty() ? QStringLiteral("<no exception>") : message);
        // The stored version is replaced only when it is blank.
        const QString now = fixture.Value(QStringLiteral("tvkrepo_settings"),
                                          QStringLiteral("select settingvalue from tvkrepo_settings where settingname='databaseversion'"));
        QCOMPARE(now, stored.trimmed().isEmpty() ? QStringLiteral("1") : stored);
    });
}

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
        fixture.Exec(table, QStringLiteral("create table insertlog (settingname varchar(100))"));
        fixture.Exec(table, QStringLiteral("create trigger vanish after insert on tvkrepo_settings begin "
                                           "insert into insertlog values (new.settingname); "
                                           "delete from tvkrepo_settings where settingname = new.settingname; end"));
        fixture.CloseDirect();
        TQVRRepository repository;
        fixture.Configure(repository);
        const QString message = FailureOf([&] { repository.Connect(); });
        repository.Disconnect();
        QVERIFY2(message.endsWith(QStringLiteral("The repository database is older than the application. You must update the repository database.")),
                 qPrintable(message));
        QCOMPARE(repository.Settings.Count(), 0);
        const auto rows = fixture.Rows(table, QStringLiteral("select settingname, count(*) from insertlog group by settingname order by settingname"));
        QCOMPARE(rows, (QList<QStringList>{{QStringLiteral("databaseversion"), QStringLiteral("10")},
                                           {QStringLiteral("defaultuserrights"), QStringLiteral("10")},
                                           {QStringLiteral("superuser"), QStringLiteral("10")}}));
    });
}

void TestRepository::settingRollback()
{
    PREPARE_FIXTURE();
    Guarded([&] {
        fixture.LimitLength(QStringLiteral("tvkrepo_settings"), QStringLiteral("settingvalue"), 2000);
        fixture.CloseDirect();
        TQVRRepository repository;
        fixture.Configure(repository);
        repository.Connect();
        repository.SetRepositorySetting(QStringLiteral("superuser"), QStringLiteral("kept"));
        // The insert fails after the delete ran: the old row must survive.
        const QString message = FailureOf([&] {
            repository.SetRepositorySetting(QStringLiteral("superuser"), QString(3000, u'x'));
        });
        QVERIFY(message != QLatin1String("<no exception>"));
        repository.Disconnect();
        if (engine == QLatin1String("firebird"))
            QEXPECT_FAIL("", "the Firebird driver runs every statement in its one connection transaction and offers none of its own", Continue);
        QCOMPARE(fixture.Value(QStringLiteral("tvkrepo_settings"),
                               QStringLiteral("select settingvalue from tvkrepo_settings where settingname='superuser'")),
                 QStringLiteral("kept"));
    });
}

QTEST_GUILESS_MAIN(TestRepository)
#include "tst_repository.moc"
