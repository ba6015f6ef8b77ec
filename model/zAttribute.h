/*
 * Declares the column class: public fields for its owned type and constraints, ID links to a
 * domain, sequence and trigger, and overrides for property access, validation and XML.
 */
#pragma once

#include "zConstraint.h"
#include "zDatabaseObject.h"

#include <memory>

class TQVRDataType;
class TQVRDomain;
class TQVREntity;
class TQVRSequence;
class TQVRTrigger;

// A column of an entity. It owns its data type and its three column constraints (not null,
// default, check), which always exist and hold exactly this attribute's ID.
class TQVRAttribute : public TQVRDatabaseObject
{
public:
    QVR_CLASS(TQVRAttribute)

    explicit TQVRAttribute(TQVRObject *Owner);
    ~TQVRAttribute() override;

    // A const unique_ptr cannot be reset, so the type object lives exactly as long as the
    // attribute; AssignObject and ApplyDomain copy into it.
    const std::unique_ptr<TQVRDataType> DataType;
    // -1 means no domain. Other values are resolved on each read, and ApplyDomain, Validate and
    // LoadFromXML clear them when they no longer resolve.
    qint32 DomainID = -1;
    // The raw stored ID; GetSequenceID reports -1 unless the settings mode, a numeric type and the
    // lookup all allow it.
    qint32 SequenceID = -1;
    qint32 TriggerID = -1;
    // The raw flag; GetAutoNumberTrigger also requires the trigger to exist.
    bool AutoNumberTrigger = false;
    bool AutoNumberDefault = false;
    // Each rule lives in its Value string: "1" for not null, and the expression text for check and
    // default.
    const std::unique_ptr<TQVRConstraint> CheckConstraint;
    const std::unique_ptr<TQVRConstraint> NotNullConstraint;
    const std::unique_ptr<TQVRConstraint> DefaultConstraint;
    QString Collate;
    QString AttributeOptions;
    QString PackageName;
    // With a PackageName set, -1 makes every property editable, while an index inside the
    // package's item range makes most of them read-only.
    qint32 PackageItem = -1;
    // Copied, written as AUTONUM and read back; nothing else in the class uses it.
    bool AutoNum = false;

    TQVREntity *GetEntity() const;
    bool IsPrimaryKey() const;
    void SetPrimaryKey(bool Value);
    bool IsNotNull() const;
    void SetNotNull(bool Value);
    QString GetDefaultValue() const;
    void SetDefaultValue(const QString &Text);
    QString GetCheck() const;

    TQVRDomain *GetDomain() const;
    QString GetDomainName() const;
    QString GetDomainQualifiedName() const;
    void SetDomainID(qint32 ID);
    void SetDomainByName(const QString &Name);
    void ApplyDomain();

    qint32 GetSequenceID() const;
    TQVRSequence *GetSequence() const;
    void SetSequenceID(qint32 ID);
    void SetSequenceByName(const QString &Name);
    QString GetSequenceName() const;
    QString GetSequenceQualifiedName() const;
    QString GetSequenceQuotedQualifiedName() const;
    QString GetSequenceSimpleName() const;
    QString GetSequenceQuotedSimpleName() const;

    qint32 GetTriggerID() const;
    bool GetAutoNumberTrigger() const;
    void SetAutoNumberTrigger(bool Value);
    void SetAutoNumberDefault(bool Value);

    TQVRDataType *GetDataType() const { return DataType.get(); }
    QString GetDataTypeText() const;
    bool IsForeignKey() const;
    void GetReferencedAttributes(QList<TQVRAttribute *> &List) const;
    QString GetRefersTo() const;
    QString GetKeyText() const;

    void SetID(qint32 Value) override;
    QString GetDisplayName() const override;
    QString GetPropertyValue(const QString &PropName) const override;
    void SetPropertyValue(const QString &PropName, const QString &Value) override;
    TPropertyAccess GetPropertyAccess(const QString &PropName) const override;
    void CheckPropertyValue(const QString &PropName, const QString &Value) override;
    void AssignObject(const TQVRPersistent *Source, bool CopyList) override;
    bool Validate(const TProblemEvent &OnProblem) override;
    void WriteXMLContent(QString &Text) const override;
    bool LoadFromXML(const QString &Text) override;

private:
    // Used to resolve domain and sequence IDs.
    TQVRNamedObjectsList *RootList() const;
    bool IsNumericListType() const;
    TPropertyAccess OwnAccess(const QString &PropName) const;
};
