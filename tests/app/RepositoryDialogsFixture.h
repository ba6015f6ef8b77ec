#pragma once

// What the dialog and command tests share: a fresh repository database (the local engine, an
// SQLite file, or a server that tools/test-servers.sh starts), answers to the message boxes, and a way
// to act on a modal dialog once it is on the screen.

#include "FirebirdFixtureCopy.h"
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

#include "frmSimple.h"
#include "zDBConnection.h"
#include "zDBDriverFactory.h"
#include "zDialogs.h"
#include "zGraphicUtils.h"
#include "zMiscUtils.h"
#include "zNamedObject.h"
#include "zQVRException.h"
#include "tst_repositorysupport.h"
#include "zRepository.h"
#include "zTargetDatabases.h"

namespace dialogsfixture {

// The program's data (definitions, the local repository template) comes from the build tree.
inline void InitDialogsTests()
{
    SetAppFolder(qEnvironmentVariable("CORVANTHE_BUILD_DIR") + u'/');
    ResetPasswordAlphabets();
}

inline void AddEngineRows()
{
    QTest::addColumn<QString>("engine");
    for (const char *engine : {"local", "sqlite", "postgresql", "mariadb", "firebird"})
        QTest::newRow(engine) << QString::fromLatin1(engine);
}

// One empty repository of an engine. The server tables are shared by every test program, so the
// fixture holds the server's lock on them for as long as it lives.
class TFixture
{
public:
    explicit TFixture(const QString &AEngine) : Engine(AEngine) {}
    ~TFixture()
    {
        if (!FLockName.isEmpty()) {
            {
                QSqlDatabase db = QSqlDatabase::database(FLockName, false);
                db.close();
            }
            QSqlDatabase::removeDatabase(FLockName);
        }
    }

    const QString Engine;
    TQVRSettingsList Settings;

    bool Prepare(QString &Missing)
    {
        if (Engine == QLatin1String("local")) {
            const QString folder = FDir.path() + QStringLiteral("/repository/");
            QDir().mkpath(folder);
            const QDir schema(qEnvironmentVariable("CORVANTHE_BUILD_DIR") + QStringLiteral("/localrepositoryschema"));
            for (const QString &name : schema.entryList(QDir::Files))
                QFile::copy(schema.filePath(name), folder + name);
            if (!QFileInfo::exists(folder + QStringLiteral("tvkrepo_settings.dat"))) {
                Missing = QStringLiteral("the build tree has no local repository template");
                return false;
            }
            Settings.SetValue(QStringLiteral("DBID"), EvalRepositoryDBID);
            Settings.SetValue(QStringLiteral("DATABASEDIRECTORY"), folder);
            FSchemaName = QStringLiteral("local");
            return true;
        }
        QString driver;
        QString schemaName = Engine;
        QStringList statements;
        if (Engine == QLatin1String("sqlite")) {
            const QString file = FDir.path() + QStringLiteral("/repository.db");
            QFile empty(file);
            if (!empty.open(QIODevice::WriteOnly)) {
                Missing = QStringLiteral("cannot create ") + file;
                return false;
            }
            empty.close();
            driver = QStringLiteral("sqlite");
            Settings.SetValue(QStringLiteral("DBID"), QStringLiteral("sqlite3"));
            Settings.SetValue(QStringLiteral("DATABASEFILE"), file);
        } else {
            const QString prefix = Engine == QLatin1String("postgresql") ? QStringLiteral("CORVANTHE_PG_")
                                   : Engine == QLatin1String("mariadb")  ? QStringLiteral("CORVANTHE_MYSQL_")
                                                                         : QStringLiteral("CORVANTHE_FB_");
            const auto env = [&](const char *Name) {
                return qEnvironmentVariable(qPrintable(prefix + QLatin1String(Name)));
            };
            const QString database = env("DATABASE");
            if (database.isEmpty()) {
                Missing = prefix + QStringLiteral("DATABASE is not set (tools/test-servers.sh start)");
                return false;
            }
            Settings.SetValue(QStringLiteral("USERNAME"), env("USER"));
            Settings.SetValue(QStringLiteral("PASSWORD"), env("PASSWORD"));
            if (Engine == QLatin1String("firebird")) {
                const QString file = CopyFirebirdFixture(FDir.path(), QStringLiteral("repository.fdb"), Missing);
                if (file.isEmpty())
                    return false;
                driver = QStringLiteral("interbase");
                Settings.SetValue(QStringLiteral("DBID"), QStringLiteral("firebird25"));
                Settings.SetValue(QStringLiteral("DATABASENAME"),
                                  env("HOST").isEmpty() ? file : env("HOST") + u':' + file);
            } else {
                const bool postgres = Engine == QLatin1String("postgresql");
                driver = postgres ? QStringLiteral("postgresql") : QStringLiteral("mysql");
                schemaName = postgres ? QStringLiteral("postgresql") : QStringLiteral("mysql");
                Settings.SetValue(QStringLiteral("DBID"), postgres ? QStringLiteral("postgresql9") : QStringLiteral("mysql5"));
                Settings.SetValue(QStringLiteral("HOST"), env("HOST"));
                Settings.SetValue(QStringLiteral("PORT"), env("PORT"));
                Settings.SetValue(QStringLiteral("DATABASENAME"), database);
                if (!LockSharedTables(postgres, Missing))
                    return false;
                for (const QString &table : RepositoryTableNames)
                    statements.append(QStringLiteral("drop table if exists ") + table);
            }
        }
        FSchemaName = schemaName;
        const QStringList schema = SchemaStatements(schemaName);
        if (schema.isEmpty()) {
            Missing = QStringLiteral("no repository schema for ") + schemaName;
            return false;
        }
        statements.append(schema);
        // The tables are made through the program's own driver, as an administrator's script would.
        try {
            auto connection = CreateDBConnection(driver);
            connection->Params->Assign(Settings);
            connection->Connect();
            for (const QString &statement : std::as_const(statements))
                connection->ExecSQL(statement);
            connection->Disconnect();
        } catch (const EQVRException &e) {
            Missing = QStringLiteral("fixture statement failed: ") + e.Message();
            return false;
        }
        return true;
    }

    void Configure(TQVRRepository &Repository) const { Repository.ConnectionSettings.Assign(Settings); }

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
        for (const QString &statement : SchemaStatements(FSchemaName))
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

private:
    QTemporaryDir FDir;
    QString FLockName;
    QString FSchemaName; // the schema script of the engine

    bool LockSharedTables(bool Postgres, QString &Missing)
    {
        FLockName = QStringLiteral("dialogs-fixture-lock");
        return LockRepositoryTables(FLockName, Postgres, Settings, Missing);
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

// Runs a test body so that an unexpected exception fails the test rather than ending the run.
inline void Guarded(const std::function<void()> &Body)
{
    try {
        Body();
    } catch (const EQVRException &e) {
        QTest::qFail(qPrintable(QStringLiteral("unexpected exception: ") + e.Message()), __FILE__, __LINE__);
    }
}

} // namespace dialogsfixture

// Opens a fresh repository of the row's engine as `fixture`, skipping (or, in CI, failing) when
// its server is missing.
#define PREPARE_DIALOGS_FIXTURE()                                                                  \
    QFETCH(QString, engine);                                                                       \
    dialogsfixture::TFixture fixture(engine);                                                      \
    {                                                                                              \
        QString missing;                                                                           \
        if (!fixture.Prepare(missing)) {                                                           \
            if (qEnvironmentVariableIsSet("CI"))                                                   \
                QFAIL(qPrintable(missing));                                                        \
            QSKIP(qPrintable(missing));                                                            \
        }                                                                                          \
    }
