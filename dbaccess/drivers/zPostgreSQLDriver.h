#pragma once

#include <QHash>

#include "zCatalogueRows.h"
#include "zDBRestructure.h"
#include "zDBScript.h"
#include "zNativeDriver.h"

class TQVRSequence;

// A text as a string literal whose backslashes and quotes read the same whatever the server's
// standard_conforming_strings says.
QString PostgreSQLStringLiteral(const QString &Text);
// The end of the literal, quoted name, dollar-quoted body or comment that starts at a position
// of a PostgreSQL text; the position itself when none starts there.
qsizetype PostgreSQLSectionEnd(const QString &Text, qsizetype At);
// The text with Replace applied to every stretch that is no literal, quoted name, body or
// comment; those stay as they are.
QString PostgreSQLMapUnquoted(const QString &Text, const std::function<QString(const QString &)> &Replace);

// What a default or check stands beside, for taking its casts off.
struct TPostgreSQLCastContext
{
    // The type of the column, as the server writes it, whose default the text is; empty for a
    // check.
    QString ColumnType;
    // The column's type is a domain or enumeration type: a literal's cast to it goes too.
    bool OwnTypeCast = false;
    // The table's columns of type character varying and of type text (no arrays, no domains).
    QStringList VarcharColumns;
    QStringList TextColumns;
};

// The driver of PostgreSQL servers (driver id "postgresql"). Its catalogue reading lives in
// zPostgreSQLCatalogue.cpp, with the driver's catalogue texts.
class TPostgreSQLConnection : public TServerDriverConnection
{
public:
    QVR_CLASS(TPostgreSQLConnection)

    static constexpr int DefaultPort = 5432;

    TPostgreSQLConnection();

    // The excluded schemas as an SQL list for "not in": "('pg_catalog','information_schema')";
    // empty without any.
    QString GetExcludedSchemasSQL() override;
    QString GetRevEngSQL(int QueryKind) override;
    std::unique_ptr<TDBQuery> CreateQuery() override;
    std::unique_ptr<TDBScript> CreateScript() override;
    std::unique_ptr<TNativeQuery> CreateTableDataSet(const QString &TableName) override;
    void Connect() override;
    // Another session's locks, in this system's words.
    TWriteLocking WriteLocking() const override;
    bool IsTransientFailure(const QString &Message) const override;
    void SetLockWait(int Milliseconds) override;
    // Over a connection to the server's "postgres" database, or to "template1" where that one
    // is gone, when the driver is not connected.
    void GetDatabaseNames(QStringList &List) override;

    // Catalogue reading
    bool AddDomainCheck(TQVRDataDictionary *Dictionary, const QString &DomainName, const QString &Schema,
                        const QString &Check) override;
    // From version 10 on, each part of the tables (columns, checks, keys, indexes, triggers) is
    // read for every table at once and handed out to the tables.
    void RevEngTables(TQVRDataDictionary *Dictionary) override;
    void RevEngColumns(TQVREntity *Entity) override;
    TQVRAttribute *AddColumnFromRow(TQVREntity *Entity, RevEng::TRevEngRow Row) override;
    void RevEngIndexes(TQVREntity *Entity) override;
    void RevEngPrimaryKey(TQVREntity *Entity) override;
    void RevEngCheckConstraints(TQVREntity *Entity) override;
    void RevEngTriggers(TQVREntity *Entity) override;
    void RevEngRelationships(TQVRDataDictionary *Dictionary) override;
    QString ForeignKeyNamesSQL(const QString &Schema) const override;
    QString ReferringForeignKeyNamesSQL(const QString &Schema) const override;
    void RevEngDomains(TQVRDataDictionary *Dictionary) override;
    void RevEngSequences(TQVRDataDictionary *Dictionary) override;
    void RevEngProcedures(TQVRDataDictionary *Dictionary) override;
    void RevEngViews(TQVRDataDictionary *Dictionary) override;
    QString QuoteRevEngValue(const QString &Value, QChar Quote) override;
    bool IsTriggerDisabled(TQVRTrigger *Trigger) override;
    void RevEngUniqueConstraints(TQVREntity *Entity) override;

