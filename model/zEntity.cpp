/*
 * Holds an entity of the model. It owns four child lists (attributes, indexes, triggers and
 * constraints) plus a separate primary-key constraint. It also keeps two working lists,
 * AllConstraints and FKConstraints, that only borrow constraints owned elsewhere and are rebuilt
 * on demand. Children enter through AddChild, which issues IDs and names and hooks their change
 * events. Deletions come back through ChildDeleted, which strips a removed attribute from indexes,
 * the key and the constraints. The working lists are filled by FillConstraints and
 * GetForeignKeyConstraints, the latter reading the relationships in the owning model list. Content
 * round-trips through WriteXMLContent and LoadFromXML with ReadChildren, together with each list's
 * LastID counter.
 */
#include "zEntity.h"

#include "zAttribute.h"
#include "zDatabaseSettings.h"
#include "zDatatype.h"
#include "zERDUtils.h"
#include "zIndex.h"
#include "zModelXML.h"
#include "zQVRException.h"
#include "zRelationship.h"
#include "zSettingsList.h"
#include "zTrigger.h"
#include "zXMLUtils.h"

QVR_CLASS_IMPL(TQVREntity, TQVRObjectWithConnections)

TQVREntity::TQVREntity(TQVRObject *Owner)
    : TQVRObjectWithConnections(Owner),
      PKConstraint(std::make_unique<TQVRConstraint>(this)),
      AllConstraints(std::make_unique<TQVRConstraintsList>()),
      FKConstraints(std::make_unique<TQVRConstraintsList>()),
      Attributes(std::make_unique<TQVRDatabaseObjectsList>()),
      Indexes(std::make_unique<TQVRDatabaseObjectsList>()),
      Triggers(std::make_unique<TQVRDatabaseObjectsList>()),
      Constraints(std::make_unique<TQVRConstraintsList>())
{
    Kind = okEntity;
    // The primary key is not in Constraints. It is fixed as a table-level primary key with ID 1,
    // and only its attribute IDs, name and options change later.
    PKConstraint->SetID(1);
    PKConstraint->Level = clTableConstraint;
    PKConstraint->Type = ctPrimaryKey;
    // Every deletion reported by an owned list routes to ChildDeleted, which keeps the working
    // lists, index columns and key in step with what remains.
    for (TQVRNamedObjectsList *L : {static_cast<TQVRNamedObjectsList *>(Attributes.get()),
                                    static_cast<TQVRNamedObjectsList *>(Indexes.get()),
                                    static_cast<TQVRNamedObjectsList *>(Triggers.get()),
                                    static_cast<TQVRNamedObjectsList *>(Constraints.get())})
        L->OnObjectDeleted = [this](TQVRNamedObject *Item) { ChildDeleted(Item); };
}

TQVREntity::~TQVREntity()
{
    FreeChildren();
}

void TQVREntity::FreeChildren()
{
    // The working lists point into the lists freed here.
    AllConstraints->Clear();
    FKConstraints->Clear();
    Attributes->FreeAll();
    Indexes->FreeAll();
    Triggers->FreeAll();
    Constraints->FreeAll();
}

void TQVREntity::ChildChanged(TQVRNamedObject *)
{
    Changed();
}

void TQVREntity::ChildNameChanged(TQVRNamedObject *Sender)
{
    if (OnNameChange)
        OnNameChange(Sender);
}

void TQVREntity::ChildAdded(TQVRNamedObject *Child)
{
    if (OnChildAdded)
        OnChildAdded(Child);
}

