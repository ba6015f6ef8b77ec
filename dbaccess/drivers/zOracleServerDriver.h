#pragma once

#include "zDBRestructure.h"
#include "zDBScript.h"
#include "zODBCDriver.h"

class TQVRAttribute;
class TQVRCodeObject;

// The driver of Oracle databases (driver id "oracle"), over the Oracle ODBC driver that the user
// installs (Oracle Instant Client with its ODBC package). A database is reached by a TNS alias of
// the client's configuration or directly by host, port and service name.
class TOracleConnection : public TODBCServerConnection
{
public:
    QVR_CLASS(TOracleConnection)

    static constexpr int DefaultPort = 1521;
    // The registry values under the program's key that name the ODBC driver and the form of the
    // connection string, and what stands for them when they are missing or empty. The form is a
    // list of name=value pairs separated by ";"; %server% (the TNS alias, or host:port/service),
    // %tnsname%, %host%, %port%, %service%, %username% and %password% stand for the parameters,
    // and every value is brace-quoted once filled.
    static inline const QString OdbcDriverValueName = QStringLiteral("oracleodbcdriver");
    static inline const QString ConnectFormValueName = QStringLiteral("oracleodbcconnect");
    static inline const QString DefaultOdbcDriver = QStringLiteral("Oracle 21 ODBC driver");
    static inline const QString DefaultConnectForm = QStringLiteral("DBQ=%server%;UID=%username%;PWD=%password%");
    // The connection parameter that chooses between the two ways of naming the database.
    static inline const QString ParamConnectionType = QStringLiteral("CONNECTIONTYPE");
    // The help that follows the message of a failed log-on.
    static const QString LogOnHelp;

    TOracleConnection();

    // Whether CONNECTIONTYPE asks for a TNS alias ("Tns name", letter case ignored).
    bool IsTnsMode() const;
    // The database as the ODBC driver's DBQ takes it: the TNS alias, or the easy-connect form
    // "//host:port/service" (port 1521 when none is given).
    QString ServerText() const;

    QString GetDescription() override;
    QString AliveProbeSQL() override { return QStringLiteral("SELECT 1 FROM DUAL"); }
    // A port or a connection-string form that cannot be used is told as such, without the help
    // on log-on mistakes.
    void Connect() override;
    QString GetRevEngSQL(int QueryKind) override;
    // Another session's locks, in this system's words. The wait goes into the locking read:
    // the system has no setting of it for a session.
    TWriteLocking WriteLocking() const override;
    bool IsTransientFailure(const QString &Message) const override;
    void SetLockWait(int Milliseconds) override;
    std::unique_ptr<TDBQuery> CreateQuery() override;
    std::unique_ptr<TDBScript> CreateScript() override;
    std::unique_ptr<TNativeQuery> CreateTableDataSet(const QString &TableName) override;
    QString LogOnFailureText(const QString &Failure) const override;
    QString DriverInstallHint() const override;

    // Catalogue reading (zOracleCatalogue.cpp).
    void RevEngTables(TQVRDataDictionary *Dictionary) override;
    // The dictionary keeps a default as it was typed, line break and blanks after it included.
    TQVRAttribute *AddColumnFromRow(TQVREntity *Entity, RevEng::TRevEngRow Row) override;
    void SetDataType(TQVRNamedObject *Obj, const QString &TypeName, const QString &Length, qint32 Precision,
                     const QString &Scale, bool AutoNumber, qint32 Seed, qint32 Increment) override;
    void RevEngSequences(TQVRDataDictionary *Dictionary) override;
    void RevEngProcedures(TQVRDataDictionary *Dictionary) override;
    void RevEngFunctions(TQVRDataDictionary *Dictionary) override;
    void RevEngViews(TQVRDataDictionary *Dictionary) override;
    bool IsTriggerDisabled(TQVRTrigger *Trigger) override;
    QString ForeignKeyNamesSQL(const QString &Schema) const override;
    QString ReferringForeignKeyNamesSQL(const QString &Schema) const override;

    // The stored source of a trigger, procedure or function (Type "TRIGGER", "PROCEDURE" or
    // "FUNCTION") line by line, each line break CR LF; the owner is left out when empty.
    QString SourceText(const QString &Name, const QString &Type, const QString &Owner);

