/*
 * Tests the base forms of the program: where a form is placed on screen, how the button row is
 * laid out, the tab order, the order in which a modal dialog loads, refuses or saves its controls,
 * how each form class stores its position in the registry, and the memo editor. FMain is shown
 * once and serves as both the owner of every dialog and the main form. A message-dialog hook
 * records each error box as "kind:message" in FErrors instead of showing it. Every test starts
 * with the registry key under TestKey deleted, so any stored position comes from the test itself.
 * Modal dialogs are driven by timers that WhenShown queues before ShowModal starts its loop.
 */
#include "frmMemoDialog.h"
#include "frmSTDDialog.h"
#include "frmSimple.h"
#include "zDialogs.h"
#include "zGlobals.h"
#include "zQVRException.h"
#include "zRegistryUtils.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QTimer>
#include <QTest>
#include <QCoreApplication>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <functional>

namespace {

// initTestCase sets AppRegistryKey to this key, so all stored form positions land here, and init
// deletes it before every test so that nothing carries over between tests.
const QString TestKey = QStringLiteral("SOFTWARE\\Quellomar\\Base forms test");

// Runs an action on the modal dialog once it is up and what it posted to itself has run.
template <class TForm>
void WhenShown(const std::function<void(TForm *)> &action)
{
    // The outer zero-delay timer fires once the modal loop runs. The inner one waits one more
    // pass, so events the dialog posted to itself while showing, such as AfterShow, have already
    // run. WhenShown must be called before ShowModal, because ShowModal does not return until the
    // dialog closes.
    QTimer::singleShot(0, [action] {
        QTimer::singleShot(0, [action] {
            // If the active modal widget is not a TForm, QVERIFY records the failure and returns
            // from this lambda only, so the action is not run.
            auto *form = qobject_cast<TForm *>(QApplication::activeModalWidget());
            QVERIFY(form);
            action(form);
        });
    });
}

// A dialog whose check of the input refuses the first OK.
class TFormProbe : public TFormSTDDialog
{
    Q_OBJECT
public:
    // The counters let the tests check how often each hook ran. RefuseOnce makes the first
    // SaveControls throw, which the tests expect to show an error and keep the dialog open.
    // FailLoad makes LoadControls throw before the form is shown.
    explicit TFormProbe(QWidget *owner) : TFormSTDDialog(owner)
    {
        // eName is placed on pMain, and the tab test expects it to be reached before the buttons.
        eName = new QLineEdit(pMain);
    }
    QLineEdit *eName;
    int Loads = 0;
    int Saves = 0;
    int AfterShows = 0;
    bool RefuseOnce = true;
    bool FailLoad = false;
    QString Saved;

    void LoadControls() override
    {
        ++Loads;
        if (FailLoad)
            throw EQVRException(QStringLiteral("Cannot read the user."));
        // The tests expect controls to be loaded before the dialog becomes visible.
        QVERIFY(!isVisible());
        eName->setText(QStringLiteral("initial"));
    }
    void SaveControls() override
    {
        ++Saves;
        // Only the first call throws, so the first OK is refused and every later OK stores the
        // text.
        if (RefuseOnce) {
            RefuseOnce = false;
            throw EQVRException(QStringLiteral("The user name is empty."));
        }
        Saved = eName->text();
    }
    void AfterShow() override
    {
        ++AfterShows;
        // AfterShow must come only once the form is on screen.
        QVERIFY(isVisible());
    }
};

// These two classes add nothing beyond their own class names; the tests find their stored values
// under FormPlain and FormSizeable.
class TFormPlain : public TFormSimple
{
    Q_OBJECT
public:
    using TFormSimple::TFormSimple;
};

class TFormSizeable : public TFormSTD
{
    Q_OBJECT
public:
    using TFormSTD::TFormSTD;
};

} // namespace

class TestBaseForms : public QObject
{
    Q_OBJECT
private:
    QWidget FMain;
    QStringList FErrors;

