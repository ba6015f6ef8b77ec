#pragma once

#include "zDBRestructure.h"
#include "zNativeDriver.h"

// The driver of InterBase and Firebird databases (driver id "interbase"). Statements outside a
// transaction take effect one by one; StartTransaction, Commit and Rollback bracket several into
// one transaction of the database, so that a change of several statements is whole or not at all.
class TInterBaseConnection : public TNativeDriverConnection
{
public:
    QVR_CLASS(TInterBaseConnection)

    TInterBaseConnection();

    QString GetDescription() override;
    // The driver's own texts only: no catalogue step of the frame reads an InterBase database.
    QString GetRevEngSQL(int QueryKind) override;
    std::unique_ptr<TDBQuery> CreateQuery() override;
    void Connect() override;
    void GetTableNames(QStringList &List, bool NamesOnly) override;
    void GetViewNames(QStringList &List, bool NamesOnly) override;
    void GetProcedureNames(QStringList &List, bool NamesOnly) override;
    void GetSequenceNames(QStringList &List, bool NamesOnly) override;
    void GetDomainNames(QStringList &List, bool NamesOnly) override;

private:
    void FillNameList(QStringList &List, int QueryKind, const QString &NameColumn, bool SkipSystemNames);
};

class TInterBaseQuery : public TNativeDriverQuery
{
public:
    QVR_CLASS(TInterBaseQuery)
    using TNativeDriverQuery::TNativeDriverQuery;

    // Forward-only once switched on: a false argument changes nothing.
    void SetUniDirectional(bool Value) override;
    void SetFetchRows(int Value) override;
};

class TInterBaseRestructure : public TDBRestructure
{
public:
    QVR_CLASS(TInterBaseRestructure)
    using TDBRestructure::TDBRestructure;
};

// Catalogue names whose fourth character is "$" (RDB$..., MON$...) belong to the system.
bool IsSystemObjectName(const QString &Name);
