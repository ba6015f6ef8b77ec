/*
 * Builds the project dialog: a General tab with the project's name, description, file name and
 * read-only update details, and a tab with every user's permission on the project. LoadControls
 * reads the project into Project and its users into Users, which the permissions grid shows
 * through its Objects pointer. SaveControls checks the edits and writes the permissions, the
 * project and any rename in one transaction. The General tab is placed by hand on each resize,
 * through the event filter. The form owns Project and the user objects, and frees them after the
 * grid has dropped its nodes.
 */
#include "frmProject.h"

#include "quellomarctrls.h"
#include "zDialogs.h"
#include "zGraphicUtils.h"
#include "zProgress.h"
#include "zQVRException.h"
#include "zRepository.h"
#include "zRepositoryDialogHelpers.h"
#include "zStringUtils.h"

#include <QEvent>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>

namespace {

constexpr int CaptionWidth = 130;
// The x at which the edits start: an 8-pixel margin, the caption width and a 3-pixel gap, 141 in
// all.
constexpr int EditLeft = 8 + CaptionWidth + 3;

template <class T>
T *MakeLabeled(QWidget *Parent, const QString &Name, const QString &Caption)
{
    return NewLabeledControl<T>(Parent, Name, Caption, CaptionWidth);
}

TQVRLabeledEdit *MakeReadOnlyEdit(QWidget *Parent, const QString &Name, const QString &Caption)
{
    auto *edit = MakeLabeled<TQVRLabeledEdit>(Parent, Name, Caption);
    edit->SetReadOnlyEx(true);
    PaintReadOnly(edit, true);
    // Click focus only: Tab passes over these fields.
    edit->setFocusPolicy(Qt::ClickFocus);
    return edit;
}

} // namespace

bool frmProject::TQVRUserPermissionsGrid::DoCanEdit(TGridNode *Node, int Column)
{
    // Only column 1 can be edited, and only where the base grid also allows it.
    return Column == 1 && TQVRGrid::DoCanEdit(Node, Column);
}

