#pragma once

#include "zDBRestructure.h"
#include "zDBScript.h"
#include "zODBCDriver.h"

#include <optional>

class TQVRAttribute;
class TQVRDataDictionary;
class TQVREntity;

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

    // Another session's locks, in this system's words.
    TWriteLocking WriteLocking() const override;
    bool IsTransientFailure(const QString &Message) const override;
    void SetLockWait(int Milliseconds) override;

    static TSQLServerDialect DialectOf(const QString &DBID);
    TSQLServerDialect Dialect() const { return DialectOf(DBID); }
    // SQL Server 2005 among the versions with the catalogue views: no filtered indexes, no
    // sparse columns.
    bool IsVersion2005() const;
    // Sequences came with SQL Server 2012; the cloud edition's catalogue texts leave them out.
    bool HasSequences() const;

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
    // The text that reads one kind of table detail (columns to indexes, the kinds rqColumns to
    // rqIndexes) for every table at once; empty for the other kinds and where the dialect does
    // not read that kind.
    QString GetBulkRevEngSQL(int QueryKind);
    void RevEngTables(TQVRDataDictionary *Dictionary) override;
    TQVRAttribute *AddColumnFromRow(TQVREntity *Entity, RevEng::TRevEngRow Row) override;
    void RevEngComputedColumn(TQVRAttribute *Attribute, RevEng::TRevEngRow Row) override;
    void SetDataType(TQVRNamedObject *Obj, const QString &TypeName, const QString &Length, qint32 Precision,
                     const QString &Scale, bool AutoNumber, qint32 Seed, qint32 Increment) override;
    void RevEngDomains(TQVRDataDictionary *Dictionary) override;
    void RevEngSequences(TQVRDataDictionary *Dictionary) override;
    void RevEngProcedures(TQVRDataDictionary *Dictionary) override;
    void RevEngViews(TQVRDataDictionary *Dictionary) override;
    // A default or rule as the catalogue keeps it (a CREATE DEFAULT or CREATE RULE statement, or
    // a bare value in parentheses) as the value or condition alone.
    static QString CleanDefinitionText(const QString &Text);
    std::unique_ptr<TDBQuery> CreateQuery() override;
    std::unique_ptr<TDBScript> CreateScript() override;
    std::unique_ptr<TNativeQuery> CreateTableDataSet(const QString &TableName) override;
    // The schemas owned by dbo; none on a server without sys.schemas.
    void GetSchemaNames(QStringList &List) override;
    QString GetIdentityInsertOnSQL(const QString &TableName) override;
    QString GetIdentityInsertOffSQL(const QString &TableName) override;
    bool IsTriggerDisabled(TQVRTrigger *Trigger) override;
    // Read from sys.foreign_keys; none before SQL Server 2005.
    QString ForeignKeyNamesSQL(const QString &Schema) const override;
    QString ReferringForeignKeyNamesSQL(const QString &Schema) const override;

    // The catalogue texts of this driver beyond the shared kinds.
    enum TSQLServerQueryKind : int {
        rqSchemaNames = rqDriverKinds, rqTriggerDisabled,
        // The details of every table at once, in the order of the kinds rqColumns to rqIndexes.
        rqAllColumns, rqAllPrimaryKeys, rqAllUniqueConstraints, rqAllCheckConstraints, rqAllTriggers, rqAllIndexes,
        rqPrimaryKeyClustering, rqComputedColumn, rqSequenceList, rqRebuildDependents, rqForeignKeyNames,
        rqReferringForeignKeyNames, rqRebuildUncarried
    };

    // What depends on a table: a module (view, procedure, function, trigger) that names it, with
    // its type, whether it is bound to the table's schema and its text, or a foreign key of
    // another table, with the column of the table it points at.
    struct TDependent
    {
        QString Kind;
        QString Name;
        QString Detail;
        bool SchemaBound = false;
        QString Definition;
    };
    // Whatever depends on the table, by one statement; false, with nothing read, where the
    // dialect's catalogue does not record what modules name (before SQL Server 2008).
    bool ReadDependents(const QString &Schema, const QString &Table, QList<TDependent> &Dependents);
    // What a rebuild would not make again, since the table's statements have no place for it: an
    // extended property (Kind "PROPERTY") or a permission (Kind its state: "GRANT", "DENY" or
    // "GRANT_WITH_GRANT_OPTION"), by its name, on the table or its column, index, constraint or
    // trigger (OnKind "TABLE", "COLUMN", "INDEX" or the type sys.objects gives; On its name), or
    // on a foreign key of another table that points at it; To is the principal a permission is
    // for. False, with nothing read, before SQL Server 2005.
    struct TUncarried
    {
        QString Kind;
        QString Name;
        QString OnKind;
        QString On;
        QString To;
    };
    bool ReadUncarried(const QString &Schema, const QString &Table, QList<TUncarried> &Items);

protected:
    void SetConnectParams(bool WithDatabase) override;

