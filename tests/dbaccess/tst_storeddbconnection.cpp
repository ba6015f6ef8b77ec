/*
 * Tests the list of stored database connections: reading it from and writing it to its file,
 * moving passwords out of the file into a secret store, keeping a file's bytes where nothing
 * changed, two runs that save one file, and the properties of one connection. Before each test,
 * init installs a new in-memory secret store as the global store, with FStore pointing at it, and
 * makes a new temporary folder; cleanup replaces whatever store a test installed. Block writes one
 * connection in the layout the program saves, AddConnection adds a connection the way the manager
 * does, and LoadedConnections reads a file into "name|ID|password" strings. Most tests write a
 * file, load it, save it, and then compare the file's bytes, the connections read again and the
 * store.
 */
#include <QTest>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QTemporaryDir>

#include "zDatabaseSettings.h"
#include "zFileUtils.h"
#include "zMiscUtils.h"
#include "zQVRException.h"
#include "zSecretStore.h"
#include "zSettingsList.h"
#include "zStoredDBConnection.h"

#include <memory>

namespace {

// Name, ID and password of each connection the file gives, read into List (or a list of its own);
// what the reading raised (a file cut off) into Message.
QStringList LoadedConnections(const QString &Path, TQVRDBConnectionsList *List = nullptr, QString *Message = nullptr)
{
    // Used only when the caller passes no list, so the connections read are freed when the call
    // returns.
    TQVRDBConnectionsList Own;
    if (!List)
        List = &Own;
    // Only UserFileName is set here. A list the caller passes keeps whatever FileName it already
    // had.
    List->UserFileName = Path;
    // A cut-off file raises after the connections before the cut have been read, so the exception
    // is caught and those connections are still returned. Message is written only when something
    // is raised, so a load that succeeds leaves the caller's string as it was.
    try {
        List->LoadFromFile();
    } catch (const EQVRException &E) {
        if (Message)
            *Message = E.Message();
    }
    QStringList Got;
    for (int I = 0; I < List->Count(); ++I) {
        // Each item is read as a stored connection so that its ID and parameters can be reached.
        const auto *C = static_cast<TQVRStoredDBConnection *>(List->Items(I));
        // For example, a connection "a" with ID 3 and password pa gives "a|3|pa", and one with no
        // password gives "c|5|". The password is read from Params, so it looks the same whether it
        // came from the file or from the store.
        Got << QStringLiteral("%1|%2|%3").arg(C->GetName()).arg(C->ID).arg(C->Params->GetValue(QStringLiteral("PASSWORD")));
    }
    return Got;
}

} // namespace

// Each private slot is run by QTest, and a slot ending in _data supplies the rows for the slot of
// the same name. init and cleanup run around every test function.
class TestStoredDBConnection : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void roundTripKeepsConnectionsAndNextID();
    void fileNeverHoldsPassword();
    void passwordInClearFromOldFileIsRead();
    void removedConnectionLosesItsSecret();
    void clearPasswordsLeaveOnlyWhatWasRead_data();
    void clearPasswordsLeaveOnlyWhatWasRead();
    void copiedBlockKeepsSharedPassword_data();
    void copiedBlockKeepsSharedPassword();
    void savedFileIsPrivate();
    void brokenText_data();
    void brokenText();
    void cutOffFileNamesWhatWasNotRead_data();
    void cutOffFileNamesWhatWasNotRead();
    void everyCutIsReported();
    void fileComesBackByteForByte_data();
    void fileComesBackByteForByte();
    void changesStayInTheirPlace_data();
    void changesStayInTheirPlace();
    void clearPasswordStaysUntilAKeychainTakesIt();
    void twoRunsSaveAtOnce_data();
    void twoRunsSaveAtOnce();
    void saveAfterAnotherRunsMove_data();
    void saveAfterAnotherRunsMove();
    void interruptedMoveLeavesNoClearPassword_data();
    void interruptedMoveLeavesNoClearPassword();
    void missingFileGivesEmptyList();
    void userCopyIsReadBeforeInstalledFile();
    void failedSaveRaisesAndKeepsOldFile();
    void storedAndDefaultParameters();
    void databaseTypeChange();
    void properties_data();
    void properties();

private:
    QString Block(const QString &Name, int ID, const QString &DBID, const QString &Params) const;
    TQVRStoredDBConnection *AddConnection(TQVRDBConnectionsList &List, const QString &Name, const QString &DBID);
    // Does not own the store; SetSecretStore owns it. It is set to nullptr wherever a test
    // installs another store, so it may be used only while init's memory store is the one in
    // place.
    TQVRMemorySecretStore *FStore = nullptr;
    // Replaced in each init. The old QTemporaryDir is destroyed, which removes its folder and
    // every file written into it.
    std::unique_ptr<QTemporaryDir> FDir;
};

// Runs once, before any test. DBIDs such as postgresql9 and sqlite3 are resolved through
// definition files under AppFolder, so every test needs that folder.
void TestStoredDBConnection::initTestCase()
{
    // The trailing slash is needed because AppFolder() is joined directly with "definitions/...".
    SetAppFolder(qEnvironmentVariable("CORVANTHE_BUILD_DIR") + u'/');
    QVERIFY(QFileInfo::exists(AppFolder() + QStringLiteral("definitions/postgresql9.def")));
}

void TestStoredDBConnection::init()
{
    // A new store for each test keeps secrets written by one test from being found by the next.
    auto Store = std::make_unique<TQVRMemorySecretStore>();
    // The pointer is taken before the move. Moving a unique_ptr leaves the object where it is, so
    // FStore still points at the store after SetSecretStore takes ownership.
    FStore = Store.get();
    SetSecretStore(std::move(Store));
    FDir = std::make_unique<QTemporaryDir>();
    QVERIFY(FDir->isValid());
}

void TestStoredDBConnection::cleanup()
{
    // Puts a plain memory store back, so that a TQVRNoSecretStore or switchable store installed by
    // a test is not seen by the following test.
    SetSecretStore(std::make_unique<TQVRMemorySecretStore>());
    FStore = nullptr;
}

// Builds one DBCONNECTION block with a line break before every tag and POSNR fixed at 0. Name and
// DBID go in as given, without escaping, so callers pass text that is already escaped, such as
// "Sales &amp; more". Params is inserted raw and may be empty. With one parameter line the block
// spans nine lines, and with none it spans eight.
QString TestStoredDBConnection::Block(const QString &Name, int ID, const QString &DBID, const QString &Params) const
{
    return QStringLiteral("\r\n<DBCONNECTION>\r\n<NAME>%1</NAME>\r\n<ID>%2</ID>\r\n<POSNR>0</POSNR>\r\n<DBID>%3</DBID>"
                          "\r\n<DBPARAMS>%4\r\n</DBPARAMS>\r\n</DBCONNECTION>")
        .arg(Name)
        .arg(ID)
        .arg(DBID, Params);
}

// The connection gets the list as its parent and is also added to it. Its ID is taken from the
// list's NextID after it has been added.
TQVRStoredDBConnection *TestStoredDBConnection::AddConnection(TQVRDBConnectionsList &List, const QString &Name,
                                                              const QString &DBID)
{
    auto *C = new TQVRStoredDBConnection(&List);
    List.Add(C);
    C->SetName(Name);
    C->SetID(List.NextID());
    C->SetDBID(DBID);
    return C;
}

void TestStoredDBConnection::roundTripKeepsConnectionsAndNextID()
{
    // The "cfg" subfolder does not exist yet, so SaveToFile has to create it.
    const QString Path = FDir->filePath(QStringLiteral("cfg/dbconnections.xml"));
    {
        TQVRDBConnectionsList List;
        List.UserFileName = Path;
        // The name and the password contain characters that must be escaped, to check that they
        // are escaped on the way out and restored on the way in.
        auto *Pg = AddConnection(List, QStringLiteral("Sales & <Co>"), QStringLiteral("postgresql9"));
        Pg->Params->SetValue(QStringLiteral("HOST"), QStringLiteral("db.example"));
        Pg->Params->SetValue(QStringLiteral("PORT"), QStringLiteral("6543"));
        Pg->Params->SetValue(QStringLiteral("PASSWORD"), QStringLiteral("s\"cret<&>"));
        // Set after AddConnection, so 7 is the highest ID in the file. That is what makes the
        // loaded list offer 8 at the end of the test.
        Pg->SetID(7);
        auto *Lite = AddConnection(List, QStringLiteral("Local file"), QStringLiteral("sqlite3"));
        Lite->Params->SetValue(QStringLiteral("DATABASEFILE"), QStringLiteral("/data/a b.db"));
        // A run-time value only: it is not written to the file, and the loaded connection has it
        // empty.
        Lite->ConnectStatus = QStringLiteral("Connected");
        List.SaveToFile();
    }
    // Reads the raw bytes. If the file cannot be opened the result is empty, so the checks below
    // fail instead of reading from a closed file.
    const QByteArray Raw = [&] {
        QFile F(Path);
        return F.open(QIODevice::ReadOnly) ? F.readAll() : QByteArray();
    }();
    // The file begins with a line break before the list tag, and the name is stored escaped.
    QVERIFY(Raw.startsWith("\r\n<DBCONNECTIONS>\r\n<DBCONNECTION>\r\n<NAME>Sales &amp; &lt;Co&gt;</NAME>"));
    QVERIFY(Raw.endsWith("</DBCONNECTIONS>\r\n"));

    TQVRDBConnectionsList Loaded;
    Loaded.UserFileName = Path;
    Loaded.LoadFromFile();
    QCOMPARE(Loaded.Count(), 2);
    auto *Pg = dynamic_cast<TQVRStoredDBConnection *>(Loaded.Items(0));
    auto *Lite = dynamic_cast<TQVRStoredDBConnection *>(Loaded.Items(1));
    QVERIFY(Pg && Lite);
    QCOMPARE(Pg->GetName(), QStringLiteral("Sales & <Co>"));
    QCOMPARE(Pg->ID, 7);
    QCOMPARE(Pg->DBID, QStringLiteral("postgresql9"));
    // A loaded connection carries every parameter name of its database's definition, in the
    // definition's order, and not only the three that were set.
    TQVRDatabaseSettings PgDefinition;
    PgDefinition.DBMSID = QStringLiteral("postgresql9");
    PgDefinition.Load();
    QCOMPARE(Pg->Params->Names(), PgDefinition.REDBParams->Names());
    QCOMPARE(Pg->Params->GetValue(QStringLiteral("HOST")), QStringLiteral("db.example"));
    QCOMPARE(Pg->Params->GetValue(QStringLiteral("PORT")), QStringLiteral("6543"));
    QCOMPARE(Pg->Params->GetValue(QStringLiteral("PASSWORD")), QStringLiteral("s\"cret<&>"));
    QCOMPARE(Lite->GetName(), QStringLiteral("Local file"));
    QCOMPARE(Lite->DBID, QStringLiteral("sqlite3"));
    QCOMPARE(Lite->Params->GetValue(QStringLiteral("DATABASEFILE")), QStringLiteral("/data/a b.db"));
    QVERIFY(Lite->ConnectStatus.isEmpty());
    QCOMPARE(Loaded.NextID(), 8);
}

