#pragma once

// A native connection for tests: it records every setting and every statement with its
// parameter values, and answers with canned rows or a scripted error. No database is reached.

#include "zNativeDB.h"

#include <QList>
#include <QStringList>
#include <QVariant>

// What a statement answers.
struct TRecordedResult
{
    QList<TNativeFieldDef> Fields;  // an empty list: the statement returns no rows
    QList<QVariantList> Rows;       // one value per field; a null QVariant is NULL
    int RowsAffected = 0;
    QString Error;                  // when not empty, the statement raises this message

    // Fields named as given; each takes its data type from the first row's non-null value.
    static TRecordedResult WithRows(const QStringList &FieldNames, const QList<QVariantList> &Rows);
    static TRecordedResult Failing(const QString &Message);
    static TRecordedResult Affecting(int Rows);
};

// One statement as it ran.
struct TRecordedStatement
{
    QString Operation;                          // "Open", "Execute" or "RefreshFieldDefs"
    QString SQL;                                // the SQL text as set
    QList<QPair<QString, QVariant>> Params;     // every parameter, in order, with its value
    QList<QPair<QString, bool>> Bound;          // every parameter with its bound mark
};

class TRecordingQuery;

class TRecordingConnection : public TNativeConnection
{
public:
    TRecordingConnection() = default;

    void SetHost(const QString &Host) override;
    void SetPort(int Port) override;
    void SetDatabase(const QString &Database) override;
    void SetUserName(const QString &UserName) override;
    void SetPassword(const QString &Password) override;
    void SetSpecificOption(const QString &Name, const QString &Value) override;
    void SetConnectAttribute(const QString &Name, const QString &Value) override;
    QString Password() const { return FPassword; }

    void Open() override;
    void Close() override;
    bool Connected() const override { return FConnected; }

    bool InTransaction() const override { return FInTransaction; }
    void StartTransaction() override;
    void Commit() override;
    void Rollback() override;

    std::unique_ptr<TNativeQuery> CreateQuery() override;
    // Opens when closed, as a connection to the server alone would, and answers the list
    // statement by the rules below.
    QStringList DatabaseNames(const QString &ListSQL) override;

    // Script. A statement takes the result of the first rule whose text it contains (ASCII
    // letter case ignored; an empty text matches every statement); a rule made with once=true
    // is used a single time. A statement that no rule matches returns no rows.
    void Answer(const QString &SQLContains, const TRecordedResult &Result, bool Once = false);
    void FailOpen(const QString &Message) { FOpenError = Message; }

    // What happened, in order: one line per call ("SetHost 127.0.0.1", "Open", "Commit",
    // "Execute <sql>" ...). Passwords are recorded as "SetPassword ***": the value is kept
    // in Password() only.
    QStringList Calls;
    QList<TRecordedStatement> Statements;

private:
    friend class TRecordingQuery;
    struct TRule
    {
        QString Match;
        TRecordedResult Result;
        bool Once = false;
    };
    TRecordedResult Run(TRecordingQuery &Query, const QString &Operation);

    bool FConnected = false;
    bool FInTransaction = false;
    QString FOpenError;
    QList<TRule> FRules;
};

class TRecordingQuery : public TNativeQuery
{
public:
    using TNativeQuery::TNativeQuery;

    void Open() override;
    void Execute() override;
    void Close() override;
    void RefreshFieldDefs() override;

    void First() override;
    void Next() override;

    QVariant FieldValue(int Index) const override;

private:
    void Run(const QString &Operation);

    TRecordedResult FResult;
};
