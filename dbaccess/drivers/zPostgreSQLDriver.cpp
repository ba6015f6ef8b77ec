#include "zPostgreSQLDriver.h"

#include "zAttribute.h"
#include "zConstraint.h"
#include "zDBConnection.h"
#include "zDatabaseSettings.h"
#include "zDatatype.h"
#include "zDDLUtils.h"
#include "zEntity.h"
#include "zIndex.h"
#include "zParseScript.h"
#include "zQVRException.h"
#include "zSequence.h"
#include "zSQLCharScanner.h"
#include "zSettingsList.h"
#include "zStringUtils.h"
#include "zTrigger.h"

#include <QHash>
#include <QRegularExpression>
#include <QScopeGuard>

QVR_CLASS_IMPL(TPostgreSQLConnection, TServerDriverConnection)
QVR_CLASS_IMPL(TPostgreSQLQuery, TNativeDriverQuery)
QVR_CLASS_IMPL(TPostgreSQLScript, TDBScript)
QVR_CLASS_IMPL(TPostgreSQLRestructure, TDBRestructure)

// ---------------------------------------------------------------------------------------------
// TPostgreSQLConnection

TPostgreSQLConnection::TPostgreSQLConnection() : TServerDriverConnection(TNativeProvider::PostgreSQL, DefaultPort)
{
    NativeConnection->SetSpecificOption(QStringLiteral("UseUnicode"), QStringLiteral("TRUE"));
    Restructure = std::make_unique<TPostgreSQLRestructure>(this);
    ExcludedSchemas << QStringLiteral("pg_catalog") << QStringLiteral("information_schema");
}

QString TPostgreSQLConnection::GetExcludedSchemasSQL()
{
    if (ExcludedSchemas.isEmpty())
        return QString();
    QStringList quoted;
    for (const QString &schema : std::as_const(ExcludedSchemas)) {
        // The list goes into catalogue texts whose "%" marks are filled afterwards: a "%" of a
        // name ends its piece of the string, so that it can start no mark.
        QString text = QuoteRevEngValue(schema, u'\'');
        text.replace(QLatin1Char('%'), QStringLiteral("%' || '"));
        quoted.append(QLatin1Char('\'') + text + QLatin1Char('\''));
    }
    return QLatin1Char('(') + quoted.join(QLatin1Char(',')) + QLatin1Char(')');
}

std::unique_ptr<TDBQuery> TPostgreSQLConnection::CreateQuery()
{
    return TDBQuery::Create<TPostgreSQLQuery>(this);
}

std::unique_ptr<TDBScript> TPostgreSQLConnection::CreateScript()
{
    return std::make_unique<TPostgreSQLScript>(this);
}

std::unique_ptr<TNativeQuery> TPostgreSQLConnection::CreateTableDataSet(const QString &TableName)
{
    return NewTableDataSet(TableName);
}

void TPostgreSQLConnection::Connect()
{
    // Another server may answer this time.
    FServerVersion = -1;
    try {
        TServerDriverConnection::Connect();
    } catch (const EQVRException &e) {
        // The note helps only where the server found no database of the name given; after a
        // refused password or a server that did not answer it would send the user astray.
        const QString name = Params->GetValue(ParamDatabaseName);
        if (e.Message().contains(QStringLiteral("database \"%1\" does not exist").arg(name)))
            throw EQVRException(e.Message() + QStringLiteral(". Please note that the database name is CaSe Sensitive."));
        throw;
    }
}

void TPostgreSQLConnection::GetDatabaseNames(QStringList &List)
{
    const QString listSQL = GetRevEngSQL(rqDatabaseNames);
    SetConnectParams(false);
    // A client reaches a PostgreSQL server only through one of its databases.
    if (!Native().Connected())
        OpenServerOnly({QStringLiteral("postgres"), QStringLiteral("template1")});
    FillDatabaseNames(List, listSQL);
}

// ---------------------------------------------------------------------------------------------
// TPostgreSQLQuery

void TPostgreSQLQuery::SetUniDirectional(bool) {}

void TPostgreSQLQuery::SetFetchAll(bool) {}

void TPostgreSQLQuery::SetFetchRows(int) {}

void TPostgreSQLQuery::Open()
{
    RefuseNulCharacters();
    CountStatement();
    TNativeDriverQuery::Open();
}

void TPostgreSQLQuery::Execute()
{
    RefuseNulCharacters();
    CountStatement();
    TNativeDriverQuery::Execute();
}

void TPostgreSQLQuery::CountStatement()
{
    if (auto *owner = dynamic_cast<TPostgreSQLConnection *>(Connection))
        ++owner->StatementsSent;
}

QString TPostgreSQLQuery::GetParamExpression(const TQVRAttribute *Column)
{
    const QString expression = TNativeDriverQuery::GetParamExpression(Column);
    if (Column && Column->DataType->DataType == QLatin1String("TSQUERY"))
        return QStringLiteral("to_tsquery(") + expression + QLatin1Char(')');
    return expression;
}

