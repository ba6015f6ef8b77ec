#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

#include "zDBRestructure.h"
#include "zDBScript.h"
#include "zNativeDriver.h"

class TQVRAttribute;
class TQVRConstraint;
class TQVRDataDictionary;
class TQVREntity;
class TQVRProcedure;
class TQVRTrigger;
class TQVRView;

// The session a routine, a trigger or a view was made under, as far as its text reads by it:
// the sql_mode, and the character set and collation its text came in. The server keeps them with
// the object (its dump writes them out again); empty where they are the session's own.
struct TMySQLCodeSession
{
    bool HasMode = false;
    QString Mode;
    QString Client;
    QString Collation;

    bool IsEmpty() const { return !HasMode && Client.isEmpty() && Collation.isEmpty(); }
};

// A table's options as the CREATE text writes them ("ENGINE=InnoDB", "DEFAULT CHARSET=utf8mb3",
// "AUTO_INCREMENT=101"), each with its name in upper case ("ENGINE", "DEFAULT CHARSET"); the
// model's "ENGINE = INNODB" reads so too.
struct TMySQLTableOption
{
    QString Name;
    QString Text;
    QString Value;
};
QList<TMySQLTableOption> MySQLTableOptions(const QString &Options);

// A foreign key as its table's CREATE text writes it.
struct TMySQLForeignKey
{
    QString Name;
    QStringList Columns;
    // The table it points at, with its database where that is another one.
    QString ParentSchema;
    QString ParentTable;
    QStringList ParentColumns;
    // "CONSTRAINT `k` FOREIGN KEY (`a`) REFERENCES `p` (`id`) ON DELETE CASCADE" as written, and
    // where the name of the table it points at stands in it.
    QString Clause;
    qsizetype ParentStart = 0;
    qsizetype ParentLength = 0;

    // The clause pointing at another table, whose name is given as it is to be written.
    QString ClauseTo(const QString &Parent) const;
};

// The driver of MySQL and MariaDB servers (driver id "mysql"). The frame of catalogue reading
// gets no catalogue text from it: the driver reads tables, columns, keys and indexes from SHOW
// statements, column details and triggers from INFORMATION_SCHEMA, foreign keys, checks and
// column clauses from the text of SHOW CREATE TABLE, views from SHOW CREATE VIEW and routines
// from SHOW CREATE FUNCTION and PROCEDURE (zMySQLCatalogue.cpp).
class TMySQLConnection : public TServerDriverConnection
{
public:
    QVR_CLASS(TMySQLConnection)

    static constexpr int DefaultPort = 3306;

    TMySQLConnection();
    ~TMySQLConnection() override;

    // The driver's own texts only: every query kind of the frame gives the empty text.
    QString GetRevEngSQL(int QueryKind) override;
    std::unique_ptr<TDBQuery> CreateQuery() override;
    std::unique_ptr<TDBScript> CreateScript() override;
    void Connect() override;
    // Another session's locks, in this system's words.
    TWriteLocking WriteLocking() const override;
    bool IsTransientFailure(const QString &Message) const override;
    void SetLockWait(int Milliseconds) override;
    void Disconnect() override;
    // Base tables.
    void GetTableNames(QStringList &List, bool NamesOnly) override;
    void GetViewNames(QStringList &List, bool NamesOnly) override;
    // The stored procedures and functions of the database.
    void GetProcedureNames(QStringList &List, bool NamesOnly) override;
    void RevEngTables(TQVRDataDictionary *Dictionary) override;
    void RevEngRelationships(TQVRDataDictionary *Dictionary) override;
    QString ForeignKeyNamesSQL(const QString &Schema) const override;
    void RevEngModelTriggers(TQVRDataDictionary *Dictionary) override;
    void RevEngProcedures(TQVRDataDictionary *Dictionary) override;
    void RevEngViews(TQVRDataDictionary *Dictionary) override;
    // The database connected to: MySQL calls its databases schemas.
    QString RevEngSchemaName() override;
    // A string doubles its quote and its backslash; a name between backquotes its backquote.
    QString QuoteRevEngValue(const QString &Value, QChar Quote) override;

