/*
 * Implements a model column whose type lives in an owned data type object and whose not-null,
 * default and check rules live in the Value strings of three owned column constraints. Links to a
 * domain, sequence and trigger are stored as IDs, with -1 for none, and are resolved on each read
 * against the root list or the entity's triggers; when a link no longer resolves, the getters
 * return -1, null or empty text. Setters cascade: choosing a domain copies its type and rules in,
 * and choosing a sequence turns on the trigger or default mode that the settings'
 * simulateautonumber value selects. Property reads try the column's own names first, then the base
 * object, then the data type, while access rules stack package, settings and domain locks. XML
 * writing and loading mirror each other, and loading ends by pushing the ID back into the
 * constraints.
 */
#include "zAttribute.h"

#include "zDDLUtils.h"
#include "zDataDictionary.h"
#include "zDatabaseSettings.h"
#include "zDatatype.h"
#include "zDomain.h"
#include "zERDUtils.h"
#include "zEntity.h"
#include "zIndex.h"
#include "zModelXML.h"
#include "zRelationship.h"
#include "zSequence.h"
#include "zStringUtils.h"
#include "zTrigger.h"
#include "zXMLUtils.h"

QVR_CLASS_IMPL(TQVRAttribute, TQVRDatabaseObject)

namespace {

// Builds one rule holder at column level with a fixed ID for its kind: the constructor passes 1
// for not null, 2 for default and 3 for check.
std::unique_ptr<TQVRConstraint> MakeColumnConstraint(TQVRObject *Owner, qint32 ID, TConstraintType Type)
{
    auto C = std::make_unique<TQVRConstraint>(Owner);
    C->SetID(ID);
    C->Level = clColumnConstraint;
    C->Type = Type;
    return C;
}

} // namespace

TQVRAttribute::TQVRAttribute(TQVRObject *Owner)
    : TQVRDatabaseObject(Owner),
      DataType(std::make_unique<TQVRDataType>(this)),
      CheckConstraint(MakeColumnConstraint(this, 3, ctCheck)),
      NotNullConstraint(MakeColumnConstraint(this, 1, ctNotNull)),
      DefaultConstraint(MakeColumnConstraint(this, 2, ctDefault))
{
    Kind = okAttribute;
    // Calls SetID again with the current ID now that the three constraints exist, so each
    // constraint's AttributeIDs holds this column's ID from the start.
    SetID(ID);
}

TQVRAttribute::~TQVRAttribute() = default;

TQVREntity *TQVRAttribute::GetEntity() const
{
    // Null when the owner is not an entity; most methods below treat that as having no entity and
    // return early or return an empty result.
    return dynamic_cast<TQVREntity *>(Owner);
}

TQVRNamedObjectsList *TQVRAttribute::RootList() const
{
    // Domain and sequence IDs are looked up in this root list.
    return dynamic_cast<TQVRNamedObjectsList *>(GetRootOwner());
}

void TQVRAttribute::SetID(qint32 Value)
{
    TQVRDatabaseObject::SetID(Value);
    // Still under construction when the base constructor sets the first ID. The three lists
    // share one list of the ID until one of them changes: every column a catalogue reading
    // makes comes through here twice.
    const QStringList ids{QString::number(Value)};
    for (TQVRConstraint *C : {CheckConstraint.get(), NotNullConstraint.get(), DefaultConstraint.get()})
        if (C)
            C->AttributeIDs.Strings = ids;
}

QString TQVRAttribute::GetDisplayName() const
{
    const TQVREntity *E = GetEntity();
    // With entity Orders and column Id this gives "Orders.Id"; without an entity it gives ".Id".
    return (E ? E->GetName() : QString()) + QLatin1Char('.') + GetName();
}

bool TQVRAttribute::IsPrimaryKey() const
{
    const TQVREntity *E = GetEntity();
    return E && E->PKConstraint->AttributeIDs.HasAttribute(this);
}

void TQVRAttribute::SetPrimaryKey(bool Value)
{
    TQVREntity *E = GetEntity();
    if (!E)
        return;
    // Removing the column from the key leaves its not-null flag as it was.
    if (!Value) {
        E->RemoveFromPrimaryKey(this);
        return;
    }
    E->AddToPrimaryKey(this);
    // Only adding to the key forces not null, and only when pkalwaysnotnull is set.
    if (const TQVRDatabaseSettings *S = GetDatabaseSettings(); S && S->pkalwaysnotnull)
        SetNotNull(true);
}

bool TQVRAttribute::IsNotNull() const
{
    // Not null is stored as the text "1"; any other text, empty included, reads as nullable.
    return NotNullConstraint->Value == QLatin1String("1");
}

void TQVRAttribute::SetNotNull(bool Value)
{
    // Clearing stores empty text rather than "0", which IsNotNull also reads as false.
    NotNullConstraint->Value = Value ? QStringLiteral("1") : QString();
}

