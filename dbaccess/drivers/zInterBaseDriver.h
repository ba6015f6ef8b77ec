#pragma once

#include <QHash>
#include <QList>

#include "zDBRestructure.h"
#include "zERDTypes.h"
#include "zNativeDriver.h"

class TInterBaseCatalogue;
class TInterBaseQuery;
class TQVRProcedure;
class TQVRRelationship;

// The driver of InterBase and Firebird databases (driver id "interbase"). Statements outside a
// transaction take effect one by one, each committed when it ends; StartTransaction, Commit and
// Rollback bracket several into one transaction of the database, so that a change of several
// statements is whole or not at all. A statement that changes the structure first ends the open
// cursors of the connection: the server would otherwise wait for them for ever.
//
// The catalogue is read from the system tables (zInterBaseCatalogue.cpp): each kind of object
// with a fixed number of statements, whatever the number of tables, whose rows are then handed
// out to the tables they belong to.
class TInterBaseConnection : public TNativeDriverConnection
{
public:
    QVR_CLASS(TInterBaseConnection)

    // The driver's catalogue texts (zInterBaseCatalogue.cpp).
    enum TInterBaseQueryKind : int {
        rqUserTableNames = rqDriverKinds, rqViewNameList, rqProcedureNameList, rqGeneratorNameList,
        rqDomainNameList, rqTriggerState, rqTableComments, rqTableColumns, rqTableIndexes, rqKeyConstraints,
        rqTableChecks, rqDomainList, rqCollations, rqCharacterSets, rqGeneratorList, rqTriggerList,
        rqForeignKeyList, rqReferentialRules, rqForeignKeyColumns, rqProcedureList, rqProcedureParameters,
        rqViewList, rqViewColumns, rqTableDependents, rqIdentitySupport, rqRebuildTable, rqRebuildColumns,
        rqRebuildIndexes, rqRebuildConstraints, rqRebuildForeignKeys, rqRebuildTriggers, rqRebuildGrants
    };

    TInterBaseConnection();
    ~TInterBaseConnection() override;

    QString GetDescription() override;
    QString AliveProbeSQL() override { return QStringLiteral("SELECT 1 FROM RDB$DATABASE"); }
    // The driver's own texts only: no catalogue step of the frame reads an InterBase database.
    QString GetRevEngSQL(int QueryKind) override;
    std::unique_ptr<TDBQuery> CreateQuery() override;
    void Connect() override;
    // Another session's locks, in this system's words.
    TWriteLocking WriteLocking() const override;
    bool IsTransientFailure(const QString &Message) const override;
    void SetLockWait(int Milliseconds) override;
    void GetTableNames(QStringList &List, bool NamesOnly) override;
    void GetViewNames(QStringList &List, bool NamesOnly) override;
    void GetProcedureNames(QStringList &List, bool NamesOnly) override;
    void GetSequenceNames(QStringList &List, bool NamesOnly) override;
    void GetDomainNames(QStringList &List, bool NamesOnly) override;
    bool IsTriggerDisabled(TQVRTrigger *Trigger) override;
    // Whether the server keeps identity columns (Firebird 3 and later), asked once a connection.
    bool HasIdentityColumns();

    // Catalogue reading (zInterBaseCatalogue.cpp).
    void RevEngTables(TQVRDataDictionary *Dictionary) override;
    void RevEngRelationships(TQVRDataDictionary *Dictionary) override;
    void RevEngDomains(TQVRDataDictionary *Dictionary) override;
    void RevEngSequences(TQVRDataDictionary *Dictionary) override;
    void RevEngModelTriggers(TQVRDataDictionary *Dictionary) override;
    void RevEngProcedures(TQVRDataDictionary *Dictionary) override;
    void RevEngViews(TQVRDataDictionary *Dictionary) override;

