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

bool IsSelectAll(const QKeyEvent *event)
{
    return event->key() == Qt::Key_A && (event->modifiers() & Qt::ControlModifier)
        && !(event->modifiers() & (Qt::AltModifier | Qt::ShiftModifier));
}

// Integers and the lone minus sign a negative number starts with; anything else is refused
// before it reaches the text.
class TIntegerTextValidator : public QValidator
{
public:
    using QValidator::QValidator;
    State validate(QString &input, int &) const override
    {
        if (input == QLatin1String("-"))
            return Acceptable;
        bool ok = false;
        input.toInt(&ok, 10);
        return ok && !input.contains(QLatin1Char('+')) && !input.contains(QLatin1Char(' ')) ? Acceptable : Invalid;
    }
};

} // namespace

// ---------------------------------------------------------------- bound label

TQVRBoundLabel::TQVRBoundLabel(IQVRLabeledControl *control, QWidget *controlWidget)
    : QLabel(controlWidget->parentWidget()), FControl(control)
{
    setObjectName(QStringLiteral("BoundLabel"));
    setAttribute(Qt::WA_TranslucentBackground);
    setBuddy(controlWidget);
    setText(controlWidget->objectName());
    adjustSize();
}

void TQVRBoundLabel::SetCaption(const QString &caption)
{
    setText(caption);
    adjustSize();
    if (FControl)
        FControl->PlaceBoundLabel();
}

void TQVRBoundLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    if (FControl)
        FControl->PlaceBoundLabel();
}

// ---------------------------------------------------------------- labelled controls

IQVRLabeledControl::~IQVRLabeledControl()
{
    delete FBoundLabel.data();
}

void IQVRLabeledControl::CreateBoundLabel()
{
    FBoundLabel = new TQVRBoundLabel(this, ControlWidget());
    PlaceBoundLabel();
}

void IQVRLabeledControl::SetLabelPosition(TLabelPosition position)
{
    FLabelPosition = position;
    PlaceBoundLabel();
}

void IQVRLabeledControl::SetLabelSpacing(int spacing)
{
    FLabelSpacing = spacing;
    PlaceBoundLabel();
}

void IQVRLabeledControl::SetCaptionWidth(int width)
{
    FCaptionWidth = width;
    PlaceBoundLabel();
}

void IQVRLabeledControl::SetLabelCaption(const QString &caption)
{
    if (FBoundLabel)
        FBoundLabel->SetCaption(caption);
}

void IQVRLabeledControl::PlaceBoundLabel()
{
    if (FBoundLabel)
        PositionBoundLabel(ControlWidget(), FBoundLabel, FLabelSpacing, FLabelPosition, FCaptionWidth);
}

void IQVRLabeledControl::FollowControl(QEvent::Type type)
{
    ::FollowControl(ControlWidget(), FBoundLabel.data(), type, [this] { PlaceBoundLabel(); });
}

void PaintReadOnly(QWidget *control, bool readOnly)
{
    QPalette palette = control->palette();
    const QPalette app = QApplication::palette(control);
    palette.setColor(QPalette::Base, readOnly ? app.color(QPalette::Button) : app.color(QPalette::Base));
    control->setPalette(palette);
}

TQVRCustomEdit::TQVRCustomEdit(QWidget *parent) : QLineEdit(parent) {}

void TQVRCustomEdit::SetReadOnlyEx(bool readOnly)
{
    setReadOnly(readOnly);
    PaintReadOnly(this, readOnly);
}

