/*
 * Tests the database-object layer of the model with Qt Test: qualified-name helpers, quoting, name
 * checks, properties, tag-text round trips, assignment, list lookups and sorting by ID. Each test
 * builds a TTestModelRoot, which hands its settings and data-type list to every object whose owner
 * chain ends at it. It adds TTestTable or TTestView objects to the root and compares what they
 * report. Problems are gathered through a TProblemLog handler; where no handler is given, errors
 * raise EQVRException. Each data-driven test pairs a _data slot listing rows with a slot that
 * fetches them.
 */
#include "modelrootfixture.h"
#include "zDatatype.h"
#include "zERDUtils.h"
#include "zQVRException.h"
#include "zSettingsList.h"

#include <QTest>

#include <algorithm>

namespace {

// Two model classes of the test: a plain table-like object and another class with the same
// IDs, so that the class test of FindSameObject shows.
class TTestTable : public TQVRObjectWithConnections
{
public:
    // The constructor sets Kind to okEntity. The properties test relies on this: PhysObjectDesc
    // reads "table" for such an object and "column" once Kind is changed to okAttribute.
    QVR_CLASS(TTestTable)
    explicit TTestTable(TQVRObject *Owner) : TQVRObjectWithConnections(Owner) { Kind = okEntity; }
};
// Registers the class with TQVRObjectWithConnections as its base. The class chain given here
// decides which lists FillListOfClass puts the object into, and which objects FindSameObject takes
// as being of the same class.
QVR_CLASS_IMPL(TTestTable, TQVRObjectWithConnections)

class TTestView : public TQVRCodeObject
{
public:
    // Kind is okView, and the base TQVRCodeObject supplies Code and CodeForm. schemaAccess shows
    // that on this class Comment is not available while Description stays editable.
    QVR_CLASS(TTestView)
    explicit TTestView(TQVRObject *Owner) : TQVRCodeObject(Owner) { Kind = okView; }
};
QVR_CLASS_IMPL(TTestView, TQVRCodeObject)

QStringList NamesOf(const TQVRNamedObjectsList &List)
{
    // GetNames fills the list in list order, so the tests can compare orderings after moves and
    // sorts.
    QStringList Names;
    List.GetNames(Names);
    return Names;
}

} // namespace

// Each private slot is one test case. A slot ending in _data supplies the rows for the slot of the
// same name without that suffix.
class TestDatabaseObject : public QObject
{
    Q_OBJECT

private slots:
    void kindTables();
    void removeQualifier_data();
    void removeQualifier();
    void splitQualifiedName_data();
    void splitQualifiedName();
    void rootOwner();
    void quotedNames_data();
    void quotedNames();
    void quotingOutsideModel();
    void checkName_data();
    void checkName();
    void checkNameWithoutHandlerRaisesFirst();
    void checkQualifiedName();
    void validateWarnsOnReservedWord();
    void properties();
    void positionProperty();
    void schemaAccess();
    void userDefinedPropertyDefault();
    void tagTextRoundTrip();
    void codeObject();
    void assignObject();
    void listLookups();
    void checkUniqueQualifiedNames();
    void fillAndSortByID();
};

// Checks single entries of the fixed name tables by enum index, so an enum value added or moved
// without its table entry shows up here. okDomain has no connector, and its connector tag is the
// empty string.
void TestDatabaseObject::kindTables()
{
    QCOMPARE(QLatin1String(KindTags[okAttribute]), QLatin1String("ATTR"));
    QCOMPARE(QLatin1String(KindTags[okTableConstraint]), QLatin1String("CONSTRAINT"));
    QCOMPARE(QLatin1String(KindNames[okUserDefinedProperty]), QLatin1String("User defined property"));
    QCOMPARE(QLatin1String(KindDescs[okSequence]), QLatin1String("sequence/generator"));
    QCOMPARE(QLatin1String(KindPluralPhys[okAttribute]), QLatin1String("Columns"));
    QCOMPARE(QLatin1String(KindConnectorTags[okSubCategoryConnection]), QLatin1String("SUBCATEGORYCONNECTOR"));
    QCOMPARE(QLatin1String(KindConnectorTags[okDomain]), QLatin1String(""));
    QCOMPARE(QLatin1String(ConstraintTypeNames[ctPrimaryKey]), QLatin1String("Primary Key"));
    QCOMPARE(QLatin1String(PaperSizeNames[ppCustom]), QLatin1String("Custom"));
    // Indexing with ReportOptionCount - 1 checks that the count matches the last entry of the
    // table.
    QCOMPARE(QLatin1String(ReportOptionKeys[ReportOptionCount - 1]), QLatin1String("rsObjectbrowser"));
}

