// Catalogue reading of the MS Access driver. An Access file has no catalogue SQL: the tables,
// columns, validation rules, indexes and foreign keys come from the providers' schema rowsets,
// read by the columns the OLE DB rowsets define. The framework's own steps find no SQL for
// Access and read nothing else.

#include "zMSAccessDriver.h"

#include "zAsciiCase.h"
#include "zAttribute.h"
#include "zConstraint.h"
#include "zDataDictionary.h"
#include "zDatatype.h"
#include "zEntity.h"
#include "zIndex.h"
#include "zQVRException.h"
#include "zRelationship.h"
#include "zStringUtils.h"

using namespace RevEng;

namespace
{

// The columns of the schema rowsets read here.
const QString TABLE_TYPE = QStringLiteral("TABLE_TYPE");
const QString TABLE_NAME = QStringLiteral("TABLE_NAME");
const QString DESCRIPTION = QStringLiteral("DESCRIPTION");
const QString COLUMN_NAME = QStringLiteral("COLUMN_NAME");
const QString CHARACTER_MAXIMUM_LENGTH = QStringLiteral("CHARACTER_MAXIMUM_LENGTH");
const QString DATA_TYPE = QStringLiteral("DATA_TYPE");
const QString NUMERIC_SCALE = QStringLiteral("NUMERIC_SCALE");
const QString IS_NULLABLE = QStringLiteral("IS_NULLABLE");
const QString COLUMN_HASDEFAULT = QStringLiteral("COLUMN_HASDEFAULT");
const QString COLUMN_DEFAULT = QStringLiteral("COLUMN_DEFAULT");
const QString ORDINAL_POSITION = QStringLiteral("ORDINAL_POSITION");
const QString CONSTRAINT_NAME = QStringLiteral("CONSTRAINT_NAME");
const QString CHECK_CLAUSE = QStringLiteral("CHECK_CLAUSE");
const QString PRIMARY_KEY = QStringLiteral("PRIMARY_KEY");
const QString INDEX_NAME = QStringLiteral("INDEX_NAME");
const QString UNIQUE = QStringLiteral("UNIQUE");
const QString FK_TABLE_NAME = QStringLiteral("FK_TABLE_NAME");
const QString PK_TABLE_NAME = QStringLiteral("PK_TABLE_NAME");
const QString FK_COLUMN_NAME = QStringLiteral("FK_COLUMN_NAME");
const QString PK_COLUMN_NAME = QStringLiteral("PK_COLUMN_NAME");
const QString FK_NAME = QStringLiteral("FK_NAME");
const QString DELETE_RULE = QStringLiteral("DELETE_RULE");
const QString UPDATE_RULE = QStringLiteral("UPDATE_RULE");

// The model's type of an ADO type number (DataTypeEnum).
QString TypeName(int DataType)
{
    switch (DataType) {
    case 2: return QStringLiteral("SMALLINT");
    case 3:
    case 20: return QStringLiteral("INTEGER");
    case 4: return QStringLiteral("REAL");
    case 5: return QStringLiteral("FLOAT");
    case 6: return QStringLiteral("MONEY");
    case 7:
    case 135: return QStringLiteral("DATETIME");
    case 11: return QStringLiteral("BOOLEAN");
    case 12:
    case 130:
    case 200:
    case 202: return QStringLiteral("TEXT");
    case 14:
    case 131: return QStringLiteral("DECIMAL");
    case 17: return QStringLiteral("TINYINT");
    case 72: return QStringLiteral("UNIQUEIDENTIFIER");
    case 128:
    case 204:
    case 205: return QStringLiteral("BINARY");
    case 129: return QStringLiteral("VARCHAR");
    case 201:
    case 203: return QStringLiteral("MEMO");
    // A number not listed keeps its value in the type name, so 999 becomes "UNKNOWN [999]" rather
    // than failing the column.
    default: return QStringLiteral("UNKNOWN [%1]").arg(DataType);
    }
}

// "CASCADE" in any letter case cascades; every other rule does nothing.
TRefIntAction ReferentialAction(const QString &Rule)
{
    // Trimmed and compared in any letter case, so " cascade " gives riaCascade, while "SET NULL",
    // "RESTRICT" or an empty rule give riaNone.
    return SameText(Rule.trimmed(), QStringLiteral("CASCADE")) ? riaCascade : riaNone;
}

// The entity of a rowset's table name, when its name is that name exactly.
TQVREntity *EntityNamed(const TQVRDataDictionary *Dictionary, const QString &Name)
{
    TQVREntity *entity = Dictionary->FindEntity(Name);
    // Only an entity whose name equals the rowset's name exactly is returned; any other entity
    // FindEntity gives back yields null, and the caller then skips the row.
    return entity && entity->GetName() == Name ? entity : nullptr;
}

// The index row's UNIQUE column marks a unique index: a boolean when it holds true, a number
// when it is not zero.
bool IsUniqueIndexRow(TNativeQuery &Row)
{
    const int field = Row.FieldIndex(UNIQUE);
    // A rowset without a UNIQUE column, or a null in it, counts as not unique.
    if (field < 0 || Row.FieldIsNull(field))
        return false;
    if (Row.FieldDefs().at(field).DataType == ftBoolean)
        return Flag(Row, UNIQUE);
    bool isNumber = false;
    // A non-boolean value is read through its text: "1" or "-1" are unique, "0" is not, and text
    // that is no number, such as "yes", is not.
    const double number = Row.FieldAsString(field).toDouble(&isNumber);
    return isNumber && number != 0;
}

// Whether the foreign-keys rowset has a row of that key name (letter case ignored).
bool IsForeignKeyName(TNativeQuery &ForeignKeys, const QString &Name)
{
    // The rowset is rewound on each call and left at its end, so each index row scans every
    // foreign-key row once.
    for (ForeignKeys.First(); !ForeignKeys.Eof(); ForeignKeys.Next())
        if (SameText(Text(ForeignKeys, FK_NAME), Name))
            return true;
    return false;
}

} // namespace

