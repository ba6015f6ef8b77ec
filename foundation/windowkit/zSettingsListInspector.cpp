/*
 * Backs the settings inspector with a flat Qt table model and a delegate, and both read each row
 * through the inspector's per-row getters. The inspector keeps every added entry in FItems. A
 * nameless entry heads a group, and the named entries after it belong to that group. The shown
 * rows live in FRows as group captions and item names. Opening or closing a group inserts or
 * removes names in FRows and then resets the model, so the view asks about every row again. Edits
 * go from the delegate to the model's setData and then to SetItemValueAt, which checks choices and
 * raises OnItemChange.
 */
#include "zSettingsListInspector.h"

#include "zButtonEdit.h"
#include "zDialogs.h"
#include "zQVRException.h"
#include "zSettingsList.h"
#include "zStringUtils.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QFontDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QStyledItemDelegate>

namespace
{
// Pixel width of one indent step: the branch indicator of a group row takes one step, group
// captions start after one step and item captions after two.
constexpr int LevelIndent = 16;
}

// Presents FRows as a two-column table: the caption in column 0 and the value in column 1. It
// holds no data of its own and asks the inspector for everything.
class TQVRSettingsListInspectorModel : public QAbstractTableModel
{
public:
    explicit TQVRSettingsListInspectorModel(TQVRSettingsListInspector *Inspector)
        : QAbstractTableModel(Inspector), FInspector(Inspector)
    {
    }

    int rowCount(const QModelIndex &Parent) const override
    {
        // The list is flat, so no index has children; the tree look comes from the delegate's
        // painting.
        return Parent.isValid() ? 0 : FInspector->RowCount();
    }
    int columnCount(const QModelIndex &Parent) const override { return Parent.isValid() ? 0 : 2; }

    QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override
    {
        if (Orientation == Qt::Horizontal && Role == Qt::DisplayRole)
            return Section == 0 ? QStringLiteral("Property") : QStringLiteral("Value");
        return {};
    }

    QVariant data(const QModelIndex &Index, int Role) const override
    {
        const int row = Index.row();
        // GetValueEditor returns the item's Kind, and 0 for a group row, so a group row is never a
        // check box.
        const bool isCheckBox = FInspector->GetValueEditor(row) == ikCheckBox;
        if (Index.column() == 0)
        {
            if (Role == Qt::DisplayRole)
                return FInspector->GetCaption(row);
            // Group rows (level 0) get the inspector's font in bold.
            if (Role == Qt::FontRole && FInspector->GetLevel(row) == 0)
            {
                QFont font = FInspector->font();
                font.setBold(true);
                return font;
            }
            return {};
        }
        switch (Role)
        {
        case Qt::DisplayRole:
            // A check-box cell shows no text, only its check state, while EditRole still gives the
            // "True"/"False" text.
            return isCheckBox ? QString() : FInspector->GetValue(row);
        case Qt::EditRole:
            return FInspector->GetValue(row);
        case Qt::CheckStateRole:
            if (isCheckBox)
                return SameText(FInspector->GetValue(row), QStringLiteral("True")) ? Qt::Checked : Qt::Unchecked;
            return {};
        default:
            return {};
        }
    }

    Qt::ItemFlags flags(const QModelIndex &Index) const override
    {
        if (!Index.isValid())
            return Qt::NoItemFlags;
        const int row = Index.row();
        // A group row is only enabled, so it can be neither selected nor edited; the view can
        // still make it current through FocusRow.
        if (FInspector->IsReadOnly(row))
            return Qt::ItemIsEnabled;
        Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        if (Index.column() == 1)
            result |= FInspector->GetValueEditor(row) == ikCheckBox ? Qt::ItemIsUserCheckable : Qt::ItemIsEditable;
        return result;
    }

    bool setData(const QModelIndex &Index, const QVariant &Value, int Role) override
    {
        if (Index.column() != 1)
            return false;
        QString text;
        // A check state becomes "True" or "False", which SetItemValueAt stores as "1" or "0".
        if (Role == Qt::CheckStateRole)
            text = Value.toInt() == Qt::Checked ? QStringLiteral("True") : QStringLiteral("False");
        else if (Role == Qt::EditRole)
            text = Value.toString();
        else
            return false;
        // The view calls in from its event handling, which an exception must not cross: a refused
        // value is reported and the old one stays.
        try
        {
            FInspector->SetValue(Index.row(), text);
        }
        catch (...)
        {
            ShowCurrentException();
            return false;
        }
        // Both columns are reported so that the caption and the value cell repaint together.
        emit dataChanged(this->index(Index.row(), 0), this->index(Index.row(), 1));
        return true;
    }

