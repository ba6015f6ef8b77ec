/*
 * Qt Test cases for the projects list form (TFormManageProjects) and the single-project form
 * (TFormProject), run against a repository the fixture creates for each engine row. Each test
 * seeds two projects and three users with Seed and logs a TQVRRepository on. It then drives the
 * forms directly or through the list, scripting a shown project form from a WhenShown callback.
 * Stored reads back what reached storage through a second repository connection. Message boxes
 * land in the Messages list of TMessageAnswers, which the tests compare word for word.
 */
#include <QTest>
#include <QModelIndex>

#include "RepositoryDialogsFixture.h"
#include "frmManageProjects.h"
#include "frmProgress.h"
#include "frmProject.h"
#include "zRepositoryDialogHelpers.h"
#include "quellomarctrls.h"

// The projects dialog and the project dialog on a fresh repository of each engine; message boxes
// answered by the hook.

using namespace dialogsfixture;

namespace {

// Turns every grid node into one string of its cells in column order joined by '|', so a whole
// list compares in one QCOMPARE; the Beta node becomes a string starting "Beta|beta.tvk|". An
// empty grid gives an empty list, which the deletion tests use to see that nothing is left.
QStringList RowTexts(TQVRBaseGrid *Grid)
{
    QStringList rows;
    for (int i = 0; i < Grid->NodeCount(); ++i) {
        QStringList cells;
        for (int c = 0; c < Grid->ColumnCount(); ++c)
            cells.append(Grid->GetCellText(Grid->Node(i), c));
        rows.append(cells.join(u'|'));
    }
    return rows;
}

// Matches the caption in column 0, not the file name. The loop does not stop at a match, so with
// duplicate captions the last one gets the focus; with no match the previous focus stays. Tests
// call it right before each action that works on the focused project: double click, delete or
// Enter.
void FocusRow(TQVRBaseGrid *Grid, const QString &RowText)
{
    for (int i = 0; i < Grid->NodeCount(); ++i)
        if (Grid->GetCellText(Grid->Node(i), 0) == RowText)
            Grid->SetFocusedCell(Grid->Node(i), 0);
}

// Two projects and two users; alice has a permission row on alpha.tvk, bob goes by his default.
void Seed(const TFixture &Fixture)
{
    Fixture.AddProject(QStringLiteral("alpha.tvk"), QStringLiteral("Alpha"));
    Fixture.AddProject(QStringLiteral("beta.tvk"), QStringLiteral("Beta"));
    // The fourth argument gives bob "Read", which his permission shows on a project where he has
    // no row of his own.
    Fixture.AddUser(QStringLiteral("bob"), QStringLiteral("secret"), UserRightsToText(0), QStringLiteral("Read"));
    Fixture.AddUser(QStringLiteral("alice"), QStringLiteral("alice1"), UserRightsToText(0));
    // Only this user has a stored row on alpha.tvk, so the project form must show a stored row and
    // defaults side by side.
    Fixture.AddPermission(QStringLiteral("alice"), QStringLiteral("alpha.tvk"), QStringLiteral("No access"));
    // viewer holds just the open-project right; refusedSave logs on as viewer to reach the
    // missing-update-right refusal.
    Fixture.AddUser(QStringLiteral("viewer"), QStringLiteral("viewer"),
                    UserRightsToText(UserRightBit(UserRightOpenProject)));
}

// A project as the repository holds it: name, description and every user's permission; empty
// when the file name is unknown.
QStringList Stored(const TFixture &Fixture, const QString &FileName)
{
    // Reads through its own repository object logged on as admin, so the result reflects storage
    // and not what the form under test holds in memory. The list is the name, the description,
    // then "user=permission" for each user GetUsers returns for the file, in that order.
    TQVRRepository repository;
    Fixture.LogOn(repository, QStringLiteral("admin"));
    repository.Connect();
    QStringList result;
    // An unknown file name skips all loading and returns an empty list; tests compare against an
    // empty list to prove a project was renamed away or deleted.
    if (repository.ProjectExists(FileName)) {
        TQVRNamedObject project(nullptr);
        repository.LoadProject(FileName, project);
        result << project.GetPropertyValue(QStringLiteral("ep_projectname"))
               << project.GetPropertyValue(QStringLiteral("ep_projectdescription"));
        TQVRNamedObjectsList users;
        repository.GetUsers(users, FileName);
        for (const TQVRNamedObject *user : users)
            result << user->GetPropertyValue(QStringLiteral("ep_username")) + u'='
                          + user->GetPropertyValue(QStringLiteral("ep_permission"));
        users.FreeAll();
    }
    repository.Disconnect();
    return result;
}

// The confirmation the project form shows when the file name changes; captured messages are
// compared to it verbatim, so its wording must match the form's text exactly.
const QString RenameQuestion = QStringLiteral(
    "You have changed the name of the project file. This means that the local copies must be renamed also "
    "(manually). Are you sure you want to rename the project file?");

} // namespace

