/*
 * Checks how TQVRDataTypeList reads, looks up and expands data type lines. A line is a
 * ';'-separated record: list name, type template, parameter template, autonumber template, type
 * group, then numbers, flags and aliases. ValuesOf builds the TDataTypeValues a template is
 * expanded with. Raised turns a thrown EQVRException into its message text. StandardList gives a
 * list filled from the fixture's default lines. Each slot builds its own list, so no state passes
 * from one test to the next.
 */
#include "definitionsfixture.h"
#include "modelrootfixture.h"
#include "zDataTypeList.h"
#include "zQVRException.h"

#include <QTest>
#include <QDir>
#include <QFile>
#include <QIODevice>

namespace {

// Values given as "name=value" texts: L, P, ITEMS, EXPR, CS, COLL, SUB, SEG, DTOPT, ARR, AZL,
// ZF, UNS, S, I. Unnamed values stay as a new data type holds them, seed and increment 0.
TDataTypeValues ValuesOf(const QStringList &Pairs)
{
    // Fields whose name never appears keep the values a new TDataTypeValues holds, so each row
    // sets only what it tests.
    TDataTypeValues V;
    for (const QString &P : Pairs) {
        // Name is the text before the first '=' and Value is everything after it, so a value may
        // hold '=' or brackets: "ARR=[2][3]" gives Name "ARR" and Value "[2][3]". A bare "UNS"
        // gives Name "UNS" and an empty Value.
        const QString Name = P.section(QLatin1Char('='), 0, 0);
        const QString Value = P.section(QLatin1Char('='), 1);
        if (Name == QLatin1String("L"))
            V.Length = Value;
        else if (Name == QLatin1String("P"))
            V.Precision = Value.toInt();
        else if (Name == QLatin1String("ITEMS"))
            V.Items = Value;
        else if (Name == QLatin1String("EXPR"))
            V.Expression = Value;
        else if (Name == QLatin1String("CS"))
            V.CharacterSet = Value;
        else if (Name == QLatin1String("COLL"))
            V.Collation = Value;
        else if (Name == QLatin1String("SUB"))
            V.SubType = Value;
        else if (Name == QLatin1String("SEG"))
            V.SegmentSize = Value;
        else if (Name == QLatin1String("DTOPT"))
            V.DTOptions = Value;
        else if (Name == QLatin1String("ARR"))
            V.ArrayOptions = Value;
        else if (Name == QLatin1String("AZL"))
            V.AllowZeroLength = true;
        else if (Name == QLatin1String("ZF"))
            V.ZeroFill = true;
        else if (Name == QLatin1String("UNS"))
            V.Unsigned = true;
        else if (Name == QLatin1String("S"))
            V.Seed = Value.toInt();
        else if (Name == QLatin1String("I"))
            V.Increment = Value.toInt();
    }
    return V;
}

// Only EQVRException is caught; any other exception leaves the test. An empty result means the
// call returned normally, and the error tests compare against that.
QString Raised(const std::function<void()> &Call)
{
    try {
        Call();
    } catch (const EQVRException &E) {
        return E.Message();
    }
    return QString();
}

// Holds the seven default lines that the lookup and text tests index into, for example DECIMAL at
// 3 and ENUM at 4.
TQVRDataTypeList StandardList()
{
    TQVRDataTypeList L;
    L.SetLines(TTestModelRoot::DefaultTypeLines());
    return L;
}

} // namespace

// QtTest runs every private slot. A slot named x_data adds rows, and slot x then runs once per
// row, reading the row's columns with QFETCH or QTEST.
class TestDataTypeList : public QObject
{
    Q_OBJECT

private slots:
    void typeGroupIndex_data();
    void typeGroupIndex();
    void typeFamily_data();
    void typeFamily();
    void expandTemplate_data();
    void expandTemplate();
    void largeTemplates();
    void parameterFlags_data();
    void parameterFlags();
    void lookups();
    void entryErrors();
    void defaultEntry();
    void matchNativeType_data();
    void matchNativeType();
    void requiredParameters_data();
    void requiredParameters();
    void texts();
    void readFile();
    void readBrokenFile_data();
    void readBrokenFile();
    void readMissingFile();
};

// Group names must match exactly: a changed letter case, an added blank or an empty name throws. A
// negative Group marks the rows that are expected to throw.
void TestDataTypeList::typeGroupIndex_data()
{
    QTest::addColumn<QString>("Name");
    QTest::addColumn<int>("Group");
    QTest::newRow("unknown") << "Unknown" << 0;
    QTest::newRow("exact") << "Exact Numeric" << 1;
    QTest::newRow("date") << "Date and Time" << 4;
    QTest::newRow("computed") << "Computed By" << 10;
    QTest::newRow("lower case") << "exact numeric" << -1;
    QTest::newRow("blank added") << "String " << -1;
    QTest::newRow("empty") << "" << -1;
}

