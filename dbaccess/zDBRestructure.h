#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

#include "zLogger.h"
#include "zModelCompare.h"

class TDBConnection;
class TQVRAttribute;
class TQVRCompareItem;
class TQVRConstraint;
class TQVRDataDictionary;
class TQVRDatabaseObject;
class TQVRDatabaseSettings;
class TQVRDomain;
class TQVREntity;
class TQVRIndex;
struct TQVRPlaceholderValue;
class TQVRProcedure;
class TQVRSequence;
class TQVRSettingsList;
class TQVRTemplateFiller;
class TQVRTrigger;
class TQVRView;

// Turns model objects into DDL through the templates of the connection's definition and runs
// each statement on the connection, or, in script mode, collects it into Script. One virtual
// operation per DDL action fills its template; drivers override the actions their system does
// differently. Above them sit the dispatchers by object kind, the rebuild of a table that
// cannot be altered in place, and the collection of the relationships a change forces to drop
// and create again. Every statement run and every problem met is logged.
class TDBRestructure : public TQVRLogger
{
public:
    QVR_CLASS(TDBRestructure)

    // The outcome of comparing two models, object by object; none means "generate everything".
    using TCompareList = QList<TQVRCompareItem *>;

    explicit TDBRestructure(TDBConnection *Connection);
    ~TDBRestructure() override;

    bool ScriptMode = false;
    // The caption of each restructuring step, by step key.
    const std::unique_ptr<TQVRSettingsList> StepCaptions;
    // Bound to the connection's definition.
    const std::unique_ptr<TQVRTemplateFiller> TemplateFiller;
    // The statements, and the comments of LogText, collected in script mode.
    QStringList Script;
    // Not owned.
    TDBConnection *Connection = nullptr;
    // The model the database is to be brought to, and the model of the database as it is (none
    // when generating from scratch); neither is owned.
    TQVRDataDictionary *NewModel = nullptr;
    TQVRDataDictionary *OldModel = nullptr;
    const std::unique_ptr<TQVRSettingsList> Options;
    // AddObject leaves out tables, domains, views, sequences and procedures that are not Selected.
    bool SelectedObjectsOnly = false;
    // LogText also writes its text into Script, as a comment.
    bool CommentsToScript = true;
    // ExecuteSQL first removes a trailing statement terminator.
    bool StripTerminator = false;
    // How long, in seconds, a rebuild waits for a table that another session holds before it
    // gives up with the table unchanged; a shorter wait the session has set stays.
    int RebuildLockWait = 30;

