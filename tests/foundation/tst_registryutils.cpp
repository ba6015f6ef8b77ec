#include <QTest>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QPoint>
#include <QRect>
#include <QSettings>
#include <QTemporaryDir>

#include "ChildRun.h"
#include "TextLines.h"
#include "helper_files.h"
#include "zQVRException.h"
#include "zRegistryUtils.h"

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// While it lives, files the process writes end where the limit is, as on a disk that is full; the
// signal of a write past it is ignored, so that the write fails instead of ending the process.
class TFileSizeLimit
{
public:
    explicit TFileSizeLimit(qint64 Bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &FOld);
        FOldSignal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = FOld;
        limit.rlim_cur = rlim_t(Bytes);
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~TFileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &FOld);
        std::signal(SIGXFSZ, FOldSignal);
    }
    TFileSizeLimit(const TFileSizeLimit &) = delete;
    TFileSizeLimit &operator=(const TFileSizeLimit &) = delete;

private:
    rlimit FOld{};
    void (*FOldSignal)(int) = SIG_DFL;
};

using namespace childrun;

// The tests of a settings file that the user left as the program cannot write it run the program's
// reads and writes in a process of their own (the run keeps its registry in memory from then on).
// The registry file a child uses: where this process has its own, below the child's folder.
QString ChildRegistryFile(const TChildHome &Home)
{
    return Home.Config() + RegistryFileName().mid(qEnvironmentVariable("XDG_CONFIG_HOME").size());
}

// The text of a settings file as another tool may write it: "utf-16le", "utf-16be", "utf-32le",
// "utf-32be" (followed by " bom" for a byte order mark, by " text" for a long line of letters that
// are no ASCII before the text, a line that is not of the format), or "utf-8 nul" (a zero byte on
// a line far behind it).
QByteArray EncodedText(const QString &Encoding, const QByteArray &Text)
{
    if (Encoding == QLatin1String("utf-8 nul"))
        return Text + "; " + QByteArray(600, 'x') + '\n' + QByteArray("; \0\n", 4);
    QString text = QString::fromUtf8(Text);
    if (Encoding.endsWith(QLatin1String("text")))
        text.prepend(QString(400, QChar(0x8A2D)) + u'\n');
    if (Encoding.endsWith(QLatin1String("bom")))
        text.prepend(QChar(0xFEFF));
    const bool little = Encoding.contains(QLatin1String("le"));
    const int size = Encoding.startsWith(QLatin1String("utf-32")) ? 4 : 2;
    QByteArray bytes;
    for (const char32_t code : text.toUcs4())
        for (int k = 0; k < size; ++k)
            bytes += char((code >> (8 * (little ? k : size - 1 - k))) & 0xFF);
    return bytes;
}

// How the message names the encoding of such a file.
QString EncodingNamed(const QString &Encoding)
{
    if (Encoding == QLatin1String("utf-8 nul"))
        return QStringLiteral(" holds zero bytes");
    return Encoding.startsWith(QLatin1String("utf-32")) ? QStringLiteral(" is in UTF-32") : QStringLiteral(" is in UTF-16");
}

} // namespace

// The registry file lives under the test's own configuration folder; every case works below a
// key of its own so that the cases cannot see one another's values.
class TestRegistryUtils : public QObject
{
    Q_OBJECT

    static QString TestKey(const QString &Name) { return QStringLiteral("SOFTWARE\\Quellomar\\Tests\\") + Name; }

private slots:
    void initTestCase()
    {
        if (IsChild())
            return;
        const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
        QVERIFY2(!config.isEmpty() && RegistryFileName().startsWith(config), "the registry must be the test's own file");
        // What an earlier run left behind.
        TRegistry reg;
        reg.DeleteKey(QStringLiteral("\\SOFTWARE\\Quellomar\\Tests"));
        TRegistry classes(TRegistryRoot::ClassesRoot);
        classes.DeleteKey(QStringLiteral("\\.qvtest"));
        classes.DeleteKey(QStringLiteral("\\QuellomarTest.Document"));
    }

    void namesIgnoreCase_data()
    {
        QTest::addColumn<QString>("writeKey");
        QTest::addColumn<QString>("writeName");
        QTest::addColumn<QString>("readKey");
        QTest::addColumn<QString>("readName");
        QTest::newRow("value name") << TestKey("Case1") << "databasedirectory" << TestKey("Case1") << "DatabaseDirectory";
        QTest::newRow("key path") << TestKey("RepositoryDatabase") << "DBID" << "software\\QUELLOMAR\\tests\\repositorydatabase" << "dbid";
        QTest::newRow("trailing and doubled backslashes") << TestKey("Case3\\") << "x" << "SOFTWARE\\\\Quellomar\\Tests\\CASE3" << "X";
    }
    void namesIgnoreCase()
    {
        QFETCH(QString, writeKey);
        QFETCH(QString, writeName);
        QFETCH(QString, readKey);
        QFETCH(QString, readName);
        RegWriteString(writeKey, writeName, QStringLiteral("first"));
        QCOMPARE(RegReadString(readKey, readName, QStringLiteral("default")), QStringLiteral("first"));

        // A second write in other letters replaces the value and keeps the first spelling.
        RegWriteString(readKey, readName, QStringLiteral("second"));
        TRegistry reg;
        QVERIFY(reg.OpenKey(u'\\' + readKey, false));
        QCOMPARE(reg.GetValueNames(), QStringList{writeName});
        QCOMPARE(reg.ReadString(writeName), QStringLiteral("second"));
        QCOMPARE(reg.CurrentPath(), writeKey.split(u'\\', Qt::SkipEmptyParts).join(u'\\'));
    }

    void readStringOfMissingValueCreatesKey()
    {
        const QString key = TestKey("Missing\\Deeper");
        TRegistry reg;
        QVERIFY(!reg.KeyExists(u'\\' + key));
        QCOMPARE(RegReadString(key, QStringLiteral("RepositoryUserName"), QStringLiteral("admin")), QStringLiteral("admin"));
        QVERIFY(reg.KeyExists(u'\\' + key));
        QVERIFY(reg.OpenKey(u'\\' + key, false));
        QCOMPARE(reg.GetValueNames(), QStringList());

        // An existing empty value is a value: the default does not replace it.
        RegWriteString(key, QStringLiteral("Empty"), QString());
        QCOMPARE(RegReadString(key, QStringLiteral("empty"), QStringLiteral("admin")), QString());
    }

