#include "frmSTDMain.h"

#include "frmCheckForUpdates.h"
#include "frmManageDBConnections.h"
#include "frmProgress.h"
#include "frmSTDAbout.h"
#include "frmSTDSplash.h"
#include "zDialogs.h"
#include "zGlobals.h"
#include "zGraphicUtils.h"
#include "zMiscUtils.h"
#include "zRegistryUtils.h"
#include "zStoredDBConnection.h"
#include "zStringUtils.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QToolBar>
#include <QWindow>

namespace {

const QString ValueLeft = QStringLiteral("mainformleft");
const QString ValueTop = QStringLiteral("mainformtop");
const QString ValueWidth = QStringLiteral("mainformwidth");
const QString ValueHeight = QStringLiteral("mainformheight");
const QString ValueWindowState = QStringLiteral("mainformwindowstate");
const QString ValuePixRelative = QStringLiteral("mainformpixrelative");
const QString ValueUseAppFont = QStringLiteral("useappfont");
const QString ValueAppFont = QStringLiteral("appfont");
const QString ValueFirstTime = QStringLiteral("runningforthefirsttime");
// How many pixels short of the screen's free area a window still counts as filling it.
constexpr int ScreenFilledTolerance = 2;
// How long (in 100 ms ticks) a shown window keeps looking for the frame the window manager draws.
constexpr int FrameWatchTicks = 50;

QList<QRect> ScreenBounds()
{
    QList<QRect> screens;
    for (const QScreen *screen : QGuiApplication::screens())
        screens << screen->availableGeometry();
    return screens;
}

} // namespace

TMainFormBounds ClampMainFormBounds(const TMainFormBounds &Stored)
{
    TMainFormBounds bounds = Stored;
    if (bounds.Left < 0)
        bounds.Left = 0;
    if (bounds.Top < 0)
        bounds.Top = 0;
    if (bounds.Width < 300)
        bounds.Width = 500;
    if (bounds.Height < 300)
        bounds.Height = 300;
    return bounds;
}

QRect VisibleMainFormRect(const QRect &Bounds, const QList<QRect> &Screens)
{
    if (Screens.isEmpty())
        return Bounds;
    for (const QRect &screen : Screens)
        if (screen.intersects(Bounds))
            return Bounds;
    const TMainFormBounds defaults;
    const QRect first = Screens.first();
    QPoint topLeft = first.topLeft() + QPoint(defaults.Left, defaults.Top);
    // A screen smaller than the default offset still shows the window's corner.
    if (!first.contains(topLeft))
        topLeft = first.topLeft();
    return QRect(topLeft, Bounds.size());
}

