/*
 * Implements an editable table on QTableView whose rows are TGridNode objects owned by
 * TQVRBaseGrid. TQVRGridModel answers the view from the grid's virtual cell hooks, and
 * TQVRGridDelegate paints check-box, colour and check-list cells and builds an editor only for the
 * cell the current TGridEditLink names. Moving the current cell posts a queued WMStartEdit, which
 * makes the link and calls edit(); keys and focus loss in the editor come back through the
 * delegate's filter to the link, and EndEditNode stores the value through CellTextChanging,
 * SetCellText and CellTextChanged. TQVRGrid binds columns to properties of the objects in Objects
 * and keeps up to six bound buttons beside itself.
 */
#include "zGrid.h"

#include "quellomarctrls.h"
#include "zButtonEdit.h"
#include "zDialogs.h"
#include "zQVRException.h"
#include "zRegistryUtils.h"
#include "zStringUtils.h"

#include <QAbstractItemView>
#include <QAbstractTableModel>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>

#include <algorithm>

namespace
{
// Check-box cell values: reading compares with "Yes" ignoring case, writing always gives one of
// these two texts.
const QString YesText = QStringLiteral("Yes");
const QString NoText = QStringLiteral("No");

bool IsEditorKind(int Kind)
{
    // The kinds numbered from gckEdit through gckFont are the ones the model flags as editable.
    return Kind >= gckEdit && Kind <= gckFont;
}

int StrToIntOrRaise(const QString &Text)
{
    bool ok = false;
    // Used by integer column sorting; a text that is no integer raises out of the sort.
    const int result = Text.toInt(&ok);
    if (!ok)
        throw EQVRException(QStringLiteral("'%1' is not a valid integer value").arg(Text));
    return result;
}

// The window library's shadow shade of a colour.
QColor ShadowShade(TColor Color)
{
    // Example: darker(150) divides the brightness by 1.5, so a value of 150 becomes 100.
    if (Color == clBtnFace)
        return QApplication::palette().color(QPalette::Dark);
    return ColorToQColor(Color).darker(150);
}

QPixmap GlyphPixmap(TGridButtonIndex Index)
{
    // A 16-pixel transparent glyph; an index with no case below stays empty.
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    switch (Index)
    {
    case gbAdd:
    case gbAdd2:
        // A green plus, two 3-pixel bars crossing at the centre; both add buttons share it.
        painter.fillRect(QRect(7, 3, 3, 11), QColor(0, 128, 0));
        painter.fillRect(QRect(3, 7, 11, 3), QColor(0, 128, 0));
        break;
    case gbDelete:
    case gbDelete2:
        painter.setPen(QPen(QColor(192, 0, 0), 2.5));
        painter.drawLine(4, 4, 12, 12);
        painter.drawLine(12, 4, 4, 12);
        break;
    case gbUp:
    case gbDown:
    {
        QPainterPath path;
        // Up points its tip to the top, down to the bottom, both filled dark blue.
        if (Index == gbUp)
        {
            path.moveTo(8, 4);
            path.lineTo(13, 11);
            path.lineTo(3, 11);
        }
        else
        {
            path.moveTo(3, 5);
            path.lineTo(13, 5);
            path.lineTo(8, 12);
        }
        path.closeSubpath();
        painter.fillPath(path, QColor(0, 0, 128));
        break;
    }
    }
    return pixmap;
}

// The in-place editors, one class per column kind.
class TGridEdit : public QLineEdit
{
public:
    using QLineEdit::QLineEdit;
};

// Kinds 2 (free text) and 3 (choice only). A choice list whose cell text is none of its items
// shows no selection and keeps the cell text until the user picks an item.
class TGridCombobox : public QComboBox
{
public:
    using QComboBox::QComboBox;
    // The cell text as loaded, given back by a choice list that has no item selected.
    QString OriginalText;

    QString Value() const
    {
        // Only a non-editable list can have no selection while still holding a cell text.
        if (!isEditable() && currentIndex() < 0)
            return OriginalText;
        return currentText();
    }
    void Load(const QString &Text)
    {
        OriginalText = Text;
        if (isEditable())
            setEditText(Text);
        else
            setCurrentIndex(findText(Text, Qt::MatchExactly | Qt::MatchCaseSensitive));
    }
    // EditorKeyDown leaves arrows and Enter to the list while it is open.
    bool IsDroppedDown() const { return view() && view()->isVisible(); }
};

class TGridIntegerEdit : public TQVRIntegerEdit
{
public:
    using TQVRIntegerEdit::TQVRIntegerEdit;
};

class TGridCheckBox : public QCheckBox
{
public:
    using QCheckBox::QCheckBox;
};

class TGridButtonEdit : public TQVRButtonEditEx
{
public:
    using TQVRButtonEditEx::TQVRButtonEditEx;
};

// A drop-down list of check boxes; its value is the comma list of the checked item texts in the
// order of the items.
class TGridCheckListEdit : public QToolButton
{
public:
    TGridCheckListEdit(QWidget *Parent, const QStringList &Items) : QToolButton(Parent)
    {
        setPopupMode(QToolButton::InstantPopup);
        setToolButtonStyle(Qt::ToolButtonTextOnly);
        auto *menu = new QMenu(this);
        for (const QString &item : Items)
        {
            QAction *action = menu->addAction(item);
            action->setCheckable(true);
            // Each toggle refreshes the button text, so the shown list follows the ticks.
            connect(action, &QAction::toggled, this, [this] { setText(Value()); });
        }
        setMenu(menu);
        QPalette pal = palette();
        pal.setColor(QPalette::Button, ColorToQColor(clBtnFace));
        setPalette(pal);
        setAutoFillBackground(true);
    }
    QString Value() const
    {
        QStringList checked;
        for (const QAction *action : menu()->actions())
            if (action->isChecked())
                checked.append(action->text());
        // Example: items A, B and C with A and C ticked give "A,C".
        return checked.join(u',');
    }
    void Load(const QString &Text)
    {
        // Texts that are none of the items are dropped; each action's signal is blocked while set,
        // and the text is refreshed once at the end.
        const QStringList wanted = SplitGridItems(Text);
        for (QAction *action : menu()->actions())
        {
            const QSignalBlocker blocker(action);
            action->setChecked(wanted.contains(action->text()));
        }
        setText(Value());
    }
};

class TGridColorPicker : public TQVRColorPickerEx
{
public:
    using TQVRColorPickerEx::TQVRColorPickerEx;
};

class TGridFontPicker : public TQVRFontPickerEx
{
public:
    using TQVRFontPickerEx::TQVRFontPickerEx;
    void Load(const QString &Text)
    {
        TFont font;
        try
        {
            // The picker gets whatever fields StringToFont filled before any raise, while the raw
            // text is shown unchanged.
            StringToFont(Text, font);
        }
        catch (const EQVRException &)
        {
            // A colour that names no colour leaves the fields read before it.
        }
        SetPickedFont(font);
        setText(Text);
    }
};
} // namespace

QStringList SplitGridItems(const QString &Text)
{
    QStringList result;
    SplitDelimited(Text, result, QStringLiteral(","));
    return result;
}

QRect DrawColorBox(QPainter &Canvas, int X, int Top, TColor Color, const QString &Text, int ScalePercent,
                   int RightLimit)
{
    // A RightLimit below 1 means no limit; with one, a box starting past it gives a null rect,
    // which callers take as no room left.
    if (RightLimit >= 1 && RightLimit < X)
        return {};
    // The canvas state is saved so the plain font and pens set here do not reach the caller.
    Canvas.save();
    QFont font = Canvas.font();
    font.setBold(false);
    font.setItalic(false);
    font.setUnderline(false);
    font.setStrikeOut(false);
    Canvas.setFont(font);
    const QFontMetrics metrics(font);
    QRect box;
    if (Text.isEmpty())
    {
        // Example: ScalePercent 150 gives an 18-pixel square; with text, the box is the text's
        // advance plus 6 pixels, one line high.
        const int side = 12 * ScalePercent / 100;
        box = QRect(X, Top, side, side);
    }
    else
        box = QRect(X, Top, metrics.horizontalAdvance(Text) + 4 * ScalePercent / 100, metrics.height());
    // A box that runs past the limit is cut at it rather than dropped.
    if (RightLimit >= 1 && box.right() > RightLimit)
        box.setRight(RightLimit);
    const QColor shade = ShadowShade(Color);
    Canvas.setBrush(ColorToQColor(Color));
    Canvas.setPen(QPen(shade, 1));
    // Shrunk by one so the 1-pixel outline falls inside the box.
    Canvas.drawRect(box.adjusted(0, 0, -1, -1));
    if (!Text.isEmpty())
    {
        // The text keeps 2 * ScalePercent / 100 pixels off each side, 3 at 150 percent.
        const int inset = 2 * ScalePercent / 100;
        Canvas.setPen(shade);
        Canvas.drawText(box.adjusted(inset, 0, -inset, 0), Qt::AlignVCenter | Qt::AlignLeft, Text);
    }
    Canvas.restore();
    return box;
}

