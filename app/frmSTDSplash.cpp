/*
 * Draws the splash picture with QPainter and shows it in a frameless splash dialog that closes
 * itself after SplashInterval milliseconds. ShowSplash builds the dialog on the stack, shows it
 * application-modal and runs a local event loop that quits when the dialog finishes. The dialog's
 * timer starts only in showEvent, and its first timeout stops it and rejects the dialog.
 * HexToColor turns six hex digits, with an optional leading '#', into a colour and throws
 * EQVRException on a bad pair.
 */
#include "frmSTDSplash.h"

#include "zGraphicUtils.h"
#include "zQVRException.h"

#include <QEventLoop>
#include <QFont>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

namespace {

constexpr int SplashWidth = 485;
constexpr int SplashHeight = 305;

// mid returns fewer than two characters near the end of the text, so a text shorter than six
// digits gives a short pair and is refused here.
int HexPair(const QString &Text, int Index)
{
    const QString pair = Text.mid(Index, 2);
    bool ok = false;
    const int value = pair.toInt(&ok, 16);
    // Only the two digits themselves count: no signs, blanks or a short pair.
    if (!ok || pair.size() != 2 || !pair[0].isLetterOrNumber() || !pair[1].isLetterOrNumber())
        throw EQVRException(QStringLiteral("'$%1' is not a valid integer value").arg(pair));
    return value;
}

} // namespace

// A negative value is raised to 0 where the timer is made, so the splash then closes at the first
// timeout once the loop runs.
int SplashInterval = 5000;

// Only the first six digits are read: "#1A2B3C99" gives the same colour as "1A2B3C".
QColor HexToColor(const QString &Text)
{
    const QString digits = Text.startsWith(QLatin1Char('#')) ? Text.mid(1) : Text;
    return QColor(HexPair(digits, 0), HexPair(digits, 2), HexPair(digits, 4));
}

QPixmap DrawSplashPicture()
{
    QPixmap picture(SplashWidth, SplashHeight);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);

    const QColor brand = HexToColor(QStringLiteral("204288"));
    QLinearGradient band(0, 0, SplashWidth, 0);
    band.setColorAt(0, brand);
    band.setColorAt(1, brand.lighter(170));
    // The band covers the top 118 pixels across the full width, shading from the brand colour to a
    // lighter tone.
    painter.fillRect(QRect(0, 0, SplashWidth, 118), band);

    // Five stacked tables: the repository's mark.
    painter.setPen(QPen(Qt::white, 2));
    // Each table sits 9 px right of and 11 px below the one before it; the fifth is white and
    // drawn last, so it lies on top, spanning x 64 to 120 and y 66 to 96, where the two
    // brand-coloured lines below fall.
    for (int i = 0; i < 5; ++i) {
        const QRectF table(28 + i * 9, 22 + i * 11, 56, 30);
        painter.setBrush(i == 4 ? QColor(Qt::white) : brand.lighter(120 + i * 12));
        painter.drawRoundedRect(table, 4, 4);
    }
    painter.setPen(QPen(brand, 2));
    painter.drawLine(QPointF(68, 80), QPointF(120, 80));
    painter.drawLine(QPointF(68, 88), QPointF(110, 88));

    painter.setPen(Qt::white);
    QFont title(QStringLiteral("Sans Serif"));
    title.setPixelSize(30);
    title.setBold(true);
    painter.setFont(title);
    painter.drawText(QRect(150, 22, SplashWidth - 160, 40), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("Quellomar"));
    title.setBold(false);
    title.setPixelSize(26);
    painter.setFont(title);
    painter.drawText(QRect(150, 60, SplashWidth - 160, 40), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("Corvanthe"));

    QFont text(QStringLiteral("Sans Serif"));
    text.setPixelSize(14);
    painter.setFont(text);
    painter.setPen(brand);
    painter.drawText(QRect(28, 140, SplashWidth - 56, 60), Qt::AlignLeft | Qt::TextWordWrap,
                     QStringLiteral("Administration of the shared model repository: users, rights, "
                                    "projects and permissions."));
    painter.setPen(QPen(brand.lighter(160), 1));
    // The divider lies 48 px above the bottom, above the version label placed in the constructor.
    painter.drawLine(28, SplashHeight - 48, SplashWidth - 28, SplashHeight - 48);
    return picture;
}

TFormSTDSplash::TFormSTDSplash(QWidget *Owner, const QString &VersionText, const QPixmap &Picture)
    : QDialog(Owner, Qt::SplashScreen | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("FormSTDSplash"));
    setFixedSize(SplashWidth, SplashHeight);
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);

    Image = new QLabel(this);
    Image->setObjectName(QStringLiteral("Image"));
    Image->setGeometry(0, 0, SplashWidth, SplashHeight);
    // With a null picture the label stays empty and the white palette shows through.
    if (!Picture.isNull())
        Image->setPixmap(Picture);

    lVersion = new QLabel(this);
    lVersion->setObjectName(QStringLiteral("lVersion"));
    QFont versionFont = lVersion->font();
    versionFont.setPixelSize(13);
    lVersion->setFont(versionFont);
    QPalette versionColour = lVersion->palette();
    versionColour.setColor(QPalette::WindowText, HexToColor(QStringLiteral("204288")));
    lVersion->setPalette(versionColour);
    lVersion->setAlignment(Qt::AlignRight | Qt::AlignBottom);
    lVersion->setText(QStringLiteral("Version ") + VersionText);
    // The label's right edge is 8 px inside the window's right edge and its bottom 8 px above the
    // window's bottom, below the drawn divider.
    lVersion->setGeometry(SplashWidth - 208, SplashHeight - 32, 200, 24);

    CenterControl(this);

    Timer = new QTimer(this);
    Timer->setObjectName(QStringLiteral("Timer"));
    // Although the timer repeats, TimerTimer stops it at the first timeout, so done runs once.
    Timer->setSingleShot(false);
    Timer->setInterval(qMax(0, SplashInterval));
    connect(Timer, &QTimer::timeout, this, &TFormSTDSplash::TimerTimer);
}

void TFormSTDSplash::showEvent(QShowEvent *Event)
{
    QDialog::showEvent(Event);
    // The time counts from the moment the window is on the screen, so that it is never closed
    // before it was shown.
    Timer->start();
}

void TFormSTDSplash::TimerTimer()
{
    Timer->stop();
    done(QDialog::Rejected);
}

void ShowSplash(const QString &Version, const QPixmap &Picture)
{
    TFormSTDSplash splash(nullptr, Version, Picture);
    splash.setWindowModality(Qt::ApplicationModal);
    // A loop of our own rather than exec(): a short timer may fire while the window is still
    // being shown, and the window must then not wait for a close that has already happened.
    QEventLoop loop;
    QObject::connect(&splash, &QDialog::finished, &loop, &QEventLoop::quit);
    splash.show();
    // done hides the dialog, so a splash that finished while it was being shown is not visible,
    // and the loop, which nothing would then quit, is skipped.
    if (splash.isVisible())
        loop.exec(QEventLoop::DialogExec);
}
