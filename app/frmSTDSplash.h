#pragma once

// The splash window: the program's picture with its version, shown modally while the main window
// is being made, until its timer closes it.

#include <QColor>
#include <QDialog>
#include <QPixmap>
#include <QString>

class QLabel;
class QTimer;

class TFormSTDSplash : public QDialog
{
    Q_OBJECT
public:
    // A null picture leaves the white form with its version only.
    TFormSTDSplash(QWidget *Owner, const QString &Version, const QPixmap &Picture);

    QLabel *Image = nullptr;
    QLabel *lVersion = nullptr;
    QTimer *Timer = nullptr;

protected:
    void showEvent(QShowEvent *Event) override;

private:
    void TimerTimer();
};

// How long the splash window stays, in milliseconds. Tests and scripted runs shorten it; 0 closes
// the window as soon as the event loop runs.
extern int SplashInterval;

// Shows the splash window modally until its timer closes it, then frees it.
void ShowSplash(const QString &Version, const QPixmap &Picture);

// The program's own splash picture, drawn at the splash window's size.
QPixmap DrawSplashPicture();

// "RRGGBB" with an optional "#" before it; a pair that is no hexadecimal number raises.
QColor HexToColor(const QString &Text);