// The model the view reads: one row per node, one column per header column, all answers from the
// grid's cell hooks.
class TQVRGridModel : public QAbstractTableModel
{
public:
    explicit TQVRGridModel(TQVRBaseGrid *Grid) : QAbstractTableModel(Grid), FGrid(Grid) {}

    // A flat table: only the root has rows and columns.
    int rowCount(const QModelIndex &Parent) const override { return Parent.isValid() ? 0 : FGrid->NodeCount(); }
    int columnCount(const QModelIndex &Parent) const override
    {
        return Parent.isValid() ? 0 : FGrid->ColumnCount();
    }

    QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override
    {
        if (Orientation == Qt::Horizontal && Role == Qt::DisplayRole)
            return FGrid->ColumnCaption(Section);
        return {};
    }

    QVariant data(const QModelIndex &Index, int Role) const override
    {
        TGridNode *node = FGrid->Node(Index.row());
        const int column = Index.column();
        // A row number with no node yields no data in any role.
        if (!node)
            return {};
        switch (Role)
        {
        case Qt::DisplayRole:
        {
            const int kind = FGrid->ColumnKind(node, column);
            // Check-box and colour cells show no text because the delegate draws them; rows
            // without an object show empty cells.
            if (kind == gckCheckBox || kind == gckColor || !FGrid->HasRowObject(node))
                return QString();
            return FGrid->GetCellText(node, column);
        }
        case Qt::EditRole:
            return FGrid->HasRowObject(node) ? FGrid->GetCellText(node, column) : QString();
        case Qt::ForegroundRole:
            // Read-only cells in editable columns turn grey, except check boxes, whose glyph shows
            // that by its enabled state; font cells draw in the colour their font text names.
            if (FGrid->IsColumnEditable(column) && FGrid->ColumnKind(node, column) != gckCheckBox &&
                FGrid->IsCellReadOnly(node, column))
                return ColorToQColor(clMedGray);
            if (FGrid->ColumnKind(node, column) == gckFont && FGrid->HasRowObject(node))
                return ColorToQColor(CellFont(node, column).Color);
            return {};
        case Qt::BackgroundRole:
        {
            // A column colour paints every cell of that column; an empty colour text leaves the
            // default background.
            const QString colorText = FGrid->ColumnColorText(column);
            if (colorText.isEmpty())
                return {};
            return ColorToQColor(StringToColorDef(colorText));
        }
        case Qt::FontRole:
            if (FGrid->ColumnKind(node, column) == gckFont && FGrid->HasRowObject(node))
                return CellFont(node, column).ToQFont();
            return {};
        default:
            return {};
        }
    }

    Qt::ItemFlags flags(const QModelIndex &Index) const override
    {
        if (!Index.isValid())
            return Qt::NoItemFlags;
        // Editable only for editor kinds on cells that are not read-only; the view still opens
        // nothing by itself, since WMStartEdit alone calls edit().
        Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        TGridNode *node = FGrid->Node(Index.row());
        if (IsEditorKind(FGrid->ColumnKind(node, Index.column())) && !FGrid->IsCellReadOnly(node, Index.column()))
            result |= Qt::ItemIsEditable;
        return result;
    }

    // The font a font column's cell is drawn in; a text with a colour that names no colour keeps
    // the fields read before it.
    TFont CellFont(TGridNode *Node, int Column) const
    {
        // Starts from the grid's own font, so fields the text does not set keep the grid's values.
        TFont font = TFont::FromQFont(FGrid->font());
        try
        {
            StringToFont(FGrid->GetCellText(Node, Column), font);
        }
        catch (const EQVRException &)
        {
        }
        return font;
    }

    using QAbstractTableModel::beginInsertColumns;
    using QAbstractTableModel::beginInsertRows;
    using QAbstractTableModel::beginMoveRows;
    using QAbstractTableModel::beginResetModel;
    using QAbstractTableModel::changePersistentIndexList;
    using QAbstractTableModel::endInsertColumns;
    using QAbstractTableModel::endInsertRows;
    using QAbstractTableModel::endMoveRows;
    using QAbstractTableModel::endResetModel;
    using QAbstractTableModel::persistentIndexList;

private:
    TQVRBaseGrid *FGrid;
};

// Creates the editors through the running edit link, places them and routes their keys and focus
// changes to it; the stock committing on Tab, Enter, Escape and focus loss is not used.
class TQVRGridDelegate : public QStyledItemDelegate
{
public:
    explicit TQVRGridDelegate(TQVRBaseGrid *Grid) : QStyledItemDelegate(Grid), FGrid(Grid) {}

    // From the grid's destructor on, editors that Qt frees later still pass their last events
    // through this filter; there is no grid to ask then.
    void ForgetGrid() { FGrid = nullptr; }

    QWidget *createEditor(QWidget *Parent, const QStyleOptionViewItem &, const QModelIndex &Index) const override
    {
        // An editor is built only for the cell the running link names; any other edit() gets none,
        // and WMStartEdit then drops its link.
        TGridEditLink *link = FGrid->EditLink();
        TGridNode *node = FGrid->Node(Index.row());
        if (!link || link->Node() != node || link->Column() != Index.column())
            return nullptr;
        return link->CreateEditor(Parent, FGrid->ColumnKind(node, Index.column()),
                                  FGrid->GetCellText(node, Index.column()), FGrid->ColumnItems(Index.column()));
    }

    // The link loads the editor as it creates it and StoreValue writes the cell, so the view's own
    // commit paths write nothing.
    void setEditorData(QWidget *, const QModelIndex &) const override {}
    void setModelData(QWidget *, QAbstractItemModel *, const QModelIndex &) const override {}

    void updateEditorGeometry(QWidget *Editor, const QStyleOptionViewItem &Option, const QModelIndex &) const override
    {
        const TGridEditLink *link = FGrid->EditLink();
        // Example: a 22-pixel row with a 13-pixel glyph puts the check box 4 pixels down, 2 in
        // from the left, on top of the one paint draws.
        if (link && link->Kind() == gckCheckBox)
        {
            const QSize glyph = FGrid->CheckBoxSize();
            Editor->setGeometry(QRect(QPoint(Option.rect.left() + 2,
                                             Option.rect.top() + (Option.rect.height() - glyph.height()) / 2),
                                      glyph));
        }
        else
            Editor->setGeometry(Option.rect);
    }

