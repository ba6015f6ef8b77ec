#include <QApplication>
#include <QDir>
#include <QMenuBar>
#include <QTest>
#include <QTestEventList>
#include <QTimer>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScopeGuard>

#include <cstdio>
#include <memory>

#include <unistd.h>

#include "Main.h"
#include "ReadOnlyFiles.h"
#include "RepositoryDialogsFixture.h"
#include "TestServers.h"
#include "frmChangeDefaultUserRights.h"
#include "frmManageUsers.h"
#include "frmDialog.h"
#include "frmProgress.h"
#include "frmProject.h"
#include "frmRepositoryLogIn.h"
#include "frmSTDAbout.h"
#include "frmSTDSplash.h"
#include "frmSetupRepositoryDatabaseConnection.h"
#include "frmUser.h"
#include "zFileUtils.h"
#include "zGlobals.h"
#include "zGrid.h"
#include "zLocalTableEngine.h"
#include "zRegistryUtils.h"
#include "zSecretStore.h"

// What a user who has only the keyboard meets: which field each window opens on, and where a
// sequence of keys leads from there, message boxes answered on the way. The dialogs work on a
// fresh local repository. The test runs on the desktop that tools/test-servers.sh starts (Xvfb
// with openbox, CORVANTHE_DESKTOP_DISPLAY), where a window manager decides which window has the
// keyboard, as it does for a user.

using namespace dialogsfixture;
using namespace readonlyfiles;

namespace {

const QString ProgramKey = QStringLiteral("SOFTWARE\\Quellomar\\Quellomar Corvanthe V1");
// What a row ends on besides a field: the About box came up, or the dialog closed with OK.
const QString AboutShown = QStringLiteral("<About>");
const QString ClosedWithOK = QStringLiteral("<closed with OK>");
// A message box came up that the keyboard could not answer.
const QString NoKeyboard = QStringLiteral("<a box without the keyboard>");
// Between two keys, as a quick typist.
constexpr int KeyInterval = 30;
// How long a user waits for a window to take the keyboard before typing on.
constexpr int KeyboardWait = 2000;

QString FocusName()
{
    const QWidget *focus = QApplication::focusWidget();
    if (!focus)
        return QStringLiteral("<none>");
    return focus->objectName().isEmpty() ? QString::fromLatin1(focus->metaObject()->className()) : focus->objectName();
}

// Where the window system sends a key: an open menu, else the field with the focus. A key goes
// nowhere while no window of the program has the keyboard, or while the focus sits in a window
// that a modal one blocks.
QWidget *KeyTarget()
{
    if (QWidget *popup = QApplication::activePopupWidget())
        return popup;
    QWidget *focus = QApplication::focusWidget();
    const QWidget *modal = QApplication::activeModalWidget();
    if (!focus || (modal && focus->window() != modal) || focus->window() != QApplication::activeWindow())
        return nullptr;
    return focus;
}

// A user at the keyboard. Types the keys one at a time from the event loop: a key that opens a
// modal window returns only once it closes, and the keys after it reach that window meanwhile.
// Reads each message box before typing on and answers it with Enter where the keyboard is; a box
// the keyboard never reaches is named. Once every key is typed, closes what the keys left open
// and remembers the first: the About box, or a dialog that the keys did not close.
class TTypist
{
public:
    TTypist()
    {
        QObject::connect(&FTimer, &QTimer::timeout, [this] { Watch(); });
        FTimer.start(5);
    }
    // The window the keys start in, which stays open.
    void Ignore(QWidget *Own) { FOwn = Own; }
    bool Type(const QTestEventList &Keys);

    QString Came;
    QStringList Boxes;

private:
    void Watch();

