/*
 * Drives the database-connections dialog through its widgets, as a user would, and checks what it
 * shows, what it stores and what it asks. Each test gets a fresh connection list whose file lies
 * in a temporary folder, a fresh in-memory secret store and a message hook that records every
 * message and answers questions from FAnswer; cleanup takes all three away again. Direct tests
 * build the form on FList, while the save tests go through RunCommand, which opens the command's
 * dialog, lets a lambda act on it from a zero-delay timer and then closes it with the lambda's
 * button. The file tests write raw bytes first and compare the file's bytes afterwards, so line
 * breaks and byte order matter. Two rows of the lock test run again in a child process prepared
 * through the childrun helpers.
 */
#include "ChildRun.h"
#include "TestServers.h"
#include "frmManageDBConnections.h"
#include "zDialogs.h"
#include "zFileUtils.h"
#include "zGlobals.h"
#include "zGrid.h"
#include "zMiscUtils.h"
#include "zPropertiesEditor.h"
#include "zRegistryUtils.h"
#include "zSecretStore.h"
#include "zSettingsList.h"
#include "zStoredDBConnection.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

#include <sys/stat.h>

namespace {

// One message seen by the hook: its text and the Kind the dialog code passed, which the tests
// compare against fixed values.
struct TMessage
{
    QString Text;
    int Kind;
};

// Display names as the database-type combo lists them; SetThroughEditor picks by findText, so
// these must match the combo's text exactly.
const QString PostgreSQLName = QStringLiteral("PostgreSQL 9 and later");
const QString SQLiteName = QStringLiteral("SQLite 3");

} // namespace

// QTest runs each private slot as a test, with init before and cleanup after; each _data slot
// gives rows, and its matching test runs once per row.
class TestManageDBConnections : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void layoutAndItems();
    void addedNamesCount();
    void deleteLastConnection();
    void deleteAsksFirst();
    void databaseTypeChangesRows();
    void nameEditShownAtOnce();
    void passwordMasked();
    void columnWidthKept();
    void testWithoutConnection();
    void testOnServer_data();
    void testOnServer();
    void saveOnOk_data();
    void saveOnOk();
    void nothingSavedOnCancel();
    void cutOffFileAsksBeforeSaving_data();
    void cutOffFileAsksBeforeSaving();
    void keptBlocksAskBeforeSaving_data();
    void keptBlocksAskBeforeSaving();
    void anotherRunSavesMeanwhile_data();
    void anotherRunSavesMeanwhile();
    void lockFailureKeepsTheEdits_data();
    void lockFailureKeepsTheEdits();

private:
    // Clicks the grid's Add button and returns the connection the form then selects, which the
    // tests take to be the new one.
    TQVRStoredDBConnection *AddConnection(TFormManageDBConnections &Form);
    // Runs the menu command; Work does what the user does in the dialog and gives the button.
    bool RunCommand(TQVRDBConnectionsList &Current, const std::function<int(TFormManageDBConnections &)> &Work);
    // The two answers to the question before saving, as rows.
    void AnswerRows();
    // Sets a property through its editor, as the user would, and leaves the editor.
    void SetThroughEditor(TFormManageDBConnections &Form, const QString &Name, const QString &Value);

    // Lives as long as the test object, so every test and row shares this folder; init removes the
    // connections file, and the cut-off test removes its copy, to keep rows apart.
    QTemporaryDir FUserDir;
    // Rebuilt by init and destroyed by cleanup; its UserFileName is also the file every RunCommand
    // call points its list at.
    std::unique_ptr<TQVRDBConnectionsList> FList;
    // Filled by the message hook in the order the messages appear; init clears it.
    QList<TMessage> FMessages;
    // The answer given to Kind 2 messages only; init sets it back to mrYes, so deletions and save
    // questions are accepted unless a test says otherwise.
    int FAnswer = mrYes;
    // Points into the store that init hands to SetSecretStore, which then owns it; tests that
    // install another store do not read it.
    TQVRMemorySecretStore *FSecrets = nullptr;
};

void TestManageDBConnections::initTestCase()
{
    // The definitions the build puts beside the program.
    const QString buildDir = qEnvironmentVariable("CORVANTHE_BUILD_DIR");
    // Stops every test when the build folder lacks the PostgreSQL definition; an unset variable
    // gives an empty string, so the path checked is then /definitions/postgresql9.def.
    QVERIFY(QFile::exists(buildDir + QStringLiteral("/definitions/postgresql9.def")));
    // The separator is appended here, so SetAppFolder receives the folder with a trailing slash.
    SetAppFolder(buildDir + u'/');
    // A registry key set apart for the tests, set once before any form is built.
    AppRegistryKey = QStringLiteral("SOFTWARE\\Quellomar\\Connection Manager Test");
}

