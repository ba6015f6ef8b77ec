// The test support pieces that every driver's tests stand on: the registry of test engines, fresh
// databases on each engine, and the model comparer.

#include <QCoreApplication>
#include <QProcess>
#include <QSqlDatabase>
#include <QTest>
#include <QVariantMap>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <list>
#include <map>

#include "FreshDatabase.h"
#include "ModelComparer.h"
#include "zDBQuery.h"
#include "zTargetDatabases.h"

namespace {

// Whether the engine's catalogue (for a server database) or the file system still holds it.
bool DatabaseExists(const TTestEngine &Engine, const QString &Name)
{
    // For any engine that is not a server database, the name is a file path and existence is just
    // whether that file is there. Only server databases ask the server's catalogue.
    if (Engine.Kind != TTestEngineKind::ServerDatabase)
        return QFileInfo::exists(Name);
    // When the environment describes no server for the driver, this returns false, so the database
    // counts as absent rather than as an error.
    TTestServer server;
    QString missing;
    if (!TestServerFromEnvironment(Engine.DriverId, server, missing))
        return false;
    // The admin session connects with the engine's own settings to the server read from the
    // environment; it is not a connection to the named database.
    freshdatabase::TAdminSession session(Engine, server);
    // ListSQL carries a %1 placeholder that takes the name; the first column of every result row
    // is collected.
    const QStringList names = session.Column(Engine.ListSQL.arg(Name));
    // A catalogue error is only logged. The answer then comes from whatever rows came back,
    // usually none, which reads as "gone".
    if (!session.Error().isEmpty())
        qWarning("%s", qPrintable(session.Error()));
    // An exact, case-sensitive match against the listed names.
    return names.contains(Name);
}

// The rows of a SELECT, each as its fields' texts joined by "|".
QStringList Rows(TDBConnection &Connection, const QString &SQL)
{
    // Each call makes its own query on the connection, so results from earlier calls are never
    // reused.
    std::unique_ptr<TDBQuery> query = Connection.CreateQuery();
    query->GetSQL().append(SQL);
    query->Open();
    QStringList rows;
    // Rows are walked from First until Eof. A SELECT with no rows gives an empty list. A row (1,
    // "one") becomes "1|one", so a field holding "|" could not be told apart from a field
    // boundary.
    for (query->First(); !query->Eof(); query->Next()) {
        QStringList fields;
        for (int i = 0; i < query->Fields().size(); ++i)
            fields.append(query->GetFieldAsString(i));
        rows.append(fields.join(u'|'));
    }
    return rows;
}

// Runs a statement that returns no rows, binding each entry of Values to the parameter of that
// name. With the default empty map nothing is bound.
void Run(TDBConnection &Connection, const QString &SQL, const QVariantMap &Values = {})
{
    std::unique_ptr<TDBQuery> query = Connection.CreateQuery();
    query->GetSQL().append(SQL);
    // QVariantMap iterates in key order, so parameters are bound alphabetically, not in the order
    // the caller wrote them.
    for (auto it = Values.cbegin(); it != Values.cend(); ++it)
        query->SetParamByName(it.key(), it.value());
    query->Execute();
}

// A child run of this program: makes a fresh database on every engine, prints "FRESH <driver id>
// <name>" (or "MISSING <driver id> <reason>") for each, and then ends the way its mode says:
// "failure" (a failed check), "exception" (an exception out of the test function) or "crash".
class TFreshChild : public QObject
{
    Q_OBJECT

public:
    // The mode is taken by value and moved in. It is one of "failure", "exception" or "crash"; any
    // other text behaves like "failure".
    explicit TFreshChild(QString Mode) : FMode(std::move(Mode)) {}

private slots:
    // The only test function of the child, so qExec runs it once and then returns its result as
    // the child's exit code.
    void EndWhileDatabasesLive()
    {
        // A std::list keeps every element in place as more are added, so the reference taken from
        // emplace_back stays valid. All databases stay alive until the function is left, by return
        // or unwinding.
        std::list<TFreshDatabase> databases;
        for (const TTestEngine &engine : TestEngines()) {
            // Each engine's fresh database is made from its driver id. When the engine is
            // unavailable the object still exists, but IsReady is false and Missing tells why.
            const TFreshDatabase &db = databases.emplace_back(engine.DriverId);
            const QString line = db.IsReady() ? QStringLiteral("FRESH %1 %2\n").arg(engine.DriverId, db.Name())
                                              : QStringLiteral("MISSING %1 %2\n").arg(engine.DriverId, db.Missing());
            // Written straight to stdout with stdio, not through Qt's message handler, so the
            // parent can read the lines even with -silent.
            std::fputs(line.toUtf8().constData(), stdout);
        }
        // The flush must come before abort, which ends the process without flushing stdio buffers;
        // otherwise the parent could see no lines in crash mode.
        std::fflush(stdout);
        // abort skips every destructor, so the fresh databases are left on their engines; this is
        // the case the parent expects to find left behind.
        if (FMode == QLatin1String("crash"))
            std::abort();
        // The exception leaves the test function, and the list's destructor removes the databases
        // while the stack unwinds.
        if (FMode == QLatin1String("exception"))
            throw EQVRException(QStringLiteral("planted exception"));
        // QFAIL returns from the function, so the list is destroyed normally and the databases are
        // removed before the child reports failure.
        QFAIL("planted failure");
    }

private:
    const QString FMode;
};

// The model every comparer test starts from: two tables in a schema with keys, constraints,
// indexes, a trigger and a foreign key, and a domain, a sequence, a view and a procedure.
std::unique_ptr<TQVRDataDictionary> SampleModel()
{
    // The shipped PostgreSQL definition is loaded before a dictionary with that DBMS id is made
    // from it.
    UseShippedDefinition(QStringLiteral("postgresql9"));
    auto D = std::make_unique<TQVRDataDictionary>(QStringLiteral("postgresql9"));
    // Adds a top-level object of the given class and puts it in schema "app". Object, Table and
    // Column below find objects only by "app."-qualified names.
    const auto add = [&D](TQVRNamedObjectClass Class, const QString &Name) {
        auto *O = static_cast<TQVRDatabaseObject *>(D->AddObject(Class, true));
        O->SetName(Name);
        O->SchemaName = QStringLiteral("app");
        return O;
    };
    // Adds a column to a table. The length is set only when one is given, so INTEGER, BIGINT and
    // TEXT columns keep an empty length.
    const auto column = [](TQVREntity *E, const QString &Name, const QString &Type, const QString &Length = QString()) {
        auto *A = static_cast<TQVRAttribute *>(E->AddChild(&TQVRAttribute::ClassInfo, true));
        A->SetName(Name);
        A->DataType->SetDataType(Type);
        if (!Length.isEmpty())
            A->DataType->SetLength(Length);
        return A;
    };

    // NUMERIC(12,2) with default 0 and a check. The "column domain" mutation expects a column that
    // takes this domain to show that default and check as its own.
    auto *money = static_cast<TQVRDomain *>(add(&TQVRDomain::ClassInfo, QStringLiteral("d_money")));
    money->DataType->SetDataType(QStringLiteral("NUMERIC"));
    money->DataType->SetLength(QStringLiteral("12"));
    money->DataType->SetPrecision(2);
    money->SetDefaultValue(QStringLiteral("0"));
    money->SetCheck(QStringLiteral("VALUE >= 0"));

    // Seed, maximum and cache are set; the increment is left as it comes. The "sequence values"
    // row expects "1" as its value.
    auto *sequence = static_cast<TQVRSequence *>(add(&TQVRSequence::ClassInfo, QStringLiteral("seq_orders")));
    sequence->Seed = 100;
    sequence->MaxValue = QStringLiteral("999999");
    sequence->Cache = QStringLiteral("10");

    // The comment "who orders" is what the "table comment" row expects as the first model's value.
    auto *customers = static_cast<TQVREntity *>(add(&TQVREntity::ClassInfo, QStringLiteral("customers")));
    customers->Comment = QStringLiteral("who orders");
    TQVRAttribute *customerId = column(customers, QStringLiteral("id"), QStringLiteral("INTEGER"));
    customerId->SetNotNull(true);
    column(customers, QStringLiteral("name"), QStringLiteral("VARCHAR"), QStringLiteral("80"))->SetNotNull(true);
    column(customers, QStringLiteral("email"), QStringLiteral("VARCHAR"), QStringLiteral("120"))->Comment =
        QStringLiteral("contact");
    // Primary key on id only. The "primary key columns" row adds customer_id, giving
    // "id,customer_id".
    customers->PKConstraint->SetNameTemplate(QStringLiteral("customers_pkey"));
    customers->PKConstraint->AttributeIDs.AddAttribute(customerId);
    // A unique constraint on email, looked up by name because the helper's return value for it was
    // not kept.
    TQVRConstraint *unique = customers->AddConstraint(ctUnique, clTableConstraint);
    unique->SetNameTemplate(QStringLiteral("customers_email_key"));
    unique->AttributeIDs.AddAttribute(static_cast<TQVRAttribute *>(customers->Attributes->FindByName(QStringLiteral("email"))));
    TQVRConstraint *check = customers->AddConstraint(ctCheck, clTableConstraint);
    check->SetNameTemplate(QStringLiteral("ck_name"));
    check->Value = QStringLiteral("length(name) > 0");

    // The orders columns are added in the order id, customer_id, qty, total, status, note. The
    // "column order" row depends on exactly this order.
    auto *orders = static_cast<TQVREntity *>(add(&TQVREntity::ClassInfo, QStringLiteral("orders")));
    TQVRAttribute *orderId = column(orders, QStringLiteral("id"), QStringLiteral("BIGINT"));
    orderId->SetNotNull(true);
    TQVRAttribute *orderCustomer = column(orders, QStringLiteral("customer_id"), QStringLiteral("INTEGER"));
    orderCustomer->SetNotNull(true);
    TQVRAttribute *qty = column(orders, QStringLiteral("qty"), QStringLiteral("INTEGER"));
    qty->SetDefaultValue(QStringLiteral("1"));
    qty->CheckConstraint->Value = QStringLiteral("qty > 0");
    TQVRAttribute *total = column(orders, QStringLiteral("total"), QStringLiteral("NUMERIC"), QStringLiteral("12"));
    total->DataType->SetPrecision(2);
    column(orders, QStringLiteral("status"), QStringLiteral("VARCHAR"), QStringLiteral("10"))
        ->SetDefaultValue(QStringLiteral("'new'"));
    column(orders, QStringLiteral("note"), QStringLiteral("TEXT"));
    orders->PKConstraint->SetNameTemplate(QStringLiteral("orders_pkey"));
    orders->PKConstraint->AttributeIDs.AddAttribute(orderId);
    // A unique index on customer_id, then id descending. The comparer writes its columns as
    // "customer_id,id DESC".
    auto *index = static_cast<TQVRIndex *>(orders->AddChild(&TQVRIndex::ClassInfo, true));
    index->SetNameTemplate(QStringLiteral("ix_orders_customer"));
    index->IndexType = QStringLiteral("UNIQUE");
    index->AddColumn(orderCustomer);
    index->AddColumn(orderId)->SortOption = QStringLiteral("DESC");
    // An index column with no attribute and only an expression text. This is the one expression
    // index, used by the "index expression" and "index missing" rows.
    auto *expression = static_cast<TQVRIndex *>(orders->AddChild(&TQVRIndex::ClassInfo, true));
    expression->SetNameTemplate(QStringLiteral("ix_orders_status"));
    expression->AddColumn(nullptr, QStringLiteral("lower(status)"));
    // The trigger's code names app.stamp, the procedure added below, and app.orders by their
    // qualified names.
    auto *trigger = static_cast<TQVRTrigger *>(orders->AddChild(&TQVRTrigger::ClassInfo, true));
    trigger->SetName(QStringLiteral("trg_orders_stamp"));
    trigger->Code = QStringLiteral("BEFORE INSERT ON app.orders FOR EACH ROW EXECUTE FUNCTION app.stamp()");

    // The relationship is added straight to the dictionary, not through add, so it gets no schema
    // name of its own.
    auto *relationship = static_cast<TQVRRelationship *>(D->AddObject(&TQVRRelationship::ClassInfo, true));
    relationship->SetParentObjectID(customers->ID);
    relationship->SetChildObjectID(orders->ID);
    relationship->SetNameTemplate(QStringLiteral("fk_orders_customer"));
    relationship->FKConstraint->SetNameTemplate(QStringLiteral("fk_orders_customer"));
    relationship->UpdateRule = riaCascade;
    relationship->DeleteRule = riaRestrict;
    // The pair joins customers.id as the parent key to orders.customer_id as the child column. The
    // "foreign key parent columns" mutation changes the key side to email.
    relationship->AddPair(customerId->ID, orderCustomer->ID);

    // The view's code is the baseline text for the "view code" and "view code whitespace" rows.
    static_cast<TQVRView *>(add(&TQVRView::ClassInfo, QStringLiteral("v_open_orders")))->Code =
        QStringLiteral("SELECT id, qty FROM app.orders WHERE status = 'new'");
    static_cast<TQVRProcedure *>(add(&TQVRProcedure::ClassInfo, QStringLiteral("stamp")))->Code =
        QStringLiteral("BEGIN NEW.qty := coalesce(NEW.qty, 1); RETURN NEW; END;");
    return D;
}

// A second model read from the first one's tag text.
std::unique_ptr<TQVRDataDictionary> CopyOf(const TQVRDataDictionary &D)
{
    // The copy is loaded from the original's saved XML under the same DBMS id. Any property the
    // XML does not carry would show up as a difference in ComparerSeesNoDifferenceInACopy.
    auto copy = std::make_unique<TQVRDataDictionary>(D.GetDBMSID());
    copy->LoadModelFromXML(D.SaveModelToXML());
    return copy;
}

// Finds a top-level object by "app."-qualified name. The cast is unchecked, so T must match the
// object's real class; a missing name gives nullptr.
template <class T = TQVRDatabaseObject>
T *Object(const TQVRDataDictionary &D, const QString &Name)
{
    return static_cast<T *>(D.FindByQualifiedName(QStringLiteral("app.") + Name));
}

// Shorthand for a table lookup in schema "app".
TQVREntity *Table(const TQVRDataDictionary &D, const QString &Name)
{
    return Object<TQVREntity>(D, Name);
}

// The table must exist, since its attributes are used without a check. The column name is matched
// by FindByName.
TQVRAttribute *Column(const TQVRDataDictionary &D, const QString &Table, const QString &Name)
{
    return static_cast<TQVRAttribute *>(::Table(D, Table)->Attributes->FindByName(Name));
}

// A linear scan for the first child whose name equals Name exactly. It gives nullptr when none
// matches, and the cast to T is unchecked.
template <class T>
T *Child(const TQVRDatabaseObjectsList &List, const QString &Name)
{
    for (TQVRNamedObject *O : List)
        if (O->GetName() == Name)
            return static_cast<T *>(O);
    return nullptr;
}

// The first relationship in the dictionary; the sample model has exactly one.
TQVRRelationship *ForeignKey(const TQVRDataDictionary &D)
{
    return static_cast<TQVRRelationship *>(D.FindFirstOfClass(&TQVRRelationship::ClassInfo));
}

using TMutation = std::function<void(TQVRDataDictionary &D)>;

// The changes the comparer must find, by name.
const std::map<QString, TMutation> &Mutations()
{
    // Built once, at the first call. The keys must equal the row names in
    // ComparerFindsEveryPlantedDifference_data and ComparerOptions_data, because at() throws for
    // an unknown key. Each lambda changes only the dictionary it is given, which is always a copy.
    static const std::map<QString, TMutation> mutations = {
        {"column type", [](auto &D) { Column(D, "orders", "qty")->DataType->SetDataType("BIGINT"); }},
        {"column length", [](auto &D) { Column(D, "customers", "name")->DataType->SetLength("100"); }},
        {"column scale", [](auto &D) { Column(D, "orders", "total")->DataType->SetPrecision(3); }},
        {"column nullability", [](auto &D) { Column(D, "customers", "email")->SetNotNull(true); }},
        {"column default", [](auto &D) { Column(D, "orders", "qty")->SetDefaultValue("2"); }},
        {"column check", [](auto &D) { Column(D, "orders", "qty")->CheckConstraint->Value = "qty >= 0"; }},
        {"column autonumber",
         [](auto &D) {
             // Autonumber and seed are set together. The expected report also lists an increment
             // of "1" on the changed side that this lambda does not set.
             TQVRDataType *T = Column(D, "orders", "id")->DataType.get();
             T->SetAutoNumber(true);
             T->SetSeed(5);
         }},
        {"column comment", [](auto &D) { Column(D, "customers", "email")->Comment = "mail"; }},
        {"column domain", [](auto &D) { Column(D, "orders", "total")->SetDomainID(Object(D, "d_money")->ID); }},
        {"column character set", [](auto &D) { Column(D, "customers", "name")->DataType->SetCharacterSet("LATIN1"); }},
        {"column name case", [](auto &D) { Column(D, "customers", "name")->SetName("Name"); }},
        {"column missing", [](auto &D) { Table(D, "orders")->Attributes->DeleteObject(Column(D, "orders", "note")); }},
        {"column added", [](auto &D) { Table(D, "orders")->AddChild(&TQVRAttribute::ClassInfo, true)->SetName("extra"); }},
        {"column order", [](auto &D) { Table(D, "orders")->Attributes->Move(4, 2); }},
        {"table comment", [](auto &D) { Table(D, "customers")->Comment = "buyers"; }},
        {"table added",
         [](auto &D) {
             // Added without the add helper, so schema and name are set by hand. The table has no
             // columns.
             auto *E = static_cast<TQVREntity *>(D.AddObject(&TQVREntity::ClassInfo, true));
             E->SetName("audit");
             E->SchemaName = "app";
         }},
        // The foreign key's column stays, as a catalogue would show it.
        {"table missing",
         [](auto &D) {
             // The flag is set before the delete, which is where it matters. The expected report
             // then has only the table and the foreign key as "only in the first model", with no
             // line for orders.customer_id.
             D.SkipPairCleanup = true;
             // Deleting customers takes its columns, keys and constraints with it.
             D.DeleteObject(Table(D, "customers"));
         }},
        {"primary key columns", [](auto &D) { Table(D, "orders")->PKConstraint->AttributeIDs.AddAttribute(Column(D, "orders", "customer_id")); }},
        {"primary key name", [](auto &D) { Table(D, "orders")->PKConstraint->SetNameTemplate("pk_orders"); }},
        {"primary key generated name", [](auto &D) { Table(D, "orders")->PKConstraint->SetNameTemplate("RDB$PRIMARY7"); }},
        {"primary key missing", [](auto &D) { Table(D, "orders")->PKConstraint->AttributeIDs.Clear(); }},
        {"unique columns",
         [](auto &D) {
             // Appends name after email, so the unique columns read "email,name".
             Child<TQVRConstraint>(*Table(D, "customers")->Constraints, "customers_email_key")
                 ->AttributeIDs.AddAttribute(Column(D, "customers", "name"));
         }},
        {"unique generated name",
         [](auto &D) { Child<TQVRConstraint>(*Table(D, "customers")->Constraints, "customers_email_key")->SetNameTemplate("CONSTRAINT_3"); }},
        {"check expression",
         [](auto &D) { Child<TQVRConstraint>(*Table(D, "customers")->Constraints, "ck_name")->Value = "length(name) > 1"; }},
        {"check missing",
         [](auto &D) {
             // The constraint is found and deleted through the same Constraints list that holds
             // it.
             TQVREntity *E = Table(D, "customers");
             E->Constraints->DeleteObject(Child<TQVRConstraint>(*E->Constraints, "ck_name"));
         }},
        {"index column order",
         [](auto &D) { Child<TQVRIndex>(*Table(D, "orders")->Indexes, "ix_orders_customer")->Column(1)->SortOption.clear(); }},
        {"index type", [](auto &D) { Child<TQVRIndex>(*Table(D, "orders")->Indexes, "ix_orders_customer")->IndexType.clear(); }},
        {"index expression",
         [](auto &D) { Child<TQVRIndex>(*Table(D, "orders")->Indexes, "ix_orders_status")->Column(0)->Expression = "upper(status)"; }},
        {"index missing",
         [](auto &D) {
             // Only the expression index goes; ix_orders_customer stays, so the report names
             // exactly one index.
             TQVREntity *E = Table(D, "orders");
             E->Indexes->DeleteObject(Child<TQVRIndex>(*E->Indexes, "ix_orders_status"));
         }},
        {"trigger code",
         [](auto &D) { Child<TQVRTrigger>(*Table(D, "orders")->Triggers, "trg_orders_stamp")->Code.replace("INSERT", "UPDATE"); }},
        {"trigger missing",
         [](auto &D) {
             // The table keeps no trigger, so the report has one "only in the first model" line
             // for it.
             TQVREntity *E = Table(D, "orders");
             E->Triggers->DeleteObject(Child<TQVRTrigger>(*E->Triggers, "trg_orders_stamp"));
         }},
        {"foreign key delete rule", [](auto &D) { ForeignKey(D)->DeleteRule = riaCascade; }},
        {"foreign key update rule", [](auto &D) { ForeignKey(D)->UpdateRule = riaNone; }},
        {"foreign key parent columns",
         [](auto &D) { ForeignKey(D)->Pair(0)->KeyID = Column(D, "customers", "email")->ID; }},
        {"foreign key missing",
         [](auto &D) {
             // The same flag as for "table missing", set before the delete. The expected report is
             // only the foreign key line, with no column change.
             D.SkipPairCleanup = true;
             D.DeleteObject(ForeignKey(D));
         }},
        {"view code", [](auto &D) { Object<TQVRView>(D, "v_open_orders")->Code += " AND qty > 1"; }},
        {"view code whitespace",
         [](auto &D) { Object<TQVRView>(D, "v_open_orders")->Code = "SELECT id, qty\r\n  FROM app.orders\tWHERE status = 'new' "; }},
        {"view missing", [](auto &D) { D.DeleteObject(Object(D, "v_open_orders")); }},
        {"procedure code", [](auto &D) { Object<TQVRProcedure>(D, "stamp")->Code = "BEGIN RETURN NEW; END;"; }},
        {"sequence values",
         [](auto &D) {
             // Two properties change at once, and the report is expected to list increment before
             // maximum.
             auto *S = Object<TQVRSequence>(D, "seq_orders");
             S->Increment = 2;
             // An empty maximum is reported as "" on the changed side.
             S->MaxValue.clear();
         }},
        {"domain type", [](auto &D) { Object<TQVRDomain>(D, "d_money")->DataType->SetLength("14"); }},
        {"domain check", [](auto &D) { Object<TQVRDomain>(D, "d_money")->SetCheck("VALUE > 0"); }},
        {"schema",
         [](auto &D) {
             // Every object that is a database object moves to "public"; others, skipped by the
             // dynamic_cast, keep whatever they had. The IgnoreSchemas option must hide the whole
             // change.
             for (TQVRNamedObject *O : D)
                 if (auto *DO = dynamic_cast<TQVRDatabaseObject *>(O))
                     DO->SchemaName = "public";
         }},
    };
    // The same map is returned on every call.
    return mutations;
}

} // namespace

