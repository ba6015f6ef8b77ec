/*
 * Checks how the program's folders are derived from its name, how sample files are copied into the
 * data folder, and how the update page name is built. The folder state is global, so FreshStart
 * deletes the on-disk data folder and clears the globals before each test that uses it. `cleanup`
 * resets the program folder after every test. `initTestCase` must succeed first, because the tests
 * create and delete real folders.
 */
#include <QTest>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include "helper_files.h"
#include "zFileUtils.h"
#include "zGlobals.h"
#include "zMiscUtils.h"

class TestGlobals : public QObject
{
    Q_OBJECT

    QString MakerFolder() const { return GetLocalAppDataFolder() + QStringLiteral("Quellomar"); }

    // A first start: no data folder yet, identity as the main window sets it.
    void FreshStart()
    {
        // The folder is checked to be under HOME before it is deleted recursively, so the deletion
        // cannot reach outside the home tree.
        QVERIFY(MakerFolder().startsWith(qEnvironmentVariable("HOME") + u'/'));
        QDir(MakerFolder()).removeRecursively();
        AppName = QStringLiteral("Quellomar Corvanthe");
        AppVersion = QStringLiteral("1.0.2");
        // Clearing DataSubFolder lets InitDataFolder fall back to AppName, as in a first start.
        DataSubFolder.clear();
        DataFolder.clear();
        FormsFile.clear();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(UsePrivateTempFolder());
    }

    // SetAppFolder points at temporary folders in some tests; resetting it keeps that from leaking
    // into the next test.
    void cleanup() { SetAppFolder(QString()); }

    void foldersBeforeInitAreTheTempFolder()
    {
        FreshStart();
        QVERIFY(!GetTempFolder().isEmpty());
        // Until InitDataFolder has run, the data and samples folders both fall back to the
        // temporary folder, so the getters never return an empty path.
        QCOMPARE(GetDataFolder(), GetTempFolder());
        QCOMPARE(GetSamplesFolder(), GetTempFolder());
    }

    void initDataFolderMakesTheFolders()
    {
        FreshStart();
        InitDataFolder();
        // The data folder is the maker folder plus AppName, with a trailing '/', and holds "temp"
        // and "samples" subfolders and the forms file.
        const QString expected = MakerFolder() + QStringLiteral("/Quellomar Corvanthe/");
        QCOMPARE(DataFolder, expected);
        QCOMPARE(DataSubFolder, AppName);
        QCOMPARE(FormsFile, expected + QStringLiteral("forms.dat"));
        QVERIFY(QFileInfo(expected + QStringLiteral("temp")).isDir());
        QVERIFY(QFileInfo(expected + QStringLiteral("samples")).isDir());
        QCOMPARE(GetDataFolder(), expected);
        QCOMPARE(GetSamplesFolder(), expected + QStringLiteral("samples/"));

        // A later start finds everything in place and keeps what is there.
        WriteBytes(expected + QStringLiteral("samples/mine.qvx"), "changed by the user");
        // A second call finds the folders in place and must not overwrite a file the user changed.
        InitDataFolder();
        QCOMPARE(DataFolder, expected);
        QCOMPARE(ReadBytes(expected + QStringLiteral("samples/mine.qvx")), QByteArray("changed by the user"));
    }

    void dataSubFolderTakesPrecedence()
    {
        FreshStart();
        // A DataSubFolder set beforehand replaces AppName in the path.
        DataSubFolder = QStringLiteral("Other Program");
        InitDataFolder();
        QCOMPARE(DataFolder, MakerFolder() + QStringLiteral("/Other Program/"));
        QVERIFY(QFileInfo(DataFolder + QStringLiteral("samples")).isDir());
    }

