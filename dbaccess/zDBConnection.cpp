/*
 * The base driver connection: most virtuals are empty defaults that a driver overrides with its
 * own SQL texts and query class, and the shared helpers run those texts. Helpers such as
 * RunOnNewQuery, GetRecordCount and ConnectionLost make a fresh query through CreateQuery for each
 * call, while ExecSQL and OpenSQL reuse the one internal Query that Create set up. The name lists
 * walk the driver's catalogue queries through OpenRevEngQuery. The file also builds the connect
 * timeout setting and the text that tells where it is kept.
 */
#include "zDBConnection.h"

#include <algorithm>

#include <QDir>

#include "zDBQuery.h"
#include "zDBRevEng.h"
#include "zDBRestructure.h"
#include "zDBScript.h"
#include "zDatabaseSettings.h"
#include "zFilterUtils.h"
#include "zGlobals.h"
#include "zRegistryUtils.h"
#include "zQVRException.h"
#include "zSQLUtils.h"
#include "zSettingsList.h"
#include "zStringUtils.h"

QVR_CLASS_IMPL(TDBConnection, TQVRLogger)

namespace {
// A filter list followed by its extra masks, joined with ";".
QString JoinedFilter(const QString &Filter, const QString &Extra)
{
    // Example: Filter " A*;B* " and Extra "C*" give "A*;B*;C*"; a Filter already ending in ";"
    // gets no second one, and an empty Filter gives "C*" with no leading ";".
    QString result = Filter.trimmed();
    if (!Extra.isEmpty()) {
        if (!result.isEmpty() && !result.endsWith(QLatin1Char(';')))
            result += QLatin1Char(';');
        result += Extra;
    }
    return result;
}

} // namespace

void SetStringsText(QStringList &List, const QString &Text)
{
    // Cleared first, so an empty text leaves an empty list rather than the previous statement's
    // lines.
    List.clear();
    // Example: "a\r\nb\n" gives the two lines "a\r" and "b".
    if (Text.isEmpty())
        return;
    // A line ends at LF alone and keeps a CR before it, so that the lines joined with LF give
    // the text back byte for byte: a literal or a quoted name holding CR LF or a lone CR is
    // sent as it was written.
    List = Text.split(u'\n');
    // A final line break ends the last line instead of opening an empty one.
    if (List.size() > 1 && List.last().isEmpty())
        List.removeLast();
}

TDBConnection::TDBConnection()
    : Params(std::make_unique<TQVRSettingsList>()),
      DatabaseSettings(std::make_unique<TQVRDatabaseSettings>()),
      Options(std::make_unique<TQVRSettingsList>())
{
    DatabaseSettings->enableschemas = false;
}

TDBConnection::~TDBConnection()
{
    // Queries refer to the native connection, so they go first.
    Query.reset();
    NativeConnection.reset();
    // The restructure object is freed here, in the body, while the rest of this connection's
    // members still exist.
    Restructure.reset();
}

void TDBConnection::RevEngHook() {}

bool TDBConnection::IsObjectIncluded(const QString &ObjectName)
{
    // Driver masks and extra masks are checked as one list each, so an extra mask widens or
    // narrows the user's filter without replacing it.
    const QString include = JoinedFilter(IncludeFilter, ExtraIncludeFilter);
    const QString exclude = JoinedFilter(ExcludeFilter, ExtraExcludeFilter);
    if (include.isEmpty() && exclude.isEmpty())
        return true;
    // A negative result against the include masks leaves the object out; after that, only a result
    // of exactly 1 against the exclude masks leaves it out.
    if (MatchesFilter(ObjectName, include) < 0)
        return false;
    return MatchesFilter(ObjectName, exclude) != 1;
}

QString TDBConnection::GetDescription()
{
    return QString();
}

QString TDBConnection::GetExcludedSchemasSQL()
{
    return QString();
}

QString TDBConnection::GetRevEngSQL(int)
{
    return QString();
}

void TDBConnection::StartTransaction() {}

void TDBConnection::Commit() {}

void TDBConnection::Rollback() {}

TWriteLocking TDBConnection::WriteLocking() const
{
    return {};
}

bool TDBConnection::IsTransientFailure(const QString &Message) const
{
    // Every system that has them words them so.
    return HoldsAnyOf(Message, {QStringLiteral("deadlock")});
}

void TDBConnection::SetLockWait(int) {}

