/*
 * Implements the program's own controls: labelled controls that keep a caption label placed beside
 * them, edits that paint themselves as locked when read-only, an integer-only edit, an address
 * label and a word-wrapped information label. A labelled control creates its TQVRBoundLabel as a
 * sibling and re-places it whenever its own geometry or the label's size changes. The integer edit
 * is guarded three ways: its validator, a key filter, and CheckText restoring the last valid text.
 * Each setter of the two labels recomputes whatever depends on it (shortcut, size, painting)
 * before the next paint reads the fields.
 */
#include "quellomarctrls.h"

#include "quellomarutils.h"
#include "zQVRException.h"

#include <QApplication>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcutEvent>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QTextLayout>
#include <QValidator>
#include <climits>

namespace {

bool IsSelectAll(const QKeyEvent *Event)
{
    // Ctrl must be held and Alt and Shift must not; other modifiers such as Meta still count as
    // select-all.
    return Event->key() == Qt::Key_A && (Event->modifiers() & Qt::ControlModifier)
        && !(Event->modifiers() & (Qt::AltModifier | Qt::ShiftModifier));
}

// Integers and the lone minus sign a negative number starts with; anything else is refused
// before it reaches the text.
class TIntegerTextValidator : public QValidator
{
public:
    using QValidator::QValidator;
    State validate(QString &Input, int &) const override
    {
        // A lone minus sign has to pass so the user can begin typing a negative number.
        if (Input == QLatin1String("-"))
            return Acceptable;
        bool ok = false;
        // Empty text and values outside the int range fail the conversion and are refused.
        Input.toInt(&ok, 10);
        // toInt also accepts a leading '+' and surrounding blanks, so both are refused here
        // explicitly.
        return ok && !Input.contains(QLatin1Char('+')) && !Input.contains(QLatin1Char(' ')) ? Acceptable : Invalid;
    }
};

} // namespace

// ---------------------------------------------------------------- bound label

TQVRBoundLabel::TQVRBoundLabel(IQVRLabeledControl *Control, QWidget *ControlWidget)
    : QLabel(ControlWidget->parentWidget()), FControl(Control)
{
    // The label's parent is the control's parent, so it stands beside the control as a sibling
    // rather than being clipped inside it.
    setObjectName(QStringLiteral("BoundLabel"));
    setAttribute(Qt::WA_TranslucentBackground);
    setBuddy(ControlWidget);
    // Until a caption is set, the label shows the control's object name.
    setText(ControlWidget->objectName());
    adjustSize();
}

void TQVRBoundLabel::SetCaption(const QString &Caption)
{
    setText(Caption);
    adjustSize();
    // adjustSize may or may not change the size, so the control is asked to place the label here
    // as well as from resizeEvent.
    if (FControl)
        FControl->PlaceBoundLabel();
}

void TQVRBoundLabel::resizeEvent(QResizeEvent *Event)
{
    QLabel::resizeEvent(Event);
    if (FControl)
        FControl->PlaceBoundLabel();
}

// ---------------------------------------------------------------- labelled controls

IQVRLabeledControl::~IQVRLabeledControl()
{
    // FBoundLabel is a QPointer, so if the parent has already destroyed the label, data() is null
    // and the delete does nothing.
    delete FBoundLabel.data();
}

void IQVRLabeledControl::CreateBoundLabel()
{
    FBoundLabel = new TQVRBoundLabel(this, ControlWidget());
    PlaceBoundLabel();
}

void IQVRLabeledControl::SetLabelPosition(TLabelPosition Position)
{
    FLabelPosition = Position;
    PlaceBoundLabel();
}

void IQVRLabeledControl::SetLabelSpacing(int Spacing)
{
    FLabelSpacing = Spacing;
    PlaceBoundLabel();
}

void IQVRLabeledControl::SetCaptionWidth(int Width)
{
    FCaptionWidth = Width;
    PlaceBoundLabel();
}

void IQVRLabeledControl::SetLabelCaption(const QString &Caption)
{
    if (FBoundLabel)
        FBoundLabel->SetCaption(Caption);
}

void IQVRLabeledControl::PlaceBoundLabel()
{
    if (FBoundLabel)
        PositionBoundLabel(ControlWidget(), FBoundLabel, FLabelSpacing, FLabelPosition, FCaptionWidth);
}

