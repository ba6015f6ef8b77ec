/*
 * Provides the base of the program's dialogs: a stretching content panel above a fixed-height row
 * holding OK, Cancel and Help. A show sequence runs either from ShowModal before the modal loop or
 * from setVisible on a plain show. Every close goes through done, which asks CloseQuery and keeps
 * the dialog open on refusal or exception. Free functions read and write a dialog's position under
 * a per-form registry key and decide where a dialog goes. TFormSimple is a lighter form that
 * stores position and size but no window state.
 */
#include "frmSimple.h"

#include "zDialogs.h"
#include "zGlobals.h"
#include "zRegistryUtils.h"
#include "zQVRException.h"

#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// ArrangeButtons centres the buttons vertically within this height.
constexpr int ButtonPanelHeight = 41;
constexpr int ButtonWidth = 75;
constexpr int ButtonHeight = 25;

// The whole geometry of each screen is used, not its free area, so the on-screen test in
// KeepOnScreenPosition is deliberately loose.
QList<QRect> MonitorBounds()
{
    QList<QRect> monitors;
    for (const QScreen *screen : QGuiApplication::screens())
        monitors << screen->geometry();
    return monitors;
}

QPushButton *MakeButton(QWidget *Parent, const QString &Name, const QString &Caption)
{
    auto *button = new QPushButton(Caption, Parent);
    button->setObjectName(Name);
    // With autoDefault off, a focused button does not take Enter; only bOK, made the default,
    // does.
    button->setAutoDefault(false);
    button->resize(ButtonWidth, ButtonHeight);
    return button;
}

} // namespace

// Keeps the stored top-left when it lies inside the box spanning all monitors, and otherwise
// centres the form over the main window.
QPoint KeepOnScreenPosition(const QRect &Form, const QRect &MainForm, const QList<QRect> &Monitors)
{
    // The bounds start at 0, so the box always takes in the origin, even when every monitor lies
    // at positive coordinates.
    int minLeft = 0, minTop = 0, maxRight = 0, maxBottom = 0;
    for (const QRect &monitor : Monitors) {
        minLeft = qMin(minLeft, monitor.left());
        minTop = qMin(minTop, monitor.top());
        maxRight = qMax(maxRight, monitor.left() + monitor.width());
        maxBottom = qMax(maxBottom, monitor.top() + monitor.height());
    }
    const int left = Form.left(), top = Form.top();
    const bool atOrigin = left == 0 && top == 0;
    // Only the corner is tested, edges included, and (0,0) counts as nothing stored.
    // KeepOnScreen's later fit keeps the whole frame inside the free area.
    if (!atOrigin && minLeft <= left && left <= maxRight && minTop <= top && top <= maxBottom)
        return Form.topLeft();
    // Integer division truncates toward zero, as the stored positions always assumed.
    return QPoint(MainForm.left() + (MainForm.width() - Form.width()) / 2,
                  MainForm.top() + (MainForm.height() - Form.height()) / 2);
}

// With an empty objectName the name comes from the class, so a TFormMemoDialog is stored under
// Forms\FormMemoDialog.
QString FormPositionKey(const QString &FormName)
{
    return AppRegistrySubKey(QStringLiteral("Forms\\") + FormName);
}

void ReadFormPosition(const QString &FormName, TFormPosition &Position, bool Sizeable, bool WithState)
{
    // A position that cannot be read is no reason to keep a dialog from opening.
    try {
        TRegistry reg;
        // When the key cannot be opened, Position keeps every value it was passed.
        if (!reg.OpenKey(FormPositionKey(FormName), true))
            return;
        // Left and Top fall back to 0 when missing, while Width, Height and WindowState keep the
        // values passed in.
        Position.Left = reg.ValueExists(QStringLiteral("Left")) ? reg.ReadInteger(QStringLiteral("Left")) : 0;
        Position.Top = reg.ValueExists(QStringLiteral("Top")) ? reg.ReadInteger(QStringLiteral("Top")) : 0;
        // Size is read only for sizeable forms, so a fixed dialog keeps the size it was built
        // with.
        if (Sizeable) {
            if (reg.ValueExists(QStringLiteral("Width")))
                Position.Width = reg.ReadInteger(QStringLiteral("Width"));
            if (reg.ValueExists(QStringLiteral("Height")))
                Position.Height = reg.ReadInteger(QStringLiteral("Height"));
        }
        if (WithState && reg.ValueExists(QStringLiteral("WindowState")))
            Position.WindowState = reg.ReadInteger(QStringLiteral("WindowState"));
    } catch (...) {
    }
}

