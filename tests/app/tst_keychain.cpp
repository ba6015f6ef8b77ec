#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>

#include "ConnectionFrameSupport.h"
#include "Main.h"
#include "RepositoryDialogsFixture.h"
#include "frmManageUsers.h"
#include "frmRepositoryLogIn.h"
#include "frmSTDSplash.h"
#include "frmSetupRepositoryDatabaseConnection.h"
#include "zGlobals.h"
#include "zRegistryUtils.h"
#include "zRepositoryCommands.h"
#include "zQVRException.h"
#include "zSecretStore.h"
#include "zStoredDBConnection.h"

// The passwords the program keeps, on a real desktop keychain and on the in-memory store that the
// other tests use. tools/keychain-session.sh runs this program twice on a private D-Bus session:
// once with gnome-keyring unlocked on it, once with no Secret Service at all. Each row names the
// store it needs: "memory" (the in-memory store), "none" (the store of a build without a
// keychain), "keychain" (gnome-keyring, unlocked), "locked" (gnome-keyring with its collection
// locked) and "missing" (a session bus without a Secret Service). A row whose keychain the run
// does not have is skipped: it belongs to the other run, or, without any keychain session, it
// fails when CI is set.

using namespace dialogsfixture;
using namespace framesupport;

namespace {

const QString ProgramKey = QStringLiteral("SOFTWARE\\Quellomar\\Quellomar Corvanthe V1");
const QString RepositoryKey = ProgramKey + QStringLiteral("\\RepositoryDatabase");
const QString RepositorySecret = QStringLiteral("RepositoryDatabase/password");
const QString Absent = QStringLiteral("<absent>");
const QString PasswordQuestion = QStringLiteral("Repository database|Password of the repository database:");

// The mode of the private keychain session this program runs in; empty outside one. Only the
// bus that the session script made counts, so that no test reaches the user's own keychain.
QString SessionMode()
{
    const QString bus = qEnvironmentVariable("CORVANTHE_KEYCHAIN_BUS");
    if (bus.isEmpty() || bus != qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"))
        return QString();
    return qEnvironmentVariable("CORVANTHE_KEYCHAIN");
}

enum class TStoreUse { Ready, OtherRun, Missing };

// Does what gnome-keyring does while its collection is locked (the "locked" rows show it):
// look-ups find nothing, writes fail, and deletes report done while the entry stays.
class TLockableStore : public TQVRMemorySecretStore
{
public:
    bool Locked = false;
    bool ReadSecret(const QString &Key, QString &Secret) override
    {
        Secret.clear();
        return !Locked && TQVRMemorySecretStore::ReadSecret(Key, Secret);
    }
    bool WriteSecret(const QString &Key, const QString &Secret) override
    {
        return !Locked && TQVRMemorySecretStore::WriteSecret(Key, Secret);
    }
    bool DeleteSecret(const QString &Key) override { return Locked || TQVRMemorySecretStore::DeleteSecret(Key); }
};

// Locks the login collection of the private keychain; it stays locked for the rest of the run.
bool LockKeychain()
{
    return QProcess::execute(QStringLiteral("dbus-send"),
                             {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                              QStringLiteral("--dest=org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
                              QStringLiteral("org.freedesktop.Secret.Service.Lock"),
                              QStringLiteral("array:objpath:/org/freedesktop/secrets/collection/login")})
           == 0;
}

// The keychain's answer to a search for the entry, listing unlocked and then locked items.
QString SearchKeychain(const QString &Key)
{
    QProcess search;
    search.start(QStringLiteral("dbus-send"),
                 {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                  QStringLiteral("--dest=org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
                  QStringLiteral("org.freedesktop.Secret.Service.SearchItems"),
                  QStringLiteral("dict:string:string:user,%1,server,%2").arg(Key, SecretStoreService)});
    search.waitForFinished(30000);
    return QString::fromUtf8(search.readAllStandardOutput());
}

// Answers the question for the repository database's password, recording each question.
class TPasswordAnswers
{
public:
    explicit TPasswordAnswers(const QString &Answer)
    {
        FPrevious = SetPasswordQueryHook([this, Answer](const QString &Caption, const QString &Prompt, QString &Value) {
            Questions.append(Caption + u'|' + Prompt);
            Value = Answer;
            return true;
        });
    }
    ~TPasswordAnswers() { SetPasswordQueryHook(FPrevious); }

    QStringList Questions;

private:
    TPasswordQueryHook FPrevious;
};

// Runs the set-up dialog, filling it with Fill and pressing OK.
bool RunSetup(const std::function<void(TFrameLoadDatabase *)> &Fill)
{
    WhenShown<TFormSetupRepositoryDatabaseConnection>([Fill](TFormSetupRepositoryDatabaseConnection *form) {
        Fill(form->Frame);
        PressOK(form);
    });
    return ExecuteSetupRepositoryDatabaseConnection();
}

// The files under the folder whose bytes hold the text.
QStringList FilesHolding(const QString &Folder, const QString &Text)
{
    QStringList found;
    QDirIterator it(Folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(Text.toUtf8()))
            found.append(file.fileName());
    }
    return found;
}

QString ReadFile(const QString &FileName)
{
    QFile file(FileName);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : Absent;
}

// A run of the program in a process of its own, for the tests in which two runs meet at the
// connections file (it runs the current test row with this variable set to its role): "add" reads
// the file without a keychain, waits for a line on its input, adds a connection and saves; "move"
// reads the file with the keychain, which moves the clear passwords out of it. It tells on its
// output how far it got; at each moment of the file named in CORVANTHE_RUN_HOLDS (see
// SetConnectionsFileHook) it says "held <moment>" and waits for a line on its input.
const char *const RunVariable = "CORVANTHE_CONNECTIONS_RUN";

void RunConnectionsRole()
{
    const QString role = qEnvironmentVariable(RunVariable);
    const QStringList holds = qEnvironmentVariable("CORVANTHE_RUN_HOLDS").split(u',', Qt::SkipEmptyParts);
    QTextStream out(stdout);
    QFile input;
    QVERIFY(input.open(stdin, QIODevice::ReadOnly));
    SetConnectionsFileHook([&](const QString &Step) {
        if (!holds.contains(Step))
            return;
        out << "held " << Step << Qt::endl;
        input.readLine();
    });
    if (role == QLatin1String("add"))
        SetSecretStore(std::make_unique<TQVRNoSecretStore>());
    else
        SetSecretStore(nullptr);
    TQVRDBConnectionsList list;
    list.UserFileName = qEnvironmentVariable("CORVANTHE_RUN_FILE");
    try {
        list.LoadFromFile();
    } catch (const EQVRException &) {
    }
    out << "loaded " << list.Count() << Qt::endl;
    if (role == QLatin1String("add")) {
        input.readLine();
        auto *connection = new TQVRStoredDBConnection(&list);
        list.Add(connection);
        connection->SetName(QStringLiteral("added"));
        connection->SetID(list.NextID());
        connection->SetDBID(QStringLiteral("postgresql9"));
        connection->Params->SetValue(QStringLiteral("HOST"), QStringLiteral("h2"));
        list.SaveToFile();
        out << "saved " << list.Conflicts().size() << Qt::endl;
    }
    SetConnectionsFileHook({});
}

// One run of RunConnectionsRole, driven through its input and read through its output.
class TConnectionsRun
{
public:
    TConnectionsRun(const QString &Role, const QString &FileName, const QString &Holds)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(RunVariable), Role);
        environment.insert(QStringLiteral("CORVANTHE_RUN_FILE"), FileName);
        environment.insert(QStringLiteral("CORVANTHE_RUN_HOLDS"), Holds);
        FProcess.setProcessEnvironment(environment);
        FProcess.setProcessChannelMode(QProcess::MergedChannels);
        FProcess.start(QCoreApplication::applicationFilePath(),
                       {QStringLiteral("%1:%2").arg(QString::fromLatin1(QTest::currentTestFunction()),
                                                    QString::fromLatin1(QTest::currentDataTag()))});
    }
    ~TConnectionsRun()
    {
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.kill();
            FProcess.waitForFinished();
        }
    }
    // Whether the run said a line that begins with Text within 30 seconds.
    bool Says(const QString &Text)
    {
        QElapsedTimer clock;
        clock.start();
        while (!Output().contains(u'\n' + Text) && clock.elapsed() < 30000)
            if (!FProcess.waitForReadyRead(1000) && FProcess.state() == QProcess::NotRunning)
                break;
        return Output().contains(u'\n' + Text);
    }
    void Go() { FProcess.write("go\n"); }
    bool Ends()
    {
        FProcess.closeWriteChannel();
        return FProcess.waitForFinished(30000) && FProcess.exitStatus() == QProcess::NormalExit
               && FProcess.exitCode() == 0;
    }
    QString Output()
    {
        FOutput += QString::fromUtf8(FProcess.readAll());
        return u'\n' + FOutput;
    }

private:
    QProcess FProcess;
    QString FOutput;
};

} // namespace