    // A table comment as the server shows it, without the notes old InnoDB versions add to it
    // ("InnoDB free: 3072 kB", the REFER clauses of its foreign keys).
    static QString CleanTableComment(const QString &Comment);
    // A view's CREATE text as SHOW CREATE VIEW gives it, without its definer and the clauses
    // that say what the server does by default (ALGORITHM=UNDEFINED, SQL SECURITY DEFINER), and
    // laid out one clause a line; an algorithm of its own and SQL SECURITY INVOKER stay, as they
    // change what the view does and whose rights it reads with. Literals and quoted names are
    // left as they are.
    static QString ViewCode(const QString &CreateText);
    // A routine's code from its CREATE text as SHOW CREATE FUNCTION or PROCEDURE gives it: its
    // definer left out (as a view's), the name placeholder in place of its name, the rest as the
    // server wrote it. A routine made under another session than the reading's (Session, what
    // differs) names that session ahead of it, since its text reads as it did only there. Empty
    // when the text has no routine head.
    static QString RoutineCode(const QString &CreateText, const TMySQLCodeSession &Session);

    // What the server holds for a table at the moment a rebuild asks, read with a fixed number of
    // statements whatever the size of the database.
    struct TTableFacts
    {
        // False where the connection has no catalogue text to ask with.
        bool Known = false;
        QString TableType;
        // The next value of the table's AUTO_INCREMENT counter; empty when it has none.
        QString AutoIncrement;
        // The connected user as the server writes a definer (user@host), and whether it may make
        // an object under another one.
        QString User;
        bool MaySetDefiner = false;
        TMySQLCodeSession Session;
        // From the CREATE text.
        QStringList Columns;
        QStringList InvisibleColumns;
        QStringList Keys;
        QHash<QString, QString> KeyOptions;
        QHash<QString, QString> KeyComments;
        QStringList Checks;
        QList<TMySQLForeignKey> ForeignKeys;
        QString Engine;
        QStringList Options;
        bool Partitioned = false;
        bool SystemVersioned = false;
        QStringList NotCarried;
        struct TTrigger
        {
            QString Name;
            QString Table;
            QString Definer;
            TMySQLCodeSession Session;
            QString Body;
        };
        // Every trigger of the database, in the order the server fires them.
        QList<TTrigger> Triggers;
        // A foreign key of another table that points at the table, with its columns' types: of
        // the table's own database, or of every database the connected user sees when asked so.
        struct TReference
        {
            QString Schema;
            QString Table;
            QString Name;
            QStringList Columns;
            QStringList ParentColumns;
            QStringList Types;
            QStringList Collations;
        };
        QList<TReference> References;
        // With Users asked for: the views and routines whose text names the table (Kind "view",
        // "procedure", "function"; Text null where the user may not read it), and the privileges
        // granted on the table and its columns ("SELECT to 'u'@'h'", "UPDATE (qty) to ...").
        struct TUser
        {
            QString Kind;
            QString Schema;
            QString Name;
            QString Text;
        };
        QList<TUser> Users;
        QStringList Grants;
    };
    TTableFacts ReadTableFacts(const QString &TableName, bool Users, bool Everywhere = false);
    // The foreign keys of a table, of the connection's database or of the one given.
    QList<TMySQLForeignKey> ReadForeignKeys(const QString &TableName, const QString &Schema = QString());
    // The type (as COLUMN_TYPE writes it) and the collation of each column of a table, by name.
    QHash<QString, std::pair<QString, QString>> ReadColumnTypes(const QString &TableName);

private:
    // What one reading of the catalogue keeps of the statements that give a whole database at
    // once (table status, column details) and of the CREATE texts of the tables read, so that
    // each is sent once.
    struct TCatalogueCache;
    std::unique_ptr<TCatalogueCache> FCache;