    // The parts of a table, each read from the rows its pass fetched for all tables at once (or,
    // called on their own, for all tables then).
    void ReadColumns(TQVREntity *Entity);
    void ReadIndexes(TQVREntity *Entity);
    void ReadPrimaryKey(TQVREntity *Entity);
    // The unique constraints, which the server keeps as the unique indexes that back them.
    void ReadUniqueConstraints(TQVREntity *Entity);
    void ReadCheckConstraints(TQVREntity *Entity);
    // An identity column's start and step, from its row of the columns.
    void ReadIdentity(TQVRAttribute *Attribute, RevEng::TRevEngRow Row);
    // The rules and the column pairs of the foreign key ConstraintName, whose index is IndexName;
    // the parent is found among Entities, the tables of the model by their names.
    void ReadReferentialRules(TQVRRelationship *Relationship, const QString &ConstraintName);
    void ReadRelationshipColumns(const QHash<QString, TQVREntity *> &Entities, TQVRRelationship *Relationship,
                                 const QString &IndexName, TQVREntity *ChildEntity);
    // The names of a collation and of a character set by their ids; empty when there is none.
    QString GetCollationName(int CollationId, int CharacterSetId);
    QString GetCharacterSetName(int CharacterSetId);
    // The parameter lines of a procedure's code: inputs, RETURNS and outputs, and an empty line.
    QString GetProcedureParamsText(TQVRProcedure *Procedure);
    static TRefIntAction StrToRefIntAction(const QString &Text);

    // Ends the results of every query of this connection that is still open.
    void FinishOpenCursors();
    // Runs Statement in a transaction of its own that keeps every other writer out of Tables and
    // waits at most LockTimeout seconds for them, and commits it; raises with the server's
    // message, the transaction taken back, when it cannot be begun, run or committed.
    void RunReserving(const QStringList &Tables, int LockTimeout, const QString &Statement);

    // The statements the connection has sent to the server, for the count per table of reading
    // a catalogue.
    qint64 StatementsSent = 0;

private:
    friend class TInterBaseQuery;
    friend class TInterBaseCatalogue;

    void FillNameList(QStringList &List, int QueryKind, const QString &NameColumn, bool SkipSystemNames);
    // The catalogue rows of the pass being read; a pass that finds none makes its own.
    TInterBaseCatalogue &Catalogue();
    // The variants of the catalogue texts that fit the DBMS id.
    QStringList CatalogueVariants() const;
    void ReadTable(TQVREntity *Entity);

    // The queries made by this connection that are still alive.
    QList<TInterBaseQuery *> FQueries;
    // Whether the server keeps identity columns: unknown (-1) until asked on this connection.
    int FIdentityColumns = -1;
    struct TCatalogueDeleter
    {
        void operator()(TInterBaseCatalogue *Catalogue) const;
    };
    using TCatalogueSlot = std::unique_ptr<TInterBaseCatalogue, TCatalogueDeleter>;
    TCatalogueSlot FCatalogue;
};

class TInterBaseQuery : public TNativeDriverQuery
{
public:
    QVR_CLASS(TInterBaseQuery)

    explicit TInterBaseQuery(TDBConnection *Connection);
    ~TInterBaseQuery() override;

    // Forward-only once switched on: a false argument changes nothing.
    void SetUniDirectional(bool Value) override;
    void SetFetchRows(int Value) override;
    void Open() override;
    // A statement that changes the structure runs once the connection's other cursors are ended.
    void Execute() override;

private:
    friend class TInterBaseConnection;
    TInterBaseConnection *FOwner = nullptr;
};

class TInterBaseRestructure : public TDBRestructure
{
public:
    QVR_CLASS(TInterBaseRestructure)
    using TDBRestructure::TDBRestructure;

    // The comments of domains, indexes and triggers, which the server keeps, follow in a
    // statement of their own once the object is made.
    bool CreateDomain(TQVRDomain *Domain) override;
    bool CreateIndex(TQVRIndex *Index) override;
    bool CreateTrigger(TQVRTrigger *Trigger) override;

