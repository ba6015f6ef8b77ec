/*
 * Qt Test cases for TFrameLoadDatabase, the frame that builds one labelled editor per connection
 * parameter from a system definition and reads the values back. initTestCase copies the built
 * definitions into a temporary application folder and adds a fixture system of its own. init sends
 * every message box to FMessages instead of the screen. MakeFrame gives each test a frame set up
 * the same way. Each test then drives the frame through SetMode, SetDBID, BuildParameterEditors,
 * the type list and the buttons, and checks editors, visibility, validation, focus and the
 * recorded boxes. The tests that need a live server take its details from the environment, and the
 * cancellation test uses a server that accepts the connection and never answers.
 */
#include "TestServers.h"
#include <QTest>
#include <QDir>
#include <QFile>
#include <QIODevice>
#include <QPointer>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include "ConnectionFrameSupport.h"
#include "framLoadDatabase.h"
#include "frmPickList.h"
#include "frmProgress.h"
#include "zQtSqlConnection.h"

#include "SilentServer.h"
#include "quellomarctrls.h"
#include "zButtonEdit.h"
#include "zDialogs.h"
#include "zFileUtils.h"
#include "zMiscUtils.h"
#include "zQVRException.h"
#include "zSecretStore.h"
#include "zSettingsList.h"
#include "zStoredDBConnection.h"
#include "zTargetDatabases.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QGroupBox>
#include <QListWidget>

#include <memory>

namespace {

// A system of our own whose parameters exercise every editor kind and a three-way group rule; its
// driver takes a password.
const char *const FixtureDefinition =
    "[general]\r\n"
    "dbmsname=Fixture DB\r\n"
    "targettype=SQL\r\n"
    "drivername=mssqlserver\r\n"
    "[reverseengineering]\r\n"
    "getdatabasenamessupported=1\r\n"
    "redbparams=SERVERNAME;DATABASENAME;AUTHENTICATIONMODE=((Windows Authentication|SQL Server "
    "Authentication|Token)(|USERNAME;PASSWORD|PORT=1;DATABASEFILE));DATABASEDIRECTORY;FILTERBYOWNER\r\n"
    "refilefilter=Fixture files (*.fix)|*.fix\r\n"
    "reInfoText=First line#13#10second line\r\n"
    "[forwardengineering]\r\n"
    "fedbparams=DATABASEFILE;SQLCREATEFILE\r\n"
    "fefilefilter=SQL scripts (*.sql)|*.sql\r\n"
    "feinfotext=\r\n"
    "[modifydatabase]\r\n"
    "moddbparams=SQLMODIFYFILE;SQLDROPFILE\r\n";

// One message box caught by the hook installed in init. Below, failures are expected with Kind 3,
// and success or a cancelled wait with Kind 1.
struct TMessage
{
    QString Text;
    int Kind;
};

} // namespace

// Data-driven slots come in pairs: each X_data adds the rows, and X runs once per row after init
// and before cleanup.
class TestConnectionFrame : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void editorsByKey_data();
    void editorsByKey();
    void editorsByMode_data();
    void editorsByMode();
    void groupChoiceVisibility_data();
    void groupChoiceVisibility();
    void validation_data();
    void validation();
    void readingEditors();
    void valuesIntoEditors();
    void informationText();
    void databaseTypeChoice();
    void typedValuesComeBackWithTheirType();
    void missingDefinition();
    void storedConnectionChosen();
    void connectionTest_data();
    void connectionTest();
    void connectionTestOnServer_data();
    void connectionTestOnServer();
    void databaseNameSearch();
    void serverInDatabaseNameIsExplained_data();
    void serverInDatabaseNameIsExplained();
    void databaseNameSearchOnServer();
    void cancelledWaitIsToldAsSuch_data();
    void cancelledWaitIsToldAsSuch();

private:
    // Picks TypeName on the type list and confirms it, then builds the editors from the server's
    // host, port, database name, user and password. The default type is the PostgreSQL one, as
    // used by databaseNameSearchOnServer.
    void FillServerValues(TFrameLoadDatabase &Frame, const TTestServer &Server,
                          const QString &TypeName = QStringLiteral("PostgreSQL 9 and later"));
    // Returns a frame in reading mode with the standard layout, and with the given system already
    // set unless DBID is empty.
    std::unique_ptr<TFrameLoadDatabase> MakeFrame(const QString &DBID);

    // The application folder for the whole test case. It holds definitions/ with the copied
    // definitions and the fixture.
    QTemporaryDir FAppDir;
    // Shared by every frame through MakeFrame. It is created in initTestCase only after
    // SetAppFolder points at the temporary folder.
    std::unique_ptr<TTargetDatabases> FTargets;
    // Filled by the message hook. init clears it before each test, so counts such as size() == 1
    // refer to the current test alone.
    QList<TMessage> FMessages;
};

// Runs once before all tests. Any failed QVERIFY here stops the whole test case, so a build
// without definitions fails at once instead of in every test.
void TestConnectionFrame::initTestCase()
{
    QVERIFY(FAppDir.isValid());
    // The definitions come from the build tree named by CORVANTHE_BUILD_DIR. postgresql9.def is
    // checked because several tests use that system.
    const QDir source(qEnvironmentVariable("CORVANTHE_BUILD_DIR") + QStringLiteral("/definitions"));
    QVERIFY(source.exists(QStringLiteral("postgresql9.def")));
    QDir().mkpath(FAppDir.filePath(QStringLiteral("definitions")));
    // QFile::copy does not overwrite an existing file, so this relies on the temporary folder
    // being new and empty.
    for (const QString &name : source.entryList(QDir::Files))
        QVERIFY(QFile::copy(source.filePath(name), FAppDir.filePath(QStringLiteral("definitions/") + name)));
    QFile fixture(FAppDir.filePath(QStringLiteral("definitions/fixturedb.def")));
    QVERIFY(fixture.open(QIODevice::WriteOnly));
    // Written as raw bytes with the CRLF line ends of the string, under the name fixturedb.def,
    // which the tests use as the DBID "fixturedb".
    fixture.write(FixtureDefinition);
    fixture.close();
    // The folder is passed with a trailing '/' appended.
    SetAppFolder(FAppDir.path() + u'/');
    FTargets = std::make_unique<TTargetDatabases>();
    // Secrets go to memory, so entered passwords are not stored outside the test run.
    SetSecretStore(std::make_unique<TQVRMemorySecretStore>());
}

