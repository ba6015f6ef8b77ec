#pragma once

#include <QHash>
#include <QList>
#include <QStringList>

#include <memory>

#include "zDBRestructure.h"
#include "zNativeDriver.h"

// The driver of one SQLite database file (driver id "sqlite"). Its catalogue reading takes each
// table from its stored CREATE TABLE text, read by the CREATE TABLE parser, and its indexes and
// triggers from their stored texts too; foreign keys come from the catalogue, one relationship
// per key. A table or index whose text cannot be read is read from the catalogue instead.
class TSQLiteConnection : public TNativeDriverConnection
{
public:
    QVR_CLASS(TSQLiteConnection)

    TSQLiteConnection();
    ~TSQLiteConnection() override;

    QString GetRevEngSQL(int QueryKind) override;
    std::unique_ptr<TDBQuery> CreateQuery() override;
    std::unique_ptr<TNativeQuery> CreateTableDataSet(const QString &TableName) override;
    void Connect() override;
    // Another session's locks, in this system's words.
    TWriteLocking WriteLocking() const override;
    bool IsTransientFailure(const QString &Message) const override;
    void SetLockWait(int Milliseconds) override;
    // Whether a transaction of the driver is open.
    bool InTransaction();
    // Every foreign key of the database, one entry per column pair.
    void GetRelationshipNames(QStringList &List, bool NamesOnly) override;

    void RevEngTables(TQVRDataDictionary *Dictionary) override;
    void RevEngIndexes(TQVREntity *Entity) override;
    void RevEngTriggers(TQVREntity *Entity) override;
    // The views, each to be made under the name the model gives it.
    void RevEngViews(TQVRDataDictionary *Dictionary) override;
    void RevEngRelationships(TQVRDataDictionary *Dictionary) override;

    // The objects of the catalogue a reading needs, read at once for the whole database; while
    // one is held, the steps take their rows from it instead of asking for each table.
    struct TCatalogue;
    // A foreign key's name as the table's text writes it, with the columns it starts from.
    struct TKeyName
    {
        QStringList Columns;
        QString Name;
    };

    // What the database holds for a table that a rebuild makes again, read in a fixed number of
    // queries whatever the size of the database.
    struct TTableFacts
    {
        // An object of the schema: "index", "trigger", "view" or "table", its name, the table
        // it belongs to and its stored text.
        struct TObject
        {
            QString Type, Name, Table, Text;
        };
        // A foreign key: the table it starts from, its columns there and those it points at
        // (empty where it points at the primary key).
        struct TKey
        {
            QString Table;
            QStringList From, To;
        };
        bool Found = false;
        // "table", "virtual" or "shadow" (a table a virtual table keeps its data in).
        QString Type;
        // The names of its columns, generated ones among them.
        QStringList Columns;
        bool WithoutRowid = false;
        bool Strict = false;
        QString Text;
        // The table's own indexes (those SQLite made for a constraint left out) and triggers.
        QList<TObject> Indexes, Triggers;
        // The views and other tables' triggers whose text names the table.
        QList<TObject> Dependents;
        QList<TKey> OwnKeys;
        // The foreign keys of other tables that point at the table.
        QList<TKey> References;
    };
    TTableFacts ReadTableFacts(const QString &Table);
    // The foreign keys that rows of the table, or rows of the tables that point at it, break: a
    // text for each; the check's own failure (a key whose parent has no such key) raises.
    QStringList BrokenForeignKeys(const QString &Table);
    // The text that checks the table's foreign keys, ready to run: a row for each row that
    // breaks one.
    QString ForeignKeyCheckSQL(const QString &Table);
    // The views and triggers that reach one of the tables, directly or through views, and do not
    // prepare: by type and name, each with SQLite's message. No other can prepare otherwise
    // because the tables changed.
    QHash<QString, QString> UnpreparedObjects(const QStringList &Tables);
    // A statement that prepares a view or trigger and changes no row: the object (as
    // "view "v"") and the statement.
    struct TPreparing
    {
        QString Object, Statement;
    };
    // Those of the views and triggers that reach one of the tables, directly or through views;
    // a trigger of table RenamedFrom is reached through RenamedTo, the name a script gives it.
    QList<TPreparing> PreparingStatements(const QStringList &Tables, const QString &RenamedFrom = QString(),
                                          const QString &RenamedTo = QString());
    // Parses a table's stored text into the dictionary as catalogue reading does: the table, or
    // none with the reason in Problem.
    TQVREntity *ParseStoredTable(TQVRDataDictionary *Dictionary, const QString &Text, QString &Problem,
                                 QStringList *Errors = nullptr);

private:
    // Reads a table from its stored text, or from the catalogue when the text cannot be read;
    // none when neither can.
    TQVREntity *ReadTable(TQVRDataDictionary *Dictionary, const QString &Name, const QString &Text);
    TQVREntity *ReadTableFromCatalogue(TQVRDataDictionary *Dictionary, const QString &Name);
    // The stored texts of the table's indexes or triggers (type "index" or "trigger"): name and text.
    QList<QPair<QString, QString>> SchemaTexts(const QString &Type, const QString &Table);
    // The columns of a table, as the catalogue has them: name and declared type.
    QList<QPair<QString, QString>> CatalogueColumns(const QString &Table);
    // Whether the table's primary key has an index of its own: it has none where its column is
    // the rowid.
    bool KeyHasIndex(const QString &Table);
    // Keeps the declared type of a primary key's column where the type the model writes would
    // make it the rowid when it is not, or not when it is. Columns: as CatalogueColumns gives them.
    void KeepRowidAlias(TQVREntity *Entity, const QList<QPair<QString, QString>> &Columns);
    // The next value of the table's AUTOINCREMENT column, as SQLite counts it, in the column's seed.
    void ReadSequence(TQVREntity *Entity);
    void AddIndexFromCatalogue(TQVREntity *Entity, const QString &Name);
    // The relationships of the foreign-key rows of a table (id, seq, table, from, to, on_update,
    // on_delete), named as the table's text names them.
    void AddRelationships(TQVRDataDictionary *Dictionary, TQVREntity *Entity, const QList<QStringList> &Rows,
                          const QList<TKeyName> &Names);
    // A whole-database reading, loaded once for the steps that follow until it is let go.
    class TCatalogueScope;
    friend class TCatalogueScope;
    std::unique_ptr<TCatalogue> FCatalogue;
    // Whether the model being read into holds a domain, which a column's type may name.
    bool FModelHasDomains = true;
};

