/*
 * Qt Test cases that drive the users list dialog, the single-user dialog and the default-rights
 * dialog against a repository built per data row, then read back what the database holds after
 * each save. Helpers in the anonymous namespace read and set grid rows by the text of their first
 * column. They also open a second repository as admin to collect a user's stored password, rights,
 * default permission and per-project permissions. Each test seeds rows through the fixture and
 * logs a TQVRRepository on. It then drives a dialog either directly, through LoadControls and
 * SaveControls, or through the list's buttons, keys and double click. Each test compares the
 * collected message texts and the stored rows. FailureOf turns a call into text, with "<no
 * exception>" standing for a call that went through.
 */
#include <QCheckBox>
#include <QTest>
#include <QModelIndex>
#include <QSize>

#include "OtherSessions.h"
#include "RepositoryDialogsFixture.h"
#include "frmChangeDefaultUserRights.h"
#include "frmManageUsers.h"
#include "frmProject.h"
#include "frmProgress.h"
#include "frmUser.h"
#include "quellomarctrls.h"
#include "zRepositoryCommands.h"
#include "zSettingsListInspector.h"

// The users dialog, the user dialog and the default rights dialog on a fresh repository of each
// engine, logged on as "admin" unless a test says otherwise; message boxes answered by the hook.

using namespace dialogsfixture;

namespace {

// Collects one column's text for every node, from node 0 up, so the result also fixes the order
// the grid shows rows in; an empty grid gives an empty list.
QStringList ColumnTexts(TQVRBaseGrid *Grid, int Column)
{
    QStringList texts;
    for (int i = 0; i < Grid->NodeCount(); ++i)
        texts.append(Grid->GetCellText(Grid->Node(i), Column));
    return texts;
}

// Row "file=permission" pairs of a permissions grid.
QStringList Permissions(TQVRBaseGrid *Grid)
{
    // Pairs come out in node order, so comparisons such as beta.tvk before alpha.tvk also check
    // the grid's row order.
    QStringList pairs;
    for (int i = 0; i < Grid->NodeCount(); ++i)
        pairs.append(Grid->GetCellText(Grid->Node(i), 0) + u'=' + Grid->GetCellText(Grid->Node(i), 1));
    return pairs;
}

// Writes Permission into column 1 of each row whose column 0 equals RowText exactly; a name that
// matches no row changes nothing and reports nothing. The tests pass the same labels the grid
// shows, such as "No access".
void SetPermission(TQVRBaseGrid *Grid, const QString &RowText, const QString &Permission)
{
    for (int i = 0; i < Grid->NodeCount(); ++i)
        if (Grid->GetCellText(Grid->Node(i), 0) == RowText)
            Grid->SetCellText(Grid->Node(i), 1, Permission);
}

// Focuses column 0 of the row whose first column equals RowText; the loop does not stop at a
// match, so with duplicate texts the last one ends focused. Delete, double click and the keys act
// on the row focused this way.
void FocusRow(TQVRBaseGrid *Grid, const QString &RowText)
{
    for (int i = 0; i < Grid->NodeCount(); ++i)
        if (Grid->GetCellText(Grid->Node(i), 0) == RowText)
            Grid->SetFocusedCell(Grid->Node(i), 0);
}

// What the repository holds for a user: its raw row values and its permission on each project.
struct TStoredUser
{
    // As GetUserPassword returns it for the name; empty when no users row matched.
    QString Password;
    // Raw ep_userrights text of the users row, e.g. "DEFRIGHTS=1" when the user follows the
    // default rights.
    QString RightsText;
    // Raw ep_defaultpermission text, kept as stored, so an unknown or lower-case spelling shows
    // here unchanged.
    QString DefaultPermission;
    // As GetUserRights resolves them; stays 0 when no row matches the name.
    TUserRights Rights = 0;
    // One "file=permission" entry per project row GetProjects returns for the user, in the order
    // it returns them.
    QStringList Permissions;
};

// Logs a separate repository on as admin and finds the users row whose ep_username equals Name. It
// fills the struct from that row and from the repository's per-user queries. When nothing matches,
// every field keeps its default: empty texts, rights 0 and no permissions.
TStoredUser Stored(const TFixture &Fixture, const QString &Name)
{
    TStoredUser user;
    TQVRRepository repository;
    Fixture.LogOn(repository, QStringLiteral("admin"));
    repository.Connect();
    TQVRNamedObjectsList users;
    TQVRNamedObjectsList projects;
    repository.GetUsers(users, QString());
    if (TQVRNamedObject *row = FindObjectBySetting(users, QStringLiteral("ep_username"), Name)) {
        user.RightsText = row->GetPropertyValue(QStringLiteral("ep_userrights"));
        user.DefaultPermission = row->GetPropertyValue(QStringLiteral("ep_defaultpermission"));
        user.Password = repository.GetUserPassword(Name);
        user.Rights = repository.GetUserRights(Name);
        // Asked for this user by name, so ep_permission on each returned project row is this
        // user's permission, which is what the tests compare.
        repository.GetProjects(projects, Name, false, false);
        for (const TQVRNamedObject *project : projects)
            user.Permissions.append(project->GetPropertyValue(QStringLiteral("ep_projectfilename")) + u'='
                                    + project->GetPropertyValue(QStringLiteral("ep_permission")));
    }
    repository.Disconnect();
    // Both lists are freed whether or not the user was found.
    users.FreeAll();
    projects.FreeAll();
    return user;
}

// The number of rows of a select count(*) through the program's own driver.
int Count(const TFixture &Fixture, const QString &Select)
{
    // Runs the count query on its own configured repository, apart from the one the dialogs use.
    TQVRRepository repository;
    Fixture.Configure(repository);
    TQVRScopedObjectsList rows;
    RunConnected(repository, [&] { repository.RunQueryIntoList(rows.List, Select); });
    // Takes the first value of the single result row as an int; a result that is not exactly one
    // row gives -1, which no count the tests expect can equal.
    return rows.List.Count() == 1 ? rows.List.Items(0)->ExtraProperties->Values().value(0).toInt() : -1;
}

// Two projects; the permission lists in the tests show beta.tvk before alpha.tvk, so comparisons
// depend on that listed order and not on alphabetical order.
void SeedProjects(const TFixture &Fixture)
{
    Fixture.AddProject(QStringLiteral("alpha.tvk"), QStringLiteral("Alpha"));
    Fixture.AddProject(QStringLiteral("beta.tvk"), QStringLiteral("Beta"));
}

} // namespace

// The _data slots supply the rows each test runs over; those written in this class begin with an
// "engine" column naming the database.
class TestUsersDialogs : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls it once, before the first test function.
    void initTestCase() { InitDialogsTests(); }
    void addUserWithRightsAndPermissions_data() { AddEngineRows(); }
    void addUserWithRightsAndPermissions();
    void addUserWithTakenNameStaysOpen_data() { AddEngineRows(); }
    void addUserWithTakenNameStaysOpen();
    void failedSaveLeavesNothing_data() { AddEngineRows(); }
    void failedSaveLeavesNothing();
    void userNameLength_data();
    void userNameLength();
    void builtInUserName_data();
    void builtInUserName();
    void editUser_data() { AddEngineRows(); }
    void editUser();
    void useDefaultUserRights_data() { AddEngineRows(); }
    void useDefaultUserRights();
    void unknownDefaultPermission_data() { AddEngineRows(); }
    void unknownDefaultPermission();
    void deleteUser_data();
    void deleteUser();
    void changeDefaultUserRights_data();
    void changeDefaultUserRights();
    void userDeletedByAnother_data() { AddEngineRows(); }
    void userDeletedByAnother();
    void untouchedFieldsKeepTheirText_data();
    void untouchedFieldsKeepTheirText();
    void permissionRowMatchedAsTheDatabaseMatches_data();
    void permissionRowMatchedAsTheDatabaseMatches();
    void refusedFieldShowsItsPage();
    void changedByAnother_data();
    void changedByAnother();
    void unreadableListIsNeverShown_data();
    void unreadableListIsNeverShown();
    // A single local row, defined inline rather than through AddEngineRows.
    void usersListKeysAndLayout_data() { QTest::addColumn<QString>("engine"); QTest::newRow("local") << "local"; }
    void usersListKeysAndLayout();
    // No _data slot: it builds an unconnected repository and uses no fixture.
    void passwordHintSaysWhatTheCheckRefuses();
    void sessionEndedByTheServer_data();
    void sessionEndedByTheServer();
};

