#include <QApplication>
#include <QDir>
#include <QTimer>
#include <QScopeGuard>
#include <QTest>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>

#include "OtherSessions.h"
#include "ReadOnlyFiles.h"
#include "RepositoryDialogsFixture.h"
#include "SilentServer.h"
#include "frmProgress.h"
#include "frmRepositoryLogIn.h"
#include "quellomarctrls.h"
#include "zDBConnection.h"
#include "zDialogs.h"
#include "zFileUtils.h"
#include "zGlobals.h"
#include "zGraphicUtils.h"
#include "zLocalTableEngine.h"
#include "zMiscUtils.h"
#include "zProgress.h"
#include "zQtSqlConnection.h"
#include "zRegistryUtils.h"
#include "zRepository.h"
#include "zRepositoryCommands.h"
#include "zSecretStore.h"

using namespace readonlyfiles;

namespace {

const QString ProgramKey = QStringLiteral("SOFTWARE\\Quellomar\\Quellomar Corvanthe V1");
const QString LoginKey = ProgramKey + QStringLiteral("\\RepositoryLogin");
const QString EvaluationNote = QStringLiteral(
    " Note that you can always log in with \"admin\"/(no password) for the standard (local) repository for "
    "evaluation purposes.");

QString RememberedName()
{
    return RegReadString(LoginKey, QStringLiteral("RepositoryUserName"), QStringLiteral("<none>"));
}

// Types the user name into the shown dialog and presses OK.
void PressOKAs(TFormRepositoryLogIn &Form, const QString &Name)
{
    Form.show();
    Form.eUserName->setText(Name);
    Form.bOK->click();
}

bool WaitTextShown()
{
    return ProgressForm && ProgressForm->isVisible();
}

// Answers the question for the repository database's password while it lives, recording each
// question as "caption|prompt"; an answer of no value cancels.
class TPasswordAnswers
{
public:
    explicit TPasswordAnswers(QStringList AAnswers) : FAnswers(std::move(AAnswers))
    {
        FPrevious = SetPasswordQueryHook([this](const QString &Caption, const QString &Prompt, QString &Value) {
            Questions.append(Caption + u'|' + Prompt);
            if (FAnswers.isEmpty() || FAnswers.first().isNull()) {
                if (!FAnswers.isEmpty())
                    FAnswers.removeFirst();
                return false;
            }
            Value = FAnswers.takeFirst();
            return true;
        });
    }
    ~TPasswordAnswers() { SetPasswordQueryHook(FPrevious); }

    QStringList Questions;

private:
    QStringList FAnswers;
    TPasswordQueryHook FPrevious;
};

const QString PasswordQuestion = QStringLiteral("Repository database|Password of the repository database:");
const QString RepositoryKey = ProgramKey + QStringLiteral("\\RepositoryDatabase");

// An empty repository in a SQLite file of the folder; its tables are filled on the first connect.
QString MakeSQLiteRepository(const QString &Folder)
{
    const QString fileName = Folder + QStringLiteral("/repository.sqlite");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("askpw"));
        db.setDatabaseName(fileName);
        QFile file(qEnvironmentVariable("CORVANTHE_SOURCE_DIR") + QStringLiteral("/data/schema/repository-sqlite.sql"));
        if (!db.open() || !file.open(QIODevice::ReadOnly))
            return QString();
        QStringList lines;
        for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n'))
            if (!line.trimmed().startsWith(QLatin1String("--")))
                lines.append(line);
        QSqlQuery query(db);
        for (const QString &statement : lines.join(u'\n').split(u';'))
            if (!statement.trimmed().isEmpty() && !query.exec(statement))
                return QString();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("askpw"));
    return fileName;
}

// The repository settings of a server that never answers.
void AimAtSilentServer(TQVRSettingsList &Settings, const QString &DBID, int Port)
{
    Settings.SetValue(QStringLiteral("DBID"), DBID);
    if (DBID == QLatin1String("firebird25")) {
        Settings.SetValue(QStringLiteral("DATABASENAME"), QStringLiteral("127.0.0.1/%1:/nowhere/repository.fdb").arg(Port));
    } else {
        Settings.SetValue(QStringLiteral("HOST"), QStringLiteral("127.0.0.1"));
        Settings.SetValue(QStringLiteral("PORT"), QString::number(Port));
        Settings.SetValue(QStringLiteral("DATABASENAME"), QStringLiteral("repository"));
    }
    Settings.SetValue(QStringLiteral("USERNAME"), QStringLiteral("someone"));
    Settings.SetValue(QStringLiteral("PASSWORD"), QStringLiteral("secret"));
}

// The program's connect timeout in seconds, for as long as the object lives.
class TConnectTimeout
{
public:
    explicit TConnectTimeout(int Seconds)
    {
        TRegistry registry;
        if (registry.OpenKey(u'\\' + ProgramKey, true))
            registry.WriteInteger(ConnectTimeoutValueName, Seconds);
    }
    ~TConnectTimeout()
    {
        TRegistry registry;
        if (registry.OpenKey(u'\\' + ProgramKey, false))
            registry.DeleteValue(ConnectTimeoutValueName);
    }
    TConnectTimeout(const TConnectTimeout &) = delete;
    TConnectTimeout &operator=(const TConnectTimeout &) = delete;
};

} // namespace

class TestLogInDialog : public QObject
{
    Q_OBJECT

private:
    QStringList FErrors;
    QStringList FWaitTexts; // the wait text each message box found on the screen
    // The local repository of this run, prepared once; every test logs on to it afresh.
    void UseLocalRepository(TQVRRepository &repository);
    void UseServerRepository(TQVRRepository &repository);

private slots:
    void initTestCase();
    void init();

    void layoutAndTexts_data();
    void layoutAndTexts();
    void logOn_data();
    void logOn();
    void remembersNameForNextTime();
    void executeShowsDialogOnlyWhenNeeded();
    void cancelLeavesNobodyLoggedOn();
    void databasePasswordAskedOnlyWhenNothingKeepsIt_data();
    void databasePasswordAskedOnlyWhenNothingKeepsIt();
    void databasePasswordReachesTheServer();
    void cancellingDatabasePasswordCancelsLogOn();
    void databasePasswordKeptForTheRun_data();
    void databasePasswordKeptForTheRun();
    void acceptedPasswordKeptWhenTablesAreMissing_data() { databasePasswordKeptForTheRun_data(); }
    void acceptedPasswordKeptWhenTablesAreMissing();
    void emptyDatabasePasswordAskedOncePerRun_data();
    void emptyDatabasePasswordAskedOncePerRun();
    void readOnlyRepositoryCanBeLookedAt_data();
    void readOnlyRepositoryCanBeLookedAt();
    void localRepositoryThatCannotBeWrittenSaysSo_data();
    void localRepositoryThatCannotBeWrittenSaysSo();
    void missingTableIsNamed_data();
    void missingTableIsNamed();
    void silentServerIsGivenUpWhileTheWaitWindowMoves_data();
    void silentServerIsGivenUpWhileTheWaitWindowMoves();
    void cancelledLogOnSaysSo_data() { silentServerIsGivenUpWhileTheWaitWindowMoves_data(); }
    void cancelledLogOnSaysSo();
    void firstLogOnToABusyRepositoryWaitsOnce_data();
    void firstLogOnToABusyRepositoryWaitsOnce();
    void sessionEndedByTheServer_data();
    void sessionEndedByTheServer();
    void logOnWaitsForLocksOnceInAll();
};

