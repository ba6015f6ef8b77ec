#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QFileDevice>
#include <QFileInfo>
#include <QIODevice>
#include <QScopeGuard>

#include <csignal>
#include <cstdio>
#include <memory>

#include <sys/stat.h>

#include "zFileUtils.h"
#include "zGlobals.h"
#include "zLocalTableEngine.h"
#include "zMiscUtils.h"
#include "zQVRException.h"
#include "zRegistryUtils.h"
#include "zRepository.h"
#include "RepositorySupport.h"
#include "zSecretStore.h"

namespace {

const QByteArray TableHeader("SQLite format 3\0", 16);

QByteArray ReadAll(const QString &FileName)
{
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return file.readAll();
}

void WriteFile(const QString &FileName, const QByteArray &Content)
{
    QFile file(FileName);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(FileName));
    file.write(Content);
}


// The permission bits of a file or folder; -1 when it is not there.
int ModeOf(const QString &Path)
{
    struct stat info{};
    return ::stat(QFile::encodeName(Path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

QString RepositoryKey()
{
    return AppRegistryKey + QStringLiteral("\\RepositoryDatabase");
}

// A start of the program in a process of its own, up to the local repository and a first save:
// this test program run with these variables set.
const char *const StartVariable = "CORVANTHE_LOCAL_REPOSITORY_START";   // the program folder
const char *const KillAtVariable = "CORVANTHE_LOCAL_REPOSITORY_KILL_AT"; // ended at this step (from 1)
const char *const GoVariable = "CORVANTHE_LOCAL_REPOSITORY_GO";         // starts once this file is there
const char *const UserVariable = "CORVANTHE_LOCAL_REPOSITORY_USER";     // then adds this user as "admin"

void UseProgramKey()
{
    AppRegistryKey = QStringLiteral("SOFTWARE\\Quellomar\\Quellomar Corvanthe V1");
}

// Logs on to the local repository as "admin", finds the users of the list there and adds a user
// of that name: the message of what failed, empty when it worked.
QString LogOnAndAddUser(const QString &UserName, const QStringList &Present = {})
{
    try {
        TQVRRepository repository;
        LoadRepositorySettings(repository.ConnectionSettings);
        repository.Connect();
        const auto disconnect = qScopeGuard([&] { repository.Disconnect(); });
        repository.LogIn(QStringLiteral("admin"), QString());
        for (const QString &name : Present)
            if (repository.IsUserNameFree(name))
                return QStringLiteral("the user \"%1\" is not there").arg(name);
        TQVRNamedObject user(nullptr);
        user.ExtraProperties->SetValue(EpUserName, UserName);
        user.ExtraProperties->SetValue(EpUserPassword, QStringLiteral("pw1"));
        user.ExtraProperties->SetValue(EpUserRights, QString());
        user.ExtraProperties->SetValue(EpDefaultPermission, QStringLiteral("Read"));
        repository.SaveUser(QString(), user);
        if (repository.IsUserNameFree(UserName))
            return QStringLiteral("the user was saved but is not there");
    } catch (const EQVRException &e) {
        return e.Message();
    }
    return QString();
}

int RunStart()
{
    UseProgramKey();
    SetAppFolder(qEnvironmentVariable(StartVariable));
    SetSecretStore(std::make_unique<TQVRMemorySecretStore>());
    const int killAt = qEnvironmentVariableIntValue(KillAtVariable);
    int steps = 0;
    SetLocalRepositoryStepHook([&](const QString &What) {
        std::printf("STEP %s\n", qPrintable(What));
        std::fflush(stdout);
        if (++steps == killAt)
            std::raise(SIGKILL);
    });
    const QString go = qEnvironmentVariable(GoVariable);
    while (!go.isEmpty() && !QFileInfo::exists(go))
        QThread::usleep(200);
    const auto say = [](const char *Kind, QString Text) {
        Text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
        std::printf("%s %s\n", Kind, qPrintable(Text));
    };
    try {
        const QString notice = PrepareLocalRepository();
        if (!notice.isEmpty())
            say("NOTICE", notice);
    } catch (const EQVRException &e) {
        say("ERROR", e.Message());
        return 0;
    }
    const QString user = qEnvironmentVariable(UserVariable);
    if (!user.isEmpty()) {
        const QString failure = LogOnAndAddUser(user);
        say(failure.isEmpty() ? "ADDED" : "ERROR", failure.isEmpty() ? user : failure);
    }
    return 0;
}

// What a start in a process of its own told.
struct TStartRun
{
    bool Killed = false;
    QStringList Steps;
    QStringList Notices;
    QStringList Errors;
    QStringList Added;
};

} // namespace

class TestLocalRepository : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> FAppDir;
    QString FTemplate;
    QStringList FTemplateFiles;

    // The local repository folder of this test run, emptied before every test.
    QString LocalRoot() const { return GetLocalAppDataFolder() + QStringLiteral("Quellomar"); }
    void MakeTemplate(const QStringList &Skip = {});
    QStringList LocalFiles() const;
    // The folder is its owner's only (0700), and so is every file in it (0600).
    void VerifyPrivate() const;
    // The template the program brings, whose tables a log-on can read.
    void UseRealTemplate();
    // A local repository folder of the kind a start may find, by the name of a case; the files
    // in it that a start must keep as backups, with their content.
    QHash<QString, QByteArray> MakeStartingPoint(const QString &Kind);
    std::unique_ptr<QProcess> LaunchStart(int KillAt, const QString &Go = QString(), const QString &User = QString());
    TStartRun FinishStart(QProcess &Process);
    // The local repository folder holds its tables and exactly these backups, and nothing that a
    // start leaves while it works is there or beside it.
    void VerifyFiles(const QHash<QString, QByteArray> &Backups);
    // So, and its tables are as the template made them, its user's only.
    void VerifyMadeFromTemplate(const QHash<QString, QByteArray> &Backups);

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void firstStartCopiesTemplate();
    void secondStartCopiesNothing();
    void readOnlyRepositoryStaysReadOnly_data();
    void readOnlyRepositoryStaysReadOnly();
    void missingTableKeepsBackups_data();
    void missingTableKeepsBackups();
    void startEndedAtEachStep_data();
    void startEndedAtEachStep();
    void twoStartsAtOnce_data();
    void twoStartsAtOnce();
    void startWaitsForAnotherAtMostItsBound();
    void badTemplate_data();
    void badTemplate();
    void folderThatCannotBeMade();
    void settingsOfLocalRepository();
    void settingsOfServerRepository();
    void workingFolder_data();
    void workingFolder();
    void blankDBIDIsNotConfigured();
    void passwordMovesToSecretStore();
    void passwordStaysWithoutSecretStore();
    void writePasswordLeavesNoClearCopy();
    void evaluationAndConfigured_data();
    void evaluationAndConfigured();
};

void TestLocalRepository::initTestCase()
{
    UseProgramKey();
    FAppDir = std::make_unique<QTemporaryDir>();
    QVERIFY(FAppDir->isValid());
    // The program folder of these tests: the generated definitions beside a template of our own.
    const QString buildDir = qEnvironmentVariable("CORVANTHE_BUILD_DIR");
    QVERIFY(!buildDir.isEmpty());
    const QDir definitions(buildDir + QStringLiteral("/definitions"));
    QVERIFY2(definitions.exists(), "the build tree has no definitions folder");
    QDir().mkpath(FAppDir->filePath(QStringLiteral("definitions")));
    for (const QString &name : definitions.entryList(QDir::Files))
        QVERIFY(QFile::copy(definitions.filePath(name),
                            FAppDir->filePath(QStringLiteral("definitions/") + name)));
    SetAppFolder(FAppDir->path() + u'/');
    FTemplate = FAppDir->filePath(QStringLiteral("localrepositoryschema"));
}

void TestLocalRepository::MakeTemplate(const QStringList &Skip)
{
    QDir(FTemplate).removeRecursively();
    QDir().mkpath(FTemplate);
    FTemplateFiles.clear();
    for (const QString &table : RepositoryTableNames) {
        const QString name = table + QStringLiteral(".dat");
        if (Skip.contains(name))
            continue;
        WriteFile(FTemplate + u'/' + name, TableHeader + "template " + table.toUtf8());
        FTemplateFiles.append(name);
    }
    // The engine's further files travel along.
    WriteFile(FTemplate + QStringLiteral("/engine.cfg"), "template settings");
    FTemplateFiles.append(QStringLiteral("engine.cfg"));
    FTemplateFiles.sort();
}

QStringList TestLocalRepository::LocalFiles() const
{
    QStringList files = QDir(LocalRepositoryFolder).entryList(QDir::Files, QDir::Name);
    return files;
}

void TestLocalRepository::VerifyPrivate() const
{
    QCOMPARE(ModeOf(LocalRepositoryFolder), 0700);
    const QStringList files = QDir(LocalRepositoryFolder).entryList(QDir::Files | QDir::Hidden);
    QVERIFY(!files.isEmpty());
    for (const QString &name : files)
        QVERIFY2(ModeOf(LocalRepositoryFolder + name) == 0600, qPrintable(name));
}

void TestLocalRepository::init()
{
    QDir(LocalRoot()).removeRecursively();
    QFile::remove(LocalRoot());
    TRegistry registry;
    registry.DeleteKey(QStringLiteral("\\") + RepositoryKey());
    LocalRepositoryFolder.clear();
    SetSecretStore(std::make_unique<TQVRMemorySecretStore>());
    MakeTemplate();
}

void TestLocalRepository::cleanup()
{
    // Never reach the real keychain from a test.
    SetSecretStore(std::make_unique<TQVRMemorySecretStore>());
}

void TestLocalRepository::firstStartCopiesTemplate()
{
    // Left in the template by an engine that read it: the engine makes its own where it runs.
    WriteFile(FTemplate + u'/' + TLocalTableConnection::EngineFileName, QByteArray());
    QCOMPARE(PrepareLocalRepository(), QString()); // nothing was there to tell about
    QVERIFY(!QFileInfo::exists(LocalRepositoryFolder + TLocalTableConnection::EngineFileName));
    QCOMPARE(LocalRepositoryFolder, GetLocalAppDataFolder() + QStringLiteral("Quellomar/Repository/"));
    QCOMPARE(LocalFiles(), FTemplateFiles);
    for (const QString &name : FTemplateFiles)
        QCOMPARE(ReadAll(LocalRepositoryFolder + name), ReadAll(FTemplate + u'/' + name));
    VerifyPrivate();
}

void TestLocalRepository::secondStartCopiesNothing()
{
    PrepareLocalRepository();
    WriteFile(LocalRepositoryFolder + QStringLiteral("tvkrepo_users.dat"), TableHeader + "users of mine");
    QFile::remove(FTemplate + QStringLiteral("/engine.cfg"));
    WriteFile(FTemplate + QStringLiteral("/tvkrepo_users.dat"), TableHeader + "new template");
    // A repository that an earlier version left readable by others is made private.
    const auto everyone = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    QVERIFY(QFile::setPermissions(LocalRepositoryFolder, everyone | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther));
    QVERIFY(QFile::setPermissions(LocalRepositoryFolder + QStringLiteral("tvkrepo_users.dat"), everyone));
    QCOMPARE(PrepareLocalRepository(), QString());
    VerifyPrivate();
    QCOMPARE(ReadAll(LocalRepositoryFolder + QStringLiteral("tvkrepo_users.dat")),
             TableHeader + "users of mine");
    QCOMPARE(LocalFiles(), FTemplateFiles);
}

void TestLocalRepository::readOnlyRepositoryStaysReadOnly_data()
{
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<int>("fileMode");
    QTest::addColumn<int>("folderAfter");
    QTest::addColumn<int>("fileAfter");
    QTest::newRow("its owner's only") << 0500 << 0400 << 0500 << 0400;
    QTest::newRow("others may read") << 0555 << 0444 << 0500 << 0400;
}

// A start takes away only what others may do: the owner's own bits are his, and a repository
// he made read-only is logged on to read-only. The modes are compared, so this holds also for
// the superuser, whom the bits do not stop.
void TestLocalRepository::readOnlyRepositoryStaysReadOnly()
{
    QFETCH(int, folderMode);
    QFETCH(int, fileMode);
    QFETCH(int, folderAfter);
    QFETCH(int, fileAfter);
    PrepareLocalRepository();
    const QString folder = QDir::cleanPath(LocalRepositoryFolder);
    const QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    QVERIFY(!files.isEmpty());
    const auto restore = qScopeGuard([&] { ::chmod(QFile::encodeName(folder).constData(), 0700); });
    for (const QString &name : files)
        QCOMPARE(::chmod(QFile::encodeName(folder + u'/' + name).constData(), mode_t(fileMode)), 0);
    QCOMPARE(::chmod(QFile::encodeName(folder).constData(), mode_t(folderMode)), 0);

    QCOMPARE(PrepareLocalRepository(), QString());
    QCOMPARE(ModeOf(folder), folderAfter);
    for (const QString &name : files)
        QVERIFY2(ModeOf(folder + u'/' + name) == fileAfter, qPrintable(name));
}

void TestLocalRepository::missingTableKeepsBackups_data()
{
    QTest::addColumn<QString>("missing");
    QTest::newRow("projects") << "tvkrepo_projects.dat";
    QTest::newRow("settings") << "tvkrepo_settings.dat";
}

void TestLocalRepository::missingTableKeepsBackups()
{
    QFETCH(QString, missing);
    PrepareLocalRepository();
    WriteFile(LocalRepositoryFolder + QStringLiteral("tvkrepo_users.dat"), TableHeader + "users of mine");
    WriteFile(LocalRepositoryFolder + QStringLiteral("tvkrepo_users.dat.bak"), TableHeader + "older backup");
    WriteFile(LocalRepositoryFolder + QStringLiteral("engine.cfg"), "settings of mine");
    QVERIFY(QFile::remove(LocalRepositoryFolder + missing));
    // The user is told that the repository was made anew, why, and where the previous files are.
    const QString notice = PrepareLocalRepository();
    QVERIFY2(notice.startsWith(QStringLiteral("The table file \"%1\" of the local repository was missing, so the "
                                              "local repository was made anew")
                                   .arg(missing)),
             qPrintable(notice));
    QVERIFY2(notice.contains(QDir::toNativeSeparators(QDir::cleanPath(LocalRepositoryFolder))), qPrintable(notice));
    // Backups only of what the user had: files as the template made them hold nothing of his.
    QVERIFY2(notice.endsWith(QStringLiteral(": engine.cfg.bak, tvkrepo_users.dat.bak2.")), qPrintable(notice));
    VerifyPrivate();
    for (const QString &name : FTemplateFiles)
        QCOMPARE(ReadAll(LocalRepositoryFolder + name), ReadAll(FTemplate + u'/' + name));
    // Nothing that was there is lost: the replaced files and the older backup all remain.
    QCOMPARE(ReadAll(LocalRepositoryFolder + QStringLiteral("tvkrepo_users.dat.bak")),
             TableHeader + "older backup");
    QCOMPARE(ReadAll(LocalRepositoryFolder + QStringLiteral("tvkrepo_users.dat.bak2")),
             TableHeader + "users of mine");
    QCOMPARE(ReadAll(LocalRepositoryFolder + QStringLiteral("engine.cfg.bak")), QByteArray("settings of mine"));
    QStringList expected = FTemplateFiles;
    expected << QStringLiteral("engine.cfg.bak") << QStringLiteral("tvkrepo_users.dat.bak")
             << QStringLiteral("tvkrepo_users.dat.bak2");
    expected.sort();
    QCOMPARE(LocalFiles(), expected);
    QCOMPARE(QDir(LocalRepositoryFolder).entryList(QDir::Hidden | QDir::Files),
             QDir(LocalRepositoryFolder).entryList(QDir::Files));
    QVERIFY(!QFileInfo::exists(QDir::cleanPath(LocalRepositoryFolder) + QStringLiteral(".lock")));
    QCOMPARE(PrepareLocalRepository(), QString());
}

void TestLocalRepository::UseRealTemplate()
{
    QDir(FTemplate).removeRecursively();
    QDir().mkpath(FTemplate);
    const QDir real(qEnvironmentVariable("CORVANTHE_BUILD_DIR") + QStringLiteral("/localrepositoryschema"));
    FTemplateFiles.clear();
    for (const QString &table : RepositoryTableNames) {
        const QString name = table + QStringLiteral(".dat");
        QVERIFY2(QFile::copy(real.filePath(name), FTemplate + u'/' + name), qPrintable(real.filePath(name)));
        FTemplateFiles.append(name);
    }
    FTemplateFiles.sort();
}

QHash<QString, QByteArray> TestLocalRepository::MakeStartingPoint(const QString &Kind)
{
    TLocalTableConnection::CloseIdleFiles();
    QDir(LocalRoot()).removeRecursively();
    DetermineLocalRepositoryFolder();
    QHash<QString, QByteArray> kept;
    if (Kind == QLatin1String("new home"))
        return kept;
    if (Kind == QLatin1String("left by an earlier version")) {
        // An earlier version ended at its third rename: two tables in place, copies of the others
        // beside them, one of them cut short.
        QDir().mkpath(LocalRepositoryFolder);
        for (const QString &name : FTemplateFiles) {
            const bool placed = name == QLatin1String("tvkrepo_permissions.dat") || name == QLatin1String("tvkrepo_projects.dat");
            const QByteArray content = ReadAll(FTemplate + u'/' + name);
            WriteFile(LocalRepositoryFolder + name + (placed ? QString() : QStringLiteral(".copying")),
                      name == QLatin1String("tvkrepo_users.dat") ? content.left(100) : content);
        }
        return kept;
    }
    // A repository the user worked with, which then lost its projects table.
    PrepareLocalRepository();
    const QString failure = LogOnAndAddUser(QStringLiteral("own"));
    TLocalTableConnection::CloseIdleFiles();
    if (!failure.isEmpty()) {
        QTest::qFail(qPrintable(QStringLiteral("the user's repository cannot be made: ") + failure), __FILE__, __LINE__);
        return kept;
    }
    QFile::remove(LocalRepositoryFolder + QStringLiteral("tvkrepo_projects.dat"));
    for (const QString &name : FTemplateFiles) {
        const QByteArray content = ReadAll(LocalRepositoryFolder + name);
        if (content != QByteArray("<missing>") && content != ReadAll(FTemplate + u'/' + name))
            kept.insert(name + QStringLiteral(".bak"), content);
    }
    if (Kind == QLatin1String("the user's, with journals")) {
        // A crash left the journals of a changed table and of the table that is gone: each would
        // be played back into the new file of its name, so each goes with its table's backup.
        for (const QString &name : {QStringLiteral("tvkrepo_users.dat"), QStringLiteral("tvkrepo_projects.dat")}) {
            const QByteArray journal = "journal of the user's " + name.toUtf8();
            WriteFile(LocalRepositoryFolder + name + QStringLiteral("-journal"), journal);
            kept.insert(name + QStringLiteral(".bak-journal"), journal);
        }
    }
    return kept;
}

std::unique_ptr<QProcess> TestLocalRepository::LaunchStart(int KillAt, const QString &Go, const QString &User)
{
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(StartVariable), FAppDir->path() + u'/');
    environment.insert(QString::fromLatin1(KillAtVariable), QString::number(KillAt));
    environment.insert(QString::fromLatin1(GoVariable), Go);
    environment.insert(QString::fromLatin1(UserVariable), User);
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(QCoreApplication::applicationFilePath(), {});
    return process;
}

