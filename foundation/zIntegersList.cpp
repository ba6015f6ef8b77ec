/*
 * Keeps an ordered list of 32-bit integers. Add appends and returns the new index; GetItem and
 * Delete check the index first and throw EQVRException when it is out of range.
 */
#include "zIntegersList.h"

#include "zQVRException.h"

#include <algorithm>

static void CheckIndex(int Index, int Count)
{
    // Valid indexes run from 0 to Count - 1, so an empty list rejects every index.
    if (Index < 0 || Index >= Count)
        throw EQVRException(QStringLiteral("List index out of bounds (%1)").arg(Index));
}

int TIntegersList::Add(qint32 Value)
{
    FItems.append(Value);
    return Count() - 1;
}

qint32 TIntegersList::GetItem(int Index) const
{
    CheckIndex(Index, Count());
    return FItems[Index];
}

void TIntegersList::Delete(int Index)
{
    CheckIndex(Index, Count());
    FItems.removeAt(Index);
}

int TIntegersList::IndexOf(qint32 Value) const
{
    // Gives the first match, or -1 when the value is absent.
    return int(FItems.indexOf(Value));
}

void TIntegersList::Clear()
{
    FItems.clear();
}

void TIntegersList::Sort()
{
    // Sorts in ascending order.
    std::sort(FItems.begin(), FItems.end());
}