void TestLogInDialog::initTestCase()
{
    AppRegistryKey = ProgramKey;
    const QString buildDir = qEnvironmentVariable("CORVANTHE_BUILD_DIR");
    QVERIFY(!buildDir.isEmpty());
    SetAppFolder(buildDir + u'/');
    SetSecretStore(std::make_unique<TQVRMemorySecretStore>());
    QDir(GetLocalAppDataFolder() + QStringLiteral("Quellomar")).removeRecursively();
    TRegistry registry;
    registry.DeleteKey(u'\\' + ProgramKey);
    DetermineLocalRepositoryFolder();
    PrepareLocalRepository();
    QVERIFY(QFileInfo::exists(LocalRepositoryFolder + QStringLiteral("tvkrepo_projects.dat")));
    RegWriteString(ProgramKey + QStringLiteral("\\RepositoryDatabase"), QStringLiteral("DBID"),
                   QStringLiteral("evalrepository"));
    SetMessageDialogHook([this](const QString &, const QString &, const QString &message, int) {
        FErrors.append(message);
        return int(mrOk);
    });
}

void TestLogInDialog::init()
{
    FErrors.clear();
    ForgetRepositoryPassword();
    TRegistry registry;
    registry.DeleteKey(u'\\' + LoginKey);
}

void TestLogInDialog::UseLocalRepository(TQVRRepository &repository)
{
    LoadRepositorySettings(repository.ConnectionSettings);
    QVERIFY(IsEvaluationRepository(repository.ConnectionSettings));
}

void TestLogInDialog::UseServerRepository(TQVRRepository &repository)
{
    repository.ConnectionSettings.SetValue(QStringLiteral("DBID"), QStringLiteral("postgresql9"));
    repository.ConnectionSettings.SetValue(QStringLiteral("HOST"), QStringLiteral("127.0.0.1"));
}

void TestLogInDialog::layoutAndTexts_data()
{
    QTest::addColumn<bool>("evaluation");
    QTest::addColumn<QString>("adminPassword");
    QTest::addColumn<bool>("note");
    QTest::newRow("server") << false << QString() << false;
    QTest::newRow("local repository") << true << QString() << true;
    // The note would not be true any more.
    QTest::newRow("local repository, admin password set") << true << QStringLiteral("secret") << false;
}

void TestLogInDialog::layoutAndTexts()
{
    QFETCH(bool, evaluation);
    QFETCH(QString, adminPassword);
    QFETCH(bool, note);
    TQVRRepository repository;
    if (evaluation)
        UseLocalRepository(repository);
    else
        UseServerRepository(repository);
    if (!adminPassword.isEmpty())
        RunConnected(repository, [&] { repository.SetPassword(QStringLiteral("admin"), adminPassword); });
    const auto clearPassword = qScopeGuard([&] {
        if (!adminPassword.isEmpty())
            RunConnected(repository, [&] { repository.SetRepositorySetting(QStringLiteral("superuser"), QString()); });
    });
    TFormRepositoryLogIn form(nullptr, &repository);
    QCOMPARE(form.windowTitle(), QStringLiteral("Repository log in"));
    QCOMPARE(form.eUserName->BoundLabel()->Caption(), QStringLiteral("User name:"));
    QCOMPARE(form.ePassword->BoundLabel()->Caption(), QStringLiteral("Password:"));
    QCOMPARE(form.eUserName->CaptionWidth(), 80);
    QCOMPARE(form.ePassword->LabelSpacing(), 3);
    QCOMPARE(form.ePassword->echoMode(), QLineEdit::Password);
    QCOMPARE(form.eUserName->echoMode(), QLineEdit::Normal);
    QCOMPARE(form.size(), QSize(392, 159));

    form.show();
    QCOMPARE(form.QVRInfoLabel1->Caption(),
             QStringLiteral("Please provide your user name and password for the repository.")
                 + (note ? EvaluationNote : QString()));
    QCOMPARE(form.size(), QSize(392, note ? 189 : 159));
    QVERIFY(!repository.Connection);
    QCOMPARE(form.eUserName->text(), QString());
    // Nothing overlaps: the information text, then the two edits, all above the buttons.
    const QRect info = form.QVRInfoLabel1->geometry();
    QVERIFY(info.height() > 0);
    QVERIFY2(form.eUserName->y() >= info.bottom(), "the user name covers the information text");
    QVERIFY(form.ePassword->y() >= form.eUserName->y() + form.eUserName->height());
    QVERIFY(form.ePassword->mapTo(&form, QPoint(0, form.ePassword->height())).y() <= form.pButtons->y());
    form.reject();
}

void TestLogInDialog::logOn_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("error"); // empty: logs on
    QTest::addColumn<bool>("connects"); // false: on a server nobody listens at, to show that no connect is tried
    // The field a refusal selects, so that the next typing replaces it; empty: none.
    QTest::addColumn<QString>("refused");
    QTest::newRow("admin without password") << QStringLiteral("admin") << QString() << QString() << true << QString();
    QTest::newRow("blank name") << QStringLiteral("   ") << QStringLiteral("x") << QStringLiteral("User name required.")
                                << false << QStringLiteral("eUserName");
    QTest::newRow("empty name") << QString() << QString() << QStringLiteral("User name required.") << false
                                << QStringLiteral("eUserName");
    QTest::newRow("unknown user") << QStringLiteral("nobody") << QString()
                                  << QStringLiteral("Unknown user (\"nobody\").") << true << QStringLiteral("eUserName");
    QTest::newRow("wrong password")
        << QStringLiteral("admin") << QStringLiteral("secret")
        << QStringLiteral("Invalid user name/password combination. Note that you can always log in with "
                          "\"admin\"/(no password) for the standard repository for evaluation purposes.")
        << true << QStringLiteral("ePassword");
}