    virtual void CollectRelationshipsToDrop(TQVRNamedObjectsList &Result, const TCompareList *CompareList);
    virtual void CollectRelationshipsToAdd(TQVRNamedObjectsList &Result, const TCompareList *CompareList);
    // Each fills its template for the object and hands it to ExecuteSQL: true when a statement
    // was run or collected.
    virtual bool CreateTable(TQVREntity *Entity);
    virtual bool AddColumn(TQVRAttribute *Attribute);
    virtual bool CreateIndex(TQVRIndex *Index);
    virtual bool CreateDomain(TQVRDomain *Domain);
    virtual bool CreateTrigger(TQVRTrigger *Trigger);
    virtual bool CreateView(TQVRView *View);
    virtual bool CreateSequence(TQVRSequence *Sequence);
    virtual bool CreateProcedure(TQVRProcedure *Procedure);
    virtual bool AddPKConstraint(TQVRConstraint *Constraint);
    virtual bool AddFKConstraint(TQVRConstraint *Constraint);
    virtual bool AddNotNullConstraint(TQVRConstraint *Constraint);
    virtual bool AddUniqueConstraint(TQVRConstraint *Constraint);
    virtual bool AddCheckConstraint(TQVRConstraint *Constraint);
    virtual bool AddDefaultConstraint(TQVRConstraint *Constraint);
    virtual bool AddTableComment(TQVREntity *Entity);
    virtual bool AddColumnComment(TQVRAttribute *Attribute);
    virtual bool AddViewComment(TQVRView *View);
    virtual bool AddProcedureComment(TQVRProcedure *Procedure);
    virtual bool AddSequenceComment(TQVRSequence *Sequence);
    virtual bool DropTable(TQVREntity *Entity);
    // Fills the given template; an unnamed constraint is dropped only when the template drops
    // the name with the optional part that closes behind it.
    virtual bool DropConstraint(TQVRConstraint *Constraint, const QString &Template);
    virtual bool DropPKConstraint(TQVRConstraint *Constraint);
    virtual bool DropFKConstraint(TQVRConstraint *Constraint);
    virtual bool DropNotNullConstraint(TQVRConstraint *Constraint);
    virtual bool DropUniqueConstraint(TQVRConstraint *Constraint);
    virtual bool DropCheckConstraint(TQVRConstraint *Constraint);
    virtual bool DropDefaultConstraint(TQVRConstraint *Constraint);
    virtual bool DropIndex(TQVRIndex *Index);
    virtual bool DropColumn(TQVRAttribute *Attribute);
    virtual bool DropDomain(TQVRDomain *Domain);
    virtual bool DropTrigger(TQVRTrigger *Trigger);
    virtual bool DropView(TQVRView *View);
    virtual bool DropSequence(TQVRSequence *Sequence);
    virtual bool DropProcedure(TQVRProcedure *Procedure);
    virtual bool DropTableComment(TQVREntity *Entity);
    virtual bool DropColumnComment(TQVRAttribute *Attribute);
    virtual bool ModifyColumn(TQVRAttribute *Attribute);
    virtual bool ModifyColumnDataType(TQVRAttribute *Attribute);
    virtual bool ModifyColumnPosition(TQVRAttribute *Attribute);
    virtual bool ModifyTableComment(TQVREntity *Entity);
    virtual bool ModifyColumnComment(TQVRAttribute *Attribute);
    virtual bool ModifyViewComment(TQVRView *View);
    virtual bool ModifyProcedureComment(TQVRProcedure *Procedure);
    virtual bool ModifySequenceComment(TQVRSequence *Sequence);
    virtual bool RenameTable(TQVREntity *Entity);
    virtual bool RenameColumn(TQVRAttribute *Attribute);
    // Drivers make an empty database file or catalog.
    virtual bool CreateDatabase();
    virtual bool TableNeedsRebuild(TQVREntity *NewEntity, TQVREntity *OldEntity);
    virtual bool CanCopyIdentityValues(TQVREntity *NewEntity, TQVREntity *OldEntity);
    virtual bool BeforeInsertData(TQVREntity *Entity);
    virtual bool AfterInsertData(TQVREntity *Entity);
    // Makes the new table as a copy that takes over the old table's rows, then drops the old
    // table and makes again what hung on it: keys, checks, indexes, the foreign keys both ways,
    // triggers and comments. False, with the old table as it was, when the copy cannot be made
    // or filled or the old table cannot be dropped; false too when, the rows moved, something
    // could not be made again. Whatever failed, the last message says which statement failed and
    // what state the table is in; with ContinueOnError off that message is raised at the end.
    // In script mode the marks of the models are left as they were found: nothing changed in the
    // database, and a later call must not take the script's work for done.
    virtual bool RebuildTable(TQVREntity *NewEntity, TQVREntity *OldEntity);
    // Asked before a rebuild's first statement: false, with Reason saying what (a sentence that
    // names the table and what it holds), when the rebuild would lose or break something the table
    // or the database has: what the system's rebuild cannot carry over, what changed since the
    // model was read, or objects that depend on what changes. The rebuild then stops with the
    // table unchanged.
    // The base refuses when the table, as the database holds it now, is not as the old model has
    // it (ChangedSinceRead); drivers ask that first.
    virtual bool CheckRebuild(TQVREntity *NewEntity, TQVREntity *OldEntity, QString &Reason);
    // Reads the table as the database holds it now with the connection's own catalogue reading
    // and compares it with the old model's table: the refusal that names what differs, empty when
    // they are alike. A script is checked against the database it is written with; without a
    // database nothing is read.
    QString ChangedSinceRead(TQVREntity *OldEntity);
    // The foreign keys that the database and the old model do not hold alike, by name, as the
    // comparison words them: the table's own, and those of other tables that point at it (the
    // old model's other tables hold the model's); none where the system's names of them are not
    // known.
    QStringList ForeignKeysChangedSinceRead(TQVREntity *OldEntity);
    // What that comparison leaves aside: what the system's reader does not give, or not the same
    // way each time, and what a driver's own check answers for. A value another client emptied
    // counts like any other, since the rebuild would put it back. The base leaves the foreign keys
    // to the checks of what depends on the table, the table being read alone.
    virtual TModelCompareOptions RebuildCompareOptions() const;
    // The sentence of a refusal for what depends on the table in a way the rebuild would break
    // ("view v and procedure p"), and the reason of a refusal made of such sentences, which
    // sends the user to the database's own tools; empty without any.
    static QString DependentsSentence(const TQVREntity *Table, const QStringList &Dependents);
    static QString RefusalReason(const QStringList &Sentences);
    // What a rebuild changes of the names others may use: the table's (or its schema's), and
    // the old names of the columns it drops or renames (the columns of the old table whose
    // counterpart is gone, or named otherwise). Where the system's views, triggers and keys name
    // a column by its name (ColumnsUsedByName), a name is lost only when no column of the new
    // table has it, as the system compares column names (SameColumnName).
    struct TRenames
    {
        bool Table = false;
        QStringList DroppedColumns;
        QStringList RenamedColumns;
    };
    TRenames RebuildRenames(TQVREntity *NewEntity, TQVREntity *OldEntity) const;
    // Whether what uses a column of the table finds it by its name (SQLite, MariaDB) rather than
    // by the column itself. False in the base.
    virtual bool ColumnsUsedByName() const;
    // Whether the system takes the two for the same column name: in the base, when they differ
    // in the letter case of ASCII letters only, as SQLite has it.
    virtual bool SameColumnName(const QString &First, const QString &Second) const;
    // A column a rebuild fills: the new table's column and the old table's column it takes the
    // rows from.
    struct TCopyColumn
    {
        TQVRAttribute *Target = nullptr;
        TQVRAttribute *Source = nullptr;
        // Written in place of the columns' names where a system copies what the model has no
        // column for (SQLite's rowid); Target and Source are then none.
        QString TargetText, SourceText;
    };
    // The columns RebuildTable copies, in the new table's order: every column of the new table
    // that the old one has, but those the server computes. A system whose server fills other
    // columns itself leaves them out too.
    virtual QList<TCopyColumn> RebuildCopyColumns(TQVREntity *NewEntity, TQVREntity *OldEntity);
    // The statement that copies the old table's rows into the new one (template SQLCopyData).
    QString CopyDataStatement(TQVREntity *NewEntity, TQVREntity *OldEntity);
    // What a system's rebuild needs beyond the base's steps: before the copy is made, while the
    // old table is whole, and once the copy holds the rows under the table's name with its
    // keys, indexes and triggers. True in the base; false (the failure logged) stops the rebuild.
    virtual bool BeforeRebuildCopy(TQVREntity *NewEntity, TQVREntity *OldEntity);
    // The rebuild's first step. A system whose statements would otherwise wait without end for a
    // table another session holds bounds that wait by RebuildLockWait; one that can keep every
    // other session off the table until the rebuild ends takes it here and compares it with the
    // old model again, which closes the time between the check and the first change. True in
    // the base.
    virtual bool HoldRebuildTable(TQVREntity *OldEntity);
    virtual bool AfterRebuild(TQVREntity *NewEntity, TQVREntity *OldEntity);
    // Statements drivers need around a primary key; none in the base.
    virtual bool BeforeDropPrimaryKey(TQVRConstraint *Constraint);
    virtual bool ModifyKeyColumn(TQVRAttribute *Attribute);
    virtual bool AfterAddPrimaryKey(TQVRConstraint *Constraint);

