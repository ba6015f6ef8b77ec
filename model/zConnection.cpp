/*
 * Keeps the two end IDs of a connection, resolves them in the list that owns the whole model, and
 * writes and reads them as PARENTOBJECTID and CHILDOBJECTID elements. Every change of an end goes
 * through a setter, so the root list can update its look-up of connections by their ends.
 */
#include "zConnection.h"

#include "zModelXML.h"
#include "zXMLUtils.h"

QVR_CLASS_IMPL(TQVRConnection, TQVRDatabaseObject)

TQVRConnection::TQVRConnection(TQVRObject *Owner) : TQVRDatabaseObject(Owner)
{
}

// Null when the root owner is not a named-objects list; otherwise whatever its FindByID gives for
// the ID.
TQVRNamedObject *TQVRConnection::GetParentObject() const
{
    const auto *Root = dynamic_cast<TQVRNamedObjectsList *>(GetRootOwner());
    return Root ? Root->FindByID(ParentObjectID) : nullptr;
}

TQVRNamedObject *TQVRConnection::GetChildObject() const
{
    const auto *Root = dynamic_cast<TQVRNamedObjectsList *>(GetRootOwner());
    return Root ? Root->FindByID(ChildObjectID) : nullptr;
}

void TQVRConnection::EndsChanged()
{
    // The model keeps a look-up of connections by their ends.
    if (auto *Root = dynamic_cast<TQVRNamedObjectsList *>(GetRootOwner()))
        Root->ConnectionEndsChanged(this);
}

void TQVRConnection::SetParentObjectID(qint32 Value)
{
    ParentObjectID = Value;
    EndsChanged();
}

void TQVRConnection::SetChildObjectID(qint32 Value)
{
    ChildObjectID = Value;
    EndsChanged();
}

// Both IDs are handed out as they are, even -1 for an unset end, and the result is true on every
// call.
bool TQVRConnection::GetConnectedIDs(qint32 &ParentID, qint32 &ChildID) const
{
    ParentID = ParentObjectID;
    ChildID = ChildObjectID;
    return true;
}

void TQVRConnection::AssignObject(const TQVRPersistent *Source, bool CopyList)
{
    TQVRDatabaseObject::AssignObject(Source, CopyList);
    // The ends are copied through the setters rather than by assignment, so the root's look-up
    // sees the new ends.
    if (const auto *S = dynamic_cast<const TQVRConnection *>(Source)) {
        SetParentObjectID(S->ParentObjectID);
        SetChildObjectID(S->ChildObjectID);
    }
}

void TQVRConnection::WriteXMLContent(QString &Text) const
{
    TQVRDatabaseObject::WriteXMLContent(Text);
    Text += MakeXMLElement(QStringLiteral("PARENTOBJECTID"), QString::number(ParentObjectID));
    Text += MakeXMLElement(QStringLiteral("CHILDOBJECTID"), QString::number(ChildObjectID));
}

bool TQVRConnection::LoadFromXML(const QString &Text)
{
    const bool Result = TQVRDatabaseObject::LoadFromXML(Text);
    const TQVRModelXMLReader R(Text);
    // Read through the setters for the same reason, after the base class has read its own part of
    // the block.
    SetParentObjectID(R.Integer(QStringLiteral("PARENTOBJECTID"), QStringLiteral("1")));
    SetChildObjectID(R.Integer(QStringLiteral("CHILDOBJECTID"), QStringLiteral("1")));
    return Result;
}
