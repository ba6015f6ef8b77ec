// Catalogue reading of the PostgreSQL driver: tables, columns, keys, indexes, triggers, foreign
// keys, domains and enumeration types, sequences, functions and views from pg_catalog.

#include "zPostgreSQLDriver.h"

#include <climits>
#include <limits>

#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>

#include "zAttribute.h"
#include "zConstraint.h"
#include "zDBQuery.h"
#include "zDataDictionary.h"
#include "zDatabaseSettings.h"
#include "zDatatype.h"
#include "zDomain.h"
#include "zEntity.h"
#include "zIndex.h"
#include "zProcedure.h"
#include "zParseScript.h"
#include "zQVRException.h"
#include "zRelationship.h"
#include "zSQLCharScanner.h"
#include "zSQLUtils.h"
#include "zSequence.h"
#include "zSettingsList.h"
#include "zStringUtils.h"
#include "zTrigger.h"
#include "zView.h"

using namespace RevEng;

namespace {

// The driver's own texts.
enum : int {
    // The driver's own catalogue kinds start at rqDriverKinds, so they follow the shared kinds of
    // TDBConnection and never take one of their numbers. rqServerTraits is the text
    // ReadServerTraits tries first.
    rqServerTraits = TDBConnection::rqDriverKinds,
    // Used only when rqServerTraits fails, which ReadServerTraits takes for a server that knows no
    // standard_conforming_strings; it reads the version text alone.
    rqServerVersion,
    rqPrimaryKey,
    // Read by AttributeAt, once per table, for a table whose columns this connection did not read
    // through AddColumnFromRow.
    rqColumnNumbers,
    // RevEngIndexes looks for a variant of this kind: when the server's variants give one (8.3
    // on), indexes are read a row per column, otherwise through rqIndexList, rqIndexExpressions
    // and rqIndexPredicate.
    rqIndexColumns,
    rqIndexList,
    rqIndexExpressions,
    rqIndexPredicate,
    rqTriggerList,
    // Read by IsTriggerDisabled, for one table at a time, and matched to the trigger by name.
    rqTriggerEnabled,
    rqRelationships,
    rqEnumLabels,
    // rqSequenceList lists the sequences; rqSequenceSettings and rqSequenceState read a single
    // sequence's own relation, the first for servers before 10, the second in batches by
    // ReadSequenceStates.
    rqSequenceList,
    rqSequenceSettings,
    rqSequenceState,
    rqFunctionList,
    // The fallback RevEngProcedures runs when rqFunctionList fails on a server before 8.4, for
    // catalogues without argument modes.
    rqFunctionListWithoutModes,
    rqTypeName,
    rqInheritance,
    // These two kinds are fragments, not whole texts: CatalogueSQL puts them in place of
    // %copyfilter and %constraintindexes.
    rqForeignKeyCopies,
    rqConstraintIndexes,
    rqTableExtras,
    // Read by RebuildFindings only; it has a variant for 10 on and none for older servers, which
    // RebuildFindings refuses.
    rqRebuildCheck
};


// The variants of the texts: the first server version whose catalogue a text reads. A kind's
// rows go from the newest to the oldest; the row without a variant is the one for the oldest
// servers.
const char *const Pg12 = "12";        // pg_attrdef.adsrc and pg_constraint.consrc are gone
const char *const Pg11 = "11";        // pg_proc.prokind, pg_index.indnkeyatts
const char *const Pg10 = "10";        // pg_sequence, identity columns
const char *const Pg91 = "9.1";       // pg_enum.enumsortorder
const char *const Pg90 = "9.0";       // pg_trigger.tgisinternal in place of tgisconstraint
const char *const Pg84 = "8.4";       // pg_get_function_arguments and pg_get_function_result
const char *const Pg83 = "8.3";       // enumeration types, pg_index.indoption
const char *const Pg80 = "8.0";       // expression and partial indexes read

// Ties a server version, in the number form that ReadServerTraits computes, to the name of the
// catalogue variant that starts with it.
struct TVersionVariant
{
    // Major times 10000, plus the minor times 100 before 10, or plus the minor from 10 on: 9.1 is
    // 90100, 8.4 is 80400, 12 is 120000.
    int Version;
    const char *Variant;
};
const TVersionVariant KVariants[] = {{120000, Pg12}, {110000, Pg11}, {100000, Pg10}, {90100, Pg91},
                                     {90000, Pg90},  {80400, Pg84},  {80300, Pg83},  {80000, Pg80}};

// "%schemafilter" ends a text that reads the objects of the schema to read, or of every schema
// but the excluded ones; it is put in by the driver before the frame sees the text.
const TCatalogueText KCatalogue[] = {
    {TDBConnection::rqDatabaseNames, "", "SELECT datname FROM pg_database WHERE NOT datistemplate ORDER BY datname"},
    {rqServerTraits, "",
     "SELECT version() AS re_version, current_setting('standard_conforming_strings') AS re_conforming"},
    {rqServerVersion, "", "SELECT version() AS re_version"},

    {TDBConnection::rqTables, Pg12,
     "SELECT c.relname AS re_tablename, ds.description AS re_comment, n.nspname AS re_schemaname "
     "FROM pg_class c INNER JOIN pg_namespace n ON c.relnamespace = n.oid "
     "LEFT OUTER JOIN pg_description ds ON ds.objoid = c.oid AND ds.classoid = 'pg_class'::regclass "
     "AND ds.objsubid = 0 "
     "WHERE c.relkind IN ('r', 'p')%selectedtables%schemafilter ORDER BY n.nspname, c.relname"},
    {TDBConnection::rqTables, "",
     "SELECT DISTINCT c.relname AS re_tablename , ds.description as re_comment , n.nspname as re_schemaname "
     "FROM pg_class c LEFT OUTER JOIN pg_user u ON u.usesysid = c.relowner "
     "LEFT OUTER JOIN pg_description ds ON ds.objoid = c.oid AND ds.objsubid = 0 "
     "LEFT OUTER JOIN pg_tablespace ts ON ts.oid = c.reltablespace "
     "INNER JOIN pg_namespace n ON c.relnamespace = n.oid "
     "LEFT OUTER JOIN pg_constraint t ON t.confrelid = c.oid WHERE c.relkind IN ('r', 'p')%schemafilter"},

    // Identity columns count from their own sequence; generated columns are computed.
    // "%tablefilter" stands for the table read, or for every table when all are read at once; the
    // rows name their table in re_ownerschema and re_owner.
    {TDBConnection::rqColumns, Pg12,
     "SELECT n.nspname AS re_ownerschema, c.relname AS re_owner, "
     "a.attnum AS re_attnum, a.attname AS re_columnname, a.attnotnull AS re_required, "
     "CASE WHEN a.attgenerated = '' THEN pg_get_expr(d.adbin, d.adrelid) END AS re_defaultvalue, "
     "CASE WHEN a.attgenerated <> '' THEN pg_get_expr(d.adbin, d.adrelid) END AS re_generated, "
     "ds.description AS re_comment, format_type(a.atttypid, a.atttypmod) AS re_scriptdatatype, "
     "n.nspname AS re_schemaname, a.attidentity AS re_identity, sq.seqstart AS re_seed, "
     "sq.seqincrement AS re_increment, t.typtype AS re_typtype, t.typname AS re_typename, "
     "tn.nspname AS re_typeschema, "
     "quote_ident(sqn.nspname) || '.' || quote_ident(sqc.relname) AS re_sequencename, sq.seqmin AS re_seqmin, "
     "sq.seqmax AS re_seqmax, sq.seqcache AS re_seqcache, sq.seqcycle AS re_seqcycle, "
     "CASE WHEN a.attcollation <> t.typcollation THEN quote_ident(con.nspname) || '.' || quote_ident(co.collname) "
     "END AS re_collation "
     "FROM pg_attribute a INNER JOIN pg_class c ON a.attrelid = c.oid "
     "INNER JOIN pg_type t ON a.atttypid = t.oid INNER JOIN pg_namespace tn ON t.typnamespace = tn.oid "
     "INNER JOIN pg_namespace n ON c.relnamespace = n.oid "
     "LEFT OUTER JOIN pg_description ds ON ds.objoid = a.attrelid AND ds.classoid = 'pg_class'::regclass "
     "AND ds.objsubid = a.attnum "
     "LEFT OUTER JOIN pg_attrdef d ON d.adrelid = c.oid AND d.adnum = a.attnum "
     "LEFT OUTER JOIN (pg_depend dp INNER JOIN pg_sequence sq ON sq.seqrelid = dp.objid "
     "INNER JOIN pg_class sqc ON sqc.oid = sq.seqrelid INNER JOIN pg_namespace sqn ON sqn.oid = sqc.relnamespace) "
     "ON dp.classid = 'pg_class'::regclass AND dp.refclassid = 'pg_class'::regclass AND dp.refobjid = c.oid "
     "AND dp.refobjsubid = a.attnum AND dp.deptype = 'i' "
     "LEFT OUTER JOIN (pg_collation co INNER JOIN pg_namespace con ON con.oid = co.collnamespace) "
     "ON co.oid = a.attcollation "
     "WHERE a.attnum > 0 AND NOT a.attisdropped%tablefilter ORDER BY c.oid, a.attnum"},
    {TDBConnection::rqColumns, Pg10,
     "SELECT n.nspname AS re_ownerschema, c.relname AS re_owner, "
     "a.attnum AS re_attnum, a.attname AS re_columnname, a.attnotnull AS re_required, "
     "pg_get_expr(d.adbin, d.adrelid) AS re_defaultvalue, ds.description AS re_comment, "
     "format_type(a.atttypid, a.atttypmod) AS re_scriptdatatype, n.nspname AS re_schemaname, "
     "a.attidentity AS re_identity, sq.seqstart AS re_seed, sq.seqincrement AS re_increment, "
     "t.typtype AS re_typtype, t.typname AS re_typename, tn.nspname AS re_typeschema, "
     "quote_ident(sqn.nspname) || '.' || quote_ident(sqc.relname) AS re_sequencename, sq.seqmin AS re_seqmin, "
     "sq.seqmax AS re_seqmax, sq.seqcache AS re_seqcache, sq.seqcycle AS re_seqcycle, "
     "CASE WHEN a.attcollation <> t.typcollation THEN quote_ident(con.nspname) || '.' || quote_ident(co.collname) "
     "END AS re_collation "
     "FROM pg_attribute a INNER JOIN pg_class c ON a.attrelid = c.oid "
     "INNER JOIN pg_type t ON a.atttypid = t.oid INNER JOIN pg_namespace tn ON t.typnamespace = tn.oid "
     "INNER JOIN pg_namespace n ON c.relnamespace = n.oid "
     "LEFT OUTER JOIN pg_description ds ON ds.objoid = a.attrelid AND ds.classoid = 'pg_class'::regclass "
     "AND ds.objsubid = a.attnum "
     "LEFT OUTER JOIN pg_attrdef d ON d.adrelid = c.oid AND d.adnum = a.attnum "
     "LEFT OUTER JOIN (pg_depend dp INNER JOIN pg_sequence sq ON sq.seqrelid = dp.objid "
     "INNER JOIN pg_class sqc ON sqc.oid = sq.seqrelid INNER JOIN pg_namespace sqn ON sqn.oid = sqc.relnamespace) "
     "ON dp.classid = 'pg_class'::regclass AND dp.refclassid = 'pg_class'::regclass AND dp.refobjid = c.oid "
     "AND dp.refobjsubid = a.attnum AND dp.deptype = 'i' "
     "LEFT OUTER JOIN (pg_collation co INNER JOIN pg_namespace con ON con.oid = co.collnamespace) "
     "ON co.oid = a.attcollation "
     "WHERE a.attnum > 0 AND NOT a.attisdropped%tablefilter ORDER BY c.oid, a.attnum"},
    {TDBConnection::rqColumns, "",
     "Select a.attnum as re_attnum , a.attname as re_columnname , a.attnotnull as re_required "
     ", d.adsrc as re_defaultvalue , ds.description as re_comment "
     ", format_type(a.atttypid, a.atttypmod) AS re_scriptdatatype, n.nspname AS re_schemaname "
     "FROM pg_attribute a INNER JOIN pg_class c ON a.attrelid = c.oid INNER JOIN pg_type t ON a.atttypid = t.oid "
     "LEFT OUTER JOIN pg_description ds ON ds.objoid = a.attrelid AND ds.objsubid=a.attnum "
     "LEFT OUTER JOIN pg_attrdef d ON d.adrelid = c.oid AND d.adnum = a.attnum, pg_namespace n "
     "WHERE attnum > 0 AND attisdropped <> 't' AND c.relname = '%s' and c.relnamespace = n.oid "
     "and n.nspname = '%schemaobject'  ORDER BY a.attnum"},

    {TDBConnection::rqCheckConstraints, Pg12,
     "SELECT n.nspname AS re_ownerschema, c.relname AS re_owner, ch.conname AS re_conname, "
     "pg_get_expr(ch.conbin, ch.conrelid) AS re_constraint, ds.description AS re_comment, n.nspname AS re_schemaname, "
     "concat_ws(' ', CASE WHEN ch.connoinherit THEN 'NO INHERIT' END, "
     "CASE WHEN NOT ch.convalidated THEN 'NOT VALID' END) AS re_options "
     "FROM pg_constraint ch INNER JOIN pg_class c ON ch.conrelid = c.oid "
     "INNER JOIN pg_namespace n ON c.relnamespace = n.oid "
     "LEFT OUTER JOIN pg_description ds ON ds.objoid = ch.oid AND ds.classoid = 'pg_constraint'::regclass "
     "WHERE ch.contype = 'c'%tablefilter ORDER BY c.oid, ch.conname"},
    {TDBConnection::rqCheckConstraints, Pg10,
     "SELECT n.nspname AS re_ownerschema, c.relname AS re_owner, ch.conname AS re_conname, "
     "ch.consrc AS re_constraint, ds.description AS re_comment, n.nspname AS re_schemaname, "
     "concat_ws(' ', CASE WHEN ch.connoinherit THEN 'NO INHERIT' END, "
     "CASE WHEN NOT ch.convalidated THEN 'NOT VALID' END) AS re_options "
     "FROM pg_constraint ch INNER JOIN pg_class c ON ch.conrelid = c.oid "
     "INNER JOIN pg_namespace n ON c.relnamespace = n.oid "
     "LEFT OUTER JOIN pg_description ds ON ds.objoid = ch.oid AND ds.classoid = 'pg_constraint'::regclass "
     "WHERE ch.contype = 'c'%tablefilter ORDER BY c.oid, ch.conname"},
    {TDBConnection::rqCheckConstraints, "",
     "SELECT conname AS re_conname , consrc AS re_constraint ,        ds.description as re_comment, "
     "n.nspname AS re_schemaname  FROM pg_constraint ch INNER JOIN pg_class t ON ch.conrelid = t.oid "
     "LEFT OUTER JOIN      pg_description ds ON ds.objoid = ch.oid, pg_namespace n  WHERE ch.contype = 'c'  "
     "AND t.relname = '%s'  AND t.relnamespace = n.oid  AND n.nspname = '%schemaobject' "},

    // The definition by the view's own OID: a name holding a double quote cannot spoil it.
    {TDBConnection::rqViews, "",
     "SELECT c.relname AS re_viewname , ds.description AS re_comment , n.nspname AS re_schemaname "
     ", pg_get_viewdef(c.oid) AS re_body FROM pg_class c "
     "LEFT OUTER JOIN pg_description ds ON ds.objoid = c.oid AND ds.objsubid = 0 "
     "INNER JOIN pg_namespace n ON c.relnamespace = n.oid WHERE c.relkind = 'v'%schemafilter"},

    {TDBConnection::rqProcedures, Pg11,
     "SELECT n.nspname as re_schemaname, p.proname AS re_procname "
     "FROM pg_proc p INNER JOIN pg_namespace n ON p.pronamespace = n.oid "
     "WHERE p.prokind = 'f'%schemafilter"},
    {TDBConnection::rqProcedures, "",
     "SELECT n.nspname as re_schemaname, p.proname AS re_procname "
     "FROM pg_proc p LEFT OUTER JOIN pg_description ds ON ds.objoid = p.oid "
     "INNER JOIN pg_namespace n ON p.pronamespace = n.oid LEFT JOIN pg_type t ON t.oid = p.prorettype "
     "INNER JOIN pg_language l ON l.oid = p.prolang WHERE true%schemafilter"},

    {TDBConnection::rqDomains, Pg12,
     "SELECT t.typname AS re_domainname, n.nspname AS re_schemaname, "
     "format_type(t.typbasetype, t.typtypmod) AS re_scriptdatatype, t.typdefault AS re_defaultvalue, "
     "ds.description AS re_comment, ch.conname AS re_checkconname, "
     "pg_get_expr(ch.conbin, 0) AS re_checkconstraint "
     "FROM pg_type t INNER JOIN pg_namespace n ON t.typnamespace = n.oid "
     "LEFT OUTER JOIN pg_description ds ON ds.objoid = t.oid AND ds.classoid = 'pg_type'::regclass "
     "LEFT OUTER JOIN pg_constraint ch ON ch.contypid = t.oid AND ch.contype = 'c' "
     "WHERE t.typtype = 'd'%schemafilter ORDER BY n.nspname, t.typname, ch.conname"},
    {TDBConnection::rqDomains, "",
     "SELECT t.typname AS re_domainname , n.nspname as re_schemaname "
     ", format_type(bt.oid, t.typtypmod) AS re_scriptdatatype , t.typdefault as re_defaultvalue "
     ", ds.description as re_comment , conname as re_checkconname , consrc as re_checkconstraint "
     "FROM pg_type t LEFT OUTER JOIN pg_description ds ON ds.objoid = t.oid "
     "INNER JOIN pg_namespace n ON t.typnamespace = n.oid LEFT OUTER JOIN pg_type bt ON t.typbasetype = bt.oid "
     "LEFT OUTER JOIN pg_constraint ch ON ch.contypid = t.oid "
     "LEFT OUTER JOIN pg_description conds ON conds.objoid  = ch.oid WHERE t.typtype = 'd'%schemafilter"},

    // An identity column's sequence belongs to its column, not to the schema.
    {TDBConnection::rqSequences, Pg10,
     "SELECT n.nspname as re_schemaname, c.relname AS RE_SEQUENCENAME "
     "FROM pg_class c INNER JOIN pg_namespace n ON c.relnamespace = n.oid WHERE c.relkind = 'S' "
     "AND NOT EXISTS (SELECT 1 FROM pg_depend dp WHERE dp.classid = 'pg_class'::regclass "
     "AND dp.objid = c.oid AND dp.deptype = 'i')%schemafilter"},
    {TDBConnection::rqSequences, "",
     "SELECT n.nspname as re_schemaname, c.relname AS RE_SEQUENCENAME "
     "FROM pg_class c INNER JOIN pg_namespace n ON c.relnamespace = n.oid WHERE c.relkind = 'S'%schemafilter"},

    // With what the key's own definition holds beyond its columns, and its comment.
    {rqPrimaryKey, Pg10,
     "SELECT n.nspname AS re_ownerschema, c.relname AS re_owner, ic.relname AS INDEX_NAME, "
     "coalesce(array_to_string(k.conkey, ' '), i.indkey::text) AS indkey, pg_get_constraintdef(k.oid) AS re_definition, ds.description AS re_comment "
     "FROM pg_index i INNER JOIN pg_class c ON i.indrelid = c.oid INNER JOIN pg_class ic ON i.indexrelid = ic.oid "
     "INNER JOIN pg_namespace n ON c.relnamespace = n.oid "
     "LEFT OUTER JOIN pg_constraint k ON k.conindid = i.indexrelid AND k.conrelid = c.oid AND k.contype = 'p' "
     "LEFT OUTER JOIN pg_description ds ON ds.objoid = k.oid AND ds.classoid = 'pg_constraint'::regclass "
     "WHERE i.indisprimary%tablefilter"},
    // One row per column of each unique constraint, in the key's order.
    {TDBConnection::rqUniqueConstraints, Pg10,
     "SELECT n.nspname AS re_ownerschema, c.relname AS re_owner, k.conname AS re_conname, a.attname AS re_columnname, "
     "pg_get_constraintdef(k.oid) AS re_definition, ds.description AS re_comment "
     "FROM pg_constraint k INNER JOIN pg_class c ON k.conrelid = c.oid INNER JOIN pg_namespace n ON c.relnamespace = n.oid "
     "CROSS JOIN generate_series(1, array_length(k.conkey, 1)) g(pos) "
     "INNER JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum = k.conkey[g.pos] "
     "LEFT OUTER JOIN pg_description ds ON ds.objoid = k.oid AND ds.classoid = 'pg_constraint'::regclass "
     "WHERE k.contype = 'u'%tablefilter ORDER BY c.oid, k.conname, g.pos"},
    // The indexes of constraints are read with their constraints.
    {rqConstraintIndexes, Pg10,
     " AND NOT EXISTS (SELECT 1 FROM pg_constraint k WHERE k.conindid = i.indexrelid AND k.conrelid = i.indrelid "
     "AND k.contype IN ('p', 'u', 'x'))"},
    {rqPrimaryKey, "",
     "SELECT c.relname as TABLE_NAME, ic.relname AS INDEX_NAME, i.indkey FROM pg_index i "
     "INNER JOIN pg_class c ON i.indrelid = c.oid INNER JOIN pg_class ic ON i.indexrelid = ic.oid "
     "INNER JOIN pg_namespace n ON c.relnamespace = n.oid "
     "WHERE c.relname = '%tablename' AND indisprimary = true AND n.nspname = '%schemaobject'"},
    // The column numbers of a table whose columns were read elsewhere, all at once.
    {rqColumnNumbers, "",
     "SELECT attname, attnum, c.relname FROM pg_attribute a INNER JOIN pg_class c ON a.attrelid = c.oid "
     "INNER JOIN pg_namespace n ON c.relnamespace = n.oid "
     "WHERE attnum > 0 AND c.relname = '%tablename' AND n.nspname = '%schemaobject' "},

    // One row per key column of each index, its expression by itself.
    {rqIndexColumns, Pg11,
     "SELECT n.nspname AS re_ownerschema, c.relname AS re_owner, "
     "ic.relname AS re_indexname, ds.description AS re_comment, i.indisunique AS re_unique, "
     "i.indkey[k.n - 1] AS re_attnum, pg_get_indexdef(i.indexrelid, k.n, true) AS re_expression, "
     "i.indoption[k.n - 1] AS re_option, pg_get_expr(i.indpred, i.indrelid, true) AS re_predicate, "
     "am.amname AS re_method "
     "FROM pg_index i INNER JOIN pg_class c ON i.indrelid = c.oid INNER JOIN pg_class ic ON i.indexrelid = ic.oid "
     "INNER JOIN pg_namespace n ON c.relnamespace = n.oid INNER JOIN pg_am am ON ic.relam = am.oid "
     "LEFT OUTER JOIN pg_description ds ON ds.objoid = ic.oid AND ds.classoid = 'pg_class'::regclass "
     "AND ds.objsubid = 0 "
     "CROSS JOIN generate_series(1, i.indnkeyatts) k(n) "
     "WHERE NOT i.indisprimary%constraintindexes%tablefilter ORDER BY c.oid, ic.relname, k.n"},
    {rqIndexColumns, Pg83,
     "SELECT n.nspname AS re_ownerschema, c.relname AS re_owner, "
     "ic.relname AS re_indexname, ds.description AS re_comment, i.indisunique AS re_unique, "
     "i.indkey[k.n - 1] AS re_attnum, pg_get_indexdef(i.indexrelid, k.n, true) AS re_expression, "
     "i.indoption[k.n - 1] AS re_option, pg_get_expr(i.indpred, i.indrelid, true) AS re_predicate, "
     "am.amname AS re_method "
     "FROM pg_index i INNER JOIN pg_class c ON i.indrelid = c.oid INNER JOIN pg_class ic ON i.indexrelid = ic.oid "
     "INNER JOIN pg_namespace n ON c.relnamespace = n.oid INNER JOIN pg_am am ON ic.relam = am.oid "
     "LEFT OUTER JOIN pg_description ds ON ds.objoid = ic.oid AND ds.classoid = 'pg_class'::regclass "
     "AND ds.objsubid = 0 "
     "CROSS JOIN generate_series(1, i.indnatts) k(n) "
     "WHERE NOT i.indisprimary%constraintindexes%tablefilter ORDER BY c.oid, ic.relname, k.n"},
    {rqIndexList, "",
     " select ic.relname as CONSTRAINT_NAME, ds.description,  i.indisunique, i.indkey, c.relkind, n.nspname  "
     "FROM pg_index i INNER JOIN  pg_class c ON i.indrelid = c.oid INNER JOIN  pg_class ic ON i.indexrelid = ic.oid "
     "LEFT OUTER JOIN  pg_description ds ON ds.objoid = ic.oid, pg_namespace n  WHERE c.relname = '%tablename'  "
     "AND indisprimary = false  AND c.relnamespace = n.oid  AND n.nspname = '%schemaobject' "},
    {rqIndexExpressions, "",
     " SELECT pg_get_expr(i.indexprs, i.indrelid) AS expr FROM pg_index i INNER JOIN pg_class c ON i.indrelid = c.oid "
     "INNER JOIN pg_class ic ON i.indexrelid = ic.oid INNER JOIN pg_am am ON ic.relam = am.oid "
     "INNER JOIN pg_namespace n ON c.relnamespace = n.oid  LEFT OUTER JOIN pg_description ds ON ds.objoid = ic.oid "
     "LEFT OUTER JOIN pg_user u ON u.usesysid = ic.relowner "
     "LEFT OUTER JOIN pg_constraint cn ON i.indrelid = cn.conrelid AND ic.relname = cn.conname "
     "LEFT OUTER JOIN pg_tablespace ts ON ts.oid = ic.reltablespace WHERE lower(ic.relname) = lower('%tablename') "
     "AND lower(n.nspname) = lower('%schemaobject')"},
    {rqIndexPredicate, "",
     "SELECT ic.relname, n.nspname, pg_get_expr(i.indpred, i.indrelid) AS expr FROM pg_index i "
     "INNER JOIN pg_class c ON i.indrelid = c.oid INNER JOIN pg_class ic ON i.indexrelid = ic.oid "
     "INNER JOIN pg_am am ON ic.relam = am.oid INNER JOIN pg_namespace n ON c.relnamespace = n.oid "
     "LEFT OUTER JOIN pg_description ds ON ds.objoid = ic.oid LEFT OUTER JOIN pg_user u ON u.usesysid = ic.relowner "
     "LEFT OUTER JOIN pg_constraint cn ON i.indrelid = cn.conrelid AND ic.relname = cn.conname "
     "LEFT OUTER JOIN pg_tablespace ts ON ts.oid = ic.reltablespace  WHERE lower(ic.relname) = lower('%tablename') "
     "AND lower(n.nspname) = lower('%schemaobject')"},

    {rqTriggerList, Pg90,
     "SELECT n.nspname AS re_ownerschema, c.relname AS re_owner, "
     "t.oid, t.tgname AS TRIGGER_NAME, c.relname AS TABLE_NAME , n.nspname, pg_get_triggerdef(t.oid) AS def, "
     "ds.description FROM pg_trigger t INNER JOIN pg_class c ON t.tgrelid = c.oid "
     "INNER JOIN pg_namespace n ON c.relnamespace = n.oid "
     "LEFT OUTER JOIN pg_description ds ON ds.objoid = t.oid AND ds.classoid = 'pg_trigger'::regclass "
     "WHERE t.tgisinternal = 'f'%tablefilter ORDER BY c.oid, t.tgname"},
    {rqTriggerList, "",
     "SELECT t.oid, t.tgname AS TRIGGER_NAME, c.relname AS TABLE_NAME , n.nspname, pg_get_triggerdef(t.oid) AS def, "
     "ds.description FROM pg_trigger t INNER JOIN pg_class c ON t.tgrelid = c.oid "
     "INNER JOIN pg_namespace n ON c.relnamespace = n.oid LEFT OUTER JOIN pg_description ds ON ds.objoid = t.oid "
     "WHERE t.tgisconstraint = 'f' AND c.relname='%tablename' AND n.nspname = '%schemaobject'"},
    {rqTriggerEnabled, Pg90,
     "SELECT t.tgname AS TRIGGER_NAME, (t.tgenabled) AS re_enabled  FROM pg_trigger t "
     "INNER JOIN pg_class c ON t.tgrelid = c.oid  INNER JOIN pg_namespace n ON c.relnamespace = n.oid  "
     "WHERE t.tgisinternal = 'f' AND (c.relname = '%tablename') AND (n.nspname = '%schemaobject')"},
    {rqTriggerEnabled, "",
     "SELECT t.tgname AS TRIGGER_NAME, (t.tgenabled) AS re_enabled  FROM pg_trigger t "
     "INNER JOIN pg_class c ON t.tgrelid = c.oid  INNER JOIN pg_namespace n ON c.relnamespace = n.oid  "
     "LEFT OUTER JOIN pg_description ds ON ds.objoid = t.oid  WHERE t.tgisconstraint = 'f' "
     "AND (c.relname = '%tablename') AND (n.nspname = '%schemaobject')"},

    // With the key's match type, deferral and validation as the key's own options.
    {rqRelationships, Pg91,
     "SELECT c.oid, c.conname AS constraint_name, t.relname AS child_table, ft.relname AS parent_table, "
     "c.confupdtype AS update_rule, c.confdeltype AS delete_rule, "
     "concat_ws(' ', CASE c.confmatchtype WHEN 'f' THEN 'MATCH FULL' WHEN 'p' THEN 'MATCH PARTIAL' END, "
     "CASE WHEN c.condeferrable THEN 'DEFERRABLE' END, CASE WHEN c.condeferred THEN 'INITIALLY DEFERRED' END, "
     "CASE WHEN NOT c.convalidated THEN 'NOT VALID' END) AS re_options, "
     "array_to_string(c.conkey, ' ') AS child_attributes, array_to_string(c.confkey, ' ') AS parent_attributes, "
     "ds.description AS re_comment, nft.nspname AS parent_schema, nt.nspname AS child_schema "
     "FROM pg_constraint c INNER JOIN pg_class t ON t.oid = c.conrelid INNER JOIN pg_class ft ON ft.oid = c.confrelid "
     "INNER JOIN pg_namespace nft ON nft.oid = ft.relnamespace INNER JOIN pg_namespace nt ON nt.oid = t.relnamespace "
     "LEFT OUTER JOIN pg_description ds ON ds.objoid = c.oid AND ds.classoid = 'pg_constraint'::regclass "
     "WHERE c.contype = 'f'%copyfilter%parentschema ORDER BY nt.nspname, t.relname, c.conname"},
    {rqRelationships, "",
     "SELECT c.oid, c.conname AS constraint_name, t.relname AS child_table, ft.relname AS parent_table, "
     "c.confupdtype AS update_rule, c.confdeltype AS delete_rule, c.condeferrable AS tgdeferrable, "
     "c.condeferred AS tginitdeferred, c.confmatchtype AS matchtype, "
     "array_to_string(c.conkey, ' ') AS child_attributes, array_to_string(c.confkey, ' ') AS parent_attributes, "
     "nft.nspname, ds.description, nft.nspname AS parent_schema, nt.nspname AS child_schema "
     "FROM pg_constraint c INNER JOIN pg_class t ON t.oid = c.conrelid INNER JOIN pg_class ft ON ft.oid = c.confrelid "
     "INNER JOIN pg_namespace nft ON nft.oid = ft.relnamespace INNER JOIN pg_namespace nt ON nt.oid = t.relnamespace "
     "LEFT OUTER JOIN pg_description ds ON ds.objoid = c.oid WHERE c.contype = 'f'%copyfilter%parentschema "
     "ORDER BY nt.nspname, t.relname, c.conname"},
    // A foreign key to a partitioned table has a copy for each partition, named otherwise, which
    // the server keeps to itself: "%copyfilter" leaves them out.
    {rqForeignKeyCopies, Pg11,
     " AND NOT EXISTS (SELECT 1 FROM pg_constraint pc WHERE pc.oid = c.conparentid AND pc.conrelid = c.conrelid)"},

    {rqEnumLabels, Pg91,
     "SELECT pgt.oid AS re_id, n.nspname AS re_schemaname, pgt.typname AS re_domainname, "
     "pge.enumlabel AS re_label FROM pg_type pgt INNER JOIN pg_enum pge ON pge.enumtypid = pgt.oid "
     "INNER JOIN pg_namespace n ON pgt.typnamespace = n.oid WHERE pgt.typtype = 'e'%schemafilter "
     "ORDER BY n.nspname, pgt.typname, pge.enumsortorder"},
    {rqEnumLabels, "",
     " select pgt.typarray as re_id, n.nspname as re_schemaname,  pgt.typname AS re_domainname, "
     "pge.enumlabel as re_label  from pg_type pgt  INNER JOIN pg_type pgt2 ON (pgt.typarray=pgt2.oid)  "
     "INNER JOIN pg_enum pge ON (pgt2.typelem = pge.enumtypid)  INNER JOIN pg_namespace n ON pgt.typnamespace = n.oid  "
     "where pgt.typtype = 'e'  order by n.nspname, pgt.typname, pge.oid "},

    // With every setting of every sequence; the state comes from each sequence's own row.
    {rqSequenceList, Pg10,
     "SELECT n.nspname AS re_schemaname, c.relname AS SEQUENCE_NAME, s.seqincrement AS INCREMENT_BY, "
     "s.seqmax AS MAX_VALUE, s.seqmin AS MIN_VALUE, s.seqcache AS CACHE_VALUE, s.seqcycle AS IS_CYCLED, "
     "ds.description AS re_comment "
     "FROM pg_class c INNER JOIN pg_namespace n ON c.relnamespace = n.oid "
     "INNER JOIN pg_sequence s ON s.seqrelid = c.oid "
     "LEFT OUTER JOIN pg_description ds ON ds.objoid = c.oid AND ds.classoid = 'pg_class'::regclass "
     "AND ds.objsubid = 0 WHERE c.relkind = 'S' "
     "AND NOT EXISTS (SELECT 1 FROM pg_depend dp WHERE dp.classid = 'pg_class'::regclass "
     "AND dp.objid = c.oid AND dp.deptype = 'i')%schemafilter ORDER BY n.nspname, c.relname"},
    {rqSequenceList, "",
     "SELECT n.nspname as re_schemaname, c.relname AS SEQUENCE_NAME FROM pg_class c "
     "INNER JOIN pg_namespace n ON c.relnamespace = n.oid WHERE c.relkind = 'S'%schemafilter"},
    {rqSequenceSettings, "",
     "SELECT LAST_VALUE, INCREMENT_BY, MAX_VALUE  , MIN_VALUE, CACHE_VALUE, LOG_CNT, IS_CYCLED, IS_CALLED "
     "FROM \"%schemaobject\".\"%tablename\""},
    // Named by each row, so that the rows of many sequences read in one statement find theirs.
    {rqSequenceState, "",
     "SELECT '%schemaobject' AS re_ownerschema, '%tablename' AS re_owner, LAST_VALUE, IS_CALLED "
     "FROM \"%schemaobject\".\"%tablename\""},

    // Plain functions only: no procedures, aggregates or window functions, and none that an
    // extension brings.
    {rqFunctionList, Pg11,
     "SELECT n.nspname AS re_schemaname, p.proname AS NAME, ds.description AS DESCRIPTION, p.prosrc AS BODY, "
     "p.provolatile, p.proretset, p.proisstrict, p.prosecdef, l.lanname, "
     "pg_get_function_arguments(p.oid) AS re_arguments, pg_get_function_result(p.oid) AS re_result, "
     "p.prokind AS re_kind "
     "FROM pg_proc p LEFT OUTER JOIN pg_description ds ON ds.objoid = p.oid "
     "AND ds.classoid = 'pg_proc'::regclass AND ds.objsubid = 0 "
     "INNER JOIN pg_namespace n ON p.pronamespace = n.oid INNER JOIN pg_language l ON l.oid = p.prolang "
     "WHERE NOT EXISTS (SELECT 1 FROM pg_depend dp WHERE dp.classid = 'pg_proc'::regclass AND dp.objid = p.oid "
     "AND dp.deptype = 'e')%schemafilter ORDER BY n.nspname, p.proname, p.oid"},
    {rqFunctionList, Pg84,
     "SELECT n.nspname AS re_schemaname, p.proname AS NAME, ds.description AS DESCRIPTION, p.prosrc AS BODY, "
     "p.provolatile, p.proretset, p.proisstrict, p.prosecdef, l.lanname, "
     "pg_get_function_arguments(p.oid) AS re_arguments, pg_get_function_result(p.oid) AS re_result, "
     "CASE WHEN p.proisagg THEN 'a' WHEN p.proiswindow THEN 'w' ELSE 'f' END AS re_kind "
     "FROM pg_proc p LEFT OUTER JOIN pg_description ds ON ds.objoid = p.oid "
     "AND ds.classoid = 'pg_proc'::regclass AND ds.objsubid = 0 "
     "INNER JOIN pg_namespace n ON p.pronamespace = n.oid INNER JOIN pg_language l ON l.oid = p.prolang "
     "WHERE NOT EXISTS (SELECT 1 FROM pg_depend dp WHERE dp.classid = 'pg_proc'::regclass AND dp.objid = p.oid "
     "AND dp.deptype = 'e')%schemafilter ORDER BY n.nspname, p.proname, p.oid"},
    {rqFunctionList, "",
     "SELECT n.nspname as re_schemaname,p.proname AS NAME, ds.description AS DESCRIPTION, p.prosrc AS BODY , "
     "p.provolatile, p.proargtypes, p.proretset, p.proisstrict, p.prosecdef, l.lanname "
     ", array_to_string(p.proallargtypes, ' ') as proallargtypes , array_to_string(p.proargmodes, ' ') as proargmodes "
     ", array_to_string(p.proargnames, ' ') as proargnames , format_type(t.oid, null) AS RETURN_TYPE "
     "FROM pg_proc p LEFT OUTER JOIN pg_description ds ON ds.objoid = p.oid "
     "INNER JOIN pg_namespace n ON p.pronamespace = n.oid LEFT JOIN pg_type t ON t.oid = p.prorettype "
     "INNER JOIN pg_language l ON l.oid = p.prolang WHERE true%schemafilter"},
    {rqFunctionListWithoutModes, "",
     "SELECT n.nspname as re_schemaname,p.proname AS NAME, ds.description AS DESCRIPTION, p.prosrc AS BODY , "
     "p.provolatile, p.proargtypes, p.proretset, p.proisstrict, p.prosecdef, l.lanname "
     ", format_type(t.oid, null) AS RETURN_TYPE "
     "FROM pg_proc p LEFT OUTER JOIN pg_description ds ON ds.objoid = p.oid "
     "INNER JOIN pg_namespace n ON p.pronamespace = n.oid LEFT JOIN pg_type t ON t.oid = p.prorettype "
     "INNER JOIN pg_language l ON l.oid = p.prolang WHERE true%schemafilter"},
    {rqTypeName, "", "SELECT format_type(t.oid, null) as typname FROM pg_type t WHERE t.oid = '%s'"},

    // What a table holds beside its columns, keys, indexes and triggers, all tables at once: row
    // level security, its policies, the privileges on the table and its columns (the owner's own
    // only where they are not an owner's default), and, for the reading's warnings, what the model
    // has no place for (rules, exclusion constraints). Privileges come in the order the server
    // keeps them, so that they are given again in that order.
    {rqTableExtras, Pg10,
     "SELECT n.nspname AS re_ownerschema, c.relname AS re_owner, 1 AS re_order, 0::bigint AS re_pos, "
     "'security' AS re_kind, NULL::text AS re_name, c.relrowsecurity::text AS re_value, "
     "c.relforcerowsecurity::text AS re_detail, NULL::text AS re_roles, NULL::text AS re_using, "
     "NULL::text AS re_check, NULL::text AS re_comment "
     "FROM pg_class c INNER JOIN pg_namespace n ON c.relnamespace = n.oid "
     "WHERE c.relkind IN ('r', 'p') AND (c.relrowsecurity OR c.relforcerowsecurity)%selectedtables%schemafilter "
     "UNION ALL SELECT n.nspname, c.relname, 2, 0, 'policy', p.polname, p.polcmd::text, "
     "CASE WHEN NOT p.polpermissive THEN 'RESTRICTIVE' END, "
     "CASE WHEN p.polroles = '{0}' THEN 'PUBLIC' ELSE (SELECT string_agg(quote_ident(r.rolname), ', ' "
     "ORDER BY r.rolname) FROM pg_roles r WHERE r.oid = ANY (p.polroles)) END, "
     "pg_get_expr(p.polqual, p.polrelid), pg_get_expr(p.polwithcheck, p.polrelid), ds.description "
     "FROM pg_policy p INNER JOIN pg_class c ON c.oid = p.polrelid INNER JOIN pg_namespace n ON c.relnamespace = n.oid "
     "LEFT OUTER JOIN pg_description ds ON ds.objoid = p.oid AND ds.classoid = 'pg_policy'::regclass "
     "WHERE c.relkind IN ('r', 'p')%selectedtables%schemafilter "
     "UNION ALL SELECT n.nspname, c.relname, 3, 0, 'revoke', quote_ident(pg_get_userbyid(c.relowner)), NULL, NULL, "
     "NULL, NULL, NULL, NULL FROM pg_class c INNER JOIN pg_namespace n ON c.relnamespace = n.oid "
     "WHERE c.relkind IN ('r', 'p') AND NOT c.relacl @> acldefault('r', c.relowner)%selectedtables%schemafilter "
     "UNION ALL SELECT n.nspname, c.relname, 4, x.ord, 'grant', "
     "CASE WHEN x.grantee = 0 THEN 'PUBLIC' ELSE quote_ident(pg_get_userbyid(x.grantee)) END, x.privilege_type, "
     "x.is_grantable::text, NULL, NULL, NULL, NULL "
     "FROM pg_class c INNER JOIN pg_namespace n ON c.relnamespace = n.oid "
     "CROSS JOIN LATERAL aclexplode(c.relacl) WITH ORDINALITY x(grantor, grantee, privilege_type, is_grantable, ord) "
     "WHERE c.relkind IN ('r', 'p') AND (x.grantee <> c.relowner OR NOT c.relacl @> acldefault('r', c.relowner))"
     "%selectedtables%schemafilter "
     "UNION ALL SELECT n.nspname, c.relname, 5, a.attnum::bigint * 1000000 + x.ord, 'column grant', "
     "CASE WHEN x.grantee = 0 THEN 'PUBLIC' ELSE quote_ident(pg_get_userbyid(x.grantee)) END, x.privilege_type, "
     "x.is_grantable::text, quote_ident(a.attname), NULL, NULL, NULL "
     "FROM pg_attribute a INNER JOIN pg_class c ON a.attrelid = c.oid INNER JOIN pg_namespace n ON c.relnamespace = n.oid "
     "CROSS JOIN LATERAL aclexplode(a.attacl) WITH ORDINALITY x(grantor, grantee, privilege_type, is_grantable, ord) "
     "WHERE c.relkind IN ('r', 'p') AND a.attnum > 0 AND NOT a.attisdropped%selectedtables%schemafilter "
     "UNION ALL SELECT n.nspname, c.relname, 6, 0, 'rule', r.rulename, NULL, NULL, NULL, NULL, NULL, NULL "
     "FROM pg_rewrite r INNER JOIN pg_class c ON c.oid = r.ev_class INNER JOIN pg_namespace n ON c.relnamespace = n.oid "
     "WHERE c.relkind IN ('r', 'p')%selectedtables%schemafilter "
     "UNION ALL SELECT n.nspname, c.relname, 7, 0, 'exclusion', k.conname, pg_get_constraintdef(k.oid), NULL, NULL, "
     "NULL, NULL, NULL FROM pg_constraint k INNER JOIN pg_class c ON c.oid = k.conrelid "
     "INNER JOIN pg_namespace n ON c.relnamespace = n.oid WHERE k.contype = 'x'%selectedtables%schemafilter "
     "ORDER BY 1, 2, 3, 4"},

    // Before a rebuild, what the table holds that the rebuild would not make again, and what
    // depends on it or on the columns it drops or renames (:columns, a JSON list of their names,
    // :dropped of those it drops; :renamed when the table takes a new name): views and other
    // objects that the server ties to it, routines whose text names it or those columns (their
    // text is not tied), foreign keys of other tables on the columns it drops. One row per
    // finding; the catalogue columns that later versions added are read through to_jsonb, which
    // gives none on an older server. The keys of other tables are reached through pg_depend, whose
    // index leads from the table to them: pg_constraint has none on the table a key points at,
    // and would be read whole.
    {rqRebuildCheck, Pg10,
     "WITH args AS (SELECT coalesce(nullif(:schema::text, ''), current_schema()) AS table_schema, :table::text AS table_name, :renamed::boolean AS renamed, "
     "ARRAY(SELECT json_array_elements_text(:columns::json)) AS columns, "
     "ARRAY(SELECT json_array_elements_text(:dropped::json)) AS dropped), "
     "t AS (SELECT c.*, to_jsonb(c) AS j FROM pg_class c INNER JOIN pg_namespace n ON n.oid = c.relnamespace, args "
     "WHERE n.nspname = args.table_schema AND c.relname = args.table_name AND c.relkind IN ('r', 'p')), "
     "words AS (SELECT t.relname AS word FROM t, args WHERE args.renamed UNION ALL SELECT unnest(args.columns) FROM args), "
     "routines AS (SELECT p.oid, quote_ident(pn.nspname) || '.' || quote_ident(p.proname) || '(' "
     "|| pg_get_function_identity_arguments(p.oid) || ')' AS name "
     "FROM pg_proc p INNER JOIN pg_namespace pn ON pn.oid = p.pronamespace, t "
     "WHERE pn.nspname NOT IN ('pg_catalog', 'information_schema') "
     "AND NOT EXISTS (SELECT 1 FROM pg_depend e WHERE e.classid = 'pg_proc'::regclass AND e.objid = p.oid "
     "AND e.deptype = 'e') "
     "AND EXISTS (SELECT 1 FROM words w WHERE p.prosrc ~* ('(^|[^[:alnum:]_$])' "
     "|| regexp_replace(w.word, '([^[:alnum:]_ ])', '\\\\\\1', 'g') || '($|[^[:alnum:]_$])')) "
     "AND (EXISTS (SELECT 1 FROM args WHERE args.renamed) OR p.prosrc ~* ('(^|[^[:alnum:]_$])' "
     "|| regexp_replace(t.relname, '([^[:alnum:]_ ])', '\\\\\\1', 'g') || '($|[^[:alnum:]_$])') "
     "OR EXISTS (SELECT 1 FROM pg_trigger g WHERE g.tgrelid = t.oid AND g.tgfoid = p.oid))), "
     "found AS ("
     "SELECT 'partitioned' AS re_kind, NULL::text AS re_name, pg_get_partkeydef(t.oid) AS re_detail FROM t "
     "WHERE t.relkind = 'p' "
     "UNION ALL SELECT 'partition', quote_ident(pn.nspname) || '.' || quote_ident(p.relname), "
     "pg_get_expr(t.relpartbound, t.oid) FROM t INNER JOIN pg_inherits i ON i.inhrelid = t.oid "
     "INNER JOIN pg_class p ON p.oid = i.inhparent INNER JOIN pg_namespace pn ON pn.oid = p.relnamespace "
     "WHERE t.relispartition "
     "UNION ALL SELECT 'child', quote_ident(pn.nspname) || '.' || quote_ident(p.relname), NULL FROM t "
     "INNER JOIN pg_inherits i ON i.inhrelid = t.oid INNER JOIN pg_class p ON p.oid = i.inhparent "
     "INNER JOIN pg_namespace pn ON pn.oid = p.relnamespace WHERE NOT t.relispartition "
     "UNION ALL SELECT 'parent', quote_ident(kn.nspname) || '.' || quote_ident(k.relname), NULL FROM t "
     "INNER JOIN pg_inherits i ON i.inhparent = t.oid INNER JOIN pg_class k ON k.oid = i.inhrelid "
     "INNER JOIN pg_namespace kn ON kn.oid = k.relnamespace WHERE t.relkind <> 'p' "
     "UNION ALL SELECT 'rule', quote_ident(r.rulename), NULL FROM t INNER JOIN pg_rewrite r ON r.ev_class = t.oid "
     "UNION ALL SELECT 'exclusion', quote_ident(k.conname), NULL FROM t "
     "INNER JOIN pg_constraint k ON k.conrelid = t.oid AND k.contype = 'x' "
     "UNION ALL SELECT 'index method', quote_ident(ic.relname), am.amname FROM t "
     "INNER JOIN pg_index x ON x.indrelid = t.oid INNER JOIN pg_class ic ON ic.oid = x.indexrelid "
     "INNER JOIN pg_am am ON am.oid = ic.relam WHERE am.amname <> 'btree' AND NOT EXISTS (SELECT 1 "
     "FROM pg_constraint k WHERE k.conindid = x.indexrelid AND k.conrelid = t.oid AND k.contype = 'x') "
     "UNION ALL SELECT 'index option', quote_ident(ic.relname), concat_ws(', ', "
     "CASE WHEN x.indnatts > coalesce((to_jsonb(x) ->> 'indnkeyatts')::int, x.indnatts) AND NOT k.keyed "
     "THEN 'columns it includes' END, "
     "CASE WHEN (to_jsonb(x) ->> 'indnullsnotdistinct')::boolean THEN 'NULLS NOT DISTINCT' END, "
     "CASE WHEN ic.reloptions IS NOT NULL AND NOT k.keyed THEN 'storage parameters' END, "
     "CASE WHEN ic.reltablespace <> 0 AND NOT k.keyed THEN 'a tablespace of its own' END, "
     "CASE WHEN x.indisclustered THEN 'the table is clustered on it' END, "
     "CASE WHEN EXISTS (SELECT 1 FROM unnest(x.indclass) WITH ORDINALITY o(opc, pos) "
     "INNER JOIN pg_opclass oc ON oc.oid = o.opc WHERE NOT oc.opcdefault) THEN 'an operator class of its own' END, "
     "CASE WHEN EXISTS (SELECT 1 FROM unnest(x.indcollation) WITH ORDINALITY o(coll, pos) "
     "INNER JOIN pg_attribute a ON a.attrelid = t.oid AND a.attnum = x.indkey[o.pos - 1] "
     "WHERE o.coll <> 0 AND o.coll <> a.attcollation) THEN 'a collation of its own' END) "
     "FROM t INNER JOIN pg_index x ON x.indrelid = t.oid INNER JOIN pg_class ic ON ic.oid = x.indexrelid "
     "CROSS JOIN LATERAL (SELECT EXISTS (SELECT 1 FROM pg_constraint k WHERE k.conindid = x.indexrelid "
     "AND k.conrelid = t.oid AND k.contype IN ('p', 'u')) AS keyed) k "
     "UNION ALL SELECT 'foreign key action', quote_ident(k.conname), NULL FROM t "
     "INNER JOIN pg_constraint k ON k.conrelid = t.oid AND k.contype = 'f' "
     "WHERE (to_jsonb(k) ->> 'confdelsetcols') IS NOT NULL "
     "UNION ALL SELECT 'table option', NULL, concat_ws(', ', CASE WHEN t.relpersistence = 'u' THEN 'UNLOGGED' END, "
     "CASE WHEN t.reloptions IS NOT NULL THEN 'storage parameters (' || array_to_string(t.reloptions, ', ') || ')' END, "
     "CASE WHEN t.reltablespace <> 0 THEN 'the tablespace ' || (SELECT quote_ident(s.spcname) FROM pg_tablespace s "
     "WHERE s.oid = t.reltablespace) END, "
     "CASE WHEN t.reloftype <> 0 THEN 'the type ' || format_type(t.reloftype, NULL) END, "
     "CASE WHEN t.relreplident <> 'd' THEN 'a replica identity of its own' END, "
     "CASE WHEN (SELECT am.amname FROM pg_am am WHERE am.oid = (t.j ->> 'relam')::oid) <> 'heap' "
     "THEN 'a table access method of its own' END) FROM t "
     "UNION ALL SELECT 'owner', quote_ident(pg_get_userbyid(t.relowner)), quote_ident(current_user) FROM t "
     "WHERE t.relowner <> (SELECT r.oid FROM pg_roles r WHERE r.rolname = current_user) "
     "UNION ALL SELECT 'column option', quote_ident(a.attname), concat_ws(', ', "
     "CASE WHEN a.attstorage <> ty.typstorage THEN 'a storage of its own' END, "
     "CASE WHEN (to_jsonb(a) ->> 'attstattarget')::int >= 0 THEN 'a statistics target' END, "
     "CASE WHEN a.attoptions IS NOT NULL THEN 'options (' || array_to_string(a.attoptions, ', ') || ')' END, "
     "CASE WHEN coalesce(to_jsonb(a) ->> 'attcompression', '') <> '' THEN 'a compression method' END) "
     "FROM t INNER JOIN pg_attribute a ON a.attrelid = t.oid AND a.attnum > 0 AND NOT a.attisdropped "
     "INNER JOIN pg_type ty ON ty.oid = a.atttypid "
     "UNION ALL SELECT 'trigger state', quote_ident(g.tgname), g.tgenabled::text FROM t "
     "INNER JOIN pg_trigger g ON g.tgrelid = t.oid WHERE NOT g.tgisinternal AND g.tgenabled <> 'O' "
     "UNION ALL SELECT 'publication', quote_ident(p.pubname), NULL FROM t "
     "INNER JOIN pg_publication_rel r ON r.prrelid = t.oid INNER JOIN pg_publication p ON p.oid = r.prpubid "
     "UNION ALL SELECT 'statistics', quote_ident(s.stxname), NULL FROM t "
     "INNER JOIN pg_statistic_ext s ON s.stxrelid = t.oid "
     "UNION ALL SELECT 'security label', l.provider, NULL FROM t "
     "INNER JOIN pg_seclabel l ON l.objoid = t.oid AND l.classoid = 'pg_class'::regclass "
     "UNION ALL SELECT 'grantor', quote_ident(pg_get_userbyid(x.grantor)), NULL FROM t "
     "CROSS JOIN LATERAL aclexplode(t.relacl) x WHERE x.grantor <> t.relowner "
     "UNION ALL SELECT 'grantor', quote_ident(pg_get_userbyid(x.grantor)), NULL FROM t "
     "INNER JOIN pg_attribute a ON a.attrelid = t.oid CROSS JOIN LATERAL aclexplode(a.attacl) x "
     "WHERE x.grantor <> t.relowner "
     "UNION ALL SELECT 'dependent', CASE d.classid WHEN 'pg_rewrite'::regclass THEN (SELECT CASE v.relkind "
     "WHEN 'v' THEN 'view ' WHEN 'm' THEN 'materialized view ' ELSE 'rule ' || quote_ident(r.rulename) "
     "|| ' of table ' END || quote_ident(vn.nspname) || '.' || quote_ident(v.relname) FROM pg_rewrite r "
     "INNER JOIN pg_class v ON v.oid = r.ev_class INNER JOIN pg_namespace vn ON vn.oid = v.relnamespace "
     "WHERE r.oid = d.objid) ELSE pg_describe_object(d.classid, d.objid, d.objsubid) END, NULL "
     "FROM t INNER JOIN pg_depend d ON d.deptype = 'n' AND ((d.refclassid = 'pg_class'::regclass "
     "AND d.refobjid = t.oid) OR (d.refclassid = 'pg_type'::regclass AND d.refobjid = t.reltype)) "
     "WHERE NOT (d.classid = 'pg_constraint'::regclass AND EXISTS (SELECT 1 FROM pg_constraint k "
     "WHERE k.oid = d.objid AND (k.conrelid = t.oid OR (k.contype = 'f' AND k.confrelid = t.oid)))) "
     "AND NOT (d.classid = 'pg_rewrite'::regclass AND EXISTS (SELECT 1 FROM pg_rewrite r WHERE r.oid = d.objid "
     "AND r.ev_class = t.oid)) "
     "AND NOT (d.classid = 'pg_trigger'::regclass AND EXISTS (SELECT 1 FROM pg_trigger g WHERE g.oid = d.objid "
     "AND g.tgrelid = t.oid)) "
     "AND NOT (d.classid = 'pg_policy'::regclass AND EXISTS (SELECT 1 FROM pg_policy y WHERE y.oid = d.objid "
     "AND y.polrelid = t.oid)) "
     "AND NOT (d.classid = 'pg_attrdef'::regclass AND EXISTS (SELECT 1 FROM pg_attrdef f WHERE f.oid = d.objid "
     "AND f.adrelid = t.oid)) "
     "AND NOT (d.classid = 'pg_class'::regclass AND (d.objid = t.oid OR EXISTS (SELECT 1 FROM pg_inherits i "
     "WHERE i.inhrelid = d.objid AND i.inhparent = t.oid))) "
     "UNION ALL SELECT 'routine', r.name, (SELECT string_agg('trigger ' || quote_ident(g.tgname) || ' of table ' "
     "|| quote_ident(gn.nspname) || '.' || quote_ident(gc.relname), ', ' ORDER BY gn.nspname, gc.relname, g.tgname) "
     "FROM pg_trigger g INNER JOIN pg_class gc ON gc.oid = g.tgrelid INNER JOIN pg_namespace gn "
     "ON gn.oid = gc.relnamespace WHERE g.tgfoid = r.oid AND NOT g.tgisinternal) FROM routines r "
     "UNION ALL SELECT 'foreign key of a column', quote_ident(kn.nspname) || '.' || quote_ident(kc.relname) || '.' "
     "|| quote_ident(k.conname), quote_ident(a.attname) FROM t CROSS JOIN LATERAL (SELECT DISTINCT kd.objid "
     "FROM pg_depend kd WHERE kd.classid = 'pg_constraint'::regclass AND kd.refclassid = 'pg_class'::regclass "
     "AND kd.refobjid = t.oid) kd INNER JOIN pg_constraint k ON k.oid = kd.objid AND k.confrelid = t.oid "
     "AND k.contype = 'f' AND k.conrelid <> t.oid INNER JOIN pg_class kc ON kc.oid = k.conrelid "
     "INNER JOIN pg_namespace kn ON kn.oid = kc.relnamespace INNER JOIN pg_attribute a ON a.attrelid = t.oid "
     "AND a.attnum = ANY (k.confkey) CROSS JOIN args WHERE a.attname = ANY (args.dropped) "
     "UNION ALL SELECT 'missing', NULL, NULL WHERE NOT EXISTS (SELECT 1 FROM t)) "
     "SELECT re_kind, re_name, re_detail FROM found WHERE re_detail IS DISTINCT FROM ''"},
    // The tables that inherit from others, partitions among them, and the partitioned tables.
    {rqInheritance, Pg10,
     "SELECT n.nspname AS re_ownerschema, c.relname AS re_owner, pn.nspname AS re_parentschema, p.relname AS re_parent, "
     "CASE WHEN c.relispartition THEN pg_get_expr(c.relpartbound, c.oid) END AS re_bound, "
     "CASE WHEN c.relkind = 'p' THEN pg_get_partkeydef(c.oid) END AS re_partitionkey "
     "FROM pg_class c INNER JOIN pg_namespace n ON c.relnamespace = n.oid "
     "LEFT OUTER JOIN pg_inherits i ON i.inhrelid = c.oid LEFT OUTER JOIN pg_class p ON p.oid = i.inhparent "
     "LEFT OUTER JOIN pg_namespace pn ON p.relnamespace = pn.oid "
     "WHERE c.relkind IN ('r', 'p') AND (c.relkind = 'p' OR i.inhrelid IS NOT NULL)%selectedtables%schemafilter "
     "ORDER BY n.nspname, c.relname, i.inhseqno"},
    {rqInheritance, "",
     "SELECT n.nspname AS re_ownerschema, c.relname AS re_owner, pn.nspname AS re_parentschema, p.relname AS re_parent "
     "FROM pg_inherits i INNER JOIN pg_class c ON i.inhrelid = c.oid INNER JOIN pg_namespace n ON c.relnamespace = n.oid "
     "INNER JOIN pg_class p ON p.oid = i.inhparent INNER JOIN pg_namespace pn ON p.relnamespace = pn.oid "
     "WHERE c.relkind = 'r'%schemafilter ORDER BY n.nspname, c.relname, i.inhseqno"},

};

// Replaced in CatalogueSQL by SchemaFilter("n.nspname"): the schema being read, or every schema
// but the excluded ones, or nothing when neither applies.
const QString SchemaFilterMark = QStringLiteral("%schemafilter");
// Only rqRelationships carries it. CatalogueSQL fills it only when a schema is read, so then only
// keys whose parent table is in that schema come back.
const QString ParentSchemaMark = QStringLiteral("%parentschema");
// Takes the rqForeignKeyCopies fragment of the server's variants, which holds a condition from 11
// on.
const QString CopyFilterMark = QStringLiteral("%copyfilter");
// CatalogueSQL replaces it either with a condition on every table (plus %selectedtables and
// %schemafilter, filled right after) or with one on a single table by c.relname and n.nspname,
// whose placeholders the frame fills from the entity.
const QString TableFilterMark = QStringLiteral("%tablefilter");
// Stands after a condition on the tables' pg_class row (c): the tables being read.
const QString SelectedTablesMark = QStringLiteral("%selectedtables");
// Takes the rqConstraintIndexes fragment, so that the index texts pass over the indexes that back
// a primary key, unique or exclusion constraint.
const QString ConstraintIndexesMark = QStringLiteral("%constraintindexes");
// The line break of everything this file writes into the model: view and function code, and the
// statements of a table's end script.
const QString LineBreak = QStringLiteral("\r\n");

// The result columns of the driver's own texts.
const QString RE_ATTNUM = QStringLiteral("RE_ATTNUM");
// pg_attribute.attidentity: "a" for GENERATED ALWAYS, "d" for BY DEFAULT, empty for a column that
// is no identity column; IdentityClause takes it as Kind.
const QString RE_IDENTITY = QStringLiteral("RE_IDENTITY");
// Only the text for 12 on fills it; it holds the expression of a stored generated column, and then
// re_defaultvalue is empty.
const QString RE_GENERATED = QStringLiteral("RE_GENERATED");
// pg_type.typtype of the column's type; AddColumnFromRow treats "d" (domain) and "e" (enumeration)
// as a type that binds the column to a domain of the model.
const QString RE_TYPTYPE = QStringLiteral("RE_TYPTYPE");
const QString RE_TYPENAME = QStringLiteral("RE_TYPENAME");
const QString RE_TYPESCHEMA = QStringLiteral("RE_TYPESCHEMA");
// The table (or sequence) a row of a text that reads many of them belongs to.
const QString RE_OWNERSCHEMA = QStringLiteral("RE_OWNERSCHEMA");
// The texts that read many tables or sequences in one statement name in these two columns the
// object each row belongs to.
const QString RE_OWNER = QStringLiteral("RE_OWNER");
// The key columns by which ForEachTableRow and ReadSequenceStates pick out one table's or one
// sequence's rows from a shared result.
const QStringList OwnerColumns = {RE_OWNERSCHEMA, RE_OWNER};

// The first version whose tables are read all at once.
constexpr int AllTablesVersion = 100000;

// The sequences whose state one statement reads: each takes a lock until the statement ends.
constexpr qsizetype SequencesPerStatement = 500;

// The labels of an enumeration as the items of its data type: each a string literal, so that a
// label holding a comma or a quote stays one label.
QString QuotedLabel(const QString &Label)
{
    QString text = Label;
    // Each quote is doubled inside the literal: the label it's becomes 'it''s', and the label a,b
    // becomes 'a,b', which the comma that joins labels cannot split.
    text.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

// A selection of at most so many tables is read by the tables' own rows of the catalogue; a longer
// one reads every table of the schemas at once, as the reading of a whole database does.
constexpr qsizetype FewTables = 100;

// The sort order of an index column from the bits of pg_index.indoption: 1 descending, 2 NULL
// values first (the default of a descending column).
QString ColumnSortOption(int Option)
{
    const bool descending = Option & 1;
    const bool nullsFirst = Option & 2;
    QString text = descending ? QStringLiteral("DESC") : QString();
    // NULLS FIRST or LAST is written only when it differs from the default that goes with the
    // direction: 0 gives "", 1 gives "DESC NULLS LAST", 2 gives "NULLS FIRST", 3 gives "DESC".
    if (nullsFirst != descending)
        text += (text.isEmpty() ? QString() : QStringLiteral(" "))
                + (nullsFirst ? QStringLiteral("NULLS FIRST") : QStringLiteral("NULLS LAST"));
    return text;
}

// A dollar quote that the body does not hold.
QString BodyTag(const QString &Body)
{
    QString tag = QStringLiteral("$BODY$");
    // Numbers are tried from 1 up until one is not in the body: a body holding $BODY$ and $BODY1$
    // gets $BODY2$.
    for (int n = 1; Body.contains(tag); ++n)
        tag = QStringLiteral("$BODY%1$").arg(n);
    return tag;
}

// A number of the server (a bigint) as the model's 32-bit whole number; raises beyond it.
qint32 ModelNumber(const QString &Text, const QString &What)
{
    bool ok = false;
    const qint64 value = Text.trimmed().toLongLong(&ok);
    // A text that is no whole number (an empty one too) raises just as a value beyond 32 bits
    // does: 3000000000 raises "The increment 3000000000 is beyond what the model holds."
    if (!ok || value < INT_MIN || value > INT_MAX)
        throw EQVRException(QStringLiteral("The %1 %2 is beyond what the model holds.").arg(What, Text.trimmed()));
    return qint32(value);
}

// The row is one of rqSequenceList (10 on) or of rqSequenceSettings, which use the same column
// names. Only the increment has to fit the model's 32-bit number; the limits and the cache stay
// texts, so bigint bounds pass as they are.
void SetSequenceSettings(TQVRSequence *Sequence, TRevEngRow Settings)
{
    Sequence->Increment = ModelNumber(Text(Settings, QStringLiteral("INCREMENT_BY")), QStringLiteral("increment"));
    Sequence->MinValue = Text(Settings, QStringLiteral("MIN_VALUE"));
    Sequence->MaxValue = Text(Settings, QStringLiteral("MAX_VALUE"));
    // The model's Cycle is the word "cycle" or empty.
    Sequence->Cycle = Flag(Settings, QStringLiteral("IS_CYCLED")) ? QStringLiteral("cycle") : QString();
    Sequence->Cache = Text(Settings, QStringLiteral("CACHE_VALUE"));
}

// The value the sequence gives next, so that a sequence made from the model goes on where this
// one stands instead of handing out its last value again.
void SetSequenceState(TQVRSequence *Sequence, TRevEngRow State)
{
    // Must follow SetSequenceSettings, because it reads Increment, MaxValue and MinValue from the
    // sequence. With IS_CALLED false the last value has not been handed out yet, so it is the next
    // one.
    const qint64 last = Text(State, QStringLiteral("LAST_VALUE")).trimmed().toLongLong();
    qint64 next = last;
    if (Flag(State, QStringLiteral("IS_CALLED"))) {
        const bool up = Sequence->Increment >= 0;
        // The limit in the sequence's direction: the maximum for an ascending one, the minimum for
        // a descending one.
        const qint64 limit = (up ? Sequence->MaxValue : Sequence->MinValue).trimmed().toLongLong();
        const qint64 step = Sequence->Increment;
        // The limit is compared with last plus step by subtracting, so that last + step is never
        // computed past the limit. For example last 10, step 1, max 100 gives 11; last 100 at max
        // 100 stays 100; last -5, step -1, min -10 gives -6.
        if (up ? last <= limit - step : last >= limit - step)
            next = last + step;
    }
    // The seed raises through ModelNumber when the next value does not fit 32 bits.
    Sequence->Seed = ModelNumber(QString::number(next), QStringLiteral("value"));
}

// The character columns of a table, which a check compares as texts.
TPostgreSQLConnection::TCastContext CastContextOf(const TQVREntity *Entity)
{
    TPostgreSQLConnection::TCastContext context;
    for (const TQVRNamedObject *O : *Entity->Attributes) {
        const auto *attribute = static_cast<const TQVRAttribute *>(O);
        // Columns of a domain and arrays are left out, and the kinds go by the model's type names,
        // VARCHAR or TEXT; RemoveCasts then treats only these names as text columns.
        if (attribute->GetDomain() || !attribute->DataType->ArrayOptions.isEmpty())
            continue;
        if (attribute->DataType->DataType == QLatin1String("VARCHAR"))
            context.VarcharColumns.append(attribute->GetName());
        else if (attribute->DataType->DataType == QLatin1String("TEXT"))
            context.TextColumns.append(attribute->GetName());
    }
    return context;
}

// The clause of an identity column as the server would write it: whether the server's numbers
// are the only ones (ALWAYS) or a default, and every setting of the column's own sequence, its
// name among them, so that a column made from it counts as this one does. The value the sequence
// stands at is the rows', which a rebuild takes over and a new table starts afresh.
QString IdentityClause(const QString &Kind, TRevEngRow Row)
{
    // format_type's text of the column, lower-cased, chooses the type's range: smallint and
    // integer have their own, and any other type gets the bigint range.
    const QString type = LowerCase(Text(Row, RE_SCRIPTDATATYPE).trimmed());
    const qint64 increment = Text(Row, QStringLiteral("re_increment")).trimmed().toLongLong();
    const qint64 typeMax = type == QLatin1String("smallint") ? 32767
                           : type == QLatin1String("integer") ? 2147483647
                                                              : std::numeric_limits<qint64>::max();
    const qint64 typeMin = type == QLatin1String("smallint") ? -32768
                           : type == QLatin1String("integer") ? -2147483647 - 1
                                                              : std::numeric_limits<qint64>::min();
    // The sequence name, start and increment are always written; the other settings only where
    // they differ from the defaults the server gives an identity column of that type and
    // direction.
    QStringList options = {QStringLiteral("SEQUENCE NAME ") + Text(Row, QStringLiteral("re_sequencename")),
                           QStringLiteral("START WITH ") + Text(Row, RE_SEED).trimmed(),
                           QStringLiteral("INCREMENT BY ") + QString::number(increment)};
    const qint64 min = Text(Row, QStringLiteral("re_seqmin")).trimmed().toLongLong();
    const qint64 max = Text(Row, QStringLiteral("re_seqmax")).trimmed().toLongLong();
    // An ascending sequence's default minimum is 1 and its maximum the type's largest value; a
    // descending one's are the type's smallest value and -1. An integer column counting up from 1
    // by 1 with cache 1 and no cycle gives only "GENERATED BY DEFAULT AS IDENTITY (SEQUENCE NAME
    // s.t_id_seq START WITH 1 INCREMENT BY 1)".
    if (min != (increment > 0 ? 1 : typeMin))
        options.append(QStringLiteral("MINVALUE ") + QString::number(min));
    if (max != (increment > 0 ? typeMax : -1))
        options.append(QStringLiteral("MAXVALUE ") + QString::number(max));
    if (const QString cache = Text(Row, QStringLiteral("re_seqcache")).trimmed(); cache != QLatin1String("1"))
        options.append(QStringLiteral("CACHE ") + cache);
    if (Flag(Row, QStringLiteral("re_seqcycle")))
        options.append(QStringLiteral("CYCLE"));
    // Kind "a" gives ALWAYS; every other kind, "d" among them, gives BY DEFAULT.
    return QStringLiteral("GENERATED ") + (Kind == QLatin1String("a") ? QStringLiteral("ALWAYS") : QStringLiteral("BY DEFAULT"))
           + QStringLiteral(" AS IDENTITY (") + options.join(u' ') + u')';
}

// The fields of an interval ("interval day to second(2)", "interval minute"), which the type's
// own text does not carry, as the options its template writes behind the type.
void KeepIntervalFields(TQVRAttribute *Attribute, const QString &TypeText)
{
    static const QString interval = QStringLiteral("interval");
    const QString text = TypeText.trimmed();
    // Only a type text that starts with "interval" and is no array; "interval[]" and every other
    // type are left as parsed.
    if (!text.startsWith(interval, Qt::CaseInsensitive) || text.endsWith(u']'))
        return;
    // What follows the word: "interval day to second(2)" leaves "day to second(2)", and a bare
    // "interval" leaves nothing, which changes nothing.
    const QString fields = text.mid(interval.size()).trimmed();
    if (fields.isEmpty())
        return;
    // The type is set anew and brought back to the list's defaults before the fields go in as its
    // options (upper-cased, here "DAY TO SECOND(2)"), so nothing the parsed text left stays beside
    // them.
    Attribute->DataType->SetDataType(QStringLiteral("INTERVAL"));
    Attribute->DataType->ResetToListDefaults();
    Attribute->DataType->SetDTOptions(UpperCase(fields));
}

// The options of a key or unique constraint as the server writes them behind its columns
// (INCLUDE, WITH, USING INDEX TABLESPACE, DEFERRABLE, INITIALLY DEFERRED); empty for a definition
// that puts more between its kind and its columns (NULLS NOT DISTINCT), which is not read.
QString KeyOptions(const QString &Definition)
{
    // The key's columns start at the first "("; a definition without one has no options.
    const qsizetype open = Definition.indexOf(u'(');
    if (open < 0)
        return QString();
    // Only a definition whose words before the columns are exactly UNIQUE or PRIMARY KEY is read;
    // "UNIQUE NULLS NOT DISTINCT (a)" gives an empty result.
    const QString head = Definition.left(open).simplified();
    if (head != QLatin1String("UNIQUE") && head != QLatin1String("PRIMARY KEY"))
        return QString();
    int depth = 0;
    for (qsizetype i = open; i < Definition.size();) {
        // A quoted name or literal is passed over whole, so a parenthesis inside a column name
        // such as "a)b" does not end the column list.
        if (const qsizetype end = PostgreSQLSectionEnd(Definition, i); end > i) {
            i = end;
            continue;
        }
        const QChar c = Definition[i++];
        if (c == u'(')
            ++depth;
        else if (c == u')' && --depth == 0)
            return Definition.mid(i).trimmed();
    }
    return QString();
}

// A default as the server writes it is an expression: one that DDL generation would take for a
// value to put in quotes (('now'::text)::date of a date column, upper('x'::text) of a text
// column) goes between square brackets, which generation writes without them, as it is.
void KeepDefaultAsWritten(TQVRConstraint *Default)
{
    const QString value = Default->Value;
    // GetDDLValue differs from Value where generation would write the default otherwise, quoted as
    // a value; the brackets keep it as the expression the server wrote. An empty default stays
    // empty.
    if (!value.isEmpty() && Default->GetDDLValue() != value)
        Default->Value = QLatin1Char('[') + value + QLatin1Char(']');
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The server and the texts

void TPostgreSQLConnection::ReadServerTraits()
{
    // From here on FServerVersion is no longer negative, so ServerVersion does not read the traits
    // again while these queries run, and it stays INT_MAX (the texts of current servers) when no
    // version can be parsed. Backslashes count as plain until the server says otherwise.
    FServerVersion = INT_MAX;
    FPlainBackslashes = true;
    QString version;
    try {
        // The texts are taken without variants: the variants depend on the version this reading
        // finds.
        ForEachRow(CatalogueText(KCatalogue, rqServerTraits), CatalogueValues(), [&](TRevEngRow Row) {
            version = Text(Row, QStringLiteral("re_version"));
            // The setting "on" means a backslash in an ordinary string literal is a plain
            // character; any other value makes QuoteRevEngValue double backslashes.
            FPlainBackslashes = Text(Row, QStringLiteral("re_conforming")).trimmed() == QLatin1String("on");
        });
    } catch (const std::exception &) {
        // Servers before 8.1 know no standard_conforming_strings: a backslash escapes there.
        FPlainBackslashes = false;
        ForEachRow(CatalogueText(KCatalogue, rqServerVersion), CatalogueValues(),
                   [&](TRevEngRow Row) { version = Text(Row, QStringLiteral("re_version")); });
    }
    // "PostgreSQL 15.4 (Debian ...) on x86_64...", "PostgreSQL 9.6.3 on ...", "PostgreSQL 16beta1".
    const qsizetype at = version.indexOf(QLatin1String("PostgreSQL "));
    // A version text without "PostgreSQL " leaves FServerVersion at INT_MAX.
    if (at < 0)
        return;
    QList<int> numbers;
    QString digits;
    // Starts just after "PostgreSQL " (11 characters) and runs one past the end, where the null
    // character flushes a number that ends the text. The loop stops at the first character that is
    // neither a digit nor a dot, or after three numbers.
    for (qsizetype i = at + 11; i <= version.size(); ++i) {
        const QChar c = i < version.size() ? version[i] : QChar();
        // Only ASCII digits are taken; a digit of another script ends the number like any other
        // character.
        if (c.isDigit() && c.unicode() < 128) {
            digits += c;
            continue;
        }
        if (!digits.isEmpty())
            numbers.append(digits.toInt());
        digits.clear();
        // "9.6.3 on" gives 9, 6 and 3; "15.4 (" gives 15 and 4; "16beta1" gives 16 and stops at
        // the letter.
        if (c != u'.' || numbers.size() >= 3)
            break;
    }
    if (numbers.isEmpty())
        return;
    // With the numbers of the examples above: 15.4 gives 150004, 9.6.3 gives 90603, 16beta1 gives
    // 160000, and a missing minor or patch release counts as 0.
    const int major = numbers.value(0);
    // From version 10 on the second number is the minor release.
    FServerVersion = major >= 10 ? major * 10000 + numbers.value(1) : major * 10000 + numbers.value(1) * 100 + numbers.value(2);
}

// Reads the server traits lazily, on the first call while connected; a negative FServerVersion
// stands for not read yet.
int TPostgreSQLConnection::ServerVersion()
{
    // A driver that is not connected shows the texts of current servers.
    if (FServerVersion < 0 && !IsConnected())
        return INT_MAX;
    // Not cached while unconnected: INT_MAX is returned without storing it, so the first call
    // after connecting still reads the real version.
    if (FServerVersion < 0)
        ReadServerTraits();
    return FServerVersion;
}

QString TPostgreSQLConnection::QuoteRevEngValue(const QString &Value, QChar Quote)
{
    // The base quoting comes first; only backslashes are added to it.
    QString quoted = TServerDriverConnection::QuoteRevEngValue(Value, Quote);
    // In a string of a server that reads backslashes as escapes.
    if (Quote == u'\'' && Value.contains(QLatin1Char('\\')) && (FServerVersion < 0 ? false : !FPlainBackslashes))
        quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return quoted;
}

QStringList TPostgreSQLConnection::CatalogueVariants()
{
    // The variants the server's version reaches, newest first, from KVariants; an unconnected
    // driver gets all of them.
    const int version = ServerVersion();
    QStringList variants;
    for (const TVersionVariant &variant : KVariants)
        if (version >= variant.Version)
            variants.append(QString::fromLatin1(variant.Variant));
    return variants;
}

QString TPostgreSQLConnection::SchemaFilter(const QString &Column)
{
    // %schemaname is left as a placeholder for the frame to fill with the schema being read.
    if (!RevEngSchemaName().isEmpty())
        return QStringLiteral(" AND ") + Column + QStringLiteral(" = '%schemaname'");
    const QString excluded = GetExcludedSchemasSQL();
    // With neither a schema nor excluded schemas the text reads every schema.
    return excluded.isEmpty() ? QString() : QStringLiteral(" AND ") + Column + QStringLiteral(" not in ") + excluded;
}

QString TPostgreSQLConnection::CatalogueSQL(int QueryKind, bool AllTables)
{
    // The database list is read before any database is open.
    QString text = QueryKind == rqDatabaseNames ? CatalogueText(KCatalogue, QueryKind)
                                                : CatalogueText(KCatalogue, QueryKind, CatalogueVariants());
    // The table filter is replaced first: its all-tables form brings %selectedtables and
    // %schemafilter, which the next two steps then fill. The single-table form leaves %s and
    // %schemaobject for the frame to fill from the entity.
    if (text.contains(TableFilterMark))
        text.replace(TableFilterMark, AllTables ? QStringLiteral(" AND c.relkind IN ('r', 'p')") + SelectedTablesMark + SchemaFilterMark
                                                : QStringLiteral(" AND c.relname = '%s' AND n.nspname = '%schemaobject'"));
    if (text.contains(SelectedTablesMark))
        text.replace(SelectedTablesMark, FSelectedTables);
    if (text.contains(SchemaFilterMark))
        text.replace(SchemaFilterMark, SchemaFilter(QStringLiteral("n.nspname")));
    if (text.contains(ConstraintIndexesMark))
        text.replace(ConstraintIndexesMark, CatalogueText(KCatalogue, rqConstraintIndexes, CatalogueVariants()));
    if (text.contains(CopyFilterMark))
        text.replace(CopyFilterMark, CatalogueText(KCatalogue, rqForeignKeyCopies, CatalogueVariants()));
    if (text.contains(ParentSchemaMark))
        text.replace(ParentSchemaMark, RevEngSchemaName().isEmpty() ? QString()
                                                                    : QStringLiteral(" AND nft.nspname = '%schemaname'"));
    return text;
}

QString TPostgreSQLConnection::GetRevEngSQL(int QueryKind)
{
    switch (QueryKind) {
    // The table names are read by the same text as the tables.
    case rqTableNames:
        return CatalogueSQL(rqTables);
    case rqTables:
    case rqColumns:
    case rqCheckConstraints:
    case rqViews:
    case rqProcedures:
    case rqDomains:
    case rqSequences:
    case rqDatabaseNames:
        // These kinds are read by the shared frame, each text with its marks already replaced.
        return CatalogueSQL(QueryKind);
    // Every other kind yields an empty text, which the frame takes as nothing to read this way.
    default:
        // Primary keys, unique constraints, indexes, triggers and foreign keys are read by the
        // driver itself, functions with the procedures.
        return QString();
    }
}

// ---------------------------------------------------------------------------------------------
// Tables and what they hold

void TPostgreSQLConnection::RevEngTables(TQVRDataDictionary *Dictionary)
{
    // The column numbers of an earlier reading go, so that the numbers of a table read again map
    // to its columns as they are now.
    FColumnNumbers.clear();
    // Runs on every way out, an exception included: afterwards ForEachTableRow reads table by
    // table again and no old table filter is left in CatalogueSQL.
    const auto done = qScopeGuard([this] {
        FTableRows.reset();
        FSelectedTables.clear();
    });
    // From version 10 on, each kind with %tablefilter is run for all tables in one statement:
    // FTableRows is given the way to open a kind's all-tables text, and ForEachTableRow takes each
    // table's rows from it.
    if (ServerVersion() >= AllTablesVersion) {
        FSelectedTables = SelectedTablesFilter();
        FTableRows = std::make_unique<TCatalogueRowSets>([this](int Kind) {
            std::unique_ptr<TDBQuery> query = CreateQuery();
            query->GetSQL().append(FillCatalogueSQL(CatalogueSQL(Kind, true), CatalogueValues()));
            query->Open();
            return query;
        });
    }
    TServerDriverConnection::RevEngTables(Dictionary);
    // Both run while FSelectedTables is still set, so their all-tables texts read only the
    // selected tables too.
    ReportInheritance(Dictionary);
    ReadTableExtras(Dictionary);
}

// The tables of a short selection (the one a rebuild's check reads) are looked up once, so that
// the texts that read many tables find them by their OIDs, through the catalogue's indexes, and
// the other tables of the database cost the reading nothing. They are found as the selection
// finds them, with the letters folded, and a name that holds a dot may be a qualified one, so its
// part after each dot is asked for too.
QString TPostgreSQLConnection::SelectedTablesFilter()
{
    // No selection, or one of more than FewTables (100) names, gives no filter, and all tables of
    // the schemas are read.
    if (SelectedObjects.isEmpty() || SelectedObjects.size() > FewTables)
        return QString();
    QStringList names;
    for (const QString &selected : std::as_const(SelectedObjects))
        for (qsizetype from = 0; from >= 0;) {
            names.append(selected.mid(from));
            const qsizetype dot = selected.indexOf(u'.', from);
            from = dot < 0 ? -1 : dot + 1;
        }
    names.removeDuplicates();
    QStringList oids;
    RevEngGuarded(QStringLiteral("Error while retrieving tables. "), [&] {
        std::unique_ptr<TDBQuery> query = CreateQuery();
        // The names go in as one JSON parameter, not as text in the statement, and are compared
        // lower-cased on both sides.
        query->GetSQL().append(QStringLiteral("SELECT c.oid FROM pg_class c WHERE c.relkind IN ('r', 'p') AND lower(c.relname) "
                                              "= ANY (ARRAY(SELECT lower(json_array_elements_text(:names::json))))"));
        query->SetParamByName(QStringLiteral("names"),
                              QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(names)).toJson(QJsonDocument::Compact)));
        query->Open();
        for (query->First(); !query->Eof(); query->Next())
            oids.append(QString::number(query->GetFieldAsString(0).trimmed().toULongLong()));
    });
    // For example " AND c.oid = ANY ('{16384,16390}'::oid[])". When no selected name is found the
    // array is '{}', and the texts read no table at all.
    return QStringLiteral(" AND c.oid = ANY ('{") + oids.join(u',') + QStringLiteral("}'::oid[])");
}

void TPostgreSQLConnection::ReportInheritance(TQVRDataDictionary *Dictionary)
{
    // One table's findings: its dictionary entity, its qualified name for the messages, its
    // parents in quotes, and, from 10 on, its partition bound and its own partition key.
    struct TInheritance
    {
        TQVREntity *Table = nullptr;
        QString Name;
        QStringList Parents;
        QString Bound;
        QString PartitionKey;
    };
    QList<TInheritance> tables;
    // Rows come ordered by schema, table and inheritance order, so a table's rows follow each
    // other and its parents keep the order the server holds them in.
    ForEachRowLogged(CatalogueSQL(rqInheritance), CatalogueValues(), QStringLiteral("Error while retrieving table inheritance. "),
                     [&](TRevEngRow Row) {
                         const QString name = QualifiedName(Text(Row, RE_OWNERSCHEMA), Text(Row, RE_OWNER));
                         TQVREntity *table = Dictionary->FindEntity(name);
                         // Rows of tables the dictionary does not hold are passed over.
                         if (!table)
                             return;
                         // A new entry starts with the first row of each table; the bound and
                         // partition key are taken from that row only.
                         if (tables.isEmpty() || tables.last().Table != table)
                             tables.append({table, name, {}, Text(Row, QStringLiteral("re_bound")),
                                            Text(Row, QStringLiteral("re_partitionkey"))});
                         // A partitioned table that inherits from nothing comes with a row without
                         // a parent; it gets no parent here.
                         if (HasValue(Row, QStringLiteral("re_parent")))
                             tables.last().Parents.append(QLatin1Char('"')
                                                          + QualifiedName(Text(Row, QStringLiteral("re_parentschema")),
                                                                          Text(Row, QStringLiteral("re_parent")))
                                                          + QLatin1Char('"'));
                     });
    for (const TInheritance &table : tables) {
        // The partition key and the partition are told apart: a table can be both a partition and
        // partitioned, and then both warnings are given.
        if (!table.PartitionKey.isEmpty())
            Log(psWarning, table.Table,
                QStringLiteral("Table \"%1\" is partitioned by %2, which is not read; it is read as a plain table.")
                    .arg(table.Name, table.PartitionKey));
        // A partition also has its parent among the parents, so it gets the partition warning
        // only, never the inheritance one.
        if (!table.Bound.isEmpty())
            Log(psWarning, table.Table,
                QStringLiteral("Table \"%1\" is a partition of %2 (%3), which is not read; it is read as a table of its own.")
                    .arg(table.Name, table.Parents.join(QStringLiteral(", ")), table.Bound));
        else if (!table.Parents.isEmpty())
            Log(psWarning, table.Table,
                QStringLiteral("Table \"%1\" inherits from %2, which is not read; it is read as a table of its own, "
                               "with the inherited columns.")
                    .arg(table.Name, table.Parents.join(QStringLiteral(", "))));
    }
}

namespace {

// Statements of one table's end script, which names the table by the placeholder its filler fills.
const QString TablePlaceholder = QStringLiteral("%tablename%");

// The privileges of one grantee (on one column), in the order the server keeps them.
struct TGrant
{
    // The quoted column for a column privilege, empty for one on the whole table.
    QString Column;
    QString Grantee;
    // Privileges with and without the grant option are kept in separate entries, since one
    // statement cannot mix them.
    bool Grantable = false;
    QStringList Privileges;
};

// One statement per entry: a column "price" with SELECT and UPDATE, the grantee bob and the grant
// option gives GRANT SELECT ("price"), UPDATE ("price") ON TABLE %tablename% TO bob WITH GRANT
// OPTION.
QString GrantStatement(const TGrant &Grant)
{
    QStringList privileges = Grant.Privileges;
    if (!Grant.Column.isEmpty())
        for (QString &privilege : privileges)
            privilege += QStringLiteral(" (") + Grant.Column + u')';
    return QStringLiteral("GRANT ") + privileges.join(QStringLiteral(", ")) + QStringLiteral(" ON TABLE ") + TablePlaceholder
           + QStringLiteral(" TO ") + Grant.Grantee + (Grant.Grantable ? QStringLiteral(" WITH GRANT OPTION") : QString());
}

} // namespace

// Reads the extras the end script of each table makes again after the table: row level security,
// policies with their comments, a REVOKE where the owner's default privileges no longer hold, and
// the grants; rules and exclusion constraints are only reported.
void TPostgreSQLConnection::ReadTableExtras(TQVRDataDictionary *Dictionary)
{
    // Only servers with a variant of the text, from 10 on, are read.
    if (CatalogueText(KCatalogue, rqTableExtras, CatalogueVariants()).isEmpty())
        return;
    struct TExtras
    {
        TQVREntity *Table = nullptr;
        QStringList Statements;
        QList<TGrant> Grants;
    };
    QList<TExtras> tables;
    // The letters of pg_policy.polcmd and the commands a CREATE POLICY names; a letter not among
    // them is taken as ALL.
    static const QHash<QString, QString> commands = {{QStringLiteral("*"), QStringLiteral("ALL")},
                                                     {QStringLiteral("r"), QStringLiteral("SELECT")},
                                                     {QStringLiteral("a"), QStringLiteral("INSERT")},
                                                     {QStringLiteral("w"), QStringLiteral("UPDATE")},
                                                     {QStringLiteral("d"), QStringLiteral("DELETE")}};
    // Rows come ordered by table, then by kind (security 1, policy 2, revoke 3, grant 4, column
    // grant 5, then rule and exclusion), then by the server's own order, so the REVOKE always
    // stands before the grants it would otherwise undo.
    ForEachRowLogged(
        CatalogueSQL(rqTableExtras), CatalogueValues(),
        QStringLiteral("Error while retrieving row security and privileges of tables. "), [&](TRevEngRow Row) {
            const QString qualified = QualifiedName(Text(Row, RE_OWNERSCHEMA), Text(Row, RE_OWNER));
            TQVREntity *table = Dictionary->FindEntity(qualified);
            if (!table)
                return;
            // A table's rows follow each other, so a new entry is needed only when the table
            // changes.
            if (tables.isEmpty() || tables.last().Table != table)
                tables.append({table, {}, {}});
            TExtras &extras = tables.last();
            const QString kind = Text(Row, QStringLiteral("re_kind"));
            const QString name = Text(Row, QStringLiteral("re_name"));
            const QString value = Text(Row, QStringLiteral("re_value"));
            const QString detail = Text(Row, QStringLiteral("re_detail"));
            // The table row says true or false for each of the two switches; each true one becomes
            // its own statement.
            if (kind == QLatin1String("security")) {
                if (value == QLatin1String("true"))
                    extras.Statements << QStringLiteral("ALTER TABLE ") + TablePlaceholder + QStringLiteral(" ENABLE ROW LEVEL SECURITY");
                if (detail == QLatin1String("true"))
                    extras.Statements << QStringLiteral("ALTER TABLE ") + TablePlaceholder + QStringLiteral(" FORCE ROW LEVEL SECURITY");
            } else if (kind == QLatin1String("policy")) {
                // The policy's name is quoted for DDL; the roles come quoted from the server
                // already, or as PUBLIC.
                const QString policy = DatabaseSettings->QuoteDDLName(name);
                QString statement = QStringLiteral("CREATE POLICY ") + policy + QStringLiteral(" ON ") + TablePlaceholder;
                if (!detail.isEmpty())
                    statement += QStringLiteral(" AS ") + detail;
                statement += QStringLiteral(" FOR ") + commands.value(value.trimmed(), QStringLiteral("ALL")) + QStringLiteral(" TO ")
                             + Text(Row, QStringLiteral("re_roles"));
                if (HasValue(Row, QStringLiteral("re_using")))
                    statement += QStringLiteral(" USING (") + Text(Row, QStringLiteral("re_using")) + u')';
                if (HasValue(Row, QStringLiteral("re_check")))
                    statement += QStringLiteral(" WITH CHECK (") + Text(Row, QStringLiteral("re_check")) + u')';
                extras.Statements << statement;
                if (HasValue(Row, RE_COMMENT))
                    extras.Statements << QStringLiteral("COMMENT ON POLICY ") + policy + QStringLiteral(" ON ") + TablePlaceholder
                                             + QStringLiteral(" IS ") + PostgreSQLStringLiteral(Text(Row, RE_COMMENT));
            } else if (kind == QLatin1String("revoke")) {
                extras.Statements << QStringLiteral("REVOKE ALL ON TABLE ") + TablePlaceholder + QStringLiteral(" FROM ") + name;
            } else if (kind == QLatin1String("grant") || kind == QLatin1String("column grant")) {
                // For grant rows re_name is the grantee, re_value the privilege, re_detail whether
                // it may be passed on, and re_roles the quoted column (NULL for a table grant).
                const TGrant key{Text(Row, QStringLiteral("re_roles")), name, detail == QLatin1String("true"), {}};
                auto grant = std::find_if(extras.Grants.begin(), extras.Grants.end(), [&](const TGrant &G) {
                    return G.Column == key.Column && G.Grantee == key.Grantee && G.Grantable == key.Grantable;
                });
                // The first privilege of a column, grantee and option makes the entry; later ones
                // join it, so statements keep the order in which their first privilege came.
                if (grant == extras.Grants.end())
                    grant = extras.Grants.insert(extras.Grants.end(), key);
                grant->Privileges.append(value);
            } else if (kind == QLatin1String("rule")) {
                Log(psWarning, table, QStringLiteral("Table \"%1\" has the rule \"%2\", which is not read.").arg(qualified, name));
            } else if (kind == QLatin1String("exclusion")) {
                Log(psWarning, table,
                    QStringLiteral("Table \"%1\" has the exclusion constraint \"%2\" (%3), which is not read.")
                        .arg(qualified, name, value));
            }
        });
    // The grants go behind the other statements of the table, after its REVOKE.
    for (TExtras &extras : tables) {
        for (const TGrant &grant : std::as_const(extras.Grants))
            extras.Statements << GrantStatement(grant);
        // The statements are joined by ";" and a line break and end with ";". A table without
        // extras keeps its end script as it was; a table with extras has its end script replaced.
        if (!extras.Statements.isEmpty())
            extras.Table->EndTableScript = extras.Statements.join(QStringLiteral(";") + LineBreak) + u';';
    }
}

// Runs rqRebuildCheck for one table and returns each finding as kind, name and detail; the SQL
// itself leaves out a finding whose detail is an empty text and adds a "missing" row when no such
// table exists.
QList<TPostgreSQLConnection::TRebuildFinding> TPostgreSQLConnection::RebuildFindings(const QString &Schema,
                                                                                    const QString &Table, bool Renamed,
                                                                                    const QStringList &Dropped,
                                                                                    const QStringList &Columns)
{
    const QString text = CatalogueText(KCatalogue, rqRebuildCheck, CatalogueVariants());
    // Without a variant, that is before 10, the check cannot be made, and this is raised rather
    // than an empty list that would read as nothing found.
    if (text.isEmpty())
        throw EQVRException(QStringLiteral("the server is older than PostgreSQL 10, whose catalogue the checks before a "
                                           "rebuild read."));
    std::unique_ptr<TDBQuery> query = CreateQuery();
    query->GetSQL().append(text);
    // An empty schema makes the SQL use current_schema().
    query->SetParamByName(QStringLiteral("schema"), Schema);
    query->SetParamByName(QStringLiteral("table"), Table);
    // Passed as text and cast to boolean by the SQL.
    query->SetParamByName(QStringLiteral("renamed"), Renamed ? QStringLiteral("true") : QStringLiteral("false"));
    // The names as a compact JSON array, ["a","b"], which the SQL unpacks with
    // json_array_elements_text.
    const auto list = [](const QStringList &Names) {
        return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(Names)).toJson(QJsonDocument::Compact));
    };
    query->SetParamByName(QStringLiteral("dropped"), list(Dropped));
    query->SetParamByName(QStringLiteral("columns"), list(Columns));
    query->Open();
    QList<TRebuildFinding> findings;
    for (query->First(); !query->Eof(); query->Next())
        findings.append({Text(*query, QStringLiteral("re_kind")), Text(*query, QStringLiteral("re_name")),
                         Text(*query, QStringLiteral("re_detail"))});
    return findings;
}

