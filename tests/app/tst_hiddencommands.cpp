/*
 * Opens the main window once for all cases, after setting the splash delay to zero, answering
 * every message box with OK through a hook, using an in-memory secret store and turning off any
 * proxy. Each case then triggers a menu item that stays invisible and checks that its command
 * still runs.
 */
#include "Main.h"
#include "frmCheckForUpdates.h"
#include "frmManageDBConnections.h"
#include "frmSTDSplash.h"
#include "zDialogs.h"
#include "zGlobals.h"
#include "zGrid.h"
#include "zMiscUtils.h"
#include "zRegistryUtils.h"
#include "zSecretStore.h"
#include "zStoredDBConnection.h"

#include <QAction>
#include <QNetworkProxy>
#include <QTcpServer>
#include <QTest>
#include <QFile>
#include <QTimer>

#include <memory>

// The main window's connection manager and update check: hidden from the user, but their menu
// commands run the dialogs all the same.
class TestHiddenCommands : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        SplashInterval = 0;
        const QString buildDir = qEnvironmentVariable("CORVANTHE_BUILD_DIR");
        QVERIFY(!buildDir.isEmpty());
        SetAppFolder(buildDir + u'/');
        SetMessageDialogHook([](const QString &, const QString &, const QString &, int) { return int(mrOk); });
        SetSecretStore(std::make_unique<TQVRMemorySecretStore>());
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
        FWindow = std::make_unique<TFormMain>();
        FWindow->show();
        // Waits up to 20 seconds for the window's work after its first show before any case
        // touches its menus.
        QVERIFY(QTest::qWaitFor([this] { return FWindow->AfterFirstShowDone(); }, 20000));
    }

    void cleanupTestCase()
    {
        // The window goes while the hook still answers any box with OK.
        FWindow.reset();
        SetMessageDialogHook({});
    }

    void itemsStayHidden()
    {
        QVERIFY(!FWindow->mnuTools->menuAction()->isVisible());
        QVERIFY(!FWindow->mnuCheckForUpdates->isVisible());
    }

    // OK writes the edited copy to the user's file and reads it into the window's list.
    void manageConnectionsCommand()
    {
        QFile::remove(FWindow->DBConnections->UserFileName);
        bool shown = false;
        // trigger() returns only once the modal dialog closes, so this zero timer fires inside
        // that dialog's loop and finds the form as the active modal widget.
        QTimer::singleShot(0, this, [&shown] {
            auto *form = qobject_cast<TFormManageDBConnections *>(QApplication::activeModalWidget());
            if (!form)
                return;
            shown = true;
            // The user file was removed first, so one press of the add button leaves exactly one
            // connection, named "Database Connection 1".
            form->GridButtonClick(form->Grid->Button(gbAdd));
            form->done(mrOk);
        });
        FWindow->mnuManageDBConnections->trigger();
        QVERIFY(shown);
        QCOMPARE(FWindow->DBConnections->Count(), 1);
        QCOMPARE(FWindow->DBConnections->Items(0)->GetName(), QStringLiteral("Database Connection 1"));
        QVERIFY(QFile::exists(FWindow->DBConnections->UserFileName));
        QFile::remove(FWindow->DBConnections->UserFileName);
    }

    // The forced check of the menu ends in the window; it never stores the time of a check.
    void checkForUpdatesCommand()
    {
        // Port 0 lets the system pick a free local port; the server never accepts, and the last
        // check expects no connection waiting on it.
        QTcpServer plain;
        QVERIFY(plain.listen(QHostAddress::LocalHost, 0));
        RegWriteString(AppRegistryKey, UpdateCheckAddressValue,
                       QStringLiteral("http://127.0.0.1:%1/cfu/").arg(plain.serverPort()));
        FWindow->mnuCheckForUpdates->trigger();
        QTRY_VERIFY(UpdateCheckWindow());
        QVERIFY(UpdateCheckWindow()->HtmlViewer->toPlainText().contains(QStringLiteral("could not be reached")));
        UpdateCheckWindow()->bCancel->click();
        // Waits for the cancelled check to stop before reading the stored date, which must stay
        // empty.
        QTRY_VERIFY(!UpdateCheckRunning());
        QCOMPARE(ReadUpdatesCheckDate(AppRegistryKey), QString());
        QVERIFY(!plain.hasPendingConnections());
    }

private:
    std::unique_ptr<TFormMain> FWindow;
};

QTEST_MAIN(TestHiddenCommands)
#include "tst_hiddencommands.moc"
