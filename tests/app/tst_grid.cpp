/*
 * Exercises TQVRGrid end to end: each test slot builds a fresh window holding an eight-column grid
 * bound to a list of three map-backed rows, drives it with focus changes, key presses, button
 * clicks and direct calls, and checks the row values, the event log and the editor state that
 * result. init routes the message hook into FErrors and the two change callbacks into FEvents, so
 * tests read refusals and stores from those logs. cleanup deletes the window, and with it the
 * grid, before freeing the rows and clearing the hook. A few tests also reach DrawColorBox,
 * SplitGridItems and the registry directly.
 */
#include "zDialogs.h"
#include "zGrid.h"
#include "zQVRException.h"
#include "zRegistryUtils.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMap>
#include <QPainter>
#include <QTest>
#include <QCoreApplication>
#include <QModelIndex>
#include <QPoint>
#include <QPointer>
#include <QRect>

namespace
{
// A row whose properties live in a map; "Locked" is read-only and "Hidden" not available.
class TTestRow : public TQVRNamedObject
{
public:
    QVR_CLASS(TTestRow)
    explicit TTestRow(TQVRObject *Owner = nullptr) : TQVRNamedObject(Owner) {}

    // Every property's text as the grid reads and writes it; a name missing from the map reads as
    // an empty string, since QMap::value returns a default-constructed value.
    QMap<QString, QString> Values;
    // One "Prop=Value" entry per store, in call order, so a test can tell that a store happened
    // exactly once even when it fired no events.
    QStringList Writes;

    QString GetPropertyValue(const QString &PropName) const override { return Values.value(PropName); }
    void SetPropertyValue(const QString &PropName, const QString &Value) override
    {
        // Logged before the map changes, so a store whose new text equals the old still shows up
        // here.
        Writes.append(PropName + "=" + Value);
        Values[PropName] = Value;
    }
    TPropertyAccess GetPropertyAccess(const QString &PropName) const override
    {
        // Only these two names are restricted; every other name, including ones absent from
        // Values, is editable, which is why columns 0 to 3, 6 and 7 open editors.
        if (PropName == QLatin1String("Locked"))
            return paReadOnly;
        if (PropName == QLatin1String("Hidden"))
            return paNotAvailable;
        return paEditable;
    }
};

// A second row class, so that the RowClass filter in loadRows can be seen to show only rows of
// this class and drop the plain TTestRow ones.
class TOtherRow : public TTestRow
{
public:
    QVR_CLASS(TOtherRow)
    explicit TOtherRow(TQVRObject *Owner = nullptr) : TTestRow(Owner) {}
};
} // namespace

QVR_CLASS_IMPL(TTestRow, TQVRNamedObject)
QVR_CLASS_IMPL(TOtherRow, TTestRow)

// Columns: 0 Name (edit), 1 Count (integer), 2 Mode (list), 3 Active (check box), 4 Locked (edit),
// 5 Hidden (edit), 6 Kind (combo), 7 Colour (colour picker).
class TestGrid : public QObject
{
    Q_OBJECT

private:
    // Parent of the grid, of its side buttons and of any extra widgets a test adds; deleting it in
    // cleanup removes them all.
    QWidget *FWindow = nullptr;
    // Set to null by destroyedWithAnOpenEditor after it deletes the grid itself.
    TQVRGrid *FGrid = nullptr;
    // Owns the row objects; the grid only points at it through Objects, and cleanup frees the rows
    // with FreeAll.
    TQVRNamedObjectsList FList;
    // Messages the hook was asked to show, such as "Not allowed." when OnCellChanging throws.
    QStringList FErrors;
    // "changing Prop=text" entries from OnCellChanging and "changed column old->new" entries from
    // OnCellValueChanged, in the order they fired.
    QStringList FEvents;

    // The static_cast holds for every row the tests add, since TOtherRow derives from TTestRow.
    TTestRow *Row(int Index) const { return static_cast<TTestRow *>(FList.Items(Index)); }

    // Fills all eight columns so no cell starts empty; "Locked" repeats the name so each row's
    // read-only text differs.
    void AddRow(const QString &Name, const QString &Count, const QString &Mode = "Fast", const QString &Active = "No")
    {
        auto *row = new TTestRow();
        row->Values = {{"Name", Name}, {"Count", Count}, {"Mode", Mode}, {"Active", Active},
                       {"Locked", "locked " + Name}, {"Hidden", "hidden"}, {"Kind", "A"}, {"Colour", "clRed"}};
        FList.Add(row);
    }

