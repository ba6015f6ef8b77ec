/*
 * Connects the model tool to a folder of local table files through a local table engine: it reads
 * tables, columns, keys, unique constraints and indexes into a data dictionary, and runs queries
 * and restructuring statements on the folder. Every path to the engine goes through
 * TDBISAM4Connection::Engine, which points the engine at the DatabaseDirectory folder again on
 * each call, so a changed parameter takes effect with the next statement. Empty text travels as
 * the marker text: text parameters store the marker in place of an empty string, and field and
 * parameter reads turn the marker back into empty text. Lock waits and busy failures are judged as
 * SQLite's.
 */
#include "zDBIsam4Driver.h"

#include "zAttribute.h"
#include "zConstraint.h"
#include "zDDLUtils.h"
#include "zDataDictionary.h"
#include "zDatabaseSettings.h"
#include "zDatatype.h"
#include "zEntity.h"
#include "zIndex.h"
#include "zFileUtils.h"
#include "zLocalTableEngine.h"
#include "zMiscUtils.h"
#include "zQVRException.h"
#include "zSQLParser.h"
#include "zSQLUtils.h"
#include "zSettingsList.h"
#include "zStringUtils.h"

#include <QDir>
#include <QScopeGuard>

QVR_CLASS_IMPL(TDBISAM4Connection, TNativeDriverConnection)
QVR_CLASS_IMPL(TDBISAM4Query, TDBQuery)
QVR_CLASS_IMPL(TDBISAM4Restructure, TDBRestructure)

namespace {

// The parameter that holds the folder of the table files; Engine, DatabaseFolder and
// GetDescription all read it.
const QString KDatabaseDirectory = QStringLiteral("DatabaseDirectory");
// How many rows the engine is asked to deliver at a time.
constexpr int KFetchRows = 5000;

// Only parameters of these types take the empty-text marker in SetParamValue. An empty string
// bound to any other type, such as an integer, clears the parameter instead.
bool IsTextParamType(TFieldType Type)
{
    return Type == ftString || Type == ftMemo || Type == ftFixedChar || Type == ftWideString;
}

// The names of the engine's field types.
const struct
{
    TFieldType Type;
    const char *Name;
} KTypeNames[] = {
    {ftString, "VARCHAR"},   {ftFixedChar, "CHAR"},     {ftGuid, "GUID"},         {ftMemo, "MEMO"},
    {ftBlob, "BLOB"},        {ftGraphic, "GRAPHIC"},    {ftDate, "DATE"},         {ftTime, "TIME"},
    {ftDateTime, "TIMESTAMP"}, {ftBoolean, "BOOLEAN"},  {ftSmallint, "SMALLINT"}, {ftWord, "WORD"},
    {ftInteger, "INTEGER"},  {ftAutoInc, "AUTOINC"},    {ftLargeint, "LARGEINT"}, {ftFloat, "FLOAT"},
    {ftCurrency, "MONEY"},   {ftBCD, "DECIMAL"},        {ftBytes, "BYTES"},
    // The definition's VARBYTES columns come back as they were made.
    {ftVarBytes, "VARBYTES"},
};

// The key fields of an index definition, as the engine joins them with ";".
QStringList KeyFields(const TLocalIndexDef &Index)
{
    QStringList fields;
    ParseDelimited(fields, Index.Fields, QStringLiteral(";"));
    return fields;
}

} // namespace

// The first matching entry wins. A type with no entry reads back as VARCHAR, so every column gets
// a type name.
QString DBISAMTypeName(TFieldType Type)
{
    for (const auto &entry : KTypeNames)
        if (entry.Type == Type)
            return QLatin1String(entry.Name);
    return QStringLiteral("VARCHAR");
}

// The text stored in place of an empty string. Each query copies it into its own EmptyTextMarker.
const QString TDBISAM4Connection::MarkerText = QStringLiteral("`~~`");

// ---------------------------------------------------------------------------------------------
// TDBISAM4Connection

