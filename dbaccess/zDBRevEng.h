#pragma once

// What catalogue reading and every driver's catalogue section share: the result columns every
// query returns its values under, the option keys that switch steps off, the filling of a query
// text's placeholders, the table a driver keeps its catalogue texts in, and the readers of a row
// of either query kind (the driver's TDBQuery or a native query the driver runs itself).

#include <QHash>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <span>
#include <utility>

#include "zQVRException.h"

class TDBQuery;
class TNativeQuery;
class TQVRAttribute;
class TQVRCodeObject;
class TQVRDataDictionary;
class TQVRDatabaseObjectsList;
class TQVREntity;
class TQVRNamedObject;
class TQVRRelationship;
class TQVRSequence;
enum class TSQLDialect : quint8;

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
    // "%s", "%tablename" and "%schemaobject" are known only where a table (or another named
    // object) is being read; elsewhere they raise.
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
// schema of the connection, "%s" and "%tablename" the table's name and "%%" stands for "%". A
// value is written through Quote when it stands inside '...', "..." or `...`; outside quotes only
// a plain name may stand, any other raises. What is put in is never read again, so a "%" or a
// quote in a name cannot change the text around it. Any other "%" is text inside quotes (a LIKE
// pattern such as 'sqlite_%') and raises outside them.
QString FormatSQL(const QString &Text, const TSQLValues &Values, const TQuoteValue &Quote);

// Only "%schemaname" filled, every other character as it stands (the texts that are run as
// they are).
QString FillSchemaName(const QString &Text, const QString &SchemaName, const TQuoteValue &Quote,
                       bool BackslashEscapes = false);

// One catalogue text of a driver. A driver keeps all its texts in one table at the top of its
// unit, the query kinds of TDBConnection::GetRevEngSQL and the kinds of its own code alike. A
// kind whose text differs between versions of the system, or with a schema given, has a row per
// Variant; an empty Variant stands for every one.
struct TCatalogueText
{
    int Kind;
    const char *Variant;
    const char *Text;
};

// The text of the first row of the kind whose variant is empty or one of Variants; empty when
// the table has none.
QString CatalogueText(std::span<const TCatalogueText> Table, int Kind, const QStringList &Variants = {});

// A row of a catalogue query, of either query kind. A column the query does not return, or a
// NULL, reads as an empty text, 0 or false.
class TRevEngRow
{
public:
    TRevEngRow(TDBQuery &Query) : FQuery(&Query) {}
    TRevEngRow(TNativeQuery &Query) : FNative(&Query) {}

    // False when the query returns no such column or its value is NULL.
    bool HasValue(const QString &Name) const;
    // The column's text as the query gives it: empty when missing or NULL.
    QString Text(const QString &Name) const;

private:
    TDBQuery *FQuery = nullptr;
    TNativeQuery *FNative = nullptr;
};

bool HasValue(TRevEngRow Row, const QString &Name);
QString Text(TRevEngRow Row, const QString &Name);
// A whole number, written as the systems hand them over ("10", " 10 ", "-3", "10.0"); Default
// for a missing, NULL or blank value. Any other text raises.
qint32 Integer(TRevEngRow Row, const QString &Name, qint32 Default = 0);
// True for "1", "Y", "YES", "T" and "TRUE" in any letter case, blanks around them ignored.
bool Flag(TRevEngRow Row, const QString &Name);
bool IsFlagText(const QString &Text);

// Schema "." name, or the name alone without a schema.
QString QualifiedName(const QString &Schema, const QString &Name);
// The entity's attribute of that name (letter case ignored); none when it has none.
TQVRAttribute *FindAttribute(const TQVREntity *Entity, const QString &Name);
// The data dictionary the object belongs to; none for an object outside one.
TQVRDataDictionary *DictionaryOf(const TQVRNamedObject *Obj);
// The relationship of that name whose child is the entity: two tables may each have a foreign
// key of the same name.
TQVRRelationship *FindRelationship(const TQVRDataDictionary *Dictionary, const TQVREntity *Child,
                                   const QString &Name);

// The relationships of a dictionary by their child and name (letter case folded as names are
// compared), made once for a reading: a search of the whole model for every foreign key would
// make a reading grow with the square of the keys.
class TRelationshipIndex
{
public:
    explicit TRelationshipIndex(const TQVRDataDictionary *Dictionary);
    // The relationship of that name whose child is the entity; the first one made when there
    // are several; none when there is none.
    TQVRRelationship *Find(const TQVREntity *Child, const QString &Name) const;
    // A relationship made while reading, found from now on by the name it was read under.
    void Add(TQVRRelationship *Relationship, const QString &Name);

private:
    QHash<std::pair<const TQVREntity *, QString>, TQVRRelationship *> FItems;
};

// The tables of a dictionary by the schema and name a catalogue row gives, each looked up once:
// the passes that read a whole database at once ask for a row's table with every row.
class TTableIndex
{
public:
    explicit TTableIndex(const TQVRDataDictionary *Dictionary);
    ~TTableIndex();
    TTableIndex(const TTableIndex &) = delete;
    TTableIndex &operator=(const TTableIndex &) = delete;

    // The table of that schema and name, letter case and quotes aside. Without a schema, and
    // with FallBackToName when the schema has no such table, the first table of the name in any
    // schema; none when there is none.
    TQVREntity *Find(const QString &Schema, const QString &Name, bool FallBackToName = false);

private:
    std::unique_ptr<TQVRDatabaseObjectsList> FEntities;
    QHash<QStringList, TQVREntity *> FFound;
};

// A piece of code as a catalogue row gives it, one leading tab taken from every line and the
// trailing blanks and control characters from every line's end. The lines are those of the
// code: the text of a literal or a quoted name (read by the dialect) stays as it is, its line
// breaks and what stands around them included.
QString CodePiece(const QString &Body, TSQLDialect Dialect);

// Takes the CREATE text of a view, a procedure or a trigger as a catalogue keeps it, which names
// the object (and, for a trigger, its table) as they were named when it was made: the name after
// "CREATE ... VIEW", "CREATE ... PROCEDURE" (PROC, FUNCTION) or "CREATE ... TRIGGER" (and IF NOT
// EXISTS) becomes the object's name placeholder and, for a trigger, the last part of the table's
// name after its ON becomes "%quotedsimpletablename%", so that the filler makes the object under
// the name the model gives it, on its table's name in the model (TCodeForm::TextWithName). A text
// that does not read so, or that holds such a placeholder's text before the place it would take,
// is kept as plain text.
// A trigger whose name cannot take its table's schema (PostgreSQL) names itself by
// "%quotedsimpletriggername%" (SimpleTriggerName) rather than "%triggername%".
void SetNamedReadCode(TQVRCodeObject *Object, const QString &Code, TSQLDialect Dialect, bool SimpleTriggerName = false);

// Raised when a logged error stops reading (ContinueOnError off): it passes every step's catch,
// so the one failure is logged once.
class ERevEngStopped : public EQVRException
{
public:
    using EQVRException::EQVRException;
};

} // namespace RevEng
