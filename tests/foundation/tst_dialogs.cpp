/*
 * Tests the message box TFormDialog and the helpers around it in two ways. With
 * SetMessageDialogHook installed, ShowErrorMessage, ShowInfoMessage, AskYesNo and
 * ShowCurrentException pass their button names, captions, message and kind to a lambda, and the
 * lambda's return value is taken as the answer. Each of those tests clears the hook afterwards, so
 * the real box is used again. Other tests build TFormDialog directly to check button layout,
 * height, width and icon, or run ShowMessageDialog modally and act on the box through
 * WhenBoxShows. SetMainForm is set only for the keyboard test, and a scope guard undoes it.
 */
#include "frmDialog.h"
#include "zDialogs.h"
#include "zGraphicUtils.h"
#include "zQVRException.h"

#include <QApplication>
#include <QLabel>
#include <QScopeGuard>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QTest>
#include <QRect>
#include <QScreen>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <functional>

namespace {

// Runs an action on the message box once it is up.
void WhenBoxShows(const std::function<void(TFormDialog *)> &action)
{
    // A zero-delay timer fires only once an event loop runs, and here that is the box's modal
    // loop, so by then the active modal widget is the box.
    QTimer::singleShot(0, [action] {
        auto *box = qobject_cast<TFormDialog *>(QApplication::activeModalWidget());
        QVERIFY(box);
        QVERIFY(box->isVisible());
        action(box);
    });
}

} // namespace

class TestDialogs : public QObject
{
    Q_OBJECT
private slots:
    void wrappersGiveButtonsCaptionsAndKind_data()
    {
        QTest::addColumn<QString>("wrapper");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("names");
        QTest::addColumn<QString>("captions");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("yes");
        // The rows give the kind for each wrapper: 3 for error, 1 for info and 2 for the question.
        // A leading + marks the default caption.
        QTest::newRow("error") << "error" << 1 << "mbOK" << "+&OK" << 3 << false;
        QTest::newRow("info") << "info" << 1 << "mbOK" << "+&OK" << 1 << false;
        QTest::newRow("yes") << "ask" << 6 << "mbYes,mbNo" << "+&Yes,&No" << 2 << true;
        QTest::newRow("no") << "ask" << 7 << "mbYes,mbNo" << "+&Yes,&No" << 2 << false;
        // An answer of 2, which closing the box returns, counts as no: AskYesNo gives true for 6
        // and false for 7 and 2.
        QTest::newRow("closed") << "ask" << 2 << "mbYes,mbNo" << "+&Yes,&No" << 2 << false;
    }
    void wrappersGiveButtonsCaptionsAndKind()
    {
        QFETCH(QString, wrapper);
        QFETCH(int, answer);
        QFETCH(QString, names);
        QFETCH(QString, captions);
        QFETCH(int, kind);
        QFETCH(bool, yes);
        QString seenNames, seenCaptions, seenMessage;
        int seenKind = -1;
        // The hook records what the wrapper passed and returns the row's answer in place of a
        // user's click.
        SetMessageDialogHook([&](const QString &n, const QString &c, const QString &m, int k) {
            seenNames = n;
            seenCaptions = c;
            seenMessage = m;
            seenKind = k;
            return answer;
        });
        bool result = false;
        if (wrapper == QLatin1String("error"))
            ShowErrorMessage(QStringLiteral("the message"));
        else if (wrapper == QLatin1String("info"))
            ShowInfoMessage(QStringLiteral("the message"));
        else
            result = AskYesNo(QStringLiteral("the message"));
        // The hook is cleared before the checks, so a failing QCOMPARE cannot leave it active for
        // later tests.
        SetMessageDialogHook(nullptr);
        QCOMPARE(seenNames, names);
        QCOMPARE(seenCaptions, captions);
        QCOMPARE(seenMessage, QStringLiteral("the message"));
        QCOMPARE(seenKind, kind);
        QCOMPARE(result, yes);
    }

    void exceptionMessageReachesTheErrorBox()
    {
        QString seen;
        int seenKind = 0;
        SetMessageDialogHook([&](const QString &, const QString &, const QString &m, int k) {
            seen = m;
            seenKind = k;
            return 1;
        });
        try {
            throw EQVRException(QStringLiteral("Invalid user name \u00E9"));
        } catch (...) {
            // ShowCurrentException works from the exception in flight, so it is called inside the
            // catch block.
            ShowCurrentException();
        }
        SetMessageDialogHook(nullptr);
        // Non-ASCII text must pass from EQVRException to the box unchanged.
        QCOMPARE(seen, QStringLiteral("Invalid user name \u00E9"));
        QCOMPARE(seenKind, 3);
    }