// The message names the parameter only: the value may be a password.
void TPostgreSQLQuery::RefuseNulCharacters()
{
    const QChar nul(u'\0');
    if (GetSQL().join(QLatin1Char('\n')).contains(nul))
        throw EQVRException(QStringLiteral("The SQL statement holds a NUL character, which PostgreSQL does not accept."));
    TNativeParams *params = GetParams();
    for (int i = 0; i < params->Count(); ++i) {
        const TNativeParam &param = params->Item(i);
        if (param.Value.typeId() == QMetaType::QString && param.Value.toString().contains(nul))
            throw EQVRException(QStringLiteral("The value for \"%1\" holds a NUL character, which PostgreSQL cannot store "
                                               "in a text.")
                                    .arg(param.Name));
    }
}

QString PostgreSQLStringLiteral(const QString &Text)
{
    QString escaped = Text;
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    escaped.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QStringLiteral("E'") + escaped + QLatin1Char('\'');
}

qsizetype PostgreSQLSectionEnd(const QString &Text, qsizetype At)
{
    const QChar c = Text[At];
    if (c == u'\'') {
        // E'...' takes backslash escapes.
        TSQLQuoteRules rules;
        rules.BackslashEscapes = At > 0 && (Text[At - 1] == u'E' || Text[At - 1] == u'e')
                                 && (At < 2 || !IsSQLIdentChar(Text[At - 2]));
        return SQLQuotedEnd(Text, At, u'\'', rules);
    }
    if (c == u'"')
        return SQLQuotedEnd(Text, At, u'"');
    if (c == u'$' && (At == 0 || !IsSQLIdentChar(Text[At - 1])))
        return SQLDollarQuotedEnd(Text, At);
    return SQLCommentEnd(Text, At);
}

QString PostgreSQLMapUnquoted(const QString &Text, const std::function<QString(const QString &)> &Replace)
{
    QString result;
    result.reserve(Text.size() + 16);
    qsizetype from = 0;
    qsizetype i = 0;
    while (i < Text.size()) {
        const qsizetype end = PostgreSQLSectionEnd(Text, i);
        if (end == i) {
            ++i;
            continue;
        }
        result += Replace(Text.mid(from, i - from));
        result += Text.mid(i, end - i);
        from = i = end;
    }
    result += Replace(Text.mid(from));
    return result;
}


// ---------------------------------------------------------------------------------------------
// TPostgreSQLScript

namespace {

const QString BodyMark = QStringLiteral("$BODY$");
const QRegularExpression Placeholder(QStringLiteral("%s([0-9]+)%"));

bool IsComment(const QString &Text, qsizetype At)
{
    return Text[At] == u'-' || Text[At] == u'/';
}

} // namespace

void TPostgreSQLScript::Preprocess()
{
    const QString text = ScriptText();
    QString result;
    result.reserve(text.size());
    QStringList bodies;
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype end = PostgreSQLSectionEnd(text, i);
        if (end == i) {
            result += text[i++];
            continue;
        }
        if (IsComment(text, i)) {
            // A block comment between two words keeps them apart.
            if (text[i] == u'/')
                result += u' ';
        } else if (QStringView(text).sliced(i).startsWith(BodyMark) && end - i >= 2 * BodyMark.size()
                   && QStringView(text).sliced(i, end - i).endsWith(BodyMark)) {
            const QString body = text.mid(i, end - i);
            const int n = int(FBodies.size() + bodies.size());
            FBodies.append(body);
            QString aside = body;
            aside.replace(QStringLiteral("\r\n"), QStringLiteral("#13#10"));
            bodies.append(aside);
            result += QStringLiteral("%s") + QString::number(n) + u'%';
        } else {
            result += QStringView(text).sliced(i, end - i);
        }
        i = end;
    }
    SetScriptText(result);
    SetAside.append(bodies);
}

void TPostgreSQLScript::SplitStatements()
{
    const QString text = ScriptText();
    QStringList texts;
    const auto add = [&](qsizetype From, qsizetype To) {
        QString sql = text.mid(From, To - From).trimmed();
        if (sql.isEmpty())
            return;
        // The bodies go back in where Preprocess took them out, and nowhere else.
        const QString restored = PostgreSQLMapUnquoted(sql, [this](const QString &Part) {
            QString result;
            qsizetype from = 0;
            for (QRegularExpressionMatchIterator it = Placeholder.globalMatch(Part); it.hasNext();) {
                const QRegularExpressionMatch match = it.next();
                bool ok = false;
                const qsizetype n = match.captured(1).toLongLong(&ok);
                if (!ok || n >= FBodies.size())
                    continue;
                result += QStringView(Part).sliced(from, match.capturedStart() - from);
                result += FBodies.at(n);
                from = match.capturedEnd();
            }
            result += QStringView(Part).sliced(from);
            return result;
        });
        texts.append(restored);
    };
    // psql's own reading: its backslash commands are no statements.
    for (const TSQLStatementRange &range : SplitSQLStatements(text, TSQLDialect::PostgreSQL))
        add(range.Start, range.End);
    // Each statement stands alone, as psql runs it, whatever its first word.
    AddStatements(texts, false);
}

