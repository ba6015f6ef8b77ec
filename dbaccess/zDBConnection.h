#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

#include "zDBRevEng.h"
#include "zERDTypes.h"
#include "zLogger.h"
#include "zNativeDB.h"

class TDBQuery;
class TDBScript;
class TDBRestructure;
class TQVRDatabaseSettings;
class TQVRSettingsList;
class TQVRAttribute;
class TQVRConstraint;
class TQVRDataDictionary;
class TQVREntity;
class TQVRNamedObjectsList;
class TQVRTrigger;

using TObjectAddedEvent = std::function<void(TQVRNamedObject *Obj)>;
// Told before each step of reading a whole database with its caption and how many of the steps
// are done, and once more with an empty caption when all are.
using TRevEngProgressEvent = std::function<void(const QString &Caption, int Done, int Count)>;

// The keys of the connection parameters (a driver's Params, the repository connection settings,
// the stored connections). The settings lists compare them regardless of letter case.
inline const QString ParamDBID = QStringLiteral("DBID");
inline const QString ParamHost = QStringLiteral("HOST");
inline const QString ParamPort = QStringLiteral("PORT");
inline const QString ParamDatabaseName = QStringLiteral("DATABASENAME");
inline const QString ParamDatabaseFile = QStringLiteral("DATABASEFILE");
inline const QString ParamDatabaseDirectory = QStringLiteral("DATABASEDIRECTORY");
inline const QString ParamUserName = QStringLiteral("USERNAME");
inline const QString ParamPassword = QStringLiteral("PASSWORD");
inline const QString ParamWorkingFolder = QStringLiteral("WORKINGFOLDER");
inline const QString ParamServerName = QStringLiteral("SERVERNAME");
inline const QString ParamSchemaName = QStringLiteral("SCHEMANAME");
inline const QString ParamTNSName = QStringLiteral("TNSNAME");
inline const QString ParamConfigFile = QStringLiteral("CONFIGFILE");
inline const QString ParamAuthenticationMode = QStringLiteral("AUTHENTICATIONMODE");
inline const QString ParamSQLCreateFile = QStringLiteral("SQLCREATEFILE");
inline const QString ParamSQLDropFile = QStringLiteral("SQLDROPFILE");
inline const QString ParamSQLModifyFile = QStringLiteral("SQLMODIFYFILE");

// The registry value under the program's key that holds how many seconds a connection waits
// for its server; missing, zero or negative gives the native layer's default of 15.
inline const QString ConnectTimeoutValueName = QStringLiteral("connecttimeout");
// Reads the setting, and lets the message of a connection given up after that time say where it
// is set.
int ConnectTimeoutSetting();
// Where the setting is kept on this system, with an example that doubles Seconds: the registry
// value, or the line of the settings file that sets it.
QString ConnectTimeoutSettingPlace(int Seconds);

// How a write transaction keeps the rows it read for the write from changing under it until it
// ends, in the system's own words.
struct TWriteLocking
{
    QString BeforeTransaction; // run before the transaction begins
    // The system locks a whole database (or table file) for a write, not rows: a write
    // transaction takes that lock with a write of its own first, so that two of them run one
    // after the other and nothing they read can change before they end.
    bool WriteLockFirst = false;
    QString TableHint; // after the table name of a locking select
    QString Suffix;    // after a locking select
};

// The base of every driver connection. Callers make one with CreateDBConnection, set the DBMS
// id and the parameters, Connect, run one query per statement, Disconnect and free it.
class TDBConnection : public TQVRLogger
{
public:
    QVR_CLASS(TDBConnection)

