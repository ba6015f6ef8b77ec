#pragma once

// The project dialog: one project's name, description and file name, and the permission of
// every user on it.

#include "frmSTDDialog.h"
#include "zGrid.h"

class QGroupBox;
class QLabel;
class QPushButton;
class QTabWidget;
class TQVRInfoLabel;
class TQVRLabeledEdit;
class TQVRLabeledMemo;
class TQVRRepository;

namespace frmProject {

// The users' permissions on the project: only the permission column is edited.
class TQVRUserPermissionsGrid : public TQVRGrid
{
    Q_OBJECT
public:
    explicit TQVRUserPermissionsGrid(QWidget *Parent = nullptr) : TQVRGrid(Parent) {}

protected:
    bool DoCanEdit(TGridNode *Node, int Column) override;
};

} // namespace frmProject

class TFormProject : public TFormSTDDialog
{
    Q_OBJECT
public:
    TFormProject(QWidget *Owner, const QString &FileName, TQVRRepository *Repository);
    ~TFormProject() override;

    TQVRInfoLabel *QVRInfoLabel1 = nullptr;
    QTabWidget *PageControl1 = nullptr;
    QWidget *tsGeneral = nullptr;
    QWidget *tsUserPermissions = nullptr;
    QLabel *lFileNameNote = nullptr;
    TQVRLabeledEdit *eProjectName = nullptr;
    TQVRLabeledMemo *memDescription = nullptr;
    TQVRLabeledEdit *eProjectFileName = nullptr;
    QGroupBox *gbUpdated = nullptr;
    TQVRLabeledEdit *eLastUpdateDate = nullptr;
    TQVRLabeledEdit *eLastUpdateBy = nullptr;
    TQVRLabeledEdit *eTovrakVersionNumber = nullptr;
    QWidget *pPermissions = nullptr;
    QPushButton *bAllReadUpdate = nullptr;
    QPushButton *bAllRead = nullptr;
    QPushButton *bAllNoAccess = nullptr;

    TQVRNamedObjectsList Users;
    TQVRNamedObject *Project = nullptr; // owned
    QString FileName;
    frmProject::TQVRUserPermissionsGrid *PermissionsGrid = nullptr;
    TQVRRepository *Repository = nullptr; // not owned

    void LoadControls() override;
    void SaveControls() override;

    // Gives every user the permission of that index.
    void SetAllPermissions(int Permission);

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    void PlaceGeneralPage();
    // What the name and description showed once loaded: a field that still shows it was left
    // alone, and its stored text is written back as it was (the memo, for one, gives its line
    // breaks back in a form of its own).
    QString FShownName;
    QString FShownDescription;
};

// The project dialog for that project file name; true when closed with OK.
bool ExecuteProjectDialog(TQVRRepository &Repository, const QString &FileName);
