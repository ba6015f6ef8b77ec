/*
 * Lists the repository's users in a read-only grid from which users are added, edited or deleted,
 * and opens the dialog for default user rights. LoadControls fetches the users, and the list is
 * fetched again after an add, a delete or a user dialog that reports a change. The Users list
 * belongs to the dialog and is freed before each reload and on destruction; the repository does
 * not. A resize event on pMain, caught by the event filter, places the info label and the grid
 * again.
 */
#include "frmManageUsers.h"

#include "frmChangeDefaultUserRights.h"
#include "frmUser.h"
#include "quellomarctrls.h"
#include "zDialogs.h"
#include "zGraphicUtils.h"
#include "zProgress.h"
#include "zQVRException.h"
#include "zRepository.h"
#include "zRepositoryDialogHelpers.h"

#include <QEvent>
#include <QFrame>
#include <QPushButton>

// Answers false for every cell, so no user is edited in place.
bool TQVRUsersGrid::DoCanEdit(TGridNode *, int)
{
    return false;
}

TFormManageUsers::TFormManageUsers(QWidget *Owner, TQVRRepository *UsedRepository)
    : TFormSTDDialog(Owner), Repository(UsedRepository)
{
    setObjectName(QStringLiteral("FormManageUsers"));
    setWindowTitle(QStringLiteral("Manage users"));
    resize(460, 440);

    QVRInfoLabel1 = NewInfoLabel(pMain, QStringLiteral(
        "Edit users, set permissions and user rights. Double click on a user, or press Enter or F2, to edit the "
        "user. Use the buttons on the right, or Ctrl+Insert and Ctrl+Delete, to add or delete a user."));
    pGrid = new QWidget(pMain);
    pGrid->setObjectName(QStringLiteral("pGrid"));
    pMain->installEventFilter(this);

    bChangeDefaultUserRights = new QPushButton(QStringLiteral("Change default user rights..."), pButtons);
    bChangeDefaultUserRights->setObjectName(QStringLiteral("bChangeDefaultUserRights"));
    // Placed at the left of the button panel and as tall as Cancel, 16 pixels wider than its size
    // hint. For example, a hint of 180 gives 196.
    bChangeDefaultUserRights->setGeometry(8, 0, bChangeDefaultUserRights->sizeHint().width() + 16, bCancel->height());
    connect(bChangeDefaultUserRights, &QPushButton::clicked, this, [this] {
        RunShowingErrors([&] { bChangeDefaultUserRightsClick(); });
    });

    Grid = new TQVRUsersGrid(pGrid);
    Grid->setObjectName(QStringLiteral("Grid"));
    SetUpListDialog(
        this, pGrid, Grid, [this](TBoundGridButton *Sender) { GridButtonClick(Sender); }, [this] { GridDblClick(); });
    Grid->AddColumn(QStringLiteral("User"), EpUserName, 200, gckEdit, QString(), QString());
    Grid->AddColumn(QStringLiteral("Last login date"), EpLastLogInDate, 120, gckEdit, QString(),
                    QString());
    Grid->SetButtons(gbmAdd | gbmDelete);
    Grid->SetAddHint(QStringLiteral("Add user (CTRL-Insert)"));
    Grid->SetDeleteHint(QStringLiteral("Delete user (CTRL-Del)"));
    Grid->UpdatePopupMenu();
    Grid->Objects = &Users;
}

// The grid is destroyed before the users are freed, so it never holds freed objects.
TFormManageUsers::~TFormManageUsers()
{
    Grid->ClearNodes();
    delete Grid;
    Grid = nullptr;
    Users.FreeAll();
}

bool TFormManageUsers::eventFilter(QObject *Watched, QEvent *Event)
{
    if (Watched == pMain && Event->type() == QEvent::Resize)
        PlaceInfoAndClient(pMain, QVRInfoLabel1, pGrid);
    return TFormSTDDialog::eventFilter(Watched, Event);
}

void TFormManageUsers::LoadControls()
{
    LoadUsers();
}

void TFormManageUsers::LoadUsers()
{
    // Nodes are cleared before the list is freed, as in the destructor.
    Grid->ClearNodes();
    Users.FreeAll();
    LoadListOrClose(this, [this] {
        TWaitMessage wait(QStringLiteral("Loading users."));
        RunConnected(*Repository, [this] { Repository->GetUsers(Users, QString()); });
    });
    Grid->LoadRows();
    // Column 1 is "Last login date".
    FitDateColumn(Grid, 1);
    FocusFirstRow(Grid);
}

TQVRNamedObject *TFormManageUsers::SelectedUser() const
{
    TQVRNamedObject *user = Grid->FocusedObject();
    if (!user)
        throw EQVRException(QStringLiteral("No user selected."));
    return user;
}

// The add path passes an empty name to the user dialog, while a double click passes the selected
// user's name. The list is fetched again only when the dialog returns true.
void TFormManageUsers::GridButtonClick(TBoundGridButton *Sender)
{
    if (Sender == Grid->Button(gbAdd)) {
        if (ExecuteUserDialog(*Repository, QString()))
            LoadUsers();
    } else if (Sender == Grid->Button(gbDelete)) {
        // The name is read while the row is still focused; the deletion is made by that name.
        const QString name = SelectedUser()->GetPropertyValue(EpUserName);
        ClearFocusedRow(Grid);
        if (!AskYesNo(QStringLiteral("Are you sure you want to delete user \"%1\"?").arg(name)))
            return;
        RunConnected(*Repository, [&] { Repository->DeleteUser(name); });
        LoadUsers();
    }
}

void TFormManageUsers::GridDblClick()
{
    const QString name = SelectedUser()->GetPropertyValue(EpUserName);
    if (RunObjectDialog([&] { return ExecuteUserDialog(*Repository, name); }))
        LoadUsers();
}

// The rights dialog is modal and lives only for this call.
void TFormManageUsers::bChangeDefaultUserRightsClick()
{
    TFormChangeDefaultUserRights form(this, Repository);
    form.ShowModal();
}

void ExecuteManageUsersDialog(TQVRRepository &Repository)
{
    TFormManageUsers form(MainForm(), &Repository);
    form.ShowModal();
}