void TestLogInDialog::logOn()
{
    QFETCH(QString, name);
    QFETCH(QString, password);
    QFETCH(QString, error);
    QFETCH(bool, connects);
    QFETCH(QString, refused);
    RegWriteString(LoginKey, QStringLiteral("RepositoryUserName"), QStringLiteral("earlier"));

    TQVRRepository repository;
    if (connects) {
        UseLocalRepository(repository);
    } else {
        UseServerRepository(repository);
        repository.ConnectionSettings.SetValue(QStringLiteral("PORT"), QStringLiteral("1"));
    }
    TFormRepositoryLogIn form(nullptr, &repository);
    form.show();
    QCOMPARE(form.eUserName->text(), QStringLiteral("earlier"));
    form.eUserName->setText(name);
    form.ePassword->setText(password);
    // The wait text is gone before the error box comes.
    SetMessageDialogHook([this](const QString &, const QString &, const QString &message, int) {
        FErrors.append(message);
        FWaitTexts.append(WaitTextShown() ? ProgressForm->Message() : QString());
        return int(mrOk);
    });
    FWaitTexts.clear();
    form.ePassword->setFocus();
    form.bOK->click();

    QVERIFY(!WaitTextShown());
    QVERIFY2(!repository.Connection, "the connection stays open after the log-on");
    if (error.isEmpty()) {
        QCOMPARE(FErrors, QStringList());
        QVERIFY(!form.isVisible());
        QCOMPARE(form.ModalResult(), int(mrOk));
        QCOMPARE(repository.UserName, name);
        QVERIFY(repository.IsLoggedIn());
        QCOMPARE(RememberedName(), name);
    } else {
        QCOMPARE(FErrors, QStringList{error});
        // The error box comes after the wait text is gone.
        QCOMPARE(FWaitTexts, QStringList{QString()});
        QVERIFY2(form.isVisible(), "the dialog closed after a failed log-on");
        QVERIFY(!repository.IsLoggedIn());
        QCOMPARE(RememberedName(), QStringLiteral("earlier"));
        QWidget *focus = form.focusWidget();
        QCOMPARE(focus ? focus->objectName() : QString(), refused);
        auto *field = qobject_cast<QLineEdit *>(focus);
        QVERIFY(field);
        QCOMPARE(field->selectedText(), field->text());
    }
    form.reject();
}

void TestLogInDialog::remembersNameForNextTime()
{
    {
        TQVRRepository repository;
        UseLocalRepository(repository);
        TFormRepositoryLogIn form(nullptr, &repository);
        form.show();
        form.eUserName->setText(QStringLiteral("admin"));
        form.bOK->click();
        QCOMPARE(FErrors, QStringList());
        QCOMPARE(RememberedName(), QStringLiteral("admin"));
    }
    TQVRRepository repository;
    UseLocalRepository(repository);
    TFormRepositoryLogIn form(nullptr, &repository);
    form.show();
    QCOMPARE(form.eUserName->text(), QStringLiteral("admin"));
    // The name is there: the keyboard starts on the password.
    QCOMPARE(QApplication::focusWidget() == form.ePassword || form.focusWidget() == form.ePassword, true);
    form.reject();
}

void TestLogInDialog::executeShowsDialogOnlyWhenNeeded()
{
    TQVRRepository repository;
    UseLocalRepository(repository);
    int shown = 0;
    QTimer::singleShot(0, this, [&shown] {
        auto *form = qobject_cast<TFormRepositoryLogIn *>(QApplication::activeModalWidget());
        if (!form)
            return;
        ++shown;
        form->eUserName->setText(QStringLiteral("admin"));
        form->bOK->click();
    });
    QVERIFY(ExecuteRepositoryLogIn(repository));
    QCOMPARE(shown, 1);
    QCOMPARE(repository.UserName, QStringLiteral("admin"));

    // Logged on already: no dialog at all.
    QTimer::singleShot(0, this, [&shown] {
        if (auto *form = qobject_cast<TFormRepositoryLogIn *>(QApplication::activeModalWidget())) {
            ++shown;
            form->reject();
        }
    });
    QVERIFY(ExecuteRepositoryLogIn(repository));
    QCoreApplication::processEvents();
    QCOMPARE(shown, 1);
}

void TestLogInDialog::cancelLeavesNobodyLoggedOn()
{
    RegWriteString(LoginKey, QStringLiteral("RepositoryUserName"), QStringLiteral("earlier"));
    TQVRRepository repository;
    UseLocalRepository(repository);
    QTimer::singleShot(0, this, [] {
        if (auto *form = qobject_cast<TFormRepositoryLogIn *>(QApplication::activeModalWidget())) {
            form->eUserName->setText(QStringLiteral("admin"));
            form->bCancel->click();
        }
    });
    QVERIFY(!ExecuteRepositoryLogIn(repository));
    QVERIFY(!repository.IsLoggedIn());
    QVERIFY(!repository.Connection);
    QCOMPARE(RememberedName(), QStringLiteral("earlier"));
    QCOMPARE(FErrors, QStringList());
}

void TestLogInDialog::databasePasswordAskedOnlyWhenNothingKeepsIt_data()
{
    QTest::addColumn<QString>("dbid");
    QTest::addColumn<QString>("inSettings"); // the password the repository settings hold
    QTest::addColumn<QString>("inStore");    // the password the secret store keeps
    QTest::addColumn<bool>("keychain");      // whether a secret store exists at all
    QTest::addColumn<bool>("asked");
    QTest::addColumn<QString>("used");       // the password the connection was given
    // Firebird's embedded engine takes any password; an SQLite file has none to ask for.
    const QString firebird = QStringLiteral("firebird25");
    const QString sqlite = QStringLiteral("sqlite3");
    const QString typed = QStringLiteral("typed pw");
    const QString none;
    QTest::newRow("nothing stored") << firebird << none << none << true << true << typed;
    QTest::newRow("no keychain") << firebird << none << none << false << true << typed;
    QTest::newRow("kept by the keychain")
        << firebird << none << QStringLiteral("kept pw") << true << false << QStringLiteral("kept pw");
    QTest::newRow("in the settings")
        << firebird << QStringLiteral("set pw") << none << true << false << QStringLiteral("set pw");
    QTest::newRow("local repository") << QStringLiteral("evalrepository") << none << none << false << false << none;
    QTest::newRow("SQLite") << sqlite << none << none << true << false << none;
    QTest::newRow("SQLite without keychain") << sqlite << none << none << false << false << none;
}

