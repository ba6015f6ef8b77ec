/*
 * Checks the XML helpers from zXMLUtils.h with Qt Test. The writers build tagged text, and the
 * readers find an element by its tag and move an int position past it. UnescapeXML decodes
 * entities, and TTagTextFile decodes a byte buffer to text and writes edits back in that buffer's
 * encoding. Most cases are data-driven: a _data slot fills rows that the slot of the same name
 * then fetches by column. roundTrip writes with MakeXMLElement and reads with ReadXMLValue, so it
 * pins down where the two agree and where they differ.
 */
#include <QTest>

#include "zXMLUtils.h"

class TestXMLUtils : public QObject
{
    Q_OBJECT
private slots:
    void writers()
    {
        // Element tags are upper-cased and start on a new line, and the content is escaped, so
        // "Name" with "a<b" becomes CR LF, then <NAME>a&lt;b</NAME>.
        QCOMPARE(MakeXMLElement(QStringLiteral("Name"), QStringLiteral("a<b")), QStringLiteral("\r\n<NAME>a&lt;b</NAME>"));
        // Only ASCII letters change case here: x becomes X but é stays lower-case, and empty
        // content still gives both tags.
        QCOMPARE(MakeXMLElement(QStringLiteral("x\u00e9"), QString()), QStringLiteral("\r\n<X\u00e9></X\u00e9>"));
        // A block keeps its tag's case and puts the closing tag on its own line after the content,
        // which it does not escape.
        QCOMPARE(MakeXMLBlock(QStringLiteral("Attributes"), QStringLiteral("\r\n<A>1</A>")),
                 QStringLiteral("\r\n<Attributes>\r\n<A>1</A>\r\n</Attributes>"));
        // The apostrophe and the line breaks pass through unchanged and the NUL becomes a blank,
        // so escaped text never holds a NUL.
        QCOMPARE(EscapeXML(QStringLiteral("&<>\"'\r\n") + QChar(u'\0')), QStringLiteral("&amp;&lt;&gt;&quot;'\r\n "));
    }