class TestProjectsDialogs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { InitDialogsTests(); }
    // Each data slot that calls AddEngineRows repeats the matching test once per row it adds.
    void editProject_data() { AddEngineRows(); }
    void editProject();
    void renameProject_data();
    void renameProject();
    void refusedSave_data();
    void refusedSave();
    void deleteProject_data();
    void deleteProject();
    void projectsListTabLeavesGrid();
    void projectDeletedByAnother_data() { AddEngineRows(); }
    void projectDeletedByAnother();
    void projectChangedByAnother_data() { AddEngineRows(); }
    void projectChangedByAnother();
    void unreadableListIsNeverShown_data();
    void unreadableListIsNeverShown();
};

void TestProjectsDialogs::editProject()
{
    // Declares the fixture, named fixture, that the test body uses for the current data row.
    PREPARE_DIALOGS_FIXTURE();
    Guarded([&] {
        Seed(fixture);
        TQVRRepository repository;
        fixture.LogOn(repository, QStringLiteral("admin"));
        TMessageAnswers answers;
        TFormManageProjects manage(nullptr, &repository);
        manage.LoadControls();
        // The list shows Beta above Alpha, so index 1 is the Alpha row checked after the save.
        QCOMPARE(RowTexts(manage.Grid),
                 (QStringList{QStringLiteral("Beta|beta.tvk|2024-05-06 07:08:09|bob|7.1"),
                              QStringLiteral("Alpha|alpha.tvk|2024-05-06 07:08:09|bob|7.1")}));
        FocusRow(manage.Grid, QStringLiteral("Alpha"));

        QStringList shown;
        // Registered before GridDblClick because the form is shown from inside that call; the
        // callback both records what the form loaded and edits it.
        WhenShown<TFormProject>([&](TFormProject *form) {
            // Recorded before any edit, so the first comparison sees only the loaded values.
            shown << form->eProjectName->text() << form->memDescription->toPlainText()
                  << form->eProjectFileName->text() << form->eLastUpdateDate->text() << form->eLastUpdateBy->text()
                  << form->eTovrakVersionNumber->text() << RowTexts(form->PermissionsGrid);
            form->eProjectName->setText(QStringLiteral("Alpha 2"));
            form->memDescription->setPlainText(QStringLiteral("New words\nsecond line"));
            // bAllRead sets every permission row to Read first; the cell edit that follows
            // overrides alice's row alone, and the stored result shows that both took effect.
            form->bAllRead->click();
            for (int i = 0; i < form->PermissionsGrid->NodeCount(); ++i)
                if (form->PermissionsGrid->GetCellText(form->PermissionsGrid->Node(i), 0) == QLatin1String("alice"))
                    form->PermissionsGrid->SetCellText(form->PermissionsGrid->Node(i), 1,
                                                       QStringLiteral("Read and update"));
            PressOK(form);
        });
        manage.GridDblClick();

        // Every user but "admin" is listed, with the project's row or else the user's default.
        QCOMPARE(shown, (QStringList{"Alpha", "About Alpha", "alpha.tvk", "2024-05-06 07:08:09", "bob", "7.1",
                                     "viewer|Read and update", "bob|Read", "alice|No access"}));
        // An accepted save shows no message box at all, neither a question nor an error.
        QCOMPARE(answers.Messages, QStringList());
        // The list row is updated in place with the new caption while the file name column stays
        // as it was.
        QCOMPARE(RowTexts(manage.Grid).value(1), QStringLiteral("Alpha 2|alpha.tvk|2024-05-06 07:08:09|bob|7.1"));
        // viewer went from "Read and update" to "Read" through the all-read button, and alice's
        // row holds the cell edit made after it.
        QCOMPARE(Stored(fixture, QStringLiteral("alpha.tvk")),
                 (QStringList{"Alpha 2", "New words\nsecond line", "viewer=Read", "bob=Read",
                              "alice=Read and update"}));
        // The other project is untouched.
        QCOMPARE(Stored(fixture, QStringLiteral("beta.tvk")).mid(0, 2), (QStringList{"Beta", "About Beta"}));
    });
}

