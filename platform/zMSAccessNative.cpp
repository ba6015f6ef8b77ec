#include "zMSAccessNative.h"

#include "zAsciiCase.h"
#include "zQVRException.h"

namespace
{

EQVRException NotSupported(const QString &What)
{
    return EQVRException(MSAccessNotSupportedMessage(What));
}

// The ProgIDs of the two providers.
const QString JetProvider = QStringLiteral("Microsoft.Jet.OLEDB.4.0");
const QString AceProvider = QStringLiteral("Microsoft.ACE.OLEDB.12.0");

} // namespace

QString MSAccessNotSupportedMessage(const QString &What)
{
    return QStringLiteral("%1 is not supported on this platform: MS Access files are read only here.").arg(What);
}

// ---------------------------------------------------------------------------------------------
// Connection strings

QList<TOleDbConnectionItem> ParseOleDbConnectionString(const QString &Text)
{
    QList<TOleDbConnectionItem> result;
    const qsizetype size = Text.size();
    qsizetype pos = 0;
    while (pos < size) {
        const qsizetype start = pos;
        // The name, up to a single "="; "==" is an "=" of the name.
        QString name;
        while (pos < size && Text.at(pos) != u';') {
            if (Text.at(pos) == u'=') {
                if (pos + 1 < size && Text.at(pos + 1) == u'=') {
                    name.append(u'=');
                    pos += 2;
                    continue;
                }
                break;
            }
            name.append(Text.at(pos++));
        }
        name = name.trimmed();
        if (pos >= size || Text.at(pos) == u';') {
            // An item without "=": empty items are skipped, a bare name has no value.
            if (!name.isEmpty())
                throw EQVRException(QStringLiteral("The connection string item \"%1\" has no value.").arg(name));
            ++pos;
            continue;
        }
        ++pos; // the "="
        while (pos < size && Text.at(pos).isSpace())
            ++pos;
        QString value;
        if (pos < size && (Text.at(pos) == u'"' || Text.at(pos) == u'\'')) {
            const QChar quote = Text.at(pos++);
            bool closed = false;
            while (pos < size) {
                if (Text.at(pos) == quote) {
                    if (pos + 1 < size && Text.at(pos + 1) == quote) {
                        value.append(quote);
                        pos += 2;
                        continue;
                    }
                    ++pos;
                    closed = true;
                    break;
                }
                value.append(Text.at(pos++));
            }
            if (!closed)
                throw EQVRException(QStringLiteral("The value of the connection string item \"%1\" has no closing quote.").arg(name));
            while (pos < size && Text.at(pos).isSpace())
                ++pos;
            if (pos < size && Text.at(pos) != u';')
                throw EQVRException(QStringLiteral("The value of the connection string item \"%1\" goes on after its closing quote.").arg(name));
        } else {
            while (pos < size && Text.at(pos) != u';')
                value.append(Text.at(pos++));
            value = value.trimmed();
        }
        result.append({name, value, Text.mid(start, pos - start).trimmed()});
        ++pos; // the ";"
    }
    return result;
}

QString OleDbConnectionValue(const QList<TOleDbConnectionItem> &Items, const QString &Name)
{
    QString result;
    for (const TOleDbConnectionItem &item : Items)
        if (SameTextView(item.Name, Name))
            result = item.Value.isNull() ? QStringLiteral("") : item.Value;
    return result;
}

QString QuoteOleDbValue(const QString &Value)
{
    QString result = Value;
    result.replace(u'"', QStringLiteral("\"\""));
    return u'"' + result + u'"';
}

// ---------------------------------------------------------------------------------------------
// TMSAccessNativeConnection

TMSAccessNativeConnection::~TMSAccessNativeConnection() = default;

void TMSAccessNativeConnection::Open()
{
    if (FFile)
        return;
    const QList<TOleDbConnectionItem> items = ParseOleDbConnectionString(FConnectionString);
    const QString provider = OleDbConnectionValue(items, QStringLiteral("Provider"));
    const bool ace = SameTextView(provider, AceProvider);
    if (!ace && !SameTextView(provider, JetProvider))
        throw EQVRException(QStringLiteral("Provider cannot be found. It may not be properly installed."));
    const QString fileName = OleDbConnectionValue(items, QStringLiteral("Data Source"));
    if (fileName.isEmpty())
        throw EQVRException(QStringLiteral("The connection names no database file (Data Source)."));
    auto file = std::make_unique<TMSAccessFile>(fileName);
    // Jet 4.0 reads the Jet formats only.
    if (!ace && file->Format() != TMSAccessFormat::Jet3 && file->Format() != TMSAccessFormat::Jet4)
        throw EQVRException(QStringLiteral("Unrecognized database format '%1'.").arg(fileName));
    // Without a workgroup file the one user is "Admin", whose password is empty.
    const QString user = OleDbConnectionValue(items, QStringLiteral("User ID"));
    if ((!user.isEmpty() && !SameTextView(user, QStringLiteral("Admin"))) ||
        !OleDbConnectionValue(items, QStringLiteral("Password")).isEmpty())
        throw EQVRException(QStringLiteral("Not a valid account name or password."));
    if (!file->PasswordMatches(OleDbConnectionValue(items, QStringLiteral("Jet OLEDB:Database Password"))))
        throw EQVRException(QStringLiteral("Not a valid password."));
    FFile = std::move(file);
}

