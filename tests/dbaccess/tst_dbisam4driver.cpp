#include <QTest>
#include <QDir>
#include <QFile>
#include <QIODevice>
#include <QVariant>

#include <QTemporaryDir>

#include "zDBDriverFactory.h"
#include "zDBIsam4Driver.h"
#include "zDBQuery.h"
#include "zLocalTableEngine.h"
#include "zQVRException.h"
#include "zSettingsList.h"

namespace {

void Touch(const QString &APath)
{
    QFile f(APath);
    QVERIFY(f.open(QIODevice::WriteOnly));
}

// A driver connection on a folder, as the repository makes it.
std::unique_ptr<TDBConnection> Connected(const QString &AFolder, const QString &ASeparator = QStringLiteral("/"))
{
    std::unique_ptr<TDBConnection> connection = CreateDBConnection(QStringLiteral("dbisam4"));
    connection->Params->SetValue(QStringLiteral("DatabaseDirectory"), AFolder + ASeparator);
    connection->Connect();
    return connection;
}

void Exec(TDBConnection &AConnection, const QString &ASQL)
{
    std::unique_ptr<TDBQuery> query = AConnection.CreateQuery();
    query->GetSQL().append(ASQL);
    query->Execute();
}

// The stored text of a column, read past the driver, or "<null>".
QString Stored(const QString &AFolder, const QString &ASQL)
{
    TLocalTableConnection engine(AFolder);
    auto q = engine.CreateQuery();
    q->SetSQLText(ASQL);
    q->Execute();
    if (q->Eof())
        return QStringLiteral("<no row>");
    return q->FieldIsNull(0) ? QStringLiteral("<null>") : q->FieldAsString(0);
}

} // namespace

class TestDBISAM4Driver : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir FDir;
    QString FFolder;

