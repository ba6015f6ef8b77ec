/*
 * Lays out one editor per property item in numbered columns and rows, loads each editor from the
 * shown object's property values, and writes edited values back by property name. AddItem creates
 * each editor and its label hidden; SetObject or a resize runs Rebuild, which places the items the
 * object makes available, loads their values and enables them by access. Edits are stored when a
 * combo is activated, a check box clicked or an editor loses the focus, through StoreFromEvent and
 * StoreEditorValue, which call the change hooks and rebuild after a real change. FItems, FEditors
 * and FLabels stay index-aligned, and the flags FUpdating, FRebuilding, FStoring and FLayoutOnly
 * keep stores from re-entering while editors are created, moved or reloaded.
 */
#include "zPropertiesEditor.h"

#include "quellomarctrls.h"
#include "zButtonEdit.h"
#include "zDateUtils.h"
#include "zDialogs.h"
#include "zNamedObject.h"
#include "zQVRException.h"
#include "zStringUtils.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QEvent>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStyle>

#include <climits>
#include <cmath>

namespace {

// Height of a row slot: labels are centred in it and paint boxes take it; memos and check lists
// take MultiLineHeight instead.
constexpr int RowHeight = 24;
constexpr int MultiLineHeight = 65;
// Memo lines are stored with CRLF while the memo itself holds plain line feeds.
const QString CRLF = QStringLiteral("\r\n");
const QString DateTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
const QString DateFormat = QStringLiteral("yyyy-MM-dd");
const QString TimeFormat = QStringLiteral("HH:mm:ss");

// The image combo box keeps the value text of an entry beside its indented caption.
constexpr int ValueRole = Qt::UserRole;

// Empty text gives no choices; otherwise it splits at every comma, so "a,,b" gives three choices
// with an empty middle one.
QStringList ChoiceList(const QString &Items)
{
    return Items.isEmpty() ? QStringList() : Items.split(QLatin1Char(','));
}

bool IsButtonEditKind(int Kind)
{
    return Kind == ekFilePicker || Kind == ekDirectoryPicker || Kind == ekButtonEdit;
}

// Each dot in an entry adds a level of four spaces of indent and only the last dotted part is
// shown; a "*" marks entries that get the file icon. For "a.b*" the level is 1, the caption "
// b" and the stored value "b".
void FillImageCombo(QComboBox *Combo, const QString &Items)
{
    const QIcon image = Combo->style()->standardIcon(QStyle::SP_FileIcon);
    for (const QString &entry : ChoiceList(Items)) {
        const int level = int(entry.count(QLatin1Char('.')));
        QString text = entry;
        text.remove(QLatin1Char('*'));
        if (level > 0)
            text = text.mid(text.lastIndexOf(QLatin1Char('.')) + 1);
        const QString caption = QString(2 * level * 2, QLatin1Char(' ')) + text;
        if (entry.contains(QLatin1Char('*')))
            Combo->addItem(image, caption, text);
        else
            Combo->addItem(caption, text);
    }
}

} // namespace

// Until an object is shown, paintEvent draws EmptyText across the panel.
TPropertiesEditor::TPropertiesEditor(QWidget *Parent) : QFrame(Parent)
{
    setObjectName(QStringLiteral("PropertiesEditor"));
    setFrameShape(QFrame::NoFrame);
    FCaption = EmptyText;
}

TPropertiesEditor::~TPropertiesEditor()
{
    // The editors go with the panel; nothing may store into the object while they do.
    FUpdating = true;
    // Dropping the filter keeps focus-out events of editors being destroyed away from eventFilter.
    for (QWidget *editor : std::as_const(FEditors))
        editor->removeEventFilter(this);
}

// Equal columns with ColumnGap between them; Columns below 1 counts as 1. For width 620 and 3
// columns each is (620 - 2 * ColumnGap) / 3.
int TPropertiesEditor::ColumnWidth(int PanelWidth, int Columns)
{
    Columns = qMax(1, Columns);
    return (PanelWidth - (Columns - 1) * ColumnGap) / Columns;
}

