/*
 * Qt Test cases for the pick-list dialog TFormPickList and the ExecutePickList helper that shows
 * it modally. They cover case-insensitive sorting, type-ahead prefix search, arrow keys, focus,
 * scrolling, and the value returned for each way of closing the dialog. Tests that build the form
 * directly send key events to its widgets and call FindTypedText where no typing happens. Tests
 * that go through ExecutePickList must call WhenShown first, because the dialog only exists while
 * ExecutePickList runs its own event loop.
 */
#include "frmPickList.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>
#include <QTest>
#include <QPoint>
#include <functional>

namespace {

// Given in mixed case and unsorted. The form is expected to list them case-insensitively as
// master, MASTER_COPY, Model, msdb, tempdb.
const QStringList Names = {QStringLiteral("tempdb"), QStringLiteral("master"), QStringLiteral("Model"),
                           QStringLiteral("msdb"), QStringLiteral("MASTER_COPY")};

// Queues the action on a zero-delay timer. The timer fires only once an event loop runs, which
// happens inside the modal dialog's exec. By then the dialog is the active modal widget. The
// action should close the dialog, or ExecutePickList does not return.
void WhenShown(const std::function<void(TFormPickList *)> &action)
{
    QTimer::singleShot(0, [action] {
        auto *form = qobject_cast<TFormPickList *>(QApplication::activeModalWidget());
        QVERIFY(form);
        action(form);
    });
}

// Collects the item texts in the order the list shows them, so the sort order can be compared as
// one list.
QStringList ListTexts(const QListWidget *list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

} // namespace

class TestPickList : public QObject
{
    Q_OBJECT
private slots:
    void sortedWithTheFirstEntryTaken()
    {
        TFormPickList form(nullptr, QString(), Names);
        // The ordering ignores case: "master" sorts before "MASTER_COPY" as its prefix, and
        // "Model" before "msdb" because o comes before s.
        QCOMPARE(ListTexts(form.ListBox),
                 QStringList({"master", "MASTER_COPY", "Model", "msdb", "tempdb"}));
        QCOMPARE(form.SelectedItem(), QStringLiteral("master"));
        QCOMPARE(form.eText->text(), QStringLiteral("master"));
        QVERIFY(form.bHelp->isHidden());
        QCOMPARE(form.width(), 323);

        // A non-empty help argument shows the help button. An empty list leaves both the selection
        // and the edit empty.
        TFormPickList withHelp(nullptr, QStringLiteral("Databases"), {});
        QVERIFY(!withHelp.bHelp->isHidden());
        QCOMPARE(withHelp.SelectedItem(), QString());
        QCOMPARE(withHelp.eText->text(), QString());
    }

    void typeAhead_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("selected");
        QTest::newRow("lower case finds master") << "ma" << "master";
        QTest::newRow("any letter case") << "MO" << "Model";
        QTest::newRow("longer prefix") << "master_" << "MASTER_COPY";
        QTest::newRow("whole entry") << "tempdb" << "tempdb";
        // "m" first matches master, but "mx" matches nothing. The selection is then empty while
        // the edit keeps what was typed.
        QTest::newRow("no entry begins with it") << "mx" << "";
        QTest::newRow("longer than every entry") << "tempdb2" << "";
    }
    void typeAhead()
    {
        QFETCH(QString, typed);
        QFETCH(QString, selected);
        TFormPickList form(nullptr, QString(), Names);
        form.show();
        // The constructor already fills the edit with the first entry, so it is cleared before
        // typing.
        form.eText->clear();
        QTest::keyClicks(form.eText, typed);
        QCOMPARE(form.eText->text(), typed);
        QCOMPARE(form.SelectedItem(), selected);
        if (!selected.isEmpty())
            QCOMPARE(form.ListBox->currentItem()->text(), selected);
        form.hide();
    }

    void foundEntryIsScrolledToTheTop()
    {
        QStringList many;
        // Eighty entries, db10 to db89, are enough to need scrolling.
        for (int i = 10; i < 90; ++i)
            many << QStringLiteral("db%1").arg(i);
        TFormPickList form(nullptr, QString(), many);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.eText->clear();
        QTest::keyClicks(form.eText, QStringLiteral("db5"));
        QCOMPARE(form.SelectedItem(), QStringLiteral("db50"));
        // "db5" first matches db50 at row 40 (50 minus 10). The row at the viewport's top-left
        // corner must be that row, so the match is scrolled to the top.
        QCOMPARE(form.ListBox->indexAt(QPoint(2, 2)).row(), 40);
        form.hide();
    }

