#pragma once

#include "zDatabaseObject.h"

// A stored procedure of the model; its body is its SQL text.
class TQVRProcedure : public TQVRCodeObject
{
public:
    QVR_CLASS(TQVRProcedure)

    explicit TQVRProcedure(TQVRObject *Owner);

    TPropertyAccess GetPropertyAccess(const QString &PropName) const override;
    void CheckPropertyValue(const QString &PropName, const QString &Value) override;
    bool Validate(const TProblemEvent &OnProblem) override;
};
