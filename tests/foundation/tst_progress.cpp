/*
 * GUI tests of the shared wait window ProgressForm and of the about box. ProgressForm is one
 * global that ShowWaitMessage creates on first use and later calls reuse, so the cases share it;
 * Qt Test runs the slots in declaration order, and the first case relies on no window existing
 * yet. The cancellation case opens a database connection against a local server, and a timer fired
 * from inside the wait records what the window shows and then cancels. Each case hides the window
 * again so that the next case starts with it hidden.
 */
#include "frmProgress.h"
#include "frmSTDAbout.h"
#include "quellomarctrls.h"
#include "zGlobals.h"
#include "zProgress.h"
#include "zQVRException.h"
#include "zQtSqlConnection.h"

#include "SilentServer.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTimer>
#include <memory>

#include <QLabel>
#include <QTest>
#include <QEvent>
#include <QPointer>
#include <QRect>
#include <QSize>

class TestProgress : public QObject
{
    Q_OBJECT
private slots:
    void hideBeforeAnyShowDoesNothing()
    {
        // This only holds while no earlier case has shown a wait message.
        QVERIFY(!ProgressForm);
        HideWaitMessage();
        QVERIFY(!ProgressForm);
    }

    void oneWindowShowsTheLatestText()
    {
        ShowWaitMessage(QStringLiteral("Validating user name/password."));
        QPointer<TFormProgress> first = ProgressForm;
        QVERIFY(first);
        QVERIFY(first->isVisible());
        QVERIFY(first->Animating());
        ShowWaitMessage(QStringLiteral("Loading users."));
        // A second show reuses the same window and replaces its text.
        QCOMPARE(ProgressForm.data(), first.data());
        QCOMPARE(ProgressForm->Message(), QStringLiteral("Loading users."));
        HideWaitMessage();
        // Hiding keeps the object alive; only its visibility and animation stop.
        QVERIFY(ProgressForm);
        QVERIFY(!ProgressForm->isVisible());
        QVERIFY(!ProgressForm->Animating());

        // Kept for the next use.
        ShowWaitMessage(QStringLiteral("Loading Projects."));
        QCOMPARE(ProgressForm.data(), first.data());
        QVERIFY(ProgressForm->isVisible());
        HideWaitMessage();
    }

    void waitTextIsDrawnBeforeTheWorkStarts()
    {
        // The work after ShowWaitMessage blocks the event loop: whatever is not on the screen
        // when it returns stays blank until the work is done.
        ShowWaitMessage(QStringLiteral("first"));
        // A show and hide first, so that ProgressForm exists and the filter can be installed
        // before the show that is measured.
        HideWaitMessage();
        struct TPaints : QObject
        {
            int Count = 0;
            bool eventFilter(QObject *, QEvent *event) override
            {
                // The bool adds 1 for each paint event; returning false lets the event go on to
                // the window.
                Count += event->type() == QEvent::Paint;
                return false;
            }
        } paints;
        ProgressForm->installEventFilter(&paints);
        ShowWaitMessage(QStringLiteral("Validating user name/password."));
        QVERIFY(IsOnScreen(ProgressForm));
        // Paint events counted by the time ShowWaitMessage returns show that it draws before
        // handing control back.
        QVERIFY(paints.Count > 0);
        ProgressForm->removeEventFilter(&paints);
        HideWaitMessage();
        QVERIFY(!IsOnScreen(nullptr));
    }

    void waitTextLayout()
    {
        // The text is repeated 20 times, so it is far longer than one line.
        ShowWaitMessage(QString(QStringLiteral("Collecting database names. Please wait.... ")).repeated(20));
        // The window keeps its fixed size however long the text is, and the label wraps the text
        // within its geometry.
        QCOMPARE(ProgressForm->size(), QSize(487, 80));
        QCOMPARE(ProgressForm->Label1->geometry(), QRect(74, 18, 401, 51));
        QVERIFY(ProgressForm->Label1->wordWrap());
        HideWaitMessage();
    }

    void scopedWaitTextHidesWhenWorkFails()
    {
        try {
            TWaitMessage wait(QStringLiteral("Testing connection to x."));
            QVERIFY(ProgressForm->isVisible());
            // The exception unwinds the scope, and TWaitMessage's destructor hides the window.
            throw EQVRException(QStringLiteral("failed"));
        } catch (const EQVRException &) {
        }
        QVERIFY(!ProgressForm->isVisible());
    }