void TestManageDBConnections::init()
{
    FMessages.clear();
    FAnswer = mrYes;
    // Stands in for the message boxes: every message is recorded, Kind 2 is answered with FAnswer
    // and every other Kind with mrOk, so no dialog waits for a user.
    SetMessageDialogHook([this](const QString &, const QString &, const QString &Message, int Kind) {
        FMessages.append({Message, Kind});
        return Kind == 2 ? FAnswer : mrOk;
    });
    // A fresh store per test, so secrets from one test never show up in another's Count or
    // ReadSecret.
    auto secrets = std::make_unique<TQVRMemorySecretStore>();
    FSecrets = secrets.get();
    SetSecretStore(std::move(secrets));
    FList = std::make_unique<TQVRDBConnectionsList>();
    // The file lies in the temporary folder; removing it gives each test a start with no stored
    // connections.
    FList->UserFileName = FUserDir.filePath(QStringLiteral("dbconnections.xml"));
    QFile::remove(FList->UserFileName);
}

void TestManageDBConnections::cleanup()
{
    // Undoes init step by step: hook, list, then the store, so the next test starts with nothing
    // left from this one.
    SetMessageDialogHook({});
    FList.reset();
    SetSecretStore(nullptr);
}

TQVRStoredDBConnection *TestManageDBConnections::AddConnection(TFormManageDBConnections &Form)
{
    Form.GridButtonClick(Form.Grid->Button(gbAdd));
    return Form.SelectedConnection;
}

void TestManageDBConnections::SetThroughEditor(TFormManageDBConnections &Form, const QString &Name,
                                               const QString &Value)
{
    // The editor of each property row is found by the property's name and must be visible, since a
    // hidden row is one the user cannot reach.
    QWidget *editor = Form.Properties->FindEditor(Name);
    QVERIFY(editor);
    QVERIFY2(!editor->isHidden(), qPrintable(Name));
    // For combo rows, setCurrentIndex does not emit activated, which Qt emits only for user
    // choices, so activated is emitted by hand to take the same path a click takes.
    if (auto *combo = qobject_cast<QComboBox *>(editor)) {
        const int index = combo->findText(Value);
        QVERIFY2(index >= 0, qPrintable(Value));
        combo->setCurrentIndex(index);
        emit combo->activated(index);
        return;
    }
    // Any other editor must be a line edit; a failed QVERIFY here returns from this helper only,
    // and QTest reports the calling test as failed.
    auto *edit = qobject_cast<QLineEdit *>(editor);
    QVERIFY(edit);
    edit->setText(Value);
    // The focus-out event goes straight to the edit without moving real focus, so the row is left
    // as if by Tab even when the window is not active.
    QFocusEvent leave(QEvent::FocusOut, Qt::TabFocusReason);
    QCoreApplication::sendEvent(edit, &leave);
}

void TestManageDBConnections::layoutAndItems()
{
    // Built on FList, which init left empty, so nothing is selected and the property editor shows
    // its empty caption.
    TFormManageDBConnections form(nullptr, FList.get());
    form.show();
    QCOMPARE(form.windowTitle(), QStringLiteral("Manage database connections"));
    QCOMPARE(form.HelpTopic, QStringLiteral("Storeddatabaseconnections"));
    QCOMPARE(form.Grid->ColumnCount(), 1);
    QCOMPARE(form.Grid->ColumnCaption(0), QStringLiteral("Database connection name"));
    QCOMPARE(form.Grid->ColumnPropName(0), QStringLiteral("ObjectName"));
    QCOMPARE(form.Grid->ButtonMask(), 20);
    QCOMPARE(form.PageControl->tabText(0), QStringLiteral("General"));
    QCOMPARE(form.PageControl->currentWidget(), form.tsGeneral);
    QCOMPARE(form.bTestConnection->text(), QStringLiteral("&Test connection"));
    QCOMPARE(form.Properties->ItemCount(), 12);
    // The type combo must offer exactly the names the list's target databases give, in the same
    // order.
    auto *types = qobject_cast<QComboBox *>(form.Properties->FindEditor("databasetype"));
    QVERIFY(types);
    QStringList names;
    FList->TargetDatabases.GetDBMSNames(names, true);
    QStringList choices;
    for (int i = 0; i < types->count(); ++i)
        choices << types->itemText(i);
    QCOMPARE(choices, names);
    QVERIFY(choices.contains(PostgreSQLName));
    QVERIFY(choices.contains(SQLiteName));
    QVERIFY(!form.Properties->EditedObject());
    QCOMPARE(form.Properties->Caption(), QStringLiteral("No database connection selected."));
    form.close();
}

// Added connections count from 1; a freed number is taken again.
void TestManageDBConnections::addedNamesCount()
{
    TFormManageDBConnections form(nullptr, FList.get());
    form.show();
    QStringList names;
    for (int i = 0; i < 3; ++i) {
        TQVRStoredDBConnection *connection = AddConnection(form);
        QVERIFY(connection);
        QCOMPARE(form.Grid->FocusedObject(), connection);
        QCOMPARE(form.Properties->EditedObject(), connection);
        names << connection->GetName();
    }
    QCOMPARE(names, (QStringList{"Database Connection 1", "Database Connection 2", "Database Connection 3"}));
    // IDs follow one another: the second connection added gets the first one's ID plus one.
    QCOMPARE(FList->Items(0)->ID + 1, FList->Items(1)->ID);

    // Focuses Database Connection 2, the middle one; the hook answers the delete question with
    // mrYes.
    form.Grid->FocusObject(FList->Items(1));
    form.GridButtonClick(form.Grid->Button(gbDelete));
    QCOMPARE(FList->Count(), 2);
    // The one after the deleted connection is focused.
    QCOMPARE(form.SelectedConnection->GetName(), QStringLiteral("Database Connection 3"));
    // Numbers 1 and 3 are in use, so the lowest free number, 2, is given again, and the grid shows
    // three rows once more.
    QCOMPARE(AddConnection(form)->GetName(), QStringLiteral("Database Connection 2"));
    QCOMPARE(form.Grid->NodeCount(), 3);
    form.close();
}

