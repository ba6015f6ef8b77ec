/*
 * A modal message box. The constructor builds the panels, a read-only message area with a
 * transparent background, an icon picked by Kind, and the buttons named by the comma-separated
 * Names and Captions. Layout waits until the box is shown. DialogShow then widens the message
 * column for words too long to break, up to the screen's room, and counts the wrapped lines at
 * that width to set the height. It then places the panels, centres the icon and the buttons, and
 * centres the box on the primary screen. Escape is swallowed, and the system's close command
 * answers Cancel.
 */
#include "frmDialog.h"

#include "zGraphicUtils.h"

#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextOption>
#include <cmath>
#include <functional>

namespace {

constexpr int DialogWidth = 520;
constexpr int DialogHeight = 300;
constexpr int MainBorder = 10;
constexpr int ButtonPanelHeight = 32;
constexpr int IconPanelWidth = 50;
constexpr int IconPanelBorder = 1;
constexpr int IconSize = 34;
constexpr int ButtonHeight = 25;
constexpr int ButtonGap = 5;
// 520 - 2*10 - 50 = 450 pixels, the message column at the standard dialog width; DialogShow widens
// from this.
constexpr int StandardMessageWidth = DialogWidth - 2 * MainBorder - IconPanelWidth;
// What a text area takes beside its text's own width (the caret's room).
constexpr int WordSlack = 4;
// What a widened box leaves free at the screen's sides, for its frame.
constexpr int ScreenMargin = 40;

struct TButtonKind
{
    const char *Name;
    int Result;
};

// Each button name maps to its modal result. "mbHelp" maps to mrNone, so its button is made but
// closes nothing.
const TButtonKind ButtonKinds[] = {
    {"mbYes", mrYes},       {"mbNo", mrNo},         {"mbOK", mrOk},           {"mbCancel", mrCancel},
    {"mbAbort", mrAbort},   {"mbRetry", mrRetry},   {"mbIgnore", mrIgnore},   {"mbAll", mrAll},
    {"mbNoToAll", mrNoToAll}, {"mbYesToAll", mrYesToAll}, {"mbHelp", mrNone},
};

QFrame *MakePanel(QWidget *Parent)
{
    auto *panel = new QFrame(Parent);
    panel->setFrameShape(QFrame::NoFrame);
    return panel;
}

} // namespace

TFormDialog::TFormDialog(QWidget *Owner, int Kind, const QString &Message, const QString &Captions,
                         const QString &Names)
    : QDialog(Owner), FKind(Kind), FMessage(MessageText(Message)), FCaptions(Captions), FNames(Names)
{
    if (MainForm())
        setFont(MainForm()->font());
    // No close box, stays on top of the program's windows.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);
    setWindowTitle(QString());
    setModal(true);
    resize(DialogWidth, DialogHeight);

    FMainPanel = MakePanel(this);
    FButtonPanel = MakePanel(this);
    FIconPanel = MakePanel(FMainPanel);
    FMessageArea = new QPlainTextEdit(FMainPanel);
    FMessageArea->setReadOnly(true);
    FMessageArea->setFrameShape(QFrame::NoFrame);
    FMessageArea->setFocusPolicy(Qt::NoFocus);
    FMessageArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FMessageArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FMessageArea->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    FMessageArea->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    FMessageArea->document()->setDocumentMargin(0);
    FMessageArea->viewport()->setAutoFillBackground(false);
    FMessageArea->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    FMessageArea->setPlainText(FMessage);

    FIcon = new QLabel(FIconPanel);
    FIcon->setFixedSize(IconSize, IconSize);
    FIcon->setAttribute(Qt::WA_TranslucentBackground);
    // SP_CustomBase stands for "no picture". Kinds 0 and 1 show information, 2 a question and 3 a
    // critical sign; any other Kind hides the icon.
    QStyle::StandardPixmap picture = QStyle::SP_CustomBase;
    if (Kind == 0 || Kind == 1)
        picture = QStyle::SP_MessageBoxInformation;
    else if (Kind == 2)
        picture = QStyle::SP_MessageBoxQuestion;
    else if (Kind == 3)
        picture = QStyle::SP_MessageBoxCritical;
    if (picture != QStyle::SP_CustomBase)
        FIcon->setPixmap(style()->standardIcon(picture).pixmap(IconSize, IconSize));
    FIcon->setVisible(picture != QStyle::SP_CustomBase);

    CreateButtons();
}