QString TQVRAttribute::GetDefaultValue() const
{
    return DefaultConstraint->Value;
}

void TQVRAttribute::SetDefaultValue(const QString &Text)
{
    DefaultConstraint->Value = Text;
}

QString TQVRAttribute::GetCheck() const
{
    return CheckConstraint->Value;
}

TQVRDomain *TQVRAttribute::GetDomain() const
{
    // Returns null if the ID is stale or names an object that is not a domain.
    if (DomainID == -1)
        return nullptr;
    const TQVRNamedObjectsList *L = RootList();
    return L ? dynamic_cast<TQVRDomain *>(L->FindByID(DomainID)) : nullptr;
}

QString TQVRAttribute::GetDomainName() const
{
    const TQVRDomain *D = GetDomain();
    return D ? D->GetName() : QString();
}

QString TQVRAttribute::GetDomainQualifiedName() const
{
    const TQVRDomain *D = GetDomain();
    return D ? D->GetNonQuotedQualifiedName() : QString();
}

void TQVRAttribute::SetDomainID(qint32 ID)
{
    // Setting the current ID again does nothing, so the domain's type is not copied again and
    // Changed is not fired. Setting -1 clears the link, but ApplyDomain then returns at once, so
    // the type and rules copied from the old domain stay on the column.
    if (ID == DomainID)
        return;
    DomainID = ID;
    ApplyDomain();
    Changed();
}

void TQVRAttribute::SetDomainByName(const QString &Name)
{
    const auto *Dictionary = dynamic_cast<TQVRDataDictionary *>(GetRootOwner());
    const TQVRDomain *D = Dictionary ? Dictionary->FindDomainByName(Name) : nullptr;
    // An unknown name resolves to -1 and detaches the column from any domain.
    SetDomainID(D ? D->ID : -1);
}

void TQVRAttribute::ApplyDomain()
{
    if (DomainID == -1)
        return;
    const TQVRDomain *D = GetDomain();
    if (!D) {
        // A stale ID is cleared here so later reads agree that there is no domain.
        DomainID = -1;
        return;
    }
    // Saved before AssignObject overwrites the whole type with the domain's copy.
    const bool HadAutoNumber = DataType->AutoNumber;
    const qint32 Seed = DataType->Seed;
    const qint32 Increment = DataType->Increment;
    DataType->AssignObject(D->DataType.get(), false);
    // Example: the column had autonumber with seed 100 and increment 5, and the domain's type has
    // none. If AutoNumber is editable on the new type, all three values are restored. When the
    // domain's type has autonumber itself, the domain's settings are kept.
    if (!D->DataType->AutoNumber && HadAutoNumber
        && DataType->GetPropertyAccess(QStringLiteral("AutoNumber")) == paEditable) {
        DataType->SetAutoNumber(true);
        DataType->SetSeed(Seed);
        DataType->SetIncrement(Increment);
    }
    DataType->Changed();
    // An empty domain rule leaves the column's own check or default in place instead of wiping it.
    if (!D->GetCheck().isEmpty())
        CheckConstraint->Value = D->GetCheck();
    if (!D->GetDefaultValue().isEmpty())
        DefaultConstraint->Value = D->GetDefaultValue();
}

bool TQVRAttribute::IsNumericListType() const
{
    const TDataTypeGroup G = DataType->GetTypeGroup();
    // Only exact and approximate numeric groups can feed a sequence.
    return G == dtgExactNumeric || G == dtgApproximateNumeric;
}

qint32 TQVRAttribute::GetSequenceID() const
{
    const TQVRDatabaseSettings *S = GetDatabaseSettings();
    // Reports -1 unless simulateautonumber is 2 or 3, an ID is stored and the type is numeric. The
    // stored SequenceID itself is kept, so changing the column to a text type hides the sequence
    // without forgetting it.
    if (!S || (S->simulateautonumber != 2 && S->simulateautonumber != 3) || SequenceID == -1 || !IsNumericListType())
        return -1;
    const TQVRNamedObjectsList *L = RootList();
    // The lookup accepts any object with this ID; GetSequence casts the result and gets null when
    // that object is not a sequence.
    return L && L->FindByID(SequenceID) ? SequenceID : -1;
}

TQVRSequence *TQVRAttribute::GetSequence() const
{
    const qint32 Effective = GetSequenceID();
    const TQVRNamedObjectsList *L = RootList();
    return Effective == -1 || !L ? nullptr : dynamic_cast<TQVRSequence *>(L->FindByID(Effective));
}

void TQVRAttribute::SetSequenceID(qint32 ID)
{
    if (ID == SequenceID)
        return;
    SequenceID = ID;
    const TQVRDatabaseSettings *S = GetDatabaseSettings();
    // Mode 2 manages the sequence through a trigger and mode 3 through a default. A -1 ID switches
    // the mode's feature off, and in any other mode only the stored ID changes.
    if (S && S->simulateautonumber == 2)
        SetAutoNumberTrigger(ID != -1);
    else if (S && S->simulateautonumber == 3)
        SetAutoNumberDefault(ID != -1);
}

