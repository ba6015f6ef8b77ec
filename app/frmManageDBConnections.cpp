/*
 * Lists the stored database connections in a grid bound to a list the dialog does not own, and
 * shows the focused one in a properties editor. Each change of grid focus or committed cell edit
 * runs ShowSelectedConnection, which keeps SelectedConnection and the editor's object in step.
 * Adding, deleting and testing run through RunShowingErrors, so a thrown error becomes a message
 * instead of leaving the handler. SaveControls writes the list on OK only when SaveOnOK is set,
 * and asks first when the file was read cut off or holds blocks not shown.
 * ManageDBConnectionsCommand edits a working copy, then reloads Current and carries into it
 * passwords no keychain kept.
 */
#include "frmManageDBConnections.h"

#include "zDBConnection.h"
#include "zDBDriverFactory.h"
#include "zDialogs.h"
#include "zGlobals.h"
#include "zGrid.h"
#include "zMiscUtils.h"
#include "zPropertiesEditor.h"
#include "zQVRException.h"
#include "zSettingsList.h"
#include "zStoredDBConnection.h"
#include "zTargetDatabases.h"

#include <QApplication>
#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// The property that the grid's one column shows and edits, and that OnCellChanging passes to
// CheckPropertyValue.
const QString NameProperty = QStringLiteral("ObjectName");

// Stored connections are named "Database Connection 1", "Database Connection 2" and so on.
const QString NewConnectionName = QStringLiteral("Database Connection ");
// The length limit handed to GetUniqueName when a new connection is named.
constexpr int NameMaxLength = 30;

} // namespace

// The key lives under the program's own registry subkey, so the load in the constructor and the
// save in the destructor meet at the same place.
QString TFormManageDBConnections::GridKey()
{
    return AppRegistrySubKey(QStringLiteral("Grids\\managedbconnections"));
}

