/*
 * Exercises a recording database connection through Qt Test: most slots build a fresh
 * TRecordingConnection, script its replies with Answer or FailOpen, drive it through CreateQuery
 * and the query's SetSQLText, Open and Execute, then check the Calls log, the Statements list and
 * what the query returns. Each _data slot fills a table whose rows run its same-named slot, which
 * reads the columns with QFETCH. The connection must be opened before queries or transactions
 * work, otherwise EQVRException is expected. Value formatting and file-loaded parameters are
 * checked directly on TNativeQuery and TNativeParam.
 */
#include "zQVRException.h"
#include "zRecordingConnection.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QTest>

// Qt Test runs these private slots in declaration order, and each _data slot supplies rows for the
// slot named after it.
class TestRecordingConnection : public QObject
{
    Q_OBJECT

private slots:
    void recordsSettingsWithoutPassword();
    void recordsStatementsWithParameters();
    void answersWithCannedRows();
    void rulesMatchInOrder_data();
    void rulesMatchInOrder();
    void scriptedFailures_data();
    void scriptedFailures();
    void transactionsKeepState();
    void trimsTextsAsAsked_data();
    void trimsTextsAsAsked();
    void valueText_data();
    void valueText();
    void paramLoadsFile_data();
    void paramLoadsFile();
};

// Every setter call must be logged in call order, with the password masked as three asterisks
// while the real value stays readable.
void TestRecordingConnection::recordsSettingsWithoutPassword()
{
    TRecordingConnection connection;
    connection.SetHost(QStringLiteral("127.0.0.1"));
    connection.SetPort(5433);
    connection.SetDatabase(QStringLiteral("sales"));
    connection.SetUserName(QStringLiteral("sam"));
    connection.SetPassword(QStringLiteral("s3cret-word"));
    connection.SetSpecificOption(QStringLiteral("UseUnicode"), QStringLiteral("TRUE"));
    connection.SetConnectAttribute(QStringLiteral("DRIVER"), QStringLiteral("FreeTDS"));
    // Differs from the earlier key only by case; both calls are logged, and the lookup below
    // expects the later value to win regardless of case.
    connection.SetSpecificOption(QStringLiteral("useunicode"), QStringLiteral("FALSE"));
    connection.Open();

    QCOMPARE(connection.Calls,
             QStringList({"SetHost 127.0.0.1", "SetPort 5433", "SetDatabase sales", "SetUserName sam",
                          "SetPassword ***", "SetSpecificOption UseUnicode=TRUE", "SetConnectAttribute DRIVER=FreeTDS",
                          "SetSpecificOption useunicode=FALSE", "Open"}));
    // Joining the whole log catches the secret if it leaks into any entry, not just the password
    // one.
    QVERIFY(!connection.Calls.join(QLatin1Char('\n')).contains(QLatin1String("s3cret")));
    QCOMPARE(connection.Password(), QStringLiteral("s3cret-word"));
    QCOMPARE(connection.SpecificOption(QStringLiteral("USEUNICODE")), QStringLiteral("FALSE"));
    QVERIFY(connection.Connected());
}

void TestRecordingConnection::recordsStatementsWithParameters()
{
    TRecordingConnection connection;
    connection.Open();
    std::unique_ptr<TNativeQuery> query = connection.CreateQuery();
    query->SetSQLText(QStringLiteral("update tvkrepo_users set lastlogindate=:lastlogindate where username=:username"));
    // Parameters come from the :name markers in the SQL text, and FindParam must match them
    // ignoring case.
    query->FindParam(QStringLiteral("USERNAME"))->SetValue(QStringLiteral("sam"));
    // An unknown parameter name yields nullptr instead of throwing.
    QVERIFY(query->FindParam(QStringLiteral("missing")) == nullptr);
    query->Execute();
    // SQL() hands back the query's own text, so clearing it empties the statement.
    query->SQL().clear();
    QVERIFY_THROWS_EXCEPTION(EQVRException, query->Open()); // empty SQL never reaches the database

    // Only the Execute is recorded; the rejected Open with empty SQL adds nothing.
    QCOMPARE(connection.Statements.size(), 1);
    const TRecordedStatement &first = connection.Statements.at(0);
    QCOMPARE(first.Operation, QStringLiteral("Execute"));
    QCOMPARE(first.SQL, QStringLiteral("update tvkrepo_users set lastlogindate=:lastlogindate where username=:username"));
    // Both markers are listed in the order they appear in the SQL.
    QCOMPARE(first.Params.size(), 2);
    QCOMPARE(first.Params.at(0).first, QStringLiteral("lastlogindate"));
    // A parameter never set is recorded as a null value with Bound false, which keeps "not given"
    // apart from an explicit null.
    QVERIFY(first.Params.at(0).second.isNull());
    QCOMPARE(first.Bound.at(0).second, false);
    QCOMPARE(first.Params.at(1), qMakePair(QStringLiteral("username"), QVariant(QStringLiteral("sam"))));
    QCOMPARE(first.Bound.at(1).second, true);
}