// The editor takes 60% of its column, rounded: 250 gives 150, 255 gives 153.
int TPropertiesEditor::EditorWidth(int ColumnWidth)
{
    return int(std::lround(ColumnWidth * 12.0 / 20.0));
}

// Joins the first caption with the second passed through LowerCase, then adds a colon; with no
// text at all there is no colon either.
QString TPropertiesEditor::RowLabelText(const QString &FirstCaption, const QString &SecondCaption, bool HasSecond)
{
    QString text = FirstCaption;
    if (HasSecond && !SecondCaption.isEmpty())
        text += QStringLiteral(", ") + LowerCase(SecondCaption);
    if (!text.isEmpty())
        text += QLatin1Char(':');
    return text;
}

// Combos start with no choice, and list and image combos store when an entry is activated, check
// boxes when clicked; every other editor stores when it loses the focus, through the event filter.
// An unknown kind throws before any widget is made.
QWidget *TPropertiesEditor::CreateEditor(const TEditItem &Item)
{
    QWidget *editor = nullptr;
    switch (Item.Kind) {
    case ekEdit:
        editor = new TQVRCustomEdit(this);
        break;
    case ekCombo:
    case ekList: {
        auto *combo = new TQVRCustomComboBox(this);
        combo->setEditable(Item.Kind == ekCombo);
        combo->addItems(ChoiceList(Item.Items));
        combo->setCurrentIndex(-1);
        connect(combo, &QComboBox::activated, this, [this, combo] { StoreFromEvent(combo); });
        editor = combo;
        break;
    }
    case ekSpin: {
        auto *spin = new TQVRSpinEdit(this);
        // The full int range, so every integer value loads without being clamped.
        spin->setRange(INT_MIN, INT_MAX);
        editor = spin;
        break;
    }
    case ekMemo: {
        auto *memo = new QPlainTextEdit(this);
        memo->resize(memo->width(), MultiLineHeight);
        // Tab moves on to the next item, as from every other editor.
        memo->setTabChangesFocus(true);
        editor = memo;
        break;
    }
    case ekFilePicker:
        editor = new TQVRFilePicker(this);
        break;
    case ekButtonEdit: {
        auto *edit = new TQVRButtonEdit(this);
        TQVRBoundButton *button = edit->BoundButton();
        // EditorButtonClick strips the three letters of "btn" to find the item again: "btnColor"
        // names the item "Color".
        button->setObjectName(QStringLiteral("btn") + Item.Name);
        connect(button, &QToolButton::clicked, this, [this, button] {
            // An exception from the click handler is shown to the user instead of leaving the
            // slot.
            RunShowingErrors([&] { EditorButtonClick(button); });
        });
        editor = edit;
        break;
    }
    case ekCheckBox: {
        auto *check = new QCheckBox(Item.Caption, this);
        connect(check, &QCheckBox::clicked, this, [this, check] { StoreFromEvent(check); });
        editor = check;
        break;
    }
    case ekDirectoryPicker:
        editor = new TQVRDirectoryPicker(this);
        break;
    case ekDateTime:
    case ekDate:
    case ekTime: {
        auto *picker = new QDateTimeEdit(this);
        picker->setDisplayFormat(Item.Kind == ekDateTime ? DateTimeFormat
                                 : Item.Kind == ekDate   ? DateFormat
                                                         : TimeFormat);
        picker->setCalendarPopup(Item.Kind != ekTime);
        editor = picker;
        break;
    }
    case ekPaintBox:
        editor = new QWidget(this);
        editor->resize(editor->width(), RowHeight);
        break;
    case ekImageCombo: {
        auto *combo = new TQVRCustomComboBox(this);
        FillImageCombo(combo, Item.Items);
        combo->setCurrentIndex(-1);
        connect(combo, &QComboBox::activated, this, [this, combo] { StoreFromEvent(combo); });
        editor = combo;
        break;
    }
    case ekButtonEditEx:
        editor = new TQVRButtonEditEx(this);
        break;
    case ekCheckList: {
        auto *list = new QListWidget(this);
        for (const QString &choice : ChoiceList(Item.Items)) {
            auto *entry = new QListWidgetItem(choice, list);
            entry->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
            entry->setCheckState(Qt::Unchecked);
        }
        list->resize(list->width(), MultiLineHeight);
        editor = list;
        break;
    }
    default:
        throw EQVRException(QStringLiteral("Unknown editor kind %1 for the property \"%2\".").arg(Item.Kind).arg(Item.Name));
    }
    editor->setObjectName(QStringLiteral("ed") + Item.Name);
    // Memos, check lists and paint boxes keep their fixed heights; the rest take their size hint,
    // which Rebuild uses to step to the next row.
    if (Item.Kind != ekMemo && Item.Kind != ekCheckList && Item.Kind != ekPaintBox)
        editor->resize(editor->width(), editor->sizeHint().height());
    editor->installEventFilter(this);
    editor->hide();
    return editor;
}

