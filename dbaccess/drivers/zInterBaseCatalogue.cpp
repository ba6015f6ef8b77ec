// The catalogue reading of the InterBase and Firebird driver: the system tables read into a
// model. Each kind of row (the columns, indexes, keys, checks and comments of every table, the
// column pairs of every foreign key, the parameters of every procedure) is fetched by one
// statement for the whole database and kept until its pass ends, so that the statements sent do
// not grow with the number of tables; each table then takes its own rows, in the order the
// statement gave them.

#include "zInterBaseDriver.h"

#include <QHash>
#include <QSet>

#include <cmath>
#include <functional>

#include "zAttribute.h"
#include "zCatalogueRows.h"
#include "zConstraint.h"
#include "zDBQuery.h"
#include "zDataDictionary.h"
#include "zDataTypeList.h"
#include "zDatabaseSettings.h"
#include "zDatatype.h"
#include "zDomain.h"
#include "zEntity.h"
#include "zIndex.h"
#include "zProcedure.h"
#include "zQVRException.h"
#include "zSQLUtils.h"
#include "zRelationship.h"
#include "zSequence.h"
#include "zStringUtils.h"
#include "zTrigger.h"
#include "zView.h"

using namespace RevEng;

namespace {

using K = TInterBaseConnection;

#define IB_TABLE_COLUMNS(MoreColumns, MoreJoins)                                                                 \
    "select f.rdb$relation_name,f.rdb$field_name,f.rdb$field_source,f.rdb$null_flag,f.rdb$default_source,"        \
    "fs.rdb$null_flag,fs.rdb$field_name,fs.rdb$field_type,fs.rdb$field_length,fs.rdb$field_scale,"                \
    "fs.rdb$field_sub_type,fs.rdb$segment_length,fs.rdb$dimensions,d.rdb$dimension,d.rdb$lower_bound,"           \
    "d.rdb$upper_bound,fs.rdb$character_set_id,f.rdb$collation_id,cr.rdb$character_set_name,co.rdb$collation_name," \
    "f.rdb$field_position,fs.rdb$computed_source,fs.rdb$character_length,fs.rdb$field_precision,f.rdb$description," \
    "fs.rdb$collation_id as re_fieldcollation"                                                                      \
    MoreColumns " from rdb$relation_fields f join rdb$relations r on r.rdb$relation_name = f.rdb$relation_name"   \
    " left join rdb$fields fs on fs.rdb$field_name = f.rdb$field_source"                                         \
    " left join rdb$field_dimensions d on d.rdb$field_name = fs.rdb$field_name"                                  \
    " left join rdb$character_sets cr on fs.rdb$character_set_id = cr.rdb$character_set_id"                     \
    " left join rdb$collations co on ((f.rdb$collation_id = co.rdb$collation_id) and"                            \
    " (fs.rdb$character_set_id = co.rdb$character_set_id))" MoreJoins                                             \
    " where r.rdb$view_blr is null and r.rdb$system_flag = 0"                                                    \
    " order by f.rdb$relation_name, f.rdb$field_position, d.rdb$dimension"

#define IB_REBUILD_TABLE(Kind)                                                                                    \
    "SELECT r.RDB$OWNER_NAME AS RE_OWNER, " Kind " AS RE_RELATIONTYPE, r.RDB$EXTERNAL_FILE AS RE_EXTERNALFILE, "   \
    "CURRENT_USER AS RE_USER, d.RDB$CHARACTER_SET_NAME AS RE_CHARACTERSET "                                        \
    "FROM RDB$RELATIONS r CROSS JOIN RDB$DATABASE d WHERE r.RDB$RELATION_NAME = '%s'"

// The catalogue texts of the driver. The variants "interbase" and "firebird" follow the
// beginning of the DBMS id; "identity" serves where the server keeps identity columns.
const TCatalogueText KCatalogue[] = {
    // The user tables: no views, no system tables.
    {K::rqUserTableNames, "",
     "SELECT RDB$RELATION_NAME FROM RDB$RELATIONS WHERE RDB$VIEW_BLR IS NULL AND RDB$SYSTEM_FLAG = 0 "
     "ORDER BY RDB$RELATION_NAME"},
    {K::rqViewNameList, "",
     "select r.rdb$relation_name,r.rdb$view_source, r.rdb$description from rdb$relations r "
     "where not (rdb$view_source is null)"},
    {K::rqProcedureNameList, "", "SELECT RDB$PROCEDURE_NAME FROM RDB$PROCEDURES "},
    {K::rqGeneratorNameList, "",
     "SELECT RDB$GENERATOR_NAME FROM RDB$GENERATORS WHERE ((RDB$SYSTEM_FLAG = 0) OR (RDB$SYSTEM_FLAG IS NULL))"},
    {K::rqDomainNameList, "", "select RDB$FIELD_NAME as DomainName from RDB$FIELDS f "},
    {K::rqTriggerState, "",
     "SELECT RDB$TRIGGER_NAME AS RE_TRIGGERNAME, RDB$TRIGGER_INACTIVE AS RE_TRIGGER_INACTIVE FROM RDB$TRIGGERS "
     " WHERE((RDB$SYSTEM_FLAG = 0) or (RDB$SYSTEM_FLAG is NULL)) "
     " and (RDB$TRIGGER_NAME not in (SELECT RDB$TRIGGER_NAME FROM RDB$CHECK_CONSTRAINTS)) "
     " AND (RDB$TRIGGER_NAME = '%s') "},
    {K::rqTableComments, "",
     "SELECT RDB$RELATION_NAME, RDB$DESCRIPTION FROM RDB$RELATIONS WHERE RDB$DESCRIPTION IS NOT NULL"},
    // One row per column and array dimension of every user table, in column order; where the
    // server keeps identity columns, with the identity's kind, start and step.
    {K::rqTableColumns, "identity",
     IB_TABLE_COLUMNS(",f.rdb$identity_type,g.rdb$initial_value,g.rdb$generator_increment",
                      " left join rdb$generators g on g.rdb$generator_name = f.rdb$generator_name")},
    {K::rqTableColumns, "", IB_TABLE_COLUMNS("", "")},
    // One row per index and segment of every user table, with the kind of constraint the index
    // backs.
    {K::rqTableIndexes, "",
     "select i.rdb$relation_name, i.rdb$index_name, i.rdb$description, i.rdb$unique_flag, i.rdb$index_type,"
     " i.rdb$expression_source, s.rdb$field_name, rc.rdb$constraint_type"
     " from rdb$indices i join rdb$relations r on r.rdb$relation_name = i.rdb$relation_name"
     " left join rdb$index_segments s on s.rdb$index_name = i.rdb$index_name"
     " left join rdb$relation_constraints rc on rc.rdb$index_name = i.rdb$index_name"
     " where r.rdb$view_blr is null and r.rdb$system_flag = 0"
     " order by i.rdb$relation_name, i.rdb$index_id, s.rdb$field_position"},
    // The primary and unique keys with their columns.
    {K::rqKeyConstraints, "",
     "select rc.rdb$relation_name, rc.rdb$constraint_name, rc.rdb$constraint_type, rc.rdb$index_name,"
     " s.rdb$field_name from rdb$relation_constraints rc"
     " left join rdb$index_segments s on s.rdb$index_name = rc.rdb$index_name"
     " where rc.rdb$constraint_type in ('PRIMARY KEY', 'UNIQUE')"
     " order by rc.rdb$relation_name, rc.rdb$constraint_type, rc.rdb$constraint_name, s.rdb$field_position"},
    {K::rqTableChecks, "",
     "select A.RDB$CONSTRAINT_NAME, A.RDB$CONSTRAINT_TYPE, A.RDB$RELATION_NAME, C.RDB$TRIGGER_SOURCE "
     "from RDB$RELATION_CONSTRAINTS A, RDB$CHECK_CONSTRAINTS B, RDB$TRIGGERS C "
     "where (A.RDB$CONSTRAINT_TYPE = 'CHECK') and (A.RDB$CONSTRAINT_NAME = B.RDB$CONSTRAINT_NAME) "
     "and (B.RDB$TRIGGER_NAME = C.RDB$TRIGGER_NAME) and (C.RDB$TRIGGER_TYPE = 1) "
     "order by A.RDB$RELATION_NAME, A.RDB$CONSTRAINT_NAME"},
    // InterBase names the collation in the statement itself; Firebird 3 takes its unqualified
    // column names as ambiguous and refuses it.
    {K::rqDomainList, "interbase",
     "select RDB$FIELD_NAME as DomainName,RDB$FIELD_LENGTH as DomainLen,RDB$FIELD_SCALE as DomainScale,"
     "RDB$FIELD_TYPE as DomainType,"
     "RDB$NULL_FLAG as CantBeNull,RDB$FIELD_SUB_TYPE as SubType,RDB$SEGMENT_LENGTH as SegmentLen,"
     "RDB$DEFAULT_SOURCE as DefaultSource,RDB$COLLATION_ID as CollateId,RDB$CHARACTER_SET_ID as CharSetId, "
     "RDB$DIMENSIONS as Dimensions,RDB$VALIDATION_SOURCE as CheckConstraint,RDB$SYSTEM_FLAG as SystemFlag,"
     "rdb$DESCRIPTION as Description,"
     "RDB$COMPUTED_SOURCE as ComputedSource,RDB$FIELD_PRECISION,RDB$CHARACTER_LENGTH as CharLen,"
     "RDB$COLLATION_NAME as Collation_Name, cr.rdb$character_set_name"
     " from RDB$FIELDS f"
     " left join rdb$collations co on ((f.rdb$collation_id = co.rdb$collation_id) and (f.rdb$character_set_id = "
     "co.rdb$character_set_id))"
     " left join rdb$character_sets cr on cr.rdb$character_set_id = f.rdb$character_set_id"},
    {K::rqDomainList, "firebird",
     "select RDB$FIELD_NAME as DomainName,RDB$FIELD_LENGTH as DomainLen,RDB$FIELD_SCALE as DomainScale,"
     "RDB$FIELD_TYPE as DomainType, "
     "RDB$NULL_FLAG as CantBeNull,RDB$FIELD_SUB_TYPE as SubType,RDB$SEGMENT_LENGTH as SegmentLen, "
     "RDB$DEFAULT_SOURCE as DefaultSource,RDB$COLLATION_ID as CollateId,RDB$CHARACTER_SET_ID as CharSetId, "
     "RDB$DIMENSIONS as Dimensions,RDB$VALIDATION_SOURCE as CheckConstraint,RDB$SYSTEM_FLAG as SystemFlag, "
     "rdb$DESCRIPTION as Description, "
     "RDB$COMPUTED_SOURCE as ComputedSource,RDB$FIELD_PRECISION,RDB$CHARACTER_LENGTH as CharLen "
     "from RDB$FIELDS f "},
    {K::rqCollations, "",
     "select rdb$collation_id, rdb$character_set_id, rdb$collation_name from rdb$collations"},
    {K::rqCharacterSets, "", "select rdb$character_set_id, rdb$character_set_name from rdb$character_sets"},
    {K::rqGeneratorList, "",
     "SELECT * FROM RDB$GENERATORS WHERE ((RDB$SYSTEM_FLAG = 0) OR (RDB$SYSTEM_FLAG IS NULL))"},
    {K::rqTriggerList, "",
     "SELECT * FROM RDB$TRIGGERS WHERE((RDB$SYSTEM_FLAG = 0) or (RDB$SYSTEM_FLAG is NULL)) and "
     "(RDB$TRIGGER_NAME not in (SELECT RDB$TRIGGER_NAME FROM RDB$CHECK_CONSTRAINTS))"},
    {K::rqForeignKeyList, "",
     "SELECT * FROM RDB$RELATION_CONSTRAINTS WHERE RDB$CONSTRAINT_TYPE='FOREIGN KEY' "
     "ORDER BY RDB$RELATION_NAME, RDB$CONSTRAINT_NAME"},
    {K::rqReferentialRules, "", "SELECT * FROM RDB$REF_CONSTRAINTS"},
    // The column pairs of every foreign key, by the key's index, in key order.
    {K::rqForeignKeyColumns, "",
     "SELECT F.RDB$INDEX_NAME AS FKINDEX, FT.RDB$RELATION_NAME AS FKTABLE, F.RDB$FIELD_NAME AS FKFIELD, "
     "PT.RDB$RELATION_NAME AS PKTABLE, P.RDB$FIELD_NAME AS PKFIELD "
     "FROM RDB$INDEX_SEGMENTS F, RDB$INDEX_SEGMENTS P, RDB$INDICES FT, RDB$INDICES PT "
     "WHERE (FT.RDB$INDEX_NAME = F.RDB$INDEX_NAME) AND (FT.RDB$FOREIGN_KEY IS NOT NULL) "
     "AND (P.RDB$INDEX_NAME = FT.RDB$FOREIGN_KEY) AND (PT.RDB$INDEX_NAME = FT.RDB$FOREIGN_KEY) "
     "AND (F.RDB$FIELD_POSITION = P.RDB$FIELD_POSITION) ORDER BY F.RDB$INDEX_NAME, P.RDB$FIELD_POSITION"},
    {K::rqProcedureList, "", "SELECT * FROM RDB$PROCEDURES"},
    // The parameters of every procedure; Firebird 3 names the package of a packaged one.
    {K::rqProcedureParameters, "",
     "select pp.*, fs.rdb$field_length, fs.rdb$field_precision, fs.rdb$field_scale, fs.rdb$character_length, "
     "fs.RDB$field_type as field_type, fs.rdb$field_sub_type as field_sub_type, fs.rdb$field_name as field_name "
     "from rdb$procedure_parameters pp left join rdb$fields fs on fs.rdb$field_name = pp.rdb$field_source "
     "order by pp.rdb$procedure_name, pp.rdb$parameter_type, pp.rdb$parameter_number"},
    {K::rqViewList, "",
     "select r.rdb$relation_name,r.rdb$view_source, r.rdb$description from rdb$relations r "
     "where not (rdb$view_source is null)"},
    // The column names of every view, in their order.
    {K::rqViewColumns, "",
     "select f.rdb$relation_name, f.rdb$field_name from rdb$relation_fields f "
     "join rdb$relations r on r.rdb$relation_name = f.rdb$relation_name "
     "where r.rdb$view_blr is not null order by f.rdb$relation_name, f.rdb$field_position"},
    // What keeps a table from being dropped: the views, procedures, functions, packages and
    // triggers of other tables that use it, the checks of domains, and the checks, computed
    // columns and indexes of other tables, each with the constraint, column and table the user
    // knows them by. The server's triggers (CHECK_n) stand for a check constraint, which
    // RDB$CHECK_CONSTRAINTS names, or for the check option of a view (system flag 5), which is
    // named as its view; only those triggers are looked up there, where a NOT NULL constraint
    // keeps its column's name in the place of a trigger's. Its own triggers (its checks among
    // them), indexes and computed columns go with it, and so do the server's triggers that carry
    // out the referential actions of its foreign keys and of those pointing at it, on whichever
    // table they stand, since the rebuild drops those keys first.
    {K::rqTableDependents, "",
     "SELECT DISTINCT CASE WHEN t.RDB$SYSTEM_FLAG = 5 THEN 1 ELSE d.RDB$DEPENDENT_TYPE END AS RE_KIND, "
     "CASE WHEN t.RDB$SYSTEM_FLAG = 5 THEN t.RDB$RELATION_NAME ELSE d.RDB$DEPENDENT_NAME END AS RE_NAME, "
     "COALESCE(rc.RDB$CONSTRAINT_NAME, f.RDB$FIELD_NAME) AS RE_PART, "
     "CASE WHEN t.RDB$SYSTEM_FLAG = 5 THEN NULL "
     "ELSE COALESCE(t.RDB$RELATION_NAME, f.RDB$RELATION_NAME, i.RDB$RELATION_NAME) END AS RE_TABLENAME "
     "FROM RDB$DEPENDENCIES d "
     "LEFT JOIN RDB$TRIGGERS t ON d.RDB$DEPENDENT_TYPE = 2 AND t.RDB$TRIGGER_NAME = d.RDB$DEPENDENT_NAME "
     "LEFT JOIN RDB$CHECK_CONSTRAINTS cc ON COALESCE(t.RDB$SYSTEM_FLAG, 0) <> 0 "
     "AND cc.RDB$TRIGGER_NAME = t.RDB$TRIGGER_NAME "
     "LEFT JOIN RDB$RELATION_CONSTRAINTS rc ON rc.RDB$CONSTRAINT_NAME = cc.RDB$CONSTRAINT_NAME "
     "LEFT JOIN RDB$RELATION_FIELDS f ON d.RDB$DEPENDENT_TYPE = 3 AND f.RDB$FIELD_SOURCE = d.RDB$DEPENDENT_NAME "
     "LEFT JOIN RDB$INDICES i ON d.RDB$DEPENDENT_TYPE = 6 AND i.RDB$INDEX_NAME = d.RDB$DEPENDENT_NAME "
     "WHERE d.RDB$DEPENDED_ON_NAME = '%s' AND d.RDB$DEPENDED_ON_TYPE = 0 AND d.RDB$DEPENDENT_NAME <> '%s' "
     "AND COALESCE(t.RDB$RELATION_NAME, f.RDB$RELATION_NAME, i.RDB$RELATION_NAME, '') <> '%s' "
     "AND COALESCE(rc.RDB$CONSTRAINT_TYPE, '') <> 'FOREIGN KEY' "
     "ORDER BY 1, 2"},
    // Whether the server keeps identity columns: the column that tells them is there.
    {K::rqIdentitySupport, "",
     "SELECT COUNT(*) AS RE_COUNT FROM RDB$RELATION_FIELDS "
     "WHERE RDB$RELATION_NAME = 'RDB$RELATION_FIELDS' AND RDB$FIELD_NAME = 'RDB$IDENTITY_TYPE'"},
    // What a rebuild asks of the catalogue before its first statement, each for the one table.
    // The table's owner and kind, the connected user and the database's character set.
    // InterBase keeps no kind of table.
    {K::rqRebuildTable, "interbase", IB_REBUILD_TABLE("0")},
    {K::rqRebuildTable, "", IB_REBUILD_TABLE("r.RDB$RELATION_TYPE")},
    // The columns, with the kind and step of an identity where the server keeps identities.
    {K::rqRebuildColumns, "identity",
     "SELECT f.RDB$FIELD_NAME AS RE_COLUMNNAME, f.RDB$IDENTITY_TYPE AS RE_IDENTITY, "
     "g.RDB$GENERATOR_INCREMENT AS RE_INCREMENT FROM RDB$RELATION_FIELDS f "
     "LEFT JOIN RDB$GENERATORS g ON g.RDB$GENERATOR_NAME = f.RDB$GENERATOR_NAME "
     "WHERE f.RDB$RELATION_NAME = '%s' ORDER BY f.RDB$FIELD_POSITION"},
    {K::rqRebuildColumns, "",
     "SELECT RDB$FIELD_NAME AS RE_COLUMNNAME FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = '%s' "
     "ORDER BY RDB$FIELD_POSITION"},
    // The indexes, with the constraint each one backs.
    {K::rqRebuildIndexes, "",
     "SELECT i.RDB$INDEX_NAME AS RE_INDEXNAME, i.RDB$INDEX_INACTIVE AS RE_INACTIVE, i.RDB$INDEX_TYPE AS RE_DESCENDING, "
     "rc.RDB$CONSTRAINT_NAME AS RE_CONNAME, rc.RDB$CONSTRAINT_TYPE AS RE_CONTYPE FROM RDB$INDICES i "
     "LEFT JOIN RDB$RELATION_CONSTRAINTS rc ON rc.RDB$INDEX_NAME = i.RDB$INDEX_NAME "
     "WHERE i.RDB$RELATION_NAME = '%s' ORDER BY i.RDB$INDEX_NAME"},
    // The constraints, with the column of a NOT NULL constraint.
    {K::rqRebuildConstraints, "",
     "SELECT rc.RDB$CONSTRAINT_NAME AS RE_CONNAME, rc.RDB$CONSTRAINT_TYPE AS RE_CONTYPE, cc.RDB$TRIGGER_NAME AS RE_COLUMNNAME "
     "FROM RDB$RELATION_CONSTRAINTS rc LEFT JOIN RDB$CHECK_CONSTRAINTS cc ON rc.RDB$CONSTRAINT_TYPE = 'NOT NULL' "
     "AND cc.RDB$CONSTRAINT_NAME = rc.RDB$CONSTRAINT_NAME WHERE rc.RDB$RELATION_NAME = '%s' ORDER BY rc.RDB$CONSTRAINT_NAME"},
    // The foreign keys of the table and those pointing at it, a row per column pair, with what
    // decides whether a key may point at a column: the type each column is stored as, and its
    // character set and collation (the set's own for collation 0); and the key's rules.
    {K::rqRebuildForeignKeys, "",
     "SELECT rc.RDB$CONSTRAINT_NAME AS RE_CONNAME, rc.RDB$RELATION_NAME AS RE_CHILD, pi.RDB$RELATION_NAME AS RE_PARENT, "
     "cs.RDB$FIELD_NAME AS RE_CHILDCOLUMN, ps.RDB$FIELD_NAME AS RE_PARENTCOLUMN, "
     "cf.RDB$FIELD_TYPE AS RE_CHILDTYPE, ccs.RDB$CHARACTER_SET_NAME AS RE_CHILDCHARSET, "
     "cco.RDB$COLLATION_NAME AS RE_CHILDCOLLATION, pf.RDB$FIELD_TYPE AS RE_PARENTTYPE, "
     "pcs.RDB$CHARACTER_SET_NAME AS RE_PARENTCHARSET, pco.RDB$COLLATION_NAME AS RE_PARENTCOLLATION, "
     "ref.RDB$UPDATE_RULE AS RE_UPDATERULE, ref.RDB$DELETE_RULE AS RE_DELETERULE "
     "FROM RDB$RELATION_CONSTRAINTS rc "
     "LEFT JOIN RDB$REF_CONSTRAINTS ref ON ref.RDB$CONSTRAINT_NAME = rc.RDB$CONSTRAINT_NAME "
     "JOIN RDB$INDICES ci ON ci.RDB$INDEX_NAME = rc.RDB$INDEX_NAME "
     "JOIN RDB$INDICES pi ON pi.RDB$INDEX_NAME = ci.RDB$FOREIGN_KEY "
     "JOIN RDB$INDEX_SEGMENTS cs ON cs.RDB$INDEX_NAME = ci.RDB$INDEX_NAME "
     "JOIN RDB$INDEX_SEGMENTS ps ON ps.RDB$INDEX_NAME = pi.RDB$INDEX_NAME AND ps.RDB$FIELD_POSITION = cs.RDB$FIELD_POSITION "
     "JOIN RDB$RELATION_FIELDS crf ON crf.RDB$RELATION_NAME = rc.RDB$RELATION_NAME AND crf.RDB$FIELD_NAME = cs.RDB$FIELD_NAME "
     "JOIN RDB$FIELDS cf ON cf.RDB$FIELD_NAME = crf.RDB$FIELD_SOURCE "
     "LEFT JOIN RDB$CHARACTER_SETS ccs ON ccs.RDB$CHARACTER_SET_ID = cf.RDB$CHARACTER_SET_ID "
     "LEFT JOIN RDB$COLLATIONS cco ON cco.RDB$CHARACTER_SET_ID = cf.RDB$CHARACTER_SET_ID "
     "AND cco.RDB$COLLATION_ID = COALESCE(crf.RDB$COLLATION_ID, cf.RDB$COLLATION_ID, 0) "
     "JOIN RDB$RELATION_FIELDS prf ON prf.RDB$RELATION_NAME = pi.RDB$RELATION_NAME AND prf.RDB$FIELD_NAME = ps.RDB$FIELD_NAME "
     "JOIN RDB$FIELDS pf ON pf.RDB$FIELD_NAME = prf.RDB$FIELD_SOURCE "
     "LEFT JOIN RDB$CHARACTER_SETS pcs ON pcs.RDB$CHARACTER_SET_ID = pf.RDB$CHARACTER_SET_ID "
     "LEFT JOIN RDB$COLLATIONS pco ON pco.RDB$CHARACTER_SET_ID = pf.RDB$CHARACTER_SET_ID "
     "AND pco.RDB$COLLATION_ID = COALESCE(prf.RDB$COLLATION_ID, pf.RDB$COLLATION_ID, 0) "
     "WHERE rc.RDB$CONSTRAINT_TYPE = 'FOREIGN KEY' AND (rc.RDB$RELATION_NAME = '%s' OR pi.RDB$RELATION_NAME = '%s') "
     "ORDER BY rc.RDB$RELATION_NAME, rc.RDB$CONSTRAINT_NAME, cs.RDB$FIELD_POSITION"},
    // The triggers and the columns of the table each one uses.
    {K::rqRebuildTriggers, "",
     "SELECT t.RDB$TRIGGER_NAME AS RE_TRIGGERNAME, d.RDB$FIELD_NAME AS RE_COLUMNNAME "
     "FROM RDB$TRIGGERS t LEFT JOIN RDB$DEPENDENCIES d ON d.RDB$DEPENDENT_NAME = t.RDB$TRIGGER_NAME "
     "AND d.RDB$DEPENDENT_TYPE = 2 AND d.RDB$DEPENDED_ON_NAME = t.RDB$RELATION_NAME AND d.RDB$DEPENDED_ON_TYPE = 0 "
     "AND d.RDB$FIELD_NAME IS NOT NULL "
     "WHERE t.RDB$RELATION_NAME = '%s' AND COALESCE(t.RDB$SYSTEM_FLAG, 0) = 0 "
     "AND NOT EXISTS (SELECT 1 FROM RDB$CHECK_CONSTRAINTS c WHERE c.RDB$TRIGGER_NAME = t.RDB$TRIGGER_NAME) "
     "ORDER BY t.RDB$TRIGGER_NAME"},
    // The grants on the table and those given to its triggers, which go with the old table.
    {K::rqRebuildGrants, "",
     "SELECT p.RDB$USER AS RE_GRANTEE, p.RDB$USER_TYPE AS RE_GRANTEETYPE, p.RDB$GRANTOR AS RE_GRANTOR, "
     "p.RDB$PRIVILEGE AS RE_PRIVILEGE, p.RDB$GRANT_OPTION AS RE_GRANTOPTION, p.RDB$RELATION_NAME AS RE_OBJECT, "
     "p.RDB$OBJECT_TYPE AS RE_OBJECTTYPE, p.RDB$FIELD_NAME AS RE_COLUMNNAME FROM RDB$USER_PRIVILEGES p "
     "WHERE (p.RDB$RELATION_NAME = '%s' AND p.RDB$OBJECT_TYPE = 0) OR (p.RDB$USER_TYPE = 2 AND p.RDB$USER IN "
     "(SELECT t.RDB$TRIGGER_NAME FROM RDB$TRIGGERS t WHERE t.RDB$RELATION_NAME = '%s')) "
     "ORDER BY p.RDB$RELATION_NAME, p.RDB$USER, p.RDB$PRIVILEGE, p.RDB$FIELD_NAME"},
};

#undef IB_TABLE_COLUMNS
#undef IB_REBUILD_TABLE

const QString CRLF = QStringLiteral("\r\n");

// Column names of the rows.
const QString RelationNameColumn = QStringLiteral("RDB$RELATION_NAME");
const QString FieldNameColumn = QStringLiteral("RDB$FIELD_NAME");
const QString IndexNameColumn = QStringLiteral("RDB$INDEX_NAME");
const QString ConstraintNameColumn = QStringLiteral("RDB$CONSTRAINT_NAME");
const QString ConstraintTypeColumn = QStringLiteral("RDB$CONSTRAINT_TYPE");
const QString DescriptionColumn = QStringLiteral("RDB$DESCRIPTION");
const QString PackageNameColumn = QStringLiteral("RDB$PACKAGE_NAME");

// A name as the catalogue keeps it, padded with blanks to the width of its column. The server
// takes no blank at the end of a name as part of it (a name written with one is kept without
// it), so the blanks at the end are the padding; those at its start or inside it are its own.
QString CatalogueName(const TRevEngRow &Row, const QString &Column)
{
    return TCatalogueRows::WithoutPadding(Text(Row, Column));
}

// A default as the catalogue keeps it ("DEFAULT 0") without its keyword.
QString CleanDefault(const QString &Text)
{
    QString text = Text.trimmed();
    if (StartsWithText(text, QStringLiteral("DEFAULT")))
        text = text.mid(7).trimmed();
    return text;
}

// A domain's check ("CHECK (VALUE > 0)") as its condition.
QString CleanDomainCheck(const QString &Text)
{
    QString text = Text.trimmed();
    if (StartsWithText(text, QStringLiteral("CHECK")))
        text = text.mid(5).trimmed();
    if (text.startsWith(QLatin1Char('(')))
        text = text.mid(1, text.size() - 2);
    return text.trimmed();
}

// A table's check ("check (qty > 0)") as its condition.
QString CleanTableCheck(const QString &Text)
{
    QString text = Text.trimmed();
    if (UpperCase(text.left(5)) == QLatin1String("CHECK"))
        text = text.mid(5).trimmed();
    if (text.startsWith(QLatin1Char('(')) && text.endsWith(QLatin1Char(')')))
        text = text.mid(1, text.size() - 2);
    return text;
}

QString TriggerEventText(int Type);

// The line of a trigger's code between its name and its body: the event, after INACTIVE for a
// trigger switched off, and its position among the triggers of its table when that is not the
// first, so that the trigger made again is in the same state and runs in the same order.
QString TriggerEventLine(const TRevEngRow &Row)
{
    QString line = TriggerEventText(Integer(Row, QStringLiteral("RDB$TRIGGER_TYPE")));
    if (Integer(Row, QStringLiteral("RDB$TRIGGER_INACTIVE")) == 1)
        line = QStringLiteral("INACTIVE ") + line;
    if (const int position = Integer(Row, QStringLiteral("RDB$TRIGGER_SEQUENCE")); position != 0)
        line += QStringLiteral(" POSITION ") + QString::number(position);
    return line;
}

// The event text of a trigger type.
QString TriggerEventText(int Type)
{
    switch (Type) {
    case 1:
        return QStringLiteral("BEFORE INSERT");
    case 2:
        return QStringLiteral("AFTER INSERT");
    case 3:
        return QStringLiteral("BEFORE UPDATE");
    case 4:
        return QStringLiteral("AFTER UPDATE");
    case 5:
        return QStringLiteral("BEFORE DELETE");
    case 6:
        return QStringLiteral("AFTER DELETE");
    case 11:
    case 17:
        return QStringLiteral("BEFORE INSERT OR UPDATE");
    case 12:
    case 18:
        return QStringLiteral("AFTER INSERT OR UPDATE");
    case 13:
    case 25:
        return QStringLiteral("BEFORE INSERT OR DELETE");
    case 14:
    case 26:
        return QStringLiteral("AFTER INSERT OR DELETE");
    case 21:
    case 27:
        return QStringLiteral("BEFORE UPDATE OR DELETE");
    case 22:
    case 28:
        return QStringLiteral("AFTER UPDATE OR DELETE");
    case 53:
    case 59:
    case 77:
    case 89:
    case 107:
    case 113:
        return QStringLiteral("BEFORE INSERT OR UPDATE OR DELETE");
    case 54:
    case 60:
    case 78:
    case 90:
    case 108:
    case 114:
        return QStringLiteral("AFTER INSERT OR UPDATE OR DELETE");
    default:
        return QStringLiteral("BEFORE INSERT");
    }
}

// A name as a procedure's parameter list writes it: as it stands when the server would keep it
// so unquoted (upper-case letters, digits, "_" and "$" after a letter, no reserved word), else
// as CodeName writes it.
QString ParameterListName(const QString &Name, const TQVRDatabaseSettings *Settings)
{
    bool regular = !Name.isEmpty() && Name.at(0) >= u'A' && Name.at(0) <= u'Z';
    for (const QChar c : Name)
        regular = regular && ((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'$');
    if (regular && Settings)
        for (const QString &word : Settings->ReservedWords)
            if (SameText(word.trimmed(), Name))
                return InterBaseQuotedName(Name);
    return regular ? Name : InterBaseQuotedName(Name);
}

bool IsNumericTypeName(const QString &Type)
{
    return Type == QLatin1String("NUMERIC") || Type == QLatin1String("DECIMAL");
}

bool IsTextTypeName(const QString &Type)
{
    return Type == QLatin1String("VARCHAR") || Type == QLatin1String("CHAR");
}

// Whether the target's type list holds the type without a length.
bool TypeTakesNoLength(const TQVRDataDictionary *Dictionary, const QString &Type)
{
    const TQVRDataTypeList *types = Dictionary ? Dictionary->RootDataTypes() : nullptr;
    return types && types->IndexOfListName(Type) >= 0 && !(types->GetParameterFlags(Type) & dtpLength);
}

// A blob's sub-type as the type list writes it: BINARY for 0, TEXT for 1, the number for
// another kind. Always named: the type's options write a sub-type part whenever the type has a
// seed, which every data type has, so a blob without one would get "SUB_TYPE" with nothing after.
QString BlobSubType(int SubType)
{
    if (SubType == 0)
        return QStringLiteral("BINARY");
    if (SubType == 1)
        return QStringLiteral("TEXT");
    return QString::number(SubType);
}

// A blob's sub-type and segment size, which the type's options write together.
void SetBlobOptions(TQVRDataType *Type, int SubType, int SegmentLength)
{
    Type->SetSubType(BlobSubType(SubType));
    if (SegmentLength > 0)
        Type->SetSegmentSize(QString::number(SegmentLength));
}

// The attribute of that name: the exact name first, then one that differs in letter case only.
TQVRAttribute *ColumnNamed(const TQVREntity *Entity, const QString &Name)
{
    for (TQVRNamedObject *O : *Entity->Attributes)
        if (O->GetName() == Name)
            return static_cast<TQVRAttribute *>(O);
    return FindAttribute(Entity, Name);
}

// The objects of a class in the dictionary by their exact names: names that differ in letter case
// only, or a table and a domain of one name, are different objects.
template <class T>
QHash<QString, T *> ObjectsByName(const TQVRDataDictionary *Dictionary)
{
    QHash<QString, T *> objects;
    for (TQVRNamedObject *O : *Dictionary)
        if (O->InheritsFrom(&T::ClassInfo) && !objects.contains(O->GetName()))
            objects.insert(O->GetName(), static_cast<T *>(O));
    return objects;
}

} // namespace

bool IsInterBaseServerConstraintName(const QString &Name)
{
    if (!Name.startsWith(QLatin1String("INTEG_")) || Name.size() == 6)
        return false;
    for (qsizetype i = 6; i < Name.size(); ++i)
        if (!Name.at(i).isDigit())
            return false;
    return true;
}

// ---------------------------------------------------------------------------------------------
// The rows of a pass

// The rows one pass reads, each kind fetched when it is first asked for, and the domains of the
// model.
class TInterBaseCatalogue
{
public:
    explicit TInterBaseCatalogue(TInterBaseConnection &Connection)
        : FRows([&Connection](int Kind) {
              std::unique_ptr<TDBQuery> query = Connection.CreateQuery();
              SetStringsText(query->GetSQL(), Connection.GetRevEngSQL(Kind));
              query->Open();
              return query;
          })
    {
    }