void TestLogInDialog::databasePasswordAskedOnlyWhenNothingKeepsIt()
{
    QFETCH(QString, dbid);
    QFETCH(QString, inSettings);
    QFETCH(QString, inStore);
    QFETCH(bool, keychain);
    QFETCH(bool, asked);
    QFETCH(QString, used);
    QTemporaryDir folder;
    TQVRRepository repository;
    if (dbid == EvalRepositoryDBID) {
        UseLocalRepository(repository);
    } else if (dbid == QLatin1String("sqlite3")) {
        const QString fileName = MakeSQLiteRepository(folder.path());
        QVERIFY(!fileName.isEmpty());
        repository.ConnectionSettings.SetValue(QStringLiteral("DBID"), dbid);
        repository.ConnectionSettings.SetValue(QStringLiteral("DATABASEFILE"), fileName);
        repository.ConnectionSettings.SetValue(QStringLiteral("PASSWORD"), inSettings);
    } else {
        QString missing;
        const QString fileName = dialogsfixture::MakeEmbeddedFirebirdRepository(folder.path(), missing);
        if (fileName.isEmpty())
            SKIP_OR_FAIL(missing);
        repository.ConnectionSettings.SetValue(QStringLiteral("DBID"), dbid);
        repository.ConnectionSettings.SetValue(QStringLiteral("DATABASENAME"), fileName);
        repository.ConnectionSettings.SetValue(QStringLiteral("USERNAME"), QStringLiteral("SYSDBA"));
        repository.ConnectionSettings.SetValue(QStringLiteral("PASSWORD"), inSettings);
    }
    if (keychain)
        SetSecretStore(std::make_unique<TQVRMemorySecretStore>());
    else
        SetSecretStore(std::make_unique<TQVRNoSecretStore>());
    const auto restoreStore = qScopeGuard([] { SetSecretStore(std::make_unique<TQVRMemorySecretStore>()); });
    if (!inStore.isEmpty())
        QVERIFY(WriteRepositoryPassword(inStore));

    TPasswordAnswers answers({QStringLiteral("typed pw")});
    TFormRepositoryLogIn form(nullptr, &repository);
    form.show();
    form.eUserName->setText(QStringLiteral("admin"));
    form.bOK->click();

    QCOMPARE(FErrors, QStringList());
    QCOMPARE(answers.Questions, asked ? QStringList{PasswordQuestion} : QStringList());
    QVERIFY(!form.isVisible());
    QCOMPARE(form.ModalResult(), int(mrOk));
    QVERIFY(repository.IsLoggedIn());
    QCOMPARE(repository.ConnectionSettings.GetValue(QStringLiteral("PASSWORD")), used);
    // A typed password stays with this repository object: nothing keeps it.
    QCOMPARE(RegReadString(RepositoryKey, QStringLiteral("PASSWORD"), QString()), QString());
    QString kept;
    SecretStore().ReadSecret(QStringLiteral("RepositoryDatabase/password"), kept);
    QCOMPARE(kept, inStore);
    if (!inStore.isEmpty())
        WriteRepositoryPassword(QString());
}

void TestLogInDialog::databasePasswordReachesTheServer()
{
    PREPARE_REPOSITORY_FIXTURE_ON(dialogsfixture::TFixture, QStringLiteral("postgresql"));
    const QString password = fixture.Settings.GetValue(QStringLiteral("PASSWORD"));
    QVERIFY(!password.isEmpty());
    TQVRRepository repository;
    fixture.Configure(repository);
    repository.ConnectionSettings.SetValue(QStringLiteral("PASSWORD"), QString());

    // A wrong password: the server refuses it, the dialog stays open, and the next try asks again.
    TPasswordAnswers answers({password + QStringLiteral("-wrong"), password});
    TFormRepositoryLogIn form(nullptr, &repository);
    form.show();
    form.eUserName->setText(QStringLiteral("admin"));
    form.bOK->click();
    QCOMPARE(answers.Questions, QStringList{PasswordQuestion});
    QCOMPARE(FErrors.size(), 1);
    QVERIFY2(!FErrors.first().contains(password), "the error shows the password");
    QVERIFY(form.isVisible());
    QVERIFY(!repository.IsLoggedIn());
    QVERIFY(!repository.Connection);
    QCOMPARE(repository.ConnectionSettings.GetValue(QStringLiteral("PASSWORD")), QString());

    FErrors.clear();
    form.bOK->click();
    QCOMPARE(FErrors, QStringList());
    QCOMPARE(answers.Questions, (QStringList{PasswordQuestion, PasswordQuestion}));
    QVERIFY(!form.isVisible());
    QVERIFY(repository.IsLoggedIn());
    QCOMPARE(RememberedName(), QStringLiteral("admin"));
    QCOMPARE(RegReadString(RepositoryKey, QStringLiteral("PASSWORD"), QString()), QString());
}

void TestLogInDialog::cancellingDatabasePasswordCancelsLogOn()
{
    RegWriteString(LoginKey, QStringLiteral("RepositoryUserName"), QStringLiteral("earlier"));
    TQVRRepository repository;
    UseServerRepository(repository);
    // Nobody listens there: a connect would end in an error box.
    repository.ConnectionSettings.SetValue(QStringLiteral("PORT"), QStringLiteral("1"));
    TPasswordAnswers answers({QString()});
    TFormRepositoryLogIn form(nullptr, &repository);
    QTimer::singleShot(0, &form, [&form] {
        form.eUserName->setText(QStringLiteral("admin"));
        form.bOK->click();
        // Should the dialog stay open, the test must not hang on it.
        QTimer::singleShot(500, &form, [&form] { form.done(mrAbort); });
    });
    QCOMPARE(form.ShowModal(), int(mrCancel));
    QCOMPARE(answers.Questions, QStringList{PasswordQuestion});
    QCOMPARE(FErrors, QStringList());
    QVERIFY(!repository.IsLoggedIn());
    QVERIFY(!repository.Connection);
    QCOMPARE(RememberedName(), QStringLiteral("earlier"));
}

void TestLogInDialog::databasePasswordKeptForTheRun_data()
{
    QTest::addColumn<QString>("engine");
    QTest::newRow("postgresql") << QStringLiteral("postgresql");
}

void TestLogInDialog::databasePasswordKeptForTheRun()
{
    PREPARE_DIALOGS_FIXTURE();
    const QString password = fixture.Settings.GetValue(QStringLiteral("PASSWORD"));
    SetSecretStore(std::make_unique<TQVRNoSecretStore>());
    const auto restoreStore = qScopeGuard([] { SetSecretStore(std::make_unique<TQVRMemorySecretStore>()); });
    // One command after the other, each on a repository object of its own, as the main window runs them.
    const auto logOn = [&] {
        TQVRRepository repository;
        fixture.Configure(repository);
        repository.ConnectionSettings.SetValue(QStringLiteral("PASSWORD"), QString());
        TFormRepositoryLogIn form(nullptr, &repository);
        form.show();
        form.eUserName->setText(QStringLiteral("admin"));
        form.bOK->click();
        if (form.isVisible()) // refused: the next OK asks again
            form.bOK->click();
        const bool loggedOn = repository.IsLoggedIn();
        form.reject();
        return loggedOn;
    };

    // A password kept from earlier that the server refuses is dropped and asked for.
    RememberRepositoryPassword(password + QStringLiteral("-old"));
    TPasswordAnswers answers({password});
    QVERIFY(logOn());
    QCOMPARE(FErrors.size(), 1);
    QCOMPARE(answers.Questions, QStringList{PasswordQuestion});
    // The next commands of the run ask nothing.
    FErrors.clear();
    QVERIFY(logOn());
    QVERIFY(logOn());
    QCOMPARE(FErrors, QStringList());
    QCOMPARE(answers.Questions, QStringList{PasswordQuestion});
    QCOMPARE(RememberedRepositoryPassword(), password);
    // Kept in memory only.
    QCOMPARE(RegReadString(RepositoryKey, QStringLiteral("PASSWORD"), QString()), QString());
}

