#pragma once

// Every value of a model that its tag text carries, one line each, read from the objects'
// fields and not from what the writer makes of them: two models whose lines are equal hold the
// same objects with the same IDs, names, references and values. Made to compare a model before
// writing with the model read back from its text (the model tests and the model fuzz target).
// Values the text carries in another form are listed in that form: a NUL character as the
// blank the tag text writes for it, the extra properties' names in upper case, a column's sequence and trigger as the IDs in effect, the column constraints
// only where the column has them (not null, a check, a default), an entity's primary key only
// when it has columns.

#include "zAttribute.h"
#include "zConnection.h"
#include "zConstraint.h"
#include "zDataDictionary.h"
#include "zDatatype.h"
#include "zDomain.h"
#include "zEntity.h"
#include "zGroupbox.h"
#include "zIndex.h"
#include "zRelationship.h"
#include "zSequence.h"
#include "zSettingsList.h"
#include "zStringUtils.h"
#include "zTextArea.h"
#include "zUserDefinedProperty.h"

#include <QStringList>

namespace ModelFieldsDetail {

class TLines
{
public:
    QStringList Lines;

    void Add(const QString &Path, const char *Field, const QString &Value)
    {
        Lines.append(Path + QLatin1Char(' ') + QLatin1String(Field) + QLatin1Char('=') + QString(Value).replace(QChar(0), u' '));
    }
    void Add(const QString &Path, const char *Field, qint64 Value) { Add(Path, Field, QString::number(Value)); }
    void AddFlag(const QString &Path, const char *Field, bool Value) { Add(Path, Field, Value ? 1 : 0); }

    // A settings list as its pairs, the names in the upper case that reading gives them.
    void AddSettings(const QString &Path, const char *Field, const TQVRSettingsList &List)
    {
        QStringList Pairs;
        if (!List.AsText().trimmed().isEmpty())
            for (int I = 0; I < List.Count(); ++I)
                Pairs.append(UpperCase(List.GetName(I)) + QLatin1Char('=') + List.GetValue(List.GetName(I)));
        Add(Path, Field, Pairs.join(QLatin1Char('\n')));
    }

    void AddNamed(const QString &Path, const TQVRNamedObject *O)
    {
        Add(Path, "class", QString::fromLatin1(O->ClassType()->ClassName));
        Add(Path, "name", O->GetName());
        if (O->UseNameTemplate)
            Add(Path, "nametemplate", O->NameTemplate);
        Add(Path, "id", O->ID);
        Add(Path, "todo", O->ToDo);
        Add(Path, "aoid", O->AOID);
        Add(Path, "posnr", O->PosNR);
        AddSettings(Path, "extraproperties", *O->ExtraProperties);
        AddSettings(Path, "links", *O->Links);
        AddSettings(Path, "userdefinedproperties", *O->UserDefinedProperties);
        Add(Path, "labels", O->Labels.join(QLatin1Char('\n')));
        if (const auto *D = dynamic_cast<const TQVRDatabaseObject *>(O)) {
            Add(Path, "kind", D->Kind);
            Add(Path, "schema", D->SchemaName);
            Add(Path, "comment", D->Comment);
            Add(Path, "note", D->Note);
            Add(Path, "datemodified", D->DateModified);
        }
        if (const auto *C = dynamic_cast<const TQVRCodeObject *>(O)) {
            Add(Path, "code", C->Code);
            Add(Path, "codeform", int(C->CodeForm));
        }
    }

    void AddDataType(const QString &Path, const TQVRDataType &T)
    {
        Add(Path, "type", T.DataType);
        Add(Path, "length", T.Length);
        Add(Path, "precision", T.Precision);
        Add(Path, "seed", T.Seed);
        Add(Path, "increment", T.Increment);
        AddFlag(Path, "unsigned", T.Unsigned);
        AddFlag(Path, "zerofill", T.ZeroFill);
        AddFlag(Path, "allowzerolength", T.AllowZeroLength);
        AddFlag(Path, "autonumber", T.AutoNumber);
        Add(Path, "items", T.Items);
        Add(Path, "expression", T.Expression);
        Add(Path, "characterset", T.CharacterSet);
        Add(Path, "collation", T.Collation);
        Add(Path, "subtype", T.SubType);
        Add(Path, "segmentsize", T.SegmentSize);
        Add(Path, "dtoptions", T.DTOptions);
        Add(Path, "arrayoptions", T.ArrayOptions);
    }