void TQVRCustomEdit::keyPressEvent(QKeyEvent *event)
{
    if (IsSelectAll(event)) {
        selectAll();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

TQVRCustomComboBox::TQVRCustomComboBox(QWidget *parent) : QComboBox(parent) {}

void TQVRCustomComboBox::SetReadOnlyEx(bool readOnly)
{
    setEnabled(!readOnly);
    PaintReadOnly(this, readOnly);
}

void TQVRCustomComboBox::keyPressEvent(QKeyEvent *event)
{
    if (IsSelectAll(event) && isEditable() && lineEdit()) {
        lineEdit()->selectAll();
        event->accept();
        return;
    }
    QComboBox::keyPressEvent(event);
}

TQVRIntegerEdit::TQVRIntegerEdit(QWidget *parent) : QLineEdit(parent)
{
    setText(QStringLiteral("0"));
    FLastValidText = text();
    setValidator(new TIntegerTextValidator(this));
    connect(this, &QLineEdit::textChanged, this, &TQVRIntegerEdit::CheckText);
}

void TQVRIntegerEdit::keyPressEvent(QKeyEvent *event)
{
    // Only digits, the minus sign and Backspace type; keys without a character (arrows,
    // Delete, shortcuts) keep their usual meaning and the result is checked afterwards.
    const QString typed = event->text();
    const bool isCharacter = !typed.isEmpty() && typed[0].isPrint()
        && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    if (isCharacter) {
        const QChar c = typed[0];
        if (!(c >= QLatin1Char('0') && c <= QLatin1Char('9')) && c != QLatin1Char('-')) {
            event->accept();
            return;
        }
    }
    FLastValidText = text();
    QLineEdit::keyPressEvent(event);
}

void TQVRIntegerEdit::CheckText()
{
    if (FChecking)
        return;
    const QString current = text();
    bool ok = false;
    current.toInt(&ok, 10);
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
    if (!ok)
        throw EQVRException(QStringLiteral("'%1' is not a valid integer value").arg(text()));
    return value;
}

void TQVRIntegerEdit::SetValue(int value)
{
    setText(QString::number(value));
}

void TQVRIntegerEdit::SetReadOnlyEx(bool readOnly)
{
    setReadOnly(readOnly);
    PaintReadOnly(this, readOnly);
}

TQVRSpinEdit::TQVRSpinEdit(QWidget *parent) : QSpinBox(parent)
{
    setRange(INT_MIN, INT_MAX);
}

void TQVRSpinEdit::SetReadOnlyEx(bool readOnly)
{
    setReadOnly(readOnly);
    PaintReadOnly(this, readOnly);
}

void TQVRLabeledMemo::SetReadOnlyEx(bool readOnly)
{
    setReadOnly(readOnly);
    PaintReadOnly(this, readOnly);
}

TQVRLabeledBitButton::TQVRLabeledBitButton(QWidget *parent) : TQVRLabeled(parent)
{
    setFlat(true);
}

void TQVRLabeledBitButton::SetReadOnlyEx(bool readOnly)
{
    setEnabled(!readOnly);
}

// ---------------------------------------------------------------- address label

TQVRURLLabel::TQVRURLLabel(QWidget *parent) : QWidget(parent)
{
    resize(65, 17);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
}

QString TQVRURLLabel::URL() const
{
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

void TQVRURLLabel::ShadowOffsets(TShadowPosition position, int size, QPoint &textOffset, QPoint &shadowOffset)
{
    textOffset = QPoint(0, 0);
    shadowOffset = QPoint(0, 0);
    switch (position) {
    case spLeftTop:
        textOffset = QPoint(size, size);
        break;
    case spLeftBottom:
        textOffset = QPoint(size, 0);
        shadowOffset = QPoint(0, size);
        break;
    case spRightBottom:
        shadowOffset = QPoint(size, size);
        break;
    case spRightTop:
        textOffset = QPoint(0, size);
        shadowOffset = QPoint(size, 0);
        break;
    }
}

void TQVRURLLabel::SetCaption(const QString &caption)
{
    FCaption = caption;
    UpdateShortcut();
    AdjustBounds();
    update();
}

void TQVRURLLabel::SetAlignment(Qt::Alignment alignment)
{
    FAlignment = alignment;
    update();
}

void TQVRURLLabel::SetAutoSize(bool autoSize)
{
    FAutoSize = autoSize;
    AdjustBounds();
}

void TQVRURLLabel::SetLayout(TTextLayout layout)
{
    FLayout = layout;
    update();
}

void TQVRURLLabel::SetShadowColor(TColor color)
{
    FShadowColor = color;
    update();
}

void TQVRURLLabel::SetShadowSize(int size)
{
    FShadowSize = size;
    AdjustBounds();
    update();
}

void TQVRURLLabel::SetShadowPos(TShadowPosition position)
{
    FShadowPos = position;
    update();
}

void TQVRURLLabel::SetShowAccelChar(bool show)
{
    FShowAccelChar = show;
    UpdateShortcut();
    AdjustBounds();
    update();
}

void TQVRURLLabel::SetShowFocus(bool show)
{
    FShowFocus = show;
    update();
}

void TQVRURLLabel::SetTransparent(bool transparent)
{
    FTransparent = transparent;
    update();
}

void TQVRURLLabel::SetWordWrap(bool wrap)
{
    FWordWrap = wrap;
    AdjustBounds();
    update();
}

void TQVRURLLabel::SetFontColor(TColor color)
{
    FFontColor = color;
    update();
}

QString TQVRURLLabel::DisplayText() const
{
    return FCaption;
}

int TQVRURLLabel::TextFlags() const
{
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
    const int available = FWordWrap ? qMax(1, width() - 2) : 100000;
    const QRect text = metrics.boundingRect(QRect(0, 0, available, 100000), TextFlags(), DisplayText());
    const QSize size(text.width() + 2 + FShadowSize, qMax(text.height(), metrics.height()) + FShadowSize);
    const int right = x() + width();
    resize(size);
    if (FAlignment & Qt::AlignRight)
        move(right - size.width(), y());
}

void TQVRURLLabel::UpdateShortcut()
{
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
        area.translate(0, FLayout == tlCenter ? free / 2 : free);
    }
    QPoint textOffset, shadowOffset;
    QColor textColor = ColorToQColor(FHover ? FLinkColor : FFontColor);
    QColor shadowColor = ColorToQColor(FShadowColor);
    int shadowSize = FShadowSize;
    TShadowPosition shadowPos = FShadowPos;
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

void TQVRURLLabel::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    FHover = true;
    update();
}

void TQVRURLLabel::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    FHover = false;
    update();
}

void TQVRURLLabel::mouseReleaseEvent(QMouseEvent *event)
{
    QWidget::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    emit Click();
    if (!FCaption.isEmpty() && FURLEnabled)
        OpenURL();
}

void TQVRURLLabel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        AdjustBounds();
}