// typed is the file name entered and answer the reply given to every message box. messages lists
// the boxes expected, stayedOpen tells whether the form is still visible after the first OK, and
// storedFileName is where the saved project must be found afterwards.
void TestProjectsDialogs::renameProject_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<bool>("stayedOpen");
    QTest::addColumn<QString>("storedFileName");
    const QString folderRefused = QStringLiteral(
        "The project file name may not hold a folder: \"/\", \"\\\" and \"..\" are not allowed.");
    // The two refusals are checked on every engine; the remaining cases run on two engines only.
    for (const char *engine : {"local", "sqlite", "postgresql", "mariadb", "firebird"}) {
        const QString e = QString::fromLatin1(engine);
        // The rename question comes first and the extension error after it; the form then stays
        // open and the project keeps alpha.tvk.
        QTest::addRow("%s wrong extension", engine)
            << e << QStringLiteral("gamma.txt") << int(mrYes)
            << QStringList{RenameQuestion, QStringLiteral("File extension must be \".tvk\".")} << true
            << QStringLiteral("alpha.tvk");
        QTest::addRow("%s parent folder", engine)
            << e << QStringLiteral("../gamma.tvk") << int(mrYes) << QStringList{RenameQuestion, folderRefused}
            << true << QStringLiteral("alpha.tvk");
    }
    for (const char *engine : {"local", "postgresql"}) {
        const QString e = QString::fromLatin1(engine);
        for (const char *name : {"sub/gamma.tvk", "sub\\gamma.tvk"})
            QTest::addRow("%s %s", engine, name) << e << QString::fromLatin1(name) << int(mrYes)
                                                 << QStringList{RenameQuestion, folderRefused} << true
                                                 << QStringLiteral("alpha.tvk");
        // Dots inside a name are part of the name, not a way out of the folder.
        for (const char *name : {"gamma..tvk", "x..y.tvk", "..gamma.tvk"})
            QTest::addRow("%s %s", engine, name) << e << QString::fromLatin1(name) << int(mrYes)
                                                 << QStringList{RenameQuestion} << false << QString::fromLatin1(name);
        // Changing only the letter case asks nothing and keeps the stored file name alpha.tvk, so
        // it does not count as a rename.
        QTest::addRow("%s letter case only", engine)
            << e << QStringLiteral("ALPHA.TVK") << int(mrYes) << QStringList() << false << QStringLiteral("alpha.tvk");
        QTest::addRow("%s rename yes", engine) << e << QStringLiteral("gamma.tvk") << int(mrYes)
                                               << QStringList{RenameQuestion} << false << QStringLiteral("gamma.tvk");
        // Answering No keeps the old file name, yet the form closes and the other edits are stored
        // under alpha.tvk, as the body checks against saved.
        QTest::addRow("%s rename no", engine) << e << QStringLiteral("gamma.tvk") << int(mrNo)
                                              << QStringList{RenameQuestion} << false << QStringLiteral("alpha.tvk");
        // 251 letters plus ".tvk" make 255 characters, which is accepted as a rename.
        QTest::addRow("%s 255 characters", engine)
            << e << QString(251, u'g') + QStringLiteral(".tvk") << int(mrYes) << QStringList{RenameQuestion} << false
            << QString(251, u'g') + QStringLiteral(".tvk");
    }
}

