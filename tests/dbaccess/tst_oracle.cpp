// The Oracle driver and the ODBC layer it shares with SQL Server. No Oracle server runs here: the
// driver's own code runs over the recording connection with canned catalogue rows, its
// connection strings are read back from the native layer, and a missing ODBC driver goes through
// the real driver manager. The ODBC layer itself is proven on the test PostgreSQL through
// psqlODBC. With CORVANTHE_ORACLE_TNSNAME, or CORVANTHE_ORACLE_HOST (with _PORT and _SERVICE),
// and CORVANTHE_ORACLE_USER and _PASSWORD (and _SCHEMA) set, the live test reads that database.

#include <QFile>
#include <QSqlDatabase>
#include <QTest>

#include "ModelComparer.h"
#include "RestructureErrors.h"
#include "TestServers.h"
#include "dbaccess/renamedobjects.h"
#include "model/modelfixture.h"
#include "zConstraint.h"
#include "zDBDriverFactory.h"
#include "zDBQuery.h"
#include "zDBScript.h"
#include "zDataDictionary.h"
#include "zDatabaseSettings.h"
#include "zDatatype.h"
#include "zEntity.h"
#include "zRelationship.h"
#include "zAttribute.h"
#include "zGlobals.h"
#include "zIndex.h"
#include "zMiscUtils.h"
#include "zNativeDriver.h"
#include "zODBCDriver.h"
#include "zOracleServerDriver.h"
#include "zProcedure.h"
#include "zQVRException.h"
#include "zQtSqlConnection.h"
#include "zRecordingConnection.h"
#include "zRegistryUtils.h"
#include "zSequence.h"
#include "zSettingsList.h"
#include "zTrigger.h"
#include "zView.h"