    TCatalogueCache &Cache();
    // An error of the reading that no exception brings.
    void LogReadError(const QString &Text);
    void ReadTableStatus(TQVREntity *Entity);
    void ReadColumns(TQVREntity *Entity);
    void ReadColumnClauses(TQVREntity *Entity);
    void ReadIndexes(TQVREntity *Entity);
    void ReadColumnDetails(TQVREntity *Entity);
    // The CREATE TABLE text of a table, sent for once per reading.
    QString CreateTableText(const QString &TableName);
    // Skips the steps that read INFORMATION_SCHEMA, which versions 3 and 4 do not have.
    bool HasInformationSchema() const;
    // The session of the reading, asked for once.
    const TMySQLCodeSession &ReaderSession();
};

class TMySQLQuery : public TNativeDriverQuery
{
public:
    QVR_CLASS(TMySQLQuery)
    using TNativeDriverQuery::TNativeDriverQuery;

    void SetFetchAll(bool Value) override;
    void CreateDataSet() override;
    // ":" and the column's parameter name, which is written between double quotes when it holds
    // a character no plain parameter name has; a GEOMETRY value is given as text.
    QString GetParamExpression(const TQVRAttribute *Column) override;
    QString GetInsertSQL(const TQVREntity *Table, const QList<TQVRAttribute *> &Columns) override;
    QString GetUpdateSQL(const TQVREntity *Table, const QList<TQVRAttribute *> &ValueColumns,
                         const QList<TQVRAttribute *> &KeyColumns, const QList<TQVRAttribute *> &NullKeyColumns) override;
    QString GetDeleteSQL(const TQVREntity *Table, const QList<TQVRAttribute *> &KeyColumns,
                         const QList<TQVRAttribute *> &NullKeyColumns) override;

    // A column's name as the row statements write it.
    QString ColumnText(const TQVRAttribute *Column) const;

private:
    QString KeyConditions(const QList<const TQVRAttribute *> &KeyColumns, const QList<TQVRAttribute *> &NullKeyColumns);
};

// Scripts as the mysql client reads them: "#", "-- " and block comments, strings with backslash
// escapes, backquoted names, DELIMITER lines and routine bodies.
class TMySQLScript : public TDBScript
{
public:
    QVR_CLASS(TMySQLScript)
    using TDBScript::TDBScript;

    // Every statement of the script as the mysql client sends it, in order; none is joined to
    // another.
    void SplitStatements() override;
    // Removes the comments the mysql client removes, by the connection's dialect: the executable
    // comments ("/*!", "/*M!") stay, as the server reads them.
    void Preprocess() override;
};

// The position after the string ('...', "...", with backslash escapes) or backquoted name that
// starts at From; From when none starts there.
qsizetype MySQLQuotedEnd(QStringView Text, qsizetype From);

// A statement to be run under a session of its own starts as MariaDB writes one: "SET STATEMENT
// sql_mode = '...', character_set_client = ..., collation_connection = ... FOR" and a line
// break, with what Session holds; empty when it holds nothing.
QString MySQLStatementPrefix(const TMySQLCodeSession &Session);
// The session such a statement names, with the statement after the prefix in Statement; an
// empty one, and the whole text in Statement, when it names none.
TMySQLCodeSession MySQLStatementSession(const QString &SQL, QString &Statement);
// What of the session an object was made under (Made) differs from the reader's: the character
// set only where Code reads the same in it as in the UTF-8 it is sent in.
TMySQLCodeSession MySQLCodeSession(const TMySQLCodeSession &Made, const TMySQLCodeSession &Reader, const QString &Code);

// Where the definer, the name and the table stand in the text of a CREATE TRIGGER statement
// (positions in the text, 0-based); Found is false when the text has no trigger head. A name is
// given without its quotes, with the quote it was written in (none for a plain word); a name
// placeholder ("%triggername%") stands as a name written so.
struct TMySQLTriggerHead
{
    struct TName
    {
        qsizetype Start = 0;
        qsizetype End = 0;
        QString Text;
        QChar Quote;
        bool Qualified = false;
    };
    bool Found = false;
    QString Definer; // user@host, its quotes gone; empty when the text names none
    TName Name;
    TName Table;
};
TMySQLTriggerHead MySQLTriggerHead(QStringView Text);
// A trigger's code from its CREATE TRIGGER statement as the server kept it: the name and the
// table, where they stand without their database, in name placeholders that keep how they were
// written (between backquotes "%triggername%" and "%quotedsimpletablename%", as plain words
// "%nonquotedsimpletriggername%" and "%nonquotedsimpletablename%"), so that the trigger follows
// its table to a new name and is made again with the text it had. Empty when the statement has
// no trigger head.
QString MySQLTriggerCode(const QString &Statement);

