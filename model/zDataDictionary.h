#pragma once

#include "zDatabaseObject.h"
#include "zRelationship.h"

#include <QHash>
#include <QStringList>

#include <memory>

class TQVRAttribute;
class TQVRDatabaseSettings;
class TQVRDomain;
class TQVREntity;
class TQVRProcedure;
class TQVRUserDefinedProperty;

// A package that columns of the model can come from: a name and its items.
class TQVRPackage : public TQVRNamedObject
{
public:
    QVR_CLASS(TQVRPackage)
    using TQVRNamedObject::TQVRNamedObject;

    QStringList Items;
};

// The packages of a model; owns them.
class TQVRPackagesList : public TQVRNamedObjectsList
{
public:
    QVR_CLASS(TQVRPackagesList)
    ~TQVRPackagesList() override;

    TQVRPackage *FindPackage(const QString &Name) const;
};

// The top list of a model: entities, relationships, domains, procedures, views, sequences,
// diagram objects and user-defined property definitions, owned. It owns the definition of the
// model's target database system and its data-type list, and it is the root owner through which
// every model object finds them.
class TQVRDataDictionary : public TQVRDatabaseObjectsList, public TQVRModelRoot
{
public:
    QVR_CLASS(TQVRDataDictionary)

    // Loads the definition of the target (definitions/<DBID>.def with its reserved words) and
    // its data-type list (definitions/<DBID>.typ, when there is one); raises when the
    // definition file is missing or a file cannot be read.
    explicit TQVRDataDictionary(const QString &DBID);
    ~TQVRDataDictionary() override;

    bool SkipPairCleanup = false;
    const std::unique_ptr<TQVRDatabaseSettings> DatabaseSettings;
    const std::unique_ptr<TQVRDataTypeList> DataTypes;
    const std::unique_ptr<TQVRPackagesList> Packages;
    TNamedObjectEvent OnObjectAdded;
    TNamedObjectEvent OnObjectNameChanged;
    TNamedObjectEvent OnObjectChanged;
    TEntityEvent OnDeleteFKAttribute;

    // The model root.
    TQVRDatabaseSettings *RootDatabaseSettings() const override { return DatabaseSettings.get(); }
    TQVRDataTypeList *RootDataTypes() const override { return FHasDataTypes ? DataTypes.get() : nullptr; }
    bool FindUserDefinedPropertyDefault(const QString &Key, QString &Value) const override;

    QString GetDBMSID() const;
    TQVRNamedObject *AddObject(TQVRNamedObjectClass Class, bool Init);
    void DoObjectAdded(TQVRNamedObject *Object);
    void ObjectDeleted(TQVRNamedObject *Item) override;
    TQVRNamedObject *FindSameObject(const TQVRNamedObject *Object) const override;
    void ApplyCaseMode(TCaseMode Mode) override;

    TQVREntity *FindEntity(const QString &Name) const;
    TQVRProcedure *FindProcedure(const QString &Name) const;
    TQVRDomain *FindDomain(const QString &Name) const;
    TQVRRelationship *FindRelationship(const QString &Name) const;
    TQVRDomain *FindDomainByName(const QString &Name) const;
    TQVRUserDefinedProperty *FindUserDefinedProperty(const QString &Key) const;

    void GetEntities(TQVRNamedObjectsList &Target) const;
    void GetRelationships(TQVRNamedObjectsList &Target) const;
    void GetDomains(TQVRNamedObjectsList &Target) const;
    void GetViews(TQVRNamedObjectsList &Target) const;
    void GetProcedures(TQVRNamedObjectsList &Target) const;
    void GetUserDefinedProperties(TQVRNamedObjectsList &Target) const;
    void GetAllAttributes(TQVRNamedObjectsList &Target) const;
    void GetAllTriggers(TQVRNamedObjectsList &Target) const;
    void GetAllIndexes(TQVRNamedObjectsList &Target) const;
    void GetAllTableConstraints(TQVRNamedObjectsList &Target) const;
    bool GetForeignKeyConstraints(TQVRNamedObjectsList &Target) const;

    // The whole model as one tag-text block, and back. Reading replaces the model; a text that
    // cannot be read raises and leaves the model empty.
    QString SaveModelToXML() const;
    void LoadModelFromXML(const QString &Text);
    // While the whole model is being read, objects keep the IDs they refer to as read; the
    // references are checked once every object is there, whatever the order of the text.
    bool IsLoading() const { return FLoading; }

    // The connections (relationships only, when asked) that end at the object of the ID, in
    // list order; kept in a look-up that takes in appended items and moved ends as they come
    // and is rebuilt when the list is otherwise changed.
    void ConnectionsAt(qint32 ID, bool AsParent, bool AsChild, TQVRNamedObjectsList &Target,
                       bool RelationshipsOnly) const;
    void ConnectionEndsChanged(TQVRNamedObject *Connection) override;

private:
    void HookObject(TQVRNamedObject *Object);
    void ResolveReferences();
    void NameRelay(TQVRNamedObject *Object);
    void EntitiesByID(QList<TQVREntity *> &Entities) const;
    void UpdateConnectionIndex() const;
    void FileConnection(TQVRNamedObject *Connection, int Position) const;
    void UnfileConnection(TQVRNamedObject *Connection) const;

    bool FLoading = false;
    bool FHasDataTypes = false;
    // The connection look-up: the ends each filed connection was filed under and its position
    // in the list, and the connections by end in list order. It holds the first FIndexedCount
    // items as of FIndexVersion.
    struct TFiledEnds
    {
        int Position = 0;
        qint32 ParentID = -1;
        qint32 ChildID = -1;
    };
    mutable quint64 FIndexVersion = ~quint64(0);
    mutable int FIndexedCount = 0;
    mutable QHash<const TQVRNamedObject *, TFiledEnds> FFiledEnds;
    mutable QHash<qint32, QList<TQVRNamedObject *>> FByParent;
    mutable QHash<qint32, QList<TQVRNamedObject *>> FByChild;
    mutable QHash<qint32, QList<TQVRNamedObject *>> FByEither;
};