// A store kind and whether this run can give it; the test skips or fails when it cannot.
#define USE_STORE(Store)                                                                           \
    {                                                                                              \
        QString reason;                                                                            \
        const TStoreUse use = UseStore(Store, reason);                                             \
        if (use == TStoreUse::OtherRun)                                                            \
            QSKIP(qPrintable(reason));                                                             \
        if (use == TStoreUse::Missing)                                                             \
            SKIP_OR_FAIL(reason);                                                                  \
    }

class TestKeychain : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void setupKeepsPasswordInKeychainOnly_data();
    void setupKeepsPasswordInKeychainOnly();
    void freshStartLogsOnWithoutAsking_data();
    void freshStartLogsOnWithoutAsking();
    void storedConnectionPasswordRoundTrips_data();
    void storedConnectionPasswordRoundTrips();
    void clearPasswordMovesIntoKeychain_data();
    void clearPasswordMovesIntoKeychain();
    void clearPasswordUnderAnySpellingMoves_data();
    void clearPasswordUnderAnySpellingMoves();
    void twoRunsMeetAtTheConnectionsFile_data();
    void twoRunsMeetAtTheConnectionsFile();
    void connectionsFileAfterAnotherRun_data();
    void connectionsFileAfterAnotherRun();
    // These lock the keychain for the rest of the run: keep them last.
    void lockedKeychainNeverHandsOnAnOldPassword_data();
    void lockedKeychainNeverHandsOnAnOldPassword();
    void withoutKeychainLogOnAsksOnce_data();
    void withoutKeychainLogOnAsksOnce();

private:
    TStoreUse UseStore(const QString &Store, QString &Reason);
    // A new start of the program: the registry and the keychain keep what they hold, the
    // program's own objects are made afresh.
    void Restart();
    // What the store holds under the key, read from outside the program where a keychain runs.
    QString Kept(const QString &Key) const;
    QString Reg(const QString &Name) const { return RegReadString(RepositoryKey, Name, Absent); }
    static void AddStoreRows(const QStringList &Stores);

    QString FStore;
    QStringList FMessages;
    std::unique_ptr<QTemporaryDir> FDir;
};