void TestDataTypeList::typeGroupIndex()
{
    QFETCH(QString, Name);
    QFETCH(int, Group);
    // For rows expected to throw, the cast result is never compared; only the exception text is.
    if (Group < 0)
        QCOMPARE(Raised([&] { TypeGroupIndex(Name); }), QStringLiteral("Unknown string for typegroup in data types file."));
    else
        QCOMPARE(int(TypeGroupIndex(Name)), Group);
}

// Size is how many names FindTypeFamily appends. First is the one expected at the first appended
// place, which is index 1 because the list already holds "kept".
void TestDataTypeList::typeFamily_data()
{
    QTest::addColumn<QString>("Name");
    QTest::addColumn<QString>("First");  // first member of the family found, empty for none
    QTest::addColumn<int>("Size");
    // The int4, Integer, char and BOOL rows all find a family whatever their letter case, while "
    // INT" with a leading blank finds none.
    QTest::newRow("int4") << "int4" << "INTEGER" << 10;
    QTest::newRow("integer in the earlier family") << "Integer" << "INTEGER" << 10;
    QTest::newRow("char in the string family") << "char" << "VARCHAR2" << 14;
    QTest::newRow("two words") << "character varying" << "VARCHAR2" << 14;
    QTest::newRow("bool") << "BOOL" << "BOOLEAN" << 7;
    QTest::newRow("serial") << "serial8" << "COUNTER" << 13;
    QTest::newRow("binary") << "long raw" << "BLOB" << 12;
    QTest::newRow("date") << "smalldatetime" << "DATETIME" << 10;
    QTest::newRow("numeric") << "curdouble" << "NUMERIC" << 14;
    QTest::newRow("none") << "GEOMETRY" << "" << 0;
    QTest::newRow("blank around") << " INT" << "" << 0;
}

void TestDataTypeList::typeFamily()
{
    QFETCH(QString, Name);
    QFETCH(QString, First);
    QFETCH(int, Size);
    // A pre-filled entry shows that members are appended, not assigned. For "int4" the list
    // becomes "kept" plus 10 members, size 11, with "INTEGER" at index 1.
    QStringList List{QStringLiteral("kept")};
    QCOMPARE(FindTypeFamily(Name, List), !First.isEmpty());
    QCOMPARE(List.size(), Size + 1);
    QCOMPARE(List.first(), QStringLiteral("kept"));
    if (Size > 0)
        QCOMPARE(List.at(1), First);
}

