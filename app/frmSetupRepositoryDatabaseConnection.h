#pragma once

// The administrator chooses the database system of the repository and enters its connection
// parameters; OK stores them under the registry key "RepositoryDatabase".

#include "frmSTDDialog.h"

class QFrame;
class QTabWidget;
class QWidget;
class TQVRInfoLabel;
class TQVRSettingsList;
class TFrameLoadDatabase;

// The system offered when no repository is configured.
extern const QString DefaultRepositoryDBID;
// Shown on OK when no keychain kept the password typed.
extern const QString PasswordNotStoredMessage;

class TFormSetupRepositoryDatabaseConnection : public TFormSTDDialog
{
    Q_OBJECT
public:
    explicit TFormSetupRepositoryDatabaseConnection(QWidget *Owner);

    TQVRInfoLabel *QVRInfoLabel1 = nullptr;
    QTabWidget *PageControl1 = nullptr;
    QWidget *tsRepositoryDatabase = nullptr;
    QFrame *pRepositoryDatabase = nullptr;
    TFrameLoadDatabase *Frame = nullptr;

    void LoadControls() override;
    void SaveControls() override;
    void FrameChanged(TQVRSettingsList *Parameters);

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    void pMainResize();
};

// "definitions/repositorydatabases.txt" in the program folder.
QString RepositoryDatabasesFileName();
// The DBMS names of the systems that may hold a repository; raises when the file is missing.
QStringList LoadRepositoryDatabases();

// True when the dialog was closed with OK.
bool ExecuteSetupRepositoryDatabaseConnection();
