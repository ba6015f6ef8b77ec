#include "frmProgress.h"

#include "zGraphicUtils.h"
#include "zMiscUtils.h"
#include "zQtSqlConnection.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QLabel>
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

} // namespace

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
    setFixedSize(487, 80);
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
        // A connection being made keeps the event loop waiting; the animation moves all the same.
        SetNativeWaitHook([] {
            if (ProgressForm)
                ProgressForm->KeepAnimating();
        });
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