void TQVRAttribute::SetSequenceByName(const QString &Name)
{
    const TQVRNamedObjectsList *L = RootList();
    // The name is looked up among every named object in the root list, not just sequences.
    const TQVRNamedObject *O = L ? L->FindByName(Name) : nullptr;
    SetSequenceID(O ? O->ID : -1);
}

QString TQVRAttribute::GetSequenceName() const
{
    const TQVRSequence *S = GetSequence();
    return S ? S->GetName() : QString();
}

QString TQVRAttribute::GetSequenceQualifiedName() const
{
    const TQVRSequence *S = GetSequence();
    return S ? S->GetNonQuotedQualifiedName() : QString();
}

QString TQVRAttribute::GetSequenceQuotedQualifiedName() const
{
    const TQVRSequence *S = GetSequence();
    return S ? S->GetQuotedQualifiedName() : QString();
}

QString TQVRAttribute::GetSequenceSimpleName() const
{
    const TQVRSequence *S = GetSequence();
    return S ? S->GetNonQuotedSimpleName() : QString();
}

QString TQVRAttribute::GetSequenceQuotedSimpleName() const
{
    const TQVRSequence *S = GetSequence();
    return S ? S->GetQuotedSimpleName() : QString();
}

qint32 TQVRAttribute::GetTriggerID() const
{
    const TQVRDatabaseSettings *S = GetDatabaseSettings();
    const TQVREntity *E = GetEntity();
    // A trigger counts only under simulateautonumber 1 or 2, only while the flag is set, and only
    // if the stored ID still exists among the entity's triggers.
    if (!AutoNumberTrigger || !S || (S->simulateautonumber != 1 && S->simulateautonumber != 2) || TriggerID == -1 || !E)
        return -1;
    return E->Triggers->FindByID(TriggerID) ? TriggerID : -1;
}

bool TQVRAttribute::GetAutoNumberTrigger() const
{
    return AutoNumberTrigger && GetTriggerID() != -1;
}

void TQVRAttribute::SetAutoNumberTrigger(bool Value)
{
    // Only a real change acts, so setting true twice does not add a second trigger.
    if (Value == AutoNumberTrigger)
        return;
    AutoNumberTrigger = Value;
    TQVREntity *E = GetEntity();
    // Without an entity only the flag changes; no trigger is created or deleted.
    if (!E)
        return;
    if (Value) {
        // The new trigger's code comes from the settings template, or is empty when there are no
        // settings. Its ID is kept so GetTriggerID can find it later.
        auto *T = static_cast<TQVRTrigger *>(E->AddChild(&TQVRTrigger::ClassInfo, true));
        const TQVRDatabaseSettings *S = GetDatabaseSettings();
        T->Code = S ? S->autonumbertriggertemplate : QString();
        TriggerID = T->ID;
    } else if (TQVRNamedObject *T = TriggerID == -1 ? nullptr : E->Triggers->FindByID(TriggerID)) {
        E->Triggers->DeleteObject(T);
    }
}

void TQVRAttribute::SetAutoNumberDefault(bool Value)
{
    if (Value == AutoNumberDefault)
        return;
    AutoNumberDefault = Value;
    // Switching off clears the whole default value, including any text that was typed in by hand.
    if (!Value) {
        SetDefaultValue(QString());
        return;
    }
    // With no resolvable sequence, each name getter passes empty text for its placeholder.
    const TQVRDatabaseSettings *S = GetDatabaseSettings();
    // In one pass: a sequence name holding a placeholder stays a name.
    SetDefaultValue(ReplacePlaceholders(S ? S->autonumberdefaulttemplate : QString(),
                                        {{QStringLiteral("%quotedqualifiedseqname%"), GetSequenceQuotedQualifiedName()},
                                         {QStringLiteral("%nonquotedqualifiedseqname%"), GetSequenceQualifiedName()},
                                         {QStringLiteral("%quotedsimpleseqname%"), GetSequenceQuotedSimpleName()},
                                         {QStringLiteral("%nonquotedsimpleseqname%"), GetSequenceSimpleName()},
                                         {QStringLiteral("%seqname%"), GetSequenceName()}}));
}

QString TQVRAttribute::GetDataTypeText() const
{
    if (const TQVRDomain *D = GetDomain()) {
        // The domain is created under its quoted name, so the column names it the same way.
        QString Text = D->GetQuotedQualifiedName();
        // The type list's autonumber text may bring its own blank (" IDENTITY(1,1)").
        const QString AutoNumberText = DataType->AutoNumber ? DataType->GetAutonumberText().trimmed() : QString();
        if (!AutoNumberText.isEmpty())
            Text += QLatin1Char(' ') + AutoNumberText;
        return Text;
    }
    // Without a domain, the data type object builds the physical text itself.
    return DataType->GetPhysicalDataType();
}

