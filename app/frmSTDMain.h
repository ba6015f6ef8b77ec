#pragma once

// The base main window of the maker's programs: the application identity, the splash window, the
// stored database connections, the first-show initialisation, the window bounds and application
// font kept in the registry, and the closing.

#include "zSettingsList.h"

#include <QList>
#include <QMainWindow>
#include <QMargins>
#include <QPixmap>
#include <QRect>
#include <QStringList>
#include <QTimer>

#include <memory>

class QAction;
class QFileDialog;
class QScreen;
class QMenu;
class QStatusBar;
class QToolBar;
class TQVRDBConnectionsList;

// The main window's bounds as the registry keeps them.
struct TMainFormBounds
{
    int Left = 100;
    int Top = 150;
    int Width = 1053;
    int Height = 755;
    int WindowState = 0; // 0 normal, 1 minimised, 2 maximised
};

// The stored bounds with the reading rules applied: negative left and top become 0, a width below
// 300 becomes 500, a height below 300 becomes 300.
TMainFormBounds ClampMainFormBounds(const TMainFormBounds &Stored);
// Where a window of the given bounds can be seen: the bounds themselves when they overlap one of
// the screens, otherwise the default place on the first screen with the same size, so that a
// window stored on a monitor that is gone never opens out of reach.
QRect VisibleMainFormRect(const QRect &Bounds, const QList<QRect> &Screens);

class TFormSTDMain : public QMainWindow
{
    Q_OBJECT
public:
    explicit TFormSTDMain(QWidget *Parent = nullptr);
    ~TFormSTDMain() override;

    std::unique_ptr<TQVRDBConnectionsList> DBConnections;
    QStringList Switches;
    TQVRSettingsList SwitchValues;
    bool ShowStatusBar = false;
    bool FirstShow = true;
    // The file dialogs, made when first asked for: no command of this program uses them, and
    // making them is most of the work of starting.
    QFileDialog *OpenDialog();
    QFileDialog *SaveDialog();

    QMenu *mnuTools = nullptr;
    QAction *mnuManageDBConnections = nullptr;
    QMenu *mnuHelp = nullptr;
    QAction *mnuHelpIndex = nullptr;
    QAction *N1 = nullptr;
    QAction *mnuCheckForUpdates = nullptr;
    QAction *N2 = nullptr;
    QAction *mnuAbout = nullptr;
    QStatusBar *StatusBar = nullptr;
    QToolBar *ToolBar = nullptr;
    QPixmap imgSplash;

    virtual void RegisterFileAssociation();
    // Moves, and if need be shrinks, the window in the normal state so that it and its frame
    // lie inside the available screen area. It runs again whenever the window system tells of
    // another frame, and when the window's screen, its free area or its scale changes.
    void KeepInsideScreen();
    // The room the client area may take on the screen is Room: the window's smallest size is
    // held within it, so that the whole window can stay inside the screen.
    virtual void FitMinimumSize(const QSize &Room) {}
    virtual void AfterFirstShow();
    virtual void BeforeParseSwitches() {}
    virtual void AfterParseSwitches() {}
    virtual void ProcessCommandLine();
    virtual void AfterInitialize() {}
    virtual void SetApplicationIdentity() {}
    virtual void LoadSettings() {}
    virtual void SaveSettings() {}
    virtual void UpdateControls();
    virtual void UpdateCaption();

    void ReadWindowBounds();
    void WriteWindowBounds();
    void ReadAppFont();
    void WriteAppFont();
    void ApplyAppFont();

    // True once the handling that follows the first show has run.
    bool AfterFirstShowDone() const { return FAfterFirstShowDone; }

public slots:
    void setVisible(bool Visible) override;

protected:
    // The construction steps that call the window's own operations (the identity, the splash,
    // the stored connections); the most derived constructor calls it first, because a base
    // constructor cannot reach the overrides.
    void CreateForm();

    virtual void DoShow();
    virtual void DoClose();
    void closeEvent(QCloseEvent *Event) override;
    bool event(QEvent *Event) override;

    void mnuAboutClick();
    void mnuHelpIndexClick();
    // F10: the first menu opens with its first item selected.
    void OpenMenuFromKeyboard();

private:
    void FirstShowInitialize();
    void WMAfterFirstShow();
    // Tells, once, why the settings are not stored.
    void ShowRegistryProblem();
    void WatchScreen(QScreen *Screen);
    void CheckFrame();

    bool FAfterFirstShowDone = false;
    bool FAfterFirstShowQueued = false;
    bool FRegistryProblemShown = false;
    QFileDialog *FOpenDialog = nullptr;
    QFileDialog *FSaveDialog = nullptr;
    // The frame the window system told of last; a new one makes the window fit again.
    QMargins FKnownFrame;
    bool FFrameCheckQueued = false;
    // Looks for the frame a while after the window is shown: on X11 Qt learns of it with no event
    // of its own, and where the window manager framed it without moving it, none follows.
    QTimer *FFrameWatch = nullptr;
    int FFrameWatchTicks = 0;
    QScreen *FWatchedScreen = nullptr;
    // The bounds the window was asked to have as it opened.
    QRect FWantedBounds;
};