void TMSAccessConnection::GetTableNames(QStringList &List, bool)
{
    std::unique_ptr<TNativeQuery> tables = Provider().OpenSchema(TMSAccessSchema::Tables);
    // Only rows whose TABLE_TYPE is exactly "TABLE" are listed; every other type is passed over.
    for (tables->First(); !tables->Eof(); tables->Next())
        if (Text(*tables, TABLE_TYPE) == QLatin1String("TABLE"))
            List.append(Text(*tables, TABLE_NAME));
}

void TMSAccessConnection::RevEngTables(TQVRDataDictionary *Dictionary)
{
    std::unique_ptr<TNativeQuery> tables = Provider().OpenSchema(TMSAccessSchema::Tables);
    for (tables->First(); !tables->Eof(); tables->Next()) {
        const QString name = Text(*tables, TABLE_NAME);
        if (Text(*tables, TABLE_TYPE) != QLatin1String("TABLE") || IndexOfText(SelectedObjects, name) < 0)
            continue;
        // The entity is added before the guarded block, so it stays in the dictionary even when
        // reading its name or columns fails.
        auto *entity = static_cast<TQVREntity *>(Dictionary->AddObject(&TQVREntity::ClassInfo, true));
        RevEngGuarded(QStringLiteral("Error while retrieving table \"%1\".").arg(name), [&] {
            entity->SetName(name);
            entity->Comment = Text(*tables, DESCRIPTION);
            Log(psInfo, entity, QStringLiteral("Adding table \"%1\".").arg(entity->GetName()));
            DoObjectAdded(entity);
            RevEngColumns(entity);
        });
    }
    // The tables rowset is released before the two index steps each open the indexes rowset.
    tables.reset();
    // Both steps run after every selected table has its columns, since they look columns up by
    // name; the index step skips primary-key rows, which the next step reads.
    RevEngModelIndexes(Dictionary);
    RevEngModelPrimaryKeys(Dictionary);
}

