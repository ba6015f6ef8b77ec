#pragma once

// The program's main window: the line that names the repository database and the four command
// buttons.

#include "frmSTDMain.h"

class QFrame;
class QGroupBox;
class QLabel;
class QPushButton;
class QScrollArea;
class TTargetDatabases;

// Every definition file of the definitions folder, while the main window lives (the list its
// stored connections read).
extern TTargetDatabases *TargetDatabases;

// The registry value (under the program's key) that holds the maker's web address; the first-run
// message points to its "/repository" page.
extern const QString MakerWebAddressValue;
QString MakerWebAddressSetting();

// The messages that follow the first show.
QString NoRepositoryMessage();
QString EvaluationRepositoryMessage();
// A connection text with break opportunities after the path delimiter that follows every Limit
// characters, so that a long folder wraps in the repository line; the text itself is unchanged.
QString WrapRepositoryText(const QString &Text, int Limit);
// The repository line for the given settings.
QString RepositoryDescription(const TQVRSettingsList &Settings);

class TFormMain : public TFormSTDMain
{
    Q_OBJECT
public:
    explicit TFormMain(QWidget *Parent = nullptr);
    ~TFormMain() override;

    TQVRSettingsList RepositorySettings;

    QFrame *pTop = nullptr;
    QLabel *lHeader = nullptr;
    QFrame *pDatabase = nullptr;
    QLabel *lDatabase = nullptr;
    // The command groups, in a scroll area that scrolls only where the screen has no room for
    // all of them.
    QScrollArea *sbTabs = nullptr;
    QFrame *pTabs = nullptr;
    QGroupBox *gbRepositoryConfiguration = nullptr;
    QGroupBox *gbManageUsers = nullptr;
    QGroupBox *gbManageProjects = nullptr;
    QGroupBox *gbChangeAdminPassword = nullptr;
    QPushButton *bRepositoryConfiguration = nullptr;
    QPushButton *bManageUsers = nullptr;
    QPushButton *bManageProjects = nullptr;
    QPushButton *bChangeAdminPassword = nullptr;
    QLabel *lRepositoryConfiguration = nullptr;
    QLabel *lManageUsers = nullptr;
    QLabel *lManageProjects = nullptr;
    QLabel *lChangeAdminPassword = nullptr;

    void SetApplicationIdentity() override;
    void LoadSettings() override;
    void AfterFirstShow() override;
    void UpdateControls() override;

    void pTabsResize();
    void FitMinimumSize(const QSize &Room) override;

    void bRepositoryConfigurationClick();
    void bManageUsersClick();
    void bManageProjectsClick();
    void bChangeAdminPasswordClick();

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    QGroupBox *AddCommand(const QString &Name, const QString &Caption, const QString &Description,
                          QPushButton *&Button, QLabel *&Label, void (TFormMain::*Handler)());
    std::unique_ptr<TTargetDatabases> FOwnTargetDatabases;
};
