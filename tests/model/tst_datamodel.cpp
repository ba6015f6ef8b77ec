/*
 * Exercises the data model through Qt Test: each private slot builds a dictionary with
 * TModelFixture, often filled by TSampleModel, changes it and checks the outcome. The slots cover
 * writing the tag text and reading it back, validation messages and the mends validation makes,
 * deletion cascades, finding the same object in a second model, case modes and generated DDL
 * fragments. A data-driven check pairs a `_data` slot, which declares columns and adds rows, with
 * a slot that reads them by QFETCH in the same names and types. Tests that need a particular
 * target write its .typ and .def files through F.Definitions() before calling F.Make with that
 * name. MessageOf turns a thrown EQVRException into its message, so expected errors compare as
 * plain strings.
 */
#include "ModelFields.h"
#include "modelfixture.h"

#include "zConstraint.h"
#include "zDatabaseSettings.h"
#include "zDomain.h"
#include "zERDUtils.h"
#include "zGroupbox.h"
#include "zIDMatcher.h"
#include "zProcedure.h"
#include "zQVRException.h"
#include "zSequence.h"
#include "zSettingsList.h"
#include "zSubCategory.h"
#include "zSubCategoryConnection.h"
#include "zTextArea.h"
#include "zTrigger.h"
#include "zUserDefinedProperty.h"
#include "zView.h"

#include <QTest>

#include <algorithm>

namespace {

// The model that the round trip and the comparison tests share: two tables joined by a
// relationship, and one object of every other kind.
struct TSampleModel
{
    // Handles into the dictionary given to the constructor, so tests can reach the sample's
    // objects without looking them up; each stays null until the constructor sets it.
    TQVREntity *Customer = nullptr;
    TQVREntity *Orders = nullptr;
    TQVRAttribute *CustomerID = nullptr;
    TQVRAttribute *CustomerName = nullptr;
    TQVRAttribute *OrderID = nullptr;
    TQVRAttribute *OrderCustomer = nullptr;
    TQVRConstraint *Unique = nullptr;
    TQVRRelationship *Places = nullptr;
    TQVRDomain *Money = nullptr;

    // Builds the sample in dependency order: the domain exists before balance binds to its ID, and
    // both tables and their key columns exist before Relate pairs them.
    explicit TSampleModel(TQVRDataDictionary &D)
    {
        // Made first because the balance column further down needs Money->ID.
        Money = static_cast<TQVRDomain *>(D.AddObject(&TQVRDomain::ClassInfo, true));
        Money->SetName(QStringLiteral("Money"));
        Money->DataType->SetDataType(QStringLiteral("DECIMAL"));
        Money->SetCheck(QStringLiteral("VALUE >= 0"));

        Customer = TModelFixture::AddEntity(D, QStringLiteral("Customer"));
        Customer->SetAbbreviation(QStringLiteral("CUS"));
        // The ampersand and angle brackets check that the text round trip escapes markup;
        // roundTripKeepsEveryKind reads this comment back unchanged.
        Customer->Comment = QStringLiteral("Buyers & <payers>");
        CustomerID = TModelFixture::AddColumn(Customer, QStringLiteral("id"), QStringLiteral("INTEGER"));
        CustomerID->SetPrimaryKey(true);
        CustomerID->SetNotNull(true);
        CustomerName = TModelFixture::AddColumn(Customer, QStringLiteral("name"), QStringLiteral("VARCHAR"),
                                                QStringLiteral("40"));
        CustomerName->SetDefaultValue(QStringLiteral("'nobody'"));
        // Written straight into the column's own check constraint, so the text carries a
        // column-level check element.
        CustomerName->CheckConstraint->Value = QStringLiteral("VALUE <> ''");
        auto *Balance = TModelFixture::AddColumn(Customer, QStringLiteral("balance"), QStringLiteral("INTEGER"));
        // After this, domainInUseCannotBeDeleted expects the column's DataType to read "@Money",
        // its check to be "VALUE >= 0" and that check to be read-only.
        Balance->SetDomainID(Money->ID);
        auto *Index = static_cast<TQVRIndex *>(Customer->AddChild(&TQVRIndex::ClassInfo, true));
        Index->SetNameTemplate(QStringLiteral("ix_customer_name"));
        // The index gets one attribute column and one expression column with no attribute; when
        // name is deleted, only the expression column is expected to stay.
        Index->AddColumn(CustomerName);
        Index->AddColumn(nullptr, QStringLiteral("lower(name)"))->SortOption = QStringLiteral("DESC");
        auto *Trigger = static_cast<TQVRTrigger *>(Customer->AddChild(&TQVRTrigger::ClassInfo, true));
        Trigger->Code = QStringLiteral("CREATE TRIGGER t BEFORE INSERT\r\nBEGIN END");
        // Spans id and name: deleting name leaves only id in it, and deleting id as well empties
        // it, which removes the constraint.
        Unique = Customer->AddConstraint(ctUnique, clTableConstraint);
        Unique->AttributeIDs.AddAttribute(CustomerID);
        Unique->AttributeIDs.AddAttribute(CustomerName);
        // A second table constraint, so Customer->Constraints counts 2 while Unique still exists.
        Customer->AddConstraint(ctCheck, clTableConstraint)->Value = QStringLiteral("balance < 1000");

        Orders = TModelFixture::AddEntity(D, QStringLiteral("Orders"));
        OrderID = TModelFixture::AddColumn(Orders, QStringLiteral("id"), QStringLiteral("INTEGER"));
        OrderID->SetPrimaryKey(true);
        OrderCustomer = TModelFixture::AddColumn(Orders, QStringLiteral("customer_id"), QStringLiteral("INTEGER"));
        // Customer.id is the parent key and Orders.customer_id the foreign key; tests find this
        // relationship by the name template set just below.
        Places = TModelFixture::Relate(D, Customer, CustomerID, Orders, OrderCustomer);
        Places->SetNameTemplate(QStringLiteral("fk_orders_customer"));
        Places->DeleteRule = riaCascade;
        Places->ParentPhrase = QStringLiteral("places");

        auto *Sequence = static_cast<TQVRSequence *>(D.AddObject(&TQVRSequence::ClassInfo, true));
        Sequence->Increment = 5;
        // The += appends to the code a new procedure already has: "CREATE PROCEDURE
        // %procname%\r\n" followed by "BEGIN END".
        static_cast<TQVRProcedure *>(D.AddObject(&TQVRProcedure::ClassInfo, true))->Code += QStringLiteral("BEGIN END");
        static_cast<TQVRView *>(D.AddObject(&TQVRView::ClassInfo, true))->Code += QStringLiteral("SELECT 1");
        static_cast<TQVRTextArea *>(D.AddObject(&TQVRTextArea::ClassInfo, true))->Text = QStringLiteral("Read me");
        static_cast<TQVRGroupbox *>(D.AddObject(&TQVRGroupbox::ClassInfo, true))->Caption = QStringLiteral("Sales");
        auto *Stamp = static_cast<TQVRStamp *>(D.AddObject(&TQVRStamp::ClassInfo, true));
        Stamp->Author = QStringLiteral("Ada");
        Stamp->Properties = QStringList{QStringLiteral("a=1"), QStringLiteral("b=2")};
        auto *Sub = D.AddObject(&TQVRSubCategory::ClassInfo, true);
        // A subcategory line from Customer to a new subcategory; deleting Customer is expected to
        // remove both the line and the subcategory it leaves without a parent.
        auto *Line = static_cast<TQVRConnection *>(D.AddObject(&TQVRSubCategoryConnection::ClassInfo, true));
        Line->SetParentObjectID(Customer->ID);
        Line->SetChildObjectID(Sub->ID);
        auto *Property = static_cast<TQVRUserDefinedProperty *>(D.AddObject(&TQVRUserDefinedProperty::ClassInfo, true));
        Property->DefaultValue = QStringLiteral("none");
        // The value is stored under the property's key; entities that set no value, such as
        // Orders, read the property's DefaultValue "none".
        Customer->SetPropertyValue(Property->GetPropertyKey(), QStringLiteral("gold"));
    }
};

// Collects the names of a list into a QStringList so QCOMPARE can show the difference on failure.
QStringList Names(const TQVRNamedObjectsList &List)
{
    QStringList Result;
    List.GetNames(Result);
    return Result;
}

// Returns the message of an EQVRException thrown by Call, or an empty string when nothing is
// thrown; exceptions of other types pass through. A thrown exception with an empty message cannot
// be told apart from no exception.
QString MessageOf(const std::function<void()> &Call)
{
    try {
        Call();
    } catch (const EQVRException &E) {
        return E.Message();
    }
    return QString();
}

} // namespace

