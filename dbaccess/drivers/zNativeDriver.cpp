#include "zNativeDriver.h"

#include "zParseScript.h"
#include "zQVRException.h"
#include "zQtSqlConnection.h"
#include "zSettingsList.h"

QVR_CLASS_IMPL(TNativeDriverConnection, TDBConnection)
QVR_CLASS_IMPL(TServerDriverConnection, TNativeDriverConnection)
QVR_CLASS_IMPL(TNativeDriverQuery, TDBParamsQuery)

namespace {

// The dialect whose statements a library's connection runs: ODBC reaches any system.
TSQLDialect DialectOfProvider(TNativeProvider Provider)
{
    switch (Provider) {
    case TNativeProvider::SQLite:
        return TSQLDialect::SQLite;
    case TNativeProvider::PostgreSQL:
        return TSQLDialect::PostgreSQL;
    case TNativeProvider::MySQL:
        return TSQLDialect::MySQL;
    case TNativeProvider::InterBase:
        return TSQLDialect::InterBase;
    case TNativeProvider::ODBC:
        break;
    }
    return TSQLDialect::None;
}

// A text of several statements is run statement by statement, split as the system's client
// splits it, so that a failure in any of them is reported.
void SplitStatementsAs(TNativeConnection &Connection, TSQLDialect Dialect)
{
    if (Dialect == TSQLDialect::None)
        return;
    Connection.SetStatementSplitter([Dialect](QStringView Text) {
        QList<std::pair<qsizetype, qsizetype>> ranges;
        for (const TSQLStatementRange &range : SplitSQLStatements(Text, Dialect))
            ranges.append({range.Start, range.End});
        return ranges;
    });
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TNativeDriverConnection

TNativeDriverConnection::TNativeDriverConnection(std::unique_ptr<TNativeConnection> Connection)
{
    NativeConnection = std::move(Connection);
}

TNativeDriverConnection::TNativeDriverConnection(TNativeProvider Provider)
    : TNativeDriverConnection(std::make_unique<TQtSqlConnection>(Provider))
{
    FDialect = DialectOfProvider(Provider);
    SplitStatementsAs(*NativeConnection, FDialect);
}

void TNativeDriverConnection::UseNativeConnection(std::unique_ptr<TNativeConnection> Connection)
{
    if (Query)
        throw EQVRException(QStringLiteral("The driver's query is bound to its connection already."));
    if (!Connection)
        throw EQVRException(QStringLiteral("The database driver has no connection object."));
    NativeConnection = std::move(Connection);
    SplitStatementsAs(*NativeConnection, FDialect);
}

TNativeConnection &TNativeDriverConnection::Native()
{
    if (!NativeConnection)
        throw EQVRException(QStringLiteral("The database driver has no connection object."));
    return *NativeConnection;
}

void TNativeDriverConnection::StartTransaction()
{
    if (!Native().InTransaction())
        Native().StartTransaction();
}

void TNativeDriverConnection::Commit()
{
    if (Native().InTransaction())
        Native().Commit();
}

void TNativeDriverConnection::Rollback()
{
    if (Native().InTransaction())
        Native().Rollback();
}

void TNativeDriverConnection::Disconnect()
{
    if (NativeConnection)
        NativeConnection->Close();
}

bool TNativeDriverConnection::IsConnected()
{
    return NativeConnection && NativeConnection->Connected();
}

void TNativeDriverConnection::SetServerParams(int DefaultPort, bool WithDatabase)
{
    TNativeConnection &native = Native();
    native.SetHost(Params->GetValue(ParamHost));
    bool isNumber = false;
    const int port = Params->GetValue(ParamPort).toInt(&isNumber);
    native.SetPort(isNumber ? port : DefaultPort);
    native.SetDatabase(WithDatabase ? Params->GetValue(ParamDatabaseName) : QString());
    native.SetUserName(Params->GetValue(ParamUserName));
    native.SetPassword(Params->GetValue(ParamPassword));
}

std::unique_ptr<TNativeQuery> TNativeDriverConnection::NewTableDataSet(const QString &TableName)
{
    const QString table = QuotedTableName(TableName);
    std::unique_ptr<TNativeQuery> dataSet = Native().CreateQuery();
    dataSet->SetSQLText(QStringLiteral("SELECT * FROM %1").arg(table));
    return dataSet;
}

void TNativeDriverConnection::FillDatabaseNames(QStringList &List, const QString &ListSQL)
{
    Native().SetConnectTimeout(ConnectTimeoutSetting());
    if (!Native().Connected())
        FServerOnly = true;
    const QStringList names = Native().DatabaseNames(ListSQL);
    List.clear();
    List.append(names);
}

void TNativeDriverConnection::OpenServerOnly(const QStringList &Databases)
{
    Native().SetConnectTimeout(ConnectTimeoutSetting());
    QString failure;
    for (const QString &database : Databases) {
        Native().SetDatabase(database);
        try {
            Native().Open();
            FServerOnly = true;
            return;
        } catch (const EQVRException &E) {
            if (failure.isEmpty())
                failure = E.Message();
        }
    }
    throw EQVRException(failure);
}

void TNativeDriverConnection::OpenNative()
{
    if (FServerOnly)
        Native().Close();
    FServerOnly = false;
    Native().SetConnectTimeout(ConnectTimeoutSetting());
    Native().Open();
}

// ---------------------------------------------------------------------------------------------
// TServerDriverConnection

TServerDriverConnection::TServerDriverConnection(TNativeProvider Provider, int DefaultPort)
    : TNativeDriverConnection(Provider), FDefaultPort(DefaultPort)
{
}

QString TServerDriverConnection::AliveProbeSQL()
{
    return QStringLiteral("SELECT 1");
}

QString TServerDriverConnection::GetDescription()
{
    return Params->GetValue(ParamDatabaseName) + QStringLiteral(" on ") + Params->GetValue(ParamHost);
}

void TServerDriverConnection::SetConnectParams(bool WithDatabase)
{
    SetServerParams(FDefaultPort, WithDatabase);
}

void TServerDriverConnection::Connect()
{
    SetConnectParams(true);
    OpenNative();
}

void TServerDriverConnection::GetDatabaseNames(QStringList &List)
{
    const QString listSQL = GetRevEngSQL(rqDatabaseNames);
    if (listSQL.isEmpty())
        return;
    SetConnectParams(false);
    FillDatabaseNames(List, listSQL);
}

// ---------------------------------------------------------------------------------------------
// TNativeDriverQuery

void TNativeDriverQuery::SetUniDirectional(bool Value)
{
    NativeQuery().SetUniDirectional(Value);
}