void TestRecordingConnection::answersWithCannedRows()
{
    TRecordingConnection connection;
    // The pattern is matched as a substring ignoring case, so it answers the upper-case SELECT
    // below.
    connection.Answer(QStringLiteral("from tvkrepo_users"),
                      TRecordedResult::WithRows({"username", "lastlogindate", "userrights"},
                                                {{"admin", QVariant(), 8}, {"sam", QDateTime(QDate(2026, 12, 13), QTime(9, 5, 7)), QVariant()}}));
    connection.Open();
    std::unique_ptr<TNativeQuery> query = connection.CreateQuery();
    query->SetSQLText(QStringLiteral("SELECT * FROM TVKREPO_USERS"));
    query->Open();

    QCOMPARE(query->FieldCount(), 3);
    // FieldIndex ignores case and returns -1 for an absent column.
    QCOMPARE(query->FieldIndex(QStringLiteral("LastLoginDate")), 1);
    QCOMPARE(query->FieldIndex(QStringLiteral("nosuch")), -1);
    // Column 1 is null in the first row, yet its type still comes out as ftDateTime from the later
    // non-null value; column 2 becomes ftInteger from its first value.
    QCOMPARE(query->FieldDefs().at(1).DataType, ftDateTime);
    QCOMPARE(query->FieldDefs().at(2).DataType, ftInteger);

    QStringList rows;
    for (query->First(); !query->Eof(); query->Next())
        rows.append(QStringList({query->FieldAsString(0), query->FieldAsString(1), query->FieldAsString(2),
                                 query->FieldIsNull(1) ? "null" : "value"})
                        .join(QLatin1Char('|')));
    // Nulls read back as empty strings and only FieldIsNull tells them apart; date-times format as
    // yyyy-MM-dd HH:mm:ss.
    QCOMPARE(rows, QStringList({"admin||8|null", "sam|2026-12-13 09:05:07||value"}));
    // Reading past the end must not throw: fields report null and an empty string.
    QVERIFY(query->FieldIsNull(0)); // past the last row
    QCOMPARE(query->FieldAsString(0), QString());

    // Close must leave the query both at Eof and inactive.
    query->Close();
    QVERIFY(query->Eof());
    QVERIFY(!query->Active());
}

void TestRecordingConnection::rulesMatchInOrder_data()
{
    QTest::addColumn<QStringList>("statements");
    QTest::addColumn<QList<int>>("affected");

    // Rules are tried in registration order: "delete from a" hits the exact rule (1), "delete from
    // b" falls through to the plain "delete" rule (2), and the insert matches nothing, giving 0.
    QTest::newRow("first matching rule wins")
        << QStringList({"delete from a", "delete from b", "insert into a"}) << QList<int>({1, 2, 0});
    // The single-use rule answers the first update with 7, then the next "update" rule answers
    // every later one with 3.
    QTest::newRow("once rule is used a single time")
        << QStringList({"update x", "update x", "update x"}) << QList<int>({7, 3, 3});
}

void TestRecordingConnection::rulesMatchInOrder()
{
    QFETCH(QStringList, statements);
    QFETCH(QList<int>, affected);

    TRecordingConnection connection;
    connection.Answer(QStringLiteral("DELETE FROM A"), TRecordedResult::Affecting(1));
    connection.Answer(QStringLiteral("delete"), TRecordedResult::Affecting(2));
    // The third argument true makes this rule single-use.
    connection.Answer(QStringLiteral("update"), TRecordedResult::Affecting(7), true);
    connection.Answer(QStringLiteral("update"), TRecordedResult::Affecting(3));
    connection.Open();
    std::unique_ptr<TNativeQuery> query = connection.CreateQuery();
    QList<int> got;
    for (const QString &sql : statements) {
        query->SetSQLText(sql);
        query->Execute();
        got.append(query->RowsAffected());
        // A result that only affects rows leaves the query at Eof.
        QVERIFY(query->Eof());
    }
    QCOMPARE(got, affected);
}

void TestRecordingConnection::scriptedFailures_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("message");

    // The message column is both the scripted failure text and the expected exception text.
    QTest::newRow("statement error") << "statement" << "near \"selec\": syntax error";
    QTest::newRow("log-on error") << "open" << "password authentication failed for user \"sam\"";
    // "closed" never opens the connection, so the query's Open must report the not-open message.
    QTest::newRow("not connected") << "closed" << "The database connection is not open.";
    // "gone" destroys the connection after opening it while the query still exists.
    QTest::newRow("connection gone") << "gone" << "The database connection is not open.";
}

