#include "zApplication.h"
#include "zDialogs.h"
#include "zQVRException.h"

#include <QTimer>
#include <QTest>
#include <QCoreApplication>
#include <QEvent>

namespace {

// An object whose handler fails the way a command of the program fails.
class TFailingReceiver : public QObject
{
public:
    int Handled = 0;
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::User) {
            ++Handled;
            throw EQVRException(QStringLiteral("Cannot connect to the repository."));
        }
        if (event->type() == QEvent::Type(QEvent::User + 1)) {
            ++Handled;
            throw 42;
        }
        return QObject::event(event);
    }
};

} // namespace

// The last catch: nothing that a handler throws crosses Qt's event loop; the user sees the
// message and the program carries on.
class TestApplication : public QObject
{
    Q_OBJECT
private slots:
    void failuresEndInTheErrorBox()
    {
        QStringList shown;
        SetMessageDialogHook([&shown](const QString &, const QString &, const QString &message, int kind) {
            shown << QStringLiteral("%1:%2").arg(kind).arg(message);
            return 1;
        });
        TFailingReceiver receiver;
        QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User));
        QCoreApplication::postEvent(&receiver, new QEvent(QEvent::Type(QEvent::User + 1)));
        QCoreApplication::processEvents();
        // The loop still runs after both failures.
        bool ranAfterwards = false;
        QTimer::singleShot(0, [&ranAfterwards] { ranAfterwards = true; });
        QTRY_VERIFY(ranAfterwards);
        SetMessageDialogHook(nullptr);
        QCOMPARE(receiver.Handled, 2);
        QCOMPARE(shown, QStringList({QStringLiteral("3:Cannot connect to the repository."),
                                     QStringLiteral("3:An unexpected error occurred.")}));
    }
};

int main(int argc, char *argv[])
{
    TQVRApplication app(argc, argv);
    TestApplication test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_application.moc"