// FUpdating makes Rebuild and StoreEditorValue return at once while the editor and label are made;
// on failure it is reset and the exception passed on. The item is appended only after both widgets
// exist, which keeps FItems, FEditors and FLabels aligned by index. Nothing is shown until the
// next Rebuild.
TEditItem *TPropertiesEditor::AddItem(int Column, int Row, int Tag, const QString &Caption, const QString &Name,
                                      int Kind, const QString &Items)
{
    auto item = std::make_unique<TEditItem>();
    item->Caption = Caption;
    item->Name = Name;
    item->Items = Items;
    item->Row = Row;
    item->Column = Column;
    item->Kind = Kind;
    item->Tag = Tag;
    FUpdating = true;
    try {
        QWidget *editor = CreateEditor(*item);
        auto *label = new QLabel(this);
        label->setObjectName(QStringLiteral("l") + Name);
        label->hide();
        FEditors.append(editor);
        FLabels.append(label);
        FItems.push_back(std::move(item));
    } catch (...) {
        FUpdating = false;
        throw;
    }
    FUpdating = false;
    return FItems.back().get();
}

// Rebuild runs even when the same object is set again, which reloads every editor from it.
void TPropertiesEditor::SetObject(TQVRNamedObject *Object)
{
    // What the user typed into the focused editor belongs to the object shown so far.
    QWidget *focused = focusWidget();
    if (Object != FObject && focused && FEditors.contains(focused))
        StoreFromEvent(focused);
    FObject = Object;
    Rebuild();
}

TEditItem *TPropertiesEditor::FindItem(const QString &Name) const
{
    for (const auto &item : FItems)
        if (item->Name == Name)
            return item.get();
    return nullptr;
}

// Relies on FEditors sharing FItems' indexes; with duplicate names the first item wins, as in
// FindItem.
QWidget *TPropertiesEditor::FindEditor(const QString &Name) const
{
    for (int i = 0; i < ItemCount(); ++i)
        if (FItems.at(i)->Name == Name)
            return FEditors.at(i);
    return nullptr;
}

bool TPropertiesEditor::IsItemVisible(const TEditItem *Item) const
{
    // Without an object every item counts as visible, but Rebuild then hides them all anyway.
    return !FObject || FObject->GetPropertyAccess(Item->Name) != paNotAvailable;
}