    // Catalogue query kinds of GetRevEngSQL
    enum TRevEngQueryKind : int {
        rqTableNames = 0, rqTables = 1, rqColumns = 2, rqPrimaryKeys = 3, rqUniqueConstraints = 4,
        rqCheckConstraints = 5, rqTriggers = 6, rqIndexes = 7, rqViews = 8, rqProcedures = 9,
        rqFunctions = 10, rqDomains = 11, rqSequences = 12, rqForeignKeys = 13,
        // Texts the drivers run themselves; no catalogue step asks for them. A driver numbers
        // texts of its own from rqDriverKinds on.
        rqDatabaseNames = 100, rqDriverKinds = 101
    };

    // Reads a row of a catalogue query; makes the failure text of a row that failed.
    using TRowReader = std::function<void(RevEng::TRevEngRow Row)>;
    using TRowFailureText = std::function<QString(RevEng::TRevEngRow Row)>;

    // Makes a driver connection with its internal query. Construction is two-phase because the
    // query comes from the driver's CreateQuery, which a constructor cannot reach; a driver
    // constructor makes the native connection and the restructure object.
    template <class T>
    static std::unique_ptr<T> Create()
    {
        std::unique_ptr<T> connection = std::make_unique<T>();
        if (!connection->Query)
            connection->Query = connection->CreateQuery();
        return connection;
    }

    TDBConnection();
    ~TDBConnection() override;

    QString DBID;
    const std::unique_ptr<TQVRSettingsList> Params;
    QStringList SelectedObjects;
    QStringList ExcludedSchemas;
    QString ExtraIncludeFilter;
    QString ExtraExcludeFilter;
    const std::unique_ptr<TQVRDatabaseSettings> DatabaseSettings;
    const std::unique_ptr<TQVRSettingsList> Options;
    // Owned by the driver, which sets and frees them in its own order.
    std::unique_ptr<TNativeConnection> NativeConnection;
    std::unique_ptr<TDBQuery> Query;
    std::unique_ptr<TDBRestructure> Restructure;
    TObjectAddedEvent OnObjectAdded;
    TRevEngProgressEvent OnRevEngProgress;
    QString IncludeFilter;
    QString ExcludeFilter;
    QString EmptyTextMarker;

