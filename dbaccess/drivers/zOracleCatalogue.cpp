// Catalogue reading of the Oracle driver. The frame reads the tables and their columns; keys,
// checks, unique constraints, indexes and triggers are read for all tables at once, one
// statement each, and so are the storage options of the tables. Everything comes from the ALL_
// dictionary views, except the storage options (DBA_TABLES, DBA_CLU_COLUMNS). A given owner
// (SCHEMANAME) limits the reading to that schema; without one every schema but the system's is
// read.

#include "zOracleServerDriver.h"

#include <QRegularExpression>

#include <limits>

#include "zAttribute.h"
#include "zConstraint.h"
#include "zDBQuery.h"
#include "zDataDictionary.h"
#include "zDatabaseSettings.h"
#include "zDatatype.h"
#include "zDomain.h"
#include "zEntity.h"
#include "zIndex.h"
#include "zParseScript.h"
#include "zProcedure.h"
#include "zQVRException.h"
#include "zSequence.h"
#include "zSettingsList.h"
#include "zStringUtils.h"
#include "zTrigger.h"
#include "zView.h"

using namespace RevEng;

namespace {

// The variant of a text when an owner is given.
const char *const WithOwner = "owner";

#define ORA_EXCLUDED                                                                                              \
    "('CTXSYS', 'DBSNMP', 'FLOWS_020100', 'MDSYS', 'SYS', 'OUTLN', 'ORDSYS', 'DSSYS', 'ORDPLUGINS', 'WKSYS', "   \
    "'WMSYS', 'CHANGEMANAGER', 'SYSTEM', 'XDB', 'TSMSYS', 'OLAPSYS', 'FLOWS_FILES')"

#define ORA_COLUMNS                                                                                               \
    "select col.column_name as re_columnname ,col.data_type as re_datatype ,col.data_length as re_length"        \
    " ,col.char_length as re_char_length ,col.data_precision as re_precision ,col.data_scale as re_scale"         \
    " ,col.nullable as re_notrequired ,col.column_id as re_pos ,col.data_default as re_defaultvalue"              \
    " ,col.character_set_name as re_characterset , c.COMMENTS as re_comment"                                      \
    " FROM ALL_TAB_COLUMNS col, ALL_COL_COMMENTS c"                                                              \
    " WHERE col.TABLE_NAME = '%s' AND col.TABLE_NAME = c.TABLE_NAME"                                             \
    " AND col.COLUMN_NAME = c.COLUMN_NAME AND col.OWNER = '%schemaobject'  AND col.OWNER = c.OWNER"

#define ORA_FK_SELECT                                                                                             \
    "SELECT pkc.OWNER as re_parentschema , pkc.TABLE_NAME as re_parent , pkacc.COLUMN_NAME as re_parentcolumn"   \
    " , fkc.OWNER as re_childschema , fkc.TABLE_NAME as re_child , fkacc.COLUMN_NAME as re_childcolumn"           \
    " , pkacc.POSITION as re_pos , fkc.DELETE_RULE as re_deleterule , fkc.constraint_name as re_conname"          \
    " , pkc.constraint_name as re_parentconname , fkc.deferrable as re_deferrable"                                \
    " FROM ALL_CONS_COLUMNS pkacc, ALL_CONS_COLUMNS fkacc, ALL_CONSTRAINTS pkc, ALL_CONSTRAINTS fkc WHERE"

#define ORA_PRIMARY_KEYS                                                                                          \
    "SELECT C.CONSTRAINT_NAME as re_conname, COLS.COLUMN_NAME as re_columnname, C.TABLE_NAME as re_tablename"     \
    " ,COLS.POSITION as re_pos, C.OWNER as re_schemaname FROM ALL_CONSTRAINTS C,ALL_CONS_COLUMNS COLS"           \
    " WHERE C.CONSTRAINT_TYPE = 'P' AND COLS.TABLE_NAME=C.TABLE_NAME AND"                                        \
    " COLS.CONSTRAINT_NAME=C.CONSTRAINT_NAME AND c.OWNER=COLS.OWNER"

#define ORA_CHECKS                                                                                                \
    "SELECT C.CONSTRAINT_NAME as re_conname,C.SEARCH_CONDITION as re_constraint,  C.TABLE_NAME as re_tablename,"  \
    " C.OWNER as re_schemaname  FROM ALL_CONSTRAINTS C WHERE C.CONSTRAINT_TYPE = 'C' "

#define ORA_UNIQUES                                                                                               \
    "SELECT C.CONSTRAINT_NAME as re_conname, COLS.COLUMN_NAME as re_columnname, COLS.POSITION as re_pos,"         \
    " C.TABLE_NAME as re_tablename, C.OWNER as re_schemaname  FROM ALL_CONSTRAINTS C,ALL_CONS_COLUMNS COLS"       \
    " WHERE C.CONSTRAINT_TYPE = 'U' AND COLS.TABLE_NAME=C.TABLE_NAME"                                            \
    " AND COLS.CONSTRAINT_NAME=C.CONSTRAINT_NAME AND c.OWNER= COLS.OWNER"

#define ORA_INDEXES                                                                                               \
    "SELECT IND.INDEX_NAME AS re_indexname,  IND.TABLE_OWNER AS re_schemaname,  COLS.COLUMN_NAME AS re_columnname," \
    "  COLS.DESCEND AS re_sortoption,  IND.UNIQUENESS AS re_indextype,  IND.TABLE_NAME as re_tablename, "        \
    " EXPS.COLUMN_EXPRESSION as re_expression  FROM ALL_INDEXES IND, ALL_IND_COLUMNS COLS, ALL_IND_EXPRESSIONS EXPS " \
    " WHERE IND.TABLE_OWNER NOT IN " ORA_EXCLUDED " AND IND.TABLE_NAME = COLS.TABLE_NAME "                        \
    " AND IND.TABLE_OWNER = COLS.TABLE_OWNER  AND IND.INDEX_NAME = COLS.INDEX_NAME "                              \
    " AND COLS.TABLE_NAME = EXPS.TABLE_NAME(+)  AND COLS.INDEX_NAME = EXPS.INDEX_NAME(+) "                        \
    " AND COLS.TABLE_OWNER = EXPS.TABLE_OWNER(+)  AND COLS.COLUMN_POSITION = EXPS.COLUMN_POSITION(+) "

#define ORA_TRIGGERS                                                                                              \
    "SELECT TRIGGER_NAME as re_triggername, table_OWNER as RE_SCHEMANAME, table_name as RE_TABLENAME "           \
    " FROM ALL_TRIGGERS "

#define ORA_REFERENCES                                                                                            \
    "SELECT fkc.OWNER AS re_childschema, fkc.TABLE_NAME AS re_child, fkc.CONSTRAINT_NAME AS re_conname,"        \
    " fkcol.COLUMN_NAME AS re_childcolumn, pkcol.COLUMN_NAME AS re_parentcolumn, fkcol.POSITION AS re_pos,"       \
    " ctc.DATA_TYPE AS re_childtype, ptc.DATA_TYPE AS re_parenttype FROM ALL_CONSTRAINTS fkc"                     \
    " JOIN ALL_CONSTRAINTS pkc ON pkc.OWNER = fkc.R_OWNER AND pkc.CONSTRAINT_NAME = fkc.R_CONSTRAINT_NAME"         \
    " JOIN ALL_CONS_COLUMNS fkcol ON fkcol.OWNER = fkc.OWNER AND fkcol.CONSTRAINT_NAME = fkc.CONSTRAINT_NAME"      \
    " JOIN ALL_CONS_COLUMNS pkcol ON pkcol.OWNER = pkc.OWNER AND pkcol.CONSTRAINT_NAME = pkc.CONSTRAINT_NAME"      \
    " AND pkcol.POSITION = fkcol.POSITION"                                                                         \
    " JOIN ALL_TAB_COLUMNS ctc ON ctc.OWNER = fkc.OWNER AND ctc.TABLE_NAME = fkc.TABLE_NAME"                       \
    " AND ctc.COLUMN_NAME = fkcol.COLUMN_NAME"                                                                     \
    " JOIN ALL_TAB_COLUMNS ptc ON ptc.OWNER = pkc.OWNER AND ptc.TABLE_NAME = pkc.TABLE_NAME"                       \
    " AND ptc.COLUMN_NAME = pkcol.COLUMN_NAME"                                                                     \
    " WHERE fkc.CONSTRAINT_TYPE = 'R' AND pkc.TABLE_NAME = '%s'"                                                  \
    " AND NOT (fkc.OWNER = pkc.OWNER AND fkc.TABLE_NAME = pkc.TABLE_NAME)"

#define ORA_REFERENCES_ORDER " ORDER BY fkc.OWNER, fkc.TABLE_NAME, fkc.CONSTRAINT_NAME, fkcol.POSITION"

#define ORA_REFERRING_NAMES                                                                                       \
    "SELECT fkc.CONSTRAINT_NAME AS fk_name, fkc.TABLE_NAME AS fk_table, fkc.OWNER AS fk_schema"                   \
    " FROM ALL_CONSTRAINTS fkc"                                                                                    \
    " JOIN ALL_CONSTRAINTS pkc ON pkc.OWNER = fkc.R_OWNER AND pkc.CONSTRAINT_NAME = fkc.R_CONSTRAINT_NAME"         \
    " WHERE fkc.CONSTRAINT_TYPE = 'R' AND NOT (fkc.OWNER = pkc.OWNER AND fkc.TABLE_NAME = pkc.TABLE_NAME)"

#define ORA_DEPENDENTS                                                                                            \
    "SELECT d.OWNER AS re_schemaname, d.NAME AS re_name, d.TYPE AS re_kind FROM ALL_DEPENDENCIES d"              \
    " WHERE d.REFERENCED_NAME = '%s' AND d.REFERENCED_TYPE = 'TABLE'"                                            \
    " AND NOT (d.TYPE = 'TRIGGER' AND EXISTS (SELECT 1 FROM ALL_TRIGGERS t WHERE t.OWNER = d.OWNER"               \
    " AND t.TRIGGER_NAME = d.NAME AND t.TABLE_OWNER = d.REFERENCED_OWNER AND t.TABLE_NAME = d.REFERENCED_NAME))"

#define ORA_DEPENDENTS_ORDER " ORDER BY d.TYPE, d.OWNER, d.NAME"

// The catalogue texts of the driver. Where the owner (SCHEMANAME) changes a text, the row of the
// variant "owner" comes first and serves when one is given; the row after it serves otherwise.
// Names and the owner are values of the statements, doubled inside their quotes by the filler.
const TCatalogueText KCatalogue[] = {
    {TDBConnection::rqTableNames, WithOwner,
     "SELECT owner as re_schemaname, table_name as re_tablename FROM all_tables WHERE owner='%schemaname'"},
    {TDBConnection::rqTableNames, "",
     "SELECT owner as re_schemaname, table_name as re_tablename FROM all_tables WHERE OWNER NOT IN " ORA_EXCLUDED},
    {TDBConnection::rqTables, WithOwner,
     "SELECT t.owner as re_schemaname, t.table_name as re_tablename, c.comments as re_comment"
     " FROM all_tables t, all_tab_comments c WHERE t.owner = c.owner AND t.table_name = c.table_name"
     " AND t.owner='%schemaname'"},
    {TDBConnection::rqTables, "",
     "SELECT t.owner as re_schemaname, t.table_name as re_tablename, c.comments as re_comment"
     " FROM all_tables t, all_tab_comments c"
     " WHERE t.owner = c.owner AND t.table_name = c.table_name AND t.OWNER NOT IN " ORA_EXCLUDED},
    {TDBConnection::rqColumns, WithOwner, ORA_COLUMNS " AND (col.OWNER='%schemaname') ORDER BY col.COLUMN_ID"},
    {TDBConnection::rqColumns, "", ORA_COLUMNS " ORDER BY col.COLUMN_ID"},
    {TDBConnection::rqViews, WithOwner,
     "SELECT VIEW_NAME AS re_viewname ,TEXT AS re_body, OWNER as RE_SCHEMANAME FROM ALL_VIEWS"
     " WHERE OWNER='%schemaname'"},
    {TDBConnection::rqViews, "",
     "SELECT VIEW_NAME AS re_viewname ,TEXT AS re_body, OWNER as RE_SCHEMANAME FROM ALL_VIEWS"
     " WHERE OWNER NOT IN " ORA_EXCLUDED},
    {TDBConnection::rqProcedures, WithOwner,
     "SELECT OWNER as re_schemaname,OBJECT_NAME as re_procname FROM ALL_OBJECTS WHERE OBJECT_TYPE='PROCEDURE'"
     " AND (OWNER='%schemaname')"},
    {TDBConnection::rqProcedures, "",
     "SELECT OWNER as re_schemaname,OBJECT_NAME as re_procname FROM ALL_OBJECTS WHERE OBJECT_TYPE='PROCEDURE'"
     " AND OWNER NOT IN " ORA_EXCLUDED},
    {TDBConnection::rqFunctions, WithOwner,
     "SELECT OWNER as re_schemaname,OBJECT_NAME as re_procname FROM ALL_OBJECTS WHERE OBJECT_TYPE='FUNCTION'"
     " AND (OWNER='%schemaname')"},
    {TDBConnection::rqFunctions, "",
     "SELECT OWNER as re_schemaname,OBJECT_NAME as re_procname FROM ALL_OBJECTS WHERE OBJECT_TYPE='FUNCTION'"
     " AND OWNER NOT IN " ORA_EXCLUDED},
    {TDBConnection::rqSequences, WithOwner,
     "SELECT SEQUENCE_OWNER RE_SCHEMANAME, SEQUENCE_NAME RE_SEQUENCENAME FROM ALL_SEQUENCES "
     " WHERE SEQUENCE_OWNER='%schemaname' "},
    {TDBConnection::rqSequences, "",
     "SELECT SEQUENCE_OWNER RE_SCHEMANAME, SEQUENCE_NAME RE_SEQUENCENAME FROM ALL_SEQUENCES "
     " WHERE SEQUENCE_OWNER NOT IN " ORA_EXCLUDED},
    // Only the parent side is filtered by the owner; without one no schema is left out.
    {TDBConnection::rqForeignKeys, WithOwner,
     ORA_FK_SELECT " pkacc.constraint_name = pkc.constraint_name AND pkacc.owner = pkc.owner"
                   " AND pkacc.owner = '%schemaname' AND pkacc.table_name = pkc.table_name"
                   " AND fkacc.constraint_name = fkc.constraint_name AND fkacc.owner = fkc.owner"
                   " AND fkacc.table_name = fkc.table_name AND pkacc.position = fkacc.position"
                   " AND pkc.constraint_name = fkc.r_constraint_name AND pkc.owner = fkc.r_owner"
                   " AND (pkc.constraint_type = 'U' or pkc.constraint_type = 'P') AND fkc.constraint_type = 'R'"
                   " ORDER BY pkacc.POSITION ASC"},
    {TDBConnection::rqForeignKeys, "",
     ORA_FK_SELECT " (pkc.constraint_type = 'U' OR pkc.constraint_type = 'P') AND fkc.constraint_type = 'R'"
                   " AND pkacc.constraint_name = pkc.constraint_name AND pkacc.owner = pkc.owner"
                   " AND pkacc.table_name = pkc.table_name AND fkacc.constraint_name = fkc.constraint_name"
                   " AND fkacc.owner = fkc.owner AND fkacc.table_name = fkc.table_name"
                   " AND pkacc.position = fkacc.position AND pkc.constraint_name = fkc.r_constraint_name"
                   " AND pkc.owner = fkc.r_owner ORDER BY pkacc.POSITION ASC"},
    {TOracleConnection::rqPrimaryKeyPass, WithOwner,
     ORA_PRIMARY_KEYS " AND COLS.OWNER='%schemaname'  ORDER BY C.TABLE_NAME, C.OWNER, COLS.POSITION ASC"},
    {TOracleConnection::rqPrimaryKeyPass, "", ORA_PRIMARY_KEYS " ORDER BY C.TABLE_NAME, C.OWNER, COLS.POSITION ASC"},
    {TOracleConnection::rqCheckPass, WithOwner, ORA_CHECKS " AND (OWNER='%schemaname')"},
    {TOracleConnection::rqCheckPass, "", ORA_CHECKS},
    {TOracleConnection::rqUniquePass, WithOwner, ORA_UNIQUES " AND COLS.OWNER='%schemaname'  ORDER BY COLS.POSITION ASC"},
    {TOracleConnection::rqUniquePass, "", ORA_UNIQUES " ORDER BY COLS.POSITION ASC"},
    {TOracleConnection::rqIndexPass, WithOwner,
     ORA_INDEXES " AND IND.TABLE_OWNER='%schemaname'  ORDER BY IND.INDEX_NAME, COLS.COLUMN_POSITION ASC "},
    {TOracleConnection::rqIndexPass, "", ORA_INDEXES " ORDER BY IND.INDEX_NAME, COLS.COLUMN_POSITION ASC "},
    {TOracleConnection::rqTriggerPass, WithOwner, ORA_TRIGGERS "WHERE OWNER = '%schemaname' "},
    {TOracleConnection::rqTriggerPass, "", ORA_TRIGGERS},
    {TOracleConnection::rqTableOptions, WithOwner,
     "SELECT * FROM DBA_TABLES WHERE OWNER='%schemaname'  ORDER BY TABLE_NAME, OWNER ASC"},
    {TOracleConnection::rqTableOptions, "", "SELECT * FROM DBA_TABLES ORDER BY TABLE_NAME, OWNER ASC"},
    // A table belongs to one cluster at most, of its own schema: its name and owner find it. The
    // variant "owner" serves a table with a schema.
    {TOracleConnection::rqClusterColumns, WithOwner,
     "SELECT * FROM dba_clu_columns WHERE TABLE_NAME = '%s'  AND OWNER = '%schemaobject'"},
    {TOracleConnection::rqClusterColumns, "", "SELECT * FROM dba_clu_columns WHERE TABLE_NAME = '%s' "},
    {TOracleConnection::rqSequenceSettings, WithOwner, "SELECT * FROM ALL_SEQUENCES WHERE SEQUENCE_OWNER='%schemaname'"},
    {TOracleConnection::rqSequenceSettings, "",
     "SELECT * FROM ALL_SEQUENCES WHERE SEQUENCE_OWNER NOT IN " ORA_EXCLUDED},
    {TOracleConnection::rqTriggerSource, WithOwner,
     "SELECT * FROM ALL_SOURCE WHERE NAME='%s' AND TYPE='TRIGGER' AND OWNER='%schemaobject' ORDER BY LINE ASC"},
    {TOracleConnection::rqTriggerSource, "", "SELECT * FROM ALL_SOURCE WHERE NAME='%s' AND TYPE='TRIGGER' ORDER BY LINE ASC"},
    {TOracleConnection::rqProcedureSource, WithOwner,
     "SELECT * FROM ALL_SOURCE WHERE NAME='%s' AND TYPE='PROCEDURE' AND OWNER='%schemaobject' ORDER BY LINE ASC"},
    {TOracleConnection::rqProcedureSource, "",
     "SELECT * FROM ALL_SOURCE WHERE NAME='%s' AND TYPE='PROCEDURE' ORDER BY LINE ASC"},
    {TOracleConnection::rqFunctionSource, WithOwner,
     "SELECT * FROM ALL_SOURCE WHERE NAME='%s' AND TYPE='FUNCTION' AND OWNER='%schemaobject' ORDER BY LINE ASC"},
    {TOracleConnection::rqFunctionSource, "",
     "SELECT * FROM ALL_SOURCE WHERE NAME='%s' AND TYPE='FUNCTION' ORDER BY LINE ASC"},
    // What a rebuild of one table asks before its first statement: the foreign keys of other
    // tables that point at it, a row per column pair with the types on both ends, and the
    // objects that use it besides its own triggers.
    {TOracleConnection::rqRebuildReferences, WithOwner,
     ORA_REFERENCES " AND pkc.OWNER = '%schemaobject'" ORA_REFERENCES_ORDER},
    {TOracleConnection::rqRebuildReferences, "",
     ORA_REFERENCES " AND pkc.OWNER = SYS_CONTEXT('USERENV', 'CURRENT_SCHEMA')" ORA_REFERENCES_ORDER},
    {TOracleConnection::rqRebuildDependents, WithOwner,
     ORA_DEPENDENTS " AND d.REFERENCED_OWNER = '%schemaobject'" ORA_DEPENDENTS_ORDER},
    {TOracleConnection::rqRebuildDependents, "",
     ORA_DEPENDENTS " AND d.REFERENCED_OWNER = SYS_CONTEXT('USERENV', 'CURRENT_SCHEMA')" ORA_DEPENDENTS_ORDER},
    {TOracleConnection::rqTriggerDisabled, "",
     "SELECT TRIGGER_NAME as re_triggername, table_OWNER as RE_SCHEMANAME,  table_name as RE_TABLENAME,"
     " status as RE_DISABLED FROM ALL_TRIGGERS  WHERE TRIGGER_NAME = '%s' "},
    // The names of a table's foreign keys, and of those of other tables that point at it, for the
    // comparison before a rebuild: the table by the parameter :table, of the owner :schema where
    // the table has one.
    {TOracleConnection::rqForeignKeyNames, WithOwner,
     "SELECT CONSTRAINT_NAME AS fk_name FROM ALL_CONSTRAINTS WHERE CONSTRAINT_TYPE = 'R' AND TABLE_NAME = :table"
     " AND OWNER = :schema"},
    {TOracleConnection::rqForeignKeyNames, "",
     "SELECT CONSTRAINT_NAME AS fk_name FROM ALL_CONSTRAINTS WHERE CONSTRAINT_TYPE = 'R' AND TABLE_NAME = :table"
     " AND OWNER = SYS_CONTEXT('USERENV', 'CURRENT_SCHEMA')"},
    {TOracleConnection::rqReferringForeignKeyNames, WithOwner,
     ORA_REFERRING_NAMES " AND pkc.TABLE_NAME = :table AND pkc.OWNER = :schema"},
    {TOracleConnection::rqReferringForeignKeyNames, "",
     ORA_REFERRING_NAMES " AND pkc.TABLE_NAME = :table AND pkc.OWNER = SYS_CONTEXT('USERENV', 'CURRENT_SCHEMA')"},
};

#undef ORA_EXCLUDED
#undef ORA_COLUMNS
#undef ORA_FK_SELECT
#undef ORA_PRIMARY_KEYS
#undef ORA_CHECKS
#undef ORA_UNIQUES
#undef ORA_INDEXES
#undef ORA_TRIGGERS
#undef ORA_REFERENCES
#undef ORA_REFERENCES_ORDER
#undef ORA_REFERRING_NAMES
#undef ORA_DEPENDENTS
#undef ORA_DEPENDENTS_ORDER

// The option that switches the reading of sequences off.
const QString RevEngSequencesKey = QStringLiteral("RevEngSequences");
const QString ReExpression = QStringLiteral("RE_EXPRESSION");
const QString ReDisabled = QStringLiteral("RE_DISABLED");

// The condition without one pair of parentheses that encloses all of it: "(A) AND (B)" keeps
// its own.
QString WithoutOuterParentheses(const QString &Condition)
{
    if (!Condition.startsWith(QLatin1Char('(')) || !Condition.endsWith(QLatin1Char(')')))
        return Condition;
    int depth = 0;
    QChar quote;
    for (qsizetype i = 0; i < Condition.size(); ++i) {
        const QChar c = Condition.at(i);
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"'))
            quote = c;
        else if (c == QLatin1Char('('))
            ++depth;
        else if (c == QLatin1Char(')') && --depth == 0 && i < Condition.size() - 1)
            return Condition;
    }
    return Condition.mid(1, Condition.size() - 2);
}

// A name as the dictionary writes it in a condition or an expression: between double quotes,
// a quote inside doubled; a name without quotes stays as it is.
QString UnquotedName(const QString &Text)
{
    const QString name = Text.trimmed();
    if (name.size() >= 2 && name.startsWith(QLatin1Char('"')) && name.endsWith(QLatin1Char('"')))
        return name.mid(1, name.size() - 2).replace(QStringLiteral("\"\""), QStringLiteral("\""));
    return name;
}

// A limit of a sequence as the model keeps it: whole numbers as their digits, however many
// (the default maximum has 28), never through a type that would overflow. A text that is no
// whole number is kept as the catalogue gives it.
QString SequenceLimit(const QString &Text)
{
    static const QRegularExpression whole(QStringLiteral("^([+-]?)0*(\\d+?)(?:\\.0*)?$"));
    const QString text = Text.trimmed();
    const QRegularExpressionMatch match = whole.match(text);
    if (!match.hasMatch())
        return text;
    const QString digits = match.captured(2);
    return (match.captured(1) == QLatin1String("-") && digits != QLatin1String("0") ? QStringLiteral("-") : QString())
           + digits;
}

// The text without its leading blanks and control characters.
QString TrimLeft(const QString &Text)
{
    qsizetype start = 0;
    while (start < Text.size() && Text.at(start).unicode() <= 32)
        ++start;
    return Text.mid(start);
}

// A whole number of the catalogue that the model keeps in 32 bits; raises when it does not fit.
qint32 ModelInteger(const QString &Text, const QString &What)
{
    const QString limit = SequenceLimit(Text);
    bool ok = false;
    const qlonglong value = limit.toLongLong(&ok);
    if (!ok || value < std::numeric_limits<qint32>::min() || value > std::numeric_limits<qint32>::max())
        throw EQVRException(QStringLiteral("The %1 %2 is beyond what the model holds.").arg(What, Text.trimmed()));
    return qint32(value);
}

// Whether the entity's primary key or one of its unique constraints bears the name.
bool IsConstraintIndex(const TQVREntity *Entity, const QString &Name)
{
    if (SameText(Entity->PKConstraint->GetName(), Name) && Entity->PKConstraint->AttributeIDs.Count() > 0)
        return true;
    for (TQVRNamedObject *object : *Entity->Constraints)
        if (auto *c = static_cast<TQVRConstraint *>(object); c->Type == ctUnique && SameText(c->GetName(), Name))
            return true;
    return false;
}

// The text of a kind in its variant for a table of a named owner, or in the one for the
// session's own schema.
QString OwnerText(int QueryKind, bool HasOwner)
{
    return CatalogueText(KCatalogue, QueryKind, HasOwner ? QStringList{QString::fromLatin1(WithOwner)} : QStringList());
}

} // namespace