    // Returns -1 when the key or the value is absent, which lets the tests tell a value that was
    // never stored from one that was.
    int ReadValue(const QString &form, const QString &name)
    {
        TRegistry reg;
        if (!reg.OpenKey(FormPositionKey(form), false) || !reg.ValueExists(name))
            return -1;
        return reg.ReadInteger(name);
    }

private slots:
    void initTestCase()
    {
        AppRegistryKey = TestKey;
        FMain.setGeometry(200, 100, 800, 600);
        FMain.show();
        SetMainForm(&FMain);
        // The hook returns 1 and records the kind with the message; error boxes arrive with kind
        // 3.
        SetMessageDialogHook([this](const QString &, const QString &, const QString &message, int kind) {
            FErrors << QStringLiteral("%1:%2").arg(kind).arg(message);
            return 1;
        });
    }
    void init()
    {
        FErrors.clear();
        TRegistry reg;
        reg.DeleteKey(TestKey);
    }
    void cleanupTestCase()
    {
        SetMessageDialogHook(nullptr);
        SetMainForm(nullptr);
    }

    // The rule the rows encode: the top-left corner is kept when it lies on any monitor, counting
    // the far edges. The exact origin (0, 0) counts as never placed. Every other corner is centred
    // over the main form.
    void keepOnScreen_data()
    {
        QTest::addColumn<QRect>("form");
        QTest::addColumn<QList<QRect>>("monitors");
        QTest::addColumn<QPoint>("expected");
        const QRect single(0, 0, 1920, 1080);
        const QRect leftOfPrimary(-1280, 0, 1280, 1024);
        // The main form stands at (100, 50), 801 x 601; a form of 300 x 200 centres at (350, 250).
        QTest::newRow("first time at the origin") << QRect(0, 0, 300, 200) << QList<QRect>{single} << QPoint(350, 250);
        QTest::newRow("on the monitor") << QRect(500, 400, 300, 200) << QList<QRect>{single} << QPoint(500, 400);
        // Only the point (0, 0) is treated as never placed, so a left of 0 with any other top is
        // kept.
        QTest::newRow("left 0 only is kept") << QRect(0, 400, 300, 200) << QList<QRect>{single} << QPoint(0, 400);
        // (1920, 1080) is kept even though QRect::contains rejects it for a 1920 x 1080 monitor,
        // whose right and bottom are 1919 and 1079. The far edges count as on screen, and the
        // form's own size plays no part.
        QTest::newRow("only the corner counts") << QRect(1920, 1080, 300, 200) << QList<QRect>{single}
                                                << QPoint(1920, 1080);
        // The corner is on no listed monitor, as when a monitor has been removed, so the form is
        // centred.
        QTest::newRow("removed monitor") << QRect(2500, 100, 300, 200) << QList<QRect>{single} << QPoint(350, 250);
        QTest::newRow("monitor left of primary") << QRect(-900, 100, 300, 200) << QList<QRect>{single, leftOfPrimary}
                                                 << QPoint(-900, 100);
        QTest::newRow("left of primary, monitor gone") << QRect(-900, 100, 300, 200) << QList<QRect>{single}
                                                       << QPoint(350, 250);
        QTest::newRow("above every monitor") << QRect(10, -5, 300, 200) << QList<QRect>{single} << QPoint(350, 250);
        // With no monitors, any position other than the origin is still centred.
        QTest::newRow("no monitors keeps the origin box") << QRect(5, 5, 300, 200) << QList<QRect>{} << QPoint(350, 250);
        // Worked example: x = 100 + (801 - 900) / 2 = 100 + (-99 / 2) = 100 - 49 = 51, and y = 50
        // - 49 = 1. Integer division rounds toward zero, not down.
        QTest::newRow("larger than main truncates toward zero")
            << QRect(0, 0, 900, 700) << QList<QRect>{single} << QPoint(100 + (801 - 900) / 2, 50 + (601 - 700) / 2);
    }
    void keepOnScreen()
    {
        QFETCH(QRect, form);
        QFETCH(QList<QRect>, monitors);
        QFETCH(QPoint, expected);
        // The rectangle passed here is the main form's frame from the data rows.
        QCOMPARE(KeepOnScreenPosition(form, QRect(100, 50, 801, 601), monitors), expected);
    }