    // Focuses a cell and lets the posted start of the edit run.
    void FocusCell(int Row, int Column)
    {
        FGrid->SetFocusedCell(FGrid->Node(Row), Column);
        // Two turns of the event loop, because every caller reads EditLink()->Editor() right
        // afterwards and the editor has to exist by then.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    // The view's current index, which tests compare with the cell a key or button should land on.
    QModelIndex Current() const { return FGrid->currentIndex(); }

private slots:
    void init()
    {
        FErrors.clear();
        FEvents.clear();
        // Records the message and answers 1, so a refusal never waits for a person and the test
        // can check what would have been shown.
        SetMessageDialogHook([this](const QString &, const QString &, const QString &message, int) {
            FErrors.append(message);
            return 1;
        });
        FWindow = new QWidget;
        FWindow->resize(700, 400);
        FGrid = new TQVRGrid(FWindow);
        FGrid->AddColumn("Name", "Name", 100, gckEdit, "", "");
        FGrid->AddColumn("Count", "Count", 60, gckInteger, "", "");
        FGrid->AddColumn("Mode", "Mode", 60, gckList, "Fast,Slow", "");
        FGrid->AddColumn("Active", "Active", 50, gckCheckBox, "", "");
        FGrid->AddColumn("Locked", "Locked", 80, gckEdit, "", "");
        FGrid->AddColumn("Hidden", "Hidden", 60, gckEdit, "", "");
        FGrid->AddColumn("Kind", "Kind", 60, gckCombo, "A,B", "");
        FGrid->AddColumn("Colour", "Colour", 60, gckColor, "", "");
        // Grid at 10,10 and 600 x 300; when side buttons show, buttonsBesideTheGrid expects the
        // width to drop to 575 and the buttons to sit at x 589.
        FGrid->setGeometry(10, 10, 600, 300);
        AddRow("alpha", "9");
        AddRow("Beta", "10");
        AddRow("gamma", "-1");
        // Objects is set before LoadRows, which builds the rows from the list as it is at that
        // moment.
        FGrid->Objects = &FList;
        FGrid->LoadRows();
        // Runs before the value is stored; throwing EQVRException refuses the text, which
        // storingValues shows leaves the old value, reports the message and keeps the editor open.
        FGrid->OnCellChanging = [this](TQVRGrid *, TQVRNamedObject *, const QString &prop, const QString &text) {
            FEvents.append("changing " + prop + "=" + text);
            if (text == QLatin1String("refused"))
                throw EQVRException("Not allowed.");
        };
        // Runs only after a store that changed the text, with the old and the new text of the
        // cell.
        FGrid->OnCellValueChanged = [this](TQVRBaseGrid *, TGridNode *, int column, const QString &oldText,
                                           const QString &newText) {
            FEvents.append(QStringLiteral("changed %1 %2->%3").arg(column).arg(oldText, newText));
        };
        FWindow->show();
        // Focus and hasFocus checks in the tests only behave once the window is active, hence the
        // wait.
        QApplication::setActiveWindow(FWindow);
        QVERIFY(QTest::qWaitForWindowActive(FWindow));
    }

    void cleanup()
    {
        // The window goes first, taking the grid and its buttons with it, so nothing still bound
        // to FList is left when the rows are freed.
        delete FWindow;
        FWindow = nullptr;
        FList.FreeAll();
        // An empty hook, so a later test's messages don't land in this object's FErrors.
        SetMessageDialogHook({});
    }

    // One row per editor kind; columns 4 and 5 are read-only, and the combo in column 6 is covered
    // by the key tests.
    void editableCellOpensItsEditor_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("editorClass");
        QTest::newRow("edit") << 0 << "QLineEdit";
        QTest::newRow("integer") << 1 << "TQVRIntegerEdit";
        QTest::newRow("list") << 2 << "QComboBox";
        QTest::newRow("check box") << 3 << "QCheckBox";
        QTest::newRow("colour") << 7 << "TQVRColorPickerEx";
    }
    void editableCellOpensItsEditor()
    {
        QFETCH(int, column);
        QFETCH(QString, editorClass);
        FocusCell(0, column);
        QVERIFY(FGrid->IsEditing());
        // inherits accepts subclasses too, so any editor derived from the named class passes.
        QVERIFY(FGrid->EditLink()->Editor()->inherits(editorClass.toLatin1()));
        QVERIFY(FGrid->EditLink()->Editor()->isVisible());
    }

    void destroyedWithAnOpenEditor_data()
    {
        QTest::addColumn<int>("column");
        QTest::newRow("edit") << 0;
        QTest::newRow("list") << 2;
        QTest::newRow("combo with its line edit") << 6;
    }
    void destroyedWithAnOpenEditor()
    {
        // The editor must go while the grid is still whole: its last events pass the delegate,
        // which asks the grid for its edit link.
        QFETCH(int, column);
        FocusCell(1, column);
        QVERIFY(FGrid->IsEditing());
        QPointer<QWidget> editor = FGrid->EditLink()->Editor();
        editor->setFocus();
        bool gridWhole = false;
        QObject *grid = FGrid;
        // While the grid's destructor runs down into its base classes, qobject_cast to
        // TQVRBaseGrid stops succeeding, so gridWhole is true only if the editor died before the
        // grid's own part was torn down.
        connect(editor, &QObject::destroyed, this, [&] { gridWhole = qobject_cast<TQVRBaseGrid *>(grid) != nullptr; });
        delete FGrid;
        FGrid = nullptr;
        // The QPointer turns null when the editor is destroyed, proving that deleting the grid
        // took the editor with it.
        QVERIFY(editor.isNull());
        QVERIFY(gridWhole);
    }

    void readOnlyCells_data()
    {
        QTest::addColumn<int>("column");
        QTest::newRow("access read-only") << 4;
        QTest::newRow("access not available") << 5;
    }
    // An edit is opened in column 0 first, so moving to a read-only cell must close that edit
    // while the grid keeps the keyboard focus.
    void readOnlyCells()
    {
        QFETCH(int, column);
        FocusCell(0, 0);
        QVERIFY(FGrid->IsEditing());
        FocusCell(0, column);
        QVERIFY(!FGrid->IsEditing());
        QVERIFY(FGrid->hasFocus());
        const QModelIndex index = FGrid->model()->index(0, column);
        // Read-only and unavailable cells are drawn in the grey 0xA0A0A4 and lose the editable
        // flag; an editable cell has no foreground value at all, as the last check shows.
        QCOMPARE(FGrid->model()->data(index, Qt::ForegroundRole).value<QColor>(), QColor(0xA0, 0xA0, 0xA4));
        QVERIFY(!(FGrid->model()->flags(index) & Qt::ItemIsEditable));
        QVERIFY(!FGrid->model()->data(FGrid->model()->index(0, 0), Qt::ForegroundRole).isValid());
    }