    // Nothing happens between begin and end because the inspector has already changed FRows; the
    // reset only makes the view ask for every row again. It also drops the current index, which is
    // why ToggleRow refocuses afterwards.
    void Reset()
    {
        beginResetModel();
        endResetModel();
    }

private:
    TQVRSettingsListInspector *FInspector;
};

// Draws the indent and branch indicator that the flat model lacks, draws a colour swatch for
// colour values, and picks the in-place editor from the row's button style.
class TQVRSettingsListInspectorDelegate : public QStyledItemDelegate
{
public:
    explicit TQVRSettingsListInspectorDelegate(TQVRSettingsListInspector *Inspector)
        : QStyledItemDelegate(Inspector), FInspector(Inspector)
    {
    }

    // Rows as tall as an in-place editor, so that check boxes and editors do not touch.
    QSize sizeHint(const QStyleOptionViewItem &Option, const QModelIndex &Index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(Option, Index);
        size.setHeight(qMax(size.height(), Option.fontMetrics.height() + 6));
        return size;
    }

    void paint(QPainter *Painter, const QStyleOptionViewItem &Option, const QModelIndex &Index) const override
    {
        const int row = Index.row();
        QStyleOptionViewItem opt(Option);
        if (Index.column() == 0)
        {
            // Group rows are level 0 and item rows level 1; the text is shifted right by
            // LevelIndent * (level + 1), which is 16 px for a group and 32 px for an item.
            const int level = FInspector->GetLevel(row);
            // The row's background (the selection of the focused row among it) reaches across
            // the indent as well.
            QStyleOptionViewItem panel(Option);
            initStyleOption(&panel, Index);
            FInspector->style()->drawPrimitive(QStyle::PE_PanelItemViewItem, &panel, Painter, FInspector);
            // The indicator fills the first LevelIndent pixels of the cell, and only group rows
            // draw it, as open when the group is expanded.
            const QRect branch(opt.rect.left(), opt.rect.top(), LevelIndent, opt.rect.height());
            if (level == 0)
            {
                QStyleOption branchOption;
                branchOption.rect = branch;
                branchOption.palette = opt.palette;
                branchOption.state = QStyle::State_Children | QStyle::State_Item;
                if (FInspector->GetExpandState(row) == esExpanded)
                    branchOption.state |= QStyle::State_Open;
                FInspector->style()->drawPrimitive(QStyle::PE_IndicatorBranch, &branchOption, Painter, FInspector);
            }
            opt.rect.setLeft(opt.rect.left() + LevelIndent * (level + 1));
            QStyledItemDelegate::paint(Painter, opt, Index);
            return;
        }
        // value() on FItems gives a default item for a group row's -1, so the EditorKind
        // comparison is false there.
        if (Index.column() == 1 && FInspector->FItems.value(FInspector->RowItem(row)).EditorKind == ekColor &&
            FInspector->RowItem(row) >= 0)
        {
            const QRect cell = Option.rect;
            // With a cell 22 px high, the side is 17 and the square spans left+2 to left+18, so
            // the value text starts at left+22.
            const int side = cell.height() - 5;
            const QRect square(cell.left() + 2, cell.top() + 2, side, side);
            opt.rect.setLeft(square.right() + 4);
            QStyledItemDelegate::paint(Painter, opt, Index);
            // Save and restore keep the swatch's brush and pen from reaching later painting.
            Painter->save();
            Painter->setBrush(ColorToQColor(StringToColorDef(FInspector->GetValue(row))));
            Painter->setPen(Option.palette.color(QPalette::WindowText));
            // The one-pixel trim keeps the outline inside the square's side-by-side pixels.
            Painter->drawRect(square.adjusted(0, 0, -1, -1));
            Painter->restore();
            return;
        }
        QStyledItemDelegate::paint(Painter, opt, Index);
    }

