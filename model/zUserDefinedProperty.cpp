/*
 * Handles the definition of a user-defined property. Its five text fields are driven from one
 * table that pairs each field's property name and XML tag with a member pointer. Reading and
 * setting by name, copying, writing XML and loading XML all walk those rows in the same order.
 * Names not in the table go to the base class.
 */
#include "zUserDefinedProperty.h"

#include "zModelXML.h"
#include "zXMLUtils.h"

QVR_CLASS_IMPL(TQVRUserDefinedProperty, TQVRDatabaseObject)

namespace {

// A row added here is enough for a field to be read, set, copied, written and loaded; each method
// applies the member pointer with ->* to this object or to the source.
const struct {
    const char *Property;
    const char *Tag;
    QString TQVRUserDefinedProperty::*Field;
} Fields[] = {{"DefaultValue", "DEFVAL", &TQVRUserDefinedProperty::DefaultValue},
              {"PropertyType", "PROPTYPE", &TQVRUserDefinedProperty::PropertyType},
              {"ObjectTypes", "OBJECTTYPES", &TQVRUserDefinedProperty::ObjectTypes},
              {"ListValues", "LISTVALUES", &TQVRUserDefinedProperty::ListValues},
              {"Group", "GROUP", &TQVRUserDefinedProperty::Group}};

} // namespace

TQVRUserDefinedProperty::TQVRUserDefinedProperty(TQVRObject *Owner) : TQVRDatabaseObject(Owner)
{
    Kind = okUserDefinedProperty;
}

QString TQVRUserDefinedProperty::GetPropertyKey() const
{
    // For an ID of 12 the key is the prefix followed by "12".
    return UserDefinedPropertyPrefix + QString::number(ID);
}

QString TQVRUserDefinedProperty::GetPropertyValue(const QString &P) const
{
    for (const auto &F : Fields)
        if (SameText(P, QLatin1String(F.Property)))
            return this->*F.Field;
    return TQVRDatabaseObject::GetPropertyValue(P);
}

void TQVRUserDefinedProperty::SetPropertyValue(const QString &P, const QString &Value)
{
    for (const auto &F : Fields)
        if (SameText(P, QLatin1String(F.Property))) {
            this->*F.Field = Value;
            return;
        }
    TQVRDatabaseObject::SetPropertyValue(P, Value);
}

void TQVRUserDefinedProperty::CheckPropertyValue(const QString &P, const QString &Value)
{
    // The name is checked against the root owner's list, cast to a named-object list, with a fixed
    // limit of 80 rather than one from the settings.
    if (SameText(P, QStringLiteral("ObjectName")))
        CheckName(Value, QStringLiteral("User defined property name"),
                  dynamic_cast<const TQVRNamedObjectsList *>(GetRootOwner()), 80, nullptr, false, false);
}

bool TQVRUserDefinedProperty::Validate(const TProblemEvent &)
{
    return true;
}

void TQVRUserDefinedProperty::AssignObject(const TQVRPersistent *Source, bool CopyList)
{
    TQVRDatabaseObject::AssignObject(Source, CopyList);
    // The fields are copied only from another user-defined property; any other source gets just
    // the base assignment.
    if (const auto *S = dynamic_cast<const TQVRUserDefinedProperty *>(Source))
        for (const auto &F : Fields)
            this->*F.Field = S->*F.Field;
}

void TQVRUserDefinedProperty::WriteXMLContent(QString &Text) const
{
    TQVRDatabaseObject::WriteXMLContent(Text);
    for (const auto &F : Fields)
        if (F.Field != &TQVRUserDefinedProperty::DefaultValue || !DefaultValue.isEmpty())
            Text += MakeXMLElement(QLatin1String(F.Tag), this->*F.Field);
}

bool TQVRUserDefinedProperty::LoadFromXML(const QString &Text)
{
    const bool Result = TQVRDatabaseObject::LoadFromXML(Text);
    const TQVRModelXMLReader R(Text);
    for (const auto &F : Fields)
        this->*F.Field = R.Value(QLatin1String(F.Tag));
    return Result;
}
