/*
 * Qt Test checks over the data-type lists shipped for each definition in data/definitions.
 * initTestCase points SetAppFolder at the source tree's data folder from CORVANTHE_SOURCE_DIR.
 * Each test then loads a TQVRDataTypeList or a TTestModelRoot for a definition id. everyList
 * checks every entry of every list, with AllValues filling each parameter. physicalTexts builds
 * one column type per row and compares its physical text, group and validation. The name tests and
 * versionDifferences check which list names each system's list holds and which entry a written
 * name resolves to.
 */
#include "modelrootfixture.h"
#include "zDatatype.h"
#include "zMiscUtils.h"

#include <QTest>
#include <QDir>
#include <QFileInfo>

// The data-type lists that ship beside the definitions.
class TestShippedTypes : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void everyList_data();
    void everyList();
    void physicalTexts_data();
    void physicalTexts();
    void namesTheCataloguesGive_data();
    void namesTheCataloguesGive();
    void namesTheSystemsWrite_data();
    void namesTheSystemsWrite();
    void versionDifferences();
};

namespace {

// Lists the base names of the .def files under the source data folder. It reads the environment on
// each call, and serves both initTestCase and the rows of everyList.
QStringList DefinitionIDs()
{
    QStringList IDs;
    const QString Source = qEnvironmentVariable("CORVANTHE_SOURCE_DIR");
    for (const QFileInfo &F :
         QDir(Source + QStringLiteral("/data/definitions")).entryInfoList({QStringLiteral("*.def")}, QDir::Files))
        IDs << F.completeBaseName();
    return IDs;
}

// Gives every type-template parameter a value, so after expansion any '%' left behind marks a
// placeholder the expansion does not know. The text values are short distinct markers such as cs
// and co, so an expanded template shows which field filled which spot.
TDataTypeValues AllValues()
{
    TDataTypeValues V;
    V.Length = QStringLiteral("10");
    V.Precision = 2;
    V.Items = QStringLiteral("'a','b'");
    V.Expression = QStringLiteral("(a+b)");
    V.CharacterSet = QStringLiteral("cs");
    V.Collation = QStringLiteral("co");
    V.SubType = QStringLiteral("1");
    V.SegmentSize = QStringLiteral("80");
    V.DTOptions = QStringLiteral("DAY TO SECOND");
    V.ArrayOptions = QStringLiteral("2");
    V.AllowZeroLength = V.ZeroFill = V.Unsigned = true;
    V.Seed = 1;
    V.Increment = 1;
    return V;
}

} // namespace

void TestShippedTypes::initTestCase()
{
    const QString Source = qEnvironmentVariable("CORVANTHE_SOURCE_DIR");
    QVERIFY2(!Source.isEmpty(), "CORVANTHE_SOURCE_DIR is not set");
    SetAppFolder(Source + QStringLiteral("/data/"));
    // Fewer than eight definitions under the folder fails initTestCase, which stops every test.
    QVERIFY(DefinitionIDs().size() >= 8);
}

void TestShippedTypes::cleanupTestCase()
{
    SetAppFolder(QString());
}

void TestShippedTypes::everyList_data()
{
    QTest::addColumn<QString>("ID");
    for (const QString &ID : DefinitionIDs())
        QTest::newRow(qPrintable(ID)) << ID;
}