    QWidget *createEditor(QWidget *Parent, const QStyleOptionViewItem &, const QModelIndex &Index) const override
    {
        const int row = Index.row();
        if (FInspector->GetRowButton(row) == ibList)
        {
            auto *combo = new QComboBox(Parent);
            combo->addItems(FInspector->GetListValues(row));
            return combo;
        }
        // The "..." edit is offered only when the item has a dialog or event editor; without one
        // the row gets a plain line edit.
        if (FInspector->GetRowButton(row) == ibEllipsis && FInspector->HasEditor(row))
        {
            auto *edit = new TQVRButtonEditEx(Parent);
            const QString name = FInspector->RowText(row);
            // The item's name is captured rather than its row, because rows can shift while the
            // editor is open. The current row is looked up again when the button is clicked, and
            // the editor then shows whatever value CallEditor left.
            edit->OnButtonClick = [this, name](TQVRButtonEditEx *Sender) {
                const int current = FInspector->FRows.indexOf(name);
                RunShowingErrors([&] { FInspector->CallEditor(current); });
                Sender->setText(FInspector->GetValue(current));
            };
            return edit;
        }
        return new QLineEdit(Parent);
    }

    void setEditorData(QWidget *Editor, const QModelIndex &Index) const override
    {
        const QString value = FInspector->GetValue(Index.row());
        // The combo selects the entry matching the stored value; IndexOfText gives the index to
        // select.
        if (auto *combo = qobject_cast<QComboBox *>(Editor))
            combo->setCurrentIndex(IndexOfText(FInspector->GetListValues(Index.row()), value));
        else if (auto *edit = qobject_cast<QLineEdit *>(Editor))
            edit->setText(value);
    }

    void setModelData(QWidget *Editor, QAbstractItemModel *Model, const QModelIndex &Index) const override
    {
        QString text;
        if (auto *combo = qobject_cast<QComboBox *>(Editor))
        {
            // A combo with nothing selected writes nothing, so the stored value stays.
            if (combo->currentIndex() < 0)
                return;
            text = combo->currentText();
        }
        else if (auto *edit = qobject_cast<QLineEdit *>(Editor))
            text = edit->text();
        // Going through the model lets setData check the choices, report a refused value and
        // repaint the row.
        Model->setData(Index, text, Qt::EditRole);
    }

private:
    TQVRSettingsListInspector *FInspector;
};

