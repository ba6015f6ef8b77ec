/*
 * Builds the OLE DB connection strings of an Access file from the connection's parameters, opens
 * the file through the provider connection, and passes transactions and statement parameters on to
 * the native layer. Connect sets GetConnectionString on the provider and opens it; on failure it
 * asks PasswordRetryString for a second string and opens once more. Classes 97 and 2000 only set
 * EngineType, which goes into the create string alone, while 2007 replaces both strings. The
 * constructor wires up the catalogue factory, the query and the restructure, and the restructure
 * later calls CatalogFactory and GetCreateConnectionString for each catalogue operation.
 */
#include "zMSAccessDriver.h"

#include "zQVRException.h"
#include "zSettingsList.h"

QVR_CLASS_IMPL(TMSAccessConnection, TNativeDriverConnection)
QVR_CLASS_IMPL(TMSAccessConnection97, TMSAccessConnection)
QVR_CLASS_IMPL(TMSAccessConnection2000, TMSAccessConnection)
QVR_CLASS_IMPL(TMSAccessConnection2003, TMSAccessConnection)
QVR_CLASS_IMPL(TMSAccessConnection2007, TMSAccessConnection)
QVR_CLASS_IMPL(TMSAccessQuery, TDBQuery)
QVR_CLASS_IMPL(TMSAccessRestructure, TDBRestructure)

namespace
{

// Shared by both strings of the Jet classes; the 2007 class names its providers itself.
const QString JetProviderPiece = QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0");
// The extended-properties piece: an empty quoted value.
const QString ExtendedPropertiesPiece = QStringLiteral(";Extended Properties=\"\"");
// PasswordRetryString looks for these two item names to find the span it cuts out.
const QString UserIDKey = QStringLiteral("User ID");
const QString ExtendedPropertiesKey = QStringLiteral("Extended Properties");
// Used by the 2007 open string and by the retry string; the quoted password follows it directly.
const QString DatabasePasswordPiece = QStringLiteral(";Jet OLEDB:Database Password=");

} // namespace

// ---------------------------------------------------------------------------------------------
// TMSAccessConnection

TMSAccessConnection::TMSAccessConnection() : TNativeDriverConnection(std::make_unique<TMSAccessNativeConnection>())
{
    // Each call makes a fresh catalogue, so no catalogue state outlives one operation.
    CatalogFactory = [] { return std::make_unique<TMSAccessCatalog>(); };
    // Called in the constructor, so this class's CreateQuery runs whatever the version subclass.
    Query = CreateQuery();
    // The restructure gets this connection and casts it back through its AccessConnection.
    Restructure = std::make_unique<TMSAccessRestructure>(this);
}

TMSAccessConnection::~TMSAccessConnection() = default;

TMSAccessConnection97::TMSAccessConnection97()
{
    // Appended only to the create string; the open string never carries it.
    EngineType = QStringLiteral(";Jet OLEDB:Engine Type=4");
}

TMSAccessConnection2000::TMSAccessConnection2000()
{
    EngineType = QStringLiteral(";Jet OLEDB:Engine Type=5");
}

QString TMSAccessConnection::DatabaseFile()
{
    return Params->GetValue(ParamDatabaseFile);
}

QString TMSAccessConnection::UserName()
{
    return Params->GetValue(ParamUserName);
}

QString TMSAccessConnection::Password()
{
    return Params->GetValue(ParamPassword);
}

// The values go in quoted, so that a ";" or a quote in a path or a password cannot end its item
// or add another.
QString TMSAccessConnection::GetCreateConnectionString()
{
    // With user u, password p and file f this gives Provider…;User ID=q(u);Password=q(p);Extended
    // Properties="";Data Source=q(f) and then EngineType, q being QuoteOleDbValue.
    return JetProviderPiece + QStringLiteral(";User ID=") + QuoteOleDbValue(UserName()) + QStringLiteral(";Password=") +
           QuoteOleDbValue(Password()) + ExtendedPropertiesPiece + QStringLiteral(";Data Source=") +
           QuoteOleDbValue(DatabaseFile()) + EngineType;
}

QString TMSAccessConnection::GetConnectionString()
{
    // User ID, Password and Extended Properties stand next to each other here, so
    // PasswordRetryString drops exactly those three and keeps Provider, Data Source and Persist
    // Security Info.
    return JetProviderPiece + QStringLiteral(";Data Source=") + QuoteOleDbValue(DatabaseFile()) +
           QStringLiteral(";User ID=") + QuoteOleDbValue(UserName()) + QStringLiteral(";Password=") +
           QuoteOleDbValue(Password()) + ExtendedPropertiesPiece + QStringLiteral(";Persist Security Info=False");
}