void TestRecordingConnection::scriptedFailures()
{
    QFETCH(QString, step);
    QFETCH(QString, message);

    // Heap-allocated so the "gone" row can destroy the connection before the query.
    auto connection = std::make_unique<TRecordingConnection>();
    // The trailing blank still matches "selec * from t", where a blank follows the same word.
    connection->Answer(QStringLiteral("selec "), TRecordedResult::Failing(message));
    if (step == QLatin1String("open"))
        connection->FailOpen(message);
    // A query may be created before the connection is open.
    std::unique_ptr<TNativeQuery> query = connection->CreateQuery();
    query->SetSQLText(QStringLiteral("selec * from t"));
    try {
        if (step == QLatin1String("open")) {
            connection->Open();
        } else {
            if (step != QLatin1String("closed"))
                connection->Open();
            if (step == QLatin1String("gone"))
                connection.reset();
            query->Open();
        }
        // Reached only when no exception was thrown.
        QFAIL("no exception");
    } catch (const EQVRException &e) {
        QCOMPARE(e.Message(), message);
    }
    // In every row a failed Open must leave the query inactive.
    QVERIFY(!query->Active());
    // The connection is null in the "gone" row, so it is tested before use.
    if (connection && step == QLatin1String("open"))
        QVERIFY(!connection->Connected());
}

void TestRecordingConnection::transactionsKeepState()
{
    TRecordingConnection connection;
    // A transaction needs an open connection.
    QVERIFY_THROWS_EXCEPTION(EQVRException, connection.StartTransaction());
    connection.Open();
    // Commit with no transaction running throws.
    QVERIFY_THROWS_EXCEPTION(EQVRException, connection.Commit());
    // An empty pattern answers any statement.
    connection.Answer(QString(), TRecordedResult::WithRows({"a"}, {{1}}));
    connection.StartTransaction();
    QVERIFY(connection.InTransaction());
    // Transactions do not nest; a second start throws.
    QVERIFY_THROWS_EXCEPTION(EQVRException, connection.StartTransaction());
    std::unique_ptr<TNativeQuery> query = connection.CreateQuery();
    query->SetSQLText(QStringLiteral("select a from t"));
    query->Open();
    QVERIFY(query->Active());
    // Rollback also closes queries that are open on the connection.
    connection.Rollback();
    QVERIFY(!connection.InTransaction());
    QVERIFY(!query->Active());
    connection.StartTransaction();
    // Closing ends the running transaction; the log below shows no separate Rollback entry for it.
    connection.Close();
    QVERIFY(!connection.InTransaction());
    QCOMPARE(connection.Calls.mid(connection.Calls.size() - 3), QStringList({"Rollback", "StartTransaction", "Close"}));
    // Query opens are logged as "Open " followed by the SQL text.
    QVERIFY(connection.Calls.contains(QStringLiteral("Open select a from t")));
}

void TestRecordingConnection::trimsTextsAsAsked_data()
{
    QTest::addColumn<bool>("trimVar");
    QTest::addColumn<bool>("trimFixed");
    QTest::addColumn<QString>("varText");
    QTest::addColumn<QString>("fixedText");

    // The two flags act independently: "fixed only" strips the blanks from the ftFixedChar column
    // and leaves the other column as it was.
    QTest::newRow("untrimmed") << false << false << "ab  " << "cd  ";
    QTest::newRow("fixed only") << false << true << "ab  " << "cd";
    QTest::newRow("both") << true << true << "ab" << "cd";
}

void TestRecordingConnection::trimsTextsAsAsked()
{
    QFETCH(bool, trimVar);
    QFETCH(bool, trimFixed);
    QFETCH(QString, varText);
    QFETCH(QString, fixedText);

    TRecordedResult result = TRecordedResult::WithRows({"v", "f"}, {{"ab  ", "cd  "}});
    // Fields is public, so the second column is retyped after the rows are built.
    result.Fields[1].DataType = ftFixedChar;
    TRecordingConnection connection;
    connection.Answer(QString(), result);
    connection.Open();
    std::unique_ptr<TNativeQuery> query = connection.CreateQuery();
    // Trim settings are applied before Open.
    query->SetTrimVarChar(trimVar);
    query->SetTrimFixedChar(trimFixed);
    query->SetSQLText(QStringLiteral("select v, f from t"));
    query->Open();
    QCOMPARE(query->FieldAsString(0), varText);
    QCOMPARE(query->FieldAsString(1), fixedText);
}

