/*
 * Tests the folder-based driver that CreateDBConnection("dbisam4") returns, against a temporary
 * folder. It covers listing tables, the empty-text marker on the way in and out, finding and
 * typing parameters, passing engine errors on, reading a fixture schema into a data dictionary,
 * making that schema again, altering it through TDBRestructure, and transactions. The helpers
 * below build connections, run SQL, and read stored values through TLocalTableConnection, so
 * checks see the files rather than the driver's view of them. Model tests keep one order: Reading,
 * then MakeFixture, then GetTableNames again, then ReadModel, because Reading selects only the
 * tables present before the fixture exists.
 */
#include <QTest>
#include <QDir>
#include <QFile>
#include <QIODevice>
#include <QVariant>

#include <QTemporaryDir>

#include "FreshDatabase.h"
#include "ModelComparer.h"
#include "TestEngines.h"
#include "zDBDriverFactory.h"
#include "zDBIsam4Driver.h"
#include "zDBQuery.h"
#include "zDBRestructure.h"
#include "zLocalTableEngine.h"
#include "zMiscUtils.h"
#include "zQVRException.h"
#include "zSettingsList.h"

namespace {

// Opening write-only creates the file, or empties it if it exists. A failed QVERIFY here returns
// from this helper only, so the test is marked failed but the caller keeps running.
void Touch(const QString &APath)
{
    QFile f(APath);
    QVERIFY(f.open(QIODevice::WriteOnly));
}

// A driver connection on a folder, as the repository makes it.
std::unique_ptr<TDBConnection> Connected(const QString &AFolder, const QString &ASeparator = QStringLiteral("/"))
{
    // The folder name and separator are joined into DatabaseDirectory as given; tests pass an
    // empty separator to check a folder parameter without a trailing slash.
    std::unique_ptr<TDBConnection> connection = CreateDBConnection(QStringLiteral("dbisam4"));
    connection->Params->SetValue(QStringLiteral("DatabaseDirectory"), AFolder + ASeparator);
    connection->Connect();
    return connection;
}

// Uses a fresh query per call; engine failures surface as EQVRException, which passesEngineErrors
// relies on.
void Exec(TDBConnection &AConnection, const QString &ASQL)
{
    std::unique_ptr<TDBQuery> query = AConnection.CreateQuery();
    query->GetSQL().append(ASQL);
    query->Execute();
}

// The stored text of a column, read past the driver, or "<null>".
QString Stored(const QString &AFolder, const QString &ASQL)
{
    // Opens the folder with the local engine directly, so the driver's marker and null handling
    // are bypassed. Only the first column of the first row is read; "<no row>" distinguishes an
    // empty result from a stored null.
    TLocalTableConnection engine(AFolder);
    auto q = engine.CreateQuery();
    q->SetSQLText(ASQL);
    q->Execute();
    if (q->Eof())
        return QStringLiteral("<no row>");
    return q->FieldIsNull(0) ? QStringLiteral("<null>") : q->FieldAsString(0);
}

// The same id goes to UseShippedDefinition, SetDBID and every TQVRDataDictionary built here, so
// the connection and the models it fills agree on their definition.
const QString KDBID = QStringLiteral("evalrepository");

// The local engine's rich fixture, run statement by statement into the folder.
void MakeFixture(TDBConnection &Connection)
{
    // A missing fixture file fails the test with the file's name; each statement from
    // SplitLocalSQLScript then runs through its own Exec.
    QFile file(TestFixturesFolder(QStringLiteral("dbisam4")) + QStringLiteral("rich-schema.sql"));
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    for (const QString &statement : SplitLocalSQLScript(QString::fromUtf8(file.readAll())))
        Exec(Connection, statement);
}

// A driver connection with the shipped definition, on every table of its folder.
std::unique_ptr<TDBConnection> Reading(const QString &AFolder)
{
    // GetTableNames fills SelectedObjects with the tables present at this moment, so callers that
    // create tables afterwards must list them again before reading a model.
    UseShippedDefinition(KDBID);
    std::unique_ptr<TDBConnection> connection = Connected(AFolder);
    connection->SetDBID(KDBID);
    connection->GetTableNames(connection->SelectedObjects, true);
    return connection;
}

std::unique_ptr<TQVRDataDictionary> ReadModel(TDBConnection &Connection)
{
    // A new dictionary per call, so two calls give two independent models: one can be edited while
    // the other keeps the stored state.
    auto model = std::make_unique<TQVRDataDictionary>(KDBID);
    Connection.RevEngDatabase(model.get());
    return model;
}

// One line per table, column, key and index, with what the local engine keeps of each.
QStringList TableLines(const TQVRDataDictionary &D)
{
    // Entities only; other objects in the dictionary are skipped. A column comes out as, for
    // example, " balance DECIMAL(12,2)", and " not null" is appended only for required columns.
    QStringList lines;
    for (TQVRNamedObject *O : D) {
        const auto *E = dynamic_cast<const TQVREntity *>(O);
        if (!E)
            continue;
        lines << QStringLiteral("table %1 [%2]").arg(E->GetName(), E->Comment);
        for (TQVRNamedObject *C : *E->Attributes) {
            const auto *A = static_cast<const TQVRAttribute *>(C);
            lines << QStringLiteral(" %1 %2(%3,%4)%5")
                         .arg(A->GetName(), A->DataType->DataType, A->DataType->Length)
                         .arg(A->DataType->Precision)
                         .arg(A->IsNotNull() ? QStringLiteral(" not null") : QString());
        }
        // Tables without a primary key get no key line, as "table a []" in
        // logsTablesThatCannotBeRead shows.
        if (E->PKConstraint->AttributeIDs.Count() > 0)
            lines << QStringLiteral(" key (%1)").arg(AttributeNames(E, E->PKConstraint->AttributeIDs));
        // Only unique constraints are listed; any other constraint type is skipped.
        for (TQVRNamedObject *O : *E->Constraints)
            if (const auto *C = static_cast<const TQVRConstraint *>(O); C->Type == ctUnique)
                lines << QStringLiteral(" unique %1 (%2)").arg(C->GetName(), AttributeNames(E, C->AttributeIDs));
        for (TQVRNamedObject *I : *E->Indexes) {
            const auto *X = static_cast<const TQVRIndex *>(I);
            QStringList columns;
            for (int c = 0; c < X->Columns->Count(); ++c)
                columns << X->Column(c)->GetName();
            // Fields in order are name, index type, sort option, case option and the comma-joined
            // columns, e.g. " index customer_name [] ASC [NOCASE] (name)".
            lines << QStringLiteral(" index %1 [%2] %3 [%4] (%5)")
                         .arg(X->GetName(), X->IndexType, X->SortOption, X->CaseOption, columns.join(u','));
        }
    }
    return lines;
}

// Every table, index and description of a model made in the database of the connection.
void Generate(TDBConnection &Connection, TQVRDataDictionary &Model)
{
    // Each table is added before its indexes, and its description comes last. NewModel points at
    // the caller's model only while this runs and is reset afterwards, so the restructure object
    // does not keep a pointer to a model the caller may free.
    TDBRestructure &restructure = *Connection.Restructure;
    restructure.NewModel = &Model;
    for (TQVRNamedObject *O : Model)
        if (auto *E = dynamic_cast<TQVREntity *>(O)) {
            restructure.AddObject(E);
            for (TQVRNamedObject *I : *E->Indexes)
                restructure.AddObject(static_cast<TQVRDatabaseObject *>(I));
            restructure.CommentObject(E);
        }
    restructure.NewModel = nullptr;
}

// Works for any logger, the connection's or the restructure's; an empty result means nothing was
// logged as an error.
QStringList Errors(const TQVRLogger &Logger)
{
    return Logger.Messages.filter(QStringLiteral("Error :"));
}

} // namespace