void WriteFormPosition(const QString &FormName, const TFormPosition &Position, bool Sizeable, bool WithState)
{
    try {
        TRegistry reg;
        if (!reg.OpenKey(FormPositionKey(FormName), true))
            return;
        reg.WriteInteger(QStringLiteral("Left"), Position.Left);
        reg.WriteInteger(QStringLiteral("Top"), Position.Top);
        // Values not written here, the size of a fixed form or the state of a TFormSimple, stay in
        // the registry as they were.
        if (Sizeable) {
            reg.WriteInteger(QStringLiteral("Width"), Position.Width);
            reg.WriteInteger(QStringLiteral("Height"), Position.Height);
        }
        if (WithState)
            reg.WriteInteger(QStringLiteral("WindowState"), Position.WindowState);
    } catch (...) {
    }
}

// ---------------------------------------------------------------- shared base

TQVRBaseForm::TQVRBaseForm(QWidget *Owner) : QDialog(Owner)
{
    // The form is a zero-margin column: Panel1 takes all spare height through stretch 1, and
    // pButtons keeps its fixed height below it.
    auto *formLayout = new QVBoxLayout(this);
    formLayout->setContentsMargins(0, 0, 0, 0);
    formLayout->setSpacing(0);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    FContentLayout = new QVBoxLayout(Panel1);
    FContentLayout->setContentsMargins(4, 4, 4, 4);
    FContentLayout->setSpacing(0);
    formLayout->addWidget(Panel1, 1);

    pButtons = new QFrame(this);
    pButtons->setObjectName(QStringLiteral("pButtons"));
    pButtons->setFixedHeight(ButtonPanelHeight);
    // Through this filter, eventFilter rearranges the buttons whenever the row is resized.
    pButtons->installEventFilter(this);
    formLayout->addWidget(pButtons, 0);

    // The order of creation is the order ArrangeButtons walks: the row reads OK, Cancel, Help.
    bHelp = MakeButton(pButtons, QStringLiteral("bHelp"), QStringLiteral("&Help"));
    bCancel = MakeButton(pButtons, QStringLiteral("bCancel"), QStringLiteral("&Cancel"));
    bOK = MakeButton(pButtons, QStringLiteral("bOK"), QStringLiteral("&OK"));
    bOK->setDefault(true);
    // Both buttons go through the overridden done, so CloseQuery can still keep the dialog open.
    connect(bOK, &QPushButton::clicked, this, [this] { done(mrOk); });
    connect(bCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });
}

// The object name wins. Otherwise the class name is used with a leading T removed, so
// TFormMemoDialog gives FormMemoDialog.
QString TQVRBaseForm::FormName() const
{
    if (!objectName().isEmpty())
        return objectName();
    const QString className = QString::fromLatin1(metaObject()->className());
    return className.startsWith(QLatin1Char('T')) ? className.mid(1) : className;
}

void TQVRBaseForm::SetSizeable(bool Sizeable)
{
    FSizeable = Sizeable;
}

void TQVRBaseForm::RunShowHandling()
{
    // Fixing the name here lets SavePosition, which refuses an empty objectName, later save under
    // the same key that was read.
    if (objectName().isEmpty())
        setObjectName(FormName());
    FModalResult = mrNone;
    FShowing = true;
    // TReset clears FShowing on every exit, including when DoShow or FormShow throws. While
    // FShowing is set, a show triggered by one of these steps does not start the handling again.
    struct TReset
    {
        bool &Flag;
        ~TReset() { Flag = false; }
    } reset{FShowing};
    DoShow();
    FormShow();
    // This runs last, so controls a descendant creates during DoShow or FormShow already sit in
    // the focus chain.
    OrderButtonsLast();
}