void TestUsersDialogs::addUserWithRightsAndPermissions()
{
    PREPARE_DIALOGS_FIXTURE();
    Guarded([&] {
        SeedProjects(fixture);
        // bob is the only user before the add, so the list starts with one row and ends with two.
        fixture.AddUser(QStringLiteral("bob"), QStringLiteral("secret"), UserRightsToText(Set({2})));
        TQVRRepository repository;
        fixture.LogOn(repository, QStringLiteral("admin"));
        // Declared before any dialog opens, so each message box raised from here on lands in its
        // Messages list; an empty list afterwards means no message appeared.
        TMessageAnswers answers;
        TFormManageUsers manage(nullptr, &repository);
        manage.LoadControls();
        QCOMPARE(ColumnTexts(manage.Grid, 0), QStringList{QStringLiteral("bob")});

        bool editable = false;
        bool masked = false;
        QStringList shownPermissions;
        // The callback drives the user dialog that the Add button below opens: it records what the
        // dialog showed, fills it and presses OK. The flags it captures are checked after the
        // click returns.
        WhenShown<TFormUser>([&](TFormUser *form) {
            editable = !form->eUserName->isReadOnly();
            masked = form->ePassword->echoMode() == QLineEdit::Password;
            shownPermissions = Permissions(form->PermissionsGrid);
            form->eUserName->setText(QStringLiteral("carol"));
            form->ePassword->setText(QStringLiteral("pw1"));
            form->RightsInspector->SetItemValue(QStringLiteral("ADDUSR"), QStringLiteral("1"));
            form->RightsInspector->SetItemValue(QStringLiteral("OPENPRJ"), QStringLiteral("1"));
            // Default permission Read is stored as the text "Read", checked below.
            form->cbDefaultPermission->setCurrentIndex(PermissionRead);
            // All-read first sets every project row to Read, then alpha.tvk alone goes back to No
            // access, so the stored pairs end as beta.tvk=Read and alpha.tvk=No access.
            form->bAllRead->click();
            SetPermission(form->PermissionsGrid, QStringLiteral("alpha.tvk"), QStringLiteral("No access"));
            PressOK(form);
        });
        // The checks that follow rely on the dialog having been shown, filled and closed within
        // this call.
        manage.GridButtonClick(manage.Grid->Button(gbAdd));

        QVERIFY(editable);
        QVERIFY(masked);
        // A new user starts with the permissions of the user logged on.
        QCOMPARE(shownPermissions, (QStringList{QStringLiteral("beta.tvk=Read and update"),
                                                QStringLiteral("alpha.tvk=Read and update")}));
        QCOMPARE(answers.Messages, QStringList());
        // The list is read again after the add and now holds both users, carol first.
        QCOMPARE(ColumnTexts(manage.Grid, 0), (QStringList{QStringLiteral("carol"), QStringLiteral("bob")}));
        const TStoredUser carol = Stored(fixture, QStringLiteral("carol"));
        QCOMPARE(carol.Password, QStringLiteral("pw1"));
        // Only the two rights set to "1" in the inspector are stored; every other right is off.
        QCOMPARE(carol.Rights, Set({UserRightAddUser, UserRightOpenProject}));
        QCOMPARE(carol.DefaultPermission, QStringLiteral("Read"));
        QCOMPARE(carol.Permissions,
                 (QStringList{QStringLiteral("beta.tvk=Read"), QStringLiteral("alpha.tvk=No access")}));
    });
}

void TestUsersDialogs::addUserWithTakenNameStaysOpen()
{
    PREPARE_DIALOGS_FIXTURE();
    Guarded([&] {
        SeedProjects(fixture);
        fixture.AddUser(QStringLiteral("bob"), QStringLiteral("secret"), UserRightsToText(Set({2})));
        fixture.AddPermission(QStringLiteral("bob"), QStringLiteral("alpha.tvk"), QStringLiteral("Read"));
        TQVRRepository repository;
        fixture.LogOn(repository, QStringLiteral("admin"));
        TMessageAnswers answers;
        bool stayedOpen = false;
        // OK is clicked directly, not through PressOK, so the dialog's visibility can be read
        // right after the refusal; Cancel then closes it.
        WhenShown<TFormUser>([&](TFormUser *form) {
            form->eUserName->setText(QStringLiteral("bob"));
            form->ePassword->setText(QStringLiteral("other"));
            form->bAllRead->click();
            form->bOK->click();
            stayedOpen = form->isVisible();
            form->bCancel->click();
        });
        // An empty name opens the dialog for a new user; the call returns false because the dialog
        // ended by Cancel.
        QVERIFY(!ExecuteUserDialog(repository, QString()));
        QVERIFY(stayedOpen);
        QCOMPARE(answers.Messages, QStringList{QStringLiteral("User name \"bob\" not unique.")});
        // bob keeps his password and permissions although the form set all projects to Read, so
        // the refused OK wrote nothing.
        const TStoredUser bob = Stored(fixture, QStringLiteral("bob"));
        QCOMPARE(bob.Password, QStringLiteral("secret"));
        QCOMPARE(bob.Permissions, (QStringList{QStringLiteral("beta.tvk=Read and update"),
                                               QStringLiteral("alpha.tvk=Read")}));
    });
}

void TestUsersDialogs::failedSaveLeavesNothing()
{
    PREPARE_DIALOGS_FIXTURE();
    Guarded([&] {
        SeedProjects(fixture);
        TQVRRepository repository;
        fixture.LogOn(repository, QStringLiteral("admin"));
        // The form is built directly for a new user (empty name) without the list dialog, so
        // SaveControls can be called twice on the same typed values.
        TFormUser form(nullptr, QString(), &repository);
        form.LoadControls();
        form.eUserName->setText(QStringLiteral("carol"));
        form.ePassword->setText(QStringLiteral("pw1"));
        SetPermission(form.PermissionsGrid, QStringLiteral("alpha.tvk"), QStringLiteral("No access"));

        // The user row is written, then the permission rows cannot be.
        fixture.DropTable(QStringLiteral("tvkrepo_permissions"));
        // Any exception text passes; only "<no exception>" would fail, meaning the save did not
        // notice the missing table.
        QVERIFY(FailureOf([&] { form.SaveControls(); }) != QLatin1String("<no exception>"));
        // Restored before the checks, so the second save below can succeed.
        fixture.RestoreTable(QStringLiteral("tvkrepo_permissions"));
        {
            TQVRRepository check;
            fixture.LogOn(check, QStringLiteral("admin"));
            check.Connect();
            // A free name shows that the users row written before the failing permission rows did
            // not remain.
            const bool free = check.IsUserNameFree(QStringLiteral("carol"));
            check.Disconnect();
            QVERIFY2(free, "the user row was written without its permissions");
        }

        // The same OK again, once the database takes it, stores the user as typed.
        QCOMPARE(FailureOf([&] { form.SaveControls(); }), QStringLiteral("<no exception>"));
        // The second save of the same form writes the user as first typed: password pw1, beta.tvk
        // unchanged and alpha.tvk at No access.
        const TStoredUser carol = Stored(fixture, QStringLiteral("carol"));
        QCOMPARE(carol.Password, QStringLiteral("pw1"));
        QCOMPARE(carol.Permissions, (QStringList{QStringLiteral("beta.tvk=Read and update"),
                                                 QStringLiteral("alpha.tvk=No access")}));
    });
}

void TestUsersDialogs::userNameLength_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("failure");
    // For each of five engines, 255 characters are accepted and 256 refused with the length
    // message; an empty failure text marks the accepted row.
    for (const char *engine : {"local", "sqlite", "postgresql", "mariadb", "firebird"}) {
        QTest::addRow("%s 255", engine) << QString::fromLatin1(engine) << 255 << QString();
        QTest::addRow("%s 256", engine) << QString::fromLatin1(engine) << 256
                                        << QStringLiteral("Number of characters of user name may not be more than 255.");
    }
}

