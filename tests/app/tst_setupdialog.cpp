/*
 * Tests the repository-connection setup dialog from end to end. Each test seeds the registry key
 * and the secret store, then opens the dialog, either directly or through
 * ExecuteSetupRepositoryDatabaseConnection. It drives the dialog's frame with ChooseType and
 * SetText and checks what the registry, the store, the in-memory password and the captured
 * messages hold afterwards. initTestCase copies the build's definitions folder into a temporary
 * program folder once. init resets the key, the store, the local folder, the remembered password
 * and the message capture before every test. Because ExecuteSetupRepositoryDatabaseConnection
 * blocks in a modal loop, WhenShown queues the interaction before that call so that it runs inside
 * the dialog's loop.
 */
#include <QTest>
#include <QDir>
#include <QFile>
#include <QIODevice>
#include <QTimer>

#include "ConnectionFrameSupport.h"
#include "framLoadDatabase.h"
#include "frmSetupRepositoryDatabaseConnection.h"
#include "quellomarctrls.h"
#include "zButtonEdit.h"
#include "zDialogs.h"
#include "zGlobals.h"
#include "zGraphicUtils.h"
#include "zMiscUtils.h"
#include "zRegistryUtils.h"
#include "zRepository.h"
#include "zSecretStore.h"
#include "zSettingsList.h"
#include "RepositorySupport.h"

#include <QComboBox>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QTabWidget>

#include <functional>
#include <memory>

namespace {

// Default for registry and store reads, so that a missing value can be told from a stored empty
// one: Reg gives this text when the name is not under the key, but gives "" for a value written as
// empty.
const QString Absent = QStringLiteral("<absent>");

// Runs an action on the modal dialog once it is up and what it posted to itself has run.
void WhenShown(const std::function<void(TFormSetupRepositoryDatabaseConnection *)> &action)
{
    // The outer timer is queued before the modal call and fires once its loop runs. The inner one
    // goes behind whatever the dialog queued on showing, so the action sees the finished dialog.
    QTimer::singleShot(0, [action] {
        QTimer::singleShot(0, [action] {
            auto *form = qobject_cast<TFormSetupRepositoryDatabaseConnection *>(QApplication::activeModalWidget());
            // QVERIFY returns from this lambda only: with no modal setup form up, the failure is
            // recorded and the action is skipped.
            QVERIFY(form);
            action(form);
        });
    });
}

} // namespace

using namespace framesupport;

// Each slot is a Qt Test case, run with init before and cleanup after, so every case starts from
// an empty key, a fresh in-memory store and no captured messages.
class TestSetupDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void opensOnDefaultSystemWhenNothingConfigured();
    void opensOnConfiguredLocalRepository();
    void choosingLocalRepositoryFillsItsFolder();
    void okWritesRegistryAndStore_data();
    void okWritesRegistryAndStore();
    void systemWithoutPasswordDropsTheOldOne_data();
    void systemWithoutPasswordDropsTheOldOne();
    void refusedInputKeepsDialogOpen();
    void cancelWritesNothing();
    void tabOrderFollowsTheScreen_data();
    void tabOrderFollowsTheScreen();
    void passwordWithoutKeychain();
    void connectionTestNamesMissingTables();
    void missingListFile();
    void missingDefinitionOfStoredSystem();

private:
    // Subkey of AppRegistryKey holding the dialog's values; init deletes it with a leading
    // backslash added.
    QString Key() const { return AppRegistryKey + QStringLiteral("\\RepositoryDatabase"); }
    // Absent stands in when the name is missing, so a test can tell "not written" from "written
    // empty".
    QString Reg(const QString &Name) const { return RegReadString(Key(), Name, Absent); }
    // Reads the password entry from whichever store is installed, giving Absent when ReadSecret
    // reports failure.
    QString Secret() const;

    // Program folder holding the copied definitions; missingListFile renames files here without
    // touching the build tree.
    QTemporaryDir FAppDir;
    // Folder that init hands out as LocalRepositoryFolder; tests point it at a missing subfolder
    // when they need the local repository unavailable.
    QTemporaryDir FLocalDir;
    // Message texts caught by the hook in init, in the order the code under test raised them.
    QList<QString> FMessages;
};

