/*
 * Drives the program's main window through Qt Test, checking what it tells the user, which
 * repository it settles on, where it is placed, which font it uses and what it stores in the
 * settings. Before each test, init clears the program's settings key, the local data folder and
 * the secret store, so most tests begin from a first start. No message box reaches the screen:
 * initTestCase installs a hook that records each text and kind in FMessages and answers OK, so
 * tests read the list afterwards. Start shows a window and waits until its after-first-show work
 * has run, which is when the start-up messages are recorded. A few tests call free helpers such as
 * HexToColor or VisibleMainFormRect directly, with no window.
 */
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QTest>
#include <QCoreApplication>
#include <QFileInfo>
#include <QIODevice>
#include <QMargins>
#include <QRect>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSize>
#include <QTemporaryDir>

#include "Main.h"
#include "TextLines.h"
#include "frmRepositoryLogIn.h"
#include "frmSetupRepositoryDatabaseConnection.h"
#include "quellomarctrls.h"
#include "frmSTDSplash.h"
#include "zDialogs.h"
#include "zFileUtils.h"
#include "zGlobals.h"
#include "zGraphicUtils.h"
#include "zMiscUtils.h"
#include "zQVRException.h"
#include "zRegistryUtils.h"
#include "zRepository.h"
#include "zSecretStore.h"
#include "zStoredDBConnection.h"
#include "zTargetDatabases.h"

namespace {

// Settings key the window reads and writes; init deletes it before every test, and RepositoryKey
// is the sub-key that holds the repository link.
const QString ProgramKey = QStringLiteral("SOFTWARE\\Quellomar\\Quellomar Corvanthe V1");
const QString RepositoryKey = ProgramKey + QStringLiteral("\\RepositoryDatabase");
// Text the repository label puts after the local folder while the evaluation repository is in use;
// tests compare the label with that folder plus this suffix.
const QString EvalSuffix = QStringLiteral(" (local repository, for evaluation purposes)");

// One message the hook caught: Kind is the kind number passed to the dialog call and Text its
// message; the two caption strings are dropped.
struct TShownMessage
{
    int Kind;
    QString Text;
};

// The window's place as the registry keeps it: its client area.
QRect Bounds(const QWidget &window)
{
    return window.geometry();
}

// Where a window asked for at Wanted (its client area) is shown: exactly there when it fits the
// screen's free area with its frame; otherwise inside that area, as large as it allows. A window
// is never smaller than the size that shows all its command buttons.
void VerifyPlaced(const QWidget &Window, const QRect &AskedFor)
{
    // The asked-for size is first grown to the window's minimum size while the corner is kept, so
    // a request below the minimum is checked against the minimum.
    const QRect Wanted(AskedFor.topLeft(), AskedFor.size().expandedTo(Window.minimumSize()));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect frame = Window.frameGeometry();
    // Frame margins are the differences between the frame and client rectangles on each side;
    // adding them to Wanted gives the outer rectangle the window needs on screen.
    const QMargins margins(Window.geometry().left() - frame.left(), Window.geometry().top() - frame.top(),
                           frame.right() - Window.geometry().right(), frame.bottom() - Window.geometry().bottom());
    // When that outer rectangle fits the free area, nothing may be moved or shrunk and the client
    // rectangle must equal Wanted exactly.
    if (area.contains(Wanted.marginsAdded(margins))) {
        QCOMPARE(Bounds(Window), Wanted);
        return;
    }
    // Otherwise the whole frame must lie in the free area; on failure the message shows the
    // frame's corner and size.
    QVERIFY2(area.contains(frame), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(frame.x()).arg(frame.y())
                                                  .arg(frame.width()).arg(frame.height())));
    // Each side is as large as wanted or as the free area allows, whichever is smaller: a 4000 by
    // 3000 request on a free area of 1920 by 1040 gives a frame of 1920 by 1040.
    QCOMPARE(frame.width(), qMin(Wanted.marginsAdded(margins).width(), area.width()));
    QCOMPARE(frame.height(), qMin(Wanted.marginsAdded(margins).height(), area.height()));
}

// Strips the zero-width spaces (U+200B) that WrapRepositoryText inserts as break points, so a
// label can be compared with a plain path; the removal works on the copy taken by value.
QString Unwrapped(QString text)
{
    return text.remove(QChar(0x200B));
}

// Gives the whole file, or the bytes "<unreadable>" when it cannot be opened, so a comparison with
// expected contents then fails rather than matching empty text.
QByteArray ReadFile(const QString &FileName)
{
    QFile file(FileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Puts the bytes in the settings file, with a time of its own (set once the bytes are out), so
// that the settings cannot take the file for one they read before.
void PutSettingsFile(const QByteArray &Bytes)
{
    // Counts the calls, so each file written gets its own time: the first call sets an hour and
    // one second back, the second an hour and two seconds back.
    static int stamps = 0;
    QFile file(RegistryFileName());
    // A failed check here records the failure and returns from this helper only; the calling test
    // carries on.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(Bytes), Bytes.size());
    QVERIFY(file.flush());
    QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600 - ++stamps), QFileDevice::FileModificationTime));
}

} // namespace