    // One thing the catalogue shows that stands in the way of rebuilding a table (the kinds of
    // the check's text: "partitioned", "dependent", "routine" and so on), with the name of what
    // it is about and what the catalogue says of it.
    struct TRebuildFinding
    {
        QString Kind;
        QString Name;
        QString Detail;
    };
    // What stands in the way of rebuilding the table: what it holds that a rebuild would not make
    // again, and what depends on it; with Renamed what names it, what names the columns it drops
    // or renames (Columns, their names as the database has them), and the foreign keys of other
    // tables on the columns it drops. One statement, whatever the size of the database; raises
    // on a server older than version 10, whose catalogue it does not read.
    QList<TRebuildFinding> RebuildFindings(const QString &Schema, const QString &Table, bool Renamed,
                                           const QStringList &Dropped, const QStringList &Columns);

    // The server's version as a number (90603 for 9.6.3, 150004 for 15.4), read once after
    // connecting; the catalogue texts are chosen by it.
    int ServerVersion();
    using TCastContext = TPostgreSQLCastContext;
    // Removes the casts PostgreSQL writes into defaults and checks ("::text", "::date",
    // "::regclass", "::character varying") where taking them off cannot change what the text
    // means: a literal that is the whole default of a column of that type, the name of a
    // sequence function's sequence, and a literal or a character varying column compared with
    // a text. Every other cast stays as the server wrote it (('now'::text)::date is no literal).
    static QString RemoveCasts(const QString &Text, const TCastContext &Context = {});

    // The statements this connection has sent, for the count of those a catalogue reading sends.
    qint64 StatementsSent = 0;

private:
    // What the server is, once asked: its version and whether a backslash in a string is a
    // plain character.
    void ReadServerTraits();
    // The variants of the catalogue texts that apply to this server.
    QStringList CatalogueVariants();
    // The catalogue text of a kind for this server; one that reads a part of a table reads that
    // part of every table when AllTables.
    QString CatalogueSQL(int QueryKind, bool AllTables = false);
    // " AND <Column> = '%schemaname'" with a schema to read, " AND <Column> not in (...)" without;
    // empty without a schema and without excluded schemas.
    QString SchemaFilter(const QString &Column);
    // The attribute of a table at a column number of the catalogue: from the columns read, or
    // looked up in the catalogue for a table read elsewhere.
    TQVRAttribute *AttributeAt(TQVREntity *Entity, const QString &Number);
    // " AND c.oid = ANY (...)" with the tables of a short selection, empty for a longer one.
    QString SelectedTablesFilter();
    void ReadIndexesByColumn(TQVREntity *Entity);
    void ReadIndexesByNumber(TQVREntity *Entity);
    void ReadEnumerations(TQVRDataDictionary *Dictionary);
    // The state of each sequence (the value it gives next), from the sequences' own rows, many
    // sequences a statement.
    void ReadSequenceStates(const QList<TQVRSequence *> &Sequences);
    // Each row of a part of a table (of the kind of the text that reads it): from the rows read
    // for every table while the tables are read, else from the table's own statement; a failure
    // is logged as FailureText followed by its message, and ends the walk.
    void ForEachTableRow(int Kind, TQVREntity *Entity, const QString &FailureText, const TRowReader &Each);
    // Warns of the table inheritance and partitioning of the tables read, which the model has
    // no place for: each of those tables is read as a plain table.
    void ReportInheritance(TQVRDataDictionary *Dictionary);
    // Row level security, policies and privileges go into each table's end script, which makes
    // them again after the table; rules and exclusion constraints, which the model has no place
    // for, are warned of.
    void ReadTableExtras(TQVRDataDictionary *Dictionary);
    QString FunctionCode(RevEng::TRevEngRow Row);
    QString ArgumentTypeName(const QString &Number);

    int FServerVersion = -1;
    bool FPlainBackslashes = true;
    // The column numbers of the tables this connection read, by their qualified names, to the
    // columns' names.
    QHash<QString, QHash<QString, QString>> FColumnNumbers;
    // The rows of every table, while the tables are read.
    std::unique_ptr<TCatalogueRowSets> FTableRows;
    // While the tables are read: the condition that keeps the texts that read many tables to the
    // selected ones (SelectedTablesFilter), empty when they read every table.
    QString FSelectedTables;
};

class TPostgreSQLQuery : public TNativeDriverQuery
{
public:
    QVR_CLASS(TPostgreSQLQuery)
    using TNativeDriverQuery::TNativeDriverQuery;

    void SetUniDirectional(bool Value) override;
    void SetFetchAll(bool Value) override;
    void SetFetchRows(int Value) override;
    void Open() override;
    void Execute() override;
    // A TSQUERY column takes its value through to_tsquery.
    QString GetParamExpression(const TQVRAttribute *Column) override;

private:
    // PostgreSQL keeps no NUL character in a text; the library would cut the statement there.
    void RefuseNulCharacters();
    void CountStatement();
};