// RemoveQualifier keeps what follows the last point. A trailing point therefore gives an empty
// result, and a name without a point comes back whole.
void TestDatabaseObject::removeQualifier_data()
{
    QTest::addColumn<QString>("Name");
    QTest::addColumn<QString>("Result");
    QTest::newRow("three parts") << "a.b.c" << "c";
    QTest::newRow("no point") << "name" << "name";
    QTest::newRow("trailing point") << "a." << "";
    QTest::newRow("empty") << "" << "";
}

void TestDatabaseObject::removeQualifier()
{
    QFETCH(QString, Name);
    QTEST(RemoveQualifier(Name), "Result");
}

void TestDatabaseObject::splitQualifiedName_data()
{
    QTest::addColumn<QString>("Name");
    QTest::addColumn<bool>("TwoParts");
    QTest::addColumn<bool>("StripQuotes");
    // With TwoParts set, a three-part name gives its middle part as First, leaves Second empty and
    // drops the leading part. Without TwoParts, a two-part name puts its qualifier into Second.
    QTest::addColumn<QStringList>("Expected");  // First, Second, Last
    QTest::newRow("three parts") << "db.sch.tab" << false << false << QStringList{"db", "sch", "tab"};
    QTest::newRow("three parts, two wanted") << "db.sch.tab" << true << false << QStringList{"sch", "", "tab"};
    QTest::newRow("two parts") << "sch.tab" << false << false << QStringList{"", "sch", "tab"};
    QTest::newRow("one part") << "tab" << true << false << QStringList{"", "", "tab"};
    QTest::newRow("quoted kept") << "\"s\".[t]" << true << false << QStringList{"\"s\"", "", "[t]"};
    // StripQuotes removes both double quotes and square brackets from each part. Without it they
    // stay in place.
    QTest::newRow("quotes stripped") << "\"s\".[t]" << true << true << QStringList{"s", "", "t"};
}

void TestDatabaseObject::splitQualifiedName()
{
    QFETCH(QString, Name);
    QFETCH(bool, TwoParts);
    QFETCH(bool, StripQuotes);
    QFETCH(QStringList, Expected);
    // Both outputs start as "stale" to show that SplitQualifiedName overwrites them and clears any
    // part the name lacks.
    QString First = QStringLiteral("stale");
    QString Second = QStringLiteral("stale");
    const QString Last = SplitQualifiedName(Name, First, Second, TwoParts, StripQuotes);
    QCOMPARE((QStringList{First, Second, Last}), Expected);
}

// GetRootOwner follows Owner links up to the object that has no owner. Here the chain runs Type,
// then Column, then Table, then Root. The root is its own root owner, and nullptr maps to nullptr.
void TestDatabaseObject::rootOwner()
{
    TTestModelRoot Root;
    auto *Table = Root.AddNew<TTestTable>(QStringLiteral("T"));
    // Column and Type live on the stack, and Root is never told about them. They are destroyed in
    // reverse order, before Root frees Table.
    TTestTable Column(Table);
    TQVRDataType Type(&Column);
    QCOMPARE(GetRootOwner(&Type), static_cast<TQVRObject *>(&Root));
    QCOMPARE(GetRootOwner(Type.Owner), static_cast<TQVRObject *>(&Root));
    QCOMPARE(GetRootOwner(&Root), static_cast<TQVRObject *>(&Root));
    QCOMPARE(GetRootOwner(nullptr), nullptr);
    // The settings and data types come from the root's overrides of RootDatabaseSettings and
    // RootDataTypes, found through the same owner chain.
    QCOMPARE(Type.GetDatabaseSettings(), &Root.Settings);
    QCOMPARE(Type.GetDataTypes(), &Root.DataTypes);
}

void TestDatabaseObject::quotedNames_data()
{
    QTest::addColumn<QString>("DDLBegin");
    QTest::addColumn<QString>("DDLEnd");
    QTest::addColumn<QString>("Schema");
    QTest::addColumn<QString>("Name");
    // Expected holds the quoted qualified name, the non-quoted qualified name, the DML quoted name
    // and the quoted simple name. In the last row the brackets already in "[x]" are removed first,
    // and with empty delimiters nothing is added back.
    QTest::addColumn<QStringList>("Expected");  // quoted qualified, non-quoted qualified, DML quoted, quoted simple
    QTest::newRow("double quotes with schema")
        << "\"" << "\"" << "sales" << "Order"
        << QStringList{"\"sales\".\"Order\"", "sales.Order", "`sales`.`Order`", "\"Order\""};
    QTest::newRow("brackets without schema")
        << "[" << "]" << "" << "Order Lines" << QStringList{"[Order Lines]", "Order Lines", "`Order Lines`", "[Order Lines]"};
    QTest::newRow("no delimiters") << "" << "" << "dbo" << "[x]" << QStringList{"dbo.x", "dbo.x", "`dbo`.`x`", "x"};
}

