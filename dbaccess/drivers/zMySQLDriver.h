#pragma once

#include <QString>
#include <QStringList>

#include <memory>

#include "zDBRestructure.h"
#include "zDBScript.h"
#include "zNativeDriver.h"

class TQVRAttribute;
class TQVRConstraint;
class TQVRDataDictionary;
class TQVREntity;
class TQVRProcedure;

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
    void Disconnect() override;
    // Base tables.
    void GetTableNames(QStringList &List, bool NamesOnly) override;
    void GetViewNames(QStringList &List, bool NamesOnly) override;
    // The stored procedures and functions of the database.
    void GetProcedureNames(QStringList &List, bool NamesOnly) override;
    void RevEngTables(TQVRDataDictionary *Dictionary) override;
    void RevEngRelationships(TQVRDataDictionary *Dictionary) override;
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
    // A view's CREATE text as SHOW CREATE VIEW gives it, without the clauses between CREATE and
    // VIEW (algorithm, definer, security) and laid out one clause a line; literals and quoted
    // names are left as they are.
    static QString ViewCode(const QString &CreateText);
    // A routine's code from its CREATE text as SHOW CREATE FUNCTION or PROCEDURE gives it: its
    // definer left out (as a view's), the name placeholder in place of its name, the rest as the
    // server wrote it. A routine made under another sql_mode than the session's (Mode and
    // SessionMode) names its mode ahead of it, since its text reads as it did only under that
    // mode. Empty when the text has no routine head.
    static QString RoutineCode(const QString &CreateText, const QString &Mode, const QString &SessionMode);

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

// A statement to be run under an sql_mode of its own starts as MariaDB writes one: "SET
// STATEMENT sql_mode = '...' FOR" and a line break.
QString MySQLStatementModePrefix(const QString &Mode);
// The mode such a statement names, as its literal, with the statement after the prefix in
// Statement; a null text, and the whole text in Statement, when it names none.
QString MySQLStatementMode(const QString &SQL, QString &Statement);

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
    // A routine whose code names the sql_mode it was made under is made with the session in
    // that mode, which is then the session's again.
    bool CreateProcedure(TQVRProcedure *Procedure) override;

private:
    // The first column of the table's primary key that is an autonumber; none when the key is
    // not defined or has none.
    static TQVRAttribute *AutoNumberKeyColumn(TQVRConstraint *Constraint);
    // The constraint's drop template filled and run, with or without a name.
    bool DropUnnamed(TQVRConstraint *Constraint, const QString &Template);
    // ModifyColumn with the column's autonumber switched off for the statement only.
    bool ModifyWithoutAutoNumber(TQVRAttribute *Attribute);
};
