#include "zOracleServerDriver.h"

#include <QRegularExpression>

#include "zAttribute.h"
#include "zConstraint.h"
#include "zDBRevEng.h"
#include "zDDLUtils.h"
#include "zDatabaseSettings.h"
#include "zDatatype.h"
#include "zEntity.h"
#include "zGlobals.h"
#include "zQVRException.h"
#include "zRegistryUtils.h"
#include "zSettingsList.h"
#include "zStringUtils.h"

QVR_CLASS_IMPL(TOracleConnection, TODBCServerConnection)
QVR_CLASS_IMPL(TOracleQuery, TNativeDriverQuery)
QVR_CLASS_IMPL(TOracleScript, TDBScript)
QVR_CLASS_IMPL(TOracleRestructure, TDBRestructure)

namespace {

const QString CRLF = QStringLiteral("\r\n");

// A setting under the program's key; Default when it is missing, empty or cannot be read.
QString ProgramSetting(const QString &ValueName, const QString &Default)
{
    if (AppRegistryKey.isEmpty())
        return Default;
    // A setting that cannot be read is no reason to keep a connection from being made.
    try {
        TRegistry reg;
        if (reg.OpenKey(AppRegistryKeyFromRoot(), false) && reg.ValueExists(ValueName)) {
            const QString value = reg.ReadString(ValueName).trimmed();
            if (!value.isEmpty())
                return value;
        }
    } catch (...) {
    }
    return Default;
}

} // namespace

const QString TOracleConnection::LogOnHelp =
    QStringLiteral("Common mistakes:\r\n\r\n"
                   "* Case sensitive\r\n"
                   "All fields (database name, schema/owner etc) are case sensitive when connecting to an Oracle "
                   "database. Please be sure you use the correct casing.\r\n\r\n"
                   "* Special characters in password\r\n"
                   "Sometimes, special characters such as %, $, # etc in the password will result in a "
                   "\u201cNET: Invalid SID\u201d error. Please try to connect with a different user/password.\r\n\r\n"
                   "* Firewall\r\n"
                   "Your firewall can block TCP/IP connections to your server. You will see the  \u201cNET: Invalid "
                   "SID\u201d error in that case. It is also possible that traffic from Tovrak is blocked on the "
                   "client side.\r\n\r\n"
                   "* Owner/Schema name\r\n"
                   "When you don't see any tables but you can connect to your Oracle database, then please try it "
                   "with an empty Owner/Schema name field.");

// ---------------------------------------------------------------------------------------------
// TOracleConnection

TOracleConnection::TOracleConnection() : TODBCServerConnection(DefaultOdbcDriver, DefaultPort)
{
    Restructure = std::make_unique<TOracleRestructure>(this);
}

bool TOracleConnection::IsTnsMode() const
{
    return SameText(Params->GetValue(ParamConnectionType).trimmed(), QStringLiteral("Tns name"));
}

QString TOracleConnection::ServerText() const
{
    if (IsTnsMode())
        return Params->GetValue(ParamTNSName).trimmed();
    QString port = Params->GetValue(ParamPort).trimmed();
    if (port.isEmpty())
        port = QString::number(DefaultPort);
    return QStringLiteral("//%1:%2/%3")
        .arg(Params->GetValue(ParamHost).trimmed(), port, Params->GetValue(ParamDatabaseName).trimmed());
}

QString TOracleConnection::GetDescription()
{
    const QString user = Params->GetValue(ParamUserName);
    if (SameText(Params->GetValue(ParamConnectionType), QStringLiteral("Direct"))) {
        const QString database = Params->GetValue(ParamDatabaseName);
        return user + QLatin1Char('@') + database + QStringLiteral(" on ") + Params->GetValue(ParamHost) + QLatin1Char(':')
               + Params->GetValue(ParamPort) + QLatin1Char(':') + database;
    }
    return user + QLatin1Char('@') + Params->GetValue(ParamTNSName);
}

