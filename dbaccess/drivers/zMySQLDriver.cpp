#include "zMySQLDriver.h"

#include "zAttribute.h"
#include "zConstraint.h"
#include "zDDLUtils.h"
#include "zDBConnection.h"
#include "zDatabaseSettings.h"
#include "zDatatype.h"
#include "zDataDictionary.h"
#include "zEntity.h"
#include "zIndex.h"
#include "zProcedure.h"
#include "zQVRException.h"
#include "zRelationship.h"
#include "zSQLCharScanner.h"
#include "zSQLUtils.h"
#include "zSettingsList.h"
#include "zStringUtils.h"
#include "zTrigger.h"
#include "zView.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QThread>

#include <algorithm>
#include <optional>

QVR_CLASS_IMPL(TMySQLConnection, TServerDriverConnection)
QVR_CLASS_IMPL(TMySQLQuery, TNativeDriverQuery)
QVR_CLASS_IMPL(TMySQLScript, TDBScript)
QVR_CLASS_IMPL(TMySQLRestructure, TDBRestructure)

// ---------------------------------------------------------------------------------------------
// TMySQLConnection (catalogue reading in zMySQLCatalogue.cpp)

std::unique_ptr<TDBQuery> TMySQLConnection::CreateQuery()
{
    return TDBQuery::Create<TMySQLQuery>(this);
}

std::unique_ptr<TDBScript> TMySQLConnection::CreateScript()
{
    return std::make_unique<TMySQLScript>(this);
}

