#pragma once

// Pieces of the one-line-per-object summaries that the catalogue and parser tests compare; the
// whole-model comparison with a report by object and property is ModelComparer.h.

#include "../model/modelfixture.h"
#include "ModelComparer.h"

// "fk <name> <parent>(<columns>)-><child>(<columns>) u<update rule> d<delete rule>"
inline QString RelationshipLine(const TQVRRelationship *R)
{
    return QStringLiteral("fk ") + R->FKConstraint->NameTemplate + QLatin1Char(' ') + R->GetParentEntity()->GetName()
           + QLatin1Char('(') + R->GetParentColumnNames(false) + QStringLiteral(")->") + R->GetChildEntity()->GetName()
           + QLatin1Char('(') + R->GetChildColumnNames() + QString::asprintf(") u%d d%d", R->UpdateRule, R->DeleteRule);
}