bool TQVRURLLabel::event(QEvent *event)
{
    if (event->type() == QEvent::Shortcut) {
        auto *shortcut = static_cast<QShortcutEvent *>(event);
        if (shortcut->shortcutId() == FShortcutId && FFocusControl && isEnabled() && FShowAccelChar) {
            FFocusControl->setFocus(Qt::ShortcutFocusReason);
            return true;
        }
    }
    return QWidget::event(event);
}

// ---------------------------------------------------------------- information label

TQVRInfoLabel::TQVRInfoLabel(QWidget *parent) : QWidget(parent) {}

void TQVRInfoLabel::SetCaption(const QString &caption)
{
    FCaption = caption;
    AdjustHeight();
    update();
}

void TQVRInfoLabel::SetBitmap(const QPixmap &bitmap)
{
    FBitmap = bitmap;
    AdjustHeight();
    update();
}

void TQVRInfoLabel::SetAutoSize(bool autoSize)
{
    FAutoSize = autoSize;
    AdjustHeight();
}

void TQVRInfoLabel::SetTransparent(bool transparent)
{
    FTransparent = transparent;
    update();
}

QRect TQVRInfoLabel::TextRect() const
{
    QRect area = rect().adjusted(8, 8, -8, -8);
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
    return qMax(textHeight, FBitmap.isNull() ? 0 : FBitmap.height()) + 24;
}

void TQVRInfoLabel::AdjustHeight()
{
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

void TQVRInfoLabel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    AdjustHeight();
}

void TQVRInfoLabel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        AdjustHeight();
}