// The README's road: set up, see that the tables are missing, run the script, try again.
void TestLogInDialog::acceptedPasswordKeptWhenTablesAreMissing()
{
    PREPARE_DIALOGS_FIXTURE();
    const QString password = fixture.Settings.GetValue(QStringLiteral("PASSWORD"));
    SetSecretStore(std::make_unique<TQVRNoSecretStore>());
    const auto restoreStore = qScopeGuard([] { SetSecretStore(std::make_unique<TQVRMemorySecretStore>()); });
    fixture.DropTable(QStringLiteral("tvkrepo_settings"));
    TQVRRepository repository;
    fixture.Configure(repository);
    repository.ConnectionSettings.SetValue(QStringLiteral("PASSWORD"), QString());
    TPasswordAnswers answers({password});
    TFormRepositoryLogIn form(nullptr, &repository);
    form.show();
    form.eUserName->setText(QStringLiteral("admin"));
    form.bOK->click();
    QCOMPARE(FErrors.size(), 1);
    QVERIFY2(FErrors.first().contains(QLatin1String("tvkrepo_settings")), qPrintable(FErrors.first()));
    QVERIFY(form.isVisible());
    // The server took the password: it stays for the next try and for the set-up dialog.
    QCOMPARE(RememberedRepositoryPassword(), password);
    QCOMPARE(repository.ConnectionSettings.GetValue(QStringLiteral("PASSWORD")), password);

    FErrors.clear();
    fixture.RestoreTable(QStringLiteral("tvkrepo_settings"));
    form.bOK->click();
    QCOMPARE(FErrors, QStringList());
    QCOMPARE(answers.Questions, QStringList{PasswordQuestion});
    QVERIFY(!form.isVisible());
    QVERIFY(repository.IsLoggedIn());
}

void TestLogInDialog::emptyDatabasePasswordAskedOncePerRun_data()
{
    QTest::addColumn<bool>("keychain");
    QTest::newRow("keychain") << true;
    QTest::newRow("no keychain") << false;
}

// An empty password that the database took is a known one: the next commands of the run do not
// ask for it again.
void TestLogInDialog::emptyDatabasePasswordAskedOncePerRun()
{
    QFETCH(bool, keychain);
    QTemporaryDir folder;
    QString missing;
    const QString fileName = dialogsfixture::MakeEmbeddedFirebirdRepository(folder.path(), missing);
    if (fileName.isEmpty())
        SKIP_OR_FAIL(missing);
    if (keychain)
        SetSecretStore(std::make_unique<TQVRMemorySecretStore>());
    else
        SetSecretStore(std::make_unique<TQVRNoSecretStore>());
    const auto restoreStore = qScopeGuard([] { SetSecretStore(std::make_unique<TQVRMemorySecretStore>()); });
    TPasswordAnswers answers({QStringLiteral("")});
    for (int command = 0; command < 3; ++command) {
        TQVRRepository repository;
        repository.ConnectionSettings.SetValue(QStringLiteral("DBID"), QStringLiteral("firebird25"));
        repository.ConnectionSettings.SetValue(QStringLiteral("DATABASENAME"), fileName);
        repository.ConnectionSettings.SetValue(QStringLiteral("USERNAME"), QStringLiteral("SYSDBA"));
        repository.ConnectionSettings.SetValue(QStringLiteral("PASSWORD"), QString());
        TFormRepositoryLogIn form(nullptr, &repository);
        form.show();
        form.eUserName->setText(QStringLiteral("admin"));
        form.bOK->click();
        QCOMPARE(FErrors, QStringList());
        QVERIFY2(repository.IsLoggedIn(), qPrintable(QString::number(command)));
        form.reject();
    }
    QCOMPARE(answers.Questions, QStringList{PasswordQuestion});
    QVERIFY(IsRepositoryPasswordRemembered());
    QCOMPARE(RememberedRepositoryPassword(), QString());
}

void TestLogInDialog::readOnlyRepositoryCanBeLookedAt_data()
{
    QTest::addColumn<QString>("engine");
    // What may only be read: the files; the local engine's own file, which cannot be used while
    // the tables can; or the folder, which the engine's own file cannot be made in.
    QTest::addColumn<QString>("readOnly");
    // The program connected to it before, and so added its settings rows.
    QTest::addColumn<bool>("used");
    QTest::newRow("local") << QStringLiteral("local") << QStringLiteral("files") << true;
    QTest::newRow("local, engine file unusable") << QStringLiteral("local") << QStringLiteral("engine file") << true;
    QTest::newRow("local, folder, never used") << QStringLiteral("local") << QStringLiteral("folder") << false;
    QTest::newRow("sqlite") << QStringLiteral("sqlite") << QStringLiteral("files") << true;
    QTest::newRow("sqlite, never used") << QStringLiteral("sqlite") << QStringLiteral("files") << false;
    QTest::newRow("postgresql") << QStringLiteral("postgresql") << QStringLiteral("files") << true;
}