    // The catalogue texts of this driver beyond the shared kinds.
    enum TOracleQueryKind : int {
        rqPrimaryKeyPass = rqDriverKinds,
        rqCheckPass,
        rqUniquePass,
        rqIndexPass,
        rqTriggerPass,
        rqTableOptions,
        rqClusterColumns,
        rqSequenceSettings,
        rqTriggerSource,
        rqProcedureSource,
        rqFunctionSource,
        rqTriggerDisabled,
        rqRebuildReferences,
        rqRebuildDependents,
        rqForeignKeyNames,
        rqReferringForeignKeyNames
    };

    // Every row of a catalogue text about one table, in the variant the table's schema asks for
    // (none: the connected user's).
    void ForEachTableCatalogueRow(int QueryKind, const TQVREntity *Table, const TRowReader &Each);

protected:
    void SetConnectParams(bool WithDatabase) override;

private:
    // The lock wait of SetLockWait, in milliseconds; none (waiting as long as it takes) before.
    int FLockWait = -1;
    // The attributes of the connection-string form with the parameters filled in, name and
    // value; raises on a port that is no whole number from 1 to 65535 and on a form that is no
    // list of name=value pairs.
    QList<std::pair<QString, QString>> ConnectAttributes() const;
    // The catalogue text of a kind in the variant the owner filter asks for.
    QString CatalogueSQL(int QueryKind) const;
    // The parts of the tables, each read for all tables at once.
    void ReadPrimaryKeys(RevEng::TTableIndex &Tables);
    void ReadCheckConstraints(RevEng::TTableIndex &Tables);
    void ReadUniqueConstraints(RevEng::TTableIndex &Tables);
    void ReadIndexes(RevEng::TTableIndex &Tables);
    void ReadTriggers(RevEng::TTableIndex &Tables);
    void ReadTableOptions(RevEng::TTableIndex &Tables);
    // Gives each procedure or function of the model without code its stored source.
    void ReadRoutineSources(TQVRDataDictionary *Dictionary, const QString &Type);
};

class TOracleQuery : public TNativeDriverQuery
{
public:
    QVR_CLASS(TOracleQuery)
    using TNativeDriverQuery::TNativeDriverQuery;

    // Forward-only can be switched on, never off again.
    void SetUniDirectional(bool Value) override;
    void SetFetchAll(bool Value) override;
    TFieldType GetBlobFieldType(const TQVRAttribute *Column) override;
    QString GetParamExpression(const TQVRAttribute *Column) override;
    QString GetDeleteSQL(const TQVREntity *Table, const QList<TQVRAttribute *> &KeyColumns,
                         const QList<TQVRAttribute *> &NullKeyColumns) override;
};

// Scripts as SQL*Plus runs them: statements end at ";" or, for PL/SQL blocks, at a "/" alone on
// a line; REM and PROMPT lines are the client's, and every statement runs on its own.
class TOracleScript : public TDBScript
{
public:
    QVR_CLASS(TOracleScript)

    explicit TOracleScript(TDBConnection *Connection);
};

class TOracleRestructure : public TDBRestructure
{
public:
    QVR_CLASS(TOracleRestructure)
    using TDBRestructure::TDBRestructure;

    // A not-null constraint without a name is dropped by its column alone.
    bool DropNotNullConstraint(TQVRConstraint *Constraint) override;
    // A column of a binary type that takes another type cannot be altered in place.
    bool TableNeedsRebuild(TQVREntity *NewEntity, TQVREntity *OldEntity) override;
    // Every statement commits itself, and the foreign keys of other tables come back only once
    // the old table is gone: the catalogue is asked first, and the rebuild refused, for a table
    // that is no longer as the old model has it (a key of another table that the model lacks
    // among what differs), for a key of another table whose column the new table drops or gives
    // a type of another kind, and for views, triggers of other tables and routines that use the
    // table while it is renamed or loses or renames a column (not for a script, which runs later).
    bool CheckRebuild(TQVREntity *NewEntity, TQVREntity *OldEntity, QString &Reason) override;
};