// Runs one table's rows of a kind through Each, from the shared all-tables result where there is
// one, or by a statement for that table otherwise.
void TPostgreSQLConnection::ForEachTableRow(int Kind, TQVREntity *Entity, const QString &FailureText,
                                            const TRowReader &Each)
{
    // A text that reads one table only is run for each table.
    if (!FTableRows || !CatalogueText(KCatalogue, Kind, CatalogueVariants()).contains(TableFilterMark)) {
        ForEachRowLogged(CatalogueSQL(Kind), CatalogueValues(Entity), FailureText, Each);
        return;
    }
    RevEngGuarded(FailureText, [&] {
        // Picks the rows whose RE_OWNERSCHEMA and RE_OWNER are the entity's schema and name;
        // failures are logged with FailureText.
        FTableRows->ForEach(Kind, OwnerColumns, {Entity->SchemaName, Entity->GetName()}, false, Each);
    });
}

void TPostgreSQLConnection::RevEngColumns(TQVREntity *Entity)
{
    ForEachTableRow(rqColumns, Entity, QStringLiteral("Error while retrieving columns for table \"%1\".").arg(Entity->GetName()),
                    [&](TRevEngRow Row) { AddColumnFromRow(Entity, Row); });
}

TQVRAttribute *TPostgreSQLConnection::AddColumnFromRow(TQVREntity *Entity, TRevEngRow Row)
{
    // The base builds the column; what follows adjusts it to the server's catalogue.
    TQVRAttribute *attribute = TServerDriverConnection::AddColumnFromRow(Entity, Row);
    const QString number = Text(Row, RE_ATTNUM).trimmed();
    // The attnum of each column read is kept under the table's qualified name, so that keys,
    // indexes and foreign keys, which name columns by number, find it through AttributeAt.
    if (!number.isEmpty())
        FColumnNumbers[QualifiedName(Entity->SchemaName, Entity->GetName())].insert(number, attribute->GetName());
    RevEngGuarded(QStringLiteral("Error while retrieving column \"%1.%2\".").arg(Entity->GetName(), attribute->GetName()),
                  [&] {
                      // A domain or enumeration type binds the column to the model's domain; its
                      // quoted, qualified name is no type text for the parser, and the server casts
                      // the default to it.
                      const QString typeKind = Text(Row, RE_TYPTYPE).trimmed();
                      // ColumnType is the server's text of the column's type; RemoveCasts takes a
                      // whole default cast to exactly this type as needless.
                      TCastContext context;
                      context.ColumnType = Text(Row, RE_SCRIPTDATATYPE);
                      if (typeKind == QLatin1String("d") || typeKind == QLatin1String("e")) {
                          // OwnTypeCast lets RemoveCasts drop the cast of a literal default to the
                          // column's own domain or enumeration: 'red'::public.colour on a column
                          // of public.colour becomes 'red'.
                          context.OwnTypeCast = true;
                          if (TQVRDataDictionary *dictionary = DictionaryOf(attribute))
                              if (TQVRDomain *domain = dictionary->FindDomain(
                                      QualifiedName(Text(Row, RE_TYPESCHEMA), Text(Row, RE_TYPENAME))))
                                  attribute->SetDomainID(domain->ID);
                          // The domain's check and default stay the domain's: the server keeps the
                          // column's own apart (its checks are read with the table's), and a copy
                          // would be made twice.
                          if (attribute->GetDomain()) {
                              // The default read with the column replaces the one the domain gave,
                              // without its enclosing parentheses; the column's own check goes.
                              attribute->CheckConstraint->Value.clear();
                              attribute->SetDefaultValue(
                                  WithoutEnclosingParentheses(Text(Row, RE_DEFAULTVALUE)).trimmed());
                          }
                      }
                      // Casts go before KeepDefaultAsWritten looks at the default. A varchar(10)
                      // default 'abc'::character varying, with ColumnType "character varying(10)",
                      // becomes 'abc'.
                      attribute->SetDefaultValue(RemoveCasts(attribute->GetDefaultValue(), context));
                      KeepDefaultAsWritten(attribute->DefaultConstraint.get());
                      // A column's check is cleaned with the text and varchar columns of the whole
                      // table, since it may compare other columns.
                      if (!attribute->CheckConstraint->Value.isEmpty())
                          attribute->CheckConstraint->Value =
                              RemoveCasts(attribute->CheckConstraint->Value, CastContextOf(Entity));
                      // The identity clause takes the place of any other column options.
                      if (const QString identity = Text(Row, RE_IDENTITY).trimmed(); !identity.isEmpty())
                          attribute->AttributeOptions = IdentityClause(identity, Row);
                      KeepIntervalFields(attribute, Text(Row, RE_SCRIPTDATATYPE));
                      // Set last, so the generated clause is what stays in AttributeOptions.
                      if (HasValue(Row, RE_GENERATED))
                          attribute->AttributeOptions =
                              QStringLiteral("GENERATED ALWAYS AS (") + Text(Row, RE_GENERATED) + QStringLiteral(") STORED");
                  });
    return attribute;
}