namespace {

// Tests the Oracle driver and the ODBC layer it builds on without needing an Oracle server. Most
// tests build the driver over a TRecordingConnection through RecordedDriver. They answer its
// catalogue queries with canned rows from AnswerCatalogue or AnswerStock, read a model through
// ReadCanned, and compare that model, or the SQL the recording kept, with what is expected.
// Connection tests store program values under ProgramKey through SetProgramValue and read back the
// ODBC string that SetConnectParams hands to the TQtSqlConnection. OdbcLayerOnPostgreSQL and
// LiveServer reach real servers only when the environment names one.
const QString ProgramKey = QStringLiteral("SOFTWARE\\Quellomar\\Quellomar Corvanthe V1");
// The database definition given to the drivers and models of the Oracle tests; only the PostgreSQL
// test over ODBC uses another, postgresql9.
const QString Dbid = QStringLiteral("oracle10");

// The driver with its parameter step open to the test.
class TTestOracle : public TOracleConnection
{
public:
    using TOracleConnection::SetConnectParams;
};

// The shared ODBC layer on its own, over psqlODBC: what the Oracle and SQL Server drivers build
// on, on a server that runs here.
class TOdbcPostgres : public TODBCServerConnection
{
public:
    // The first argument is the name psqlODBC registers its Unicode driver under, and the second
    // is PostgreSQL's usual port 5432. OdbcLayerOnPostgreSQL skips when connecting reports that
    // this driver is not installed.
    TOdbcPostgres() : TODBCServerConnection(QStringLiteral("PostgreSQL Unicode"), 5432)
    {
        // psqlODBC's registration switches its communication log on; no file is wanted.
        SetAttribute(QStringLiteral("CommLog"), QStringLiteral("0"));
        // Debug is switched off the same way, so psqlODBC writes no debug log beside the test
        // either.
        SetAttribute(QStringLiteral("Debug"), QStringLiteral("0"));
    }
    // Hands out native-driver queries bound to this connection. OdbcLayerOnPostgreSQL's parameter
    // binding and field reading go through them.
    std::unique_ptr<TDBQuery> CreateQuery() override { return TDBQuery::Create<TNativeDriverQuery>(this); }
};

// The build directory named by CORVANTHE_BUILD_DIR, with a slash appended. When the variable is
// unset the result is just "/". initTestCase makes it the application folder, and CatalogueTexts
// writes its .actual file there.
QString BuildDir()
{
    return qEnvironmentVariable("CORVANTHE_BUILD_DIR") + u'/';
}

// Reads a file below CORVANTHE_SOURCE_DIR as UTF-8 text. A file that cannot be opened gives a null
// QString, which SchemaScript's isEmpty check rejects and which CatalogueTexts compares like any
// other text.
QString SourceFile(const QString &Path)
{
    QFile file(qEnvironmentVariable("CORVANTHE_SOURCE_DIR") + u'/' + Path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Sets or removes one named value under the program's registry key, which initTestCase points at
// ProgramKey before any test calls this.
void SetProgramValue(const QString &Name, const QString &Value)
{
    TRegistry reg;
    reg.OpenKey(AppRegistryKeyFromRoot(), true);
    // isNull, not isEmpty, chooses deletion: QString() removes the value so the driver falls back
    // to its built-in ODBC driver name, while a string of blanks such as "  " is written as it is.
    if (Value.isNull())
        reg.DeleteValue(Name);
    else
        reg.WriteString(Name, Value);
}

// The driver over a recording connection, with the Oracle definition.
std::unique_ptr<TOracleConnection> RecordedDriver(TRecordingConnection *&Recording, const QString &Schema = QString())
{
    // The driver takes ownership of the recording connection once it is moved. Recording keeps a
    // raw pointer so the test can add answers and read Calls and Statements, and that pointer is
    // valid only while the returned driver lives.
    auto owned = std::make_unique<TRecordingConnection>();
    Recording = owned.get();
    auto driver = TNativeDriverConnection::CreateOver<TOracleConnection>(std::move(owned));
    // The Oracle definition is set before the schema and before Connect, the same order every
    // driver built in this file follows.
    driver->SetDBID(Dbid);
    // An empty Schema is the case CatalogueTexts records under "## owner: none".
    driver->Params->SetValue(ParamSchemaName, Schema);
    driver->Connect();
    // Only Calls is cleared, so a test sees only the calls its own steps make. Statements keeps
    // what connecting sent, which is why RebuildAsksFirst clears Statements itself before
    // rebuilding.
    Recording->Calls.clear();
    return driver;
}

// Shorthand for a canned result whose rows are given in the order of Fields.
TRecordedResult Rows(const QStringList &Fields, const QList<QVariantList> &Values)
{
    return TRecordedResult::WithRows(Fields, Values);
}

// Stands for a catalogue cell the database would return as NULL.
const QVariant Null;

// The fields of the catalogue's column rows.
const QStringList ColumnFields = {"re_columnname", "re_datatype", "re_length", "re_char_length", "re_precision",
                                  "re_scale", "re_notrequired", "re_pos", "re_defaultvalue", "re_characterset",
                                  "re_comment"};

// The canned catalogue of schema SALES: two tables with every kind of key, check, index and
// trigger, a clustered table, a table whose name holds a quote, a view, a procedure, a function
// and two sequences, one with Oracle's default limits.
void AnswerCatalogue(TRecordingConnection &R)
{
    // The foreign keys that point at SALES.CUSTOMERS, which the tests rebuild, for the check before.
    R.Answer("AS fk_table", Rows({"fk_name", "fk_table", "fk_schema"}, {{"FK_ORD_CUST", "ORDERS", "SALES"}}));
    // The table-name list: HR.CUSTOMERS lies outside SALES, and CatalogueIntoModel expects
    // GetTableNames to return all three names in this row order.
    R.Answer("FROM all_tables WHERE",
             Rows({"re_schemaname", "re_tablename"}, {{"SALES", "CUSTOMERS"}, {"SALES", "IT'S"}, {"HR", "CUSTOMERS"}}));
    // The tables with their comments. These four rows match the four names ReadCanned selects, and
    // "Buyers" becomes the comment of CUSTOMERS.
    R.Answer("FROM all_tables t, all_tab_comments c",
             Rows({"re_schemaname", "re_tablename", "re_comment"},
                  {{"SALES", "CUSTOMERS", "Buyers"}, {"SALES", "ORDERS", Null}, {"SALES", "IT'S", Null},
                   {"SALES", "ORDER_LINES", Null}}));
    // Its text names constraint types as the key passes do: it is matched first.
    R.Answer("FROM ALL_CONS_COLUMNS pkacc",
             Rows({"re_parentschema", "re_parent", "re_parentcolumn", "re_childschema", "re_child", "re_childcolumn",
                   "re_pos", "re_deleterule", "re_conname", "re_parentconname", "re_deferrable"},
                  {{"SALES", "CUSTOMERS", "ID", "SALES", "ORDERS", "CUSTOMER_ID", 1, "CASCADE", "FK_ORD_CUST",
                    "PK_CUSTOMERS", "NOT DEFERRABLE"},
                   {"SALES", "ORDERS", "ID", "SALES", "ORDER_LINES", "ORDER_ID", 1, "NO ACTION", "FK_LINE_ORD",
                    "PK_ORDERS", "NOT DEFERRABLE"}}));
    // From these rows the model takes its lengths. NUMBER with precision 10 and scale 0 gives
    // length "10". NAME, with byte length 400 and character length 100, gives "100". BALANCE
    // NUMBER(12,2) gives length "12" and precision 2. CLOB and BLOB give "0" despite their 4000.
    // TIMESTAMP(6) with scale 6 becomes TIMESTAMP "6". The defaults "0 " and "systimestamp\n" come
    // out trimmed.
    R.Answer("col.TABLE_NAME = 'CUSTOMERS'",
             Rows(ColumnFields,
                  {{"ID", "NUMBER", 22, 0, 10, 0, "N", 1, Null, Null, Null},
                   {"NAME", "VARCHAR2", 400, 100, Null, Null, "N", 2, Null, "CHAR_CS", "Full name"},
                   {"EMAIL", "VARCHAR2", 800, 200, Null, Null, "Y", 3, Null, "CHAR_CS", Null},
                   {"BALANCE", "NUMBER", 22, 0, 12, 2, "Y", 4, "0 ", Null, Null},
                   {"NOTE", "CLOB", 4000, 0, Null, Null, "Y", 5, Null, "CHAR_CS", Null},
                   {"PHOTO", "BLOB", 4000, 0, Null, Null, "Y", 6, Null, Null, Null},
                   {"CREATED", "TIMESTAMP(6)", 11, 0, Null, 6, "Y", 7, "systimestamp\n", Null, Null}}));
    // AMOUNT has neither precision nor scale, so ExpectedModel gives it length "0". CUSTOMER_ID's
    // "Y" leaves it nullable.
    R.Answer("col.TABLE_NAME = 'ORDERS'",
             Rows(ColumnFields, {{"ID", "NUMBER", 22, 0, 10, 0, "N", 1, Null, Null, Null},
                                 {"CUSTOMER_ID", "NUMBER", 22, 0, 10, 0, "Y", 2, Null, Null, Null},
                                 {"AMOUNT", "NUMBER", 22, 0, Null, Null, "Y", 3, Null, Null, Null}}));
    // The quote in IT'S must reach the catalogue text doubled. This key only matches if the driver
    // escapes the name inside its literal.
    R.Answer("col.TABLE_NAME = 'IT''S'", Rows(ColumnFields, {{"X", "CHAR", 1, 1, Null, Null, "Y", 1, Null, "CHAR_CS", Null}}));
    // LINE_NO's precision 5 becomes length "5". Both columns are "N" and come out as not null.
    R.Answer("col.TABLE_NAME = 'ORDER_LINES'",
             Rows(ColumnFields, {{"ORDER_ID", "NUMBER", 22, 0, 10, 0, "N", 1, Null, Null, Null},
                                 {"LINE_NO", "NUMBER", 22, 0, 5, 0, "N", 2, Null, Null, Null}}));
    // PK_LINES spans two rows at positions 1 and 2, giving a two-column key of ORDER_ID then
    // LINE_NO. PK_ELSEWHERE belongs to a table outside the selection and must pass without an
    // error, since ReadCanned's callers expect none.
    R.Answer("C.CONSTRAINT_TYPE = 'P'",
             Rows({"re_conname", "re_columnname", "re_tablename", "re_pos", "re_schemaname"},
                  {{"PK_CUSTOMERS", "ID", "CUSTOMERS", 1, "SALES"},
                   {"PK_LINES", "ORDER_ID", "ORDER_LINES", 1, "SALES"},
                   {"PK_LINES", "LINE_NO", "ORDER_LINES", 2, "SALES"},
                   {"PK_ORDERS", "ID", "ORDERS", 1, "SALES"},
                   {"PK_ELSEWHERE", "ID", "ELSEWHERE", 1, "OTHER"}}));
    // SYS_C0011 and SYS_C0012 are not-null checks written two ways, as a quoted name and as
    // parenthesised lower case. ExpectedModel turns them into the NotNullConstraint names of NAME
    // and ID, not table checks. CK_AMOUNT loses its enclosing parentheses and becomes "AMOUNT >
    // 0". CK_EMAIL keeps its own, because they do not wrap the whole text.
    R.Answer("C.CONSTRAINT_TYPE = 'C'",
             Rows({"re_conname", "re_constraint", "re_tablename", "re_schemaname"},
                  {{"SYS_C0011", "\"NAME\" IS NOT NULL", "CUSTOMERS", "SALES"},
                   {"SYS_C0012", "(\"ID\" is not null)", "CUSTOMERS", "SALES"},
                   {"CK_BALANCE", "BALANCE >= 0", "CUSTOMERS", "SALES"},
                   {"CK_EMAIL", "(EMAIL LIKE '%@%') OR (EMAIL IS NOT NULL)", "CUSTOMERS", "SALES"},
                   {"CK_AMOUNT", "(AMOUNT > 0)", "ORDERS", "SALES"}}));
    // UQ_ORDERS sits between UQ_CUST's two rows, so the unique key's columns are gathered by name
    // and put in order by re_pos: NAME, then EMAIL.
    R.Answer("C.CONSTRAINT_TYPE = 'U'",
             Rows({"re_conname", "re_columnname", "re_pos", "re_tablename", "re_schemaname"},
                  {{"UQ_CUST", "NAME", 1, "CUSTOMERS", "SALES"},
                   {"UQ_ORDERS", "CUSTOMER_ID", 1, "ORDERS", "SALES"},
                   {"UQ_CUST", "EMAIL", 2, "CUSTOMERS", "SALES"}}));
    // PK_CUSTOMERS and UQ_CUST back constraints and do not become model indexes. IX_CUST_MIX's
    // SYS_NC row carries the expression "BALANCE", which ExpectedModel expects as the plain column
    // BALANCE. IX_CUST_UPPER keeps UPPER("EMAIL") as an expression column. IX_ORD_CUST's quoted
    // "CUSTOMER_ID" resolves to the column.
    R.Answer("FROM ALL_INDEXES IND",
             Rows({"re_indexname", "re_schemaname", "re_columnname", "re_sortoption", "re_indextype", "re_tablename",
                   "re_expression"},
                  {{"PK_CUSTOMERS", "SALES", "ID", "ASC", "UNIQUE", "CUSTOMERS", Null},
                   {"IX_CUST_MIX", "SALES", "NAME", "ASC", "NONUNIQUE", "CUSTOMERS", Null},
                   {"UQ_CUST", "SALES", "NAME", "ASC", "UNIQUE", "CUSTOMERS", Null},
                   {"UQ_CUST", "SALES", "EMAIL", "ASC", "UNIQUE", "CUSTOMERS", Null},
                   {"IX_CUST_MIX", "SALES", "SYS_NC00008$", "DESC", "NONUNIQUE", "CUSTOMERS", "\"BALANCE\""},
                   {"IX_CUST_UPPER", "SALES", "SYS_NC00009$", "ASC", "UNIQUE", "CUSTOMERS", "UPPER(\"EMAIL\")"},
                   {"IX_ORD_CUST", "SALES", "\"CUSTOMER_ID\"", "ASC", "NONUNIQUE", "ORDERS", Null}}));
    // IsTriggerDisabled's query, with its two blanks before WHERE. It is added before the plainer
    // "FROM ALL_TRIGGERS" key, which would otherwise catch this query too.
    R.Answer("FROM ALL_TRIGGERS  WHERE", Rows({"re_triggername", "RE_DISABLED"}, {{"TR_CUST_BI", "DISABLED"}}));
    R.Answer("FROM ALL_TRIGGERS",
             Rows({"re_triggername", "re_schemaname", "re_tablename"}, {{"TR_CUST_BI", "SALES", "CUSTOMERS"}}));
    // The trigger's source rows are joined and given back as "CREATE OR REPLACE TRIGGER
    // %triggername% ... ON %quotedsimpletablename%", with each LF turned into CR LF.
    R.Answer("NAME='TR_CUST_BI' AND TYPE='TRIGGER'",
             Rows({"TEXT"}, {{"TRIGGER TR_CUST_BI BEFORE INSERT ON CUSTOMERS\n"},
                             {"FOR EACH ROW\n"},
                             {"BEGIN\n  :NEW.CREATED := SYSTIMESTAMP;\nEND;"}}));
    // CUSTOMERS' row gives the storage text CatalogueIntoModel expects. The null PCT_USED adds no
    // line, "    N" becomes NOCACHE and DISABLED becomes NOROWDEPENDENCIES. ORDERS names a
    // cluster, so it gets no storage text: its "    Y" gives CACHE and ENABLED gives
    // ROWDEPENDENCIES.
    R.Answer("FROM DBA_TABLES",
             Rows({"OWNER", "TABLE_NAME", "CLUSTER_NAME", "PCT_FREE", "PCT_USED", "INI_TRANS", "MIN_EXTENTS",
                   "MAX_EXTENTS", "BUFFER_POOL", "INITIAL_EXTENT", "NEXT_EXTENT", "PCT_INCREASE", "FREELISTS",
                   "FREELIST_GROUPS", "TABLESPACE_NAME", "LOGGING", "CACHE", "MONITORING", "DEPENDENCIES"},
                  {{"SALES", "CUSTOMERS", Null, 10, Null, 1, 1, 2147483645, "DEFAULT", 65536, 1048576, Null, Null, Null,
                    "USERS", "YES", "    N", "YES", "DISABLED"},
                   {"SALES", "ORDERS", "ORD_CLUSTER", Null, Null, Null, Null, Null, Null, Null, Null, Null, Null, Null,
                    Null, "NO", "    Y", "NO", "ENABLED"}}));
    // The cluster's columns in row order, giving "CLUSTER ORD_CLUSTER(ID,CUSTOMER_ID)".
    R.Answer("FROM dba_clu_columns", Rows({"TAB_COLUMN_NAME"}, {{"ID"}, {"CUSTOMER_ID"}}));
    // The body follows "CREATE OR REPLACE VIEW %viewname%\r\nAS\r\n" in the model.
    R.Answer("FROM ALL_VIEWS",
             Rows({"re_viewname", "re_body", "re_schemaname"},
                  {{"V_RICH", "SELECT ID, NAME FROM CUSTOMERS WHERE BALANCE > 100", "SALES"}}));
    R.Answer("OBJECT_TYPE='PROCEDURE'", Rows({"re_schemaname", "re_procname"}, {{"SALES", "P_TOUCH"}}));
    R.Answer("OBJECT_TYPE='FUNCTION'", Rows({"re_schemaname", "re_procname"}, {{"SALES", "F_TWICE"}}));
    // The blanks after PROCEDURE shrink to the single one in ExpectedModel's code. The comment
    // holding ';' and '/' stays in the text unchanged.
    R.Answer("NAME='P_TOUCH' AND TYPE='PROCEDURE'",
             Rows({"TEXT"}, {{"PROCEDURE   P_TOUCH(X IN NUMBER) IS\n"}, {"BEGIN\n"}, {"  NULL; -- a ';' / here\n"}, {"END;"}}));
    R.Answer("NAME='F_TWICE' AND TYPE='FUNCTION'",
             Rows({"TEXT"}, {{"FUNCTION F_TWICE(X NUMBER) RETURN NUMBER IS\n"}, {"BEGIN\n  RETURN 2 * X;\nEND;"}}));
    // SEQ_ORDERS keeps its 28-digit maximum, its cache "20" and its seed 21 from LAST_NUMBER.
    // SEQ_DOWN is descending: "Y" flags become "cycle" and "order", cache "0" becomes "nocache",
    // and the seed is -1.
    R.Answer("FROM ALL_SEQUENCES",
             Rows({"SEQUENCE_OWNER", "SEQUENCE_NAME", "MIN_VALUE", "MAX_VALUE", "INCREMENT_BY", "CYCLE_FLAG",
                   "ORDER_FLAG", "CACHE_SIZE", "LAST_NUMBER"},
                  {{"SALES", "SEQ_ORDERS", "1", "9999999999999999999999999999", "1", "N", "N", "20", "21"},
                   {"SALES", "SEQ_DOWN", "-999999999999999999999999999", "-1", "-1", "Y", "Y", "0", "-1"}}));
}

// The catalogue rows of table SALES.STOCK (ID, the key's column, and DATA, commented "Goods"),
// with the foreign key KeyName of table SALES.ITEM that points at it; with Changed, as another
// client changed it once the model was read: "column", "comment" (removed) or "foreign key" (of
// its own).
void AnswerStock(TRecordingConnection &R, const QString &KeyName, const QString &Changed)
{
    // With Changed "comment" the database loses "Goods" while the model keeps it, which
    // RebuildAsksFirst expects reported as comment "Goods" != "".
    R.Answer("FROM all_tables t, all_tab_comments c",
             Rows({"re_schemaname", "re_tablename", "re_comment"},
                  {{"SALES", "STOCK", Changed == QLatin1String("comment") ? Null : QVariant("Goods")}}));
    // ID and DATA match the STOCK table RebuildAsksFirst builds. With Changed "column", NOTE
    // exists only in the database.
    QList<QVariantList> columns = {{"ID", "NUMBER", 22, 0, 10, 0, "N", 1, Null, Null, Null},
                                   {"DATA", "BLOB", 4000, 0, Null, Null, "Y", 2, Null, Null, Null}};
    if (Changed == QLatin1String("column"))
        columns.append({"NOTE", "VARCHAR2", 80, 20, Null, Null, "Y", 3, Null, "CHAR_CS", Null});
    R.Answer("col.TABLE_NAME = 'STOCK'", Rows(ColumnFields, columns));
    R.Answer("C.CONSTRAINT_TYPE = 'P'", Rows({"re_conname", "re_columnname", "re_tablename", "re_pos", "re_schemaname"},
                                             {{"PK_STOCK", "ID", "STOCK", 1, "SALES"}}));
    // The table's own foreign keys. The list is empty unless Changed is "foreign key", which adds
    // FK_STOCK_SHOP, a key the model lacks.
    R.Answer("AS fk_name FROM ALL_CONSTRAINTS",
             Changed == QLatin1String("foreign key") ? Rows({"fk_name"}, {{"FK_STOCK_SHOP"}}) : TRecordedResult());
    // The foreign key of SALES.ITEM that points at STOCK. When KeyName is FK_LATE it differs from
    // the model's FK_ITEM_STOCK, and the comparison reports both names.
    R.Answer("AS fk_table", Rows({"fk_name", "fk_table", "fk_schema"}, {{KeyName, "ITEM", "SALES"}}));
}

// The model that reading the canned catalogue gives, built by hand.
std::unique_ptr<TQVRDataDictionary> ExpectedModel()
{
    // Tables, code objects and sequences all get schema SALES through the helpers below, as the
    // catalogue rows give it.
    auto model = std::make_unique<TQVRDataDictionary>(Dbid);
    const auto table = [&](const QString &Name) {
        TQVREntity *entity = TModelFixture::AddEntity(*model, Name);
        entity->SchemaName = QStringLiteral("SALES");
        return entity;
    };
    // Length carries the catalogue's precision and Precision its scale: BALANCE NUMBER(12,2) is
    // built as Length "12" with Precision 2.
    const auto column = [](TQVREntity *Entity, const QString &Name, const QString &Type, const QString &Length,
                           int Precision = 0) {
        TQVRAttribute *attribute = TModelFixture::AddColumn(Entity, Name, Type, Length);
        attribute->DataType->SetPrecision(Precision);
        return attribute;
    };
    TQVREntity *customers = table(QStringLiteral("CUSTOMERS"));
    customers->Comment = QStringLiteral("Buyers");
    TQVRAttribute *id = column(customers, "ID", "NUMBER", "10");
    id->SetNotNull(true);
    // The constraint name comes from the check row "(\"ID\" is not null)", not from a column row.
    id->NotNullConstraint->SetNameTemplate(QStringLiteral("SYS_C0012"));
    TQVRAttribute *name = column(customers, "NAME", "VARCHAR2", "100");
    name->SetNotNull(true);
    name->NotNullConstraint->SetNameTemplate(QStringLiteral("SYS_C0011"));
    name->Comment = QStringLiteral("Full name");
    name->DataType->SetCharacterSet(QStringLiteral("CHAR_CS"));
    TQVRAttribute *email = column(customers, "EMAIL", "VARCHAR2", "200");
    email->DataType->SetCharacterSet(QStringLiteral("CHAR_CS"));
    TQVRAttribute *balance = column(customers, "BALANCE", "NUMBER", "12", 2);
    // The catalogue's default "0 " is expected here trimmed.
    balance->SetDefaultValue(QStringLiteral("0"));
    // A CLOB's length is "0" in the model though the catalogue reports 4000.
    column(customers, "NOTE", "CLOB", "0")->DataType->SetCharacterSet(QStringLiteral("CHAR_CS"));
    column(customers, "PHOTO", "BLOB", "0");
    // The catalogue's type TIMESTAMP(6) with scale 6 is expected as type TIMESTAMP with length
    // "6".
    TQVRAttribute *created = column(customers, "CREATED", "TIMESTAMP", "6");
    created->SetDefaultValue(QStringLiteral("systimestamp"));
    customers->PKConstraint->SetNameTemplate(QStringLiteral("PK_CUSTOMERS"));
    customers->PKConstraint->AttributeIDs.AddAttribute(id);
    // Table checks are added in the order their rows come, CK_BALANCE then CK_EMAIL.
    TQVRConstraint *check = customers->AddConstraint(ctCheck, clTableConstraint);
    check->SetNameTemplate(QStringLiteral("CK_BALANCE"));
    check->Value = QStringLiteral("BALANCE >= 0");
    check = customers->AddConstraint(ctCheck, clTableConstraint);
    check->SetNameTemplate(QStringLiteral("CK_EMAIL"));
    check->Value = QStringLiteral("(EMAIL LIKE '%@%') OR (EMAIL IS NOT NULL)");
    TQVRConstraint *unique = customers->AddConstraint(ctUnique, clTableConstraint);
    unique->SetNameTemplate(QStringLiteral("UQ_CUST"));
    unique->AttributeIDs.AddAttribute(name);
    unique->AttributeIDs.AddAttribute(email);
    // Model indexes exist only for IX_CUST_MIX and IX_CUST_UPPER. The index rows PK_CUSTOMERS and
    // UQ_CUST are represented by the constraints above.
    auto *index = static_cast<TQVRIndex *>(customers->AddChild(&TQVRIndex::ClassInfo, true));
    index->SetNameTemplate(QStringLiteral("IX_CUST_MIX"));
    index->SortOption = QStringLiteral("ASC");
    index->AddColumn(name);
    index->AddColumn(balance);
    index = static_cast<TQVRIndex *>(customers->AddChild(&TQVRIndex::ClassInfo, true));
    index->SetNameTemplate(QStringLiteral("IX_CUST_UPPER"));
    index->IndexType = QStringLiteral("UNIQUE");
    index->SortOption = QStringLiteral("ASC");
    // A null column with an expression text makes a function-based index column.
    index->AddColumn(nullptr, QStringLiteral("UPPER(\"EMAIL\")"));
    auto *trigger = static_cast<TQVRTrigger *>(customers->AddChild(&TQVRTrigger::ClassInfo, true));
    trigger->SetName(QStringLiteral("TR_CUST_BI"));
    // The trigger is expected as text carrying its name as placeholders, with CR LF line ends.
    trigger->SetReadCode(QStringLiteral("CREATE OR REPLACE TRIGGER %triggername% BEFORE INSERT ON %quotedsimpletablename%\r\n"
                                        "FOR EACH ROW\r\nBEGIN\r\n  :NEW.CREATED := SYSTIMESTAMP;\r\nEND;"),
                         TCodeForm::TextWithName);

    TQVREntity *orders = table(QStringLiteral("ORDERS"));
    TQVRAttribute *orderId = column(orders, "ID", "NUMBER", "10");
    orderId->SetNotNull(true);
    TQVRAttribute *customerId = column(orders, "CUSTOMER_ID", "NUMBER", "10");
    column(orders, "AMOUNT", "NUMBER", "0");
    orders->PKConstraint->SetNameTemplate(QStringLiteral("PK_ORDERS"));
    orders->PKConstraint->AttributeIDs.AddAttribute(orderId);
    check = orders->AddConstraint(ctCheck, clTableConstraint);
    check->SetNameTemplate(QStringLiteral("CK_AMOUNT"));
    // The catalogue's "(AMOUNT > 0)" is expected without its enclosing parentheses.
    check->Value = QStringLiteral("AMOUNT > 0");
    unique = orders->AddConstraint(ctUnique, clTableConstraint);
    unique->SetNameTemplate(QStringLiteral("UQ_ORDERS"));
    unique->AttributeIDs.AddAttribute(customerId);
    index = static_cast<TQVRIndex *>(orders->AddChild(&TQVRIndex::ClassInfo, true));
    index->SetNameTemplate(QStringLiteral("IX_ORD_CUST"));
    index->SortOption = QStringLiteral("ASC");
    index->AddColumn(customerId);

    // The name keeps its single quote in the model; only the catalogue text doubles it.
    TQVREntity *quoted = table(QStringLiteral("IT'S"));
    column(quoted, "X", "CHAR", "1")->DataType->SetCharacterSet(QStringLiteral("CHAR_CS"));

    TQVREntity *lines = table(QStringLiteral("ORDER_LINES"));
    TQVRAttribute *lineOrder = column(lines, "ORDER_ID", "NUMBER", "10");
    lineOrder->SetNotNull(true);
    TQVRAttribute *lineNo = column(lines, "LINE_NO", "NUMBER", "5");
    lineNo->SetNotNull(true);
    lines->PKConstraint->SetNameTemplate(QStringLiteral("PK_LINES"));
    lines->PKConstraint->AttributeIDs.AddAttribute(lineOrder);
    lines->PKConstraint->AttributeIDs.AddAttribute(lineNo);

    // Each relationship's FK constraint takes the same name as the relationship, as the catalogue
    // gives one constraint name per key.
    TQVRRelationship *relationship = TModelFixture::Relate(*model, customers, id, orders, customerId);
    relationship->SetNameTemplate(QStringLiteral("FK_ORD_CUST"));
    relationship->FKConstraint->SetNameTemplate(QStringLiteral("FK_ORD_CUST"));
    // Only FK_ORD_CUST's CASCADE is set; NO ACTION is left as Relate makes it.
    relationship->DeleteRule = TRefIntAction(riaCascade);
    relationship = TModelFixture::Relate(*model, orders, orderId, lines, lineOrder);
    relationship->SetNameTemplate(QStringLiteral("FK_LINE_ORD"));
    relationship->FKConstraint->SetNameTemplate(QStringLiteral("FK_LINE_ORD"));

    // Views and procedures alike are code objects whose Code holds the full CREATE OR REPLACE text
    // with a name placeholder.
    const auto code = [&](TQVRNamedObjectClass Class, const QString &Name, const QString &Code) {
        auto *object = static_cast<TQVRCodeObject *>(model->AddObject(Class, true));
        object->SetName(Name);
        object->SchemaName = QStringLiteral("SALES");
        object->Code = Code;
    };
    code(&TQVRView::ClassInfo, QStringLiteral("V_RICH"),
         QStringLiteral("CREATE OR REPLACE VIEW %viewname%\r\nAS\r\nSELECT ID, NAME FROM CUSTOMERS WHERE BALANCE > 100"));
    code(&TQVRProcedure::ClassInfo, QStringLiteral("P_TOUCH"),
         QStringLiteral("CREATE OR REPLACE PROCEDURE %procname%(X IN NUMBER) IS\r\nBEGIN\r\n  NULL; -- a ';' / here\r\nEND;"));
    // A function is expected as a TQVRProcedure, read from the same catalogue objects as
    // procedures.
    code(&TQVRProcedure::ClassInfo, QStringLiteral("F_TWICE"),
         QStringLiteral("CREATE OR REPLACE FUNCTION %procname%(X NUMBER) RETURN NUMBER IS\r\nBEGIN\r\n  RETURN 2 * "
                        "X;\r\nEND;"));

    // Increment and Seed are numbers, while limits, cycle, order and cache are kept as text, so
    // limits beyond 64 bits survive.
    const auto sequence = [&](const QString &Name, int Increment, int Seed, const QString &Min, const QString &Max,
                              const QString &Cycle, const QString &Order, const QString &Cache) {
        auto *s = static_cast<TQVRSequence *>(model->AddObject(&TQVRSequence::ClassInfo, true));
        s->SetName(Name);
        s->SchemaName = QStringLiteral("SALES");
        s->Increment = Increment;
        s->Seed = Seed;
        s->MinValue = Min;
        s->MaxValue = Max;
        s->Cycle = Cycle;
        s->Order = Order;
        s->Cache = Cache;
    };
    sequence(QStringLiteral("SEQ_ORDERS"), 1, 21, QStringLiteral("1"), QStringLiteral("9999999999999999999999999999"),
             QStringLiteral("nocycle"), QStringLiteral("noorder"), QStringLiteral("20"));
    sequence(QStringLiteral("SEQ_DOWN"), -1, -1, QStringLiteral("-999999999999999999999999999"), QStringLiteral("-1"),
             QStringLiteral("cycle"), QStringLiteral("order"), QStringLiteral("nocache"));
    return model;
}

// Reads the canned catalogue into a model; the errors logged on the way go to Errors.
std::unique_ptr<TQVRDataDictionary> ReadCanned(TOracleConnection &Driver, QStringList &Errors)
{
    auto model = std::make_unique<TQVRDataDictionary>(Dbid);
    // The four SALES tables the catalogue lists. HR.CUSTOMERS and OTHER.ELSEWHERE are left out, so
    // their rows must be skipped.
    Driver.SelectedObjects = QStringList{QStringLiteral("SALES.CUSTOMERS"), QStringLiteral("SALES.ORDERS"),
                                         QStringLiteral("SALES.IT'S"), QStringLiteral("SALES.ORDER_LINES")};
    // Only psError messages are kept. Warnings and information messages are not checked by any
    // test that reads through here.
    Driver.OnLog = [&Errors](TQVRLogger *, TProblemSeverity Level, TQVRNamedObject *, const QString &Message) {
        if (Level == psError)
            Errors.append(Message);
    };
    // RevEngDatabase runs each pass the driver's options allow. PassesAndFailures shows that a
    // failing pass is logged and the rest go on.
    Driver.RevEngDatabase(model.get());
    return model;
}

// Lines of a script's statements, CR LF as LF and the ends trimmed.
QStringList SplitScript(TDBConnection &Driver, const QString &Text)
{
    // A driver's own script class does the splitting, so the Oracle rules apply.
    std::unique_ptr<TDBScript> script = Driver.CreateScript();
    script->SetScriptText(Text);
    // Preprocess runs before SplitStatements. Together the two steps drop REM and PROMPT lines and
    // comments, as the Splitting rows show.
    script->Preprocess();
    script->SplitStatements();
    QStringList statements;
    for (const auto &statement : script->Statements)
        statements.append(TrimControlChars(QString(statement->SQL).replace(QStringLiteral("\r\n"), QStringLiteral("\n"))));
    return statements;
}

} // namespace

// Qt runs the slots in the order they are declared, and each one with a _data slot runs once per
// row of that table.
class TestOracle : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The application folder is the build directory, the same place CatalogueTexts writes its
        // .actual file.
        SetAppFolder(BuildDir());
        // Must precede SetProgramValue, which opens the key through AppRegistryKeyFromRoot.
        AppRegistryKey = ProgramKey;
        // Clears both program values so values left in the registry by an earlier run cannot
        // change the connection strings the tests expect.
        SetProgramValue(TOracleConnection::OdbcDriverValueName, QString());
        SetProgramValue(TOracleConnection::ConnectFormValueName, QString());
    }

