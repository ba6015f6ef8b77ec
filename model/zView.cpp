/*
 * Makes a view's comment editable only when the database settings enable view comments. A view's
 * name is checked on edit as a plain name against the root owner's list, and on validation as an
 * unquoted qualified name; both checks are bounded by the settings' view-name length, or -1
 * without settings.
 */
#include "zView.h"

#include "zDatabaseSettings.h"

QVR_CLASS_IMPL(TQVRView, TQVRCodeObject)

TQVRView::TQVRView(TQVRObject *Owner) : TQVRCodeObject(Owner)
{
    Kind = okView;
}

TPropertyAccess TQVRView::GetPropertyAccess(const QString &P) const
{
    if (SameText(P, QStringLiteral("Comment"))) {
        const TQVRDatabaseSettings *S = GetDatabaseSettings();
        if (S && S->enableviewcomments)
            return paEditable;
    }
    return TQVRCodeObject::GetPropertyAccess(P);
}

void TQVRView::CheckPropertyValue(const QString &P, const QString &Value)
{
    if (!SameText(P, QStringLiteral("ObjectName")))
        return;
    const TQVRDatabaseSettings *S = GetDatabaseSettings();
    // Checks the plain name here, whereas Validate below checks the unquoted qualified name.
    CheckName(Value, QStringLiteral("View name"), dynamic_cast<const TQVRNamedObjectsList *>(GetRootOwner()),
              S ? S->maxviewnamelength : -1, nullptr, false, false);
}

bool TQVRView::Validate(const TProblemEvent &OnProblem)
{
    const TQVRDatabaseSettings *S = GetDatabaseSettings();
    CheckQualifiedName(GetNonQuotedQualifiedName(), QStringLiteral("View name"), nullptr,
                       S ? S->maxviewnamelength : -1, OnProblem, false, false);
    return true;
}
