/*
 * Wraps one driver statement around the native data set a driver creates, adding an edit buffer, a
 * cache of field indexes by name, parameter helpers and builders for row statements. Values set in
 * edit mode live in FEditedValues and shadow the data set's values for the current row. Open,
 * Execute, First, Next and Close all drop them through EndEdit. FieldByName resolves a name
 * through the connection's database settings, trying the quoted form and then the unquoted one,
 * and caches each index it finds until the next Open, Execute or Close. Several base virtuals do
 * nothing or answer empty; TDBParamsQuery overrides parameter lookup and access for libraries that
 * keep parameters in their own collection.
 */
#include "zDBQuery.h"

#include <QFile>

#include <utility>

#include "zDBConnection.h"
#include "zAttribute.h"
#include "zDatabaseSettings.h"
#include "zDatatype.h"
#include "zEntity.h"
#include "zStringUtils.h"
#include "zQVRException.h"

QVR_CLASS_IMPL(TDBQuery, TQVRObject)
QVR_CLASS_IMPL(TDBParamsQuery, TDBQuery)

TDBQuery::TDBQuery(TDBConnection *DBConnection)
    : Connection(DBConnection), EmptyTextMarker(QStringLiteral("`~~`"))
{
}

TDBQuery::~TDBQuery() = default;

// Any access that needs the data set goes through here, so a query whose driver made no data set
// raises an EQVRException instead of dereferencing null.
TNativeQuery &TDBQuery::NativeQuery()
{
    if (!DataSet)
        throw EQVRException(QStringLiteral("The query has no data set."));
    return *DataSet;
}

// Raises when the query has no connection, or when the connection has no native connection, so
// CreateQuery is never called on a half-built connection.
std::unique_ptr<TNativeQuery> TDBQuery::NewNativeQuery()
{
    if (!Connection || !Connection->NativeConnection)
        throw EQVRException(QStringLiteral("The query has no database connection."));
    return Connection->NativeConnection->CreateQuery();
}

// The base answers 0, and its CreateDataSet below leaves DataSet null, so a plain TDBQuery has no
// data set and NativeQuery raises on it.
int TDBQuery::RowsAffected()
{
    return 0;
}

void TDBQuery::SetUniDirectional(bool) {}

void TDBQuery::SetFetchAll(bool) {}

void TDBQuery::SetFetchRows(int) {}

void TDBQuery::CreateDataSet() {}

QStringList &TDBQuery::GetSQL()
{
    return NativeQuery().SQL();
}

// Null means "no parameter collection". ParamCount raises on it, while GetParam, ClearParams and
// ClearParamValues treat it as an empty collection.
TNativeParams *TDBQuery::GetParams()
{
    return nullptr;
}

void TDBQuery::Open()
{
    // Pending edits and cached indexes are dropped before opening, because the new result may have
    // other columns at other positions.
    EndEdit();
    FFieldIndexes.clear();
    NativeQuery().Open();
}

// The base runs nothing; it only resets the edit and cache state, the same way Open does.
void TDBQuery::Execute()
{
    EndEdit();
    FFieldIndexes.clear();
}

void TDBQuery::DataSetHook() {}

void TDBQuery::Edit()
{
    // Edit mode starts only on an active data set positioned on a row. Otherwise FEditing is left
    // as it was, and SetFieldValue then raises unless an earlier Edit is still in force.
    if (DataSet && DataSet->Active() && !DataSet->Eof())
        FEditing = true;
}

QVariant TDBQuery::GetFieldValue(TDBField Field)
{
    // A field out of range, NoField included, gives an invalid QVariant and never reaches the data
    // set.
    if (Field < 0 || !DataSet || Field >= DataSet->FieldCount())
        return QVariant();
    // Read through a const list: a list never edited would otherwise allocate its first block
    // for every field read.
    for (const auto &edited : std::as_const(FEditedValues))
        if (edited.first == Field)
            return edited.second;
    return DataSet->FieldValue(Field);
}

// Example: SetFieldValue(2, 5) then SetFieldValue(2, 7) leaves the single entry {2, 7}, and
// GetFieldValue(2) answers 7 until the row moves. A field out of range is ignored before the
// edit-mode check, so it never raises.
void TDBQuery::SetFieldValue(TDBField Field, const QVariant &Value)
{
    if (Field < 0 || !DataSet || Field >= DataSet->FieldCount())
        return;
    if (!FEditing)
        throw EQVRException(QStringLiteral("Dataset not in edit or insert mode"));
    for (auto &edited : FEditedValues)
        if (edited.first == Field) {
            edited.second = Value;
            return;
        }
    FEditedValues.append({Field, Value});
}

