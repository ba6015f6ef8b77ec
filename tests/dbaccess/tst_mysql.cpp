// The MySQL driver on the test MariaDB server: the row statements, the script class, the
// AUTO_INCREMENT steps of a primary-key change, and catalogue reading of a fixture database that
// holds every kind of object (tests/fixtures/mysql/rich-schema.sql and driver-extras.sql),
// loaded once by the mariadb client, read into a model, made again from the model's DDL and from
// the script class's split of its mariadb-dump, and read again.

#include <QTest>

#include <QProcess>
#include <QScopeGuard>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QThread>
#include <QVariant>

#include <memory>

#include "FreshDatabase.h"
#include "ModelComparer.h"
#include "zAttribute.h"
#include "zConstraint.h"
#include "zDBQuery.h"
#include "zDBRestructure.h"
#include "zDBScript.h"
#include "zDataDictionary.h"
#include "zDatabaseSettings.h"
#include "zDatatype.h"
#include "zEntity.h"
#include "zIndex.h"
#include "zMiscUtils.h"
#include "zMySQLDriver.h"
#include "zProcedure.h"
#include "zQVRException.h"
#include "zRecordingConnection.h"
#include "zRelationship.h"
#include "zSQLTextUtils.h"
#include "zSettingsList.h"
#include "zTrigger.h"
#include "zView.h"

namespace {

// Runs the MySQL driver against MariaDB test databases, from text-only checks with no server up to
// rebuilds under other clients. The helpers in the anonymous namespace do four jobs: they start
// the mariadb client and mariadb-dump as child processes, read query results as "|"-joined text,
// read a database into a model, and make a database from a model. The TestMySQL slots combine
// them. initTestCase loads the fixture once and reads it into FModel, which the catalogue and
// round-trip slots share through REQUIRE_FIXTURE. Most other slots make a fresh database of their
// own. The rebuild slots replace the restructure's OnLog to act at chosen statements (running
// other clients, killing the session, sleeping), then compare dumps and rows with those taken
// before. DBID names the driver definition that every model and connection here is made with.
const QString DBID = QStringLiteral("mysql5");

// The mariadb client or mariadb-dump on a database of the test server; the output, or the
// failure with what the program wrote.
struct TToolRun
{
    // True only when the process ended normally with exit code 0; a tool that is not installed, a
    // crash or a kill after the timeout all leave it false.
    bool Ok = false;
    // The tool's standard output decoded as UTF-8, for example the whole dump text of
    // mariadb-dump.
    QString Output;
    // Always starts with the program name, and holds the tool's standard error even when the run
    // succeeded; for a missing tool it holds only the "not installed" text.
    QString Errors;
};

// The tool started on the database with the input file, or not started when it is not installed.
bool StartClientTool(QProcess &Process, const QString &Program, const TTestServer &Server, const QStringList &Arguments,
                     const QString &Input = QString())
{
    // findExecutable searches PATH, so an empty path means the tool is not installed and nothing
    // starts; the caller then decides whether to skip or fail.
    const QString path = QStandardPaths::findExecutable(Program);
    if (path.isEmpty())
        return false;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The password goes through MYSQL_PWD, which the client reads, so it never appears on the
    // command line of the child process.
    environment.insert(QStringLiteral("MYSQL_PWD"), Server.Password);
    Process.setProcessEnvironment(environment);
    // With no input file the child keeps the default standard input; otherwise the file is fed to
    // the client as the script it reads.
    if (!Input.isEmpty())
        Process.setStandardInputFile(Input);
    // --no-defaults comes first so that option files on the machine cannot change host, user or
    // session modes; the database name comes last, after the caller's arguments, so {"-e", "SELECT
    // 1"} gives "... -u user -e SELECT 1 database".
    Process.start(path, QStringList{QStringLiteral("--no-defaults"), QStringLiteral("-h"), Server.Host, QStringLiteral("-P"),
                                    Server.Port, QStringLiteral("-u"), Server.User}
                            + Arguments + QStringList{Server.Database});
    // True means only that the process was started; the caller must wait for it or read from it.
    return true;
}

// Starts the tool and waits for it, then collects both output streams; unlike StartClientTool it
// blocks the calling thread until the tool ends.
TToolRun RunClientTool(const QString &Program, const TTestServer &Server, const QStringList &Arguments,
                       const QString &Input = QString())
{
    TToolRun run;
    QProcess process;
    if (!StartClientTool(process, Program, Server, Arguments, Input)) {
        run.Errors = Program + QStringLiteral(" is not installed");
        return run;
    }
    // Waits at most 120000 ms, two minutes; on timeout the process is killed and waited for again,
    // so that its output can be read and its exit status reports the kill, which leaves Ok false.
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
    }
    run.Output = QString::fromUtf8(process.readAllStandardOutput());
    run.Errors = Program + QStringLiteral(": ") + QString::fromUtf8(process.readAllStandardError());
    // Both conditions are needed because the exit code means nothing after a crash or a kill.
    run.Ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return run;
}

// The rows of a SELECT, each as its fields joined by "|", NULL as "<null>".
QStringList Rows(TDBConnection &Connection, const QString &SQL)
{
    // The query comes from the connection, so it uses the connection's session and its settings,
    // such as the session's sql_mode.
    std::unique_ptr<TDBQuery> query = Connection.CreateQuery();
    query->GetSQL().append(SQL);
    query->Open();
    QStringList rows;
    // First, Eof and Next walk every row; a SELECT with no rows leaves the list empty, which the
    // callers compare against an empty QStringList.
    for (query->First(); !query->Eof(); query->Next()) {
        QStringList fields;
        for (int i = 0; i < query->Fields().size(); ++i)
            fields.append(query->IsFieldNull(i) ? QStringLiteral("<null>") : query->GetFieldAsString(i));
        rows.append(fields.join(u'|'));
    }
    return rows;
}

// The whole database read into a new model, every table selected; the log's errors in Errors,
// its warnings in Warnings.
std::unique_ptr<TQVRDataDictionary> ReadDatabase(TDBConnection &Connection, QStringList *Errors = nullptr,
                                                 QStringList *Warnings = nullptr)
{
    // Each call builds a new model, so a pointer taken from an earlier reading does not point into
    // this one.
    auto model = std::make_unique<TQVRDataDictionary>(DBID);
    // The selection is cleared before GetTableNames fills it, so it holds exactly the tables that
    // exist now and not those of an earlier reading on the same connection.
    Connection.SelectedObjects.clear();
    Connection.GetTableNames(Connection.SelectedObjects, true);
    // The lambda captures the two list pointers by value; a null pointer drops messages of that
    // severity, and messages of any other severity are never kept.
    Connection.OnLog = [Errors, Warnings](TQVRLogger *, TProblemSeverity Level, TQVRNamedObject *, const QString &Message) {
        if (Level == psError && Errors)
            Errors->append(Message);
        if (Level == psWarning && Warnings)
            Warnings->append(Message);
    };
    Connection.RevEngDatabase(model.get());
    // OnLog is cleared so that later logging on this connection does not write into lists the
    // caller may already have destroyed.
    Connection.OnLog = nullptr;
    return model;
}

// The DDL of every object of the model run on the connection: tables with their keys, checks
// and foreign keys (parents need not come first, the key checks are off meanwhile), indexes, triggers, routines and views. False
// with the log's errors when a statement failed.
bool MakeDatabase(TDBConnection &Connection, TQVRDataDictionary &Model, QStringList &Errors)
{
    // The restructure belongs to the connection, so every statement it sends goes to that
    // connection's database.
    TDBRestructure &restructure = *Connection.Restructure;
    // NewModel is the model whose DDL the restructure writes for each object added below; it is
    // cleared again before returning.
    restructure.NewModel = &Model;
    restructure.OnLog = [&Errors](TQVRLogger *, TProblemSeverity Level, TQVRNamedObject *, const QString &Message) {
        if (Level == psError)
            Errors.append(Message);
    };
    // With the checks off, a table whose foreign key names a parent made later in the loop can
    // still be created.
    Connection.ExecSQL(QStringLiteral("SET FOREIGN_KEY_CHECKS = 0"));
    TQVRNamedObjectsList entities;
    Model.GetEntities(entities);
    // A table's checks, unique constraints and foreign keys go into its CREATE TABLE when chosen.
    for (TQVRNamedObject *object : entities) {
        // The cast relies on GetEntities filling the list with entities only.
        auto *entity = static_cast<TQVREntity *>(object);
        for (int i = 0; i < entity->Constraints->Count(); ++i)
            entity->GetConstraint(i)->Selected = true;
        TQVRConstraintsList *foreignKeys = entity->GetForeignKeyConstraints();
        for (int i = 0; i < foreignKeys->Count(); ++i)
            foreignKeys->Constraint(i)->Selected = true;
    }
    // Every table is made before any index or trigger, because those need their table to exist
    // already.
    for (TQVRNamedObject *object : entities)
        restructure.AddObject(static_cast<TQVRDatabaseObject *>(object));
    for (TQVRNamedObject *object : entities) {
        auto *entity = static_cast<TQVREntity *>(object);
        for (int i = 0; i < entity->Indexes->Count(); ++i)
            restructure.AddObject(entity->GetIndex(i));
        for (int i = 0; i < entity->Triggers->Count(); ++i)
            restructure.AddObject(entity->GetTrigger(i));
    }
    // Procedures are collected first and views after them, both after all tables, so a view
    // selecting from any table finds it made.
    TQVRNamedObjectsList codeObjects;
    Model.GetProcedures(codeObjects);
    Model.GetViews(codeObjects);
    for (TQVRNamedObject *object : codeObjects)
        restructure.AddObject(static_cast<TQVRDatabaseObject *>(object));
    // Key checks go back on only after every object has been added.
    Connection.ExecSQL(QStringLiteral("SET FOREIGN_KEY_CHECKS = 1"));
    restructure.OnLog = nullptr;
    restructure.NewModel = nullptr;
    // The result depends on the caller's list as a whole, so errors already in it on entry also
    // give false.
    return Errors.isEmpty();
}

// How many statements the session has sent so far (the server counts them).
int StatementsSent(TDBConnection &Connection)
{
    // SHOW returns one row such as "Questions|57".
    const QStringList rows = Rows(Connection, QStringLiteral("SHOW SESSION STATUS LIKE 'Questions'"));
    // section takes the text after the first "|"; if no row came back, value(0) is empty and the
    // count reads as 0.
    return rows.value(0).section(u'|', 1).toInt();
}

// Tables named and commented with quotes, backquotes, "%", backslashes, comment marks and
// letters beyond ASCII, each with a key and an index, and a view whose definer is gone.
void MakeHostileTables(TDBConnection &Connection, const QStringList &Tables)
{
    for (const QString &name : Tables) {
        QString quoted = name;
        // Backquotes in the name are doubled before wrapping, so "a `b` c" becomes "`a ``b`` c`".
        quoted = u'`' + quoted.replace(u'`', QStringLiteral("``")) + u'`';
        // The two-argument arg fills %1 and %2 in a single pass, so a "%" inside a name such as
        // "50%_done" is not read as a marker; in the comment text each backslash and each
        // apostrophe is doubled, so "it's" becomes "it''s" in the SQL literal.
        Connection.ExecSQL(QStringLiteral("CREATE TABLE %1 (`k ``1``` int NOT NULL, `v;*/` varchar(10) COMMENT 'it''s; */ \\\\', "
                                           "PRIMARY KEY (`k ``1```), KEY `i ``x``` (`v;*/`)) COMMENT 'it''s \"%2\"; */'")
                                .arg(quoted, QString(name).replace(u'\\', QStringLiteral("\\\\")).replace(u'\'', QStringLiteral("''"))));
    }
    // A view whose definer is gone reads as any other.
    Connection.ExecSQL(QStringLiteral("CREATE DEFINER = 'corvanthe_gone'@'localhost' VIEW `gone` AS SELECT 1 AS x"));
}

// The database as mariadb-dump writes it without rows (triggers and routines in) and the
// AUTO_INCREMENT counter of each table, the database's own name put as <database>: what a
// rebuild or a round trip must keep. Empty, with the tool's message in Errors, when it failed.
// A table named Ignored (a rebuild's copy while it runs) is left out.
QString Dump(const TTestServer &Server, TDBConnection &Connection, QString &Errors, const QString &Ignored = QString())
{
    // --skip-dump-date leaves out the time line, so two dumps of the same schema compare equal as
    // text; with no rows, the statements alone are compared.
    QStringList arguments{QStringLiteral("--no-data"), QStringLiteral("--triggers"), QStringLiteral("--routines"),
                          QStringLiteral("--skip-dump-date")};
    // --ignore-table takes "database.table", so a rebuild's copy that exists at the moment of the
    // dump is left out of both the text and the counter list.
    if (!Ignored.isEmpty())
        arguments << QStringLiteral("--ignore-table=%1.%2").arg(Server.Database, Ignored);
    const TToolRun dump = RunClientTool(QStringLiteral("mariadb-dump"), Server, arguments);
    if (!dump.Ok) {
        Errors = dump.Errors;
        return QString();
    }
    QString text = dump.Output;
    // Every occurrence of the database name is replaced, so dumps of two fresh databases with
    // different names can be compared.
    text.replace(Server.Database, QStringLiteral("<database>"));
    // The counters follow the dump text directly as "name|counter" lines sorted by table name, for
    // example "t|105"; a table without AUTO_INCREMENT shows "<null>" as its counter.
    return text + Rows(Connection, QStringLiteral("SELECT TABLE_NAME, AUTO_INCREMENT FROM information_schema.TABLES "
                                                  "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME <> '%1' ORDER BY TABLE_NAME")
                                       .arg(Ignored))
                      .join(u'\n');
}

// The dump a rebuild that widens column w of table t from 20 to 30 characters, and gives the
// table the name t2 where NewName says so, leaves of the dump taken before it.
QString WidenedDump(QString Dump, bool NewName)
{
    // The match is on mariadb-dump's own spelling of the column, so only a column named w with
    // exactly varchar(20) changes.
    Dump.replace(QStringLiteral("`w` varchar(20)"), QStringLiteral("`w` varchar(30)"));
    // Every backquoted `t` becomes `t2`, including trigger and foreign key references; the counter
    // line is matched as "\nt|" so that lines such as "a_owner|..." are left alone.
    if (NewName)
        Dump.replace(QStringLiteral("`t`"), QStringLiteral("`t2`")).replace(QStringLiteral("\nt|"), QStringLiteral("\nt2|"));
    return Dump;
}

// What a case runs with the mariadb client "in the gap: " of a rebuild, once its copy is made:
// after its check and before its lock.
const QString GapMark = QStringLiteral("in the gap: ");

// Runs Statements with the mariadb client the first time the rebuild's log says the copy is made;
// true then, with the client's answer in Run.
bool RunInTheGap(const QString &Message, const TTestServer &Server, const QString &Statements, bool &Ran, TToolRun &Run)
{
    // The first logged statement that was executed and contains CREATE TABLE is taken as the copy
    // being made; Ran keeps later matching messages from starting the client again.
    if (Ran || !Message.startsWith(QLatin1String("SQL executed")) || !Message.contains(QLatin1String("CREATE TABLE")))
        return false;
    Ran = true;
    // The client runs in its own session while the rebuild's session waits inside this log
    // callback, so the rebuild cannot go on until these statements have finished.
    Run = RunClientTool(QStringLiteral("mariadb"), Server, {QStringLiteral("-e"), Statements});
    return true;
}

// The models of a rebuild, in the restructure's hands while this lives: the database as read
// (Old) and a second reading to change (New).
struct TRebuildModels
{
    // The restructure of the connection the models were read from; its model pointers are set in
    // the constructor and cleared in the destructor.
    TDBRestructure &R;
    // The database as read, passed to RebuildTable as the table's present state.
    std::unique_ptr<TQVRDataDictionary> Old;
    // A second, separate reading that a case edits into the wanted table; it starts equal to Old.
    std::unique_ptr<TQVRDataDictionary> New;

    // Members are initialised in declaration order, so Old is read before New, both from the same
    // database and with the same selection of tables.
    explicit TRebuildModels(TDBConnection &Connection)
        : R(*Connection.Restructure), Old(ReadDatabase(Connection)), New(ReadDatabase(Connection))
    {
        R.OldModel = Old.get();
        R.NewModel = New.get();
        // Statements run one by one without their terminators; the script cases switch this off
        // before calling RebuildTable.
        R.StripTerminator = true;
    }
    // The pointers are cleared in the destructor body, before the members' destruction frees the
    // models they point at.
    ~TRebuildModels() { R.OldModel = R.NewModel = nullptr; }
    // Copying is deleted because the restructure holds raw pointers into this object's models.
    TRebuildModels(const TRebuildModels &) = delete;
    TRebuildModels &operator=(const TRebuildModels &) = delete;
};

// Runs statements on the connection; the first that fails, with its message, or empty.
QString RunAll(TDBConnection &Connection, const QStringList &Statements)
{
    // Stops at the first statement that throws, so the statements after a failing one never run.
    for (const QString &statement : Statements) {
        try {
            Connection.ExecSQL(statement);
        } catch (const EQVRException &E) {
            // The failing statement and the server's message are returned on separate lines for
            // the failure output.
            return statement + u'\n' + E.Message();
        }
    }
    return QString();
}

// The statements a rebuild ran (or collected), and the errors it logged, while this lives.
struct TRebuildLog
{
    TDBRestructure &R;
    QStringList Executed;
    QStringList Errors;
    QStringList Warnings;

    // The lambda captures this, so the object must stay where it is for as long as the restructure
    // may log.
    explicit TRebuildLog(TDBRestructure &Restructure) : R(Restructure)
    {
        R.OnLog = [this](TQVRLogger *, TProblemSeverity Level, TQVRNamedObject *, const QString &Message) {
            if (Level == psError)
                Errors.append(Message);
            else if (Level == psWarning)
                Warnings.append(Message);
            else if (Message.startsWith(QLatin1String("SQL executed")))
                Executed.append(Message);
        };
    }
    // OnLog is cleared even when a case replaced it after construction, so no callback outlives
    // the lists it writes to.
    ~TRebuildLog() { R.OnLog = nullptr; }
    // A copy would leave the restructure's OnLog writing into the original object.
    TRebuildLog(const TRebuildLog &) = delete;
    TRebuildLog &operator=(const TRebuildLog &) = delete;
};

// Code text is compared without regard to whitespace, since reading lays view text out with its
// own line breaks, as ViewCode checks.
TModelCompareOptions RoundTripOptions()
{
    TModelCompareOptions options;
    options.IgnoreCodeWhitespace = true;
    return options;
}

// Joins messages one per line for the failure text of QVERIFY2.
QString Describe(const QStringList &Lines)
{
    return Lines.join(u'\n');
}

} // namespace

// Skips or fails a test that needs the fixture database when it could not be made.
#define REQUIRE_FIXTURE()                                                                          \
    do {                                                                                           \
        if (!FModel) {                                                                             \
            if (FFixture && FFixture->ServerMissing())                                             \
                SKIP_OR_FAIL(FMissing);                                                            \
            QFAIL(qPrintable(FMissing));                                                           \
        }                                                                                          \
    } while (false)

