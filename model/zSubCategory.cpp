/*
 * Sets the subcategory kind and both delete-when-not-parent and delete-when-not-child flags.
 */
#include "zSubCategory.h"

QVR_CLASS_IMPL(TQVRSubCategory, TQVRDatabaseObject)

TQVRSubCategory::TQVRSubCategory(TQVRObject *Owner) : TQVRDatabaseObject(Owner)
{
    Kind = okSubCategory;
    DeleteWhenNotParent = true;
    DeleteWhenNotChild = true;
}
