#pragma once

// Reading MS Access database files (Jet 3, Jet 4 and the ACE formats of Access 2007 and later)
// through mdbtools' library. Opening a file reads its catalogue into memory (tables with their
// columns, column properties and indexes, and the relationships) and closes the file again; the
// schema rowsets of the OLE DB providers (tables, columns, check constraints, indexes, foreign
// keys) are made from what was read. Nothing here writes to a file.
//
// The library ignores the database password; the file header keeps it (Jet 3 and Jet 4, after
// the header's fixed RC4 scrambling, Jet 4 further masked with the creation date), so the
// password is checked here. Files encrypted by Access 2007 and later cannot be read.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "zNativeDB.h"

// The file formats, by the version byte of the header.
enum class TMSAccessFormat { Jet3, Jet4, ACE12, ACE14, ACE15, ACE16, ACE17 };

// What the first page of a file says, read without the library.
struct TMSAccessHeader
{
    TMSAccessFormat Format = TMSAccessFormat::Jet3;
    int PageSize = 2048;
    // The key of the RC4 page encryption of Jet; 0 when the pages are stored plain.
    quint32 DatabaseKey = 0;
    // The database password; empty when none is set.
    QString Password;
    // An Access 2007 or later file whose pages are encrypted with the database password.
    bool Encrypted = false;
};

// Decodes the header of a file from its first bytes (at least the header's 0x80 bytes after
// 0x18 and the version byte). Raises "Unrecognized database format '<name>'." for anything that
// is no Access file; Name only goes into that message.
TMSAccessHeader ReadMSAccessHeader(const QByteArray &FirstBytes, const QString &Name);
// The file's first bytes with the header's scrambled part in the clear, or a clear one
// scrambled again (the scrambling is its own inverse); raises as ReadMSAccessHeader does.
QByteArray ToggleMSAccessHeaderScrambling(const QByteArray &FirstBytes);
// The file's first bytes with the given database password stored in the header, as Access
// stores it (the tests protect copies of their fixtures this way). At most 20 characters count.
QByteArray StoreMSAccessPassword(const QByteArray &FirstBytes, const QString &Password);

// The column type codes of the file format.
enum TMSAccessColumnType : int {
    mctBoolean = 0x01, mctByte = 0x02, mctInteger = 0x03, mctLongInteger = 0x04, mctCurrency = 0x05,
    mctSingle = 0x06, mctDouble = 0x07, mctDateTime = 0x08, mctBinary = 0x09, mctText = 0x0A,
    mctOLE = 0x0B, mctMemo = 0x0C, mctGUID = 0x0F, mctNumeric = 0x10, mctComplex = 0x12,
    mctBigInt = 0x13
};

struct TMSAccessColumnInfo
{
    QString Name;
    int Type = 0;              // TMSAccessColumnType
    int Size = 0;              // in bytes as stored; 0 for memo and OLE columns
    int Precision = 0;         // of numeric columns
    int Scale = 0;
    bool AutoNumber = false;   // a long integer numbered by the engine
    bool AutoGUID = false;     // a GUID the engine makes
    QHash<QString, QString> Properties;   // "Description", "DefaultValue", "Required", ...
};

struct TMSAccessIndexInfo
{
    enum TKind { Normal = 0, Primary = 1, Foreign = 2 };
    QString Name;
    int Kind = Normal;
    int Flags = 0;                               // 0x01 unique, 0x02 ignore nulls, 0x08 required
    QList<QPair<QString, bool>> Columns;         // name, descending
};

struct TMSAccessTableInfo
{
    QString Name;
    QString TableType;                           // "TABLE", "SYSTEM TABLE", "ACCESS TABLE", "LINK", "VIEW"
    QHash<QString, QString> Properties;          // the table's own: "Description", "ValidationRule", ...
    QList<TMSAccessColumnInfo> Columns;          // in the table's order
    QList<TMSAccessIndexInfo> Indexes;
};

struct TMSAccessRelationInfo
{
    QString Name;
    quint32 Flags = 0;                           // 0x1 one-to-one, 0x2 not enforced, 0x100 cascade updates,
                                                 // 0x1000 cascade deletes, 0x2000 deletes set null
    QString ForeignTable;
    QString PrimaryTable;
    QList<QPair<QString, QString>> Columns;      // foreign column, primary column; in key order
};

// The schema rowsets of the OLE DB providers that catalogue reading asks for.
enum class TMSAccessSchema { Tables, Columns, CheckConstraints, Indexes, ForeignKeys };

// One schema rowset: its columns, named as OLE DB names them, and its rows.
struct TMSAccessRowset
{
    QStringList Columns;
    QList<QVariantList> Rows;

    int ColumnIndex(const QString &Name) const;
};

// A restriction of a rowset: the rows whose column holds the value (names compare ignoring
// ASCII letter case, as the engine compares them).
using TMSAccessRestrictions = QList<QPair<QString, QString>>;

class TMSAccessFile
{
public:
    // Reads the file's catalogue. Raises with a clear message when the file is missing, cannot
    // be read, is empty, truncated, damaged, encrypted or no Access file.
    explicit TMSAccessFile(const QString &FileName);
    // The catalogue of an image in memory (the fuzz target reads its input this way); Name
    // stands for the file in messages.
    TMSAccessFile(const QByteArray &Image, const QString &Name);

    TMSAccessFormat Format() const { return FHeader.Format; }
    const TMSAccessHeader &Header() const { return FHeader; }
    // Whether the database password matches: any password opens a file that has none.
    bool PasswordMatches(const QString &Password) const;

    const QList<TMSAccessTableInfo> &Tables() const { return FTables; }
    const TMSAccessTableInfo *FindTable(const QString &Name) const;
    // Every relationship, enforced or not.
    const QList<TMSAccessRelationInfo> &Relations() const { return FRelations; }

    TMSAccessRowset SchemaRowset(TMSAccessSchema Schema, const TMSAccessRestrictions &Restrictions = {}) const;
    // The fields a data set over the whole table has (autonumber columns as ftAutoInc); raises
    // when there is no such table.
    QList<TNativeFieldDef> TableFields(const QString &TableName) const;

private:
    void CheckImage(const QByteArray &FirstBytes, qint64 Size, const QString &Name);
    void ReadCatalogue(void *Handle, const QString &Name);

    TMSAccessHeader FHeader;
    QList<TMSAccessTableInfo> FTables;
    QList<TMSAccessRelationInfo> FRelations;
};

// The OLE DB data type number (ADO's DataTypeEnum) of a column type, as the Jet and ACE
// providers report it.
int MSAccessOleDbType(int ColumnType);