QString TOracleConnection::ForeignKeyNamesSQL(const QString &Schema) const
{
    return OwnerText(rqForeignKeyNames, !Schema.isEmpty());
}

QString TOracleConnection::ReferringForeignKeyNamesSQL(const QString &Schema) const
{
    return OwnerText(rqReferringForeignKeyNames, !Schema.isEmpty());
}

QString TOracleConnection::CatalogueSQL(int QueryKind) const
{
    return OwnerText(QueryKind, !Params->GetValue(ParamSchemaName).isEmpty());
}

void TOracleConnection::ForEachTableCatalogueRow(int QueryKind, const TQVREntity *Table, const TRowReader &Each)
{
    ForEachRow(OwnerText(QueryKind, !Table->SchemaName.isEmpty()), CatalogueValues(Table), Each);
}

QString TOracleConnection::GetRevEngSQL(int QueryKind)
{
    switch (QueryKind) {
    // The passes over all tables take the place of the frame's per-table reading; Oracle
    // domains are not read.
    case rqPrimaryKeys:
    case rqUniqueConstraints:
    case rqCheckConstraints:
    case rqTriggers:
    case rqIndexes:
    case rqDomains:
        return QString();
    default:
        return CatalogueSQL(QueryKind);
    }
}

void TOracleConnection::RevEngTables(TQVRDataDictionary *Dictionary)
{
    TDBConnection::RevEngTables(Dictionary);
    TTableIndex tables(Dictionary);
    ReadPrimaryKeys(tables);
    if (RevEngOptionOn(RevEng::RevEngCheckConstraints))
        ReadCheckConstraints(tables);
    if (RevEngOptionOn(RevEng::RevEngUniqueConstraints))
        ReadUniqueConstraints(tables);
    if (RevEngOptionOn(RevEng::RevEngIndexes))
        ReadIndexes(tables);
    if (RevEngOptionOn(RevEng::RevEngTriggers))
        ReadTriggers(tables);
    ReadTableOptions(tables);
}