// ---------------------------------------------------------------------------------------------
// TPostgreSQLRestructure

namespace {

// A dollar quote that the text does not hold.
QString DollarTag(const QString &Base, const QString &Text)
{
    QString tag = QLatin1Char('$') + Base + QLatin1Char('$');
    for (int n = 1; Text.contains(tag); ++n)
        tag = QLatin1Char('$') + Base + QString::number(n) + QLatin1Char('$');
    return tag;
}

// The identity clause of a column's options, as the catalogue reading writes it.
bool HasIdentityClause(const TQVRAttribute *Attribute, bool AlwaysOnly)
{
    const QString options = UpperCase(Attribute->AttributeOptions).simplified();
    return options.startsWith(QLatin1String("GENERATED ALWAYS AS IDENTITY"))
           || (!AlwaysOnly && options.startsWith(QLatin1String("GENERATED BY DEFAULT AS IDENTITY")));
}

// A column whose values a sequence of the server gives: a serial type, an identity, or a
// default drawn from a sequence.
bool MayOwnSequence(const TQVRAttribute *Attribute)
{
    return Attribute->DataType->AutoNumber || Attribute->DataType->GetTypeGroup() == dtgAutonumber
           || HasIdentityClause(Attribute, false)
           || Attribute->GetDefaultValue().contains(QLatin1String("nextval"), Qt::CaseInsensitive);
}

// "MATCH FULL" (or PARTIAL, SIMPLE) at the head of a foreign key's options, which PostgreSQL
// takes between the parent's columns and the referential actions, and the options after it.
std::pair<QString, QString> SplitMatchOption(const QString &Options)
{
    const QStringList words = Options.simplified().split(u' ', Qt::SkipEmptyParts);
    if (words.size() >= 2 && SameText(words[0], QLatin1String("MATCH"))
        && (SameText(words[1], QLatin1String("FULL")) || SameText(words[1], QLatin1String("PARTIAL"))
            || SameText(words[1], QLatin1String("SIMPLE"))))
        return {UpperCase(words[0] + u' ' + words[1]), words.mid(2).join(u' ')};
    return {QString(), Options};
}

// A constraint that CREATE TABLE cannot make as it is: one not valid for the rows there are
// (the server would take it for valid in a new table), or a foreign key with a match type.
bool MadeAfterItsTable(const TQVRConstraint *Constraint)
{
    const QString options = UpperCase(Constraint->Options).simplified();
    return options.contains(QLatin1String("NOT VALID"))
           || (Constraint->Type == ctForeignKey && !SplitMatchOption(Constraint->Options).first.isEmpty());
}

} // namespace

bool TPostgreSQLRestructure::CreateSequence(TQVRSequence *Sequence)
{
    if (Sequence->Seed == 0 && Sequence->MinValue.isEmpty())
        Sequence->MinValue = QStringLiteral("0");
    return TDBRestructure::CreateSequence(Sequence);
}

// The table and its constraints stand when their statement ran, whether the comments and the
// end script can be made or not; what fails is in the log.
bool TPostgreSQLRestructure::CreateTable(TQVREntity *Entity)
{
    // The constraints that the table's statement makes are those it marks generated; those it
    // cannot make as they are follow it.
    QList<TQVRConstraint *> constraints;
    QList<TQVRConstraint *> after;
    QList<TQVRConstraint *> all;
    for (TQVRNamedObject *O : *Entity->GetAllConstraints())
        all.append(static_cast<TQVRConstraint *>(O));
    for (TQVRConstraint *constraint : std::as_const(all)) {
        if (constraint->GenerationState == 2)
            continue;
        constraints.append(constraint);
        if (constraint->Selected && MadeAfterItsTable(constraint)) {
            constraint->Selected = false;
            after.append(constraint);
        }
    }
    bool made = false;
    {
        const auto reselect = qScopeGuard([&after] {
            for (TQVRConstraint *constraint : std::as_const(after))
                constraint->Selected = true;
        });
        made = TDBRestructure::CreateTable(Entity);
    }
    if (!made)
        return false;
    for (TQVRConstraint *constraint : std::as_const(constraints))
        if (constraint->GenerationState == 2)
            CommentConstraint(constraint);
    for (TQVRConstraint *constraint : std::as_const(after))
        AddObject(constraint);
    RunEndTableScript(Entity);
    return true;
}

bool TPostgreSQLRestructure::AddPKConstraint(TQVRConstraint *Constraint)
{
    return TDBRestructure::AddPKConstraint(Constraint) && CommentConstraint(Constraint);
}