// Square brackets mark an optional part, dropped when its placeholder has no value. A '~' before a
// bracket makes it plain text. For "DECIMAL[(%L[,%P])]" with L=10 and P=0 the inner part drops,
// giving "DECIMAL(10)". With L=0 the outer part drops even though P=2, giving plain "DECIMAL".
void TestDataTypeList::expandTemplate_data()
{
    QTest::addColumn<QString>("Template");
    QTest::addColumn<QStringList>("Values");
    QTest::addColumn<QString>("Result");
    QTest::newRow("decimal 10,2") << "DECIMAL[(%L[,%P])]" << QStringList{"L=10", "P=2"} << "DECIMAL(10,2)";
    QTest::newRow("decimal 10") << "DECIMAL[(%L[,%P])]" << QStringList{"L=10", "P=0"} << "DECIMAL(10)";
    QTest::newRow("decimal bare") << "DECIMAL[(%L[,%P])]" << QStringList{"L=0", "P=2"} << "DECIMAL";
    // A length of one blank counts as empty, so the part drops.
    QTest::newRow("blank length") << "CHAR[(%L)]" << QStringList{"L= "} << "CHAR";
    // Flag placeholders in a part become their keyword only when the flag is set: UNS alone keeps
    // " UNSIGNED", and the ZEROFILL part drops.
    QTest::newRow("unsigned only") << "[ %UNSIGNED][ %ZEROFILL]" << QStringList{"UNS"} << " UNSIGNED";
    QTest::newRow("both flags") << "[ %UNSIGNED][ %ZEROFILL]" << QStringList{"UNS", "ZF"} << " UNSIGNED ZEROFILL";
    // Outside a part a flag placeholder is written whatever the value. With no values set the
    // result is still "UNSIGNED ZEROFILL True".
    QTest::newRow("flag word outside a part") << "%UNSIGNED %ZEROFILL %ALLOWZEROLENGTH" << QStringList{}
                                              << "UNSIGNED ZEROFILL True";
    QTest::newRow("escaped brackets") << "INT~[%L~]" << QStringList{"L=4"} << "INT[4]";
    QTest::newRow("escaped inside a part") << "X[(%L~])]" << QStringList{"L=4"} << "X(4])";
    // A bracket pair with nothing inside stays as text. The "part without placeholder" row below
    // shows that a non-empty part with no placeholder is dropped.
    QTest::newRow("empty pair kept") << "INTEGER[]" << QStringList{} << "INTEGER[]";
    // Placeholder names match in any letter case: "%l" takes the length and "%Items" the items.
    QTest::newRow("lower-case placeholders") << "VARCHAR(%l) %Items" << QStringList{"L=9", "ITEMS=a"} << "VARCHAR(9) a";
    QTest::newRow("identity") << " IDENTITY(%S,%I)" << QStringList{"S=100", "I=-1"} << " IDENTITY(100,-1)";
    // A seed of 0 counts as no value, so the whole " START %S" part is dropped.
    QTest::newRow("seed part dropped") << "[ START %S]" << QStringList{"S=0"} << "";
    QTest::newRow("firebird blob")
        << "BLOB[ %SUBTYPE][ %SEGMENTSIZE][ %CHARACTERSET]" << QStringList{"SUB=TEXT", "SEG=80", "CS=UTF8"}
        << "BLOB SUB_TYPE TEXT SEGMENT SIZE 80 CHARACTER SET UTF8";
    QTest::newRow("collation") << "[ %COLLATION]" << QStringList{"COLL=C"} << " COLLATE C";
    QTest::newRow("options and arrays") << "INTERVAL[ %DTOPT][%ARRAYOPTIONS]"
                                        << QStringList{"DTOPT=DAY TO SECOND", "ARR=[2][3]"}
                                        << "INTERVAL DAY TO SECOND[2][3]";
    // "%S" and "%I" are plain text tests: a seed keeps a part that only names the subtype.
    QTest::newRow("seed keeps a subtype part") << "B[ %SUBTYPE]" << QStringList{"S=1"} << "B SUB_TYPE ";
    QTest::newRow("increment keeps an items part") << "E[(%ITEMS)]" << QStringList{"I=1"} << "E()";
    QTest::newRow("part without placeholder") << "A[ fixed]" << QStringList{"L=5"} << "A";
    // The nested part would give " 5", yet the outer part drops. It is judged by its own text,
    // which has no filled placeholder.
    QTest::newRow("outer part lives on its own text") << "A[(~[x~][ %L])]" << QStringList{"L=5"} << "A";
    // Substituted values are never read again as template text.
    QTest::newRow("enum items with brackets") << "ENUM(%ITEMS)" << QStringList{"ITEMS='[a]','b]','~['"}
                                              << "ENUM('[a]','b]','~[')";
    // The SET row also shows the unset-flag part dropping, so nothing follows the closing bracket.
    QTest::newRow("items naming placeholders") << "SET(%ITEMS)[ %UNSIGNED]" << QStringList{"ITEMS='%L','%P','%S'"}
                                               << "SET('%L','%P','%S')";
    QTest::newRow("length holding its own placeholder") << "VARCHAR[(%L)]" << QStringList{"L=[%L]"} << "VARCHAR([%L])";
    QTest::newRow("expression with brackets") << "AS[ %EXPRESSION]" << QStringList{"EXPR=([a] + [b])"}
                                              << "AS ([a] + [b])";
    // Brackets that never form a pair are copied as plain text, and placeholders around them are
    // still filled.
    QTest::newRow("unmatched opening bracket") << "A[ %L" << QStringList{"L=3"} << "A[ 3";
    QTest::newRow("stray closing bracket") << "A] %L" << QStringList{"L=3"} << "A] 3";
    // The first ']' closes the part; the second has no opening partner and stays, giving "A3]B".
    QTest::newRow("later closing bracket moves the end") << "A[%L]]B" << QStringList{"L=3"} << "A3]B";
    QTest::newRow("empty template") << "" << QStringList{"L=3"} << "";
    // A '%' that starts no known placeholder is copied unchanged.
    QTest::newRow("percent alone") << "100%" << QStringList{} << "100%";
}

void TestDataTypeList::expandTemplate()
{
    QFETCH(QString, Template);
    QFETCH(QStringList, Values);
    // QTEST compares the expansion with this row's "Result" column directly.
    QTEST(ExpandTypeTemplate(Template, ValuesOf(Values), false), "Result");
}