TStartRun TestLocalRepository::FinishStart(QProcess &Process)
{
    TStartRun run;
    if (!Process.waitForFinished(30000)) {
        Process.kill();
        Process.waitForFinished();
        run.Errors.append(QStringLiteral("the start did not end within 30 seconds"));
    }
    run.Killed = Process.exitStatus() == QProcess::CrashExit;
    if (!run.Killed && Process.exitCode() != 0)
        run.Errors.append(QStringLiteral("exit code %1").arg(Process.exitCode()));
    for (const QString &line : QString::fromUtf8(Process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts)) {
        const QString kind = line.section(u' ', 0, 0);
        const QString text = line.section(u' ', 1);
        if (kind == QLatin1String("STEP"))
            run.Steps.append(text);
        else if (kind == QLatin1String("NOTICE"))
            run.Notices.append(text);
        else if (kind == QLatin1String("ADDED"))
            run.Added.append(text);
        else
            run.Errors.append(line);
    }
    return run;
}

void TestLocalRepository::VerifyFiles(const QHash<QString, QByteArray> &Backups)
{
    QStringList expected = FTemplateFiles + Backups.keys();
    expected.sort();
    // The engine's own file, when a log-on made it, is the only other file.
    QStringList files = QDir(LocalRepositoryFolder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    files.removeAll(TLocalTableConnection::EngineFileName);
    QCOMPARE(files, expected);
    for (auto it = Backups.cbegin(); it != Backups.cend(); ++it)
        QVERIFY2(ReadAll(LocalRepositoryFolder + it.key()) == it.value(), qPrintable(it.key()));
    QCOMPARE(QDir(LocalRoot()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("Repository")});
}

void TestLocalRepository::VerifyMadeFromTemplate(const QHash<QString, QByteArray> &Backups)
{
    VerifyFiles(Backups);
    for (const QString &name : FTemplateFiles)
        QVERIFY2(ReadAll(LocalRepositoryFolder + name) == ReadAll(FTemplate + u'/' + name), qPrintable(name));
    VerifyPrivate();
}

void TestLocalRepository::startEndedAtEachStep_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("new home") << "new home";
    QTest::newRow("left by an earlier version") << "left by an earlier version";
    QTest::newRow("the user's, without its projects table") << "the user's";
    QTest::newRow("the user's, with journals a crash left") << "the user's, with journals";
}