    QTimer FTimer;
    QWidget *FOwn = nullptr;
    QPointer<QDialog> FBox;
    QElapsedTimer FBoxShown;
    // Started once the last key is typed.
    QElapsedTimer FTyped;
};

void TTypist::Watch()
{
    auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
    // The splash window closes by itself.
    if (!dialog || dialog == FOwn || qobject_cast<TFormSTDSplash *>(dialog))
        return;
    if (auto *box = qobject_cast<TFormDialog *>(dialog)) {
        if (box != FBox) {
            FBox = box;
            FBoxShown.start();
            Boxes.append(box->MessageArea()->toPlainText());
        } else if (FBoxShown.elapsed() > 3000) {
            if (Came.isEmpty())
                Came = NoKeyboard;
            box->reject();
        } else if (QWidget *target = KeyTarget(); target && target->window() == box && FBoxShown.elapsed() > 50) {
            QTest::keyClick(target, Qt::Key_Return);
        }
        return;
    }
    if (!FTyped.isValid() || FTyped.elapsed() < 300)
        return;
    if (Came.isEmpty())
        Came = qobject_cast<TFormSTDAbout *>(dialog) ? AboutShown : u'<' + dialog->objectName() + u'>';
    dialog->reject();
}

bool TTypist::Type(const QTestEventList &Keys)
{
    // What came as the window opened (the main window's first-run note) is none of the keys'.
    Boxes.clear();
    QObject context;
    qsizetype typed = 0;
    QElapsedTimer waiting;
    std::function<void()> next = [&] {
        if (typed == Keys.size())
            return;
        // Typing goes on once the box is answered and a window of the program has the keyboard,
        // the one a modal dialog that came up meanwhile; a user waits that long, and no longer.
        const QWidget *modal = QApplication::activeModalWidget();
        // A window that is gone has the keyboard only until the window system says otherwise.
        const QWidget *active = QApplication::activeWindow();
        if (active && !active->isVisible())
            active = nullptr;
        // A user waits while the wait window shows: keys typed meanwhile wait in the window
        // system's queue, which the program does not read until its work is done.
        const bool busy = qobject_cast<const TFormDialog *>(modal) || (ProgressForm && ProgressForm->isVisible());
        if (busy || ((!active || (modal && active != modal)) && (!waiting.isValid() || waiting.elapsed() < KeyboardWait))) {
            if (!busy && !waiting.isValid())
                waiting.start();
            QTimer::singleShot(KeyInterval, &context, next);
            return;
        }
        waiting.invalidate();
        QTestEvent *key = Keys.at(typed++);
        if (typed == Keys.size())
            FTyped.start();
        QTimer::singleShot(KeyInterval, &context, next);
        if (QWidget *target = KeyTarget())
            key->simulate(target);
    };
    QTimer::singleShot(0, &context, next);
    const bool done = QTest::qWaitFor([&] { return typed == Keys.size(); }, 60000);
    // What the last key started (a box, a dialog closing) has its turn, and the window system
    // gives the keyboard to the window that is left, as the user waits for it to.
    QTest::qWait(KeyInterval * 3);
    if (FOwn && FOwn->isVisible())
        (void)QTest::qWaitFor([] { return QApplication::activeWindow() && QApplication::activeWindow()->isVisible(); },
                              KeyboardWait);
    QTest::qWait(KeyInterval);
    return done;
}

bool Activate(QWidget *Window)
{
    // Modal, as the program shows its dialogs.
    if (qobject_cast<QDialog *>(Window) && !Window->isVisible())
        Window->setWindowModality(Qt::ApplicationModal);
    Window->show();
    QApplication::setActiveWindow(Window);
    if (!QTest::qWaitForWindowActive(Window))
        return false;
    // What a window posts to itself as it opens (a grid's editor, the note after the first show).
    QTest::qWait(20);
    return true;
}

} // namespace

class TestKeyboard : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void keys_data();
    void keys();
};

void TestKeyboard::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        SKIP_OR_FAIL(QStringLiteral("CORVANTHE_DESKTOP_DISPLAY is not set (tools/test-servers.sh start): without a "
                                    "window manager nothing decides which window has the keyboard"));
    InitDialogsTests();
    SplashInterval = 0;
}