void TQVRBaseForm::OrderButtonsLast()
{
    // The buttons are made before the controls of a descendant, so by creation they would come
    // first, and Help and Cancel before OK. Tab reaches them after the dialog's own controls,
    // in the order the row reads: a descendant's own buttons at its left, then OK, Cancel, Help.
    QList<QWidget *> row;
    // A descendant's own buttons in the row keep their creation order and come before OK, Cancel
    // and Help.
    for (QObject *child : pButtons->children())
        if (auto *button = qobject_cast<QPushButton *>(child); button && button != bOK && button != bCancel
                                                               && button != bHelp)
            row.append(button);
    row << bOK << bCancel << bHelp;
    QWidget *anchor = nullptr;
    // The loop walks the dialog's whole focus chain and keeps the last widget that is not a row
    // button. With no such widget there is nothing to chain after, and the tab order is left
    // alone.
    for (QWidget *w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain())
        if (!row.contains(w))
            anchor = w;
    if (!anchor)
        return;
    for (QWidget *button : row) {
        setTabOrder(anchor, button);
        anchor = button;
    }
}

int TQVRBaseForm::ShowModal()
{
    const TKeyboardReturn keyboard;
    // The show handling runs before the modal loop, so that a failure in it reaches the caller
    // without a window ever being shown.
    RunShowHandling();
    // exec calls setVisible, which sees FPrepared, clears it and skips running the handling a
    // second time.
    FPrepared = true;
    const int result = exec();
    // This also clears the flag when setVisible never consumed it, as with a dialog that was
    // already visible.
    FPrepared = false;
    return result;
}

// OK, Cancel and Help are packed from 8 pixels inside the right edge with 5-pixel gaps, in child
// order bHelp, bCancel, bOK. The row therefore reads OK, Cancel, Help, and a hidden button leaves
// no gap. With a 508-pixel row, Help goes to 425, Cancel to 345 and OK to 265. Other buttons keep
// their x, and every button gets y = 41/2 - 25/2 - 2 = 6.
void TQVRBaseForm::ArrangeButtons()
{
    int x = pButtons->width() - 8;
    for (QObject *child : pButtons->children()) {
        auto *button = qobject_cast<QPushButton *>(child);
        if (!button || button->isHidden())
            continue;
        if (button == bOK || button == bCancel || button == bHelp) {
            button->move(x - button->width(), button->y());
            x -= button->width() + 5;
        }
        button->move(button->x(), pButtons->height() / 2 - button->height() / 2 - 2);
    }
}

void TQVRBaseForm::KeepOnScreen()
{
    QWidget *main = MainForm();
    // A maximized, minimized or full-screen window, or the main window itself, is left where it
    // is.
    if (!IsNormalState() || !main || main == this)
        return;
    const QPoint corner = KeepOnScreenPosition(QRect(pos(), size()), main->frameGeometry(), MonitorBounds());
    // Centred over a large main window, or with a large font, a dialog can still run off the
    // bottom of the screen: it is kept inside the screen's free area, with a frame like the main
    // window's (its own is not known before it is shown).
    const QSize frameExtra = main->frameGeometry().size() - main->size();
    const QRect frame(corner, size() + frameExtra);
    const QRect fitted = FitIntoArea(frame, AvailableAreaFor(frame), FSizeable);
    move(fitted.topLeft());
    // The size changes only when the fit changed the frame, and the borrowed frame margin is taken
    // off again.
    if (fitted.size() != frame.size())
        resize(fitted.size() - frameExtra);
}