// With Length "7" and Precision left at 0, each "[%L]" gives "7" and each "[%P]" drops. So 200000
// parts give exactly 200000 sevens.
void TestDataTypeList::largeTemplates()
{
    // Many parts one after another, each one scanned once.
    const int Parts = 200000;
    TDataTypeValues V;
    V.Length = QStringLiteral("7");
    QString Many;
    for (int I = 0; I < Parts; ++I)
        Many += QStringLiteral("[%L][%P]");
    QCOMPARE(ExpandTypeTemplate(Many, V, false), QString(Parts, QLatin1Char('7')));
    // Deep nesting ends in plain text instead of a stack overflow.
    const QString Deep = QStringLiteral("[%L").repeated(50000) + QString(50000, QLatin1Char(']'));
    const QString Result = ExpandTypeTemplate(Deep, V, false);
    // Every %L still gives a 7, but "[7[7" shows that past some depth the brackets are kept as
    // text instead of being parts.
    QVERIFY(Result.startsWith(QStringLiteral("7777")));
    QCOMPARE(Result.count(QLatin1Char('7')), 50000);
    QVERIFY(Result.contains(QStringLiteral("[7[7")));
}

void TestDataTypeList::parameterFlags_data()
{
    QTest::addColumn<QString>("Line");
    QTest::addColumn<quint32>("Flags");
    QTest::newRow("none") << "DATE;DATE;;;Date and Time" << quint32(0);
    QTest::newRow("mysql int") << "INT;INT[(%L)];[ %UNSIGNED][ %ZEROFILL]; AUTO_INCREMENT;Exact Numeric;0;0;0;yes"
                               << quint32(dtpLength | dtpZeroFill | dtpUnsigned | dtpAutonumber);
    QTest::newRow("identity") << "I;INT;;IDENTITY(%S,%I);Exact Numeric" << quint32(dtpSeed | dtpIncrement);
    // Several placeholders in one template each add their own flag: items, length and precision.
    QTest::newRow("enum and decimal") << "E;E(%ITEMS)[(%L,%P)];;;Set" << quint32(dtpItems | dtpLength | dtpPrecision);
    QTest::newRow("expression in type") << "C;AS %EXPRESSION;;;Computed By" << quint32(dtpExpression);
    // All of these option placeholders count in the parameter template, even written back to back
    // with nothing between them.
    QTest::newRow("options")
        << "B;BLOB;%SUBTYPE%SEGMENTSIZE%CHARACTERSET%COLLATION%DTOPT%ARRAYOPTIONS%ALLOWZEROLENGTH%EXPRESSION;;Binary"
        << quint32(dtpSubType | dtpSegmentSize | dtpCharacterSet | dtpCollation | dtpDTOptions | dtpArrayOptions
                   | dtpAllowZeroLength | dtpExpression);
    // The flags follow the template each placeholder belongs to, with its letter case.
    QTest::newRow("wrong template or case") << "X;X %UNSIGNED %l;%L;%s;String" << quint32(0);
}

// Add takes one line as it is. The lookup passes the first field lower-cased, so GetParameterFlags
// finds entries in any letter case.
void TestDataTypeList::parameterFlags()
{
    QFETCH(QString, Line);
    QFETCH(quint32, Flags);
    TQVRDataTypeList L;
    L.Add(Line);
    QCOMPARE(L.GetParameterFlags(Line.section(QLatin1Char(';'), 0, 0).toLower()), Flags);
    // With a single entry, the list's supported parameters are exactly that entry's flags.
    // readFile shows that they are combined across entries.
    QCOMPARE(L.SupportedParameters(), Flags);
    // An unknown name gives 0 rather than throwing.
    QCOMPARE(L.GetParameterFlags(QStringLiteral("absent")), quint32(0));
}

