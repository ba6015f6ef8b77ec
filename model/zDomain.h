/*
 * Declares a domain that owns its data type and its check and default constraints. The accessors
 * read and write the constraints' Value fields directly.
 */
#pragma once

#include "zConstraint.h"
#include "zDatabaseObject.h"

#include <memory>

class TQVRDataType;

// A named data type with an optional check and default that columns can be based on.
class TQVRDomain : public TQVRDatabaseObject
{
public:
    QVR_CLASS(TQVRDomain)

    explicit TQVRDomain(TQVRObject *Owner);
    // Declared here and defaulted in zDomain.cpp, where TQVRDataType is complete, because
    // unique_ptr needs the full type to delete it.
    ~TQVRDomain() override;

    // Const pointers: the parts created in the constructor are never replaced, and AssignObject
    // copies into them.
    const std::unique_ptr<TQVRDataType> DataType;
    const std::unique_ptr<TQVRConstraint> CheckConstraint;
    const std::unique_ptr<TQVRConstraint> DefaultConstraint;
    QString Collate;

    QString GetCheck() const { return CheckConstraint->Value; }
    void SetCheck(const QString &Text) { CheckConstraint->Value = Text; }
    QString GetDefaultValue() const { return DefaultConstraint->Value; }
    void SetDefaultValue(const QString &Text) { DefaultConstraint->Value = Text; }
    bool UsesCreateType() const;

    bool CanDelete() const override;
    QString GetPropertyValue(const QString &PropName) const override;
    void SetPropertyValue(const QString &PropName, const QString &Value) override;
    TPropertyAccess GetPropertyAccess(const QString &PropName) const override;
    void CheckPropertyValue(const QString &PropName, const QString &Value) override;
    void AssignObject(const TQVRPersistent *Source, bool CopyList) override;
    bool Validate(const TProblemEvent &OnProblem) override;
    void WriteXMLContent(QString &Text) const override;
    bool LoadFromXML(const QString &Text) override;
};
