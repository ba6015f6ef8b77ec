#pragma once

// Pieces of the one-line-per-object summaries that the catalogue and parser tests compare.

#include "../model/modelfixture.h"
#include "zConstraint.h"

#include <QStringList>

// The names of the attributes of the IDs, joined with ",".
inline QString AttributeNames(const TQVREntity *E, const TQVRAttributeIDs &IDs)
{
    QStringList names;
    for (int I = 0; I < IDs.Count(); ++I)
        if (const TQVRNamedObject *A = E->Attributes->FindByID(IDs.IDAt(I)))
            names << A->GetName();
    return names.join(QLatin1Char(','));
}

// "fk <name> <parent>(<columns>)-><child>(<columns>) u<update rule> d<delete rule>"
inline QString RelationshipLine(const TQVRRelationship *R)
{
    return QStringLiteral("fk ") + R->FKConstraint->NameTemplate + QLatin1Char(' ') + R->GetParentEntity()->GetName()
           + QLatin1Char('(') + R->GetParentColumnNames(false) + QStringLiteral(")->") + R->GetChildEntity()->GetName()
           + QLatin1Char('(') + R->GetChildColumnNames() + QString::asprintf(") u%d d%d", R->UpdateRule, R->DeleteRule);
}
