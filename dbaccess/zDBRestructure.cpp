/*
 * Turns model objects into DDL by filling the connection's settings templates through a
 * TQVRTemplateFiller, then running each statement through ExecuteSQL or appending it to Script.
 * Template operations such as CreateTable and DropIndex each fill one template. AddObject,
 * DropObject and CommentObject pick an operation by object kind and record progress in
 * GenerationState (2 added, 1 dropped) and CommentState (2 written). RebuildTable replaces a table
 * through a copy: RunRebuild first checks that the database still matches the old model, then the
 * steps drop the keys, create and fill the copy, drop the old table, rename the copy and make its
 * constraints, indexes, triggers and comments again. A failure before the old table is gone is
 * undone; any failure ends with a text in FRebuildStop. Virtual hooks with neutral defaults let a
 * subclass adapt the steps to one database system.
 */
#include "zDBRestructure.h"

#include "zAttribute.h"
#include "zConstraint.h"
#include "zDBConnection.h"
#include "zDDLUtils.h"
#include "zDataDictionary.h"
#include "zDatabaseSettings.h"
#include "zDatatype.h"
#include "zDomain.h"
#include "zEntity.h"
#include "zIDMatcher.h"
#include "zIndex.h"
#include "zNativeDB.h"
#include "zProcedure.h"
#include "zQVRException.h"
#include "zRelationship.h"
#include "zSQLUtils.h"
#include "zSequence.h"
#include "zSettingsList.h"
#include "zStringUtils.h"
#include "zTrigger.h"
#include "zView.h"

#include <QScopeGuard>

#include <algorithm>

QVR_CLASS_IMPL(TDBRestructure, TQVRLogger)

namespace {

// Separates a log text from the SQL or error text it reports.
const QString LineBreak = QStringLiteral("\r\n");

// Step keys and their captions, in the order a caller meets them.
const char *const StepCaptionTable[][2] = {
    {"ADDSEQUENCES", "Add sequences"},
    {"ADDRULES", "Add rules"},
    {"ADDPROCEDURES", "Add procedures"},
    {"ADDVIEWS", "Add views"},
    {"ADDTRIGGERS", "Add triggers"},
    {"ADDDOMAINS", "Add domains"},
    {"ADDTABLES", "Add tables"},
    {"ADDFOREIGNKEYCONSTRAINTS", "Add foreign key constraints"},
    {"DROPSEQUENCES", "Drop sequences"},
    {"DROPRULES", "Drop rules"},
    {"DROPPROCEDURES", "Drop procedures"},
    {"DROPVIEWS", "Drop views"},
    {"DROPTRIGGERS", "Drop triggers"},
    {"DROPDOMAINS", "Drop domains"},
    {"DROPTABLES", "Drop tables"},
    {"DROPFOREIGNKEYCONSTRAINTS", "Drop foreign key constraints"},
    {"DROPCONSTRAINTS", "Drop constraints"},
    {"DROPINDEXES", "Drop indexes"},
    {"REPAIRSEQUENCES", "Repair/add sequences"},
    {"REPAIRRULES", "Repair/add rules"},
    {"REPAIRPROCEDURES", "Repair/add procedures"},
    {"REPAIRVIEWS", "Repair/add views"},
    {"REPAIRTRIGGERS", "Repair/add triggers"},
    {"REPAIRDOMAINS", "Repair/add domains"},
    {"REPAIRTABLES", "Repair/add tables"},
    {"REPAIRFOREIGNKEYCONSTRAINTS", "Repair/add foreign key constraints"},
    {"ALTERTABLE", "Alter table \"%nonquotedqualifiedtablename%\""},
    {"ADDTABLE", "Add table \"%nonquotedqualifiedtablename%\""},
    {"DROPTABLE", "Drop table \"%nonquotedqualifiedtablename%\""},
    {"DROPANDRECREATETABLE", "Drop and recreate table \"%nonquotedqualifiedtablename%\""},
    {"ALTERDOMAIN", "Alter domain \"%nonquotedqualifieddomainname%\""},
};

// An unnamed constraint can only be dropped by a template whose name placeholder closes an
// optional part, which the filler drops with the empty name.
const char *const OptionalConstraintNames[] = {
    "%quotedqualifiedconstraintname%}", "%nonquotedqualifiedconstraintname%}", "%quotedsimpleconstraintname%}",
    "%nonquotedsimpleconstraintname%}", "%constraintname%}",
};

// The kind's description with its first letter in upper case ("Table", "Sequence/generator").
QString KindCaption(const TQVRDatabaseObject *Obj, bool Capitalized)
{
    // A Kind at or beyond ObjectKindCount reads okNone's entry instead of indexing past KindDescs.
    // With Capitalized false, the text is returned as the table has it.
    QString Text = QLatin1String(KindDescs[Obj->Kind < ObjectKindCount ? Obj->Kind : okNone]);
    if (Capitalized && !Text.isEmpty())
        Text[0] = UpCase(Text[0]);
    return Text;
}

QString Quoted(const QString &Name)
{
    // Used only to build log and stop texts; it does not escape quotes inside the name.
    return QLatin1Char('"') + Name + QLatin1Char('"');
}

// A copy of a working list that the fill routines may refill while we walk it.
template <class T>
QList<T *> Snapshot(const TQVRNamedObjectsList &List)
{
    QList<T *> Items;
    // Objects of other types are left out, so a mixed list yields only the items of type T.
    for (TQVRNamedObject *O : List)
        if (auto *Item = dynamic_cast<T *>(O))
            Items.append(Item);
    return Items;
}

// Makes every error of the logger a logged result instead of an exception for as long as it lives.
class TContinueOnError
{
public:
    // The flag found is restored in the destructor, also when an exception unwinds, so nested
    // guards each put back the value they found.
    explicit TContinueOnError(TQVRLogger &Logger) : FLogger(Logger), FSaved(Logger.ContinueOnError)
    {
        Logger.ContinueOnError = true;
    }
    ~TContinueOnError() { FLogger.ContinueOnError = FSaved; }
    TContinueOnError(const TContinueOnError &) = delete;
    TContinueOnError &operator=(const TContinueOnError &) = delete;

private:
    TQVRLogger &FLogger;
    bool FSaved;
};

} // namespace

QList<TQVRConstraint *> TDBRestructure::ReferringKeys(TQVREntity *Entity)
{
    // Collects the foreign keys of other tables that point at Entity, found through the
    // relationships of its model. Self-references are left out, and so is a relationship whose key
    // is no longer among its child's foreign keys. An entity not owned by a data dictionary has
    // none.
    QList<TQVRConstraint *> Keys;
    const auto *Model = dynamic_cast<const TQVRDataDictionary *>(Entity->Owner);
    if (!Model)
        return Keys;
    TQVRNamedObjectsList Relationships;
    Model->GetRelationships(Relationships);
    for (TQVRRelationship *R : Snapshot<TQVRRelationship>(Relationships)) {
        TQVREntity *Child = R->GetChildEntity();
        if (R->GetParentEntity() == Entity && Child && Child != Entity
            && Child->GetForeignKeyConstraints()->IndexOf(R->FKConstraint.get()) >= 0)
            Keys.append(R->FKConstraint.get());
    }
    return Keys;
}

TDBRestructure::TDBRestructure(TDBConnection *Connection)
    : StepCaptions(std::make_unique<TQVRSettingsList>()),
      TemplateFiller(std::make_unique<TQVRTemplateFiller>()),
      Connection(Connection),
      Options(std::make_unique<TQVRSettingsList>())
{
    // The captions are stored by key, so StepCaption reads whatever a caller has put under a key
    // since.
    for (const auto &Step : StepCaptionTable)
        StepCaptions->SetValue(QLatin1String(Step[0]), QLatin1String(Step[1]));
    // Without a connection the filler gets no settings; Settings() then falls back to
    // DefaultDatabaseSettings for the templates.
    TemplateFiller->DatabaseSettings = Connection ? Connection->DatabaseSettings.get() : nullptr;
    Options->SetValue(QStringLiteral("FrdCreateDB"), QStringLiteral("1"));
}

TDBRestructure::~TDBRestructure() = default;

TQVRDatabaseSettings *TDBRestructure::DatabaseSettings() const
{
    return Connection ? Connection->DatabaseSettings.get() : nullptr;
}

const TQVRDatabaseSettings &TDBRestructure::Settings() const
{
    const TQVRDatabaseSettings *S = DatabaseSettings();
    // Every template operation reads its template here, so without a connection they all use the
    // default settings.
    return S ? *S : DefaultDatabaseSettings();
}

TQVRTemplateFiller &TDBRestructure::Filler()
{
    // OldModel can be set after construction, so it is copied into the filler on every use rather
    // than once.
    TemplateFiller->OldModel = OldModel;
    return *TemplateFiller;
}

QString TDBRestructure::StepCaption(const QString &Key, TQVRDatabaseObject *Obj)
{
    const QString Caption = StepCaptions->GetValue(Key);
    // Placeholders such as %nonquotedqualifiedtablename% are filled only for tables and domains;
    // any other object, or null, gets the caption unfilled.
    if (auto *Entity = dynamic_cast<TQVREntity *>(Obj))
        return Filler().FillTable(Entity, Caption);
    if (auto *Domain = dynamic_cast<TQVRDomain *>(Obj))
        return Filler().FillDomain(Domain, Caption);
    return Caption;
}

