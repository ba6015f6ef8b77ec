#pragma once

#include "zDBRestructure.h"
#include "zNativeDriver.h"

class TLocalTableConnection;

// The data-type name of a column of the engine's field type; any other field type gives
// "VARCHAR".
QString DBISAMTypeName(TFieldType Type);

// The driver of a folder of local table files (driver id "dbisam4"), the local repository's.
// There is no server and nothing to open: every statement names the folder of the parameter
// "DatabaseDirectory" and the tables it uses, whose files the local table engine opens.
class TDBISAM4Connection : public TNativeDriverConnection
{
public:
    QVR_CLASS(TDBISAM4Connection)

    // Stored in place of an empty text written to a text parameter.
    static const QString MarkerText;

    TDBISAM4Connection();

    QString GetDescription() override;
    std::unique_ptr<TDBQuery> CreateQuery() override;
    void Connect() override;
    // Disconnect lets go of the table files that the statements opened (the engine keeps them
    // open for the next connection to the folder); the connection stays usable.
    bool IsConnected() override;
    void GetTableNames(QStringList &List, bool NamesOnly) override;
    // The engine keeps transactions, so that a change of several statements can be made whole
    // or not at all.
    void StartTransaction() override;
    // Another session's locks, in this system's words.
    TWriteLocking WriteLocking() const override;
    bool IsTransientFailure(const QString &Message) const override;
    void SetLockWait(int Milliseconds) override;
    // Catalogue reading: the tables of the folder with their descriptions, fields, primary keys
    // and indexes, read from the table files themselves.
    void RevEngTables(TQVRDataDictionary *Dictionary) override;
    void RevEngColumns(TQVREntity *Entity) override;
    // The UNIQUE constraints of a table's definition, read from the indexes the engine made for
    // them; RevEngIndexes leaves those indexes out.
    void RevEngUniqueConstraints(TQVREntity *Entity) override;
    void RevEngIndexes(TQVREntity *Entity) override;

    // The folder of "DatabaseDirectory", as written.
    QString DatabaseDirectory();
    // The same with "/" at the end.
    QString DatabaseFolder();
    // The engine, bound to the folder of "DatabaseDirectory" as it is now.
    TLocalTableConnection &Engine();
};

// A statement on the folder; the parameters are those of the engine's statement, found by the
// column's name in the definition's delimiters or without quotes.
class TDBISAM4Query : public TNativeDataSetQuery<TDBQuery>
{
public:
    QVR_CLASS(TDBISAM4Query)
    using TNativeDataSetQuery::TNativeDataSetQuery;

    void CreateDataSet() override;
    void Open() override;
    void Execute() override;
    QVariant GetFieldValue(TDBField Field) override;
    bool IsFieldNull(TDBField Field) override;
    TNativeParam *FindParam(const QString &ColumnName) override;
    QVariant GetParamValue(TNativeParam *Param) override;
    void SetParamValue(TNativeParam *Param, const QVariant &Value) override;
    void LoadParamFromFile(TNativeParam *Param, const QString &FileName, TFieldType BlobType) override;
    void PrepareParamTypes() override;

private:
    // The statement's folder is the connection's "DatabaseDirectory" at the time it runs.
    void BindToFolder();
    QVariant WithoutMarker(const QVariant &Value) const;
};

// Changes the table files through the statements of the engine: columns are added, dropped and
// renamed, indexes dropped, tables renamed and described on the stored tables themselves.
class TDBISAM4Restructure : public TDBRestructure
{
public:
    QVR_CLASS(TDBISAM4Restructure)
    using TDBRestructure::TDBRestructure;

    bool CreateIndex(TQVRIndex *Index) override;
    // The table of the same object in the old model takes the new name; false without one.
    bool RenameTable(TQVREntity *Entity) override;
    // The column of the same object in the old model takes the new name; false without one.
    bool RenameColumn(TQVRAttribute *Attribute) override;
    bool DropIndex(TQVRIndex *Index) override;
    bool DropColumn(TQVRAttribute *Attribute) override;
    TModelCompareOptions RebuildCompareOptions() const override;
};
