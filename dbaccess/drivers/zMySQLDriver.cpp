#include "zMySQLDriver.h"

#include "zDBConnection.h"
#include "zSettingsList.h"
#include "zStringUtils.h"

QVR_CLASS_IMPL(TMySQLConnection, TNativeDriverConnection)
QVR_CLASS_IMPL(TMySQLQuery, TNativeDriverQuery)
QVR_CLASS_IMPL(TMySQLRestructure, TDBRestructure)

TMySQLConnection::TMySQLConnection() : TNativeDriverConnection(TNativeProvider::MySQL)
{
    NativeConnection->SetSpecificOption(QStringLiteral("UseUnicode"), QStringLiteral("FALSE"));
    Restructure = std::make_unique<TMySQLRestructure>(this);
}

QString TMySQLConnection::GetDescription()
{
    return Params->GetValue(ParamDatabaseName) + QStringLiteral(" on ") +
           Params->GetValue(ParamHost);
}

std::unique_ptr<TDBQuery> TMySQLConnection::CreateQuery()
{
    return TDBQuery::Create<TMySQLQuery>(this);
}

void TMySQLConnection::Connect()
{
    SetServerParams(DefaultPort, true);
    OpenNative();
}

void TMySQLConnection::GetDatabaseNames(QStringList &List)
{
    SetServerParams(DefaultPort, false);
    FillDatabaseNames(List, DatabaseNamesSQL);
}

void TMySQLQuery::SetFetchAll(bool Value)
{
    NativeQuery().SetSpecificOption(QStringLiteral("FetchAll"), BoolToTrueFalse(Value));
}

void TMySQLQuery::CreateDataSet()
{
    TNativeDriverQuery::CreateDataSet();
    DataSet->SetSpecificOption(QStringLiteral("EnableBoolean"), QStringLiteral("FALSE"));
}
