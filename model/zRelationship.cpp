/*
 * A foreign-key relationship joins a parent and a child entity through a list of pairs, each pair
 * holding a parent key attribute ID and a child foreign-key attribute ID. An end may be an alias,
 * which is resolved one step to an entity of the owner list. The pair IDs are looked up in the
 * resolved entities' attribute lists to give attributes and column names. Deleting a pair can also
 * delete the child attribute when no other pair of any child relationship of that entity uses it.
 * Validation checks the relationship against the database settings and may reset the update and
 * delete rules. Pairs and the foreign-key constraint are written to and read from nested XML
 * elements.
 */
#include "zRelationship.h"

#include "zAttribute.h"
#include "zDatabaseSettings.h"
#include "zDatatype.h"
#include "zERDUtils.h"
#include "zEntity.h"
#include "zModelXML.h"
#include "zXMLUtils.h"

QVR_CLASS_IMPL(TQVRPair, TQVRDatabaseObject)
QVR_CLASS_IMPL(TQVRRelationship, TQVRConnection)

TQVRPair::TQVRPair(TQVRObject *Owner) : TQVRDatabaseObject(Owner)
{
}

QString TQVRPair::GetXML(const QString &) const
{
    // The tag passed in is ignored, so a pair is always written as a PAIR element.
    return TQVRDatabaseObject::GetXML(QStringLiteral("PAIR"));
}

void TQVRPair::AssignObject(const TQVRPersistent *Source, bool CopyList)
{
    TQVRDatabaseObject::AssignObject(Source, CopyList);
    // The base part is always assigned; the two IDs are copied only when Source is itself a pair.
    if (const auto *S = dynamic_cast<const TQVRPair *>(Source)) {
        KeyID = S->KeyID;
        ForeignKeyID = S->ForeignKeyID;
    }
}

void TQVRPair::WriteXMLContent(QString &Text) const
{
    TQVRDatabaseObject::WriteXMLContent(Text);
    Text += MakeXMLElement(QStringLiteral("KEYID"), QString::number(KeyID));
    Text += MakeXMLElement(QStringLiteral("FOREIGNKEYID"), QString::number(ForeignKeyID));
}

bool TQVRPair::LoadFromXML(const QString &Text)
{
    const bool Result = TQVRDatabaseObject::LoadFromXML(Text);
    // The IDs are read from the same text whatever the base load returned, and the base result is
    // what the caller gets.
    const TQVRModelXMLReader R(Text);
    KeyID = R.Integer(QStringLiteral("KEYID"), QString());
    ForeignKeyID = R.Integer(QStringLiteral("FOREIGNKEYID"), QString());
    return Result;
}

// ---------------------------------------------------------------------------------------------

TQVRRelationship::TQVRRelationship(TQVRObject *Owner)
    : TQVRConnection(Owner),
      FKConstraint(std::make_unique<TQVRConstraint>(this)),
      Pairs(std::make_unique<TQVRDatabaseObjectsList>())
{
    Kind = okRelationship;
    UseNameTemplate = true;
    // The foreign-key constraint owned by each relationship has the fixed ID 1 and is always a
    // table-level foreign key.
    FKConstraint->SetID(1);
    FKConstraint->Level = clTableConstraint;
    FKConstraint->Type = ctForeignKey;
}

TQVRRelationship::~TQVRRelationship()
{
    // The pair objects are released through FreeAll before the list that holds them is destroyed
    // with the relationship.
    Pairs->FreeAll();
}

TQVREntity *TQVRRelationship::EntityAt(const TQVRNamedObject *End) const
{
    if (!End)
        return nullptr;
    // An end that is itself an entity is returned as is; only other objects are treated as
    // aliases.
    if (auto *E = dynamic_cast<TQVREntity *>(const_cast<TQVRNamedObject *>(End)))
        return E;
    // An alias stands for the entity whose ID it carries; one step only, so alias chains and
    // cycles end here.
    const auto *List = dynamic_cast<const TQVRNamedObjectsList *>(Owner);
    // A negative AOID, or an owner that is not a named-objects list, leaves the alias unresolved,
    // so the caller gets null.
    if (End->AOID < 0 || !List)
        return nullptr;
    return dynamic_cast<TQVREntity *>(List->FindByID(End->AOID));
}

