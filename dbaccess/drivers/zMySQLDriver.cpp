#include "zMySQLDriver.h"

#include "zDBConnection.h"
#include "zSettingsList.h"
#include "zStringUtils.h"

QVR_CLASS_IMPL(TMySQLConnection, TServerDriverConnection)
QVR_CLASS_IMPL(TMySQLQuery, TNativeDriverQuery)
QVR_CLASS_IMPL(TMySQLRestructure, TDBRestructure)

namespace {

// The catalogue texts of the driver.
const RevEng::TCatalogueText KCatalogue[] = {
    {TDBConnection::rqDatabaseNames, "", "SHOW DATABASES"},
};

} // namespace

TMySQLConnection::TMySQLConnection() : TServerDriverConnection(TNativeProvider::MySQL, DefaultPort)
{
    NativeConnection->SetSpecificOption(QStringLiteral("UseUnicode"), QStringLiteral("FALSE"));
    Restructure = std::make_unique<TMySQLRestructure>(this);
}

QString TMySQLConnection::GetRevEngSQL(int QueryKind)
{
    return RevEng::CatalogueText(KCatalogue, QueryKind);
}

std::unique_ptr<TDBQuery> TMySQLConnection::CreateQuery()
{
    return TDBQuery::Create<TMySQLQuery>(this);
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