    void roundTrip_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("readBack");
        QTest::newRow("special characters") << "a<b & \"c\" > 'd'" << "a<b & \"c\" > 'd'";
        // Entity text is escaped again on writing, so it reads back as itself and not as < or &.
        QTest::newRow("entity text") << "x&lt;y&amp;" << "x&lt;y&amp;";
        QTest::newRow("single special") << "<" << "<";
        QTest::newRow("inner line breaks") << "a\r\nb\nc" << "a\r\nb\nc";
        // The reader drops leading and trailing CR LF pairs and line feeds, while those between
        // other characters, and lone CRs, are kept.
        QTest::newRow("outer CR LF pairs lost") << "\r\n\r\nabc\r\n" << "abc";
        QTest::newRow("outer LF lost") << "\n\nabc\n" << "abc";
        QTest::newRow("lone CR and blanks stay") << "\r abc \r" << "\r abc \r";
        QTest::newRow("NUL becomes blank") << QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b") << "a b";
        QTest::newRow("non-ascii") << QStringLiteral("Größe") << QStringLiteral("Größe");
        QTest::newRow("empty") << "" << "";
    }
    void roundTrip()
    {
        QFETCH(QString, value);
        QFETCH(QString, readBack);
        // The elements before and after the value check that the reader picks its element by tag
        // and stops at that element's own closing tag.
        const QString text = QStringLiteral("\r\n<OTHER>z</OTHER>") + MakeXMLElement(QStringLiteral("Value"), value)
                             + QStringLiteral("\r\n<NEXT>n</NEXT>");
        int position = 0;
        // The lower-case request still finds <VALUE>, since tags match without regard to case.
        QCOMPARE(ReadXMLValue(QStringLiteral("value"), position, text, QStringLiteral("default")), readBack);
        // The position ends one character past the closing '>', which here is on the line feed
        // after the next element's CR.
        QCOMPARE(text.mid(position - 2, 2), QStringLiteral(">\r"));
    }

    void unescape_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("upper-case entity") << "&QUOT;x" << "\"x";
        QTest::newRow("mixed-case entity") << "&Lt;&gT;" << "<>";
        // Decoding is a single pass: &amp; becomes & and the text after it is not read again.
        QTest::newRow("escaped entity") << "&amp;quot;" << "&quot;";
        QTest::newRow("escaped ampersand entity") << "&amp;amp;" << "&amp;";
        QTest::newRow("three characters unchanged") << "&lt" << "&lt";
        QTest::newRow("apostrophe entity") << "it&APOS;s" << "it's";
        QTest::newRow("decimal reference") << "caf&#233;" << "caf\u00e9";
        QTest::newRow("hexadecimal references") << "&#xE9;&#XE9;&#x00e9;" << "\u00e9\u00e9\u00e9";
        // A code point above 0xFFFF becomes a surrogate pair in the result.
        QTest::newRow("reference beyond 16 bits") << "&#x1F600;" << "\U0001F600";
        QTest::newRow("escaped reference") << "&amp;#233;" << "&#233;";
        // What stands for no character a text can hold stays as it is.
        QTest::newRow("NUL") << "a&#0;" << "a&#0;";
        QTest::newRow("surrogate half") << "&#xD800;" << "&#xD800;";
        // The decimal number here is too large even for 32 bits, and it is left as written.
        QTest::newRow("beyond Unicode") << "&#x110000;&#99999999999;" << "&#x110000;&#99999999999;";
        QTest::newRow("no digits") << "&#;&#x;" << "&#;&#x;";
        QTest::newRow("not a digit") << "&#12a;&#xG;" << "&#12a;&#xG;";
        QTest::newRow("no semicolon") << "&#233 &amp" << "&#233 &amp";
    }
    void unescape()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(UnescapeXML(text), expected);
    }

    // A tag-text file reads UTF-8 where it is valid and each other byte as Latin-1, or UTF-16
    // after its byte order mark; unedited, it gives back its own bytes.
    void tagTextFile_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("UTF-8") << QByteArray("Gr\xc3\xb6\xc3\x9f" "e \xe2\x82\xac \xf0\x9f\x98\x80")
                               << QStringLiteral("Gr\u00f6\u00dfe \u20ac \U0001F600");
        QTest::newRow("one Latin-1 byte among UTF-8") << QByteArray("caf\xe9 Gr\xc3\xb6\xc3\x9f" "e")
                                                      << QStringLiteral("caf\u00e9 Gr\u00f6\u00dfe");
        // Each of these byte runs breaks a UTF-8 rule, so every byte in it reads as the Latin-1
        // character of the same value.
        QTest::newRow("overlong form")
            << QByteArray("\xc0\xaf\xe0\x80\xaf") << QStringLiteral("\u00c0\u00af\u00e0\u0080\u00af");
        QTest::newRow("surrogate half") << QByteArray("\xed\xa0\x80") << QStringLiteral("\u00ed\u00a0\u0080");
        QTest::newRow("beyond Unicode") << QByteArray("\xf4\x90\x80\x80") << QStringLiteral("\u00f4\u0090\u0080\u0080");
        QTest::newRow("sequence cut short") << QByteArray("a\xe2\x82") << QStringLiteral("a\u00e2\u0082");
        QTest::newRow("continuation byte alone") << QByteArray("\x80x") << QStringLiteral("\u0080x");
        // The UTF-8 byte order mark is left out of the text, yet EditedBytes still puts it back.
        QTest::newRow("UTF-8 byte order mark")
            << QByteArray("\xef\xbb\xbf<A>\xc3\xa9</A>") << QStringLiteral("<A>\u00e9</A>");
        QTest::newRow("UTF-16 little-endian") << QByteArray("\xff\xfe<\0\xe9\0=\xd8\0\xde", 10)
                                              << QStringLiteral("<\u00e9\U0001F600");
        // Nine bytes leave one odd byte after the mark, and it reads as the replacement character.
        // The lone high surrogate 0xD83D is kept as it is, and the bytes still come back
        // unchanged.
        QTest::newRow("UTF-16 big-endian, lone surrogate, odd end") << QByteArray("\xfe\xff\0a\xd8\x3d\0b\0", 9)
                                                                    << QString(u'a') + QChar(0xD83D) + u'b' + QChar::ReplacementCharacter;
        QTest::newRow("empty") << QByteArray() << QString();
    }
    void tagTextFile()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        const TTagTextFile file(bytes);
        QCOMPARE(file.Text(), text);
        // With no edits, the written bytes equal the input bytes in every row, whatever the
        // decoding did.
        QCOMPARE(file.EditedBytes({}), bytes);
    }

    // Edits write their texts in the file's encoding between the bytes read, which stay, the
    // byte order mark first.
    void tagTextFileEdits_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("edited");
        // The inserted é is written as UTF-8 right after the mark, while the Latin-1 byte that was
        // read as é stays a single byte.
        QTest::newRow("UTF-8 with a Latin-1 byte") << QByteArray("\xef\xbb\xbf" "caf\xe9 <A>x</A>")
                                                   << QByteArray("\xef\xbb\xbf\xc3\xa9" "caf\xe9 <A>\xc3\xbc</A>");
        QTest::newRow("UTF-16 big-endian") << QByteArray("\xfe\xff\0c\0a\0f\0\xe9\0 \0<\0A\0>\0x\0<\0/\0A\0>", 28)
                                           << QByteArray("\xfe\xff\0\xe9\0c\0a\0f\0\xe9\0 \0<\0A\0>\0\xfc\0<\0/\0A\0>", 30);
    }
    void tagTextFileEdits()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, edited);
        const TTagTextFile file(bytes);
        // Offsets count characters of Text(), which leaves out the byte order mark, so offset 0 is
        // just after the mark.
        const qsizetype value = file.Text().indexOf(u'x');
        // Each edit holds a start, an end and a text: {0, 0} inserts before the first character,
        // and {value, value + 1} replaces the x.
        const QList<TTagTextEdit> edits{{0, 0, QStringLiteral("\u00e9")}, {value, value + 1, QStringLiteral("\u00fc")}};
        QCOMPARE(file.EditedBytes(edits), edited);
        QCOMPARE(file.EditedText(edits), QStringLiteral("\u00e9caf\u00e9 <A>\u00fc</A>"));
    }

    void readElement_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<int>("start");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("position");
        // Tags match whatever the case of the text or of the request.
        QTest::newRow("lower-case tags") << "<name>x</name>" << "NAME" << 0 << "x" << 15;
        QTest::newRow("lower-case request") << "<NAME>x</NAME>" << "name" << 0 << "x" << 15;
        // <NAMETEMPLATE> starts with <NAME but is not taken, and the match ends at 45, one past
        // the second element's '>'.
        QTest::newRow("longer tag not taken") << "<NAMETEMPLATE>t</NAMETEMPLATE><NAME>n</NAME>" << "Name" << 0 << "n" << 45;
        // Without a closing tag, the reader gives an empty string rather than the default and
        // keeps the position.
        QTest::newRow("no closing tag") << "ab<NAME>x" << "NAME" << 2 << "" << 2;
        QTest::newRow("no opening tag") << "abc</NAME>" << "NAME" << 5 << "default" << 5;
        // The first closing tag ends the element, so an inner <A> becomes part of its content.
        QTest::newRow("no nesting") << "<A>1<A>2</A>3</A>" << "A" << 0 << "1<A>2" << 13;
        QTest::newRow("second from position") << "<A>1</A><A>2</A>" << "A" << 9 << "2" << 17;
        QTest::newRow("position past it") << "<A>1</A>" << "A" << 2 << "default" << 2;
        QTest::newRow("raw, not unescaped") << "<A>a&lt;b</A>" << "A" << 0 << "a&lt;b" << 14;
        QTest::newRow("content CR LF only") << "<A>\r\n</A>" << "A" << 0 << "" << 10;
        // The content \n\r\nx\r\n\n has no leading CR LF pair, so it loses only its one leading
        // LF. It has no trailing pair either, so it then loses both trailing LFs, which leaves
        // \r\nx\r.
        QTest::newRow("CR LF pairs before LF") << "<A>\n\r\nx\r\n\n</A>" << "A" << 0 << "\r\nx\r" << 15;
        QTest::newRow("blanks stay") << "<A> x </A>" << "A" << 0 << " x " << 11;
    }
    void readElement()
    {
        QFETCH(QString, text);
        QFETCH(QString, tag);
        QFETCH(int, start);
        QFETCH(QString, expected);
        QFETCH(int, position);
        int at = start;
        QCOMPARE(ReadXMLElement(tag, at, text, QStringLiteral("default")), expected);
        QCOMPARE(at, position);
    }

    void defaultIsUnescapedByValueReader()
    {
        int position = 0;
        // ReadXMLValue unescapes the default as well, while ReadXMLElement gives it back raw, and
        // both find nothing in an empty text.
        QCOMPARE(ReadXMLValue(QStringLiteral("A"), position, QString(), QStringLiteral("a&lt;b")), QStringLiteral("a<b"));
        QCOMPARE(ReadXMLElement(QStringLiteral("A"), position, QString(), QStringLiteral("a&lt;b")), QStringLiteral("a&lt;b"));
    }

    void recordLoopStopsAtEmptyRecord()
    {
        // The third record holds only CR LF, which strips to nothing, so FindXMLElement returns
        // false there and the fourth record is never read.
        const QString text = MakeXMLBlock(QStringLiteral("R"), MakeXMLElement(QStringLiteral("N"), QStringLiteral("1")))
                             + MakeXMLBlock(QStringLiteral("R"), MakeXMLElement(QStringLiteral("N"), QStringLiteral("a&b")))
                             + QStringLiteral("\r\n<R>\r\n</R>")
                             + MakeXMLBlock(QStringLiteral("R"), MakeXMLElement(QStringLiteral("N"), QStringLiteral("4")));
        QStringList names;
        int position = 0;
        QString record;
        while (FindXMLElement(QStringLiteral("R"), position, text, record)) {
            int inner = 0;
            // Each record is searched from its own start, and the two-argument ReadXMLValue turns
            // a&amp;b back into a&b.
            names << ReadXMLValue(QStringLiteral("N"), inner, record);
        }
        QCOMPARE(names, (QStringList{"1", "a&b"}));
        // The failing call leaves the record empty rather than still holding the second record.
        QVERIFY(record.isEmpty());
    }

    void nextTagName_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QList<int>>("positions");
        // Tag names come back without brackets, and closing ones keep their slash. The position
        // stops right after '>', one less than ReadXMLElement leaves.
        QTest::newRow("element") << "\r\n<NAME>x</NAME>" << QStringList{"NAME", "/NAME"} << QList<int>{8, 16};
        // A second '<' before any '>' starts the tag again, so a is dropped.
        QTest::newRow("restart inside tag") << "<a<b>" << QStringList{"b"} << QList<int>{5};
        QTest::newRow("stray closing bracket") << ">x<T>" << QStringList{"T"} << QList<int>{5};
        QTest::newRow("two elements")
            << "<A>1</A><BB>2</BB>" << QStringList{"A", "/A", "BB", "/BB"} << QList<int>{3, 8, 12, 18};
        QTest::newRow("none") << "plain" << QStringList{} << QList<int>{};
    }
    void nextTagName()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, names);
        QFETCH(QList<int>, positions);
        QStringList gotNames;
        QList<int> gotPositions;
        int position = 0;
        for (QString name = NextXMLTagName(text, position); !name.isEmpty(); name = NextXMLTagName(text, position)) {
            gotNames << name;
            gotPositions << position;
        }
        QCOMPARE(gotNames, names);
        QCOMPARE(gotPositions, positions);
        // The last call, which finds no tag, leaves the position where the previous tag ended.
        QCOMPARE(position, positions.isEmpty() ? 0 : positions.last());
    }
};

// QTEST_MAIN provides main, and the moc include is needed because the Q_OBJECT class is declared
// in this source file.
QTEST_MAIN(TestXMLUtils)
#include "tst_xmlutils.moc"