    // A connection that takes a while offers Cancel in the wait window, also above a modal dialog
    // that waits for it; Escape anywhere, or Cancel, ends the wait at once with the cancelled
    // outcome, and meanwhile no other window takes the user's input.
    void longConnectionWaitCanBeCancelled_data()
    {
        QTest::addColumn<bool>("Escape");
        QTest::addColumn<bool>("WaitText");
        QTest::newRow("Cancel clicked") << false << true;
        QTest::newRow("Escape pressed") << true << true;
        // A connection made without a wait text shows the window of its own.
        QTest::newRow("no wait text, Escape") << true << false;
    }
    void longConnectionWaitCanBeCancelled()
    {
        QFETCH(bool, Escape);
        QFETCH(bool, WaitText);
        auto server = std::make_unique<TSilentServer>(false);
        QVERIFY(server->Port > 0);
        QDialog dialog;
        auto *edit = new QLineEdit(&dialog);
        // An application-modal dialog with a focused edit, so the test can check that the wait,
        // not the dialog, takes the keys.
        dialog.setWindowModality(Qt::ApplicationModal);
        dialog.show();
        QApplication::setActiveWindow(&dialog);
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        edit->setFocus();

        TQtSqlConnection connection{TNativeProvider::PostgreSQL};
        connection.SetHost(QStringLiteral("127.0.0.1"));
        connection.SetPort(server->Port);
        connection.SetDatabase(QStringLiteral("repository"));
        connection.SetUserName(QStringLiteral("someone"));
        // A 30-second timeout is far above the 3000 ms limit checked below, so only the cancel can
        // end Open in time.
        connection.SetConnectTimeout(30);
        WatchConnectionWaits();
        if (WaitText)
            ShowWaitMessage(QStringLiteral("Testing connection to repository on 127.0.0.1."));
        QStringList seen;
        // This fires after 800 ms, while Open is waiting. It records the window's text and whether
        // Cancel shows, types X into the dialog, which must not reach the edit, and then presses
        // Escape or clicks the centre of Cancel.
        QTimer::singleShot(800, [&] {
            seen << (ProgressForm->isVisible() ? ProgressForm->Message() : QStringLiteral("no window"))
                 << (ProgressForm->bCancel->isVisible() ? QStringLiteral("Cancel") : QStringLiteral("no Cancel"));
            QTest::keyClick(dialog.windowHandle(), Qt::Key_X);
            if (Escape)
                QTest::keyClick(dialog.windowHandle(), Qt::Key_Escape);
            else
                QTest::mouseClick(ProgressForm->windowHandle(), Qt::LeftButton, {},
                                  ProgressForm->bCancel->geometry().center());
        });
        QElapsedTimer waited;
        waited.start();
        QString outcome;
        try {
            connection.Open();
        } catch (const EQVRCancelled &e) {
            outcome = e.Message();
        } catch (const std::exception &e) {
            outcome = QString::fromUtf8(e.what());
        }
        const qint64 elapsed = waited.elapsed();
        QCOMPARE(seen, (QStringList{WaitText ? QStringLiteral("Testing connection to repository on 127.0.0.1.")
                                             : ConnectingWaitText,
                                    QStringLiteral("Cancel")}));
        QCOMPARE(outcome, ConnectCancelledText);
        // The elapsed time goes into the failure message.
        QVERIFY2(elapsed < 3000, qPrintable(QString::number(elapsed)));
        QVERIFY(!connection.Connected());
        // An empty edit shows that the X typed during the wait was kept from the dialog.
        QCOMPARE(edit->text(), QString());
        QVERIFY(dialog.isVisible());
        // The window is as before: no Cancel, and up only while its caller's wait text is.
        QVERIFY(!ProgressForm->bCancel->isVisible());
        QCOMPARE(ProgressForm->size(), QSize(487, 80));
        // The window stays up only when the caller had shown its own wait text.
        QCOMPARE(ProgressForm->isVisible(), WaitText);
        HideWaitMessage();
        // After the wait the dialog takes its keys again.
        QTest::keyClick(dialog.windowHandle(), Qt::Key_X);
        // The same key now reaches the edit, so input is back with the dialog.
        QCOMPARE(edit->text(), QStringLiteral("x"));
        server.reset();
        // After the server is destroyed, this waits up to 20 s until no connection open is counted
        // as under way.
        QTRY_COMPARE_WITH_TIMEOUT(TQtSqlConnection::OpensUnderWay(), 0, 20000);
    }

    void aboutBoxReadsNameAndVersion()
    {
        // The about box builds its title line from these globals, joining name and version with
        // two spaces.
        AppName = QStringLiteral("Quellomar Corvanthe");
        AppVersion = QStringLiteral("1.0.2");
        TFormSTDAbout about(nullptr);
        about.show();
        QCOMPARE(about.windowTitle(), QStringLiteral("About"));
        QCOMPARE(about.lApplication->text(), QStringLiteral("Quellomar Corvanthe  1.0.2"));
        QCOMPARE(about.size(), QSize(456, 199));
        QCOMPARE(about.QVRURLLabel1->URL(), QStringLiteral("https://") + QString::fromLatin1(MakerWebAddress));
        about.bClose->click();
        QVERIFY(!about.isVisible());
    }
};

QTEST_MAIN(TestProgress)
#include "tst_progress.moc"
