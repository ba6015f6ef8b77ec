#pragma once

#include "zDatabaseObject.h"

// A subcategory symbol of a diagram; it goes with the last connection on either side of it.
class TQVRSubCategory : public TQVRDatabaseObject
{
public:
    QVR_CLASS(TQVRSubCategory)

    explicit TQVRSubCategory(TQVRObject *Owner);
};
