#pragma once

// A two-column list (caption, value) of named settings under group rows that open and close.
// Values are texts edited in place, check boxes, choices from a list, or colours and fonts picked
// in a dialog. The view asks the inspector row by row what to show; the answers live here so that
// any view can draw them.

#include "zGraphicUtils.h"

#include <QList>
#include <QStringList>
#include <QTreeView>

#include <functional>

class TQVRSettingsList;
class TQVRSettingsListInspectorModel;

// Item kinds
constexpr quint8 ikText = 0;
constexpr quint8 ikCheckBox = 2;

// Row buttons the view shows
constexpr quint8 ibNone = 0;
constexpr quint8 ibList = 1;
constexpr quint8 ibEllipsis = 3;

// What the "..." button opens
constexpr quint8 ekNone = 0;
constexpr quint8 ekColor = 1;
constexpr quint8 ekFont = 2;
constexpr quint8 ekEvent = 3;

enum TInspectorExpandState
{
    esNone,
    esCollapsed,
    esExpanded
};

class TQVRSettingsListInspector : public QTreeView
{
    Q_OBJECT
public:
    using TFilterItemEvent = std::function<void(TQVRSettingsListInspector *Sender, const QString &Name, bool &Visible)>;
    using TItemChangeEvent = std::function<void(TQVRSettingsListInspector *Sender, const QString &Name)>;
    using TEditItemEvent = std::function<void(TQVRSettingsListInspector *Sender, const QString &Name, QString &Value)>;

    explicit TQVRSettingsListInspector(QWidget *Parent = nullptr);
    ~TQVRSettingsListInspector() override;

    TFilterItemEvent OnFilterItem;
    TItemChangeEvent OnItemChange;
    TEditItemEvent OnEditItem;

    void AddItem(const QString &Caption, const QString &Name, const QString &Value, quint8 Kind,
                 quint8 ButtonStyle, const QString &Choices, quint8 EditorKind);
    void Refresh();
    void Clear();
    QString GetItemValue(const QString &Name) const;
    void SetItemValue(const QString &Name, const QString &Value);
    void SaveToSettings(TQVRSettingsList *Settings) const;

    int ItemCount() const { return int(FItems.size()); }
    int RowCount() const { return int(FRows.size()); }
    // The text of a row: a group's caption or an item's name.
    QString RowText(int Index) const;

    // Answers to the view's per-row questions; an index outside the rows answers empty, 0 or false.
    QString GetCaption(int Index) const;
    QString GetValue(int Index) const;
    int GetValueEditor(int Index) const;
    int GetRowButton(int Index) const;
    bool HasEditor(int Index) const;
    bool IsReadOnly(int Index) const;
    int GetLevel(int Index) const;
    TInspectorExpandState GetExpandState(int Index) const;
    QStringList GetListValues(int Index) const;

    // The view's requests. SetValue raises "Invalid value." for a value outside the choices.
    void SetValue(int Index, const QString &Value);
    void CallEditor(int Index);
    void StepValue(int Index, int Step);
    void ExpandRow(int Index);
    void CollapseRow(int Index);

    int Splitter() const;
    void SetSplitter(int Width);

protected:
    // The keyboard of a property list: Space ticks or clears the focused check box (or opens and
    // closes the focused group), Left closes a group or goes from an item to its group, Right
    // opens a group or goes to its first item.
    void keyPressEvent(QKeyEvent *Event) override;
    // The colour and font dialogs; true when the user confirmed.
    virtual bool PickColor(TColor &Color);
    virtual bool PickFont(TFont &Font);

private:
    struct TItem
    {
        QString Caption;
        QString Name;
        QString Value;
        quint8 Kind = ikText;
        quint8 ButtonStyle = ibNone;
        QString Choices;
        quint8 EditorKind = ekNone;
    };

    friend class TQVRSettingsListInspectorModel;
    friend class TQVRSettingsListInspectorDelegate;

    // The item a row shows, -1 for a group row or an index outside the rows.
    int RowItem(int Index) const;
    int ItemByName(const QString &Name) const;
    int GroupItem(const QString &Caption) const;
    bool IsItemVisible(int Item) const;
    // Visible items of the group whose item is Group, in list order.
    QList<int> VisibleGroupItems(int Group) const;
    void SetItemValueAt(int Item, const QString &Value);
    void RowsChanged();
    void ToggleRow(const QModelIndex &Index);
    void ToggleCheckBox(int Row);
    // Focuses a row, selected when it is an item row.
    void FocusRow(int Row);

    QList<TItem> FItems;
    QStringList FRows;
    bool FChangeSuspended = false;
    TQVRSettingsListInspectorModel *FModel;
};