void TestProjectsDialogs::renameProject()
{
    QFETCH(QString, typed);
    QFETCH(int, answer);
    QFETCH(QStringList, messages);
    QFETCH(bool, stayedOpen);
    QFETCH(QString, storedFileName);
    PREPARE_DIALOGS_FIXTURE();
    Guarded([&] {
        Seed(fixture);
        TQVRRepository repository;
        fixture.LogOn(repository, QStringLiteral("admin"));
        // Every message box gets the row's answer, including the second rename question after a
        // refusal; the rows that stay open all answer Yes, so that second rename goes through.
        TMessageAnswers answers(answer);
        // What a successful save stores: the new caption, the old description and every permission
        // set to Read by bAllRead.
        const QStringList saved{"Alpha 2", "About Alpha", "viewer=Read", "bob=Read", "alice=Read"};
        bool open = false;
        QString typedAfterwards;
        QStringList storedWhileOpen;
        bool closedOnSecondOK = false;
        WhenShown<TFormProject>([&](TFormProject *form) {
            form->eProjectName->setText(QStringLiteral("Alpha 2"));
            form->eProjectFileName->setText(typed);
            form->bAllRead->click();
            form->bOK->click();
            // Visibility right after the click tells whether OK accepted the form.
            open = form->isVisible();
            // Read back in every case, so a refused name must still be in the edit.
            typedAfterwards = form->eProjectFileName->text();
            if (!open)
                return;
            // A refused rename leaves the project as it was: nothing of the OK is stored.
            storedWhileOpen = Stored(fixture, QStringLiteral("alpha.tvk"));
            form->eProjectFileName->setText(QStringLiteral("delta.tvk"));
            form->bOK->click();
            closedOnSecondOK = !form->isVisible();
            // Cancel closes the form if the second OK was refused too, so ExecuteProjectDialog
            // returns and QVERIFY(closedOnSecondOK) reports the failure.
            if (!closedOnSecondOK)
                form->bCancel->click();
        });
        ExecuteProjectDialog(repository, QStringLiteral("alpha.tvk"));
        QCOMPARE(open, stayedOpen);
        QCOMPARE(typedAfterwards, typed);
        if (!stayedOpen) {
            QCOMPARE(answers.Messages, messages);
            QCOMPARE(Stored(fixture, storedFileName), saved);
            // After a real rename the old file name must no longer resolve to a project.
            if (storedFileName != QLatin1String("alpha.tvk"))
                QCOMPARE(Stored(fixture, QStringLiteral("alpha.tvk")), QStringList());
            return;
        }
        // The second OK asks the rename question again, after the refusal messages of the first.
        QCOMPARE(answers.Messages, messages + QStringList{RenameQuestion});
        QCOMPARE(storedWhileOpen,
                 (QStringList{"Alpha", "About Alpha", "viewer=Read and update", "bob=Read", "alice=No access"}));
        // The same OK with a name that passes stores all of it at once.
        QVERIFY(closedOnSecondOK);
        QCOMPARE(Stored(fixture, QStringLiteral("delta.tvk")), saved);
        QCOMPARE(Stored(fixture, QStringLiteral("alpha.tvk")), QStringList());
    });
}

// actor is the user who logs on, name is the caption typed, and failure is the exact text
// SaveControls must fail with.
void TestProjectsDialogs::refusedSave_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("actor");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("failure");
    for (const char *engine : {"local", "postgresql"}) {
        const QString e = QString::fromLatin1(engine);
        // A name made only of spaces counts as empty.
        QTest::addRow("%s blank name", engine)
            << e << QStringLiteral("admin") << QStringLiteral("  ") << QStringLiteral("Project name may not be empty.");
        // The edit keeps what was typed and names the limit in its hint; OK says what is wrong.
        QTest::addRow("%s name of 256 characters", engine)
            << e << QStringLiteral("admin") << QString(256, u'n')
            << QStringLiteral("Number of characters of project name may not be more than 255.");
        // viewer may open but not update, so the rights check refuses even a valid name.
        QTest::addRow("%s without update project", engine)
            << e << QStringLiteral("viewer") << QStringLiteral("New name")
            << QStringLiteral("Insufficient rights to update a project. Please contact the repository administrator.");
    }
}

