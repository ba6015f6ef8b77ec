#pragma once

#include "zDBConnection.h"
#include "zDBQuery.h"
#include "zParseScript.h"

#include <memory>
#include <type_traits>

// What the drivers reaching their database through a native connection of the platform layer
// have in common: the connection object, its open state and one transaction at a time. The
// driver hands its native connection in: the Qt SQL connection of its library, the local table
// engine, or a reader of its own.
class TNativeDriverConnection : public TDBConnection
{
public:
    QVR_CLASS(TNativeDriverConnection)

    explicit TNativeDriverConnection(std::unique_ptr<TNativeConnection> Connection);
    // Over a Qt SQL connection to the provider's library.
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
        driver->Query.reset();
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

protected:
    // The native connection, raising when the driver has none.
    TNativeConnection &Native();
    // Host, port (DefaultPort unless Port holds a whole number), user name and password from
    // Params; the database name too when WithDatabase.
    void SetServerParams(int DefaultPort, bool WithDatabase);
    // An unopened data set reading the whole table, its name in the definition's delimiters.
    std::unique_ptr<TNativeQuery> NewTableDataSet(const QString &TableName);
    // Lists the server's databases with the driver's catalogue statement; a connection it had
    // to open reaches the server only, so OpenNative opens it again for the database of the
    // parameters.
    void FillDatabaseNames(QStringList &List, const QString &ListSQL);
    // Opens a connection to the server alone through the first of the databases that opens, for
    // a system whose clients always name one; the first failure passes when none opens.
    void OpenServerOnly(const QStringList &Databases);
    void OpenNative();

private:
    bool FServerOnly = false;
    // The dialect of the driver's system, by which a text of several statements is split.
    TSQLDialect FDialect = TSQLDialect::None;
};

// The drivers of database servers (MySQL, PostgreSQL, SQL Server, Oracle): a connection is its
// database on its server; Connect hands the server's parameters to the native connection and
// opens it; the database list is the driver's text of kind rqDatabaseNames, read on a
// connection to the server alone.
class TServerDriverConnection : public TNativeDriverConnection
{
public:
    QVR_CLASS(TServerDriverConnection)

    TServerDriverConnection(TNativeProvider Provider, int DefaultPort);

    // The database name, " on " and the host.
    QString GetDescription() override;
    void Connect() override;
    // Nothing when the driver has no text to list them with.
    void GetDatabaseNames(QStringList &List) override;
    QString AliveProbeSQL() override;

protected:
    // The parameters the native connection opens with: host, port, user and password, and the
    // database when WithDatabase. A system that names its server otherwise says so here.
    virtual void SetConnectParams(bool WithDatabase);

    const int FDefaultPort;
};

// The operations of a query whose data set is a native query, over the query class Base: its
// rows affected, fetch size, parameters, and the statement run.
template <class Base>
class TNativeDataSetQuery : public Base
{
public:
    using Base::Base;

    int RowsAffected() override { return this->NativeQuery().RowsAffected(); }
    void SetFetchRows(int Value) override { this->NativeQuery().SetFetchRows(Value); }
    // Texts come back with their trailing blanks.
    void CreateDataSet() override
    {
        this->DataSet = this->NewNativeQuery();
        this->DataSet->SetTrimVarChar(false);
        this->DataSet->SetTrimFixedChar(false);
    }
    TNativeParams *GetParams() override { return &this->NativeQuery().Params(); }
    void Execute() override
    {
        Base::Execute();
        this->NativeQuery().Execute();
    }
};

// A query over a data set of the native connection, with the parameters of that data set.
class TNativeDriverQuery : public TNativeDataSetQuery<TDBParamsQuery>
{
public:
    QVR_CLASS(TNativeDriverQuery)
    using TNativeDataSetQuery::TNativeDataSetQuery;

    void SetUniDirectional(bool Value) override;
};