void TestKeychain::initTestCase()
{
    AppRegistryKey = ProgramKey;
    const QString buildDir = qEnvironmentVariable("CORVANTHE_BUILD_DIR");
    QVERIFY(!buildDir.isEmpty());
    SetAppFolder(buildDir + u'/');
    SplashInterval = 0;
    SetMessageDialogHook([this](const QString &, const QString &, const QString &Message, int) {
        FMessages.append(Message);
        return int(mrOk);
    });
}

void TestKeychain::init()
{
    TRegistry().DeleteKey(u'\\' + ProgramKey);
    FDir = std::make_unique<QTemporaryDir>();
    QVERIFY(FDir->isValid());
    LocalRepositoryFolder = FDir->filePath(QStringLiteral("local/"));
    QVERIFY(QDir().mkpath(LocalRepositoryFolder));
    FMessages.clear();
    FStore.clear();
}

void TestKeychain::cleanup()
{
    // What a row put into a real keychain must not reach the next row.
    if (FStore == QLatin1String("keychain")) {
        SecretStore().DeleteSecret(RepositorySecret);
        QCOMPARE(Kept(RepositorySecret), Absent);
    }
    SetSecretStore(std::make_unique<TQVRMemorySecretStore>());
    if (QWidget *modal = QApplication::activeModalWidget())
        modal->close();
}

void TestKeychain::AddStoreRows(const QStringList &Stores)
{
    QTest::addColumn<QString>("store");
    for (const QString &store : Stores)
        QTest::newRow(qPrintable(store)) << store;
}

TStoreUse TestKeychain::UseStore(const QString &Store, QString &Reason)
{
    const QString mode = SessionMode();
    const bool real = Store == QLatin1String("keychain") || Store == QLatin1String("locked")
                      || Store == QLatin1String("missing");
    if (!real) {
        // The fakes run where they need no session, or in the run with the keychain.
        if (mode == QLatin1String("missing")) {
            Reason = QStringLiteral("the run with the keychain has this row");
            return TStoreUse::OtherRun;
        }
        if (Store == QLatin1String("memory"))
            SetSecretStore(std::make_unique<TQVRMemorySecretStore>());
        else if (Store == QLatin1String("lockable"))
            SetSecretStore(std::make_unique<TLockableStore>());
        else
            SetSecretStore(std::make_unique<TQVRNoSecretStore>());
        FStore = Store;
        return TStoreUse::Ready;
    }
    const QString needed = Store == QLatin1String("missing") ? Store : QStringLiteral("unlocked");
    if (mode.isEmpty()) {
        Reason = QStringLiteral("no private keychain session: run the test through tools/keychain-session.sh");
        return TStoreUse::Missing;
    }
    if (mode != needed) {
        Reason = QStringLiteral("the %1 keychain session has this row").arg(needed);
        return TStoreUse::OtherRun;
    }
#ifndef CORVANTHE_HAVE_KEYCHAIN
    Reason = QStringLiteral("the program is built without QtKeychain");
    return TStoreUse::Missing;
#else
    if (QStandardPaths::findExecutable(QStringLiteral("secret-tool")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("dbus-send")).isEmpty()) {
        Reason = QStringLiteral("secret-tool (libsecret-tools) and dbus-send are needed to look into the keychain");
        return TStoreUse::Missing;
    }
    // The program's own store, as a real start makes it.
    SetSecretStore(nullptr);
    if (!dynamic_cast<TQVRKeychainSecretStore *>(&SecretStore())) {
        Reason = QStringLiteral("the program's store is not the keychain");
        return TStoreUse::Missing;
    }
    if (Store == QLatin1String("locked") && !LockKeychain()) {
        Reason = QStringLiteral("the keychain's login collection could not be locked");
        return TStoreUse::Missing;
    }
    FStore = Store;
    return TStoreUse::Ready;
#endif
}

void TestKeychain::Restart()
{
    // A new run remembers no password typed in the last one.
    ForgetRepositoryPassword();
    // The fakes stand for what a start finds; a real keychain is asked by a new store.
    if (FStore == QLatin1String("keychain") || FStore == QLatin1String("locked") || FStore == QLatin1String("missing"))
        SetSecretStore(nullptr);
}

QString TestKeychain::Kept(const QString &Key) const
{
    if (FStore == QLatin1String("memory") || FStore == QLatin1String("lockable")) {
        QString secret;
        return SecretStore().ReadSecret(Key, secret) ? secret : Absent;
    }
    if (FStore == QLatin1String("none"))
        return Absent;
    // The entry as any other keychain client finds it, under the attributes QtKeychain files it.
    QProcess lookup;
    lookup.start(QStringLiteral("secret-tool"), {QStringLiteral("lookup"), QStringLiteral("user"), Key,
                                                 QStringLiteral("server"), SecretStoreService});
    if (!lookup.waitForFinished(30000) || lookup.exitStatus() != QProcess::NormalExit || lookup.exitCode() != 0)
        return Absent;
    return QString::fromUtf8(lookup.readAllStandardOutput());
}

void TestKeychain::setupKeepsPasswordInKeychainOnly_data()
{
    AddStoreRows({QStringLiteral("memory"), QStringLiteral("keychain")});
}

