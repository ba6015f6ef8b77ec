#include "zMSAccessFile.h"

#include <QFile>
#include <QStringDecoder>
#include <QFileInfo>
#include <QtEndian>

#include <cstring>
#include <memory>

#include <mdbtools.h>

#include "zAsciiCase.h"
#include "zQVRException.h"

// ---------------------------------------------------------------------------------------------
// The header

namespace
{

// The first page is scrambled from this offset with RC4 under a fixed key, over 126 bytes in
// Jet 3 files and 128 bytes in the later formats.
constexpr int ScrambledStart = 0x18;
constexpr unsigned char HeaderKey[4] = {0xC7, 0xDA, 0x39, 0x6B};
constexpr int VersionOffset = 0x14;
constexpr int DatabaseKeyOffset = 0x3E;
constexpr int PasswordOffset = 0x42;
constexpr int CreationDateOffset = 0x72;
constexpr int HeaderBytes = ScrambledStart + 128;
constexpr int MaxPasswordLength = 20;

void Rc4(const unsigned char *Key, int KeyLength, unsigned char *Data, int Length)
{
    unsigned char state[256];
    for (int i = 0; i < 256; ++i)
        state[i] = static_cast<unsigned char>(i);
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + state[i] + Key[i % KeyLength]) & 0xFF;
        std::swap(state[i], state[j]);
    }
    for (int n = 0, i = 0, j = 0; n < Length; ++n) {
        i = (i + 1) & 0xFF;
        j = (j + state[i]) & 0xFF;
        std::swap(state[i], state[j]);
        Data[n] ^= state[(state[i] + state[j]) & 0xFF];
    }
}

bool IsJet3(TMSAccessFormat Format)
{
    return Format == TMSAccessFormat::Jet3;
}

int ScrambledLength(TMSAccessFormat Format)
{
    return IsJet3(Format) ? 126 : 128;
}

int PasswordBytes(TMSAccessFormat Format)
{
    return IsJet3(Format) ? MaxPasswordLength : 2 * MaxPasswordLength;
}

EQVRException Unrecognized(const QString &Name)
{
    return EQVRException(QStringLiteral("Unrecognized database format '%1'.").arg(Name));
}

// The format of the first bytes; raises for anything else.
TMSAccessFormat CheckSignature(const QByteArray &FirstBytes, const QString &Name)
{
    static const QByteArray JetId("\x00\x01\x00\x00Standard Jet DB\x00", 20);
    static const QByteArray AceId("\x00\x01\x00\x00Standard ACE DB\x00", 20);
    if (FirstBytes.size() < HeaderBytes)
        throw Unrecognized(Name);
    const QByteArray id = FirstBytes.left(20);
    const auto version = static_cast<unsigned char>(FirstBytes.at(VersionOffset));
    if (id == JetId && version == MDB_VER_JET3)
        return TMSAccessFormat::Jet3;
    if (id == JetId && version == MDB_VER_JET4)
        return TMSAccessFormat::Jet4;
    if (id == AceId) {
        switch (version) {
        case MDB_VER_ACCDB_2007: return TMSAccessFormat::ACE12;
        case MDB_VER_ACCDB_2010: return TMSAccessFormat::ACE14;
        case MDB_VER_ACCDB_2013: return TMSAccessFormat::ACE15;
        case MDB_VER_ACCDB_2016: return TMSAccessFormat::ACE16;
        case MDB_VER_ACCDB_2019: return TMSAccessFormat::ACE17;
        default: break;
        }
    }
    throw Unrecognized(Name);
}

// The mask Jet 4 and later put over the password: the whole part of the creation date (a day
// count stored as a double) as four little-endian bytes.
QByteArray PasswordMask(const unsigned char *Header, TMSAccessFormat Format)
{
    if (IsJet3(Format))
        return QByteArray(4, '\0');
    const double date = qFromLittleEndian<double>(Header + CreationDateOffset);
    // A date outside the range of an int (a damaged header) gives no mask rather than
    // undefined behaviour.
    const qint32 whole = (date > -2147483648.0 && date < 2147483648.0) ? static_cast<qint32>(date) : 0;
    QByteArray mask(4, '\0');
    qToLittleEndian<qint32>(whole, mask.data());
    return mask;
}

// The first bytes with the header's scrambled part toggled.
QByteArray Toggled(const QByteArray &FirstBytes, TMSAccessFormat Format)
{
    QByteArray result = FirstBytes;
    Rc4(HeaderKey, sizeof HeaderKey, reinterpret_cast<unsigned char *>(result.data()) + ScrambledStart,
        ScrambledLength(Format));
    return result;
}

} // namespace

TMSAccessHeader ReadMSAccessHeader(const QByteArray &FirstBytes, const QString &Name)
{
    TMSAccessHeader result;
    result.Format = CheckSignature(FirstBytes, Name);
    result.PageSize = IsJet3(result.Format) ? 2048 : 4096;
    const QByteArray header = Toggled(FirstBytes.left(HeaderBytes), result.Format);
    const auto *bytes = reinterpret_cast<const unsigned char *>(header.constData());
    result.DatabaseKey = qFromLittleEndian<quint32>(bytes + DatabaseKeyOffset);
    // Access 2007 and later keep a key there only when the database password encrypts the file.
    result.Encrypted = !IsJet3(result.Format) && result.Format != TMSAccessFormat::Jet4 && result.DatabaseKey != 0;

    const QByteArray mask = PasswordMask(bytes, result.Format);
    QByteArray stored = header.mid(PasswordOffset, PasswordBytes(result.Format));
    for (int i = 0; i < stored.size(); ++i)
        stored[i] = static_cast<char>(stored[i] ^ mask[i % 4]);
    if (IsJet3(result.Format)) {
        const int end = stored.indexOf('\0');
        result.Password = QString::fromLatin1(stored.left(end < 0 ? stored.size() : end));
    } else {
        for (int i = 0; i + 1 < stored.size(); i += 2) {
            const char16_t unit = qFromLittleEndian<char16_t>(stored.constData() + i);
            if (unit == 0)
                break;
            result.Password.append(QChar(unit));
        }
    }
    return result;
}