// IndexOfListName matches only list names, while IndexOfNameOrAlias also takes aliases: "NUMERIC"
// is an alias of DECIMAL at 3. "INT8" is neither, even though matchNativeType maps it through its
// family. ListNameOfAlias returns empty when given a list name.
void TestDataTypeList::lookups()
{
    const TQVRDataTypeList L = StandardList();
    QCOMPARE(L.Count(), 7);
    QCOMPARE(L.IndexOfListName(QStringLiteral("decimal")), 3);
    QCOMPARE(L.IndexOfListName(QStringLiteral("NUMERIC")), -1);
    QCOMPARE(L.IndexOfNameOrAlias(QStringLiteral("numeric")), 3);
    QCOMPARE(L.IndexOfNameOrAlias(QStringLiteral("int4")), 0);
    QCOMPARE(L.IndexOfNameOrAlias(QStringLiteral("INT8")), -1);
    QCOMPARE(L.ListNameOfAlias(QStringLiteral("Character Varying")), QStringLiteral("VARCHAR"));
    QCOMPARE(L.ListNameOfAlias(QStringLiteral("VARCHAR")), QString());
    // Native IDs may be negative: -7 finds entry 6. An ID no entry holds gives -1.
    QCOMPARE(L.IndexOfNativeID(91), 5);
    QCOMPARE(L.IndexOfNativeID(-7), 6);
    QCOMPARE(L.IndexOfNativeID(999), -1);
    TDefRec Rec;
    // "int" names the INTEGER entry, so GetEntryByName matches more than the exact list name.
    L.GetEntryByName(QStringLiteral("int"), Rec);
    QCOMPARE(Rec.ListName, QStringLiteral("INTEGER"));
    QCOMPARE(Rec.AutonumberTemplate, QStringLiteral(" IDENTITY(%S,%I)"));
    QVERIFY(Rec.AutonumberAllowed && !Rec.IsDefault);
    L.GetEntry(1, Rec);
    QCOMPARE(Rec.ListName, QStringLiteral("VARCHAR"));
    QCOMPARE(Rec.DefaultLength, 50);
    QCOMPARE(Rec.MaxLength, 255);
    QCOMPARE(Rec.NativeTypeID, 12);
    // IsNumericType takes list names in any letter case but not aliases, so the DECIMAL alias
    // "NUMERIC" answers false.
    QVERIFY(L.IsNumericType(QStringLiteral("Decimal")));
    QVERIFY(!L.IsNumericType(QStringLiteral("VARCHAR")));
    QVERIFY(!L.IsNumericType(QStringLiteral("NUMERIC")));
    QVERIFY(L.EntryUsesCreateType(QStringLiteral("ENUM")));
    QVERIFY(!L.EntryUsesCreateType(QStringLiteral("DATE")));
    // An unknown name answers false instead of throwing.
    QVERIFY(!L.EntryUsesCreateType(QStringLiteral("absent")));

    // Missing trailing fields stay empty, and integers that are no integer read as 0.
    TQVRDataTypeList Short;
    // Add does not check the line: "abc" in the length field reads as 0 here, while LoadForDBMS
    // rejects the same kind of field. Fields after the sixth are simply absent.
    Short.Add(QStringLiteral("T;T(%L);;;String;abc"));
    Short.GetEntry(0, Rec);
    QCOMPARE(Rec.DefaultLength, 0);
    QCOMPARE(Rec.Aliases, QString());
    QVERIFY(!Rec.UsesCreateType);
}

// The standard list has 7 entries, so 7 is the first index past the end; negative indexes fail
// with the same message.
void TestDataTypeList::entryErrors()
{
    const TQVRDataTypeList L = StandardList();
    TDefRec Rec;
    QCOMPARE(Raised([&] { L.GetEntry(7, Rec); }), QStringLiteral("List index out of bounds (7)."));
    QCOMPARE(Raised([&] { L.GetEntry(-1, Rec); }), QStringLiteral("List index out of bounds (-1)."));
    QCOMPARE(Raised([&] { L.GetEntryByName(QStringLiteral("GEOMETRY"), Rec); }),
             QStringLiteral("Data type with list name \"GEOMETRY\" not found."));
}

// The default is the entry whose eighth field is a yes value. The standard list marks VARCHAR.
void TestDataTypeList::defaultEntry()
{
    TQVRDataTypeList L = StandardList();
    TDefRec Rec;
    L.GetDefaultEntry(Rec);
    QCOMPARE(Rec.ListName, QStringLiteral("VARCHAR"));
    TQVRDataTypeList None;
    None.Add(QStringLiteral("A;A;;;String"));
    TDefRec Empty;
    // A list with no default leaves the record's list name empty instead of throwing.
    None.GetDefaultEntry(Empty);
    QCOMPARE(Empty.ListName, QString());
    // A list that is filled anew finds its new default.
    L.SetLines({QStringLiteral("A;A;;;String"), QStringLiteral("B;B;;;String;0;0;YES")});
    L.GetDefaultEntry(Rec);
    QCOMPARE(Rec.ListName, QStringLiteral("B"));
}