TQVRAttribute *TOracleConnection::AddColumnFromRow(TQVREntity *Entity, TRevEngRow Row)
{
    TQVRAttribute *attribute = TDBConnection::AddColumnFromRow(Entity, Row);
    const QString value = attribute->GetDefaultValue();
    qsizetype end = value.size();
    while (end > 0 && value.at(end - 1).unicode() <= 32)
        --end;
    if (end < value.size())
        attribute->SetDefaultValue(value.left(end));
    return attribute;
}

void TOracleConnection::ReadPrimaryKeys(TTableIndex &Tables)
{
    ForEachTableRow(CatalogueSQL(rqPrimaryKeyPass), Tables, QStringLiteral("Error while retrieving primary keys for tables. "),
                    QString(), false, [&](TQVREntity *Entity, TRevEngRow Row) {
                         Entity->PKConstraint->SetLiteralName(Text(Row, RE_CONNAME));
                         if (const TQVRAttribute *attribute = FindAttribute(Entity, Text(Row, RE_COLUMNNAME));
                             attribute && !Entity->PKConstraint->AttributeIDs.HasAttribute(attribute))
                             Entity->PKConstraint->AttributeIDs.AddAttribute(attribute);
                     });
}

void TOracleConnection::ReadCheckConstraints(TTableIndex &Tables)
{
    static const QString notNull = QStringLiteral("IS NOT NULL");
    ForEachTableRow(
        CatalogueSQL(rqCheckPass), Tables, QStringLiteral("Error while retrieving check constraints for tables. "),
        QStringLiteral("Error while retrieving check table constraint for table \"%1\". "), false,
        [&](TQVREntity *Entity, TRevEngRow Row) {
            const QString name = Text(Row, RE_CONNAME);
            const QString condition = WithoutOuterParentheses(Text(Row, RE_CONSTRAINT).trimmed());
            // The dictionary keeps a NOT NULL column as the check "COL" IS NOT NULL. Any other
            // condition ending so (A > 0 OR B IS NOT NULL) is a check of its own.
            if (EndsWithText(condition, notNull)) {
                const QString column = UnquotedName(condition.left(condition.size() - notNull.size()));
                if (TQVRAttribute *attribute = FindAttribute(Entity, column)) {
                    attribute->SetNotNull(true);
                    attribute->NotNullConstraint->SetLiteralName(name);
                    return;
                }
            }
            TQVRConstraint *constraint = Entity->AddConstraint(ctCheck, clTableConstraint);
            constraint->SetLiteralName(name);
            constraint->Value = condition;
            constraint->Comment = Text(Row, RE_COMMENT);
        });
}