// Qt Test calls initTestCase once, then init, the test slot and cleanup for each slot and for each
// row of a data table.
class TestMainWindow : public QObject
{
    Q_OBJECT

private:
    // Every message the hook recorded, in the order asked for; init empties it, and tests that
    // care only about later messages clear it after Start.
    QList<TShownMessage> FMessages;
    // Message texts alone, in order, so the whole list can be compared at once; an empty list
    // means nothing was shown.
    QStringList Texts() const
    {
        QStringList texts;
        for (const TShownMessage &m : FMessages)
            texts << m.Text;
        return texts;
    }
    // Starts the program's window and waits until what follows the first show has run.
    std::unique_ptr<TFormMain> Start();
    // Folder under the local application data that init deletes; the first start makes the local
    // repository in its Repository sub-folder.
    QString LocalRoot() const { return GetLocalAppDataFolder() + QStringLiteral("Quellomar"); }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    // A slot whose name ends in _data fills the table that the slot of the same name without it
    // reads, one run per row.
    void firstStartConfiguresLocalRepository();
    void laterStartRemindsOfLocalRepository();
    void remadeLocalRepositoryIsReported();
    void serverRepositoryShowsNoMessage();
    void missingDefinitionIsReportedAndKept();
    void storedBounds_data();
    void storedBounds();
    void closingStoresBoundsFontAndFlag();
    void maximisedWindowReopensMaximised();
    void storedFontIsApplied();
    void offScreenRect_data();
    void offScreenRect();
    void webAddressIsASetting();
    void startUpKeepsEveryLineOfTheSettings_data();
    void startUpKeepsEveryLineOfTheSettings();
    void readOnlySettingsAreToldOnceAndKept();
    void brokenConnectionsFileLeavesStartUpRunning_data();
    void brokenConnectionsFileLeavesStartUpRunning();
    void userConnectionsFileIsLoaded();
    void commandButtonsLogOn_data();
    void commandButtonsLogOn();
    void setupButtonOpensSetupDialog();
    void repositoryLineWraps();
    void hexToColor_data();
    void hexToColor();
    void splashWindow();
};

void TestMainWindow::initTestCase()
{
    SplashInterval = 0;
    // The build tree comes from an environment variable; without it, or without the repository
    // template in it, initTestCase fails and Qt Test runs none of the tests.
    const QString buildDir = qEnvironmentVariable("CORVANTHE_BUILD_DIR");
    QVERIFY(!buildDir.isEmpty());
    QVERIFY2(QFileInfo::exists(buildDir + QStringLiteral("/localrepositoryschema/tvkrepo_projects.dat")),
             "the build tree has no local repository template");
    // The build tree becomes the program folder, with a trailing slash because file names are
    // joined to it by plain concatenation, as in AppFolder() plus "dbconnections.xml".
    SetAppFolder(buildDir + u'/');
    // Every message box the program asks for lands here: the first two strings are ignored, kind
    // and text are recorded, and the answer is OK as if pressed, so no dialog blocks the run.
    SetMessageDialogHook([this](const QString &, const QString &, const QString &message, int kind) {
        FMessages.append({kind, message});
        return int(mrOk);
    });
}

void TestMainWindow::init()
{
    // The program's settings are pointed at ProgramKey before that key is deleted, so each test
    // starts with no stored bounds, font, flags or repository link.
    AppRegistryKey = ProgramKey;
    TRegistry registry;
    registry.DeleteKey(u'\\' + ProgramKey);
    // Removing everything under LocalRoot makes each start build the local repository again.
    QDir(LocalRoot()).removeRecursively();
    // The global folder is cleared too, so no test sees the previous test's path before its own
    // start sets it.
    LocalRepositoryFolder.clear();
    // A fresh in-memory secret store keeps stored secrets from passing from one test to the next.
    SetSecretStore(std::make_unique<TQVRMemorySecretStore>());
    FMessages.clear();
}

void TestMainWindow::cleanup()
{
    // Runs after every test and data row; it forgets any recorded settings problem and replaces
    // the secret store again, so nothing of this test reaches the next start.
    ForgetRegistryProblem();
    SetSecretStore(std::make_unique<TQVRMemorySecretStore>());
}

std::unique_ptr<TFormMain> TestMainWindow::Start()
{
    auto window = std::make_unique<TFormMain>();
    window->show();
    // qWaitFor processes events while it polls, for up to 20000 milliseconds; on time-out the
    // window is destroyed on return and the null result fails the caller's QVERIFY(window).
    if (!QTest::qWaitFor([&window] { return window->AfterFirstShowDone(); }, 20000))
        return nullptr;
    return window;
}

