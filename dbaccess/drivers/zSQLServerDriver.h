#pragma once

#include "zDBRestructure.h"
#include "zDBScript.h"
#include "zODBCDriver.h"

class TQVRAttribute;

// The versions of SQL Server whose catalogues differ, told by how the DBID ends: the cloud
// edition ("azure1"), the versions with the sys.* catalogue views ("2005" to "2017"), and the
// older ones with the system tables (anything else).
enum class TSQLServerDialect { Old, Modern, Cloud };

// The driver of SQL Server (driver id "mssqlserver"), over the FreeTDS ODBC driver.
class TSQLServerConnection : public TODBCServerConnection
{
public:
    QVR_CLASS(TSQLServerConnection)

    static constexpr int DefaultPort = 1433;
    // The name FreeTDS is registered under with the ODBC driver manager.
    static inline const QString OdbcDriver = QStringLiteral("FreeTDS");

    TSQLServerConnection();

    static TSQLServerDialect DialectOf(const QString &DBID);
    TSQLServerDialect Dialect() const { return DialectOf(DBID); }

    // The server as the user names it: "host", "host,port" or "host\instance". The host and the
    // port (0 for none) it stands for; raises on a port that is not a whole number from 1 to
    // 65535.
    struct TServerAddress
    {
        QString Host;
        int Port = 0;
    };
    static TServerAddress ParseServerName(const QString &ServerName);

    // The database name, " on " and the server name.
    QString GetDescription() override;
    QString GetRevEngSQL(int QueryKind) override;
    std::unique_ptr<TDBQuery> CreateQuery() override;
    std::unique_ptr<TDBScript> CreateScript() override;
    std::unique_ptr<TNativeQuery> CreateTableDataSet(const QString &TableName) override;
    // The schemas owned by dbo; none on a server without sys.schemas.
    void GetSchemaNames(QStringList &List) override;
    QString GetIdentityInsertOnSQL(const QString &TableName) override;
    QString GetIdentityInsertOffSQL(const QString &TableName) override;
    bool IsTriggerDisabled(TQVRTrigger *Trigger) override;

    // The catalogue texts of this driver beyond the shared kinds.
    enum TSQLServerQueryKind : int { rqSchemaNames = rqDriverKinds, rqTriggerDisabled };

protected:
    void SetConnectParams(bool WithDatabase) override;
};

class TMSSQLQuery : public TNativeDriverQuery
{
public:
    QVR_CLASS(TMSSQLQuery)
    using TNativeDriverQuery::TNativeDriverQuery;

    void SetFetchAll(bool Value) override;
    // A boolean value travels as the integer 1 or 0.
    QVariant GetParamValue(TNativeParam *Param) override;
    // Money and binary values are converted to the column's type on the server, a hierarchy id
    // is cast from its text.
    QString GetParamExpression(const TQVRAttribute *Column) override;
};

// Scripts as SQL Server's own tools write them: statements end at ";" or at a "GO" line, and the
// sp_executesql wrappers that generated scripts put around a statement are taken off.
class TMSSQLScript : public TDBScript
{
public:
    QVR_CLASS(TMSSQLScript)

    explicit TMSSQLScript(TDBConnection *Connection);

    void Preprocess() override;
};

// Tables that cannot be altered in place are rebuilt through a copy that keeps the identity
// values; the copy takes the table's own name with sp_rename.
class TSQLServerRestructure : public TDBRestructure
{
public:
    QVR_CLASS(TSQLServerRestructure)
    using TDBRestructure::TDBRestructure;

    bool TableNeedsRebuild(TQVREntity *NewEntity, TQVREntity *OldEntity) override;
    bool CanCopyIdentityValues(TQVREntity *NewEntity, TQVREntity *OldEntity) override;
    bool BeforeInsertData(TQVREntity *Entity) override;
    bool AfterInsertData(TQVREntity *Entity) override;
    // Row versions (TIMESTAMP) are filled by the server and cannot be written.
    QList<TCopyColumn> RebuildCopyColumns(TQVREntity *NewEntity, TQVREntity *OldEntity) override;
    bool RenameTable(TQVREntity *Entity) override;
};