class TestDBISAM4Driver : public QObject
{
    Q_OBJECT

private:
    // One temporary directory for the whole test object, removed with it; FFolder is the per-test
    // subfolder below it.
    QTemporaryDir FDir;
    QString FFolder;

private slots:
    void init()
    {
        // Each test and data row gets its own folder, so files from one row never show up in
        // another. For example, the row "empty folder" of listsTablesAndTellsConnected uses
        // "<temp>/listsTablesAndTellsConnected_empty_folder"; blanks in the tag become
        // underscores.
        FFolder = FDir.path() + QStringLiteral("/") + QString::fromLatin1(QTest::currentTestFunction())
                + QStringLiteral("_") + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_');
        QVERIFY(QDir().mkpath(FFolder));
    }

    void listsTablesAndTellsConnected_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("separator"); // what ends the folder's name in the parameter
        // Every row is made twice, with "/" and with no separator; the tail keeps the second set
        // of row names distinct.
        for (const char *separator : {"/", ""}) {
            const QString tail = *separator ? QString() : QStringLiteral(", no separator at the end");
            // Both ".dat" and ".DAT" count as tables and are listed without their extension;
            // "notes.txt" and "A.dat-journal" are not tables.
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
        // GetTableNames appends to the list rather than replacing it, which the "kept" entry
        // checks.
        QStringList list{QStringLiteral("kept")};
        connection->GetTableNames(list, true);
        QCOMPARE(list, QStringList{"kept"} + names);
        // Connected is reported only when the folder holds at least one table; the description is
        // the directory parameter exactly as set, separator included.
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
        // Empty text with a text or memo parameter is stored as the marker and read back as empty.
        // With an unknown or integer type it is stored as null. Text that only ends with the
        // marker, or an empty marker, is stored verbatim.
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
        // The query copies the connection's marker when it is created, as the next check confirms,
        // so the marker is set before CreateQuery.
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
        // Checks the raw stored value, bypassing the driver's translation, before the read through
        // the driver is checked below.
        QCOMPARE(Stored(FFolder, QStringLiteral("select userrights from tvkrepo_users")), stored);

        std::unique_ptr<TDBQuery> select = connection->CreateQuery();
        select->GetSQL().append(QStringLiteral("select * from tvkrepo_users"));
        select->Execute();
        // The column is found by its upper-case name although it was created in lower case.
        const TDBField field = select->FieldByName(QStringLiteral("USERRIGHTS"));
        QCOMPARE(select->GetFieldValue(field), read);
        // The driver's null test must agree with what is stored: null exactly when the raw read
        // gave "<null>".
        QCOMPARE(select->IsFieldNull(field), stored == u"<null>");
        QVERIFY(!select->GetFieldValue(NoField).isValid());
    }