namespace {

// A name between backquotes, which the server reads as it is whatever it holds.
QString MySQLName(const QString &Name)
{
    QString quoted = Name;
    return u'`' + quoted.replace(u'`', QStringLiteral("``")) + u'`';
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TMySQLQuery

void TMySQLQuery::SetFetchAll(bool Value)
{
    NativeQuery().SetSpecificOption(QStringLiteral("FetchAll"), BoolToTrueFalse(Value));
}

void TMySQLQuery::CreateDataSet()
{
    TNativeDriverQuery::CreateDataSet();
    DataSet->SetSpecificOption(QStringLiteral("EnableBoolean"), QStringLiteral("FALSE"));
}

QString TMySQLQuery::ColumnText(const TQVRAttribute *Column) const
{
    const QString name = Column->GetName();
    // The list's first entry does not count as a reserved word.
    const TQVRDatabaseSettings *settings = DatabaseSettings();
    const bool reserved = settings && IndexOfText(settings->ReservedWords, name) > 0;
    // A dot would split the name into a qualified one.
    if (reserved || name.contains(QLatin1Char(' ')) || name.contains(QLatin1Char('.')))
        return MySQLName(name);
    return Column->GetDMLQuotedQualifiedName();
}

QString TMySQLQuery::GetParamExpression(const TQVRAttribute *Column)
{
    const QString name = GetColumnParamName(Column);
    bool plain = !name.isEmpty();
    for (const QChar c : name)
        plain = plain && IsSQLNameChar(c);
    QString expression(u':');
    if (plain) {
        expression += name;
    } else {
        QString quoted = name;
        expression += QLatin1Char('"') + quoted.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
    }
    // Both MySQL and MariaDB know the function by this name; GeomFromText is gone from MySQL 8.
    if (Column->GetDataType()->DataType == QLatin1String("GEOMETRY"))
        return QStringLiteral("ST_GeomFromText(") + expression + QLatin1Char(')');
    return expression;
}

QString TMySQLQuery::GetInsertSQL(const TQVREntity *Table, const QList<TQVRAttribute *> &Columns)
{
    QStringList names;
    QStringList values;
    for (const TQVRAttribute *column : Columns) {
        names.append(ColumnText(column));
        values.append(GetParamExpression(column));
    }
    return QStringLiteral("INSERT INTO ") + Table->GetDMLQuotedQualifiedName() + QStringLiteral(" (")
           + names.join(QLatin1Char(',')) + QStringLiteral(") VALUES (") + values.join(QLatin1Char(',')) + QLatin1Char(')');
}

// " WHERE " and a condition per key column, joined by " AND "; without key columns the statement
// ends in " WHERE ", which the server refuses, so that no row statement reaches every row.
QString TMySQLQuery::KeyConditions(const QList<const TQVRAttribute *> &KeyColumns,
                                   const QList<TQVRAttribute *> &NullKeyColumns)
{
    QString condition = QStringLiteral(" WHERE ");
    for (const TQVRAttribute *column : KeyColumns) {
        if (NullKeyColumns.contains(const_cast<TQVRAttribute *>(column)))
            condition += ColumnText(column) + QStringLiteral(" IS NULL AND ");
        else
            condition += ColumnText(column) + QStringLiteral(" = ") + GetParamExpression(column) + QStringLiteral(" AND ");
    }
    if (EndsWithText(condition, QStringLiteral(" AND ")))
        condition.chop(5);
    return condition;
}

QString TMySQLQuery::GetUpdateSQL(const TQVREntity *Table, const QList<TQVRAttribute *> &ValueColumns,
                                  const QList<TQVRAttribute *> &KeyColumns, const QList<TQVRAttribute *> &NullKeyColumns)
{
    QString sql = QStringLiteral("UPDATE ") + Table->GetDMLQuotedQualifiedName() + QStringLiteral(" SET ");
    for (const TQVRAttribute *column : ValueColumns)
        sql += ColumnText(column) + QStringLiteral(" = ") + GetParamExpression(column) + QLatin1Char(',');
    if (sql.endsWith(QLatin1Char(',')))
        sql.chop(1);
    const QList<const TQVRAttribute *> keys(KeyColumns.cbegin(), KeyColumns.cend());
    return sql + KeyConditions(keys, NullKeyColumns);
}

QString TMySQLQuery::GetDeleteSQL(const TQVREntity *Table, const QList<TQVRAttribute *> &KeyColumns,
                                  const QList<TQVRAttribute *> &NullKeyColumns)
{
    // The conditions follow the table's column order.
    QList<const TQVRAttribute *> keys;
    for (int i = 0; i < Table->Attributes->Count(); ++i)
        if (const TQVRAttribute *column = Table->GetAttribute(i); KeyColumns.contains(const_cast<TQVRAttribute *>(column)))
            keys.append(column);
    return QStringLiteral("DELETE FROM ") + Table->GetDMLQuotedQualifiedName() + KeyConditions(keys, NullKeyColumns);
}

// ---------------------------------------------------------------------------------------------
// TMySQLScript

qsizetype MySQLQuotedEnd(QStringView Text, qsizetype From)
{
    const QChar c = Text[From];
    if (c != u'\'' && c != u'"' && c != u'`')
        return From;
    // Between backquotes a backslash is no escape.
    return SQLQuotedEnd(Text, From, c, {.BackslashEscapes = c != u'`'});
}

namespace {

// A character set or collation name as the catalogue gives it: nothing but what a plain name
// holds, so that it can stand unquoted in a SET.
bool IsPlainName(const QString &Name)
{
    for (const QChar c : Name)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'_')
            return false;
    return !Name.isEmpty();
}

// Whether a text sent in UTF-8 reads the same under the client character set: ASCII does under
// every one the server has, anything else only under UTF-8 (utf8mb3 holds no character beyond
// the first 65,536).
bool ReadsTheSameIn(const QString &Text, const QString &CharacterSet)
{
    const QString set = LowerCase(CharacterSet);
    const bool utf8 = set == QLatin1String("utf8mb4") || set == QLatin1String("utf8mb3") || set == QLatin1String("utf8");
    for (const QChar c : Text) {
        if (c.unicode() < 128)
            continue;
        if (!utf8 || (c.isSurrogate() && set != QLatin1String("utf8mb4")))
            return false;
    }
    return true;
}

QString ModeLiteral(const QString &Mode)
{
    QString quoted = Mode;
    return u'\'' + quoted.replace(u'\'', QStringLiteral("''")) + u'\'';
}

} // namespace

QString MySQLStatementPrefix(const TMySQLCodeSession &Session)
{
    QStringList settings;
    if (Session.HasMode)
        settings << QStringLiteral("sql_mode = ") + ModeLiteral(Session.Mode);
    if (!Session.Client.isEmpty())
        settings << QStringLiteral("character_set_client = ") + Session.Client;
    if (!Session.Collation.isEmpty())
        settings << QStringLiteral("collation_connection = ") + Session.Collation;
    if (settings.isEmpty())
        return QString();
    return QStringLiteral("SET STATEMENT ") + settings.join(QStringLiteral(", ")) + QStringLiteral(" FOR\r\n");
}

TMySQLCodeSession MySQLStatementSession(const QString &SQL, QString &Statement)
{
    Statement = SQL;
    const QStringView text(SQL);
    const qsizetype n = text.size();
    qsizetype i = 0;
    const auto skipBlanks = [&] {
        while (i < n && text[i].unicode() <= 32)
            ++i;
    };
    const auto word = [&]() {
        skipBlanks();
        const qsizetype start = i;
        while (i < n && IsSQLIdentChar(text[i]))
            ++i;
        return text.sliced(start, i - start);
    };
    if (!SameTextView(word(), QLatin1String("SET")) || !SameTextView(word(), QLatin1String("STATEMENT")))
        return {};
    TMySQLCodeSession session;
    for (;;) {
        const QStringView name = word();
        skipBlanks();
        if (name.isEmpty() || i >= n || text[i] != u'=')
            return {};
        ++i;
        skipBlanks();
        QString value;
        if (i < n && text[i] == u'\'') {
            i = SQLQuotedEnd(text, i, u'\'', {}, &value);
        } else {
            value = word().toString();
            if (value.isEmpty())
                return {};
        }
        if (SameTextView(name, QLatin1String("sql_mode"))) {
            session.HasMode = true;
            session.Mode = value;
        } else if (SameTextView(name, QLatin1String("character_set_client"))) {
            session.Client = value;
        } else if (SameTextView(name, QLatin1String("collation_connection"))) {
            session.Collation = value;
        } else {
            return {};
        }
        skipBlanks();
        if (i < n && text[i] == u',') {
            ++i;
            continue;
        }
        if (!SameTextView(word(), QLatin1String("FOR")))
            return {};
        skipBlanks();
        Statement = text.sliced(i).toString();
        return session;
    }
}

TMySQLCodeSession MySQLCodeSession(const TMySQLCodeSession &Made, const TMySQLCodeSession &Reader, const QString &Code)
{
    TMySQLCodeSession session;
    if (Made.HasMode && Made.Mode != Reader.Mode) {
        session.HasMode = true;
        session.Mode = Made.Mode;
    }
    if ((Made.Client != Reader.Client || Made.Collation != Reader.Collation) && IsPlainName(Made.Client)
        && IsPlainName(Made.Collation) && ReadsTheSameIn(Code, Made.Client)) {
        session.Client = Made.Client;
        session.Collation = Made.Collation;
    }
    return session;
}

TMySQLTriggerHead MySQLTriggerHead(QStringView Text)
{
    TMySQLTriggerHead head;
    const qsizetype n = Text.size();
    qsizetype i = 0;
    const auto skip = [&] {
        for (;;) {
            while (i < n && Text[i].unicode() <= 32)
                ++i;
            const qsizetype end = SQLCommentEnd(Text, i, true);
            if (end == i)
                return;
            i = end;
        }
    };
    const auto word = [&](const char *Expected) {
        skip();
        qsizetype end = i;
        while (end < n && IsSQLIdentChar(Text[end]))
            ++end;
        if (end == i || !SameTextView(Text.sliced(i, end - i), QLatin1String(Expected)))
            return false;
        i = end;
        return true;
    };
    const auto symbol = [&](QChar Expected) {
        skip();
        if (i >= n || Text[i] != Expected)
            return false;
        ++i;
        return true;
    };
    // One part of a name, its quotes gone (Quote set to the one it had); Stop ends an unquoted
    // one. A placeholder stands whole.
    const auto part = [&](QString &Value, QChar &Quote, bool (*Stop)(QChar)) {
        skip();
        Quote = QChar();
        if (i >= n)
            return false;
        const QChar c = Text[i];
        if (c == u'`' || c == u'"' || c == u'\'') {
            Quote = c;
            i = SQLQuotedEnd(Text, i, c, {}, &Value);
            return true;
        }
        const qsizetype start = i;
        if (c == u'%') {
            qsizetype end = i + 1;
            while (end < n && IsSQLIdentChar(Text[end]))
                ++end;
            if (end < n && Text[end] == u'%' && end > i + 1)
                i = end + 1;
        } else {
            while (i < n && !Stop(Text[i]))
                ++i;
        }
        Value = Text.sliced(start, i - start).toString();
        return i > start;
    };
    const auto nameEnd = [](QChar C) { return !IsSQLIdentChar(C); };
    // A name with or without its database: where it stands, its last part, and whether it had one.
    const auto name = [&](TMySQLTriggerHead::TName &Name) {
        skip();
        Name.Start = i;
        if (!part(Name.Text, Name.Quote, nameEnd))
            return false;
        if (i < n && Text[i] == u'.') {
            ++i;
            if (!part(Name.Text, Name.Quote, nameEnd))
                return false;
            Name.Qualified = true;
        }
        Name.End = i;
        return true;
    };
    if (!word("CREATE"))
        return head;
    if (word("OR") && !word("REPLACE"))
        return head;
    if (word("DEFINER")) {
        if (!symbol(u'='))
            return head;
        QString user;
        QString host;
        QChar quote;
        if (word("CURRENT_USER")) {
            if (symbol(u'(') && !symbol(u')'))
                return head;
        } else {
            if (!part(user, quote, [](QChar C) { return C == u'@' || C.unicode() <= 32; }))
                return head;
            if (symbol(u'@') && !part(host, quote, [](QChar C) { return C.unicode() <= 32; }))
                return head;
            head.Definer = user + u'@' + host;
        }
    }
    if (!word("TRIGGER"))
        return head;
    if (word("IF") && !(word("NOT") && word("EXISTS")))
        return head;
    if (!name(head.Name))
        return head;
    if (!(word("BEFORE") || word("AFTER")) || !(word("INSERT") || word("UPDATE") || word("DELETE")) || !word("ON"))
        return head;
    head.Found = name(head.Table);
    return head;
}

namespace {

const QString QuotedTriggerName = QStringLiteral("%triggername%");
const QString PlainTriggerName = QStringLiteral("%nonquotedsimpletriggername%");
const QString QuotedTableName = QStringLiteral("%quotedsimpletablename%");
const QString PlainTableName = QStringLiteral("%nonquotedsimpletablename%");

} // namespace

QString MySQLTriggerCode(const QString &Statement)
{
    const TMySQLTriggerHead head = MySQLTriggerHead(Statement);
    if (!head.Found)
        return QString();
    // A placeholder written before the place it would take would be taken for it.
    const QStringView text(Statement);
    for (const QString &placeholder : {QuotedTriggerName, PlainTriggerName, QuotedTableName, PlainTableName})
        if (text.first(head.Name.Start).contains(placeholder, Qt::CaseInsensitive)
            || text.sliced(head.Name.End, head.Table.Start - head.Name.End).contains(placeholder, Qt::CaseInsensitive))
            return Statement;
    // A name between double quotes (ANSI_QUOTES) stays as written: no placeholder writes it so.
    const auto placeholder = [](const TMySQLTriggerHead::TName &Name, const QString &Quoted, const QString &Plain) {
        if (Name.Qualified || Name.Text.startsWith(u'%'))
            return QString();
        return Name.Quote == u'`' ? Quoted : Name.Quote.isNull() ? Plain : QString();
    };
    QString code = Statement;
    if (const QString table = placeholder(head.Table, QuotedTableName, PlainTableName); !table.isEmpty())
        code.replace(head.Table.Start, head.Table.End - head.Table.Start, table);
    if (const QString trigger = placeholder(head.Name, QuotedTriggerName, PlainTriggerName); !trigger.isEmpty())
        code.replace(head.Name.Start, head.Name.End - head.Name.Start, trigger);
    return code;
}

void TMySQLScript::SplitStatements()
{
    // Each statement stands alone, whatever its first word.
    const bool join = JoinStatements;
    JoinStatements = false;
    TDBScript::SplitStatements();
    JoinStatements = join;
}

void TMySQLScript::Preprocess()
{
    // The base reads comments as the mysql client does (the connection's dialect).
    TDBScript::Preprocess();
}

// ---------------------------------------------------------------------------------------------
// TMySQLRestructure

TQVRAttribute *TMySQLRestructure::AutoNumberKeyColumn(TQVRConstraint *Constraint)
{
    if (!Constraint)
        return nullptr;
    // The table's primary key, whichever of its constraints the caller hands in.
    TQVREntity *table = Constraint->GetEntity();
    TQVRConstraint *key = table ? table->PKConstraint.get() : Constraint;
    if (!key->IsDefined())
        return nullptr;
    const TQVRAttributeIDs &ids = key->GetAttributeIDs();
    for (int i = 0; i < ids.Count(); ++i)
        if (TQVRAttribute *column = ids.GetAttribute(i); column && column->GetDataType()->AutoNumber)
            return column;
    return nullptr;
}

bool TMySQLRestructure::ModifyWithoutAutoNumber(TQVRAttribute *Attribute)
{
    TQVRDataType *type = Attribute->GetDataType();
    // The model keeps its autonumber whatever the statement does.
    struct TRestore
    {
        TQVRDataType *Type;
        ~TRestore() { Type->SetAutoNumber(true); }
    } restore{type};
    type->SetAutoNumber(false);
    return ModifyColumn(Attribute);
}

bool TMySQLRestructure::DropUnnamed(TQVRConstraint *Constraint, const QString &Template)
{
    return ExecuteSQL(Filler().FillConstraint(Constraint, Template), Constraint);
}

bool TMySQLRestructure::DropPKConstraint(TQVRConstraint *Constraint)
{
    return DropUnnamed(Constraint, Settings().SQLDropPKConstraint);
}

bool TMySQLRestructure::DropNotNullConstraint(TQVRConstraint *Constraint)
{
    return DropUnnamed(Constraint, Settings().SQLDropNotNullConstraint);
}

bool TMySQLRestructure::DropDefaultConstraint(TQVRConstraint *Constraint)
{
    return DropUnnamed(Constraint, Settings().SQLDropDefaultConstraint);
}

bool TMySQLRestructure::BeforeDropPrimaryKey(TQVRConstraint *Constraint)
{
    TQVRAttribute *column = AutoNumberKeyColumn(Constraint);
    if (!column)
        return false;
    LogText(QStringLiteral("Remove autoinc for PK drop"));
    return ModifyWithoutAutoNumber(column);
}

bool TMySQLRestructure::ModifyKeyColumn(TQVRAttribute *Attribute)
{
    if (Attribute->GetDataType()->AutoNumber)
        return ModifyWithoutAutoNumber(Attribute);
    return ModifyColumn(Attribute);
}

bool TMySQLRestructure::AfterAddPrimaryKey(TQVRConstraint *Constraint)
{
    TQVRAttribute *column = AutoNumberKeyColumn(Constraint);
    return column && ModifyColumn(column);
}

bool TMySQLRestructure::ExecuteInSession(const QString &SQL, TQVRNamedObject *Obj)
{
    // A script's statements each end with the terminator, which the client reads them by; a
    // code read from the catalogue has none.
    const QString terminator = Settings().TERMINATOR;
    const auto ended = [&terminator](const QString &Statement) {
        return terminator.isEmpty() || Statement.trimmed().endsWith(terminator) ? Statement : Statement + terminator;
    };
    // A body of several statements holds the terminator itself, where the client would cut the
    // CREATE short: a script gives it a delimiter of its own for that one statement, as the
    // client's DELIMITER command allows.
    const auto delimited = [&](const QString &Statement) {
        if (!ScriptMode || FCapturing || terminator.isEmpty() || !Statement.contains(terminator))
            return ended(Statement);
        QString body = Statement.trimmed();
        while (body.endsWith(terminator))
            body = body.chopped(terminator.size()).trimmed();
        if (!body.contains(terminator))
            return ended(Statement);
        for (const QString &delimiter : {QStringLiteral("$$"), QStringLiteral("//"), QStringLiteral("@@@"), QStringLiteral("~~~")})
            if (!body.contains(delimiter))
                return QStringLiteral("DELIMITER ") + delimiter + QLatin1Char('\n') + body + QLatin1Char('\n') + delimiter
                       + QStringLiteral("\nDELIMITER ") + terminator;
        return ended(Statement);
    };
    QString statement;
    const TMySQLCodeSession session = MySQLStatementSession(SQL, statement);
    if (session.IsEmpty())
        return ExecuteSQL(delimited(SQL), Obj);
    // The server reads a statement before SET STATEMENT sets its session (and MySQL has no SET
    // STATEMENT), so the connection's session takes it for the CREATE; the object keeps it.
    QStringList saved;
    QStringList set;
    QStringList restore;
    const auto take = [&](const char *Variable, const char *Saved, const QString &Value) {
        saved << QStringLiteral("@%1 = @@SESSION.%2").arg(QLatin1String(Saved), QLatin1String(Variable));
        set << QLatin1String(Variable) + QStringLiteral(" = ") + Value;
        restore << QStringLiteral("%1 = @%2").arg(QLatin1String(Variable), QLatin1String(Saved));
    };
    if (session.HasMode)
        take("sql_mode", "saved_sql_mode", ModeLiteral(session.Mode));
    if (!session.Client.isEmpty())
        take("character_set_client", "saved_cs_client", session.Client);
    if (!session.Collation.isEmpty())
        take("collation_connection", "saved_col_connection", session.Collation);
    if (!ExecuteSQL(ended(QStringLiteral("SET ") + saved.join(QStringLiteral(", "))), Obj)
        || !ExecuteSQL(ended(QStringLiteral("SET SESSION ") + set.join(QStringLiteral(", "))), Obj))
        return false;
    const bool created = ExecuteSQL(delimited(statement), Obj);
    const bool restored = ExecuteSQL(ended(QStringLiteral("SET SESSION ") + restore.join(QStringLiteral(", "))), Obj);
    return created && restored;
}

bool TMySQLRestructure::CreateProcedure(TQVRProcedure *Procedure)
{
    return ExecuteInSession(Filler().FillProcedure(Procedure, Settings().SQLCreateProcedure), Procedure);
}

bool TMySQLRestructure::CreateView(TQVRView *View)
{
    return ExecuteInSession(Filler().FillView(View, Settings().SQLCreateView), View);
}

bool TMySQLRestructure::CreateTrigger(TQVRTrigger *Trigger)
{
    const TQVREntity *table = Trigger->GetEntity();
    QString statement;
    const TMySQLCodeSession session = MySQLStatementSession(Trigger->Code, statement);
    const TMySQLTriggerHead head = MySQLTriggerHead(statement);
    if (Trigger->CodeForm == TCodeForm::Template || !table || !head.Found)
        return ExecuteInSession(Filler().FillTrigger(Trigger, Settings().SQLCreateTrigger), Trigger);
    // The name as the text writes it; one that is no longer the trigger's or its table's, or
    // that names a database (the trigger would be made there), is written anew.
    const TQVRDatabaseSettings &settings = Settings();
    const auto written = [&](const TMySQLTriggerHead::TName &Name, const TQVRDatabaseObject *Object, const QString &Quoted,
                             const QString &Plain) {
        const QString name = Object->GetName();
        bool plain = !name.isEmpty() && !name.front().isDigit() && IndexOfText(settings.ReservedWords, name) <= 0;
        for (const QChar c : name)
            plain = plain && IsSQLIdentChar(c);
        if (SameText(Name.Text, Plain) && plain)
            return name;
        if (SameText(Name.Text, Quoted) || SameText(Name.Text, Plain) || Name.Qualified || Name.Text != name)
            return Object->GetQuotedSimpleName();
        return statement.mid(Name.Start, Name.End - Name.Start);
    };
    QString code = statement;
    code.replace(head.Table.Start, head.Table.End - head.Table.Start, written(head.Table, table, QuotedTableName, PlainTableName));
    code.replace(head.Name.Start, head.Name.End - head.Name.Start, written(head.Name, Trigger, QuotedTriggerName, PlainTriggerName));
    const QString kept = Trigger->Code;
    const TCodeForm form = Trigger->CodeForm;
    const auto restore = qScopeGuard([Trigger, kept, form] {
        Trigger->Code = kept;
        Trigger->CodeForm = form;
    });
    Trigger->SetReadCode(MySQLStatementPrefix(session) + code);
    return ExecuteInSession(Filler().FillTrigger(Trigger, settings.SQLCreateTrigger), Trigger);
}

// ---------------------------------------------------------------------------------------------
// The rebuild of a table and what it asks before it

namespace {

QString Quoted(const QString &Name)
{
    return u'"' + Name + u'"';
}

// "a", "a and b", "a, b and c".
QString Listed(const QStringList &Items)
{
    if (Items.size() < 2)
        return Items.value(0);
    return Items.mid(0, Items.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + Items.last();
}

// The name an option goes by, whichever of its spellings is written.
QString OptionKey(QString Name)
{
    if (Name.startsWith(QLatin1String("DEFAULT ")))
        Name.remove(0, 8);
    if (Name == QLatin1String("CHARACTER SET"))
        return QStringLiteral("CHARSET");
    if (Name == QLatin1String("TYPE"))
        return QStringLiteral("ENGINE");
    return Name;
}

const TMySQLTableOption *FindOption(const QList<TMySQLTableOption> &Options, const QString &Key)
{
    for (const TMySQLTableOption &option : Options)
        if (OptionKey(option.Name) == Key)
            return &option;
    return nullptr;
}

const QString AutoIncrementKey = QStringLiteral("AUTO_INCREMENT");

// Whether a trigger made on the copy keeps its text when the copy takes the table's name: the
// server writes the new name between backquotes, or between double quotes under ANSI_QUOTES in
// the trigger's sql_mode, which the text must have written so already (a model's trigger writes
// backquotes).
bool RenameKeepsTriggerText(const TQVRTrigger *Trigger)
{
    QString statement;
    const TMySQLCodeSession session = MySQLStatementSession(Trigger->Code, statement);
    const bool ansiQuotes = session.HasMode && UpperCase(session.Mode).split(u',').contains(QStringLiteral("ANSI_QUOTES"));
    if (Trigger->CodeForm == TCodeForm::Template)
        return !ansiQuotes;
    const TMySQLTriggerHead head = MySQLTriggerHead(statement);
    // A name placeholder writes the name as it was written when it was read.
    const QChar quote = SameText(head.Table.Text, QuotedTableName)  ? QChar(u'`')
                        : SameText(head.Table.Text, PlainTableName) ? QChar()
                                                                    : head.Table.Quote;
    return head.Found && !head.Table.Qualified && quote == (ansiQuotes ? u'"' : u'`');
}

// Whether a name stands in a text as a name: unquoted, between backquotes or (under ANSI_QUOTES)
// double quotes, in any part of a dotted name; literals and comments are passed over. A column's
// name is the server's in any letter case; a table's or database's is not on most systems.
bool NamesIdentifier(QStringView Text, const QString &Name, Qt::CaseSensitivity Case = Qt::CaseSensitive)
{
    const qsizetype n = Text.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = Text[i];
        if (const qsizetype end = SQLCommentEnd(Text, i, true); end > i) {
            i = end;
        } else if (c == u'`' || c == u'"') {
            QString content;
            i = SQLQuotedEnd(Text, i, c, {}, &content);
            if (content.compare(Name, Case) == 0)
                return true;
        } else if (c == u'\'') {
            i = MySQLQuotedEnd(Text, i);
        } else if (IsSQLIdentChar(c)) {
            const qsizetype start = i;
            while (i < n && IsSQLIdentChar(Text[i]))
                ++i;
            if (Text.sliced(start, i - start).compare(Name, Case) == 0)
                return true;
        } else {
            ++i;
        }
    }
    return false;
}

// A column type as a foreign key compares it: integers by their size and sign, character
// strings by their collation alone, binary strings alike, every other type as it is written.
QString KeyTypeClass(const QString &Type, const QString &Collation)
{
    QString text = LowerCase(Type).simplified();
    for (const char *word : {" auto_increment", " zerofill"})
        text.remove(QLatin1String(word));
    const qsizetype open = text.indexOf(u'(');
    const qsizetype blank = text.indexOf(u' ');
    QString base = text.left(std::min(open < 0 ? text.size() : open, blank < 0 ? text.size() : blank));
    const bool isUnsigned = text.contains(QLatin1String("unsigned"));
    if (base == QLatin1String("integer"))
        base = QStringLiteral("int");
    for (const char *integer : {"tinyint", "smallint", "mediumint", "int", "bigint"})
        if (base == QLatin1String(integer))
            return base + (isUnsigned ? QStringLiteral(" unsigned") : QString());
    if (base == QLatin1String("char") || base == QLatin1String("varchar"))
        return QStringLiteral("string ") + LowerCase(Collation);
    if (base == QLatin1String("binary") || base == QLatin1String("varbinary"))
        return QStringLiteral("binary");
    return text;
}

// The AUTO_INCREMENT counter the new model sets of its own, other than the old one's; none when it
// leaves the counter as it stands.
std::optional<TMySQLTableOption> ModelCounter(const TQVREntity *NewEntity, const TQVREntity *OldEntity)
{
    const QList<TMySQLTableOption> newOptions = MySQLTableOptions(NewEntity->TableOptions);
    const QList<TMySQLTableOption> oldOptions = MySQLTableOptions(OldEntity->TableOptions);
    const TMySQLTableOption *wanted = FindOption(newOptions, AutoIncrementKey);
    const TMySQLTableOption *had = FindOption(oldOptions, AutoIncrementKey);
    if (wanted && (!had || had->Value != wanted->Value))
        return *wanted;
    return std::nullopt;
}

} // namespace

QString TMySQLRestructure::RebuildTableOptions(TQVREntity *NewEntity, TQVREntity *OldEntity) const
{
    if (!FRebuild.Read)
        return NewEntity->TableOptions;
    const QList<TMySQLTableOption> newOptions = MySQLTableOptions(NewEntity->TableOptions);
    const QList<TMySQLTableOption> oldOptions = MySQLTableOptions(OldEntity->TableOptions);
    QStringList options;
    for (const TMySQLTableOption &option : newOptions)
        if (OptionKey(option.Name) != AutoIncrementKey)
            options << option.Text;
    QList<TMySQLTableOption> server = MySQLTableOptions(FRebuild.Options.join(u' '));
    if (!FRebuild.Engine.isEmpty())
        server.prepend({QStringLiteral("ENGINE"), QStringLiteral("ENGINE=") + FRebuild.Engine, FRebuild.Engine});
    for (const TMySQLTableOption &option : std::as_const(server)) {
        const QString key = OptionKey(option.Name);
        if (key != AutoIncrementKey && !FindOption(newOptions, key) && !FindOption(oldOptions, key))
            options << option.Text;
    }
    // The counter as the server has it now, unless the model sets another.
    if (const std::optional<TMySQLTableOption> wanted = ModelCounter(NewEntity, OldEntity))
        options << wanted->Text;
    else if (!FRebuild.AutoIncrement.isEmpty())
        options << AutoIncrementKey + u'=' + FRebuild.AutoIncrement;
    return options.join(u' ');
}

QString TMySQLRestructure::CopyNote()
{
    try {
        std::unique_ptr<TDBQuery> query = Connection->CreateQuery();
        query->GetSQL().append(QStringLiteral("SHOW WARNINGS LIMIT 1"));
        query->Open();
        if (query->Eof())
            return QString();
        return QStringLiteral("the copy did not keep every value (%1 %2: %3).")
            .arg(query->GetFieldAsString(0), query->GetFieldAsString(1), query->GetFieldAsString(2));
    } catch (const std::exception &E) {
        return QStringLiteral("whether the copy kept every value could not be asked: ") + ExceptionText(E);
    }
}

namespace {

// The rows of a table as the new table would have them: each of its columns, from the old
// column it takes its rows from, or from its default (NULL without one) where it is new.
QString RowsAsNew(TQVREntity *NewEntity, TQVREntity *OldEntity)
{
    QStringList columns;
    for (int i = 0; i < NewEntity->Attributes->Count(); ++i) {
        TQVRAttribute *column = NewEntity->GetAttribute(i);
        const auto *old = dynamic_cast<const TQVRAttribute *>(OldEntity->Attributes->FindSameObject(column));
        const QString source = old ? old->GetQuotedSimpleName()
                               : column->GetDefaultValue().isEmpty() ? QStringLiteral("NULL")
                                                                     : column->DefaultConstraint->GetDDLValue();
        columns << source + QStringLiteral(" AS ") + column->GetQuotedSimpleName();
    }
    return QStringLiteral("(SELECT ") + columns.join(QStringLiteral(", ")) + QStringLiteral(" FROM ")
           + OldEntity->GetQuotedQualifiedName() + u')';
}

// A statement that gives a row where the rows break a unique key over the columns (each with its
// prefix length, "(20)", or none), empty when a column is an expression.
QString DuplicatesStatement(const QString &Rows, const QList<std::pair<const TQVRAttribute *, QString>> &Columns)
{
    QStringList values;
    QStringList present;
    for (const auto &[column, sort] : Columns) {
        if (!column)
            return QString();
        QString value = QStringLiteral("r.") + column->GetQuotedSimpleName();
        const QString prefix = sort.section(u')', 0, 0);
        if (prefix.startsWith(u'('))
            value = QStringLiteral("LEFT(%1, %2)").arg(value, prefix.mid(1));
        values << value;
        present << value + QStringLiteral(" IS NOT NULL");
    }
    return QStringLiteral("SELECT 1 FROM %1 AS r WHERE %2 GROUP BY %3 HAVING COUNT(*) > 1 LIMIT 1")
        .arg(Rows, present.join(QStringLiteral(" AND ")), values.join(QStringLiteral(", ")));
}

// Whether the table has a key or index whose first columns are Columns, in their order, as a
// foreign key that points at them needs.
bool HasKeyOn(TQVREntity *Entity, const QList<const TQVRAttribute *> &Columns)
{
    const auto leads = [&Columns](const QList<qint32> &IDs) {
        if (Columns.isEmpty() || IDs.size() < Columns.size())
            return false;
        for (qsizetype i = 0; i < Columns.size(); ++i)
            if (!Columns[i] || IDs[i] != Columns[i]->ID)
                return false;
        return true;
    };
    const auto ids = [](const TQVRAttributeIDs &List) {
        QList<qint32> result;
        for (int i = 0; i < List.Count(); ++i)
            result << List.IDAt(i);
        return result;
    };
    if (leads(ids(Entity->PKConstraint->GetAttributeIDs())))
        return true;
    for (int i = 0; i < Entity->Constraints->Count(); ++i)
        if (Entity->GetConstraint(i)->Type == ctUnique && leads(ids(Entity->GetConstraint(i)->AttributeIDs)))
            return true;
    for (int i = 0; i < Entity->Indexes->Count(); ++i) {
        const TQVRIndex *index = Entity->GetIndex(i);
        QList<qint32> columns;
        for (int c = 0; c < index->Columns->Count() && !index->Column(c)->IsExpression; ++c)
            columns << index->Column(c)->AttributeID;
        if (leads(columns))
            return true;
    }
    return false;
}

// Whether a foreign key of another table could point at the old table and not fit the new one:
// the leading columns of one of the old table's keys or indexes (what such a key points at) are
// no longer led by a key or index of the new table, or one of them is gone, renamed or has
// another type as a key compares it. Otherwise every such key fits the new table as it is.
bool KeysMayNotFit(TQVREntity *NewEntity, TQVREntity *OldEntity)
{
    QList<QList<const TQVRAttribute *>> lists;
    const auto columnsOf = [OldEntity](const TQVRAttributeIDs &IDs) {
        QList<const TQVRAttribute *> columns;
        for (int i = 0; i < IDs.Count(); ++i)
            columns << dynamic_cast<const TQVRAttribute *>(OldEntity->Attributes->FindByID(IDs.IDAt(i)));
        return columns;
    };
    lists << columnsOf(OldEntity->PKConstraint->GetAttributeIDs());
    for (int i = 0; i < OldEntity->Constraints->Count(); ++i)
        if (OldEntity->GetConstraint(i)->Type == ctUnique)
            lists << columnsOf(OldEntity->GetConstraint(i)->AttributeIDs);
    for (int i = 0; i < OldEntity->Indexes->Count(); ++i) {
        const TQVRIndex *index = OldEntity->GetIndex(i);
        QList<const TQVRAttribute *> columns;
        for (int c = 0; c < index->Columns->Count() && !index->Column(c)->IsExpression; ++c)
            columns << index->Column(c)->GetAttribute();
        lists << columns;
    }
    for (const QList<const TQVRAttribute *> &list : std::as_const(lists)) {
        QList<const TQVRAttribute *> now;
        for (const TQVRAttribute *column : list) {
            const auto *kept = column ? dynamic_cast<const TQVRAttribute *>(NewEntity->Attributes->FindSameObject(column)) : nullptr;
            if (!kept)
                break;
            if (kept->GetName().compare(column->GetName(), Qt::CaseInsensitive) != 0
                || KeyTypeClass(kept->GetDataTypeText(), kept->Collate) != KeyTypeClass(column->GetDataTypeText(), column->Collate))
                return true;
            now << kept;
            if (!HasKeyOn(NewEntity, now))
                return true;
        }
        if (now.size() < list.size() && !list.isEmpty())
            return true;
    }
    return false;
}

// A foreign key of a table, to another table or to itself, with the columns it pairs.
struct TOwnKey
{
    TQVRRelationship *Relationship;
    TQVREntity *Parent;
    QList<TQVRAttribute *> Parents;
    QList<TQVRAttribute *> Children;
};

QList<TOwnKey> OwnKeys(TQVREntity *Entity)
{
    QList<TOwnKey> keys;
    TQVRNamedObjectsList relationships;
    if (const auto *model = dynamic_cast<const TQVRDataDictionary *>(Entity->Owner))
        model->GetRelationships(relationships);
    for (TQVRNamedObject *object : relationships) {
        auto *relationship = static_cast<TQVRRelationship *>(object);
        TOwnKey key{relationship, relationship->GetParentEntity(), {}, {}};
        if (relationship->GetChildEntity() != Entity || !key.Parent)
            continue;
        relationship->GetParentAttributes(key.Parents);
        relationship->GetChildAttributes(key.Children);
        const qsizetype pairs = std::min(key.Parents.size(), key.Children.size());
        key.Parents.resize(pairs);
        key.Children.resize(pairs);
        keys.append(key);
    }
    return keys;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The rebuild's steps

namespace {

// The items of a list as they are now (filling a template may refill a working list), each as
// the kind of object the list holds.
template <class T>
QList<T *> ItemsNow(const TQVRNamedObjectsList &List)
{
    QList<T *> items;
    for (TQVRNamedObject *item : List)
        items << static_cast<T *>(item);
    return items;
}

QString MySQLQualifiedName(const QString &Schema, const QString &Name)
{
    return (Schema.isEmpty() ? QString() : MySQLName(Schema) + u'.') + MySQLName(Name);
}

// The sequences the defaults of a table's columns take values from (NEXTVAL(s), NEXT VALUE FOR
// s and their kin), each as the default writes it: the copy of the rows opens them.
QStringList DefaultSequences(TQVREntity *Entity)
{
    QStringList sequences;
    for (int c = 0; c < Entity->Attributes->Count(); ++c) {
        const QString text = Entity->GetAttribute(c)->GetDefaultValue();
        const QStringView view(text);
        const qsizetype n = view.size();
        qsizetype at = 0;
        const auto blanks = [&] {
            while (at < n && view[at].unicode() <= 32)
                ++at;
        };
        const auto part = [&] {
            blanks();
            if (at < n && view[at] == u'`') {
                at = MySQLQuotedEnd(view, at);
                return true;
            }
            const qsizetype start = at;
            while (at < n && IsSQLIdentChar(view[at]))
                ++at;
            return at > start;
        };
        const auto name = [&] {
            blanks();
            const qsizetype start = at;
            if (!part())
                return;
            if (at < n && view[at] == u'.') {
                ++at;
                if (!part())
                    return;
            }
            const QString written = view.sliced(start, at - start).toString();
            if (!sequences.contains(written))
                sequences << written;
        };
        // The last words read, for NEXT VALUE FOR and PREVIOUS VALUE FOR.
        QStringList words;
        while (at < n) {
            const QChar c = view[at];
            if (c == u'\'' || c == u'"' || c == u'`') {
                at = MySQLQuotedEnd(view, at);
                words.clear();
            } else if (IsSQLIdentChar(c)) {
                const qsizetype start = at;
                while (at < n && IsSQLIdentChar(view[at]))
                    ++at;
                const QString word = UpperCase(view.sliced(start, at - start).toString());
                words << word;
                if (words.size() > 3)
                    words.removeFirst();
                if (word == QLatin1String("NEXTVAL") || word == QLatin1String("LASTVAL") || word == QLatin1String("SETVAL")) {
                    blanks();
                    if (at < n && view[at] == u'(') {
                        ++at;
                        name();
                    }
                } else if (word == QLatin1String("FOR") && words.size() == 3 && words[1] == QLatin1String("VALUE")
                           && (words[0] == QLatin1String("NEXT") || words[0] == QLatin1String("PREVIOUS"))) {
                    name();
                }
            } else {
                if (c.unicode() > 32)
                    words.clear();
                ++at;
            }
        }
    }
    return sequences;
}

// A text as a literal that reads the same under every sql_mode and client character set.
QString HexLiteral(const QString &Text)
{
    return QStringLiteral("CONVERT(X'%1' USING utf8mb4)").arg(QString::fromLatin1(Text.toUtf8().toHex()));
}

// A delimiter for the client's DELIMITER command that the text does not hold.
QString BlockDelimiter(const QString &Text)
{
    for (const QString &delimiter : {QStringLiteral("$$"), QStringLiteral("//"), QStringLiteral("@@@"), QStringLiteral("~~~")})
        if (!Text.contains(delimiter))
            return delimiter;
    for (int n = 4;; ++n)
        if (const QString delimiter(n, u'$'); !Text.contains(delimiter))
            return delimiter;
}

// The rebuild's session, which a run and a script set alike: its waits for other sessions' locks
// bounded by Wait seconds, and every key it makes meeting the rows; and set back at the end.
QString RebuildSessionSQL(int Wait)
{
    return QStringLiteral("SET @saved_lock_wait_timeout = @@SESSION.lock_wait_timeout, @saved_foreign_key_checks = "
                          "@@FOREIGN_KEY_CHECKS, SESSION lock_wait_timeout = LEAST(@@SESSION.lock_wait_timeout, %1), "
                          "FOREIGN_KEY_CHECKS = 1")
        .arg(Wait);
}

const QString RebuildSessionBackSQL = QStringLiteral("SET SESSION lock_wait_timeout = @saved_lock_wait_timeout, "
                                                     "FOREIGN_KEY_CHECKS = @saved_foreign_key_checks");

// The copy of the rows runs in strict mode, so that a value that does not fit stops it instead of
// being cut or replaced, and with sql_notes on, so that the session records what the server noted
// about the rows.
const QString StrictCopySQL = QStringLiteral("SET @saved_sql_mode = @@SESSION.sql_mode, SESSION sql_mode = CONCAT_WS(',', "
                                             "NULLIF(@@SESSION.sql_mode, ''), 'STRICT_ALL_TABLES'), @saved_sql_notes = "
                                             "@@SESSION.sql_notes, SESSION sql_notes = 1");
const QString StrictCopyBackSQL = QStringLiteral("SET SESSION sql_mode = @saved_sql_mode, sql_notes = @saved_sql_notes");

QString LockTablesSQL(const QStringList &Tables)
{
    return QStringLiteral("LOCK TABLES ") + Tables.join(QStringLiteral(" WRITE, ")) + QStringLiteral(" WRITE");
}

// Whether a key of a table of database ChildSchema points at table Table of database Schema: its
// CREATE text names the parent's database where it is another.
bool PointsAt(const TMySQLForeignKey &Key, const QString &Schema, const QString &Table, const QString &ChildSchema)
{
    return Key.ParentTable == Table && (Key.ParentSchema.isEmpty() ? Schema == ChildSchema : Key.ParentSchema == Schema);
}

// The names of a table's foreign keys, and of its own triggers (a reading holds those of every
// table), as a reading of the table has them.
QStringList ForeignKeyNames(const TMySQLConnection::TTableFacts &Facts)
{
    QStringList names;
    for (const TMySQLForeignKey &key : Facts.ForeignKeys)
        names << key.Name;
    return names;
}

QStringList TriggerNames(const TMySQLConnection::TTableFacts &Facts, const QString &Table)
{
    QStringList names;
    for (const auto &trigger : Facts.Triggers)
        if (trigger.Table == Table)
            names << trigger.Name;
    return names;
}

} // namespace

// One step of a table's rebuild: its statements, and what takes it back while the old table
// stands.
struct TMySQLRestructure::TRebuildStep
{
    enum TKind {
        Other,
        Copy,
        OwnKeyDropped,
        OwnKeyMade,
        Rows,
        ChildKeyDropped,
        ChildKeyMade,
        TriggerDropped,
        TriggerMade,
        OldDropped,
        Renamed
    };
    TKind Kind = Other;
    QStringList Statements;
    // The last statements run whatever became of those before them (a session set back).
    int Always = 0;
    TQVRNamedObject *Object = nullptr;
    // The reason of the stop when it fails.
    QString Failure;
    QStringList Undo;
    // The key or trigger it is about, the table that holds it (a key of another table), and the
    // key as that table had it when the rebuild was checked.
    QString Name;
    QString Schema;
    QString Table;
    QString Clause;
};

struct TMySQLRestructure::TRebuildPlan
{
    bool SameName = false;
    // Written as the statements write them.
    QString OldTable;
    QString Copy;
    QString Final;
    QString Database;
    QString OldName;
    QString CopyName;
    QString FinalName;
    // Before the lock: the copy and what it holds, which dropping it takes back.
    QList<TRebuildStep> Made;
    QStringList Locked;
    QList<TRebuildStep> Held;
    // Triggers whose text a rename would write otherwise, made once the table stands.
    QList<TRebuildStep> Later;
    // What the rebuilt table holds, by name: its keys and indexes, its foreign keys and triggers.
    QStringList Keys;
    QStringList ForeignKeys;
    QStringList Triggers;

    QString LockStatement() const { return LockTablesSQL(Locked); }
    // Where the rows are once the old table is gone and the copy has not taken its name.
    QString RowsInCopy() const
    {
        return QStringLiteral("The rows are in ") + Quoted(CopyName)
               + QStringLiteral(", which has every key, index and trigger of the new table: rename it to ") + Quoted(FinalName)
               + QStringLiteral(", whose name the foreign keys of other tables that point at it take then.");
    }
    qsizetype IndexOf(TRebuildStep::TKind Kind) const
    {
        for (qsizetype i = 0; i < Held.size(); ++i)
            if (Held[i].Kind == Kind)
                return i;
        return -1;
    }
};

// How far a rebuild came: whether the copy's statement was sent and succeeded, whether the lock
// is held, and the steps under the lock sent and done.
struct TMySQLRestructure::TRebuildProgress
{
    bool CopySent = false;
    bool CopyMade = false;
    bool Locked = false;
    qsizetype Sent = -1;
    qsizetype Done = 0;
    // The server's id of the rebuild's session.
    QString Session;
};

void TMySQLRestructure::Log(TProblemSeverity Level, TQVRNamedObject *Obj, const QString &Message)
{
    if (FCapturing && Level == psInfo)
        return;
    TDBRestructure::Log(Level, Obj, Message);
}

QStringList TMySQLRestructure::Captured(const std::function<void()> &Make)
{
    const qsizetype from = Script.size();
    const bool scriptMode = std::exchange(ScriptMode, true);
    const bool capturing = std::exchange(FCapturing, true);
    const auto restore = qScopeGuard([&] {
        ScriptMode = scriptMode;
        FCapturing = capturing;
        Script.resize(from);
    });
    Make();
    QStringList statements;
    for (const qsizetype line : ScriptStatementLines(from))
        statements << Script.at(line);
    return statements;
}

TMySQLRestructure::TRebuildPlan TMySQLRestructure::MakeRebuildPlan(TQVREntity *NewEntity, TQVREntity *OldEntity,
                                                                   bool SameName, TTemporaryName &NewName,
                                                                   const QString &TempName)
{
    const QString terminator = Settings().TERMINATOR;
    auto *connection = dynamic_cast<TMySQLConnection *>(Connection);
    TRebuildPlan plan;
    plan.SameName = SameName;
    plan.Database = connection ? connection->RevEngSchemaName() : QString();
    const auto underFinalName = [&](const std::function<void()> &Make) {
        if (!SameName) {
            Make();
            return;
        }
        NewName.Restore();
        const auto again = qScopeGuard([&] { NewName.Set(TempName, NewEntity->SchemaName); });
        Make();
    };
    plan.OldTable = OldEntity->GetQuotedQualifiedName();
    plan.OldName = OldEntity->GetName();
    plan.Copy = NewEntity->GetQuotedQualifiedName();
    plan.CopyName = NewEntity->GetName();
    underFinalName([&] {
        plan.Final = NewEntity->GetQuotedQualifiedName();
        plan.FinalName = NewEntity->GetName();
    });
    // The table's name as it has changed for the server, which compares names of tables exactly.
    const bool renamed = plan.FinalName != OldEntity->GetName() || NewEntity->SchemaName != OldEntity->SchemaName;
    const auto step = [&](TRebuildStep::TKind Kind, const QStringList &Statements, TQVRNamedObject *Obj, const QString &Failure) {
        TRebuildStep made;
        made.Kind = Kind;
        made.Statements = Statements;
        made.Object = Obj;
        made.Failure = Failure;
        return made;
    };
    // A foreign key as the server writes it, made on a table, and one dropped by its name.
    const auto addKey = [&terminator](const QString &Table, const QString &Clause) {
        return QStringLiteral("ALTER TABLE %1 ADD %2").arg(Table, Clause) + terminator;
    };
    const auto dropKey = [&terminator](const QString &Table, const QString &Name) {
        return QStringLiteral("ALTER TABLE %1 DROP FOREIGN KEY %2").arg(Table, MySQLName(Name)) + terminator;
    };
    const auto lock = [&plan](const QString &Table) {
        if (!plan.Locked.contains(Table))
            plan.Locked << Table;
    };
    lock(plan.OldTable);
    lock(plan.Copy);

    // The copy, with every key, check and index but its foreign keys, which wait for the lock
    // (their names are the old table's until then), and its comment. Its own statement names the
    // table by the name it keeps, so that a foreign key of the table to itself outlives the rename.
    const QList<TQVRPlaceholderValue> copyNames = SameName ? NamePlaceholderValues(NewEntity, "table") : QList<TQVRPlaceholderValue>();
    QStringList create;
    underFinalName([&] { create = Captured([&] { CreateRebuildCopy(NewEntity, copyNames); }); });
    plan.Made << step(TRebuildStep::Copy, create, NewEntity, QStringLiteral("the new table could not be created."));
    const QString keyFailure = QStringLiteral("a key or index of the new table could not be made.");
    TQVRConstraintsList *all = NewEntity->GetAllConstraints();
    for (TQVRConstraint *constraint : ItemsNow<TQVRConstraint>(*all))
        if (constraint->Type != ctForeignKey)
            if (const QStringList made = Captured([&] { AddObject(constraint); }); !made.isEmpty())
                plan.Made << step(TRebuildStep::Other, made, constraint, keyFailure);
    for (TQVRIndex *index : ItemsNow<TQVRIndex>(*NewEntity->Indexes))
        if (const QStringList made = Captured([&] { AddObject(index); }); !made.isEmpty())
            plan.Made << step(TRebuildStep::Other, made, index, keyFailure);
    if (!NewEntity->Comment.trimmed().isEmpty() && !Settings().SQLCreateTempTable.contains(QLatin1String("%tablecomment%"), Qt::CaseInsensitive))
        plan.Made << step(TRebuildStep::Other, Captured([&] { AddTableComment(NewEntity); }), NewEntity,
                          QStringLiteral("the new table's comment could not be written."));
    for (TQVRConstraint *constraint : ItemsNow<TQVRConstraint>(*NewEntity->Constraints))
        if (constraint->Type == ctUnique && !constraint->GetName().isEmpty())
            plan.Keys << constraint->GetName();
    for (TQVRIndex *index : ItemsNow<TQVRIndex>(*NewEntity->Indexes))
        plan.Keys << index->GetName();

    // The table's foreign keys move to the copy under the lock: first the old table gives up
    // their names, then the copy takes them, before the rows, which they meet. One to the table
    // itself points at the old table by the name the copy takes, which holds every row, or, under
    // a new name, at the copy once it holds them.
    const QString addTemplate = Settings().SQLAddFKConstraint;
    // A key the model does not change is made again as the server writes it: the model reads NO
    // ACTION as RESTRICT, and a RESTRICT written out is kept as NO ACTION by a key made without
    // a check of its rows.
    const auto serverClause = [&](const QString &Name) {
        for (const TMySQLForeignKey &key : std::as_const(FRebuild.ForeignKeys))
            if (key.Name == Name)
                return key.Clause;
        return QString();
    };
    for (const TOwnKey &key : OwnKeys(OldEntity))
        if (key.Parent != OldEntity)
            lock(key.Parent->GetQuotedQualifiedName());
    QList<TQVRConstraint *> movedKeys;
    for (TQVRConstraint *key : ItemsNow<TQVRConstraint>(*OldEntity->GetForeignKeyConstraints())) {
        if (key->GenerationState == 1)
            continue;
        TRebuildStep dropped = step(TRebuildStep::OwnKeyDropped, Captured([&] { DropObject(key); }), key,
                                    QStringLiteral("its foreign key %1 could not be dropped.").arg(Quoted(key->GetName())));
        if (dropped.Statements.isEmpty())
            continue;
        const QString clause = serverClause(key->GetName());
        dropped.Undo << (clause.isEmpty() ? Filler().FillConstraint(key, addTemplate) : addKey(plan.OldTable, clause));
        dropped.Name = key->GetName();
        plan.Held << dropped;
        movedKeys << key;
    }
    QList<TMySQLForeignKey> otherDatabases;
    for (const TMySQLForeignKey &key : std::as_const(FRebuild.ForeignKeys))
        if (!key.ParentSchema.isEmpty() && key.ParentSchema != plan.Database) {
            otherDatabases << key;
            TRebuildStep dropped = step(TRebuildStep::OwnKeyDropped, {dropKey(plan.OldTable, key.Name)}, OldEntity,
                                        QStringLiteral("its foreign key %1 could not be dropped.").arg(Quoted(key.Name)));
            dropped.Undo << addKey(plan.OldTable, key.Clause);
            dropped.Name = key.Name;
            plan.Held << dropped;
            lock(MySQLQualifiedName(key.ParentSchema, key.ParentTable));
        }
    const auto *oldModel = dynamic_cast<const TQVRDataDictionary *>(OldEntity->Owner);
    QList<TRebuildStep> afterRows;
    for (const TOwnKey &key : OwnKeys(NewEntity)) {
        TQVRConstraint *constraint = key.Relationship->FKConstraint.get();
        const TQVRNamedObject *old = oldModel ? oldModel->FindSameObject(constraint) : nullptr;
        // A key new to the model is left to the relationships, whose other table may not be made.
        if (!old || !movedKeys.contains(old))
            continue;
        TRebuildStep made = step(TRebuildStep::OwnKeyMade, {}, constraint,
                                 QStringLiteral("its foreign key %1 could not be made on the new table.").arg(Quoted(constraint->GetName())));
        made.Name = constraint->GetName();
        plan.ForeignKeys << made.Name;
        const QString createTemplate = Settings().SQLCreateFKConstraint;
        QString wanted;
        underFinalName([&] { wanted = Filler().FillConstraint(constraint, createTemplate); });
        const QString clause = serverClause(made.Name);
        if (!clause.isEmpty() && (key.Parent != NewEntity || SameName)
            && wanted == Filler().FillConstraint(static_cast<TQVRConstraint *>(const_cast<TQVRNamedObject *>(old)), createTemplate)) {
            if (key.Parent != NewEntity)
                lock(key.Parent->GetQuotedQualifiedName());
            made.Statements << addKey(plan.Copy, clause);
            plan.Held << made;
        } else if (key.Parent != NewEntity) {
            lock(key.Parent->GetQuotedQualifiedName());
            made.Statements << Filler().FillConstraint(constraint, addTemplate);
            plan.Held << made;
        } else if (SameName) {
            QString text;
            underFinalName([&] { text = Filler().FillConstraint(constraint, addTemplate); });
            const QString head = QStringLiteral("ALTER TABLE ") + plan.Final;
            if (text.startsWith(head))
                text = QStringLiteral("ALTER TABLE ") + plan.Copy + text.mid(head.size());
            made.Statements << text;
            plan.Held << made;
        } else {
            made.Statements << Filler().FillConstraint(constraint, addTemplate);
            afterRows << made;
        }
    }
    for (const TMySQLForeignKey &key : std::as_const(otherDatabases)) {
        TRebuildStep made = step(TRebuildStep::OwnKeyMade, {addKey(plan.Copy, key.Clause)},
                                 NewEntity, QStringLiteral("its foreign key %1 could not be made on the new table.").arg(Quoted(key.Name)));
        made.Name = key.Name;
        plan.ForeignKeys << key.Name;
        plan.Held << made;
    }

    // The rows, which open the sequences the copy's defaults read.
    for (const QString &sequence : DefaultSequences(NewEntity) + DefaultSequences(OldEntity))
        lock(sequence);
    plan.Held << step(TRebuildStep::Rows, Captured([&] { CopyRebuildRows(NewEntity, OldEntity); }), NewEntity,
                      QStringLiteral("the rows could not be copied."));
    plan.Held << afterRows;

    // Under a new name the keys of other tables that point at the table move to the copy, as the
    // server has them: of every database when the check read them so, else of the model.
    if (renamed) {
        const QString copyHere = plan.Copy;
        const QString copyThere = MySQLQualifiedName(plan.Database, plan.CopyName);
        const auto move = [&](const QString &Schema, const QString &Table, const QString &Name, const QString &Drop,
                              const QString &Back, const QString &Made, const QString &Clause) {
            const QString child = Schema.isEmpty() ? Table : Schema + u'.' + Table;
            TRebuildStep dropped = step(TRebuildStep::ChildKeyDropped, {Drop}, OldEntity,
                                        QStringLiteral("foreign key %1 of table %2 could not be dropped.").arg(Quoted(Name), Quoted(child)));
            dropped.Undo << Back;
            dropped.Name = Name;
            dropped.Schema = Schema;
            dropped.Table = Table;
            dropped.Clause = Clause;
            plan.Held << dropped;
            if (Made.isEmpty())
                return;
            TRebuildStep made = dropped;
            made.Kind = TRebuildStep::ChildKeyMade;
            made.Statements = {Made};
            made.Undo = {Drop};
            made.Failure = QStringLiteral("foreign key %1 of table %2 could not be made to point at the new table.").arg(Quoted(Name), Quoted(child));
            plan.Held << made;
        };
        if (FRebuild.Read) {
            QHash<QString, QList<TMySQLForeignKey>> clauses;
            for (const auto &reference : std::as_const(FRebuild.References)) {
                const bool here = reference.Schema == plan.Database;
                const QString table = MySQLQualifiedName(here ? QString() : reference.Schema, reference.Table);
                if (!clauses.contains(table))
                    clauses.insert(table, connection->ReadForeignKeys(reference.Table, here ? QString() : reference.Schema));
                for (const TMySQLForeignKey &key : clauses.value(table)) {
                    if (key.Name != reference.Name)
                        continue;
                    lock(table);
                    move(here ? QString() : reference.Schema, reference.Table, key.Name, dropKey(table, key.Name),
                         addKey(table, key.Clause), addKey(table, key.ClauseTo(here ? copyHere : copyThere)), key.Clause);
                }
            }
        } else {
            const auto *newModel = dynamic_cast<const TQVRDataDictionary *>(NewEntity->Owner);
            for (TQVRConstraint *key : ReferringKeys(OldEntity)) {
                auto *now = newModel ? dynamic_cast<TQVRConstraint *>(const_cast<TQVRNamedObject *>(newModel->FindSameObject(key))) : nullptr;
                lock(key->GetEntity()->GetQuotedQualifiedName());
                move(QString(), key->GetEntity()->GetName(), key->GetName(), Filler().FillConstraint(key, Settings().SQLDropFKConstraint),
                     Filler().FillConstraint(key, addTemplate), now ? Filler().FillConstraint(now, addTemplate) : QString(), QString());
            }
        }
    }

    // The triggers move to the copy while the tables are held, so that no write meets the table
    // without them. A trigger's name is the database's: the old table's go first, also when the
    // new ones wait for the table to stand (one whose text the rename would write otherwise, and
    // with it the others, which keep their order so), since a session ended while the server
    // drops a table that has triggers can leave a trigger's name behind, which no trigger can
    // take again until it is dropped by itself.
    bool triggersMoved = true;
    for (int i = 0; SameName && i < NewEntity->Triggers->Count(); ++i)
        triggersMoved = triggersMoved && RenameKeepsTriggerText(NewEntity->GetTrigger(i));
    for (TQVRTrigger *trigger : ItemsNow<TQVRTrigger>(*OldEntity->Triggers)) {
        if (trigger->GenerationState == 1)
            continue;
        TRebuildStep dropped = step(TRebuildStep::TriggerDropped, Captured([&] { DropObject(trigger); }), trigger,
                                    QStringLiteral("its trigger %1 could not be dropped.").arg(Quoted(trigger->GetName())));
        dropped.Undo = Captured([&] { CreateTrigger(trigger); });
        dropped.Name = trigger->GetName();
        plan.Held << dropped;
    }
    for (TQVRTrigger *trigger : ItemsNow<TQVRTrigger>(*NewEntity->Triggers)) {
        TRebuildStep made = step(TRebuildStep::TriggerMade, {}, trigger,
                                 QStringLiteral("its trigger %1 could not be made on the new table.").arg(Quoted(trigger->GetName())));
        made.Name = trigger->GetName();
        const auto capture = [&] {
            made.Statements = Captured([&] { CreateTrigger(trigger); });
            // A trigger made under a session of its own sets the connection's back last.
            made.Always = made.Statements.size() > 1 ? 1 : 0;
        };
        if (triggersMoved) {
            capture();
            plan.Held << made;
        } else {
            underFinalName(capture);
            plan.Later << made;
        }
        plan.Triggers << made.Name;
    }

    // In place the foreign keys of other tables stay on the table's name, which the copy takes.
    const QString dropFailure = QStringLiteral("the old table could not be dropped.");
    plan.Held << step(TRebuildStep::Other, {QStringLiteral("SET FOREIGN_KEY_CHECKS = 0") + terminator}, OldEntity, dropFailure);
    plan.Held << step(TRebuildStep::OldDropped, Captured([&] { DropTable(OldEntity); }), OldEntity, dropFailure);
    // Under LOCK TABLES the server renames a table only by ALTER TABLE.
    if (SameName)
        plan.Held << step(TRebuildStep::Renamed, {QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(plan.Copy, plan.Final) + terminator},
                          NewEntity, QStringLiteral("the copy could not be renamed."));
    return plan;
}

bool TMySQLRestructure::RebuildTable(TQVREntity *NewEntity, TQVREntity *OldEntity)
{
    return RunRebuild(NewEntity, OldEntity, [this, NewEntity, OldEntity] {
        const bool sameName = SameText(NewEntity->GetName(), OldEntity->GetName());
        const QString tempName = NewEntity->GetName() + QStringLiteral("_TMP");
        TTemporaryName newName(NewEntity);
        if (sameName)
            newName.Set(tempName, NewEntity->SchemaName);
        const QString options = NewEntity->TableOptions;
        const bool ownCounter = ModelCounter(NewEntity, OldEntity).has_value();
        NewEntity->TableOptions = RebuildTableOptions(NewEntity, OldEntity);
        const auto restoreOptions = qScopeGuard([NewEntity, options] { NewEntity->TableOptions = options; });

        // The plan is made with the model's marks as the statements leave them; they are put
        // back until the statements have run.
        TMarks marks;
        marks.TakeTable(NewEntity);
        marks.TakeTable(OldEntity);
        for (TQVRConstraint *key : ReferringKeys(NewEntity) + ReferringKeys(OldEntity))
            marks.Take(key);
        TRebuildPlan plan;
        try {
            plan = MakeRebuildPlan(NewEntity, OldEntity, sameName, newName, tempName);
        } catch (const std::exception &E) {
            marks.Restore();
            return StopRebuild(OldEntity, QStringLiteral("its statements could not be made: ") + ExceptionText(E),
                               QStringLiteral("The table is unchanged."));
        }
        marks.Restore();
        if (ScriptMode) {
            WriteRebuildScript(plan, OldEntity);
            return true;
        }
        if (!RunRebuildPlan(plan, NewEntity, OldEntity, newName, tempName, ownCounter))
            return false;
        // What was made and dropped, for a later restructure of the same models.
        for (const TQVRDatabaseObjectsList *list : {OldEntity->Indexes.get(), OldEntity->Triggers.get()})
            for (TQVRDatabaseObject *object : ItemsNow<TQVRDatabaseObject>(*list))
                object->GenerationState = 1;
        for (TQVRConstraint *key : ItemsNow<TQVRConstraint>(*OldEntity->GetForeignKeyConstraints()))
            key->GenerationState = 1;
        OldEntity->GenerationState = 1;
        for (TQVRConstraint *constraint : ItemsNow<TQVRConstraint>(*NewEntity->GetAllConstraints()))
            if (constraint->Type != ctForeignKey || plan.ForeignKeys.contains(constraint->GetName()))
                constraint->GenerationState = 2;
        for (const TQVRDatabaseObjectsList *list : {NewEntity->Indexes.get(), NewEntity->Triggers.get()})
            for (TQVRDatabaseObject *object : ItemsNow<TQVRDatabaseObject>(*list))
                object->GenerationState = 2;
        return true;
    });
}

bool TMySQLRestructure::RunRebuildPlan(const TRebuildPlan &Plan, TQVREntity *NewEntity, TQVREntity *OldEntity,
                                       TTemporaryName &NewName, const QString &TempName, bool OwnCounter)
{
    const QString terminator = Settings().TERMINATOR;
    const auto run = [this, &terminator](const QString &SQL, TQVRNamedObject *Obj) { return ExecuteSQL(SQL + terminator, Obj); };
    bool sessionSet = false;
    bool strict = false;
    TRebuildProgress progress;
    const auto restoreMode = [&] {
        if (strict)
            strict = !run(StrictCopyBackSQL, OldEntity);
    };
    const auto endSession = [&] {
        restoreMode();
        if (progress.Locked)
            progress.Locked = !run(QStringLiteral("UNLOCK TABLES"), OldEntity);
        if (sessionSet)
            sessionSet = !run(RebuildSessionBackSQL, OldEntity);
    };
    QString failure;
    const bool done = RunUndoableSteps(NewEntity, [&] {
        failure = QStringLiteral("the session could not be set for the copy.");
        // A session the server ends is asked after by its id once the connection is made again.
        std::unique_ptr<TDBQuery> query = Connection->CreateQuery();
        query->GetSQL().append(QStringLiteral("SELECT CONNECTION_ID()"));
        query->Open();
        progress.Session = query->Eof() ? QString() : query->GetFieldAsString(0);
        sessionSet = run(RebuildSessionSQL(RebuildLockWait), OldEntity);
        if (!sessionSet)
            return false;
        for (const TRebuildStep &step : Plan.Made) {
            failure = step.Failure;
            progress.CopySent = progress.CopySent || step.Kind == TRebuildStep::Copy;
            if (!RunRebuildStep(step))
                return false;
            progress.CopyMade = progress.CopySent;
        }
        // Other clients are kept out of every table the rebuild touches from here until the copy
        // has the table's name: no write of theirs goes to the old table once its rows are read,
        // none meets a table without its foreign keys, and an index or trigger of theirs waits or
        // fails. The server makes no table under LOCK TABLES, so the copy comes first.
        failure = QStringLiteral("the table and its copy could not be locked against other sessions: another "
                                 "session holds the table longer than the rebuild waits (lock_wait_timeout), or "
                                 "the statement failed as the log says.");
        progress.Locked = run(Plan.LockStatement(), OldEntity);
        if (!progress.Locked)
            return false;
        // The check before the copy was made leaves time to another client. What changed in
        // between (a column, an index, a trigger, a comment, a view on a column that goes, a key
        // of another table) would be undone or broken by the copy, so the table is checked once
        // more, now that no one else can change it; the catalogue reading this takes runs under
        // the lock.
        {
            const auto tempAgain = qScopeGuard([&] {
                FRecheck = false;
                if (Plan.SameName)
                    NewName.Set(TempName, NewEntity->SchemaName);
            });
            if (Plan.SameName)
                NewName.Restore();
            FRecheck = true;
            if (!CheckRebuild(NewEntity, OldEntity, failure))
                return false;
        }
        // A key of another table that moves is made again as that table has it now; a table
        // that holds several such keys is read once.
        auto *connection = dynamic_cast<TMySQLConnection *>(Connection);
        QHash<std::pair<QString, QString>, QList<TMySQLForeignKey>> keysNow;
        for (const TRebuildStep &step : Plan.Held) {
            if (step.Kind != TRebuildStep::ChildKeyDropped || step.Clause.isEmpty() || !connection)
                continue;
            const std::pair<QString, QString> table(step.Schema, step.Table);
            bool same = false;
            try {
                if (!keysNow.contains(table))
                    keysNow.insert(table, connection->ReadForeignKeys(step.Table, step.Schema));
                for (const TMySQLForeignKey &key : keysNow.value(table))
                    same = same || (key.Name == step.Name && key.Clause == step.Clause);
            } catch (const std::exception &E) {
                failure = QStringLiteral("the foreign keys of table %1 could not be read: %2").arg(Quoted(step.Table), ExceptionText(E));
                return false;
            }
            if (!same) {
                failure = QStringLiteral("foreign key %1 of table %2 changed while the copy was made; run the rebuild again.")
                              .arg(Quoted(step.Name), Quoted(step.Table));
                return false;
            }
        }
        // A counter that another client moved on since the copy was made goes along as it
        // stands now, unless the model sets one of its own.
        if (const QString counter = std::exchange(FRebuild.AutoIncrementNow, QString());
            !counter.isEmpty() && counter != FRebuild.AutoIncrement && !OwnCounter) {
            failure = QStringLiteral("the copy could not take the table's AUTO_INCREMENT counter.");
            if (!run(QStringLiteral("ALTER TABLE %1 AUTO_INCREMENT = %2").arg(Plan.Copy, counter), NewEntity))
                return false;
        }
        for (qsizetype i = 0; i < Plan.Held.size(); ++i) {
            const TRebuildStep &step = Plan.Held[i];
            if (step.Kind == TRebuildStep::Rows) {
                failure = QStringLiteral("the session could not be set for the copy.");
                strict = run(StrictCopySQL, OldEntity);
                if (!strict)
                    return false;
            }
            failure = step.Failure;
            progress.Sent = i;
            if (!RunRebuildStep(step))
                return false;
            progress.Done = i + 1;
            if (step.Kind == TRebuildStep::Rows) {
                // Strict mode still lets the server cut the blanks off the end of a string too long
                // for its column and round a number to fewer decimals, with a note alone: a copy
                // that drew one did not keep every value, and is taken back.
                failure = CopyNote();
                if (!failure.isEmpty())
                    return false;
                failure = QStringLiteral("the session's sql_mode could not be set back.");
                restoreMode();
                if (strict)
                    return false;
            }
        }
        return true;
    });

    if (done) {
        endSession();
        // Triggers whose text the rename would write otherwise.
        QStringList lacking;
        if (Plan.SameName)
            NewName.Restore();
        for (const TRebuildStep &step : Plan.Later) {
            bool made = RunRebuildStep(step);
            // The table stands rebuilt: a connection lost now is made again for what is left.
            if (!made && !Connection->IsConnected())
                made = ReconnectForRebuild(progress.Session) && RunRebuildStep(step);
            if (!made)
                lacking << QStringLiteral("trigger ") + Quoted(step.Name);
        }
        if (lacking.isEmpty())
            return true;
        return StopRebuild(OldEntity, QStringLiteral("its triggers could not be made again."),
                           RemadePartlyState(NewEntity) + QStringLiteral(" It lacks ") + Listed(lacking)
                               + QStringLiteral(": make them with the database's own tools."));
    }
    // A connection the server ended leaves no session to set back.
    if (!Connection->IsConnected()) {
        sessionSet = strict = progress.Locked = false;
        return RecoverRebuild(Plan, progress, failure, NewEntity, OldEntity, NewName);
    }
    if (const qsizetype dropAt = Plan.IndexOf(TRebuildStep::OldDropped); progress.Done > dropAt) {
        // Only the rename can have failed: everything else came before the old table went.
        endSession();
        return StopRebuild(OldEntity, failure, QStringLiteral("The old table is gone. ") + Plan.RowsInCopy());
    }
    QStringList lacking;
    bool copyLeft = false;
    TakeBackRebuild(Plan, progress, false, lacking, copyLeft);
    endSession();
    if (!Connection->IsConnected())
        return RecoverRebuild(Plan, progress, failure, NewEntity, OldEntity, NewName);
    if (lacking.isEmpty() && !copyLeft)
        return StopRebuild(OldEntity, failure, QStringLiteral("The table keeps its rows."));
    return StopRebuild(OldEntity, failure,
                       QStringLiteral("The table keeps its rows, but undoing what the rebuild did failed in part:")
                           + (lacking.isEmpty() ? QString() : QStringLiteral(" it lacks ") + Listed(lacking) + u',')
                           + (copyLeft ? QStringLiteral(" its empty copy ") + Quoted(Plan.CopyName) + QStringLiteral(" is left over,") : QString())
                           + QStringLiteral(" as the log above says; make it right with the database's own tools."));
}

bool TMySQLRestructure::RunRebuildStep(const TRebuildStep &Step)
{
    bool ok = true;
    for (qsizetype i = 0; i < Step.Statements.size(); ++i)
        if (ok || i >= Step.Statements.size() - Step.Always)
            ok = ExecuteSQL(Step.Statements[i], Step.Object) && ok;
    return ok;
}

void TMySQLRestructure::TakeBackRebuild(const TRebuildPlan &Plan, const TRebuildProgress &Progress, bool NewSession,
                                        QStringList &Lacking, bool &CopyLeft)
{
    const QString terminator = Settings().TERMINATOR;
    auto *connection = dynamic_cast<TMySQLConnection *>(Connection);
    const auto run = [this, &terminator](const QString &SQL) { return ExecuteSQL(SQL + terminator, nullptr); };
    const auto runAll = [this](const QStringList &Statements) {
        bool ok = true;
        for (const QString &statement : Statements)
            ok = ExecuteSQL(statement, nullptr) && ok;
        return ok;
    };
    // The foreign keys of a table as the server holds them now; none when it cannot be asked.
    const auto foreignKeys = [&](const QString &Table, const QString &Schema) {
        try {
            return connection ? connection->ReadForeignKeys(Table, Schema) : QList<TMySQLForeignKey>();
        } catch (const std::exception &) {
            return QList<TMySQLForeignKey>();
        }
    };
    // The copy is the rebuild's own once its statement succeeded. After a connection lost while
    // that statement ran, a table of its name may be another's (its statement failed then): it is
    // named rather than dropped.
    bool copyThere = false;
    if (Progress.CopySent) {
        try {
            Connection->OpenSQL(QStringLiteral("SELECT 1 FROM %1 WHERE 1 = 0").arg(Plan.Copy));
            copyThere = true;
        } catch (const std::exception &) {
        }
    }
    bool locked = false;
    if (NewSession) {
        // Held again, so that no other write meets the table while its keys come back; each key
        // made again meets the rows, which others may have written since the connection was lost.
        QStringList tables = Plan.Locked;
        if (!copyThere)
            tables.removeAll(Plan.Copy);
        run(QStringLiteral("SET SESSION lock_wait_timeout = LEAST(@@SESSION.lock_wait_timeout, %1)").arg(RebuildLockWait));
        locked = run(LockTablesSQL(tables));
    } else if (Progress.Locked) {
        // Under the lock the rows have not changed: what comes back needs no check of them.
        run(QStringLiteral("SET FOREIGN_KEY_CHECKS = 0"));
    }
    // The keys of other tables point at the old table again: one that points at the copy is
    // dropped, and one that is not there made again as it was.
    QSet<QString> childKeys;
    for (qsizetype i = Progress.Sent; i >= 0; --i) {
        const TRebuildStep &step = Plan.Held[i];
        const QString id = step.Schema + u'.' + step.Table + u'.' + step.Name;
        if (step.Kind != TRebuildStep::ChildKeyDropped || childKeys.contains(id))
            continue;
        childKeys.insert(id);
        const TMySQLForeignKey *now = nullptr;
        const QList<TMySQLForeignKey> keys = foreignKeys(step.Table, step.Schema);
        for (const TMySQLForeignKey &key : keys)
            if (key.Name == step.Name)
                now = &key;
        const bool toCopy = now && PointsAt(*now, Plan.Database, Plan.CopyName, step.Schema.isEmpty() ? Plan.Database : step.Schema);
        bool ok = true;
        if (toCopy)
            ok = runAll(step.Statements);
        if (ok && (!now || toCopy))
            ok = runAll(step.Undo);
        if (!ok)
            Lacking << QStringLiteral("foreign key %1 of table %2").arg(Quoted(step.Name), Quoted(step.Table));
    }
    if (copyThere && Progress.CopyMade)
        CopyLeft = !run(QStringLiteral("DROP TABLE ") + Plan.Copy);
    else if (copyThere && NewSession)
        CopyLeft = true;
    // The table's own foreign keys and triggers, which the copy had taken, as the server holds
    // them now; none when it cannot be asked.
    TMySQLConnection::TTableFacts facts;
    try {
        if (connection)
            facts = connection->ReadTableFacts(Plan.OldName, false);
    } catch (const std::exception &) {
    }
    const QStringList ownKeys = ForeignKeyNames(facts);
    const QStringList triggers = TriggerNames(facts, Plan.OldName);
    for (qsizetype i = Progress.Sent; i >= 0; --i) {
        const TRebuildStep &step = Plan.Held[i];
        if (step.Kind == TRebuildStep::OwnKeyDropped && !ownKeys.contains(step.Name) && !runAll(step.Undo))
            Lacking << QStringLiteral("foreign key ") + Quoted(step.Name);
        if (step.Kind == TRebuildStep::TriggerDropped && !triggers.contains(step.Name) && !runAll(step.Undo))
            Lacking << QStringLiteral("trigger ") + Quoted(step.Name);
    }
    if (locked)
        run(QStringLiteral("UNLOCK TABLES"));
}

QStringList TMySQLRestructure::LackingAfterRebuild(const TRebuildPlan &Plan, const QString &TableName)
{
    auto *connection = dynamic_cast<TMySQLConnection *>(Connection);
    if (!connection)
        return {};
    TMySQLConnection::TTableFacts facts;
    try {
        facts = connection->ReadTableFacts(TableName, false, FRebuild.Everywhere);
    } catch (const std::exception &E) {
        return {QStringLiteral("what could not be read (%1)").arg(ExceptionText(E))};
    }
    QStringList lacking;
    for (const QString &key : Plan.Keys)
        if (!facts.Keys.contains(key))
            lacking << QStringLiteral("key ") + Quoted(key);
    const QStringList foreignKeys = ForeignKeyNames(facts);
    for (const QString &key : Plan.ForeignKeys)
        if (!foreignKeys.contains(key))
            lacking << QStringLiteral("foreign key ") + Quoted(key);
    const QStringList triggers = TriggerNames(facts, TableName);
    for (const QString &trigger : Plan.Triggers)
        if (!triggers.contains(trigger))
            lacking << QStringLiteral("trigger ") + Quoted(trigger);
    for (const TRebuildStep &step : Plan.Held) {
        if (step.Kind != TRebuildStep::ChildKeyMade)
            continue;
        const QString schema = step.Schema.isEmpty() ? Plan.Database : step.Schema;
        bool found = false;
        for (const auto &reference : std::as_const(facts.References))
            found = found || (reference.Schema == schema && reference.Table == step.Table && reference.Name == step.Name);
        if (!found)
            lacking << QStringLiteral("foreign key %1 of table %2").arg(Quoted(step.Name), Quoted(step.Table));
    }
    return lacking;
}

bool TMySQLRestructure::ReconnectForRebuild(const QString &Session)
{
    try {
        if (!Connection->IsConnected())
            Connection->Connect();
        // The server goes on with a statement of a session it ended until the statement stops;
        // what it holds is asked once the session is gone, within the rebuild's wait.
        QElapsedTimer waited;
        waited.start();
        bool gone = Session.isEmpty();
        while (!gone && waited.elapsed() < qint64(RebuildLockWait) * 1000) {
            std::unique_ptr<TDBQuery> query = Connection->CreateQuery();
            query->GetSQL().append(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = %1").arg(Session.toLongLong()));
            query->Open();
            gone = query->Eof() || query->GetFieldAsString(0) == QLatin1String("0");
            if (!gone)
                QThread::msleep(20);
        }
    } catch (const std::exception &) {
        return false;
    }
    if (!Connection->IsConnected())
        return false;
    const TMySQLCodeSession &session = FRebuild.Session;
    if (FRebuild.Read && session.HasMode && IsPlainName(session.Client) && IsPlainName(session.Collation))
        ExecuteSQL(QStringLiteral("SET SESSION sql_mode = %1, character_set_client = %2, collation_connection = %3")
                           .arg(ModeLiteral(session.Mode), session.Client, session.Collation)
                       + Settings().TERMINATOR,
                   nullptr);
    return true;
}

bool TMySQLRestructure::RecoverRebuild(const TRebuildPlan &Plan, const TRebuildProgress &Progress, const QString &Reason,
                                       TQVREntity *NewEntity, TQVREntity *OldEntity, TTemporaryName &NewName)
{
    const QString lost = QStringLiteral("The connection to the server was lost on the way");
    ReconnectForRebuild(Progress.Session);
    // The copy is asked for by its own name, which NewEntity has until the end.
    const TTableOnServer old = TableOnServer(OldEntity);
    const TTableOnServer copy = Progress.CopySent ? TableOnServer(NewEntity) : tsMissing;
    if (old == tsUnknown || copy == tsUnknown)
        return StopRebuild(OldEntity, Reason,
                           lost + QStringLiteral(" and the server could not be asked again, so nothing was undone: the rows are in ")
                               + Quoted(Plan.OldName)
                               + (Progress.CopySent ? QStringLiteral(" or, if it is gone, in its copy ") + Quoted(Plan.CopyName) : QString())
                               + u'.');
    const qsizetype renameAt = Plan.IndexOf(TRebuildStep::Renamed);
    const bool renamed = renameAt >= 0 && Progress.Sent >= renameAt && old == tsHeld && copy == tsMissing;
    if (old == tsHeld && !renamed) {
        QStringList lacking;
        bool copyLeft = false;
        TakeBackRebuild(Plan, Progress, true, lacking, copyLeft);
        if (!Connection->IsConnected())
            return StopRebuild(OldEntity, Reason,
                               lost + QStringLiteral(", and again while the rebuild was being undone: read the table from the "
                                                     "database again to see what it holds."));
        QString state = lost + QStringLiteral("; on a new one the rebuild was undone. The table keeps its rows.");
        if (!lacking.isEmpty())
            state += QStringLiteral(" It lacks ") + Listed(lacking)
                     + QStringLiteral(", which could not be made again as the log above says: make them with the database's own tools.");
        if (copyLeft)
            state += QStringLiteral(" A table ") + Quoted(Plan.CopyName)
                     + QStringLiteral(" stands, which the rebuild made for its copy unless another did: drop it if it is empty "
                                      "and nobody else's.");
        return StopRebuild(OldEntity, Reason, state);
    }
    // The old table is gone: everything the table had came to the copy before it went.
    QString done = QStringLiteral(", after the server had dropped the old table");
    if (Plan.SameName && !renamed) {
        if (copy != tsHeld)
            return StopRebuild(OldEntity, Reason, lost + done + QStringLiteral(". Its copy ") + Quoted(Plan.CopyName)
                                                      + QStringLiteral(" is not there either."));
        if (!RunRebuildStep(Plan.Held[renameAt]))
            return StopRebuild(OldEntity, Reason,
                               lost + done + QStringLiteral("; on a new one its copy could not take the table's name. ") + Plan.RowsInCopy());
        done += QStringLiteral("; on a new one its copy took the table's name");
    } else if (renamed) {
        done += QStringLiteral(" and given its copy the table's name");
    }
    if (Plan.SameName)
        NewName.Restore();
    QStringList lacking;
    for (const TRebuildStep &step : Plan.Later)
        if (!RunRebuildStep(step))
            lacking << QStringLiteral("trigger ") + Quoted(step.Name);
    lacking += LackingAfterRebuild(Plan, Plan.FinalName);
    if (lacking.isEmpty()) {
        Log(psWarning, OldEntity,
            QStringLiteral("Rebuilding table %1: %2%3; the rebuild is complete.").arg(Quoted(Plan.OldName), lost, done));
        return true;
    }
    return StopRebuild(OldEntity, Reason,
                       lost + done + QStringLiteral(". The rows are in the new table ") + Quoted(Plan.FinalName)
                           + QStringLiteral(", which lacks ") + Listed(lacking)
                           + QStringLiteral(": make them with the database's own tools."));
}

void TMySQLRestructure::WriteRebuildScript(const TRebuildPlan &Plan, TQVREntity *OldEntity)
{
    const QString terminator = Settings().TERMINATOR;
    const auto statement = [&](const QString &SQL) { ExecuteSQL(SQL + terminator, OldEntity); };
    // A statement of a block ends with ";" whatever the script's terminator; a trigger cannot be
    // made by a statement of a block, but by one the block prepares.
    const auto inside = [&](const QString &SQL, const QString &Indent) {
        QString text = RemoveTrailingTerminator(SQL, terminator).trimmed();
        if (MySQLTriggerHead(text).Found)
            text = QStringLiteral("EXECUTE IMMEDIATE ") + HexLiteral(text);
        return Indent + text + QStringLiteral(";\n");
    };
    // The client reads a block whole by a delimiter of its own.
    const auto block = [&](const QString &Body) {
        const QString delimiter = BlockDelimiter(Body);
        Script.append(QString());
        Script.append(QStringLiteral("DELIMITER ") + delimiter + QStringLiteral("\nBEGIN NOT ATOMIC\n") + Body + QStringLiteral("END")
                      + delimiter + QStringLiteral("\nDELIMITER ") + (terminator.isEmpty() ? QStringLiteral(";") : terminator));
    };
    const QString copy = Plan.Copy;

    LogText(QStringLiteral("Rebuild of table %1. Each step runs only when those before it succeeded, and a failure "
                           "takes back what the steps before it did, whether the client stops at an error or goes "
                           "on (--force, source): @rebuild_state is 4 once the table is rebuilt, and "
                           "@rebuild_undo_failed is 1 when taking a failed step back failed in part.")
                .arg(Quoted(Plan.OldName)));
    statement(QStringLiteral("SET @rebuild_state = 0, @rebuild_undo_failed = 0"));
    // The client reads the script as the UTF-8 it is written in, and makes the code of triggers
    // under that character set, as the connection does.
    statement(QStringLiteral("SET NAMES utf8mb4"));
    // Every key the copy takes meets the rows.
    statement(RebuildSessionSQL(RebuildLockWait));
    // A lock that cannot be had stops the script before anything is made.
    QStringList trial = Plan.Locked;
    trial.removeAll(Plan.Copy);
    statement(LockTablesSQL(trial));
    statement(QStringLiteral("SET @rebuild_state = IF(@rebuild_state = 0 AND @@error_count = 0, 1, -1)"));
    statement(QStringLiteral("UNLOCK TABLES"));

    QString made = QStringLiteral("  DECLARE made BOOLEAN DEFAULT FALSE;\n"
                                  "  DECLARE EXIT HANDLER FOR SQLEXCEPTION\n"
                                  "  BEGIN\n"
                                  "    SET @rebuild_state = -1;\n"
                                  "    IF made THEN\n"
                                  "      DROP TABLE ")
                   + copy
                   + QStringLiteral(";\n"
                                    "    END IF;\n"
                                    "    RESIGNAL;\n"
                                    "  END;\n"
                                    "  IF @rebuild_state = 1 THEN\n");
    for (const TRebuildStep &step : Plan.Made) {
        for (const QString &text : step.Statements)
            made += inside(text, QStringLiteral("    "));
        if (step.Kind == TRebuildStep::Copy)
            made += QStringLiteral("    SET made = TRUE;\n");
    }
    made += QStringLiteral("    SET @rebuild_state = 2;\n  END IF;\n");
    block(made);

    LogText(QStringLiteral("Should this lock not be given within the wait, a client that stops at an error stops here: drop "
                           "the empty table %1 made above before the script runs again.")
                .arg(copy));
    // The lock is asked for only when the copy was made: the server takes LOCK TABLES prepared.
    statement(QStringLiteral("EXECUTE IMMEDIATE IF(@rebuild_state = 2, %1, 'DO 0')").arg(HexLiteral(Plan.LockStatement())));
    statement(QStringLiteral("SET @rebuild_state = CASE WHEN @rebuild_state <> 2 THEN @rebuild_state WHEN @@error_count = 0 "
                             "THEN 3 ELSE -2 END"));
    block(QStringLiteral("  IF @rebuild_state = -2 THEN\n    DROP TABLE ") + copy + QStringLiteral(";\n  END IF;\n"));
    // The copy runs in strict mode, with sql_notes on so that the session records what the server
    // noted about the rows; the block is read under it.
    statement(StrictCopySQL);

    const qsizetype dropAt = Plan.IndexOf(TRebuildStep::OldDropped);
    const auto undo = [&](QList<TRebuildStep::TKind> Kinds) {
        QString text;
        for (qsizetype i = Plan.Held.size() - 1; i >= 0; --i) {
            if (!Kinds.contains(Plan.Held[i].Kind) || Plan.Held[i].Undo.isEmpty())
                continue;
            text += QStringLiteral("        IF done > %1 THEN\n").arg(i);
            for (const QString &sql : Plan.Held[i].Undo)
                text += inside(sql, QStringLiteral("          "));
            text += QStringLiteral("        END IF;\n");
        }
        return text;
    };
    QString held = QStringLiteral("  DECLARE done INT DEFAULT 0;\n"
                                  "  DECLARE EXIT HANDLER FOR SQLEXCEPTION\n"
                                  "  BEGIN\n")
                   + QStringLiteral("    IF done <= %1 THEN\n").arg(dropAt)
                   + QStringLiteral("      BEGIN\n"
                                    "        DECLARE CONTINUE HANDLER FOR SQLEXCEPTION SET @rebuild_undo_failed = 1;\n"
                                    "        SET FOREIGN_KEY_CHECKS = 0;\n")
                   + undo({TRebuildStep::ChildKeyMade, TRebuildStep::ChildKeyDropped})
                   + QStringLiteral("        DROP TABLE ") + copy + QStringLiteral(";\n")
                   + undo({TRebuildStep::OwnKeyDropped}) + undo({TRebuildStep::TriggerDropped})
                   + QStringLiteral("        SET FOREIGN_KEY_CHECKS = @saved_foreign_key_checks;\n"
                                    "      END;\n"
                                    "      SET @rebuild_state = -3;\n"
                                    "    ELSE\n"
                                    "      SET @rebuild_state = -4;\n"
                                    "    END IF;\n"
                                    "    RESIGNAL;\n"
                                    "  END;\n"
                                    "  IF @rebuild_state = 3 THEN\n");
    for (qsizetype i = 0; i < Plan.Held.size(); ++i) {
        const TRebuildStep &step = Plan.Held[i];
        for (const QString &text : step.Statements)
            held += inside(text, QStringLiteral("    "));
        if (step.Kind == TRebuildStep::Rows) {
            // Strict mode still lets the server cut the blanks off the end of a string too long for
            // its column and round a number to fewer decimals, with a note alone.
            held += QStringLiteral("    IF @@warning_count > 0 THEN\n"
                                   "      SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'The copy did not keep every value: the "
                                   "server cut or rounded one to fit.';\n"
                                   "    END IF;\n");
            held += inside(StrictCopyBackSQL, QStringLiteral("    "));
        }
        held += QStringLiteral("    SET done = %1;\n").arg(i + 1);
    }
    held += QStringLiteral("    SET @rebuild_state = 4;\n  END IF;\n");
    block(held);
    statement(StrictCopyBackSQL);
    statement(QStringLiteral("UNLOCK TABLES"));
    statement(RebuildSessionBackSQL);
    if (!Plan.Later.isEmpty()) {
        QString later = QStringLiteral("  IF @rebuild_state = 4 THEN\n");
        for (const TRebuildStep &step : Plan.Later)
            for (const QString &text : step.Statements)
                later += inside(text, QStringLiteral("    "));
        block(later + QStringLiteral("  END IF;\n"));
    }
}

TModelCompareOptions TMySQLRestructure::RebuildCompareOptions() const
{
    TModelCompareOptions options = TDBRestructure::RebuildCompareOptions();
    // The counter moves with every row another client adds; the rebuild carries it as it stands.
    options.Normalize = [](const QString &Property, const QString &Value) {
        if (Property != QLatin1String("table options"))
            return Value;
        QStringList kept;
        for (const TMySQLTableOption &option : MySQLTableOptions(Value))
            if (OptionKey(option.Name) != AutoIncrementKey)
                kept << option.Text;
        return kept.join(u' ');
    };
    return options;
}

bool TMySQLRestructure::CheckRebuild(TQVREntity *NewEntity, TQVREntity *OldEntity, QString &Reason)
{
    if (!FRecheck)
        FRebuild = {};
    auto *connection = dynamic_cast<TMySQLConnection *>(Connection);
    // A script made without a database has nothing to ask.
    if (!connection || (ScriptMode && !connection->IsConnected()))
        return true;
    const QString table = OldEntity->GetName();
    const QString theTable = QStringLiteral("Table ") + Quoted(table);
    const bool renamed = NewEntity->GetName() != table || NewEntity->SchemaName != OldEntity->SchemaName;
    const TRenames renames = RebuildRenames(NewEntity, OldEntity);
    QStringList goneColumns;
    for (int i = 0; i < OldEntity->Attributes->Count(); ++i) {
        const QString name = OldEntity->GetAttribute(i)->GetName();
        if (renames.DroppedColumns.contains(name) || renames.RenamedColumns.contains(name))
            goneColumns << name;
    }
    // A key of another database is looked for only where one could break or must follow the
    // table: that search opens every table of every database the user sees.
    const bool everywhere = renamed || KeysMayNotFit(NewEntity, OldEntity);
    TMySQLConnection::TTableFacts facts;
    try {
        facts = connection->ReadTableFacts(table, renamed || !goneColumns.isEmpty(), everywhere);
    } catch (const std::exception &E) {
        Reason = QStringLiteral("what the database holds for the table could not be read: ") + ExceptionText(E);
        return false;
    }
    if (!facts.Known)
        return true;

    // What a rebuild would not make again.
    if (facts.Partitioned) {
        Reason = theTable + QStringLiteral(" is partitioned; rebuilding it would drop its partitions. Change it with the "
                                           "database's own tools.");
        return false;
    }
    if (facts.SystemVersioned || facts.TableType == QLatin1String("SYSTEM VERSIONED")) {
        Reason = theTable + QStringLiteral(" is system-versioned; rebuilding it would drop its history. Change it with the "
                                           "database's own tools.");
        return false;
    }
    if (!facts.NotCarried.isEmpty()) {
        Reason = theTable + QStringLiteral(" has ") + Listed(facts.NotCarried)
                 + QStringLiteral(", which a rebuild would not make again. Change it with the database's own tools.");
        return false;
    }

    // What changed since the model was read.
    if (!TDBRestructure::CheckRebuild(NewEntity, OldEntity, Reason))
        return false;

    // What uses the table's name or a column that goes: a view, routine or trigger would break,
    // a foreign key could not be made again.
    const QString database = connection->RevEngSchemaName();
    const auto usesTable = [&](QStringView Text) {
        return renamed ? NamesIdentifier(Text, table) : false;
    };
    const auto usesColumn = [&](QStringView Text) {
        for (const QString &column : std::as_const(goneColumns))
            if (NamesIdentifier(Text, column, Qt::CaseInsensitive))
                return true;
        return false;
    };
    // An object of another database is named with its database.
    const auto shown = [&database](const QString &Schema, const QString &Name) {
        return (Schema == database ? QString() : Schema + u'.') + Name;
    };
    QStringList users;
    for (const auto &user : std::as_const(facts.Users)) {
        const QString named = shown(user.Schema, user.Name);
        // A routine of another database names the table with its database.
        const bool routineUses = NamesIdentifier(user.Text, table) && (user.Schema == database || NamesIdentifier(user.Text, database));
        if (user.Text.isNull())
            users << QStringLiteral("%1 %2, whose text the connected user may not read").arg(user.Kind, Quoted(named));
        else if (user.Kind == QLatin1String("view") ? renamed || usesColumn(user.Text) : routineUses && (renamed || usesColumn(user.Text)))
            users << user.Kind + u' ' + Quoted(named);
    }
    for (const auto &trigger : std::as_const(facts.Triggers))
        if (trigger.Table != table && NamesIdentifier(trigger.Body, table) && (renamed || usesColumn(trigger.Body)))
            users << QStringLiteral("trigger %1 of table %2").arg(Quoted(trigger.Name), Quoted(trigger.Table));
    // The table's own triggers are made again as the new model has them.
    for (int i = 0; i < NewEntity->Triggers->Count(); ++i) {
        const TQVRTrigger *trigger = NewEntity->GetTrigger(i);
        QString statement;
        MySQLStatementSession(trigger->Code, statement);
        const TMySQLTriggerHead head = MySQLTriggerHead(statement);
        const QStringView body = head.Found ? QStringView(statement).sliced(head.Table.End) : QStringView(statement);
        if (usesTable(body) || usesColumn(body))
            users << QStringLiteral("its trigger ") + Quoted(trigger->GetName());
    }
    const QList<TQVRConstraint *> carried = ReferringKeys(OldEntity);
    for (const auto &reference : std::as_const(facts.References)) {
        const QString child = shown(reference.Schema, reference.Table);
        bool inModel = false;
        for (const TQVRConstraint *key : carried)
            inModel = inModel || (key->GetName() == reference.Name && key->GetEntity() && key->GetEntity()->GetName() == reference.Table);
        bool onGoneColumn = false;
        for (const QString &column : reference.ParentColumns)
            onGoneColumn = onGoneColumn || goneColumns.contains(column, Qt::CaseInsensitive);
        // A key of the model's own database that the model does not have was made since it was
        // read; one of another database, which no model of this one holds, follows the table.
        if (onGoneColumn || (renamed && !inModel && reference.Schema == database))
            users << QStringLiteral("foreign key %1 of table %2").arg(Quoted(reference.Name), Quoted(child));
    }
    // The table's own keys to a table of another database are carried as the server has them,
    // which needs each of their columns as it is.
    for (const TMySQLForeignKey &key : std::as_const(facts.ForeignKeys)) {
        if (key.ParentSchema.isEmpty() || key.ParentSchema == database)
            continue;
        for (const QString &column : key.Columns) {
            const auto *old = dynamic_cast<const TQVRAttribute *>(OldEntity->Attributes->FindByName(column));
            const auto *now = old ? dynamic_cast<const TQVRAttribute *>(NewEntity->Attributes->FindSameObject(old)) : nullptr;
            if (now && now->GetName() == old->GetName()
                && KeyTypeClass(now->GetDataTypeText(), now->Collate) == KeyTypeClass(old->GetDataTypeText(), old->Collate))
                continue;
            Reason = QStringLiteral("Foreign key %1 of table %2 points at table %3 of another database through column %4, "
                                    "which the rebuild %5: the key would be lost. Change it first.")
                         .arg(Quoted(key.Name), Quoted(table), Quoted(key.ParentSchema + u'.' + key.ParentTable), Quoted(column),
                              now ? QStringLiteral("gives another name or type") : QStringLiteral("drops"));
            return false;
        }
    }
    // Under the lock: a key of another table made since the check would not follow the table.
    if (FRecheck && renamed)
        for (const auto &reference : std::as_const(facts.References)) {
            bool known = false;
            for (const auto &checked : std::as_const(FRebuild.References))
                known = known || (checked.Schema == reference.Schema && checked.Table == reference.Table && checked.Name == reference.Name);
            if (!known)
                users << QStringLiteral("foreign key %1 of table %2, made while the copy was made,")
                             .arg(Quoted(reference.Name), Quoted(shown(reference.Schema, reference.Table)));
        }
    if (!users.isEmpty()) {
        QStringList columns;
        for (const QString &column : std::as_const(goneColumns))
            columns << Quoted(column);
        const bool one = renamed || goneColumns.size() == 1;
        const QString used = renamed ? theTable
                                     : (one ? QStringLiteral("Column ") : QStringLiteral("Columns ")) + Listed(columns)
                                           + QStringLiteral(" of table ") + Quoted(table);
        Reason = QStringLiteral("%1 %2 used by %3, which %4 would break. Change %5 first.")
                     .arg(used, one ? QStringLiteral("is") : QStringLiteral("are"), Listed(users),
                          renamed ? QStringLiteral("a new name") : QStringLiteral("dropping or renaming ") + (one ? QStringLiteral("it") : QStringLiteral("them")),
                          users.size() == 1 ? QStringLiteral("it") : QStringLiteral("them"));
        return false;
    }
    if (!facts.Grants.isEmpty()) {
        QStringList left;
        for (const QString &grant : std::as_const(facts.Grants))
            if (renamed || usesColumn(grant.section(QStringLiteral(" to "), 0, 0)))
                left << grant;
        if (!left.isEmpty()) {
            Reason = theTable + QStringLiteral(" has privileges granted on it (%1), which would stay with the old name.").arg(Listed(left));
            return false;
        }
    }

    // A foreign key that could not be made again on a column whose type changes.
    const auto newColumn = [&](const QString &OldName) -> const TQVRAttribute * {
        const auto *old = dynamic_cast<const TQVRAttribute *>(OldEntity->Attributes->FindByName(OldName));
        return old ? dynamic_cast<const TQVRAttribute *>(NewEntity->Attributes->FindSameObject(old)) : nullptr;
    };
    const auto typeOf = [](const TQVRAttribute *Column) { return KeyTypeClass(Column->GetDataTypeText(), Column->Collate); };
    for (const auto &reference : std::as_const(facts.References)) {
        QList<const TQVRAttribute *> keyColumns;
        for (const QString &column : reference.ParentColumns)
            keyColumns << newColumn(column);
        if (!HasKeyOn(NewEntity, keyColumns)) {
            QStringList columns;
            for (const QString &column : reference.ParentColumns)
                columns << Quoted(column);
            Reason = QStringLiteral("Foreign key %1 of table %2 points at %3 of table %4, on which the rebuilt table has no key "
                                    "or index: it would be lost once the old table is gone.")
                         .arg(Quoted(reference.Name), Quoted(reference.Table), Listed(columns), Quoted(table));
            return false;
        }
        for (qsizetype i = 0; i < reference.ParentColumns.size(); ++i) {
            const auto *old = dynamic_cast<const TQVRAttribute *>(OldEntity->Attributes->FindByName(reference.ParentColumns[i]));
            const TQVRAttribute *now = newColumn(reference.ParentColumns[i]);
            if (!old || !now || typeOf(old) == typeOf(now)
                || typeOf(now) == KeyTypeClass(reference.Types.value(i), reference.Collations.value(i)))
                continue;
            Reason = QStringLiteral("Foreign key %1 of table %2 (column %3, %4) cannot point at column %5 of table %6 as %7: "
                                    "it would be lost once the old table is gone.")
                         .arg(Quoted(reference.Name), Quoted(reference.Table), Quoted(reference.Columns.value(i)),
                              reference.Types.value(i), Quoted(now->GetName()), Quoted(table), now->GetDataTypeText());
            return false;
        }
    }
    // The table's own foreign keys, whose parents are other tables or the table itself.
    const QList<TOwnKey> ownKeys = OwnKeys(NewEntity);
    QHash<QString, QHash<QString, std::pair<QString, QString>>> parentTypes;
    for (const auto &[relationship, parent, parents, children] : ownKeys) {
        for (qsizetype i = 0; i < children.size(); ++i) {
            const auto *old = dynamic_cast<const TQVRAttribute *>(OldEntity->Attributes->FindSameObject(children[i]));
            if (old && typeOf(old) == typeOf(children[i]))
                continue;
            QString parentType = typeOf(parents[i]);
            if (parent != NewEntity) {
                if (!parentTypes.contains(parent->GetName())) {
                    try {
                        parentTypes.insert(parent->GetName(), connection->ReadColumnTypes(parent->GetName()));
                    } catch (const std::exception &E) {
                        Reason = QStringLiteral("the columns of table %1 could not be read: %2").arg(Quoted(parent->GetName()), ExceptionText(E));
                        return false;
                    }
                }
                const auto type = parentTypes.value(parent->GetName()).value(parents[i]->GetName());
                parentType = KeyTypeClass(type.first, type.second);
            }
            if (parentType != typeOf(children[i])) {
                Reason = QStringLiteral("Foreign key %1 of table %2 cannot take column %3 as %4 to column %5 of table %6: it "
                                        "would be lost once the old table is gone.")
                             .arg(Quoted(relationship->FKConstraint->GetName()), Quoted(table), Quoted(children[i]->GetName()),
                                  children[i]->GetDataTypeText(), Quoted(parents[i]->GetName()), Quoted(parent->GetName()));
                return false;
            }
        }
    }

    // The triggers made again: under the definer and session the database has them, and under a
    // definer the connected user may set.
    for (int i = 0; i < NewEntity->Triggers->Count(); ++i) {
        const TQVRTrigger *trigger = NewEntity->GetTrigger(i);
        QString statement;
        TMySQLCodeSession session = MySQLStatementSession(trigger->Code, statement);
        const TMySQLTriggerHead head = MySQLTriggerHead(statement);
        const QString definer = head.Definer.isEmpty() ? facts.User : head.Definer;
        if (!session.HasMode)
            session.Mode = facts.Session.Mode;
        if (session.Client.isEmpty()) {
            session.Client = facts.Session.Client;
            session.Collation = facts.Session.Collation;
        }
        const auto *oldTrigger = dynamic_cast<const TQVRTrigger *>(OldEntity->Triggers->FindSameObject(trigger));
        for (const auto &server : std::as_const(facts.Triggers)) {
            if (!oldTrigger || server.Table != table || server.Name != oldTrigger->GetName())
                continue;
            QString oldStatement;
            MySQLStatementSession(oldTrigger->Code, oldStatement);
            const bool definerChanged = MySQLTriggerHead(oldStatement).Definer != head.Definer;
            QStringList lost;
            if (definer != server.Definer && !definerChanged)
                lost << QStringLiteral("its definer %1").arg(server.Definer);
            if (session.Mode != server.Session.Mode)
                lost << QStringLiteral("its sql_mode '%1'").arg(server.Session.Mode);
            if (session.Client != server.Session.Client || session.Collation != server.Session.Collation)
                lost << QStringLiteral("its character set %1 (%2)").arg(server.Session.Client, server.Session.Collation);
            if (!lost.isEmpty()) {
                Reason = QStringLiteral("Trigger %1 of table %2 would be made again without %3, which its model does not keep: "
                                        "read the table from the database again.")
                             .arg(Quoted(server.Name), Quoted(table), Listed(lost));
                return false;
            }
        }
        if (definer != facts.User && !facts.MaySetDefiner) {
            Reason = QStringLiteral("Trigger %1 of table %2 is defined by %3, and the connected user (%4) may not make a trigger "
                                    "under another user: it would be lost once the old table is gone.")
                         .arg(Quoted(trigger->GetName()), Quoted(table), definer, facts.User);
            return false;
        }
    }

    // Under the rebuild's lock the copy's own keys and checks meet the rows, and the parents of
    // the table's foreign keys are not held: the counter is all that is asked for there.
    if (FRecheck) {
        FRebuild.AutoIncrementNow = facts.AutoIncrement;
        return true;
    }

    // The rows, against what is made once the old table is gone: unique keys, table checks and
    // the table's own foreign keys. A script meets the rows of the day it runs.
    if (!ScriptMode) {
        const QString rows = RowsAsNew(NewEntity, OldEntity);
        QList<std::pair<QString, QString>> probes;
        const auto columnsOf = [NewEntity](const TQVRAttributeIDs &IDs) {
            QList<std::pair<const TQVRAttribute *, QString>> columns;
            for (int i = 0; i < IDs.Count(); ++i)
                columns.append({dynamic_cast<const TQVRAttribute *>(NewEntity->Attributes->FindByID(IDs.IDAt(i))), QString()});
            return columns;
        };
        for (int i = 0; i < NewEntity->Constraints->Count(); ++i) {
            TQVRConstraint *constraint = NewEntity->GetConstraint(i);
            if (constraint->Type == ctUnique)
                probes.append({QStringLiteral("unique key ") + Quoted(constraint->GetName()),
                               DuplicatesStatement(rows, columnsOf(constraint->AttributeIDs))});
            else if (constraint->Type == ctCheck && !constraint->GetDDLValue().trimmed().isEmpty())
                probes.append({QStringLiteral("check ") + Quoted(constraint->GetName()),
                               QStringLiteral("SELECT 1 FROM %1 AS r WHERE NOT (%2) LIMIT 1").arg(rows, constraint->GetDDLValue())});
        }
        for (int i = 0; i < NewEntity->Indexes->Count(); ++i) {
            const TQVRIndex *index = NewEntity->GetIndex(i);
            if (!SameText(index->IndexType, QStringLiteral("UNIQUE")))
                continue;
            QList<std::pair<const TQVRAttribute *, QString>> columns;
            for (int c = 0; c < index->Columns->Count(); ++c)
                columns.append({index->Column(c)->IsExpression ? nullptr : index->Column(c)->GetAttribute(), index->Column(c)->SortOption});
            probes.append({QStringLiteral("unique index ") + Quoted(index->GetName()), DuplicatesStatement(rows, columns)});
        }
        for (const auto &[relationship, parent, parents, children] : ownKeys) {
            QStringList present;
            QStringList match;
            for (qsizetype c = 0; c < children.size(); ++c) {
                present << QStringLiteral("r.") + children[c]->GetQuotedSimpleName() + QStringLiteral(" IS NOT NULL");
                match << QStringLiteral("p.%1 = r.%2").arg(parents[c]->GetQuotedSimpleName(), children[c]->GetQuotedSimpleName());
            }
            if (present.isEmpty())
                continue;
            probes.append({QStringLiteral("foreign key ") + Quoted(relationship->FKConstraint->GetName()),
                           QStringLiteral("SELECT 1 FROM %1 AS r WHERE %2 AND NOT EXISTS (SELECT 1 FROM %3 AS p WHERE %4) LIMIT 1")
                               .arg(rows, present.join(QStringLiteral(" AND ")),
                                    parent == NewEntity ? rows : parent->GetQuotedQualifiedName(),
                                    match.join(QStringLiteral(" AND ")))});
        }
        for (const auto &[what, statement] : std::as_const(probes)) {
            if (statement.isEmpty())
                continue;
            bool broken = false;
            try {
                std::unique_ptr<TDBQuery> query = connection->CreateQuery();
                query->GetSQL().append(statement);
                query->Open();
                broken = !query->Eof();
            } catch (const std::exception &E) {
                Reason = QStringLiteral("the rows of table %1 could not be checked against %2: %3").arg(Quoted(table), what, ExceptionText(E));
                return false;
            }
            if (broken) {
                Reason = theTable + QStringLiteral(" has rows that break %1, which the rebuild makes once the old table is gone.").arg(what);
                return false;
            }
        }
    }

    FRebuild.Read = true;
    FRebuild.ForeignKeys = facts.ForeignKeys;
    FRebuild.References = facts.References;
    FRebuild.Everywhere = everywhere;
    FRebuild.Session = facts.Session;
    FRebuild.AutoIncrement = facts.AutoIncrement;
    FRebuild.Engine = facts.Engine;
    FRebuild.Options = facts.Options;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Another session's locks

TWriteLocking TMySQLConnection::WriteLocking() const
{
    // What was committed last is read, as PostgreSQL does, rather than what the transaction's
    // first read saw.
    TWriteLocking locking;
    locking.BeforeTransaction = QStringLiteral("set transaction isolation level read committed");
    locking.Suffix = QStringLiteral(" for update");
    return locking;
}

bool TMySQLConnection::IsTransientFailure(const QString &Message) const
{
    // A lock wait given up says "try restarting transaction"; MariaDB's snapshot isolation tells
    // a row changed meanwhile.
    return TDBConnection::IsTransientFailure(Message)
           || HoldsAnyOf(Message, {QStringLiteral("try restarting transaction"),
                                   QStringLiteral("record has changed since last read")});
}

void TMySQLConnection::SetLockWait(int Milliseconds)
{
    // Whole seconds; less than one is no wait on MariaDB, which takes 0, and one second on
    // MySQL, which raises 0 to its least value. The row locks of InnoDB have a wait of their own;
    // the locks of whole tables (LOCK TABLES, as a dump takes them) and of their definitions
    // have the server's, which lasts a day unless set.
    RunOnNewQuery(Milliseconds < 0 ? QStringLiteral("set session innodb_lock_wait_timeout = default, "
                                                    "lock_wait_timeout = default")
                                   : QStringLiteral("set session innodb_lock_wait_timeout = %1, lock_wait_timeout = %1")
                                         .arg(Milliseconds / 1000));
}

bool TMySQLRestructure::ColumnsUsedByName() const
{
    return true;
}

// The server takes a column's name in any letter case, "É" for "é" too (but "e" is another name).
bool TMySQLRestructure::SameColumnName(const QString &First, const QString &Second) const
{
    return First.compare(Second, Qt::CaseInsensitive) == 0;
}
