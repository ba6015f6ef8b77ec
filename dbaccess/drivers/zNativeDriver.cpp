#include "zNativeDriver.h"

#include "zParseScript.h"
#include "zQVRException.h"
#include "zQtSqlConnection.h"

QVR_CLASS_IMPL(TNativeDriverConnection, TDBConnection)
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

TNativeDriverConnection::TNativeDriverConnection(TNativeProvider Provider) : FDialect(DialectOfProvider(Provider))
{
    NativeConnection = std::make_unique<TQtSqlConnection>(Provider);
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