// A start ended by the system at each step of making the repository, then the next start: it
// finishes the job without a failure, keeps as backups only what the user had, tells about them
// when the ended start could not, and its log-on and save work.
void TestLocalRepository::startEndedAtEachStep()
{
    QFETCH(QString, kind);
    UseRealTemplate();
    QStringList stepsSeen;
    for (int killAt = 1;; ++killAt) {
        const QHash<QString, QByteArray> backups = MakeStartingPoint(kind);
        if (QTest::currentTestFailed())
            return;
        const auto first = LaunchStart(killAt);
        const TStartRun run = FinishStart(*first);
        const QString round = QStringLiteral("ended at step %1 (%2)").arg(killAt).arg(run.Steps.value(killAt - 1));
        const auto tellRound = qScopeGuard([&] {
            if (QTest::currentTestFailed())
                qInfo("the first start was %s", qPrintable(round));
        });
        QVERIFY2(run.Errors.isEmpty(), qPrintable(run.Errors.join(u'\n')));
        QString notice;
        try {
            notice = PrepareLocalRepository();
        } catch (const EQVRException &e) {
            QFAIL(qPrintable(QStringLiteral("the next start failed: ") + e.Message()));
        }
        // Told once: by the start that did the job, or by the next one when it was ended before it
        // was done. One ended after its last step, when only telling was left, told nobody.
        const QStringList told = run.Notices + (notice.isEmpty() ? QStringList() : QStringList{notice});
        const bool doneUntold = run.Killed && run.Steps.value(killAt - 1) == QLatin1String("made");
        QCOMPARE(told.size(), backups.isEmpty() || doneUntold ? 0 : 1);
        for (const QString &text : told)
            for (const QString &backup : backups.keys())
                QVERIFY2(text.contains(backup), qPrintable(text));
        VerifyMadeFromTemplate(backups);
        if (QTest::currentTestFailed())
            return;
        const QString failure = LogOnAndAddUser(QStringLiteral("second"));
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        stepsSeen = run.Steps;
        if (!run.Killed)
            break;
    }
    // Every step was a place to end it: the last round ran through all of them.
    QVERIFY2(stepsSeen.size() >= 3 && stepsSeen.constLast() == QLatin1String("made"), qPrintable(stepsSeen.join(u',')));
    TLocalTableConnection::CloseIdleFiles();
}

