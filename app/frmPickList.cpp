/*
 * Builds a modal pick list: an edit line above a sorted single-selection list, where typing in the
 * edit selects the first entry that begins with the typed text, the Up and Down keys in the edit
 * move the selection, and a click or key in the list copies the entry into the edit. The form's
 * event filter routes the key and resize events of the edit, the list and the edit's panel to
 * these handlers. ExecutePickList builds the form, preselects Current and, on OK, returns the
 * list's selected entry rather than the edit's text.
 */
#include "frmPickList.h"

#include "zGlobals.h"
#include "zStringUtils.h"

#include <QFrame>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>
#include <algorithm>

TFormPickList::TFormPickList(QWidget *Owner, const QString &HelpTopic, const QStringList &Items)
    : TFormSimple(Owner), FHelpTopic(HelpTopic)
{
    setObjectName(QStringLiteral("FormPickList"));
    resize(323, height());

    Panel2 = new QFrame(Panel1);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    auto *panel2Layout = new QVBoxLayout(Panel2);
    panel2Layout->setContentsMargins(4, 4, 4, 4);
    panel2Layout->setSpacing(0);
    ContentLayout()->addWidget(Panel2);

    Panel3 = new QFrame(Panel2);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    Panel3->setFixedHeight(30);
    // The edit is not in a layout: the panel's resize events make it follow the panel's width.
    Panel3->installEventFilter(this);
    panel2Layout->addWidget(Panel3);
    eText = new QLineEdit(Panel3);
    eText->setObjectName(QStringLiteral("eText"));
    eText->move(0, 2);
    eText->installEventFilter(this);

    ListBox = new QListWidget(Panel2);
    ListBox->setObjectName(QStringLiteral("ListBox"));
    ListBox->setSelectionMode(QAbstractItemView::SingleSelection);
    ListBox->installEventFilter(this);
    panel2Layout->addWidget(ListBox, 1);

    // Without a help topic the help button is hidden.
    bHelp->setVisible(!FHelpTopic.isEmpty());
    connect(bHelp, &QPushButton::clicked, this, &TFormPickList::bHelpClick);
    connect(ListBox, &QListWidget::itemClicked, this, &TFormPickList::ListBoxClick);
    connect(ListBox, &QListWidget::itemDoubleClicked, this, &TFormPickList::ListBoxDblClick);

    // The list is sorted, with the letter case of the ASCII letters ignored.
    QStringList sorted = Items;
    // A stable sort keeps entries that compare equal apart from letter case, such as "abc" and
    // "ABC", in the order they were given.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const QString &A, const QString &B) { return CompareText(A, B) < 0; });
    ListBox->addItems(sorted);
    // The first entry starts out selected and in the edit; an empty list leaves nothing selected,
    // so SelectedItem gives the empty text.
    if (ListBox->count() > 0) {
        ListBox->setCurrentRow(0);
        eText->setText(ListBox->item(0)->text());
    }
}

QString TFormPickList::SelectedItem() const
{
    const QListWidgetItem *item = ListBox->currentItem();
    // A current item can remain after FindTypedText cleared the selection, so it counts only while
    // it is also selected.
    if (!item || !item->isSelected())
        return QString();
    return item->text();
}