// Checks both the text produced by SaveToText and the file written by SaveToFile.
void TestStoredDBConnection::fileNeverHoldsPassword()
{
    TQVRDBConnectionsList List;
    List.UserFileName = FDir->filePath(QStringLiteral("dbconnections.xml"));
    auto *Pg = AddConnection(List, QStringLiteral("pg"), QStringLiteral("postgresql9"));
    Pg->Params->SetValue(QStringLiteral("PASSWORD"), QStringLiteral("TopSecret42"));
    QString Text;
    List.SaveToText(Text);
    QVERIFY(!Text.contains(QStringLiteral("TopSecret42")));
    QVERIFY(!Text.contains(QStringLiteral("<PASSWORD>")));
    // A parameter of the definition that has no value is still written, as an empty element.
    QVERIFY(Text.contains(QStringLiteral("<USERNAME></USERNAME>")));
    List.SaveToFile();
    QFile F(List.UserFileName);
    QVERIFY(F.open(QIODevice::ReadOnly));
    QVERIFY(!F.readAll().contains("TopSecret42"));
    QString Secret;
    // After the save, the password is found in the store under the connection's own key.
    QVERIFY(FStore->ReadSecret(Pg->PasswordSecretKey(), Secret));
    QCOMPARE(Secret, QStringLiteral("TopSecret42"));
}

void TestStoredDBConnection::passwordInClearFromOldFileIsRead()
{
    // The installed file holds an older-format block with a clear password. The user's file does
    // not exist yet, so loading falls back to FileName.
    const QString Installed = FDir->filePath(QStringLiteral("app/dbconnections.xml"));
    QVERIFY(QDir().mkpath(QFileInfo(Installed).absolutePath()));
    {
        QFile F(Installed);
        QVERIFY(F.open(QIODevice::WriteOnly));
        F.write((QStringLiteral("\r\n<DBCONNECTIONS>")
                 + Block(QStringLiteral("old"), 3, QStringLiteral("postgresql9"),
                         QStringLiteral("\r\n<HOST>h</HOST>\r\n<PASSWORD>InClear</PASSWORD>"))
                 + QStringLiteral("\r\n</DBCONNECTIONS>\r\n"))
                    .toUtf8());
    }
    TQVRDBConnectionsList List;
    List.FileName = Installed;
    // Saving writes to this path and never to the installed file.
    List.UserFileName = FDir->filePath(QStringLiteral("user/dbconnections.xml"));
    List.LoadFromFile();
    QCOMPARE(List.Count(), 1);
    auto *C = static_cast<TQVRStoredDBConnection *>(List.Items(0));
    QCOMPARE(C->Params->GetValue(QStringLiteral("PASSWORD")), QStringLiteral("InClear"));

    // Saving moves it into the store and leaves the installed file alone.
    List.SaveToFile();
    // The user's copy written by the save no longer contains the password.
    QFile User(List.UserFileName);
    QVERIFY(User.open(QIODevice::ReadOnly));
    QVERIFY(!User.readAll().contains("InClear"));
    TQVRDBConnectionsList Again;
    Again.FileName = Installed;
    Again.UserFileName = List.UserFileName;
    {
        // The installed file still has it; prove the value now comes from the user's copy and the store.
        QFile F(Installed);
        // With the installed file removed, the next load can only find the connection in the
        // user's copy and its password in the store.
        QVERIFY(F.remove());
    }
    Again.LoadFromFile();
    QCOMPARE(Again.Count(), 1);
    QCOMPARE(static_cast<TQVRStoredDBConnection *>(Again.Items(0))->Params->GetValue(QStringLiteral("PASSWORD")),
             QStringLiteral("InClear"));
}

// Deleting a connection, or emptying its password, and then saving removes its secret from the
// store.
void TestStoredDBConnection::removedConnectionLosesItsSecret()
{
    TQVRDBConnectionsList List;
    List.UserFileName = FDir->filePath(QStringLiteral("dbconnections.xml"));
    auto *A = AddConnection(List, QStringLiteral("a"), QStringLiteral("postgresql9"));
    auto *B = AddConnection(List, QStringLiteral("b"), QStringLiteral("postgresql9"));
    A->Params->SetValue(QStringLiteral("PASSWORD"), QStringLiteral("pa"));
    B->Params->SetValue(QStringLiteral("PASSWORD"), QStringLiteral("pb"));
    List.SaveToFile();
    const QString KeyA = A->PasswordSecretKey();
    const QString KeyB = B->PasswordSecretKey();
    // Each connection has its own key, so removing b's secret cannot affect a's.
    QVERIFY(KeyA != KeyB);
    // b is removed and its password is no longer in use; after the save below its key is gone from
    // the store.
    List.DeleteObject(B);
    // An empty password counts as no password, so the save below deletes a's key as well.
    A->Params->SetValue(QStringLiteral("PASSWORD"), QString());
    List.SaveToFile();
    QString Secret;
    QVERIFY(!FStore->ReadSecret(KeyA, Secret));
    QVERIFY(!FStore->ReadSecret(KeyB, Secret));
}

// Clear passwords of an older file go to the secret store and leave the file, which is written
// again only when it was read completely and exactly: the new file is the old one without its
// password elements (and with the new IDs of copied blocks), in the old file's character code.
// Otherwise it stays as it was, readable by its owner only.
void TestStoredDBConnection::clearPasswordsLeaveOnlyWhatWasRead_data()
{
    // Each row gives the file's bytes, the bytes expected after loading it, whether a keychain is
    // in place, and what the load reads.
    QTest::addColumn<QByteArray>("File");
    QTest::addColumn<QByteArray>("Rewritten"); // empty: the file stays as it was
    QTest::addColumn<bool>("Keychain");
    QTest::addColumn<QStringList>("Connections"); // name, ID and password of each, as read

    // Most rows are written as UTF-8; the Latin-1 row encodes by itself.
    const auto Utf8 = [](const QString &Text) { return Text.toUtf8(); };
    const auto Params = [](const QString &Host, const QString &Password) {
        return QStringLiteral("\r\n<HOST>%1</HOST>\r\n<PASSWORD>%2</PASSWORD>").arg(Host, Password);
    };
    const auto NoPassword = [](const QString &Host) { return QStringLiteral("\r\n<HOST>%1</HOST>").arg(Host); };
    const QString Wrap = QStringLiteral("\r\n<DBCONNECTIONS>%1\r\n</DBCONNECTIONS>\r\n");
    const QString A = Block(QStringLiteral("a"), 3, QStringLiteral("postgresql9"), Params("ha", "pa"));
    const QString ANoPassword = Block(QStringLiteral("a"), 3, QStringLiteral("postgresql9"), NoPassword("ha"));
    // The password is escaped in the file and is read as "pb & <b>".
    const QString B = Block(QStringLiteral("b"), 3, QStringLiteral("postgresql9"), Params("hb", "pb &amp; &lt;b&gt;"));
    // b repeats a's ID 3. The highest ID in the file is 5, from c, so b is given 6, and the
    // rewritten file carries that new ID.
    const QString BNew = Block(QStringLiteral("b"), 6, QStringLiteral("postgresql9"), NoPassword("hb"));
    // A sqlite3 block with no parameters and no password, read as "c|5|".
    const QString C = Block(QStringLiteral("c"), 5, QStringLiteral("sqlite3"), QString());

    QTest::newRow("one connection") << Utf8(Wrap.arg(A)) << Utf8(Wrap.arg(ANoPassword)) << true
                                    << QStringList{"a|3|pa"};
    QTest::newRow("two blocks of one ID") << Utf8(Wrap.arg(A + B + C)) << Utf8(Wrap.arg(ANoPassword + BNew + C)) << true
                                          << QStringList{"a|3|pa", "b|6|pb & <b>", "c|5|"};
    // Elements this version does not know, another order, other line breaks and tags in small
    // letters: the file keeps them all.
    const QString Odd = QStringLiteral("\n<DBCONNECTIONS>\n<DBCONNECTION>\n<COMMENT>keep me</COMMENT>\n<DBID>postgresql9</DBID>"
                                       "\n<NAME>odd</NAME>\n<ID>4</ID>\n<DBPARAMS>\n<PORT>6000</PORT>\n<password>po</password>"
                                       "\n<HOST>ho</HOST>\n<UNKNOWN>u</UNKNOWN>\n</DBPARAMS>\n</DBCONNECTION>\n</DBCONNECTIONS>\n");
    // The rewrite removes only the password element together with the line break before it; the
    // rest of the odd file stays as it was.
    QString OddRewritten = Odd;
    // The lower-case password tag is still taken as the password and moved to the store.
    OddRewritten.remove(QStringLiteral("\n<password>po</password>"));
    QTest::newRow("what this version does not know") << Utf8(Odd) << Utf8(OddRewritten) << true
                                                     << QStringList{"odd|4|po"};
    const QString Latin = Wrap.arg(Block(QStringLiteral("M\u00fcller"), 2, QStringLiteral("postgresql9"),
                                         Params(QStringLiteral("h\u00f6st"), QStringLiteral("p\u00e4"))));
    QString LatinRewritten = Latin;
    LatinRewritten.remove(QStringLiteral("\r\n<PASSWORD>p\u00e4</PASSWORD>"));
    // The file stays in Latin-1 when it is rewritten.
    QTest::newRow("Latin-1") << Latin.toLatin1() << LatinRewritten.toLatin1() << true
                             << QStringList{QStringLiteral("M\u00fcller|2|p\u00e4")};
    QTest::newRow("UTF-8") << Utf8(Latin) << Utf8(LatinRewritten) << true << QStringList{QStringLiteral("M\u00fcller|2|p\u00e4")};
    // The text ends right after b's closing password tag (11 is the length of "</PASSWORD>"). So a
    // is whole, b is cut, and the file is not rewritten.
    const QString Cut = QStringLiteral("\r\n<DBCONNECTIONS>") + A + B.left(B.indexOf(QStringLiteral("</PASSWORD>")) + 11);
    QTest::newRow("cut off inside a block") << Utf8(Cut) << QByteArray() << true << QStringList{"a|3|pa"};
    // The text ends before a's closing parameter tag, so no connection is whole and nothing is
    // read.
    QTest::newRow("cut off inside the first block") << Utf8(Cut.left(Cut.indexOf(QStringLiteral("</DBPARAMS>"))))
                                                    << QByteArray() << true << QStringList{};
    // An unknown DBID keeps this block from being read, and then the file is not rewritten even
    // though a was read.
    const QString Gone = Block(QStringLiteral("gone"), 9, QStringLiteral("nosuchsystem"), Params("hg", "pg"));
    QTest::newRow("a block that cannot be read") << Utf8(Wrap.arg(A + Gone)) << QByteArray() << true
                                                 << QStringList{"a|3|pa"};
    // Only the file names a password for the local repository: the store would never give it back.
    const QString Local = Block(QStringLiteral("local"), 7, QStringLiteral("evalrepository"), Params("hl", "pl"));
    QTest::newRow("a password only the file has a place for") << Utf8(Wrap.arg(Local)) << QByteArray() << true
                                                              << QStringList{"local|7|pl"};
    // Without a keychain the file stays as it was. b still gets ID 4 in memory, one above the
    // highest ID in the file, which is 3.
    QTest::newRow("no keychain") << Utf8(Wrap.arg(A + B)) << QByteArray() << false
                                 << QStringList{"a|3|pa", "b|4|pb & <b>"};
}