// Qt Test runs each private slot as a test function; a slot with a matching `_data` slot runs once
// per row added there.
class TestDataModel : public QObject
{
    Q_OBJECT

private slots:
    void roundTripKeepsEveryKind();
    void roundTripInEveryOrder_data();
    void roundTripInEveryOrder();
    void addChildNamesAndIDs();
    void addObjectNamesIDsAndCode();
    void validationMessages_data();
    void validationMessages();
    void validationWithoutHandlerRaisesFirstError();
    void deletingColumnOfUniqueConstraint();
    void deletingRelationshipRemovesOnlyUnsharedForeignKeys_data();
    void deletingRelationshipRemovesOnlyUnsharedForeignKeys();
    void deletingKeyColumnLeavesRelationshipReadable();
    void deletingEntityCascades();
    void domainInUseCannotBeDeleted();
    void findSameObjectAcrossModels();
    void idMatcher();
    void caseModes();
    void lengthsCompareAsNumbers_data();
    void lengthsCompareAsNumbers();
    void foreignKeyTextsWithoutParent();
    void foreignKeyNameSurvivesTheText_data();
    void foreignKeyNameSurvivesTheText();
    void checkValueWordInDDL_data();
    void checkValueWordInDDL();
    void checkNamesInDDL_data();
    void checkNamesInDDL();
    void domainTypeQuoted();
    void domainTypeWithIdentity();
    void autoNumberDefaultNamesItsSequenceOnce();
    void badModelText_data();
    void badModelText();
    void cutModelTextNeverCrashes();
    void propertyNamedLikeAnElement_data();
    void propertyNamedLikeAnElement();
    void wrongKindsAndCyclesStayConsistent();
    void userDefinedPropertyDefaults();
    void indexReadingHoldsCodesToTarget();
    void sequenceReadDefaults();
};

// Every kind of element must appear in the written text, and reading that text into a fresh model
// and writing it again must give the same text, object count and LastID.
void TestDataModel::roundTripKeepsEveryKind()
{
    TModelFixture F;
    auto A = F.Make();
    TSampleModel Sample(*A);
    // A length text with markup characters travels escaped and comes back as it was.
    TModelFixture::AddColumn(Sample.Orders, QStringLiteral("odd"), QStringLiteral("VARCHAR"), QStringLiteral("4 & <5>"));
    // The reference text; the second model's output must match it exactly.
    const QString First = A->SaveModelToXML();
    // Each tag must be present so that the round trip below really covers that kind of object.
    for (const char *Tag : {"<ENT>", "<ATTR>", "<INDEX>", "<IDXCOL>", "<TRIGGER>", "<CONSTRAINT>", "<PKCON>", "<NNCON>",
                            "<CCON>", "<DEFCON>", "<REL>", "<PAIR>", "<DOMAIN>", "<SEQUENCE>", "<PROCEDURE>", "<VIEW>",
                            "<TEXTAR>", "<GROUPBOX>", "<STAMP>", "<SUBCAT>", "<SUBCATEGORYCONNECTION>", "<USERDEFPROP>",
                            "<USERDEFPROPS>"})
        QVERIFY2(First.contains(QLatin1String(Tag)), Tag);

    auto B = F.Make();
    B->LoadModelFromXML(First);
    // An identical second write shows the reader kept everything the writer emits, including order
    // and formatting.
    QCOMPARE(B->SaveModelToXML(), First);
    QCOMPARE(B->Count(), A->Count());
    // Equal LastID means objects added after loading get IDs that do not clash with those just
    // read.
    QCOMPARE(B->LastID, A->LastID);
    auto *Orders = B->FindEntity(QStringLiteral("Orders"));
    QVERIFY(Orders);
    QCOMPARE(Orders->GetAllConstraints()->Count(), 2); // primary key and foreign key
    QCOMPARE(B->FindEntity(QStringLiteral("Customer"))->Comment, QStringLiteral("Buyers & <payers>"));
    QCOMPARE(Orders->Attributes->FindByName(QStringLiteral("odd"))->GetPropertyValue(QStringLiteral("Length")),
             QStringLiteral("4 & <5>"));
}

// Starting from the sorted string "CDRST", std::next_permutation steps through every ordering in
// lexicographic order and returns false after the last one, giving 5! = 120 rows. The start must
// be sorted ascending, or the orderings before it would be skipped.
void TestDataModel::roundTripInEveryOrder_data()
{
    QTest::addColumn<QString>("Order");
    QString Order = QStringLiteral("CDRST");
    do
        QTest::newRow(qPrintable(Order)) << Order;
    while (std::next_permutation(Order.begin(), Order.end()));
}

// Objects that refer to one another by ID come back with every reference and value, whatever
// order they were made in and so stand in the text: a column bound to a domain, fed by a
// sequence through its trigger, a relationship between two tables, a subcategory line, and a
// user-defined property's value. The order is that of (C)hild table, (D)omain,
// (R)elationship, (S)equence and (T)able.
void TestDataModel::roundTripInEveryOrder()
{
    QFETCH(QString, Order);
    TModelFixture F;
    // A target named "ordered" with triggers and sequences enabled and an autonumber trigger
    // template; F.Make("ordered") below reads these files, so they must be written first.
    F.Definitions().Write(QStringLiteral("ordered.typ"), TTestModelRoot::DefaultTypeLines().join(QLatin1Char('\n')));
    F.Definitions().Write(QStringLiteral("ordered.def"),
                          QStringLiteral("[general]\ndbmsname=Ordered\n[supported]\nenabletriggers=1\nenablesequences=1\n"
                                         "[autonumber]\nsimulateautonumber=2\n[triggers]\n"
                                         "autonumbertriggertemplate=CREATE TRIGGER %triggername% FOR %tablename%\n"));
    auto A = F.Make(QStringLiteral("ordered"));
    TQVREntity *Table = nullptr;
    TQVREntity *Child = nullptr;
    TQVRDomain *Domain = nullptr;
    TQVRRelationship *Relationship = nullptr;
    TQVRNamedObject *Sequence = nullptr;
    // Each letter occurs once in Order, so after the loop every pointer below is set, whatever the
    // order.
    for (const QChar Kind : Order) {
        switch (Kind.toLatin1()) {
        case 'C':
            Child = TModelFixture::AddEntity(*A, QStringLiteral("Child"));
            break;
        case 'D':
            Domain = static_cast<TQVRDomain *>(A->AddObject(&TQVRDomain::ClassInfo, true));
            Domain->DataType->SetDataType(QStringLiteral("INTEGER"));
            Domain->SetCheck(QStringLiteral("VALUE > 0"));
            Domain->SetDefaultValue(QStringLiteral("7"));
            break;
        case 'R':
            Relationship = static_cast<TQVRRelationship *>(A->AddObject(&TQVRRelationship::ClassInfo, true));
            break;
        case 'S':
            Sequence = A->AddObject(&TQVRSequence::ClassInfo, true);
            break;
        case 'T':
            Table = TModelFixture::AddEntity(*A, QStringLiteral("Table"));
            break;
        }
    }
    // Columns, keys and links are made only after all five objects exist, so references point both
    // to earlier and to later IDs depending on the row.
    TQVRAttribute *Key = TModelFixture::AddColumn(Table, QStringLiteral("id"), QStringLiteral("INTEGER"));
    Key->SetPrimaryKey(true);
    // With this target, giving the key a sequence makes it get an autonumber trigger, which the
    // next check requires.
    Key->SetSequenceID(Sequence->ID);
    QVERIFY(Key->GetAutoNumberTrigger());
    TQVRAttribute *Amount = TModelFixture::AddColumn(Table, QStringLiteral("amount"), QStringLiteral("INTEGER"));
    Amount->SetDomainID(Domain->ID);
    // The domain's check changes after the column took it over: the column keeps its own.
    Domain->SetCheck(QStringLiteral("VALUE > 1"));
    TQVRAttribute *Foreign = TModelFixture::AddColumn(Child, QStringLiteral("table_id"), QStringLiteral("INTEGER"));
    Relationship->SetParentObjectID(Table->ID);
    Relationship->SetChildObjectID(Child->ID);
    Relationship->AddPair(Key->ID, Foreign->ID);
    auto *Line = static_cast<TQVRConnection *>(A->AddObject(&TQVRSubCategoryConnection::ClassInfo, true));
    Line->SetParentObjectID(Table->ID);
    Line->SetChildObjectID(A->AddObject(&TQVRSubCategory::ClassInfo, true)->ID);
    auto *Property = static_cast<TQVRUserDefinedProperty *>(A->AddObject(&TQVRUserDefinedProperty::ClassInfo, true));
    Amount->SetPropertyValue(Property->GetPropertyKey(), QStringLiteral("gold"));

    // Snapshot of every field before writing, compared field by field with the model read back.
    const QStringList Before = ModelFields(*A);
    auto B = F.Make(QStringLiteral("ordered"));
    B->LoadModelFromXML(A->SaveModelToXML());
    QCOMPARE(ModelFields(*B), Before);
    auto *Read = static_cast<TQVRAttribute *>(B->FindEntity(QStringLiteral("Table"))->Attributes->FindByName(QStringLiteral("amount")));
    QCOMPARE(Read->DomainID, Domain->ID);
    // The column read back keeps "VALUE > 0", the check it took over when bound, not the domain's
    // later "VALUE > 1".
    QCOMPARE(Read->GetCheck(), QStringLiteral("VALUE > 0"));
    // A column bound to a domain shows the domain's quoted qualified name as its data type.
    QCOMPARE(Read->GetDataTypeText(), Domain->GetQuotedQualifiedName());
    QCOMPARE(Read->GetPropertyValue(Property->GetPropertyKey()), QStringLiteral("gold"));
    // The domain is in use.
    QVERIFY_THROWS_EXCEPTION(EQVRException, B->FindDomain(Domain->GetName())->CanDelete());
}