    void FactoryAndDefinition()
    {
        // The factory picks the driver class by the name "oracle".
        std::unique_ptr<TDBConnection> connection = CreateDBConnection(QStringLiteral("oracle"));
        QVERIFY(dynamic_cast<TOracleConnection *>(connection.get()));
        // The definition's drivername is only filled after SetDBID.
        connection->SetDBID(Dbid);
        QCOMPARE(connection->DatabaseSettings->drivername, QStringLiteral("oracle"));
        // Script, query and restructure each come out as the Oracle classes, not the shared or
        // base ones.
        QVERIFY(dynamic_cast<TOracleScript *>(connection->CreateScript().get()));
        QVERIFY(dynamic_cast<TOracleQuery *>(connection->CreateQuery().get()));
        QVERIFY(dynamic_cast<TOracleRestructure *>(connection->Restructure.get()));
    }

    void ConnectionString_data()
    {
        QTest::addColumn<QString>("Type");
        QTest::addColumn<QString>("Host");
        QTest::addColumn<QString>("Port");
        QTest::addColumn<QString>("Service");
        QTest::addColumn<QString>("Password");
        QTest::addColumn<QString>("Expected");
        QTest::addColumn<QString>("Description");
        // The driver name used when no program value names another.
        const QString head = QStringLiteral("DRIVER=Oracle 21 ODBC driver;");
        // In TNS mode DBQ is the alias from ParamTNSName and the description reads user@alias.
        QTest::newRow("TNS alias") << "Tns name" << "" << "" << "" << "secret"
                                   << head + "DBQ=ORCL;UID=scott;PWD=secret" << "scott@ORCL";
        // The type matches without regard to case, host, port and service are ignored, and an
        // empty password still writes "PWD=".
        QTest::newRow("TNS alias, other letter case, no password") << "TNS NAME" << "db" << "1522" << "svc" << ""
                                                                   << head + "DBQ=ORCL;UID=scott;PWD=" << "scott@ORCL";
        // Direct mode writes DBQ=//host:port/service, and the description adds " on
        // host:port:service".
        QTest::newRow("direct") << "Direct" << "db.example" << "1522" << "XEPDB1" << "pw"
                                << head + "DBQ=//db.example:1522/XEPDB1;UID=scott;PWD=pw"
                                << "scott@XEPDB1 on db.example:1522:XEPDB1";
        // An empty type connects directly and fills the default port 1521. The description still
        // reads user@alias, so GetDescription treats an empty type as TNS.
        QTest::newRow("empty type is direct, default port") << "" << "db" << "" << "svc" << "pw"
                                                            << head + "DBQ=//db:1521/svc;UID=scott;PWD=pw"
                                                            << "scott@ORCL";
        // A value holding ';', '=' or '}' is wrapped in braces with each '}' doubled, so "s}v"
        // becomes "s}}v" inside {//h;x=1}}:1521/s}}v}. The description shows the raw values and
        // the empty port, hence "::".
        QTest::newRow("braces, semicolons and equal signs stay inside their value")
            << "Direct" << "h;x=1}" << "" << "s}v" << "p}w;d=1"
            << head + "DBQ={//h;x=1}}:1521/s}}v};UID=scott;PWD={p}}w;d=1}"
            << "scott@s}v on h;x=1}::s}v";
    }
    void ConnectionString()
    {
        QFETCH(QString, Type);
        QFETCH(QString, Host);
        QFETCH(QString, Port);
        QFETCH(QString, Service);
        QFETCH(QString, Password);
        QFETCH(QString, Expected);
        QFETCH(QString, Description);
        // TTestOracle opens SetConnectParams so the string is built without connecting.
        auto driver = TDBConnection::Create<TTestOracle>();
        driver->Params->SetValue(TOracleConnection::ParamConnectionType, Type);
        // The alias is always ORCL; only the rows choose whether it is used.
        driver->Params->SetValue(ParamTNSName, QStringLiteral("ORCL"));
        driver->Params->SetValue(ParamHost, Host);
        driver->Params->SetValue(ParamPort, Port);
        driver->Params->SetValue(ParamDatabaseName, Service);
        driver->Params->SetValue(ParamUserName, QStringLiteral("scott"));
        driver->Params->SetValue(ParamPassword, Password);
        driver->SetConnectParams(true);
        // The string is read back from the native connection, which the cast takes to be a
        // TQtSqlConnection.
        QCOMPARE(static_cast<TQtSqlConnection &>(*driver->NativeConnection).OdbcConnectString(), Expected);
        QCOMPARE(driver->GetDescription(), Description);
    }