bool TDBRestructure::ExecuteSQL(const QString &SQL, TQVRNamedObject *Obj, const QString &FailureText)
{
    // A text starting with '*' counts as no statement, the same rule MakesStatement applies to
    // templates; nothing runs and the answer is false.
    if (SQL.startsWith(QLatin1Char('*')))
        return false;
    const QString Text = StripTerminator ? RemoveTrailingTerminator(SQL, Settings().TERMINATOR) : SQL;
    // A template that fills to blanks, for instance one that is empty for this system, runs
    // nothing and answers false.
    if (Text.trimmed().isEmpty())
        return false;
    // Each scripted statement is preceded by an empty entry; ScriptStatementLines finds statement
    // starts by these markers.
    if (ScriptMode) {
        Script.append(QString());
        Script.append(Text);
        return true;
    }
    // The server ignores every statement after a failed one until the transaction ends.
    if (FInRebuildTransaction && !FFailedStatement.isEmpty())
        return false;
    try {
        if (!Connection)
            throw EQVRException(QStringLiteral("The restructure object has no connection."));
        Connection->ExecSQL(Text);
    } catch (const std::exception &E) {
        // Only the first failure is kept, because the ones after it in a transaction follow from
        // it. FFailedHeld records whether the connection judges the failure transient, which
        // RebuildStopText turns into the hint about another session holding the table.
        if (FFailedStatement.isEmpty()) {
            FFailedStatement = Text;
            FFailedHeld = Connection && Connection->IsTransientFailure(ExceptionText(E));
        }
        Log(psError, Obj, FailureText + ExceptionText(E) + LineBreak + Text);
        return false;
    }
    Log(psInfo, Obj, QStringLiteral("SQL executed: ") + LineBreak + Text);
    return true;
}

QList<qsizetype> TDBRestructure::ScriptStatementLines(qsizetype From) const
{
    QList<qsizetype> lines;
    // Example: Script ["", "A", "", "B"] from 0 gives [1, 3]. An empty entry at the very end names
    // no statement and is not counted.
    for (qsizetype i = From; i + 1 < Script.size(); ++i)
        if (Script.at(i).isEmpty())
            lines.append(++i);
    return lines;
}

void TDBRestructure::LogText(const QString &Text)
{
    if (CommentsToScript) {
        const TQVRDatabaseSettings &S = Settings();
        const QString Comment = WrapInComment(Text, S.BLOCKCOMMENTBEGIN, S.BLOCKCOMMENTEND);
        // An empty wrap is not appended, because an empty entry would mark the next one as a
        // statement start.
        if (!Comment.isEmpty())
            Script.append(Comment);
    }
    Log(psInfo, nullptr, Text);
}

// ---- template operations -------------------------------------------------------------------

bool TDBRestructure::CreateTable(TQVREntity *Entity)
{
    // Each template operation below fills one template of the settings for its object and hands
    // the result to ExecuteSQL, answering its result.
    return ExecuteSQL(Filler().FillTable(Entity, Settings().SQLCreateTable), Entity);
}

bool TDBRestructure::AddColumn(TQVRAttribute *Attribute)
{
    return ExecuteSQL(Filler().FillColumn(Attribute, Settings().SQLAddColumn), Attribute);
}

bool TDBRestructure::CreateIndex(TQVRIndex *Index)
{
    return ExecuteSQL(Filler().FillIndex(Index, Settings().SQLCreateIndex), Index);
}

bool TDBRestructure::CreateDomain(TQVRDomain *Domain)
{
    const TQVRDatabaseSettings &S = Settings();
    // A domain declared as a type uses the type templates instead of the domain ones, here and in
    // DropDomain.
    return ExecuteSQL(Filler().FillDomain(Domain, Domain->UsesCreateType() ? S.SQLCreateType : S.SQLCreateDomain), Domain);
}

bool TDBRestructure::CreateTrigger(TQVRTrigger *Trigger)
{
    return ExecuteSQL(Filler().FillTrigger(Trigger, Settings().SQLCreateTrigger), Trigger);
}

bool TDBRestructure::CreateView(TQVRView *View)
{
    return ExecuteSQL(Filler().FillView(View, Settings().SQLCreateView), View);
}

bool TDBRestructure::CreateSequence(TQVRSequence *Sequence)
{
    return ExecuteSQL(Filler().FillSequence(Sequence, Settings().SQLCreateSequence), Sequence);
}

bool TDBRestructure::CreateProcedure(TQVRProcedure *Procedure)
{
    return ExecuteSQL(Filler().FillProcedure(Procedure, Settings().SQLCreateProcedure), Procedure);
}

bool TDBRestructure::AddPKConstraint(TQVRConstraint *Constraint)
{
    // Adding a constraint fills its template with FillConstraintOnce, whereas dropping one uses
    // FillConstraint.
    return ExecuteSQL(Filler().FillConstraintOnce(Constraint, Settings().SQLAddPKConstraint), Constraint);
}

bool TDBRestructure::AddFKConstraint(TQVRConstraint *Constraint)
{
    return ExecuteSQL(Filler().FillConstraintOnce(Constraint, Settings().SQLAddFKConstraint), Constraint);
}

bool TDBRestructure::AddNotNullConstraint(TQVRConstraint *Constraint)
{
    return ExecuteSQL(Filler().FillConstraintOnce(Constraint, Settings().SQLAddNotNullConstraint), Constraint);
}

bool TDBRestructure::AddUniqueConstraint(TQVRConstraint *Constraint)
{
    return ExecuteSQL(Filler().FillConstraintOnce(Constraint, Settings().SQLAddUniqueConstraint), Constraint);
}

bool TDBRestructure::AddCheckConstraint(TQVRConstraint *Constraint)
{
    return ExecuteSQL(Filler().FillConstraintOnce(Constraint, Settings().SQLAddCheckConstraint), Constraint);
}

bool TDBRestructure::AddDefaultConstraint(TQVRConstraint *Constraint)
{
    return ExecuteSQL(Filler().FillConstraintOnce(Constraint, Settings().SQLAddDefaultConstraint), Constraint);
}

bool TDBRestructure::AddTableComment(TQVREntity *Entity)
{
    return ExecuteSQL(Filler().FillTable(Entity, Settings().SQLAddTableComment), Entity);
}

bool TDBRestructure::AddColumnComment(TQVRAttribute *Attribute)
{
    return ExecuteSQL(Filler().FillColumn(Attribute, Settings().SQLAddColumnComment), Attribute);
}

bool TDBRestructure::AddViewComment(TQVRView *View)
{
    return ExecuteSQL(Filler().FillView(View, Settings().SQLAddViewComment), View);
}

bool TDBRestructure::AddProcedureComment(TQVRProcedure *Procedure)
{
    return ExecuteSQL(Filler().FillProcedure(Procedure, Settings().SQLAddProcedureComment), Procedure);
}

bool TDBRestructure::AddSequenceComment(TQVRSequence *Sequence)
{
    return ExecuteSQL(Filler().FillSequence(Sequence, Settings().SQLAddSequenceComment), Sequence);
}

bool TDBRestructure::DropTable(TQVREntity *Entity)
{
    return ExecuteSQL(Filler().FillTable(Entity, Settings().SQLDropTable), Entity);
}

bool TDBRestructure::DropConstraint(TQVRConstraint *Constraint, const QString &Template)
{
    // An unnamed constraint can be dropped only by a template holding one of the optional-name
    // placeholders. Otherwise the answer is false and nothing runs, for example for a template
    // with "%constraintname%" outside an optional part.
    if (Constraint->GetName().trimmed().isEmpty()) {
        bool DropsName = false;
        for (const char *Placeholder : OptionalConstraintNames)
            DropsName = DropsName || Template.contains(QLatin1String(Placeholder));
        if (!DropsName)
            return false;
    }
    return ExecuteSQL(Filler().FillConstraint(Constraint, Template), Constraint);
}

bool TDBRestructure::DropPKConstraint(TQVRConstraint *Constraint)
{
    return DropConstraint(Constraint, Settings().SQLDropPKConstraint);
}

bool TDBRestructure::DropFKConstraint(TQVRConstraint *Constraint)
{
    return DropConstraint(Constraint, Settings().SQLDropFKConstraint);
}

bool TDBRestructure::DropNotNullConstraint(TQVRConstraint *Constraint)
{
    return DropConstraint(Constraint, Settings().SQLDropNotNullConstraint);
}

bool TDBRestructure::DropUniqueConstraint(TQVRConstraint *Constraint)
{
    return DropConstraint(Constraint, Settings().SQLDropUniqueConstraint);
}

bool TDBRestructure::DropCheckConstraint(TQVRConstraint *Constraint)
{
    return DropConstraint(Constraint, Settings().SQLDropCheckConstraint);
}

bool TDBRestructure::DropDefaultConstraint(TQVRConstraint *Constraint)
{
    return DropConstraint(Constraint, Settings().SQLDropDefaultConstraint);
}

bool TDBRestructure::DropIndex(TQVRIndex *Index)
{
    return ExecuteSQL(Filler().FillIndex(Index, Settings().SQLDropIndex), Index);
}

bool TDBRestructure::DropColumn(TQVRAttribute *Attribute)
{
    return ExecuteSQL(Filler().FillColumn(Attribute, Settings().SQLDropColumn), Attribute);
}

bool TDBRestructure::DropDomain(TQVRDomain *Domain)
{
    const TQVRDatabaseSettings &S = Settings();
    return ExecuteSQL(Filler().FillDomain(Domain, Domain->UsesCreateType() ? S.SQLDropType : S.SQLDropDomain), Domain);
}

bool TDBRestructure::DropTrigger(TQVRTrigger *Trigger)
{
    return ExecuteSQL(Filler().FillTrigger(Trigger, Settings().SQLDropTrigger), Trigger);
}

bool TDBRestructure::DropView(TQVRView *View)
{
    return ExecuteSQL(Filler().FillView(View, Settings().SQLDropView), View);
}

bool TDBRestructure::DropSequence(TQVRSequence *Sequence)
{
    return ExecuteSQL(Filler().FillSequence(Sequence, Settings().SQLDropSequence), Sequence);
}

bool TDBRestructure::DropProcedure(TQVRProcedure *Procedure)
{
    return ExecuteSQL(Filler().FillProcedure(Procedure, Settings().SQLDropProcedure), Procedure);
}

bool TDBRestructure::DropTableComment(TQVREntity *Entity)
{
    return ExecuteSQL(Filler().FillTable(Entity, Settings().SQLDropTableComment), Entity);
}

