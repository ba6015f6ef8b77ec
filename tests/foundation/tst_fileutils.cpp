/*
 * Tests the file helpers on Unix: special and temporary folders, path resolution, file name
 * splitting, text load and save with CR LF lines, private file modes and mask-based folder
 * listing. initTestCase switches to a private temporary folder first. FDir is a scratch folder
 * shared by the tests and removed together with the test object. Text goes to and from disk as raw
 * bytes through WriteBytes and ReadBytes, and modes are read with ModeOf, so each check sees
 * exactly what is stored.
 */
#include <QTest>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "helper_files.h"
#include "zFileUtils.h"
#include "zQVRException.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Returns the permission bits of the entry itself, set-id and sticky bits included, because lstat
// does not follow a link. It returns 0xFFFF when the entry cannot be read, a value no expected
// mode equals.
unsigned ModeOf(const QString &Path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(Path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0xFFFF;
}

} // namespace

class TestFileUtils : public QObject
{
    Q_OBJECT

    QTemporaryDir FDir;

private slots:
    void initTestCase()
    {
        QVERIFY(UsePrivateTempFolder());
    }

    void specialFolders()
    {
        const QString data = qEnvironmentVariable("XDG_DATA_HOME");
        // The test environment must set XDG_DATA_HOME, and the local app data folder is that path
        // with a slash added.
        QVERIFY(!data.isEmpty());
        QCOMPARE(GetLocalAppDataFolder(), data + u'/');
        QVERIFY(QFileInfo(data).isDir());
        const QString documents = GetDocumentsFolder();
        QCOMPARE(documents, QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
        // The documents folder comes without a trailing slash, unlike the local app data folder.
        QVERIFY(!documents.endsWith(u'/'));
        // An id that names no folder gives an empty string.
        QCOMPARE(GetSpecialFolder(4711), QString());
    }

    void tempFolderIsPrivate()
    {
        const QString shared = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
        const QString temp = GetTempFolder();
        // The path ends in exactly one slash.
        QVERIFY(temp.endsWith(u'/') && !temp.endsWith(QStringLiteral("//")));
        QVERIFY(QDir(temp) != QDir(shared));
        QVERIFY(temp.startsWith(shared + u'/'));
        // Only the owner may enter, read or write the folder.
        QCOMPARE(ModeOf(temp), 0700u);

        // A mode opened up by someone is closed again.
        QVERIFY(::chmod(QFile::encodeName(temp).constData(), 0755) == 0);
        // The second call returns the same folder and puts the 0700 mode back.
        QCOMPARE(GetTempFolder(), temp);
        QCOMPARE(ModeOf(temp), 0700u);
    }

    // A link planted under the usual name in the shared folder is never followed.
    void tempFolderRefusesAPlantedLink()
    {
        QTemporaryDir shared;
        QTemporaryDir elsewhere;
        const QByteArray oldTmp = qgetenv("TMPDIR");
        // TMPDIR moves the shared temporary location to a fresh folder, so a link can be placed
        // under the usual name there.
        qputenv("TMPDIR", QFile::encodeName(shared.path()));
        // The usual name ends with the user id, so it differs from user to user.
        const QString usual = shared.path() + QStringLiteral("/quellomar-corvanthe-") + QString::number(::getuid());
        QVERIFY(QFile::link(elsewhere.path(), usual));
        const QString temp = GetTempFolder();
        qputenv("TMPDIR", oldTmp);
        QVERIFY(!temp.isEmpty());
        QVERIFY(!temp.startsWith(usual + u'/'));
        // chopped(1) drops the trailing slash, so isSymLink checks the folder entry itself and not
        // what it points to.
        QVERIFY(QFileInfo(temp).isDir() && !QFileInfo(temp.chopped(1)).isSymLink());
        QCOMPARE(ModeOf(temp), 0700u);
        // The folder made in place of the link lies outside FDir, so it is removed here.
        QDir(temp).removeRecursively();
    }

    void resolveDocumentsPath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("placed"); // true: put into the documents folder
        QTest::newRow("bare file name") << "model.qvx" << true;
        QTest::newRow("relative folder part") << "sub/model.qvx" << false;
        QTest::newRow("dot folder") << "./model.qvx" << false;
        QTest::newRow("absolute") << "/srv/models/model.qvx" << false;
        QTest::newRow("blank inside a bare name") << "my model.qvx" << true;
    }
    void resolveDocumentsPath()
    {
        QFETCH(QString, path);
        QFETCH(bool, placed);
        // Only a bare file name goes into the documents folder. Any slash, even in ./, leaves the
        // path as given.
        QCOMPARE(ResolveDocumentsPath(path), placed ? GetDocumentsFolder() + u'/' + path : path);
    }