void TestManageDBConnections::deleteLastConnection()
{
    TFormManageDBConnections form(nullptr, FList.get());
    form.show();
    AddConnection(form);
    AddConnection(form);
    // Delete acts on the connection just added, the second and last; with no row after it, nothing
    // stays focused.
    form.GridButtonClick(form.Grid->Button(gbDelete));
    QCOMPARE(FList->Count(), 1);
    QCOMPARE(form.Grid->FocusedObject(), nullptr);
    QCOMPARE(form.SelectedConnection, nullptr);
    QCOMPARE(form.Properties->EditedObject(), nullptr);
    QCOMPARE(form.Properties->Caption(), QStringLiteral("No database connection selected."));
    // The delete question is the only message, and it names the connection being deleted.
    QCOMPARE(FMessages.size(), 1);
    QCOMPARE(FMessages.at(0).Text,
             QStringLiteral("Are you sure you want to delete database connection \"Database Connection 2\" from the list?"));
    form.close();
}

void TestManageDBConnections::deleteAsksFirst()
{
    TFormManageDBConnections form(nullptr, FList.get());
    form.show();
    TQVRStoredDBConnection *connection = AddConnection(form);
    // A No answer must leave both the list and the focus as they were.
    FAnswer = mrNo;
    form.GridButtonClick(form.Grid->Button(gbDelete));
    QCOMPARE(FList->Count(), 1);
    QCOMPARE(form.Grid->FocusedObject(), connection);
    form.close();
}

// The rows shown follow the chosen system; another system replaces the parameters.
void TestManageDBConnections::databaseTypeChangesRows()
{
    TFormManageDBConnections form(nullptr, FList.get());
    form.show();
    TQVRStoredDBConnection *connection = AddConnection(form);
    // A row counts as shown when its editor is not hidden; FindEditor must find every name asked
    // for here.
    const auto shown = [&form](const char *Name) { return !form.Properties->FindEditor(Name)->isHidden(); };
    QVERIFY(shown("databasetype"));
    // A new connection has no type yet, so the type row shows and the server rows do not.
    QVERIFY(!shown("HOST"));

    SetThroughEditor(form, "databasetype", PostgreSQLName);
    QCOMPARE(connection->DBID, QStringLiteral("postgresql9"));
    QVERIFY(shown("HOST"));
    QVERIFY(shown("PORT"));
    QVERIFY(shown("PASSWORD"));
    QVERIFY(!shown("DATABASEFILE"));
    QVERIFY(!shown("TNSNAME"));
    // Choosing PostgreSQL fills the port row with 5432 before the user types anything.
    QCOMPARE(qobject_cast<QLineEdit *>(form.Properties->FindEditor("PORT"))->text(), QStringLiteral("5432"));
    SetThroughEditor(form, "HOST", "db.internal");
    QCOMPARE(connection->Params->GetValue("HOST"), QStringLiteral("db.internal"));

    // Switching to SQLite changes DBID and drops HOST from Params entirely, so IndexOf gives -1,
    // rather than only hiding its row.
    SetThroughEditor(form, "databasetype", SQLiteName);
    QCOMPARE(connection->DBID, QStringLiteral("sqlite3"));
    QVERIFY(!shown("HOST"));
    QVERIFY(shown("DATABASEFILE"));
    QCOMPARE(connection->Params->IndexOf("HOST"), -1);
    // The file row's picker leaves room for its button.
    QWidget *file = form.Properties->FindEditor("DATABASEFILE");
    // The file editor's width plus TPropertiesEditor::ButtonRoom must equal the width of the type
    // combo, which has no button.
    QCOMPARE(file->width() + TPropertiesEditor::ButtonRoom, form.Properties->FindEditor("databasetype")->width());
    form.close();
}

void TestManageDBConnections::nameEditShownAtOnce()
{
    TFormManageDBConnections form(nullptr, FList.get());
    form.show();
    TQVRStoredDBConnection *connection = AddConnection(form);
    // Editing the grid cell renames the connection at once, and the property editor keeps showing
    // the same connection.
    form.Grid->SetCellText(form.Grid->FocusedNode(), 0, QStringLiteral("Sales"));
    QCOMPARE(connection->GetName(), QStringLiteral("Sales"));
    QCOMPARE(form.Properties->EditedObject(), connection);
    form.close();
}