void TestDataModel::addChildNamesAndIDs()
{
    TModelFixture F;
    auto D = F.Make();
    auto *E = TModelFixture::AddEntity(*D, QStringLiteral("T"));
    auto *A1 = E->AddChild(&TQVRAttribute::ClassInfo, true);
    auto *A2 = E->AddChild(&TQVRAttribute::ClassInfo, true);
    // Names count from 1 while the IDs here start at 2.
    QCOMPARE(A1->ID, 2);
    QCOMPARE(A1->GetName(), QStringLiteral("Attribute_1"));
    QCOMPARE(A2->ID, 3);
    QCOMPARE(A2->GetName(), QStringLiteral("Attribute_2"));
    // Column constraints follow their attribute's ID.
    QCOMPARE(static_cast<TQVRAttribute *>(A2)->NotNullConstraint->AttributeIDs.Strings, QStringList{QStringLiteral("3")});
    // Changing an attribute's ID carries over to its column constraints: the check constraint then
    // lists "7".
    A2->SetID(7);
    QCOMPARE(static_cast<TQVRAttribute *>(A2)->CheckConstraint->AttributeIDs.Strings, QStringList{QStringLiteral("7")});

    // Indexes are numbered apart from attributes, so the first index also gets ID 2, and a new
    // index has no name.
    auto *Index = E->AddChild(&TQVRIndex::ClassInfo, true);
    QCOMPARE(Index->ID, 2);
    QCOMPARE(Index->GetName(), QString());
    auto *Trigger = static_cast<TQVRTrigger *>(E->AddChild(&TQVRTrigger::ClassInfo, true));
    // The trigger name is made from the table name "T" and a running number, and its code starts
    // with a placeholder for that name.
    QCOMPARE(Trigger->GetName(), QStringLiteral("Trg_T1"));
    QCOMPARE(Trigger->Code, QStringLiteral("CREATE TRIGGER %triggername%\r\n"));
    auto *Constraint = E->AddConstraint(ctCheck, clTableConstraint);
    QCOMPARE(Constraint->ID, 2);
    QCOMPARE(Constraint->Name, QStringLiteral("TabCon_1"));
    // Where the target keeps no names of constraints, the server names it: it is shown by its
    // table, with no dot and empty name after it.
    QCOMPARE(Constraint->GetName(), QString());
    QCOMPARE(Constraint->GetDisplayName(), QStringLiteral("T"));
    // The primary key constraint holds ID 1, which is why the first table constraint above got ID
    // 2.
    QCOMPARE(E->PKConstraint->ID, 1);
    // A view is not a child kind of an entity, so AddChild throws instead of adding it.
    QVERIFY_THROWS_EXCEPTION(EQVRException, E->AddChild(&TQVRView::ClassInfo, true));
}

void TestDataModel::addObjectNamesIDsAndCode()
{
    TModelFixture F;
    auto D = F.Make();
    QStringList Added;
    // The hook records the class of each object as it is added, including children added through
    // an entity.
    D->OnObjectAdded = [&Added](TQVRNamedObject *O) { Added.append(O->ClassName()); };
    auto *E1 = D->AddObject(&TQVREntity::ClassInfo, true);
    auto *E2 = D->AddObject(&TQVREntity::ClassInfo, true);
    QCOMPARE(E1->GetName(), QStringLiteral("Entity1"));
    QCOMPARE(E1->ID, 2);
    QCOMPARE(E2->GetName(), QStringLiteral("Entity2"));
    QCOMPARE(E2->ID, 3);
    static_cast<TQVREntity *>(E1)->AddChild(&TQVRAttribute::ClassInfo, true);
    // The attribute added through E1 reaches the dictionary's hook, in order after the two
    // entities.
    QCOMPARE(Added, (QStringList{QStringLiteral("TQVREntity"), QStringLiteral("TQVREntity"), QStringLiteral("TQVRAttribute")}));
    QCOMPARE(static_cast<TQVRView *>(D->AddObject(&TQVRView::ClassInfo, true))->Code,
             QStringLiteral("CREATE VIEW %viewname% AS\r\n"));
    QCOMPARE(static_cast<TQVRProcedure *>(D->AddObject(&TQVRProcedure::ClassInfo, true))->Code,
             QStringLiteral("CREATE PROCEDURE %procname%\r\n"));

    TQVRNamedObjectsList Entities;
    // The list is seeded with the last object added (the procedure) before GetEntities runs; a
    // count of 3 shows the seed is kept and the two entities are added to it.
    Entities.Add(D->Items(D->Count() - 1));
    D->GetEntities(Entities);
    QCOMPARE(Entities.Count(), 3);
    QCOMPARE(Entities.Items(0)->ID, 2); // the whole list sorted by ID
    // The procedure has the highest ID, so after sorting by ID it comes last.
    QCOMPARE(Entities.Items(2)->ClassName(), QStringLiteral("TQVRProcedure"));
}

void TestDataModel::validationMessages_data()
{
    QTest::addColumn<QString>("Definition");
    QTest::addColumn<QStringList>("Expected");
    // The lenient target reports only these three warnings, and they are the first-listed entity,
    // relationship and domain messages the strict row also gives.
    QTest::newRow("lenient") << QStringLiteral("lenient")
                             << QStringList{QStringLiteral("Warning: Entity has no primary key."),
                                            QStringLiteral("Warning: Relationship has a cardinality of exactly one, yet foreign key \"ref\" allows null values."),
                                            QStringLiteral("Warning: Domain declared but never used.")};
    // The list is compared element by element, so the order of messages here is the order
    // ValidateAll reports them. "ORDER" is reported once for each table that has such a column.
    QTest::newRow("strict") << QStringLiteral("strict")
                            << QStringList{QStringLiteral("Error: Entity name \"Customers\" is too long. Max length is 8."),
                                           QStringLiteral("Error: Entity's primary key attributes not on top."),
                                           QStringLiteral("Warning: Pre table scripts are not supported by the target DBMS. Pre table scripts made empty."),
                                           QStringLiteral("Error: Attribute name \"ORDER\" contains a reserved word."),
                                           QStringLiteral("Error: Primary key attribute must be not null (required)."),
                                           QStringLiteral("Error: Target DBMS does not support triggers. Trigger will be removed."),
                                           QStringLiteral("Warning: Entity has no primary key."),
                                           QStringLiteral("Error: Attribute name \"ORDER\" contains a reserved word."),
                                           QStringLiteral("Warning: Relationship has a cardinality of exactly one, yet foreign key \"ref\" allows null values."),
                                           QStringLiteral("Warning: Referential integrity is not supported by the target DBMS. Update/delete rule will be removed."),
                                           QStringLiteral("Warning: Referential integrity is not supported by the target DBMS. Update/delete rule will be removed."),
                                           QStringLiteral("Warning: Domain declared but never used.")};
}