void TestUsersDialogs::userNameLength()
{
    QFETCH(int, length);
    QFETCH(QString, failure);
    PREPARE_DIALOGS_FIXTURE();
    Guarded([&] {
        TQVRRepository repository;
        fixture.LogOn(repository, QStringLiteral("admin"));
        TFormUser form(nullptr, QString(), &repository);
        form.LoadControls();
        // The edit cuts nothing off unseen: it names the limit in its hint, keeps what was typed,
        // and OK says what is wrong.
        QCOMPARE(form.eUserName->toolTip(), QStringLiteral("At most 255 characters."));
        // 300 plain letters are typed; the edit keeps all 300, so the limit is enforced by the
        // save and not by truncating input.
        form.eUserName->setText(QString(300, u'n'));
        form.ePassword->setText(QStringLiteral("pw1"));
        QCOMPARE(form.eUserName->text().size(), 300);
        QCOMPARE(FailureOf([&] { form.SaveControls(); }),
                 QStringLiteral("Number of characters of user name may not be more than 255."));
        // Non-Latin letters count as one character each, as the databases count them.
        const QString name = QString(length - 1, QChar(0x00e9)) + u'z';
        // The name holds length characters: for the 256 row that is 255 copies of é plus z, 511
        // bytes in UTF-8, yet refused as 256 characters; the 255 row passes with 509 bytes. A raw
        // user object carries the name to SaveUser directly, so the repository's own check is
        // tested without the form.
        TQVRNamedObject user(nullptr);
        user.SetPropertyValue(QStringLiteral("ep_username"), name);
        user.SetPropertyValue(QStringLiteral("ep_userpassword"), QStringLiteral("pw1"));
        user.SetPropertyValue(QStringLiteral("ep_userrights"), UserRightsToText(0));
        user.SetPropertyValue(QStringLiteral("ep_defaultpermission"), QStringLiteral("Read"));
        QString validated;
        QString saved;
        // Validation and the raw save run on one connection; each outcome is kept as text.
        RunConnected(repository, [&] {
            validated = FailureOf([&] { repository.ValidateUserNameAndPassword(name, QStringLiteral("pw1")); });
            saved = FailureOf([&] { repository.SaveUser(QString(), user); });
        });
        // An empty failure column means the row expects both calls to succeed.
        const QString expected = failure.isEmpty() ? QStringLiteral("<no exception>") : failure;
        QCOMPARE(validated, expected);
        QCOMPARE(saved, expected);
        TQVRRepository check;
        fixture.LogOn(check, QStringLiteral("admin"));
        check.Connect();
        // The name is free exactly when the row expects a refusal, so a refused save left no row.
        QCOMPARE(check.IsUserNameFree(name), !failure.isEmpty());
        // A log-on with a name no user can have is refused before the database is asked.
        QCOMPARE(FailureOf([&] { check.LogIn(QString(300, u'x'), QStringLiteral("pw1")); }),
                 QStringLiteral("Unknown user (\"%1\").").arg(QString(300, u'x')));
        check.Disconnect();
    });
}

void TestUsersDialogs::builtInUserName_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("refused");
    // Compared as the log-on compares it: letter case and blanks at either end do not count.
    QTest::newRow("admin") << QStringLiteral("local") << QStringLiteral("admin") << true;
    QTest::newRow("other case, blanks") << QStringLiteral("local") << QStringLiteral(" ADMIN ") << true;
    // A name that only begins with admin is an ordinary user name and is saved.
    QTest::newRow("longer name") << QStringLiteral("local") << QStringLiteral("administrator") << false;
}

// A user of the built-in user's name could never log on: the name is refused as others are,
// and the dialog stays open.
void TestUsersDialogs::builtInUserName()
{
    QFETCH(QString, name);
    QFETCH(bool, refused);
    PREPARE_DIALOGS_FIXTURE();
    Guarded([&] {
        TQVRRepository repository;
        fixture.LogOn(repository, QStringLiteral("admin"));
        TFormUser form(nullptr, QString(), &repository);
        form.LoadControls();
        form.eUserName->setText(name);
        form.ePassword->setText(QStringLiteral("pw1"));
        // The refusal quotes the name as typed, e.g. " ADMIN " with its blanks, while comparing it
        // without case and blanks.
        QCOMPARE(FailureOf([&] { form.SaveControls(); }),
                 refused ? QStringLiteral("User name \"%1\" is reserved for the built-in user \"admin\".").arg(name)
                         : QStringLiteral("<no exception>"));
        // 0 rows for a refused name and 1 for an accepted one, so a refused name leaves no row in
        // tvkrepo_users and the accepted one is the table's only row.
        QCOMPARE(Count(fixture, QStringLiteral("select count(*) from tvkrepo_users")), refused ? 0 : 1);
    });
}

void TestUsersDialogs::editUser()
{
    PREPARE_DIALOGS_FIXTURE();
    Guarded([&] {
        SeedProjects(fixture);
        // bob has AddUser and UpdateProject rights and default permission Read; alpha.tvk gets an
        // explicit No access row below.
        fixture.AddUser(QStringLiteral("bob"), QStringLiteral("secret"),
                        UserRightsToText(Set({UserRightAddUser, UserRightUpdateProject})), QStringLiteral("Read"));
        fixture.AddUser(QStringLiteral("alice"), QStringLiteral("alice1"), UserRightsToText(0));
        fixture.AddPermission(QStringLiteral("bob"), QStringLiteral("alpha.tvk"), QStringLiteral("No access"));
        TQVRRepository repository;
        fixture.LogOn(repository, QStringLiteral("admin"));
        TMessageAnswers answers;
        TFormManageUsers manage(nullptr, &repository);
        manage.LoadControls();
        // The double click below opens the focused row, so bob must be focused first.
        FocusRow(manage.Grid, QStringLiteral("bob"));

        QStringList shown;
        WhenShown<TFormUser>([&](TFormUser *form) {
            // Records in order: name, whether the name is read-only, the password in clear, the
            // last log-on text, the default permission, the rights mode, each right code as
            // CODE=0/1, then the permission pairs.
            shown << form->eUserName->text() << (form->eUserName->isReadOnly() ? "read-only" : "editable")
                  << form->ePassword->text() << form->eLastLogInDate->text() << form->cbDefaultPermission->currentText()
                  << (form->chUseDefaultUserRights->isChecked() ? "default rights" : "own rights");
            for (const char *code : {"ADDUSR", "DELUSR", "UPDUSR", "ADDPRJ", "DELPRJ", "UPDPRJ", "OPENPRJ"})
                shown << QString::fromLatin1(code) + u'=' + form->RightsInspector->GetItemValue(QString::fromLatin1(code));
            shown << Permissions(form->PermissionsGrid);
            form->ePassword->setText(QStringLiteral("newpw"));
            // Rights change from AddUser plus UpdateProject to DeleteUser plus UpdateProject,
            // checked as stored below.
            form->RightsInspector->SetItemValue(QStringLiteral("ADDUSR"), QStringLiteral("0"));
            form->RightsInspector->SetItemValue(QStringLiteral("DELUSR"), QStringLiteral("1"));
            SetPermission(form->PermissionsGrid, QStringLiteral("alpha.tvk"), QStringLiteral("Read and update"));
            PressOK(form);
        });
        // Opens the focused user's dialog; the callback above runs while it is shown.
        manage.GridDblClick();

        // An existing user's name is read-only, unlike in the add dialog, and the password is
        // shown in clear.
        QCOMPARE(shown, (QStringList{"bob", "read-only", "secret", "2024-01-02 03:04:05", "Read", "own rights",
                                     "ADDUSR=1", "DELUSR=0", "UPDUSR=0", "ADDPRJ=0", "DELPRJ=0", "UPDPRJ=1",
                                     "OPENPRJ=0", "beta.tvk=Read", "alpha.tvk=No access"}));
        QCOMPARE(answers.Messages, QStringList());
        const TStoredUser bob = Stored(fixture, QStringLiteral("bob"));
        QCOMPARE(bob.Password, QStringLiteral("newpw"));
        QCOMPARE(bob.Rights, Set({UserRightDeleteUser, UserRightUpdateProject}));
        QCOMPARE(bob.Permissions, (QStringList{QStringLiteral("beta.tvk=Read"),
                                               QStringLiteral("alpha.tvk=Read and update")}));
        // The other user is untouched.
        QCOMPARE(Stored(fixture, QStringLiteral("alice")).Password, QStringLiteral("alice1"));
    });
}

