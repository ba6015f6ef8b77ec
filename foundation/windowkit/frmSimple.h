#pragma once

// The base of every dialog: a content panel above a row of OK, Cancel and Help buttons at the
// bottom right, a window position remembered per dialog and kept on the screens, and a modal
// loop in which no exception ever reaches Qt's event dispatch.

#include "zGraphicUtils.h"

#include <QDialog>
#include <QList>
#include <QPushButton>
#include <QRect>

class QFrame;
class QVBoxLayout;

// A form position as the registry keeps it.
struct TFormPosition
{
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    int WindowState = 0; // 0 normal, 1 minimised, 2 maximised
};

// Where a form of the given bounds opens: where it stands when its top-left corner lies within
// the union of the monitors (and the origin) and is not exactly (0, 0); otherwise centred over
// the main form, keeping its size.
QPoint KeepOnScreenPosition(const QRect &Form, const QRect &MainForm, const QList<QRect> &Monitors);
// The registry key of a form's position.
QString FormPositionKey(const QString &FormName);
// Reads the stored values of a form; those missing keep what position holds. Width and Height
// only for sizeable forms, WindowState only when asked. Failures leave position as it was.
void ReadFormPosition(const QString &FormName, TFormPosition &Position, bool Sizeable, bool WithState);
void WriteFormPosition(const QString &FormName, const TFormPosition &Position, bool Sizeable, bool WithState);

// What the simple and the standard form share.
class TQVRBaseForm : public QDialog
{
    Q_OBJECT
public:
    explicit TQVRBaseForm(QWidget *Owner);

    QFrame *Panel1 = nullptr;
    QFrame *pButtons = nullptr;
    QPushButton *bHelp = nullptr;
    QPushButton *bCancel = nullptr;
    QPushButton *bOK = nullptr;

    // Panel1's layout, into which descendants put their client-aligned panels.
    QVBoxLayout *ContentLayout() const { return FContentLayout; }

    int ModalResult() const { return FModalResult; }
    // Shows the form modally and returns its modal result; a failure while the form is being
    // shown reaches the caller as the exception.
    int ShowModal();

    // The name the form's position is stored under: its object name, by default the class name
    // without its "T" ("FormUser").
    QString FormName() const;

    bool Sizeable() const { return FSizeable; }
    void SetSizeable(bool Sizeable);

    virtual void ArrangeButtons();
    void KeepOnScreen();

public slots:
    void done(int Result) override;
    void reject() override;

protected:
    void setVisible(bool Visible) override;
    bool eventFilter(QObject *Watched, QEvent *Event) override;

    // The show handling of the form, before it becomes visible.
    virtual void DoShow() = 0;
    // Runs as the form is shown, after DoShow (the form's OnShow).
    virtual void FormShow() {}
    // Asked before the form closes with the modal result set; false keeps it open.
    virtual bool CloseQuery();
    // The form's own say in closing (its OnCloseQuery).
    virtual bool FormCloseQuery() { return true; }

    TFormPosition CurrentPosition() const;
    void ApplyPosition(const TFormPosition &Position);
    bool IsNormalState() const;

private:
    QVBoxLayout *FContentLayout = nullptr;
    int FModalResult = mrNone;
    bool FSizeable = true;
    // The show handling (DoShow, then FormShow); raises what they raise.
    void RunShowHandling();
    // Puts OK, Cancel and Help behind every other control in the Tab order.
    void OrderButtonsLast();

    bool FShowing = false;
    bool FPrepared = false;
};

class TFormSimple : public TQVRBaseForm
{
    Q_OBJECT
public:
    explicit TFormSimple(QWidget *Owner);
    ~TFormSimple() override;

    virtual void LoadPosition();
    virtual void SavePosition();
    virtual void BeforeShow() {}

protected:
    void DoShow() override;
};