TQVRAttribute *TPostgreSQLConnection::AttributeAt(TQVREntity *Entity, const QString &Number)
{
    // The cache is keyed by the qualified name, as AddColumnFromRow stores it.
    const QString table = QualifiedName(Entity->SchemaName, Entity->GetName());
    auto known = FColumnNumbers.constFind(table);
    if (known == FColumnNumbers.constEnd()) {
        // A table whose columns this connection did not read: its column numbers, once.
        QHash<QString, QString> numbers;
        ForEachRow(CatalogueText(KCatalogue, rqColumnNumbers), CatalogueValues(Entity), [&](TRevEngRow Row) {
            numbers.insert(Text(Row, QStringLiteral("attnum")).trimmed(), Text(Row, QStringLiteral("attname")));
        });
        known = FColumnNumbers.insert(table, numbers);
    }
    const auto name = known->constFind(Number.trimmed());
    // A number the table does not have (a dropped column, or 0 for an expression) gives nullptr,
    // and callers pass it over.
    return name == known->constEnd() ? nullptr : FindAttribute(Entity, *name);
}

void TPostgreSQLConnection::RevEngPrimaryKey(TQVREntity *Entity)
{
    // An empty name template makes the literal name the server gives the key stand as it is.
    Entity->PKConstraint->SetNameTemplate(QString());
    ForEachTableRow(rqPrimaryKey, Entity,
                    QStringLiteral("Error while retrieving primary key for table \"%1\".").arg(Entity->GetName()),
                    [&](TRevEngRow Row) {
                         const QString name = Text(Row, QStringLiteral("INDEX_NAME"));
                         Entity->PKConstraint->SetLiteralName(name);
                         Log(psInfo, Entity,
                             QStringLiteral("Adding primary key constraint \"%1.%2\".").arg(Entity->GetName(), name));
                         // indkey is a list of column numbers separated by blanks, for example "1
                         // 3"; each found column goes into the key in that order, and a column
                         // already in it is not added twice.
                         for (const QString &number :
                              Text(Row, QStringLiteral("indkey")).split(QLatin1Char(' '), Qt::SkipEmptyParts))
                             if (const TQVRAttribute *attribute = AttributeAt(Entity, number);
                                 attribute && !Entity->PKConstraint->AttributeIDs.HasAttribute(attribute))
                                 Entity->PKConstraint->AttributeIDs.AddAttribute(attribute);
                         // Texts for servers before 10 bring no definition, and the key then gets
                         // no options.
                         Entity->PKConstraint->Options = KeyOptions(Text(Row, QStringLiteral("re_definition")));
                         Entity->PKConstraint->Comment = Text(Row, RE_COMMENT);
                     });
}

