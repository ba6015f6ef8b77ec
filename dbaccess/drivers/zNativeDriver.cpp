#include "zNativeDriver.h"

#include "zQVRException.h"
#include "zQtSqlConnection.h"

QVR_CLASS_IMPL(TNativeDriverConnection, TDBConnection)
QVR_CLASS_IMPL(TNativeDriverQuery, TDBParamsQuery)

TNativeDriverConnection::TNativeDriverConnection(TNativeProvider Provider)
{
    NativeConnection = std::make_unique<TQtSqlConnection>(Provider);
}

void TNativeDriverConnection::UseNativeConnection(std::unique_ptr<TNativeConnection> Connection)
{
    if (Query)
        throw EQVRException(QStringLiteral("The driver's query is bound to its connection already."));
    if (!Connection)
        throw EQVRException(QStringLiteral("The database driver has no connection object."));
    NativeConnection = std::move(Connection);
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