    void paint(QPainter *Painter, const QStyleOptionViewItem &Option, const QModelIndex &Index) const override
    {
        TGridNode *node = FGrid->Node(Index.row());
        const int column = Index.column();
        const int kind = FGrid->ColumnKind(node, column);
        const bool hasObject = node && FGrid->HasRowObject(node);
        if (kind == gckCheckBox)
        {
            QStyleOptionViewItem opt(Option);
            initStyleOption(&opt, Index);
            opt.text.clear();
            // In check-box columns only the current cell shows the selection; the rest of the
            // selected row is drawn unselected.
            const bool focusedCell = Index.row() == FGrid->currentIndex().row() && column == FGrid->FocusedColumn();
            if (!focusedCell)
                opt.state &= ~QStyle::State_Selected;
            FGrid->style()->drawControl(QStyle::CE_ItemViewItem, &opt, Painter, FGrid);
            QStyleOptionButton check;
            const QSize glyph = FGrid->CheckBoxSize();
            check.rect = QRect(QPoint(Option.rect.left() + 2, Option.rect.top() + (Option.rect.height() - glyph.height()) / 2),
                               glyph);
            // On when the text is "Yes" ignoring case; a row without object shows off, and only
            // writable cells draw enabled.
            check.state = SameText(hasObject ? FGrid->GetCellText(node, column) : QString(), YesText) ? QStyle::State_On
                                                                                                      : QStyle::State_Off;
            if (!FGrid->IsCellReadOnly(node, column))
                check.state |= QStyle::State_Enabled;
            check.palette = Option.palette;
            FGrid->style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &check, Painter, FGrid);
            return;
        }
        if (kind == gckColor || kind == gckCheckList)
        {
            QStyleOptionViewItem opt(Option);
            initStyleOption(&opt, Index);
            opt.text.clear();
            FGrid->style()->drawControl(QStyle::CE_ItemViewItem, &opt, Painter, FGrid);
            if (!hasObject)
                return;
            const QString text = FGrid->GetCellText(node, column);
            Painter->save();
            if (kind == gckColor)
            {
                // The colour swatch keeps 4 pixels off each side and 1 off the top, with a black
                // outline.
                const QRect swatch = Option.rect.adjusted(4, 1, -4, 0);
                Painter->setBrush(ColorToQColor(StringToColorDef(text)));
                Painter->setPen(Qt::black);
                Painter->drawRect(swatch.adjusted(0, 0, -1, -1));
            }
            else
            {
                Painter->setFont(Option.font);
                int x = Option.rect.left() + 2;
                const int top = Option.rect.top() + (Option.rect.height() - Option.fontMetrics.height()) / 2;
                // Each item is a box coloured by OnGetItemColor, clMedGray when unset, with a
                // 2-pixel gap; a box from x 2 to 40 puts the next at 43, and a null box ends the
                // row.
                for (const QString &item : SplitGridItems(text))
                {
                    TColor color = clMedGray;
                    if (FGrid->OnGetItemColor)
                        FGrid->OnGetItemColor(FGrid, item, color);
                    const QRect box = DrawColorBox(*Painter, x, top, color, item, 100, Option.rect.right());
                    if (box.isNull())
                        break;
                    x = box.right() + 1 + 2;
                }
            }
            Painter->restore();
            return;
        }
        QStyledItemDelegate::paint(Painter, Option, Index);
    }

    bool eventFilter(QObject *Object, QEvent *Event) override
    {
        // After ForgetGrid every event passes untouched.
        if (!FGrid)
            return false;
        TGridEditLink *link = FGrid->EditLink();
        auto *widget = qobject_cast<QWidget *>(Object);
        QWidget *editor = link ? link->Editor() : nullptr;
        // Only events of the link's editor or its children are handled; everything else goes on
        // unchanged.
        if (!editor || !widget || (widget != editor && !editor->isAncestorOf(widget)))
            return false;
        try
        {
            switch (Event->type())
            {
            case QEvent::KeyPress:
                // True consumes the key, so neither the editor nor the view sees it.
                return link->EditorKeyDown(static_cast<QKeyEvent *>(Event));
            case QEvent::FocusOut:
            {
                const auto reason = static_cast<QFocusEvent *>(Event)->reason();
                // Losing the focus to a popup, such as a drop-down list, or to another window
                // leaves the edit as it is.
                if (reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason)
                    return false;
                QWidget *next = QApplication::focusWidget();
                // The grid ends or keeps the edit itself when it takes the focus back.
                if (next && (next == editor || editor->isAncestorOf(next) || next == FGrid || next == FGrid->viewport()))
                    return false;
                // Focus gone to another control stores the value but leaves the editor open.
                FGrid->RunEditorExit();
                return false;
            }
            default:
                return false;
            }
        }
        catch (...)
        {
            // An exception must not leave a Qt event handler; it is shown here and the event
            // consumed.
            ShowCurrentException();
            return true;
        }
    }

private:
    TQVRBaseGrid *FGrid;
};

// ---------------------------------------------------------------------------------------------
// TQVRBaseGrid

TQVRBaseGrid::TQVRBaseGrid(QWidget *Parent)
    : QTableView(Parent), FModel(new TQVRGridModel(this)), FDelegate(new TQVRGridDelegate(this))
{
    setModel(FModel);
    setItemDelegate(FDelegate);
    // The view never opens an editor by itself; only edit() from WMStartEdit does.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Tab moves between cells; keyPressEvent passes it to the dialog at either end.
    setTabKeyNavigation(true);
    setShowGrid(true);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Rows are one font line plus 6 pixels, 22 for a 16-pixel font.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    QHeaderView *header = horizontalHeader();
    header->setSectionsClickable(true);
    header->setSectionsMovable(false);
    header->setSortIndicatorShown(true);
    // Section -1 shows no sort arrow until a header is clicked.
    header->setSortIndicator(-1, Qt::AscendingOrder);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(false);
    header->setHighlightSections(false);
    connect(header, &QHeaderView::sectionClicked, this, &TQVRBaseGrid::HeaderClicked);
    // The selection looks the same whether or not the grid has the focus.
    QPalette pal = palette();
    pal.setColor(QPalette::Inactive, QPalette::Highlight, pal.color(QPalette::Active, QPalette::Highlight));
    pal.setColor(QPalette::Inactive, QPalette::HighlightedText, pal.color(QPalette::Active, QPalette::HighlightedText));
    setPalette(pal);
}

TQVRBaseGrid::~TQVRBaseGrid()
{
    // An open editor is a child of the viewport, which Qt frees only after this destructor has
    // run, as it frees closed editors whose deletion is still pending; the delegate would then
    // filter their last events on a grid that is gone.
    FDelegate->ForgetGrid();
    // The link leaves FEditLink before its editor is deleted, and the link itself is freed when
    // the block ends.
    if (FEditLink)
    {
        std::unique_ptr<TGridEditLink> link = std::move(FEditLink);
        delete link->Editor();
    }
    // The grid owns its nodes, not the objects they point at.
    qDeleteAll(FNodes);
}

QString TQVRBaseGrid::GetCellText(TGridNode *, int) const
{
    // The base grid shows empty cells, stores nothing and treats every cell as writable;
    // subclasses give these hooks meaning.
    return {};
}

void TQVRBaseGrid::CellTextChanging(TGridNode *, int, const QString &) {}

void TQVRBaseGrid::SetCellText(TGridNode *, int, const QString &) {}

void TQVRBaseGrid::CellTextChanged(TGridNode *Node, int Column, const QString &OldText, const QString &NewText)
{
    // OnCellChange runs first, then OnCellValueChanged with the old and new texts.
    if (OnCellChange)
        OnCellChange(this);
    if (OnCellValueChanged)
        OnCellValueChanged(this, Node, Column, OldText, NewText);
}

bool TQVRBaseGrid::IsCellReadOnly(TGridNode *, int) const
{
    return false;
}

bool TQVRBaseGrid::IsColumnEditable(int) const
{
    return true;
}

QString TQVRBaseGrid::ColumnColorText(int) const
{
    return {};
}

int TQVRBaseGrid::NodeRow(const TGridNode *Node) const
{
    // A linear search; -1 for null or a node no longer listed, which callers use to tell whether a
    // node is still in the grid.
    return Node ? int(FNodes.indexOf(const_cast<TGridNode *>(Node))) : -1;
}

TGridNode *TQVRBaseGrid::AddChild(TQVRNamedObject *Data)
{
    auto *node = new TGridNode{Data};
    if (FLoading)
    {
        FNodes.append(node);
        return node;
    }
    // Outside a reset the model announces the new last row.
    FModel->beginInsertRows(QModelIndex(), int(FNodes.size()), int(FNodes.size()));
    FNodes.append(node);
    FModel->endInsertRows();
    return node;
}

void TQVRBaseGrid::ClearNodes()
{
    ResetNodes({});
}

void TQVRBaseGrid::ResetNodes(const std::function<void()> &Fill)
{
    // The row objects may be freed already (a dialog deletes an object, then reloads), so the
    // running edit is dropped without reading its cell, and the model forgets the rows before
    // anything else asks them.
    std::unique_ptr<TGridEditLink> link = std::move(FEditLink);
    QWidget *focus = QApplication::focusWidget();
    // Whether the focus was in the editor is taken before the reset removes it.
    const bool editorHadFocus =
        link && link->Editor() && focus && (focus == link->Editor() || link->Editor()->isAncestorOf(focus));
    FModel->beginResetModel();
    qDeleteAll(FNodes);
    FNodes.clear();
    // A reset forgets the sort; the header arrow is cleared to match after the reset ends.
    FSortColumn = -1;
    FSortOrder = Qt::AscendingOrder;
    FLoading = true;
    try
    {
        if (Fill)
            Fill();
    }
    catch (...)
    {
        // A raising Fill still ends the reset, leaving the rows added so far, and raises on.
        FLoading = false;
        FModel->endResetModel();
        throw;
    }
    FLoading = false;
    FModel->endResetModel();
    horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    // The old link goes only after the reset; the grid takes the focus back when its editor had it
    // and it can take it.
    link.reset();
    if (editorHadFocus && focusPolicy() != Qt::NoFocus && isVisible() && isEnabled())
        setFocus();
}