void TestProjectsDialogs::refusedSave()
{
    QFETCH(QString, actor);
    QFETCH(QString, name);
    QFETCH(QString, failure);
    PREPARE_DIALOGS_FIXTURE();
    Guarded([&] {
        Seed(fixture);
        TQVRRepository repository;
        fixture.LogOn(repository, actor, actor == QLatin1String("admin") ? QString() : actor);
        TMessageAnswers answers;
        // The form is built without being shown: LoadControls fills it and SaveControls validates
        // and stores, so a refusal surfaces from that call.
        TFormProject form(nullptr, QStringLiteral("alpha.tvk"), &repository);
        form.LoadControls();
        QCOMPARE(form.eProjectName->toolTip(), QStringLiteral("At most 255 characters."));
        form.eProjectName->setText(name);
        QCOMPARE(form.eProjectName->text(), name);
        form.memDescription->setPlainText(QStringLiteral("Changed"));
        form.bAllNoAccess->click();
        // FailureOf yields the failure text from the call; answers staying empty shows the refusal
        // came as a failure and not as a message box.
        QCOMPARE(FailureOf([&] { form.SaveControls(); }), failure);
        QCOMPARE(answers.Messages, QStringList());
        // Nothing was stored: the description and the all-no-access permissions were refused along
        // with the name.
        QCOMPARE(Stored(fixture, QStringLiteral("alpha.tvk")),
                 (QStringList{"Alpha", "About Alpha", "viewer=Read and update", "bob=Read", "alice=No access"}));
    });
}

// remaining is the list of captions in order after the delete: No keeps both and Yes leaves only
// Beta.
void TestProjectsDialogs::deleteProject_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QStringList>("remaining");
    for (const char *engine : {"local", "postgresql"}) {
        QTest::addRow("%s no", engine) << QString::fromLatin1(engine) << int(mrNo)
                                       << QStringList{QStringLiteral("Beta"), QStringLiteral("Alpha")};
        QTest::addRow("%s yes", engine) << QString::fromLatin1(engine) << int(mrYes)
                                        << QStringList{QStringLiteral("Beta")};
    }
}

void TestProjectsDialogs::deleteProject()
{
    QFETCH(int, answer);
    QFETCH(QStringList, remaining);
    PREPARE_DIALOGS_FIXTURE();
    Guarded([&] {
        Seed(fixture);
        TQVRRepository repository;
        fixture.LogOn(repository, QStringLiteral("admin"));
        TMessageAnswers answers(answer);
        TFormManageProjects manage(nullptr, &repository);
        manage.LoadControls();
        FocusRow(manage.Grid, QStringLiteral("Alpha"));
        // The delete button acts on the focused row, Alpha.
        manage.GridButtonClick(manage.Grid->Button(gbDelete));
        // The question names the caption, not the file name.
        QCOMPARE(answers.Messages,
                 QStringList{QStringLiteral("Are you sure you want to delete project \"Alpha\"?")});
        QStringList names;
        for (int i = 0; i < manage.Grid->NodeCount(); ++i)
            names.append(manage.Grid->GetCellText(manage.Grid->Node(i), 0));
        QCOMPARE(names, remaining);
        // Stored returns an empty list exactly when the answer was Yes.
        QCOMPARE(Stored(fixture, QStringLiteral("alpha.tvk")).isEmpty(), answer == mrYes);

        // An invalid current index leaves no row selected; delete and double click then both fail
        // with the same text instead of acting on some row.
        manage.Grid->setCurrentIndex(QModelIndex());
        QCOMPARE(FailureOf([&] { manage.GridButtonClick(manage.Grid->Button(gbDelete)); }),
                 QStringLiteral("No project selected."));
        QCOMPARE(FailureOf([&] { manage.GridDblClick(); }), QStringLiteral("No project selected."));
    });
}

