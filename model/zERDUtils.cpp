/*
 * Helper routines over model objects and their lists: name splitting, walking up to the root
 * owner, filtering by class, sorting by ID, and the searches that model code runs over its top
 * list. All the connection searches share one worker. When the list is a data dictionary, the
 * worker hands the work to the dictionary's look-up by end; otherwise it scans each object's
 * reported parent and child IDs. The attribute searches visit every attribute of every entity
 * through a visitor that can stop the walk early. A null list counts as empty throughout, and
 * results are appended to the caller's Target.
 */
#include "zERDUtils.h"

#include "zAttribute.h"
#include "zDataDictionary.h"
#include "zEntity.h"
#include "zRelationship.h"
#include "zStringUtils.h"

#include <algorithm>

QString RemoveQualifier(const QString &Name)
{
    // lastIndexOf gives -1 when there is no dot. A trailing dot yields an empty result, so "a.b."
    // gives "".
    const qsizetype Dot = Name.lastIndexOf(QLatin1Char('.'));
    return Dot < 0 ? Name : Name.mid(Dot + 1);
}

QString SplitQualifiedName(const QString &Name, QString &First, QString &Second, bool TwoParts, bool StripQuotes)
{
    First.clear();
    Second.clear();
    const QString Text = StripQuotes ? RemoveQuoteChars(Name) : Name;
    // split keeps empty parts and returns at least one element even for empty text, so Parts.at(N
    // - 1) below always exists.
    const QStringList Parts = Text.split(QLatin1Char('.'));
    const qsizetype N = Parts.size();
    const QString Last = Parts.at(N - 1);
    // For "db.sch.obj", TwoParts gives First "sch"; otherwise it gives Second "sch" and First
    // "db". With four parts, "a.b.c.d" without TwoParts, the leading "a" is dropped.
    if (TwoParts) {
        if (N >= 2)
            First = Parts.at(N - 2);
    } else {
        if (N >= 2)
            Second = Parts.at(N - 2);
        if (N >= 3)
            First = Parts.at(N - 3);
    }
    return Last;
}

TQVRObject *GetRootOwner(TQVRObject *Owner)
{
    // Every model object asks this for its data types and settings: the class description
    // answers what a dynamic_cast would, for a fraction of its cost.
    while (Owner && Owner->InheritsFrom(&TQVRNamedObject::ClassInfo))
        Owner = static_cast<TQVRNamedObject *>(Owner)->Owner;
    return Owner;
}

void FillListOfClass(const TQVRNamedObjectsList &List, TQVRNamedObjectClass Class, TQVRNamedObjectsList &Target)
{
    for (TQVRNamedObject *O : List)
        if (O->InheritsFrom(Class))
            Target.Add(O);
}

void SortByID(TQVRNamedObjectsList &List)
{
    // A model keeps its objects in ID order, and IDs are unique within it: then the selection
    // sort below moves nothing, or puts the objects in plain ascending order, which a sort in
    // n log n steps gives as well. Only equal IDs need the selection sort's own order.
    bool Ascending = true;
    // The comparison is strict, so two neighbours with equal IDs count as unsorted and fall
    // through to the sorting below.
    for (int I = 1; I < List.Count() && Ascending; ++I)
        Ascending = List.Items(I - 1)->ID < List.Items(I)->ID;
    if (Ascending)
        return;
    QList<TQVRNamedObject *> Sorted(List.begin(), List.end());
    // std::sort is not stable. Its order is only used when no IDs repeat, because then every
    // correct ascending order is the same one.
    std::sort(Sorted.begin(), Sorted.end(), [](const TQVRNamedObject *A, const TQVRNamedObject *B) { return A->ID < B->ID; });
    if (std::adjacent_find(Sorted.cbegin(), Sorted.cend(), [](const TQVRNamedObject *A, const TQVRNamedObject *B) {
            return A->ID == B->ID;
        }) == Sorted.cend()) {
        List.Clear();
        for (TQVRNamedObject *O : Sorted)
            List.Add(O);
        return;
    }
    // The selection sort uses <=, so among equal minima the last one wins. IDs 2a,1,2b become
    // 1,2a,2b after the first pass, and the second pass swaps the equal pair, giving 1,2b,2a.
    for (int I = 0; I < List.Count(); ++I) {
        int Min = I;
        for (int J = I + 1; J < List.Count(); ++J)
            if (List.Items(J)->ID <= List.Items(Min)->ID)
                Min = J;
        if (Min != I)
            List.Exchange(I, Min);
    }
}

