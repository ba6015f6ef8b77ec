#pragma once

#include "zDBRestructure.h"
#include "zNativeDriver.h"

// The driver of PostgreSQL servers (driver id "postgresql").
class TPostgreSQLConnection : public TServerDriverConnection
{
public:
    QVR_CLASS(TPostgreSQLConnection)

    static constexpr int DefaultPort = 5432;

    TPostgreSQLConnection();

    QString GetExcludedSchemasSQL() override;
    QString GetRevEngSQL(int QueryKind) override;
    std::unique_ptr<TDBQuery> CreateQuery() override;
    std::unique_ptr<TNativeQuery> CreateTableDataSet(const QString &TableName) override;
    void Connect() override;
};

class TPostgreSQLQuery : public TNativeDriverQuery
{
public:
    QVR_CLASS(TPostgreSQLQuery)
    using TNativeDriverQuery::TNativeDriverQuery;

    void SetUniDirectional(bool Value) override;
    void SetFetchAll(bool Value) override;
    void SetFetchRows(int Value) override;
    void Open() override;
    void Execute() override;

private:
    // PostgreSQL keeps no NUL character in a text; the library would cut the statement there.
    void RefuseNulCharacters();
};

class TPostgreSQLRestructure : public TDBRestructure
{
public:
    QVR_CLASS(TPostgreSQLRestructure)
    using TDBRestructure::TDBRestructure;
};
