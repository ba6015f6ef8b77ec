#pragma once

#include "zDatabaseObject.h"
#include "zIntegersList.h"

// A view of the model; its body is its SQL text.
class TQVRView : public TQVRCodeObject
{
public:
    QVR_CLASS(TQVRView)

    explicit TQVRView(TQVRObject *Owner);

    // Kept for the diagram; the model neither fills nor stores it.
    TIntegersList Integers;

    TPropertyAccess GetPropertyAccess(const QString &PropName) const override;
    void CheckPropertyValue(const QString &PropName, const QString &Value) override;
    bool Validate(const TProblemEvent &OnProblem) override;
};
