#pragma once

// The dialog "Manage database connections": the stored database connections in a grid, where
// they are added, renamed and deleted, the properties of the selected one, and its test.

#include "frmSTD.h"

class QFrame;
class QLabel;
class QPushButton;
class QTabWidget;
class QWidget;
class TBoundGridButton;
class TPropertiesEditor;
class TQVRDBConnectionsList;
class TQVRGrid;
class TQVRStoredDBConnection;

class TFormManageDBConnections : public TFormSTD
{
    Q_OBJECT
public:
    // The list is edited in place; whether the edits are kept is the caller's decision.
    TFormManageDBConnections(QWidget *Owner, TQVRDBConnectionsList *Connections);
    ~TFormManageDBConnections() override;

    QFrame *pMain = nullptr;
    QFrame *pAttributeProperties = nullptr;
    QLabel *Panel6 = nullptr;
    QTabWidget *PageControl = nullptr;
    QWidget *tsGeneral = nullptr;
    QWidget *pGeneral = nullptr;
    QFrame *Panel2 = nullptr;
    QPushButton *bTestConnection = nullptr;
    TQVRGrid *Grid = nullptr;
    TPropertiesEditor *Properties = nullptr;

    TQVRDBConnectionsList *Connections = nullptr; // not owned
    TQVRStoredDBConnection *SelectedConnection = nullptr;

    // The registry key of the grid's column width.
    static QString GridKey();

    void ShowSelectedConnection();
    void GridButtonClick(TBoundGridButton *Sender);
    void TestSelectedConnection();

    // Set: OK writes the connections into their file (after asking, where the file was not read
    // whole), and a save that fails keeps the dialog open with the edits, so that OK can be
    // pressed again once its cause is gone.
    bool SaveOnOK = false;
    // Whether OK saved the connections, and whose passwords no store kept then.
    bool Saved = false;
    QList<TQVRStoredDBConnection *> NotKept;
    void SaveControls() override;

protected:
    void FormShow() override;

private:
    QString FCutOffCopy; // the copy of a file read cut off, once made
    bool FKeptAgreed = false; // the user agreed to save beside blocks not shown
};

// The menu command: a working copy of the stored connections is edited in the dialog and, on
// OK, written back and read again into Current.
void ManageDBConnectionsCommand(QWidget *Owner, TQVRDBConnectionsList &Current);