// The data-driven slots pair by name with their _data functions. EngineRows and FreshDatabase get
// one row per test engine from AddTestEngineRows.
class TestTestSupport : public QObject
{
    Q_OBJECT

private slots:
    // One row per engine, named by driver id, which EngineRows and FreshDatabase fetch as
    // driverId.
    void EngineRows_data() { AddTestEngineRows(); }
    void EngineRows();
    void FreshDatabase_data() { AddTestEngineRows(); }
    void FreshDatabase();
    void FreshDatabasesOfAFailedTestGo_data();
    void FreshDatabasesOfAFailedTestGo();
    void LeftoverNames_data();
    void LeftoverNames();
    void ComparerSeesNoDifferenceInACopy();
    void ComparerFindsEveryPlantedDifference_data();
    void ComparerFindsEveryPlantedDifference();
    void ComparerOptions_data();
    void ComparerOptions();
};

// Every row names a shipped definition of its driver, a driver the factory makes, a Qt SQL driver
// that is installed and a repository schema script; the server rows and only they have a prefix.
void TestTestSupport::EngineRows()
{
    // The row's driver id must find an engine whose own id is that same text.
    QFETCH(QString, driverId);
    const TTestEngine *engine = FindTestEngine(driverId);
    QVERIFY(engine);
    QCOMPARE(engine->DriverId, driverId);
    // Each alias must resolve to the very same engine object, not to an equal copy.
    for (const QString &alias : engine->Aliases)
        QCOMPARE(FindTestEngine(alias), engine);
    // The shipped definition must be loaded before its driver name can be asked for.
    UseShippedDefinition(engine->DBID);
    QCOMPARE(GetDBMSDriverName(engine->DBID), driverId);
    QVERIFY(CreateDBConnection(driverId));
    QVERIFY2(QSqlDatabase::isDriverAvailable(engine->QtDriver), qPrintable(engine->QtDriver));
    // The schema script path is built from CORVANTHE_SOURCE_DIR, which must point at the source
    // tree for this check to pass.
    QVERIFY(QFileInfo::exists(qEnvironmentVariable("CORVANTHE_SOURCE_DIR") + QStringLiteral("/data/schema/repository-")
                              + engine->SchemaSystem + QStringLiteral(".sql")));
    // Both server kinds count as having a server; every other kind must not.
    const bool server = engine->Kind == TTestEngineKind::ServerDatabase || engine->Kind == TTestEngineKind::ServerFile;
    QCOMPARE(engine->HasServer(), server);
    QCOMPARE(TestServerPrefix(driverId), engine->ServerPrefix);
    // Only server databases carry list and drop statements, matching DatabaseExists, which uses
    // ListSQL only for that kind.
    QCOMPARE(engine->ListSQL.isEmpty(), engine->Kind != TTestEngineKind::ServerDatabase);
    QCOMPARE(engine->DropSQL.isEmpty(), engine->Kind != TTestEngineKind::ServerDatabase);
}

