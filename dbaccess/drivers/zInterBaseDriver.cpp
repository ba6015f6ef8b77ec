#include "zInterBaseDriver.h"

#include "zDBConnection.h"
#include "zQVRException.h"
#include "zSettingsList.h"

QVR_CLASS_IMPL(TInterBaseConnection, TNativeDriverConnection)
QVR_CLASS_IMPL(TInterBaseQuery, TNativeDriverQuery)
QVR_CLASS_IMPL(TInterBaseRestructure, TDBRestructure)

namespace {

// The user tables: no views, no system tables.
const QString TableNamesSQL = QStringLiteral("SELECT RDB$RELATION_NAME FROM RDB$RELATIONS WHERE RDB$VIEW_BLR IS NULL "
                                             "AND RDB$SYSTEM_FLAG = 0 ORDER BY RDB$RELATION_NAME");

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
    const QStringList names = Native().NameList(TableNamesSQL, true);
    List.clear();
    List.append(names);
}

void TInterBaseConnection::FillNameList(QStringList &List, const QString &SQL, const QString &NameColumn,
                                        bool SkipSystemNames)
{
    List.clear();
    struct TCloseQuery
    {
        TDBQuery &Query;
        ~TCloseQuery() { Query.Close(); }
    } closeAtEnd{InternalQuery()};
    OpenSQL(SQL);
    TDBQuery &query = closeAtEnd.Query;
    for (query.First(); !query.Eof(); query.Next()) {
        const QString name = query.GetFieldAsStringByName(NameColumn);
        if (SkipSystemNames && IsSystemObjectName(name))
            continue;
        List.append(name.trimmed());
    }
}

void TInterBaseConnection::GetViewNames(QStringList &List, bool)
{
    FillNameList(List,
                 QStringLiteral("select r.rdb$relation_name,r.rdb$view_source, r.rdb$description from rdb$relations r "
                                "where not (rdb$view_source is null)"),
                 QStringLiteral("RDB$RELATION_NAME"), false);
}

void TInterBaseConnection::GetProcedureNames(QStringList &List, bool)
{
    FillNameList(List, QStringLiteral("SELECT RDB$PROCEDURE_NAME FROM RDB$PROCEDURES "),
                 QStringLiteral("RDB$PROCEDURE_NAME"), false);
}

void TInterBaseConnection::GetSequenceNames(QStringList &List, bool)
{
    FillNameList(List,
                 QStringLiteral("SELECT RDB$GENERATOR_NAME FROM RDB$GENERATORS WHERE ((RDB$SYSTEM_FLAG = 0) OR "
                                "(RDB$SYSTEM_FLAG IS NULL))"),
                 QStringLiteral("RDB$GENERATOR_NAME"), false);
}

void TInterBaseConnection::GetDomainNames(QStringList &List, bool)
{
    FillNameList(List, QStringLiteral("select RDB$FIELD_NAME as DomainName from RDB$FIELDS f "),
                 QStringLiteral("DomainName"), true);
}

void TInterBaseQuery::SetUniDirectional(bool Value)
{
    if (Value)
        NativeQuery().SetUniDirectional(true);
}

void TInterBaseQuery::SetFetchRows(int) {}