void TQVREntity::ChildDeleted(TQVRNamedObject *Item)
{
    // The deleted item may still sit in either working list, so it is taken out of both first.
    AllConstraints->Remove(Item);
    FKConstraints->Remove(Item);
    if (auto *A = dynamic_cast<TQVRAttribute *>(Item)) {
        // An attribute carries its own check, not-null and default constraints. They go with it,
        // so they must leave the working lists too.
        for (TQVRConstraint *C : {A->CheckConstraint.get(), A->NotNullConstraint.get(), A->DefaultConstraint.get()}) {
            AllConstraints->Remove(C);
            FKConstraints->Remove(C);
        }
        // Every index loses the columns that referred to this attribute.
        for (int I = 0; I < Indexes->Count(); ++I)
            GetIndex(I)->RemoveAttributeColumns(A);
        PKConstraint->AttributeIDs.RemoveAttribute(A);
        for (int I = Constraints->Count() - 1; I >= 0; --I) {
            if (I >= Constraints->Count())
                continue;
            TQVRConstraint *C = GetConstraint(I);
            if (!C->AttributeIDs.HasAttribute(A))
                continue;
            C->AttributeIDs.RemoveAttribute(A);
            // A column constraint always goes with its attribute. A table constraint goes only
            // when this was its last attribute, so a unique constraint on attributes 4 and 7 keeps
            // 7 when 4 is deleted.
            if (C->Level == clColumnConstraint || C->AttributeIDs.Count() == 0)
                Constraints->DeleteObject(C);
        }
    }
    // Listeners are told only after indexes, key and constraints have been cleaned, so they see a
    // consistent entity.
    if (OnChildDeleted)
        OnChildDeleted(Item);
    Changed();
}

TQVRNamedObject *TQVREntity::AddChild(TQVRNamedObjectClass Class, bool Init)
{
    TQVRNamedObject *Child = CreateNamedObject(Class, this);
    // Settings can be absent. The name-length limit passed on is then 0.
    const TQVRDatabaseSettings *S = GetDatabaseSettings();
    if (Child->InheritsFrom(&TQVRAttribute::ClassInfo)) {
        // IDs come from the child's own list, so an attribute and an index may share a number.
        Child->SetID(Attributes->NextID());
        if (Init)
            Child->SetName(Attributes->GetUniqueName(QStringLiteral("Attribute_"), S ? S->maxcolumnnamelength : 0, true,
                                                     Child));
        Attributes->Add(Child);
    } else if (Child->InheritsFrom(&TQVRIndex::ClassInfo)) {
        Child->SetID(Indexes->NextID());
        Indexes->Add(Child);
        // Indexes get no generated name even with Init. Their default codes are taken only after
        // the index is in the list.
        static_cast<TQVRIndex *>(Child)->TakeDefaultCodes();
    } else if (Child->InheritsFrom(&TQVRTrigger::ClassInfo)) {
        Child->SetID(Triggers->NextID());
        if (Init)
            Child->SetName(Triggers->GetUniqueName(QStringLiteral("Trg_") + GetName(), S ? S->maxtriggernamelength : 0,
                                                   true, Child));
        Triggers->Add(Child);
        static_cast<TQVRTrigger *>(Child)->Code = QStringLiteral("CREATE TRIGGER %triggername%\r\n");
    } else if (Child->InheritsFrom(&TQVRConstraint::ClassInfo)) {
        Child->SetID(Constraints->NextID());
        if (Init)
            Child->SetName(Constraints->GetUniqueName(QStringLiteral("TabCon_"), S ? S->maxconstraintnamelength : 0,
                                                      true, Child));
        Constraints->Add(Child);
    } else {
        // Any other class is rejected. The object is freed before the throw, so no list holds it.
        delete Child;
        throw EQVRException(QStringLiteral("An entity cannot hold an object of class %1.")
                                .arg(QString::fromLatin1(Class->ClassName)));
    }
    // The hooks are set only after the class check, so a rejected object never reports to this
    // entity.
    Child->OnChange = [this](TQVRNamedObject *Sender) { ChildChanged(Sender); };
    Child->OnNameChange = [this](TQVRNamedObject *Sender) { ChildNameChanged(Sender); };
    // Changed runs before ChildAdded, so listeners of the addition already see the entity marked
    // changed.
    Changed();
    ChildAdded(Child);
    return Child;
}

TQVRConstraint *TQVREntity::AddConstraint(TConstraintType Type, TConstraintLevel Level)
{
    // AddChild's listeners see the new constraint before Type and Level are set here.
    auto *C = static_cast<TQVRConstraint *>(AddChild(&TQVRConstraint::ClassInfo, true));
    C->Type = Type;
    C->Level = Level;
    return C;
}

