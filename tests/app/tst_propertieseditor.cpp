/*
 * Qt Test cases for TPropertiesEditor, a panel that creates one editor widget per item given to
 * AddItem, lays them out in columns and rows, and binds them to a TQVRNamedObject passed to
 * SetObject. TTestObject keeps its properties in a map, appends every write to Writes and reports
 * each property as editable, read-only or not available. Tests can therefore check what the panel
 * shows, hides, disables and writes back. The cases cover the static width and label arithmetic,
 * widget positions, value round trips per editor kind, the order of change callbacks and rebuilds,
 * refusals and focus.
 */
#include "zButtonEdit.h"
#include "zDateUtils.h"
#include "zDialogs.h"
#include "zNamedObject.h"
#include "zPropertiesEditor.h"
#include "zQVRException.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMap>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTest>
#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>

namespace
{
// An object whose properties live in a map; "Locked" is read-only and "Hidden" not available.
class TTestObject : public TQVRNamedObject
{
public:
    QVR_CLASS(TTestObject)
    explicit TTestObject(TQVRObject *Owner = nullptr) : TQVRNamedObject(Owner) {}

    // Properties never set read back as an empty string, QMap::value's default.
    QMap<QString, QString> Values;
    // One "name=value" entry per SetPropertyValue call, also when the value is unchanged, so tests
    // can tell whether the panel wrote at all.
    QStringList Writes;
    // Tests append to these two lists to change a property's access for a single case.
    QStringList ReadOnly{QStringLiteral("Locked")};
    QStringList Missing{QStringLiteral("Hidden")};

    QString GetPropertyValue(const QString &PropName) const override { return Values.value(PropName); }
    void SetPropertyValue(const QString &PropName, const QString &Value) override
    {
        Writes.append(PropName + "=" + Value);
        Values[PropName] = Value;
    }
    // ReadOnly is checked before Missing, so a name in both lists reads as read-only.
    TPropertyAccess GetPropertyAccess(const QString &PropName) const override
    {
        if (ReadOnly.contains(PropName))
            return paReadOnly;
        if (Missing.contains(PropName))
            return paNotAvailable;
        return paEditable;
    }
};
} // namespace

QVR_CLASS_IMPL(TTestObject, TQVRNamedObject)

class TestPropertiesEditor : public QObject
{
    Q_OBJECT

private:
    // Message texts shown during the current test, in order; init clears it.
    QStringList FErrors;

private slots:
    void init()
    {
        FErrors.clear();
        // Every message box is answered with 1, and only its text is kept.
        SetMessageDialogHook([this](const QString &, const QString &, const QString &Message, int) {
            FErrors << Message;
            return 1;
        });
    }
    // Set to an empty function after each test, so the lambda capturing this does not outlive the
    // test.
    void cleanup() { SetMessageDialogHook({}); }

    // The column widths follow the 32 pixels between columns named in the layout test: (500 - 32)
    // / 2 = 234, and (300 - 2 * 32) / 3 = 78.67, kept as 78; one column takes the whole panel.
    // EditorWidth depends on the column width alone.
    void columnArithmetic_data()
    {
        QTest::addColumn<int>("PanelWidth");
        QTest::addColumn<int>("Columns");
        QTest::addColumn<int>("ColumnWidth");
        QTest::addColumn<int>("EditorWidth");
        QTest::newRow("two columns of 500") << 500 << 2 << 234 << 140;
        QTest::newRow("one column") << 500 << 1 << 500 << 300;
        QTest::newRow("three columns, rounded up") << 300 << 3 << 78 << 47;
        QTest::newRow("rounded down") << 101 << 1 << 101 << 61;
    }
    void columnArithmetic()
    {
        QFETCH(int, PanelWidth);
        QFETCH(int, Columns);
        QFETCH(int, ColumnWidth);
        QFETCH(int, EditorWidth);
        QCOMPARE(TPropertiesEditor::ColumnWidth(PanelWidth, Columns), ColumnWidth);
        QCOMPARE(TPropertiesEditor::EditorWidth(ColumnWidth), EditorWidth);
    }