    void AddConstraint(const QString &Path, const TQVRConstraint &C)
    {
        AddNamed(Path, &C);
        Add(Path, "attributes", C.AttributeIDs.Strings.join(QLatin1Char(',')));
        Add(Path, "value", C.Value);
        Add(Path, "level", C.Level);
        Add(Path, "type", C.Type);
        Add(Path, "options", C.Options);
        Add(Path, "pkclustering", C.PKClustering);
    }

    void AddAttribute(const QString &Path, const TQVRAttribute &A)
    {
        AddNamed(Path, &A);
        AddDataType(Path + QStringLiteral(" datatype"), *A.DataType);
        Add(Path, "domain", A.DomainID);
        Add(Path, "sequence", A.SequenceID == -1 ? -1 : A.GetSequenceID());
        Add(Path, "trigger", A.TriggerID == -1 ? -1 : A.GetTriggerID());
        AddFlag(Path, "autonumbertrigger", A.GetAutoNumberTrigger());
        AddFlag(Path, "autonumberdefault", A.AutoNumberDefault);
        AddFlag(Path, "autonum", A.AutoNum);
        Add(Path, "collate", A.Collate);
        Add(Path, "options", A.AttributeOptions);
        Add(Path, "package", A.PackageName);
        if (!A.PackageName.isEmpty())
            Add(Path, "packageitem", A.PackageItem);
        if (A.IsNotNull())
            AddConstraint(Path + QStringLiteral(" notnull"), *A.NotNullConstraint);
        if (!A.GetCheck().trimmed().isEmpty())
            AddConstraint(Path + QStringLiteral(" check"), *A.CheckConstraint);
        if (!A.GetDefaultValue().trimmed().isEmpty())
            AddConstraint(Path + QStringLiteral(" default"), *A.DefaultConstraint);
    }

    void AddIndex(const QString &Path, const TQVRIndex &X)
    {
        AddNamed(Path, &X);
        Add(Path, "type", X.IndexType);
        Add(Path, "sortoption", X.SortOption);
        Add(Path, "case", X.CaseOption);
        Add(Path, "compression", X.Compression);
        Add(Path, "clustering", X.Clustering);
        Add(Path, "options", X.IndexOptions);
        Add(Path, "relationship", X.RelationshipID);
        Add(Path, "autoindextype", X.AutoIndexType);
        for (int I = 0; I < X.Columns->Count(); ++I) {
            const TQVRIndexColumn *C = X.Column(I);
            const QString ColumnPath = Path + QStringLiteral(" column ") + QString::number(I);
            AddNamed(ColumnPath, C);
            Add(ColumnPath, "attribute", C->AttributeID);
            Add(ColumnPath, "sortoption", C->SortOption);
            Add(ColumnPath, "expression", C->Expression);
            AddFlag(ColumnPath, "isexpression", C->IsExpression);
        }
    }

    void AddEntity(const QString &Path, const TQVREntity &E)
    {
        Add(Path, "abbreviation", E.Abbreviation);
        Add(Path, "begintablescript", E.BeginTableScript);
        Add(Path, "endtablescript", E.EndTableScript);
        Add(Path, "tableoptions", E.TableOptions);
        Add(Path, "lastids",
            QStringLiteral("%1,%2,%3,%4").arg(E.Attributes->LastID).arg(E.Indexes->LastID).arg(E.Triggers->LastID)
                .arg(E.Constraints->LastID));
        if (E.PKConstraint->AttributeIDs.Count() > 0)
            AddConstraint(Path + QStringLiteral(" primarykey"), *E.PKConstraint);
        const struct
        {
            const char *Noun;
            const TQVRNamedObjectsList &List;
        } Children[] = {{"attribute", *E.Attributes}, {"index", *E.Indexes}, {"trigger", *E.Triggers}, {"constraint", *E.Constraints}};
        for (const auto &Child : Children)
            for (int I = 0; I < Child.List.Count(); ++I) {
                const TQVRNamedObject *O = Child.List.Items(I);
                const QString ChildPath = Path + QLatin1Char(' ') + QLatin1String(Child.Noun) + QLatin1Char(' ') + QString::number(I);
                if (const auto *A = dynamic_cast<const TQVRAttribute *>(O))
                    AddAttribute(ChildPath, *A);
                else if (const auto *X = dynamic_cast<const TQVRIndex *>(O))
                    AddIndex(ChildPath, *X);
                else if (const auto *C = dynamic_cast<const TQVRConstraint *>(O))
                    AddConstraint(ChildPath, *C);
                else
                    AddNamed(ChildPath, O);
            }
    }