void TestKeychain::setupKeepsPasswordInKeychainOnly()
{
    USE_STORE(QTest::currentDataTag());
    const QString password = QStringLiteral("Pw ü € 'x\" %1").arg(QLatin1String(QTest::currentDataTag()));
    QVERIFY(RunSetup([&password](TFrameLoadDatabase *Frame) {
        ChooseType(Frame, QStringLiteral("PostgreSQL 9 and later"));
        SetText(Frame, "HOST", QStringLiteral("db.example"));
        SetText(Frame, "DATABASENAME", QStringLiteral("repo"));
        SetText(Frame, "USERNAME", QStringLiteral("modeller"));
        SetText(Frame, "PASSWORD", password);
    }));
    QCOMPARE(FMessages, QStringList());
    QCOMPARE(Reg(QStringLiteral("DBID")), QStringLiteral("postgresql9"));
    QCOMPARE(Kept(RepositorySecret), password);
    QVERIFY(Reg(QStringLiteral("PASSWORD")) == Absent || Reg(QStringLiteral("PASSWORD")).isEmpty());
    QCOMPARE(FilesHolding(qEnvironmentVariable("HOME"), password), QStringList());

    // What the next start reads back.
    Restart();
    TQVRSettingsList settings;
    LoadRepositorySettings(settings);
    QCOMPARE(settings.GetValue(QStringLiteral("PASSWORD")), password);

    // Another database system: the old system's password leaves the keychain.
    QVERIFY(RunSetup([this](TFrameLoadDatabase *Frame) {
        ChooseType(Frame, QStringLiteral("SQLite 3"));
        SetText(Frame, "DATABASEFILE", FDir->filePath(QStringLiteral("repository.db")));
    }));
    QCOMPARE(FMessages, QStringList());
    QCOMPARE(Reg(QStringLiteral("DBID")), QStringLiteral("sqlite3"));
    QCOMPARE(Kept(RepositorySecret), Absent);
    Restart();
    LoadRepositorySettings(settings);
    QCOMPARE(settings.GetValue(QStringLiteral("PASSWORD")), QString());
}

void TestKeychain::freshStartLogsOnWithoutAsking_data()
{
    AddStoreRows({QStringLiteral("memory"), QStringLiteral("keychain")});
}

void TestKeychain::freshStartLogsOnWithoutAsking()
{
    USE_STORE(QTest::currentDataTag());
    // The server refuses a connection without the right password.
    PREPARE_REPOSITORY_FIXTURE_ON(TFixture, QStringLiteral("postgresql"));
    const TQVRSettingsList &server = fixture.Settings;
    QVERIFY(!server.GetValue(QStringLiteral("PASSWORD")).isEmpty());
    QVERIFY(RunSetup([&server](TFrameLoadDatabase *Frame) {
        ChooseType(Frame, QStringLiteral("PostgreSQL 9 and later"));
        for (const char *name : {"HOST", "PORT", "DATABASENAME", "USERNAME", "PASSWORD"})
            SetText(Frame, name, server.GetValue(QLatin1String(name)));
    }));
    QCOMPARE(FMessages, QStringList());
    QCOMPARE(Kept(RepositorySecret), server.GetValue(QStringLiteral("PASSWORD")));

    Restart();
    TPasswordAnswers answers(QStringLiteral("a wrong guess"));
    TFormMain window;
    window.show();
    QVERIFY(QTest::qWaitFor([&window] { return window.AfterFirstShowDone(); }, 20000));
    QCOMPARE(window.RepositorySettings.GetValue(QStringLiteral("DBID")), QStringLiteral("postgresql9"));
    bool managing = false;
    WhenShown<TFormRepositoryLogIn>([&managing](TFormRepositoryLogIn *form) {
        form->eUserName->setText(QStringLiteral("admin"));
        WhenShown<TFormManageUsers>([&managing](TFormManageUsers *manage) {
            managing = true;
            manage->bCancel->click();
        });
        PressOK(form);
    });
    window.bManageUsers->click();
    QCOMPARE(FMessages, QStringList());
    QCOMPARE(answers.Questions, QStringList());
    QVERIFY(managing);
}

void TestKeychain::storedConnectionPasswordRoundTrips_data()
{
    AddStoreRows({QStringLiteral("memory"), QStringLiteral("keychain")});
}

void TestKeychain::storedConnectionPasswordRoundTrips()
{
    USE_STORE(QTest::currentDataTag());
    const QString fileName = FDir->filePath(QStringLiteral("config/dbconnections.xml"));
    const QString password = QStringLiteral("Stored ü € <pw> & %1").arg(QLatin1String(QTest::currentDataTag()));
    QString key;
    {
        TQVRDBConnectionsList list;
        list.UserFileName = fileName;
        auto *connection = new TQVRStoredDBConnection(&list);
        list.Add(connection);
        connection->SetName(QStringLiteral("models"));
        connection->SetID(list.NextID());
        connection->SetDBID(QStringLiteral("postgresql9"));
        connection->Params->SetValue(QStringLiteral("HOST"), QStringLiteral("db.example"));
        connection->Params->SetValue(QStringLiteral("PASSWORD"), password);
        list.SaveToFile();
        key = connection->PasswordSecretKey();
    }
    QVERIFY(ReadFile(fileName).contains(QStringLiteral("db.example")));
    QVERIFY(!ReadFile(fileName).contains(QStringLiteral("Stored")));
    QCOMPARE(Kept(key), password);

    Restart();
    TQVRDBConnectionsList again;
    again.UserFileName = fileName;
    again.LoadFromFile();
    QCOMPARE(again.Count(), 1);
    auto *connection = static_cast<TQVRStoredDBConnection *>(again.Items(0));
    QCOMPARE(connection->Params->GetValue(QStringLiteral("PASSWORD")), password);

    // A connection taken out of the list takes its password out of the keychain.
    again.DeleteObject(connection);
    again.SaveToFile();
    QCOMPARE(Kept(key), Absent);
}

void TestKeychain::clearPasswordMovesIntoKeychain_data()
{
    QTest::addColumn<QString>("store");
    QTest::addColumn<QString>("file"); // where the old version left the password
    QTest::addColumn<bool>("moves");   // false: the clear copy stays, the only one there is
    for (const char *file : {"settings", "dbconnections.xml"}) {
        QTest::addRow("%s, memory", file) << "memory" << file << true;
        QTest::addRow("%s, keychain", file) << "keychain" << file << true;
        QTest::addRow("%s, no keychain in the build", file) << "none" << file << false;
        QTest::addRow("%s, no Secret Service", file) << "missing" << file << false;
    }
}