    // The ODBC driver's name and the form of the string are settings of the program.
    void ConnectionSettings()
    {
        // This name follows "DRIVER=" in place of the built-in one.
        SetProgramValue(TOracleConnection::OdbcDriverValueName, QStringLiteral("Oracle in OraClient19Home1"));
        // Placeholders match without regard to case (%PASSWORD%), blanks after ';' go, and an
        // empty port fills 1521. A value holding "%host%" or "%port%" stays literal: the TNS name
        // gives SERVER=%host%, and "%port%" followed by the filled port gives X=%port%1521.
        SetProgramValue(TOracleConnection::ConnectFormValueName,
                        QStringLiteral("SERVER=%tnsname%; UID=%username%;PWD=%password%;Host=%host%;FWC=T;X=%PASSWORD%%port%"));
        auto driver = TDBConnection::Create<TTestOracle>();
        driver->Params->SetValue(TOracleConnection::ParamConnectionType, QStringLiteral("Tns name"));
        driver->Params->SetValue(ParamTNSName, QStringLiteral("%host%"));
        driver->Params->SetValue(ParamHost, QStringLiteral("h"));
        driver->Params->SetValue(ParamUserName, QStringLiteral("u"));
        driver->Params->SetValue(ParamPassword, QStringLiteral("%port%"));
        driver->SetConnectParams(true);
        // What a value brings in is not read again as a placeholder.
        QCOMPARE(static_cast<TQtSqlConnection &>(*driver->NativeConnection).OdbcConnectString(),
                 QStringLiteral("DRIVER=Oracle in OraClient19Home1;SERVER=%host%;UID=u;PWD=%port%;Host=h;"
                                "FWC=T;X=%port%1521"));
        // A part with no '=' is rejected. The message names the program value and quotes the part,
        // "broken".
        SetProgramValue(TOracleConnection::ConnectFormValueName, QStringLiteral("DBQ=%server%;broken"));
        try {
            driver->SetConnectParams(true);
            QFAIL("a form without name=value was taken");
        } catch (const EQVRException &e) {
            QVERIFY2(e.Message().contains(TOracleConnection::ConnectFormValueName), qPrintable(e.Message()));
            QVERIFY2(e.Message().contains(QStringLiteral("\"broken\"")), qPrintable(e.Message()));
        }
        // With a null driver name and a form of blanks, the built-in driver name and form are used
        // again.
        SetProgramValue(TOracleConnection::OdbcDriverValueName, QString());
        SetProgramValue(TOracleConnection::ConnectFormValueName, QStringLiteral("  "));
        driver->SetConnectParams(true);
        QVERIFY(static_cast<TQtSqlConnection &>(*driver->NativeConnection)
                    .OdbcConnectString()
                    .startsWith(QStringLiteral("DRIVER=Oracle 21 ODBC driver;")));
        // Leaves both program values deleted for the tests that follow.
        SetProgramValue(TOracleConnection::ConnectFormValueName, QString());
    }

    void LogOnHelp()
    {
        auto driver = TDBConnection::Create<TOracleConnection>();
        // A logon failure gets the driver's message, a blank line, then the heading and paragraphs
        // of help.
        const QString text = driver->LogOnFailureText(QStringLiteral("[Oracle][ODBC][Ora]ORA-12154: TNS:could not resolve"));
        QVERIFY(text.startsWith(QStringLiteral("[Oracle][ODBC][Ora]ORA-12154: TNS:could not resolve\r\n\r\nCommon mistakes:\r\n\r\n")));
        qsizetype at = 0;
        // Each paragraph must be found after the previous one, so the loop checks their order as
        // well as their presence.
        for (const char *paragraph : {"* Case sensitive\r\n", "* Special characters in password\r\n", "* Firewall\r\n",
                                      "* Owner/Schema name\r\n"}) {
            const qsizetype next = text.indexOf(QLatin1String(paragraph), at);
            // Strictly greater: the first paragraph follows the heading, so it is never at 0.
            QVERIFY2(next > at, paragraph);
            at = next;
        }
        // The double blank after "the" is part of the help text as it stands.
        QVERIFY(text.contains(QStringLiteral("You will see the  \u201cNET: Invalid SID\u201d error in that case.")));
        QVERIFY(text.endsWith(QStringLiteral("please try it with an empty Owner/Schema name field.")));
        // The driver manager's report that it cannot open the library gets the not-installed
        // message, which names the driver in quotes and leaves out the logon help.
        const QString missing = driver->LogOnFailureText(
            QStringLiteral("[unixODBC][Driver Manager]Can't open lib 'Oracle 21 ODBC driver' : file not found"));
        QVERIFY2(missing.startsWith(QStringLiteral("The ODBC driver \"Oracle 21 ODBC driver\" is not installed")),
                 qPrintable(missing));
        QVERIFY2(missing.contains(QStringLiteral("Oracle Instant Client")), qPrintable(missing));
        QVERIFY2(!missing.contains(QStringLiteral("Common mistakes")), qPrintable(missing));
    }

    // The real driver manager on a machine without the Oracle ODBC driver: the message says what
    // to install, shows no password, and nothing stays connected.
    void MissingDriverThroughDriverManager()
    {
        if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QODBC")))
            SKIP_OR_FAIL(QStringLiteral("Qt's ODBC driver is not installed"));
        // A driver name the driver manager cannot find, so connecting fails inside the real driver
        // manager.
        SetProgramValue(TOracleConnection::OdbcDriverValueName, QStringLiteral("Corvanthe No Such Oracle Driver"));
        auto driver = TDBConnection::Create<TOracleConnection>();
        driver->SetDBID(Dbid);
        driver->Params->SetValue(TOracleConnection::ParamConnectionType, QStringLiteral("Direct"));
        driver->Params->SetValue(ParamHost, QStringLiteral("127.0.0.1"));
        driver->Params->SetValue(ParamDatabaseName, QStringLiteral("XE"));
        driver->Params->SetValue(ParamUserName, QStringLiteral("scott"));
        // ';' and '}' force the password into braces, so the checks below would catch it even in
        // that quoted form.
        driver->Params->SetValue(ParamPassword, QStringLiteral("Tiger;Pa55}"));
        // The second attempt checks that the first failure left the driver in the same state, with
        // the same message and still unconnected.
        for (int attempt = 0; attempt < 2; ++attempt) {
            QString message;
            try {
                driver->Connect();
            } catch (const EQVRException &e) {
                message = e.Message();
            }
            QVERIFY2(message.startsWith(QStringLiteral("The ODBC driver \"Corvanthe No Such Oracle Driver\" is not installed")),
                     qPrintable(message));
            QVERIFY2(message.contains(QStringLiteral("Oracle Instant Client")), qPrintable(message));
            // Without "PWD" in the message, the connection string is not shown either.
            QVERIFY2(!message.contains(QStringLiteral("Pa55")) && !message.contains(QStringLiteral("PWD")), qPrintable(message));
            QVERIFY(!driver->IsConnected());
        }
        SetProgramValue(TOracleConnection::OdbcDriverValueName, QString());
    }

