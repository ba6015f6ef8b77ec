// The main window on a desktop whose window manager draws frames: the X server and window manager
// that tools/test-servers.sh starts (Xvfb at 1366 x 768 with openbox, CORVANTHE_DESKTOP_DISPLAY).
// Each run of the window is a process of its own, as the program's runs are, started from this
// test with the scale of that run (QT_SCALE_FACTOR); the runs share the test's registry.

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QRect>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QTest>
#include <QTextStream>

#include "Main.h"
#include "TestServers.h"
#include "frmSTDSplash.h"
#include "zDialogs.h"
#include "zGlobals.h"
#include "zGraphicUtils.h"
#include "zMiscUtils.h"
#include "zRegistryUtils.h"
#include "zSecretStore.h"

namespace {

const char RunSwitch[] = "--run-main-window";
const QString ProgramKey = QStringLiteral("SOFTWARE\\Quellomar\\Quellomar Corvanthe V1");

QString Rect(const QRect &R)
{
    return QStringLiteral("%1 %2 %3 %4").arg(R.x()).arg(R.y()).arg(R.width()).arg(R.height());
}

QRect RectFrom(const QString &Text)
{
    const QStringList parts = Text.split(u' ');
    return parts.size() == 4 ? QRect(parts[0].toInt(), parts[1].toInt(), parts[2].toInt(), parts[3].toInt()) : QRect();
}

// A whole button shown inside the window; with Scroll, after the command groups were scrolled to it.
bool ButtonShown(TFormMain &Window, QPushButton *Button, bool Scroll)
{
    if (Scroll)
        Window.sbTabs->ensureWidgetVisible(Button, 0, 0);
    QApplication::processEvents();
    return Button->visibleRegion().boundingRect() == Button->rect()
           && Window.rect().contains(QRect(Button->mapTo(&Window, QPoint(0, 0)), Button->size()));
}

// The window manager answers a move or resize in steps of its own; what is measured is where the
// window ends up, once its frame has stayed put for a while.
void WaitUntilSettled(QWidget &Window)
{
    QRect last = Window.frameGeometry();
    int unchanged = 0;
    for (int i = 0; i < 100 && unchanged < 6; ++i) {
        QTest::qWait(50);
        const QRect now = Window.frameGeometry();
        unchanged = now == last ? unchanged + 1 : 0;
        last = now;
    }
}

// One run of the program's main window, as a process of its own. It waits for the window
// manager's frame and then for the window to sit inside the screen, and prints what it found as
// "name value" lines; with "smallest" it then makes the window as small as it goes. Closing the
// window stores its bounds, as a run of the program does.
int RunMainWindow(const QString &Action)
{
    SplashInterval = 0;
    SetAppFolder(qEnvironmentVariable("CORVANTHE_BUILD_DIR") + u'/');
    SetSecretStore(std::make_unique<TQVRMemorySecretStore>());
    SetMessageDialogHook([](const QString &, const QString &, const QString &, int) { return int(mrOk); });
    QTextStream out(stdout);
    TFormMain window;
    window.show();
    if (!QTest::qWaitFor([&window] { return window.AfterFirstShowDone(); }, 20000))
        return 2;
    const bool framed = QTest::qWaitFor([&window] { return !WindowFrameMargins(&window).isNull(); }, 5000);
    const auto area = [&window] { return window.screen()->availableGeometry(); };
    (void)QTest::qWaitFor([&] { return area().contains(window.frameGeometry()); }, 3000);
    WaitUntilSettled(window);
    out << "framed " << (framed ? 1 : 0) << '\n';
    out << "frame " << Rect(window.frameGeometry()) << '\n';
    out << "client " << Rect(window.geometry()) << '\n';
    out << "area " << Rect(area()) << '\n';
    out << "minimum " << Rect(QRect(QPoint(0, 0), window.minimumSize())) << '\n';
    if (Action == QLatin1String("smallest")) {
        window.resize(1, 1);
        (void)QTest::qWaitFor([&] { return window.size() == window.minimumSize(); }, 3000);
        (void)QTest::qWaitFor([&] { return area().contains(window.frameGeometry()); }, 3000);
        WaitUntilSettled(window);
        out << "smallest frame " << Rect(window.frameGeometry()) << '\n';
        int whole = 0;
        int reached = 0;
        for (QPushButton *button : {window.bRepositoryConfiguration, window.bManageUsers, window.bManageProjects,
                                    window.bChangeAdminPassword}) {
            whole += ButtonShown(window, button, false) ? 1 : 0;
            reached += ButtonShown(window, button, true) ? 1 : 0;
        }
        out << "buttons shown " << whole << '\n';
        out << "buttons reached " << reached << '\n';
    }
    out.flush();
    window.close();
    return 0;
}

} // namespace

