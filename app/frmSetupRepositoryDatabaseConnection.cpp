#include "frmSetupRepositoryDatabaseConnection.h"

#include "zDBConnection.h"
#include "Main.h"
#include "framLoadDatabase.h"
#include "quellomarctrls.h"
#include "zDatabaseSettings.h"
#include "zDialogs.h"
#include "zFileUtils.h"
#include "zGlobals.h"
#include "zGraphicUtils.h"
#include "zMiscUtils.h"
#include "zQVRException.h"
#include "zRegistryUtils.h"
#include "zRepository.h"
#include "zSettingsList.h"
#include "zStringUtils.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFrame>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

const QString DefaultRepositoryDBID = QStringLiteral("mssqlserver2005");
const QString PasswordNotStoredMessage = QStringLiteral(
    "The password of the repository database will not be stored: no keychain could keep it. It is kept in memory "
    "until the program ends; after the next start you are asked for it once, when the program first connects.");

QString RepositoryDatabasesFileName()
{
    return AppFolder() + QStringLiteral("definitions/repositorydatabases.txt");
}

QStringList LoadRepositoryDatabases()
{
    const QString fileName = RepositoryDatabasesFileName();
    if (!QFileInfo(fileName).isFile())
        throw EQVRException(QStringLiteral("File \"%1\" not found.").arg(QDir::toNativeSeparators(fileName)));
    QStringList lines = SplitLines(LoadTextFile(fileName));
    // The line break behind the last line makes no item of its own.
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

TFormSetupRepositoryDatabaseConnection::TFormSetupRepositoryDatabaseConnection(QWidget *Owner)
    : TFormSTDDialog(Owner)
{
    setObjectName(QStringLiteral("FormSetupRepositoryDatabaseConnection"));
    setWindowTitle(QStringLiteral("Repository setup"));
    resize(508, 470);

    QVRInfoLabel1 = new TQVRInfoLabel(pMain);
    QVRInfoLabel1->setObjectName(QStringLiteral("QVRInfoLabel1"));
    QVRInfoLabel1->SetCaption(QStringLiteral(
        "The repository uses a database to store information about the diagrams and their objects. Before you "
        "can use a project on the repository, you must connect to the underlying database. Please set up a "
        "connection to the database here below."));

    PageControl1 = new QTabWidget(pMain);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    tsRepositoryDatabase = new QWidget(PageControl1);
    tsRepositoryDatabase->setObjectName(QStringLiteral("tsRepositoryDatabase"));
    PageControl1->addTab(tsRepositoryDatabase, QStringLiteral("Connection to repository database"));
    // One page only: Tab has nothing to choose in its tab.
    PageControl1->tabBar()->setFocusPolicy(Qt::NoFocus);
    pMain->installEventFilter(this);

    auto *pageLayout = new QVBoxLayout(tsRepositoryDatabase);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pRepositoryDatabase = new QFrame(tsRepositoryDatabase);
    pRepositoryDatabase->setObjectName(QStringLiteral("pRepositoryDatabase"));
    pRepositoryDatabase->setFrameShape(QFrame::NoFrame);
    pageLayout->addWidget(pRepositoryDatabase);

    auto *frameLayout = new QVBoxLayout(pRepositoryDatabase);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    Frame = new TFrameLoadDatabase(pRepositoryDatabase);
    Frame->setObjectName(QStringLiteral("Frame"));
    frameLayout->addWidget(Frame);
    Frame->CaptionWidth = 130;
    Frame->TargetDatabases = ::TargetDatabases;
    Frame->SetStoredConnectionVisible(false);
    Frame->SetInfoVisible(false);
    Frame->SetDatabaseTypeVisible(true);
    Frame->SetTestConnectionVisible(true);
    Frame->SetMode(0);
    Frame->OnChange = [this](TQVRSettingsList *Parameters) { FrameChanged(Parameters); };
    // A database that holds no repository passes the test only with its tables.
    Frame->OnTestConnected = [this](TDBConnection &Connection) { CheckRepositoryTables(Connection, Frame->DBID); };
}

bool TFormSetupRepositoryDatabaseConnection::eventFilter(QObject *Watched, QEvent *Event)
{
    if (Watched == pMain && Event->type() == QEvent::Resize)
        pMainResize();
    return TFormSTDDialog::eventFilter(Watched, Event);
}

void TFormSetupRepositoryDatabaseConnection::pMainResize()
{
    // The information text takes the height its lines need; the page fills the rest.
    const int width = pMain->width() - 16;
    QVRInfoLabel1->setGeometry(8, 0, width, QVRInfoLabel1->height());
    QVRInfoLabel1->setGeometry(8, 0, width, QVRInfoLabel1->AutoHeight());
    const int top = QVRInfoLabel1->height() + 4;
    PageControl1->setGeometry(8, top, width, std::max(0, pMain->height() - top - 8));
}

void TFormSetupRepositoryDatabaseConnection::FrameChanged(TQVRSettingsList *Parameters)
{
    // The local repository's folder cannot be chosen: it is always shown as the one in use.
    if (SameText(Frame->DBID, EvalRepositoryDBID) && Parameters)
        Parameters->SetValue(QStringLiteral("databasedirectory"), LocalRepositoryFolder);
}

void TFormSetupRepositoryDatabaseConnection::LoadControls()
{
    Frame->SetAllowedDBIDs(LoadRepositoryDatabases());

    TQVRSettingsList stored;
    LoadRepositorySettings(stored);
    // Where no keychain keeps the password, the one of this run is shown, so that OK keeps it.
    for (int i = 0; i < stored.Count(); ++i)
        if (IsPasswordParam(stored.GetName(i)) && stored.Values().at(i).isEmpty())
            stored.SetValue(stored.GetName(i), RememberedRepositoryPassword());
    QString dbid = stored.GetValue(ParamDBID);
    if (dbid.isEmpty())
        dbid = DefaultRepositoryDBID;
    Frame->SetDBID(dbid);

    TQVRDatabaseSettings definition;
    definition.DBMSID = dbid;
    definition.Load();
    TQVRSettingsList values;
    values.Assign(*definition.REDBParams);
    for (int i = 0; i < values.Count(); ++i) {
        const QString value = stored.GetValue(values.GetName(i));
        if (!value.isEmpty())
            values.SetValue(values.GetName(i), value);
    }
    Frame->BuildParameterEditors(&values);
    PageControl1->setCurrentWidget(tsRepositoryDatabase);
    // The keyboard starts on the first field: Enter on OK is one Tab away, not the first key.
    Frame->cbDatabaseType->setFocus();
}

void TFormSetupRepositoryDatabaseConnection::SaveControls()
{
    Frame->Validate();
    const QString key = RepositoryRegistryKey();
    const QString previous = RegReadString(key, ParamDBID, QString());
    TQVRSettingsList values;
    Frame->GetParameters(&values, true);

    RegWriteString(key, ParamDBID, Frame->DBID);
    // The password of another system is of no use to this one and must not linger.
    if (previous != Frame->DBID)
        WriteRepositoryPassword(QString());
    ForgetRepositoryPassword();
    bool passwordKept = true;
    for (int i = 0; i < values.Count(); ++i) {
        const QString name = values.GetName(i);
        const QString value = values.Values().at(i);
        // The password goes to the secret store, never into the registry.
        if (!IsPasswordParam(name)) {
            RegWriteString(key, name, value);
        } else if (!WriteRepositoryPassword(value) && !value.isEmpty()) {
            // Without a keychain it lives in memory for this run only.
            RememberRepositoryPassword(value);
            passwordKept = false;
        }
    }
    if (!passwordKept)
        ShowInfoMessage(PasswordNotStoredMessage);
}

bool ExecuteSetupRepositoryDatabaseConnection()
{
    try {
        TFormSetupRepositoryDatabaseConnection form(MainForm());
        return form.ShowModal() == mrOk;
    } catch (...) {
        ShowCurrentException();
        return false;
    }
}