    TCatalogueRows &Rows(int Kind) { return FRows.Rows(Kind); }

    // Walks the rows of a kind that belong to Owner by Column.
    template <class F>
    void ForEach(int Kind, const QString &Column, const QString &Owner, F Each)
    {
        FRows.ForEach(Kind, {Column}, {Owner}, true, Each);
    }

    // The domains of the model by their names, found once per pass.
    TQVRDomain *Domain(const TQVRDataDictionary *Dictionary, const QString &Name)
    {
        if (!FDomainsRead) {
            FDomains = ObjectsByName<TQVRDomain>(Dictionary);
            FDomainsRead = true;
        }
        return FDomains.value(Name);
    }

private:
    TCatalogueRowSets FRows;
    QHash<QString, TQVRDomain *> FDomains;
    bool FDomainsRead = false;
};

namespace {

// Keeps the rows of a pass while it runs: the outermost scope makes them and lets them go.
class TCatalogueScope
{
public:
    template <class TSlot>
    explicit TCatalogueScope(TSlot &Slot, TInterBaseConnection &Connection)
        : FReset([&Slot] { Slot.reset(); }), FOwn(!Slot)
    {
        if (FOwn)
            Slot.reset(new TInterBaseCatalogue(Connection));
    }
    ~TCatalogueScope()
    {
        if (FOwn)
            FReset();
    }
    TCatalogueScope(const TCatalogueScope &) = delete;
    TCatalogueScope &operator=(const TCatalogueScope &) = delete;

private:
    const std::function<void()> FReset;
    const bool FOwn;
};

} // namespace

void TInterBaseConnection::TCatalogueDeleter::operator()(TInterBaseCatalogue *Catalogue) const
{
    delete Catalogue;
}

QString TInterBaseConnection::GetRevEngSQL(int QueryKind)
{
    QStringList variants = CatalogueVariants();
    // The texts that read the identity columns name catalogue columns older servers lack.
    if ((QueryKind == rqTableColumns || QueryKind == rqRebuildColumns) && HasIdentityColumns())
        variants.prepend(QStringLiteral("identity"));
    return CatalogueText(KCatalogue, QueryKind, variants);
}

bool TInterBaseConnection::HasIdentityColumns()
{
    if (FIdentityColumns < 0) {
        // InterBase has none; a connection that is not open yet asks once it is.
        if (!DBID.startsWith(QLatin1String("firebird")) || !IsConnected())
            return false;
        int count = 0;
        ForEachRow(CatalogueText(KCatalogue, rqIdentitySupport), CatalogueValues(),
                   [&count](TRevEngRow Row) { count = Integer(Row, QStringLiteral("RE_COUNT")); });
        FIdentityColumns = count > 0 ? 1 : 0;
    }
    return FIdentityColumns == 1;
}

QStringList TInterBaseConnection::CatalogueVariants() const
{
    // The beginning of the id is compared with letter case.
    if (DBID.startsWith(QLatin1String("interbase")))
        return {QStringLiteral("interbase")};
    if (DBID.startsWith(QLatin1String("firebird")))
        return {QStringLiteral("firebird")};
    return {};
}

TInterBaseCatalogue &TInterBaseConnection::Catalogue()
{
    if (!FCatalogue)
        throw EQVRException(QStringLiteral("No catalogue pass is running."));
    return *FCatalogue;
}

// ---------------------------------------------------------------------------------------------
// Name lists

void TInterBaseConnection::GetViewNames(QStringList &List, bool)
{
    FillNameList(List, rqViewNameList, RelationNameColumn, false);
}

void TInterBaseConnection::GetProcedureNames(QStringList &List, bool)
{
    FillNameList(List, rqProcedureNameList, QStringLiteral("RDB$PROCEDURE_NAME"), false);
}

void TInterBaseConnection::GetSequenceNames(QStringList &List, bool)
{
    FillNameList(List, rqGeneratorNameList, QStringLiteral("RDB$GENERATOR_NAME"), false);
}

void TInterBaseConnection::GetDomainNames(QStringList &List, bool)
{
    FillNameList(List, rqDomainNameList, QStringLiteral("DomainName"), true);
}

// ---------------------------------------------------------------------------------------------
// Tables

void TInterBaseConnection::RevEngTables(TQVRDataDictionary *Dictionary)
{
    TCatalogueScope scope(FCatalogue, *this);
    RevEngGuarded(QStringLiteral("Error while retrieving tables."), [&] {
        QStringList names;
        GetTableNames(names, true);
        // A table is chosen by its exact name; one chosen in another letter case is taken only
        // when no other table has a name that differs from it in letter case alone.
        QHash<QString, int> folded;
        for (const QString &name : std::as_const(names))
            ++folded[UpperCase(name)];
        for (const QString &name : std::as_const(names)) {
            const bool selected = SelectedObjects.contains(name)
                                  || (folded.value(UpperCase(name)) == 1 && IndexOfText(SelectedObjects, name) >= 0);
            if (!selected)
                continue;
            auto *entity = static_cast<TQVREntity *>(Dictionary->AddObject(&TQVREntity::ClassInfo, true));
            RevEngGuarded(QStringLiteral("Error while retrieving table \"%1\".").arg(name), [&] {
                entity->SetName(name);
                ReadTable(entity);
            });
        }
    });
}

void TInterBaseConnection::ReadTable(TQVREntity *Entity)
{
    Log(psInfo, Entity, QStringLiteral("Adding table \"%1\".").arg(Entity->GetName()));
    DoObjectAdded(Entity);
    ReadColumns(Entity);
    ReadIndexes(Entity);
    ReadPrimaryKey(Entity);
    ReadUniqueConstraints(Entity);
    ReadCheckConstraints(Entity);
    // A comment that cannot be read leaves the table without one.
    try {
        Catalogue().ForEach(rqTableComments, RelationNameColumn, Entity->GetName(),
                            [&](TRevEngRow Row) { Entity->Comment = Text(Row, DescriptionColumn); });
    } catch (const ERevEngStopped &) {
        throw;
    } catch (const std::exception &) {
    }
}

void TInterBaseConnection::ReadColumns(TQVREntity *Entity)
{
    TCatalogueScope scope(FCatalogue, *this);
    const QString table = Entity->GetName();
    TQVRDataDictionary *dictionary = DictionaryOf(Entity);
    RevEngGuarded(QStringLiteral("Error while retrieving columns for table \"%1\".").arg(table), [&] {
        TQVRAttribute *previous = nullptr;
        QString previousName;
        Catalogue().ForEach(rqTableColumns, RelationNameColumn, table, [&](TRevEngRow Row) {
            const QString name = CatalogueName(Row, FieldNameColumn);
            const bool dimension = HasValue(Row, QStringLiteral("RDB$DIMENSION"));
            // The further dimensions of an array column come as rows of their own.
            if (previous && name == previousName && dimension) {
                previous->DataType->SetArrayOptions(previous->DataType->ArrayOptions + QLatin1Char(',')
                                                    + Text(Row, QStringLiteral("RDB$LOWER_BOUND")).trimmed() + QLatin1Char(':')
                                                    + Text(Row, QStringLiteral("RDB$UPPER_BOUND")).trimmed());
                return;
            }
            auto *attribute = static_cast<TQVRAttribute *>(Entity->AddChild(&TQVRAttribute::ClassInfo, true));
            previous = attribute;
            previousName = name;
            RevEngGuarded(QStringLiteral("Error while retrieving column \"%1.%2\".").arg(table, name), [&] {
                attribute->SetName(name);
                Log(psInfo, attribute, QStringLiteral("Adding column \"%1.%2\".").arg(table, name));
                TQVRDataType *type = attribute->DataType.get();
                const int fieldType = Integer(Row, QStringLiteral("RDB$FIELD_TYPE"));
                const int subType = Integer(Row, QStringLiteral("RDB$FIELD_SUB_TYPE"));
                type->SetDataType(InterBaseTypeName(fieldType, subType));
                // The type the server works out for a computed column keeps no sub-type: its
                // scale alone tells a NUMERIC.
                if ((fieldType == 7 || fieldType == 8 || fieldType == 16) && subType == 0
                    && Integer(Row, QStringLiteral("RDB$FIELD_SCALE")) < 0)
                    type->SetDataType(QStringLiteral("NUMERIC"));
                TQVRDomain *domain = Catalogue().Domain(dictionary, CatalogueName(Row, QStringLiteral("RDB$FIELD_SOURCE")));
                if (domain) {
                    attribute->SetDomainID(domain->ID);
                    attribute->ApplyDomain();
                    // The domain's check is the domain's: the column has none of its own.
                    attribute->CheckConstraint->Value.clear();
                }
                const QString typeName = type->DataType;
                if (IsNumericTypeName(typeName)) {
                    type->SetLength(QString::number(Integer(Row, QStringLiteral("RDB$FIELD_PRECISION"))));
                    type->SetPrecision(std::abs(Integer(Row, QStringLiteral("RDB$FIELD_SCALE"))));
                } else {
                    // The character length: a column of a multi-byte set is as long as declared.
                    type->SetLength(QString::number(Integer(
                        Row, IsTextTypeName(typeName) ? QStringLiteral("RDB$CHARACTER_LENGTH") : QStringLiteral("RDB$FIELD_LENGTH"))));
                    type->SetPrecision(Integer(Row, QStringLiteral("RDB$FIELD_PRECISION")));
                    // Collation 0 is the character set's own, which a column need not name. A
                    // column of a domain has the domain's, unless it was given one of its own.
                    const QString collation = Text(Row, QStringLiteral("RDB$COLLATION_NAME")).trimmed();
                    if (domain)
                        attribute->Collate = HasValue(Row, QStringLiteral("RDB$COLLATION_ID"))
                                                     && !SameText(collation, domain->Collate.trimmed())
                                                 ? collation
                                                 : domain->Collate.trimmed();
                    else
                        attribute->Collate = Integer(Row, QStringLiteral("RDB$COLLATION_ID")) == 0 ? QString() : collation;
                    if (TypeTakesNoLength(dictionary, typeName))
                        type->SetLength(QStringLiteral("0"));
                }
                if (typeName == QLatin1String("BLOB") && !domain)
                    SetBlobOptions(type, subType, Integer(Row, QStringLiteral("RDB$SEGMENT_LENGTH")));
                type->SetCharacterSet(Text(Row, QStringLiteral("RDB$CHARACTER_SET_NAME")).trimmed());
                if (dimension)
                    type->SetArrayOptions(Text(Row, QStringLiteral("RDB$LOWER_BOUND")).trimmed() + QLatin1Char(':')
                                          + Text(Row, QStringLiteral("RDB$UPPER_BOUND")).trimmed());
                attribute->SetNotNull(Integer(Row, QStringLiteral("RDB$NULL_FLAG")) == 1);
                attribute->SetDefaultValue(CleanDefault(Text(Row, QStringLiteral("RDB$DEFAULT_SOURCE"))));
                if (HasValue(Row, QStringLiteral("RDB$IDENTITY_TYPE")))
                    ReadIdentity(attribute, Row);
                const QString computed = Text(Row, QStringLiteral("RDB$COMPUTED_SOURCE"));
                type->SetExpression(computed);
                if (!computed.trimmed().isEmpty()) {
                    // The type the server keeps for the column, which it was declared with or
                    // worked out from the expression: made with it, the column keeps that type.
                    // A collation other than its set's own the server worked out from the
                    // expression, as no type declared takes one, and does so again.
                    if (Integer(Row, QStringLiteral("RE_FIELDCOLLATION")) == 0)
                        type->SetDTOptions(type->GetPhysicalDataType());
                    type->SetDataType(QStringLiteral("COMPUTED BY"));
                    type->SetLength(QStringLiteral("0"));
                    attribute->Collate.clear();
                }
                attribute->Comment = Text(Row, DescriptionColumn).trimmed();
                Log(psInfo, attribute, QStringLiteral("Adding column \"%1.%2\".").arg(table, name));
            });
        });
    });
}

void TInterBaseConnection::ReadIdentity(TQVRAttribute *Attribute, TRevEngRow Row)
{
    TQVRDataType *type = Attribute->DataType.get();
    type->SetAutoNumber(true);
    type->SetSeed(Integer(Row, QStringLiteral("RDB$INITIAL_VALUE")));
    type->SetIncrement(Integer(Row, QStringLiteral("RDB$GENERATOR_INCREMENT"), 1));
    // Type 0 is GENERATED ALWAYS (Firebird 4), which the definition cannot write.
    if (Integer(Row, QStringLiteral("RDB$IDENTITY_TYPE")) == 0)
        Log(psWarning, Attribute,
            QStringLiteral("The identity column \"%1.%2\" is GENERATED ALWAYS; the model makes it GENERATED BY DEFAULT.")
                .arg(Attribute->GetEntity()->GetName(), Attribute->GetName()));
}

void TInterBaseConnection::ReadIndexes(TQVREntity *Entity)
{
    TCatalogueScope scope(FCatalogue, *this);
    const QString table = Entity->GetName();
    RevEngGuarded(QStringLiteral("Error while retrieving indexes for table \"%1\".").arg(table), [&] {
        TQVRIndex *index = nullptr;
        QString current;
        bool failed = false;
        Catalogue().ForEach(rqTableIndexes, RelationNameColumn, table, [&](TRevEngRow Row) {
            const QString name = CatalogueName(Row, IndexNameColumn);
            // The indexes of keys belong to their keys; those the server named are its own.
            const QString backs = Text(Row, ConstraintTypeColumn).trimmed();
            if (IsSystemObjectName(Text(Row, IndexNameColumn)) || !backs.isEmpty())
                return;
            if (name != current) {
                current = name;
                failed = false;
                index = static_cast<TQVRIndex *>(Entity->AddChild(&TQVRIndex::ClassInfo, true));
                failed = !RevEngGuarded(QStringLiteral("Error while retrieving index \"%1.%2\".").arg(table, name), [&] {
                    index->SetLiteralName(name);
                    Log(psInfo, index, QStringLiteral("Adding index \"%1.%2\".").arg(table, name));
                    index->Comment = Text(Row, DescriptionColumn);
                    index->IndexType = Integer(Row, QStringLiteral("RDB$UNIQUE_FLAG")) >= 1 ? QStringLiteral("UNIQUE") : QString();
                    index->SortOption = Integer(Row, QStringLiteral("RDB$INDEX_TYPE")) >= 1 ? QStringLiteral("DESC")
                                                                                             : QStringLiteral("ASC");
                    // An index on an expression has no segments: its one column is the expression.
                    const QString expression = Text(Row, QStringLiteral("RDB$EXPRESSION_SOURCE")).trimmed();
                    if (!expression.isEmpty())
                        index->AddColumn(nullptr, WithoutEnclosingParentheses(expression));
                });
            }
            if (failed)
                return;
            if (const TQVRAttribute *attribute = ColumnNamed(Entity, CatalogueName(Row, FieldNameColumn)))
                index->AddColumn(attribute);
        });
    });
}

void TInterBaseConnection::ReadPrimaryKey(TQVREntity *Entity)
{
    TCatalogueScope scope(FCatalogue, *this);
    const QString table = Entity->GetName();
    TQVRConstraint *key = Entity->PKConstraint.get();
    key->SetNameTemplate(QString());
    RevEngGuarded(QStringLiteral("Error while retrieving primary key for table \"%1\".").arg(table), [&] {
        QString current;
        Catalogue().ForEach(rqKeyConstraints, RelationNameColumn, table, [&](TRevEngRow Row) {
            if (Text(Row, ConstraintTypeColumn).trimmed() != QLatin1String("PRIMARY KEY"))
                return;
            const QString name = CatalogueName(Row, ConstraintNameColumn);
            if (name != current) {
                current = name;
                const bool serverNamed = IsInterBaseServerConstraintName(name) && IsSystemObjectName(Text(Row, IndexNameColumn));
                key->SetLiteralName(serverNamed ? QString() : name);
                Log(psInfo, key, QStringLiteral("Adding primary key constraint \"%1.%2\".").arg(table, name));
            }
            if (const TQVRAttribute *attribute = ColumnNamed(Entity, CatalogueName(Row, FieldNameColumn));
                attribute && !key->AttributeIDs.HasAttribute(attribute))
                key->AttributeIDs.AddAttribute(attribute);
        });
    });
}

void TInterBaseConnection::ReadUniqueConstraints(TQVREntity *Entity)
{
    TCatalogueScope scope(FCatalogue, *this);
    const QString table = Entity->GetName();
    RevEngGuarded(QStringLiteral("Error while retrieving unique constraints for table \"%1\".").arg(table), [&] {
        TQVRConstraint *constraint = nullptr;
        QString current;
        Catalogue().ForEach(rqKeyConstraints, RelationNameColumn, table, [&](TRevEngRow Row) {
            if (Text(Row, ConstraintTypeColumn).trimmed() != QLatin1String("UNIQUE"))
                return;
            const QString name = CatalogueName(Row, ConstraintNameColumn);
            if (!constraint || name != current) {
                current = name;
                constraint = Entity->AddConstraint(ctUnique, clTableConstraint);
                const bool serverNamed = IsInterBaseServerConstraintName(name) && IsSystemObjectName(Text(Row, IndexNameColumn));
                constraint->SetLiteralName(serverNamed ? QString() : name);
                Log(psInfo, constraint, QStringLiteral("Adding unique constraint \"%1.%2\".").arg(table, name));
            }
            if (const TQVRAttribute *attribute = ColumnNamed(Entity, CatalogueName(Row, FieldNameColumn)))
                constraint->AttributeIDs.AddAttribute(attribute);
        });
    });
}

void TInterBaseConnection::ReadCheckConstraints(TQVREntity *Entity)
{
    if (!RevEngOptionOn(RevEng::RevEngCheckConstraints))
        return;
    TCatalogueScope scope(FCatalogue, *this);
    Catalogue().ForEach(rqTableChecks, RelationNameColumn, Entity->GetName(), [&](TRevEngRow Row) {
        TQVRConstraint *constraint = Entity->AddConstraint(ctCheck, clTableConstraint);
        const QString name = CatalogueName(Row, ConstraintNameColumn);
        constraint->SetLiteralName(IsInterBaseServerConstraintName(name) ? QString() : name);
        constraint->Value = CleanTableCheck(Text(Row, QStringLiteral("RDB$TRIGGER_SOURCE")));
        constraint->Comment.clear();
    });
}

// ---------------------------------------------------------------------------------------------
// Domains and generators

QString TInterBaseConnection::GetCollationName(int CollationId, int CharacterSetId)
{
    TCatalogueScope scope(FCatalogue, *this);
    QString name;
    Catalogue().ForEach(rqCollations, QStringLiteral("RDB$COLLATION_ID"), QString::number(CollationId), [&](TRevEngRow Row) {
        if (Integer(Row, QStringLiteral("RDB$CHARACTER_SET_ID")) == CharacterSetId)
            name = Text(Row, QStringLiteral("RDB$COLLATION_NAME")).trimmed();
    });
    return name;
}

QString TInterBaseConnection::GetCharacterSetName(int CharacterSetId)
{
    TCatalogueScope scope(FCatalogue, *this);
    QString name;
    Catalogue().ForEach(rqCharacterSets, QStringLiteral("RDB$CHARACTER_SET_ID"), QString::number(CharacterSetId),
                        [&](TRevEngRow Row) { name = Text(Row, QStringLiteral("RDB$CHARACTER_SET_NAME")).trimmed(); });
    return name;
}

void TInterBaseConnection::RevEngDomains(TQVRDataDictionary *Dictionary)
{
    const QStringList variants = CatalogueVariants();
    if (variants.isEmpty())
        throw EQVRException(QStringLiteral("unsupported database dbid: \"%1\" found").arg(DBID));
    const bool interBase = variants.first() == QLatin1String("interbase");
    TCatalogueScope scope(FCatalogue, *this);
    RevEngGuarded(QStringLiteral("Error while retrieving domains."), [&] {
        TCatalogueRows &rows = Catalogue().Rows(rqDomainList);
        for (rows.First(); !rows.Eof(); rows.Next()) {
            const TRevEngRow row(rows);
            const QString name = CatalogueName(row, QStringLiteral("DomainName"));
            if (IsSystemObjectName(name))
                continue;
            auto *domain = static_cast<TQVRDomain *>(Dictionary->AddObject(&TQVRDomain::ClassInfo, true));
            RevEngGuarded(QStringLiteral("Error while retrieving domain \"%1\".").arg(name), [&] {
                    domain->SetName(name);
                    DoObjectAdded(domain);
                    Log(psInfo, domain, QStringLiteral("Adding domain \"%1\".").arg(name));
                    TQVRDataType *type = domain->DataType.get();
                    const int subType = Integer(row, QStringLiteral("SubType"));
                    type->SetLength(QString::number(Integer(row, QStringLiteral("DomainLen"))));
                    type->SetPrecision(Integer(row, QStringLiteral("RDB$FIELD_PRECISION")));
                    type->SetDataType(InterBaseTypeName(Integer(row, QStringLiteral("DomainType")), subType));
                    const QString typeName = type->DataType;
                    if (IsNumericTypeName(typeName)) {
                        type->SetLength(QString::number(Integer(row, QStringLiteral("RDB$FIELD_PRECISION"))));
                        type->SetPrecision(std::abs(Integer(row, QStringLiteral("DomainScale"))));
                    } else if (IsTextTypeName(typeName)) {
                        type->SetLength(QString::number(Integer(row, QStringLiteral("CharLen"))));
                    } else if (typeName == QLatin1String("BLOB")) {
                        SetBlobOptions(type, subType, Integer(row, QStringLiteral("SegmentLen")));
                    }
                    QString collation;
                    if (interBase && Integer(row, QStringLiteral("CollateId")) != 0)
                        collation = Text(row, QStringLiteral("Collation_Name")).trimmed();
                    else if (Integer(row, QStringLiteral("CollateId")) != 0 && HasValue(row, QStringLiteral("CharSetId")))
                        collation = GetCollationName(Integer(row, QStringLiteral("CollateId")),
                                                     Integer(row, QStringLiteral("CharSetId")));
                    if (!collation.isEmpty())
                        domain->Collate = collation;
                    type->SetCharacterSet(GetCharacterSetName(Integer(row, QStringLiteral("CharSetId"))));
                    domain->SetDefaultValue(CleanDefault(Text(row, QStringLiteral("DefaultSource"))));
                    domain->SetCheck(CleanDomainCheck(Text(row, QStringLiteral("CheckConstraint"))));
                    domain->Comment = Text(row, QStringLiteral("Description")).trimmed();
                });
        }
    });
}

void TInterBaseConnection::RevEngSequences(TQVRDataDictionary *Dictionary)
{
    const bool withComments = DBID.startsWith(QLatin1String("firebird")) && !SameText(DBID, QStringLiteral("firebird15"));
    TCatalogueScope scope(FCatalogue, *this);
    RevEngGuarded(QStringLiteral("Error while retrieving generators."), [&] {
        TCatalogueRows &rows = Catalogue().Rows(rqGeneratorList);
        for (rows.First(); !rows.Eof(); rows.Next()) {
            const TRevEngRow row(rows);
            auto *sequence = static_cast<TQVRSequence *>(Dictionary->AddObject(&TQVRSequence::ClassInfo, true));
            const QString name = CatalogueName(row, QStringLiteral("RDB$GENERATOR_NAME"));
            const bool read = RevEngGuarded(QStringLiteral("Error while retrieving generator \"%1\".").arg(name), [&] {
                sequence->SetName(name);
                DoObjectAdded(sequence);
                Log(psInfo, sequence, QStringLiteral("Adding generator \"%1\".").arg(name));
                sequence->Increment = 1;
                sequence->MinValue = QStringLiteral("0");
                sequence->Seed = 0;
                if (withComments)
                    sequence->Comment = Text(row, DescriptionColumn);
            });
            if (!read)
                Dictionary->DeleteObject(sequence);
        }
    });
}

// ---------------------------------------------------------------------------------------------
// Triggers, relationships, procedures and views

void TInterBaseConnection::RevEngModelTriggers(TQVRDataDictionary *Dictionary)
{
    TCatalogueScope scope(FCatalogue, *this);
    RevEngGuarded(QStringLiteral("Error while retrieving triggers."), [&] {
        const QHash<QString, TQVREntity *> entities = ObjectsByName<TQVREntity>(Dictionary);
        TCatalogueRows &rows = Catalogue().Rows(rqTriggerList);
        for (rows.First(); !rows.Eof(); rows.Next()) {
            const TRevEngRow row(rows);
            const QString relation = CatalogueName(row, RelationNameColumn);
            TQVREntity *entity = entities.value(relation);
            if (!entity)
                continue;
            const QString name = CatalogueName(row, QStringLiteral("RDB$TRIGGER_NAME"));
            const QString failure = QStringLiteral("Error while retrieving trigger \"%1.%2\".").arg(entity->GetName(), name);
            // A trigger whose source the database does not keep cannot be made again.
            if (!HasValue(row, QStringLiteral("RDB$TRIGGER_SOURCE"))) {
                LogRevEngFailure(failure + QStringLiteral(" Its source is not kept in the database."));
                continue;
            }
            auto *trigger = static_cast<TQVRTrigger *>(entity->AddChild(&TQVRTrigger::ClassInfo, true));
            RevEngGuarded(failure, [&] {
                trigger->SetName(name);
                Log(psInfo, trigger, QStringLiteral("Adding trigger \"%1.%2\".").arg(entity->GetName(), name));
                // The names are the filler's, so that the trigger follows its table when the
                // table is made again under another name.
                trigger->SetReadCode(QStringLiteral("CREATE TRIGGER %triggername% FOR %quotedsimpletablename%") + CRLF
                                         + TriggerEventLine(row) + CRLF + Text(row, QStringLiteral("RDB$TRIGGER_SOURCE")).trimmed(),
                                     TCodeForm::TextWithName);
                trigger->Comment = Text(row, DescriptionColumn).trimmed();
            });
        }
    });
}

void TInterBaseConnection::RevEngRelationships(TQVRDataDictionary *Dictionary)
{
    TCatalogueScope scope(FCatalogue, *this);
    RevEngGuarded(QStringLiteral("Error while retrieving relationships."), [&] {
        const QHash<QString, TQVREntity *> entities = ObjectsByName<TQVREntity>(Dictionary);
        TCatalogueRows &rows = Catalogue().Rows(rqForeignKeyList);
        for (rows.First(); !rows.Eof(); rows.Next()) {
            const TRevEngRow row(rows);
            const QString name = CatalogueName(row, ConstraintNameColumn);
            const QString table = CatalogueName(row, RelationNameColumn);
            if (IsSystemObjectName(name))
                continue;
            TQVREntity *child = entities.value(table);
            if (!child) {
                LogRevEngFailure(QStringLiteral("Error while retrieving relationship \"%1\". Child table \"%2\" not found.")
                                     .arg(name, table));
                continue;
            }
            const QString index = CatalogueName(row, IndexNameColumn);
            auto *relationship =
                static_cast<TQVRRelationship *>(Dictionary->AddObject(&TQVRRelationship::ClassInfo, true));
            const bool read = RevEngGuarded(QStringLiteral("Error while retrieving relationship \"%1\".").arg(name), [&] {
                const QString nameTemplate =
                    IsInterBaseServerConstraintName(name) && IsSystemObjectName(Text(row, IndexNameColumn)) ? QString() : name;
                relationship->SetLiteralName(nameTemplate);
                relationship->SetChildObjectID(child->ID);
                relationship->FKConstraint->SetLiteralName(nameTemplate);
                Log(psInfo, relationship, QStringLiteral("Adding relationship \"%1\".").arg(name));
                DoObjectAdded(relationship);
                ReadReferentialRules(relationship, name);
                ReadRelationshipColumns(entities, relationship, index, child);
            });
            if (!read)
                Dictionary->DeleteObject(relationship);
        }
    });
}

void TInterBaseConnection::ReadReferentialRules(TQVRRelationship *Relationship, const QString &ConstraintName)
{
    TCatalogueScope scope(FCatalogue, *this);
    RevEngGuarded(
        QStringLiteral("Error while retrieving referential integrity rules for relationship \"%1\".").arg(ConstraintName), [&] {
            Catalogue().ForEach(rqReferentialRules, ConstraintNameColumn, ConstraintName, [&](TRevEngRow Row) {
                Relationship->DeleteRule = StrToRefIntAction(Text(Row, QStringLiteral("RDB$DELETE_RULE")));
                Relationship->UpdateRule = StrToRefIntAction(Text(Row, QStringLiteral("RDB$UPDATE_RULE")));
            });
        });
}

void TInterBaseConnection::ReadRelationshipColumns(const QHash<QString, TQVREntity *> &Entities,
                                                   TQVRRelationship *Relationship, const QString &IndexName,
                                                   TQVREntity *ChildEntity)
{
    TCatalogueScope scope(FCatalogue, *this);
    int pairs = 0;
    Catalogue().ForEach(rqForeignKeyColumns, QStringLiteral("FKINDEX"), IndexName, [&](TRevEngRow Row) {
        const QString childColumn = CatalogueName(Row, QStringLiteral("FKFIELD"));
        const TQVRAttribute *child = ColumnNamed(ChildEntity, childColumn);
        if (!child)
            throw EQVRException(QStringLiteral("FK column \"%1\" not found.").arg(childColumn));
        const QString parentTable = CatalogueName(Row, QStringLiteral("PKTABLE"));
        const TQVREntity *parent = Entities.value(parentTable);
        if (!parent)
            throw EQVRException(QStringLiteral("Parent table \"%1\" not found.").arg(parentTable));
        const QString parentColumn = CatalogueName(Row, QStringLiteral("PKFIELD"));
        const TQVRAttribute *key = ColumnNamed(parent, parentColumn);
        if (!key)
            throw EQVRException(QStringLiteral("Parent column \"%1\" not found.").arg(parentColumn));
        Relationship->SetParentObjectID(parent->ID);
        Relationship->AddPair(key->ID, child->ID);
        ++pairs;
    });
    // A relationship without columns would stand for no key at all.
    if (pairs == 0)
        throw EQVRException(QStringLiteral("The columns of the foreign key index \"%1\" were not found.").arg(IndexName));
}

QString TInterBaseConnection::GetProcedureParamsText(TQVRProcedure *Procedure)
{
    TCatalogueScope scope(FCatalogue, *this);
    const TQVRDataDictionary *dictionary = DictionaryOf(Procedure);
    QString inputs;
    QString outputs;
    Catalogue().ForEach(rqProcedureParameters, QStringLiteral("RDB$PROCEDURE_NAME"), Procedure->GetName(), [&](TRevEngRow Row) {
        // A packaged procedure of the same name has parameters of its own.
        if (!CatalogueName(Row, PackageNameColumn).isEmpty())
            return;
        const QString source = CatalogueName(Row, QStringLiteral("FIELD_NAME"));
        QString type;
        QString length;
        int scale = 0;
        if (SameText(source.left(4), QStringLiteral("RDB$"))) {
            type = InterBaseTypeName(Integer(Row, QStringLiteral("FIELD_TYPE")), Integer(Row, QStringLiteral("FIELD_SUB_TYPE")));
            if (IsNumericTypeName(type)) {
                length = QString::number(Integer(Row, QStringLiteral("RDB$FIELD_PRECISION")));
                scale = std::abs(Integer(Row, QStringLiteral("RDB$FIELD_SCALE")));
            } else {
                // The declared length of a text, whatever the bytes of its character set.
                length = QString::number(Integer(
                    Row, IsTextTypeName(type) ? QStringLiteral("RDB$CHARACTER_LENGTH") : QStringLiteral("RDB$FIELD_LENGTH")));
                scale = Integer(Row, QStringLiteral("RDB$FIELD_PRECISION"));
            }
        } else {
            type = source;
        }
        QString text = ParameterListName(CatalogueName(Row, QStringLiteral("RDB$PARAMETER_NAME")), DatabaseSettings.get())
                       + QLatin1Char(' ') + (length.isEmpty() ? ParameterListName(type, DatabaseSettings.get()) : type);
        if (TypeTakesNoLength(dictionary, type))
            length = QStringLiteral("0");
        if (!length.isEmpty() && length != QLatin1String("0")) {
            text += QLatin1Char('(') + length;
            if (scale > 0)
                text += QLatin1Char(',') + QString::number(scale);
            text += QStringLiteral("), ");
        } else {
            text += QStringLiteral(" , ");
        }
        const int kind = Integer(Row, QStringLiteral("RDB$PARAMETER_TYPE"));
        if (kind == 0)
            inputs += text;
        else if (kind == 1)
            outputs += text;
    });
    QString result;
    if (!inputs.isEmpty())
        result += QLatin1Char('(') + inputs.left(inputs.size() - 2) + QLatin1Char(')') + CRLF;
    if (!outputs.isEmpty())
        result += QStringLiteral("RETURNS (") + outputs.left(outputs.size() - 2) + QLatin1Char(')') + CRLF;
    return result + CRLF;
}

void TInterBaseConnection::RevEngProcedures(TQVRDataDictionary *Dictionary)
{
    TCatalogueScope scope(FCatalogue, *this);
    RevEngGuarded(QStringLiteral("Error while retrieving procedures."), [&] {
        TCatalogueRows &rows = Catalogue().Rows(rqProcedureList);
        for (rows.First(); !rows.Eof(); rows.Next()) {
            const TRevEngRow row(rows);
            const QString name = CatalogueName(row, QStringLiteral("RDB$PROCEDURE_NAME"));
            // A procedure of a package is made with its package.
            if (!CatalogueName(row, PackageNameColumn).isEmpty())
                continue;
            const QString failure = QStringLiteral("Error while retrieving procedure \"%1\".").arg(name);
            if (!HasValue(row, QStringLiteral("RDB$PROCEDURE_SOURCE"))) {
                LogRevEngFailure(failure + QStringLiteral(" Its source is not kept in the database."));
                continue;
            }
            auto *procedure = static_cast<TQVRProcedure *>(Dictionary->AddObject(&TQVRProcedure::ClassInfo, true));
            RevEngGuarded(failure, [&] {
                procedure->SetName(name);
                Log(psInfo, procedure, QStringLiteral("Adding procedure \"%1\".").arg(name));
                DoObjectAdded(procedure);
                const bool noParameters =
                    !HasValue(row, QStringLiteral("RDB$PROCEDURE_INPUTS")) && !HasValue(row, QStringLiteral("RDB$PROCEDURE_OUTPUTS"));
                const QString parameters = noParameters ? QString() : GetProcedureParamsText(procedure);
                procedure->SetReadCode(QStringLiteral("CREATE PROCEDURE %procname%") + CRLF + parameters + QStringLiteral("AS")
                                       + CRLF + Text(row, QStringLiteral("RDB$PROCEDURE_SOURCE")),
                                       TCodeForm::TextWithName);
                procedure->Comment = Text(row, DescriptionColumn);
            });
        }
    });
}

void TInterBaseConnection::RevEngViews(TQVRDataDictionary *Dictionary)
{
    TCatalogueScope scope(FCatalogue, *this);
    RevEngGuarded(QStringLiteral("Error while retrieving views."), [&] {
        TCatalogueRows &rows = Catalogue().Rows(rqViewList);
        for (rows.First(); !rows.Eof(); rows.Next()) {
            const TRevEngRow row(rows);
            const QString name = CatalogueName(row, RelationNameColumn);
            auto *view = static_cast<TQVRView *>(Dictionary->AddObject(&TQVRView::ClassInfo, true));
            RevEngGuarded(QStringLiteral("Error while retrieving view \"%1\".").arg(name), [&] {
                view->SetName(name);
                Log(psInfo, view, QStringLiteral("Adding view \"%1\".").arg(name));
                DoObjectAdded(view);
                // The columns are named as the view names them, which its query alone may not.
                QStringList columns;
                Catalogue().ForEach(rqViewColumns, RelationNameColumn, name,
                                    [&](TRevEngRow Column) { columns.append(InterBaseQuotedName(CatalogueName(Column, FieldNameColumn))); });
                const QString source = Text(row, QStringLiteral("RDB$VIEW_SOURCE"));
                const bool lineBreak = source.startsWith(QLatin1Char('\r')) || source.startsWith(QLatin1Char('\n'));
                view->SetReadCode(QStringLiteral("CREATE VIEW %viewname%")
                                  + (columns.isEmpty() ? QString() : QStringLiteral(" (") + columns.join(QStringLiteral(", ")) + QLatin1Char(')'))
                                  + CRLF + QStringLiteral("AS") + (lineBreak ? QString() : CRLF) + source,
                                  TCodeForm::TextWithName);
                view->Comment = Text(row, DescriptionColumn);
            });
        }
    });
}