void TestStoredDBConnection::clearPasswordsLeaveOnlyWhatWasRead()
{
    QFETCH(QByteArray, File);
    QFETCH(QByteArray, Rewritten);
    QFETCH(bool, Keychain);
    QFETCH(QStringList, Connections);
    // The no-secret store replaces init's memory store, so FStore no longer points at a live store
    // and is cleared.
    if (!Keychain) {
        SetSecretStore(std::make_unique<TQVRNoSecretStore>());
        FStore = nullptr;
    }
    const QString Path = FDir->filePath(QStringLiteral("dbconnections.xml"));
    {
        QFile F(Path);
        QVERIFY(F.open(QIODevice::WriteOnly));
        QCOMPARE(F.write(File), File.size());
        // The file is made readable by group and others so that the check below shows the load
        // made it private even when the file's content stays.
        QVERIFY(F.setPermissions(F.permissions() | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    }
    QCOMPARE(LoadedConnections(Path), Connections);
    QFile F(Path);
    QVERIFY(F.open(QIODevice::ReadOnly));
    // Either the whole rewritten file or, when none is expected, the file exactly as written.
    QCOMPARE(F.readAll(), Rewritten.isEmpty() ? File : Rewritten);
    F.close();
    const auto Others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther;
    QCOMPARE(QFile::permissions(Path) & Others, QFileDevice::Permissions());
    // The copy used while moving passwords is gone once the load has finished.
    QVERIFY(!QFileInfo::exists(Path + QStringLiteral(".bak")));
    // The next start finds every password where it went, and so does the one after a save.
    TQVRDBConnectionsList List;
    QCOMPARE(LoadedConnections(Path, &List), Connections);
    List.SaveToFile();
    QCOMPARE(LoadedConnections(Path), Connections);
}

// A block copied by hand had its password in the store only: both copies keep it, also when
// another block's clear password has the file written again, and each keeps its own from the
// next save on. When the original holds its password in clear, what the store holds under the
// ID is no longer the shared password: the copy takes none.
void TestStoredDBConnection::copiedBlockKeepsSharedPassword_data()
{
    // OneParams is added after the first block's host, Rewritten adds a block with a clear
    // password that forces a rewrite, and Expected is what each load reads.
    QTest::addColumn<QString>("OneParams");
    QTest::addColumn<bool>("Rewritten");
    QTest::addColumn<QStringList>("Expected");
    QTest::newRow("file as it was") << "" << false << QStringList{"one|3|shared", "copy|4|shared"};
    QTest::newRow("file written again") << "" << true << QStringList{"one|3|shared", "copy|4|shared", "clear|2|c"};
    // one has its own clear password, so the "shared" entry under ID 3 cannot be taken as the
    // copy's password and the copy gets none.
    QTest::newRow("original in clear") << "\r\n<PASSWORD>p1</PASSWORD>" << true
                                       << QStringList{"one|3|p1", "copy|4|", "clear|2|c"};
}

void TestStoredDBConnection::copiedBlockKeepsSharedPassword()
{
    QFETCH(QString, OneParams);
    QFETCH(bool, Rewritten);
    QFETCH(QStringList, Expected);
    const QString Path = FDir->filePath(QStringLiteral("dbconnections.xml"));
    // Both blocks carry ID 3. The copy is given 4, one above the highest ID, so the list next
    // offers 5.
    const QString One = Block(QStringLiteral("one"), 3, QStringLiteral("postgresql9"), QStringLiteral("\r\n<HOST>h1</HOST>") + OneParams);
    const QString Copy = Block(QStringLiteral("copy"), 3, QStringLiteral("postgresql9"), QStringLiteral("\r\n<HOST>h2</HOST>"));
    const QString Clear = Rewritten ? Block(QStringLiteral("clear"), 2, QStringLiteral("postgresql9"),
                                            QStringLiteral("\r\n<PASSWORD>c</PASSWORD>"))
                                    : QString();
    const QByteArray Original =
        (QStringLiteral("\r\n<DBCONNECTIONS>") + One + Copy + Clear + QStringLiteral("\r\n</DBCONNECTIONS>\r\n")).toUtf8();
    QFile F(Path);
    QVERIFY(F.open(QIODevice::WriteOnly));
    F.write(Original);
    F.close();
    // Stands for a password saved earlier under ID 3, before the block was copied by hand.
    QVERIFY(FStore->WriteSecret(TQVRStoredDBConnection::PasswordSecretKey(3), QStringLiteral("shared")));
    TQVRDBConnectionsList List;
    QCOMPARE(LoadedConnections(Path, &List), Expected);
    QCOMPARE(List.NextID(), 5);
    // The file differs from what was written exactly when the row adds a clear password to move.
    QCOMPARE(LoadFileBytes(Path) != Original, Rewritten);
    // A second load finds the same. Without a rewrite the file still has ID 3 twice, so the copy
    // gets 4 again together with the shared password.
    QCOMPARE(LoadedConnections(Path), Expected);

    // The copy, now with ID 4, gets a password of its own.
    auto *Second = static_cast<TQVRStoredDBConnection *>(List.Items(1));
    Second->Params->SetValue(QStringLiteral("PASSWORD"), QStringLiteral("own"));
    // SaveToFile returns the connections whose password no store kept; an empty list means every
    // password was stored.
    QCOMPARE(List.SaveToFile(), QList<TQVRStoredDBConnection *>());
    QStringList Own = Expected;
    Own[1] = QStringLiteral("copy|4|own");
    QCOMPARE(LoadedConnections(Path), Own);
}

// The file is its owner's only, whether it is new or replaces one that others could read; a
// password that no store keeps is named to the caller.
void TestStoredDBConnection::savedFileIsPrivate()
{
    // The first save is made with init's memory store, the second with no store at all.
    const QString Path = FDir->filePath(QStringLiteral("dbconnections.xml"));
    const auto Others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther;
    TQVRDBConnectionsList List;
    List.UserFileName = Path;
    auto *Pg = AddConnection(List, QStringLiteral("pg"), QStringLiteral("postgresql9"));
    Pg->Params->SetValue(QStringLiteral("PASSWORD"), QStringLiteral("pw"));
    QCOMPARE(List.SaveToFile(), QList<TQVRStoredDBConnection *>());
    QCOMPARE(QFile::permissions(Path) & Others, QFileDevice::Permissions());
    // Others are given read access, so the next save has to take it away again.
    QVERIFY(QFile::setPermissions(Path, QFile::permissions(Path) | QFileDevice::ReadOther));
    SetSecretStore(std::make_unique<TQVRNoSecretStore>());
    FStore = nullptr;
    // With no store the password goes nowhere, so the connection is returned to the caller.
    QCOMPARE(List.SaveToFile(), QList<TQVRStoredDBConnection *>{Pg});
    QCOMPARE(QFile::permissions(Path) & Others, QFileDevice::Permissions());
    QFile F(Path);
    QVERIFY(F.open(QIODevice::ReadOnly));
    // "pw<" finds the password only as the content of an element, not inside other text.
    QVERIFY(!F.readAll().contains("pw<"));
}

void TestStoredDBConnection::brokenText_data()
{
    QTest::addColumn<QString>("Text");
    QTest::addColumn<QStringList>("Names");
    QTest::addColumn<int>("NextID");

    // IDs 2, 9 and 4. The block with ID 9 has an unknown DBID and is left out, yet the list next
    // offers 10, one above the 9.
    const QString One = Block(QStringLiteral("one"), 2, QStringLiteral("sqlite3"), QString());
    const QString Two = Block(QStringLiteral("two"), 9, QStringLiteral("nosuchsystem"), QString());
    const QString Three = Block(QStringLiteral("three"), 4, QStringLiteral("postgresql9"), QString());
    const QString Wrap = QStringLiteral("\r\n<DBCONNECTIONS>%1\r\n</DBCONNECTIONS>");
    // The block left out keeps its ID: a new connection would share its password otherwise.
    QTest::newRow("missing definition in the middle")
        << Wrap.arg(One + Two + Three) << QStringList{"one", "three"} << 10;
    // Only one, with ID 2, is whole, so the list next offers 3.
    QTest::newRow("cut off inside the last block")
        << (QStringLiteral("\r\n<DBCONNECTIONS>") + One + Three.left(Three.size() / 2))
        << QStringList{"one"} << 3;
    // The first 40 characters end just after the opening ID tag, so no name and no ID are read.
    QTest::newRow("cut off inside the first block") << One.left(40) << QStringList{} << 2;
    // A list with nothing read still offers 2, as the row that was cut before any ID shows.
    QTest::newRow("empty") << QString() << QStringList{} << 2;
    QTest::newRow("not tag text") << QStringLiteral("garbage <DBCONNECTIONS") << QStringList{} << 2;
    // A block with no DBID is still read under its name, and its ID 3 makes the next one 4.
    QTest::newRow("block without a DBID")
        << Wrap.arg(Block(QStringLiteral("bare"), 3, QString(), QStringLiteral("\r\n<HOST>x</HOST>")))
        << QStringList{"bare"} << 4;
}

void TestStoredDBConnection::brokenText()
{
    QFETCH(QString, Text);
    QFETCH(QStringList, Names);
    QFETCH(int, NextID);
    TQVRDBConnectionsList List;
    // LoadFromText returns true for every row, empty and garbage text included; what was lost
    // shows only in the names and the next ID.
    QVERIFY(List.LoadFromText(Text));
    QStringList Got;
    List.GetNames(Got);
    QCOMPARE(Got, Names);
    QCOMPARE(List.NextID(), NextID);
}

void TestStoredDBConnection::cutOffFileNamesWhatWasNotRead_data()
{
    QTest::addColumn<QString>("Text");
    QTest::addColumn<QStringList>("Connections"); // name, ID and password of each, as read
    QTest::addColumn<QString>("NotRead");         // what the message says was not read
    const QString One = Block(QStringLiteral("one"), 2, QStringLiteral("postgresql9"), QStringLiteral("\r\n<HOST>h1</HOST>"));
    // The name is written escaped and is shown unescaped in the message.
    const QString Two = Block(QStringLiteral("Sales &amp; more"), 3, QStringLiteral("postgresql9"),
                              QStringLiteral("\r\n<HOST>h2</HOST>"));
    const QString Start = QStringLiteral("\r\n<DBCONNECTIONS>");
    // The lines: an empty one, the list's opening tag, then nine for each block.
    QTest::newRow("inside the second block")
        << Start + One + Two.left(Two.indexOf(QStringLiteral("<HOST>")))
        << QStringList{"one|2|"}
        << QStringLiteral("the stored database connection \"Sales & more\" (from line 12 on) was not read.");
    // Without a whole name, the message can only give the line where the block begins.
    QTest::newRow("inside the name of the first block")
        << Start + One.left(One.indexOf(QStringLiteral("</NAME>"))) << QStringList{}
        << QStringLiteral("the stored database connection from line 3 on was not read.");
    // chopped(3) removes the last three characters of the second block's closing tag, so that
    // block is not whole.
    QTest::newRow("inside its closing tag") << Start + One + Two.chopped(3) << QStringList{"one|2|"}
        << QStringLiteral("the stored database connection \"Sales & more\" (from line 12 on) was not read.");
    const QString After = QStringLiteral("any stored database connection after line %1 was not read.");
    QTest::newRow("behind a whole block") << Start + One + QStringLiteral("\r\n") << QStringList{"one|2|"}
                                          << After.arg(11);
    QTest::newRow("inside the closing tag of the list") << Start + One + Two + QStringLiteral("\r\n</DBCONNECT")
                                                        << QStringList{"one|2|", "Sales & more|3|"} << After.arg(21);
    QTest::newRow("line breaks only") << QStringLiteral("\r\n") << QStringList{} << After.arg(1);
}

// A file cut off in the middle gives the connections before the cut, and says which file and
// what of it was not read; the file stays as it is until a save of what was read.
void TestStoredDBConnection::cutOffFileNamesWhatWasNotRead()
{
    // A whole file with a single sqlite3 block, standing for what another run saved.
    const QString Two = Block(QStringLiteral("two"), 9, QStringLiteral("sqlite3"), QString());
    QFETCH(QString, Text);
    QFETCH(QStringList, Connections);
    QFETCH(QString, NotRead);
    const QString Path = FDir->filePath(QStringLiteral("dbconnections.xml"));
    const QByteArray Bytes = Text.toUtf8();
    {
        QFile F(Path);
        QVERIFY(F.open(QIODevice::WriteOnly));
        QCOMPARE(F.write(Bytes), Bytes.size());
    }
    QString Message;
    QCOMPARE(LoadedConnections(Path, nullptr, &Message), Connections);
    // The message names the file with the platform's separators and then says what was not read.
    QCOMPARE(Message, QStringLiteral("The file \"%1\" is cut off: ").arg(QDir::toNativeSeparators(Path)) + NotRead);
    // Loading a cut-off file leaves it untouched.
    QCOMPARE(LoadFileBytes(Path), Bytes);
    // A whole file says nothing.
    QVERIFY(LoadedConnections(FDir->filePath(QStringLiteral("none.xml")), nullptr, &Message).isEmpty());

    // Saved as it was read, the cut file is written anew; saved after another run wrote the file
    // whole, it is not, and that run's file stays.
    TQVRDBConnectionsList List;
    // List keeps what was read from the cut file, to be saved below.
    LoadedConnections(Path, &List);
    const QByteArray Theirs = (QStringLiteral("\r\n<DBCONNECTIONS>") + Two + QStringLiteral("\r\n</DBCONNECTIONS>\r\n")).toUtf8();
    SaveFileBytes(Path, Theirs);
    // The file no longer holds what List read, so saving over it raises and leaves the other run's
    // file in place.
    QVERIFY_THROWS_EXCEPTION(EQVRException, List.SaveToFile());
    QCOMPARE(LoadFileBytes(Path), Theirs);
    // With the cut bytes back, the save goes through and writes the connections that were read as
    // a whole file.
    SaveFileBytes(Path, Bytes);
    List.SaveToFile();
    QCOMPARE(LoadedConnections(Path), Connections);
}

// A file the program wrote, cut off at any byte, gives the whole connections before the cut with
// their texts as written (one cut inside a later character does not make the file Latin-1) and
// says that it was cut off; only the line break behind the list may go unnoticed.
void TestStoredDBConnection::everyCutIsReported()
{
    const QString Path = FDir->filePath(QStringLiteral("dbconnections.xml"));
    // Names with two-, three- and four-byte UTF-8 characters, and with markup that must be
    // escaped, so that cuts fall inside characters and inside entities.
    const QStringList Names{QStringLiteral("caf\u00e9"), QStringLiteral("Z\u00fcrich \u20ac"),
                            QStringLiteral("\U0001F600 and <more>"), QStringLiteral("last \u00e9")};
    QStringList Whole;
    {
        TQVRDBConnectionsList List;
        List.UserFileName = Path;
        for (const QString &Name : Names) {
            auto *C = AddConnection(List, Name, QStringLiteral("postgresql9"));
            C->Params->SetValue(QStringLiteral("HOST"), Name + QStringLiteral(".example"));
            // The XML of each connection as saved, to compare with what a cut file gives back.
            Whole << C->GetXML(QString());
        }
        List.SaveToFile();
    }
    const QByteArray Bytes = LoadFileBytes(Path);
    // The position right after the list's closing tag (16 is the length of "</DBCONNECTIONS>").
    const qsizetype ListEnd = Bytes.lastIndexOf("</DBCONNECTIONS>") + 16;
    // Only the closing line break follows the list. Cuts inside it are not tried, since the file's
    // header comment allows that one to go unnoticed.
    QCOMPARE(Bytes.size(), ListEnd + 2);
    TQVRDBConnectionsList List;
    List.UserFileName = Path;
    // Every length from 1 byte up to one byte short of the list's closing tag.
    for (qsizetype Size = 1; Size < ListEnd; ++Size) {
        const QByteArray Cut = Bytes.first(Size);
        // A new file each time: a file cut short in place is written to disk at once.
        QFile F(Path);
        QVERIFY(F.remove() && F.open(QIODevice::WriteOnly) && F.write(Cut) == Size);
        F.close();
        QString Message;
        try {
            // The same list is loaded each time; each load replaces what the previous one read.
            List.LoadFromFile();
        } catch (const EQVRException &E) {
            Message = E.Message();
        }
        const QString At = QStringLiteral(" at byte %1").arg(Size);
        QVERIFY2(Message.startsWith(QStringLiteral("The file \"%1\" is cut off").arg(QDir::toNativeSeparators(Path))),
                 qPrintable(QStringLiteral("no message") + At));
        QStringList Read;
        for (int I = 0; I < List.Count(); ++I)
            Read << List.Items(I)->GetXML(QString());
        // A block counts as whole only when its "</DBCONNECTION>" is inside the cut. A cut closing
        // tag of the list cannot match, because the character after the "N" would be "S" rather
        // than ">".
        QVERIFY2(Read == Whole.first(Cut.count("</DBCONNECTION>")), qPrintable(QStringLiteral("other connections") + At));
        QVERIFY2(LoadFileBytes(Path) == Cut, qPrintable(QStringLiteral("file changed") + At));
    }
}

// A file that a user or another program wrote, loaded and saved as the connection manager saves
// it, comes back byte for byte: blocks that cannot be shown stay in their place as they are, and
// the load names each with its reason; comments, unknown elements, the character code and the
// way characters were written stay as well.
void TestStoredDBConnection::fileComesBackByteForByte_data()
{
    // Each row gives the file's bytes, the names shown after loading, and the text the load gives
    // for each block it keeps but cannot show.
    QTest::addColumn<QByteArray>("File");
    QTest::addColumn<QStringList>("Shown"); // the names of the connections loaded
    QTest::addColumn<QStringList>("Kept");  // what the message says of each block kept

    const auto Utf8 = [](const QString &Text) { return Text.toUtf8(); };
    const QString Wrap = QStringLiteral("\r\n<DBCONNECTIONS>%1\r\n</DBCONNECTIONS>\r\n");
    // Nine lines each: the second block of a list begins on line 12.
    const QString A =
        Block(QStringLiteral("a"), 2, QStringLiteral("sqlite3"), QStringLiteral("\r\n<DATABASEFILE>/a.db</DATABASEFILE>"));
    const QString B = Block(QStringLiteral("b"), 3, QStringLiteral("postgresql9"), QStringLiteral("\r\n<HOST>h</HOST>"));
    const QString Future =
        Block(QStringLiteral("Future"), 9, QStringLiteral("postgresql17"), QStringLiteral("\r\n<HOST>n</HOST>"));

    QTest::newRow("unknown system") << Utf8(Wrap.arg(A + Future + B)) << QStringList{"a", "b"}
                                    << QStringList{"\"Future\" (from line 12 on): its database type \"postgresql17\" is "
                                                   "not known to this version."};
    // An attribute on a tag keeps its block from being shown, and each such block is named with
    // its tag.
    QString WithID = B;
    WithID.replace(QStringLiteral("<DBCONNECTION>"), QStringLiteral("<DBCONNECTION id=\"9\">"));
    QString WithPort = A;
    WithPort.replace(QStringLiteral("<DATABASEFILE>"), QStringLiteral("<DATABASEFILE mode='ro'>"));
    QTest::newRow("tags with attributes")
        << Utf8(Wrap.arg(WithPort + WithID)) << QStringList{}
        << QStringList{"\"a\" (from line 3 on): the tag <DATABASEFILE mode='ro'> carries attributes.",
                       "\"b\" (from line 12 on): the tag <DBCONNECTION id=\"9\"> carries attributes."};
    QString WithNote = B;
    // NOTE is unknown inside a block and SETTINGS is unknown at the list level. Neither keeps the
    // block from being shown.
    WithNote.replace(QStringLiteral("\r\n<DBID>"), QStringLiteral("\r\n<NOTE><BY>a new version</BY></NOTE>\r\n<DBID>"));
    QTest::newRow("unknown elements at both levels")
        << Utf8(Wrap.arg(A + QStringLiteral("\r\n<SETTINGS>\r\n<THEME>dark</THEME>\r\n</SETTINGS>") + WithNote))
        << QStringList{"a", "b"} << QStringList{};
    QTest::newRow("declaration and byte order mark")
        << Utf8(QStringLiteral("\ufeff<?xml version=\"1.0\" encoding=\"UTF-8\"?>") + Wrap.arg(A)) << QStringList{"a"}
        << QStringList{};
    // Both names are written in UTF-8, and then only the second name's "é" is turned into a single
    // Latin-1 byte.
    QByteArray Stray = Utf8(Wrap.arg(Block(QStringLiteral("Gr\u00f6\u00dfe"), 2, QStringLiteral("sqlite3"), QString())
                                     + Block(QStringLiteral("caf\u00e9"), 3, QStringLiteral("sqlite3"), QString())));
    Stray.replace("caf\xc3\xa9", "caf\xe9");
    QTest::newRow("one stray Latin-1 byte")
        << Stray << QStringList{QStringLiteral("Gr\u00f6\u00dfe"), QStringLiteral("caf\u00e9")} << QStringList{};
    // A block inside a comment is not read, and the comment is written back with the file.
    QTest::newRow("a comment holding a block")
        << Utf8(Wrap.arg(A + QStringLiteral("\r\n<!-- the old server:") + B + QStringLiteral("\r\n-->")))
        << QStringList{"a"} << QStringList{};
    // Decimal, hexadecimal and named references are turned into characters, while "&amp;#233;"
    // stays the text "&#233;".
    QTest::newRow("character references")
        << Utf8(Wrap.arg(Block(QStringLiteral("caf&#233; &#xE9;t&apos;s &#x1F600; &amp;#233;"), 2,
                               QStringLiteral("sqlite3"), QString())))
        << QStringList{QStringLiteral("caf\u00e9 \u00e9t's \U0001F600 &#233;")} << QStringList{};
    const QString WideName = QStringLiteral("Gr\u00f6\u00dfe \U0001F600");
    const QString Wide = Wrap.arg(A + Block(WideName, 3, QStringLiteral("sqlite3"), QString()));
    QByteArray LittleEndian("\xff\xfe");
    QByteArray BigEndian("\xfe\xff");
    // Works one UTF-16 code unit at a time, so the emoji goes out as its surrogate pair, after a
    // byte order mark of the matching order.
    for (const QChar C : Wide) {
        LittleEndian.append(char(C.unicode() & 0xFF)).append(char(C.unicode() >> 8));
        BigEndian.append(char(C.unicode() >> 8)).append(char(C.unicode() & 0xFF));
    }
    QTest::newRow("UTF-16 little-endian") << LittleEndian << QStringList{QStringLiteral("a"), WideName} << QStringList{};
    QTest::newRow("UTF-16 big-endian") << BigEndian << QStringList{QStringLiteral("a"), WideName} << QStringList{};
    QString Blank = Wrap.arg(A + B);
    // A blank or a tab before the closing ">" is still accepted as the closing tag.
    Blank.replace(QStringLiteral("</DBCONNECTIONS>"), QStringLiteral("</DBCONNECTIONS >"));
    Blank.replace(QStringLiteral("</DBCONNECTION>"), QStringLiteral("</DBCONNECTION\t>"));
    QTest::newRow("closing tags with a blank") << Utf8(Blank) << QStringList{"a", "b"} << QStringList{};
    QTest::newRow("text where elements belong")
        << Utf8(Wrap.arg(Block(QStringLiteral("a"), 2, QStringLiteral("sqlite3"), QStringLiteral("junk"))
                         + QStringLiteral("\r\n<DBCONNECTION>stray text</DBCONNECTION>")))
        << QStringList{}
        << QStringList{"\"a\" (from line 3 on): <DBPARAMS> holds text where elements belong.",
                       "The connection from line 11: <DBCONNECTION> holds text where elements belong."};
    QString Twice = B;
    // The lower-case host is taken as the same element as HOST, so the block holds that element
    // twice.
    Twice.replace(QStringLiteral("<HOST>h</HOST>"), QStringLiteral("<HOST>h</HOST>\r\n<host>g</host>"));
    QString Open = A;
    Open.remove(QStringLiteral("\r\n</DBCONNECTION>"));
    QString Less = Block(QStringLiteral("x < y"), 5, QStringLiteral("sqlite3"), QString());
    QTest::newRow("odd markup")
        << Utf8(Wrap.arg(Open + Twice + Less + QStringLiteral("\r\n<DBCONNECTION/>"))) << QStringList{}
        << QStringList{"\"a\" (from line 3 on): it ends without its closing tag before the next connection begins.",
                       "\"b\" (from line 11 on): the element <host> stands twice.",
                       "The connection from line 21: a \"<\" begins no tag (< y</NAME>).",
                       "The connection from line 29: <DBCONNECTION/> is an empty-element tag."};
}

void TestStoredDBConnection::fileComesBackByteForByte()
{
    QFETCH(QByteArray, File);
    QFETCH(QStringList, Shown);
    QFETCH(QStringList, Kept);
    const QString Path = FDir->filePath(QStringLiteral("dbconnections.xml"));
    // SaveFileBytes and LoadFileBytes write and read raw bytes, with no encoding in between.
    SaveFileBytes(Path, File);
    TQVRDBConnectionsList List;
    QString Message;
    const QStringList Loaded = LoadedConnections(Path, &List, &Message);
    QStringList Names;
    List.GetNames(Names);
    QCOMPARE(Names, Shown);
    // The message names the file, then lists the blocks kept, one per line, joined with CRLF.
    QCOMPARE(Message, Kept.isEmpty() ? QString()
                                     : QStringLiteral("The file \"%1\" holds stored database connections that cannot be "
                                                      "shown; they stay in the file as they are:\r\n")
                                               .arg(QDir::toNativeSeparators(Path))
                                           + Kept.join(QStringLiteral("\r\n")));
    // The whole file has to come back even though some blocks were kept without being shown.
    QCOMPARE(List.SaveToFile(), QList<TQVRStoredDBConnection *>());
    QCOMPARE(LoadFileBytes(Path), File);
    // The next reading finds the same.
    QCOMPARE(LoadedConnections(Path), Loaded);
}

// What the user changed is written where it stands, in the file's own character code; what the
// user did not change keeps its bytes, a stray Latin-1 byte among them, and its line breaks.
void TestStoredDBConnection::changesStayInTheirPlace_data()
{
    QTest::addColumn<QString>("Encoding");
    QTest::newRow("UTF-8 with a Latin-1 byte") << "utf-8";
    QTest::newRow("UTF-16 little-endian") << "utf-16le";
    QTest::newRow("UTF-16 big-endian") << "utf-16be";
}

void TestStoredDBConnection::changesStayInTheirPlace()
{
    QFETCH(QString, Encoding);
    // The UTF-8 form puts the "é" of "café" as a single Latin-1 byte. The UTF-16 forms write each
    // code unit after a byte order mark.
    const auto Encode = [&Encoding](const QString &Text) {
        if (Encoding == QLatin1String("utf-8"))
            return Text.toUtf8().replace("caf\xc3\xa9", "caf\xe9");
        const bool Little = Encoding == QLatin1String("utf-16le");
        QByteArray Bytes(Little ? "\xff\xfe" : "\xfe\xff");
        for (const QChar C : Text)
            if (Little)
                Bytes.append(char(C.unicode() & 0xFF)).append(char(C.unicode() >> 8));
            else
                Bytes.append(char(C.unicode() >> 8)).append(char(C.unicode() & 0xFF));
        return Bytes;
    };
    // A file written by hand: LF line breaks, indentation, a declaration, comments, unknown
    // elements, a block with an unknown DBID, and list-level settings.
    const QString Original = QStringLiteral(
        "<?xml version=\"1.0\"?>\n"
        "<DBCONNECTIONS>\n"
        "  <!-- kept by hand -->\n"
        "  <DBCONNECTION>\n"
        "    <NAME>caf\u00e9</NAME>\n"
        "    <ID>2</ID>\n"
        "    <DBID>sqlite3</DBID>\n"
        "    <DBPARAMS><DATABASEFILE>/a.db</DATABASEFILE></DBPARAMS>\n"
        "  </DBCONNECTION>\n"
        "  <DBCONNECTION>\n"
        "    <NAME>edited</NAME>\n"
        "    <ID>3</ID>\n"
        "    <NOTE>mine</NOTE>\n"
        "    <DBID>postgresql9</DBID>\n"
        "    <DBPARAMS>\n"
        "      <HOST>old</HOST>\n"
        "      <!-- the port of the test server -->\n"
        "      <PORT>5432</PORT>\n"
        "      <EXTRA>x</EXTRA>\n"
        "    </DBPARAMS>\n"
        "  </DBCONNECTION>\n"
        "  <DBCONNECTION>\n"
        "    <NAME>deleted</NAME>\n"
        "    <ID>4</ID>\n"
        "    <DBID>sqlite3</DBID>\n"
        "  </DBCONNECTION>\n"
        "  <DBCONNECTION>\n"
        "    <NAME>Future</NAME>\n"
        "    <ID>9</ID>\n"
        "    <DBID>postgresql17</DBID>\n"
        "  </DBCONNECTION>\n"
        "  <SETTINGS><THEME>dark</THEME></SETTINGS>\n"
        "</DBCONNECTIONS>\n");
    const QString Path = FDir->filePath(QStringLiteral("dbconnections.xml"));
    SaveFileBytes(Path, Encode(Original));
    {
        TQVRDBConnectionsList List;
        LoadedConnections(Path, &List);
        // café, edited and deleted are shown. Future's DBID is unknown, so it is kept in the file
        // without being shown.
        QCOMPARE(List.Count(), 3);
        auto *Edited = static_cast<TQVRStoredDBConnection *>(List.Items(1));
        Edited->SetName(QStringLiteral("renamed"));
        // The new host must be escaped when it is written.
        Edited->Params->SetValue(QStringLiteral("HOST"), QStringLiteral("new & <host>"));
        Edited->Params->SetValue(QStringLiteral("USERNAME"), QStringLiteral("u"));
        // After the rename, Items(2) is the block named "deleted".
        List.DeleteObject(List.Items(2));
        AddConnection(List, QStringLiteral("added"), QStringLiteral("sqlite3"))
            ->Params->SetValue(QStringLiteral("DATABASEFILE"), QStringLiteral("/n.db"));
        List.SaveToFile();
    }
    QString Expected = Original;
    Expected.replace(QStringLiteral("<NAME>edited</NAME>"), QStringLiteral("<NAME>renamed</NAME>"));
    Expected.replace(QStringLiteral("<HOST>old</HOST>"), QStringLiteral("<HOST>new &amp; &lt;host&gt;</HOST>"));
    // The added parameter is expected right behind PORT, in the line layout the file already uses.
    Expected.replace(QStringLiteral("<PORT>5432</PORT>"), QStringLiteral("<PORT>5432</PORT>\n      <USERNAME>u</USERNAME>"));
    // The deleted block goes with the line break and indent before it.
    Expected.remove(QStringLiteral("\n  <DBCONNECTION>\n    <NAME>deleted</NAME>\n    <ID>4</ID>\n    <DBID>sqlite3</DBID>\n"
                                   "  </DBCONNECTION>"));
    // A new connection goes behind the last block, with the ID above the kept one's, written with
    // the file's line breaks and indents.
    Expected.replace(QStringLiteral("<DBID>postgresql17</DBID>\n  </DBCONNECTION>"),
                     QStringLiteral("<DBID>postgresql17</DBID>\n  </DBCONNECTION>\n  <DBCONNECTION>\n    <NAME>added</NAME>"
                                    "\n    <ID>10</ID>\n    <POSNR>0</POSNR>\n    <DBID>sqlite3</DBID>\n    <DBPARAMS>\n"
                                    "      <DATABASEFILE>/n.db</DATABASEFILE>\n    </DBPARAMS>\n  </DBCONNECTION>"));
    // Compared as text, so that a difference shows where it is.
    QCOMPARE(QString::fromLatin1(LoadFileBytes(Path).toPercentEncoding("<>/ ")),
             QString::fromLatin1(Encode(Expected).toPercentEncoding("<>/ ")));
    // Future stays in the file but is not among the loaded connections.
    QCOMPARE(LoadedConnections(Path), (QStringList{QStringLiteral("caf\u00e9|2|"), "renamed|3|", "added|10|"}));
}

// Without a keychain, a password an older version left in the file in clear stays there, the
// file its owner's only, until a keychain takes it; a password changed since is the user's new
// one, kept in memory only, and the old one leaves the file.
void TestStoredDBConnection::clearPasswordStaysUntilAKeychainTakesIt()
{
    SetSecretStore(std::make_unique<TQVRNoSecretStore>());
    FStore = nullptr;
    const QString Path = FDir->filePath(QStringLiteral("dbconnections.xml"));
    {
        QFile F(Path);
        QVERIFY(F.open(QIODevice::WriteOnly));
        // Two clear passwords; a's is escaped in the file.
        F.write((QStringLiteral("\r\n<DBCONNECTIONS>")
                 + Block(QStringLiteral("a"), 2, QStringLiteral("postgresql9"),
                         QStringLiteral("\r\n<HOST>ha</HOST>\r\n<PASSWORD>pa &amp; more</PASSWORD>"))
                 + Block(QStringLiteral("b"), 3, QStringLiteral("postgresql9"),
                         QStringLiteral("\r\n<HOST>hb</HOST>\r\n<PASSWORD>pb</PASSWORD>"))
                 + QStringLiteral("\r\n</DBCONNECTIONS>\r\n"))
                    .toUtf8());
    }
    const QStringList Both{"a|2|pa & more", "b|3|pb"};
    const auto Others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther;
    {
        TQVRDBConnectionsList List;
        QCOMPARE(LoadedConnections(Path, &List), Both);
        // Only b's host changes; both passwords stay as they were read.
        static_cast<TQVRStoredDBConnection *>(List.Items(1))->Params->SetValue(QStringLiteral("HOST"), QStringLiteral("hb2"));
        // Kept in the file: nothing to tell the user about.
        QCOMPARE(List.SaveToFile(), QList<TQVRStoredDBConnection *>());
        // A second save keeps them as well.
        QCOMPARE(List.SaveToFile(), QList<TQVRStoredDBConnection *>());
    }
    // The next load still finds both passwords in the file, the file holds the new host, and it is
    // private.
    QCOMPARE(LoadedConnections(Path), Both);
    QVERIFY(LoadFileBytes(Path).contains("<HOST>hb2</HOST>"));
    QCOMPARE(QFile::permissions(Path) & Others, QFileDevice::Permissions());
    {
        TQVRDBConnectionsList List;
        LoadedConnections(Path, &List);
        auto *B = static_cast<TQVRStoredDBConnection *>(List.Items(1));
        // A new password with no store to hold it is returned by the save. The old one is removed
        // from the file and not replaced.
        B->Params->SetValue(QStringLiteral("PASSWORD"), QStringLiteral("new pb"));
        QCOMPARE(List.SaveToFile(), QList<TQVRStoredDBConnection *>{B});
    }
    // b's new password lived only in the list that was destroyed, so the next load finds none for
    // b.
    QCOMPARE(LoadedConnections(Path), (QStringList{"a|2|pa & more", "b|3|"}));
    QVERIFY(!LoadFileBytes(Path).contains("pb<"));

    // A keychain takes what is left, and the file loses it.
    SetSecretStore(std::make_unique<TQVRMemorySecretStore>());
    {
        TQVRDBConnectionsList List;
        // a's password is still read from the file.
        QCOMPARE(LoadedConnections(Path, &List), (QStringList{"a|2|pa & more", "b|3|"}));
        QCOMPARE(List.SaveToFile(), QList<TQVRStoredDBConnection *>());
    }
    // The save moved a's password into the store, so the file no longer holds any password
    // element.
    QVERIFY(!LoadFileBytes(Path).contains("<PASSWORD>"));
    QCOMPARE(LoadedConnections(Path), (QStringList{"a|2|pa & more", "b|3|"}));
}

// Two runs of the program read one file; each changes its list and saves, the first one first.
// What each does: "add:name:password", "edit:name" (renames the first connection),
// "password:text" (of the first connection), "delete" (the first connection).
void TestStoredDBConnection::twoRunsSaveAtOnce_data()
{
    QTest::addColumn<QString>("FirstDoes");
    QTest::addColumn<QString>("SecondDoes");
    QTest::addColumn<QStringList>("Connections"); // name, ID and password of each, read afterwards
    QTest::addColumn<bool>("SecondTold");
    // Both runs add a connection. The one saved second gets the next ID after the first run's
    // addition, 5 rather than 4.
    QTest::newRow("each adds one") << "add:one:p1" << "add:two:p2"
                                   << QStringList{"x|2|px", "y|3|", "one|4|p1", "two|5|p2"} << false;
    QTest::newRow("each adds one, the other saves first") << "add:two:p2" << "add:one:p1"
                                                          << QStringList{"x|2|px", "y|3|", "two|4|p2", "one|5|p1"} << false;
    // Both runs change x, so the second save reports one conflict and the first run's name stays.
    QTest::newRow("each edits the same") << "edit:by first" << "edit:by second"
                                         << QStringList{"by first|2|px", "y|3|"} << true;
    QTest::newRow("each changes the same password") << "password:first" << "password:second"
                                                    << QStringList{"x|2|first", "y|3|"} << true;
    QTest::newRow("edited, then deleted") << "edit:by first" << "delete" << QStringList{"by first|2|px", "y|3|"}
                                          << true;
    // The second run's edit of a connection that the first deleted is reported, and the connection
    // stays deleted.
    QTest::newRow("deleted, then edited") << "delete" << "edit:by second" << QStringList{"y|3|"} << true;
    // Changes to different connections merge without a conflict.
    QTest::newRow("edited, then another added") << "edit:by first" << "add:one:p1"
                                                << QStringList{"by first|2|px", "y|3|", "one|4|p1"} << false;
    // A new password lives in the store alone, and is a change of its connection all the same.
    QTest::newRow("password changed, then deleted") << "password:first" << "delete" << QStringList{"x|2|first", "y|3|"}
                                                    << true;
    QTest::newRow("password changed, then edited") << "password:first" << "edit:by second"
                                                   << QStringList{"x|2|first", "y|3|"} << true;
    // "password:" splits into an empty password, which is applied as a change to x.
    QTest::newRow("password emptied, then deleted") << "password:" << "delete" << QStringList{"x|2|", "y|3|"} << true;
    QTest::newRow("deleted, then password changed") << "delete" << "password:second" << QStringList{"y|3|"} << true;
}

void TestStoredDBConnection::twoRunsSaveAtOnce()
{
    QFETCH(QString, FirstDoes);
    QFETCH(QString, SecondDoes);
    QFETCH(QStringList, Connections);
    QFETCH(bool, SecondTold);
    const QString Path = FDir->filePath(QStringLiteral("dbconnections.xml"));
    SaveFileBytes(Path, (QStringLiteral("\r\n<DBCONNECTIONS>")
                         + Block(QStringLiteral("x"), 2, QStringLiteral("postgresql9"), QStringLiteral("\r\n<HOST>hx</HOST>"))
                         + Block(QStringLiteral("y"), 3, QStringLiteral("sqlite3"), QString())
                         + QStringLiteral("\r\n</DBCONNECTIONS>\r\n"))
                            .toUtf8());
    // x's password exists only in the store, under ID 2.
    FStore->WriteSecret(TQVRStoredDBConnection::PasswordSecretKey(2), QStringLiteral("px"));
    TQVRDBConnectionsList First;
    TQVRDBConnectionsList Second;
    // Both lists read the same file before either of them saves.
    LoadedConnections(Path, &First);
    LoadedConnections(Path, &Second);
    // Each action works on the first connection, x, except "add". An "add" row needs all three
    // parts, since Parts[2] is read.
    const auto Do = [this](TQVRDBConnectionsList &List, const QString &What) {
        const QStringList Parts = What.split(u':');
        auto *Connection = static_cast<TQVRStoredDBConnection *>(List.Items(0));
        if (Parts[0] == QLatin1String("add"))
            AddConnection(List, Parts[1], QStringLiteral("postgresql9"))->Params->SetValue(QStringLiteral("PASSWORD"), Parts[2]);
        else if (Parts[0] == QLatin1String("edit"))
            Connection->SetName(Parts[1]);
        else if (Parts[0] == QLatin1String("password"))
            Connection->Params->SetValue(QStringLiteral("PASSWORD"), Parts[1]);
        else
            List.DeleteObject(Connection);
    };
    Do(First, FirstDoes);
    Do(Second, SecondDoes);
    First.SaveToFile();
    // The first save has nothing to conflict with.
    QCOMPARE(First.Conflicts(), QStringList());
    Second.SaveToFile();
    // Conflicts returns one entry for each change of the second run that could not be saved.
    QCOMPARE(Second.Conflicts().size(), SecondTold ? 1 : 0);
    QCOMPARE(LoadedConnections(Path), Connections);
    // What the first run wrote stays with the second run's next save, and so does the file.
    const QByteArray Saved = LoadFileBytes(Path);
    Second.SaveToFile();
    // The second run's next save leaves the file exactly as the first save after the conflict
    // wrote it.
    QCOMPARE(LoadFileBytes(Path), Saved);
    QCOMPARE(LoadedConnections(Path), Connections);
}

namespace {

// A store that can be switched off, as a run without a keychain sees it, and on again.
class TSwitchableStore : public TQVRMemorySecretStore
{
public:
    // While Off is true, the store behaves as if there were no keychain.
    bool Off = false;
    bool IsAvailable() const override { return !Off; }
    bool ReadSecret(const QString &Key, QString &Secret) override
    {
        // Cleared first, so a read that fails leaves Secret empty.
        Secret.clear();
        return !Off && TQVRMemorySecretStore::ReadSecret(Key, Secret);
    }
    bool WriteSecret(const QString &Key, const QString &Secret) override
    {
        return !Off && TQVRMemorySecretStore::WriteSecret(Key, Secret);
    }
    // While off, a delete reports success and leaves the memory store's content unchanged.
    bool DeleteSecret(const QString &Key) override { return Off || TQVRMemorySecretStore::DeleteSecret(Key); }
};

} // namespace

// A run without a keychain reads a file that still holds a password in clear, and edits its list;
// another run, with a keychain, reads the file and moves the password into it; then the first
// saves. Its changes are saved, no conflict is told, and the password stays in the store alone.
void TestStoredDBConnection::saveAfterAnotherRunsMove_data()
{
    // The first run's change is made while its store is off.
    QTest::addColumn<QString>("Change"); // of the first run: "add", "edit" (x's host), "delete" (x)
    QTest::addColumn<QStringList>("Connections");
    QTest::newRow("another added") << "add" << QStringList{"x|2|px clear", "y|3|", "one|4|"};
    QTest::newRow("the moved one edited") << "edit" << QStringList{"x|2|px clear", "y|3|"};
    QTest::newRow("the moved one deleted") << "delete" << QStringList{"y|3|"};
}

void TestStoredDBConnection::saveAfterAnotherRunsMove()
{
    QFETCH(QString, Change);
    QFETCH(QStringList, Connections);
    auto Owned = std::make_unique<TSwitchableStore>();
    // A reference is kept for switching the store on and off after ownership passes to
    // SetSecretStore.
    TSwitchableStore &Store = *Owned;
    SetSecretStore(std::move(Owned));
    FStore = nullptr;
    const QString Path = FDir->filePath(QStringLiteral("dbconnections.xml"));
    SaveFileBytes(Path, (QStringLiteral("\r\n<DBCONNECTIONS>")
                         + Block(QStringLiteral("x"), 2, QStringLiteral("postgresql9"),
                                 QStringLiteral("\r\n<HOST>hx</HOST>\r\n<PASSWORD>px clear</PASSWORD>"))
                         + Block(QStringLiteral("y"), 3, QStringLiteral("sqlite3"), QString())
                         + QStringLiteral("\r\n</DBCONNECTIONS>\r\n"))
                            .toUtf8());
    // The first run sees no keychain, so the clear password stays in the file.
    Store.Off = true;
    TQVRDBConnectionsList First;
    QCOMPARE(LoadedConnections(Path, &First), (QStringList{"x|2|px clear", "y|3|"}));
    QVERIFY(LoadFileBytes(Path).contains("px clear"));
    auto *X = static_cast<TQVRStoredDBConnection *>(First.Items(0));
    if (Change == QLatin1String("add"))
        AddConnection(First, QStringLiteral("one"), QStringLiteral("postgresql9"));
    else if (Change == QLatin1String("edit"))
        X->Params->SetValue(QStringLiteral("HOST"), QStringLiteral("hx2"));
    else
        First.DeleteObject(X);
    Store.Off = false;
    // The store is on here, standing for another run, and that load moves the password into the
    // store and out of the file.
    QCOMPARE(LoadedConnections(Path), (QStringList{"x|2|px clear", "y|3|"}));
    QVERIFY(!LoadFileBytes(Path).contains("px clear"));
    // Off again for the first run's save.
    Store.Off = true;
    // The password was read from a file that no longer has it, and it is already in the store. So
    // it is not written back in clear and not reported.
    QCOMPARE(First.SaveToFile(), QList<TQVRStoredDBConnection *>());
    QCOMPARE(First.Conflicts(), QStringList());
    const QByteArray Saved = LoadFileBytes(Path);
    QVERIFY2(!Saved.contains("px clear"), Saved.constData());
    // The host change is written only in the "edit" row.
    QCOMPARE(Saved.contains("<HOST>hx2</HOST>"), Change == QLatin1String("edit"));
    Store.Off = false;
    // With the store on, the password is found there, unless the row deleted x.
    QCOMPARE(LoadedConnections(Path), Connections);
}

// A move of clear passwords out of the file cut short leaves the copy of the file made for it (the
// move writes the store first, then the copy, then the file). The next reading finishes the move
// with it while the file is still what the move made of the copy, or the file as it was; a file
// that another run saved since stands as it is: the copy gives the store what it lacks, goes once
// nothing it holds is needed, and the user is told. Where a store takes the passwords, no file of
// the folder holds one in clear afterwards, nor after a save.
void TestStoredDBConnection::interruptedMoveLeavesNoClearPassword_data()
{
    // The file's state when the next load runs: after the move, before it, saved by another run,
    // or cut off.
    QTest::addColumn<QString>("FileNow");         // "moved", "not yet", "newer", "cut off"
    QTest::addColumn<QString>("Store");           // "holds" the password, "empty", "none" (no keychain)
    QTest::addColumn<QStringList>("Connections"); // name, ID and password of each, read
    QTest::addColumn<bool>("CopyKept");
    QTest::addColumn<bool>("Told");
    QTest::addColumn<bool>("FileStays");          // byte for byte
    const QStringList A{"a|2|s3cretA"};
    const QStringList AB{"a|2|s3cretA", "b|3|"};
    QTest::newRow("file written without them") << "moved" << "holds" << A << false << false << true;
    QTest::newRow("file written, store lost them") << "moved" << "empty" << A << false << false << true;
    // Without a store, the file takes them back: it is the only place to keep them.
    QTest::newRow("file written, no keychain") << "moved" << "none" << A << false << false << false;
    // The file still holds the password, so the load moves it again and rewrites the file.
    QTest::newRow("file not yet written") << "not yet" << "holds" << A << false << false << false;
    QTest::newRow("file saved since") << "newer" << "holds" << AB << false << true << true;
    QTest::newRow("file saved since, store lost them") << "newer" << "empty" << AB << false << true << true;
    QTest::newRow("file saved since, no keychain") << "newer" << "none" << QStringList{"a|2|", "b|3|"} << true << true
                                                  << true;
    // The cut file stays, and the copy still gives the store the password, as the check on the
    // store below shows.
    QTest::newRow("file cut off since") << "cut off" << "empty" << QStringList() << false << true << true;
}

void TestStoredDBConnection::interruptedMoveLeavesNoClearPassword()
{
    QFETCH(QString, FileNow);
    QFETCH(QString, Store);
    QFETCH(QStringList, Connections);
    QFETCH(bool, CopyKept);
    QFETCH(bool, Told);
    QFETCH(bool, FileStays);
    const QString Wrap = QStringLiteral("\r\n<DBCONNECTIONS>%1\r\n</DBCONNECTIONS>\r\n");
    const QString Clear = Wrap.arg(Block(QStringLiteral("a"), 2, QStringLiteral("postgresql9"),
                                         QStringLiteral("\r\n<HOST>ha</HOST>\r\n<PASSWORD>s3cretA</PASSWORD>")));
    const QString Moved = Wrap.arg(Block(QStringLiteral("a"), 2, QStringLiteral("postgresql9"), QStringLiteral("\r\n<HOST>ha</HOST>")));
    // Another run changed a's host and added b.
    const QString Newer = Wrap.arg(Block(QStringLiteral("a"), 2, QStringLiteral("postgresql9"), QStringLiteral("\r\n<HOST>ha2</HOST>"))
                                   + Block(QStringLiteral("b"), 3, QStringLiteral("sqlite3"), QString()));
    const QString Path = FDir->filePath(QStringLiteral("dbconnections.xml"));
    // The copy the move makes of the file; here it holds the clear password.
    const QString Copy = Path + QStringLiteral(".bak");
    if (Store == QLatin1String("none"))
        SetSecretStore(std::make_unique<TQVRNoSecretStore>());
    else if (Store == QLatin1String("holds"))
        FStore->WriteSecret(TQVRStoredDBConnection::PasswordSecretKey(2), QStringLiteral("s3cretA"));
    SaveFileBytes(Copy, Clear.toUtf8());
    const QByteArray Before = (FileNow == QLatin1String("moved")     ? Moved
                               : FileNow == QLatin1String("not yet") ? Clear
                               : FileNow == QLatin1String("newer")   ? Newer
                                                                     : Moved.left(60))
                                  .toUtf8();
    SaveFileBytes(Path, Before);
    TQVRDBConnectionsList List;
    QString Message;
    QCOMPARE(LoadedConnections(Path, &List, &Message), Connections);
    QCOMPARE(QFileInfo::exists(Copy), CopyKept);
    // Compares whether the file is unchanged with what the row expects.
    QCOMPARE(LoadFileBytes(Path) == Before, FileStays);
    // Notices holds the messages to the user; at most one is expected here.
    QCOMPARE(List.Notices().size(), Told ? 1 : 0);
    if (Told) {
        // The notice is also part of the load's exception message.
        QVERIFY2(Message.contains(List.Notices().front()), qPrintable(Message));
        // The notice names the copy and says whether it was kept or removed.
        QVERIFY2(List.Notices().front().contains(QDir::toNativeSeparators(Copy)
                                                 + (CopyKept ? QStringLiteral("\" was kept") : QStringLiteral("\" was removed"))),
                 qPrintable(List.Notices().front()));
    }
    if (FileNow == QLatin1String("cut off")) {
        QString Secret;
        QVERIFY(SecretStore().ReadSecret(TQVRStoredDBConnection::PasswordSecretKey(2), Secret));
        QCOMPARE(Secret, QStringLiteral("s3cretA"));
        // A cut file is not saved, so the test ends once the store is checked.
        return;
    }
    List.SaveToFile();
    QCOMPARE(LoadedConnections(Path), Connections);
    // Without a store the password may stay in the file, so the check of the folder applies only
    // when a store is in place.
    if (Store == QLatin1String("none"))
        return;
    // Hidden is included, so no file in the folder escapes the search for the password.
    const QStringList Files = QDir(FDir->path()).entryList(QDir::Files | QDir::Hidden);
    QVERIFY(!Files.contains(QStringLiteral("dbconnections.xml.bak")));
    for (const QString &Name : Files)
        QVERIFY2(!LoadFileBytes(FDir->filePath(Name)).contains("s3cretA"), qPrintable(Name));
}

void TestStoredDBConnection::missingFileGivesEmptyList()
{
    TQVRDBConnectionsList List;
    // The load must drop this connection, which was never in a file.
    AddConnection(List, QStringLiteral("leftover"), QStringLiteral("sqlite3"));
    List.FileName = FDir->filePath(QStringLiteral("none.xml"));
    List.UserFileName = FDir->filePath(QStringLiteral("neither.xml"));
    // Neither file exists, so the load gives an empty list without raising.
    List.LoadFromFile();
    QCOMPARE(List.Count(), 0);
}

void TestStoredDBConnection::userCopyIsReadBeforeInstalledFile()
{
    const auto Write = [](const QString &Path, const QString &Blocks) {
        const QByteArray Text = (QStringLiteral("\r\n<DBCONNECTIONS>") + Blocks + QStringLiteral("\r\n</DBCONNECTIONS>\r\n")).toUtf8();
        QFile F(Path);
        return F.open(QIODevice::WriteOnly) && F.write(Text) == Text.size();
    };
    const QString Installed = FDir->filePath(QStringLiteral("installed.xml"));
    const QString User = FDir->filePath(QStringLiteral("user.xml"));
    QVERIFY(Write(Installed, Block(QStringLiteral("installed"), 2, QStringLiteral("sqlite3"), QString())));
    TQVRDBConnectionsList List;
    List.FileName = Installed;
    List.UserFileName = User;
    // The user's file does not exist yet, so the installed file is read.
    List.LoadFromFile();
    QStringList Names;
    List.GetNames(Names);
    QCOMPARE(Names, QStringList{"installed"});
    QVERIFY(Write(User, Block(QStringLiteral("mine"), 2, QStringLiteral("sqlite3"), QString())));
    // Now the user's file exists and is read in place of the installed one.
    List.LoadFromFile();
    Names.clear();
    List.GetNames(Names);
    QCOMPARE(Names, QStringList{"mine"});
}

void TestStoredDBConnection::failedSaveRaisesAndKeepsOldFile()
{
    // A folder where the file should be: the file cannot be written.
    const QString Path = FDir->filePath(QStringLiteral("dbconnections.xml"));
    // Making a folder at the file's path means the save cannot open the file for writing.
    QVERIFY(QDir().mkpath(Path));
    TQVRDBConnectionsList List;
    List.UserFileName = Path;
    AddConnection(List, QStringLiteral("a"), QStringLiteral("sqlite3"));
    QVERIFY_THROWS_EXCEPTION(EQVRException, List.SaveToFile());

    // The folder of the file is a file: the folder cannot be made.
    const QString Blocker = FDir->filePath(QStringLiteral("blocker"));
    QFile B(Blocker);
    QVERIFY(B.open(QIODevice::WriteOnly));
    B.close();
    // The folder would have to be made where a file already stands.
    List.UserFileName = Blocker + QStringLiteral("/dbconnections.xml");
    QVERIFY_THROWS_EXCEPTION(EQVRException, List.SaveToFile());
    // The failed save leaves the blocking file empty.
    QCOMPARE(QFileInfo(Blocker).size(), 0);
}

void TestStoredDBConnection::storedAndDefaultParameters()
{
    TQVRDBConnectionsList List;
    // LoadFromText reads a single block with no list tag around it.
    List.LoadFromText(Block(QStringLiteral("pg"), 2, QStringLiteral("postgresql9"),
                            QStringLiteral("\r\n<HOST>srv</HOST>\r\n<OLDOPTION>kept</OLDOPTION>")));
    QCOMPARE(List.Count(), 1);
    auto *C = static_cast<TQVRStoredDBConnection *>(List.Items(0));
    QCOMPARE(C->Params->GetValue(QStringLiteral("HOST")), QStringLiteral("srv"));
    // A parameter the definition does not have is still kept.
    QCOMPARE(C->Params->GetValue(QStringLiteral("OLDOPTION")), QStringLiteral("kept"));
    // A parameter missing from the block gets its value from the postgresql9 definition.
    QCOMPARE(C->Params->GetValue(QStringLiteral("PORT")), QStringLiteral("5432"));
}

void TestStoredDBConnection::databaseTypeChange()
{
    TQVRDBConnectionsList List;
    auto *C = AddConnection(List, QStringLiteral("c"), QStringLiteral("postgresql9"));
    C->SetPropertyValue(QStringLiteral("HOST"), QStringLiteral("edited"));

    // The type is set by its shown name. Setting the type the connection already has keeps the
    // edited host.
    C->SetPropertyValue(QStringLiteral("DatabaseType"), QStringLiteral("PostgreSQL 9 and later"));
    QCOMPARE(C->Params->GetValue(QStringLiteral("HOST")), QStringLiteral("edited"));

    // An unknown shown name raises, and the DBID and parameters stay as they were.
    QVERIFY_THROWS_EXCEPTION(EQVRException,
                             C->SetPropertyValue(QStringLiteral("DatabaseType"), QStringLiteral("No Such DBMS")));
    QCOMPARE(C->DBID, QStringLiteral("postgresql9"));
    QCOMPARE(C->Params->GetValue(QStringLiteral("HOST")), QStringLiteral("edited"));

    QVERIFY_THROWS_EXCEPTION(EQVRException, C->SetDBID(QStringLiteral("nosuchsystem")));
    QCOMPARE(C->DBID, QStringLiteral("postgresql9"));

    // Switching to SQLite replaces the parameters with the sqlite3 definition's, so HOST is gone.
    C->SetPropertyValue(QStringLiteral("DatabaseType"), QStringLiteral("SQLite 3"));
    QCOMPARE(C->DBID, QStringLiteral("sqlite3"));
    TQVRDatabaseSettings Lite;
    Lite.DBMSID = QStringLiteral("sqlite3");
    Lite.Load();
    QCOMPARE(C->Params->Names(), Lite.REDBParams->Names());
    QCOMPARE(C->Params->IndexOf(QStringLiteral("HOST")), -1);
    // Property names are matched without regard to case.
    QCOMPARE(C->GetPropertyValue(QStringLiteral("databasetype")), QStringLiteral("SQLite 3"));

    // An empty type clears the DBID and every parameter.
    C->SetPropertyValue(QStringLiteral("DatabaseType"), QString());
    QVERIFY(C->DBID.isEmpty());
    QCOMPARE(C->Params->Count(), 0);
    QVERIFY(C->GetPropertyValue(QStringLiteral("DatabaseType")).isEmpty());

    // "YES" is stored as 1 and "1" as 0: the setter works from the shown word, not from the stored
    // digit. It sets USENTLOGIN even with no parameters left.
    C->SetPropertyValue(QStringLiteral("USENTLOGIN"), QStringLiteral("YES"));
    QCOMPARE(C->Params->GetValue(QStringLiteral("USENTLOGIN")), QStringLiteral("1"));
    C->SetPropertyValue(QStringLiteral("USENTLOGIN"), QStringLiteral("1"));
    QCOMPARE(C->Params->GetValue(QStringLiteral("USENTLOGIN")), QStringLiteral("0"));
    // A name that is neither a property nor a parameter changes nothing.
    C->SetPropertyValue(QStringLiteral("NOSUCHPARAM"), QStringLiteral("x"));
    QCOMPARE(C->Params->IndexOf(QStringLiteral("NOSUCHPARAM")), -1);

    // A DBID whose definition is gone since: the look-up's message.
    C->DBID = QStringLiteral("gone");
    // The shown name is looked up from the DBID, and that look-up raises for an unknown DBID.
    QVERIFY_THROWS_EXCEPTION(EQVRException, C->GetPropertyValue(QStringLiteral("DatabaseType")));
}

void TestStoredDBConnection::properties_data()
{
    QTest::addColumn<QString>("Params"); // name=value;... set before the check
    QTest::addColumn<QString>("Property");
    QTest::addColumn<QString>("Value");
    QTest::addColumn<int>("Access");

    // Location takes the first non-empty of SERVERNAME, HOST, DATABASEFILE and DATABASEDIRECTORY,
    // in that order.
    QTest::newRow("server first") << "SERVERNAME=srv;HOST=h;DATABASEFILE=f" << "Location" << "srv" << 2;
    QTest::newRow("host next") << "SERVERNAME=;HOST=h;DATABASEFILE=f" << "location" << "h" << 2;
    QTest::newRow("file") << "DATABASEFILE=/x/f.db;DATABASEDIRECTORY=/d" << "Location" << "/x/f.db" << 2;
    QTest::newRow("directory") << "DATABASEFILE=;DATABASEDIRECTORY=/d/" << "Location" << "/d/" << 2;
    QTest::newRow("nothing") << "USERNAME=u" << "Location" << "" << 2;
    // Reading gives Yes for "yes" in any case and for "1", and No for any other value, "true"
    // included.
    QTest::newRow("nt login yes") << "USENTLOGIN=yes" << "USENTLOGIN" << "Yes" << 0;
    QTest::newRow("nt login one") << "USENTLOGIN=1" << "usentlogin" << "Yes" << 0;
    QTest::newRow("nt login other") << "USENTLOGIN=true" << "USENTLOGIN" << "No" << 0;
    // A missing parameter reads as No, with an access other than the one for a parameter that is
    // present.
    QTest::newRow("nt login absent") << "" << "USENTLOGIN" << "No" << 2;
    QTest::newRow("parameter") << "USERNAME=scott" << "username" << "scott" << 0;
    QTest::newRow("no parameter") << "" << "USERNAME" << "" << 2;
    QTest::newRow("name") << "" << "ObjectName" << "conn" << 0;
    QTest::newRow("id of the object") << "" << "ID" << "5" << 2;
}

void TestStoredDBConnection::properties()
{
    QFETCH(QString, Params);
    QFETCH(QString, Property);
    QFETCH(QString, Value);
    QFETCH(int, Access);
    TQVRDBConnectionsList List;
    // With no DBID, the parameters start empty and hold only what FromText sets from "name=value;"
    // pairs.
    auto *C = AddConnection(List, QStringLiteral("conn"), QString());
    C->SetID(5);
    C->Params->FromText(Params);
    QCOMPARE(C->GetPropertyValue(Property), Value);
    QCOMPARE(int(C->GetPropertyAccess(Property)), Access);
}

// Runs the tests without a GUI application; the moc include is needed because the test class is
// declared with Q_OBJECT in this file.
QTEST_GUILESS_MAIN(TestStoredDBConnection)
#include "tst_storeddbconnection.moc"