// Exact, case-sensitive match against ButtonKinds; an unknown name gives -1, and CreateButtons
// makes no button for it.
int TFormDialog::ButtonResult(const QString &Name)
{
    for (const TButtonKind &kind : ButtonKinds) {
        if (Name == QLatin1String(kind.Name))
            return kind.Result;
    }
    return -1;
}

QString TFormDialog::MessageText(const QString &Message)
{
    QString text = Message;
    // The literal sequence "#13#10" in a message becomes a CR LF line break.
    text.replace(QLatin1String("#13#10"), QLatin1String("\r\n"));
    return text;
}

int TFormDialog::ClientHeight(int Lines, int LineHeight)
{
    // 34 + 32 + 20 + 2 = 88 pixels, enough for the icon and the button panel. For example, 3 lines
    // of 16 pixels give 48 + 32 + 20 = 100, while 1 line gives 68 and is raised to 88.
    const int minimum = IconSize + ButtonPanelHeight + 2 * MainBorder + 2 * IconPanelBorder;
    return qMax(Lines * LineHeight + ButtonPanelHeight + 2 * MainBorder, minimum);
}

QList<int> TFormDialog::CenteredLefts(const QList<int> &Widths, int PanelWidth)
{
    int total = 0;
    for (int w : Widths)
        total += w;
    if (!Widths.isEmpty())
        total += ButtonGap * int(Widths.size() - 1);
    // Widths {75, 75} on a 520-pixel panel give a total of 155 and a left of round(182.5) = 183,
    // so lefts are 183 and 263. A row wider than the panel starts at a negative left, and no
    // widths give an empty list.
    int left = int(std::lround((PanelWidth - total) / 2.0));
    QList<int> lefts;
    for (int w : Widths) {
        lefts << left;
        left += w + ButtonGap;
    }
    return lefts;
}

int TFormDialog::ButtonWidth(const QFont &Font, const QString &Caption)
{
    const int textWidth = TextWidthInFont(Font, Caption);
    // A caption up to 50 pixels wide gets the fixed 75; a wider one gets 20 pixels of padding, so
    // 60 gives 80.
    return textWidth > 50 ? textWidth + 20 : 75;
}

namespace {

// Lays out every paragraph of the text at the width in the wrap mode and hands each paragraph's
// lines to Visit; gives the number of lines, an empty paragraph counting as one.
int LayOutParagraphs(const QFont &Font, const QString &Text, int Width, QTextOption::WrapMode Mode,
                     const std::function<void(const QTextLine &)> &Visit)
{
    QString normalised = Text;
    // CR LF and a lone CR both become LF, so each line break splits exactly one paragraph.
    normalised.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    normalised.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    int lines = 0;
    QTextOption option;
    option.setWrapMode(Mode);
    for (const QString &paragraph : normalised.split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, Font);
        layout.setTextOption(option);
        layout.beginLayout();
        int count = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(Width);
            if (Visit)
                Visit(line);
            ++count;
        }
        layout.endLayout();
        // An empty paragraph still takes a line of height in the message area.
        lines += qMax(1, count);
    }
    return lines;
}

} // namespace

int TFormDialog::WrappedLineCount(const QFont &Font, const QString &Text, int Width)
{
    // Uses the same wrap mode as FMessageArea, so the count matches the lines the area shows.
    return LayOutParagraphs(Font, Text, Width, QTextOption::WrapAtWordBoundaryOrAnywhere, nullptr);
}

int TFormDialog::MessageWidth(const QFont &Font, const QString &Text, int Width, int Room)
{
    // A word no line of the standard width can hold (a path, the line of a setting) is given
    // the width it needs rather than broken inside, as far as the room allows.
    int widest = Width;
    // Plain word wrap lets an unbreakable word overrun its line, so naturalTextWidth exposes its
    // full width. For example, a 600-pixel word at Width 450 gives widest 604; with Room 500 the
    // result is 500, and it never drops below Width.
    LayOutParagraphs(Font, Text, Width, QTextOption::WordWrap, [&widest](const QTextLine &Line) {
        widest = qMax(widest, int(std::ceil(Line.naturalTextWidth())) + WordSlack);
    });
    return qMax(Width, qMin(widest, Room));
}