// Checks each shipped list as a whole, then entry by entry, expanding every entry with the same
// AllValues.
void TestShippedTypes::everyList()
{
    QFETCH(QString, ID);
    TQVRDataTypeList L;
    L.LoadForDBMS(ID);
    // Each list holds at least ten entries, its default entry is a string type and the list
    // supports a length parameter.
    QVERIFY(L.Count() >= 10);
    TDefRec Default;
    L.GetDefaultEntry(Default);
    QCOMPARE(TypeGroupIndex(Default.TypeGroup), dtgString);
    QVERIFY(L.SupportedParameters() & dtpLength);
    const TDataTypeValues V = AllValues();
    for (int I = 0; I < L.Count(); ++I) {
        TDefRec Rec;
        L.GetEntry(I, Rec);
        // Every placeholder of a shipped template is one the expansion knows.
        for (const QString &T : {Rec.TypeTemplate, Rec.OptionsTemplate, Rec.AutonumberTemplate})
            QVERIFY2(!ExpandTypeTemplate(T, V, false).contains(QLatin1Char('%')), qPrintable(Rec.ListName + ": " + T));
        // Even with every value set, the type template must not expand to blank text.
        QVERIFY2(!ExpandTypeTemplate(Rec.TypeTemplate, V, false).trimmed().isEmpty(), qPrintable(Rec.ListName));
        // An entry that allows autonumbers must not be in the string group.
        QVERIFY2(!Rec.AutonumberAllowed || TypeGroupIndex(Rec.TypeGroup) != dtgString, qPrintable(Rec.ListName));
        // A default length must pass the type's own maximum.
        QVERIFY2(Rec.MaxLength < 1 || Rec.DefaultLength <= Rec.MaxLength, qPrintable(Rec.ListName));
        // An alias never hides another entry's list name.
        QStringList Aliases;
        // Rec.Aliases is split on commas and each alias trimmed before the lookup. An alias that
        // repeats the entry's own list name fails too, since IndexOfListName searches the whole
        // list.
        ParseDelimited(Aliases, Rec.Aliases, QStringLiteral(","));
        for (const QString &A : std::as_const(Aliases))
            QVERIFY2(L.IndexOfListName(A.trimmed()) < 0, qPrintable(Rec.ListName + " alias " + A));
    }
}