void TestDatabaseObject::quotedNames()
{
    QFETCH(QString, DDLBegin);
    QFETCH(QString, DDLEnd);
    QFETCH(QString, Schema);
    QFETCH(QString, Name);
    QFETCH(QStringList, Expected);
    TTestModelRoot Root;
    Root.Settings.DELIMITERDDLBEGIN = DDLBegin;
    Root.Settings.DELIMITERDDLEND = DDLEnd;
    // The DML delimiters are a backtick in every row, so the DML column differs from the DDL one
    // and shows that each uses its own pair.
    Root.Settings.DELIMITERDMLBEGIN = Root.Settings.DELIMITERDMLEND = QStringLiteral("`");
    auto *T = Root.AddNew<TTestTable>(Name);
    T->SchemaName = Schema;
    QCOMPARE((QStringList{T->GetQuotedQualifiedName(), T->GetNonQuotedQualifiedName(), T->GetDMLQuotedQualifiedName(),
                          T->GetQuotedSimpleName()}),
             Expected);
    QCOMPARE(T->GetDMLNonQuotedQualifiedName(), Expected.at(1));
    QCOMPARE(T->GetNonQuotedSimpleName(), RemoveQuoteChars(Name));
}

void TestDatabaseObject::quotingOutsideModel()
{
    // Outside a data dictionary the names are quoted the standard way instead of failing.
    TQVRObject Holder;
    TTestTable Loose(&Holder);
    Loose.Name = QStringLiteral("Order");
    Loose.SchemaName = QStringLiteral("s");
    // Holder is a plain TQVRObject and no model root, so no settings or data types reach Loose.
    QCOMPARE(Loose.GetDatabaseSettings(), nullptr);
    QCOMPARE(Loose.GetDataTypes(), nullptr);
    QCOMPARE(Loose.GetQuotedQualifiedName(), QStringLiteral("\"s\".\"Order\""));
    QCOMPARE(Loose.GetDMLQuotedQualifiedName(), QStringLiteral("\"s\".\"Order\""));
    QCOMPARE(Loose.GetNonQuotedQualifiedName(), QStringLiteral("s.Order"));
    // No reserved words there: even SELECT passes.
    Loose.CheckName(QStringLiteral("SELECT"), QStringLiteral("Entity name"), nullptr, 30, {}, false, false);
    // Without settings, schemas count as not enabled, as they do with settings until enableschemas
    // is set.
    QCOMPARE(int(Loose.GetPropertyAccess(QStringLiteral("SchemaName"))), int(paNotAvailable));

    // A model root that offers no definition behaves the same.
    TTestModelRoot Root;
    Root.WithSettings = false;
    auto *T = Root.AddNew<TTestTable>(QStringLiteral("a.b"));
    // With no definition the simple name is still split at its point, and each part is quoted with
    // double quotes.
    QCOMPARE(T->GetQuotedSimpleName(), QStringLiteral("\"a\".\"b\""));
}

// The root holds Orders, Items and Customer, and its reserved words are SELECT and ORDERS. Blank
// text counts as empty, and uniqueness and reserved words are compared without case. The length
// limit applies only to the part after the last point, so "abcdefghi." plus 30 characters passes a
// limit of 30. A limit of -1 means no limit, while 0 is a real limit.
void TestDatabaseObject::checkName_data()
{
    QTest::addColumn<QString>("Name");
    QTest::addColumn<int>("MaxLength");
    QTest::addColumn<bool>("AllowEmpty");
    QTest::addColumn<bool>("SkipUnique");
    QTest::addColumn<QStringList>("Expected");
    // Thirty characters is exactly the limit, so adding "y" gives the 31 characters that fail.
    const QString Long30 = QString(30, QLatin1Char('x'));
    QTest::newRow("fine") << "Customer" << 30 << false << false << QStringList{};
    QTest::newRow("empty") << "  " << 30 << false << false << QStringList{"Entity name may not be empty."};
    QTest::newRow("empty allowed") << "" << 30 << true << false << QStringList{};
    QTest::newRow("duplicate in other case")
        << "ITEMS" << 30 << false << false << QStringList{"Entity name \"ITEMS\" is not unique."};
    QTest::newRow("duplicate skipped") << "ITEMS" << 30 << false << true << QStringList{};
    QTest::newRow("too long") << Long30 + QLatin1Char('y') << 30 << false << false
                              << QStringList{QStringLiteral("Entity name \"%1y\" is too long. Max length is 30.").arg(Long30)};
    QTest::newRow("qualified, last part fits")
        << QStringLiteral("abcdefghi.") + Long30 << 30 << false << false << QStringList{};
    QTest::newRow("no limit") << Long30 + Long30 << -1 << false << false << QStringList{};
    QTest::newRow("zero limit") << "a" << 0 << false << false
                                << QStringList{"Entity name \"a\" is too long. Max length is 0."};
    QTest::newRow("reserved word in other case")
        << "Select" << 30 << false << false << QStringList{"Entity name \"Select\" contains a reserved word."};
    QTest::newRow("reserved word as a part") << "SelectedItems" << 30 << false << false << QStringList{};
    // With a handler every problem is reported, in the order uniqueness, length, reserved word:
    // "orders" matches Orders, has six characters against a limit of 3, and is the reserved word
    // ORDERS.
    QTest::newRow("all at once")
        << "orders" << 3 << false << false
        << QStringList{"Entity name \"orders\" is not unique.", "Entity name \"orders\" is too long. Max length is 3.",
                       "Entity name \"orders\" contains a reserved word."};
}