TDBISAM4Connection::TDBISAM4Connection() : TNativeDriverConnection(std::make_unique<TLocalTableConnection>())
{
    // This is set before CreateQuery because CreateQuery copies EmptyTextMarker into the new
    // query.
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
    // With any other kind of native connection this raises an exception instead of using that
    // connection as the engine.
    auto *engine = dynamic_cast<TLocalTableConnection *>(NativeConnection.get());
    if (!engine)
        throw EQVRException(QStringLiteral("The connection has no local table engine."));
    // The folder is set again on every call, so the engine always follows the current
    // DatabaseDirectory value.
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
    // This copies the marker by value: changing the connection's marker later does not reach
    // queries that already exist.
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
    // The connection counts as connected only while the folder holds at least one table file. An
    // empty or missing folder reads as not connected.
    QStringList files;
    ListFolderFiles(DatabaseFolder(), QStringLiteral("*.DAT"), files);
    return !files.isEmpty();
}

void TDBISAM4Connection::GetTableNames(QStringList &List, bool)
{
    // Names already in List stay as they are; only the names appended here lose their extension,
    // so "ORDERS.dat" becomes "ORDERS". The bool parameter is ignored.
    const qsizetype first = List.size();
    ListFolderFiles(DatabaseFolder(), QStringLiteral("*.dat"), List);
    for (qsizetype i = first; i < List.size(); ++i)
        List[i] = FileNameWithoutExt(List[i]);
}

void TDBISAM4Connection::StartTransaction()
{
    // Calling Engine first binds the engine to the current folder, and raises an exception when
    // there is no local table engine, before the transaction starts.
    Engine();
    TNativeDriverConnection::StartTransaction();
}

void TDBISAM4Connection::RevEngTables(TQVRDataDictionary *Dictionary)
{
    QStringList names;
    GetTableNames(names, true);
    for (const QString &name : std::as_const(names)) {
        // Tables not named in SelectedObjects are skipped without being read.
        if (IndexOfText(SelectedObjects, name) < 0)
            continue;
        // A table that cannot be read stays in the model as far as it was read.
        RevEngGuarded(QStringLiteral("Error while retrieving table \"%1\".").arg(name), [&] {
            auto *entity = static_cast<TQVREntity *>(Dictionary->AddObject(&TQVREntity::ClassInfo, true));
            entity->SetName(name);
            entity->Comment = Engine().TableDescription(name);
            Log(psInfo, entity, QStringLiteral("Adding table \"%1\".").arg(entity->GetName()));
            // Columns come first because unique constraints and indexes find their attributes by
            // name among them. DoObjectAdded runs only after the table is complete.
            RevEngColumns(entity);
            RevEngUniqueConstraints(entity);
            RevEngIndexes(entity);
            DoObjectAdded(entity);
        });
    }
}

void TDBISAM4Connection::RevEngColumns(TQVREntity *Entity)
{
    TLocalTableConnection &engine = Engine();
    const QString table = Entity->GetName();
    const QList<TNativeFieldDef> fields = engine.TableFieldDefs(table);
    // Only the first index is examined for the primary key, the same rule RevEngIndexes uses to
    // skip it.
    const QList<TLocalIndexDef> indexes = engine.TableIndexDefs(table);
    for (const TNativeFieldDef &field : fields) {
        auto *attribute = static_cast<TQVRAttribute *>(Entity->AddChild(&TQVRAttribute::ClassInfo, true));
        attribute->SetName(field.Name);
        attribute->SetNotNull(field.Required);
        attribute->DataType->SetDataType(DBISAMTypeName(field.DataType));
        // The length is set for every column, whatever its type; a size of 20 becomes "20".
        attribute->DataType->SetLength(QString::number(field.Size));
        // A decimal keeps the digits after its point.
        if (field.DataType == ftBCD)
            attribute->DataType->SetPrecision(field.Scale);
    }
    // The key's columns in the key's order, which need not be the table's.
    if (!indexes.isEmpty() && indexes.first().Primary)
        for (const QString &name : KeyFields(indexes.first()))
            if (TQVRAttribute *attribute = RevEng::FindAttribute(Entity, name)) {
                // Key fields that match no attribute are skipped, so the key holds only the
                // columns that were found.
                Entity->PKConstraint->AttributeIDs.AddAttribute(attribute);
                attribute->SetPrimaryKey(true);
            }
}

