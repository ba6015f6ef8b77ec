#pragma once

// Compares two models object by object and reports every difference by object and property, one
// line each:
//     table "orders" column "qty": type "INTEGER" != "BIGINT"
//     table "orders" index "ix_date": only in the first model
// It reads tables with their options and columns (type, length, precision or scale, the other
// type values, domain, nullability, default, check, comment), primary keys, unique and check
// constraints, indexes with their columns and order, triggers, foreign keys with their rules,
// views, procedures, sequences and domains. Objects are matched by their schema-qualified names with
// the ASCII letters folded; a table's keys, constraints, indexes and foreign keys whose names do
// not count (none, or ignored by the options) are matched by what they hold instead. Made for
// round trips: a model read from a database against the model read again after its DDL ran, and
// a table as a model holds it against the table as the database holds it now.

#include <QString>
#include <QStringList>

#include <functional>

class TQVRAttributeIDs;
class TQVRDataDictionary;
class TQVREntity;

// The names of the attributes of the IDs, joined with ",".
QString AttributeNames(const TQVREntity *E, const TQVRAttributeIDs &IDs);

// The names that PostgreSQL, MariaDB, SQLite and Firebird give to keys, constraints and indexes
// made without one: "orders_pkey", "orders_cust_fkey", "PRIMARY", "orders_ibfk_1",
// "CONSTRAINT_1", "sqlite_autoindex_orders_1", "INTEG_12", "RDB$PRIMARY3", and the empty name.
bool IsSystemGeneratedName(const QString &Name);

struct TModelCompareOptions
{
    // Names that differ only in letter case are the same name.
    bool IgnoreNameCase = false;
    // Objects are matched by their names alone, whatever schema they are in.
    bool IgnoreSchemas = false;
    // The names of primary keys, unique and check constraints, indexes and foreign keys are
    // neither compared nor used for matching.
    bool IgnoreConstraintNames = false;
    // The same for those names that IsGeneratedName takes for names the system made up.
    bool IgnoreGeneratedNames = false;
    std::function<bool(const QString &Name)> IsGeneratedName = IsSystemGeneratedName;
    // Bodies, checks, defaults and index expressions compare with every run of white space as
    // one blank and none at the ends.
    bool IgnoreCodeWhitespace = false;
    // The order of a table's columns does not count.
    bool IgnoreColumnOrder = false;
    // Properties not compared, by the names the report uses ("comment", "default", "collation").
    QStringList IgnoreProperties;
    // Kinds of object not compared: "table", "column", "primary key", "unique", "check",
    // "index", "trigger", "foreign key", "view", "procedure", "sequence", "domain".
    QStringList IgnoreKinds;
    // A table's script after its statement (what a system keeps beside the table itself, such as
    // privileges and row security) is compared too.
    bool CompareTableScripts = false;
    // A property the second model leaves empty is not compared: its reader does not give it.
    bool IgnoreEmptyInSecond = false;
    // A property's value as it is compared, where a system gives a part of it that does not
    // count (a table's next counter value); none compares the values as they are.
    std::function<QString(const QString &Property, const QString &Value)> Normalize;
    // What the report calls the two sides ("only in the first model").
    QString FirstName = QStringLiteral("the first model");
    QString SecondName = QStringLiteral("the second model");
};

// Every difference between the two models, one line each; empty when they are alike.
QStringList CompareModels(const TQVRDataDictionary &First, const TQVRDataDictionary &Second,
                          const TModelCompareOptions &Options = {});
// Every difference between two tables, with what they hold (their foreign keys found in the models
// that own them), one line each; empty when they are alike.
QStringList CompareTables(const TQVREntity &First, const TQVREntity &Second, const TModelCompareOptions &Options = {});