private:
    // The text of a kind for this connection's dialect, its schema filter in when a schema is
    // given.
    QString DialectSQL(int QueryKind);
    // Runs the text of a kind for one table, bound to :table as OBJECT_ID reads a name, and hands
    // over its rows; false, with nothing run, where the dialect has no such text.
    bool RunForTable(int QueryKind, const QString &Schema, const QString &Table,
                     const std::function<void(TDBQuery &)> &Row);
    // The parts of the tables, each read for all tables at once.
    void ReadAllColumns(RevEng::TTableIndex &Tables);
    void ReadAllPrimaryKeys(RevEng::TTableIndex &Tables);
    void ReadAllCheckConstraints(RevEng::TTableIndex &Tables);
    void ReadAllUniqueConstraints(RevEng::TTableIndex &Tables);
    void ReadAllIndexes(RevEng::TTableIndex &Tables);
    void ReadAllTriggers(RevEng::TTableIndex &Tables);
    void ReadCodeObjects(TQVRDataDictionary *Dictionary, int QueryKind);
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

    // A rebuild waits for a table another session holds no longer than RebuildLockWait, or the
    // session's own shorter wait, from its first question to the catalogue to its last
    // statement; the session's wait is set back afterwards. A script leaves the wait to the
    // session that runs it: SQL Server sets a wait from a number written in the statement only.
    // In a script every step stands behind a guard of its own (GuardRebuildScript).
    bool RebuildTable(TQVREntity *NewEntity, TQVREntity *OldEntity) override;
    // The rebuild's first statement takes the table from every other session until its
    // transaction ends; once it is held, the table is compared with the old model once more.
    bool HoldRebuildTable(TQVREntity *OldEntity) override;
    // The definition has no statement for comments, which are extended properties here. The copy
    // of a rebuild is a new table, which has none: its own and its columns' comments are added to
    // it. Elsewhere a comment may be there already, and nothing is written, as the definition says.
    bool AddTableComment(TQVREntity *Entity) override;
    bool AddColumnComment(TQVRAttribute *Attribute) override;
    // A trigger's body runs to the end of its batch, and CREATE TRIGGER must open one: in the
    // script of a rebuild, where each step stands behind its guard, the trigger is a batch in a
    // string of its own, so that nothing after it (the comments, the commit) is taken into it.
    bool CreateTrigger(TQVRTrigger *Trigger) override;

    bool TableNeedsRebuild(TQVREntity *NewEntity, TQVREntity *OldEntity) override;
    bool CanCopyIdentityValues(TQVREntity *NewEntity, TQVREntity *OldEntity) override;
    bool BeforeInsertData(TQVREntity *Entity) override;
    bool AfterInsertData(TQVREntity *Entity) override;
    // Row versions (TIMESTAMP) are filled by the server and cannot be written.
    QList<TCopyColumn> RebuildCopyColumns(TQVREntity *NewEntity, TQVREntity *OldEntity) override;
    bool RenameTable(TQVREntity *Entity) override;
    // Refuses a table that is no longer as the old model has it, as every system does, then a
    // rebuild that would break what depends on the table: modules bound to its schema
    // or views (which keep the columns they were made with), and with a new name, or a dropped
    // or renamed column, every module that names it, and the foreign keys of other tables on a
    // dropped column; and one that would lose what the old table takes along and nothing makes
    // again (ReadUncarried). One statement each, whatever the size of the database.
    bool CheckRebuild(TQVREntity *NewEntity, TQVREntity *OldEntity, QString &Reason) override;

protected:
    // SQL Server's DDL is transactional: a rebuild is all or nothing. Inside a transaction the
    // caller holds, the rebuild takes back only its own work, to a savepoint.
    bool RebuildsInOneTransaction() const override;
    TSavepointStatements RebuildSavepoint() const override;

private:
    // A rebuild is under way (comments go to its copy), and its wait is to be bounded.
    bool FRebuilding = false;
    bool FBoundWait = false;
    // The session's own wait in milliseconds, while the rebuild's bound stands in for it.
    std::optional<int> FSessionLockWait;
    // Sets the rebuild's bound where the session would wait longer; false, with Reason, when the
    // session's wait could not be read or set.
    bool BoundLockWait(TQVREntity *OldEntity, QString &Reason);
    void RestoreLockWait(TQVREntity *OldEntity);
    // The statement that adds a comment to the table, or to its column when one is named.
    QString CommentStatement(TQVREntity *Table, const QString &Column, const QString &Comment);
    // The client that runs a script may go on after a failed statement (sqlcmd and SSMS do, at
    // their defaults), and a batch may fail before it runs at all: the statements a rebuild put
    // into Script from First on become steps that run only while the rebuild's transaction is
    // open and every step before succeeded, each a batch of its own, and the end commits only
    // then; otherwise it takes the transaction back and says so.
    void GuardRebuildScript(TQVREntity *NewEntity, const TQVREntity *OldEntity, qsizetype First);
};