// Grouping is done by inserting rows, not by tree nesting, so the root decoration and the view's
// own expanding are turned off and the delegate draws the indicators.
TQVRSettingsListInspector::TQVRSettingsListInspector(QWidget *Parent)
    : QTreeView(Parent), FModel(new TQVRSettingsListInspectorModel(this))
{
    setModel(FModel);
    setItemDelegate(new TQVRSettingsListInspectorDelegate(this));
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    // CurrentChanged and AnyKeyPressed open a value cell's editor as soon as it becomes current or
    // a key is typed into it.
    setEditTriggers(QAbstractItemView::CurrentChanged | QAbstractItemView::SelectedClicked |
                    QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    header()->setStretchLastSection(true);
    // The caption column starts 210 px wide and the value column takes the rest.
    SetSplitter(210);
    // A click on a group's caption opens or closes that group; ToggleRow ignores item rows and the
    // value column.
    connect(this, &QAbstractItemView::clicked, this, &TQVRSettingsListInspector::ToggleRow);
}

TQVRSettingsListInspector::~TQVRSettingsListInspector() = default;

// Items only go into FItems; nothing shows until Refresh rebuilds the rows. An empty Name makes
// the entry a group header for the named items after it.
void TQVRSettingsListInspector::AddItem(const QString &Caption, const QString &Name, const QString &Value,
                                        quint8 Kind, quint8 ButtonStyle, const QString &Choices,
                                        quint8 EditorKind)
{
    FItems.append(TItem{Caption, Name, Value, Kind, ButtonStyle, Choices, EditorKind});
}

void TQVRSettingsListInspector::Refresh()
{
    // The earlier flag is restored afterwards, so a rebuild inside an outer suspension keeps
    // notifications off.
    const bool wasSuspended = FChangeSuspended;
    FChangeSuspended = true;
    FRows.clear();
    for (int i = 0; i < FItems.size(); ++i)
        if (FItems.at(i).Name.isEmpty() && !VisibleGroupItems(i).isEmpty())
            FRows.append(FItems.at(i).Caption);
    // From the last group up, so that the rows of the groups not yet expanded keep their places.
    for (int row = FRows.size() - 1; row >= 0; --row)
        ExpandRow(row);
    FChangeSuspended = wasSuspended;
    RowsChanged();
}

void TQVRSettingsListInspector::Clear()
{
    FItems.clear();
    FRows.clear();
    // The model is reset at once, so the view shows no rows.
    RowsChanged();
}

QString TQVRSettingsListInspector::GetItemValue(const QString &Name) const
{
    const int item = ItemByName(Name);
    return item < 0 ? QString() : FItems.at(item).Value;
}

void TQVRSettingsListInspector::SetItemValue(const QString &Name, const QString &Value)
{
    const int item = ItemByName(Name);
    // An unknown or empty name is ignored.
    if (item < 0)
        return;
    // This can raise "Invalid value." for a value outside the item's choices, and then the old
    // value stays.
    SetItemValueAt(item, Value);
    // The viewport is repainted because the change does not go through the model.
    viewport()->update();
}

void TQVRSettingsListInspector::SaveToSettings(TQVRSettingsList *Settings) const
{
    // Group headers have no name and are skipped. Check boxes are saved as their stored "1" or
    // "0", not as "True"/"False".
    for (const TItem &item : FItems)
        if (!item.Name.isEmpty())
            Settings->SetValue(item.Name, item.Value);
}

QString TQVRSettingsListInspector::RowText(int Index) const
{
    return FRows.value(Index);
}

QString TQVRSettingsListInspector::GetCaption(int Index) const
{
    const int item = RowItem(Index);
    // A group row shows its row text, which is the group's caption.
    return item >= 0 ? FItems.at(item).Caption : RowText(Index);
}

QString TQVRSettingsListInspector::GetValue(int Index) const
{
    const int item = RowItem(Index);
    if (item < 0)
        return {};
    const TItem &it = FItems.at(item);
    if (it.Kind == ikCheckBox)
        return it.Value == QLatin1String("1") ? QStringLiteral("True") : QStringLiteral("False");
    return it.Value;
}

int TQVRSettingsListInspector::GetValueEditor(int Index) const
{
    const int item = RowItem(Index);
    return item < 0 ? 0 : FItems.at(item).Kind;
}

int TQVRSettingsListInspector::GetRowButton(int Index) const
{
    const int item = RowItem(Index);
    return item < 0 ? 0 : FItems.at(item).ButtonStyle;
}

bool TQVRSettingsListInspector::HasEditor(int Index) const
{
    const int item = RowItem(Index);
    return item >= 0 && FItems.at(item).EditorKind != ekNone;
}

bool TQVRSettingsListInspector::IsReadOnly(int Index) const
{
    // An index outside the rows is not read-only, which matches the "false" answer for
    // out-of-range rows in the header.
    return Index >= 0 && Index < FRows.size() && RowItem(Index) < 0;
}

int TQVRSettingsListInspector::GetLevel(int Index) const
{
    return RowItem(Index) >= 0 ? 1 : 0;
}

TInspectorExpandState TQVRSettingsListInspector::GetExpandState(int Index) const
{
    if (Index < 0 || Index >= FRows.size() || RowItem(Index) >= 0)
        return esNone;
    // A group counts as expanded exactly when the row after it is an item row. The last row, or a
    // group followed by another group, counts as collapsed.
    return RowItem(Index + 1) >= 0 ? esExpanded : esCollapsed;
}

QStringList TQVRSettingsListInspector::GetListValues(int Index) const
{
    const int item = RowItem(Index);
    if (item < 0)
        return {};
    QStringList result;
    // Choices are one comma-separated string; "Red,Green" gives the two entries "Red" and "Green".
    SplitDelimited(FItems.at(item).Choices, result, QStringLiteral(","));
    return result;
}

void TQVRSettingsListInspector::SetValue(int Index, const QString &Value)
{
    const int item = RowItem(Index);
    // Group rows and rows outside the list are ignored.
    if (item >= 0)
        SetItemValueAt(item, Value);
}

void TQVRSettingsListInspector::CallEditor(int Index)
{
    const int item = RowItem(Index);
    if (item < 0)
        return;
    const TItem &it = FItems.at(item);
    switch (it.EditorKind)
    {
    case ekColor:
    {
        // The stored text is turned into a colour for the dialog, and the text form of the chosen
        // colour is stored only when the dialog is confirmed.
        TColor color = StringToColorDef(it.Value);
        if (PickColor(color))
        {
            SetItemValueAt(item, ColorToString(color));
            // The swatch is drawn by the delegate from the stored value, so the viewport must
            // repaint.
            viewport()->update();
        }
        break;
    }
    case ekFont:
    {
        TFont font;
        StringToFont(it.Value, font);
        if (PickFont(font))
            SetItemValueAt(item, FontToString(font));
        break;
    }
    case ekEvent:
        if (OnEditItem)
        {
            // The callback gets a copy it may change, and the result is stored even if unchanged.
            // OnItemChange still fires only when the value differs.
            QString value = it.Value;
            OnEditItem(this, it.Name, value);
            SetItemValueAt(item, value);
        }
        break;
    default:
        break;
    }
}

void TQVRSettingsListInspector::StepValue(int Index, int Step)
{
    const int item = RowItem(Index);
    if (item < 0)
        return;
    bool ok = false;
    // A value that is not a whole number counts as 0: "  7 " with Step 1 gives "8", and "abc" with
    // Step -1 gives "-1". The result can still be refused by the item's choices.
    const int current = FItems.at(item).Value.trimmed().toInt(&ok);
    SetItemValueAt(item, QString::number((ok ? current : 0) + Step));
}

void TQVRSettingsListInspector::ExpandRow(int Index)
{
    // Only a collapsed group row can open, so opening an already open group never doubles its
    // items.
    if (Index < 0 || Index >= FRows.size() || GetExpandState(Index) != esCollapsed)
        return;
    // The group is found by exact caption, taking the first nameless item with that caption.
    const int group = GroupItem(FRows.at(Index));
    if (group < 0)
        return;
    int at = Index + 1;
    // Item names are inserted one after another right below the group row, in list order, skipping
    // items that the filter hides.
    for (int item : VisibleGroupItems(group))
        FRows.insert(at++, FItems.at(item).Name);
    RowsChanged();
}

void TQVRSettingsListInspector::CollapseRow(int Index)
{
    if (Index < 0 || Index >= FRows.size() || RowItem(Index) >= 0)
        return;
    // Following rows are removed until the next group row or the end, where RowItem gives -1.
    while (RowItem(Index + 1) >= 0)
        FRows.removeAt(Index + 1);
    RowsChanged();
}

int TQVRSettingsListInspector::Splitter() const
{
    return columnWidth(0);
}

void TQVRSettingsListInspector::SetSplitter(int Width)
{
    setColumnWidth(0, Width);
}

bool TQVRSettingsListInspector::PickColor(TColor &Color)
{
    const QColor chosen = QColorDialog::getColor(ColorToQColor(Color), this);
    // The dialog gives an invalid colour when the user cancels.
    if (!chosen.isValid())
        return false;
    Color = QColorToColor(chosen);
    return true;
}

bool TQVRSettingsListInspector::PickFont(TFont &Font)
{
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, Font.ToQFont(), this);
    if (!ok)
        return false;
    // The font dialog has no colour, so the earlier colour is kept.
    Font = TFont::FromQFont(chosen, Font.Color);
    return true;
}