    void BadPort()
    {
        // Connecting here needs neither a definition nor a server.
        auto driver = TDBConnection::Create<TOracleConnection>();
        driver->Params->SetValue(ParamHost, QStringLiteral("db"));
        driver->Params->SetValue(ParamPort, QStringLiteral("15x"));
        driver->Params->SetValue(ParamPassword, QStringLiteral("hunter22"));
        try {
            driver->Connect();
            QFAIL("connected");
        } catch (const EQVRException &e) {
            // The bad port is reported in its own words, with no logon help and no password.
            QVERIFY2(e.Message().startsWith(QStringLiteral("The port \"15x\" is not valid")), qPrintable(e.Message()));
            QVERIFY2(!e.Message().contains(QStringLiteral("Common mistakes")), qPrintable(e.Message()));
            QVERIFY(!e.Message().contains(QStringLiteral("hunter22")));
        }
        QVERIFY(!driver->IsConnected());
    }

    void RowStatements()
    {
        TRecordingConnection *recording = nullptr;
        auto driver = RecordedDriver(recording);
        std::unique_ptr<TDBQuery> query = driver->CreateQuery();
        auto model = std::make_unique<TQVRDataDictionary>(Dbid);
        TQVREntity *table = TModelFixture::AddEntity(*model, QStringLiteral("T"));
        // Each type is checked for its parameter expression and, where BlobType is not ftUnknown,
        // for the field type it is bound as.
        const struct
        {
            const char *Type;
            const char *Expression;
            TFieldType BlobType;
        } cases[] = {
            {"BLOB", ":C0", ftOraBlob},       {"blob", ":C1", ftOraBlob},     {"CLOB", ":C2", ftOraClob},
            {"NCLOB", ":C3", ftOraClob},      {"BFILE", "BFILENAME(:C4)", ftOraBlob},
            {"RAW", "RAWTOHEX(:C5)", ftBlob}, {"LONG RAW", ":C6", ftBlob},    {"VARCHAR2", ":C7", ftUnknown},
        };
        QList<TQVRAttribute *> columns;
        int i = 0;
        for (const auto &c : cases) {
            // Column Ci is named by the counter, so the :Ci in each expected expression matches
            // its place in cases.
            TQVRAttribute *column = TModelFixture::AddColumn(table, QStringLiteral("C%1").arg(i++), QString::fromLatin1(c.Type), "10");
            columns.append(column);
            QCOMPARE(query->GetParamExpression(column), QString::fromLatin1(c.Expression));
            if (c.BlobType != ftUnknown)
                QCOMPARE(query->GetBlobFieldType(column), c.BlobType);
        }
        // Large objects go in as bound values: no empty locator, no RETURNING clause.
        const QString insert = query->GetInsertSQL(table, {columns[0], columns[7]});
        QCOMPARE(insert, QStringLiteral("INSERT INTO \"T\" (\"C0\",\"C7\") VALUES (:C0,:C7)"));
        const QString update = query->GetUpdateSQL(table, {columns[2]}, {columns[7]}, {});
        QVERIFY2(!update.contains(QStringLiteral("RETURNING")) && !update.contains(QStringLiteral("EMPTY_")), qPrintable(update));
        // Key columns C7 and C0 with C7 listed as null: C0 is compared first, and C7 becomes a
        // bracketed "is NULL" test placed last.
        QCOMPARE(query->GetDeleteSQL(table, {columns[7], columns[0]}, {columns[7]}),
                 QStringLiteral("DELETE FROM \"T\" WHERE \"C0\" = :C0 AND (\"C7\" is NULL)"));
        QCOMPARE(query->GetDeleteSQL(table, {columns[7]}, {}), QStringLiteral("DELETE FROM \"T\" WHERE \"C7\" = :C7"));

        // Once a query is unidirectional, switching it back does not undo it.
        query->SetUniDirectional(true);
        query->SetUniDirectional(false);
        QVERIFY(query->DataSet->UniDirectional());
        // FetchAll reaches the dataset as the option text "TRUE".
        query->SetFetchAll(true);
        QCOMPARE(query->DataSet->SpecificOption(QStringLiteral("FetchAll")), QStringLiteral("TRUE"));
    }

    void Splitting_data()
    {
        QTest::addColumn<QString>("Script");
        QTest::addColumn<QStringList>("Expected");
        // A statement ends at ';', and the ';' itself is dropped.
        QTest::newRow("statements end at ;") << "CREATE TABLE a (x NUMBER);\nINSERT INTO a VALUES (1);\nCOMMIT;"
                                             << QStringList{"CREATE TABLE a (x NUMBER)", "INSERT INTO a VALUES (1)", "COMMIT"};
        // Inside a PL/SQL block the ';' does not split; the block ends at a line holding only '/'.
        QTest::newRow("PL/SQL block ends at a / line")
            << "CREATE OR REPLACE PROCEDURE p IS\nBEGIN\n  UPDATE a SET x = 1;\n  COMMIT;\nEND;\n/\nSELECT 1 FROM dual;"
            << QStringList{"CREATE OR REPLACE PROCEDURE p IS\nBEGIN\n  UPDATE a SET x = 1;\n  COMMIT;\nEND;",
                           "SELECT 1 FROM dual"};
        QTest::newRow("anonymous block") << "DECLARE\n  n NUMBER;\nBEGIN\n  n := 1;\nEND;\n/\nBEGIN NULL; END;\n/"
                                         << QStringList{"DECLARE\n  n NUMBER;\nBEGIN\n  n := 1;\nEND;", "BEGIN NULL; END;"};
        QTest::newRow("trigger and package body")
            << "CREATE TRIGGER t BEFORE INSERT ON a FOR EACH ROW\nBEGIN\n  :NEW.x := 2;\nEND;\n/\n"
               "CREATE PACKAGE BODY pk AS\n  PROCEDURE q IS BEGIN NULL; END;\nEND pk;\n/"
            << QStringList{"CREATE TRIGGER t BEFORE INSERT ON a FOR EACH ROW\nBEGIN\n  :NEW.x := 2;\nEND;",
                           "CREATE PACKAGE BODY pk AS\n  PROCEDURE q IS BEGIN NULL; END;\nEND pk;"};
        // A '/' line with blanks around it also ends a statement that has no ';'.
        QTest::newRow("/ line with blanks after a statement") << "SELECT 1 FROM dual\n  /  \nSELECT 2 FROM dual\n/"
                                                              << QStringList{"SELECT 1 FROM dual", "SELECT 2 FROM dual"};
        // A '/' inside a line is division, not a terminator.
        QTest::newRow("/ inside a line divides") << "SELECT 4 / 2 FROM dual;" << QStringList{"SELECT 4 / 2 FROM dual"};
        // Neither ';' nor a '/' line splits inside a string literal, even one that runs over
        // several lines.
        QTest::newRow("literal holding ; and a / line")
            << "INSERT INTO a VALUES ('x;\n/\ny');\nSELECT 1 FROM dual;"
            << QStringList{"INSERT INTO a VALUES ('x;\n/\ny')", "SELECT 1 FROM dual"};
        QTest::newRow("doubled quote in a literal") << "SELECT 'it''s; here' FROM dual; SELECT 2 FROM dual;"
                                                    << QStringList{"SELECT 'it''s; here' FROM dual", "SELECT 2 FROM dual"};
        // q-quotes take any delimiter pair, here [], {} and !!, and the nq prefix as well. A '
        // inside them does not end the literal.
        QTest::newRow("q-quote holding ; ' and /")
            << "SELECT q'[a;'b\n/\n]' FROM dual;\nSELECT Q'{x;}' FROM dual;\nSELECT nq'!y;'!' FROM dual;"
            << QStringList{"SELECT q'[a;'b\n/\n]' FROM dual", "SELECT Q'{x;}' FROM dual", "SELECT nq'!y;'!' FROM dual"};
        // Both comment forms are removed along with the ';' and '/' they hold.
        QTest::newRow("comments holding ; and /")
            << "SELECT 1 FROM dual; -- a; b\n/* c;\n/\n*/\nSELECT 2 FROM dual;"
            << QStringList{"SELECT 1 FROM dual", "SELECT 2 FROM dual"};
        // The literal '--;' stays, while the trailing comment goes and leaves the blank before it.
        QTest::newRow("comment marks inside a block stay")
            << "BEGIN\n  x := '--;'; -- note;\nEND;\n/" << QStringList{"BEGIN\n  x := '--;'; \nEND;"};
        QTest::newRow("quoted name holding ;") << "CREATE TABLE \"a;b\" (x NUMBER);\nDROP TABLE \"a;b\";"
                                               << QStringList{"CREATE TABLE \"a;b\" (x NUMBER)", "DROP TABLE \"a;b\""};
        // REM, rem and PROMPT lines are dropped, as is the abbreviation "pro", with or without
        // leading blanks and text.
        QTest::newRow("REM and PROMPT lines go") << "   rem note\nREM\nPROMPT making a;\npro x\nSELECT 1 FROM dual;"
                                                 << QStringList{"SELECT 1 FROM dual"};
        // REM is only a keyword as a whole word, so REMARKS_UPDATE is a statement.
        QTest::newRow("a statement starting with remark text stays")
            << "REMARKS_UPDATE;\nUPDATE remarks SET x = 1;" << QStringList{"REMARKS_UPDATE", "UPDATE remarks SET x = 1"};
        QTest::newRow("the last statement needs no terminator") << "SELECT 1 FROM dual" << QStringList{"SELECT 1 FROM dual"};
    }
    void Splitting()
    {
        QFETCH(QString, Script);
        QFETCH(QStringList, Expected);
        TRecordingConnection *recording = nullptr;
        // Only the script class of a driver is needed; the recording connection is never asked
        // anything.
        auto driver = RecordedDriver(recording);
        QCOMPARE(SplitScript(*driver, Script), Expected);
    }

    void Restructure_data()
    {
        QTest::addColumn<QString>("OldType");
        QTest::addColumn<QString>("NewType");
        QTest::addColumn<bool>("Rebuild");
        // Among these rows, only a change from a binary type, BLOB to text or RAW to LONG RAW,
        // needs a rebuild.
        QTest::newRow("binary to text") << "BLOB" << "VARCHAR2" << true;
        QTest::newRow("raw to long raw") << "RAW" << "LONG RAW" << true;
        QTest::newRow("text to binary") << "VARCHAR2" << "BLOB" << false;
        QTest::newRow("binary kept") << "BLOB" << "BLOB" << false;
        QTest::newRow("number to text") << "NUMBER" << "VARCHAR2" << false;
    }
    void Restructure()
    {
        QFETCH(QString, OldType);
        QFETCH(QString, NewType);
        QFETCH(bool, Rebuild);
        TRecordingConnection *recording = nullptr;
        auto driver = RecordedDriver(recording);
        auto oldModel = std::make_unique<TQVRDataDictionary>(Dbid);
        TQVREntity *table = TModelFixture::AddEntity(*oldModel, QStringLiteral("T"));
        TModelFixture::AddColumn(table, QStringLiteral("ID"), QStringLiteral("NUMBER"), QStringLiteral("10"));
        TModelFixture::AddColumn(table, QStringLiteral("DATA"), OldType, QStringLiteral("100"));
        auto newModel = std::make_unique<TQVRDataDictionary>(Dbid);
        // The new model is a copy made through XML, so its table and columns are objects distinct
        // from the old ones.
        newModel->LoadModelFromXML(oldModel->SaveModelToXML());
        TQVREntity *newTable = newModel->FindEntity(QStringLiteral("T"));
        // Attribute 1 is DATA, the column whose type each row changes.
        newTable->GetAttribute(1)->DataType->SetDataType(NewType);
        QCOMPARE(driver->Restructure->TableNeedsRebuild(newTable, table), Rebuild);
    }

