// The look-ups by name and by connection end that large models keep beside their lists must
// answer exactly as a walk over the list would, whatever happened to the names and the list
// since they were built. Every check compares them with such a walk; the lists are made long
// enough for the look-ups to be kept.

#include "modelfixture.h"

#include "zConstraint.h"
#include "zERDUtils.h"
#include "zQVRException.h"

#include <QRandomGenerator>
#include <QTest>

#include <memory>
#include <vector>

namespace {

// Gives the name that the qualified look-ups are checked against: the unquoted qualified name for
// database objects, and the plain name for every other object.
QString QualifiedOf(const TQVRNamedObject *O)
{
    const auto *D = dynamic_cast<const TQVRDatabaseObject *>(O);
    return D ? D->GetNonQuotedQualifiedName() : O->GetName();
}

// Reference answer for FindByName: the first object in list order whose name matches by SameText,
// or null when none does. Duplicate names are therefore settled by position in the list, not by
// which object got the name first.
TQVRNamedObject *WalkByName(const TQVRNamedObjectsList &L, const QString &Name)
{
    for (TQVRNamedObject *O : L)
        if (SameText(O->GetName(), Name))
            return O;
    return nullptr;
}

// The probe is unquoted and upper-cased once, and each candidate's qualified name is upper-cased.
// A probe such as "b"."orders" therefore matches an entity in schema b named orders, and the first
// match in list order wins.
TQVRNamedObject *WalkByQualifiedName(const TQVRNamedObjectsList &L, const QString &Name)
{
    const QString Wanted = UpperCase(RemoveQuoteChars(Name));
    for (TQVRNamedObject *O : L)
        if (UpperCase(QualifiedOf(O)) == Wanted)
            return O;
    return nullptr;
}

// True when no object other than Exclude carries the name; a null Exclude leaves out nothing.
// Unlike WalkByQualifiedName, the probe is not unquoted here, so quoted probes are compared
// exactly as written.
bool WalkUnique(const TQVRNamedObjectsList &L, const QString &Name, const TQVRNamedObject *Exclude, bool Qualified)
{
    for (TQVRNamedObject *O : L)
        if (O != Exclude && SameText(Qualified ? QualifiedOf(O) : O->GetName(), Name))
            return false;
    return true;
}

// Every name and qualified name in the list, other spellings of some of them and some absent
// names.
QStringList Probes(const TQVRNamedObjectsList &L)
{
    // Fixed probes that are missing or only sometimes present, such as a default entity name. They
    // check that a look-up with no match answers null, just as the walk does.
    QStringList P{QStringLiteral("absent"), QString(), QStringLiteral("a.absent"), QStringLiteral("Entity1")};
    for (int I = 0; I < L.Count(); ++I) {
        const TQVRNamedObject *O = L.Items(I);
        P << O->GetName() << QualifiedOf(O);
        // Every fourth object is also probed in lower case and with each point-separated part of
        // its qualified name quoted. For example, a.orders becomes "a"."orders", and s.x.y becomes
        // "s"."x"."y" because every point is replaced.
        if (I % 4 == 0)
            P << LowerCase(O->GetName())
              << QLatin1Char('"') + QualifiedOf(O).replace(QLatin1Char('.'), QStringLiteral("\".\"")) + QLatin1Char('"');
    }
    // Objects that share a name would add the same probe again; dropping repeats keeps each probe
    // to one check.
    P.removeDuplicates();
    return P;
}

// Compares every look-up of the dictionary with the walk; names the first difference.
QString Differences(const TQVRDataDictionary &D)
{
    // The middle object is the one excluded in the uniqueness checks, so the Exclude path is
    // exercised; with 41 objects that is index 20. An empty dictionary gives null, which excludes
    // nothing.
    const TQVRNamedObject *Some = D.Count() > 0 ? D.Items(D.Count() / 2) : nullptr;
    for (const QString &P : Probes(D)) {
        if (D.FindByName(P) != WalkByName(D, P))
            return QStringLiteral("FindByName(%1)").arg(P);
        const TQVRNamedObject *ByQualified = WalkByQualifiedName(D, P);
        if (D.FindByQualifiedName(P) != ByQualified)
            return QStringLiteral("FindByQualifiedName(%1)").arg(P);
        // FindEntity is expected to give the qualified walk's first match only when that match is
        // an entity. If the first object with that qualified name is something else, null is
        // expected, even when a later entity has the same qualified name.
        const TQVRNamedObject *Wanted = ByQualified && ByQualified->InheritsFrom(&TQVREntity::ClassInfo) ? ByQualified : nullptr;
        if (D.FindEntity(P) != Wanted)
            return QStringLiteral("FindEntity(%1)").arg(P);
        // The plain-name and qualified-name uniqueness checks are each compared with the matching
        // mode of the same walk.
        if (D.IsNameUnique(P, Some) != WalkUnique(D, P, Some, false))
            return QStringLiteral("IsNameUnique(%1)").arg(P);
        if (D.IsQualifiedNameUnique(P, Some) != WalkUnique(D, P, Some, true))
            return QStringLiteral("IsQualifiedNameUnique(%1)").arg(P);
    }
    // An empty result means every probe agreed; the tests compare it with QString().
    return QString();
}

// The connections at every ID by a walk over the list, as FindConnectionsOf gives them.
QString ConnectionDifferences(const TQVRDataDictionary &D)
{
    // For each object, FindConnectionsOf must list the same connections in the same list order as
    // a full walk, since QList comparison is ordered.
    for (const TQVRNamedObject *O : D) {
        TQVRNamedObjectsList Found;
        FindConnectionsOf(O->ID, &D, Found);
        QList<TQVRNamedObject *> Walked;
        for (TQVRNamedObject *C : D) {
            // Only objects for which GetConnectedIDs returns true count as connections. A
            // connection whose two ends are the same object is appended once.
            qint32 ParentID = -1;
            qint32 ChildID = -1;
            if (C->GetConnectedIDs(ParentID, ChildID) && (ParentID == O->ID || ChildID == O->ID))
                Walked.append(C);
        }
        // The found list is copied into a QList so the two are compared element by element.
        if (QList<TQVRNamedObject *>(Found.begin(), Found.end()) != Walked)
            return QStringLiteral("connections of %1").arg(O->ID);
        TQVRNamedObjectsList Children;
        FindChildRelationships(O->ID, &D, Children);
        QList<TQVRNamedObject *> WalkedChildren;
        // Child relationships are derived from the walked connections: relationships whose child
        // end is this object, kept in list order.
        for (TQVRNamedObject *C : Walked)
            if (C->InheritsFrom(&TQVRRelationship::ClassInfo) && static_cast<TQVRRelationship *>(C)->ChildObjectID == O->ID)
                WalkedChildren.append(C);
        if (QList<TQVRNamedObject *>(Children.begin(), Children.end()) != WalkedChildren)
            return QStringLiteral("child relationships of %1").arg(O->ID);
    }
    return QString();
}

// Tables t0, t1 ... each with a key column, and a relationship from each table to the next.
struct TChain
{
    // Tables in creation order; Links[I] joins Tables[I] to Tables[I + 1], so Count tables give
    // Count - 1 links, for example 19 for 20 tables.
    QList<TQVREntity *> Tables;
    QList<TQVRRelationship *> Links;