// The password is never shown, and saving files it in the secret store, not in the file.
void TestManageDBConnections::passwordMasked()
{
    TFormManageDBConnections form(nullptr, FList.get());
    form.show();
    TQVRStoredDBConnection *connection = AddConnection(form);
    SetThroughEditor(form, "databasetype", PostgreSQLName);
    auto *password = qobject_cast<QLineEdit *>(form.Properties->FindEditor("PASSWORD"));
    QCOMPARE(password->echoMode(), QLineEdit::Password);
    // The typed value reaches Params as typed; only the editor's echo mode hides it.
    SetThroughEditor(form, "PASSWORD", "s3cret-value");
    QCOMPARE(connection->Params->GetValue("PASSWORD"), QStringLiteral("s3cret-value"));
    // SaveToFile is called on the list directly; afterwards the file must not hold the value,
    // while the memory store holds it under the connection's PasswordSecretKey.
    FList->SaveToFile();
    QVERIFY(!LoadTextFile(FList->UserFileName).contains("s3cret-value"));
    QString stored;
    QVERIFY(FSecrets->ReadSecret(connection->PasswordSecretKey(), stored));
    QCOMPARE(stored, QStringLiteral("s3cret-value"));
    form.close();
}

void TestManageDBConnections::columnWidthKept()
{
    // The value name is the column caption followed by _width.
    const QString value = QStringLiteral("Database connection name_width");
    {
        // Any width left by an earlier run is deleted so the form starts from its default of 240;
        // OpenKey with false does not create the key.
        TRegistry reg;
        if (reg.OpenKey(u'\\' + TFormManageDBConnections::GridKey(), false))
            reg.DeleteValue(value);
    }
    {
        // This form is never shown; leaving the block destroys it, and the width it had is then
        // found in the registry.
        TFormManageDBConnections form(nullptr, FList.get());
        QCOMPARE(form.Grid->columnWidth(0), 240);
        form.Grid->setColumnWidth(0, 311);
    }
    {
        TRegistry reg;
        QVERIFY(reg.OpenKey(u'\\' + TFormManageDBConnections::GridKey(), false));
        QCOMPARE(reg.ReadInteger(value), 311);
    }
    // A new form must take the width back from the registry.
    TFormManageDBConnections again(nullptr, FList.get());
    QCOMPARE(again.Grid->columnWidth(0), 311);
}

void TestManageDBConnections::testWithoutConnection()
{
    TFormManageDBConnections form(nullptr, FList.get());
    form.show();
    // With no connection selected, the test button gives exactly one message, of Kind 3.
    form.bTestConnection->click();
    QCOMPARE(FMessages.size(), 1);
    QCOMPARE(FMessages.at(0).Text, QStringLiteral("No active connection."));
    QCOMPARE(FMessages.at(0).Kind, 3);
    // A connection without a database type names no driver.
    AddConnection(form);
    form.bTestConnection->click();
    QCOMPARE(FMessages.size(), 2);
    // The driver name in the message is empty because the new connection's database type is still
    // unset.
    QCOMPARE(FMessages.at(1).Text, QStringLiteral("Invalid database driver. Database driver \"\" not found."));
    QCOMPARE(FMessages.at(1).Kind, 3);
    form.close();
}

void TestManageDBConnections::testOnServer_data()
{
    QTest::addColumn<bool>("RightPassword");
    QTest::newRow("right password") << true;
    QTest::newRow("wrong password") << false;
}

void TestManageDBConnections::testOnServer()
{
    QFETCH(bool, RightPassword);
    // Host, port, database, user and password come from the environment; when they are missing,
    // SKIP_OR_FAIL is given the text naming what is missing.
    TTestServer server;
    QString missing;
    if (!TestServerFromEnvironment(QStringLiteral("postgresql"), server, missing))
        SKIP_OR_FAIL(missing);
    TFormManageDBConnections form(nullptr, FList.get());
    form.show();
    AddConnection(form);
    SetThroughEditor(form, "databasetype", PostgreSQLName);
    SetThroughEditor(form, "HOST", server.Host);
    SetThroughEditor(form, "PORT", server.Port);
    SetThroughEditor(form, "DATABASENAME", server.Database);
    SetThroughEditor(form, "USERNAME", server.User);
    SetThroughEditor(form, "PASSWORD", RightPassword ? server.Password : QStringLiteral("not-the-password"));
    // Messages raised while filling in the fields are dropped, so the count below covers the test
    // button alone.
    FMessages.clear();
    form.bTestConnection->click();
    QCOMPARE(FMessages.size(), 1);
    if (RightPassword) {
        QCOMPARE(FMessages.at(0).Text, QStringLiteral("Connection test was successful."));
        QCOMPARE(FMessages.at(0).Kind, 1);
    } else {
        QCOMPARE(FMessages.at(0).Kind, 3);
        QVERIFY(!FMessages.at(0).Text.isEmpty());
        // The failure text must not echo the wrong password that was typed.
        QVERIFY(!FMessages.at(0).Text.contains("not-the-password"));
    }
    form.close();
}

