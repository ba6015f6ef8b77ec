// Catalogue reading of the SQL Server driver. The frame of catalogue reading makes the tables,
// domains, relationships, views and procedures from the texts the driver hands it; the columns,
// keys, constraints, indexes and triggers of all tables are read by one statement per kind for
// the whole database, each row going to the table it names. Every text is chosen by the
// version the DBID names: the old system tables (SQL Server 7 and 2000), the catalogue views
// (2005 to 2017, with filtered indexes and sparse columns from 2008 and sequences from 2012), or
// the cloud edition, whose module texts live in sys.all_sql_modules.

#include "zSQLServerDriver.h"

#include <cmath>

#include "zAttribute.h"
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
#include "zParseScript.h"
#include "zQVRException.h"
#include "zSQLUtils.h"
#include "zSequence.h"
#include "zSettingsList.h"
#include "zStringUtils.h"
#include "zTrigger.h"
#include "zView.h"

using namespace RevEng;

namespace {

using K = TSQLServerConnection;

// The dialects a text serves.
enum : unsigned {
    // Each dialect is one bit, so a text's Dialects field can name several at once. DialectBit
    // gives a connection exactly one of these bits, and a text serves that connection when its
    // mask holds the bit. DOld stands for the system tables the old servers keep.
    DOld = 1,
    // The bit for a connection with the catalogue views whose DBID ends in "2005". Its texts leave
    // out filter_definition and is_sparse, which only the later texts select.
    D2005 = 2,
    D2008 = 4, // 2008 and later versions with the catalogue views
    // The bit for the cloud dialect. Its module texts come from sys.all_sql_modules rather than
    // syscomments.
    DCloud = 8,
    // Both bits of the dialects that use the catalogue views, as opposed to the cloud one.
    DModern = D2005 | D2008,
    // Every dialect that has the catalogue views, the cloud one included; only DOld lies outside
    // it.
    DViews = DModern | DCloud,
    // All four bits, for a text every connection can run as it is written.
    DAll = DOld | DViews
};

// One catalogue text: Head, then WithSchema when a schema is given or WithoutSchema when none,
// then Tail. Schema names go between quotes, where the filler doubles their quotes.
struct TSQLServerText
{
    // The request number, one of the rq constants of TSQLServerConnection, that DialectText
    // matches against the kind it is asked for.
    int Kind;
    // The mask of dialects this text serves. DialectText takes the first entry in table order
    // whose kind matches and whose mask holds the connection's bit. The entries of one kind are
    // therefore kept on disjoint bits; if two overlapped, the later one would never be read.
    unsigned Dialects;
    // Always part of the text. Where the schema part follows directly, as in the index texts, it
    // ends in WHERE or in an open condition.
    const char *Head;
    // Holds the '%schemaname' placeholder or the :schema parameter, depending on the kind. It
    // stays in the returned text, so the caller still has to fill it.
    const char *WithSchema;
    // Empty for most kinds. In the index texts it holds "s.name <> 'sys'" instead, because their
    // Head ends in a bare WHERE that needs a first condition either way.
    const char *WithoutSchema;
    // Added after the schema part. For the index texts it carries their remaining conditions and
    // the ORDER BY; elsewhere it is mostly the ORDER BY alone.
    const char *Tail;
};

// Pieces the dialects' texts of the columns and indexes share. IDENT_SEED and IDENT_INCR take
// the table's name as a statement names it, with its schema.
#define COLUMNS_SELECT                                                                                            \
    "SELECT c.name AS re_columnname, c.colid, c.id, t.name AS re_datatype, c.length AS re_length,"                \
    " c.prec AS re_precision, c.scale AS re_scale, d.name AS re_defaultconname, c.iscomputed AS re_iscomputed,"
// A comment as the server keeps it, in whatever letters it holds: the database's code page
// would turn those it lacks into "?", which a rebuild would then write back.
#define COLUMNS_COMMENT " CAST(p.value AS nvarchar(max)) AS re_comment,"
// IDENT_SEED and IDENT_INCR give NULL for a column without identity. QUOTENAME brackets the schema
// and the table separately, so a name holding a dot or a bracket still resolves to one object.
#define COLUMNS_IDENTITY                                                                                          \
    " IDENT_SEED(QUOTENAME(s.name) + '.' + QUOTENAME(tb.name)) AS re_seed,"                                      \
    " IDENT_INCR(QUOTENAME(s.name) + '.' + QUOTENAME(tb.name)) AS re_increment, cols.is_identity AS re_autonumber,"
// Gives an empty text when neither flag is set. Only the texts for 2008 and later and for the
// cloud use it, since they alone have is_sparse.
#define COLUMNS_OPTIONS                                                                                           \
    " re_columnoptions = CASE WHEN cols.is_rowguidcol = 1 THEN 'ROWGUIDCOL' ELSE '' END"                          \
    " + CASE WHEN cols.is_sparse = 1 THEN 'SPARSE' ELSE '' END,"
// A column of a user-defined type gets a NULL collation here, so no collation is read for it from
// the column itself. sys.columns is LEFT JOINed, so the columns taken from it can come back NULL.
#define COLUMNS_TAIL                                                                                              \
    " re_collation = CASE WHEN t.is_user_defined = 1 THEN NULL ELSE c.collation END,"                             \
    " s.name AS re_SchemaName, tb.name as re_tablename"                                                           \
    " FROM sys.syscolumns c"                                                                                      \
    " LEFT JOIN sys.columns cols ON cols.object_id = c.id AND cols.column_id = c.colid"                           \
    " LEFT JOIN sys.types t ON c.xusertype = t.user_type_id"                                                      \
    " LEFT JOIN sys.objects d ON d.object_id = c.cdefault"
// Supplies the schema and table name that every row carries, by which each row reaches its table.
// COLUMNS_IDENTITY needs them as well.
#define COLUMNS_TABLE                                                                                             \
    " LEFT JOIN sys.objects tb ON tb.object_id = c.id"                                                            \
    " LEFT JOIN sys.schemas s ON s.schema_id = tb.schema_id"
// Class 1 with minor_id equal to the column number ties the description to that one column, not to
// its table.
#define COLUMNS_PROPERTY                                                                                          \
    " LEFT JOIN sys.extended_properties p ON p.major_id = c.id AND p.minor_id =c.colid AND p.class = 1"           \
    " AND p.name = 'MS_Description'"
// Each row names its schema and table, so that it can be routed to the entity it belongs to.
#define INDEX_SELECT "SELECT s.name AS re_schemaname, tb.name AS re_tablename, si.name AS re_indexname,"
// Ends in a bare WHERE, which the schema part completes. Any index type other than CLUSTERED,
// heaps and XML indexes included, reads as NONCLUSTERED.
#define INDEX_FROM                                                                                                \
    " cols.name as re_columnname, sk.is_included_column as re_included_columnname, sk.key_ordinal AS re_pos,"     \
    " CASE WHEN (si.type_desc = 'CLUSTERED') THEN 'CLUSTERED' ELSE 'NONCLUSTERED' END AS re_clustering,"          \
    " CASE WHEN (si.is_unique = 1) THEN 'UNIQUE' ELSE '' END AS re_indextype,"                                    \
    " CASE WHEN (sk.is_descending_key = 0) THEN 'ASC' ELSE 'DESC' END AS re_sortoption"                           \
    " FROM sys.index_columns sk"                                                                                  \
    " LEFT JOIN sys.indexes si ON si.index_id = sk.index_id AND si.object_id = sk.object_id"                      \
    " LEFT JOIN sys.columns cols ON cols.column_id = sk.column_id AND cols.object_id = sk.object_id"              \
    " LEFT JOIN sys.objects tb ON tb.object_id = si.object_id"                                                    \
    " LEFT JOIN sys.schemas s ON s.schema_id = tb.schema_id"                                                      \
    " WHERE "
// Keeps the rows of one index together, ordered by key_ordinal. Included columns have key_ordinal
// 0, so within their index they come before the key columns.
#define INDEX_ORDER " ORDER BY re_schemaname, re_tablename, re_indexname, sk.key_ordinal "

// The one table that every dialect text is read from. A kind with no entry for a dialect gives an
// empty text: for example rqRebuildDependents for D2005 and DOld, or rqSequenceList for DOld.
// Placeholders such as '%s', '%colid' and '%schemaobject' stay in the texts as they are written
// here.
const TSQLServerText KCatalogue[] = {
    {K::rqDatabaseNames, DOld, "SELECT name FROM master.dbo.sysdatabases ORDER BY name", "", "", ""},
    {K::rqDatabaseNames, DViews, "SELECT name FROM sys.databases ORDER BY name", "", "", ""},
    {K::rqSchemaNames, DAll, "select name from sys.schemas WHERE principal_id = 1", "", "", ""},
    {K::rqTriggerDisabled, DCloud,
     "SELECT o.name AS re_triggername, OBJECTPROPERTY(o.ID, 'EXECISTRIGGERDISABLED') AS re_disabled "
     " FROM sys.sysobjects AS o "
     " INNER JOIN sys.all_sql_modules AS m ON o.id = m.object_id INNER JOIN "
     " sys.objects ON o.id = sys.objects.object_id INNER JOIN "
     " sys.schemas ON sys.objects.schema_id = sys.schemas.schema_id "
     " WHERE (o.type = 'TR') AND (o.name = '%s') ",
     "", "", ""},
    {K::rqTriggerDisabled, DModern,
     "SELECT o.name AS re_triggername, OBJECTPROPERTY(o.ID, 'EXECISTRIGGERDISABLED') AS re_disabled "
     " FROM sys.sysobjects AS o "
     " INNER JOIN sys.syscomments AS m ON o.id = m.id INNER JOIN "
     " sys.objects ON o.id = sys.objects.object_id INNER JOIN "
     " sys.schemas ON sys.objects.schema_id = sys.schemas.schema_id "
     " WHERE (o.type = 'TR') AND (o.name = '%s') ",
     "", "", ""},
    {K::rqTriggerDisabled, DOld,
     "SELECT o.name as re_triggername, OBJECTPROPERTY(o.ID, 'EXECISTRIGGERDISABLED') AS re_disabled "
     " FROM sysobjects o INNER JOIN syscomments m"
     " ON o.id = m.id "
     " WHERE o.type = 'TR' AND (o.name = '%s') ",
     "", "", ""},

    // Tables
    {K::rqTableNames, DCloud,
     "SELECT o.name as re_tablename, u.name AS re_schemaname"
     " FROM sys.objects o "
     " INNER JOIN sys.schemas u ON u.schema_id = o.schema_id "
     " WHERE o.type in ('U')",
     " AND u.name='%schemaname'", "", " ORDER BY o.name, u.name"},
    {K::rqTables, DCloud,
     "SELECT o.name as re_tablename, u.name AS re_schemaname"
     " FROM sys.objects o "
     " INNER JOIN sys.schemas u ON u.schema_id = o.schema_id "
     " WHERE o.type in ('U')",
     " AND u.name='%schemaname'", "", " ORDER BY o.name, u.name"},
    // Tables the server's own tools keep for themselves are left out.
    {K::rqTableNames, DModern,
     "SELECT o.name as re_tablename, u.name AS re_schemaname"
     " FROM sys.objects o "
     " INNER JOIN sys.schemas u ON u.schema_id = o.schema_id "
     " LEFT OUTER JOIN sys.extended_properties ep ON ep.major_id = o.object_id AND ep.class_desc = 'OBJECT_OR_COLUMN'"
     " AND ep.name = 'microsoft_database_tools_support'"
     " WHERE o.type in ('U') AND ep.major_id IS NULL",
     " AND u.name='%schemaname'", "", " ORDER BY o.name, u.name"},
    {K::rqTables, DModern,
     "SELECT o.name as re_tablename, u.name AS re_schemaname"
     ", CAST(p.[value] AS nvarchar(max)) AS re_comment "
     " FROM sys.objects o "
     " INNER JOIN sys.schemas u ON u.schema_id = o.schema_id "
     " LEFT OUTER JOIN sys.extended_properties p ON p.major_id = o.object_id AND p.minor_id = 0 AND p.name = "
     "'MS_Description' "
     " LEFT OUTER JOIN sys.extended_properties ep ON ep.major_id = o.object_id AND ep.class_desc = 'OBJECT_OR_COLUMN'"
     " AND ep.name = 'microsoft_database_tools_support'"
     " WHERE o.type in ('U') AND ep.major_id IS NULL",
     " AND u.name='%schemaname'", "", " ORDER BY o.name, u.name"},
    {K::rqTableNames, DOld,
     "SELECT u.name AS re_schemaname, o.name as re_tablename"
     " FROM sysobjects o "
     " INNER JOIN sysusers u ON u.uid = o.uid "
     " WHERE o.type in ('U') ",
     "", "", ""},
    {K::rqTables, DOld,
     "SELECT u.name AS re_schemaname, o.name as re_tablename"
     ", CAST(p.[value] AS varchar(8000)) AS re_comment"
     " FROM sysobjects o "
     " INNER JOIN sysusers u ON u.uid = o.uid "
     " LEFT OUTER JOIN sysproperties p ON p.id = o.id AND p.smallid = 0 AND p.name = 'MS_Description' "
     " WHERE o.type in ('U') ",
     "", "", ""},

    // Views; syscomments keeps a long text in several rows, numbered by colid.
    {K::rqViews, DCloud,
     "SELECT o.name as re_viewname, s.name as re_schemaname, "
     " re_body = CAST(m.definition AS TEXT)"
     " FROM sysobjects o INNER JOIN "
     "      sys.all_sql_modules m ON o.id = m.object_id INNER JOIN "
     "      sys.objects so ON so.object_id = o.id INNER JOIN "
     "      sys.schemas s ON s.schema_id = so.schema_id "
     " WHERE o.xtype = 'V' and (o.name <> 'syssegments') and (o.name <> 'sysconstraints')",
     " AND s.name = '%schemaname'", "", ""},
    {K::rqViews, DModern,
     "SELECT o.name as re_viewname, s.name as re_schemaname, "
     " re_body = CAST(m.text AS TEXT)"
     " FROM sysobjects o INNER JOIN "
     "      syscomments m ON o.id = m.id INNER JOIN "
     "      sys.objects so ON so.object_id = o.id INNER JOIN "
     "      sys.schemas s ON s.schema_id = so.schema_id "
     " WHERE o.xtype = 'V' and (o.name <> 'syssegments') and (o.name <> 'sysconstraints')",
     " AND s.name = '%schemaname'", "", " ORDER BY s.name, o.name, m.colid"},
    {K::rqViews, DOld,
     "SELECT o.name as re_viewname, "
     " re_body = CAST(m.text AS TEXT)"
     " FROM sysobjects o INNER JOIN "
     "      syscomments m ON o.id = m.id "
     " WHERE o.xtype = 'V' and (o.name <> 'syssegments') and (o.name <> 'sysconstraints')",
     "", "", " ORDER BY o.name, m.colid"},

    // Procedures and functions
    {K::rqProcedures, DCloud,
     "select sch.name as re_schemaname, so.name as re_procname, sc.definition as re_body"
     " from sysobjects so"
     "   left join sys.all_sql_modules sc on sc.object_id = so.id"
     "   left join sys.schemas sch on sch.schema_id = so.uid"
     " where xtype in ('P', 'FN', 'TF')",
     " and sch.name = '%schemaname'", "", ""},
    {K::rqProcedures, DModern,
     "select sch.name as re_schemaname, so.name as re_procname, sc.text as re_body"
     " from sysobjects so"
     "   left join syscomments sc on sc.id = so.id"
     "   left join sys.schemas sch on sch.schema_id = so.uid"
     " where xtype in ('P', 'FN', 'TF')",
     " and sch.name = '%schemaname'", "", " order by sch.name, so.name, sc.colid"},
    {K::rqProcedures, DOld,
     "select su.name as re_schemaname, so.name as re_procname, sc.text as re_body "
     " from sysobjects so"
     "   left join syscomments sc on sc.id = so.id"
     "   left join sysusers su on su.uid = so.uid"
     " where xtype in ('P', 'FN', 'TF')",
     "", "", " order by su.name, so.name, sc.colid"},

    // User-defined types, with the default and rule bound to them.
    {K::rqDomains, DCloud,
     "SELECT t.xusertype, t.name as re_domainname, bt.name as re_datatype, t.length as re_length,"
     " t.prec as re_precision, t.scale as re_scale, ss.name as re_schemaname, t.allownulls as re_notrequired,"
     " d.name as re_defaultconname, dcm.definition as re_defaultvalue, r.name as re_checkconname,"
     " rcm.definition as re_checkconstraint, t.collation as re_collation "
     " FROM systypes t"
     " LEFT JOIN systypes bt ON t.xtype = bt.xusertype"
     " LEFT JOIN sysobjects d ON d.id = t.tdefault"
     " LEFT JOIN sys.all_sql_modules dcm ON dcm.object_id = t.tdefault"
     " LEFT JOIN sysobjects r ON r.id = t.domain"
     " LEFT JOIN sys.all_sql_modules rcm ON rcm.object_id = t.domain"
     " LEFT JOIN sys.schemas ss ON ss.schema_id = t.uid"
     " WHERE t.xusertype>256",
     "", "", ""},
    {K::rqDomains, DModern,
     "SELECT t.xusertype, t.name as re_domainname, bt.name as re_datatype, t.length as re_length,"
     " t.prec as re_precision, t.scale as re_scale, ss.name as re_schemaname, t.allownulls as re_notrequired,"
     " d.name as re_defaultconname, dcm.text as re_defaultvalue, r.name as re_checkconname,"
     " rcm.text as re_checkconstraint, t.collation as re_collation "
     " FROM systypes t"
     " LEFT JOIN systypes bt ON t.xtype = bt.xusertype"
     " LEFT JOIN sysobjects d ON d.id = t.tdefault"
     " LEFT JOIN syscomments dcm ON dcm.id = t.tdefault"
     " LEFT JOIN sysobjects r ON r.id = t.domain"
     " LEFT JOIN syscomments rcm ON rcm.id = t.domain"
     " LEFT JOIN sys.schemas ss ON ss.schema_id = t.uid"
     " WHERE t.xusertype>256",
     "", "", ""},
    {K::rqDomains, DOld,
     "SELECT t.xusertype, t.name as re_domainname, bt.name as re_datatype, t.length as re_length,"
     " t.prec as re_precision, t.scale as re_scale, u.name as re_schemaname, t.allownulls as re_notrequired,"
     " d.name as re_defaultconname, dcm.text as re_defaultvalue, r.name as re_checkconname,"
     " rcm.text as re_checkconstraint, t.collation as re_collation "
     " FROM systypes t"
     " LEFT JOIN systypes bt ON t.xtype = bt.xusertype"
     " LEFT JOIN sysobjects d ON d.id = t.tdefault"
     " LEFT JOIN syscomments dcm ON dcm.id = t.tdefault"
     " LEFT JOIN sysobjects r ON r.id = t.domain"
     " LEFT JOIN syscomments rcm ON rcm.id = t.domain"
     " LEFT JOIN sysusers u ON u.uid = t.uid"
     " WHERE t.xusertype>256",
     "", "", ""},

    // Foreign keys, one row per column pair; the rules come back as NO_ACTION, CASCADE,
    // SET_NULL or SET_DEFAULT.
    {K::rqForeignKeys, DViews,
     "SELECT  schc.name as [re_childschema],  tbl.name as [re_child] ,  cfk.name as [re_childcolumn] , "
     " schp.name as [re_parentschema],  tblp.name as [re_parent],  crk.name as [re_parentcolumn], "
     " cstr.update_referential_action_desc as [re_updaterule], "
     " cstr.delete_referential_action_desc as [re_deleterule],  cstr.name as [re_conname] "
     " FROM sys.tables AS tbl"
     " INNER JOIN sys.foreign_keys AS cstr ON cstr.parent_object_id=tbl.object_id"
     " INNER JOIN sys.foreign_key_columns AS fk ON fk.constraint_object_id=cstr.object_id"
     " INNER JOIN sys.columns AS cfk ON fk.parent_column_id = cfk.column_id AND fk.parent_object_id = cfk.object_id"
     " INNER JOIN sys.columns AS crk ON fk.referenced_column_id = crk.column_id"
     " AND fk.referenced_object_id = crk.object_id"
     " INNER JOIN sys.schemas AS schc ON schc.schema_id = tbl.schema_id"
     " INNER JOIN sys.tables AS tblp ON fk.referenced_object_id = tblp.object_id"
     " INNER JOIN sys.schemas AS schp ON schp.schema_id = tblp.schema_id",
     " WHERE schc.name='%schemaname'", "", " order by [re_child] asc , fk.constraint_column_id asc"},
    {K::rqForeignKeys, DOld,
     "SELECT C.TABLE_SCHEMA AS re_childschema, C.TABLE_NAME AS re_child, KCU.COLUMN_NAME AS re_childcolumn,"
     " C2.TABLE_SCHEMA AS re_parentschema, C2.TABLE_NAME AS re_parent, KCU2.COLUMN_NAME AS re_parentcolumn,"
     " RC.UPDATE_RULE AS re_updaterule, RC.DELETE_RULE AS re_deleterule, C.CONSTRAINT_NAME AS re_conname"
     " FROM INFORMATION_SCHEMA.TABLE_CONSTRAINTS C"
     " INNER JOIN INFORMATION_SCHEMA.KEY_COLUMN_USAGE KCU ON C.CONSTRAINT_SCHEMA = KCU.CONSTRAINT_SCHEMA"
     " AND C.CONSTRAINT_NAME = KCU.CONSTRAINT_NAME"
     " INNER JOIN INFORMATION_SCHEMA.REFERENTIAL_CONSTRAINTS RC ON C.CONSTRAINT_SCHEMA = RC.CONSTRAINT_SCHEMA"
     " AND C.CONSTRAINT_NAME = RC.CONSTRAINT_NAME"
     " INNER JOIN INFORMATION_SCHEMA.TABLE_CONSTRAINTS C2 ON RC.UNIQUE_CONSTRAINT_SCHEMA = C2.CONSTRAINT_SCHEMA"
     " AND RC.UNIQUE_CONSTRAINT_NAME = C2.CONSTRAINT_NAME"
     " INNER JOIN INFORMATION_SCHEMA.KEY_COLUMN_USAGE KCU2 ON C2.CONSTRAINT_SCHEMA = KCU2.CONSTRAINT_SCHEMA"
     " AND C2.CONSTRAINT_NAME = KCU2.CONSTRAINT_NAME AND KCU.ORDINAL_POSITION = KCU2.ORDINAL_POSITION"
     " WHERE  C.CONSTRAINT_TYPE = 'FOREIGN KEY'",
     "", "", " ORDER BY C.TABLE_NAME, KCU.ORDINAL_POSITION"},

    // The columns of every table.
    {K::rqAllColumns, DCloud,
     COLUMNS_SELECT " cm.definition AS re_defaultvalue, c.isnullable AS re_notrequired," COLUMNS_IDENTITY COLUMNS_OPTIONS
     COLUMNS_TAIL " LEFT JOIN sys.all_sql_modules cm ON cm.object_id = c.cdefault" COLUMNS_TABLE " WHERE tb.type in ('U')",
     " AND (s.name = '%schemaname') ", "", " ORDER BY s.name, tb.name, c.colid "},
    {K::rqAllColumns, D2008,
     COLUMNS_SELECT " cm.text AS re_defaultvalue, c.isnullable AS re_notrequired," COLUMNS_COMMENT COLUMNS_IDENTITY
     COLUMNS_OPTIONS COLUMNS_TAIL " LEFT JOIN sys.syscomments cm ON cm.id = c.cdefault" COLUMNS_TABLE COLUMNS_PROPERTY
     " WHERE tb.type in ('U')",
     " AND (s.name = '%schemaname') ", "", " ORDER BY s.name, tb.name, c.colid "},
    {K::rqAllColumns, D2005,
     COLUMNS_SELECT " cm.text AS re_defaultvalue, c.isnullable AS re_notrequired," COLUMNS_COMMENT COLUMNS_IDENTITY
     COLUMNS_TAIL " LEFT JOIN sys.syscomments cm ON cm.id = c.cdefault" COLUMNS_TABLE COLUMNS_PROPERTY
     " WHERE tb.type in ('U')",
     " AND (s.name = '%schemaname') ", "", " ORDER BY s.name, tb.name, c.colid "},
    // Every old table is in dbo.
    {K::rqAllColumns, DOld,
     "SELECT c.name AS re_columnname, c.colid, t.name AS re_datatype, c.length AS re_length,"
     " c.prec AS re_precision, c.scale AS re_scale, d.name AS re_defaultconname, cm.text AS re_defaultvalue,"
     " c.isnullable AS re_notrequired, c.iscomputed AS re_iscomputed, IDENT_SEED(tb.name) AS re_seed,"
     " IDENT_INCR(tb.name) AS re_increment, CAST(p.value AS varchar(8000)) AS re_comment,"
     " c.collation AS re_collation,"
     " COLUMNPROPERTY(c.id, c.name, 'IsIdentity') AS re_autonumber,"
     " tb.name as re_tablename, ('dbo') AS re_schemaname"
     " FROM syscolumns c"
     " INNER JOIN systypes t ON t.xusertype = c.xusertype"
     " LEFT OUTER JOIN sysobjects d ON d.id = c.cdefault"
     " LEFT OUTER JOIN syscomments cm ON cm.id = c.cdefault"
     " INNER JOIN sysobjects tb ON tb.id = c.id"
     " LEFT OUTER JOIN sysproperties p ON p.id = c.id AND p.smallid = c.colid AND p.type = 4"
     " AND p.name = 'MS_Description'"
     " WHERE tb.type in ('U')",
     "", "", " ORDER BY tb.name, c.colid"},

    // Primary keys
    {K::rqAllPrimaryKeys, DViews,
     " SELECT COLS.CONSTRAINT_NAME AS re_conname, COLS.COLUMN_NAME AS re_columnname, COLS.ORDINAL_POSITION AS re_pos, "
     "        COLS.TABLE_SCHEMA AS re_schemaname, COLS.TABLE_NAME AS re_tablename "
     " FROM INFORMATION_SCHEMA.KEY_COLUMN_USAGE AS COLS INNER JOIN "
     "      INFORMATION_SCHEMA.TABLE_CONSTRAINTS AS CONS ON COLS.TABLE_SCHEMA = CONS.TABLE_SCHEMA AND "
     "COLS.CONSTRAINT_NAME = CONS.CONSTRAINT_NAME "
     " WHERE (CONS.CONSTRAINT_TYPE = 'PRIMARY KEY') ",
     " AND (COLS.TABLE_SCHEMA = '%schemaname') ", "", " ORDER BY COLS.TABLE_SCHEMA, COLS.TABLE_NAME, re_conname, re_pos "},
    {K::rqAllPrimaryKeys, DOld,
     "SELECT COLS.CONSTRAINT_NAME AS re_conname,COLS.COLUMN_NAME AS re_columnname"
     " ,COLS.TABLE_NAME AS re_tablename"
     " ,COLS.ORDINAL_POSITION AS re_pos FROM INFORMATION_SCHEMA.KEY_COLUMN_USAGE AS COLS"
     " INNER JOIN INFORMATION_SCHEMA.TABLE_CONSTRAINTS CONS ON COLS.CONSTRAINT_NAME ="
     " CONS.CONSTRAINT_NAME "
     " WHERE CONS.CONSTRAINT_TYPE = 'PRIMARY KEY'"
     " ORDER BY COLS.TABLE_NAME, COLS.CONSTRAINT_NAME, COLS.ORDINAL_POSITION",
     "", "", ""},
    // Whether each primary key is the table's clustered index; with its schema, as tables of
    // one name may stand in several.
    {K::rqPrimaryKeyClustering, DAll,
     "select S.name as schemaname, T.name as tablename, I.name as constraintname, I.type_desc as clustering"
     " from sys.tables T join sys.indexes I on I.object_id = T.object_id"
     " join sys.schemas S on S.schema_id = T.schema_id"
     " where I.is_primary_key = 1",
     "", "", ""},

    // Unique constraints and indexes; an index's included columns come with their flag.
    {K::rqAllUniqueConstraints, D2008 | DCloud, INDEX_SELECT " si.filter_definition AS re_indexoptions," INDEX_FROM,
     "(s.name = '%schemaname')", "s.name <> 'sys'", " AND si.is_primary_key = 0 AND si.is_unique_constraint = 1" INDEX_ORDER},
    {K::rqAllUniqueConstraints, D2005, INDEX_SELECT INDEX_FROM, "(s.name = '%schemaname')", "s.name <> 'sys'",
     " AND si.is_primary_key = 0 AND si.is_unique_constraint = 1" INDEX_ORDER},
    {K::rqAllIndexes, D2008 | DCloud, INDEX_SELECT " si.filter_definition AS re_indexoptions," INDEX_FROM,
     "(s.name = '%schemaname')", "s.name <> 'sys'", " AND si.is_primary_key = 0 AND si.is_unique_constraint = 0" INDEX_ORDER},
    {K::rqAllIndexes, D2005, INDEX_SELECT INDEX_FROM, "(s.name = '%schemaname')", "s.name <> 'sys'",
     " AND si.is_primary_key = 0 AND si.is_unique_constraint = 0" INDEX_ORDER},
    // Status bit 16 marks a clustered index, 2 a unique one, 64 statistics and 2048 a primary
    // key; indexkey_property tells a descending key column by 1.
    {K::rqAllIndexes, DOld,
     " SELECT "
     "  tb.name AS re_tablename, "
     "  si.name AS re_indexname, "
     "  cols.name AS re_columnname, "
     "  CASE WHEN (si.status & 16) <> 0 THEN 'CLUSTERED' ELSE 'NONCLUSTERED' END AS re_clustering, "
     "  CASE WHEN (si.status & 2) <> 0 THEN 'UNIQUE' ELSE '' END AS re_indextype, "
     "  CASE WHEN indexkey_property(sk.id, sk.indid, sk.keyno, 'DESC') = 1 THEN 'DESC' ELSE 'ASC' END AS re_sortoption "
     " FROM sysindexes AS si "
     "  LEFT OUTER JOIN sysindexkeys AS sk   ON si.id = sk.id AND si.indid = sk.indid "
     "  LEFT OUTER JOIN syscolumns   AS cols ON sk.id = cols.id AND sk.colid = cols.colid "
     "  LEFT OUTER JOIN sysobjects   AS tb   ON tb.id = si.id "
     " WHERE tb.type in ('U')"
     " AND (cols.name IS NOT NULL) AND (si.indid < 255) AND ((si.status & 64) = 0) AND ((si.status & 2048) = 0) "
     " ORDER BY re_tablename, re_indexname, sk.keyno ",
     "", "", ""},

    // Check constraints; a constraint's name is unique within its schema only.
    {K::rqAllCheckConstraints, DViews,
     "SELECT CC.CONSTRAINT_NAME AS re_conname,CC.CHECK_CLAUSE AS re_constraint "
     " , TC.CONSTRAINT_SCHEMA AS re_schemaname"
     " , TC.TABLE_NAME AS re_tablename"
     " FROM INFORMATION_SCHEMA.TABLE_CONSTRAINTS TC, INFORMATION_SCHEMA.CHECK_CONSTRAINTS CC"
     " WHERE CC.CONSTRAINT_NAME=TC.CONSTRAINT_NAME AND CC.CONSTRAINT_SCHEMA=TC.CONSTRAINT_SCHEMA ",
     " AND (TC.CONSTRAINT_SCHEMA = '%schemaname') ", "", " ORDER BY TC.CONSTRAINT_SCHEMA, TC.TABLE_NAME"},
    {K::rqAllCheckConstraints, DOld,
     "SELECT CC.CONSTRAINT_NAME AS re_conname,CC.CHECK_CLAUSE AS re_constraint "
     " , TC.TABLE_NAME AS re_tablename"
     " FROM INFORMATION_SCHEMA.TABLE_CONSTRAINTS TC, INFORMATION_SCHEMA.CHECK_CONSTRAINTS CC"
     " WHERE CC.CONSTRAINT_NAME=TC.CONSTRAINT_NAME "
     " ORDER BY TC.TABLE_NAME",
     "", "", ""},

    // Triggers, a text over several rows in the order of its pieces.
    {K::rqAllTriggers, DCloud,
     "SELECT o.name AS re_triggername, CAST(m.definition AS TEXT) AS re_body, sys.schemas.name AS re_schemaname "
     " ,OBJECT_NAME(parent_obj) as re_tablename"
     " FROM sys.sysobjects AS o INNER JOIN sys.all_sql_modules AS m ON o.id = m.object_id"
     " INNER JOIN sys.objects ON o.id = sys.objects.object_id"
     " INNER JOIN sys.schemas ON sys.objects.schema_id = sys.schemas.schema_id"
     " WHERE o.type = 'TR'",
     " AND (sys.schemas.name = '%schemaname') ", "", " ORDER BY sys.schemas.name, OBJECT_NAME(parent_obj), o.name"},
    {K::rqAllTriggers, DModern,
     "SELECT o.name AS re_triggername, CAST(m.text AS TEXT) AS re_body, sys.schemas.name AS re_schemaname "
     " ,OBJECT_NAME(parent_obj) as re_tablename"
     " FROM sys.sysobjects AS o INNER JOIN sys.syscomments AS m ON o.id = m.id"
     " INNER JOIN sys.objects ON o.id = sys.objects.object_id"
     " INNER JOIN sys.schemas ON sys.objects.schema_id = sys.schemas.schema_id"
     " WHERE o.type = 'TR'",
     " AND (sys.schemas.name = '%schemaname') ", "",
     " ORDER BY sys.schemas.name, OBJECT_NAME(parent_obj), o.name, m.colid"},
    {K::rqAllTriggers, DOld,
     "SELECT o.name as re_triggername,"
     " CAST(m.text AS TEXT) as re_body"
     " ,OBJECT_NAME(parent_obj) as re_tablename"
     " FROM sysobjects o INNER JOIN syscomments m"
     " ON o.id = m.id "
     " WHERE o.type = 'TR'"
     " ORDER BY o.name, colid",
     "", "", ""},

    // The expression of a computed column, by its table and column number.
    {K::rqComputedColumn, DOld | DModern,
     "select text from syscomments sc, syscolumns scol where scol.id = sc.id and"
     " scol.id =(select o.id from sysobjects o where o.name='%s') and sc.number = %colid",
     "", "", ""},
    // The cloud edition keeps no expressions in syscomments.
    {K::rqComputedColumn, DCloud,
     "select cc.definition as text from sys.computed_columns cc"
     " inner join sys.objects o on o.object_id = cc.object_id inner join sys.schemas s on s.schema_id = o.schema_id"
     " where o.name = '%s' and s.name = '%schemaobject' and cc.column_id = %colid",
     "", "", ""},

    // The numbers of a sequence are sql_variant values, which not every ODBC driver can hand
    // over; they come as texts too.
    {K::rqSequenceList, DViews,
     "select sch.name as SEQUENCE_SCHEMA, t.name AS SEQUENCE_INTEGERTYPE, s.*,"
     " CONVERT(varchar(40), s.start_value) AS re_start_value, CONVERT(varchar(40), s.increment) AS re_increment,"
     " CONVERT(varchar(40), s.minimum_value) AS re_minimum_value,"
     " CONVERT(varchar(40), s.maximum_value) AS re_maximum_value"
     " from sys.sequences s left OUTER join "
     "sys.types t on (s.system_type_id = t.system_type_id and t.user_type_id=t.system_type_id) left join sys.schemas "
     "sch on sch.schema_id = s.schema_id ",
     "WHERE sch.name = '%schemaname' ", "", ""},

    // The modules that name a table, and the foreign keys of other tables that point at it, for
    // the checks before a rebuild. Named as the table is, by :table.
    {K::rqRebuildDependents, D2008 | DCloud,
     "WITH t AS (SELECT OBJECT_ID(:table) AS id)"
     " SELECT 'module' AS re_kind, QUOTENAME(SCHEMA_NAME(o.schema_id)) + '.' + QUOTENAME(o.name) AS re_name,"
     " o.type_desc AS re_detail, MAX(CAST(d.is_schema_bound_reference AS int)) AS re_bound,"
     " MAX(m.definition) AS re_definition"
     " FROM t INNER JOIN sys.sql_expression_dependencies d ON d.referenced_id = t.id"
     " INNER JOIN sys.objects o ON o.object_id = d.referencing_id"
     " LEFT OUTER JOIN sys.sql_modules m ON m.object_id = o.object_id"
     " WHERE d.referencing_id <> t.id AND NOT (o.type = 'TR' AND o.parent_object_id = t.id)"
     " GROUP BY o.schema_id, o.name, o.type_desc"
     " UNION ALL SELECT 'foreign key', QUOTENAME(SCHEMA_NAME(p.schema_id)) + '.' + QUOTENAME(p.name) + '.'"
     " + QUOTENAME(f.name), c.name, 0, NULL"
     " FROM t INNER JOIN sys.foreign_keys f ON f.referenced_object_id = t.id"
     " INNER JOIN sys.foreign_key_columns fc ON fc.constraint_object_id = f.object_id"
     " INNER JOIN sys.columns c ON c.object_id = fc.referenced_object_id AND c.column_id = fc.referenced_column_id"
     " INNER JOIN sys.objects p ON p.object_id = f.parent_object_id WHERE f.parent_object_id <> t.id",
     "", "", ""},

    // What a rebuild does not make again, for the check before it: the extended properties of the
    // table, its columns and indexes, of the constraints and triggers on it and of the foreign keys
    // that point at it, and the permissions on the table and its columns. Named as the table is,
    // by :table.
    {K::rqRebuildUncarried, DViews,
     "WITH t AS (SELECT OBJECT_ID(:table) AS id)"
     " SELECT 'PROPERTY' AS re_kind, p.name AS re_name,"
     " CASE WHEN p.minor_id = 0 THEN 'TABLE' ELSE 'COLUMN' END AS re_onkind, c.name AS re_on,"
     " CAST(NULL AS sysname) AS re_to"
     " FROM t INNER JOIN sys.extended_properties p ON p.class = 1 AND p.major_id = t.id"
     " LEFT OUTER JOIN sys.columns c ON c.object_id = t.id AND c.column_id = p.minor_id"
     " UNION ALL SELECT 'PROPERTY', p.name, 'INDEX', i.name, NULL"
     " FROM t INNER JOIN sys.indexes i ON i.object_id = t.id"
     " INNER JOIN sys.extended_properties p ON p.class = 7 AND p.major_id = t.id AND p.minor_id = i.index_id"
     " UNION ALL SELECT 'PROPERTY', p.name, o.type_desc, o.name, NULL"
     " FROM t INNER JOIN sys.objects o ON o.parent_object_id = t.id"
     " OR o.object_id IN (SELECT f.object_id FROM sys.foreign_keys f WHERE f.referenced_object_id = t.id)"
     " INNER JOIN sys.extended_properties p ON p.class = 1 AND p.major_id = o.object_id AND p.minor_id = 0"
     " UNION ALL SELECT e.state_desc, e.permission_name, CASE WHEN e.minor_id = 0 THEN 'TABLE' ELSE 'COLUMN' END,"
     " c.name, d.name"
     " FROM t INNER JOIN sys.database_permissions e ON e.class = 1 AND e.major_id = t.id"
     " LEFT OUTER JOIN sys.columns c ON c.object_id = t.id AND c.column_id = e.minor_id"
     " LEFT OUTER JOIN sys.database_principals d ON d.principal_id = e.grantee_principal_id",
     "", "", ""},

    // The names of a table's foreign keys, and of those of other tables that point at it, for the
    // comparison before a rebuild: the table by :table, in :schema where one is given, as
    // OBJECT_ID reads a name.
    {K::rqForeignKeyNames, DViews, "SELECT f.name AS fk_name FROM sys.foreign_keys f WHERE f.parent_object_id = ",
     "OBJECT_ID(QUOTENAME(:schema) + '.' + QUOTENAME(:table))", "OBJECT_ID(QUOTENAME(:table))", ""},
    {K::rqReferringForeignKeyNames, DViews,
     "SELECT f.name AS fk_name, p.name AS fk_table, SCHEMA_NAME(p.schema_id) AS fk_schema"
     " FROM sys.foreign_keys f INNER JOIN sys.objects p ON p.object_id = f.parent_object_id"
     " WHERE f.parent_object_id <> f.referenced_object_id AND f.referenced_object_id = ",
     "OBJECT_ID(QUOTENAME(:schema) + '.' + QUOTENAME(:table))", "OBJECT_ID(QUOTENAME(:table))", ""},
};

#undef COLUMNS_SELECT
#undef COLUMNS_COMMENT
#undef COLUMNS_IDENTITY
#undef COLUMNS_OPTIONS
#undef COLUMNS_TAIL
#undef COLUMNS_TABLE
#undef COLUMNS_PROPERTY
#undef INDEX_SELECT
#undef INDEX_FROM
#undef INDEX_ORDER

// Maps the connection's dialect to exactly one bit. Modern splits by IsVersion2005: a 2005 DBID
// gives D2005, and every later version, 2012 and on included, gives D2008.
unsigned DialectBit(const TSQLServerConnection &Connection)
{
    switch (Connection.Dialect()) {
    case TSQLServerDialect::Cloud:
        return DCloud;
    case TSQLServerDialect::Modern:
        return Connection.IsVersion2005() ? D2005 : D2008;
    case TSQLServerDialect::Old:
        break;
    }
    // Reached for Old and for any dialect value the switch does not list.
    return DOld;
}

// The text of a kind for the connection's dialect, with or without its schema part; empty where
// the dialect has none.
QString DialectText(const TSQLServerConnection &Connection, int QueryKind, bool WithSchema)
{
    // Computed once, because the scan below tests every entry against this same single bit.
    const unsigned dialect = DialectBit(Connection);
    // A linear scan in table order: the first entry of the kind that serves the dialect wins.
    for (const TSQLServerText &text : KCatalogue)
        if (text.Kind == QueryKind && (text.Dialects & dialect) != 0)
            return QString::fromUtf8(text.Head) + QString::fromUtf8(WithSchema ? text.WithSchema : text.WithoutSchema)
                   + QString::fromUtf8(text.Tail);
    // The empty text tells callers that there is nothing to run. GetRevEngSQL passes it on, and
    // RunForTable and ReadCodeObjects stop on it.
    return QString();
}

// Result columns of this driver's own.
const QString ReIncludedColumnName = QStringLiteral("re_included_columnname");
// The column texts select c.colid under its own name, without a re_ alias. RevEngComputedColumn
// reads the column number through this name.
const QString ReColumnNumber = QStringLiteral("colid");

// The type list names whose catalogue values need more than the shared assignment.
bool IsListName(const TQVRDataType *Type, const char *Name)
{
    // Compares the type's list name with a fixed name such as "NVARCHAR".
    return SameText(Type->DataType, QLatin1String(Name));
}

// True only for a non-empty text made up wholly of the ASCII digits. "40" passes, while "max",
// "-1" and " 40" all fail.
bool HoldsOnlyDigits(const QString &Text)
{
    if (Text.isEmpty())
        return false;
    for (QChar c : Text)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

// Strips a single layer of the pair, and only when the text both starts with Open and ends with
// Close. So "((0))" becomes "(0)", and a one-character text is returned unchanged.
QString WithoutOuterPair(const QString &Text, QChar Open, QChar Close)
{
    if (Text.size() >= 2 && Text.startsWith(Open) && Text.endsWith(Close))
        return Text.mid(1, Text.size() - 2);
    return Text;
}

// A sequence bound as a whole number as the model writes it. The catalogue gives the bounds in
// the sequence's own type (up to DECIMAL(38)); a whole number keeps every digit, anything else
// is rounded to one.
bool SequenceBound(const QString &Text, QString &Result)
{
    // The catalogue texts may carry spaces around the number, so it is trimmed before parsing.
    const QString text = Text.trimmed();
    bool ok = false;
    // Anything within the qlonglong range keeps every digit, so "9223372036854775807" comes back
    // exactly as it was.
    const qlonglong whole = text.toLongLong(&ok);
    if (ok) {
        Result = QString::number(whole);
        return true;
    }
    // Reached for fractions and for numbers beyond 64 bits, such as a DECIMAL(38) bound of
    // thirty-eight nines.
    const double number = text.toDouble(&ok);
    // A text that is no number, or one that parses to infinity or NaN, gives false. The caller
    // then decides what to keep.
    if (!ok || !std::isfinite(number))
        return false;
    // Rounds to a whole number with up to 15 significant digits. "12.6" gives "13", and a value
    // near 1e38 comes out in exponent form as "1e+38".
    Result = QString::number(std::round(number), 'g', 15);
    return true;
}

// A scale as the catalogue gives it, a whole number.
qint32 WholeNumber(const QString &Text)
{
    // SetDataType only calls this with a scale that is non-empty after trimming. "2" gives 2,
    // while "2.5" or "x" throws.
    bool ok = false;
    const qint32 value = Text.toInt(&ok);
    if (!ok)
        throw EQVRException(QStringLiteral("\"%1\" is not a valid scale.").arg(Text));
    return value;
}

// A column of an index's INCLUDE list as the list is written: a plain word as it is, any other
// name in brackets.
QString IncludedColumnText(const QString &Name, const QStringList &ReservedWords)
{
    // A plain name must be non-empty, must not start with a digit, and must not be a reserved word
    // in any case.
    bool plain = !Name.isEmpty() && !Name[0].isDigit() && !ReservedWords.contains(Name, Qt::CaseInsensitive);
    // Every character must also be an ASCII letter, digit or underscore. "Qty_2" passes as it is,
    // while "Order Date" or any accented name fails.
    for (QChar c : Name)
        plain = plain && c.unicode() < 128 && (c.isLetter() || c.isDigit() || c == u'_');
    if (plain)
        return Name;
    // Closing brackets are doubled inside the brackets. "a]b" becomes "[a]]b]", and "Order Date"
    // becomes "[Order Date]".
    return QLatin1Char('[') + QString(Name).replace(QLatin1Char(']'), QLatin1String("]]")) + QLatin1Char(']');
}

// Where the INCLUDE list that opens at Open ends: its closing parenthesis, outside the brackets
// of its names.
qsizetype IncludeListEnd(const QString &Options, qsizetype Open)
{
    // True while the scan is inside a bracketed name, where a ")" belongs to the name and does not
    // close the list.
    bool bracketed = false;
    // Starts right after "INCLUDE (": sizeof counts the terminating null, so taking one off gives
    // the nine characters of that opening.
    for (qsizetype i = Open + int(sizeof("INCLUDE (")) - 1; i < Options.size(); ++i) {
        const QChar c = Options[i];
        if (bracketed) {
            // A doubled "]]" inside brackets is an escaped bracket. Both characters are skipped
            // and the name goes on.
            if (c == u']' && i + 1 < Options.size() && Options[i + 1] == u']')
                ++i;
            else if (c == u']')
                bracketed = false;
        } else if (c == u'[') {
            bracketed = true;
        } else if (c == u')') {
            // The first ")" outside any brackets closes the list; the caller inserts the next
            // column just before it.
            return i;
        }
    }
    // If no closing parenthesis is found, the column goes at the end of the options.
    return Options.size();
}

// The catalogue gives every column a length and a precision; a type whose text has no place for
// one keeps none, as a type written in DDL would.
void ClearUnusedSizes(TQVRDataType *Type)
{
    // A type with no entry record in the type list is left exactly as it stands.
    TDefRec entry;
    if (!Type->GetEntryRecord(entry))
        return;
    // %L and %P mark where the type's text writes its length and its precision. INT, whose
    // template has neither, ends with length "0" and precision 0, whatever the catalogue gave.
    if (!entry.TypeTemplate.contains(QLatin1String("%L")))
        Type->SetLength(QStringLiteral("0"));
    if (!entry.TypeTemplate.contains(QLatin1String("%P")))
        Type->SetPrecision(0);
}

// True for "False" or "0" after trimming. Any other text, the empty one included, counts as true.
bool ReadsFalse(const QString &Text)
{
    const QString text = Text.trimmed();
    return SameText(text, QStringLiteral("False")) || text == QLatin1String("0");
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The texts

bool TSQLServerConnection::IsVersion2005() const
{
    // Only a Modern connection counts here, so a cloud DBID ending in "2005" would still read as
    // false.
    return Dialect() == TSQLServerDialect::Modern && EndsWithText(DBID, QStringLiteral("2005"));
}

// The listed DBID endings mark the versions without sequences. Every other DBID counts as having
// them, and RevEngSequences relies on this gate.
bool TSQLServerConnection::HasSequences() const
{
    for (const char *ending : {"server7", "2000", "2005", "2008", "azure1"})
        if (EndsWithText(DBID, QLatin1String(ending)))
            return false;
    return true;
}

QString TSQLServerConnection::DialectSQL(int QueryKind)
{
    // The schema part is chosen by whether a schema name is set for reverse engineering. Any
    // '%schemaname' placeholder in the text is still left to be filled.
    return DialectText(*this, QueryKind, !RevEngSchemaName().isEmpty());
}

QString TSQLServerConnection::ForeignKeyNamesSQL(const QString &Schema) const
{
    // With a schema, OBJECT_ID takes schema and table, both as :schema and :table; without one,
    // only :table. The caller binds whichever of the two the text names.
    return DialectText(*this, rqForeignKeyNames, !Schema.isEmpty());
}

QString TSQLServerConnection::ReferringForeignKeyNamesSQL(const QString &Schema) const
{
    // Chosen exactly as for the table's own foreign keys. This text leaves out a key that points
    // from a table back at itself.
    return DialectText(*this, rqReferringForeignKeyNames, !Schema.isEmpty());
}

// Returns the dialect text for the kinds the frame reads on its own, and an empty text for the
// kinds read elsewhere.
QString TSQLServerConnection::GetRevEngSQL(int QueryKind)
{
    // The details of the tables are read for all tables at once, not table by table; functions
    // come with the procedures, sequences by their own step.
    if ((QueryKind >= rqColumns && QueryKind <= rqIndexes) || QueryKind == rqFunctions || QueryKind == rqSequences)
        return QString();
    return DialectSQL(QueryKind);
}

QString TSQLServerConnection::GetBulkRevEngSQL(int QueryKind)
{
    if (QueryKind < rqColumns || QueryKind > rqIndexes)
        return QString();
    // Moves a per-table kind to its bulk kind by the same offset: rqColumns gives rqAllColumns,
    // and rqPrimaryKeys gives rqAllPrimaryKeys. The rqAll kinds therefore have to stand in the
    // same order as rqColumns through rqIndexes.
    return DialectSQL(rqAllColumns + (QueryKind - rqColumns));
}

// ---------------------------------------------------------------------------------------------
// Tables and what they hold

void TSQLServerConnection::RevEngTables(TQVRDataDictionary *Dictionary)
{
    // The frame makes the tables first. The index built over the dictionary afterwards then finds
    // each of them by schema and name.
    TServerDriverConnection::RevEngTables(Dictionary);
    TTableIndex tables(Dictionary);
    // Columns come before everything else, because keys, constraints and indexes find their
    // columns by name among the attributes read here.
    ReadAllColumns(tables);
    ReadAllPrimaryKeys(tables);
    if (RevEngOptionOn(RevEng::RevEngCheckConstraints))
        ReadAllCheckConstraints(tables);
    if (RevEngOptionOn(RevEng::RevEngUniqueConstraints))
        ReadAllUniqueConstraints(tables);
    if (RevEngOptionOn(RevEng::RevEngIndexes))
        ReadAllIndexes(tables);
    if (RevEngOptionOn(RevEng::RevEngTriggers))
        ReadAllTriggers(tables);
}

void TSQLServerConnection::ReadAllColumns(TTableIndex &Tables)
{
    // Each row of the one statement reaches the lambda together with the entity its schema and
    // table name.
    ForEachTableRow(GetBulkRevEngSQL(rqColumns), Tables, QStringLiteral("Error while retrieving columns for tables. "),
                    QStringLiteral("Error while retrieving columns for table \"%1\". "), true,
                    [this](TQVREntity *Entity, TRevEngRow Row) {
                        // Goes through this class's override, so the column's default is already
                        // cleaned of its wrapping.
                        TQVRAttribute *attribute = AddColumnFromRow(Entity, Row);
                        // The server computes the value; whether it may be NULL is not the model's.
                        if (attribute && attribute->GetDataType()->DataType == QLatin1String("COMPUTEDFIELD"))
                            attribute->SetNotNull(false);
                    });
}

void TSQLServerConnection::ReadAllPrimaryKeys(TTableIndex &Tables)
{
    ForEachTableRow(GetBulkRevEngSQL(rqPrimaryKeys), Tables, QStringLiteral("Error while retrieving primary keys for tables. "),
                    QStringLiteral("Error while retrieving primary key for table \"%1\". "), false,
                    [](TQVREntity *Entity, TRevEngRow Row) {
                        // Each table is expected to come with its primary key constraint already
                        // in place; it is filled here, never created.
                        TQVRConstraint *key = Entity->PKConstraint.get();
                        // The name template is cleared so that the name read from the server
                        // stands as it is, not one the model would derive.
                        key->SetNameTemplate(QString());
                        // Every row of one key carries the same name, so setting it again on each
                        // row changes nothing.
                        key->SetLiteralName(Text(Row, RE_CONNAME));
                        // The rows' order is the key's order, which need not be the table's.
                        if (const TQVRAttribute *attribute = FindAttribute(Entity, Text(Row, RE_COLUMNNAME));
                            attribute && !key->AttributeIDs.HasAttribute(attribute))
                            key->AttributeIDs.AddAttribute(attribute);
                    });
    // Servers without the catalogue views say nothing about clustering; the keys stay as read.
    try {
        // This text has no schema part and reads every table. A row whose table is not in the
        // index is passed over.
        ForEachRow(DialectSQL(rqPrimaryKeyClustering), CatalogueValues(), [&Tables](TRevEngRow Row) {
            if (TQVREntity *entity =
                    Tables.Find(Text(Row, QStringLiteral("schemaname")).trimmed(), Text(Row, QStringLiteral("tablename"))))
                entity->PKConstraint->PKClustering = UpperCase(Text(Row, QStringLiteral("clustering")).trimmed());
        });
    } catch (const ERevEngStopped &) {
        // A request to stop is passed on. Any other failure leaves the keys without a clustering.
        throw;
    } catch (const std::exception &) {
    }
}

void TSQLServerConnection::ReadAllCheckConstraints(TTableIndex &Tables)
{
    ForEachTableRow(GetBulkRevEngSQL(rqCheckConstraints), Tables, QStringLiteral("Error while retrieving check constraints for tables. "),
                    QStringLiteral("Error while retrieving check table constraint for table \"%1\". "), false,
                    [](TQVREntity *Entity, TRevEngRow Row) {
                        // Each row makes a new constraint; rows of one name are not merged.
                        const QString name = Text(Row, RE_CONNAME);
                        // One layer of parentheses comes off the clause, so "([Qty]>(0))" is
                        // stored as "[Qty]>(0)".
                        const QString condition = WithoutOuterPair(Text(Row, RE_CONSTRAINT), u'(', u')');
                        TQVRConstraint *check = Entity->AddConstraint(ctCheck, clTableConstraint);
                        check->SetLiteralName(name);
                        check->Value = condition;
                        check->Comment = Text(Row, RE_COMMENT);
                    });
}

void TSQLServerConnection::ReadAllUniqueConstraints(TTableIndex &Tables)
{
    ForEachTableRow(GetBulkRevEngSQL(rqUniqueConstraints), Tables, QStringLiteral("Error while retrieving unique constraints for tables. "),
                    QStringLiteral("Error while retrieving unique constraints for table \"%1\". "), false,
                    [](TQVREntity *Entity, TRevEngRow Row) {
                        // The rows come one per column. The first row of a name makes the
                        // constraint, and later rows find it and add their columns.
                        const QString name = Text(Row, RE_INDEXNAME);
                        TQVRConstraint *unique = nullptr;
                        // Scans every constraint of the table. If two unique constraints matched
                        // the name, the last one would be used.
                        for (TQVRNamedObject *O : *Entity->Constraints)
                            if (auto *C = static_cast<TQVRConstraint *>(O); C->Type == ctUnique && SameText(C->GetName(), name))
                                unique = C;
                        if (!unique)
                            unique = Entity->AddConstraint(ctUnique, clTableConstraint);
                        unique->SetLiteralName(name);
                        // A column that is not found among the attributes, or one already in the
                        // constraint, adds nothing.
                        if (const TQVRAttribute *attribute = FindAttribute(Entity, Text(Row, RE_COLUMNNAME));
                            attribute && !unique->AttributeIDs.HasAttribute(attribute))
                            unique->AttributeIDs.AddAttribute(attribute);
                    });
}

void TSQLServerConnection::ReadAllIndexes(TTableIndex &Tables)
{
    // The index type codes of the settings. An index only takes one of these codes, never a text
    // the server made up.
    const QStringList &types = DatabaseSettings->idxtypecodesList;
    // Per-column orders are kept only when the settings define codes for them, with the DESC
    // exception made below.
    const bool columnOrders = !DatabaseSettings->idxcolumnordercodesList.isEmpty();
    ForEachTableRow(GetBulkRevEngSQL(rqIndexes), Tables, QStringLiteral("Error while retrieving indexes for tables. "),
        QStringLiteral("Error while retrieving index for table \"%1\". "), false, [&](TQVREntity *Entity, TRevEngRow Row) {
            // Every row of an index carries that index's own values again; only its column and
            // included flag differ.
            const QString name = Text(Row, RE_INDEXNAME);
            const QString column = Text(Row, RE_COLUMNNAME);
            const QString sortOption = Text(Row, RE_SORTOPTION);
            const bool isIncluded = Flag(Row, ReIncludedColumnName);
            // The first row of an index makes it and takes all its index-wide values from that
            // row; later rows only add columns.
            auto *index = static_cast<TQVRIndex *>(Entity->Indexes->FindByName(name));
            if (!index) {
                index = static_cast<TQVRIndex *>(Entity->AddChild(&TQVRIndex::ClassInfo, true));
                index->SetLiteralName(name);
                Log(psInfo, index, QStringLiteral("Adding index \"%1.%2\".").arg(Entity->GetName(), name));
                // Compared in capitals. If several codes match, the last one wins; if none
                // matches, the new index keeps its default type.
                const QString indexType = UpperCase(Text(Row, RE_INDEXTYPE));
                for (const QString &type : types)
                    if (UpperCase(type) == indexType)
                        index->IndexType = type;
                index->Clustering = UpperCase(Text(Row, RE_CLUSTERING));
                index->SortOption = NormalizeIdentifier(sortOption);
                index->Comment = Text(Row, RE_COMMENT);
                // Only the texts for 2008 and later and for the cloud select filter_definition.
                // "([Active]=(1))" becomes "WHERE ([Active]=(1))".
                const QString filter = Text(Row, RE_INDEXOPTIONS);
                if (!filter.isEmpty())
                    index->IndexOptions = QStringLiteral("WHERE ") + filter;
            }
            if (!isIncluded) {
                const TQVRAttribute *attribute = FindAttribute(Entity, column);
                // A column that is not found among the attributes is still added to the index, by
                // its name alone.
                TQVRIndexColumn *added = attribute ? index->AddColumn(attribute) : index->AddColumn(nullptr, column);
                // SQL Server orders each key column on its own: a descending one stays so even
                // where the definition lists no column orders.
                if (columnOrders || SameText(sortOption.trimmed(), QStringLiteral("DESC")))
                    added->SortOption = NormalizeIdentifier(sortOption);
                return;
            }
            // An included column stands in the INCLUDE list, before a filter. The list is written
            // into the index's DDL as it stands: a name that is no plain word goes in brackets.
            const QString included = IncludedColumnText(column, DatabaseSettings->ReservedWords);
            QString &options = index->IndexOptions;
            // Finds the first INCLUDE list, if there is one, among the options.
            const qsizetype open = options.indexOf(QLatin1String("INCLUDE ("));
            if (open < 0) {
                // The filter was already stored when the index was made, so the list goes in front
                // of it. Options "WHERE x" with column A give "INCLUDE (A) WHERE x".
                options = QStringLiteral("INCLUDE (") + included + QStringLiteral(") ") + options;
                return;
            }
            // The next column goes just before the closing parenthesis. Adding B turns "INCLUDE
            // (A) WHERE x" into "INCLUDE (A,B) WHERE x".
            options.insert(IncludeListEnd(options, open), QLatin1Char(',') + included);
        });
}

void TSQLServerConnection::ReadAllTriggers(TTableIndex &Tables)
{
    // The triggers this pass makes, in the order of their first rows. They are handed on only once
    // every piece of their text has arrived.
    QList<TQVRTrigger *> read;
    ForEachTableRow(GetBulkRevEngSQL(rqTriggers), Tables, QStringLiteral("Error while retrieving triggers for tables. "),
                    QStringLiteral("Error while retrieving trigger for table \"%1\". "), false,
                    [this, &read](TQVREntity *Entity, TRevEngRow Row) {
                        // The name is looked up per table, so triggers of one name on different
                        // tables stay apart.
                        const QString name = Text(Row, RE_TRIGGERNAME);
                        const QString body = Text(Row, RE_BODY);
                        // The pieces of a long text join as the server cut them.
                        if (auto *trigger = static_cast<TQVRTrigger *>(Entity->Triggers->FindByName(name))) {
                            trigger->Code += body;
                            return;
                        }
                        auto *trigger = static_cast<TQVRTrigger *>(Entity->AddChild(&TQVRTrigger::ClassInfo, true));
                        trigger->SetName(name);
                        Log(psInfo, trigger, QStringLiteral("Adding trigger \"%1.%2\".").arg(Entity->GetName(), name));
                        // The first piece of the text; the later pieces are appended to Code.
                        trigger->SetReadCode(body);
                        trigger->Comment = Text(Row, RE_COMMENT);
                        read.append(trigger);
                    });
    // Once its text is whole, a trigger is made under the model's names, its own and its table's.
    for (TQVRTrigger *trigger : std::as_const(read))
        SetNamedReadCode(trigger, trigger->Code, TSQLDialect::SQLServer);
}

TQVRAttribute *TSQLServerConnection::AddColumnFromRow(TQVREntity *Entity, TRevEngRow Row)
{
    // The base class builds the column. Its default, for example "((0))", is then stored as "0".
    TQVRAttribute *attribute = TServerDriverConnection::AddColumnFromRow(Entity, Row);
    if (attribute && !attribute->GetDefaultValue().isEmpty())
        attribute->SetDefaultValue(CleanDefinitionText(attribute->GetDefaultValue()));
    return attribute;
}

void TSQLServerConnection::RevEngComputedColumn(TQVRAttribute *Attribute, TRevEngRow Row)
{
    try {
        // The type becomes COMPUTEDFIELD before anything else is tried, so the column stays
        // computed even when reading its expression fails.
        TQVRDataType *type = Attribute->GetDataType();
        type->SetDataType(QStringLiteral("COMPUTEDFIELD"));
        ClearUnusedSizes(type);
        const TQVREntity *entity = Attribute->GetEntity();
        // Without a table there is nothing to look the expression up by; the column stays
        // computed.
        if (!entity)
            return;
        // The column's number where the catalogue gives it: dropped columns leave gaps.
        int number = Integer(Row, ReColumnNumber);
        if (number <= 0)
            number = entity->Attributes->IndexOf(Attribute) + 1;
        QString sql = DialectSQL(rqComputedColumn);
        // The old and modern texts match syscomments.number to the column number; the cloud text
        // matches the column_id.
        sql.replace(QLatin1String("%colid"), QString::number(number));
        // The old and modern texts join every column of the table, so the same expression can come
        // back in several rows. Only the first row's text is taken.
        bool first = true;
        ForEachRow(sql, CatalogueValues(entity), [&](TRevEngRow Found) {
            if (first)
                type->SetExpression(Found.Text(QStringLiteral("text")));
            first = false;
        });
    } catch (const ERevEngStopped &) {
        // A request to stop is passed on; any other failure is swallowed below.
        throw;
    } catch (const std::exception &) {
        // The column stays computed, its expression unknown.
    }
}

void TSQLServerConnection::SetDataType(TQVRNamedObject *Obj, const QString &TypeName, const QString &Length,
                                       qint32 Precision, const QString &Scale, bool AutoNumber, qint32 Seed,
                                       qint32 Increment)
{
    // The base class assigns first. The steps below only correct the sizes the catalogue reports
    // for SQL Server.
    TServerDriverConnection::SetDataType(Obj, TypeName, Length, Precision, Scale, AutoNumber, Seed, Increment);
    TQVRDataType *type = nullptr;
    if (auto *attribute = dynamic_cast<TQVRAttribute *>(Obj)) {
        type = attribute->DataType.get();
        // A column of a user-defined type has its type from the domain, not the catalogue's
        // sizes of the type beneath it.
        if (attribute->GetDomain()) {
            // The column takes its type from its domain. The return skips every correction below.
            attribute->ApplyDomain();
            return;
        }
    } else if (auto *domain = dynamic_cast<TQVRDomain *>(Obj)) {
        type = domain->DataType.get();
    }
    if (!type)
        return;
    const QString length = Length.trimmed();
    const QString scale = Scale.trimmed();
    // With a scale, the catalogue's precision becomes the length and the scale becomes the
    // precision. DECIMAL with Precision 10 and Scale "2" gives length "10" and precision 2.
    if (!scale.isEmpty()) {
        type->SetLength(QString::number(Precision));
        type->SetPrecision(WholeNumber(scale));
    } else if (Precision <= 0 || length != QLatin1String("0")) {
        type->SetLength(length.isEmpty() ? QStringLiteral("0") : length);
        type->SetPrecision(Precision);
    }
    // The catalogue gives the byte length of a Unicode text.
    if ((IsListName(type, "NCHAR") || IsListName(type, "NVARCHAR")) && HoldsOnlyDigits(type->Length))
        type->SetLength(QString::number(type->Length.toInt() / 2));
    // The types whose one parameter is their fractional seconds or their mantissa bits take it
    // from the scale or the precision, not from the storage length.
    if (IsListName(type, "TIME") || IsListName(type, "DATETIME2") || IsListName(type, "DATETIMEOFFSET"))
        type->SetLength(scale.isEmpty() ? QStringLiteral("0") : scale);
    else if (IsListName(type, "FLOAT") && Precision > 0)
        type->SetLength(QString::number(Precision));
    // The catalogue gives -1 for a (max) type; the length is stored as the word "max".
    if (type->Length == QLatin1String("-1") || SameText(type->Length, QStringLiteral("max")))
        type->SetLength(QStringLiteral("max"));
    // Comes last, so that a length or precision set above is dropped again when the type's text
    // has no place for it.
    ClearUnusedSizes(type);
}

// Turns a default's or a rule's text as the server keeps it into the bare expression the model
// stores.
QString TSQLServerConnection::CleanDefinitionText(const QString &Text)
{
    if (Text.isEmpty())
        return Text;
    QString text = Text;
    // Line breaks become spaces, so the text is a single line.
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(u'\r', u' ');
    text.replace(u'\n', u' ');
    // A rule names its tested value as "@value"; in any case it is written here as "value".
    text.replace(QLatin1String("@value"), QLatin1String("value"), Qt::CaseInsensitive);
    // The search runs on the capitalised text, so " as " in any case is found. The last one found
    // is taken, which leaves only the text after "CREATE RULE r AS" or "CREATE DEFAULT d AS".
    const qsizetype as = UpperCase(text).lastIndexOf(QLatin1String(" AS "));
    if (as >= 0)
        text = text.mid(as + 4).trimmed();
    text = text.trimmed();
    // Up to two layers of parentheses and then one layer of quotes come off. "((0))" gives "0",
    // "('abc')" gives "abc", and "CREATE RULE r AS @value > 0" gives "value > 0".
    text = WithoutOuterPair(text, u'(', u')');
    text = WithoutOuterPair(text, u'(', u')');
    return WithoutOuterPair(text, u'\'', u'\'');
}

// ---------------------------------------------------------------------------------------------
// Domains, sequences, views and procedures

void TSQLServerConnection::RevEngDomains(TQVRDataDictionary *Dictionary)
{
    // The base class makes the domains from the domain texts. Their defaults and checks are then
    // stripped just as a column's are.
    TServerDriverConnection::RevEngDomains(Dictionary);
    TQVRNamedObjectsList domains;
    Dictionary->GetDomains(domains);
    for (TQVRNamedObject *O : domains) {
        auto *domain = static_cast<TQVRDomain *>(O);
        if (!domain->GetDefaultValue().isEmpty())
            domain->SetDefaultValue(CleanDefinitionText(domain->GetDefaultValue()));
        if (!domain->GetCheck().isEmpty())
            domain->SetCheck(CleanDefinitionText(domain->GetCheck()));
    }
}

void TSQLServerConnection::RevEngSequences(TQVRDataDictionary *Dictionary)
{
    // Nothing is read unless the option is on and the DBID's version has sequences.
    if (!RevEngOptionOn(QStringLiteral("RevEngSequences")) || !HasSequences())
        return;
    RevEngGuarded(QStringLiteral("Error while retrieving sequences."), [&] {
        ForEachRow(DialectSQL(rqSequenceList), CatalogueValues(), [&](TRevEngRow Row) {
            const QString name = Text(Row, QStringLiteral("name"));
            const QString schema = Text(Row, QStringLiteral("SEQUENCE_SCHEMA")).trimmed();
            // A null sequence means none was made for this row, and the row is passed over.
            auto *sequence = AddRevEngSequence(Dictionary, schema, name);
            if (!sequence)
                return;
            RevEngGuarded(QStringLiteral("Error while retrieving sequence \"%1\".").arg(name), [&] {
                // Prefers the re_ text column, such as "re_increment", and falls back to the raw
                // sql_variant column where the row has no text version.
                const auto number = [Row](const char *Name) {
                    const QString name = QString::fromLatin1(Name);
                    const QString text = QStringLiteral("re_") + name;
                    return HasValue(Row, text) ? text : name;
                };
                sequence->Increment = Integer(Row, number("increment"));
                QString bound;
                // A minimum that cannot be read as a number leaves the sequence's minimum as it
                // was made.
                if (SequenceBound(Text(Row, number("minimum_value")), bound))
                    sequence->MinValue = bound;
                const QString maximum = Text(Row, number("maximum_value"));
                // A maximum that cannot be read as a number is kept as the catalogue's text.
                sequence->MaxValue = SequenceBound(maximum, bound) ? bound : maximum;
                sequence->Seed = Integer(Row, number("start_value"));
                sequence->IntegerType = Text(Row, QStringLiteral("SEQUENCE_INTEGERTYPE"));
                // A cycling flag that reads false gives "NO CYCLE"; any other value, an empty one
                // included, gives "CYCLE".
                sequence->Cycle =
                    ReadsFalse(Text(Row, QStringLiteral("is_cycling"))) ? QStringLiteral("NO CYCLE") : QStringLiteral("CYCLE");
                const bool cached = !ReadsFalse(Text(Row, QStringLiteral("is_cached")));
                sequence->CacheCode = cached ? QStringLiteral("CACHE") : QStringLiteral("NO CACHE");
                // The size is kept only for a cached sequence, and only when it is a positive
                // whole number.
                if (cached) {
                    bool whole = false;
                    const int size = Text(Row, QStringLiteral("CACHE_SIZE")).trimmed().toInt(&whole);
                    if (whole && size > 0)
                        sequence->Cache = QString::number(size);
                }
            });
        });
    });
}

// Views and procedures are read the same way, one row per piece of text; only the option, the
// names and the object class differ.
void TSQLServerConnection::ReadCodeObjects(TQVRDataDictionary *Dictionary, int QueryKind)
{
    const bool views = QueryKind == rqViews;
    if (!RevEngOptionOn(views ? RevEng::RevEngViews : RevEng::RevEngProcedures))
        return;
    // An empty text means the dialect has none, and nothing is read.
    const QString sql = GetRevEngSQL(QueryKind);
    if (sql.isEmpty())
        return;
    const TQVRNamedObjectClass objectClass = views ? &TQVRView::ClassInfo : &TQVRProcedure::ClassInfo;
    const QString kind = views ? QStringLiteral("view") : QStringLiteral("procedure");
    QList<TQVRCodeObject *> read;
    RevEngGuarded(views ? QStringLiteral("Error while retrieving views.") : QStringLiteral("Error while retrieving procedures."),
                  [&] {
                      ForEachRow(sql, CatalogueValues(), [&](TRevEngRow Row) {
                          const QString name = Text(Row, views ? RE_VIEWNAME : RE_PROCNAME);
                          // The old view text selects no schema, so its views come with an empty
                          // schema.
                          const QString schema = Text(Row, RE_SCHEMANAME).trimmed();
                          const QString qualified = QualifiedName(schema, name);
                          // An object the settings leave out is skipped before anything is made
                          // for it.
                          if (!IsObjectIncluded(qualified))
                              return;
                          RevEngGuarded(QStringLiteral("Error while retrieving %1 \"%2\".").arg(kind, name), [&] {
                              const QString body = Text(Row, RE_BODY);
                              // syscomments cuts a long text into rows wherever 4,000 characters
                              // end: the pieces join as they are.
                              TQVRNamedObject *existing = schema.isEmpty() ? Dictionary->FindByName(name)
                                                                           : Dictionary->FindByQualifiedName(qualified);
                              // Only an object of the same class is extended. An object of another
                              // class under that name gets a new object beside it.
                              if (existing && existing->InheritsFrom(objectClass)) {
                                  static_cast<TQVRCodeObject *>(existing)->Code += body;
                                  return;
                              }
                              auto *object = static_cast<TQVRCodeObject *>(Dictionary->AddObject(objectClass, true));
                              object->SetName(name);
                              object->SchemaName = schema;
                              object->SetReadCode(body);
                              read.append(object);
                              Log(psInfo, object, QStringLiteral("Adding %1 \"%2\".").arg(kind, name));
                              // Called once per object, on its first row, before the rest of its
                              // text has been read.
                              DoObjectAdded(object);
                          });
                      });
                  });
    // Once its text is whole, an object renamed in the model is made under its new name.
    for (TQVRCodeObject *object : std::as_const(read))
        SetNamedReadCode(object, object->Code, TSQLDialect::SQLServer);
}

void TSQLServerConnection::RevEngProcedures(TQVRDataDictionary *Dictionary)
{
    ReadCodeObjects(Dictionary, rqProcedures);
}

void TSQLServerConnection::RevEngViews(TQVRDataDictionary *Dictionary)
{
    // The whole text of every view is joined first, so the trailing terminator is only removed
    // afterwards.
    ReadCodeObjects(Dictionary, rqViews);
    TQVRNamedObjectsList views;
    Dictionary->GetViews(views);
    for (TQVRNamedObject *O : views) {
        auto *view = static_cast<TQVRView *>(O);
        // Strips a trailing ";" from each view in the dictionary, including those not read by this
        // pass.
        view->Code = RemoveTrailingTerminator(view->Code, QStringLiteral(";"));
    }
}

// Runs one rebuild check for one table. Returns false only when the dialect has no text for the
// kind, and true otherwise, even when no rows come back.
bool TSQLServerConnection::RunForTable(int QueryKind, const QString &Schema, const QString &Table,
                                           const std::function<void(TDBQuery &)> &Row)
{
    const QString text = DialectSQL(QueryKind);
    if (text.isEmpty())
        return false;
    std::unique_ptr<TDBQuery> query = CreateQuery();
    // The text is appended to the query's SQL, which is taken to be empty on a new query.
    query->GetSQL().append(text);
    // The table as OBJECT_ID reads a name: each part in brackets.
    const auto bracketed = [](const QString &Name) { return u'[' + QString(Name).replace(u']', QStringLiteral("]]")) + u']'; };
    // :table carries the whole name, schema included, because the texts hand it straight to
    // OBJECT_ID.
    query->SetParamByName(QStringLiteral("table"),
                          (Schema.isEmpty() ? QString() : bracketed(Schema) + u'.') + bracketed(Table));
    query->Open();
    // Each row reaches the callback while the query stands on it.
    for (query->First(); !query->Eof(); query->Next())
        Row(*query);
    return true;
}

bool TSQLServerConnection::ReadDependents(const QString &Schema, const QString &Table, QList<TDependent> &Dependents)
{
    return RunForTable(rqRebuildDependents, Schema, Table, [&Dependents](TDBQuery &Query) {
        // re_bound is "1" when any reference from the module is schema-bound, since the text takes
        // the maximum. Foreign key rows always give 0.
        Dependents.append({Text(Query, QStringLiteral("re_kind")), Text(Query, QStringLiteral("re_name")),
                           Text(Query, QStringLiteral("re_detail")), Text(Query, QStringLiteral("re_bound")).trimmed() == QLatin1String("1"),
                           Text(Query, QStringLiteral("re_definition"))});
    });
}

bool TSQLServerConnection::ReadUncarried(const QString &Schema, const QString &Table, QList<TUncarried> &Items)
{
    return RunForTable(rqRebuildUncarried, Schema, Table, [&Items](TDBQuery &Query) {
        // The permission rows put their state in the kind and the grantee in re_to; the property
        // rows leave re_to NULL.
        Items.append({Text(Query, QStringLiteral("re_kind")), Text(Query, QStringLiteral("re_name")),
                      Text(Query, QStringLiteral("re_onkind")), Text(Query, QStringLiteral("re_on")),
                      Text(Query, QStringLiteral("re_to"))});
    });
}