// Made, used through the driver, removed; two at once never share a name.
void TestTestSupport::FreshDatabase()
{
    // The engine is looked up again here because DatabaseExists needs it after db is gone.
    QFETCH(QString, driverId);
    const TTestEngine *engine = FindTestEngine(driverId);
    // Declared outside the block so the name survives db's destruction and can be checked at the
    // end.
    QString name;
    {
        FRESH_DATABASE(db, driverId);
        name = db.Name();
        // Fresh names carry this prefix, which IsLeftover in LeftoverNames also depends on.
        QVERIFY(name.contains(QStringLiteral("corvanthe_fresh_")));
        QVERIFY(DatabaseExists(*engine, name));
        {
            // A second fresh database on the same engine while the first still lives. It must get
            // its own name and exist on its own.
            FRESH_DATABASE(other, driverId);
            QVERIFY(other.Name() != name);
            QVERIFY(DatabaseExists(*engine, other.Name()));
        }
        // Connects through the project's driver, not through Qt SQL directly. The connection's
        // DBID must equal the fresh database's.
        std::unique_ptr<TDBConnection> connection = db.Connect();
        QCOMPARE(connection->DBID, db.DBID());
        // The table is created inside the fresh database, so nothing of it outlives the test.
        Run(*connection, QStringLiteral("create table fresh_rows (id integer not null, label varchar(20))"));
        // Row 2 goes in before row 1, so the sorted result shows that ORDER BY ran rather than
        // insertion order.
        Run(*connection, QStringLiteral("insert into fresh_rows (id, label) values (:id, :label)"),
            {{"id", 2}, {"label", QStringLiteral("two")}});
        Run(*connection, QStringLiteral("insert into fresh_rows (id, label) values (:id, :label)"),
            {{"id", 1}, {"label", QStringLiteral("one")}});
        QCOMPARE(Rows(*connection, QStringLiteral("select id, label from fresh_rows order by id")),
                 (QStringList{QStringLiteral("1|one"), QStringLiteral("2|two")}));
        // The connection is closed while db still lives; db itself goes at the closing brace just
        // below.
        connection->Disconnect();
    }
    // After db's scope has ended, its database must be gone from the catalogue or file system.
    QVERIFY2(!DatabaseExists(*engine, name), qPrintable(name));
}

