/*
 * Holds a model's top-level objects and keeps them working together. AddObject creates each
 * object, gives it a unique name and ID when asked, and hooks its change, name and child events to
 * the dictionary's own callbacks. ObjectDeleted cuts a relationship's foreign key out of every
 * entity. FindSameObject maps an object of another model onto this one, and the typed getters
 * gather objects by class in ID order. Connections are looked up through an index that is extended
 * lazily and rebuilt when the structure version changes. The model is saved to XML and loaded
 * back, and FLoading silences name relays and pair cleanup while a model is read or freed.
 */
#include "zDataDictionary.h"

#include "zAttribute.h"
#include "zConnection.h"
#include "zDataTypeList.h"
#include "zDatabaseSettings.h"
#include "zDatatype.h"
#include "zDomain.h"
#include "zERDUtils.h"
#include "zEntity.h"
#include "zGroupbox.h"
#include "zIndex.h"
#include "zIniFile.h"
#include "zProcedure.h"
#include "zQVRException.h"
#include "zSequence.h"
#include "zSubCategory.h"
#include "zSubCategoryConnection.h"
#include "zTextArea.h"
#include "zTrigger.h"
#include "zUserDefinedProperty.h"
#include "zView.h"
#include "zXMLUtils.h"

#include <QFileInfo>
#include <QSet>

QVR_CLASS_IMPL(TQVRPackage, TQVRNamedObject)
QVR_CLASS_IMPL(TQVRPackagesList, TQVRNamedObjectsList)
QVR_CLASS_IMPL(TQVRDataDictionary, TQVRDatabaseObjectsList)

TQVRPackagesList::~TQVRPackagesList()
{
    FreeAll();
}

TQVRPackage *TQVRPackagesList::FindPackage(const QString &Name) const
{
    // Null when no package has the name or the object found is not a package.
    return dynamic_cast<TQVRPackage *>(FindByName(Name));
}

namespace {

// Tag of the block that encloses the whole model, written by SaveModelToXML and sought by
// LoadModelFromXML.
const QString ModelTag = QStringLiteral("DATADICTIONARY");

// The kinds that live in the model's top list; a top-level block of any other tag is skipped.
const TObjectKind TopLevelKinds[] = {okEntity,   okTextArea,      okSubCategory,
                                     okRelationship, okDomain,    okGroupbox,
                                     okSequence, okSubCategoryConnection, okStamp,
                                     okProcedure, okView,         okUserDefinedProperty};

// Linear scan with an exact comparison; the loader upper-cases each tag before asking, and okNone
// makes it skip the block.
TObjectKind TopLevelKindOfTag(const QString &Tag)
{
    for (const TObjectKind K : TopLevelKinds)
        if (Tag == QLatin1String(KindTags[K]))
            return K;
    return okNone;
}

} // namespace

// The settings are loaded for the given target ID before its data types are looked for.
TQVRDataDictionary::TQVRDataDictionary(const QString &DBID)
    : DatabaseSettings(std::make_unique<TQVRDatabaseSettings>()),
      DataTypes(std::make_unique<TQVRDataTypeList>()),
      Packages(std::make_unique<TQVRPackagesList>())
{
    DatabaseSettings->DBMSID = DBID;
    DatabaseSettings->Load();
    // A target without a data types file has no list; its types are then held unchecked.
    FHasDataTypes = QFileInfo(TQVRDataTypeList::FileNameOf(DBID)).isFile();
    if (FHasDataTypes)
        DataTypes->LoadForDBMS(DBID);
}

TQVRDataDictionary::~TQVRDataDictionary()
{
    // With FLoading set, ObjectDeleted skips pair cleanup and NameRelay skips the connection
    // refresh while the objects are freed.
    FLoading = true;
    FreeAll();
}

// Returns false and leaves Value untouched when no property has the key; otherwise the first
// property in list order with that key supplies the default.
bool TQVRDataDictionary::FindUserDefinedPropertyDefault(const QString &Key, QString &Value) const
{
    const TQVRUserDefinedProperty *P = FindUserDefinedProperty(Key);
    if (!P)
        return false;
    Value = P->DefaultValue;
    return true;
}

QString TQVRDataDictionary::GetDBMSID() const
{
    return DatabaseSettings->DBMSID;
}

