#pragma once

// The editable grid of the dialogs' lists: one row per object of a caller's list, one column per
// named property. Cells show the row object's property value and write edited values back by the
// same name; a cell that can be edited opens its in-place editor as soon as it gets the focus.

#include "zGraphicUtils.h"
#include "zNamedObject.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QTableView>
#include <QToolButton>

#include <array>
#include <functional>
#include <memory>

#include <QMenu>
class QAction;
class QPainter;
class TQVRBaseGrid;
class TQVRGridModel;
class TQVRGridDelegate;
class TGridEditLink;

// One row of the grid; it carries the row object (none for a row the caller added empty).
struct TGridNode
{
    TQVRNamedObject *Data = nullptr;
};

// Column kinds: what a cell is edited with and how it is drawn.
enum TGridColumnKind : int
{
    gckReadOnly = 0,
    gckEdit = 1,
    gckCombo = 2,
    gckList = 3,
    gckInteger = 4,
    gckCheckBox = 5,
    gckButtonEdit = 6,
    gckCheckList = 7,
    gckColor = 8,
    gckFont = 9
};

// Draws a coloured box at (x, top), framed and labelled in a darker shade of its colour; returns
// the box. Nothing is drawn when a right limit of 1 or more lies left of x.
QRect DrawColorBox(QPainter &Canvas, int X, int Top, TColor Color, const QString &Text, int ScalePercent,
                   int RightLimit);
// The text "a,b," split at every comma: an empty text gives no items, a trailing comma a final
// empty item.
QStringList SplitGridItems(const QString &Text);

class TQVRBaseGrid : public QTableView
{
    Q_OBJECT
public:
    using TCellChangeEvent = std::function<void(TQVRBaseGrid *Sender)>;
    using TCellValueChangedEvent = std::function<void(TQVRBaseGrid *Sender, TGridNode *Node, int Column,
                                                      const QString &OldText, const QString &NewText)>;
    using TEditorChangeEvent = std::function<void(TGridEditLink *Link)>;
    using TGetItemColorEvent = std::function<void(TQVRBaseGrid *Sender, const QString &ItemText, TColor &Color)>;

    explicit TQVRBaseGrid(QWidget *Parent = nullptr);
    ~TQVRBaseGrid() override;

    TCellChangeEvent OnCellChange;
    TCellValueChangedEvent OnCellValueChanged;
    TEditorChangeEvent OnEditorChange;
    TGetItemColorEvent OnGetItemColor;

    // Cell hooks
    virtual QString GetCellText(TGridNode *Node, int Column) const;
    virtual void CellTextChanging(TGridNode *Node, int Column, const QString &NewText);
    virtual void SetCellText(TGridNode *Node, int Column, const QString &Text);
    virtual void CellTextChanged(TGridNode *Node, int Column, const QString &OldText, const QString &NewText);
    virtual bool HasRowObject(TGridNode *Node) const = 0;
    virtual int ColumnKind(TGridNode *Node, int Column) const = 0;
    virtual QString ColumnItems(int Column) const = 0;
    virtual bool IsCellReadOnly(TGridNode *Node, int Column) const;
    virtual bool IsColumnEditable(int Column) const;
    // The colour a column's cells are filled with; empty for none.
    virtual QString ColumnColorText(int Column) const;

    // Nodes in their shown order
    int NodeCount() const { return int(FNodes.size()); }
    TGridNode *Node(int Row) const { return FNodes.value(Row); }
    int NodeRow(const TGridNode *Node) const;
    TGridNode *AddChild(TQVRNamedObject *Data);
    void ClearNodes();
    // Drops the running edit and all nodes, then adds the rows Fill adds; the header is unsorted.
    void ResetNodes(const std::function<void()> &Fill);
    // Moves a node to just before or just after another.
    void MoveNode(TGridNode *Node, TGridNode *Target, bool Before);
    TGridNode *FocusedNode() const;
    int FocusedColumn() const;
    void SetFocusedCell(TGridNode *Node, int Column);

    // Header columns
    int ColumnCount() const { return int(FCaptions.size()); }
    QString ColumnCaption(int Column) const { return FCaptions.value(Column); }
    void AddHeaderColumn(const QString &Caption, int Width);
    int SortColumn() const { return FSortColumn; }
    Qt::SortOrder SortDirection() const { return FSortOrder; }
    // Sorts the rows by a column; raises when the column's texts cannot be compared.
    void SortByColumn(int Column, Qt::SortOrder Order);

