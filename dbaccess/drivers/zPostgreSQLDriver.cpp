#include "zPostgreSQLDriver.h"

#include "zAttribute.h"
#include "zConstraint.h"
#include "zDBConnection.h"
#include "zDatabaseSettings.h"
#include "zDatatype.h"
#include "zEntity.h"
#include "zQVRException.h"
#include "zSequence.h"
#include "zSQLCharScanner.h"
#include "zSettingsList.h"
#include "zStringUtils.h"

#include <QRegularExpression>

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

// A text as a string literal whose backslashes and quotes read the same whatever the server's
// standard_conforming_strings says.
QString EscapeLiteral(const QString &Text)
{
    QString escaped = Text;
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    escaped.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QStringLiteral("E'") + escaped + QLatin1Char('\'');
}

// A dollar quote that the text does not hold.
QString DollarTag(const QString &Base, const QString &Text)
{
    QString tag = QLatin1Char('$') + Base + QLatin1Char('$');
    for (int n = 1; Text.contains(tag); ++n)
        tag = QLatin1Char('$') + Base + QString::number(n) + QLatin1Char('$');
    return tag;
}

// A column whose values a sequence of the server gives: a serial type, an identity, or a
// default drawn from a sequence.
bool MayOwnSequence(const TQVRAttribute *Attribute)
{
    return Attribute->DataType->AutoNumber || Attribute->DataType->GetTypeGroup() == dtgAutonumber
           || Attribute->GetDefaultValue().contains(QLatin1String("nextval"), Qt::CaseInsensitive);
}

} // namespace

bool TPostgreSQLRestructure::CreateSequence(TQVRSequence *Sequence)
{
    if (Sequence->Seed == 0 && Sequence->MinValue.isEmpty())
        Sequence->MinValue = QStringLiteral("0");
    return TDBRestructure::CreateSequence(Sequence);
}

// The table and the check stand when their statement ran, whether the comment can be written
// or not; a comment that fails is in the log.
bool TPostgreSQLRestructure::CreateTable(TQVREntity *Entity)
{
    // The checks that the table's statement makes are those it marks generated.
    QList<TQVRConstraint *> checks;
    for (TQVRNamedObject *O : *Entity->Constraints)
        if (auto *constraint = static_cast<TQVRConstraint *>(O); constraint->Type == ctCheck && constraint->GenerationState != 2)
            checks.append(constraint);
    if (!TDBRestructure::CreateTable(Entity))
        return false;
    for (TQVRConstraint *constraint : std::as_const(checks))
        if (constraint->GenerationState == 2)
            CommentCheck(constraint);
    return true;
}

bool TPostgreSQLRestructure::AddCheckConstraint(TQVRConstraint *Constraint)
{
    if (!TDBRestructure::AddCheckConstraint(Constraint))
        return false;
    CommentCheck(Constraint);
    return true;
}

void TPostgreSQLRestructure::CommentCheck(TQVRConstraint *Constraint)
{
    const TQVREntity *table = Constraint->GetEntity();
    if (Constraint->Comment.isEmpty() || !table)
        return;
    // The server names an unnamed check itself, so no statement can find it.
    if (Constraint->GetName().isEmpty()) {
        Log(psWarning, Constraint,
            QStringLiteral("The comment of an unnamed check constraint of table \"%1\" is not written.").arg(table->GetName()));
        return;
    }
    ExecuteSQL(QStringLiteral("COMMENT ON CONSTRAINT ") + Constraint->GetQuotedSimpleName() + QStringLiteral(" ON ")
                   + table->GetQuotedQualifiedName() + QStringLiteral(" IS ") + EscapeLiteral(Constraint->Comment)
                   + Settings().TERMINATOR,
               Constraint);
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
    struct TForget
    {
        TQVREntity *&Source;
        ~TForget() { Source = nullptr; }
    } forget{FRebuildSource};
    return TDBRestructure::RebuildTable(NewEntity, OldEntity);
}

// The copy made its own sequences for its serial and identity columns, starting at 1, while the
// old table's sequences die with it. A serial column takes over the old sequence itself (its
// name, its value, its owner), an identity column the old value; a column that only draws from
// the old sequence keeps it alive as its new owner. The work runs on the server, so that a
// script does it too.
bool TPostgreSQLRestructure::AfterInsertData(TQVREntity *Entity)
{
    const bool templateRan = TDBRestructure::AfterInsertData(Entity);
    if (!FRebuildSource)
        return templateRan;
    QStringList oldColumns;
    QStringList newColumns;
    for (const TCopyColumn &column : RebuildCopyColumns(Entity, FRebuildSource))
        if (MayOwnSequence(column.Source) || MayOwnSequence(column.Target)) {
            oldColumns.append(EscapeLiteral(column.Source->GetName()));
            newColumns.append(EscapeLiteral(column.Target->GetName()));
        }
    if (oldColumns.isEmpty())
        return templateRan;
    const QString body =
        QStringLiteral("DECLARE\r\n"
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
                       "    new_seq := pg_get_serial_sequence(new_table, new_columns[i]);\r\n"
                       "    old_identity := EXISTS (SELECT 1 FROM pg_depend WHERE classid = 'pg_class'::regclass\r\n"
                       "      AND objid = old_seq::regclass AND deptype = 'i');\r\n"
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
                       "    END IF;\r\n"
                       "  END LOOP;\r\n"
                       "END\r\n")
            .arg(EscapeLiteral(FRebuildSource->GetQuotedQualifiedName()), EscapeLiteral(Entity->GetQuotedQualifiedName()),
                 oldColumns.join(QStringLiteral(", ")), newColumns.join(QStringLiteral(", ")));
    const QString tag = DollarTag(QStringLiteral("seq"), body);
    return ExecuteSQL(QStringLiteral("DO ") + tag + QStringLiteral("\r\n") + body + tag, Entity) || templateRan;
}
