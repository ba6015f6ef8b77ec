#pragma once

// A panel that edits the properties of one named object as a form of labelled editors in columns
// and rows. The caller declares the items once; the panel reads each property by name, writes it
// back as soon as the user leaves its editor, hides the items the object does not have and
// disables the read-only ones.

#include <QFrame>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QLabel;
class TQVRNamedObject;

// Editor kinds of an item; 13 is not used.
enum TEditItemKind : int
{
    ekEdit = 1,
    ekCombo = 2,
    ekList = 3,
    ekSpin = 4,
    ekMemo = 5,
    ekFilePicker = 6,
    ekButtonEdit = 7,
    ekCheckBox = 8,
    ekDirectoryPicker = 9,
    ekDateTime = 10,
    ekDate = 11,
    ekTime = 12,
    ekPaintBox = 14,
    ekImageCombo = 15,
    ekButtonEditEx = 16,
    ekCheckList = 17
};

// One declared item.
struct TEditItem
{
    QString Caption;
    QString Name;  // the property name
    QString Items; // comma list of choices (kinds 2, 3, 15, 17)
    int Row = 0;
    int Column = 1;
    int Kind = ekEdit;
    int Tag = 0;
};

class TPropertiesEditor : public QFrame
{
    Q_OBJECT
public:
    using TBeforeChangeEvent = std::function<void(TPropertiesEditor *Sender, TQVRNamedObject *Object,
                                                  const QString &PropName, const QString &NewValue)>;
    using TAfterChangeEvent = std::function<void(TPropertiesEditor *Sender, TQVRNamedObject *Object,
                                                 const QString &PropName, const QString &Value)>;
    using TRebuiltEvent = std::function<void(TPropertiesEditor *Sender)>;
    using TItemButtonClickEvent = std::function<void(TPropertiesEditor *Sender, const QString &PropName,
                                                     const QString &Caption, TQVRNamedObject *Object)>;

    // Gap between two columns.
    static constexpr int ColumnGap = 32;
    // Room a picker's or button edit's "..." button takes beside it.
    static constexpr int ButtonRoom = 24;

    explicit TPropertiesEditor(QWidget *Parent = nullptr);
    ~TPropertiesEditor() override;

    // Shown as the panel's caption while no object is set.
    QString EmptyText = QStringLiteral("No object selected.");

    // Fired only when the value changes; raising refuses the value.
    TBeforeChangeEvent OnBeforeChange;
    TAfterChangeEvent OnAfterChange;
    TRebuiltEvent OnRebuilt;
    TItemButtonClickEvent OnItemButtonClick;

    TEditItem *AddItem(int Column, int Row, int Tag, const QString &Caption, const QString &Name, int Kind,
                       const QString &Items);
    void SetObject(TQVRNamedObject *Object);
    TQVRNamedObject *EditedObject() const { return FObject; }
    // Exact comparison of the name.
    TEditItem *FindItem(const QString &Name) const;
    virtual bool IsItemVisible(const TEditItem *Item) const;
    virtual void Rebuild();

    int ItemCount() const { return int(FItems.size()); }
    TEditItem *Item(int Index) const { return FItems.at(Index).get(); }
    QWidget *Editor(int Index) const { return FEditors.at(Index); }
    QLabel *ItemLabel(int Index) const { return FLabels.at(Index); }
    // The editor of the item of that property name; null when there is none.
    QWidget *FindEditor(const QString &Name) const;
    QString Caption() const { return FCaption; }

    // The editor's value as the property takes it.
    QString EditorValue(int Index) const;
    void LoadEditorValue(int Index);
    void UpdateEditorEnabled(int Index);
    // Writes the editor's value to the object; raises what OnBeforeChange or the object raise.
    void StoreEditorValue(QWidget *Editor);
    void EditorButtonClick(QObject *Button);
    // The focus goes to the first visible editor that can take it.
    void FocusFirstEditor();

    // The layout arithmetic: the width of a column and of the editors in it.
    static int ColumnWidth(int PanelWidth, int Columns);
    static int EditorWidth(int ColumnWidth);
    // The row label: the first caption, ", " and the second caption in lower case, then ":".
    static QString RowLabelText(const QString &FirstCaption, const QString &SecondCaption, bool HasSecond);

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;
    void paintEvent(QPaintEvent *Event) override;
    void focusInEvent(QFocusEvent *Event) override;
    void resizeEvent(QResizeEvent *Event) override;

private:
    QWidget *CreateEditor(const TEditItem &Item);
    void SetEditorValue(int Index, const QString &Value);
    // Stores from an editor event; a refused value is shown and the editor shows the stored one.
    void StoreFromEvent(QWidget *Editor);

    std::vector<std::unique_ptr<TEditItem>> FItems;
    QList<QWidget *> FEditors;
    QList<QLabel *> FLabels;
    TQVRNamedObject *FObject = nullptr;
    QString FCaption;
    bool FUpdating = false;
    bool FStoring = false;
    bool FRebuilding = false;
    bool FLayoutOnly = false;
};