int TQVRSettingsListInspector::RowItem(int Index) const
{
    if (Index < 0 || Index >= FRows.size())
        return -1;
    // The row text is looked up as an item name, so a group caption maps to -1 unless some item
    // carries that name.
    return ItemByName(FRows.at(Index));
}

int TQVRSettingsListInspector::ItemByName(const QString &Name) const
{
    // An empty name never matches, so group headers, which have no name, are never found as items.
    if (Name.isEmpty())
        return -1;
    for (int i = 0; i < FItems.size(); ++i)
        if (SameText(FItems.at(i).Name, Name))
            return i;
    return -1;
}

int TQVRSettingsListInspector::GroupItem(const QString &Caption) const
{
    for (int i = 0; i < FItems.size(); ++i)
        if (FItems.at(i).Name.isEmpty() && FItems.at(i).Caption == Caption)
            return i;
    return -1;
}

bool TQVRSettingsListInspector::IsItemVisible(int Item) const
{
    bool visible = true;
    // Every item is visible unless the callback clears the flag. const_cast lets a const lookup
    // pass the sender, which the callback takes as non-const.
    if (OnFilterItem)
        OnFilterItem(const_cast<TQVRSettingsListInspector *>(this), FItems.at(Item).Name, visible);
    return visible;
}

QList<int> TQVRSettingsListInspector::VisibleGroupItems(int Group) const
{
    QList<int> result;
    // The group's items are the entries right after it, up to the next nameless entry or the end
    // of the list.
    for (int i = Group + 1; i < FItems.size() && !FItems.at(i).Name.isEmpty(); ++i)
        if (IsItemVisible(i))
            result.append(i);
    return result;
}

