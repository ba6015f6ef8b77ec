#pragma once

#include "zNamedObject.h"

#include <QString>

// Free routines over model objects and their lists.

// The part after the last "."; the whole name when it holds none.
QString RemoveQualifier(const QString &Name);
// Splits a name of up to three parts (database, schema, object) on ".", after removing the
// quote characters when StripQuotes is set. Gives the last part (the whole text when nothing
// was split); with TwoParts, First is the part before it, else Second is the part before it
// and First the part before Second. Parts that do not exist are empty.
QString SplitQualifiedName(const QString &Name, QString &First, QString &Second, bool TwoParts, bool StripQuotes);
// Owner when it is not a named object, else the first owner up its chain that is not one.
TQVRObject *GetRootOwner(TQVRObject *Owner);
// Appends every item of List that is of Class or a descendant to Target.
void FillListOfClass(const TQVRNamedObjectsList &List, TQVRNamedObjectClass Class, TQVRNamedObjectsList &Target);
// Sorts by ascending ID; of items with equal IDs the last one is taken first.
void SortByID(TQVRNamedObjectsList &List);


// Searches over the model's top list that the cascading delete, the relationships and the
// name relays use. Each appends to Target; on a data dictionary the connection searches use
// its look-up by end instead of a scan.
void FindConnectionsOf(qint32 ID, const TQVRNamedObjectsList *List, TQVRNamedObjectsList &Target);
void FindAliasesOf(qint32 ID, const TQVRNamedObjectsList *List, TQVRNamedObjectsList &Target);
void FindParentConnections(qint32 ID, const TQVRNamedObjectsList *List, TQVRNamedObjectsList &Target);
void FindChildConnections(qint32 ID, const TQVRNamedObjectsList *List, TQVRNamedObjectsList &Target);
void FindChildRelationships(qint32 ID, const TQVRNamedObjectsList *List, TQVRNamedObjectsList &Target);
void FindOrphansAsParent(const TQVRNamedObjectsList *List, TQVRNamedObjectsList &Target);
void FindOrphansAsChild(const TQVRNamedObjectsList *List, TQVRNamedObjectsList &Target);
bool IsDomainUsed(qint32 DomainID, const TQVRNamedObjectsList *List);
// Both clear Target first.
void FindAttributesOfDomain(qint32 DomainID, const TQVRNamedObjectsList *List, TQVRNamedObjectsList &Target);
void FindAttributesOfSequence(qint32 SequenceID, const TQVRNamedObjectsList *List, TQVRNamedObjectsList &Target);