    // A second item's caption follows a comma in lower case, so "Port Number" becomes "port
    // number", and the label ends in a colon. A second item without a caption adds nothing, and no
    // caption at all gives no colon either.
    void rowLabel_data()
    {
        QTest::addColumn<QString>("First");
        QTest::addColumn<QString>("Second");
        QTest::addColumn<bool>("HasSecond");
        QTest::addColumn<QString>("Label");
        QTest::newRow("one item") << "Host" << "" << false << "Host:";
        QTest::newRow("two items") << "Host" << "Port Number" << true << "Host, port number:";
        QTest::newRow("second without caption") << "Host" << "" << true << "Host:";
        QTest::newRow("no caption") << "" << "" << false << "";
    }
    void rowLabel()
    {
        QFETCH(QString, First);
        QFETCH(QString, Second);
        QFETCH(bool, HasSecond);
        QFETCH(QString, Label);
        QCOMPARE(TPropertiesEditor::RowLabelText(First, Second, HasSecond), Label);
    }

    // Two columns in a panel of 500: columns of 234 with 32 between them, editors of 140 at the
    // right of each column; two items on one row share the width, pickers leave room for their
    // button, a check box stands at the column's left and names itself.
    void layout()
    {
        TPropertiesEditor editor;
        editor.resize(500, 400);
        // Both items sit on column 1, row 1, so they share one label and one editor width.
        editor.AddItem(1, 1, 0, "Host", "Host", ekEdit, "");
        editor.AddItem(1, 1, 0, "Port", "Port", ekEdit, "");
        editor.AddItem(1, 2, 0, "File", "File", ekFilePicker, "");
        editor.AddItem(1, 3, 0, "Active", "Active", ekCheckBox, "");
        editor.AddItem(2, 1, 0, "Notes", "Notes", ekButtonEdit, "");
        TTestObject object;
        int rebuilt = 0;
        // SetObject rebuilds the panel once, counted here.
        editor.OnRebuilt = [&](TPropertiesEditor *) { ++rebuilt; };
        editor.SetObject(&object);
        QCOMPARE(rebuilt, 1);
        // With an object set the caption is empty; without one it reads "No object selected.".
        QCOMPARE(editor.Caption(), QString());

        QCOMPARE(editor.ItemLabel(0)->text(), QStringLiteral("Host, port:"));
        QVERIFY(!editor.ItemLabel(0)->isHidden());
        QCOMPARE(editor.ItemLabel(0)->x(), 0);
        QVERIFY(editor.ItemLabel(1)->isHidden());
        // The editor area starts at 234 - 140 = 94; the two editors split 140 into 70 each, the
        // second at 94 + 70 = 164.
        QCOMPARE(editor.Editor(0)->geometry().left(), 94);
        QCOMPARE(editor.Editor(0)->width(), 70);
        QCOMPARE(editor.Editor(1)->geometry().left(), 164);
        QCOMPARE(editor.Editor(1)->width(), 70);
        QCOMPARE(editor.Editor(0)->y(), 0);

        // Rows are spaced the editor height plus 2 apart.
        const int row2 = editor.Editor(1)->height() + 2;
        QCOMPARE(editor.Editor(2)->y(), row2);
        QCOMPARE(editor.Editor(2)->x(), 94);
        // ButtonRoom is kept free beside the picker for its button.
        QCOMPARE(editor.Editor(2)->width(), 140 - TPropertiesEditor::ButtonRoom);
        QCOMPARE(editor.ItemLabel(2)->text(), QStringLiteral("File:"));

        auto *check = qobject_cast<QCheckBox *>(editor.Editor(3));
        QVERIFY(check);
        QCOMPARE(check->text(), QStringLiteral("Active"));
        QCOMPARE(check->x(), 0);
        // The check box takes the next row at the column's left edge, its caption on the box
        // instead of a label.
        QCOMPARE(check->y(), row2 + editor.Editor(2)->height() + 2);
        QVERIFY(editor.ItemLabel(3)->isHidden());

        // The second column starts at 234 + 32 = 266, and its editor is again 94 further in.
        QCOMPARE(editor.Editor(4)->x(), 266 + 94);
        QCOMPARE(editor.Editor(4)->y(), 0);
        QCOMPARE(editor.Editor(4)->width(), 140 - TPropertiesEditor::ButtonRoom);
        QCOMPARE(editor.ItemLabel(4)->x(), 266);
        for (int i = 0; i < editor.ItemCount(); ++i)
            QVERIFY2(!editor.Editor(i)->isHidden(), qPrintable(editor.Item(i)->Name));
    }