// Connections may be null. Then the database type list stays empty, FormShow focuses nothing and
// the grid buttons do nothing.
TFormManageDBConnections::TFormManageDBConnections(QWidget *Owner, TQVRDBConnectionsList *ConnectionsList)
    : TFormSTD(Owner), Connections(ConnectionsList)
{
    setObjectName(QStringLiteral("FormManageDBConnections"));
    setWindowTitle(QStringLiteral("Manage database connections"));
    HelpTopic = QStringLiteral("Storeddatabaseconnections");
    resize(575, 525);

    pMain = new QFrame(Panel1);
    pMain->setObjectName(QStringLiteral("pMain"));
    ContentLayout()->addWidget(pMain);
    auto *mainLayout = new QVBoxLayout(pMain);
    mainLayout->setContentsMargins(8, 8, 8, 8);
    mainLayout->setSpacing(8);

    Grid = new TQVRGrid(pMain);
    Grid->setObjectName(QStringLiteral("Grid"));
    mainLayout->addWidget(Grid, 1);

    pAttributeProperties = new QFrame(pMain);
    pAttributeProperties->setObjectName(QStringLiteral("pAttributeProperties"));
    pAttributeProperties->setFixedHeight(301);
    mainLayout->addWidget(pAttributeProperties);
    auto *propertiesLayout = new QVBoxLayout(pAttributeProperties);
    propertiesLayout->setContentsMargins(0, 0, 0, 0);
    propertiesLayout->setSpacing(0);
    Panel6 = new QLabel(QStringLiteral("Properties"), pAttributeProperties);
    Panel6->setObjectName(QStringLiteral("Panel6"));
    Panel6->setContentsMargins(6, 3, 6, 3);
    Panel6->setAutoFillBackground(true);
    Panel6->setBackgroundRole(QPalette::Mid);
    Panel6->setForegroundRole(QPalette::BrightText);
    QFont headerFont = Panel6->font();
    headerFont.setBold(true);
    Panel6->setFont(headerFont);
    propertiesLayout->addWidget(Panel6);

    PageControl = new QTabWidget(pAttributeProperties);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    propertiesLayout->addWidget(PageControl, 1);
    tsGeneral = new QWidget(PageControl);
    tsGeneral->setObjectName(QStringLiteral("tsGeneral"));
    PageControl->addTab(tsGeneral, QStringLiteral("General"));
    auto *generalLayout = new QVBoxLayout(tsGeneral);
    generalLayout->setContentsMargins(8, 8, 8, 8);
    pGeneral = new QWidget(tsGeneral);
    pGeneral->setObjectName(QStringLiteral("pGeneral"));
    generalLayout->addWidget(pGeneral);
    auto *pGeneralLayout = new QVBoxLayout(pGeneral);
    pGeneralLayout->setContentsMargins(0, 0, 0, 0);
    pGeneralLayout->setSpacing(0);

    Properties = new TPropertiesEditor(pGeneral);
    // The panel's own caption is the text the user sees while no connection is selected.
    Properties->EmptyText = QStringLiteral("No database connection selected.");
    pGeneralLayout->addWidget(Properties, 1);

    Panel2 = new QFrame(pGeneral);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setFixedHeight(33);
    pGeneralLayout->addWidget(Panel2);
    auto *testLayout = new QHBoxLayout(Panel2);
    testLayout->setContentsMargins(0, 8, 0, 0);
    testLayout->addStretch(1);
    bTestConnection = new QPushButton(QStringLiteral("&Test connection"), Panel2);
    bTestConnection->setObjectName(QStringLiteral("bTestConnection"));
    bTestConnection->setFixedSize(127, 25);
    testLayout->addWidget(bTestConnection);
    // A failed connect throws inside TestSelectedConnection; RunShowingErrors turns it into a
    // message, so the success message is only shown when Connect and Disconnect both return.
    connect(bTestConnection, &QPushButton::clicked, this, [this] {
        RunShowingErrors([&] { TestSelectedConnection(); });
    });

    Grid->Objects = Connections;
    Grid->AddColumn(QStringLiteral("Database connection name"), NameProperty, 240, gckEdit, QString(), QString());
    Grid->SetButtons(gbmAdd | gbmDelete);
    Grid->SetAddHint(QStringLiteral("Add database connection (CTRL-Insert)"));
    Grid->SetDeleteHint(QStringLiteral("Delete database connection (CTRL-Del)"));
    Grid->OnButtonClick = [this](TBoundGridButton *Sender) {
        RunShowingErrors([&] { GridButtonClick(Sender); });
    };
    Grid->OnCellChanging = [this](TQVRGrid *, TQVRNamedObject *RowObject, const QString &PropName,
                                  const QString &NewText) {
        // Leaving through Cancel drops the edit; it is not checked.
        if (RowObject && QApplication::focusWidget() != bCancel)
            RowObject->CheckPropertyValue(PropName, NewText);
    };
    // After a committed cell edit, the editor is pointed at the focused object again, so a rename
    // made in the grid also shows there.
    Grid->OnCellChange = [this](TQVRBaseGrid *) { ShowSelectedConnection(); };
    // Every move of the grid's current cell re-reads the focused object. Without this,
    // SelectedConnection and the editor would keep showing the row left behind.
    connect(Grid->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
        RunShowingErrors([&] { ShowSelectedConnection(); });
    });
    // A width that cannot be read is no reason to keep the dialog from opening.
    try {
        Grid->LoadColumnWidths(GridKey());
    } catch (...) {
    }

    // The names become the comma-separated items of the "Database type" list. When Connections is
    // null the list has no items.
    QStringList names;
    if (Connections)
        Connections->TargetDatabases.GetDBMSNames(names, true);
    // Every row is added with the same fixed 1 and 0 around its own row number, so rows 1 to 12
    // appear in the order of the calls below. Items is empty except for the ekList rows.
    const auto add = [this](int Row, const QString &Name, const QString &Caption, int Kind, const QString &Items) {
        Properties->AddItem(1, Row, 0, Caption, Name, Kind, Items);
    };
    add(1, QStringLiteral("databasetype"), QStringLiteral("Database type"), ekList, names.join(QLatin1Char(',')));
    add(2, QStringLiteral("connectiontype"), QStringLiteral("Connection type"), ekList, QStringLiteral("Direct,Tns name"));
    add(3, ParamHost, QStringLiteral("Host"), ekEdit, QString());
    add(4, ParamServerName, QStringLiteral("Server name"), ekEdit, QString());
    add(5, ParamDatabaseName, QStringLiteral("Database name"), ekEdit, QString());
    add(6, ParamPort, QStringLiteral("Port"), ekEdit, QString());
    add(7, ParamTNSName, QStringLiteral("TNS name"), ekEdit, QString());
    add(8, ParamAuthenticationMode, QStringLiteral("Authentication mode"), ekList,
        QStringLiteral("SQL Server Authentication,Windows Authentication"));
    add(9, ParamDatabaseDirectory, QStringLiteral("Database directory"), ekEdit, QString());
    add(10, ParamDatabaseFile, QStringLiteral("Database file"), ekFilePicker, QString());
    add(11, ParamUserName, QStringLiteral("User name"), ekEdit, QString());
    add(12, ParamPassword, QStringLiteral("Password"), ekEdit, QString());
    // The password is never shown; it is kept in the secret store, not in the connections file.
    if (auto *password = qobject_cast<QLineEdit *>(Properties->FindEditor(ParamPassword)))
        password->setEchoMode(QLineEdit::Password);
    // The editor starts with no object and shows EmptyText; FormShow then picks the first
    // connection.
    Properties->SetObject(nullptr);
}

