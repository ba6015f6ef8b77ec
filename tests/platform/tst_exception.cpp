/*
 * Checks that the text of an EQVRException, non-ASCII letters and quotes included, comes back
 * unchanged as UTF-8 through std::exception::what().
 */
#include <QTest>

#include "zQVRException.h"

class TestException : public QObject
{
    Q_OBJECT
private slots:
    void carriesItsMessage()
    {
        try {
            throw EQVRException(QStringLiteral("Größe \"x\""));
        } catch (const std::exception &e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Größe \"x\""));
        }
    }
};

QTEST_MAIN(TestException)
#include "tst_exception.moc"