void TPostgreSQLConnection::RevEngUniqueConstraints(TQVREntity *Entity)
{
    // Read only from 10 on, where the text has a variant, and only with the option on.
    if (!RevEngOptionOn(RevEng::RevEngUniqueConstraints)
        || CatalogueText(KCatalogue, rqUniqueConstraints, CatalogueVariants()).isEmpty())
        return;
    TQVRConstraint *constraint = nullptr;
    ForEachTableRow(
        rqUniqueConstraints, Entity,
        QStringLiteral("Error while retrieving unique table constraints for table \"%1\".").arg(Entity->GetName()),
        [&](TRevEngRow Row) {
            const QString name = Text(Row, RE_CONNAME);
            // Rows come ordered by constraint name and the position of each column, so a new
            // constraint starts whenever the name changes, and its columns follow in the key's
            // order.
            if (!constraint || constraint->GetName() != name) {
                constraint = Entity->AddConstraint(ctUnique, clTableConstraint);
                constraint->SetLiteralName(name);
                constraint->Comment = Text(Row, RE_COMMENT);
                const QString definition = Text(Row, QStringLiteral("re_definition"));
                constraint->Options = KeyOptions(definition);
                // A constraint the database holds is made again with its table.
                constraint->Selected = true;
                // A definition with more than a column list after UNIQUE, such as NULLS NOT
                // DISTINCT, is read without it and reported.
                if (!definition.startsWith(QLatin1String("UNIQUE (")))
                    Log(psWarning, constraint,
                        QStringLiteral("Unique constraint \"%1.%2\" is %3; it is read as a plain unique constraint.")
                            .arg(Entity->GetName(), name, definition));
            }
            // A column the table does not have leaves the constraint short of it.
            if (const TQVRAttribute *attribute = FindAttribute(Entity, Text(Row, RE_COLUMNNAME)))
                constraint->AttributeIDs.AddAttribute(attribute);
        });
}