bool HoldsAnyOf(const QString &Message, const QStringList &Words)
{
    // A substring test, so "Deadlock found" matches "deadlock"; an empty word list gives false.
    return std::any_of(Words.cbegin(), Words.cend(),
                       [&](const QString &Word) { return Message.contains(Word, Qt::CaseInsensitive); });
}

TWriteLocking SQLiteWriteLocking()
{
    TWriteLocking locking;
    // Only the write-first flag is set: SQLite has no locking select, so the hint, suffix and
    // prior statement stay empty.
    locking.WriteLockFirst = true;
    return locking;
}

bool IsSQLiteBusy(const QString &Message)
{
    return HoldsAnyOf(Message, {QStringLiteral("database is locked"), QStringLiteral("database table is locked")});
}

std::unique_ptr<TDBQuery> TDBConnection::CreateQuery()
{
    return nullptr;
}

std::unique_ptr<TDBScript> TDBConnection::CreateScript()
{
    return std::make_unique<TDBScript>(this);
}

std::unique_ptr<TNativeQuery> TDBConnection::CreateTableDataSet(const QString &)
{
    return nullptr;
}

void TDBConnection::Connect() {}

void TDBConnection::GetDatabaseNames(QStringList &) {}

void TDBConnection::Disconnect() {}

bool TDBConnection::IsConnected()
{
    return true;
}

bool TDBConnection::ConnectionLost()
{
    // A system that names no query to ask is never taken for lost.
    const QString probe = AliveProbeSQL();
    // The order matters: the probe check comes first, so a system without a probe is never
    // reported lost, even when IsConnected says false.
    if (probe.isEmpty())
        return false;
    if (!IsConnected())
        return true;
    // A transaction a failure spoilt refuses every query until it ends, live connection or not.
    if (NativeConnection && NativeConnection->InTransaction())
        return false;
    // A session the server ended still looks open to some client libraries: a query tells.
    try {
        // A driver without a query class cannot probe and counts as alive. Only an exception
        // derived from std::exception thrown by Open counts as a lost connection; anything else
        // passes to the caller.
        std::unique_ptr<TDBQuery> query = CreateQuery();
        if (!query)
            return false;
        query->GetSQL().append(probe);
        query->Open();
        return false;
    } catch (const std::exception &) {
    }
    return true;
}

QString TDBConnection::AliveProbeSQL()
{
    return QString();
}

void TDBConnection::AddCatalogueNames(QStringList &List, int QueryKind, const QString &NameColumn,
                                      bool NamesOnly)
{
    std::unique_ptr<TDBQuery> query = OpenRevEngQuery(QueryKind, nullptr);
    if (!query)
        return;
    // Without a name column the rows give schema names, each added once; with one, a row of schema
    // "dbo" and name "T" adds "dbo.T", or just "T" when NamesOnly is set or the schema is empty.
    for (query->First(); !query->Eof(); query->Next()) {
        const QString schema = query->GetFieldAsStringByName(RevEng::RE_SCHEMANAME).trimmed();
        if (NameColumn.isEmpty()) {
            if (IndexOfText(List, schema) < 0)
                List.append(schema);
            continue;
        }
        const QString name = query->GetFieldAsStringByName(NameColumn);
        List.append(!NamesOnly && !schema.isEmpty() ? schema + QLatin1Char('.') + name : name);
    }
}

void TDBConnection::GetSchemaNames(QStringList &List)
{
    AddCatalogueNames(List, rqTableNames, QString(), false);
}

void TDBConnection::GetTableNames(QStringList &List, bool NamesOnly)
{
    AddCatalogueNames(List, rqTableNames, RevEng::RE_TABLENAME, NamesOnly);
}

void TDBConnection::GetViewNames(QStringList &List, bool NamesOnly)
{
    AddCatalogueNames(List, rqViews, RevEng::RE_VIEWNAME, NamesOnly);
}

void TDBConnection::GetProcedureNames(QStringList &List, bool NamesOnly)
{
    AddCatalogueNames(List, rqProcedures, RevEng::RE_PROCNAME, NamesOnly);
}

void TDBConnection::GetSequenceNames(QStringList &List, bool NamesOnly)
{
    AddCatalogueNames(List, rqSequences, RevEng::RE_SEQUENCENAME, NamesOnly);
}