void TQVREntity::SetAbbreviation(const QString &Value)
{
    // An equal value causes no notification.
    if (Value == Abbreviation)
        return;
    Abbreviation = Value;
    // A new abbreviation is reported as a name change, with the entity itself as sender.
    if (OnNameChange)
        OnNameChange(this);
}

TQVRAttribute *TQVREntity::GetAttribute(int Index) const
{
    // The cast relies on Attributes holding only attributes. AddChild and AssignObject put only
    // objects of the matching class into each list.
    return static_cast<TQVRAttribute *>(Attributes->Items(Index));
}

TQVRIndex *TQVREntity::GetIndex(int Index) const
{
    return static_cast<TQVRIndex *>(Indexes->Items(Index));
}

TQVRTrigger *TQVREntity::GetTrigger(int Index) const
{
    return static_cast<TQVRTrigger *>(Triggers->Items(Index));
}

TQVRConstraint *TQVREntity::GetConstraint(int Index) const
{
    return static_cast<TQVRConstraint *>(Constraints->Items(Index));
}

void TQVREntity::GetPKAttributes(QList<TQVRAttribute *> &List) const
{
    PKConstraint->GetAttributeIDs().GetAttributes(List);
}

void TQVREntity::AddToPrimaryKey(const TQVRAttribute *Attribute)
{
    // Adding an attribute that is already in the key does nothing, so the key never holds
    // duplicates.
    if (PKConstraint->AttributeIDs.HasAttribute(Attribute))
        return;
    PKConstraint->AttributeIDs.AddAttribute(Attribute);
    // The key's order always follows the attribute order, whatever order attributes were added in.
    SortPKByAttributeOrder();
}

void TQVREntity::RemoveFromPrimaryKey(const TQVRAttribute *Attribute)
{
    // Removing an attribute keeps the others' order, so no re-sort is needed.
    PKConstraint->AttributeIDs.RemoveAttribute(Attribute);
}

void TQVREntity::SortPKByAttributeOrder()
{
    // IDs that name no attribute keep their place behind the attributes' ones.
    TQVRAttributeIDs &Key = PKConstraint->AttributeIDs;
    QStringList Sorted;
    // With attributes 1,2,3 in that order and key "3","1","9", the result is "1","3","9". Repeated
    // entries are also dropped.
    for (const TQVRNamedObject *A : *Attributes) {
        const QString Line = QString::number(A->ID);
        if (Key.Strings.contains(Line) && !Sorted.contains(Line))
            Sorted.append(Line);
    }
    for (const QString &Line : Key.Strings)
        if (!Sorted.contains(Line))
            Sorted.append(Line);
    Key.Strings = Sorted;
}

bool TQVREntity::IsPKOnTop() const
{
    const TQVRAttributeIDs &Key = PKConstraint->AttributeIDs;
    // A key longer than the attribute list cannot be on top. An empty key always counts as on top.
    if (Key.Count() > Attributes->Count())
        return false;
    // With attributes 5,2,7, the key "5","2" is on top, while "2","5" is not, because order
    // matters.
    for (int I = 0; I < Key.Count(); ++I)
        if (Key.Strings.at(I) != QString::number(Attributes->Items(I)->ID))
            return false;
    return true;
}

void TQVREntity::FindIndexesOnColumns(const QList<const TQVRAttribute *> &List, QList<TQVRIndex *> &Target) const
{
    for (int I = 0; I < Indexes->Count(); ++I) {
        TQVRIndex *Index = GetIndex(I);
        // Only an exact match counts: the same number of columns, in the same order, with none of
        // them an expression. An index on (A,B) does not match the list (B,A) or (A).
        if (Index->Columns->Count() != List.size())
            continue;
        bool Match = true;
        for (int C = 0; C < List.size() && Match; ++C)
            Match = !Index->Column(C)->IsExpression && Index->Column(C)->AttributeID == List.at(C)->ID;
        if (Match)
            Target.append(Index);
    }
}

bool TQVREntity::HasIndexOnColumns(const QList<const TQVRAttribute *> &List) const
{
    QList<TQVRIndex *> Found;
    FindIndexesOnColumns(List, Found);
    return !Found.isEmpty();
}