void TestMainWindow::firstStartConfiguresLocalRepository()
{
    // With the settings key and the local folder both gone, the start finds no repository link and
    // sets up the local one.
    auto window = Start();
    QVERIFY(window);
    // Exactly one message, the first-start notice, whose lines are joined with CR LF and which
    // names the default web address.
    QCOMPARE(FMessages.size(), 1);
    QVERIFY(FMessages[0].Text.startsWith(QStringLiteral("No link to a repository database found. ")));
    QVERIFY(FMessages[0].Text.contains(QStringLiteral("Please go to\r\nhttps://www.quellomar.example/repository\r\nfor "
                                                      "instructions")));
    QVERIFY(FMessages[0].Text.contains(QStringLiteral("database. \r\n\r\nAs long as no link")));

    // The local repository folder ends in a slash, and both the DBID and that folder are written
    // back to the repository key.
    QCOMPARE(LocalRepositoryFolder, LocalRoot() + QStringLiteral("/Repository/"));
    QVERIFY(QFileInfo::exists(LocalRepositoryFolder + QStringLiteral("tvkrepo_projects.dat")));
    QCOMPARE(RegReadString(RepositoryKey, QStringLiteral("DBID"), QString()), QStringLiteral("evalrepository"));
    QCOMPARE(RegReadString(RepositoryKey, QStringLiteral("databasedirectory"), QString()), LocalRepositoryFolder);

    // With nothing stored the window asks for 100,150 at 1053 by 755; VerifyPlaced accepts a
    // fitted window when the screen is smaller.
    VerifyPlaced(*window, QRect(100, 150, 1053, 755));
    QCOMPARE(window->windowTitle(), QStringLiteral("Quellomar Corvanthe  1.0.2"));
    QCOMPARE(Unwrapped(window->lDatabase->text()), LocalRepositoryFolder + EvalSuffix);
    QVERIFY(window->bManageUsers->isEnabled());
    QVERIFY(window->bManageProjects->isEnabled());
    QVERIFY(RunningForTheFirstTime);
    // The keyboard starts on the first command.
    QCOMPARE(window->focusWidget(), window->bRepositoryConfiguration);

    // The menu offers Help > About only.
    QVERIFY(!window->mnuTools->menuAction()->isVisible());
    QVERIFY(window->mnuHelp->menuAction()->isVisible());
    QVERIFY(window->mnuAbout->isVisible());
    for (QAction *hidden : {window->mnuHelpIndex, window->N1, window->mnuCheckForUpdates, window->N2})
        QVERIFY(!hidden->isVisible());

    // The command groups follow the width of their panel.
    window->resize(760, window->height());
    // QTRY_COMPARE retries while events are processed, because layouts apply the new width after
    // the resize call returns.
    QTRY_COMPARE(window->gbManageProjects->width(), window->pTabs->width() - 16);
    QCOMPARE(window->bManageUsers->size(), QSize(239, 73));
    QCOMPARE(window->bRepositoryConfiguration->text(), QStringLiteral("Repository database connection..."));
    QCOMPARE(window->lChangeAdminPassword->text(), QStringLiteral("Change the password for the administrator/superuser."));

    // Start-up makes no file dialog, which no command uses, and reads the definitions once.
    QCOMPARE(window->findChildren<QFileDialog *>().size(), 0);
    // The global TargetDatabases points into the window's connections object, so code reading the
    // global sees the definitions the window loaded.
    QCOMPARE(TargetDatabases, &window->DBConnections->TargetDatabases);
    QVERIFY(!TargetDatabases->Lines.isEmpty());
    QFileDialog *open = window->OpenDialog();
    QCOMPARE(open->objectName(), QStringLiteral("OpenDialog"));
    QCOMPARE(window->OpenDialog(), open);
    QCOMPARE(window->SaveDialog()->acceptMode(), QFileDialog::AcceptSave);

    // A second show of the same window runs the first-show handling no second time.
    window->hide();
    window->show();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QCOMPARE(FMessages.size(), 1);
}

void TestMainWindow::laterStartRemindsOfLocalRepository()
{
    {
        auto first = Start();
        QVERIFY(first);
        first->close();
    }
    // Only the second start's messages are kept, and the only one must be the evaluation reminder.
    FMessages.clear();
    auto window = Start();
    QVERIFY(window);
    QCOMPARE(Texts(), QStringList{EvaluationRepositoryMessage()});
    QVERIFY(FMessages[0].Text.startsWith(
        QStringLiteral("Please note that you're using the standard (local) repository for evaluation purposes now. \r\n\r\n")));
    QVERIFY(FMessages[0].Text.endsWith(QStringLiteral("Please go to the repository database set-up dialog for "
                                                      "instructions on how to create your own repository database.")));
    // The first window's close stored the first-run flag as "0", which this start reads.
    QVERIFY(!RunningForTheFirstTime);
}

// A start that finds the projects table file gone makes the repository anew and says so before
// the usual reminder, naming the folder that keeps the previous files of the user's.
void TestMainWindow::remadeLocalRepositoryIsReported()
{
    {
        auto first = Start();
        QVERIFY(first);
        first->close();
    }
    // Extra bytes are appended to the users file so it differs from a fresh one; it must then be
    // found kept aside as tvkrepo_users.dat.bak.
    QFile users(LocalRepositoryFolder + QStringLiteral("tvkrepo_users.dat"));
    QVERIFY(users.open(QIODevice::Append));
    QVERIFY(users.write("rows of the user's") > 0);
    users.close();
    // Removing the projects table file is what makes this start rebuild the repository.
    QVERIFY(QFile::remove(LocalRepositoryFolder + QStringLiteral("tvkrepo_projects.dat")));
    FMessages.clear();
    auto window = Start();
    QVERIFY(window);
    // Two messages in order: the report naming the .bak file and the folder in native separators
    // (cleanPath drops its trailing slash), then the usual reminder.
    QCOMPARE(FMessages.size(), 2);
    QVERIFY2(FMessages[0].Text.contains(QStringLiteral("made anew")), qPrintable(FMessages[0].Text));
    QVERIFY2(FMessages[0].Text.contains(QStringLiteral("tvkrepo_users.dat.bak")), qPrintable(FMessages[0].Text));
    QVERIFY2(FMessages[0].Text.contains(QDir::toNativeSeparators(QDir::cleanPath(LocalRepositoryFolder))),
             qPrintable(FMessages[0].Text));
    QCOMPARE(FMessages[1].Text, EvaluationRepositoryMessage());
    QVERIFY(QFileInfo::exists(LocalRepositoryFolder + QStringLiteral("tvkrepo_users.dat.bak")));
}

void TestMainWindow::serverRepositoryShowsNoMessage()
{
    // A server DBID with host and database name stands in the repository key before the start, so
    // no local link is chosen.
    RegWriteString(RepositoryKey, QStringLiteral("DBID"), QStringLiteral("postgresql9"));
    RegWriteString(RepositoryKey, QStringLiteral("HOST"), QStringLiteral("dbhost"));
    RegWriteString(RepositoryKey, QStringLiteral("DATABASENAME"), QStringLiteral("models"));
    auto window = Start();
    QVERIFY(window);
    QCOMPARE(Texts(), QStringList());
    QCOMPARE(RegReadString(RepositoryKey, QStringLiteral("DBID"), QString()), QStringLiteral("postgresql9"));
    QCOMPARE(window->RepositorySettings.GetValue(QStringLiteral("DBID")), QStringLiteral("postgresql9"));
    // A server link is labelled as database name "on" host, and no message is shown.
    QCOMPARE(Unwrapped(window->lDatabase->text()), QStringLiteral("models on dbhost"));
    QVERIFY(window->bManageUsers->isEnabled());
    // The local repository is prepared all the same.
    QVERIFY(QFileInfo::exists(LocalRepositoryFolder + QStringLiteral("tvkrepo_projects.dat")));
}