void TDBConnection::GetDomainNames(QStringList &List, bool NamesOnly)
{
    AddCatalogueNames(List, rqDomains, RevEng::RE_DOMAINNAME, NamesOnly);
}

void TDBConnection::GetRelationshipNames(QStringList &List, bool NamesOnly)
{
    std::unique_ptr<TDBQuery> query = OpenRevEngQuery(rqForeignKeys, nullptr);
    if (!query)
        return;
    const QString dot = QStringLiteral(".");
    for (query->First(); !query->Eof(); query->Next()) {
        const QString childSchema = query->GetFieldAsStringByName(RevEng::RE_CHILDSCHEMA).trimmed();
        const QString child = query->GetFieldAsStringByName(RevEng::RE_CHILD);
        const QString childColumn = query->GetFieldAsStringByName(RevEng::RE_CHILDCOLUMN);
        const QString parentSchema = query->GetFieldAsStringByName(RevEng::RE_PARENTSCHEMA).trimmed();
        const QString parent = query->GetFieldAsStringByName(RevEng::RE_PARENT);
        const QString parentColumn = query->GetFieldAsStringByName(RevEng::RE_PARENTCOLUMN);
        // Both schemas must be present for the qualified form, e.g. "s.Customer.ID -
        // s.Order.CustomerID"; otherwise "Customer.ID - Order.CustomerID".
        if (!NamesOnly && !childSchema.isEmpty() && !parentSchema.isEmpty())
            List.append(parentSchema + dot + parent + dot + parentColumn + QStringLiteral(" - ") + childSchema +
                        dot + child + dot + childColumn);
        else
            List.append(parent + dot + parentColumn + QStringLiteral(" - ") + child + dot + childColumn);
    }
}

void TDBConnection::RunOnNewQuery(const QString &SQL)
{
    // Returning before CreateQuery lets the base identity-insert calls, whose SQL is empty, do
    // nothing even on a driver with no query class.
    if (SQL.isEmpty())
        return;
    std::unique_ptr<TDBQuery> query = CreateQuery();
    if (!query)
        throw EQVRException(QStringLiteral("The database driver cannot run statements."));
    SetStringsText(query->GetSQL(), SQL);
    query->Execute();
}

QString TDBConnection::QuotedTableName(const QString &TableName) const
{
    // Both delimiters must be set; with either one missing, the name is checked as a plain
    // identifier instead of being half-quoted.
    if (!DatabaseSettings->DELIMITERDMLBEGIN.isEmpty() && !DatabaseSettings->DELIMITERDMLEND.isEmpty())
        return DatabaseSettings->QuoteDMLName(TableName);
    // Without the definition's delimiters only a name that cannot leave its place is used.
    if (!IsPlainQualifiedName(TableName))
        throw EQVRException(QStringLiteral("The table name \"%1\" cannot be used without the identifier delimiters of "
                                           "a database definition.")
                                .arg(TableName));
    // The unquoted name goes straight into the statement text, which is why the plain-name check
    // above must pass first.
    return TableName;
}

int TDBConnection::GetRecordCount(const QString &TableName)
{
    // The name is quoted before any query is made, so an unusable name raises without touching the
    // database.
    const QString table = QuotedTableName(TableName);
    std::unique_ptr<TDBQuery> query = CreateQuery();
    if (!query)
        throw EQVRException(QStringLiteral("The database driver cannot run statements."));
    SetStringsText(query->GetSQL(), QStringLiteral("SELECT COUNT(*) FROM %1").arg(table));
    query->Open();
    query->First();
    // The count is read from the first column of the first row.
    return query->GetFieldValue(0).toInt();
}

void TDBConnection::DeleteAllRows(const QString &TableName)
{
    RunOnNewQuery(QStringLiteral("DELETE FROM %1").arg(QuotedTableName(TableName)));
}

QString TDBConnection::GetIdentityInsertOnSQL(const QString &)
{
    return QString();
}

void TDBConnection::IdentityInsertOn(const QString &TableName)
{
    RunOnNewQuery(GetIdentityInsertOnSQL(TableName));
}

QString TDBConnection::GetIdentityInsertOffSQL(const QString &)
{
    return QString();
}

void TDBConnection::IdentityInsertOff(const QString &TableName)
{
    RunOnNewQuery(GetIdentityInsertOffSQL(TableName));
}

bool TDBConnection::IsTriggerDisabled(TQVRTrigger *)
{
    return false;
}

