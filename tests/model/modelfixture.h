#pragma once

#include "definitionsfixture.h"
#include "modelrootfixture.h"
#include "zAttribute.h"
#include "zDataDictionary.h"
#include "zDatatype.h"
#include "zEntity.h"
#include "zIndex.h"
#include "zRelationship.h"

#include <QStringList>

#include <memory>

// A definitions folder with target definitions of our own and the test data-type list, and data
// dictionaries made on them.
class TModelFixture
{
public:
    // A target with the definition defaults and referential integrity on every rule.
    static QString LenientDefinition()
    {
        return QStringLiteral("[general]\ndbmsname=Lenient\n[supported]\nenabletriggers=1\n[refint]\nrefintondelete=RCND\nrefintonupdate=RCND\n");
    }
    // A target with short names, primary keys on top and not null, no triggers, no
    // referential integrity, no table scripts and one reserved word.
    static QString StrictDefinition()
    {
        return QStringLiteral("[general]\ndbmsname=Strict\nreservedwordsfile=strictwords.txt\n"
                              "[namelengths]\nmaxtablenamelength=8\nmaxcolumnnamelength=8\n"
                              "[keybehaviour]\npkontop=1\npkalwaysnotnull=1\n"
                              "[supported]\nenabletriggers=0\nenablerefint=0\nenablebeginendtablescripts=0\n"
                              "enabletableoptions=0\n");
    }

    TModelFixture()
    {
        for (const QString &Id : {QStringLiteral("lenient"), QStringLiteral("strict")})
            FDefinitions.Write(Id + QStringLiteral(".typ"), TTestModelRoot::DefaultTypeLines().join(QLatin1Char('\n')));
        FDefinitions.Write(QStringLiteral("lenient.def"), LenientDefinition());
        FDefinitions.Write(QStringLiteral("strict.def"), StrictDefinition());
        FDefinitions.Write(QStringLiteral("strictwords.txt"), QStringLiteral("ORDER\nSELECT\n"));
    }

    std::unique_ptr<TQVRDataDictionary> Make(const QString &Id = QStringLiteral("lenient")) const
    {
        return std::make_unique<TQVRDataDictionary>(Id);
    }
    const TDefinitionsFixture &Definitions() const { return FDefinitions; }

    static TQVRAttribute *AddColumn(TQVREntity *E, const QString &Name, const QString &Type,
                                    const QString &Length = QString())
    {
        auto *A = static_cast<TQVRAttribute *>(E->AddChild(&TQVRAttribute::ClassInfo, true));
        A->SetName(Name);
        A->SetPropertyValue(QStringLiteral("DataType"), Type);
        if (!Length.isEmpty())
            A->DataType->SetLength(Length);
        return A;
    }

    static TQVREntity *AddEntity(TQVRDataDictionary &D, const QString &Name)
    {
        auto *E = static_cast<TQVREntity *>(D.AddObject(&TQVREntity::ClassInfo, true));
        E->SetName(Name);
        return E;
    }

    // A relationship from the parent's key attribute to the child's attribute.
    static TQVRRelationship *Relate(TQVRDataDictionary &D, TQVREntity *Parent, TQVRAttribute *Key, TQVREntity *Child,
                                    TQVRAttribute *Foreign)
    {
        auto *R = static_cast<TQVRRelationship *>(D.AddObject(&TQVRRelationship::ClassInfo, true));
        R->SetParentObjectID(Parent->ID);
        R->SetChildObjectID(Child->ID);
        R->AddPair(Key->ID, Foreign->ID);
        return R;
    }

    // Every problem of every top-level object as "level: text", in model order.
    static QStringList ValidateAll(TQVRDataDictionary &D)
    {
        QStringList Problems;
        const TProblemEvent Collect = [&Problems](TQVRObject *, TProblemSeverity Severity, TQVRNamedObject *,
                                                  const QString &Text) {
            Problems.append(QString::fromLatin1(ProblemSeverityNames[Severity]) + QStringLiteral(": ") + Text);
        };
        for (int I = 0; I < D.Count(); ++I)
            D.Items(I)->Validate(Collect);
        return Problems;
    }

private:
    TDefinitionsFixture FDefinitions;
};