    TChain(TQVRDataDictionary &D, int Count, const QString &Template)
    {
        for (int I = 0; I < Count; ++I) {
            TQVREntity *E = TModelFixture::AddEntity(D, QStringLiteral("t%1").arg(I));
            // Column 0 is the primary key and column 1 a plain column. Relate below joins the
            // parent's column 0 to the child's column 1.
            TModelFixture::AddColumn(E, QStringLiteral("id"), QStringLiteral("INTEGER"))->SetPrimaryKey(true);
            TModelFixture::AddColumn(E, QStringLiteral("ref"), QStringLiteral("INTEGER"));
            Tables.append(E);
        }
        for (int I = 0; I + 1 < Count; ++I) {
            TQVRRelationship *R = TModelFixture::Relate(D, Tables[I], Tables[I]->GetAttribute(0), Tables[I + 1],
                                                        Tables[I + 1]->GetAttribute(1));
            // The template is applied after the link exists; with fk_%parent%_%child%, Links[9] is
            // named fk_t9_t10.
            R->SetNameTemplate(Template);
            Links.append(R);
        }
    }
};

} // namespace

class TestModelLookups : public QObject
{
    Q_OBJECT

private slots:
    void renameThenLookUp();
    void deleteThenLookUp();
    void defaultNamesTakeTheFirstFreeNumber();
    void caseModeSwitched();
    void sameNameInTwoSchemas();
    void templateNamesFollowTheirEnds_data();
    void templateNamesFollowTheirEnds();
    void namesWrittenDirectly();
    void firstInListOrderAfterReordering();
    void namesThatDependOnSettings();
    void connectionEndsMoved();
    void randomChanges();
    void sortByIDAsTheSelectionSort_data();
    void sortByIDAsTheSelectionSort();
};