class TestDesktop : public QObject
{
    Q_OBJECT

private:
    QString FDisplay;
    // The lines of one run of the main window at a scale.
    QMap<QString, QString> Run(const QString &Scale, const QString &Action = QString());
    void ClearRegistry();
    void StoreBounds(const QRect &Bounds);
    QRect StoredBounds();

private slots:
    void initTestCase();
    void init() { ClearRegistry(); }

    void frameInsideScreen_data();
    void frameInsideScreen();
    void largerScaleDoesNotShrinkTheNextRun();
    void smallestWindowShowsEveryButton_data();
    void smallestWindowShowsEveryButton();
};

void TestDesktop::initTestCase()
{
    FDisplay = qEnvironmentVariable("CORVANTHE_DESKTOP_DISPLAY");
    if (FDisplay.isEmpty())
        SKIP_OR_FAIL(QStringLiteral("CORVANTHE_DESKTOP_DISPLAY is not set (tools/test-servers.sh start)"));
    QVERIFY(QFileInfo::exists(qEnvironmentVariable("CORVANTHE_BUILD_DIR") + QStringLiteral("/definitions")));
    AppRegistryKey = ProgramKey;
}

void TestDesktop::ClearRegistry()
{
    TRegistry registry;
    registry.DeleteKey(u'\\' + ProgramKey);
}

void TestDesktop::StoreBounds(const QRect &Bounds)
{
    TRegistry registry;
    QVERIFY(registry.OpenKey(u'\\' + ProgramKey, true));
    registry.WriteInteger(QStringLiteral("mainformleft"), Bounds.x());
    registry.WriteInteger(QStringLiteral("mainformtop"), Bounds.y());
    registry.WriteInteger(QStringLiteral("mainformwidth"), Bounds.width());
    registry.WriteInteger(QStringLiteral("mainformheight"), Bounds.height());
}

QRect TestDesktop::StoredBounds()
{
    TRegistry registry;
    if (!registry.OpenKey(u'\\' + ProgramKey, false))
        return QRect();
    return QRect(registry.ReadInteger(QStringLiteral("mainformleft")), registry.ReadInteger(QStringLiteral("mainformtop")),
                 registry.ReadInteger(QStringLiteral("mainformwidth")),
                 registry.ReadInteger(QStringLiteral("mainformheight")));
}

QMap<QString, QString> TestDesktop::Run(const QString &Scale, const QString &Action)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("DISPLAY"), FDisplay);
    environment.insert(QStringLiteral("QT_SCALE_FACTOR"), Scale);
    // Under AddressSanitizer: what it finds in the X11 libraries is theirs, not ours.
    if (environment.contains(QStringLiteral("ASAN_OPTIONS")))
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
                           environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":suppressions=")
                               + qEnvironmentVariable("CORVANTHE_SOURCE_DIR") + QStringLiteral("/tools/asan-x11.supp"));
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(RunSwitch), Action});
    QMap<QString, QString> found;
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        process.kill();
        process.waitForFinished();
        found.insert(QStringLiteral("failed"), QString::number(process.exitCode()));
        return found;
    }
    for (const QString &line : QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts)) {
        const qsizetype split = line.lastIndexOf(QRegularExpression(QStringLiteral("[a-z] ")));
        found.insert(line.left(split + 1), line.mid(split + 2));
    }
    return found;
}

