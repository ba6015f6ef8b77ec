#pragma once

// The user dialog: one user's name, password, rights, default permission and the permission on
// every project.

#include "frmSTDDialog.h"
#include "zGrid.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QTabWidget;
class TQVRInfoLabel;
class TQVRLabeledComboBox;
class TQVRLabeledEdit;
class TQVRRepository;
class TQVRSettingsListInspector;

namespace frmUser {

// The user's project permissions: only the permission column is edited.
class TQVRUserPermissionsGrid : public TQVRGrid
{
    Q_OBJECT
public:
    explicit TQVRUserPermissionsGrid(QWidget *Parent = nullptr) : TQVRGrid(Parent) {}

protected:
    bool DoCanEdit(TGridNode *Node, int Column) override;
};

} // namespace frmUser

class TFormUser : public TFormSTDDialog
{
    Q_OBJECT
public:
    TFormUser(QWidget *Owner, const QString &UserName, TQVRRepository *Repository);
    ~TFormUser() override;

    TQVRInfoLabel *QVRInfoLabel1 = nullptr;
    QTabWidget *PageControl1 = nullptr;
    QWidget *tsGeneral = nullptr;
    QWidget *tsUserRights = nullptr;
    QWidget *tsUserPermissions = nullptr;
    TQVRLabeledEdit *eUserName = nullptr;
    TQVRLabeledEdit *eLastLogInDate = nullptr;
    TQVRLabeledEdit *ePassword = nullptr;
    QLabel *lPasswordRules = nullptr;
    QCheckBox *chUseDefaultUserRights = nullptr;
    TQVRLabeledComboBox *cbDefaultPermission = nullptr;
    QWidget *pPermissions = nullptr;
    QPushButton *bAllReadUpdate = nullptr;
    QPushButton *bAllRead = nullptr;
    QPushButton *bAllNoAccess = nullptr;

    QString UserName;
    TQVRNamedObject *User = nullptr; // owned
    TQVRNamedObjectsList Projects;
    TQVRSettingsListInspector *RightsInspector = nullptr;
    frmUser::TQVRUserPermissionsGrid *PermissionsGrid = nullptr;
    TQVRRepository *Repository = nullptr; // not owned

    void LoadControls() override;
    void SaveControls() override;

    void chUseDefaultUserRightsClick();
    // Gives every project the permission of that index.
    void SetAllPermissions(int Permission);

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    // Stores the user and its permission rows, their fields checked (SaveControls without the focus).
    void StoreUser();
    // The rights text the dialog stores for what its rights page shows.
    QString RightsText() const;
    // What the fields showed once loaded: a field that still shows it was left alone, and its
    // stored text is written back as it was.
    QString FShownRights;
    QString FShownPassword;
    QString FShownDefaultPermission;
    void PlaceGeneralPage();
    void PlacePermissionsTop();
    QWidget *FPermissionsTop = nullptr;
};

// The user dialog for that name, the empty text for a new user; true when closed with OK.
bool ExecuteUserDialog(TQVRRepository &Repository, const QString &UserName);