QByteArray ToggleMSAccessHeaderScrambling(const QByteArray &FirstBytes)
{
    return Toggled(FirstBytes, CheckSignature(FirstBytes, QStringLiteral("header")));
}

QByteArray StoreMSAccessPassword(const QByteArray &FirstBytes, const QString &Password)
{
    const TMSAccessFormat format = CheckSignature(FirstBytes, QStringLiteral("header"));
    QByteArray clear = Toggled(FirstBytes, format);
    const QByteArray mask = PasswordMask(reinterpret_cast<const unsigned char *>(clear.constData()), format);
    QByteArray stored(PasswordBytes(format), '\0');
    const QString text = Password.left(MaxPasswordLength);
    for (int i = 0; i < text.size(); ++i) {
        if (IsJet3(format))
            stored[i] = static_cast<char>(text.at(i).toLatin1());
        else
            qToLittleEndian<char16_t>(text.at(i).unicode(), stored.data() + 2 * i);
    }
    for (int i = 0; i < stored.size(); ++i)
        stored[i] = static_cast<char>(stored[i] ^ mask[i % 4]);
    clear.replace(PasswordOffset, stored.size(), stored);
    return Toggled(clear, format);
}

// ---------------------------------------------------------------------------------------------
// Rowsets

int TMSAccessRowset::ColumnIndex(const QString &Name) const
{
    for (int i = 0; i < Columns.size(); ++i)
        if (SameTextView(Columns.at(i), Name))
            return i;
    return -1;
}

int MSAccessOleDbType(int ColumnType)
{
    switch (ColumnType) {
    case mctBoolean: return 11;       // DBTYPE_BOOL
    case mctByte: return 17;          // DBTYPE_UI1
    case mctInteger: return 2;        // DBTYPE_I2
    case mctLongInteger: return 3;    // DBTYPE_I4
    case mctCurrency: return 6;       // DBTYPE_CY
    case mctSingle: return 4;         // DBTYPE_R4
    case mctDouble: return 5;         // DBTYPE_R8
    case mctDateTime: return 7;       // DBTYPE_DATE
    case mctBinary: return 128;       // DBTYPE_BYTES
    case mctText: return 130;         // DBTYPE_WSTR
    case mctOLE: return 128;          // DBTYPE_BYTES, long
    case mctMemo: return 130;         // DBTYPE_WSTR, long
    case mctGUID: return 72;          // DBTYPE_GUID
    case mctNumeric: return 131;      // DBTYPE_NUMERIC
    case mctBigInt: return 20;        // DBTYPE_I8
    default: return 13;               // DBTYPE_IUNKNOWN: attachments, multi-valued and unknown columns
    }
}

namespace
{

bool IsLong(int ColumnType)
{
    return ColumnType == mctMemo || ColumnType == mctOLE;
}

bool IsFixedLength(int ColumnType)
{
    return ColumnType != mctText && ColumnType != mctBinary && !IsLong(ColumnType);
}

bool PropertyIsYes(const QHash<QString, QString> &Properties, const QString &Name)
{
    return SameTextView(Properties.value(Name), QStringLiteral("yes"));
}

// Booleans hold no NULL in Access; other columns do unless they are required.
bool IsNullable(const TMSAccessColumnInfo &Column)
{
    return Column.Type != mctBoolean && !PropertyIsYes(Column.Properties, QStringLiteral("Required"));
}

// Characters of a text column; Jet 4 and later store two bytes a character.
int CharacterLength(const TMSAccessColumnInfo &Column, TMSAccessFormat Format)
{
    return IsJet3(Format) ? Column.Size : Column.Size / 2;
}

// DBCOLUMNFLAGS as the providers set them: writable unknown, fixed length, nullable, long.
int ColumnFlags(const TMSAccessColumnInfo &Column)
{
    int flags = 0x08;
    if (IsFixedLength(Column.Type))
        flags |= 0x10;
    if (IsNullable(Column))
        flags |= 0x20 | 0x40;
    if (IsLong(Column.Type))
        flags |= 0x80;
    return flags;
}

QVariant TextOrNull(const QString &Text)
{
    return Text.isNull() ? QVariant() : QVariant(Text);
}

// A rowset of the named columns, rows added with Add by name.
class TRowsetBuilder
{
public:
    explicit TRowsetBuilder(const QStringList &Columns) { FRowset.Columns = Columns; }

    void Add(const QList<QPair<QString, QVariant>> &Values)
    {
        QVariantList row(FRowset.Columns.size());
        for (const auto &value : Values)
            row[FRowset.ColumnIndex(value.first)] = value.second;
        FRowset.Rows.append(row);
    }

