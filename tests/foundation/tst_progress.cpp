#include "frmProgress.h"
#include "frmSTDAbout.h"
#include "quellomarctrls.h"
#include "zGlobals.h"
#include "zProgress.h"
#include "zQVRException.h"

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
        QCOMPARE(ProgressForm.data(), first.data());
        QCOMPARE(ProgressForm->Message(), QStringLiteral("Loading users."));
        HideWaitMessage();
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
        HideWaitMessage();
        struct TPaints : QObject
        {
            int Count = 0;
            bool eventFilter(QObject *, QEvent *event) override
            {
                Count += event->type() == QEvent::Paint;
                return false;
            }
        } paints;
        ProgressForm->installEventFilter(&paints);
        ShowWaitMessage(QStringLiteral("Validating user name/password."));
        QVERIFY(IsOnScreen(ProgressForm));
        QVERIFY(paints.Count > 0);
        ProgressForm->removeEventFilter(&paints);
        HideWaitMessage();
        QVERIFY(!IsOnScreen(nullptr));
    }

    void waitTextLayout()
    {
        ShowWaitMessage(QString(QStringLiteral("Collecting database names. Please wait.... ")).repeated(20));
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
            throw EQVRException(QStringLiteral("failed"));
        } catch (const EQVRException &) {
        }
        QVERIFY(!ProgressForm->isVisible());
    }

    void aboutBoxReadsNameAndVersion()
    {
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
