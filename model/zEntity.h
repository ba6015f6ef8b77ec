/*
 * Declares a model table: the child lists it holds, free-text script and option fields, and
 * methods to add and look up children, maintain primary-key columns, find indexes by column,
 * validate and serialize. The overrides replace the base object's property access, assignment,
 * validation, and XML and settings persistence. Four virtual Child* methods take a child object as
 * their argument, and two event fields sit beside them for child addition and deletion.
 */
#pragma once

#include "zConstraint.h"
#include "zDatabaseObject.h"

#include <memory>

// Forward declarations are enough here because this header names these three types only through
// pointers.
class TQVRAttribute;
class TQVRIndex;
class TQVRTrigger;

// A table of the model. It owns its attributes, indexes, triggers and table constraints and one
// primary-key constraint that always exists. AllConstraints and FKConstraints are working lists
// that only point: they never free what they hold.
class TQVREntity : public TQVRObjectWithConnections
{
public:
    QVR_CLASS(TQVREntity)

    explicit TQVREntity(TQVRObject *Owner);
    ~TQVREntity() override;

    QString Abbreviation;
    // Every list pointer is const, so each list is created with the table and stays with it for
    // its whole life; a list's contents can change, but the list itself can't be swapped. Const
    // unique_ptr members also mean the compiler generates no copy or assignment for the table.
    const std::unique_ptr<TQVRConstraint> PKConstraint;
    const std::unique_ptr<TQVRConstraintsList> AllConstraints;
    const std::unique_ptr<TQVRConstraintsList> FKConstraints;
    const std::unique_ptr<TQVRDatabaseObjectsList> Attributes;
    const std::unique_ptr<TQVRDatabaseObjectsList> Indexes;
    const std::unique_ptr<TQVRDatabaseObjectsList> Triggers;
    const std::unique_ptr<TQVRConstraintsList> Constraints;
    QString BeginTableScript;
    QString EndTableScript;
    QString TableOptions;
    TNamedObjectEvent OnChildAdded;
    TNamedObjectEvent OnChildDeleted;

    virtual void ChildChanged(TQVRNamedObject *Sender);
    virtual void ChildNameChanged(TQVRNamedObject *Sender);
    virtual void ChildDeleted(TQVRNamedObject *Item);
    virtual void ChildAdded(TQVRNamedObject *Child);

    TQVRNamedObject *AddChild(TQVRNamedObjectClass Class, bool Init);
    TQVRConstraint *AddConstraint(TConstraintType Type, TConstraintLevel Level);
    void SetAbbreviation(const QString &Value);
    TQVRAttribute *GetAttribute(int Index) const;
    TQVRIndex *GetIndex(int Index) const;
    TQVRTrigger *GetTrigger(int Index) const;
    TQVRConstraint *GetConstraint(int Index) const;
    void GetPKAttributes(QList<TQVRAttribute *> &List) const;
    void AddToPrimaryKey(const TQVRAttribute *Attribute);
    void RemoveFromPrimaryKey(const TQVRAttribute *Attribute);
    void SortPKByAttributeOrder();
    bool IsPKOnTop() const;
    void FindIndexesOnColumns(const QList<const TQVRAttribute *> &Attributes, QList<TQVRIndex *> &Target) const;
    bool HasIndexOnColumns(const QList<const TQVRAttribute *> &Attributes) const;
    bool HasAutoNumberAttribute() const;
    TQVRConstraintsList *GetForeignKeyConstraints();
    TQVRConstraintsList *GetAllConstraints();
    void FillConstraints(TQVRConstraintsList *Target);
    void RefreshCheckConstraintColumns();
    void ReadChildren(const QString &Text, bool AssignNewIDs);

    QString GetPropertyValue(const QString &PropName) const override;
    void SetPropertyValue(const QString &PropName, const QString &Value) override;
    TPropertyAccess GetPropertyAccess(const QString &PropName) const override;
    void AssignObject(const TQVRPersistent *Source, bool CopyList) override;
    bool Validate(const TProblemEvent &OnProblem) override;
    void SetXML(const QString &Text) override;
    void WriteXMLContent(QString &Text) const override;
    void SaveToSettings(TQVRSettingsList *Settings) const override;
    bool LoadFromXML(const QString &Text) override;

private:
    void FreeChildren();
};