TQVREntity *TQVRRelationship::GetParentEntity() const
{
    return EntityAt(GetParentObject());
}

TQVREntity *TQVRRelationship::GetChildEntity() const
{
    return EntityAt(GetChildObject());
}

TQVRAttribute *TQVRRelationship::GetParentAttribute(qint32 ID) const
{
    const TQVREntity *E = GetParentEntity();
    // Null when the end does not resolve to an entity or when no attribute of that entity has the
    // ID.
    return E ? dynamic_cast<TQVRAttribute *>(E->Attributes->FindByID(ID)) : nullptr;
}

TQVRAttribute *TQVRRelationship::GetChildAttribute(qint32 ID) const
{
    const TQVREntity *E = GetChildEntity();
    return E ? dynamic_cast<TQVRAttribute *>(E->Attributes->FindByID(ID)) : nullptr;
}

void TQVRRelationship::GetParentAttributes(QList<TQVRAttribute *> &List) const
{
    // Pairs whose attribute cannot be found are skipped, so the list can be shorter than Pairs.
    // Attributes are appended to what List already holds.
    for (int I = 0; I < Pairs->Count(); ++I)
        if (TQVRAttribute *A = GetParentAttribute(Pair(I)->KeyID))
            List.append(A);
}

void TQVRRelationship::GetChildAttributes(QList<TQVRAttribute *> &List) const
{
    for (int I = 0; I < Pairs->Count(); ++I)
        if (TQVRAttribute *A = GetChildAttribute(Pair(I)->ForeignKeyID))
            List.append(A);
}

QString TQVRRelationship::GetParentColumnNames(bool Quoted) const
{
    QList<TQVRAttribute *> List;
    GetParentAttributes(List);
    QStringList Names;
    for (const TQVRAttribute *A : List)
        Names.append(Quoted ? A->GetQuotedQualifiedName() : A->GetName());
    // Names are joined by a bare comma, e.g. attributes ID and CODE give "ID,CODE".
    return Names.join(QLatin1Char(','));
}

QString TQVRRelationship::GetChildColumnNames() const
{
    QList<TQVRAttribute *> List;
    GetChildAttributes(List);
    QStringList Names;
    for (const TQVRAttribute *A : List)
        Names.append(A->GetName());
    return Names.join(QLatin1Char(','));
}

TQVRPair *TQVRRelationship::AddPair(qint32 KeyID, qint32 ForeignKeyID)
{
    // The relationship owns the new pair. Changed is called so that the modification is reported
    // like any other edit.
    auto *P = new TQVRPair(this);
    P->KeyID = KeyID;
    P->ForeignKeyID = ForeignKeyID;
    Pairs->Add(P);
    Changed();
    return P;
}

bool TQVRRelationship::ShouldDeleteFKAttribute(const TQVRAttribute *Attribute) const
{
    // A primary key attribute of the child is never deleted, even when no other pair uses it.
    if (Attribute->IsPrimaryKey())
        return false;
    // This relationship's own pairs are counted from its list, so the answer is the same while
    // the model is removing the relationship (it has then already left the model's list).
    int References = 0;
    for (int I = 0; I < Pairs->Count(); ++I)
        if (Pair(I)->ForeignKeyID == Attribute->ID)
            ++References;
    const TQVREntity *E = Attribute->GetEntity();
    // When the root owner is not a named-objects list, only this relationship's own pairs are
    // counted.
    const auto *Model = dynamic_cast<const TQVRNamedObjectsList *>(GetRootOwner());
    if (E && Model) {
        TQVRNamedObjectsList Others;
        FindChildRelationships(E->ID, Model, Others);
        for (const TQVRNamedObject *O : Others) {
            if (O == this)
                continue;
            // The static cast requires each object that FindChildRelationships puts in Others to
            // be a relationship.
            const auto *R = static_cast<const TQVRRelationship *>(O);
            for (int I = 0; I < R->Pairs->Count(); ++I)
                if (R->Pair(I)->ForeignKeyID == Attribute->ID && R->GetChildEntity() == E)
                    ++References;
        }
    }
    // Deletion only when at most one reference is found. Example: an attribute used by one pair
    // here and one pair of another child relationship of the same entity counts 2 and is kept.
    return References < 2;
}

