#include "zInterBaseDriver.h"

#include "zDBConnection.h"
#include "zDDLUtils.h"
#include "zDatabaseSettings.h"
#include "zDomain.h"
#include "zEntity.h"
#include "zFirebirdTransaction.h"
#include "zAttribute.h"
#include "zCatalogueRows.h"
#include "zConstraint.h"
#include "zIndex.h"
#include "zSQLCharScanner.h"
#include "zQVRException.h"
#include "zSettingsList.h"
#include "zStringUtils.h"
#include "zTrigger.h"
#include "zAsciiCase.h"
#include "zQtSqlConnection.h"

QVR_CLASS_IMPL(TInterBaseConnection, TNativeDriverConnection)
QVR_CLASS_IMPL(TInterBaseQuery, TNativeDriverQuery)
QVR_CLASS_IMPL(TInterBaseRestructure, TDBRestructure)

using namespace RevEng;

// ---------------------------------------------------------------------------------------------
// Type names and names of the system

QString InterBaseTypeName(int FieldType, int SubType)
{
    switch (FieldType) {
    case 7:
        return SubType == 0 ? QStringLiteral("SMALLINT") : QStringLiteral("NUMERIC");
    case 8:
        return SubType == 0 ? QStringLiteral("INTEGER") : SubType == 2 ? QStringLiteral("DECIMAL") : QStringLiteral("NUMERIC");
    case 9:
        return QStringLiteral("QUAD");
    case 10:
    case 11:
        return QStringLiteral("FLOAT");
    case 12:
        return QStringLiteral("DATE");
    case 13:
        return QStringLiteral("TIME");
    case 14:
    case 15:
        return QStringLiteral("CHAR");
    case 16:
        return SubType == 0 ? QStringLiteral("BIGINT") : SubType == 2 ? QStringLiteral("DECIMAL") : QStringLiteral("NUMERIC");
    // InterBase keeps its BOOLEAN under 17, Firebird 3 under 23.
    case 17:
    case 23:
        return QStringLiteral("BOOLEAN");
    case 27:
        return QStringLiteral("DOUBLE PRECISION");
    case 35:
        return QStringLiteral("TIMESTAMP");
    case 45:
    case 261:
        return QStringLiteral("BLOB");
    default:
        return QStringLiteral("VARCHAR");
    }
}

bool IsSystemObjectName(const QString &Name)
{
    return Name.size() > 4 && Name.at(3) == QLatin1Char('$');
}

namespace {

// The first words of the statements that change the structure.
const char16_t *const DDLWords[] = {u"CREATE", u"ALTER", u"DROP", u"RECREATE", u"COMMENT", u"DECLARE", u"GRANT", u"REVOKE"};

bool IsDDLWord(QStringView Word, QStringView Next)
{
    for (const char16_t *word : DDLWords)
        if (SameTextView(Word, word))
            return true;
    // SET GENERATOR and SET STATISTICS change the catalogue too; SET TRANSACTION does not.
    return SameTextView(Word, u"SET") && (SameTextView(Next, u"GENERATOR") || SameTextView(Next, u"STATISTICS"));
}

// The word that starts at From (letters, digits, "_" and "$"), and the position after it.
QStringView WordAt(QStringView Text, qsizetype From, qsizetype &End)
{
    End = From;
    while (End < Text.size() && IsSQLIdentChar(Text[End]))
        ++End;
    return Text.mid(From, End - From);
}

// The position of the next character that is neither white space nor part of a comment.
qsizetype SkipBlanks(QStringView Text, qsizetype From)
{
    while (From < Text.size()) {
        if (Text[From].isSpace()) {
            ++From;
            continue;
        }
        const qsizetype stop = SQLCommentEnd(Text, From);
        if (stop == From)
            break;
        From = stop;
    }
    return From;
}

} // namespace

