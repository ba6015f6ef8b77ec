#include "zMySQLDriver.h"

#include "zAttribute.h"
#include "zConstraint.h"
#include "zDDLUtils.h"
#include "zDBConnection.h"
#include "zDatabaseSettings.h"
#include "zDatatype.h"
#include "zEntity.h"
#include "zProcedure.h"
#include "zSQLCharScanner.h"
#include "zSettingsList.h"
#include "zStringUtils.h"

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

QString MySQLStatementModePrefix(const QString &Mode)
{
    QString quoted = Mode;
    return QStringLiteral("SET STATEMENT sql_mode = '") + quoted.replace(u'\'', QStringLiteral("''"))
           + QStringLiteral("' FOR\r\n");
}

QString MySQLStatementMode(const QString &SQL, QString &Statement)
{
    Statement = SQL;
    const QStringView text(SQL);
    const qsizetype n = text.size();
    qsizetype i = 0;
    const auto skipBlanks = [&] {
        while (i < n && text[i].unicode() <= 32)
            ++i;
    };
    const auto word = [&](const char *Expected) {
        skipBlanks();
        const qsizetype start = i;
        while (i < n && IsSQLIdentChar(text[i]))
            ++i;
        return SameTextView(text.sliced(start, i - start), QLatin1String(Expected));
    };
    if (!word("SET") || !word("STATEMENT") || !word("sql_mode"))
        return QString();
    skipBlanks();
    if (i >= n || text[i] != u'=')
        return QString();
    ++i;
    skipBlanks();
    const qsizetype literal = i;
    if (i >= n || text[i] != u'\'')
        return QString();
    i = MySQLQuotedEnd(text, i);
    const QString mode = text.sliced(literal, i - literal).toString();
    if (!word("FOR"))
        return QString();
    skipBlanks();
    Statement = text.sliced(i).toString();
    return mode;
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

bool TMySQLRestructure::CreateProcedure(TQVRProcedure *Procedure)
{
    const QString sql = Filler().FillProcedure(Procedure, Settings().SQLCreateProcedure);
    QString statement;
    const QString mode = MySQLStatementMode(sql, statement);
    if (mode.isNull())
        return ExecuteSQL(sql, Procedure);
    // The server reads a statement before SET STATEMENT sets its mode (and MySQL has no SET
    // STATEMENT), so the session takes the mode for the CREATE; the routine keeps it.
    if (!ExecuteSQL(QStringLiteral("SET @saved_sql_mode = @@SESSION.sql_mode"), Procedure)
        || !ExecuteSQL(QStringLiteral("SET SESSION sql_mode = ") + mode, Procedure))
        return false;
    const bool created = ExecuteSQL(statement, Procedure);
    const bool restored = ExecuteSQL(QStringLiteral("SET SESSION sql_mode = @saved_sql_mode"), Procedure);
    return created && restored;
}