// The lambdas capture this, so the callbacks relay into this dictionary for as long as the object
// keeps them.
void TQVRDataDictionary::HookObject(TQVRNamedObject *Object)
{
    Object->OnChange = [this](TQVRNamedObject *Sender) {
        if (OnObjectChanged)
            OnObjectChanged(Sender);
    };
    Object->OnNameChange = [this](TQVRNamedObject *Sender) { NameRelay(Sender); };
    if (auto *E = dynamic_cast<TQVREntity *>(Object)) {
        E->OnChildAdded = [this](TQVRNamedObject *Child) { DoObjectAdded(Child); };
        // This calls the base ObjectDeleted, so an entity's children get list bookkeeping but not
        // the relationship cleanup of the override.
        E->OnChildDeleted = [this](TQVRNamedObject *Child) { TQVRNamedObjectsList::ObjectDeleted(Child); };
    }
}

// Every connection touching a renamed entity, and a relationship's foreign key, re-announce their
// names, so anything shown from the entity's name can follow.
void TQVRDataDictionary::NameRelay(TQVRNamedObject *Object)
{
    if (OnObjectNameChanged)
        OnObjectNameChanged(Object);
    // While a model is read, names arrive before the connections that use them.
    if (FLoading || !dynamic_cast<TQVREntity *>(Object))
        return;
    TQVRNamedObjectsList Connections;
    FindConnectionsOf(Object->ID, this, Connections);
    for (TQVRNamedObject *C : Connections) {
        C->NameChanged();
        if (auto *R = dynamic_cast<TQVRRelationship *>(C))
            R->FKConstraint->NameChanged();
    }
}

// The loader passes Init false and takes the name and ID from XML. Either way the object is
// appended, hooked and announced.
TQVRNamedObject *TQVRDataDictionary::AddObject(TQVRNamedObjectClass Class, bool Init)
{
    TQVRNamedObject *Object = CreateNamedObject(Class, this);
    Add(Object);
    if (Init) {
        const auto *D = dynamic_cast<const TQVRDatabaseObject *>(Object);
        // The base for MakeUniqueName is the kind's noun, or empty for an object that is not a
        // database object.
        Object->SetName(MakeUniqueName(D ? QString::fromLatin1(KindNames[D->Kind]) : QString(), true, Object));
        Object->SetID(NextID());
        if (auto *S = dynamic_cast<TQVRSequence *>(Object))
            S->TakeDefaultCodes();
        else if (auto *V = dynamic_cast<TQVRView *>(Object))
            V->Code = QStringLiteral("CREATE VIEW %viewname% AS\r\n");
        else if (auto *P = dynamic_cast<TQVRProcedure *>(Object))
            P->Code = QStringLiteral("CREATE PROCEDURE %procname%\r\n");
    }
    // Hooked before it is announced, so a listener reacting to the addition already sees its
    // changes relayed.
    HookObject(Object);
    DoObjectAdded(Object);
    return Object;
}

void TQVRDataDictionary::DoObjectAdded(TQVRNamedObject *Object)
{
    if (OnObjectAdded)
        OnObjectAdded(Object);
}

// Base bookkeeping runs first; for a relationship its foreign key constraint is then taken off
// every entity's foreign key and all-constraint lists.
void TQVRDataDictionary::ObjectDeleted(TQVRNamedObject *Item)
{
    TQVRNamedObjectsList::ObjectDeleted(Item);
    auto *R = dynamic_cast<TQVRRelationship *>(Item);
    if (!R)
        return;
    // No entity may keep pointing at the foreign key that goes with the relationship.
    for (TQVRNamedObject *O : *this)
        if (auto *E = dynamic_cast<TQVREntity *>(O)) {
            E->FKConstraints->Remove(R->FKConstraint.get());
            E->AllConstraints->Remove(R->FKConstraint.get());
        }
    // SkipPairCleanup or loading leaves the pairs alone; only the constraint links are cut.
    if (SkipPairCleanup || FLoading)
        return;
    // Set just before DeleteAllPairs, so each entity that loses a foreign key attribute is
    // reported through the dictionary's own OnDeleteFKAttribute.
    R->OnDeleteFKAttribute = [this](TQVREntity *Entity) {
        if (OnDeleteFKAttribute)
            OnDeleteFKAttribute(Entity);
    };
    R->DeleteAllPairs();
}

