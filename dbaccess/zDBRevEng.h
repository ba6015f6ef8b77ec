#pragma once

// Names shared by catalogue reading and the drivers' catalogue queries: the result columns every
// query returns its values under, the option keys that switch steps off, and the filling of a
// query text's placeholders.

#include <QString>

#include <functional>

namespace RevEng {

// Result columns
inline const QString RE_TABLENAME = QStringLiteral("RE_TABLENAME");
inline const QString RE_SCHEMANAME = QStringLiteral("RE_SCHEMANAME");
inline const QString RE_COMMENT = QStringLiteral("RE_COMMENT");
inline const QString RE_COLUMNNAME = QStringLiteral("RE_COLUMNNAME");
inline const QString RE_DATATYPE = QStringLiteral("RE_DATATYPE");
inline const QString RE_LENGTH = QStringLiteral("RE_LENGTH");
inline const QString RE_CHAR_LENGTH = QStringLiteral("RE_CHAR_LENGTH");
inline const QString RE_PRECISION = QStringLiteral("RE_PRECISION");
inline const QString RE_SCALE = QStringLiteral("RE_SCALE");
inline const QString RE_REQUIRED = QStringLiteral("RE_REQUIRED");
inline const QString RE_NOTREQUIRED = QStringLiteral("RE_NOTREQUIRED");
inline const QString RE_NULLCONNAME = QStringLiteral("RE_NULLCONNAME");
inline const QString RE_DEFAULTVALUE = QStringLiteral("RE_DEFAULTVALUE");
inline const QString RE_DEFAULTCONNAME = QStringLiteral("RE_DEFAULTCONNAME");
inline const QString RE_ISCOMPUTED = QStringLiteral("RE_ISCOMPUTED");
inline const QString RE_SEED = QStringLiteral("RE_SEED");
inline const QString RE_INCREMENT = QStringLiteral("RE_INCREMENT");
inline const QString RE_COLLATION = QStringLiteral("RE_COLLATION");
inline const QString RE_CHARACTERSET = QStringLiteral("RE_CHARACTERSET");
inline const QString RE_AUTONUMBER = QStringLiteral("RE_AUTONUMBER");
inline const QString RE_SCRIPTDATATYPE = QStringLiteral("RE_SCRIPTDATATYPE");
inline const QString RE_COLUMNOPTIONS = QStringLiteral("RE_COLUMNOPTIONS");
inline const QString RE_CONNAME = QStringLiteral("RE_CONNAME");
inline const QString RE_CONSTRAINT = QStringLiteral("RE_CONSTRAINT");
inline const QString RE_TRIGGERNAME = QStringLiteral("RE_TRIGGERNAME");
inline const QString RE_BODY = QStringLiteral("RE_BODY");
inline const QString RE_INDEXNAME = QStringLiteral("RE_INDEXNAME");
inline const QString RE_CLUSTERING = QStringLiteral("RE_CLUSTERING");
inline const QString RE_SORTOPTION = QStringLiteral("RE_SORTOPTION");
inline const QString RE_INDEXTYPE = QStringLiteral("RE_INDEXTYPE");
inline const QString RE_INDEXOPTIONS = QStringLiteral("RE_INDEXOPTIONS");
inline const QString RE_VIEWNAME = QStringLiteral("RE_VIEWNAME");
inline const QString RE_PROCNAME = QStringLiteral("RE_PROCNAME");
inline const QString RE_DOMAINNAME = QStringLiteral("RE_DOMAINNAME");
inline const QString RE_CHECKCONSTRAINT = QStringLiteral("RE_CHECKCONSTRAINT");
inline const QString RE_SEQUENCENAME = QStringLiteral("RE_SEQUENCENAME");
inline const QString RE_PARENTSCHEMA = QStringLiteral("RE_PARENTSCHEMA");
inline const QString RE_PARENT = QStringLiteral("RE_PARENT");
inline const QString RE_PARENTCOLUMN = QStringLiteral("RE_PARENTCOLUMN");
inline const QString RE_CHILDSCHEMA = QStringLiteral("RE_CHILDSCHEMA");
inline const QString RE_CHILD = QStringLiteral("RE_CHILD");
inline const QString RE_CHILDCOLUMN = QStringLiteral("RE_CHILDCOLUMN");
inline const QString RE_UPDATERULE = QStringLiteral("RE_UPDATERULE");
inline const QString RE_DELETERULE = QStringLiteral("RE_DELETERULE");

// Option keys of TDBConnection::Options
inline const QString RevEngIndexes = QStringLiteral("RevEngIndexes");
inline const QString RevEngUniqueConstraints = QStringLiteral("RevEngUniqueConstraints");
inline const QString RevEngTriggers = QStringLiteral("RevEngTriggers");
inline const QString RevEngCheckConstraints = QStringLiteral("RevEngCheckConstraints");
inline const QString RevEngRelationships = QStringLiteral("RevEngRelationships");
inline const QString RevEngProcedures = QStringLiteral("RevEngProcedures");
inline const QString RevEngViews = QStringLiteral("RevEngViews");

// The values a catalogue text's placeholders take.
struct TSQLValues
{
    // "%s" and "%schemaobject" are known only where a table is being read; elsewhere they raise.
    bool HasTable = false;
    QString TableName;
    QString TableSchema;
    QString SchemaName;
    // The system reads a backslash inside a string as an escape (the definition's
    // BACKSLASHESCAPES): the character after it stays inside the string.
    bool BackslashEscapes = false;
};

// How a value is written between the quote character it stands between.
using TQuoteValue = std::function<QString(const QString &Value, QChar Quote)>;

// Fills a catalogue text in one pass: "%schemaobject" takes the table's schema, "%schemaname" the
// schema of the connection, "%s" the table's name and "%%" stands for "%". A value is written
// through Quote when it stands inside '...', "..." or `...`; outside quotes only a plain name may
// stand, any other raises. What is put in is never read again, so a "%" or a quote in a name
// cannot change the text around it. Any other "%" raises.
QString FormatSQL(const QString &Text, const TSQLValues &Values, const TQuoteValue &Quote);

// Only "%schemaname" filled, every other character as it stands (the texts that are run as
// they are).
QString FillSchemaName(const QString &Text, const QString &SchemaName, const TQuoteValue &Quote,
                       bool BackslashEscapes = false);

} // namespace RevEng