    // A property the object does not have hides its item and the rows below close up; a
    // read-only one is shown disabled. Without an object the panel shows its empty text only.
    void visibilityAndAccess()
    {
        TPropertiesEditor editor;
        editor.resize(400, 300);
        editor.AddItem(1, 1, 0, "Name", "Name", ekEdit, "");
        editor.AddItem(1, 2, 0, "Hidden", "Hidden", ekEdit, "");
        editor.AddItem(1, 3, 0, "Locked", "Locked", ekEdit, "");
        editor.AddItem(1, 4, 0, "Flag", "Flag", ekCheckBox, "");
        TTestObject object;
        // Flag joins Locked as read-only.
        object.ReadOnly << "Flag";
        QCOMPARE(editor.Caption(), QStringLiteral("No object selected."));
        editor.SetObject(&object);
        QVERIFY(editor.Editor(1)->isHidden());
        QVERIFY(editor.ItemLabel(1)->isHidden());
        // Hidden's row closes up, so Locked sits one row below Name.
        QCOMPARE(editor.Editor(2)->y(), editor.Editor(0)->height() + 2);
        QVERIFY(!editor.Editor(2)->isHidden());
        QVERIFY(!editor.Editor(2)->isEnabled());
        QVERIFY(editor.Editor(0)->isEnabled());
        // A read-only flag cannot be ticked either.
        QVERIFY(!editor.Editor(3)->isEnabled());

        object.Values["Name"] = "orders";
        // Detaching hides everything and clears the edit, so the value set on the object just
        // before is not shown.
        editor.SetObject(nullptr);
        QCOMPARE(editor.Caption(), QStringLiteral("No object selected."));
        for (int i = 0; i < editor.ItemCount(); ++i) {
            QVERIFY(editor.Editor(i)->isHidden());
            QVERIFY(editor.ItemLabel(i)->isHidden());
        }
        QCOMPARE(qobject_cast<QLineEdit *>(editor.Editor(0))->text(), QString());
        QCOMPARE(editor.EditedObject(), nullptr);
        // Showing, hiding and detaching wrote nothing to the object here.
        QVERIFY(object.Writes.isEmpty());
    }

