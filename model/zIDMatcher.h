#pragma once

#include "zNamedObject.h"

// The outcome of comparing one object of two models.
enum TCompareState : quint8 { csNone = 0, csLeftOnly = 1, csUnchanged = 2, csChanged = 3, csRightOnly = 4 };
extern const char *const CompareStateNames[5];

// One row of a model comparison: the object it stands for, by ID, and how it compared.
class TQVRCompareItem : public TQVRNamedObject
{
public:
    QVR_CLASS(TQVRCompareItem)
    using TQVRNamedObject::TQVRNamedObject;

    qint32 ObjectID = -1;
    TCompareState State = csNone;
};

// The first comparison item of the list that stands for the object of the ID, or none.
TQVRCompareItem *FindByObjectID(const QList<TQVRCompareItem *> &List, qint32 ID);