bool TDBRestructure::DropColumnComment(TQVRAttribute *Attribute)
{
    return ExecuteSQL(Filler().FillColumn(Attribute, Settings().SQLDropColumnComment), Attribute);
}

bool TDBRestructure::ModifyColumn(TQVRAttribute *Attribute)
{
    return ExecuteSQL(Filler().FillColumn(Attribute, Settings().SQLModifyColumn), Attribute);
}

bool TDBRestructure::ModifyColumnDataType(TQVRAttribute *Attribute)
{
    return ExecuteSQL(Filler().FillColumn(Attribute, Settings().SQLModifyColumnDataType), Attribute);
}

bool TDBRestructure::ModifyColumnPosition(TQVRAttribute *Attribute)
{
    return ExecuteSQL(Filler().FillColumn(Attribute, Settings().SQLModifyPosition), Attribute);
}

bool TDBRestructure::ModifyTableComment(TQVREntity *Entity)
{
    return ExecuteSQL(Filler().FillTable(Entity, Settings().SQLModifyTableComment), Entity);
}

bool TDBRestructure::ModifyColumnComment(TQVRAttribute *Attribute)
{
    return ExecuteSQL(Filler().FillColumn(Attribute, Settings().SQLModifyColumnComment), Attribute);
}

bool TDBRestructure::ModifyViewComment(TQVRView *View)
{
    return ExecuteSQL(Filler().FillView(View, Settings().SQLModifyViewComment), View);
}

bool TDBRestructure::ModifyProcedureComment(TQVRProcedure *Procedure)
{
    return ExecuteSQL(Filler().FillProcedure(Procedure, Settings().SQLModifyProcedureComment), Procedure);
}

bool TDBRestructure::ModifySequenceComment(TQVRSequence *Sequence)
{
    return ExecuteSQL(Filler().FillSequence(Sequence, Settings().SQLModifySequenceComment), Sequence);
}

bool TDBRestructure::RenameTable(TQVREntity *Entity)
{
    return ExecuteSQL(Filler().FillTable(Entity, Settings().SQLRenameTable), Entity);
}

bool TDBRestructure::RenameColumn(TQVRAttribute *Attribute)
{
    return ExecuteSQL(Filler().FillColumn(Attribute, Settings().SQLRenameColumn), Attribute);
}

bool TDBRestructure::CreateDatabase()
{
    // The base has nothing to create and reports success.
    return true;
}

bool TDBRestructure::TableNeedsRebuild(TQVREntity *, TQVREntity *)
{
    // The base never asks for a rebuild.
    return false;
}

bool TDBRestructure::CanCopyIdentityValues(TQVREntity *, TQVREntity *)
{
    // While this answers true, BeforeInsertData and AfterInsertData wrap the row copy of a
    // rebuild.
    return true;
}

bool TDBRestructure::BeforeInsertData(TQVREntity *Entity)
{
    return ExecuteSQL(Filler().FillTable(Entity, Settings().SQLBeforeInsertData), Entity);
}

bool TDBRestructure::AfterInsertData(TQVREntity *Entity)
{
    return ExecuteSQL(Filler().FillTable(Entity, Settings().SQLAfterInsertData), Entity);
}

bool TDBRestructure::BeforeDropPrimaryKey(TQVRConstraint *)
{
    // The base does nothing and answers false; DropRebuildKeys and UndoRebuild ignore the answers
    // of this hook and of AfterAddPrimaryKey.
    return false;
}

bool TDBRestructure::ModifyKeyColumn(TQVRAttribute *)
{
    return false;
}

bool TDBRestructure::AfterAddPrimaryKey(TQVRConstraint *)
{
    return false;
}

// ---- dispatchers ---------------------------------------------------------------------------

bool TDBRestructure::RunAddAction(TQVRDatabaseObject *Obj)
{
    // Selection limits only tables, domains, views, sequences and procedures; columns, indexes,
    // constraints and triggers are made whatever their Selected flag.
    const bool Skip = SelectedObjectsOnly && !Obj->Selected;
    switch (Obj->Kind) {
    case okEntity:
        if (auto *Entity = dynamic_cast<TQVREntity *>(Obj); Entity && !Skip)
            return CreateTable(Entity);
        return false;
    case okAttribute:
        if (auto *Attribute = dynamic_cast<TQVRAttribute *>(Obj))
            return AddColumn(Attribute);
        return false;
    case okDomain:
        if (auto *Domain = dynamic_cast<TQVRDomain *>(Obj); Domain && !Skip)
            return CreateDomain(Domain);
        return false;
    case okIndex:
        if (auto *Index = dynamic_cast<TQVRIndex *>(Obj))
            return CreateIndex(Index);
        return false;
    case okConstraint:
        if (auto *Constraint = dynamic_cast<TQVRConstraint *>(Obj))
            return AddConstraintByKind(Constraint);
        return false;
    case okTrigger:
        if (auto *Trigger = dynamic_cast<TQVRTrigger *>(Obj))
            return CreateTrigger(Trigger);
        return false;
    default:
        break;
    }
    // Views, sequences and procedures carry their comment in a statement of its own, which only
    // an object that now exists can take.
    bool Created = false;
    if (Skip)
        return false;
    // An object is made only when its Kind and its dynamic type agree; anything else answers
    // false, and AddObject then restores its mark.
    if (auto *View = dynamic_cast<TQVRView *>(Obj); View && Obj->Kind == okView)
        Created = CreateView(View);
    else if (auto *Sequence = dynamic_cast<TQVRSequence *>(Obj); Sequence && Obj->Kind == okSequence)
        Created = CreateSequence(Sequence);
    else if (auto *Procedure = dynamic_cast<TQVRProcedure *>(Obj); Procedure && Obj->Kind == okProcedure)
        Created = CreateProcedure(Procedure);
    if (Created)
        CommentObject(Obj);
    return Created;
}

void TDBRestructure::AddObject(TQVRDatabaseObject *Obj)
{
    // State 2 means the object was already added, so a second call adds nothing.
    if (!Obj || Obj->GenerationState == 2)
        return;
    // The filler marks a constraint as made once it is filled, even by a template that makes no
    // statement; an object that was not added keeps the mark it had.
    const quint8 State = Obj->GenerationState;
    try {
        if (!RunAddAction(Obj)) {
            Obj->GenerationState = State;
            return;
        }
    } catch (const std::exception &E) {
        Obj->GenerationState = State;
        // A raised failure is logged as a problem and leaves the object unmarked, so a later
        // AddObject tries it again.
        Log(psError, Obj, QStringLiteral("Problem adding ") + KindCaption(Obj, false) + u' ' + Quoted(Obj->GetDisplayName())
                              + QStringLiteral(". ") + LineBreak + ExceptionText(E));
        return;
    }
    // The mark is set only after a successful action, so ExecuteSQL's false for an empty or '*'
    // template counts as not added.
    Obj->GenerationState = 2;
    Log(psInfo, Obj, KindCaption(Obj, true) + u' ' + Quoted(Obj->GetDisplayName()) + QStringLiteral(" added."));
}

bool TDBRestructure::AddConstraintByKind(TQVRConstraint *Constraint)
{
    // A constraint of a type outside the six handled answers false, so AddObject leaves its mark
    // unchanged.
    if (Constraint->GenerationState == 2)
        return false;
    switch (Constraint->Type) {
    case ctCheck:
        return AddCheckConstraint(Constraint);
    case ctUnique:
        return AddUniqueConstraint(Constraint);
    case ctPrimaryKey:
        return AddPKConstraint(Constraint);
    case ctForeignKey:
        return AddFKConstraint(Constraint);
    case ctNotNull:
        return AddNotNullConstraint(Constraint);
    case ctDefault:
        return AddDefaultConstraint(Constraint);
    default:
        return false;
    }
}

bool TDBRestructure::RunDropAction(TQVRDatabaseObject *Obj)
{
    // Unlike RunAddAction, dropping ignores SelectedObjectsOnly and the Selected flag.
    switch (Obj->Kind) {
    case okEntity:
        if (auto *Entity = dynamic_cast<TQVREntity *>(Obj))
            return DropTable(Entity);
        break;
    case okDomain:
        if (auto *Domain = dynamic_cast<TQVRDomain *>(Obj))
            return DropDomain(Domain);
        break;
    case okTrigger:
        if (auto *Trigger = dynamic_cast<TQVRTrigger *>(Obj))
            return DropTrigger(Trigger);
        break;
    case okSequence:
        if (auto *Sequence = dynamic_cast<TQVRSequence *>(Obj))
            return DropSequence(Sequence);
        break;
    case okIndex:
        if (auto *Index = dynamic_cast<TQVRIndex *>(Obj))
            return DropIndex(Index);
        break;
    case okAttribute:
        if (auto *Attribute = dynamic_cast<TQVRAttribute *>(Obj))
            return DropColumn(Attribute);
        break;
    case okProcedure:
        if (auto *Procedure = dynamic_cast<TQVRProcedure *>(Obj))
            return DropProcedure(Procedure);
        break;
    case okView:
        if (auto *View = dynamic_cast<TQVRView *>(Obj))
            return DropView(View);
        break;
    case okConstraint:
        if (auto *Constraint = dynamic_cast<TQVRConstraint *>(Obj))
            return DropConstraintByKind(Constraint);
        break;
    default:
        break;
    }
    return false;
}

void TDBRestructure::DropObject(TQVRDatabaseObject *Obj)
{
    // State 1 means already dropped. A false from the action, such as for an unnamed constraint
    // DropConstraint cannot name, leaves the state unchanged.
    if (!Obj || Obj->GenerationState == 1)
        return;
    try {
        if (!RunDropAction(Obj))
            return;
    } catch (const std::exception &E) {
        Log(psError, Obj, QStringLiteral("Problem dropping ") + KindCaption(Obj, false) + u' ' + Quoted(Obj->GetDisplayName())
                              + QStringLiteral(".") + LineBreak + ExceptionText(E));
        return;
    }
    Obj->GenerationState = 1;
    Log(psInfo, Obj, KindCaption(Obj, true) + u' ' + Quoted(Obj->GetDisplayName()) + QStringLiteral(" dropped."));
}

