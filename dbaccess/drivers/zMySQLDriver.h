#pragma once

#include "zDBRestructure.h"
#include "zNativeDriver.h"

// The driver of MySQL (and MariaDB) servers (driver id "mysql").
class TMySQLConnection : public TNativeDriverConnection
{
public:
    QVR_CLASS(TMySQLConnection)

    // The catalogue statement that lists the server's databases.
    static inline const QString DatabaseNamesSQL = QStringLiteral("SHOW DATABASES");
    static constexpr int DefaultPort = 3306;

    TMySQLConnection();

    QString GetDescription() override;
    std::unique_ptr<TDBQuery> CreateQuery() override;
    void Connect() override;
    void GetDatabaseNames(QStringList &List) override;
};

class TMySQLQuery : public TNativeDriverQuery
{
public:
    QVR_CLASS(TMySQLQuery)
    using TNativeDriverQuery::TNativeDriverQuery;

    void SetFetchAll(bool Value) override;
    void CreateDataSet() override;
};

class TMySQLRestructure : public TDBRestructure
{
public:
    QVR_CLASS(TMySQLRestructure)
    using TDBRestructure::TDBRestructure;
};