void TQVRBaseGrid::MoveNode(TGridNode *Node, TGridNode *Target, bool Before)
{
    const int from = NodeRow(Node);
    const int target = NodeRow(Target);
    if (from < 0 || target < 0 || Node == Target)
        return;
    // Row numbers as the model counts a move: the destination is the row the node goes before.
    const int destination = Before ? target : target + 1;
    // Example: with rows 0 to 4, moving row 1 before row 3 gives destination 3, beginMoveRows(1,
    // 1, 3) and FNodes.move(1, 2); a destination of from or from + 1 would leave the row where it
    // is.
    if (destination == from || destination == from + 1)
        return;
    FModel->beginMoveRows(QModelIndex(), from, from, QModelIndex(), destination);
    FNodes.move(from, destination > from ? destination - 1 : destination);
    FModel->endMoveRows();
}

TGridNode *TQVRBaseGrid::FocusedNode() const
{
    const QModelIndex current = currentIndex();
    return current.isValid() ? Node(current.row()) : nullptr;
}

int TQVRBaseGrid::FocusedColumn() const
{
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.column() : -1;
}

void TQVRBaseGrid::SetFocusedCell(TGridNode *Node, int Column)
{
    const QModelIndex index = NodeIndex(Node, Column);
    if (!index.isValid())
        return;
    setCurrentIndex(index);
    // Posted, not run at once, so the editor opens after the current change is handled.
    PostStartEdit();
}

void TQVRBaseGrid::AddHeaderColumn(const QString &Caption, int Width)
{
    const int column = int(FCaptions.size());
    FModel->beginInsertColumns(QModelIndex(), column, column);
    FCaptions.append(Caption);
    FModel->endInsertColumns();
    // A new column always goes last; its width is set once the model has it.
    setColumnWidth(column, Width);
}

void TQVRBaseGrid::SortByColumn(int Column, Qt::SortOrder Order)
{
    QList<TGridNode *> sorted = FNodes;
    // Sorting a copy keeps the shown order intact when a comparison raises.
    std::stable_sort(sorted.begin(), sorted.end(), [this, Column, Order](TGridNode *A, TGridNode *B) {
        // std::stable_sort keeps rows that compare equal in their shown order; with the base
        // CompareNodes returning 0, nothing moves.
        const int result = CompareNodes(A, B, Column);
        return Order == Qt::AscendingOrder ? result < 0 : result > 0;
    });
    emit FModel->layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList from = FModel->persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex &index : from)
        to.append(FModel->index(int(sorted.indexOf(FNodes.value(index.row()))), index.column()));
    FNodes = sorted;
    FModel->changePersistentIndexList(from, to);
    emit FModel->layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    FSortColumn = Column;
    FSortOrder = Order;
    horizontalHeader()->setSortIndicator(Column, Order);
}

void TQVRBaseGrid::SaveColumnWidths(const QString &Key) const
{
    TRegistry reg;
    // The key is opened below the registry root and raises when it cannot be; each width is stored
    // under "<caption>_width", so columns are matched by caption, not position.
    OpenRegKeyOrRaise(reg, u'\\' + Key);
    for (int i = 0; i < ColumnCount(); ++i)
        reg.WriteInteger(ColumnCaption(i) + QStringLiteral("_width"), columnWidth(i));
}

void TQVRBaseGrid::LoadColumnWidths(const QString &Key)
{
    TRegistry reg;
    OpenRegKeyOrRaise(reg, u'\\' + Key);
    for (int i = 0; i < ColumnCount(); ++i)
        setColumnWidth(i, RegReadIntegerDef(reg, ColumnCaption(i) + QStringLiteral("_width"), columnWidth(i)));
}

bool TQVRBaseGrid::IsEditing() const
{
    // Only a link whose editor still exists counts as an edit.
    return FEditLink && FEditLink->Editor();
}

void TQVRBaseGrid::WMStartEdit(TGridNode *Node)
{
    const int column = FocusedColumn();
    // Nothing starts for a node no longer in the grid, without a current cell, or when that cell's
    // editor is open already.
    if (!Node || NodeRow(Node) < 0 || column < 0)
        return;
    if (FEditLink && FEditLink->Node() == Node && FEditLink->Column() == column && FEditLink->Editor())
        return;
    // A pending edit that fails to store keeps its cell, and no new editor opens.
    if (!EndEditNode())
        return;
    // A cell DoCanEdit refuses leaves the keyboard on the grid.
    if (!DoCanEdit(Node, column))
    {
        setFocus();
        return;
    }
    FEditLink = std::make_unique<TGridEditLink>(this, Node, column);
    // edit() reaches createEditor, which builds an editor only when the link names that cell and
    // the cell is flagged editable; without one the link is dropped.
    edit(NodeIndex(Node, column));
    if (!FEditLink || !FEditLink->Editor())
    {
        FEditLink.reset();
        setFocus();
    }
}

bool TQVRBaseGrid::EndEditNode()
{
    if (!FEditLink)
        return true;
    // The link leaves the grid while it stores, so that a handler reloading the rows cannot free it.
    std::unique_ptr<TGridEditLink> link = std::move(FEditLink);
    QPointer<QWidget> editor = link->Editor();
    TGridNode *node = link->Node();
    if (editor)
    {
        try
        {
            link->StoreValue();
        }
        catch (...)
        {
            // A failed store puts the link back, editor and all, unless a handler opened another
            // or removed the row, and gives false so callers stay on the cell.
            if (!FEditLink && NodeRow(node) >= 0)
                FEditLink = std::move(link);
            ShowCurrentException();
            return false;
        }
    }
    if (editor)
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    // The row is redrawn to show the stored value, and the grid takes the keyboard back if it can.
    if (NodeRow(node) >= 0)
        RepaintNode(node);
    if (focusPolicy() != Qt::NoFocus && isVisible() && isEnabled())
        setFocus();
    return true;
}

void TQVRBaseGrid::CancelEditNode()
{
    // Closes the editor without storing. Stopping, set by EditorExit, means the focus has already
    // gone elsewhere, so the grid does not pull it back then.
    if (!FEditLink)
        return;
    std::unique_ptr<TGridEditLink> link = std::move(FEditLink);
    QPointer<QWidget> editor = link->Editor();
    if (!link->Stopping && focusPolicy() != Qt::NoFocus && isVisible() && isEnabled())
        setFocus();
    if (editor)
        closeEditor(editor, QAbstractItemDelegate::NoHint);
}

void TQVRBaseGrid::RunEditorExit()
{
    // Runs when the focus leaves the editor for another control. The link comes back unless a
    // handler made a new one, the row left the grid or the editor is gone.
    if (!FEditLink)
        return;
    std::unique_ptr<TGridEditLink> link = std::move(FEditLink);
    TGridNode *node = link->Node();
    link->EditorExit();
    if (!FEditLink && NodeRow(node) >= 0 && link->Editor())
        FEditLink = std::move(link);
}

void TQVRBaseGrid::EditorPassedKey(int Key, Qt::KeyboardModifiers Modifiers)
{
    // A valid neighbour ends the edit and becomes current, and currentChanged posts the start of
    // the next editor.
    const QModelIndex target = NeighbourCell(Key, Modifiers);
    const bool isTab = Key == Qt::Key_Tab || Key == Qt::Key_Backtab;
    if (!target.isValid())
    {
        // Tab past the last cell leaves the grid as it leaves any other control.
        if (isTab && EndEditNode())
            QAbstractScrollArea::focusNextPrevChild(Key == Qt::Key_Tab && !(Modifiers & Qt::ShiftModifier));
        return;
    }
    // A store that fails keeps the cell.
    if (!EndEditNode())
        return;
    setCurrentIndex(target);
}

void TQVRBaseGrid::ToggleCheckBoxCell(TGridNode *Node, int Column)
{
    // Only an editable check-box cell of a row still in the grid toggles; a pending edit is stored
    // first.
    if (!Node || NodeRow(Node) < 0 || ColumnKind(Node, Column) != gckCheckBox || IsCellReadOnly(Node, Column))
        return;
    if (!EndEditNode())
        return;
    const QString oldText = GetCellText(Node, Column);
    // Any text but "Yes", ignoring case, the empty one included, becomes "Yes"; "Yes" becomes
    // "No".
    const QString newText = SameText(oldText, YesText) ? NoText : YesText;
    SetCellText(Node, Column, newText);
    RepaintNode(Node);
    // The editor reopens on the focused cell before the change is reported.
    WMStartEdit(FocusedNode());
    CellTextChanged(Node, Column, oldText, newText);
}

QSize TQVRBaseGrid::CheckBoxSize() const
{
    // The style's indicator size, shared by paint and the editor placement so both glyphs line up.
    return {style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this),
            style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, this)};
}

bool TQVRBaseGrid::DoCanEdit(TGridNode *Node, int Column)
{
    return !IsCellReadOnly(Node, Column);
}

int TQVRBaseGrid::CompareNodes(TGridNode *, TGridNode *, int) const
{
    return 0;
}

