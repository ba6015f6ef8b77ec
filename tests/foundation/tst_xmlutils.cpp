#include <QTest>

#include "zXMLUtils.h"

class TestXMLUtils : public QObject
{
    Q_OBJECT
private slots:
    void writers()
    {
        QCOMPARE(MakeXMLElement(QStringLiteral("Name"), QStringLiteral("a<b")), QStringLiteral("\r\n<NAME>a&lt;b</NAME>"));
        QCOMPARE(MakeXMLElement(QStringLiteral("x\u00e9"), QString()), QStringLiteral("\r\n<X\u00e9></X\u00e9>"));
        QCOMPARE(MakeXMLBlock(QStringLiteral("Attributes"), QStringLiteral("\r\n<A>1</A>")),
                 QStringLiteral("\r\n<Attributes>\r\n<A>1</A>\r\n</Attributes>"));
        QCOMPARE(EscapeXML(QStringLiteral("&<>\"'\r\n") + QChar(u'\0')), QStringLiteral("&amp;&lt;&gt;&quot;'\r\n "));
    }

    void roundTrip_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("readBack");
        QTest::newRow("special characters") << "a<b & \"c\" > 'd'" << "a<b & \"c\" > 'd'";
        QTest::newRow("entity text") << "x&lt;y&amp;" << "x&lt;y&amp;";
        QTest::newRow("single special") << "<" << "<";
        QTest::newRow("inner line breaks") << "a\r\nb\nc" << "a\r\nb\nc";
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
        const QString text = QStringLiteral("\r\n<OTHER>z</OTHER>") + MakeXMLElement(QStringLiteral("Value"), value)
                             + QStringLiteral("\r\n<NEXT>n</NEXT>");
        int position = 0;
        QCOMPARE(ReadXMLValue(QStringLiteral("value"), position, text, QStringLiteral("default")), readBack);
        QCOMPARE(text.mid(position - 2, 2), QStringLiteral(">\r"));
    }

    void unescape_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("upper-case entity") << "&QUOT;x" << "\"x";
        QTest::newRow("mixed-case entity") << "&Lt;&gT;" << "<>";
        QTest::newRow("escaped entity") << "&amp;quot;" << "&quot;";
        QTest::newRow("escaped ampersand entity") << "&amp;amp;" << "&amp;";
        QTest::newRow("three characters unchanged") << "&lt" << "&lt";
        QTest::newRow("apostrophe entity") << "it&APOS;s" << "it's";
        QTest::newRow("decimal reference") << "caf&#233;" << "caf\u00e9";
        QTest::newRow("hexadecimal references") << "&#xE9;&#XE9;&#x00e9;" << "\u00e9\u00e9\u00e9";
        QTest::newRow("reference beyond 16 bits") << "&#x1F600;" << "\U0001F600";
        QTest::newRow("escaped reference") << "&amp;#233;" << "&#233;";
        // What stands for no character a text can hold stays as it is.
        QTest::newRow("NUL") << "a&#0;" << "a&#0;";
        QTest::newRow("surrogate half") << "&#xD800;" << "&#xD800;";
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

    void readElement_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<int>("start");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("position");
        QTest::newRow("lower-case tags") << "<name>x</name>" << "NAME" << 0 << "x" << 15;
        QTest::newRow("lower-case request") << "<NAME>x</NAME>" << "name" << 0 << "x" << 15;
        QTest::newRow("longer tag not taken") << "<NAMETEMPLATE>t</NAMETEMPLATE><NAME>n</NAME>" << "Name" << 0 << "n" << 45;
        QTest::newRow("no closing tag") << "ab<NAME>x" << "NAME" << 2 << "" << 2;
        QTest::newRow("no opening tag") << "abc</NAME>" << "NAME" << 5 << "default" << 5;
        QTest::newRow("no nesting") << "<A>1<A>2</A>3</A>" << "A" << 0 << "1<A>2" << 13;
        QTest::newRow("second from position") << "<A>1</A><A>2</A>" << "A" << 9 << "2" << 17;
        QTest::newRow("position past it") << "<A>1</A>" << "A" << 2 << "default" << 2;
        QTest::newRow("raw, not unescaped") << "<A>a&lt;b</A>" << "A" << 0 << "a&lt;b" << 14;
        QTest::newRow("content CR LF only") << "<A>\r\n</A>" << "A" << 0 << "" << 10;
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
        QCOMPARE(ReadXMLValue(QStringLiteral("A"), position, QString(), QStringLiteral("a&lt;b")), QStringLiteral("a<b"));
        QCOMPARE(ReadXMLElement(QStringLiteral("A"), position, QString(), QStringLiteral("a&lt;b")), QStringLiteral("a&lt;b"));
    }

    void recordLoopStopsAtEmptyRecord()
    {
        const QString text = MakeXMLBlock(QStringLiteral("R"), MakeXMLElement(QStringLiteral("N"), QStringLiteral("1")))
                             + MakeXMLBlock(QStringLiteral("R"), MakeXMLElement(QStringLiteral("N"), QStringLiteral("a&b")))
                             + QStringLiteral("\r\n<R>\r\n</R>")
                             + MakeXMLBlock(QStringLiteral("R"), MakeXMLElement(QStringLiteral("N"), QStringLiteral("4")));
        QStringList names;
        int position = 0;
        QString record;
        while (FindXMLElement(QStringLiteral("R"), position, text, record)) {
            int inner = 0;
            names << ReadXMLValue(QStringLiteral("N"), inner, record);
        }
        QCOMPARE(names, (QStringList{"1", "a&b"}));
        QVERIFY(record.isEmpty());
    }

    void nextTagName_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QList<int>>("positions");
        QTest::newRow("element") << "\r\n<NAME>x</NAME>" << QStringList{"NAME", "/NAME"} << QList<int>{8, 16};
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
        QCOMPARE(position, positions.isEmpty() ? 0 : positions.last());
    }
};

QTEST_MAIN(TestXMLUtils)
#include "tst_xmlutils.moc"
