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
    TQVRBoundLabel(IQVRLabeledControl *control, QWidget *controlWidget);

    void SetCaption(const QString &caption);
    QString Caption() const { return text(); }

protected:
    void resizeEvent(QResizeEvent *event) override;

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
    void SetLabelPosition(TLabelPosition position);
    void SetLabelSpacing(int spacing);
    void SetCaptionWidth(int width);
    void SetLabelCaption(const QString &caption);
    void PlaceBoundLabel();
    // Places the label and whatever else stands beside the control.
    virtual void PlaceCompanions() { PlaceBoundLabel(); }

    virtual QWidget *ControlWidget() = 0;

protected:
    void CreateBoundLabel();
    // Keeps the label beside the control through moves, resizes, parent changes, hiding and
    // enabling; called from the control's event handler.
    void FollowControl(QEvent::Type type);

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
    explicit TQVRLabeled(QWidget *parent = nullptr) : Base(parent) { CreateBoundLabel(); }
    QWidget *ControlWidget() override { return this; }

    // Qt holds back move and resize events of hidden widgets; a control placed through its own
    // type places its label at once.
    void setGeometry(const QRect &r)
    {
        Base::setGeometry(r);
        PlaceCompanions();
    }
    void setGeometry(int x, int y, int w, int h) { setGeometry(QRect(x, y, w, h)); }
    void move(const QPoint &p)
    {
        Base::move(p);
        PlaceCompanions();
    }
    void move(int x, int y) { move(QPoint(x, y)); }
    void resize(const QSize &s)
    {
        Base::resize(s);
        PlaceCompanions();
    }
    void resize(int w, int h) { resize(QSize(w, h)); }

protected:
    bool event(QEvent *event) override
    {
        const bool result = Base::event(event);
        FollowControl(event->type());
        return result;
    }
};

// Read-only controls are painted in the button-face colour so the user sees they are locked.
void PaintReadOnly(QWidget *control, bool readOnly);

class TQVRCustomEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit TQVRCustomEdit(QWidget *parent = nullptr);
    bool ReadOnlyEx() const { return isReadOnly(); }
    void SetReadOnlyEx(bool readOnly);

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

class TQVRCustomComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit TQVRCustomComboBox(QWidget *parent = nullptr);
    bool ReadOnlyEx() const { return !isEnabled(); }
    void SetReadOnlyEx(bool readOnly);

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

// Accepts digits and a minus sign only and can never hold a text that is not an integer,
// except a lone "-" while the user starts a negative number.
class TQVRIntegerEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit TQVRIntegerEdit(QWidget *parent = nullptr);
    int Value() const;
    void SetValue(int value);
    bool ReadOnlyEx() const { return isReadOnly(); }
    void SetReadOnlyEx(bool readOnly);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void CheckText();
    QString FLastValidText;
    bool FChecking = false;
};

class TQVRSpinEdit : public QSpinBox
{
    Q_OBJECT
public:
    explicit TQVRSpinEdit(QWidget *parent = nullptr);
    bool ReadOnlyEx() const { return isReadOnly(); }
    void SetReadOnlyEx(bool readOnly);
};

class TQVRLabeledEdit : public TQVRLabeled<TQVRCustomEdit>
{
public:
    explicit TQVRLabeledEdit(QWidget *parent = nullptr) : TQVRLabeled(parent) {}
};

class TQVRLabeledComboBox : public TQVRLabeled<TQVRCustomComboBox>
{
public:
    explicit TQVRLabeledComboBox(QWidget *parent = nullptr) : TQVRLabeled(parent) {}
};

class TQVRLabeledIntegerEdit : public TQVRLabeled<TQVRSpinEdit>
{
public:
    explicit TQVRLabeledIntegerEdit(QWidget *parent = nullptr) : TQVRLabeled(parent) {}
    int Value() const { return value(); }
    void SetValue(int v) { setValue(v); }
};

class TQVRLabeledMemo : public TQVRLabeled<QPlainTextEdit>
{
public:
    explicit TQVRLabeledMemo(QWidget *parent = nullptr) : TQVRLabeled(parent) {}
    bool ReadOnlyEx() const { return isReadOnly(); }
    void SetReadOnlyEx(bool readOnly);
};

class TQVRLabeledBitButton : public TQVRLabeled<QPushButton>
{
public:
    explicit TQVRLabeledBitButton(QWidget *parent = nullptr);
    bool ReadOnlyEx() const { return !isEnabled(); }
    void SetReadOnlyEx(bool readOnly);
};

// A caption that opens an address when clicked.
class TQVRURLLabel : public QWidget
{
    Q_OBJECT
public:
    explicit TQVRURLLabel(QWidget *parent = nullptr);

    QString Caption() const { return FCaption; }
    void SetCaption(const QString &caption);
    Qt::Alignment Alignment() const { return FAlignment; }
    void SetAlignment(Qt::Alignment alignment);
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool autoSize);
    QWidget *FocusControl() const { return FFocusControl; }
    void SetFocusControl(QWidget *control) { FFocusControl = control; }
    TTextLayout Layout() const { return FLayout; }
    void SetLayout(TTextLayout layout);
    TColor ShadowColor() const { return FShadowColor; }
    void SetShadowColor(TColor color);
    int ShadowSize() const { return FShadowSize; }
    void SetShadowSize(int size);
    TShadowPosition ShadowPos() const { return FShadowPos; }
    void SetShadowPos(TShadowPosition position);
    bool ShowAccelChar() const { return FShowAccelChar; }
    void SetShowAccelChar(bool show);
    bool ShowFocus() const { return FShowFocus; }
    void SetShowFocus(bool show);
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool transparent);
    bool WordWrap() const { return FWordWrap; }
    void SetWordWrap(bool wrap);
    TColor LinkColor() const { return FLinkColor; }
    void SetLinkColor(TColor color) { FLinkColor = color; }
    bool URLEnabled() const { return FURLEnabled; }
    void SetURLEnabled(bool enabled) { FURLEnabled = enabled; }
    bool URLTypeAdd() const { return FURLTypeAdd; }
    void SetURLTypeAdd(bool add) { FURLTypeAdd = add; }
    TURLType URLType() const { return FURLType; }
    void SetURLType(TURLType type) { FURLType = type; }
    TColor FontColor() const { return FFontColor; }
    void SetFontColor(TColor color);

    // The address a click opens: the caption, with the type's prefix when URLTypeAdd is set.
    QString URL() const;
    // Opens URL() through the desktop; true when the desktop took it.
    bool OpenURL() const;

    // The offsets of the text and of its shadow for a shadow position and size.
    static void ShadowOffsets(TShadowPosition position, int size, QPoint &textOffset, QPoint &shadowOffset);

signals:
    void Click();

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool event(QEvent *event) override;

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
    explicit TQVRInfoLabel(QWidget *parent = nullptr);

    QString Caption() const { return FCaption; }
    void SetCaption(const QString &caption);
    const QPixmap &Bitmap() const { return FBitmap; }
    void SetBitmap(const QPixmap &bitmap);
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool autoSize);
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool transparent);

    // The rectangle the text is drawn in.
    QRect TextRect() const;
    // The height the label takes when it sizes itself at its current width.
    int AutoHeight() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void AdjustHeight();

    QString FCaption;
    QPixmap FBitmap;
    bool FAutoSize = true;
    bool FTransparent = true;
    bool FAdjusting = false;
};