void TQVRAttribute::GetReferencedAttributes(QList<TQVRAttribute *> &List) const
{
    const TQVREntity *E = GetEntity();
    const auto *L = dynamic_cast<TQVRNamedObjectsList *>(GetRootOwner());
    if (!E || !L)
        return;
    TQVRNamedObjectsList Relationships;
    // Collects the relationships in which this column's entity is the child.
    FindChildRelationships(E->ID, L, Relationships);
    for (TQVRNamedObject *O : Relationships) {
        auto *R = static_cast<TQVRRelationship *>(O);
        for (const TQVRNamedObject *P : *R->Pairs) {
            const auto *Pair = static_cast<const TQVRPair *>(P);
            // A pair matches when its foreign key ID is this column's ID; a pair whose parent
            // attribute cannot be found adds nothing.
            if (Pair->ForeignKeyID == ID)
                if (TQVRAttribute *Parent = R->GetParentAttribute(Pair->KeyID))
                    List.append(Parent);
        }
    }
}

bool TQVRAttribute::IsForeignKey() const
{
    const TQVREntity *E = GetEntity();
    const auto *L = dynamic_cast<TQVRNamedObjectsList *>(GetRootOwner());
    if (!E || !L)
        return false;
    TQVRNamedObjectsList Relationships;
    FindChildRelationships(E->ID, L, Relationships);
    // Returns at the first matching pair; unlike GetReferencedAttributes, it does not need the
    // parent attribute to resolve.
    for (TQVRNamedObject *O : Relationships)
        for (const TQVRNamedObject *P : *static_cast<TQVRRelationship *>(O)->Pairs)
            if (static_cast<const TQVRPair *>(P)->ForeignKeyID == ID)
                return true;
    return false;
}

QString TQVRAttribute::GetRefersTo() const
{
    QList<TQVRAttribute *> Referenced;
    GetReferencedAttributes(Referenced);
    QStringList Names;
    for (const TQVRAttribute *A : Referenced)
        Names.append(A->GetDisplayName());
    // For example, parents Customers.Id and Regions.Id give "Customers.Id,Regions.Id", with no
    // space after the comma.
    return Names.join(QLatin1Char(','));
}

QString TQVRAttribute::GetKeyText() const
{
    QString Text = IsPrimaryKey() ? QStringLiteral("(PK)") : QString();
    // Traces: key only gives "(PK)"; foreign key only gives "(FK)"; both turn "(PK)" into
    // "(PK,FK)" by replacing the closing bracket.
    if (IsForeignKey()) {
        if (Text.endsWith(QLatin1Char(')')))
            Text = Text.left(Text.size() - 1) + QStringLiteral(",FK)");
        else
            Text += QStringLiteral("(FK)");
    }
    return Text;
}

QString TQVRAttribute::GetPropertyValue(const QString &P) const
{
    QString Result;
    // Names are tested with SameText in the order below, and the first match wins, so these column
    // names hide any same-named property of the base object or the data type.
    if (SameText(P, QStringLiteral("PrimaryKey")) || SameText(P, QStringLiteral("PK")))
        return BoolToYesNo(IsPrimaryKey());
    if (SameText(P, QStringLiteral("AttributeOptions")))
        return AttributeOptions;
    if (SameText(P, QStringLiteral("DomainName")))
        return GetDomainName();
    if (SameText(P, QStringLiteral("Length")))
        return DataType->Length;
    if (SameText(P, QStringLiteral("Precision")))
        return QString::number(DataType->Precision);
    if (SameText(P, QStringLiteral("PhysName")))
        return DataType->PhysName();
    if (SameText(P, QStringLiteral("GetScriptDataType")))
        return GetDataTypeText();
    if (SameText(P, QStringLiteral("GetDisplayDataType")))
        return DataType->GetDisplayText();
    if (SameText(P, QStringLiteral("DataType"))) {
        // "@Name" marks a domain; SetPropertyValue reads this form back.
        if (GetDomain())
            return QLatin1Char('@') + GetDomainName();
        return DataType->DataType;
    }
    if (SameText(P, QStringLiteral("NotNull")))
        return BoolToYesNo(IsNotNull());
    if (SameText(P, QStringLiteral("NotNullConstraintName")))
        return NotNullConstraint->GetName();
    if (SameText(P, QStringLiteral("CheckConstraintName")))
        return CheckConstraint->GetName();
    if (SameText(P, QStringLiteral("DefaultConstraintName")))
        return DefaultConstraint->GetName();
    if (SameText(P, QStringLiteral("NotNullConstraintNameTemplate")))
        return NotNullConstraint->NameTemplate;
    if (SameText(P, QStringLiteral("CheckConstraintNameTemplate")))
        return CheckConstraint->NameTemplate;
    if (SameText(P, QStringLiteral("DefaultConstraintNameTemplate")))
        return DefaultConstraint->NameTemplate;
    if (SameText(P, QStringLiteral("notnullconstraintoptions")))
        return NotNullConstraint->Options;
    if (SameText(P, QStringLiteral("checkconstraintoptions")))
        return CheckConstraint->Options;
    if (SameText(P, QStringLiteral("defaultconstraintoptions")))
        return DefaultConstraint->Options;
    if (SameText(P, QStringLiteral("Collate")))
        return Collate;
    if (SameText(P, QStringLiteral("CheckConstraint")))
        return GetCheck();
    if (SameText(P, QStringLiteral("DefaultValue")))
        return GetDefaultValue();
    if (SameText(P, QStringLiteral("RefersTo")))
        return GetRefersTo();
    if (SameText(P, QStringLiteral("Key")))
        return GetKeyText();
    if (SameText(P, QStringLiteral("AttributeSequence")))
        return GetSequenceName();
    if (SameText(P, QStringLiteral("AutoNumberTrigger")))
        return BoolToYesNo(GetAutoNumberTrigger());
    if (SameText(P, QStringLiteral("AutoNumberDefault")))
        return BoolToYesNo(AutoNumberDefault);
    // The data type is asked only when the base returns empty text, so a base property whose value
    // really is empty also falls through to the type.
    Result = TQVRDatabaseObject::GetPropertyValue(P);
    if (Result.isEmpty())
        Result = DataType->GetPropertyValue(P);
    return Result;
}