void TQVRSettingsListInspector::SetItemValueAt(int Item, const QString &Value)
{
    TItem &it = FItems[Item];
    const QString old = it.Value;
    if (it.Kind == ikCheckBox)
    {
        // "True" and "False" become "1" and "0", and any other text is stored unchanged.
        if (SameText(Value, QStringLiteral("True")))
            it.Value = QStringLiteral("1");
        else if (SameText(Value, QStringLiteral("False")))
            it.Value = QStringLiteral("0");
        else
            it.Value = Value;
    }
    else
    {
        if (!it.Choices.isEmpty())
        {
            QStringList choices;
            SplitDelimited(it.Choices, choices, QStringLiteral(","));
            // The check comes before the assignment, so a refused value leaves the old one in
            // place.
            if (IndexOfText(choices, Value) < 0)
                throw EQVRException(QStringLiteral("Invalid value."));
        }
        it.Value = Value;
    }
    // No event fires while changes are suspended or when the value did not change. It also does
    // not fire when an unset check box first gets "0", because an empty value already reads as
    // "False".
    if (OnItemChange && !FChangeSuspended && it.Value != old &&
        !(it.Kind == ikCheckBox && old.isEmpty() && it.Value == QLatin1String("0")))
        OnItemChange(this, it.Name);
}

void TQVRSettingsListInspector::RowsChanged()
{
    FModel->Reset();
}

void TQVRSettingsListInspector::ToggleRow(const QModelIndex &Index)
{
    // Only a click on column 0 of a group row does anything; GetExpandState answers esNone for
    // item rows.
    if (!Index.isValid() || Index.column() != 0)
        return;
    const int row = Index.row();
    switch (GetExpandState(row))
    {
    case esExpanded:
        CollapseRow(row);
        break;
    case esCollapsed:
        ExpandRow(row);
        break;
    default:
        return;
    }
    // The rows were made anew: the group keeps the focus.
    FocusRow(row);
}

void TQVRSettingsListInspector::ToggleCheckBox(int Row)
{
    // The check box is flipped through the model, so its setData reports errors and repaints the
    // row as a click would.
    const QModelIndex value = FModel->index(Row, 1);
    const bool checked = FModel->data(value, Qt::CheckStateRole).toInt() == Qt::Checked;
    FModel->setData(value, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}

void TQVRSettingsListInspector::FocusRow(int Row)
{
    if (Row < 0 || Row >= RowCount())
        return;
    const QModelIndex index = FModel->index(Row, 0);
    // A group row is not selectable, so it is made current with the selection cleared, while an
    // item row selects the whole row.
    selectionModel()->setCurrentIndex(index, IsReadOnly(Row) ? QItemSelectionModel::Clear
                                                            : QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(index);
}

void TQVRSettingsListInspector::keyPressEvent(QKeyEvent *Event)
{
    const QModelIndex current = currentIndex();
    const bool plain = !(Event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    // Keys with modifiers, and all keys while an editor is open, keep the view's default handling.
    if (!plain || !current.isValid() || state() == EditingState)
    {
        QTreeView::keyPressEvent(Event);
        return;
    }
    const int row = current.row();
    const bool itemRow = RowItem(row) >= 0;
    switch (Event->key())
    {
    case Qt::Key_Space:
    case Qt::Key_Select:
        // Space on an item row that is not a check box falls through to the view, where
        // AnyKeyPressed can open the editor.
        if (itemRow && GetValueEditor(row) == ikCheckBox)
            ToggleCheckBox(row);
        else if (!itemRow)
            ToggleRow(FModel->index(row, 0));
        else
            break;
        Event->accept();
        return;
    case Qt::Key_Left:
        if (itemRow)
        {
            int group = row;
            // Walks up to the nearest group row; the loop stops at row 0 even if that row is an
            // item.
            while (group > 0 && RowItem(group) >= 0)
                --group;
            FocusRow(group);
        }
        else if (GetExpandState(row) == esExpanded)
        {
            // Left on a collapsed group does nothing but is still taken, so the view does not
            // move.
            ToggleRow(FModel->index(row, 0));
        }
        Event->accept();
        return;
    case Qt::Key_Right:
        // Right on an item row keeps the view's default handling.
        if (itemRow)
            break;
        if (GetExpandState(row) == esCollapsed)
            ToggleRow(FModel->index(row, 0));
        else if (GetExpandState(row) == esExpanded)
            FocusRow(row + 1);
        Event->accept();
        return;
    default:
        break;
    }
    QTreeView::keyPressEvent(Event);
}
