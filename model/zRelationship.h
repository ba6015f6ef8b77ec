/*
 * Declares the key pair and the foreign-key relationship. A relationship resolves its two ends to
 * entities and maps each pair's IDs to attributes of those entities. It owns its foreign-key
 * constraint and its pair list for its whole lifetime. OnDeleteFKAttribute lets an owner react
 * before a foreign-key attribute is removed from the child entity.
 */
#pragma once

#include "zConnection.h"
#include "zConstraint.h"

#include <memory>

class TQVRAttribute;
class TQVREntity;

// One key pair of a relationship: a key attribute of the parent and the foreign-key attribute
// of the child, by ID.
class TQVRPair : public TQVRDatabaseObject
{
public:
    QVR_CLASS(TQVRPair)

    explicit TQVRPair(TQVRObject *Owner);

    // -1 means that no attribute has been set; lookups with it find nothing unless an attribute
    // carries that ID.
    qint32 KeyID = -1;
    qint32 ForeignKeyID = -1;

    QString GetXML(const QString &Tag) const override;
    void AssignObject(const TQVRPersistent *Source, bool CopyList) override;
    void WriteXMLContent(QString &Text) const override;
    bool LoadFromXML(const QString &Text) override;
};

using TEntityEvent = std::function<void(TQVREntity *Entity)>;

// A foreign-key relationship between a parent and a child entity; either end may be an alias
// object that stands for an entity.
class TQVRRelationship : public TQVRConnection
{
public:
    QVR_CLASS(TQVRRelationship)

    explicit TQVRRelationship(TQVRObject *Owner);
    ~TQVRRelationship() override;

    // Both pointers are const, so the constraint and the list are created in the constructor and
    // never replaced; assignment and loading change their contents only.
    const std::unique_ptr<TQVRConstraint> FKConstraint;
    TRelationshipType RelationshipType = rtIdentifying;
    const std::unique_ptr<TQVRDatabaseObjectsList> Pairs;
    TCardinality Cardinality = cZeroOrMore;
    QString ParentPhrase;
    QString ChildPhrase;
    bool MandatoryParent = false;
    TRefIntAction UpdateRule = riaNone;
    TRefIntAction DeleteRule = riaNone;
    // Optional. DeletePair calls it with the child entity just before it deletes a foreign-key
    // attribute from that entity.
    TEntityEvent OnDeleteFKAttribute;

    // The static cast relies on Pairs holding only TQVRPair objects, as AddPair, AssignObject and
    // LoadFromXML put there.
    TQVRPair *Pair(int Index) const { return static_cast<TQVRPair *>(Pairs->Items(Index)); }
    TQVREntity *GetParentEntity() const;
    TQVREntity *GetChildEntity() const;
    TQVRAttribute *GetParentAttribute(qint32 ID) const;
    TQVRAttribute *GetChildAttribute(qint32 ID) const;
    void GetParentAttributes(QList<TQVRAttribute *> &List) const;
    void GetChildAttributes(QList<TQVRAttribute *> &List) const;
    QString GetParentColumnNames(bool Quoted) const;
    QString GetChildColumnNames() const;
    TQVRPair *AddPair(qint32 KeyID, qint32 ForeignKeyID);
    bool DeletePair(TQVRPair *Pair);
    bool ShouldDeleteFKAttribute(const TQVRAttribute *Attribute) const;
    void DeleteAllPairs();

    QString GetPropertyValue(const QString &PropName) const override;
    void SetPropertyValue(const QString &PropName, const QString &Value) override;
    void AssignObject(const TQVRPersistent *Source, bool CopyList) override;
    bool Validate(const TProblemEvent &OnProblem) override;
    void WriteXMLContent(QString &Text) const override;
    bool LoadFromXML(const QString &Text) override;

private:
    TQVREntity *EntityAt(const TQVRNamedObject *End) const;
    void ValidatePairTypes(int Index, const QList<TQVRAttribute *> &Parents, const QList<TQVRAttribute *> &Children,
                           const TProblemEvent &OnProblem);
};