void TestSetupDialog::initTestCase()
{
    // Set before any test builds Key(), which is appended to it.
    AppRegistryKey = QStringLiteral("SOFTWARE\\Quellomar\\Quellomar Corvanthe V1");
    QVERIFY(FAppDir.isValid() && FLocalDir.isValid());
    // CORVANTHE_BUILD_DIR must name the build folder; without the list file there the whole run
    // fails at the next check.
    const QDir definitions(qEnvironmentVariable("CORVANTHE_BUILD_DIR") + QStringLiteral("/definitions"));
    QVERIFY(definitions.exists(QStringLiteral("repositorydatabases.txt")));
    QDir().mkpath(FAppDir.filePath(QStringLiteral("definitions")));
    for (const QString &name : definitions.entryList(QDir::Files))
        QVERIFY(QFile::copy(definitions.filePath(name), FAppDir.filePath(QStringLiteral("definitions/") + name)));
    // Given with a trailing slash, like LocalRepositoryFolder in init.
    SetAppFolder(FAppDir.path() + u'/');
}

void TestSetupDialog::init()
{
    TRegistry registry;
    // Removes the whole key, so every read in a test starts as Absent until something writes it.
    registry.DeleteKey(u'\\' + Key());
    // A new in-memory store per test also undoes the store swap made by passwordWithoutKeychain.
    SetSecretStore(std::make_unique<TQVRMemorySecretStore>());
    LocalRepositoryFolder = FLocalDir.path() + u'/';
    // Clears the password kept in memory, which RememberedRepositoryPassword reads back.
    ForgetRepositoryPassword();
    FMessages.clear();
    // Records only the message text and answers 1, so no message box waits for a user.
    SetMessageDialogHook([this](const QString &, const QString &, const QString &message, int) {
        FMessages.append(message);
        return 1;
    });
}

void TestSetupDialog::cleanup()
{
    // An empty hook removes the capture that refers to this object.
    SetMessageDialogHook({});
    // A failed check may have left the dialog open.
    if (QWidget *modal = QApplication::activeModalWidget())
        modal->close();
}

QString TestSetupDialog::Secret() const
{
    QString secret;
    return SecretStore().ReadSecret(QStringLiteral("RepositoryDatabase/password"), secret) ? secret : Absent;
}

void TestSetupDialog::opensOnDefaultSystemWhenNothingConfigured()
{
    // Without a registry value the local repository is meant, but its folder is not there.
    LocalRepositoryFolder = FLocalDir.filePath(QStringLiteral("not-there/"));
    // Constructing the form fills nothing yet; the stored-connection and info checks run before
    // LoadControls.
    TFormSetupRepositoryDatabaseConnection form(nullptr);
    QCOMPARE(form.windowTitle(), QStringLiteral("Repository setup"));
    QCOMPARE(form.PageControl1->tabText(0), QStringLiteral("Connection to repository database"));
    QVERIFY(!form.Frame->IsStoredConnectionVisible());
    QVERIFY(!form.Frame->IsInfoVisible());
    form.LoadControls();
    QCOMPARE(form.Frame->DBID, QStringLiteral("mssqlserver2005"));
    QCOMPARE(form.Frame->cbDatabaseType->currentText(), QStringLiteral("Microsoft SQL Server 2005"));
    QStringList offered;
    for (int i = 0; i < form.Frame->cbDatabaseType->count(); ++i)
        offered.append(form.Frame->cbDatabaseType->itemText(i));
    // The offered systems match LoadRepositoryDatabases one for one, in order, with no blank
    // entry.
    QCOMPARE(offered, LoadRepositoryDatabases());
    QVERIFY(offered.contains(QStringLiteral("Local repository")));
    QVERIFY(!offered.contains(QString()));
    // SQL Server's default mode is SQL Server Authentication, which keeps the password editor
    // shown.
    auto *mode = qobject_cast<QComboBox *>(form.Frame->FindParameterEditor(QStringLiteral("AUTHENTICATIONMODE")));
    QVERIFY(mode);
    QCOMPARE(mode->currentText(), QStringLiteral("SQL Server Authentication"));
    QVERIFY(form.Frame->IsEditorVisible(form.Frame->FindParameterEditor(QStringLiteral("PASSWORD"))));
}