void TOracleConnection::ReadUniqueConstraints(TTableIndex &Tables)
{
    ForEachTableRow(
        CatalogueSQL(rqUniquePass), Tables, QStringLiteral("Error while retrieving unique constraints for tables. "),
        QStringLiteral("Error while retrieving unique constraints for table \"%1\". "), false,
        [&](TQVREntity *Entity, TRevEngRow Row) {
            const QString name = Text(Row, RE_CONNAME);
            TQVRConstraint *constraint = nullptr;
            for (TQVRNamedObject *object : *Entity->Constraints)
                if (auto *c = static_cast<TQVRConstraint *>(object); c->Type == ctUnique && SameText(c->GetName(), name))
                    constraint = c;
            if (!constraint)
                constraint = Entity->AddConstraint(ctUnique, clTableConstraint);
            constraint->SetLiteralName(name);
            if (const TQVRAttribute *attribute = FindAttribute(Entity, Text(Row, RE_COLUMNNAME)))
                constraint->AttributeIDs.AddAttribute(attribute);
        });
}

void TOracleConnection::ReadIndexes(TTableIndex &Tables)
{
    const QStringList &types = DatabaseSettings->idxtypecodesList;
    const bool columnOrders = !DatabaseSettings->idxcolumnordercodesList.isEmpty();
    ForEachTableRow(
        CatalogueSQL(rqIndexPass), Tables, QStringLiteral("Error while retrieving indexes for tables. "),
        QStringLiteral("Error while retrieving index for table \"%1\". "), false, [&](TQVREntity *Entity, TRevEngRow Row) {
            const QString name = Text(Row, RE_INDEXNAME);
            // The index a primary key or unique constraint made under its own name comes with
            // the constraint; as an index of its own it would be made twice.
            if (IsConstraintIndex(Entity, name))
                return;
            auto *index = static_cast<TQVRIndex *>(Entity->Indexes->FindByName(name));
            if (!index) {
                index = static_cast<TQVRIndex *>(Entity->AddChild(&TQVRIndex::ClassInfo, true));
                index->SetLiteralName(name);
                Log(psInfo, index, QStringLiteral("Adding index \"%1.%2\".").arg(Entity->GetName(), name));
                for (const QString &type : types)
                    if (SameText(type, Text(Row, RE_INDEXTYPE)))
                        index->IndexType = type;
                index->Clustering = UpperCase(Text(Row, RE_CLUSTERING));
                index->SortOption = NormalizeIdentifier(Text(Row, RE_SORTOPTION));
            }
            // A descending column is kept as an expression of its quoted name, a function-based
            // one as its expression.
            const QString column = Text(Row, RE_COLUMNNAME);
            const QString expression = Text(Row, ReExpression);
            const TQVRAttribute *attribute = FindAttribute(Entity, column);
            if (!attribute && column.size() > 2)
                attribute = FindAttribute(Entity, column.mid(1, column.size() - 2));
            if (!attribute && expression.trimmed().startsWith(QLatin1Char('"')))
                attribute = FindAttribute(Entity, UnquotedName(expression));
            TQVRIndexColumn *added = attribute ? index->AddColumn(attribute) : index->AddColumn(nullptr, expression);
            if (columnOrders)
                added->SortOption = NormalizeIdentifier(Text(Row, RE_SORTOPTION));
        });
}