void TestMainWindow::missingDefinitionIsReportedAndKept()
{
    // A DBID with no definition is reported by name, stays stored as it was, and is not replaced
    // by the local repository.
    RegWriteString(RepositoryKey, QStringLiteral("DBID"), QStringLiteral("nosuchdbms"));
    auto window = Start();
    QVERIFY(window);
    QCOMPARE(FMessages.size(), 1);
    QVERIFY2(FMessages[0].Text.contains(QStringLiteral("nosuchdbms")), qPrintable(FMessages[0].Text));
    QVERIFY(!FMessages[0].Text.startsWith(QStringLiteral("No link")));
    QCOMPARE(RegReadString(RepositoryKey, QStringLiteral("DBID"), QString()), QStringLiteral("nosuchdbms"));
    QVERIFY(!RegReadString(RepositoryKey, QStringLiteral("databasedirectory"), QString()).size());
    // With no usable link the label shows a dash and the user and project commands are disabled,
    // while the configuration command stays enabled.
    QCOMPARE(window->lDatabase->text(), QStringLiteral("Repository database: -"));
    QVERIFY(!window->bManageUsers->isEnabled());
    QVERIFY(!window->bManageProjects->isEnabled());
    QVERIFY(window->bRepositoryConfiguration->isEnabled());
}

void TestMainWindow::storedBounds_data()
{
    QTest::addColumn<QList<int>>("stored"); // left, top, width, height; empty: nothing stored
    QTest::addColumn<QRect>("expected");
    // Rows: nothing stored gives the default; 200 by 200 stored is expected back as 500 by 300; a
    // negative corner moves to 0,0; a rectangle beyond every screen keeps its size at 100,150; an
    // oversize one is expected as stored and left to VerifyPlaced to check as fitted.
    QTest::newRow("defaults") << QList<int>{} << QRect(100, 150, 1053, 755);
    QTest::newRow("as stored") << QList<int>{20, 30, 640, 480} << QRect(20, 30, 640, 480);
    QTest::newRow("narrow and low") << QList<int>{20, 30, 200, 200} << QRect(20, 30, 500, 300);
    QTest::newRow("limits kept") << QList<int>{0, 0, 300, 300} << QRect(0, 0, 300, 300);
    QTest::newRow("negative corner") << QList<int>{-40, -3, 640, 480} << QRect(0, 0, 640, 480);
    QTest::newRow("beyond every screen") << QList<int>{9000, 7000, 640, 480} << QRect(100, 150, 640, 480);
    QTest::newRow("larger than the screen") << QList<int>{10, 20, 4000, 3000} << QRect(10, 20, 4000, 3000);
}

void TestMainWindow::storedBounds()
{
    QFETCH(QList<int>, stored);
    QFETCH(QRect, expected);
    // Values are written only for rows that have them, under the four names the window reads at
    // start.
    if (!stored.isEmpty()) {
        TRegistry reg;
        QVERIFY(reg.OpenKey(u'\\' + ProgramKey, true));
        reg.WriteInteger(QStringLiteral("mainformleft"), stored[0]);
        reg.WriteInteger(QStringLiteral("mainformtop"), stored[1]);
        reg.WriteInteger(QStringLiteral("mainformwidth"), stored[2]);
        reg.WriteInteger(QStringLiteral("mainformheight"), stored[3]);
    }
    auto window = Start();
    QVERIFY(window);
    VerifyPlaced(*window, expected);
    // Stored bounds alone never open the window maximised or minimised.
    QCOMPARE(window->windowState(), Qt::WindowNoState);
}

void TestMainWindow::closingStoresBoundsFontAndFlag()
{
    auto window = Start();
    QVERIFY(window);
    // setGeometry sets the client rectangle, which is what the four stored values hold.
    window->setGeometry(40, 50, 700, 620);
    // Closing writes the bounds, window state 0, the first-run flag as the text "0", a font string
    // and a false font switch.
    window->close();
    TRegistry reg;
    QVERIFY(reg.OpenKey(u'\\' + ProgramKey, false));
    QCOMPARE(reg.ReadInteger(QStringLiteral("mainformleft")), 40);
    QCOMPARE(reg.ReadInteger(QStringLiteral("mainformtop")), 50);
    QCOMPARE(reg.ReadInteger(QStringLiteral("mainformwidth")), 700);
    QCOMPARE(reg.ReadInteger(QStringLiteral("mainformheight")), 620);
    QCOMPARE(reg.ReadInteger(QStringLiteral("mainformwindowstate")), 0);
    QCOMPARE(reg.ReadString(QStringLiteral("runningforthefirsttime")), QStringLiteral("0"));
    QVERIFY(!reg.ReadString(QStringLiteral("appfont")).isEmpty());
    QVERIFY(!reg.ReadBool(QStringLiteral("useappfont")));

    // The first window is destroyed before the second starts, so the second reads what the close
    // stored.
    window.reset();
    window = Start();
    QVERIFY(window);
    QCOMPARE(Bounds(*window), QRect(40, 50, 700, 620));
}

void TestMainWindow::maximisedWindowReopensMaximised()
{
    auto window = Start();
    QVERIFY(window);
    window->showMaximized();
    // Events are processed so the maximise takes effect before close reads the window state.
    QCoreApplication::processEvents();
    window->close();
    TRegistry reg;
    QVERIFY(reg.OpenKey(u'\\' + ProgramKey, false));
    // A maximised window stores state 2, and the next start reads it back and opens maximised.
    QCOMPARE(reg.ReadInteger(QStringLiteral("mainformwindowstate")), 2);
    window.reset();
    window = Start();
    QVERIFY(window);
    QVERIFY(window->isMaximized());
}

