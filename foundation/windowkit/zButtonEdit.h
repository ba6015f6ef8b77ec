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
    explicit TQVRBoundButton(QWidget *edit);
};

// Keeps a bound button beside its edit; called from the edit's event handler.
void FollowBoundButton(QWidget *edit, TQVRBoundButton *button, QEvent::Type type);
void PlaceBoundButton(QWidget *edit, TQVRBoundButton *button);

// Where a file chooser opens for the text of a file edit: the file itself when it exists,
// otherwise the folder part of the text when that folder exists.
void FileChooserStart(const QString &text, QString &fileName, QString &initialFolder);
// A chosen folder as the text of a folder edit: always ending in one "/".
QString FolderText(const QString &folder);

class TQVRButtonEdit : public TQVRCustomEdit
{
    Q_OBJECT
public:
    explicit TQVRButtonEdit(QWidget *parent = nullptr);
    ~TQVRButtonEdit() override;
    TQVRBoundButton *BoundButton() const { return FButton.data(); }

protected:
    bool event(QEvent *event) override;
    virtual void ButtonClick() {}

private:
    QPointer<TQVRBoundButton> FButton;
};

class TQVRFilePicker : public TQVRButtonEdit
{
    Q_OBJECT
public:
    explicit TQVRFilePicker(QWidget *parent = nullptr);
    QString Filter;
    QString DefaultExt;

protected:
    void ButtonClick() override;
};

class TQVRDirectoryPicker : public TQVRButtonEdit
{
    Q_OBJECT
public:
    explicit TQVRDirectoryPicker(QWidget *parent = nullptr);

protected:
    void ButtonClick() override;
};

class TQVRLabeledButtonEdit : public TQVRLabeledEdit
{
public:
    explicit TQVRLabeledButtonEdit(QWidget *parent = nullptr);
    ~TQVRLabeledButtonEdit() override;
    TQVRBoundButton *BoundButton() const { return FButton.data(); }
    // The owner's answer to the button.
    std::function<void(TQVRLabeledButtonEdit *)> OnButtonClick;
    void ClickButton();
    void PlaceCompanions() override;

protected:
    bool event(QEvent *event) override;
    virtual void ButtonClick();

private:
    QPointer<TQVRBoundButton> FButton;
};

class TQVRLabeledFilePicker : public TQVRLabeledButtonEdit
{
public:
    explicit TQVRLabeledFilePicker(QWidget *parent = nullptr);
    QString Filter;
    QString DefaultExt;

protected:
    void ButtonClick() override;
};

class TQVRLabeledDirectoryPicker : public TQVRLabeledButtonEdit
{
public:
    explicit TQVRLabeledDirectoryPicker(QWidget *parent = nullptr);

protected:
    void ButtonClick() override;
};

// The square "..." button inside the right end of an edit's client area; border is 1 for an
// edit with a plain single border, else 0.
QRect EmbeddedButtonRect(const QSize &client, int border);

class TQVRCustomButtonEditEx : public TQVRCustomEdit
{
    Q_OBJECT
public:
    explicit TQVRCustomButtonEditEx(QWidget *parent = nullptr);
    QPushButton *Button() const { return FButton; }
    void ClickButton();

protected:
    void resizeEvent(QResizeEvent *event) override;
    virtual void ButtonClick() = 0;

private:
    QPushButton *FButton;
};

class TQVRButtonEditEx : public TQVRCustomButtonEditEx
{
    Q_OBJECT
public:
    explicit TQVRButtonEditEx(QWidget *parent = nullptr);
    std::function<void(TQVRButtonEditEx *)> OnButtonClick;

protected:
    void ButtonClick() override;
};

class TQVRColorPickerEx : public TQVRCustomButtonEditEx
{
    Q_OBJECT
public:
    explicit TQVRColorPickerEx(QWidget *parent = nullptr);
    TColor Color() const { return FColor; }
    void SetColor(TColor color);

protected:
    void ButtonClick() override;

private:
    TColor FColor = clWindow;
};

class TQVRFontPickerEx : public QPushButton
{
    Q_OBJECT
public:
    explicit TQVRFontPickerEx(QWidget *parent = nullptr);
    const TFont &PickedFont() const { return FFont; }
    void SetPickedFont(const TFont &font);

private:
    void Pick();
    TFont FFont;
};