void TestDesktop::frameInsideScreen_data()
{
    QTest::addColumn<QString>("scale");
    QTest::addColumn<QRect>("stored"); // null: nothing stored
    for (const char *scale : {"1", "1.5"}) {
        QTest::addRow("%s, first run", scale) << QString::fromLatin1(scale) << QRect();
        // Left and top below 0 are read as 0: the client area's corner at the screen's.
        QTest::addRow("%s, at the corner", scale) << QString::fromLatin1(scale) << QRect(0, 0, 640, 480);
        QTest::addRow("%s, at the bottom right", scale) << QString::fromLatin1(scale) << QRect(1000, 600, 640, 480);
    }
}

// Once the window manager has framed the window, the whole frame lies inside the free area.
void TestDesktop::frameInsideScreen()
{
    QFETCH(QString, scale);
    QFETCH(QRect, stored);
    if (!stored.isNull())
        StoreBounds(stored);
    const QMap<QString, QString> run = Run(scale);
    QCOMPARE(run.value(QStringLiteral("failed")), QString());
    QCOMPARE(run.value(QStringLiteral("framed")), QStringLiteral("1"));
    const QRect frame = RectFrom(run.value(QStringLiteral("frame")));
    const QRect area = RectFrom(run.value(QStringLiteral("area")));
    QVERIFY2(area.contains(frame), qPrintable(QStringLiteral("frame %1 in %2").arg(Rect(frame), Rect(area))));
    // A window that fits keeps its size, or the smallest one that shows all its buttons.
    const QRect client = RectFrom(run.value(QStringLiteral("client")));
    const QSize wanted = stored.size().expandedTo(RectFrom(run.value(QStringLiteral("minimum"))).size());
    if (!stored.isNull() && wanted.width() + frame.width() - client.width() <= area.width()
        && wanted.height() + frame.height() - client.height() <= area.height())
        QCOMPARE(client.size(), wanted);
}

// The bounds stored by a run whose screen has less room (a larger scale) are the ones asked for,
// not those the smaller room forced.
void TestDesktop::largerScaleDoesNotShrinkTheNextRun()
{
    StoreBounds(QRect(100, 120, 1000, 600));
    const QMap<QString, QString> first = Run(QStringLiteral("1"));
    const QRect before = RectFrom(first.value(QStringLiteral("client")));
    QCOMPARE(before.size(), QSize(1000, 600));
    const QMap<QString, QString> scaled = Run(QStringLiteral("1.5"));
    QVERIFY(RectFrom(scaled.value(QStringLiteral("client"))).height() < 600);
    QCOMPARE(StoredBounds().size(), QSize(1000, 600));
    const QMap<QString, QString> after = Run(QStringLiteral("1"));
    QCOMPARE(RectFrom(after.value(QStringLiteral("client"))), before);
}

void TestDesktop::smallestWindowShowsEveryButton_data()
{
    QTest::addColumn<QString>("scale");
    QTest::addColumn<int>("shown"); // buttons shown whole without scrolling
    QTest::newRow("100 %") << QStringLiteral("1") << 4;
    // The screen has no room for all four at once: the commands scroll, the window stays inside.
    QTest::newRow("150 %") << QStringLiteral("1.5") << -1;
}

void TestDesktop::smallestWindowShowsEveryButton()
{
    QFETCH(QString, scale);
    QFETCH(int, shown);
    const QMap<QString, QString> run = Run(scale, QStringLiteral("smallest"));
    QCOMPARE(run.value(QStringLiteral("failed")), QString());
    const QRect frame = RectFrom(run.value(QStringLiteral("smallest frame")));
    const QRect area = RectFrom(run.value(QStringLiteral("area")));
    QVERIFY2(area.contains(frame), qPrintable(QStringLiteral("frame %1 in %2").arg(Rect(frame), Rect(area))));
    if (shown >= 0)
        QCOMPARE(run.value(QStringLiteral("buttons shown")).toInt(), shown);
    QCOMPARE(run.value(QStringLiteral("buttons reached")), QStringLiteral("4"));
}

int main(int argc, char **argv)
{
    const int run = argc == 3 && qstrcmp(argv[1], RunSwitch) == 0;
    QApplication app(argc, argv);
    if (run) {
        AppRegistryKey = ProgramKey;
        return RunMainWindow(QString::fromLocal8Bit(argv[2]));
    }
    TestDesktop test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_desktop.moc"