    // A registry belongs to its user: files beside the user's own do not add values to it.
    void noValuesFromOtherFiles()
    {
        const QString orgWide = QFileInfo(RegistryFileName()).absolutePath() + QStringLiteral(".ini");
        QFile file(orgWide);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[HKEY_CURRENT_USER]\nSOFTWARE\\Quellomar\\Tests\\Fallback\\Leak=yes\n");
        file.close();
        const QString value = RegReadString(TestKey("Fallback"), QStringLiteral("Leak"), QStringLiteral("none"));
        QFile::remove(orgWide);
        QCOMPARE(value, QStringLiteral("none"));
    }

    void textsSurvive_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("comma") << "a,b";
        QTest::newRow("blanks around") << "  lead and trail  ";
        QTest::newRow("semicolon and equals") << "x;y=z";
        QTest::newRow("at sign") << "@ByteArray(x)";
        QTest::newRow("line break") << "one\r\ntwo";
        QTest::newRow("non-ASCII") << QStringLiteral("M\u00fcller \u20ac");
        QTest::newRow("quotes") << "\"quoted\" and 'single'";
        QTest::newRow("backslash path") << "C:\\Data\\Repository\\";
        QTest::newRow("percent") << "%1 %appdir%";
    }
    void textsSurvive()
    {
        QFETCH(QString, value);
        RegWriteString(TestKey("Texts"), QStringLiteral("Value"), value);
        QCOMPARE(RegReadString(TestKey("Texts"), QStringLiteral("value"), QString()), value);
    }

    // Names the layer uses for itself must not swallow the caller's names.
    void defaultAndReservedNames()
    {
        TRegistry reg;
        QVERIFY(reg.OpenKey(u'\\' + TestKey("Reserved"), true));
        QCOMPARE(reg.GetValueNames(), QStringList());
        reg.WriteString(QString(), QStringLiteral("default value"));
        reg.WriteString(QStringLiteral("@key"), QStringLiteral("at key"));
        reg.WriteString(QStringLiteral("@"), QStringLiteral("at"));
        QStringList names = reg.GetValueNames();
        names.sort();
        QCOMPARE(names, (QStringList{QString(), QStringLiteral("@"), QStringLiteral("@key")}));
        QCOMPARE(reg.ReadString(QString()), QStringLiteral("default value"));
        QCOMPARE(reg.ReadString(QStringLiteral("@key")), QStringLiteral("at key"));
        QCOMPARE(reg.ReadString(QStringLiteral("@")), QStringLiteral("at"));

        // Deleting every value leaves the key in place.
        for (const QString &name : names)
            QVERIFY(reg.DeleteValue(name));
        QCOMPARE(reg.GetValueNames(), QStringList());
        QVERIFY(reg.KeyExists(u'\\' + TestKey("Reserved")));
    }

    void typedReadsWithDefaults_data()
    {
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("defaultValue");
        QTest::addColumn<int>("integer"); // expected RegReadIntegerDef
        QTest::addColumn<bool>("boolean"); // expected RegReadBoolDef with the default's truth
        QTest::addColumn<bool>("raises");
        QTest::newRow("missing gives the default") << false << QString() << 7 << 7 << true << false;
        QTest::newRow("missing false default") << false << QString() << 0 << 0 << false << false;
        QTest::newRow("stored number") << true << "1053" << 7 << 1053 << true << false;
        QTest::newRow("stored zero") << true << "0" << 7 << 0 << false << false;
        QTest::newRow("stored negative") << true << "-150" << 0 << -150 << true << false;
        QTest::newRow("text where a number is read") << true << "abc" << 7 << 0 << false << true;
        QTest::newRow("empty text") << true << "" << 7 << 0 << false << true;
        QTest::newRow("past 32 bits") << true << "4294967296" << 7 << 0 << false << true;
    }
    void typedReadsWithDefaults()
    {
        QFETCH(bool, present);
        QFETCH(QString, stored);
        QFETCH(int, defaultValue);
        QFETCH(int, integer);
        QFETCH(bool, boolean);
        QFETCH(bool, raises);
        TRegistry reg;
        QVERIFY(reg.OpenKey(u'\\' + TestKey("Typed"), true));
        reg.DeleteValue(QStringLiteral("Width"));
        if (present)
            reg.WriteString(QStringLiteral("Width"), stored);
        if (raises) {
            QVERIFY_THROWS_EXCEPTION(EQVRException, RegReadIntegerDef(reg, QStringLiteral("WIDTH"), defaultValue));
            QVERIFY_THROWS_EXCEPTION(EQVRException, RegReadBoolDef(reg, QStringLiteral("WIDTH"), defaultValue != 0));
            return;
        }
        QCOMPARE(RegReadIntegerDef(reg, QStringLiteral("WIDTH"), defaultValue), integer);
        QCOMPARE(RegReadBoolDef(reg, QStringLiteral("WIDTH"), defaultValue != 0), boolean);
        QCOMPARE(RegReadStringDef(reg, QStringLiteral("WIDTH"), QStringLiteral("none")), present ? stored : QStringLiteral("none"));
    }

    void integersAndBooleansRoundTrip()
    {
        TRegistry reg;
        QVERIFY(reg.OpenKey(u'\\' + TestKey("Ints"), true));
        reg.WriteInteger(QStringLiteral("Left"), -2147483647 - 1);
        reg.WriteBool(QStringLiteral("UseAppFont"), true);
        reg.WriteBool(QStringLiteral("Maximised"), false);
        QCOMPARE(reg.ReadInteger(QStringLiteral("left")), -2147483647 - 1);
        QCOMPARE(reg.ReadBool(QStringLiteral("useappfont")), true);
        QCOMPARE(reg.ReadBool(QStringLiteral("maximised")), false);
        QCOMPARE(reg.ReadString(QStringLiteral("UseAppFont")), QStringLiteral("1"));
        QVERIFY_THROWS_EXCEPTION(EQVRException, reg.ReadInteger(QStringLiteral("Absent")));
    }

    void openKeyIsRelativeToTheOpenKey()
    {
        TRegistry reg;
        QVERIFY(!reg.OpenKey(u'\\' + TestKey("Rel\\Child"), false));
        QVERIFY(reg.OpenKey(u'\\' + TestKey("Rel"), true));
        QVERIFY(reg.OpenKey(QStringLiteral("Child"), true));
        QCOMPARE(reg.CurrentPath(), TestKey("Rel\\Child"));
        // A leading backslash starts again from the root.
        QVERIFY(reg.OpenKey(u'\\' + TestKey("Rel"), false));
        QCOMPARE(reg.CurrentPath(), TestKey("Rel"));
        QCOMPARE(reg.GetKeyNames(), QStringList{QStringLiteral("Child")});
        QVERIFY(reg.DeleteKey(QStringLiteral("CHILD")));
        QVERIFY(!reg.KeyExists(QStringLiteral("Child")));
        QCOMPARE(reg.GetKeyNames(), QStringList());
    }

    void openRegKeyOrRaise_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("message");
        QTest::newRow("slash inside a key name") << TestKey("a/b") << QStringLiteral("Cannot create key ") + TestKey("a/b");
        QTest::newRow("good key") << TestKey("Good") << QString();
    }
    void openRegKeyOrRaise()
    {
        QFETCH(QString, key);
        QFETCH(QString, message);
        TRegistry reg;
        try {
            OpenRegKeyOrRaise(reg, key);
            QVERIFY2(message.isEmpty(), "no exception raised");
            QVERIFY(reg.HasCurrentKey());
        } catch (const EQVRException &e) {
            QCOMPARE(e.Message(), message);
        }
    }

    void fileIsPrivateAndHoldsTheValues()
    {
        RegWriteString(TestKey("File"), QStringLiteral("PrivateValue"), QStringLiteral("x"));
        const QString fileName = RegistryFileName();
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(fileName).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, 0600u);
        QFile file(fileName);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains("PrivateValue=x"));
    }

    // A disk that takes only part of the new file (a file size limit here, which binds the superuser
    // too) leaves the old file as it was.
    void failedWriteRaisesAndIsNotKept()
    {
        const QString fileName = RegistryFileName();
        RegWriteString(TestKey("Blocked"), QStringLiteral("Before"), QString(300, u'b'));
        const QByteArray before = ReadBytes(fileName);
        bool raised = false;
        {
            const TFileSizeLimit limit(before.size());
            try {
                RegWriteString(TestKey("Blocked"), QStringLiteral("Value"), QStringLiteral("lost"));
            } catch (const EQVRException &) {
                raised = true;
            }
        }
        QVERIFY2(raised, "a write that could not be stored must raise");
        QCOMPARE(ReadBytes(fileName), before);
        QCOMPARE(RegistryProblem(), QString());

        // The next write that succeeds does not store the failed one.
        RegWriteString(TestKey("Blocked"), QStringLiteral("After"), QStringLiteral("written"));
        const QByteArray text = ReadBytes(fileName);
        QVERIFY(text.contains("After=written"));
        QVERIFY(!text.contains("lost"));
    }

    // A line the reader cannot parse is passed over as Qt's settings pass it over: every other
    // value of the file stays, also when a key is made or a value written.
    void unparsableLinesKeepTheRest_data()
    {
        QTest::addColumn<QByteArray>("text");
        const QByteArray before = "[HKEY_CLASSES_ROOT]\n.qvkept\\@=Kept.Document\n[HKEY_CURRENT_USER]\n"
                                  "SOFTWARE\\Quellomar\\Tests\\Kept\\Before=1\n";
        const QByteArray after = "\nSOFTWARE\\Quellomar\\Tests\\Kept\\After=\"a;b\"\n[Other]\nx=y\n";
        QTest::newRow("no equals sign") << before + "a line without an equals sign" + after;
        QTest::newRow("unclosed section") << before + "[unclosed section" + after;
        QTest::newRow("hash comment") << before + "# a hash line" + after;
        QTest::newRow("semicolon comment") << before + "; a comment" + after;
        QTest::newRow("byte order marks") << "\xef\xbb\xbf" + before + "\xef\xbb\xbf" + after;
        QByteArray carriageReturns = before + "no equals" + after;
        carriageReturns.replace('\n', '\r');
        QTest::newRow("CR line ends") << carriageReturns;
        QTest::newRow("very long line") << before + QByteArray(200000, 'x') + after;
    }
    void unparsableLinesKeepTheRest()
    {
        QFETCH(QByteArray, text);
        QMap<QString, QVariant> kept;
        ReadRegistryText(text, kept);
        QVERIFY(kept.size() >= 3);
        const QString fileName = RegistryFileName();
        // Each text gets a time of its own (once its bytes are out), so that the settings cannot take
        // it for the one they read.
        static int stamps = 0;
        const auto writeFile = [&fileName](const QByteArray &Bytes) {
            QFile file(fileName);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(file.write(Bytes), Bytes.size());
            QVERIFY(file.flush());
            QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600 - ++stamps),
                                     QFileDevice::FileModificationTime));
        };
        const auto readFile = [&fileName]() {
            QFile file(fileName);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        const auto keepsAll = [&kept](const QByteArray &Bytes, const QString &Step) {
            QMap<QString, QVariant> now;
            ReadRegistryText(Bytes, now);
            for (auto it = kept.cbegin(); it != kept.cend(); ++it)
                QVERIFY2(now.contains(it.key()) && now.value(it.key()) == it.value(),
                         qPrintable(Step + QStringLiteral(" lost ") + it.key()));
        };
        const QByteArray original = readFile();
        writeFile(text);
        {
            TRegistry reg;
            QVERIFY(reg.OpenKey(u'\\' + TestKey("Kept\\Made"), true));
        }
        keepsAll(readFile(), QStringLiteral("making a key"));
        const QByteArray made = readFile();
        RegWriteString(TestKey("Kept"), QStringLiteral("Written"), QStringLiteral("w"));
        const QByteArray written = readFile();
        writeFile(original);
        keepsAll(written, QStringLiteral("writing a value"));
        QVERIFY(written.contains("Written=w"));
        QCOMPARE(MissingLine(text, made), QByteArray());
        QCOMPARE(MissingLine(made, written), QByteArray());
    }

    // A value holding bytes that are not UTF-8 (a path of a file system in another code) is kept
    // byte for byte when another value is written, and what reading it gives writes the same bytes.
    void bytesThatAreNotUtf8Survive()
    {
        const QString fileName = RegistryFileName();
        RegWriteString(TestKey("Bytes"), QStringLiteral("Before"), QStringLiteral("x"));
        const QByteArray bytes("/home/caf\xe9/d\xff\xfe \xc3(\xed\xa0\x80)\x80z \xe2\x82\xac");
        const QByteArray line = "SOFTWARE\\Quellomar\\Tests\\Bytes\\Path=" + bytes + '\n';
        {
            QFile file(fileName);
            QVERIFY(file.open(QIODevice::Append));
            file.write("\n[HKEY_CURRENT_USER]\n" + line);
        }
        const QString read = RegReadString(TestKey("Bytes"), QStringLiteral("Path"), QString());
        QVERIFY(read.startsWith(QStringLiteral("/home/caf")));
        QVERIFY(read.endsWith(QStringLiteral("z \u20ac")));
        RegWriteString(TestKey("Bytes"), QStringLiteral("Other"), QStringLiteral("written"));
        QFile file(fileName);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray text = file.readAll();
        file.close();
        QVERIFY(text.contains("Other=written"));
        QVERIFY2(text.contains(line), text.constData());
        QCOMPARE(RegReadString(TestKey("Bytes"), QStringLiteral("Path"), QString()), read);
        // Written back, under its name and under another, it gives the same bytes.
        RegWriteString(TestKey("Bytes"), QStringLiteral("Path"), read);
        RegWriteString(TestKey("Bytes"), QStringLiteral("Copy"), read);
        QVERIFY(file.open(QIODevice::ReadOnly));
        text = file.readAll();
        QVERIFY(text.contains(line));
        QVERIFY(text.contains("\\Copy=" + bytes + '\n'));
    }

    // The registry file is Qt's INI file: what Qt's settings read from a text, the registry reads
    // alike, and what Qt's settings write for values, the registry writes byte for byte.
    void readsTheFileAsQtDoes_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("plain") << QByteArray("[HKEY_CURRENT_USER]\nSOFTWARE\\Q\\V1\\Forms\\Left=10\nname=v\n");
        QTest::newRow("general and %general")
            << QByteArray("[General]\ntop=1\n[%General]\nx=2\n[GENERAL]\ny=3\n");
        QTest::newRow("escaped keys") << QByteArray("[Gr%E9 %U20AC]\nk%40ey%2=1\n%=2\nk%zz=3\nk\xc3\xa9y=4\n");
        QTest::newRow("quotes, commas, lists")
            << QByteArray("[s]\na=\"x, y\" ,  z \nb=\"  lead\"\nc=one, two,three\nd=\"q\"uoted\"\" tail \ne=,\nf=a,\n");
        QTest::newRow("escapes") << QByteArray(
            "[s]\na=\\a\\b\\f\\n\\r\\t\\v\\\"\\?\\'\\\\\nb=\\x41\\x4g\\101\\0\\q!\nc=\\x1F600\nd=\\x\ne=end\\\n");
        QTest::newRow("blanks at the end") << QByteArray(
            "[s]\na=x\\t\nb=x  \\\nc=x \\x41\nd=x\\x20  \ne=x\\ \t\nf=\"q \"  \ng=x\\101 \nh=a\\t , b \\t\ni=x \\x\nj=x \\7\n");
        QTest::newRow("comments") << QByteArray("; first\n[s]\n;inside\na=1 ; after\nb=\"x;y\";z\n  c = 3  \n");
        QTest::newRow("line continued") << QByteArray("[s]\na=one\\\ntwo\nb=\"multi\nline\"\nc=3\r\nd=4\re=5\n");
        QTest::newRow("typed values")
            << QByteArray("[s]\na=@Invalid()\nb=@@at\nc=@ByteArray(x\\0y)\nd=@Rect(1 2 3 4)\ne=@Size(5 6)\nf=@Point(7 8)"
                          "\ng=@String(a\\0b)\nh=@Unknown(1)\ni=@@a, @@b\nj=@Invalid(), x\n");
        QTest::newRow("not the format") << QByteArray("[s]\nno equals sign\n[t]\na=1\n");
        QTest::newRow("empty value") << QByteArray("[s]\nk=\n");
    }
    void readsTheFileAsQtDoes()
    {
        QFETCH(QByteArray, text);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("qt.ini"));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(text);
        }
        QSettings qt(path, QSettings::IniFormat);
        QMap<QString, QVariant> expected;
        for (const QString &key : qt.allKeys())
            expected.insert(key, qt.value(key));
        QMap<QString, QVariant> read;
        QCOMPARE(ReadRegistryText(text, read), qt.status() == QSettings::NoError);
        QCOMPARE(read.keys(), expected.keys());
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            QCOMPARE(read.value(it.key()).metaType(), it.value().metaType());
            QVERIFY2(read.value(it.key()) == it.value(), qPrintable(it.key()));
        }
    }

    // A byte order mark before the first section is passed over (Qt's settings take the section
    // before the first heading to hold it, and refuse to write the file); inside a value it is a
    // character, also where it follows an escape; a key ending in "/" is written so that its line
    // reads back, and a section "general" keeps its letter case.
    void byteOrderMarkAndOddKeys()
    {
        QMap<QString, QVariant> read;
        QVERIFY(ReadRegistryText(QByteArray("\xef\xbb\xbf[s]\na=\\x41\xef\xbb\xbfz\nk/=v\n[%general]\nx=1\n"), read));
        const QMap<QString, QVariant> expected{{QStringLiteral("s/a"), QStringLiteral("A\ufeffz")},
                                               {QStringLiteral("s/k/"), QStringLiteral("v")},
                                               {QStringLiteral("general/x"), QStringLiteral("1")}};
        QCOMPARE(read, expected);
        QMap<QString, QVariant> again;
        QVERIFY(ReadRegistryText(WriteRegistryText(read), again));
        QCOMPARE(again, expected);
    }

    void writesTheFileAsQtDoes_data()
    {
        QTest::addColumn<QVariantMap>("values");
        QTest::newRow("the program's values") << QVariantMap{
            {QStringLiteral("HKEY_CURRENT_USER/SOFTWARE/Quellomar/Quellomar Corvanthe V1/Forms/@key"), QString()},
            {QStringLiteral("HKEY_CURRENT_USER/SOFTWARE/Quellomar/Quellomar Corvanthe V1/Forms/Left"), QStringLiteral("10")},
            {QStringLiteral("HKEY_CURRENT_USER/SOFTWARE/Quellomar/Quellomar Corvanthe V1/@@at"), QStringLiteral("@at")},
            {QStringLiteral("HKEY_CLASSES_ROOT/.qvtest/@"), QStringLiteral("QuellomarTest.Document")},
        };
        QTest::newRow("texts") << QVariantMap{
            {QStringLiteral("s/comma"), QStringLiteral("a,b")},
            {QStringLiteral("s/blanks"), QStringLiteral("  lead and trail  ")},
            {QStringLiteral("s/one blank"), QStringLiteral(" ")},
            {QStringLiteral("s/controls"), QStringLiteral("a\tb\x01c\x01" "f\r\n\a\b\f\v")},
            {QStringLiteral("s/quotes"), QStringLiteral("say \"hi\" \\ 'so'")},
            {QStringLiteral("s/non-ASCII"), QStringLiteral("M\u00fcller \u20ac \U0001F600 \u007f")},
            {QStringLiteral("s/NUL"), QString(QStringLiteral("a")) + QChar(0) + QStringLiteral("b")},
            {QStringLiteral("s/at"), QStringLiteral("@ByteArray(x)")},
            {QStringLiteral("s/semicolon"), QStringLiteral("x;y=z")},
            {QStringLiteral("s/empty"), QString()},
            {QStringLiteral("s/tab at the end"), QStringLiteral("a\t")},
        };
        QTest::newRow("keys and sections") << QVariantMap{
            {QStringLiteral("top"), QStringLiteral("1")},
            {QStringLiteral("General/x"), QStringLiteral("2")},
            {QStringLiteral("Gr\u00e9 \u20ac/k\u00e9y %/deeper"), QStringLiteral("3")},
            {QStringLiteral("A/B/C"), QStringLiteral("4")},
        };
        QTest::newRow("other types") << QVariantMap{
            {QStringLiteral("t/list"), QStringList{QStringLiteral("a"), QStringLiteral("b c"), QStringLiteral("d,e")}},
            {QStringLiteral("t/one"), QStringList{QStringLiteral("a")}},
            {QStringLiteral("t/none"), QStringList{}},
            {QStringLiteral("t/invalid"), QVariant()},
            {QStringLiteral("t/bytes"), QByteArray("x\0y\xff", 4)},
            {QStringLiteral("t/int"), 5},
            {QStringLiteral("t/bool"), true},
            {QStringLiteral("t/rect"), QRect(1, 2, 3, 4)},
            {QStringLiteral("t/point"), QPoint(7, 8)},
            {QStringLiteral("t/variants"), QVariantList{5, QStringLiteral("x")}},
            {QStringLiteral("t/variant"), QVariantList{5}},
        };
    }
    void writesTheFileAsQtDoes()
    {
        QFETCH(QVariantMap, values);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("qt.ini"));
        {
            QSettings qt(path, QSettings::IniFormat);
            for (auto it = values.cbegin(); it != values.cend(); ++it)
                qt.setValue(it.key(), it.value());
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray written = WriteRegistryText(values);
        QCOMPARE(written, file.readAll());
        // And it reads back as Qt reads it, from a path Qt's settings have not seen in this process.
        QMap<QString, QVariant> read;
        QVERIFY(ReadRegistryText(written, read));
        const QString copy = folder.filePath(QStringLiteral("copy.ini"));
        QVERIFY(QFile::copy(path, copy));
        QSettings qt(copy, QSettings::IniFormat);
        QStringList keys = qt.allKeys();
        keys.sort();
        QCOMPARE(read.keys(), keys);
        for (const QString &key : std::as_const(keys))
            QVERIFY2(read.value(key) == qt.value(key), qPrintable(key));
    }

    // A line that is not of the format is read as no value and changes nothing about the lines after
    // it; a quote that opens a value still runs over lines to its closing quote.
    void strayLinesReadNoFurther_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QVariantMap>("values");
        const QVariantMap ab{{QStringLiteral("s/a"), QStringLiteral("1")}, {QStringLiteral("s/b"), QStringLiteral("2")}};
        QTest::newRow("lone quote at the start") << QByteArray("\"\n[s]\na=1\nb=2\n") << ab;
        QTest::newRow("lone quote in the middle") << QByteArray("[s]\na=1\n\"\nb=2\n") << ab;
        QTest::newRow("quote in a note") << QByteArray("[s]\na=1\nnote: \"the path\nb=2\n") << ab;
        QTest::newRow("quote in a heading") << QByteArray("[s]\na=1\n[odd\"name]\n[s]\nb=2\n") << ab;
        QTest::newRow("unclosed section") << QByteArray("[s]\na=1\n[unclosed section\nb=2\n") << ab;
        QTest::newRow("hash comment") << QByteArray("[s]\na=1\n# b=old\nb=2\n") << ab;
        QTest::newRow("backslash at the end of a note") << QByteArray("[s]\na=1\nC:\\data\\\nb=2\n") << ab;
        QTest::newRow("quote inside a value")
            << QByteArray("[s]\na=say \"hi\nb=2\n")
            << QVariantMap{{QStringLiteral("s/a"), QStringLiteral("say hi")}, {QStringLiteral("s/b"), QStringLiteral("2")}};
        QTest::newRow("value quote never closed")
            << QByteArray("[s]\na=\"open\nb=2\n")
            << QVariantMap{{QStringLiteral("s/a"), QStringLiteral("open")}, {QStringLiteral("s/b"), QStringLiteral("2")}};
        QTest::newRow("value quote closed by a later value")
            << QByteArray("[s]\na=\"open\nb=\"2\"\n")
            << QVariantMap{{QStringLiteral("s/a"), QStringLiteral("open")}, {QStringLiteral("s/b"), QStringLiteral("2")}};
        QTest::newRow("value over two lines")
            << QByteArray("[s]\na=\"one\ntwo\" ; note\nb=2\n")
            << QVariantMap{{QStringLiteral("s/a"), QStringLiteral("one\ntwo")}, {QStringLiteral("s/b"), QStringLiteral("2")}};
        QTest::newRow("list item over two lines")
            << QByteArray("[s]\na=x, \"y\nz\"\nb=2\n")
            << QVariantMap{{QStringLiteral("s/a"), QStringList{QStringLiteral("x"), QStringLiteral("y\nz")}},
                           {QStringLiteral("s/b"), QStringLiteral("2")}};
    }
    void strayLinesReadNoFurther()
    {
        QFETCH(QByteArray, text);
        QFETCH(QVariantMap, values);
        QMap<QString, QVariant> read;
        ReadRegistryText(text, read);
        QCOMPARE(read, values);
    }

    // The file keeps every line the program does not change, in its place; a changed value keeps
    // its key's spelling, its blanks and the comment behind it; a new value goes below the last
    // line of the longest section it belongs to.
    void updateKeepsEveryOtherLine_data()
    {
        QTest::addColumn<QByteArray>("original");
        QTest::addColumn<QVariantMap>("set"); // an invalid value takes the key out
        QTest::addColumn<QByteArray>("updated");
        QTest::newRow("comments, blank lines and unknown sections")
            << QByteArray("; by hand\n\n[s]\n# note\na=1\n\n[other]\nx=y\n") << QVariantMap{{"s/c", "3"}}
            << QByteArray("; by hand\n\n[s]\n# note\na=1\nc=3\n\n[other]\nx=y\n");
        QTest::newRow("changed value in its place")
            << QByteArray("[s]\nA  =  1  ; why\nb=2\n") << QVariantMap{{"s/A", "new; value"}}
            << QByteArray("[s]\nA  =  \"new; value\"  ; why\nb=2\n");
        QTest::newRow("value taken out") << QByteArray("[s]\na=1\n; keep\nb=2 ; keep too\n")
                                         << QVariantMap{{"s/a", QVariant()}, {"s/b", QVariant()}}
                                         << QByteArray("[s]\n; keep\n; keep too\n");
        // An earlier line of a key that changes keeps no old value.
        QTest::newRow("last of twice the same key") << QByteArray("[s]\na=1\na=2\nb=1\nb=2\n") << QVariantMap{{"s/a", "3"}, {"s/b", "2"}}
                                                    << QByteArray("[s]\na=3\nb=1\nb=2\n");
        QTest::newRow("longest section")
            << QByteArray("[HKEY_CURRENT_USER]\nx=1\n[HKEY_CURRENT_USER\\SOFTWARE]\ny=2\n\n[u]\nz=3\n")
            << QVariantMap{{"HKEY_CURRENT_USER/SOFTWARE/Q/w", "4"}, {"HKEY_CURRENT_USER/v", "5"}}
            << QByteArray("[HKEY_CURRENT_USER]\nx=1\nv=5\n[HKEY_CURRENT_USER\\SOFTWARE]\ny=2\nQ\\w=4\n\n[u]\nz=3\n");
        QTest::newRow("heading without values") << QByteArray("[s]\n; none yet\n[t]\n") << QVariantMap{{"s/a", "1"}}
                                                << QByteArray("[s]\na=1\n; none yet\n[t]\n");
        QTest::newRow("top of the file") << QByteArray("a=1\n[s]\nb=2\n") << QVariantMap{{"c", "3"}}
                                         << QByteArray("a=1\nc=3\n[s]\nb=2\n");
        QTest::newRow("new sections at the end")
            << QByteArray("[s]\na=1") << QVariantMap{{"t/b", "2"}, {"c", "3"}}
            << QByteArray("[s]\na=1\n\n[General]\nc=3\n\n[t]\nb=2\n");
        QTest::newRow("line breaks of the file") << QByteArray("\xef\xbb\xbf[s]\r\na=1\r\n") << QVariantMap{{"s/b", "2"}, {"t/c", "3"}}
                                                 << QByteArray("\xef\xbb\xbf[s]\r\na=1\r\nb=2\r\n\r\n[t]\r\nc=3\r\n");
        QTest::newRow("line breaks of the line above") << QByteArray("[s]\ra=1\n\n[t]\r") << QVariantMap{{"s/c", "2"}, {"u/d", "3"}}
                                                       << QByteArray("[s]\ra=1\nc=2\n\n[t]\r\r[u]\rd=3\r");
        QTest::newRow("lines that are not of the format")
            << QByteArray("\"\n[s]\na=1\n[unclosed\nnote: \"x\nb=2\n\"") << QVariantMap{{"s/c", "3"}, {"s/a", QVariant()}}
            << QByteArray("\"\n[s]\n[unclosed\nnote: \"x\nb=2\nc=3\n\"");
        // A quote or a backslash left open at the end of the file would take in a line below it.
        QTest::newRow("quote open at the end") << QByteArray("[s]\na=\"x") << QVariantMap{{"s/b", ";"}}
                                               << QByteArray("[s]\nb=\";\"\n[s]\na=\"x");
        QTest::newRow("backslash at the end") << QByteArray("a=1\n[s]\nb=x\\") << QVariantMap{{"s/c", "1"}, {"a", "2"}}
                                              << QByteArray("[General]\na=2\n\n[s]\nc=1\n[General]\n[s]\nb=x\\");
    }
    void updateKeepsEveryOtherLine()
    {
        QFETCH(QByteArray, original);
        QFETCH(QVariantMap, set);
        QFETCH(QByteArray, updated);
        QMap<QString, QVariant> values;
        ReadRegistryText(original, values);
        for (auto it = set.cbegin(); it != set.cend(); ++it) {
            if (it.value().isValid())
                values.insert(it.key(), it.value());
            else
                values.remove(it.key());
        }
        QByteArray text;
        QVERIFY(UpdateRegistryText(original, values, text));
        QCOMPARE(text, updated);
        QMap<QString, QVariant> read;
        ReadRegistryText(text, read);
        QCOMPARE(read, values);
    }

    // Making the file private takes rights from group and others only; a file its owner made
    // read-only is not written, and the run keeps its changes in memory and says so.
    void settingsFileModes_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("0444") << 0444;
        QTest::newRow("0440") << 0440;
        QTest::newRow("0640") << 0640;
    }
    void settingsFileModes()
    {
        QFETCH(int, mode);
        const bool readOnly = !(mode & 0200);
        const QString key = TestKey("Modes");
        if (IsChild()) {
            QCOMPARE(RegReadString(key, QStringLiteral("Kept"), QString()), QStringLiteral("before"));
            RegWriteString(key, QStringLiteral("Written"), QStringLiteral("now"));
            QCOMPARE(RegReadString(key, QStringLiteral("Written"), QString()), QStringLiteral("now"));
            const QString problem = RegistryProblem();
            if (!readOnly) {
                QCOMPARE(problem, QString());
                return;
            }
            QVERIFY2(problem.contains(u'"' + RegistryFileName() + QStringLiteral("\" is read-only")), qPrintable(problem));
            QVERIFY2(problem.contains(QStringLiteral("chmod u+w")), qPrintable(problem));
            return;
        }
        TChildHome home;
        const QString fileName = ChildRegistryFile(home);
        QVERIFY(QDir().mkpath(QFileInfo(fileName).absolutePath()));
        const QByteArray text = "; kept by hand\n[HKEY_CURRENT_USER]\nSOFTWARE\\Quellomar\\Tests\\Modes\\Kept=before\n";
        WriteBytes(fileName, text);
        QVERIFY(::chmod(QFile::encodeName(fileName).constData(), mode_t(mode)) == 0);
        HandOver(home);
        RunChild(home, 10);
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(fileName).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t(mode & 0700));
        const QByteArray written = ReadBytes(fileName);
        if (readOnly) {
            QCOMPARE(written, text);
            return;
        }
        QCOMPARE(MissingLine(text, written), QByteArray());
        QVERIFY(written.contains("Modes\\Written=now\n"));
    }

    // A settings path that is no file, or a lock that stays, is told with its path within seconds;
    // the run goes on with what it could read, keeps its changes in memory, and touches nothing.
    void unreachableSettingsFile_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("folder at the path") << QStringLiteral("folder");
        QTest::newRow("pipe at the path") << QStringLiteral("pipe");
        QTest::newRow("folder at the lock's path") << QStringLiteral("lock folder");
        QTest::newRow("another user's stale lock") << QStringLiteral("foreign lock");
        // Windows tools write UTF-16: read, but never written with UTF-8 lines. Whether a file is
        // one is told by all of its bytes, not by its first ones ("text": a long line of
        // letters that are no ASCII, in which no byte is zero, comes first).
        QTest::newRow("UTF-16 little-endian with a byte order mark") << QStringLiteral("utf-16le bom");
        QTest::newRow("UTF-16 big-endian with a byte order mark") << QStringLiteral("utf-16be bom");
        QTest::newRow("UTF-16 little-endian") << QStringLiteral("utf-16le");
        QTest::newRow("UTF-16 big-endian") << QStringLiteral("utf-16be");
        QTest::newRow("UTF-16 little-endian, text first") << QStringLiteral("utf-16le text");
        QTest::newRow("UTF-16 big-endian, text first") << QStringLiteral("utf-16be text");
        QTest::newRow("UTF-32 little-endian") << QStringLiteral("utf-32le");
        QTest::newRow("UTF-32 big-endian") << QStringLiteral("utf-32be");
        QTest::newRow("UTF-32 big-endian, text first") << QStringLiteral("utf-32be text");
        QTest::newRow("UTF-32 little-endian with a byte order mark") << QStringLiteral("utf-32le bom");
        // A zero byte far into a file of UTF-8: no text the program writes.
        QTest::newRow("UTF-8 with a zero byte") << QStringLiteral("utf-8 nul");
    }
    void unreachableSettingsFile()
    {
        QFETCH(QString, what);
        const bool atLock = what.contains(QStringLiteral("lock"));
        const bool encoded = what.startsWith(QStringLiteral("utf-"));
        const QString key = TestKey("Away");
        if (IsChild()) {
            // What the file holds, where it can be read.
            QCOMPARE(RegReadString(key, QStringLiteral("Kept"), QStringLiteral("default")),
                     atLock || encoded ? QStringLiteral("before") : QStringLiteral("default"));
            RegWriteString(key, QStringLiteral("Written"), QStringLiteral("now"));
            TRegistry reg;
            QVERIFY(reg.OpenKey(u'\\' + key, false));
            QCOMPARE(reg.ReadString(QStringLiteral("written")), QStringLiteral("now"));
            QVERIFY(reg.DeleteValue(QStringLiteral("Written")));
            QVERIFY(!reg.ValueExists(QStringLiteral("Written")));
            const QString problem = RegistryProblem();
            const QString named = atLock ? RegistryFileName() + QStringLiteral(".lock") : RegistryFileName();
            QVERIFY2(problem.contains(QStringLiteral("remove \"%1\"").arg(named))
                         || problem.contains(QStringLiteral("Move \"%1\" out of the way").arg(named))
                         || (encoded && problem.contains(u'"' + named + u'"' + EncodingNamed(what))),
                     qPrintable(problem));
            return;
        }
        TChildHome home;
        const QString fileName = ChildRegistryFile(home);
        const QString lockName = fileName + QStringLiteral(".lock");
        QVERIFY(QDir().mkpath(QFileInfo(fileName).absolutePath()));
        const QByteArray text = "[HKEY_CURRENT_USER]\nSOFTWARE\\Quellomar\\Tests\\Away\\Kept=before\n";
        QStringList keep;
        QByteArray wide;
        if (encoded) {
            wide = EncodedText(what, text);
            WriteBytes(fileName, wide);
            QVERIFY(QFile::setPermissions(fileName, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        } else if (what == QLatin1String("folder")) {
            QVERIFY(QDir().mkdir(fileName));
        } else if (what == QLatin1String("pipe")) {
            QCOMPARE(::mkfifo(QFile::encodeName(fileName).constData(), 0600), 0);
        } else {
            WriteBytes(fileName, text);
            QVERIFY(QFile::setPermissions(fileName, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
            if (what == QLatin1String("lock folder")) {
                QVERIFY(QDir().mkdir(lockName));
            } else {
                // A process that is gone left it, and its owner is someone else: no one here may
                // remove it (where the tests run as the superuser, the child runs as another user).
                WriteBytes(lockName, "2147483600\n\n\n");
                QVERIFY(QFile::setPermissions(lockName, QFileDevice::ReadOwner | QFileDevice::ReadGroup
                                                            | QFileDevice::ReadOther));
                keep << lockName;
            }
        }
        const QFileInfo before(fileName);
        const QFileDevice::Permissions rights = before.permissions();
        HandOver(home, keep);
        RunChild(home, 10);
        const QFileInfo after(fileName);
        QCOMPARE(after.isDir(), before.isDir());
        QCOMPARE(after.isFile(), before.isFile());
        QCOMPARE(after.permissions(), rights);
        if (atLock) {
            QCOMPARE(ReadBytes(fileName), text);
            QVERIFY(QFileInfo::exists(lockName));
        }
        if (encoded)
            QCOMPARE(ReadBytes(fileName), wide);
    }

    // Moving a password out of the file (writing it empty) leaves no line that held it: neither an
    // earlier line of its name nor its name in other letters or escapes, nor the same name below
    // the key's path in other letters.
    void movedPasswordLeavesNoClearLine_data()
    {
        // Below the test's key; a line that begins with "\\" holds a whole key path below
        // [HKEY_CURRENT_USER], one in brackets is a section heading.
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<QString>("read"); // what reading the password gives before
        QTest::newRow("twice") << QByteArray("PASSWORD=s3cretA\nkeep=1\nPASSWORD=s3cretB\n") << "s3cretB";
        QTest::newRow("two spellings") << QByteArray("password=s3cretA\nkeep=1\nPASSWORD=s3cretB\n") << "s3cretB";
        QTest::newRow("escaped letter") << QByteArray("PASSW%4FRD=s3cretA\nkeep=1\nPASSWORD=s3cretB\n") << "s3cretB";
        QTest::newRow("three spellings, CR LF") << QByteArray("Password=s3cretA\r\nkeep=1\r\npassword=s3cretC\r\nPASSWORD=s3cretB\r\n")
                                                << "s3cretB";
        QTest::newRow("key path in other letters alone")
            << QByteArray("keep=1\n\\software\\quellomar\\tests\\moved\\PASSWORD=s3cretA\n") << "s3cretA";
        QTest::newRow("key path in other letters beside")
            << QByteArray("PASSWORD=s3cretB\nkeep=1\n\\software\\quellomar\\tests\\moved\\PASSWORD=s3cretA\n") << "s3cretB";
        QTest::newRow("four spellings of the key path")
            << QByteArray("keep=1\n\\SOFTWARE\\QUELLOMAR\\Tests\\Moved\\PASSWORD=s3cretA\n"
                          "\\software\\Quellomar\\Tests\\Moved\\password=s3cretB\n"
                          "\\SOFTWARE\\Quellomar\\TESTS\\Moved\\Password=s3cretC\n"
                          "\\SOFTWARE\\Quellomar\\Tests\\moved\\PASSWORD=s3cretD\n")
            << "s3cretA";
        QTest::newRow("root key in other letters")
            << QByteArray("keep=1\n[hkey_current_user]\n\\software\\quellomar\\tests\\moved\\PASSWORD=s3cretA\n") << "s3cretA";
    }
    void movedPasswordLeavesNoClearLine()
    {
        QFETCH(QByteArray, lines);
        QFETCH(QString, read);
        const QString fileName = RegistryFileName();
        const QByteArray original = ReadBytes(fileName);
        const QByteArray prefix = "SOFTWARE\\Quellomar\\Tests\\Moved\\";
        QByteArray text = "[HKEY_CURRENT_USER]\n";
        for (const QByteArray &line : lines.split('\n')) {
            if (line.startsWith('\\'))
                text += line.mid(1) + '\n';
            else if (line.startsWith('['))
                text += line + '\n';
            else if (!line.isEmpty())
                text += prefix + line + '\n';
        }
        WriteBytes(fileName, text);
        const QString key = TestKey("Moved");
        QVERIFY2(RegReadString(key, QStringLiteral("PASSWORD"), QString()) == read, text.constData());
        RegWriteString(key, QStringLiteral("PASSWORD"), QString());
        const QByteArray written = ReadBytes(fileName);
        WriteBytes(fileName, original);
        QVERIFY2(!written.contains("s3cret"), written.constData());
        QVERIFY2(written.contains(prefix + "keep=1"), written.constData());
        // One password is left, in one spelling, and it is empty.
        QMap<QString, QVariant> values;
        ReadRegistryText(written, values);
        QStringList passwords;
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            if (it.key().endsWith(QLatin1String("/password"), Qt::CaseInsensitive)) {
                QCOMPARE(it.value(), QVariant(QString()));
                passwords << it.key();
            }
        QCOMPARE(passwords.size(), 1);
    }

    // Files beside the settings file that a user could have named are never removed, whatever
    // their age, content or links; a copy that a write of the program's own left behind is.
    void onlyOwnCopiesAreRemoved()
    {
        const QString fileName = RegistryFileName();
        RegWriteString(TestKey("Copies"), QStringLiteral("Before"), QStringLiteral("1"));
        const QByteArray text = ReadBytes(fileName);
        const QStringList userNames{QStringLiteral(".backup"), QStringLiteral(".before"), QStringLiteral(".161226"),
                                    QStringLiteral(".orig01"), QStringLiteral(".old001"), QStringLiteral(".ab12CD")};
        for (const QString &suffix : userNames) {
            WriteBytes(fileName + suffix, text);
            QFile file(fileName + suffix);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(QDateTime::currentDateTime().addDays(-400), QFileDevice::FileModificationTime));
        }
        const QString linked = fileName + QStringLiteral(".Linked");
        QFile::remove(linked);
        QCOMPARE(::link(QFile::encodeName(fileName).constData(), QFile::encodeName(linked).constData()), 0);
        const auto beside = [&fileName] {
            QStringList names = QDir(QFileInfo(fileName).absolutePath())
                                    .entryList({QFileInfo(fileName).fileName() + QStringLiteral(".*")}, QDir::Files | QDir::Hidden);
            names.removeAll(QFileInfo(fileName).fileName() + QStringLiteral(".lock"));
            return names;
        };
        const QStringList before = beside();
        const QString own = fileName + QStringLiteral(".corvanthe-save-Ab12cD");
        WriteBytes(own, text);
        // Each step of a run: a write, a start (a new look at the file and a write), a write.
        RegWriteString(TestKey("Copies"), QStringLiteral("First"), QStringLiteral("1"));
        QVERIFY(!QFileInfo::exists(own));
        WriteBytes(own, text);
        ForgetRegistryProblem();
        RegWriteString(TestKey("Copies"), QStringLiteral("Started"), QStringLiteral("1"));
        RegWriteString(TestKey("Copies"), QStringLiteral("Second"), QStringLiteral("1"));
        QVERIFY(!QFileInfo::exists(own));
        for (const QString &suffix : userNames)
            QCOMPARE(ReadBytes(fileName + suffix), text);
        QCOMPARE(ReadBytes(linked), text);
        QCOMPARE(beside(), before);
        for (const QString &suffix : userNames)
            QFile::remove(fileName + suffix);
        QFile::remove(linked);
        QVERIFY(ReadBytes(fileName).contains("Copies\\Second=1"));
    }

    void fileTypeRegistration()
    {
        RegisterFileType(QStringLiteral(".qvtest"), QStringLiteral("QuellomarTest.Document"));
        SetFileTypeIcon(QStringLiteral("QuellomarTest.Document"), QStringLiteral("/opt/icons/doc.ico"), 3);
        const QString program = QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
        const QList<QPair<QString, QString>> expected = {
            {QStringLiteral(".qvtest"), QStringLiteral("QuellomarTest.Document")},
            {QStringLiteral("QuellomarTest.Document"), QStringLiteral("QuellomarTest.Document")},
            {QStringLiteral("QuellomarTest.Document\\DefaultIcon"), QStringLiteral("/opt/icons/doc.ico,3")},
            {QStringLiteral("QuellomarTest.Document\\Shell\\Open"), QStringLiteral("&Open")},
            {QStringLiteral("QuellomarTest.Document\\Shell\\Open\\Command"), u'"' + program + QStringLiteral("\" \"%1\"")},
        };
        TRegistry classes(TRegistryRoot::ClassesRoot);
        for (const auto &[key, value] : expected) {
            QVERIFY2(classes.OpenKey(u'\\' + key, false), qPrintable(key));
            QCOMPARE(classes.ReadString(QString()), value);
        }
        TRegistry user;
        QVERIFY(!user.KeyExists(QStringLiteral("\\.qvtest")));
    }
};

QTEST_MAIN(TestRegistryUtils)
#include "tst_registryutils.moc"
