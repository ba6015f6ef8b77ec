/*
 * Drives the settings inspector through its row methods, its item model and simulated keys, and
 * checks what each path does to the stored item values and to the OnItemChange callback.
 * FillRights builds one shared fixture of three groups; its filter hides Secret, and the expected
 * rows show that the group holding only that item is then left out. Rows reads the visible row
 * texts back so tests can find rows by name. Each test adds items with AddItem and must call
 * Refresh before any row exists. init installs a message hook that records error texts in FErrors
 * instead of showing a dialog, and cleanup removes it.
 */
#include "zDialogs.h"
#include "zQVRException.h"
#include "zSettingsList.h"
#include "zSettingsListInspector.h"

#include <QTest>
#include <QAbstractItemModel>

namespace
{
// An inspector whose colour and font dialogs answer from the test.
class TTestInspector : public TQVRSettingsListInspector
{
public:
    // Colour handed back by PickColor. editors() sets it to clBlue after Refresh, so a confirmed
    // colour edit replaces the fixture's clRed with clBlue.
    TColor PickedColor = clRed;
    // Returned by both dialogs, as OK (true) or Cancel (false). With false, the editors test
    // expects the old value kept and no change reported.
    bool ConfirmDialog = true;
    QString PickedFontName = QStringLiteral("Courier New");

protected:
    // The colour is written even on cancel, and the "colour cancelled" row still expects clRed, so
    // the inspector must ignore Color when the result is false.
    bool PickColor(TColor &Color) override
    {
        Color = PickedColor;
        return ConfirmDialog;
    }
    // Only the name is set. The editors test checks just that the stored value begins with
    // "Courier New," because the rest of the font text is not fixed here.
    bool PickFont(TFont &Font) override
    {
        Font.Name = PickedFontName;
        return ConfirmDialog;
    }
};

// Two groups of rights and one of display settings.
void FillRights(TQVRSettingsListInspector &inspector)
{
    // A row with an empty name acts as a group header. The expected row texts show the caption for
    // a header and the item name for each item below it, until the next header.
    inspector.AddItem(QStringLiteral("User rights"), QString(), QString(), ikText, ibNone, QString(), ekNone);
    // CreateProjects starts ticked ("1") and DeleteProjects starts empty, which reads as unticked.
    // The keyboard test relies on this: the first Space gives "0" for CreateProjects and "1" for
    // DeleteProjects.
    inspector.AddItem(QStringLiteral("Create projects"), QStringLiteral("CreateProjects"), QStringLiteral("1"),
                      ikCheckBox, ibNone, QString(), ekNone);
    inspector.AddItem(QStringLiteral("Delete projects"), QStringLiteral("DeleteProjects"), QString(), ikCheckBox,
                      ibNone, QString(), ekNone);
    // This group holds only Secret, which the filter hides, so Refresh shows no row for either.
    // SaveToSettings still writes Secret with its value "x".
    inspector.AddItem(QStringLiteral("Hidden group"), QString(), QString(), ikText, ibNone, QString(), ekNone);
    inspector.AddItem(QStringLiteral("Secret"), QStringLiteral("Secret"), QStringLiteral("x"), ikText, ibNone,
                      QString(), ekNone);
    inspector.AddItem(QStringLiteral("Display"), QString(), QString(), ikText, ibNone, QString(), ekNone);
    // A list button with the choices Fast and Slow. Other values are refused with "Invalid
    // value.", both through SetItemValue and through the model.
    inspector.AddItem(QStringLiteral("Mode"), QStringLiteral("Mode"), QStringLiteral("Fast"), ikText, ibList,
                      QStringLiteral("Fast,Slow"), ekNone);
    // ekColor with an ellipsis button makes CallEditor open PickColor and store the colour's name.
    inspector.AddItem(QStringLiteral("Colour"), QStringLiteral("Colour"), QStringLiteral("clRed"), ikText,
                      ibEllipsis, QString(), ekColor);
    inspector.AddItem(QStringLiteral("Font"), QStringLiteral("Font"), QString(), ikText, ibEllipsis, QString(),
                      ekFont);
    // ekEvent makes CallEditor pass the value to OnEditItem. If no handler is set, the value stays
    // "a".
    inspector.AddItem(QStringLiteral("Custom"), QStringLiteral("Custom"), QStringLiteral("a"), ikText, ibEllipsis,
                      QString(), ekEvent);
    // Count has no editor kind. CallEditor leaves "7" alone and reports no change, and StepValue
    // works on such plain numbers.
    inspector.AddItem(QStringLiteral("Count"), QStringLiteral("Count"), QStringLiteral("7"), ikText, ibNone,
                      QString(), ekNone);
    // Called with each item's name. Clearing visible hides only the row; the item keeps its value
    // and is still saved.
    inspector.OnFilterItem = [](TQVRSettingsListInspector *, const QString &name, bool &visible) {
        if (name == QLatin1String("Secret"))
            visible = false;
    };
}

// Lists RowText for every visible row in view order. Tests find rows with indexOf on this list,
// because fixed indexes shift when groups fold.
QStringList Rows(const TQVRSettingsListInspector &inspector)
{
    QStringList result;
    for (int i = 0; i < inspector.RowCount(); ++i)
        result.append(inspector.RowText(i));
    return result;
}
} // namespace

