#pragma once

// What the dialog and command tests share: a fresh repository database (the local engine, an
// SQLite file, or a server that tools/test-servers.sh starts), answers to the message boxes, and a way
// to act on a modal dialog once it is on the screen.

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>
#include <QFileInfo>
#include <QIODevice>

#include <functional>

#include "FirebirdFixtureCopy.h"
#include "frmProgress.h"
#include "frmSimple.h"
#include "zDBConnection.h"
#include "zDBDriverFactory.h"
#include "zDialogs.h"
#include "zGraphicUtils.h"
#include "zMiscUtils.h"
#include "zNamedObject.h"
#include "zQVRException.h"
#include "RepositoryFixture.h"
#include "zRepository.h"
#include "zTargetDatabases.h"

namespace dialogsfixture {

// The program's data (definitions, the local repository template) comes from the build tree.
inline void InitDialogsTests()
{
    SetAppFolder(qEnvironmentVariable("CORVANTHE_BUILD_DIR") + u'/');
    ResetPasswordAlphabets();
}

// One empty repository of an engine, with the program's own driver at hand for the rows the
// dialogs read.
class TFixture : public TRepositoryFixture
{
public:
    using TRepositoryFixture::TRepositoryFixture;

    // The direct connections close once the tables are made: Firebird refuses to drop a table
    // that another attachment has used.
    bool Prepare(QString &Missing)
    {
        const bool prepared = TRepositoryFixture::Prepare(Missing);
        CloseDirect();
        return prepared;
    }

    // Logs the repository object on as the user, as the log-on dialog does.
    void LogOn(TQVRRepository &Repository, const QString &UserName, const QString &Password = QString()) const
    {
        Configure(Repository);
        Repository.Connect();
        try {
            Repository.LogIn(UserName, Password);
        } catch (...) {
            Repository.Disconnect();
            throw;
        }
        Repository.Disconnect();
    }

    // Runs statements through a repository connection of its own.
    void Exec(const QStringList &Statements) const
    {
        TQVRRepository repository;
        Configure(repository);
        repository.Connect();
        for (const QString &statement : Statements)
            repository.Connection->ExecSQL(statement);
        repository.Disconnect();
    }

    // A user row as the modelling tool would store it, with the rights text as given.
    void AddUser(const QString &Name, const QString &Password, const QString &Rights,
                 const QString &DefaultPermission = QStringLiteral("Read and update")) const
    {
        Exec({QStringLiteral("insert into tvkrepo_users (username, userpassword, userrights, defaultpermission, "
                             "lastlogindate) values ('%1', '%2', '%3', '%4', '2024-01-02 03:04:05')")
                  .arg(Name, ScramblePassword(Password), Rights, DefaultPermission)});
    }

    void AddProject(const QString &FileName, const QString &Name) const
    {
        Exec({QStringLiteral("insert into tvkrepo_projects (projectfilename, projectname, projectdescription, "
                             "lastupdatedate, lastupdateby, tovrakversionnumber, latestversion) values "
                             "('%1', '%2', 'About %2', '2024-05-06 07:08:09', 'bob', '7.1', '3')")
                  .arg(FileName, Name)});
    }

    void AddPermission(const QString &UserName, const QString &FileName, const QString &Permission) const
    {
        Exec({QStringLiteral("insert into tvkrepo_permissions (prm_username, prm_projectfilename, permission) "
                             "values ('%1', '%2', '%3')")
                  .arg(UserName, FileName, Permission)});
    }

    // Takes a repository table away, so that every statement on it fails, and brings it back
    // empty as the schema makes it.
    void DropTable(const QString &Table) const { ExecDirect({QStringLiteral("drop table ") + Table}); }
    void RestoreTable(const QString &Table) const
    {
        const QRegularExpression names(QStringLiteral("\\b") + Table + QStringLiteral("\\b"));
        QStringList statements;
        for (const QString &statement : SchemaStatements(SchemaSystem()))
            if (statement.contains(names))
                statements.append(statement);
        QVERIFY(!statements.isEmpty());
        ExecDirect(statements);
    }