// The arrow keys move from cell to cell; Tab leaves the list in one step from any cell; Enter opens
// the focused project; Tab leaves the description box of a project as it leaves every other field.
void TestProjectsDialogs::projectsListTabLeavesGrid()
{
    // Runs once on the local engine; this test has no data slot.
    PREPARE_REPOSITORY_FIXTURE_ON(TFixture, QStringLiteral("local"));
    Guarded([&] {
        Seed(fixture);
        TQVRRepository repository;
        fixture.LogOn(repository, QStringLiteral("admin"));
        TMessageAnswers answers;
        TFormManageProjects manage(nullptr, &repository);
        manage.SavePositionEnabled = false;
        manage.show();
        // Key clicks and focus checks need the window active, so the test waits for that before
        // the first key.
        QApplication::setActiveWindow(&manage);
        QVERIFY(QTest::qWaitForWindowActive(&manage));
        FocusRow(manage.Grid, QStringLiteral("Alpha"));
        manage.Grid->setFocus();
        // Right moves the current cell from column 0 to column 1 and keeps focus in the grid.
        QTest::keyClick(manage.Grid, Qt::Key_Right);
        QCOMPARE(manage.Grid->currentIndex().column(), 1);
        // One Tab from column 1 leaves the grid for the delete button rather than moving to the
        // next cell.
        QTest::keyClick(manage.Grid, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), manage.Grid->Button(gbDelete));
        // Enter opens the focused project.
        QString opened;
        WhenShown<TFormProject>([&](TFormProject *form) {
            opened = form->eProjectFileName->text();
            form->bCancel->click();
        });
        // The Tab took focus out of the grid, so the row is focused and the grid given focus again
        // before Enter.
        FocusRow(manage.Grid, QStringLiteral("Alpha"));
        manage.Grid->setFocus();
        QTest::keyClick(manage.Grid, Qt::Key_Return);
        QCOMPARE(opened, QStringLiteral("alpha.tvk"));
        // Cancelling the project form leaves the list open.
        QVERIFY(manage.isVisible());
        manage.hide();

        QStringList reached;
        WhenShown<TFormProject>([&](TFormProject *form) {
            // The form is now shown on its own, so it is made active for the key click to reach
            // the memo.
            QApplication::setActiveWindow(form);
            form->memDescription->setFocus();
            QTest::keyClick(form->memDescription, Qt::Key_Tab);
            // The focus lands on eProjectFileName and the memo text is unchanged, so the Tab
            // inserted no tab character.
            reached << QApplication::focusWidget()->objectName() << form->memDescription->toPlainText();
            form->bCancel->click();
        });
        ExecuteProjectDialog(repository, QStringLiteral("alpha.tvk"));
        QCOMPARE(reached, (QStringList{QStringLiteral("eProjectFileName"), QStringLiteral("About Alpha")}));
    });
}