void TOracleConnection::ReadTriggers(TTableIndex &Tables)
{
    ForEachTableRow(
        CatalogueSQL(rqTriggerPass), Tables, QStringLiteral("Error while retrieving triggers for tables. "),
        QStringLiteral("Error while retrieving trigger for table \"%1\". "), false, [&](TQVREntity *Entity, TRevEngRow Row) {
            const QString name = Text(Row, RE_TRIGGERNAME);
            const QString body = RemoveLineIndent(Text(Row, RE_BODY));
            auto *trigger = static_cast<TQVRTrigger *>(Entity->Triggers->FindByName(name));
            if (trigger) {
                trigger->Code = trigger->GetCode() + QStringLiteral("\r\n") + body;
            } else {
                trigger = static_cast<TQVRTrigger *>(Entity->AddChild(&TQVRTrigger::ClassInfo, true));
                trigger->SetName(name);
                Log(psInfo, trigger, QStringLiteral("Adding trigger \"%1.%2\".").arg(Entity->GetName(), name));
                trigger->Code = body;
                trigger->Comment = Text(Row, RE_COMMENT);
            }
            // The source names the trigger and its table as they were named when it was made;
            // it is made under the model's names.
            SetNamedReadCode(trigger,
                             QStringLiteral("CREATE OR REPLACE ")
                                 + SourceText(name, QStringLiteral("TRIGGER"), Entity->SchemaName),
                             TSQLDialect::Oracle);
        });
}