// Hint is a native type ID and wins over the name when an entry holds it: 91 is DATE's ID. An
// unknown ID, or a negative one such as -7 (an ID the standard list does hold), leaves the choice
// to the name.
void TestDataTypeList::matchNativeType_data()
{
    QTest::addColumn<QStringList>("Lines");
    QTest::addColumn<int>("Hint");
    QTest::addColumn<QString>("Name");
    QTest::addColumn<QString>("Match");
    QTest::addColumn<bool>("WithMessage");
    const QStringList Std = TTestModelRoot::DefaultTypeLines();
    QTest::newRow("hint wins over the name") << Std << 91 << "VARCHAR" << "DATE" << false;
    QTest::newRow("unknown hint") << Std << 12345 << "decimal" << "DECIMAL" << false;
    QTest::newRow("negative hint is no hint") << Std << -7 << "char" << "CHAR" << false;
    QTest::newRow("alias") << Std << 0 << "character varying" << "VARCHAR" << false;
    QTest::newRow("family of int8") << Std << 0 << "INT8" << "INTEGER" << false;
    // With BIT present, bool maps to BIT. The next row, whose list has no BIT, maps BOOL to
    // INTEGER.
    QTest::newRow("bool falls back on bit") << Std << 0 << "bool" << "BIT" << false;
    QTest::newRow("bool falls back on integer")
        << QStringList{"INTEGER;INTEGER;;;Exact Numeric", "CHAR;CHAR;;;String"} << 0 << "BOOL" << "INTEGER" << false;
    QTest::newRow("serial") << Std << 0 << "serial" << "INTEGER" << false;
    QTest::newRow("float to decimal") << Std << 0 << "double precision" << "DECIMAL" << false;
    // Without any match the default entry is used and a message names both types. With no default
    // as well, the record stays empty but the message is still written.
    QTest::newRow("no match") << Std << 0 << "GEOMETRY" << "VARCHAR" << true;
    QTest::newRow("no match, no default") << QStringList{"A;A;;;String"} << 0 << "x" << "" << true;
}

void TestDataTypeList::matchNativeType()
{
    QFETCH(QStringList, Lines);
    QFETCH(int, Hint);
    QFETCH(QString, Name);
    QFETCH(QString, Match);
    QFETCH(bool, WithMessage);
    TQVRDataTypeList L;
    L.SetLines(Lines);
    TDefRec Rec;
    // The message starts non-empty, to show that a successful match clears it rather than leaving
    // it untouched.
    QString Message = QStringLiteral("stale");
    L.MatchNativeType(Hint, Name, Rec, Message);
    QCOMPARE(Rec.ListName, Match);
    // Match fills %2, so the no-default row expects an empty name after the colon.
    QCOMPARE(Message, WithMessage ? QStringLiteral("No exact match found for source data type \"%1\". Overall default "
                                                   "data type will be used:\"%2\".")
                                        .arg(Name, Match)
                                  : QString());
}

// A length is required when the template writes %L outside any optional part. The precision check
// also gets the length text.
void TestDataTypeList::requiredParameters_data()
{
    QTest::addColumn<QString>("Template");
    QTest::addColumn<QString>("Length");
    QTest::addColumn<bool>("LengthRequired");
    QTest::addColumn<bool>("PrecisionRequired");
    QTest::newRow("varchar") << "VARCHAR(%L)" << "10" << true << false;
    QTest::newRow("optional length") << "VARCHAR[(%L)]" << "10" << false << false;
    QTest::newRow("decimal optional") << "DECIMAL[(%L[,%P])]" << "10" << false << false;
    QTest::newRow("decimal precision required") << "DECIMAL(%L,%P)" << "10" << true << true;
    // The tests look for the plain text: a fixed precision writes a "0" even without a length.
    QTest::newRow("precision after optional length") << "N[(%L)],%P" << "0" << true << true;
    // The template has no placeholder, yet the plain "0" in its text makes the length count as
    // required.
    QTest::newRow("no placeholder but a zero") << "INT0" << "0" << true << false;
}

void TestDataTypeList::requiredParameters()
{
    QFETCH(QString, Template);
    QFETCH(QString, Length);
    TQVRDataTypeList L;
    // Builds a one-entry list whose second field is the template under test and whose group is
    // String.
    L.Add(QStringLiteral("T;") + Template + QStringLiteral(";;;String"));
    // Lower-case "t" finds the entry listed as "T".
    QTEST(L.IsLengthRequired(QStringLiteral("t")), "LengthRequired");
    QTEST(L.IsPrecisionRequired(QStringLiteral("T"), Length), "PrecisionRequired");
    // Unknown names answer false for both checks rather than throwing.
    QVERIFY(!L.IsLengthRequired(QStringLiteral("absent")));
    QVERIFY(!L.IsPrecisionRequired(QStringLiteral("absent"), Length));
}