// Runs before every test function and every data row.
void TestConnectionFrame::init()
{
    FMessages.clear();
    // The hook records the text and kind, shows nothing and answers 1 for every box. Code that
    // waits on a box therefore goes on at once.
    SetMessageDialogHook([this](const QString &, const QString &, const QString &message, int kind) {
        FMessages.append({message, kind});
        return 1;
    });
}

// Removes the hook after each test, so boxes raised outside a test are not recorded here.
void TestConnectionFrame::cleanup()
{
    SetMessageDialogHook({});
}

// The layout values (size 420x400, caption width 130) are part of what groupChoiceVisibility and
// informationText measure.
std::unique_ptr<TFrameLoadDatabase> TestConnectionFrame::MakeFrame(const QString &DBID)
{
    auto frame = std::make_unique<TFrameLoadDatabase>();
    frame->resize(420, 400);
    frame->CaptionWidth = 130;
    frame->TargetDatabases = FTargets.get();
    frame->SetInfoVisible(false);
    frame->SetStoredConnectionVisible(false);
    frame->SetDatabaseTypeVisible(true);
    frame->SetTestConnectionVisible(true);
    // Mode and allowed systems are set before SetDBID, so the editors are built for reading mode
    // from the start.
    frame->SetMode(0);
    frame->SetAllowedDBIDs({QStringLiteral("Fixture DB"), QStringLiteral("PostgreSQL 9 and later"),
                            QStringLiteral("SQLite 3"), QStringLiteral("Local repository")});
    if (!DBID.isEmpty())
        frame->SetDBID(DBID);
    return frame;
}

// Lists, in this fixed order rather than screen order, which of eight known keys have a visible
// editor. FILTERBYOWNER is never listed, and keys that the current system lacks simply do not
// appear.
static QStringList VisibleKeys(const TFrameLoadDatabase &Frame)
{
    QStringList keys;
    for (const char *key : {"SERVERNAME", "DATABASENAME", "AUTHENTICATIONMODE", "USERNAME", "PASSWORD", "PORT",
                            "DATABASEFILE", "DATABASEDIRECTORY"})
        if (Frame.IsEditorVisible(Frame.FindParameterEditor(QLatin1String(key))))
            keys.append(QLatin1String(key));
    return keys;
}

// Kind encodes the editor class. For a list it adds its items, and for a file picker its filter.
// "none" means FindParameterEditor found nothing.
void TestConnectionFrame::editorsByKey_data()
{
    QTest::addColumn<QString>("Key");
    QTest::addColumn<QString>("Kind");
    QTest::newRow("server") << "SERVERNAME" << "edit";
    QTest::newRow("database name with search") << "DATABASENAME" << "button";
    // The items are the choices of the AUTHENTICATIONMODE group rule, in definition order.
    QTest::newRow("group list") << "AUTHENTICATIONMODE" << "list:Windows Authentication|SQL Server Authentication|Token";
    QTest::newRow("user") << "USERNAME" << "edit";
    QTest::newRow("password") << "PASSWORD" << "masked";
    QTest::newRow("port") << "PORT" << "integer";
    QTest::newRow("file") << "DATABASEFILE" << "file:Fixture files (*.fix)|*.fix";
    QTest::newRow("directory") << "DATABASEDIRECTORY" << "directory";
    // FILTERBYOWNER is in the reading parameters but gets no editor.
    QTest::newRow("no editor for the key") << "FILTERBYOWNER" << "none";
}

// Builds the fixture in reading mode and classifies the editor for Key.
void TestConnectionFrame::editorsByKey()
{
    QFETCH(QString, Key);
    QFETCH(QString, Kind);
    auto frame = MakeFrame(QStringLiteral("fixturedb"));
    QWidget *editor = frame->FindParameterEditor(Key);
    QString got = QStringLiteral("none");
    // The first cast that succeeds, in this order, names the kind. A null editor fails every cast
    // and stays "none".
    if (auto *file = dynamic_cast<TQVRLabeledFilePicker *>(editor))
        got = QStringLiteral("file:") + file->Filter;
    else if (dynamic_cast<TQVRLabeledDirectoryPicker *>(editor))
        got = QStringLiteral("directory");
    else if (dynamic_cast<TQVRLabeledButtonEdit *>(editor))
        got = QStringLiteral("button");
    else if (auto *edit = dynamic_cast<TQVRLabeledEdit *>(editor))
        got = edit->echoMode() == QLineEdit::Password ? QStringLiteral("masked") : QStringLiteral("edit");
    else if (dynamic_cast<TQVRLabeledIntegerEdit *>(editor))
        got = QStringLiteral("integer");
    else if (auto *combo = dynamic_cast<TQVRLabeledComboBox *>(editor)) {
        QStringList items;
        for (int i = 0; i < combo->count(); ++i)
            items.append(combo->itemText(i));
        got = QStringLiteral("list:") + items.join(u'|');
        // A group list is not editable, so only the defined choices can be chosen.
        QVERIFY(!combo->isEditable());
    }
    QCOMPARE(got, Kind);
    // Every editor found carries a label whose caption is the shared parameter caption plus a
    // colon.
    if (editor)
        QCOMPARE(dynamic_cast<IQVRLabeledControl *>(editor)->BoundLabel()->Caption(),
                 ConnectionParamCaption(Key) + u':');
}

// Mode 0 lists the reading parameters, mode 1 the creating ones and mode 2 the modifying ones. A
// mode with no section gives no editors. Filter is what any file picker in that mode must have;
// modifying and unknown modes expect none.
void TestConnectionFrame::editorsByMode_data()
{
    QTest::addColumn<int>("Mode");
    QTest::addColumn<QStringList>("Captions");
    QTest::addColumn<QString>("Filter");
    // Hidden editors are counted too: with the default first choice, USERNAME, PASSWORD, PORT and
    // DATABASEFILE are hidden but still listed.
    QTest::newRow("reading") << 0
                             << QStringList{"Server name:", "Database name:", "Authentication mode:", "User name:",
                                            "Password:", "Port:", "Database file:", "Database directory:"}
                             << "Fixture files (*.fix)|*.fix";
    QTest::newRow("creating") << 1 << QStringList{"Database file:", "SQL create file:"} << "SQL scripts (*.sql)|*.sql";
    QTest::newRow("modifying") << 2 << QStringList{"SQL modify file:", "SQL drop file:"} << "";
    QTest::newRow("unknown mode") << 7 << QStringList{} << "";
}