void TDBISAM4Connection::RevEngUniqueConstraints(TQVREntity *Entity)
{
    if (!RevEngOptionOn(RevEng::RevEngUniqueConstraints))
        return;
    for (const TLocalIndexDef &def : Engine().TableIndexDefs(Entity->GetName())) {
        if (!def.UniqueConstraint)
            continue;
        // The engine keeps no names of constraints; they are named as the parser names unnamed ones.
        TQVRConstraint *constraint = Entity->AddConstraint(ctUnique, clTableConstraint);
        // Every constraint gets the parser's template name, because the engine returns none.
        constraint->SetNameTemplate(TQVRSQLParser::UniqueNameTemplate);
        constraint->Selected = true;
        for (const QString &name : KeyFields(def))
            if (const TQVRAttribute *attribute = RevEng::FindAttribute(Entity, name))
                constraint->AttributeIDs.AddAttribute(attribute);
    }
}

void TDBISAM4Connection::RevEngIndexes(TQVREntity *Entity)
{
    const QList<TLocalIndexDef> indexes = Engine().TableIndexDefs(Entity->GetName());
    for (qsizetype i = 0; i < indexes.size(); ++i) {
        const TLocalIndexDef &def = indexes.at(i);
        // The key's index and those of UNIQUE constraints are made with the table again.
        if ((i == 0 && def.Primary) || def.UniqueConstraint)
            continue;
        auto *index = static_cast<TQVRIndex *>(Entity->AddChild(&TQVRIndex::ClassInfo, true));
        index->SetLiteralName(def.Name);
        Log(psInfo, index, QStringLiteral("Adding index \"%1.%2\".").arg(Entity->GetName(), def.Name));
        // An empty type marks a plain index; only unique indexes get "UNIQUE".
        index->IndexType = def.Unique ? QStringLiteral("UNIQUE") : QString();
        // Ascending is written out explicitly rather than left empty.
        index->SortOption = def.Descending ? QStringLiteral("DESC") : QStringLiteral("ASC");
        if (def.CaseInsensitive)
            index->CaseOption = QStringLiteral("NOCASE");
        for (const QString &name : KeyFields(def))
            if (const TQVRAttribute *attribute = RevEng::FindAttribute(Entity, name))
                index->AddColumn(attribute);
    }
}

// ---------------------------------------------------------------------------------------------
// TDBISAM4Query

void TDBISAM4Query::CreateDataSet()
{
    TNativeDataSetQuery::CreateDataSet();
    // The fetch size is set after the base class has made the dataset, and the folder is bound
    // before the dataset is used.
    DataSet->SetFetchRows(KFetchRows);
    BindToFolder();
}

void TDBISAM4Query::BindToFolder()
{
    // For a connection of another class nothing is bound and no exception is raised.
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
    // Only a string equal to the marker is changed, and it becomes an empty but not null string.
    // Null and all other values pass through unchanged.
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
    // A field index out of range, or a missing dataset, reads as null instead of reaching the
    // dataset.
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
    // Null or empty values clear the parameter. An empty string gives the marker for text types
    // and clears other types. Anything else is stored as given: "" on an ftString parameter stores
    // the marker, while "" on an integer parameter clears it.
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
    // The requested field type is ignored; the file is always loaded as a blob.
    if (Param)
        Param->LoadFromFile(FileName, ftBlob);
}

void TDBISAM4Query::PrepareParamTypes()
{
    // Parameter types come from the columns of the INSERT's target table. That matters because
    // SetParamValue chooses between the marker and clearing by Param->DataType.
    const QString table = GetInsertTargetTable(GetSQL().join(QStringLiteral("\r\n")));
    TQVRDatabaseSettings *settings = DatabaseSettings();
    BindToFolder();
    std::unique_ptr<TNativeQuery> fields = NewNativeQuery();
    // The table name is quoted only when database settings exist; otherwise it is used as written.
    fields->SetSQLText(QStringLiteral("SELECT * FROM ") + (settings ? settings->QuoteDDLName(table) : table));
    fields->RefreshFieldDefs();
    // Columns with no parameter of the same name are passed over.
    for (const TNativeFieldDef &field : fields->FieldDefs())
        if (TNativeParam *param = FindParam(field.Name))
            param->DataType = field.DataType;
}

// ---------------------------------------------------------------------------------------------
// TDBISAM4Restructure

