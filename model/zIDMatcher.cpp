/*
 * Holds display names indexed by compare state, and a linear, null-skipping search of comparison
 * items by object ID.
 */
#include "zIDMatcher.h"

const char *const CompareStateNames[5] = {"", "Left only", "Unchanged", "Changed", "Right only"};

QVR_CLASS_IMPL(TQVRCompareItem, TQVRNamedObject)

TQVRCompareItem *FindByObjectID(const QList<TQVRCompareItem *> &List, qint32 ID)
{
    for (TQVRCompareItem *Item : List)
        if (Item && Item->ObjectID == ID)
            return Item;
    return nullptr;
}
