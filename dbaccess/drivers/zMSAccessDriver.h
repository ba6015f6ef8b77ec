#pragma once

#include <functional>
#include <memory>

#include "zDBRestructure.h"
#include "zMSAccessNative.h"
#include "zNativeDriver.h"

// The driver of MS Access database files through the Jet 4.0 and ACE 12.0 providers; one class
// per file format (driver ids "msaccess97", "msaccess2000", "msaccess2003", "msaccess2007"),
// which differ only in their connection strings. The catalogue is read from the providers'
// schema rowsets (zMSAccessRevEng.cpp); structure changes that SQL cannot make go through the
// catalogue object (zMSAccessRestructure.cpp). On this platform the file reader only reads:
// statements, transactions and catalogue changes raise.
class TMSAccessConnection : public TNativeDriverConnection
{
public:
    QVR_CLASS(TMSAccessConnection)

    TMSAccessConnection();
    ~TMSAccessConnection() override;

    // The suffix of the create connection string ("" unless a version class sets it).
    QString EngineType;
    // Makes the short-lived catalogue object of each catalogue operation; the tests put one of
    // their own in its place.
    std::function<std::unique_ptr<TMSAccessCatalog>()> CatalogFactory;

    QString GetDescription() override;
    void RevEngTables(TQVRDataDictionary *Dictionary) override;
    void RevEngRelationships(TQVRDataDictionary *Dictionary) override;
    // The provider's transactions, whatever the current state.
    void StartTransaction() override;
    void Commit() override;
    void Rollback() override;
    std::unique_ptr<TDBQuery> CreateQuery() override;
    // Opens the file; when that fails, tries once more with the password as the database
    // password instead of the workgroup user's.
    void Connect() override;
    void GetTableNames(QStringList &List, bool NamesOnly) override;

    // The connection string that creates a database file and opens the catalogue.
    virtual QString GetCreateConnectionString();
    // The connection string that opens the file.
    virtual QString GetConnectionString();

    // The connection string of the second attempt of Connect, made from the one that failed:
    // the workgroup user, password and extended properties taken out, the password given as the
    // database password. Empty when the string has no user or no extended properties.
    static QString PasswordRetryString(const QString &Failed, const QString &Password);

protected:
    // The native connection as the provider's connection; raises for any other.
    TMSAccessNativeConnection &Provider();
    QString DatabaseFile();
    QString UserName();
    QString Password();

private:
    void RevEngColumns(TQVREntity *Entity) override;
    void RevEngValidationRules(TQVREntity *Entity);
    void RevEngModelIndexes(TQVRDataDictionary *Dictionary);
    void RevEngModelPrimaryKeys(TQVRDataDictionary *Dictionary);
};

class TMSAccessConnection97 : public TMSAccessConnection
{
public:
    QVR_CLASS(TMSAccessConnection97)
    TMSAccessConnection97();
};

class TMSAccessConnection2000 : public TMSAccessConnection
{
public:
    QVR_CLASS(TMSAccessConnection2000)
    TMSAccessConnection2000();
};

class TMSAccessConnection2003 : public TMSAccessConnection
{
public:
    QVR_CLASS(TMSAccessConnection2003)
};

// Through the ACE 12.0 provider, the password always as the database password.
class TMSAccessConnection2007 : public TMSAccessConnection
{
public:
    QVR_CLASS(TMSAccessConnection2007)

    QString GetCreateConnectionString() override;
    QString GetConnectionString() override;
};

// A statement of an Access connection. Parameters are found by the column's encoded name in the
// definition's DDL delimiters, then without quotes.
class TMSAccessQuery : public TNativeDataSetQuery<TDBQuery>
{
public:
    QVR_CLASS(TMSAccessQuery)
    using TNativeDataSetQuery::TNativeDataSetQuery;

    TNativeParam *FindParam(const QString &ColumnName) override;
    QVariant GetParamValue(TNativeParam *Param) override;
    void SetParamValue(TNativeParam *Param, const QVariant &Value) override;
    // The file's bytes, whatever field type is asked for.
    void LoadParamFromFile(TNativeParam *Param, const QString &FileName, TFieldType BlobType) override;
};

// Access SQL cannot change a table in place, name a column's check, write a column's
// description or make a database file: every changed table is rebuilt, every foreign key
// dropped and made again, and the rest goes through the catalogue object.
class TMSAccessRestructure : public TDBRestructure
{
public:
    QVR_CLASS(TMSAccessRestructure)
    using TDBRestructure::TDBRestructure;

    // How often CreateTable runs its probe of the new table before it goes on.
    static constexpr int TableProbes = 100;

    void CollectRelationshipsToDrop(TQVRNamedObjectsList &Result, const TCompareList *CompareList) override;
    void CollectRelationshipsToAdd(TQVRNamedObjectsList &Result, const TCompareList *CompareList) override;
    bool CreateTable(TQVREntity *Entity) override;
    bool AddCheckConstraint(TQVRConstraint *Constraint) override;
    bool DropCheckConstraint(TQVRConstraint *Constraint) override;
    bool RenameTable(TQVREntity *Entity) override;
    bool CreateDatabase() override;
    bool TableNeedsRebuild(TQVREntity *NewEntity, TQVREntity *OldEntity) override;
    bool RebuildTable(TQVREntity *NewEntity, TQVREntity *OldEntity) override;

private:
    TMSAccessConnection &AccessConnection() const;
    // Runs one catalogue operation on a catalogue object of its own; in script mode the change
    // is only described in the script, since no statement makes it.
    void WithCatalog(const QString &Description, const std::function<void(TMSAccessCatalog &, const QString &)> &Change);
    void WriteDescriptions(TQVREntity *Entity);
    bool SetValidationRule(TQVRConstraint *Constraint, const QString &Rule);
};
