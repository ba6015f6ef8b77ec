#pragma once

// The projects dialog: every project of the repository, opened or deleted from there. Projects
// are added by the modelling tool, never here.

#include "frmSTDDialog.h"
#include "zGrid.h"

class TQVRInfoLabel;
class TQVRRepository;

// The projects list: nothing in it is edited in place, a double click opens the project.
class TQVRProjectsGrid : public TQVRGrid
{
    Q_OBJECT
public:
    explicit TQVRProjectsGrid(QWidget *Parent = nullptr) : TQVRGrid(Parent) {}

protected:
    bool DoCanEdit(TGridNode *Node, int Column) override;
};

class TFormManageProjects : public TFormSTDDialog
{
    Q_OBJECT
public:
    TFormManageProjects(QWidget *Owner, TQVRRepository *Repository);
    ~TFormManageProjects() override;

    TQVRInfoLabel *QVRInfoLabel1 = nullptr;
    QWidget *pGrid = nullptr;

    TQVRProjectsGrid *Grid = nullptr;
    TQVRRepository *Repository = nullptr; // not owned
    TQVRNamedObjectsList Projects;

    void LoadControls() override;
    void LoadProjects();
    TQVRNamedObject *SelectedProject() const;

    void GridButtonClick(TBoundGridButton *Sender);
    void GridDblClick();

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;
};

void ExecuteManageProjectsDialog(TQVRRepository &Repository);