    void fileNameWithoutExt_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("folder and extension") << "/data/repo/tvkrepo_users.dat" << "tvkrepo_users";
        QTest::newRow("no extension") << "/data/repo/readme" << "readme";
        QTest::newRow("dot in the folder only") << "/data/repo.v1/readme" << "readme";
        QTest::newRow("last dot counts") << "archive.tar.gz" << "archive.tar";
        // The extension starts at the last dot of the final part, so a leading dot leaves an empty
        // name and a trailing slash leaves no name at all.
        QTest::newRow("leading dot") << ".hidden" << "";
        QTest::newRow("folder only") << "/data/repo/" << "";
    }
    void fileNameWithoutExt()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QCOMPARE(FileNameWithoutExt(path), expected);
    }

    void loadTextFile_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("expected");
        // Every line, the last one included, comes back ending in CR LF.
        QTest::newRow("LF lines, last unterminated") << QByteArray("a\nb") << "a\r\nb\r\n";
        QTest::newRow("CR LF kept once") << QByteArray("a\r\n") << "a\r\n";
        QTest::newRow("empty file") << QByteArray() << "";
        // A lone CR counts as a line end of its own, so CR CR makes two lines.
        QTest::newRow("lone CR breaks") << QByteArray("a\r\rb") << "a\r\n\r\nb\r\n";
        QTest::newRow("empty lines") << QByteArray("\n\n") << "\r\n\r\n";
        // The byte order mark is dropped and the rest is read as UTF-8.
        QTest::newRow("UTF-8 with BOM") << QByteArray("\xEF\xBB\xBFM\xC3\xBCller\n") << QStringLiteral("M\u00fcller\r\n");
    }
    void loadTextFile()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, expected);
        const QString path = FDir.filePath(QStringLiteral("load.txt"));
        WriteBytes(path, bytes);
        QCOMPARE(LoadTextFile(path), expected);
    }

    void loadTextFileOfNoFile()
    {
        QCOMPARE(LoadTextFile(FDir.filePath(QStringLiteral("missing.txt"))), QString());
        // A missing file and a folder both load as an empty string rather than raising.
        QCOMPARE(LoadTextFile(FDir.path()), QString());
    }

    void saveTextFile_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("one line") << "abc" << QByteArray("abc\r\n");
        // CR LF is appended in every case, even after text that already ends with one.
        QTest::newRow("already ends with CR LF") << "abc\r\n" << QByteArray("abc\r\n\r\n");
        QTest::newRow("empty") << "" << QByteArray("\r\n");
        QTest::newRow("UTF-8") << QStringLiteral("\u20ac") << QByteArray("\xE2\x82\xAC\r\n");
    }
    void saveTextFile()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, expected);
        const QString path = FDir.filePath(QStringLiteral("save.txt"));
        // Older and longer content is written first, so the check proves the file is replaced as a
        // whole rather than overwritten in part.
        WriteBytes(path, QByteArray("an older and longer content that must go entirely"));
        SaveTextFile(path, text);
        QCOMPARE(ReadBytes(path), expected);
    }

    void saveTextFileFailureKeepsNothingHalfWritten()
    {
        const QString missingFolder = FDir.filePath(QStringLiteral("no/such/folder/file.txt"));
        QVERIFY_THROWS_EXCEPTION(EQVRException, SaveTextFile(missingFolder, QStringLiteral("x")));
        // A failed save leaves no file behind.
        QVERIFY(!QFileInfo::exists(missingFolder));

        // A folder where the file should be: the write fails and the folder is untouched.
        const QString blocked = FDir.filePath(QStringLiteral("blocked"));
        QVERIFY(QDir().mkpath(blocked + QStringLiteral("/inside")));
        QVERIFY_THROWS_EXCEPTION(EQVRException, SaveTextFile(blocked, QStringLiteral("x")));
        QVERIFY(QFileInfo(blocked + QStringLiteral("/inside")).isDir());
    }

    // Making a file private takes what group and others may do and nothing else: the owner's rights
    // stay as the owner set them, and a folder or a pipe is left alone. A private save in place of
    // a file keeps the owner's rights on it.
    void privateFileModes_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<uint>("mode");
        QTest::addColumn<uint>("expected");
        QTest::newRow("readable by all") << "file" << 0644u << 0600u;
        QTest::newRow("read-only for all") << "file" << 0444u << 0400u;
        QTest::newRow("read-only for owner and group") << "file" << 0440u << 0400u;
        QTest::newRow("owner may run it") << "file" << 0750u << 0700u;
        QTest::newRow("private already") << "file" << 0600u << 0600u;
        QTest::newRow("folder") << "folder" << 0755u << 0755u;
        QTest::newRow("pipe") << "pipe" << 0644u << 0644u;
    }
    void privateFileModes()
    {
        QFETCH(QString, kind);
        QFETCH(uint, mode);
        QFETCH(uint, expected);
        // The data tag names the path, so each row works on an entry of its own.
        const QString path = FDir.filePath(QStringLiteral("private-") + QString::fromLatin1(QTest::currentDataTag()));
        const QByteArray name = QFile::encodeName(path);
        if (kind == QLatin1String("folder"))
            QVERIFY(QDir().mkdir(path));
        else if (kind == QLatin1String("pipe"))
            QCOMPARE(::mkfifo(name.constData(), 0600), 0);
        else
            WriteBytes(path, "old");
        // chmod sets the row's mode on each kind, whatever mode its creation gave.
        QCOMPARE(::chmod(name.constData(), mode), 0);
        QVERIFY(MakeFilePrivate(path));
        QCOMPARE(ModeOf(path), expected);
        // The save check needs a file the owner can write, so rows that are not files or lack
        // owner write stop here.
        if (kind != QLatin1String("file") || !(mode & 0200))
            return;
        // The mode is opened up again first, so the private save itself must strip the group and
        // other bits: 0644 gives 0600.
        QCOMPARE(::chmod(name.constData(), mode), 0);
        SaveFileBytes(path, "new", true);
        QCOMPARE(ReadBytes(path), QByteArray("new"));
        QCOMPARE(ModeOf(path), expected);
    }

    void listFolderFiles_data()
    {
        QTest::addColumn<QString>("mask");
        QTest::addColumn<QStringList>("names");
        // Matching ignores letter case and includes folders, so B.DAT and the folder sub.dat both
        // match.
        QTest::newRow("extension, any letter case, folders too")
            << "*.dat" << QStringList{"a.dat", "B.DAT", "sub.dat"};
        // *.* matches names without a dot, and also . and ..
        QTest::newRow("star dot star takes everything")
            << "*.*" << QStringList{".", "..", "a.dat", "B.DAT", "c.txt", "noext", "sub.dat"};
        QTest::newRow("single character") << "?.txt" << QStringList{"c.txt"};
        QTest::newRow("no match") << "zz*" << QStringList{};
    }
    void listFolderFiles()
    {
        QFETCH(QString, mask);
        QFETCH(QStringList, names);
        QTemporaryDir dir;
        for (const char *name : {"a.dat", "B.DAT", "c.txt", "noext"})
            WriteBytes(dir.filePath(QString::fromLatin1(name)), "x");
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub.dat")));
        const QString folder = dir.path() + u'/';

        // The list starts with an entry that must stay, because found paths are appended and do
        // not replace it.
        QStringList list{QStringLiteral("kept")};
        ListFolderFiles(folder, mask, list);
        QCOMPARE(list.value(0), QStringLiteral("kept"));
        QStringList found = list.mid(1);
        QStringList expected;
        for (const QString &name : names)
            expected.append(folder + name);
        // Both sides are sorted, so the check does not depend on the order of the listing.
        found.sort();
        expected.sort();
        QCOMPARE(found, expected);
    }

    void listFolderFilesOfMissingFolder()
    {
        QStringList list;
        // A missing folder adds nothing and raises nothing.
        ListFolderFiles(FDir.filePath(QStringLiteral("nowhere/")), QStringLiteral("*.*"), list);
        QCOMPARE(list, QStringList());
    }
};

QTEST_MAIN(TestFileUtils)
#include "tst_fileutils.moc"