void TDBRestructure::DropObjects(const TQVRNamedObjectsList &List)
{
    // Walks a copy, so DropObject may change the list while the walk goes on.
    for (TQVRDatabaseObject *Obj : Snapshot<TQVRDatabaseObject>(List))
        DropObject(Obj);
}

bool TDBRestructure::DropConstraintByKind(TQVRConstraint *Constraint)
{
    // Mirrors AddConstraintByKind: an already dropped constraint and an unhandled type both answer
    // false.
    if (Constraint->GenerationState == 1)
        return false;
    switch (Constraint->Type) {
    case ctCheck:
        return DropCheckConstraint(Constraint);
    case ctUnique:
        return DropUniqueConstraint(Constraint);
    case ctPrimaryKey:
        return DropPKConstraint(Constraint);
    case ctForeignKey:
        return DropFKConstraint(Constraint);
    case ctNotNull:
        return DropNotNullConstraint(Constraint);
    case ctDefault:
        return DropDefaultConstraint(Constraint);
    default:
        return false;
    }
}

bool TDBRestructure::RunCommentAction(TQVRDatabaseObject *Obj)
{
    // Only columns, tables, views, procedures and sequences have a comment statement; any other
    // kind answers false and keeps its CommentState.
    if (auto *Attribute = dynamic_cast<TQVRAttribute *>(Obj))
        return AddColumnComment(Attribute);
    if (auto *Entity = dynamic_cast<TQVREntity *>(Obj))
        return AddTableComment(Entity);
    if (auto *View = dynamic_cast<TQVRView *>(Obj))
        return AddViewComment(View);
    if (auto *Procedure = dynamic_cast<TQVRProcedure *>(Obj))
        return AddProcedureComment(Procedure);
    if (auto *Sequence = dynamic_cast<TQVRSequence *>(Obj))
        return AddSequenceComment(Sequence);
    return false;
}

void TDBRestructure::CommentObject(TQVRDatabaseObject *Obj)
{
    if (!Obj)
        return;
    const QString Comment = Obj->Comment.trimmed();
    // Without an old model, only a non-empty comment is written.
    if (!OldModel && Comment.isEmpty())
        return;
    if (Obj->CommentState == 2)
        return;
    if (OldModel) {
        const auto *Old = dynamic_cast<const TQVRDatabaseObject *>(OldModel->FindSameObject(Obj));
        // With an old model, the comment is written only when it differs from the counterpart's
        // after trimming, or, for an object without a counterpart, when it is non-empty. Example:
        // "Orders" against "Orders " writes nothing.
        if (Old ? Old->Comment.trimmed() == Comment : Comment.isEmpty())
            return;
    }
    WriteComment(Obj);
}

void TDBRestructure::WriteComment(TQVRDatabaseObject *Obj)
{
    try {
        if (!RunCommentAction(Obj))
            return;
    } catch (const std::exception &E) {
        Log(psError, Obj, QStringLiteral("Problem adding/modifying comment for object ") + Quoted(Obj->GetName())
                              + QStringLiteral(". ") + LineBreak + ExceptionText(E));
        return;
    }
    Log(psInfo, Obj, QStringLiteral("Added/modified comment for object ") + Quoted(Obj->GetName()) + QStringLiteral("."));
    // The mark is set only after a successful statement, so a failed or absent comment statement
    // is tried again by a later call.
    Obj->CommentState = 2;
}

bool TDBRestructure::IsObjectSkipped(TQVRDatabaseObject *Obj, const TCompareList *CompareList) const
{
    if (!CompareList)
        return false;
    // A trigger is judged by its table's compare item; a trigger without a table looks up ID -1.
    qint32 ID = Obj->ID;
    if (const auto *Trigger = dynamic_cast<const TQVRTrigger *>(Obj))
        ID = Trigger->GetEntity() ? Trigger->GetEntity()->ID : -1;
    const TQVRCompareItem *Item = FindByObjectID(*CompareList, ID);
    // Skipped when there is no compare item, when it is unchanged or when it is not selected;
    // without a compare list nothing is skipped.
    return !Item || Item->State == csUnchanged || !Item->Selected;
}

// ---- relationships to drop and to add ------------------------------------------------------

void TDBRestructure::CollectRelationships(TQVRNamedObjectsList &Result, const TCompareList *CompareList,
                                          TQVRDataDictionary *Model, TQVRDataDictionary *Other, int FirstMark,
                                          int SecondMark)
{
    if (!Model)
        return;
    TQVRNamedObjectsList Entities;
    Model->GetEntities(Entities);
    for (TQVREntity *Entity : Snapshot<TQVREntity>(Entities)) {
        if (IsObjectSkipped(Entity, CompareList))
            continue;
        const QList<TQVRConstraint *> ForeignKeys = Snapshot<TQVRConstraint>(*Entity->GetForeignKeyConstraints());
        // A table flagged with either mark contributes all its foreign keys, without asking the
        // other model.
        if (Entity->RestructureFlags[FirstMark] || Entity->RestructureFlags[SecondMark]) {
            for (TQVRConstraint *C : ForeignKeys)
                Result.Add(C);
            continue;
        }
        // Tables absent from the other model contribute nothing in this pass.
        if (!Other || !Other->FindSameObject(Entity))
            continue;
        for (TQVRConstraint *C : ForeignKeys) {
            auto *Counterpart = dynamic_cast<TQVRConstraint *>(Other->FindSameObject(C));
            // An unflagged table contributes only the keys that have no counterpart in the other
            // model, or whose create statement differs from it.
            if (!Counterpart || Counterpart->GetCreateSQL() != C->GetCreateSQL())
                Result.Add(C);
        }
    }
    // A table about to change takes the foreign keys that point at it along.
    TQVRNamedObjectsList Relationships;
    Model->GetRelationships(Relationships);
    for (TQVRRelationship *R : Snapshot<TQVRRelationship>(Relationships)) {
        TQVREntity *Parent = R->GetParentEntity();
        if (!Parent || IsObjectSkipped(Parent, CompareList))
            continue;
        // Flags 0 and 1 are tested here whatever the marks given. IndexOf keeps a key already
        // collected above from being added twice.
        if ((Parent->RestructureFlags[0] || Parent->RestructureFlags[1]) && Result.IndexOf(R->FKConstraint.get()) < 0)
            Result.Add(R->FKConstraint.get());
    }
}

void TDBRestructure::CollectRelationshipsToDrop(TQVRNamedObjectsList &Result, const TCompareList *CompareList)
{
    // Dropping walks the old model against the new one with flags 0 and 1;
    // CollectRelationshipsToAdd walks the new model against the old one with flags 2 and 0.
    CollectRelationships(Result, CompareList, OldModel, NewModel, 0, 1);
}

void TDBRestructure::CollectRelationshipsToAdd(TQVRNamedObjectsList &Result, const TCompareList *CompareList)
{
    CollectRelationships(Result, CompareList, NewModel, OldModel, 2, 0);
}

// ---- table rebuild -------------------------------------------------------------------------

bool TDBRestructure::MakesStatement(const QString &Template)
{
    // The same test ExecuteSQL applies after filling, made on the template beforehand, so a
    // rebuild can tell in advance whether a step will produce a statement.
    return !Template.trimmed().isEmpty() && !Template.startsWith(QLatin1Char('*'));
}

// The constructor saves name, schema and UseNameTemplate; Set also clears UseNameTemplate.
TDBRestructure::TTemporaryName::TTemporaryName(TQVRDatabaseObject *Obj)
    : FObj(Obj), FName(Obj->Name), FSchema(Obj->SchemaName), FUseTemplate(Obj->UseNameTemplate)
{
}

TDBRestructure::TTemporaryName::~TTemporaryName()
{
    // Restores on scope exit, so an exception cannot leave the object with the temporary name.
    // Restore acts only once after each Set.
    Restore();
}

void TDBRestructure::TTemporaryName::Set(const QString &Name, const QString &Schema)
{
    FObj->UseNameTemplate = false;
    FObj->Name = Name;
    FObj->SchemaName = Schema;
    FActive = true;
}

void TDBRestructure::TTemporaryName::Restore()
{
    if (!FActive)
        return;
    FObj->Name = FName;
    FObj->SchemaName = FSchema;
    FObj->UseNameTemplate = FUseTemplate;
    FActive = false;
}

void TDBRestructure::TMarks::Take(TQVRDatabaseObject *Obj)
{
    // Records both marks of the object as they are now; Restore puts every recorded mark back in
    // the order taken.
    FMarks.append(TMark{Obj, Obj->GenerationState, Obj->CommentState});
}

void TDBRestructure::TMarks::TakeTable(TQVREntity *Entity)
{
    // Covers the table, its columns, indexes and triggers, and every constraint it has.
    Take(Entity);
    for (const TQVRDatabaseObjectsList *List : {Entity->Attributes.get(), Entity->Indexes.get(), Entity->Triggers.get()})
        for (TQVRDatabaseObject *Obj : Snapshot<TQVRDatabaseObject>(*List))
            Take(Obj);
    for (TQVRDatabaseObject *Obj : Snapshot<TQVRDatabaseObject>(*Entity->GetAllConstraints()))
        Take(Obj);
}

void TDBRestructure::TMarks::Restore() const
{
    for (const TMark &Mark : FMarks) {
        Mark.Object->GenerationState = Mark.Generation;
        Mark.Object->CommentState = Mark.Comment;
    }
}