// The command edits a copy of the file's list and, on OK, writes it (readable by its owner
// only) and reads it again. A password that no keychain keeps is not dropped without a word:
// the user is told, and it stays in memory for this run.
void TestManageDBConnections::saveOnOk_data()
{
    QTest::addColumn<QString>("store");
    QTest::addColumn<QStringList>("messages");
    const QStringList notStored{QStringLiteral(
        "The password of the database connection \"Database Connection 1\" will not be stored: no keychain could "
        "keep it. It is kept in memory until the program ends.")};
    // The messages column lists, in order, the texts expected while saving; an empty list means
    // the store kept the password.
    QTest::newRow("keychain") << "keychain" << QStringList();
    QTest::newRow("no keychain") << "none" << notStored;
    QTest::newRow("keychain refusing the write") << "refusing" << notStored;
}

void TestManageDBConnections::saveOnOk()
{
    QFETCH(QString, store);
    QFETCH(QStringList, messages);
    // A store that answers but keeps nothing, as a locked keychain does.
    class TRefusingStore : public TQVRMemorySecretStore
    {
    public:
        bool WriteSecret(const QString &, const QString &) override { return false; }
    };
    // The keychain row keeps the memory store init installed.
    if (store == QLatin1String("none"))
        SetSecretStore(std::make_unique<TQVRNoSecretStore>());
    else if (store == QLatin1String("refusing"))
        SetSecretStore(std::make_unique<TRefusingStore>());
    // current stands for the program's own list; RunCommand points it at the same file as FList.
    TQVRDBConnectionsList current;
    QVERIFY(RunCommand(current, [this](TFormManageDBConnections &Form) {
        AddConnection(Form);
        SetThroughEditor(Form, "databasetype", PostgreSQLName);
        SetThroughEditor(Form, "HOST", "db.internal");
        SetThroughEditor(Form, "PASSWORD", "pw-on-ok");
        return mrOk;
    }));
    // In every row the name and host are written as elements while the password is missing from
    // the file.
    const QString text = LoadTextFile(FList->UserFileName);
    QVERIFY(text.contains("<NAME>Database Connection 1</NAME>"));
    QVERIFY(text.contains("<HOST>db.internal</HOST>"));
    QVERIFY(!text.contains("pw-on-ok"));
    // No group or other read or write bit may remain on the saved file.
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther;
    QCOMPARE(QFile::permissions(FList->UserFileName) & others, QFileDevice::Permissions());
    QStringList shown;
    for (const TMessage &message : std::as_const(FMessages))
        shown << message.Text;
    QCOMPARE(shown, messages);
    // current holds the list read back after OK, and its password comes from memory even in rows
    // where no store kept it.
    QCOMPARE(current.Count(), 1);
    auto *loaded = dynamic_cast<TQVRStoredDBConnection *>(current.Items(0));
    QVERIFY(loaded);
    QCOMPARE(loaded->DBID, QStringLiteral("postgresql9"));
    QCOMPARE(loaded->Params->GetValue("PASSWORD"), QStringLiteral("pw-on-ok"));
    // The next start finds it only where a keychain kept it.
    TQVRDBConnectionsList next;
    // A fresh list, like the next start of the program, gets the password back only in the
    // keychain row; in the other two rows it reads as empty.
    next.UserFileName = FList->UserFileName;
    next.LoadFromFile();
    QCOMPARE(static_cast<TQVRStoredDBConnection *>(next.Items(0))->Params->GetValue("PASSWORD"),
             messages.isEmpty() ? QStringLiteral("pw-on-ok") : QString());
}

void TestManageDBConnections::nothingSavedOnCancel()
{
    TQVRDBConnectionsList current;
    QVERIFY(RunCommand(current, [this](TFormManageDBConnections &Form) {
        AddConnection(Form);
        return mrCancel;
    }));
    // Cancel writes no file, leaves current empty and puts no secret into the store.
    QVERIFY(!QFile::exists(FList->UserFileName));
    QCOMPARE(current.Count(), 0);
    QCOMPARE(FSecrets->Count(), 0);
}

// A file cut off opens with the connections before the cut, once the user has been told what was
// not read; saving replaces the file only when the user says so, and keeps a copy of it as it was.
void TestManageDBConnections::cutOffFileAsksBeforeSaving_data()
{
    AnswerRows();
}