void TestSetupDialog::opensOnConfiguredLocalRepository()
{
    RegWriteString(Key(), QStringLiteral("DBID"), QStringLiteral("evalrepository"));
    TFormSetupRepositoryDatabaseConnection form(nullptr);
    form.LoadControls();
    QCOMPARE(form.Frame->DBID, QStringLiteral("evalrepository"));
    QCOMPARE(form.Frame->cbDatabaseType->currentText(), QStringLiteral("Local repository"));
    auto *folder = qobject_cast<QLineEdit *>(form.Frame->FindParameterEditor(QStringLiteral("DATABASEDIRECTORY")));
    QVERIFY(folder);
    QCOMPARE(folder->text(), LocalRepositoryFolder);
    // Another folder would be ignored, so none can be typed or picked.
    QVERIFY(folder->isReadOnly());
    // A plain line edit rather than a button edit, so no browse button is offered.
    QVERIFY(!dynamic_cast<TQVRLabeledButtonEdit *>(folder));

    // The local repository without its folder counts as nothing configured.
    LocalRepositoryFolder = FLocalDir.filePath(QStringLiteral("not-there/"));
    // A second form reads the same DBID, but with the folder gone it falls back to the SQL Server
    // default.
    TFormSetupRepositoryDatabaseConnection again(nullptr);
    again.LoadControls();
    QCOMPARE(again.Frame->DBID, QStringLiteral("mssqlserver2005"));
}

void TestSetupDialog::choosingLocalRepositoryFillsItsFolder()
{
    TFormSetupRepositoryDatabaseConnection form(nullptr);
    form.LoadControls();
    // Switching the type in the combo also switches the frame's DBID.
    ChooseType(form.Frame, QStringLiteral("Local repository"));
    QCOMPARE(form.Frame->DBID, QStringLiteral("evalrepository"));
    auto *folder = qobject_cast<QLineEdit *>(form.Frame->FindParameterEditor(QStringLiteral("DATABASEDIRECTORY")));
    QVERIFY(folder);
    QCOMPARE(folder->text(), LocalRepositoryFolder);
    QVERIFY(folder->isReadOnly());
    // Another system's empty folder parameter stays empty.
    ChooseType(form.Frame, QStringLiteral("SQLite 3"));
    QVERIFY(qobject_cast<QLineEdit *>(form.Frame->FindParameterEditor(QStringLiteral("DATABASEFILE")))->text().isEmpty());
    // An SQLite file opens without a password: none is offered, and so none is kept or asked about.
    QVERIFY(!form.Frame->FindParameterEditor(QStringLiteral("PASSWORD")));
}

void TestSetupDialog::okWritesRegistryAndStore_data()
{
    QTest::addColumn<QString>("Before");   // DBID stored before the dialog
    QTest::addColumn<QString>("Password"); // typed for PostgreSQL
    QTest::addColumn<QString>("Secret");   // in the store afterwards

    // Rows pair a stored DBID with the password typed for PostgreSQL. An empty password removes
    // the old secret, and a typed one replaces it, whether or not the system changed.
    QTest::newRow("new system with a password") << "sqlite3" << "pg secret" << "pg secret";
    QTest::newRow("new system without a password") << "mssqlserver2005" << "" << Absent;
    QTest::newRow("same system, new password") << "postgresql9" << "changed" << "changed";
}