void TDBRestructure::UndoRebuild(TQVREntity *NewEntity, bool CopyCreated, const QList<TQVRConstraint *> &Dropped,
                                 const QList<quint8> &DroppedStates)
{
    // Runs under continue-on-error, so one failed step logs and the rest of the undo still runs.
    TContinueOnError Continue(*this);
    if (CopyCreated)
        DropTable(NewEntity);
    // A foreign key needs the key it points at, and a column may count by itself (MySQL) only
    // while it is a key.
    const auto Step = [](const TQVRConstraint *C) {
        return C->Type == ctPrimaryKey ? 0 : C->Type == ctForeignKey ? 2 : 1;
    };
    // Dropped constraints come back in three passes: primary keys first, then all other kinds,
    // then foreign keys.
    for (const int Order : {0, 1, 2})
        for (int I = 0; I < Dropped.size(); ++I) {
            TQVRConstraint *C = Dropped.at(I);
            if (Step(C) != Order)
                continue;
            // Reset to 0 so that AddObject does not skip it; afterwards the mark it had before the
            // rebuild is put back, whatever the re-add did.
            C->GenerationState = 0;
            AddObject(C);
            // The hook runs only for a primary key that was actually made again.
            if (C->Type == ctPrimaryKey && C->GenerationState == 2)
                AfterAddPrimaryKey(C);
            C->GenerationState = DroppedStates.at(I);
        }
}

bool TDBRestructure::DropTableKeys(TQVREntity *OldEntity, QList<TQVRConstraint *> &Dropped, QList<quint8> &DroppedStates)
{
    // A key cannot go while a foreign key depends on it, and one of the table's own foreign
    // keys may point at the table itself.
    QList<TQVRConstraint *> Keys = ReferringKeys(OldEntity);
    const QList<TQVRConstraint *> Own = Snapshot<TQVRConstraint>(*OldEntity->GetAllConstraints());
    for (const bool ForeignKeys : {true, false})
        for (TQVRConstraint *C : Own)
            if ((C->Type == ctForeignKey) == ForeignKeys)
                Keys.append(C);
    return DropRebuildKeys(Keys, Dropped, DroppedStates);
}

bool TDBRestructure::DropRebuildKeys(const QList<TQVRConstraint *> &Keys, QList<TQVRConstraint *> &Dropped,
                                     QList<quint8> &DroppedStates)
{
    // Stops at the first drop that adds an error. Dropped and DroppedStates grow in step, pairing
    // each constraint with the mark it had before.
    const int ErrorsBefore = ErrorCount;
    for (TQVRConstraint *C : Keys) {
        const quint8 State = C->GenerationState;
        if (C->Type == ctPrimaryKey && State != 1)
            BeforeDropPrimaryKey(C);
        DropObject(C);
        // A constraint already marked dropped before this call is not recorded, so the undo does
        // not make it again.
        if (State != 1 && C->GenerationState == 1) {
            Dropped.append(C);
            DroppedStates.append(State);
        }
        if (ErrorCount != ErrorsBefore)
            return false;
    }
    return true;
}

bool TDBRestructure::DropOldTable(TQVREntity *OldEntity)
{
    DropObject(OldEntity);
    // Indexes and triggers go with the table, so they are marked dropped without a statement of
    // their own; the constraints were handled by DropTableKeys.
    if (OldEntity->GenerationState != 1)
        return false;
    for (const TQVRDatabaseObjectsList *List : {OldEntity->Indexes.get(), OldEntity->Triggers.get()})
        for (TQVRDatabaseObject *Obj : Snapshot<TQVRDatabaseObject>(*List))
            Obj->GenerationState = 1;
    return true;
}

bool TDBRestructure::CreateRebuildCopy(TQVREntity *NewEntity, const QList<TQVRPlaceholderValue> &CopyNames)
{
    // The Selected flag chooses what a new table is made with; the copy stands for a table that
    // has all its constraints.
    QList<TQVRConstraint *> Unselected;
    for (TQVRConstraint *C : Snapshot<TQVRConstraint>(*NewEntity->GetAllConstraints()))
        if (!C->Selected) {
            C->Selected = true;
            Unselected.append(C);
        }
    // The guard unselects them again on every exit, also when filling or executing raises.
    const auto Reselect = qScopeGuard([&Unselected] {
        for (TQVRConstraint *C : std::as_const(Unselected))
            C->Selected = false;
    });
    // CopyNames, when given, fill the name placeholders ahead of the entity's own names.
    return ExecuteSQL(Filler().FillTable(NewEntity, Settings().SQLCreateTempTable, CopyNames), NewEntity);
}

bool TDBRestructure::CopyRebuildRows(TQVREntity *NewEntity, TQVREntity *OldEntity)
{
    const int ErrorsBefore = ErrorCount;
    const QString Copy = CopyDataStatement(NewEntity, OldEntity);
    const bool Identity = CanCopyIdentityValues(NewEntity, OldEntity);
    if (Identity)
        BeforeInsertData(NewEntity);
    const bool Copied = ExecuteSQL(Copy, NewEntity);
    if (Identity)
        AfterInsertData(NewEntity);
    // Succeeds only when the copy statement ran and neither hook logged an error.
    return Copied && ErrorCount == ErrorsBefore;
}

bool TDBRestructure::MakeFilledCopy(TQVREntity *NewEntity, TQVREntity *OldEntity, bool &Created, QString &Failure)
{
    // Failure is set before each step, so a false answer comes with the text of the step that
    // failed.
    Failure = QStringLiteral("the new table could not be created.");
    Created = CreateRebuildCopy(NewEntity, {});
    if (!Created)
        return false;
    Failure = QStringLiteral("the rows could not be copied.");
    return CopyRebuildRows(NewEntity, OldEntity);
}

bool TDBRestructure::RenameRebuildCopy(TQVREntity *NewEntity, TQVREntity *OldEntity, TTemporaryName &NewName,
                                       const QString &TempName)
{
    // The rename is filled while the old model's table bears the temporary name and the new entity
    // its final one; OldNameSwap restores the old table's name on return.
    TTemporaryName OldNameSwap(OldEntity);
    OldNameSwap.Set(TempName, NewEntity->SchemaName);
    NewName.Restore();
    if (RenameTable(NewEntity))
        return true;
    return StopRebuild(OldEntity, QStringLiteral("the copy could not be renamed."),
                       QStringLiteral("The old table is gone. The rows are in ") + Quoted(TempName) + QStringLiteral("."));
}

bool TDBRestructure::RemakeTableObjects(TQVREntity *NewEntity, TQVREntity *OldEntity,
                                        const QList<TQVRConstraint *> &Dropped, bool TriggersMade)
{
    const int ErrorsBefore = ErrorCount;
    // What could not be made, whether its statement failed or the system has none for it.
    QList<TQVRDatabaseObject *> Missing;
    // An object counts as missing when it ends without mark 2 or adds an error, so a kind with no
    // template for it counts too.
    const auto Make = [this, &Missing](TQVRDatabaseObject *Obj) {
        const int Errors = ErrorCount;
        AddObject(Obj);
        if (Obj->GenerationState != 2 || ErrorCount != Errors)
            Missing.append(Obj);
    };
    // Order: non-foreign-key constraints, then indexes, because the foreign keys below may need
    // the keys these make.
    for (TQVRConstraint *C : Snapshot<TQVRConstraint>(*NewEntity->GetAllConstraints()))
        if (C->Type != ctForeignKey)
            Make(C);
    for (TQVRIndex *Index : Snapshot<TQVRIndex>(*NewEntity->Indexes))
        Make(Index);

    // The foreign keys that were there come back as the new model has them; a key new to the
    // model is left to the relationships, since the table at its other end may not be made yet.
    const auto *OldModelOfTable = dynamic_cast<const TQVRDataDictionary *>(OldEntity->Owner);
    QList<TQVRConstraint *> Keys = Snapshot<TQVRConstraint>(*NewEntity->GetForeignKeyConstraints());
    Keys.append(ReferringKeys(NewEntity));
    for (TQVRConstraint *Key : Keys) {
        const TQVRNamedObject *Old = OldModelOfTable ? OldModelOfTable->FindSameObject(Key) : nullptr;
        // A key is made here only when its old-model counterpart was among the constraints dropped
        // for the rebuild.
        if (Old && std::find(Dropped.cbegin(), Dropped.cend(), Old) != Dropped.cend())
            Make(Key);
    }

    // The old table took its triggers along, whatever their marks say; a system without
    // triggers had none to lose.
    const TQVRDatabaseSettings &S = Settings();
    for (TQVRDatabaseObject *Trigger : TriggersMade ? QList<TQVRDatabaseObject *>()
                                                    : Snapshot<TQVRDatabaseObject>(*NewEntity->Triggers)) {
        // Cleared so that AddObject does not skip a trigger already marked added. Without a
        // trigger template, the call still sets marks but a failure does not count as missing.
        Trigger->GenerationState = 0;
        if (MakesStatement(S.SQLCreateTrigger))
            Make(Trigger);
        else
            AddObject(Trigger);
    }

    // The copy is a new table: it has the comments its own statement wrote, and no others.
    const auto Comment = [this](TQVRDatabaseObject *Obj) {
        if (!Obj->Comment.trimmed().isEmpty())
            WriteComment(Obj);
    };
    // The table comment is written separately only when the copy's create template has no
    // %tablecomment% placeholder; columns follow the same rule with %columncomment%.
    if (!S.SQLCreateTempTable.contains(QLatin1String("%tablecomment%"), Qt::CaseInsensitive))
        Comment(NewEntity);
    if (!S.SQLCreateTempTableColumn.contains(QLatin1String("%columncomment%"), Qt::CaseInsensitive))
        for (TQVRAttribute *A : Snapshot<TQVRAttribute>(*NewEntity->Attributes))
            Comment(A);

    // Success requires both no new error and nothing missing.
    if (ErrorCount == ErrorsBefore && Missing.isEmpty())
        return true;
    const QString State = RemadePartlyState(NewEntity);
    if (Missing.isEmpty())
        return StopRebuild(OldEntity, QStringLiteral("not everything the table had could be made again."), State);
    QString Reason = KindCaption(Missing.first(), false) + u' ' + Quoted(Missing.first()->GetDisplayName());
    // In a transaction nothing was tried after the first failure.
    if (Missing.size() > 1 && !FInRebuildTransaction)
        Reason += QStringLiteral(" and %1 more").arg(Missing.size() - 1);
    return StopRebuild(OldEntity, Reason + QStringLiteral(" could not be made again."), State);
}