bool TQVREntity::HasAutoNumberAttribute() const
{
    for (int I = 0; I < Attributes->Count(); ++I) {
        const TQVRDataType *T = GetAttribute(I)->DataType.get();
        // Either the attribute's own flag or a type of the autonumber group is enough.
        if (T->AutoNumber || T->GetTypeGroup() == dtgAutonumber)
            return true;
    }
    return false;
}

TQVRConstraintsList *TQVREntity::GetForeignKeyConstraints()
{
    // The list is rebuilt on every call, and the returned pointer is the member itself. A later
    // call therefore changes what an earlier caller holds.
    FKConstraints->Clear();
    // Connections are found only when the owner is a named-object list, such as the model's top
    // list. Otherwise the result is empty.
    const auto *Model = dynamic_cast<const TQVRNamedObjectsList *>(Owner);
    if (!Model)
        return FKConstraints.get();
    TQVRNamedObjectsList Relationships;
    FindChildRelationships(ID, Model, Relationships);
    for (TQVRNamedObject *O : Relationships) {
        auto *R = static_cast<TQVRRelationship *>(O);
        // A relationship without attribute pairs contributes no foreign key.
        if (R->Pairs->Count() == 0)
            continue;
        TQVRAttributeIDs &IDs = R->FKConstraint->AttributeIDs;
        // The relationship's FK constraint is refilled from its current child attributes, so
        // attribute renames or deletions since the last call are reflected.
        IDs.Clear();
        IDs.Entity = R->GetChildEntity();
        QList<TQVRAttribute *> Children;
        R->GetChildAttributes(Children);
        for (const TQVRAttribute *A : Children)
            IDs.AddAttribute(A);
        FKConstraints->Add(R->FKConstraint.get());
    }
    return FKConstraints.get();
}

void TQVREntity::FillConstraints(TQVRConstraintsList *Target)
{
    // The resulting order is: not-null and default constraints in attribute order, then the
    // primary key, then table constraints and column checks mixed and sorted by name.
    Target->Clear();
    // Per-attribute constraints are reset to name only their own attribute, whatever they held
    // before.
    const auto ResetTo = [](TQVRConstraint *C, const TQVRAttribute *A) {
        C->AttributeIDs.Clear();
        C->AttributeIDs.AddAttribute(A);
    };
    for (int I = 0; I < Attributes->Count(); ++I) {
        TQVRAttribute *A = GetAttribute(I);
        for (TQVRConstraint *C : {A->NotNullConstraint.get(), A->DefaultConstraint.get()})
            if (C->IsDefined()) {
                ResetTo(C, A);
                Target->Add(C);
            }
    }
    if (PKConstraint->IsDefined())
        Target->Add(PKConstraint.get());

    // Group only borrows constraints owned by Constraints and by the attributes. It is emptied
    // before it goes out of scope.
    TQVRConstraintsList Group;
    for (TQVRNamedObject *C : *Constraints)
        Group.Add(C);
    for (int I = 0; I < Attributes->Count(); ++I) {
        TQVRAttribute *A = GetAttribute(I);
        if (A->CheckConstraint->IsDefined()) {
            ResetTo(A->CheckConstraint.get(), A);
            Group.Add(A->CheckConstraint.get());
        }
    }
    Group.SortByName();
    for (TQVRNamedObject *O : Group) {
        auto *C = static_cast<TQVRConstraint *>(O);
        // A table-level check derives its columns from its Value text, so they are refreshed
        // before being handed out.
        if (C->Level == clTableConstraint && C->Type == ctCheck)
            C->GetCheckColumns(C->Value, C->GetAttributeIDs());
        Target->Add(C);
    }
    Group.Clear();
}

TQVRConstraintsList *TQVREntity::GetAllConstraints()
{
    // FillConstraints clears AllConstraints first. The foreign keys are appended last, after being
    // rebuilt.
    FillConstraints(AllConstraints.get());
    GetForeignKeyConstraints();
    for (TQVRNamedObject *C : *FKConstraints)
        AllConstraints->Add(C);
    return AllConstraints.get();
}

