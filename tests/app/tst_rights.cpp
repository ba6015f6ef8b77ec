/*
 * Checks, row by row, the repository's helpers for user-rights text, permission strictness, admin
 * names, password scrambling and its alphabets, user name and password validation, version numbers
 * in project files, project file names and property lookup. Each test function pulls its rows from
 * the matching _data table with QFETCH and compares the helper's result with QCOMPARE. Expected
 * failures are compared by message, using FailureOf from the shared support header. The password
 * alphabet mapping and AppRegistryKey are global state, so tests that change them reset them
 * before they finish.
 */
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QIODevice>

#include "zGlobals.h"
#include "zNamedObject.h"
#include "zQVRException.h"
#include "zRegistryUtils.h"
#include "zRepository.h"
#include "RepositorySupport.h"


// QTest runs every private slot as a test function. A slot named X_data fills the row table that
// slot X reads.
class TestRights : public QObject
{
    Q_OBJECT

private slots:
    // QTest calls this after each test function, so an alphabet pair set by one test cannot change
    // the scrambling checked by the next.
    void cleanup() { ResetPasswordAlphabets(); }

    void rightIndex_data();
    void rightIndex();
    void rightsToText_data();
    void rightsToText();
    void rightsFromText_data();
    void rightsFromText();
    void permissionIndex_data();
    void permissionIndex();
    void stricterPermission_data();
    void stricterPermission();
    void adminName_data();
    void adminName();
    void scrambleRoundTrip_data();
    void scrambleRoundTrip();
    void scrambleDirection();
    void alphabetSetting_data();
    void alphabetSetting();
    void alphabetsFromRegistry_data();
    void alphabetsFromRegistry();
    void validation_data();
    void validation();
    void versionNumber_data();
    void versionNumber();
    void plainProjectFileName_data();
    void plainProjectFileName();
    void findObjectBySetting_data();
    void findObjectBySetting();
};

void TestRights::rightIndex_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("index");
    // Both right codes and display names are matched, and letter case is ignored: "addusr" finds
    // index 2, and "OPEN PROJECT" finds index 8.
    QTest::newRow("code") << "UPDPRJ" << 7;
    QTest::newRow("code lower case") << "addusr" << 2;
    QTest::newRow("display name") << "Update user" << 4;
    QTest::newRow("display name other case") << "OPEN PROJECT" << 8;
    QTest::newRow("default rights") << "Default user rights" << 1;
    // Unknown text gets index 0, which is also the index of NONE in the text forms below.
    QTest::newRow("unknown") << "FLY" << 0;
    QTest::newRow("empty") << "" << 0;
    // The text is not trimmed, so a leading blank makes an otherwise valid code unknown.
    QTest::newRow("blank around") << " ADDUSR" << 0;
}

void TestRights::rightIndex()
{
    QFETCH(QString, text);
    QFETCH(int, index);
    QCOMPARE(UserRightIndex(text), index);
}

void TestRights::rightsToText_data()
{
    QTest::addColumn<TUserRights>("rights");
    QTest::addColumn<QString>("full");
    QTest::addColumn<QString>("defaultForm");
    // The full form lists all nine codes in index order, each with =0 or =1. The default form
    // keeps only the rights that are set.
    QTest::newRow("mixed") << Set({2, 4, 5, 7, 8})
                           << "NONE=0;DEFRIGHTS=0;ADDUSR=1;DELUSR=0;UPDUSR=1;ADDPRJ=1;DELPRJ=0;UPDPRJ=1;OPENPRJ=1"
                           << "ADDUSR=1;UPDUSR=1;ADDPRJ=1;UPDPRJ=1;OPENPRJ=1";
    QTest::newRow("empty") << Set({})
                           << "NONE=0;DEFRIGHTS=0;ADDUSR=0;DELUSR=0;UPDUSR=0;ADDPRJ=0;DELPRJ=0;UPDPRJ=0;OPENPRJ=0"
                           << "";
    // Bits 0 and 1 (NONE and DEFRIGHTS) never appear in the default form. Set({0,1,2,8}) therefore
    // gives only "ADDUSR=1;OPENPRJ=1".
    QTest::newRow("none and default rights are never default pairs")
        << Set({0, 1, 2, 8})
        << "NONE=1;DEFRIGHTS=1;ADDUSR=1;DELUSR=0;UPDUSR=0;ADDPRJ=0;DELPRJ=0;UPDPRJ=0;OPENPRJ=1"
        << "ADDUSR=1;OPENPRJ=1";
    QTest::newRow("all") << AllUserRights
                         << "NONE=1;DEFRIGHTS=1;ADDUSR=1;DELUSR=1;UPDUSR=1;ADDPRJ=1;DELPRJ=1;UPDPRJ=1;OPENPRJ=1"
                         << "ADDUSR=1;DELUSR=1;UPDUSR=1;ADDPRJ=1;DELPRJ=1;UPDPRJ=1;OPENPRJ=1";
}

