/*
 * Converts between the program's stored colour and font values and Qt's, and places, centres and
 * re-fonts windows and widgets. Colours go to and from text through one identifier table, then a
 * "$", "0x" or decimal number, and to Qt through the application palette for system colours. A
 * font text is split by NextFontToken and read field by field into a TFont, which converts to and
 * from QFont; TFont's change handler is fired once per StringToFont or SetIconTitleFont call.
 * PlaceInsideScreen chains WindowFrameMargins, AvailableAreaFor and FitIntoArea. The main form,
 * kept here, supplies the reference font for ApplyAppFontToComponent.
 */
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

// A QPointer, so it turns null by itself once the form is destroyed and MainForm then returns
// null.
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

// Tries the identifier table first, then a number; Color is written only when true is returned.
bool TryTextToColor(const QString &Text, TColor &Color)
{
    for (const TColorIdent &ident : ColorIdents) {
        if (SameText(Text, QString::fromLatin1(ident.Name))) {
            Color = ident.Color;
            return true;
        }
    }
    bool ok = false;
    qint64 value = 0;
    if (Text.startsWith(QLatin1Char('$')))
        value = Text.mid(1).toLongLong(&ok, 16);
    else if (Text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        value = Text.mid(2).toLongLong(&ok, 16);
    else
        value = Text.toLongLong(&ok, 10);
    // Both the signed and the unsigned 32-bit spellings are taken and wrap to the same value: "-1"
    // and "$FFFFFFFF" both give 0xFFFFFFFF.
    if (!ok || value < -2147483648LL || value > 0xFFFFFFFFLL)
        return false;
    Color = TColor(quint32(value));
    return true;
}

// Index is the low byte of a system colour; every unlisted index, such as 15 for clBtnFace, paints
// with the Window role.
QPalette::ColorRole SystemColorRole(int Index)
{
    switch (Index) {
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

// A font sized in pixels is converted at 96 dots per inch, so 16 px gives 12 pt; the result is at
// least 1.
int FontPointSize(const QFont &Font)
{
    if (Font.pointSize() > 0)
        return Font.pointSize();
    return qMax(1, qRound(Font.pixelSize() * 72.0 / 96.0));
}

void ApplyFontTo(QWidget *Widget, const QFont &Reference)
{
    const QFont current = Widget->font();
    // Only family and point size are compared and copied; a widget that already matches is not
    // given a font again, and its bold, italic and other attributes are kept either way.
    if (current.family() != Reference.family() || FontPointSize(current) != FontPointSize(Reference)) {
        QFont font = current;
        font.setFamily(Reference.family());
        font.setPointSize(FontPointSize(Reference));
        Widget->setFont(font);
    }
}

void ApplyFontRecursive(QObject *Object, const QFont &Reference)
{
    if (auto *widget = qobject_cast<QWidget *>(Object))
        ApplyFontTo(widget, Reference);
    // Every QObject child is walked, not only widgets, so widgets below a non-widget object are
    // reached too.
    for (QObject *child : Object->children())
        ApplyFontRecursive(child, Reference);
}

} // namespace

QWidget *MainForm()
{
    return GMainForm.data();
}

void SetMainForm(QWidget *Form)
{
    GMainForm = Form;
}

QString ColorToString(TColor Color)
{
    // The first table entry with this value wins; a value in no entry becomes "$" and eight hex
    // digits, so 0x123456 gives "$00123456".
    for (const TColorIdent &ident : ColorIdents) {
        if (ident.Color == Color)
            return QString::fromLatin1(ident.Name);
    }
    return QStringLiteral("$%1").arg(quint32(Color), 8, 16, QLatin1Char('0')).toUpper();
}

TColor StringToColor(const QString &Text)
{
    TColor color = clBlack;
    // The text is trimmed before lookup, but the message quotes it as given.
    if (!TryTextToColor(Text.trimmed(), color))
        throw EQVRException(QStringLiteral("'%1' is not a valid integer value").arg(Text));
    return color;
}

TColor StringToColorDef(const QString &Text)
{
    TColor color = clMedGray;
    // An empty or unreadable text gives clMedGray; StringToColor's exception is never raised here.
    if (Text.trimmed().isEmpty() || !TryTextToColor(Text.trimmed(), color))
        return clMedGray;
    return color;
}

QColor ColorToQColor(TColor Color)
{
    // Only the top byte decides: 0xFF000005 (clWindow) asks the palette for index 5, Base. clNone
    // and clDefault have other top bytes and fall through.
    if ((quint32(Color) & 0xFF000000u) == quint32(clSystemColor))
        return QApplication::palette().color(SystemColorRole(Color & 0xFF));
    if (Color == clNone || Color == clDefault)
        return QColor(Qt::transparent);
    const quint32 value = quint32(Color);
    // The low byte is red: clRed 0x0000FF gives (255, 0, 0). The top byte of any other value is
    // ignored.
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

TColor QColorToColor(const QColor &Color)
{
    // Alpha is dropped, so a transparent QColor comes back as an opaque colour.
    return TColor(quint32(Color.red()) | (quint32(Color.green()) << 8) | (quint32(Color.blue()) << 16));
}

TFont TFont::FromQFont(const QFont &Font, TColor Color)
{
    TFont result;
    result.Name = Font.family();
    result.Size = FontPointSize(Font);
    if (Font.bold())
        result.Style |= fsBold;
    if (Font.italic())
        result.Style |= fsItalic;
    if (Font.underline())
        result.Style |= fsUnderline;
    if (Font.strikeOut())
        result.Style |= fsStrikeOut;
    // Pitch stays fpDefault only for a proportional font whose style hint is AnyStyle.
    if (Font.fixedPitch())
        result.Pitch = fpFixed;
    else if (Font.styleHint() != QFont::AnyStyle)
        result.Pitch = fpVariable;
    result.Color = Color;
    return result;
}

QFont TFont::ToQFont() const
{
    QFont font(Name);
    // A size of zero or less would be refused by QFont, so it is raised to 1.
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

bool TFont::operator==(const TFont &Other) const
{
    // OnChange is not compared, so two fonts with different handlers are equal.
    return Name == Other.Name && Size == Other.Size && Style == Other.Style && Pitch == Other.Pitch
        && Color == Other.Color;
}

QString FontStylesToText(TFontStyles Styles)
{
    QString text;
    if (Styles.testFlag(fsBold))
        text += QLatin1Char('B');
    if (Styles.testFlag(fsItalic))
        text += QLatin1Char('I');
    if (Styles.testFlag(fsUnderline))
        text += QLatin1Char('U');
    if (Styles.testFlag(fsStrikeOut))
        text += QLatin1Char('S');
    return text;
}

TFontStyles TextToFontStyles(const QString &Text)
{
    // Letters count wherever they stand, in either case: "Strike" is strike-out and italic.
    const auto has = [&Text](char Letter) {
        return Text.contains(QLatin1Char(Letter)) || Text.contains(QLatin1Char(char(Letter + 32)));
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

QString NextFontToken(const QString &Text, int &Position, const QString &Separators)
{
    // Position is 1-based; 0 or less starts at the first character. For "Arial,10" from 1 the scan
    // stops at the comma (6), the token is "Arial" and Position becomes 7.
    const int start = qMax(1, Position);
    int index = start;
    while (index <= Text.size() && !Separators.contains(Text[index - 1]))
        ++index;
    const QString token = Text.mid(start - 1, index - start);
    // With no separator left, index is size()+1 and Position goes past the end, which ends
    // StringToFont's loop.
    Position = index + 1;
    return token;
}

QString FontToString(const TFont &Font)
{
    // One multi-argument arg: chained calls would read a "%1".."%6" inside the name as a marker.
    return QStringLiteral("%1,%2,%3,%4,%5,%6")
        .arg(Font.Name, QString::number(Font.Size), FontStylesToText(Font.Style), QString::number(int(Font.Pitch)),
             ColorToString(Font.Color), QStringLiteral("0"));
}

// Fields are taken by their place in the text: name, size, styles, pitch, colour; a sixth field or
// later is read and ignored. A field that is absent leaves the target unchanged, and a size or
// pitch that is not a number in range is skipped.
void StringToFont(const QString &Text, TFont &TargetFont)
{
    // Listeners see one change for the whole text, also when the colour turns out to be bad.
    struct TChangeOnce
    {
        TFont &Font;
        std::function<void()> Saved;
        // The handler is moved out for the whole parse and put back, then called, by the
        // destructor, which also runs when StringToColor throws in the fifth field.
        explicit TChangeOnce(TFont &F) : Font(F), Saved(std::move(F.OnChange)) { Font.OnChange = nullptr; }
        ~TChangeOnce()
        {
            Font.OnChange = std::move(Saved);
            if (Font.OnChange)
                Font.OnChange();
        }
    } guard(TargetFont);

    const QString separators = QStringLiteral(",;");
    int position = 1;
    int index = 0;
    // An empty text parses nothing, yet the guard still fires the handler once. A trailing
    // separator yields no empty last token, because Position then passes the end.
    while (position <= Text.size()) {
        const QString token = NextFontToken(Text, position, separators).trimmed();
        ++index;
        bool ok = false;
        switch (index) {
        case 1:
            // An empty first field sets an empty name.
            TargetFont.Name = token;
            break;
        case 2: {
            const int size = token.toInt(&ok);
            if (ok)
                TargetFont.Size = size;
            break;
        }
        case 3:
            TargetFont.Style = TextToFontStyles(token);
            break;
        case 4: {
            const int pitch = token.toInt(&ok);
            if (ok && pitch >= fpDefault && pitch <= fpFixed)
                TargetFont.Pitch = TFontPitch(pitch);
            break;
        }
        case 5:
            TargetFont.Color = StringToColor(token);
            break;
        default:
            break;
        }
    }
}

void SetIconTitleFont(TFont &Font)
{
    const QFont system = QApplication::font();
    Font.Name = system.family();
    Font.Size = FontPointSize(system);
    Font.Style = {};
    // Any weight from Bold up, such as Black, counts as bold.
    if (system.weight() >= QFont::Bold)
        Font.Style |= fsBold;
    if (system.italic())
        Font.Style |= fsItalic;
    if (system.underline())
        Font.Style |= fsUnderline;
    if (system.strikeOut())
        Font.Style |= fsStrikeOut;
    // QFontInfo reports the font the system actually matched, not the one requested.
    Font.Pitch = QFontInfo(system).fixedPitch() ? fpFixed : fpVariable;
    if (Font.OnChange)
        Font.OnChange();
}

void ApplyAppFontToComponent(QObject *Component)
{
    if (!Component)
        return;
    // Without a main form the application font is the reference.
    const QFont reference = MainForm() ? MainForm()->font() : QApplication::font();
    ApplyFontRecursive(Component, reference);
}

int TextWidthInFont(const QFont &Font, const QString &Text)
{
    return QFontMetrics(Font).horizontalAdvance(Text);
}

QPoint CenteredPosition(const QSize &Size, const QRect &Area)
{
    // A box wider than the area would start left of it: width 300 in an area 200 wide at 0 gives
    // -50, which the clamp below turns into 0.
    const int left = Area.left() + (Area.width() - Size.width()) / 2;
    const int top = Area.top() + (Area.height() - Size.height()) / 2;
    return QPoint(qMax(Area.left(), left), qMax(Area.top(), top));
}

QRect FitIntoArea(const QRect &Frame, const QRect &Area, bool CanShrink)
{
    // An empty area, as AvailableAreaFor returns without screens, leaves the frame unchanged.
    if (Area.isEmpty())
        return Frame;
    QRect r = Frame;
    if (CanShrink)
        r.setSize(r.size().boundedTo(Area.size()));
    // Right and bottom first, so that a window larger than the area keeps its top-left corner
    // (and its title bar) inside.
    if (r.right() > Area.right())
        r.moveRight(Area.right());
    // Example: area x 0..99, frame at 50 with width 80 (right 129) moves right to 99, so left
    // becomes 20.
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
        // Widened to 64 bits so large rectangles cannot overflow; a screen showing none of the
        // frame has area 0 and is never chosen.
        const qint64 area = qint64(shown.width()) * shown.height();
        // Strictly greater, so of two screens showing equal parts the first listed wins.
        if (area > bestArea) {
            best = screen;
            bestArea = area;
        }
    }
    if (!best)
        best = QGuiApplication::primaryScreen();
    return best ? best->availableGeometry() : QRect();
}

QMargins WindowFrameMargins(const QWidget *Window)
{
    if (!Window)
        return {};
    const QRect frame = Window->frameGeometry();
    const QRect client = Window->geometry();
    // right() and bottom() are both inclusive on both rectangles, so the subtraction gives the
    // frame's width on each side.
    return QMargins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                    frame.bottom() - client.bottom());
}

void PlaceInsideScreen(QWidget *Window, const QRect &Client, bool CanShrink, const QWidget *Sample)
{
    // Window must not be null. A window never shown reports no frame yet, hence the sample's; with
    // no sample the margins stay zero and the client rectangle alone is fitted.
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

void CenterControl(QWidget *Control)
{
    if (!Control)
        return;
    if (Control->isWindow()) {
        // A top-level window is centred by its frame's size, so the title bar is counted.
        const QScreen *screen = Control->screen() ? Control->screen() : QGuiApplication::primaryScreen();
        if (screen)
            Control->move(CenteredPosition(Control->frameGeometry().size(), screen->availableGeometry()));
        return;
    }
    if (QWidget *parent = Control->parentWidget())
        Control->move(CenteredPosition(Control->size(), parent->contentsRect()));
    else
        Control->move(qMax(0, Control->x()), qMax(0, Control->y()));
}