    void readsParameterValuesWithoutMarker_data()
    {
        QTest::addColumn<QVariant>("held");
        QTest::addColumn<QVariant>("read");
        // Only a value equal to the whole marker reads back as empty text; a marker after a blank,
        // a doubled marker, null and numbers come back unchanged.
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
        // Parameters exist as soon as the SQL text is set; no prepare or execute comes first.
        TNativeParam *param = query->GetParam(0);
        QVERIFY(param);
        param->SetValue(held);
        // GetParamValue applies the marker rule above to the parameter's held value; a null
        // parameter pointer gives an invalid QVariant.
        QCOMPARE(query->GetParamValue(param), read);
        QVERIFY(!query->GetParamValue(nullptr).isValid());
    }

    void findsParametersByColumnName_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("found");   // the parameter's name, empty for none
        // FindParam ignores letter case, and a blank in the column name matches "_DS_" in the
        // parameter name. A quoted parameter name is not matched, and an absent one gives null.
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
        // The table is created with a quoted name but the insert names it unquoted, and the lookup
        // still finds it.
        Exec(*connection, QStringLiteral("create table \"Mixed\" (name varchar(40), size integer, note text, fixed char(2))"));
        std::unique_ptr<TDBQuery> query = connection->CreateQuery();
        query->GetSQL() << QStringLiteral("insert into Mixed(name,size,note,fixed)")
                        << QStringLiteral("values(:NAME,:size,:note,:fixed, :other)");
        // Each parameter takes the type of the column in the same position: varchar gives
        // ftString, integer ftInteger, text ftMemo and char ftFixedChar. The fifth value, "other",
        // has no column and stays ftUnknown, and "NAME" keeps its own case.
        query->PrepareParamTypes();
        QStringList types;
        for (int i = 0; i < query->ParamCount(); ++i)
            types.append(QStringLiteral("%1=%2").arg(query->GetParamName(i)).arg(int(query->GetParam(i)->DataType)));
        QCOMPARE(types, (QStringList{QStringLiteral("NAME=%1").arg(int(ftString)), QStringLiteral("size=%1").arg(int(ftInteger)),
                                     QStringLiteral("note=%1").arg(int(ftMemo)), QStringLiteral("fixed=%1").arg(int(ftFixedChar)),
                                     QStringLiteral("other=%1").arg(int(ftUnknown))}));
        // The statement itself is untouched and runs afterwards.
        query->ClearParamValues();
        // Clearing values leaves the parameters bound.
        QVERIFY(query->GetParam(0)->Bound);
        query->GetSQL().clear();
        query->GetSQL().append(QStringLiteral("insert into Mixed(name) values(:name)"));
        query->SetParamByName(QStringLiteral("name"), QStringLiteral("n"));
        query->Execute();
        // The replaced statement runs with its new parameter and inserts one row.
        QCOMPARE(query->RowsAffected(), 1);
    }

    void followsTheFolderOfEachStatement()
    {
        // The directory is read at each execution, not when the query is made. The query created
        // on FFolder executes in "other" after the parameter changes, and after switching back,
        // Open reads FFolder's table again.
        const QString other = FFolder + QStringLiteral("/other");
        QVERIFY(QDir().mkpath(other));
        std::unique_ptr<TDBConnection> connection = Connected(FFolder);
        // Both statements, separated by ";", run in one Exec, so the table is created and filled.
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
        // The engine's own message text must appear inside the EQVRException message.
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

    // The tables of a folder are read as the engine keeps them: type names and sizes, required
    // columns, the key in its own order, indexes with their options, descriptions.
    void readsTheTablesOfAFolder()
    {
        std::unique_ptr<TDBConnection> connection = Reading(FFolder);
        MakeFixture(*connection);
        // Reading listed the folder before the fixture existed, so its selection is empty and is
        // filled now; it holds each fixture table once.
        connection->GetTableNames(connection->SelectedObjects, true);
        // A table left out of the selection is not read.
        connection->SelectedObjects.removeAll(QStringLiteral("journal"));
        QStringList added;
        // Called once per table actually read, in reading order; the excluded "journal" never
        // appears.
        connection->OnObjectAdded = [&added](TQVRNamedObject *Obj) { added << Obj->GetName(); };
        auto model = ReadModel(*connection);
        QCOMPARE(Errors(*connection), QStringList());
        // The primary key of "Order Lines" lists "Line \"No\"" before "Order ID", unlike the
        // column order. The unique constraint gets the name "UQ_Order Lines_1". Quotes,
        // semicolons, percent signs, braces and non-ASCII letters survive in names and
        // descriptions.
        QCOMPARE(TableLines(*model),
                 (QStringList{"table customer [People who buy; it's \"quoted\", 100% {braced}]",
                              " id INTEGER(0,0) not null", " name VARCHAR(60,0) not null", " code CHAR(3,0)",
                              " balance DECIMAL(12,2)", " rate FLOAT(0,0)", " paid MONEY(0,0)",
                              " active BOOLEAN(0,0) not null", " born DATE(0,0)", " opens TIME(0,0)",
                              " since TIMESTAMP(0,0)", " visits SMALLINT(0,0)", " floor WORD(0,0)", " big LARGEINT(0,0)",
                              " note MEMO(0,0)", " token GUID(0,0)", " key (id)",
                              " index customer_code [UNIQUE] ASC [] (code)", " index customer_name [] ASC [NOCASE] (name)",
                              "table Order Lines []", " Order ID INTEGER(0,0) not null", " Line \"No\" SMALLINT(0,0) not null",
                              " seq AUTOINC(0,0)", " amount DECIMAL(10,3)", " note VARCHAR(200,0)",
                              " key (Line \"No\",Order ID)", " unique UQ_Order Lines_1 (seq,Order ID)",
                              " index Order Lines amount [] DESC [] (amount,note)",
                              "table Straße Größe [Maße und Gewichte]", " Größe VARCHAR(20,0) not null",
                              " picture GRAPHIC(0,0)", " raw BLOB(0,0)", " fixed BYTES(16,0)", " varying VARBYTES(32,0)",
                              " key (Größe)", " index it's \"here\" [] ASC [] (fixed,varying)"}));
        QCOMPARE(added, (QStringList{"customer", "Order Lines", "Straße Größe"}));
        // Each table read logs one "Adding table" message; customer's appears exactly once.
        QCOMPARE(connection->Messages.count(QStringLiteral("Adding table \"customer\".")), 1);
    }

    // The model read from a folder makes the same tables in a new folder, through the
    // definition's statements.
    void tablesReadAreMadeAgain()
    {
        std::unique_ptr<TDBConnection> source = Reading(FFolder);
        MakeFixture(*source);
        source->GetTableNames(source->SelectedObjects, true);
        auto first = ReadModel(*source);

        // The target is an empty database from FRESH_DATABASE. Errors are checked on the
        // restructure's log for the generation and on the connection's log for the reread.
        FRESH_DATABASE(fresh, "dbisam4");
        std::unique_ptr<TDBConnection> target = fresh.Connect();
        Generate(*target, *first);
        QCOMPARE(Errors(*target->Restructure), QStringList());
        target->GetTableNames(target->SelectedObjects, true);
        auto second = ReadModel(*target);
        QCOMPARE(Errors(*target), QStringList());
        // COMPARE_MODELS checks the models as a whole; TableLines also pins index options and type
        // sizes as the engine reports them.
        COMPARE_MODELS(*first, *second, TModelCompareOptions());
        QCOMPARE(TableLines(*second), TableLines(*first));
    }

    // Columns are added, dropped and renamed, indexes dropped, tables renamed and described on
    // the stored tables, in run mode and through a script the engine runs afterwards.
    void altersStoredTables_data()
    {
        // In run mode each change is applied at once. In script mode the changes are collected in
        // restructure.Script and nothing is stored until that script runs.
        QTest::addColumn<bool>("scriptMode");
        QTest::newRow("run") << false;
        QTest::newRow("script") << true;
    }
    void altersStoredTables()
    {
        QFETCH(bool, scriptMode);
        std::unique_ptr<TDBConnection> connection = Reading(FFolder);
        MakeFixture(*connection);
        connection->GetTableNames(connection->SelectedObjects, true);
        auto old = ReadModel(*connection);
        // Two separate reads: old stays as stored and supplies the names to drop from, while
        // changed is edited to describe the target.
        auto changed = ReadModel(*connection);
        auto *oldLines = old->FindEntity(QStringLiteral("Order Lines"));
        auto *lines = changed->FindEntity(QStringLiteral("Order Lines"));
        auto *customer = changed->FindEntity(QStringLiteral("customer"));
        // Attribute 4 of "Order Lines" is note, the VARCHAR(200) column, so it reads back as "
        // remark's VARCHAR(200,0)".
        lines->SetName(QStringLiteral("Lines ä"));
        lines->GetAttribute(4)->SetName(QStringLiteral("remark's"));
        customer->Comment = QStringLiteral("Wer kauft");
        auto *added = static_cast<TQVRAttribute *>(customer->AddChild(&TQVRAttribute::ClassInfo, true));
        added->SetName(QStringLiteral("e-mail"));
        added->DataType->SetDataType(QStringLiteral("VARCHAR"));
        added->DataType->SetLength(QStringLiteral("80"));

        TDBRestructure &restructure = *connection->Restructure;
        restructure.OldModel = old.get();
        restructure.NewModel = changed.get();
        restructure.ScriptMode = scriptMode;
        // Indexes go first, before the columns they are on and the tables are renamed.
        QVERIFY(restructure.DropIndex(old->FindEntity(QStringLiteral("customer"))->GetIndex(0)));
        QVERIFY(restructure.DropIndex(oldLines->GetIndex(0)));
        // Attribute 2 of customer is code, which the customer_code index dropped above is built
        // on. reportsChangesThatFail shows the same drop failing while that index remains.
        QVERIFY(restructure.DropColumn(old->FindEntity(QStringLiteral("customer"))->GetAttribute(2)));
        QVERIFY(restructure.RenameTable(lines));
        QVERIFY(restructure.RenameColumn(lines->GetAttribute(4)));
        QVERIFY(restructure.ModifyTableComment(customer));
        QVERIFY(restructure.AddColumn(added));
        QCOMPARE(Errors(restructure), QStringList());
        if (scriptMode) {
            // Nothing changed yet; the script does it.
            QCOMPARE(TableLines(*ReadModel(*connection)), TableLines(*old));
            try {
                // The whole script runs as one Exec; a failure prints the engine message together
                // with the script.
                Exec(*connection, restructure.Script.join(QStringLiteral("\n")));
            } catch (const EQVRException &E) {
                QFAIL(qPrintable(E.Message() + QStringLiteral("\n") + restructure.Script.join(QStringLiteral("\n"))));
            }
        }

        // Cleared first because GetTableNames appends and would list each table twice.
        connection->SelectedObjects.clear();
        connection->GetTableNames(connection->SelectedObjects, true);
        const QStringList read = TableLines(*ReadModel(*connection));
        QCOMPARE(Errors(*connection), QStringList());
        QVERIFY2(read.contains(QStringLiteral("table customer [Wer kauft]")), qPrintable(read.join(u'\n')));
        QVERIFY(read.contains(QStringLiteral(" e-mail VARCHAR(80,0)")));
        QVERIFY(!read.contains(QStringLiteral(" code CHAR(3,0)")));
        QVERIFY(!read.filter(QStringLiteral("customer_code")).size());
        QVERIFY(read.contains(QStringLiteral("table Lines ä []")));
        QVERIFY(read.contains(QStringLiteral(" remark's VARCHAR(200,0)")));
        QVERIFY(!read.filter(QStringLiteral("Order Lines")).size());
        // The renamed table's file on disk carries the new name, non-ASCII letter included.
        QVERIFY(QFileInfo::exists(FFolder + QStringLiteral("/Lines ä.dat")));
    }

    // A change the engine refuses is logged with what it was about, and reports no success.
    void reportsChangesThatFail()
    {
        std::unique_ptr<TDBConnection> connection = Reading(FFolder);
        MakeFixture(*connection);
        connection->GetTableNames(connection->SelectedObjects, true);
        auto old = ReadModel(*connection);
        const QStringList before = TableLines(*old);
        auto changed = ReadModel(*connection);
        TDBRestructure &restructure = *connection->Restructure;
        auto *customer = changed->FindEntity(QStringLiteral("customer"));

        // Without the old model there is nothing to rename from.
        QVERIFY(!restructure.RenameTable(customer));
        QVERIFY(!restructure.RenameColumn(customer->GetAttribute(1)));
        QVERIFY(restructure.Script.isEmpty());

        restructure.OldModel = old.get();
        restructure.NewModel = changed.get();
        customer->SetName(QStringLiteral("journal"));
        // customer is renamed to a table that already exists, and the engine refuses.
        QVERIFY(!restructure.RenameTable(customer));
        // An indexed column stays, and so does an index the table does not have.
        QVERIFY(!restructure.DropColumn(old->FindEntity(QStringLiteral("customer"))->GetAttribute(2)));
        auto *gone = old->FindEntity(QStringLiteral("journal"))->GetIndex(0);
        // The index gets a name the stored journal table lacks, so the drop fails.
        gone->SetNameTemplate(QStringLiteral("no such index"));
        QVERIFY(!restructure.DropIndex(gone));
        const QStringList errors = Errors(restructure);
        // One error per refused change, in call order, each beginning with "Error : " and the
        // table's name from the model used.
        QCOMPARE(errors.size(), 3);
        QVERIFY2(errors[0].startsWith(QStringLiteral("Error : journal : Error while renaming table from \"customer\" to "
                                                     "\"journal\".Table \"journal\" already exists")),
                 qPrintable(errors[0]));
        QVERIFY2(errors[1].startsWith(QStringLiteral("Error : customer : Error while dropping column \"customer.code\".")),
                 qPrintable(errors[1]));
        QVERIFY2(errors[2].startsWith(QStringLiteral("Error : journal : Error while dropping index \"journal.no such index\".")),
                 qPrintable(errors[2]));
        // None of the refused changes altered the stored tables.
        QCOMPARE(TableLines(*ReadModel(*connection)), before);
    }

    // A table file that cannot be read is named in the log; the table stays in the model as
    // far as it was read, and the next table is read.
    void logsTablesThatCannotBeRead()
    {
        std::unique_ptr<TDBConnection> connection = Reading(FFolder);
        Exec(*connection, QStringLiteral("create table b (id integer primary key)"));
        QFile bad(FFolder + QStringLiteral("/a.dat"));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        // The file is filled with text rather than table data.
        bad.write("this is no table file, but it is long enough to be taken for one by its size alone.........");
        bad.close();
        // An empty file with a table extension is the second unreadable table.
        Touch(FFolder + QStringLiteral("/c.dat"));
        connection->GetTableNames(connection->SelectedObjects, true);
        auto model = ReadModel(*connection);
        // Unreadable tables still appear, without columns or key, and b between them is read
        // fully.
        QCOMPARE(TableLines(*model), (QStringList{"table a []", "table b []", " id INTEGER(0,0) not null", " key (id)", "table c []"}));
        const QStringList errors = Errors(*connection);
        QCOMPARE(errors.size(), 2);
        // The first file fails to open as a table; for the empty file only the error prefix is
        // checked.
        QVERIFY2(errors[0].startsWith(QStringLiteral("Error : Error while retrieving table \"a\".Cannot open the table file")), qPrintable(errors[0]));
        QVERIFY2(errors[1].startsWith(QStringLiteral("Error : Error while retrieving table \"c\".")), qPrintable(errors[1]));
    }

    void keepsTransactionsWhole()
    {
        std::unique_ptr<TDBConnection> connection = Connected(FFolder);
        // Two columns, with n as the key, so the three-value insert below must fail.
        Exec(*connection, QStringLiteral("create table s (n varchar(10) primary key, v varchar(10)); insert into s values ('superuser','x')"));
        connection->StartTransaction();
        // A second start while one is open changes nothing, so the single rollback below undoes
        // the delete.
        connection->StartTransaction();   // one at a time: nothing more
        Exec(*connection, QStringLiteral("delete from s where n='superuser'"));
        try {
            // Fails while the delete is still pending; the catch rolls the transaction back.
            Exec(*connection, QStringLiteral("insert into s values (null, null, null)"));
            QFAIL("the insert must fail");
        } catch (const EQVRException &) {
            connection->Rollback();
        }
        // A rollback with no open transaction must neither throw nor undo anything.
        connection->Rollback();   // outside a transaction: nothing
        // Read through a separate engine, so the row must really be stored again after the
        // rollback.
        QCOMPARE(Stored(FFolder, QStringLiteral("select v from s where n='superuser'")), QStringLiteral("x"));
        // Disconnecting ends what was left open without keeping it.
        connection->StartTransaction();
        Exec(*connection, QStringLiteral("delete from s"));
        // The delete was never committed, so disconnecting leaves the row stored.
        connection->Disconnect();
        QCOMPARE(Stored(FFolder, QStringLiteral("select v from s where n='superuser'")), QStringLiteral("x"));
    }
};

// Runs the tests with a QCoreApplication and no GUI; the moc include is needed because the
// Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestDBISAM4Driver)
#include "tst_dbisam4driver.moc"