TFormProject::TFormProject(QWidget *Owner, const QString &ProjectFileName, TQVRRepository *UsedRepository)
    : TFormSTDDialog(Owner), FileName(ProjectFileName), Repository(UsedRepository)
{
    setObjectName(QStringLiteral("FormProject"));
    setWindowTitle(QStringLiteral("Edit project"));
    resize(500, 500);
    // Without a parent the object is the form's own, and the destructor deletes it.
    Project = new TQVRNamedObject(nullptr);

    QVRInfoLabel1 = NewInfoLabel(pMain, QStringLiteral(
        "Here you can edit the project details and permissions. Please note that you user permissions can also be "
        "changed in the Manage users dialog."));
    PageControl1 = new QTabWidget(pMain);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    // Resizing pMain places the info label and the tabs below it.
    pMain->installEventFilter(this);

    // General
    tsGeneral = new QWidget();
    tsGeneral->setObjectName(QStringLiteral("tsGeneral"));
    PageControl1->addTab(tsGeneral, QStringLiteral("General"));
    lFileNameNote = new QLabel(
        QStringLiteral("Please note that the project file name identifies the project in the repository. When you "
                       "change this file name, the file names of the local copies must be changed also."),
        tsGeneral);
    lFileNameNote->setObjectName(QStringLiteral("lFileNameNote"));
    lFileNameNote->setWordWrap(true);
    eProjectName = MakeLabeled<TQVRLabeledEdit>(tsGeneral, QStringLiteral("eProjectName"),
                                                QStringLiteral("Project name:"));
    memDescription = MakeLabeled<TQVRLabeledMemo>(tsGeneral, QStringLiteral("memDescription"),
                                                  QStringLiteral("Description:"));
    eProjectFileName = MakeLabeled<TQVRLabeledEdit>(tsGeneral, QStringLiteral("eProjectFileName"),
                                                    QStringLiteral("Project file name:"));
    ShowRepositoryLengthHint(eProjectName);
    ShowRepositoryLengthHint(eProjectFileName);
    gbUpdated = new QGroupBox(QStringLiteral("Updated: "), tsGeneral);
    gbUpdated->setObjectName(QStringLiteral("gbUpdated"));
    eLastUpdateDate = MakeReadOnlyEdit(gbUpdated, QStringLiteral("eLastUpdateDate"), QStringLiteral("Date:"));
    eLastUpdateBy = MakeReadOnlyEdit(gbUpdated, QStringLiteral("eLastUpdateBy"), QStringLiteral("By:"));
    eTovrakVersionNumber = MakeReadOnlyEdit(gbUpdated, QStringLiteral("eTovrakVersionNumber"),
                                            QStringLiteral("Tovrak version used:"));
    tsGeneral->installEventFilter(this);

    // User permissions
    tsUserPermissions = new QWidget();
    tsUserPermissions->setObjectName(QStringLiteral("tsUserPermissions"));
    PageControl1->addTab(tsUserPermissions, QStringLiteral("User permissions"));
    pPermissions = new QWidget(tsUserPermissions);
    pPermissions->setObjectName(QStringLiteral("pPermissions"));
    PermissionsGrid = new frmProject::TQVRUserPermissionsGrid(pPermissions);
    PermissionsGrid->setObjectName(QStringLiteral("PermissionsGrid"));
    // The helper fills the array by permission index, from which the three button fields are read;
    // the lambda routes a permission index to SetAllPermissions.
    std::array<QPushButton *, 3> buttons{};
    SetUpPermissionsPage(tsUserPermissions, pPermissions, PermissionsGrid, QStringLiteral("User"),
                         EpUserName, [this](int Permission) { SetAllPermissions(Permission); },
                         buttons);
    bAllReadUpdate = buttons[PermissionReadAndUpdate];
    bAllRead = buttons[PermissionRead];
    bAllNoAccess = buttons[PermissionNoAccess];
    PermissionsGrid->Objects = &Users;
}

TFormProject::~TFormProject()
{
    // The grid's nodes are dropped before the user objects that it shows are freed.
    PermissionsGrid->ClearNodes();
    Users.FreeAll();
    delete Project;
}

bool TFormProject::eventFilter(QObject *Watched, QEvent *Event)
{
    if (Event->type() == QEvent::Resize) {
        if (Watched == pMain)
            PlaceInfoAndClient(pMain, QVRInfoLabel1, PageControl1);
        else if (Watched == tsGeneral)
            PlaceGeneralPage();
    }
    return TFormSTDDialog::eventFilter(Watched, Event);
}

void TFormProject::PlaceGeneralPage()
{
    const int pageWidth = tsGeneral->width();
    // The edits' width never falls below 100: a 400-wide page gives 400 - 141 - 12 = 247.
    const int width = qMax(100, pageWidth - EditLeft - 12);
    // The note wraps, so its height is asked for at the width it is given.
    lFileNameNote->setGeometry(8, 8, pageWidth - 16, lFileNameNote->heightForWidth(pageWidth - 16));
    int top = lFileNameNote->geometry().bottom() + 10;
    eProjectName->setGeometry(EditLeft, top, width, 23);
    top += 30;
    memDescription->setGeometry(EditLeft, top, width, 90);
    top += 97;
    eProjectFileName->setGeometry(EditLeft, top, width, 23);
    top += 36;
    // Three rows 30 apart, starting at 24, plus 28 for the box's frame: 118.
    gbUpdated->setGeometry(8, top, pageWidth - 16, 3 * 30 + 28);
    const int inner = qMax(100, gbUpdated->width() - (EditLeft - 8) - 12);
    // The group box starts at x 8, so its edits sit at 141 - 8 = 133 inside it, in line with the
    // edits above.
    eLastUpdateDate->setGeometry(EditLeft - 8, 24, inner, 23);
    eLastUpdateBy->setGeometry(EditLeft - 8, 24 + 30, inner, 23);
    eTovrakVersionNumber->setGeometry(EditLeft - 8, 24 + 60, inner, 23);
}