void TestDataModel::validationMessages()
{
    QFETCH(QString, Definition);
    QFETCH(QStringList, Expected);
    TModelFixture F;
    auto D = F.Make(Definition);
    auto *Parent = TModelFixture::AddEntity(*D, QStringLiteral("Customers"));
    // Added before id so the primary key column is not first; the strict target reports "primary
    // key attributes not on top".
    auto *Extra = TModelFixture::AddColumn(Parent, QStringLiteral("ORDER"), QStringLiteral("INTEGER"));
    Q_UNUSED(Extra);
    auto *Key = TModelFixture::AddColumn(Parent, QStringLiteral("id"), QStringLiteral("INTEGER"));
    // The key is made nullable before joining the primary key, so the strict target reports that a
    // primary key attribute must be not null.
    Key->SetNotNull(false);
    Parent->AddToPrimaryKey(Key);
    Parent->BeginTableScript = QStringLiteral("-- before");
    auto *Trigger = static_cast<TQVRTrigger *>(Parent->AddChild(&TQVRTrigger::ClassInfo, true));
    Trigger->Code = QStringLiteral("CREATE TRIGGER x");
    auto *Child = TModelFixture::AddEntity(*D, QStringLiteral("Child"));
    auto *Ref = TModelFixture::AddColumn(Child, QStringLiteral("ref"), QStringLiteral("INTEGER"));
    TModelFixture::AddColumn(Child, QStringLiteral("ORDER"), QStringLiteral("VARCHAR"), QStringLiteral("10"));
    auto *R = TModelFixture::Relate(*D, Parent, Key, Child, Ref);
    R->SetNameTemplate(QStringLiteral("fk_child"));
    // A mandatory parent with a nullable foreign key column gives the cardinality warning on both
    // targets.
    R->MandatoryParent = true;
    R->UpdateRule = riaCascade;
    R->DeleteRule = riaCascade;
    // An unused domain, giving the last warning in both rows.
    D->AddObject(&TQVRDomain::ClassInfo, true);

    QCOMPARE(TModelFixture::ValidateAll(*D), Expected);
    // What validation mends stays mended.
    if (Definition == QLatin1String("strict")) {
        QCOMPARE(Parent->Triggers->Count(), 0);
        QVERIFY(Parent->BeginTableScript.isEmpty());
        QCOMPARE(R->DeleteRule, riaNone);
    } else {
        QCOMPARE(Parent->Triggers->Count(), 1);
        QCOMPARE(R->DeleteRule, riaCascade);
    }
}

void TestDataModel::validationWithoutHandlerRaisesFirstError()
{
    TModelFixture F;
    // The strict target, where triggers are an error and end-of-table scripts only a warning with
    // a mend.
    auto D = F.Make(QStringLiteral("strict"));
    auto *E = TModelFixture::AddEntity(*D, QStringLiteral("Short"));
    auto *A = TModelFixture::AddColumn(E, QStringLiteral("id"), QStringLiteral("INTEGER"));
    A->SetPrimaryKey(true);
    E->EndTableScript = QStringLiteral("-- after");
    auto *Trigger = static_cast<TQVRTrigger *>(E->AddChild(&TQVRTrigger::ClassInfo, true));
    Trigger->Code = QStringLiteral("x");
    // Warnings are dropped and the mends before the error are made; the error stops the rest.
    QCOMPARE(MessageOf([&] { E->Validate(nullptr); }),
             QStringLiteral("Target DBMS does not support triggers. Trigger will be removed."));
    // The script was emptied by a mend that ran before the error was raised.
    QVERIFY(E->EndTableScript.isEmpty());
    // The trigger is still there: the error stopped validation before its removal.
    QCOMPARE(E->Triggers->Count(), 1);

    auto *Index = static_cast<TQVRIndex *>(E->AddChild(&TQVRIndex::ClassInfo, true));
    Index->SetNameTemplate(QStringLiteral("ix"));
    Index->AddColumn(A);
    // The strict target knows no BITMAP index type, so an index validated without a handler throws
    // that message.
    Index->IndexType = QStringLiteral("BITMAP");
    QCOMPARE(MessageOf([&] { Index->Validate(nullptr); }), QStringLiteral("Unknown index type in index."));
}

void TestDataModel::deletingColumnOfUniqueConstraint()
{
    TModelFixture F;
    auto D = F.Make();
    TSampleModel S(*D);
    QStringList Deleted;
    // Records the class of each deleted object in order, to check that the emptied constraint goes
    // before its last attribute.
    D->OnObjectDeleted = [&Deleted](TQVRNamedObject *O) { Deleted.append(O->ClassName()); };
    // Taken before the deletions so the index can be checked after name is gone.
    auto *Index = S.Customer->GetIndex(0);
    S.Customer->Attributes->DeleteObject(S.CustomerName);
    // Unique keeps only the id column, stored as its ID in text form.
    QCOMPARE(S.Unique->AttributeIDs.Strings, QStringList{QString::number(S.CustomerID->ID)});
    QCOMPARE(Index->Columns->Count(), 1); // the expression column stays
    // Unique and the table check remain.
    QCOMPARE(S.Customer->Constraints->Count(), 2);
    // Deleting id as well empties Unique, which then leaves the list; the primary key constraint
    // is emptied but stays on the entity.
    S.Customer->Attributes->DeleteObject(S.CustomerID);
    QCOMPARE(S.Customer->Constraints->IndexOf(S.Unique), -1);
    QCOMPARE(S.Customer->PKConstraint->AttributeIDs.Count(), 0);
    // The constraint goes before the attribute whose deletion emptied it.
    QCOMPARE(Deleted, (QStringList{QStringLiteral("TQVRAttribute"), QStringLiteral("TQVRConstraint"),
                                   QStringLiteral("TQVRAttribute")}));
    // The working lists never keep a freed constraint.
    QCOMPARE(S.Customer->GetAllConstraints()->IndexOf(S.Unique), -1);
}

void TestDataModel::deletingRelationshipRemovesOnlyUnsharedForeignKeys_data()
{
    QTest::addColumn<bool>("SecondRelationship");
    QTest::addColumn<bool>("InChildKey");
    QTest::addColumn<bool>("SkipCleanup");
    QTest::addColumn<bool>("Kept");
    // customer_id is removed only in the first row; a second relationship pairing the same column,
    // the column being part of the child's key, or SkipPairCleanup each keep it.
    QTest::newRow("only user") << false << false << false << false;
    QTest::newRow("paired twice") << true << false << false << true;
    QTest::newRow("in child key") << false << true << false << true;
    QTest::newRow("cleanup skipped") << false << false << true << true;
}

void TestDataModel::deletingRelationshipRemovesOnlyUnsharedForeignKeys()
{
    QFETCH(bool, SecondRelationship);
    QFETCH(bool, InChildKey);
    QFETCH(bool, SkipCleanup);
    QFETCH(bool, Kept);
    TModelFixture F;
    auto D = F.Make();
    TSampleModel S(*D);
    if (SecondRelationship)
        TModelFixture::Relate(*D, S.Customer, S.CustomerID, S.Orders, S.OrderCustomer);
    if (InChildKey)
        S.OrderCustomer->SetPrimaryKey(true);
    D->SkipPairCleanup = SkipCleanup;
    int Relayed = 0;
    // Counts the notifications sent when a foreign key column is removed; one is expected exactly
    // when the column goes.
    D->OnDeleteFKAttribute = [&Relayed](TQVREntity *) { ++Relayed; };
    // The ID is taken before deletion because the column object may be freed along with the
    // relationship.
    const qint32 ForeignID = S.OrderCustomer->ID;
    D->DeleteObject(S.Places);
    QCOMPARE(S.Orders->Attributes->FindByID(ForeignID) != nullptr, Kept);
    QCOMPARE(Relayed, Kept ? 0 : 1);
    QVERIFY(!D->FindRelationship(QStringLiteral("fk_orders_customer")));
    // Only the second relationship, when present, still gives Orders a foreign key constraint.
    QCOMPARE(S.Orders->GetForeignKeyConstraints()->Count(), SecondRelationship ? 1 : 0);
}