private slots:
    void init()
    {
        FFolder = FDir.path() + QStringLiteral("/") + QString::fromLatin1(QTest::currentTestFunction())
                + QStringLiteral("_") + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_');
        QVERIFY(QDir().mkpath(FFolder));
    }

    void listsTablesAndTellsConnected_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("separator"); // what ends the folder's name in the parameter
        for (const char *separator : {"/", ""}) {
            const QString tail = *separator ? QString() : QStringLiteral(", no separator at the end");
            QTest::newRow(qPrintable("both letter cases" + tail))
                << QStringList{"A.dat", "B.DAT", "notes.txt", "A.dat-journal"} << QStringList{"A", "B"} << separator;
            QTest::newRow(qPrintable("empty folder" + tail)) << QStringList{} << QStringList{} << separator;
            QTest::newRow(qPrintable("no table files" + tail)) << QStringList{"readme.txt"} << QStringList{} << separator;
        }
    }
    void listsTablesAndTellsConnected()
    {
        QFETCH(QStringList, files);
        QFETCH(QStringList, names);
        QFETCH(QString, separator);
        for (const QString &file : files)
            Touch(FFolder + QLatin1Char('/') + file);
        // A table file beside the folder, whose name begins like the folder's: not one of its tables.
        Touch(FFolder + QStringLiteral("-beside.dat"));
        std::unique_ptr<TDBConnection> connection = Connected(FFolder, separator);
        QStringList list{QStringLiteral("kept")};
        connection->GetTableNames(list, true);
        QCOMPARE(list, QStringList{"kept"} + names);
        QCOMPARE(connection->IsConnected(), !names.isEmpty());
        QCOMPARE(connection->GetDescription(), FFolder + separator);
    }

    void storesEmptyTextsAndNulls_data()
    {
        QTest::addColumn<QString>("marker");
        QTest::addColumn<int>("paramType");   // -1: typed from the table by PrepareParamTypes
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QVariant>("read");
        const QString marker = TDBISAM4Connection::MarkerText;
        const QVariant empty = QString(QLatin1String(""));
        QTest::newRow("empty text, text parameter") << marker << -1 << empty << marker << empty;
        QTest::newRow("empty text, memo parameter") << marker << int(ftMemo) << empty << marker << empty;
        QTest::newRow("empty text, unknown type") << marker << int(ftUnknown) << empty << "<null>" << QVariant();
        QTest::newRow("empty text, integer type") << marker << int(ftInteger) << empty << "<null>" << QVariant();
        QTest::newRow("NULL, text parameter") << marker << -1 << QVariant() << "<null>" << QVariant();
        QTest::newRow("text") << marker << -1 << QVariant(QStringLiteral("x")) << "x" << QVariant(QStringLiteral("x"));
        QTest::newRow("marker after a blank stays") << marker << -1 << QVariant(QLatin1Char(' ') + marker)
                                                    << QLatin1Char(' ') + marker << QVariant(QLatin1Char(' ') + marker);
        QTest::newRow("empty marker, as the repository sets it") << QString() << -1 << empty << "" << empty;
    }
    void storesEmptyTextsAndNulls()
    {
        QFETCH(QString, marker);
        QFETCH(int, paramType);
        QFETCH(QVariant, value);
        QFETCH(QString, stored);
        QFETCH(QVariant, read);
        std::unique_ptr<TDBConnection> connection = Connected(FFolder);
        Exec(*connection, QStringLiteral("create table tvkrepo_users (username varchar(100), userrights varchar(200))"));
        connection->EmptyTextMarker = marker;
        std::unique_ptr<TDBQuery> insert = connection->CreateQuery();
        QCOMPARE(insert->EmptyTextMarker, marker);
        insert->GetSQL() << QStringLiteral("insert into tvkrepo_users (username, userrights)")
                         << QStringLiteral("values (:username, :userrights)");
        if (paramType < 0)
            insert->PrepareParamTypes();
        else
            insert->FindParam(QStringLiteral("userrights"))->DataType = TFieldType(paramType);
        insert->SetParamByName(QStringLiteral("username"), QStringLiteral("ann"));
        insert->SetParamByName(QStringLiteral("userrights"), value);
        insert->Execute();
        QCOMPARE(Stored(FFolder, QStringLiteral("select userrights from tvkrepo_users")), stored);

        std::unique_ptr<TDBQuery> select = connection->CreateQuery();
        select->GetSQL().append(QStringLiteral("select * from tvkrepo_users"));
        select->Execute();
        const TDBField field = select->FieldByName(QStringLiteral("USERRIGHTS"));
        QCOMPARE(select->GetFieldValue(field), read);
        QCOMPARE(select->IsFieldNull(field), stored == u"<null>");
        QVERIFY(!select->GetFieldValue(NoField).isValid());
    }

    void readsParameterValuesWithoutMarker_data()
    {
        QTest::addColumn<QVariant>("held");
        QTest::addColumn<QVariant>("read");
        const QString marker = TDBISAM4Connection::MarkerText;
        QTest::newRow("marker") << QVariant(marker) << QVariant(QString(QLatin1String("")));
        QTest::newRow("marker after a blank") << QVariant(QLatin1Char(' ') + marker) << QVariant(QLatin1Char(' ') + marker);
        QTest::newRow("marker in other text") << QVariant(marker + marker) << QVariant(marker + marker);
        QTest::newRow("NULL") << QVariant() << QVariant();
        QTest::newRow("number") << QVariant(7) << QVariant(7);
    }
    void readsParameterValuesWithoutMarker()
    {
        QFETCH(QVariant, held);
        QFETCH(QVariant, read);
        std::unique_ptr<TDBConnection> connection = Connected(FFolder);
        std::unique_ptr<TDBQuery> query = connection->CreateQuery();
        query->GetSQL().append(QStringLiteral("select * from t where a=:a"));
        TNativeParam *param = query->GetParam(0);
        QVERIFY(param);
        param->SetValue(held);
        QCOMPARE(query->GetParamValue(param), read);
        QVERIFY(!query->GetParamValue(nullptr).isValid());
    }

    void findsParametersByColumnName_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("found");   // the parameter's name, empty for none
        QTest::newRow("plain") << "update t set a=:settingvalue" << "settingvalue" << "settingvalue";
        QTest::newRow("other letter case") << "update t set a=:SettingValue" << "SETTINGVALUE" << "SettingValue";
        QTest::newRow("blank in the column name") << "update t set a=:first_DS_name" << "first name" << "first_DS_name";
        QTest::newRow("quoted parameter name") << "update t set a=:\"full name\"" << "full name" << "";
        QTest::newRow("absent") << "update t set a=:a" << "b" << "";
    }
    void findsParametersByColumnName()
    {
        QFETCH(QString, sql);
        QFETCH(QString, column);
        QFETCH(QString, found);
        std::unique_ptr<TDBConnection> connection = Connected(FFolder);
        std::unique_ptr<TDBQuery> query = connection->CreateQuery();
        query->GetSQL().append(sql);
        TNativeParam *param = query->FindParam(column);
        QCOMPARE(param ? param->Name : QString(), found);
        // A parameter that the statement lacks is ignored.
        query->SetParamByName(QStringLiteral("nosuch"), QStringLiteral("x"));
    }

    void typesInsertParametersFromTheTable()
    {
        std::unique_ptr<TDBConnection> connection = Connected(FFolder);
        Exec(*connection, QStringLiteral("create table \"Mixed\" (name varchar(40), size integer, note text, fixed char(2))"));
        std::unique_ptr<TDBQuery> query = connection->CreateQuery();
        query->GetSQL() << QStringLiteral("insert into Mixed(name,size,note,fixed)")
                        << QStringLiteral("values(:NAME,:size,:note,:fixed, :other)");
        query->PrepareParamTypes();
        QStringList types;
        for (int i = 0; i < query->ParamCount(); ++i)
            types.append(QStringLiteral("%1=%2").arg(query->GetParamName(i)).arg(int(query->GetParam(i)->DataType)));
        QCOMPARE(types, (QStringList{QStringLiteral("NAME=%1").arg(int(ftString)), QStringLiteral("size=%1").arg(int(ftInteger)),
                                     QStringLiteral("note=%1").arg(int(ftMemo)), QStringLiteral("fixed=%1").arg(int(ftFixedChar)),
                                     QStringLiteral("other=%1").arg(int(ftUnknown))}));
        // The statement itself is untouched and runs afterwards.
        query->ClearParamValues();
        QVERIFY(query->GetParam(0)->Bound);
        query->GetSQL().clear();
        query->GetSQL().append(QStringLiteral("insert into Mixed(name) values(:name)"));
        query->SetParamByName(QStringLiteral("name"), QStringLiteral("n"));
        query->Execute();
        QCOMPARE(query->RowsAffected(), 1);
    }

    void followsTheFolderOfEachStatement()
    {
        const QString other = FFolder + QStringLiteral("/other");
        QVERIFY(QDir().mkpath(other));
        std::unique_ptr<TDBConnection> connection = Connected(FFolder);
        Exec(*connection, QStringLiteral("create table t (v varchar(10)); insert into t values ('first')"));
        std::unique_ptr<TDBQuery> query = connection->CreateQuery();
        connection->Params->SetValue(QStringLiteral("DatabaseDirectory"), other + QLatin1Char('/'));
        Exec(*connection, QStringLiteral("create table t (v varchar(10)); insert into t values ('second')"));
        query->GetSQL().append(QStringLiteral("select v from t"));
        query->Execute();
        QCOMPARE(query->GetFieldAsStringByName(QStringLiteral("v")), QStringLiteral("second"));
        connection->Params->SetValue(QStringLiteral("DatabaseDirectory"), FFolder + QLatin1Char('/'));
        query->Open();
        QCOMPARE(query->GetFieldAsStringByName(QStringLiteral("v")), QStringLiteral("first"));
    }

    void passesEngineErrors_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("expected");
        QTest::newRow("missing table") << "select * from tvkrepo_settings" << "no such table: tvkrepo_settings";
        QTest::newRow("SQL error") << "delete tvkrepo_settings" << "syntax error";
    }
    void passesEngineErrors()
    {
        QFETCH(QString, sql);
        QFETCH(QString, expected);
        std::unique_ptr<TDBConnection> connection = Connected(FFolder);
        try {
            Exec(*connection, sql);
            QFAIL("the statement must fail");
        } catch (const EQVRException &e) {
            QVERIFY2(e.Message().contains(expected), qPrintable(e.Message()));
        }
    }

    void keepsTransactionsWhole()
    {
        std::unique_ptr<TDBConnection> connection = Connected(FFolder);
        Exec(*connection, QStringLiteral("create table s (n varchar(10) primary key, v varchar(10)); insert into s values ('superuser','x')"));
        connection->StartTransaction();
        connection->StartTransaction();   // one at a time: nothing more
        Exec(*connection, QStringLiteral("delete from s where n='superuser'"));
        try {
            Exec(*connection, QStringLiteral("insert into s values (null, null, null)"));
            QFAIL("the insert must fail");
        } catch (const EQVRException &) {
            connection->Rollback();
        }
        connection->Rollback();   // outside a transaction: nothing
        QCOMPARE(Stored(FFolder, QStringLiteral("select v from s where n='superuser'")), QStringLiteral("x"));
        // Disconnecting ends what was left open without keeping it.
        connection->StartTransaction();
        Exec(*connection, QStringLiteral("delete from s"));
        connection->Disconnect();
        QCOMPARE(Stored(FFolder, QStringLiteral("select v from s where n='superuser'")), QStringLiteral("x"));
    }
};

QTEST_GUILESS_MAIN(TestDBISAM4Driver)
#include "tst_dbisam4driver.moc"