void TestManageDBConnections::cutOffFileAsksBeforeSaving()
{
    QFETCH(int, answer);
    FAnswer = answer;
    const QString file = FList->UserFileName;
    const QByteArray cut = "\r\n<DBCONNECTIONS>\r\n<DBCONNECTION>\r\n<NAME>caf\xc3\xa9</NAME>\r\n<ID>2</ID>\r\n<DBID>sqlite3"
                           "</DBID>\r\n<DBPARAMS>\r\n</DBPARAMS>\r\n</DBCONNECTION>\r\n<DBCONNECTION>\r\n<NAME>Z\xc3";
    SaveFileBytes(file, cut);
    // Where the dialog is expected to keep a copy of the file as it was before saving.
    const QString copy = FUserDir.filePath(QStringLiteral("dbconnections (cut off).xml"));
    TQVRDBConnectionsList current;
    QStringList shown;
    QVERIFY(RunCommand(current, [&shown](TFormManageDBConnections &Form) {
        for (int i = 0; i < Form.Connections->Count(); ++i)
            shown << Form.Connections->Items(i)->GetName();
        return mrOk;
    }));
    QCOMPARE(shown, QStringList{QStringLiteral("caf\u00e9")});
    // Two messages: a Kind 3 message when the file is read, then the Kind 2 question before
    // saving, answered with this row's answer.
    QCOMPARE(FMessages.size(), 2);
    QCOMPARE(FMessages[0].Kind, 3);
    QCOMPARE(FMessages[0].Text, QStringLiteral("The file \"%1\" is cut off: the stored database connection from line 10 on "
                                               "was not read.")
                                    .arg(QDir::toNativeSeparators(file)));
    QCOMPARE(FMessages[1].Kind, 2);
    QCOMPARE(FMessages[1].Text, QStringLiteral("The file \"%1\" was not read whole: saving keeps only the stored database "
                                               "connections shown here. A copy of the file as it is now is kept as "
                                               "\"%2\". Save the connections?")
                                    .arg(QDir::toNativeSeparators(file), QDir::toNativeSeparators(copy)));
    const QByteArray now = LoadFileBytes(file);
    const bool kept = QFile::exists(copy);
    const QByteArray copied = kept ? LoadFileBytes(copy) : QByteArray();
    // The copy is removed in every row, since all rows share FUserDir.
    QFile::remove(copy);
    // Yes: the copy holds the old bytes, the file is written whole again, and current is read back
    // with the one connection. No: the file is untouched, no copy is made and current stays empty.
    if (answer == mrYes) {
        QCOMPARE(copied, cut);
        QVERIFY(now.endsWith("</DBCONNECTIONS>\r\n"));
        QCOMPARE(current.Count(), 1);
    } else {
        QCOMPARE(now, cut);
        QVERIFY(!kept);
        QCOMPARE(current.Count(), 0);
    }
}

// A file with a connection that cannot be shown opens with the others, once the user has been
// told which one and why; saving asks first, and keeps that connection in the file as it is.
void TestManageDBConnections::keptBlocksAskBeforeSaving_data()
{
    AnswerRows();
}

void TestManageDBConnections::AnswerRows()
{
    QTest::addColumn<int>("answer");
    QTest::newRow("saved") << int(mrYes);
    QTest::newRow("not saved") << int(mrNo);
}

void TestManageDBConnections::keptBlocksAskBeforeSaving()
{
    QFETCH(int, answer);
    FAnswer = answer;
    const QString file = FList->UserFileName;
    const QByteArray future = "\r\n<DBCONNECTION>\r\n<NAME>Future</NAME>\r\n<ID>5</ID>\r\n<DBID>postgresql17</DBID>"
                              "\r\n<DBPARAMS>\r\n<HOST>h</HOST>\r\n</DBPARAMS>\r\n</DBCONNECTION>";
    const QByteArray original = "\r\n<DBCONNECTIONS>\r\n<DBCONNECTION>\r\n<NAME>shown</NAME>\r\n<ID>2</ID>\r\n<DBID>sqlite3"
                                "</DBID>\r\n<DBPARAMS>\r\n</DBPARAMS>\r\n</DBCONNECTION>"
                                + future + "\r\n</DBCONNECTIONS>\r\n";
    SaveFileBytes(file, original);
    TQVRDBConnectionsList current;
    QVERIFY(RunCommand(current, [this](TFormManageDBConnections &Form) {
        AddConnection(Form);
        return mrOk;
    }));
    const QString path = QDir::toNativeSeparators(file);
    QCOMPARE(FMessages.size(), 2);
    QCOMPARE(FMessages[0].Kind, 3);
    QCOMPARE(FMessages[0].Text, QStringLiteral("The file \"%1\" holds stored database connections that cannot be shown; "
                                               "they stay in the file as they are:\r\n\"Future\" (from line 10 on): its "
                                               "database type \"postgresql17\" is not known to this version.")
                                    .arg(path));
    QCOMPARE(FMessages[1].Kind, 2);
    QCOMPARE(FMessages[1].Text, QStringLiteral("The file \"%1\" holds stored database connections that are not shown here: "
                                               "\"Future\" (from line 10 on). Saving keeps them in the file as they are. "
                                               "Save the connections?")
                                    .arg(path));
    const QByteArray now = LoadFileBytes(file);
    if (answer == mrYes) {
        // chopped(20) drops the closing \r\n</DBCONNECTIONS>\r\n, 2 + 16 + 2 bytes, so the saved
        // file must keep both old blocks byte for byte and append the new connection after them
        // with ID 6, one above Future's ID 5.
        QVERIFY(now.startsWith(original.chopped(20) + "\r\n<DBCONNECTION>\r\n<NAME>Database Connection 1</NAME>\r\n<ID>6"));
        QVERIFY(now.endsWith("</DBCONNECTION>\r\n</DBCONNECTIONS>\r\n"));
        // current then holds the shown connection and the new one, but not Future.
        QCOMPARE(current.Count(), 2);
    } else {
        // No leaves the file exactly as written, and current is never read.
        QCOMPARE(now, original);
        QCOMPARE(current.Count(), 0);
    }
}