void TPostgreSQLConnection::RevEngCheckConstraints(TQVREntity *Entity)
{
    // Each check read gets the server's options (NO INHERIT, NOT VALID) as its own.
    if (RevEngOptionOn(RevEng::RevEngCheckConstraints))
        ForEachTableRow(
            rqCheckConstraints, Entity,
            QStringLiteral("Error while retrieving check table constraints for table \"%1\".").arg(Entity->GetName()),
            [&](TRevEngRow Row) { AddCheckFromRow(Entity, Row)->Options = Text(Row, QStringLiteral("re_options")); });
    const TCastContext context = CastContextOf(Entity);
    // Runs whether or not checks were read: every check the entity holds, those that came with its
    // columns too, has its casts cleaned and is selected.
    for (TQVRNamedObject *O : *Entity->Constraints)
        if (auto *constraint = static_cast<TQVRConstraint *>(O); constraint->Type == ctCheck) {
            constraint->Value = RemoveCasts(constraint->Value, context);
            // A check the database holds is made again with its table.
            constraint->Selected = true;
        }
}

void TPostgreSQLConnection::RevEngIndexes(TQVREntity *Entity)
{
    if (!RevEngOptionOn(RevEng::RevEngIndexes))
        return;
    // A variant of rqIndexColumns exists from 8.3 on.
    if (!CatalogueText(KCatalogue, rqIndexColumns, CatalogueVariants()).isEmpty())
        ReadIndexesByColumn(Entity);
    else
        ReadIndexesByNumber(Entity);
}

