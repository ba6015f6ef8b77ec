#pragma once

// Fonts, colours and the small pieces of the window library that every form of the program
// shares: the application's main form, modal results, the font text and centring.

#include <QFlags>
#include <QFont>
#include <QMargins>
#include <QColor>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <functional>

class QWidget;
class QObject;

// Modal results keep the numbers the dialogs of the program have always returned.
enum TModalResult : int
{
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
    mrAll = 8,
    mrNoToAll = 9,
    mrYesToAll = 10
};

// The application's main form: the owner of message boxes and dialogs, the window forms are
// centred over and the source of the application font. Null until the program sets it.
QWidget *MainForm();
void SetMainForm(QWidget *Form);

// A colour value as the font text and the settings store it: 0x00BBGGRR for a plain colour,
// 0xFF0000nn for the system colour nn.
using TColor = qint32;

constexpr TColor clSystemColor = TColor(0xFF000000u);
constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clOlive = 0x008080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clMoneyGreen = 0xC0DCC0;
constexpr TColor clSkyBlue = 0xF0CAA6;
constexpr TColor clCream = 0xF0FBFF;
constexpr TColor clMedGray = 0xA4A0A0;
constexpr TColor clWindow = clSystemColor | 5;
constexpr TColor clWindowText = clSystemColor | 8;
constexpr TColor clHighlight = clSystemColor | 13;
constexpr TColor clHighlightText = clSystemColor | 14;
constexpr TColor clBtnFace = clSystemColor | 15;
constexpr TColor clGrayText = clSystemColor | 17;
constexpr TColor clBtnText = clSystemColor | 18;
constexpr TColor clBtnHighlight = clSystemColor | 20;
constexpr TColor clInfoText = clSystemColor | 23;
constexpr TColor clInfoBk = clSystemColor | 24;
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;

// The identifier of a colour ("clRed", "clWindowText") or "$" and eight upper-case hex digits.
QString ColorToString(TColor Color);
// Reads an identifier or a number ("$00FF0000", "255"); raises EQVRException when it is neither.
TColor StringToColor(const QString &Text);
// As StringToColor, but medium grey ($A4A0A0) for an empty text or one that names no colour.
TColor StringToColorDef(const QString &Text);
// The colour to paint with; system colours come from the application's palette.
QColor ColorToQColor(TColor Color);
TColor QColorToColor(const QColor &Color);

enum TFontStyle
{
    fsBold = 1,
    fsItalic = 2,
    fsUnderline = 4,
    fsStrikeOut = 8
};
Q_DECLARE_FLAGS(TFontStyles, TFontStyle)
Q_DECLARE_OPERATORS_FOR_FLAGS(TFontStyles)

enum TFontPitch
{
    fpDefault = 0,
    fpVariable = 1,
    fpFixed = 2
};

// A font as the program stores it: face, point size, styles, pitch and colour, with a change
// notification that fires once for every complete change.
struct TFont
{
    QString Name;
    int Size = 8;
    TFontStyles Style;
    TFontPitch Pitch = fpDefault;
    TColor Color = clWindowText;
    std::function<void()> OnChange;

    static TFont FromQFont(const QFont &Font, TColor Color = clWindowText);
    QFont ToQFont() const;
    bool operator==(const TFont &Other) const;
};

QString FontStylesToText(TFontStyles Styles);
TFontStyles TextToFontStyles(const QString &Text);
// The text from position (1-based) up to the next separator; position moves past it.
QString NextFontToken(const QString &Text, int &Position, const QString &Separators);
QString FontToString(const TFont &Font);
// Applies a font text; a colour that names no colour raises after the fields before it are set.
void StringToFont(const QString &Text, TFont &Font);
// The desktop's default font.
void SetIconTitleFont(TFont &Font);

// Gives the main form's font name and size to a widget and everything it owns; styles stay.
void ApplyAppFontToComponent(QObject *Component);

int TextWidthInFont(const QFont &Font, const QString &Text);

// Top-left corner that centres a box of the given size in an area; never left of or above it.
QPoint CenteredPosition(const QSize &Size, const QRect &Area);
// A window's frame moved, and for a sizeable window shrunk, so that it lies inside the area; a
// fixed window larger than the area keeps its size with its top-left corner inside. A frame
// that already lies inside comes back unchanged.
QRect FitIntoArea(const QRect &Frame, const QRect &Area, bool CanShrink);
// The area free for windows (without panels and task bars) on the screen that shows the most of
// the frame; the primary screen's when none shows any of it. Empty without screens.
QRect AvailableAreaFor(const QRect &Frame);
// The frame the window system draws around a top-level window, as far as it has told; none for
// no window.
QMargins WindowFrameMargins(const QWidget *Window);
// Places a top-level window at the client rectangle, kept inside the available screen area
// together with its frame; the frame's margins are the window's own once it has been on the
// screen, otherwise those of the sample window (for example the main window), otherwise none.
void PlaceInsideScreen(QWidget *Window, const QRect &Client, bool CanShrink, const QWidget *Sample = nullptr);
// Centres a control in its parent, a window on its screen.
void CenterControl(QWidget *Control);