QString TDBRestructure::DependentsSentence(const TQVREntity *Table, const QStringList &Dependents)
{
    if (Dependents.isEmpty())
        return QString();
    // Example: ["A", "B", "C"] gives "A, B and C", while a single name stands alone.
    const QString names = Dependents.size() < 2 ? Dependents.first()
                                                : Dependents.mid(0, Dependents.size() - 1).join(QStringLiteral(", "))
                                                      + QStringLiteral(" and ") + Dependents.last();
    return QStringLiteral("Table ") + Quoted(Table->GetDisplayName()) + QStringLiteral(" is used by ") + names
           + QStringLiteral(", which the rebuild would break.");
}

QString TDBRestructure::RefusalReason(const QStringList &Sentences)
{
    if (Sentences.isEmpty())
        return QString();
    // Joins the sentences with spaces and adds the advice once; no sentences give an empty reason.
    return Sentences.join(u' ') + QStringLiteral(" Change it with the database's own tools.");
}

TDBRestructure::TRenames TDBRestructure::RebuildRenames(TQVREntity *NewEntity, TQVREntity *OldEntity) const
{
    TRenames renames;
    // The table counts as renamed when either its name or its schema differs.
    renames.Table = NewEntity->GetName() != OldEntity->GetName() || NewEntity->SchemaName != OldEntity->SchemaName;
    const bool byName = ColumnsUsedByName();
    for (const TQVRNamedObject *O : *OldEntity->Attributes) {
        // When columns are used by name and the new table has a column of the same name, the old
        // column is neither dropped nor renamed, even if its counterpart differs.
        if (byName && std::any_of(NewEntity->Attributes->begin(), NewEntity->Attributes->end(),
                                  [&](const TQVRNamedObject *Column) { return SameColumnName(Column->GetName(), O->GetName()); }))
            continue;
        // An old column without a counterpart is dropped; one whose counterpart has another name
        // is renamed.
        const TQVRNamedObject *kept = NewEntity->Attributes->FindSameObject(O);
        if (!kept)
            renames.DroppedColumns.append(O->GetName());
        else if (kept->GetName() != O->GetName())
            renames.RenamedColumns.append(O->GetName());
    }
    return renames;
}

bool TDBRestructure::HoldRebuildTable(TQVREntity *)
{
    // The base holds nothing and lets the rebuild go on.
    return true;
}

bool TDBRestructure::ColumnsUsedByName() const
{
    // In the base, RebuildRenames skips the by-name test.
    return false;
}

bool TDBRestructure::SameColumnName(const QString &First, const QString &Second) const
{
    return SameText(First, Second);
}

QString TDBRestructure::RemadePartlyState(const TQVREntity *NewEntity)
{
    // Used when the old table is gone and the copy stands in place but lacks something.
    return QStringLiteral("The old table is gone. The rows are in the new table ") + Quoted(NewEntity->GetDisplayName())
           + QStringLiteral(", which lacks what could not be made.");
}

bool TDBRestructure::RunUndoableSteps(TQVRNamedObject *Obj, const std::function<bool()> &Steps)
{
    const int ErrorsBefore = ErrorCount;
    try {
        // Answers the steps' own result; a raised exception answers false.
        return Steps();
    } catch (const std::exception &E) {
        // An error the logger raised is in the log already; a template that could not be filled is not.
        if (ErrorCount == ErrorsBefore) {
            TContinueOnError Continue(*this);
            Log(psError, Obj, ExceptionText(E));
        }
    }
    return false;
}

bool TDBRestructure::CheckRebuild(TQVREntity *, TQVREntity *OldEntity, QString &Reason)
{
    // The base refuses only a table changed since it was read; an empty reason means go.
    Reason = ChangedSinceRead(OldEntity);
    return Reason.isEmpty();
}

TModelCompareOptions TDBRestructure::RebuildCompareOptions() const
{
    TModelCompareOptions options;
    // Foreign keys are left out here because ForeignKeysChangedSinceRead compares them by name.
    options.IgnoreKinds = {QStringLiteral("foreign key")};
    options.CompareTableScripts = true;
    options.IgnoreCodeWhitespace = true;
    options.FirstName = QStringLiteral("the model");
    options.SecondName = QStringLiteral("the database");
    return options;
}

namespace {

using TKeyName = TDBConnection::TForeignKeyName;

// The keys the database holds against those the model holds, by their tables and names, as the
// comparison of tables words what differs (a table by its schema and name). A key the model holds
// without a name stands for one of its table that the database named itself. Two tables are one
// when their names are alike, and so are their schemas where both name one.
QStringList KeyNameDifferences(const QList<TKeyName> &Database, QList<TKeyName> Model)
{
    // Tables match when their names are equal and their schemas are too, an empty schema on either
    // side matching any.
    const auto sameTable = [](const TKeyName &First, const TKeyName &Second) {
        return First.Table == Second.Table
               && (First.Schema.isEmpty() || Second.Schema.isEmpty() || First.Schema == Second.Schema);
    };
    const auto label = [](const TKeyName &Key) {
        return QStringLiteral("table ") + Quoted(Key.Schema.isEmpty() ? Key.Table : Key.Schema + u'.' + Key.Table)
               + QStringLiteral(" foreign key ") + Quoted(Key.Name);
    };
    QStringList differences;
    // Each key of the database takes at most one key of the model: one of the same name on the
    // same table, else an unnamed one on that table. Example: database key FK_A on T against an
    // unnamed model key on T gives no difference.
    for (const TKeyName &key : Database) {
        auto match = std::find_if(Model.begin(), Model.end(),
                                  [&](const TKeyName &M) { return M.Name == key.Name && sameTable(M, key); });
        if (match == Model.end())
            match = std::find_if(Model.begin(), Model.end(),
                                 [&](const TKeyName &M) { return M.Name.isEmpty() && sameTable(M, key); });
        if (match != Model.end())
            Model.erase(match);
        else
            differences.append(label(key) + QStringLiteral(": only in the database"));
    }
    // Model keys left over are reported only when named; an unnamed one may stand for a key the
    // database named differently.
    for (const TKeyName &key : std::as_const(Model))
        if (!key.Name.isEmpty())
            differences.append(label(key) + QStringLiteral(": only in the model"));
    return differences;
}

} // namespace

QStringList TDBRestructure::ForeignKeysChangedSinceRead(TQVREntity *OldEntity)
{
    const QString schema = OldEntity->SchemaName;
    std::optional<QStringList> own;
    std::optional<QList<TKeyName>> referring;
    try {
        own = Connection->TableForeignKeyNames(schema, OldEntity->GetName());
    } catch (const std::exception &E) {
        // A failed read becomes the only difference reported, so the rebuild is refused rather
        // than run on an unknown state.
        return {QStringLiteral("its foreign keys could not be read: ") + ExceptionText(E)};
    }
    try {
        referring = Connection->TableReferringForeignKeys(schema, OldEntity->GetName());
    } catch (const std::exception &E) {
        return {QStringLiteral("the foreign keys of other tables that point at it could not be read: ") + ExceptionText(E)};
    }
    QStringList differences;
    // A read that gives no value skips its comparison. Own keys get the table's schema and name on
    // both sides, so only their names decide.
    if (own) {
        QList<TKeyName> database;
        for (const QString &name : std::as_const(*own))
            database.append({schema, OldEntity->GetName(), name});
        QList<TKeyName> model;
        for (TQVRNamedObject *key : *OldEntity->GetForeignKeyConstraints())
            model.append({schema, OldEntity->GetName(), key->GetName()});
        differences += KeyNameDifferences(database, model);
    }
    if (referring) {
        // The old model's other tables hold the keys that point at the table.
        QList<TKeyName> model;
        // Only keys owned by a relationship with a child table go in, each with the child's schema
        // and name.
        for (TQVRConstraint *key : ReferringKeys(OldEntity))
            if (const auto *relationship = dynamic_cast<const TQVRRelationship *>(key->Owner))
                if (const TQVREntity *child = relationship->GetChildEntity())
                    model.append({child->SchemaName, child->GetName(), key->GetName()});
        differences += KeyNameDifferences(*referring, model);
    }
    return differences;
}

QString TDBRestructure::ChangedSinceRead(TQVREntity *OldEntity)
{
    // Without a live connection nothing is checked and the rebuild may go on.
    if (!Connection || !Connection->IsConnected())
        return QString();
    const auto *model = dynamic_cast<const TQVRDataDictionary *>(OldEntity->Owner);
    // The table is read again into a fresh dictionary of the same DBMS, so the old model itself is
    // not touched.
    TQVRDataDictionary now(model ? model->GetDBMSID() : Connection->DBID);
    QString failure;
    const TQVREntity *table = Connection->RevEngTable(&now, OldEntity->SchemaName, OldEntity->GetName(), failure);
    if (!table)
        return QStringLiteral("table %1 could not be read as the database holds it now: %2")
            .arg(Quoted(OldEntity->GetDisplayName()), failure);
    QStringList differences = CompareTables(*OldEntity, *table, RebuildCompareOptions());
    differences += ForeignKeysChangedSinceRead(OldEntity);
    if (differences.isEmpty())
        return QString();
    // The first few say enough.
    const qsizetype shown = 8;
    // Example: 11 differences show the first 8, then "3 more".
    if (differences.size() > shown) {
        const qsizetype more = differences.size() - shown;
        differences.resize(shown);
        differences.append(QStringLiteral("%1 more").arg(more));
    }
    return QStringLiteral("Table %1 is no longer as the model it is rebuilt from has it (%2); the rebuild would undo "
                          "what changed. Read the table from the database again.")
        .arg(Quoted(OldEntity->GetDisplayName()), differences.join(QStringLiteral("; ")));
}