bool TQVRRelationship::DeletePair(TQVRPair *P)
{
    bool Deleted = false;
    // The child attribute is deleted only when it is found and no other pair still needs it. The
    // pair itself is removed either way.
    if (TQVRAttribute *A = GetChildAttribute(P->ForeignKeyID); A && ShouldDeleteFKAttribute(A)) {
        TQVREntity *Child = A->GetEntity();
        // The callback is called before the attribute is removed, so a handler still sees it in
        // the child entity.
        if (OnDeleteFKAttribute)
            OnDeleteFKAttribute(Child);
        Child->Attributes->DeleteObject(A);
        Deleted = true;
    }
    Pairs->DeleteObject(P);
    Changed();
    // True only when the foreign-key attribute was deleted as well, not merely the pair.
    return Deleted;
}

void TQVRRelationship::DeleteAllPairs()
{
    // Walks backwards so that removing a pair does not shift the indexes still to visit. The
    // bounds check skips indexes that are gone if one deletion removed more than one pair.
    for (int I = Pairs->Count() - 1; I >= 0; --I)
        if (I < Pairs->Count())
            DeletePair(Pair(I));
}

QString TQVRRelationship::GetPropertyValue(const QString &P) const
{
    // Both ends are resolved on every call, whichever property is asked for.
    const TQVREntity *Parent = GetParentEntity();
    const TQVREntity *Child = GetChildEntity();
    if (SameText(P, QStringLiteral("FKConstraintName")))
        return FKConstraint->GetName();
    if (SameText(P, QStringLiteral("NameTemplate")))
        return NameTemplate;
    if (SameText(P, QStringLiteral("Parent")))
        return Parent ? Parent->GetName() : QString();
    if (SameText(P, QStringLiteral("Child")))
        return Child ? Child->GetName() : QString();
    if (SameText(P, QStringLiteral("ParentColumns")))
        return GetParentColumnNames(false);
    if (SameText(P, QStringLiteral("ChildColumns")))
        return GetChildColumnNames();
    if (SameText(P, QStringLiteral("Cardinality")))
        return EnumName(CardinalityNames, Cardinality);
    if (SameText(P, QStringLiteral("RelationshipType")))
        return EnumName(RelationshipTypeNames, RelationshipType);
    // Example: parent ORDERS with key columns ID and CODE gives "ORDERS (ID,CODE)". An unresolved
    // parent gives " (...)" with an empty name.
    if (SameText(P, QStringLiteral("parentwithcolumns")))
        return (Parent ? Parent->GetName() : QString()) + QStringLiteral(" (") + GetParentColumnNames(false)
               + QLatin1Char(')');
    if (SameText(P, QStringLiteral("childwithcolumns")))
        return (Child ? Child->GetName() : QString()) + QStringLiteral(" (") + GetChildColumnNames() + QLatin1Char(')');
    if (SameText(P, QStringLiteral("updaterule")))
        return EnumName(RefIntActionNames, UpdateRule);
    if (SameText(P, QStringLiteral("deleterule")))
        return EnumName(RefIntActionNames, DeleteRule);
    return TQVRConnection::GetPropertyValue(P);
}