void TPropertiesEditor::Rebuild()
{
    if (FUpdating)
        return;
    // Editors that lose the focus because they are hidden or moved store nothing meanwhile.
    const bool wasRebuilding = FRebuilding;
    FRebuilding = true;
    // Restores the previous FRebuilding on every exit, an exception included, so a nested Rebuild
    // does not clear the flag for the outer one.
    struct TReset
    {
        bool &Flag;
        bool Value;
        ~TReset() { Flag = Value; }
    } reset{FRebuilding, wasRebuilding};
    if (!FObject) {
        // With no object each editor is emptied and disabled, since UpdateEditorEnabled needs an
        // object, and everything is hidden.
        for (int i = 0; i < ItemCount(); ++i) {
            LoadEditorValue(i);
            UpdateEditorEnabled(i);
            FEditors.at(i)->hide();
            FLabels.at(i)->hide();
        }
        FCaption = EmptyText;
        update();
        if (OnRebuilt)
            OnRebuilt(this);
        return;
    }
    FCaption.clear();
    update();
    // Columns are numbered from 1 up to the highest Column of any item; an item with Column 0 or
    // less is never placed.
    int columns = 1;
    for (const auto &item : FItems)
        columns = qMax(columns, item->Column);
    const int cw = ColumnWidth(width(), columns);
    const int ew = EditorWidth(cw);
    QList<bool> placed(ItemCount(), false);
    QList<bool> labelShown(ItemCount(), false);

    for (int c = 1; c <= columns; ++c) {
        // With column width 200 the third column starts at 2 * (200 + ColumnGap).
        const int x0 = (c - 1) * (cw + ColumnGap);
        int y = 0;
        // Rows are laid out in the order their numbers first appear among the items, not sorted by
        // number.
        QList<int> rows;
        for (const auto &item : FItems)
            if (item->Column == c && !rows.contains(item->Row))
                rows.append(item->Row);
        for (const int row : std::as_const(rows)) {
            QList<int> visible;
            for (int i = 0; i < ItemCount(); ++i)
                if (FItems.at(i)->Column == c && FItems.at(i)->Row == row && IsItemVisible(FItems.at(i).get()))
                    visible.append(i);
            // A row with no available item takes no vertical space.
            if (visible.isEmpty())
                continue;
            // The first available item's label names the whole row, with the second caption added
            // when the row has two or more.
            QLabel *label = FLabels.at(visible.first());
            const bool hasSecond = visible.size() > 1;
            label->setText(RowLabelText(FItems.at(visible.first())->Caption,
                                        hasSecond ? FItems.at(visible.at(1))->Caption : QString(), hasSecond));
            label->adjustSize();
            label->move(x0, y + (RowHeight - label->height()) / 2);
            label->show();
            labelShown[visible.first()] = true;
            const int n = int(visible.size());
            int lastHeight = RowHeight;
            for (int k = 0; k < n; ++k) {
                const int index = visible.at(k);
                const TEditItem &item = *FItems.at(index);
                QWidget *editor = FEditors.at(index);
                // Available items share the editor width: in a 250-wide column with two items each
                // editor is 75 wide, at x0 + 100 and x0 + 175. Check boxes start at the column's
                // left edge.
                int editorWidth = ew / n;
                const int left = item.Kind == ekCheckBox ? x0 : x0 + (cw - ew) + (ew / 2) * k;
                if (IsButtonEditKind(item.Kind))
                    editorWidth -= ButtonRoom;
                editor->setGeometry(left, y, editorWidth, editor->height());
                editor->show();
                // During a resize editors keep what the user is typing.
                if (!FLayoutOnly)
                    LoadEditorValue(index);
                UpdateEditorEnabled(index);
                placed[index] = true;
                // A check box shows its own caption, so the row label is hidden.
                if (item.Kind == ekCheckBox) {
                    label->hide();
                    labelShown[visible.first()] = false;
                }
                // The row's height is that of its last editor, a paint box counting as RowHeight,
                // plus 2 pixels of spacing.
                lastHeight = item.Kind == ekPaintBox ? RowHeight : editor->height();
            }
            y += lastHeight + 2;
        }
    }
    // Items that were not placed are hidden, and so is every label but each row's first.
    for (int i = 0; i < ItemCount(); ++i) {
        if (!placed.at(i))
            FEditors.at(i)->hide();
        if (!labelShown.at(i))
            FLabels.at(i)->hide();
    }
    if (OnRebuilt)
        OnRebuilt(this);
}