void TestUsersDialogs::useDefaultUserRights()
{
    PREPARE_DIALOGS_FIXTURE();
    Guarded([&] {
        fixture.AddUser(QStringLiteral("bob"), QStringLiteral("secret"), UserRightsToText(Set({UserRightAddUser})));
        TQVRRepository repository;
        fixture.LogOn(repository, QStringLiteral("admin"));
        repository.Connect();
        // The defaults, AddProject and OpenProject, differ from bob's own AddUser, so the
        // inspector's values reveal which set it displays.
        repository.SetDefaultUserRights(Set({UserRightAddProject, UserRightOpenProject}));
        repository.Disconnect();

        // Reads three right codes from a form's inspector as "CODE=value" texts.
        const auto values = [](TFormUser &form) {
            QStringList list;
            for (const char *code : {"ADDUSR", "ADDPRJ", "OPENPRJ"})
                list << QString::fromLatin1(code) + u'=' + form.RightsInspector->GetItemValue(QString::fromLatin1(code));
            return list;
        };
        {
            TFormUser form(nullptr, QStringLiteral("bob"), &repository);
            form.LoadControls();
            QVERIFY(form.RightsInspector->isEnabled());
            // Checking the box disables the inspector and shows the default set in place of bob's
            // own rights.
            form.chUseDefaultUserRights->click();
            QVERIFY(!form.RightsInspector->isEnabled());
            QCOMPARE(values(form), (QStringList{"ADDUSR=0", "ADDPRJ=1", "OPENPRJ=1"}));
            // Saved while following the defaults; the form goes out of scope at the closing brace.
            form.SaveControls();
        }
        // Exactly "DEFRIGHTS=1": bob's own ADDUSR entry is not kept alongside it.
        QCOMPARE(Stored(fixture, QStringLiteral("bob")).RightsText, QStringLiteral("DEFRIGHTS=1"));

        // A new form reads the stored flag back and opens with the box checked and the inspector
        // disabled.
        TFormUser form(nullptr, QStringLiteral("bob"), &repository);
        form.LoadControls();
        QVERIFY(form.chUseDefaultUserRights->isChecked());
        QVERIFY(!form.RightsInspector->isEnabled());
        // Unchecking keeps the displayed default values as the user's own rights, so the save
        // stores them as an explicit set.
        form.chUseDefaultUserRights->click();
        QVERIFY(form.RightsInspector->isEnabled());
        QCOMPARE(values(form), (QStringList{"ADDUSR=0", "ADDPRJ=1", "OPENPRJ=1"}));
        form.SaveControls();
        const TStoredUser bob = Stored(fixture, QStringLiteral("bob"));
        QVERIFY(!bob.RightsText.contains(QLatin1String("DEFRIGHTS")));
        QCOMPARE(bob.Rights, Set({UserRightAddProject, UserRightOpenProject}));
    });
}

void TestUsersDialogs::unknownDefaultPermission()
{
    PREPARE_DIALOGS_FIXTURE();
    Guarded([&] {
        // A default permission text that matches no entry of the dialog's box.
        fixture.AddUser(QStringLiteral("bob"), QStringLiteral("secret"), UserRightsToText(0), QStringLiteral("Maybe"));
        TQVRRepository repository;
        fixture.LogOn(repository, QStringLiteral("admin"));
        TFormUser form(nullptr, QStringLiteral("bob"), &repository);
        form.LoadControls();
        // An unknown text shows as the No access entry.
        QCOMPARE(form.cbDefaultPermission->currentIndex(), int(PermissionNoAccess));
        form.SaveControls();
        // Saving with the box untouched writes the unknown text back as it was, not the No access
        // it showed.
        QCOMPARE(Stored(fixture, QStringLiteral("bob")).DefaultPermission, QStringLiteral("Maybe"));
    });
}

void TestUsersDialogs::deleteUser_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QStringList>("remaining");
    for (const char *engine : {"local", "postgresql"}) {
        // answer is the reply the hook gives to the confirmation: No keeps both users, Yes leaves
        // only alice.
        QTest::addRow("%s no", engine) << QString::fromLatin1(engine) << int(mrNo)
                                       << QStringList{QStringLiteral("bob"), QStringLiteral("alice")};
        QTest::addRow("%s yes", engine) << QString::fromLatin1(engine) << int(mrYes)
                                        << QStringList{QStringLiteral("alice")};
    }
}

void TestUsersDialogs::deleteUser()
{
    QFETCH(int, answer);
    QFETCH(QStringList, remaining);
    PREPARE_DIALOGS_FIXTURE();
    Guarded([&] {
        fixture.AddUser(QStringLiteral("bob"), QStringLiteral("secret"), UserRightsToText(0));
        fixture.AddUser(QStringLiteral("alice"), QStringLiteral("alice1"), UserRightsToText(0));
        TQVRRepository repository;
        fixture.LogOn(repository, QStringLiteral("admin"));
        // Answers each message box with this row's answer.
        TMessageAnswers answers(answer);
        TFormManageUsers manage(nullptr, &repository);
        manage.LoadControls();
        FocusRow(manage.Grid, QStringLiteral("bob"));
        // The delete button asks once, naming the focused user, before acting on the answer.
        manage.GridButtonClick(manage.Grid->Button(gbDelete));
        QCOMPARE(answers.Messages, QStringList{QStringLiteral("Are you sure you want to delete user \"bob\"?")});
        QCOMPARE(ColumnTexts(manage.Grid, 0), remaining);
        TQVRRepository check;
        fixture.LogOn(check, QStringLiteral("admin"));
        check.Connect();
        // bob's name is free only when the answer was Yes.
        QCOMPARE(check.IsUserNameFree(QStringLiteral("bob")), answer == mrYes);
        check.Disconnect();

        // With no current index, both delete and double click throw "No user selected." instead of
        // acting on some row.
        manage.Grid->setCurrentIndex(QModelIndex());
        QCOMPARE(FailureOf([&] { manage.GridButtonClick(manage.Grid->Button(gbDelete)); }),
                 QStringLiteral("No user selected."));
        QCOMPARE(FailureOf([&] { manage.GridDblClick(); }), QStringLiteral("No user selected."));
    });
}

void TestUsersDialogs::changeDefaultUserRights_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("actor");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<TUserRights>("stored");
    // Rights stored before the dialog opens; the refused row expects them unchanged.
    const TUserRights before = Set({UserRightOpenProject});
    // What the dialog sets below: OPENPRJ off, ADDUSR and DELPRJ on.
    const TUserRights asked = Set({UserRightAddUser, UserRightDeleteProject});
    for (const char *engine : {"local", "postgresql"}) {
        QTest::addRow("%s admin", engine) << QString::fromLatin1(engine) << QStringLiteral("admin") << QString()
                                          << asked;
        // upd holds only UpdateUser and may change the defaults.
        QTest::addRow("%s with update user", engine)
            << QString::fromLatin1(engine) << QStringLiteral("upd") << QString() << asked;
        // plain holds every right listed in its setup except UpdateUser and is refused, so rights
        // to add or delete users are not enough.
        QTest::addRow("%s without update user", engine)
            << QString::fromLatin1(engine) << QStringLiteral("plain")
            << QStringLiteral("Insufficient rights to change the default user rights. Please contact the repository "
                              "administrator.")
            << before;
    }
}

void TestUsersDialogs::changeDefaultUserRights()
{
    QFETCH(QString, actor);
    QFETCH(QString, failure);
    QFETCH(TUserRights, stored);
    PREPARE_DIALOGS_FIXTURE();
    Guarded([&] {
        fixture.AddUser(QStringLiteral("upd"), QStringLiteral("upd"), UserRightsToText(Set({UserRightUpdateUser})));
        fixture.AddUser(QStringLiteral("plain"), QStringLiteral("plain"),
                        UserRightsToText(Set({UserRightAddUser, UserRightDeleteUser, UserRightAddProject,
                                              UserRightDeleteProject, UserRightUpdateProject, UserRightOpenProject})));
        {
            TQVRRepository admin;
            fixture.LogOn(admin, QStringLiteral("admin"));
            admin.Connect();
            admin.SetDefaultUserRights(Set({UserRightOpenProject}));
            admin.Disconnect();
        }
        TQVRRepository repository;
        // admin logs on with an empty password argument; the other two users' passwords equal
        // their names as added above.
        fixture.LogOn(repository, actor, actor == QLatin1String("admin") ? QString() : actor);
        TFormChangeDefaultUserRights form(nullptr, &repository);
        form.LoadControls();
        // The dialog loads the stored defaults: OpenProject on, AddUser off.
        QCOMPARE(form.RightsInspector->GetItemValue(QStringLiteral("OPENPRJ")), QStringLiteral("1"));
        QCOMPARE(form.RightsInspector->GetItemValue(QStringLiteral("ADDUSR")), QStringLiteral("0"));
        form.RightsInspector->SetItemValue(QStringLiteral("OPENPRJ"), QStringLiteral("0"));
        form.RightsInspector->SetItemValue(QStringLiteral("ADDUSR"), QStringLiteral("1"));
        form.RightsInspector->SetItemValue(QStringLiteral("DELPRJ"), QStringLiteral("1"));
        // The refusal reaches the caller as an exception, compared as text.
        const QString result = FailureOf([&] { form.SaveControls(); });
        QCOMPARE(result, failure.isEmpty() ? QStringLiteral("<no exception>") : failure);
        TQVRRepository check;
        fixture.LogOn(check, QStringLiteral("admin"));
        check.Connect();
        // The stored defaults are the asked set after an allowed save and the earlier set after a
        // refused one.
        QCOMPARE(check.GetDefaultUserRights(), stored);
        check.Disconnect();
    });
}