// The frame starts without a system, so the editors are built once, after the mode is set.
void TestConnectionFrame::editorsByMode()
{
    QFETCH(int, Mode);
    QFETCH(QStringList, Captions);
    QFETCH(QString, Filter);
    auto frame = MakeFrame(QString());
    frame->SetMode(quint8(Mode));
    frame->SetDBID(QStringLiteral("fixturedb"));
    QStringList captions;
    for (QWidget *editor : frame->ParameterEditors()) {
        captions.append(dynamic_cast<IQVRLabeledControl *>(editor)->BoundLabel()->Caption());
        if (auto *file = dynamic_cast<TQVRLabeledFilePicker *>(editor))
            QCOMPARE(file->Filter, Filter);
    }
    // Creation order is the order on screen.
    QCOMPARE(captions, Captions);
}

// In the fixture rule, the three choices pair in order with the groups "", "USERNAME;PASSWORD" and
// "PORT=1;DATABASEFILE". Keys outside the rule (SERVERNAME, DATABASENAME, DATABASEDIRECTORY)
// always stay visible.
void TestConnectionFrame::groupChoiceVisibility_data()
{
    QTest::addColumn<QString>("Choice");
    QTest::addColumn<QStringList>("Visible");
    const QStringList always{"SERVERNAME", "DATABASENAME", "AUTHENTICATIONMODE"};
    QTest::newRow("choice without a group hides every grouped key")
        << "Windows Authentication" << (always + QStringList{"DATABASEDIRECTORY"});
    QTest::newRow("second choice") << "SQL Server Authentication"
                                   << (always + QStringList{"USERNAME", "PASSWORD", "DATABASEDIRECTORY"});
    QTest::newRow("third choice") << "Token" << (always + QStringList{"PORT", "DATABASEFILE", "DATABASEDIRECTORY"});
}

// Changes the group list through the combo box itself, so the visibility update comes from the
// frame's reaction to the index change.
void TestConnectionFrame::groupChoiceVisibility()
{
    QFETCH(QString, Choice);
    QFETCH(QStringList, Visible);
    auto frame = MakeFrame(QStringLiteral("fixturedb"));
    // The definition's default is the first choice.
    QCOMPARE(VisibleKeys(*frame), (QStringList{"SERVERNAME", "DATABASENAME", "AUTHENTICATIONMODE", "DATABASEDIRECTORY"}));
    auto *combo = qobject_cast<QComboBox *>(frame->FindParameterEditor(QStringLiteral("AUTHENTICATIONMODE")));
    QVERIFY(combo);
    // Go through another choice first, so that each row also shows what is hidden again.
    combo->setCurrentIndex(combo->count() - 1);
    combo->setCurrentIndex(1);
    combo->setCurrentIndex(combo->findText(Choice));
    QCOMPARE(VisibleKeys(*frame), Visible);
    // The parameter panel is 24 pixels per visible row plus 28. For example, 4 visible rows give
    // 124 and 6 give 172, so hidden rows take no space.
    QCOMPARE(frame->pConnectionParameters->height(), 24 * int(Visible.size()) + 28);
}

// Values is a settings text of Name=value pairs separated by ';'. Rows whose group choice is not
// given keep the first choice, which hides PORT and DATABASEFILE.
void TestConnectionFrame::validation_data()
{
    QTest::addColumn<QString>("DBID");
    QTest::addColumn<QString>("Values");
    QTest::addColumn<QString>("Message"); // empty: passes
    QTest::addColumn<QString>("Focused"); // the field that takes the keyboard, to be filled in

    const QString ok = QStringLiteral("SERVERNAME=s;DATABASENAME=d;DATABASEDIRECTORY=/x;PORT=1;DATABASEFILE=/f.fix");
    // Without a system, the check fails on the type and the focus goes to the type list.
    QTest::newRow("no type") << "" << "" << "Database type is required." << "cbDatabaseType";
    QTest::newRow("all filled") << "fixturedb" << ok << "" << "";
    // Several fields are empty here but only the server is reported. A name of a single space
    // counts as empty.
    QTest::newRow("server first")
        << "fixturedb" << "SERVERNAME= ;DATABASENAME=;DATABASEDIRECTORY=" << "Server name is required." << "SERVERNAME";
    QTest::newRow("database name") << "fixturedb" << "SERVERNAME=s;DATABASENAME=  ;DATABASEDIRECTORY=/x"
                                   << "Database name is required." << "DATABASENAME";
    QTest::newRow("directory") << "fixturedb" << "SERVERNAME=s;DATABASENAME=d;DATABASEDIRECTORY="
                               << "Database directory is required." << "DATABASEDIRECTORY";
    // PORT=-1 and an empty file pass because the first choice hides both.
    QTest::newRow("hidden port and file are not checked")
        << "fixturedb" << "SERVERNAME=s;DATABASENAME=d;DATABASEDIRECTORY=/x;PORT=-1;DATABASEFILE=" << "" << "";
    QTest::newRow("negative port") << "fixturedb"
                                   << "AUTHENTICATIONMODE=Token;SERVERNAME=s;DATABASENAME=d;DATABASEDIRECTORY=/x;"
                                      "PORT=-1;DATABASEFILE=/f"
                                   << "Port may not be less than zero." << "PORT";
    QTest::newRow("file") << "fixturedb"
                          << "AUTHENTICATIONMODE=Token;SERVERNAME=s;DATABASENAME=d;DATABASEDIRECTORY=/x;"
                             "PORT=0;DATABASEFILE="
                          << "Database file is required." << "DATABASEFILE";
    // Under the second choice USERNAME and PASSWORD are visible, yet empty values pass.
    QTest::newRow("user and password may be empty")
        << "fixturedb" << "AUTHENTICATIONMODE=SQL Server Authentication;" + ok << "" << "";
    QTest::newRow("sqlite file") << "sqlite3" << "DATABASEFILE=" << "Database file is required." << "DATABASEFILE";
    // Other systems are checked by the same rules as the fixture, through their own keys (HOST
    // rather than SERVERNAME).
    QTest::newRow("postgresql port") << "postgresql9" << "HOST=h;PORT=-5;DATABASENAME=d"
                                     << "Port may not be less than zero." << "PORT";
}