void TMSAccessConnection::RevEngColumns(TQVREntity *Entity)
{
    const QString table = Entity->GetName();
    // The table's own data set tells which integer column the engine numbers.
    std::unique_ptr<TNativeQuery> dataSet = Native().CreateQuery();
    // Only the field definitions of this statement are used; the table name is put between square
    // brackets so names with blanks still work.
    dataSet->SetSQLText(QStringLiteral("SELECT * FROM [%1]").arg(table));
    std::unique_ptr<TNativeQuery> columns = Provider().OpenSchema(TMSAccessSchema::Columns, {{TABLE_NAME, table}});
    dataSet->RefreshFieldDefs();
    const QList<TNativeFieldDef> fields = dataSet->FieldDefs();

    for (columns->First(); !columns->Eof(); columns->Next()) {
        // The schema rowset is opened with the table's name as restriction, and rows naming any
        // other table are still passed over.
        if (Text(*columns, TABLE_NAME) != table)
            continue;
        auto *attribute = static_cast<TQVRAttribute *>(Entity->AddChild(&TQVRAttribute::ClassInfo, true));
        const QString name = Text(*columns, COLUMN_NAME);
        RevEngGuarded(QStringLiteral("Error while retrieving column \"%1.%2\".").arg(table, name), [&] {
            attribute->SetName(name);
            const int dataType = Integer(*columns, DATA_TYPE);
            const qint32 length = Integer(*columns, CHARACTER_MAXIMUM_LENGTH);
            QString typeName = TypeName(dataType);
            // A text type with no maximum length is stored as MEMO: type 130 with length 0 becomes
            // MEMO, with length 50 it stays TEXT with length "50".
            if (typeName == QLatin1String("TEXT") && length == 0)
                typeName = QStringLiteral("MEMO");
            attribute->DataType->SetDataType(typeName);
            // The length is written for every column, as "0" when the provider gives none.
            attribute->DataType->SetLength(QString::number(length));
            attribute->DataType->SetPrecision(Integer(*columns, NUMERIC_SCALE));
            // Only columns of type 3, which TypeName gives as INTEGER, are checked against the
            // data set: one whose field of the same name is ftAutoInc becomes COUNTER.
            if (dataType == 3)
                for (const TNativeFieldDef &field : fields)
                    if (field.Name == attribute->GetName() && field.DataType == ftAutoInc)
                        attribute->DataType->SetDataType(QStringLiteral("COUNTER"));
            Log(psInfo, attribute, QStringLiteral("Adding column \"%1.%2\".").arg(table, attribute->GetName()));
            // IS_NULLABLE true means nullable, so NotNull is its inverse.
            attribute->SetNotNull(!Flag(*columns, IS_NULLABLE));
            if (Flag(*columns, COLUMN_HASDEFAULT))
                attribute->SetDefaultValue(Text(*columns, COLUMN_DEFAULT));
            attribute->Comment = Text(*columns, DESCRIPTION);
            attribute->PosNR = Integer(*columns, ORDINAL_POSITION);
        });
    }
    // Attributes are put in ORDINAL_POSITION order, whatever order the rowset returned them in.
    Entity->Attributes->SortByPosNR();
    // Rules are read after every column exists, since each is matched to a column by name.
    RevEngValidationRules(Entity);
}