void TQVREntity::RefreshCheckConstraintColumns()
{
    // Every check constraint in Constraints is refreshed here, of either level, unlike
    // FillConstraints which refreshes only table-level ones.
    for (int I = 0; I < Constraints->Count(); ++I) {
        TQVRConstraint *C = GetConstraint(I);
        if (C->Type == ctCheck)
            C->GetCheckColumns(C->Value, C->GetAttributeIDs());
    }
}

QString TQVREntity::GetPropertyValue(const QString &P) const
{
    if (SameText(P, QStringLiteral("NumAttributes")))
        return QString::number(Attributes->Count());
    if (SameText(P, QStringLiteral("PKConstraintName")))
        return PKConstraint->AttributeIDs.Count() > 0 ? PKConstraint->GetName() : QString();
    if (SameText(P, QStringLiteral("PKAttributes")))
        return PKConstraint->GetAttributeIDs().GetAttributeNamesText();
    if (SameText(P, QStringLiteral("TableOptions")))
        return TableOptions;
    if (SameText(P, QStringLiteral("BeginTableScript")))
        return BeginTableScript;
    if (SameText(P, QStringLiteral("EndTableScript")))
        return EndTableScript;
    if (SameText(P, QStringLiteral("PKConstraintOptions")))
        return PKConstraint->Options;
    return TQVRObjectWithConnections::GetPropertyValue(P);
}

void TQVREntity::SetPropertyValue(const QString &P, const QString &Value)
{
    if (SameText(P, QStringLiteral("TableOptions")))
        TableOptions = Value;
    else if (SameText(P, QStringLiteral("BeginTableScript")))
        BeginTableScript = Value;
    else if (SameText(P, QStringLiteral("EndTableScript")))
        EndTableScript = Value;
    else if (SameText(P, QStringLiteral("PKConstraintOptions")))
        PKConstraint->Options = Value;
    else if (!SameText(P, QStringLiteral("NumAttributes")) && !SameText(P, QStringLiteral("PKConstraintName"))
             && !SameText(P, QStringLiteral("PKAttributes")))
        TQVRObjectWithConnections::SetPropertyValue(P, Value);
}

TPropertyAccess TQVREntity::GetPropertyAccess(const QString &P) const
{
    if (SameText(P, QStringLiteral("Comment")))
        return paEditable;
    return TQVRObjectWithConnections::GetPropertyAccess(P);
}

void TQVREntity::AssignObject(const TQVRPersistent *Source, bool CopyList)
{
    // The base is copied first. The entity-specific part is skipped for other classes and for
    // copying onto itself.
    TQVRObjectWithConnections::AssignObject(Source, CopyList);
    const auto *S = dynamic_cast<const TQVREntity *>(Source);
    if (!S || S == this)
        return;
    SetAbbreviation(S->Abbreviation);
    BeginTableScript = S->BeginTableScript;
    EndTableScript = S->EndTableScript;
    TableOptions = S->TableOptions;
    PKConstraint->AssignObject(S->PKConstraint.get(), false);
    // The ID counters are copied so that the next IDs handed out continue from the source's.
    Attributes->LastID = S->Attributes->LastID;
    Indexes->LastID = S->Indexes->LastID;
    Triggers->LastID = S->Triggers->LastID;
    Constraints->LastID = S->Constraints->LastID;
    const struct {
        const TQVRNamedObjectsList *From;
        TQVRNamedObjectsList *To;
    } Lists[] = {{S->Attributes.get(), Attributes.get()},
                 {S->Indexes.get(), Indexes.get()},
                 {S->Triggers.get(), Triggers.get()},
                 {S->Constraints.get(), Constraints.get()}};
    // Copies are appended to whatever the lists already hold. They are made directly, not through
    // AddChild, so no new ID or generated name is issued.
    for (const auto &L : Lists)
        for (const TQVRNamedObject *Item : *L.From) {
            TQVRNamedObject *Copy = CreateNamedObject(Item->ClassType(), this);
            L.To->Add(Copy);
            Copy->AssignObject(Item, false);
        }
}