// Validate reports its first failure as an EQVRException and moves the keyboard to the failing
// field.
void TestConnectionFrame::validation()
{
    QFETCH(QString, DBID);
    QFETCH(QString, Values);
    QFETCH(QString, Message);
    QFETCH(QString, Focused);
    auto frame = MakeFrame(DBID);
    // The frame is shown before the focus is set, so focusWidget below reports where Validate
    // moved it.
    frame->show();
    TQVRSettingsList values;
    values.FromText(Values);
    frame->BuildParameterEditors(&values);
    // The keyboard starts elsewhere: on the last field.
    frame->bTestConnection->setFocus();
    // Stays empty when Validate throws nothing, which matches the empty Message of passing rows.
    QString got;
    try {
        frame->Validate();
    } catch (const EQVRException &e) {
        got = e.Message();
    }
    QCOMPARE(got, Message);
    // A spin box gives the keyboard to the edit inside it.
    QWidget *focus = frame->focusWidget();
    // Walks up to the first named ancestor, so the unnamed edit inside a spin box reports the spin
    // box's name.
    while (focus && focus->objectName().isEmpty())
        focus = focus->parentWidget();
    // A passing check leaves the focus where it was put, on bTestConnection.
    QCOMPARE(focus ? focus->objectName() : QString(), Focused.isEmpty() ? QStringLiteral("bTestConnection") : Focused);
}

// With Token chosen, USERNAME is hidden. GetParameters(true) returns only the visible keys, in
// editor order, while GetParameters(false) also returns the hidden ones.
void TestConnectionFrame::readingEditors()
{
    auto frame = MakeFrame(QStringLiteral("fixturedb"));
    TQVRSettingsList values;
    values.FromText(QStringLiteral("AUTHENTICATIONMODE=Token;SERVERNAME=srv;DATABASEFILE=plain.fix;"
                                   "DATABASEDIRECTORY=/data/dir;PORT=6000;USERNAME=hidden"));
    frame->BuildParameterEditors(&values);

    TQVRSettingsList visible;
    frame->GetParameters(&visible, true);
    QCOMPARE(visible.Names(), (QStringList{"SERVERNAME", "DATABASENAME", "AUTHENTICATIONMODE", "PORT",
                                           "DATABASEFILE", "DATABASEDIRECTORY"}));
    QCOMPARE(visible.GetValue(QStringLiteral("AUTHENTICATIONMODE")), QStringLiteral("Token"));
    QCOMPARE(visible.GetValue(QStringLiteral("PORT")), QStringLiteral("6000"));
    // A bare file name comes back placed in the documents folder, through ResolveDocumentsPath.
    QCOMPARE(visible.GetValue(QStringLiteral("DATABASEFILE")), ResolveDocumentsPath(QStringLiteral("plain.fix")));
    QVERIFY(visible.GetValue(QStringLiteral("DATABASEFILE")).startsWith(GetDocumentsFolder()));
    // A directory gets one trailing '/' added.
    QCOMPARE(visible.GetValue(QStringLiteral("DATABASEDIRECTORY")), QStringLiteral("/data/dir/"));

    TQVRSettingsList all;
    frame->GetParameters(&all, false);
    QCOMPARE(all.GetValue(QStringLiteral("USERNAME")), QStringLiteral("hidden"));

    // A path keeps its folder; a directory that already ends in one delimiter gets none more.
    values.FromText(QStringLiteral("AUTHENTICATIONMODE=Token;DATABASEFILE=/abs/x.fix;DATABASEDIRECTORY=/d/"));
    frame->BuildParameterEditors(&values);
    TQVRSettingsList again;
    frame->GetParameters(&again, true);
    QCOMPARE(again.GetValue(QStringLiteral("DATABASEFILE")), QStringLiteral("/abs/x.fix"));
    QCOMPARE(again.GetValue(QStringLiteral("DATABASEDIRECTORY")), QStringLiteral("/d/"));

    // An emptied port reaches the check as empty.
    auto *port = dynamic_cast<TQVRLabeledIntegerEdit *>(frame->FindParameterEditor(QStringLiteral("PORT")));
    QVERIFY(port);
    // Clears the inner line edit directly, the way a user empties the box, rather than setting a
    // number.
    port->findChild<QLineEdit *>()->clear();
    TQVRSettingsList emptied;
    frame->GetParameters(&emptied, true);
    // The emptied key is still returned, with an empty value rather than the definition's default.
    QCOMPARE(emptied.IndexOf(QStringLiteral("PORT")) >= 0, true);
    QVERIFY(emptied.GetValue(QStringLiteral("PORT")).isEmpty());
    // DATABASENAME has no value in either list, so it is filled here to let the check pass it and
    // reach the port.
    qobject_cast<QLineEdit *>(frame->FindParameterEditor(QStringLiteral("DATABASENAME")))->setText(QStringLiteral("d"));
    try {
        frame->Validate();
        QFAIL("an empty port passed the check");
    } catch (const EQVRException &e) {
        QCOMPARE(e.Message(), QStringLiteral("Port is required."));
    }
}

