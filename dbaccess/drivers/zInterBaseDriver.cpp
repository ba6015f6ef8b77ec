#include "zInterBaseDriver.h"

#include "zDBConnection.h"
#include "zQVRException.h"
#include "zSettingsList.h"

QVR_CLASS_IMPL(TInterBaseConnection, TNativeDriverConnection)
QVR_CLASS_IMPL(TInterBaseQuery, TNativeDriverQuery)
QVR_CLASS_IMPL(TInterBaseRestructure, TDBRestructure)

using namespace RevEng;

namespace {

// The driver's own texts.
enum : int {
    rqUserTableNames = TDBConnection::rqDriverKinds,
    rqViewNameList,
    rqProcedureNameList,
    rqGeneratorNameList,
    rqDomainNameList
};

// The catalogue texts of the driver.
const TCatalogueText KCatalogue[] = {
    // The user tables: no views, no system tables.
    {rqUserTableNames, "",
     "SELECT RDB$RELATION_NAME FROM RDB$RELATIONS WHERE RDB$VIEW_BLR IS NULL AND RDB$SYSTEM_FLAG = 0 "
     "ORDER BY RDB$RELATION_NAME"},
    {rqViewNameList, "",
     "select r.rdb$relation_name,r.rdb$view_source, r.rdb$description from rdb$relations r "
     "where not (rdb$view_source is null)"},
    {rqProcedureNameList, "", "SELECT RDB$PROCEDURE_NAME FROM RDB$PROCEDURES "},
    {rqGeneratorNameList, "",
     "SELECT RDB$GENERATOR_NAME FROM RDB$GENERATORS WHERE ((RDB$SYSTEM_FLAG = 0) OR (RDB$SYSTEM_FLAG IS NULL))"},
    {rqDomainNameList, "", "select RDB$FIELD_NAME as DomainName from RDB$FIELDS f "},
};

} // namespace

bool IsSystemObjectName(const QString &Name)
{
    return Name.size() > 4 && Name.at(3) == QLatin1Char('$');
}

TInterBaseConnection::TInterBaseConnection() : TNativeDriverConnection(TNativeProvider::InterBase)
{
    Restructure = std::make_unique<TInterBaseRestructure>(this);
}

QString TInterBaseConnection::GetDescription()
{
    return Params->GetValue(ParamDatabaseName);
}

QString TInterBaseConnection::GetRevEngSQL(int QueryKind)
{
    return CatalogueText(KCatalogue, QueryKind);
}

std::unique_ptr<TDBQuery> TInterBaseConnection::CreateQuery()
{
    return TDBQuery::Create<TInterBaseQuery>(this);
}

void TInterBaseConnection::Connect()
{
    // The database name may itself be a server connection string ("host:path").
    Native().SetDatabase(Params->GetValue(ParamDatabaseName));
    Native().SetUserName(Params->GetValue(ParamUserName));
    Native().SetPassword(Params->GetValue(ParamPassword));
    try {
        OpenNative();
    } catch (const EQVRException &e) {
        // The server's own words ask the user to have a login set up, whatever was wrong.
        if (e.Message().contains(QLatin1String("Your user name and password are not defined")))
            throw EQVRException(QStringLiteral("The database server refused the user name \"%1\" or its password.")
                                    .arg(Params->GetValue(ParamUserName)));
        throw;
    }
}

void TInterBaseConnection::GetTableNames(QStringList &List, bool)
{
    if (!IsConnected())
        Connect();
    const QStringList names = Native().NameList(GetRevEngSQL(rqUserTableNames), true);
    List.clear();
    List.append(names);
}

void TInterBaseConnection::FillNameList(QStringList &List, int QueryKind, const QString &NameColumn,
                                        bool SkipSystemNames)
{
    List.clear();
    ForEachRow(GetRevEngSQL(QueryKind), CatalogueValues(), [&](TRevEngRow Row) {
        const QString name = Text(Row, NameColumn);
        if (!SkipSystemNames || !IsSystemObjectName(name))
            List.append(name.trimmed());
    });
}

void TInterBaseConnection::GetViewNames(QStringList &List, bool)
{
    FillNameList(List, rqViewNameList, QStringLiteral("RDB$RELATION_NAME"), false);
}

void TInterBaseConnection::GetProcedureNames(QStringList &List, bool)
{
    FillNameList(List, rqProcedureNameList, QStringLiteral("RDB$PROCEDURE_NAME"), false);
}

void TInterBaseConnection::GetSequenceNames(QStringList &List, bool)
{
    FillNameList(List, rqGeneratorNameList, QStringLiteral("RDB$GENERATOR_NAME"), false);
}

void TInterBaseConnection::GetDomainNames(QStringList &List, bool)
{
    FillNameList(List, rqDomainNameList, QStringLiteral("DomainName"), true);
}

void TInterBaseQuery::SetUniDirectional(bool Value)
{
    if (Value)
        NativeQuery().SetUniDirectional(true);
}

void TInterBaseQuery::SetFetchRows(int) {}