void TestModelLookups::renameThenLookUp()
{
    TModelFixture F;
    auto D = F.Make();
    TChain C(*D, 20, QStringLiteral("fk_%parent%_%child%"));
    QCOMPARE(D->FindEntity(QStringLiteral("t10")), C.Tables[10]);
    // The rename must reach the look-up at once: the old name finds nothing, and the new one
    // matches in another case.
    C.Tables[10]->SetName(QStringLiteral("renamed"));
    QVERIFY(!D->FindEntity(QStringLiteral("t10")));
    QCOMPARE(D->FindEntity(QStringLiteral("RENAMED")), C.Tables[10]);
    // With no object excluded, the renamed table itself makes the name taken.
    QVERIFY(!D->IsNameUnique(QStringLiteral("Renamed"), nullptr));
    // A later table renamed to an earlier one's name: the earlier comes first until it goes.
    C.Tables[15]->SetName(QStringLiteral("t5"));
    QCOMPARE(D->FindByName(QStringLiteral("t5")), C.Tables[5]);
    C.Tables[5]->SetName(QStringLiteral("t5_old"));
    // After t5 is renamed, the later table is the only one left with that name.
    QCOMPARE(D->FindByName(QStringLiteral("t5")), C.Tables[15]);
    QCOMPARE(Differences(*D), QString());
}

void TestModelLookups::deleteThenLookUp()
{
    TModelFixture F;
    auto D = F.Make();
    TChain C(*D, 20, QStringLiteral("fk_%parent%_%child%"));
    // Links[9] joins t9 to t10, so its name is fk_t9_t10.
    TQVRRelationship *Into = C.Links[9];
    QCOMPARE(D->FindByName(QStringLiteral("fk_t9_t10")), Into);
    // Deleting t10 also takes the relationship into it out of the list, and frees the name t10 for
    // the new table added below.
    D->DeleteObject(C.Tables[10]);
    QVERIFY(!D->FindEntity(QStringLiteral("t10")));
    QVERIFY(!D->FindByName(QStringLiteral("fk_t9_t10")));
    QVERIFY(D->IsNameUnique(QStringLiteral("t10"), nullptr));
    TQVREntity *Again = TModelFixture::AddEntity(*D, QStringLiteral("t10"));
    QCOMPARE(D->FindEntity(QStringLiteral("t10")), Again);
    QCOMPARE(Differences(*D), QString());
    QCOMPARE(ConnectionDifferences(*D), QString());
}

void TestModelLookups::defaultNamesTakeTheFirstFreeNumber()
{
    TModelFixture F;
    auto D = F.Make();
    QList<TQVRNamedObject *> Made;
    // Forty default entities take Entity1 to Entity40.
    for (int I = 0; I < 40; ++I)
        Made.append(D->AddObject(&TQVREntity::ClassInfo, true));
    QCOMPARE(Made.last()->GetName(), QStringLiteral("Entity40"));
    // Deleting Entity7 and renaming Entity3 free numbers 3 and 7. The next default names take the
    // lowest free number first (3, then 7), then 41.
    D->DeleteObject(Made[6]);
    Made[2]->SetName(QStringLiteral("other"));
    QCOMPARE(D->AddObject(&TQVREntity::ClassInfo, true)->GetName(), QStringLiteral("Entity3"));
    QCOMPARE(D->AddObject(&TQVREntity::ClassInfo, true)->GetName(), QStringLiteral("Entity7"));
    QCOMPARE(D->AddObject(&TQVREntity::ClassInfo, true)->GetName(), QStringLiteral("Entity41"));
    // A name taken in another case counts as taken.
    Made[0]->SetName(QStringLiteral("ENTITY42"));
    QCOMPARE(D->AddObject(&TQVREntity::ClassInfo, true)->GetName(), QStringLiteral("Entity1"));
    // Entity4 is taken, and Entity41 and ENTITY42 are taken too, so the expected unique name is
    // Entity43.
    QCOMPARE(D->MakeUniqueName(QStringLiteral("Entity4"), false, nullptr), QStringLiteral("Entity43"));
}