    // Runs the statement (or collects it in script mode); false when there was none to run or
    // running it failed, which is logged as an error about the object: FailureText, when given,
    // followed by the message and the statement.
    bool ExecuteSQL(const QString &SQL, TQVRNamedObject *Obj, const QString &FailureText = QString());
    // The lines of Script from From on that hold the statements ExecuteSQL collected there: each
    // follows an empty line of its own; the other lines are comments.
    QList<qsizetype> ScriptStatementLines(qsizetype From) const;
    // An informational text for the log and, as a comment, for the script.
    void LogText(const QString &Text);
    // Generate an object by its kind, each once; failures are logged, never raised (unless the
    // logger raises errors).
    void AddObject(TQVRDatabaseObject *Obj);
    void DropObject(TQVRDatabaseObject *Obj);
    void DropObjects(const TQVRNamedObjectsList &List);
    void CommentObject(TQVRDatabaseObject *Obj);
    bool AddConstraintByKind(TQVRConstraint *Constraint);
    bool DropConstraintByKind(TQVRConstraint *Constraint);
    bool IsObjectSkipped(TQVRDatabaseObject *Obj, const TCompareList *CompareList) const;
    // The connection's definition.
    TQVRDatabaseSettings *DatabaseSettings() const;
    // The caption of a step, its placeholders filled for the table or domain it is about.
    QString StepCaption(const QString &Key, TQVRDatabaseObject *Obj);

protected:
    // Gives a model object another name (and schema) until it is restored or goes out of scope.
    // The fields are set directly: a name taken for the time of one rebuild is no change of the
    // model that its listeners should hear of.
    class TTemporaryName
    {
    public:
        explicit TTemporaryName(TQVRDatabaseObject *Obj);
        ~TTemporaryName();
        TTemporaryName(const TTemporaryName &) = delete;
        TTemporaryName &operator=(const TTemporaryName &) = delete;

