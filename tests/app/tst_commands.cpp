/*
 * Tests the repository commands from the outside by scripting every dialog they open.
 * TPasswordAnswer hooks the password box and LogOnThen queues a handler for the log-on form. The
 * test pairs these with WhenShown, TMessageAnswers and PREPARE_DIALOGS_FIXTURE, and then checks
 * what was asked, what was told and what ended up stored. changeAdminPassword runs one table of
 * cases on five engines. cancelledLogOnDoesNothing cancels the log-on of three commands.
 * mainWindowRunsEachCommand starts the main window on a fresh local repository and runs each of
 * its buttons in turn. The last test checks the password box itself.
 */
#include <QInputDialog>
#include <QTest>
#include <QDir>
#include <QVariant>
#include <QVariantList>

#include <QPushButton>

#include "Main.h"
#include "RepositoryDialogsFixture.h"
#include "frmManageProjects.h"
#include "frmManageUsers.h"
#include "frmProject.h"
#include "frmRepositoryLogIn.h"
#include "frmSTDSplash.h"
#include "frmUser.h"
#include "quellomarctrls.h"
#include "zFileUtils.h"
#include "zGlobals.h"
#include "zRegistryUtils.h"
#include "zRepositoryCommands.h"
#include "zSecretStore.h"
#include "zSettingsListInspector.h"

// The repository commands: the change of the "admin" password on each engine, and the commands
// from their log-on on.

using namespace dialogsfixture;

namespace {

// Answers the password boxes in turn: each text of the list, a cancel for a null entry or when
// the list is used up; records what was asked.
class TPasswordAnswer
{
public:
    // Installs a hook for the password box and keeps the previous one, so instances nest and each
    // destructor puts back what it found. The list is copied into the hook.
    explicit TPasswordAnswer(const QVariantList &Answers)
    {
        // The hook captures this, so the object must live until the last box it answers has
        // closed.
        FPrevious = SetPasswordQueryHook([this, Answers](const QString &Caption, const QString &Prompt, QString &Value) {
            // Each entry is caption, prompt and the box's starting value joined by '|'. That is
            // why the expected strings end in '|' when the box starts empty.
            Asked.append(Caption + u'|' + Prompt + u'|' + Value);
            // The entry just appended makes Asked.size() - 1 the index of this query.
            // QVariantList::value gives a null QVariant past the end, so a used-up list cancels.
            // Example: with {"ab"}, the first box gets "ab" and the second box (index 1) is
            // cancelled.
            const QVariant answer = Answers.value(Asked.size() - 1);
            if (answer.isNull())
                return false;
            Value = answer.toString();
            return true;
        });
    }
    // Restores the hook that was active before this instance, so nested instances must be
    // destroyed in reverse order.
    ~TPasswordAnswer() { SetPasswordQueryHook(FPrevious); }

    QStringList Asked;

private:
    // Hook that was in place at construction; it is put back on destruction.
    TPasswordQueryHook FPrevious;
};

// Reads the stored "admin" password over its own connection, apart from the one the command used.
// Rows that expect no change compare it with an empty string.
QString AdminPassword(const TFixture &Fixture)
{
    TQVRRepository repository;
    Fixture.Configure(repository);
    repository.Connect();
    const QString password = repository.GetUserPassword(QStringLiteral("admin"));
    repository.Disconnect();
    return password;
}

// Expected Asked entries for the first and the confirming box. Both start empty.
const QString Asked = QStringLiteral("Change admin password|New password for admin|");
const QString AskedAgain = QStringLiteral("Change admin password|Type the new password for admin again|");
const QString Changed = QStringLiteral("The password for \"admin\" has been changed.");
const QString Mismatch = QStringLiteral(
    "The two passwords are not the same. The password has not been changed; please type the new password again.");

// Registry key the main-window test points the program at and deletes first, so the run is a first
// start.
const QString ProgramKey = QStringLiteral("SOFTWARE\\Quellomar\\Quellomar Corvanthe V1");

// Logs on through the log-on dialog of the next command, then runs Next on the dialog that follows.
template <class T>
void LogOnThen(const QString &Password, const std::function<void(T *)> &Next)
{
    // Next is queued inside the log-on handler, before OK is pressed. It therefore waits for the
    // dialog that comes after the log-on and is in place when that dialog opens. With a null Next,
    // only the log-on is answered.
    WhenShown<TFormRepositoryLogIn>([Password, Next](TFormRepositoryLogIn *form) {
        form->eUserName->setText(QStringLiteral("admin"));
        form->ePassword->setText(Password);
        if (Next)
            WhenShown<T>(Next);
        PressOK(form);
    });
}

} // namespace