bool TQVREntity::Validate(const TProblemEvent &OnProblem)
{
    const TQVRDatabaseSettings *S = GetDatabaseSettings();
    // Check columns are refreshed first, so the constraint checks below see the current text.
    RefreshCheckConstraintColumns();
    // Without settings the length limit passed here is -1, whereas AddChild passes 0.
    CheckQualifiedName(GetNonQuotedQualifiedName(), QStringLiteral("Entity name"), nullptr,
                       S ? S->maxtablenamelength : -1, OnProblem, false, false);
    Attributes->CheckUniqueQualifiedNames(QStringLiteral("Attribute name"), OnProblem);
    if (S && S->pkontop && !IsPKOnTop())
        ReportProblem(psError, QStringLiteral("Entity's primary key attributes not on top."), OnProblem);
    // Validate edits the entity: content that the target cannot take is cleared, and a warning
    // says so.
    if (S && !S->enabletableoptions && !TableOptions.isEmpty()) {
        TableOptions.clear();
        ReportProblem(psWarning,
                      QStringLiteral("Table options are not supported by the target DBMS. Table options made empty."),
                      OnProblem);
    }
    if (S && !S->enablebeginendtablescripts && !BeginTableScript.isEmpty()) {
        BeginTableScript.clear();
        ReportProblem(psWarning,
                      QStringLiteral("Pre table scripts are not supported by the target DBMS. Pre table scripts made empty."),
                      OnProblem);
    }
    if (S && !S->enablebeginendtablescripts && !EndTableScript.isEmpty()) {
        EndTableScript.clear();
        ReportProblem(psWarning,
                      QStringLiteral("Post table scripts are not supported by the target DBMS. Post table scripts made empty."),
                      OnProblem);
    }
    if (PKConstraint->AttributeIDs.Count() > 0) {
        // GetAllConstraints rebuilds both working lists, so the uniqueness check covers foreign
        // keys and per-attribute constraints too.
        if (!GetAllConstraints()->IsNameUnique(PKConstraint->GetName(), PKConstraint.get()))
            ReportProblem(psError,
                          QStringLiteral("%1 constraint name \"%2\" is not unique.")
                              .arg(QStringLiteral("Primary Key"), PKConstraint->GetName()),
                          OnProblem);
        PKConstraint->Validate(OnProblem);
    } else {
        ReportProblem(psWarning, QStringLiteral("Entity has no primary key."), OnProblem);
    }
    if (Attributes->Count() == 0)
        ReportProblem(psWarning, QStringLiteral("Entity has no attributes."), OnProblem);
    // With a single-attribute key on attribute 4, a unique constraint on attribute 4 alone is an
    // error, but one on attributes 4 and 5 is not.
    if (S && S->pkimplicitunique && PKConstraint->AttributeIDs.Count() == 1) {
        const QString KeyLine = PKConstraint->AttributeIDs.Strings.first();
        for (int I = 0; I < Constraints->Count(); ++I) {
            const TQVRConstraint *C = GetConstraint(I);
            if (C->Type == ctUnique && C->AttributeIDs.Count() == 1 && C->AttributeIDs.Strings.first() == KeyLine)
                ReportProblem(psError,
                              QStringLiteral("Unique constraint \"%1\" not allowed because the constraint's attribute is the only attribute in the primary key. Primary key is already unique.")
                                  .arg(C->GetName()),
                              OnProblem);
        }
    }
    // Only the AutoNumber flag counts here, not the autonumber type group that
    // HasAutoNumberAttribute also accepts.
    int Identities = 0;
    for (int I = 0; I < Attributes->Count(); ++I) {
        GetAttribute(I)->Validate(OnProblem);
        if (GetAttribute(I)->DataType->AutoNumber)
            ++Identities;
    }
    if (Identities > 1)
        ReportProblem(psError, QStringLiteral("Entity has more than one identity attribute."), OnProblem);
    for (int I = 0; I < Indexes->Count(); ++I)
        GetIndex(I)->Validate(OnProblem);
    for (int I = 0; I < Constraints->Count(); ++I)
        GetConstraint(I)->Validate(OnProblem);
    // The loop walks backwards because triggers may be deleted inside it. With triggers disabled,
    // each trigger is removed and reported once.
    for (int I = Triggers->Count() - 1; I >= 0; --I) {
        if (S && !S->enabletriggers) {
            ReportProblem(psError, QStringLiteral("Target DBMS does not support triggers. Trigger will be removed."),
                          OnProblem);
            Triggers->DeleteObject(GetTrigger(I));
        } else {
            GetTrigger(I)->Validate(OnProblem);
        }
    }
    // The result is always true; problems reach the caller only through OnProblem.
    return true;
}