void TQVRRelationship::SetPropertyValue(const QString &P, const QString &Value)
{
    // Only NameTemplate is handled here; it goes through SetNameTemplate rather than a plain
    // assignment.
    if (SameText(P, QStringLiteral("NameTemplate")))
        SetNameTemplate(Value);
    else
        TQVRConnection::SetPropertyValue(P, Value);
}

void TQVRRelationship::AssignObject(const TQVRPersistent *Source, bool CopyList)
{
    TQVRConnection::AssignObject(Source, CopyList);
    const auto *S = dynamic_cast<const TQVRRelationship *>(Source);
    // Returns after the base assignment when Source is not a relationship, or when it is this
    // object, which would otherwise copy its own pair list while it grows.
    if (!S || S == this)
        return;
    Cardinality = S->Cardinality;
    RelationshipType = S->RelationshipType;
    MandatoryParent = S->MandatoryParent;
    ParentPhrase = S->ParentPhrase;
    ChildPhrase = S->ChildPhrase;
    UpdateRule = S->UpdateRule;
    DeleteRule = S->DeleteRule;
    // Copies of the source pairs are appended to the pairs this relationship already holds. Each
    // pair is added to the list before its values are assigned.
    for (int I = 0; I < S->Pairs->Count(); ++I) {
        auto *P = new TQVRPair(this);
        Pairs->Add(P);
        P->AssignObject(S->Pair(I), false);
    }
    FKConstraint->AssignObject(S->FKConstraint.get(), false);
}

namespace {

// Lengths are texts of the data types; two whole numbers compare as numbers, so "10" is not
// shorter than "9", anything else as text.
bool IsShorter(const QString &Child, const QString &Parent)
{
    bool ChildNumeric = false;
    bool ParentNumeric = false;
    const qlonglong C = Child.toLongLong(&ChildNumeric);
    const qlonglong P = Parent.toLongLong(&ParentNumeric);
    // Example: "8" and "10" are both whole numbers, and 8 < 10 gives true. "10,2" against "9"
    // falls back to text comparison, where "1" sorts before "9" and also gives true.
    if (ChildNumeric && ParentNumeric)
        return C < P;
    return Child < Parent;
}

} // namespace

void TQVRRelationship::ValidatePairTypes(int I, const QList<TQVRAttribute *> &Parents,
                                         const QList<TQVRAttribute *> &Children, const TProblemEvent &OnProblem)
{
    if (I >= Parents.size() || I >= Children.size())
        return;
    const TQVRAttribute *Parent = Parents.at(I);
    const TQVRAttribute *Child = Children.at(I);
    const TDataTypeGroup ParentGroup = Parent->DataType->GetTypeGroup();
    const TDataTypeGroup ChildGroup = Child->DataType->GetTypeGroup();
    // An autonumber parent accepts a child of any type group; any other parent needs the same
    // group in the child.
    if (ParentGroup != dtgAutonumber && ParentGroup != ChildGroup)
        ReportProblem(psWarning,
                      QStringLiteral("Child attribute \"%1\" data type not consistent with parent attribute \"%2\" data type.")
                          .arg(Child->GetName(), Parent->GetName()),
                      OnProblem);
    // A length of "0" on either side turns off the length check, as does a difference in group.
    if (ParentGroup == ChildGroup && Parent->DataType->Length != QLatin1String("0")
        && Child->DataType->Length != QLatin1String("0") && IsShorter(Child->DataType->Length, Parent->DataType->Length))
        ReportProblem(psWarning,
                      QStringLiteral("Child attribute \"%1\" data type length is lower than parent attribute \"%2\" data type length.")
                          .arg(Child->GetName(), Parent->GetName()),
                      OnProblem);
}

