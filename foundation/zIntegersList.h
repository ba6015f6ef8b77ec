#pragma once

#include <QList>

// An ordered list of 32-bit signed integers.
class TIntegersList
{
public:
    TIntegersList() = default;
    virtual ~TIntegersList() = default;

    // Index of the new entry.
    int Add(qint32 Value);
    // Raise EQVRException for an index outside the list.
    qint32 GetItem(int Index) const;
    void Delete(int Index);
    int IndexOf(qint32 Value) const;
    int Count() const { return int(FItems.size()); }
    virtual void Clear();
    virtual void Sort();

private:
    QList<qint32> FItems;
};