void TestModelLookups::caseModeSwitched()
{
    TModelFixture F;
    auto D = F.Make();
    TChain C(*D, 20, QStringLiteral("Fk_%parent%_%child%"));
    // A template with no placeholder gives the relationship that text as its name.
    C.Links[3]->SetNameTemplate(QStringLiteral("Link_three"));
    QVERIFY(D->FindByName(QStringLiteral("link_THREE")));
    // Lower-case mode rewrites templates as well as names, so derived names such as fk_t7_t8
    // change too. The look-ups must follow both kinds of change.
    D->ApplyCaseMode(cmLowerCase);
    QCOMPARE(C.Links[3]->NameTemplate, QStringLiteral("link_three"));
    QCOMPARE(D->FindByName(QStringLiteral("LINK_THREE")), C.Links[3]);
    QCOMPARE(D->FindByName(QStringLiteral("fk_t7_t8")), C.Links[7]);
    QCOMPARE(Differences(*D), QString());
    // Upper-case mode renames t9 to T9, and a lower-case probe must still find it.
    D->ApplyCaseMode(cmUpperCase);
    QCOMPARE(C.Tables[9]->GetName(), QStringLiteral("T9"));
    QCOMPARE(D->FindEntity(QStringLiteral("t9")), C.Tables[9]);
    QCOMPARE(Differences(*D), QString());
}

void TestModelLookups::sameNameInTwoSchemas()
{
    TModelFixture F;
    auto D = F.Make();
    TChain C(*D, 20, QStringLiteral("fk_%child%"));
    TQVREntity *InA = TModelFixture::AddEntity(*D, QStringLiteral("orders"));
    // SchemaName is written as a field, not through a setter; the qualified look-ups must see it
    // anyway.
    InA->SchemaName = QStringLiteral("a");
    TQVREntity *InB = TModelFixture::AddEntity(*D, QStringLiteral("orders"));
    InB->SchemaName = QStringLiteral("b");
    QCOMPARE(D->FindEntity(QStringLiteral("a.orders")), InA);
    QCOMPARE(D->FindEntity(QStringLiteral("B.Orders")), InB);
    QCOMPARE(D->FindEntity(QStringLiteral("\"b\".\"orders\"")), InB);
    QCOMPARE(D->FindEntity(QStringLiteral("[b].[orders]")), InB);
    // Both tables now have a schema, so the bare name matches neither qualified name. FindByName
    // compares plain names and answers the first orders in the list.
    QVERIFY(!D->FindEntity(QStringLiteral("orders")));
    QVERIFY(!D->FindEntity(QStringLiteral("c.orders")));
    QCOMPARE(D->FindByName(QStringLiteral("orders")), InA);
    // Excluding InA leaves InB holding b.orders, so the name is not unique. Excluding InB leaves
    // no other holder, so it is unique.
    QVERIFY(!D->IsQualifiedNameUnique(QStringLiteral("b.orders"), InA));
    QVERIFY(D->IsQualifiedNameUnique(QStringLiteral("b.orders"), InB));
    // The schema is a field of its own: moving the table needs no rename to be seen.
    InB->SchemaName = QStringLiteral("a");
    QCOMPARE(D->FindEntity(QStringLiteral("a.orders")), InA);
    // With no schema, InA's qualified name is just orders.
    InA->SchemaName.clear();
    QCOMPARE(D->FindEntity(QStringLiteral("a.orders")), InB);
    QCOMPARE(D->FindEntity(QStringLiteral("orders")), InA);
    // A name that holds a point itself.
    C.Tables[4]->SetName(QStringLiteral("x.y"));
    C.Tables[4]->SchemaName = QStringLiteral("s");
    QCOMPARE(D->FindEntity(QStringLiteral("s.x.y")), C.Tables[4]);
    QCOMPARE(Differences(*D), QString());
}