bool TQVRRelationship::Validate(const TProblemEvent &OnProblem)
{
    const TQVRDatabaseSettings *S = GetDatabaseSettings();
    CheckName(GetName(), QStringLiteral("Relationship name"), nullptr, -1, OnProblem, false, false);
    // A missing end reports an error and stops validation there. The method still returns true.
    if (!GetParentObject()) {
        ReportProblem(psError,
                      QStringLiteral("Unable to find parent object with id \"%1\". Connection removed.").arg(ParentObjectID),
                      OnProblem);
        return true;
    }
    if (!GetChildObject()) {
        ReportProblem(psError,
                      QStringLiteral("Unable to find child object with id \"%1\". Connection removed.").arg(ChildObjectID),
                      OnProblem);
        return true;
    }
    const TQVREntity *Parent = GetParentEntity();
    if (!Parent) {
        ReportProblem(psError, QStringLiteral("Unable to find parent entity. Relationship removed."), OnProblem);
        return true;
    }
    if (!GetChildEntity()) {
        ReportProblem(psError, QStringLiteral("Unable to find child entity. Relationship removed."), OnProblem);
        return true;
    }
    if (Pairs->Count() == 0)
        ReportProblem(psWarning, QStringLiteral("Relationship has no linked attributes."), OnProblem);
    QList<TQVRAttribute *> Parents;
    QList<TQVRAttribute *> Children;
    GetParentAttributes(Parents);
    GetChildAttributes(Children);
    // Every child foreign-key attribute that allows null is reported when the parent is mandatory.
    if (MandatoryParent)
        for (const TQVRAttribute *C : Children)
            if (!C->IsNotNull())
                ReportProblem(psWarning,
                              QStringLiteral("Relationship has a cardinality of exactly one, yet foreign key \"%1\" allows null values.")
                                  .arg(C->GetName()),
                              OnProblem);
    // Without settings, referential integrity is treated as enabled, so the rule checks below
    // still run.
    const bool RefInt = !S || S->enablerefint;
    if (RefInt) {
        for (const TQVRAttribute *C : Children) {
            // Only one of the two rules can match for an attribute, since DeleteRule has a single
            // value.
            if (DeleteRule == riaSetDefault && C->GetDefaultValue().trimmed().isEmpty())
                ReportProblem(psError,
                              QStringLiteral("Delete rule is \"set default\" but foreign key \"%1\" has no default specified.")
                                  .arg(C->GetName()),
                              OnProblem);
            else if (DeleteRule == riaSetNull && C->IsNotNull())
                ReportProblem(psError,
                              QStringLiteral("Delete rule is \"set null\" but foreign key \"%1\" is required (not null).")
                                  .arg(C->GetName()),
                              OnProblem);
        }
    }
    // Each pair is checked in its own try, so one failure does not stop the remaining pairs.
    for (int I = 0; I < Pairs->Count(); ++I) {
        try {
            ValidatePairTypes(I, Parents, Children, OnProblem);
        } catch (...) {
            // One pair's failure does not keep the others from being checked.
        }
    }
    // A rule that is not in the settings' supported set is reported and reset to riaNone. Without
    // settings, both rules stay as they are.
    if (S && RefInt) {
        if (S->refintonupdate.count(UpdateRule) == 0) {
            ReportProblem(psError, QStringLiteral("Update rule action not supported. Set to default."), OnProblem);
            UpdateRule = riaNone;
        }
        if (S->refintondelete.count(DeleteRule) == 0) {
            ReportProblem(psError, QStringLiteral("Delete rule action not supported. Set to default."), OnProblem);
            DeleteRule = riaNone;
        }
    } else if (S) {
        const QString Text =
            QStringLiteral("Referential integrity is not supported by the target DBMS. Update/delete rule will be removed.");
        if (UpdateRule != riaNone) {
            UpdateRule = riaNone;
            ReportProblem(psWarning, Text, OnProblem);
        }
        if (DeleteRule != riaNone) {
            DeleteRule = riaNone;
            ReportProblem(psWarning, Text, OnProblem);
        }
    }
    // When the settings do not allow foreign-key constraint names, the constraint's name template
    // is cleared during validation.
    if (S && !S->enablefkconstraintnames)
        FKConstraint->NameTemplate.clear();
    if (S && S->fkonlytopk) {
        const TQVRAttributeIDs &Key = Parent->PKConstraint->AttributeIDs;
        // The pairs must match the parent's primary key in count and in order. Example: key
        // attributes 3,5 with pair KeyIDs 5,3 is an error.
        bool Same = Key.Count() == Pairs->Count();
        for (int I = 0; Same && I < Pairs->Count(); ++I)
            Same = Key.Strings.at(I) == QString::number(Pair(I)->KeyID);
        if (!Same)
            ReportProblem(psError,
                          QStringLiteral("The parent attributes of a relationship do not correspond to the primary key of the parent."),
                          OnProblem);
    }
    // The constraint's own result is not used; its problems are reported through OnProblem.
    FKConstraint->Validate(OnProblem);
    return true;
}