    // A rebuild asks the catalogue before its first statement, as every statement commits
    // itself: it refuses a table that is no longer as the model has it (compared as every system
    // compares it, a foreign key of another table that the model lacks among what differs), a
    // foreign key of another table whose column the new table drops or gives a type of another
    // kind, and the objects that use the table while it is renamed or loses a column; the message
    // names them. What the catalogue finds no fault with goes on to the statements.
    void RebuildAsksFirst_data()
    {
        // Change reads as "DROP col", "RENAME", "col TYPE" or "" for no change. KeyName names
        // ITEM's foreign key in the catalogue, and Dependents adds a view and a procedure that use
        // STOCK.
        QTest::addColumn<QString>("Change");
        QTest::addColumn<QString>("KeyName");
        QTest::addColumn<bool>("Dependents");
        // What another client changed on the table once the model was read (AnswerStock).
        QTest::addColumn<QString>("Changed");
        QTest::addColumn<QString>("Refusal");
        // ITEM.STOCK_ID is NUMBER, so a key column turned into VARCHAR2 is refused.
        QTest::newRow("a key of another table on a column of another kind")
            << "ID VARCHAR2" << "FK_ITEM_STOCK" << false << ""
            << "foreign key \"FK_ITEM_STOCK\" of table \"ITEM\" has its column \"STOCK_ID\" (NUMBER) point at column \"ID\", "
               "whose new type VARCHAR2 it cannot point at";
        QTest::newRow("a key of another table on a dropped column")
            << "DROP ID" << "FK_ITEM_STOCK" << false << ""
            << "foreign key \"FK_ITEM_STOCK\" of table \"ITEM\" points at its column \"ID\", which the new table does not have.";
        // The frame of the refusal for a table that changed since the model was read. %1 lists the
        // differences.
        const QString changed = QStringLiteral("Table \"STOCK\" is no longer as the model it is rebuilt from has it (%1); the "
                                               "rebuild would undo what changed. Read the table from the database again.");
        // The catalogue names the key FK_LATE while the model names it FK_ITEM_STOCK, so each is
        // reported as present on one side only.
        QTest::newRow("a key of another table the model lacks")
            << "" << "FK_LATE" << false << ""
            << changed.arg("table \"SALES.ITEM\" foreign key \"FK_LATE\": only in the database; table \"SALES.ITEM\" "
                           "foreign key \"FK_ITEM_STOCK\": only in the model");
        QTest::newRow("a column added since the model was read")
            << "" << "FK_ITEM_STOCK" << false << "column" << changed.arg("table \"SALES.STOCK\" column \"NOTE\": only in the database");
        QTest::newRow("a comment removed since the model was read")
            << "" << "FK_ITEM_STOCK" << false << "comment" << changed.arg("table \"SALES.STOCK\": comment \"Goods\" != \"\"");
        QTest::newRow("a foreign key added since the model was read")
            << "" << "FK_ITEM_STOCK" << false << "foreign key"
            << changed.arg("table \"SALES.STOCK\" foreign key \"FK_STOCK_SHOP\": only in the database");
        // Both dependents are named in the order the catalogue lists them.
        QTest::newRow("objects that use a dropped column")
            << "DROP DATA" << "FK_ITEM_STOCK" << true << ""
            << "it is in use by view \"SALES.V_STOCK\", procedure \"SALES.P_STOCK\", which would break: its column \"DATA\" is dropped.";
        QTest::newRow("objects that use a renamed table")
            << "RENAME" << "FK_ITEM_STOCK" << true << "" << "which would break: the table is renamed.";
        // With a length of 12 the key column stays NUMBER, which passes, so the rebuild sends its
        // statements.
        QTest::newRow("a key's column of the same kind, wider") << "ID NUMBER" << "FK_ITEM_STOCK" << true << "" << "";
        QTest::newRow("objects that use a table that keeps its columns") << "" << "FK_ITEM_STOCK" << true << "" << "";
    }
    void RebuildAsksFirst()
    {
        QFETCH(QString, Change);
        QFETCH(QString, KeyName);
        QFETCH(bool, Dependents);
        QFETCH(QString, Changed);
        QFETCH(QString, Refusal);
        TRecordingConnection *recording = nullptr;
        auto driver = RecordedDriver(recording, QStringLiteral("SALES"));
        // ITEM's foreign key on STOCK.ID, with the types of both columns. It is answered before
        // AnswerStock's keys are added.
        recording->Answer("JOIN ALL_CONS_COLUMNS fkcol",
                          Rows({"re_childschema", "re_child", "re_conname", "re_childcolumn", "re_parentcolumn", "re_pos",
                                "re_childtype", "re_parenttype"},
                               {{"SALES", "ITEM", KeyName, "STOCK_ID", "ID", 1, "NUMBER", "NUMBER"}}));
        // Without Dependents no answer matches, and the table has nothing that uses it.
        if (Dependents)
            recording->Answer("FROM ALL_DEPENDENCIES",
                              Rows({"re_schemaname", "re_name", "re_kind"}, {{"SALES", "V_STOCK", "VIEW"}, {"SALES", "P_STOCK", "PROCEDURE"}}));
        AnswerStock(*recording, KeyName, Changed);
        // The model as read: STOCK with ID (not null and the key), DATA and the comment "Goods",
        // and ITEM whose STOCK_ID points at STOCK.ID.
        TQVRDataDictionary before(Dbid);
        TQVREntity *stock = TModelFixture::AddEntity(before, QStringLiteral("STOCK"));
        stock->SchemaName = QStringLiteral("SALES");
        stock->Comment = QStringLiteral("Goods");
        TQVRAttribute *id = TModelFixture::AddColumn(stock, QStringLiteral("ID"), QStringLiteral("NUMBER"), QStringLiteral("10"));
        id->SetNotNull(true);
        TModelFixture::AddColumn(stock, QStringLiteral("DATA"), QStringLiteral("BLOB"), QString());
        stock->PKConstraint->SetNameTemplate(QStringLiteral("PK_STOCK"));
        stock->PKConstraint->GetAttributeIDs().AddAttribute(id);
        TQVREntity *item = TModelFixture::AddEntity(before, QStringLiteral("ITEM"));
        item->SchemaName = QStringLiteral("SALES");
        TQVRAttribute *stockId = TModelFixture::AddColumn(item, QStringLiteral("STOCK_ID"), QStringLiteral("NUMBER"), QStringLiteral("10"));
        TModelFixture::Relate(before, stock, id, item, stockId)->FKConstraint->SetNameTemplate(QStringLiteral("FK_ITEM_STOCK"));
        TQVRDataDictionary after(Dbid);
        // The rebuilt model is a separate copy, so changing it leaves before as the catalogue gave
        // it.
        after.LoadModelFromXML(before.SaveModelToXML());
        TQVREntity *table = after.FindEntity(QStringLiteral("SALES.STOCK"));
        QVERIFY(table);
        // DATA is attribute 1 and ID attribute 0. For "ID VARCHAR2", mid(3) gives the type
        // "VARCHAR2".
        TQVRAttribute *column = table->GetAttribute(Change.endsWith(QLatin1String("DATA")) ? 1 : 0);
        if (Change.startsWith(QLatin1String("DROP ")))
            table->Attributes->DeleteObject(column);
        else if (Change == QLatin1String("RENAME"))
            table->SetName(QStringLiteral("STOCK2"));
        else if (!Change.isEmpty())
            column->DataType->SetDataType(Change.mid(3));
        if (Change == QLatin1String("ID NUMBER"))
            column->DataType->SetLength(QStringLiteral("12"));

        // The rebuild reads both models through these pointers, so they must be set before
        // RebuildTable.
        TDBRestructure &restructure = *driver->Restructure;
        restructure.OldModel = &before;
        restructure.NewModel = &after;
        TRestructureErrors errors(restructure);
        // Only what the rebuild sends is judged, not what connecting sent.
        recording->Statements.clear();
        const bool done = restructure.RebuildTable(table, before.FindEntity(QStringLiteral("SALES.STOCK")));
        // The pointers are cleared before any check can return, since both models live in this
        // function.
        restructure.OldModel = restructure.NewModel = nullptr;
        QStringList changing;
        // SELECTs only ask the catalogue. Anything else changes the database.
        for (const TRecordedStatement &statement : std::as_const(recording->Statements))
            if (!statement.SQL.trimmed().startsWith(QLatin1String("SELECT"), Qt::CaseInsensitive))
                changing.append(statement.SQL);
        if (Refusal.isEmpty()) {
            // A rebuild that is not refused must send at least one changing statement; the logged
            // errors are shown if it does not.
            QVERIFY2(!changing.isEmpty(), qPrintable(errors.Errors.join(u'\n')));
            return;
        }
        QVERIFY(!done);
        QVERIFY2(changing.isEmpty(), qPrintable(changing.join(u'\n')));
        // value() gives an empty string when nothing was logged, so the checks below fail instead
        // of reading past the end.
        const QString last = errors.Errors.value(errors.Errors.size() - 1);
        QVERIFY2(last.startsWith(QStringLiteral("Rebuilding table \"STOCK\" stopped: ")) && last.contains(Refusal)
                     && last.endsWith(QStringLiteral("The table is unchanged.")),
                 qPrintable(last));
    }

    // The catalogue texts as they are sent, for every kind, with and without an owner (one that
    // holds a quote, doubled inside the text's quotes), against the reviewed texts.
    void CatalogueTexts()
    {
        QStringList sent;
        // The owner SAL'ES checks that a quote in the owner is doubled inside the texts.
        for (const QString &schema : {QString(), QStringLiteral("SAL'ES")}) {
            TRecordingConnection *recording = nullptr;
            auto driver = RecordedDriver(recording, schema);
            AnswerCatalogue(*recording);
            QStringList errors;
            auto model = ReadCanned(*driver, errors);
            QCOMPARE(errors, QStringList());
            auto *trigger = static_cast<TQVRTrigger *>(model->FindEntity(QStringLiteral("SALES.CUSTOMERS"))->Triggers->Items(0));
            // Called only so the disabled-state query is recorded with the rest.
            driver->IsTriggerDisabled(trigger);
            // A heading line splits the recording into one part per owner, and section() relies on
            // it below.
            sent.append(QStringLiteral("## owner: ") + (schema.isEmpty() ? QStringLiteral("none") : schema));
            for (const TRecordedStatement &statement : std::as_const(recording->Statements))
                sent.append(statement.SQL);
            // The table-names text is only prepared, not sent, so it is recorded separately.
            for (int kind : {int(TDBConnection::rqTableNames)})
                sent.append(driver->PrepareRevEngSQL(kind, nullptr));
            // These kinds have no text of their own from GetRevEngSQL.
            for (int kind : {int(TDBConnection::rqPrimaryKeys), int(TDBConnection::rqUniqueConstraints),
                             int(TDBConnection::rqCheckConstraints), int(TDBConnection::rqTriggers),
                             int(TDBConnection::rqIndexes), int(TDBConnection::rqDomains), int(TDBConnection::rqDatabaseNames)})
                QCOMPARE(driver->GetRevEngSQL(kind), QString());
        }
        const QString golden = SourceFile(QStringLiteral("tests/fixtures/oracle/catalogue-texts.sql"));
        const QString actual = sent.join(QLatin1Char('\n')) + QLatin1Char('\n');
        // When the texts differ, the actual ones are written to the build directory to be compared
        // with the fixture.
        if (golden != actual) {
            QFile out(BuildDir() + QStringLiteral("oracle-catalogue-texts.actual.sql"));
            if (out.open(QIODevice::WriteOnly))
                out.write(actual.toUtf8());
        }
        // Compared as lists of lines, so a failure shows the first line that differs.
        QCOMPARE(actual.split(QLatin1Char('\n')), golden.split(QLatin1Char('\n')));
        // Without an owner every text but the foreign keys' leaves the system schemas out.
        const QString none = actual.section(QStringLiteral("## owner: SAL'ES"), 0, 0);
        // Each listing that is not restricted to an owner must exclude the system schemas. The
        // foreign-key text must carry neither that list nor an owner filter.
        for (const QString &line : none.split(QLatin1Char('\n')))
            if (line.contains(QStringLiteral("FROM all_tables")) || line.contains(QStringLiteral("ALL_VIEWS"))
                || line.contains(QStringLiteral("ALL_OBJECTS")) || line.contains(QStringLiteral("FROM ALL_SEQUENCES"))
                || line.contains(QStringLiteral("ALL_INDEXES")))
                QVERIFY2(line.contains(QStringLiteral("NOT IN ('CTXSYS', 'DBSNMP', 'FLOWS_020100', 'MDSYS', 'SYS', "
                                                      "'OUTLN', 'ORDSYS', 'DSSYS', 'ORDPLUGINS', 'WKSYS', 'WMSYS', "
                                                      "'CHANGEMANAGER', 'SYSTEM', 'XDB', 'TSMSYS', 'OLAPSYS', 'FLOWS_FILES')")),
                         qPrintable(line));
            else if (line.contains(QStringLiteral("ALL_CONS_COLUMNS pkacc")))
                QVERIFY2(!line.contains(QStringLiteral("NOT IN")) && !line.contains(QStringLiteral("owner = '")), qPrintable(line));
    }

