/*
 * Lets a connection run without a server, recording every call as a line of text in Calls and each
 * statement with its parameter values and bound flags in Statements. Answers come from rules added
 * by Answer: TRecordingQuery::Run resets the query and binds it, then TRecordingConnection::Run
 * records the statement and returns the result of the first rule whose match text the SQL
 * contains. A result gives field definitions and rows, a count of affected rows, or an error that
 * is raised. A rule added with Once is removed when it answers. Open, StartTransaction, Commit and
 * Rollback keep only two flags and raise on misuse.
 */
#include "zRecordingConnection.h"

#include "zQVRException.h"

namespace {

// An empty Part matches any text, so a rule with an empty match answers every statement. Otherwise
// each slice of Part's length is compared with SameTextView; for Text "abc" and Part "bc" the
// slices tried are "ab" and "bc".
bool ContainsAscii(const QString &Text, const QString &Part)
{
    if (Part.isEmpty())
        return true;
    for (int i = 0; i + Part.size() <= Text.size(); ++i)
        if (SameTextView(Text.mid(i, Part.size()), Part))
            return true;
    return false;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TRecordedResult

TRecordedResult TRecordedResult::WithRows(const QStringList &FieldNames, const QList<QVariantList> &Rows)
{
    // Each field takes its type from the first row that holds a valid, non-null value in its
    // column, and stays ftString when no row does. For a column holding null and then 5, the type
    // comes from 5's meta type.
    TRecordedResult result;
    for (int i = 0; i < FieldNames.size(); ++i) {
        TNativeFieldDef def;
        def.Name = FieldNames.at(i);
        def.DataType = ftString;
        for (const QVariantList &row : Rows)
            if (i < row.size() && row.at(i).isValid() && !row.at(i).isNull()) {
                def.DataType = FieldTypeOfMetaType(row.at(i).metaType());
                break;
            }
        result.Fields.append(def);
    }
    result.Rows = Rows;
    return result;
}

TRecordedResult TRecordedResult::Failing(const QString &Message)
{
    // Only Error is set; TRecordingConnection::Run raises it instead of returning it.
    TRecordedResult result;
    result.Error = Message;
    return result;
}

TRecordedResult TRecordedResult::Affecting(int Rows)
{
    TRecordedResult result;
    result.RowsAffected = Rows;
    return result;
}

// ---------------------------------------------------------------------------------------------
// TRecordingConnection

void TRecordingConnection::SetHost(const QString &Host)
{
    TNativeConnection::SetHost(Host);
    Calls.append(QStringLiteral("SetHost ") + Host);
}

void TRecordingConnection::SetPort(int Port)
{
    TNativeConnection::SetPort(Port);
    Calls.append(QStringLiteral("SetPort ") + QString::number(Port));
}

void TRecordingConnection::SetDatabase(const QString &Database)
{
    TNativeConnection::SetDatabase(Database);
    Calls.append(QStringLiteral("SetDatabase ") + Database);
}

void TRecordingConnection::SetUserName(const QString &UserName)
{
    TNativeConnection::SetUserName(UserName);
    Calls.append(QStringLiteral("SetUserName ") + UserName);
}

void TRecordingConnection::SetPassword(const QString &Password)
{
    TNativeConnection::SetPassword(Password);
    // The password is written as asterisks, so Calls never holds it.
    Calls.append(QStringLiteral("SetPassword ***"));
}

void TRecordingConnection::SetSpecificOption(const QString &Name, const QString &Value)
{
    TNativeConnection::SetSpecificOption(Name, Value);
    Calls.append(QStringLiteral("SetSpecificOption %1=%2").arg(Name, Value));
}

void TRecordingConnection::SetConnectAttribute(const QString &Name, const QString &Value)
{
    TNativeConnection::SetConnectAttribute(Name, Value);
    Calls.append(QStringLiteral("SetConnectAttribute %1=%2").arg(Name, Value));
}

void TRecordingConnection::Open()
{
    // Open is recorded even when the connection is already open. While FOpenError is set, every
    // open raises it and the connection stays closed.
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
    // Close also drops an open transaction without recording a Rollback.
    CloseQueries();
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
    // Unlike Commit, Rollback closes the queries.
    CloseQueries();
    FInTransaction = false;
}

std::unique_ptr<TNativeQuery> TRecordingConnection::CreateQuery()
{
    return std::make_unique<TRecordingQuery>(this);
}

QStringList TRecordingConnection::DatabaseNames(const QString &ListSQL)
{
    Calls.append(QStringLiteral("DatabaseNames"));
    // Opening here records an extra "Open" before the names are listed.
    if (!FConnected)
        Open();
    return NameList(ListSQL, false);
}

void TRecordingConnection::Answer(const QString &SQLContains, const TRecordedResult &Result, bool Once)
{
    FRules.append({SQLContains, Result, Once});
}

TRecordedResult TRecordingConnection::Run(TRecordingQuery &Query, const QString &Operation)
{
    // The statement is recorded before the open check, so a statement on a closed connection still
    // appears in Statements and Calls.
    TRecordedStatement statement;
    statement.Operation = Operation;
    statement.SQL = Query.SQLText();
    TNativeParams &params = Query.Params();
    for (int i = 0; i < params.Count(); ++i) {
        statement.Params.append({params.Item(i).Name, params.Item(i).Value});
        statement.Bound.append({params.Item(i).Name, params.Item(i).Bound});
    }
    Statements.append(statement);
    Calls.append(Operation + QLatin1Char(' ') + statement.SQL);
    if (!FConnected)
        throw EQVRException(QStringLiteral("The database connection is not open."));
    // Rules are tried in the order Answer added them. The result is copied before a Once rule is
    // removed, because the removal frees the rule. A Once rule that carries an error is removed as
    // well.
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
    // With no matching rule the result has no fields and no rows, so the query is neither active
    // nor positioned on a row.
    return TRecordedResult();
}

// ---------------------------------------------------------------------------------------------
// TRecordingQuery

void TRecordingQuery::Run(const QString &Operation)
{
    // Every earlier result is cleared first, so a statement that raises leaves the query inactive
    // with RowsAffected at -1.
    Close();
    FResult = TRecordedResult();
    FFieldDefs.clear();
    FRowsAffected = -1;
    BindStatement(); // the same checks as a real library: empty SQL raises
    auto *connection = static_cast<TRecordingConnection *>(Owner());
    if (!connection)
        throw EQVRException(QStringLiteral("The database connection is not open."));
    FResult = connection->Run(*this, Operation);
    FFieldDefs = FResult.Fields;
    FRowsAffected = FResult.RowsAffected;
    // A query is active only when its result has fields, whether it was opened or executed.
    FActive = !FResult.Fields.isEmpty();
    First();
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
    // The field definitions remain, but the query is left inactive.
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
    FEof = FResult.Rows.isEmpty();
}

void TRecordingQuery::Next()
{
    // Next never moves past the row count; Eof turns true once FRow reaches it.
    if (FActive && FRow < FResult.Rows.size())
        ++FRow;
    FEof = FRow >= FResult.Rows.size();
}

QVariant TRecordingQuery::FieldValue(int Index) const
{
    // An empty QVariant stands for Eof, an index outside the fields, a row shorter than the
    // fields, and a null value.
    if (Eof() || Index < 0 || Index >= FResult.Fields.size())
        return QVariant();
    const QVariantList &row = FResult.Rows.at(FRow);
    if (Index >= row.size() || row.at(Index).isNull())
        return QVariant();
    QVariant value = row.at(Index);
    // String values are trimmed when either trim option is on; Trimmed is told whether the field
    // is ftFixedChar.
    if (value.typeId() == QMetaType::QString && (TrimFixedChar() || TrimVarChar()))
        value = Trimmed(value.toString(), FResult.Fields.at(Index).DataType == ftFixedChar);
    return value;
}