bool TPostgreSQLRestructure::AddUniqueConstraint(TQVRConstraint *Constraint)
{
    return TDBRestructure::AddUniqueConstraint(Constraint) && CommentConstraint(Constraint);
}

bool TPostgreSQLRestructure::AddCheckConstraint(TQVRConstraint *Constraint)
{
    return TDBRestructure::AddCheckConstraint(Constraint) && CommentConstraint(Constraint);
}

bool TPostgreSQLRestructure::AddFKConstraint(TQVRConstraint *Constraint)
{
    const auto [match, rest] = SplitMatchOption(Constraint->Options);
    QString statement = Settings().SQLAddFKConstraint;
    if (!match.isEmpty()) {
        static const QString parentColumns = QStringLiteral("(%parentcolumns%)");
        if (!statement.contains(parentColumns))
            throw EQVRException(QStringLiteral("The definition's SQLAddFKConstraint has no place for %1.").arg(match));
        statement.replace(parentColumns, parentColumns + u' ' + match);
    }
    const QString options = std::exchange(Constraint->Options, rest);
    const auto restore = qScopeGuard([&] { Constraint->Options = options; });
    return ExecuteSQL(Filler().FillConstraintOnce(Constraint, statement), Constraint) && CommentConstraint(Constraint);
}

bool TPostgreSQLRestructure::CreateIndex(TQVRIndex *Index)
{
    if (!TDBRestructure::CreateIndex(Index))
        return false;
    if (!Index->Comment.isEmpty())
        ExecuteSQL(Filler().FillIndex(Index, QStringLiteral("COMMENT ON INDEX {%tableschema%.}%quotedsimpleindexname%"))
                       + QStringLiteral(" IS ") + PostgreSQLStringLiteral(Index->Comment) + Settings().TERMINATOR,
                   Index);
    return true;
}

bool TPostgreSQLRestructure::CreateTrigger(TQVRTrigger *Trigger)
{
    // A trigger's code is the statement without its terminator, which a script needs.
    QString statement = Filler().FillTrigger(Trigger, Settings().SQLCreateTrigger);
    if (const QString &terminator = Settings().TERMINATOR;
        !terminator.isEmpty() && !statement.trimmed().isEmpty() && !statement.trimmed().endsWith(terminator))
        statement = statement.trimmed() + terminator;
    if (!ExecuteSQL(statement, Trigger))
        return false;
    if (!Trigger->Comment.isEmpty())
        ExecuteSQL(Filler().FillTrigger(Trigger, QStringLiteral("COMMENT ON TRIGGER %quotedsimpletriggername% ON %tablename%"))
                       + QStringLiteral(" IS ") + PostgreSQLStringLiteral(Trigger->Comment) + Settings().TERMINATOR,
                   Trigger);
    return true;
}

bool TPostgreSQLRestructure::RunEndTableScript(TQVREntity *Entity)
{
    if (Entity->EndTableScript.trimmed().isEmpty())
        return true;
    // The table's name goes in where the script names it, never inside its literals.
    const QString name = Entity->GetQuotedQualifiedName();
    const QString text = PostgreSQLMapUnquoted(Entity->EndTableScript, [&name](const QString &Part) {
        return ReplaceText(Part, QStringLiteral("%tablename%"), name);
    });
    bool done = true;
    for (const TSQLStatementRange &range : SplitSQLStatements(text, TSQLDialect::PostgreSQL))
        done = ExecuteSQL(text.mid(range.Start, range.End - range.Start) + Settings().TERMINATOR, Entity) && done;
    return done;
}

// The constraint stands when its statement ran, whether its comment can be written or not; a
// comment that fails is in the log.
bool TPostgreSQLRestructure::CommentConstraint(TQVRConstraint *Constraint)
{
    const TQVREntity *table = Constraint->GetEntity();
    if (Constraint->Comment.isEmpty() || !table)
        return true;
    // The server names an unnamed constraint itself, so no statement can find it.
    if (Constraint->GetName().isEmpty()) {
        Log(psWarning, Constraint,
            QStringLiteral("The comment of an unnamed constraint of table \"%1\" is not written.").arg(table->GetName()));
        return true;
    }
    ExecuteSQL(QStringLiteral("COMMENT ON CONSTRAINT ") + Constraint->GetQuotedSimpleName() + QStringLiteral(" ON ")
                   + table->GetQuotedQualifiedName() + QStringLiteral(" IS ") + PostgreSQLStringLiteral(Constraint->Comment)
                   + Settings().TERMINATOR,
               Constraint);
    return true;
}

bool TPostgreSQLRestructure::TableNeedsRebuild(TQVREntity *NewEntity, TQVREntity *OldEntity)
{
    const int count = NewEntity->Attributes->Count();
    for (int i = 0; i < count; ++i)
        if (NewEntity->GetAttribute(i)->RestructureFlags[3])
            return true;
    // PostgreSQL adds a column at the end only.
    bool laterKept = false;
    for (int i = count - 1; i >= 0; --i) {
        const bool kept = OldEntity->Attributes->FindSameObject(NewEntity->GetAttribute(i)) != nullptr;
        if (!kept && laterKept)
            return true;
        laterKept = laterKept || kept;
    }
    return false;
}