    // Layout under test: a row 41 high, buttons 75 x 25 at y 6, a gap of 5 and a right margin of
    // 8. For width 508, right is 500. Without help, Cancel is at 425 and OK at 345. With help,
    // Help is at 425, Cancel at 345 and OK at 265.
    void buttonRow_data()
    {
        QTest::addColumn<QString>("helpTopic");
        QTest::addColumn<int>("width");
        QTest::newRow("help hidden") << QString() << 508;
        QTest::newRow("help shown") << QStringLiteral("Users") << 508;
        QTest::newRow("wider form") << QStringLiteral("Users") << 700;
    }
    void buttonRow()
    {
        QFETCH(QString, helpTopic);
        QFETCH(int, width);
        TFormSizeable form(&FMain);
        // Turned off so that resizing and showing this form stores nothing under the test key.
        form.SavePositionEnabled = false;
        form.HelpTopic = helpTopic;
        form.resize(width, 399);
        form.show();
        const int right = form.pButtons->width() - 8;
        QCOMPARE(form.pButtons->width(), width);
        QCOMPARE(form.pButtons->height(), 41);
        if (helpTopic.isEmpty()) {
            QVERIFY(form.bHelp->isHidden());
            QCOMPARE(form.bCancel->x(), right - 75);
            QCOMPARE(form.bOK->x(), right - 75 - 5 - 75);
        } else {
            QVERIFY(!form.bHelp->isHidden());
            QCOMPARE(form.bHelp->x(), right - 75);
            QCOMPARE(form.bCancel->x(), right - 2 * 75 - 5);
            QCOMPARE(form.bOK->x(), right - 3 * 75 - 2 * 5);
        }
        // The hidden Help button still has the standard size; only the y of visible buttons is
        // checked.
        for (QPushButton *b : {form.bOK, form.bCancel, form.bHelp}) {
            if (!b->isHidden())
                QCOMPARE(b->y(), 6);
            QCOMPARE(b->size(), QSize(75, 25));
        }
        QCOMPARE(form.bOK->text(), QStringLiteral("OK"));
        // OK being the default button is what lets Return accept the dialog in
        // refusedSaveKeepsTheDialogOpen.
        QVERIFY(form.bOK->isDefault());
        form.hide();
    }

    void ownButtonsInTheRowKeepTheirLeft()
    {
        TFormSizeable form(&FMain);
        form.SavePositionEnabled = false;
        // A button the form did not create keeps its x of 10 and is recentred in the row: 41 / 2 -
        // 31 / 2 - 2 = 20 - 15 - 2 = 3. Cancel stays right-aligned regardless.
        auto *own = new QPushButton(QStringLiteral("Test"), form.pButtons);
        own->setGeometry(10, 0, 90, 31);
        form.show();
        QCOMPARE(own->pos(), QPoint(10, 41 / 2 - 31 / 2 - 2));
        QCOMPARE(form.bCancel->x(), form.pButtons->width() - 8 - 75);
        form.hide();
    }

