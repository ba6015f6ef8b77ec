/*
 * Checks the name-matching helpers and the integer list through Qt data-driven tests, where each
 * `_data` slot builds a table of rows and its twin slot fetches one row at a time. `MatchesMask`
 * tests one mask against a whole name. `MatchesAnyMask` and `MatchesFilter` return 1 for a match,
 * 0 when there is nothing to test against and -1 when nothing matched. `TIntegersList` is driven
 * through add, search, sort, delete and clear in one sequence, because each later check depends on
 * the state the earlier steps left.
 */
#include <QTest>

#include "zFilterUtils.h"
#include "zIntegersList.h"
#include "zQVRException.h"

class TestFilterUtils : public QObject
{
    Q_OBJECT
private slots:
    void matchesMask_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("mask");
        QTest::addColumn<bool>("expected");
        // Letter case is ignored for ASCII only, as the last row shows: "é" does not match "É".
        QTest::newRow("prefix, case ignored") << "ORDERS" << "ord*" << true;
        QTest::newRow("prefix, no match") << "CUSTOMERS" << "ord*" << false;
        QTest::newRow("one character") << "abc" << "a?c" << true;
        // '?' stands for exactly one character, so it cannot match nothing between 'a' and 'c'.
        QTest::newRow("one character, not none") << "ac" << "a?c" << false;
        QTest::newRow("range") << "bbc" << "[a-c]bc" << true;
        QTest::newRow("outside range") << "dbc" << "[a-c]bc" << false;
        QTest::newRow("negated range") << "dbc" << "[!a-c]bc" << true;
        QTest::newRow("negated range, in it") << "abc" << "[!a-c]bc" << false;
        QTest::newRow("set, case ignored") << "Xy" << "[wx]Y" << true;
        // A '-' at the end of a set has no second end to form a range, so it is taken as a plain
        // character; '_' is matched as a listed character.
        QTest::newRow("set of single characters") << "_" << "[a_-]" << true;
        QTest::newRow("back-tracking") << "mississippi" << "*sip*" << true;
        QTest::newRow("back-tracking to the end") << "abcbd" << "a*bd" << true;
        // The mask must cover the whole name, so the trailing '2' makes the match fail.
        QTest::newRow("whole name") << "orders2" << "orders" << false;
        QTest::newRow("star matches empty") << "" << "*" << true;
        QTest::newRow("question needs one") << "" << "?" << false;
        // "*.*" also accepts a name with no dot at all, and "name.*" accepts "name" itself, but
        // not "names".
        QTest::newRow("star dot star, no dot") << "readme" << "*.*" << true;
        QTest::newRow("star dot star, dot") << "a.txt" << "*.*" << true;
        QTest::newRow("name dot star, no extension") << "name" << "name.*" << true;
        QTest::newRow("name dot star, longer name") << "names" << "name.*" << false;
        QTest::newRow("extension required") << "readme" << "*.txt" << false;
        QTest::newRow("last extension") << "a.b.c" << "*.c" << true;
        QTest::newRow("non-ascii not folded") << QStringLiteral("é") << QStringLiteral("É") << false;
    }
    void matchesMask()
    {
        QFETCH(QString, name);
        QFETCH(QString, mask);
        QFETCH(bool, expected);
        QCOMPARE(MatchesMask(name, mask), expected);
    }

    void unclosedSetIsAnError()
    {
        // An unclosed '[' raises an exception instead of returning a result, and it still does
        // when it appears in a later mask of a list.
        QVERIFY_THROWS_EXCEPTION(EQVRException, MatchesMask(QStringLiteral("abc"), QStringLiteral("a[bc")));
        QVERIFY_THROWS_EXCEPTION(EQVRException, MatchesAnyMask(QStringLiteral("abc"), QStringLiteral("x*;[!")));
    }

    void matchesAnyMask_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("masks");
        QTest::addColumn<int>("expected");
        // Masks are split on ';' without trimming, so " ord*" keeps its leading blank and fails
        // against "ORDERS", giving -1.
        QTest::newRow("masks as written") << "ORDERS" << "cust*; ord*" << -1;
        QTest::newRow("second mask") << "ORDERS" << "cust*;ord*" << 1;
        // A list that is empty or holds only blanks yields 0, meaning "no filter", not -1.
        QTest::newRow("blank") << "ORDERS" << " \t " << 0;
        QTest::newRow("empty") << "ORDERS" << "" << 0;
        // Empty and blank entries are skipped, so only "cust*" is tested and the result is -1, not
        // 0.
        QTest::newRow("blank masks skipped") << "ORDERS" << "cust*;; ;" << -1;
        QTest::newRow("blank mask before a match") << "ORDERS" << " ;ord*" << 1;
        QTest::newRow("exact name") << "orders" << "ORDERS" << 1;
    }
    void matchesAnyMask()
    {
        QFETCH(QString, name);
        QFETCH(QString, masks);
        QFETCH(int, expected);
        QCOMPARE(MatchesAnyMask(name, masks), expected);
    }

    void matchesFilter_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<bool>("withLabels");
        QTest::addColumn<int>("expected");
        QTest::newRow("masks") << "ORDERS" << "ord*" << false << 1;
        QTest::newRow("blank") << "ORDERS" << "" << true << 0;
        // With a label list, a "[label:name]" prefix is looked up in it with case ignored. "Sales"
        // is in the list, so the label is accepted.
        QTest::newRow("label without mask text") << "ORDERS" << "[label:sales]]" << true << 1;
        // The text after the label ("rde") narrows the match further: "ORDERS" passes and
        // "CUSTOMERS" fails.
        QTest::newRow("label with mask text") << "ORDERS" << "[LABEL:Sales]rde]" << true << 1;
        QTest::newRow("label with mask text, no match") << "CUSTOMERS" << "[LABEL:Sales]rde]" << true << -1;
        // Without a label list (nullptr) a label cannot be resolved, so the filter reports no
        // match.
        QTest::newRow("label, no list") << "ORDERS" << "[label:sales]]" << false << -1;
        QTest::newRow("unknown label") << "ORDERS" << "[label:hr]]" << true << -1;
    }
    void matchesFilter()
    {
        QFETCH(QString, name);
        QFETCH(QString, filter);
        QFETCH(bool, withLabels);
        QFETCH(int, expected);
        const QStringList labels{QStringLiteral("Finance"), QStringLiteral("Sales")};
        // The list is passed only when the row asks for it, which exercises the nullptr path.
        QCOMPARE(MatchesFilter(name, filter, withLabels ? &labels : nullptr), expected);
    }

    void integersList()
    {
        TIntegersList list;
        for (qint32 v : {5, -1, 0, 5})
            list.Add(v);
        // IndexOf returns the first of the two 5s, at index 0, and -1 for a missing value.
        QCOMPARE(list.IndexOf(5), 0);
        QCOMPARE(list.IndexOf(7), -1);
        list.Sort();
        QList<qint32> sorted;
        for (int i = 0; i < list.Count(); ++i)
            sorted << list.GetItem(i);
        // The sort is ascending and keeps duplicates.
        QCOMPARE(sorted, (QList<qint32>{-1, 0, 5, 5}));
        list.Delete(0);
        // Deleting index 0 removes -1, so 0 moves to the front. GetItem(3) then lies past the
        // three remaining items and throws, as does a negative index to Delete.
        QCOMPARE(list.GetItem(0), 0);
        QVERIFY_THROWS_EXCEPTION(EQVRException, list.GetItem(3));
        QVERIFY_THROWS_EXCEPTION(EQVRException, list.Delete(-1));
        list.Clear();
        QCOMPARE(list.Count(), 0);
        // After Clear, IndexOf finds nothing, even for a value that was in the list.
        QCOMPARE(list.IndexOf(0), -1);
    }
};

QTEST_MAIN(TestFilterUtils)
#include "tst_filterutils.moc"