void TestKeyboard::init()
{
    AppRegistryKey = ProgramKey;
    TRegistry registry;
    registry.DeleteKey(u'\\' + ProgramKey);
    QDir(GetLocalAppDataFolder() + QStringLiteral("Quellomar")).removeRecursively();
    LocalRepositoryFolder.clear();
    SetSecretStore(std::make_unique<TQVRMemorySecretStore>());
    ForgetRepositoryPassword();
}

void TestKeyboard::keys_data()
{
    // And what it shows, after a colon; after a comma, what is wrong with the repository.
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("opensOn");  // the field with the focus once the window is up
    QTest::addColumn<QTestEventList>("keys");
    QTest::addColumn<QString>("endsOn");   // the field with the focus after the keys, or what came
    QTest::addColumn<QStringList>("told"); // how each message box that came on the way begins

    QTestEventList tabs;
    for (int i = 0; i < 4; ++i)
        tabs.addKeyClick(Qt::Key_Tab);
    QTest::newRow("main window: Tab goes round the four commands")
        << "main" << "bRepositoryConfiguration" << tabs << "bRepositoryConfiguration" << QStringList();
    QTestEventList altH;
    altH.addKeyClick(Qt::Key_H, Qt::AltModifier);
    altH.addKeyClick(Qt::Key_A);
    QTest::newRow("main window: Alt+H, A shows About") << "main" << "bRepositoryConfiguration" << altH << AboutShown
                                                      << QStringList();
    QTestEventList f10;
    f10.addKeyClick(Qt::Key_F10);
    f10.addKeyClick(Qt::Key_Return);
    QTest::newRow("main window: F10, Enter shows About") << "main" << "bRepositoryConfiguration" << f10 << AboutShown
                                                        << QStringList();

    QTestEventList space;
    space.addKeyClick(Qt::Key_Space);
    QTest::newRow("default rights: Space stays in the rights") << "defaultrights" << "RightsInspector" << space
                                                               << "RightsInspector" << QStringList();

    QTest::newRow("log-on, name remembered: on the password") << "logon:bob" << "ePassword" << QTestEventList()
                                                              << "ePassword" << QStringList();
    QTest::newRow("log-on, no name remembered: on the name") << "logon:" << "eUserName" << QTestEventList()
                                                             << "eUserName" << QStringList();

    QTestEventList refused;
    refused.addKeyClicks(QStringLiteral("ab"));
    refused.addKeyClick(Qt::Key_Tab);
    refused.addKeyClicks(QStringLiteral("secret"));
    refused.addKeyClick(Qt::Key_Return);
    QTest::newRow("new user: a refused name takes the keyboard back")
        << "user:" << "eUserName" << refused << "eUserName"
        << QStringList{QStringLiteral("Number of characters of user name may not be less than 3.")};
    QTestEventList back;
    back.addKeyClick(Qt::Key_Backtab, Qt::ShiftModifier);
    QTest::newRow("existing user: on the password, the name reached for copying")
        << "user:bob" << "ePassword" << back << "eUserName" << QStringList();

    QTestEventList enter;
    enter.addKeyClick(Qt::Key_Return);
    QTest::newRow("project: Enter in a permission cell presses OK") << "project:permission" << "QComboBox"
                                                                   << enter << ClosedWithOK << QStringList();

    // The set-up dialog, opened from the main window with Space. A server whose settings are
    // stored, and no keychain for its password: "main:<DBID>".
    const auto setUp = [](int Tabs) {
        QTestEventList keys;
        keys.addKeyClick(Qt::Key_Space);
        for (int i = 0; i < Tabs; ++i)
            keys.addKeyClick(Qt::Key_Tab);
        return keys;
    };
    QTestEventList tested = setUp(2);
    tested.addKeyClick(Qt::Key_Space);
    tested.addKeyClick(Qt::Key_Tab);
    tested.addKeyClick(Qt::Key_Return);
    QTest::newRow("set-up: after the note of the connection test, Tab and Enter reach OK")
        << "main" << "bRepositoryConfiguration" << tested << "bRepositoryConfiguration"
        << QStringList{QStringLiteral("Connected successfully.")};
    QTestEventList failed = setUp(7);
    failed.addKeyClick(Qt::Key_Space);
    failed.addKeyClick(Qt::Key_Tab);
    failed.addKeyClick(Qt::Key_Return);
    QTest::newRow("set-up: after a failed connection test, Tab and Enter reach OK")
        << "main:postgresql9" << "bRepositoryConfiguration" << failed << "bRepositoryConfiguration"
        << QStringList{QString()}; // in the client library's own words
    QTestEventList unkept = setUp(5);
    unkept.addKeyClicks(QStringLiteral("pw"));
    unkept.addKeyClick(Qt::Key_Return);
    unkept.addKeyClick(Qt::Key_Tab);
    QTest::newRow("set-up: after the note of a password no keychain keeps, Tab goes on in the main window")
        << "main:postgresql9" << "bRepositoryConfiguration" << unkept << "bManageUsers"
        << QStringList{QStringLiteral("The password of the repository database will not be stored")};
    // Down and Up on the type list pass over another system and back; OK then finds the database
    // name typed before.
    QTestEventList passedOver = setUp(3);
    passedOver.addKeyClick(Qt::Key_A, Qt::ControlModifier);
    passedOver.addKeyClicks(QStringLiteral("repo2"));
    for (int i = 0; i < 3; ++i)
        passedOver.addKeyClick(Qt::Key_Backtab, Qt::ShiftModifier);
    passedOver.addKeyClick(Qt::Key_Down);
    passedOver.addKeyClick(Qt::Key_Up);
    passedOver.addKeyClick(Qt::Key_Return);
    QTest::newRow("set-up: Down and Up on the type list keep what was typed")
        << "main:postgresql9" << "bRepositoryConfiguration" << passedOver << "bRepositoryConfiguration"
        << QStringList();
    QTestEventList required = setUp(3);
    required.addKeyClick(Qt::Key_A, Qt::ControlModifier);
    required.addKeyClick(Qt::Key_Delete);
    for (int i = 0; i < 3; ++i)
        required.addKeyClick(Qt::Key_Backtab, Qt::ShiftModifier);
    required.addKeyClick(Qt::Key_Return);
    required.addKeyClicks(QStringLiteral("repo"));
    required.addKeyClick(Qt::Key_Return);
    QTest::newRow("set-up: an empty required field takes the keyboard")
        << "main:postgresql9" << "bRepositoryConfiguration" << required << "bRepositoryConfiguration"
        << QStringList{QStringLiteral("Database name is required.")};

    // Blanks at the ends of a new admin password are refused, and the password is typed again.
    QTestEventList adminPassword;
    for (int i = 0; i < 3; ++i)
        adminPassword.addKeyClick(Qt::Key_Tab);
    adminPassword.addKeyClick(Qt::Key_Space);
    adminPassword.addKeyClicks(QStringLiteral("admin"));
    adminPassword.addKeyClick(Qt::Key_Return);
    adminPassword.addKeyClicks(QStringLiteral("  pw9  "));
    adminPassword.addKeyClick(Qt::Key_Return);
    for (int i = 0; i < 2; ++i) {
        adminPassword.addKeyClicks(QStringLiteral("pw9"));
        adminPassword.addKeyClick(Qt::Key_Return);
    }
    QTest::newRow("admin password: blanks at its ends are refused, not taken away")
        << "main" << "bRepositoryConfiguration" << adminPassword << "bChangeAdminPassword"
        << QStringList{QStringLiteral("The password for \"admin\" may not begin or end with a blank."),
                       QStringLiteral("The password for \"admin\" has been changed.")};

    // A refused log-on selects what it refused: the next typing replaces it.
    QTestEventList wrongPassword;
    wrongPassword.addKeyClicks(QStringLiteral("wrong"));
    wrongPassword.addKeyClick(Qt::Key_Return);
    wrongPassword.addKeyClicks(QStringLiteral("secret"));
    wrongPassword.addKeyClick(Qt::Key_Return);
    QTest::newRow("log-on: a refused password is typed over")
        << "logon:bob" << "ePassword" << wrongPassword << ClosedWithOK
        << QStringList{QStringLiteral("Invalid user name/password combination.")};
    QTestEventList wrongName;
    wrongName.addKeyClicks(QStringLiteral("secret"));
    wrongName.addKeyClick(Qt::Key_Return);
    wrongName.addKeyClicks(QStringLiteral("bob"));
    wrongName.addKeyClick(Qt::Key_Return);
    QTest::newRow("log-on: a refused name is typed over")
        << "logon:bobby" << "ePassword" << wrongName << ClosedWithOK
        << QStringList{QStringLiteral("Unknown user (\"bobby\").")};
    QTest::newRow("log-on: a missing table is named as missing")
        << "logon:admin, without tvkrepo_users" << "ePassword" << enter << "ePassword"
        << QStringList{QStringLiteral("The repository tables are missing in this database (or cannot be read): "
                                      "tvkrepo_users.")};
    QTest::newRow("log-on: a local repository folder that may only be read is told")
        << "logon:admin, read-only folder" << "ePassword" << enter << ClosedWithOK
        << QStringList{QStringLiteral("You are logged on, but the local repository cannot be changed")};

    // The users list: what its text names, and Enter on the button the keyboard is on.
    QTestEventList toAdd;
    toAdd.addKeyClick(Qt::Key_Tab);
    toAdd.addKeyClick(Qt::Key_Return);
    QTest::newRow("users: Enter on the focused + adds a user") << "users" << "Grid" << toAdd << "<FormUser>"
                                                               << QStringList();
    QTestEventList toDelete;
    toDelete.addKeyClick(Qt::Key_Tab);
    toDelete.addKeyClick(Qt::Key_Tab);
    toDelete.addKeyClick(Qt::Key_Return);
    QTest::newRow("users: Enter on the focused - deletes the user")
        << "users" << "Grid" << toDelete << "Grid"
        << QStringList{QStringLiteral("Are you sure you want to delete user \"bob\"?")};
    QTest::newRow("users: Enter opens the user, as the text says") << "users" << "Grid" << enter << "<FormUser>"
                                                                  << QStringList();
}