    void buttonResults_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("result");
        QTest::newRow("yes") << "mbYes" << 6;
        QTest::newRow("no") << "mbNo" << 7;
        QTest::newRow("ok") << "mbOK" << 1;
        QTest::newRow("cancel") << "mbCancel" << 2;
        QTest::newRow("abort") << "mbAbort" << 3;
        QTest::newRow("retry") << "mbRetry" << 4;
        QTest::newRow("ignore") << "mbIgnore" << 5;
        QTest::newRow("all") << "mbAll" << 8;
        QTest::newRow("no to all") << "mbNoToAll" << 9;
        QTest::newRow("yes to all") << "mbYesToAll" << 10;
        // Help maps to 0, and unknown or wrongly cased names map to -1.
        QTest::newRow("help") << "mbHelp" << 0;
        QTest::newRow("names are case-sensitive") << "mbyes" << -1;
        QTest::newRow("unknown") << "mbMaybe" << -1;
    }
    void buttonResults()
    {
        QFETCH(QString, name);
        QFETCH(int, result);
        QCOMPARE(TFormDialog::ButtonResult(name), result);
    }

    void buttonsInOrderWithDefaultAndWidths()
    {
        const QString wide = QStringLiteral("A caption far wider than fifty pixels");
        // There are four captions for four names, but mbUnknown is not a known button. It is
        // dropped together with its ? caption, which leaves three buttons.
        TFormDialog box(nullptr, 2, QStringLiteral("Question?"), QStringLiteral("+&Yes,&No,?,") + wide,
                        QStringLiteral("mbYes,mbNo,mbUnknown,mbRetry"));
        const QList<QPushButton *> &buttons = box.Buttons();
        QCOMPARE(buttons.size(), 3);
        QCOMPARE(buttons[0]->text(), QStringLiteral("&Yes"));
        QVERIFY(buttons[0]->isDefault());
        QCOMPARE(buttons[1]->text(), QStringLiteral("&No"));
        QVERIFY(!buttons[1]->isDefault());
        QCOMPARE(buttons[2]->text(), wide);
        // Buttons are 75 wide unless the caption needs more, and then they are the text width plus
        // 20. Every button is 25 high.
        QCOMPARE(buttons[0]->width(), 75);
        QCOMPARE(buttons[2]->width(), TextWidthInFont(box.font(), wide) + 20);
        QCOMPARE(buttons[0]->height(), 25);

        box.DialogShow();
        // After DialogShow the row is centred in the 520 wide box with gaps of 5, so each button
        // starts 80 after a 75 wide one.
        const int total = 75 + 75 + buttons[2]->width() + 2 * 5;
        QCOMPARE(buttons[0]->x(), qRound((520 - total) / 2.0));
        QCOMPARE(buttons[1]->x(), buttons[0]->x() + 80);
        QCOMPARE(buttons[2]->x(), buttons[1]->x() + 80);
        QCOMPARE(buttons[0]->y(), 2);
    }

    void centredLefts()
    {
        // Two 75 wide buttons and one gap of 5 total 155. (520 - 155) / 2 = 182.5 rounds to 183,
        // and the second button starts at 183 + 80 = 263.
        QCOMPARE(TFormDialog::CenteredLefts({75, 75}, 520), QList<int>({183, 263}));
        QCOMPARE(TFormDialog::CenteredLefts({75}, 520), QList<int>({223}));
        // No widths give no positions.
        QCOMPARE(TFormDialog::CenteredLefts({}, 520), QList<int>());
    }

    void heightFollowsTheMessage()
    {
        TFormDialog one(nullptr, 1, QStringLiteral("One line."), QStringLiteral("+&OK"), QStringLiteral("mbOK"));
        one.DialogShow();
        const int lineHeight = QFontMetrics(one.MessageArea()->font()).height();
        QVERIFY(lineHeight < 36);
        // A one-line message still takes 36 pixels of text height, plus 52 for the rest of the
        // box: 36 + 52 = 88.
        QCOMPARE(one.height(), 88);
        QCOMPARE(one.width(), 520);

        QStringList lines;
        for (int i = 0; i < 6; ++i)
            lines << QStringLiteral("Line %1").arg(i);
        // The literal #13#10 sequences in the message are turned into line breaks, as the
        // plain-text check below shows.
        TFormDialog six(nullptr, 1, lines.join(QLatin1String("#13#10")), QStringLiteral("+&OK"), QStringLiteral("mbOK"));
        six.DialogShow();
        QCOMPARE(six.MessageArea()->toPlainText(), lines.join(QLatin1Char('\n')));
        // The text height is six line heights, but at least 36, plus 52.
        QCOMPARE(six.height(), qMax(6 * lineHeight, 36) + 52);

        const QString longText = QString(QStringLiteral("word ")).repeated(400);
        TFormDialog wrapped(nullptr, 1, longText, QStringLiteral("+&OK"), QStringLiteral("mbOK"));
        wrapped.DialogShow();
        // Long text wraps at 450 pixels, and the box height follows the wrapped line count, not
        // the paragraph count.
        const int wrappedLines = TFormDialog::WrappedLineCount(wrapped.MessageArea()->font(), longText, 450);
        QVERIFY(wrappedLines > 10);
        QCOMPARE(wrapped.height(), wrappedLines * lineHeight + 52);
    }

    // A word no line of the standard width holds (the line of a setting, a path) widens the box
    // rather than being broken inside, as far as the screen allows.
    void longWordWidensTheBox_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("whole"); // the word fits the screen
        QTest::newRow("longer than the box") << 90 << true;
        QTest::newRow("longer than the screen") << 2000 << false;
    }
    void longWordWidensTheBox()
    {
        QFETCH(int, length);
        QFETCH(bool, whole);
        QString word;
        // The pieces are joined with backslashes and no blanks, so the word has no break point
        // until it reaches the wanted length.
        for (int i = 0; word.size() < length; ++i)
            word += QStringLiteral("Part%1\\").arg(i);
        word += QStringLiteral("connecttimeout=30");
        TFormDialog box(nullptr, 3, QStringLiteral("Allow more time: the line\r\n") + word + QStringLiteral("\r\nallows it."),
                        QStringLiteral("+&OK"), QStringLiteral("mbOK"));
        // The box is shown for real and the test waits until it is exposed, so its text layout
        // exists before the lines are read.
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY(box.width() > 520);
        QVERIFY(box.width() <= screen.width());
        // The lines the box shows: the word on one of its own, or at least its end kept together.
        QStringList shown;
        // Each layout line of each block is cut from the block text, which gives exactly what the
        // box shows on each line.
        for (QTextBlock block = box.MessageArea()->document()->begin(); block.isValid(); block = block.next())
            for (int i = 0; i < block.layout()->lineCount(); ++i) {
                const QTextLine line = block.layout()->lineAt(i);
                shown.append(block.text().mid(line.textStart(), line.textLength()));
            }
        box.hide();
        // A word that fits must stand whole on one line. A word longer than the screen must be
        // broken, which gives more than the three lines the text would otherwise take.
        QVERIFY2(whole ? shown.contains(word) : shown.size() > 3, qPrintable(shown.join(u'|')));
        // WrappedLineCount at the area's final width must agree with the real layout, because the
        // box height is built from that count.
        QCOMPARE(TFormDialog::WrappedLineCount(box.MessageArea()->font(), box.MessageArea()->toPlainText(),
                                               box.MessageArea()->width()),
                 int(shown.size()));
    }

    void iconByKind_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("icon");
        QTest::newRow("0 information") << 0 << true;
        QTest::newRow("1 information") << 1 << true;
        QTest::newRow("2 question") << 2 << true;
        QTest::newRow("3 error") << 3 << true;
        // Kinds 0 to 3 each get an icon, and kind 7 gets none.
        QTest::newRow("7 none") << 7 << false;
    }
    void iconByKind()
    {
        QFETCH(int, kind);
        QFETCH(bool, icon);
        TFormDialog box(nullptr, kind, QStringLiteral("m"), QStringLiteral("+&OK"), QStringLiteral("mbOK"));
        box.DialogShow();
        QCOMPARE(!box.Icon()->isHidden(), icon);
        QCOMPARE(!box.Icon()->pixmap().isNull(), icon);
        if (icon)
            QCOMPARE(box.Icon()->geometry(), QRect(8, (box.IconPanel()->height() - 34) / 2, 34, 34));
    }

    void answersThroughTheRealBox_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("expected");
        QTest::newRow("click yes") << "yes" << 6;
        QTest::newRow("click no") << "no" << 7;
        QTest::newRow("enter presses the default") << "enter" << 6;
        // Escape must leave the box open, so the row then clicks No to end it.
        QTest::newRow("escape does nothing, then no") << "escape" << 7;
        QTest::newRow("close command") << "close" << 2;
    }
    void answersThroughTheRealBox()
    {
        QFETCH(QString, how);
        QFETCH(int, expected);
        WhenBoxShows([how](TFormDialog *box) {
            // The box carries no window title.
            QCOMPARE(box->windowTitle(), QString());
            if (how == QLatin1String("yes"))
                box->Buttons()[0]->click();
            else if (how == QLatin1String("no"))
                box->Buttons()[1]->click();
            else if (how == QLatin1String("enter"))
                QTest::keyClick(box, Qt::Key_Return);
            else if (how == QLatin1String("escape")) {
                QTest::keyClick(box, Qt::Key_Escape);
                QVERIFY(box->isVisible());
                box->Buttons()[1]->click();
            } else
                box->close();
        });
        // No hook is set here, so ShowMessageDialog runs the real box modally and returns what the
        // timer's action chose.
        QCOMPARE(ShowMessageDialog(QStringLiteral("mbYes,mbNo"), QStringLiteral("+&Yes,&No"),
                                   QStringLiteral("Delete it?"), 2),
                 expected);
    }

    void boxWithoutKnownButtonsClosesOnlyByCommand()
    {
        WhenBoxShows([](TFormDialog *box) {
            QVERIFY(box->Buttons().isEmpty());
            QTest::keyClick(box, Qt::Key_Return);
            QTest::keyClick(box, Qt::Key_Escape);
            QVERIFY(box->isVisible());
            box->close();
        });
        // With no known button there is no default and nothing for Return or Escape to press, so
        // only close() ends the box, with 2.
        QCOMPARE(ShowMessageDialog(QStringLiteral("mbMaybe"), QStringLiteral("Maybe"), QStringLiteral("m"), 1), 2);
    }

    void keyboardGoesBackAfterTheBox_data()
    {
        QTest::addColumn<bool>("overDialog"); // the box comes from a modal dialog over the main window
        QTest::newRow("main window") << false;
        QTest::newRow("dialog over the main window") << true;
    }
    // The box belongs to the window the user works in, and once it is answered that window has the
    // keyboard again, in the field it had: Tab and Enter go on where they were.
    void keyboardGoesBackAfterTheBox()
    {
        QFETCH(bool, overDialog);
        QWidget main;
        main.setObjectName(QStringLiteral("main"));
        auto *mainField = new QLineEdit(&main);
        SetMainForm(&main);
        // The guard clears the main form on every exit from the test, including a failed check.
        const auto forget = qScopeGuard([] { SetMainForm(nullptr); });
        main.show();
        QApplication::setActiveWindow(&main);
        QVERIFY(QTest::qWaitForWindowActive(&main));
        QDialog dialog(&main);
        new QLineEdit(&dialog);
        auto *second = new QLineEdit(&dialog);
        second->move(0, 40);
        // These are the window that should own the box and the field that should get the keyboard
        // back.
        QWidget *window = overDialog ? static_cast<QWidget *>(&dialog) : &main;
        QWidget *field = overDialog ? second : mainField;
        QWidget *owner = nullptr;
        QWidget *active = nullptr;
        QWidget *focus = nullptr;
        // ask puts the focus in the chosen field and answers the info box with Return. It then
        // records the box's parent and which window and field are active afterwards.
        const auto ask = [&] {
            field->setFocus();
            WhenBoxShows([&](TFormDialog *box) {
                owner = box->parentWidget();
                QTest::keyClick(box, Qt::Key_Return);
            });
            ShowInfoMessage(QStringLiteral("Noted."));
            // A short wait lets the activation and focus events that follow the box's closing
            // arrive before they are read.
            QTest::qWait(50);
            active = QApplication::activeWindow();
            focus = QApplication::focusWidget();
            // Accepting the dialog ends its exec, so the test can go on.
            if (overDialog)
                dialog.accept();
        };
        if (overDialog) {
            // ask runs inside the dialog's own event loop, so the dialog is the active window when
            // the box appears.
            QTimer::singleShot(0, &dialog, ask);
            dialog.exec();
        } else {
            ask();
        }
        QCOMPARE(owner, window);
        QCOMPARE(active, window);
        QCOMPARE(focus, field);
    }

    void helpButtonDoesNothing()
    {
        WhenBoxShows([](TFormDialog *box) {
            // The first button is Help, and clicking it must neither close the box nor give an
            // answer.
            box->Buttons()[0]->click();
            QVERIFY(box->isVisible());
            box->Buttons()[1]->click();
        });
        // Only OK ends the box, and it gives 1.
        QCOMPARE(ShowMessageDialog(QStringLiteral("mbHelp,mbOK"), QStringLiteral("Help,OK"), QStringLiteral("m"), 1), 1);
    }
};

QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
