#pragma once

#include "zDBRestructure.h"
#include "zNativeDriver.h"

// The driver of one SQLite database file (driver id "sqlite").
class TSQLiteConnection : public TNativeDriverConnection
{
public:
    QVR_CLASS(TSQLiteConnection)

    TSQLiteConnection();

    std::unique_ptr<TDBQuery> CreateQuery() override;
    std::unique_ptr<TNativeQuery> CreateTableDataSet(const QString &TableName) override;
    void Connect() override;
};

class TSQLiteQuery : public TNativeDriverQuery
{
public:
    QVR_CLASS(TSQLiteQuery)
    using TNativeDriverQuery::TNativeDriverQuery;
};

class TSQLiteRestructure : public TDBRestructure
{
public:
    QVR_CLASS(TSQLiteRestructure)
    using TDBRestructure::TDBRestructure;
};