    virtual void RevEngHook();
    virtual bool IsObjectIncluded(const QString &ObjectName);
    virtual QString GetDescription();
    virtual QString GetExcludedSchemasSQL();
    virtual QString GetRevEngSQL(int QueryKind);
    virtual void StartTransaction();
    virtual void Commit();
    virtual void Rollback();
    // Another session's locks, as this system meets them. How a locking read is written; none
    // in the base.
    virtual TWriteLocking WriteLocking() const;
    // Whether a failure is one that another session's work causes rather than the statement's
    // own (a deadlock, a serialization failure, a lock not granted in time, a busy database):
    // the same transaction run again once that work has ended gets past it.
    virtual bool IsTransientFailure(const QString &Message) const;
    // How long a statement of this connected connection waits at most for a lock held elsewhere
    // before it fails with a failure IsTransientFailure knows, in milliseconds; 0 asks it not to
    // wait, and a negative number gives the system's own wait back. The system's shortest wait
    // where it has none so short; nothing where it has no such setting.
    virtual void SetLockWait(int Milliseconds);
    // A new query of the driver's query class bound to this connection; the caller owns it.
    virtual std::unique_ptr<TDBQuery> CreateQuery();
    virtual std::unique_ptr<TDBScript> CreateScript();
    // An unopened data set reading the whole table; none where the driver has no such thing.
    virtual std::unique_ptr<TNativeQuery> CreateTableDataSet(const QString &TableName);
    virtual void Connect();
    virtual void GetDatabaseNames(QStringList &List);
    virtual void Disconnect();
    virtual bool IsConnected();
    // Whether the connection can no longer reach its database: it says so, or not even the
    // simplest query of its system (AliveProbeSQL) runs on it. Never for a system without one,
    // as in the base.
    bool ConnectionLost();
    virtual QString AliveProbeSQL();
    // The name lists add to the list they are given, in every driver, so that a caller can
    // collect tables and views in one list; GetSchemaNames adds a schema the list lacks only.
    virtual void GetSchemaNames(QStringList &List);
    virtual void GetTableNames(QStringList &List, bool NamesOnly);
    virtual void GetViewNames(QStringList &List, bool NamesOnly);
    virtual void GetProcedureNames(QStringList &List, bool NamesOnly);
    virtual void GetSequenceNames(QStringList &List, bool NamesOnly);
    virtual void GetRelationshipNames(QStringList &List, bool NamesOnly);
    virtual void GetDomainNames(QStringList &List, bool NamesOnly);
    // Catalogue reading: the steps read the rows of the driver's catalogue queries into the model
    // objects of a data dictionary; every object added is logged at level Info, every failure at
    // level Error, and reading goes on with the next object.
    virtual bool AddDomainCheck(TQVRDataDictionary *Dictionary, const QString &DomainName, const QString &Schema,
                                const QString &Check);
    virtual void RevEngTables(TQVRDataDictionary *Dictionary);
    virtual void RevEngColumns(TQVREntity *Entity);
    virtual TQVRAttribute *AddColumnFromRow(TQVREntity *Entity, RevEng::TRevEngRow Row);
    virtual void RevEngComputedColumn(TQVRAttribute *Attribute, RevEng::TRevEngRow Row);
    virtual void RevEngIndexes(TQVREntity *Entity);
    virtual void RevEngPrimaryKey(TQVREntity *Entity);
    virtual void RevEngCheckConstraints(TQVREntity *Entity);
    // The table check constraint of a row of the check text (kind 5).
    TQVRConstraint *AddCheckFromRow(TQVREntity *Entity, RevEng::TRevEngRow Row);
    virtual void RevEngUniqueConstraints(TQVREntity *Entity);
    virtual void RevEngTriggers(TQVREntity *Entity);
    // For an attribute or a domain; any other object is left alone.
    virtual void SetDataType(TQVRNamedObject *Obj, const QString &TypeName, const QString &Length, qint32 Precision,
                             const QString &Scale, bool AutoNumber, qint32 Seed, qint32 Increment);
    virtual void ParseColumnDefinition(TQVRNamedObject *Obj, const QString &Definition);
    virtual void RevEngRelationships(TQVRDataDictionary *Dictionary);
    virtual void RevEngDomains(TQVRDataDictionary *Dictionary);
    virtual void RevEngSequences(TQVRDataDictionary *Dictionary);
    virtual void RevEngModelTriggers(TQVRDataDictionary *Dictionary);
    virtual void RevEngProcedures(TQVRDataDictionary *Dictionary);
    virtual void RevEngFunctions(TQVRDataDictionary *Dictionary);
    virtual void RevEngViews(TQVRDataDictionary *Dictionary);
    virtual int ParseReferentialAction(const QString &Rule);
    virtual QString NormalizeIdentifier(const QString &Text);
    // Reads the whole database into the dictionary, each step in the order the later ones need:
    // domains, sequences, tables with their columns, keys, indexes and triggers, relationships,
    // the triggers read for the whole model, procedures, functions and views.
    void RevEngDatabase(TQVRDataDictionary *Dictionary);
    // Reads one table as the database holds it now into the dictionary, with the domains its
    // columns may use, its keys, checks, indexes and triggers: the table found, or null with
    // Failure saying why (the reading failed, or the database has no such table).
    TQVREntity *RevEngTable(TQVRDataDictionary *Dictionary, const QString &Schema, const QString &Name, QString &Failure);
    // The names of the foreign keys the table holds now, in the system's own catalogue; none
    // where the driver has no query for them (ForeignKeyNamesSQL). The table's reading gives no
    // foreign keys, whose other tables it does not read.
    std::optional<QStringList> TableForeignKeyNames(const QString &Schema, const QString &Table);
    // That query, with the parameter "table" and, where Schema is not empty, "schema"; its column
    // "fk_name" gives the names. Empty in the base.
    virtual QString ForeignKeyNamesSQL(const QString &Schema) const;
    // A foreign key by the table that holds it and its name.
    struct TForeignKeyName
    {
        QString Schema;
        QString Table;
        QString Name;
    };
    // The foreign keys that other tables hold on the table now, in the system's own catalogue;
    // none where the driver has no query for them (ReferringForeignKeyNamesSQL).
    std::optional<QList<TForeignKeyName>> TableReferringForeignKeys(const QString &Schema, const QString &Table);
    // That query, with the parameters of ForeignKeyNamesSQL for the table pointed at; its columns
    // "fk_name" (the key), "fk_table" (the table that holds it) and "fk_schema" (that table's
    // schema; empty or NULL where the system has none). A key of the table to itself is not among
    // them, nor a copy the server keeps to itself that the catalogue reading passes over. Empty
    // in the base.
    virtual QString ReferringForeignKeyNamesSQL(const QString &Schema) const;
    // What the catalogue texts' "%schemaname" stands for: the "SCHEMANAME" parameter.
    virtual QString RevEngSchemaName();
    // A name as it goes between the given quote characters of a catalogue text: the quote
    // doubled, and the backslash too where the definition says the system's strings escape
    // with it (TQVRDatabaseSettings::EscapeLiteral). A driver whose strings know further
    // escapes adds them here.
    virtual QString QuoteRevEngValue(const QString &Value, QChar Quote);
    // The catalogue text of a kind ready to run: placeholders filled for the table (kinds 2-7),
    // "%schemaname" in every kind; empty when the driver has no text for the kind.
    QString PrepareRevEngSQL(int QueryKind, const TQVREntity *Table);
    // A step is off only when its option holds exactly "0".
    bool RevEngOptionOn(const QString &Key) const;