// One row per key column: a column of the table or an expression, its sort order, and the
// index's predicate.
void TPostgreSQLConnection::ReadIndexesByColumn(TQVREntity *Entity)
{
    // The index being filled, or nullptr while the rows of a left-out index go by.
    TQVRIndex *index = nullptr;
    QString current;
    bool first = true;
    ForEachTableRow(
        rqIndexColumns, Entity, QStringLiteral("Error while retrieving indexes for table \"%1\".").arg(Entity->GetName()),
        [&](TRevEngRow Row) {
            const QString name = Text(Row, QStringLiteral("re_indexname"));
            // first makes the very first row start an index whatever its name is; rows come
            // ordered by index name and column position.
            if (first || name != current) {
                first = false;
                current = name;
                index = nullptr;
                // Only B-tree indexes are made again as read; another method would come back as
                // a B-tree index of other behaviour.
                if (const QString method = Text(Row, QStringLiteral("re_method")); method != QLatin1String("btree")) {
                    Log(psWarning, Entity,
                        QStringLiteral("Index \"%1.%2\" uses the access method %3, which is not read; it is left out.")
                            .arg(Entity->GetName(), name, method));
                    // index stays nullptr, so every further row of this index is passed over until
                    // the name changes.
                    return;
                }
                index = static_cast<TQVRIndex *>(Entity->AddChild(&TQVRIndex::ClassInfo, true));
                index->SetLiteralName(name);
                Log(psInfo, index, QStringLiteral("Adding index \"%1.%2\".").arg(Entity->GetName(), name));
                index->Comment = Text(Row, QStringLiteral("re_comment"));
                // The expression, sort options and predicate come with each row; the kind of index
                // and its predicate are taken from the first row.
                index->IndexType = Flag(Row, QStringLiteral("re_unique")) ? QStringLiteral("UNIQUE") : QString();
                index->SortOption = QStringLiteral("ASC");
                if (const QString predicate = Text(Row, QStringLiteral("re_predicate")); !predicate.isEmpty())
                    index->IndexOptions = QStringLiteral("WHERE ") + predicate;
            }
            if (!index)
                return;
            RevEngGuarded(QStringLiteral("Error while retrieving index \"%1.%2\".").arg(Entity->GetName(), name), [&] {
                const QString number = Text(Row, RE_ATTNUM).trimmed();
                TQVRIndexColumn *column = nullptr;
                // Column number 0 marks a column that is an expression, whose text re_expression
                // holds; a number the table does not have adds no column.
                if (number != QLatin1String("0")) {
                    if (const TQVRAttribute *attribute = AttributeAt(Entity, number))
                        column = index->AddColumn(attribute);
                } else if (const QString expression = Text(Row, QStringLiteral("re_expression")); !expression.isEmpty()) {
                    column = index->AddColumn(nullptr, expression);
                }
                if (column)
                    column->SortOption = ColumnSortOption(Integer(Row, QStringLiteral("re_option")));
            });
        });
}

// The servers before 8.3: the column numbers of each index, its expressions looked up one by
// one, and its predicate.
void TPostgreSQLConnection::ReadIndexesByNumber(TQVREntity *Entity)
{
    // Expressions and predicates are looked up only from 8.0 on.
    const bool expressions = ServerVersion() >= 80000;
    ForEachRowLogged(
        CatalogueText(KCatalogue, rqIndexList), CatalogueValues(Entity),
        QStringLiteral("Error while retrieving indexes for table \"%1\".").arg(Entity->GetName()),
        [&](TRevEngRow Row) {
            const QString name = Text(Row, QStringLiteral("CONSTRAINT_NAME"));
            auto *index = static_cast<TQVRIndex *>(Entity->AddChild(&TQVRIndex::ClassInfo, true));
            index->SetLiteralName(name);
            Log(psInfo, index, QStringLiteral("Adding index \"%1.%2\".").arg(Entity->GetName(), name));
            index->Comment = Text(Row, QStringLiteral("description"));
            index->IndexType = Flag(Row, QStringLiteral("indisunique")) ? QStringLiteral("UNIQUE") : QString();
            index->SortOption = QStringLiteral("ASC");
            const TSQLValues indexValues = CatalogueValues(name, Entity->SchemaName);
            int expressionCount = 0;
            // indkey names the columns by number; each 0 stands for the next expression of the
            // index.
            for (const QString &number : Text(Row, QStringLiteral("indkey")).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                if (number != QLatin1String("0")) {
                    if (const TQVRAttribute *attribute = AttributeAt(Entity, number))
                        index->AddColumn(attribute);
                    continue;
                }
                if (!expressions)
                    continue;
                // The n-th 0 takes the n-th row the expression lookup returns, when it is not
                // empty; the lookup is run again for each 0.
                ++expressionCount;
                try {
                    int position = 0;
                    ForEachRow(CatalogueText(KCatalogue, rqIndexExpressions), indexValues, [&](TRevEngRow Expression) {
                        const QString text = Text(Expression, QStringLiteral("expr"));
                        if (++position == expressionCount && !text.isEmpty())
                            index->AddColumn(nullptr, text);
                    });
                } catch (const std::exception &) {
                }
            }
            if (!expressions)
                return;
            try {
                bool first = true;
                // Only the first row's predicate counts; a failing lookup is passed over like the
                // expressions.
                ForEachRow(CatalogueText(KCatalogue, rqIndexPredicate), indexValues, [&](TRevEngRow Predicate) {
                    if (first && HasValue(Predicate, QStringLiteral("expr")))
                        index->IndexOptions = QStringLiteral("WHERE ") + Text(Predicate, QStringLiteral("expr"));
                    first = false;
                });
            } catch (const std::exception &) {
            }
        },
        [&](TRevEngRow Row) {
            return QStringLiteral("Error while retrieving index \"%1.%2\".")
                .arg(Entity->GetName(), Text(Row, QStringLiteral("CONSTRAINT_NAME")));
        });
}