// Recursive: a constraint goes through its entity's counterpart and that entity's constraints. A
// child of an entity goes through the counterpart entity's attributes, then indexes, then
// triggers. A pair goes through its relationship's counterpart. For example, a column of table 7
// is found by first finding table 7 here by ID.
TQVRNamedObject *TQVRDataDictionary::FindSameObject(const TQVRNamedObject *Object) const
{
    if (!Object)
        return nullptr;
    // Constraints are checked first and found through GetEntity rather than through Owner.
    if (const auto *C = dynamic_cast<const TQVRConstraint *>(Object)) {
        const TQVREntity *Entity = C->GetEntity();
        auto *Counterpart = Entity ? dynamic_cast<TQVREntity *>(FindSameObject(Entity)) : nullptr;
        return Counterpart ? Counterpart->GetAllConstraints()->FindSameObject(C) : nullptr;
    }
    if (const auto *Entity = dynamic_cast<const TQVREntity *>(Object->Owner)) {
        auto *Counterpart = dynamic_cast<TQVREntity *>(FindSameObject(Entity));
        if (!Counterpart)
            return nullptr;
        for (const TQVRDatabaseObjectsList *L :
             {Counterpart->Attributes.get(), Counterpart->Indexes.get(), Counterpart->Triggers.get()})
            if (TQVRNamedObject *Found = L->FindSameObject(Object))
                return Found;
        return nullptr;
    }
    if (dynamic_cast<const TQVRPair *>(Object)) {
        const auto *Relationship = dynamic_cast<const TQVRRelationship *>(Object->Owner);
        auto *Counterpart = Relationship ? dynamic_cast<TQVRRelationship *>(FindSameObject(Relationship)) : nullptr;
        return Counterpart ? Counterpart->Pairs->FindSameObject(Object) : nullptr;
    }
    // The model keeps its objects in ID order, so the look-up by ID finds the candidate.
    TQVRNamedObject *Candidate = FindByID(Object->ID);
    // The class must match exactly, not merely inherit; otherwise the base list's own search
    // decides.
    if (Candidate && Candidate->ClassType() == Object->ClassType())
        return Candidate;
    return TQVRDatabaseObjectsList::FindSameObject(Object);
}

// Appends without clearing; the static_cast holds because GetEntities collects entities only.
void TQVRDataDictionary::EntitiesByID(QList<TQVREntity *> &Entities) const
{
    TQVRNamedObjectsList List;
    GetEntities(List);
    for (TQVRNamedObject *O : List)
        Entities.append(static_cast<TQVREntity *>(O));
}

// Mixed case changes nothing. Otherwise columns, triggers, indexes and table constraints get both
// name and name template converted, while column, primary and foreign key constraints get only
// their templates.
void TQVRDataDictionary::ApplyCaseMode(TCaseMode Mode)
{
    TQVRDatabaseObjectsList::ApplyCaseMode(Mode);
    if (Mode == cmMixedCase)
        return;
    const auto Convert = [Mode](TQVRNamedObject *O) {
        O->SetName(ConvertCase(Mode, O->GetName()));
        O->SetNameTemplate(ConvertCase(Mode, O->NameTemplate));
    };
    const auto ConvertTemplate = [Mode](TQVRNamedObject *O) { O->SetNameTemplate(ConvertCase(Mode, O->NameTemplate)); };
    TQVRNamedObjectsList Objects;
    GetAllAttributes(Objects);
    for (TQVRNamedObject *O : Objects) {
        Convert(O);
        auto *A = static_cast<TQVRAttribute *>(O);
        ConvertTemplate(A->CheckConstraint.get());
        ConvertTemplate(A->NotNullConstraint.get());
        ConvertTemplate(A->DefaultConstraint.get());
    }
    Objects.Clear();
    GetAllTriggers(Objects);
    GetAllIndexes(Objects);
    GetAllTableConstraints(Objects);
    for (TQVRNamedObject *O : Objects)
        Convert(O);
    QList<TQVREntity *> Entities;
    EntitiesByID(Entities);
    for (TQVREntity *E : Entities)
        ConvertTemplate(E->PKConstraint.get());
    Objects.Clear();
    GetRelationships(Objects);
    for (TQVRNamedObject *O : Objects)
        ConvertTemplate(static_cast<TQVRRelationship *>(O)->FKConstraint.get());
}

namespace {

// Null-safe, and a subclass also matches, since InheritsFrom is used rather than an exact class
// test.
template <class T>
T *OfClass(TQVRNamedObject *O)
{
    return O && O->InheritsFrom(&T::ClassInfo) ? static_cast<T *>(O) : nullptr;
}

} // namespace

// Looks up by qualified name; null when the object found is not an entity.
TQVREntity *TQVRDataDictionary::FindEntity(const QString &Name) const
{
    return OfClass<TQVREntity>(FindByQualifiedName(Name));
}