bool TDBRestructure::RunRebuild(TQVREntity *NewEntity, TQVREntity *OldEntity, const std::function<bool()> &Steps)
{
    // The marks of both tables and of every key pointing at them are taken before any step changes
    // them.
    TMarks Marks;
    Marks.TakeTable(NewEntity);
    Marks.TakeTable(OldEntity);
    for (TQVRConstraint *Key : ReferringKeys(NewEntity) + ReferringKeys(OldEntity))
        Marks.Take(Key);
    // Read before the guard below forces the flag on, so it reflects what the caller asked.
    const bool Raise = !ContinueOnError;
    ForgetFailedStatement();
    FRebuildStop.clear();
    FRebuildUndone = false;
    bool Done = false;
    {
        TContinueOnError Continue(*this);
        try {
            QString Reason;
            if (CheckRebuild(NewEntity, OldEntity, Reason)) {
                // Inside the guard, errors become logged results, and each step answers false
                // instead of raising.
                Done = RebuildsInOneTransaction() ? RunRebuildTransaction(NewEntity, OldEntity, Steps) : Steps();
            } else {
                FRebuildUndone = true;
                Done = StopRebuild(OldEntity, Reason, QStringLiteral("The table is unchanged."));
            }
        } catch (const std::exception &E) {
            Done = StopRebuild(OldEntity, ExceptionText(E),
                               QStringLiteral("What the rebuild did up to there stays; the log above says what."));
        }
    }
    // In script mode nothing ran on the server, and an undone rebuild left it as before, so in
    // both cases the marks go back.
    if (ScriptMode || FRebuildUndone)
        Marks.Restore();
    // A caller that wanted errors raised gets the stop text as the exception.
    if (!Done && Raise)
        throw EQVRException(FRebuildStop);
    return Done;
}

bool TDBRestructure::RebuildsInOneTransaction() const
{
    // The base runs the steps one by one, undoing them itself when one fails.
    return false;
}

TDBRestructure::TSavepointStatements TDBRestructure::RebuildSavepoint() const
{
    // An empty Set makes StartRebuildTransaction refuse to run inside a transaction already open.
    return {};
}

void TDBRestructure::StartRebuildTransaction()
{
    // Records whether an outer transaction was open; EndRebuildTransaction chooses between commit
    // or rollback and the savepoint statements by it.
    FRebuildSavepoint = Connection->NativeConnection && Connection->NativeConnection->InTransaction();
    if (!FRebuildSavepoint) {
        Connection->StartTransaction();
        return;
    }
    const TSavepointStatements savepoint = RebuildSavepoint();
    // Taking its own work back would take the caller's too.
    if (savepoint.Set.isEmpty())
        throw EQVRException(QStringLiteral("A transaction is open on the connection."));
    Connection->ExecSQL(savepoint.Set);
}

void TDBRestructure::EndRebuildTransaction(bool Commit)
{
    if (!FRebuildSavepoint) {
        if (Commit)
            Connection->Commit();
        else
            Connection->Rollback();
        return;
    }
    const TSavepointStatements savepoint = RebuildSavepoint();
    // Rolls back to the savepoint only on failure, then releases it when the system has a release
    // statement.
    if (!Commit)
        Connection->ExecSQL(savepoint.RollbackTo);
    if (!savepoint.Release.isEmpty())
        Connection->ExecSQL(savepoint.Release);
}

bool TDBRestructure::RunRebuildTransaction(TQVREntity *NewEntity, TQVREntity *OldEntity,
                                           const std::function<bool()> &Steps)
{
    const TQVRDatabaseSettings &settings = Settings();
    if (ScriptMode) {
        // Whoever runs the script gets all of it or nothing.
        if (MakesStatement(settings.SQLStartTransAction))
            ExecuteSQL(Filler().FillTable(NewEntity, settings.SQLStartTransAction), NewEntity);
        const bool done = Steps();
        if (MakesStatement(settings.SQLEndTransAction))
            ExecuteSQL(Filler().FillTable(NewEntity, settings.SQLEndTransAction), NewEntity);
        return done;
    }
    const QString unchanged = QStringLiteral("The table is unchanged.");
    if (!Connection)
        return StopRebuild(OldEntity, QStringLiteral("the restructure object has no connection."), unchanged);
    try {
        StartRebuildTransaction();
    } catch (const std::exception &E) {
        return StopRebuild(OldEntity, QStringLiteral("its transaction could not be begun: ") + ExceptionText(E), unchanged);
    }
    const int errorsBefore = ErrorCount;
    FTransactionStopReason.clear();
    FInRebuildTransaction = true;
    bool done = false;
    QString reason;
    try {
        // With continue-on-error a failed statement only logs, so a new error also counts as
        // failure.
        done = Steps() && ErrorCount == errorsBefore;
    } catch (const std::exception &E) {
        reason = ExceptionText(E);
    }
    FInRebuildTransaction = false;
    // The reason is the raised text if any, else the first reason StopRebuild recorded inside the
    // transaction, else a generic one.
    if (reason.isEmpty())
        reason = FTransactionStopReason.isEmpty() ? QStringLiteral("not every statement succeeded.") : FTransactionStopReason;
    bool committing = false;
    // A failed commit falls through to the rollback below, with committing recording where the
    // failure came from.
    if (done) {
        try {
            EndRebuildTransaction(true);
            return true;
        } catch (const std::exception &E) {
            // A deferred key or check the rows break is refused only now.
            reason = QStringLiteral("its transaction could not be committed: ") + ExceptionText(E);
            committing = true;
        }
    }
    QString undoFailure;
    try {
        EndRebuildTransaction(false);
    } catch (const std::exception &E) {
        undoFailure = ExceptionText(E);
    }
    FRebuildUndone = true;
    // The server takes back the open transaction of a connection that ends; only a commit cut
    // off on its way may have taken effect.
    // A connection may take its own rollback for done once the server is gone.
    if (!Connection->IsConnected())
        return StopRebuild(OldEntity, reason, committing ? LostWhileCommittingState() : LostAndTakenBackState());
    // With the connection still up, the stop text says whether the rollback itself failed.
    if (!undoFailure.isEmpty())
        return StopRebuild(OldEntity, reason,
                           QStringLiteral("Taking the rebuild back failed, so the database is as the failure left it: ")
                               + undoFailure);
    return StopRebuild(OldEntity, reason, QStringLiteral("What the rebuild did is undone: the table is as it was."));
}

QString TDBRestructure::LostAndTakenBackState()
{
    return QStringLiteral("The connection to the server was lost, and with it the server took the rebuild back: the table "
                          "is unchanged.");
}

QString TDBRestructure::LostWhileCommittingState()
{
    return QStringLiteral("The connection to the server was lost while the rebuild was being committed, so whether it "
                          "took effect is unknown: read the table from the database again.");
}

QString TDBRestructure::RebuildStopText(const TQVREntity *OldEntity, const QString &Reason, const QString &State) const
{
    // Layout: the table and reason, then the state, then the hint about a held table when the
    // failure was transient, then the failed statement on its own lines.
    QString Text =
        QStringLiteral("Rebuilding table ") + Quoted(OldEntity->GetDisplayName()) + QStringLiteral(" stopped: ") + Reason;
    if (!State.isEmpty())
        Text += u' ' + State;
    if (!FFailedStatement.isEmpty() && FFailedHeld)
        Text += QStringLiteral(" Another session held the table longer than the rebuild waits for it (at most %1 s, or "
                               "the session's own shorter wait); try again once it is done.")
                    .arg(RebuildLockWait);
    if (!FFailedStatement.isEmpty())
        Text += LineBreak + QStringLiteral("The statement that failed:") + LineBreak + FFailedStatement;
    return Text;
}

void TDBRestructure::RebuildStopped(TQVREntity *OldEntity, const QString &Reason, const QString &State)
{
    // The text is kept for RunRebuild to raise as well as logged.
    FRebuildStop = RebuildStopText(OldEntity, Reason, State);
    Log(psError, OldEntity, FRebuildStop);
}

bool TDBRestructure::StopRebuild(TQVREntity *OldEntity, const QString &Reason, const QString &State)
{
    // Inside the transaction the state is what its rollback leaves, which is said once it is done.
    if (FInRebuildTransaction) {
        // Only the first reason inside a transaction is kept; RunRebuildTransaction reports it
        // together with the state the rollback leaves.
        if (FTransactionStopReason.isEmpty())
            FTransactionStopReason = Reason;
        return false;
    }
    RebuildStopped(OldEntity, Reason, State);
    // Always answers false, so a step can stop with a single return.
    return false;
}

TDBRestructure::TTableOnServer TDBRestructure::TableOnServer(const TQVREntity *Entity)
{
    // Script mode and a missing connection both answer unknown, since no server can be asked.
    if (!Connection || ScriptMode)
        return tsUnknown;
    try {
        if (!Connection->IsConnected())
            Connection->Connect();
        if (!Connection->IsConnected())
            return tsUnknown;
        // WHERE 1 = 0 reads no rows; the statement succeeds only when the table exists.
        Connection->OpenSQL(QStringLiteral("SELECT 1 FROM ") + const_cast<TQVREntity *>(Entity)->GetQuotedQualifiedName()
                            + QStringLiteral(" WHERE 1 = 0"));
        return tsHeld;
    } catch (const std::exception &) {
        // A server that answers does so for a table it does not have.
        return Connection->IsConnected() ? tsMissing : tsUnknown;
    }
}

