/*
 * Constructs a connection marked with the subcategory connection kind.
 */
#include "zSubCategoryConnection.h"

QVR_CLASS_IMPL(TQVRSubCategoryConnection, TQVRConnection)

TQVRSubCategoryConnection::TQVRSubCategoryConnection(TQVRObject *Owner) : TQVRConnection(Owner)
{
    Kind = okSubCategoryConnection;
}