namespace {

// These are bit flags: eBoth is eParent | eChild, and FindConnections tests each bit on its own.
enum TEnd { eParent = 1, eChild = 2, eBoth = 3 };

void FindConnections(qint32 ID, const TQVRNamedObjectsList *List, TEnd End, bool RelationshipsOnly,
                     TQVRNamedObjectsList &Target)
{
    if (!List)
        return;
    // A data dictionary answers from its own look-up by end, so no scan is needed.
    if (const auto *Dictionary = dynamic_cast<const TQVRDataDictionary *>(List)) {
        Dictionary->ConnectionsAt(ID, End & eParent, End & eChild, Target, RelationshipsOnly);
        return;
    }
    for (TQVRNamedObject *O : *List) {
        qint32 ParentID = -1;
        qint32 ChildID = -1;
        // Objects that report no connected IDs, such as plain entities, are skipped.
        if (!O->GetConnectedIDs(ParentID, ChildID))
            continue;
        if (RelationshipsOnly && !O->InheritsFrom(&TQVRRelationship::ClassInfo))
            continue;
        // With eBoth, an object matches when ID is at either end. A self-connection, where parent
        // and child are both ID, is still added only once.
        if (((End & eParent) && ParentID == ID) || ((End & eChild) && ChildID == ID))
            Target.Add(O);
    }
}

bool HasConnection(qint32 ID, const TQVRNamedObjectsList *List, TEnd End)
{
    // Found is a throwaway list, only its count is used. Each call runs a full search.
    TQVRNamedObjectsList Found;
    FindConnections(ID, List, End, false, Found);
    return Found.Count() > 0;
}

// Visit returns false to end the whole walk, not just the current entity. Objects that are not
// entities are ignored.
template <class Wanted>
void ForEachAttribute(const TQVRNamedObjectsList *List, Wanted &&Visit)
{
    if (!List)
        return;
    for (const TQVRNamedObject *O : *List)
        if (const auto *E = dynamic_cast<const TQVREntity *>(O))
            for (int I = 0; I < E->Attributes->Count(); ++I)
                if (!Visit(E->GetAttribute(I)))
                    return;
}

} // namespace

void FindConnectionsOf(qint32 ID, const TQVRNamedObjectsList *List, TQVRNamedObjectsList &Target)
{
    FindConnections(ID, List, eBoth, false, Target);
}

void FindParentConnections(qint32 ID, const TQVRNamedObjectsList *List, TQVRNamedObjectsList &Target)
{
    FindConnections(ID, List, eParent, false, Target);
}

void FindChildConnections(qint32 ID, const TQVRNamedObjectsList *List, TQVRNamedObjectsList &Target)
{
    FindConnections(ID, List, eChild, false, Target);
}

void FindChildRelationships(qint32 ID, const TQVRNamedObjectsList *List, TQVRNamedObjectsList &Target)
{
    FindConnections(ID, List, eChild, true, Target);
}

void FindAliasesOf(qint32 ID, const TQVRNamedObjectsList *List, TQVRNamedObjectsList &Target)
{
    if (!List)
        return;
    // Objects already being deleted are left out, so a cascading delete does not find them again.
    for (TQVRNamedObject *O : *List)
        if (!O->Deleting && O->AOID == ID)
            Target.Add(O);
}

void FindOrphansAsParent(const TQVRNamedObjectsList *List, TQVRNamedObjectsList &Target)
{
    if (!List)
        return;
    // An orphan is an object flagged to go once it loses its parent-end connection and that now
    // has none. Each object costs its own connection search.
    for (TQVRNamedObject *O : *List)
        if (!O->Deleting && O->DeleteWhenNotParent && !HasConnection(O->ID, List, eParent))
            Target.Add(O);
}

void FindOrphansAsChild(const TQVRNamedObjectsList *List, TQVRNamedObjectsList &Target)
{
    if (!List)
        return;
    for (TQVRNamedObject *O : *List)
        if (!O->Deleting && O->DeleteWhenNotChild && !HasConnection(O->ID, List, eChild))
            Target.Add(O);
}

bool IsDomainUsed(qint32 DomainID, const TQVRNamedObjectsList *List)
{
    bool Used = false;
    ForEachAttribute(List, [&](const TQVRAttribute *A) {
        // Used is overwritten on each visit, but returning !Used stops the walk at the first
        // match, so a true value survives. An empty or null list gives false.
        Used = A->DomainID == DomainID;
        return !Used;
    });
    return Used;
}

void FindAttributesOfDomain(qint32 DomainID, const TQVRNamedObjectsList *List, TQVRNamedObjectsList &Target)
{
    Target.Clear();
    ForEachAttribute(List, [&](const TQVRAttribute *A) {
        // ForEachAttribute only gives const attributes, but Target holds non-const pointers, hence
        // the cast.
        if (A->DomainID == DomainID)
            Target.Add(const_cast<TQVRAttribute *>(A));
        return true;
    });
}

void FindAttributesOfSequence(qint32 SequenceID, const TQVRNamedObjectsList *List, TQVRNamedObjectsList &Target)
{
    Target.Clear();
    ForEachAttribute(List, [&](const TQVRAttribute *A) {
        if (A->GetSequenceID() == SequenceID)
            Target.Add(const_cast<TQVRAttribute *>(A));
        return true;
    });
}