    // Tab goes through the fields, then OK, Cancel and Help when it is shown, and wraps back to
    // the first field.
    void tabReachesOkBeforeCancel_data()
    {
        QTest::addColumn<QString>("helpTopic");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("help hidden") << QString() << QStringList{"eName", "eSecond", "bOK", "bCancel", "eName"};
        QTest::newRow("help shown") << QStringLiteral("Users")
                                    << QStringList{"eName", "eSecond", "bOK", "bCancel", "bHelp", "eName"};
    }
    void tabReachesOkBeforeCancel()
    {
        QFETCH(QString, helpTopic);
        QFETCH(QStringList, order);
        TFormProbe form(&FMain);
        form.SavePositionEnabled = false;
        form.HelpTopic = helpTopic;
        form.eName->setObjectName(QStringLiteral("eName"));
        auto *second = new QLineEdit(form.pMain);
        second->setObjectName(QStringLiteral("eSecond"));
        second->move(0, 40);
        form.show();
        // Key clicks move focus only inside the active window, so the test waits for activation
        // before it walks the chain.
        QApplication::setActiveWindow(&form);
        QVERIFY(QTest::qWaitForWindowActive(&form));
        form.eName->setFocus();
        QStringList reached{QApplication::focusWidget()->objectName()};
        for (int i = 1; i < order.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            reached.append(QApplication::focusWidget()->objectName());
        }
        QCOMPARE(reached, order);
        form.hide();
    }

    // The first OK is refused: an error of kind 3 is shown, the dialog stays open with ModalResult
    // mrNone, and the typed text survives. Return then fires the default OK, and the second save
    // succeeds. Loads stays 1, so a refusal does not reload the controls.
    void refusedSaveKeepsTheDialogOpen()
    {
        TFormProbe form(&FMain);
        WhenShown<TFormProbe>([this](TFormProbe *f) {
            QCOMPARE(f->Loads, 1);
            QCOMPARE(f->eName->text(), QStringLiteral("initial"));
            f->eName->setText(QStringLiteral("typed by the user"));
            f->bOK->click();
            QCOMPARE(f->Saves, 1);
            QVERIFY(f->isVisible());
            QCOMPARE(f->ModalResult(), int(mrNone));
            QCOMPARE(f->eName->text(), QStringLiteral("typed by the user"));
            QCOMPARE(FErrors, QStringList({QStringLiteral("3:The user name is empty.")}));
            QTest::keyClick(f->eName, Qt::Key_Return);
        });
        QCOMPARE(form.ShowModal(), int(mrOk));
        QCOMPARE(form.Saves, 2);
        QCOMPARE(form.Loads, 1);
        QCOMPARE(form.Saved, QStringLiteral("typed by the user"));
        QCOMPARE(form.AfterShows, 1);
    }

    // Once a modal form closes, the window below it has the keyboard again, in the field that had
    // it: not every window system gives it back by itself.
    void keyboardGoesBackAfterTheForm()
    {
        auto *field = new QLineEdit(&FMain);
        // The guard deletes the field even when a failed QCOMPARE returns early.
        const auto remove = qScopeGuard([field] { delete field; });
        field->show();
        QApplication::setActiveWindow(&FMain);
        QVERIFY(QTest::qWaitForWindowActive(&FMain));
        field->setFocus();
        TFormProbe form(&FMain);
        form.RefuseOnce = false;
        WhenShown<TFormProbe>([](TFormProbe *f) { f->bOK->click(); });
        QCOMPARE(form.ShowModal(), int(mrOk));
        // QTRY is used because activation comes back to FMain asynchronously after the modal loop
        // ends.
        QTRY_COMPARE(QApplication::activeWindow(), &FMain);
        QCOMPARE(QApplication::focusWidget(), field);
    }

    void afterShowWaitsForTheScreen()
    {
        TFormProbe form(&FMain);
        // A single timer level fires before the event that AfterShow is posted with.
        QTimer::singleShot(0, [&form] {
            // The dialog closes before its posted AfterShow comes round.
            form.bCancel->click();
        });
        QCOMPARE(form.ShowModal(), int(mrCancel));
        // The events still queued are processed, and AfterShow must not run on the dialog that is
        // already closed.
        QCoreApplication::processEvents();
        QCOMPARE(form.AfterShows, 0);
    }