    // A table cannot be renamed: a new name makes a new table.
    bool TableNeedsRebuild(TQVREntity *NewEntity, TQVREntity *OldEntity) override;
    // The new table is made under its new name, empty, marked as the rebuild's copy by its
    // comment, and committed (Firebird cannot fill a table in the transaction that makes it);
    // then one transaction that keeps every other writer out of the old table fills it, carries
    // the identity columns on, drops the old table, makes on the new one what hung on the old
    // one, grants included, and clears the mark, and is committed whole or taken back whole.
    // After a failure the copy is dropped by its mark, on a new connection when the server ended
    // this one, and the last message says what the server holds. A script does the same in
    // isql's terms (zInterBaseRebuild.cpp).
    bool RebuildTable(TQVREntity *NewEntity, TQVREntity *OldEntity) override;
    // Whatever would make the rebuild's transaction fail once the rows are copied, or would
    // leave behind what the catalogue holds for the table, is found here, before anything
    // changes, from the catalogue and the rows as they are now (zInterBaseRebuild.cpp): what the
    // catalogue holds that the rebuild would not make again, objects of the database that use
    // the table, foreign keys both ways that the new key columns' types or the rows would break,
    // rows that break a key, check or unique index made after the drop, and grants the connected
    // user cannot give again. The grants it may give are kept for the rebuild.
    bool CheckRebuild(TQVREntity *NewEntity, TQVREntity *OldEntity, QString &Reason) override;
    // A foreign key the server named is dropped by that name, which the model does not keep
    // but the rebuild has asked the catalogue for.
    bool DropFKConstraint(TQVRConstraint *Constraint) override;
    // A rule the server keeps as NO ACTION, written so, which the model holds as no rule (the
    // server's default, which it keeps as RESTRICT, acts the same).
    bool AddFKConstraint(TQVRConstraint *Constraint) override;

private:
    // What the catalogue told the CheckRebuild of the rebuild under way: the GRANT statements
    // that give the old table's grants, and those given to its triggers, again for the new
    // table, and the names the server gave the foreign keys both ways that the model has
    // without a name.
    QStringList FGrants;
    // The table's catalogue as the rebuild's check found it (CatalogueDigest), which the
    // rebuild's transaction finds again or stops; empty without a database to ask.
    QString FDigest;
    QString CatalogueDigest(TQVREntity *Table);
    QHash<const TQVRConstraint *, QString> FServerNames;
    // The rules written NO ACTION of the foreign keys the rebuild makes again, as they follow
    // the key's columns.
    QHash<const TQVRConstraint *, QString> FNoActionRules;
    // Whether a rebuild is under way, the only time the names and rules above serve.
    bool FRebuilding = false;
    // While the statements of a rebuild are collected: why they could not all be made.
    bool FCollecting = false;
    QString FCollectStop;
    void RebuildStopped(TQVREntity *OldEntity, const QString &Reason, const QString &State) override;
    // The statements of the rebuild after the copy's CREATE TABLE, which comes first; false, with
    // Failure, when not all of them could be made.
    // Reasons holds, for each statement, why the rebuild stopped when it failed.
    bool CollectRebuildSteps(TQVREntity *NewEntity, TQVREntity *OldEntity, QStringList &Statements, QStringList &Reasons,
                             QString &Failure);
    // The statement of the rebuild's transaction that failed, for the rebuild's last message.
    QString FFailedStep;
    // The state a failed rebuild leaves, as the rebuild asked the server after the failure, in
    // place of the base's, which knows nothing of the copy made before the transaction.
    QString FEndState;
    // Sets the generator of each identity column of the new table to where the old column's was.
    bool CarryIdentityValues(TQVREntity *NewEntity, TQVREntity *OldEntity);
};

// A name as Firebird's SQL writes it exactly, whatever it holds: between double quotes, a quote
// in it doubled.
QString InterBaseQuotedName(const QString &Name);

// Keys, checks and foreign keys made without a name are named INTEG_<n> by the server, and
// their indexes RDB$...: such names are the server's, and a model that kept them would name
// the constraints of another database after them, where the server may have handed the same
// names out already.
bool IsInterBaseServerConstraintName(const QString &Name);

// The type list name of a catalogue field type (RDB$FIELD_TYPE) and sub-type.
QString InterBaseTypeName(int FieldType, int SubType);

// Catalogue names whose fourth character is "$" (RDB$..., MON$...) belong to the system.
bool IsSystemObjectName(const QString &Name);

// Whether a statement changes the structure of the database (CREATE, ALTER, DROP ...).
bool IsInterBaseDDL(const QString &SQL);