        void Set(const QString &Name, const QString &Schema);
        void Restore();

    private:
        TQVRDatabaseObject *FObj;
        QString FName;
        QString FSchema;
        bool FUseTemplate;
        bool FActive = false;
    };

    // The generation and comment marks of model objects, to be put back as they were.
    class TMarks
    {
    public:
        // The table's own marks and those of its columns, indexes, triggers and constraints.
        void TakeTable(TQVREntity *Entity);
        void Take(TQVRDatabaseObject *Obj);
        void Restore() const;

    private:
        struct TMark
        {
            TQVRDatabaseObject *Object;
            quint8 Generation;
            quint8 Comment;
        };
        QList<TMark> FMarks;
    };

    // Whether a template of the definition yields a statement: not empty, not blank and not
    // marked unsupported ("*").
    static bool MakesStatement(const QString &Template);
    // The filler, seeing the current old model.
    TQVRTemplateFiller &Filler();
    const TQVRDatabaseSettings &Settings() const;
    // Puts the old table back as it was when a rebuild stops before the old table is gone: the
    // copy, when it was made, is dropped, and the constraints dropped before (with the marks
    // they had) are made again, the foreign keys last. The old table's indexes and triggers were
    // never touched.
    virtual void UndoRebuild(TQVREntity *NewEntity, bool CopyCreated, const QList<TQVRConstraint *> &Dropped,
                             const QList<quint8> &DroppedStates);
    // The steps of a rebuild that drivers with a rebuild of their own share.
    // Runs the steps of one rebuild from its start to its answer: every failure is logged and
    // answered before an error may stop the caller (with ContinueOnError off, the last message
    // of a failed rebuild is raised at the end), and in script mode, or when the rebuild was
    // undone, the marks of both tables are put back as they were.
    bool RunRebuild(TQVREntity *NewEntity, TQVREntity *OldEntity, const std::function<bool()> &Steps);
    // A system whose DDL takes part in transactions makes a rebuild one transaction: whatever
    // step fails, before or after the old table is gone, all of it is taken back at once, and a
    // script begins and ends the transaction itself (the definition's SQLStartTransAction and
    // SQLEndTransAction). Off in the base, where a failed rebuild undoes its own steps as far as
    // the old table is still there.
    virtual bool RebuildsInOneTransaction() const;
    // Inside a transaction its caller holds, such a rebuild takes back only its own work, to a
    // savepoint: the statements that set it, go back to it and let it go (none where the system
    // lets it go with the transaction). Without them, a rebuild inside a transaction is refused.
    struct TSavepointStatements
    {
        QString Set;
        QString RollbackTo;
        QString Release;
    };
    virtual TSavepointStatements RebuildSavepoint() const;
    // Logs how a rebuild ended when it failed: the reason, the state it left the table in and
    // the statement that failed first. False.
    bool StopRebuild(TQVREntity *OldEntity, const QString &Reason, const QString &State);
    // A rebuild's last message names the statement that failed first since the rebuild began.
    void ForgetFailedStatement()
    {
        FFailedStatement.clear();
        FFailedHeld = false;
    }
    // "Rebuilding table ... stopped: " with the reason, the state and the statement that failed
    // first since the rebuild began.
    QString RebuildStopText(const TQVREntity *OldEntity, const QString &Reason, const QString &State) const;
    // The state a rebuild in one transaction leaves when the connection is lost: before its
    // commit, when the server takes the transaction back; during it, when nobody knows.
    static QString LostAndTakenBackState();
    static QString LostWhileCommittingState();
    // The log's last word on a failed rebuild; a driver that takes the whole rebuild back
    // itself says so instead.
    virtual void RebuildStopped(TQVREntity *OldEntity, const QString &Reason, const QString &State);
    // Undoes what a rebuild did before the old table was gone (UndoRebuild), then stops it
    // with the reason and the state that leaves. When the connection was lost on the way, the
    // last statement may have taken effect or not: what the server holds is asked first (on a
    // new connection), and nothing is undone unless the old table is still there, so that a
    // copy that may hold the only rows is never dropped; the state names where the rows are.
    // False.
    bool UndoAndStopRebuild(TQVREntity *NewEntity, TQVREntity *OldEntity, bool CopyCreated,
                            const QList<TQVRConstraint *> &Dropped, const QList<quint8> &DroppedStates,
                            const QString &Reason);
    // Drops the foreign keys that depend on the table's keys first: those of other tables that
    // point at it and the table's own (one may point at the table itself), then the table's
    // other constraints; each one dropped lands in Dropped, with the mark it had in
    // DroppedStates, for UndoRebuild and RemakeTableObjects. False when a drop failed.
    bool DropTableKeys(TQVREntity *OldEntity, QList<TQVRConstraint *> &Dropped, QList<quint8> &DroppedStates);
    // Drops the keys in their order, as DropTableKeys does; false when a drop failed.
    bool DropRebuildKeys(const QList<TQVRConstraint *> &Keys, QList<TQVRConstraint *> &Dropped, QList<quint8> &DroppedStates);
    // The copy of a rebuild (template SQLCreateTempTable): it has every constraint the new table
    // has, whatever their Selected flag says. CopyNames, when given, are the values of the
    // table's name placeholders in the statement, while what the copy holds (a foreign key of
    // the table to itself) names the table as the new table is named.
    bool CreateRebuildCopy(TQVREntity *NewEntity, const QList<TQVRPlaceholderValue> &CopyNames);
    // Fills the copy with the old table's rows, with the statements a system needs around the
    // copy; false when one of them failed.
    bool CopyRebuildRows(TQVREntity *NewEntity, TQVREntity *OldEntity);
    // The copy made under the new table's name (CreateRebuildCopy) and filled with the old
    // table's rows: Created says whether it was made, Failure what failed.
    bool MakeFilledCopy(TQVREntity *NewEntity, TQVREntity *OldEntity, bool &Created, QString &Failure);
    // The copy, made under TempName while NewName held it there, takes the table's name: the
    // old table is gone. False, with the state that leaves, when it could not be renamed.
    bool RenameRebuildCopy(TQVREntity *NewEntity, TQVREntity *OldEntity, TTemporaryName &NewName, const QString &TempName);
    // Drops the old table, which takes its indexes and triggers along (an index that stands for
    // a key cannot be dropped by itself on every system); false when it is still there.
    bool DropOldTable(TQVREntity *OldEntity);
    // Once the copy holds the rows under the table's name: its constraints, indexes, the foreign
    // keys dropped on the way (both ways, as the new model has them), its triggers and the
    // comments the copy's statement did not write. False, with an error that names the first
    // one and the statement that failed, when one of them could not be made. TriggersMade: the
    // system's rebuild made the triggers on the copy already.
    bool RemakeTableObjects(TQVREntity *NewEntity, TQVREntity *OldEntity, const QList<TQVRConstraint *> &Dropped,
                            bool TriggersMade = false);
    // The state a rebuild leaves when the copy holds the rows but lacks some of what the table had.
    static QString RemadePartlyState(const TQVREntity *NewEntity);
    // What the server holds of a table now, asked on the connection, which is made again when
    // the server ended it: tsHeld, tsMissing, or tsUnknown when the server could not be asked.
    enum TTableOnServer { tsHeld, tsMissing, tsUnknown };
    TTableOnServer TableOnServer(const TQVREntity *Entity);
    // Runs steps that UndoRebuild can take back; false when they report a failure or raise (the
    // error is in the log then, about Obj when nothing logged it before).
    bool RunUndoableSteps(TQVRNamedObject *Obj, const std::function<bool()> &Steps);
    // The foreign keys of the other tables of the table's model that point at it, each with its
    // columns filled in by its own table's list, as the table's own keys are.
    static QList<TQVRConstraint *> ReferringKeys(TQVREntity *Entity);

private:
    // The statement that failed first since a rebuild began, for its last message.
    QString FFailedStatement;
    // That statement failed because another session held what it needed past the wait.
    bool FFailedHeld = false;
    // While a rebuild runs in one transaction: a failed statement has spoilt the transaction,
    // so nothing more is sent, and the first reason to stop waits for the rollback.
    bool FInRebuildTransaction = false;
    QString FTransactionStopReason;
    // The rebuild's transaction is a savepoint in its caller's.
    bool FRebuildSavepoint = false;
    // Begin, make final or take back the transaction of a rebuild on the connection.
    void StartRebuildTransaction();
    void EndRebuildTransaction(bool Commit);
    bool RunRebuildTransaction(TQVREntity *NewEntity, TQVREntity *OldEntity, const std::function<bool()> &Steps);
    // The last message of a failed rebuild, raised at its end with ContinueOnError off.
    QString FRebuildStop;
    bool FRebuildUndone = false;
    void CollectRelationships(TQVRNamedObjectsList &Result, const TCompareList *CompareList,
                              TQVRDataDictionary *Model, TQVRDataDictionary *Other, int FirstMark, int SecondMark);
    bool RunAddAction(TQVRDatabaseObject *Obj);
    bool RunDropAction(TQVRDatabaseObject *Obj);
    bool RunCommentAction(TQVRDatabaseObject *Obj);
    // Writes the object's comment, whatever the old model says of it.
    void WriteComment(TQVRDatabaseObject *Obj);
};