bool TPostgreSQLRestructure::RebuildTable(TQVREntity *NewEntity, TQVREntity *OldEntity)
{
    FRebuildSource = OldEntity;
    FRebuildTransaction.clear();
    FRebuildStepsRan = false;
    const auto forget = qScopeGuard([this] {
        FRebuildSource = nullptr;
        FRebuildTransaction.clear();
        FRebuildStepsRan = false;
    });
    return TDBRestructure::RebuildTable(NewEntity, OldEntity);
}

void TPostgreSQLRestructure::RebuildStopped(TQVREntity *OldEntity, const QString &Reason, const QString &State)
{
    if (ScriptMode || !FRebuildStepsRan || FRebuildTransaction.isEmpty() || !Connection || Connection->IsConnected()) {
        TDBRestructure::RebuildStopped(OldEntity, Reason, State);
        return;
    }
    QString outcome;
    try {
        Connection->Connect();
        std::unique_ptr<TDBQuery> query = Connection->CreateQuery();
        query->GetSQL().append(QStringLiteral("SELECT txid_status(%1)").arg(FRebuildTransaction));
        query->Open();
        outcome = query->GetFieldAsString(0);
    } catch (const std::exception &) {
        // Left unknown: the server cannot be reached, or is older than version 10.
    }
    if (outcome == QLatin1String("aborted"))
        TDBRestructure::RebuildStopped(OldEntity, Reason, LostAndTakenBackState());
    else if (outcome == QLatin1String("committed"))
        TDBRestructure::RebuildStopped(OldEntity, Reason,
                                       QStringLiteral("The connection to the server was lost after the server had committed "
                                                      "the rebuild: the table is rebuilt. Read it from the database again."));
    else
        TDBRestructure::RebuildStopped(OldEntity, Reason, LostWhileCommittingState());
}

bool TPostgreSQLRestructure::RebuildsInOneTransaction() const
{
    return true;
}

namespace {

const QString RebuildSavepointName = QStringLiteral("corvanthe_rebuild");

// The sentence that refuses a rebuild for one finding of the catalogue, "%1" standing for the
// table, "%2" for what the finding names and "%3" for what the catalogue says of it.
const QHash<QString, QString> RefusalTexts = {
    {QStringLiteral("partitioned"), QStringLiteral("Table \"%1\" is partitioned; rebuilding it would drop its partitions.")},
    {QStringLiteral("partition"), QStringLiteral("Table \"%1\" is a partition of %2; rebuilding it would detach it, and its "
                                                 "rows would vanish from %2.")},
    {QStringLiteral("child"), QStringLiteral("Table \"%1\" inherits from %2; rebuilding it would cut it off, and its rows "
                                             "would vanish from %2.")},
    {QStringLiteral("parent"), QStringLiteral("Table \"%1\" is inherited by %2; rebuilding it would cut %2 off.")},
    {QStringLiteral("rule"), QStringLiteral("Table \"%1\" has the rule %2, which the rebuild would not make again.")},
    {QStringLiteral("exclusion"), QStringLiteral("Table \"%1\" has the exclusion constraint %2, which the rebuild would not "
                                                 "make again.")},
    {QStringLiteral("index method"), QStringLiteral("Table \"%1\" has the index %2 of the access method %3, which the rebuild "
                                                    "would not make again.")},
    {QStringLiteral("index option"), QStringLiteral("Index %2 of table \"%1\" has %3, which the rebuild would not make "
                                                    "again.")},
    {QStringLiteral("foreign key action"), QStringLiteral("Foreign key %2 of table \"%1\" sets only some of its columns when "
                                                          "its parent row goes, which the rebuild would not make again.")},
    {QStringLiteral("table option"), QStringLiteral("Table \"%1\" has %3, which the rebuild would not make again.")},
    {QStringLiteral("owner"), QStringLiteral("Table \"%1\" belongs to role %2; made again by role %3, it would change its "
                                             "owner.")},
    {QStringLiteral("column option"), QStringLiteral("Column %2 of table \"%1\" has %3, which the rebuild would not make "
                                                     "again.")},
    {QStringLiteral("trigger state"), QStringLiteral("Trigger %2 of table \"%1\" is %3, which the rebuild would not keep.")},
    {QStringLiteral("publication"), QStringLiteral("Table \"%1\" is published in %2, which the rebuild would end.")},
    {QStringLiteral("statistics"), QStringLiteral("Table \"%1\" has the statistics object %2, which the rebuild would "
                                                  "drop.")},
    {QStringLiteral("security label"), QStringLiteral("Table \"%1\" has a security label of the provider %2, which the "
                                                      "rebuild would drop.")},
    {QStringLiteral("grantor"), QStringLiteral("Table \"%1\" has privileges granted by role %2, which the rebuild cannot "
                                               "grant again in that role's name.")},
    {QStringLiteral("missing"), QStringLiteral("Table \"%1\" is not in the database.")},
};

// How a trigger that does not simply fire is set (pg_trigger.tgenabled).
QString TriggerState(const QString &Code)
{
    if (Code == QLatin1String("D"))
        return QStringLiteral("disabled");
    if (Code == QLatin1String("R"))
        return QStringLiteral("enabled for replicas only");
    if (Code == QLatin1String("A"))
        return QStringLiteral("enabled for replicas too");
    return Code;
}

// A sentence of RefusalTexts with its values put in, in one pass, so that no value is read as a
// placeholder.
QString FillRefusal(const QString &Text, const QStringList &Values)
{
    QString result;
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const int n = i + 1 < Text.size() && Text[i] == u'%' ? Text[i + 1].digitValue() : -1;
        if (n >= 1 && n <= Values.size()) {
            result += Values[n - 1];
            ++i;
        } else {
            result += Text[i];
        }
    }
    return result;
}

