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
    bool TableNeedsRebuild(TQVREntity *NewEntity, TQVREntity *OldEntity) override;
    // The rebuild runs whole or not at all: the old table keeps its rows, indexes and triggers
    // when any step fails.
    bool RebuildTable(TQVREntity *NewEntity, TQVREntity *OldEntity) override;
    // A foreign key on a table that exists is made by rebuilding the table (the old model tells
    // how the table is now); without one it cannot be made, which raises.
    bool AddFKConstraint(TQVRConstraint *Constraint) override;

protected:
    void RebuildStopped(TQVREntity *OldEntity, const QString &Reason, const QString &State) override;

private:
    bool RebuildSteps(TQVREntity *NewEntity, TQVREntity *OldEntity);
    // Whether the definition has a statement that adds a foreign key to a table (SQLite has none).
    bool AddsForeignKeys() const;
    bool FRebuilding = false;
    // While the savepoint of a rebuild is open: a failure is answered by taking the whole
    // rebuild back, and the reason the steps stopped for waits here for the last message.
    bool FUndoesWhole = false;
    QString FStopReason;
};