void TOracleConnection::ReadTableOptions(TTableIndex &Tables)
{
    ForEachRowLogged(
        CatalogueSQL(rqTableOptions), CatalogueValues(), QStringLiteral("Error while retrieving table options. "),
        [&](TRevEngRow Row) {
            TQVREntity *entity = Tables.Find(Text(Row, QStringLiteral("OWNER")).trimmed(), Text(Row, QStringLiteral("TABLE_NAME")));
            if (!entity)
                return;
            QStringList lines;
            const auto add = [&](const char *Keyword, const char *Column) {
                if (HasValue(Row, QLatin1String(Column)))
                    lines.append(QLatin1String(Keyword) + Text(Row, QLatin1String(Column)));
            };
            const QString cluster = Text(Row, QStringLiteral("CLUSTER_NAME"));
            if (!HasValue(Row, QStringLiteral("CLUSTER_NAME"))) {
                add("PCTFREE ", "PCT_FREE");
                add("PCTUSED ", "PCT_USED");
                add("INITRANS ", "INI_TRANS");
                bool storage = false;
                for (const char *column : {"MIN_EXTENTS", "MAX_EXTENTS", "BUFFER_POOL", "INITIAL_EXTENT", "NEXT_EXTENT"})
                    storage = storage || HasValue(Row, QLatin1String(column));
                if (storage) {
                    lines.append(QStringLiteral("STORAGE ("));
                    add("    INITIAL ", "INITIAL_EXTENT");
                    add("    NEXT ", "NEXT_EXTENT");
                    add("    MINEXTENTS ", "MIN_EXTENTS");
                    add("    MAXEXTENTS ", "MAX_EXTENTS");
                    add("    PCTINCREASE ", "PCT_INCREASE");
                    add("    FREELISTS ", "FREELISTS");
                    add("    FREELIST GROUPS ", "FREELIST_GROUPS");
                    add("    BUFFER_POOL ", "BUFFER_POOL");
                    lines.append(QStringLiteral(") "));
                }
                add("TABLESPACE ", "TABLESPACE_NAME");
            } else {
                QStringList columns;
                ForEachTableCatalogueRow(rqClusterColumns, entity,
                                         [&](TRevEngRow Column) { columns.append(Text(Column, QStringLiteral("TAB_COLUMN_NAME"))); });
                if (!columns.isEmpty())
                    lines.append(QStringLiteral("CLUSTER %1(%2)").arg(cluster, columns.join(QLatin1Char(','))));
            }
            const auto is = [&](const char *Column, const char *Value) {
                return SameText(Text(Row, QLatin1String(Column)).trimmed(), QLatin1String(Value));
            };
            if (is("LOGGING", "YES"))
                lines.append(QStringLiteral("LOGGING"));
            lines.append(is("CACHE", "Y") ? QStringLiteral("CACHE") : QStringLiteral("NOCACHE"));
            if (is("MONITORING", "YES"))
                lines.append(QStringLiteral("MONITORING"));
            lines.append(is("DEPENDENCIES", "ENABLED") ? QStringLiteral("ROWDEPENDENCIES") : QStringLiteral("NOROWDEPENDENCIES"));
            entity->TableOptions = lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
        });
}