void TestSetupDialog::okWritesRegistryAndStore()
{
    QFETCH(QString, Before);
    QFETCH(QString, Password);
    QFETCH(QString, Secret);
    RegWriteString(Key(), QStringLiteral("DBID"), Before);
    // Values outside the dialog's fields, checked afterwards to show that OK leaves them alone.
    RegWriteString(Key(), QStringLiteral("WORKINGFOLDER"), QStringLiteral("/work/folder/"));
    RegWriteString(Key(), QStringLiteral("SERVERNAME"), QStringLiteral("old server"));
    QVERIFY(WriteRepositoryPassword(QStringLiteral("old password")));

    // Password is captured by reference; it stays valid because the call below does not return
    // until the dialog has closed.
    WhenShown([&Password](TFormSetupRepositoryDatabaseConnection *form) {
        ChooseType(form->Frame, QStringLiteral("PostgreSQL 9 and later"));
        SetText(form->Frame, "HOST", QStringLiteral("db.example"));
        SetText(form->Frame, "DATABASENAME", QStringLiteral("repo"));
        SetText(form->Frame, "USERNAME", QStringLiteral("admin"));
        SetText(form->Frame, "PASSWORD", Password);
        form->bOK->click();
    });
    QVERIFY(ExecuteSetupRepositoryDatabaseConnection());
    QVERIFY2(FMessages.isEmpty(), qPrintable(FMessages.join(u'\n')));
    QCOMPARE(Reg(QStringLiteral("DBID")), QStringLiteral("postgresql9"));
    QCOMPARE(Reg(QStringLiteral("HOST")), QStringLiteral("db.example"));
    // PORT is never typed; 5432 comes from the PostgreSQL definition's default.
    QCOMPARE(Reg(QStringLiteral("PORT")), QStringLiteral("5432"));
    QCOMPARE(Reg(QStringLiteral("DATABASENAME")), QStringLiteral("repo"));
    QCOMPARE(Reg(QStringLiteral("USERNAME")), QStringLiteral("admin"));
    QCOMPARE(Reg(QStringLiteral("SCHEMANAME")), QString());
    // The password never lands in the registry: its value is either missing or empty.
    QVERIFY(Reg(QStringLiteral("PASSWORD")) == Absent || Reg(QStringLiteral("PASSWORD")).isEmpty());
    // this-> is needed because the fetched column Secret hides the member function.
    QCOMPARE(this->Secret(), Secret);
    // Not this dialog's values: they stay as they were.
    QCOMPARE(Reg(QStringLiteral("WORKINGFOLDER")), QStringLiteral("/work/folder/"));
    QCOMPARE(Reg(QStringLiteral("SERVERNAME")), QStringLiteral("old server"));

    // What the main window reads back.
    TQVRSettingsList settings;
    // Merges registry and store as the main window does, so PASSWORD returns as typed, empty in
    // the second row.
    LoadRepositorySettings(settings);
    QCOMPARE(settings.GetValue(QStringLiteral("DBID")), QStringLiteral("postgresql9"));
    QCOMPARE(settings.GetValue(QStringLiteral("HOST")), QStringLiteral("db.example"));
    QCOMPARE(settings.GetValue(QStringLiteral("PASSWORD")), Password);
}

void TestSetupDialog::systemWithoutPasswordDropsTheOldOne_data()
{
    QTest::addColumn<QString>("Before");
    QTest::addColumn<QString>("Secret");
    // With another system chosen the old secret is removed; choosing the same local repository
    // again keeps it.
    QTest::newRow("another system") << "postgresql9" << Absent;
    QTest::newRow("the same system") << "evalrepository" << "old password";
}

void TestSetupDialog::systemWithoutPasswordDropsTheOldOne()
{
    QFETCH(QString, Before);
    QFETCH(QString, Secret);
    RegWriteString(Key(), QStringLiteral("DBID"), Before);
    QVERIFY(WriteRepositoryPassword(QStringLiteral("old password")));
    // The local repository has no password parameter at all.
    WhenShown([](TFormSetupRepositoryDatabaseConnection *form) {
        ChooseType(form->Frame, QStringLiteral("Local repository"));
        form->bOK->click();
    });
    QVERIFY(ExecuteSetupRepositoryDatabaseConnection());
    QCOMPARE(Reg(QStringLiteral("DBID")), QStringLiteral("evalrepository"));
    // The folder written is LocalRepositoryFolder, not anything typed.
    QCOMPARE(Reg(QStringLiteral("DATABASEDIRECTORY")), LocalRepositoryFolder);
    QCOMPARE(this->Secret(), Secret);
}