void TestDatabaseObject::checkName()
{
    QFETCH(QString, Name);
    QFETCH(int, MaxLength);
    QFETCH(bool, AllowEmpty);
    QFETCH(bool, SkipUnique);
    QFETCH(QStringList, Expected);
    TTestModelRoot Root;
    Root.Settings.ReservedWords = {QStringLiteral("SELECT"), QStringLiteral("ORDERS")};
    Root.AddNew<TTestTable>(QStringLiteral("Orders"));
    Root.AddNew<TTestTable>(QStringLiteral("Items"));
    auto *T = Root.AddNew<TTestTable>(QStringLiteral("Customer"));
    TProblemLog Log;
    // Root is the list that is searched for duplicates, and T's own entry in it is skipped.
    T->CheckName(Name, QStringLiteral("Entity name"), &Root, MaxLength, Log.Handler(), AllowEmpty, SkipUnique);
    QCOMPARE(Log.Texts, Expected);
    for (TProblemSeverity S : Log.Severities)
        QCOMPARE(S, psError);
    // The object's own name is no duplicate of itself.
    Log.Texts.clear();
    T->CheckName(QStringLiteral("customer"), QStringLiteral("Entity name"), &Root, 30, Log.Handler(), false, false);
    QCOMPARE(Log.Texts, QStringList());
}

// "Dup" with a limit of 1 breaks both the uniqueness rule and the length rule. Only the uniqueness
// message reaches the exception, because without a handler the first problem raises and stops the
// check.
void TestDatabaseObject::checkNameWithoutHandlerRaisesFirst()
{
    TTestModelRoot Root;
    auto *T = Root.AddNew<TTestTable>(QStringLiteral("T"));
    Root.AddNew<TTestTable>(QStringLiteral("Dup"));
    try {
        T->CheckName(QStringLiteral("Dup"), QStringLiteral("Table name"), &Root, 1, {}, false, false);
        QFAIL("no error raised");
    } catch (const EQVRException &E) {
        QCOMPARE(E.Message(), QStringLiteral("Table name \"Dup\" is not unique."));
    }
}

// CheckQualifiedName compares the schema together with the name, without case. Equal names in
// different schemas are allowed, and B's own "stock.Items" does not count against it.
void TestDatabaseObject::checkQualifiedName()
{
    TTestModelRoot Root;
    auto *A = Root.AddNew<TTestTable>(QStringLiteral("Items"));
    A->SchemaName = QStringLiteral("sales");
    auto *B = Root.AddNew<TTestTable>(QStringLiteral("Items"));
    B->SchemaName = QStringLiteral("stock");
    TProblemLog Log;
    B->CheckQualifiedName(QStringLiteral("stock.Items"), QStringLiteral("Entity name"), &Root, 30, Log.Handler(), false,
                          false);
    QCOMPARE(Log.Texts, QStringList());
    B->CheckQualifiedName(QStringLiteral("SALES.items"), QStringLiteral("Entity name"), &Root, 30, Log.Handler(), false,
                          false);
    QCOMPARE(Log.Texts, QStringList{"Entity name \"SALES.items\" is not unique."});
    // The plain check sees the two as duplicates.
    Log.Texts.clear();
    B->CheckName(QStringLiteral("Items"), QStringLiteral("Entity name"), &Root, 30, Log.Handler(), false, false);
    QCOMPARE(Log.Texts, QStringList{"Entity name \"Items\" is not unique."});
}