TQVRProcedure *TQVRDataDictionary::FindProcedure(const QString &Name) const
{
    return OfClass<TQVRProcedure>(FindByQualifiedName(Name));
}

TQVRDomain *TQVRDataDictionary::FindDomain(const QString &Name) const
{
    return OfClass<TQVRDomain>(FindByQualifiedName(Name));
}

TQVRRelationship *TQVRDataDictionary::FindRelationship(const QString &Name) const
{
    return OfClass<TQVRRelationship>(FindByQualifiedName(Name));
}

// Unlike FindDomain, matches the plain name among domains only.
TQVRDomain *TQVRDataDictionary::FindDomainByName(const QString &Name) const
{
    return static_cast<TQVRDomain *>(FindByNameOfClass(&TQVRDomain::ClassInfo, Name));
}

// Linear scan with an exact key comparison; the first match in list order wins.
TQVRUserDefinedProperty *TQVRDataDictionary::FindUserDefinedProperty(const QString &Key) const
{
    for (TQVRNamedObject *O : *this)
        if (auto *P = dynamic_cast<TQVRUserDefinedProperty *>(O); P && P->GetPropertyKey() == Key)
            return P;
    return nullptr;
}

namespace {

// Appends to Target and then sorts all of Target by ID, including anything it already held.
void CollectSorted(const TQVRNamedObjectsList *List, TQVRNamedObjectClass Class, TQVRNamedObjectsList &Target)
{
    FillListOfClass(*List, Class, Target);
    SortByID(Target);
}

} // namespace

void TQVRDataDictionary::GetEntities(TQVRNamedObjectsList &Target) const
{
    CollectSorted(this, &TQVREntity::ClassInfo, Target);
}

void TQVRDataDictionary::GetRelationships(TQVRNamedObjectsList &Target) const
{
    CollectSorted(this, &TQVRRelationship::ClassInfo, Target);
}

void TQVRDataDictionary::GetDomains(TQVRNamedObjectsList &Target) const
{
    CollectSorted(this, &TQVRDomain::ClassInfo, Target);
}

void TQVRDataDictionary::GetViews(TQVRNamedObjectsList &Target) const
{
    CollectSorted(this, &TQVRView::ClassInfo, Target);
}

void TQVRDataDictionary::GetProcedures(TQVRNamedObjectsList &Target) const
{
    CollectSorted(this, &TQVRProcedure::ClassInfo, Target);
}

void TQVRDataDictionary::GetUserDefinedProperties(TQVRNamedObjectsList &Target) const
{
    CollectSorted(this, &TQVRUserDefinedProperty::ClassInfo, Target);
}

// Gathered in top-list order, not by entity ID as the trigger, index and constraint getters are.
void TQVRDataDictionary::GetAllAttributes(TQVRNamedObjectsList &Target) const
{
    for (TQVRNamedObject *O : *this)
        if (auto *E = dynamic_cast<TQVREntity *>(O))
            for (TQVRNamedObject *A : *E->Attributes)
                Target.Add(A);
}

void TQVRDataDictionary::GetAllTriggers(TQVRNamedObjectsList &Target) const
{
    QList<TQVREntity *> Entities;
    EntitiesByID(Entities);
    for (TQVREntity *E : Entities)
        for (TQVRNamedObject *T : *E->Triggers)
            Target.Add(T);
}

void TQVRDataDictionary::GetAllIndexes(TQVRNamedObjectsList &Target) const
{
    QList<TQVREntity *> Entities;
    EntitiesByID(Entities);
    for (TQVREntity *E : Entities)
        for (TQVRNamedObject *I : *E->Indexes)
            Target.Add(I);
}

void TQVRDataDictionary::GetAllTableConstraints(TQVRNamedObjectsList &Target) const
{
    QList<TQVREntity *> Entities;
    EntitiesByID(Entities);
    for (TQVREntity *E : Entities)
        for (TQVRNamedObject *C : *E->GetAllConstraints())
            Target.Add(C);
}

// Unlike the other getters, Target is cleared first; returns whether any foreign key was found.
bool TQVRDataDictionary::GetForeignKeyConstraints(TQVRNamedObjectsList &Target) const
{
    Target.Clear();
    TQVRNamedObjectsList All;
    GetAllTableConstraints(All);
    for (TQVRNamedObject *O : All)
        if (static_cast<TQVRConstraint *>(O)->Type == ctForeignKey)
            Target.Add(O);
    return Target.Count() > 0;
}