void TQVRAttribute::SetPropertyValue(const QString &P, const QString &Value)
{
    if (SameText(P, QStringLiteral("PrimaryKey")) || SameText(P, QStringLiteral("PK")))
        SetPrimaryKey(IsYes(Value));
    else if (SameText(P, QStringLiteral("AttributeOptions")))
        AttributeOptions = Value;
    else if (SameText(P, QStringLiteral("DataType"))) {
        // "@Name" selects a domain by name, and an unknown name detaches from any domain. A plain
        // type name detaches first, so the type set next is not replaced by a domain's copy.
        if (Value.startsWith(QLatin1Char('@'))) {
            SetDomainByName(Value.mid(1));
        } else {
            SetDomainID(-1);
            DataType->SetPropertyValue(QStringLiteral("DataType"), Value);
        }
    } else if (SameText(P, QStringLiteral("NotNull")))
        SetNotNull(IsYes(Value));
    else if (SameText(P, QStringLiteral("NotNullConstraintName")))
        NotNullConstraint->SetName(TrimControlChars(Value));
    else if (SameText(P, QStringLiteral("CheckConstraintName")))
        CheckConstraint->SetName(TrimControlChars(Value));
    else if (SameText(P, QStringLiteral("DefaultConstraintName")))
        DefaultConstraint->SetName(TrimControlChars(Value));
    else if (SameText(P, QStringLiteral("NotNullConstraintNameTemplate")))
        NotNullConstraint->SetNameTemplate(TrimControlChars(Value));
    else if (SameText(P, QStringLiteral("CheckConstraintNameTemplate")))
        CheckConstraint->SetNameTemplate(TrimControlChars(Value));
    else if (SameText(P, QStringLiteral("DefaultConstraintNameTemplate")))
        DefaultConstraint->SetNameTemplate(TrimControlChars(Value));
    else if (SameText(P, QStringLiteral("notnullconstraintoptions")))
        NotNullConstraint->Options = Value;
    else if (SameText(P, QStringLiteral("checkconstraintoptions")))
        CheckConstraint->Options = Value;
    else if (SameText(P, QStringLiteral("defaultconstraintoptions")))
        DefaultConstraint->Options = Value;
    else if (SameText(P, QStringLiteral("Collate")))
        Collate = Value;
    else if (SameText(P, QStringLiteral("CheckConstraint")))
        CheckConstraint->Value = Value;
    else if (SameText(P, QStringLiteral("DefaultValue")))
        SetDefaultValue(Value);
    else if (SameText(P, QStringLiteral("AttributeSequence")))
        SetSequenceByName(Value);
    else if (SameText(P, QStringLiteral("AutoNumberTrigger")))
        SetAutoNumberTrigger(IsYes(Value));
    else if (SameText(P, QStringLiteral("AutoNumberDefault")))
        SetAutoNumberDefault(IsYes(Value));
    else {
        // Every name not matched above goes to the base object, and may also go to the data type
        // as the comment below describes.
        TQVRDatabaseObject::SetPropertyValue(P, Value);
        // While a domain is set, the type comes from the domain except for the autonumber.
        if (DomainID == -1 || SameText(P, QStringLiteral("AutoNumber")) || SameText(P, QStringLiteral("Seed"))
            || SameText(P, QStringLiteral("Increment")))
            DataType->SetPropertyValue(P, Value);
    }
}

