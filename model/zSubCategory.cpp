#include "zSubCategory.h"

QVR_CLASS_IMPL(TQVRSubCategory, TQVRDatabaseObject)

TQVRSubCategory::TQVRSubCategory(TQVRObject *AOwner) : TQVRDatabaseObject(AOwner)
{
    Kind = okSubCategory;
    DeleteWhenNotParent = true;
    DeleteWhenNotChild = true;
}