    // All three routes must end with mrCancel, with no save and no error box.
    void cancellingNeverSaves_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("escape") << "escape";
        QTest::newRow("close box") << "close";
        QTest::newRow("cancel button") << "cancel";
    }
    void cancellingNeverSaves()
    {
        QFETCH(QString, how);
        TFormProbe form(&FMain);
        WhenShown<TFormProbe>([how](TFormProbe *f) {
            if (how == QLatin1String("escape"))
                QTest::keyClick(f->eName, Qt::Key_Escape);
            else if (how == QLatin1String("close"))
                f->close();
            else
                f->bCancel->click();
        });
        QCOMPARE(form.ShowModal(), int(mrCancel));
        QCOMPARE(form.Saves, 0);
        QVERIFY(FErrors.isEmpty());
    }

    void failedLoadReachesTheCaller()
    {
        TFormProbe form(&FMain);
        form.FailLoad = true;
        // An exception from LoadControls passes out of ShowModal to the caller, without an error
        // box and without the form being shown.
        QVERIFY_THROWS_EXCEPTION(EQVRException, form.ShowModal());
        QVERIFY(!form.isVisible());
        QCOMPARE(form.Saves, 0);
        QVERIFY(FErrors.isEmpty());
    }

    void positionIsStoredAndCentredTheFirstTime()
    {
        {
            TFormPlain form(&FMain);
            form.resize(300, 200);
            WhenShown<TFormPlain>([this](TFormPlain *f) {
                // First time: no stored values, so (0, 0), centred over the main form.
                QCOMPARE(f->pos(), KeepOnScreenPosition(QRect(0, 0, 300, 200), FMain.frameGeometry(),
                                                        {QGuiApplication::primaryScreen()->geometry()}));
                f->move(37, 41);
                f->resize(320, 210);
                f->bOK->click();
            });
            QCOMPARE(form.ShowModal(), int(mrOk));
        }
        QCOMPARE(ReadValue(QStringLiteral("FormPlain"), QStringLiteral("Left")), 37);
        QCOMPARE(ReadValue(QStringLiteral("FormPlain"), QStringLiteral("Top")), 41);
        QCOMPARE(ReadValue(QStringLiteral("FormPlain"), QStringLiteral("Width")), 320);
        // A simple form stores its position and size but no WindowState.
        QCOMPARE(ReadValue(QStringLiteral("FormPlain"), QStringLiteral("WindowState")), -1);

        // A second instance of the class opens where the first was left.
        TFormPlain again(&FMain);
        WhenShown<TFormPlain>([](TFormPlain *f) {
            QCOMPARE(f->pos(), QPoint(37, 41));
            QCOMPARE(f->size(), QSize(320, 210));
            f->bCancel->click();
        });
        QCOMPARE(again.ShowModal(), int(mrCancel));
    }

    // Left and Top are stored in advance, together with a size the form must ignore. A
    // fixed-border dialog takes its position from them but keeps its own 300 x 200.
    void fixedBorderStoresNoSize()
    {
        {
            TRegistry reg;
            QVERIFY(reg.OpenKey(FormPositionKey(QStringLiteral("FormProbe")), true));
            reg.WriteInteger(QStringLiteral("Left"), 60);
            reg.WriteInteger(QStringLiteral("Top"), 70);
            reg.WriteInteger(QStringLiteral("Width"), 999);
            reg.WriteInteger(QStringLiteral("Height"), 888);
        }
        {
            TFormProbe form(&FMain);
            form.RefuseOnce = false;
            form.resize(300, 200);
            WhenShown<TFormProbe>([](TFormProbe *f) {
                QCOMPARE(f->pos(), QPoint(60, 70));
                QCOMPARE(f->size(), QSize(300, 200));
                f->bOK->click();
            });
            QCOMPARE(form.ShowModal(), int(mrOk));
            TRegistry reg;
            QVERIFY(reg.OpenKey(FormPositionKey(QStringLiteral("FormProbe")), true));
            // Width is deleted while the form still exists, so reading -1 afterwards shows that
            // destroying the form writes no Width. WindowState 0 is written by the form itself.
            reg.DeleteValue(QStringLiteral("Width"));
        }
        QCOMPARE(ReadValue(QStringLiteral("FormProbe"), QStringLiteral("Left")), 60);
        QCOMPARE(ReadValue(QStringLiteral("FormProbe"), QStringLiteral("Width")), -1);
        QCOMPARE(ReadValue(QStringLiteral("FormProbe"), QStringLiteral("WindowState")), 0);
    }

    void maximisedState_data()
    {
        QTest::addColumn<bool>("standard");
        QTest::newRow("standard form stores it") << true;
        QTest::newRow("simple form stores nothing") << false;
    }
    void maximisedState()
    {
        QFETCH(bool, standard);
        const QString name = standard ? QStringLiteral("FormSizeable") : QStringLiteral("FormPlain");
        {
            std::unique_ptr<TQVRBaseForm> form;
            if (standard)
                form = std::make_unique<TFormSizeable>(&FMain);
            else
                form = std::make_unique<TFormPlain>(&FMain);
            form->setObjectName(name);
            // The form is maximised but never shown. The values are written when it is destroyed
            // at the end of this scope: a standard form stores WindowState 2 and Left, a simple
            // form stores nothing.
            form->setWindowState(Qt::WindowMaximized);
        }
        QCOMPARE(ReadValue(name, QStringLiteral("WindowState")), standard ? 2 : -1);
        QCOMPARE(ReadValue(name, QStringLiteral("Left")) != -1, standard);
        if (standard) {
            // A fresh standard form must open maximised again from the stored state.
            TFormSizeable form(&FMain);
            WhenShown<TFormSizeable>([](TFormSizeable *f) {
                QVERIFY(f->windowState() & Qt::WindowMaximized);
                f->bCancel->click();
            });
            form.ShowModal();
        }
    }

    void savePositionDisabled()
    {
        {
            // With SavePositionEnabled false, neither moving nor destroying the form writes a
            // position.
            TFormSizeable form(&FMain);
            form.SavePositionEnabled = false;
            form.move(10, 10);
        }
        QCOMPARE(ReadValue(QStringLiteral("FormSizeable"), QStringLiteral("Left")), -1);
    }

    void memoEditorReturnsTextOnlyOnOk_data()
    {
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("expected");
        QTest::newRow("ok") << true << "edited\nsecond line";
        QTest::newRow("cancel") << false << "given";
    }
    // EditMemoText returns the edited text only on OK and the original text on cancel. The
    // editor's title is Editor, it has no Help button, and Tab moves the focus instead of typing a
    // tab.
    void memoEditorReturnsTextOnlyOnOk()
    {
        QFETCH(bool, ok);
        QFETCH(QString, expected);
        WhenShown<TFormMemoDialog>([ok](TFormMemoDialog *f) {
            QCOMPARE(f->windowTitle(), QStringLiteral("Editor"));
            QCOMPARE(f->memText->toPlainText(), QStringLiteral("given"));
            QVERIFY(f->bHelp->isHidden());
            f->memText->setPlainText(QStringLiteral("edited\nsecond line"));
            // Tab goes on to the buttons, it types nothing.
            QApplication::setActiveWindow(f);
            f->memText->setFocus();
            QTest::keyClick(f->memText, Qt::Key_Tab);
            QCOMPARE(f->memText->toPlainText(), QStringLiteral("edited\nsecond line"));
            QVERIFY(QApplication::focusWidget() != f->memText);
            (ok ? f->bOK : f->bCancel)->click();
        });
        // EditMemoText runs its own modal loop, so the action queued above drives it.
        QCOMPARE(EditMemoText(QStringLiteral("given")), expected);
    }
};

QTEST_MAIN(TestBaseForms)
#include "tst_baseforms.moc"