    // Each kind of editor shows a property's text and gives the same text back.
    void valueTexts_data()
    {
        QTest::addColumn<int>("Kind");
        QTest::addColumn<QString>("Items");
        QTest::addColumn<QString>("Stored");
        QTest::addColumn<QString>("Shown");
        QTest::newRow("edit") << int(ekEdit) << "" << "Orders" << "Orders";
        QTest::newRow("editable combo") << int(ekCombo) << "a,b" << "free text" << "free text";
        QTest::newRow("list") << int(ekList) << "Direct,Tns name" << "Tns name" << "Tns name";
        QTest::newRow("list without the value") << int(ekList) << "Direct,Tns name" << "tns name" << "";
        QTest::newRow("spin") << int(ekSpin) << "" << "-42" << "-42";
        QTest::newRow("memo") << int(ekMemo) << "" << "line 1\r\nline 2" << "line 1\r\nline 2";
        QTest::newRow("check box yes") << int(ekCheckBox) << "" << "yes" << "1";
        QTest::newRow("check box no") << int(ekCheckBox) << "" << "No" << "0";
        QTest::newRow("file picker") << int(ekFilePicker) << "" << "/tmp/a.db" << "/tmp/a.db";
        QTest::newRow("button edit") << int(ekButtonEdit) << "" << "x" << "x";
        QTest::newRow("directory picker") << int(ekDirectoryPicker) << "" << "/tmp/" << "/tmp/";
        QTest::newRow("date and time") << int(ekDateTime) << "" << "2024-02-29 13:14:15" << "2024-02-29 13:14:15";
        QTest::newRow("date") << int(ekDate) << "" << "2024-02-29 13:14:15" << "2024-02-29 13:14:15";
        QTest::newRow("time") << int(ekTime) << "" << "2024-02-29 13:14:15" << "2024-02-29 13:14:15";
        QTest::newRow("image combo") << int(ekImageCombo) << "Tables,*Tables.Orders,Tables.Lines" << "Orders"
                                     << "Orders";
        QTest::newRow("image combo without the value") << int(ekImageCombo) << "Tables,*Tables.Orders" << "Lines"
                                                       << "";
        QTest::newRow("button edit with its own button") << int(ekButtonEditEx) << "" << "y" << "y";
        QTest::newRow("check list") << int(ekCheckList) << "a,b,c" << "c,a" << "a,c";
        QTest::newRow("check list, unknown entry") << int(ekCheckList) << "a,b,c" << "d" << "";
    }
    void valueTexts()
    {
        QFETCH(int, Kind);
        QFETCH(QString, Items);
        QFETCH(QString, Stored);
        QFETCH(QString, Shown);
        TPropertiesEditor editor;
        editor.resize(400, 300);
        editor.AddItem(1, 1, 0, "Value", "Value", Kind, Items);
        TTestObject object;
        object.Values["Value"] = Stored;
        editor.SetObject(&object);
        QCOMPARE(editor.EditorValue(0), Shown);
        // Tab never types into a memo: it moves on.
        if (auto *memo = qobject_cast<QPlainTextEdit *>(editor.Editor(0)))
            QVERIFY(memo->tabChangesFocus());
        // Leaving the editor writes back what it shows.
        editor.StoreEditorValue(editor.Editor(0));
        // For a row that shows nothing, the empty text is what gets stored.
        QCOMPARE(object.Values.value("Value"), Shown);
    }

    // Each entry shows the last dot-separated part of its item, so "Tables.Orders" reads as Orders
    // and "Views.x.Recent" as Recent; the item with a leading '*' has an icon and the plain first
    // item none.
    void imageComboEntries()
    {
        TPropertiesEditor editor;
        editor.AddItem(1, 1, 0, "Object", "Object", ekImageCombo, "Tables,*Tables.Orders,Views.x.Recent");
        auto *combo = qobject_cast<QComboBox *>(editor.Editor(0));
        QCOMPARE(combo->count(), 3);
        QCOMPARE(combo->itemText(0), QStringLiteral("Tables"));
        QVERIFY(combo->itemIcon(0).isNull());
        QCOMPARE(combo->itemText(1).trimmed(), QStringLiteral("Orders"));
        QVERIFY(!combo->itemIcon(1).isNull());
        QCOMPARE(combo->itemText(2).trimmed(), QStringLiteral("Recent"));
        // Indented by the number of dots.
        QVERIFY(combo->itemText(2).indexOf('R') > combo->itemText(1).indexOf('O'));
        // Even one dot already indents the text.
        QVERIFY(combo->itemText(1).indexOf('O') > 0);
    }

    void emptyDateIsNow()
    {
        TPropertiesEditor editor;
        editor.AddItem(1, 1, 0, "Created", "Created", ekDateTime, "");
        TTestObject object;
        editor.SetObject(&object);
        // The property is unset, so the date editor starts from the current time; five seconds
        // allow for a slow run.
        const QDateTime shown = ISOTextToDateTime(editor.EditorValue(0));
        QVERIFY(qAbs(shown.secsTo(QDateTime::currentDateTime())) < 5);
    }