void TestDataModel::deletingKeyColumnLeavesRelationshipReadable()
{
    TModelFixture F;
    auto D = F.Make();
    TSampleModel S(*D);
    S.Customer->Attributes->DeleteObject(S.CustomerID);
    // The pair now names no key attribute: it is skipped, not followed.
    QCOMPARE(S.Places->GetParentColumnNames(false), QString());
    // With the parent column gone, the definition text shows both column lists empty.
    QCOMPARE(S.Places->FKConstraint->GetDefinitionText(), QStringLiteral("FOREIGN KEY () REFERENCES Customer ()"));
    // Builds the entity's working constraint lists before the foreign key's SQL text is asked for.
    S.Orders->GetAllConstraints();
    // The SQL text still names the child column but gives the parent an empty column list.
    QCOMPARE(S.Places->FKConstraint->GetSQLText(), QStringLiteral("FOREIGN KEY (customer_id) REFERENCES Customer()"));
    const QStringList Problems = TModelFixture::ValidateAll(*D);
    // Validation must report the broken pair rather than pass silently.
    QVERIFY(!Problems.isEmpty());
    S.Orders->Attributes->DeleteObject(S.OrderCustomer);
    // Deleting the foreign key column leaves Orders with its primary key and a foreign key
    // constraint whose attribute list is now empty.
    QCOMPARE(S.Orders->GetAllConstraints()->Count(), 2);
    QCOMPARE(S.Places->FKConstraint->AttributeIDs.Count(), 0);
}

void TestDataModel::deletingEntityCascades()
{
    TModelFixture F;
    auto D = F.Make();
    TSampleModel S(*D);
    auto *Alias = D->AddObject(&TQVRTextArea::ClassInfo, true);
    // Pointing AOID at Customer makes the text area an alias of it, so it is expected to go with
    // the entity.
    Alias->AOID = S.Customer->ID;
    const int Before = D->Count();
    // The customer's relationship, the entity, its alias, and the subcategory left without a
    // parent (with its line) all go.
    D->DeleteObject(S.Customer);
    // Five objects go: the relationship, the entity, its alias, the subcategory and the line, 1 +
    // 1 + 1 + 1 + 1 = 5.
    QCOMPARE(D->Count(), Before - 5);
    QVERIFY(!D->FindFirstOfClass(&TQVRSubCategory::ClassInfo));
    QVERIFY(!D->FindFirstOfClass(&TQVRRelationship::ClassInfo));
    // Orders keeps only id: customer_id was used only by the deleted relationship, so it goes too.
    QCOMPARE(Names(*S.Orders->Attributes), QStringList{QStringLiteral("id")});
}

void TestDataModel::domainInUseCannotBeDeleted()
{
    TModelFixture F;
    auto D = F.Make();
    TSampleModel S(*D);
    // While balance is bound to the domain, CanDelete throws with the domain's name in the
    // message.
    QCOMPARE(MessageOf([&] { S.Money->CanDelete(); }),
             QStringLiteral("Unable to delete domain \"Money\" because one or more attributes use this domain."));
    auto *Balance = static_cast<TQVRAttribute *>(S.Customer->Attributes->FindByName(QStringLiteral("balance")));
    QCOMPARE(Balance->GetPropertyValue(QStringLiteral("DataType")), QStringLiteral("@Money"));
    QCOMPARE(Balance->GetCheck(), QStringLiteral("VALUE >= 0"));
    // A column bound to a domain cannot edit its check constraint on its own.
    QCOMPARE(Balance->GetPropertyAccess(QStringLiteral("CheckConstraint")), paReadOnly);
    // Setting a plain type unbinds the column, after which CanDelete returns true and the domain
    // can be deleted.
    Balance->SetPropertyValue(QStringLiteral("DataType"), QStringLiteral("INTEGER"));
    QVERIFY(S.Money->CanDelete());
    D->DeleteObject(S.Money);
    QVERIFY(!D->FindDomain(QStringLiteral("Money")));
}

void TestDataModel::findSameObjectAcrossModels()
{
    TModelFixture F;
    auto A = F.Make();
    TSampleModel S(*A);
    auto B = F.Make();
    B->LoadModelFromXML(A->SaveModelToXML());
    // One object of each kind that has a counterpart in the copy, including column constraints and
    // a relationship pair.
    const QList<TQVRNamedObject *> Objects{S.Customer, S.CustomerName, S.Customer->GetIndex(0),
                                           S.Customer->GetTrigger(0), S.Unique, S.Customer->PKConstraint.get(),
                                           S.CustomerName->DefaultConstraint.get(), S.Places, S.Places->Pair(0),
                                           S.Places->FKConstraint.get(), S.Money};
    for (TQVRNamedObject *O : Objects) {
        // The working constraint lists of Orders are built before each lookup, which the foreign
        // key constraint entry relies on.
        S.Orders->GetAllConstraints();
        const TQVRNamedObject *Same = B->FindSameObject(O);
        QVERIFY2(Same, qPrintable(O->ClassName()));
        // The match must be the copy in B, not the object from A, with the same class, ID and
        // name.
        QVERIFY(Same != O);
        QCOMPARE(Same->ClassName(), O->ClassName());
        QCOMPARE(Same->ID, O->ID);
        QCOMPARE(Same->GetName(), O->GetName());
    }
    auto *Extra = TModelFixture::AddColumn(S.Orders, QStringLiteral("note"), QStringLiteral("VARCHAR"));
    // A column added after the text was written has no counterpart in B.
    QVERIFY(!B->FindSameObject(Extra));
}

void TestDataModel::idMatcher()
{
    // CompareStateNames is indexed by a compare state and holds its display text.
    QCOMPARE(QString::fromLatin1(CompareStateNames[csRightOnly]), QStringLiteral("Right only"));
    TQVRCompareItem First(nullptr);
    TQVRCompareItem Second(nullptr);
    First.ObjectID = 5;
    Second.ObjectID = 9;
    Second.State = csChanged;
    const QList<TQVRCompareItem *> Items{&First, &Second};
    // FindByObjectID returns the item with the asked ObjectID, and nullptr when no item has it.
    QCOMPARE(FindByObjectID(Items, 9), &Second);
    QCOMPARE(FindByObjectID(Items, 7), nullptr);
}

void TestDataModel::caseModes()
{
    TModelFixture F;
    auto D = F.Make();
    TSampleModel S(*D);
    S.Customer->PKConstraint->SetNameTemplate(QStringLiteral("pk_customer"));
    S.Unique->SetNameTemplate(QStringLiteral("uq_Customer"));
    // Upper case applies to object names and to the name templates of indexes, constraints and
    // relationships.
    D->ApplyCaseMode(cmUpperCase);
    QCOMPARE(S.Customer->GetName(), QStringLiteral("CUSTOMER"));
    QCOMPARE(Names(*S.Customer->Attributes), (QStringList{QStringLiteral("ID"), QStringLiteral("NAME"), QStringLiteral("BALANCE")}));
    QCOMPARE(S.Customer->GetIndex(0)->NameTemplate, QStringLiteral("IX_CUSTOMER_NAME"));
    QCOMPARE(S.Customer->PKConstraint->NameTemplate, QStringLiteral("PK_CUSTOMER"));
    QCOMPARE(S.Places->NameTemplate, QStringLiteral("FK_ORDERS_CUSTOMER"));
    QCOMPARE(S.Unique->NameTemplate, QStringLiteral("UQ_CUSTOMER"));
    D->ApplyCaseMode(cmLowerCase);
    QCOMPARE(S.Orders->GetName(), QStringLiteral("orders"));
    // Mixed case leaves the current names as they are, so the lower-cased "orders" stays.
    D->ApplyCaseMode(cmMixedCase);
    QCOMPARE(S.Orders->GetName(), QStringLiteral("orders"));
}

void TestDataModel::lengthsCompareAsNumbers_data()
{
    QTest::addColumn<QString>("ParentLength");
    QTest::addColumn<QString>("ChildLength");
    QTest::addColumn<bool>("Warned");
    // Compared as text, "10" would sort below "9" and wrongly warn; compared as numbers, a child
    // length of 10 against a parent of 9 gives no warning, while 9 against 10 does.
    QTest::newRow("10 against 9") << QStringLiteral("9") << QStringLiteral("10") << false;
    QTest::newRow("9 against 10") << QStringLiteral("10") << QStringLiteral("9") << true;
    QTest::newRow("equal") << QStringLiteral("40") << QStringLiteral("40") << false;
    // With non-numeric lengths, a child "a" against a parent "b" still gives the warning.
    QTest::newRow("texts") << QStringLiteral("b") << QStringLiteral("a") << true;
}