void TestRecordingConnection::valueText_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("text");

    QTest::newRow("no value") << QVariant() << "";
    QTest::newRow("typed NULL") << QVariant(QMetaType::fromType<int>()) << "";
    // Booleans format as 1 and 0.
    QTest::newRow("true") << QVariant(true) << "1";
    QTest::newRow("false") << QVariant(false) << "0";
    QTest::newRow("integer") << QVariant(-42) << "-42";
    // 2^53 + 1 cannot be held exactly in a double, so the expected digits prove integers are
    // formatted without going through floating point.
    QTest::newRow("large integer") << QVariant(Q_INT64_C(9007199254740993)) << "9007199254740993";
    QTest::newRow("fraction") << QVariant(0.1) << "0.1";
    // Doubles drop trailing zeros; very large or very small magnitudes switch to exponent form
    // with a sign and at least two exponent digits, while -0.0001 stays in plain notation.
    QTest::newRow("whole double") << QVariant(2.0) << "2";
    QTest::newRow("small fraction") << QVariant(-0.0001) << "-0.0001";
    QTest::newRow("huge double") << QVariant(1e20) << "1e+20";
    QTest::newRow("tiny double") << QVariant(1.5e-7) << "1.5e-07";
    // Numeric text is passed through unchanged, keeping digits a double would lose.
    QTest::newRow("exact numeric text") << QVariant(QStringLiteral("12345678901234567.89")) << "12345678901234567.89";
    // Milliseconds are dropped from date-times.
    QTest::newRow("date and time") << QVariant(QDateTime(QDate(2026, 12, 13), QTime(9, 5, 7, 450))) << "2026-12-13 09:05:07";
    QTest::newRow("date") << QVariant(QDate(2026, 1, 2)) << "2026-01-02";
    QTest::newRow("time") << QVariant(QTime(23, 59, 1)) << "23:59:01";
    // Byte arrays are read as UTF-8 text.
    QTest::newRow("bytes") << QVariant(QByteArray("r\xc3\xa9sum\xc3\xa9")) << QString::fromUtf8("r\xc3\xa9sum\xc3\xa9");
    QTest::newRow("text keeps blanks") << QVariant(QStringLiteral(" a ")) << " a ";
}

void TestRecordingConnection::valueText()
{
    QFETCH(QVariant, value);
    QFETCH(QString, text);
    QCOMPARE(TNativeQuery::ValueAsString(value), text);
}

void TestRecordingConnection::paramLoadsFile_data()
{
    QTest::addColumn<int>("typeBefore");
    QTest::addColumn<int>("loadAs");
    QTest::addColumn<int>("typeAfter");
    QTest::addColumn<int>("valueType");

    // Loading as ftBlob or ftMemo sets that type and a byte-array or string value; loading as
    // ftUnknown keeps the earlier type and picks the value kind from it.
    QTest::newRow("bytes") << int(ftString) << int(ftBlob) << int(ftBlob) << int(QMetaType::QByteArray);
    QTest::newRow("text") << int(ftUnknown) << int(ftMemo) << int(ftMemo) << int(QMetaType::QString);
    QTest::newRow("unknown keeps the type") << int(ftWideMemo) << int(ftUnknown) << int(ftWideMemo)
                                            << int(QMetaType::QString);
    QTest::newRow("unknown stays bytes") << int(ftUnknown) << int(ftUnknown) << int(ftUnknown)
                                         << int(QMetaType::QByteArray);
}

void TestRecordingConnection::paramLoadsFile()
{
    QFETCH(int, typeBefore);
    QFETCH(int, loadAs);
    QFETCH(int, typeAfter);
    QFETCH(int, valueType);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString file = folder.filePath(QStringLiteral("value.bin"));
    // The CR LF pair checks that the file is read byte for byte, with no line-end translation.
    const QByteArray bytes("r\xc3\xa9sum\xc3\xa9\r\n");
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    out.close();

    TNativeParam param;
    param.DataType = TFieldType(typeBefore);
    param.LoadFromFile(file, TFieldType(loadAs));
    QCOMPARE(int(param.DataType), typeAfter);
    QVERIFY(param.Bound);
    QCOMPARE(param.Value.typeId(), valueType);
    // String values are re-encoded to UTF-8 so both cases compare byte for byte against the file.
    QCOMPARE(valueType == QMetaType::QString ? param.Value.toString().toUtf8() : param.Value.toByteArray(), bytes);

    TNativeParam untouched;
    // A missing file throws and leaves the parameter unbound.
    QVERIFY_THROWS_EXCEPTION(EQVRException, untouched.LoadFromFile(folder.filePath(QStringLiteral("none")), ftBlob));
    QVERIFY(!untouched.Bound);
}

// Creates a QCoreApplication with no GUI and runs every slot.
QTEST_GUILESS_MAIN(TestRecordingConnection)
#include "tst_recordingconnection.moc"