void TestKeychain::clearPasswordMovesIntoKeychain()
{
    QFETCH(QString, store);
    QFETCH(QString, file);
    QFETCH(bool, moves);
    USE_STORE(store);
    const QString clear = QStringLiteral("Old clear pw ü");
    const bool settings = file == QLatin1String("settings");
    const QString fileName = FDir->filePath(QStringLiteral("config/dbconnections.xml"));
    const auto read = [&](QString &Key) {
        if (settings) {
            TQVRSettingsList list;
            LoadRepositorySettings(list);
            Key = RepositorySecret;
            return list.GetValue(QStringLiteral("PASSWORD"));
        }
        TQVRDBConnectionsList list;
        list.UserFileName = fileName;
        list.LoadFromFile();
        if (list.Count() != 1)
            return Absent;
        auto *connection = static_cast<TQVRStoredDBConnection *>(list.Items(0));
        Key = connection->PasswordSecretKey();
        return connection->Params->GetValue(QStringLiteral("PASSWORD"));
    };
    const auto fileHolds = [&] {
        return settings ? Reg(QStringLiteral("PASSWORD")) == clear : ReadFile(fileName).contains(clear);
    };

    if (settings) {
        RegWriteString(RepositoryKey, QStringLiteral("DBID"), QStringLiteral("postgresql9"));
        RegWriteString(RepositoryKey, QStringLiteral("HOST"), QStringLiteral("db.example"));
        RegWriteString(RepositoryKey, QStringLiteral("PASSWORD"), clear);
    } else {
        QVERIFY(QDir().mkpath(QFileInfo(fileName).absolutePath()));
        QFile old(fileName);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(QStringLiteral("\r\n<DBCONNECTIONS>\r\n<DBCONNECTION>\r\n<NAME>old</NAME>\r\n<ID>3</ID>\r\n"
                                 "<POSNR>0</POSNR>\r\n<DBID>postgresql9</DBID>\r\n<DBPARAMS>\r\n<HOST>h</HOST>\r\n"
                                 "<PASSWORD>%1</PASSWORD>\r\n</DBPARAMS>\r\n</DBCONNECTION>\r\n</DBCONNECTIONS>\r\n")
                      .arg(clear)
                      .toUtf8());
    }
    QVERIFY(fileHolds());

    QString key;
    QCOMPARE(read(key), clear);
    QCOMPARE(FMessages, QStringList());
    QCOMPARE(fileHolds(), !moves);
    QCOMPARE(Kept(key), moves ? clear : Absent);
    if (!settings) {
        QVERIFY(ReadFile(fileName).contains(QStringLiteral("<HOST>h</HOST>")));
        // Whether the clear copy stays or not, no one else reads the file, and no copy of the
        // old one is left beside it.
        const auto others = QFileDevice::ReadGroup | QFileDevice::ReadOther;
        QCOMPARE(QFile::permissions(fileName) & others, QFileDevice::Permissions());
        QVERIFY(!QFileInfo::exists(fileName + QStringLiteral(".bak")));
    }

    // The next start finds it where it went.
    Restart();
    QCOMPARE(read(key), clear);
    QCOMPARE(fileHolds(), !moves);
    if (moves && FStore == QLatin1String("keychain"))
        QVERIFY(SecretStore().DeleteSecret(key));
}

// The registry finds a key whatever the letter case of its path: a password an earlier version (or
// a hand) left under any spelling of the repository's key is read, and moves into the keychain
// from every spelling that holds it.
void TestKeychain::clearPasswordUnderAnySpellingMoves_data()
{
    QTest::addColumn<QString>("store");
    QTest::addColumn<QStringList>("paths"); // of the key, each holding the password; "" an empty one
    const QStringList spellings{QStringLiteral("software\\quellomar\\quellomar corvanthe v1\\repositorydatabase"),
                                QStringLiteral("SOFTWARE\\QUELLOMAR\\QUELLOMAR CORVANTHE V1\\REPOSITORYDATABASE"),
                                QStringLiteral("Software\\quellomar\\Quellomar Corvanthe V1\\repositoryDatabase"),
                                QStringLiteral("SOFTWARE\\Quellomar\\quellomar corvanthe V1\\RepositoryDatabase")};
    for (const char *store : {"memory", "keychain"}) {
        for (int i = 0; i < spellings.size(); ++i)
            QTest::addRow("%s, spelling %d alone", store, i + 1) << store << QStringList{spellings[i]};
        QTest::addRow("%s, beside an empty one", store) << store << QStringList{QString(), spellings[2]};
        QTest::addRow("%s, all four", store) << store << spellings;
    }
}