void TQVRBaseGrid::PostStartEdit()
{
    // However many changes post in one event-loop turn, a single queued WMStartEdit runs, on the
    // node focused when it runs.
    if (FStartEditPosted)
        return;
    FStartEditPosted = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            FStartEditPosted = false;
            RunShowingErrors([&] { WMStartEdit(FocusedNode()); });
        },
        Qt::QueuedConnection);
}

void TQVRBaseGrid::RepaintNode(TGridNode *Node)
{
    const int row = NodeRow(Node);
    if (row < 0 || ColumnCount() == 0)
        return;
    // Every column of the row, since each may show a property of the row's object.
    emit FModel->dataChanged(FModel->index(row, 0), FModel->index(row, ColumnCount() - 1));
}

void TQVRBaseGrid::currentChanged(const QModelIndex &Current, const QModelIndex &Previous)
{
    // A focus change the keys and clicks did not already handle (a caller focusing a row) ends the
    // edit here; the stock handling would drop the editor's text.
    if (FEditLink && (FEditLink->Node() != Node(Current.row()) || FEditLink->Column() != Current.column()))
    {
        // A failed store cancels the edit, because the current cell has already moved, and the
        // typed text is dropped.
        if (!EndEditNode())
            CancelEditNode();
    }
    QTableView::currentChanged(Current, Previous);
    if (Current.isValid())
        PostStartEdit();
}

void TQVRBaseGrid::selectionChanged(const QItemSelection &Selected, const QItemSelection &Deselected)
{
    QTableView::selectionChanged(Selected, Deselected);
    // A row selected by a caller opens its editor as well.
    if (currentIndex().isValid())
        PostStartEdit();
}

void TQVRBaseGrid::mousePressEvent(QMouseEvent *Event)
{
    RunShowingErrors([&] {
        // A failed store swallows the click: the current cell stays and the stock press handling
        // does not run.
        if (FEditLink && !EndEditNode())
            return;
        QTableView::mousePressEvent(Event);
        const QModelIndex hit = indexAt(Event->position().toPoint());
        // After the stock press has set the current cell, a left click on an editable check-box
        // cell of the current row toggles it at once.
        if (Event->button() == Qt::LeftButton && hit.isValid() && hit.row() == currentIndex().row())
        {
            TGridNode *node = Node(hit.row());
            if (ColumnKind(node, hit.column()) == gckCheckBox && !IsCellReadOnly(node, hit.column()))
            {
                ToggleCheckBoxCell(node, hit.column());
                return;
            }
        }
        if (currentIndex().isValid())
            PostStartEdit();
    });
}