    TMSAccessRowset Restricted(const TMSAccessRestrictions &Restrictions) const
    {
        TMSAccessRowset result;
        result.Columns = FRowset.Columns;
        for (const QVariantList &row : FRowset.Rows) {
            bool matches = true;
            for (const auto &restriction : Restrictions) {
                const int index = FRowset.ColumnIndex(restriction.first);
                if (index < 0 || !SameTextView(row.at(index).toString(), restriction.second))
                    matches = false;
            }
            if (matches)
                result.Rows.append(row);
        }
        return result;
    }

private:
    TMSAccessRowset FRowset;
};

const QStringList TablesColumns{
    "TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "TABLE_TYPE", "TABLE_GUID", "DESCRIPTION", "TABLE_PROPID",
    "DATE_CREATED", "DATE_MODIFIED"};
const QStringList ColumnsColumns{
    "TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "COLUMN_NAME", "COLUMN_GUID", "COLUMN_PROPID",
    "ORDINAL_POSITION", "COLUMN_HASDEFAULT", "COLUMN_DEFAULT", "COLUMN_FLAGS", "IS_NULLABLE", "DATA_TYPE",
    "TYPE_GUID", "CHARACTER_MAXIMUM_LENGTH", "CHARACTER_OCTET_LENGTH", "NUMERIC_PRECISION", "NUMERIC_SCALE",
    "DATETIME_PRECISION", "CHARACTER_SET_CATALOG", "CHARACTER_SET_SCHEMA", "CHARACTER_SET_NAME",
    "COLLATION_CATALOG", "COLLATION_SCHEMA", "COLLATION_NAME", "DOMAIN_CATALOG", "DOMAIN_SCHEMA", "DOMAIN_NAME",
    "DESCRIPTION"};
const QStringList CheckConstraintsColumns{
    "CONSTRAINT_CATALOG", "CONSTRAINT_SCHEMA", "CONSTRAINT_NAME", "CHECK_CLAUSE", "DESCRIPTION"};
const QStringList IndexesColumns{
    "TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "INDEX_CATALOG", "INDEX_SCHEMA", "INDEX_NAME", "PRIMARY_KEY",
    "UNIQUE", "CLUSTERED", "TYPE", "FILL_FACTOR", "INITIAL_SIZE", "NULLS", "SORT_BOOKMARKS", "AUTO_UPDATE",
    "NULL_COLLATION", "ORDINAL_POSITION", "COLUMN_NAME", "COLUMN_GUID", "COLUMN_PROPID", "COLLATION",
    "CARDINALITY", "PAGES", "FILTER_CONDITION", "INTEGRATED"};
const QStringList ForeignKeysColumns{
    "PK_TABLE_CATALOG", "PK_TABLE_SCHEMA", "PK_TABLE_NAME", "PK_COLUMN_NAME", "PK_COLUMN_GUID", "PK_COLUMN_PROPID",
    "FK_TABLE_CATALOG", "FK_TABLE_SCHEMA", "FK_TABLE_NAME", "FK_COLUMN_NAME", "FK_COLUMN_GUID", "FK_COLUMN_PROPID",
    "ORDINAL", "UPDATE_RULE", "DELETE_RULE", "PK_NAME", "FK_NAME", "DEFERRABILITY"};

bool HasColumnsAndIndexes(const TMSAccessTableInfo &Table)
{
    return Table.TableType == QLatin1String("TABLE") || Table.TableType == QLatin1String("ACCESS TABLE");
}

bool IsEnforced(const TMSAccessRelationInfo &Relation)
{
    return (Relation.Flags & 0x2) == 0;
}

} // namespace