void TQVREntity::SetXML(const QString &Text)
{
    // Text equal to the current content changes nothing and fires no events.
    QString Current;
    WriteXMLContent(Current);
    if (Text == Current)
        return;
    AllConstraints->Clear();
    FKConstraints->Clear();
    // These children are deleted one at a time from the end through DeleteObject. Deleting
    // attributes this way also removes constraints that depended on them.
    for (TQVRNamedObjectsList *L : {static_cast<TQVRNamedObjectsList *>(Attributes.get()),
                                    static_cast<TQVRNamedObjectsList *>(Indexes.get()),
                                    static_cast<TQVRNamedObjectsList *>(Triggers.get())})
        while (L->Count() > 0)
            L->DeleteObject(L->Items(L->Count() - 1));
    // The constraints still left after the attribute deletions are freed in one go.
    Constraints->FreeAll();
    LoadFromXML(Text);
    Changed();
}

void TQVREntity::WriteXMLContent(QString &Text) const
{
    TQVRObjectWithConnections::WriteXMLContent(Text);
    const struct {
        const char *Tag;
        const QString &Value;
    } Texts[] = {{"ABBR", Abbreviation}, {"BEGINTABLESCR", BeginTableScript}, {"ENDTABLESCR", EndTableScript},
                 {"TABOPT", TableOptions}};
    for (const auto &T : Texts)
        if (!T.Value.isEmpty())
            Text += MakeXMLElement(QLatin1String(T.Tag), T.Value);
    // The ID counters are always written, even for empty lists, so reloading does not reuse IDs of
    // deleted children.
    Text += MakeXMLElement(QStringLiteral("ATTRLASTID"), QString::number(Attributes->LastID));
    Text += MakeXMLElement(QStringLiteral("IDXLASTID"), QString::number(Indexes->LastID));
    Text += MakeXMLElement(QStringLiteral("TRGLASTID"), QString::number(Triggers->LastID));
    Text += MakeXMLElement(QStringLiteral("CONLASTID"), QString::number(Constraints->LastID));
    // An unset key is omitted. On load it then stays with no attributes.
    if (PKConstraint->AttributeIDs.Count() > 0)
        Text += PKConstraint->GetXML(QStringLiteral("PKCON"));
    // The attribute block is always written, while the other three blocks appear only when they
    // have content.
    Text += Attributes->GetXML(&TQVRNamedObject::ClassInfo, QStringLiteral("ATTRIBUTES"));
    if (Indexes->Count() > 0)
        Text += Indexes->GetXML(&TQVRNamedObject::ClassInfo, QStringLiteral("INDEXES"));
    if (Triggers->Count() > 0)
        Text += Triggers->GetXML(&TQVRNamedObject::ClassInfo, QStringLiteral("TRIGGERS"));
    if (Constraints->Count() > 0)
        Text += Constraints->GetXML(&TQVRNamedObject::ClassInfo, QStringLiteral("CONSTRAINTS"));
}

void TQVREntity::SaveToSettings(TQVRSettingsList *Settings) const
{
    TQVRObjectWithConnections::SaveToSettings(Settings);
    // Unlike the XML form, every value is written here, empty ones included.
    Settings->SetValue(QStringLiteral("ABBR"), Abbreviation);
    Settings->SetValue(QStringLiteral("BEGINTABLESCR"), BeginTableScript);
    Settings->SetValue(QStringLiteral("ENDTABLESCR"), EndTableScript);
    Settings->SetValue(QStringLiteral("TABOPT"), TableOptions);
    Settings->SetValue(QStringLiteral("ATTRLASTID"), QString::number(Attributes->LastID));
    Settings->SetValue(QStringLiteral("IDXLASTID"), QString::number(Indexes->LastID));
    Settings->SetValue(QStringLiteral("TRGLASTID"), QString::number(Triggers->LastID));
    Settings->SetValue(QStringLiteral("CONLASTID"), QString::number(Constraints->LastID));
}