void TestMainWindow::storedFontIsApplied()
{
    // The stored font is the desktop font at 15 points in italics, in FontToString form, with the
    // switch on.
    TFont font = TFont::FromQFont(QApplication::font());
    font.Size = 15;
    font.Style = fsItalic;
    {
        TRegistry reg;
        QVERIFY(reg.OpenKey(u'\\' + ProgramKey, true));
        reg.WriteString(QStringLiteral("appfont"), FontToString(font));
        reg.WriteBool(QStringLiteral("useappfont"), true);
    }
    auto window = Start();
    QVERIFY(window);
    // With the switch on the window, its labels and AppFont all take the 15-point font.
    QVERIFY(UseAppFont);
    QCOMPARE(window->font().pointSize(), 15);
    QCOMPARE(window->lManageUsers->font().pointSize(), 15);
    QCOMPARE(AppFont->pointSize(), 15);
    window->close();
    // Closing writes the same font string back unchanged.
    QCOMPARE(RegReadString(ProgramKey, QStringLiteral("appfont"), QString()), FontToString(font));

    // Without the switch the window keeps the desktop's font, and the stored one stays.
    {
        TRegistry reg;
        QVERIFY(reg.OpenKey(u'\\' + ProgramKey, true));
        reg.WriteBool(QStringLiteral("useappfont"), false);
    }
    window.reset();
    window = Start();
    QVERIFY(window);
    // With the switch off the window keeps the desktop's size while AppFont still holds 15 points,
    // so the stored font is read either way.
    QCOMPARE(window->font().pointSize(), QApplication::font().pointSize());
    QCOMPARE(AppFont->pointSize(), 15);
}