class TSQLiteQuery : public TNativeDriverQuery
{
public:
    QVR_CLASS(TSQLiteQuery)
    using TNativeDriverQuery::TNativeDriverQuery;
};

// Makes empty database files and rebuilds the tables that SQLite cannot alter in place.
class TSQLiteRestructure : public TDBRestructure
{
public:
    QVR_CLASS(TSQLiteRestructure)
    using TDBRestructure::TDBRestructure;

    // An empty database file at "databasefile", in place of the file there.
    bool CreateDatabase() override;
    // The table, and the next value of its AUTOINCREMENT column where the model has one.
    bool CreateTable(TQVREntity *Entity) override;
    bool TableNeedsRebuild(TQVREntity *NewEntity, TQVREntity *OldEntity) override;
    // SQLite's own procedure for changing a table: foreign keys off, one transaction, the keys
    // and every view and trigger checked before it commits; in script mode the script holds the
    // same statements. The rebuild runs whole or not at all: the old table keeps its rows,
    // indexes and triggers when any step fails.
    bool RebuildTable(TQVREntity *NewEntity, TQVREntity *OldEntity) override;
    // Refuses what the rebuild would not make again, a model that lacks what the table holds,
    // and the views, triggers and foreign keys that use a column the change takes away.
    bool CheckRebuild(TQVREntity *NewEntity, TQVREntity *OldEntity, QString &Reason) override;
    bool ColumnsUsedByName() const override;
    // The copy keeps the rows' rowids, where both tables have them and no column of the new
    // table is its rowid.
    QList<TCopyColumn> RebuildCopyColumns(TQVREntity *NewEntity, TQVREntity *OldEntity) override;
    // A foreign key on a table that exists is made by rebuilding the table (the old model tells
    // how the table is now); without one it cannot be made, which raises.
    bool AddFKConstraint(TQVRConstraint *Constraint) override;
    // SQLite changes no column in place: the table is rebuilt instead, which the error says.
    bool ModifyColumn(TQVRAttribute *Attribute) override;
    // The copy takes over the old table's AUTOINCREMENT counter.
    bool AfterInsertData(TQVREntity *Entity) override;

protected:
    void RebuildStopped(TQVREntity *OldEntity, const QString &Reason, const QString &State) override;

private:
    bool RebuildSteps(TQVREntity *NewEntity, TQVREntity *OldEntity);
    // The script of a rebuild, framed as the sqlite3 shell needs it where the definition starts
    // and ends transactions.
    bool ScriptRebuild(TQVREntity *NewEntity, TQVREntity *OldEntity);
    // Switches SQLite's legacy renaming on or off, on the connection or in the framed script.
    void SetLegacyAlterTable(bool On);
    // What CheckRebuild finds, each a sentence.
    QStringList RebuildProblems(TQVREntity *NewEntity, TQVREntity *OldEntity);
    // Whether the definition has a statement that adds a foreign key to a table (SQLite has none).
    bool AddsForeignKeys() const;
    bool FRebuilding = false;
    // Set while a rebuild runs whose checks are done.
    bool FChecked = false;
    // Set while a framed script is written.
    bool FFramed = false;
    // The old table while its rows are copied.
    TQVREntity *FCopyFrom = nullptr;
    // While the savepoint of a rebuild is open: a failure is answered by taking the whole
    // rebuild back, and the reason the steps stopped for waits here for the last message.
    bool FUndoesWhole = false;
    QString FStopReason;
};