// Editor and grid let go of the connections here. The list is the caller's and outlives the
// dialog: in ManageDBConnectionsCommand it is declared before the form.
TFormManageDBConnections::~TFormManageDBConnections()
{
    try {
        Grid->SaveColumnWidths(GridKey());
    } catch (...) {
        // The width is a convenience; the dialog closes all the same.
    }
    Properties->SetObject(nullptr);
    Grid->ClearNodes();
}

// Rows are loaded at show time, not in the constructor. With no stored connection in the list,
// nothing is focused and ShowSelectedConnection leaves the editor empty.
void TFormManageDBConnections::FormShow()
{
    Grid->LoadRows();
    TQVRNamedObject *first = nullptr;
    if (Connections)
        first = Connections->FindFirstOfClass(&TQVRStoredDBConnection::ClassInfo);
    if (first)
        Grid->FocusObject(first);
    ShowSelectedConnection();
    PageControl->setCurrentWidget(tsGeneral);
}

// dynamic_cast yields null when no row is focused or the focused object is not a stored
// connection. Then Test reports "No active connection." and the editor shows EmptyText.
void TFormManageDBConnections::ShowSelectedConnection()
{
    SelectedConnection = dynamic_cast<TQVRStoredDBConnection *>(Grid->FocusedObject());
    Properties->SetObject(SelectedConnection);
}

// Both branches compare the sender with the grid's own buttons; a click from any other button does
// nothing.
void TFormManageDBConnections::GridButtonClick(TBoundGridButton *Sender)
{
    if (!Connections)
        return;
    if (Sender == Grid->Button(gbAdd)) {
        auto *connection = new TQVRStoredDBConnection(Connections);
        // Until Add succeeds, the list does not hold the new object. If SetID or SetName throws,
        // it is deleted here and the error goes on to RunShowingErrors.
        try {
            connection->SetID(Connections->NextID());
            connection->SetName(Connections->GetUniqueName(NewConnectionName, NameMaxLength, true, nullptr));
        } catch (...) {
            delete connection;
            throw;
        }
        Connections->Add(connection);
        Grid->LoadRows();
        Grid->FocusObject(connection);
        ShowSelectedConnection();
    } else if (Sender == Grid->Button(gbDelete)) {
        TQVRNamedObject *connection = Grid->FocusedObject();
        if (!connection)
            return;
        if (!AskYesNo(QStringLiteral("Are you sure you want to delete database connection \"%1\" from the list?")
                          .arg(connection->GetName())))
            return;
        const int index = Connections->IndexOf(connection);
        // The follower is taken before the deletion. For example, deleting index 2 of 5 focuses
        // the old index 3. Deleting the last row leaves next null, and no row is focused here.
        TQVRNamedObject *next = index + 1 < Connections->Count() ? Connections->Items(index + 1) : nullptr;
        Grid->FocusObject(nullptr);
        Properties->SetObject(nullptr);
        SelectedConnection = nullptr;
        Connections->DeleteObject(connection);
        Grid->LoadRows();
        if (next)
            Grid->FocusObject(next);
        ShowSelectedConnection();
    }
}

// The parameters are copied into a fresh driver connection, so the test uses the unsaved edits and
// never changes the stored object. The unique_ptr frees the connection on every path, including a
// throwing Connect.
void TFormManageDBConnections::TestSelectedConnection()
{
    if (!SelectedConnection) {
        ShowErrorMessage(QStringLiteral("No active connection."));
        return;
    }
    std::unique_ptr<TDBConnection> connection = CreateDBConnection(GetDBMSDriverName(SelectedConnection->DBID));
    connection->SetDBID(SelectedConnection->DBID);
    connection->Params->Assign(*SelectedConnection->Params);
    connection->Connect();
    // No connection stays open while the message waits for the user.
    connection->Disconnect();
    ShowInfoMessage(QStringLiteral("Connection test was successful."));
}