// Validation rules of columns, named "[table].[column].ValidationRule" by the providers; the
// rules of whole tables are named otherwise and are not read.
void TMSAccessConnection::RevEngValidationRules(TQVREntity *Entity)
{
    std::unique_ptr<TNativeQuery> rules;
    try {
        rules = Provider().OpenSchema(TMSAccessSchema::CheckConstraints);
    } catch (const ERevEngStopped &) {
        throw;
    } catch (const std::exception &) {
        return;
    }
    // For table Orders the prefix is "[Orders].", compared in upper case against each rule name.
    const QString prefix = QLatin1Char('[') + Entity->GetName() + QStringLiteral("].");
    for (rules->First(); !rules->Eof(); rules->Next()) {
        const QString name = AsciiUpperCase(Text(*rules, CONSTRAINT_NAME));
        RevEngGuarded(QStringLiteral("Error while retrieving check constraint \"%1\".").arg(name), [&] {
            if (!name.startsWith(AsciiUpperCase(prefix)))
                return;
            for (int i = 0; i < Entity->Attributes->Count(); ++i) {
                TQVRAttribute *attribute = Entity->GetAttribute(i);
                const QString ruleName =
                    QStringLiteral("[%1].[%2].ValidationRule").arg(Entity->GetName(), attribute->GetName());
                // For column Qty the expected name is "[ORDERS].[QTY].VALIDATIONREULE" in upper
                // case; a rule under the table's prefix matching no column is left unread.
                if (AsciiUpperCase(ruleName) == name) {
                    attribute->CheckConstraint->Value = Text(*rules, CHECK_CLAUSE);
                    // The literal name keeps the letter case the provider gave.
                    attribute->CheckConstraint->SetLiteralName(Text(*rules, CONSTRAINT_NAME));
                    break;
                }
            }
        });
    }
}

void TMSAccessConnection::RevEngModelIndexes(TQVRDataDictionary *Dictionary)
{
    try {
        // Both rowsets are opened once for the whole dictionary; if either fails, the outer
        // handler ends the step with no index read and nothing logged.
        std::unique_ptr<TNativeQuery> indexes = Provider().OpenSchema(TMSAccessSchema::Indexes);
        std::unique_ptr<TNativeQuery> foreignKeys = Provider().OpenSchema(TMSAccessSchema::ForeignKeys);
        for (indexes->First(); !indexes->Eof(); indexes->Next()) {
            TQVREntity *entity = EntityNamed(Dictionary, Text(*indexes, TABLE_NAME));
            if (!entity)
                continue;
            const QString indexName = Text(*indexes, INDEX_NAME);
            TQVRIndex *index = nullptr;
            try {
                // The primary key is read as such, the index of a relationship with it.
                if (Flag(*indexes, PRIMARY_KEY) || IsForeignKeyName(*foreignKeys, indexName))
                    continue;
                // The rowset has one row per indexed column: the first row of an index creates it,
                // and later rows only add their column, so uniqueness comes from the first row
                // alone.
                index = static_cast<TQVRIndex *>(entity->Indexes->FindByName(indexName));
                if (!index) {
                    index = static_cast<TQVRIndex *>(entity->AddChild(&TQVRIndex::ClassInfo, true));
                    index->SetLiteralName(indexName);
                    Log(psInfo, index, QStringLiteral("Adding index \"%1.%2\".").arg(entity->GetName(), indexName));
                    if (IsUniqueIndexRow(*indexes))
                        index->IndexType = QStringLiteral("UNIQUE");
                }
                // A column the entity does not have adds nothing, and the index stays without it.
                if (const TQVRAttribute *attribute = FindAttribute(entity, Text(*indexes, COLUMN_NAME)))
                    index->AddColumn(attribute);
            } catch (const ERevEngStopped &) {
                throw;
            } catch (const std::exception &Failure) {
                // Index is still null when the failure came before the index was found or made, so
                // the message then names no index.
                const QString text = index ? QStringLiteral("Error while retrieving index \"%1.%2\".").arg(entity->GetName(), indexName)
                                           : QStringLiteral("Error while retrieving index.");
                try {
                    // If logging itself raises EQVRException, the reading is stopped, and the
                    // outer handler passes that stop on.
                    Log(psError, index, text + ExceptionText(Failure));
                } catch (const EQVRException &Raised) {
                    throw ERevEngStopped(Raised.Message());
                }
            }
        }
    } catch (const ERevEngStopped &) {
        throw;
    } catch (const std::exception &) {
        // Without the rowsets there are no indexes to read.
    }
}