// GetPhysicalText joins the type template and the parameter template, and adds the autonumber
// template only when its first argument is true. GetTypeText uses the type template alone. With
// L=12, P=3 and UNS set, DECIMAL gives "DECIMAL(12,3) UNSIGNED". INTEGER gives "INTEGER UNSIGNED",
// plus " IDENTITY(5,2)" from S=5 and I=2.
void TestDataTypeList::texts()
{
    TQVRDataTypeList L = StandardList();
    L.Add(QStringLiteral("COMPUTEDFIELD;AS[ %EXPRESSION];;;Computed By"));
    TDataTypeValues V = ValuesOf({"L=12", "P=3", "UNS", "S=5", "I=2"});
    QCOMPARE(L.GetPhysicalText(false, QStringLiteral("decimal"), V), QStringLiteral("DECIMAL(12,3) UNSIGNED"));
    QCOMPARE(L.GetPhysicalText(true, QStringLiteral("INTEGER"), V), QStringLiteral("INTEGER UNSIGNED IDENTITY(5,2)"));
    QCOMPARE(L.GetPhysicalText(false, QStringLiteral("INTEGER"), V), QStringLiteral("INTEGER UNSIGNED"));
    QCOMPARE(L.GetAutonumberText(true, QStringLiteral("INTEGER"), V), QStringLiteral(" IDENTITY(5,2)"));
    // The autonumber text needs both a true first argument and an entry that has an autonumber
    // template; DATE has none.
    QCOMPARE(L.GetAutonumberText(false, QStringLiteral("INTEGER"), V), QString());
    QCOMPARE(L.GetAutonumberText(true, QStringLiteral("DATE"), V), QString());
    // An unknown type name yields an empty text.
    QCOMPARE(L.GetPhysicalText(true, QStringLiteral("GEOMETRY"), V), QString());
    QCOMPARE(L.GetTypeText(QStringLiteral("INTEGER"), V), QStringLiteral("INTEGER"));
    // With no expression set, the type text is the list name itself, not the expanded "AS"
    // template.
    QCOMPARE(L.GetTypeText(QStringLiteral("COMPUTEDFIELD"), V), QStringLiteral("COMPUTEDFIELD"));
    // The brackets in the expression value are substituted as text and never parsed as optional
    // parts.
    V.Expression = QStringLiteral("[a]*2");
    QCOMPARE(L.GetTypeText(QStringLiteral("computedfield"), V), QStringLiteral("AS [a]*2"));
    QCOMPARE(L.GetPhysicalText(false, QStringLiteral("COMPUTEDFIELD"), V), QStringLiteral("AS [a]*2"));
}

// The file mixes comment lines, an indented comment, a blank line and three line-end styles. Count
// 3 shows that only the three type lines become entries. Lines() holds each line without its line
// end.
void TestDataTypeList::readFile()
{
    TDefinitionsFixture Fixture;
    const QByteArray Text = "\xEF\xBB\xBF# comment \xEF\xBF\xBD\r\n"
                            "\r\n"
                            "  # indented comment\r\n"
                            "INTEGER;INTEGER;;;Exact Numeric;0;0;no;1;0;;0;INT;4;0;0\r\n"
                            "VARCHAR;VARCHAR(%L);;;String;50;0;Yes\r"
                            "NVARCHAR;NVARCHAR(%L);;;String;50;0;0;0;0;;0;VARCHAR \xC3\xBC;0;0;0\n";
    QFile F(Fixture.Folder() + QStringLiteral("x1.typ"));
    QVERIFY(F.open(QIODevice::WriteOnly));
    F.write(Text);
    F.close();
    TQVRDataTypeList L;
    // LoadForDBMS takes the name without folder or extension, and FileNameOf shows how that name
    // becomes a path.
    L.LoadForDBMS(QStringLiteral("x1"));
    QCOMPARE(L.Count(), 3);
    QCOMPARE(L.Lines().at(1), QStringLiteral("VARCHAR;VARCHAR(%L);;;String;50;0;Yes"));
    TDefRec Rec;
    L.GetDefaultEntry(Rec);
    // Of "no", "Yes" and "0" in the eighth field, only "Yes" marks the default.
    QCOMPARE(Rec.ListName, QStringLiteral("VARCHAR"));
    // The alias in the thirteenth field holds a non-ASCII letter, read from the file's bytes as
    // UTF-8.
    QCOMPARE(L.ListNameOfAlias(QStringLiteral("VARCHAR \u00fc")), QStringLiteral("NVARCHAR"));
    // INTEGER's "1" in the ninth field gives dtpAutonumber and the VARCHAR templates give
    // dtpLength; the list reports both combined.
    QCOMPARE(L.SupportedParameters(), quint32(dtpLength | dtpAutonumber));
    QCOMPARE(TQVRDataTypeList::FileNameOf(QStringLiteral("x1")), Fixture.Folder() + QStringLiteral("x1.typ"));
}

