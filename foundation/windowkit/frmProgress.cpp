#include "frmProgress.h"

#include "zGraphicUtils.h"
#include "zMiscUtils.h"
#include "zQtSqlConnection.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QLinearGradient>
#include <QMovie>
#include <QPainter>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <QtMath>

QPointer<TFormProgress> ProgressForm;

namespace {

const QColor Cream(0xFF, 0xFB, 0xF0);
const QColor CreamDark(0xF2, 0xE8, 0xC8);
constexpr int DotCount = 12;
constexpr int IndicatorStep = 80;
// The least time between two frames of a movie kept moving by hand, in milliseconds.
constexpr int MinFrameDelay = 20;
// How long a wait text waits for the window system to put its window on the screen.
constexpr int MaxMapWait = 1000;
// The window's size, and its height while it offers Cancel.
constexpr int FormWidth = 487;
constexpr int FormHeight = 80;
constexpr int CancelFormHeight = 116;
// How long a connection attempt is waited for before Cancel is offered: one that is made at once
// makes nothing move.
constexpr int CancelOfferDelay = 400;

bool IsUserInput(QEvent::Type Type)
{
    switch (Type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::DragEnter:
    case QEvent::Drop:
    case QEvent::Close:
        return true;
    default:
        return false;
    }
}

} // namespace

const QString ConnectingWaitText = QStringLiteral("Connecting to the database server. Please wait...");

// While a connection is waited for, the work of the window that asked for it is half done: the
// user's input reaches the wait window alone, and Escape anywhere cancels the wait.
class TWaitInputGuard : public QObject
{
public:
    explicit TWaitInputGuard(TFormProgress *Form) : QObject(Form), FForm(Form) {}

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override
    {
        if (!IsUserInput(Event->type()))
            return false;
        if (Event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(Event)->key() == Qt::Key_Escape) {
            FForm->CancelWait();
            return true;
        }
        if (auto *widget = qobject_cast<QWidget *>(Watched))
            return widget != FForm && !FForm->isAncestorOf(widget);
        if (auto *window = qobject_cast<QWindow *>(Watched))
            return window != FForm->windowHandle();
        return false;
    }

private:
    TFormProgress *FForm;
};

TQVRBusyIndicator::TQVRBusyIndicator(QWidget *Parent) : QWidget(Parent), FTimer(new QTimer(this))
{
    FTimer->setInterval(IndicatorStep);
    connect(FTimer, &QTimer::timeout, this, [this] {
        FStep = (FStep + 1) % DotCount;
        update();
    });
}

void TQVRBusyIndicator::Step()
{
    FStep = (FStep + 1) % DotCount;
    repaint();
}

void TQVRBusyIndicator::Start()
{
    FTimer->start();
}

void TQVRBusyIndicator::Stop()
{
    FTimer->stop();
}

bool TQVRBusyIndicator::Active() const
{
    return FTimer->isActive();
}

void TQVRBusyIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(width() / 2.0, height() / 2.0);
    const qreal radius = qMin(width(), height()) / 2.0 - 5;
    const qreal dot = qMax(2.0, radius / 4.0);
    for (int i = 0; i < DotCount; ++i) {
        const qreal angle = 2 * M_PI * i / DotCount - M_PI / 2;
        // The dot at the current step is darkest; the ones behind it fade out.
        const int age = (FStep - i + DotCount) % DotCount;
        QColor colour(0x40, 0x50, 0x70);
        colour.setAlphaF(1.0 - 0.8 * age / DotCount);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawEllipse(centre + QPointF(radius * qCos(angle), radius * qSin(angle)), dot, dot);
    }
}

TFormProgress::TFormProgress(QWidget *Owner)
    : QDialog(Owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("FormProgress"));
    setFixedSize(FormWidth, FormHeight);
    setModal(false);

    W7Panel1 = this;
    FAnimate = new QLabel(this);
    FAnimate->setObjectName(QStringLiteral("FAnimate"));
    FAnimate->setGeometry(8, 8, 40, 40);
    FAnimate->setAlignment(Qt::AlignCenter);
    FIndicator = new TQVRBusyIndicator(this);
    FIndicator->setGeometry(8, 8, 40, 40);

    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(74, 18, 401, 51);
    Label1->setWordWrap(true);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label1->setAttribute(Qt::WA_TranslucentBackground);

    bCancel = new QPushButton(QStringLiteral("Cancel"), this);
    bCancel->setObjectName(QStringLiteral("bCancel"));
    bCancel->setGeometry(FormWidth - 8 - 87, CancelFormHeight - 8 - 25, 87, 25);
    bCancel->hide();
    connect(bCancel, &QPushButton::clicked, this, &TFormProgress::CancelWait);

    ApplyAppFontToComponent(this);

    const QString file = AnimationFileName();
    if (QFileInfo::exists(file)) {
        FMovie = new QMovie(file, QByteArray(), this);
        if (FMovie->isValid()) {
            FMovie->setScaledSize(QSize(40, 40));
            FAnimate->setMovie(FMovie);
        } else {
            delete FMovie;
            FMovie = nullptr;
        }
    }
    FAnimate->setVisible(FMovie != nullptr);
    FIndicator->setVisible(FMovie == nullptr);
}

TFormProgress::~TFormProgress() = default;

QString TFormProgress::AnimationFileName()
{
    return AppFolder() + QStringLiteral("quellomarprogress.gif");
}