// The sentences of a refusal for the findings (everything that depends on the table in one).
QStringList RefusalSentences(const TQVREntity *Table, const QList<TPostgreSQLConnection::TRebuildFinding> &Findings)
{
    QStringList sentences;
    QStringList dependents;
    for (const TPostgreSQLConnection::TRebuildFinding &finding : Findings) {
        if (finding.Kind == QLatin1String("dependent")) {
            dependents.append(finding.Name);
        } else if (finding.Kind == QLatin1String("routine")) {
            dependents.append(QStringLiteral("function ") + finding.Name
                              + (finding.Detail.isEmpty() ? QString() : QStringLiteral(" (") + finding.Detail + u')'));
        } else if (finding.Kind == QLatin1String("foreign key of a column")) {
            dependents.append(QStringLiteral("foreign key ") + finding.Name + QStringLiteral(" on its column ") + finding.Detail);
        } else {
            const QString detail = finding.Kind == QLatin1String("trigger state") ? TriggerState(finding.Detail) : finding.Detail;
            sentences.append(FillRefusal(RefusalTexts.value(finding.Kind, QStringLiteral("Table \"%1\" has %2, which the "
                                                                                         "rebuild would not make again.")),
                                         {Table->GetDisplayName(), finding.Name, detail}));
        }
    }
    // An object that depends on the table by more than one of its columns is found once for each.
    dependents.removeDuplicates();
    if (!dependents.isEmpty())
        sentences.append(TDBRestructure::DependentsSentence(Table, dependents));
    return sentences;
}

// A block that walks the columns of the old table (and their counterparts in the new one) whose
// values a sequence gives, with the sequence of the old one in old_seq; Body runs for each.
// It runs on the server, so that a script does it too.
QString SequenceBlock(const QString &OldTable, const QString &NewTable, const QList<TDBRestructure::TCopyColumn> &Columns,
                      const QString &Body)
{
    QStringList oldColumns;
    QStringList newColumns;
    for (const TDBRestructure::TCopyColumn &column : Columns) {
        oldColumns.append(PostgreSQLStringLiteral(column.Source->GetName()));
        newColumns.append(PostgreSQLStringLiteral(column.Target->GetName()));
    }
    const QString block = QStringLiteral("DECLARE\r\n"
                                         "  old_table text := %1;\r\n"
                                         "  new_table text := %2;\r\n"
                                         "  old_columns text[] := ARRAY[%3];\r\n"
                                         "  new_columns text[] := ARRAY[%4];\r\n"
                                         "  old_seq text;\r\n"
                                         "  new_seq text;\r\n"
                                         "  old_identity boolean;\r\n"
                                         "  new_identity boolean;\r\n"
                                         "BEGIN\r\n"
                                         "  FOR i IN 1 .. array_length(old_columns, 1) LOOP\r\n"
                                         "    old_seq := pg_get_serial_sequence(old_table, old_columns[i]);\r\n"
                                         "    CONTINUE WHEN old_seq IS NULL;\r\n"
                                         "    old_identity := EXISTS (SELECT 1 FROM pg_depend WHERE classid = 'pg_class'::regclass\r\n"
                                         "      AND objid = old_seq::regclass AND deptype = 'i');\r\n")
                              .arg(PostgreSQLStringLiteral(OldTable), PostgreSQLStringLiteral(NewTable),
                                   oldColumns.join(QStringLiteral(", ")), newColumns.join(QStringLiteral(", ")))
                          + Body
                          + QStringLiteral("  END LOOP;\r\n"
                                           "END\r\n");
    const QString tag = DollarTag(QStringLiteral("seq"), block);
    return QStringLiteral("DO ") + tag + QStringLiteral("\r\n") + block + tag;
}

} // namespace