void TQVRRelationship::WriteXMLContent(QString &Text) const
{
    TQVRConnection::WriteXMLContent(Text);
    Text += MakeXMLElement(QStringLiteral("CARDINALITY"), QString::number(Cardinality));
    Text += MakeXMLElement(QStringLiteral("RELTYPE"), QString::number(RelationshipType));
    Text += MakeXMLElement(QStringLiteral("MANDATORYPARENT"), BoolToDigit(MandatoryParent));
    // Empty phrases are left out of the XML; loading reads the missing element back through
    // R.Value.
    if (!ParentPhrase.isEmpty())
        Text += MakeXMLElement(QStringLiteral("PARENTPHRASE"), ParentPhrase);
    if (!ChildPhrase.isEmpty())
        Text += MakeXMLElement(QStringLiteral("CHILDPHRASE"), ChildPhrase);
    Text += MakeXMLElement(QStringLiteral("UPDATERULE"), QString::number(UpdateRule));
    Text += MakeXMLElement(QStringLiteral("DELETERULE"), QString::number(DeleteRule));
    Text += FKConstraint->GetXML(QStringLiteral("CONSTRAINT"));
    // The foreign-key constraint is written as a CONSTRAINT element and the pairs inside a PAIRS
    // element.
    Text += Pairs->GetXML(&TQVRNamedObject::ClassInfo, QStringLiteral("PAIRS"));
}

bool TQVRRelationship::LoadFromXML(const QString &Text)
{
    const bool Result = TQVRConnection::LoadFromXML(Text);
    const TQVRModelXMLReader R(Text);
    Cardinality = TCardinality(R.Enum(QStringLiteral("CARDINALITY"), 5));
    RelationshipType = TRelationshipType(R.Enum(QStringLiteral("RELTYPE"), 4));
    UpdateRule = TRefIntAction(R.Enum(QStringLiteral("UPDATERULE"), 5));
    DeleteRule = TRefIntAction(R.Enum(QStringLiteral("DELETERULE"), 5));
    MandatoryParent = R.Flag(QStringLiteral("MANDATORYPARENT"));
    ParentPhrase = R.Value(QStringLiteral("PARENTPHRASE"));
    ChildPhrase = R.Value(QStringLiteral("CHILDPHRASE"));
    // The constraint is loaded with its type and level forced to a table-level foreign key, as in
    // the constructor.
    FKConstraint->LoadAs(R.Element(QStringLiteral("CONSTRAINT")), ctForeignKey, clTableConstraint);
    // Existing pairs are freed first, so loading replaces the list rather than adding to it. Each
    // new pair is in the list before its own XML is read.
    Pairs->FreeAll();
    ForEachXMLElement(QStringLiteral("PAIR"), R.Element(QStringLiteral("PAIRS")), [this](const QString &PairText) {
        auto *P = new TQVRPair(this);
        Pairs->Add(P);
        P->LoadFromXML(PairText);
    });
    return Result;
}