// OnChange is called during BuildParameterEditors with the incoming list. It can change that list
// before the values reach the editors.
void TestConnectionFrame::valuesIntoEditors()
{
    auto frame = MakeFrame(QStringLiteral("fixturedb"));
    QStringList seen;
    // seen captures the names as given. The SERVERNAME that the handler adds then appears in its
    // editor.
    frame->OnChange = [&seen](TQVRSettingsList *List) {
        seen = List->Names();
        List->SetValue(QStringLiteral("SERVERNAME"), QStringLiteral("from handler"));
    };
    TQVRSettingsList values;
    values.FromText(QStringLiteral("PORT=abc;AUTHENTICATIONMODE=No such choice"));
    auto *port = dynamic_cast<TQVRLabeledIntegerEdit *>(frame->FindParameterEditor(QStringLiteral("PORT")));
    QVERIFY(port);
    // The port is set to 77 before building, so the test can tell "kept" from "defaulted" when
    // "abc" cannot be read as a number.
    port->SetValue(77);
    frame->BuildParameterEditors(&values);
    // The handler sees only the keys of the list, in their own order, not the frame's full
    // parameter set.
    QCOMPARE(seen, (QStringList{"PORT", "AUTHENTICATIONMODE"}));
    QCOMPARE(qobject_cast<QLineEdit *>(frame->FindParameterEditor(QStringLiteral("SERVERNAME")))->text(),
             QStringLiteral("from handler"));
    // A port that is no number keeps the value the editor had; an unknown choice falls back to the first.
    QCOMPARE(port->Value(), 77);
    QCOMPARE(qobject_cast<QComboBox *>(frame->FindParameterEditor(QStringLiteral("AUTHENTICATIONMODE")))->currentText(),
             QStringLiteral("Windows Authentication"));
    // A key missing from the list empties its edit.
    QVERIFY(qobject_cast<QLineEdit *>(frame->FindParameterEditor(QStringLiteral("DATABASENAME")))->text().isEmpty());
}

// The fixture's reInfoText encodes its line break as #13#10, and the label shows it as a newline.
void TestConnectionFrame::informationText()
{
    auto frame = MakeFrame(QString());
    frame->SetInfoVisible(true);
    frame->SetDBID(QStringLiteral("fixturedb"));
    QCOMPARE(frame->InfoLabel->Caption(), QStringLiteral("First line\nsecond line"));
    // Two lines, each far shorter than the frame: the panel fits them and no more.
    const int lineHeight = frame->InfoLabel->fontMetrics().height();
    // The lower bound is two text lines. The upper bound leaves room for margins but not for a
    // panel much taller than its text.
    QVERIFY2(frame->pInfo->height() >= 2 * lineHeight && frame->pInfo->height() < 4 * lineHeight + 16,
             qPrintable(QString::number(frame->pInfo->height())));
    // Mode 1 uses feinfotext, which the fixture leaves empty. Setting another system and then the
    // fixture again makes the frame load the fixture under the new mode.
    frame->SetMode(1);
    frame->SetDBID(QStringLiteral("sqlite3"));
    frame->SetDBID(QStringLiteral("fixturedb"));
    QVERIFY(frame->InfoLabel->Caption().isEmpty());
    // With no text the info panel collapses to zero height.
    QCOMPARE(frame->pInfo->height(), 0);
}

// The QPointer becomes null once its editor is deleted. That shows whether a type choice rebuilt
// the editors or kept them.
void TestConnectionFrame::databaseTypeChoice()
{
    auto frame = MakeFrame(QStringLiteral("fixturedb"));
    QCOMPARE(frame->cbDatabaseType->currentText(), QStringLiteral("Fixture DB"));
    QPointer<QWidget> server = frame->FindParameterEditor(QStringLiteral("SERVERNAME"));
    qobject_cast<QLineEdit *>(server.data())->setText(QStringLiteral("typed"));

    // The same type again keeps the editors and what was typed.
    frame->cbDatabaseTypeClick();
    QVERIFY(server);
    QCOMPARE(qobject_cast<QLineEdit *>(server.data())->text(), QStringLiteral("typed"));

    frame->cbDatabaseType->setCurrentIndex(frame->cbDatabaseType->findText(QStringLiteral("PostgreSQL 9 and later")));
    frame->cbDatabaseTypeClick();
    // The DBID is the definition's file name, postgresql9, not the caption shown on the list.
    QCOMPARE(frame->DBID, QStringLiteral("postgresql9"));
    QVERIFY(!server);
    auto *port = dynamic_cast<TQVRLabeledIntegerEdit *>(frame->FindParameterEditor(QStringLiteral("PORT")));
    QVERIFY(port);
    // 5432 comes from the PostgreSQL definition as the port default.
    QCOMPARE(port->Value(), 5432);
    // The rule of the earlier system stays, its key has no editor here: skipped.
    QVERIFY(frame->VisibilityRules->IndexOf(QStringLiteral("AUTHENTICATIONMODE")) >= 0);
    TQVRSettingsList values;
    // Building must not fail when a kept rule names a key with no editor. Reaching the next line
    // is the check.
    frame->BuildParameterEditors(&values);

    // A system that is not offered leaves the list without a selection.
    frame->SetDBID(QStringLiteral("mysql5"));
    QCOMPARE(frame->cbDatabaseType->currentIndex(), -1);
    // An empty DBID removes every editor.
    frame->SetDBID(QString());
    QVERIFY(frame->ParameterEditors().isEmpty());
}