TPropertyAccess TQVRAttribute::OwnAccess(const QString &P) const
{
    const TQVRDatabaseSettings *S = GetDatabaseSettings();
    // Key text is derived from the key membership, so it cannot be edited.
    if (SameText(P, QStringLiteral("Key")))
        return paReadOnly;
    if (SameText(P, QStringLiteral("NotNull"))) {
        if (S && S->pkalwaysnotnull && IsPrimaryKey()) {
            // Access is asked before the grid shows the cell; the rule holds from then on.
            const_cast<TQVRAttribute *>(this)->SetNotNull(true);
            return paReadOnly;
        }
        // Outside the primary-key rule, not null follows the base object's access.
        return TQVRDatabaseObject::GetPropertyAccess(P);
    }
    if (SameText(P, QStringLiteral("Collate")))
        return S && S->enablecolumncollate ? paEditable : paNotAvailable;
    if (SameText(P, QStringLiteral("Comment")))
        return S && S->enablecolumncomments ? paEditable : paNotAvailable;
    const TQVRDomain *D = GetDomain();
    if (SameText(P, QStringLiteral("CheckConstraint")))
        return D && !D->GetCheck().trimmed().isEmpty() ? paReadOnly : paEditable;
    if (SameText(P, QStringLiteral("DefaultValue")))
        return D && !D->GetDefaultValue().trimmed().isEmpty() ? paReadOnly : paEditable;
    if (SameText(P, QStringLiteral("CheckConstraintName")) || SameText(P, QStringLiteral("CheckConstraintNameTemplate")))
        return !S || S->enablecheckcolumnconstraintnames ? paEditable : paNotAvailable;
    if (SameText(P, QStringLiteral("NotNullConstraintName"))
        || SameText(P, QStringLiteral("NotNullConstraintNameTemplate")))
        return !S || S->enablenotnullconstraintnames ? paEditable : paNotAvailable;
    if (SameText(P, QStringLiteral("DefaultConstraintName"))
        || SameText(P, QStringLiteral("DefaultConstraintNameTemplate")))
        return !S || S->enabledefaultconstraintnames ? paEditable : paNotAvailable;
    // With no settings the mode counts as 0, which makes the trigger, default and sequence
    // properties unavailable.
    const int Simulate = S ? S->simulateautonumber : 0;
    if (SameText(P, QStringLiteral("AutoNumberTrigger")))
        return Simulate == 1 ? paEditable : paNotAvailable;
    if (SameText(P, QStringLiteral("AutoNumberDefault")))
        return Simulate == 3 ? paEditable : paNotAvailable;
    if (SameText(P, QStringLiteral("AttributeSequence"))) {
        if (Simulate != 2 && Simulate != 3)
            return paNotAvailable;
        // The sequence is read-only for a non-numeric type, but only when a data type list is
        // present.
        return GetDataTypes() && !IsNumericListType() ? paReadOnly : paEditable;
    }
    const TPropertyAccess Own = TQVRDatabaseObject::GetPropertyAccess(P);
    if (Own != paEditable)
        return Own;
    const TPropertyAccess TypeAccess = DataType->GetPropertyAccess(P);
    // A domain fixes these size and shape settings, so they are read-only while one is set, even
    // when the type would allow editing.
    if (TypeAccess == paEditable && D) {
        for (const char *Name : {"Length", "Precision", "Expression", "Items", "ZeroFill", "Unsigned"})
            if (SameText(P, QLatin1String(Name)))
                return paReadOnly;
    }
    return TypeAccess;
}

TPropertyAccess TQVRAttribute::GetPropertyAccess(const QString &P) const
{
    if (!PackageName.isEmpty()) {
        // A package name with item -1 makes every property editable and skips all of the rules in
        // OwnAccess.
        if (PackageItem == -1)
            return paEditable;
        const auto *Dictionary = dynamic_cast<TQVRDataDictionary *>(GetRootOwner());
        const TQVRPackage *Package = Dictionary ? Dictionary->Packages->FindPackage(PackageName) : nullptr;
        // Only an item index inside the package's range locks the column; an unknown package or an
        // out-of-range index falls through to the normal rules.
        if (Package && Package->Items.size() > PackageItem) {
            for (const char *Name : {"Description", "CheckConstraintNameTemplate", "NotNullConstraintNameTemplate",
                                     "DefaultConstraintNameTemplate"})
                if (SameText(P, QLatin1String(Name)))
                    return OwnAccess(P);
            const TPropertyAccess TypeAccess = DataType->GetPropertyAccess(P);
            // Editable type properties become read-only; any other access the type reports is
            // passed on unchanged.
            return TypeAccess == paEditable ? paReadOnly : TypeAccess;
        }
    }
    return OwnAccess(P);
}