void TestUsersDialogs::userDeletedByAnother()
{
    PREPARE_DIALOGS_FIXTURE();
    Guarded([&] {
        SeedProjects(fixture);
        fixture.AddUser(QStringLiteral("bob"), QStringLiteral("secret"), UserRightsToText(0), QStringLiteral("Read"));
        fixture.AddUser(QStringLiteral("alice"), QStringLiteral("alice1"), UserRightsToText(0));
        TQVRRepository repository;
        fixture.LogOn(repository, QStringLiteral("admin"));
        TMessageAnswers answers;
        TFormManageUsers manage(nullptr, &repository);
        manage.LoadControls();

        // Saved unchanged: the row is there, also where the system counts only rows whose values changed.
        FocusRow(manage.Grid, QStringLiteral("bob"));
        QString waitText;
        // A null callback opens the focused user and leaves it unchanged; waitText receives the
        // text shown while it loads, checked next.
        QVERIFY(EditFocusedRow<TFormUser>(manage, nullptr, &waitText));
        QCOMPARE(answers.Messages, QStringList());
        QCOMPARE(waitText, QStringLiteral("Loading user."));

        // Deleted while its dialog is open: OK says so, closes the dialog, stores nothing, and the
        // list is loaded again.
        const QString bobsPermissions = QStringLiteral("select count(*) from tvkrepo_permissions where prm_username='bob'");
        // Counted before the edit, so the count after the refused save can be compared with it.
        const int permissionRows = Count(fixture, bobsPermissions);
        FocusRow(manage.Grid, QStringLiteral("bob"));
        QVERIFY(EditFocusedRow<TFormUser>(manage, [&](TFormUser *form) {
            // The users row is deleted through another connection while the dialog is open, after
            // it loaded and before its OK.
            fixture.Exec({QStringLiteral("delete from tvkrepo_users where username='bob'")});
            form->ePassword->setText(QStringLiteral("newpw"));
            // These edits would rewrite bob's password and all his permission rows if the save
            // went through.
            form->bAllNoAccess->click();
        }));
        QCOMPARE(answers.Messages, QStringList{GoneMessage(QStringLiteral("User"), QStringLiteral("bob"))});
        QCOMPARE(ColumnTexts(manage.Grid, 0), QStringList{QStringLiteral("alice")});
        QCOMPARE(Count(fixture, QStringLiteral("select count(*) from tvkrepo_users where username='bob'")), 0);
        // The refused save neither added nor removed any of bob's permission rows.
        QCOMPARE(Count(fixture, bobsPermissions), permissionRows);

        // Deleted while the list shows it: opening it says so, opens no dialog, and loads the list again.
        answers.Messages.clear();
        // alice is deleted behind the list's back; the list still shows her.
        fixture.Exec({QStringLiteral("delete from tvkrepo_users where username='alice'")});
        FocusRow(manage.Grid, QStringLiteral("alice"));
        // An empty result means no user dialog opened.
        QCOMPARE(OpenFocusedRow(manage), QStringList());
        QCOMPARE(answers.Messages, QStringList{GoneMessage(QStringLiteral("User"), QStringLiteral("alice"))});
        // The list read again is empty, since bob was already gone.
        QCOMPARE(ColumnTexts(manage.Grid, 0), QStringList());
    });
}

// The stored rows of a user and its permission rows, as the repository's own tools would list them.
QStringList RawRows(TFixture &Fixture, const QString &Name)
{
    // Reads straight from the tables instead of through the repository class, so rights and
    // permission texts come back exactly as stored; the password is unscrambled so expected rows
    // can name it in clear, e.g. "user newpw|UPDUSR=1|".
    QStringList rows;
    for (const QStringList &row : Fixture.Rows(QStringLiteral("tvkrepo_users"),
                                               QStringLiteral("select userpassword, userrights, defaultpermission from "
                                                              "tvkrepo_users where username = ?"),
                                               {Name}))
        rows.append(QStringLiteral("user ") + UnscramblePassword(row.at(0)) + u'|' + row.at(1) + u'|' + row.at(2));
    // The direct connection is closed after each query, before the next one and before the rows
    // are returned.
    Fixture.CloseDirect();
    // Ordered by file name, so alpha.tvk comes before beta.tvk whatever order the rows were
    // written in.
    for (const QStringList &row : Fixture.Rows(QStringLiteral("tvkrepo_permissions"),
                                               QStringLiteral("select prm_projectfilename, permission from tvkrepo_permissions "
                                                              "where prm_username = ? order by prm_projectfilename"),
                                               {Name}))
        rows.append(QStringLiteral("perm ") + row.join(u'|'));
    Fixture.CloseDirect();
    return rows;
}

void TestUsersDialogs::untouchedFieldsKeepTheirText_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("rights");            // the user's stored rights text
    QTest::addColumn<QString>("defaultPermission"); // and default permission
    QTest::addColumn<QString>("shownDefault");      // what the dialog shows for it
    // RawRows output: one "user password|rights|default" entry, then "perm file|permission"
    // entries in file-name order.
    QTest::addColumn<QStringList>("stored");
    for (const char *engine : {"local", "postgresql"}) {
        // The rights text stays in its short form, the empty default permission (no access to
        // projects without a row) shows as such and stays empty, and no permission row is written
        // for a project whose permission was left alone.
        QTest::addRow("%s password", engine)
            << QString::fromLatin1(engine) << QStringLiteral("password") << QStringLiteral("UPDUSR=1") << QString()
            << QStringLiteral("No access")
            << QStringList{QStringLiteral("user newpw|UPDUSR=1|"), QStringLiteral("perm alpha.tvk|read")};
        // The default is for new projects: a project without a row of its own keeps what it showed.
        QTest::addRow("%s default permission", engine)
            << QString::fromLatin1(engine) << QStringLiteral("default") << QStringLiteral("UPDUSR=1") << QString()
            << QStringLiteral("No access")
            << QStringList{QStringLiteral("user secret|UPDUSR=1|Read"), QStringLiteral("perm alpha.tvk|read"),
                           QStringLiteral("perm beta.tvk|No access")};
    }
    // Every spelling the reader takes is written back as it was when only the password changes,
    // and shown as what it means.
    const QString oddRights = QStringLiteral("ADDUSR=1;FOO=1;Update user=1;DELUSR=yes;NONE=1");
    // The odd rights text mixes a known code, an unknown code, a spelled-out name, a non-numeric
    // value and NONE; on each of five engines it must be written back character for character when
    // only the password changes.
    for (const char *engine : {"local", "sqlite", "postgresql", "mariadb", "firebird"})
        QTest::addRow("%s \"read\" and unknown rights entries", engine)
            << QString::fromLatin1(engine) << QStringLiteral("password") << oddRights << QStringLiteral("read")
            << QStringLiteral("Read")
            << QStringList{QStringLiteral("user newpw|%1|read").arg(oddRights), QStringLiteral("perm alpha.tvk|read")};
    // Upper-case READ shows as Read and is stored back as READ; only the local engine runs this
    // row.
    QTest::newRow("local \"READ\"") << QStringLiteral("local") << QStringLiteral("password") << QStringLiteral("UPDUSR=1")
                                    << QStringLiteral("READ") << QStringLiteral("Read")
                                    << QStringList{QStringLiteral("user newpw|UPDUSR=1|READ"), QStringLiteral("perm alpha.tvk|read")};
}

