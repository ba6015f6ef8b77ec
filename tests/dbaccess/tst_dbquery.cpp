/*
 * Qt Test cases for TDBQuery, run against a new SQLite database for each test function. init gives
 * every test its own temporary folder and connection, with table t holding one row ('ORDERS  ', 7,
 * NULL). cleanup releases both again. Data-driven cases pair a _data function that adds rows with
 * a test that reads each row through QFETCH. The cases cover encoding and finding parameter names,
 * reading fields by name under different delimiters, nulls, reopening with another statement,
 * binding and running parameters, moving field and parameter values to and from files, editing,
 * and the cursor options each driver accepts.
 */
#include <QTest>
#include <QFile>
#include <QIODevice>
#include <QTemporaryDir>

#include "dbtestsupport.h"
#include "zDBQuery.h"
#include "zDatabaseSettings.h"
#include "zQVRException.h"

class TestDBQuery : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void EncodeParamName_data();
    void EncodeParamName();
    void FindParamOrder_data();
    void FindParamOrder();
    void FieldAccess_data();
    void FieldAccess();
    void Nulls();
    void FieldsOfEachStatement();
    void ParametersOfAStatement();
    void SaveFieldToFile();
    void EditedValues();
    void LoadParamFromFile();
    void CursorSettings_data();
    void CursorSettings();

private:
    // Holds the SQLite file. It must outlive FConnection, which cleanup resets first.
    std::unique_ptr<QTemporaryDir> FFolder;
    std::unique_ptr<TDBConnection> FConnection;
};

void TestDBQuery::init()
{
    // A new folder per test function, so no test sees rows or tables left by another.
    FFolder = std::make_unique<QTemporaryDir>();
    QVERIFY(FFolder->isValid());
    FConnection = CreateDBConnection(QStringLiteral("sqlite"));
    QString missing;
    // The test stops here when the connection parameters for the folder cannot be filled.
    QVERIFY(FillTestParams(QStringLiteral("sqlite"), FFolder->path(), *FConnection->Params, missing));
    FConnection->Connect();
    FConnection->ExecSQL(QStringLiteral("CREATE TABLE t (re_tablename TEXT, amount INTEGER, note TEXT)"));
    // The two trailing blanks let later cases prove that text comes back untrimmed, and note is
    // NULL for the null checks.
    FConnection->ExecSQL(QStringLiteral("INSERT INTO t VALUES ('ORDERS  ', 7, NULL)"));
}

void TestDBQuery::cleanup()
{
    // The connection goes before the folder, so the database file is closed before QTemporaryDir
    // deletes the directory.
    FConnection.reset();
    FFolder.reset();
}

void TestDBQuery::EncodeParamName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("encoded");
    QTest::newRow("minus") << "A-B" << "A_DM_B";
    QTest::newRow("plain") << "CUSTOMER_ID" << "CUSTOMER_ID";
    // Each of the five characters space, minus, plus, "(" and ")" becomes its own token, with no
    // separator dropped.
    QTest::newRow("all five") << "a b-c+d(e)" << "a_DS_b_DM_c_DP_d_DHO_e_DHC_";
    // Repeated characters are encoded one by one: "--" gives two _DM_ tokens side by side.
    QTest::newRow("repeated") << "--" << "_DM__DM_";
    QTest::newRow("empty") << "" << "";
}

void TestDBQuery::EncodeParamName()
{
    QFETCH(QString, name);
    QFETCH(QString, encoded);
    QCOMPARE(TDBQuery::EncodeParamName(name), encoded);
}

void TestDBQuery::FindParamOrder_data()
{
    QTest::addColumn<QString>("ddlBegin");
    QTest::addColumn<QString>("ddlEnd");
    QTest::addColumn<QStringList>("paramNames");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("found"); // empty: none

    // FindParam tries the double-quoted encoded name first, then the name in the DDL delimiters,
    // then the bare name. Each later row removes the earlier forms to show the next step of that
    // order.
    QTest::newRow("double-quoted form first")
        << "[" << "]" << QStringList{"A_DM_B", "[A_DM_B]", "\"A_DM_B\""} << "A-B" << "\"A_DM_B\"";
    QTest::newRow("then the DDL delimiters") << "[" << "]" << QStringList{"A_DM_B", "[A_DM_B]"} << "A-B" << "[A_DM_B]";
    QTest::newRow("then the bare name") << "[" << "]" << QStringList{"x", "A_DM_B"} << "A-B" << "A_DM_B";
    // The column's own brackets are removed before encoding: "[Total Sum]" becomes "Total Sum",
    // then "Total_DS_Sum".
    QTest::newRow("quotes of the column dropped") << "" << "" << QStringList{"Total_DS_Sum"} << "[Total Sum]"
                                                  << "Total_DS_Sum";
    QTest::newRow("letter case ignored") << "" << "" << QStringList{"amount"} << "AMOUNT" << "amount";
    // "A-B" encodes to A_DM_B, so the parameter A_B never matches and FindParam returns null.
    QTest::newRow("none") << "[" << "]" << QStringList{"A_B"} << "A-B" << "";
}