    void AddObject(const QString &Path, const TQVRNamedObject *O)
    {
        if (!dynamic_cast<const TQVRConstraint *>(O))
            AddNamed(Path, O);
        if (const auto *E = dynamic_cast<const TQVREntity *>(O)) {
            AddEntity(Path, *E);
        } else if (const auto *C = dynamic_cast<const TQVRConnection *>(O)) {
            Add(Path, "parent", C->ParentObjectID);
            Add(Path, "child", C->ChildObjectID);
            if (const auto *R = dynamic_cast<const TQVRRelationship *>(O)) {
                Add(Path, "relationshiptype", R->RelationshipType);
                Add(Path, "cardinality", R->Cardinality);
                Add(Path, "parentphrase", R->ParentPhrase);
                Add(Path, "childphrase", R->ChildPhrase);
                AddFlag(Path, "mandatoryparent", R->MandatoryParent);
                Add(Path, "updaterule", R->UpdateRule);
                Add(Path, "deleterule", R->DeleteRule);
                AddConstraint(Path + QStringLiteral(" foreignkey"), *R->FKConstraint);
                for (int I = 0; I < R->Pairs->Count(); ++I) {
                    const auto *P = static_cast<const TQVRPair *>(R->Pairs->Items(I));
                    const QString PairPath = Path + QStringLiteral(" pair ") + QString::number(I);
                    AddNamed(PairPath, P);
                    Add(PairPath, "key", P->KeyID);
                    Add(PairPath, "foreignkey", P->ForeignKeyID);
                }
            }
        } else if (const auto *D = dynamic_cast<const TQVRDomain *>(O)) {
            AddDataType(Path + QStringLiteral(" datatype"), *D->DataType);
            Add(Path, "collate", D->Collate);
            if (!D->GetCheck().trimmed().isEmpty())
                AddConstraint(Path + QStringLiteral(" check"), *D->CheckConstraint);
            if (!D->GetDefaultValue().trimmed().isEmpty())
                AddConstraint(Path + QStringLiteral(" default"), *D->DefaultConstraint);
        } else if (const auto *S = dynamic_cast<const TQVRSequence *>(O)) {
            Add(Path, "increment", S->Increment);
            Add(Path, "seed", S->Seed);
            Add(Path, "max", S->MaxValue);
            Add(Path, "min", S->MinValue);
            Add(Path, "cycle", S->Cycle);
            Add(Path, "cache", S->Cache);
            Add(Path, "cachecode", S->CacheCode);
            Add(Path, "order", S->Order);
            Add(Path, "integertype", S->IntegerType);
        } else if (const auto *T = dynamic_cast<const TQVRStamp *>(O)) {
            Add(Path, "properties", T->Properties.join(QLatin1Char('\n')));
            Add(Path, "projectname", T->ProjectName);
            Add(Path, "created", T->Created);
            Add(Path, "modified", T->Modified);
            Add(Path, "author", T->Author);
            Add(Path, "copyright", T->Copyright);
            Add(Path, "dbmsname", T->DBMSName);
        } else if (const auto *T = dynamic_cast<const TQVRTextArea *>(O)) {
            Add(Path, "text", T->Text);
        } else if (const auto *G = dynamic_cast<const TQVRGroupbox *>(O)) {
            Add(Path, "caption", G->Caption);
        } else if (const auto *U = dynamic_cast<const TQVRUserDefinedProperty *>(O)) {
            Add(Path, "default", U->DefaultValue);
            Add(Path, "propertytype", U->PropertyType);
            Add(Path, "objecttypes", U->ObjectTypes);
            Add(Path, "listvalues", U->ListValues);
            Add(Path, "group", U->Group);
        }
    }
};

} // namespace ModelFieldsDetail

inline QStringList ModelFields(const TQVRDataDictionary &Model)
{
    ModelFieldsDetail::TLines Lines;
    Lines.Add(QStringLiteral("model"), "lastid", Model.LastID);
    for (int I = 0; I < Model.Count(); ++I)
        Lines.AddObject(QStringLiteral("object ") + QString::number(I), Model.Items(I));
    return Lines.Lines;
}