void TestSetupDialog::refusedInputKeepsDialogOpen()
{
    bool stayedOpen = false;
    QString focused;
    // HOST is filled but DATABASENAME is not, so OK must be refused.
    WhenShown([this, &stayedOpen, &focused](TFormSetupRepositoryDatabaseConnection *form) {
        ChooseType(form->Frame, QStringLiteral("PostgreSQL 9 and later"));
        SetText(form->Frame, "HOST", QStringLiteral("db.example"));
        // Focus starts on the type combo, so the focus check shows that the refusal moved it.
        form->Frame->cbDatabaseType->setFocus();
        form->bOK->click();
        // Read right after click, which runs the OK handler synchronously.
        stayedOpen = form->isVisible();
        // What is missing is typed where the keyboard is.
        focused = form->focusWidget() ? form->focusWidget()->objectName() : QString();
        // Cancel ends the modal loop, so the call below returns false.
        form->bCancel->click();
    });
    QVERIFY(!ExecuteSetupRepositoryDatabaseConnection());
    QVERIFY(stayedOpen);
    QCOMPARE(focused, QStringLiteral("DATABASENAME"));
    QCOMPARE(FMessages, QList<QString>{QStringLiteral("Database name is required.")});
    // Nothing reached the registry, not even the chosen DBID.
    QCOMPARE(Reg(QStringLiteral("DBID")), Absent);
}

void TestSetupDialog::tabOrderFollowsTheScreen_data()
{
    QTest::addColumn<QString>("dbid");
    QTest::newRow("postgresql") << QStringLiteral("postgresql9");
    QTest::newRow("sql server, with a choice that shows fields") << QStringLiteral("mssqlserver2005");
    QTest::newRow("firebird") << QStringLiteral("firebird25");
}

// Tab goes from field to field as they stand on the screen, top to bottom and, in a row, left to
// right, and comes back to where it started.
void TestSetupDialog::tabOrderFollowsTheScreen()
{
    QFETCH(QString, dbid);
    RegWriteString(Key(), QStringLiteral("DBID"), dbid);
    QStringList reached;
    QList<QPoint> corners;
    QWidget *initial = nullptr;
    QWidget *expectedInitial = nullptr;
    WhenShown([&](TFormSetupRepositoryDatabaseConnection *form) {
        // Where an authentication choice exists, its last entry is picked; for SQL Server this is
        // the choice that shows the extra fields.
        if (auto *choice = qobject_cast<QComboBox *>(form->Frame->FindParameterEditor(QStringLiteral("AUTHENTICATIONMODE"))))
            choice->setCurrentIndex(choice->count() - 1);
        // Makes the form the active window, so that focusWidget and the Tab key clicks act on it.
        QApplication::setActiveWindow(form);
        // Taken before any focus is set here, to see where the dialog itself put the keyboard.
        initial = form->focusWidget();
        expectedInitial = form->Frame->cbDatabaseType;
        form->Frame->cbDatabaseType->setFocus();
        QWidget *first = QApplication::focusWidget();
        QVERIFY(first);
        // At most 40 steps; the loop ends when focus wraps back to the first widget. A list of 40
        // means no wrap and fails the size check below.
        for (int i = 0; i < 40; ++i) {
            QWidget *focus = QApplication::focusWidget();
            // Unnamed widgets are recorded by class name, so the failure text still shows them.
            reached.append(focus->objectName().isEmpty() ? QString::fromLatin1(focus->metaObject()->className())
                                                         : focus->objectName());
            // Top-left corners in form coordinates, compared pairwise after the dialog closes.
            corners.append(focus->mapTo(form, QPoint(0, 0)));
            QTest::keyClick(focus, Qt::Key_Tab);
            if (QApplication::focusWidget() == first)
                break;
        }
        form->bCancel->click();
    });
    TFormSetupRepositoryDatabaseConnection form(nullptr);
    // Here the dialog is built directly, so the focus it starts with can be read from this form.
    form.ShowModal();
    // The keyboard starts on the first field, not on OK.
    QVERIFY(expectedInitial);
    QCOMPARE(initial, expectedInitial);
    QVERIFY(reached.size() > 4);
    QVERIFY2(reached.size() < 40, qPrintable(reached.join(u' ')));
    // The button row is last, as it reads.
    QCOMPARE(reached.mid(reached.size() - 2), (QStringList{QStringLiteral("bOK"), QStringLiteral("bCancel")}));
    for (int i = 1; i < corners.size(); ++i) {
        const QPoint a = corners.at(i - 1);
        const QPoint b = corners.at(i);
        // Rows allow 2 pixels of drift: after (10,50), (200,51) counts as the same row, further
        // right, and (10,53) as the next row, but (5,51) fails.
        QVERIFY2(b.y() > a.y() + 2 || (qAbs(b.y() - a.y()) <= 2 && b.x() > a.x()),
                 qPrintable(QStringLiteral("%1 after %2 in %3").arg(reached.at(i), reached.at(i - 1), reached.join(u' '))));
    }
}

