#pragma once

#include "zAttributeIDs.h"
#include "zDatabaseObject.h"

class TQVREntity;

// One rule of the model: a check, unique, primary-key, foreign-key, not-null or default
// constraint at column or table level. Its columns are attribute IDs of its entity; its name
// comes from its name template.
class TQVRConstraint : public TQVRDatabaseObject
{
public:
    QVR_CLASS(TQVRConstraint)

    explicit TQVRConstraint(TQVRObject *Owner);

    TQVRAttributeIDs AttributeIDs;
    QString Value;
    TConstraintLevel Level = clUnknown;
    TConstraintType Type = ctUnknown;
    QString Options;
    QString PKClustering;

    TQVREntity *GetEntity() const;
    // The attribute IDs bound to the constraint's entity; every reader of the IDs goes through it.
    TQVRAttributeIDs &GetAttributeIDs();
    const TQVRAttributeIDs &GetAttributeIDs() const;
    bool NamesSupported() const;
    bool IsDefined() const;
    QString GetAddTemplate() const;
    // The add template filled for this constraint; two models compare their constraints by it.
    QString GetCreateSQL();
    QString GetDDLValue() const;
    bool GetCheckColumns(const QString &Text, TQVRAttributeIDs &Target) const;
    QString GetDefinitionText() const;
    QString GetSQLText() const;
    QString GetQuotedColumnNames(const QString &Begin, const QString &End) const;

    QString GetName() const override;
    bool NameFollowsStoredText() const override { return false; }
    QString GetDisplayName() const override;
    void GetListColumns(QStringList &Strings) const override;
    QString GetPropertyValue(const QString &PropName) const override;
    void SetPropertyValue(const QString &PropName, const QString &Value) override;
    TPropertyAccess GetPropertyAccess(const QString &PropName) const override;
    void CheckPropertyValue(const QString &PropName, const QString &Value) override;
    void AssignObject(const TQVRPersistent *Source, bool CopyList) override;
    bool Validate(const TProblemEvent &OnProblem) override;
    void WriteXMLContent(QString &Text) const override;
    bool LoadFromXML(const QString &Text) override;
    // Reads the block of an owner that fixes the constraint's type and level whatever the text says.
    void LoadAs(const QString &Block, TConstraintType Type, TConstraintLevel Level);

private:
    // "FOREIGN KEY (<columns>) REFERENCES <parent><gap>(<parent columns>)"; a relationship whose
    // parent entity is gone gives an error text instead.
    QString ForeignKeyText(const QString &Columns, const QString &Gap) const;
    QString OwnerDataTypeGroupAndDefault(TDataTypeGroup &Group) const;
};

// The constraints of an entity. Unnamed constraints never clash by name.
class TQVRConstraintsList : public TQVRDatabaseObjectsList
{
public:
    QVR_CLASS(TQVRConstraintsList)

    TQVRConstraint *Constraint(int Index) const { return static_cast<TQVRConstraint *>(Items(Index)); }

    bool IsNameUnique(const QString &Name, const TQVRNamedObject *Exclude) const override;
    TQVRNamedObject *FindSameObject(const TQVRNamedObject *Object) const override;
};