QList<std::pair<QString, QString>> TOracleConnection::ConnectAttributes() const
{
    const QString port = Params->GetValue(ParamPort).trimmed();
    if (!IsTnsMode() && !port.isEmpty()) {
        bool isNumber = false;
        const int number = port.toInt(&isNumber);
        if (!isNumber || number < 1 || number > 65535)
            throw EQVRException(
                QStringLiteral("The port \"%1\" is not valid: a port is a whole number from 1 to 65535.").arg(port));
    }
    const QList<TQVRPlaceholderValue> values = {
        {QStringLiteral("%server%"), ServerText()},
        {QStringLiteral("%tnsname%"), Params->GetValue(ParamTNSName).trimmed()},
        {QStringLiteral("%host%"), Params->GetValue(ParamHost).trimmed()},
        {QStringLiteral("%port%"), port.isEmpty() ? QString::number(DefaultPort) : port},
        {QStringLiteral("%service%"), Params->GetValue(ParamDatabaseName).trimmed()},
        {QStringLiteral("%username%"), Params->GetValue(ParamUserName)},
        {QStringLiteral("%password%"), Params->GetValue(ParamPassword)},
    };
    QList<std::pair<QString, QString>> attributes;
    const QString form = ProgramSetting(ConnectFormValueName, DefaultConnectForm);
    for (const QString &part : form.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const qsizetype equal = part.indexOf(QLatin1Char('='));
        const QString name = part.left(equal).trimmed();
        if (equal <= 0 || name.isEmpty())
            throw EQVRException(QStringLiteral("The connection-string form in the registry value %1 is not a list of "
                                               "name=value pairs separated by \";\": \"%2\".")
                                    .arg(ConnectFormValueName, part.trimmed()));
        attributes.append({name, ReplacePlaceholders(part.mid(equal + 1).trimmed(), values)});
    }
    return attributes;
}

void TOracleConnection::Connect()
{
    ConnectAttributes();
    TODBCServerConnection::Connect();
}

void TOracleConnection::SetConnectParams(bool)
{
    SetOdbcDriver(ProgramSetting(OdbcDriverValueName, DefaultOdbcDriver));
    for (const auto &[name, value] : ConnectAttributes())
        SetAttribute(name, value);
    // Host, port and database are the form's; the user and password are known to the native
    // layer so that no message shows them, and stand in the string only where the form puts them
    // or where it names neither.
    TNativeConnection &native = Native();
    native.SetHost(QString());
    native.SetPort(0);
    native.SetDatabase(QString());
    native.SetUserName(Params->GetValue(ParamUserName));
    native.SetPassword(Params->GetValue(ParamPassword));
}

QString TOracleConnection::LogOnFailureText(const QString &Failure) const
{
    const QString text = TODBCServerConnection::LogOnFailureText(Failure);
    // The common mistakes say nothing to a machine that lacks the ODBC driver.
    if (IsDriverMissing(Failure))
        return text;
    return text + CRLF + CRLF + LogOnHelp;
}

QString TOracleConnection::DriverInstallHint() const
{
    return QStringLiteral("Install Oracle Instant Client with its ODBC package and register its driver with "
                          "odbc_update_ini.sh, or set the registry value %1 to the name the Oracle ODBC driver is "
                          "registered under.")
        .arg(OdbcDriverValueName);
}

std::unique_ptr<TDBQuery> TOracleConnection::CreateQuery()
{
    return TDBQuery::Create<TOracleQuery>(this);
}

std::unique_ptr<TDBScript> TOracleConnection::CreateScript()
{
    return std::make_unique<TOracleScript>(this);
}

std::unique_ptr<TNativeQuery> TOracleConnection::CreateTableDataSet(const QString &TableName)
{
    return NewTableDataSet(TableName);
}

// ---------------------------------------------------------------------------------------------
// TOracleQuery

void TOracleQuery::SetUniDirectional(bool Value)
{
    if (Value)
        TNativeDriverQuery::SetUniDirectional(true);
}

void TOracleQuery::SetFetchAll(bool Value)
{
    NativeQuery().SetSpecificOption(QStringLiteral("FetchAll"), BoolToTrueFalse(Value));
}

TFieldType TOracleQuery::GetBlobFieldType(const TQVRAttribute *Column)
{
    const QString name = UpperCase(Column->GetDataType()->DataType);
    if (name == QLatin1String("BLOB") || name == QLatin1String("LONG BLOB") || name == QLatin1String("BFILE"))
        return ftOraBlob;
    if (name == QLatin1String("CLOB") || name == QLatin1String("NCLOB"))
        return ftOraClob;
    if (name == QLatin1String("LONG") || name == QLatin1String("LONG RAW") || name == QLatin1String("RAW"))
        return ftBlob;
    return TNativeDriverQuery::GetBlobFieldType(Column);
}

QString TOracleQuery::GetParamExpression(const TQVRAttribute *Column)
{
    // Large objects are bound as they are: the ODBC driver writes a bound value into a BLOB or
    // CLOB column itself, where an empty locator returned into the parameter would leave the
    // column empty.
    const QString param = QLatin1Char(':') + GetColumnParamName(Column);
    const QString &listName = Column->GetDataType()->DataType;
    if (listName == QLatin1String("BFILE"))
        return QStringLiteral("BFILENAME(%1)").arg(param);
    if (listName == QLatin1String("RAW"))
        return QStringLiteral("RAWTOHEX(%1)").arg(param);
    return param;
}