void IQVRLabeledControl::FollowControl(QEvent::Type Type)
{
    ::FollowControl(ControlWidget(), FBoundLabel.data(), Type, [this] { PlaceBoundLabel(); });
}

void PaintReadOnly(QWidget *Control, bool ReadOnly)
{
    // The palette is taken from the control so its other colours survive, while Base comes from
    // the application palette so turning read-only off restores the normal field colour.
    QPalette palette = Control->palette();
    const QPalette app = QApplication::palette(Control);
    const QColor base = app.color(QPalette::Base);
    // The window's face, as a Windows form's button face is: the button colour of many palettes
    // is the colour of a field one can type in, and so is the face of a few.
    QColor face = app.color(QPalette::Window);
    if (face == base)
        face = base.lightness() > 128 ? base.darker(110) : base.lighter(130);
    palette.setColor(QPalette::Base, ReadOnly ? face : base);
    Control->setPalette(palette);
}

TQVRCustomEdit::TQVRCustomEdit(QWidget *Parent) : QLineEdit(Parent) {}

void TQVRCustomEdit::SetReadOnlyEx(bool ReadOnly)
{
    setReadOnly(ReadOnly);
    PaintReadOnly(this, ReadOnly);
}

void TQVRCustomEdit::keyPressEvent(QKeyEvent *Event)
{
    if (IsSelectAll(Event)) {
        selectAll();
        Event->accept();
        return;
    }
    QLineEdit::keyPressEvent(Event);
}

TQVRCustomComboBox::TQVRCustomComboBox(QWidget *Parent) : QComboBox(Parent) {}

void TQVRCustomComboBox::SetReadOnlyEx(bool ReadOnly)
{
    // QComboBox has no read-only mode, so a read-only combo box is disabled instead.
    setEnabled(!ReadOnly);
    PaintReadOnly(this, ReadOnly);
}

void TQVRCustomComboBox::keyPressEvent(QKeyEvent *Event)
{
    // Only an editable combo box has text to select; otherwise Ctrl+A gets QComboBox's usual
    // handling.
    if (IsSelectAll(Event) && isEditable() && lineEdit()) {
        lineEdit()->selectAll();
        Event->accept();
        return;
    }
    QComboBox::keyPressEvent(Event);
}

TQVRIntegerEdit::TQVRIntegerEdit(QWidget *Parent) : QLineEdit(Parent)
{
    setText(QStringLiteral("0"));
    // Seeding the last valid text means a rejected first change reverts to "0".
    FLastValidText = text();
    setValidator(new TIntegerTextValidator(this));
    connect(this, &QLineEdit::textChanged, this, &TQVRIntegerEdit::CheckText);
}