// Each row runs a child in one mode. Only the crash row expects its databases to outlive the
// child.
void TestTestSupport::FreshDatabasesOfAFailedTestGo_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("leftBehind");
    QTest::newRow("failure") << "failure" << false;
    QTest::newRow("exception") << "exception" << false;
    // A crash unwinds nothing: the next fresh database of the engine clears what it left.
    QTest::newRow("crash") << "crash" << true;
}

// The parent side of TFreshChild: it runs the child, reads its lines and checks what each engine
// still holds.
void TestTestSupport::FreshDatabasesOfAFailedTestGo()
{
    QFETCH(QString, mode);
    QFETCH(bool, leftBehind);
    QProcess child;
    // Runs this same executable. main switches to the child only when it gets exactly
    // "-freshchild" and a mode.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("-freshchild"), mode});
    // Two minutes for the child to make and report a database on every engine.
    QVERIFY(child.waitForFinished(120000));
    // "failure" and "exception" end with a nonzero exit code from qExec, and "crash" ends by abort
    // as a crash exit.
    QVERIFY(child.exitStatus() == QProcess::CrashExit || child.exitCode() != 0);
    // The trailing newline leaves an empty last entry; the size check below skips it along with
    // any other short line.
    const QStringList lines = QString::fromUtf8(child.readAllStandardOutput()).split(u'\n');
    QList<std::pair<const TTestEngine *, QString>> made;
    QStringList missing;
    for (const QString &line : lines) {
        // A name or a reason may hold spaces, so everything after the driver id is joined again
        // below.
        const QStringList fields = line.split(u' ');
        if (fields.size() < 3)
            continue;
        // An unknown driver id gives nullptr, which the MISSING check and QVERIFY reject.
        const TTestEngine *engine = FindTestEngine(fields[1]);
        if (fields[0] == QLatin1String("MISSING")) {
            // Only engines with a server may be missing; a MISSING line for any other engine fails
            // here.
            QVERIFY2(engine && engine->HasServer(), qPrintable(line)); // the local engine and SQLite are always there
            missing << line;
        }
        // MISSING lines stop here, so only FRESH lines reach the existence checks.
        if (fields[0] != QLatin1String("FRESH"))
            continue;
        QVERIFY(engine);
        // The name is the third field onward, rejoined with single spaces.
        made.append({engine, fields.mid(2).join(u' ')});
        // What a crash leaves may already be gone: another test program's fresh database of the
        // engine clears it as soon as the crashed program has ended.
        if (!leftBehind)
            QVERIFY2(!DatabaseExists(*engine, made.last().second), qPrintable(line));
    }
    // Every engine must have printed exactly one line, FRESH or MISSING; a lost line shows up
    // here.
    QCOMPARE(made.size() + missing.size(), TestEngines().size());
    // The next fresh database of each engine clears what the crash left.
    for (const auto &[engine, name] : std::as_const(made)) {
        if (!leftBehind)
            break;
        // Making one fresh database on the engine is what clears what a crashed process left. The
        // old name must then be gone.
        FRESH_DATABASE(next, engine->DriverId);
        QVERIFY2(!DatabaseExists(*engine, name), qPrintable(name));
    }
    // Engines whose server was not configured are reported together after every other check has
    // run.
    if (!missing.isEmpty())
        SKIP_OR_FAIL(missing.join(u'\n'));
}

