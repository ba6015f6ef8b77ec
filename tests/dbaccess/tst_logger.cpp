/*
 * Checks how TQVRLogger::Log turns one call into a recorded line, an error count, one OnLog
 * callback and, for an error with ContinueOnError off, an exception. The data-driven Log test
 * builds a logger for each row from a LogOptions value, the Enabled flag and an object that is
 * absent, nameless or named. The other two tests fix the order of steps inside Log: an error is
 * counted, then passed to OnLog, then recorded, and only then raised.
 */
#include <QTest>

#include "zLogger.h"
#include "zQVRException.h"

namespace {
// One OnLog call as the handler saw it, so the test can check that the handler gets the raw
// message and the object pointer, not the formatted line.
struct TLogCall
{
    TProblemSeverity Level;
    TQVRNamedObject *Obj;
    QString Message;
};
} // namespace

// Registers the enum so that addColumn and QFETCH can hold TProblemSeverity values.
Q_DECLARE_METATYPE(TProblemSeverity)

class TestLogger : public QObject
{
    Q_OBJECT

private slots:
    void Log_data();
    void Log();
    void ErrorRaisesAfterRecording();
    void OnLogExceptionStopsTheMessage();
};

void TestLogger::Log_data()
{
    QTest::addColumn<TProblemSeverity>("level");
    QTest::addColumn<int>("options");
    QTest::addColumn<QString>("objectName"); // "-" for no object
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QStringList>("recorded");
    QTest::addColumn<int>("errorCount");

    const QString twoLines = QStringLiteral("first\r\nsecond");
    // With options 5, an error line starts with "Error : ", followed by the object's name and " :
    // " when it has a name; with 2 it is the bare message. Option 2 names the object of a warning.
    // Only values that include 4 mark a CR LF message with "\r\n?", so 3 does not, and a lone LF
    // never counts.
    QTest::newRow("error about an object") << psError << 5 << "CUSTOMER" << "bad" << true
                                           << QStringList{"Error : CUSTOMER : bad"} << 1;
    QTest::newRow("error without an object") << psError << 5 << "-" << "bad" << true << QStringList{"Error : bad"} << 1;
    QTest::newRow("error, object without a name") << psError << 5 << "" << "bad" << true << QStringList{"Error : bad"} << 1;
    QTest::newRow("error, bit 2 only") << psError << 2 << "CUSTOMER" << "bad" << true << QStringList{"bad"} << 1;
    QTest::newRow("warning, default options") << psWarning << 5 << "CUSTOMER" << "odd" << true << QStringList{"odd"} << 0;
    QTest::newRow("warning, bit 2") << psWarning << 2 << "CUSTOMER" << "odd" << true << QStringList{"CUSTOMER : odd"} << 0;
    QTest::newRow("info, bit 2, nameless object") << psInfo << 2 << "" << "odd" << true << QStringList{"odd"} << 0;
    QTest::newRow("hint, bit 1 does not apply") << psHint << 1 << "CUSTOMER" << "tip" << true << QStringList{"tip"} << 0;
    QTest::newRow("two lines marked") << psInfo << 5 << "-" << twoLines << true
                                      << QStringList{twoLines + QStringLiteral("\r\n?")} << 0;
    QTest::newRow("two lines, mark off") << psInfo << 3 << "-" << twoLines << true << QStringList{twoLines} << 0;
    QTest::newRow("lone line feed is no mark") << psInfo << 7 << "-" << "a\nb" << true << QStringList{"a\nb"} << 0;
    QTest::newRow("error prefix then mark") << psError << 5 << "T" << twoLines << true
                                            << QStringList{QStringLiteral("Error : T : ") + twoLines + "\r\n?"} << 1;
    // A disabled logger records nothing, but an error is still counted and OnLog still fires.
    QTest::newRow("disabled error still counts") << psError << 5 << "CUSTOMER" << "bad" << false << QStringList{} << 1;
    QTest::newRow("disabled warning") << psWarning << 7 << "CUSTOMER" << "odd" << false << QStringList{} << 0;
}

void TestLogger::Log()
{
    QFETCH(TProblemSeverity, level);
    QFETCH(int, options);
    QFETCH(QString, objectName);
    QFETCH(QString, message);
    QFETCH(bool, enabled);
    QFETCH(QStringList, recorded);
    QFETCH(int, errorCount);

    // The name is set even for the "-" row; obj is then null, which gives the unnamed "Error :
    // bad" form.
    TQVRNamedObject object(nullptr);
    object.SetName(objectName);
    TQVRNamedObject *obj = objectName == QLatin1String("-") ? nullptr : &object;

    TQVRLogger logger;
    logger.LogOptions = options;
    logger.Enabled = enabled;
    logger.ContinueOnError = enabled; // a disabled logger never raises
    QList<TLogCall> calls;
    logger.OnLog = [&](TQVRLogger *sender, TProblemSeverity l, TQVRNamedObject *o, const QString &m) {
        QCOMPARE(sender, &logger);
        calls.append({l, o, m});
    };
    logger.Log(level, obj, message);

    QCOMPARE(logger.Messages, recorded);
    QCOMPARE(logger.ErrorCount, errorCount);
    // Every row gets exactly one callback with the unformatted message, whatever the options or
    // the Enabled flag.
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls[0].Level, level);
    QCOMPARE(calls[0].Obj, obj);
    QCOMPARE(calls[0].Message, message);
}

void TestLogger::ErrorRaisesAfterRecording()
{
    TQVRNamedObject object(nullptr);
    object.SetName(QStringLiteral("CUSTOMER"));
    TQVRLogger logger;
    logger.ContinueOnError = false;
    logger.Log(psWarning, &object, QStringLiteral("only a warning"));
    try {
        logger.Log(psError, &object, QStringLiteral("line one\r\nline two"));
        QFAIL("an error with ContinueOnError off must raise");
    } catch (const EQVRException &e) {
        QCOMPARE(e.Message(), QStringLiteral("line one\r\nline two"));
    }
    QCOMPARE(logger.ErrorCount, 1);
    // The line is recorded before the raise, with prefix and mark as options 5 give, and the
    // exception carries only the raw message.
    QCOMPARE(logger.Messages,
             (QStringList{"only a warning", QStringLiteral("Error : CUSTOMER : line one\r\nline two\r\n?")}));
}

void TestLogger::OnLogExceptionStopsTheMessage()
{
    TQVRLogger logger;
    logger.OnLog = [](TQVRLogger *, TProblemSeverity, TQVRNamedObject *, const QString &m) {
        throw EQVRException(QStringLiteral("handler: ") + m);
    };
    // The error is counted before the handler runs, and the handler's exception leaves Log before
    // anything is recorded.
    QVERIFY_THROWS_EXCEPTION(EQVRException, logger.Log(psError, nullptr, QStringLiteral("x")));
    QCOMPARE(logger.ErrorCount, 1);
    QVERIFY(logger.Messages.isEmpty());
}

QTEST_GUILESS_MAIN(TestLogger)
#include "tst_logger.moc"