void TestDBQuery::FindParamOrder()
{
    QFETCH(QString, ddlBegin);
    QFETCH(QString, ddlEnd);
    QFETCH(QStringList, paramNames);
    QFETCH(QString, column);
    QFETCH(QString, found);

    // The delimited form FindParam tries is built from these settings, so the "[" "]" rows look
    // for "[A_DM_B]".
    FConnection->DatabaseSettings->DELIMITERDDLBEGIN = ddlBegin;
    FConnection->DatabaseSettings->DELIMITERDDLEND = ddlEnd;
    std::unique_ptr<TDBQuery> query = FConnection->CreateQuery();
    query->GetSQL().append(QStringLiteral("SELECT 1"));
    query->GetParams()->Assign(paramNames);
    TNativeParam *param = query->FindParam(column);
    // A null result is mapped to an empty string, to compare with the rows that expect none.
    QCOMPARE(param ? param->Name : QString(), found);
}

void TestDBQuery::FieldAccess_data()
{
    QTest::addColumn<QString>("dmlBegin");
    QTest::addColumn<QString>("dmlEnd");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("exists");

    // The name asked for is upper case while the column is lower case, so the match ignores case.
    QTest::newRow("no delimiters") << "" << "" << "RE_TABLENAME" << "ORDERS  " << true;
    QTest::newRow("brackets") << "[" << "]" << "RE_TABLENAME" << "ORDERS  " << true;
    QTest::newRow("double quotes") << "\"" << "\"" << "RE_TABLENAME" << "ORDERS  " << true;
    // The name arrives in brackets while the DML delimiters are quotes, and the field is still
    // found.
    QTest::newRow("quoted name asked") << "\"" << "\"" << "[amount]" << "7" << true;
    QTest::newRow("absent column") << "[" << "]" << "RE_VIEWNAME" << "" << false;
    // The column exists, but its NULL value reads as an empty string, the same text an absent
    // column gives.
    QTest::newRow("null column") << "" << "" << "note" << "" << true;
}

void TestDBQuery::FieldAccess()
{
    QFETCH(QString, dmlBegin);
    QFETCH(QString, dmlEnd);
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(bool, exists);

    FConnection->DatabaseSettings->DELIMITERDMLBEGIN = dmlBegin;
    FConnection->DatabaseSettings->DELIMITERDMLEND = dmlEnd;
    std::unique_ptr<TDBQuery> query = FConnection->CreateQuery();
    query->GetSQL().append(QStringLiteral("SELECT * FROM t"));
    query->Open();
    // t has one row, so one Next must reach Eof.
    QVERIFY(!query->Eof());
    QCOMPARE(query->FieldByName(name) != NoField, exists);
    QCOMPARE(query->GetFieldAsStringByName(name), text);
    query->Next();
    QVERIFY(query->Eof());
}

void TestDBQuery::Nulls()
{
    std::unique_ptr<TDBQuery> query = FConnection->CreateQuery();
    // '' AS blank is there to show that an empty string is not treated as NULL.
    query->GetSQL().append(QStringLiteral("SELECT note, amount, '' AS blank FROM t"));
    query->Open();
    QVERIFY(query->IsFieldNull(query->FieldByName(QStringLiteral("note"))));
    // NoField counts as null and gives an invalid QVariant rather than failing.
    QVERIFY(query->IsFieldNull(NoField));
    QVERIFY(!query->GetFieldValue(NoField).isValid());
    QVERIFY(!query->IsFieldNull(query->FieldByName(QStringLiteral("amount"))));
    QVERIFY(!query->IsFieldNull(query->FieldByName(QStringLiteral("blank"))));
    QCOMPARE(query->GetFieldValue(query->FieldByName(QStringLiteral("amount"))).toInt(), 7);
}

