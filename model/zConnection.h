#pragma once

#include "zDatabaseObject.h"

// A diagram line between two objects of the model's top list, named by their IDs. Relationships
// and subcategory connections are connections; deleting an object deletes its connections first.
class TQVRConnection : public TQVRDatabaseObject
{
public:
    QVR_CLASS(TQVRConnection)

    explicit TQVRConnection(TQVRObject *Owner);

    qint32 ParentObjectID = -1;
    qint32 ChildObjectID = -1;

    virtual TQVRNamedObject *GetParentObject() const;
    virtual TQVRNamedObject *GetChildObject() const;
    void SetParentObjectID(qint32 Value);
    void SetChildObjectID(qint32 Value);

    bool GetConnectedIDs(qint32 &ParentID, qint32 &ChildID) const override;
    void AssignObject(const TQVRPersistent *Source, bool CopyList) override;
    void WriteXMLContent(QString &Text) const override;
    bool LoadFromXML(const QString &Text) override;

private:
    void EndsChanged();
};
