#include "zPostgreSQLDriver.h"

#include "zDBConnection.h"
#include "zQVRException.h"
#include "zSettingsList.h"

QVR_CLASS_IMPL(TPostgreSQLConnection, TServerDriverConnection)
QVR_CLASS_IMPL(TPostgreSQLQuery, TNativeDriverQuery)
QVR_CLASS_IMPL(TPostgreSQLRestructure, TDBRestructure)

namespace {

// The catalogue texts of the driver.
const RevEng::TCatalogueText KCatalogue[] = {
    {TDBConnection::rqDatabaseNames, "", "SELECT datname FROM pg_database WHERE NOT datistemplate ORDER BY datname"},
};

} // namespace

TPostgreSQLConnection::TPostgreSQLConnection() : TServerDriverConnection(TNativeProvider::PostgreSQL, DefaultPort)
{
    NativeConnection->SetSpecificOption(QStringLiteral("UseUnicode"), QStringLiteral("TRUE"));
    Restructure = std::make_unique<TPostgreSQLRestructure>(this);
    ExcludedSchemas << QStringLiteral("pg_catalog") << QStringLiteral("information_schema");
}

QString TPostgreSQLConnection::GetExcludedSchemasSQL()
{
    if (ExcludedSchemas.isEmpty())
        return QString();
    QStringList quoted;
    for (const QString &schema : std::as_const(ExcludedSchemas))
        quoted.append(QLatin1Char('\'') + schema + QLatin1Char('\''));
    return QLatin1Char('(') + quoted.join(QLatin1Char(',')) + QLatin1Char(')');
}

QString TPostgreSQLConnection::GetRevEngSQL(int QueryKind)
{
    return RevEng::CatalogueText(KCatalogue, QueryKind);
}

std::unique_ptr<TDBQuery> TPostgreSQLConnection::CreateQuery()
{
    return TDBQuery::Create<TPostgreSQLQuery>(this);
}

std::unique_ptr<TNativeQuery> TPostgreSQLConnection::CreateTableDataSet(const QString &TableName)
{
    return NewTableDataSet(TableName);
}

void TPostgreSQLConnection::Connect()
{
    try {
        TServerDriverConnection::Connect();
    } catch (const EQVRException &e) {
        // The note helps only where the server found no database of the name given; after a
        // refused password or a server that did not answer it would send the user astray.
        const QString name = Params->GetValue(ParamDatabaseName);
        if (e.Message().contains(QStringLiteral("database \"%1\" does not exist").arg(name)))
            throw EQVRException(e.Message() + QStringLiteral(". Please note that the database name is CaSe Sensitive."));
        throw;
    }
}

void TPostgreSQLQuery::SetUniDirectional(bool) {}

void TPostgreSQLQuery::SetFetchAll(bool) {}

void TPostgreSQLQuery::SetFetchRows(int) {}

void TPostgreSQLQuery::Open()
{
    RefuseNulCharacters();
    TNativeDriverQuery::Open();
}

void TPostgreSQLQuery::Execute()
{
    RefuseNulCharacters();
    TNativeDriverQuery::Execute();
}

// The message names the parameter only: the value may be a password.
void TPostgreSQLQuery::RefuseNulCharacters()
{
    const QChar nul(u'\0');
    if (GetSQL().join(QLatin1Char('\n')).contains(nul))
        throw EQVRException(QStringLiteral("The SQL statement holds a NUL character, which PostgreSQL does not accept."));
    TNativeParams *params = GetParams();
    for (int i = 0; i < params->Count(); ++i) {
        const TNativeParam &param = params->Item(i);
        if (param.Value.typeId() == QMetaType::QString && param.Value.toString().contains(nul))
            throw EQVRException(QStringLiteral("The value for \"%1\" holds a NUL character, which PostgreSQL cannot store "
                                               "in a text.")
                                    .arg(param.Name));
    }
}