bool IsInterBaseDDL(const QString &SQL)
{
    // Every statement of the text is looked at by its first words: a text of several statements
    // runs them one by one.
    const QStringView text(SQL);
    bool statementStart = true;
    for (qsizetype i = 0; i < text.size();) {
        if (statementStart) {
            i = SkipBlanks(text, i);
            qsizetype end = 0;
            const QStringView word = WordAt(text, i, end);
            qsizetype nextEnd = 0;
            const QStringView next = WordAt(text, SkipBlanks(text, end), nextEnd);
            if (IsDDLWord(word, next))
                return true;
            statementStart = false;
            if (end > i) {
                i = end;
                continue;
            }
        }
        if (i >= text.size())
            break;
        const QChar c = text[i];
        if (c == u'\'' || c == u'"') {
            i = SQLQuotedEnd(text, i, c);
            continue;
        }
        if (const qsizetype stop = SQLCommentEnd(text, i); stop > i) {
            i = stop;
            continue;
        }
        if (c == u';')
            statementStart = true;
        ++i;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// TInterBaseConnection

TInterBaseConnection::TInterBaseConnection() : TNativeDriverConnection(TNativeProvider::InterBase)
{
    Restructure = std::make_unique<TInterBaseRestructure>(this);
}

TInterBaseConnection::~TInterBaseConnection()
{
    // Queries a caller still holds outlive the connection without it.
    for (TInterBaseQuery *query : std::as_const(FQueries))
        query->FOwner = nullptr;
    FQueries.clear();
}

QString TInterBaseConnection::GetDescription()
{
    return Params->GetValue(ParamDatabaseName);
}

std::unique_ptr<TDBQuery> TInterBaseConnection::CreateQuery()
{
    return TDBQuery::Create<TInterBaseQuery>(this);
}

void TInterBaseConnection::Connect()
{
    // The database name may itself be a server connection string ("host:path").
    Native().SetDatabase(Params->GetValue(ParamDatabaseName));
    Native().SetUserName(Params->GetValue(ParamUserName));
    Native().SetPassword(Params->GetValue(ParamPassword));
    FIdentityColumns = -1;
    try {
        OpenNative();
    } catch (const EQVRException &e) {
        // The server's own words ask the user to have a login set up, whatever was wrong.
        if (e.Message().contains(QLatin1String("Your user name and password are not defined")))
            throw EQVRException(QStringLiteral("The database server refused the user name \"%1\" or its password.")
                                    .arg(Params->GetValue(ParamUserName)));
        throw;
    }
}

void TInterBaseConnection::RunReserving(const QStringList &Tables, int LockTimeout, const QString &Statement)
{
    ++StatementsSent;
    // A cursor of this connection left open on a table would keep its drop from being committed.
    FinishOpenCursors();
    RunInReservingTransaction(Native(), Tables, LockTimeout, Statement);
}

void TInterBaseConnection::FinishOpenCursors()
{
    for (TInterBaseQuery *query : std::as_const(FQueries))
        if (query->DataSet && query->DataSet->Active())
            query->Close();
}

void TInterBaseConnection::GetTableNames(QStringList &List, bool)
{
    if (!IsConnected())
        Connect();
    ++StatementsSent;
    List.append(Native().NameList(GetRevEngSQL(rqUserTableNames), true));
}

void TInterBaseConnection::FillNameList(QStringList &List, int QueryKind, const QString &NameColumn,
                                        bool SkipSystemNames)
{
    TDBQuery &query = InternalQuery();
    // The connection's own query is left closed, so that it holds no cursor open.
    struct TCloser
    {
        TDBQuery &Query;
        ~TCloser() { Query.Close(); }
    } closer{query};
    OpenSQL(GetRevEngSQL(QueryKind));
    for (query.First(); !query.Eof(); query.Next()) {
        const QString name = TCatalogueRows::WithoutPadding(Text(query, NameColumn));
        if (!SkipSystemNames || !IsSystemObjectName(name))
            List.append(name);
    }
}

bool TInterBaseConnection::IsTriggerDisabled(TQVRTrigger *Trigger)
{
    bool disabled = false;
    bool found = false;
    ForEachRow(GetRevEngSQL(rqTriggerState), CatalogueValues(Trigger->GetName()), [&](TRevEngRow Row) {
        if (found)
            return;
        found = true;
        disabled = Integer(Row, QStringLiteral("RE_TRIGGER_INACTIVE")) != 0;
    });
    return disabled;
}

TRefIntAction TInterBaseConnection::StrToRefIntAction(const QString &Text)
{
    const QString rule = Text.trimmed();
    if (SameText(rule, QStringLiteral("CASCADE")))
        return riaCascade;
    if (SameText(rule, QStringLiteral("SET NULL")))
        return riaSetNull;
    if (SameText(rule, QStringLiteral("SET DEFAULT")))
        return riaSetDefault;
    // RESTRICT is what the server keeps for NO ACTION.
    return riaNone;
}

// ---------------------------------------------------------------------------------------------
// TInterBaseQuery

TInterBaseQuery::TInterBaseQuery(TDBConnection *Connection) : TNativeDriverQuery(Connection)
{
    FOwner = dynamic_cast<TInterBaseConnection *>(Connection);
    if (FOwner)
        FOwner->FQueries.append(this);
}

TInterBaseQuery::~TInterBaseQuery()
{
    if (FOwner)
        FOwner->FQueries.removeOne(this);
}

void TInterBaseQuery::SetUniDirectional(bool Value)
{
    if (Value)
        NativeQuery().SetUniDirectional(true);
}

void TInterBaseQuery::SetFetchRows(int) {}

void TInterBaseQuery::Open()
{
    if (FOwner)
        ++FOwner->StatementsSent;
    TNativeDriverQuery::Open();
}

void TInterBaseQuery::Execute()
{
    if (FOwner)
        ++FOwner->StatementsSent;
    // An open cursor on a table keeps a DROP of it waiting for ever, and one on the catalogue
    // holds back other changes: they end first.
    if (FOwner && DataSet && IsInterBaseDDL(DataSet->SQLText()))
        FOwner->FinishOpenCursors();
    TNativeDriverQuery::Execute();
}

// ---------------------------------------------------------------------------------------------
// TInterBaseRestructure

namespace {

// "COMMENT ON <kind> <name> IS <text>" of an object with a comment; empty for one without.
QString CommentStatement(const TQVRDatabaseSettings &Settings, const QString &KindAndName, const QString &Comment)
{
    if (Comment.trimmed().isEmpty())
        return QString();
    return QStringLiteral("COMMENT ON ") + KindAndName + QStringLiteral(" IS ") + Settings.QuoteString(Comment, true);
}

} // namespace

bool TInterBaseRestructure::CreateDomain(TQVRDomain *Domain)
{
    if (!TDBRestructure::CreateDomain(Domain))
        return false;
    const QString comment = CommentStatement(Settings(), QStringLiteral("DOMAIN ") + Domain->GetQuotedSimpleName(),
                                             Domain->Comment);
    return comment.isEmpty() || ExecuteSQL(comment, Domain);
}

bool TInterBaseRestructure::CreateIndex(TQVRIndex *Index)
{
    if (!TDBRestructure::CreateIndex(Index))
        return false;
    const QString comment = CommentStatement(Settings(), QStringLiteral("INDEX ") + Index->GetQuotedSimpleName(), Index->Comment);
    return comment.isEmpty() || ExecuteSQL(comment, Index);
}

bool TInterBaseRestructure::CreateTrigger(TQVRTrigger *Trigger)
{
    if (!TDBRestructure::CreateTrigger(Trigger))
        return false;
    const QString comment = CommentStatement(Settings(), QStringLiteral("TRIGGER ") + Trigger->GetQuotedSimpleName(), Trigger->Comment);
    return comment.isEmpty() || ExecuteSQL(comment, Trigger);
}

bool TInterBaseRestructure::TableNeedsRebuild(TQVREntity *NewEntity, TQVREntity *OldEntity)
{
    return NewEntity->GetName() != OldEntity->GetName();
}

// ---------------------------------------------------------------------------------------------
// Another session's locks

TWriteLocking TInterBaseConnection::WriteLocking() const
{
    // Qt's driver takes a select FOR UPDATE for a statement without rows; WITH LOCK alone locks
    // as well.
    TWriteLocking locking;
    locking.Suffix = QStringLiteral(" with lock");
    return locking;
}

bool TInterBaseConnection::IsTransientFailure(const QString &Message) const
{
    return TDBConnection::IsTransientFailure(Message)
           || HoldsAnyOf(Message, {QStringLiteral("update conflicts with concurrent update"),
                                   QStringLiteral("lock conflict on no wait transaction"),
                                   QStringLiteral("lock time-out on wait transaction")});
}

void TInterBaseConnection::SetLockWait(int Milliseconds)
{
    // Qt's driver starts every transaction with the library's defaults, which wait for a lock
    // as long as it is held, and offers no lock time-out: a statement is cut short instead,
    // never before a while that a statement which merely takes its time would need.
    constexpr int LeastCut = 250;
    if (auto *native = dynamic_cast<TQtSqlConnection *>(NativeConnection.get()))
        native->SetLockWaitCut(Milliseconds < 0 ? -1 : qMax(LeastCut, Milliseconds));
}