    void readOnlyEventChangesTheAnswer()
    {
        // The event gets the grid's own answer in readOnly and may change it: Name becomes
        // read-only, Locked editable, every other property keeps the grid's answer.
        FGrid->OnCellReadOnly = [](const TQVRGrid *, TQVRNamedObject *, const QString &prop, bool &readOnly) {
            readOnly = prop == QLatin1String("Name") ? true : (prop == QLatin1String("Locked") ? false : readOnly);
        };
        QVERIFY(FGrid->IsCellReadOnly(FGrid->Node(0), 0));
        QVERIFY(!FGrid->IsCellReadOnly(FGrid->Node(0), 4));
        QVERIFY(FGrid->IsCellReadOnly(FGrid->Node(0), 5));
        // A null node answers false even for column 0, whose event answer would be true.
        QVERIFY(!FGrid->IsCellReadOnly(nullptr, 0));
    }

    void storingValues_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<bool>("stillEditing");
        // No events fire, yet Writes still holds "Name=alpha": ending the edit writes the
        // unchanged text once.
        QTest::newRow("unchanged text is stored without events")
            << "alpha" << "alpha" << QStringList() << false;
        QTest::newRow("changed text")
            << "omega" << "omega" << QStringList{"changing Name=omega", "changed 0 alpha->omega"} << false;
        QTest::newRow("refused text keeps the editor")
            << "refused" << "alpha" << QStringList{"changing Name=refused"} << true;
        // 5000 characters checks that neither the store nor the event text has a length limit.
        const QString longText(5000, QLatin1Char('x'));
        QTest::newRow("long text is never cut")
            << longText << longText << QStringList{"changing Name=" + longText, "changed 0 alpha->" + longText} << false;
    }
    void storingValues()
    {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        QFETCH(QStringList, events);
        QFETCH(bool, stillEditing);
        FocusCell(0, 0);
        auto *edit = qobject_cast<QLineEdit *>(FGrid->EditLink()->Editor());
        QVERIFY(edit);
        QCOMPARE(edit->text(), QStringLiteral("alpha"));
        edit->setText(typed);
        // EndEditNode returns false when OnCellChanging refused the text, and the editor then
        // stays open.
        const bool ended = FGrid->EndEditNode();
        QCOMPARE(ended, !stillEditing);
        QCOMPARE(Row(0)->Values.value("Name"), stored);
        QCOMPARE(FEvents, events);
        QCOMPARE(FGrid->IsEditing(), stillEditing);
        if (stillEditing)
        {
            QCOMPARE(FErrors, QStringList{"Not allowed."});
            QCOMPARE(edit->text(), typed);
            QVERIFY(edit->hasFocus());
        }
        else
        {
            QCOMPARE(Row(0)->Writes, QStringList{"Name=" + stored});
            QVERIFY(FErrors.isEmpty());
        }
    }

    void integerCellStoresWhatItShows_data()
    {
        QTest::addColumn<QString>("start");
        QTest::newRow("empty") << "";
        QTest::newRow("negative") << "-12";
    }
    // An integer cell must give back exactly what it showed: the empty text and "-12" survive an
    // edit with no events.
    void integerCellStoresWhatItShows()
    {
        QFETCH(QString, start);
        Row(0)->Values["Count"] = start;
        FocusCell(0, 1);
        auto *edit = qobject_cast<QLineEdit *>(FGrid->EditLink()->Editor());
        QVERIFY(edit);
        QCOMPARE(edit->text(), start);
        QVERIFY(FGrid->EndEditNode());
        QCOMPARE(Row(0)->Values.value("Count"), start);
        QVERIFY(FEvents.isEmpty());
        FocusCell(0, 1);
        edit = qobject_cast<QLineEdit *>(FGrid->EditLink()->Editor());
        edit->setCursorPosition(edit->text().size());
        // The x is not taken by the integer editor, so "-12" becomes "-125" and "" becomes "5", as
        // the last check expects.
        QTest::keyClicks(edit, "x5");
        QVERIFY(FGrid->EndEditNode());
        QCOMPARE(Row(0)->Values.value("Count"), start + "5");
    }

    // With a refused value the Down key leaves the current row at 0, the editor keeps "refused",
    // and the message appears once.
    void refusedValueBlocksMovingAway()
    {
        FocusCell(0, 0);
        auto *edit = qobject_cast<QLineEdit *>(FGrid->EditLink()->Editor());
        edit->setText("refused");
        QTest::keyClick(edit, Qt::Key_Down);
        QCOMPARE(Current().row(), 0);
        QVERIFY(FGrid->IsEditing());
        QCOMPARE(edit->text(), QStringLiteral("refused"));
        QCOMPARE(FErrors, QStringList{"Not allowed."});
    }

    void leavingTheGridStoresTheValue_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("editorRegainsFocus");
        QTest::newRow("accepted") << "omega" << "omega" << false;
        QTest::newRow("refused") << "refused" << "alpha" << true;
    }
    // Moving focus to another widget in the same window stores the typed text; in both cases the
    // grid keeps editing with that text, and on a refusal the editor takes the focus back.
    void leavingTheGridStoresTheValue()
    {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        QFETCH(bool, editorRegainsFocus);
        // Parented to FWindow, so cleanup deletes it with the window.
        auto *other = new QLineEdit(FWindow);
        other->setGeometry(10, 350, 100, 20);
        other->show();
        FocusCell(0, 0);
        auto *edit = qobject_cast<QLineEdit *>(FGrid->EditLink()->Editor());
        QVERIFY(edit && edit->hasFocus());
        edit->setText(typed);
        other->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        QCOMPARE(Row(0)->Values.value("Name"), stored);
        QVERIFY(FGrid->IsEditing());
        QCOMPARE(edit->text(), typed);
        QCOMPARE(edit->hasFocus(), editorRegainsFocus);
        QCOMPARE(FErrors, editorRegainsFocus ? QStringList{"Not allowed."} : QStringList());
    }

    // A separate grid with the two remaining editor kinds, so the shared eight-column grid stays
    // as the other tests expect.
    void checkListAndFontEditors()
    {
        TQVRGrid grid(FWindow);
        grid.AddColumn("Rights", "Rights", 100, gckCheckList, "Read,Write,Delete", "");
        grid.AddColumn("Font", "Font", 100, gckFont, "", "");
        TQVRNamedObjectsList list;
        auto *row = new TTestRow();
        row->Values = {{"Rights", "Write,Read,Other"}, {"Font", "Arial,10,B,0,clBlue,0"}};
        list.Add(row);
        grid.Objects = &list;
        grid.LoadRows();
        grid.show();
        grid.SetFocusedCell(grid.Node(0), 0);
        QCoreApplication::processEvents();
        QVERIFY(grid.IsEditing());
        // The check list keeps only items that exist in "Read,Write,Delete" and orders them as the
        // list does: "Write,Read,Other" becomes "Read,Write".
        QCOMPARE(grid.EditLink()->EditorValue(), QStringLiteral("Read,Write"));
        grid.SetFocusedCell(grid.Node(0), 1);
        QCoreApplication::processEvents();
        QVERIFY(grid.IsEditing());
        QVERIFY(grid.EditLink()->EditorValue().startsWith("Arial,10,B,"));
        // The B in the font text shows as a bold font in the cell's FontRole.
        QCOMPARE(grid.model()->data(grid.model()->index(0, 1), Qt::FontRole).value<QFont>().bold(), true);
        // The grid is detached and reloaded before the rows are freed, so it holds no node
        // pointing at freed objects.
        grid.Objects = nullptr;
        grid.LoadRows();
        list.FreeAll();
    }

    // Every case starts in row 1; caret is the cursor position set before typed is entered and the
    // key is pressed, and row and column give the cell that must be current afterwards.
    void editKeys_data()
    {
        QTest::addColumn<int>("startColumn");
        QTest::addColumn<int>("caret");
        QTest::addColumn<bool>("selectAll");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("typed"); // before the key
        // Enter stores a changed value and goes on; unchanged, it is the dialog's (its default button).
        QTest::newRow("Enter after a change moves to the next row") << 1 << 0 << false << int(Qt::Key_Return) << 0 << 2 << 1
                                                                    << "5";
        QTest::newRow("Enter without a change stays") << 1 << 0 << false << int(Qt::Key_Return) << 0 << 1 << 1 << QString();
        QTest::newRow("Left at the start moves left") << 1 << 0 << false << int(Qt::Key_Left) << 0 << 1 << 0 << QString();
        QTest::newRow("Left inside the text stays") << 1 << 1 << false << int(Qt::Key_Left) << 0 << 1 << 1 << QString();
        // Row 1's name is "Beta", four characters, so caret 4 is the end of the text.
        QTest::newRow("Right at the end moves right") << 0 << 4 << false << int(Qt::Key_Right) << 0 << 1 << 1 << QString();
        QTest::newRow("Right inside the text stays") << 0 << 2 << false << int(Qt::Key_Right) << 0 << 1 << 0 << QString();
        QTest::newRow("Right with all selected moves") << 0 << 0 << true << int(Qt::Key_Right) << 0 << 1 << 1 << QString();
        QTest::newRow("Up moves up") << 0 << 2 << false << int(Qt::Key_Up) << 0 << 0 << 0 << QString();
        QTest::newRow("Down moves down") << 0 << 2 << false << int(Qt::Key_Down) << 0 << 2 << 0 << QString();
        QTest::newRow("Shift+Down stays") << 0 << 2 << false << int(Qt::Key_Down) << int(Qt::ShiftModifier) << 1 << 0 << QString();
        QTest::newRow("Ctrl+Left at the start stays") << 1 << 0 << false << int(Qt::Key_Left) << int(Qt::ControlModifier) << 1 << 1 << QString();
        QTest::newRow("Tab moves to the next cell") << 0 << 2 << false << int(Qt::Key_Tab) << 0 << 1 << 1 << QString();
        // Column 7 is the last of the eight, so Tab wraps to column 0 of the next row.
        QTest::newRow("Tab at the row end wraps") << 7 << 0 << false << int(Qt::Key_Tab) << 0 << 2 << 0 << QString();
        QTest::newRow("Down in a list moves down") << 2 << 0 << false << int(Qt::Key_Down) << 0 << 2 << 2 << QString();
        QTest::newRow("Left in a list moves left") << 2 << 0 << false << int(Qt::Key_Left) << 0 << 1 << 1 << QString();
        QTest::newRow("Enter in a changed combo moves down") << 6 << 0 << false << int(Qt::Key_Enter) << 0 << 2 << 6 << "C";
        QTest::newRow("Enter in an unchanged list stays") << 2 << 0 << false << int(Qt::Key_Enter) << 0 << 1 << 2 << QString();
        QTest::newRow("Left inside a combo text stays") << 6 << 1 << false << int(Qt::Key_Left) << 0 << 1 << 6 << QString();
        // A check box has no caret, so Right moves at once, even into the read-only column 4.
        QTest::newRow("Right in a check box moves") << 3 << 0 << false << int(Qt::Key_Right) << 0 << 1 << 4 << QString();
    }
    void editKeys()
    {
        QFETCH(int, startColumn);
        QFETCH(int, caret);
        QFETCH(bool, selectAll);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(QString, typed);
        // Two characters give the combo's line edit a middle position for caret 1; "AB" is not one
        // of the items "A,B".
        Row(1)->Values["Kind"] = "AB";
        FocusCell(1, startColumn);
        QWidget *editor = FGrid->EditLink()->Editor();
        QVERIFY(editor);
        QWidget *target = editor;
        // For a combo with its own line edit the keys go to that line edit, as a user's typing
        // would.
        if (auto *combo = qobject_cast<QComboBox *>(editor); combo && combo->lineEdit())
            target = combo->lineEdit();
        if (auto *edit = qobject_cast<QLineEdit *>(target))
        {
            edit->setCursorPosition(caret);
            if (selectAll)
                edit->selectAll();
        }
        if (!typed.isEmpty())
            QTest::keyClicks(target, typed);
        QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCoreApplication::processEvents();
        QCOMPARE(Current().row(), row);
        QCOMPARE(Current().column(), column);
        // Where the key must not move, the edit has to stay open as well.
        if (row == 1 && column == startColumn)
            QVERIFY(FGrid->IsEditing());
    }

    // "Turbo" is not among "Fast,Slow": the list shows no selection, ending the edit keeps the
    // foreign text and fires nothing, and only a real choice stores "Slow".
    void listCellWithForeignText()
    {
        Row(0)->Values["Mode"] = "Turbo";
        FocusCell(0, 2);
        auto *combo = qobject_cast<QComboBox *>(FGrid->EditLink()->Editor());
        QVERIFY(combo);
        QCOMPARE(combo->currentIndex(), -1);
        QVERIFY(FGrid->EndEditNode());
        QCOMPARE(Row(0)->Values.value("Mode"), QStringLiteral("Turbo"));
        QVERIFY(FEvents.isEmpty());
        FocusCell(0, 2);
        QVERIFY(FGrid->IsEditing());
        combo = qobject_cast<QComboBox *>(FGrid->EditLink()->Editor());
        combo->setCurrentIndex(1);
        QVERIFY(FGrid->EndEditNode());
        QCOMPARE(Row(0)->Values.value("Mode"), QStringLiteral("Slow"));
    }

    // Any case of "yes" starts checked and anything else, the empty text included, starts
    // unchecked; Space flips that state.
    void checkBoxToggles_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("after");
        QTest::newRow("Yes becomes No") << "Yes" << "No";
        QTest::newRow("any case yes becomes No") << "yES" << "No";
        QTest::newRow("No becomes Yes") << "No" << "Yes";
        QTest::newRow("other text becomes Yes") << "" << "Yes";
    }
    void checkBoxToggles()
    {
        QFETCH(QString, start);
        QFETCH(QString, after);
        Row(1)->Values["Active"] = start;
        FocusCell(1, 3);
        QVERIFY(FGrid->IsEditing());
        QTest::keyClick(FGrid->EditLink()->Editor(), Qt::Key_Space);
        QCOMPARE(Row(1)->Values.value("Active"), after);
        // Ending the check box's own edit first writes its "Yes" or "No"; the toggle follows.
        QVERIFY(!FEvents.isEmpty());
        // For start "yES", ending the edit first writes "Yes", so the toggle logs "changed 3
        // Yes->No".
        QCOMPARE(FEvents.last(), QStringLiteral("changed 3 %1->%2").arg(SameText(start, "Yes") ? "Yes" : "No", after));
        QVERIFY(FGrid->IsEditing());
        auto *check = qobject_cast<QCheckBox *>(FGrid->EditLink()->Editor());
        QCOMPARE(check->isChecked(), after == "Yes");
        // A click on the cell toggles it back.
        FEvents.clear();
        const QRect cell = FGrid->visualRect(FGrid->model()->index(1, 3));
        // A click 15 pixels right of the cell's centre toggles the value back with exactly one
        // event.
        QTest::mouseClick(FGrid->viewport(), Qt::LeftButton, {}, cell.center() + QPoint(15, 0));
        QCOMPARE(Row(1)->Values.value("Active"), after == "Yes" ? QStringLiteral("No") : QStringLiteral("Yes"));
        QCOMPARE(FEvents.size(), 1);
    }

    // Whenever any button shows the grid narrows from 600 to 575, and the shown buttons stack from
    // top 18 in steps of 28, in button order.
    void buttonsBesideTheGrid_data()
    {
        QTest::addColumn<int>("mask");
        QTest::addColumn<int>("width");
        QTest::addColumn<QList<int>>("shown");
        QTest::addColumn<QList<int>>("tops");
        QTest::newRow("none") << 0 << 600 << QList<int>{} << QList<int>{};
        QTest::newRow("add and delete") << 20 << 575 << QList<int>{gbAdd, gbDelete} << QList<int>{18, 46};
        QTest::newRow("delete only") << 16 << 575 << QList<int>{gbDelete} << QList<int>{18};
        QTest::newRow("all") << 63 << 575 << QList<int>{gbAdd, gbAdd2, gbDelete, gbDelete2, gbUp, gbDown}
                             << QList<int>{18, 46, 74, 102, 130, 158};
    }
    void buttonsBesideTheGrid()
    {
        QFETCH(int, mask);
        QFETCH(int, width);
        QFETCH(QList<int>, shown);
        QFETCH(QList<int>, tops);
        // All six are shown first, so the test also proves that a smaller mask hides the buttons
        // it drops.
        FGrid->SetButtons(63);
        FGrid->SetButtons(mask);
        QCOMPARE(FGrid->geometry(), QRect(10, 10, width, 300));
        for (int i = gbAdd; i <= gbDown; ++i)
        {
            TBoundGridButton *button = FGrid->Button(TGridButtonIndex(i));
            const int at = int(shown.indexOf(i));
            QCOMPARE(button->isVisible(), at >= 0);
            QCOMPARE(button->parentWidget(), FWindow);
            if (at >= 0)
                QCOMPARE(button->geometry(), QRect(10 + width + 4, tops.at(at), 20, 20));
        }
        // A new place asked by the dialog keeps the rule.
        FGrid->SetBounds(QRect(20, 30, 400, 200));
        // 400 becomes 375, the same 25 pixels taken as at 600; the first button's top is 30 + 8 =
        // 38.
        QCOMPARE(FGrid->geometry().width(), mask ? 375 : 400);
        if (!shown.isEmpty())
            QCOMPARE(FGrid->Button(TGridButtonIndex(shown.first()))->geometry(), QRect(20 + 375 + 4, 38, 20, 20));
    }

    // Button names number on across grids: this grid's six are BoundButton_0 to _5, and a second
    // grid's first is BoundButton_6.
    void buttonNamesAndPopupMenu()
    {
        QCOMPARE(FGrid->Button(gbAdd)->objectName(), QStringLiteral("BoundButton_0"));
        QCOMPARE(FGrid->Button(gbDown)->objectName(), QStringLiteral("BoundButton_5"));
        auto *second = new TQVRGrid(FWindow);
        QCOMPARE(second->Button(gbAdd)->objectName(), QStringLiteral("BoundButton_6"));
        QMenu own;
        FGrid->SetContextMenu(&own);
        FGrid->SetButtons(0);
        // With no buttons the grid keeps the menu it was given; once buttons show, its own popup
        // menu takes over.
        QCOMPARE(FGrid->ActiveContextMenu(), &own);
        FGrid->SetButtons(20);
        FGrid->SetAddHint("Add user");
        FGrid->SetDeleteHint("Delete user");
        FGrid->UpdatePopupMenu();
        QCOMPARE(FGrid->ActiveContextMenu(), FGrid->PopupMenu());
        QStringList visible;
        for (QAction *action : FGrid->PopupMenu()->actions())
            if (action->isVisible())
                visible.append(action->text());
        // Only actions for shown buttons are visible, titled with the hints, and the hint is also
        // the button's tooltip.
        QCOMPARE(visible, (QStringList{"Add user", "Delete user"}));
        QCOMPARE(FGrid->Button(gbAdd)->toolTip(), QStringLiteral("Add user"));
    }

    // A grid without a parent marks a button visible without showing it; its buttons have no
    // parent until the grid gets one.
    void buttonsFollowTheParent()
    {
        auto *grid = new TQVRGrid();
        grid->SetButtons(gbmAdd | gbmDelete);
        QVERIFY(grid->IsButtonVisible(gbAdd));
        QVERIFY(!grid->Button(gbAdd)->isVisible());
        QCOMPARE(grid->Button(gbAdd)->parentWidget(), nullptr);
        grid->setParent(FWindow);
        for (int i = gbAdd; i <= gbDown; ++i)
        {
            QCOMPARE(grid->Button(TGridButtonIndex(i))->parentWidget(), FWindow);
            // Reparenting moves every button to the window and leaves all of them hidden and
            // marked hidden, gbAdd included.
            QVERIFY(!grid->IsButtonVisible(TGridButtonIndex(i)));
            QVERIFY(grid->Button(TGridButtonIndex(i))->isHidden());
        }
        grid->SetButtons(gbmDelete);
        QVERIFY(grid->Button(gbDelete)->isVisible());
        QPointer<TBoundGridButton> up = grid->Button(gbUp);
        delete up.data();
        // Deleting a button outside the grid leaves a null slot, which SetButtons then skips and
        // ButtonClick(nullptr) has to cope with.
        QCOMPARE(grid->Button(gbUp), nullptr);
        grid->SetButtons(gbmUp | gbmDelete);
        QVERIFY(!grid->IsButtonVisible(gbUp));
        grid->ButtonClick(nullptr);
        QPointer<TBoundGridButton> del = grid->Button(gbDelete);
        delete grid;
        // Deleting the grid deletes its buttons even though their parent is the window.
        QVERIFY(del.isNull());
    }

    void upAndDown_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("button");
        QTest::addColumn<QStringList>("order");
        QTest::addColumn<int>("focusedRow");
        QTest::newRow("up") << 1 << int(gbUp) << QStringList{"Beta", "alpha", "gamma"} << 0;
        QTest::newRow("down") << 1 << int(gbDown) << QStringList{"alpha", "gamma", "Beta"} << 2;
        QTest::newRow("up on the first") << 0 << int(gbUp) << QStringList{"alpha", "Beta", "gamma"} << 0;
        QTest::newRow("down on the last") << 2 << int(gbDown) << QStringList{"alpha", "Beta", "gamma"} << 2;
    }
    // Up and Down move the focused row in the list and in the grid together, and focus follows the
    // row; on the first or the last row nothing moves.
    void upAndDown()
    {
        QFETCH(int, row);
        QFETCH(int, button);
        QFETCH(QStringList, order);
        QFETCH(int, focusedRow);
        TBoundGridButton *clicked = nullptr;
        FGrid->OnButtonClick = [&clicked](TBoundGridButton *sender) { clicked = sender; };
        FGrid->SetButtons(3);
        FocusCell(row, 1);
        FGrid->ButtonClick(FGrid->Button(TGridButtonIndex(button)));
        QCOMPARE(clicked, FGrid->Button(TGridButtonIndex(button)));
        QStringList listOrder, rowOrder;
        for (int i = 0; i < FList.Count(); ++i)
        {
            listOrder.append(Row(i)->Values.value("Name"));
            rowOrder.append(FGrid->model()->index(i, 0).data().toString());
        }
        QCOMPARE(listOrder, order);
        QCOMPARE(rowOrder, order);
        QCOMPARE(Current().row(), focusedRow);
        QCOMPARE(FGrid->FocusedObject()->GetPropertyValue("Name"), order.at(focusedRow));
    }

    void otherButtonEndsTheEdit()
    {
        int clicks = 0;
        FGrid->OnButtonClick = [&clicks](TBoundGridButton *) { ++clicks; };
        FGrid->SetButtons(20);
        FocusCell(0, 0);
        qobject_cast<QLineEdit *>(FGrid->EditLink()->Editor())->setText("new");
        // A popup action at index gbDelete counts as that button: the open edit stores "new" and
        // closes before the click event runs.
        FGrid->ButtonClick(FGrid->PopupMenu()->actions().at(gbDelete));
        QCOMPARE(clicks, 1);
        QCOMPARE(Row(0)->Values.value("Name"), QStringLiteral("new"));
        QVERIFY(!FGrid->IsEditing());
        // Without a focused row the event still fires.
        FGrid->FocusObject(nullptr);
        FGrid->ButtonClick(FGrid->Button(gbAdd));
        QCOMPARE(clicks, 2);
    }

    // A click handler may free the focused row and reload; afterwards the grid focuses row 0 and
    // restarts the edit there.
    void deleteHandlerFreesTheRowThenReloads()
    {
        FGrid->SetButtons(gbmAdd | gbmDelete);
        FGrid->OnButtonClick = [this](TBoundGridButton *button) {
            if (button != FGrid->Button(gbDelete))
                return;
            FList.DeleteObject(FGrid->FocusedObject());
            FGrid->LoadRows();
            FGrid->FocusObject(FList.Items(0));
        };
        FocusCell(1, 0);
        QVERIFY(FGrid->IsEditing());
        FGrid->ButtonClick(FGrid->Button(gbDelete));
        QCoreApplication::processEvents();
        QCOMPARE(FGrid->NodeCount(), 2);
        QCOMPARE(FGrid->FocusedObject(), FList.Items(0));
        QVERIFY(FGrid->IsEditing());
        QCOMPARE(FGrid->EditLink()->Node(), FGrid->Node(0));
        // Reloading while an edit runs drops it without reading the freed row.
        FList.DeleteObject(FList.Items(0));
        FGrid->LoadRows();
        QVERIFY(!FGrid->IsEditing());
        QCOMPARE(FGrid->NodeCount(), 1);
    }

    void loadRows_data()
    {
        QTest::addColumn<bool>("reverse");
        QTest::addColumn<bool>("otherClassOnly");
        QTest::addColumn<bool>("refuseBeta");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("list order") << false << false << false << QStringList{"alpha", "Beta", "gamma", "delta"};
        QTest::newRow("reverse order") << true << false << false << QStringList{"delta", "gamma", "Beta", "alpha"};
        QTest::newRow("row class") << false << true << false << QStringList{"delta"};
        QTest::newRow("refused object") << false << false << true << QStringList{"alpha", "gamma", "delta"};
    }
    // "delta" is added as a TOtherRow, a fourth row, so the class filter and the ordering have
    // something to act on.
    void loadRows()
    {
        QFETCH(bool, reverse);
        QFETCH(bool, otherClassOnly);
        QFETCH(bool, refuseBeta);
        QFETCH(QStringList, rows);
        auto *other = new TOtherRow();
        other->Values["Name"] = "delta";
        FList.Add(other);
        FGrid->ReverseOrder = reverse;
        if (otherClassOnly)
            FGrid->RowClass = &TOtherRow::ClassInfo;
        if (refuseBeta)
            FGrid->OnAcceptObject = [](TQVRNamedObject *object, bool &accept) {
                accept = object->GetPropertyValue("Name") != QLatin1String("Beta");
            };
        // Sorting before the load checks that LoadRows drops it: the sort column is -1 afterwards
        // and the rows appear in list order.
        FGrid->SortByColumn(0, Qt::DescendingOrder);
        FGrid->LoadRows();
        QCOMPARE(FGrid->SortColumn(), -1);
        QStringList shown;
        for (int i = 0; i < FGrid->NodeCount(); ++i)
            shown.append(FGrid->model()->index(i, 0).data().toString());
        QCOMPARE(shown, rows);
        // FindObjectNode must return the node at the position where "delta" was shown.
        QCOMPARE(FGrid->FindObjectNode(other), FGrid->Node(int(rows.indexOf("delta"))));
    }

    void sorting_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("order");
        QTest::addColumn<QStringList>("names");
        // Integers sort by value, -1, 9, 10, which text order would not give; names sort ignoring
        // case, so "Beta" stays between "alpha" and "gamma".
        QTest::newRow("text ignores case") << 0 << int(Qt::AscendingOrder) << QStringList{"alpha", "Beta", "gamma"};
        QTest::newRow("text descending") << 0 << int(Qt::DescendingOrder) << QStringList{"gamma", "Beta", "alpha"};
        QTest::newRow("integers by value") << 1 << int(Qt::AscendingOrder) << QStringList{"gamma", "alpha", "Beta"};
        // Column 9 is past the eight columns, so the rows keep their order.
        QTest::newRow("beyond the columns keeps the order") << 9 << int(Qt::AscendingOrder)
                                                            << QStringList{"alpha", "Beta", "gamma"};
    }
    void sorting()
    {
        QFETCH(int, column);
        QFETCH(int, order);
        QFETCH(QStringList, names);
        FGrid->SortByColumn(column, Qt::SortOrder(order));
        QStringList shown;
        for (int i = 0; i < FGrid->NodeCount(); ++i)
            shown.append(FGrid->GetCellText(FGrid->Node(i), 0));
        QCOMPARE(shown, names);
    }

    // A non-integer in an integer column makes a direct sort throw, naming the text, and leaves
    // the rows unsorted.
    void sortingNonIntegersRaises()
    {
        Row(1)->Values["Count"] = "ten";
        QString message;
        try
        {
            FGrid->SortByColumn(1, Qt::AscendingOrder);
        }
        catch (const EQVRException &e)
        {
            message = e.Message();
        }
        QCOMPARE(message, QStringLiteral("'ten' is not a valid integer value"));
        QCOMPARE(FGrid->GetCellText(FGrid->Node(0), 0), QStringLiteral("alpha"));
        // A click on the header shows the error instead.
        emit FGrid->horizontalHeader()->sectionClicked(1);
        // A header click catches that exception and shows its message instead.
        QCOMPARE(FErrors, QStringList{"'ten' is not a valid integer value"});
    }

    // The first click on a header sorts ascending, the second descending.
    void headerClickTogglesOrder()
    {
        emit FGrid->horizontalHeader()->sectionClicked(0);
        QCOMPARE(FGrid->GetCellText(FGrid->Node(0), 0), QStringLiteral("alpha"));
        emit FGrid->horizontalHeader()->sectionClicked(0);
        QCOMPARE(FGrid->GetCellText(FGrid->Node(0), 0), QStringLiteral("gamma"));
        QCOMPARE(FGrid->SortDirection(), Qt::DescendingOrder);
    }

    // Widths are stored under the key as "<property>_width" values for every column; on loading, a
    // missing value leaves that column's current width, 77 here.
    void columnWidthsInTheRegistry()
    {
        const QString key = QStringLiteral("SOFTWARE\\Quellomar\\Quellomar Corvanthe V1\\Grids\\TestGrid");
        FGrid->setColumnWidth(0, 123);
        FGrid->SaveColumnWidths(key);
        TRegistry reg;
        QVERIFY(reg.OpenKey(u'\\' + key, false));
        QCOMPARE(reg.ReadInteger("Name_width"), 123);
        QCOMPARE(reg.ReadInteger("Count_width"), 60);
        reg.DeleteValue("Count_width");
        FGrid->setColumnWidth(0, 50);
        FGrid->setColumnWidth(1, 77);
        FGrid->LoadColumnWidths(key);
        QCOMPARE(FGrid->columnWidth(0), 123);
        QCOMPARE(FGrid->columnWidth(1), 77);
    }

    // The box is drawn at x 5, y 2: 12 pixels square at scale 100, 24 at 200; a right limit of 10
    // keeps x 5 to 10, 6 pixels, and a limit of 4 lies left of x, so nothing is drawn and a null
    // rectangle comes back. A limit of 0 leaves the box uncut.
    void drawColorBox_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("scale");
        QTest::addColumn<int>("rightLimit");
        QTest::addColumn<QRect>("expected");
        QTest::newRow("square") << "" << 100 << 0 << QRect(5, 2, 12, 12);
        QTest::newRow("scaled square") << "" << 200 << 0 << QRect(5, 2, 24, 24);
        QTest::newRow("cut at the limit") << "" << 100 << 10 << QRect(5, 2, 6, 12);
        QTest::newRow("limit left of x") << "" << 100 << 4 << QRect();
    }
    void drawColorBox()
    {
        QFETCH(QString, text);
        QFETCH(int, scale);
        QFETCH(int, rightLimit);
        QFETCH(QRect, expected);
        QImage image(60, 40, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        QCOMPARE(DrawColorBox(painter, 5, 2, clRed, text, scale, rightLimit), expected);
        painter.end();
        // The centre pixel of the returned box must be the clRed fill.
        if (!expected.isNull())
            QCOMPARE(QColor(image.pixel(expected.center())), QColor(Qt::red));
    }

    // With a text the box is as wide as the text plus 4 and as high as the font's height.
    void textBoxIsAsWideAsItsText()
    {
        QImage image(200, 40, QImage::Format_ARGB32);
        QPainter painter(&image);
        const QRect box = DrawColorBox(painter, 0, 0, clBtnFace, "Admin", 100, 0);
        QCOMPARE(box.width(), painter.fontMetrics().horizontalAdvance("Admin") + 4);
        QCOMPARE(box.height(), painter.fontMetrics().height());
    }

    // An empty text gives no items at all, while a trailing comma gives a last empty item.
    void splitItems_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("items");
        QTest::newRow("empty") << "" << QStringList();
        QTest::newRow("two") << "a,b" << QStringList{"a", "b"};
        QTest::newRow("trailing comma") << "a," << QStringList{"a", ""};
    }
    void splitItems()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, items);
        QCOMPARE(SplitGridItems(text), items);
    }
};

QTEST_MAIN(TestGrid)
#include "tst_grid.moc"