void TDBConnection::SetDBID(const QString &Value)
{
    // An unchanged id returns early so the definition is not reloaded; an empty id is stored but
    // keeps the settings loaded before.
    if (Value == DBID)
        return;
    DBID = Value;
    if (!Value.isEmpty()) {
        DatabaseSettings->DBMSID = Value;
        DatabaseSettings->Load();
    }
}

TDBQuery &TDBConnection::InternalQuery()
{
    if (!Query)
        throw EQVRException(QStringLiteral("The database driver has no query."));
    return *Query;
}

void TDBConnection::ExecSQL(const QString &SQL)
{
    TDBQuery &query = InternalQuery();
    // The shared query is closed first, so any result set a caller was still reading from it ends
    // here.
    query.Close();
    SetStringsText(query.GetSQL(), SQL);
    query.Execute();
}

void TDBConnection::OpenSQL(const QString &SQL)
{
    TDBQuery &query = InternalQuery();
    // Same close-first order as ExecSQL; the result stays open on the internal query for the
    // caller to read.
    query.Close();
    SetStringsText(query.GetSQL(), SQL);
    query.Open();
}

void TDBConnection::DoObjectAdded(TQVRObject *Obj)
{
    // Only named objects reach the handler; null and other objects are dropped quietly.
    if (OnObjectAdded && Obj && Obj->InheritsFrom(&TQVRNamedObject::ClassInfo))
        OnObjectAdded(static_cast<TQVRNamedObject *>(Obj));
}

namespace {

// A key path as a settings file writes it within its section: "\" between the parts, and every
// character but letters, digits, "_", "-" and "." as "%" with its hexadecimal code.
QString IniKeyText(const QString &Path)
{
    QString result;
    // Example: "Software\Tool Kit/x" gives "Software\Tool%20Kit\x"; "é" gives "%E9", and a
    // character above 0xFF gives "%U" with four hex digits.
    for (const QChar c : Path) {
        const char16_t code = c.unicode();
        if (code == u'\\' || code == u'/')
            result += u'\\';
        else if ((code >= u'a' && code <= u'z') || (code >= u'A' && code <= u'Z') || (code >= u'0' && code <= u'9')
                 || code == u'_' || code == u'-' || code == u'.')
            result += c;
        else if (code <= 0xFF)
            result += QString::asprintf("%%%02X", unsigned(code));
        else
            result += QString::asprintf("%%U%04X", unsigned(code));
    }
    return result;
}

} // namespace

QString ConnectTimeoutSettingPlace(int Seconds)
{
    // An empty file name means settings live in the registry, so the text names the value and key;
    // otherwise it names the file and the exact line to add.
    const QString file = RegistryFileName();
    // Example: Seconds 15 suggests 30.
    const QString example = QString::number(2 * Seconds);
    if (file.isEmpty())
        return QStringLiteral("the registry value \"%1\" under HKEY_CURRENT_USER\\%2 gives the number of seconds "
                              "(%3, say).")
            .arg(ConnectTimeoutValueName, AppRegistryKey, example);
    // The line stands on a line of its own, so that the message box breaks the text around it,
    // not inside it.
    return QStringLiteral("in the file \"%1\", the line\r\n%2\\%3=%4\r\nin the section [HKEY_CURRENT_USER] "
                          "allows %4 seconds.")
        .arg(QDir::toNativeSeparators(file), IniKeyText(AppRegistryKey), ConnectTimeoutValueName, example);
}

int ConnectTimeoutSetting()
{
    int seconds = TNativeConnection::DefaultConnectTimeout;
    // Without a program key nothing is read and no advice is set.
    if (AppRegistryKey.isEmpty())
        return seconds;
    // A setting that cannot be read is no reason to keep a connection from being made.
    try {
        TRegistry reg;
        if (reg.OpenKey(AppRegistryKeyFromRoot(), false))
            seconds = RegReadIntegerDef(reg, ConnectTimeoutValueName, seconds);
    } catch (...) {
    }
    // A stored 0 or negative number, like a missing value, falls back to the native default.
    if (seconds <= 0)
        seconds = TNativeConnection::DefaultConnectTimeout;
    // A connection given up after this time tells where it is set.
    SetConnectTimeoutAdvice(ConnectTimeoutSettingPlace(seconds));
    return seconds;
}