    void copySampleFiles_data()
    {
        QTest::addColumn<bool>("alreadyCopied"); // samples.txt in the data samples folder
        QTest::addColumn<bool>("copied");
        QTest::newRow("first start copies and replaces") << false << true;
        QTest::newRow("samples.txt present: nothing copied") << true << false;
    }
    void copySampleFiles()
    {
        QFETCH(bool, alreadyCopied);
        QFETCH(bool, copied);
        FreshStart();
        InitDataFolder();
        const QString target = GetSamplesFolder();
        QTemporaryDir program;
        QVERIFY(QDir(program.path()).mkpath(QStringLiteral("samples/subfolder")));
        // "samples.txt" in the program's samples folder marks the sample set.
        WriteBytes(program.filePath(QStringLiteral("samples/samples.txt")), "sample set 2");
        WriteBytes(program.filePath(QStringLiteral("samples/order.qvx")), "new order model");
        WriteBytes(program.filePath(QStringLiteral("samples/.hidden")), "hidden");
        SetAppFolder(program.path());

        WriteBytes(target + QStringLiteral("order.qvx"), "old");
        // If the data folder already holds a "samples.txt", copying is skipped entirely:
        // "order.qvx" stays "old" and the hidden file is not copied.
        if (alreadyCopied)
            WriteBytes(target + QStringLiteral("samples.txt"), "sample set 1");
        CopySampleFiles();

        // On a first copy, existing files are overwritten, and files whose names start with a dot
        // are copied too.
        QCOMPARE(ReadBytes(target + QStringLiteral("order.qvx")), copied ? QByteArray("new order model") : QByteArray("old"));
        QCOMPARE(ReadBytes(target + QStringLiteral("samples.txt")), copied ? QByteArray("sample set 2") : QByteArray("sample set 1"));
        QCOMPARE(QFileInfo::exists(target + QStringLiteral(".hidden")), copied);
        // Only files are copied; folders of the program's samples stay behind.
        QVERIFY(!QFileInfo::exists(target + QStringLiteral("subfolder")));
    }

    void copySampleFilesWithoutProgramSamples()
    {
        FreshStart();
        InitDataFolder();
        QTemporaryDir program;
        SetAppFolder(program.path());
        CopySampleFiles();
        // A program folder with no samples folder at all leaves the data samples folder empty,
        // hidden entries included.
        QCOMPARE(QDir(GetSamplesFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    }

    void updatePage_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("versionForURL");
        QTest::addColumn<QString>("pageName");
        QTest::newRow("this program") << "Quellomar Corvanthe" << "1.0.2" << "1-0-2" << "quellomar-corvanthe-1-0-2-perp.html";
        // A leading 'v' or 'V' is dropped and dots become hyphens, so "V2.1" gives "2-1".
        QTest::newRow("version with v") << "Quellomar Corvanthe" << "V2.1" << "2-1" << "quellomar-corvanthe-2-1-perp.html";
        // The version for the URL keeps its blank and is lower-cased ("3-0 beta"). In the page
        // name, blanks in both name and version become hyphens.
        QTest::newRow("blanks in the version") << "Tool" << "v3.0 Beta" << "3-0 beta" << "tool-3-0-beta-perp.html";
    }
    void updatePage()
    {
        QFETCH(QString, name);
        QFETCH(QString, version);
        QFETCH(QString, versionForURL);
        QFETCH(QString, pageName);
        AppName = name;
        AppVersion = version;
        QCOMPARE(VersionForURL(), versionForURL);
        QCOMPARE(UpdatePageName(), pageName);
        const QString url = GetUpdateCheckURL();
        QVERIFY(url.startsWith(QStringLiteral("https://")));
        // The check URL is HTTPS and ends in "/cfu/" followed by the page name.
        QVERIFY(url.endsWith(QStringLiteral("/cfu/") + pageName));
    }

    void helpRouterWithoutHelpFile()
    {
        // With no help file present, both topic and index requests report failure instead of
        // raising.
        QVERIFY(!THelpRouter(AppFolder() + HelpFileName).ShowTopic(QStringLiteral("users")));
        QVERIFY(!THelpRouter(QString()).ShowIndex());
    }
};

QTEST_MAIN(TestGlobals)
#include "tst_globals.moc"