// Each row is a name and whether IsLeftover must call it a leftover of some earlier run.
void TestTestSupport::LeftoverNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("leftover");
    // This process's own prefix, built from its real process id.
    const QString own = QStringLiteral("corvanthe_fresh_%1_").arg(getpid());
    // No process has an id above the largest the kernel hands out (2^22).
    QTest::newRow("process gone") << "corvanthe_fresh_999999999_1" << true;
    // File engines' names with a ".db" suffix, and its journal file, count the same way.
    QTest::newRow("process gone, a file") << "corvanthe_fresh_999999999_12.db" << true;
    QTest::newRow("process gone, a journal") << "corvanthe_fresh_999999999_12.db-journal" << true;
    // Process 1 is always running on Unix, so its databases are not leftovers.
    QTest::newRow("process alive") << "corvanthe_fresh_1_1" << false;
    // This process's own number 0 is treated as handed out, so it is not a leftover.
    QTest::newRow("own, handed out") << own + u'0' << false;
    // A number of this process 1000 past the last it handed out cannot belong to a live fresh
    // database, so it counts as a leftover.
    QTest::newRow("own, never handed out") << own + QString::number(freshdatabase::LastNumber() + 1000) << true;
    // The fixture database lacks the fresh prefix and must never be cleared.
    QTest::newRow("the fixture database") << "corvanthe_test" << false;
    // The prefix needs both a process id and a number after it.
    QTest::newRow("no number") << "corvanthe_fresh_999999999" << false;
    QTest::newRow("letters for the pid") << "corvanthe_fresh_x_1" << false;
    // The prefix match is case-sensitive, so upper case is not a leftover.
    QTest::newRow("letter case differs") << "CORVANTHE_FRESH_999999999_1" << false;
}

