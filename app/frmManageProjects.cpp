/*
 * Lists the repository's projects in a read-only grid: the list is fetched on LoadControls and
 * fetched again after a deletion, or after the project dialog reports a change. The Projects list
 * belongs to the dialog and is freed before each reload and on destruction; the repository does
 * not. A resize event on pMain, caught by the event filter, places the info label and the grid
 * again.
 */
#include "frmManageProjects.h"

#include "frmProject.h"
#include "quellomarctrls.h"
#include "zDialogs.h"
#include "zGraphicUtils.h"
#include "zProgress.h"
#include "zQVRException.h"
#include "zRepository.h"
#include "zRepositoryDialogHelpers.h"

#include <QEvent>
#include <QFrame>

// Answers false for every cell, whatever column kind AddColumn was given.
bool TQVRProjectsGrid::DoCanEdit(TGridNode *, int)
{
    return false;
}

TFormManageProjects::TFormManageProjects(QWidget *Owner, TQVRRepository *UsedRepository)
    : TFormSTDDialog(Owner), Repository(UsedRepository)
{
    setObjectName(QStringLiteral("FormManageProjects"));
    setWindowTitle(QStringLiteral("Manage projects"));
    resize(680, 440);

    QVRInfoLabel1 = NewInfoLabel(pMain, QStringLiteral(
        "Here you can edit the project details and delete a project from the repository. Please note that you "
        "cannot add a project here. Use Tovrak to add a project to the repository."));
    pGrid = new QWidget(pMain);
    pGrid->setObjectName(QStringLiteral("pGrid"));
    pMain->installEventFilter(this);

    Grid = new TQVRProjectsGrid(pGrid);
    Grid->setObjectName(QStringLiteral("Grid"));
    SetUpListDialog(
        this, pGrid, Grid, [this](TBoundGridButton *Sender) { GridButtonClick(Sender); }, [this] { GridDblClick(); });
    const QList<QPair<QString, QString>> columns = {
        {QStringLiteral("Project"), EpProjectName},
        {QStringLiteral("Project file name"), EpProjectFileName},
        {QStringLiteral("Updated"), EpLastUpdateDate},
        {QStringLiteral("By"), EpLastUpdateBy},
        {QStringLiteral("Tovrak version"), EpTovrakVersionNumber}};
    // The first two columns (project and file name) get 150 pixels, the other three 100.
    for (int i = 0; i < columns.size(); ++i)
        Grid->AddColumn(columns.at(i).first, columns.at(i).second, i < 2 ? 150 : 100, gckEdit, QString(), QString());
    Grid->SetButtons(gbmDelete);
    Grid->SetDeleteHint(QStringLiteral("Delete Project (CTRL-Del)"));
    Grid->UpdatePopupMenu();
    Grid->Objects = &Projects;
}

// The grid lets go of its nodes and is destroyed before the projects are freed, so it never holds
// freed objects.
TFormManageProjects::~TFormManageProjects()
{
    Grid->ClearNodes();
    delete Grid;
    Grid = nullptr;
    Projects.FreeAll();
}

bool TFormManageProjects::eventFilter(QObject *Watched, QEvent *Event)
{
    if (Watched == pMain && Event->type() == QEvent::Resize)
        PlaceInfoAndClient(pMain, QVRInfoLabel1, pGrid);
    return TFormSTDDialog::eventFilter(Watched, Event);
}

void TFormManageProjects::LoadControls()
{
    LoadProjects();
}

void TFormManageProjects::LoadProjects()
{
    // Nodes are cleared before the list is freed, for the same reason as in the destructor.
    Grid->ClearNodes();
    Projects.FreeAll();
    LoadListOrClose(this, [this] {
        TWaitMessage wait(QStringLiteral("Loading Projects."));
        RunConnected(*Repository, [this] { Repository->GetProjects(Projects, Repository->UserName, false, false); });
    });
    Grid->LoadRows();
    // Column 2 is "Updated", the date column.
    FitDateColumn(Grid, 2);
    FocusFirstRow(Grid);
}

// Throws instead of returning null, so callers need no check; the exception ends the action that
// asked.
TQVRNamedObject *TFormManageProjects::SelectedProject() const
{
    TQVRNamedObject *project = Grid->FocusedObject();
    if (!project)
        throw EQVRException(QStringLiteral("No project selected."));
    return project;
}

void TFormManageProjects::GridButtonClick(TBoundGridButton *Sender)
{
    if (Sender != Grid->Button(gbDelete))
        return;
    // Name and file name are read while the row is still focused. The question shows the name, and
    // the deletion uses the file name.
    TQVRNamedObject *project = SelectedProject();
    const QString name = project->GetPropertyValue(EpProjectName);
    const QString fileName = project->GetPropertyValue(EpProjectFileName);
    ClearFocusedRow(Grid);
    if (!AskYesNo(QStringLiteral("Are you sure you want to delete project \"%1\"?").arg(name)))
        return;
    RunConnected(*Repository, [&] { Repository->DeleteProject(fileName); });
    LoadProjects();
}

void TFormManageProjects::GridDblClick()
{
    const QString fileName = SelectedProject()->GetPropertyValue(EpProjectFileName);
    // The list is fetched again only when the dialog's result says something changed.
    if (RunObjectDialog([&] { return ExecuteProjectDialog(*Repository, fileName); }))
        LoadProjects();
}

void ExecuteManageProjectsDialog(TQVRRepository &Repository)
{
    TFormManageProjects form(MainForm(), &Repository);
    form.ShowModal();
}