    // Runs statements on a driver connection of its own, without the repository's reading of
    // its settings rows.
    void ExecDirect(const QStringList &Statements) const
    {
        auto connection = CreateDBConnection(GetDBMSDriverName(Settings.GetValue(QStringLiteral("DBID"))));
        connection->Params->Assign(Settings);
        connection->Connect();
        for (const QString &statement : Statements)
            connection->ExecSQL(statement);
        connection->Disconnect();
    }
};

// Answers every message box, recording its text.
class TMessageAnswers
{
public:
    explicit TMessageAnswers(int Answer = mrYes) : FAnswer(Answer)
    {
        FPrevious = SetMessageDialogHook([this](const QString &, const QString &, const QString &Message, int) {
            Messages.append(Message);
            return FAnswer;
        });
    }
    ~TMessageAnswers() { SetMessageDialogHook(FPrevious); }
    void SetAnswer(int Answer) { FAnswer = Answer; }

    QStringList Messages;

private:
    int FAnswer;
    TMessageDialogHook FPrevious;
};

// Runs Action on the modal dialog of class T as soon as it is the active modal window. Gives up
// when no such dialog comes up; the test then finds that the action never ran.
template <class T>
void WhenShown(const std::function<void(T *)> &Action)
{
    auto *timer = new QTimer();
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, tries, Action] {
        if (auto *form = qobject_cast<T *>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            Action(form);
        } else if (++*tries > 2000) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start(5);
}

// Presses OK on a dialog that is expected to close; one that stays open (its check failed) is
// cancelled, so that the test goes on to find what went wrong.
inline void PressOK(TQVRBaseForm *Form)
{
    Form->bOK->click();
    if (Form->isVisible())
        Form->bCancel->click();
}

// While it lives, closes every modal dialog that is not of class T and records its name, so that
// a dialog that should never open cannot hang the test.
template <class T>
class TUnexpectedDialogs
{
public:
    TUnexpectedDialogs()
    {
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            QWidget *modal = QApplication::activeModalWidget();
            if (auto *dialog = qobject_cast<QDialog *>(modal); dialog && !qobject_cast<T *>(dialog)) {
                Names.append(dialog->objectName());
                dialog->reject();
            }
        });
        FTimer.start(5);
    }

    QStringList Names;

private:
    QTimer FTimer;
};

// Opens the dialog of the focused row of a list dialog as a double click does, lets Edit change
// what it shows and presses OK; true when the dialog closed. WaitText receives the wait text that
// the dialog's load showed.
template <class TDialog, class TList>
bool EditFocusedRow(TList &List, const std::function<void(TDialog *)> &Edit, QString *WaitText = nullptr)
{
    bool closed = false;
    WhenShown<TDialog>([&](TDialog *Form) {
        if (WaitText)
            *WaitText = ProgressForm && !ProgressForm->isVisible() ? ProgressForm->Message() : QString();
        if (Edit)
            Edit(Form);
        PressOK(Form);
        closed = !Form->isVisible();
    });
    List.GridDblClick();
    return closed;
}

// Opens the focused row of a list dialog as a double click does; gives the names of the dialogs
// that opened meanwhile (and were closed).
template <class TList>
QStringList OpenFocusedRow(TList &List)
{
    TUnexpectedDialogs<TList> unexpected;
    List.GridDblClick();
    return unexpected.Names;
}

// What the dialogs say of a user or project another administrator deleted.
inline QString GoneMessage(const QString &What, const QString &Name)
{
    return QStringLiteral("%1 \"%2\" no longer exists in the repository: another administrator may have deleted it.")
        .arg(What, Name);
}

// A repository in a Firebird file of the folder, opened through the client library's embedded
// engine: a system with passwords that takes any password, the empty one included. Empty with the
// reason in Missing when there is no Firebird fixture to copy.
inline QString MakeEmbeddedFirebirdRepository(const QString &Folder, QString &Missing)
{
    const QString fileName = CopyFirebirdFixture(Folder, QStringLiteral("repository.fdb"), Missing);
    if (fileName.isEmpty())
        return QString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), QStringLiteral("embedded"));
        db.setDatabaseName(fileName);
        db.setUserName(QStringLiteral("SYSDBA"));
        if (!db.open()) {
            Missing = QStringLiteral("the embedded Firebird engine: ") + db.lastError().text();
            return QString();
        }
        QSqlQuery query(db);
        for (const QString &statement : SchemaStatements(QStringLiteral("firebird")))
            if (!query.exec(statement)) {
                Missing = statement + QStringLiteral(": ") + query.lastError().text();
                return QString();
            }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("embedded"));
    return fileName;
}

} // namespace dialogsfixture

// Opens a fresh repository of the row's engine as `fixture`, skipping (or, under CI, failing)
// when its server is missing.
#define PREPARE_DIALOGS_FIXTURE() PREPARE_REPOSITORY_FIXTURE(dialogsfixture::TFixture)
