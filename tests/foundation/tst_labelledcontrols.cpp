/*
 * Checks the labelled input controls: where a bound label sits, how it follows its control, how a
 * form of such controls is laid out, and what the input filters accept. Label placement is tested
 * first as a pure function, then through a live edit, whose label is a sibling widget in the same
 * parent. Further tests cover the integer edit's key filter, the read-only look under several
 * palettes, and the URL, shadow and information labels. Some tests show a window, because
 * visibility and focus only change on shown widgets.
 */
#include "quellomarctrls.h"
#include "quellomarutils.h"
#include "zButtonEdit.h"
#include "zQVRException.h"

#include <QApplication>
#include <QCheckBox>
#include <QColor>
#include <QImage>
#include <QTest>
#include <QPoint>
#include <QRect>
#include <QSize>

class TestLabelledControls : public QObject
{
    Q_OBJECT
private slots:
    void boundLabelPosition_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("captionWidth");
        QTest::addColumn<QPoint>("expected");
        // Control at (100, 50), 120 x 21; label 40 x 13; spacing 3.
        QTest::newRow("above") << int(lpAbove) << -1 << QPoint(100, 34);
        QTest::newRow("below") << int(lpBelow) << -1 << QPoint(100, 74);
        // To the left by label width: x = 100 - 40 - 3 = 57, and the label is centred vertically
        // at y = 50 + (21 - 13) / 2 = 54.
        QTest::newRow("left by label width") << int(lpLeft) << -1 << QPoint(57, 54);
        // With a caption width of 130, the label starts a full column to the left, at 100 - 130 =
        // -30, with no spacing subtracted.
        QTest::newRow("left by caption width") << int(lpLeft) << 130 << QPoint(-30, 54);
        // A caption width of 0 acts like -1, so the label width is used, not a zero-width column.
        QTest::newRow("caption width 0 is no column") << int(lpLeft) << 0 << QPoint(57, 54);
        QTest::newRow("caption width only at the left") << int(lpAbove) << 130 << QPoint(100, 34);
        // Right: x = 100 + 120 + 3 = 223.
        QTest::newRow("right") << int(lpRight) << -1 << QPoint(223, 54);
    }
    void boundLabelPosition()
    {
        QFETCH(int, position);
        QFETCH(int, captionWidth);
        QFETCH(QPoint, expected);
        QCOMPARE(BoundLabelPosition(QRect(100, 50, 120, 21), QSize(40, 13), 3, TLabelPosition(position), captionWidth),
                 expected);
    }

    void labelFollowsItsControl()
    {
        QWidget parent;
        auto *edit = new TQVRLabeledEdit(&parent);
        TQVRBoundLabel *label = edit->BoundLabel();
        QVERIFY(label);
        // The label is created in the edit's parent, not inside the edit, and its buddy is the
        // edit.
        QCOMPARE(label->parentWidget(), &parent);
        QCOMPARE(label->buddy(), edit);

        edit->SetLabelCaption(QStringLiteral("Server name"));
        edit->SetLabelPosition(lpAbove);
        edit->setGeometry(100, 50, 150, 21);
        // Setting the geometry moves the label with it: above the control, by its own height plus
        // a spacing of 3.
        QCOMPARE(label->pos(), QPoint(100, 50 - label->height() - 3));

        edit->SetLabelPosition(lpLeft);
        edit->SetCaptionWidth(130);
        edit->move(200, 80);
        // With a caption width of 130, the label's x is 200 - 130 = 70.
        QCOMPARE(label->x(), 70);
        QCOMPARE(label->y(), 80 + (21 - label->height()) / 2);

        // A longer caption in a plain left position moves the label so it still ends beside the control.
        edit->SetCaptionWidth(-1);
        edit->SetLabelCaption(QStringLiteral("A much longer caption than before"));
        // With the caption width back at -1, the right edge of the longer label plus the spacing
        // of 3 must still reach the control's x of 200.
        QCOMPARE(label->x() + label->width() + 3, 200);

        parent.show();
        QVERIFY(label->isVisible());
        // Visibility and the enabled state are passed on from the control to its label.
        edit->hide();
        QVERIFY(!label->isVisible());
        edit->show();
        QVERIFY(label->isVisible());
        edit->setEnabled(false);
        QVERIFY(!label->isEnabled());
        edit->setEnabled(true);
        QVERIFY(label->isEnabled());

        QWidget other;
        edit->setParent(&other);
        // Reparenting the control takes the label along, and deleting the control removes the
        // label as well.
        QCOMPARE(label->parentWidget(), &other);
        delete edit;
        QVERIFY(other.findChildren<TQVRBoundLabel *>().isEmpty());
    }

    void arrangeLabeledControls()
    {
        QWidget parent;
        parent.move(5, 7);
        auto *first = new TQVRLabeledEdit(&parent);
        first->SetLabelCaption(QStringLiteral("Host"));
        first->resize(50, 21);
        auto *hidden = new TQVRLabeledEdit(&parent);
        hidden->hide();
        auto *check = new QCheckBox(QStringLiteral("Use it"), &parent);
        auto *picker = new TQVRLabeledButtonEdit(&parent);
        picker->SetLabelCaption(QStringLiteral("File"));
        picker->resize(50, 21);
        auto *info = new TQVRInfoLabel(&parent);
        info->SetCaption(QStringLiteral("An information text"));

        // Width 400, minimum caption width 120, row step 24. The hidden edit gets no row.
        ArrangeLabeledControls(&parent, 400, 120, 24);

        // Controls start at the left margin of 8 plus the caption column of 120, and end 10 short
        // of the right edge.
        QCOMPARE(first->geometry(), QRect(128, 18, 400 - 10 - 128, 21));
        QCOMPARE(first->CaptionWidth(), 120);
        QCOMPARE(first->BoundLabel()->x(), 8);
        QCOMPARE(check->pos(), QPoint(8, 24 + 20));
        // The button edit leaves room for its 20-pixel button and a 2-pixel gap, and the button
        // sits right after the edit.
        QCOMPARE(picker->geometry(), QRect(128, 66, 400 - 10 - 128 - 20 - 2, 21));
        QCOMPARE(picker->BoundButton()->geometry(), QRect(128 + picker->width() + 2, 66, 20, 21));
        // The parent keeps its position, and its height is set from the rows. The hidden edit is
        // not counted, leaving four visible controls.
        QCOMPARE(parent.geometry(), QRect(5, 7, 400, 3 * 24 + 28));
        QCOMPARE(CountVisibleControls(&parent), 4);
    }

    void arrangeUsesWidestCaption()
    {
        QWidget parent;
        auto *edit = new TQVRLabeledEdit(&parent);
        const QString caption = QStringLiteral("A caption that is certainly wider than the minimum");
        edit->SetLabelCaption(caption);
        const int width = TextWidthInFont(edit->font(), caption);
        QVERIFY(width > 60);
        ArrangeLabeledControls(&parent, 600, 60, 24);
        // A caption wider than the 60 minimum widens the column, so the edit starts at that width
        // plus the margin of 8.
        QCOMPARE(edit->x(), width + 8);
        QCOMPARE(edit->CaptionWidth(), width);
    }

    void integerEditKeys_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected");
        QTest::newRow("letter is dropped") << "12" << "a" << "12";
        QTest::newRow("digits append") << "12" << "34" << "1234";
        // A minus is accepted only at the start of the text; typed after digits it is removed
        // again.
        QTest::newRow("minus after digits is taken back") << "12" << "-" << "12";
        QTest::newRow("blank and plus are dropped") << "7" << " +" << "7";
        QTest::newRow("lone minus stays") << "" << "-" << "-";
        QTest::newRow("negative number") << "" << "-45" << "-45";
    }
    void integerEditKeys()
    {
        QFETCH(QString, start);
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        TQVRIntegerEdit edit;
        QCOMPARE(edit.text(), QStringLiteral("0"));
        if (start.isEmpty())
            edit.selectAll();
        else {
            edit.setText(start);
            // The cursor is put at the end, so typed keys are appended.
            edit.end(false);
        }
        QTest::keyClicks(&edit, typed);
        QCOMPARE(edit.text(), expected);
    }

    void integerEditCannotBeEmptied()
    {
        TQVRIntegerEdit edit;
        edit.SetValue(5);
        edit.end(false);
        // A backspace that would leave the field empty is refused.
        QTest::keyClick(&edit, Qt::Key_Backspace);
        QCOMPARE(edit.text(), QStringLiteral("5"));
        QCOMPARE(edit.Value(), 5);
        edit.SetValue(-12);
        QCOMPARE(edit.text(), QStringLiteral("-12"));
        edit.selectAll();
        QTest::keyClick(&edit, '-');
        QCOMPARE(edit.text(), QStringLiteral("-"));
        // A lone "-" can be typed but is no number, so Value() throws.
        QVERIFY_THROWS_EXCEPTION(EQVRException, edit.Value());
        // A text set from code is held to the same rule.
        edit.SetValue(31);
        // Invalid text set from code is rejected too, and the previous "31" stays.
        edit.setText(QStringLiteral("3x"));
        QCOMPARE(edit.text(), QStringLiteral("31"));
    }

    void selectAllWithCtrlA()
    {
        TQVRCustomEdit edit;
        edit.setText(QStringLiteral("some text"));
        edit.setCursorPosition(2);
        QTest::keyClick(&edit, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(edit.selectedText(), QStringLiteral("some text"));
    }

    // A memo box among other fields: Tab and Shift+Tab move on, they type nothing.
    void tabLeavesMemo()
    {
        QWidget window;
        auto *before = new TQVRLabeledEdit(&window);
        auto *memo = new TQVRLabeledMemo(&window);
        auto *after = new TQVRLabeledEdit(&window);
        memo->setPlainText(QStringLiteral("first line"));
        window.show();
        QApplication::setActiveWindow(&window);
        // Focus moves only in an active window, so the test waits until the window has become
        // active.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        memo->setFocus();
        QTest::keyClick(memo, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), after);
        memo->setFocus();
        // Tab and Shift+Tab move focus to the fields after and before the memo, and the memo's
        // text is left unchanged.
        QTest::keyClick(memo, Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), before);
        QCOMPARE(memo->toPlainText(), QStringLiteral("first line"));
    }

    void readOnlyEx()
    {
        TQVRLabeledEdit edit;
        edit.SetReadOnlyEx(true);
        QVERIFY(edit.isReadOnly());
        QVERIFY(edit.ReadOnlyEx());
        // The read-only edit takes its field background from the window colour.
        QCOMPARE(edit.palette().color(QPalette::Base), edit.palette().color(QPalette::Window));
        edit.SetReadOnlyEx(false);
        QVERIFY(!edit.ReadOnlyEx());

        TQVRLabeledComboBox combo;
        combo.SetReadOnlyEx(true);
        // The combo box and the bit button have no read-only mode of their own, so SetReadOnlyEx
        // disables them.
        QVERIFY(!combo.isEnabled());
        QVERIFY(combo.ReadOnlyEx());
        TQVRLabeledBitButton button;
        button.SetReadOnlyEx(true);
        QVERIFY(!button.isEnabled());
    }

    // A read-only field is drawn apart from one that takes typing under every palette, also one
    // whose buttons (or whose windows) have the colour of a field.
    void readOnlyIsDrawnApart_data()
    {
        QTest::addColumn<QColor>("window");
        QTest::addColumn<QColor>("button");
        QTest::newRow("the style's palette") << QColor() << QColor();
        QTest::newRow("buttons like fields") << QColor(0xef, 0xf0, 0xf1) << QColor(Qt::white);
        QTest::newRow("windows like fields") << QColor(Qt::white) << QColor(Qt::white);
    }
    void readOnlyIsDrawnApart()
    {
        QFETCH(QColor, window);
        QFETCH(QColor, button);
        const QPalette before = QApplication::palette();
        QPalette palette = before;
        // Base is forced to white, so the typing field has a known colour to compare against.
        palette.setColor(QPalette::Base, Qt::white);
        if (window.isValid())
            palette.setColor(QPalette::Window, window);
        if (button.isValid())
            palette.setColor(QPalette::Button, button);
        QApplication::setPalette(palette);
        const auto drawn = [](bool ReadOnly) {
            TQVRCustomEdit edit;
            edit.resize(100, 24);
            edit.SetReadOnlyEx(ReadOnly);
            // The empty field is grabbed and one pixel is read inside it, at (90, 12), so that no
            // text or frame is sampled.
            return edit.grab().toImage().pixelColor(90, 12);
        };
        const QColor locked = drawn(true);
        const QColor open = drawn(false);
        // The palette is restored before the checks, because a failing QCOMPARE leaves the
        // function early and would leave the changed palette for later tests.
        QApplication::setPalette(before);
        QCOMPARE(open, QColor(Qt::white));
        QVERIFY2(locked != open, qPrintable(locked.name()));
    }

    void urlOfTheLabel_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("addType");
        QTest::addColumn<QString>("expected");
        QTest::newRow("http") << int(utHttp) << true << "http://www.example.org";
        QTest::newRow("https") << int(utHttps) << true << "https://www.example.org";
        // "mailto:" and "wais:" take no slashes, while http, https and file get "://".
        QTest::newRow("mail") << int(utMailto) << true << "mailto:www.example.org";
        QTest::newRow("wais") << int(utWais) << true << "wais:www.example.org";
        QTest::newRow("file") << int(utFile) << true << "file://www.example.org";
        QTest::newRow("no prefix") << int(utHttp) << false << "www.example.org";
    }
    void urlOfTheLabel()
    {
        QFETCH(int, type);
        QFETCH(bool, addType);
        QFETCH(QString, expected);
        TQVRURLLabel label;
        // A new label defaults to mailto, with the prefix added.
        QCOMPARE(label.URLType(), utMailto);
        QVERIFY(label.URLTypeAdd());
        label.SetURLType(TURLType(type));
        label.SetURLTypeAdd(addType);
        label.SetCaption(QStringLiteral("www.example.org"));
        QCOMPARE(label.URL(), expected);
    }

    void urlLabelSizesToItsTextAndKeepsRightEdge()
    {
        TQVRURLLabel label;
        label.SetShadowSize(0);
        label.SetAlignment(Qt::AlignRight);
        label.setGeometry(100, 10, 65, 17);
        label.SetCaption(QStringLiteral("a fairly long address"));
        // With right alignment, the label widens to the text advance plus 2 and keeps its right
        // edge at 100 + 65 = 165.
        QCOMPARE(label.x() + label.width(), 165);
        QCOMPARE(label.width(), QFontMetrics(label.font()).horizontalAdvance(QStringLiteral("a fairly long address")) + 2);
    }

    void shadowOffsets_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<QPoint>("text");
        QTest::addColumn<QPoint>("shadow");
        // The text and its shadow sit at opposite ends of the offset. With size 2, the left-top
        // shadow is at (0, 0) and the text at (2, 2).
        QTest::newRow("left top") << int(spLeftTop) << QPoint(2, 2) << QPoint(0, 0);
        QTest::newRow("left bottom") << int(spLeftBottom) << QPoint(2, 0) << QPoint(0, 2);
        QTest::newRow("right bottom") << int(spRightBottom) << QPoint(0, 0) << QPoint(2, 2);
        QTest::newRow("right top") << int(spRightTop) << QPoint(0, 2) << QPoint(2, 0);
    }
    void shadowOffsets()
    {
        QFETCH(int, position);
        QFETCH(QPoint, text);
        QFETCH(QPoint, shadow);
        QPoint textOffset, shadowOffset;
        TQVRURLLabel::ShadowOffsets(TShadowPosition(position), 2, textOffset, shadowOffset);
        QCOMPARE(textOffset, text);
        QCOMPARE(shadowOffset, shadow);
    }

    void infoLabelHeight()
    {
        TQVRInfoLabel label;
        label.resize(300, 10);
        QPixmap picture(32, 32);
        picture.fill(Qt::red);
        label.SetCaption(QStringLiteral("Short"));
        const int textHeight = QFontMetrics(label.font()).height();
        // The label height is the text height plus 24. With a 32-pixel bitmap it is the larger of
        // the two heights plus 24.
        QCOMPARE(label.height(), textHeight + 24);
        label.SetBitmap(picture);
        QCOMPARE(label.height(), qMax(textHeight, 32) + 24);
        // The text starts after an 8-pixel margin, the 32-pixel bitmap and another 8 pixels.
        QCOMPARE(label.TextRect().left(), 8 + 32 + 8);
    }
};

QTEST_MAIN(TestLabelledControls)
#include "tst_labelledcontrols.moc"