// Passing over other systems on the type list (its arrow keys choose each one on the way) loses
// nothing: each system shows again what was typed for it, as typed.
void TestConnectionFrame::typedValuesComeBackWithTheirType()
{
    using namespace framesupport;
    // Starts on PostgreSQL and fills every field, then switches away and back several times with
    // ChooseType.
    auto frame = MakeFrame(QStringLiteral("postgresql9"));
    // Snapshot of all parameters, hidden ones included, as one "name=value;..." text, so any
    // change in a key, value or order shows up.
    const auto texts = [&frame] {
        TQVRSettingsList all;
        frame->GetParameters(&all, false);
        QStringList pairs;
        for (int i = 0; i < all.Count(); ++i)
            pairs.append(all.GetName(i) + u'=' + all.Values().at(i));
        return pairs.join(u';');
    };
    SetText(frame.get(), "HOST", QStringLiteral("db1"));
    SetText(frame.get(), "PORT", QStringLiteral("6000"));
    SetText(frame.get(), "DATABASENAME", QStringLiteral("repo"));
    SetText(frame.get(), "USERNAME", QStringLiteral("bob"));
    SetText(frame.get(), "PASSWORD", QStringLiteral("pw"));
    const QString postgresql = texts();
    ChooseType(frame.get(), QStringLiteral("SQLite 3"));
    SetText(frame.get(), "DATABASEFILE", QStringLiteral("repo.db"));
    ChooseType(frame.get(), QStringLiteral("PostgreSQL 9 and later"));
    QCOMPARE(texts(), postgresql);
    // An emptied number comes back empty, not as the definition's default.
    qobject_cast<QAbstractSpinBox *>(frame->FindParameterEditor(QStringLiteral("PORT")))->clear();
    ChooseType(frame.get(), QStringLiteral("SQLite 3"));
    // A bare file name stays bare: it is placed in a folder only when it is read.
    QCOMPARE(qobject_cast<QLineEdit *>(frame->FindParameterEditor(QStringLiteral("DATABASEFILE")))->text(),
             QStringLiteral("repo.db"));
    ChooseType(frame.get(), QStringLiteral("PostgreSQL 9 and later"));
    QVERIFY(qobject_cast<QAbstractSpinBox *>(frame->FindParameterEditor(QStringLiteral("PORT")))->text().isEmpty());
    // A system not chosen before shows its definition's defaults, and a group list its choice.
    ChooseType(frame.get(), QStringLiteral("Fixture DB"));
    QVERIFY(qobject_cast<QLineEdit *>(frame->FindParameterEditor(QStringLiteral("SERVERNAME")))->text().isEmpty());
    auto *mode = qobject_cast<QComboBox *>(frame->FindParameterEditor(QStringLiteral("AUTHENTICATIONMODE")));
    mode->setCurrentIndex(mode->findText(QStringLiteral("Token")));
    ChooseType(frame.get(), QStringLiteral("SQLite 3"));
    ChooseType(frame.get(), QStringLiteral("Fixture DB"));
    mode = qobject_cast<QComboBox *>(frame->FindParameterEditor(QStringLiteral("AUTHENTICATIONMODE")));
    QCOMPARE(mode->currentText(), QStringLiteral("Token"));
    QCOMPARE(VisibleKeys(*frame), (QStringList{"SERVERNAME", "DATABASENAME", "AUTHENTICATIONMODE", "PORT",
                                               "DATABASEFILE", "DATABASEDIRECTORY"}));
}

// An unknown system makes SetDBID throw. The DBID still takes the new value, and the parameter box
// stays visible but empty.
void TestConnectionFrame::missingDefinition()
{
    auto frame = MakeFrame(QStringLiteral("fixturedb"));
    QVERIFY_THROWS_EXCEPTION(EQVRException, frame->SetDBID(QStringLiteral("nosuchsystem")));
    QCOMPARE(frame->DBID, QStringLiteral("nosuchsystem"));
    QVERIFY(frame->ParameterEditors().isEmpty());
    QVERIFY(!frame->gpConnectionParameters->isHidden());
}

// Builds a stored-connection list with one PostgreSQL entry named "Sales" that carries its own
// HOST.
void TestConnectionFrame::storedConnectionChosen()
{
    TQVRDBConnectionsList stored;
    auto *connection = new TQVRStoredDBConnection(&stored);
    stored.Add(connection);
    connection->SetName(QStringLiteral("Sales"));
    connection->SetDBID(QStringLiteral("postgresql9"));
    connection->Params->SetValue(QStringLiteral("HOST"), QStringLiteral("sales.example"));
    auto frame = MakeFrame(QStringLiteral("postgresql9"));
    // The frame only points at the list; the list and its entry are locals of this test.
    frame->StoredConnections = &stored;
    qobject_cast<QLineEdit *>(frame->FindParameterEditor(QStringLiteral("HOST")))->setText(QStringLiteral("typed"));

    // Hidden: the choice is ignored.
    frame->cbStoredDatabaseConnection->addItems({QStringLiteral("<nil>"), QStringLiteral("Sales")});
    frame->cbStoredDatabaseConnection->setCurrentIndex(1);
    QCOMPARE(qobject_cast<QLineEdit *>(frame->FindParameterEditor(QStringLiteral("HOST")))->text(),
             QStringLiteral("typed"));

    frame->SetStoredConnectionVisible(true);
    // Index 0 first, so that setting index 1 is a real change. Setting the current index again
    // would send no change signal.
    frame->cbStoredDatabaseConnection->setCurrentIndex(0);
    frame->cbStoredDatabaseConnection->setCurrentIndex(1);
    QCOMPARE(frame->DBID, QStringLiteral("postgresql9"));
    QCOMPARE(frame->cbDatabaseType->currentText(), QStringLiteral("PostgreSQL 9 and later"));
    QCOMPARE(qobject_cast<QLineEdit *>(frame->FindParameterEditor(QStringLiteral("HOST")))->text(),
             QStringLiteral("sales.example"));
    // Loading a stored connection raises no message box.
    QVERIFY(FMessages.isEmpty());
}

// Error is matched as a prefix of the box text, so an empty Error, as in the unreachable-server
// row, accepts any driver message.
void TestConnectionFrame::connectionTest_data()
{
    QTest::addColumn<QString>("DBID");
    QTest::addColumn<QString>("Values");
    QTest::addColumn<QString>("Error"); // the beginning of the error box's text

    // Without a system, the driver error comes before any field check.
    QTest::newRow("no type: the driver's message first") << "" << "" << "Invalid database driver.";
    QTest::newRow("validation after the driver") << "postgresql9" << "HOST=127.0.0.1;PORT=1;DATABASENAME="
                                                 << "Database name is required.";
    QTest::newRow("unreachable server") << "postgresql9" << "HOST=127.0.0.1;PORT=1;DATABASENAME=none;USERNAME=u"
                                        << "";
}

// Each row must end in exactly one error box of kind 3, with no success text, and with the
// progress form either never created or hidden again.
void TestConnectionFrame::connectionTest()
{
    QFETCH(QString, DBID);
    QFETCH(QString, Values);
    QFETCH(QString, Error);
    auto frame = MakeFrame(DBID);
    TQVRSettingsList values;
    values.FromText(Values);
    frame->BuildParameterEditors(&values);
    frame->bTestConnectionClick();
    QCOMPARE(FMessages.size(), 1);
    QCOMPARE(FMessages.at(0).Kind, 3);
    QVERIFY2(FMessages.at(0).Text.startsWith(Error), qPrintable(FMessages.at(0).Text));
    QVERIFY(!FMessages.at(0).Text.contains(QStringLiteral("Connected successfully.")));
    QVERIFY(!ProgressForm || !ProgressForm->isVisible());
}