QString TOracleQuery::GetDeleteSQL(const TQVREntity *Table, const QList<TQVRAttribute *> &KeyColumns,
                                   const QList<TQVRAttribute *> &NullKeyColumns)
{
    QStringList conditions;
    for (int i = 0; i < Table->Attributes->Count(); ++i) {
        TQVRAttribute *column = Table->GetAttribute(i);
        if (!KeyColumns.contains(column))
            continue;
        const QString name = column->GetDMLQuotedQualifiedName();
        if (NullKeyColumns.contains(column))
            conditions.append(QLatin1Char('(') + name + QStringLiteral(" is NULL)"));
        else
            conditions.append(name + QStringLiteral(" = ") + GetParamExpression(column));
    }
    return QStringLiteral("DELETE FROM ") + Table->GetDMLQuotedQualifiedName() + QStringLiteral(" WHERE ")
           + conditions.join(QStringLiteral(" AND "));
}

// ---------------------------------------------------------------------------------------------
// TOracleScript

TOracleScript::TOracleScript(TDBConnection *Connection) : TDBScript(Connection)
{
    // SQL*Plus runs each statement and block as it comes.
    JoinStatements = false;
}

// ---------------------------------------------------------------------------------------------
// TOracleRestructure

bool TOracleRestructure::DropNotNullConstraint(TQVRConstraint *Constraint)
{
    return TDBRestructure::DropNotNullConstraint(Constraint) || Constraint->GetName().isEmpty();
}

bool TOracleRestructure::TableNeedsRebuild(TQVREntity *NewEntity, TQVREntity *OldEntity)
{
    for (int i = 0; i < OldEntity->Attributes->Count(); ++i) {
        auto *oldColumn = static_cast<TQVRAttribute *>(OldEntity->Attributes->Items(i));
        auto *newColumn = dynamic_cast<TQVRAttribute *>(NewEntity->Attributes->FindSameObject(oldColumn));
        if (newColumn && newColumn->GetDataType()->DataType != oldColumn->GetDataType()->DataType
            && oldColumn->GetDataType()->GetTypeGroup() == dtgBinary)
            return true;
    }
    return false;
}

namespace {

// The kind of values a type holds, as far as a foreign key may point from one to the other:
// the names NUMBER goes by are one, a text of each character set is one, the other types each
// stand for themselves, their lengths and precisions aside.
QString OracleTypeKind(const QString &Type)
{
    static const QRegularExpression precision(QStringLiteral("\\([^)]*\\)"));
    const QString name = UpperCase(Type).remove(precision).simplified();
    static const QStringList numbers = {QStringLiteral("NUMBER"), QStringLiteral("NUMERIC"), QStringLiteral("DECIMAL"),
                                        QStringLiteral("DEC"), QStringLiteral("INTEGER"), QStringLiteral("INT"),
                                        QStringLiteral("SMALLINT"), QStringLiteral("FLOAT"), QStringLiteral("DOUBLE PRECISION"),
                                        QStringLiteral("REAL")};
    if (numbers.contains(name))
        return QStringLiteral("NUMBER");
    if (name == QLatin1String("VARCHAR") || name == QLatin1String("CHARACTER VARYING") || name == QLatin1String("CHAR VARYING"))
        return QStringLiteral("VARCHAR2");
    if (name == QLatin1String("CHARACTER"))
        return QStringLiteral("CHAR");
    return name;
}

QString Quoted(const QString &Name)
{
    return QLatin1Char('"') + Name + QLatin1Char('"');
}

// The column of the entity of exactly that name.
TQVRAttribute *ColumnNamed(const TQVREntity *Entity, const QString &Name)
{
    for (TQVRNamedObject *obj : *Entity->Attributes)
        if (obj->GetName() == Name)
            return static_cast<TQVRAttribute *>(obj);
    return nullptr;
}

} // namespace