void TFormDialog::CreateButtons()
{
    // Names and captions pair by position. A skipped name still uses up its caption, and a missing
    // caption leaves the button's text empty.
    const QStringList names = FNames.split(QLatin1Char(','));
    const QStringList captions = FCaptions.split(QLatin1Char(','));
    for (qsizetype i = 0; i < names.size(); ++i) {
        const int result = ButtonResult(names[i]);
        if (result < 0)
            continue;
        QString caption = i < captions.size() ? captions[i] : QString();
        auto *button = new QPushButton(FButtonPanel);
        // Turning off auto-default keeps the button that merely has focus from taking Enter, so
        // only the "+"-marked caption's button is default.
        button->setAutoDefault(false);
        if (caption.startsWith(QLatin1Char('+'))) {
            caption = caption.mid(1);
            button->setDefault(true);
        }
        button->setText(caption);
        button->resize(ButtonWidth(font(), caption), ButtonHeight);
        if (result != mrNone)
            connect(button, &QPushButton::clicked, this, [this, result] { done(result); });
        FButtons << button;
    }
}

void TFormDialog::CenterButtons()
{
    QList<QPushButton *> visible;
    QList<int> widths;
    for (QPushButton *button : FButtons) {
        // isHidden rather than isVisible, because this runs from showEvent before the dialog is
        // visible; isVisible would then be false for every button.
        if (!button->isHidden()) {
            visible << button;
            widths << button->width();
        }
    }
    const QList<int> lefts = CenteredLefts(widths, FButtonPanel->width());
    for (qsizetype i = 0; i < visible.size(); ++i)
        visible[i]->move(lefts[i], 2);
}

void TFormDialog::DialogShow()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const int besideMessage = DialogWidth - StandardMessageWidth;
    // The room is the screen's width minus the 70 pixels beside the message and the margin.
    // Without a screen the room equals the standard width, so no widening happens.
    const int room = screen ? screen->availableGeometry().width() - besideMessage - ScreenMargin : StandardMessageWidth;
    const int messageWidth = MessageWidth(FMessageArea->font(), FMessage, StandardMessageWidth, room);
    const int width = messageWidth + besideMessage;
    const int lineHeight = QFontMetrics(FMessageArea->font()).height();
    // Lines are counted at the final, possibly widened width, so the height fits what is actually
    // displayed.
    const int lines = WrappedLineCount(FMessageArea->font(), FMessage, messageWidth);
    const int height = ClientHeight(lines, lineHeight);
    setFixedSize(width, height);

    // The main panel takes all the height above the button panel; the icon panel and message area
    // sit inside it, inset by MainBorder.
    FMainPanel->setGeometry(0, 0, width, height - ButtonPanelHeight);
    FButtonPanel->setGeometry(0, height - ButtonPanelHeight, width, ButtonPanelHeight);
    const int innerHeight = FMainPanel->height() - 2 * MainBorder;
    FIconPanel->setGeometry(MainBorder, MainBorder, IconPanelWidth, innerHeight);
    FMessageArea->setGeometry(MainBorder + IconPanelWidth, MainBorder, messageWidth, innerHeight);
    CenterControl(FIcon);
    CenterButtons();

    if (screen)
        move(CenteredPosition(size(), screen->availableGeometry()));
}

void TFormDialog::reject()
{
    // The system's close command answers Cancel; Escape is kept from getting here.
    done(mrCancel);
}

void TFormDialog::showEvent(QShowEvent *Event)
{
    // Layout happens at every show, so it uses the fonts and screen in effect at that moment.
    DialogShow();
    QDialog::showEvent(Event);
}

void TFormDialog::keyPressEvent(QKeyEvent *Event)
{
    // Only Escape without modifiers is swallowed; any other key goes on to QDialog.
    if (Event->key() == Qt::Key_Escape && Event->modifiers() == Qt::NoModifier) {
        Event->accept();
        return;
    }
    QDialog::keyPressEvent(Event);
}