void TPostgreSQLConnection::RevEngTriggers(TQVREntity *Entity)
{
    if (!RevEngOptionOn(RevEng::RevEngTriggers))
        return;
    ForEachTableRow(rqTriggerList, Entity, QStringLiteral("Error while retrieving triggers. "), [&](TRevEngRow Row) {
        const QString name = Text(Row, QStringLiteral("TRIGGER_NAME"));
        RevEngGuarded(QStringLiteral("Error while retrieving trigger \"%1.%2\".").arg(Entity->GetName(), name), [&] {
            // Triggers are filtered by their own name.
            if (!IsObjectIncluded(name))
                return;
            auto *trigger = static_cast<TQVRTrigger *>(Entity->AddChild(&TQVRTrigger::ClassInfo, true));
            trigger->SetName(name);
            Log(psInfo, trigger, QStringLiteral("Adding trigger \"%1.%2\".").arg(Entity->GetName(), name));
            // The code is the server's CREATE TRIGGER text from pg_get_triggerdef.
            SetNamedReadCode(trigger, Text(Row, QStringLiteral("def")), TSQLDialect::PostgreSQL, true);
            trigger->Comment = Text(Row, QStringLiteral("description")).trimmed();
        });
    });
}

bool TPostgreSQLConnection::IsTriggerDisabled(TQVRTrigger *Trigger)
{
    const TQVREntity *table = Trigger->GetEntity();
    // A trigger without a table, and one whose name the table's triggers do not have, count as
    // enabled.
    if (!table)
        return false;
    bool disabled = false;
    bool found = false;
    ForEachRow(CatalogueText(KCatalogue, rqTriggerEnabled, CatalogueVariants()), CatalogueValues(table),
               [&](TRevEngRow Row) {
                   // Only the first row of the trigger's name counts.
                   if (found || Text(Row, QStringLiteral("TRIGGER_NAME")) != Trigger->GetName())
                       return;
                   found = true;
                   const QString enabled = UpperCase(Text(Row, QStringLiteral("re_enabled")).trimmed());
                   // tgenabled "D" is a disabled trigger; "FALSE" and "0" are taken as disabled
                   // too, and every other value as enabled.
                   disabled = enabled == QLatin1String("D") || enabled == QLatin1String("FALSE")
                              || enabled == QLatin1String("0");
               });
    return disabled;
}

// ---------------------------------------------------------------------------------------------
// What spans the model

void TPostgreSQLConnection::RevEngRelationships(TQVRDataDictionary *Dictionary)
{
    if (!RevEngOptionOn(RevEng::RevEngRelationships))
        return;
    // The letters of confupdtype and confdeltype; any other letter, "a" (no action) among them,
    // gives riaNone.
    const auto action = [](const QString &Letter) {
        const QString letter = LowerCase(Letter.trimmed());
        if (letter == QLatin1String("r"))
            return riaRestrict;
        if (letter == QLatin1String("c"))
            return riaCascade;
        if (letter == QLatin1String("n"))
            return riaSetNull;
        if (letter == QLatin1String("d"))
            return riaSetDefault;
        return riaNone;
    };
    TRelationshipIndex relationships(Dictionary);
    ForEachRowLogged(
        CatalogueSQL(rqRelationships), CatalogueValues(), QStringLiteral("Error while retrieving relationships. "),
        [&](TRevEngRow Row) {
            const QString parentSchema = Text(Row, QStringLiteral("parent_schema")).trimmed();
            const QString childSchema = Text(Row, QStringLiteral("child_schema")).trimmed();
            TQVREntity *parent = Dictionary->FindEntity(QualifiedName(parentSchema, Text(Row, QStringLiteral("parent_table"))));
            TQVREntity *child = Dictionary->FindEntity(QualifiedName(childSchema, Text(Row, QStringLiteral("child_table"))));
            // A key between tables of which the dictionary lacks either is passed over.
            if (!parent || !child)
                return;
            const QString name = Text(Row, QStringLiteral("constraint_name"));
            const QStringList parentNumbers =
                Text(Row, QStringLiteral("parent_attributes")).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            const QStringList childNumbers =
                Text(Row, QStringLiteral("child_attributes")).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            // conkey and confkey pair up by position: the i-th child column points at the i-th
            // parent column. Extra numbers on the longer side are ignored.
            for (qsizetype i = 0; i < parentNumbers.size() && i < childNumbers.size(); ++i) {
                const TQVRAttribute *parentColumn = AttributeAt(parent, parentNumbers[i]);
                const TQVRAttribute *childColumn = AttributeAt(child, childNumbers[i]);
                // A pair whose column cannot be found is passed over; a key none of whose pairs
                // can be found makes no relationship.
                if (!parentColumn || !childColumn)
                    continue;
                TQVRRelationship *relationship = relationships.Find(child, name);
                // The relationship is made at the first pair found and looked up by child and name
                // for the rest.
                if (!relationship) {
                    relationship = AddRevEngRelationship(Dictionary, parent, child, name,
                                                         action(Text(Row, QStringLiteral("update_rule"))),
                                                         action(Text(Row, QStringLiteral("delete_rule"))));
                    // The options come from the text for 9.1 on; the older text has no re_options.
                    relationship->FKConstraint->Options = Text(Row, QStringLiteral("re_options"));
                    relationship->FKConstraint->Comment = Text(Row, RE_COMMENT);
                    relationships.Add(relationship, name);
                }
                relationship->AddPair(parentColumn->ID, childColumn->ID);
            }
        });
}

bool TPostgreSQLConnection::AddDomainCheck(TQVRDataDictionary *Dictionary, const QString &DomainName,
                                           const QString &Schema, const QString &Check)
{
    // An empty check, or a domain the dictionary does not hold, adds nothing and returns false.
    if (Check.isEmpty())
        return false;
    // By the schema too: two schemas may each have a domain of the name.
    TQVRDomain *domain = Dictionary->FindDomain(QualifiedName(Schema, DomainName));
    if (!domain)
        return false;
    const QString old = domain->GetCheck();
    // Checks of a domain come one per row and are joined: a > 0 and then a < 10 give "a > 0 AND (a
    // < 10)".
    domain->SetCheck(old.isEmpty() ? Check : old + QStringLiteral(" AND (") + Check + QLatin1Char(')'));
    return true;
}

void TPostgreSQLConnection::RevEngDomains(TQVRDataDictionary *Dictionary)
{
    // The domains before the reading, so that only those it adds have their defaults kept as
    // written.
    TQVRNamedObjectsList before;
    Dictionary->GetDomains(before);
    TServerDriverConnection::RevEngDomains(Dictionary);
    TQVRNamedObjectsList domains;
    Dictionary->GetDomains(domains);
    for (TQVRNamedObject *O : domains)
        if (before.IndexOf(O) < 0)
            KeepDefaultAsWritten(static_cast<TQVRDomain *>(O)->DefaultConstraint.get());
    // Enumeration types exist from 8.3 on.
    if (ServerVersion() >= 80300)
        ReadEnumerations(Dictionary);
}

void TPostgreSQLConnection::ReadEnumerations(TQVRDataDictionary *Dictionary)
{
    // Rows come ordered by schema, type and the labels' order, so the labels are added in the
    // order the type holds them.
    ForEachRow(CatalogueSQL(rqEnumLabels), CatalogueValues(), [&](TRevEngRow Row) {
        const QString name = Text(Row, RE_DOMAINNAME);
        const QString schema = Text(Row, RE_SCHEMANAME);
        const QString qualified = QualifiedName(schema, name);
        if (!IsObjectIncluded(qualified))
            return;
        TQVRDomain *domain = Dictionary->FindDomain(qualified);
        // The domain is made with the first label of its type.
        if (!domain) {
            domain = static_cast<TQVRDomain *>(Dictionary->AddObject(&TQVRDomain::ClassInfo, true));
            domain->SetName(name);
            domain->SchemaName = schema;
            ParseColumnDefinition(domain, QStringLiteral("ENUM"));
            Log(psInfo, domain, QStringLiteral("Adding domain \"%1\".").arg(name));
            DoObjectAdded(domain);
        }
        if (HasValue(Row, QStringLiteral("re_label"))) {
            const QString items = domain->DataType->Items;
            const QString label = QuotedLabel(Text(Row, QStringLiteral("re_label")));
            // Labels are joined by commas: red and it's give 'red','it''s'. A domain the
            // dictionary already held gets the labels added behind its items.
            domain->DataType->SetItems(items.isEmpty() ? label : items + QLatin1Char(',') + label);
        }
    });
}

void TPostgreSQLConnection::RevEngSequences(TQVRDataDictionary *Dictionary)
{
    const QStringList variants = CatalogueVariants();
    // From 10 on the list brings every setting, and the states of the listed sequences follow in
    // batches.
    const bool settingsListed = variants.contains(QString::fromLatin1(Pg10));
    // Those whose settings came with the list; their state follows for all of them at once.
    QList<TQVRSequence *> listed;
    ForEachRowLogged(
        CatalogueSQL(rqSequenceList), CatalogueValues(), QStringLiteral("Error while retrieving sequences. "),
        [&](TRevEngRow Row) {
            const QString name = Text(Row, QStringLiteral("SEQUENCE_NAME"));
            const QString schema = Text(Row, RE_SCHEMANAME).trimmed();
            auto *sequence = AddRevEngSequence(Dictionary, schema, name, Text(Row, RE_COMMENT));
            // A sequence AddRevEngSequence does not add gets nothing read.
            if (!sequence)
                return;
            RevEngGuarded(QStringLiteral("Error while retrieving sequence \"%1\".").arg(name), [&] {
                if (settingsListed) {
                    SetSequenceSettings(sequence, Row);
                    listed.append(sequence);
                    return;
                }
                // Before 10 each sequence is read from its own relation, settings and state in one
                // row, so the settings are set before the state, which needs them.
                ForEachRow(CatalogueText(KCatalogue, rqSequenceSettings), CatalogueValues(name, schema),
                           [&](TRevEngRow Settings) {
                               SetSequenceSettings(sequence, Settings);
                               SetSequenceState(sequence, Settings);
                           });
            });
        });
    // After the list: each sequence's settings, which the state needs, are already set.
    ReadSequenceStates(listed);
}

void TPostgreSQLConnection::ReadSequenceStates(const QList<TQVRSequence *> &Sequences)
{
    // One sequence's text; the parts of a batch are joined by UNION ALL.
    const QString text = CatalogueText(KCatalogue, rqSequenceState);
    // Batches of SequencesPerStatement (500): 1200 sequences are read by statements of 500, 500
    // and 200.
    for (qsizetype from = 0; from < Sequences.size(); from += SequencesPerStatement) {
        const QList<TQVRSequence *> some = Sequences.mid(from, SequencesPerStatement);
        QStringList parts;
        for (const TQVRSequence *sequence : some)
            parts.append(FillCatalogueSQL(text, CatalogueValues(sequence->GetName(), sequence->SchemaName)));
        std::unique_ptr<TCatalogueRows> rows;
        try {
            std::unique_ptr<TDBQuery> query = CreateQuery();
            query->GetSQL().append(parts.join(QStringLiteral(" UNION ALL ")));
            query->Open();
            rows = std::make_unique<TCatalogueRows>(*query);
        } catch (const ERevEngStopped &) {
            throw;
        } catch (const std::exception &) {
            // A sequence that cannot be read (no right to it, gone meanwhile) spoils the whole
            // statement: each is read on its own then, so that only that one reports its failure.
        }
        for (TQVRSequence *sequence : some)
            RevEngGuarded(QStringLiteral("Error while retrieving sequence \"%1\".").arg(sequence->GetName()), [&] {
                const auto state = [&](TRevEngRow State) { SetSequenceState(sequence, State); };
                // After a failed batch statement each of its sequences is read on its own, so that
                // a failure is logged for that sequence only.
                if (!rows) {
                    ForEachRow(text, CatalogueValues(sequence->GetName(), sequence->SchemaName), state);
                    return;
                }
                // The rows of the sequence are picked by its schema and name in RE_OWNERSCHEMA and
                // RE_OWNER.
                for (const qsizetype row : rows->Group(OwnerColumns, {sequence->SchemaName, sequence->GetName()}, false)) {
                    rows->Seek(row);
                    state(*rows);
                }
            });
    }
}

QString TPostgreSQLConnection::ArgumentTypeName(const QString &Number)
{
    QString name;
    // One statement per type OID; an OID with no type gives an empty name.
    ForEachRow(CatalogueText(KCatalogue, rqTypeName), CatalogueValues(Number),
               [&](TRevEngRow Row) { name = Text(Row, QStringLiteral("typname")); });
    return name;
}

// The whole CREATE text of a function, its name left as the placeholder %procname%.
QString TPostgreSQLConnection::FunctionCode(TRevEngRow Row)
{
    QString arguments;
    QString result;
    // From 8.4 on the server writes the arguments and result itself; before that they are built
    // from type OIDs.
    if (HasValue(Row, QStringLiteral("re_result"))) {
        // As the server writes them: modes, names, types, VARIADIC and defaults.
        arguments = Text(Row, QStringLiteral("re_arguments"));
        result = Text(Row, QStringLiteral("re_result"));
    } else {
        // proallargtypes lists every argument, OUT ones among them, and is empty where there are
        // only IN arguments; then proargtypes is the list.
        QString types = Text(Row, QStringLiteral("proallargtypes"));
        if (types.trimmed().isEmpty())
            types = Text(Row, QStringLiteral("proargtypes"));
        const QStringList modes = Text(Row, QStringLiteral("proargmodes")).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const QStringList names = Text(Row, QStringLiteral("proargnames")).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        QStringList list;
        const QStringList numbers = types.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (qsizetype i = 0; i < numbers.size(); ++i) {
            QString argument;
            // Modes pair with the types by position; an argument beyond the modes gets no mode,
            // and names pair the same way.
            if (i < modes.size()) {
                const QString mode = modes[i];
                // Each mode as it is: an INOUT or VARIADIC argument read as OUT would make
                // another function.
                argument = mode == QLatin1String("i")   ? QStringLiteral("IN ")
                           : mode == QLatin1String("b") ? QStringLiteral("INOUT ")
                           : mode == QLatin1String("v") ? QStringLiteral("VARIADIC ")
                                                        : QStringLiteral("OUT ");
            }
            if (i < names.size())
                argument += names[i] + QLatin1Char(' ');
            argument += ArgumentTypeName(numbers[i]);
            list.append(argument);
        }
        arguments = list.join(QStringLiteral(", "));
        // A function returning a set gets SETOF before its type.
        result = (Flag(Row, QStringLiteral("proretset")) ? QStringLiteral("SETOF ") : QString())
                 + Text(Row, QStringLiteral("RETURN_TYPE"));
    }
    const QString body = Text(Row, QStringLiteral("BODY"));
    const QString tag = BodyTag(body);
    const QString volatility = Text(Row, QStringLiteral("provolatile")).trimmed();
    // The body is put between a dollar quote it does not hold, directly after the opening tag and
    // before the closing one, so it comes back unchanged.
    QString code = QStringLiteral("CREATE OR REPLACE FUNCTION %procname% (") + arguments + QStringLiteral(") RETURNS ")
                   + result + QStringLiteral(" AS") + LineBreak + tag + body + tag + LineBreak + QStringLiteral("LANGUAGE '")
                   + Text(Row, QStringLiteral("lanname")) + QStringLiteral("' ");
    // provolatile "i" is IMMUTABLE, "s" STABLE, and every other value VOLATILE.
    code += volatility == QLatin1String("i")   ? QStringLiteral("IMMUTABLE ")
            : volatility == QLatin1String("s") ? QStringLiteral("STABLE ")
                                               : QStringLiteral("VOLATILE ");
    if (Flag(Row, QStringLiteral("proisstrict")))
        code += QStringLiteral("STRICT ");
    if (Flag(Row, QStringLiteral("prosecdef")))
        code += QStringLiteral("SECURITY DEFINER ");
    return code;
}

void TPostgreSQLConnection::RevEngProcedures(TQVRDataDictionary *Dictionary)
{
    if (!RevEngOptionOn(RevEng::RevEngProcedures))
        return;
    const auto each = [&](TRevEngRow Row) {
        const QString name = Text(Row, QStringLiteral("NAME"));
        const QString schema = Text(Row, RE_SCHEMANAME).trimmed();
        const QString qualified = QualifiedName(schema, name);
        if (!IsObjectIncluded(qualified))
            return;
        // Procedures, aggregates and window functions are no functions a CREATE FUNCTION makes.
        if (const QString kind = Text(Row, QStringLiteral("re_kind")).trimmed(); !kind.isEmpty() && kind != QLatin1String("f")) {
            Log(psWarning, nullptr,
                QStringLiteral("\"%1\" is no plain function (kind %2); it is left out.").arg(qualified, kind));
            return;
        }
        TQVRNamedObject *existing = Dictionary->FindByQualifiedName(qualified);
        // Rows of one name follow each other, and from 8.4 on by OID: only the first form of an
        // overloaded function is read, the others are reported.
        if (existing && existing->InheritsFrom(&TQVRProcedure::ClassInfo)) {
            Log(psWarning, existing,
                QStringLiteral("Procedure \"%1\" has more than one form; only the first is read.").arg(qualified));
            return;
        }
        auto *procedure = static_cast<TQVRProcedure *>(Dictionary->AddObject(&TQVRProcedure::ClassInfo, true));
        procedure->SetName(name);
        procedure->SchemaName = schema;
        Log(psInfo, procedure, QStringLiteral("Adding procedure \"%1\".").arg(name));
        DoObjectAdded(procedure);
        // The code leaves the name as %procname%, to be filled in from the model.
        procedure->SetReadCode(FunctionCode(Row), TCodeForm::TextWithName);
        procedure->Comment = Text(Row, QStringLiteral("DESCRIPTION"));
    };
    const auto rowFailure = [](TRevEngRow Row) {
        return QStringLiteral("Error while retrieving procedure \"%1\".").arg(Text(Row, QStringLiteral("NAME")));
    };
    RevEngGuarded(QStringLiteral("Error while retrieving procedures. "), [&] {
        std::unique_ptr<TDBQuery> query = CreateQuery();
        query->GetSQL().append(FillCatalogueSQL(CatalogueSQL(rqFunctionList), CatalogueValues()));
        try {
            query->Open();
        } catch (const std::exception &) {
            // A failure on 8.4 or later is a real failure and goes on.
            if (ServerVersion() >= 80400)
                throw;
            // Servers before 8.1 know no argument modes.
            query = CreateQuery();
            query->GetSQL().append(FillCatalogueSQL(CatalogueSQL(rqFunctionListWithoutModes), CatalogueValues()));
            query->Open();
        }
        // Each row is guarded on its own, so one function's failure does not stop the others.
        for (query->First(); !query->Eof(); query->Next())
            RevEngGuarded(rowFailure(*query), [&] { each(*query); });
    });
}

