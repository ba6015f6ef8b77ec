// The restructure of the MS Access driver: tables are rebuilt rather than altered, foreign keys
// dropped and made again, and what Access SQL cannot do (making the file, renaming a table,
// column validation rules and descriptions) goes through the catalogue object.

#include "zMSAccessDriver.h"

#include "zAttribute.h"
#include "zConstraint.h"
#include "zDataDictionary.h"
#include "zEntity.h"
#include "zQVRException.h"

namespace
{

// Provider property names passed to SetColumnProperty.
const QString DescriptionProperty = QStringLiteral("Description");
const QString ValidationRuleProperty = QStringLiteral("Jet OLEDB:Column Validation Rule");

} // namespace

TMSAccessConnection &TMSAccessRestructure::AccessConnection() const
{
    // Raises when the restructure was given a connection of another driver.
    auto *connection = dynamic_cast<TMSAccessConnection *>(Connection);
    if (!connection)
        throw EQVRException(QStringLiteral("The MS Access restructure has no MS Access connection."));
    return *connection;
}

void TMSAccessRestructure::WithCatalog(const QString &Description,
                                       const std::function<void(TMSAccessCatalog &, const QString &)> &Change)
{
    // In script mode the connection is never touched, so this path cannot raise for a connection
    // of another driver.
    if (ScriptMode) {
        LogText(Description + QStringLiteral(" (through the catalogue; no statement of the script does it)"));
        return;
    }
    TMSAccessConnection &connection = AccessConnection();
    // The catalogue lives only until this call returns, and Change gets the create string,
    // EngineType included.
    std::unique_ptr<TMSAccessCatalog> catalog = connection.CatalogFactory();
    Change(*catalog, connection.GetCreateConnectionString());
}

void TMSAccessRestructure::CollectRelationshipsToDrop(TQVRNamedObjectsList &Result, const TCompareList *)
{
    // The compare list is ignored: with CollectRelationshipsToAdd, every foreign key is dropped
    // and made again, even unchanged ones.
    if (OldModel)
        OldModel->GetForeignKeyConstraints(Result);
}

void TMSAccessRestructure::CollectRelationshipsToAdd(TQVRNamedObjectsList &Result, const TCompareList *)
{
    if (NewModel)
        NewModel->GetForeignKeyConstraints(Result);
}

bool TMSAccessRestructure::TableNeedsRebuild(TQVREntity *, TQVREntity *)
{
    // Every changed table goes through RebuildTable, whatever differs.
    return true;
}

bool TMSAccessRestructure::CreateDatabase()
{
    WithCatalog(QStringLiteral("Creating the database file"),
                [](TMSAccessCatalog &Catalog, const QString &ConnectionString) { Catalog.Create(ConnectionString); });
    return true;
}

bool TMSAccessRestructure::CreateTable(TQVREntity *Entity)
{
    // The base result is returned unchanged whatever the probe does.
    const bool result = TDBRestructure::CreateTable(Entity);
    // The engine may show a new table to other statements only a moment later.
    const QString probe = QStringLiteral("SELECT * FROM ") + Entity->GetDMLQuotedQualifiedName();
    // In script mode the probe is written once as a statement of the script.
    if (ScriptMode) {
        ExecuteSQL(probe, Entity);
    } else {
        // Up to TableProbes (100) attempts; failures are swallowed, and after the last one the
        // method goes on silently.
        for (int attempt = 0; attempt < TableProbes; ++attempt) {
            try {
                Connection->ExecSQL(probe);
                break;
            } catch (const std::exception &) {
            }
        }
    }
    WriteDescriptions(Entity);
    return result;
}

bool TMSAccessRestructure::RebuildTable(TQVREntity *NewEntity, TQVREntity *OldEntity)
{
    // A rebuild that stopped has no table of the new name to describe.
    const bool result = TDBRestructure::RebuildTable(NewEntity, OldEntity);
    if (result)
        WriteDescriptions(NewEntity);
    return result;
}

void TMSAccessRestructure::WriteDescriptions(TQVREntity *Entity)
{
    // One catalogue operation, or one log line in script mode, per column, even when its comment
    // is empty.
    for (int i = 0; i < Entity->Attributes->Count(); ++i) {
        const TQVRAttribute *attribute = Entity->GetAttribute(i);
        const QString table = Entity->GetName();
        const QString column = attribute->GetName();
        const QString comment = attribute->Comment;
        // The multi-argument arg fills %1 to %3 in a single pass, so a "%" inside a name or
        // comment is not replaced again.
        WithCatalog(QStringLiteral("Description of the column [%1].[%2]: %3").arg(table, column, comment),
                    [&](TMSAccessCatalog &Catalog, const QString &ConnectionString) {
                        Catalog.SetColumnProperty(ConnectionString, table, column, DescriptionProperty, comment);
                    });
    }
}

// A failure of the catalogue is logged rather than raised: a rebuild that cannot give its copy
// the table's name says where the rows are.
bool TMSAccessRestructure::RenameTable(TQVREntity *Entity)
{
    // Without an old model or a matching old entity there is no old name, so nothing is renamed
    // and false is returned.
    const auto *old = OldModel ? dynamic_cast<const TQVREntity *>(OldModel->FindSameObject(Entity)) : nullptr;
    if (!old)
        return false;
    const QString oldName = old->GetName();
    const QString newName = Entity->GetName();
    // The catch also takes the raise of AccessConnection, so a wrong connection type is logged
    // too.
    try {
        WithCatalog(QStringLiteral("Renaming the table [%1] to [%2]").arg(oldName, newName),
                    [&](TMSAccessCatalog &Catalog, const QString &ConnectionString) {
                        Catalog.RenameTable(ConnectionString, oldName, newName);
                    });
    } catch (const std::exception &Failure) {
        Log(psError, Entity, ExceptionText(Failure));
        return false;
    }
    return true;
}

bool TMSAccessRestructure::SetValidationRule(TQVRConstraint *Constraint, const QString &Rule)
{
    // Table-level checks are not written as column rules; false tells the caller none was set.
    if (Constraint->Level == clTableConstraint)
        return false;
    // A column-level check's first attribute gives the column and its table.
    const TQVRAttribute *attribute = Constraint->GetAttributeIDs().GetAttribute(0);
    const TQVREntity *entity = attribute ? attribute->GetEntity() : nullptr;
    if (!entity)
        throw EQVRException(QStringLiteral("The check constraint belongs to no column."));
    const QString table = entity->GetName();
    const QString column = attribute->GetName();
    WithCatalog(QStringLiteral("Validation rule of the column [%1].[%2]: %3").arg(table, column, Rule),
                [&](TMSAccessCatalog &Catalog, const QString &ConnectionString) {
                    Catalog.SetColumnProperty(ConnectionString, table, column, ValidationRuleProperty, Rule);
                });
    return true;
}

bool TMSAccessRestructure::AddCheckConstraint(TQVRConstraint *Constraint)
{
    if (!SetValidationRule(Constraint, Constraint->Value))
        return false;
    // Set only after the rule was written, or described in script mode.
    Constraint->GenerationState = 2;
    return true;
}

bool TMSAccessRestructure::DropCheckConstraint(TQVRConstraint *Constraint)
{
    // An empty rule clears the column's validation rule; GenerationState is left as it was.
    return SetValidationRule(Constraint, QString());
}