// An object for which GetConnectedIDs fails is not a connection and is never filed.
void TQVRDataDictionary::FileConnection(TQVRNamedObject *Connection, int Position) const
{
    TFiledEnds Ends;
    Ends.Position = Position;
    if (!Connection->GetConnectedIDs(Ends.ParentID, Ends.ChildID))
        return;
    // The ends go in before the lists, because Insert reads the stored positions of the items
    // already filed.
    FFiledEnds.insert(Connection, Ends);
    // Each list stays in list order; connections mostly arrive at the end.
    const auto Insert = [this](QList<TQVRNamedObject *> &List, TQVRNamedObject *Item, int At) {
        // Scans back from the end to keep the list sorted by position: with positions [2,5,9],
        // inserting 6 stops after 9 and gives [2,5,6,9].
        qsizetype I = List.size();
        while (I > 0 && FFiledEnds.value(List.at(I - 1)).Position > At)
            --I;
        List.insert(I, Item);
    };
    Insert(FByParent[Ends.ParentID], Connection, Position);
    Insert(FByChild[Ends.ChildID], Connection, Position);
    Insert(FByEither[Ends.ParentID], Connection, Position);
    // A connection from an object to itself is filed once under that ID, so a look-up returns it
    // once.
    if (Ends.ChildID != Ends.ParentID)
        Insert(FByEither[Ends.ChildID], Connection, Position);
}

// Does nothing for a connection that was never filed; an emptied list is dropped so the maps hold
// only IDs that have connections.
void TQVRDataDictionary::UnfileConnection(TQVRNamedObject *Connection) const
{
    const auto Found = FFiledEnds.constFind(Connection);
    if (Found == FFiledEnds.constEnd())
        return;
    const TFiledEnds Ends = *Found;
    FFiledEnds.erase(Found);
    const auto Take = [Connection](QHash<qint32, QList<TQVRNamedObject *>> &Index, qint32 ID) {
        const auto List = Index.find(ID);
        if (List == Index.end())
            return;
        List->removeOne(Connection);
        if (List->isEmpty())
            Index.erase(List);
    };
    Take(FByParent, Ends.ParentID);
    Take(FByChild, Ends.ChildID);
    Take(FByEither, Ends.ParentID);
    if (Ends.ChildID != Ends.ParentID)
        Take(FByEither, Ends.ChildID);
}

// The members are updated from a const method. A changed structure version, or fewer objects than
// were indexed, forces a full rebuild. Otherwise only the tail is filed: with 10 indexed and 12
// present, items 10 and 11 are added at positions 10 and 11.
void TQVRDataDictionary::UpdateConnectionIndex() const
{
    if (FIndexVersion != StructureVersion() || FIndexedCount > Count()) {
        FFiledEnds.clear();
        FByParent.clear();
        FByChild.clear();
        FByEither.clear();
        FIndexedCount = 0;
        FIndexVersion = StructureVersion();
    }
    for (; FIndexedCount < Count(); ++FIndexedCount)
        FileConnection(Items(FIndexedCount), FIndexedCount);
}

void TQVRDataDictionary::ConnectionEndsChanged(TQVRNamedObject *Connection)
{
    // Only a connection already filed needs moving; one in the unfiled tail is filed with its
    // new ends when the look-up next catches up.
    if (FIndexVersion != StructureVersion())
        return;
    const auto Found = FFiledEnds.constFind(Connection);
    if (Found == FFiledEnds.constEnd())
        return;
    // The old position is kept, so the connection stays in the same place within each list.
    const int Position = Found->Position;
    UnfileConnection(Connection);
    FileConnection(Connection, Position);
}

// Results are appended in list order; an ID without connections adds nothing.
void TQVRDataDictionary::ConnectionsAt(qint32 ID, bool AsParent, bool AsChild, TQVRNamedObjectsList &Target,
                                       bool RelationshipsOnly) const
{
    UpdateConnectionIndex();
    // Both flags give FByEither and AsParent alone gives FByParent; any other combination,
    // including neither, reads FByChild.
    const QHash<qint32, QList<TQVRNamedObject *>> &Index = AsParent && AsChild ? FByEither : (AsParent ? FByParent : FByChild);
    const auto Found = Index.constFind(ID);
    if (Found == Index.constEnd())
        return;
    for (TQVRNamedObject *O : *Found)
        if (!RelationshipsOnly || O->InheritsFrom(&TQVRRelationship::ClassInfo))
            Target.Add(O);
}