void TestRights::rightsToText()
{
    QFETCH(TUserRights, rights);
    QFETCH(QString, full);
    QFETCH(QString, defaultForm);
    QCOMPARE(UserRightsToText(rights), full);
    QCOMPARE(UserRightsToDefaultText(rights), defaultForm);
}

void TestRights::rightsFromText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<TUserRights>("rights");
    // NONE=1 sets nothing, and DELUSR=yes is not a 1, so only ADDUSR (index 2) and "Update user"
    // (index 4) count.
    QTest::newRow("codes, display names, bad values and NONE")
        << "ADDUSR=1;Update user=1;DELUSR=yes;NONE=1" << Set({2, 4});
    QTest::newRow("full form back") << UserRightsToText(Set({3, 5, 8})) << Set({3, 5, 8});
    QTest::newRow("unknown names add nothing") << "FLY=1;ADDPRJ=1;=1" << Set({5});
    // UPDPRJ=0 comes first, so the later UPDPRJ=1 is ignored. DELPRJ=1 comes first, so index 6
    // stays set.
    QTest::newRow("first of repeated names wins") << "UPDPRJ=0;UPDPRJ=1;DELPRJ=1;DELPRJ=0"
                                                  << Set({6});
    // " 1", "1 " and "01" are all refused, so the value text must be exactly "1".
    QTest::newRow("value must be exactly 1") << "ADDUSR= 1;DELUSR=1 ;UPDUSR=01" << Set({});
    QTest::newRow("lower-case code") << "openprj=1" << Set({8});
    QTest::newRow("empty") << "" << Set({});
}

void TestRights::rightsFromText()
{
    QFETCH(QString, text);
    QFETCH(TUserRights, rights);
    // This first call uses the default starting set; the second call below checks that a given
    // starting set is ORed in.
    QCOMPARE(UserRightsFromText(text), rights);
    // A set given in advance is kept.
    QCOMPARE(UserRightsFromText(text, Set({1})), TUserRights(rights | Set({1})));
}

void TestRights::permissionIndex_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("index");
    // The index grows as access shrinks: "Read and update" is 0, "Read" is 1 and "No access" is 2.
    QTest::newRow("read and update") << "Read and update" << 0;
    QTest::newRow("read, lower case") << "read" << 1;
    QTest::newRow("no access, upper case") << "NO ACCESS" << 2;
    // Empty, unknown or untrimmed text all fall to 2, the same as "No access". Anything
    // unrecognised therefore grants nothing.
    QTest::newRow("empty") << "" << 2;
    QTest::newRow("unknown") << "Write" << 2;
    QTest::newRow("blank after") << "Read " << 2;
}

void TestRights::permissionIndex()
{
    QFETCH(QString, text);
    QFETCH(int, index);
    QCOMPARE(PermissionIndex(text), index);
}

void TestRights::stricterPermission_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("counts");
    // The text with the higher index wins: "No access" (2) beats "Read and update" (0).
    QTest::newRow("no access over read and update") << "Read and update" << "No access" << "No access";
    QTest::newRow("read over read and update") << "Read" << "Read and update" << "Read";
    QTest::newRow("unknown text allows nothing") << "Read" << "Write" << "Write";
    // "Write" and "No access" both have index 2. The expected winner is the one that sorts first
    // as text.
    QTest::newRow("equal strictness by text order") << "Write" << "No access" << "No access";
    // Both have index 1. The rows expect "Read", which sorts before "read" because upper-case
    // letters come first in code order.
    QTest::newRow("letter case") << "read" << "Read" << "Read";
}

// Two rows of one user and project: the one that counts is the same whichever comes first.
void TestRights::stricterPermission()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QString, counts);
    QCOMPARE(StricterPermission(first, second), counts);
    // Swapping the arguments must give the same result. This is why ties need the text-order rule.
    QCOMPARE(StricterPermission(second, first), counts);
}