    // The entry already chosen is the one selected, and seen, in a long list; one that is not in
    // the list leaves the first entry selected.
    void currentEntryIsSelectedAndSeen_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("selected");
        QTest::newRow("far down the list") << "db77" << "db77";
        // The match ignores case, but the result is spelled as in the list.
        QTest::newRow("other letter case") << "DB63" << "db63";
        QTest::newRow("not in the list") << "sales" << "db10";
        QTest::newRow("none chosen yet") << "" << "db10";
    }
    void currentEntryIsSelectedAndSeen()
    {
        QFETCH(QString, current);
        QFETCH(QString, selected);
        QStringList many;
        for (int i = 10; i < 90; ++i)
            many << QStringLiteral("db%1").arg(i);
        QString shown;
        bool seen = false;
        // Captures by reference, which works because ExecutePickList returns only after this
        // action has run and OK has closed the dialog.
        WhenShown([&](TFormPickList *form) {
            shown = form->SelectedItem() + u'/' + form->eText->text();
            const QListWidgetItem *item = form->ListBox->currentItem();
            // The item counts as seen only if its whole rectangle lies inside the visible
            // viewport.
            seen = item && form->ListBox->viewport()->rect().contains(form->ListBox->visualItemRect(item));
            form->bOK->click();
        });
        QCOMPARE(ExecutePickList(many, QStringLiteral("Select a database"), QString(), current), selected);
        QCOMPARE(shown, selected + u'/' + selected);
        QVERIFY(seen);
    }

    void emptiedEditSelectsTheFirstEntry()
    {
        TFormPickList form(nullptr, QString(), Names);
        form.eText->setText(QStringLiteral("te"));
        form.FindTypedText();
        QCOMPARE(form.SelectedItem(), QStringLiteral("tempdb"));
        // Moving the cursor to the end without selecting lets the two backspaces delete both typed
        // letters.
        form.eText->end(false);
        QTest::keyClick(form.eText, Qt::Key_Backspace);
        QTest::keyClick(form.eText, Qt::Key_Backspace);
        QCOMPARE(form.eText->text(), QString());
        // Once the edit is empty, the selection falls back to the first entry.
        QCOMPARE(form.SelectedItem(), QStringLiteral("master"));
    }

    void arrowKeys_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("expected");
        QTest::newRow("down moves on") << "master" << int(Qt::Key_Down) << "MASTER_COPY";
        QTest::newRow("up moves back") << "msdb" << int(Qt::Key_Up) << "Model";
        QTest::newRow("up on the first stays") << "master" << int(Qt::Key_Up) << "master";
        QTest::newRow("down on the last stays") << "tempdb" << int(Qt::Key_Down) << "tempdb";
    }
    void arrowKeys()
    {
        QFETCH(QString, start);
        QFETCH(int, key);
        QFETCH(QString, expected);
        TFormPickList form(nullptr, QString(), Names);
        form.eText->setText(start);
        form.FindTypedText();
        QCOMPARE(form.SelectedItem(), start);
        // The arrow key goes to the edit, not the list, and moves the selection by one row within
        // the list bounds.
        QTest::keyClick(form.eText, Qt::Key(key));
        QCOMPARE(form.SelectedItem(), expected);
        QCOMPARE(form.eText->text(), expected);
        // The edit takes the new entry's text, with the cursor at its end.
        QCOMPARE(form.eText->cursorPosition(), int(expected.size()));
    }

    void keysInTheListComeBackToTheEdit()
    {
        TFormPickList form(nullptr, QString(), Names);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // The form must be exposed before the list can take focus.
        form.ListBox->setFocus();
        QTest::keyClick(form.ListBox, Qt::Key_Down);
        QCOMPARE(form.SelectedItem(), QStringLiteral("MASTER_COPY"));
        QCOMPARE(form.eText->text(), QStringLiteral("MASTER_COPY"));
        // Keys handled in the list copy the entry into the edit and hand focus back to it.
        QVERIFY(form.eText->hasFocus());
        form.hide();
    }

    void executePickList_data()
    {
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("expected");
        QTest::newRow("ok takes the selection") << Names << "type ms, ok" << "msdb";
        QTest::newRow("ok without a match is empty") << Names << "type zz, ok" << "";
        QTest::newRow("cancel is empty") << Names << "type ms, cancel" << "";
        QTest::newRow("escape is empty") << Names << "escape" << "";
        QTest::newRow("double click picks") << Names << "double click third" << "Model";
        QTest::newRow("empty list") << QStringList() << "ok" << "";
    }
    void executePickList()
    {
        QFETCH(QStringList, items);
        QFETCH(QString, action);
        QFETCH(QString, expected);
        WhenShown([action](TFormPickList *form) {
            QCOMPARE(form->windowTitle(), QStringLiteral("Select a database"));
            if (action.startsWith(QLatin1String("type "))) {
                form->eText->clear();
                // mid(5, 2) takes the two letters after "type ".
                QTest::keyClicks(form->eText, action.mid(5, 2));
            }
            // This branch also covers the plain "ok" action of the empty-list row.
            if (action.endsWith(QLatin1String("ok")))
                form->bOK->click();
            else if (action.endsWith(QLatin1String("cancel")))
                form->bCancel->click();
            else if (action == QLatin1String("escape"))
                QTest::keyClick(form->eText, Qt::Key_Escape);
            else {
                // Row 2 of the sorted list is Model.
                QListWidgetItem *third = form->ListBox->item(2);
                const QPoint at = form->ListBox->visualItemRect(third).center();
                // Mouse events go to the viewport, where the list receives them. The single click
                // and the double click both land at the row's centre.
                QTest::mouseClick(form->ListBox->viewport(), Qt::LeftButton, {}, at);
                QTest::mouseDClick(form->ListBox->viewport(), Qt::LeftButton, {}, at);
            }
        });
        // The second argument becomes the dialog's window title, which the action checks above.
        QCOMPARE(ExecutePickList(items, QStringLiteral("Select a database"), QString()), expected);
    }
};

// Generates main, which creates the QApplication the widgets need. The moc include supplies the
// Q_OBJECT code for this class, which is declared in a .cpp file.
QTEST_MAIN(TestPickList)
#include "tst_picklist.moc"
