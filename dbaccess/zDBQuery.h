#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

#include "zNamedObject.h"
#include "zNativeDB.h"

class TDBConnection;
class TQVRAttribute;
class TQVREntity;
class TQVRDatabaseSettings;

// A result column is addressed by its 0-based position in the current result; NoField stands
// for a column that was not found, and every operation taking a field accepts it.
using TDBField = int;
constexpr TDBField NoField = -1;

// One statement of a driver, over the data set of the driver's library.
class TDBQuery : public TQVRObject
{
public:
    QVR_CLASS(TDBQuery)

    // Makes a query of a driver's query class and its data set; the caller owns the result.
    // Construction is two-phase because the data set comes from a virtual operation.
    template <class T>
    static std::unique_ptr<T> Create(TDBConnection *Connection)
    {
        std::unique_ptr<T> query(new T(Connection));
        query->CreateDataSet();
        return query;
    }

    // Queries come from TDBQuery::Create or a connection's CreateQuery, which also make the
    // data set.
    explicit TDBQuery(TDBConnection *Connection);
    ~TDBQuery() override;

    std::unique_ptr<TNativeQuery> DataSet;
    TDBConnection *Connection = nullptr;
    QString EmptyTextMarker;

    virtual int RowsAffected();
    virtual void SetUniDirectional(bool Value);
    virtual void SetFetchAll(bool Value);
    virtual void SetFetchRows(int Value);
    virtual void CreateDataSet();
    // The SQL text lines of the data set; raises when the driver gave the query no data set.
    virtual QStringList &GetSQL();
    virtual TNativeParams *GetParams();
    virtual void Open();
    virtual void Execute();
    virtual void DataSetHook();
    virtual void Edit();
    virtual QVariant GetFieldValue(TDBField Field);
    virtual void SetFieldValue(TDBField Field, const QVariant &Value);
    virtual bool IsFieldNull(TDBField Field);
    virtual void SaveFieldToFile(TDBField Field, const QString &FileName);
    virtual TNativeParam *FindParam(const QString &ColumnName);
    // GetParam, GetParamName, ClearParams and ClearParamValues work on the collection of
    // GetParams, finding nothing while the query has none.
    virtual TNativeParam *GetParam(int Index);
    virtual QString GetParamName(int Index);
    virtual QVariant GetParamValue(TNativeParam *Param);
    virtual void SetParamValue(TNativeParam *Param, const QVariant &Value);
    virtual void SetParamByName(const QString &ColumnName, const QVariant &Value);
    virtual void LoadParamFromFile(TNativeParam *Param, const QString &FileName, TFieldType BlobType);
    virtual void ClearParams();
    virtual void ClearParamValues();
    virtual void PrepareParamTypes();
    // Row statements of a table with one named parameter per column (":" and the column's
    // encoded name); table and column names in the system's DML delimiters.
    virtual TFieldType GetBlobFieldType(const TQVRAttribute *Column);
    virtual QString GetParamExpression(const TQVRAttribute *Column);
    virtual QString GetInsertSQL(const TQVREntity *Table, const QList<TQVRAttribute *> &Columns);
    // A key column among NullKeyColumns is matched by IS NULL and binds no parameter.
    virtual QString GetUpdateSQL(const TQVREntity *Table, const QList<TQVRAttribute *> &ValueColumns,
                                 const QList<TQVRAttribute *> &KeyColumns, const QList<TQVRAttribute *> &NullKeyColumns);
    // The conditions follow the table's column order.
    virtual QString GetDeleteSQL(const TQVREntity *Table, const QList<TQVRAttribute *> &KeyColumns,
                                 const QList<TQVRAttribute *> &NullKeyColumns);

    void Close();
    void First();
    void Next();
    bool Eof();
    QList<TNativeFieldDef> Fields();
    TDBField FieldByName(const QString &Name);
    QString GetFieldAsString(TDBField Field);
    QString GetFieldAsStringByName(const QString &Name);
    int ParamCount();
    TQVRDatabaseSettings *DatabaseSettings() const;

    static QString EncodeParamName(const QString &Name);
    QString GetColumnParamName(const TQVRAttribute *Column) const;

protected:
    // The data set, raising when the driver gave the query none.
    TNativeQuery &NativeQuery();
    // A data set of the connection's native connection, for the drivers' CreateDataSet.
    std::unique_ptr<TNativeQuery> NewNativeQuery();
    // The parameter of a column's encoded name in the definition's DDL delimiters, else the one
    // of the name without quotes; none when the query has no parameters.
    TNativeParam *FindDDLNamedParam(const QString &ColumnName);

private:
    // Values set on the current row in edit mode; moving or closing drops them.
    QList<QPair<TDBField, QVariant>> FEditedValues;
    bool FEditing = false;
    void EndEdit();
    // The quoted and the unquoted form of each field name asked for: a catalogue reading asks
    // for the same few names on every row.
    // The field each name found, while the data set keeps its fields: a catalogue reading asks
    // for the same few names on every row.
    QHash<QString, TDBField> FFieldIndexes;
};

// A query whose library keeps the parameters in a collection of its own.
class TDBParamsQuery : public TDBQuery
{
public:
    QVR_CLASS(TDBParamsQuery)

    TNativeParam *FindParam(const QString &ColumnName) override;
    QVariant GetParamValue(TNativeParam *Param) override;
    void SetParamValue(TNativeParam *Param, const QVariant &Value) override;
    void LoadParamFromFile(TNativeParam *Param, const QString &FileName, TFieldType BlobType) override;

    using TDBQuery::TDBQuery;
};