void TQVRIntegerEdit::keyPressEvent(QKeyEvent *Event)
{
    // Only digits, the minus sign and Backspace type; keys without a character (arrows,
    // Delete, shortcuts) keep their usual meaning and the result is checked afterwards.
    const QString typed = Event->text();
    const bool isCharacter = !typed.isEmpty() && typed[0].isPrint()
        && !(Event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    if (isCharacter) {
        const QChar c = typed[0];
        // Printable keys other than digits and '-' are swallowed, for example a typed 'x'. Keys
        // with Ctrl or Alt still reach QLineEdit, so pasted text is judged by the validator and
        // CheckText.
        if (!(c >= QLatin1Char('0') && c <= QLatin1Char('9')) && c != QLatin1Char('-')) {
            Event->accept();
            return;
        }
    }
    // The text is snapshotted before the key edits it, so CheckText can restore it if the edit
    // produces a non-integer.
    FLastValidText = text();
    QLineEdit::keyPressEvent(Event);
}

void TQVRIntegerEdit::CheckText()
{
    // setText below fires textChanged again, and this flag keeps that second call from re-entering
    // the check.
    if (FChecking)
        return;
    const QString current = text();
    bool ok = false;
    current.toInt(&ok, 10);
    // QLineEdit::setText does not run the validator, so text set from code, such as "abc", is
    // caught here and replaced by the last valid text.
    if (current == QLatin1String("-") || ok) {
        FLastValidText = current;
        return;
    }
    FChecking = true;
    setText(FLastValidText);
    FChecking = false;
}

int TQVRIntegerEdit::Value() const
{
    bool ok = false;
    const int value = text().toInt(&ok, 10);
    // A lone "-" or an empty text fails here, so callers must be ready for the exception while the
    // user is still typing.
    if (!ok)
        throw EQVRException(QStringLiteral("'%1' is not a valid integer value").arg(text()));
    return value;
}

void TQVRIntegerEdit::SetValue(int Value)
{
    setText(QString::number(Value));
}

void TQVRIntegerEdit::SetReadOnlyEx(bool ReadOnly)
{
    setReadOnly(ReadOnly);
    PaintReadOnly(this, ReadOnly);
}

TQVRSpinEdit::TQVRSpinEdit(QWidget *Parent) : QSpinBox(Parent)
{
    // QSpinBox defaults to the range 0 to 99; widening it lets the labelled integer edit hold any
    // int.
    setRange(INT_MIN, INT_MAX);
}

void TQVRSpinEdit::SetReadOnlyEx(bool ReadOnly)
{
    setReadOnly(ReadOnly);
    PaintReadOnly(this, ReadOnly);
}

void TQVRLabeledMemo::SetReadOnlyEx(bool ReadOnly)
{
    setReadOnly(ReadOnly);
    PaintReadOnly(this, ReadOnly);
}

TQVRLabeledBitButton::TQVRLabeledBitButton(QWidget *Parent) : TQVRLabeled(Parent)
{
    setFlat(true);
}

void TQVRLabeledBitButton::SetReadOnlyEx(bool ReadOnly)
{
    setEnabled(!ReadOnly);
}

// ---------------------------------------------------------------- address label

TQVRURLLabel::TQVRURLLabel(QWidget *Parent) : QWidget(Parent)
{
    resize(65, 17);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
}

QString TQVRURLLabel::URL() const
{
    // The order of the prefixes must match the TURLType enumerators, because FURLType indexes the
    // array; the default utMailto gives "mailto:" followed by the caption.
    static const char *const Prefixes[] = {"file://", "ftp://",  "gopher://", "http://", "https://",
                                           "mailto:", "news:",   "telnet:",   "wais:"};
    if (!FURLTypeAdd)
        return FCaption;
    return QString::fromLatin1(Prefixes[FURLType]) + FCaption;
}

bool TQVRURLLabel::OpenURL() const
{
    return ExecuteFile(URL(), QString(), QString(), 4) > 32;
}

void TQVRURLLabel::ShadowOffsets(TShadowPosition Position, int Size, QPoint &TextOffset, QPoint &ShadowOffset)
{
    // The text and the shadow are offset from each other by Size, and both offsets stay
    // non-negative so the drawing fits the extra FShadowSize that AdjustBounds adds. For example,
    // size 1 at spRightBottom draws the text at (0, 0) and the shadow at (1, 1).
    TextOffset = QPoint(0, 0);
    ShadowOffset = QPoint(0, 0);
    switch (Position) {
    case spLeftTop:
        TextOffset = QPoint(Size, Size);
        break;
    case spLeftBottom:
        TextOffset = QPoint(Size, 0);
        ShadowOffset = QPoint(0, Size);
        break;
    case spRightBottom:
        ShadowOffset = QPoint(Size, Size);
        break;
    case spRightTop:
        TextOffset = QPoint(0, Size);
        ShadowOffset = QPoint(Size, 0);
        break;
    }
}

void TQVRURLLabel::SetCaption(const QString &Caption)
{
    FCaption = Caption;
    // A new caption can carry a different '&' mnemonic, so the shortcut is grabbed again.
    UpdateShortcut();
    AdjustBounds();
    update();
}

void TQVRURLLabel::SetAlignment(Qt::Alignment Alignment)
{
    FAlignment = Alignment;
    update();
}

void TQVRURLLabel::SetAutoSize(bool AutoSize)
{
    FAutoSize = AutoSize;
    AdjustBounds();
}

void TQVRURLLabel::SetLayout(TTextLayout Layout)
{
    FLayout = Layout;
    update();
}

void TQVRURLLabel::SetShadowColor(TColor Color)
{
    FShadowColor = Color;
    update();
}

void TQVRURLLabel::SetShadowSize(int Size)
{
    FShadowSize = Size;
    AdjustBounds();
    update();
}

void TQVRURLLabel::SetShadowPos(TShadowPosition Position)
{
    FShadowPos = Position;
    update();
}

void TQVRURLLabel::SetShowAccelChar(bool Show)
{
    FShowAccelChar = Show;
    UpdateShortcut();
    AdjustBounds();
    update();
}

void TQVRURLLabel::SetShowFocus(bool Show)
{
    FShowFocus = Show;
    update();
}

void TQVRURLLabel::SetTransparent(bool Transparent)
{
    FTransparent = Transparent;
    update();
}

void TQVRURLLabel::SetWordWrap(bool Wrap)
{
    FWordWrap = Wrap;
    AdjustBounds();
    update();
}

void TQVRURLLabel::SetFontColor(TColor Color)
{
    FFontColor = Color;
    update();
}

QString TQVRURLLabel::DisplayText() const
{
    return FCaption;
}

int TQVRURLLabel::TextFlags() const
{
    // Only the horizontal alignment goes into the flags; paintEvent sets the vertical position
    // from FLayout.
    int flags = int(FAlignment & Qt::AlignHorizontal_Mask) | Qt::TextExpandTabs;
    if (FWordWrap)
        flags |= Qt::TextWordWrap;
    flags |= FShowAccelChar ? Qt::TextShowMnemonic : Qt::TextDontClip;
    return flags;
}

void TQVRURLLabel::AdjustBounds()
{
    if (!FAutoSize)
        return;
    const QFontMetrics metrics(font());
    // Wrapping uses the width less the 1-pixel margin paintEvent leaves on each side; without
    // wrapping the width is effectively unbounded.
    const int available = FWordWrap ? qMax(1, width() - 2) : 100000;
    const QRect text = metrics.boundingRect(QRect(0, 0, available, 100000), TextFlags(), DisplayText());
    // The height is at least one line, so an empty caption still keeps the label one line tall.
    const QSize size(text.width() + 2 + FShadowSize, qMax(text.height(), metrics.height()) + FShadowSize);
    const int right = x() + width();
    resize(size);
    // A right-aligned label keeps its right edge: with x 100 and width 65 the edge is at 165, and
    // a new width of 40 moves it to x 125.
    if (FAlignment & Qt::AlignRight)
        move(right - size.width(), y());
}

void TQVRURLLabel::UpdateShortcut()
{
    // The old shortcut is released first, and an id of 0 means none is held, so a caption without
    // a mnemonic leaves nothing grabbed.
    if (FShortcutId)
        releaseShortcut(FShortcutId);
    FShortcutId = 0;
    if (FShowAccelChar) {
        const QKeySequence mnemonic = QKeySequence::mnemonic(FCaption);
        if (!mnemonic.isEmpty())
            FShortcutId = grabShortcut(mnemonic);
    }
}

void TQVRURLLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (!FTransparent)
        painter.fillRect(rect(), palette().color(QPalette::Window));
    QRect area = rect().adjusted(1, 0, -1, 0);
    const int flags = TextFlags();
    if (FLayout != tlTop) {
        const QRect needed = painter.fontMetrics().boundingRect(area, flags, DisplayText());
        const int free = area.height() - needed.height();
        // The free height sets the vertical position: an area 17 high with text 13 high leaves 4,
        // so centred text moves down 2 and bottom text moves down 4.
        area.translate(0, FLayout == tlCenter ? free / 2 : free);
    }
    QPoint textOffset, shadowOffset;
    QColor textColor = ColorToQColor(FHover ? FLinkColor : FFontColor);
    QColor shadowColor = ColorToQColor(FShadowColor);
    int shadowSize = FShadowSize;
    TShadowPosition shadowPos = FShadowPos;
    // A disabled label is drawn embossed, in the disabled text colour over a light shadow; if it
    // has no shadow, a 1-pixel right-bottom shadow is forced.
    if (!isEnabled()) {
        textColor = palette().color(QPalette::Disabled, QPalette::WindowText);
        shadowColor = palette().color(QPalette::Light);
        if (shadowSize == 0) {
            shadowSize = 1;
            shadowPos = spRightBottom;
        }
    }
    ShadowOffsets(shadowPos, shadowSize, textOffset, shadowOffset);
    if (shadowSize > 0) {
        painter.setPen(shadowColor);
        painter.drawText(area.translated(shadowOffset), flags, DisplayText());
    }
    painter.setPen(textColor);
    painter.drawText(area.translated(textOffset), flags, DisplayText());
    if (FShowFocus && FFocusControl && FFocusControl->hasFocus()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = rect();
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
}

void TQVRURLLabel::enterEvent(QEnterEvent *Event)
{
    QWidget::enterEvent(Event);
    FHover = true;
    update();
}

void TQVRURLLabel::leaveEvent(QEvent *Event)
{
    QWidget::leaveEvent(Event);
    FHover = false;
    update();
}

void TQVRURLLabel::mouseReleaseEvent(QMouseEvent *Event)
{
    QWidget::mouseReleaseEvent(Event);
    // A release outside the label cancels the click, as on a button.
    if (Event->button() != Qt::LeftButton || !rect().contains(Event->position().toPoint()))
        return;
    // Click is emitted even when opening the address is switched off or the caption is empty.
    emit Click();
    if (!FCaption.isEmpty() && FURLEnabled)
        OpenURL();
}

void TQVRURLLabel::changeEvent(QEvent *Event)
{
    QWidget::changeEvent(Event);
    // Text metrics change with the font, so the auto size is recomputed.
    if (Event->type() == QEvent::FontChange)
        AdjustBounds();
}

bool TQVRURLLabel::event(QEvent *Event)
{
    if (Event->type() == QEvent::Shortcut) {
        auto *shortcut = static_cast<QShortcutEvent *>(Event);
        // The shortcut moves focus only while the mnemonic is shown, the label is enabled and a
        // focus control is still alive; otherwise QWidget handles the event.
        if (shortcut->shortcutId() == FShortcutId && FFocusControl && isEnabled() && FShowAccelChar) {
            FFocusControl->setFocus(Qt::ShortcutFocusReason);
            return true;
        }
    }
    return QWidget::event(Event);
}

// ---------------------------------------------------------------- information label

TQVRInfoLabel::TQVRInfoLabel(QWidget *Parent) : QWidget(Parent) {}

void TQVRInfoLabel::SetCaption(const QString &Caption)
{
    FCaption = Caption;
    AdjustHeight();
    update();
}

void TQVRInfoLabel::SetBitmap(const QPixmap &Bitmap)
{
    FBitmap = Bitmap;
    AdjustHeight();
    update();
}

void TQVRInfoLabel::SetAutoSize(bool AutoSize)
{
    FAutoSize = AutoSize;
    AdjustHeight();
}

void TQVRInfoLabel::SetTransparent(bool Transparent)
{
    FTransparent = Transparent;
    update();
}

QRect TQVRInfoLabel::TextRect() const
{
    QRect area = rect().adjusted(8, 8, -8, -8);
    // A picture takes its width plus an 8-pixel gap away from the left of the text area.
    if (!FBitmap.isNull())
        area.setLeft(area.left() + FBitmap.width() + 8);
    return area;
}

int TQVRInfoLabel::AutoHeight() const
{
    const QRect area = TextRect();
    const QRect text = QFontMetrics(font()).boundingRect(QRect(0, 0, qMax(1, area.width()), 100000),
                                                         Qt::TextWordWrap, FCaption);
    const int textHeight = FCaption.isEmpty() ? 0 : text.height();
    // For example, two 15-pixel lines of text (30) beside a 32-pixel picture give 32 + 24 = 56.
    return qMax(textHeight, FBitmap.isNull() ? 0 : FBitmap.height()) + 24;
}

void TQVRInfoLabel::AdjustHeight()
{
    // resize re-enters AdjustHeight through resizeEvent, and the flag stops that recursion. A
    // width change from outside still re-wraps the text and sets a new height.
    if (!FAutoSize || FAdjusting)
        return;
    FAdjusting = true;
    resize(width(), AutoHeight());
    FAdjusting = false;
}

void TQVRInfoLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (!FTransparent)
        painter.fillRect(rect(), palette().color(QPalette::Window));
    if (!FBitmap.isNull())
        painter.drawPixmap(8, 8, FBitmap);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(TextRect(), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, FCaption);
}

void TQVRInfoLabel::resizeEvent(QResizeEvent *Event)
{
    QWidget::resizeEvent(Event);
    AdjustHeight();
}

void TQVRInfoLabel::changeEvent(QEvent *Event)
{
    QWidget::changeEvent(Event);
    if (Event->type() == QEvent::FontChange)
        AdjustHeight();
}