bool TFormPickList::SelectEntry(const QString &Text)
{
    if (Text.isEmpty())
        return false;
    QList<QListWidgetItem *> found = ListBox->findItems(Text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // The exact match wins; only without one is the first entry equal in any letter case taken, so
    // with "Alpha" and "ALPHA" in the list, "alpha" picks whichever of the two comes first.
    if (found.isEmpty()) {
        for (int i = 0; i < ListBox->count() && found.isEmpty(); ++i)
            if (SameText(ListBox->item(i)->text(), Text))
                found.append(ListBox->item(i));
    }
    if (found.isEmpty())
        return false;
    ListBox->setCurrentItem(found.first());
    eText->setText(found.first()->text());
    ListBox->scrollToItem(found.first(), QAbstractItemView::PositionAtCenter);
    return true;
}

void TFormPickList::FindTypedText()
{
    // Each entry's prefix of the typed length is compared in upper case, so typed "ab" matches
    // "Abc". An empty edit matches the first entry.
    const QString typed = UpperCase(eText->text());
    for (int i = 0; i < ListBox->count(); ++i) {
        QListWidgetItem *item = ListBox->item(i);
        if (UpperCase(item->text().left(typed.size())) == typed) {
            ListBox->setCurrentRow(i);
            ListBox->scrollToItem(item, QAbstractItemView::PositionAtTop);
            return;
        }
    }
    // No entry matches: with nothing selected, OK gives the empty text.
    ListBox->setCurrentRow(-1);
    ListBox->clearSelection();
}

void TFormPickList::TakeSelectedItem()
{
    if (!ListBox->currentItem() || !ListBox->currentItem()->isSelected())
        return;
    const QString selected = ListBox->currentItem()->text();
    eText->setText(selected);
    eText->setFocus();
    // The cursor goes to the end and nothing stays selected, so further typing adds to the entry
    // instead of replacing it.
    eText->setCursorPosition(int(selected.size()));
    eText->deselect();
}

void TFormPickList::FormShow()
{
    eText->setFocus();
    // The selected entry is seen, wherever it stands in a long list.
    if (QListWidgetItem *item = ListBox->currentItem(); item && item->isSelected())
        ListBox->scrollToItem(item, QAbstractItemView::PositionAtCenter);
}

void TFormPickList::eTextKeyDown(QKeyEvent *Event, bool &Handled)
{
    // With nothing selected the row counts as -1: Down selects row 0 and Up does nothing. With 5
    // entries and row 4, Down finds 5 < 5 false and stays.
    const int row = ListBox->currentItem() && ListBox->currentItem()->isSelected() ? ListBox->currentRow() : -1;
    if (Event->key() == Qt::Key_Down) {
        if (row + 1 < ListBox->count())
            ListBox->setCurrentRow(row + 1);
    } else if (Event->key() == Qt::Key_Up) {
        if (row > 0)
            ListBox->setCurrentRow(row - 1);
    } else {
        // Other keys are left to the edit; their release then runs FindTypedText.
        return;
    }
    Handled = true;
    if (ListBox->currentItem())
        ListBox->scrollToItem(ListBox->currentItem());
    TakeSelectedItem();
}

void TFormPickList::ListBoxClick()
{
    TakeSelectedItem();
}

void TFormPickList::ListBoxDblClick()
{
    TakeSelectedItem();
    // The clicked entry becomes the result as the form closes with OK.
    done(mrOk);
}

void TFormPickList::Panel3Resize()
{
    eText->resize(Panel3->width(), eText->height());
}

void TFormPickList::bHelpClick()
{
    if (!FHelpTopic.isEmpty() && HelpRouter)
        HelpRouter->ShowTopic(FHelpTopic);
}

bool TFormPickList::eventFilter(QObject *Watched, QEvent *Event)
{
    // Only a handled Up or Down key is swallowed, so the edit does not move its own cursor for it.
    if (Watched == eText && Event->type() == QEvent::KeyPress) {
        bool handled = false;
        eTextKeyDown(static_cast<QKeyEvent *>(Event), handled);
        if (handled)
            return true;
    } else if (Watched == eText && Event->type() == QEvent::KeyRelease) {
        // On release the edit already holds the text with the key applied.
        FindTypedText();
    } else if (Watched == ListBox && Event->type() == QEvent::KeyRelease) {
        TakeSelectedItem();
    } else if (Watched == Panel3 && Event->type() == QEvent::Resize) {
        Panel3Resize();
    }
    return TFormSimple::eventFilter(Watched, Event);
}

QString ExecutePickList(const QStringList &Items, const QString &Caption, const QString &HelpTopic,
                        const QString &Current)
{
    TFormPickList form(MainForm(), HelpTopic, Items);
    form.setWindowTitle(Caption);
    form.SelectEntry(Current);
    // The result is the selected list entry, not the edit's text.
    if (form.ShowModal() == mrOk)
        return form.SelectedItem();
    return QString();
}