// A query opened again, on a statement with other columns or the same in another order, reads
// each name from the fields of the statement now open.
void TestDBQuery::FieldsOfEachStatement()
{
    std::unique_ptr<TDBQuery> query = FConnection->CreateQuery();
    query->GetSQL().append(QStringLiteral("SELECT amount, re_tablename FROM t"));
    query->Open();
    QCOMPARE(query->GetFieldAsStringByName(QStringLiteral("amount")), QStringLiteral("7"));
    QCOMPARE(query->FieldByName(QStringLiteral("note")), NoField);
    query->GetSQL() = QStringList{QStringLiteral("SELECT note, re_tablename, amount + 1 AS amount FROM t")};
    query->Open();
    // note is now at position 0, which shows that field positions are taken from the statement
    // open now.
    QCOMPARE(query->FieldByName(QStringLiteral("note")), 0);
    // The alias amount + 1 replaces the table column of the same name: 7 + 1 reads as 8.
    QCOMPARE(query->GetFieldAsStringByName(QStringLiteral("amount")), QStringLiteral("8"));
    // Closing first, then opening, refreshes the fields just as reopening directly does.
    query->Close();
    query->GetSQL() = QStringList{QStringLiteral("SELECT re_tablename AS amount FROM t")};
    query->Open();
    QCOMPARE(query->GetFieldAsStringByName(QStringLiteral("amount")), QStringLiteral("ORDERS  "));
}

void TestDBQuery::ParametersOfAStatement()
{
    std::unique_ptr<TDBQuery> query = FConnection->CreateQuery();
    // The quoted name :"the note" keeps its blank. That parameter is never set, so the row gets
    // NULL in note.
    query->GetSQL().append(QStringLiteral("INSERT INTO t (re_tablename, amount, note) VALUES (:name, :amount, :\"the note\")"));
    QCOMPARE(query->ParamCount(), 3);
    QCOMPARE(query->GetParamName(0), QStringLiteral("name"));
    QCOMPARE(query->GetParamName(2), QStringLiteral("the note"));
    // An index past the end gives an empty name, and -1 gives a null parameter.
    QCOMPARE(query->GetParamName(3), QString());
    QVERIFY(!query->GetParam(-1));
    query->SetParamByName(QStringLiteral("NAME"), QStringLiteral("it's"));
    query->SetParamByName(QStringLiteral("amount"), 12);
    query->SetParamByName(QStringLiteral("no such column"), 1); // nothing to set, no error
    QCOMPARE(query->GetParamValue(query->FindParam(QStringLiteral("amount"))).toInt(), 12);
    QVERIFY(!query->GetParamValue(nullptr).isValid());
    // Only the values are cleared: the three parameters stay and are set again below.
    query->ClearParamValues();
    QVERIFY(query->GetParam(0)->IsNull());
    query->SetParamByName(QStringLiteral("name"), QStringLiteral("it's"));
    query->SetParamByName(QStringLiteral("amount"), 12);
    query->Execute();
    QCOMPARE(query->RowsAffected(), 1);

    FConnection->OpenSQL(QStringLiteral("SELECT amount, note FROM t WHERE re_tablename = 'it''s'"));
    QVERIFY(!FConnection->Query->Eof());
    QCOMPARE(FConnection->Query->GetFieldAsStringByName(QStringLiteral("amount")), QStringLiteral("12"));
    QVERIFY(FConnection->Query->IsFieldNull(FConnection->Query->FieldByName(QStringLiteral("note"))));
    // Two rows: the one from init and the one just inserted.
    QCOMPARE(FConnection->GetRecordCount(QStringLiteral("t")), 2);

    // Unlike ClearParamValues, this removes the parameters themselves.
    query->ClearParams();
    QCOMPARE(query->ParamCount(), 0);
}

void TestDBQuery::SaveFieldToFile()
{
    const QString fileName = FFolder->filePath(QStringLiteral("field.txt"));
    {
        QFile old(fileName);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("an older and much longer content");
    }
    std::unique_ptr<TDBQuery> query = FConnection->CreateQuery();
    // The cast makes b a blob, so the last save checks that binary fields are written as raw
    // bytes.
    query->GetSQL().append(QStringLiteral("SELECT re_tablename, CAST('blob' AS BLOB) AS b FROM t"));
    query->Open();
    query->SaveFieldToFile(query->FieldByName(QStringLiteral("re_tablename")), fileName);
    QFile file(fileName);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("ORDERS  "));
    file.close();

    query->SaveFieldToFile(NoField, fileName); // no field: the file stays
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("ORDERS  "));
    file.close();

    query->SaveFieldToFile(query->FieldByName(QStringLiteral("b")), fileName);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("blob"));
}