// Validate reports a reserved word as a warning, not an error, and still returns true. Its text
// starts with "Name", and the object passed to the handler is T itself.
void TestDatabaseObject::validateWarnsOnReservedWord()
{
    TTestModelRoot Root;
    Root.Settings.ReservedWords = {QStringLiteral("TABLE")};
    auto *T = Root.AddNew<TTestTable>(QStringLiteral("table"));
    TProblemLog Log;
    QVERIFY(T->Validate(Log.Handler()));
    QCOMPARE(Log.Texts, QStringList{"Name \"table\" contains a reserved word."});
    QCOMPARE(Log.Severities.first(), psWarning);
    QCOMPARE(Log.Objects.first(), T);
    // Without a handler a warning is dropped.
    QVERIFY(T->Validate({}));
}

// Property names are matched without case. OwnerName gives the owning object's name to Column and
// is empty for T, whose owner is the root. GetNonQuotedQualifiedName and ObjectName are readable
// as property names.
void TestDatabaseObject::properties()
{
    TTestModelRoot Root;
    auto *T = Root.AddNew<TTestTable>(QStringLiteral("Orders"));
    T->SchemaName = QStringLiteral("s");
    TTestTable Column(T);
    Column.Kind = okAttribute;
    Column.Name = QStringLiteral("ID");
    QCOMPARE(Column.GetPropertyValue(QStringLiteral("ownername")), QStringLiteral("Orders"));
    QCOMPARE(T->GetPropertyValue(QStringLiteral("OwnerName")), QString());
    QCOMPARE(Column.GetPropertyValue(QStringLiteral("PhysObjectDesc")), QStringLiteral("column"));
    QCOMPARE(T->GetPropertyValue(QStringLiteral("GetNonQuotedQualifiedName")), QStringLiteral("s.Orders"));
    QCOMPARE(T->GetPropertyValue(QStringLiteral("ObjectName")), QStringLiteral("Orders"));

    // "comment" and "Description" both read Comment, but only Comment can be written. Writes to
    // Description or PhysObjectDesc are ignored without raising.
    T->SetPropertyValue(QStringLiteral("comment"), QStringLiteral("All orders"));
    T->SetPropertyValue(QStringLiteral("Note"), QStringLiteral("check"));
    T->SetPropertyValue(QStringLiteral("SchemaName"), QStringLiteral("t"));
    QCOMPARE(T->Comment, QStringLiteral("All orders"));
    QCOMPARE(T->GetPropertyValue(QStringLiteral("Description")), QStringLiteral("All orders"));
    QCOMPARE(T->GetPropertyValue(QStringLiteral("NOTE")), QStringLiteral("check"));
    QCOMPARE(T->SchemaName, QStringLiteral("t"));
    // The derived properties cannot be written.
    T->SetPropertyValue(QStringLiteral("Description"), QStringLiteral("x"));
    T->SetPropertyValue(QStringLiteral("PhysObjectDesc"), QStringLiteral("x"));
    QCOMPARE(T->Comment, QStringLiteral("All orders"));
    QCOMPARE(T->GetPropertyValue(QStringLiteral("PhysObjectDesc")), QStringLiteral("table"));
    // PhysObjectDesc is derived from Kind, which is why it still reads "table" after the write.
    QCOMPARE(int(T->GetPropertyAccess(QStringLiteral("Comment"))), int(paEditable));
}

// Pos is the object's index in its owner's list, and writing it moves the object. Starting from A
// B C D E with B at 1: 99 is clamped to the end (A C D E B), -3 to the front (B A C D E), and 2
// removes B and inserts it at index 2 (A C B D E).
void TestDatabaseObject::positionProperty()
{
    TTestModelRoot Root;
    for (const char *N : {"A", "B", "C", "D", "E"})
        Root.AddNew<TTestTable>(QLatin1String(N));
    auto *B = static_cast<TQVRDatabaseObject *>(Root.Items(1));
    QCOMPARE(B->GetPropertyValue(QStringLiteral("Pos")), QStringLiteral("1"));
    B->SetPropertyValue(QStringLiteral("Pos"), QStringLiteral("99"));
    QCOMPARE(NamesOf(Root), (QStringList{"A", "C", "D", "E", "B"}));
    B->SetPropertyValue(QStringLiteral("pos"), QStringLiteral("-3"));
    QCOMPARE(NamesOf(Root), (QStringList{"B", "A", "C", "D", "E"}));
    B->SetPropertyValue(QStringLiteral("Pos"), QStringLiteral("2"));
    QCOMPARE(NamesOf(Root), (QStringList{"A", "C", "B", "D", "E"}));
    // A value that is not an integer raises instead of being clamped.
    QVERIFY_THROWS_EXCEPTION(EQVRException, B->SetPropertyValue(QStringLiteral("Pos"), QStringLiteral("two")));
    TTestTable Child(B);
    // Child's owner B keeps no list of it, so its Pos reads 0.
    QCOMPARE(Child.GetPropertyValue(QStringLiteral("Pos")), QStringLiteral("0"));
}