void TestKeychain::clearPasswordUnderAnySpellingMoves()
{
    QFETCH(QString, store);
    QFETCH(QStringList, paths);
    USE_STORE(store);
    // Written into the file as it stands: no comma, which would make the value a list.
    const QString clear = QStringLiteral("Clear spelt pw %1").arg(QString::fromLatin1(QTest::currentDataTag()).remove(u','));
    RegWriteString(RepositoryKey, QStringLiteral("DBID"), QStringLiteral("postgresql9"));
    RegWriteString(RepositoryKey, QStringLiteral("HOST"), QStringLiteral("db.example"));
    QByteArray text = ReadFile(RegistryFileName()).toUtf8() + "\n[HKEY_CURRENT_USER]\n";
    for (const QString &path : paths)
        text += (path.isEmpty() ? RepositoryKey + QStringLiteral("\\PASSWORD=")
                                : path + QStringLiteral("\\PASSWORD=") + clear + u'\n').toUtf8()
                + '\n';
    // Put in place as a new file, as an editor saves it.
    const QString edited = RegistryFileName() + QStringLiteral(".edited");
    QFile::remove(edited);
    {
        QFile file(edited);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(text), text.size());
    }
    QCOMPARE(::rename(QFile::encodeName(edited).constData(), QFile::encodeName(RegistryFileName()).constData()), 0);
    QCOMPARE(FilesHolding(qEnvironmentVariable("HOME"), clear).size(), 1);

    TQVRSettingsList settings;
    LoadRepositorySettings(settings);
    QCOMPARE(settings.GetValue(QStringLiteral("PASSWORD")), clear);
    QCOMPARE(Kept(RepositorySecret), clear);
    QCOMPARE(FilesHolding(qEnvironmentVariable("HOME"), clear), QStringList());
    QCOMPARE(FMessages, QStringList());
    Restart();
    LoadRepositorySettings(settings);
    QCOMPARE(settings.GetValue(QStringLiteral("PASSWORD")), clear);
}

// A run without a keychain adds a connection and saves, while a run with the keychain reads the
// file and moves its clear password into the keychain: the one waits for the other's lock and
// takes the file as the other left it, in whichever order they meet. Both runs' work stays, the
// saving run is told of no conflict, and no file holds the password in clear.
void TestKeychain::twoRunsMeetAtTheConnectionsFile_data()
{
    QTest::addColumn<QString>("order");
    QTest::newRow("a save between the move's reading and its lock") << "save while the move reads";
    QTest::newRow("a save waiting for the move's lock") << "save while the move holds the lock";
    QTest::newRow("a move waiting for the save's lock") << "move while the save holds the lock";
}

void TestKeychain::twoRunsMeetAtTheConnectionsFile()
{
    QFETCH(QString, order);
    if (qEnvironmentVariableIsSet(RunVariable)) {
        RunConnectionsRole();
        return;
    }
    USE_STORE(QStringLiteral("keychain"));
    const QString folder = FDir->filePath(QStringLiteral("config"));
    const QString fileName = folder + QStringLiteral("/dbconnections.xml");
    const QString clear = QStringLiteral("Clear pw of two runs");
    const QString key = TQVRStoredDBConnection::PasswordSecretKey(2);
    QVERIFY(QDir().mkpath(folder));
    {
        QFile file(fileName);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("\r\n<DBCONNECTIONS>\r\n<DBCONNECTION>\r\n<NAME>c1</NAME>\r\n<ID>2</ID>\r\n"
                                  "<POSNR>0</POSNR>\r\n<DBID>postgresql9</DBID>\r\n<DBPARAMS>\r\n<HOST>h1</HOST>\r\n"
                                  "<PASSWORD>%1</PASSWORD>\r\n</DBPARAMS>\r\n</DBCONNECTION>\r\n</DBCONNECTIONS>\r\n")
                       .arg(clear)
                       .toUtf8());
    }
    const bool saveHolds = order.startsWith(QLatin1String("move"));
    TConnectionsRun add(QStringLiteral("add"), fileName, saveHolds ? QStringLiteral("save") : QString());
    QVERIFY2(add.Says(QStringLiteral("loaded 1")), qPrintable(add.Output()));
    if (order == QLatin1String("save while the move reads")) {
        TConnectionsRun move(QStringLiteral("move"), fileName, QStringLiteral("read"));
        QVERIFY2(move.Says(QStringLiteral("held read")), qPrintable(move.Output()));
        add.Go();
        QVERIFY2(add.Says(QStringLiteral("saved")), qPrintable(add.Output()));
        move.Go();
        QVERIFY2(move.Ends(), qPrintable(move.Output()));
    } else if (order == QLatin1String("save while the move holds the lock")) {
        TConnectionsRun move(QStringLiteral("move"), fileName, QStringLiteral("move"));
        QVERIFY2(move.Says(QStringLiteral("held move")), qPrintable(move.Output()));
        add.Go();
        QTest::qWait(300);
        move.Go();
        QVERIFY2(move.Ends(), qPrintable(move.Output()));
    } else {
        add.Go();
        QVERIFY2(add.Says(QStringLiteral("held save")), qPrintable(add.Output()));
        TConnectionsRun move(QStringLiteral("move"), fileName, QStringLiteral("read"));
        QVERIFY2(move.Says(QStringLiteral("held read")), qPrintable(move.Output()));
        move.Go();
        QTest::qWait(300);
        add.Go();
        QVERIFY2(move.Ends(), qPrintable(move.Output()));
    }
    QVERIFY2(add.Ends(), qPrintable(add.Output()));
    QVERIFY2(add.Output().contains(QStringLiteral("\nsaved 0")), qPrintable(add.Output()));

    Restart();
    TQVRDBConnectionsList list;
    list.UserFileName = fileName;
    list.LoadFromFile();
    QStringList got;
    for (int i = 0; i < list.Count(); ++i) {
        const auto *connection = static_cast<const TQVRStoredDBConnection *>(list.Items(i));
        got << QStringLiteral("%1|%2|%3").arg(connection->GetName()).arg(connection->ID).arg(connection->Params->GetValue(QStringLiteral("PASSWORD")));
    }
    QCOMPARE(got, (QStringList{QStringLiteral("c1|2|") + clear, QStringLiteral("added|3|")}));
    QCOMPARE(FilesHolding(folder, clear), QStringList());
    QCOMPARE(Kept(key), clear);
    QVERIFY(SecretStore().DeleteSecret(key));
}