void TMSAccessConnection::RevEngModelPrimaryKeys(TQVRDataDictionary *Dictionary)
{
    try {
        std::unique_ptr<TNativeQuery> indexes = Provider().OpenSchema(TMSAccessSchema::Indexes);
        for (indexes->First(); !indexes->Eof(); indexes->Next()) {
            // Rows of tables not in the dictionary, or not of the primary key, are passed over.
            TQVREntity *entity = EntityNamed(Dictionary, Text(*indexes, TABLE_NAME));
            if (!entity || !Flag(*indexes, PRIMARY_KEY))
                continue;
            const QString name = Text(*indexes, INDEX_NAME);
            // Every row of the key sets the same name again, and each row adds its own column, in
            // rowset order.
            entity->PKConstraint->SetLiteralName(name);
            Log(psInfo, nullptr, QStringLiteral("Adding primary key constraint \"%1.%2\".").arg(entity->GetName(), name));
            if (const TQVRAttribute *attribute = FindAttribute(entity, Text(*indexes, COLUMN_NAME)))
                entity->PKConstraint->AttributeIDs.AddAttribute(attribute);
        }
    } catch (const ERevEngStopped &) {
        throw;
    } catch (const std::exception &) {
        // The message only; a failure to log it is let go as well.
        try {
            Log(psError, nullptr, QStringLiteral("Error while retrieving primary key constraints."));
        } catch (const std::exception &) {
        }
    }
}

void TMSAccessConnection::RevEngRelationships(TQVRDataDictionary *Dictionary)
{
    // Unlike the index steps, a failure to open this rowset is not caught here and goes to the
    // caller.
    std::unique_ptr<TNativeQuery> keys = Provider().OpenSchema(TMSAccessSchema::ForeignKeys);
    TRelationshipIndex relationships(Dictionary);
    for (keys->First(); !keys->Eof(); keys->Next()) {
        // FK_TABLE_NAME names the child (the referencing table), and PK_TABLE_NAME names the
        // parent.
        TQVREntity *child = Dictionary->FindEntity(Text(*keys, FK_TABLE_NAME));
        TQVREntity *parent = Dictionary->FindEntity(Text(*keys, PK_TABLE_NAME));
        const TQVRAttribute *childColumn = child ? FindAttribute(child, Text(*keys, FK_COLUMN_NAME)) : nullptr;
        const TQVRAttribute *parentColumn = parent ? FindAttribute(parent, Text(*keys, PK_COLUMN_NAME)) : nullptr;
        // A row is skipped when either table or either column is missing from the model, so a key
        // may end up with only some of its column pairs.
        if (!childColumn || !parentColumn)
            continue;
        const QString name = Text(*keys, FK_NAME);
        // A key over two columns has two rows with one FK_NAME: the first makes the relationship
        // and takes its rules, and the second only adds its pair.
        TQVRRelationship *relationship = relationships.Find(child, name);
        if (!relationship) {
            relationship = static_cast<TQVRRelationship *>(Dictionary->AddObject(&TQVRRelationship::ClassInfo, true));
            relationship->SetParentObjectID(parent->ID);
            relationship->SetChildObjectID(child->ID);
            relationship->FKConstraint->SetLiteralName(name);
            relationship->SetLiteralName(name);
            relationship->DeleteRule = ReferentialAction(Text(*keys, DELETE_RULE));
            relationship->UpdateRule = ReferentialAction(Text(*keys, UPDATE_RULE));
            DoObjectAdded(relationship);
            relationships.Add(relationship, name);
        }
        // Pairs are added in the order the rowset returns its rows.
        relationship->AddPair(parentColumn->ID, childColumn->ID);
    }
}