void TFormProject::LoadControls()
{
    // A failed load keeps the dialog closed: saving half-loaded rows would replace the stored ones.
    {
        // With many users the load takes a while.
        TWaitMessage wait(QStringLiteral("Loading project."));
        RunConnected(*Repository, [this] {
            // A project that cannot be loaded raises, and its users are not read.
            if (!Repository->LoadProject(FileName, *Project))
                RaiseProjectGone(FileName);
            Repository->GetUsers(Users, FileName);
        });
        // The grid reads Users only once both the project and the users have loaded.
        PermissionsGrid->LoadRows();
    }
    eProjectName->setText(Project->GetPropertyValue(EpProjectName));
    eProjectFileName->setText(Project->GetPropertyValue(EpProjectFileName));
    memDescription->setPlainText(Project->GetPropertyValue(EpProjectDescription));
    eTovrakVersionNumber->setText(Project->GetPropertyValue(EpTovrakVersionNumber));
    eLastUpdateDate->setText(Project->GetPropertyValue(EpLastUpdateDate));
    eLastUpdateBy->setText(Project->GetPropertyValue(EpLastUpdateBy));
    // Taken from the controls after they were filled, so that SaveControls compares like with
    // like.
    FShownName = eProjectName->text();
    FShownDescription = memDescription->toPlainText();
    PageControl1->setCurrentWidget(tsGeneral);
    if (eProjectName->isEnabled())
        eProjectName->setFocus();
}

void TFormProject::SetAllPermissions(int Permission)
{
    for (TQVRNamedObject *user : Users)
        user->SetPropertyValue(EpPermission, PermissionNames.at(Permission));
    // The grid is reloaded to show the values just set.
    PermissionsGrid->LoadRows();
}

void TFormProject::SaveControls()
{
    // A name of blanks only counts as empty.
    if (TrimBlanks(eProjectName->text()).isEmpty())
        throw EQVRException(QStringLiteral("Project name may not be empty."));
    CheckRepositoryNameLength(eProjectName->text(), QStringLiteral("project name"));
    bool rename = false;
    const QString newFileName = eProjectFileName->text();
    CheckRepositoryNameLength(newFileName, QStringLiteral("project file name"));
    // Compared in any letter case: a change of letter case alone asks nothing and leaves rename
    // false. Answering No also leaves rename false, and the rest is still saved.
    if (!SameText(newFileName, Project->GetPropertyValue(EpProjectFileName)))
        rename = AskYesNo(
            QStringLiteral("You have changed the name of the project file. This means that the local copies must "
                           "be renamed also (manually).")
            + QStringLiteral(" Are you sure you want to rename the project file?"));
    // Only a field whose text changed is written back.
    if (eProjectName->text() != FShownName)
        Project->SetPropertyValue(EpProjectName, eProjectName->text());
    if (memDescription->toPlainText() != FShownDescription)
        Project->SetPropertyValue(EpProjectDescription, memDescription->toPlainText());
    // Name, description, permissions and rename are stored together or not at all: a refused
    // rename leaves the project as it was. The permissions go first: their users are locked
    // before the project, as every save of a user's permissions does.
    SaveUnlessGone([&] {
        RunConnected(*Repository, [&] {
            Repository->InTransaction([&] {
                Repository->SaveProjectPermissions(FileName, Users);
                Repository->SaveProject(FileName, *Project);
                if (rename)
                    Repository->RenameProject(Project->GetPropertyValue(EpProjectFileName), newFileName);
            });
        });
    });
}

bool ExecuteProjectDialog(TQVRRepository &Repository, const QString &FileName)
{
    TFormProject form(MainForm(), FileName, &Repository);
    // The form is on the stack: its destructor frees the users and the project once the dialog
    // closes.
    return form.ShowModal() == mrOk;
}
