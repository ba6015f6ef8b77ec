#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QFileDevice>
#include <QFileInfo>
#include <QIODevice>
#include <QScopeGuard>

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

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void firstStartCopiesTemplate();
    void secondStartCopiesNothing();
    void readOnlyRepositoryStaysReadOnly_data();
    void readOnlyRepositoryStaysReadOnly();
    void missingProjectsFileKeepsBackups();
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
    AppRegistryKey = QStringLiteral("SOFTWARE\\Quellomar\\Quellomar Corvanthe V1");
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

void TestLocalRepository::missingProjectsFileKeepsBackups()
{
    PrepareLocalRepository();
    WriteFile(LocalRepositoryFolder + QStringLiteral("tvkrepo_users.dat"), TableHeader + "users of mine");
    WriteFile(LocalRepositoryFolder + QStringLiteral("tvkrepo_users.dat.bak"), TableHeader + "older backup");
    QVERIFY(QFile::remove(LocalRepositoryFolder + QStringLiteral("tvkrepo_projects.dat")));
    // The user is told that the repository was made anew, and where the previous files are.
    const QString notice = PrepareLocalRepository();
    QVERIFY2(notice.contains(QStringLiteral("made anew")), qPrintable(notice));
    QVERIFY2(notice.contains(QDir::toNativeSeparators(QDir::cleanPath(LocalRepositoryFolder))), qPrintable(notice));
    for (const char *backup : {"tvkrepo_users.dat.bak2", "tvkrepo_settings.dat.bak", "engine.cfg.bak"})
        QVERIFY2(notice.contains(QString::fromLatin1(backup)), qPrintable(notice));
    QVERIFY2(!notice.contains(QStringLiteral("tvkrepo_users.dat.bak,")), qPrintable(notice)); // an older backup is none of this run's
    VerifyPrivate();
    for (const QString &name : FTemplateFiles)
        QCOMPARE(ReadAll(LocalRepositoryFolder + name), ReadAll(FTemplate + u'/' + name));
    // Nothing that was there is lost: the replaced file and the older backup both remain.
    QCOMPARE(ReadAll(LocalRepositoryFolder + QStringLiteral("tvkrepo_users.dat.bak")),
             TableHeader + "older backup");
    QCOMPARE(ReadAll(LocalRepositoryFolder + QStringLiteral("tvkrepo_users.dat.bak2")),
             TableHeader + "users of mine");
    QCOMPARE(ReadAll(LocalRepositoryFolder + QStringLiteral("tvkrepo_settings.dat.bak")),
             ReadAll(FTemplate + QStringLiteral("/tvkrepo_settings.dat")));
    QVERIFY(!QFileInfo::exists(LocalRepositoryFolder + QStringLiteral("tvkrepo_projects.dat.bak")));
    QVERIFY(QDir(LocalRepositoryFolder).entryList({QStringLiteral("*.copying")}, QDir::Files).isEmpty());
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

QTEST_GUILESS_MAIN(TestLocalRepository)
#include "tst_localrepository.moc"