bool TDBQuery::IsFieldNull(TDBField Field)
{
    const QVariant value = GetFieldValue(Field);
    // An invalid QVariant, for a field that is unknown, counts as null just like a null value
    // does.
    return !value.isValid() || value.isNull();
}

void TDBQuery::SaveFieldToFile(TDBField Field, const QString &FileName)
{
    if (Field < 0 || !DataSet || Field >= DataSet->FieldCount())
        return;
    const QVariant value = GetFieldValue(Field);
    // A byte array is written as it is; any other value is written as its ValueAsString text in
    // UTF-8.
    const QByteArray bytes = value.typeId() == QMetaType::QByteArray
                                 ? value.toByteArray()
                                 : TNativeQuery::ValueAsString(value).toUtf8();
    // An existing file is removed first. A failed removal, a failed open or a short write raises,
    // and a field out of range writes no file at all.
    if (QFile::exists(FileName) && !QFile::remove(FileName))
        throw EQVRException(QStringLiteral("Cannot replace file \"%1\".").arg(FileName));
    QFile file(FileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw EQVRException(QStringLiteral("Cannot write file \"%1\".").arg(FileName));
}

TNativeParam *TDBQuery::FindParam(const QString &)
{
    return nullptr;
}

TNativeParam *TDBQuery::FindDDLNamedParam(const QString &ColumnName)
{
    TNativeParams *params = GetParams();
    if (!params)
        return nullptr;
    // Example: the column "Order Date" is looked up as "Order_DS_Date", first in the DDL-quoted
    // form and then unquoted. Without settings, only the encoded name itself is tried.
    const QString name = EncodeParamName(ColumnName);
    const TQVRDatabaseSettings *settings = DatabaseSettings();
    if (!settings)
        return params->FindParam(name);
    if (TNativeParam *param = params->FindParam(settings->QuoteDDLName(name)))
        return param;
    return params->FindParam(settings->UnquoteDDLName(name));
}

// The operations on the parameter collection find none while the query has none (GetParams).
TNativeParam *TDBQuery::GetParam(int Index)
{
    TNativeParams *params = GetParams();
    // A negative index or one at or past Count gives null, so GetParamName then answers an empty
    // string.
    if (!params || Index < 0 || Index >= params->Count())
        return nullptr;
    return &params->Item(Index);
}

QString TDBQuery::GetParamName(int Index)
{
    TNativeParam *param = GetParam(Index);
    return param ? param->Name : QString();
}

QVariant TDBQuery::GetParamValue(TNativeParam *)
{
    return QVariant();
}

void TDBQuery::SetParamValue(TNativeParam *, const QVariant &) {}

void TDBQuery::SetParamByName(const QString &ColumnName, const QVariant &Value)
{
    // In the base, FindParam finds nothing and SetParamValue ignores the null, so this has an
    // effect only when both are overridden.
    SetParamValue(FindParam(ColumnName), Value);
}

void TDBQuery::LoadParamFromFile(TNativeParam *, const QString &, TFieldType) {}

void TDBQuery::ClearParams()
{
    if (TNativeParams *params = GetParams())
        params->Clear();
}

void TDBQuery::ClearParamValues()
{
    if (TNativeParams *params = GetParams())
        params->ClearValues();
}

void TDBQuery::PrepareParamTypes() {}

// Leaves edit mode and forgets every buffered value; nothing is written back to the data set.
void TDBQuery::EndEdit()
{
    FEditing = false;
    FEditedValues.clear();
}

void TDBQuery::Close()
{
    EndEdit();
    // The connection's settings, and so the quoting of names, may change before it opens again.
    FFieldIndexes.clear();
    if (DataSet)
        DataSet->Close();
}

void TDBQuery::First()
{
    EndEdit();
    NativeQuery().First();
}

void TDBQuery::Next()
{
    EndEdit();
    NativeQuery().Next();
}

bool TDBQuery::Eof()
{
    return !DataSet || DataSet->Eof();
}

QList<TNativeFieldDef> TDBQuery::Fields()
{
    return DataSet ? DataSet->FieldDefs() : QList<TNativeFieldDef>();
}

TDBField TDBQuery::FieldByName(const QString &Name)
{
    if (!DataSet)
        return NoField;
    // A cached hit skips the settings and the data set entirely. The cache is keyed by the name
    // exactly as asked, so two spellings of one field take two entries.
    if (const auto known = FFieldIndexes.constFind(Name); known != FFieldIndexes.constEnd())
        return *known;
    TDBField field = NoField;
    if (TQVRDatabaseSettings *settings = DatabaseSettings()) {
        // The DML-quoted form is tried first and the unquoted form only when it is not found.
        // Without settings, the name is used as given.
        field = DataSet->FieldIndex(settings->QuoteDMLName(Name));
        if (field < 0)
            field = DataSet->FieldIndex(settings->UnquoteDMLName(Name));
    } else {
        field = DataSet->FieldIndex(Name);
    }
    // A name not found is asked again: a data set may make its fields only as it opens.
    if (field >= 0)
        FFieldIndexes.insert(Name, field);
    return field;
}

QString TDBQuery::GetFieldAsString(TDBField Field)
{
    // Out-of-range fields give an empty string, just as GetFieldValue gives an invalid value for
    // them.
    if (Field < 0 || !DataSet || Field >= DataSet->FieldCount())
        return QString();
    return TNativeQuery::ValueAsString(GetFieldValue(Field));
}

QString TDBQuery::GetFieldAsStringByName(const QString &Name)
{
    return GetFieldAsString(FieldByName(Name));
}

int TDBQuery::ParamCount()
{
    TNativeParams *params = GetParams();
    if (!params)
        throw EQVRException(QStringLiteral("The query has no parameter collection."));
    return params->Count();
}

TQVRDatabaseSettings *TDBQuery::DatabaseSettings() const
{
    return Connection ? Connection->DatabaseSettings.get() : nullptr;
}

// The replacement texts contain only letters and underscores, so later replacements never touch
// earlier ones. Example: "Unit Price (net)" becomes "Unit_DS_Price_DS__DHO_net_DHC_".
QString TDBQuery::EncodeParamName(const QString &Name)
{
    QString result = Name;
    result.replace(QLatin1Char(' '), QStringLiteral("_DS_"));
    result.replace(QLatin1Char('-'), QStringLiteral("_DM_"));
    result.replace(QLatin1Char('+'), QStringLiteral("_DP_"));
    result.replace(QLatin1Char('('), QStringLiteral("_DHO_"));
    result.replace(QLatin1Char(')'), QStringLiteral("_DHC_"));
    return result;
}

QString TDBQuery::GetColumnParamName(const TQVRAttribute *Column) const
{
    return EncodeParamName(Column->GetNonQuotedSimpleName());
}

TFieldType TDBQuery::GetBlobFieldType(const TQVRAttribute *Column)
{
    // The type name is upper-cased first, so "longblob" and "LONGBLOB" both give ftBlob. CLOB and
    // NCLOB give ftMemo, and any other type gives ftUnknown, which LoadParamFromFile takes as
    // "keep the parameter's type".
    const QString Name = UpperCase(Column->GetDataType()->DataType);
    static const QStringList Bytes = {QStringLiteral("BLOB"), QStringLiteral("TINYBLOB"), QStringLiteral("MEDIUMBLOB"),
                                      QStringLiteral("LONGBLOB"), QStringLiteral("VARBINARY"), QStringLiteral("BINARY"),
                                      QStringLiteral("IMAGE"), QStringLiteral("OID"), QStringLiteral("BYTEA"),
                                      QStringLiteral("XML")};
    if (Bytes.contains(Name))
        return ftBlob;
    if (Name == QLatin1String("CLOB") || Name == QLatin1String("NCLOB"))
        return ftMemo;
    return ftUnknown;
}

QString TDBQuery::GetParamExpression(const TQVRAttribute *Column)
{
    // Example: a column whose unquoted simple name is "Unit Price" gives ":Unit_DS_Price".
    return QLatin1Char(':') + GetColumnParamName(Column);
}

QString TDBQuery::GetInsertSQL(const TQVREntity *Table, const QList<TQVRAttribute *> &Columns)
{
    QStringList Names;
    QStringList Values;
    for (const TQVRAttribute *C : Columns) {
        Names.append(C->GetDMLQuotedQualifiedName());
        Values.append(GetParamExpression(C));
    }
    // Example: table T with columns A and B gives "INSERT INTO T (A,B) VALUES (:A,:B)", with every
    // name in the DML delimiters of the connection's settings.
    return QStringLiteral("INSERT INTO ") + Table->GetDMLQuotedQualifiedName() + QStringLiteral(" (")
           + Names.join(QLatin1Char(',')) + QStringLiteral(") VALUES (") + Values.join(QLatin1Char(',')) + QLatin1Char(')');
}

namespace {

QString KeyCondition(TDBQuery *Query, const TQVRAttribute *Column, const QList<TQVRAttribute *> &NullKeyColumns)
{
    const QString Name = Column->GetDMLQuotedQualifiedName();
    // The list holds non-const pointers, hence the const_cast; contains compares only the
    // pointers.
    if (NullKeyColumns.contains(const_cast<TQVRAttribute *>(Column)))
        return Name + QStringLiteral(" IS NULL");
    return Name + QStringLiteral(" = ") + Query->GetParamExpression(Column);
}

} // namespace

QString TDBQuery::GetUpdateSQL(const TQVREntity *Table, const QList<TQVRAttribute *> &ValueColumns,
                               const QList<TQVRAttribute *> &KeyColumns, const QList<TQVRAttribute *> &NullKeyColumns)
{
    QStringList Sets;
    for (const TQVRAttribute *C : ValueColumns)
        Sets.append(C->GetDMLQuotedQualifiedName() + QStringLiteral(" = ") + GetParamExpression(C));
    QStringList Conditions;
    for (const TQVRAttribute *C : KeyColumns)
        Conditions.append(KeyCondition(this, C, NullKeyColumns));
    // Example: value column A and key columns K1 and K2, with K2 null, give "UPDATE T SET A = :A
    // WHERE K1 = :K1 AND K2 IS NULL". Here the conditions follow the order of KeyColumns.
    return QStringLiteral("UPDATE ") + Table->GetDMLQuotedQualifiedName() + QStringLiteral(" SET ")
           + Sets.join(QLatin1Char(',')) + QStringLiteral(" WHERE ") + Conditions.join(QStringLiteral(" AND "));
}

QString TDBQuery::GetDeleteSQL(const TQVREntity *Table, const QList<TQVRAttribute *> &KeyColumns,
                               const QList<TQVRAttribute *> &NullKeyColumns)
{
    QStringList Conditions;
    // A key column that is not among the table's attributes gets no condition.
    for (int I = 0; I < Table->Attributes->Count(); ++I) {
        const TQVRAttribute *C = Table->GetAttribute(I);
        if (KeyColumns.contains(const_cast<TQVRAttribute *>(C)))
            Conditions.append(KeyCondition(this, C, NullKeyColumns));
    }
    return QStringLiteral("DELETE FROM ") + Table->GetDMLQuotedQualifiedName() + QStringLiteral(" WHERE ")
           + Conditions.join(QStringLiteral(" AND "));
}

// TDBParamsQuery

TNativeParam *TDBParamsQuery::FindParam(const QString &ColumnName)
{
    TNativeParams *params = GetParams();
    if (!params)
        return nullptr;
    const QString encoded = EncodeParamName(ColumnName);
    TQVRDatabaseSettings *settings = DatabaseSettings();
    // Without settings, the encoded name stands for its own unquoted form.
    const QString unquoted = settings ? settings->UnquoteDDLName(encoded) : encoded;
    // Three spellings are tried in order: the unquoted name in double quotes, the DDL-quoted form,
    // then the bare unquoted name. The first one found wins.
    if (TNativeParam *param = params->FindParam(QLatin1Char('"') + unquoted + QLatin1Char('"')))
        return param;
    if (settings)
        if (TNativeParam *param = params->FindParam(settings->QuoteDDLName(encoded)))
            return param;
    return params->FindParam(unquoted);
}

QVariant TDBParamsQuery::GetParamValue(TNativeParam *Param)
{
    // A null parameter reads as an invalid QVariant and takes no value, so SetParamByName with an
    // unknown column is harmless here.
    return Param ? Param->Value : QVariant();
}

void TDBParamsQuery::SetParamValue(TNativeParam *Param, const QVariant &Value)
{
    if (Param)
        Param->SetValue(Value);
}

void TDBParamsQuery::LoadParamFromFile(TNativeParam *Param, const QString &FileName, TFieldType BlobType)
{
    if (!Param)
        return;
    // With ftUnknown, such as GetBlobFieldType gives for a non-blob type, the parameter keeps its
    // current data type for the load.
    if (BlobType != ftUnknown) {
        Param->DataType = ftUnknown;
        Param->DataType = BlobType;
    }
    Param->LoadFromFile(FileName, Param->DataType);
}