void TestDatabaseObject::schemaAccess()
{
    TTestModelRoot Root;
    auto *T = Root.AddNew<TTestTable>(QStringLiteral("T"));
    auto *V = Root.AddNew<TTestView>(QStringLiteral("V"));
    // SchemaName becomes editable only once the root's settings enable schemas. The property name
    // is matched without case.
    QCOMPARE(int(T->GetPropertyAccess(QStringLiteral("SchemaName"))), int(paNotAvailable));
    Root.Settings.enableschemas = true;
    QCOMPARE(int(T->GetPropertyAccess(QStringLiteral("schemaname"))), int(paEditable));
    QCOMPARE(int(V->GetPropertyAccess(QStringLiteral("Comment"))), int(paNotAvailable));
    QCOMPARE(int(V->GetPropertyAccess(QStringLiteral("Description"))), int(paEditable));
}

// Names starting with lowercase "udp_" are looked up in the root's defaults through
// FindUserDefinedPropertyDefault until the object holds a value of its own.
void TestDatabaseObject::userDefinedPropertyDefault()
{
    TTestModelRoot Root;
    Root.PropertyDefaults.insert(QStringLiteral("udp_7"), QStringLiteral("Finance"));
    auto *T = Root.AddNew<TTestTable>(QStringLiteral("T"));
    QCOMPARE(T->GetPropertyValue(QStringLiteral("udp_7")), QStringLiteral("Finance"));
    QCOMPARE(T->GetPropertyValue(QStringLiteral("udp_8")), QString());
    // The prefix is compared with its case; "UDP_7" is no user-defined property.
    QCOMPARE(T->GetPropertyValue(QStringLiteral("UDP_7")), QString());
    T->SetPropertyValue(QStringLiteral("udp_7"), QStringLiteral("Sales"));
    QCOMPARE(T->GetPropertyValue(QStringLiteral("udp_7")), QStringLiteral("Sales"));
    // A value of its own, even an empty one, wins over the default.
    T->SetPropertyValue(QStringLiteral("udp_7"), QString());
    QCOMPARE(T->GetPropertyValue(QStringLiteral("udp_7")), QString());
    // Outside a model there is no default.
    TTestTable Loose(nullptr);
    QCOMPARE(Loose.GetPropertyValue(QStringLiteral("udp_7")), QString());
}

// GetXML with an empty tag writes the kind tag ENT after a leading "\r\n". Text is escaped, an
// empty NOTE is still written, and DATEMOD is left out while DateModified is empty. A non-empty
// argument replaces the tag.
void TestDatabaseObject::tagTextRoundTrip()
{
    TTestModelRoot Root;
    auto *T = Root.AddNew<TTestTable>(QStringLiteral("Orders"));
    T->ID = 12;
    T->SchemaName = QStringLiteral("s<1>");
    T->Comment = QStringLiteral("a & b");
    QString Xml = T->GetXML(QString());
    QVERIFY(Xml.startsWith(QStringLiteral("\r\n<ENT>")));
    QVERIFY(Xml.contains(QStringLiteral("<SCHEMA>s&lt;1&gt;</SCHEMA>")));
    QVERIFY(Xml.contains(QStringLiteral("<NOTE></NOTE>")));
    QVERIFY(!Xml.contains(QStringLiteral("DATEMOD")));
    QVERIFY(T->GetXML(QStringLiteral("OTHER")).startsWith(QStringLiteral("\r\n<OTHER>")));

    // With DateModified set, the DATEMOD element is written.
    T->DateModified = QStringLiteral("2026-12-14 10:00:00");
    Xml = T->GetXML(QString());
    QVERIFY(Xml.contains(QStringLiteral("<DATEMOD>2026-12-14 10:00:00</DATEMOD>")));
    TTestTable Back(&Root);
    // Note starts as "stale" to show that loading writes the empty NOTE value over it, rather than
    // skipping empty elements.
    Back.Note = QStringLiteral("stale");
    QVERIFY(Back.LoadFromXML(Xml));
    QCOMPARE(Back.GetName(), QStringLiteral("Orders"));
    QCOMPARE(Back.ID, 12);
    QCOMPARE(Back.SchemaName, T->SchemaName);
    QCOMPARE(Back.Comment, T->Comment);
    QCOMPARE(Back.Note, QString());
    QCOMPARE(Back.DateModified, T->DateModified);
    // Writing the loaded object again gives the same text, so every written field is read back.
    QCOMPARE(Back.GetXML(QString()), Xml);
}

