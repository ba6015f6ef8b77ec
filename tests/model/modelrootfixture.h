#pragma once

#include "zDataTypeList.h"
#include "zDatabaseObject.h"
#include "zDatabaseSettings.h"
#include "zDatatype.h"

#include <QHash>
#include <QStringList>

// The top list of a small model: a definition and a data-type list of its own, as a data
// dictionary offers them to the objects below it. The items it holds are freed with it.
class TTestModelRoot : public TQVRDatabaseObjectsList, public TQVRModelRoot
{
public:
    TTestModelRoot() { DataTypes.SetLines(DefaultTypeLines()); }
    ~TTestModelRoot() override { FreeAll(); }

    TQVRDatabaseSettings Settings;
    TQVRDataTypeList DataTypes;
    QHash<QString, QString> PropertyDefaults;
    bool WithSettings = true;
    bool WithDataTypes = true;

    TQVRDatabaseSettings *RootDatabaseSettings() const override
    {
        return WithSettings ? const_cast<TQVRDatabaseSettings *>(&Settings) : nullptr;
    }
    TQVRDataTypeList *RootDataTypes() const override
    {
        return WithDataTypes ? const_cast<TQVRDataTypeList *>(&DataTypes) : nullptr;
    }
    bool FindUserDefinedPropertyDefault(const QString &Key, QString &Value) const override
    {
        if (!PropertyDefaults.contains(Key))
            return false;
        Value = PropertyDefaults.value(Key);
        return true;
    }

    template <class T>
    T *AddNew(const QString &Name = QString())
    {
        auto *O = new T(this);
        O->Name = Name;
        Add(O);
        return O;
    }

    // A data type of the given type (set as the properties editor does, so that the type's
    // defaults apply), then the "name=value" properties in order.
    TQVRDataType *AddDataType(const QString &Type, const QStringList &Properties = {})
    {
        auto *DT = AddNew<TQVRDataType>();
        DT->SetPropertyValue(QStringLiteral("DataType"), Type);
        for (const QString &P : Properties)
            DT->SetPropertyValue(P.section(QLatin1Char('='), 0, 0), P.section(QLatin1Char('='), 1));
        return DT;
    }

    // A list in the manner of a system with unsigned integers, enumerations and identities.
    static QStringList DefaultTypeLines()
    {
        return {
            QStringLiteral("INTEGER;INTEGER;[ %UNSIGNED][ %ZEROFILL]; IDENTITY(%S,%I);Exact Numeric;0;0;0;1;0;;0;INT,INT4;4;0;0"),
            QStringLiteral("VARCHAR;VARCHAR(%L);[ %CHARACTERSET][ %COLLATION];;String;50;0;1;0;0;;255;CHARACTER VARYING;12;0;0"),
            QStringLiteral("CHAR;CHAR[(%L)];;;String;1;0;0;0;0;;255;CHARACTER;1;0;0"),
            QStringLiteral("DECIMAL;DECIMAL[(%L[,%P])];[ %UNSIGNED];;Exact Numeric;10;2;0;0;0;;65;NUMERIC;3;0;0"),
            QStringLiteral("ENUM;ENUM(%ITEMS);;;Set;0;0;0;0;0;;0;;247;0;1"),
            QStringLiteral("DATE;DATE;;;Date and Time;0;0;0;0;0;;0;;91;0;0"),
            QStringLiteral("BIT;BIT;;;Boolean;0;0;0;0;0;;0;;-7;0;0"),
        };
    }
};

// Collects what objects report instead of letting errors raise.
struct TProblemLog
{
    QStringList Texts;
    QList<TProblemSeverity> Severities;
    QList<TQVRNamedObject *> Objects;
    TProblemEvent Handler()
    {
        return [this](TQVRObject *, TProblemSeverity S, TQVRNamedObject *O, const QString &T) {
            Texts.append(T);
            Severities.append(S);
            Objects.append(O);
        };
    }
};