    void SaveColumnWidths(const QString &Key) const;
    void LoadColumnWidths(const QString &Key);

    // Editing
    TGridEditLink *EditLink() const { return FEditLink.get(); }
    bool IsEditing() const;
    // Opens the editor of the node's focused cell unless the cell is read-only.
    void WMStartEdit(TGridNode *Node);
    // Stores the running edit's value and closes its editor; false (editor kept open with the
    // user's text, the error shown) when the value was refused.
    bool EndEditNode();
    void CancelEditNode();
    // The editor lost the focus to another control: its value is stored.
    void RunEditorExit();
    // A key an editor passes on: moves the focus to a neighbouring cell.
    void EditorPassedKey(int Key, Qt::KeyboardModifiers Modifiers);
    void ToggleCheckBoxCell(TGridNode *Node, int Column);
    // Width and height of one check-box glyph.
    QSize CheckBoxSize() const;

protected:
    virtual bool DoCanEdit(TGridNode *Node, int Column);
    virtual int CompareNodes(TGridNode *Node1, TGridNode *Node2, int Column) const;
    void PostStartEdit();
    void RepaintNode(TGridNode *Node);

    void currentChanged(const QModelIndex &Current, const QModelIndex &Previous) override;
    void selectionChanged(const QItemSelection &Selected, const QItemSelection &Deselected) override;
    void mousePressEvent(QMouseEvent *Event) override;
    void keyPressEvent(QKeyEvent *Event) override;

    friend class TQVRGridModel;
    friend class TQVRGridDelegate;
    friend class TGridEditLink;

    QModelIndex NodeIndex(const TGridNode *Node, int Column) const;
    void HeaderClicked(int Column);
    // The cell a key moves the focus to; invalid when there is none.
    QModelIndex NeighbourCell(int Key, Qt::KeyboardModifiers Modifiers) const;

    QList<TGridNode *> FNodes;
    QStringList FCaptions;
    TQVRGridModel *FModel;
    TQVRGridDelegate *FDelegate;
    std::unique_ptr<TGridEditLink> FEditLink;
    int FSortColumn = -1;
    Qt::SortOrder FSortOrder = Qt::AscendingOrder;
    bool FStartEditPosted = false;
    bool FLoading = false;
};

// One in-place edit: the cell being edited and its editor control.
class TGridEditLink : public QObject
{
    Q_OBJECT
public:
    TGridEditLink(TQVRBaseGrid *Tree, TGridNode *Node, int Column);
    ~TGridEditLink() override;

    TQVRBaseGrid *Tree() const { return FTree; }
    TGridNode *Node() const { return FNode; }
    int Column() const { return FColumn; }
    QWidget *Editor() const { return FEdit.data(); }
    int Kind() const { return FKind; }

    // Creates the editor of a column kind (null for a kind without one), hidden, in Parent.
    QWidget *CreateEditor(QWidget *Parent, int Kind, const QString &Text, const QString &Items);
    // The editor's value as the cell stores it.
    QString EditorValue() const;
    // Stores the editor's value in the cell; raises when the grid refuses it.
    void StoreValue();
    void LoadEditor(const QString &Text);
    // True when the key was consumed.
    bool EditorKeyDown(QKeyEvent *Event);
    void EditorExit();
    void EditorChange();

    bool Stopping = false;

private:
    bool EditRuleAllows(int Key) const;

    TQVRBaseGrid *FTree;
    TGridNode *FNode;
    int FColumn;
    int FKind = gckReadOnly;
    QPointer<QWidget> FEdit;
};

// A small flat button beside the grid: add, delete, up or down.
class TBoundGridButton : public QToolButton
{
    Q_OBJECT
public:
    explicit TBoundGridButton(QWidget *Parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent *Event) override;
};

enum TGridButtonIndex : int
{
    gbAdd = 0,
    gbAdd2 = 1,
    gbDelete = 2,
    gbDelete2 = 3,
    gbUp = 4,
    gbDown = 5
};

// Button mask bits of SetButtons
constexpr int gbmUp = 1;
constexpr int gbmDown = 2;
constexpr int gbmAdd = 4;
constexpr int gbmAdd2 = 8;
constexpr int gbmDelete = 16;
constexpr int gbmDelete2 = 32;

