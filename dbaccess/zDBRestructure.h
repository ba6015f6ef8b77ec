#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

#include "zLogger.h"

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
    // could not be made again (the log says what).
    virtual bool RebuildTable(TQVREntity *NewEntity, TQVREntity *OldEntity);
    // A column a rebuild fills: the new table's column and the old table's column it takes the
    // rows from.
    struct TCopyColumn
    {
        TQVRAttribute *Target = nullptr;
        TQVRAttribute *Source = nullptr;
    };
    // The columns RebuildTable copies, in the new table's order: every column of the new table
    // that the old one has. A system whose server fills some columns itself leaves them out.
    virtual QList<TCopyColumn> RebuildCopyColumns(TQVREntity *NewEntity, TQVREntity *OldEntity);
    // The statement that copies the old table's rows into the new one (template SQLCopyData).
    QString CopyDataStatement(TQVREntity *NewEntity, TQVREntity *OldEntity);
    // Statements drivers need around a primary key; none in the base.
    virtual bool BeforeDropPrimaryKey(TQVRConstraint *Constraint);
    virtual bool ModifyKeyColumn(TQVRAttribute *Attribute);
    virtual bool AfterAddPrimaryKey(TQVRConstraint *Constraint);

    // Runs the statement (or collects it in script mode); false when there was none to run or
    // running it failed, which is logged as an error about the object: FailureText, when given,
    // followed by the message and the statement.
    bool ExecuteSQL(const QString &SQL, TQVRNamedObject *Obj, const QString &FailureText = QString());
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
    // Drops the foreign keys of other tables that point at the table (the key they point at
    // cannot go from under them), then the table's own constraints; each one dropped lands in
    // Dropped, with the mark it had in DroppedStates, for UndoRebuild and RemakeTableObjects.
    void DropTableKeys(TQVREntity *OldEntity, QList<TQVRConstraint *> &Dropped, QList<quint8> &DroppedStates);
    // Drops the old table, which takes its indexes and triggers along (an index that stands for
    // a key cannot be dropped by itself on every system); false when it is still there.
    bool DropOldTable(TQVREntity *OldEntity);
    // Once the copy holds the rows under the table's name: its constraints, indexes, the foreign
    // keys dropped on the way (both ways, as the new model has them), its triggers and the
    // comments the copy's statement did not write. False, with an error that says so, when one
    // of them could not be made.
    bool RemakeTableObjects(TQVREntity *NewEntity, TQVREntity *OldEntity, const QList<TQVRConstraint *> &Dropped);
    // Runs steps that UndoRebuild can take back; false when they report a failure or raise (the
    // error is in the log then, about Obj when nothing logged it before).
    bool RunUndoableSteps(TQVRNamedObject *Obj, const std::function<bool()> &Steps);

private:
    void CollectRelationships(TQVRNamedObjectsList &Result, const TCompareList *CompareList,
                              TQVRDataDictionary *Model, TQVRDataDictionary *Other, int FirstMark, int SecondMark);
    bool RunAddAction(TQVRDatabaseObject *Obj);
    bool RunDropAction(TQVRDatabaseObject *Obj);
    bool RunCommentAction(TQVRDatabaseObject *Obj);
    // Writes the object's comment, whatever the old model says of it.
    void WriteComment(TQVRDatabaseObject *Obj);
};