void TQVRBaseGrid::keyPressEvent(QKeyEvent *Event)
{
    // Keys an open editor did not take belong to the dialog (Escape, Enter of a picker), not to the
    // grid's cell navigation.
    QWidget *focus = QApplication::focusWidget();
    if (IsEditing() && focus && (focus == FEditLink->Editor() || FEditLink->Editor()->isAncestorOf(focus)))
    {
        Event->ignore();
        return;
    }
    RunShowingErrors([&] {
        const int key = Event->key();
        // Shift still counts as plain, so Shift+Tab moves back; chords with Ctrl or Alt get the
        // stock handling.
        const bool plain = !(Event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
        switch (key)
        {
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            if (plain)
            {
                // Tab past the last cell, or in a grid that Tab only leaves, is the dialog's.
                if ((key == Qt::Key_Tab || key == Qt::Key_Backtab)
                    && (!tabKeyNavigation() || !NeighbourCell(key, Event->modifiers()).isValid()))
                {
                    Event->ignore();
                    return;
                }
                // Arrows and Tab move cell by cell through EditorPassedKey, which stores a pending
                // edit first.
                EditorPassedKey(key, Event->modifiers());
                Event->accept();
                return;
            }
            break;
        case Qt::Key_Space:
            // Space toggles a check-box cell that has the keyboard.
            if (plain && FocusedNode() && ColumnKind(FocusedNode(), FocusedColumn()) == gckCheckBox)
            {
                ToggleCheckBoxCell(FocusedNode(), FocusedColumn());
                Event->accept();
                return;
            }
            break;
        default:
            break;
        }
        QTableView::keyPressEvent(Event);
    });
}

QModelIndex TQVRBaseGrid::NodeIndex(const TGridNode *Node, int Column) const
{
    const int row = NodeRow(Node);
    // A null or missing node, or a column outside the header, gives an invalid index.
    if (row < 0 || Column < 0 || Column >= ColumnCount())
        return {};
    return FModel->index(row, Column);
}

void TQVRBaseGrid::HeaderClicked(int Column)
{
    if (Column < 0)
        return;
    // Example: the first click on column 2 sorts ascending, the next descending, then ascending
    // again; a click on another column starts ascending.
    const Qt::SortOrder order =
        FSortColumn == Column && FSortOrder == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    try
    {
        if (!EndEditNode())
            return;
        SortByColumn(Column, order);
    }
    catch (...)
    {
        // A comparison that raises, such as a non-integer text in an integer column, leaves the
        // rows as they were and puts the arrow back.
        horizontalHeader()->setSortIndicator(FSortColumn, FSortOrder);
        ShowCurrentException();
    }
}

QModelIndex TQVRBaseGrid::NeighbourCell(int Key, Qt::KeyboardModifiers Modifiers) const
{
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return NodeCount() > 0 && ColumnCount() > 0 ? FModel->index(0, 0) : QModelIndex();
    int row = current.row();
    int column = current.column();
    const bool backwards = Key == Qt::Key_Backtab || (Key == Qt::Key_Tab && (Modifiers & Qt::ShiftModifier));
    switch (Key)
    {
    case Qt::Key_Left:
        --column;
        break;
    case Qt::Key_Right:
        ++column;
        break;
    case Qt::Key_Up:
        --row;
        break;
    case Qt::Key_Down:
        ++row;
        break;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        // Example with 3 columns: Tab at row 1, column 2 goes to row 2, column 0; Shift+Tab at row
        // 1, column 0 goes to row 0, column 2. Past the first or last row the result is invalid.
        column += backwards ? -1 : 1;
        if (column >= ColumnCount())
        {
            column = 0;
            ++row;
        }
        else if (column < 0)
        {
            column = ColumnCount() - 1;
            --row;
        }
        break;
    default:
        // Keys other than arrows and Tab have no neighbour.
        return {};
    }
    if (row < 0 || row >= NodeCount() || column < 0 || column >= ColumnCount())
        return {};
    return FModel->index(row, column);
}

// ---------------------------------------------------------------------------------------------
// TGridEditLink

TGridEditLink::TGridEditLink(TQVRBaseGrid *Tree, TGridNode *Node, int Column)
    : QObject(nullptr), FTree(Tree), FNode(Node), FColumn(Column)
{
}

TGridEditLink::~TGridEditLink() = default;

QWidget *TGridEditLink::CreateEditor(QWidget *Parent, int Kind, const QString &Text, const QString &Items)
{
    // The kind is kept for EditorKeyDown, which chooses by it.
    FKind = Kind;
    QWidget *editor = nullptr;
    switch (Kind)
    {
    case gckEdit:
    {
        auto *edit = new TGridEdit(Parent);
        // textEdited comes only from typing, so LoadEditor's setText reports nothing.
        connect(edit, &QLineEdit::textEdited, this, &TGridEditLink::EditorChange);
        editor = edit;
        break;
    }
    case gckCombo:
    case gckList:
    {
        auto *combo = new TGridCombobox(Parent);
        combo->setEditable(Kind == gckCombo);
        combo->addItems(SplitGridItems(Items));
        if (combo->lineEdit())
        {
            // The view filters the editor through the delegate; the line edit inside an editable
            // combo box needs the filter too, because the keys land on it.
            combo->lineEdit()->installEventFilter(FTree->FDelegate);
            // Typed text never becomes a new item of the list.
            combo->setInsertPolicy(QComboBox::NoInsert);
        }
        // Feeds OnEditorChange while the user types or picks; LoadEditor blocks it.
        connect(combo, &QComboBox::currentTextChanged, this, &TGridEditLink::EditorChange);
        // A picked item is stored at once.
        connect(combo, &QComboBox::activated, this, [this] {
            RunShowingErrors([&] { StoreValue(); });
        });
        editor = combo;
        break;
    }
    case gckInteger:
        editor = new TGridIntegerEdit(Parent);
        break;
    case gckCheckBox:
    {
        auto *check = new TGridCheckBox(Parent);
        check->setFixedWidth(20);
        editor = check;
        break;
    }
    case gckButtonEdit:
        editor = new TGridButtonEdit(Parent);
        break;
    case gckCheckList:
        editor = new TGridCheckListEdit(Parent, SplitGridItems(Items));
        break;
    case gckColor:
    {
        auto *picker = new TGridColorPicker(Parent);
        picker->setReadOnly(true);
        editor = picker;
        break;
    }
    case gckFont:
        editor = new TGridFontPicker(Parent);
        break;
    default:
        // A kind without an editor class gives no editor, and edit() then opens nothing.
        return nullptr;
    }
    editor->hide();
    FEdit = editor;
    // The editor starts from the cell text read by createEditor.
    LoadEditor(Text);
    return editor;
}

QString TGridEditLink::EditorValue() const
{
    // Each editor gives its value in the cell's text form: fonts and colours through FontToString
    // and ColorToString, a check box as "Yes" or "No". An editor gone or of none of these kinds
    // gives empty text.
    QWidget *editor = FEdit.data();
    if (auto *combo = dynamic_cast<TGridCombobox *>(editor))
        return combo->Value();
    if (auto *font = dynamic_cast<TGridFontPicker *>(editor))
        return FontToString(font->PickedFont());
    if (auto *color = dynamic_cast<TGridColorPicker *>(editor))
        return ColorToString(color->Color());
    if (auto *check = dynamic_cast<TGridCheckBox *>(editor))
        return check->isChecked() ? YesText : NoText;
    if (auto *list = dynamic_cast<TGridCheckListEdit *>(editor))
        return list->Value();
    // The whole text: a long value is never cut.
    if (auto *edit = qobject_cast<QLineEdit *>(editor))
        return edit->text();
    return {};
}

void TGridEditLink::StoreValue()
{
    // The editor is read first; a row without object then stores nothing.
    const QString newText = EditorValue();
    if (!FTree->HasRowObject(FNode))
        return;
    try
    {
        const QString oldText = FTree->GetCellText(FNode, FColumn);
        const bool changed = newText != oldText;
        // CellTextChanging runs only before a real change and can stop the write by raising;
        // SetCellText runs even for an unchanged text, CellTextChanged only after a change.
        if (changed)
            FTree->CellTextChanging(FNode, FColumn, newText);
        FTree->SetCellText(FNode, FColumn, newText);
        if (changed)
            FTree->CellTextChanged(FNode, FColumn, oldText, newText);
    }
    catch (...)
    {
        // On failure the keyboard goes back to the editor so the value can be corrected, and the
        // error goes on to the caller.
        if (FEdit && FEdit->focusPolicy() != Qt::NoFocus && FEdit->isVisible())
            FEdit->setFocus();
        throw;
    }
}

void TGridEditLink::LoadEditor(const QString &Text)
{
    QWidget *editor = FEdit.data();
    if (auto *combo = dynamic_cast<TGridCombobox *>(editor))
    {
        // Blocked so loading sends no currentTextChanged and thus no OnEditorChange.
        const QSignalBlocker blocker(combo);
        combo->Load(Text);
    }
    else if (auto *font = dynamic_cast<TGridFontPicker *>(editor))
        font->Load(Text);
    else if (auto *color = dynamic_cast<TGridColorPicker *>(editor))
        color->SetColor(StringToColorDef(Text));
    else if (auto *check = dynamic_cast<TGridCheckBox *>(editor))
        check->setChecked(SameText(Text, YesText));
    else if (auto *list = dynamic_cast<TGridCheckListEdit *>(editor))
        list->Load(Text);
    else if (auto *edit = qobject_cast<QLineEdit *>(editor))
    {
        const QSignalBlocker blocker(edit);
        edit->setText(Text);
    }
}

bool TGridEditLink::EditRuleAllows(int Key) const
{
    const QLineEdit *edit = qobject_cast<const QLineEdit *>(FEdit.data());
    if (auto *combo = dynamic_cast<TGridCombobox *>(FEdit.data()))
        edit = combo->lineEdit();
    // Editors without a line edit always let an arrow leave the cell.
    if (!edit)
        return true;
    switch (Key)
    {
    case Qt::Key_Left:
        // Left leaves only from position 0 with nothing selected, Right only from the end or with
        // the whole text selected: with "abc" and the cursor after "c", Right goes to the next
        // cell, after "a" it moves the cursor.
        return edit->cursorPosition() == 0 && !edit->hasSelectedText();
    case Qt::Key_Right:
        return edit->cursorPosition() == edit->text().size() ||
               (edit->hasSelectedText() && edit->selectedText() == edit->text());
    default:
        return true;
    }
}

bool TGridEditLink::EditorKeyDown(QKeyEvent *Event)
{
    const int key = Event->key();
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab)
    {
        // Tab and Backtab leave every kind of editor for the neighbouring cell.
        FTree->EditorPassedKey(key, Event->modifiers());
        return true;
    }
    if (key == Qt::Key_Space && FKind == gckCheckBox)
    {
        // Space flips the stored value directly instead of the editor's own check box.
        FTree->ToggleCheckBoxCell(FNode, FColumn);
        return true;
    }
    const bool isEnter = key == Qt::Key_Return || key == Qt::Key_Enter;
    const bool isArrow = key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
    if (!isEnter && !isArrow)
        return false;
    // Arrows and Enter with Shift, Ctrl or Alt stay with the editor.
    if (Event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier))
        return false;
    // Enter stores a changed value and goes on to the next row. Where nothing was changed, no
    // edit is under way: the key is the dialog's, and presses its default button.
    if (isEnter && FKind != gckCheckBox && EditorValue() == FTree->GetCellText(FNode, FColumn))
        return false;
    switch (FKind)
    {
    case gckCheckBox:
        if (isEnter)
        {
            // The grid does with Enter what it does with it when it has the focus itself.
            QKeyEvent copy(QEvent::KeyPress, key, Event->modifiers());
            QCoreApplication::sendEvent(FTree, &copy);
            return true;
        }
        // Arrows on a check box always move to the neighbouring cell.
        FTree->EditorPassedKey(key, Event->modifiers());
        return true;
    case gckEdit:
    case gckInteger:
    case gckButtonEdit:
    case gckColor:
        if (isEnter)
        {
            // Enter in a changed editor stores it and goes one row down in the same column.
            FTree->EditorPassedKey(Qt::Key_Down, Qt::NoModifier);
            return true;
        }
        // Arrows inside a text leave the cell only at its ends.
        if (!EditRuleAllows(key))
            return false;
        FTree->EditorPassedKey(key, Event->modifiers());
        return true;
    case gckCombo:
    case gckList:
    {
        auto *combo = dynamic_cast<TGridCombobox *>(FEdit.data());
        // An open drop-down list keeps its arrows and Enter.
        if (!combo || combo->IsDroppedDown())
            return false;
        if (isEnter)
        {
            FTree->EditorPassedKey(Qt::Key_Down, Qt::NoModifier);
            return true;
        }
        // A choice-only list has no caret, so Left and Right always move to the next cell.
        if (FKind == gckCombo && !EditRuleAllows(key))
            return false;
        FTree->EditorPassedKey(key, Event->modifiers());
        return true;
    }
    default:
        return false;
    }
}

void TGridEditLink::EditorExit()
{
    // Marks the link so a CancelEditNode that follows leaves the focus where it went.
    Stopping = true;
    try
    {
        StoreValue();
    }
    catch (...)
    {
        // A failed store is shown here; the editor keeps the typed text.
        ShowCurrentException();
        return;
    }
    if (FTree->NodeRow(FNode) < 0)
        return;
    // The editor is reloaded from the cell, so it shows what the cell now holds.
    LoadEditor(FTree->GetCellText(FNode, FColumn));
    FTree->RepaintNode(FNode);
}

void TGridEditLink::EditorChange()
{
    // The handler gets the link itself, from which the cell and editor are reached.
    if (FTree->OnEditorChange)
        FTree->OnEditorChange(this);
}

// ---------------------------------------------------------------------------------------------
// TBoundGridButton

TBoundGridButton::TBoundGridButton(QWidget *Parent) : QToolButton(Parent)
{
    setAutoRaise(true);
    // A fixed 20-pixel square, the size ApplyBounds places the buttons at.
    setFixedSize(20, 20);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    // Tab reaches the buttons, a click leaves the focus where it was.
    setFocusPolicy(Qt::TabFocus);
}