void TestModelLookups::templateNamesFollowTheirEnds_data()
{
    QTest::addColumn<QString>("Template");
    QTest::addColumn<QString>("Before");
    QTest::addColumn<QString>("After");
    // Before is written in another case than the template text, so the look-up must ignore case.
    QTest::newRow("text first") << QStringLiteral("FK_%parent%_%child%") << QStringLiteral("fk_t3_t4")
                                << QStringLiteral("fk_boss_t4");
    QTest::newRow("placeholder first") << QStringLiteral("%child%_to_%parent%") << QStringLiteral("t4_to_t3")
                                       << QStringLiteral("t4_to_boss");
    // A lone %parent% names the link t3, the same as table t3. The table, added before any link,
    // is found first, which is why the expectation below picks the table for this row.
    QTest::newRow("placeholder only") << QStringLiteral("%parent%") << QStringLiteral("t3") << QStringLiteral("boss");
}

void TestModelLookups::templateNamesFollowTheirEnds()
{
    QFETCH(QString, Template);
    QFETCH(QString, Before);
    QFETCH(QString, After);
    TModelFixture F;
    auto D = F.Make();
    TChain C(*D, 20, Template);
    QCOMPARE(D->FindByName(Before), Template == QLatin1String("%parent%") ? static_cast<TQVRNamedObject *>(C.Tables[3]) : C.Links[3]);
    C.Tables[3]->SetName(QStringLiteral("boss"));
    // Restricting the look-up to relationships skips the table that may share the name.
    QCOMPARE(D->FindByNameOfClass(&TQVRRelationship::ClassInfo, After), C.Links[3]);
    QVERIFY(!D->FindByNameOfClass(&TQVRRelationship::ClassInfo, Before));
    // Moving an end renames the relationship as well.
    C.Links[3]->SetParentObjectID(C.Tables[15]->ID);
    QCOMPARE(D->FindByNameOfClass(&TQVRRelationship::ClassInfo, QString(After).replace(QStringLiteral("boss"), QStringLiteral("t15"))),
             C.Links[3]);
    QCOMPARE(Differences(*D), QString());
}

void TestModelLookups::namesWrittenDirectly()
{
    TModelFixture F;
    auto D = F.Make();
    // A template with no placeholder gives every link the same name, fk.
    TChain C(*D, 20, QStringLiteral("fk"));
    QVERIFY(D->FindByName(QStringLiteral("t12")));
    // Reading and copying write the stored names without the setters.
    C.Links[12]->LoadFromXML(QStringLiteral("<NAME>n</NAME><NAMETEMPLATE>read_%parent%</NAMETEMPLATE>"
                                            "<PARENTOBJECTID>%1</PARENTOBJECTID><CHILDOBJECTID>%2</CHILDOBJECTID>")
                                 .arg(C.Tables[12]->ID)
                                 .arg(C.Tables[13]->ID));
    QCOMPARE(D->FindByName(QStringLiteral("read_t12")), C.Links[12]);
    // Copying t1 into t12 gives t12 the name t1, so t12 is no longer found by its old name.
    C.Tables[12]->AssignObject(C.Tables[1], false);
    QCOMPARE(C.Tables[12]->GetName(), QStringLiteral("t1"));
    QVERIFY(!D->FindByName(QStringLiteral("t12")));
    C.Tables[1]->SetName(QStringLiteral("one"));
    // Once the original t1 is renamed, the copy is the only object named t1.
    QCOMPARE(D->FindByName(QStringLiteral("t1")), C.Tables[12]);
    QCOMPARE(Differences(*D), QString());
}