// A repository that may only be read (read-only files, a database user without write rights)
// logs on, says once that changes will be refused, and refuses them.
void TestLogInDialog::readOnlyRepositoryCanBeLookedAt()
{
    QFETCH(QString, readOnly);
    QFETCH(bool, used);
    const bool engineFile = readOnly == QLatin1String("engine file");
    PREPARE_DIALOGS_FIXTURE();
    const QString lastLogIn = QStringLiteral("2024-01-02 03:04:05");
    QStringList files;
    if (used) {
        Guarded([&] {
            fixture.AddUser(QStringLiteral("bob"), QStringLiteral("pw1"), UserRightsToText(Set({UserRightAddUser})));
            // The settings rows the first connect adds are there before the database becomes read-only.
            TQVRRepository first;
            fixture.LogOn(first, QStringLiteral("admin"));
        });
    } else {
        // Made by its own tools, or copied whole from the template: the program never connected
        // to it, so its settings rows are missing, and so is the local engine's own file.
        fixture.TRepositoryFixture::Exec(
            QStringLiteral("tvkrepo_users"),
            QStringLiteral("insert into tvkrepo_users (username, userpassword, userrights, defaultpermission, "
                           "lastlogindate) values ('bob', ?, ?, 'Read', ?)"),
            {ScramblePassword(QStringLiteral("pw1")), UserRightsToText(Set({UserRightAddUser})), lastLogIn});
        fixture.CloseDirect();
    }
    // The files are opened anew, as a program started on a read-only repository opens them.
    TLocalTableConnection::CloseIdleFiles();
    const QStringList tables = RepositoryTableNames;
    const QString engineFilePath = fixture.Settings.GetValue(QStringLiteral("DATABASEDIRECTORY"))
                                   + TLocalTableConnection::EngineFileName;
    const auto restore = qScopeGuard([&] {
        MakeWritable(files);
        if (engine == QLatin1String("postgresql"))
            fixture.ExecDirect({QStringLiteral("grant all on %1 to current_user").arg(tables.join(u','))});
        if (engineFile)
            QDir().rmdir(engineFilePath);
    });
    if (engineFile) {
        QFile::remove(engineFilePath);
        QVERIFY(QDir().mkdir(engineFilePath));
    } else if (engine == QLatin1String("postgresql")) {
        fixture.ExecDirect({QStringLiteral("revoke insert, update, delete on %1 from current_user").arg(tables.join(u','))});
    } else {
        const QString place = engine == QLatin1String("local") ? fixture.Settings.GetValue(QStringLiteral("DATABASEDIRECTORY"))
                                                               : fixture.Settings.GetValue(QStringLiteral("DATABASEFILE"));
        if (QFileInfo(place).isDir()) {
            for (const QString &name : QDir(place).entryList(QDir::Files | QDir::Hidden))
                files.append(QDir(place).filePath(name));
        } else {
            files.append(place);
        }
        if (readOnly == QLatin1String("folder"))
            files.append(place);
        if (!MakeReadOnly(files))
            QSKIP("this file system cannot keep the superuser from writing a file");
    }

    for (int command = 0; command < 2; ++command) {
        FErrors.clear();
        TQVRRepository repository;
        fixture.Configure(repository);
        TFormRepositoryLogIn form(nullptr, &repository);
        form.show();
        form.eUserName->setText(QStringLiteral("bob"));
        form.ePassword->setText(QStringLiteral("pw1"));
        form.bOK->click();
        QVERIFY2(repository.IsLoggedIn(), qPrintable(FErrors.join(u'|')));
        QCOMPARE(repository.Rights, Set({UserRightAddUser}));
        QVERIFY(!form.isVisible());
        // Said once in the run, not at every command.
        if (command == 0) {
            QCOMPARE(FErrors.size(), 1);
            QVERIFY2(FErrors.first().startsWith(QStringLiteral(
                         "You are logged on, but the repository database did not let the date of this log-on be "
                         "written: it can be read, and changes to it will be refused.\r\n\r\n")),
                     qPrintable(FErrors.first()));
        } else {
            QCOMPARE(FErrors, QStringList());
        }
        // What the users dialog reads is there; a change is refused.
        TQVRScopedObjectsList users;
        QString changed;
        RunConnected(repository, [&] {
            repository.GetUsers(users.List, QString());
            changed = FailureOf([&] { repository.SetPassword(QStringLiteral("bob"), QStringLiteral("other")); });
        });
        QCOMPARE(users.List.Count(), 1);
        QVERIFY(changed != QLatin1String("<no exception>"));
    }
    fixture.CloseDirect();
    QCOMPARE(fixture.Value(QStringLiteral("tvkrepo_users"), QStringLiteral("select lastlogindate from tvkrepo_users")),
             lastLogIn);
    // The settings rows it lacks count at their defaults, unwritten.
    if (!used)
        QCOMPARE(fixture.Value(QStringLiteral("tvkrepo_settings"), QStringLiteral("select count(*) from tvkrepo_settings")),
                 QStringLiteral("0"));
    fixture.CloseDirect();
}

void TestLogInDialog::localRepositoryThatCannotBeWrittenSaysSo_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("readOnly"); // in the repository folder; empty: the folder itself
    QTest::addColumn<QString>("told");     // what the log-on names; empty: nothing is said
    QTest::newRow("folder") << QStringLiteral("local") << QString()
                            << QStringLiteral("This program may not write in the local repository folder \"%1\".");
    QTest::newRow("a table file that logging on does not write")
        << QStringLiteral("local") << QStringLiteral("tvkrepo_projects.dat")
        << QStringLiteral("This program may not write the file \"%1/tvkrepo_projects.dat\" of the local repository.");
    QTest::newRow("nothing") << QStringLiteral("local") << QStringLiteral("-") << QString();
}

// Logging on as "admin" writes no row of the local repository, so that the database does not find
// out that it may only be read: the folder and its files say it, and the first change is refused.
void TestLogInDialog::localRepositoryThatCannotBeWrittenSaysSo()
{
    QFETCH(QString, readOnly);
    QFETCH(QString, told);
    PREPARE_DIALOGS_FIXTURE();
    const QString folder = QDir::cleanPath(fixture.Settings.GetValue(QStringLiteral("DATABASEDIRECTORY")));
    Guarded([&] {
        fixture.AddProject(QStringLiteral("alpha.tvk"), QStringLiteral("Alpha"));
        TQVRRepository first;
        fixture.LogOn(first, QStringLiteral("admin"));
    });
    TLocalTableConnection::CloseIdleFiles();
    QStringList files;
    if (readOnly.isEmpty())
        files.append(folder);
    else if (readOnly != QLatin1String("-"))
        files.append(folder + u'/' + readOnly);
    const auto restore = qScopeGuard([&] { MakeWritable(files); });
    if (!MakeReadOnly(files))
        QSKIP("this file system cannot keep the superuser from writing a file");

    TQVRRepository repository;
    fixture.Configure(repository);
    TFormRepositoryLogIn form(nullptr, &repository);
    PressOKAs(form, QStringLiteral("admin"));
    QVERIFY2(repository.IsLoggedIn(), qPrintable(FErrors.join(u'|')));
    QVERIFY(!form.isVisible());
    QCOMPARE(FErrors, told.isEmpty() ? QStringList()
                                     : QStringList{QStringLiteral("You are logged on, but the local repository cannot be "
                                                                  "changed: it can be read, and changes to it will be "
                                                                  "refused.\r\n\r\n")
                                                   + told.arg(QDir::toNativeSeparators(folder))});
    const QString changed =
        FailureOf([&] { RunConnected(repository, [&] { repository.DeleteProject(QStringLiteral("alpha.tvk")); }); });
    QCOMPARE(changed == QLatin1String("<no exception>"), told.isEmpty());
}

void TestLogInDialog::missingTableIsNamed_data()
{
    QTest::addColumn<QString>("engine");
    for (const char *engine : {"local", "sqlite", "postgresql"})
        QTest::newRow(engine) << QString::fromLatin1(engine);
}

// "admin" has no row of the users table to read: a users table that is not there shows first when
// the log-on writes its date, and is named as missing, not as a table that may only be read.
void TestLogInDialog::missingTableIsNamed()
{
    PREPARE_DIALOGS_FIXTURE();
    Guarded([&] {
        TQVRRepository first;
        fixture.LogOn(first, QStringLiteral("admin"));
        fixture.DropTable(QStringLiteral("tvkrepo_users"));
    });
    TLocalTableConnection::CloseIdleFiles();
    TQVRRepository repository;
    fixture.Configure(repository);
    TFormRepositoryLogIn form(nullptr, &repository);
    PressOKAs(form, QStringLiteral("admin"));
    QCOMPARE(FErrors.size(), 1);
    QVERIFY2(FErrors.first().startsWith(
                 QStringLiteral("The repository tables are missing in this database (or cannot be read): tvkrepo_users.")),
             qPrintable(FErrors.first()));
    QVERIFY(form.isVisible());
    QVERIFY(!repository.IsLoggedIn());
    QVERIFY(!repository.Connection);
    form.reject();
}

