#include "zSubCategoryConnection.h"

QVR_CLASS_IMPL(TQVRSubCategoryConnection, TQVRConnection)

TQVRSubCategoryConnection::TQVRSubCategoryConnection(TQVRObject *AOwner) : TQVRConnection(AOwner)
{
    Kind = okSubCategoryConnection;
}