    // Canned rows of every object kind give the model built by hand.
    void CatalogueIntoModel()
    {
        TRecordingConnection *recording = nullptr;
        auto driver = RecordedDriver(recording, QStringLiteral("SALES"));
        AnswerCatalogue(*recording);
        QStringList errors;
        auto model = ReadCanned(*driver, errors);
        QCOMPARE(errors, QStringList());
        // The storage text CUSTOMERS' DBA_TABLES row gives, with CR LF line ends and a blank after
        // the closing parenthesis.
        const QString storage =
            QStringLiteral("PCTFREE 10\r\nINITRANS 1\r\nSTORAGE (\r\n    INITIAL 65536\r\n    NEXT 1048576\r\n"
                           "    MINEXTENTS 1\r\n    MAXEXTENTS 2147483645\r\n    BUFFER_POOL DEFAULT\r\n) \r\n"
                           "TABLESPACE USERS\r\nLOGGING\r\nNOCACHE\r\nMONITORING\r\nNOROWDEPENDENCIES\r\n");
        // A clustered table names its cluster and no storage.
        const QString cluster = QStringLiteral("CLUSTER ORD_CLUSTER(ID,CUSTOMER_ID)\r\nCACHE\r\nROWDEPENDENCIES\r\n");
        // The row-derived table options are added to the hand-built model before the two are
        // compared.
        auto expected = ExpectedModel();
        expected->FindEntity(QStringLiteral("SALES.CUSTOMERS"))->TableOptions = storage;
        expected->FindEntity(QStringLiteral("SALES.ORDERS"))->TableOptions = cluster;
        TModelCompareOptions options;
        COMPARE_MODELS(*expected, *model, options);

        TQVREntity *customers = model->FindEntity(QStringLiteral("SALES.CUSTOMERS"));
        QCOMPARE(customers->TableOptions, storage);
        QCOMPARE(model->FindEntity(QStringLiteral("SALES.ORDERS"))->TableOptions, cluster);
        QString clusterSQL;
        // The last query on the cluster's columns must name ORDERS and its owner.
        for (const TRecordedStatement &statement : std::as_const(recording->Statements))
            if (statement.SQL.contains(QStringLiteral("dba_clu_columns")))
                clusterSQL = statement.SQL;
        QVERIFY2(clusterSQL.contains(QStringLiteral("TABLE_NAME = 'ORDERS'")) && clusterSQL.contains(QStringLiteral("OWNER = 'SALES'")),
                 qPrintable(clusterSQL));
        // The "DISABLED" answer makes IsTriggerDisabled true.
        QVERIFY(driver->IsTriggerDisabled(static_cast<TQVRTrigger *>(customers->Triggers->Items(0))));

        QStringList names;
        driver->GetTableNames(names, false);
        // The names come in row order, HR.CUSTOMERS included, although it was not selected for
        // reading.
        QCOMPARE(names, (QStringList{QStringLiteral("SALES.CUSTOMERS"), QStringLiteral("SALES.IT'S"), QStringLiteral("HR.CUSTOMERS")}));
        names.clear();
        driver->GetSchemaNames(names);
        // One entry per schema, SALES before HR.
        QCOMPARE(names, (QStringList{QStringLiteral("SALES"), QStringLiteral("HR")}));
    }

    // The source texts the catalogue keeps name an object, and a trigger's table, as they were
    // named when it was made: renamed in the model (through its text), the object is made under
    // its new name, and a table rebuilt under a new name takes its trigger along.
    void RenamedObjects_data()
    {
        QTest::addColumn<QString>("Object");
        QTest::addColumn<QString>("NewName");
        QTest::addColumn<QString>("Expected");
        // The placeholder becomes the quoted schema and new name.
        QTest::newRow("view") << "SALES.V_RICH" << "V_BIG" << "CREATE OR REPLACE VIEW \"SALES\".\"V_BIG\"\r\nAS\r\nSELECT ID";
        QTest::newRow("procedure") << "SALES.P_TOUCH" << "P_POKE"
                                   << "CREATE OR REPLACE PROCEDURE \"SALES\".\"P_POKE\"(X IN NUMBER) IS";
        QTest::newRow("function") << "SALES.F_TWICE" << "F_DOUBLE"
                                  << "CREATE OR REPLACE FUNCTION \"SALES\".\"F_DOUBLE\"(X NUMBER) RETURN NUMBER IS";
        // A trigger is addressed through its table as table/trigger. Its ON clause keeps the
        // table's name.
        QTest::newRow("trigger") << "SALES.CUSTOMERS/TR_CUST_BI" << "TR_CUST_NEW"
                                 << "CREATE OR REPLACE TRIGGER \"SALES\".\"TR_CUST_NEW\" BEFORE INSERT ON \"CUSTOMERS\"\r\n";
        // Renaming the table rewrites its trigger's ON clause, while the trigger keeps its own
        // name.
        QTest::newRow("table rebuilt with its trigger")
            << "SALES.CUSTOMERS" << "CLIENTS"
            << "CREATE OR REPLACE TRIGGER \"SALES\".\"TR_CUST_BI\" BEFORE INSERT ON \"CLIENTS\"\r\n";
    }
    void RenamedObjects()
    {
        QFETCH(QString, Object);
        QFETCH(QString, NewName);
        QFETCH(QString, Expected);
        TRecordingConnection *recording = nullptr;
        auto driver = RecordedDriver(recording, QStringLiteral("SALES"));
        AnswerCatalogue(*recording);
        QStringList errors;
        const std::unique_ptr<TQVRDataDictionary> model = ReadCanned(*driver, errors);
        QCOMPARE(errors, QStringList());
        TQVRDataDictionary renamed(Dbid);
        // Builds, into renamed, the script that renaming Object to NewName gives.
        const QString script = RenamedObjectScript(*driver->Restructure, *model, renamed, Object, NewName);
        QVERIFY2(script.contains(Expected), qPrintable(script));
    }

    // Each pass can be switched off with "0", and only with "0"; a pass that fails is logged
    // and the others still run.
    void PassesAndFailures()
    {
        TRecordingConnection *recording = nullptr;
        auto driver = RecordedDriver(recording, QStringLiteral("SALES"));
        // Both failing answers are added before AnswerCatalogue, so they are matched before the
        // catalogue's own keys.
        recording->Answer("FROM DBA_TABLES", TRecordedResult::Failing(QStringLiteral("ORA-00942: table or view does not exist")));
        // The added "AND COLS" leaves only the unique-constraint query failing.
        recording->Answer("C.CONSTRAINT_TYPE = 'U' AND COLS", TRecordedResult::Failing(QStringLiteral("ORA-01031")));
        AnswerCatalogue(*recording);
        // "0" switches the index pass off, but "false" leaves the triggers read, since only "0"
        // counts as off.
        driver->Options->SetValue(QStringLiteral("RevEngIndexes"), QStringLiteral("0"));
        driver->Options->SetValue(QStringLiteral("RevEngTriggers"), QStringLiteral("false"));
        driver->Options->SetValue(QStringLiteral("RevEngSequences"), QStringLiteral("0"));
        QStringList errors;
        auto model = ReadCanned(*driver, errors);
        // Errors come in the order the passes run: unique constraints before table options.
        QCOMPARE(errors, (QStringList{QStringLiteral("Error while retrieving unique constraints for tables. ORA-01031"),
                                      QStringLiteral("Error while retrieving table options. ORA-00942: table or view does not exist")}));
        TQVREntity *customers = model->FindEntity(QStringLiteral("SALES.CUSTOMERS"));
        QCOMPARE(customers->Indexes->Count(), 0);
        QCOMPARE(customers->Triggers->Count(), 1);
        // The primary-key pass still runs after the unique pass fails.
        QCOMPARE(customers->PKConstraint->GetName(), QStringLiteral("PK_CUSTOMERS"));
        int sequences = 0;
        for (TQVRNamedObject *object : *model)
            sequences += dynamic_cast<TQVRSequence *>(object) ? 1 : 0;
        QCOMPARE(sequences, 0);
        // A pass switched off sends no query at all.
        for (const TRecordedStatement &statement : std::as_const(recording->Statements))
            QVERIFY2(!statement.SQL.contains(QStringLiteral("ALL_INDEXES")) && !statement.SQL.contains(QStringLiteral("ALL_SEQUENCES")),
                     qPrintable(statement.SQL));
    }

    void SequenceLimits_data()
    {
        QTest::addColumn<QString>("Min");
        QTest::addColumn<QString>("Max");
        QTest::addColumn<QString>("Cache");
        QTest::addColumn<QString>("ExpectedMin");
        QTest::addColumn<QString>("ExpectedMax");
        QTest::addColumn<QString>("ExpectedCache");
        // The 28-digit default maximum is kept as text, exactly.
        QTest::newRow("default maximum of 28 digits") << "1" << "9999999999999999999999999999" << "20" << "1"
                                                      << "9999999999999999999999999999" << "20";
        // Decimal text is reduced to a whole number. "-99999999999999999999.0" loses ".0", and
        // "+00012345678901234567890" loses its sign and leading zeros. A cache of "0" becomes
        // "nocache".
        QTest::newRow("beyond 64 bits, as decimals") << "-99999999999999999999.0" << "+00012345678901234567890" << "0"
                                                     << "-99999999999999999999" << "12345678901234567890" << "nocache";
        // The 64-bit extremes pass unchanged, and an empty cache becomes "nocache".
        QTest::newRow("64-bit edge") << "-9223372036854775808" << "9223372036854775807" << "" << "-9223372036854775808"
                                     << "9223372036854775807" << "nocache";
        // Values that are not whole numbers are left as the catalogue gives them, and a cache of
        // "x" also becomes "nocache".
        QTest::newRow("not a whole number is kept as given") << "1.5" << "1E+28" << "x" << "1.5" << "1E+28" << "nocache";
    }
    void SequenceLimits()
    {
        QFETCH(QString, Min);
        QFETCH(QString, Max);
        QFETCH(QString, Cache);
        QFETCH(QString, ExpectedMin);
        QFETCH(QString, ExpectedMax);
        QFETCH(QString, ExpectedCache);
        TRecordingConnection *recording = nullptr;
        auto driver = RecordedDriver(recording);
        recording->Answer("FROM ALL_SEQUENCES",
                          Rows({"SEQUENCE_OWNER", "SEQUENCE_NAME", "MIN_VALUE", "MAX_VALUE", "INCREMENT_BY", "CYCLE_FLAG",
                                "ORDER_FLAG", "CACHE_SIZE", "LAST_NUMBER"},
                               {{"S", "Q", Min, Max, "5", "n", "y", Cache, "7"},
                                {"S", "TOO_FAR", "1", "2", "1", "N", "N", "0", "99999999999"}}));
        auto model = std::make_unique<TQVRDataDictionary>(Dbid);
        QStringList errors;
        driver->OnLog = [&errors](TQVRLogger *, TProblemSeverity Level, TQVRNamedObject *, const QString &Message) {
            if (Level == psError)
                errors.append(Message);
        };
        // Only the sequence pass runs, without RevEngDatabase or a selection.
        driver->RevEngSequences(model.get());
        auto *sequence = static_cast<TQVRSequence *>(model->FindByQualifiedName(QStringLiteral("S.Q")));
        QVERIFY(sequence);
        QCOMPARE(sequence->MinValue, ExpectedMin);
        QCOMPARE(sequence->MaxValue, ExpectedMax);
        QCOMPARE(sequence->Cache, ExpectedCache);
        QCOMPARE(sequence->Increment, 5);
        QCOMPARE(sequence->Seed, 7);
        // Lower-case flags are read: "n" becomes "nocycle" and "y" becomes "order".
        QCOMPARE(sequence->Cycle, QStringLiteral("nocycle"));
        QCOMPARE(sequence->Order, QStringLiteral("order"));
        // A last number the model cannot hold is an error of that sequence alone.
        QCOMPARE(errors, (QStringList{QStringLiteral("Error while retrieving sequence \"TOO_FAR\".The last number "
                                                     "99999999999 is beyond what the model holds.")}));
    }