void TestRights::adminName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("admin");
    QTest::newRow("plain") << "admin" << true;
    // The name is trimmed and compared without regard to case, so "Admin " counts.
    QTest::newRow("capital and blank") << "Admin " << true;
    QTest::newRow("upper") << "ADMIN" << true;
    QTest::newRow("longer") << "admins" << false;
    // Only the whole trimmed name is compared, so inner blanks or extra letters fail.
    QTest::newRow("inner blank") << "ad min" << false;
    QTest::newRow("empty") << "" << false;
}

void TestRights::adminName()
{
    QFETCH(QString, name);
    QFETCH(bool, admin);
    QCOMPARE(IsAdminUserName(name), admin);
}

void TestRights::scrambleRoundTrip_data()
{
    QTest::addColumn<QString>("clear");
    QTest::newRow("letters and digits") << "Secret123";
    QTest::newRow("all alphanumerics")
        << "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    QTest::newRow("quotes and symbols") << "a'b\";c%d\\e";
    QTest::newRow("non-ASCII") << QString::fromUtf8("Grüße-ÅØ");
    QTest::newRow("empty") << "";
    QTest::newRow("long") << QString(200, u'x');
}

void TestRights::scrambleRoundTrip()
{
    QFETCH(QString, clear);
    const QString stored = ScramblePassword(clear);
    // Scrambling maps each character to exactly one character, so the stored length always equals
    // the clear length.
    QCOMPARE(stored.size(), clear.size());
    QCOMPARE(UnscramblePassword(stored), clear);
    for (qsizetype i = 0; i < clear.size(); ++i) {
        const QChar c = clear.at(i);
        // Only ASCII letters and digits are remapped. 'ü' is a letter but its code is 128 or more,
        // so it must come through unchanged, like quotes and symbols.
        const bool alnum = c.unicode() < 128 && c.isLetterOrNumber();
        if (!alnum)
            QCOMPARE(stored.at(i), c);
    }
}

void TestRights::scrambleDirection()
{
    // Scrambling maps the first alphabet onto the second; unscrambling goes back. Using the
    // wrong direction would still round-trip, so check against a known pair.
    const QString first = QStringLiteral("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const QString second = QStringLiteral("123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0");
    SetPasswordAlphabets(first, second);
    // The second alphabet is the first rotated by one. 'a' sits at 36 in the first and maps to
    // 'b', 'z' (61) maps to '0', and '9' (9) maps to 'A'. '-', blank and '_' are not in the
    // alphabet and stay as they are.
    QCOMPARE(ScramblePassword(QStringLiteral("az9- _")), QStringLiteral("b0A- _"));
    QCOMPARE(UnscramblePassword(QStringLiteral("b0A")), QStringLiteral("az9"));
    // This restores the built-in pair before the loop that checks it.
    ResetPasswordAlphabets();
    // The built-in mapping leaves no letter or digit as it was.
    for (const QChar c : first)
        QVERIFY2(ScramblePassword(QString(c)) != QString(c), qPrintable(QString(c)));
}

void TestRights::alphabetSetting_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    const QString good = QStringLiteral("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    QString repeated = good;
    // Index 1 now repeats '0', so '1' is missing as well.
    repeated[1] = u'0';
    QTest::newRow("too short") << good << good.left(61);
    QTest::newRow("a character twice") << repeated << good;
    // This keeps the length at 62 but brings in '-', which is not in the first alphabet.
    QTest::newRow("foreign character") << good << QString(good).replace(u'z', u'-');
    // An identical pair would map every character to itself, and this row expects it to be
    // refused.
    QTest::newRow("same alphabet twice") << good << good;
}

void TestRights::alphabetSetting()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    const QString before = ScramblePassword(QStringLiteral("Secret123"));
    // FailureOf returns the exception text, so the check matches only the fixed start of the
    // message.
    QVERIFY(FailureOf([&] { SetPasswordAlphabets(first, second); }).startsWith(
        QStringLiteral("The password alphabets setting is invalid")));
    // A refused setting leaves the mapping in force unchanged.
    QCOMPARE(ScramblePassword(QStringLiteral("Secret123")), before);
}