void TestDatabaseObject::codeObject()
{
    TTestModelRoot Root;
    auto *V = Root.AddNew<TTestView>(QStringLiteral("V"));
    // The text holds \n, \r and a trailing \r\n. Only the trailing break is missing from the code
    // read back below.
    V->SetPropertyValue(QStringLiteral("code"), QStringLiteral("CREATE VIEW V AS\nSELECT 1\rFROM T\r\n"));
    QCOMPARE(V->GetPropertyValue(QStringLiteral("Code")), V->Code);
    const QString Xml = V->GetXML(QString());
    QVERIFY(Xml.startsWith(QStringLiteral("\r\n<VIEW>")));
    TTestView Back(&Root);
    Back.LoadFromXML(Xml);
    // Its line breaks as written (they may stand inside a literal), none added at the end.
    QCOMPARE(Back.Code, QStringLiteral("CREATE VIEW V AS\nSELECT 1\rFROM T"));
    // No Comment was set on V, and the view's tag text carries none back.
    QCOMPARE(Back.Comment, QString());
    // A template writes no form, as older texts have none; code read from a catalogue keeps
    // its form through the tag text.
    QVERIFY(!Xml.contains(QStringLiteral("CODEFORM")));
    QCOMPARE(Back.CodeForm, TCodeForm::Template);
    // SetReadCode stores the code together with its form. Each of the three forms is written and
    // read back unchanged along with the code.
    for (const TCodeForm Form : {TCodeForm::Text, TCodeForm::TextWithName, TCodeForm::Template}) {
        V->SetReadCode(QStringLiteral("CREATE VIEW %viewname% AS SELECT '%viewname%'"), Form);
        TTestView Read(&Root);
        // Read starts as Text, so the Template case can only pass if the form comes from the tag
        // text.
        Read.CodeForm = TCodeForm::Text;
        Read.LoadFromXML(V->GetXML(QString()));
        QCOMPARE(Read.CodeForm, Form);
        QCOMPARE(Read.Code, V->Code);
    }
}

// AssignObject copies the name, Kind, schema, comment, states, restructure flags, note and date,
// even from a table into a view. B's Objects list is cleared and not copied from A.
void TestDatabaseObject::assignObject()
{
    TTestModelRoot Root;
    auto *A = Root.AddNew<TTestTable>(QStringLiteral("A"));
    A->SchemaName = QStringLiteral("s");
    A->Comment = QStringLiteral("c");
    A->CommentState = 2;
    A->GenerationState = 1;
    // Only flag 3 is set, so checking flag 0 as well shows that the flags are copied one by one
    // and not all set.
    A->RestructureFlags[3] = true;
    A->Note = QStringLiteral("n");
    A->DateModified = QStringLiteral("d");
    A->Objects.append(&Root);
    TTestView B(&Root);
    B.Objects.append(&Root);
    B.AssignObject(A, true);
    QCOMPARE(B.Name, QStringLiteral("A"));
    QCOMPARE(B.Kind, okEntity);
    QCOMPARE(B.SchemaName, QStringLiteral("s"));
    QCOMPARE(B.Comment, QStringLiteral("c"));
    QCOMPARE(B.CommentState, quint8(2));
    QCOMPARE(B.GenerationState, quint8(1));
    QVERIFY(B.RestructureFlags[3] && !B.RestructureFlags[0]);
    QCOMPARE(B.Note, QStringLiteral("n"));
    QCOMPARE(B.DateModified, QStringLiteral("d"));
    QVERIFY(B.Objects.isEmpty());
}

// FindByQualifiedName removes quotes and brackets and compares without case. The schema must match
// too: "orders" without a schema finds B, whose schema is empty, and not A, which is in Sales.
void TestDatabaseObject::listLookups()
{
    TTestModelRoot Root;
    auto *A = Root.AddNew<TTestTable>(QStringLiteral("Orders"));
    A->SchemaName = QStringLiteral("Sales");
    A->ID = 3;
    auto *B = Root.AddNew<TTestView>(QStringLiteral("Orders"));
    B->ID = 3;
    QCOMPARE(Root.FindByQualifiedName(QStringLiteral("[SALES].\"orders\"")), A);
    QCOMPARE(Root.FindByQualifiedName(QStringLiteral("orders")), B);
    QCOMPARE(Root.FindByQualifiedName(QStringLiteral("x.orders")), nullptr);
    QVERIFY(!Root.IsQualifiedNameUnique(QStringLiteral("sales.ORDERS"), nullptr));
    // IsQualifiedNameUnique skips the object it is given, so A's own name is unique for A.
    QVERIFY(Root.IsQualifiedNameUnique(QStringLiteral("sales.ORDERS"), A));

    TTestTable Other(nullptr);
    Other.ID = 3;
    // FindSameObject matches on ID and on the exact class. A TQVRCodeObject with ID 3 finds
    // nothing, even though B is of a class derived from it.
    QCOMPARE(Root.FindSameObject(&Other), A);
    TTestView OtherView(nullptr);
    OtherView.ID = 3;
    QCOMPARE(Root.FindSameObject(&OtherView), B);
    TQVRCodeObject Base(nullptr);
    Base.ID = 3;
    QCOMPARE(Root.FindSameObject(&Base), nullptr);
    Other.ID = 4;
    QCOMPARE(Root.FindSameObject(&Other), nullptr);
}

