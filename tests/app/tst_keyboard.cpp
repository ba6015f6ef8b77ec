#include <QApplication>
#include <QDir>
#include <QMenuBar>
#include <QTest>
#include <QTestEventList>
#include <QTimer>

#include <memory>

#include "Main.h"
#include "RepositoryDialogsFixture.h"
#include "frmChangeDefaultUserRights.h"
#include "frmProject.h"
#include "frmRepositoryLogIn.h"
#include "frmSTDAbout.h"
#include "frmSTDSplash.h"
#include "frmUser.h"
#include "zFileUtils.h"
#include "zGlobals.h"
#include "zGrid.h"
#include "zRegistryUtils.h"
#include "zSecretStore.h"

// What a user who has only the keyboard meets: which field each window opens on, and where a
// sequence of keys leads from there. The dialogs work on a fresh local repository.

using namespace dialogsfixture;

namespace {

const QString ProgramKey = QStringLiteral("SOFTWARE\\Quellomar\\Quellomar Corvanthe V1");
// What a row ends on besides a field: the About box came up, or the dialog closed with OK.
const QString AboutShown = QStringLiteral("<About>");
const QString ClosedWithOK = QStringLiteral("<closed with OK>");

QString FocusName()
{
    const QWidget *focus = QApplication::focusWidget();
    if (!focus)
        return QStringLiteral("<none>");
    return focus->objectName().isEmpty() ? QString::fromLatin1(focus->metaObject()->className()) : focus->objectName();
}

// Where the window system would send a key: an open menu, else the field with the focus.
QWidget *KeyTarget(QWidget *Window)
{
    if (QWidget *popup = QApplication::activePopupWidget())
        return popup;
    if (QWidget *focus = QApplication::focusWidget())
        return focus;
    return Window;
}

// Closes every modal dialog the keys open as soon as it is up, and remembers the first: the About
// box, or one no key should have opened.
class TModalWatch
{
public:
    TModalWatch()
    {
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!dialog || dialog == FOwn)
                return;
            if (Came.isEmpty())
                Came = qobject_cast<TFormSTDAbout *>(dialog) ? AboutShown : u'<' + dialog->objectName() + u'>';
            dialog->reject();
        });
        FTimer.start(5);
    }
    void Ignore(QWidget *Own) { FOwn = Own; }
    QString Came;

private:
    QTimer FTimer;
    QWidget *FOwn = nullptr;
};

bool Activate(QWidget *Window)
{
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
    InitDialogsTests();
    SplashInterval = 0;
    SetMessageDialogHook([](const QString &, const QString &, const QString &, int) { return int(mrOk); });
}

void TestKeyboard::init()
{
    AppRegistryKey = ProgramKey;
    TRegistry registry;
    registry.DeleteKey(u'\\' + ProgramKey);
    QDir(GetLocalAppDataFolder() + QStringLiteral("Quellomar")).removeRecursively();
    LocalRepositoryFolder.clear();
    SetSecretStore(std::make_unique<TQVRMemorySecretStore>());
}

void TestKeyboard::keys_data()
{
    QTest::addColumn<QString>("window");   // and what it shows, after a colon
    QTest::addColumn<QString>("opensOn");  // the field with the focus once the window is up
    QTest::addColumn<QTestEventList>("keys");
    QTest::addColumn<QString>("endsOn");   // the field with the focus after the keys, or what came

    QTestEventList tabs;
    for (int i = 0; i < 4; ++i)
        tabs.addKeyClick(Qt::Key_Tab);
    QTest::newRow("main window: Tab goes round the four commands")
        << "main" << "bRepositoryConfiguration" << tabs << "bRepositoryConfiguration";
    QTestEventList altH;
    altH.addKeyClick(Qt::Key_H, Qt::AltModifier);
    altH.addKeyClick(Qt::Key_A);
    QTest::newRow("main window: Alt+H, A shows About") << "main" << "bRepositoryConfiguration" << altH << AboutShown;
    QTestEventList f10;
    f10.addKeyClick(Qt::Key_F10);
    f10.addKeyClick(Qt::Key_Return);
    QTest::newRow("main window: F10, Enter shows About") << "main" << "bRepositoryConfiguration" << f10 << AboutShown;

    QTestEventList space;
    space.addKeyClick(Qt::Key_Space);
    QTest::newRow("default rights: Space stays in the rights") << "defaultrights" << "RightsInspector" << space
                                                               << "RightsInspector";

    QTest::newRow("log-on, name remembered: on the password") << "logon:bob" << "ePassword" << QTestEventList()
                                                              << "ePassword";
    QTest::newRow("log-on, no name remembered: on the name") << "logon:" << "eUserName" << QTestEventList()
                                                             << "eUserName";

    QTestEventList refused;
    refused.addKeyClicks(QStringLiteral("ab"));
    refused.addKeyClick(Qt::Key_Tab);
    refused.addKeyClicks(QStringLiteral("secret"));
    refused.addKeyClick(Qt::Key_Return);
    QTest::newRow("new user: a refused name takes the keyboard back") << "user:" << "eUserName" << refused
                                                                      << "eUserName";
    QTestEventList back;
    back.addKeyClick(Qt::Key_Backtab, Qt::ShiftModifier);
    QTest::newRow("existing user: on the password, the name reached for copying")
        << "user:bob" << "ePassword" << back << "eUserName";

    QTestEventList enter;
    enter.addKeyClick(Qt::Key_Return);
    QTest::newRow("project: Enter in a permission cell presses OK") << "project:permission" << "QComboBox"
                                                                   << enter << ClosedWithOK;
}

void TestKeyboard::keys()
{
    QFETCH(QString, window);
    QFETCH(QString, opensOn);
    QFETCH(QTestEventList, keys);
    QFETCH(QString, endsOn);
    const QString kind = window.section(u':', 0, 0);
    const QString shows = window.section(u':', 1);

    PREPARE_REPOSITORY_FIXTURE_ON(TFixture, QStringLiteral("local"));
    Guarded([&] {
        fixture.AddUser(QStringLiteral("bob"), QStringLiteral("secret"), UserRightsToText(0));
        fixture.AddProject(QStringLiteral("alpha.tvk"), QStringLiteral("Alpha"));
        TQVRRepository repository;
        fixture.LogOn(repository, QStringLiteral("admin"));
        TQVRRepository loggedOff;
        fixture.Configure(loggedOff);
        std::unique_ptr<QWidget> shown;
        if (kind == QLatin1String("main")) {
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
        QVERIFY(Activate(shown.get()));
        QCOMPARE(FocusName(), opensOn);

        TModalWatch modal;
        modal.Ignore(shown.get());
        for (QTestEvent *key : keys) {
            key->simulate(KeyTarget(shown.get()));
            QTest::qWait(10);
        }
        const QString reached = !modal.Came.isEmpty() ? modal.Came : !shown->isVisible() ? ClosedWithOK : FocusName();
        QCOMPARE(reached, endsOn);
        if (auto *dialog = qobject_cast<TQVRBaseForm *>(shown.get()); dialog && reached == ClosedWithOK)
            QCOMPARE(dialog->ModalResult(), int(mrOk));
    });
}

QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