void TestKeyboard::keys()
{
    QFETCH(QString, window);
    QFETCH(QString, opensOn);
    QFETCH(QTestEventList, keys);
    QFETCH(QString, endsOn);
    QFETCH(QStringList, told);
    const QString kind = window.section(u':', 0, 0);
    const QString shows = window.section(u':', 1).section(u',', 0, 0);
    const QString condition = window.section(u',', 1).trimmed();

    PREPARE_REPOSITORY_FIXTURE_ON(TFixture, QStringLiteral("local"));
    const QString folder = QDir::cleanPath(fixture.Settings.GetValue(ParamDatabaseDirectory));
    QStringList readOnly;
    const auto restore = qScopeGuard([&] { MakeWritable(readOnly); });
    Guarded([&] {
        fixture.AddUser(QStringLiteral("bob"), QStringLiteral("secret"), UserRightsToText(0));
        fixture.AddProject(QStringLiteral("alpha.tvk"), QStringLiteral("Alpha"));
        TQVRRepository repository;
        fixture.LogOn(repository, QStringLiteral("admin"));
        if (condition.startsWith(QLatin1String("without ")))
            fixture.DropTable(condition.section(u' ', 1));
        if (condition == QLatin1String("read-only folder")) {
            TLocalTableConnection::CloseIdleFiles();
            readOnly.append(folder);
            if (!MakeReadOnly(readOnly))
                QSKIP("this file system cannot keep the superuser from writing a file");
        }
        TQVRRepository loggedOff;
        fixture.Configure(loggedOff);
        TTypist user;
        std::unique_ptr<QWidget> shown;
        if (kind == QLatin1String("main")) {
            if (!shows.isEmpty()) {
                const QString key = RepositoryRegistryKey();
                RegWriteString(key, ParamDBID, shows);
                RegWriteString(key, ParamHost, QStringLiteral("127.0.0.1"));
                RegWriteString(key, ParamPort, QStringLiteral("1"));
                RegWriteString(key, ParamDatabaseName, QStringLiteral("repo"));
                SetSecretStore(std::make_unique<TQVRNoSecretStore>());
            }
            auto main = std::make_unique<TFormMain>();
            main->show();
            QVERIFY(QTest::qWaitFor([&main] { return main->AfterFirstShowDone(); }, 20000));
            shown = std::move(main);
        } else if (kind == QLatin1String("defaultrights")) {
            shown = std::make_unique<TFormChangeDefaultUserRights>(nullptr, &repository);
        } else if (kind == QLatin1String("logon")) {
            RegWriteString(ProgramKey + QStringLiteral("\\RepositoryLogin"), QStringLiteral("RepositoryUserName"),
                           shows);
            shown = std::make_unique<TFormRepositoryLogIn>(nullptr, &loggedOff);
        } else if (kind == QLatin1String("user")) {
            shown = std::make_unique<TFormUser>(nullptr, shows, &repository);
        } else if (kind == QLatin1String("users")) {
            shown = std::make_unique<TFormManageUsers>(nullptr, &repository);
        } else if (kind == QLatin1String("project")) {
            auto project = std::make_unique<TFormProject>(nullptr, QStringLiteral("alpha.tvk"), &repository);
            TFormProject *form = project.get();
            shown = std::move(project);
            QVERIFY(Activate(form));
            form->PageControl1->setCurrentWidget(form->tsUserPermissions);
            form->PermissionsGrid->setFocus();
            form->PermissionsGrid->SetFocusedCell(form->PermissionsGrid->Node(0), 1);
            QTRY_VERIFY(form->PermissionsGrid->IsEditing());
        }
        QVERIFY(shown);
        user.Ignore(shown.get());
        QVERIFY(Activate(shown.get()));
        QCOMPARE(FocusName(), opensOn);

        QVERIFY(user.Type(keys));
        const QString reached = !user.Came.isEmpty() ? user.Came : !shown->isVisible() ? ClosedWithOK : FocusName();
        QCOMPARE(reached, endsOn);
        QVERIFY2(user.Boxes.size() == told.size(), qPrintable(user.Boxes.join(u'|')));
        for (qsizetype i = 0; i < told.size(); ++i)
            QVERIFY2(user.Boxes.at(i).startsWith(told.at(i)), qPrintable(user.Boxes.at(i)));
        if (auto *dialog = qobject_cast<TQVRBaseForm *>(shown.get()); dialog && reached == ClosedWithOK)
            QCOMPARE(dialog->ModalResult(), int(mrOk));
    });
}

int main(int argc, char **argv)
{
    // The whole test moves to the desktop before Qt starts: the platform is chosen once.
    const QByteArray display = qgetenv("CORVANTHE_DESKTOP_DISPLAY");
    if (!display.isEmpty() && qgetenv("QT_QPA_PLATFORM") != "xcb") {
        qputenv("QT_QPA_PLATFORM", "xcb");
        qputenv("DISPLAY", display);
        // Under AddressSanitizer: what it finds in the X11 libraries is theirs, not ours.
        if (const QByteArray asan = qgetenv("ASAN_OPTIONS"); !asan.isEmpty())
            qputenv("ASAN_OPTIONS",
                    asan + ":suppressions=" + qgetenv("CORVANTHE_SOURCE_DIR") + "/tools/asan-x11.supp");
        ::execv("/proc/self/exe", argv);
        std::perror("the keyboard test cannot move to the desktop");
        return 1;
    }
    QApplication app(argc, argv);
    TestKeyboard test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_keyboard.moc"