// What another run did to the connections file before this one saves or reads it: a password it
// changed (in the keychain alone) while this run deletes the connection, and a file it saved while
// the copy that an interrupted move left still stands beside it.
void TestKeychain::connectionsFileAfterAnotherRun_data()
{
    QTest::addColumn<QString>("store");
    QTest::addColumn<QString>("what");
    QTest::newRow("password changed, then deleted") << "keychain" << "password";
    QTest::newRow("copy beside a newer file") << "keychain" << "copy";
    QTest::newRow("copy beside a newer file, no Secret Service") << "missing" << "copy";
}

void TestKeychain::connectionsFileAfterAnotherRun()
{
    QFETCH(QString, store);
    QFETCH(QString, what);
    USE_STORE(store);
    const QString folder = FDir->filePath(QStringLiteral("config"));
    const QString fileName = folder + QStringLiteral("/dbconnections.xml");
    const QString key = TQVRStoredDBConnection::PasswordSecretKey(2);
    QVERIFY(QDir().mkpath(folder));
    const auto block = [](const QString &Name, int ID, const QString &Params) {
        return QStringLiteral("\r\n<DBCONNECTION>\r\n<NAME>%1</NAME>\r\n<ID>%2</ID>\r\n<POSNR>0</POSNR>\r\n"
                              "<DBID>postgresql9</DBID>\r\n<DBPARAMS>%3\r\n</DBPARAMS>\r\n</DBCONNECTION>")
            .arg(Name)
            .arg(ID)
            .arg(Params);
    };
    const auto wrap = [](const QString &Blocks) {
        return (QStringLiteral("\r\n<DBCONNECTIONS>") + Blocks + QStringLiteral("\r\n</DBCONNECTIONS>\r\n")).toUtf8();
    };
    const auto write = [](const QString &Name, const QByteArray &Bytes) {
        QFile file(Name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(Bytes), Bytes.size());
    };
    const auto names = [&fileName] {
        TQVRDBConnectionsList list;
        list.UserFileName = fileName;
        try {
            list.LoadFromFile();
        } catch (const EQVRException &) {
        }
        QStringList got;
        for (int i = 0; i < list.Count(); ++i) {
            const auto *connection = static_cast<const TQVRStoredDBConnection *>(list.Items(i));
            got << QStringLiteral("%1|%2").arg(connection->GetName(), connection->Params->GetValue(QStringLiteral("PASSWORD")));
        }
        return got;
    };
    if (what == QLatin1String("password")) {
        write(fileName, wrap(block(QStringLiteral("c1"), 2, QStringLiteral("\r\n<HOST>h1</HOST>"))));
        QVERIFY(SecretStore().WriteSecret(key, QStringLiteral("old pw")));
        TQVRDBConnectionsList first;
        TQVRDBConnectionsList second;
        for (TQVRDBConnectionsList *list : {&first, &second}) {
            list->UserFileName = fileName;
            list->LoadFromFile();
        }
        static_cast<TQVRStoredDBConnection *>(first.Items(0))->Params->SetValue(QStringLiteral("PASSWORD"), QStringLiteral("new pw"));
        first.SaveToFile();
        QCOMPARE(first.Conflicts(), QStringList());
        second.DeleteObject(second.Items(0));
        second.SaveToFile();
        QCOMPARE(second.Conflicts().size(), 1);
        QVERIFY2(second.Conflicts().front().contains(QStringLiteral("\"c1\" was changed by another run")),
                 qPrintable(second.Conflicts().front()));
        Restart();
        QCOMPARE(names(), QStringList{QStringLiteral("c1|new pw")});
        QCOMPARE(Kept(key), QStringLiteral("new pw"));
        QVERIFY(SecretStore().DeleteSecret(key));
        return;
    }
    const QString clear = QStringLiteral("Copy clear pw");
    const QByteArray newer = wrap(block(QStringLiteral("c1"), 2, QStringLiteral("\r\n<HOST>h1 edited</HOST>"))
                                  + block(QStringLiteral("c2"), 3, QStringLiteral("\r\n<HOST>h2</HOST>")));
    write(fileName + QStringLiteral(".bak"),
          wrap(block(QStringLiteral("c1"), 2, QStringLiteral("\r\n<HOST>h1</HOST>\r\n<PASSWORD>%1</PASSWORD>").arg(clear))));
    write(fileName, newer);
    TQVRDBConnectionsList list;
    list.UserFileName = fileName;
    QVERIFY_THROWS_EXCEPTION(EQVRException, list.LoadFromFile());
    QCOMPARE(list.Notices().size(), 1);
    QCOMPARE(ReadFile(fileName).toUtf8(), newer);
    const bool keychain = store == QLatin1String("keychain");
    QCOMPARE(QFileInfo::exists(fileName + QStringLiteral(".bak")), !keychain);
    QVERIFY2(list.Notices().front().contains(keychain ? QStringLiteral("was removed") : QStringLiteral("was kept")),
             qPrintable(list.Notices().front()));
    Restart();
    QCOMPARE(names(), (QStringList{QStringLiteral("c1|") + (keychain ? clear : QString()), QStringLiteral("c2|")}));
    if (!keychain)
        return;
    QCOMPARE(FilesHolding(folder, clear), QStringList());
    QCOMPARE(Kept(key), clear);
    QVERIFY(SecretStore().DeleteSecret(key));
}

void TestKeychain::lockedKeychainNeverHandsOnAnOldPassword_data()
{
    QTest::addColumn<QString>("store");
    QTest::addColumn<QString>("system");   // chosen while the keychain is locked
    QTest::addColumn<QString>("password"); // typed for it
    const QString firebird = QStringLiteral("Firebird 2.5 and later");
    QTest::newRow("another system with a password") << "lockable" << firebird << "new pw";
    QTest::newRow("same system, password left empty") << "lockable" << "PostgreSQL 9 and later" << "";
    QTest::newRow("same system, new password") << "lockable" << "PostgreSQL 9 and later" << "new pw";
    QTest::newRow("real keychain") << "keychain" << firebird << "new pw";
}