void TestUsersDialogs::untouchedFieldsKeepTheirText()
{
    QFETCH(QString, change);
    QFETCH(QString, rights);
    QFETCH(QString, defaultPermission);
    QFETCH(QString, shownDefault);
    QFETCH(QStringList, stored);
    PREPARE_DIALOGS_FIXTURE();
    Guarded([&] {
        SeedProjects(fixture);
        fixture.AddUser(QStringLiteral("bob"), QStringLiteral("secret"), rights, defaultPermission);
        // alpha.tvk gets a lower-case "read" row; every expected row keeps that spelling after the
        // save.
        fixture.AddPermission(QStringLiteral("bob"), QStringLiteral("alpha.tvk"), QStringLiteral("read"));
        TQVRRepository repository;
        fixture.LogOn(repository, QStringLiteral("admin"));
        TMessageAnswers answers;
        TFormUser form(nullptr, QStringLiteral("bob"), &repository);
        form.LoadControls();
        QCOMPARE(form.cbDefaultPermission->currentText(), shownDefault);
        // Depending on the row, only the password or only the default permission changes.
        if (change == QLatin1String("password"))
            form.ePassword->setText(QStringLiteral("newpw"));
        else
            form.cbDefaultPermission->setCurrentIndex(PermissionRead);
        form.SaveControls();
        QCOMPARE(answers.Messages, QStringList());
        // The raw rows, not the repository's reading of them, show whether untouched texts kept
        // their spelling.
        QCOMPARE(RawRows(fixture, QStringLiteral("bob")), stored);
    });
}

void TestUsersDialogs::permissionRowMatchedAsTheDatabaseMatches_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("shown");
    // MariaDB compares names without regard to letter case, PostgreSQL exactly: the row of
    // "CAROL" is carol's on the one and nobody's on the other, and so everywhere on each.
    QTest::newRow("mariadb") << QStringLiteral("mariadb") << QStringLiteral("No access");
    QTest::newRow("postgresql") << QStringLiteral("postgresql") << QStringLiteral("Read and update");
}

void TestUsersDialogs::permissionRowMatchedAsTheDatabaseMatches()
{
    QFETCH(QString, shown);
    PREPARE_DIALOGS_FIXTURE();
    Guarded([&] {
        fixture.AddProject(QStringLiteral("p1.tvk"), QStringLiteral("P1"));
        fixture.AddUser(QStringLiteral("carol"), QStringLiteral("carol1"), QStringLiteral("UPDUSR=1"));
        // The permission row names CAROL in capitals while the user is carol, so whether it
        // applies depends on how the engine compares names.
        fixture.AddPermission(QStringLiteral("CAROL"), QStringLiteral("p1.tvk"), QStringLiteral("No access"));
        TQVRRepository repository;
        fixture.LogOn(repository, QStringLiteral("admin"));
        TMessageAnswers answers;
        TFormUser user(nullptr, QStringLiteral("carol"), &repository);
        user.LoadControls();
        QCOMPARE(Permissions(user.PermissionsGrid), QStringList{QStringLiteral("p1.tvk=") + shown});
        // The project dialog lists the same permission from the project side, keyed by user name.
        TFormProject project(nullptr, QStringLiteral("p1.tvk"), &repository);
        project.LoadControls();
        QCOMPARE(Permissions(project.PermissionsGrid), QStringList{QStringLiteral("carol=") + shown});
        // Saved unchanged, neither writes a row.
        user.SaveControls();
        project.SaveControls();
        QCOMPARE(answers.Messages, QStringList());
        // Still one row, the seeded CAROL row: neither unchanged save added one for carol.
        QCOMPARE(Count(fixture, QStringLiteral("select count(*) from tvkrepo_permissions")), 1);
        // Carol, logged on, sees the same.
        TQVRRepository carol;
        // carol logs on with her own password; the project list she gets must carry the same
        // permission text for its one project.
        fixture.LogOn(carol, QStringLiteral("carol"), QStringLiteral("carol1"));
        TQVRScopedObjectsList projects;
        RunConnected(carol, [&] { carol.GetProjects(projects.List, QString(), false, false); });
        QCOMPARE(projects.List.Count(), 1);
        QCOMPARE(projects.List.Items(0)->GetPropertyValue(EpPermission), shown);
    });
}

// A field refused on a page the keyboard is not on brings its page to the front.
void TestUsersDialogs::refusedFieldShowsItsPage()
{
    // Runs only on the local engine, without a data slot.
    PREPARE_REPOSITORY_FIXTURE_ON(dialogsfixture::TFixture, QStringLiteral("local"));
    Guarded([&] {
        fixture.AddUser(QStringLiteral("bob"), QStringLiteral("secret"), QStringLiteral("UPDUSR=1"));
        TQVRRepository repository;
        fixture.LogOn(repository, QStringLiteral("admin"));
        TFormUser form(nullptr, QStringLiteral("bob"), &repository);
        form.SavePositionEnabled = false;
        // Shown and activated, since the focus check below needs the form to be the active window.
        form.show();
        QApplication::setActiveWindow(&form);
        QVERIFY(QTest::qWaitForWindowActive(&form));
        // Two characters, one short of the three-character minimum.
        form.ePassword->setText(QStringLiteral("ab"));
        // The permissions page is brought to the front first, so the check shows that the refused
        // save switches back to the page holding the password.
        form.PageControl1->setCurrentWidget(form.tsUserPermissions);
        QCOMPARE(FailureOf([&] { form.SaveControls(); }),
                 QStringLiteral("Number of characters of password may not be less than 3."));
        QCOMPARE(form.PageControl1->currentWidget(), form.tsGeneral);
        // Focus also lands on the refused edit.
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(form.ePassword));
        form.hide();
    });
}

void TestUsersDialogs::changedByAnother_data()
{
    QTest::addColumn<QString>("engine");
    QTest::newRow("local") << QStringLiteral("local");
    QTest::newRow("postgresql") << QStringLiteral("postgresql");
}

// What another administrator changed while a dialog was open is never taken back: OK says so,
// closes the dialog without storing anything, and the list is loaded again.
void TestUsersDialogs::changedByAnother()
{
    PREPARE_DIALOGS_FIXTURE();
    Guarded([&] {
        SeedProjects(fixture);
        fixture.AddUser(QStringLiteral("bob"), QStringLiteral("secret"), QStringLiteral("UPDUSR=1"), QStringLiteral("Read"));
        TQVRRepository repository;
        fixture.LogOn(repository, QStringLiteral("admin"));
        TMessageAnswers answers;
        TFormManageUsers manage(nullptr, &repository);
        manage.LoadControls();
        FocusRow(manage.Grid, QStringLiteral("bob"));
        QVERIFY(EditFocusedRow<TFormUser>(manage, [&](TFormUser *form) {
            // Another connection changes bob's password while the dialog is open; the value is
            // scrambled as the table stores passwords.
            fixture.Exec({QStringLiteral("update tvkrepo_users set userpassword='%1' where username='bob'")
                              .arg(ScramblePassword(QStringLiteral("other1")))});
            // Edits to rights and to a permission that must not reach the database.
            form->RightsInspector->SetItemValue(QStringLiteral("DELUSR"), QStringLiteral("1"));
            SetPermission(form->PermissionsGrid, QStringLiteral("beta.tvk"), QStringLiteral("No access"));
        }));
        QCOMPARE(answers.Messages,
                 QStringList{QStringLiteral("User \"bob\" was changed by another administrator; reopen the dialog")});
        // Only the user row remains, with the other administrator's password and the old rights
        // and default; no permission row was written for bob.
        QCOMPARE(RawRows(fixture, QStringLiteral("bob")), QStringList{QStringLiteral("user other1|UPDUSR=1|Read")});
        // The list is read again and still holds bob.
        QCOMPARE(ColumnTexts(manage.Grid, 0), QStringList{QStringLiteral("bob")});

        // The same for the default rights.
        answers.Messages.clear();
        TFormChangeDefaultUserRights rights(nullptr, &repository);
        rights.LoadControls();
        // The stored default rights change after the dialog loaded and before its save.
        fixture.Exec({QStringLiteral("update tvkrepo_settings set settingvalue='OPENPRJ=1' where settingname='defaultuserrights'")});
        rights.RightsInspector->SetItemValue(QStringLiteral("ADDUSR"), QStringLiteral("0"));
        // Called without FailureOf: the conflict reaches the user as a message, checked next.
        rights.SaveControls();
        QCOMPARE(answers.Messages, QStringList{QStringLiteral(
                                       "The default user rights were changed by another administrator; reopen the dialog")});
        // The setting keeps the other administrator's value.
        QCOMPARE(fixture.Value(QStringLiteral("tvkrepo_settings"),
                               QStringLiteral("select settingvalue from tvkrepo_settings where settingname='defaultuserrights'")),
                 QStringLiteral("OPENPRJ=1"));
        fixture.CloseDirect();
    });
}

void TestUsersDialogs::unreadableListIsNeverShown_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<bool>("afterAdding"); // read again once a user was added, or when the dialog opens
    QTest::newRow("opening") << QStringLiteral("local") << false;
    QTest::newRow("after adding a user") << QStringLiteral("local") << true;
}