// A failed QVERIFY here returns only from this helper; the calling test is already marked failed
// but goes on to its own checks.
void TestConnectionFrame::FillServerValues(TFrameLoadDatabase &Frame, const TTestServer &Server, const QString &TypeName)
{
    Frame.cbDatabaseType->setCurrentIndex(Frame.cbDatabaseType->findText(TypeName));
    Frame.cbDatabaseTypeClick();
    QVERIFY(!Frame.DBID.isEmpty());
    // For Firebird the database name is Server.FirebirdName() instead of Server.Database.
    const bool firebird = Server.Prefix == TestServerPrefix(QStringLiteral("firebird"));
    TQVRSettingsList values;
    values.SetValue(QStringLiteral("HOST"), Server.Host);
    values.SetValue(QStringLiteral("PORT"), Server.Port);
    values.SetValue(QStringLiteral("DATABASENAME"), firebird ? Server.FirebirdName() : Server.Database);
    values.SetValue(QStringLiteral("USERNAME"), Server.User);
    values.SetValue(QStringLiteral("PASSWORD"), Server.Password);
    Frame.BuildParameterEditors(&values);
}

// ChecksPassword is false where a wrong password would still connect, so that second half of the
// test is skipped for that engine.
void TestConnectionFrame::connectionTestOnServer_data()
{
    QTest::addColumn<QString>("Engine");
    QTest::addColumn<QString>("TypeName");
    QTest::addColumn<bool>("ChecksPassword");
    QTest::newRow("postgresql") << "postgresql" << "PostgreSQL 9 and later" << true;
    QTest::newRow("mariadb") << "mariadb" << "MySQL / MariaDB" << true;
    // The embedded Firebird engine opens the file without checking passwords.
    QTest::newRow("firebird") << "firebird" << "Firebird 2.5 and later" << false;
}

// Needs a live server described by the environment. When none is described, SKIP_OR_FAIL reports
// what is missing.
void TestConnectionFrame::connectionTestOnServer()
{
    QFETCH(QString, Engine);
    QFETCH(QString, TypeName);
    QFETCH(bool, ChecksPassword);
    QTemporaryDir copyDir;
    TTestServer server;
    QString missing;
    // copyDir and "frame.fdb" are handed to the server setup, and copyDir lasts until the test
    // ends.
    if (!TestServerFromEnvironment(Engine, server, missing, copyDir.path(), QStringLiteral("frame.fdb")))
        SKIP_OR_FAIL(missing);
    auto frame = MakeFrame(QString());
    // Only TypeName is offered, so FillServerValues can find it on the type list.
    frame->SetAllowedDBIDs({TypeName});
    FillServerValues(*frame, server, TypeName);
    frame->bTestConnectionClick();
    QCOMPARE(FMessages.size(), 1);
    QCOMPARE(FMessages.at(0).Text, QStringLiteral("Connected successfully."));
    QCOMPARE(FMessages.at(0).Kind, 1);
    QVERIFY(ProgressForm);
    // The wait text names the target and ends with a period, but must never show the password.
    QVERIFY(ProgressForm->Message().startsWith(QStringLiteral("Testing connection to ")));
    QVERIFY(ProgressForm->Message().endsWith(u'.'));
    QVERIFY(!ProgressForm->Message().contains(server.Password));
    QVERIFY(!ProgressForm->isVisible());
    if (!ChecksPassword)
        return;

    // A wrong password on the same server: the driver's message, no success box.
    FMessages.clear();
    // The other fields stay as filled, so only the password differs from the successful run.
    qobject_cast<QLineEdit *>(frame->FindParameterEditor(QStringLiteral("PASSWORD")))
        ->setText(server.Password + QStringLiteral("-wrong"));
    frame->bTestConnectionClick();
    QCOMPARE(FMessages.size(), 1);
    QCOMPARE(FMessages.at(0).Kind, 3);
    QVERIFY(!FMessages.at(0).Text.isEmpty());
    QVERIFY(!ProgressForm->isVisible());
}

// ClickButton runs the whole search before returning, so the box and progress state can be checked
// right after it.
void TestConnectionFrame::databaseNameSearch()
{
    // The "..." button of an unreachable server: the driver's message, no list, the wait text gone.
    auto frame = MakeFrame(QStringLiteral("postgresql9"));
    TQVRSettingsList values;
    values.FromText(QStringLiteral("HOST=127.0.0.1;PORT=1;DATABASENAME=kept"));
    frame->BuildParameterEditors(&values);
    auto *name = dynamic_cast<TQVRLabeledButtonEdit *>(frame->FindParameterEditor(QStringLiteral("DATABASENAME")));
    QVERIFY(name);
    name->ClickButton();
    QCOMPARE(FMessages.size(), 1);
    QCOMPARE(FMessages.at(0).Kind, 3);
    // A failed search leaves the typed database name as it was.
    QCOMPARE(name->text(), QStringLiteral("kept"));
    QVERIFY(ProgressForm);
    // The progress form keeps its last text after it is hidden, so the search is seen to have used
    // it.
    QCOMPARE(ProgressForm->Message(), QStringLiteral("Collecting database names. Please wait...."));
    QVERIFY(!ProgressForm->isVisible());
    // A system that cannot list its databases has a plain edit.
    auto firebird = MakeFrame(QStringLiteral("firebird25"));
    QWidget *plain = firebird->FindParameterEditor(QStringLiteral("DATABASENAME"));
    QVERIFY(dynamic_cast<TQVRLabeledEdit *>(plain));
    QVERIFY(!dynamic_cast<TQVRLabeledButtonEdit *>(plain));
}