void TestKeychain::lockedKeychainNeverHandsOnAnOldPassword()
{
    QFETCH(QString, store);
    QFETCH(QString, system);
    QFETCH(QString, password);
    USE_STORE(store);
    const QString old = QStringLiteral("Old system pw");
    const auto fill = [this](const QString &System, const QString &Password) {
        return [this, System, Password](TFrameLoadDatabase *Frame) {
            ChooseType(Frame, System);
            if (System == QLatin1String("Firebird 2.5 and later"))
                SetText(Frame, "DATABASENAME",
                        QStringLiteral("localhost:") + FDir->filePath(QStringLiteral("repository.fdb")));
            if (System == QLatin1String("PostgreSQL 9 and later")) {
                SetText(Frame, "HOST", QStringLiteral("db%1.example").arg(Password.size()));
                SetText(Frame, "DATABASENAME", QStringLiteral("repo"));
            }
            if (!Password.isEmpty())
                SetText(Frame, "PASSWORD", Password);
        };
    };
    QVERIFY(RunSetup(fill(QStringLiteral("PostgreSQL 9 and later"), old)));
    QCOMPARE(Kept(RepositorySecret), old);

    if (FStore == QLatin1String("keychain")) {
        QVERIFY(LockKeychain());
        FStore = QStringLiteral("locked");
    } else {
        static_cast<TLockableStore &>(SecretStore()).Locked = true;
    }
    QVERIFY(RunSetup(fill(system, password)));
    QCOMPARE(FMessages, password.isEmpty() ? QStringList() : QStringList{PasswordNotStoredMessage});
    if (FStore == QLatin1String("locked")) {
        // What the fake copies: the delete was reported done, yet the old entry is still there.
        QVERIFY(SecretStore().DeleteSecret(RepositorySecret));
        const QString found = SearchKeychain(RepositorySecret);
        QVERIFY2(found.contains(QStringLiteral("/org/freedesktop/secrets/collection/login/")), qPrintable(found));
    } else {
        // Unlocked later, the keychain hands out the old system's password again.
        static_cast<TLockableStore &>(SecretStore()).Locked = false;
        QCOMPARE(Kept(RepositorySecret), old);
    }

    // The program does not take it: the log-on asks instead.
    Restart();
    TQVRSettingsList settings;
    LoadRepositorySettings(settings);
    QCOMPARE(settings.GetValue(QStringLiteral("PASSWORD")), QString());
    if (FStore == QLatin1String("locked"))
        return;

    // A password that reaches the keychain is used again.
    FMessages.clear();
    QVERIFY(RunSetup(fill(QStringLiteral("Firebird 2.5 and later"), QStringLiteral("kept pw"))));
    QCOMPARE(FMessages, QStringList());
    LoadRepositorySettings(settings);
    QCOMPARE(settings.GetValue(QStringLiteral("PASSWORD")), QStringLiteral("kept pw"));
}

void TestKeychain::withoutKeychainLogOnAsksOnce_data()
{
    // The locked keychain stays locked: its row comes last.
    AddStoreRows({QStringLiteral("none"), QStringLiteral("missing"), QStringLiteral("locked")});
}

void TestKeychain::withoutKeychainLogOnAsksOnce()
{
    USE_STORE(QTest::currentDataTag());
    // A system with passwords that takes any: Firebird's embedded engine.
    QString missing;
    const QString fileName = MakeEmbeddedFirebirdRepository(FDir->path(), missing);
    if (fileName.isEmpty())
        SKIP_OR_FAIL(missing);
    const QString password = QStringLiteral("Typed pw %1").arg(QLatin1String(QTest::currentDataTag()));
    QVERIFY(RunSetup([&](TFrameLoadDatabase *Frame) {
        ChooseType(Frame, QStringLiteral("Firebird 2.5 and later"));
        SetText(Frame, "DATABASENAME", fileName);
        SetText(Frame, "USERNAME", QStringLiteral("SYSDBA"));
        SetText(Frame, "PASSWORD", password);
    }));
    // Saved all the same, with a note why the password will be asked for; no error.
    QCOMPARE(FMessages, QStringList{PasswordNotStoredMessage});
    QCOMPARE(Reg(QStringLiteral("DBID")), QStringLiteral("firebird25"));
    QVERIFY(Reg(QStringLiteral("PASSWORD")) == Absent || Reg(QStringLiteral("PASSWORD")).isEmpty());
    QCOMPARE(FilesHolding(qEnvironmentVariable("HOME"), password), QStringList());
    QCOMPARE(Kept(RepositorySecret), Absent);
    QVERIFY(!SecretStore().IsAvailable());

    // The log-on asks once and connects with the answer.
    FMessages.clear();
    Restart();
    TQVRRepository repository;
    LoadRepositorySettings(repository.ConnectionSettings);
    TPasswordAnswers answers(password);
    TFormRepositoryLogIn form(nullptr, &repository);
    form.show();
    form.eUserName->setText(QStringLiteral("admin"));
    form.bOK->click();
    QCOMPARE(FMessages, QStringList());
    QCOMPARE(answers.Questions, QStringList{PasswordQuestion});
    QVERIFY(repository.IsLoggedIn());
    QCOMPARE(repository.ConnectionSettings.GetValue(QStringLiteral("PASSWORD")), password);
    QCOMPARE(FilesHolding(qEnvironmentVariable("HOME"), password), QStringList());
}

QTEST_MAIN(TestKeychain)
#include "tst_keychain.moc"
