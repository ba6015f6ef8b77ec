#include "zGraphicUtils.h"

#include "zQVRException.h"
#include "zStringUtils.h"

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPalette>
#include <QPointer>
#include <QScreen>
#include <QWidget>

namespace {

QPointer<QWidget> GMainForm;

struct TColorIdent
{
    TColor Color;
    const char *Name;
};

// The identifiers the font text and the settings have always used.
const TColorIdent ColorIdents[] = {
    {clBlack, "clBlack"},
    {clMaroon, "clMaroon"},
    {clGreen, "clGreen"},
    {clOlive, "clOlive"},
    {clNavy, "clNavy"},
    {clPurple, "clPurple"},
    {clTeal, "clTeal"},
    {clGray, "clGray"},
    {clSilver, "clSilver"},
    {clRed, "clRed"},
    {clLime, "clLime"},
    {clYellow, "clYellow"},
    {clBlue, "clBlue"},
    {clFuchsia, "clFuchsia"},
    {clAqua, "clAqua"},
    {clWhite, "clWhite"},
    {clMoneyGreen, "clMoneyGreen"},
    {clSkyBlue, "clSkyBlue"},
    {clCream, "clCream"},
    {clMedGray, "clMedGray"},
    {clSystemColor | 0, "clScrollBar"},
    {clSystemColor | 1, "clBackground"},
    {clSystemColor | 2, "clActiveCaption"},
    {clSystemColor | 3, "clInactiveCaption"},
    {clSystemColor | 4, "clMenu"},
    {clWindow, "clWindow"},
    {clSystemColor | 6, "clWindowFrame"},
    {clSystemColor | 7, "clMenuText"},
    {clWindowText, "clWindowText"},
    {clSystemColor | 9, "clCaptionText"},
    {clSystemColor | 10, "clActiveBorder"},
    {clSystemColor | 11, "clInactiveBorder"},
    {clSystemColor | 12, "clAppWorkSpace"},
    {clHighlight, "clHighlight"},
    {clHighlightText, "clHighlightText"},
    {clBtnFace, "clBtnFace"},
    {clSystemColor | 16, "clBtnShadow"},
    {clGrayText, "clGrayText"},
    {clBtnText, "clBtnText"},
    {clSystemColor | 19, "clInactiveCaptionText"},
    {clBtnHighlight, "clBtnHighlight"},
    {clSystemColor | 21, "cl3DDkShadow"},
    {clSystemColor | 22, "cl3DLight"},
    {clInfoText, "clInfoText"},
    {clInfoBk, "clInfoBk"},
    {clSystemColor | 26, "clHotLight"},
    {clSystemColor | 27, "clGradientActiveCaption"},
    {clSystemColor | 28, "clGradientInactiveCaption"},
    {clSystemColor | 29, "clMenuHighlight"},
    {clSystemColor | 30, "clMenuBar"},
    {clNone, "clNone"},
    {clDefault, "clDefault"},
};

bool TryTextToColor(const QString &text, TColor &color)
{
    for (const TColorIdent &ident : ColorIdents) {
        if (SameText(text, QString::fromLatin1(ident.Name))) {
            color = ident.Color;
            return true;
        }
    }
    bool ok = false;
    qint64 value = 0;
    if (text.startsWith(QLatin1Char('$')))
        value = text.mid(1).toLongLong(&ok, 16);
    else if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        value = text.mid(2).toLongLong(&ok, 16);
    else
        value = text.toLongLong(&ok, 10);
    if (!ok || value < -2147483648LL || value > 0xFFFFFFFFLL)
        return false;
    color = TColor(quint32(value));
    return true;
}

QPalette::ColorRole SystemColorRole(int index)
{
    switch (index) {
    case 5: return QPalette::Base;
    case 8: return QPalette::Text;
    case 7: case 18: return QPalette::ButtonText;
    case 13: case 29: return QPalette::Highlight;
    case 14: return QPalette::HighlightedText;
    case 16: return QPalette::Mid;
    case 20: case 22: return QPalette::Light;
    case 21: return QPalette::Shadow;
    case 23: return QPalette::ToolTipText;
    case 24: return QPalette::ToolTipBase;
    case 26: return QPalette::Link;
    case 12: return QPalette::Dark;
    default: return QPalette::Window;
    }
}

int FontPointSize(const QFont &font)
{
    if (font.pointSize() > 0)
        return font.pointSize();
    return qMax(1, qRound(font.pixelSize() * 72.0 / 96.0));
}

void ApplyFontTo(QWidget *widget, const QFont &reference)
{
    const QFont current = widget->font();
    if (current.family() != reference.family() || FontPointSize(current) != FontPointSize(reference)) {
        QFont font = current;
        font.setFamily(reference.family());
        font.setPointSize(FontPointSize(reference));
        widget->setFont(font);
    }
}

void ApplyFontRecursive(QObject *object, const QFont &reference)
{
    if (auto *widget = qobject_cast<QWidget *>(object))
        ApplyFontTo(widget, reference);
    for (QObject *child : object->children())
        ApplyFontRecursive(child, reference);
}

} // namespace

