/*
 * Data-driven tests of the SQL character scanner: each _data function lists input texts with the
 * expected end index and, where relevant, the content or tag, and its partner fetches a row, calls
 * the scanner from a given position and compares. Ends are indexes one past the construct, and an
 * end equal to the start means nothing was found there.
 */
#include "zSQLCharScanner.h"

#include <QTest>

// The rules the two readers of SQL text choose between: doubled closers or not, backslash
// escapes or not, the hash comment or not. What each reader makes of the sections is tested
// through the reader.
class TestSQLCharScanner : public QObject
{
    Q_OBJECT

private slots:
    void quotedEnd_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("doubled");
        QTest::addColumn<bool>("backslash");
        QTest::addColumn<int>("end");
        QTest::addColumn<QString>("content");
        // End 9 is one past the closing quote at index 8, and the doubled quote comes out as a
        // single quote in the content.
        QTest::newRow("doubled quote") << "'o''neil' x" << true << false << 9 << "o'neil";
        QTest::newRow("bracket ends at first closer") << "[a]]b] x" << false << false << 3 << "a";
        QTest::newRow("backslash takes the quote in") << R"('a\'b' x)" << true << true << 6 << R"(a\'b)";
        // Without backslash escapes the quote at index 3 closes the section, so the end is 4 and
        // the backslash stays in the content.
        QTest::newRow("backslash off") << R"('a\'b' x)" << true << false << 4 << R"(a\)";
        QTest::newRow("backslash at the end") << R"('a\)" << true << true << 3 << R"(a\)";
        // An unterminated section ends at the text's length, 5, with the doubled quote unfolded in
        // the content.
        QTest::newRow("unterminated") << "\"ab\"\"" << true << false << 5 << "ab\"";
    }
    void quotedEnd()
    {
        QFETCH(QString, text);
        QFETCH(bool, doubled);
        QFETCH(bool, backslash);
        QFETCH(int, end);
        QFETCH(QString, content);
        // A text opening with '[' closes with ']', and any other opener closes with itself.
        const QChar close = text.front() == u'[' ? QChar(u']') : text.front();
        QString found;
        QCOMPARE(SQLQuotedEnd(text, 0, close, {.DoubledCloser = doubled, .BackslashEscapes = backslash}, &found), end);
        QCOMPARE(found, content);
    }

    void commentEnd_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("hash");
        QTest::addColumn<int>("end");
        QTest::newRow("line comment stops before the break") << "-- a\nb" << false << 4;
        QTest::newRow("line comment to the end") << "-- a" << false << 4;
        QTest::newRow("block") << "/* a */b" << false << 7;
        // The opener's star is not reused as the closer's, so the block stays open and runs to the
        // text's length, 5.
        QTest::newRow("star of the opener closes nothing") << "/*/ a" << false << 5;
        QTest::newRow("hash on") << "# a\nb" << true << 3;
        QTest::newRow("hash off") << "# a\nb" << false << 0;
        QTest::newRow("single minus") << "-1" << false << 0;
    }
    void commentEnd()
    {
        QFETCH(QString, text);
        QFETCH(bool, hash);
        QFETCH(int, end);
        QCOMPARE(SQLCommentEnd(text, 0, hash), end);
    }

    void dollarTag_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("from");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<int>("end");
        QTest::newRow("empty tag") << "$$ a $$ b" << 0 << "$$" << 7;
        QTest::newRow("named tag") << "$t$ $$ $t$" << 0 << "$t$" << 10;
        QTest::newRow("unterminated body") << "$t$ a" << 0 << "$t$" << 5;
        QTest::newRow("dollar inside a word") << "a$b$ c" << 1 << "" << 1;
        QTest::newRow("digit cannot start a tag") << "$1$" << 0 << "" << 0;
    }
    void dollarTag()
    {
        QFETCH(QString, text);
        QFETCH(int, from);
        QFETCH(QString, tag);
        QFETCH(int, end);
        QCOMPARE(SQLDollarTag(text, from).toString(), tag);
        // A row with no tag expects the end to equal from, as with the dollar inside a word.
        QCOMPARE(SQLDollarQuotedEnd(text, from), end);
    }
};

QTEST_GUILESS_MAIN(TestSQLCharScanner)
#include "tst_sqlcharscanner.moc"