void TestProjectsDialogs::projectDeletedByAnother()
{
    PREPARE_DIALOGS_FIXTURE();
    Guarded([&] {
        Seed(fixture);
        TQVRRepository repository;
        fixture.LogOn(repository, QStringLiteral("admin"));
        TMessageAnswers answers;
        TFormManageProjects manage(nullptr, &repository);
        manage.LoadControls();
        // Reads the permissions table directly through its own connection, so rows are still seen
        // when no project row refers to them; each row becomes "user=permission". The file name is
        // inserted into the SQL text with arg.
        const auto permissionRows = [&](const QString &FileName) {
            TQVRRepository check;
            fixture.Configure(check);
            TQVRScopedObjectsList rows;
            RunConnected(check, [&] {
                check.RunQueryIntoList(rows.List, QStringLiteral("select * from tvkrepo_permissions where "
                                                                 "prm_projectfilename='%1'").arg(FileName));
            });
            QStringList found;
            for (const TQVRNamedObject *row : rows.List)
                found.append(row->GetPropertyValue(QStringLiteral("ep_prm_username")) + u'='
                             + row->GetPropertyValue(QStringLiteral("ep_permission")));
            return found;
        };

        // Saved unchanged: the row is there, also where the system counts only rows whose values changed.
        FocusRow(manage.Grid, QStringLiteral("Alpha"));
        QString waitText;
        // A null script saves the form unchanged; waitText receives the progress text shown while
        // the project loads.
        QVERIFY(EditFocusedRow<TFormProject>(manage, nullptr, &waitText));
        QCOMPARE(answers.Messages, QStringList());
        QCOMPARE(waitText, QStringLiteral("Loading project."));
        // Snapshot taken after an unchanged save, used to prove that the failed save below wrote
        // no permission rows.
        const QStringList rowsBefore = permissionRows(QStringLiteral("alpha.tvk"));

        // Deleted while its dialog is open: OK says so, closes the dialog, stores nothing, and the
        // list is loaded again.
        FocusRow(manage.Grid, QStringLiteral("Alpha"));
        QVERIFY(EditFocusedRow<TFormProject>(manage, [&](TFormProject *form) {
            // The project row is deleted after the form has loaded it and before OK is pressed.
            fixture.Exec({QStringLiteral("delete from tvkrepo_projects where projectfilename='alpha.tvk'")});
            form->eProjectName->setText(QStringLiteral("Alpha 2"));
            form->bAllRead->click();
        }));
        QCOMPARE(answers.Messages, QStringList{GoneMessage(QStringLiteral("Project"), QStringLiteral("alpha.tvk"))});
        // The reloaded list holds only Beta.
        QCOMPARE(RowTexts(manage.Grid).size(), 1);
        QVERIFY(RowTexts(manage.Grid).first().startsWith(QLatin1String("Beta|")));
        // The edits made before OK left the permissions table as it was.
        QCOMPARE(permissionRows(QStringLiteral("alpha.tvk")), rowsBefore);

        // Deleted while the list shows it: opening it says so, opens no dialog, and loads the list again.
        answers.Messages.clear();
        // This time the row goes before the form is opened.
        fixture.Exec({QStringLiteral("delete from tvkrepo_projects where projectfilename='beta.tvk'")});
        FocusRow(manage.Grid, QStringLiteral("Beta"));
        QCOMPARE(OpenFocusedRow(manage), QStringList());
        QCOMPARE(answers.Messages, QStringList{GoneMessage(QStringLiteral("Project"), QStringLiteral("beta.tvk"))});
        // With both project rows deleted, the reloaded list is empty.
        QCOMPARE(RowTexts(manage.Grid), QStringList());
    });
}