// Each row gives a definition id, a type as written, property settings as Name=Value texts, the
// expected physical text and the expected group index.
void TestShippedTypes::physicalTexts_data()
{
    QTest::addColumn<QString>("ID");
    QTest::addColumn<QString>("Type");
    QTest::addColumn<QStringList>("Properties");
    QTest::addColumn<QString>("Physical");
    QTest::addColumn<int>("Group");
    QTest::newRow("pg int4") << "postgresql9" << "int4" << QStringList{} << "INTEGER" << int(dtgExactNumeric);
    QTest::newRow("pg varchar") << "postgresql9" << "character varying" << QStringList{"Length=100", "Collation=\"C\""}
                                << "VARCHAR(100) COLLATE \"C\"" << int(dtgString);
    QTest::newRow("pg numeric") << "postgresql9" << "decimal" << QStringList{"Length=12", "Precision=4"}
                                << "NUMERIC(12,4)" << int(dtgExactNumeric);
    QTest::newRow("pg timestamptz") << "postgresql9" << "timestamptz" << QStringList{"Length=3"}
                                    << "TIMESTAMP(3) WITH TIME ZONE" << int(dtgDateAndTime);
    // The ArrayOptions text is appended as given: INTEGER with [][] gives INTEGER[][].
    QTest::newRow("pg array") << "postgresql9" << "INTEGER" << QStringList{"ArrayOptions=[][]"} << "INTEGER[][]"
                              << int(dtgExactNumeric);
    QTest::newRow("pg serial") << "postgresql9" << "serial8" << QStringList{} << "BIGSERIAL" << int(dtgAutonumber);
    // Unsigned and AutoNumber combine on one type, giving INT UNSIGNED AUTO_INCREMENT, while the
    // group stays exact numeric rather than autonumber.
    QTest::newRow("mysql int") << "mysql5" << "integer" << QStringList{"Unsigned=Yes", "AutoNumber=Yes"}
                               << "INT UNSIGNED AUTO_INCREMENT" << int(dtgExactNumeric);
    // The item list goes in verbatim, quotes and brackets included.
    QTest::newRow("mysql enum") << "mysql5" << "ENUM" << QStringList{"Items='a','[b]'"} << "ENUM('a','[b]')"
                                << int(dtgSet);
    QTest::newRow("mysql varchar") << "mysql5" << "VARCHAR" << QStringList{"Length=20", "CharacterSet=utf8mb4"}
                                   << "VARCHAR(20) CHARACTER SET utf8mb4" << int(dtgString);
    // The column template writes PRIMARY KEY AUTOINCREMENT where the column is the whole key.
    QTest::newRow("sqlite autoincrement") << "sqlite3" << "int" << QStringList{"AutoNumber=Yes"}
                                          << "INTEGER" << int(dtgExactNumeric);
    QTest::newRow("sqlite timestamp") << "sqlite3" << "timestamp" << QStringList{} << "TIMESTAMP" << int(dtgDateAndTime);
    QTest::newRow("firebird text blob")
        << "firebird25" << "BLOB" << QStringList{"SubType=TEXT", "SegmentSize=80", "CharacterSet=UTF8"}
        << "BLOB SUB_TYPE TEXT SEGMENT SIZE 80 CHARACTER SET UTF8" << int(dtgBinary);
    // The expression is inserted as set, parentheses included: (a * 2) gives COMPUTED BY (a * 2).
    QTest::newRow("firebird computed") << "firebird25" << "COMPUTED BY" << QStringList{"Expression=(a * 2)"}
                                       << "COMPUTED BY (a * 2)" << int(dtgComputedBy);
    QTest::newRow("interbase double") << "interbase2009" << "double" << QStringList{} << "DOUBLE PRECISION"
                                      << int(dtgApproximateNumeric);
    // Seed 10 with no Increment property gives IDENTITY(10,1), so the increment comes out as 1.
    QTest::newRow("sql server identity") << "mssqlserver2008" << "int" << QStringList{"AutoNumber=Yes", "Seed=10"}
                                         << "INT IDENTITY(10,1)" << int(dtgExactNumeric);
    // Length may be the text MAX as well as a number.
    QTest::newRow("sql server max") << "mssqlserver2017" << "NVARCHAR" << QStringList{"Length=MAX"} << "NVARCHAR(MAX)"
                                    << int(dtgString);
    QTest::newRow("sql server computed") << "mssqlserver2012" << "COMPUTEDFIELD" << QStringList{"Expression=([a]+1)"}
                                         << "AS ([a]+1)" << int(dtgComputedBy);
    QTest::newRow("oracle integer") << "oracle10" << "INTEGER" << QStringList{"Length=38"} << "NUMBER(38)"
                                    << int(dtgExactNumeric);
    QTest::newRow("oracle interval") << "oracle10" << "INTERVAL DAY TO SECOND" << QStringList{"Length=2", "Precision=6"}
                                     << "INTERVAL DAY(2) TO SECOND(6)" << int(dtgDateAndTime);
    // The autonumber is written as COUNTER(seed,increment): Seed 100 gives COUNTER(100,1).
    QTest::newRow("access counter") << "msaccess2000" << "AUTOINCREMENT" << QStringList{"AutoNumber=Yes", "Seed=100"}
                                    << "COUNTER(100,1)" << int(dtgAutonumber);
    QTest::newRow("access currency") << "msaccess2007" << "currency" << QStringList{} << "MONEY"
                                     << int(dtgExactNumeric);
    QTest::newRow("access yes/no") << "msaccess97" << "YESNO" << QStringList{} << "BIT" << int(dtgBoolean);
    // With no Length property, the local VARCHAR comes out with a length of 50.
    QTest::newRow("local varchar") << "evalrepository" << "VARCHAR" << QStringList{} << "VARCHAR(50)" << int(dtgString);
    QTest::newRow("local autoinc") << "evalrepository" << "AUTOINC" << QStringList{} << "AUTOINC" << int(dtgAutonumber);
}

// Builds one column type in a fresh model root loaded for the row's definition. QTEST compares it
// with the Physical and Group columns by name, and the type is then validated.
void TestShippedTypes::physicalTexts()
{
    QFETCH(QString, ID);
    QFETCH(QString, Type);
    QFETCH(QStringList, Properties);
    TTestModelRoot Root;
    Root.DataTypes.LoadForDBMS(ID);
    auto *DT = Root.AddDataType(Type, Properties);
    QTEST(DT->GetPhysicalDataType(), "Physical");
    // The group is compared as int to match the int column the rows store.
    QTEST(int(DT->GetTypeGroup()), "Group");
    // The shipped entry is self-consistent: validating changes nothing and reports nothing.
    TProblemLog Log;
    DT->Validate(Log.Handler());
    // An empty list of texts means validation reported no problem for the shipped entry with these
    // properties.
    QCOMPARE(Log.Texts, QStringList());
}