TFormSTDMain::TFormSTDMain(QWidget *Parent) : QMainWindow(Parent)
{
    setObjectName(QStringLiteral("FormSTDMain"));
    if (!MainForm())
        SetMainForm(this);

    auto *menus = menuBar();
    mnuTools = menus->addMenu(QStringLiteral("&Tools"));
    mnuManageDBConnections = mnuTools->addAction(QStringLiteral("&Manage database connections..."));
    mnuHelp = menus->addMenu(QStringLiteral("&Help"));
    mnuHelpIndex = mnuHelp->addAction(QStringLiteral("&Help index..."));
    N1 = mnuHelp->addSeparator();
    mnuCheckForUpdates = mnuHelp->addAction(QStringLiteral("&Check for updates..."));
    N2 = mnuHelp->addSeparator();
    mnuAbout = mnuHelp->addAction(QStringLiteral("&About"));
    // F10 reaches the menu, as on Windows; Alt with a menu's letter opens that menu.
    auto *menuKey = new QAction(this);
    menuKey->setObjectName(QStringLiteral("actMenuKey"));
    menuKey->setShortcut(Qt::Key_F10);
    menuKey->setShortcutContext(Qt::WindowShortcut);
    addAction(menuKey);
    connect(menuKey, &QAction::triggered, this, &TFormSTDMain::OpenMenuFromKeyboard);
    connect(mnuAbout, &QAction::triggered, this, [this] {
        RunShowingErrors([&] { mnuAboutClick(); });
    });
    // Hidden in this program (UpdateControls); the commands are complete all the same.
    connect(mnuManageDBConnections, &QAction::triggered, this, [this] {
        RunShowingErrors([&] {
            if (DBConnections)
                ManageDBConnectionsCommand(this, *DBConnections);
        });
    });
    connect(mnuCheckForUpdates, &QAction::triggered, this, [] {
        RunShowingErrors([&] { CheckForUpdates(true); });
    });
    connect(mnuHelpIndex, &QAction::triggered, this, [this] {
        RunShowingErrors([&] { mnuHelpIndexClick(); });
    });

    ToolBar = new QToolBar(this);
    ToolBar->setObjectName(QStringLiteral("ToolBar"));
    ToolBar->setMovable(false);
    addToolBar(ToolBar);
    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    setStatusBar(StatusBar);
    StatusBar->hide();
    imgSplash = DrawSplashPicture();

    AppFont = new QFont(font());
    MainFormPixRelative = 0;
    RunningForTheFirstTime = false;
    FirstShow = true;
    // Learnt in the middle of a read or write, told once that is over; at start-up before the
    // start's own messages, and not in a loop of its own beside them.
    SetRegistryProblemHandler([this](const QString &) {
        if (FAfterFirstShowDone)
            QMetaObject::invokeMethod(this, &TFormSTDMain::ShowRegistryProblem, Qt::QueuedConnection);
    });
}

TFormSTDMain::~TFormSTDMain()
{
    SetRegistryProblemHandler(nullptr);
    DBConnections.reset();
    delete AppFont;
    AppFont = nullptr;
    delete HelpRouter;
    HelpRouter = nullptr;
    delete ProgressForm.data();
    if (MainForm() == this)
        SetMainForm(nullptr);
}

void TFormSTDMain::CreateForm()
{
    SetApplicationIdentity();
    ShowStatusBar = false;
    DBConnections = std::make_unique<TQVRDBConnectionsList>();
    ShowSplash(AppVersion, imgSplash);
    delete HelpRouter;
    HelpRouter = new THelpRouter(AppFolder() + HelpFileName);
    // Every failure that reaches the event loop is shown in the error box by the application
    // object (TQVRApplication); handlers of this window catch their own as well.
}

QFileDialog *TFormSTDMain::OpenDialog()
{
    if (!FOpenDialog) {
        FOpenDialog = new QFileDialog(this);
        FOpenDialog->setObjectName(QStringLiteral("OpenDialog"));
    }
    return FOpenDialog;
}

QFileDialog *TFormSTDMain::SaveDialog()
{
    if (!FSaveDialog) {
        FSaveDialog = new QFileDialog(this);
        FSaveDialog->setObjectName(QStringLiteral("SaveDialog"));
        FSaveDialog->setAcceptMode(QFileDialog::AcceptSave);
    }
    return FSaveDialog;
}

void TFormSTDMain::RegisterFileAssociation()
{
    // This program names no document file type.
}

void TFormSTDMain::AfterFirstShow()
{
    CopySampleFiles();
}

void TFormSTDMain::ProcessCommandLine()
{
    const QStringList arguments = QCoreApplication::arguments();
    for (int i = 1; i + 1 < arguments.size(); ++i) {
        const QString argument = arguments.at(i);
        if (!argument.startsWith(QLatin1Char('-')))
            continue;
        const QString name = argument.mid(1);
        for (const QString &known : Switches)
            if (SameText(known, name)) {
                SwitchValues.SetValue(known, arguments.at(i + 1));
                ++i;
                break;
            }
    }
}