// IsLeftover is asked about the name alone; nothing is made or removed.
void TestTestSupport::LeftoverNames()
{
    QFETCH(QString, name);
    QFETCH(bool, leftover);
    QCOMPARE(freshdatabase::IsLeftover(name), leftover);
}

// A model and its copy through the tag text are alike, and every object of the model counts.
void TestTestSupport::ComparerSeesNoDifferenceInACopy()
{
    // The model and its XML copy are built fresh, so this test does not depend on others.
    const std::unique_ptr<TQVRDataDictionary> model = SampleModel();
    const std::unique_ptr<TQVRDataDictionary> copy = CopyOf(*model);
    // Comparing a model with itself must report nothing.
    QCOMPARE(CompareModels(*model, *model), QStringList());
    // The copy must hold every property the comparer looks at, or a line would appear here.
    QCOMPARE(CompareModels(*model, *copy), QStringList());
    // The macro form, with the models in the other order and no options.
    COMPARE_MODELS(*copy, *model, {});
    // An empty dictionary of the same DBMS, so everything in the model is one-sided.
    const TQVRDataDictionary empty(model->GetDBMSID());
    // One line for each top-level object, in the order SampleModel added them. The foreign key,
    // keys, indexes and trigger get no line of their own when their table is one-sided.
    QCOMPARE(CompareModels(*model, empty),
             (QStringList{QStringLiteral("domain \"app.d_money\": only in the first model"),
                          QStringLiteral("sequence \"app.seq_orders\": only in the first model"),
                          QStringLiteral("table \"app.customers\": only in the first model"),
                          QStringLiteral("table \"app.orders\": only in the first model"),
                          QStringLiteral("view \"app.v_open_orders\": only in the first model"),
                          QStringLiteral("procedure \"app.stamp\": only in the first model")}));
}