// Another run of the program opens the connection manager while this one has it open, changes the
// connections and saves first. Both runs' new connections are kept, each under an ID of its own;
// where both changed the same connection, the other run's change stays and this run is told.
void TestManageDBConnections::anotherRunSavesMeanwhile_data()
{
    QTest::addColumn<bool>("same");           // each renames the first connection, or each adds one
    QTest::addColumn<QStringList>("saved");   // name and ID of each connection afterwards
    // x keeps ID 1; the other run saves theirs first under ID 2, so mine, which this run added
    // before it, is saved under ID 3.
    QTest::newRow("each adds one") << false << QStringList{"x|1", "theirs|2", "mine|3"};
    // When both rename x, the other run's name stays, mine is dropped, and one message tells this
    // run so.
    QTest::newRow("each renames the same") << true << QStringList{"theirs|1"};
}

void TestManageDBConnections::anotherRunSavesMeanwhile()
{
    QFETCH(bool, same);
    QFETCH(QStringList, saved);
    SaveFileBytes(FList->UserFileName,
                  "\r\n<DBCONNECTIONS>\r\n<DBCONNECTION>\r\n<NAME>x</NAME>\r\n<ID>1</ID>\r\n<POSNR>0</POSNR>\r\n"
                  "<DBID>sqlite3</DBID>\r\n<DBPARAMS>\r\n</DBPARAMS>\r\n</DBCONNECTION>\r\n</DBCONNECTIONS>\r\n");
    // Either renames the first connection or adds one and names it, then chooses OK.
    const auto change = [this, same](TFormManageDBConnections &Form, const QString &Name) {
        if (same)
            Form.Connections->Items(0)->SetName(Name);
        else
            AddConnection(Form)->SetName(Name);
        return mrOk;
    };
    TQVRDBConnectionsList current;
    // While this run's dialog is open with mine, a second command opens its own dialog on the same
    // file and saves theirs before this one closes.
    QVERIFY(RunCommand(current, [&](TFormManageDBConnections &Form) {
        change(Form, QStringLiteral("mine"));
        TQVRDBConnectionsList other;
        // The nested call's result is ignored: when it returns, the outer dialog is still the
        // active modal widget, so it gives false.
        RunCommand(other, [&](TFormManageDBConnections &OtherForm) { return change(OtherForm, QStringLiteral("theirs")); });
        return mrOk;
    }));
    // A fresh list reads the file to see what both saves left.
    TQVRDBConnectionsList next;
    next.UserFileName = FList->UserFileName;
    next.LoadFromFile();
    QStringList names;
    for (int i = 0; i < next.Count(); ++i)
        names << QStringLiteral("%1|%2").arg(next.Items(i)->GetName()).arg(next.Items(i)->ID);
    QCOMPARE(names, saved);
    QCOMPARE(FMessages.size(), same ? 1 : 0);
    if (same)
        QVERIFY2(FMessages.front().Text.contains(QStringLiteral("\"mine\" was changed by another run of the program")),
                 qPrintable(FMessages.front().Text));
}

// OK with a lock of the connections file that cannot be taken tells why and what to do, leaves
// the file as it is and keeps the dialog open with the edits; once the cause is gone, OK saves
// them. A cause only a user other than the superuser meets is met by a run of its own as one.
void TestManageDBConnections::lockFailureKeepsTheEdits_data()
{
    QTest::addColumn<QString>("cause");
    QTest::addColumn<bool>("child");
    QTest::newRow("folder at the lock's path") << "folder" << false;
    QTest::newRow("link that points nowhere at the lock's path") << "dangling link" << false;
    QTest::newRow("empty lock file") << "empty lock" << false;
    QTest::newRow("lock of a run that has ended, not to be removed") << "ended lock" << true;
    QTest::newRow("folder that may not be written") << "read-only folder" << true;
}