class TestCommands : public QObject
{
    Q_OBJECT

private slots:
    // Sets up the shared dialog test support once, before any test runs.
    void initTestCase() { InitDialogsTests(); }
    void changeAdminPassword_data();
    void changeAdminPassword();
    void cancelledLogOnDoesNothing_data();
    void cancelledLogOnDoesNothing();
    void mainWindowRunsEachCommand();
    void passwordBoxIsMaskedAndFitsItsTitle();
};

// Columns: answers feeds the password boxes in order, asked and messages are the expected queries
// and message boxes, failure is the expected exception text, and stored is the admin password
// expected afterwards.
void TestCommands::changeAdminPassword_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("logOnName");
    QTest::addColumn<QVariantList>("answers");
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("stored");
    const QString tooShort = QStringLiteral("Number of characters of password may not be less than 3. "
                                            "The password has not been changed.");
    const QString invalid = QStringLiteral("One or more invalid characters used in password: \";\". "
                                           "The password has not been changed.");
    const QString blanks = QStringLiteral("The password for \"admin\" may not begin or end with a blank. "
                                          "The password has not been changed.");
    // Every engine gets the same rows, so the rules are shown to hold whatever the back end.
    for (const char *engine : {"local", "sqlite", "postgresql", "mariadb", "firebird"}) {
        const QString e = QString::fromLatin1(engine);
        // A log-on name differing from "admin" only in case is refused with an exception before
        // any box is shown, and nothing is stored.
        QTest::addRow("%s logged on as Admin", engine)
            << e << QStringLiteral("Admin") << QVariantList{"newpass", "newpass"} << QStringList() << QStringList()
            << QStringLiteral("You cannot change the \"admin\" password because you're not logged in as \"admin\".")
            << QString();
        // A password the rules refuse is refused before it is typed again.
        QTest::addRow("%s short password, then cancel", engine)
            << e << QStringLiteral("admin") << QVariantList{"ab"} << QStringList{Asked, Asked}
            << QStringList{tooShort} << QString() << QString();
        // The refused "new;pass" brings the first box back. The next two answers then match, so
        // three boxes are shown and the password is stored.
        QTest::addRow("%s invalid character, then a good one", engine)
            << e << QStringLiteral("admin") << QVariantList{"new;pass", "newpass", "newpass"}
            << QStringList{Asked, Asked, AskedAgain} << QStringList{invalid, Changed} << QString()
            << QStringLiteral("newpass");
        // A confirmation that differs sends the user back to the first box. The list is used up
        // there, so it is cancelled.
        QTest::addRow("%s typing error, then cancel", engine)
            << e << QStringLiteral("admin") << QVariantList{"newpass", "newpas"}
            << QStringList{Asked, AskedAgain, Asked} << QStringList{Mismatch} << QString() << QString();
        // Four answers give two rounds: the first ends in Mismatch, the second in Changed with
        // "other1".
        QTest::addRow("%s typing error, then the same twice", engine)
            << e << QStringLiteral("admin") << QVariantList{"newpass", "nwepass", "other1", "other1"}
            << QStringList{Asked, AskedAgain, Asked, AskedAgain} << QStringList{Mismatch, Changed} << QString()
            << QStringLiteral("other1");
        // An empty list cancels the very first box; nothing is told or stored.
        QTest::addRow("%s cancel", engine) << e << QStringLiteral("admin") << QVariantList{} << QStringList{Asked}
                                           << QStringList() << QString() << QString();
        // Cancelling the confirmation ends the command silently, without a message.
        QTest::addRow("%s cancel the second box", engine)
            << e << QStringLiteral("admin") << QVariantList{"newpass"} << QStringList{Asked, AskedAgain}
            << QStringList() << QString() << QString();
        // An answer of blanks only ends the command like a cancel: one box, no message, no change.
        QTest::addRow("%s blanks only", engine) << e << QStringLiteral("admin") << QVariantList{"   "}
                                                << QStringList{Asked} << QStringList() << QString() << QString();
        // The log-on compares what is typed: blanks at the ends are refused, not taken away.
        QTest::addRow("%s new password with blanks at its ends, then without", engine)
            << e << QStringLiteral("admin") << QVariantList{" newpass ", "newpass", "newpass"}
            << QStringList{Asked, Asked, AskedAgain} << QStringList{blanks, Changed} << QString()
            << QStringLiteral("newpass");
        // The confirmation is compared as typed, so a trailing blank makes a mismatch.
        QTest::addRow("%s confirmed with a blank", engine)
            << e << QStringLiteral("admin") << QVariantList{"newpass", "newpass "}
            << QStringList{Asked, AskedAgain, Asked} << QStringList{Mismatch} << QString() << QString();
    }
}