// Each row lists definition ids that must all hold every name in its list.
void TestShippedTypes::namesTheCataloguesGive_data()
{
    QTest::addColumn<QStringList>("IDs");
    QTest::addColumn<QStringList>("Names");
    // The type names that each system's catalogue reading and driver code use.
    QTest::newRow("firebird") << QStringList{"firebird25", "interbase2009"}
                              << QStringList{"SMALLINT", "NUMERIC", "INTEGER", "DECIMAL", "FLOAT", "DATE", "TIME",
                                             "CHAR", "BOOLEAN", "DOUBLE PRECISION", "TIMESTAMP", "VARCHAR", "BLOB",
                                             "COMPUTED BY"};
    QTest::newRow("access") << QStringList{"msaccess2000", "msaccess2003", "msaccess2007"}
                            << QStringList{"SMALLINT", "INTEGER", "REAL", "FLOAT", "MONEY", "DATETIME", "BOOLEAN", "TEXT",
                                           "DECIMAL", "TINYINT", "UNIQUEIDENTIFIER", "BINARY", "VARCHAR", "MEMO",
                                           "COUNTER"};
    QTest::newRow("local") << QStringList{"evalrepository"}
                           << QStringList{"VARCHAR", "CHAR", "GUID", "MEMO", "BLOB", "GRAPHIC", "DATE", "TIME",
                                          "TIMESTAMP", "BOOLEAN", "SMALLINT", "WORD", "INTEGER", "AUTOINC", "LARGEINT",
                                          "FLOAT", "MONEY", "DECIMAL", "BYTES"};
    QTest::newRow("sql server") << QStringList{"mssqlserver2008", "mssqlserver2017"}
                                << QStringList{"SMALLMONEY", "MONEY", "HIERARCHYID", "XML", "COMPUTEDFIELD", "NCHAR",
                                               "NVARCHAR", "TIMESTAMP"};
    QTest::newRow("oracle") << QStringList{"oracle10"}
                            << QStringList{"BLOB", "BFILE", "CLOB", "NCLOB", "LONG", "LONG RAW", "RAW", "NUMBER",
                                           "TIMESTAMP"};
    QTest::newRow("mysql") << QStringList{"mysql5"} << QStringList{"GEOMETRY", "TIMESTAMP"};
    QTest::newRow("postgresql") << QStringList{"postgresql9"} << QStringList{"TSQUERY", "DOUBLE PRECISION"};
}

void TestShippedTypes::namesTheCataloguesGive()
{
    QFETCH(QStringList, IDs);
    QFETCH(QStringList, Names);
    // A new list is loaded for each id, so one version's entries cannot satisfy another's check.
    for (const QString &ID : IDs) {
        TQVRDataTypeList L;
        L.LoadForDBMS(ID);
        for (const QString &Name : Names)
            QVERIFY2(L.IndexOfListName(Name) >= 0, qPrintable(ID + ": " + Name));
    }
}