void TestSetupDialog::cancelWritesNothing()
{
    RegWriteString(Key(), QStringLiteral("DBID"), QStringLiteral("sqlite3"));
    RegWriteString(Key(), QStringLiteral("DATABASEFILE"), QStringLiteral("/data/repo.db"));
    QVERIFY(WriteRepositoryPassword(QStringLiteral("kept")));
    WhenShown([](TFormSetupRepositoryDatabaseConnection *form) {
        // The dialog loaded the stored SQLite file before anything was changed.
        QCOMPARE(qobject_cast<QLineEdit *>(form->Frame->FindParameterEditor(QStringLiteral("DATABASEFILE")))->text(),
                 QStringLiteral("/data/repo.db"));
        ChooseType(form->Frame, QStringLiteral("PostgreSQL 9 and later"));
        SetText(form->Frame, "HOST", QStringLiteral("elsewhere"));
        SetText(form->Frame, "DATABASENAME", QStringLiteral("repo"));
        form->bCancel->click();
    });
    QVERIFY(!ExecuteSetupRepositoryDatabaseConnection());
    QCOMPARE(Reg(QStringLiteral("DBID")), QStringLiteral("sqlite3"));
    // Typed values vanish on Cancel; HOST and DATABASENAME were never written.
    QCOMPARE(Reg(QStringLiteral("HOST")), Absent);
    QCOMPARE(Reg(QStringLiteral("DATABASENAME")), Absent);
    QCOMPARE(Secret(), QStringLiteral("kept"));
    QVERIFY(FMessages.isEmpty());
}

void TestSetupDialog::passwordWithoutKeychain()
{
    // A store that cannot keep secrets, so OK must fall back to remembering the password in
    // memory.
    SetSecretStore(std::make_unique<TQVRNoSecretStore>());
    WhenShown([](TFormSetupRepositoryDatabaseConnection *form) {
        ChooseType(form->Frame, QStringLiteral("PostgreSQL 9 and later"));
        SetText(form->Frame, "HOST", QStringLiteral("db.example"));
        SetText(form->Frame, "DATABASENAME", QStringLiteral("repo"));
        SetText(form->Frame, "PASSWORD", QStringLiteral("pg secret"));
        form->bOK->click();
    });
    QVERIFY(ExecuteSetupRepositoryDatabaseConnection());
    // The user learns that the password is not stored; it lives in memory for this run only.
    QCOMPARE(FMessages, QList<QString>{PasswordNotStoredMessage});
    QCOMPARE(RememberedRepositoryPassword(), QStringLiteral("pg secret"));
    QVERIFY(Reg(QStringLiteral("PASSWORD")) == Absent || Reg(QStringLiteral("PASSWORD")).isEmpty());

    // The dialog shows it again, so that OK keeps it.
    FMessages.clear();
    WhenShown([](TFormSetupRepositoryDatabaseConnection *form) {
        // Shown again from memory, since the store holds nothing.
        QCOMPARE(qobject_cast<QLineEdit *>(form->Frame->FindParameterEditor(QStringLiteral("PASSWORD")))->text(),
                 QStringLiteral("pg secret"));
        SetText(form->Frame, "PASSWORD", QString());
        form->bOK->click();
    });
    QVERIFY(ExecuteSetupRepositoryDatabaseConnection());
    // No password: nothing to store and nothing to say.
    QCOMPARE(FMessages, QList<QString>());
    // Clearing it on OK also forgets the remembered password, and no notice is raised.
    QCOMPARE(RememberedRepositoryPassword(), QString());
}