bool TOracleRestructure::CheckRebuild(TQVREntity *NewEntity, TQVREntity *OldEntity, QString &Reason)
{
    if (!TDBRestructure::CheckRebuild(NewEntity, OldEntity, Reason))
        return false;
    auto *connection = dynamic_cast<TOracleConnection *>(Connection);
    if (!connection || !connection->IsConnected())
        return true;
    using namespace RevEng;
    // What the new table does not have under its old name: the table itself when it is
    // renamed, and the columns it drops or renames.
    QStringList changes;
    if (NewEntity->GetName() != OldEntity->GetName() || NewEntity->SchemaName != OldEntity->SchemaName)
        changes.append(QStringLiteral("the table is renamed"));
    for (const TQVRNamedObject *obj : *OldEntity->Attributes) {
        const TQVRNamedObject *now = NewEntity->Attributes->FindSameObject(obj);
        if (!now)
            changes.append(QStringLiteral("its column ") + Quoted(obj->GetName()) + QStringLiteral(" is dropped"));
        else if (now->GetName() != obj->GetName())
            changes.append(QStringLiteral("its column ") + Quoted(obj->GetName()) + QStringLiteral(" is renamed"));
    }

    // The foreign keys of other tables come back as the model has them (the comparison above
    // refuses one the model lacks): one whose column the new table lacks, or holds values of
    // another kind in, could not be made again.
    QString failure;
    connection->ForEachTableCatalogueRow(TOracleConnection::rqRebuildReferences, OldEntity, [&](TRevEngRow Row) {
        if (!failure.isEmpty())
            return;
        const QString key = QStringLiteral("foreign key ") + Quoted(Text(Row, QStringLiteral("re_conname")))
                            + QStringLiteral(" of table ") + Quoted(Text(Row, QStringLiteral("re_child")));
        const QString parent = Text(Row, QStringLiteral("re_parentcolumn"));
        const TQVRAttribute *old = ColumnNamed(OldEntity, parent);
        const auto *now = old ? dynamic_cast<const TQVRAttribute *>(NewEntity->Attributes->FindSameObject(old)) : nullptr;
        if (!now)
            failure = key + QStringLiteral(" points at its column ") + Quoted(parent)
                      + QStringLiteral(", which the new table does not have.");
        else if (const QString type = now->GetDataType()->DataType;
                 OracleTypeKind(type) != OracleTypeKind(Text(Row, QStringLiteral("re_parenttype")))
                 && OracleTypeKind(type) != OracleTypeKind(Text(Row, QStringLiteral("re_childtype"))))
            failure = key + QStringLiteral(" has its column ") + Quoted(Text(Row, QStringLiteral("re_childcolumn"))) + QStringLiteral(" (")
                      + Text(Row, QStringLiteral("re_childtype")) + QStringLiteral(") point at column ") + Quoted(parent)
                      + QStringLiteral(", whose new type ") + type
                      + QStringLiteral(" it cannot point at; it would be lost once the old table is gone.");
    });
    if (!failure.isEmpty()) {
        Reason = failure;
        return false;
    }
    // Which objects use the table is a matter of the moment a script runs.
    if (changes.isEmpty() || ScriptMode)
        return true;
    // A view, a trigger of another table or a routine that uses the table finds it again under
    // its name, but not under another one, nor a column that is gone.
    QStringList dependents;
    connection->ForEachTableCatalogueRow(TOracleConnection::rqRebuildDependents, OldEntity, [&](TRevEngRow Row) {
        dependents.append(LowerCase(Text(Row, QStringLiteral("re_kind"))) + u' '
                          + Quoted(QualifiedName(Text(Row, QStringLiteral("re_schemaname")), Text(Row, QStringLiteral("re_name")))));
    });
    if (dependents.isEmpty())
        return true;
    Reason = QStringLiteral("it is in use by ") + dependents.join(QStringLiteral(", ")) + QStringLiteral(", which would break: ")
             + changes.join(QStringLiteral(", ")) + u'.';
    return false;
}

// ---------------------------------------------------------------------------------------------
// Another session's locks

TWriteLocking TOracleConnection::WriteLocking() const
{
    TWriteLocking locking;
    if (FLockWait < 0)
        locking.Suffix = QStringLiteral(" for update");
    else if (FLockWait < 1000)
        locking.Suffix = QStringLiteral(" for update nowait");
    else
        locking.Suffix = QStringLiteral(" for update wait %1").arg(FLockWait / 1000);
    return locking;
}

bool TOracleConnection::IsTransientFailure(const QString &Message) const
{
    // ORA-00054 and ORA-30006 tell a lock not granted (at once or in time).
    return TDBConnection::IsTransientFailure(Message)
           || HoldsAnyOf(Message, {QStringLiteral("serialize access"), QStringLiteral("resource busy")});
}

void TOracleConnection::SetLockWait(int Milliseconds)
{
    FLockWait = qMax(-1, Milliseconds);
}