QString TOracleConnection::SourceText(const QString &Name, const QString &Type, const QString &Owner)
{
    int kind = rqTriggerSource;
    if (Type == QLatin1String("PROCEDURE"))
        kind = rqProcedureSource;
    else if (Type == QLatin1String("FUNCTION"))
        kind = rqFunctionSource;
    else if (Type != QLatin1String("TRIGGER"))
        throw EQVRException(QStringLiteral("No stored source of the kind \"%1\" is read.").arg(Type));
    const QString text = OwnerText(kind, !Owner.isEmpty());
    QString source;
    ForEachRow(text, CatalogueValues(Name, Owner), [&](TRevEngRow Row) {
        QString line = Text(Row, QStringLiteral("TEXT"));
        line.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        source += line.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    });
    return source;
}

void TOracleConnection::SetDataType(TQVRNamedObject *Obj, const QString &TypeName, const QString &Length,
                                    qint32 Precision, const QString &Scale, bool, qint32, qint32)
{
    TQVRDataType *type = nullptr;
    if (auto *attribute = dynamic_cast<TQVRAttribute *>(Obj))
        type = attribute->DataType.get();
    else if (auto *domain = dynamic_cast<TQVRDomain *>(Obj))
        type = domain->DataType.get();
    else
        return;
    if (TypeName.contains(QLatin1Char('('))) {
        ParseColumnDefinition(Obj, TypeName);
        return;
    }
    type->SetDataType(TypeName);
    if (!SameText(TypeName, QStringLiteral("NUMBER")) && Precision == 0) {
        type->SetLength(Length.trimmed().isEmpty() ? QStringLiteral("0") : Length.trimmed());
        return;
    }
    type->SetLength(QString::number(Precision));
    type->SetPrecision(Scale.trimmed().isEmpty() ? 0 : ModelInteger(Scale, QStringLiteral("scale")));
}