void TestLogInDialog::silentServerIsGivenUpWhileTheWaitWindowMoves_data()
{
    QTest::addColumn<QString>("dbid");
    QTest::newRow("firebird") << QStringLiteral("firebird25");
    QTest::newRow("postgresql") << QStringLiteral("postgresql9");
}

// A server that takes the connection and never answers: the log-on gives up after the connect
// timeout and says so, and the wait window's animation moves while it waits.
void TestLogInDialog::silentServerIsGivenUpWhileTheWaitWindowMoves()
{
    QFETCH(QString, dbid);
    const TConnectTimeout timeout(2);
    auto server = std::make_unique<TSilentServer>(false);
    QVERIFY(server->Port > 0);
    TQVRRepository repository;
    AimAtSilentServer(repository.ConnectionSettings, dbid, server->Port);

    // Paints of the animation while the log-on keeps the event loop waiting.
    ShowWaitMessage(QStringLiteral("warming up"));
    HideWaitMessage();
    QVERIFY(ProgressForm);
    struct TPaintCounter : QObject
    {
        int Paints = 0;
        bool eventFilter(QObject *, QEvent *Event) override
        {
            if (Event->type() == QEvent::Paint)
                ++Paints;
            return false;
        }
    } counter;
    for (QWidget *child : ProgressForm->findChildren<QWidget *>())
        if (child != ProgressForm->Label1)
            child->installEventFilter(&counter);

    TFormRepositoryLogIn form(nullptr, &repository);
    form.show();
    form.eUserName->setText(QStringLiteral("admin"));
    QElapsedTimer waited;
    waited.start();
    form.bOK->click();
    const qint64 elapsed = waited.elapsed();
    QCOMPARE(FErrors, QStringList{TQtSqlConnection::TimeoutText(2, QString())});
    QVERIFY2(elapsed < 10000, qPrintable(QString::number(elapsed)));
    QVERIFY2(counter.Paints >= 5, qPrintable(QString::number(counter.Paints)));
    QVERIFY(form.isVisible());
    QVERIFY(!repository.IsLoggedIn());
    QVERIFY(!ProgressForm->isVisible());
    // The attempt given up ends once the server is gone.
    server.reset();
    QTRY_COMPARE_WITH_TIMEOUT(TQtSqlConnection::OpensUnderWay(), 0, 20000);
}

// The user cancels the wait for a server that never answers: the log-on ends at once, told as
// cancelled (no error box), nobody is logged on, and the dialog stays open for another try.
void TestLogInDialog::cancelledLogOnSaysSo()
{
    QFETCH(QString, dbid);
    auto server = std::make_unique<TSilentServer>(false);
    QVERIFY(server->Port > 0);
    TQVRRepository repository;
    AimAtSilentServer(repository.ConnectionSettings, dbid, server->Port);
    QList<int> kinds;
    SetMessageDialogHook([this, &kinds](const QString &, const QString &, const QString &message, int kind) {
        FErrors.append(message);
        kinds.append(kind);
        return int(mrOk);
    });
    const auto restoreHook = qScopeGuard([this] {
        SetMessageDialogHook([this](const QString &, const QString &, const QString &message, int) {
            FErrors.append(message);
            return int(mrOk);
        });
    });
    // The database password is asked for; giving up the wait neither takes nor refuses it, so
    // the next try uses it without asking again.
    repository.ConnectionSettings.SetValue(QStringLiteral("PASSWORD"), QString());
    SetSecretStore(std::make_unique<TQVRNoSecretStore>());
    const auto restoreStore = qScopeGuard([] { SetSecretStore(std::make_unique<TQVRMemorySecretStore>()); });
    TPasswordAnswers answers({QStringLiteral("typed pw")});
    TFormRepositoryLogIn form(nullptr, &repository);
    form.show();
    form.eUserName->setText(QStringLiteral("admin"));
    for (int attempt = 1; attempt <= 2; ++attempt) {
        QTimer::singleShot(800, [&form] { QTest::keyClick(&form, Qt::Key_Escape); });
        QElapsedTimer waited;
        waited.start();
        form.bOK->click();
        QVERIFY2(waited.elapsed() < 3000, qPrintable(QString::number(waited.elapsed())));
        QCOMPARE(FErrors.size(), attempt);
        QCOMPARE(FErrors.last(), ConnectCancelledText);
        QCOMPARE(kinds.last(), 1);
        QVERIFY(form.isVisible());
        QVERIFY(!repository.IsLoggedIn());
        QVERIFY(!ProgressForm->isVisible());
        QCOMPARE(answers.Questions.size(), 1);
        QVERIFY(IsRepositoryPasswordRemembered());
        QCOMPARE(RememberedRepositoryPassword(), QStringLiteral("typed pw"));
    }
    form.close();
    server.reset();
    QTRY_COMPARE_WITH_TIMEOUT(TQtSqlConnection::OpensUnderWay(), 0, 20000);
}

// The first log-on to a repository adds the settings rows it lacks before it writes its date:
// while another connection holds the database's write lock, the log-on waits once, about the
// connect timeout, says that the database is busy (not that it may only be read), and writes
// nothing; once the lock is gone, the next OK logs on.
void TestLogInDialog::firstLogOnToABusyRepositoryWaitsOnce_data()
{
    QTest::addColumn<QString>("engine");
    // The local engine keeps each table in a file of its own: the date of the log-on goes to a
    // file that nobody holds.
    for (const char *engine : {"sqlite", "local"})
        QTest::newRow(engine) << QString::fromLatin1(engine);
}

void TestLogInDialog::firstLogOnToABusyRepositoryWaitsOnce()
{
    PREPARE_DIALOGS_FIXTURE();
    constexpr int Bound = 2;
    const TConnectTimeout timeout(Bound);
    const QString settingsRows = QStringLiteral("select count(*) from tvkrepo_settings");
    const QString settingsTable = QStringLiteral("tvkrepo_settings");
    QCOMPARE(fixture.Value(settingsTable, settingsRows), QStringLiteral("0"));
    fixture.CloseDirect();
    // A write that changes nothing takes the write lock all the same, and holds it to the end.
    othersessions::THeldRow writer(fixture, settingsTable,
                                   QStringLiteral("update tvkrepo_settings set settingvalue = settingvalue"));
    QVERIFY2(writer.Failure.isEmpty(), qPrintable(writer.Failure));

    TQVRRepository repository;
    fixture.Configure(repository);
    TFormRepositoryLogIn form(nullptr, &repository);
    QElapsedTimer waited;
    waited.start();
    PressOKAs(form, QStringLiteral("admin"));
    const qint64 took = waited.elapsed();
    QCOMPARE(FErrors.size(), 1);
    QVERIFY2(FErrors.first().startsWith(QStringLiteral("The repository database is busy: another session holds a lock "
                                                       "on it and did not let go in time, so you were not logged on.")),
             qPrintable(FErrors.first()));
    QVERIFY2(took >= Bound * 1000 - 200 && took < Bound * 1000 + 1000, qPrintable(QString::number(took)));
    QVERIFY(form.isVisible());
    QVERIFY(!repository.IsLoggedIn());

    writer.Release();
    QCOMPARE(fixture.Value(settingsTable, settingsRows), QStringLiteral("0"));
    fixture.CloseDirect();
    FErrors.clear();
    form.bOK->click();
    QVERIFY2(repository.IsLoggedIn(), qPrintable(FErrors.join(u'|')));
    QCOMPARE(fixture.Value(settingsTable, settingsRows), QStringLiteral("3"));
    fixture.CloseDirect();
}

