#pragma once

#include "zConnection.h"

// The diagram line between an entity and a subcategory.
class TQVRSubCategoryConnection : public TQVRConnection
{
public:
    QVR_CLASS(TQVRSubCategoryConnection)

    explicit TQVRSubCategoryConnection(TQVRObject *Owner);
};
