#include "zDBIsam4Driver.h"

#include "zDatabaseSettings.h"
#include "zFileUtils.h"
#include "zLocalTableEngine.h"
#include "zMiscUtils.h"
#include "zQVRException.h"
#include "zSQLUtils.h"
#include "zSettingsList.h"

#include <QDir>

QVR_CLASS_IMPL(TDBISAM4Connection, TNativeDriverConnection)
QVR_CLASS_IMPL(TDBISAM4Query, TDBQuery)
QVR_CLASS_IMPL(TDBISAM4Restructure, TDBRestructure)

namespace {

const QString KDatabaseDirectory = QStringLiteral("DatabaseDirectory");
// How many rows the engine is asked to deliver at a time.
constexpr int KFetchRows = 5000;

bool IsTextParamType(TFieldType Type)
{
    return Type == ftString || Type == ftMemo || Type == ftFixedChar || Type == ftWideString;
}

} // namespace

const QString TDBISAM4Connection::MarkerText = QStringLiteral("`~~`");

// ---------------------------------------------------------------------------------------------
// TDBISAM4Connection

TDBISAM4Connection::TDBISAM4Connection() : TNativeDriverConnection(std::make_unique<TLocalTableConnection>())
{
    EmptyTextMarker = MarkerText;
    Query = CreateQuery();
    Restructure = std::make_unique<TDBISAM4Restructure>(this);
}

QString TDBISAM4Connection::DatabaseDirectory()
{
    return Params->GetValue(KDatabaseDirectory);
}

TLocalTableConnection &TDBISAM4Connection::Engine()
{
    auto *engine = dynamic_cast<TLocalTableConnection *>(NativeConnection.get());
    if (!engine)
        throw EQVRException(QStringLiteral("The connection has no local table engine."));
    engine->SetDatabase(DatabaseDirectory());
    return *engine;
}

QString TDBISAM4Connection::GetDescription()
{
    return DatabaseDirectory();
}

std::unique_ptr<TDBQuery> TDBISAM4Connection::CreateQuery()
{
    std::unique_ptr<TDBISAM4Query> query = TDBQuery::Create<TDBISAM4Query>(this);
    query->EmptyTextMarker = EmptyTextMarker;
    return query;
}

void TDBISAM4Connection::Connect()
{
    // The engine starts with the first statement; there is nothing to open.
    Engine();
}

// The masks are appended to the folder: one given without its trailing separator still names
// itself, not the files beside it that begin with its name.
QString TDBISAM4Connection::DatabaseFolder()
{
    return IncludeTrailingPathDelimiter(QDir::fromNativeSeparators(DatabaseDirectory()));
}

bool TDBISAM4Connection::IsConnected()
{
    QStringList files;
    ListFolderFiles(DatabaseFolder(), QStringLiteral("*.DAT"), files);
    return !files.isEmpty();
}

void TDBISAM4Connection::GetTableNames(QStringList &List, bool)
{
    const qsizetype first = List.size();
    ListFolderFiles(DatabaseFolder(), QStringLiteral("*.dat"), List);
    for (qsizetype i = first; i < List.size(); ++i)
        List[i] = FileNameWithoutExt(List[i]);
}

void TDBISAM4Connection::StartTransaction()
{
    Engine();
    TNativeDriverConnection::StartTransaction();
}

// ---------------------------------------------------------------------------------------------
// TDBISAM4Query

void TDBISAM4Query::CreateDataSet()
{
    TNativeDataSetQuery::CreateDataSet();
    DataSet->SetFetchRows(KFetchRows);
    BindToFolder();
}

void TDBISAM4Query::BindToFolder()
{
    if (auto *connection = dynamic_cast<TDBISAM4Connection *>(Connection))
        connection->Engine();
}

void TDBISAM4Query::Open()
{
    BindToFolder();
    TDBQuery::Open();
}

void TDBISAM4Query::Execute()
{
    BindToFolder();
    TNativeDataSetQuery::Execute();
}

QVariant TDBISAM4Query::WithoutMarker(const QVariant &Value) const
{
    if (Value.typeId() == QMetaType::QString && Value.toString() == EmptyTextMarker)
        return QString(QLatin1String(""));
    return Value;
}

QVariant TDBISAM4Query::GetFieldValue(TDBField Field)
{
    return WithoutMarker(TDBQuery::GetFieldValue(Field));
}

bool TDBISAM4Query::IsFieldNull(TDBField Field)
{
    if (Field < 0 || !DataSet || Field >= DataSet->FieldCount())
        return true;
    return DataSet->FieldIsNull(Field);
}

TNativeParam *TDBISAM4Query::FindParam(const QString &ColumnName)
{
    return FindDDLNamedParam(ColumnName);
}

QVariant TDBISAM4Query::GetParamValue(TNativeParam *Param)
{
    return Param ? WithoutMarker(Param->Value) : QVariant();
}

void TDBISAM4Query::SetParamValue(TNativeParam *Param, const QVariant &Value)
{
    if (!Param)
        return;
    if (IsNullOrEmptyVariant(Value)) {
        Param->Clear();
        return;
    }
    if (Value.typeId() == QMetaType::QString && Value.toString().isEmpty()) {
        if (IsTextParamType(Param->DataType))
            Param->SetValue(EmptyTextMarker);
        else
            Param->Clear();
        return;
    }
    Param->SetValue(Value);
}

void TDBISAM4Query::LoadParamFromFile(TNativeParam *Param, const QString &FileName, TFieldType)
{
    if (Param)
        Param->LoadFromFile(FileName, ftBlob);
}

void TDBISAM4Query::PrepareParamTypes()
{
    const QString table = GetInsertTargetTable(GetSQL().join(QStringLiteral("\r\n")));
    TQVRDatabaseSettings *settings = DatabaseSettings();
    BindToFolder();
    std::unique_ptr<TNativeQuery> fields = NewNativeQuery();
    fields->SetSQLText(QStringLiteral("SELECT * FROM ") + (settings ? settings->QuoteDDLName(table) : table));
    fields->RefreshFieldDefs();
    for (const TNativeFieldDef &field : fields->FieldDefs())
        if (TNativeParam *param = FindParam(field.Name))
            param->DataType = field.DataType;
}