// MySQL keeps AUTO_INCREMENT only on a key column: the column gives it up while its primary key is
// dropped or changed and takes it back once the key is there again.
class TMySQLRestructure : public TDBRestructure
{
public:
    QVR_CLASS(TMySQLRestructure)
    using TDBRestructure::TDBRestructure;

    // A table's primary key is dropped by the table alone: the catalogue gives it no name of the
    // model's (the server names every one PRIMARY).
    bool DropPKConstraint(TQVRConstraint *Constraint) override;
    // A column's NOT NULL and default have no names on the server: they are dropped through
    // the column.
    bool DropNotNullConstraint(TQVRConstraint *Constraint) override;
    bool DropDefaultConstraint(TQVRConstraint *Constraint) override;
    bool BeforeDropPrimaryKey(TQVRConstraint *Constraint) override;
    bool ModifyKeyColumn(TQVRAttribute *Attribute) override;
    bool AfterAddPrimaryKey(TQVRConstraint *Constraint) override;
    // A routine, trigger or view whose code names the session it was made under is made with
    // the connection's session so, which is then as it was again.
    bool CreateProcedure(TQVRProcedure *Procedure) override;
    // A trigger read from the catalogue is made again with its text as the server kept it, its
    // definer in it; only a name that is no longer the trigger's or its table's is written anew.
    bool CreateTrigger(TQVRTrigger *Trigger) override;
    bool CreateView(TQVRView *View) override;
    // Refuses what a rebuild would not make again as it is (a partitioned or system-versioned
    // table, clauses no model object keeps, what the model read does not know of), objects of
    // the database that would break (views, triggers and routines that use the table or a
    // column that goes, foreign keys that cannot be made again), and whatever would fail once
    // the old table is gone: rows that break a key, check or foreign key made then, a type a
    // foreign key cannot take, a definer the connected user may not set, privileges left on an
    // old name.
    bool CheckRebuild(TQVREntity *NewEntity, TQVREntity *OldEntity, QString &Reason) override;
    TModelCompareOptions RebuildCompareOptions() const override;
    bool ColumnsUsedByName() const override;
    bool SameColumnName(const QString &First, const QString &Second) const override;
    // The copy first, under a name of its own, with its keys, checks, indexes and comment; then,
    // with the table, its copy, the tables its foreign keys point at, the tables whose keys point
    // at it (of any database) and the sequences its defaults read locked against other sessions
    // (waiting for them a bounded time): its foreign keys moved to the copy, the rows copied in
    // strict mode, the keys of other tables moved to the copy when the table gets a new name, its
    // triggers moved, the old table dropped (foreign key checks off, so that the keys of other
    // tables that point at it stay and take the copy once it has the table's name) and the copy
    // renamed. Nothing is left to make once the lock is given up. Whatever fails before the old
    // table is gone is taken back under the lock; after a lost connection what the server holds is
    // asked on a new one, and the rebuild is taken back or finished from there. A script does the
    // same in blocks whose handlers take back what their steps did, so that no client (one that
    // stops at an error or one that goes on) leaves the table changed after a failure.
    bool RebuildTable(TQVREntity *NewEntity, TQVREntity *OldEntity) override;
    // Nothing is logged of the statements a rebuild collects before it runs them.
    void Log(TProblemSeverity Level, TQVRNamedObject *Obj, const QString &Message) override;

private:
    struct TRebuildStep;
    struct TRebuildPlan;
    struct TRebuildProgress;
    // Set while a rebuild checks its table again under its lock: the rows are not probed (the
    // copy's keys meet them under the lock), and the facts the copy was made with stay.
    bool FRecheck = false;
    // Set while a rebuild collects the statements of its steps.
    bool FCapturing = false;
    // The statements made meanwhile, each as it would run on its own.
    QStringList Captured(const std::function<void()> &Make);
    TRebuildPlan MakeRebuildPlan(TQVREntity *NewEntity, TQVREntity *OldEntity, bool SameName, TTemporaryName &NewName,
                                 const QString &TempName);
    bool RunRebuildPlan(const TRebuildPlan &Plan, TQVREntity *NewEntity, TQVREntity *OldEntity, TTemporaryName &NewName,
                        const QString &TempName, bool OwnCounter);
    void WriteRebuildScript(const TRebuildPlan &Plan, TQVREntity *OldEntity);
    // Runs a step's statements in order up to the first that fails, and those it runs always.
    bool RunRebuildStep(const TRebuildStep &Step);
    // Takes back what a rebuild did while its old table stands, as the server holds it now: the
    // keys of other tables pointed at the table again, the copy dropped, the table's own keys and
    // triggers made again. On a new session (NewSession) the tables are locked first and each key
    // made again meets the rows; in the rebuild's own session they are locked already. What could
    // not be made again goes into Lacking; CopyLeft says the copy could not be dropped.
    void TakeBackRebuild(const TRebuildPlan &Plan, const TRebuildProgress &Progress, bool NewSession, QStringList &Lacking,
                         bool &CopyLeft);
    // After a connection lost on the way: what the server holds is asked on a new one, and the
    // rebuild is taken back (the old table stands) or finished (it is gone). True only when the
    // table stands rebuilt with everything it had.
    bool RecoverRebuild(const TRebuildPlan &Plan, const TRebuildProgress &Progress, const QString &Reason,
                        TQVREntity *NewEntity, TQVREntity *OldEntity, TTemporaryName &NewName);
    // What the rebuilt table lacks of its keys, indexes, foreign keys (its own and those of
    // other tables moved to it) and triggers, as the server holds it now.
    QStringList LackingAfterRebuild(const TRebuildPlan &Plan, const QString &TableName);
    // Makes the connection again after it was lost, once the server is done with the rebuild's
    // session (Session, its id), with the session the rebuild was checked under; false when the
    // server cannot be reached.
    bool ReconnectForRebuild(const QString &Session);
    // The table's options and AUTO_INCREMENT counter as the server had them when the rebuild was
    // checked.
    struct TRebuildFacts
    {
        bool Read = false;
        QString AutoIncrement;
        // The counter as the check under the rebuild's lock read it.
        QString AutoIncrementNow;
        QString Engine;
        QStringList Options;
        // The table's foreign keys, and those of other tables that point at it (of every
        // database where Everywhere is set).
        QList<TMySQLForeignKey> ForeignKeys;
        QList<TMySQLConnection::TTableFacts::TReference> References;
        bool Everywhere = false;
        // The session of the connection, which a new one takes after a lost connection so that
        // what is made on it reads as it would have.
        TMySQLCodeSession Session;
    };
    TRebuildFacts FRebuild;
    // The options the copy of a rebuild is made with: the new table's, and those the server has
    // and neither model names (a model made by hand, or read before they were read), with the
    // counter the server has unless the model changes it.
    QString RebuildTableOptions(TQVREntity *NewEntity, TQVREntity *OldEntity) const;
    // What the server noted about the rows a rebuild just copied (a value cut or rounded to fit),
    // as the reason to stop; empty when it noted nothing.
    QString CopyNote();
    // Runs a statement that may name the session it is to run under.
    bool ExecuteInSession(const QString &SQL, TQVRNamedObject *Obj);
    // The first column of the table's primary key that is an autonumber; none when the key is
    // not defined or has none.
    static TQVRAttribute *AutoNumberKeyColumn(TQVRConstraint *Constraint);
    // The constraint's drop template filled and run, with or without a name.
    bool DropUnnamed(TQVRConstraint *Constraint, const QString &Template);
    // ModifyColumn with the column's autonumber switched off for the statement only.
    bool ModifyWithoutAutoNumber(TQVRAttribute *Attribute);
};