void TestLocalRepository::twoStartsAtOnce_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("rounds");
    QTest::newRow("new home") << "new home" << 30;
    QTest::newRow("the user's, without its projects table") << "the user's" << 10;
}

// Two starts at once find the repository to be made: one makes it and the other waits for it.
// Neither fails, the user is told once what was replaced, and the user each adds as soon as it
// is through is in the tables the third start finds.
void TestLocalRepository::twoStartsAtOnce()
{
    QFETCH(QString, kind);
    QFETCH(int, rounds);
    UseRealTemplate();
    QTemporaryDir goFiles;
    for (int round = 1; round <= rounds; ++round) {
        const QHash<QString, QByteArray> backups = MakeStartingPoint(kind);
        if (QTest::currentTestFailed())
            return;
        const QString go = goFiles.filePath(QStringLiteral("go%1").arg(round));
        const auto one = LaunchStart(0, go, QStringLiteral("one"));
        const auto two = LaunchStart(0, go, QStringLiteral("two"));
        QVERIFY(one->waitForStarted() && two->waitForStarted());
        WriteFile(go, QByteArray());
        const TStartRun first = FinishStart(*one);
        const TStartRun second = FinishStart(*two);
        const auto tellRound = qScopeGuard([&] {
            if (QTest::currentTestFailed())
                qInfo("in round %d", round);
        });
        QVERIFY2(first.Errors.isEmpty() && second.Errors.isEmpty(), qPrintable((first.Errors + second.Errors).join(u'\n')));
        QCOMPARE(first.Added, QStringList{QStringLiteral("one")});
        QCOMPARE(second.Added, QStringList{QStringLiteral("two")});
        QCOMPARE((first.Notices + second.Notices).size(), backups.isEmpty() ? 0 : 1);
        QString notice = QStringLiteral("<failed>");
        QCOMPARE(FailureOf([&] { notice = PrepareLocalRepository(); }), QStringLiteral("<no exception>"));
        QCOMPARE(notice, QString());
        // Both saves are in the tables, none went to a backup.
        VerifyFiles(backups);
        if (QTest::currentTestFailed())
            return;
        const QString failure = LogOnAndAddUser(QStringLiteral("three"), {QStringLiteral("one"), QStringLiteral("two")});
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }
    TLocalTableConnection::CloseIdleFiles();
}