// Each pair reads written=entry: the left side is how the system spells the type, the right side
// the DataType that AddDataType must resolve it to.
void TestShippedTypes::namesTheSystemsWrite_data()
{
    QTest::addColumn<QString>("ID");
    QTest::addColumn<QStringList>("Names");
    // The names that the systems write into their catalogues and dumps (pg_dump and format_type,
    // pg_type's short names, SHOW CREATE TABLE and information_schema, the declared types of
    // SQLite tables as people write them, isql's extract) and the entry each is a name of.
    QTest::newRow("postgresql") << "postgresql9"
                                << QStringList{"character varying=VARCHAR", "character=CHAR", "bpchar=CHAR", "int4=INTEGER",
                                               "int8=BIGINT", "int2=SMALLINT", "float8=DOUBLE PRECISION", "float4=REAL",
                                               "bool=BOOLEAN", "timestamp without time zone=TIMESTAMP",
                                               "timestamp with time zone=TIMESTAMP WITH TIME ZONE",
                                               "timestamptz=TIMESTAMP WITH TIME ZONE", "time without time zone=TIME",
                                               "timetz=TIME WITH TIME ZONE", "bit varying=BIT VARYING", "varbit=BIT VARYING",
                                               "numeric=NUMERIC", "decimal=NUMERIC", "text=TEXT", "bytea=BYTEA", "jsonb=JSONB"};
    QTest::newRow("mysql") << "mysql5"
                           << QStringList{"int=INT", "integer=INT", "tinyint=TINYINT", "smallint=SMALLINT", "bigint=BIGINT",
                                          "decimal=DECIMAL", "numeric=DECIMAL", "double=DOUBLE", "double precision=DOUBLE",
                                          "float=FLOAT", "varchar=VARCHAR", "char=CHAR", "longtext=LONGTEXT", "datetime=DATETIME",
                                          "timestamp=TIMESTAMP", "enum=ENUM", "set=SET", "bool=BOOLEAN", "blob=BLOB"};
    QTest::newRow("sqlite") << "sqlite3"
                            << QStringList{"INT=INTEGER", "INTEGER=INTEGER", "TINYINT=TINYINT", "BIGINT=BIGINT",
                                           "UNSIGNED BIG INT=BIGINT", "INT2=TINYINT", "INT8=BIGINT", "CHARACTER=CHAR",
                                           "VARCHAR=VARCHAR", "VARYING CHARACTER=VARCHAR", "CHARACTER VARYING=VARCHAR",
                                           "NCHAR=NCHAR", "NATIVE CHARACTER=NCHAR", "NVARCHAR=NVARCHAR", "TEXT=TEXT", "CLOB=CLOB",
                                           "BLOB=BLOB", "REAL=REAL", "DOUBLE=DOUBLE", "DOUBLE PRECISION=DOUBLE", "FLOAT=FLOAT",
                                           "NUMERIC=NUMERIC", "DECIMAL=DECIMAL", "BOOLEAN=BOOLEAN", "BOOL=BOOLEAN", "DATE=DATE",
                                           "DATETIME=DATETIME", "TIMESTAMP=TIMESTAMP", "TIME=TIME"};
    QTest::newRow("firebird") << "firebird25"
                              << QStringList{"INTEGER=INTEGER", "INT=INTEGER", "VARCHAR=VARCHAR", "CHAR=CHAR",
                                             "CHARACTER VARYING=VARCHAR", "NUMERIC=NUMERIC", "DECIMAL=DECIMAL",
                                             "DOUBLE PRECISION=DOUBLE PRECISION", "FLOAT=FLOAT", "TIMESTAMP=TIMESTAMP",
                                             "BLOB=BLOB", "BIGINT=BIGINT", "SMALLINT=SMALLINT", "BOOLEAN=BOOLEAN"};
}

void TestShippedTypes::namesTheSystemsWrite()
{
    QFETCH(QString, ID);
    QFETCH(QStringList, Names);
    TTestModelRoot Root;
    Root.DataTypes.LoadForDBMS(ID);
    for (const QString &Pair : Names) {
        // section(u'=', 0, 0) keeps the text before the first '=' and section(u'=', 1) keeps the
        // rest, so int4=INTEGER gives int4 and INTEGER.
        const QString Name = Pair.section(u'=', 0, 0);
        auto *DT = Root.AddDataType(Name, QStringList{});
        // Both sides carry the written name, so a failure message shows which spelling resolved
        // wrongly: INTEGER=int4 against the actual DataType followed by =int4.
        QCOMPARE(DT->DataType + u'=' + Name, Pair.section(u'=', 1) + u'=' + Name);
        // A resolved type must also give a non-empty physical text.
        QVERIFY2(!DT->GetPhysicalDataType().isEmpty(), qPrintable(Name));
    }
}

void TestShippedTypes::versionDifferences()
{
    // Each probe loads a new list for its id. The checks pair a type present in a later version
    // with its absence from an earlier one.
    const auto Has = [](const char *ID, const char *Name) {
        TQVRDataTypeList L;
        L.LoadForDBMS(QLatin1String(ID));
        return L.IndexOfListName(QLatin1String(Name)) >= 0;
    };
    QVERIFY(Has("mssqlserver2008", "DATETIME2"));
    QVERIFY(!Has("mssqlserver2005", "DATETIME2"));
    QVERIFY(!Has("mssqlserver2005", "GEOGRAPHY"));
    QVERIFY(Has("firebird25", "BIGINT"));
    QVERIFY(!Has("interbase2009", "BIGINT"));
    QVERIFY(Has("msaccess2000", "DECIMAL"));
    QVERIFY(!Has("msaccess97", "DECIMAL"));
}

QTEST_GUILESS_MAIN(TestShippedTypes)
#include "tst_shippedtypes.moc"
