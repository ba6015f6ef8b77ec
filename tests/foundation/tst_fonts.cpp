/*
 * Checks the text form of fonts and colours, the font tokenizer, spreading the application font to
 * widgets, and placing a window rectangle within an area. FontToString and StringToFont are tested
 * both as a round trip and field by field. The field tests start from a known font, so that they
 * can show which fields the text leaves untouched. The placement helpers are pure functions of
 * their rectangles, and the row comments give the figures.
 */
#include "zGraphicUtils.h"
#include "zQVRException.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>
#include <QTest>
#include <QPoint>
#include <QRect>
#include <QSize>

// The font text is stored in the registry and in grid and inspector cells; both directions
// must agree with what earlier versions wrote.
class TestFonts : public QObject
{
    Q_OBJECT
private slots:
    void fontToString_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("styles");
        QTest::addColumn<int>("pitch");
        QTest::addColumn<int>("color");
        QTest::addColumn<QString>("expected");
        // The expected text lists name, size, style letters, pitch and colour, then a trailing 0.
        QTest::newRow("bold window text") << "MS Sans Serif" << 8 << int(fsBold) << 0 << int(clWindowText)
                                          << "MS Sans Serif,8,B,0,clWindowText,0";
        // Style letters always come out in the order B, I, U, S, whatever order the flags were
        // combined in.
        QTest::newRow("all styles in order") << "Arial" << 10 << int(fsStrikeOut | fsUnderline | fsItalic | fsBold)
                                             << 2 << int(clRed) << "Arial,10,BIUS,2,clRed,0";
        // A colour with no name is written as '$' and eight hex digits, so 0x123456 becomes
        // "$00123456". An empty style field stays as an empty token between the commas.
        QTest::newRow("no style, unnamed colour") << "Courier New" << 12 << 0 << 1 << 0x123456
                                                  << "Courier New,12,,1,$00123456,0";
        QTest::newRow("system colour") << "Tahoma" << 9 << int(fsItalic) << 0 << int(clBtnFace)
                                       << "Tahoma,9,I,0,clBtnFace,0";
        // A name may hold what looks like an argument marker; it must come out as typed.
        QTest::newRow("markers in the name") << "Font %1 %2%6 %3" << 7 << int(fsUnderline) << 1 << int(clRed)
                                             << "Font %1 %2%6 %3,7,U,1,clRed,0";
    }
    void fontToString()
    {
        QFETCH(QString, name);
        QFETCH(int, size);
        QFETCH(int, styles);
        QFETCH(int, pitch);
        QFETCH(int, color);
        QFETCH(QString, expected);
        TFont font;
        font.Name = name;
        font.Size = size;
        font.Style = TFontStyles(styles);
        font.Pitch = TFontPitch(pitch);
        font.Color = color;
        QCOMPARE(FontToString(font), expected);

        // Reading the expected text back and writing it again must give the same text, which
        // proves the two directions agree.
        TFont back;
        StringToFont(expected, back);
        QCOMPARE(FontToString(back), expected);
    }

    void stringToFont_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("styles");
        QTest::addColumn<int>("pitch");
        QTest::addColumn<int>("color");
        // The font starts as "Start", 8 pt, underline, fixed pitch, green.
        QTest::newRow("semicolons, pitch and colour stay") << "Arial;10;BI" << "Arial" << 10
                                                           << int(fsBold | fsItalic) << 2 << int(clGreen);
        // An empty size, or one that is not a number, keeps the starting 8 instead of failing.
        QTest::newRow("empty size keeps it") << "Arial,,B" << "Arial" << 8 << int(fsBold) << 2 << int(clGreen);
        QTest::newRow("word as size keeps it") << "Arial,big,S" << "Arial" << 8 << int(fsStrikeOut) << 2
                                               << int(clGreen);
        // Each token is trimmed of blanks, and anything after the fifth field is not read.
        QTest::newRow("blanks trimmed, sixth token ignored")
            << " Times New Roman , 14 , U , 1 , clNavy , 7 , junk" << "Times New Roman" << 14 << int(fsUnderline)
            << 1 << int(clNavy);
        QTest::newRow("colour in any case") << "A,9,,0,CLRED" << "A" << 9 << 0 << 0 << int(clRed);
        // A '$' number is taken as the colour value itself, so "$00FF0000" equals clBlue.
        QTest::newRow("colour as number") << "A,9,,0,$00FF0000" << "A" << 9 << 0 << 0 << int(clBlue);
        // Style letters are searched for anywhere in the token with case ignored: "bold" holds a
        // 'b' and so sets bold, and "Strike" holds an 's' and an 'i', so it sets strike-out and
        // italic.
        QTest::newRow("letters anywhere: bold") << "A,9,bold" << "A" << 9 << int(fsBold) << 2 << int(clGreen);
        QTest::newRow("letters anywhere: Strike") << "A,9,Strike" << "A" << 9 << int(fsStrikeOut | fsItalic)
                                                  << 2 << int(clGreen);
    }
    void stringToFont()
    {
        QFETCH(QString, text);
        QFETCH(QString, name);
        QFETCH(int, size);
        QFETCH(int, styles);
        QFETCH(int, pitch);
        QFETCH(int, color);
        TFont font;
        font.Name = QStringLiteral("Start");
        font.Size = 8;
        font.Style = fsUnderline;
        font.Pitch = fpFixed;
        font.Color = clGreen;
        int changes = 0;
        // The handler counts notifications, and each row expects exactly one, however many fields
        // changed.
        font.OnChange = [&changes] { ++changes; };
        StringToFont(text, font);
        QCOMPARE(font.Name, name);
        QCOMPARE(font.Size, size);
        QCOMPARE(int(font.Style), styles);
        QCOMPARE(int(font.Pitch), pitch);
        QCOMPARE(font.Color, color);
        QCOMPARE(changes, 1);
    }

    void badColourRaisesAfterEarlierFields()
    {
        TFont font;
        font.Color = clGreen;
        int changes = 0;
        font.OnChange = [&changes] { ++changes; };
        // Name, size and style are applied before the unknown colour name is reached. The colour
        // therefore keeps its old value, and the exception leaves the earlier fields changed.
        QVERIFY_THROWS_EXCEPTION(EQVRException, StringToFont(QStringLiteral("Verdana,11,B,1,clNoSuchColour"), font));
        QCOMPARE(font.Name, QStringLiteral("Verdana"));
        QCOMPARE(font.Size, 11);
        QCOMPARE(int(font.Style), int(fsBold));
        QCOMPARE(font.Color, clGreen);
        // The listener hears of the change also when reading failed.
        QCOMPARE(changes, 1);
        // The handler is still attached after the failure, not cleared.
        QVERIFY(font.OnChange);
    }

    void nextFontToken()
    {
        const QString text = QStringLiteral("a,,bc;d");
        // Positions are 1-based. Each call returns the text up to the next delimiter and moves the
        // position one past that delimiter.
        int position = 1;
        QStringList tokens;
        while (position <= text.size())
            tokens << NextFontToken(text, position, QStringLiteral(",;"));
        QCOMPARE(tokens, QStringList({"a", "", "bc", "d"}));
        // "a,,bc;d" has 7 characters. The last token "d" starts at 7 and ends at the string end,
        // and the position moves to 9, one past an imagined delimiter after the end. That is why
        // the loop stops.
        QCOMPARE(position, text.size() + 2);
    }

    void stringToColorDef_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("color");
        // Empty text and text that names no colour each fall back to the default value in their
        // row, instead of raising as StringToFont does.
        QTest::newRow("empty") << "" << int(clMedGray);
        QTest::newRow("no colour") << "sunshine" << int(0xA4A0A0);
        QTest::newRow("identifier") << "clRed" << int(clRed);
        QTest::newRow("system identifier") << "clWindowText" << int(clWindowText);
        QTest::newRow("hex") << "$00123456" << 0x123456;
        // Plain decimal text is read as a number too, and 255 equals clRed.
        QTest::newRow("decimal") << "255" << int(clRed);
    }
    void stringToColorDef()
    {
        QFETCH(QString, text);
        QFETCH(int, color);
        QCOMPARE(StringToColorDef(text), color);
    }

    void colourToStringNamesOnlyKnownColours()
    {
        QCOMPARE(ColorToString(clMedGray), QStringLiteral("clMedGray"));
        // Only colours with a known name get one; any other value comes out in '$' hex form.
        QCOMPARE(ColorToString(0x00ABCDEF), QStringLiteral("$00ABCDEF"));
        QCOMPARE(ColorToQColor(clRed), QColor(255, 0, 0));
        QCOMPARE(QColorToColor(QColor(0, 0, 255)), clBlue);
    }

    void appFontSpreadsNameAndSizeKeepingStyles()
    {
        QWidget main;
        QFont mainFont(QStringLiteral("DejaVu Serif"));
        mainFont.setPointSize(13);
        main.setFont(mainFont);
        // The main form is the source of the font that ApplyAppFontToComponent spreads.
        SetMainForm(&main);

        QWidget form;
        auto *layout = new QVBoxLayout(&form);
        auto *plain = new QLabel(QStringLiteral("plain"));
        auto *bold = new QLabel(QStringLiteral("bold"));
        QFont boldFont(QStringLiteral("DejaVu Sans"));
        boldFont.setPointSize(7);
        boldFont.setBold(true);
        boldFont.setItalic(true);
        bold->setFont(boldFont);
        layout->addWidget(plain);
        layout->addWidget(bold);

        ApplyAppFontToComponent(&form);
        // `main` is a local widget, so the main form is reset straight after use, so that later
        // code does not see a widget that is about to be destroyed.
        SetMainForm(nullptr);

        // The form and each child label take the main form's family and point size. The bold
        // label's own 7 pt and "DejaVu Sans" are overwritten.
        for (QWidget *w : {static_cast<QWidget *>(&form), static_cast<QWidget *>(plain), static_cast<QWidget *>(bold)}) {
            QCOMPARE(w->font().family(), mainFont.family());
            QCOMPARE(w->font().pointSize(), 13);
        }
        // Bold and italic survive, so only family and size are copied.
        QVERIFY(bold->font().bold());
        QVERIFY(bold->font().italic());
        QVERIFY(!plain->font().bold());
    }

    void centredPosition_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QPoint>("expected");
        // For "fits", (301 - 100) / 2 rounds down to 100 and (151 - 50) / 2 to 50. For the offset
        // area, 200 + 100 = 300 and 100 + 50 = 150.
        QTest::newRow("fits") << QSize(100, 50) << QRect(0, 0, 301, 151) << QPoint(100, 50);
        QTest::newRow("offset area") << QSize(100, 50) << QRect(200, 100, 300, 150) << QPoint(300, 150);
        // A window larger than the area is placed at the area's origin instead of at a negative
        // offset.
        QTest::newRow("larger than area") << QSize(500, 400) << QRect(0, 0, 300, 150) << QPoint(0, 0);
    }
    void centredPosition()
    {
        QFETCH(QSize, size);
        QFETCH(QRect, area);
        QFETCH(QPoint, expected);
        QCOMPARE(CenteredPosition(size, area), expected);
    }

    void fitIntoArea_data()
    {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<bool>("canShrink");
        QTest::addColumn<QRect>("expected");
        // A 1366 x 768 screen with a 40-pixel panel at the bottom.
        QTest::newRow("inside stays exactly") << QRect(20, 30, 640, 480) << true << QRect(20, 30, 640, 480);
        QTest::newRow("touching the edges stays") << QRect(0, 0, 1366, 728) << true << QRect(0, 0, 1366, 728);
        // A height of 755 exceeds the area's 728, so the frame shrinks to 728 and y moves to 0,
        // while x stays at 100.
        QTest::newRow("default main window runs off the bottom")
            << QRect(100, 150, 1053, 755) << true << QRect(100, 0, 1053, 728);
        // 1000 + 500 overruns 1366, so x moves to 1366 - 500 = 866.
        QTest::newRow("runs off the right") << QRect(1000, 100, 500, 300) << true << QRect(866, 100, 500, 300);
        QTest::newRow("above and left of the area") << QRect(-50, -20, 500, 300) << true << QRect(0, 0, 500, 300);
        QTest::newRow("too large, shrunk") << QRect(10, 10, 2000, 1000) << true << QRect(0, 0, 1366, 728);
        // A fixed frame 900 high cannot fit in 728, so only its top-left corner is kept inside, at
        // y = 0.
        QTest::newRow("too large and fixed: corner inside")
            << QRect(300, 200, 600, 900) << false << QRect(300, 0, 600, 900);
        // The bottom edge 500 + 450 = 950 overruns 728, so y becomes 728 - 450 = 278.
        QTest::newRow("centred dialog at 150 %") << QRect(400, 500, 600, 450) << false << QRect(400, 278, 600, 450);
    }
    void fitIntoArea()
    {
        QFETCH(QRect, frame);
        QFETCH(bool, canShrink);
        QFETCH(QRect, expected);
        QCOMPARE(FitIntoArea(frame, QRect(0, 0, 1366, 728), canShrink), expected);
    }
};

QTEST_MAIN(TestFonts)
#include "tst_fonts.moc"