// A start that finds another one making the repository for longer than it waits says so, names
// the lock, and changes nothing; once the other is done, the next start makes it.
void TestLocalRepository::startWaitsForAnotherAtMostItsBound()
{
    DetermineLocalRepositoryFolder();
    QDir().mkpath(LocalRepositoryFolder);
    const QString lockName = QDir::cleanPath(LocalRepositoryFolder) + QStringLiteral(".lock");
    QLockFile other(lockName);
    QVERIFY(other.lock());
    QElapsedTimer took;
    took.start();
    const QString message = FailureOf([] { PrepareLocalRepository(); });
    QVERIFY2(took.elapsed() >= 9500 && took.elapsed() < 11000, qPrintable(QString::number(took.elapsed())));
    QCOMPARE(message, QStringLiteral("The local repository in the folder \"%1\" is being made by another run of the "
                                     "program, which has not finished within 10 seconds. Start the program again "
                                     "when that run is done; if no other run of the program is starting, remove the "
                                     "file \"%2\" first.")
                          .arg(QDir::toNativeSeparators(QDir::cleanPath(LocalRepositoryFolder)),
                               QDir::toNativeSeparators(lockName)));
    QCOMPARE(LocalFiles(), QStringList());
    other.unlock();
    QCOMPARE(PrepareLocalRepository(), QString());
    QCOMPARE(LocalFiles(), FTemplateFiles);
}