    // The schema script makes the tables and columns of the PostgreSQL one, in Oracle's types and
    // within its 30-character names, in statements SQL*Plus runs one by one.
    void SchemaScript()
    {
        const QString script = SourceFile(QStringLiteral("data/schema/repository-oracle.sql"));
        const QString postgres = SourceFile(QStringLiteral("data/schema/repository-postgresql.sql"));
        QVERIFY(!script.isEmpty() && !postgres.isEmpty());
        TRecordingConnection *recording = nullptr;
        auto driver = RecordedDriver(recording);
        // Compares bodies only: comment and blank lines go, lines are trimmed, and every ';' is
        // removed.
        const auto body = [](const QString &Text) {
            QStringList lines;
            for (const QString &line : Text.split(QLatin1Char('\n')))
                if (!line.startsWith(QLatin1String("--")) && !line.trimmed().isEmpty())
                    lines.append(line.trimmed().remove(QLatin1Char(';')));
            return lines.join(QLatin1Char('\n'));
        };
        const QStringList statements = SplitScript(*driver, script);
        // The script must split into eight statements.
        QCOMPARE(statements.size(), 8);
        // Every identifier-like word must fit Oracle's 30 characters.
        for (const QString &statement : statements)
            for (const QString &word : statement.split(QRegularExpression(QStringLiteral("[^A-Za-z0-9_]+"))))
                QVERIFY2(word.size() <= 30, qPrintable(word));
        // Maps the Oracle script back to the PostgreSQL types and names.
        // tvkrepo_projectversions_project has 31 characters, so the Oracle script uses the
        // 27-character tvkrepo_prjversions_project.
        QString mapped = statements.join(QLatin1Char('\n'));
        mapped.replace(QStringLiteral("nvarchar2"), QStringLiteral("varchar"))
            .replace(QStringLiteral("nclob"), QStringLiteral("text"))
            .replace(QStringLiteral("tvkrepo_prjversions_project"), QStringLiteral("tvkrepo_projectversions_project"));
        QCOMPARE(body(mapped), body(postgres));
    }

    // The shared ODBC layer on a real server: PostgreSQL through psqlODBC.
    void OdbcLayerOnPostgreSQL()
    {
        TTestServer server;
        QString missing;
        // The PostgreSQL server comes from the environment; missing says which settings are
        // absent.
        if (!TestServerFromEnvironment(QStringLiteral("postgresql"), server, missing))
            SKIP_OR_FAIL(missing);
        if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QODBC")))
            SKIP_OR_FAIL(QStringLiteral("Qt's ODBC driver is not installed"));
        auto driver = TDBConnection::Create<TOdbcPostgres>();
        driver->SetDBID(QStringLiteral("postgresql9"));
        driver->Params->SetValue(ParamHost, server.Host);
        driver->Params->SetValue(ParamPort, server.Port);
        driver->Params->SetValue(ParamDatabaseName, server.Database);
        driver->Params->SetValue(ParamUserName, server.User);
        driver->Params->SetValue(ParamPassword, server.Password);
        try {
            driver->Connect();
        } catch (const EQVRException &e) {
            // psqlODBC not being registered is reported like the Oracle driver's absence.
            if (e.Message().contains(QStringLiteral("is not installed")))
                SKIP_OR_FAIL(QStringLiteral("psqlODBC is not registered as \"PostgreSQL Unicode\" (odbc-postgresql)"));
            QFAIL(qPrintable(e.Message()));
        }
        QVERIFY(driver->IsConnected());
        // A temporary table lives only in this session and goes with Disconnect.
        driver->ExecSQL(QStringLiteral("CREATE TEMPORARY TABLE odbc_probe (id integer PRIMARY KEY, name varchar(50), "
                                       "note text, data bytea, born date, stamp timestamp, amount numeric(20,4))"));
        // The explicit size of 10 keeps the leading zero byte and everything after it.
        const QByteArray bytes("\x00\x01\xff\xfe'\";\\x", 10);
        // A quote, a ';', braces and non-ASCII characters, all of which must pass through binding
        // unchanged.
        const QString name = QStringLiteral("Zoë's ; {odbc} \u20ac");
        {
            std::unique_ptr<TDBQuery> insert = driver->CreateQuery();
            insert->GetSQL().append(QStringLiteral("INSERT INTO odbc_probe VALUES (:id, :name, :note, :data, :born, :stamp, :amount)"));
            TNativeParams &params = *insert->GetParams();
            params.FindParam(QStringLiteral("id"))->SetValue(1);
            params.FindParam(QStringLiteral("name"))->SetValue(name);
            // Clear binds NULL, which the read-back checks with IsFieldNull.
            params.FindParam(QStringLiteral("note"))->Clear();
            TNativeParam *data = params.FindParam(QStringLiteral("data"));
            // The type is set before the value, so the bytes bind as binary, not as text.
            data->DataType = ftBlob;
            data->SetValue(bytes);
            params.FindParam(QStringLiteral("born"))->SetValue(QDate(1999, 12, 31));
            params.FindParam(QStringLiteral("stamp"))->SetValue(QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58)));
            // Twenty significant digits are more than a double holds, so the amount is bound as
            // text into numeric(20,4).
            params.FindParam(QStringLiteral("amount"))->SetValue(QStringLiteral("1234567890123456.7891"));
            insert->Execute();
            QCOMPARE(insert->RowsAffected(), 1);
        }
        std::unique_ptr<TDBQuery> query = driver->CreateQuery();
        query->GetSQL().append(QStringLiteral("SELECT id, name, note, data, born, stamp, amount FROM odbc_probe WHERE id = :id"));
        query->GetParams()->FindParam(QStringLiteral("id"))->SetValue(1);
        query->Open();
        QVERIFY(!query->Eof());
        QCOMPARE(query->GetFieldAsStringByName(QStringLiteral("name")), name);
        QVERIFY(query->IsFieldNull(query->FieldByName(QStringLiteral("note"))));
        QCOMPARE(query->GetFieldValue(query->FieldByName(QStringLiteral("data"))).toByteArray(), bytes);
        QCOMPARE(query->GetFieldAsStringByName(QStringLiteral("born")), QStringLiteral("1999-12-31"));
        QCOMPARE(query->GetFieldAsStringByName(QStringLiteral("stamp")), QStringLiteral("2024-02-29 23:59:58"));
        QCOMPARE(query->GetFieldAsStringByName(QStringLiteral("amount")), QStringLiteral("1234567890123456.7891"));
        query->Close();

        // A failing statement raises the server's words and leaves the connection usable.
        try {
            // Id 1 is taken, so the server refuses the row.
            driver->ExecSQL(QStringLiteral("INSERT INTO odbc_probe (id) VALUES (1)"));
            QFAIL("a duplicate key was taken");
        } catch (const EQVRException &e) {
            QVERIFY2(e.Message().contains(QStringLiteral("duplicate key")), qPrintable(e.Message()));
        }
        // A statement after the failure proves the connection is still usable; the count shows the
        // refused row was not added.
        driver->OpenSQL(QStringLiteral("SELECT count(*) AS n FROM odbc_probe"));
        QCOMPARE(driver->Query->GetFieldAsStringByName(QStringLiteral("n")), QStringLiteral("1"));
        driver->Disconnect();
        QVERIFY(!driver->IsConnected());

        // A wrong password: the server's refusal, without the password or the connection string.
        const QString wrong = QStringLiteral("Wr0ng;Pa55}=");
        driver->Params->SetValue(ParamPassword, wrong);
        try {
            driver->Connect();
            QFAIL("logged on with a wrong password");
        } catch (const EQVRException &e) {
            QVERIFY2(e.Message().contains(QStringLiteral("password authentication failed")), qPrintable(e.Message()));
            QVERIFY2(!e.Message().contains(QStringLiteral("Pa55")) && !e.Message().contains(QStringLiteral("PWD")),
                     qPrintable(e.Message()));
        }
        QVERIFY(!driver->IsConnected());
    }

    // Against a real Oracle database when one is given.
    void LiveServer()
    {
        const QString tns = qEnvironmentVariable("CORVANTHE_ORACLE_TNSNAME");
        const QString host = qEnvironmentVariable("CORVANTHE_ORACLE_HOST");
        // Either the TNS name or the host is enough to run; the remaining values may be empty.
        if (tns.isEmpty() && host.isEmpty())
            QSKIP("no Oracle database given in CORVANTHE_ORACLE_TNSNAME or CORVANTHE_ORACLE_HOST");
        auto driver = TDBConnection::Create<TOracleConnection>();
        driver->SetDBID(Dbid);
        // A TNS name, when given, chooses TNS mode; otherwise the host is used directly.
        driver->Params->SetValue(TOracleConnection::ParamConnectionType,
                                 tns.isEmpty() ? QStringLiteral("Direct") : QStringLiteral("Tns name"));
        driver->Params->SetValue(ParamTNSName, tns);
        driver->Params->SetValue(ParamHost, host);
        // An empty port falls back to 1521, as ConnectionString's rows show.
        driver->Params->SetValue(ParamPort, qEnvironmentVariable("CORVANTHE_ORACLE_PORT"));
        driver->Params->SetValue(ParamDatabaseName, qEnvironmentVariable("CORVANTHE_ORACLE_SERVICE"));
        driver->Params->SetValue(ParamUserName, qEnvironmentVariable("CORVANTHE_ORACLE_USER"));
        driver->Params->SetValue(ParamPassword, qEnvironmentVariable("CORVANTHE_ORACLE_PASSWORD"));
        driver->Params->SetValue(ParamSchemaName, qEnvironmentVariable("CORVANTHE_ORACLE_SCHEMA"));
        driver->Connect();
        QVERIFY(driver->IsConnected());
        QStringList tables;
        driver->GetTableNames(tables, false);
        // Every table the user can list is read.
        driver->SelectedObjects = tables;
        QStringList errors;
        driver->OnLog = [&errors](TQVRLogger *, TProblemSeverity Level, TQVRNamedObject *, const QString &Message) {
            if (Level == psError)
                errors.append(Message);
        };
        auto model = std::make_unique<TQVRDataDictionary>(Dbid);
        driver->RevEngDatabase(model.get());
        // A user without access to DBA_TABLES reads no table options and everything else.
        errors.removeIf([](const QString &Error) { return Error.startsWith(QStringLiteral("Error while retrieving table options.")); });
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));
        driver->Disconnect();
        // A wrong password must give the logon help, unlike a driver that is not installed, and
        // must not show the password.
        driver->Params->SetValue(ParamPassword, QStringLiteral("Wrong-Pa55word"));
        try {
            driver->Connect();
            QFAIL("connected with a wrong password");
        } catch (const EQVRException &e) {
            QVERIFY(!e.Message().contains(QStringLiteral("Wrong-Pa55word")));
            QVERIFY(e.Message().contains(QStringLiteral("Common mistakes:")));
        }
        QVERIFY(!driver->IsConnected());
    }
};

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestOracle)
#include "tst_oracle.moc"