// A users list that could not be read would look as if every user were gone: the dialog says
// why and does not show it, neither when it opens nor once it is open.
void TestUsersDialogs::unreadableListIsNeverShown()
{
    QFETCH(bool, afterAdding);
    PREPARE_DIALOGS_FIXTURE();
    Guarded([&] {
        fixture.AddUser(QStringLiteral("bob"), QStringLiteral("secret"), UserRightsToText(0));
        TQVRRepository repository;
        fixture.LogOn(repository, QStringLiteral("admin"));
        TMessageAnswers answers;
        TFormManageUsers manage(nullptr, &repository);
        manage.SavePositionEnabled = false;
        // After an add, the table is dropped inside the add dialog's callback once OK is pressed,
        // so it is missing when the list is read again; otherwise it is dropped before the list
        // first shows.
        if (afterAdding) {
            manage.show();
            QCOMPARE(ColumnTexts(manage.Grid, 0), QStringList{QStringLiteral("bob")});
            WhenShown<TFormUser>([&](TFormUser *form) {
                form->eUserName->setText(QStringLiteral("carol"));
                form->ePassword->setText(QStringLiteral("pw1"));
                PressOK(form);
                fixture.DropTable(QStringLiteral("tvkrepo_users"));
            });
            manage.Grid->Button(gbAdd)->click();
        } else {
            fixture.DropTable(QStringLiteral("tvkrepo_users"));
            manage.show();
        }
        // QTRY_VERIFY keeps processing events until the list dialog has closed itself, or the wait
        // times out.
        QTRY_VERIFY(!manage.isVisible());
        QCOMPARE(answers.Messages.size(), 1);
        // One message, naming the table that could not be read.
        QVERIFY2(answers.Messages.first().contains(QLatin1String("tvkrepo_users")), qPrintable(answers.Messages.first()));
    });
}

// What Tab reaches from a widget on: the widgets of the focus chain that take the focus by Tab.
static QStringList TabStops(QWidget *From, int Count)
{
    // Walks nextInFocusChain from the widget's successor and stops at Count names or on coming
    // back round to From. A widget counts when its policy includes Tab focus and it is visible
    // within its window and enabled. Names come from objectName, so an unnamed widget appears as
    // an empty string.
    QStringList names;
    for (QWidget *w = From->nextInFocusChain(); w != From && names.size() < Count; w = w->nextInFocusChain())
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(w->window()) && w->isEnabled())
            names.append(w->objectName());
    return names;
}

void TestUsersDialogs::usersListKeysAndLayout()
{
    PREPARE_DIALOGS_FIXTURE();
    Guarded([&] {
        fixture.AddUser(QStringLiteral("bob"), QStringLiteral("secret"), UserRightsToText(0));
        {
            // bob logs on once, in his own scope, before the list opens; column 1 of his row is
            // read as a 19-character date further down.
            TQVRRepository bob;
            fixture.LogOn(bob, QStringLiteral("bob"), QStringLiteral("secret"));
        }
        TQVRRepository repository;
        fixture.LogOn(repository, QStringLiteral("admin"));
        // Each message box is answered No, so the delete checks below ask but remove nothing.
        TMessageAnswers answers(mrNo);
        TFormManageUsers manage(nullptr, &repository);
        manage.SavePositionEnabled = false;
        // A copy of the dialog's font at 16 points, applied to the grid later.
        QFont large = manage.font();
        large.setPointSize(16);
        manage.show();
        QApplication::setActiveWindow(&manage);
        QVERIFY(QTest::qWaitForWindowActive(&manage));

        // The pop-up menu names its items, and the keys it names work.
        QStringList items;
        // Only visible actions count; their texts name the shortcut keys.
        for (QAction *action : manage.Grid->PopupMenu()->actions())
            if (action->isVisible())
                items.append(action->text());
        QCOMPARE(items, (QStringList{QStringLiteral("Add user (CTRL-Insert)"), QStringLiteral("Delete user (CTRL-Del)")}));
        QCOMPARE(manage.Grid->ActiveContextMenu(), manage.Grid->PopupMenu());
        FocusRow(manage.Grid, QStringLiteral("bob"));
        manage.Grid->setFocus();
        // Ctrl+Delete on the grid asks the same confirmation as the delete button.
        QTest::keyClick(manage.Grid, Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(answers.Messages, QStringList{QStringLiteral("Are you sure you want to delete user \"bob\"?")});
        bool userDialogOpened = false;
        WhenShown<TFormUser>([&](TFormUser *form) {
            userDialogOpened = true;
            form->bCancel->click();
        });
        manage.Grid->setFocus();
        // Ctrl+Insert opens an empty user dialog, which the callback closes with Cancel.
        QTest::keyClick(manage.Grid, Qt::Key_Insert, Qt::ControlModifier);
        QVERIFY(userDialogOpened);
        // Enter and F2 open the focused user, as a double click does; no button of the dialog
        // takes Enter.
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_F2}) {
            QString opened;
            WhenShown<TFormUser>([&](TFormUser *form) {
                opened = form->eUserName->text();
                form->bCancel->click();
            });
            FocusRow(manage.Grid, QStringLiteral("bob"));
            manage.Grid->setFocus();
            // Key_Enter is the keypad key and is sent with KeypadModifier; Return is sent without
            // a modifier.
            QTest::keyClick(manage.Grid, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
            QCOMPARE(opened, QStringLiteral("bob"));
            // The list stays open after each key, so no button of the list took the Enter.
            QVERIFY(manage.isVisible());
        }

        // Tab leaves the grid for its buttons, then the button row.
        manage.Grid->Button(gbAdd)->setObjectName(QStringLiteral("add"));
        manage.Grid->Button(gbDelete)->setObjectName(QStringLiteral("delete"));
        // The four Tab stops after the grid, in order.
        QCOMPARE(TabStops(manage.Grid, 4), (QStringList{QStringLiteral("add"), QStringLiteral("delete"),
                                                        QStringLiteral("bChangeDefaultUserRights"),
                                                        QStringLiteral("bCancel")}));
        // The text names the keys above, and Enter presses the button the keyboard is on, as
        // Space does.
        QCOMPARE(manage.QVRInfoLabel1->Caption(),
                 QStringLiteral("Edit users, set permissions and user rights. Double click on a user, or press Enter or "
                                "F2, to edit the user. Use the buttons on the right, or Ctrl+Insert and Ctrl+Delete, to "
                                "add or delete a user."));
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
            const Qt::KeyboardModifiers modifiers = key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
            bool added = false;
            WhenShown<TFormUser>([&](TFormUser *form) {
                added = form->eUserName->text().isEmpty();
                form->bCancel->click();
            });
            manage.Grid->Button(gbAdd)->setFocus();
            // Enter on the focused Add button opens an empty dialog, as a click would.
            QTest::keyClick(manage.Grid->Button(gbAdd), key, modifiers);
            QVERIFY(added);
            answers.Messages.clear();
            FocusRow(manage.Grid, QStringLiteral("bob"));
            manage.Grid->Button(gbDelete)->setFocus();
            // Enter on the focused Delete button asks for bob, as a click would; the No answer
            // keeps him.
            QTest::keyClick(manage.Grid->Button(gbDelete), key, modifiers);
            QCOMPARE(answers.Messages, QStringList{QStringLiteral("Are you sure you want to delete user \"bob\"?")});
            QVERIFY(manage.isVisible());
        }

        // The arrow keys move from cell to cell; Tab leaves the list in one step from any cell.
        QApplication::setActiveWindow(&manage);
        QVERIFY(QTest::qWaitForWindowActive(&manage));
        FocusRow(manage.Grid, QStringLiteral("bob"));
        manage.Grid->setFocus();
        QTest::keyClick(manage.Grid, Qt::Key_Right);
        QCOMPARE(manage.Grid->currentIndex().column(), 1);
        QTest::keyClick(manage.Grid, Qt::Key_Left);
        QCOMPARE(manage.Grid->currentIndex().column(), 0);
        // One Tab from a grid cell lands on the add button.
        QTest::keyClick(manage.Grid, Qt::Key_Tab);
        QVERIFY(QApplication::focusWidget());
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("add"));
        manage.Grid->setFocus();
        // Shift+Tab also moves focus out of the grid in one step.
        QTest::keyClick(manage.Grid, Qt::Key_Backtab, Qt::ShiftModifier);
        QVERIFY(QApplication::focusWidget() != manage.Grid);

        // The full date shows in the date column, also in a large font.
        manage.Grid->setFont(large);
        manage.LoadControls();
        const QString date = manage.Grid->GetCellText(manage.Grid->Node(0), 1);
        // 19 characters is a full date and time in the form "YYYY-MM-DD hh:mm:ss".
        QVERIFY2(date.size() == 19, qPrintable(date));
        // Column 1 is wider than the date's pixel advance in the large font, so no part of it is
        // cut off.
        QVERIFY(manage.Grid->columnWidth(1) > QFontMetrics(large).horizontalAdvance(date));

        // The dialog may be resized, and the grid grows with it (the more, the fewer lines the
        // wider text above it takes).
        const QSize grid = manage.Grid->size();
        // 200 wider and 100 taller: the grid must take all the extra width and at least the extra
        // height.
        manage.resize(manage.width() + 200, manage.height() + 100);
        // QTRY_COMPARE processes events until the layout has applied the new size.
        QTRY_COMPARE(manage.Grid->width(), grid.width() + 200);
        QVERIFY(manage.Grid->height() >= grid.height() + 100);
        manage.hide();
    });
}