void TOracleConnection::RevEngSequences(TQVRDataDictionary *Dictionary)
{
    if (!RevEngOptionOn(RevEngSequencesKey))
        return;
    ForEachRowLogged(
        CatalogueSQL(rqSequenceSettings), CatalogueValues(), QStringLiteral("Error while retrieving sequences."),
        [&](TRevEngRow Row) {
            const QString name = Text(Row, QStringLiteral("SEQUENCE_NAME"));
            const QString schema = Text(Row, QStringLiteral("SEQUENCE_OWNER")).trimmed();
            auto *sequence = AddRevEngSequence(Dictionary, schema, name);
            if (!sequence)
                return;
            sequence->Increment = ModelInteger(Text(Row, QStringLiteral("INCREMENT_BY")), QStringLiteral("increment"));
            sequence->MinValue = SequenceLimit(Text(Row, QStringLiteral("MIN_VALUE")));
            sequence->MaxValue = SequenceLimit(Text(Row, QStringLiteral("MAX_VALUE")));
            sequence->Cycle = SameText(Text(Row, QStringLiteral("CYCLE_FLAG")).trimmed(), QStringLiteral("N"))
                                  ? QStringLiteral("nocycle")
                                  : QStringLiteral("cycle");
            sequence->Order = SameText(Text(Row, QStringLiteral("ORDER_FLAG")).trimmed(), QStringLiteral("N"))
                                  ? QStringLiteral("noorder")
                                  : QStringLiteral("order");
            bool whole = false;
            const qlonglong cache = SequenceLimit(Text(Row, QStringLiteral("CACHE_SIZE"))).toLongLong(&whole);
            sequence->Cache = whole && cache > 0 ? QString::number(cache) : QStringLiteral("nocache");
            sequence->Seed = ModelInteger(Text(Row, QStringLiteral("LAST_NUMBER")), QStringLiteral("last number"));
        },
        [](TRevEngRow Row) {
            return QStringLiteral("Error while retrieving sequence \"%1\".").arg(Text(Row, QStringLiteral("SEQUENCE_NAME")));
        });
}

void TOracleConnection::ReadRoutineSources(TQVRDataDictionary *Dictionary, const QString &Type)
{
    TQVRNamedObjectsList procedures;
    Dictionary->GetProcedures(procedures);
    for (TQVRNamedObject *object : procedures) {
        auto *procedure = static_cast<TQVRCodeObject *>(object);
        if (!procedure->Code.isEmpty())
            continue;
        QString source = SourceText(procedure->GetName(), Type, procedure->SchemaName);
        if (Type == QLatin1String("PROCEDURE")) {
            source = TrimLeft(source);
            if (source.startsWith(QLatin1String("PROCEDURE")))
                source = QStringLiteral("PROCEDURE ") + TrimLeft(source.mid(10));
        }
        SetNamedReadCode(procedure, QStringLiteral("CREATE OR REPLACE ") + source, TSQLDialect::Oracle);
    }
}

void TOracleConnection::RevEngProcedures(TQVRDataDictionary *Dictionary)
{
    TDBConnection::RevEngProcedures(Dictionary);
    ReadRoutineSources(Dictionary, QStringLiteral("PROCEDURE"));
}

void TOracleConnection::RevEngFunctions(TQVRDataDictionary *Dictionary)
{
    TDBConnection::RevEngFunctions(Dictionary);
    ReadRoutineSources(Dictionary, QStringLiteral("FUNCTION"));
}

void TOracleConnection::RevEngViews(TQVRDataDictionary *Dictionary)
{
    TDBConnection::RevEngViews(Dictionary);
    TQVRNamedObjectsList views;
    Dictionary->GetViews(views);
    for (TQVRNamedObject *object : views) {
        auto *view = static_cast<TQVRCodeObject *>(object);
        view->SetReadCode(QStringLiteral("CREATE OR REPLACE VIEW %viewname%\r\nAS\r\n") + view->Code, TCodeForm::TextWithName);
    }
}

bool TOracleConnection::IsTriggerDisabled(TQVRTrigger *Trigger)
{
    bool disabled = false;
    bool first = true;
    ForEachRow(CatalogueSQL(rqTriggerDisabled), CatalogueValues(Trigger->GetName()), [&](TRevEngRow Row) {
        if (first)
            disabled = Text(Row, ReDisabled) == QLatin1String("DISABLED");
        first = false;
    });
    return disabled;
}
