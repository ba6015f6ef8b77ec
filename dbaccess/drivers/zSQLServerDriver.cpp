#include "zSQLServerDriver.h"

#include <QRegularExpression>
#include <QScopeGuard>

#include <algorithm>
#include <utility>

#include "zAttribute.h"
#include "zDDLUtils.h"
#include "zDatabaseSettings.h"
#include "zDatatype.h"
#include "zEntity.h"
#include "zQVRException.h"
#include "zSQLTextUtils.h"
#include "zSQLUtils.h"
#include "zSettingsList.h"
#include "zStringUtils.h"
#include "zTrigger.h"

QVR_CLASS_IMPL(TSQLServerConnection, TODBCServerConnection)
QVR_CLASS_IMPL(TMSSQLQuery, TNativeDriverQuery)
QVR_CLASS_IMPL(TMSSQLScript, TDBScript)
QVR_CLASS_IMPL(TSQLServerRestructure, TDBRestructure)

namespace {

const QString ReDisabled = QStringLiteral("re_disabled");
// Between a log message and the statement it is about.
const QString LineBreak = QStringLiteral("\r\n");

// The lines that wrap a statement of a generated script into sp_executesql.
const QLatin1StringView WrapperLines[] = {
    QLatin1StringView("EXEC dbo.sp_executesql @statement = N'"),
    QLatin1StringView("EXECUTE dbo.sp_executesql @statement = N'"),
    QLatin1StringView("EXECUTE dbo.sp_executesql N'"),
    QLatin1StringView("EXEC dbo.sp_executesql N'"),
    QLatin1StringView("'"),
};

bool IsWrapperLine(const QString &Line)
{
    const QString trimmed = TrimControlChars(Line);
    for (QLatin1StringView wrapper : WrapperLines)
        if (SameText(trimmed, QString(wrapper)))
            return true;
    return false;
}

// A text as it goes between the single quotes of a string literal.
QString StringLiteralText(const QString &Text)
{
    QString result = Text;
    result.replace(QLatin1Char('\''), QLatin1String("''"));
    return result;
}

bool IsAutoNumber(const TQVRAttribute *Attribute)
{
    return Attribute && Attribute->GetDataType()->AutoNumber;
}

// Whether some attribute of From with the autonumber flag has no counterpart in To, or one
// without the flag.
bool LosesAutoNumber(TQVREntity *From, TQVREntity *To)
{
    for (int i = 0; i < From->Attributes->Count(); ++i) {
        auto *attribute = static_cast<TQVRAttribute *>(From->Attributes->Items(i));
        if (!IsAutoNumber(attribute))
            continue;
        if (!IsAutoNumber(dynamic_cast<TQVRAttribute *>(To->Attributes->FindSameObject(attribute))))
            return true;
    }
    return false;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TSQLServerConnection

TSQLServerConnection::TSQLServerConnection() : TODBCServerConnection(OdbcDriver, DefaultPort)
{
    // Texts travel as UTF-8 whatever the server's code page; the TDS version is FreeTDS's choice.
    SetAttribute(QStringLiteral("ClientCharset"), QStringLiteral("UTF-8"));
    Restructure = std::make_unique<TSQLServerRestructure>(this);
}

TSQLServerDialect TSQLServerConnection::DialectOf(const QString &DBID)
{
    if (EndsWithText(DBID, QStringLiteral("azure1")))
        return TSQLServerDialect::Cloud;
    for (const char *version : {"2005", "2008", "2012", "2014", "2016", "2017"})
        if (DBID.endsWith(QLatin1String(version)))
            return TSQLServerDialect::Modern;
    return TSQLServerDialect::Old;
}

TSQLServerConnection::TServerAddress TSQLServerConnection::ParseServerName(const QString &ServerName)
{
    TServerAddress address;
    const QString name = ServerName.trimmed();
    const qsizetype comma = name.lastIndexOf(QLatin1Char(','));
    // An instance name goes to the driver with the host: it asks the server's browser service
    // for the instance's port.
    if (comma < 0 || name.indexOf(QLatin1Char('\\')) >= 0) {
        address.Host = name;
        return address;
    }
    bool isNumber = false;
    const QString portText = name.mid(comma + 1).trimmed();
    const int port = portText.toInt(&isNumber);
    if (!isNumber || port < 1 || port > 65535)
        throw EQVRException(QStringLiteral("The server name \"%1\" names no valid port after its comma: a port is a "
                                           "whole number from 1 to 65535.")
                                .arg(name));
    address.Host = name.left(comma).trimmed();
    address.Port = port;
    return address;
}

QString TSQLServerConnection::GetDescription()
{
    return Params->GetValue(ParamDatabaseName) + QStringLiteral(" on ") + Params->GetValue(ParamServerName);
}

void TSQLServerConnection::SetConnectParams(bool WithDatabase)
{
    const TServerAddress address = ParseServerName(Params->GetValue(ParamServerName));
    TNativeConnection &native = Native();
    native.SetHost(address.Host);
    native.SetPort(address.Port);
    native.SetDatabase(WithDatabase ? Params->GetValue(ParamDatabaseName) : QString());
    const bool windows = SameText(Params->GetValue(ParamAuthenticationMode).trimmed(),
                                  QStringLiteral("Windows Authentication"));
    const QString user = Params->GetValue(ParamUserName);
    // Windows authentication: FreeTDS signs on with the user's Kerberos ticket when no user is
    // named, and through NTLM with a name written as DOMAIN\user and its password.
    SetAttribute(QStringLiteral("Trusted_Connection"),
                 windows && user.isEmpty() ? QStringLiteral("Yes") : QStringLiteral("No"));
    native.SetUserName(user);
    native.SetPassword(Params->GetValue(ParamPassword));
}

std::unique_ptr<TDBQuery> TSQLServerConnection::CreateQuery()
{
    return TDBQuery::Create<TMSSQLQuery>(this);
}

std::unique_ptr<TDBScript> TSQLServerConnection::CreateScript()
{
    return std::make_unique<TMSSQLScript>(this);
}

std::unique_ptr<TNativeQuery> TSQLServerConnection::CreateTableDataSet(const QString &TableName)
{
    return NewTableDataSet(TableName);
}

void TSQLServerConnection::GetSchemaNames(QStringList &List)
{
    try {
        ForEachRow(GetRevEngSQL(rqSchemaNames), CatalogueValues(), [&List](RevEng::TRevEngRow Row) {
            const QString name = Row.Text(QStringLiteral("name"));
            if (IndexOfText(List, name) < 0)
                List.append(name);
        });
    } catch (const std::exception &) {
        // A server without sys.schemas has no schemas to offer.
    }
}

QString TSQLServerConnection::GetIdentityInsertOnSQL(const QString &TableName)
{
    return QStringLiteral("SET IDENTITY_INSERT %1 ON").arg(TableName);
}

QString TSQLServerConnection::GetIdentityInsertOffSQL(const QString &TableName)
{
    return QStringLiteral("SET IDENTITY_INSERT %1 OFF").arg(TableName);
}

bool TSQLServerConnection::IsTriggerDisabled(TQVRTrigger *Trigger)
{
    bool disabled = false;
    bool first = true;
    ForEachRow(GetRevEngSQL(rqTriggerDisabled), CatalogueValues(Trigger->GetName()),
               [&disabled, &first](RevEng::TRevEngRow Row) {
                   if (first)
                       disabled = RevEng::Integer(Row, ReDisabled) != 0;
                   first = false;
               });
    return disabled;
}

// ---------------------------------------------------------------------------------------------
// TMSSQLQuery

void TMSSQLQuery::SetFetchAll(bool Value)
{
    NativeQuery().SetSpecificOption(QStringLiteral("FetchAll"), BoolToTrueFalse(Value));
}

QVariant TMSSQLQuery::GetParamValue(TNativeParam *Param)
{
    if (!Param)
        return QVariant();
    if (Param->Value.typeId() == QMetaType::Bool)
        return Param->Value.toBool() ? 1 : 0;
    return Param->Value;
}

QString TMSSQLQuery::GetParamExpression(const TQVRAttribute *Column)
{
    const QString param = TNativeDriverQuery::GetParamExpression(Column);
    const TQVRDataType *type = Column->GetDataType();
    const QString &listName = type->DataType;
    if (listName == QLatin1String("HIERARCHYID"))
        return QStringLiteral("CAST(%1 AS hierarchyid)").arg(param);
    if (listName == QLatin1String("SMALLMONEY") || listName == QLatin1String("MONEY")
        || (type->GetTypeGroup() == dtgBinary && listName != QLatin1String("XML")))
        return QStringLiteral("CONVERT(%1,%2)").arg(Column->GetDataTypeText(), param);
    return param;
}

// ---------------------------------------------------------------------------------------------
// TMSSQLScript

TMSSQLScript::TMSSQLScript(TDBConnection *Connection) : TDBScript(Connection)
{
    // Every statement stands on its own: a batch is not joined to the one before.
    JoinStatements = false;
}

void TMSSQLScript::Preprocess()
{
    for (qsizetype i = Script.size() - 1; i >= 0; --i)
        if (IsWrapperLine(Script.at(i)))
            Script.removeAt(i);
    TDBScript::Preprocess();
}

// ---------------------------------------------------------------------------------------------
// TSQLServerRestructure

bool TSQLServerRestructure::TableNeedsRebuild(TQVREntity *NewEntity, TQVREntity *OldEntity)
{
    if (DatabaseSettings()->enableschemas && NewEntity->SchemaName != OldEntity->SchemaName)
        return true;
    constexpr int RebuildMark = 3;
    for (int i = 0; i < NewEntity->Attributes->Count(); ++i)
        if (static_cast<TQVRAttribute *>(NewEntity->Attributes->Items(i))->RestructureFlags[RebuildMark])
            return true;
    if (LosesAutoNumber(OldEntity, NewEntity) || LosesAutoNumber(NewEntity, OldEntity))
        return true;
    // A new column that is not at the end.
    bool newSeen = false;
    for (int i = 0; i < NewEntity->Attributes->Count(); ++i) {
        const bool known = OldEntity->Attributes->FindSameObject(NewEntity->Attributes->Items(i)) != nullptr;
        if (known && newSeen)
            return true;
        newSeen = newSeen || !known;
    }
    return false;
}

bool TSQLServerRestructure::CanCopyIdentityValues(TQVREntity *NewEntity, TQVREntity *OldEntity)
{
    for (int i = 0; i < NewEntity->Attributes->Count(); ++i) {
        auto *attribute = static_cast<TQVRAttribute *>(NewEntity->Attributes->Items(i));
        if (IsAutoNumber(attribute) && !OldEntity->Attributes->FindSameObject(attribute))
            return false;
    }
    return true;
}

bool TSQLServerRestructure::BeforeInsertData(TQVREntity *Entity)
{
    return !Entity->HasAutoNumberAttribute() || TDBRestructure::BeforeInsertData(Entity);
}

bool TSQLServerRestructure::AfterInsertData(TQVREntity *Entity)
{
    return !Entity->HasAutoNumberAttribute() || TDBRestructure::AfterInsertData(Entity);
}

QList<TDBRestructure::TCopyColumn> TSQLServerRestructure::RebuildCopyColumns(TQVREntity *NewEntity,
                                                                              TQVREntity *OldEntity)
{
    QList<TCopyColumn> columns = TDBRestructure::RebuildCopyColumns(NewEntity, OldEntity);
    // The server fills a rowversion itself and refuses a value for it.
    columns.removeIf([](const TCopyColumn &Column) {
        return Column.Target->GetDataType()->DataType == QLatin1String("TIMESTAMP");
    });
    return columns;
}

bool TSQLServerRestructure::RenameTable(TQVREntity *Entity)
{
    // sp_rename takes the old name as SQL Server reads a name (brackets and all) and the new
    // one as it is to be stored: brackets there would become part of the name.
    const QString oldName = Filler().FillTable(Entity, QStringLiteral("%oldquotedqualifiedtablename%"));
    if (oldName.isEmpty())
        return false;
    const QString SQL = QStringLiteral("EXEC sp_rename N'%1', N'%2'%3")
                            .arg(StringLiteralText(oldName), StringLiteralText(Entity->GetName()),
                                 DatabaseSettings()->TERMINATOR);
    return ExecuteSQL(SQL, Entity);
}

bool TSQLServerRestructure::RebuildTable(TQVREntity *NewEntity, TQVREntity *OldEntity)
{
    FRebuilding = true;
    // A script cannot put back a wait it does not know: SET LOCK_TIMEOUT takes a number only.
    FBoundWait = !ScriptMode && Connection && Connection->IsConnected();
    FSessionLockWait.reset();
    const auto ended = qScopeGuard([this, OldEntity] {
        FRebuilding = false;
        FBoundWait = false;
        RestoreLockWait(OldEntity);
    });
    const qsizetype scriptStart = Script.size();
    bool done = false;
    try {
        done = TDBRestructure::RebuildTable(NewEntity, OldEntity);
    } catch (...) {
        // What the script holds of a rebuild that stopped half way is guarded all the same.
        if (ScriptMode)
            GuardRebuildScript(NewEntity, OldEntity, scriptStart);
        throw;
    }
    if (ScriptMode)
        GuardRebuildScript(NewEntity, OldEntity, scriptStart);
    return done;
}

// The copy is made from the rows as they are when it runs, and a row another session writes
// after that would go with the old table: the table is taken from every other session for the
// whole transaction, within the rebuild's wait. What another session changed between the check
// and this moment is caught before anything changes.
bool TSQLServerRestructure::HoldRebuildTable(TQVREntity *OldEntity)
{
    // An assignment returns no rows, and TOP reads no more than one to take the lock.
    const QString SQL = QStringLiteral("DECLARE @held int\r\nSELECT TOP 1 @held = 1 FROM ")
                        + OldEntity->GetQuotedQualifiedName() + QStringLiteral(" WITH (TABLOCKX, HOLDLOCK)")
                        + Settings().TERMINATOR;
    if (!ExecuteSQL(SQL, OldEntity))
        return false;
    if (ScriptMode)
        return true;
    const QString changed = ChangedSinceRead(OldEntity);
    return changed.isEmpty() || StopRebuild(OldEntity, changed, QStringLiteral("The table is unchanged."));
}

namespace {

// A guarded script counts the steps done in the session's CONTEXT_INFO, the one value of a
// session that outlives a batch and that every version has: "CV" and six digits, no zero byte
// among them, so that the value reads the same however the server pads it.
QString StepMark(int Step)
{
    QString mark = QStringLiteral("0x4356");
    for (const QChar digit : QStringLiteral("%1").arg(Step, 6, 10, QLatin1Char('0')))
        mark += QString::number(digit.unicode(), 16);
    return mark;
}

// The test before a step: the rebuild's transaction is open and exactly Done steps succeeded.
QString StepGuard(TSQLServerDialect Dialect, int Done)
{
    // SQL Server 2000 has no CONTEXT_INFO(); its list of sessions holds the value.
    const QString value = Dialect == TSQLServerDialect::Old
                              ? QStringLiteral("(SELECT context_info FROM master.dbo.sysprocesses WHERE spid = @@SPID)")
                              : QStringLiteral("CONTEXT_INFO()");
    return QStringLiteral("IF @@TRANCOUNT > 0 AND SUBSTRING(%1, 1, 8) = %2").arg(value, StepMark(Done));
}

// A call of a procedure ("EXEC sp_rename ..."), not a batch in a string ("EXEC (N'...')").
bool IsProcedureCall(const QString &SQL)
{
    static const QRegularExpression call(QStringLiteral("^EXEC(UTE)?\\s+[^\\s(]"), QRegularExpression::CaseInsensitiveOption);
    return call.match(SQL).hasMatch();
}

// Step number Step: the statement, then the count of steps done, which moves on only when the
// statement raised no error. A procedure tells a failure by its return code too: the error it
// raises is not its last statement's.
QString GuardedStep(TSQLServerDialect Dialect, int Step, const QString &Statement, const QString &Terminator)
{
    const QString done = QStringLiteral("SET CONTEXT_INFO ") + StepMark(Step);
    QString body;
    if (IsProcedureCall(Statement)) {
        const qsizetype afterExec = Statement.indexOf(QRegularExpression(QStringLiteral("\\s")));
        body = QStringLiteral("DECLARE @rc int\r\nEXEC @rc =") + Statement.mid(afterExec)
               + QStringLiteral("\r\nIF @rc = 0 AND @@ERROR = 0 ") + done;
    } else {
        body = Statement + QStringLiteral("\r\nIF @@ERROR = 0 ") + done;
    }
    return StepGuard(Dialect, Step - 1) + QStringLiteral("\r\nBEGIN\r\n") + body + QStringLiteral("\r\nEND") + Terminator
           + QStringLiteral("\r\nGO");
}

} // namespace

void TSQLServerRestructure::GuardRebuildScript(TQVREntity *NewEntity, const TQVREntity *OldEntity, qsizetype First)
{
    const TQVRDatabaseSettings &settings = Settings();
    const QString terminator = settings.TERMINATOR;
    const QList<qsizetype> statements = ScriptStatementLines(First);
    if (statements.isEmpty())
        return;
    const auto filled = [&](const QString &Template) {
        return MakesStatement(Template) ? Filler().FillTable(NewEntity, Template) : QString();
    };
    const QString start = filled(settings.SQLStartTransAction);
    const QString end = filled(settings.SQLEndTransAction);
    const bool startMade = !start.isEmpty() && Script.at(statements.first()) == start;
    const bool endMade = !end.isEmpty() && statements.size() > (startMade ? 1 : 0) && Script.at(statements.last()) == end;
    const auto *connection = dynamic_cast<const TSQLServerConnection *>(Connection);
    const TSQLServerDialect dialect = connection ? connection->Dialect() : TSQLServerDialect::Modern;

    QStringList guarded;
    const auto add = [&guarded](const QString &SQL) { guarded << QString() << SQL; };
    if (CommentsToScript)
        guarded.append(WrapInComment(
            QStringLiteral("Each step of the rebuild runs only while its transaction is open and every step before it "
                           "succeeded, as the session's CONTEXT_INFO counts them; the last one commits only then and "
                           "otherwise takes the transaction back, so that the table stays as it was."),
            settings.BLOCKCOMMENTBEGIN, settings.BLOCKCOMMENTEND));
    add(QStringLiteral("SET XACT_ABORT ON") + terminator);
    add(startMade ? start : QStringLiteral("BEGIN TRANSACTION") + terminator);
    add(QStringLiteral("SET CONTEXT_INFO ") + StepMark(0) + terminator + QStringLiteral("\r\nGO"));
    int steps = 0;
    for (qsizetype i = First; i < Script.size(); ++i) {
        if (!statements.contains(i)) {
            if (!statements.contains(i + 1))
                guarded.append(Script.at(i));
        } else if (!(startMade && i == statements.first()) && !(endMade && i == statements.last())) {
            add(GuardedStep(dialect, ++steps, RemoveTrailingTerminator(Script.at(i), terminator), terminator));
        }
    }
    QString message = QStringLiteral("Rebuilding table \"") + OldEntity->GetDisplayName()
                      + QStringLiteral("\" stopped: not every statement succeeded. What the rebuild did is undone: the table "
                                       "is as it was.");
    // RAISERROR reads its text as a format.
    message.replace(u'%', QStringLiteral("%%"));
    add(StepGuard(dialect, steps) + QStringLiteral("\r\n  ")
        + (endMade ? RemoveTrailingTerminator(end, terminator) : QStringLiteral("COMMIT TRANSACTION"))
        + QStringLiteral("\r\nELSE\r\nBEGIN\r\n  IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION\r\n  RAISERROR (N'")
        + StringLiteralText(message) + QStringLiteral("', 16, 1)\r\nEND") + terminator + QStringLiteral("\r\nGO"));
    // As a new session has them.
    add(QStringLiteral("SET CONTEXT_INFO 0x") + terminator);
    add(QStringLiteral("SET XACT_ABORT OFF") + terminator);
    Script = Script.mid(0, First) + guarded;
}

bool TSQLServerRestructure::BoundLockWait(TQVREntity *OldEntity, QString &Reason)
{
    int session = -1;
    try {
        std::unique_ptr<TDBQuery> query = Connection->CreateQuery();
        query->GetSQL().append(QStringLiteral("SELECT @@LOCK_TIMEOUT"));
        query->Open();
        query->First();
        bool isNumber = false;
        session = query->GetFieldValue(0).toInt(&isNumber);
        if (!isNumber)
            throw EQVRException(QStringLiteral("the server gave no number."));
    } catch (const std::exception &E) {
        Reason = QStringLiteral("the session's lock wait could not be read: ") + ExceptionText(E);
        return false;
    }
    // -1 is no limit at all; 0 is no wait.
    const int bound = qMax(0, RebuildLockWait) * 1000;
    if (session >= 0 && session <= bound)
        return true;
    if (!ExecuteSQL(QStringLiteral("SET LOCK_TIMEOUT %1").arg(bound) + Settings().TERMINATOR, OldEntity)) {
        Reason = QStringLiteral("the wait for the table could not be bounded.");
        return false;
    }
    FSessionLockWait = session;
    return true;
}

void TSQLServerRestructure::RestoreLockWait(TQVREntity *OldEntity)
{
    if (!FSessionLockWait)
        return;
    const int session = *std::exchange(FSessionLockWait, std::nullopt);
    // A session the server ended took its wait along.
    if (!Connection || !Connection->IsConnected())
        return;
    const QString SQL = QStringLiteral("SET LOCK_TIMEOUT %1").arg(session) + Settings().TERMINATOR;
    // Not logged as a statement of the rebuild: the rebuild's last message says how it ended.
    try {
        Connection->ExecSQL(SQL);
    } catch (const std::exception &E) {
        // The rebuild is over either way; the session then waits as the rebuild did.
        Log(psWarning, OldEntity,
            QStringLiteral("The session's lock wait could not be set back to %1 ms: ").arg(session) + ExceptionText(E)
                + LineBreak + SQL);
    }
}

QString TSQLServerRestructure::CommentStatement(TQVREntity *Table, const QString &Column, const QString &Comment)
{
    const auto literal = [](const QString &Text) { return QStringLiteral("N'") + StringLiteralText(Text) + u'\''; };
    const auto *connection = dynamic_cast<const TSQLServerConnection *>(Connection);
    const bool old = connection && connection->Dialect() == TSQLServerDialect::Old;
    // Before SQL Server 2005 a table belongs to a user, which the catalogue reading gives as its
    // schema; a table the model names without one is where the unqualified name put it.
    QString owner;
    if (old)
        owner = literal(Table->SchemaName.isEmpty() ? QStringLiteral("dbo") : Table->SchemaName);
    else
        owner = Table->SchemaName.isEmpty() ? QStringLiteral("@schema") : literal(Table->SchemaName);
    QString SQL = (old ? QStringLiteral("EXEC sp_addextendedproperty") : QStringLiteral("EXEC sys.sp_addextendedproperty"))
                  + QStringLiteral(" @name = N'MS_Description', @value = ") + literal(Comment)
                  + (old ? QStringLiteral(", @level0type = N'USER'") : QStringLiteral(", @level0type = N'SCHEMA'"))
                  + QStringLiteral(", @level0name = ") + owner + QStringLiteral(", @level1type = N'TABLE', @level1name = ")
                  + literal(Table->GetName());
    if (!Column.isEmpty())
        SQL += QStringLiteral(", @level2type = N'COLUMN', @level2name = ") + literal(Column);
    // The default schema of the session, which an unqualified name is made in, is known to the
    // server only; a batch of its own keeps its variable from every other statement's. Its last
    // statement fails when the procedure did, which a script's guard reads: the error a procedure
    // raises is not its last statement's.
    if (owner == QLatin1String("@schema"))
        SQL = QStringLiteral("EXEC (N'")
              + StringLiteralText(QStringLiteral("DECLARE @schema sysname, @rc int; SET @schema = SCHEMA_NAME(); EXEC @rc =")
                                  + SQL.mid(SQL.indexOf(u' '))
                                  + QStringLiteral("; IF COALESCE(@rc, 1) <> 0 RAISERROR (N'The comment could not be "
                                                   "added.', 16, 1)"))
              + QStringLiteral("')");
    return SQL + Settings().TERMINATOR;
}

bool TSQLServerRestructure::AddTableComment(TQVREntity *Entity)
{
    if (!FRebuilding || MakesStatement(Settings().SQLAddTableComment))
        return TDBRestructure::AddTableComment(Entity);
    return ExecuteSQL(CommentStatement(Entity, QString(), Entity->Comment), Entity);
}

bool TSQLServerRestructure::AddColumnComment(TQVRAttribute *Attribute)
{
    TQVREntity *table = Attribute->GetEntity();
    if (!FRebuilding || !table || MakesStatement(Settings().SQLAddColumnComment))
        return TDBRestructure::AddColumnComment(Attribute);
    return ExecuteSQL(CommentStatement(table, Attribute->GetName(), Attribute->Comment), Attribute);
}

bool TSQLServerRestructure::CreateTrigger(TQVRTrigger *Trigger)
{
    const QString SQL = Filler().FillTrigger(Trigger, Settings().SQLCreateTrigger);
    if (!ScriptMode || !FRebuilding || !MakesStatement(SQL))
        return ExecuteSQL(SQL, Trigger);
    return ExecuteSQL(QStringLiteral("EXEC (N'") + StringLiteralText(SQL.trimmed()) + QStringLiteral("')") + Settings().TERMINATOR,
                      Trigger);
}

bool TSQLServerRestructure::RebuildsInOneTransaction() const
{
    return true;
}

// A savepoint of SQL Server is let go with the transaction around it.
TDBRestructure::TSavepointStatements TSQLServerRestructure::RebuildSavepoint() const
{
    return {QStringLiteral("SAVE TRANSACTION corvanthe_rebuild"), QStringLiteral("ROLLBACK TRANSACTION corvanthe_rebuild"),
            QString()};
}

namespace {

// Whether a module's text names the column: as a word of its own, in any letter case, as SQL
// Server reads names.
bool NamesColumn(const QString &Definition, const QString &Column)
{
    const QRegularExpression word(QStringLiteral("(?<![\\w@#$])") + QRegularExpression::escape(Column)
                                      + QStringLiteral("(?![\\w@#$])"),
                                  QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return word.match(Definition).hasMatch();
}

// A module's kind in words, from its type as sys.objects describes it (SQL_STORED_PROCEDURE,
// SQL_SCALAR_FUNCTION, SQL_TRIGGER, VIEW, ...).
QString ModuleKind(const QString &Type)
{
    for (const char *kind : {"PROCEDURE", "FUNCTION", "TRIGGER", "VIEW"})
        if (Type.contains(QLatin1String(kind)))
            return LowerCase(QLatin1String(kind));
    return LowerCase(Type).replace(u'_', u' ');
}

// What a rebuild would not make again, in words: "extended property "Owner" of column code",
// "permission SELECT granted to reader".
QString UncarriedText(const TSQLServerConnection::TUncarried &Item)
{
    QString on;
    if (Item.OnKind == QLatin1String("TABLE"))
        on = QStringLiteral("the table");
    else if (Item.OnKind == QLatin1String("COLUMN") || Item.OnKind == QLatin1String("INDEX"))
        on = LowerCase(Item.OnKind) + u' ' + Item.On;
    else
        on = ModuleKind(Item.OnKind) + u' ' + Item.On;
    if (Item.Kind == QLatin1String("PROPERTY"))
        return QStringLiteral("extended property \"") + Item.Name + QStringLiteral("\" of ") + on;
    const QString state = Item.Kind == QLatin1String("DENY")                      ? QStringLiteral("denied")
                          : Item.Kind == QLatin1String("GRANT_WITH_GRANT_OPTION") ? QStringLiteral("granted with grant option")
                                                                                  : QStringLiteral("granted");
    return QStringLiteral("permission ") + Item.Name + (Item.OnKind == QLatin1String("COLUMN") ? QStringLiteral(" on ") + on : QString())
           + u' ' + state + QStringLiteral(" to ") + Item.To;
}

} // namespace

bool TSQLServerRestructure::CheckRebuild(TQVREntity *NewEntity, TQVREntity *OldEntity, QString &Reason)
{
    // The check's own questions to the catalogue wait for what another session holds as the
    // rebuild's statements do.
    if (std::exchange(FBoundWait, false) && !BoundLockWait(OldEntity, Reason))
        return false;
    if (!TDBRestructure::CheckRebuild(NewEntity, OldEntity, Reason))
        return false;
    auto *connection = dynamic_cast<TSQLServerConnection *>(Connection);
    // A script written without a database is the business of the database it is run on.
    if (!connection || (ScriptMode && !connection->IsConnected()))
        return true;
    const TRenames renames = RebuildRenames(NewEntity, OldEntity);
    const QStringList changed = renames.DroppedColumns + renames.RenamedColumns;
    QList<TSQLServerConnection::TDependent> dependents;
    QList<TSQLServerConnection::TUncarried> uncarried;
    try {
        connection->ReadDependents(OldEntity->SchemaName, OldEntity->GetName(), dependents);
        connection->ReadUncarried(OldEntity->SchemaName, OldEntity->GetName(), uncarried);
    } catch (const std::exception &E) {
        Reason = QStringLiteral("what depends on the table could not be read from the catalogue: ") + ExceptionText(E);
        return false;
    }
    QStringList broken;
    for (const TSQLServerConnection::TDependent &dependent : std::as_const(dependents)) {
        if (dependent.Kind == QLatin1String("foreign key")) {
            if (renames.DroppedColumns.contains(dependent.Detail, Qt::CaseInsensitive))
                broken.append(QStringLiteral("foreign key ") + dependent.Name + QStringLiteral(" on its column ") + dependent.Detail);
            continue;
        }
        if (dependent.Kind != QLatin1String("module"))
            continue;
        // A view keeps the columns it was made with; a module bound to the schema holds the table.
        const bool breaks = renames.Table || dependent.SchemaBound || dependent.Detail == QLatin1String("VIEW")
                            || std::any_of(changed.cbegin(), changed.cend(), [&](const QString &Column) {
                                   return NamesColumn(dependent.Definition, Column);
                               });
        if (breaks)
            broken.append(ModuleKind(dependent.Detail) + u' ' + dependent.Name);
    }
    QStringList sentences;
    if (const QString sentence = DependentsSentence(OldEntity, broken); !sentence.isEmpty())
        sentences.append(sentence);
    // The table's comment and its columns' are made again from the model, where the catalogue
    // reading gives them.
    const bool commentsRead = connection->Dialect() != TSQLServerDialect::Cloud;
    QStringList lost;
    for (const TSQLServerConnection::TUncarried &item : std::as_const(uncarried)) {
        const bool onColumn = item.OnKind == QLatin1String("COLUMN");
        // What a dropped column has goes with it, as the new model wants.
        if (onColumn && renames.DroppedColumns.contains(item.On, Qt::CaseInsensitive))
            continue;
        if (commentsRead && item.Kind == QLatin1String("PROPERTY") && item.Name == QLatin1String("MS_Description")
            && (onColumn || item.OnKind == QLatin1String("TABLE")))
            continue;
        lost.append(UncarriedText(item));
    }
    if (!lost.isEmpty())
        sentences.append(QStringLiteral("Table \"") + OldEntity->GetDisplayName()
                         + QStringLiteral("\" holds what the rebuild would not make again (") + lost.join(QStringLiteral("; "))
                         + QStringLiteral(")."));
    Reason = RefusalReason(sentences);
    return Reason.isEmpty();
}

// ---------------------------------------------------------------------------------------------
// Another session's locks

TWriteLocking TSQLServerConnection::WriteLocking() const
{
    TWriteLocking locking;
    locking.TableHint = QStringLiteral(" with (updlock, rowlock)");
    return locking;
}

bool TSQLServerConnection::IsTransientFailure(const QString &Message) const
{
    return TDBConnection::IsTransientFailure(Message)
           || HoldsAnyOf(Message, {QStringLiteral("lock request time out period exceeded")});
}

void TSQLServerConnection::SetLockWait(int Milliseconds)
{
    // -1 is the server's own: no limit.
    RunOnNewQuery(QStringLiteral("set lock_timeout %1").arg(qMax(-1, Milliseconds)));
}