void TestSetupDialog::connectionTestNamesMissingTables()
{
    QTemporaryDir folder;
    const QString fileName = folder.filePath(QStringLiteral("repository.db"));
    {
        // A zero-byte file, which SQLite opens as a database with no tables.
        QFile empty(fileName);
        QVERIFY(empty.open(QIODevice::WriteOnly));
    }
    TFormSetupRepositoryDatabaseConnection form(nullptr);
    form.LoadControls();
    ChooseType(form.Frame, QStringLiteral("SQLite 3"));
    SetText(form.Frame, "DATABASEFILE", fileName);
    // The connection test reports through the message hook, so its text lands in FMessages.
    form.Frame->bTestConnection->click();
    // This program folder brings no schema scripts, so none is named.
    QCOMPARE(FMessages, QList<QString>{QStringLiteral(
                            "The repository tables are missing in this database (or cannot be read): tvkrepo_settings, "
                            "tvkrepo_users, tvkrepo_permissions, tvkrepo_projects, tvkrepo_projectversions.")});

    // With the tables of the schema script the test passes; the test itself created nothing.
    FMessages.clear();
    // SchemaStatements gives the SQLite schema script as separate statements; an empty list would
    // make the second half prove nothing.
    const QStringList statements = SchemaStatements(QStringLiteral("sqlite"));
    QVERIFY(!statements.isEmpty());
    {
        // A named connection keeps this one apart from any default connection in the process.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("schema"));
        db.setDatabaseName(fileName);
        QVERIFY(db.open());
        QSqlQuery query(db);
        // The file still has no objects, so the failed connection test created nothing; -1 marks a
        // query that did not run.
        QCOMPARE(query.exec(QStringLiteral("select count(*) from sqlite_master")) && query.next()
                     ? query.value(0).toInt() : -1, 0);
        for (const QString &statement : statements)
            QVERIFY2(query.exec(statement), qPrintable(statement));
        // Closed, and its handle released at the scope end, before removeDatabase, which Qt
        // requires for the connection to be removed without a warning.
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("schema"));
    form.Frame->bTestConnection->click();
    QCOMPARE(FMessages, QList<QString>{QStringLiteral("Connected successfully.")});
}

void TestSetupDialog::missingListFile()
{
    const QString list = FAppDir.filePath(QStringLiteral("definitions/repositorydatabases.txt"));
    const QString moved = list + QStringLiteral(".away");
    // The list file is moved away for the call and renamed back before any check, so a failing
    // check cannot leave it missing for later tests.
    QVERIFY(QFile::rename(list, moved));
    const bool result = ExecuteSetupRepositoryDatabaseConnection();
    QVERIFY(QFile::rename(moved, list));
    QVERIFY(!result);
    QCOMPARE(FMessages.size(), 1);
    QVERIFY2(FMessages.at(0).contains(QStringLiteral("repositorydatabases.txt")), qPrintable(FMessages.at(0)));
    // The dialog was never shown, so no modal is left open.
    QVERIFY(!QApplication::activeModalWidget());
}

void TestSetupDialog::missingDefinitionOfStoredSystem()
{
    // A DBID with no definition file: the call fails with one message naming retiredsystem.def,
    // and the stored value is left as it was.
    RegWriteString(Key(), QStringLiteral("DBID"), QStringLiteral("retiredsystem"));
    QVERIFY(!ExecuteSetupRepositoryDatabaseConnection());
    QCOMPARE(FMessages.size(), 1);
    QVERIFY2(FMessages.at(0).contains(QStringLiteral("retiredsystem.def")), qPrintable(FMessages.at(0)));
    QCOMPARE(Reg(QStringLiteral("DBID")), QStringLiteral("retiredsystem"));
}

// Creates the application object and runs every slot of TestSetupDialog.
QTEST_MAIN(TestSetupDialog)
#include "tst_setupdialog.moc"