void TestLocalRepository::badTemplate_data()
{
    QTest::addColumn<QString>("problem");
    QTest::addColumn<QString>("named");
    QTest::newRow("missing folder") << "missing" << "localrepositoryschema\" does not exist.";
    QTest::newRow("incomplete") << "incomplete" << "\"tvkrepo_permissions.dat\" is missing.";
    QTest::newRow("not a database") << "not a database" << "tvkrepo_projects.dat\" is not a database table file.";
}

void TestLocalRepository::badTemplate()
{
    QFETCH(QString, problem);
    QFETCH(QString, named);
    if (problem == QLatin1String("missing"))
        QDir(FTemplate).removeRecursively();
    else if (problem == QLatin1String("incomplete"))
        MakeTemplate({QStringLiteral("tvkrepo_permissions.dat")});
    else
        WriteFile(FTemplate + QStringLiteral("/tvkrepo_projects.dat"), "just text, no table");
    // A local folder with a table of the user's that a copy would replace.
    DetermineLocalRepositoryFolder();
    QDir().mkpath(LocalRepositoryFolder);
    WriteFile(LocalRepositoryFolder + QStringLiteral("tvkrepo_users.dat"), TableHeader + "users of mine");
    const QString message = FailureOf([] { PrepareLocalRepository(); });
    QVERIFY2(message.endsWith(named), qPrintable(message));
    QCOMPARE(LocalFiles(), QStringList{QStringLiteral("tvkrepo_users.dat")});
    QCOMPARE(ReadAll(LocalRepositoryFolder + QStringLiteral("tvkrepo_users.dat")),
             TableHeader + "users of mine");
}