bool TQVRBaseForm::IsNormalState() const
{
    return !(windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
}

TFormPosition TQVRBaseForm::CurrentPosition() const
{
    TFormPosition position;
    position.Left = x();
    position.Top = y();
    position.Width = width();
    position.Height = height();
    // Maximized wins when both flags are set. Otherwise WindowState keeps the value TFormPosition
    // starts with.
    if (windowState() & Qt::WindowMaximized)
        position.WindowState = 2;
    else if (windowState() & Qt::WindowMinimized)
        position.WindowState = 1;
    return position;
}

void TQVRBaseForm::ApplyPosition(const TFormPosition &Position)
{
    move(Position.Left, Position.Top);
    // Size is applied only to sizeable forms and only with positive values, so a stored size never
    // collapses the window.
    if (FSizeable && Position.Width > 0 && Position.Height > 0)
        resize(Position.Width, Position.Height);
}

void TQVRBaseForm::done(int Result)
{
    // The result is set before CloseQuery so that TFormSTD::CloseQuery can tell an OK from a
    // Cancel.
    FModalResult = Result;
    bool canClose = false;
    try {
        canClose = CloseQuery();
    } catch (...) {
        // The dialog stays open with the user's input, and the user learns why.
        FModalResult = mrNone;
        ShowCurrentException();
        return;
    }
    if (!canClose) {
        FModalResult = mrNone;
        return;
    }
    QDialog::done(Result);
}

void TQVRBaseForm::reject()
{
    // Escape and the window's close button both end up here, so CloseQuery can keep the dialog
    // open for them too.
    done(mrCancel);
}

bool TQVRBaseForm::CloseQuery()
{
    return FormCloseQuery();
}

void TQVRBaseForm::setVisible(bool Visible)
{
    bool failed = false;
    // A plain show or open, which does not go through ShowModal, runs the show handling here. A
    // failure is reported, the window is still shown, and it is closed on the next turn of the
    // event loop.
    if (Visible && !isVisible() && !FShowing) {
        if (FPrepared) {
            FPrepared = false;
        } else {
            try {
                RunShowHandling();
            } catch (...) {
                ShowCurrentException();
                failed = true;
            }
        }
        // The size is fixed only after the show handling, so a fixed form keeps the size it was
        // given by loading and fitting.
        if (!FSizeable)
            setFixedSize(size());
    }
    QDialog::setVisible(Visible);
    if (failed) {
        // Shown without its data: the user was told why, and the dialog closes again at once.
        QTimer::singleShot(0, this, [this] { QDialog::done(mrNone); });
    }
}

bool TQVRBaseForm::eventFilter(QObject *Watched, QEvent *Event)
{
    // Only a resize of pButtons rearranges the row; every other event goes on to QDialog.
    if (Watched == pButtons && Event->type() == QEvent::Resize)
        ArrangeButtons();
    return QDialog::eventFilter(Watched, Event);
}

// ---------------------------------------------------------------- TFormSimple

TFormSimple::TFormSimple(QWidget *Owner) : TQVRBaseForm(Owner)
{
    // The same flags as TFormSTDDialog: unlike TFormSTD, no minimize or maximize buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    resize(429, 356);
    ApplyAppFontToComponent(this);
}

TFormSimple::~TFormSimple()
{
    SavePosition();
}

void TFormSimple::LoadPosition()
{
    // Unlike TFormSTD, this ignores SavePositionEnabled and the registry key, and restores no
    // window state.
    if (!IsNormalState() || !MainForm())
        return;
    TFormPosition position = CurrentPosition();
    ReadFormPosition(FormName(), position, Sizeable(), false);
    ApplyPosition(position);
}

void TFormSimple::SavePosition()
{
    // Saving happens only in the normal state, so a maximized or minimized geometry never replaces
    // the stored one.
    if (!IsNormalState() || objectName().isEmpty())
        return;
    WriteFormPosition(FormName(), CurrentPosition(), Sizeable(), false);
}

void TFormSimple::DoShow()
{
    LoadPosition();
    KeepOnScreen();
    ArrangeButtons();
    // There is no font step and no LoadControls here. BeforeShow runs last, after the position is
    // fitted and the buttons are arranged.
    BeforeShow();
}