class TQVRGrid : public TQVRBaseGrid
{
    Q_OBJECT
public:
    using TAcceptObjectEvent = std::function<void(TQVRNamedObject *Object, bool &Accept)>;
    using TButtonClickEvent = std::function<void(TBoundGridButton *Sender)>;
    using TCellChangingEvent = std::function<void(TQVRGrid *Sender, TQVRNamedObject *RowObject,
                                                  const QString &PropName, const QString &NewText)>;
    using TCellReadOnlyEvent = std::function<void(const TQVRGrid *Sender, TQVRNamedObject *RowObject,
                                                  const QString &PropName, bool &ReadOnly)>;

    explicit TQVRGrid(QWidget *Parent = nullptr);
    ~TQVRGrid() override;

    TQVRNamedObjectsList *Objects = nullptr;
    TQVRClass RowClass = &TQVRObject::ClassInfo;
    bool ReverseOrder = false;

    TAcceptObjectEvent OnAcceptObject;
    TButtonClickEvent OnButtonClick;
    TCellChangingEvent OnCellChanging;
    TCellReadOnlyEvent OnCellReadOnly;

    void AddColumn(const QString &Caption, const QString &PropName, int Width, int Kind,
                   const QString &ItemsText, const QString &ColorText);
    QString ColumnPropName(int Column) const;

    void SetButtons(int Mask);
    int ButtonMask() const { return FButtonMask; }
    TBoundGridButton *Button(TGridButtonIndex Index) const { return FButtons.at(Index); }
    // Whether a button is shown beside the grid (it is shown only once the grid has a parent).
    bool IsButtonVisible(TGridButtonIndex Index) const { return FButtonShown.at(Index); }
    void SetAddHint(const QString &Text);
    void SetDeleteHint(const QString &Text);
    void UpdatePopupMenu();
    QMenu *PopupMenu() const { return FPopupMenu; }
    // The context menu the caller gave the grid; shown while no popup item is visible.
    QMenu *ContextMenu() const;
    void SetContextMenu(QMenu *Menu);
    QMenu *ActiveContextMenu() const;

    // Places the grid and its visible buttons as asked by a caller or a layout.
    void SetBounds(const QRect &Bounds);

    virtual void LoadRows();
    void AddObjectRow(TQVRNamedObject *Object);
    virtual bool AcceptObject(TQVRNamedObject *Object);
    TGridNode *FindObjectNode(const TQVRNamedObject *Object) const;
    void FocusObject(TQVRNamedObject *Object);
    TQVRNamedObject *FocusedObject() const;
    void ButtonClick(QObject *Sender);

    // Cell hooks over the row objects and the column lists
    QString GetCellText(TGridNode *Node, int Column) const override;
    void CellTextChanging(TGridNode *Node, int Column, const QString &NewText) override;
    void SetCellText(TGridNode *Node, int Column, const QString &Text) override;
    bool HasRowObject(TGridNode *Node) const override;
    int ColumnKind(TGridNode *Node, int Column) const override;
    QString ColumnItems(int Column) const override;
    bool IsColumnEditable(int Column) const override;
    bool IsCellReadOnly(TGridNode *Node, int Column) const override;
    QString ColumnColorText(int Column) const override;

    int CompareRows(TGridNode *Node1, TGridNode *Node2, int Column) const;

protected:
    int CompareNodes(TGridNode *Node1, TGridNode *Node2, int Column) const override;
    bool event(QEvent *Event) override;
    void resizeEvent(QResizeEvent *Event) override;
    void moveEvent(QMoveEvent *Event) override;
    void contextMenuEvent(QContextMenuEvent *Event) override;

private:
    struct TColumnInfo
    {
        int Kind = gckReadOnly;
        QString Items;
        QString PropName;
        QString ColorText;
        int Editable = 1;
    };

    bool AnyButtonVisible() const;
    void ApplyBounds();
    void AdoptParent();

    QList<TColumnInfo> FColumns;
    std::array<TBoundGridButton *, 6> FButtons{};
    std::array<bool, 6> FButtonShown{};
    QMenu *FPopupMenu;
    std::array<QAction *, 5> FPopupItems{};
    QPointer<QMenu> FContextMenu;
    int FButtonMask = 0;
    QRect FAskedBounds;
    QRect FAppliedBounds;
    bool FHasAskedBounds = false;
    bool FApplyingBounds = false;
    bool FPopupActive = false;
};