// "T " matches "T", so a trailing space is ignored. U and the two empty names are never reported.
// A is reported once even though both B and D repeat its name.
void TestDatabaseObject::checkUniqueQualifiedNames()
{
    TTestModelRoot Root;
    auto *A = Root.AddNew<TTestTable>(QStringLiteral("T"));
    auto *B = Root.AddNew<TTestTable>(QStringLiteral("t"));
    Root.AddNew<TTestTable>(QStringLiteral("U"));
    auto *D = Root.AddNew<TTestTable>(QStringLiteral("T "));
    Root.AddNew<TTestTable>(QString());
    Root.AddNew<TTestTable>(QString());
    TProblemLog Log;
    Root.CheckUniqueQualifiedNames(QStringLiteral("Table name"), Log.Handler());
    // The first bearer is reported once, with the text of the item that repeats its name.
    QCOMPARE(Log.Texts, (QStringList{"Table name \"t\" is not unique.", "Table name \"t\" is not unique.",
                                     "Table name \"T\" is not unique."}));
    QCOMPARE(Log.Objects, (QList<TQVRNamedObject *>{A, B, D}));
    // Without a handler the first duplicate raises.
    QVERIFY_THROWS_EXCEPTION(EQVRException, Root.CheckUniqueQualifiedNames(QStringLiteral("Table name"), {}));
}

void TestDatabaseObject::fillAndSortByID()
{
    TTestModelRoot Root;
    const QList<int> IDs = {5, 2, 9, 2, 1};
    for (int I = 0; I < IDs.size(); ++I) {
        // Odd indices make views, so the views are named "1" and "3" and have IDs 2 and 2.
        TQVRDatabaseObject *O = I % 2 ? static_cast<TQVRDatabaseObject *>(Root.AddNew<TTestView>())
                                      : Root.AddNew<TTestTable>();
        O->ID = IDs.at(I);
        O->Name = QString::number(I);
    }
    TQVRNamedObjectsList Views;
    FillListOfClass(Root, &TTestView::ClassInfo, Views);
    QCOMPARE(NamesOf(Views), (QStringList{"1", "3"}));
    TQVRNamedObjectsList Code;
    // Asked for the base class TQVRCodeObject, FillListOfClass also collects the two TTestView
    // objects.
    FillListOfClass(Root, &TQVRCodeObject::ClassInfo, Code);
    QCOMPARE(Code.Count(), 2);
    // Sorting by ascending ID gives 1 (name 4), 2 (name 3), 2 (name 1), 5 (name 0) and 9 (name 2).
    SortByID(Root);
    // Of the two objects with ID 2 the later one comes first.
    QCOMPARE(NamesOf(Root), (QStringList{"4", "3", "1", "0", "2"}));

    // Unique IDs in an order that needs long cycles of exchanges.
    TTestModelRoot Mixed;
    QList<int> Expected;
    for (int I = 0; I < 40; ++I) {
        TQVRDatabaseObject *O = Mixed.AddNew<TTestTable>();
        // Since 17 and 41 share no factor, the 40 IDs are distinct and cover 0 to 40 except 29:
        // they start 5, 22, 39, 15.
        O->ID = (I * 17 + 5) % 41;
        O->Name = QString::number(O->ID);
        Expected.append(O->ID);
    }
    std::sort(Expected.begin(), Expected.end());
    SortByID(Mixed);
    QList<int> Sorted;
    for (TQVRNamedObject *O : Mixed)
        Sorted.append(O->ID);
    // The sorted IDs must match a plain std::sort of the same values, so no item may be lost or
    // repeated while exchanging.
    QCOMPARE(Sorted, Expected);
}

// Builds a main() without a GUI application. The moc include that follows is needed because the
// Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestDatabaseObject)
#include "tst_databaseobject.moc"
