/*
 * Handles a trigger that belongs to an entity. It finds the entity's attribute whose auto-number
 * refers to this trigger by its ID, and through that attribute the sequence. Deleting the trigger
 * is refused with an exception while such an attribute exists. The name check on edit and the
 * check in validation both measure the name against the entity's trigger list and the length limit
 * in the database settings.
 */
#include "zTrigger.h"

#include "zAttribute.h"
#include "zDatabaseSettings.h"
#include "zEntity.h"
#include "zQVRException.h"

QVR_CLASS_IMPL(TQVRTrigger, TQVRCodeObject)

TQVRTrigger::TQVRTrigger(TQVRObject *Owner) : TQVRCodeObject(Owner)
{
    Kind = okTrigger;
}

TQVREntity *TQVRTrigger::GetEntity() const
{
    // Null when the owner is not an entity; every caller here checks for that.
    return dynamic_cast<TQVREntity *>(Owner);
}

TQVRAttribute *TQVRTrigger::GetAutoNumberAttribute() const
{
    const TQVREntity *E = GetEntity();
    if (!E)
        return nullptr;
    // Scans in order and returns the first attribute whose trigger ID equals this trigger's ID, so
    // with two linked attributes only the earlier one is returned.
    for (int I = 0; I < E->Attributes->Count(); ++I)
        if (E->GetAttribute(I)->GetTriggerID() == ID)
            return E->GetAttribute(I);
    return nullptr;
}

TQVRSequence *TQVRTrigger::GetAutoNumberSequence() const
{
    const TQVRAttribute *A = GetAutoNumberAttribute();
    return A ? A->GetSequence() : nullptr;
}

void TQVRTrigger::GetListColumns(QStringList &Strings) const
{
    Strings.clear();
    Strings.append(GetName());
}

bool TQVRTrigger::CanDelete() const
{
    // Throws instead of returning false, so the caller gets a message that names the trigger.
    if (GetAutoNumberAttribute())
        throw EQVRException(
            QStringLiteral("Unable to delete trigger \"%1\" because one or more attributes are associated with this trigger.")
                .arg(GetName()));
    return true;
}

void TQVRTrigger::CheckPropertyValue(const QString &P, const QString &Value)
{
    if (!SameText(P, QStringLiteral("ObjectName")))
        return;
    const TQVRDatabaseSettings *S = GetDatabaseSettings();
    const TQVREntity *E = GetEntity();
    // Only ObjectName edits are checked. Without an entity no list is passed, without settings the
    // limit is -1, and no problem callback is given here, unlike in Validate.
    CheckName(Value, QStringLiteral("Trigger name"), E ? E->Triggers.get() : nullptr, S ? S->maxtriggernamelength : -1,
              nullptr, false, false);
}

bool TQVRTrigger::Validate(const TProblemEvent &OnProblem)
{
    const TQVRDatabaseSettings *S = GetDatabaseSettings();
    const TQVREntity *E = GetEntity();
    CheckName(GetName(), QStringLiteral("Trigger name"), E ? E->Triggers.get() : nullptr,
              S ? S->maxtriggernamelength : -1, OnProblem, false, false);
    // Code made only of white space counts as empty. The result stays true, so problems reach the
    // caller only through OnProblem.
    if (GetCode().trimmed().isEmpty())
        ReportProblem(psError, QStringLiteral("Trigger contains no code."), OnProblem);
    return true;
}
