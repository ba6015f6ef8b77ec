#include "zRecordingConnection.h"

#include "zQVRException.h"

namespace {

bool ContainsAscii(const QString &text, const QString &part)
{
    if (part.isEmpty())
        return true;
    for (int i = 0; i + part.size() <= text.size(); ++i)
        if (SameNameAscii(text.mid(i, part.size()), part))
            return true;
    return false;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TRecordedResult

TRecordedResult TRecordedResult::WithRows(const QStringList &fieldNames, const QList<QVariantList> &rows)
{
    TRecordedResult result;
    for (int i = 0; i < fieldNames.size(); ++i) {
        TNativeFieldDef def;
        def.Name = fieldNames.at(i);
        def.DataType = ftString;
        for (const QVariantList &row : rows)
            if (i < row.size() && row.at(i).isValid() && !row.at(i).isNull()) {
                def.DataType = FieldTypeOfMetaType(row.at(i).metaType());
                break;
            }
        result.Fields.append(def);
    }
    result.Rows = rows;
    return result;
}

TRecordedResult TRecordedResult::Failing(const QString &message)
{
    TRecordedResult result;
    result.Error = message;
    return result;
}

TRecordedResult TRecordedResult::Affecting(int rows)
{
    TRecordedResult result;
    result.RowsAffected = rows;
    return result;
}

// ---------------------------------------------------------------------------------------------
// TRecordingConnection

TRecordingConnection::~TRecordingConnection()
{
    for (TRecordingQuery *query : std::as_const(FQueries))
        query->FConnection = nullptr;
}

void TRecordingConnection::SetHost(const QString &host)
{
    TNativeConnection::SetHost(host);
    Calls.append(QStringLiteral("SetHost ") + host);
}

void TRecordingConnection::SetPort(int port)
{
    TNativeConnection::SetPort(port);
    Calls.append(QStringLiteral("SetPort ") + QString::number(port));
}

void TRecordingConnection::SetDatabase(const QString &database)
{
    TNativeConnection::SetDatabase(database);
    Calls.append(QStringLiteral("SetDatabase ") + database);
}

void TRecordingConnection::SetUserName(const QString &userName)
{
    TNativeConnection::SetUserName(userName);
    Calls.append(QStringLiteral("SetUserName ") + userName);
}

void TRecordingConnection::SetPassword(const QString &password)
{
    TNativeConnection::SetPassword(password);
    Calls.append(QStringLiteral("SetPassword ***"));
}

void TRecordingConnection::SetSpecificOption(const QString &name, const QString &value)
{
    TNativeConnection::SetSpecificOption(name, value);
    Calls.append(QStringLiteral("SetSpecificOption %1=%2").arg(name, value));
}

void TRecordingConnection::SetConnectAttribute(const QString &name, const QString &value)
{
    TNativeConnection::SetConnectAttribute(name, value);
    Calls.append(QStringLiteral("SetConnectAttribute %1=%2").arg(name, value));
}

void TRecordingConnection::Open()
{
    Calls.append(QStringLiteral("Open"));
    if (FConnected)
        return;
    if (!FOpenError.isEmpty())
        throw EQVRException(FOpenError);
    FConnected = true;
}

void TRecordingConnection::Close()
{
    Calls.append(QStringLiteral("Close"));
    for (TRecordingQuery *query : std::as_const(FQueries))
        query->Close();
    FConnected = false;
    FInTransaction = false;
}

void TRecordingConnection::StartTransaction()
{
    Calls.append(QStringLiteral("StartTransaction"));
    if (!FConnected)
        throw EQVRException(QStringLiteral("The database connection is not open."));
    if (FInTransaction)
        throw EQVRException(QStringLiteral("A transaction is already active."));
    FInTransaction = true;
}

void TRecordingConnection::Commit()
{
    Calls.append(QStringLiteral("Commit"));
    if (!FInTransaction)
        throw EQVRException(QStringLiteral("No transaction is active."));
    FInTransaction = false;
}

void TRecordingConnection::Rollback()
{
    Calls.append(QStringLiteral("Rollback"));
    if (!FInTransaction)
        throw EQVRException(QStringLiteral("No transaction is active."));
    for (TRecordingQuery *query : std::as_const(FQueries))
        query->Close();
    FInTransaction = false;
}

std::unique_ptr<TNativeQuery> TRecordingConnection::CreateQuery()
{
    return std::make_unique<TRecordingQuery>(this);
}

QStringList TRecordingConnection::DatabaseNames(const QString &ListSQL)
{
    Calls.append(QStringLiteral("DatabaseNames"));
    if (!FConnected)
        Open();
    return NameList(ListSQL, false);
}

void TRecordingConnection::Answer(const QString &sqlContains, const TRecordedResult &result, bool once)
{
    FRules.append({sqlContains, result, once});
}

TRecordedResult TRecordingConnection::Run(TRecordingQuery &query, const QString &operation)
{
    TRecordedStatement statement;
    statement.Operation = operation;
    statement.SQL = query.SQLText();
    TNativeParams &params = query.Params();
    for (int i = 0; i < params.Count(); ++i) {
        statement.Params.append({params.Item(i).Name, params.Item(i).Value});
        statement.Bound.append({params.Item(i).Name, params.Item(i).Bound});
    }
    Statements.append(statement);
    Calls.append(operation + QLatin1Char(' ') + statement.SQL);
    if (!FConnected)
        throw EQVRException(QStringLiteral("The database connection is not open."));
    for (int i = 0; i < FRules.size(); ++i) {
        if (!ContainsAscii(statement.SQL, FRules.at(i).Match))
            continue;
        const TRecordedResult result = FRules.at(i).Result;
        if (FRules.at(i).Once)
            FRules.removeAt(i);
        if (!result.Error.isEmpty())
            throw EQVRException(result.Error);
        return result;
    }
    return TRecordedResult();
}

// ---------------------------------------------------------------------------------------------
// TRecordingQuery

TRecordingQuery::TRecordingQuery(TRecordingConnection *connection) : FConnection(connection)
{
    if (FConnection)
        FConnection->FQueries.append(this);
}

TRecordingQuery::~TRecordingQuery()
{
    if (FConnection)
        FConnection->FQueries.removeAll(this);
}

void TRecordingQuery::Run(const QString &operation)
{
    Close();
    FResult = TRecordedResult();
    FRowsAffected = -1;
    BindStatement(); // the same checks as a real library: empty SQL raises
    if (!FConnection)
        throw EQVRException(QStringLiteral("The database connection is not open."));
    FResult = FConnection->Run(*this, operation);
    FRowsAffected = FResult.RowsAffected;
    FActive = !FResult.Fields.isEmpty();
    FRow = 0;
}

void TRecordingQuery::Open()
{
    Run(QStringLiteral("Open"));
}

void TRecordingQuery::Execute()
{
    Run(QStringLiteral("Execute"));
}

void TRecordingQuery::RefreshFieldDefs()
{
    Run(QStringLiteral("RefreshFieldDefs"));
    FActive = false;
}

void TRecordingQuery::Close()
{
    FActive = false;
    FRow = 0;
}

void TRecordingQuery::First()
{
    FRow = 0;
}

void TRecordingQuery::Next()
{
    if (FActive && FRow < FResult.Rows.size())
        ++FRow;
}

QVariant TRecordingQuery::FieldValue(int index) const
{
    if (Eof() || index < 0 || index >= FResult.Fields.size())
        return QVariant();
    const QVariantList &row = FResult.Rows.at(FRow);
    if (index >= row.size() || row.at(index).isNull())
        return QVariant();
    QVariant value = row.at(index);
    if (value.typeId() == QMetaType::QString && (TrimFixedChar() || TrimVarChar()))
        value = Trimmed(value.toString(), FResult.Fields.at(index).DataType == ftFixedChar);
    return value;
}
