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

#include <QScopeGuard>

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
    if (reserved || name.contains(QLatin1Char(' ')) || name.contains(QLatin1Char('.'))) {
        QString quoted = name;
        return QLatin1Char('`') + quoted.replace(QLatin1Char('`'), QStringLiteral("``")) + QLatin1Char('`');
    }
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
        if (!ScriptMode || terminator.isEmpty() || !Statement.contains(terminator))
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
    return head.Found && !head.Table.Qualified && head.Table.Quote == (ansiQuotes ? u'"' : u'`');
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

void TMySQLRestructure::UndoRebuild(TQVREntity *NewEntity, bool CopyCreated, const QList<TQVRConstraint *> &Dropped,
                                    const QList<quint8> &DroppedStates)
{
    TDBRestructure::UndoRebuild(NewEntity, CopyCreated, Dropped, DroppedStates);
    // The copy took its own triggers along, which frees their names.
    for (TQVRTrigger *trigger : std::as_const(FDroppedTriggers)) {
        trigger->GenerationState = 0;
        AddObject(trigger);
    }
    FDroppedTriggers.clear();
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
        FDroppedTriggers.clear();
        const QString terminator = Settings().TERMINATOR;
        const auto run = [this, &terminator](const QString &SQL, TQVRNamedObject *Obj) {
            return ExecuteSQL(SQL + terminator, Obj);
        };

        // The copy's own statement names the table by the name it keeps, so that a foreign key of
        // the table to itself outlives the rename.
        const QList<TQVRPlaceholderValue> copyNames =
            sameName ? NamePlaceholderValues(NewEntity, "table") : QList<TQVRPlaceholderValue>();
        const QString copyTable = NewEntity->GetQuotedQualifiedName();
        const QString oldTable = OldEntity->GetQuotedQualifiedName();

        // The copy stands with every key and index before the rows move in, so that a row that
        // breaks one stops the copy while the old table is whole, and nothing is left to fail
        // once it is gone. Foreign keys wait for the table's name, which theirs are bound to.
        // Other clients are kept out of both tables from the copy until the copy has the
        // table's name: no write of theirs goes to the old table once its rows are read, and an
        // index or trigger of theirs waits or fails. The copy runs in strict mode, so that a
        // value that does not fit stops it instead of being cut or replaced.
        QList<TQVRConstraint *> dropped;
        QList<quint8> droppedStates;
        bool created = false;
        bool sessionSet = false;
        bool locked = false;
        bool checksOff = false;
        // A trigger whose text the rename would write otherwise is made once the table stands,
        // and with it the others, which keep their order so.
        bool triggersMoved = true;
        for (int i = 0; i < NewEntity->Triggers->Count(); ++i)
            triggersMoved = triggersMoved && RenameKeepsTriggerText(NewEntity->GetTrigger(i));
        QString failure;
        bool strict = false;
        // The copy runs with sql_notes on, so that the session records what the server noted
        // about the rows.
        const auto restoreMode = [&] {
            if (strict)
                strict = !run(QStringLiteral("SET SESSION sql_mode = @saved_sql_mode, sql_notes = @saved_sql_notes"), OldEntity);
        };
        const auto endSession = [&] {
            restoreMode();
            if (locked)
                locked = !run(QStringLiteral("UNLOCK TABLES"), OldEntity);
            if (sessionSet)
                sessionSet = !run(QStringLiteral("SET SESSION lock_wait_timeout = @saved_lock_wait_timeout, "
                                                 "FOREIGN_KEY_CHECKS = @saved_foreign_key_checks"),
                                  OldEntity);
        };
        const bool oldTableGone = RunUndoableSteps(NewEntity, [&] {
            failure = QStringLiteral("the session could not be set for the copy.");
            // The client reads the script as the UTF-8 it is written in, and makes the code of
            // triggers under that character set, as the connection does.
            if (ScriptMode && !run(QStringLiteral("SET NAMES utf8mb4"), OldEntity))
                return false;
            sessionSet = run(QStringLiteral("SET @saved_lock_wait_timeout = @@SESSION.lock_wait_timeout, "
                                            "@saved_foreign_key_checks = @@FOREIGN_KEY_CHECKS, SESSION lock_wait_timeout = "
                                            "LEAST(@@SESSION.lock_wait_timeout, %1)")
                                 .arg(RebuildLockWait),
                             OldEntity);
            if (!sessionSet)
                return false;
            const auto strictOn = [&] {
                failure = QStringLiteral("the session could not be set for the copy.");
                strict = run(QStringLiteral("SET @saved_sql_mode = @@SESSION.sql_mode, SESSION sql_mode = "
                                            "CONCAT_WS(',', NULLIF(@@SESSION.sql_mode, ''), 'STRICT_ALL_TABLES'), "
                                            "@saved_sql_notes = @@SESSION.sql_notes, SESSION sql_notes = 1"),
                             OldEntity);
                return strict;
            };
            if (ScriptMode && !strictOn())
                return false;
            failure = QStringLiteral("the new table could not be created.");
            {
                const auto tempAgain = qScopeGuard([&] {
                    if (sameName)
                        newName.Set(tempName, NewEntity->SchemaName);
                });
                if (sameName)
                    newName.Restore();
                created = CreateRebuildCopy(NewEntity, copyNames);
            }
            if (!created)
                return false;
            // The client stops at a script's first failing statement, and nothing undoes what came
            // before: the rows are first tried in a temporary twin of the copy, made with them at
            // once, which the server takes back whole when one does not fit, and which no one
            // else sees.
            if (ScriptMode) {
                QStringList rows;
                for (const TCopyColumn &column : RebuildCopyColumns(NewEntity, OldEntity))
                    rows << column.Source->GetQuotedSimpleName() + QStringLiteral(" AS ") + column.Target->GetQuotedSimpleName();
                QString twin = RemoveTrailingTerminator(Script.last(), terminator);
                const qsizetype create = twin.indexOf(QLatin1String("CREATE TABLE"), 0, Qt::CaseInsensitive);
                if (create < 0)
                    return false;
                twin.replace(create, 12, QStringLiteral("CREATE TEMPORARY TABLE"));
                Script.insert(Script.size() - 1, twin + QStringLiteral("\nSELECT ") + rows.join(QStringLiteral(", "))
                                                     + QStringLiteral(" FROM ") + oldTable + terminator);
                // A value cut or rounded to fit draws a note alone, which only the next statement
                // can see: a subquery of two rows then stops the client.
                Script.insert(Script.size() - 1,
                              QStringLiteral("-- Stops the script when the server had to cut or round a value to fit.\n"
                                             "SELECT (SELECT 1 UNION ALL SELECT 2 FROM DUAL WHERE @@warning_count > 0) "
                                             "AS values_kept")
                                  + terminator);
                Script.insert(Script.size() - 1, QStringLiteral("DROP TEMPORARY TABLE ") + copyTable + terminator);
                Script.insert(Script.size() - 1, QString());
            }
            failure = QStringLiteral("a key or index of the new table could not be made.");
            const int errorsBefore = ErrorCount;
            QList<TQVRConstraint *> constraints;
            TQVRConstraintsList *all = NewEntity->GetAllConstraints();
            for (int i = 0; i < all->Count(); ++i)
                if (all->Constraint(i)->Type != ctForeignKey)
                    constraints.append(all->Constraint(i));
            for (TQVRConstraint *C : std::as_const(constraints))
                AddObject(C);
            for (int i = 0; i < NewEntity->Indexes->Count(); ++i)
                AddObject(NewEntity->GetIndex(i));
            if (ErrorCount != errorsBefore)
                return false;
            failure = QStringLiteral("the foreign keys that point at it could not be dropped.");
            if (!sameName && !DropRebuildKeys(ReferringKeys(OldEntity), dropped, droppedStates))
                return false;
            failure = QStringLiteral("the table and its copy could not be locked against other sessions: another "
                                     "session holds the table longer than the rebuild waits (lock_wait_timeout), or "
                                     "the statement failed as the log says.");
            locked = run(QStringLiteral("LOCK TABLES %1 WRITE, %2 WRITE").arg(oldTable, copyTable), OldEntity);
            if (!locked)
                return false;
            // The check before the copy was made leaves time to another client, and the lock cannot
            // come first: the server makes no table under LOCK TABLES. What changed in between
            // (a column, an index, a trigger, a comment, a view on a column that goes) would be
            // undone or broken by the copy, so the table is checked once more, now that no one
            // else can change it. The catalogue reading this takes (SHOW of the locked table and
            // information_schema) runs under the lock. A script meets the table of the day it
            // runs, which it cannot compare.
            if (!ScriptMode) {
                const auto tempAgain = qScopeGuard([&] {
                    FRecheck = false;
                    if (sameName)
                        newName.Set(tempName, NewEntity->SchemaName);
                });
                if (sameName)
                    newName.Restore();
                FRecheck = true;
                if (!CheckRebuild(NewEntity, OldEntity, failure))
                    return false;
            }
            // A counter that another client moved on since the copy was made goes along as it
            // stands now, unless the model sets one of its own.
            if (const QString counter = std::exchange(FRebuild.AutoIncrementNow, QString());
                !counter.isEmpty() && counter != FRebuild.AutoIncrement && !ownCounter) {
                failure = QStringLiteral("the copy could not take the table's AUTO_INCREMENT counter.");
                if (!run(QStringLiteral("ALTER TABLE %1 AUTO_INCREMENT = %2").arg(copyTable, counter), NewEntity))
                    return false;
            }
            if (!ScriptMode && !strictOn())
                return false;
            failure = QStringLiteral("the rows could not be copied.");
            if (!CopyRebuildRows(NewEntity, OldEntity))
                return false;
            // Strict mode still lets the server cut the blanks off the end of a string too long for
            // its column and round a number to fewer decimals, with a note alone: a copy that drew
            // one did not keep every value, and is taken back while the old table is whole.
            if (!ScriptMode) {
                failure = CopyNote();
                if (!failure.isEmpty())
                    return false;
            }
            failure = QStringLiteral("the session's sql_mode could not be set back.");
            restoreMode();
            if (strict)
                return false;
            // The triggers move to the copy while both tables are held, so that no write meets the
            // table without them and none is left to fail once the old table is gone. A trigger's
            // name is the database's: the old table's go first.
            failure = QStringLiteral("its triggers could not be made on the new table.");
            const int errorsBeforeTriggers = ErrorCount;
            for (int i = 0; triggersMoved && i < OldEntity->Triggers->Count(); ++i) {
                TQVRTrigger *trigger = OldEntity->GetTrigger(i);
                if (trigger->GenerationState == 1)
                    continue;
                DropObject(trigger);
                if (trigger->GenerationState != 1 || ErrorCount != errorsBeforeTriggers)
                    return false;
                FDroppedTriggers.append(trigger);
            }
            for (int i = 0; triggersMoved && i < NewEntity->Triggers->Count(); ++i) {
                TQVRTrigger *trigger = NewEntity->GetTrigger(i);
                trigger->GenerationState = 0;
                AddObject(trigger);
                if (trigger->GenerationState != 2 || ErrorCount != errorsBeforeTriggers)
                    return false;
            }
            // The foreign keys of other tables stay on the table's name, which the copy takes.
            failure = QStringLiteral("the old table could not be dropped.");
            checksOff = run(QStringLiteral("SET FOREIGN_KEY_CHECKS = 0"), OldEntity);
            return checksOff && DropOldTable(OldEntity);
        });
        if (!oldTableGone) {
            endSession();
            return UndoAndStopRebuild(NewEntity, OldEntity, created, dropped, droppedStates, failure);
        }

        // Under LOCK TABLES the server renames a table only by ALTER TABLE.
        bool renamed = true;
        if (sameName) {
            newName.Restore();
            renamed = run(QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(copyTable, NewEntity->GetQuotedQualifiedName()),
                          NewEntity);
        }
        endSession();
        if (!renamed)
            return StopRebuild(OldEntity, QStringLiteral("the copy could not be renamed."),
                               QStringLiteral("The old table is gone. The rows are in ") + Quoted(tempName)
                                   + QStringLiteral("."));

        QList<TQVRConstraint *> gone = dropped;
        TQVRConstraintsList *ownKeys = OldEntity->GetForeignKeyConstraints();
        for (int i = 0; i < ownKeys->Count(); ++i) {
            ownKeys->Constraint(i)->GenerationState = 1;
            gone.append(ownKeys->Constraint(i));
        }
        return RemakeTableObjects(NewEntity, OldEntity, gone, triggersMoved);
    });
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
    TMySQLConnection::TTableFacts facts;
    try {
        facts = connection->ReadTableFacts(table, renamed || !goneColumns.isEmpty());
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
    QStringList users;
    for (const auto &user : std::as_const(facts.Users)) {
        const QString named = (user.Schema == database ? QString() : user.Schema + u'.') + user.Name;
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
        const QString child = (reference.Schema == database ? QString() : reference.Schema + u'.') + reference.Table;
        bool inModel = false;
        for (const TQVRConstraint *key : carried)
            inModel = inModel || (key->GetName() == reference.Name && key->GetEntity() && key->GetEntity()->GetName() == reference.Table);
        bool onGoneColumn = false;
        for (const QString &column : reference.ParentColumns)
            onGoneColumn = onGoneColumn || goneColumns.contains(column, Qt::CaseInsensitive);
        if (onGoneColumn || (renamed && !inModel))
            users << QStringLiteral("foreign key %1 of table %2").arg(Quoted(reference.Name), Quoted(child));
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