void TFormSTDMain::UpdateControls()
{
    UpdateCaption();
    // The connection manager, the help index and the update check belong to other programs of
    // the maker; this one offers the About box only.
    mnuTools->menuAction()->setVisible(false);
    mnuHelpIndex->setVisible(false);
    N1->setVisible(false);
    mnuCheckForUpdates->setVisible(false);
    N2->setVisible(false);
}

void TFormSTDMain::UpdateCaption()
{
    setWindowTitle(AppName + QStringLiteral("  ") + AppVersion);
    QCoreApplication::setApplicationName(AppName);
}

void TFormSTDMain::ReadWindowBounds()
{
    if (AppRegistryKey.isEmpty())
        return;
    TRegistry reg;
    if (!reg.OpenKey(AppRegistryKeyFromRoot(), true))
        return;
    TMainFormBounds stored;
    stored.Left = RegReadIntegerDef(reg, ValueLeft, stored.Left);
    stored.Top = RegReadIntegerDef(reg, ValueTop, stored.Top);
    stored.Width = RegReadIntegerDef(reg, ValueWidth, stored.Width);
    stored.Height = RegReadIntegerDef(reg, ValueHeight, stored.Height);
    stored.WindowState = RegReadIntegerDef(reg, ValueWindowState, stored.WindowState);
    const TMainFormBounds bounds = ClampMainFormBounds(stored);

    setWindowState(Qt::WindowMaximized);
    switch (bounds.WindowState) {
    case 1:
        setWindowState(Qt::WindowMinimized);
        break;
    case 2:
        setWindowState(Qt::WindowMaximized);
        break;
    default:
        setWindowState(Qt::WindowNoState);
        break;
    }
    if (windowState() == Qt::WindowNoState) {
        // The values are the client area's, as written at closing, so that the window opens
        // exactly where it was; on a smaller screen it is kept inside what the screen offers.
        const QRect rect = VisibleMainFormRect(QRect(bounds.Left, bounds.Top, bounds.Width, bounds.Height),
                                               ScreenBounds());
        FWantedBounds = rect;
        FitMinimumSize(AvailableAreaFor(rect).marginsRemoved(WindowFrameMargins(this)).size());
        // The smallest size the layout gives the window now, not once the event loop runs.
        layout()->activate();
        PlaceInsideScreen(this, rect, true);
    }
}

void TFormSTDMain::KeepInsideScreen()
{
    // Once the window system has framed the window, the frame must fit as well.
    if (windowState() != Qt::WindowNoState || !isVisible())
        return;
    FitMinimumSize(AvailableAreaFor(frameGeometry()).marginsRemoved(WindowFrameMargins(this)).size());
    layout()->activate();
    PlaceInsideScreen(this, geometry(), true);
}

bool TFormSTDMain::event(QEvent *Event)
{
    const bool result = QMainWindow::event(Event);
    switch (Event->type()) {
    case QEvent::Show:
        if (windowHandle() && !FWatchedScreen) {
            connect(windowHandle(), &QWindow::screenChanged, this, [this](QScreen *Screen) {
                WatchScreen(Screen);
                KeepInsideScreen();
            });
            WatchScreen(windowHandle()->screen());
        }
        [[fallthrough]];
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::WindowStateChange:
    case QEvent::WindowActivate:
    case QEvent::Paint:
        // The window system tells of the frame it draws some time after the window is shown
        // (on X11 once the window manager has taken the window in, with no event of its own),
        // and again when it draws another one. The window is fitted once this event is over.
        if (!FFrameCheckQueued && isVisible() && WindowFrameMargins(this) != FKnownFrame) {
            FFrameCheckQueued = true;
            QMetaObject::invokeMethod(this, &TFormSTDMain::CheckFrame, Qt::QueuedConnection);
        }
        if (Event->type() == QEvent::Show) {
            if (!FFrameWatch) {
                FFrameWatch = new QTimer(this);
                FFrameWatch->setInterval(100);
                connect(FFrameWatch, &QTimer::timeout, this, [this] {
                    CheckFrame();
                    // The window manager may place the window once more as it takes it in.
                    if (isVisible() && !AvailableAreaFor(frameGeometry()).contains(frameGeometry()))
                        KeepInsideScreen();
                    if (++FFrameWatchTicks >= FrameWatchTicks)
                        FFrameWatch->stop();
                });
            }
            FFrameWatchTicks = 0;
            FFrameWatch->start();
        }
        break;
    default:
        break;
    }
    return result;
}

