/*
 * Qt Test cases for small helper functions: keeping process memory out of core dumps, removing
 * quotes from text, telling null variants apart, freeing a list of owned pointers, and overriding
 * the application folder. Each data-driven check pairs a _data slot that fills named columns with
 * a slot that fetches them by the same names and compares one call's result per row.
 */
#include <QTest>
#include <QCoreApplication>
#include <QScopeGuard>
#include <QVariant>

#include "zMiscUtils.h"

#include <memory>

#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

namespace {

// Records the order in which the objects of a list are freed.
struct TTracked
{
    // Each object appends its id to the shared log when deleted, so the log shows the order of
    // deletion; the log is held by reference and must outlive every object.
    TTracked(int Id, QList<int> &Log) : FId(Id), FLog(Log) {}
    ~TTracked() { FLog.append(FId); }
    int FId;
    QList<int> &FLog;
};

} // namespace

class TestMiscUtils : public QObject
{
    Q_OBJECT

private slots:
    // What the program does first: a crash while it holds passwords writes no core file.
    void keepsMemoryOutOfCoreDumps()
    {
#ifdef Q_OS_LINUX
        // The flag is set to 1 first, so the later read of 0 proves KeepMemoryOutOfCoreDumps
        // cleared it; the guard sets it back so later tests run as before.
        QCOMPARE(prctl(PR_SET_DUMPABLE, 1, 0, 0, 0), 0);
        const auto restore = qScopeGuard([] { prctl(PR_SET_DUMPABLE, 1, 0, 0, 0); });
        QVERIFY(KeepMemoryOutOfCoreDumps());
        QCOMPARE(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
#else
        QSKIP("only Linux marks a process as not dumpable");
#endif
    }

    void dequoteText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("double quotes") << "\"abc\"" << "abc";
        QTest::newRow("apostrophes") << "'abc'" << "abc";
        // A doubled quote inside the quotes becomes one: "a""b" gives a"b.
        QTest::newRow("doubled quote inside") << "\"a\"\"b\"" << "a\"b";
        QTest::newRow("other quote inside stays") << "'it\"s'" << "it\"s";
        QTest::newRow("text after the closing quote dropped") << "\"ab\"cd" << "ab";
        // Without a closing quote the text comes back unchanged, opening quote included.
        QTest::newRow("no closing quote") << "\"abc" << "\"abc";
        QTest::newRow("empty quotes") << "\"\"" << "";
        QTest::newRow("not quoted") << "abc" << "abc";
        QTest::newRow("quote not first") << " \"abc\"" << " \"abc\"";
        QTest::newRow("empty") << "" << "";
    }
    void dequoteText()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(DequoteText(text), expected);
    }

    void isNullOrEmptyVariant_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("expected");
        QTest::newRow("unassigned") << QVariant() << true;
        // A QVariant typed as int but holding no value counts as null, while QVariant(0) below
        // does not.
        QTest::newRow("typed null, as a database gives it") << QVariant(QMetaType::fromType<int>()) << true;
        QTest::newRow("zero") << QVariant(0) << false;
        QTest::newRow("empty text") << QVariant(QStringLiteral("")) << false;
        QTest::newRow("text") << QVariant(QStringLiteral("x")) << false;
    }
    void isNullOrEmptyVariant()
    {
        QFETCH(QVariant, value);
        QFETCH(bool, expected);
        QCOMPARE(IsNullOrEmptyVariant(value), expected);
    }

    void freeListObjects()
    {
        QList<int> log;
        QList<TTracked *> list{new TTracked(1, log), new TTracked(2, log), new TTracked(3, log)};
        FreeListObjects(list);
        QVERIFY(list.isEmpty());
        // 3, 2, 1 shows the objects are deleted from the last to the first.
        QCOMPARE(log, (QList<int>{3, 2, 1}));

        QList<TTracked *> empty;
        FreeListObjects(empty);
        QVERIFY(empty.isEmpty());
    }

    void appFolder()
    {
        const QString own = QCoreApplication::applicationDirPath() + u'/';
        QCOMPARE(AppFolder(), own);
        SetAppFolder(QStringLiteral("/opt/corvanthe"));
        // The folder is given back with a trailing slash added.
        QCOMPARE(AppFolder(), QStringLiteral("/opt/corvanthe/"));
        // An empty folder drops the override and restores the executable's own folder.
        SetAppFolder(QString());
        QCOMPARE(AppFolder(), own);
    }
};

QTEST_MAIN(TestMiscUtils)
#include "tst_miscutils.moc"