// A field left alone is stored as it was (the memo gives line breaks back as bare line feeds);
// what another administrator changed while the dialog was open is never taken back.
void TestProjectsDialogs::projectChangedByAnother()
{
    PREPARE_DIALOGS_FIXTURE();
    Guarded([&] {
        Seed(fixture);
        // Writes a description with a CR LF break through a bound-parameter statement, outside the
        // forms, so the first edit starts from text the memo gives back with bare LF.
        QVERIFY(fixture.TRepositoryFixture::Exec(
            QStringLiteral("tvkrepo_projects"),
            QStringLiteral("update tvkrepo_projects set projectdescription = ? where projectfilename = ?"),
            {QStringLiteral("First line\r\nsecond line"), QStringLiteral("alpha.tvk")}));
        fixture.CloseDirect();
        TQVRRepository repository;
        fixture.LogOn(repository, QStringLiteral("admin"));
        TMessageAnswers answers;
        TFormManageProjects manage(nullptr, &repository);
        manage.LoadControls();
        FocusRow(manage.Grid, QStringLiteral("Alpha"));
        // Only bob's permission is changed; the description is left alone.
        QVERIFY(EditFocusedRow<TFormProject>(manage, [&](TFormProject *form) {
            for (int i = 0; i < form->PermissionsGrid->NodeCount(); ++i)
                if (form->PermissionsGrid->GetCellText(form->PermissionsGrid->Node(i), 0) == QLatin1String("bob"))
                    form->PermissionsGrid->SetCellText(form->PermissionsGrid->Node(i), 1, QStringLiteral("No access"));
        }));
        QCOMPARE(answers.Messages, QStringList());
        const QStringList saved = {"Alpha", "First line\r\nsecond line", "viewer=Read and update", "bob=No access",
                                   "alice=No access"};
        // This save stored bob's new permission, and the CR LF description came through untouched.
        QCOMPARE(Stored(fixture, QStringLiteral("alpha.tvk")), saved);

        FocusRow(manage.Grid, QStringLiteral("Alpha"));
        QVERIFY(EditFocusedRow<TFormProject>(manage, [&](TFormProject *form) {
            // Another connection renames the project after the form loaded it and before OK.
            fixture.Exec({QStringLiteral("update tvkrepo_projects set projectname='Alpha by B' where projectfilename='alpha.tvk'")});
            form->memDescription->setPlainText(QStringLiteral("Mine"));
            form->bAllRead->click();
        }));
        QCOMPARE(answers.Messages,
                 QStringList{QStringLiteral("Project \"alpha.tvk\" was changed by another administrator; reopen the dialog")});
        // The other administrator's name survives, and the description and permissions are still
        // those of the first save: nothing of this edit was stored.
        QCOMPARE(Stored(fixture, QStringLiteral("alpha.tvk")), QStringList{QStringLiteral("Alpha by B")} + saved.mid(1));
        // The list was loaded again and shows the new caption.
        QVERIFY(RowTexts(manage.Grid).contains(QStringLiteral("Alpha by B|alpha.tvk|2024-05-06 07:08:09|bob|7.1")));
    });
}

// Both rows use the local engine; afterEditing picks when the table is dropped.
void TestProjectsDialogs::unreadableListIsNeverShown_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<bool>("afterEditing"); // read again once a project was saved, or when the dialog opens
    QTest::newRow("opening") << QStringLiteral("local") << false;
    QTest::newRow("after editing a project") << QStringLiteral("local") << true;
}

// A projects list that could not be read would look as if every project were gone: the dialog
// says why and does not show it, neither when it opens nor once it is open.
void TestProjectsDialogs::unreadableListIsNeverShown()
{
    QFETCH(bool, afterEditing);
    PREPARE_DIALOGS_FIXTURE();
    Guarded([&] {
        Seed(fixture);
        TQVRRepository repository;
        fixture.LogOn(repository, QStringLiteral("admin"));
        TMessageAnswers answers;
        TFormManageProjects manage(nullptr, &repository);
        manage.SavePositionEnabled = false;
        // The table is dropped inside the project form's script right after OK, so the list's
        // reload after the save is the read that fails.
        if (afterEditing) {
            manage.show();
            QCOMPARE(RowTexts(manage.Grid).size(), 2);
            FocusRow(manage.Grid, QStringLiteral("Alpha"));
            WhenShown<TFormProject>([&](TFormProject *form) {
                PressOK(form);
                fixture.DropTable(QStringLiteral("tvkrepo_projects"));
            });
            manage.Grid->setFocus();
            QTest::keyClick(manage.Grid, Qt::Key_Return);
        } else {
            // Dropped before the first show, so the very first load fails.
            fixture.DropTable(QStringLiteral("tvkrepo_projects"));
            manage.show();
        }
        // QTRY_VERIFY keeps processing events until the list hides, so a close that happens after
        // the current event still counts.
        QTRY_VERIFY(!manage.isVisible());
        // Exactly one message, and it names the missing table.
        QCOMPARE(answers.Messages.size(), 1);
        QVERIFY2(answers.Messages.first().contains(QLatin1String("tvkrepo_projects")),
                 qPrintable(answers.Messages.first()));
    });
}

QTEST_MAIN(TestProjectsDialogs)
#include "tst_projectsdialogs.moc"