bool TDBISAM4Restructure::CreateIndex(TQVRIndex *Index)
{
    // The engine keeps the order and the letter case of an index on each of its columns: a
    // column without an order of its own takes the index's, and a case-insensitive index
    // compares each column without letter case.
    QStringList kept;
    // The columns' own sort options are rewritten only for the statement. With index SortOption
    // "DESC" and CaseOption "NOCASE", a column with no option becomes "COLLATE NOCASE DESC". With
    // no index order, trimmed leaves "COLLATE NOCASE".
    for (int i = 0; i < Index->Columns->Count(); ++i) {
        TQVRIndexColumn *column = Index->Column(i);
        kept.append(column->SortOption);
        QString sort = column->SortOption.isEmpty() ? Index->SortOption : column->SortOption;
        if (SameText(Index->CaseOption, QStringLiteral("NOCASE")))
            sort = (QStringLiteral("COLLATE NOCASE ") + sort).trimmed();
        column->SortOption = sort;
    }
    // The guard puts each column's option back even when ExecuteSQL throws, so the model keeps its
    // own values.
    const auto restore = qScopeGuard([&] {
        for (int i = 0; i < kept.size() && i < Index->Columns->Count(); ++i)
            Index->Column(i)->SortOption = kept.at(i);
    });
    return ExecuteSQL(Filler().FillIndexAndMark(Index, Settings().SQLCreateIndex), Index);
}

bool TDBISAM4Restructure::RenameTable(TQVREntity *Entity)
{
    const TQVRNamedObject *old = OldModel ? OldModel->FindSameObject(Entity) : nullptr;
    // Without the same table in the old model there is no old name, so no statement is sent and
    // false is returned.
    if (!old)
        return false;
    return ExecuteSQL(Filler().FillTable(Entity, Settings().SQLRenameTable), Entity,
                      QStringLiteral("Error while renaming table from \"%1\" to \"%2\".").arg(old->GetName(), Entity->GetName()));
}

bool TDBISAM4Restructure::RenameColumn(TQVRAttribute *Attribute)
{
    const TQVREntity *entity = Attribute->GetEntity();
    // As with tables, a column is renamed only when the old model has it.
    if (!entity || !OldModel || !OldModel->FindSameObject(Attribute))
        return false;
    return ExecuteSQL(Filler().FillColumn(Attribute, Settings().SQLRenameColumn), Attribute,
                      QStringLiteral("Error while renaming column \"%1.%2\".").arg(entity->GetName(), Attribute->GetName()));
}

bool TDBISAM4Restructure::DropIndex(TQVRIndex *Index)
{
    TQVREntity *entity = Index->GetEntity();
    // The failure is reported against the table. If the index has no table, the table part of the
    // message is empty.
    return ExecuteSQL(Filler().FillIndex(Index, Settings().SQLDropIndex), entity,
                      QStringLiteral("Error while dropping index \"%1.%2\".").arg(entity ? entity->GetName() : QString(), Index->GetName()));
}

bool TDBISAM4Restructure::DropColumn(TQVRAttribute *Attribute)
{
    TQVREntity *entity = Attribute->GetEntity();
    return ExecuteSQL(Filler().FillColumn(Attribute, Settings().SQLDropColumn), entity,
                      QStringLiteral("Error while dropping column \"%1.%2\".").arg(entity ? entity->GetName() : QString(), Attribute->GetName()));
}

// ---------------------------------------------------------------------------------------------
// Another session's locks: the engine's table files are SQLite databases.

TWriteLocking TDBISAM4Connection::WriteLocking() const
{
    // The table files are SQLite databases, so locking follows SQLite's rules.
    return SQLiteWriteLocking();
}

bool TDBISAM4Connection::IsTransientFailure(const QString &Message) const
{
    return IsSQLiteBusy(Message);
}

void TDBISAM4Connection::SetLockWait(int Milliseconds)
{
    // A negative wait selects the engine's default timeout; zero and above are used as given.
    Engine().SetBusyTimeout(Milliseconds < 0 ? TLocalTableConnection::DefaultBusyTimeout : Milliseconds);
}

TModelCompareOptions TDBISAM4Restructure::RebuildCompareOptions() const
{
    TModelCompareOptions options = TDBRestructure::RebuildCompareOptions();
    // The table files keep no defaults, checks or comments of columns, so their reading gives
    // none, and an empty one there is no change another program made.
    options.IgnoreEmptyInSecond = true;
    return options;
}
