#pragma once

// The program's own controls: edits, combo boxes, memos, integer edits and buttons that carry
// their caption label with them, the integer edit, the address label and the information label.

#include "zGraphicUtils.h"

#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QWidget>

enum TLabelPosition
{
    lpAbove,
    lpBelow,
    lpLeft,
    lpRight
};

enum TShadowPosition
{
    spLeftTop,
    spLeftBottom,
    spRightBottom,
    spRightTop
};

enum TTextLayout
{
    tlTop,
    tlCenter,
    tlBottom
};

enum TURLType
{
    utFile,
    utFtp,
    utGopher,
    utHttp,
    utHttps,
    utMailto,
    utNews,
    utTelnet,
    utWais
};

class IQVRLabeledControl;

// The caption label of a labelled control. Its control places it; a new caption that changes
// its size asks the control to place it again.
class TQVRBoundLabel : public QLabel
{
    Q_OBJECT
public:
    TQVRBoundLabel(IQVRLabeledControl *Control, QWidget *ControlWidget);

    void SetCaption(const QString &Caption);
    QString Caption() const { return text(); }

protected:
    void resizeEvent(QResizeEvent *Event) override;

private:
    IQVRLabeledControl *FControl;
};

// What every labelled control offers, whatever window class it is built on.
class IQVRLabeledControl
{
public:
    // The label goes with its control.
    virtual ~IQVRLabeledControl();

    TQVRBoundLabel *BoundLabel() const { return FBoundLabel.data(); }
    TLabelPosition LabelPosition() const { return FLabelPosition; }
    int LabelSpacing() const { return FLabelSpacing; }
    int CaptionWidth() const { return FCaptionWidth; }
    void SetLabelPosition(TLabelPosition Position);
    void SetLabelSpacing(int Spacing);
    void SetCaptionWidth(int Width);
    void SetLabelCaption(const QString &Caption);
    void PlaceBoundLabel();
    // Places the label and whatever else stands beside the control.
    virtual void PlaceCompanions() { PlaceBoundLabel(); }

    virtual QWidget *ControlWidget() = 0;

protected:
    void CreateBoundLabel();
    // Keeps the label beside the control through moves, resizes, parent changes, hiding and
    // enabling; called from the control's event handler.
    void FollowControl(QEvent::Type Type);

private:
    QPointer<TQVRBoundLabel> FBoundLabel;
    TLabelPosition FLabelPosition = lpLeft;
    int FLabelSpacing = 3;
    int FCaptionWidth = -1;
};

template <class Base>
class TQVRLabeled : public Base, public IQVRLabeledControl
{
public:
    explicit TQVRLabeled(QWidget *Parent = nullptr) : Base(Parent) { CreateBoundLabel(); }
    QWidget *ControlWidget() override { return this; }

    // Qt holds back move and resize events of hidden widgets; a control placed through its own
    // type places its label at once.
    void setGeometry(const QRect &R)
    {
        Base::setGeometry(R);
        PlaceCompanions();
    }
    void setGeometry(int X, int Y, int W, int H) { setGeometry(QRect(X, Y, W, H)); }
    void move(const QPoint &P)
    {
        Base::move(P);
        PlaceCompanions();
    }
    void move(int X, int Y) { move(QPoint(X, Y)); }
    void resize(const QSize &S)
    {
        Base::resize(S);
        PlaceCompanions();
    }
    void resize(int W, int H) { resize(QSize(W, H)); }

protected:
    bool event(QEvent *Event) override
    {
        const bool result = Base::event(Event);
        FollowControl(Event->type());
        return result;
    }
};

// Read-only controls are painted in the face colour of the window around them, so the user sees
// they are locked.
void PaintReadOnly(QWidget *Control, bool ReadOnly);

class TQVRCustomEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit TQVRCustomEdit(QWidget *Parent = nullptr);
    bool ReadOnlyEx() const { return isReadOnly(); }
    void SetReadOnlyEx(bool ReadOnly);

protected:
    void keyPressEvent(QKeyEvent *Event) override;
};

class TQVRCustomComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit TQVRCustomComboBox(QWidget *Parent = nullptr);
    bool ReadOnlyEx() const { return !isEnabled(); }
    void SetReadOnlyEx(bool ReadOnly);

protected:
    void keyPressEvent(QKeyEvent *Event) override;
};

// Accepts digits and a minus sign only and can never hold a text that is not an integer,
// except a lone "-" while the user starts a negative number.
class TQVRIntegerEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit TQVRIntegerEdit(QWidget *Parent = nullptr);
    int Value() const;
    void SetValue(int Value);
    bool ReadOnlyEx() const { return isReadOnly(); }
    void SetReadOnlyEx(bool ReadOnly);

protected:
    void keyPressEvent(QKeyEvent *Event) override;

private:
    void CheckText();
    QString FLastValidText;
    bool FChecking = false;
};

class TQVRSpinEdit : public QSpinBox
{
    Q_OBJECT
public:
    explicit TQVRSpinEdit(QWidget *Parent = nullptr);
    bool ReadOnlyEx() const { return isReadOnly(); }
    void SetReadOnlyEx(bool ReadOnly);
};

class TQVRLabeledEdit : public TQVRLabeled<TQVRCustomEdit>
{
public:
    explicit TQVRLabeledEdit(QWidget *Parent = nullptr) : TQVRLabeled(Parent) {}
};

class TQVRLabeledComboBox : public TQVRLabeled<TQVRCustomComboBox>
{
public:
    explicit TQVRLabeledComboBox(QWidget *Parent = nullptr) : TQVRLabeled(Parent) {}
};