void TestLogInDialog::sessionEndedByTheServer_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<bool>("atCommit"); // the session ends as the date is committed, or while it waits
    for (const char *engine : {"postgresql", "mariadb", "firebird"})
        for (const bool atCommit : {false, true})
            QTest::addRow("%s, %s", engine, atCommit ? "at the commit" : "while waiting")
                << QString::fromLatin1(engine) << atCommit;
}

// The server ends the session of a log-on while it waits to write the date of the log-on (another
// session holds the user's row), or as it commits the date: the user is told that the log-on
// failed and why, with the database's words and what to do, and the next OK logs on.
void TestLogInDialog::sessionEndedByTheServer()
{
    QFETCH(bool, atCommit);
    PREPARE_DIALOGS_FIXTURE();
    const QString lastLogIn = QStringLiteral("2024-01-02 03:04:05");
    const QString dateOfBob = QStringLiteral("select lastlogindate from tvkrepo_users where username = 'bob'");
    Guarded([&] {
        fixture.AddUser(QStringLiteral("bob"), QStringLiteral("pw1"), UserRightsToText(Set({UserRightAddUser})));
        TQVRRepository first;
        fixture.LogOn(first, QStringLiteral("admin"));
    });
    std::unique_ptr<othersessions::THeldRow> held;
    if (!atCommit) {
        held = std::make_unique<othersessions::THeldRow>(fixture, QStringLiteral("bob"));
        QVERIFY2(held->Failure.isEmpty(), qPrintable(held->Failure));
    }
    TQVRRepository repository;
    fixture.Configure(repository);
    const auto ending = std::make_shared<QString>();
    repository.Connection = othersessions::NewEndedConnection(
        fixture, atCommit ? othersessions::TEndAt::AtCommit : othersessions::TEndAt::WhileWaiting, ending);
    TFormRepositoryLogIn form(nullptr, &repository);
    form.show();
    form.eUserName->setText(QStringLiteral("bob"));
    form.ePassword->setText(QStringLiteral("pw1"));
    form.bOK->click();
    held.reset();
    QVERIFY2(ending->isEmpty(), qPrintable(*ending));
    QCOMPARE(FErrors.size(), 1);
    const QString lead = atCommit ? QStringLiteral("The connection to the repository database was lost while the time "
                                                   "of this log-on was being recorded, so you were not logged on; the "
                                                   "time may or may not have been recorded.\r\n\r\nThe database said: ")
                                  : QStringLiteral("The connection to the repository database was lost, so you were not "
                                                   "logged on.\r\n\r\nThe database said: ");
    const QString advice = QStringLiteral("\r\n\r\nCheck that the database server can be reached, then try again.");
    QVERIFY2(FErrors.first().startsWith(lead) && FErrors.first().endsWith(advice), qPrintable(FErrors.first()));
    QVERIFY(form.isVisible());
    QVERIFY(!repository.IsLoggedIn());
    QVERIFY(!repository.Connection);
    QCOMPARE(fixture.Value(QStringLiteral("tvkrepo_users"), dateOfBob), lastLogIn);
    fixture.CloseDirect();

    FErrors.clear();
    form.bOK->click();
    QVERIFY2(repository.IsLoggedIn(), qPrintable(FErrors.join(u'|')));
    QVERIFY(fixture.Value(QStringLiteral("tvkrepo_users"), dateOfBob) != lastLogIn);
    fixture.CloseDirect();
}

// A first log-on meets two locks one after the other: another session adds the settings row the
// log-on lacks and commits a while later, and yet another holds the user's row whose date the
// log-on writes. The log-on waits for both within one bound, not for each in turn.
void TestLogInDialog::logOnWaitsForLocksOnceInAll()
{
    PREPARE_REPOSITORY_FIXTURE_ON(dialogsfixture::TFixture, QStringLiteral("postgresql"));
    constexpr int Bound = 2;
    constexpr int FirstLockHeld = 1200;
    const TConnectTimeout timeout(Bound);
    Guarded([&] {
        fixture.AddUser(QStringLiteral("bob"), QStringLiteral("pw1"), UserRightsToText(Set({UserRightAddUser})));
        fixture.ExecDirect({QStringLiteral("delete from tvkrepo_settings where settingname = 'superuser'")});
    });
    std::atomic<bool> adding = false;
    QString addFailure;
    std::unique_ptr<QThread> adder(QThread::create([&] {
        {
            QSqlDatabase db = fixture.NewSession(QStringLiteral("adder"), QString());
            QSqlQuery query(db);
            if (!db.open() || !db.transaction()
                || !query.exec(QStringLiteral("insert into tvkrepo_settings (settingname, settingvalue) values "
                                              "('superuser', '')")))
                addFailure = db.lastError().text() + query.lastError().text();
            adding = true;
            QThread::msleep(FirstLockHeld);
            if (!db.commit())
                addFailure = db.lastError().text();
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("adder"));
    }));
    adder->start();
    while (!adding)
        QThread::msleep(5);
    othersessions::THeldRow held(fixture, QStringLiteral("bob"));
    QVERIFY2(held.Failure.isEmpty(), qPrintable(held.Failure));

    TQVRRepository repository;
    fixture.Configure(repository);
    TFormRepositoryLogIn form(nullptr, &repository);
    form.show();
    form.eUserName->setText(QStringLiteral("bob"));
    form.ePassword->setText(QStringLiteral("pw1"));
    QElapsedTimer waited;
    waited.start();
    form.bOK->click();
    const qint64 took = waited.elapsed();
    adder->wait();
    QVERIFY2(addFailure.isEmpty(), qPrintable(addFailure));
    QCOMPARE(FErrors.size(), 1);
    QVERIFY2(FErrors.first().startsWith(QStringLiteral("The repository database is busy: another session holds a lock "
                                                       "on it and did not let go in time, so you were not logged on.")),
             qPrintable(FErrors.first()));
    QVERIFY2(took >= Bound * 1000 - 200 && took < Bound * 1000 + 700, qPrintable(QString::number(took)));
    QVERIFY(!repository.IsLoggedIn());
}

QTEST_MAIN(TestLogInDialog)
#include "tst_logindialog.moc"