TMSAccessRowset TMSAccessFile::SchemaRowset(TMSAccessSchema Schema, const TMSAccessRestrictions &Restrictions) const
{
    switch (Schema) {
    case TMSAccessSchema::Tables: {
        TRowsetBuilder rows(TablesColumns);
        for (const TMSAccessTableInfo &table : FTables)
            rows.Add({{"TABLE_NAME", table.Name}, {"TABLE_TYPE", table.TableType},
                      {"DESCRIPTION", TextOrNull(table.Properties.value(QStringLiteral("Description")))}});
        return rows.Restricted(Restrictions);
    }
    case TMSAccessSchema::Columns: {
        TRowsetBuilder rows(ColumnsColumns);
        for (const TMSAccessTableInfo &table : FTables) {
            if (!HasColumnsAndIndexes(table))
                continue;
            for (int i = 0; i < table.Columns.size(); ++i) {
                const TMSAccessColumnInfo &column = table.Columns.at(i);
                const QString defaultValue = column.Properties.value(QStringLiteral("DefaultValue"));
                QVariant maxLength, octetLength, precision, scale;
                if (column.Type == mctText) {
                    maxLength = CharacterLength(column, FHeader.Format);
                    octetLength = 2 * CharacterLength(column, FHeader.Format);
                } else if (column.Type == mctBinary) {
                    maxLength = octetLength = column.Size;
                } else if (IsLong(column.Type)) {
                    maxLength = octetLength = 0;
                } else if (column.Type == mctNumeric) {
                    precision = column.Precision;
                    scale = column.Scale;
                }
                rows.Add({{"TABLE_NAME", table.Name}, {"COLUMN_NAME", column.Name}, {"ORDINAL_POSITION", i + 1},
                          {"COLUMN_HASDEFAULT", !defaultValue.isEmpty()}, {"COLUMN_DEFAULT", TextOrNull(defaultValue)},
                          {"COLUMN_FLAGS", ColumnFlags(column)}, {"IS_NULLABLE", IsNullable(column)},
                          {"DATA_TYPE", MSAccessOleDbType(column.Type)}, {"CHARACTER_MAXIMUM_LENGTH", maxLength},
                          {"CHARACTER_OCTET_LENGTH", octetLength}, {"NUMERIC_PRECISION", precision},
                          {"NUMERIC_SCALE", scale},
                          {"DESCRIPTION", TextOrNull(column.Properties.value(QStringLiteral("Description")))}});
            }
        }
        return rows.Restricted(Restrictions);
    }
    case TMSAccessSchema::CheckConstraints: {
        // Validation rules, named as the providers name them.
        TRowsetBuilder rows(CheckConstraintsColumns);
        const QString rule = QStringLiteral("ValidationRule");
        for (const TMSAccessTableInfo &table : FTables) {
            if (!HasColumnsAndIndexes(table))
                continue;
            if (!table.Properties.value(rule).isEmpty())
                rows.Add({{"CONSTRAINT_NAME", QStringLiteral("[%1].ValidationRule").arg(table.Name)},
                          {"CHECK_CLAUSE", table.Properties.value(rule)}});
            for (const TMSAccessColumnInfo &column : table.Columns)
                if (!column.Properties.value(rule).isEmpty())
                    rows.Add({{"CONSTRAINT_NAME", QStringLiteral("[%1].[%2].ValidationRule").arg(table.Name, column.Name)},
                              {"CHECK_CLAUSE", column.Properties.value(rule)}});
        }
        return rows.Restricted(Restrictions);
    }
    case TMSAccessSchema::Indexes: {
        TRowsetBuilder rows(IndexesColumns);
        for (const TMSAccessTableInfo &table : FTables) {
            if (!HasColumnsAndIndexes(table))
                continue;
            for (const TMSAccessIndexInfo &index : table.Indexes) {
                // DBPROPVAL_IN_DISALLOWNULL 1, DBPROPVAL_IN_IGNORENULL 2, DBPROPVAL_IN_ALLOWNULL 0
                const int nulls = (index.Flags & 0x08) ? 1 : ((index.Flags & 0x02) ? 2 : 0);
                for (int i = 0; i < index.Columns.size(); ++i)
                    rows.Add({{"TABLE_NAME", table.Name}, {"INDEX_NAME", index.Name},
                              {"PRIMARY_KEY", index.Kind == TMSAccessIndexInfo::Primary},
                              {"UNIQUE", (index.Flags & 0x01) != 0}, {"CLUSTERED", false}, {"TYPE", 1},
                              {"NULLS", nulls}, {"ORDINAL_POSITION", i + 1}, {"COLUMN_NAME", index.Columns.at(i).first},
                              {"COLLATION", index.Columns.at(i).second ? 2 : 1}});
            }
        }
        return rows.Restricted(Restrictions);
    }
    case TMSAccessSchema::ForeignKeys: {
        // Relationships that enforce referential integrity; the others are only lines in
        // Access's relationship window.
        TRowsetBuilder rows(ForeignKeysColumns);
        for (const TMSAccessRelationInfo &relation : FRelations) {
            if (!IsEnforced(relation))
                continue;
            QVariant primaryKeyName;
            if (const TMSAccessTableInfo *primary = FindTable(relation.PrimaryTable))
                for (const TMSAccessIndexInfo &index : primary->Indexes)
                    if (index.Kind == TMSAccessIndexInfo::Primary)
                        primaryKeyName = index.Name;
            const QString updateRule = (relation.Flags & 0x100) ? QStringLiteral("CASCADE") : QStringLiteral("NO ACTION");
            const QString deleteRule = (relation.Flags & 0x1000)   ? QStringLiteral("CASCADE")
                                       : (relation.Flags & 0x2000) ? QStringLiteral("SET NULL")
                                                                   : QStringLiteral("NO ACTION");
            for (int i = 0; i < relation.Columns.size(); ++i)
                rows.Add({{"PK_TABLE_NAME", relation.PrimaryTable}, {"PK_COLUMN_NAME", relation.Columns.at(i).second},
                          {"FK_TABLE_NAME", relation.ForeignTable}, {"FK_COLUMN_NAME", relation.Columns.at(i).first},
                          {"ORDINAL", i + 1}, {"UPDATE_RULE", updateRule}, {"DELETE_RULE", deleteRule},
                          {"PK_NAME", primaryKeyName}, {"FK_NAME", relation.Name}});
        }
        return rows.Restricted(Restrictions);
    }
    }
    return {};
}