QString TMSAccessConnection2007::GetCreateConnectionString()
{
    return QStringLiteral("Provider=Microsoft Office 12.0 Access Database Engine OLE DB Provider;User ID=") +
           QuoteOleDbValue(UserName()) + QStringLiteral(";Password=") + QuoteOleDbValue(Password()) +
           ExtendedPropertiesPiece + QStringLiteral(";Data Source=") + QuoteOleDbValue(DatabaseFile()) + EngineType;
}

QString TMSAccessConnection2007::GetConnectionString()
{
    // The Password item is empty and the real password goes in the database-password item; there
    // is no Extended Properties item, so a failed open of this string gets no retry from Connect.
    return QStringLiteral("Provider=Microsoft.ACE.OLEDB.12.0;User ID=") + QuoteOleDbValue(UserName()) +
           QStringLiteral(";Password=\"\";Data Source=") + QuoteOleDbValue(DatabaseFile()) +
           QStringLiteral(";Persist Security Info=True") + DatabasePasswordPiece + QuoteOleDbValue(Password());
}

QString TMSAccessConnection::GetDescription()
{
    return DatabaseFile();
}

TMSAccessNativeConnection &TMSAccessConnection::Provider()
{
    // A failed cast raises instead of handing out a reference through a null pointer.
    auto *provider = dynamic_cast<TMSAccessNativeConnection *>(&Native());
    if (!provider)
        throw EQVRException(QStringLiteral("The MS Access driver has no connection to an MS Access file."));
    return *provider;
}

// The items from the user up to the extended properties are cut out as the text between them
// would be, each item kept as written; with the values quoted, a value that looks like an item
// stays a value.
QString TMSAccessConnection::PasswordRetryString(const QString &Failed, const QString &Password)
{
    // An empty string yields no items, so the method returns an empty string.
    const QList<TOleDbConnectionItem> items = ParseOleDbConnectionString(Failed);
    qsizetype user = -1;
    qsizetype extended = -1;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (user < 0 && SameTextView(items.at(i).Name, UserIDKey))
            user = i;
        // Only an Extended Properties item at or after the first User ID counts; one before it is
        // ignored.
        if (user >= 0 && extended < 0 && SameTextView(items.at(i).Name, ExtendedPropertiesKey))
            extended = i;
    }
    // Example with the Jet open string: items Provider, Data Source, User ID, Password, Extended
    // Properties, Persist Security Info give user 2 and extended 4, so items 0, 1 and 5 are kept.
    if (user < 0 || extended < 0)
        return QString();
    QStringList kept;
    for (qsizetype i = 0; i < items.size(); ++i)
        if (i < user || i > extended)
            kept.append(items.at(i).Raw);
    // The piece begins with its own ";", so the join adds no trailing separator.
    return kept.join(u';') + DatabasePasswordPiece + QuoteOleDbValue(Password);
}

void TMSAccessConnection::Connect()
{
    TMSAccessNativeConnection &provider = Provider();
    // The string is rebuilt before every open, so parameter changes since the last connect take
    // effect.
    provider.SetConnectionString(GetConnectionString());
    try {
        provider.Open();
    } catch (const std::exception &Failure) {
        // If no retry string can be built, only the first failure's text is raised; if the second
        // Open fails, its own exception propagates instead.
        const QString failureText = ExceptionText(Failure);
        // Built from the string the provider actually holds, so an override of GetConnectionString
        // is what gets cut down.
        const QString retry = PasswordRetryString(provider.ConnectionString(), Password());
        if (retry.isEmpty())
            throw EQVRException(failureText);
        provider.SetConnectionString(retry);
        provider.Open();
    }
}

void TMSAccessConnection::StartTransaction()
{
    Native().StartTransaction();
}

void TMSAccessConnection::Commit()
{
    Native().Commit();
}

void TMSAccessConnection::Rollback()
{
    Native().Rollback();
}

std::unique_ptr<TDBQuery> TMSAccessConnection::CreateQuery()
{
    return TDBQuery::Create<TMSAccessQuery>(this);
}

// ---------------------------------------------------------------------------------------------
// TMSAccessQuery

TNativeParam *TMSAccessQuery::FindParam(const QString &ColumnName)
{
    return FindDDLNamedParam(ColumnName);
}

QVariant TMSAccessQuery::GetParamValue(TNativeParam *Param)
{
    // A null parameter reads as an invalid QVariant.
    return Param ? Param->Value : QVariant();
}

void TMSAccessQuery::SetParamValue(TNativeParam *Param, const QVariant &Value)
{
    // A null parameter is ignored.
    if (Param)
        Param->SetValue(Value);
}

void TMSAccessQuery::LoadParamFromFile(TNativeParam *Param, const QString &FileName, TFieldType)
{
    // The asked-for field type is dropped; the file always loads as ftVarBytes.
    if (Param)
        Param->LoadFromFile(FileName, ftVarBytes);
}