// Each row pairs a mutation with the exact lines CompareModels must return, the first model's
// value on the left of "!=".
void TestTestSupport::ComparerFindsEveryPlantedDifference_data()
{
    QTest::addColumn<QString>("mutation");
    QTest::addColumn<QStringList>("expected");
    // The prefixes the comparer puts before every line about a table or one of its parts.
    const QString customers = QStringLiteral("table \"app.customers\"");
    const QString orders = QStringLiteral("table \"app.orders\"");
    // The row name is also the mutation name, so Mutations().at finds the lambda.
    const auto row = [](const char *Mutation, const QStringList &Expected) {
        QTest::newRow(Mutation) << QString::fromLatin1(Mutation) << Expected;
    };
    // Lines read "<object> column \"<name>\": <property> \"<first>\" != \"<second>\"".
    row("column type", {orders + " column \"qty\": type \"INTEGER\" != \"BIGINT\""});
    row("column length", {customers + " column \"name\": length \"80\" != \"100\""});
    row("column scale", {orders + " column \"total\": precision \"2\" != \"3\""});
    row("column nullability", {customers + " column \"email\": not null \"No\" != \"Yes\""});
    row("column default", {orders + " column \"qty\": default \"1\" != \"2\""});
    row("column check", {orders + " column \"qty\": check \"qty > 0\" != \"qty >= 0\""});
    // Turning on autonumber brings a seed and an increment with it, each as its own line.
    row("column autonumber", {orders + " column \"id\": autonumber \"No\" != \"Yes\"",
                              orders + " column \"id\": seed \"\" != \"5\"", orders + " column \"id\": increment \"\" != \"1\""});
    row("column comment", {customers + " column \"email\": comment \"contact\" != \"mail\""});
    // The column takes the domain's default and check with it.
    row("column domain", {orders + " column \"total\": domain \"\" != \"app.d_money\"",
                          orders + " column \"total\": default \"\" != \"0\"",
                          orders + " column \"total\": check \"\" != \"VALUE >= 0\""});
    row("column character set", {customers + " column \"name\": character set \"\" != \"LATIN1\""});
    // The column is still paired with its first-model twin despite the case, and the name is
    // reported as a changed property.
    row("column name case", {customers + " column \"name\": name \"name\" != \"Name\""});
    row("column missing", {orders + " column \"note\": only in the first model"});
    row("column added", {orders + " column \"extra\": only in the second model"});
    // Move(4, 2) takes status from position 4 to position 2: id, customer_id, qty, total, status,
    // note becomes id, customer_id, status, qty, total, note.
    row("column order", {orders + ": column order \"id,customer_id,qty,total,status,note\" != \"id,customer_id,status,qty,total,note\""});
    row("table comment", {customers + ": comment \"who orders\" != \"buyers\""});
    row("table added", {"table \"app.audit\": only in the second model"});
    // The table and its foreign key are both one-sided; the orders column the key used is not
    // reported.
    row("table missing", {customers + ": only in the first model",
                          // its foreign key goes with it
                          orders + " foreign key \"fk_orders_customer\": only in the first model"});
    row("primary key columns", {orders + " primary key \"orders_pkey\": columns \"id\" != \"id,customer_id\""});
    row("primary key name", {orders + " primary key \"orders_pkey\": name \"orders_pkey\" != \"pk_orders\""});
    // A generated name is reported like any other name unless IgnoreGeneratedNames is set.
    row("primary key generated name", {orders + " primary key \"orders_pkey\": name \"orders_pkey\" != \"RDB$PRIMARY7\""});
    row("primary key missing", {orders + " primary key \"orders_pkey\": only in the first model"});
    row("unique columns", {customers + " unique \"customers_email_key\": columns \"email\" != \"email,name\""});
    // Matched by what it holds when the names do not match.
    row("unique generated name",
        {customers + " unique \"customers_email_key\": name \"customers_email_key\" != \"CONSTRAINT_3\""});
    row("check expression", {customers + " check \"ck_name\": expression \"length(name) > 0\" != \"length(name) > 1\""});
    row("check missing", {customers + " check \"ck_name\": only in the first model"});
    row("index column order",
        {orders + " index \"ix_orders_customer\": columns \"customer_id,id DESC\" != \"customer_id,id\""});
    // An empty index type is shown as "".
    row("index type", {orders + " index \"ix_orders_customer\": index type \"UNIQUE\" != \"\""});
    row("index expression", {orders + " index \"ix_orders_status\": columns \"lower(status)\" != \"upper(status)\""});
    row("index missing", {orders + " index \"ix_orders_status\": only in the first model"});
    // The code is compared as whole texts, so one changed word reports the whole statement on both
    // sides.
    row("trigger code", {orders + " trigger \"trg_orders_stamp\": code \"BEFORE INSERT ON app.orders FOR EACH ROW EXECUTE "
                                  "FUNCTION app.stamp()\" != \"BEFORE UPDATE ON app.orders FOR EACH ROW EXECUTE FUNCTION "
                                  "app.stamp()\""});
    row("trigger missing", {orders + " trigger \"trg_orders_stamp\": only in the first model"});
    row("foreign key delete rule", {orders + " foreign key \"fk_orders_customer\": on delete \"Restrict\" != \"Cascade\""});
    row("foreign key update rule", {orders + " foreign key \"fk_orders_customer\": on update \"Cascade\" != \"None\""});
    // Parent columns are shown by name, the key side of each pair.
    row("foreign key parent columns", {orders + " foreign key \"fk_orders_customer\": parent columns \"id\" != \"email\""});
    row("foreign key missing", {orders + " foreign key \"fk_orders_customer\": only in the first model"});
    row("view code", {"view \"app.v_open_orders\": code \"SELECT id, qty FROM app.orders WHERE status = 'new'\" != \"SELECT "
                      "id, qty FROM app.orders WHERE status = 'new' AND qty > 1\""});
    // Without IgnoreCodeWhitespace, a change of white space only is still a difference. The raw
    // CR, LF and tab appear in the line.
    row("view code whitespace", {"view \"app.v_open_orders\": code \"SELECT id, qty FROM app.orders WHERE status = 'new'\" "
                                 "!= \"SELECT id, qty\r\n  FROM app.orders\tWHERE status = 'new' \""});
    row("view missing", {"view \"app.v_open_orders\": only in the first model"});
    row("procedure code", {"procedure \"app.stamp\": code \"BEGIN NEW.qty := coalesce(NEW.qty, 1); RETURN NEW; END;\" != "
                           "\"BEGIN RETURN NEW; END;\""});
    // The two sequence lines come in this order: increment before maximum.
    row("sequence values", {"sequence \"app.seq_orders\": increment \"1\" != \"2\"",
                            "sequence \"app.seq_orders\": maximum \"999999\" != \"\""});
    row("domain type", {"domain \"app.d_money\": length \"12\" != \"14\""});
    row("domain check", {"domain \"app.d_money\": check \"VALUE >= 0\" != \"VALUE > 0\""});
}

