#pragma once

#include <QHash>

#include "zCatalogueRows.h"
#include "zDBRestructure.h"
#include "zDBScript.h"
#include "zNativeDriver.h"

class TQVRSequence;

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
    void RevEngDomains(TQVRDataDictionary *Dictionary) override;
    void RevEngSequences(TQVRDataDictionary *Dictionary) override;
    void RevEngProcedures(TQVRDataDictionary *Dictionary) override;
    void RevEngViews(TQVRDataDictionary *Dictionary) override;
    QString QuoteRevEngValue(const QString &Value, QChar Quote) override;
    bool IsTriggerDisabled(TQVRTrigger *Trigger) override;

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
    QString FunctionCode(RevEng::TRevEngRow Row);
    QString ArgumentTypeName(const QString &Number);

    int FServerVersion = -1;
    bool FPlainBackslashes = true;
    // The column numbers of the tables this connection read, by their qualified names, to the
    // columns' names.
    QHash<QString, QHash<QString, QString>> FColumnNumbers;
    // The rows of every table, while the tables are read.
    std::unique_ptr<TCatalogueRowSets> FTableRows;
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
    // A check's comment goes in a statement of its own once the check stands: behind the table
    // that the check is made with, and behind a check added on its own (as a rebuild does).
    bool CreateTable(TQVREntity *Entity) override;
    bool AddCheckConstraint(TQVRConstraint *Constraint) override;
    // A column marked for a rebuild (the fourth of its restructure marks), or a new column that
    // is not at the end of the table.
    bool TableNeedsRebuild(TQVREntity *NewEntity, TQVREntity *OldEntity) override;
    bool RebuildTable(TQVREntity *NewEntity, TQVREntity *OldEntity) override;
    // The sequences of the old table's serial and identity columns go on counting in the copy.
    bool AfterInsertData(TQVREntity *Entity) override;

private:
    // COMMENT ON CONSTRAINT for a check with a comment.
    void CommentCheck(TQVRConstraint *Constraint);

    TQVREntity *FRebuildSource = nullptr;
};