void TestModelLookups::firstInListOrderAfterReordering()
{
    TModelFixture F;
    auto D = F.Make();
    TChain C(*D, 20, QStringLiteral("fk_%child%"));
    // The later table is named first, but the answer follows list position, not the order of
    // renaming.
    C.Tables[15]->SetName(QStringLiteral("twin"));
    C.Tables[5]->SetName(QStringLiteral("twin"));
    QCOMPARE(D->FindByName(QStringLiteral("twin")), C.Tables[5]);
    // After the swap the two tables trade places, and the answer moves with them.
    D->Exchange(D->IndexOf(C.Tables[5]), D->IndexOf(C.Tables[15]));
    QCOMPARE(D->FindByName(QStringLiteral("twin")), C.Tables[15]);
    D->Move(D->IndexOf(C.Tables[5]), 0);
    QCOMPARE(D->FindByName(QStringLiteral("twin")), C.Tables[5]);
    // The order of two equal names after sorting is not asserted, only that the look-up agrees
    // with the walk.
    D->SortByName();
    QCOMPARE(D->FindByName(QStringLiteral("twin")), WalkByName(*D, QStringLiteral("twin")));
    // Inserting the last item at the front and then deleting the last entry moves that item to the
    // front.
    D->Insert(0, D->Items(D->Count() - 1));
    D->Delete(D->Count() - 1);
    QCOMPARE(Differences(*D), QString());
    QCOMPARE(ConnectionDifferences(*D), QString());
}

void TestModelLookups::namesThatDependOnSettings()
{
    // A constraint's name depends on whether the target names constraints; such names are
    // compared on every look-up, never filed.
    TModelFixture F;
    auto D = F.Make();
    TQVREntity *E = TModelFixture::AddEntity(*D, QStringLiteral("t"));
    // Forty unique table constraints whose templates give uq_0 to uq_39.
    for (int I = 0; I < 40; ++I)
        E->AddConstraint(ctUnique, clTableConstraint)->SetNameTemplate(QStringLiteral("uq_%1").arg(I));
    QCOMPARE(E->Constraints->FindByName(QStringLiteral("uq_17")), E->GetConstraint(17));
    D->DatabaseSettings->enableuniqueconstraintnames = false;
    // With the setting off, only agreement with the walk is asserted for the empty name, and uq_17
    // must no longer be found.
    QCOMPARE(E->Constraints->FindByName(QString()), WalkByName(*E->Constraints, QString()));
    QVERIFY(!E->Constraints->FindByName(QStringLiteral("uq_17")));
    D->DatabaseSettings->enableuniqueconstraintnames = true;
    QCOMPARE(E->Constraints->FindByName(QStringLiteral("uq_17")), E->GetConstraint(17));
}

void TestModelLookups::connectionEndsMoved()
{
    TModelFixture F;
    auto D = F.Make();
    TChain C(*D, 20, QStringLiteral("fk_%child%"));
    QCOMPARE(ConnectionDifferences(*D), QString());
    // The child end of the first link and the parent end of the last link are both moved.
    C.Links[0]->SetChildObjectID(C.Tables[19]->ID);
    C.Links[18]->SetParentObjectID(C.Tables[0]->ID);
    QCOMPARE(ConnectionDifferences(*D), QString());
    // Appended after the look-up was made, then moved before it catches up.
    TQVRRelationship *Late = TModelFixture::Relate(*D, C.Tables[2], C.Tables[2]->GetAttribute(0), C.Tables[2],
                                                   C.Tables[2]->GetAttribute(1));
    Late->SetChildObjectID(C.Tables[7]->ID);
    QCOMPARE(ConnectionDifferences(*D), QString());
    // Deleting t7 takes Late out of the list as well.
    D->DeleteObject(C.Tables[7]);
    QCOMPARE(D->IndexOf(Late), -1);
    QCOMPARE(ConnectionDifferences(*D), QString());
}