void TestDataTypeList::readBrokenFile_data()
{
    QTest::addColumn<QByteArray>("Text");
    QTest::addColumn<QString>("Problem");
    const QByteArray Good = "# types\nA;A;;;String;0;0;1\n";
    QTest::newRow("too many fields") << Good + "B;B;;;String;0;0;0;0;0;;0;;0;0;0;extra\n"
                                     << "line 3: 17 fields, at most 16 expected.";
    QTest::newRow("unknown group") << Good + "\nB;B;;;string\n" << "line 4: unknown type group \"string\".";
    QTest::newRow("no group") << "B;B\n" + Good << "line 1: unknown type group \"\".";
    QTest::newRow("length not a number") << Good + "B;B;;;String;ten\n" << "line 3: field 6 \"ten\" is not an integer.";
    QTest::newRow("code not a number") << Good + "B;B;;;String;0;0;0;0;0;;0;;x1;0;0\n"
                                       << "line 3: field 14 \"x1\" is not an integer.";
    QTest::newRow("flag not a flag") << Good + "B;B;;;String;0;0;0;maybe\n"
                                     << "line 3: field 9 \"maybe\" is not 1, 0, Yes or No.";
    // A list name of one blank counts as empty.
    QTest::newRow("empty list name") << Good + " ;B;;;String\n" << "line 3: the list name is empty.";
    QTest::newRow("list name twice") << Good + "a;B;;;String\n"
                                     << "line 3: the list name \"a\" is already used on line 2.";
    // The explicit length of 14 keeps the embedded NUL; without it the QByteArray constructor
    // would stop at the NUL.
    QTest::newRow("NUL byte") << Good + QByteArray("B;B\0;;;String\n", 14) << "line 3: the line holds a NUL byte.";
    QTest::newRow("invalid UTF-8") << Good + "B;\xff\xfe;;;String\n" << "line 3: the line is not valid UTF-8 text.";
    // Exactly one default is required: none, two, and an empty file all fail.
    QTest::newRow("no default") << QByteArray("A;A;;;String\n") << "0 entries";
    QTest::newRow("two defaults") << Good + "B;B;;;String;0;0;YES\n" << "2 entries";
    QTest::newRow("empty file") << QByteArray() << "0 entries";
}

void TestDataTypeList::readBrokenFile()
{
    QFETCH(QByteArray, Text);
    QFETCH(QString, Problem);
    TDefinitionsFixture Fixture;
    QFile F(Fixture.Folder() + QStringLiteral("broken.typ"));
    QVERIFY(F.open(QIODevice::WriteOnly));
    F.write(Text);
    F.close();
    // The list starts full, so the checks after the load can show that a rejected file changed
    // nothing.
    TQVRDataTypeList L = StandardList();
    const QString Message = Raised([&] { L.LoadForDBMS(QStringLiteral("broken")); });
    const QString Path = Fixture.Folder() + QStringLiteral("broken.typ");
    if (Problem.startsWith(QLatin1String("line")))
        QCOMPARE(Message, QStringLiteral("Data types file \"%1\", %2").arg(Path, Problem));
    else
        QCOMPARE(Message, QStringLiteral("Data types file \"%1\": %2 are marked as the default type, exactly one must be.")
                              .arg(Path, Problem));
    // A file that fails leaves the list as it was.
    QCOMPARE(L.Lines(), TTestModelRoot::DefaultTypeLines());
    // The name lookup still finds ENUM at 4, so the index behind it is also unchanged, not only
    // the stored lines.
    QCOMPARE(L.IndexOfListName(QStringLiteral("ENUM")), 4);
}

void TestDataTypeList::readMissingFile()
{
    TDefinitionsFixture Fixture;
    TQVRDataTypeList L;
    // A missing file is reported with the fixture folder in front of the name.
    QCOMPARE(Raised([&] { L.LoadForDBMS(QStringLiteral("nothere")); }),
             QStringLiteral("Data types file \"%1nothere.typ\" not found.").arg(Fixture.Folder()));
    // A file really exists one level above the folder, yet the load reports "../outside.typ" as
    // not found, without the folder. The name does not reach files outside the folder.
    Fixture.Write(QStringLiteral("../outside.typ"), QStringLiteral("A;A;;;String;0;0;1\n"));
    QCOMPARE(Raised([&] { L.LoadForDBMS(QStringLiteral("../outside")); }),
             QStringLiteral("Data types file \"../outside.typ\" not found."));
    // A directory that carries the .typ name is reported as not found too.
    QDir(Fixture.Folder()).mkdir(QStringLiteral("folder.typ"));
    QVERIFY(Raised([&] { L.LoadForDBMS(QStringLiteral("folder")); }).endsWith(QLatin1String("folder.typ\" not found.")));
    // None of the three failed loads added entries to the empty list.
    QCOMPARE(L.Count(), 0);
}

// QTEST_GUILESS_MAIN gives the test a main function without a GUI application. The moc include is
// needed because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestDataTypeList)
#include "tst_datatypelist.moc"