TDBRestructure::TSavepointStatements TPostgreSQLRestructure::RebuildSavepoint() const
{
    return {QStringLiteral("SAVEPOINT ") + RebuildSavepointName, QStringLiteral("ROLLBACK TO SAVEPOINT ") + RebuildSavepointName,
            QStringLiteral("RELEASE SAVEPOINT ") + RebuildSavepointName};
}

bool TPostgreSQLRestructure::CheckRebuild(TQVREntity *NewEntity, TQVREntity *OldEntity, QString &Reason)
{
    if (!TDBRestructure::CheckRebuild(NewEntity, OldEntity, Reason))
        return false;
    auto *connection = dynamic_cast<TPostgreSQLConnection *>(Connection);
    // A script written without a database is the business of the database it is run on.
    if (!connection || (ScriptMode && !connection->IsConnected()))
        return true;
    // Keys of other tables follow a renamed column by the model; a dropped one they lose.
    const TRenames renames = RebuildRenames(NewEntity, OldEntity);
    try {
        Reason = RefusalReason(RefusalSentences(
            OldEntity, connection->RebuildFindings(OldEntity->SchemaName, OldEntity->GetName(), renames.Table,
                                                   renames.DroppedColumns,
                                                   renames.DroppedColumns + renames.RenamedColumns)));
    } catch (const std::exception &E) {
        Reason = QStringLiteral("what the table holds could not be read from the catalogue: ") + ExceptionText(E);
    }
    return Reason.isEmpty();
}

// The rebuild's statements take the table from every other session; one that holds it must not
// keep the rebuild, and behind it every other user of the table, waiting without end. The bound
// lasts as long as the rebuild's transaction, and a shorter one the session has stays. Once the
// table is held, what another client changed since the check is caught before anything changes.
bool TPostgreSQLRestructure::HoldRebuildTable(TQVREntity *OldEntity)
{
    const int seconds = qMax(1, RebuildLockWait);
    const bool bounded = ExecuteSQL(QStringLiteral("DO $$BEGIN\r\n"
                                     "  IF current_setting('lock_timeout')::interval = interval '0' OR\r\n"
                                     "     current_setting('lock_timeout')::interval > interval '%1 s' THEN\r\n"
                                     "    PERFORM set_config('lock_timeout', '%1s', true);\r\n"
                                     "  END IF;\r\n"
                                     "END$$")
                              .arg(seconds)
                          + Settings().TERMINATOR,
                      OldEntity);
    if (!bounded || !ExecuteSQL(QStringLiteral("LOCK TABLE ") + OldEntity->GetQuotedQualifiedName()
                                    + QStringLiteral(" IN ACCESS EXCLUSIVE MODE") + Settings().TERMINATOR,
                                OldEntity))
        return false;
    if (ScriptMode)
        return true;
    const QString changed = ChangedSinceRead(OldEntity);
    return changed.isEmpty() || StopRebuild(OldEntity, changed, QStringLiteral("The table is unchanged."));
}

// The owner reads every row of the old table, also those its policies would hide from it where
// they bind the owner too. The copy's identity columns take the names of their sequences from the
// model, which are the old ones': those die with the old table, and give way to the copy's until
// then.
bool TPostgreSQLRestructure::BeforeRebuildCopy(TQVREntity *NewEntity, TQVREntity *OldEntity)
{
    if (!ScriptMode && Connection) {
        try {
            std::unique_ptr<TDBQuery> query = Connection->CreateQuery();
            query->GetSQL().append(QStringLiteral("SELECT txid_current()"));
            query->Open();
            FRebuildTransaction = query->GetFieldAsString(0).trimmed();
        } catch (const std::exception &E) {
            Log(psError, OldEntity, QStringLiteral("The rebuild's transaction could not be read: ") + ExceptionText(E));
            return false;
        }
    }
    if (!ExecuteSQL(QStringLiteral("ALTER TABLE ") + OldEntity->GetQuotedQualifiedName()
                        + QStringLiteral(" NO FORCE ROW LEVEL SECURITY") + Settings().TERMINATOR,
                    OldEntity))
        return false;
    QList<TCopyColumn> identities;
    for (const TCopyColumn &column : RebuildCopyColumns(NewEntity, OldEntity))
        if (MayOwnSequence(column.Source))
            identities.append(column);
    if (identities.isEmpty())
        return true;
    return ExecuteSQL(SequenceBlock(OldEntity->GetQuotedQualifiedName(), NewEntity->GetQuotedQualifiedName(), identities,
                                    QStringLiteral("    CONTINUE WHEN NOT old_identity;\r\n"
                                                   "    EXECUTE format('ALTER SEQUENCE %s RENAME TO %I', old_seq,\r\n"
                                                   "      'corvanthe_' || md5(old_seq || clock_timestamp()::text));\r\n"))
                          + Settings().TERMINATOR,
                      OldEntity);
}

bool TPostgreSQLRestructure::AfterRebuild(TQVREntity *NewEntity, TQVREntity *)
{
    FRebuildStepsRan = RunEndTableScript(NewEntity);
    return FRebuildStepsRan;
}

