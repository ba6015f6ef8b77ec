/*
 * Procedure object whose Comment property and name checks depend on the database settings. The
 * Comment property becomes editable only when the settings enable procedure comments; otherwise
 * the base class decides. The name is checked against the settings' maximum procedure name length,
 * both when ObjectName is set and during validation.
 */
#include "zProcedure.h"

#include "zDatabaseSettings.h"

QVR_CLASS_IMPL(TQVRProcedure, TQVRCodeObject)

TQVRProcedure::TQVRProcedure(TQVRObject *Owner) : TQVRCodeObject(Owner)
{
    Kind = okProcedure;
}

TPropertyAccess TQVRProcedure::GetPropertyAccess(const QString &P) const
{
    if (SameText(P, QStringLiteral("Comment"))) {
        const TQVRDatabaseSettings *S = GetDatabaseSettings();
        if (S && S->enableprocedurecomments)
            return paEditable;
    }
    return TQVRCodeObject::GetPropertyAccess(P);
}

void TQVRProcedure::CheckPropertyValue(const QString &P, const QString &Value)
{
    if (!SameText(P, QStringLiteral("ObjectName")))
        return;
    const TQVRDatabaseSettings *S = GetDatabaseSettings();
    // Without settings, -1 is passed in place of a length limit.
    CheckName(Value, QStringLiteral("Procedure name"), nullptr, S ? S->maxprocedurenamelength : -1, nullptr, false, true);
}

bool TQVRProcedure::Validate(const TProblemEvent &OnProblem)
{
    const TQVRDatabaseSettings *S = GetDatabaseSettings();
    CheckQualifiedName(GetNonQuotedQualifiedName(), QStringLiteral("Procedure name"), nullptr,
                       S ? S->maxprocedurenamelength : -1, OnProblem, false, true);
    // The result of CheckQualifiedName is not used; problems reach the caller only through
    // OnProblem, and validation always reports success.
    return true;
}