// Returns the text the object stores: the chosen entry's value for image combos (empty with no
// choice), "1" or "0" for check boxes, CRLF lines for memos, the checked entries joined by commas
// in list order for check lists. Every other kind is read as a QLineEdit.
QString TPropertiesEditor::EditorValue(int Index) const
{
    const TEditItem &item = *FItems.at(Index);
    QWidget *editor = FEditors.at(Index);
    switch (item.Kind) {
    case ekCombo:
    case ekList:
        return static_cast<QComboBox *>(editor)->currentText();
    case ekImageCombo: {
        auto *combo = static_cast<QComboBox *>(editor);
        return combo->currentIndex() < 0 ? QString() : combo->currentData(ValueRole).toString();
    }
    case ekSpin:
        return QString::number(static_cast<QSpinBox *>(editor)->value());
    case ekMemo:
        return static_cast<QPlainTextEdit *>(editor)->toPlainText().replace(QLatin1Char('\n'), CRLF);
    case ekCheckBox:
        return static_cast<QCheckBox *>(editor)->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    case ekDateTime:
    case ekDate:
    case ekTime:
        return DateTimeToISOText(static_cast<QDateTimeEdit *>(editor)->dateTime());
    case ekPaintBox:
        return QString();
    case ekCheckList: {
        auto *list = static_cast<QListWidget *>(editor);
        QStringList checked;
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->checkState() == Qt::Checked)
                checked << list->item(i)->text();
        return checked.join(QLatin1Char(','));
    }
    default:
        return static_cast<QLineEdit *>(editor)->text();
    }
}

// The inverse of EditorValue: a list or image combo with no exact case-sensitive match ends with
// no choice, an editable combo takes any text, an empty date loads the current moment, and a check
// list checks just the entries named in the comma list.
void TPropertiesEditor::SetEditorValue(int Index, const QString &Value)
{
    const TEditItem &item = *FItems.at(Index);
    QWidget *editor = FEditors.at(Index);
    switch (item.Kind) {
    case ekCombo:
        static_cast<QComboBox *>(editor)->setEditText(Value);
        break;
    case ekList: {
        auto *combo = static_cast<QComboBox *>(editor);
        combo->setCurrentIndex(combo->findText(Value, Qt::MatchExactly | Qt::MatchCaseSensitive));
        break;
    }
    case ekImageCombo: {
        auto *combo = static_cast<QComboBox *>(editor);
        combo->setCurrentIndex(combo->findData(Value, ValueRole, Qt::MatchExactly | Qt::MatchCaseSensitive));
        break;
    }
    case ekSpin:
        static_cast<QSpinBox *>(editor)->setValue(StrToIntIfNumeric(Value));
        break;
    case ekMemo:
        static_cast<QPlainTextEdit *>(editor)->setPlainText(QString(Value).replace(CRLF, QStringLiteral("\n")));
        break;
    case ekCheckBox:
        static_cast<QCheckBox *>(editor)->setChecked(IsOneOrYes(Value));
        break;
    case ekDateTime:
    case ekDate:
    case ekTime:
        static_cast<QDateTimeEdit *>(editor)->setDateTime(Value.isEmpty() ? QDateTime::currentDateTime()
                                                                          : ISOTextToDateTime(Value));
        break;
    case ekPaintBox:
        break;
    case ekCheckList: {
        auto *list = static_cast<QListWidget *>(editor);
        const QStringList names = ChoiceList(Value);
        for (int i = 0; i < list->count(); ++i)
            list->item(i)->setCheckState(names.contains(list->item(i)->text()) ? Qt::Checked : Qt::Unchecked);
        break;
    }
    default:
        static_cast<QLineEdit *>(editor)->setText(Value);
        break;
    }
}

void TPropertiesEditor::LoadEditorValue(int Index)
{
    if (!FObject) {
        // Emptied: no text, a spin edit at 0, pickers at the current moment, no choice.
        SetEditorValue(Index, FItems.at(Index)->Kind == ekSpin ? QStringLiteral("0") : QString());
        return;
    }
    const QString value = FObject->GetPropertyValue(FItems.at(Index)->Name);
    // A date text that names no date leaves the picker as it is rather than losing the panel.
    try {
        // Comparing first leaves an editor that already holds the value untouched.
        if (EditorValue(Index) != value)
            SetEditorValue(Index, value);
    } catch (const EQVRException &) {
    }
}