// Scripts as psql runs them.
class TPostgreSQLScript : public TDBScript
{
public:
    QVR_CLASS(TPostgreSQLScript)
    using TDBScript::TDBScript;

    // Removes the comments, and sets every function body between "$BODY$" markers aside: its
    // place holds "%s<n>%" and SetAside the body, its line breaks written "#13#10".
    void Preprocess() override;
    // The statements psql would run, each with the bodies set aside put back in place, joined as
    // the base class joins its statements.
    void SplitStatements() override;

private:
    // The bodies as they were, by the index of their placeholder.
    QStringList FBodies;
};

class TPostgreSQLRestructure : public TDBRestructure
{
public:
    QVR_CLASS(TPostgreSQLRestructure)
    using TDBRestructure::TDBRestructure;

    // A sequence that starts at 0 and names no lowest value gets 0 as its lowest value, below
    // the server's default of 1.
    bool CreateSequence(TQVRSequence *Sequence) override;
    // A constraint's comment goes in a statement of its own once the constraint stands: behind
    // the table that the constraint is made with, and behind a constraint added on its own (as a
    // rebuild does). A constraint that the table's statement cannot make as it is (not valid
    // for the rows there are, or a foreign key with a match type) is added behind the table;
    // then the table's end script runs.
    bool CreateTable(TQVREntity *Entity) override;
    bool AddPKConstraint(TQVRConstraint *Constraint) override;
    bool AddUniqueConstraint(TQVRConstraint *Constraint) override;
    bool AddCheckConstraint(TQVRConstraint *Constraint) override;
    // A match type goes where PostgreSQL takes it, between the parent's columns and the
    // referential actions.
    bool AddFKConstraint(TQVRConstraint *Constraint) override;
    // The comments of indexes and triggers follow them.
    bool CreateIndex(TQVRIndex *Index) override;
    bool CreateTrigger(TQVRTrigger *Trigger) override;
    // A column marked for a rebuild (the fourth of its restructure marks), or a new column that
    // is not at the end of the table.
    bool TableNeedsRebuild(TQVREntity *NewEntity, TQVREntity *OldEntity) override;
    bool RebuildTable(TQVREntity *NewEntity, TQVREntity *OldEntity) override;
    // Refuses a table that holds what the rebuild would not make again (partitions, inheritance,
    // rules, exclusion constraints, indexes it cannot read, ...) and a table that others depend
    // on in a way the rebuild would break, by one statement to the catalogue.
    bool CheckRebuild(TQVREntity *NewEntity, TQVREntity *OldEntity, QString &Reason) override;
    // The first statement of a rebuild's transaction takes the table, and the table is compared
    // with the old model once more: another client's change made between the check and that
    // statement is refused rather than lost.
    bool HoldRebuildTable(TQVREntity *OldEntity) override;
    bool BeforeRebuildCopy(TQVREntity *NewEntity, TQVREntity *OldEntity) override;
    // The end script: row level security, policies and privileges.
    bool AfterRebuild(TQVREntity *NewEntity, TQVREntity *OldEntity) override;
    bool BeforeInsertData(TQVREntity *Entity) override;
    // The sequences of the old table's serial and identity columns go on counting in the copy.
    bool AfterInsertData(TQVREntity *Entity) override;

protected:
    // PostgreSQL's DDL is transactional: a rebuild is all or nothing. Inside a transaction the
    // caller holds, the rebuild takes back only its own work, to a savepoint.
    bool RebuildsInOneTransaction() const override;
    TSavepointStatements RebuildSavepoint() const override;
    // A session that ends before the commit takes the rebuild's transaction with it, but one that
    // ends while the commit is on its way leaves the outcome to the server's record of the
    // transaction, which a new session asks.
    void RebuildStopped(TQVREntity *OldEntity, const QString &Reason, const QString &State) override;

private:
    // COMMENT ON CONSTRAINT for a constraint with a comment; true, whatever became of it.
    bool CommentConstraint(TQVRConstraint *Constraint);
    // The statements of the table's end script, its name put in for "%tablename%"; false when
    // one failed.
    bool RunEndTableScript(TQVREntity *Entity);
    // The copied columns of a rebuild's copy that take no values but the server's own.
    QList<TCopyColumn> AlwaysIdentities(TQVREntity *Entity);

    TQVREntity *FRebuildSource = nullptr;
    // The rebuild's transaction as the server numbers it (txid_current()), once it is open, and
    // whether every step ran, so that only the commit was left.
    QString FRebuildTransaction;
    bool FRebuildStepsRan = false;
};