void TFormProgress::SetMessage(const QString &Text)
{
    Label1->setText(Text);
    Label1->repaint();
}

QString TFormProgress::Message() const
{
    return Label1->text();
}

void TFormProgress::KeepAnimating()
{
    if (!isVisible() || !Animating())
        return;
    const int delay = FMovie ? qMax(FMovie->nextFrameDelay(), MinFrameDelay) : IndicatorStep;
    if (FSinceStep.isValid() && FSinceStep.elapsed() < delay)
        return;
    FSinceStep.restart();
    if (!FMovie) {
        FIndicator->Step();
        return;
    }
    // The movie starts over after its last frame, as when it runs by itself.
    if (!FMovie->jumpToNextFrame())
        FMovie->jumpToFrame(0);
    FAnimate->repaint();
}

bool TFormProgress::ConnectionWaitGoesOn()
{
    if (!FConnectionWait.isValid()) {
        FConnectionWait.start();
        FCancelled = false;
    }
    if (!FCancelOffered && FConnectionWait.elapsed() >= CancelOfferDelay)
        OfferCancel();
    if (!FCancelOffered) {
        KeepAnimating();
        return false;
    }
    // The animation runs by itself, and the window is drawn again where it needs it.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return FCancelled;
}

void TFormProgress::OfferCancel()
{
    FCancelOffered = true;
    if (!isVisible()) {
        const QString waitText = NativeWaitText();
        SetMessage(waitText.isEmpty() ? ConnectingWaitText : waitText);
        FShownForWait = true;
    }
    // The window of a modal dialog that waits blocks every other window: this one stands for it,
    // so that its button can be pressed.
    if (QWidget *modal = QApplication::activeModalWidget(); modal && modal != this && modal->windowHandle()) {
        create();
        windowHandle()->setTransientParent(modal->windowHandle());
    }
    setFixedSize(FormWidth, CancelFormHeight);
    bCancel->show();
    if (QWidget *main = MainForm())
        move(CenteredPosition(size(), main->frameGeometry()));
    show();
    raise();
    FInputGuard = new TWaitInputGuard(this);
    qApp->installEventFilter(FInputGuard);
}

void TFormProgress::ConnectionWaitEnds()
{
    FConnectionWait.invalidate();
    if (!FCancelOffered)
        return;
    FCancelOffered = false;
    delete FInputGuard;
    FInputGuard = nullptr;
    bCancel->hide();
    setFixedSize(FormWidth, FormHeight);
    if (FShownForWait)
        hide();
    FShownForWait = false;
}

void TFormProgress::CancelWait()
{
    if (FCancelOffered)
        FCancelled = true;
}

void TFormProgress::reject()
{
    CancelWait();
}

bool TFormProgress::Animating() const
{
    if (FMovie)
        return FMovie->state() == QMovie::Running;
    return FIndicator->Active();
}

void TFormProgress::showEvent(QShowEvent *Event)
{
    QDialog::showEvent(Event);
    if (QWidget *main = MainForm())
        move(CenteredPosition(size(), main->frameGeometry()));
    if (FMovie)
        FMovie->start();
    else
        FIndicator->Start();
}

void TFormProgress::hideEvent(QHideEvent *Event)
{
    if (FMovie)
        FMovie->stop();
    FIndicator->Stop();
    QDialog::hideEvent(Event);
}

void TFormProgress::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, Cream);
    gradient.setColorAt(1, CreamDark);
    painter.fillRect(rect(), gradient);
    painter.setPen(Qt::black);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void ShowProgressForm(const QString &Text, bool PaintNow)
{
    if (!ProgressForm) {
        ProgressForm = new TFormProgress(MainForm());
        WatchConnectionWaits();
    }
    ProgressForm->SetMessage(Text);
    if (!ProgressForm->isVisible())
        ProgressForm->show();
    // Draw the window before the work starts, but let no click or key reach a window while
    // the work that follows is only half done. A window that was only just shown is drawn
    // once the window system has mapped it, which takes a moment: the work that follows blocks
    // the event loop, so the wait is here, bounded, and the drawing happens at once. Callers
    // whose work returns to the event loop at once draw nothing here and run nothing queued.
    if (!PaintNow)
        return;
    QElapsedTimer waited;
    waited.start();
    while (!IsOnScreen(ProgressForm) && waited.elapsed() < MaxMapWait) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        QThread::msleep(5);
    }
    ProgressForm->repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void WatchConnectionWaits()
{
    // A connection being made keeps the event loop waiting; the animation moves all the same, and
    // a wait that takes long can be cancelled.
    SetNativeWaitHook([](TNativeWait Stage) {
        if (!qobject_cast<QApplication *>(QCoreApplication::instance())
            || QThread::currentThread() != QCoreApplication::instance()->thread())
            return false;
        try {
            if (Stage == TNativeWait::Ends) {
                if (ProgressForm)
                    ProgressForm->ConnectionWaitEnds();
                return false;
            }
            if (!ProgressForm)
                ProgressForm = new TFormProgress(MainForm());
            return ProgressForm->ConnectionWaitGoesOn();
        } catch (...) {
            // Waiting goes on as it would without the window.
            return false;
        }
    });
}

bool IsOnScreen(const QWidget *Window)
{
    const QWindow *handle = Window ? Window->windowHandle() : nullptr;
    return handle && handle->isExposed();
}

void HideProgressForm()
{
    if (ProgressForm)
        ProgressForm->hide();
}