void TestManageDBConnections::lockFailureKeepsTheEdits()
{
    QFETCH(QString, cause);
    QFETCH(bool, child);
    const QByteArray original = "\r\n<DBCONNECTIONS>\r\n<DBCONNECTION>\r\n<NAME>x</NAME>\r\n<ID>1</ID>\r\n<POSNR>0</POSNR>\r\n"
                                "<DBID>sqlite3</DBID>\r\n<DBPARAMS>\r\n</DBPARAMS>\r\n</DBCONNECTION>\r\n</DBCONNECTIONS>\r\n";
    const QString folderVariable = QStringLiteral("CORVANTHE_CONNECTIONS_FOLDER");
    // In the parent run, child rows only prepare a folder and let a child process act; the child
    // comes back into this method and takes the path after this block.
    if (child && !childrun::IsChild()) {
        childrun::TChildHome home;
        const QString folder = home.Folder.filePath(QStringLiteral("connections"));
        const QString file = folder + QStringLiteral("/dbconnections.xml");
        QVERIFY(QDir().mkpath(folder));
        SaveFileBytes(file, original);
        QStringList keep;
        if (cause == QLatin1String("ended lock")) {
            // A process that is gone left it, and the run may not write it to take it away.
            SaveFileBytes(file + QStringLiteral(".lock"), "2147483600\n\n\n");
            QVERIFY(QFile::setPermissions(file + QStringLiteral(".lock"),
                                          QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
            keep << file + QStringLiteral(".lock");
        }
        childrun::HandOver(home, keep);
        // Mode 0500 leaves the owner the right to read and search the folder but not to write in
        // it; it is set after HandOver.
        if (cause == QLatin1String("read-only folder"))
            QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0500), 0);
        QProcessEnvironment environment;
        environment.insert(folderVariable, folder);
        // After the child ends, the file must hold the connection the child added, so its second
        // OK did save.
        childrun::RunChild(home, 30, environment);
        QVERIFY(LoadFileBytes(file).contains("<NAME>Database Connection 1</NAME>"));
        return;
    }
    // Non-child rows use the test's temporary folder; in the child, the folder comes from the
    // variable the parent set.
    const QString folder = child ? qEnvironmentVariable("CORVANTHE_CONNECTIONS_FOLDER") : FUserDir.path();
    FList->UserFileName = folder + QStringLiteral("/dbconnections.xml");
    const QString lock = FList->UserFileName + QStringLiteral(".lock");
    const QString shownLock = QDir::toNativeSeparators(lock);
    QString said;
    // Each branch makes its cause, unless the parent already made it, and sets the words the
    // message must contain.
    if (cause == QLatin1String("folder")) {
        QVERIFY(QDir().mkdir(lock));
        said = QStringLiteral("a folder stands where the lock file \"%1\" belongs").arg(shownLock);
    } else if (cause == QLatin1String("dangling link")) {
        QVERIFY(QFile::link(folder + QStringLiteral("/nowhere"), lock));
        said = QStringLiteral("a link that points nowhere stands where the lock file \"%1\" belongs").arg(shownLock);
    } else if (cause == QLatin1String("empty lock")) {
        SaveFileBytes(lock, QByteArray());
        said = QStringLiteral("the lock file \"%1\" is empty").arg(shownLock);
    } else if (cause == QLatin1String("ended lock")) {
        said = QStringLiteral("the lock file \"%1\" was left by a run of the program that has ended").arg(shownLock);
    } else {
        said = QStringLiteral("the program may not write in the folder \"%1\"").arg(QDir::toNativeSeparators(folder));
    }
    // For child rows the parent wrote the file already.
    if (!child)
        SaveFileBytes(FList->UserFileName, original);
    TQVRDBConnectionsList current;
    bool stayedOpen = false;
    QByteArray afterFirstOK;
    QVERIFY(RunCommand(current, [&](TFormManageDBConnections &Form) {
        AddConnection(Form);
        // The first OK must fail on the lock: the dialog stays visible and the file keeps the
        // original bytes.
        Form.done(mrOk);
        stayedOpen = Form.isVisible();
        afterFirstOK = LoadFileBytes(FList->UserFileName);
        // What the message says to do.
        if (cause == QLatin1String("folder"))
            QDir().rmdir(lock);
        else if (cause == QLatin1String("read-only folder"))
            ::chmod(QFile::encodeName(folder).constData(), 0700);
        else
            QFile::remove(lock);
        // RunCommand passes this mrOk to done, which must now save, since the cause is gone.
        return mrOk;
    }));
    QVERIFY(stayedOpen);
    QCOMPARE(afterFirstOK, original);
    // The one message is the lock failure's; it must name the cause and tell the user to press OK
    // again.
    QCOMPARE(FMessages.size(), 1);
    QCOMPARE(FMessages[0].Kind, 3);
    QVERIFY2(FMessages[0].Text.contains(said), qPrintable(FMessages[0].Text));
    QVERIFY2(FMessages[0].Text.contains(QStringLiteral("press OK to save them again")), qPrintable(FMessages[0].Text));
    QVERIFY(LoadFileBytes(FList->UserFileName).contains("<NAME>Database Connection 1</NAME>"));
    // current is read back with x and the new connection.
    QCOMPARE(current.Count(), 2);
}

bool TestManageDBConnections::RunCommand(TQVRDBConnectionsList &Current,
                                         const std::function<int(TFormManageDBConnections &)> &Work)
{
    // Both lists use the same file, so current sees what the dialog saves.
    Current.UserFileName = FList->UserFileName;
    bool shown = false;
    // The zero-delay timer fires only once an event loop runs, here inside the modal dialog the
    // command opens, where the lambda finds that dialog as the active modal widget.
    QTimer::singleShot(0, this, [&] {
        auto *form = qobject_cast<TFormManageDBConnections *>(QApplication::activeModalWidget());
        // With no modal dialog found, Work never runs and shown stays false.
        if (!form)
            return;
        shown = true;
        const int result = Work(*form);
        // A dialog that refused to close is cancelled, so that a failed check cannot hang the test.
        form->done(result);
        if (form->isVisible())
            form->done(mrCancel);
    });
    // The command runs its dialog, and the timer's lambda acts from within it.
    ManageDBConnectionsCommand(nullptr, Current);
    // True only when the lambda found the dialog and no modal widget is left afterwards; in a
    // nested call the outer dialog is still open, so the result is false.
    return shown && !QApplication::activeModalWidget();
}

QTEST_MAIN(TestManageDBConnections)
#include "tst_managedbconnections.moc"
