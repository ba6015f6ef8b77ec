#include "zNativeDriver.h"

#include "zQtSqlConnection.h"

QVR_CLASS_IMPL(TNativeDriverConnection, TDBConnection)
QVR_CLASS_IMPL(TNativeDriverQuery, TDBParamsQuery)

TNativeDriverConnection::TNativeDriverConnection(TNativeProvider Provider)
{
    NativeConnection = std::make_unique<TQtSqlConnection>(Provider);
}

void TNativeDriverConnection::StartTransaction()
{
    StartNativeTransaction();
}

void TNativeDriverConnection::Commit()
{
    CommitNative();
}

void TNativeDriverConnection::Rollback()
{
    RollbackNative();
}

void TNativeDriverConnection::Disconnect()
{
    CloseNative();
}

bool TNativeDriverConnection::IsConnected()
{
    return NativeConnected();
}

int TNativeDriverQuery::RowsAffected()
{
    return NativeQuery().RowsAffected();
}

void TNativeDriverQuery::SetUniDirectional(bool Value)
{
    NativeQuery().SetUniDirectional(Value);
}

void TNativeDriverQuery::SetFetchRows(int Value)
{
    NativeQuery().SetFetchRows(Value);
}

void TNativeDriverQuery::CreateDataSet()
{
    DataSet = NewNativeQuery();
    DataSet->SetTrimVarChar(false);
    DataSet->SetTrimFixedChar(false);
}

TNativeParams *TNativeDriverQuery::GetParams()
{
    return &NativeQuery().Params();
}

void TNativeDriverQuery::Execute()
{
    TDBParamsQuery::Execute();
    NativeQuery().Execute();
}