// Saved is cleared first, so a refusal or a failed save leaves it false and
// ManageDBConnectionsCommand then does nothing after the dialog.
void TFormManageDBConnections::SaveControls()
{
    Saved = false;
    if (!SaveOnOK || !Connections)
        return;
    // Saving writes the connections shown alone: what the file held behind its cut goes only when
    // the user says so, and stays in a copy of the file.
    if (Connections->CutOff()) {
        // The question and the copy come only once per dialog. When OK is pressed again after a
        // failed save, FCutOffCopy is set and the save goes straight on.
        if (FCutOffCopy.isEmpty()) {
            const QString copy = Connections->FreeCopyFileName();
            if (!AskYesNo(QStringLiteral("The file \"%1\" was not read whole: saving keeps only the stored database "
                                         "connections shown here. A copy of the file as it is now is kept as \"%2\". "
                                         "Save the connections?")
                              .arg(QDir::toNativeSeparators(Connections->ReadFileName()), QDir::toNativeSeparators(copy))))
                return;
            Connections->CopyReadFile(copy);
            FCutOffCopy = copy;
        }
    } else if (!Connections->KeptBlocks().isEmpty() && !FKeptAgreed) {
        // They stay in the file as they are, but the user did not see them while editing.
        if (!AskYesNo(QStringLiteral("The file \"%1\" holds stored database connections that are not shown here: %2. "
                                     "Saving keeps them in the file as they are. Save the connections?")
                          .arg(QDir::toNativeSeparators(Connections->ReadFileName()), Connections->KeptBlockNames())))
            return;
        // Remembered for the same reason: a second OK after a failed save does not ask again.
        FKeptAgreed = true;
    }
    try {
        // SaveToFile returns the connections whose passwords no keychain kept. On error the
        // message is extended and rethrown, so Saved stays false.
        NotKept = Connections->SaveToFile();
    } catch (const EQVRException &E) {
        throw EQVRException(E.Message()
                            + QStringLiteral("\r\n\r\nThe changes made here are kept: press OK to save them again, or "
                                             "Cancel to leave them unsaved."));
    }
    Saved = true;
}

// The command never edits Current directly. Only a saved file reaches it, through the reload
// below.
void ManageDBConnectionsCommand(QWidget *Owner, TQVRDBConnectionsList &Current)
{
    TQVRDBConnectionsList connections;
    connections.FileName = AppFolder() + QStringLiteral("dbconnections.xml");
    // The working copy is given Current's user file name, so it loads the same per-user part as
    // the list in use.
    connections.UserFileName = Current.UserFileName;
    try {
        // A load error is rethrown unless the list reports a cut, kept blocks or notices. In those
        // cases the message is shown and the dialog opens on what was read.
        connections.LoadFromFile();
    } catch (const EQVRException &E) {
        // A file cut off, or one with connections that cannot be shown: the others are edited,
        // and the user learns first what was not read or is not shown, or what was done beside it.
        if (!connections.CutOff() && connections.KeptBlocks().isEmpty() && connections.Notices().isEmpty())
            throw;
        ShowErrorMessage(E.Message());
    }
    TFormManageDBConnections form(Owner, &connections);
    form.SaveOnOK = true;
    if (form.ShowModal() != mrOk || !form.Saved)
        return;
    // The pointers refer to objects in the working copy, which lives until this function returns.
    const QList<TQVRStoredDBConnection *> notKept = form.NotKept;
    try {
        // A reload error is swallowed only when Current has kept blocks, which the user was
        // already told about.
        Current.LoadFromFile();
    } catch (const EQVRException &) {
        // The user was told what the file holds that is not shown when the dialog opened.
        if (Current.KeptBlocks().isEmpty())
            throw;
    }
    // Another run saved the same connections meanwhile: what it did to them stands.
    if (!connections.Conflicts().isEmpty())
        ShowErrorMessage(QStringLiteral("Another run of the program saved the stored database connections in \"%1\" "
                                        "while they were edited here. The other changes were saved, but not these:\r\n")
                             .arg(QDir::toNativeSeparators(connections.ReadFileName()))
                         + connections.Conflicts().join(QStringLiteral("\r\n")));
    if (notKept.isEmpty())
        return;
    // A password no keychain keeps lives in memory for this run, as the repository's does.
    QStringList names;
    // Each name is quoted. The password goes to the object in Current with the same ID; a
    // connection that Current no longer holds is skipped.
    for (const TQVRStoredDBConnection *connection : notKept) {
        names.append(u'"' + connection->GetName() + u'"');
        if (auto *kept = dynamic_cast<TQVRStoredDBConnection *>(Current.FindByID(connection->ID)))
            kept->Params->SetValue(ParamPassword, connection->Params->GetValue(ParamPassword));
    }
    // One name picks the singular text, e.g. "A"; more pick the plural, with the names joined by
    // commas, e.g. "A", "B".
    ShowInfoMessage(names.size() == 1
                        ? QStringLiteral("The password of the database connection %1 will not be stored: no keychain "
                                         "could keep it. It is kept in memory until the program ends.")
                              .arg(names.constFirst())
                        : QStringLiteral("The passwords of the database connections %1 will not be stored: no "
                                         "keychain could keep them. They are kept in memory until the program ends.")
                              .arg(names.join(QStringLiteral(", "))));
}