QList<TNativeFieldDef> TMSAccessFile::TableFields(const QString &TableName) const
{
    const TMSAccessTableInfo *table = FindTable(TableName);
    if (!table || !HasColumnsAndIndexes(*table))
        throw EQVRException(QStringLiteral("The database has no table '%1'.").arg(TableName));
    QList<TNativeFieldDef> result;
    for (const TMSAccessColumnInfo &column : table->Columns) {
        TNativeFieldDef field;
        field.Name = column.Name;
        field.Required = !IsNullable(column);
        switch (column.Type) {
        case mctBoolean: field.DataType = ftBoolean; break;
        case mctByte: field.DataType = ftWord; break;
        case mctInteger: field.DataType = ftSmallint; break;
        case mctLongInteger: field.DataType = column.AutoNumber ? ftAutoInc : ftInteger; break;
        case mctCurrency: field.DataType = ftCurrency; break;
        case mctSingle:
        case mctDouble: field.DataType = ftFloat; break;
        case mctDateTime: field.DataType = ftDateTime; break;
        case mctBinary: field.DataType = ftVarBytes; field.Size = column.Size; break;
        case mctText: field.DataType = ftWideString; field.Size = CharacterLength(column, FHeader.Format); break;
        case mctOLE: field.DataType = ftBlob; break;
        case mctMemo: field.DataType = ftWideMemo; break;
        case mctGUID: field.DataType = ftGuid; field.Size = 38; break;
        case mctNumeric:
            field.DataType = ftFMTBcd;
            field.Precision = column.Precision;
            field.Scale = column.Scale;
            break;
        case mctBigInt: field.DataType = ftLargeint; break;
        default: field.DataType = ftUnknown; break;
        }
        result.append(field);
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// Reading the catalogue
//
// The library's own catalogue reader follows the chain of a long value without end when the
// chain turns back on itself, and its property parser trusts every length it meets; a damaged
// file must not hang or crash the program. So the catalogue table's rows are read here through
// the library's row reader, the properties' long values are followed with a bound, and the
// property format is parsed with every length checked.

namespace
{

struct THandleCloser
{
    void operator()(MdbHandle *Handle) const { mdb_close(Handle); }
};
using THandle = std::unique_ptr<MdbHandle, THandleCloser>;

struct TTableCloser
{
    void operator()(MdbTableDef *Table) const { mdb_free_tabledef(Table); }
};
using TTable = std::unique_ptr<MdbTableDef, TTableCloser>;

// The definition of a table with its columns; none when it cannot be read. The library reads
// rows through the table's page map, which a damaged definition may lack.
TTable ReadTableDefinition(MdbCatalogEntry &Entry)
{
    TTable table(mdb_read_table(&Entry));
    if (!table || !table->usage_map || table->map_sz < 1 || !mdb_read_columns(table.get()))
        return nullptr;
    return table;
}

EQVRException Damaged(const QString &Name, const QString &What)
{
    return EQVRException(QStringLiteral("The file '%1' is truncated or damaged: %2").arg(Name, What));
}

QString FromLibrary(const char *Text)
{
    return QString::fromUtf8(Text, static_cast<qsizetype>(strnlen(Text, MDB_MAX_OBJ_NAME)));
}

quint32 Int32At(const void *Buffer, int Offset)
{
    return qFromLittleEndian<quint32>(static_cast<const unsigned char *>(Buffer) + Offset);
}

// Text as the format stores it: Jet 3 in the file's code page, later formats in UTF-16, which
// may be "compressed" (marked by FF FE: one byte a character, a zero byte switching between one
// and two bytes a character).
QString DecodeText(const QByteArray &Bytes, bool Jet3)
{
    if (Jet3) {
        QStringDecoder decoder("windows-1252");
        return decoder.isValid() ? decoder.decode(Bytes) : QString::fromLatin1(Bytes);
    }
    QString result;
    if (Bytes.size() >= 2 && static_cast<unsigned char>(Bytes.at(0)) == 0xFF &&
        static_cast<unsigned char>(Bytes.at(1)) == 0xFE) {
        bool compressed = true;
        for (qsizetype i = 2; i < Bytes.size();) {
            if (Bytes.at(i) == 0) {
                compressed = !compressed;
                ++i;
            } else if (compressed) {
                result.append(QChar(static_cast<unsigned char>(Bytes.at(i))));
                ++i;
            } else if (i + 1 < Bytes.size()) {
                result.append(QChar(qFromLittleEndian<char16_t>(Bytes.constData() + i)));
                i += 2;
            } else {
                break;
            }
        }
        return result;
    }
    for (qsizetype i = 0; i + 1 < Bytes.size(); i += 2)
        result.append(QChar(qFromLittleEndian<char16_t>(Bytes.constData() + i)));
    return result;
}

// One value of the property format as text, as mdbtools shows it ("yes"/"no" for flags); a
// null text for types no catalogue reading asks for.
QString PropertyValue(int Type, const QByteArray &Bytes, bool Jet3)
{
    const auto *data = reinterpret_cast<const unsigned char *>(Bytes.constData());
    const qsizetype size = Bytes.size();
    switch (Type) {
    case mctBoolean: return size >= 1 && data[0] ? QStringLiteral("yes") : QStringLiteral("no");
    case mctByte: return size >= 1 ? QString::number(data[0]) : QString();
    case mctInteger: return size >= 2 ? QString::number(qFromLittleEndian<qint16>(data)) : QString();
    case mctLongInteger: return size >= 4 ? QString::number(qFromLittleEndian<qint32>(data)) : QString();
    case mctSingle: return size >= 4 ? QString::number(qFromLittleEndian<float>(data)) : QString();
    case mctDouble: return size >= 8 ? QString::number(qFromLittleEndian<double>(data), 'g', 15) : QString();
    case mctText:
    case mctMemo: return DecodeText(Bytes, Jet3);
    case mctBinary:
    case mctOLE: return QStringLiteral("(binary data of length %1)").arg(size);
    default: return QString();
    }
}

// The property blocks of an object: the object's own (named "") and one per column.
using TPropertyBlocks = QHash<QString, QHash<QString, QString>>;

TPropertyBlocks ParseProperties(const QByteArray &Data, bool Jet3, const QString &FileName, const QString &Object)
{
    TPropertyBlocks result;
    if (Data.isEmpty())
        return result;
    const auto damaged = [&] {
        return Damaged(FileName, QStringLiteral("the properties of '%1' cannot be read.").arg(Object));
    };
    if (Data.size() < 4 || (!Data.startsWith(QByteArray("KKD\0", 4)) && !Data.startsWith(QByteArray("MR2\0", 4))))
        throw damaged();
    const auto *data = reinterpret_cast<const unsigned char *>(Data.constData());
    QStringList names;
    qsizetype pos = 4;
    while (pos + 6 <= Data.size()) {
        const quint32 chunkLength = qFromLittleEndian<quint32>(data + pos);
        const quint16 chunkType = qFromLittleEndian<quint16>(data + pos + 4);
        if (chunkLength < 6 || chunkLength > static_cast<quint32>(Data.size() - pos))
            throw damaged();
        const QByteArray chunk = Data.mid(pos + 6, chunkLength - 6);
        const auto *bytes = reinterpret_cast<const unsigned char *>(chunk.constData());
        if (chunkType == 0x80) {
            // The names the blocks refer to by number.
            names.clear();
            for (qsizetype p = 0; p + 2 <= chunk.size();) {
                const quint16 length = qFromLittleEndian<quint16>(bytes + p);
                if (p + 2 + length > chunk.size())
                    throw damaged();
                names.append(DecodeText(chunk.mid(p + 2, length), Jet3));
                p += 2 + length;
            }
        } else if (chunkType <= 0x02) {
            if (chunk.size() < 6)
                throw damaged();
            const quint16 nameLength = qFromLittleEndian<quint16>(bytes + 4);
            if (6 + nameLength > chunk.size())
                throw damaged();
            QHash<QString, QString> &block = result[DecodeText(chunk.mid(6, nameLength), Jet3)];
            for (qsizetype p = 6 + nameLength; p + 8 <= chunk.size();) {
                const quint16 entryLength = qFromLittleEndian<quint16>(bytes + p);
                const int type = bytes[p + 3];
                const quint16 nameIndex = qFromLittleEndian<quint16>(bytes + p + 4);
                const quint16 valueLength = qFromLittleEndian<quint16>(bytes + p + 6);
                if (entryLength < 8 || p + entryLength > chunk.size() || 8 + valueLength > entryLength)
                    throw damaged();
                if (nameIndex < names.size()) {
                    const QString value = PropertyValue(type, chunk.mid(p + 8, valueLength), Jet3);
                    if (!value.isNull())
                        block.insert(names.at(nameIndex), value);
                }
                p += entryLength;
            }
        }
        pos += chunkLength;
    }
    return result;
}

// The largest long value of properties read: far above what any object's properties take.
constexpr quint32 MaxPropertiesLength = 16 * 1024 * 1024;

// The long value of a row's column just fetched (the column's place in the page the library
// keeps), its page chain followed once and no further than the length it declares.
QByteArray ReadLongValue(MdbHandle *Handle, const MdbColumn &Column, const QString &FileName, const QString &Object)
{
    const auto damaged = [&] {
        return Damaged(FileName, QStringLiteral("the properties of '%1' cannot be read.").arg(Object));
    };
    if (Column.cur_value_len < MDB_MEMO_OVERHEAD)
        return QByteArray();
    if (Column.cur_value_start < 0 || Column.cur_value_start + Column.cur_value_len > Handle->fmt->pg_size)
        throw damaged();
    const unsigned char *header = Handle->pg_buf + Column.cur_value_start;
    const quint32 word = Int32At(header, 0);
    const quint32 declared = word & 0x3FFFFFFF;
    if (declared > MaxPropertiesLength)
        throw damaged();
    if (word & 0x80000000) {
        // Stored in the row itself.
        return QByteArray(reinterpret_cast<const char *>(header) + MDB_MEMO_OVERHEAD,
                          Column.cur_value_len - MDB_MEMO_OVERHEAD).left(declared);
    }
    quint32 pageRow = Int32At(header, 4);
    const bool singlePage = (word & 0x40000000) != 0;
    if (!singlePage && (word & 0xF0000000) != 0)
        throw damaged();
    QByteArray result;
    QList<quint32> visited;
    while (pageRow != 0) {
        if (visited.contains(pageRow) || static_cast<quint32>(result.size()) > declared)
            throw damaged();
        visited.append(pageRow);
        void *buffer = nullptr;
        int start = 0;
        size_t length = 0;
        if (mdb_find_pg_row(Handle, static_cast<int>(pageRow), &buffer, &start, &length) != 0)
            throw damaged();
        const char *row = static_cast<const char *>(buffer) + start;
        if (singlePage) {
            result.append(row, static_cast<qsizetype>(length));
            break;
        }
        if (length < 4)
            throw damaged();
        pageRow = Int32At(row, 0);
        result.append(row + 4, static_cast<qsizetype>(length - 4));
    }
    if (static_cast<quint32>(result.size()) < declared)
        throw damaged();
    return result.left(declared);
}

// One object of the catalogue table.
struct TCatalogueObject
{
    QString Name;
    int Type = 0;               // the library's object types (MDB_TABLE, MDB_QUERY, ...)
    quint32 Flags = 0;
    unsigned long Page = 0;
    TPropertyBlocks Properties;
};

// The catalogue table "MSysObjects" is the table whose definition lies on page 2.
QList<TCatalogueObject> ReadCatalogueObjects(MdbHandle *Handle, const QString &FileName)
{
    const bool jet3 = Handle->f->jet_version == MDB_VER_JET3;
    MdbCatalogEntry catalogue;
    memset(&catalogue, 0, sizeof catalogue);
    catalogue.mdb = Handle;
    catalogue.object_type = MDB_TABLE;
    catalogue.table_pg = 2;
    snprintf(catalogue.object_name, sizeof catalogue.object_name, "%s", "MSysObjects");
    TTable table = ReadTableDefinition(catalogue);
    if (!table)
        throw Damaged(FileName, QStringLiteral("its catalogue cannot be read."));
    const QStringList names{"Id", "Name", "Type", "Flags"};
    QList<QByteArray> buffers;
    for (const QString &name : names) {
        buffers.append(QByteArray(static_cast<qsizetype>(Handle->bind_size) + 1, '\0'));
        QByteArray column = name.toLatin1();
        if (mdb_bind_column_by_name(table.get(), column.data(), buffers.last().data(), nullptr) == -1)
            throw Damaged(FileName, QStringLiteral("its catalogue has no column '%1'.").arg(name));
    }
    // The properties are read from the column's place in the page, not through a binding.
    const MdbColumn *properties = nullptr;
    for (unsigned int i = 0; i < table->columns->len; ++i) {
        const auto *column = static_cast<const MdbColumn *>(g_ptr_array_index(table->columns, i));
        if (strcmp(column->name, "LvProp") == 0)
            properties = column;
    }
    if (!properties)
        throw Damaged(FileName, QStringLiteral("its catalogue has no column 'LvProp'."));

    QList<TCatalogueObject> result;
    mdb_rewind_table(table.get());
    while (mdb_fetch_row(table.get())) {
        TCatalogueObject object;
        object.Name = QString::fromUtf8(buffers.at(1).constData());
        object.Type = static_cast<int>(strtol(buffers.at(2).constData(), nullptr, 10) & 0x7F);
        object.Page = static_cast<unsigned long>(strtoul(buffers.at(0).constData(), nullptr, 10) & 0x00FFFFFF);
        object.Flags = static_cast<quint32>(strtoll(buffers.at(3).constData(), nullptr, 10));
        object.Properties = ParseProperties(ReadLongValue(Handle, *properties, FileName, object.Name), jet3, FileName,
                                            object.Name);
        result.append(object);
    }
    // Rows lost to a cut-off file are missing here, while the definition still counts them.
    if (result.isEmpty() || result.size() < static_cast<qsizetype>(table->num_rows))
        throw Damaged(FileName, QStringLiteral("its catalogue holds fewer objects than its definition says."));
    return result;
}

MdbCatalogEntry EntryOf(MdbHandle *Handle, const TCatalogueObject &Object)
{
    MdbCatalogEntry entry;
    memset(&entry, 0, sizeof entry);
    entry.mdb = Handle;
    entry.object_type = Object.Type;
    entry.table_pg = Object.Page;
    entry.flags = static_cast<int>(Object.Flags);
    const QByteArray name = Object.Name.toUtf8();
    snprintf(entry.object_name, sizeof entry.object_name, "%s", name.constData());
    return entry;
}

// The catalogue entry flags that mark the engine's own tables and Access's.
constexpr quint32 SystemObjectFlag = 0x80000000u;
constexpr quint32 AccessObjectFlag = 0x00000002u;

QString TableTypeOf(const TCatalogueObject &Object)
{
    if (Object.Flags & SystemObjectFlag)
        return QStringLiteral("SYSTEM TABLE");
    if (Object.Flags & AccessObjectFlag)
        return QStringLiteral("ACCESS TABLE");
    return QStringLiteral("TABLE");
}

// Every row of a table of texts and numbers, for the columns named (NULL gives a null text).
QList<QStringList> ReadRows(MdbHandle *Handle, const TCatalogueObject &Object, const QStringList &Columns,
                            const QString &FileName)
{
    MdbCatalogEntry entry = EntryOf(Handle, Object);
    TTable table = ReadTableDefinition(entry);
    if (!table)
        throw Damaged(FileName, QStringLiteral("the table '%1' cannot be read.").arg(Object.Name));
    QList<QByteArray> buffers;
    QList<int> lengths(Columns.size(), 0);
    for (int i = 0; i < Columns.size(); ++i) {
        buffers.append(QByteArray(static_cast<qsizetype>(Handle->bind_size) + 1, '\0'));
        QByteArray name = Columns.at(i).toUtf8();
        if (mdb_bind_column_by_name(table.get(), name.data(), buffers[i].data(), &lengths[i]) == -1)
            throw Damaged(FileName, QStringLiteral("the table '%1' has no column '%2'.").arg(Object.Name, Columns.at(i)));
    }
    QList<QStringList> rows;
    mdb_rewind_table(table.get());
    while (mdb_fetch_row(table.get())) {
        QStringList row;
        for (int i = 0; i < Columns.size(); ++i)
            row.append(lengths.at(i) > 0 ? QString::fromUtf8(buffers.at(i).constData()) : QString());
        rows.append(row);
    }
    if (rows.size() < static_cast<qsizetype>(table->num_rows))
        throw Damaged(FileName, QStringLiteral("the table '%1' holds fewer rows than its definition says.").arg(Object.Name));
    return rows;
}

} // namespace

TMSAccessFile::TMSAccessFile(const QString &FileName)
{
    const QFileInfo info(FileName);
    if (!info.exists())
        throw EQVRException(QStringLiteral("Could not find file '%1'.").arg(FileName));
    if (info.isDir())
        throw EQVRException(QStringLiteral("'%1' is a folder, not an MS Access database file.").arg(FileName));
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EQVRException(QStringLiteral("The file '%1' cannot be opened: %2.").arg(FileName, file.errorString()));
    const QByteArray firstBytes = file.read(HeaderBytes);
    if (file.error() != QFileDevice::NoError)
        throw EQVRException(QStringLiteral("The file '%1' cannot be read: %2.").arg(FileName, file.errorString()));
    CheckImage(firstBytes, file.size(), FileName);
    file.close();
    THandle handle(mdb_open(QFile::encodeName(FileName).constData(), MDB_NOFLAGS));
    if (!handle)
        throw Damaged(FileName, QStringLiteral("its header cannot be read."));
    ReadCatalogue(handle.get(), FileName);
}

TMSAccessFile::TMSAccessFile(const QByteArray &Image, const QString &Name)
{
    CheckImage(Image, Image.size(), Name);
    // The stream the library reads through only reads.
    THandle handle(mdb_open_buffer(const_cast<char *>(Image.constData()), static_cast<size_t>(Image.size()), MDB_NOFLAGS));
    if (!handle)
        throw Damaged(Name, QStringLiteral("its header cannot be read."));
    ReadCatalogue(handle.get(), Name);
}

void TMSAccessFile::CheckImage(const QByteArray &FirstBytes, qint64 Size, const QString &Name)
{
    if (Size == 0)
        throw EQVRException(QStringLiteral("The file '%1' is empty: it is no MS Access database.").arg(Name));
    FHeader = ReadMSAccessHeader(FirstBytes, Name);
    if (FHeader.Encrypted)
        throw EQVRException(QStringLiteral("The file '%1' is encrypted with its database password; encrypted Access 2007 "
                                           "and later files cannot be read on this platform.")
                                .arg(Name));
    // A file is made of whole pages, and pages 0 to 2 (header, page map, catalogue) come first.
    if (Size % FHeader.PageSize != 0 || Size < 3 * FHeader.PageSize)
        throw Damaged(Name, QStringLiteral("its length is no whole number of pages."));
}

void TMSAccessFile::ReadCatalogue(void *Handle, const QString &Name)
{
    MdbHandle *handle = static_cast<MdbHandle *>(Handle);
    const QList<TCatalogueObject> objects = ReadCatalogueObjects(handle, Name);

    const TCatalogueObject *relationships = nullptr;
    for (const TCatalogueObject &object : objects) {
        TMSAccessTableInfo info;
        info.Name = object.Name;
        if (object.Type == MDB_LINKED_TABLE) {
            info.TableType = QStringLiteral("LINK");
            FTables.append(info);
            continue;
        }
        // Saved select queries (flags 0) are the views; hidden ones start with "~".
        if (object.Type == MDB_QUERY) {
            if (object.Flags == 0 && !object.Name.startsWith(QLatin1Char('~'))) {
                info.TableType = QStringLiteral("VIEW");
                FTables.append(info);
            }
            continue;
        }
        if (object.Type != MDB_TABLE)
            continue;
        info.TableType = TableTypeOf(object);
        if (info.TableType == QLatin1String("SYSTEM TABLE")) {
            if (object.Name == QLatin1String("MSysRelationships"))
                relationships = &object;
            FTables.append(info);
            continue;
        }
        MdbCatalogEntry entry = EntryOf(handle, object);
        TTable table = ReadTableDefinition(entry);
        // The library's index reader returns nothing either way; it leaves no list on failure.
        if (table)
            mdb_read_indices(table.get());
        if (!table || !table->columns || !table->indices)
            throw Damaged(Name, QStringLiteral("the definition of the table '%1' cannot be read.").arg(object.Name));
        info.Properties = object.Properties.value(QString());
        for (unsigned int c = 0; c < table->columns->len; ++c) {
            const auto *column = static_cast<const MdbColumn *>(g_ptr_array_index(table->columns, c));
            TMSAccessColumnInfo columnInfo;
            columnInfo.Name = FromLibrary(column->name);
            columnInfo.Type = column->col_type;
            columnInfo.Size = column->col_size;
            columnInfo.Precision = column->col_prec;
            columnInfo.Scale = column->col_scale;
            columnInfo.AutoNumber = column->is_long_auto != 0;
            columnInfo.AutoGUID = column->is_uuid_auto != 0;
            columnInfo.Properties = object.Properties.value(columnInfo.Name);
            info.Columns.append(columnInfo);
        }
        for (unsigned int x = 0; x < table->indices->len; ++x) {
            const auto *index = static_cast<const MdbIndex *>(g_ptr_array_index(table->indices, x));
            TMSAccessIndexInfo indexInfo;
            indexInfo.Name = FromLibrary(index->name);
            indexInfo.Kind = index->index_type;
            indexInfo.Flags = index->flags;
            for (unsigned int k = 0; k < index->num_keys && k < MDB_MAX_IDX_COLS; ++k) {
                const int number = index->key_col_num[k];
                if (number < 1 || number > info.Columns.size())
                    throw Damaged(Name, QStringLiteral("the index '%1' of the table '%2' names no column of it.")
                                            .arg(indexInfo.Name, object.Name));
                indexInfo.Columns.append(qMakePair(info.Columns.at(number - 1).Name, index->key_col_order[k] == MDB_DESC));
            }
            info.Indexes.append(indexInfo);
        }
        FTables.append(info);
    }

    if (relationships) {
        const QList<QStringList> rows =
            ReadRows(handle, *relationships, {"szRelationship", "grbit", "icolumn", "szObject", "szColumn", "szReferencedObject",
                                     "szReferencedColumn"},
                     Name);
        // One row per key column; the column's place in the key is its icolumn.
        QList<QList<QPair<int, QPair<QString, QString>>>> keyColumns;
        for (const QStringList &row : rows) {
            int found = -1;
            for (int r = 0; r < FRelations.size(); ++r)
                if (FRelations.at(r).Name == row.at(0) && FRelations.at(r).ForeignTable == row.at(3))
                    found = r;
            if (found < 0) {
                TMSAccessRelationInfo relation;
                relation.Name = row.at(0);
                relation.Flags = static_cast<quint32>(row.at(1).toLongLong());
                relation.ForeignTable = row.at(3);
                relation.PrimaryTable = row.at(5);
                FRelations.append(relation);
                keyColumns.append(QList<QPair<int, QPair<QString, QString>>>());
                found = FRelations.size() - 1;
            }
            keyColumns[found].append(qMakePair(row.at(2).toInt(), qMakePair(row.at(4), row.at(6))));
        }
        for (int r = 0; r < FRelations.size(); ++r) {
            std::stable_sort(keyColumns[r].begin(), keyColumns[r].end(),
                             [](const auto &A, const auto &B) { return A.first < B.first; });
            for (const auto &column : keyColumns.at(r))
                FRelations[r].Columns.append(column.second);
        }
    }

    // The index Access makes on the referencing side of an enforced relationship is a logical
    // index of its own, named as the relationship, over the relationship's columns; the one it
    // makes on the referenced side shares the primary key and is left out, as the providers do.
    for (TMSAccessTableInfo &table : FTables) {
        QList<TMSAccessIndexInfo> kept;
        for (TMSAccessIndexInfo index : table.Indexes) {
            if (index.Kind == TMSAccessIndexInfo::Foreign) {
                index.Columns.clear();
                bool backsRelation = false;
                for (const TMSAccessRelationInfo &relation : std::as_const(FRelations))
                    if (SameTextView(relation.Name, index.Name) && SameTextView(relation.ForeignTable, table.Name)) {
                        backsRelation = true;
                        for (const auto &column : relation.Columns)
                            index.Columns.append(qMakePair(column.first, false));
                    }
                if (!backsRelation)
                    continue;
            }
            kept.append(index);
        }
        table.Indexes = kept;
    }
}

bool TMSAccessFile::PasswordMatches(const QString &Password) const
{
    return FHeader.Password.isEmpty() || Password == FHeader.Password;
}

const TMSAccessTableInfo *TMSAccessFile::FindTable(const QString &Name) const
{
    for (const TMSAccessTableInfo &table : FTables)
        if (SameTextView(table.Name, Name))
            return &table;
    return nullptr;
}