    // The toolkit of a driver's catalogue section, for the texts it runs itself.
    // What the placeholders of a catalogue text stand for: "%s" and "%tablename" the name of the
    // table (or other object) being read, "%schemaobject" its schema, "%schemaname" the
    // connection's; none of the first three without one.
    RevEng::TSQLValues CatalogueValues(const TQVREntity *Table = nullptr);
    RevEng::TSQLValues CatalogueValues(const QString &Name, const QString &Schema = QString());
    // The text with its placeholders filled, each value quoted as the quotes around it ask.
    QString FillCatalogueSQL(const QString &Text, const RevEng::TSQLValues &Values);
    // Every row of a catalogue text, placeholders filled, on a query of its own; a failure
    // passes to the caller.
    void ForEachRow(const QString &SQL, const RevEng::TSQLValues &Values, const TRowReader &Each);
    // The same with each failure logged at level Error as its text followed by the exception's
    // message, and reading going on: a row that fails is logged with the text RowFailure makes
    // of it and the next row follows; without RowFailure, and for the query itself, the failure
    // (logged with FailureText) ends the walk, which then gives false.
    bool ForEachRowLogged(const QString &SQL, const RevEng::TSQLValues &Values, const QString &FailureText,
                          const TRowReader &Each, const TRowFailureText &RowFailure = nullptr);
    // Every row of a text that reads all tables at once, handed to the table it belongs to: the
    // one Tables finds for the row's RE_SCHEMANAME and RE_TABLENAME, both trimmed. Rows of a
    // table not in the model are passed over; an empty text runs nothing.
    // Failures are logged as ForEachRowLogged logs them, a row's with RowFailure and the table's
    // name put in for "%1" (without RowFailure a failing row ends the walk).
    void ForEachTableRow(const QString &SQL, RevEng::TTableIndex &Tables, const QString &RunFailure,
                         const QString &RowFailure, bool FallBackToName,
                         const std::function<void(TQVREntity *, RevEng::TRevEngRow)> &Each);
    // A body run with its failure logged as FailureText followed by the exception's message;
    // false after a failure. With ContinueOnError off the logged failure ends the whole reading.
    bool RevEngGuarded(const QString &FailureText, const std::function<void()> &Body);
    // A new relationship from Parent to Child in the dictionary, its foreign key named as it is,
    // logged and announced as added.
    TQVRRelationship *AddRevEngRelationship(TQVRDataDictionary *Dictionary, const TQVREntity *Parent,
                                            const TQVREntity *Child, const QString &Name, TRefIntAction UpdateRule,
                                            TRefIntAction DeleteRule);

