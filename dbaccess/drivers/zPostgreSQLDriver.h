#pragma once

#include "zDBRestructure.h"
#include "zNativeDriver.h"

// The driver of PostgreSQL servers (driver id "postgresql").
class TPostgreSQLConnection : public TNativeDriverConnection
{
public:
    QVR_CLASS(TPostgreSQLConnection)

    // The catalogue statement that lists the server's databases.
    static inline const QString DatabaseNamesSQL = QStringLiteral("SELECT datname FROM pg_database WHERE NOT datistemplate ORDER BY datname");
    static constexpr int DefaultPort = 5432;

    TPostgreSQLConnection();

    QString GetDescription() override;
    QString GetExcludedSchemasSQL() override;
    std::unique_ptr<TDBQuery> CreateQuery() override;
    std::unique_ptr<TNativeQuery> CreateTableDataSet(const QString &TableName) override;
    void Connect() override;
    void GetDatabaseNames(QStringList &List) override;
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