// Logs on as the row's name, runs the command under both answer hooks, and checks each effect.
// When a password was stored, it proves the new password works by logging on with it.
void TestCommands::changeAdminPassword()
{
    QFETCH(QString, logOnName);
    QFETCH(QVariantList, answers);
    QFETCH(QStringList, asked);
    QFETCH(QStringList, messages);
    QFETCH(QString, failure);
    QFETCH(QString, stored);
    PREPARE_DIALOGS_FIXTURE();
    Guarded([&] {
        TQVRRepository repository;
        fixture.LogOn(repository, logOnName);
        TPasswordAnswer password(answers);
        TMessageAnswers told(mrOk);
        const QString result = FailureOf([&] { ChangeAdminPassword(repository); });
        // FailureOf yields "<no exception>" when the command throws nothing, so rows without a
        // failure expect that text.
        QCOMPARE(result, failure.isEmpty() ? QStringLiteral("<no exception>") : failure);
        QCOMPARE(password.Asked, asked);
        QCOMPARE(told.Messages, messages);
        QCOMPARE(AdminPassword(fixture), stored);
        // The command must leave the repository disconnected whether it changed, cancelled or
        // threw.
        QVERIFY(!repository.Connection || !repository.Connection->IsConnected());
        if (!stored.isEmpty()) {
            TQVRRepository again;
            fixture.LogOn(again, QStringLiteral("admin"), stored);
            QCOMPARE(again.UserName, QStringLiteral("admin"));
        }
    });
}

// Command numbers 0 to 2 stand for managing users, managing projects and changing the admin
// password, in that order.
void TestCommands::cancelledLogOnDoesNothing_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<int>("command");
    for (int command = 0; command < 3; ++command)
        QTest::addRow("command %d", command) << QStringLiteral("local") << command;
}

// Each command opens the log-on form first. Cancelling it must end the command before any other
// dialog, message or password box, and without any change.
void TestCommands::cancelledLogOnDoesNothing()
{
    QFETCH(int, command);
    PREPARE_DIALOGS_FIXTURE();
    Guarded([&] {
        TMessageAnswers answers;
        // Matching answers are ready, so a command that went on past the cancelled log-on would
        // change the password and fail the last check.
        TPasswordAnswer password({"newpass", "newpass"});
        TUnexpectedDialogs<TFormRepositoryLogIn> others;
        bool logOnShown = false;
        WhenShown<TFormRepositoryLogIn>([&](TFormRepositoryLogIn *form) {
            logOnShown = true;
            form->bCancel->click();
        });
        if (command == 0)
            ManageUsersCommand(fixture.Settings);
        else if (command == 1)
            ManageProjectsCommand(fixture.Settings);
        else
            ChangeAdminPasswordCommand(fixture.Settings);
        QVERIFY(logOnShown);
        QCOMPARE(others.Names, QStringList());
        QCOMPARE(answers.Messages, QStringList());
        QCOMPARE(password.Asked, QStringList());
        QCOMPARE(AdminPassword(fixture), QString());
    });
}

