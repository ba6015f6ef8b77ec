/*
 * Checks the conversion between QDateTime and the "yyyy-MM-dd hh:mm:ss" text that
 * DateTimeToISOText writes and ISOTextToDateTime reads. Each data-driven slot takes its rows from
 * its _data twin. The parsing rows cover blank text, partial text, other separators and parts
 * without digits. Impossible dates must raise EQVRException that quotes the text, a time skipped
 * by summer time must come back just past the gap, and a round trip must return the same value.
 */
#include <QTest>
#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QTimeZone>

#include "zDateUtils.h"
#include "zQVRException.h"

class TestDateUtils : public QObject
{
    Q_OBJECT

private slots:
    void dateTimeToISOText_data()
    {
        QTest::addColumn<QDateTime>("value");
        QTest::addColumn<QString>("expected");
        // The expected form pads the year to four digits and every other part to two.
        QTest::newRow("padded year and parts") << QDateTime(QDate(987, 3, 5), QTime(7, 8, 9)) << "0987-03-05 07:08:09";
        // Milliseconds are cut, not rounded: 07.999 seconds gives 07.
        QTest::newRow("milliseconds dropped") << QDateTime(QDate(2026, 12, 13), QTime(9, 5, 7, 999)) << "2026-12-13 09:05:07";
        QTest::newRow("last second") << QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59)) << "9999-12-31 23:59:59";
    }
    void dateTimeToISOText()
    {
        QFETCH(QDateTime, value);
        QFETCH(QString, expected);
        QCOMPARE(DateTimeToISOText(value), expected);
    }

    void isoTextToDateTime_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("expected");
        QTest::newRow("full text") << "2026-12-13 09:05:07" << QDateTime(QDate(2026, 12, 13), QTime(9, 5, 7));
        // Empty or all-blank text gives a fixed fallback moment instead of an invalid value.
        QTest::newRow("empty text") << "" << QDateTime(QDate(2000, 1, 1), QTime(0, 0, 1));
        QTest::newRow("blanks only") << "   " << QDateTime(QDate(2000, 1, 1), QTime(0, 0, 1));
        QTest::newRow("date only") << "2026-12-13" << QDateTime(QDate(2026, 12, 13), QTime(0, 0, 0));
        // Only the digit runs matter: slash, T and dot separate the parts just as dash, blank and
        // colon do.
        QTest::newRow("other separators") << "2026/02/28T23.59.58" << QDateTime(QDate(2026, 2, 28), QTime(23, 59, 58));
        // A part with no digits falls back to its lowest value, 1 for month and day and 0 for the
        // time parts.
        QTest::newRow("no number defaults") << "2026-xx-yy aa:bb:cc" << QDateTime(QDate(2026, 1, 1), QTime(0, 0, 0));
        QTest::newRow("leap day") << "2024-02-29 12:00:00" << QDateTime(QDate(2024, 2, 29), QTime(12, 0, 0));
    }
    void isoTextToDateTime()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, expected);
        const QDateTime value = ISOTextToDateTime(text);
        QCOMPARE(value, expected);
        // The parsed value must carry no milliseconds, not just compare equal.
        QCOMPARE(value.time().msec(), 0);
    }

    void impossibleDatesRaise_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("30 February") << "2026-02-30 10:00:00";
        QTest::newRow("29 February outside a leap year") << "2026-02-29 10:00:00";
        QTest::newRow("31 April") << "2026-04-31 00:00:00";
        QTest::newRow("month 13") << "2026-13-01 00:00:00";
        QTest::newRow("year 0") << "0000-01-01 00:00:00";
        QTest::newRow("hour 24") << "2026-12-13 24:00:00";
        QTest::newRow("minute 60") << "2026-12-13 10:60:00";
        // A leading blank is rejected, even though blanks alone are accepted as empty text.
        QTest::newRow("blank before the year") << " 2026-12-13 09:05:07";
        QTest::newRow("negative year") << "-123-01-01 00:00:00";
    }
    void impossibleDatesRaise()
    {
        QFETCH(QString, text);
        try {
            const QDateTime value = ISOTextToDateTime(text);
            // Reaching this line means the text parsed, so the value it gave goes into the failure
            // message.
            QFAIL(qPrintable(QStringLiteral("no exception, gave ") + value.toString(Qt::ISODate)));
        } catch (const EQVRException &e) {
            // The exception text has to quote the input, so the bad value can be seen in the
            // message.
            QVERIFY(e.Message().contains(text));
        }
    }

    // The hour that the switch to summer time skips still gives a usable time, just after the gap.
    void timeInTheSummerTimeGap()
    {
        // Without zone data, the local zone cannot be set to one that has a summer-time switch.
        if (!QTimeZone(QByteArrayLiteral("Europe/Berlin")).isValid())
            QSKIP("no time zone data on this machine");
        // TZ is changed only around the parse and then put back, or removed if it was unset,
        // before any check can end the test.
        const bool hadTz = qEnvironmentVariableIsSet("TZ");
        const QByteArray oldTz = qgetenv("TZ");
        qputenv("TZ", "Europe/Berlin");
        const QDateTime value = ISOTextToDateTime(QStringLiteral("2026-03-29 02:30:00"));
        if (hadTz)
            qputenv("TZ", oldTz);
        else
            qunsetenv("TZ");
        QVERIFY(value.isValid());
        QCOMPARE(value.date(), QDate(2026, 3, 29));
        // 02:30 does not exist on the switch day, so the expected value is the same wall time one
        // hour later.
        QCOMPARE(value.time(), QTime(3, 30, 0));
    }

    void roundTrip()
    {
        const QDateTime value(QDate(2031, 7, 4), QTime(18, 30, 0));
        // Text made by DateTimeToISOText must parse back to an equal QDateTime.
        QCOMPARE(ISOTextToDateTime(DateTimeToISOText(value)), value);
    }
};

QTEST_MAIN(TestDateUtils)
#include "tst_dateutils.moc"