bool TDBRestructure::UndoAndStopRebuild(TQVREntity *NewEntity, TQVREntity *OldEntity, bool CopyCreated,
                                        const QList<TQVRConstraint *> &Dropped, const QList<quint8> &DroppedStates,
                                        const QString &Reason)
{
    const int ErrorsBefore = ErrorCount;
    // Set first, so RunRebuild restores the marks whichever way this ends.
    FRebuildUndone = true;
    // The rollback of the transaction takes it all back.
    if (FInRebuildTransaction)
        return StopRebuild(OldEntity, Reason, QStringLiteral("The table keeps its rows."));
    const QString copyName = Quoted(NewEntity->GetDisplayName());
    // A statement cut off with the connection may have taken effect on the server or not: the
    // old table may be gone, and the copy hold the only rows.
    if (!ScriptMode && Connection && !Connection->IsConnected()) {
        // The probe reconnects through TableOnServer. The copy is probed only when it was created,
        // otherwise it is taken as missing.
        const TTableOnServer old = TableOnServer(OldEntity);
        const TTableOnServer copy = CopyCreated ? TableOnServer(NewEntity) : tsMissing;
        const QString lost = QStringLiteral("The connection to the server was lost on the way");
        if (old == tsUnknown)
            return StopRebuild(OldEntity, Reason,
                               lost + QStringLiteral(" and could not be made again, so nothing was undone: the rows are in ")
                                   + Quoted(OldEntity->GetDisplayName())
                                   + (CopyCreated ? QStringLiteral(" or, if it is gone, in its copy ") + copyName : QString())
                                   + u'.');
        if (old == tsMissing)
            return StopRebuild(OldEntity, Reason,
                               lost + QStringLiteral(", after the server had dropped the old table. ")
                                   + (copy == tsHeld      ? QStringLiteral("The rows are in its copy ") + copyName + u'.'
                                      : copy == tsMissing ? QStringLiteral("Its copy ") + copyName
                                                                + QStringLiteral(" is not there either.")
                                                          : QStringLiteral("Whether its copy ") + copyName
                                                                + QStringLiteral(" holds them could not be asked.")));
        // The old table is whole: what the rebuild did is undone on the new connection.
        CopyCreated = copy == tsHeld;
        UndoRebuild(NewEntity, CopyCreated, Dropped, DroppedStates);
        // A successful undo on the new connection says so; a failed one falls through to the
        // partial-undo text below.
        if (ErrorCount == ErrorsBefore)
            return StopRebuild(OldEntity, Reason,
                               lost + QStringLiteral("; on a new one the rebuild was undone. The table keeps its rows.")
                                   + (copy == tsUnknown ? QStringLiteral(" Whether its copy ") + copyName
                                                              + QStringLiteral(" is left over could not be asked.")
                                                        : QString()));
    } else {
        UndoRebuild(NewEntity, CopyCreated, Dropped, DroppedStates);
    }
    if (ErrorCount == ErrorsBefore)
        return StopRebuild(OldEntity, Reason, QStringLiteral("The table keeps its rows."));
    // The copy could not be dropped when the server still has it.
    const bool copyLeft = CopyCreated && TableOnServer(NewEntity) == tsHeld;
    return StopRebuild(OldEntity, Reason,
                       QStringLiteral("The table keeps its rows, but undoing what the rebuild did failed in part")
                           + (copyLeft ? QStringLiteral(": its copy ") + copyName + QStringLiteral(" is left over;")
                                       : QStringLiteral(":"))
                           + QStringLiteral(" the log above says what."));
}

QString TDBRestructure::CopyDataStatement(TQVREntity *NewEntity, TQVREntity *OldEntity)
{
    QStringList IntoFields;
    QStringList SelectFields;
    // The base RebuildCopyColumns always sets both objects; TargetText and SourceText are used
    // only by a subclass's columns without them.
    for (const TCopyColumn &column : RebuildCopyColumns(NewEntity, OldEntity)) {
        IntoFields.append(column.Target ? column.Target->GetQuotedQualifiedName() : column.TargetText);
        SelectFields.append(column.Source ? column.Source->GetQuotedQualifiedName() : column.SourceText);
    }
    // The column lists go in with the table's names in one pass, so that no name is read again
    // as a placeholder.
    return Filler().FillTable(NewEntity, Settings().SQLCopyData,
                              {{QStringLiteral("%intofields%"), IntoFields.join(QLatin1Char(','))},
                               {QStringLiteral("%selectfields%"), SelectFields.join(QLatin1Char(','))}});
}

namespace {

// A column whose values the server computes from an expression, and which takes no value given:
// a type of the computed group (COMPUTED BY, SQL Server's computed column), or the options of a
// generated column (GENERATED ALWAYS AS (...) or AS (...), as PostgreSQL, MySQL and SQLite
// write it).
bool IsComputedColumn(const TQVRAttribute *Attribute)
{
    // A type of the computed group answers true without looking at the options.
    if (Attribute->GetDataType()->GetTypeGroup() == dtgComputedBy)
        return true;
    static const QString generated = QStringLiteral("GENERATED ALWAYS ");
    QString options = UpperCase(Attribute->AttributeOptions).simplified();
    // Example: options "generated always as (a+b) stored" become "AS (A+B) STORED" and answer
    // true, while "AS IDENTITY" answers false because no '(' follows AS.
    if (options.startsWith(generated))
        options.remove(0, generated.size());
    return options.startsWith(QLatin1String("AS")) && options.mid(2).trimmed().startsWith(u'(');
}

} // namespace

QList<TDBRestructure::TCopyColumn> TDBRestructure::RebuildCopyColumns(TQVREntity *NewEntity, TQVREntity *OldEntity)
{
    QList<TCopyColumn> columns;
    // Only columns with a counterpart in the old table and not computed are copied; the others are
    // left out of the copy statement.
    for (TQVRAttribute *attribute : Snapshot<TQVRAttribute>(*NewEntity->Attributes))
        if (auto *old = dynamic_cast<TQVRAttribute *>(OldEntity->Attributes->FindSameObject(attribute));
            old && !IsComputedColumn(attribute))
            columns.append(TCopyColumn{attribute, old, {}, {}});
    return columns;
}

bool TDBRestructure::RebuildTable(TQVREntity *NewEntity, TQVREntity *OldEntity)
{
    return RunRebuild(NewEntity, OldEntity, [this, NewEntity, OldEntity] {
        const TQVRDatabaseSettings &S = Settings();
        // Nothing is touched when the definition cannot make the copy.
        if (!MakesStatement(S.SQLCreateTempTable) || !MakesStatement(S.SQLCopyData))
            return StopRebuild(OldEntity,
                               QStringLiteral("the database system has no statement to create a temporary table or to "
                                              "copy the rows."),
                               QStringLiteral("The table is unchanged."));

        const bool SameName = SameText(NewEntity->GetName(), OldEntity->GetName());
        // Example: "ORDERS" gives "ORDERS_TMP". The copy is made under this name only when the
        // names are equal by SameText.
        const QString TempName = NewEntity->GetName() + QStringLiteral("_TMP");
        TTemporaryName NewName(NewEntity);
        if (SameName)
            NewName.Set(TempName, NewEntity->SchemaName);

        // Until the old table is dropped it must stay usable: what was dropped before comes back
        // when a step up to there fails.
        QList<TQVRConstraint *> Dropped;
        QList<quint8> DroppedStates;
        bool CopyCreated = false;
        QString Failure;
        // Every step up to the drop of the old table can be undone, and any failure among them
        // goes to UndoAndStopRebuild with the text of the failed step.
        const bool OldTableGone = RunUndoableSteps(NewEntity, [&] {
            Failure = QStringLiteral("the table could not be held for the rebuild.");
            if (!HoldRebuildTable(OldEntity))
                return false;
            Failure = QStringLiteral("its constraints could not be dropped.");
            if (!DropTableKeys(OldEntity, Dropped, DroppedStates))
                return false;

            Failure = QStringLiteral("the table could not be made ready for its copy.");
            if (!BeforeRebuildCopy(NewEntity, OldEntity))
                return false;
            Failure = QStringLiteral("the temporary table could not be created.");
            if (SameName) {
                // The copy's statement names the copy, while what it holds names the table by the
                // name it keeps: a foreign key of the table to itself must outlive the rename.
                const QList<TQVRPlaceholderValue> CopyNames = NamePlaceholderValues(NewEntity, "table");
                NewName.Restore();
                // The guard puts the temporary name back even if the create raises, since the
                // rename and the undo expect it.
                const auto Copy = qScopeGuard([&] { NewName.Set(TempName, NewEntity->SchemaName); });
                CopyCreated = CreateRebuildCopy(NewEntity, CopyNames);
            } else {
                CopyCreated = CreateRebuildCopy(NewEntity, {});
            }
            if (!CopyCreated)
                return false;
            Failure = QStringLiteral("the rows could not be copied.");
            if (!CopyRebuildRows(NewEntity, OldEntity))
                return false;
            Failure = QStringLiteral("the old table could not be dropped.");
            return DropOldTable(OldEntity);
        });
        if (!OldTableGone)
            return UndoAndStopRebuild(NewEntity, OldEntity, CopyCreated, Dropped, DroppedStates, Failure);

        // When the names differ, the copy was created under its final name and needs no rename.
        if (SameName && !RenameRebuildCopy(NewEntity, OldEntity, NewName, TempName))
            return false;
        if (!RemakeTableObjects(NewEntity, OldEntity, Dropped))
            return false;
        // The hook's false stops the rebuild with the old table gone and the copy in place.
        if (AfterRebuild(NewEntity, OldEntity))
            return true;
        return StopRebuild(OldEntity, QStringLiteral("not everything the table had could be made again."),
                           RemadePartlyState(NewEntity));
    });
}

bool TDBRestructure::BeforeRebuildCopy(TQVREntity *, TQVREntity *)
{
    // The base prepares nothing for the copy; this hook and AfterRebuild both let the rebuild go
    // on.
    return true;
}

bool TDBRestructure::AfterRebuild(TQVREntity *, TQVREntity *)
{
    return true;
}