// Systems that take the server inside the database name get a "host/port:path" hint as placeholder
// and tooltip; a system with a host field gets neither.
void TestConnectionFrame::serverInDatabaseNameIsExplained_data()
{
    QTest::addColumn<QString>("dbid");
    QTest::addColumn<bool>("explained");
    QTest::newRow("firebird") << QStringLiteral("firebird25") << true;
    QTest::newRow("interbase") << QStringLiteral("interbase2009") << true;
    QTest::newRow("postgresql, which has a host field") << QStringLiteral("postgresql9") << false;
}

void TestConnectionFrame::serverInDatabaseNameIsExplained()
{
    QFETCH(QString, dbid);
    QFETCH(bool, explained);
    auto frame = MakeFrame(dbid);
    auto *name = qobject_cast<QLineEdit *>(frame->FindParameterEditor(QStringLiteral("DATABASENAME")));
    QVERIFY(name);
    QCOMPARE(name->placeholderText(), explained ? QStringLiteral("host/port:path") : QString());
    QCOMPARE(name->toolTip().contains(QLatin1String("host/port:path")), explained);
}

// Picks from the real list of database names on a PostgreSQL test server.
void TestConnectionFrame::databaseNameSearchOnServer()
{
    TTestServer server;
    QString missing;
    if (!TestServerFromEnvironment(QStringLiteral("postgresql"), server, missing))
        SKIP_OR_FAIL(missing);
    auto frame = MakeFrame(QString());
    FillServerValues(*frame, server);
    auto *name = dynamic_cast<TQVRLabeledButtonEdit *>(frame->FindParameterEditor(QStringLiteral("DATABASENAME")));
    QVERIFY(name);
    // Cleared so that the final text can only come from the pick list.
    name->setText(QString());
    QStringList offered;
    const QString wanted = server.Database;
    // ClickButton blocks in its own event loops. The nested zero timers run from there, one event
    // pass apart, so the pick list should be the active modal widget. The inner lambda records
    // what is offered, selects the wanted name if present and presses OK.
    QTimer::singleShot(0, [&offered, wanted] {
        QTimer::singleShot(0, [&offered, wanted] {
            auto *form = qobject_cast<TFormPickList *>(QApplication::activeModalWidget());
            QVERIFY(form);
            QCOMPARE(form->windowTitle(), QStringLiteral("Select a database"));
            for (int i = 0; i < form->ListBox->count(); ++i)
                offered.append(form->ListBox->item(i)->text());
            const auto found = form->ListBox->findItems(wanted, Qt::MatchExactly);
            if (!found.isEmpty()) {
                form->ListBox->setCurrentItem(found.first());
                found.first()->setSelected(true);
            }
            form->bOK->click();
        });
    });
    name->ClickButton();
    // If a box was raised, its text becomes the failure message.
    QVERIFY2(FMessages.isEmpty(), FMessages.isEmpty() ? "" : qPrintable(FMessages.at(0).Text));
    QVERIFY(offered.contains(wanted));
    QStringList sorted = offered;
    // The offered names must already be in case-insensitive order.
    std::sort(sorted.begin(), sorted.end(), [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    QCOMPARE(offered, sorted);
    QCOMPARE(name->text(), wanted);
    QVERIFY(!ProgressForm->isVisible());
}

// The same cancellation runs once through the test button and once through the database-name
// search button.
void TestConnectionFrame::cancelledWaitIsToldAsSuch_data()
{
    QTest::addColumn<bool>("Search");
    QTest::newRow("connection test") << false;
    QTest::newRow("database name search") << true;
}

// A server that takes the connection and never answers: Escape during the wait ends it at once,
// told as cancelled in the information box, not as a failure; no success is claimed and no list
// of names is offered.
void TestConnectionFrame::cancelledWaitIsToldAsSuch()
{
    QFETCH(bool, Search);
    // A local server that accepts the connection and never answers, on a port it reports.
    auto server = std::make_unique<TSilentServer>(false);
    QVERIFY(server->Port > 0);
    auto frame = MakeFrame(QStringLiteral("postgresql9"));
    TQVRSettingsList values;
    values.FromText(QStringLiteral("HOST=127.0.0.1;PORT=%1;DATABASENAME=repository;USERNAME=u").arg(server->Port));
    frame->BuildParameterEditors(&values);
    // Escape is sent to the frame 800 ms after the wait starts, from inside the event loop that
    // the click runs.
    QTimer::singleShot(800, [&] { QTest::keyClick(frame.get(), Qt::Key_Escape); });
    bool listShown = false;
    // Polls every 50 ms. Any pick list that appears is cancelled and recorded, so a wrong outcome
    // fails the check instead of blocking the test.
    QTimer watch;
    watch.setInterval(50);
    connect(&watch, &QTimer::timeout, [&listShown] {
        if (auto *list = qobject_cast<TFormPickList *>(QApplication::activeModalWidget())) {
            listShown = true;
            list->bCancel->click();
        }
    });
    watch.start();
    QElapsedTimer waited;
    waited.start();
    if (Search)
        dynamic_cast<TQVRLabeledButtonEdit *>(frame->FindParameterEditor(QStringLiteral("DATABASENAME")))->ClickButton();
    else
        frame->bTestConnectionClick();
    // The wait must end well before any driver timeout: under 3000 ms from the click, of which 800
    // ms are the delay before Escape.
    QVERIFY2(waited.elapsed() < 3000, qPrintable(QString::number(waited.elapsed())));
    QCOMPARE(FMessages.size(), 1);
    // The single box carries the shared cancellation text at kind 1, the kind a success uses here,
    // not the error kind 3.
    QCOMPARE(FMessages.at(0).Text, ConnectCancelledText);
    QCOMPARE(FMessages.at(0).Kind, 1);
    QVERIFY(!listShown);
    QVERIFY(!ProgressForm->isVisible());
    // The server is removed first, and then the test waits up to 20 s for opens still under way to
    // finish, so none carries over into later tests.
    server.reset();
    QTRY_COMPARE_WITH_TIMEOUT(TQtSqlConnection::OpensUnderWay(), 0, 20000);
}

// Creates the application and runs every private slot of TestConnectionFrame. The moc include
// supplies the Q_OBJECT code for this file's class.
QTEST_MAIN(TestConnectionFrame)
#include "tst_connectionframe.moc"