// Each slot builds its own inspector. FErrors is the only state the slots share, and init empties
// it before each one.
class TestSettingsInspector : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every test. The hook returns 1 without any dialog and keeps the message text,
    // which viewRefusesValueAndShowsError compares.
    void init()
    {
        FErrors.clear();
        SetMessageDialogHook([this](const QString &, const QString &, const QString &message, int) {
            FErrors.append(message);
            return 1;
        });
    }
    // Drops the hook so that no later message writes into this object's list.
    void cleanup() { SetMessageDialogHook({}); }

    void refreshShowsGroupsWithVisibleItems()
    {
        TQVRSettingsListInspector inspector;
        FillRights(inspector);
        // Items that have been added but not refreshed have no rows yet.
        QCOMPARE(inspector.RowCount(), 0);
        inspector.Refresh();
        // Nine rows: two group headers and seven items. Hidden group and Secret are left out.
        const QStringList expected{"User rights", "CreateProjects", "DeleteProjects", "Display", "Mode",
                                   "Colour", "Font", "Custom", "Count"};
        QCOMPARE(Rows(inspector), expected);
        QCOMPARE(inspector.GetCaption(0), QStringLiteral("User rights"));
        QCOMPARE(inspector.GetCaption(1), QStringLiteral("Create projects"));
        QCOMPARE(inspector.GetLevel(0), 0);
        QCOMPARE(inspector.GetLevel(1), 1);
        // Group rows are read-only and item rows are not.
        QVERIFY(inspector.IsReadOnly(0));
        QVERIFY(!inspector.IsReadOnly(1));
        // Groups start expanded. Item rows have no expand state.
        QCOMPARE(inspector.GetExpandState(0), esExpanded);
        QCOMPARE(inspector.GetExpandState(1), esNone);
        QCOMPARE(inspector.GetValue(0), QString());
        QCOMPARE(inspector.Splitter(), 210);
    }

    void collapseAndExpand()
    {
        TQVRSettingsListInspector inspector;
        FillRights(inspector);
        inspector.Refresh();
        // Folding the first group removes its two items, so 9 rows become 7, and the Display group
        // moves up to row 1.
        inspector.CollapseRow(0);
        QCOMPARE(Rows(inspector), (QStringList{"User rights", "Display", "Mode", "Colour", "Font", "Custom", "Count"}));
        QCOMPARE(inspector.GetExpandState(0), esCollapsed);
        // An item row is no group: collapsing it changes nothing.
        inspector.CollapseRow(2);
        // Row 2 is Mode under Display here. It is an item, so the count stays 7.
        QCOMPARE(inspector.RowCount(), 7);
        // Expanding puts the items back right under their header, in their original order.
        inspector.ExpandRow(0);
        QCOMPARE(Rows(inspector).mid(0, 4), (QStringList{"User rights", "CreateProjects", "DeleteProjects", "Display"}));
        // Expanding twice does not add the items again.
        inspector.ExpandRow(0);
        // Still 9 rows after the second expand, not 11.
        QCOMPARE(inspector.RowCount(), 9);
    }

    // -1 and 9 both lie outside the nine rows that the fixture gives after Refresh, whose indexes
    // run 0 to 8.
    void rowQueriesOutsideTheRows_data()
    {
        QTest::addColumn<int>("row");
        QTest::newRow("negative") << -1;
        QTest::newRow("past the end") << 9;
    }
    // Every getter must give a neutral answer here: empty text, 0, false, esNone or an empty list.
    void rowQueriesOutsideTheRows()
    {
        QFETCH(int, row);
        TQVRSettingsListInspector inspector;
        FillRights(inspector);
        inspector.Refresh();
        QCOMPARE(inspector.GetCaption(row), QString());
        QCOMPARE(inspector.GetValue(row), QString());
        QCOMPARE(inspector.GetValueEditor(row), 0);
        QCOMPARE(inspector.GetRowButton(row), 0);
        QVERIFY(!inspector.HasEditor(row));
        QVERIFY(!inspector.IsReadOnly(row));
        QCOMPARE(inspector.GetLevel(row), 0);
        QCOMPARE(inspector.GetExpandState(row), esNone);
        QVERIFY(inspector.GetListValues(row).isEmpty());
        // Must return without throwing, since any exception would fail the test.
        inspector.SetValue(row, QStringLiteral("1"));
    }

    void rowAnswersForItems()
    {
        TQVRSettingsListInspector inspector;
        FillRights(inspector);
        inspector.Refresh();
        // The row is found by name, because its index depends on which groups are visible.
        const int mode = Rows(inspector).indexOf("Mode");
        QCOMPARE(inspector.GetRowButton(mode), int(ibList));
        QCOMPARE(inspector.GetListValues(mode), (QStringList{"Fast", "Slow"}));
        // A list button does not count as an editor, while the ellipsis button of the colour item
        // does.
        QVERIFY(!inspector.HasEditor(mode));
        const int colour = Rows(inspector).indexOf("Colour");
        QCOMPARE(inspector.GetRowButton(colour), int(ibEllipsis));
        QVERIFY(inspector.HasEditor(colour));
        // Row 1 is CreateProjects, the first item under User rights.
        QCOMPARE(inspector.GetValueEditor(1), int(ikCheckBox));
        QCOMPARE(inspector.GetValueEditor(mode), int(ikText));
    }

    // stored is the item value afterwards, and shown is what GetValue gives for the row. "true"
    // and "false" in any case are stored as "1" and "0"; other text is stored as given but shown
    // as False. An empty old value counts as "0", so setting False on it reports no change.
    void checkBoxValues_data()
    {
        QTest::addColumn<QString>("oldValue");
        QTest::addColumn<QString>("newValue");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("changeFired");
        QTest::newRow("true any case") << "0" << "true" << "1" << "True" << true;
        QTest::newRow("FALSE any case") << "1" << "FALSE" << "0" << "False" << true;
        QTest::newRow("other text kept") << "1" << "maybe" << "maybe" << "False" << true;
        QTest::newRow("empty to 0 is no change") << "" << "False" << "0" << "False" << false;
        QTest::newRow("1 to 0") << "1" << "False" << "0" << "False" << true;
        QTest::newRow("same value") << "1" << "True" << "1" << "True" << false;
        QTest::newRow("empty to 1") << "" << "True" << "1" << "True" << true;
    }
    // Row 0 is the Rights header and row 1 is Flag. The handler is attached after Refresh, so only
    // the SetValue call is counted.
    void checkBoxValues()
    {
        QFETCH(QString, oldValue);
        QFETCH(QString, newValue);
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        QFETCH(bool, changeFired);
        TQVRSettingsListInspector inspector;
        inspector.AddItem("Rights", QString(), QString(), ikText, ibNone, QString(), ekNone);
        inspector.AddItem("Flag", "Flag", oldValue, ikCheckBox, ibNone, QString(), ekNone);
        inspector.Refresh();
        QStringList changes;
        inspector.OnItemChange = [&changes](TQVRSettingsListInspector *, const QString &name) { changes.append(name); };
        inspector.SetValue(1, newValue);
        QCOMPARE(inspector.GetItemValue("Flag"), stored);
        QCOMPARE(inspector.GetValue(1), shown);
        QCOMPARE(changes, changeFired ? QStringList{"Flag"} : QStringList());
    }

    // The choices match in any letter case, but the value is stored as given ("SLOW"). A refused
    // value throws "Invalid value.", keeps "Fast" and reports nothing. A trailing comma adds an
    // empty choice. Without choices, a change in letter case alone still counts as a change.
    void textValuesAndChoices_data()
    {
        QTest::addColumn<QString>("choices");
        QTest::addColumn<QString>("newValue");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<bool>("changeFired");
        QTest::newRow("any value") << "" << "whatever" << "whatever" << false << true;
        QTest::newRow("a choice") << "Fast,Slow" << "Slow" << "Slow" << false << true;
        QTest::newRow("a choice in other case is stored as given") << "Fast,Slow" << "SLOW" << "SLOW" << false << true;
        QTest::newRow("outside the choices") << "Fast,Slow" << "Medium" << "Fast" << true << false;
        QTest::newRow("empty outside the choices") << "Fast,Slow" << "" << "Fast" << true << false;
        QTest::newRow("trailing comma allows empty") << "Fast,Slow," << "" << "" << false << true;
        QTest::newRow("only the letter case differs") << "" << "FAST" << "FAST" << false << true;
        QTest::newRow("unchanged") << "Fast,Slow" << "Fast" << "Fast" << false << false;
    }
    void textValuesAndChoices()
    {
        QFETCH(QString, choices);
        QFETCH(QString, newValue);
        QFETCH(QString, stored);
        QFETCH(bool, refused);
        QFETCH(bool, changeFired);
        TQVRSettingsListInspector inspector;
        inspector.AddItem("Display", QString(), QString(), ikText, ibNone, QString(), ekNone);
        inspector.AddItem("Mode", "Mode", "Fast", ikText, ibList, choices, ekNone);
        inspector.Refresh();
        int changes = 0;
        inspector.OnItemChange = [&changes](TQVRSettingsListInspector *, const QString &) { ++changes; };
        QString message;
        try
        {
            // The lowercase "mode" still finds the item named "Mode", so names match in any case.
            inspector.SetItemValue("mode", newValue);
        }
        catch (const EQVRException &e)
        {
            message = e.Message();
        }
        // A refused value must give exactly this message. An accepted one must throw nothing.
        QCOMPARE(message, refused ? QStringLiteral("Invalid value.") : QString());
        QCOMPARE(inspector.GetItemValue("Mode"), stored);
        QCOMPARE(changes, changeFired ? 1 : 0);
    }

    // Unknown or empty names read as empty text. Setting one returns without throwing and leaves
    // the other items alone.
    void valueByUnknownName()
    {
        TQVRSettingsListInspector inspector;
        FillRights(inspector);
        inspector.Refresh();
        QCOMPARE(inspector.GetItemValue("Nothing"), QString());
        QCOMPARE(inspector.GetItemValue(""), QString());
        inspector.SetItemValue("Nothing", "1");
        // The lookup ignores letter case, and CreateProjects still holds its fixture value "1".
        QCOMPARE(inspector.GetItemValue("createprojects"), QStringLiteral("1"));
    }

    // The handler is attached before Refresh, so any change that Refresh reported would be
    // counted.
    void refreshFiresNoChange()
    {
        TQVRSettingsListInspector inspector;
        FillRights(inspector);
        int changes = 0;
        inspector.OnItemChange = [&changes](TQVRSettingsListInspector *, const QString &) { ++changes; };
        inspector.Refresh();
        QCOMPARE(changes, 0);
    }

    // Every named item is written after the entries the settings already hold, in AddItem order,
    // hidden ones included. Group headers with empty names are skipped.
    void saveToSettings()
    {
        TQVRSettingsListInspector inspector;
        FillRights(inspector);
        inspector.Refresh();
        // The texts True and False are stored as "1" and "0", and these are the values saved.
        inspector.SetItemValue("DeleteProjects", "True");
        inspector.SetItemValue("CreateProjects", "False");
        TQVRSettingsList settings;
        settings.SetValue("Existing", "kept");
        inspector.SaveToSettings(&settings);
        QCOMPARE(settings.Names(), (QStringList{"Existing", "CreateProjects", "DeleteProjects", "Secret", "Mode",
                                                "Colour", "Font", "Custom", "Count"}));
        QCOMPARE(settings.GetValue("CreateProjects"), QStringLiteral("0"));
        QCOMPARE(settings.GetValue("DeleteProjects"), QStringLiteral("1"));
        QCOMPARE(settings.GetValue("Existing"), QStringLiteral("kept"));
        QCOMPARE(settings.GetValue("Secret"), QStringLiteral("x"));
    }

    // The event row appends "+", so "a" becomes "a+". A cancelled font dialog leaves the empty
    // value empty. Count has no editor and keeps "7".
    void editors_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<QString>("expected");
        QTest::newRow("colour confirmed") << "Colour" << true << "clBlue";
        QTest::newRow("colour cancelled") << "Colour" << false << "clRed";
        QTest::newRow("font confirmed") << "Font" << true << "Courier New,";
        QTest::newRow("font cancelled") << "Font" << false << "";
        QTest::newRow("event") << "Custom" << true << "a+";
        QTest::newRow("no editor") << "Count" << true << "7";
    }
    void editors()
    {
        QFETCH(QString, name);
        QFETCH(bool, confirm);
        QFETCH(QString, expected);
        TTestInspector inspector;
        FillRights(inspector);
        inspector.Refresh();
        inspector.PickedColor = clBlue;
        inspector.ConfirmDialog = confirm;
        // The handler runs only for ekEvent items. Here it changes the value in place.
        inspector.OnEditItem = [](TQVRSettingsListInspector *, const QString &, QString &value) { value += "+"; };
        QStringList changes;
        inspector.OnItemChange = [&changes](TQVRSettingsListInspector *, const QString &n) { changes.append(n); };
        inspector.CallEditor(Rows(inspector).indexOf(name));
        const QString value = inspector.GetItemValue(name);
        // Only a prefix is compared, because a font value holds more after the name. An empty
        // expected value requires an empty result.
        QVERIFY2(expected.isEmpty() ? value.isEmpty() : value.startsWith(expected), qPrintable(value));
        // A change is reported only when the dialog is confirmed, and never for Count, which has
        // no editor.
        QCOMPARE(changes.isEmpty(), expected == "7" || !confirm);
    }

    void editItemEventUnassigned()
    {
        TQVRSettingsListInspector inspector;
        FillRights(inspector);
        inspector.Refresh();
        // With OnEditItem unassigned, the event editor must leave the value as it was.
        inspector.CallEditor(Rows(inspector).indexOf("Custom"));
        QCOMPARE(inspector.GetItemValue("Custom"), QStringLiteral("a"));
    }

    // The value is read as an integer and step is added: "7"+1 gives "8", "0"-2 gives "-2", and
    // text that is no number counts as 0, so "abc"+5 gives "5".
    void stepValue_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("expected");
        QTest::newRow("up") << "7" << 1 << "8";
        QTest::newRow("down below zero") << "0" << -2 << "-2";
        QTest::newRow("no number counts as 0") << "abc" << 5 << "5";
    }
    void stepValue()
    {
        QFETCH(QString, value);
        QFETCH(int, step);
        QFETCH(QString, expected);
        TQVRSettingsListInspector inspector;
        inspector.AddItem("G", QString(), QString(), ikText, ibNone, QString(), ekNone);
        inspector.AddItem("Count", "Count", value, ikText, ibNone, QString(), ekNone);
        inspector.Refresh();
        // Row 0 is the header G and row 1 is Count.
        inspector.StepValue(1, step);
        QCOMPARE(inspector.GetItemValue("Count"), expected);
    }

    // Through the item model a refused value makes setData return false, and the error goes to the
    // message hook instead of an exception. Column 1 holds the values.
    void viewRefusesValueAndShowsError()
    {
        TQVRSettingsListInspector inspector;
        FillRights(inspector);
        inspector.Refresh();
        const int mode = Rows(inspector).indexOf("Mode");
        QAbstractItemModel *model = inspector.model();
        // "Medium" is not among Fast and Slow, so Mode keeps "Fast".
        QVERIFY(!model->setData(model->index(mode, 1), "Medium", Qt::EditRole));
        QCOMPARE(FErrors, QStringList{"Invalid value."});
        QCOMPARE(inspector.GetItemValue("Mode"), QStringLiteral("Fast"));
        // Row 1 is CreateProjects. Unchecking it through the check-state role stores "0", and
        // reading the role back gives Unchecked.
        QVERIFY(model->setData(model->index(1, 1), Qt::Unchecked, Qt::CheckStateRole));
        QCOMPARE(inspector.GetItemValue("CreateProjects"), QStringLiteral("0"));
        QCOMPARE(model->data(model->index(1, 1), Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        // Row 0 is the User rights header, whose value cell is not editable.
        QVERIFY(!(model->flags(model->index(0, 1)) & Qt::ItemIsEditable));
    }

    // Keyboard only: Down goes into a group with the focused row selected, Space ticks and clears
    // the focused right (told as a change) or opens and closes a group, Left goes from an item to
    // its group and closes it, Right opens it and goes to its first item.
    void keyboardTicksAndFolds()
    {
        // The keyboard paths below run against the same fixture as the other tests.
        TQVRSettingsListInspector inspector;
        FillRights(inspector);
        QStringList changes;
        inspector.OnItemChange = [&changes](TQVRSettingsListInspector *, const QString &name) { changes << name; };
        inspector.Refresh();
        // Key presses need a shown window, so the test waits until it is exposed.
        inspector.show();
        QVERIFY(QTest::qWaitForWindowExposed(&inspector));
        // Focus starts on the User rights header.
        inspector.setCurrentIndex(inspector.model()->index(0, 0));
        const auto currentRow = [&inspector] { return inspector.RowText(inspector.currentIndex().row()); };

        // From a header, Down moves to its first item and selects that row.
        QTest::keyClick(&inspector, Qt::Key_Down);
        QCOMPARE(currentRow(), QStringLiteral("CreateProjects"));
        QVERIFY(inspector.selectionModel()->isRowSelected(1, QModelIndex()));
        // Space toggles the ticked CreateProjects to "0". The next Space sets it back to "1", and
        // each toggle is reported.
        QTest::keyClick(&inspector, Qt::Key_Space);
        QCOMPARE(inspector.GetItemValue(QStringLiteral("CreateProjects")), QStringLiteral("0"));
        QTest::keyClick(&inspector, Qt::Key_Space);
        QCOMPARE(inspector.GetItemValue(QStringLiteral("CreateProjects")), QStringLiteral("1"));
        QTest::keyClick(&inspector, Qt::Key_Down);
        QTest::keyClick(&inspector, Qt::Key_Space);
        QCOMPARE(inspector.GetItemValue(QStringLiteral("DeleteProjects")), QStringLiteral("1"));
        QCOMPARE(changes, (QStringList{QStringLiteral("CreateProjects"), QStringLiteral("CreateProjects"),
                                       QStringLiteral("DeleteProjects")}));
        // Row 2 is DeleteProjects, now shown as checked.
        QCOMPARE(inspector.model()->data(inspector.model()->index(2, 1), Qt::CheckStateRole).toInt(), int(Qt::Checked));

        // The first Left moves from the item to its group without folding it. The second Left
        // folds the group, and focus stays on it.
        QTest::keyClick(&inspector, Qt::Key_Left);
        QCOMPARE(currentRow(), QStringLiteral("User rights"));
        QTest::keyClick(&inspector, Qt::Key_Left);
        QCOMPARE(Rows(inspector).first(2), (QStringList{QStringLiteral("User rights"), QStringLiteral("Display")}));
        QCOMPARE(currentRow(), QStringLiteral("User rights"));
        // The first Right unfolds the group but keeps focus on it. The second Right moves to its
        // first item.
        QTest::keyClick(&inspector, Qt::Key_Right);
        QCOMPARE(Rows(inspector).at(1), QStringLiteral("CreateProjects"));
        QCOMPARE(currentRow(), QStringLiteral("User rights"));
        QTest::keyClick(&inspector, Qt::Key_Right);
        QCOMPARE(currentRow(), QStringLiteral("CreateProjects"));
        // Up returns to the header. Space then folds it and unfolds it again, and neither fold is
        // reported as a change, so the count stays 3.
        QTest::keyClick(&inspector, Qt::Key_Up);
        QTest::keyClick(&inspector, Qt::Key_Space);
        QCOMPARE(Rows(inspector).at(1), QStringLiteral("Display"));
        QTest::keyClick(&inspector, Qt::Key_Space);
        QCOMPARE(Rows(inspector).at(1), QStringLiteral("CreateProjects"));
        QCOMPARE(changes.size(), 3);
    }

    void clearEmptiesEverything()
    {
        TQVRSettingsListInspector inspector;
        FillRights(inspector);
        inspector.Refresh();
        // Clear drops both the rows and the items, so values can no longer be read by name.
        inspector.Clear();
        QCOMPARE(inspector.RowCount(), 0);
        QCOMPARE(inspector.ItemCount(), 0);
        QCOMPARE(inspector.GetItemValue("Mode"), QString());
    }

private:
    // Error messages caught by the hook, emptied before each test.
    QStringList FErrors;
};

QTEST_MAIN(TestSettingsInspector)
#include "tst_settingsinspector.moc"