void TFormSTDMain::CheckFrame()
{
    FFrameCheckQueued = false;
    if (!isVisible() || WindowFrameMargins(this) == FKnownFrame)
        return;
    FKnownFrame = WindowFrameMargins(this);
    KeepInsideScreen();
}

void TFormSTDMain::WatchScreen(QScreen *Screen)
{
    if (FWatchedScreen)
        disconnect(FWatchedScreen, nullptr, this, nullptr);
    FWatchedScreen = Screen;
    if (!Screen)
        return;
    // A panel that comes or goes, a new resolution or another scale.
    connect(Screen, &QScreen::availableGeometryChanged, this, &TFormSTDMain::KeepInsideScreen);
    connect(Screen, &QScreen::logicalDotsPerInchChanged, this, &TFormSTDMain::KeepInsideScreen);
}

void TFormSTDMain::WriteWindowBounds()
{
    if (AppRegistryKey.isEmpty())
        return;
    TRegistry reg;
    if (!reg.OpenKey(AppRegistryKeyFromRoot(), true))
        return;
    QRect bounds = geometry();
    // Where the window is as wide (or as high) as the screen lets it be, and was asked to be
    // larger, the screen set that size, not the user: the size asked for stays, so that a run on
    // a smaller screen or at a larger scale does not shrink the next one.
    if (windowState() == Qt::WindowNoState && FWantedBounds.isValid()) {
        const QRect frame = frameGeometry();
        const QRect area = AvailableAreaFor(frame);
        if (frame.width() >= area.width() - ScreenFilledTolerance && FWantedBounds.width() > bounds.width()) {
            bounds.setLeft(FWantedBounds.left());
            bounds.setWidth(FWantedBounds.width());
        }
        if (frame.height() >= area.height() - ScreenFilledTolerance && FWantedBounds.height() > bounds.height()) {
            bounds.setTop(FWantedBounds.top());
            bounds.setHeight(FWantedBounds.height());
        }
    }
    reg.WriteInteger(ValueLeft, bounds.x());
    reg.WriteInteger(ValueTop, bounds.y());
    reg.WriteInteger(ValueWidth, bounds.width());
    reg.WriteInteger(ValueHeight, bounds.height());
    int state = 0;
    if (windowState() & Qt::WindowMinimized)
        state = 1;
    else if (windowState() & Qt::WindowMaximized)
        state = 2;
    reg.WriteInteger(ValueWindowState, state);
}

void TFormSTDMain::ReadAppFont()
{
    if (AppRegistryKey.isEmpty())
        return;
    TRegistry reg;
    if (!reg.OpenKey(AppRegistryKeyFromRoot(), true))
        return;
    MainFormPixRelative = RegReadIntegerDef(reg, ValuePixRelative, 0);
    UseAppFont = RegReadBoolDef(reg, ValueUseAppFont, false);
    TFont font = TFont::FromQFont(this->font());
    const QString text = RegReadStringDef(reg, ValueAppFont, FontToString(font));
    StringToFont(text, font);
    *AppFont = font.ToQFont();
}

void TFormSTDMain::WriteAppFont()
{
    if (AppRegistryKey.isEmpty() || !AppFont)
        return;
    TRegistry reg;
    if (!reg.OpenKey(AppRegistryKeyFromRoot(), true))
        return;
    reg.WriteInteger(ValuePixRelative, MainFormPixRelative);
    reg.WriteBool(ValueUseAppFont, UseAppFont);
    reg.WriteString(ValueAppFont, FontToString(TFont::FromQFont(*AppFont)));
}