void TestCommands::mainWindowRunsEachCommand()
{
    // A first start on a fresh user folder: the program sets up the local repository.
    SplashInterval = 0;
    AppRegistryKey = ProgramKey;
    TRegistry().DeleteKey(u'\\' + ProgramKey);
    // Removing the user's local program folder makes the window set up the local repository anew.
    QDir(GetLocalAppDataFolder() + QStringLiteral("Quellomar")).removeRecursively();
    LocalRepositoryFolder.clear();
    SetSecretStore(std::make_unique<TQVRMemorySecretStore>());
    TMessageAnswers answers(mrOk);
    TFormMain window;
    window.show();
    // Waits up to 20 seconds for the work the window does after it is first shown.
    QVERIFY(QTest::qWaitFor([&window] { return window.AfterFirstShowDone(); }, 20000));
    QVERIFY(IsEvaluationRepository(window.RepositorySettings));
    // Drops the messages of the first start, so the final comparison sees only those of the
    // commands.
    answers.Messages.clear();
    Guarded([&] {
        // A project row is inserted directly so that Manage projects has one to open.
        TQVRRepository seed;
        seed.ConnectionSettings.Assign(window.RepositorySettings);
        seed.Connect();
        seed.Connection->ExecSQL(QStringLiteral("insert into tvkrepo_projects (projectfilename, projectname, "
                                                "projectdescription) values ('alpha.tvk', 'Alpha', 'Old words')"));
        seed.Disconnect();
    });

    // Manage users: add a user with a right and a permission.
    QStringList users;
    // The fresh repository's admin has no password yet, so the log-on is made with an empty one.
    LogOnThen<TFormManageUsers>(QString(), [&users](TFormManageUsers *manage) {
        WhenShown<TFormUser>([](TFormUser *form) {
            form->eUserName->setText(QStringLiteral("carol"));
            form->ePassword->setText(QStringLiteral("pw1"));
            form->RightsInspector->SetItemValue(QStringLiteral("OPENPRJ"), QStringLiteral("1"));
            form->bAllRead->click();
            PressOK(form);
        });
        // The user form handler is queued above, before Add is clicked, so it answers the form
        // this click opens.
        manage->Grid->Button(gbAdd)->click();
        // Reads the first column of every grid row after the add, to show the new user is listed.
        for (int i = 0; i < manage->Grid->NodeCount(); ++i)
            users << manage->Grid->GetCellText(manage->Grid->Node(i), 0);
        manage->bCancel->click();
    });
    // The comparison right after the click relies on the queued handlers having run by the time it
    // returns.
    window.bManageUsers->click();
    QCOMPARE(users, QStringList{QStringLiteral("carol")});

    // Manage projects: open the project and change its description.
    QString shownName;
    LogOnThen<TFormManageProjects>(QString(), [&shownName](TFormManageProjects *manage) {
        WhenShown<TFormProject>([&shownName](TFormProject *form) {
            shownName = form->eProjectName->text();
            form->memDescription->setPlainText(QStringLiteral("New words"));
            PressOK(form);
        });
        // Opens the selected project, the only one seeded, in the project form.
        manage->GridDblClick();
        manage->bCancel->click();
    });
    window.bManageProjects->click();
    QCOMPARE(shownName, QStringLiteral("Alpha"));

    // Change the admin password, then log on with it.
    {
        // Changes the password from empty to "topsecret" with two matching answers.
        TPasswordAnswer password({"topsecret", "topsecret"});
        LogOnThen<QDialog>(QString(), nullptr);
        window.bChangeAdminPassword->click();
        QCOMPARE(password.Asked, (QStringList{Asked, AskedAgain}));
    }
    {
        // Brace initialisation keeps this from parsing as a function declaration. The empty list
        // cancels the first box, so this block only proves the log-on with "topsecret".
        TPasswordAnswer password{QVariantList{}};
        LogOnThen<QDialog>(QStringLiteral("topsecret"), nullptr);
        window.bChangeAdminPassword->click();
        QCOMPARE(password.Asked, QStringList{Asked});
    }
    // A single Changed message, because the second block was cancelled.
    QCOMPARE(answers.Messages, QStringList{Changed});

    Guarded([&] {
        TQVRRepository check;
        check.ConnectionSettings.Assign(window.RepositorySettings);
        check.Connect();
        QCOMPARE(check.GetUserPassword(QStringLiteral("admin")), QStringLiteral("topsecret"));
        QCOMPARE(check.GetUserPassword(QStringLiteral("carol")), QStringLiteral("pw1"));
        // The one right set on the user form gives exactly the open-project bit.
        QCOMPARE(check.GetUserRights(QStringLiteral("carol")), UserRightBit(UserRightOpenProject));
        TQVRNamedObject project(nullptr);
        check.LoadProject(QStringLiteral("alpha.tvk"), project);
        QCOMPARE(project.GetPropertyValue(QStringLiteral("ep_projectdescription")), QStringLiteral("New words"));
        TQVRNamedObjectsList projects;
        // bAllRead on the user form gave carol Read permission on the only project.
        check.GetProjects(projects, QStringLiteral("carol"), false, false);
        QCOMPARE(projects.Count(), 1);
        QCOMPARE(projects.Items(0)->GetPropertyValue(QStringLiteral("ep_permission")), QStringLiteral("Read"));
        projects.FreeAll();
        check.Disconnect();
    });
}

void TestCommands::passwordBoxIsMaskedAndFitsItsTitle()
{
    int width = 0;
    int titleWidth = 0;
    bool masked = false;
    // Measures the box while it is shown, then rejects it so the query returns.
    WhenShown<QInputDialog>([&](QInputDialog *box) {
        width = box->width();
        titleWidth = box->fontMetrics().horizontalAdvance(box->windowTitle());
        masked = box->textEchoMode() == QLineEdit::Password;
        box->reject();
    });
    QString value;
    // A rejected box makes the query return false.
    QVERIFY(!InputPasswordQuery(QStringLiteral("Change admin password"), QStringLiteral("New password for admin"), value));
    QVERIFY(masked);
    // The title shares the title bar with the window's buttons.
    QVERIFY2(width >= titleWidth + 120, qPrintable(QStringLiteral("%1 / %2").arg(width).arg(titleWidth)));
}

// QTEST_MAIN supplies main; including the moc output is needed because the Q_OBJECT class is
// declared in this .cpp.
QTEST_MAIN(TestCommands)
#include "tst_commands.moc"