void TMSAccessNativeConnection::Close()
{
    FFile.reset();
}

bool TMSAccessNativeConnection::Connected() const
{
    return FFile != nullptr;
}

void TMSAccessNativeConnection::StartTransaction()
{
    throw NotSupported(QStringLiteral("A transaction"));
}

void TMSAccessNativeConnection::Commit()
{
    throw NotSupported(QStringLiteral("A transaction"));
}

void TMSAccessNativeConnection::Rollback()
{
    throw NotSupported(QStringLiteral("A transaction"));
}

const TMSAccessFile &TMSAccessNativeConnection::File() const
{
    if (!FFile)
        throw EQVRException(QStringLiteral("The connection to the MS Access file is not open."));
    return *FFile;
}

TMSAccessRowset TMSAccessNativeConnection::SchemaRowset(TMSAccessSchema Schema, const TMSAccessRestrictions &Restrictions)
{
    return File().SchemaRowset(Schema, Restrictions);
}

std::unique_ptr<TNativeQuery> TMSAccessNativeConnection::OpenSchema(TMSAccessSchema Schema,
                                                                     const TMSAccessRestrictions &Restrictions)
{
    return std::make_unique<TMSAccessRowsetQuery>(SchemaRowset(Schema, Restrictions));
}

QList<TNativeFieldDef> TMSAccessNativeConnection::TableFields(const QString &TableName)
{
    return File().TableFields(TableName);
}

namespace
{

// The statements of an Access connection: none runs; a data set over a whole table describes
// its fields.
class TMSAccessStatementQuery : public TNativeQuery
{
public:
    explicit TMSAccessStatementQuery(TMSAccessNativeConnection *Connection) : TNativeQuery(Connection) {}

    void Open() override { throw NotSupported(QStringLiteral("Running SQL statements")); }
    void Execute() override { throw NotSupported(QStringLiteral("Running SQL statements")); }
    void Close() override {}
    bool Active() const override { return false; }
    // "SELECT * FROM [name]" (or the plain name) gives the table's fields.
    void RefreshFieldDefs() override
    {
        const QString text = SQLText().trimmed();
        const QString prefix = QStringLiteral("SELECT * FROM ");
        QString table = text.startsWith(prefix, Qt::CaseInsensitive) ? text.mid(prefix.size()).trimmed() : QString();
        if (table.size() >= 2 && table.startsWith(u'[') && table.endsWith(u']'))
            table = table.mid(1, table.size() - 2);
        if (table.isEmpty() || table.contains(u'[') || table.contains(u']'))
            throw NotSupported(QStringLiteral("Running SQL statements"));
        auto *connection = dynamic_cast<TMSAccessNativeConnection *>(Owner());
        if (!connection)
            throw EQVRException(QStringLiteral("The connection to the MS Access file is gone."));
        FFields = connection->TableFields(table);
    }
    int RowsAffected() const override { return -1; }
    void First() override {}
    void Next() override {}
    bool Eof() const override { return true; }
    QList<TNativeFieldDef> FieldDefs() const override { return FFields; }
    QVariant FieldValue(int) const override { return QVariant(); }

private:
    QList<TNativeFieldDef> FFields;
};

} // namespace

std::unique_ptr<TNativeQuery> TMSAccessNativeConnection::CreateQuery()
{
    return std::make_unique<TMSAccessStatementQuery>(this);
}

// ---------------------------------------------------------------------------------------------
// TMSAccessRowsetQuery

TMSAccessRowsetQuery::TMSAccessRowsetQuery(TMSAccessRowset Rowset) : FRowset(std::move(Rowset))
{
    for (int i = 0; i < FRowset.Columns.size(); ++i) {
        TNativeFieldDef field;
        field.Name = FRowset.Columns.at(i);
        for (const QVariantList &row : std::as_const(FRowset.Rows))
            if (i < row.size() && !row.at(i).isNull()) {
                field.DataType = FieldTypeOfMetaType(row.at(i).metaType());
                break;
            }
        if (field.DataType == ftUnknown || field.DataType == ftString)
            field.DataType = ftWideString;
        FFields.append(field);
    }
}

void TMSAccessRowsetQuery::Open()
{
    FOpen = true;
    FPosition = 0;
}

void TMSAccessRowsetQuery::Execute()
{
    Open();
}

void TMSAccessRowsetQuery::Close()
{
    FOpen = false;
}

void TMSAccessRowsetQuery::Next()
{
    if (FPosition < FRowset.Rows.size())
        ++FPosition;
}

QVariant TMSAccessRowsetQuery::FieldValue(int Index) const
{
    if (Eof() || Index < 0 || Index >= FRowset.Rows.at(FPosition).size())
        return QVariant();
    return FRowset.Rows.at(FPosition).at(Index);
}

// ---------------------------------------------------------------------------------------------
// TMSAccessCatalog

void TMSAccessCatalog::Create(const QString &)
{
    throw NotSupported(QStringLiteral("Creating an MS Access database"));
}

void TMSAccessCatalog::RenameTable(const QString &, const QString &, const QString &)
{
    throw NotSupported(QStringLiteral("Renaming a table of an MS Access database"));
}

void TMSAccessCatalog::SetColumnProperty(const QString &, const QString &, const QString &, const QString &,
                                         const QVariant &)
{
    throw NotSupported(QStringLiteral("Changing a column of an MS Access database"));
}