    // Leaving an editor always writes its value; only a change asks first and rebuilds.
    void storeSemantics()
    {
        TPropertiesEditor editor;
        editor.resize(400, 300);
        editor.AddItem(1, 1, 0, "Name", "Name", ekEdit, "");
        TTestObject object;
        object.Values["Name"] = "orders";
        QStringList events;
        editor.OnBeforeChange = [&](TPropertiesEditor *, TQVRNamedObject *Object, const QString &PropName,
                                    const QString &NewValue) {
            QCOMPARE(Object, &object);
            events << "before " + PropName + "=" + NewValue;
        };
        editor.OnAfterChange = [&](TPropertiesEditor *, TQVRNamedObject *, const QString &PropName, const QString &Value) {
            events << "after " + PropName + "=" + Value;
        };
        editor.OnRebuilt = [&](TPropertiesEditor *) { events << "rebuilt"; };
        editor.SetObject(&object);
        // The rebuild from SetObject is cleared so only the stores below are counted.
        events.clear();

        // An unchanged value is still written once, with only the after-change callback: no
        // before-change and no rebuild.
        editor.StoreEditorValue(editor.Editor(0));
        QCOMPARE(object.Writes, QStringList{"Name=orders"});
        QCOMPARE(events, QStringList{"after Name=orders"});

        events.clear();
        qobject_cast<QLineEdit *>(editor.Editor(0))->setText("lines");
        // A changed value runs before-change, the write, after-change and a rebuild, in that
        // order.
        editor.StoreEditorValue(editor.Editor(0));
        QCOMPARE(object.Values.value("Name"), QStringLiteral("lines"));
        QCOMPARE(events, (QStringList{"before Name=lines", "after Name=lines", "rebuilt"}));
    }

    // A refused value is not written; leaving the editor shows why and puts the stored value back.
    void refusedValue()
    {
        TPropertiesEditor editor;
        editor.resize(400, 300);
        editor.AddItem(1, 1, 0, "Name", "Name", ekEdit, "");
        TTestObject object;
        object.Values["Name"] = "orders";
        editor.OnBeforeChange = [](TPropertiesEditor *, TQVRNamedObject *, const QString &, const QString &Value) {
            if (Value.isEmpty())
                throw EQVRException("A name is required.");
        };
        editor.SetObject(&object);
        auto *edit = qobject_cast<QLineEdit *>(editor.Editor(0));
        edit->clear();
        // Called directly, StoreEditorValue lets the callback's exception out before any write.
        QVERIFY_THROWS_EXCEPTION(EQVRException, editor.StoreEditorValue(edit));
        QVERIFY(object.Writes.isEmpty());

        QFocusEvent leave(QEvent::FocusOut, Qt::TabFocusReason);
        // The focus-out path catches the same exception, shows its text through the message hook
        // and puts back the stored "orders".
        QCoreApplication::sendEvent(edit, &leave);
        QCOMPARE(FErrors, QStringList{"A name is required."});
        QVERIFY(object.Writes.isEmpty());
        QCOMPARE(edit->text(), QStringLiteral("orders"));
    }

    // A change can make other properties appear: the panel is rebuilt after it.
    void changeRebuilds()
    {
        TPropertiesEditor editor;
        editor.resize(400, 300);
        editor.AddItem(1, 1, 0, "Type", "Type", ekList, "File,Server");
        editor.AddItem(1, 2, 0, "Host", "Host", ekEdit, "");
        TTestObject object;
        object.Values["Type"] = "File";
        object.Missing << "Host";
        editor.SetObject(&object);
        QVERIFY(editor.Editor(1)->isHidden());
        // Set after SetObject so the first build keeps Host missing; after a change it makes Host
        // available unless the new type is File.
        editor.OnAfterChange = [&](TPropertiesEditor *, TQVRNamedObject *, const QString &, const QString &Value) {
            object.Missing.clear();
            if (Value == QLatin1String("File"))
                object.Missing << "Host";
        };
        auto *combo = qobject_cast<QComboBox *>(editor.Editor(0));
        combo->setCurrentIndex(1);
        // setCurrentIndex does not emit activated, which Qt sends only on user interaction, so the
        // test emits it itself to make the panel store the choice.
        emit combo->activated(1);
        QCOMPARE(object.Values.value("Type"), QStringLiteral("Server"));
        // The rebuild after the change shows Host.
        QVERIFY(!editor.Editor(1)->isHidden());
    }