void TQVRAttribute::CheckPropertyValue(const QString &P, const QString &Value)
{
    if (SameText(P, QStringLiteral("ObjectName"))) {
        const TQVRDatabaseSettings *S = GetDatabaseSettings();
        const TQVREntity *E = GetEntity();
        // The new name is checked against the entity's other attributes, if there is an entity.
        // The length limit is -1 when there are no settings.
        CheckName(Value, QStringLiteral("Attribute name"), E ? E->Attributes.get() : nullptr,
                  S ? S->maxcolumnnamelength : -1, nullptr, false, false);
        return;
    }
    // With a domain, the type comes from the domain, so no other value is checked against the
    // column's own type.
    if (DomainID != -1)
        return;
    // "@Name" names a domain, not a type, so the type check would not apply.
    if (SameText(P, QStringLiteral("DataType")) && Value.startsWith(QLatin1Char('@')))
        return;
    DataType->CheckPropertyValue(P, Value);
}

void TQVRAttribute::AssignObject(const TQVRPersistent *Source, bool CopyList)
{
    TQVRDatabaseObject::AssignObject(Source, CopyList);
    const auto *S = dynamic_cast<const TQVRAttribute *>(Source);
    if (!S)
        return;
    DataType->AssignObject(S->DataType.get(), false);
    DomainID = S->DomainID;
    CheckConstraint->AssignObject(S->CheckConstraint.get(), false);
    NotNullConstraint->AssignObject(S->NotNullConstraint.get(), false);
    DefaultConstraint->AssignObject(S->DefaultConstraint.get(), false);
    SequenceID = S->SequenceID;
    TriggerID = S->TriggerID;
    // Copies the effective flag, so a source whose trigger is gone copies as false.
    AutoNumberTrigger = S->GetAutoNumberTrigger();
    AutoNumberDefault = S->AutoNumberDefault;
    AutoNum = S->AutoNum;
    Collate = S->Collate;
    AttributeOptions = S->AttributeOptions;
    PackageName = S->PackageName;
    PackageItem = S->PackageItem;
}

bool TQVRAttribute::Validate(const TProblemEvent &OnProblem)
{
    const TQVRDatabaseSettings *S = GetDatabaseSettings();
    TQVREntity *E = GetEntity();
    // No sibling list is passed here, unlike the check in CheckPropertyValue.
    CheckName(GetName(), QStringLiteral("Attribute name"), nullptr, S ? S->maxcolumnnamelength : -1, OnProblem, false, false);
    if (S && S->pkalwaysnotnull && IsPrimaryKey() && !IsNotNull())
        ReportProblem(psError, QStringLiteral("Primary key attribute must be not null (required)."), OnProblem);
    if (!GetDefaultValue().isEmpty() && DataType->GetTypeGroup() == dtgBinary)
        ReportProblem(psError,
                      QStringLiteral("Binary data type \"%1\" does not allow a default value.").arg(DataType->DataType),
                      OnProblem);
    // Reports once, however many unique constraints include the column.
    if (S && S->uniquealwaysnotnull && !IsNotNull() && E) {
        for (const TQVRNamedObject *O : *E->Constraints) {
            const auto *C = static_cast<const TQVRConstraint *>(O);
            if (C->Type == ctUnique && C->AttributeIDs.HasAttribute(this)) {
                ReportProblem(psError,
                              QStringLiteral("Attribute is part of one or more unique constraint(s) but is not defined as not null."),
                              OnProblem);
                break;
            }
        }
    }
    if (S && S->autonumberalwaysnotnull && DataType->AutoNumber && !IsNotNull())
        ReportProblem(psError, QStringLiteral("Autonumber/AUTO_INCREMENT attribute must be required."), OnProblem);
    if (S && S->autonumberalwaysindexed && DataType->AutoNumber && !IsPrimaryKey() && E
        && !E->HasIndexOnColumns({this}))
        ReportProblem(psError,
                      QStringLiteral("Autonumber/AUTO_INCREMENT attribute must be indexed (Primary key or user defined index)."),
                      OnProblem);
    // Validation also changes the model here: a stale domain link is cleared through SetDomainID.
    if (DomainID != -1 && !GetDomain())
        SetDomainID(-1);
    // The type is validated only when it is the column's own and not a domain's copy.
    if (DomainID == -1)
        DataType->Validate(OnProblem);
    // Each constraint is validated only when it is in use.
    if (IsNotNull())
        NotNullConstraint->Validate(OnProblem);
    if (!GetDefaultValue().trimmed().isEmpty())
        DefaultConstraint->Validate(OnProblem);
    if (!GetCheck().trimmed().isEmpty())
        CheckConstraint->Validate(OnProblem);
    // Returns true whatever is found; problems are reported only through OnProblem.
    return true;
}