void TestLocalRepository::folderThatCannotBeMade()
{
    // A file where the maker's folder belongs: the Repository folder cannot be made below it.
    QDir().mkpath(GetLocalAppDataFolder());
    WriteFile(LocalRoot(), "in the way");
    const QString message = FailureOf([] { PrepareLocalRepository(); });
    QVERIFY2(message.startsWith(QStringLiteral("The local repository folder \"")), qPrintable(message));
    QVERIFY2(message.contains(QStringLiteral("Quellomar/Repository\"")), qPrintable(message));
    QCOMPARE(ReadAll(LocalRoot()), QByteArray("in the way"));
}

void TestLocalRepository::settingsOfLocalRepository()
{
    TQVRSettingsList list;
    DetermineLocalRepositoryFolder();
    LoadRepositorySettings(list);
    QCOMPARE(list.Count(), 0); // the local folder does not exist yet
    QVERIFY(!IsRepositoryConfigured(list));

    PrepareLocalRepository();
    RegWriteString(RepositoryKey(), QStringLiteral("databasedirectory"), QStringLiteral("/elsewhere"));
    LoadRepositorySettings(list);
    QCOMPARE(list.GetValue(QStringLiteral("DBID")), EvalRepositoryDBID);
    QCOMPARE(list.GetValue(QStringLiteral("databasedirectory")), LocalRepositoryFolder);
    QCOMPARE(list.GetValue(QStringLiteral("WORKINGFOLDER")), GetDocumentsFolder() + u'/');
    QCOMPARE(list.GetName(list.Count() - 1), QStringLiteral("WORKINGFOLDER"));
    QVERIFY(IsRepositoryConfigured(list));
    QVERIFY(IsEvaluationRepository(list));
}

void TestLocalRepository::settingsOfServerRepository()
{
    RegWriteString(RepositoryKey(), QStringLiteral("DBID"), QStringLiteral(" postgresql9 "));
    RegWriteString(RepositoryKey(), QStringLiteral("DATABASENAME"), QStringLiteral(" repo "));
    RegWriteString(RepositoryKey(), QStringLiteral("databasedirectory"), QStringLiteral("/kept"));
    TQVRSettingsList list;
    DetermineLocalRepositoryFolder();
    LoadRepositorySettings(list);
    QCOMPARE(list.GetValue(QStringLiteral("DBID")), QStringLiteral("postgresql9"));
    QCOMPARE(list.GetValue(QStringLiteral("DATABASENAME")), QStringLiteral("repo"));
    QVERIFY(list.IndexOf(QStringLiteral("USERNAME")) >= 0);
    QCOMPARE(list.GetValue(QStringLiteral("USERNAME")), QString());
    QVERIFY(!IsEvaluationRepository(list));
    // Only the local repository's folder parameter is put in; a server list gets none.
    QCOMPARE(list.IndexOf(QStringLiteral("databasedirectory")), -1);
}

void TestLocalRepository::workingFolder_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("expected");
    QTest::newRow("without trailing slash") << " /work/projects " << "/work/projects/";
    QTest::newRow("with trailing slash") << "/work/projects/" << "/work/projects/";
    QTest::newRow("empty") << "" << "<documents>";
}