void TestDataModel::lengthsCompareAsNumbers()
{
    QFETCH(QString, ParentLength);
    QFETCH(QString, ChildLength);
    QFETCH(bool, Warned);
    TModelFixture F;
    auto D = F.Make();
    auto *P = TModelFixture::AddEntity(*D, QStringLiteral("P"));
    auto *C = TModelFixture::AddEntity(*D, QStringLiteral("C"));
    auto *Key = TModelFixture::AddColumn(P, QStringLiteral("code"), QStringLiteral("VARCHAR"));
    auto *Ref = TModelFixture::AddColumn(C, QStringLiteral("code"), QStringLiteral("VARCHAR"));
    Key->DataType->Length = ParentLength;
    Ref->DataType->Length = ChildLength;
    auto *R = TModelFixture::Relate(*D, P, Key, C, Ref);
    R->SetNameTemplate(QStringLiteral("r"));
    QStringList Problems;
    // Collects only the message texts, ignoring object and severity, so the test can look for one
    // message.
    R->Validate([&](TQVRObject *, TProblemSeverity, TQVRNamedObject *, const QString &Text) { Problems.append(Text); });
    QCOMPARE(Problems.contains(QStringLiteral(
                 "Child attribute \"code\" data type length is lower than parent attribute \"code\" data type length.")),
             Warned);
}

void TestDataModel::foreignKeyTextsWithoutParent()
{
    TModelFixture F;
    auto D = F.Make();
    TSampleModel S(*D);
    // An ID no object has, so the relationship has no parent.
    S.Places->SetParentObjectID(999);
    QCOMPARE(S.Places->FKConstraint->GetDefinitionText(), QStringLiteral("Unable to find parent entity."));
    QCOMPARE(S.Places->FKConstraint->GetSQLText(), QStringLiteral("Unable to find parent entity."));
    QCOMPARE(S.Places->GetPropertyValue(QStringLiteral("Parent")), QString());
    QStringList Problems;
    S.Places->Validate([&](TQVRObject *, TProblemSeverity, TQVRNamedObject *, const QString &Text) { Problems.append(Text); });
    // Validation reports the missing parent with its ID and removes the connection.
    QCOMPARE(Problems, QStringList{QStringLiteral("Unable to find parent object with id \"999\". Connection removed.")});
}

void TestDataModel::foreignKeyNameSurvivesTheText_data()
{
    QTest::addColumn<QString>("Template");
    // The literal mixes an apostrophe, a semicolon, a comment marker, percent signs and markup,
    // which the text must carry unchanged; the last row has no name template at all.
    QTest::newRow("literal") << "FK it's; -- 100%% <a> & \"b\"";
    QTest::newRow("placeholders") << "FK_%parenttable%_%childtable%";
    QTest::newRow("relationship's name") << "%relname%";
    QTest::newRow("none") << "";
}

// A relationship's foreign key keeps its name through the model text: the key made from the
// model read back is named as the one made from the model written.
void TestDataModel::foreignKeyNameSurvivesTheText()
{
    QFETCH(QString, Template);
    TModelFixture F;
    F.Definitions().Write(QStringLiteral("named.typ"), TTestModelRoot::DefaultTypeLines().join(QLatin1Char('\n')));
    // A target whose foreign key statement includes the constraint name, so GetCreateSQL shows
    // whether the name survived.
    F.Definitions().Write(QStringLiteral("named.def"),
                          QStringLiteral("[general]\ndbmsname=Named\n[sqlcommands]\nSQLAddFKConstraint=ALTER TABLE %tablename% "
                                         "ADD {CONSTRAINT %constraintname% }FOREIGN KEY (%constraintcolumns%) "
                                         "REFERENCES %parenttablename% (%parentcolumns%)\n"));
    auto A = F.Make(QStringLiteral("named"));
    TSampleModel S(*A);
    S.Places->FKConstraint->SetNameTemplate(Template);
    S.Orders->GetForeignKeyConstraints();
    const QString Made = S.Places->FKConstraint->GetCreateSQL();

    auto B = F.Make(QStringLiteral("named"));
    B->LoadModelFromXML(A->SaveModelToXML());
    TQVRConstraintsList *Keys = B->FindEntity(QStringLiteral("Orders"))->GetForeignKeyConstraints();
    QCOMPARE(Keys->Count(), 1);
    QCOMPARE(Keys->Constraint(0)->NameTemplate, Template);
    QCOMPARE(Keys->Constraint(0)->GetCreateSQL(), Made);
}

void TestDataModel::checkValueWordInDDL_data()
{
    QTest::addColumn<QString>("Check");
    QTest::addColumn<QString>("DDL");
    // The word VALUE is replaced by the column name whatever its case, as a whole word only.
    QTest::newRow("word") << QStringLiteral("VALUE > 0") << QStringLiteral("qty > 0");
    QTest::newRow("lower case") << QStringLiteral("value > 0") << QStringLiteral("qty > 0");
    // Inside an apostrophe literal VALUE is left alone, and the test expects the literal to come
    // out in double quotes.
    QTest::newRow("literal") << QStringLiteral("x = 'VALUE'") << QStringLiteral("x = \"VALUE\"");
    QTest::newRow("bracketed") << QStringLiteral("[VALUE] > VALUE") << QStringLiteral("[VALUE] > qty");
    // VALUES and VALUE_1 are longer words and are not replaced.
    QTest::newRow("longer word") << QStringLiteral("VALUES <> VALUE_1") << QStringLiteral("VALUES <> VALUE_1");
}

void TestDataModel::checkValueWordInDDL()
{
    QFETCH(QString, Check);
    QFETCH(QString, DDL);
    TModelFixture F;
    auto D = F.Make();
    auto *E = TModelFixture::AddEntity(*D, QStringLiteral("T"));
    auto *A = TModelFixture::AddColumn(E, QStringLiteral("qty"), QStringLiteral("INTEGER"));
    A->CheckConstraint->Value = Check;
    QCOMPARE(A->CheckConstraint->GetDDLValue(), DDL);
}

namespace {

// Targets whose literals take the apostrophe, with the name delimiters of three systems.
void SetDelimiters(TQVRDataDictionary &D, const QString &Begin, const QString &End)
{
    // The apostrophe marks literals on every row, so double quotes in a check mean a name, and
    // both DDL and DML use the same name delimiters.
    D.DatabaseSettings->QUOTE = QStringLiteral("'");
    D.DatabaseSettings->DELIMITERDDLBEGIN = D.DatabaseSettings->DELIMITERDMLBEGIN = Begin;
    D.DatabaseSettings->DELIMITERDDLEND = D.DatabaseSettings->DELIMITERDMLEND = End;
}

} // namespace

void TestDataModel::checkNamesInDDL_data()
{
    QTest::addColumn<QString>("Begin");
    QTest::addColumn<QString>("End");
    QTest::addColumn<QString>("Column");
    QTest::addColumn<QString>("Check");
    QTest::addColumn<QString>("DDL");
    // A column name with a blank is wrapped in the target's delimiters when it replaces VALUE.
    QTest::newRow("blank in column") << "\"" << "\"" << "my col" << "VALUE > 0" << "\"my col\" > 0";
    // A delimiter inside the name is doubled: a"b becomes "a""b".
    QTest::newRow("quote in column") << "\"" << "\"" << "a\"b" << "VALUE > 0" << "\"a\"\"b\" > 0";
    QTest::newRow("quoted name stays a name") << "\"" << "\"" << "x" << "\"other col\" < VALUE" << "\"other col\" < \"x\"";
    // A double-quoted name in the check is rewritten with the target's brackets, while a double
    // quote inside an apostrophe literal is kept.
    QTest::newRow("brackets") << "[" << "]" << "my col" << "\"other col\" <> VALUE AND VALUE <> 'say \"hi\"'"
                              << "[other col] <> [my col] AND [my col] <> 'say \"hi\"'";
    // Apostrophes inside a backquoted name and doubled apostrophes inside a literal pass through
    // unchanged.
    QTest::newRow("backquotes") << "`" << "`" << "it's" << "VALUE IN ('a', 'b''c')" << "`it's` IN ('a', 'b''c')";
    // VALUE inside a quoted name is a name, not the word to replace; only its delimiters change.
    QTest::newRow("word inside a quoted name") << "`" << "`" << "q" << "\"VALUE\" = 1" << "`VALUE` = 1";
}

void TestDataModel::checkNamesInDDL()
{
    QFETCH(QString, Begin);
    QFETCH(QString, End);
    QFETCH(QString, Column);
    QFETCH(QString, Check);
    QFETCH(QString, DDL);
    TModelFixture F;
    auto D = F.Make();
    SetDelimiters(*D, Begin, End);
    auto *E = TModelFixture::AddEntity(*D, QStringLiteral("T"));
    auto *A = TModelFixture::AddColumn(E, Column, QStringLiteral("INTEGER"));
    A->CheckConstraint->Value = Check;
    QCOMPARE(A->CheckConstraint->GetDDLValue(), DDL);
}

