#pragma once

#include "zDBConnection.h"
#include "zDBQuery.h"
#include "zParseScript.h"

#include <memory>
#include <type_traits>

// What the drivers reaching their database through a native connection of the platform layer
// have in common: the connection object, its open state and one transaction at a time.
class TNativeDriverConnection : public TDBConnection
{
public:
    QVR_CLASS(TNativeDriverConnection)

    explicit TNativeDriverConnection(TNativeProvider Provider);

    // Makes a driver of class T over the given native connection instead of the one of its
    // library: the tests put the recording connection under a driver this way, so that its
    // real code runs over canned rows. The connection is taken before the internal query is
    // made, which binds to it.
    template <class T>
    static std::unique_ptr<T> CreateOver(std::unique_ptr<TNativeConnection> Connection)
    {
        static_assert(std::is_base_of_v<TNativeDriverConnection, T>);
        std::unique_ptr<T> driver = std::make_unique<T>();
        driver->UseNativeConnection(std::move(Connection));
        driver->Query = driver->CreateQuery();
        return driver;
    }

    // Puts the native connection in place of the driver's own; raises once the internal query
    // is made.
    void UseNativeConnection(std::unique_ptr<TNativeConnection> Connection);

    // Starting inside a transaction, or ending one outside of it, does nothing.
    void StartTransaction() override;
    void Commit() override;
    void Rollback() override;
    void Disconnect() override;
    bool IsConnected() override;

private:
    // The dialect of the driver's system, by which a text of several statements is split.
    TSQLDialect FDialect;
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
