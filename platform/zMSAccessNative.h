#pragma once

// What the MS Access driver asks of ADO and ADOX, over the Access file reader of this platform:
// a connection opened by an OLE DB connection string, the providers' schema rowsets as data sets,
// the fields of a table, and the catalogue that changes a file's structure. The file reader
// only reads: statements, transactions and every catalogue change raise a clear error here.

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

#include "zMSAccessFile.h"
#include "zNativeDB.h"

// One "name=value" item of an OLE DB connection string; the value with its quotes taken off.
struct TOleDbConnectionItem
{
    QString Name;
    QString Value;
    QString Raw;   // the item as written, without the ";" after it
};

// Splits a connection string at the semicolons outside quotes. A value may stand between
// double or single quotes, the quote doubled inside; "==" in a name stands for "=". Blanks
// around names and unquoted values are dropped, empty items skipped. Raises for a quote that
// does not close or text after a closing quote.
QList<TOleDbConnectionItem> ParseOleDbConnectionString(const QString &Text);
// The value of the last item of that name (letter case ignored); a null text when there is none.
QString OleDbConnectionValue(const QList<TOleDbConnectionItem> &Items, const QString &Name);
// A value as it goes into a connection string: always between double quotes, a double quote
// inside doubled, so that no value can end its item or add another.
QString QuoteOleDbValue(const QString &Value);

// The message every change of an Access file raises on this platform.
QString MSAccessNotSupportedMessage(const QString &What);

// The stand-in of an ADO connection to an Access file through the Jet 4.0 or ACE 12.0 provider.
// Opening reads the whole catalogue into memory; the file is not held open.
class TMSAccessNativeConnection : public TNativeConnection
{
public:
    TMSAccessNativeConnection() = default;
    ~TMSAccessNativeConnection() override;

    void SetConnectionString(const QString &Text) { FConnectionString = Text; }
    QString ConnectionString() const { return FConnectionString; }

    // Opens the file the connection string names. Raises, as the providers do, for another
    // provider, a missing or unreadable file, a format the provider cannot open, a user other
    // than the default workgroup's "Admin" without password, and a database password that does
    // not match the file's ("Not a valid password.").
    void Open() override;
    void Close() override;
    bool Connected() const override;

    bool InTransaction() const override { return false; }
    void StartTransaction() override;
    void Commit() override;
    void Rollback() override;

    // A query whose statements raise; it gives the fields of a whole table ("SELECT * FROM
    // [name]") through RefreshFieldDefs.
    std::unique_ptr<TNativeQuery> CreateQuery() override;

    // A schema rowset of the open file as an open data set positioned on its first row.
    std::unique_ptr<TNativeQuery> OpenSchema(TMSAccessSchema Schema, const TMSAccessRestrictions &Restrictions = {});
    // The fields of a whole table of the open file.
    virtual QList<TNativeFieldDef> TableFields(const QString &TableName);

protected:
    // The rows of a schema rowset; the tests answer with rows of their own.
    virtual TMSAccessRowset SchemaRowset(TMSAccessSchema Schema, const TMSAccessRestrictions &Restrictions);
    // The file reader of the open file, raising when the connection is closed.
    const TMSAccessFile &File() const;

private:
    QString FConnectionString;
    std::unique_ptr<TMSAccessFile> FFile;
};

// A data set over rows held in memory: the schema rowsets. Its field types follow the values of
// its first row that is not NULL. It cannot run statements.
class TMSAccessRowsetQuery : public TNativeQuery
{
public:
    explicit TMSAccessRowsetQuery(TMSAccessRowset Rowset);

    void Open() override;
    void Execute() override;
    void Close() override;
    bool Active() const override { return FOpen; }
    void RefreshFieldDefs() override {}
    int RowsAffected() const override { return -1; }
    void First() override { FPosition = 0; }
    void Next() override;
    bool Eof() const override { return !FOpen || FPosition >= FRowset.Rows.size(); }
    QList<TNativeFieldDef> FieldDefs() const override { return FFields; }
    QVariant FieldValue(int Index) const override;

private:
    TMSAccessRowset FRowset;
    QList<TNativeFieldDef> FFields;
    bool FOpen = true;
    qsizetype FPosition = 0;
};

// The stand-in of the ADOX catalogue: each operation opens the file named by a connection
// string, changes it and lets it go. Catalogue changes write to the file, so on this platform
// every operation raises; the driver's tests put a catalogue of their own in its place.
class TMSAccessCatalog
{
public:
    virtual ~TMSAccessCatalog() = default;

    // Makes a new database file as the connection string says.
    virtual void Create(const QString &ConnectionString);
    // Gives the catalogue's table of that name its new name.
    virtual void RenameTable(const QString &ConnectionString, const QString &TableName, const QString &NewName);
    // Sets a property of a column ("Description", "Jet OLEDB:Column Validation Rule").
    virtual void SetColumnProperty(const QString &ConnectionString, const QString &TableName, const QString &ColumnName,
                                   const QString &Property, const QVariant &Value);
};
