#pragma once

// The users dialog: the repository's users in a list, added, deleted and opened from there.

#include "frmSTDDialog.h"
#include "zGrid.h"

class QPushButton;
class TQVRInfoLabel;
class TQVRRepository;

// The users list: nothing in it is edited in place, a double click opens the user.
class TQVRUsersGrid : public TQVRGrid
{
    Q_OBJECT
public:
    explicit TQVRUsersGrid(QWidget *Parent = nullptr) : TQVRGrid(Parent) {}

protected:
    bool DoCanEdit(TGridNode *Node, int Column) override;
};

class TFormManageUsers : public TFormSTDDialog
{
    Q_OBJECT
public:
    TFormManageUsers(QWidget *Owner, TQVRRepository *Repository);
    ~TFormManageUsers() override;

    TQVRInfoLabel *QVRInfoLabel1 = nullptr;
    QWidget *pGrid = nullptr;
    QPushButton *bChangeDefaultUserRights = nullptr;

    TQVRRepository *Repository = nullptr; // not owned
    TQVRNamedObjectsList Users;
    TQVRUsersGrid *Grid = nullptr;

    void LoadControls() override;
    void LoadUsers();
    TQVRNamedObject *SelectedUser() const;

    void GridButtonClick(TBoundGridButton *Sender);
    void GridDblClick();
    void bChangeDefaultUserRightsClick();

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;
};

void ExecuteManageUsersDialog(TQVRRepository &Repository);