void TestModelLookups::randomChanges()
{
    TModelFixture F;
    auto D = F.Make();
    TChain C(*D, 20, QStringLiteral("r_%parent%_%child%"));
    // The fixed seed makes every run perform the same 400 steps.
    QRandomGenerator Random(15);
    const QStringList Pool{QStringLiteral("alpha"), QStringLiteral("Beta"), QStringLiteral("x.y"), QStringLiteral("t1"),
                           QStringLiteral("ALPHA"), QStringLiteral("r_t2_t3"), QStringLiteral("Entity2")};
    for (int Step = 0; Step < 400; ++Step) {
        const auto Pick = [&]() { return D->Items(int(Random.bounded(D->Count()))); };
        // A pool name, half the time followed by a digit from Step % 7; at step 10 that may give
        // alpha3.
        const QString Name = Pool.at(int(Random.bounded(Pool.size()))) + (Random.bounded(2) ? QString() : QString::number(Step % 7));
        // Values 0 to 7 are drawn, and both 6 and 7 go to the default rename, so about a quarter
        // of the steps rename an object.
        switch (Random.bounded(8)) {
        case 0:
            D->AddObject(&TQVREntity::ClassInfo, true);
            break;
        case 1:
            // Deleting happens only while more than 36 objects remain, so Pick always has
            // something to choose.
            if (D->Count() > 36)
                D->DeleteObject(Pick());
            break;
        case 2:
            if (auto *E = dynamic_cast<TQVREntity *>(Pick()))
                E->SchemaName = Random.bounded(2) ? QStringLiteral("s") : QString();
            break;
        case 3:
            if (auto *R = dynamic_cast<TQVRRelationship *>(Pick()))
                R->SetNameTemplate(Random.bounded(2) ? Name : QStringLiteral("%child%_") + Name);
            break;
        case 4:
            if (auto *R = dynamic_cast<TQVRRelationship *>(Pick()))
                R->SetParentObjectID(Pick()->ID);
            break;
        case 5:
            // Both indexes may be the same, which makes the exchange a no-op.
            D->Exchange(int(Random.bounded(D->Count())), int(Random.bounded(D->Count())));
            break;
        default:
            Pick()->SetName(Name);
            break;
        }
        // The look-ups are compared every 40 steps, at steps 39, 79 and so on up to 399, so the
        // final state is checked too.
        if (Step % 40 == 39) {
            const QString Found = Differences(*D);
            QVERIFY2(Found.isEmpty(), qPrintable(QStringLiteral("step %1: %2").arg(Step).arg(Found)));
            const QString Connections = ConnectionDifferences(*D);
            QVERIFY2(Connections.isEmpty(), qPrintable(QStringLiteral("step %1: %2").arg(Step).arg(Connections)));
        }
    }
}

void TestModelLookups::sortByIDAsTheSelectionSort_data()
{
    QTest::addColumn<QList<int>>("IDs");
    QTest::newRow("ascending") << QList<int>{1, 2, 5, 9};
    QTest::newRow("unique") << QList<int>{9, 3, 7, 1, 8, 2};
    QTest::newRow("descending") << QList<int>{6, 5, 4, 3, 2, 1};
    QTest::newRow("equal IDs") << QList<int>{4, 2, 4, 1, 2, 4};
    QTest::newRow("ascending with equal IDs") << QList<int>{1, 2, 2, 3};
    QList<int> Many;
    for (int I = 0; I < 200; ++I)
        Many.append(int((I * 7919) % 1000));
    QTest::newRow("many unique") << Many;
    Many.append(Many.mid(50, 20));
    QTest::newRow("many with equal IDs") << Many;
}

void TestModelLookups::sortByIDAsTheSelectionSort()
{
    // The selection sort that SortByID must match: for each place, the last of the smallest
    // IDs from there on is exchanged into it.
    QFETCH(QList<int>, IDs);
    std::vector<std::unique_ptr<TQVRNamedObject>> Objects;
    TQVRNamedObjectsList List;
    QList<TQVRNamedObject *> Expected;
    for (int ID : IDs) {
        // The vector owns the objects, and List holds only pointers. List is declared later, so it
        // is destroyed before the objects.
        Objects.push_back(std::make_unique<TQVRNamedObject>(nullptr));
        Objects.back()->ID = ID;
        List.Add(Objects.back().get());
        Expected.append(Objects.back().get());
    }
    for (int I = 0; I < Expected.size(); ++I) {
        int Min = I;
        for (int J = I + 1; J < Expected.size(); ++J)
            if (Expected.at(J)->ID <= Expected.at(Min)->ID)
                Min = J;
        Expected.swapItemsAt(I, Min);
    }
    SortByID(List);
    // Pointers are compared, so objects with equal IDs must end in exactly the selection sort's
    // order.
    QCOMPARE(QList<TQVRNamedObject *>(List.begin(), List.end()), Expected);
}

QTEST_GUILESS_MAIN(TestModelLookups)
#include "tst_modellookups.moc"