void TPostgreSQLConnection::RevEngViews(TQVRDataDictionary *Dictionary)
{
    if (!RevEngOptionOn(RevEng::RevEngViews))
        return;
    // The views before the reading, so that only new views have their code laid out.
    TQVRNamedObjectsList before;
    Dictionary->GetViews(before);
    TServerDriverConnection::RevEngViews(Dictionary);
    TQVRNamedObjectsList views;
    Dictionary->GetViews(views);
    // Applied in this order: a comma, FROM, WHERE, SELECT, AND, ON and the joins each start a
    // line; "SELECT a, b FROM t WHERE x AND y" gives five lines.
    static const QList<std::pair<QString, QString>> layout = {
        {QStringLiteral(", "), LineBreak + QStringLiteral(", ")},
        {QStringLiteral(" FROM"), LineBreak + QStringLiteral("FROM")},
        {QStringLiteral(" WHERE"), LineBreak + QStringLiteral("WHERE")},
        {QStringLiteral(" SELECT"), LineBreak + QStringLiteral("SELECT")},
        {QStringLiteral(" AND "), LineBreak + QStringLiteral("AND ")},
        {QStringLiteral(" ON "), LineBreak + QStringLiteral("ON ")},
        {QStringLiteral(" ON("), LineBreak + QStringLiteral("ON(")},
        {QStringLiteral(" LEFT JOIN "), LineBreak + QStringLiteral("LEFT JOIN ")},
        {QStringLiteral(" RIGHT JOIN "), LineBreak + QStringLiteral("RIGHT JOIN ")},
    };
    for (TQVRNamedObject *O : views) {
        if (before.IndexOf(O) >= 0)
            continue;
        auto *view = static_cast<TQVRView *>(O);
        // Only outside literals and quoted names: a text the view returns stays as it is.
        QString code = view->Code;
        for (const auto &step : layout)
            code = PostgreSQLMapUnquoted(code, [&](const QString &Part) { return ReplaceText(Part, step.first, step.second); });
        // The code is put behind a CREATE OR REPLACE VIEW whose name stays the placeholder
        // %viewname%.
        view->SetReadCode(QStringLiteral("CREATE OR REPLACE VIEW %viewname%") + LineBreak + QStringLiteral("AS") + LineBreak + code,
                          TCodeForm::TextWithName);
    }
}

namespace {

// The tokens of an expression as the server writes it; blanks and comments are left out.
enum class TExprTokenKind { Literal, QuotedName, Name, Number, Cast, Operator, Punctuation, Other };

// A token of the expression, by its offsets into the text: Start is its first character and End
// the one after its last.
struct TExprToken
{
    TExprTokenKind Kind;
    qsizetype Start;
    qsizetype End;
};

// Splits an expression into tokens, so that the cast cleaning can look at what stands around each
// "::".
QList<TExprToken> ExpressionTokens(const QString &Text)
{
    static const QString operatorCharacters = QStringLiteral("+-*/<>=~!@#%^&|`?");
    QList<TExprToken> tokens;
    qsizetype i = 0;
    while (i < Text.size()) {
        const QChar c = Text[i];
        // A literal, quoted name or dollar quote becomes one token; any other section is skipped
        // without a token.
        if (const qsizetype end = PostgreSQLSectionEnd(Text, i); end > i) {
            if (c == u'\'') {
                // E'...': the letter belongs to the literal.
                if (!tokens.isEmpty() && tokens.last().Kind == TExprTokenKind::Name && tokens.last().End == i
                    && i - tokens.last().Start == 1)
                    tokens.last() = {TExprTokenKind::Literal, tokens.last().Start, end};
                else
                    tokens.append({TExprTokenKind::Literal, i, end});
            } else if (c == u'"') {
                tokens.append({TExprTokenKind::QuotedName, i, end});
            } else if (c == u'$') {
                tokens.append({TExprTokenKind::Other, i, end});
            }
            i = end;
            continue;
        }
        const qsizetype start = i;
        TExprTokenKind kind = TExprTokenKind::Punctuation;
        if (c.isSpace()) {
            ++i;
            continue;
        }
        // "::" is one token of its own.
        if (c == u':' && i + 1 < Text.size() && Text[i + 1] == u':') {
            kind = TExprTokenKind::Cast;
            i += 2;
        } else if (c.isDigit()) {
            kind = TExprTokenKind::Number;
            // A number runs on over letters and dots: "1.5e3" is one token.
            while (i < Text.size() && (IsSQLIdentChar(Text[i]) || Text[i] == u'.'))
                ++i;
        } else if (IsSQLIdentChar(c)) {
            kind = TExprTokenKind::Name;
            while (i < Text.size() && IsSQLIdentChar(Text[i]))
                ++i;
        } else if (operatorCharacters.contains(c)) {
            kind = TExprTokenKind::Operator;
            // A run of operator characters stops where a quote or a comment begins.
            while (i < Text.size() && operatorCharacters.contains(Text[i]) && PostgreSQLSectionEnd(Text, i) == i)
                ++i;
        } else {
            ++i;
        }
        // Anything else (parentheses, commas, dots, brackets) is a token of one character.
        tokens.append({kind, start, i});
    }
    return tokens;
}

// The type of a column is one of the character types, whose values a text literal gives as it is.
bool IsCharacterType(const QString &Type)
{
    // Arrays of any type are no character type.
    const QString type = LowerCase(Type.trimmed());
    if (type.endsWith(QLatin1Char(']')))
        return false;
    // The names as format_type writes them: text, character, character varying with or without
    // length, and bpchar.
    return type == QLatin1String("text") || type == QLatin1String("bpchar") || type == QLatin1String("character")
           || type.startsWith(QLatin1String("character varying")) || type.startsWith(QLatin1String("character("));
}

// Reads the casts of one expression and says which of them go.
class TCastCleaner
{
public:
    // Holds references to the text and the context, which must outlive it; RemoveCasts uses it
    // only for one call.
    TCastCleaner(const QString &Text, const TPostgreSQLConnection::TCastContext &Context)
        : FText(Text), FContext(Context), FTokens(ExpressionTokens(Text))
    {
    }

    // Copies the text with every removable cast and its type left out. "(name)::text = 'x'::text",
    // name a varchar column, becomes "(name) = 'x'".
    QString Clean() const
    {
        QString result;
        qsizetype from = 0;
        for (qsizetype k = 0; k < FTokens.size(); ++k) {
            if (FTokens[k].Kind != TExprTokenKind::Cast)
                continue;
            // last is the type's final token; a type not among those that may go gives last equal
            // to k, and the cast stays.
            const qsizetype last = k + CastTypeLength(k);
            // Each cast is judged on the tokens of the original text, with the other casts still
            // in place.
            if (last == k || !Removable(k, last))
                continue;
            result += FText.mid(from, FTokens[k].Start - from);
            // The next copy starts after the type's last token.
            from = FTokens[last].End;
        }
        return result + FText.mid(from);
    }

private:
    const QString &FText;
    const TPostgreSQLConnection::TCastContext &FContext;
    const QList<TExprToken> FTokens;

    QString TokenText(qsizetype K) const { return FText.mid(FTokens[K].Start, FTokens[K].End - FTokens[K].Start); }
    // The bounds check lets every test look before the first token or after the last.
    bool Is(qsizetype K, TExprTokenKind Kind) const { return K >= 0 && K < FTokens.size() && FTokens[K].Kind == Kind; }
    bool IsWord(qsizetype K, const char *Word) const
    {
        return Is(K, TExprTokenKind::Name) && SameText(TokenText(K), QLatin1String(Word));
    }
    bool IsPunctuation(qsizetype K, QChar C) const { return Is(K, TExprTokenKind::Punctuation) && FText[FTokens[K].Start] == C; }

    // The number of tokens of the type after the cast at K when it is one of those that may go:
    // text, date, regclass or character varying, ending there ("::text[]", "::character
    // varying(3)" and "::date.x" name something else); 0 for any other type.
    qsizetype CastTypeLength(qsizetype K) const
    {
        qsizetype length = 0;
        if (IsWord(K + 1, "text") || IsWord(K + 1, "date") || IsWord(K + 1, "regclass"))
            length = 1;
        else if (IsWord(K + 1, "character") && IsWord(K + 2, "varying"))
            length = 2;
        // The token after the type: "::text[]" gives "[" and "::date.x" gives ".", and a cast
        // followed by either is kept.
        const qsizetype after = K + length + 1;
        if (length == 0 || IsPunctuation(after, u'[') || IsPunctuation(after, u'(') || IsPunctuation(after, u'.'))
            return 0;
        return length;
    }
    // A cast to character varying or text; date and regclass do not count.
    bool CastsToText(qsizetype K) const
    {
        const qsizetype length = CastTypeLength(K);
        return length == 2 || (length == 1 && IsWord(K + 1, "text"));
    }

    bool IsComparison(qsizetype K) const
    {
        // The LIKE forms ~~, ~~* and their negations count as comparisons, as do the regular
        // expression operators.
        static const QStringList comparisons = {QStringLiteral("="),   QStringLiteral("<>"),   QStringLiteral("!="),
                                                QStringLiteral("<"),   QStringLiteral(">"),    QStringLiteral("<="),
                                                QStringLiteral(">="),  QStringLiteral("~~"),   QStringLiteral("!~~"),
                                                QStringLiteral("~~*"), QStringLiteral("!~~*"), QStringLiteral("~"),
                                                QStringLiteral("!~"),  QStringLiteral("~*"),   QStringLiteral("!~*")};
        return Is(K, TExprTokenKind::Operator) && comparisons.contains(TokenText(K));
    }
    // An operand starts after K: nothing, "(", "," or a word of lower precedence.
    bool OperandStartsAfter(qsizetype K) const
    {
        // Also true before the first token.
        return K < 0 || IsPunctuation(K, u'(') || IsPunctuation(K, u',') || IsWord(K, "AND") || IsWord(K, "OR")
               || IsWord(K, "NOT") || IsWord(K, "WHEN") || IsWord(K, "THEN") || IsWord(K, "ELSE");
    }
    // An operand ends before K: nothing, ")", "," or a word of lower precedence.
    bool OperandEndsBefore(qsizetype K) const
    {
        // Also true after the last token.
        return K >= FTokens.size() || IsPunctuation(K, u')') || IsPunctuation(K, u',') || IsWord(K, "AND")
               || IsWord(K, "OR") || IsWord(K, "WHEN") || IsWord(K, "THEN") || IsWord(K, "ELSE") || IsWord(K, "END");
    }

    // The column a name token names, its quotes taken off.
    QString ColumnName(qsizetype K) const
    {
        if (Is(K, TExprTokenKind::Name))
            return TokenText(K);
        if (!Is(K, TExprTokenKind::QuotedName))
            return QString();
        QString name = TokenText(K).mid(1);
        name.chop(1);
        // The quotes go and doubled quotes become one: "a""b" names the column a"b.
        return name.replace(QStringLiteral("\"\""), QStringLiteral("\""));
    }
    // The column of the table written alone (col) or in parentheses ((col)) from First to Last.
    QString ColumnBetween(qsizetype First, qsizetype Last) const
    {
        // A name alone counts only when no dot precedes it (t.col is no column of this table) and
        // no cast precedes it (it would be a type).
        if (First == Last && !IsPunctuation(First - 1, u'.') && !Is(First - 1, TExprTokenKind::Cast))
            return ColumnName(First);
        // "(col)" counts only when no name precedes the parenthesis, which would make it a
        // function's argument.
        if (Last == First + 2 && IsPunctuation(First, u'(') && IsPunctuation(Last, u')')
            // Not the argument of a function.
            && !Is(First - 1, TExprTokenKind::Name) && !Is(First - 1, TExprTokenKind::QuotedName))
            return ColumnName(First + 1);
        return QString();
    }
    bool IsTextColumn(const QString &Name) const
    {
        // Only the table's text and varchar columns, from the context; an empty name never counts.
        return !Name.isEmpty() && (FContext.TextColumns.contains(Name) || FContext.VarcharColumns.contains(Name));
    }

    // The operand that ends at K is a text: a literal, a cast to a text, or a column of a
    // character type.
    bool TextEndsAt(qsizetype K) const
    {
        // A literal counts unless a cast stands directly before it.
        if (Is(K, TExprTokenKind::Literal))
            return !Is(K - 1, TExprTokenKind::Cast);
        if (IsWord(K, "text") && Is(K - 1, TExprTokenKind::Cast))
            return true;
        if (IsWord(K, "varying") && IsWord(K - 1, "character") && Is(K - 2, TExprTokenKind::Cast))
            return true;
        // A column, alone or in parentheses, of a text type.
        return IsTextColumn(ColumnBetween(K, K)) || (IsPunctuation(K, u')') && IsTextColumn(ColumnBetween(K - 2, K)));
    }
    // The operand that starts at K is a text, cast no further.
    bool TextStartsAt(qsizetype K) const
    {
        qsizetype last = -1;
        bool text = false;
        if (Is(K, TExprTokenKind::Literal)) {
            last = K;
            text = true;
        } else if (IsPunctuation(K, u'(') && IsPunctuation(K + 2, u')') && !ColumnBetween(K, K + 2).isEmpty()) {
            last = K + 2;
            text = IsTextColumn(ColumnBetween(K, K + 2));
        } else if (!ColumnName(K).isEmpty()) {
            last = K;
            text = IsTextColumn(ColumnName(K));
        } else {
            return false;
        }
        // A single cast to a text type after the operand keeps it a text; a cast to anything else
        // does not.
        if (Is(last + 1, TExprTokenKind::Cast)) {
            if (!CastsToText(last + 1))
                return false;
            last += 1 + CastTypeLength(last + 1);
            text = true;
        }
        // A further cast or a subscript after the operand makes it something else.
        return text && !Is(last + 1, TExprTokenKind::Cast) && !IsPunctuation(last + 1, u'[');
    }
    // The operand from First to Last is compared with a text: a comparison after it whose right
    // operand is a text, or one before it whose left operand is.
    bool ComparedWithText(qsizetype First, qsizetype Last) const
    {
        // An operand that is cast again or subscripted is not the operand compared.
        if (Is(Last + 1, TExprTokenKind::Cast) || IsPunctuation(Last + 1, u'['))
            return false;
        // The operand on the left of a comparison whose right side is a text; the left must start
        // the operand, as after "(" or AND.
        if (OperandStartsAfter(First - 1) && IsComparison(Last + 1) && TextStartsAt(Last + 2))
            return true;
        // Or on the right of a comparison whose left side is a text, ending the operand.
        return IsComparison(First - 1) && OperandEndsBefore(Last + 1) && TextEndsAt(First - 2);
    }

    bool Removable(qsizetype K, qsizetype Last) const
    {
        // The token before the cast: a literal, a column, or ")" of a column in parentheses.
        const qsizetype operand = K - 1;
        if (Is(operand, TExprTokenKind::Literal)) {
            // The whole default: the column's type makes the same value of the literal.
            if (!FContext.ColumnType.isEmpty() && operand == 0 && Last == FTokens.size() - 1) {
                // The type's text runs from the token after "::" to the end of the default.
                const QString type = FText.mid(FTokens[K + 1].Start).trimmed();
                // The same type as the column's, or a text cast of a literal default on a column
                // of a character type: 'abc'::character varying on character varying(10) loses its
                // cast.
                if (SameText(type, FContext.ColumnType.trimmed())
                    || (CastsToText(K) && IsCharacterType(FContext.ColumnType)))
                    return true;
            }
            // The sequence of a sequence function, which takes a regclass only.
            if (IsWord(K + 1, "regclass"))
                return IsPunctuation(operand - 1, u'(')
                       && (IsWord(operand - 2, "nextval") || IsWord(operand - 2, "currval") || IsWord(operand - 2, "setval"))
                       && (IsPunctuation(Last + 1, u')') || IsPunctuation(Last + 1, u','));
            // A literal compared with a text is a text without its cast.
            return CastsToText(K) && ComparedWithText(operand, Last);
        }
        // A character varying column compares as a text: its cast to text changes nothing there.
        if (!IsWord(K + 1, "text"))
            return false;
        qsizetype first = operand;
        QString column = ColumnBetween(operand, operand);
        // "(col)::text" has its column two tokens before the ")".
        if (IsPunctuation(operand, u')')) {
            first = operand - 2;
            column = ColumnBetween(first, operand);
        }
        // "(name)::text = 'x'" becomes "(name) = 'x'" for a varchar column name; a text column
        // keeps its cast.
        return !column.isEmpty() && FContext.VarcharColumns.contains(column) && ComparedWithText(first, Last);
    }
};

} // namespace

QString TPostgreSQLConnection::RemoveCasts(const QString &Text, const TCastContext &Context)
{
    // A cast to the column's own domain or enumeration type goes from a literal that is the
    // whole default.
    if (Context.OwnTypeCast && !Context.ColumnType.isEmpty()) {
        // The shortcut for OwnTypeCast: a literal that alone makes the whole default, cast to
        // exactly the column's type, is returned without the cast.
        const QList<TExprToken> tokens = ExpressionTokens(Text);
        // "'red'::public.colour" on a column of type public.colour gives "'red'". Any other text
        // goes to the cast cleaner.
        if (tokens.size() >= 3 && tokens[0].Kind == TExprTokenKind::Literal && tokens[1].Kind == TExprTokenKind::Cast
            && SameText(Text.mid(tokens[2].Start).trimmed(), Context.ColumnType.trimmed()))
            return Text.mid(tokens[0].Start, tokens[0].End - tokens[0].Start);
    }
    return TCastCleaner(Text, Context).Clean();
}

namespace {

// The foreign keys of the names' texts, but the copies of a key that the server keeps to itself
// for each partition of a partitioned table it points at: such a copy depends on its key, of the
// same table. (The catalogue reading passes them over by pg_constraint.conparentid, which servers
// before 11 lack.)
const QString ForeignKeysBesideCopies = QStringLiteral(
    "c.contype = 'f' AND NOT EXISTS (SELECT 1 FROM pg_catalog.pg_depend d "
    "JOIN pg_catalog.pg_constraint k ON k.oid = d.refobjid "
    "WHERE d.classid = 'pg_catalog.pg_constraint'::regclass AND d.objid = c.oid "
    "AND d.refclassid = 'pg_catalog.pg_constraint'::regclass AND k.conrelid = c.conrelid)");

QString SchemaOfNamesSQL(const QString &Schema)
{
    // An empty schema reads the session's current schema; otherwise the statement takes a :schema
    // parameter for its caller to bind.
    return Schema.isEmpty() ? QStringLiteral("current_schema()") : QStringLiteral(":schema");
}

} // namespace

QString TPostgreSQLConnection::ForeignKeyNamesSQL(const QString &Schema) const
{
    // The names of the foreign keys one table holds, by the :table parameter and the schema.
    return QStringLiteral("SELECT c.conname AS fk_name FROM pg_catalog.pg_constraint c "
                          "JOIN pg_catalog.pg_class r ON r.oid = c.conrelid "
                          "JOIN pg_catalog.pg_namespace n ON n.oid = r.relnamespace WHERE ")
           + ForeignKeysBesideCopies + QStringLiteral(" AND r.relname = :table AND n.nspname = ") + SchemaOfNamesSQL(Schema);
}

QString TPostgreSQLConnection::ReferringForeignKeyNamesSQL(const QString &Schema) const
{
    // The foreign keys of other tables that point at :table; a key of the table on itself is left
    // out by conrelid <> confrelid.
    return QStringLiteral("SELECT c.conname AS fk_name, r.relname AS fk_table, n.nspname AS fk_schema "
                          "FROM pg_catalog.pg_constraint c "
                          "JOIN pg_catalog.pg_class r ON r.oid = c.conrelid "
                          "JOIN pg_catalog.pg_namespace n ON n.oid = r.relnamespace "
                          "JOIN pg_catalog.pg_class p ON p.oid = c.confrelid "
                          "JOIN pg_catalog.pg_namespace pn ON pn.oid = p.relnamespace WHERE ")
           + ForeignKeysBesideCopies
           + QStringLiteral(" AND c.conrelid <> c.confrelid AND p.relname = :table AND pn.nspname = ")
           + SchemaOfNamesSQL(Schema);
}