    // A new sequence in the dictionary, logged and announced as added; null when the schema
    // filter leaves it out. The comment is set before the sequence is announced.
    TQVRSequence *AddRevEngSequence(TQVRDataDictionary *Dictionary, const QString &Schema, const QString &Name,
                                    const QString &Comment = QString());

    virtual int GetRecordCount(const QString &TableName);
    virtual void DeleteAllRows(const QString &TableName);
    virtual QString GetIdentityInsertOnSQL(const QString &TableName);
    virtual void IdentityInsertOn(const QString &TableName);
    virtual QString GetIdentityInsertOffSQL(const QString &TableName);
    virtual void IdentityInsertOff(const QString &TableName);
    // Whether the database holds the trigger switched off; false in the base.
    virtual bool IsTriggerDisabled(TQVRTrigger *Trigger);

    // The table name in the DML delimiters of the loaded definition (every dot-separated part);
    // without a definition a name that is not a plain identifier raises.
    QString QuotedTableName(const QString &TableName) const;

    void SetDBID(const QString &Value);
    void ExecSQL(const QString &SQL);
    void OpenSQL(const QString &SQL);
    void DoObjectAdded(TQVRObject *Obj);

protected:
    // The internal query, raising when the driver gave the connection none.
    TDBQuery &InternalQuery();
    // Fills a name list from the catalogue query of a kind (the shared walk of the name lists).
    void AddCatalogueNames(QStringList &List, int QueryKind, const QString &NameColumn, bool NamesOnly);
    // Runs a statement on a query of its own; an empty text runs nothing.
    void RunOnNewQuery(const QString &SQL);
    // Catalogue reading: the open query of a kind (none when the driver has no text, unless
    // RunEmpty), and every row of it through Each, as ForEachRowLogged walks them.
    std::unique_ptr<TDBQuery> OpenRevEngQuery(int QueryKind, const TQVREntity *Table, bool RunEmpty = false);
    void ForEachRevEngRow(int QueryKind, const TQVREntity *Table, const QString &FailureText, const TRowReader &Each);
    void RevEngCodeObjects(TQVRDataDictionary *Dictionary, int QueryKind, const QString &Option);
    // Logs a failure of reading; with ContinueOnError off it stops the reading.
    void LogRevEngFailure(const QString &Text);
    // Whether the rows a catalogue reading walks once, forwards, are fetched so: a driver
    // whose library then keeps no copy of the rows read sets it.
    bool FCatalogueRowsForwardOnly = false;

private:
    std::unique_ptr<TDBQuery> OpenCatalogueQuery(const QString &SQL, bool ForwardOnly = false);
    void WalkRows(TDBQuery &Query, const TRowReader &Each, const TRowFailureText &RowFailure);
};


// Whether the message holds any of the words, letter case ignored.
bool HoldsAnyOf(const QString &Message, const QStringList &Words);
// What the drivers over SQLite's files (SQLite's and the local engine's) share: SQLite locks a
// whole file for a write, and words a lock it could not take as a busy database.
TWriteLocking SQLiteWriteLocking();
bool IsSQLiteBusy(const QString &Message);

// Sets a string list to the lines of a text: each line ends at LF and keeps a CR before it, so
// that the lines joined with LF are the text itself (a final line break aside).
void SetStringsText(QStringList &List, const QString &Text);