// QtTest runs the private slots in declaration order, initTestCase first; slots that use the
// fixture begin with REQUIRE_FIXTURE, and most of the others make a fresh database through
// FRESH_DATABASE.
class TestMySQL : public QObject
{
    Q_OBJECT

    // The fixture database, loaded once, with a connection to it and the model read from it.
    std::unique_ptr<TFreshDatabase> FFixture;
    // The open connection to the fixture database, used to read it and to query it, for example
    // for the current user in FixtureCode and for the counters of its dump.
    std::unique_ptr<TDBConnection> FConnection;
    // Null when the fixture could not be made, loaded or read; REQUIRE_FIXTURE decides on this
    // pointer alone.
    std::unique_ptr<TQVRDataDictionary> FModel;
    // The errors logged while the fixture was read, checked by FixtureReadsWithoutErrors.
    QStringList FReadErrors;
    // Why the fixture is absent, given as the skip or failure message.
    QString FMissing;

    // Null when there is no model or when it has no entity of that name.
    TQVREntity *Table(const QString &Name) const { return FModel ? FModel->FindEntity(Name) : nullptr; }

    // A model of one table for the row statements, with the shipped definition.
    struct TRowTable
    {
        // The row table owns its model, so the table and its columns live exactly as long as the
        // TRowTable.
        std::unique_ptr<TQVRDataDictionary> Model = std::make_unique<TQVRDataDictionary>(DBID);
        TQVREntity *Table = nullptr;
        // The columns in the order Add was called, which is the order GetInsertSQL receives them
        // in.
        QList<TQVRAttribute *> Columns;

        explicit TRowTable(const QString &Name)
        {
            Table = static_cast<TQVREntity *>(Model->AddObject(&TQVREntity::ClassInfo, true));
            Table->SetName(Name);
        }
        TQVRAttribute *Add(const QString &Name, const QString &Type)
        {
            auto *column = static_cast<TQVRAttribute *>(Table->AddChild(&TQVRAttribute::ClassInfo, true));
            column->SetName(Name);
            // Only the type name is set; length and precision stay at their defaults.
            column->GetDataType()->SetDataType(Type);
            Columns.append(column);
            return column;
        }
    };

private slots:
    void initTestCase()
    {
        UseShippedDefinition(DBID);
        // FFixture keeps the fresh database alive for the whole run; when it is not ready,
        // FMissing explains why and FModel stays null.
        FFixture = std::make_unique<TFreshDatabase>(QStringLiteral("mysql"));
        if (!FFixture->IsReady()) {
            FMissing = FFixture->Missing();
            return;
        }
        // The files are loaded in this order and the first one that fails stops the loading, so no
        // reading happens on a half-loaded fixture.
        for (const char *file : {"rich-schema.sql", "driver-extras.sql", "carried.sql"}) {
            // Each file is fed to the mariadb client as standard input, with no extra arguments.
            const TToolRun load = RunClientTool(QStringLiteral("mariadb"), FFixture->Server(), {},
                                                TestFixturesFolder(QStringLiteral("mysql")) + QString::fromLatin1(file));
            if (!load.Ok) {
                FMissing = QStringLiteral("the fixture did not load: ") + load.Errors;
                return;
            }
        }
        // Connect and the reading can both throw EQVRException; either way FModel ends up null and
        // FMissing holds the message.
        try {
            FConnection = FFixture->Connect();
            FModel = ReadDatabase(*FConnection, &FReadErrors);
        } catch (const EQVRException &E) {
            FMissing = QStringLiteral("the fixture could not be read: ") + E.Message();
            FModel.reset();
        }
    }

    void cleanupTestCase()
    {
        // Released in the reverse order of their dependencies: the model, then the connection,
        // then the database the connection uses.
        FModel.reset();
        FConnection.reset();
        FFixture.reset();
    }

    // --- row statements