void TestDataModel::domainTypeQuoted()
{
    TModelFixture F;
    auto D = F.Make();
    SetDelimiters(*D, QStringLiteral("["), QStringLiteral("]"));
    auto *Domain = static_cast<TQVRDomain *>(D->AddObject(&TQVRDomain::ClassInfo, true));
    // A name with a blank in it, which the type text must wrap in the target's brackets.
    Domain->SetName(QStringLiteral("select amount"));
    Domain->DataType->SetDataType(QStringLiteral("INTEGER"));
    auto *E = TModelFixture::AddEntity(*D, QStringLiteral("T"));
    auto *A = TModelFixture::AddColumn(E, QStringLiteral("c"), QStringLiteral("INTEGER"));
    A->SetDomainID(Domain->ID);
    QCOMPARE(A->GetDataTypeText(), QStringLiteral("[select amount]"));
}

// The type list's autonumber text brings its own blank: one blank stands between the domain
// and IDENTITY.
void TestDataModel::domainTypeWithIdentity()
{
    TModelFixture F;
    auto D = F.Make();
    auto *Domain = static_cast<TQVRDomain *>(D->AddObject(&TQVRDomain::ClassInfo, true));
    Domain->SetName(QStringLiteral("ids"));
    Domain->DataType->SetDataType(QStringLiteral("INTEGER"));
    auto *A = TModelFixture::AddColumn(TModelFixture::AddEntity(*D, QStringLiteral("T")), QStringLiteral("c"), QStringLiteral("INTEGER"));
    A->SetDomainID(Domain->ID);
    // Set through property names, as an editor would; the seed 5 and an increment of 1 make up the
    // IDENTITY(5,1) expected below.
    A->SetPropertyValue(QStringLiteral("AutoNumber"), QStringLiteral("Yes"));
    A->SetPropertyValue(QStringLiteral("Seed"), QStringLiteral("5"));
    QCOMPARE(A->GetDataTypeText(), QStringLiteral("ids IDENTITY(5,1)"));
}

// The default that feeds a column from its sequence takes the sequence's name once: a name that
// holds a placeholder stays as it is.
void TestDataModel::autoNumberDefaultNamesItsSequenceOnce()
{
    TModelFixture F;
    F.Definitions().Write(QStringLiteral("bydefault.typ"), TTestModelRoot::DefaultTypeLines().join(QLatin1Char('\n')));
    F.Definitions().Write(QStringLiteral("bydefault.def"),
                          QStringLiteral("[general]\ndbmsname=By default\n[scriptelements]\nDELIMITERDDLBEGIN=\"\n"
                                         "DELIMITERDDLEND=\"\n[supported]\nenablesequences=1\n[autonumber]\nsimulateautonumber=3\n"
                                         "autonumberdefaulttemplate=NEXT VALUE FOR %quotedqualifiedseqname% /* %seqname% */\n"));
    auto D = F.Make(QStringLiteral("bydefault"));
    auto *Sequence = D->AddObject(&TQVRSequence::ClassInfo, true);
    // A name holding placeholder tokens; the expected default shows them left unexpanded in both
    // the quoted and the plain place.
    Sequence->SetName(QStringLiteral("s %seqname% %nonquotedsimpleseqname%"));
    auto *A = TModelFixture::AddColumn(TModelFixture::AddEntity(*D, QStringLiteral("T")), QStringLiteral("id"), QStringLiteral("INTEGER"));
    A->SetSequenceID(Sequence->ID);
    // With this target, giving the column a sequence sets AutoNumberDefault, so its default is
    // made from the template.
    QVERIFY(A->AutoNumberDefault);
    QCOMPARE(A->GetDefaultValue(), QStringLiteral("NEXT VALUE FOR \"s %seqname% %nonquotedsimpleseqname%\" "
                                                  "/* s %seqname% %nonquotedsimpleseqname% */"));
}

void TestDataModel::badModelText_data()
{
    QTest::addColumn<QString>("Text");
    QTest::addColumn<QString>("Error");
    QTest::addColumn<int>("Objects");
    // Each row gives the text, a part of the expected error message (empty means no error is
    // expected) and the object count after reading.
    const QString Entity = QStringLiteral("<ENT><NAME>A</NAME><ID>2</ID></ENT>");
    QTest::newRow("no model") << QStringLiteral("<ENT></ENT>") << QStringLiteral("The text holds no model.") << 0;
    QTest::newRow("model not closed") << QStringLiteral("<DATADICTIONARY>") + Entity
                                      << QStringLiteral("The model text is incomplete: the end of the model is missing.") << 0;
    QTest::newRow("object not closed")
        << QStringLiteral("<DATADICTIONARY>") + Entity + QStringLiteral("<REL><ID>3</ID></DATADICTIONARY>")
        << QStringLiteral("The model text is incomplete: element <REL> is not closed.") << 0;
    QTest::newRow("duplicate ID") << QStringLiteral("<DATADICTIONARY>") + Entity + Entity + QStringLiteral("</DATADICTIONARY>")
                                  << QStringLiteral("The model holds the object ID 2 more than once.") << 0;
    // Unknown elements are skipped, and an attribute at model level is not read as an object, so
    // only the entity remains.
    QTest::newRow("unknown elements")
        << QStringLiteral("<DATADICTIONARY><WHAT>x</WHAT><ATTR><ID>9</ID></ATTR>") + Entity + QStringLiteral("<EMPTY></EMPTY></DATADICTIONARY>")
        << QString() << 1;
    QTest::newRow("not a number")
        << QStringLiteral("<DATADICTIONARY><ENT><ID>2</ID><ATTRLASTID>x</ATTRLASTID></ENT></DATADICTIONARY>")
        << QStringLiteral("is not a valid integer value") << 0;
    // A cardinality value outside the known range is refused with the element's name and value.
    QTest::newRow("enum out of range")
        << QStringLiteral("<DATADICTIONARY><REL><ID>2</ID><CARDINALITY>77</CARDINALITY></REL></DATADICTIONARY>")
        << QStringLiteral("The value 77 of element CARDINALITY is out of range.") << 0;
}

void TestDataModel::badModelText()
{
    QFETCH(QString, Text);
    QFETCH(QString, Error);
    QFETCH(int, Objects);
    TModelFixture F;
    auto D = F.Make();
    // The sample is built first, so a failed read must still leave no objects, neither the
    // sample's nor the partly read ones.
    TSampleModel S(*D);
    const QString Message = MessageOf([&] { D->LoadModelFromXML(Text); });
    // QVERIFY2 prints the actual message when it lacks the expected part.
    QVERIFY2(Error.isEmpty() ? Message.isEmpty() : Message.contains(Error), qPrintable(Message));
    QCOMPARE(D->Count(), Objects);
    // Whatever was read, the model can be written, validated and added to.
    TModelFixture::ValidateAll(*D);
    QVERIFY(!D->SaveModelToXML().isEmpty());
    // The next ID follows what was read: 2 for an empty model, and 3 after the entity with ID 2.
    QCOMPARE(D->AddObject(&TQVREntity::ClassInfo, true)->ID, Objects == 0 ? 2 : 3);
}

void TestDataModel::cutModelTextNeverCrashes()
{
    TModelFixture F;
    auto A = F.Make();
    TSampleModel S(*A);
    const QString Text = A->SaveModelToXML();
    auto D = F.Make();
    int Read = 0;
    int Refused = 0;
    // Reads every seventh prefix of a full text; each prefix must either load, then validate and
    // write without trouble, or throw EQVRException and leave the model empty.
    for (int Cut = 0; Cut < Text.size(); Cut += 7) {
        try {
            D->LoadModelFromXML(Text.left(Cut));
            ++Read;
            TModelFixture::ValidateAll(*D);
            D->SaveModelToXML();
        } catch (const EQVRException &) {
            ++Refused;
            QCOMPARE(D->Count(), 0);
        }
    }
    // At least some cut texts must be refused, or the loop checks nothing about refusal.
    QVERIFY(Refused > 0);
    // The full text read into the same model gives identical output, so the earlier failed reads
    // left nothing behind.
    D->LoadModelFromXML(Text);
    QCOMPARE(D->SaveModelToXML(), Text);
}