void TestLocalRepository::workingFolder()
{
    QFETCH(QString, stored);
    QFETCH(QString, expected);
    if (expected == QLatin1String("<documents>"))
        expected = GetDocumentsFolder() + u'/';
    PrepareLocalRepository();
    RegWriteString(RepositoryKey(), QStringLiteral("WORKINGFOLDER"), stored);
    TQVRSettingsList list;
    LoadRepositorySettings(list);
    QCOMPARE(list.GetValue(QStringLiteral("WORKINGFOLDER")), expected);
    TQVRRepository repository;
    repository.ConnectionSettings.Assign(list);
    QCOMPARE(repository.GetWorkingFolder(), expected);
}

void TestLocalRepository::blankDBIDIsNotConfigured()
{
    PrepareLocalRepository();
    RegWriteString(RepositoryKey(), QStringLiteral("DBID"), QStringLiteral("   "));
    TQVRSettingsList list;
    list.SetValue(QStringLiteral("stale"), QStringLiteral("1"));
    LoadRepositorySettings(list);
    QCOMPARE(list.Count(), 0);
}

void TestLocalRepository::passwordMovesToSecretStore()
{
    auto store = std::make_unique<TQVRMemorySecretStore>();
    TQVRMemorySecretStore *memory = store.get();
    SetSecretStore(std::move(store));
    RegWriteString(RepositoryKey(), QStringLiteral("DBID"), QStringLiteral("postgresql9"));
    RegWriteString(RepositoryKey(), QStringLiteral("PASSWORD"), QStringLiteral(" s3cret;'x "));
    TQVRSettingsList list;
    LoadRepositorySettings(list);
    QCOMPARE(list.GetValue(QStringLiteral("PASSWORD")), QStringLiteral(" s3cret;'x "));
    QCOMPARE(RegReadString(RepositoryKey(), QStringLiteral("PASSWORD"), QString()), QString());
    QCOMPARE(memory->Count(), 1);
    // The next start finds it in the store.
    LoadRepositorySettings(list);
    QCOMPARE(list.GetValue(QStringLiteral("PASSWORD")), QStringLiteral(" s3cret;'x "));
}

void TestLocalRepository::passwordStaysWithoutSecretStore()
{
    SetSecretStore(std::make_unique<TQVRNoSecretStore>());
    RegWriteString(RepositoryKey(), QStringLiteral("DBID"), QStringLiteral("postgresql9"));
    RegWriteString(RepositoryKey(), QStringLiteral("PASSWORD"), QStringLiteral("old"));
    TQVRSettingsList list;
    LoadRepositorySettings(list);
    QCOMPARE(list.GetValue(QStringLiteral("PASSWORD")), QStringLiteral("old"));
    QCOMPARE(RegReadString(RepositoryKey(), QStringLiteral("PASSWORD"), QString()), QStringLiteral("old"));
}

void TestLocalRepository::writePasswordLeavesNoClearCopy()
{
    RegWriteString(RepositoryKey(), QStringLiteral("PASSWORD"), QStringLiteral("old"));
    QVERIFY(WriteRepositoryPassword(QStringLiteral("new")));
    QCOMPARE(RegReadString(RepositoryKey(), QStringLiteral("PASSWORD"), QString()), QString());
    QCOMPARE(ReadRepositoryPassword(), QStringLiteral("new"));

    SetSecretStore(std::make_unique<TQVRNoSecretStore>());
    QVERIFY(!WriteRepositoryPassword(QStringLiteral("newer")));
    QCOMPARE(RegReadString(RepositoryKey(), QStringLiteral("PASSWORD"), QString()), QString());
    QCOMPARE(ReadRepositoryPassword(), QString());
}

void TestLocalRepository::evaluationAndConfigured_data()
{
    QTest::addColumn<QString>("dbid");
    QTest::addColumn<bool>("configured");
    QTest::addColumn<bool>("evaluation");
    QTest::newRow("mixed case") << "EvalRepository" << true << true;
    QTest::newRow("server") << "postgresql9" << true << false;
    QTest::newRow("blank") << "  " << false << false;
    QTest::newRow("with blank") << "evalrepository " << true << false;
}

void TestLocalRepository::evaluationAndConfigured()
{
    QFETCH(QString, dbid);
    QFETCH(bool, configured);
    QFETCH(bool, evaluation);
    TQVRSettingsList list;
    list.SetValue(QStringLiteral("DBID"), dbid);
    QCOMPARE(IsRepositoryConfigured(list), configured);
    QCOMPARE(IsEvaluationRepository(list), evaluation);
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet(StartVariable))
        return RunStart();
    TestLocalRepository test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_localrepository.moc"