void TBoundGridButton::keyPressEvent(QKeyEvent *Event)
{
    // Enter presses the button the keyboard is on, as Space does, rather than going on to the
    // dialog's default button.
    const bool isEnter = Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter;
    // Meta also counts as a modifier here, so such a chord gets the stock handling.
    if (isEnter && !(Event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
    {
        Event->accept();
        click();
        return;
    }
    QToolButton::keyPressEvent(Event);
}

// ---------------------------------------------------------------------------------------------
// TQVRGrid

namespace
{
// "BoundButton_" with the smallest number that no other object of the owner's window uses.
QString NextBoundButtonName(QWidget *Owner, const QStringList &Taken)
{
    // Names from the whole window count. Example: with BoundButton_0 and BoundButton_1 in use, the
    // next is BoundButton_2; Taken carries names already given to buttons not yet in any window.
    QStringList names = Taken;
    if (Owner)
    {
        const QWidget *root = Owner->window();
        names.append(root->objectName());
        for (const QObject *child : root->findChildren<QObject *>())
            names.append(child->objectName());
    }
    for (int n = 0;; ++n)
    {
        const QString name = QStringLiteral("BoundButton_%1").arg(n);
        if (IndexOfText(names, name) < 0)
            return name;
    }
}
} // namespace

TQVRGrid::TQVRGrid(QWidget *Parent) : TQVRBaseGrid(Parent), FPopupMenu(new QMenu(this))
{
    QStringList taken;
    for (int i = 0; i < int(FButtons.size()); ++i)
    {
        // Buttons start without a parent; AdoptParent at the end of the constructor puts them in
        // the grid's parent, hidden.
        auto *button = new TBoundGridButton(nullptr);
        button->setObjectName(NextBoundButtonName(Parent, taken));
        taken.append(button->objectName());
        button->setIcon(QIcon(GlyphPixmap(TGridButtonIndex(i))));
        connect(button, &QToolButton::clicked, this, [this, button] {
            RunShowingErrors([&] { ButtonClick(button); });
        });
        // A parent that frees the buttons before the grid leaves null slots, which later uses
        // check.
        connect(button, &QObject::destroyed, this, [this, i] {
            FButtons[i] = nullptr;
            FButtonShown[i] = false;
        });
        FButtons[i] = button;
    }
    for (int i = 0; i < int(FPopupItems.size()); ++i)
    {
        QAction *action = FPopupMenu->addAction(QString());
        // Popup items stay hidden until UpdatePopupMenu shows them; triggered goes to ButtonClick,
        // which treats item i as button i.
        action->setVisible(false);
        connect(action, &QAction::triggered, this, [this, action] {
            RunShowingErrors([&] { ButtonClick(action); });
        });
        FPopupItems[i] = action;
    }
    // The keys the dialogs' hints name; they work while the grid or its editor has the focus and
    // only while their item is visible.
    for (const auto &[index, key] : {std::pair{gbAdd, QKeyCombination(Qt::CTRL, Qt::Key_Insert)},
                                     std::pair{gbDelete, QKeyCombination(Qt::CTRL, Qt::Key_Delete)}})
    {
        // WidgetWithChildrenShortcut keeps the keys working while an editor inside the grid has
        // the focus.
        QAction *action = FPopupItems[index];
        action->setShortcut(QKeySequence(key));
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        action->setShortcutVisibleInContextMenu(false);
        addAction(action);
    }
    AdoptParent();
}

TQVRGrid::~TQVRGrid()
{
    // The buttons sit in the grid's parent; a grid freed before its parent takes them along so
    // that no button without a grid stays on the form.
    for (TBoundGridButton *button : FButtons)
        delete button;
}

void TQVRGrid::AddColumn(const QString &Caption, const QString &PropName, int Width, int Kind,
                         const QString &ItemsText, const QString &ColorText)
{
    // A new column is editable, its last field being 1.
    FColumns.append(TColumnInfo{Kind, ItemsText, PropName, ColorText, 1});
    AddHeaderColumn(Caption, Width);
}

QString TQVRGrid::ColumnPropName(int Column) const
{
    // value() gives an empty column for an index out of range, so the name is empty.
    return FColumns.value(Column).PropName;
}

void TQVRGrid::SetButtons(int Mask)
{
    FButtonMask = Mask;
    // bits[i] is the mask bit of button i. Example: Mask gbmAdd | gbmDelete shows buttons 0 and 2
    // and hides the rest.
    const std::array<int, 6> bits{gbmAdd, gbmAdd2, gbmDelete, gbmDelete2, gbmUp, gbmDown};
    for (int i = 0; i < int(FButtons.size()); ++i)
    {
        FButtonShown[i] = FButtons[i] && (Mask & bits[i]) != 0;
        // A button without a parent only records whether it is wanted.
        if (FButtons[i] && FButtons[i]->parentWidget())
            FButtons[i]->setVisible(FButtonShown[i]);
    }
    // The grid's width and the popup items follow the buttons shown.
    ApplyBounds();
    UpdatePopupMenu();
}

void TQVRGrid::SetAddHint(const QString &Text)
{
    // The tooltip also becomes the popup item's text the next time UpdatePopupMenu runs.
    if (FButtons[gbAdd])
        FButtons[gbAdd]->setToolTip(Text);
}

void TQVRGrid::SetDeleteHint(const QString &Text)
{
    if (FButtons[gbDelete])
        FButtons[gbDelete]->setToolTip(Text);
}

void TQVRGrid::UpdatePopupMenu()
{
    bool anyVisible = false;
    // Only the first four buttons, the add and delete pairs, have popup items.
    for (int i = 0; i < 4; ++i)
    {
        TBoundGridButton *button = FButtons[i];
        FPopupItems[i]->setText(button ? button->toolTip() : QString());
        FPopupItems[i]->setVisible(FButtonShown[i]);
        anyVisible = anyVisible || FButtonShown[i];
    }
    // Once any item was visible the grid's own popup replaces ContextMenu; nothing here sets
    // FPopupActive back.
    if (anyVisible)
        FPopupActive = true;
}

QMenu *TQVRGrid::ActiveContextMenu() const
{
    // Otherwise the menu given to SetContextMenu, or none.
    return FPopupActive ? FPopupMenu : FContextMenu.data();
}

void TQVRGrid::SetBounds(const QRect &Bounds)
{
    FAskedBounds = Bounds;
    // These are the bounds asked for; ApplyBounds may give the grid less to leave room for
    // buttons.
    FHasAskedBounds = true;
    ApplyBounds();
}

void TQVRGrid::LoadRows()
{
    ResetNodes([this] {
        if (!Objects)
            return;
        // ReverseOrder puts the last object in the first row.
        if (ReverseOrder)
            for (int i = Objects->Count() - 1; i >= 0; --i)
                AddObjectRow(Objects->Items(i));
        else
            for (TQVRNamedObject *object : *Objects)
                AddObjectRow(object);
    });
}

void TQVRGrid::AddObjectRow(TQVRNamedObject *Object)
{
    if (!Object)
        return;
    // With RowClass left at the base object class every object gets a row; otherwise only objects
    // for which InheritsFrom(RowClass) holds.
    if (RowClass != &TQVRObject::ClassInfo && !Object->InheritsFrom(RowClass))
        return;
    // OnAcceptObject can still refuse an object.
    if (AcceptObject(Object))
        AddChild(Object);
}

bool TQVRGrid::AcceptObject(TQVRNamedObject *Object)
{
    bool accept = true;
    if (OnAcceptObject)
        OnAcceptObject(Object, accept);
    return accept;
}

TGridNode *TQVRGrid::FindObjectNode(const TQVRNamedObject *Object) const
{
    // A linear search; the first node holding that object.
    for (TGridNode *node : FNodes)
        if (node->Data == Object)
            return node;
    return nullptr;
}

void TQVRGrid::FocusObject(TQVRNamedObject *Object)
{
    TGridNode *node = Object ? FindObjectNode(Object) : nullptr;
    if (!node)
    {
        // A null object or one without a row clears the current cell.
        selectionModel()->clearCurrentIndex();
        return;
    }
    // The focused column is kept, or column 0 when there is none.
    const int column = std::max(FocusedColumn(), 0);
    selectionModel()->setCurrentIndex(NodeIndex(node, column),
                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    PostStartEdit();
}

TQVRNamedObject *TQVRGrid::FocusedObject() const
{
    TGridNode *node = FocusedNode();
    return node ? node->Data : nullptr;
}

void TQVRGrid::ButtonClick(QObject *Sender)
{
    int index = -1;
    // Sender is a bound button or a popup item; both lead to the same index.
    for (int i = 0; i < int(FButtons.size()); ++i)
        if (Sender && FButtons[i] == Sender)
            index = i;
    for (int i = 0; i < 4; ++i)
        if (Sender && FPopupItems[i] == Sender)
            index = i;
    // A slot whose button was freed ignores the click.
    if (index < 0 || !FButtons[index])
        return;
    TBoundGridButton *button = FButtons[index];
    // Up and Down move the object in Objects and its node in the grid in step, so no reload is
    // needed. Example: focused row 2 holding item 2, Up moves the item to index 1 and the node
    // before row 1.
    if (index == gbUp || index == gbDown)
    {
        TQVRNamedObject *object = FocusedObject();
        TGridNode *node = FocusedNode();
        if (object && node)
        {
            const int row = NodeRow(node);
            const int objectIndex = Objects ? Objects->IndexOf(object) : -1;
            const bool up = index == gbUp;
            // At the top or bottom nothing moves, but OnButtonClick still runs.
            if (up ? row > 0 : row < NodeCount() - 1)
            {
                if (objectIndex >= 0)
                {
                    const int newIndex = up ? objectIndex - 1 : objectIndex + 1;
                    if (newIndex >= 0 && newIndex < Objects->Count())
                        Objects->Move(objectIndex, newIndex);
                }
                MoveNode(node, Node(up ? row - 1 : row + 1), up);
                FocusObject(object);
            }
        }
    }
    else if (!EndEditNode())
        return;
    // The handler gets the button even when a popup item was clicked.
    if (OnButtonClick)
        OnButtonClick(button);
}

QString TQVRGrid::GetCellText(TGridNode *Node, int Column) const
{
    // Rows without object and columns beyond the list give empty text.
    if (!Node || !Node->Data || Column < 0 || Column >= FColumns.size())
        return {};
    return Node->Data->GetPropertyValue(FColumns.at(Column).PropName);
}

void TQVRGrid::CellTextChanging(TGridNode *Node, int Column, const QString &NewText)
{
    // The handler gets the object and property name; a raise from it stops the write.
    if (OnCellChanging && Node && Column >= 0 && Column < FColumns.size())
        OnCellChanging(this, Node->Data, FColumns.at(Column).PropName, NewText);
}

void TQVRGrid::SetCellText(TGridNode *Node, int Column, const QString &Text)
{
    if (!Node || !Node->Data || Column < 0 || Column >= FColumns.size())
        return;
    // A row without object or a column beyond the list is ignored.
    Node->Data->SetPropertyValue(FColumns.at(Column).PropName, Text);
}

bool TQVRGrid::HasRowObject(TGridNode *Node) const
{
    return Node && Node->Data;
}

int TQVRGrid::ColumnKind(TGridNode *, int Column) const
{
    // The kind depends only on the column, alike for every row.
    return FColumns.value(Column).Kind;
}

QString TQVRGrid::ColumnItems(int Column) const
{
    return FColumns.value(Column).Items;
}

bool TQVRGrid::IsColumnEditable(int Column) const
{
    return Column >= 0 && Column < FColumns.size() && FColumns.at(Column).Editable != 0;
}

bool TQVRGrid::IsCellReadOnly(TGridNode *Node, int Column) const
{
    // A null node counts as writable. A property whose access is not paEditable is read-only, and
    // OnCellReadOnly has the last word either way.
    if (!Node)
        return false;
    if (!IsColumnEditable(Column))
        return true;
    // A row without an object has nothing a value could be written to.
    if (!Node->Data)
        return true;
    const QString &propName = FColumns.at(Column).PropName;
    bool readOnly = Node->Data->GetPropertyAccess(propName) != paEditable;
    if (OnCellReadOnly)
        OnCellReadOnly(this, Node->Data, propName, readOnly);
    return readOnly;
}

QString TQVRGrid::ColumnColorText(int Column) const
{
    return FColumns.value(Column).ColorText;
}

int TQVRGrid::CompareRows(TGridNode *Node1, TGridNode *Node2, int Column) const
{
    if (Column < 0 || Column >= FColumns.size())
        return 0;
    const QString text1 = GetCellText(Node1, Column);
    const QString text2 = GetCellText(Node2, Column);
    if (FColumns.at(Column).Kind == gckInteger)
    {
        // Integer columns compare by number, the difference taken in 64 bits so extreme values
        // cannot overflow: "10" against "9" gives 1, where a text comparison puts "10" first. A
        // text that is no integer raises.
        const qint64 difference = qint64(StrToIntOrRaise(text1)) - qint64(StrToIntOrRaise(text2));
        return difference < 0 ? -1 : (difference > 0 ? 1 : 0);
    }
    return CompareText(text1, text2);
}

int TQVRGrid::CompareNodes(TGridNode *Node1, TGridNode *Node2, int Column) const
{
    return CompareRows(Node1, Node2, Column);
}

bool TQVRGrid::event(QEvent *Event)
{
    const bool result = TQVRBaseGrid::event(Event);
    // A new parent takes the buttons along, hidden and marked not shown; SetButtons must run again
    // to show them.
    if (Event->type() == QEvent::ParentChange)
        AdoptParent();
    return result;
}

void TQVRGrid::resizeEvent(QResizeEvent *Event)
{
    TQVRBaseGrid::resizeEvent(Event);
    // The grid's own setGeometry is caught by FApplyingBounds while it runs, and by the
    // FAppliedBounds check when the event comes later, as it does for a hidden widget.
    if (FApplyingBounds || geometry() == FAppliedBounds)
        return;
    // Someone else (a caller or a layout) placed the grid: that is the place asked for.
    FAskedBounds = geometry();
    FHasAskedBounds = true;
    // Example: a layout giving 300 pixels with buttons shown makes 300 the asked width, and the
    // grid narrows to 275.
    ApplyBounds();
}

void TQVRGrid::moveEvent(QMoveEvent *Event)
{
    TQVRBaseGrid::moveEvent(Event);
    if (FApplyingBounds || geometry() == FAppliedBounds)
        return;
    // A pure move keeps the asked size and takes the new position; any other change takes the
    // whole geometry.
    if (FHasAskedBounds && size() == FAppliedBounds.size())
        FAskedBounds = QRect(pos(), FAskedBounds.size());
    else
        FAskedBounds = geometry();
    FHasAskedBounds = true;
    ApplyBounds();
}

void TQVRGrid::contextMenuEvent(QContextMenuEvent *Event)
{
    if (QMenu *menu = ActiveContextMenu())
    {
        // The grid's popup or the set context menu replaces the stock handling; with neither the
        // base class handles the event.
        menu->exec(Event->globalPos());
        Event->accept();
        return;
    }
    TQVRBaseGrid::contextMenuEvent(Event);
}

bool TQVRGrid::AnyButtonVisible() const
{
    return std::any_of(FButtonShown.begin(), FButtonShown.end(), [](bool Shown) { return Shown; });
}

void TQVRGrid::ApplyBounds()
{
    if (!FHasAskedBounds)
    {
        FAskedBounds = geometry();
        FHasAskedBounds = true;
    }
    QRect bounds = FAskedBounds;
    const bool withButtons = AnyButtonVisible();
    // Buttons take 25 pixels of the asked width: a 4-pixel gap, a 20-pixel button and one pixel to
    // spare.
    if (withButtons)
        bounds.setWidth(bounds.width() - 25);
    FApplyingBounds = true;
    FAppliedBounds = bounds;
    setGeometry(bounds);
    FApplyingBounds = false;
    if (!withButtons)
        return;
    // Order of the column beside the grid: add, second add, delete, second delete, up, down.
    int placed = 0;
    for (int i = 0; i < int(FButtons.size()); ++i)
    {
        if (!FButtonShown[i] || !FButtons[i])
            continue;
        // Example: asked (10, 10, 300, 200) with add and delete shown gives the grid (10, 10, 275,
        // 200) and the buttons at (289, 18) and (289, 46), 28 pixels apart.
        FButtons[i]->setGeometry(bounds.left() + bounds.width() + 4, bounds.top() + 8 + 28 * placed, 20, 20);
        ++placed;
    }
    // Tab goes from the grid to its buttons, top to bottom.
    QWidget *previous = this;
    for (int i = 0; i < int(FButtons.size()); ++i)
    {
        TBoundGridButton *button = FButtons[i];
        // setTabOrder works only within one window, so buttons elsewhere are skipped.
        if (!FButtonShown[i] || !button || button->window() != window())
            continue;
        setTabOrder(previous, button);
        previous = button;
    }
}

void TQVRGrid::AdoptParent()
{
    for (int i = 0; i < int(FButtons.size()); ++i)
    {
        if (!FButtons[i])
            continue;
        // Buttons follow the grid's parent, or have none when it has none, and stay hidden until
        // SetButtons.
        FButtons[i]->setParent(parentWidget());
        FButtons[i]->hide();
        FButtonShown[i] = false;
    }
}

QMenu *TQVRGrid::ContextMenu() const
{
    // The menu set by SetContextMenu, used only while the grid's own popup is not active.
    return FContextMenu.data();
}

void TQVRGrid::SetContextMenu(QMenu *Menu)
{
    FContextMenu = Menu;
}