QList<TDBRestructure::TCopyColumn> TPostgreSQLRestructure::AlwaysIdentities(TQVREntity *Entity)
{
    QList<TCopyColumn> columns;
    if (FRebuildSource)
        for (const TCopyColumn &column : RebuildCopyColumns(Entity, FRebuildSource))
            if (HasIdentityClause(column.Target, true))
                columns.append(column);
    return columns;
}

// An identity that takes no values but its own takes the old rows' values while they are copied.
bool TPostgreSQLRestructure::BeforeInsertData(TQVREntity *Entity)
{
    bool ran = TDBRestructure::BeforeInsertData(Entity);
    for (const TCopyColumn &column : AlwaysIdentities(Entity))
        ran = ExecuteSQL(QStringLiteral("ALTER TABLE ") + Entity->GetQuotedQualifiedName() + QStringLiteral(" ALTER COLUMN ")
                             + column.Target->GetQuotedSimpleName() + QStringLiteral(" SET GENERATED BY DEFAULT")
                             + Settings().TERMINATOR,
                         Entity)
              || ran;
    return ran;
}

// The copy made its own sequences for its serial and identity columns, starting at 1, while the
// old table's sequences die with it. A serial column takes over the old sequence itself (its
// name, its value, its owner), an identity column the old value; a column that only draws from
// the old sequence keeps it alive as its new owner.
bool TPostgreSQLRestructure::AfterInsertData(TQVREntity *Entity)
{
    bool ran = TDBRestructure::AfterInsertData(Entity);
    if (!FRebuildSource)
        return ran;
    QList<TCopyColumn> sequenced;
    for (const TCopyColumn &column : RebuildCopyColumns(Entity, FRebuildSource))
        if (MayOwnSequence(column.Source) || MayOwnSequence(column.Target))
            sequenced.append(column);
    if (!sequenced.isEmpty())
        ran = ExecuteSQL(SequenceBlock(FRebuildSource->GetQuotedQualifiedName(), Entity->GetQuotedQualifiedName(), sequenced,
                                       QStringLiteral(
                                           "    new_seq := pg_get_serial_sequence(new_table, new_columns[i]);\r\n"
                                           "    new_identity := new_seq IS NOT NULL AND EXISTS (SELECT 1 FROM pg_depend\r\n"
                                           "      WHERE classid = 'pg_class'::regclass AND objid = new_seq::regclass AND deptype = 'i');\r\n"
                                           "    IF new_seq IS NULL THEN\r\n"
                                           "      IF NOT old_identity THEN\r\n"
                                           "        EXECUTE format('ALTER SEQUENCE %s OWNED BY %s.%I', old_seq, new_table, new_columns[i]);\r\n"
                                           "      END IF;\r\n"
                                           "    ELSIF old_identity OR new_identity THEN\r\n"
                                           "      EXECUTE format('SELECT setval(%L, last_value, is_called) FROM %s', new_seq, old_seq);\r\n"
                                           "    ELSE\r\n"
                                           "      EXECUTE format('ALTER TABLE %s ALTER COLUMN %I SET DEFAULT nextval(%L::regclass)',\r\n"
                                           "        new_table, new_columns[i], old_seq);\r\n"
                                           "      EXECUTE format('DROP SEQUENCE %s', new_seq);\r\n"
                                           "      EXECUTE format('ALTER SEQUENCE %s OWNED BY %s.%I', old_seq, new_table, new_columns[i]);\r\n"
                                           "    END IF;\r\n"))
                             + Settings().TERMINATOR,
                         Entity)
              || ran;
    for (const TCopyColumn &column : AlwaysIdentities(Entity))
        ran = ExecuteSQL(QStringLiteral("ALTER TABLE ") + Entity->GetQuotedQualifiedName() + QStringLiteral(" ALTER COLUMN ")
                             + column.Target->GetQuotedSimpleName() + QStringLiteral(" SET GENERATED ALWAYS")
                             + Settings().TERMINATOR,
                         Entity)
              || ran;
    return ran;
}

// ---------------------------------------------------------------------------------------------
// Another session's locks

TWriteLocking TPostgreSQLConnection::WriteLocking() const
{
    TWriteLocking locking;
    locking.Suffix = QStringLiteral(" for update");
    return locking;
}

bool TPostgreSQLConnection::IsTransientFailure(const QString &Message) const
{
    return TDBConnection::IsTransientFailure(Message)
           || HoldsAnyOf(Message, {QStringLiteral("serialize access"), QStringLiteral("lock timeout"),
                                   QStringLiteral("could not obtain lock")});
}

void TPostgreSQLConnection::SetLockWait(int Milliseconds)
{
    // Zero would be no limit at all here.
    RunOnNewQuery(Milliseconds < 0 ? QStringLiteral("set lock_timeout to default")
                                   : QStringLiteral("set lock_timeout = %1").arg(qMax(1, Milliseconds)));
}