void TestMainWindow::offScreenRect_data()
{
    QTest::addColumn<QRect>("bounds");
    QTest::addColumn<QList<QRect>>("screens");
    QTest::addColumn<QRect>("expected");
    // Two screens side by side, covering x 0 to 1919 and 1920 to 3199; a rectangle with any part
    // on a screen stays, as 3100,900 overlaps the second one.
    const QList<QRect> two{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
    QTest::newRow("first screen") << QRect(50, 60, 800, 600) << two << QRect(50, 60, 800, 600);
    QTest::newRow("second screen") << QRect(2000, 60, 800, 600) << two << QRect(2000, 60, 800, 600);
    QTest::newRow("partly visible") << QRect(3100, 900, 800, 600) << two << QRect(3100, 900, 800, 600);
    // A rectangle on no screen keeps its size and moves to 100,150 from the screen's corner; with
    // one screen at -1280,0 that gives -1180,150.
    QTest::newRow("monitor gone") << QRect(3300, 60, 800, 600) << two << QRect(100, 150, 800, 600);
    QTest::newRow("below all") << QRect(10, 1100, 800, 600) << two << QRect(100, 150, 800, 600);
    QTest::newRow("screen left of origin") << QRect(3300, 60, 800, 600)
                                           << QList<QRect>{QRect(-1280, 0, 1280, 1024)}
                                           << QRect(-1180, 150, 800, 600);
    // A 90 by 90 screen gives the screen's own corner 0,0 instead, and with no screens at all the
    // rectangle is left as it is.
    QTest::newRow("tiny screen") << QRect(3300, 60, 800, 600) << QList<QRect>{QRect(0, 0, 90, 90)}
                                 << QRect(0, 0, 800, 600);
    QTest::newRow("no screens") << QRect(3300, 60, 800, 600) << QList<QRect>{} << QRect(3300, 60, 800, 600);
}

void TestMainWindow::offScreenRect()
{
    QFETCH(QRect, bounds);
    QFETCH(QList<QRect>, screens);
    QFETCH(QRect, expected);
    // The placement function takes the screen list as an argument, so no window or real screen is
    // involved.
    QCOMPARE(VisibleMainFormRect(bounds, screens), expected);
}

void TestMainWindow::webAddressIsASetting()
{
    // A web address stored in the settings replaces the default in the first-start message, with
    // "repository" appended after the address's own trailing slash.
    RegWriteString(ProgramKey, MakerWebAddressValue, QStringLiteral("https://models.example.org/"));
    auto window = Start();
    QVERIFY(window);
    QCOMPARE(FMessages.size(), 1);
    QVERIFY2(FMessages[0].Text.contains(QStringLiteral(
                 "Please go to\r\nhttps://models.example.org/repository\r\nfor instructions on how to create your "
                 "own repository database. ")),
             qPrintable(FMessages[0].Text));
}

// A settings file the user edited by hand keeps every line through a start and a close, in its
// order, with the program's own values beside them; the program reads its values after any line.
void TestMainWindow::startUpKeepsEveryLineOfTheSettings_data()
{
    QTest::addColumn<QByteArray>("atStart");
    QTest::addColumn<QByteArray>("inMiddle");
    QTest::addColumn<QByteArray>("atEnd");
    // Each row puts text before the header comment, between the section line and the program's
    // value, or after the last section; the odd lines are ones that look like an open quote or an
    // open section.
    QTest::newRow("lone quote at the start") << QByteArray("\"\n") << QByteArray() << QByteArray("\n");
    QTest::newRow("lone quote in the middle") << QByteArray() << QByteArray("\"\n") << QByteArray("\n");
    QTest::newRow("lone quote at the end") << QByteArray() << QByteArray() << QByteArray("\n\"");
    QTest::newRow("quote in a note") << QByteArray() << QByteArray("note: \"the path\n") << QByteArray("\n");
    QTest::newRow("unclosed section in the middle") << QByteArray() << QByteArray("[unclosed section\n") << QByteArray("\n");
    QTest::newRow("comments and blank lines") << QByteArray("; first\n\n") << QByteArray("# hash\n\n; semicolon\n")
                                              << QByteArray("\n; last\n\n");
    QTest::newRow("unknown section") << QByteArray("[Before]\nmine=1\n") << QByteArray()
                                     << QByteArray("\n[Unknown]\nfoo=bar\n");
    // In the file the key path is written with backslashes and %20 for each space, and this value
    // carries a quote that never closes.
    QTest::newRow("value holding a quote")
        << QByteArray() << QByteArray("SOFTWARE\\Quellomar\\Quellomar%20Corvanthe%20V1\\remark=say \"hi\n")
        << QByteArray("\n");
}

void TestMainWindow::startUpKeepsEveryLineOfTheSettings()
{
    QFETCH(QByteArray, atStart);
    QFETCH(QByteArray, inMiddle);
    QFETCH(QByteArray, atEnd);
    // The file is the row's pieces around a comment line, a [HKEY_CURRENT_USER] section holding
    // the web address value, and an [Other] section the program does not own.
    const QByteArray original = atStart
                                + "; settings kept by hand\n[HKEY_CURRENT_USER]\n" + inMiddle
                                + "SOFTWARE\\Quellomar\\Quellomar%20Corvanthe%20V1\\makerwebaddress=https://mirror.example\n"
                                  "\n[Other]\nuser=kept\n"
                                + atEnd;
    // The present settings file is kept and put back right after the close, ahead of the checks on
    // what was written.
    const QByteArray saved = ReadFile(RegistryFileName());
    PutSettingsFile(original);
    {
        auto window = Start();
        QVERIFY(window);
        // Read after the line: the first start's message names the address.
        QCOMPARE(FMessages.size(), 1);
        QVERIFY2(FMessages[0].Text.contains(QStringLiteral("https://mirror.example/repository")), qPrintable(FMessages[0].Text));
        window->close();
    }
    const QByteArray written = ReadFile(RegistryFileName());
    PutSettingsFile(saved);
    // An empty result from MissingLine is taken to mean every line of the original is still in the
    // written file.
    QCOMPARE(MissingLine(original, written), QByteArray());
    QMap<QString, QVariant> values;
    // The written text is parsed into keys that join section and path with slashes, so the
    // program's values can be checked beside the hand-kept [Other] one.
    ReadRegistryText(written, values);
    const QString program = QStringLiteral("HKEY_CURRENT_USER/SOFTWARE/Quellomar/Quellomar Corvanthe V1/");
    QCOMPARE(values.value(program + QStringLiteral("RepositoryDatabase/DBID")).toString(), QStringLiteral("evalrepository"));
    QCOMPARE(values.value(program + QStringLiteral("runningforthefirsttime")).toString(), QStringLiteral("0"));
    QCOMPARE(values.value(program + QStringLiteral("makerwebaddress")).toString(), QStringLiteral("https://mirror.example"));
    QCOMPARE(values.value(QStringLiteral("Other/user")).toString(), QStringLiteral("kept"));
}

// A settings file its owner made read-only is told of once, at start-up, and stays as it is; what
// the run changes in the settings holds until the program closes.
void TestMainWindow::readOnlySettingsAreToldOnceAndKept()
{
    const QString fileName = RegistryFileName();
    const QByteArray text = "; read-only by choice\n[HKEY_CURRENT_USER]\n"
                            "SOFTWARE\\Quellomar\\Quellomar%20Corvanthe%20V1\\makerwebaddress=https://mirror.example\n";
    const QByteArray saved = ReadFile(fileName);
    PutSettingsFile(text);
    // Only read rights are left, for owner, group and others.
    QVERIFY(QFile::setPermissions(fileName, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    // A message box runs a loop of its own: nothing else of the start may show meanwhile.
    bool open = false;
    bool overlapped = false;
    // A second hook replaces the first for this test: it marks a box as open while it delivers
    // posted events, and a message arriving during that time sets overlapped.
    const TMessageDialogHook previous =
        SetMessageDialogHook([&](const QString &, const QString &, const QString &Message, int Kind) {
            overlapped = overlapped || open;
            open = true;
            FMessages.append({Kind, Message});
            // Delivering posted events plays the part of the loop a real message box runs, so
            // queued start-up work gets its chance to show something meanwhile.
            QCoreApplication::sendPostedEvents();
            open = false;
            return int(mrOk);
        });
    // The guard undoes the test on any exit, failed checks included; write rights come back before
    // the file is rewritten, since PutSettingsFile would fail on a read-only file.
    const auto restore = qScopeGuard([&] {
        SetMessageDialogHook(previous);
        QFile::setPermissions(fileName, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        ForgetRegistryProblem();
        PutSettingsFile(saved);
    });
    {
        auto window = Start();
        QVERIFY(window);
        // Two messages: the read-only notice naming the file in native separators, then the
        // first-start notice, still using the address read from that file.
        QCOMPARE(FMessages.size(), 2);
        QVERIFY2(FMessages[0].Text.startsWith(QStringLiteral("The settings file \"%1\" is read-only.")
                                                  .arg(QDir::toNativeSeparators(fileName))),
                 qPrintable(FMessages[0].Text));
        QVERIFY(FMessages[1].Text.startsWith(QStringLiteral("No link to a repository database found.")));
        QVERIFY(FMessages[1].Text.contains(QStringLiteral("https://mirror.example/repository")));
        QCOMPARE(Unwrapped(window->lDatabase->text()), LocalRepositoryFolder + EvalSuffix);
        window->close();
    }
    // Closing adds no second read-only notice.
    QCOMPARE(FMessages.size(), 2);
    QVERIFY(!overlapped);
    // Values set during the run are still read back through the settings after the close, while
    // the file on disk stays byte for byte as it was.
    QCOMPARE(RegReadString(RepositoryKey, QStringLiteral("DBID"), QString()), QStringLiteral("evalrepository"));
    QCOMPARE(RegReadString(ProgramKey, QStringLiteral("runningforthefirsttime"), QString()), QStringLiteral("0"));
    QCOMPARE(ReadFile(fileName), text);
    // Others lose their rights; the owner's stay as they were.
    QCOMPARE(QFile::permissions(fileName) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser),
             QFileDevice::ReadOwner);
}

void TestMainWindow::brokenConnectionsFileLeavesStartUpRunning_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("count");      // the connections read
    QTest::addColumn<QString>("notRead"); // what the message says was not read
    QTest::newRow("cut inside a block") << QByteArray("\r\n<DBCONNECTION>\r\n<NAME>cut off\r\n<DBID>sqlite3") << 0
                                        << QStringLiteral("the stored database connection from line 2 on was not read.");
    QTest::newRow("cut behind a whole block")
        << QByteArray("\r\n<DBCONNECTIONS>\r\n<DBCONNECTION>\r\n<NAME>whole</NAME>\r\n<ID>2</ID>\r\n<DBID>sqlite3</DBID>"
                      "\r\n</DBCONNECTION>\r\n")
        << 1 << QStringLiteral("any stored database connection after line 7 was not read.");
}

void TestMainWindow::brokenConnectionsFileLeavesStartUpRunning()
{
    QFETCH(QByteArray, text);
    QFETCH(int, count);
    QFETCH(QString, notRead);
    // A program folder of its own, so that no other test meets the broken file.
    QTemporaryDir appDir;
    QVERIFY(appDir.isValid());
    const QString buildDir = qEnvironmentVariable("CORVANTHE_BUILD_DIR");
    // Only the definitions and template folders are copied, file by file and without sub-folders,
    // beside the broken dbconnections.xml.
    for (const QString &folder : {QStringLiteral("definitions"), QStringLiteral("localrepositoryschema")}) {
        const QDir source(buildDir + u'/' + folder);
        QVERIFY(QDir().mkpath(appDir.filePath(folder)));
        for (const QString &name : source.entryList(QDir::Files))
            QVERIFY(QFile::copy(source.filePath(name), appDir.filePath(folder + u'/' + name)));
    }
    QFile broken(appDir.filePath(QStringLiteral("dbconnections.xml")));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write(text);
    broken.close();
    // The program folder is switched for this start only and set back before any check, so a
    // failure cannot leave later tests pointed at the folder QTemporaryDir deletes at the end.
    SetAppFolder(appDir.path() + u'/');
    auto window = Start();
    SetAppFolder(buildDir + u'/');
    QVERIFY(window);
    QCOMPARE(window->DBConnections->FileName, appDir.filePath(QStringLiteral("dbconnections.xml")));
    QCOMPARE(window->DBConnections->Count(), count);
    // The user learns what was not read, and the start goes on.
    QCOMPARE(FMessages.size(), 2);
    // The message joins the native path of the file with the row's notRead text after a colon and
    // a space.
    QCOMPARE(FMessages[0].Text, QStringLiteral("The file \"%1\" is cut off: ")
                                        .arg(QDir::toNativeSeparators(appDir.filePath(QStringLiteral("dbconnections.xml"))))
                                    + notRead);
    QVERIFY(FMessages[1].Text.startsWith(QStringLiteral("No link to a repository database found.")));
    QVERIFY(Unwrapped(window->lDatabase->text()).endsWith(EvalSuffix));
}

// The user's own connections file is read at start-up even when the program folder has none.
void TestMainWindow::userConnectionsFileIsLoaded()
{
    // The program folder has no connections file, so any connection found must come from the
    // user's own.
    QVERIFY(!QFileInfo::exists(AppFolder() + QStringLiteral("dbconnections.xml")));
    {
        // A list holding one sqlite3 connection named Sales is saved with SaveToFile and released
        // before the window starts.
        TQVRDBConnectionsList List;
        auto *C = new TQVRStoredDBConnection(&List);
        List.Add(C);
        C->SetName(QStringLiteral("Sales"));
        C->SetID(List.NextID());
        C->SetDBID(QStringLiteral("sqlite3"));
        List.SaveToFile();
    }
    auto window = Start();
    QVERIFY(window);
    QCOMPARE(window->DBConnections->Count(), 1);
    QCOMPARE(window->DBConnections->Items(0)->GetName(), QStringLiteral("Sales"));
    QFile::remove(DefaultUserDBConnectionsFile());
}

void TestMainWindow::commandButtonsLogOn_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("key");
    // Rows with key 0 click the button; the others focus it and press Return, or keypad Enter.
    QTest::newRow("users") << QStringLiteral("bManageUsers") << 0;
    QTest::newRow("projects") << QStringLiteral("bManageProjects") << 0;
    QTest::newRow("admin password") << QStringLiteral("bChangeAdminPassword") << 0;
    // Enter presses the focused command, whichever it is.
    QTest::newRow("projects, Enter") << QStringLiteral("bManageProjects") << int(Qt::Key_Return);
    QTest::newRow("admin password, keypad Enter") << QStringLiteral("bChangeAdminPassword") << int(Qt::Key_Enter);
}

void TestMainWindow::commandButtonsLogOn()
{
    QFETCH(QString, button);
    QFETCH(int, key);
    auto window = Start();
    QVERIFY(window);
    FMessages.clear();
    // Each press logs on afresh, to the repository of the window's settings; cancelling the
    // log-on ends the command with nothing else shown and nothing remembered.
    for (int press = 0; press < 2; ++press) {
        QString info;
        bool shown = false;
        // A zero-time timer fires inside the modal dialog's own event loop, once the dialog is the
        // active modal widget; a new one is armed for each press because each fires once.
        QTimer::singleShot(0, this, [&] {
            auto *form = qobject_cast<TFormRepositoryLogIn *>(QApplication::activeModalWidget());
            if (!form)
                return;
            shown = true;
            info = form->QVRInfoLabel1->Caption();
            form->eUserName->setText(QStringLiteral("admin"));
            form->bCancel->click();
        });
        auto *pressed = window->findChild<QPushButton *>(button);
        if (key) {
            pressed->setFocus();
            // Keypad Enter is sent with KeypadModifier, as a keypad sends it; Return is sent
            // without one.
            QTest::keyClick(pressed, Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        } else {
            pressed->click();
        }
        QVERIFY2(shown, "no log-on dialog");
        // The dialog's info names the local repository, since the window's settings still hold the
        // evaluation link.
        QVERIFY(info.endsWith(QStringLiteral("for the standard (local) repository for evaluation purposes.")));
        QCOMPARE(Texts(), QStringList());
        QVERIFY(!QApplication::activeModalWidget());
        QCOMPARE(RegReadString(ProgramKey + QStringLiteral("\\RepositoryLogin"), QStringLiteral("RepositoryUserName"),
                               QStringLiteral("<none>")),
                 QStringLiteral("<none>"));
    }
}

void TestMainWindow::setupButtonOpensSetupDialog()
{
    auto window = Start();
    QVERIFY(window);
    FMessages.clear();
    bool shown = false;
    // As with the log-on, the timer runs inside the dialog's loop and cancels it; cancelling must
    // leave the label, the stored DBID and the message list unchanged.
    QTimer::singleShot(0, this, [&shown] {
        if (auto *form = qobject_cast<TFormSetupRepositoryDatabaseConnection *>(QApplication::activeModalWidget())) {
            shown = true;
            form->bCancel->click();
        }
    });
    const QString before = window->lDatabase->text();
    window->bRepositoryConfiguration->click();
    QVERIFY(shown);
    QCOMPARE(Texts(), QStringList());
    QCOMPARE(window->lDatabase->text(), before);
    QCOMPARE(RegReadString(RepositoryKey, QStringLiteral("DBID"), QString()), QStringLiteral("evalrepository"));
}

void TestMainWindow::repositoryLineWraps()
{
    const QString folder = QStringLiteral("/home/someone/.local/share/a-rather-long-folder-name/and-another-one/"
                                          "Quellomar/Repository/");
    // A long path gets zero-width break points at a width of 60; taking them out gives back the
    // exact path, and at least one is inserted.
    const QString wrapped = WrapRepositoryText(folder, 60);
    QCOMPARE(Unwrapped(wrapped), folder);
    QVERIFY(wrapped.count(QChar(0x200B)) >= 1);
    // Text that needs no break comes back unchanged.
    QCOMPARE(WrapRepositoryText(QStringLiteral("models on dbhost"), 60), QStringLiteral("models on dbhost"));
    // A line never ends in a delimiter the text did not have.
    QCOMPARE(WrapRepositoryText(QStringLiteral("C:\\data\\repo"), 60), QStringLiteral("C:\\data\\repo"));
}

void TestMainWindow::hexToColor_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("expected"); // invalid: raises
    // Six hex digits give red, green and blue pairs, so 20 42 88 is 32, 66, 136; a leading # is
    // allowed and letters may be either case.
    QTest::newRow("version colour") << QStringLiteral("204288") << QColor(32, 66, 136);
    QTest::newRow("with hash") << QStringLiteral("#FF0a00") << QColor(255, 10, 0);
    // An invalid QColor marks a row that must raise: a non-hex digit, four digits, a sign in front
    // of a pair, or an empty string.
    QTest::newRow("not hex") << QStringLiteral("20428G") << QColor();
    QTest::newRow("short") << QStringLiteral("2042") << QColor();
    QTest::newRow("signed pair") << QStringLiteral("+1FFFF") << QColor();
    QTest::newRow("empty") << QString() << QColor();
}

void TestMainWindow::hexToColor()
{
    QFETCH(QString, text);
    QFETCH(QColor, expected);
    if (expected.isValid()) {
        QCOMPARE(HexToColor(text), expected);
        return;
    }
    // QVERIFY_THROWS_EXCEPTION fails unless an EQVRException comes out of the call.
    QVERIFY_THROWS_EXCEPTION(EQVRException, HexToColor(text));
}

void TestMainWindow::splashWindow()
{
    // The splash is made from the drawn picture with version 1.0.2; window and image are 485 by
    // 305, and the version text uses 32, 66, 136, the colour tested above.
    const QPixmap picture = DrawSplashPicture();
    TFormSTDSplash splash(nullptr, QStringLiteral("1.0.2"), picture);
    QCOMPARE(splash.size(), QSize(485, 305));
    QCOMPARE(splash.lVersion->text(), QStringLiteral("Version 1.0.2"));
    QCOMPARE(splash.lVersion->palette().color(QPalette::WindowText), QColor(32, 66, 136));
    QCOMPARE(splash.Image->pixmap().size(), QSize(485, 305));
    QVERIFY(!splash.Timer->isActive());
    // The timer closes the window once it is shown.
    QSignalSpy finished(&splash, &QDialog::finished);
    splash.show();
    QTRY_COMPARE(finished.size(), 1);
    QVERIFY(!splash.Timer->isActive());
    QVERIFY(!splash.isVisible());
    // The modal form returns by itself.
    ShowSplash(QStringLiteral("1.0.2"), picture);
}

// QTEST_MAIN makes the application object the widgets need and runs the slots; the moc include
// supplies the meta-object for the class declared in this file.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