// The hint under the password names exactly the characters the check refuses, and its length rule.
void TestUsersDialogs::passwordHintSaysWhatTheCheckRefuses()
{
    // The validation calls below run on a repository that is never connected.
    TQVRRepository repository;
    TFormUser form(nullptr, QString(), &repository);
    const QString hint = form.lPasswordRules->text();
    const QString lead = QStringLiteral("may not hold any of these characters: ");
    QVERIFY2(hint.contains(lead), qPrintable(hint));
    // The characters named after the lead, split on single blanks.
    const QStringList named = hint.mid(hint.indexOf(lead) + lead.size()).split(u' ');
    // Each printable ASCII code, 0x20 to 0x7e, goes between "ab" and "c", so the password is 4
    // characters and length never decides; the hint must name exactly the codes the check refuses.
    for (char16_t code = 0x20; code < 0x7f; ++code) {
        const QString c(QChar{code});
        const QString refused =
            FailureOf([&] { repository.ValidateUserNameAndPassword(QStringLiteral("user"), QStringLiteral("ab") + c + u'c'); });
        // The message puts a double quote inside single quotes and any other character c inside
        // double quotes.
        const QString expected = named.contains(c)
                                     ? QStringLiteral("One or more invalid characters used in password: %1.")
                                           .arg(c == u"\"" ? QStringLiteral("'\"'") : u'"' + c + u'"')
                                     : QStringLiteral("<no exception>");
        QCOMPARE(refused, expected);
    }
    QVERIFY(hint.startsWith(QStringLiteral("Password must be at least 3 characters, not counting blanks at either end")));
    // Blanks at either end are not counted: " ab " has two characters and is refused.
    QCOMPARE(FailureOf([&] { repository.ValidateUserNameAndPassword(QStringLiteral("user"), QStringLiteral(" ab ")); }),
             QStringLiteral("Number of characters of password may not be less than 3."));
    // " a:c " has three characters once trimmed, and the colon is accepted.
    QCOMPARE(FailureOf([&] { repository.ValidateUserNameAndPassword(QStringLiteral("user"), QStringLiteral(" a:c ")); }),
             QStringLiteral("<no exception>"));
}

void TestUsersDialogs::sessionEndedByTheServer_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<bool>("permission"); // what the OK changes: a permission, or the password
    QTest::addColumn<bool>("atCommit");   // the session ends at the commit, or while the save waits
    // Three server engines, each with both kinds of change and both moments: twelve rows.
    for (const char *engine : {"postgresql", "mariadb", "firebird"})
        for (const bool permission : {false, true})
            for (const bool atCommit : {false, true})
                QTest::addRow("%s, %s, %s", engine, permission ? "permission" : "password",
                              atCommit ? "at the commit" : "while waiting")
                    << QString::fromLatin1(engine) << permission << atCommit;
}

// The server ends the session of a save through the user dialog (its administrator, or a restart,
// does) while the save waits for a row that another session holds, or as it commits: the user is
// told that nothing was saved, or that the commit's outcome cannot be known, with the database's
// words and what to do; the tables hold what they held; the next OK saves.
void TestUsersDialogs::sessionEndedByTheServer()
{
    QFETCH(bool, permission);
    QFETCH(bool, atCommit);
    PREPARE_DIALOGS_FIXTURE();
    Guarded([&] {
        SeedProjects(fixture);
        fixture.AddUser(QStringLiteral("bob"), QStringLiteral("secret"), UserRightsToText(Set({UserRightAddUser})));
        fixture.AddPermission(QStringLiteral("bob"), QStringLiteral("alpha.tvk"), QStringLiteral("Read"));
        // bob's permissions before any save, as Stored lists them.
        const QStringList before = {QStringLiteral("beta.tvk=Read and update"), QStringLiteral("alpha.tvk=Read")};
        TQVRRepository repository;
        fixture.LogOn(repository, QStringLiteral("admin"));
        TFormUser form(nullptr, QStringLiteral("bob"), &repository);
        form.LoadControls();
        if (permission)
            SetPermission(form.PermissionsGrid, QStringLiteral("alpha.tvk"), QStringLiteral("No access"));
        else
            form.ePassword->setText(QStringLiteral("secret2"));

        // Holds a row in another session so the save has to wait; left null when the session ends
        // at commit instead.
        std::unique_ptr<othersessions::THeldRow> held;
        if (!atCommit) {
            // A permission change waits on bob's alpha.tvk permission row, a password change on
            // bob's users row.
            held = permission ? std::make_unique<othersessions::THeldRow>(
                                    fixture, QStringLiteral("tvkrepo_permissions"),
                                    QStringLiteral("update tvkrepo_permissions set permission = permission where "
                                                   "prm_username = 'bob' and prm_projectfilename = 'alpha.tvk'"))
                              : std::make_unique<othersessions::THeldRow>(fixture, QStringLiteral("bob"));
            // The other session must hold its row, or the save would not wait.
            QVERIFY2(held->Failure.isEmpty(), qPrintable(held->Failure));
        }
        // The ended connection reports into this text; it must stay empty after the save.
        const auto ending = std::make_shared<QString>();
        // Replaces the repository's connection with one the server ends at the chosen moment.
        repository.Connection = othersessions::NewEndedConnection(
            fixture, atCommit ? othersessions::TEndAt::AtCommit : othersessions::TEndAt::WhileWaiting, ending);
        const QString told = FailureOf([&] { form.SaveControls(); });
        // Released right after the save, so the next save can take the row.
        held.reset();
        QVERIFY2(ending->isEmpty(), qPrintable(*ending));
        const QString lead = atCommit ? QStringLiteral("The connection to the repository database was lost while the "
                                                       "change was being committed, so it may or may not have been "
                                                       "saved.\r\n\r\nThe database said: ")
                                      : QStringLiteral("The connection to the repository database was lost, so nothing "
                                                       "was saved.\r\n\r\nThe database said: ");
        const QString advice = atCommit ? QStringLiteral("\r\n\r\nCheck that the database server can be reached, then "
                                                         "look whether the change is there before you make it again.")
                                        : QStringLiteral("\r\n\r\nCheck that the database server can be reached, then "
                                                         "try again.");
        // The database's own words sit between lead and advice and may not be empty.
        QVERIFY2(told.startsWith(lead) && told.endsWith(advice) && told.size() > lead.size() + advice.size(),
                 qPrintable(told));
        // The repository no longer holds the ended connection; the save at the end works without
        // one being set here.
        QVERIFY(!repository.Connection);
        // The server rolled back what the session had not committed.
        TStoredUser bob = Stored(fixture, QStringLiteral("bob"));
        QCOMPARE(bob.Password, QStringLiteral("secret"));
        QCOMPARE(bob.Permissions, before);

        // The same form saved again stores only what it changed: the password, or alpha.tvk's
        // permission.
        QCOMPARE(FailureOf([&] { form.SaveControls(); }), QStringLiteral("<no exception>"));
        bob = Stored(fixture, QStringLiteral("bob"));
        QCOMPARE(bob.Password, permission ? QStringLiteral("secret") : QStringLiteral("secret2"));
        const QStringList after = {QStringLiteral("beta.tvk=Read and update"), QStringLiteral("alpha.tvk=No access")};
        QCOMPARE(bob.Permissions, permission ? after : before);
    });
}

// QTEST_MAIN creates the application object and runs each private slot of the class as a test.
QTEST_MAIN(TestUsersDialogs)
#include "tst_usersdialogs.moc"