class TQVRLabeledIntegerEdit : public TQVRLabeled<TQVRSpinEdit>
{
public:
    explicit TQVRLabeledIntegerEdit(QWidget *Parent = nullptr) : TQVRLabeled(Parent) {}
    int Value() const { return value(); }
    void SetValue(int V) { setValue(V); }
};

class TQVRLabeledMemo : public TQVRLabeled<QPlainTextEdit>
{
public:
    // Tab moves on to the next control, as in every other field of a dialog: a memo box that took
    // it would keep the keyboard user from ever reaching OK and Cancel.
    explicit TQVRLabeledMemo(QWidget *Parent = nullptr) : TQVRLabeled(Parent) { setTabChangesFocus(true); }
    bool ReadOnlyEx() const { return isReadOnly(); }
    void SetReadOnlyEx(bool ReadOnly);
};

class TQVRLabeledBitButton : public TQVRLabeled<QPushButton>
{
public:
    explicit TQVRLabeledBitButton(QWidget *Parent = nullptr);
    bool ReadOnlyEx() const { return !isEnabled(); }
    void SetReadOnlyEx(bool ReadOnly);
};

// A caption that opens an address when clicked.
class TQVRURLLabel : public QWidget
{
    Q_OBJECT
public:
    explicit TQVRURLLabel(QWidget *Parent = nullptr);

    QString Caption() const { return FCaption; }
    void SetCaption(const QString &Caption);
    Qt::Alignment Alignment() const { return FAlignment; }
    void SetAlignment(Qt::Alignment Alignment);
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool AutoSize);
    QWidget *FocusControl() const { return FFocusControl; }
    void SetFocusControl(QWidget *Control) { FFocusControl = Control; }
    TTextLayout Layout() const { return FLayout; }
    void SetLayout(TTextLayout Layout);
    TColor ShadowColor() const { return FShadowColor; }
    void SetShadowColor(TColor Color);
    int ShadowSize() const { return FShadowSize; }
    void SetShadowSize(int Size);
    TShadowPosition ShadowPos() const { return FShadowPos; }
    void SetShadowPos(TShadowPosition Position);
    bool ShowAccelChar() const { return FShowAccelChar; }
    void SetShowAccelChar(bool Show);
    bool ShowFocus() const { return FShowFocus; }
    void SetShowFocus(bool Show);
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool Transparent);
    bool WordWrap() const { return FWordWrap; }
    void SetWordWrap(bool Wrap);
    TColor LinkColor() const { return FLinkColor; }
    void SetLinkColor(TColor Color) { FLinkColor = Color; }
    bool URLEnabled() const { return FURLEnabled; }
    void SetURLEnabled(bool Enabled) { FURLEnabled = Enabled; }
    bool URLTypeAdd() const { return FURLTypeAdd; }
    void SetURLTypeAdd(bool Add) { FURLTypeAdd = Add; }
    TURLType URLType() const { return FURLType; }
    void SetURLType(TURLType Type) { FURLType = Type; }
    TColor FontColor() const { return FFontColor; }
    void SetFontColor(TColor Color);

    // The address a click opens: the caption, with the type's prefix when URLTypeAdd is set.
    QString URL() const;
    // Opens URL() through the desktop; true when the desktop took it.
    bool OpenURL() const;

    // The offsets of the text and of its shadow for a shadow position and size.
    static void ShadowOffsets(TShadowPosition Position, int Size, QPoint &TextOffset, QPoint &ShadowOffset);

signals:
    void Click();

protected:
    void paintEvent(QPaintEvent *Event) override;
    void enterEvent(QEnterEvent *Event) override;
    void leaveEvent(QEvent *Event) override;
    void mouseReleaseEvent(QMouseEvent *Event) override;
    void changeEvent(QEvent *Event) override;
    bool event(QEvent *Event) override;

private:
    QString DisplayText() const;
    int TextFlags() const;
    void AdjustBounds();
    void UpdateShortcut();

    QString FCaption;
    Qt::Alignment FAlignment = Qt::AlignLeft;
    bool FAutoSize = true;
    QPointer<QWidget> FFocusControl;
    TTextLayout FLayout = tlTop;
    TColor FShadowColor = clBtnHighlight;
    int FShadowSize = 1;
    TShadowPosition FShadowPos = spLeftTop;
    bool FShowAccelChar = true;
    bool FShowFocus = false;
    bool FTransparent = true;
    bool FWordWrap = false;
    TColor FLinkColor = clBlue;
    bool FURLEnabled = true;
    bool FURLTypeAdd = true;
    TURLType FURLType = utMailto;
    TColor FFontColor = clWindowText;
    TColor FSavedColor = clWindowText;
    bool FHover = false;
    int FShortcutId = 0;
};

// A word-wrapped label with 8-pixel margins and an optional picture at its top left.
class TQVRInfoLabel : public QWidget
{
    Q_OBJECT
public:
    explicit TQVRInfoLabel(QWidget *Parent = nullptr);

    QString Caption() const { return FCaption; }
    void SetCaption(const QString &Caption);
    const QPixmap &Bitmap() const { return FBitmap; }
    void SetBitmap(const QPixmap &Bitmap);
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool AutoSize);
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool Transparent);

    // The rectangle the text is drawn in.
    QRect TextRect() const;
    // The height the label takes when it sizes itself at its current width.
    int AutoHeight() const;

protected:
    void paintEvent(QPaintEvent *Event) override;
    void resizeEvent(QResizeEvent *Event) override;
    void changeEvent(QEvent *Event) override;

private:
    void AdjustHeight();

    QString FCaption;
    QPixmap FBitmap;
    bool FAutoSize = true;
    bool FTransparent = true;
    bool FAdjusting = false;
};