bool TQVREntity::LoadFromXML(const QString &Text)
{
    // The result is the base's. Reading the entity's own content does not change it.
    const bool Result = TQVRObjectWithConnections::LoadFromXML(Text);
    const TQVRModelXMLReader R(Text);
    // All previous children and working lists are dropped before reading, so the content is
    // replaced, not merged.
    FreeChildren();
    for (TQVRNamedObjectsList *L : {static_cast<TQVRNamedObjectsList *>(Attributes.get()),
                                    static_cast<TQVRNamedObjectsList *>(Indexes.get()),
                                    static_cast<TQVRNamedObjectsList *>(Triggers.get()),
                                    static_cast<TQVRNamedObjectsList *>(Constraints.get())})
        L->LastID = -1;
    PKConstraint->AttributeIDs.Clear();
    // The setter is used, so a changed abbreviation notifies name-change listeners.
    SetAbbreviation(R.Value(QStringLiteral("ABBR")));
    BeginTableScript = R.Value(QStringLiteral("BEGINTABLESCR"));
    EndTableScript = R.Value(QStringLiteral("ENDTABLESCR"));
    TableOptions = R.Value(QStringLiteral("TABOPT"));
    // Whatever the text says, the key is loaded as a table-level primary key.
    PKConstraint->LoadAs(R.Element(QStringLiteral("PKCON")), ctPrimaryKey, clTableConstraint);
    // Children keep the IDs found in the text.
    ReadChildren(Text, false);
    const struct {
        const char *Tag;
        TQVRNamedObjectsList *List;
    } LastIDs[] = {{"ATTRLASTID", Attributes.get()},
                   {"IDXLASTID", Indexes.get()},
                   {"TRGLASTID", Triggers.get()},
                   {"CONLASTID", Constraints.get()}};
    for (const auto &L : LastIDs) {
        // A missing counter reads as -1 and is then recalculated from the loaded children.
        L.List->LastID = R.Integer(QLatin1String(L.Tag), QStringLiteral("-1"));
        if (L.List->LastID == -1)
            L.List->RecalcLastID();
    }
    return Result;
}

void TQVREntity::ReadChildren(const QString &Text, bool AssignNewIDs)
{
    // Children are read from their list blocks only: an element of the same name elsewhere (a
    // user-defined property may be called "ATTR") is not a child.
    const TQVRModelXMLReader R(Text);
    const struct {
        const char *ListTag;
        const char *Tag;
        TQVRNamedObjectClass Class;
    } Kinds[] = {{"ATTRIBUTES", "ATTR", &TQVRAttribute::ClassInfo},
                 {"INDEXES", "INDEX", &TQVRIndex::ClassInfo},
                 {"TRIGGERS", "TRIGGER", &TQVRTrigger::ClassInfo},
                 {"CONSTRAINTS", "CONSTRAINT", &TQVRConstraint::ClassInfo}};
    for (const auto &K : Kinds) {
        // Only elements inside the matching list block are read. Attributes come first, so indexes
        // and constraints load after the attributes they refer to.
        ForEachXMLElement(QLatin1String(K.Tag), R.Element(QLatin1String(K.ListTag)), [&](const QString &Element) {
            // Init follows AssignNewIDs. ChildAdded fires inside AddChild, before the element's
            // content is loaded.
            TQVRNamedObject *Child = AddChild(K.Class, AssignNewIDs);
            const qint32 NewID = Child->ID;
            Child->LoadFromXML(Element);
            // With AssignNewIDs, the ID read from the text is replaced by the fresh one AddChild
            // issued. This lets the same content be added twice without clashing.
            if (AssignNewIDs)
                Child->SetID(NewID);
        });
    }
    // The key was read before the attributes existed, so its order is fixed only now.
    SortPKByAttributeOrder();
    Changed();
}
