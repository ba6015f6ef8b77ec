/*
 * Declares the trigger object, which looks up its entity, the linked auto-number attribute and
 * that attribute's sequence from its owner.
 */
#pragma once

#include "zDatabaseObject.h"

class TQVRAttribute;
class TQVREntity;
class TQVRSequence;

// A trigger of an entity; its body is its SQL text.
class TQVRTrigger : public TQVRCodeObject
{
public:
    QVR_CLASS(TQVRTrigger)

    explicit TQVRTrigger(TQVRObject *Owner);

    TQVREntity *GetEntity() const;
    // Null when the trigger has no entity or when none of its attributes refers to this trigger's
    // ID.
    TQVRAttribute *GetAutoNumberAttribute() const;
    TQVRSequence *GetAutoNumberSequence() const;

    void GetListColumns(QStringList &Strings) const override;
    bool CanDelete() const override;
    void CheckPropertyValue(const QString &PropName, const QString &Value) override;
    bool Validate(const TProblemEvent &OnProblem) override;
};