    // A button edit's "..." button carries the property name and reports its item.
    void itemButton()
    {
        TPropertiesEditor editor;
        editor.resize(400, 300);
        editor.AddItem(1, 1, 0, "Script", "ScriptFile", ekButtonEdit, "");
        TTestObject object;
        editor.SetObject(&object);
        auto *edit = qobject_cast<TQVRButtonEdit *>(editor.Editor(0));
        QVERIFY(edit);
        // The button's object name is "btn" followed by the property name.
        QCOMPARE(edit->BoundButton()->objectName(), QStringLiteral("btnScriptFile"));
        QString reported;
        editor.OnItemButtonClick = [&](TPropertiesEditor *, const QString &PropName, const QString &Caption,
                                       TQVRNamedObject *Object) {
            QCOMPARE(Object, &object);
            reported = PropName + "|" + Caption;
        };
        edit->BoundButton()->click();
        // The callback receives the property name, then the caption.
        QCOMPARE(reported, QStringLiteral("ScriptFile|Script"));
        QVERIFY(editor.FindItem("ScriptFile"));
        // FindItem matches names case-sensitively.
        QCOMPARE(editor.FindItem("scriptfile"), nullptr);
    }

    // Typing into an editor and switching the object keeps the text with the object it was
    // typed for.
    void switchingObjectsKeepsTyping()
    {
        TTestObject first, second;
        QWidget window;
        // Parented to the window so it is shown with it and destroyed by it.
        auto *editor = new TPropertiesEditor(&window);
        editor->resize(400, 300);
        editor->AddItem(1, 1, 0, "Name", "Name", ekEdit, "");
        window.show();
        QApplicationPrivateActivate(&window);
        first.Values["Name"] = "orders";
        second.Values["Name"] = "lines";
        editor->SetObject(&first);
        auto *edit = qobject_cast<QLineEdit *>(editor->Editor(0));
        edit->setFocus();
        // The edit must hold focus for the switch to treat its text as typed.
        QTRY_VERIFY(edit->hasFocus());
        edit->setText("order lines");
        // Switching stores the focused edit's text into the first object before loading the
        // second, which is read but not written.
        editor->SetObject(&second);
        QCOMPARE(first.Values.value("Name"), QStringLiteral("order lines"));
        QCOMPARE(second.Values.value("Name"), QStringLiteral("lines"));
        QCOMPARE(edit->text(), QStringLiteral("lines"));
        QVERIFY(second.Writes.isEmpty());
        // Detached before the test objects go out of scope.
        editor->SetObject(nullptr);
    }

    // Focusing the panel passes the focus on to its first editor that can take it.
    void focusGoesToFirstEditor()
    {
        TTestObject object;
        object.Missing << "Hidden";
        QWidget window;
        auto *editor = new TPropertiesEditor(&window);
        editor->resize(400, 300);
        editor->AddItem(1, 1, 0, "Hidden", "Hidden", ekEdit, "");
        editor->AddItem(1, 2, 0, "Locked", "Locked", ekEdit, "");
        editor->AddItem(1, 3, 0, "Name", "Name", ekEdit, "");
        window.show();
        QApplicationPrivateActivate(&window);
        editor->SetObject(&object);
        editor->setFocus();
        // Hidden is missing and Locked read-only, so the first editor that can take the focus is
        // Name's, Editor(2).
        QTRY_VERIFY(editor->Editor(2)->hasFocus());
        editor->SetObject(nullptr);
    }

    void unknownKind()
    {
        TPropertiesEditor editor;
        // A kind AddItem does not accept throws, and no item is left behind.
        QVERIFY_THROWS_EXCEPTION(EQVRException, editor.AddItem(1, 1, 0, "X", "X", 13, ""));
        QCOMPARE(editor.ItemCount(), 0);
    }

private:
    // Focus calls take effect only in an active window, so this activates the window and waits for
    // it.
    static void QApplicationPrivateActivate(QWidget *Window)
    {
        Window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Window));
    }
};

QTEST_MAIN(TestPropertiesEditor)
#include "tst_propertieseditor.moc"