QWidget *MainForm()
{
    return GMainForm.data();
}

void SetMainForm(QWidget *form)
{
    GMainForm = form;
}

QString ColorToString(TColor color)
{
    for (const TColorIdent &ident : ColorIdents) {
        if (ident.Color == color)
            return QString::fromLatin1(ident.Name);
    }
    return QStringLiteral("$%1").arg(quint32(color), 8, 16, QLatin1Char('0')).toUpper();
}

TColor StringToColor(const QString &text)
{
    TColor color = clBlack;
    if (!TryTextToColor(text.trimmed(), color))
        throw EQVRException(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return color;
}

TColor StringToColorDef(const QString &text)
{
    TColor color = clMedGray;
    if (text.trimmed().isEmpty() || !TryTextToColor(text.trimmed(), color))
        return clMedGray;
    return color;
}

QColor ColorToQColor(TColor color)
{
    if ((quint32(color) & 0xFF000000u) == quint32(clSystemColor))
        return QApplication::palette().color(SystemColorRole(color & 0xFF));
    if (color == clNone || color == clDefault)
        return QColor(Qt::transparent);
    const quint32 value = quint32(color);
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

TColor QColorToColor(const QColor &color)
{
    return TColor(quint32(color.red()) | (quint32(color.green()) << 8) | (quint32(color.blue()) << 16));
}

TFont TFont::FromQFont(const QFont &font, TColor color)
{
    TFont result;
    result.Name = font.family();
    result.Size = FontPointSize(font);
    if (font.bold())
        result.Style |= fsBold;
    if (font.italic())
        result.Style |= fsItalic;
    if (font.underline())
        result.Style |= fsUnderline;
    if (font.strikeOut())
        result.Style |= fsStrikeOut;
    if (font.fixedPitch())
        result.Pitch = fpFixed;
    else if (font.styleHint() != QFont::AnyStyle)
        result.Pitch = fpVariable;
    result.Color = color;
    return result;
}

QFont TFont::ToQFont() const
{
    QFont font(Name);
    font.setPointSize(qMax(1, Size));
    font.setBold(Style.testFlag(fsBold));
    font.setItalic(Style.testFlag(fsItalic));
    font.setUnderline(Style.testFlag(fsUnderline));
    font.setStrikeOut(Style.testFlag(fsStrikeOut));
    if (Pitch == fpFixed) {
        font.setFixedPitch(true);
        font.setStyleHint(QFont::TypeWriter);
    } else if (Pitch == fpVariable) {
        font.setStyleHint(QFont::SansSerif);
    }
    return font;
}

bool TFont::operator==(const TFont &other) const
{
    return Name == other.Name && Size == other.Size && Style == other.Style && Pitch == other.Pitch
        && Color == other.Color;
}

QString FontStylesToText(TFontStyles styles)
{
    QString text;
    if (styles.testFlag(fsBold))
        text += QLatin1Char('B');
    if (styles.testFlag(fsItalic))
        text += QLatin1Char('I');
    if (styles.testFlag(fsUnderline))
        text += QLatin1Char('U');
    if (styles.testFlag(fsStrikeOut))
        text += QLatin1Char('S');
    return text;
}

TFontStyles TextToFontStyles(const QString &text)
{
    // Letters count wherever they stand, in either case: "Strike" is strike-out and italic.
    const auto has = [&text](char letter) {
        return text.contains(QLatin1Char(letter)) || text.contains(QLatin1Char(char(letter + 32)));
    };
    TFontStyles styles;
    if (has('B'))
        styles |= fsBold;
    if (has('I'))
        styles |= fsItalic;
    if (has('U'))
        styles |= fsUnderline;
    if (has('S'))
        styles |= fsStrikeOut;
    return styles;
}

QString NextFontToken(const QString &text, int &position, const QString &separators)
{
    const int start = qMax(1, position);
    int index = start;
    while (index <= text.size() && !separators.contains(text[index - 1]))
        ++index;
    const QString token = text.mid(start - 1, index - start);
    position = index + 1;
    return token;
}

QString FontToString(const TFont &font)
{
    // One multi-argument arg: chained calls would read a "%1".."%6" inside the name as a marker.
    return QStringLiteral("%1,%2,%3,%4,%5,%6")
        .arg(font.Name, QString::number(font.Size), FontStylesToText(font.Style), QString::number(int(font.Pitch)),
             ColorToString(font.Color), QStringLiteral("0"));
}

void StringToFont(const QString &text, TFont &font)
{
    // Listeners see one change for the whole text, also when the colour turns out to be bad.
    struct TChangeOnce
    {
        TFont &Font;
        std::function<void()> Saved;
        explicit TChangeOnce(TFont &f) : Font(f), Saved(std::move(f.OnChange)) { Font.OnChange = nullptr; }
        ~TChangeOnce()
        {
            Font.OnChange = std::move(Saved);
            if (Font.OnChange)
                Font.OnChange();
        }
    } guard(font);

    const QString separators = QStringLiteral(",;");
    int position = 1;
    int index = 0;
    while (position <= text.size()) {
        const QString token = NextFontToken(text, position, separators).trimmed();
        ++index;
        bool ok = false;
        switch (index) {
        case 1:
            font.Name = token;
            break;
        case 2: {
            const int size = token.toInt(&ok);
            if (ok)
                font.Size = size;
            break;
        }
        case 3:
            font.Style = TextToFontStyles(token);
            break;
        case 4: {
            const int pitch = token.toInt(&ok);
            if (ok && pitch >= fpDefault && pitch <= fpFixed)
                font.Pitch = TFontPitch(pitch);
            break;
        }
        case 5:
            font.Color = StringToColor(token);
            break;
        default:
            break;
        }
    }
}

void SetIconTitleFont(TFont &font)
{
    const QFont system = QApplication::font();
    font.Name = system.family();
    font.Size = FontPointSize(system);
    font.Style = {};
    if (system.weight() >= QFont::Bold)
        font.Style |= fsBold;
    if (system.italic())
        font.Style |= fsItalic;
    if (system.underline())
        font.Style |= fsUnderline;
    if (system.strikeOut())
        font.Style |= fsStrikeOut;
    font.Pitch = QFontInfo(system).fixedPitch() ? fpFixed : fpVariable;
    if (font.OnChange)
        font.OnChange();
}

void ApplyAppFontToComponent(QObject *component)
{
    if (!component)
        return;
    const QFont reference = MainForm() ? MainForm()->font() : QApplication::font();
    ApplyFontRecursive(component, reference);
}

int TextWidthInFont(const QFont &font, const QString &text)
{
    return QFontMetrics(font).horizontalAdvance(text);
}

QPoint CenteredPosition(const QSize &size, const QRect &area)
{
    const int left = area.left() + (area.width() - size.width()) / 2;
    const int top = area.top() + (area.height() - size.height()) / 2;
    return QPoint(qMax(area.left(), left), qMax(area.top(), top));
}

QRect FitIntoArea(const QRect &Frame, const QRect &Area, bool CanShrink)
{
    if (Area.isEmpty())
        return Frame;
    QRect r = Frame;
    if (CanShrink)
        r.setSize(r.size().boundedTo(Area.size()));
    // Right and bottom first, so that a window larger than the area keeps its top-left corner
    // (and its title bar) inside.
    if (r.right() > Area.right())
        r.moveRight(Area.right());
    if (r.bottom() > Area.bottom())
        r.moveBottom(Area.bottom());
    if (r.left() < Area.left())
        r.moveLeft(Area.left());
    if (r.top() < Area.top())
        r.moveTop(Area.top());
    return r;
}

QRect AvailableAreaFor(const QRect &Frame)
{
    const QScreen *best = nullptr;
    qint64 bestArea = 0;
    for (const QScreen *screen : QGuiApplication::screens()) {
        const QRect shown = screen->geometry().intersected(Frame);
        const qint64 area = qint64(shown.width()) * shown.height();
        if (area > bestArea) {
            best = screen;
            bestArea = area;
        }
    }
    if (!best)
        best = QGuiApplication::primaryScreen();
    return best ? best->availableGeometry() : QRect();
}

static QMargins WindowFrameMargins(const QWidget *Window)
{
    if (!Window)
        return {};
    const QRect frame = Window->frameGeometry();
    const QRect client = Window->geometry();
    return QMargins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                    frame.bottom() - client.bottom());
}

void PlaceInsideScreen(QWidget *Window, const QRect &Client, bool CanShrink, const QWidget *Sample)
{
    QMargins margins = Window->isVisible() ? WindowFrameMargins(Window) : QMargins();
    if (margins.isNull())
        margins = WindowFrameMargins(Sample);
    const QRect frame = Client.marginsAdded(margins);
    const QRect fitted = FitIntoArea(frame, AvailableAreaFor(frame), CanShrink).marginsRemoved(margins);
    // The client rectangle, not the frame's corner: before the window system has framed a
    // window, Qt cannot tell one from the other, and a position given as the frame's would
    // come back one title bar higher at every start.
    Window->setGeometry(fitted);
}

void CenterControl(QWidget *control)
{
    if (!control)
        return;
    if (control->isWindow()) {
        const QScreen *screen = control->screen() ? control->screen() : QGuiApplication::primaryScreen();
        if (screen)
            control->move(CenteredPosition(control->frameGeometry().size(), screen->availableGeometry()));
        return;
    }
    if (QWidget *parent = control->parentWidget())
        control->move(CenteredPosition(control->size(), parent->contentsRect()));
    else
        control->move(qMax(0, control->x()), qMax(0, control->y()));
}
