#pragma once

// The shared wait window: a borderless window with an animation and the wait text, kept on top
// of the main window while the program works on a database.

#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QString>

class QLabel;
class QMovie;
class QPushButton;
class QTimer;
class TWaitInputGuard;

// Turning dots, drawn where the program's own animation is missing.
class TQVRBusyIndicator : public QWidget
{
    Q_OBJECT
public:
    explicit TQVRBusyIndicator(QWidget *Parent = nullptr);
    void Start();
    void Stop();
    bool Active() const;
    // One step on, drawn at once.
    void Step();

protected:
    void paintEvent(QPaintEvent *Event) override;

private:
    QTimer *FTimer;
    int FStep = 0;
};

class TFormProgress : public QDialog
{
    Q_OBJECT
public:
    explicit TFormProgress(QWidget *Owner);
    ~TFormProgress() override;

    QWidget *W7Panel1 = nullptr;
    QLabel *FAnimate = nullptr;
    QLabel *Label1 = nullptr;
    // Shown while a connection attempt that has taken a moment is waited for.
    QPushButton *bCancel = nullptr;

    void SetMessage(const QString &Text);
    QString Message() const;
    // True while the animation (or the drawn indicator in its place) runs.
    bool Animating() const;
    // Moves the animation on by the time that has passed and draws it at once, without the event
    // loop: for work that keeps the event loop waiting, such as a connection being made.
    void KeepAnimating();
    // The animation file; the drawn indicator takes its place when it cannot be played.
    static QString AnimationFileName();

    // While a connection attempt is waited for (the program's work keeps the event loop waiting):
    // once the wait has taken a moment the window offers Cancel, shown with a text of its own
    // when no wait text is up, and the window system's events are handled meanwhile, the user's
    // input going to this window only. Escape anywhere, or Cancel, ends the wait. True once the
    // user cancelled.
    bool ConnectionWaitGoesOn();
    void ConnectionWaitEnds();
    // What Escape and Cancel do while Cancel is offered.
    void CancelWait();

protected:
    // The window goes with the work it tells of: Escape never hides it.
    void reject() override;
    void showEvent(QShowEvent *Event) override;
    void hideEvent(QHideEvent *Event) override;
    void paintEvent(QPaintEvent *Event) override;

private:
    void OfferCancel();

    QMovie *FMovie = nullptr;
    TQVRBusyIndicator *FIndicator = nullptr;
    QElapsedTimer FSinceStep;
    QElapsedTimer FConnectionWait;
    TWaitInputGuard *FInputGuard = nullptr;
    bool FCancelOffered = false;
    bool FCancelled = false;
    bool FShownForWait = false;
};

// The text of the window while it waits for a connection on no one's behalf.
extern const QString ConnectingWaitText;

// The one shared wait window; null until first used.
extern QPointer<TFormProgress> ProgressForm;

// Shows the text; with paintNow (for work that keeps the event loop waiting) it returns once the
// window is drawn on the screen (or after a second when the window system does not put it there).
void ShowProgressForm(const QString &Text, bool PaintNow = true);
// Lets the wait window tell of every wait for a connection being made (see
// TFormProgress::ConnectionWaitGoesOn), also where no wait text is up.
void WatchConnectionWaits();
// Whether the window system shows the window, so that what is drawn into it is seen.
bool IsOnScreen(const QWidget *Window);
void HideProgressForm();