void TQVRAttribute::WriteXMLContent(QString &Text) const
{
    TQVRDatabaseObject::WriteXMLContent(Text);
    // Written even when it is -1.
    Text += MakeXMLElement(QStringLiteral("DOMAINID"), QString::number(DomainID));
    Text += DataType->GetXML(QString());
    if (AutoNum)
        Text += MakeXMLElement(QStringLiteral("AUTONUM"), QStringLiteral("1"));
    if (GetAutoNumberTrigger())
        Text += MakeXMLElement(QStringLiteral("AUTONUMBERTRIGGER"), QStringLiteral("1"));
    if (AutoNumberDefault)
        Text += MakeXMLElement(QStringLiteral("AUTONUMBERDEFAULT"), QStringLiteral("1"));
    // The test uses the stored ID but writes the effective one. For example, a SEQID of 7 under
    // simulateautonumber 1 is written as -1; TRIGID below works the same way.
    if (SequenceID != -1)
        Text += MakeXMLElement(QStringLiteral("SEQID"), QString::number(GetSequenceID()));
    if (TriggerID != -1)
        Text += MakeXMLElement(QStringLiteral("TRIGID"), QString::number(GetTriggerID()));
    if (!PackageName.isEmpty()) {
        Text += MakeXMLElement(QStringLiteral("PKGNAME"), PackageName);
        Text += MakeXMLElement(QStringLiteral("PKGITEM"), QString::number(PackageItem));
    }
    if (!Collate.isEmpty())
        Text += MakeXMLElement(QStringLiteral("COLLATE"), Collate);
    if (!AttributeOptions.isEmpty())
        Text += MakeXMLElement(QStringLiteral("ATTROPT"), AttributeOptions);
    // Rules are written only when they are in use; a check or default that is only whitespace is
    // left out.
    if (IsNotNull())
        Text += NotNullConstraint->GetXML(QStringLiteral("NNCON"));
    if (!GetCheck().trimmed().isEmpty())
        Text += CheckConstraint->GetXML(QStringLiteral("CCON"));
    if (!GetDefaultValue().trimmed().isEmpty())
        Text += DefaultConstraint->GetXML(QStringLiteral("DEFCON"));
}

bool TQVRAttribute::LoadFromXML(const QString &Text)
{
    TQVRDatabaseObject::LoadFromXML(Text);
    const TQVRModelXMLReader R(Text);
    // A missing element reads as -1.
    const qint32 ReadDomainID = R.Integer(QStringLiteral("DOMAINID"), QStringLiteral("-1"));
    const auto *Dictionary = dynamic_cast<const TQVRDataDictionary *>(GetRootOwner());
    if (Dictionary && Dictionary->IsLoading()) {
        // The domain may be read after this column; the dictionary checks the ID at the end.
        DomainID = ReadDomainID;
    } else {
        // ApplyDomain runs here, before the DT element is read below, so the stored type then
        // replaces the copy taken from the domain.
        SetDomainID(ReadDomainID);
        // A stale ID read from the XML is dropped.
        if (DomainID != -1 && !GetDomain())
            DomainID = -1;
    }
    // The return value reflects only the data type load.
    const bool Result = DataType->LoadFromXML(R.Element(QStringLiteral("DT")));
    AutoNum = R.Flag(QStringLiteral("AUTONUM"));
    // Read as stored; it is not checked against the entity's triggers.
    AutoNumberTrigger = R.Flag(QStringLiteral("AUTONUMBERTRIGGER"));
    AutoNumberDefault = R.Flag(QStringLiteral("AUTONUMBERDEFAULT"));
    SequenceID = R.Integer(QStringLiteral("SEQID"), QStringLiteral("-1"));
    TriggerID = R.Integer(QStringLiteral("TRIGID"), QStringLiteral("-1"));
    PackageItem = R.Integer(QStringLiteral("PKGITEM"), QStringLiteral("-1"));
    PackageName = R.Value(QStringLiteral("PKGNAME"));
    Collate = R.Value(QStringLiteral("COLLATE"));
    AttributeOptions = R.Value(QStringLiteral("ATTROPT"));
    const struct {
        TQVRConstraint *Constraint;
        const char *Tag;
        TConstraintType Type;
    } Columns[] = {{NotNullConstraint.get(), "NNCON", ctNotNull},
                   {CheckConstraint.get(), "CCON", ctCheck},
                   {DefaultConstraint.get(), "DEFCON", ctDefault}};
    for (const auto &C : Columns) {
        const QString Block = R.Element(QLatin1String(C.Tag));
        // With the block absent, only the level and type are reset, and the constraint's other
        // fields keep their earlier values.
        if (Block.isEmpty()) {
            C.Constraint->Level = clColumnConstraint;
            C.Constraint->Type = C.Type;
        } else {
            C.Constraint->LoadAs(Block, C.Type, clColumnConstraint);
        }
    }
    // Runs last so the three constraints hold this column's ID whatever the XML blocks or the base
    // load put in them.
    SetID(ID);
    return Result;
}
