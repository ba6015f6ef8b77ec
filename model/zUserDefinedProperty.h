/*
 * Declares the definition of a user-defined property, with its five text fields and the overrides
 * that expose them by name.
 */
#pragma once

#include "zDatabaseObject.h"

// The definition of a user-defined property; objects hold their values under its key.
class TQVRUserDefinedProperty : public TQVRDatabaseObject
{
public:
    QVR_CLASS(TQVRUserDefinedProperty)

    explicit TQVRUserDefinedProperty(TQVRObject *Owner);

    // Written to XML only when it is not empty.
    QString DefaultValue;
    // These defaults hold until a set or a load replaces them; each of the five fields is reached
    // by name only through the table of rows in the implementation.
    QString PropertyType = QStringLiteral("Text");
    QString ObjectTypes;
    QString ListValues;
    QString Group = QStringLiteral("General");

    // "udp_" and the definition's ID.
    QString GetPropertyKey() const;

    QString GetPropertyValue(const QString &PropName) const override;
    void SetPropertyValue(const QString &PropName, const QString &Value) override;
    void CheckPropertyValue(const QString &PropName, const QString &Value) override;
    bool Validate(const TProblemEvent &OnProblem) override;
    void AssignObject(const TQVRPersistent *Source, bool CopyList) override;
    void WriteXMLContent(QString &Text) const override;
    bool LoadFromXML(const QString &Text) override;
};