void TestRights::alphabetsFromRegistry_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("scrambled");
    const QString first = QStringLiteral("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // The same one-step rotation as in scrambleDirection, which is why "az9" is expected to
    // scramble to "b0A".
    const QString second = first.mid(1) + first.left(1);
    // An empty setting must leave the built-in pair in force, so an empty expectation means "same
    // as builtIn".
    QTest::newRow("absent: the built-in pair") << QString() << QString();
    QTest::newRow("two alphabets") << first + second << QStringLiteral("b0A");
    QTest::newRow("one alphabet only") << first << QStringLiteral("<refused>");
    // The setting must split into two 62-character halves. 62 characters or 125 characters are
    // both refused.
    QTest::newRow("one character too many") << first + second + u'x' << QStringLiteral("<refused>");
}

void TestRights::alphabetsFromRegistry()
{
    QFETCH(QString, setting);
    QFETCH(QString, scrambled);
    // LoadPasswordAlphabets reads the "passwordalphabets" value under this key, so the key is set
    // just for this test.
    AppRegistryKey = QStringLiteral("SOFTWARE\\Quellomar\\Quellomar Corvanthe V1");
    RegWriteString(AppRegistryKey, QStringLiteral("passwordalphabets"), setting);
    // The built-in result is taken before loading, to compare against when the load is refused or
    // the setting is empty.
    const QString builtIn = ScramblePassword(QStringLiteral("az9"));
    const QString message = FailureOf([] { LoadPasswordAlphabets(); });
    // The key is cleared right after loading, so no later test reads registry settings.
    AppRegistryKey.clear();
    if (scrambled == QLatin1String("<refused>")) {
        QVERIFY2(message.startsWith(QStringLiteral("The password alphabets setting is invalid")), qPrintable(message));
        QCOMPARE(ScramblePassword(QStringLiteral("az9")), builtIn);
        return;
    }
    QCOMPARE(message, QStringLiteral("<no exception>"));
    QCOMPARE(ScramblePassword(QStringLiteral("az9")), scrambled.isEmpty() ? builtIn : scrambled);
}

void TestRights::validation_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("message");
    // An empty message in a row means the check must pass without an exception.
    const QString ok;
    QTest::newRow("empty name first") << "  " << "" << "User name may not be empty.";
    QTest::newRow("short name before empty password")
        << "ab" << "" << "Number of characters of user name may not be less than 3.";
    // " ab " has four characters, but after trimming only two are left, so it is still too short.
    QTest::newRow("name trimmed before counting")
        << " ab " << "secret" << "Number of characters of user name may not be less than 3.";
    QTest::newRow("empty password") << "abc" << "   " << "Password may not be empty.";
    QTest::newRow("short password")
        << "abc" << "xy" << "Number of characters of password may not be less than 3.";
    // The name is checked fully before the password, so only the name's fault is reported.
    QTest::newRow("bad name before bad password")
        << "a;b" << "x;y" << "One or more invalid characters used in user name: \";\".";
    QTest::newRow("password with semicolon")
        << "abc" << "x;yz" << "One or more invalid characters used in password: \";\".";
    // Each refused character is named once, in the order typed.
    QTest::newRow("several, some twice")
        << "a!b;c!d\"e" << "secret" << "One or more invalid characters used in user name: \"!\", \";\", '\"'.";
    QTest::newRow("password with quotes and brackets")
        << "abc" << "x'[y]'" << "One or more invalid characters used in password: \"'\", \"[\", \"]\".";
    const QString bad = QStringLiteral(";,\"'{}[]+=~!*()|/?><");
    // This adds one row per refused character. "ab"+c+"c" is four characters long, so only the
    // character check can fail. A double quote is quoted with single quotes in the message, and
    // every other character with double quotes.
    for (const QChar c : bad)
        QTest::newRow(qPrintable(QStringLiteral("name with ") + c))
            << QStringLiteral("ab") + c + QStringLiteral("c") << "secret"
            << QStringLiteral("One or more invalid characters used in user name: %1.")
                   .arg(c == u'"' ? QStringLiteral("'\"'") : u'"' + QString(c) + u'"');
    QTest::newRow("blanks, colon, percent, backslash, non-ASCII allowed")
        << QString::fromUtf8("Jörg M: 100%\\") << "pass word" << ok;
    // No upper length limit applies at 200 characters.
    QTest::newRow("200 characters") << QString(200, u'n') << QString(200, u'p') << ok;
}

void TestRights::validation()
{
    QFETCH(QString, name);
    QFETCH(QString, password);
    QFETCH(QString, message);
    TQVRRepository repository;
    const QString got = FailureOf([&] { repository.ValidateUserNameAndPassword(name, password); });
    QCOMPARE(got, message.isEmpty() ? QStringLiteral("<no exception>") : message);
}