// Each planted difference is reported, by object and property, and nothing else is.
void TestTestSupport::ComparerFindsEveryPlantedDifference()
{
    // The mutation's name and the exact lines it must produce, from
    // ComparerFindsEveryPlantedDifference_data.
    QFETCH(QString, mutation);
    QFETCH(QStringList, expected);
    // Only the copy is changed; the first model stays as SampleModel built it, and so it is always
    // the left side.
    const std::unique_ptr<TQVRDataDictionary> model = SampleModel();
    const std::unique_ptr<TQVRDataDictionary> changed = CopyOf(*model);
    // at() throws if the row names no known mutation.
    Mutations().at(mutation)(*changed);
    // As one text, so that a failure shows every line.
    QCOMPARE(CompareModels(*model, *changed).join(u'\n'), expected.join(u'\n'));
}

// The option column is words: the first names a setting, and the rest, if any, are its values.
void TestTestSupport::ComparerOptions_data()
{
    QTest::addColumn<QString>("mutation");
    QTest::addColumn<QString>("option");
    // Each row reuses a mutation from Mutations() that the option should hide completely.
    QTest::newRow("name case") << "column name case" << "IgnoreNameCase";
    QTest::newRow("schema") << "schema" << "IgnoreSchemas";
    QTest::newRow("constraint name") << "primary key name" << "IgnoreConstraintNames";
    QTest::newRow("generated key name") << "primary key generated name" << "IgnoreGeneratedNames";
    QTest::newRow("generated unique name") << "unique generated name" << "IgnoreGeneratedNames";
    QTest::newRow("code white space") << "view code whitespace" << "IgnoreCodeWhitespace";
    QTest::newRow("column order") << "column order" << "IgnoreColumnOrder";
    QTest::newRow("a property") << "column comment" << "IgnoreProperties comment";
    QTest::newRow("a kind") << "trigger code" << "IgnoreKinds trigger";
    QTest::newRow("a kind of table object") << "index missing" << "IgnoreKinds index";
}

// What an option ignores is found without it, and not with it.
void TestTestSupport::ComparerOptions()
{
    // The same mutation names as in Mutations(), each paired with the option that must hide it.
    QFETCH(QString, mutation);
    QFETCH(QString, option);
    const std::unique_ptr<TQVRDataDictionary> model = SampleModel();
    const std::unique_ptr<TQVRDataDictionary> changed = CopyOf(*model);
    Mutations().at(mutation)(*changed);
    // The difference must show without the option first; otherwise an empty result with it would
    // prove nothing.
    QVERIFY(!CompareModels(*model, *changed).isEmpty());
    TModelCompareOptions options;
    // The first word picks the setting; the rest become the values of the list settings.
    const QStringList words = option.split(u' ');
    // Pointers to members let one assignment set whichever flag the row names.
    const std::map<QString, bool TModelCompareOptions::*> flags = {
        {"IgnoreNameCase", &TModelCompareOptions::IgnoreNameCase},
        {"IgnoreSchemas", &TModelCompareOptions::IgnoreSchemas},
        {"IgnoreConstraintNames", &TModelCompareOptions::IgnoreConstraintNames},
        {"IgnoreGeneratedNames", &TModelCompareOptions::IgnoreGeneratedNames},
        {"IgnoreCodeWhitespace", &TModelCompareOptions::IgnoreCodeWhitespace},
        {"IgnoreColumnOrder", &TModelCompareOptions::IgnoreColumnOrder}};
    // The list options take every word after the first. Any other first word must name a flag, or
    // at() throws.
    if (words[0] == QLatin1String("IgnoreProperties"))
        options.IgnoreProperties = words.mid(1);
    else if (words[0] == QLatin1String("IgnoreKinds"))
        options.IgnoreKinds = words.mid(1);
    else
        options.*flags.at(words[0]) = true;
    // With the option set, the comparer must report nothing for this mutation.
    QCOMPARE(CompareModels(*model, *changed, options), QStringList());
}

// The same program runs either the test suite or, when called by FreshDatabasesOfAFailedTestGo,
// the child.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Exactly two arguments, "-freshchild" and a mode, pick the child; anything else runs the
    // normal tests.
    if (argc == 3 && qstrcmp(argv[1], "-freshchild") == 0) {
        // The mode is taken as Latin-1 text from the second argument.
        TFreshChild child{QString::fromLatin1(argv[2])};
        // Without the crash handler, which would spend seconds on a stack trace.
        return QTest::qExec(&child, {QCoreApplication::applicationFilePath(), QStringLiteral("-silent"),
                                     QStringLiteral("-nocrashhandler")});
    }
    // The normal run passes the command line through to QTest, so its usual options and function
    // filters apply.
    TestTestSupport test;
    // Sets the source path QTest uses to find test data files.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_testsupport.moc"