void TestDBQuery::EditedValues()
{
    std::unique_ptr<TDBQuery> query = FConnection->CreateQuery();
    query->GetSQL().append(QStringLiteral("SELECT amount FROM t"));
    query->Open();
    const TDBField amount = query->FieldByName(QStringLiteral("amount"));
    // Setting a field value before Edit raises EQVRException.
    QVERIFY_THROWS_EXCEPTION(EQVRException, query->SetFieldValue(amount, 8));
    query->Edit();
    query->SetFieldValue(amount, 8);
    QCOMPARE(query->GetFieldAsString(amount), QStringLiteral("8"));
    // After First the field reads 7 again, so the edited value was not kept in the row.
    query->First();
    QCOMPARE(query->GetFieldAsString(amount), QStringLiteral("7"));
}

void TestDBQuery::LoadParamFromFile()
{
    const QString fileName = FFolder->filePath(QStringLiteral("picture.bin"));
    // The explicit length of 9 keeps the leading NUL byte, which a plain C-string constructor
    // would stop at.
    const QByteArray bytes("\x00\x01binary\xff", 9);
    {
        QFile file(fileName);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    FConnection->ExecSQL(QStringLiteral("CREATE TABLE pictures (data BLOB)"));
    std::unique_ptr<TDBQuery> query = FConnection->CreateQuery();
    query->GetSQL().append(QStringLiteral("INSERT INTO pictures (data) VALUES (:data)"));
    // A null parameter is ignored: nothing is loaded and nothing is raised.
    query->LoadParamFromFile(nullptr, fileName, ftBlob); // no parameter: nothing
    TNativeParam *param = query->FindParam(QStringLiteral("data"));
    query->LoadParamFromFile(param, fileName, ftBlob);
    // Loading also sets the parameter's data type to the one passed.
    QCOMPARE(param->DataType, ftBlob);
    query->Execute();

    FConnection->OpenSQL(QStringLiteral("SELECT data FROM pictures"));
    // The blob read back must match the file byte for byte, NUL and 0xff included.
    QCOMPARE(FConnection->Query->GetFieldValue(0).toByteArray(), bytes);
}

void TestDBQuery::CursorSettings_data()
{
    QTest::addColumn<QString>("driverId");
    QTest::addColumn<bool>("forwardOnlyAfterOnOff");
    QTest::addColumn<int>("fetchRows");
    QTest::addColumn<QString>("fetchAll");
    // fetchRows 0 means the driver keeps no row count set. Only mysql reports FetchAll as "TRUE".
    QTest::newRow("sqlite") << "sqlite" << false << 50 << "";
    QTest::newRow("mysql") << "mysql" << false << 50 << "TRUE";
    QTest::newRow("postgresql") << "postgresql" << false << 0 << "";
    // interbase is the only driver still forward-only after it is turned off again.
    QTest::newRow("interbase stays forward-only") << "interbase" << true << 0 << "";
}

void TestDBQuery::CursorSettings()
{
    QFETCH(QString, driverId);
    QFETCH(bool, forwardOnlyAfterOnOff);
    QFETCH(int, fetchRows);
    QFETCH(QString, fetchAll);

    // No connection is opened here: the checks read only the data set's options.
    std::unique_ptr<TDBConnection> connection = CreateDBConnection(driverId);
    std::unique_ptr<TDBQuery> query = connection->CreateQuery();
    query->SetUniDirectional(true);
    // postgresql never becomes unidirectional, even when asked to.
    QCOMPARE(query->DataSet->UniDirectional(), driverId != QLatin1String("postgresql"));
    query->SetUniDirectional(false);
    QCOMPARE(query->DataSet->UniDirectional(), forwardOnlyAfterOnOff);
    query->SetFetchRows(50);
    QCOMPARE(query->DataSet->FetchRows(), fetchRows);
    query->SetFetchAll(true);
    QCOMPARE(query->DataSet->SpecificOption(QStringLiteral("FetchAll")), fetchAll);
    // Trimming stays off for every driver, which keeps trailing blanks such as those in 'ORDERS
    // '.
    QVERIFY(!query->DataSet->TrimVarChar());
    QVERIFY(!query->DataSet->TrimFixedChar());
}

QTEST_GUILESS_MAIN(TestDBQuery)
#include "tst_dbquery.moc"