void TestRights::versionNumber_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("version");
    // A blank before the digits is accepted, so " 12" reads as 12.
    QTest::newRow("blank and number") << QByteArray("x<REPOSITORYVERSIONNUMBER> 12</REPOSITORYVERSIONNUMBER>") << 12;
    QTest::newRow("zero") << QByteArray("<REPOSITORYVERSIONNUMBER>0</REPOSITORYVERSIONNUMBER>") << 0;
    // -1 marks every failure. A closing marker before the opening one does not count as a match,
    // and "0" in the zero row stays distinct from failure.
    QTest::newRow("closing before opening")
        << QByteArray("</REPOSITORYVERSIONNUMBER>5<REPOSITORYVERSIONNUMBER>7") << -1;
    QTest::newRow("nothing between") << QByteArray("<REPOSITORYVERSIONNUMBER></REPOSITORYVERSIONNUMBER>") << -1;
    QTest::newRow("letters") << QByteArray("<REPOSITORYVERSIONNUMBER>abc</REPOSITORYVERSIONNUMBER>") << -1;
    QTest::newRow("no closing marker") << QByteArray("<REPOSITORYVERSIONNUMBER>3") << -1;
    QTest::newRow("no markers") << QByteArray("plain") << -1;
}

void TestRights::versionNumber()
{
    QFETCH(QByteArray, content);
    QFETCH(int, version);
    QTemporaryDir dir;
    const QString fileName = dir.filePath(QStringLiteral("p.tvk"));
    QFile file(fileName);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    QCOMPARE(ReadRepositoryVersionNumber(fileName), version);
    // A file that does not exist also gives -1 instead of an exception.
    QCOMPARE(ReadRepositoryVersionNumber(dir.filePath(QStringLiteral("missing.tvk"))), -1);
}

void TestRights::plainProjectFileName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("plain");
    QTest::newRow("ordinary") << "orders.tvk" << true;
    QTest::newRow("quote") << "o'brien.tvk" << true;
    QTest::newRow("dots inside") << "a..b.tvk" << true;
    // Only a bare file name passes. ".." and any slash or backslash are refused, while dots and
    // quotes inside a name are allowed.
    QTest::newRow("parent") << ".." << false;
    QTest::newRow("up and out") << "../secret.tvk" << false;
    QTest::newRow("absolute") << "/etc/passwd" << false;
    QTest::newRow("backslash") << "..\\x.tvk" << false;
    QTest::newRow("empty") << "" << false;
}

void TestRights::plainProjectFileName()
{
    QFETCH(QString, name);
    QFETCH(bool, plain);
    QCOMPARE(IsPlainProjectFileName(name), plain);
}

void TestRights::findObjectBySetting_data()
{
    QTest::addColumn<QString>("property");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("found");
    QTest::newRow("first of two equal") << "ep_projectfilename" << "b.tvk" << 1;
    QTest::newRow("case-sensitive value") << "ep_projectfilename" << "B.TVK" << -1;
    QTest::newRow("property name in other case") << "EP_PROJECTFILENAME" << "a.tvk" << 0;
    // A missing property reads as an empty value, so the first object (index 0) matches an empty
    // search.
    QTest::newRow("empty value matches a missing property") << "ep_other" << "" << 0;
    QTest::newRow("absent") << "ep_projectfilename" << "z.tvk" << -1;
}

void TestRights::findObjectBySetting()
{
    QFETCH(QString, property);
    QFETCH(QString, value);
    QFETCH(int, found);
    TQVRNamedObjectsList list;
    // Objects are stored at indexes 0, 1 and 2, with "b.tvk" at both 1 and 2, so a search for
    // "b.tvk" must return the earlier one.
    for (const QString &name : {QStringLiteral("a.tvk"), QStringLiteral("b.tvk"), QStringLiteral("b.tvk")}) {
        auto *object = new TQVRNamedObject(nullptr);
        object->ExtraProperties->SetValue(QStringLiteral("ep_projectfilename"), name);
        list.Add(object);
    }
    TQVRNamedObject *object = FindObjectBySetting(list, property, value);
    // A null result is turned into -1, so "absent" and "case-sensitive value" rows can be compared
    // as indexes.
    QCOMPARE(object ? list.IndexOf(object) : -1, found);
    list.FreeAll();
}

// This starts QTest without a GUI application. The .moc include is needed because the Q_OBJECT
// class is declared in this source file.
QTEST_GUILESS_MAIN(TestRights)
#include "tst_rights.moc"
