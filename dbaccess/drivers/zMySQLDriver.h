#pragma once

#include "zDBRestructure.h"
#include "zNativeDriver.h"

// The driver of MySQL (and MariaDB) servers (driver id "mysql").
class TMySQLConnection : public TServerDriverConnection
{
public:
    QVR_CLASS(TMySQLConnection)

    static constexpr int DefaultPort = 3306;

    TMySQLConnection();

    QString GetRevEngSQL(int QueryKind) override;
    std::unique_ptr<TDBQuery> CreateQuery() override;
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
