#pragma once

#include "zDBConnection.h"
#include "zDBQuery.h"

// What the drivers reaching their database through a native connection of the platform layer
// have in common: the connection object, its open state and one transaction at a time.
class TNativeDriverConnection : public TDBConnection
{
public:
    QVR_CLASS(TNativeDriverConnection)

    explicit TNativeDriverConnection(TNativeProvider Provider);

    // Starting inside a transaction, or ending one outside of it, does nothing.
    void StartTransaction() override;
    void Commit() override;
    void Rollback() override;
    void Disconnect() override;
    bool IsConnected() override;
};

// A query over a data set of the native connection, with the parameters of that data set.
// Texts are returned with their trailing blanks.
class TNativeDriverQuery : public TDBParamsQuery
{
public:
    QVR_CLASS(TNativeDriverQuery)
    using TDBParamsQuery::TDBParamsQuery;

    int RowsAffected() override;
    void SetUniDirectional(bool Value) override;
    void SetFetchRows(int Value) override;
    void CreateDataSet() override;
    TNativeParams *GetParams() override;
    void Execute() override;
};
