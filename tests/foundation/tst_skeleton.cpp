#include <QTest>
#include <QStandardPaths>

// The test environment must keep every test away from the real user's files.
class TestSkeleton : public QObject
{
    Q_OBJECT
private slots:
    void homeIsPrivateToTheTest()
    {
        const QString home = qEnvironmentVariable("HOME");
        QVERIFY(home.contains(QStringLiteral("testhome")));
        QVERIFY(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).startsWith(home));
    }
};

QTEST_MAIN(TestSkeleton)
#include "tst_skeleton.moc"