void TFormSTDMain::ApplyAppFont()
{
    if (UseAppFont && AppFont) {
        setFont(*AppFont);
    } else {
        TFont system;
        SetIconTitleFont(system);
        setFont(system.ToQFont());
    }
    ApplyAppFontToComponent(this);
}

void TFormSTDMain::setVisible(bool Visible)
{
    if (Visible && !isVisible())
        DoShow();
    QMainWindow::setVisible(Visible);
    if (Visible && !FAfterFirstShowQueued && !FirstShow) {
        // What follows the first show waits until the window is on the screen, and runs once.
        FAfterFirstShowQueued = true;
        QMetaObject::invokeMethod(this, &TFormSTDMain::WMAfterFirstShow, Qt::QueuedConnection);
    }
}

void TFormSTDMain::DoShow()
{
    if (!FirstShow)
        return;
    FirstShow = false;
    // The rest of the initialisation is skipped; the user learns why, and the program runs on.
    RunShowingErrors([&] { FirstShowInitialize(); });
}

void TFormSTDMain::FirstShowInitialize()
{
    InitDataFolder();
    RegisterFileAssociation();
    ReadWindowBounds();
    ReadAppFont();
    if (!AppRegistryKey.isEmpty())
        RunningForTheFirstTime = RegReadString(AppRegistryKey, ValueFirstTime, QStringLiteral("1"))
                                 == QLatin1String("1");
    ApplyAppFont();
    ToolBar->setFixedHeight(36);
    LoadSettings();
    StatusBar->setVisible(ShowStatusBar);
    // The list reads the user's own copy before the one installed with the program; a file it
    // cannot read is reported and the start goes on with an empty list.
    if (DBConnections) {
        DBConnections->FileName = AppFolder() + QStringLiteral("dbconnections.xml");
        RunShowingErrors([&] { DBConnections->LoadFromFile(); });
    }
    UpdateControls();
    UpdateCaption();
    AfterInitialize();
}

void TFormSTDMain::WMAfterFirstShow()
{
    KeepInsideScreen();
    // Before the start-up's own messages, which may speak of settings it stores.
    ShowRegistryProblem();
    RunShowingErrors([&] { AfterFirstShow(); });
    FAfterFirstShowDone = true;
    ShowRegistryProblem();
}

void TFormSTDMain::ShowRegistryProblem()
{
    const QString problem = RegistryProblem();
    if (FRegistryProblemShown || problem.isEmpty())
        return;
    FRegistryProblemShown = true;
    ShowErrorMessage(problem);
}

void TFormSTDMain::DoClose()
{
    SaveSettings();
    if (AppRegistryKey.isEmpty())
        return;
    RegWriteString(AppRegistryKey, ValueFirstTime, QStringLiteral("0"));
    WriteAppFont();
    WriteWindowBounds();
}

void TFormSTDMain::closeEvent(QCloseEvent *Event)
{
    QMainWindow::closeEvent(Event);
    if (!Event->isAccepted())
        return;
    // The window closes all the same; the user learns what was not stored.
    RunShowingErrors([&] { DoClose(); });
}

void TFormSTDMain::mnuAboutClick()
{
    TFormSTDAbout about(this);
    about.exec();
}

void TFormSTDMain::OpenMenuFromKeyboard()
{
    const auto firstShown = [](const QList<QAction *> &Actions) -> QAction * {
        for (QAction *action : Actions)
            if (action->isVisible() && action->isEnabled() && !action->isSeparator())
                return action;
        return nullptr;
    };
    QAction *menu = firstShown(menuBar()->actions());
    if (!menu || !menu->menu())
        return;
    menuBar()->setActiveAction(menu);
    if (QAction *item = firstShown(menu->menu()->actions()))
        menu->menu()->setActiveAction(item);
}

void TFormSTDMain::mnuHelpIndexClick()
{
    if (HelpRouter)
        HelpRouter->ShowIndex();
}