void TPropertiesEditor::UpdateEditorEnabled(int Index)
{
    const TEditItem &item = *FItems.at(Index);
    // Paint boxes keep their enabled state.
    if (item.Kind == ekPaintBox)
        return;
    // Read-only properties are never editable, whatever kind of editor shows them.
    FEditors.at(Index)->setEnabled(FObject && FObject->GetPropertyAccess(item.Name) != paReadOnly);
}

void TPropertiesEditor::StoreEditorValue(QWidget *Editor)
{
    const int index = int(FEditors.indexOf(Editor));
    // Ignores widgets that are not editors and stores nothing without an object or while an item
    // is added.
    if (index < 0 || !FObject || FUpdating)
        return;
    const QString name = FItems.at(index)->Name;
    const QString newValue = EditorValue(index);
    const QString oldValue = FObject->GetPropertyValue(name);
    const bool changed = newValue != oldValue;
    // OnBeforeChange runs only on a real change; the value is written and OnAfterChange runs
    // either way.
    if (changed && OnBeforeChange)
        OnBeforeChange(this, FObject, name, newValue);
    FObject->SetPropertyValue(name, newValue);
    if (OnAfterChange)
        OnAfterChange(this, FObject, name, newValue);
    // Rebuild then re-reads every item's visibility, enabled state and value.
    if (changed)
        Rebuild();
}

void TPropertiesEditor::StoreFromEvent(QWidget *Editor)
{
    // A store can rebuild the panel, which moves the focus and would store again.
    if (FStoring)
        return;
    FStoring = true;
    try {
        StoreEditorValue(Editor);
    } catch (...) {
        const int index = int(FEditors.indexOf(Editor));
        if (index >= 0)
            LoadEditorValue(index);
        FStoring = false;
        ShowCurrentException();
        return;
    }
    FStoring = false;
}

void TPropertiesEditor::EditorButtonClick(QObject *Button)
{
    // Drops the "btn" prefix CreateEditor put in the button's name.
    const QString name = Button->objectName().mid(3);
    const TEditItem *item = FindItem(name);
    if (item && OnItemButtonClick)
        OnItemButtonClick(this, name, item->Caption, FObject);
}

void TPropertiesEditor::FocusFirstEditor()
{
    // Picks the first visible, enabled, focusable editor in the order items were added.
    for (QWidget *editor : std::as_const(FEditors))
        if (editor->isVisible() && editor->isEnabled() && editor->focusPolicy() != Qt::NoFocus) {
            editor->setFocus();
            return;
        }
}

bool TPropertiesEditor::eventFilter(QObject *Watched, QEvent *Event)
{
    // Focus moves caused by hiding and placing editors during a rebuild store nothing.
    if (Event->type() == QEvent::FocusOut && !FRebuilding) {
        auto *editor = qobject_cast<QWidget *>(Watched);
        if (editor && FEditors.contains(editor))
            StoreFromEvent(editor);
    }
    return QFrame::eventFilter(Watched, Event);
}

void TPropertiesEditor::paintEvent(QPaintEvent *Event)
{
    QFrame::paintEvent(Event);
    // The caption is EmptyText without an object and empty once one is shown.
    if (FCaption.isEmpty())
        return;
    QPainter painter(this);
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, FCaption);
}

void TPropertiesEditor::focusInEvent(QFocusEvent *Event)
{
    QFrame::focusInEvent(Event);
    // Focus on the panel itself is passed on to its first editor.
    FocusFirstEditor();
}

void TPropertiesEditor::resizeEvent(QResizeEvent *Event)
{
    QFrame::resizeEvent(Event);
    // The columns follow the panel's width; the editors keep what the user is typing.
    FLayoutOnly = true;
    // A rebuild error is shown and the flag reset, so later rebuilds reload values again.
    try {
        Rebuild();
    } catch (...) {
        FLayoutOnly = false;
        ShowCurrentException();
        return;
    }
    FLayoutOnly = false;
}