// LASTID is written before the objects, each object in list order, all inside the model block.
QString TQVRDataDictionary::SaveModelToXML() const
{
    // The block is written straight into one text: a large model's text would otherwise be
    // copied whole once more at the end, into memory fresh from the system.
    QString Text = XMLBlockOpening(ModelTag);
    Text += MakeXMLElement(QStringLiteral("LASTID"), QString::number(LastID));
    for (const TQVRNamedObject *O : *this)
        Text += O->GetXML(QString());
    Text += XMLBlockClosing(ModelTag);
    return Text;
}

// A column's domain may come after the column's table in the text: its ID is kept as read and
// dropped here only when no domain has it. The column's type, check and default are its own as
// written, so the domain is not applied again.
void TQVRDataDictionary::ResolveReferences()
{
    for (TQVRNamedObject *O : *this)
        if (const auto *E = dynamic_cast<TQVREntity *>(O))
            for (TQVRNamedObject *Child : *E->Attributes) {
                auto *A = static_cast<TQVRAttribute *>(Child);
                // An ID that names no object, or an object that is not a domain, is dropped to -1.
                if (A->DomainID != -1 && !dynamic_cast<TQVRDomain *>(FindByID(A->DomainID)))
                    A->DomainID = -1;
            }
}

// FLoading stays set through the whole read, so names arriving before their connections cause no
// relays and deletions no pair cleanup.
void TQVRDataDictionary::LoadModelFromXML(const QString &Text)
{
    FLoading = true;
    FreeAll();
    LastID = 1;
    try {
        // A view: the whole model's text is not copied.
        QStringView Content;
        qsizetype From = 0;
        switch (FindMatchedXMLElement(ModelTag, Text, From, Content)) {
        case TXMLElementFound::Missing:
            throw EQVRException(QStringLiteral("The text holds no model."));
        case TXMLElementFound::Unclosed:
            throw EQVRException(QStringLiteral("The model text is incomplete: the end of the model is missing."));
        case TXMLElementFound::Found:
            break;
        }
        qint32 ReadLastID = -1;
        QSet<qint32> IDs;
        int At = 0;
        while (true) {
            // Tags are found by bracket pairs, and everything between the brackets counts as the
            // tag; an unclosed bracket ends the scan.
            const int Open = int(Content.indexOf(QLatin1Char('<'), At));
            if (Open < 0)
                break;
            const int Close = int(Content.indexOf(QLatin1Char('>'), Open + 1));
            if (Close < 0)
                break;
            // Upper-casing makes tag matching ignore case.
            const QString Tag = UpperCase(Content.sliced(Open + 1, Close - Open - 1).toString());
            At = Close + 1;
            if (Tag.isEmpty() || Tag.startsWith(QLatin1Char('/')))
                continue;
            // An object's block ends at its own closing tag, not at one of a nested element that
            // happens to have the same name.
            const int End = MatchingXMLClose(Content, Tag, At);
            if (End < 0)
                throw EQVRException(
                    QStringLiteral("The model text is incomplete: element <%1> is not closed.").arg(Tag));
            const QString Element = Content.sliced(At, End - At).toString();
            // The extra 3 covers "</" and ">": with Tag "ENTITY" and End at 100, the scan goes on
            // at 109, past the whole block, so nested elements are never read as top-level
            // objects.
            At = End + int(Tag.size()) + 3;
            if (Tag == QLatin1String("LASTID")) {
                ReadLastID = StrToInt(Element.trimmed());
                continue;
            }
            const TObjectKind Kind = TopLevelKindOfTag(Tag);
            if (Kind == okNone)
                continue;
            // Init is false, so the element supplies the name and ID; the object is still hooked
            // and announced.
            TQVRNamedObject *Object = AddObject(KindClasses[Kind], false);
            Object->LoadFromXML(Element);
            // The object is already in the list when a duplicate is found; the catch below frees
            // it with the rest.
            if (IDs.contains(Object->ID))
                throw EQVRException(QStringLiteral("The model holds the object ID %1 more than once.").arg(Object->ID));
            IDs.insert(Object->ID);
        }
        // With objects numbered up to 40 and a stored LASTID of 55, LastID becomes 55.
        RecalcLastID();
        // New objects must never take an ID that is already in use.
        LastID = std::max(LastID, ReadLastID);
        // Run after every object is read, so a domain written after its column's table is still
        // found.
        ResolveReferences();
    } catch (...) {
        // A failed read leaves an empty model; FLoading is still set while it is freed and is
        // cleared before rethrowing.
        FreeAll();
        LastID = 1;
        FLoading = false;
        throw;
    }
    FLoading = false;
}