void TestDataModel::propertyNamedLikeAnElement_data()
{
    QTest::addColumn<QString>("Name");
    // Each name equals a tag the model text uses for an object, a block or a field.
    for (const char *Name : {"ATTR", "ENT", "USERDEFPROP", "USERDEFPROPS", "ATTRIBUTES", "NAME", "DATADICTIONARY"})
        QTest::newRow(Name) << QString::fromLatin1(Name);
}

// The names of user-defined properties become element names in the tag text; one that equals the
// tag of a block around it must neither end that block early nor turn into an object.
void TestDataModel::propertyNamedLikeAnElement()
{
    QFETCH(QString, Name);
    TModelFixture F;
    auto A = F.Make();
    TSampleModel S(*A);
    // The same name on a table, a column and a property object covers blocks at each depth of the
    // text.
    S.Orders->UserDefinedProperties->SetValue(Name, QStringLiteral("on the table"));
    S.OrderID->UserDefinedProperties->SetValue(Name, QStringLiteral("on the column"));
    auto *Property = A->FindFirstOfClass(&TQVRUserDefinedProperty::ClassInfo);
    QVERIFY(Property);
    Property->UserDefinedProperties->SetValue(Name, QStringLiteral("on the property"));
    const QString First = A->SaveModelToXML();

    auto B = F.Make();
    B->LoadModelFromXML(First);
    QCOMPARE(B->SaveModelToXML(), First);
    QCOMPARE(B->Count(), A->Count());
    auto *Orders = B->FindEntity(QStringLiteral("Orders"));
    // Equal attribute counts show the property named like an element did not create an extra
    // column.
    QCOMPARE(Orders->Attributes->Count(), S.Orders->Attributes->Count());
    QCOMPARE(Orders->UserDefinedProperties->GetValue(Name), QStringLiteral("on the table"));
}

void TestDataModel::wrongKindsAndCyclesStayConsistent()
{
    TModelFixture F;
    auto D = F.Make();
    TSampleModel S(*D);
    // A relationship whose parent is a domain, one back from orders to customer, and an alias
    // that stands for itself.
    auto *ToDomain = TModelFixture::Relate(*D, S.Orders, S.OrderID, S.Customer, S.CustomerID);
    ToDomain->SetParentObjectID(S.Money->ID);
    TModelFixture::Relate(*D, S.Orders, S.OrderID, S.Customer, S.CustomerName);
    auto *Self = D->AddObject(&TQVRGroupbox::ClassInfo, true);
    Self->AOID = Self->ID;
    // A domain ID that names an entity, not a domain; reading the text back clears it to -1.
    S.CustomerName->DomainID = S.Customer->ID; // not a domain

    auto B = F.Make();
    B->LoadModelFromXML(D->SaveModelToXML());
    auto *Name = static_cast<TQVRAttribute *>(B->FindEntity(QStringLiteral("Customer"))->Attributes->FindByName(QStringLiteral("name")));
    QCOMPARE(Name->DomainID, -1);
    const QStringList Problems = TModelFixture::ValidateAll(*B);
    // The relationship whose parent was set to the domain is reported and removed during
    // validation.
    QVERIFY(Problems.contains(QStringLiteral("Error: Unable to find parent entity. Relationship removed.")));
    B->DeleteObject(B->FindEntity(QStringLiteral("Customer")));
    QVERIFY(!B->FindFirstOfClass(&TQVRRelationship::ClassInfo));
    // Only Orders is left, and no relationship survives the deletion of Customer.
    QCOMPARE(B->SaveModelToXML().count(QStringLiteral("<ENT>")), 1);
}

void TestDataModel::userDefinedPropertyDefaults()
{
    TModelFixture F;
    auto D = F.Make();
    TSampleModel S(*D);
    auto *Property = static_cast<TQVRUserDefinedProperty *>(D->FindFirstOfClass(&TQVRUserDefinedProperty::ClassInfo));
    const QString Key = Property->GetPropertyKey();
    QCOMPARE(S.Customer->GetPropertyValue(Key), QStringLiteral("gold"));
    // Orders set no value, so it reads the property's default.
    QCOMPARE(S.Orders->GetPropertyValue(Key), QStringLiteral("none"));
    QCOMPARE(D->FindUserDefinedProperty(Key), Property);
    // The key lookup is case-sensitive: the upper-cased key finds nothing.
    QCOMPARE(D->FindUserDefinedProperty(Key.toUpper()), nullptr);
}

void TestDataModel::indexReadingHoldsCodesToTarget()
{
    TModelFixture F;
    // A target whose index codes are ASC and DESC for column order and an empty code and UNIQUE
    // for index type.
    F.Definitions().Write(QStringLiteral("sorted.def"),
                          QStringLiteral("[general]\ndbmsname=Sorted\n[indexes]\nidxcolumnordercodes=ASC;DESC\n"
                                         "idxtypecodes=;UNIQUE\n"));
    auto D = F.Make(QStringLiteral("sorted"));
    auto *E = TModelFixture::AddEntity(*D, QStringLiteral("T"));
    auto *A = TModelFixture::AddColumn(E, QStringLiteral("a"), QStringLiteral("INTEGER"));
    auto *B = TModelFixture::AddColumn(E, QStringLiteral("b"), QStringLiteral("INTEGER"));
    auto *Index = static_cast<TQVRIndex *>(E->AddChild(&TQVRIndex::ClassInfo, true));
    // The third index column names attribute ID 99, which no column has.
    Index->LoadFromXML(QStringLiteral("<NAME>ix_t</NAME><INDEXTYPE>BITMAP</INDEXTYPE><INDEXSORTOPTION>ASC</INDEXSORTOPTION>"
                                      "<IDXCOLS><IDXCOL><IDXCOLATTRID>%1</IDXCOLATTRID></IDXCOL>"
                                      "<IDXCOL><IDXCOLATTRID>%2</IDXCOLATTRID><COLSORTOPT>DESC</COLSORTOPT></IDXCOL>"
                                      "<IDXCOL><IDXCOLATTRID>99</IDXCOLATTRID></IDXCOL></IDXCOLS>")
                           .arg(A->ID)
                           .arg(B->ID));
    QCOMPARE(Index->GetName(), QStringLiteral("ix_t"));
    // BITMAP is not among this target's index type codes, so it is not kept.
    QCOMPARE(Index->IndexType, QString());
    QCOMPARE(Index->SortOption, QString());
    // The unknown column shows as an empty name with ASC, hence the two blanks after the last
    // comma.
    QCOMPARE(Index->GetColumnList(QString(), QString()), QStringLiteral("a ASC, b DESC,  ASC"));
    QStringList Problems;
    Index->Validate([&](TQVRObject *, TProblemSeverity, TQVRNamedObject *, const QString &Text) { Problems.append(Text); });
    // Validation removes the unknown column, after which the list holds only a and b.
    QCOMPARE(Problems, QStringList{QStringLiteral("Unknown attribute with id \"99\" used in index. Attribute removed from index.")});
    QCOMPARE(Index->GetColumnList(QString(), QString()), QStringLiteral("a ASC, b DESC"));
}

void TestDataModel::sequenceReadDefaults()
{
    TModelFixture F;
    auto D = F.Make();
    auto *Fresh = static_cast<TQVRSequence *>(D->AddObject(&TQVRSequence::ClassInfo, true));
    // A sequence made new starts with seed 0.
    QCOMPARE(Fresh->Seed, 0);
    auto *Read = static_cast<TQVRSequence *>(D->AddObject(&TQVRSequence::ClassInfo, true));
    // A sequence read from text without seed or increment elements gets 1 for both.
    Read->LoadFromXML(QStringLiteral("<NAME>s</NAME><CYCLE>CYCLE</CYCLE>"));
    QCOMPARE(Read->Increment, 1);
    QCOMPARE(Read->Seed, 1);
    QStringList Problems;
    Read->Validate([&](TQVRObject *, TProblemSeverity, TQVRNamedObject *, const QString &Text) { Problems.append(Text); });
    // The default target supports no cycle code, so validation reports it and empties Cycle.
    QCOMPARE(Problems, QStringList{QStringLiteral("Cycle code not supported by target DBMS. Cycle code deleted.")});
    QVERIFY(Read->Cycle.isEmpty());
}

// Creates a main without a GUI application; the moc include is needed because the Q_OBJECT class
// is declared in this source file.
QTEST_GUILESS_MAIN(TestDataModel)
#include "tst_datamodel.moc"