    void RowStatementTexts_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("expected");
        // All eight columns, in table order; the parameter names show how the driver forms them:
        // plain names stay as they are, "a.b" and "x%y" go in double quotes, the backquoted name
        // becomes Line_DS_Tick, and the GEOMETRY value is wrapped in ST_GeomFromText.
        QTest::newRow("insert") << "insert"
                                << "INSERT INTO `t` (`ID`,`CODE`,`order`,`Line ``Tick```,`a.b`,`x%y`,`größe`,`SHAPE`) VALUES "
                                   "(:ID,:CODE,:order,:Line_DS_Tick,:\"a.b\",:\"x%y\",:größe,ST_GeomFromText(:SHAPE))";
        // Only the columns passed to be set appear in SET, and the key columns follow in WHERE,
        // joined by AND.
        QTest::newRow("update") << "update"
                                << "UPDATE `t` SET `order` = :order,`Line ``Tick``` = :Line_DS_Tick WHERE `ID` = :ID AND "
                                   "`CODE` = :CODE";
        // A key column listed among the null keys is compared with IS NULL and takes no parameter.
        QTest::newRow("update, null key") << "update null"
                                          << "UPDATE `t` SET `order` = :order,`Line ``Tick``` = :Line_DS_Tick WHERE `ID` = "
                                             ":ID AND `CODE` IS NULL";
        // The keys are passed as code and then id, but WHERE names ID first, in the table's column
        // order.
        QTest::newRow("delete, keys in table order") << "delete"
                                                     << "DELETE FROM `t` WHERE `ID` = :ID AND `CODE` IS NULL";
        // With no key columns, WHERE has nothing after it.
        QTest::newRow("update without keys reaches no row") << "update no key"
                                                            << "UPDATE `t` SET `order` = :order WHERE ";
    }

    void RowStatementTexts()
    {
        QFETCH(QString, kind);
        QFETCH(QString, expected);
        TRowTable t(QStringLiteral("t"));
        TQVRAttribute *id = t.Add(QStringLiteral("ID"), QStringLiteral("INT"));
        TQVRAttribute *code = t.Add(QStringLiteral("CODE"), QStringLiteral("VARCHAR"));
        TQVRAttribute *reserved = t.Add(QStringLiteral("order"), QStringLiteral("INT"));
        TQVRAttribute *tick = t.Add(QStringLiteral("Line `Tick`"), QStringLiteral("INT"));
        t.Add(QStringLiteral("a.b"), QStringLiteral("INT"));
        t.Add(QStringLiteral("x%y"), QStringLiteral("INT"));
        t.Add(QStringLiteral("größe"), QStringLiteral("INT"));
        t.Add(QStringLiteral("SHAPE"), QStringLiteral("GEOMETRY"));
        // The connection is never opened; only the SQL text is formed, so this case needs no
        // server.
        auto connection = TDBConnection::Create<TMySQLConnection>();
        connection->SetDBID(DBID);
        std::unique_ptr<TDBQuery> query = connection->CreateQuery();
        QString sql;
        // The kind from the data row picks one of the three statement builders and its arguments.
        if (kind == QLatin1String("insert"))
            sql = query->GetInsertSQL(t.Table, t.Columns);
        else if (kind == QLatin1String("update"))
            sql = query->GetUpdateSQL(t.Table, {reserved, tick}, {id, code}, {});
        else if (kind == QLatin1String("update null"))
            sql = query->GetUpdateSQL(t.Table, {reserved, tick}, {id, code}, {code});
        else if (kind == QLatin1String("delete"))
            sql = query->GetDeleteSQL(t.Table, {code, id}, {code});
        else
            sql = query->GetUpdateSQL(t.Table, {reserved}, {}, {});
        QCOMPARE(sql, expected);
    }

    // The three row statements with values that quote, escape and mark, on the server.
    void RowStatementsRun_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("apostrophe and quotes") << "it's \"quoted\"";
        QTest::newRow("backslashes") << "back\\slash \\' \\\\";
        QTest::newRow("statement marks") << "a; -- b /* c */ # d";
        QTest::newRow("parameter marks") << ":ID ? %s %% :\"x\"";
        QTest::newRow("letters beyond ASCII") << "größe ✓ 日本";
        QTest::newRow("line breaks and blanks") << "  a\r\nb\tc  ";
        // An empty string, which must come back empty and not as NULL.
        QTest::newRow("empty") << "";
    }

    void RowStatementsRun()
    {
        QFETCH(QString, value);
        FRESH_DATABASE(db, "mysql");
        std::unique_ptr<TDBConnection> connection = db.Connect();
        // The table has no `a.b` column, and neither has the model below, so the INSERT names only
        // columns the table has; CODE allows NULL so it can act as a null key.
        connection->ExecSQL(QStringLiteral("CREATE TABLE `t` (`ID` int NOT NULL, `CODE` varchar(20) NULL, `order` varchar(100), "
                                           "`Line ``Tick``` varchar(100), `x%y` varchar(100), `größe` varchar(100), "
                                           "`SHAPE` geometry NULL)"));
        TRowTable t(QStringLiteral("t"));
        TQVRAttribute *id = t.Add(QStringLiteral("ID"), QStringLiteral("INT"));
        TQVRAttribute *code = t.Add(QStringLiteral("CODE"), QStringLiteral("VARCHAR"));
        TQVRAttribute *reserved = t.Add(QStringLiteral("order"), QStringLiteral("VARCHAR"));
        TQVRAttribute *tick = t.Add(QStringLiteral("Line `Tick`"), QStringLiteral("VARCHAR"));
        TQVRAttribute *percent = t.Add(QStringLiteral("x%y"), QStringLiteral("VARCHAR"));
        TQVRAttribute *letters = t.Add(QStringLiteral("größe"), QStringLiteral("VARCHAR"));
        TQVRAttribute *shape = t.Add(QStringLiteral("SHAPE"), QStringLiteral("GEOMETRY"));

        std::unique_ptr<TDBQuery> query = connection->CreateQuery();
        // The INSERT text comes from the same builder RowStatementTexts checks, so what runs here
        // is the text compared there.
        query->GetSQL().append(query->GetInsertSQL(t.Table, t.Columns));
        query->SetParamByName(id->GetName(), 1);
        // An invalid QVariant binds NULL, so CODE is NULL in the row written.
        query->SetParamByName(code->GetName(), QVariant());
        for (TQVRAttribute *column : {reserved, tick, percent, letters})
            query->SetParamByName(column->GetName(), value);
        // The point goes in as text and ST_GeomFromText turns it into geometry.
        query->SetParamByName(shape->GetName(), QStringLiteral("POINT(1 2)"));
        query->Execute();
        // The expected row fills every %1 with the value; for the empty value it reads
        // "1|<null>||||POINT(1 2)", four empty fields beside CODE's NULL.
        const QString row = QStringLiteral("1|<null>|%1|%1|%1|%1|POINT(1 2)").arg(value);
        // ST_AsText reads the geometry back as the same text it was written with.
        const QString select =
            QStringLiteral("SELECT `ID`, `CODE`, `order`, `Line ``Tick```, `x%y`, `größe`, ST_AsText(`SHAPE`) FROM `t`");
        QCOMPARE(Rows(*connection, select), QStringList{row});

        query = connection->CreateQuery();
        // CODE is a null key here, so the WHERE reads ID = :ID AND CODE IS NULL and still finds
        // the row whose CODE is NULL.
        query->GetSQL().append(query->GetUpdateSQL(t.Table, {reserved, tick}, {id, code}, {code}));
        query->SetParamByName(id->GetName(), 1);
        query->SetParamByName(reserved->GetName(), value + u'!');
        // Binding an invalid QVariant writes NULL into the backquoted column.
        query->SetParamByName(tick->GetName(), QVariant());
        query->Execute();
        // One affected row shows the WHERE, with its IS NULL, matched the row.
        QCOMPARE(query->RowsAffected(), 1);
        QCOMPARE(Rows(*connection, select),
                 QStringList{QStringLiteral("1|<null>|%1!|<null>|%1|%1|POINT(1 2)").arg(value)});

        query = connection->CreateQuery();
        // The DELETE also passes CODE as a null key; an empty result afterwards shows the row was
        // found and removed.
        query->GetSQL().append(query->GetDeleteSQL(t.Table, {id, code}, {code}));
        query->SetParamByName(id->GetName(), 1);
        query->Execute();
        QCOMPARE(Rows(*connection, select), QStringList());
    }

    // --- the texts the catalogue gives

    void TableComments_data()
    {
        QTest::addColumn<QString>("comment");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "Orders" << "Orders";
        // A note after "; InnoDB" is cut off together with its semicolon.
        QTest::newRow("InnoDB note") << "Orders; InnoDB free: 3072 kB" << "Orders";
        // A comment made of notes only reads as empty.
        QTest::newRow("notes only") << "InnoDB free: 3072 kB; (`cust`) REFER `db/customer`(`id`)" << "";
        // A semicolon that starts no InnoDB note is kept as part of the comment.
        QTest::newRow("semicolons of its own") << "Customers; the ones who pay" << "Customers; the ones who pay";
        QTest::newRow("quotes and backquotes") << "it's a \"t\"; `x`" << "it's a \"t\"; `x`";
        // Blanks at either end are not trimmed.
        QTest::newRow("blanks kept") << " a " << " a ";
        QTest::newRow("empty") << "" << "";
    }

    void TableComments()
    {
        QFETCH(QString, comment);
        QFETCH(QString, expected);
        // A static function, so these rows need no server.
        QCOMPARE(TMySQLConnection::CleanTableComment(comment), expected);
    }

    void ViewCode_data()
    {
        QTest::addColumn<QString>("createText");
        QTest::addColumn<QString>("expected");
        // DEFINER goes, and so do ALGORITHM=UNDEFINED and SQL SECURITY DEFINER; keywords become
        // upper case, and lines break with CRLF before SELECT, each further column, FROM, WHERE
        // and AND.
        QTest::newRow("clauses between CREATE and VIEW")
            << "CREATE ALGORITHM=UNDEFINED DEFINER=`root`@`localhost` SQL SECURITY DEFINER VIEW `v` AS select `t`.`a` AS "
               "`a`,`t`.`b` AS `b` from `t` where `t`.`a` = 1 and `t`.`b` > 2"
            << "CREATE VIEW `v` AS\r\nSELECT `t`.`a` AS `a`\r\n,`t`.`b` AS `b`\r\nFROM `t`\r\nWHERE `t`.`a` = 1\r\nAND `t`.`b` > 2";
        // Each JOIN and each ON starts a line, whether ON is followed by a parenthesis or by a
        // blank.
        QTest::newRow("joins")
            << "CREATE VIEW `v` AS select 1 from `a` left join `b` on(`a`.`x` = `b`.`x`) right join `c` on `c`.`y` = 1"
            << "CREATE VIEW `v` AS\r\nSELECT 1\r\nFROM `a`\r\nLEFT JOIN `b`\r\nON(`a`.`x` = `b`.`x`)\r\nRIGHT JOIN `c`\r\nON "
               "`c`.`y` = 1";
        // An algorithm other than UNDEFINED and the invoker's rights are kept, while the definer
        // still goes.
        QTest::newRow("an algorithm of its own and the invoker's rights")
            << "CREATE ALGORITHM=MERGE DEFINER=`root`@`localhost` SQL SECURITY INVOKER VIEW `v` AS select 1 AS `a`"
            << "CREATE ALGORITHM=MERGE SQL SECURITY INVOKER VIEW `v` AS\r\nSELECT 1 AS `a`";
        // Keywords inside a string literal or inside a backquoted name start no line, and a
        // definer name containing "VIEW" does not cut the text short.
        QTest::newRow("literals and names keep their words")
            << "CREATE DEFINER=`a VIEW b`@`%` VIEW `x from y` AS select ' from a, where b and c' AS `m or n`,`q` from `t`"
            << "CREATE VIEW `x from y` AS\r\nSELECT ' from a, where b and c' AS `m or n`\r\n,`q`\r\nFROM `t`";
    }

    void ViewCode()
    {
        QFETCH(QString, createText);
        QFETCH(QString, expected);
        // Static as well; only the text is rewritten.
        QCOMPARE(TMySQLConnection::ViewCode(createText), expected);
    }

    // --- the script class

    void ScriptComments_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("expected");
        // A backslash-escaped apostrophe keeps the string open, so the "--" and "#" inside it
        // stay; the comment after the statement goes and leaves its blank and the newline.
        QTest::newRow("escaped quote keeps its string")
            << "INSERT INTO t VALUES ('it\\'s -- no comment # nor this'); -- gone\n"
            << "INSERT INTO t VALUES ('it\\'s -- no comment # nor this'); \n";
        // "#" starts a comment only outside quotes and backquotes, and the comment runs to the end
        // of its line, semicolons included.
        QTest::newRow("hash comments") << "SELECT 1; # gone ; here\nSELECT '#'; SELECT `a#b` FROM t;\n"
                                       << "SELECT 1; \nSELECT '#'; SELECT `a#b` FROM t;\n";
        // "--" directly followed by a digit is kept; "--" at the end of a line counts as a
        // comment, and its line break stays.
        QTest::newRow("dash comments need a blank") << "SELECT 1--1;\nSELECT 2 --\nFROM dual;\n"
                                                    << "SELECT 1--1;\nSELECT 2 \nFROM dual;\n";
        // Block comments go, but a line break inside one stays, so the text keeps its lines.
        QTest::newRow("block comments, lines kept") << "SELECT /* a; */ 1, /* b\n c */ 2;\n"
                                                    << "SELECT  1, \n 2;\n";
        QTest::newRow("executable comments stay")
            << "/*!40101 SET NAMES utf8mb4 */;\n/*M!100316 SET x = 1 */;\nSELECT 1;\n"
            << "/*!40101 SET NAMES utf8mb4 */;\n/*M!100316 SET x = 1 */;\nSELECT 1;\n";
        // A double-quoted string with a backslash-escaped double quote also protects the marks
        // inside it.
        QTest::newRow("double-quoted strings") << "SELECT \"a -- b \\\" # c\"; -- x\n"
                                               << "SELECT \"a -- b \\\" # c\"; \n";
    }

    void ScriptComments()
    {
        QFETCH(QString, script);
        QFETCH(QString, expected);
        auto connection = TDBConnection::Create<TMySQLConnection>();
        connection->SetDBID(DBID);
        std::unique_ptr<TDBScript> mysqlScript = connection->CreateScript();
        // CreateScript on a MySQL connection must give the MySQL script class, whose Preprocess is
        // the one under test.
        QVERIFY(dynamic_cast<TMySQLScript *>(mysqlScript.get()));
        mysqlScript->SetScriptText(script);
        mysqlScript->Preprocess();
        QString text = mysqlScript->ScriptText();
        // Line ends are made LF so the comparison is about the comment handling only.
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        QCOMPARE(text, expected);
    }

    // --- AUTO_INCREMENT across a change of the primary key

    void AutoIncrementKeySteps()
    {
        UseShippedDefinition(DBID);
        auto connection = TDBConnection::Create<TMySQLConnection>();
        connection->SetDBID(DBID);
        // The key holds code first and then id, the autonumber column, which is also NOT NULL.
        TRowTable t(QStringLiteral("orders"));
        TQVRAttribute *id = t.Add(QStringLiteral("id"), QStringLiteral("INT"));
        id->GetDataType()->SetAutoNumber(true);
        id->SetNotNull(true);
        TQVRAttribute *code = t.Add(QStringLiteral("code"), QStringLiteral("INT"));
        t.Table->AddToPrimaryKey(code);
        t.Table->AddToPrimaryKey(id);
        TDBRestructure &restructure = *connection->Restructure;
        // In script mode the steps add their statements to Script instead of running them, so the
        // unopened connection is enough.
        restructure.ScriptMode = true;
        QStringList log;
        restructure.OnLog = [&](TQVRLogger *, TProblemSeverity, TQVRNamedObject *, const QString &Message) { log << Message; };

        // True means a step was needed: AUTO_INCREMENT is taken off before the key can go, and the
        // log names that step.
        QVERIFY(restructure.BeforeDropPrimaryKey(t.Table->PKConstraint.get()));
        QVERIFY(log.contains(QStringLiteral("Remove autoinc for PK drop")));
        // The model's autonumber flag stays set, so the later steps still know the column must get
        // AUTO_INCREMENT back.
        QVERIFY(id->GetDataType()->AutoNumber);
        QVERIFY(restructure.AfterAddPrimaryKey(t.Table->PKConstraint.get()));
        QVERIFY(restructure.ModifyKeyColumn(id));
        QVERIFY(restructure.ModifyKeyColumn(code));
        QStringList statements;
        // Script can hold lines other than statements; only the ALTER lines are counted.
        for (const QString &line : std::as_const(restructure.Script))
            if (line.startsWith(QLatin1String("ALTER")))
                statements << line;
        // Four ALTERs for the four calls in order: taking AUTO_INCREMENT off, putting it back,
        // id's key change without it, and code's change.
        QCOMPARE(statements.size(), 4);
        QVERIFY2(!statements[0].contains(QLatin1String("AUTO_INCREMENT")), qPrintable(statements[0]));
        QVERIFY2(statements[1].contains(QLatin1String("AUTO_INCREMENT")), qPrintable(statements[1]));
        QVERIFY2(!statements[2].contains(QLatin1String("AUTO_INCREMENT")), qPrintable(statements[2]));
        QVERIFY(statements[3].contains(QLatin1String("`code`")));
        // None of the steps clears the model's flag.
        QVERIFY(id->GetDataType()->AutoNumber);

        // A key without an autonumber column needs no step.
        id->GetDataType()->SetAutoNumber(false);
        // With no autonumber column in the key, both steps return false and add nothing.
        QVERIFY(!restructure.BeforeDropPrimaryKey(t.Table->PKConstraint.get()));
        QVERIFY(!restructure.AfterAddPrimaryKey(t.Table->PKConstraint.get()));
    }

    // The key of an AUTO_INCREMENT column is dropped and made over two columns; the column keeps
    // its AUTO_INCREMENT and its rows.
    void AutoIncrementKeyOnServer()
    {
        FRESH_DATABASE(db, "mysql");
        std::unique_ptr<TDBConnection> connection = db.Connect();
        // The comment holds an apostrophe, so it must survive when the column is written again.
        connection->ExecSQL(QStringLiteral("CREATE TABLE orders (id int NOT NULL AUTO_INCREMENT COMMENT 'the id''s', "
                                           "code int NOT NULL DEFAULT 0, PRIMARY KEY (id))"));
        // These two rows get ids 1 and 2 from the counter.
        connection->ExecSQL(QStringLiteral("INSERT INTO orders (code) VALUES (5), (6)"));
        auto model = ReadDatabase(*connection);
        TQVREntity *orders = model->FindEntity(QStringLiteral("orders"));
        QVERIFY(orders);
        TQVRAttribute *code = RevEng::FindAttribute(orders, QStringLiteral("code"));
        TDBRestructure &restructure = *connection->Restructure;
        QStringList errors;
        restructure.OnLog = [&](TQVRLogger *, TProblemSeverity Level, TQVRNamedObject *, const QString &Message) {
            if (Level == psError)
                errors << Message;
        };
        // The server keeps an AUTO_INCREMENT column only while it is in a key, so the column loses
        // AUTO_INCREMENT before its key is dropped.
        QVERIFY(restructure.BeforeDropPrimaryKey(orders->PKConstraint.get()));
        QVERIFY(restructure.DropPKConstraint(orders->PKConstraint.get()));
        // The model's key still holds id, so adding code makes a key over both columns.
        orders->AddToPrimaryKey(code);
        QVERIFY(restructure.AddPKConstraint(orders->PKConstraint.get()));
        QVERIFY(restructure.AfterAddPrimaryKey(orders->PKConstraint.get()));
        QVERIFY2(errors.isEmpty(), qPrintable(Describe(errors)));
        // Each column's extra, key and comment in column order: id keeps auto_increment and its
        // comment, and code is in the key too.
        QCOMPARE(Rows(*connection, QStringLiteral("SELECT extra, column_key, column_comment FROM information_schema.columns "
                                                  "WHERE table_schema = DATABASE() AND table_name = 'orders' ORDER BY ordinal_position")),
                 QStringList({QStringLiteral("auto_increment|PRI|the id's"), QStringLiteral("|PRI|")}));
        // The new row gets id 3, so the counter went on from where it stood before the change.
        connection->ExecSQL(QStringLiteral("INSERT INTO orders (code) VALUES (7)"));
        QCOMPARE(Rows(*connection, QStringLiteral("SELECT id, code FROM orders ORDER BY id")),
                 QStringList({QStringLiteral("1|5"), QStringLiteral("2|6"), QStringLiteral("3|7")}));
    }

    // --- catalogue reading of the fixture

    void FixtureReadsWithoutErrors()
    {
        REQUIRE_FIXTURE();
        // Errors logged during the initial reading are listed as the failure text.
        QVERIFY2(FReadErrors.isEmpty(), qPrintable(Describe(FReadErrors)));
    }

    void FixtureTables()
    {
        REQUIRE_FIXTURE();
        TQVREntity *customer = Table(QStringLiteral("customer"));
        QVERIFY(customer);
        // The comment reads without InnoDB's notes, keeping a semicolon of its own.
        QCOMPARE(customer->Comment, QStringLiteral("Customers; the ones who pay"));
        // The table options read as one text, engine first.
        QCOMPARE(customer->TableOptions, QStringLiteral("ENGINE = INNODB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci"));
        QVERIFY(Table(QStringLiteral("Order Lines")));
        // A view must not appear among the entities.
        QVERIFY(!Table(QStringLiteral("active_customers")));
    }

    void FixtureColumns_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("notNull");
        QTest::addColumn<QString>("defaultValue");
        QTest::addColumn<QString>("options");
        QTest::addColumn<QString>("comment");
        // Each expected type reads as Type(Length,Precision) followed by the flags, for example
        // "INT(10,0) unsigned autonumber".
        QTest::newRow("autonumber key") << "customer" << "id" << "INT(10,0) unsigned autonumber" << true << "" << "" << "";
        // The default keeps its quotes, and the comment marks inside it stay as text.
        QTest::newRow("string default with marks") << "customer" << "greeting" << "VARCHAR(100,0)" << true
                                                    << "'a, b; -- not a comment /* nor this */'" << "" << "";
        QTest::newRow("default with quotes") << "customer" << "quoted" << "VARCHAR(50,0)" << false
                                             << "'it''s \"quoted\"'" << "" << "";
        QTest::newRow("default with backslash") << "customer" << "esc" << "VARCHAR(50,0)" << false
                                                << "'back\\\\slash; it''s'" << "" << "";
        // The ON UPDATE clause goes to the column's options, apart from the default.
        QTest::newRow("ON UPDATE with precision") << "customer" << "created" << "TIMESTAMP(3,0)" << true
                                                  << "current_timestamp(3)" << "ON UPDATE CURRENT_TIMESTAMP(3)" << "";
        // Enum and set items keep their quotes, and a doubled apostrophe stays doubled.
        QTest::newRow("enum") << "customer" << "feeling" << "ENUM(0,0) items 'sad','ok','happy, really','it''s'" << false
                              << "'ok'" << "" << "";
        QTest::newRow("set") << "customer" << "flags" << "SET(0,0) items 'a','b c','d;e'" << false << "" << "" << "";
        QTest::newRow("zero fill") << "customer" << "small" << "SMALLINT(5,0) unsigned zerofill" << false << "" << "" << "";
        QTest::newRow("decimal") << "customer" << "balance" << "DECIMAL(12,2)" << true << "0.00" << ""
                                 << "never below 0";
        QTest::newRow("reserved word") << "customer" << "key" << "INT(11,0)" << false << "" << "" << "";
        QTest::newRow("empty default") << "customer" << "blank" << "VARCHAR(10,0)" << true << "''" << ""
                                       << "it's \"blank\"";
        QTest::newRow("blank and quotes in the name") << "Order Lines" << "Line \"No\"" << "SMALLINT(6,0)" << true << "" << ""
                                                      << "";
        QTest::newRow("backquotes in the name") << "Order Lines" << "Line `Tick`" << "INT(11,0)" << false << "" << "" << "";
        QTest::newRow("comment with marks") << "Order Lines" << "note" << "VARCHAR(200,0)" << false << "" << ""
                                            << "a note; with -- marks";
        // A generated column has its expression in the options and no default.
        QTest::newRow("stored generated") << "Order Lines" << "total" << "DECIMAL(12,2)" << false << "" 
                                          << "GENERATED ALWAYS AS (`amount` * 2) STORED" << "";
        QTest::newRow("virtual generated") << "Order Lines" << "label" << "VARCHAR(40,0)" << false << ""
                                           << "GENERATED ALWAYS AS (concat('#',`Order ID`)) VIRTUAL" << "";
    }

    void FixtureColumns()
    {
        REQUIRE_FIXTURE();
        QFETCH(QString, table);
        QFETCH(QString, column);
        QFETCH(QString, type);
        QFETCH(bool, notNull);
        QFETCH(QString, defaultValue);
        QFETCH(QString, options);
        QFETCH(QString, comment);
        TQVREntity *entity = Table(table);
        QVERIFY(entity);
        TQVRAttribute *attribute = RevEng::FindAttribute(entity, column);
        QVERIFY(attribute);
        QCOMPARE(attribute->GetName(), column);
        const TQVRDataType *t = attribute->GetDataType();
        // The two-argument arg fills type and length, and the next arg fills precision: "DECIMAL",
        // "12" and 2 give "DECIMAL(12,2)".
        QString read = QStringLiteral("%1(%2,%3)").arg(t->DataType, t->Length).arg(t->Precision);
        if (t->Unsigned)
            read += QStringLiteral(" unsigned");
        if (t->ZeroFill)
            read += QStringLiteral(" zerofill");
        if (t->AutoNumber)
            read += QStringLiteral(" autonumber");
        // The items text is added only for types that have items.
        if (!t->Items.isEmpty())
            read += QStringLiteral(" items ") + t->Items;
        QCOMPARE(read, type);
        QCOMPARE(attribute->IsNotNull(), notNull);
        QCOMPARE(attribute->GetDefaultValue(), defaultValue);
        QCOMPARE(attribute->AttributeOptions, options);
        QCOMPARE(attribute->Comment, comment);
    }

    void FixtureCollations()
    {
        REQUIRE_FIXTURE();
        TQVREntity *codes = Table(QStringLiteral("codes"));
        QVERIFY(codes);
        // Both p and q must read utf8mb4_bin, while r must read a collation that is not binary.
        QCOMPARE(RevEng::FindAttribute(codes, QStringLiteral("p"))->Collate, QStringLiteral("utf8mb4_bin"));
        QCOMPARE(RevEng::FindAttribute(codes, QStringLiteral("q"))->Collate, QStringLiteral("utf8mb4_bin"));
        QVERIFY(!RevEng::FindAttribute(codes, QStringLiteral("r"))->Collate.endsWith(QLatin1String("_bin")));
    }

    // Every statement that writes a column again names its collation: a column that compares
    // letter case keeps doing so when it is added, made NOT NULL and back, commented or widened.
    void CollationThroughChanges()
    {
        FRESH_DATABASE(db, "mysql");
        std::unique_ptr<TDBConnection> connection = db.Connect();
        // q compares letter case through its utf8mb4_bin collation, while the table's default
        // collation does not.
        connection->ExecSQL(QStringLiteral("CREATE TABLE codes (id int NOT NULL PRIMARY KEY, "
                                           "q varchar(10) COLLATE utf8mb4_bin DEFAULT NULL) DEFAULT CHARSET=utf8mb4"));
        auto model = ReadDatabase(*connection);
        TQVREntity *codes = model->FindEntity(QStringLiteral("codes"));
        QVERIFY(codes);
        TQVRAttribute *q = RevEng::FindAttribute(codes, QStringLiteral("q"));
        // r exists in the model only, so AddColumn has to create it in the database.
        auto *r = static_cast<TQVRAttribute *>(codes->AddChild(&TQVRAttribute::ClassInfo, true));
        r->SetName(QStringLiteral("r"));
        ParseDataTypeText(QStringLiteral("varchar(10)"), r->GetDataType());
        r->Collate = QStringLiteral("utf8mb4_bin");
        TDBRestructure &restructure = *connection->Restructure;
        QStringList errors;
        restructure.OnLog = [&](TQVRLogger *, TProblemSeverity Level, TQVRNamedObject *, const QString &Message) {
            if (Level == psError)
                errors << Message;
        };
        const auto collations = [&] {
            return Rows(*connection, QStringLiteral("SELECT column_name, collation_name FROM information_schema.columns "
                                                    "WHERE table_schema = DATABASE() AND table_name = 'codes' ORDER BY ordinal_position"));
        };
        // The int id has no collation, so its row reads "<null>"; q and r keep utf8mb4_bin after
        // every step.
        const QStringList kept = {QStringLiteral("id|<null>"), QStringLiteral("q|utf8mb4_bin"), QStringLiteral("r|utf8mb4_bin")};
        QVERIFY(restructure.AddColumn(r));
        QCOMPARE(collations(), kept);
        // Making q NOT NULL writes the column again, and its collation must be named in that
        // statement.
        q->SetNotNull(true);
        QVERIFY(restructure.AddNotNullConstraint(q->NotNullConstraint.get()));
        QCOMPARE(collations(), kept);
        // Dropping the NOT NULL goes through ModifyColumn, which must keep the collation too.
        q->SetNotNull(false);
        QVERIFY(restructure.ModifyColumn(q));
        QCOMPARE(collations(), kept);
        // The comment is changed first and the length after it, each step writing r again.
        r->Comment = QStringLiteral("it's r");
        QVERIFY(restructure.ModifyColumnComment(r));
        r->GetDataType()->SetLength(QStringLiteral("20"));
        QVERIFY(restructure.ModifyColumn(r));
        QCOMPARE(collations(), kept);
        QVERIFY2(errors.isEmpty(), qPrintable(Describe(errors)));
        connection->ExecSQL(QStringLiteral("INSERT INTO codes (id, q, r) VALUES (1, 'abc', 'abc')"));
        // Under utf8mb4_bin, 'abc' = 'ABC' gives 0 for both columns, so the collation holds in the
        // data and not only in the catalogue.
        QCOMPARE(Rows(*connection, QStringLiteral("SELECT q = 'ABC', r = 'ABC' FROM codes")), QStringList{QStringLiteral("0|0")});
    }

    // Adding or dropping a column's NOT NULL or default writes the whole column again (MODIFY;
    // MariaDB's ALTER COLUMN ... DEFAULT loses an ON UPDATE): everything else it has stays, and
    // so it does through a comment change or a widening. The table, column, comment and default
    // carry quotes, "%", semicolons and comment marks.
    void ColumnKeepsAllThroughChanges_data()
    {
        QTest::addColumn<QString>("definition");
        QTest::addColumn<QString>("extra");
        // The type name or "(length)" a widening gives the column.
        QTest::addColumn<QString>("widened");

        // The comment holds a quote, a percent sign, a semicolon and comment marks.
        QTest::newRow("default and comment") << "int DEFAULT 5 COMMENT 'it''s 5%; -- /* no */'" << "" << "BIGINT";
        QTest::newRow("string default, collation, check")
            << "varchar(10) COLLATE utf8mb4_bin DEFAULT 'a;''b%' COMMENT 'c' CHECK (`c;'%--` <> 'x')" << ""
            << "(20)";
        // The extra unique key is there because an AUTO_INCREMENT column must be in a key.
        QTest::newRow("auto_increment, not null") << "int NOT NULL AUTO_INCREMENT COMMENT 'n'" << ", UNIQUE KEY (`c;'%--`)" << "BIGINT";
        // No widening: only the comment step runs for this column.
        QTest::newRow("on update") << "timestamp(3) NULL DEFAULT current_timestamp(3) ON UPDATE current_timestamp(3)" << ""
                                   << "";
    }

    void ColumnKeepsAllThroughChanges()
    {
        QFETCH(QString, definition);
        QFETCH(QString, extra);
        QFETCH(QString, widened);
        FRESH_DATABASE(db, "mysql");
        std::unique_ptr<TDBConnection> connection = db.Connect();
        const QString table = QStringLiteral("t;'%--");
        const QString column = QStringLiteral("c;'%--");
        // The table and the column are named with marks that would end a statement or start a
        // comment unquoted.
        connection->ExecSQL(QStringLiteral("CREATE TABLE `t;'%--` (k int NOT NULL PRIMARY KEY, `c;'%--` ") + definition + extra
                            + QStringLiteral(") DEFAULT CHARSET=utf8mb4"));
        // The first rows are k and c in column order, so row 1 is always c; any check constraints
        // follow.
        const auto described = [&] {
            QStringList rows = Rows(*connection, QStringLiteral("SELECT column_name, column_type, is_nullable, column_default, extra, "
                                                                "collation_name, column_comment FROM information_schema.columns "
                                                                "WHERE table_schema = DATABASE() ORDER BY ordinal_position"));
            rows += Rows(*connection, QStringLiteral("SELECT constraint_name, check_clause FROM information_schema.check_constraints "
                                                     "WHERE constraint_schema = DATABASE()"));
            return rows;
        };
        const QStringList before = described();
        QStringList flipped = before;
        // Row 1's nullability is swapped, for example "c;'%--|int(11)|YES|5|..." becomes
        // "...|NO|5|...".
        flipped[1] = flipped[1].contains(QLatin1String("|YES|")) ? flipped[1].replace(QStringLiteral("|YES|"), QStringLiteral("|NO|"))
                                                                 : flipped[1].replace(QStringLiteral("|NO|"), QStringLiteral("|YES|"));
        // The row must have held YES or NO, or nothing changed and the comparison below would mean
        // nothing.
        QVERIFY2(flipped != before, qPrintable(Describe(before)));
        TDBRestructure &restructure = *connection->Restructure;
        QStringList errors;
        restructure.OnLog = [&](TQVRLogger *, TProblemSeverity Level, TQVRNamedObject *, const QString &Message) {
            if (Level == psError)
                errors << Message;
        };
        // The model is kept outside the lambda because the attribute returned points into it; each
        // read frees the previous model.
        std::unique_ptr<TQVRDataDictionary> model;
        const auto read = [&]() -> TQVRAttribute * {
            model = ReadDatabase(*connection);
            TQVREntity *entity = model->FindEntity(table);
            return entity ? RevEng::FindAttribute(entity, column) : nullptr;
        };
        // The constraint dropped is the one the database has; the one added, the model's.
        const auto toggle = [&] {
            TQVRAttribute *c = read();
            if (!c)
                return false;
            // A column read as NOT NULL has its constraint dropped; otherwise the constraint is
            // set in the model and added.
            if (c->IsNotNull())
                return restructure.DropNotNullConstraint(c->NotNullConstraint.get());
            c->SetNotNull(true);
            return restructure.AddNotNullConstraint(c->NotNullConstraint.get());
        };
        // The first toggle must give the flipped description, the second the original one.
        QVERIFY(toggle());
        QCOMPARE(described(), flipped);
        QVERIFY(toggle());
        QCOMPARE(described(), before);

        // A fresh reading, so the comment and type changes start from the database as it now is.
        TQVRAttribute *c = read();
        QVERIFY(c);
        c->Comment = QStringLiteral("new; it's %");
        QVERIFY(restructure.ModifyColumnComment(c));
        // "(20)" becomes the length "20" by cutting off the first and last characters.
        if (widened.startsWith(u'('))
            c->GetDataType()->SetLength(widened.mid(1, widened.size() - 2));
        else if (!widened.isEmpty())
            c->GetDataType()->SetDataType(widened);
        QVERIFY(restructure.ModifyColumnDataType(c));
        QVERIFY2(errors.isEmpty(), qPrintable(Describe(errors)));
        QStringList changed = described();
        QStringList expected = before;
        // Both row-1 texts keep the name and fields 2 to 5 only, dropping the type and the
        // comment: "c|int(11)|YES|5||<null>|c" becomes "c|YES|5||<null>".
        for (QString *row : {&changed[1], &expected[1]})
            *row = row->section(u'|', 0, 0) + u'|' + row->section(u'|', 2, 5);
        QCOMPARE(changed, expected);
        // The comment is the last field and must read the new text.
        QVERIFY2(described().at(1).endsWith(QLatin1String("|new; it's %")), qPrintable(described().at(1)));

        // The default goes alone, without a name the server never gave it.
        c = read();
        QVERIFY(c);
        // A column without a default, such as the AUTO_INCREMENT one, skips the default steps.
        if (!c->GetDefaultValue().isEmpty()) {
            const QStringList kept = described();
            QVERIFY(restructure.DropDefaultConstraint(c->DefaultConstraint.get()));
            // Field 3 is column_default; with the default dropped the catalogue is expected to
            // show it as the text NULL.
            QStringList fields = kept.at(1).split(u'|');
            fields[3] = QStringLiteral("NULL");
            QCOMPARE(described().at(1), fields.join(u'|'));
            // Adding the default back must restore every field, so the whole description is
            // compared again.
            QVERIFY(restructure.AddDefaultConstraint(c->DefaultConstraint.get()));
            QCOMPARE(described(), kept);
        }
        QVERIFY2(errors.isEmpty(), qPrintable(Describe(errors)));
    }

    void FixtureKeysAndIndexes()
    {
        REQUIRE_FIXTURE();
        TQVREntity *lines = Table(QStringLiteral("Order Lines"));
        QVERIFY(lines);
        // The key's columns read in key order, the names as written.
        QCOMPARE(lines->PKConstraint->GetAttributeIDs().GetAttributeNamesText(), QStringLiteral("Order ID, Line \"No\""));
        TQVREntity *customer = Table(QStringLiteral("customer"));
        QVERIFY(customer);
        QStringList indexes;
        for (int i = 0; i < customer->Indexes->Count(); ++i) {
            const TQVRIndex *index = customer->GetIndex(i);
            QStringList columns;
            for (int c = 0; c < index->Columns->Count(); ++c)
                columns << (index->Column(c)->GetName() + u' ' + index->Column(c)->SortOption).trimmed();
            // An empty IndexType leaves one blank before the parenthesis, as in "customer_name
            // (name (20))".
            indexes << QStringLiteral("%1 %2(%3)").arg(index->GetName(), index->IndexType, columns.join(u','));
        }
        QCOMPARE(indexes, QStringList({QStringLiteral("e-mail UNIQUE(e-mail)"), QStringLiteral("customer_name (name (20))"),
                                       QStringLiteral("ft_note FULLTEXT(note)")}));
        const TQVRIndex *warehouse = static_cast<TQVRIndex *>(Table(QStringLiteral("stock"))->Indexes->FindByName(QStringLiteral("stock_warehouse")));
        QVERIFY(warehouse);
        // Both the index and its column read DESC.
        QCOMPARE(warehouse->SortOption, QStringLiteral("DESC"));
        QCOMPARE(warehouse->Column(0)->SortOption, QStringLiteral("DESC"));
        // The index the server made for a foreign key is read as any other: the server keeps it
        // when the key is dropped, and nothing in the catalogue tells it from one made by hand.
        QVERIFY(lines->Indexes->FindByName(QStringLiteral("order_lines_customer_fk")));
    }

    void FixtureChecks()
    {
        REQUIRE_FIXTURE();
        TQVREntity *customer = Table(QStringLiteral("customer"));
        QVERIFY(customer);
        // A column's own check reads on that column, with its text as the server gives it.
        QCOMPARE(RevEng::FindAttribute(customer, QStringLiteral("balance"))->CheckConstraint->Value, QStringLiteral("`balance` >= 0"));
        TQVREntity *lines = Table(QStringLiteral("Order Lines"));
        QVERIFY(lines);
        QStringList checks;
        // Only the constraints of type ctCheck count; the others on the table are skipped.
        for (int i = 0; i < lines->Constraints->Count(); ++i)
            if (const TQVRConstraint *c = lines->GetConstraint(i); c->Type == ctCheck)
                checks << c->GetName() + QStringLiteral(": ") + c->Value;
        QCOMPARE(checks, QStringList{QStringLiteral("amount_or_note: `amount` > 0 or `note` is not null")});
    }

    void FixtureRelationships_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("description");
        QTest::newRow("one column") << "order_lines_customer_fk" << "customer(id) <- Order Lines(customer_id) delete 1 update 2";
        QTest::newRow("two columns") << "stock_product_fk" << "product(sku,variant) <- stock(sku,variant) delete 2 update 3";
        QTest::newRow("no action, names with blanks") << "line `ref`"
                                                      << "Order Lines(Order ID,Line \"No\") <- line notes(order,line) delete 1 update 1";
    }

    void FixtureRelationships()
    {
        REQUIRE_FIXTURE();
        QFETCH(QString, name);
        QFETCH(QString, description);
        TQVRRelationship *relationship = FModel->FindRelationship(name);
        QVERIFY2(relationship, qPrintable(name));
        QList<TQVRAttribute *> parents;
        QList<TQVRAttribute *> children;
        relationship->GetParentAttributes(parents);
        relationship->GetChildAttributes(children);
        const auto names = [](const QList<TQVRAttribute *> &Columns) {
            QStringList list;
            for (const TQVRAttribute *c : Columns)
                list << c->GetName();
            return list.join(u',');
        };
        // The rules are printed as the integer values of their enum, so each row states them as
        // numbers.
        QCOMPARE(QStringLiteral("%1(%2) <- %3(%4) delete %5 update %6")
                     .arg(relationship->GetParentEntity()->GetName(), names(parents), relationship->GetChildEntity()->GetName(),
                          names(children))
                     .arg(int(relationship->DeleteRule))
                     .arg(int(relationship->UpdateRule)),
                 description);
    }

    // Triggers keep the statement they were written with and their definer; routines, triggers
    // and views made by another client than the reader name the session they were made under.
    void FixtureCode()
    {
        REQUIRE_FIXTURE();
        // MySQLStatementSession parts the stored code into its session settings and the statement;
        // this lambda keeps the statement only.
        const auto statement = [](const QString &Code) {
            QString text;
            MySQLStatementSession(Code, text);
            return text;
        };
        TQVREntity *lines = Table(QStringLiteral("Order Lines"));
        QVERIFY(lines && lines->Triggers->Count() == 1);
        const QString trigger = statement(lines->GetTrigger(0)->Code);
        // CURRENT_USER() gives "user@host".
        const QString user = Rows(*FConnection, QStringLiteral("SELECT CURRENT_USER()")).value(0);
        // Split at the first "@" into `user`@`host`, the form the trigger text has.
        const QString definer = u'`' + user.section(u'@', 0, 0) + QStringLiteral("`@`") + user.section(u'@', 1) + u'`';
        // Names in the stored code are placeholders such as %triggername% and
        // %quotedsimpletablename%, followed by the trigger's own lines.
        QVERIFY2(trigger.startsWith(QStringLiteral("CREATE DEFINER=") + definer
                                    + QStringLiteral(" TRIGGER %triggername% BEFORE INSERT ON %quotedsimpletablename%\nFOR EACH ROW\nBEGIN")),
                 qPrintable(trigger));
        // The body's string literal keeps its comment mark and semicolon.
        QVERIFY(trigger.contains(QLatin1String("SET NEW.note = '/* none */;';")));
        QString body;
        // The legacy trigger was made under ANSI_QUOTES, so its session carries that mode and its
        // text uses double quotes.
        const TMySQLCodeSession ansi = MySQLStatementSession(Table(QStringLiteral("legacy"))->GetTrigger(0)->Code, body);
        QVERIFY(ansi.HasMode);
        QCOMPARE(ansi.Mode, QStringLiteral("ANSI_QUOTES"));
        QVERIFY2(body.startsWith(QStringLiteral("CREATE DEFINER=\"corvanthe_other\"@\"localhost\" TRIGGER \"legacy stamp\" "
                                                "BEFORE INSERT ON %nonquotedsimpletablename%\n")),
                 qPrintable(body));

        const auto *function = static_cast<TQVRProcedure *>(FModel->FindProcedure(QStringLiteral("add_points")));
        QVERIFY(function);
        // A function's text keeps its parameters, its return type as the server writes it, and its
        // characteristics.
        QVERIFY2(statement(function->Code).startsWith(QStringLiteral("CREATE FUNCTION %procname%(p_id INT, p_points INT) RETURNS int(11)\n"
                                                                     "    MODIFIES SQL DATA\nBEGIN")),
                 qPrintable(function->Code));
        const auto *procedure = static_cast<TQVRProcedure *>(FModel->FindProcedure(QStringLiteral("reset_stock")));
        QVERIFY(procedure);
        QVERIFY2(statement(procedure->Code).startsWith(QStringLiteral("CREATE PROCEDURE %procname%(IN p_sku VARCHAR(20))\nBEGIN")),
                 qPrintable(procedure->Code));
        // Checked on the raw code, so the "$$" inside a literal did not end the statement.
        QVERIFY(procedure->Code.contains(QLatin1String("'done; $$ is in a literal'")));

        TQVRNamedObjectsList views;
        FModel->GetViews(views);
        // Exactly two views are in the model.
        QCOMPARE(views.Count(), 2);
        const QString view = statement(static_cast<TQVRView *>(FModel->FindByName(QStringLiteral("active_customers")))->Code);
        // View code starts with the placeholder name and a CRLF before SELECT, as ViewCode lays it
        // out.
        QVERIFY2(view.startsWith(QStringLiteral("CREATE VIEW %viewname% AS\r\nSELECT")), qPrintable(view));
        QVERIFY(view.contains(QLatin1String("'x;y' AS `marker`")));
        const QString invoker = statement(static_cast<TQVRView *>(FModel->FindByName(QStringLiteral("legacy_codes")))->Code);
        // A view with a non-default algorithm and the invoker's rights keeps both.
        QVERIFY2(invoker.startsWith(QStringLiteral("CREATE ALGORITHM=MERGE SQL SECURITY INVOKER VIEW %viewname% AS")),
                 qPrintable(invoker));
    }

    // --- the model made again

    void RoundTrip()
    {
        REQUIRE_FIXTURE();
        FRESH_DATABASE(db, "mysql");
        std::unique_ptr<TDBConnection> connection = db.Connect();
        QStringList errors;
        // MakeDatabase also marks the shared model's constraints as selected.
        QVERIFY2(MakeDatabase(*connection, *FModel, errors), qPrintable(Describe(errors)));
        QStringList readErrors;
        auto again = ReadDatabase(*connection, &readErrors);
        QVERIFY2(readErrors.isEmpty(), qPrintable(Describe(readErrors)));
        // The model read back must equal the fixture's, with code text compared regardless of
        // whitespace.
        COMPARE_MODELS(*FModel, *again, RoundTripOptions());
        // The columns made again compare letter case where the fixture's do.
        connection->ExecSQL(QStringLiteral("INSERT INTO codes (p, q, r) VALUES ('abc', 'abc', 'abc')"));
        // p and q are binary in the fixture, so 'abc' = 'ABC' gives 0 for them and 1 for r.
        QCOMPARE(Rows(*connection, QStringLiteral("SELECT p = 'ABC', q = 'ABC', r = 'ABC' FROM codes")),
                 QStringList{QStringLiteral("0|0|1")});
    }

    // The fixture read and made again in a fresh database dumps as the fixture does: table
    // options and counters, invisible columns, index comments and options, triggers with their
    // text, definer and session, routines and views with theirs.
    void DumpRoundTrip()
    {
        REQUIRE_FIXTURE();
        FRESH_DATABASE(db, "mysql");
        std::unique_ptr<TDBConnection> connection = db.Connect();
        // A model of its own: the fixture's objects are marked as made by the other round trip.
        TQVRDataDictionary model(DBID);
        // The model is copied through its XML text, so the changes MakeDatabase makes to objects
        // fall on the copy.
        model.LoadModelFromXML(FModel->SaveModelToXML());
        QStringList errors;
        QVERIFY2(MakeDatabase(*connection, model, errors), qPrintable(Describe(errors)));
        QString failure;
        // The fixture is dumped from its own server through the fixture's connection, which also
        // supplies its counters.
        QString fixture = Dump(FFixture->Server(), *FConnection, failure);
        QVERIFY2(!fixture.isEmpty(), qPrintable(failure));
        // The model reads NO ACTION as RESTRICT, which InnoDB does alike and writes no words for.
        fixture.replace(QStringLiteral(" ON DELETE NO ACTION ON UPDATE NO ACTION"), QString());
        // With both database names replaced, the two dumps must be identical, counters included.
        QCOMPARE(Dump(db.Server(), *connection, failure), fixture);
    }

    // --- rebuilds

    // A table with what the server keeps for it, and rows, rebuilt with one column widened, in
    // place and under a new name, from the model as read and from that model after its text: the
    // dump differs in that column (and the name) alone, the rows and the counter are kept.
    void RebuildKeepsWhatTheServerHolds_data()
    {
        QTest::addColumn<QStringList>("fixture");
        // What runs once the models are read, which the rebuild must meet as it is then.
        QTest::addColumn<QStringList>("afterRead");
        QTest::addColumn<bool>("newName");
        QTest::addColumn<bool>("throughText");
        // The rebuild's script, run by the mariadb client at its defaults.
        QTest::addColumn<bool>("script");
        // Column w becomes "W", which is the same name to the server.
        QTest::addColumn<bool>("capitalW");
        const QString owner = QStringLiteral("CREATE TABLE a_owner (id int NOT NULL PRIMARY KEY)");
        struct TCase
        {
            const char *Name;
            QStringList Fixture;
            QStringList AfterRead = {};
        };
        // In the first case the counter starts at 101: rows 101 to 103 go in and 103 is deleted,
        // leaving the counter at 104; after the reading, 104 is inserted and deleted, so the
        // rebuilt table must keep the counter at 105, which the model does not hold.
        const QList<TCase> cases = {
            {"a counter ahead of the rows, moved on since the reading",
             {"CREATE TABLE t (id int NOT NULL AUTO_INCREMENT PRIMARY KEY, w varchar(20)) AUTO_INCREMENT=101",
              "INSERT INTO t (w) VALUES ('a'), ('b'), ('c')", "DELETE FROM t WHERE id = 103"},
             {"INSERT INTO t (w) VALUES ('d')", "DELETE FROM t WHERE id = 104"}},
            {"character set, row format and comment",
             {"CREATE TABLE t (id int NOT NULL PRIMARY KEY, w varchar(20), n varchar(10) CHARACTER SET latin1) "
              "ENGINE=InnoDB DEFAULT CHARSET=utf8mb3 ROW_FORMAT=COMPACT COMMENT='it''s t'",
              "INSERT INTO t VALUES (1, 'a', 'b')"}},
            {"another engine with options of its own",
             {"CREATE TABLE t (id int NOT NULL PRIMARY KEY, w varchar(20)) ENGINE=MyISAM CHECKSUM=1 PACK_KEYS=1",
              "INSERT INTO t VALUES (1, 'a')"}},
            {"invisible columns",
             {"CREATE TABLE t (id int NOT NULL PRIMARY KEY, w varchar(20), h int INVISIBLE DEFAULT 7, "
              "g int AS (id * 2) VIRTUAL INVISIBLE)",
              "INSERT INTO t (id, w, h) VALUES (1, 'a', 8)"}},
            {"index comments and options",
             {"CREATE TABLE t (id int NOT NULL PRIMARY KEY, w varchar(20), n int, body text, "
              "KEY ix_w (w) COMMENT 'by w; it''s', KEY ix_n (n) IGNORED, UNIQUE KEY uq_body (body) USING HASH)",
              "INSERT INTO t VALUES (1, 'a', 2, 'x'), (2, 'b', 3, 'y')"}},
            {"triggers of another definer under ANSI_QUOTES",
             {"CREATE TABLE t (id int NOT NULL PRIMARY KEY, w varchar(20), note varchar(20))",
              "INSERT INTO t (id, w) VALUES (1, 'a')", "SET SESSION sql_mode = 'ANSI_QUOTES'",
              "CREATE DEFINER = 'corvanthe_other'@'localhost' TRIGGER \"t stamp\" BEFORE INSERT ON `t` FOR EACH ROW "
              "SET NEW.note = \"w\"",
              "CREATE TRIGGER `t second` BEFORE INSERT ON `t` FOR EACH ROW FOLLOWS `t stamp` SET NEW.w = UPPER(NEW.w)",
              "SET SESSION sql_mode = DEFAULT"}},
            {"a trigger whose body holds several statements",
             {"CREATE TABLE t (id int NOT NULL PRIMARY KEY, w varchar(20), note varchar(20))",
              "INSERT INTO t (id, w) VALUES (1, 'a')",
              "CREATE TRIGGER t_bi BEFORE INSERT ON `t` FOR EACH ROW BEGIN SET NEW.note = 'x;y'; SET NEW.w = UPPER(NEW.w); END"}},
            {"a SPATIAL key",
             {"CREATE TABLE t (id int NOT NULL PRIMARY KEY, w varchar(20), g geometry NOT NULL, SPATIAL KEY sp_g (g))",
              "INSERT INTO t VALUES (1, 'a', ST_GeomFromText('POINT(1 2)')), (2, 'b', ST_GeomFromText('POINT(3 4)'))"}},
            {"keys every way, a check and a unique key",
             {owner.toLatin1().constData(),
              "CREATE TABLE t (id int NOT NULL PRIMARY KEY, w varchar(20), owner_id int, parent_id int, UNIQUE KEY uq_w (w), "
              "CONSTRAINT ck_t CHECK (id > 0), CONSTRAINT fk_t_owner FOREIGN KEY (owner_id) REFERENCES a_owner (id) ON DELETE "
              "SET NULL, CONSTRAINT fk_t_parent FOREIGN KEY (parent_id) REFERENCES t (id))",
              "CREATE TABLE a_part (id int NOT NULL PRIMARY KEY, t_id int, CONSTRAINT fk_part_t FOREIGN KEY (t_id) REFERENCES t "
              "(id) ON DELETE CASCADE)",
              "INSERT INTO a_owner VALUES (1)", "INSERT INTO t VALUES (1, 'a', 1, NULL), (2, 'b', NULL, 1)",
              "INSERT INTO a_part VALUES (10, 2)"}},
            // The copy opens the sequence, which the rebuild's lock holds too.
            {"a default that takes a sequence's next value",
             {"CREATE SEQUENCE s", "CREATE TABLE t (id int NOT NULL DEFAULT NEXTVAL(s) PRIMARY KEY, w varchar(20))",
              "INSERT INTO t (w) VALUES ('a'), ('b')"}},
            // Each name and comment must stay inside its own statement, in the script's blocks too.
            {"names holding quotes, percent signs, comment marks and semicolons",
             {"CREATE TABLE `a_parent ;--` (`id'/*` int NOT NULL PRIMARY KEY) COMMENT 'x''; DROP TABLE t; -- */'",
              "CREATE TABLE t (id int NOT NULL PRIMARY KEY, w varchar(20), `it's \"q\" %s;--#/*` int "
              "COMMENT 'x''; DROP TABLE `a_parent ;--`; -- */ %d', `p%` int, KEY `ix ``b``;/*` (`p%`), "
              "CONSTRAINT `fk ;'--` FOREIGN KEY (`p%`) REFERENCES `a_parent ;--` (`id'/*`) ON DELETE CASCADE) "
              "COMMENT 'it''s; */ -- %tablename%'",
              "INSERT INTO `a_parent ;--` VALUES (1)", "INSERT INTO t VALUES (1, 'a', 2, 1)",
              "CREATE TRIGGER `t ;'\"x--` BEFORE INSERT ON `t` FOR EACH ROW SET NEW.`it's \"q\" %s;--#/*` = 7"}},
        };
        // Each case runs four ways: in place or as t2, and from the model as read or from that
        // model after its XML text.
        for (const TCase &rebuilt : cases)
            for (const bool newName : {false, true})
                for (const bool throughText : {false, true})
                    QTest::addRow("%s%s%s", rebuilt.Name, newName ? ", new name" : "", throughText ? ", model through its text" : "")
                        << rebuilt.Fixture << rebuilt.AfterRead << newName << throughText << false << false;
        // Given out and taken back while the copy was made: the next row still gets a number
        // of its own.
        QTest::newRow("a counter moved on between the check and the lock")
            << cases[0].Fixture << QStringList{"in the gap: INSERT INTO t (w) VALUES ('e'); DELETE FROM t WHERE w = 'e'"} << false
            << false << false << false;
        // Each case is also written as a script and run by the client, without a new name.
        for (const TCase &rebuilt : cases)
            QTest::addRow("%s, as a script", rebuilt.Name) << rebuilt.Fixture << rebuilt.AfterRead << false << false << true
                                                          << false;
        // Under a new name the keys that point at the table move in the script too.
        for (const TCase &rebuilt : {cases[8], cases[9], cases[10]})
            QTest::addRow("%s, new name, as a script", rebuilt.Name) << rebuilt.Fixture << rebuilt.AfterRead << true << false
                                                                    << true << false;
        // The server keeps a view by its table's name: in place the view reads the new table.
        const QStringList viewed{"CREATE TABLE t (id int NOT NULL PRIMARY KEY, w varchar(20))", "INSERT INTO t VALUES (1, 'a')",
                                 "CREATE SQL SECURITY INVOKER VIEW a_view AS SELECT w FROM t"};
        // The view selects w from t, so in place it must keep reading the rebuilt table.
        QTest::newRow("a view reads it") << viewed << QStringList() << false << false << false << false;
        // capitalW renames w to W, which the server takes as the same name.
        QTest::newRow("a view reads a column whose name changes its letter case only")
            << viewed << QStringList() << false << false << false << true;
        // The mariadb client writes all the while and makes an index once the copy has begun.
        QTest::newRow("another client at work")
            << QStringList{"CREATE TABLE t (id int NOT NULL PRIMARY KEY, w varchar(20))",
                           "INSERT INTO t SELECT seq, CONCAT('r', seq) FROM seq_1_to_200000"}
            << QStringList{QStringLiteral("others")} << false << false << false << false;
    }

    // What the mariadb client started on the database with the script reports: each write
    // the server acknowledged, as "i 12", "u 12" or "d 12".
    static QString OthersScript(int Writes)
    {
        // For each i the script inserts id 300000+i, updates id i and deletes id 100000+i, each
        // followed by a SELECT of kind, number and ROW_COUNT(); with -N the client prints lines
        // such as "i\t1\t1".
        QStringList lines;
        for (int i = 1; i <= Writes; ++i)
            lines << QStringLiteral("INSERT INTO t VALUES (%1, 'new'); SELECT 'i', %2, ROW_COUNT();").arg(300000 + i).arg(i)
                  << QStringLiteral("UPDATE t SET w = 'upd' WHERE id = %1; SELECT 'u', %1, ROW_COUNT();").arg(i)
                  << QStringLiteral("DELETE FROM t WHERE id = %1; SELECT 'd', %2, ROW_COUNT();").arg(100000 + i).arg(i);
        return lines.join(u'\n');
    }

    void RebuildKeepsWhatTheServerHolds()
    {
        QFETCH(QStringList, fixture);
        QFETCH(QStringList, afterRead);
        QFETCH(bool, newName);
        QFETCH(bool, throughText);
        QFETCH(bool, script);
        QFETCH(bool, capitalW);
        FRESH_DATABASE(db, "mysql");
        std::unique_ptr<TDBConnection> connection = db.Connect();
        // The fixture runs on the rebuild's own connection, before the models are read.
        QString failed = RunAll(*connection, fixture);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        // The models read the database as the fixture left it; whatever runs later is unknown to
        // them.
        TRebuildModels models(*connection);
        // "others" is a marker, not a statement, so it is cleared before the rest of afterRead
        // runs.
        const bool others = afterRead == QStringList{QStringLiteral("others")};
        if (others)
            afterRead.clear();
        // What the mariadb client runs once the rebuild's copy stands, after the check and before
        // the lock.
        QString gap;
        // A gap entry is always afterRead's last; it is taken out so that RunAll does not run it
        // now.
        if (!afterRead.isEmpty() && afterRead.last().startsWith(GapMark))
            gap = afterRead.takeLast().mid(GapMark.size());
        // These statements run after the reading, so the database has moved past what the models
        // hold.
        failed = RunAll(*connection, afterRead);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QString failure;
        // The rows of a table ordered by id, with the table name filled in at each use.
        const QString rows = QStringLiteral("SELECT * FROM %1 ORDER BY id");
        // The dump the rebuild is to leave, from the database as it stands (the copy aside).
        const auto expectedNow = [&](TDBConnection &Connection, const QString &Copy) {
            QString dump = Dump(db.Server(), Connection, failure, Copy);
            // With capitalW the column becomes `W` varchar(30) first, so the widening line below
            // finds nothing left to change.
            if (capitalW)
                dump.replace(QStringLiteral("`w` varchar(20)"), QStringLiteral("`W` varchar(30)"))
                    .replace(QStringLiteral("`t`.`w`"), QStringLiteral("`t`.`W`"));
            dump.replace(QStringLiteral("`w` varchar(20)"), QStringLiteral("`w` varchar(30)"));
            // The new name is applied after the column changes, to the table and to its counter
            // line.
            if (newName)
                dump.replace(QStringLiteral("`t`"), QStringLiteral("`t2`")).replace(QStringLiteral("\nt|"), QStringLiteral("\nt2|"));
            return dump;
        };
        // The expected dump is taken after afterRead ran, so changes made since the reading must
        // be kept.
        QString expected = expectedNow(*connection, QString());
        QVERIFY2(!expected.isEmpty(), qPrintable(failure));
        QStringList rowsBefore = Rows(*connection, rows.arg(QStringLiteral("t")));
        // The second connection is opened only for a gap case, to dump the database while the
        // rebuild's session waits in its callback.
        std::unique_ptr<TDBConnection> other = gap.isEmpty() ? nullptr : db.Connect();
        bool gapRan = false;
        TToolRun gapRun;

        TQVREntity *table = models.New->FindEntity(QStringLiteral("t"));
        QVERIFY(table);
        // Every case widens w in the New model from 20 to 30.
        RevEng::FindAttribute(table, QStringLiteral("w"))->GetDataType()->SetLength(QStringLiteral("30"));
        if (capitalW)
            RevEng::FindAttribute(table, QStringLiteral("w"))->SetName(QStringLiteral("W"));
        if (newName)
            table->SetName(QStringLiteral("t2"));
        // The text model lives to the end of the case, longer than the rebuild that uses it.
        TQVRDataDictionary text(DBID);
        if (throughText) {
            text.LoadModelFromXML(models.New->SaveModelToXML());
            models.R.NewModel = &text;
            // The table is found again by ID in the copy, since its name may already be t2.
            table = dynamic_cast<TQVREntity *>(text.FindByID(table->ID));
            QVERIFY(table);
        }
        QTemporaryFile writes;
        QProcess writer;
        QProcess indexer;
        if (others) {
            QVERIFY(writes.open());
            // 1500 rounds of three writes each, 4500 statements in all.
            writes.write(OthersScript(1500).toUtf8());
            writes.close();
            // --force keeps the client going past failing statements, and -N drops the column
            // headers, so each acknowledgement is one line.
            if (!StartClientTool(writer, QStringLiteral("mariadb"), db.Server(), {QStringLiteral("--force"), QStringLiteral("-N")},
                                 writes.fileName()))
                QSKIP("The mariadb client is not installed.");
            // The first output shows the writer has begun before the rebuild starts.
            QVERIFY(writer.waitForReadyRead(10000));
        }
        {
            TRebuildLog log(models.R);
            // This lambda replaces the TRebuildLog callback, so Executed stays empty for gap
            // cases.
            if (!gap.isEmpty())
                models.R.OnLog = [&](TQVRLogger *, TProblemSeverity Level, TQVRNamedObject *, const QString &Message) {
                    if (Level == psError) {
                        log.Errors.append(Message);
                    } else if (RunInTheGap(Message, db.Server(), gap, gapRan, gapRun)) {
                        // The copy's statement names it by the name it keeps.
                        expected = expectedNow(*other, newName ? QStringLiteral("t2") : QStringLiteral("t_TMP"));
                        rowsBefore = Rows(*other, rows.arg(QStringLiteral("t")));
                    }
                };
            if (others)
                models.R.OnLog = [&](TQVRLogger *, TProblemSeverity Level, TQVRNamedObject *, const QString &Message) {
                    if (Level == psError)
                        log.Errors.append(Message);
                    // The copy follows the statement that sets its sql_mode.
                    else if (Message.contains(QLatin1String("SESSION sql_mode = ")) && indexer.state() == QProcess::NotRunning)
                        StartClientTool(indexer, QStringLiteral("mariadb"), db.Server(),
                                        {QStringLiteral("-e"), QStringLiteral("CREATE INDEX ix_late ON t (w)")});
                    // Time for the writer between the copy and what follows it.
                    else if (Message.contains(QLatin1String("INSERT INTO")))
                        QThread::msleep(300);
                };
            models.R.ScriptMode = script;
            // A script keeps its terminators, which the client reads.
            models.R.StripTerminator = !script;
            // RebuildTable takes the wanted table from the new model and the table as read from
            // Old.
            const bool done = models.R.RebuildTable(table, models.Old->FindEntity(QStringLiteral("t")));
            // Script mode is turned off at once, so later restructure calls on this connection run
            // their statements.
            models.R.ScriptMode = false;
            QVERIFY2(done, qPrintable(Describe(log.Errors)));
            QVERIFY2(log.Errors.isEmpty(), qPrintable(Describe(log.Errors)));
            // The gap statements must have run without an error, or the case checked nothing.
            QVERIFY2(gap.isEmpty() || gapRun.Ok, qPrintable(gapRun.Errors));
        }
        if (script) {
            QTemporaryFile file;
            QVERIFY(file.open());
            // The collected statements are joined one per line and run by the client at its
            // defaults, which stop at the first error.
            file.write(models.R.Script.join(u'\n').toUtf8());
            file.close();
            const TToolRun run = RunClientTool(QStringLiteral("mariadb"), db.Server(), {}, file.fileName());
            QVERIFY2(run.Ok, qPrintable(run.Errors + u'\n' + models.R.Script.join(u'\n')));
        }
        if (others) {
            // The writer and the indexer are waited for before the table is checked, each for at
            // most 60 seconds.
            QVERIFY(writer.waitForFinished(60000));
            QVERIFY(indexer.waitForFinished(60000));
            // Every write the server acknowledged is in the table.
            const QStringList acknowledged = QString::fromUtf8(writer.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
            QVERIFY(!acknowledged.isEmpty());
            int checked = 0;
            for (const QString &line : acknowledged) {
                const QStringList fields = line.split(u'\t');
                // A write whose ROW_COUNT() is not 1 was not acknowledged, so nothing is expected
                // of it.
                if (fields.value(2) != QLatin1String("1"))
                    continue;
                const int i = fields.value(1).toInt();
                const QString kind = fields.value(0);
                // The kind and number give the row: "i 12" is id 300012, "u 12" id 12, "d 12" id
                // 100012.
                const int id = kind == QLatin1String("i") ? 300000 + i : kind == QLatin1String("u") ? i : 100000 + i;
                const QStringList row = Rows(*connection, QStringLiteral("SELECT w FROM t WHERE id = %1").arg(id));
                QVERIFY2(kind == QLatin1String("d") ? row.isEmpty()
                                                    : row == QStringList{kind == QLatin1String("i") ? QStringLiteral("new")
                                                                                                    : QStringLiteral("upd")},
                         qPrintable(line));
                ++checked;
            }
            QVERIFY(checked > 0);
            // The index made during the copy stands, or its client was refused.
            const bool indexed = !Rows(*connection, QStringLiteral("SHOW INDEX FROM t WHERE Key_name = 'ix_late'")).isEmpty();
            // The late index either stands or its client exited with an error.
            QVERIFY2(indexed || indexer.exitCode() != 0, qPrintable(QString::fromUtf8(indexer.readAllStandardError())));
            if (indexed)
                connection->ExecSQL(QStringLiteral("DROP INDEX ix_late ON t"));
        }
        QCOMPARE(Dump(db.Server(), *connection, failure), expected);
        // With a writer at work the rows changed, so rows are compared only without one, under the
        // table's final name.
        if (!others)
            QCOMPARE(Rows(*connection, rows.arg(table->GetName())), rowsBefore);
    }

    // What a rebuild cannot carry, or would break, or would fail at once the old table is gone:
    // refused before its first statement, with a message that names it, the database as it was.
    void RebuildRefuses_data()
    {
        QTest::addColumn<QStringList>("fixture");
        // What the wanted model changes besides widening w: "rename", "rename w", "drop w",
        // "id bigint", "no key", "unique w", "check", "key to a_owner"; what the database changes after it
        // was read: "add column", and with a new name "rename, late key"; "in the gap: " and
        // statements that the mariadb client runs once the rebuild's copy stands, after the check
        // and before the lock.
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("reason");
        const QString table = QStringLiteral("CREATE TABLE t (id int NOT NULL PRIMARY KEY, w varchar(20))");
        // Both rows have w = 'a', so a unique key on w cannot be made over them.
        const QString rows = QStringLiteral("INSERT INTO t VALUES (1, 'a'), (2, 'a')");
        QTest::newRow("partitioned")
            << QStringList{table + QStringLiteral(" PARTITION BY HASH (id) PARTITIONS 2"), rows} << QString()
            << "Table \"t\" is partitioned; rebuilding it would drop its partitions. Change it with the database's own tools.";
        QTest::newRow("system-versioned") << QStringList{table + QStringLiteral(" WITH SYSTEM VERSIONING"), rows} << QString()
                                          << "Table \"t\" is system-versioned; rebuilding it would drop its history.";
        QTest::newRow("a compressed column")
            << QStringList{"CREATE TABLE t (id int NOT NULL PRIMARY KEY, w varchar(20), c text COMPRESSED)"} << QString()
            << "Table \"t\" has column \"c\" with COMPRESSED, which a rebuild would not make again.";
        QTest::newRow("a view under a new name")
            << QStringList{table, rows, "CREATE VIEW v AS SELECT id FROM t"} << "rename"
            << "Table \"t\" is used by view \"v\", which a new name would break. Change it first.";
        QTest::newRow("a foreign key the model does not have, under a new name")
            << QStringList{table, rows} << "rename, late key"
            << "Table \"t\" is used by foreign key \"fk_late\" of table \"a_late\", which a new name would break. Change it "
               "first.";
        QTest::newRow("a view on a column dropped")
            << QStringList{table, rows, "CREATE VIEW v AS SELECT w FROM t"} << "drop w"
            << "Column \"w\" of table \"t\" is used by view \"v\", which dropping or renaming it would break. Change it first.";
        QTest::newRow("another table's trigger, a routine and its own trigger on a column renamed")
            << QStringList{table, rows, "CREATE TABLE a_log (w varchar(20))",
                           "CREATE TRIGGER a_log_bi BEFORE INSERT ON a_log FOR EACH ROW SET NEW.w = (SELECT MAX(w) FROM t)",
                           "CREATE PROCEDURE p() SELECT w FROM t", "CREATE TRIGGER t_bi BEFORE INSERT ON t FOR EACH ROW SET NEW.w = 'x'"}
            << "rename w"
            << "Column \"w\" of table \"t\" is used by procedure \"p\", trigger \"a_log_bi\" of table \"a_log\" and its trigger "
               "\"t_bi\", which dropping or renaming it would break. Change them first.";
        QTest::newRow("a foreign key on a key whose type changes")
            << QStringList{table, rows, "CREATE TABLE a_part (id int PRIMARY KEY, t_id int, FOREIGN KEY (t_id) REFERENCES t (id))",
                           "INSERT INTO a_part VALUES (1, 1)"}
            << "id bigint"
            << "Foreign key \"a_part_ibfk_1\" of table \"a_part\" (column \"t_id\", int(11)) cannot point at column \"id\" of "
               "table \"t\" as BIGINT";
        QTest::newRow("a foreign key on a key the table loses")
            << QStringList{table, rows, "CREATE TABLE a_part (id int PRIMARY KEY, t_id int, CONSTRAINT fk_part FOREIGN KEY (t_id) "
                                        "REFERENCES t (id))"}
            << "no key" << "Foreign key \"fk_part\" of table \"a_part\" points at \"id\" of table \"t\", on which the rebuilt "
                           "table has no key or index";
        QTest::newRow("rows that break a unique key") << QStringList{table, rows} << "unique w"
                                                      << "Table \"t\" has rows that break unique key \"uq_w\", which the rebuild "
                                                         "makes once the old table is gone.";
        // The check id > 1 fails on row 1.
        QTest::newRow("rows that break a check") << QStringList{table, rows} << "check"
                                                 << "Table \"t\" has rows that break check \"ck_w\"";
        // The new owner_id column defaults to 5 while a_owner has no rows, so every row would
        // break the key.
        QTest::newRow("rows that break a foreign key")
            << QStringList{table, rows, "CREATE TABLE a_owner (id int NOT NULL PRIMARY KEY)"} << "key to a_owner"
            << "Table \"t\" has rows that break foreign key \"fk_t_owner\"";
        QTest::newRow("a column the model does not know") << QStringList{table, rows} << "add column"
                                                          << "Table \"t\" is no longer as the model it is rebuilt from has it "
                                                             "(table \"t\" column \"late\": only in the database)";
        // The server takes a column's name in any letter case; a routine keeps its text as written.
        QTest::newRow("a routine names a column dropped in another letter case")
            << QStringList{table, rows, "CREATE PROCEDURE p() SELECT W FROM t"} << "drop w"
            << "Column \"w\" of table \"t\" is used by procedure \"p\", which dropping or renaming it would break.";
        // The start of every message about the table having changed since the reading; each case
        // adds what changed.
        const QString changed = QStringLiteral("Table \"t\" is no longer as the model it is rebuilt from has it (table \"t\"");
        QTest::newRow("a column with values made between the check and the lock")
            << QStringList{table, rows} << "in the gap: ALTER TABLE t ADD late int; UPDATE t SET late = id * 10"
            << changed + QStringLiteral(" column \"late\": only in the database)");
        QTest::newRow("an index made between the check and the lock")
            << QStringList{table, rows} << "in the gap: CREATE INDEX ix_late ON t (w)"
            << changed + QStringLiteral(" index \"ix_late\": only in the database)");
        QTest::newRow("a trigger made between the check and the lock")
            << QStringList{table, rows} << "in the gap: CREATE TRIGGER t_late BEFORE INSERT ON t FOR EACH ROW SET NEW.w = UPPER(NEW.w)"
            << changed + QStringLiteral(" trigger \"t_late\": only in the database)");
        QTest::newRow("a view on a column dropped, made between the check and the lock")
            << QStringList{table, rows} << "drop w; in the gap: CREATE VIEW v AS SELECT w FROM t"
            << "Column \"w\" of table \"t\" is used by view \"v\", which dropping or renaming it would break. Change it first.";
        // Under a new name the key pointing at the table was dropped before the lock: it is made again.
        QTest::newRow("a column made between the check and the lock, under a new name")
            << QStringList{table, rows, "CREATE TABLE a_part (id int PRIMARY KEY, t_id int, CONSTRAINT fk_part FOREIGN KEY (t_id) "
                                        "REFERENCES t (id))", "INSERT INTO a_part VALUES (1, 2)"}
            << "rename; in the gap: ALTER TABLE t ADD late int" << changed + QStringLiteral(" column \"late\": only in the database)");
        // The table's comment was empty when read and reads "later" under the lock.
        QTest::newRow("a comment made between the check and the lock")
            << QStringList{table, rows} << "in the gap: ALTER TABLE t COMMENT 'later'" << changed + QStringLiteral(": comment \"\" != \"later\")");
    }

    void RebuildRefuses()
    {
        QFETCH(QStringList, fixture);
        QFETCH(QString, change);
        QFETCH(QString, reason);
        // "drop w; in the gap: CREATE VIEW ..." is cut at the mark: the rest is the gap, and "drop
        // w; " loses its semicolon and blanks to give "drop w".
        const qsizetype gapAt = change.indexOf(GapMark);
        const QString gap = gapAt < 0 ? QString() : change.mid(gapAt + GapMark.size());
        if (gapAt >= 0)
            change = change.left(gapAt).remove(u';').trimmed();
        FRESH_DATABASE(db, "mysql");
        std::unique_ptr<TDBConnection> connection = db.Connect();
        const QString failed = RunAll(*connection, fixture);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        TRebuildModels models(*connection);
        TQVRDataDictionary *wanted = models.New.get();
        TQVREntity *table = wanted->FindEntity(QStringLiteral("t"));
        TQVREntity *old = models.Old->FindEntity(QStringLiteral("t"));
        // A table the catalogue does not list (system-versioned) is rebuilt from a model of it.
        if (!table) {
            // The same hand-made table goes into both models: id int(11) as the key and w
            // varchar(20).
            for (TQVRDataDictionary *model : {models.Old.get(), wanted}) {
                auto *entity = static_cast<TQVREntity *>(model->AddObject(&TQVREntity::ClassInfo, true));
                entity->SetName(QStringLiteral("t"));
                for (const char *name : {"id", "w"}) {
                    auto *column = static_cast<TQVRAttribute *>(entity->AddChild(&TQVRAttribute::ClassInfo, true));
                    column->SetName(QString::fromLatin1(name));
                    // QByteArrayView compares the text of the name, not the pointer.
                    ParseDataTypeText(name == QByteArrayView("id") ? QStringLiteral("int(11)") : QStringLiteral("varchar(20)"),
                                      column->GetDataType());
                }
                entity->AddToPrimaryKey(entity->GetAttribute(0));
            }
            table = wanted->FindEntity(QStringLiteral("t"));
            old = models.Old->FindEntity(QStringLiteral("t"));
        }
        // Both the wanted and the old table must exist for RebuildTable to be called.
        QVERIFY(table && old);
        TQVRAttribute *w = RevEng::FindAttribute(table, QStringLiteral("w"));
        // w is widened in every case, so each refusal comes on top of that change.
        w->GetDataType()->SetLength(QStringLiteral("30"));
        // "rename" and "rename, late key" both rename the table to t2.
        if (change.startsWith(QLatin1String("rename,")) || change == QLatin1String("rename"))
            table->SetName(QStringLiteral("t2"));
        if (change == QLatin1String("rename, late key")) {
            // The foreign key is made after the reading, so only the database knows it points at
            // t.
            connection->ExecSQL(QStringLiteral("CREATE TABLE a_late (id int PRIMARY KEY, t_id int, "
                                               "CONSTRAINT fk_late FOREIGN KEY (t_id) REFERENCES t (id))"));
        } else if (change == QLatin1String("rename w")) {
            w->SetName(QStringLiteral("w2"));
        } else if (change == QLatin1String("drop w")) {
            // w is deleted from the wanted model only; the database still has it.
            table->Attributes->Delete(table->Attributes->IndexOf(w));
        } else if (change == QLatin1String("no key")) {
            table->RemoveFromPrimaryKey(table->GetAttribute(0));
        } else if (change == QLatin1String("id bigint")) {
            table->GetAttribute(0)->GetDataType()->SetDataType(QStringLiteral("BIGINT"));
        } else if (change == QLatin1String("unique w")) {
            // A unique constraint on w, which the duplicated values break.
            TQVRConstraint *unique = table->AddConstraint(ctUnique, clTableConstraint);
            unique->SetLiteralName(QStringLiteral("uq_w"));
            unique->AttributeIDs.AddAttribute(w);
        } else if (change == QLatin1String("check")) {
            TQVRConstraint *check = table->AddConstraint(ctCheck, clTableConstraint);
            check->SetLiteralName(QStringLiteral("ck_w"));
            check->Value = QStringLiteral("`id` > 1");
        } else if (change == QLatin1String("key to a_owner")) {
            auto *owner = static_cast<TQVRAttribute *>(table->AddChild(&TQVRAttribute::ClassInfo, true));
            owner->SetName(QStringLiteral("owner_id"));
            ParseDataTypeText(QStringLiteral("int(11)"), owner->GetDataType());
            // The default of 5 points at an owner row that does not exist.
            owner->SetDefaultValue(QStringLiteral("5"));
            auto *relationship = static_cast<TQVRRelationship *>(wanted->AddObject(&TQVRRelationship::ClassInfo, true));
            TQVREntity *parent = wanted->FindEntity(QStringLiteral("a_owner"));
            relationship->SetParentObjectID(parent->ID);
            relationship->SetChildObjectID(table->ID);
            relationship->FKConstraint->SetLiteralName(QStringLiteral("fk_t_owner"));
            relationship->SetLiteralName(QStringLiteral("fk_t_owner"));
            relationship->AddPair(parent->GetAttribute(0)->ID, owner->ID);
        } else if (change == QLatin1String("add column")) {
            // The column is added after the reading, so the database differs from the old model.
            connection->ExecSQL(QStringLiteral("ALTER TABLE t ADD late int"));
        }
        QString failure;
        // The dump and rows to keep are taken after the change, once the database stands as the
        // rebuild will meet it.
        QString dump = Dump(db.Server(), *connection, failure);
        QVERIFY2(!dump.isEmpty(), qPrintable(failure));
        const QString rowsOfT = QStringLiteral("SELECT * FROM t ORDER BY id");
        QStringList rowsBefore = Rows(*connection, rowsOfT);
        // A second connection to dump the database while the rebuild's session waits in the gap.
        std::unique_ptr<TDBConnection> other = db.Connect();
        bool gapRan = false;
        TToolRun gapRun;
        {
            TRebuildLog log(models.R);
            // Once the copy stands the other client changes the table, and the dump and rows to
            // keep are those it leaves, the copy aside.
            if (!gap.isEmpty())
                models.R.OnLog = [&](TQVRLogger *, TProblemSeverity Level, TQVRNamedObject *, const QString &Message) {
                    if (Level == psError) {
                        log.Errors.append(Message);
                    } else if (Message.startsWith(QLatin1String("SQL executed"))) {
                        log.Executed.append(Message);
                        if (RunInTheGap(Message, db.Server(), gap, gapRan, gapRun)) {
                            // The copy has the table's new name under a rename, t_TMP otherwise,
                            // and is left out of the dump.
                            dump = Dump(db.Server(), *other, failure,
                                        change.startsWith(QLatin1String("rename")) ? QStringLiteral("t2") : QStringLiteral("t_TMP"));
                            rowsBefore = Rows(*other, rowsOfT);
                        }
                    }
                };
            // The rebuild must return false in every case here.
            QVERIFY(!models.R.RebuildTable(table, old));
            const QString last = log.Errors.value(log.Errors.size() - 1);
            // The last error names the table and the reason, in the exact wording of the data row.
            QVERIFY2(last.startsWith(QStringLiteral("Rebuilding table \"t\" stopped: ") + reason), qPrintable(last));
            if (gap.isEmpty()) {
                // Without a gap the refusal comes before the first statement is executed.
                QCOMPARE(log.Executed, QStringList());
                QVERIFY2(last.endsWith(QLatin1String(" The table is unchanged.")), qPrintable(last));
            } else {
                QVERIFY2(gapRun.Ok, qPrintable(gapRun.Errors));
                QVERIFY2(!dump.isEmpty(), qPrintable(failure));
                // Refused under the lock, before a row moved.
                const QString executed = Describe(log.Executed);
                // In the gap cases the refusal comes under the lock, before any row was copied.
                QVERIFY2(executed.contains(QLatin1String("LOCK TABLES")) && !executed.contains(QLatin1String("INSERT INTO")),
                         qPrintable(executed));
                QVERIFY2(last.endsWith(QLatin1String(" The table keeps its rows.")), qPrintable(last));
            }
        }
        // Both the catalogue and the rows must be as they were before the rebuild.
        QCOMPARE(Dump(db.Server(), *connection, failure), dump);
        QCOMPARE(Rows(*connection, rowsOfT), rowsBefore);
    }

    // A rebuild whose copy or copy's statement fails, or whose session the server ends after any of
    // its statements, keeps the table as it was, or finishes it; a script that fails is run by the
    // mariadb client in every way it runs one (stopping at the first error, by its source command
    // and with --force, both of which go on) and leaves the table as it was each time.
    void RebuildFailsKeepingTheRows_data()
    {
        // "narrow w" (a value that does not fit), "narrow n" (a value that fits once the server
        // cuts its trailing blanks, which strict mode only notes), "n not null" (over a NULL),
        // "bad default" (the copy's statement fails), "name taken" (a table of the copy's name
        // stands, which is not the rebuild's to drop), "held" (by another session longer than the
        // rebuild's session waits); "kill" ends the rebuild's session after the statement of that
        // number; "script" runs the script.
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("kill");
        QTest::addColumn<bool>("script");
        // The five changes run both directly and as a script.
        for (const bool script : {false, true}) {
            const char *way = script ? ", as a script" : "";
            QTest::addRow("a value cut%s", way) << "narrow w" << -1 << script;
            QTest::addRow("NOT NULL over a NULL%s", way) << "n not null" << -1 << script;
            QTest::addRow("blanks cut off a value%s", way) << "narrow n" << -1 << script;
            QTest::addRow("the copy's statement fails%s", way) << "bad default" << -1 << script;
            QTest::addRow("a table has the copy's name%s", way) << "name taken" << -1 << script;
        }
        // Only the held case runs directly; a script never meets the lock.
        QTest::newRow("another session holds the table") << "held" << -1 << false;
        // The session is ended after each of the first sixteen statements in turn.
        for (int kill = 1; kill <= 16; ++kill)
            QTest::addRow("session ended after statement %d", kill) << "" << kill << false;
    }

    void RebuildFailsKeepingTheRows()
    {
        QFETCH(QString, change);
        QFETCH(int, kill);
        QFETCH(bool, script);
        FRESH_DATABASE(db, "mysql");
        std::unique_ptr<TDBConnection> connection = db.Connect();
        // The server's default on many installations: values are cut or replaced with warnings.
        QString failed = RunAll(*connection, {"SET SESSION sql_mode = ''", "CREATE TABLE p (id int NOT NULL PRIMARY KEY)",
                                              "CREATE TABLE t (id int NOT NULL PRIMARY KEY, w varchar(20), n varchar(10), p_id int, "
                                              "KEY ix_n (n), CONSTRAINT fk_t_p FOREIGN KEY (p_id) REFERENCES p (id) ON DELETE CASCADE)",
                                              "CREATE TABLE a_part (id int PRIMARY KEY, t_id int, CONSTRAINT fk_part FOREIGN KEY "
                                              "(t_id) REFERENCES t (id))",
                                              "CREATE TRIGGER t_bi BEFORE INSERT ON t FOR EACH ROW SET NEW.w = COALESCE(NEW.w, 'none')",
                                              "INSERT INTO p VALUES (1), (2)",
                                              "INSERT INTO t VALUES (1, 'much too long here', NULL, 1), (2, 'b', 'x   ', 2)",
                                              "INSERT INTO a_part VALUES (1, 2)"});
        // Row 1 has a w too long for 5 characters and a NULL n; row 2 has n = 'x   '; a_part
        // points at row 2.
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        // A table named t_TMP exists before the reading.
        if (change == QLatin1String("name taken"))
            connection->ExecSQL(QStringLiteral("CREATE TABLE t_TMP (mine int)"));
        TRebuildModels models(*connection);
        QString failure;
        const QString dump = Dump(db.Server(), *connection, failure);
        QVERIFY2(!dump.isEmpty(), qPrintable(failure));
        const QString rows = QStringLiteral("SELECT * FROM %1 ORDER BY id");
        const QStringList rowsBefore = Rows(*connection, rows.arg(QStringLiteral("t")));
        TQVREntity *table = models.New->FindEntity(QStringLiteral("t"));
        QVERIFY(table);
        TQVRAttribute *w = RevEng::FindAttribute(table, QStringLiteral("w"));
        // "narrow w" sets w to 5 characters, which row 1's 18-character value does not fit; every
        // other case widens w to 30.
        w->GetDataType()->SetLength(change == QLatin1String("narrow w") ? QStringLiteral("5") : QStringLiteral("30"));
        // n shrinks to 2, which row 2's 'x   ' fits only once its trailing blanks are cut.
        if (change == QLatin1String("narrow n"))
            RevEng::FindAttribute(table, QStringLiteral("n"))->GetDataType()->SetLength(QStringLiteral("2"));
        // n becomes NOT NULL while row 1 holds NULL there.
        if (change == QLatin1String("n not null"))
            RevEng::FindAttribute(table, QStringLiteral("n"))->SetNotNull(true);
        // A default of 40 characters is too long for w at its new length of 30.
        if (change == QLatin1String("bad default"))
            w->SetDefaultValue(QStringLiteral("'%1'").arg(QString(40, u'x')));
        // The session id is taken now, for the KILL CONNECTION sent from the second connection.
        const QStringList session = Rows(*connection, QStringLiteral("SELECT CONNECTION_ID()"));
        std::unique_ptr<TDBConnection> killer = db.Connect();
        if (change == QLatin1String("held")) {
            // The rebuild's session waits for a lock at most one second before giving up.
            connection->ExecSQL(QStringLiteral("SET SESSION lock_wait_timeout = 1"));
            // The second session holds a read lock on t for as long as the case runs.
            killer->ExecSQL(QStringLiteral("LOCK TABLES t READ"));
        }
        bool done = false;
        QString last;
        {
            TRebuildLog log(models.R);
            int executed = 0;
            models.R.OnLog = [&](TQVRLogger *, TProblemSeverity Level, TQVRNamedObject *, const QString &Message) {
                if (Level == psError)
                    log.Errors.append(Message);
                else if (kill > 0 && Message.startsWith(QLatin1String("SQL executed")) && ++executed == kill)
                    killer->ExecSQL(QStringLiteral("KILL CONNECTION ") + session.value(0));
            };
            // Script mode writes the statements only, so nothing fails during RebuildTable itself.
            models.R.ScriptMode = script;
            // A script keeps its terminators, which the client reads.
            models.R.StripTerminator = !script;
            done = models.R.RebuildTable(table, models.Old->FindEntity(QStringLiteral("t")));
            models.R.ScriptMode = false;
            last = log.Errors.value(log.Errors.size() - 1);
            // When the rebuild ran fewer statements than the kill number, nothing was killed and
            // the case is skipped.
            if (kill > 0 && executed < kill)
                QSKIP("The rebuild ran fewer statements than the case ends it after.");
        }
        // A new connection checks the outcome, since the rebuild's own session may have been
        // ended.
        std::unique_ptr<TDBConnection> checker = db.Connect();
        if (script) {
            // Writing the script succeeds; the failure shows only when the client runs it.
            QVERIFY2(done, qPrintable(last));
            QTemporaryFile file;
            QVERIFY(file.open());
            file.write(models.R.Script.join(u'\n').toUtf8());
            file.close();
            // The client stops at the failing step, whose block takes back what came before it, or
            // goes on, and every step after it does nothing.
            const QString expected = change == QLatin1String("narrow w")       ? QStringLiteral("Data too long")
                                     : change == QLatin1String("n not null")   ? QStringLiteral("cannot be null")
                                     : change == QLatin1String("narrow n")     ? QStringLiteral("The copy did not keep every value")
                                     : change == QLatin1String("bad default") ? QStringLiteral("Invalid default value")
                                                                               : QStringLiteral("already exists");
            // The script runs three ways: from standard input, stopping at the first error;
            // through the source command; and with --force.
            const QList<std::pair<const char *, QStringList>> ways = {
                {"stopping at the first error", {}},
                {"by its source command", {QStringLiteral("-e"), QStringLiteral("source ") + file.fileName()}},
                {"with --force", {QStringLiteral("--force")}}};
            for (const auto &[way, arguments] : ways) {
                // The source way gives the file in the -e command, so it gets no standard input.
                const TToolRun run = RunClientTool(QStringLiteral("mariadb"), db.Server(), arguments,
                                                   arguments.contains(QStringLiteral("-e")) ? QString() : file.fileName());
                // Each way must report the change's own error.
                QVERIFY2(run.Errors.contains(expected), qPrintable(QString::fromLatin1(way) + u'\n' + run.Errors + u'\n'
                                                                  + models.R.Script.join(u'\n')));
                // At most one line reports an error, so no later step failed after the first one.
                QVERIFY2(!run.Errors.contains(QLatin1String("ERROR"), Qt::CaseSensitive)
                             || run.Errors.count(QLatin1String("ERROR ")) == 1,
                         qPrintable(QString::fromLatin1(way) + u'\n' + run.Errors));
                // Each way must leave the table's rows and the dump as they were, before the next
                // way runs on the same database.
                QCOMPARE(Rows(*checker, rows.arg(QStringLiteral("t"))), rowsBefore);
                QCOMPARE(Dump(db.Server(), *checker, failure), dump);
            }
            return;
        }
        // When the session was ended and the rebuild still reports done, the rebuild was finished
        // on a new connection.
        if (kill > 0 && done) {
            // Lost after the old table was gone, and finished on a new connection.
            QCOMPARE(Dump(db.Server(), *checker, failure), WidenedDump(dump, false));
            QCOMPARE(Rows(*checker, rows.arg(QStringLiteral("t"))), rowsBefore);
            return;
        }
        QVERIFY(!done);
        // Every failure must end by saying the rows are kept or the table is unchanged.
        QVERIFY2(last.contains(QLatin1String("The table keeps its rows.")) || last.endsWith(QLatin1String("The table is unchanged.")),
                 qPrintable(last));
        // Nothing may be reported as lacking or left over.
        QVERIFY2(!last.contains(QLatin1String(" lacks ")) && !last.contains(QLatin1String("left over")), qPrintable(last));
        if (kill > 0)
            QVERIFY2(last.contains(QLatin1String("on a new one the rebuild was undone")), qPrintable(last));
        // The server's note about the cut value must be quoted in the message.
        if (change == QLatin1String("narrow n"))
            QVERIFY2(last.contains(QLatin1String("the copy did not keep every value (Note 1265: Data truncated for column 'n'")),
                     qPrintable(last));
        if (change == QLatin1String("held")) {
            QVERIFY2(last.contains(QLatin1String("another session holds the table")) && last.contains(QLatin1String("The table keeps its rows.")), qPrintable(last));
            // The lock is let go so that later statements can use the table.
            killer->ExecSQL(QStringLiteral("UNLOCK TABLES"));
        }
        QCOMPARE(Rows(*checker, rows.arg(QStringLiteral("t"))), rowsBefore);
        // The dump must equal the one taken before the rebuild.
        QCOMPARE(Dump(db.Server(), *checker, failure), dump);
        // The session's own mode is as it was.
        if (kill < 0)
            QCOMPARE(Rows(*connection, QStringLiteral("SELECT @@SESSION.sql_mode")), QStringList{QString()});
    }

    // Foreign keys between the table and a table of another database: a key of the other table
    // follows the table to its new name and cascades, the table's own key to the other database is
    // carried, and a change the key cannot take is refused with both databases as they were.
    void RebuildCarriesKeysOfAnotherDatabase_data()
    {
        // "child": a table of the other database whose key points at the table; "parent": the
        // table's key points at a table of the other database.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("newName");
        // What else the model changes: "" (w is widened only), "id bigint", "drop p_id".
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("reason");
        // The child and parent cases run both in place and under a new name.
        for (const bool newName : {false, true}) {
            const char *name = newName ? ", new name" : "";
            QTest::addRow("a key of another database%s", name) << "child" << newName << "" << QString();
            QTest::addRow("a key of another database on a key column whose type changes%s", name)
                << "child" << newName << "id bigint"
                << "Foreign key \"fk_c_t\" of table \"c\" (column \"t_id\", int(11)) cannot point at column \"id\" of table \"t\" as "
                   "BIGINT";
            QTest::addRow("a key to another database%s", name) << "parent" << newName << "" << QString();
        }
        // Dropping p_id would take the column of the key to the other database with it, so the
        // rebuild is refused.
        QTest::newRow("a key to another database on a column dropped")
            << "parent" << false << "drop p_id"
            << "Foreign key \"fk_t_p\" of table \"t\" points at table \"<other>.p\" of another database through column \"p_id\", which "
               "the rebuild drops";
    }

    void RebuildCarriesKeysOfAnotherDatabase()
    {
        QFETCH(QString, kind);
        QFETCH(bool, newName);
        QFETCH(QString, change);
        QFETCH(QString, reason);
        FRESH_DATABASE(db, "mysql");
        FRESH_DATABASE(otherDb, "mysql");
        std::unique_ptr<TDBConnection> connection = db.Connect();
        std::unique_ptr<TDBConnection> other = otherDb.Connect();
        // The two database names, used to build the cross-database references and replaced in the
        // dumps.
        const QString here = db.Server().Database;
        const QString there = otherDb.Server().Database;
        const bool child = kind == QLatin1String("child");
        // A database whose table another database's key points at cannot be dropped first.
        const auto unbind = qScopeGuard([&] {
            // The table with the cross-database key goes first, with its key checks off, so the
            // database it points into can be dropped afterwards.
            TDBConnection &holder = child ? *other : *connection;
            holder.ExecSQL(QStringLiteral("SET FOREIGN_KEY_CHECKS = 0"));
            // IF EXISTS allows for a case that stopped early, and both t and t2 are named because
            // the rebuild may have renamed t.
            RunAll(holder, {child ? QStringLiteral("DROP TABLE IF EXISTS c") : QStringLiteral("DROP TABLE IF EXISTS t, t2")});
        });
        QString failed = RunAll(*other, {"CREATE TABLE p (id int NOT NULL PRIMARY KEY)", "INSERT INTO p VALUES (1), (2), (3)"});
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        // Only the parent case gives t a foreign key into the other database.
        failed = RunAll(*connection, {QStringLiteral("CREATE TABLE t (id int NOT NULL PRIMARY KEY, w varchar(20), p_id int%1)")
                                          .arg(child ? QString() : QStringLiteral(", CONSTRAINT fk_t_p FOREIGN KEY (p_id) REFERENCES `%1`.p (id) ON DELETE CASCADE").arg(there)),
                                      "INSERT INTO t VALUES (1, 'a', 1), (2, 'b', 2), (3, 'c', 3)"});
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        if (child) {
            // The child table's key cascades both deletes and updates.
            failed = RunAll(*other, {QStringLiteral("CREATE TABLE c (id int NOT NULL PRIMARY KEY, t_id int, CONSTRAINT fk_c_t FOREIGN KEY "
                                                    "(t_id) REFERENCES `%1`.t (id) ON DELETE CASCADE ON UPDATE CASCADE)").arg(here),
                                     "INSERT INTO c VALUES (10, 1), (20, 2), (30, 3)"});
            QVERIFY2(failed.isEmpty(), qPrintable(failed));
        }
        TRebuildModels models(*connection);
        QString failure;
        // Both databases are dumped and both names replaced, so one text covers both sides.
        const auto dumps = [&] {
            QString both = Dump(db.Server(), *connection, failure) + Dump(otherDb.Server(), *other, failure);
            return both.replace(there, QStringLiteral("<other>")).replace(here, QStringLiteral("<database>"));
        };
        const QString before = dumps();
        TQVREntity *table = models.New->FindEntity(QStringLiteral("t"));
        QVERIFY(table);
        RevEng::FindAttribute(table, QStringLiteral("w"))->GetDataType()->SetLength(QStringLiteral("30"));
        if (change == QLatin1String("id bigint"))
            RevEng::FindAttribute(table, QStringLiteral("id"))->GetDataType()->SetDataType(QStringLiteral("BIGINT"));
        if (change == QLatin1String("drop p_id"))
            table->Attributes->Delete(table->Attributes->IndexOf(RevEng::FindAttribute(table, QStringLiteral("p_id"))));
        if (newName)
            table->SetName(QStringLiteral("t2"));
        // The name after a possible rename, used by the key checks after the rebuild.
        const QString rebuilt = table->GetName();
        bool done = false;
        QString last;
        {
            TRebuildLog log(models.R);
            done = models.R.RebuildTable(table, models.Old->FindEntity(QStringLiteral("t")));
            last = log.Errors.value(log.Errors.size() - 1);
            // The other database's real name is put into the expected reason.
            reason.replace(QStringLiteral("<other>"), there);
            // The rebuild must succeed exactly when the row gives no reason.
            QVERIFY2(done == reason.isEmpty(), qPrintable(Describe(log.Errors)));
            if (!done) {
                QVERIFY2(last.startsWith(QStringLiteral("Rebuilding table \"t\" stopped: ") + reason), qPrintable(last));
                QVERIFY2(last.endsWith(QLatin1String("The table is unchanged.")), qPrintable(last));
                QCOMPARE(log.Executed, QStringList());
            }
        }
        // WidenedDump also renames the other database's REFERENCES `<database>`.`t` to `t2`, so
        // the key must follow the table.
        QCOMPARE(dumps(), done ? WidenedDump(before, newName) : before);
        if (!done)
            return;
        // The keys hold both ways: deletes and updates cascade, a row that points nowhere is refused.
        if (child) {
            // Deleting id 1 must cascade to c's row 10, and moving id 2 to 5 must carry c's row 20
            // along.
            connection->ExecSQL(QStringLiteral("DELETE FROM `%1` WHERE id = 1").arg(rebuilt));
            connection->ExecSQL(QStringLiteral("UPDATE `%1` SET id = 5 WHERE id = 2").arg(rebuilt));
            QCOMPARE(Rows(*other, QStringLiteral("SELECT id, t_id FROM c ORDER BY id")), (QStringList{"20|5", "30|3"}));
            // A child row pointing at a missing parent must be refused.
            QVERIFY_THROWS_EXCEPTION(EQVRException, other->ExecSQL(QStringLiteral("INSERT INTO c VALUES (40, 99)")));
        } else {
            // Deleting parent 1 in the other database must cascade to t's row 1.
            other->ExecSQL(QStringLiteral("DELETE FROM p WHERE id = 1"));
            QCOMPARE(Rows(*connection, QStringLiteral("SELECT id FROM `%1` ORDER BY id").arg(rebuilt)), (QStringList{"2", "3"}));
            // A row pointing at a parent that does not exist must still be refused.
            QVERIFY_THROWS_EXCEPTION(EQVRException, connection->ExecSQL(QStringLiteral("INSERT INTO `%1` VALUES (9, 'x', 99)").arg(rebuilt)));
        }
    }

    // While a table of 100,000 rows is rebuilt (in place and under a new name), another client
    // deletes parents and writes rows that point nowhere, into the table and into a table whose
    // key points at it, and reports each write the server acknowledged: afterwards every key
    // stands, no row points nowhere, and every acknowledged write is there.
    void RebuildUnderWriters_data()
    {
        QTest::addColumn<bool>("newName");
        QTest::newRow("in place") << false;
        QTest::newRow("new name") << true;
    }

    void RebuildUnderWriters()
    {
        QFETCH(bool, newName);
        FRESH_DATABASE(db, "mysql");
        std::unique_ptr<TDBConnection> connection = db.Connect();
        // 600 rounds of four statements for the writer.
        const int writes = 600;
        const QString failed =
            RunAll(*connection, {"CREATE TABLE p (id int NOT NULL PRIMARY KEY)",
                                 "CREATE TABLE t (id int NOT NULL PRIMARY KEY, p_id int, w varchar(20), CONSTRAINT fk_t_p FOREIGN KEY "
                                 "(p_id) REFERENCES p (id) ON DELETE CASCADE)",
                                 "CREATE TABLE c (id int NOT NULL PRIMARY KEY, t_id int, CONSTRAINT fk_c_t FOREIGN KEY (t_id) REFERENCES "
                                 "t (id) ON DELETE CASCADE)",
                                 "INSERT INTO p SELECT seq FROM seq_1_to_1000",
                                 "INSERT INTO t SELECT seq, seq % 1000 + 1, 'r' FROM seq_1_to_100000",
                                 "INSERT INTO c SELECT seq, seq FROM seq_1_to_5000"});
        // Each parent has 100 rows in t, since p_id is seq % 1000 + 1, and c points at t's first
        // 5000 rows.
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        TRebuildModels models(*connection);
        QString failure;
        const QString before = Dump(db.Server(), *connection, failure);
        QVERIFY2(!before.isEmpty(), qPrintable(failure));
        // The expected dump is the one taken before the rebuild, with w widened and, under a new
        // name, t renamed.
        const QString expected = WidenedDump(before, newName);
        TQVREntity *table = models.New->FindEntity(QStringLiteral("t"));
        QVERIFY(table);
        RevEng::FindAttribute(table, QStringLiteral("w"))->GetDataType()->SetLength(QStringLiteral("30"));
        if (newName)
            table->SetName(QStringLiteral("t2"));

        // Parents deleted, rows of the table and of its child that point nowhere, and rows that
        // point at a parent that stays; each reported with the rows the server says it wrote.
        QStringList lines;
        for (int k = 1; k <= writes; ++k)
            lines << QStringLiteral("DELETE FROM p WHERE id = %1; SELECT 'dp', %1, ROW_COUNT();").arg(k)
                  << QStringLiteral("INSERT INTO t VALUES (%1, %2, 'orphan'); SELECT 'ot', %3, ROW_COUNT();").arg(200000 + k).arg(5000 + k).arg(k)
                  << QStringLiteral("INSERT INTO c VALUES (%1, %2); SELECT 'oc', %3, ROW_COUNT();").arg(100000 + k).arg(900000 + k).arg(k)
                  << QStringLiteral("INSERT INTO t VALUES (%1, 1000, 'new'); SELECT 'it', %2, ROW_COUNT();").arg(300000 + k).arg(k);
        QTemporaryFile script;
        QVERIFY(script.open());
        script.write(lines.join(u'\n').toUtf8());
        script.close();
        QProcess writer;
        // The writer's statements run through the client with --force, so refused writes do not
        // stop it.
        if (!StartClientTool(writer, QStringLiteral("mariadb"), db.Server(), {QStringLiteral("--force"), QStringLiteral("-N")},
                             script.fileName()))
            QSKIP("The mariadb client is not installed.");
        // The writer has begun before the rebuild starts.
        QVERIFY(writer.waitForReadyRead(10000));
        {
            TRebuildLog log(models.R);
            // The writer's statements queue behind the lock and the copy.
            models.R.OnLog = [&](TQVRLogger *, TProblemSeverity Level, TQVRNamedObject *, const QString &Message) {
                // Errors still go to the log, while the pauses let the writer's statements pile up
                // behind the lock and the copy.
                if (Level == psError)
                    log.Errors.append(Message);
                else if (Message.contains(QLatin1String("LOCK TABLES")) || Message.contains(QLatin1String("INSERT INTO")))
                    QThread::msleep(300);
            };
            // The rebuild must succeed while the writer keeps writing.
            QVERIFY2(models.R.RebuildTable(table, models.Old->FindEntity(QStringLiteral("t"))), qPrintable(Describe(log.Errors)));
        }
        QVERIFY(writer.waitForFinished(60000));
        const QString rebuilt = table->GetName();
        QCOMPARE(Dump(db.Server(), *connection, failure), expected);
        // No row of the table may point at a parent that is gone.
        QCOMPARE(Rows(*connection, QStringLiteral("SELECT COUNT(*) FROM `%1` r LEFT JOIN p ON p.id = r.p_id WHERE r.p_id IS NOT NULL "
                                                  "AND p.id IS NULL").arg(rebuilt)),
                 QStringList{"0"});
        // No row of c may point at a row of the table that is gone.
        QCOMPARE(Rows(*connection, QStringLiteral("SELECT COUNT(*) FROM c LEFT JOIN `%1` r ON r.id = c.t_id WHERE c.t_id IS NOT NULL "
                                                  "AND r.id IS NULL").arg(rebuilt)),
                 QStringList{"0"});
        int acknowledged = 0;
        for (const QString &line : QString::fromUtf8(writer.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts)) {
            const QStringList fields = line.split(u'\t');
            if (fields.value(2) != QLatin1String("1"))
                continue;
            ++acknowledged;
            const QString kind = fields.value(0);
            const int k = fields.value(1).toInt();
            // Only parent deletes and new rows pointing at parent 1000 may be acknowledged; an
            // orphan write must never be.
            QVERIFY2(kind == QLatin1String("dp") || kind == QLatin1String("it"), qPrintable(line));
            // For an acknowledged delete of parent k, every row with p_id k must be gone; for a
            // new row, it must be there with "new".
            if (kind == QLatin1String("dp"))
                QCOMPARE(Rows(*connection, QStringLiteral("SELECT COUNT(*) FROM `%1` WHERE p_id = %2").arg(rebuilt).arg(k)), QStringList{"0"});
            else
                QCOMPARE(Rows(*connection, QStringLiteral("SELECT w FROM `%1` WHERE id = %2").arg(rebuilt).arg(300000 + k)),
                         QStringList{"new"});
        }
        // At least one write must have been acknowledged.
        QVERIFY(acknowledged > 0);
    }

    // The server ends the rebuild's session while a statement of it runs (the process list shows
    // the session's statement; nothing but that session is ended): what the rebuild says matches
    // the dump afterwards. Either it is taken back, the table as it was, or, the old table gone,
    // it is finished on a new connection; nothing is left lacking.
    void RebuildSurvivesALostSession_data()
    {
        QTest::addColumn<QString>("statement");
        QTest::addColumn<bool>("newName");
        // Not the statements that drop or make a trigger: the server can leave a trigger's name
        // behind when it ends a session in the middle of one, which the test database would keep.
        for (const char *statement : {"ALTER TABLE `t` DROP FOREIGN KEY%", "ALTER TABLE `t\\_TMP` ADD CONSTRAINT%",
                                      "INSERT INTO `t\\_TMP`%", "DROP TABLE `t`%", "ALTER TABLE `t\\_TMP` RENAME%"})
            QTest::addRow("%s", statement) << QString::fromLatin1(statement) << false;
        // The underscore is escaped because these texts are LIKE patterns, where "_" matches any
        // character.
        for (const char *statement : {"INSERT INTO `t2`%", "ALTER TABLE `a\\_part` DROP FOREIGN KEY%",
                                      "ALTER TABLE `a\\_part` ADD CONSTRAINT%", "DROP TABLE `t`%"})
            QTest::addRow("%s, new name", statement) << QString::fromLatin1(statement) << true;
    }

    void RebuildSurvivesALostSession()
    {
        QFETCH(QString, statement);
        QFETCH(bool, newName);
        FRESH_DATABASE(db, "mysql");
        std::unique_ptr<TDBConnection> connection = db.Connect();
        // The rebuild has a foreign key, an index, a trigger and a child table to carry, over 5000
        // rows.
        const QString failed = RunAll(
            *connection, {"CREATE TABLE p (id int NOT NULL PRIMARY KEY)",
                          "CREATE TABLE t (id int NOT NULL PRIMARY KEY, w varchar(20), p_id int, KEY ix_w (w), CONSTRAINT fk_t_p "
                          "FOREIGN KEY (p_id) REFERENCES p (id) ON DELETE CASCADE)",
                          "CREATE TABLE a_part (id int PRIMARY KEY, t_id int, CONSTRAINT fk_part FOREIGN KEY (t_id) REFERENCES t (id))",
                          "CREATE TRIGGER t_bi BEFORE INSERT ON `t` FOR EACH ROW SET NEW.w = COALESCE(NEW.w, 'none')",
                          "INSERT INTO p SELECT seq FROM seq_1_to_100", "INSERT INTO t SELECT seq, 'r', seq % 100 + 1 FROM seq_1_to_5000",
                          "INSERT INTO a_part SELECT seq, seq FROM seq_1_to_100"});
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        TRebuildModels models(*connection);
        QString failure;
        const QString dump = Dump(db.Server(), *connection, failure);
        QVERIFY2(!dump.isEmpty(), qPrintable(failure));
        // Count and sums of the rows, since their order does not matter here.
        const QString rows = QStringLiteral("SELECT COUNT(*), SUM(id), SUM(p_id) FROM `%1`");
        const QStringList rowsBefore = Rows(*connection, rows.arg(QStringLiteral("t")));
        TQVREntity *table = models.New->FindEntity(QStringLiteral("t"));
        QVERIFY(table);
        RevEng::FindAttribute(table, QStringLiteral("w"))->GetDataType()->SetLength(QStringLiteral("30"));
        if (newName)
            table->SetName(QStringLiteral("t2"));
        // The dump expected if the rebuild finishes.
        const QString rebuiltDump = WidenedDump(dump, newName);

        // A mariadb client asks the process list, which shows the user's own sessions only, for
        // the rebuild's session running the statement, and ends that session; it gives up once
        // the guard lock is let go.
        const QString session = Rows(*connection, QStringLiteral("SELECT CONNECTION_ID()")).value(0);
        // The lock's name derives from the database's name.
        const QString guard = db.Server().Database + QStringLiteral("_watch");
        std::unique_ptr<TDBConnection> guardian = db.Connect();
        // GET_LOCK with a zero timeout returns 1 at once when no one holds the lock.
        QCOMPARE(Rows(*guardian, QStringLiteral("SELECT GET_LOCK('%1', 0)").arg(guard)), QStringList{"1"});
        QTemporaryFile watch;
        QVERIFY(watch.open());
        // The script prints "watching" first, then polls the process list until the session runs a
        // matching statement, the guard lock is let go, or 60 seconds pass; the apostrophes of the
        // pattern are doubled for the SQL literal.
        watch.write(QStringLiteral("SELECT 'watching';\n"
                                   "DELIMITER $$\n"
                                   "BEGIN NOT ATOMIC\n"
                                   "  DECLARE info TEXT DEFAULT NULL;\n"
                                   "  DECLARE deadline DATETIME(6) DEFAULT NOW(6) + INTERVAL 60 SECOND;\n"
                                   "  WHILE info IS NULL AND IS_USED_LOCK('%1') IS NOT NULL AND NOW(6) < deadline DO\n"
                                   "    SELECT MAX(p.INFO) INTO info FROM information_schema.PROCESSLIST p WHERE p.ID = %2 AND p.INFO LIKE '%3';\n"
                                   "  END WHILE;\n"
                                   "  IF info IS NOT NULL THEN\n"
                                   "    KILL CONNECTION %2;\n"
                                   "    SELECT 'killed';\n"
                                   "  END IF;\n"
                                   "END$$\n")
                        .arg(guard, session, QString(statement).replace(u'\'', QStringLiteral("''")))
                        .toUtf8());
        watch.close();
        QProcess watcher;
        // -N and --unbuffered make the "watching" and "killed" lines arrive as they are printed.
        if (!StartClientTool(watcher, QStringLiteral("mariadb"), db.Server(), {QStringLiteral("-N"), QStringLiteral("--unbuffered")},
                             watch.fileName()))
            QSKIP("The mariadb client is not installed.");
        // The watcher's first line shows it is polling before the rebuild starts.
        QVERIFY(watcher.waitForReadyRead(10000));
        bool done = false;
        QString last;
        QStringList warnings;
        {
            TRebuildLog log(models.R);
            done = models.R.RebuildTable(table, models.Old->FindEntity(QStringLiteral("t")));
            last = log.Errors.value(log.Errors.size() - 1);
            warnings = log.Warnings;
        }
        // Letting go of the guard lock ends the watcher's loop if it has not found the statement.
        guardian->ExecSQL(QStringLiteral("DO RELEASE_LOCK('%1')").arg(guard));
        QVERIFY(watcher.waitForFinished(60000));
        // "killed" in the output shows the session was ended.
        const bool killed = QString::fromUtf8(watcher.readAllStandardOutput()).contains(QLatin1String("killed"));
        std::unique_ptr<TDBConnection> checker = db.Connect();
        if (!killed)
            QSKIP("The statement ran too briefly for the process list to show it.");
        if (done) {
            // A finished rebuild may warn only that the rebuild is complete.
            QVERIFY2(warnings.isEmpty() || warnings.value(0).contains(QLatin1String("the rebuild is complete")),
                     qPrintable(warnings.join(u'\n')));
            QCOMPARE(Dump(db.Server(), *checker, failure), rebuiltDump);
            QCOMPARE(Rows(*checker, rows.arg(table->GetName())), rowsBefore);
            return;
        }
        // An undone rebuild must say the connection was lost and the rebuild undone on a new one,
        // keeping the rows.
        QVERIFY2(last.contains(QLatin1String("The connection to the server was lost on the way; on a new one the rebuild was undone. "
                                             "The table keeps its rows.")),
                 qPrintable(last));
        QVERIFY2(!last.contains(QLatin1String(" lacks ")) && !last.contains(QLatin1String(" stands, ")), qPrintable(last));
        // Both the dump and the rows must match those taken before the rebuild.
        QCOMPARE(Dump(db.Server(), *checker, failure), dump);
        QCOMPARE(Rows(*checker, rows.arg(QStringLiteral("t"))), rowsBefore);
    }

    // Routines read and made in another database return what they returned and keep their
    // characteristics, whatever sql_mode they were made under; one whose text the server hides
    // from the reader is left out with a warning that names it, and nothing is made of it.
    void RoutineRoundTrip_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QStringList>("routines");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QString>("probe");
        QTest::addColumn<QString>("hidden");
        // HEX shows the exact bytes the function returns.
        QTest::newRow("escapes and characteristics")
            << QString()
            << QStringList{"CREATE FUNCTION f() RETURNS varchar(20) DETERMINISTIC READS SQL DATA COMMENT 'note' RETURN 'a\\\\b\\\\nc'"}
            << QStringList() << "SELECT HEX(f())" << QString();
        // The mode in the row applies while the routines are made, and it changes how their string
        // literals read.
        QTest::newRow("NO_BACKSLASH_ESCAPES and PIPES_AS_CONCAT")
            << "NO_BACKSLASH_ESCAPES,PIPES_AS_CONCAT"
            << QStringList{"CREATE FUNCTION f() RETURNS varchar(20) NO SQL SQL SECURITY INVOKER RETURN 'a\\b' || 'c\\'"}
            << QStringList() << "SELECT HEX(f())" << QString();
        // The double-quoted names are valid only under ANSI_QUOTES; the calls name the procedure
        // with backquotes.
        QTest::newRow("ANSI_QUOTES, odd names, IN OUT INOUT")
            << "ANSI_QUOTES"
            << QStringList{"CREATE PROCEDURE \"p q(\"\"x`\"(IN \"odd `name\"\"x\" int, OUT o varchar(20), INOUT io int) "
                           "MODIFIES SQL DATA COMMENT 'it''s' BEGIN SET o = CONCAT('x;y', \"odd `name\"\"x\"); SET io = io + 1; END"}
            << QStringList{"SET @io = 5", "CALL `p q(\"x```(7, @o, @io)"} << "SELECT HEX(@o), @io" << QString();
        QTest::newRow("aggregate function")
            << QString()
            << QStringList{"CREATE AGGREGATE FUNCTION total(x int) RETURNS int BEGIN DECLARE s int DEFAULT 0; "
                           "DECLARE CONTINUE HANDLER FOR NOT FOUND RETURN s; LOOP FETCH GROUP NEXT ROW; SET s = s + x; END LOOP; END"}
            << QStringList() << "SELECT total(n) FROM (SELECT 2 AS n UNION SELECT 3) AS t" << QString();
        // The function with another definer cannot be read; the procedure is read and made as
        // usual.
        QTest::newRow("body hidden from the reader")
            << QString()
            << QStringList{"CREATE DEFINER = 'corvanthe_other'@'localhost' FUNCTION bs() RETURNS varchar(80) RETURN 'x'",
                           "CREATE PROCEDURE p(OUT o int) SET o = 1"}
            << QStringList{"CALL p(@o)"} << "SELECT @o" << "bs";
    }

    void RoutineRoundTrip()
    {
        QFETCH(QString, mode);
        QFETCH(QStringList, routines);
        QFETCH(QStringList, calls);
        QFETCH(QString, probe);
        QFETCH(QString, hidden);
        FRESH_DATABASE(source, "mysql");
        FRESH_DATABASE(target, "mysql");
        std::unique_ptr<TDBConnection> from = source.Connect();
        std::unique_ptr<TDBConnection> to = target.Connect();
        // The routines but the one left out, their parameters, and what they give.
        const auto described = [&](TDBConnection &Connection, const QString &LeftOut) {
            // Each routine's characteristics and the sql_mode it was made under, apart from the
            // one left out.
            QStringList rows = Rows(Connection, QStringLiteral("SELECT ROUTINE_NAME, ROUTINE_TYPE, DTD_IDENTIFIER, IS_DETERMINISTIC, "
                                                               "SQL_DATA_ACCESS, SECURITY_TYPE, ROUTINE_COMMENT, SQL_MODE FROM "
                                                               "information_schema.ROUTINES WHERE ROUTINE_SCHEMA = DATABASE() "
                                                               "AND ROUTINE_NAME <> '%1' ORDER BY ROUTINE_NAME").arg(LeftOut));
            // The parameters of every routine in order, apart from the one left out.
            rows += Rows(Connection, QStringLiteral("SELECT SPECIFIC_NAME, PARAMETER_MODE, PARAMETER_NAME, DTD_IDENTIFIER FROM "
                                                    "information_schema.PARAMETERS WHERE SPECIFIC_SCHEMA = DATABASE() "
                                                    "AND SPECIFIC_NAME <> '%1' ORDER BY SPECIFIC_NAME, ORDINAL_POSITION")
                                         .arg(LeftOut));
            // The calls run before the probe, so the probe shows what the routines returned.
            for (const QString &call : calls)
                Connection.ExecSQL(call);
            return rows + Rows(Connection, probe);
        };
        // Only the session that makes the routines uses the row's mode.
        if (!mode.isEmpty())
            from->ExecSQL(QStringLiteral("SET SESSION sql_mode = '%1'").arg(mode));
        for (const QString &routine : std::as_const(routines))
            from->ExecSQL(routine);
        // The mode is set back before reading, so the reader works at the default mode.
        from->ExecSQL(QStringLiteral("SET SESSION sql_mode = DEFAULT"));
        // The hidden routine is left out of this description, so both databases are described
        // without it.
        const QStringList before = described(*from, hidden);

        QStringList errors;
        QStringList warnings;
        auto model = ReadDatabase(*from, &errors, &warnings);
        QVERIFY2(errors.isEmpty(), qPrintable(Describe(errors)));
        if (hidden.isEmpty()) {
            QVERIFY2(warnings.isEmpty(), qPrintable(Describe(warnings)));
        } else {
            // Exactly one warning, and it names the hidden routine in double quotes.
            QCOMPARE(warnings.size(), 1);
            QVERIFY2(warnings[0].contains(u'"' + hidden + u'"'), qPrintable(warnings[0]));
        }
        // errors is empty at this point, so MakeDatabase's result depends on its own messages
        // alone.
        QVERIFY2(MakeDatabase(*to, *model, errors), qPrintable(Describe(errors)));
        // The target has no hidden routine to leave out.
        QCOMPARE(described(*to, QString()), before);
        // Making the routines must leave the target session's mode as it stands on the source.
        QCOMPARE(Rows(*to, QStringLiteral("SELECT @@SESSION.sql_mode")), Rows(*from, QStringLiteral("SELECT @@SESSION.sql_mode")));
    }

    // The script class splits mariadb-dump's text of the fixture into the statements the mysql
    // client runs; run one by one into a fresh database they make the same catalogue.
    void DumpSplitRuns()
    {
        REQUIRE_FIXTURE();
        const TToolRun dump = RunClientTool(QStringLiteral("mariadb-dump"), FFixture->Server(),
                                            {QStringLiteral("--no-data"), QStringLiteral("--routines"), QStringLiteral("--triggers"),
                                             QStringLiteral("--skip-dump-date")});
        // The dump must have succeeded, or there is nothing to split.
        QVERIFY2(dump.Ok, qPrintable(dump.Errors));
        FRESH_DATABASE(db, "mysql");
        std::unique_ptr<TDBConnection> connection = db.Connect();
        std::unique_ptr<TDBScript> script = connection->CreateScript();
        script->SetScriptText(dump.Output);
        script->Preprocess();
        // Preprocess strips the comments and SplitStatements parts the text into separate
        // statements.
        script->SplitStatements();
        // More than twenty statements, so the dump was split and not kept whole.
        QVERIFY(script->Statements.size() > 20);
        for (const auto &statement : script->Statements) {
            // No DELIMITER line may be left among the statements; the split takes care of the
            // client's delimiter changes.
            QVERIFY2(!statement->SQL.trimmed().startsWith(QLatin1String("DELIMITER"), Qt::CaseInsensitive),
                     qPrintable(statement->SQL));
            try {
                connection->ExecSQL(statement->SQL);
            } catch (const EQVRException &E) {
                QFAIL(qPrintable(statement->SQL + QStringLiteral("\n") + E.Message()));
            }
        }
        QStringList readErrors;
        auto again = ReadDatabase(*connection, &readErrors);
        QVERIFY2(readErrors.isEmpty(), qPrintable(Describe(readErrors)));
        // The database made from the split dump must read into the same model as the fixture.
        COMPARE_MODELS(*FModel, *again, RoundTripOptions());
    }

    // --- what a reading sends

    void StatementsPerTable()
    {
        FRESH_DATABASE(db, "mysql");
        std::unique_ptr<TDBConnection> connection = db.Connect();
        const auto sentForTables = [&](int Count) {
            // Tables are made from the number already selected up to Count: t0 first, pointing at
            // itself, then t1 to t3.
            for (int i = connection->SelectedObjects.size(); i < Count; ++i)
                connection->ExecSQL(QStringLiteral("CREATE TABLE t%1 (id int PRIMARY KEY, p int, KEY (p), "
                                                   "FOREIGN KEY (p) REFERENCES t0 (id))").arg(i));
            // The count before the reading.
            const int before = StatementsSent(*connection);
            ReadDatabase(*connection);
            // The second SHOW is one more statement counted, so one is taken off.
            return StatementsSent(*connection) - before - 1;
        };
        const int one = sentForTables(1);
        const int four = sentForTables(4);
        // Going from one table to four must add three statements for each extra table.
        QCOMPARE(four - one, 3 * 3);
    }

    // Names and comments that quote, escape and mark: read as they are, keys and indexes of a
    // table named like a keyword kept.
    void HostileNames()
    {
        FRESH_DATABASE(db, "mysql");
        std::unique_ptr<TDBConnection> connection = db.Connect();
        // The names carry a keyword, backquotes, quotes, a percent sign and underscore, a
        // backslash and letters beyond ASCII.
        const QStringList tables = {QStringLiteral("order"), QStringLiteral("a `b` c"), QStringLiteral("it's \"x\""),
                                    QStringLiteral("50%_done"), QStringLiteral("back\\slash"), QStringLiteral("größe")};
        try {
            // A failure while making the tables is reported with the server's message.
            MakeHostileTables(*connection, tables);
        } catch (const EQVRException &E) {
            QFAIL(qPrintable(E.Message()));
        }
        QStringList errors;
        auto model = ReadDatabase(*connection, &errors);
        QVERIFY2(errors.isEmpty(), qPrintable(Describe(errors)));
        for (const QString &name : tables) {
            TQVREntity *table = model->FindEntity(name);
            QVERIFY2(table, qPrintable(name));
            // The table comment reads back with its apostrophe and quotes as written.
            QCOMPARE(table->Comment, QStringLiteral("it's \"%1\"; */").arg(name));
            QCOMPARE(table->Attributes->Count(), 2);
            QCOMPARE(table->GetAttribute(0)->GetName(), QStringLiteral("k `1`"));
            QCOMPARE(table->GetAttribute(1)->GetName(), QStringLiteral("v;*/"));
            // The column comment reads back with a single backslash at its end.
            QCOMPARE(table->GetAttribute(1)->Comment, QStringLiteral("it's; */ \\"));
            // The key of a table named like a keyword must still be read.
            QCOMPARE(table->PKConstraint->GetAttributeIDs().GetAttributeNamesText(), QStringLiteral("k `1`"));
            QCOMPARE(table->Indexes->Count(), 1);
            QCOMPARE(table->GetIndex(0)->GetName(), QStringLiteral("i `x`"));
        }
        TQVRNamedObjectsList views;
        model->GetViews(views);
        QCOMPARE(views.Count(), 1);
        // The view whose definer is gone reads like any other.
        QCOMPARE(static_cast<TQVRView *>(views.Items(0))->Code, QStringLiteral("CREATE VIEW %viewname% AS\r\nSELECT 1 AS `x`"));
    }
};

// Runs the slots with a core application and no GUI.
QTEST_GUILESS_MAIN(TestMySQL)
#include "tst_mysql.moc"
