#pragma once

// Edits with a small button that opens a chooser: files, folders, colours, fonts or the
// multi-line text editor. The bound-button family puts a 20-pixel button to the right of the
// edit; the embedded family draws it inside the edit's right end.

#include "quellomarctrls.h"

#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <functional>

class QFileDialog;

// The "..." button beside an edit; it moves, shows, hides and enables with the edit.
class TQVRBoundButton : public QToolButton
{
    Q_OBJECT
public:
    explicit TQVRBoundButton(QWidget *Edit);
};

// The chooser of an edit opens from the keyboard too: Alt+Down or F4 in the edit press its
// button, as they open a combo box's list. True where the event was such a key and the button
// took it (an enabled, visible button).
bool PressButtonByKey(QEvent *Event, QAbstractButton *Button);

// Keeps a bound button beside its edit; called from the edit's event handler.
void FollowBoundButton(QWidget *Edit, TQVRBoundButton *Button, QEvent::Type Type);
void PlaceBoundButton(QWidget *Edit, TQVRBoundButton *Button);

// Where a file chooser opens for the text of a file edit: the file itself when it exists,
// otherwise the folder part of the text when that folder exists.
void FileChooserStart(const QString &Text, QString &FileName, QString &InitialFolder);
// A chosen folder as the text of a folder edit: always ending in one "/".
QString FolderText(const QString &Folder);

class TQVRButtonEdit : public TQVRCustomEdit
{
    Q_OBJECT
public:
    explicit TQVRButtonEdit(QWidget *Parent = nullptr);
    ~TQVRButtonEdit() override;
    TQVRBoundButton *BoundButton() const { return FButton.data(); }

protected:
    bool event(QEvent *Event) override;
    virtual void ButtonClick() {}

private:
    QPointer<TQVRBoundButton> FButton;
};

class TQVRFilePicker : public TQVRButtonEdit
{
    Q_OBJECT
public:
    explicit TQVRFilePicker(QWidget *Parent = nullptr);
    QString Filter;
    QString DefaultExt;

protected:
    void ButtonClick() override;
};

class TQVRDirectoryPicker : public TQVRButtonEdit
{
    Q_OBJECT
public:
    explicit TQVRDirectoryPicker(QWidget *Parent = nullptr);

protected:
    void ButtonClick() override;
};

class TQVRLabeledButtonEdit : public TQVRLabeledEdit
{
public:
    explicit TQVRLabeledButtonEdit(QWidget *Parent = nullptr);
    ~TQVRLabeledButtonEdit() override;
    TQVRBoundButton *BoundButton() const { return FButton.data(); }
    // The owner's answer to the button.
    std::function<void(TQVRLabeledButtonEdit *)> OnButtonClick;
    void ClickButton();
    void PlaceCompanions() override;

protected:
    bool event(QEvent *Event) override;
    virtual void ButtonClick();

private:
    QPointer<TQVRBoundButton> FButton;
};

class TQVRLabeledFilePicker : public TQVRLabeledButtonEdit
{
public:
    explicit TQVRLabeledFilePicker(QWidget *Parent = nullptr);
    QString Filter;
    QString DefaultExt;

protected:
    void ButtonClick() override;
};

class TQVRLabeledDirectoryPicker : public TQVRLabeledButtonEdit
{
public:
    explicit TQVRLabeledDirectoryPicker(QWidget *Parent = nullptr);

protected:
    void ButtonClick() override;
};

// The square "..." button inside the right end of an edit's client area; border is 1 for an
// edit with a plain single border, else 0.
QRect EmbeddedButtonRect(const QSize &Client, int Border);

class TQVRCustomButtonEditEx : public TQVRCustomEdit
{
    Q_OBJECT
public:
    explicit TQVRCustomButtonEditEx(QWidget *Parent = nullptr);
    QPushButton *Button() const { return FButton; }
    void ClickButton();

protected:
    bool event(QEvent *Event) override;
    void resizeEvent(QResizeEvent *Event) override;
    virtual void ButtonClick() = 0;

private:
    QPushButton *FButton;
};

class TQVRButtonEditEx : public TQVRCustomButtonEditEx
{
    Q_OBJECT
public:
    explicit TQVRButtonEditEx(QWidget *Parent = nullptr);
    std::function<void(TQVRButtonEditEx *)> OnButtonClick;

protected:
    void ButtonClick() override;
};

class TQVRColorPickerEx : public TQVRCustomButtonEditEx
{
    Q_OBJECT
public:
    explicit TQVRColorPickerEx(QWidget *Parent = nullptr);
    TColor Color() const { return FColor; }
    void SetColor(TColor Color);

protected:
    void ButtonClick() override;

private:
    TColor FColor = clWindow;
};

class TQVRFontPickerEx : public QPushButton
{
    Q_OBJECT
public:
    explicit TQVRFontPickerEx(QWidget *Parent = nullptr);
    const TFont &PickedFont() const { return FFont; }
    void SetPickedFont(const TFont &Font);

private:
    void Pick();
    TFont FFont;
};
