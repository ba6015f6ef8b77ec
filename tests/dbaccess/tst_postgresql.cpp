// The PostgreSQL driver on the test server and over canned catalogue rows. A fixture database
// holding every object kind (tests/fixtures/postgresql/) is loaded once by psql and read into a
// model once; the tests look at that model, make its DDL in a fresh database and read that
// again, split pg_dump's dump of it with the driver's script class, and rebuild a table with its
// sequences. The texts for older servers run over the recording connection.

#include <QTest>

#include <QHash>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryFile>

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
#include "zDomain.h"
#include "zEntity.h"
#include "zIndex.h"
#include "zPostgreSQLDriver.h"
#include "zProcedure.h"
#include "zQVRException.h"
#include "zRecordingConnection.h"
#include "zRelationship.h"
#include "zSQLParser.h"
#include "zSequence.h"
#include "zSettingsList.h"
#include "zTrigger.h"
#include "zView.h"

namespace {

// The definition every model in the file is made with. UseShippedDefinition loads it before a
// model is made, and the tests without a server also hand it to the driver through SetDBID.
const QString DBID = QStringLiteral("postgresql9");

// A fixture's path is the folder TestFixturesFolder gives for "postgresql" with the name appended
// as it stands, so "rich-schema.sql" names a file directly in that folder.
QString FixtureFile(const QString &Name)
{
    return TestFixturesFolder(QStringLiteral("postgresql")) + Name;
}

// psql or pg_dump on a database of the test server; the tool's output, or a failure.
QString RunTool(const TFreshDatabase &Database, const QString &Program, QStringList Arguments, bool &Ok)
{
    // Ok is set before anything can return, so each early return below (no program, no finish)
    // leaves the caller with a failure and a text that tells why.
    Ok = false;
    // The program is looked up on the PATH. When it is not there it is never started, and the
    // message is returned in place of its output.
    const QString path = QStandardPaths::findExecutable(Program);
    if (path.isEmpty())
        return Program + QStringLiteral(" is not installed");
    const TTestServer &server = Database.Server();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The password goes through the environment variable libpq reads, so neither psql nor pg_dump
    // stops to prompt for it. The rest of the environment is the test's own.
    environment.insert(QStringLiteral("PGPASSWORD"), server.Password);
    // The server's connection options follow the caller's, so callers pass only what the tool is
    // to do (a file, --schema-only, a schema). Every run reaches the host, port, user and database
    // of the TFreshDatabase given.
    Arguments << QStringLiteral("-h") << server.Host << QStringLiteral("-p") << server.Port << QStringLiteral("-U")
              << server.User << QStringLiteral("-d") << server.Database;
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(path, Arguments);
    // The wait is two minutes at most. A tool still running then is killed and waited for, so the
    // QProcess is not destroyed with its child alive, and the run counts as failed.
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return Program + QStringLiteral(" did not finish");
    }
    const QString errors = QString::fromUtf8(process.readAllStandardError());
    // psql without ON_ERROR_STOP ends with code 0 even after a statement failed, so an "ERROR" on
    // standard error also counts as failure; NOTICE and WARNING lines do not. The exit status is
    // checked beside the code because a crashed tool has no exit code worth reading.
    Ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0 && !errors.contains(QLatin1String("ERROR"));
    // On failure the output is dropped. The caller gets the program's name and what it wrote on
    // standard error, ready for QVERIFY2 or SKIP_OR_FAIL.
    return Ok ? QString::fromUtf8(process.readAllStandardOutput()) : Program + QStringLiteral(": ") + errors;
}

QString LoadFile(const TFreshDatabase &Database, const QString &File, bool &Ok)
{
    // -X skips the user's psqlrc so its settings cannot change the run, and -q keeps psql's own
    // messages for each statement out of the output. ON_ERROR_STOP=1 ends the file at its first
    // failing statement with a nonzero exit code, which RunTool reports.
    return RunTool(Database, QStringLiteral("psql"),
                   {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                    QStringLiteral("-f"), File},
                   Ok);
}

// pg_dump's output without the lines that name the session.
QString WithoutSessionLines(const QString &Dump)
{
    QStringList lines;
    for (const QString &line : Dump.split(u'\n'))
        if (!line.startsWith(QLatin1String("\\restrict")) && !line.startsWith(QLatin1String("\\unrestrict")))
            lines.append(line);
    return lines.join(u'\n');
}

// The schema of a database as pg_dump writes it, by default without owners and privileges.
QString SchemaDump(const TFreshDatabase &Database, bool &Ok, bool Bare = true)
{
    // With Bare false the owners and privileges stay in the dump.
    // carriedPropertiesSurviveARoundTrip asks for that, so it compares them too.
    QStringList options = {QStringLiteral("--schema-only")};
    if (Bare)
        options << QStringLiteral("--no-owner") << QStringLiteral("--no-privileges");
    return WithoutSessionLines(RunTool(Database, QStringLiteral("pg_dump"), options, Ok));
}

// The errors a logger reports while it works, and its warnings, each after the name of its
// object.
struct TErrors
{
    // This is the logger whose OnLog the object takes over for its lifetime. Both connections and
    // restructure objects are passed in here.
    TQVRLogger &Logger;
    QStringList List;
    QStringList Warnings;
    // A logger has one OnLog, so a TErrors replaces whatever handler the logger had, and a second
    // one on the same logger replaces the first. Messages of any level other than error and
    // warning are dropped.
    explicit TErrors(TQVRLogger &Logger) : Logger(Logger)
    {
        Logger.OnLog = [this](TQVRLogger *, TProblemSeverity Level, TQVRNamedObject *Object, const QString &Message) {
            // Errors keep the bare message. Warnings get the object's name and ": " before it,
            // e.g. "m: Table \"public.m\" is partitioned …", or "-: " when the message comes with
            // no object.
            if (Level == psError)
                List.append(Message);
            else if (Level == psWarning)
                Warnings.append((Object ? Object->GetName() : QStringLiteral("-")) + QStringLiteral(": ") + Message);
        };
    }
    // The handler captures this, so clearing it on destruction keeps the logger from calling into
    // a TErrors that is gone.
    ~TErrors() { Logger.OnLog = nullptr; }
};

// The first value of a statement's first row, as text.
QString FirstValue(TDBConnection &Connection, const QString &SQL)
{
    // The statement runs on a query of its own. The caller must pass a statement that returns
    // rows, since the query is opened, not executed.
    std::unique_ptr<TDBQuery> query = Connection.CreateQuery();
    query->GetSQL().append(SQL);
    query->Open();
    // The result is an empty string when the statement gives no row, and only the first column of
    // the first row is read. For example, "SELECT pg_terminate_backend(…)::int" gives "1" when the
    // server signalled the session.
    return query->Eof() ? QString() : query->GetFieldAsString(0);
}

// The whole database read into a model, with the errors logged on the way.
std::unique_ptr<TQVRDataDictionary> ReadModel(TDBConnection &Connection, QStringList &Errors,
                                              QStringList *Warnings = nullptr)
{
    // The definition is loaded before the model, since the model is created for DBID.
    UseShippedDefinition(DBID);
    auto model = std::make_unique<TQVRDataDictionary>(DBID);
    TErrors errors(Connection);
    // SelectedObjects is cleared and filled with every table name the connection lists. The
    // reading then takes the whole database (or the schema in ParamSchemaName), whatever an
    // earlier test selected on the same connection.
    Connection.SelectedObjects.clear();
    Connection.GetTableNames(Connection.SelectedObjects, false);
    Connection.RevEngDatabase(model.get());
    // Errors is overwritten, not appended to, so a caller reusing one list sees only this
    // reading's errors.
    Errors = errors.List;
    if (Warnings)
        *Warnings = errors.Warnings;
    return model;
}

template <class T>
QList<T *> ObjectsOf(const TQVRDataDictionary &Model)
{
    // The result holds every object of the model that is a T, in the model's own order. A subclass
    // of T counts too, since the test uses dynamic_cast.
    QList<T *> objects;
    for (TQVRNamedObject *O : Model)
        if (auto *object = dynamic_cast<T *>(O))
            objects.append(object);
    return objects;
}

template <class T>
T *Find(const TQVRDataDictionary &Model, const QString &QualifiedName)
{
    // Objects are matched on the text RevEng::QualifiedName makes of schema and name, as the
    // callers write it: "Sales Dept.Region", unquoted, letter case as stored. The first match is
    // returned, or nullptr when there is none, which callers check with QVERIFY before use.
    for (T *object : ObjectsOf<T>(Model))
        if (RevEng::QualifiedName(object->SchemaName, object->GetName()) == QualifiedName)
            return object;
    return nullptr;
}

TQVRAttribute *Column(const TQVREntity *Table, const QString &Name)
{
    return RevEng::FindAttribute(Table, Name);
}

TQVRIndex *IndexOf(const TQVREntity *Table, const QString &Name)
{
    // The result is nullptr when the table has no index of that name, as readsKeysChecksAndIndexes
    // expects for the hash index line_amount.
    return static_cast<TQVRIndex *>(Table->Indexes->FindByName(Name));
}

// The index's columns come back as one text. An expression column gives its expression and a plain
// one its name, each followed by its sort option when it has one, e.g. "placed DESC, note NULLS
// FIRST, id DESC NULLS LAST".
QString IndexColumns(const TQVRIndex *Index)
{
    QStringList columns;
    for (int i = 0; i < Index->Columns->Count(); ++i) {
        const TQVRIndexColumn *column = Index->Column(i);
        const QString name = column->IsExpression ? column->Expression : column->GetName();
        columns << (column->SortOption.isEmpty() ? name : name + u' ' + column->SortOption);
    }
    return columns.join(QStringLiteral(", "));
}

// The model made in the database through the restructure object, object kind by object kind in
// the order their dependencies ask; the errors logged on the way.
QStringList MakeModel(TDBConnection &Connection, TQVRDataDictionary &Model)
{
    // The connection's own restructure object makes the DDL on that connection. Its OnLog belongs
    // to the TErrors below for as long as MakeModel runs.
    TDBRestructure &restructure = *Connection.Restructure;
    TErrors errors(restructure);
    // Rebuild turns this on when it runs the statements and off when it writes a script. MakeModel
    // runs every statement, so it turns it on.
    restructure.StripTerminator = true;
    // Function bodies name tables made later, as in a dump.
    Connection.ExecSQL(QStringLiteral("SET check_function_bodies = off"));
    // This collects every schema named by an object other than public, once each, in the order
    // met. A fresh database already has public, so creating it would fail.
    QStringList schemas;
    for (TQVRNamedObject *O : Model)
        if (auto *object = dynamic_cast<TQVRDatabaseObject *>(O);
            object && !object->SchemaName.isEmpty() && object->SchemaName != QLatin1String("public")
            && !schemas.contains(object->SchemaName))
            schemas.append(object->SchemaName);
    for (const QString &schema : schemas)
        Connection.ExecSQL(QStringLiteral("CREATE SCHEMA ") + Connection.DatabaseSettings->QuoteDDLName(schema));

    // The domains that UsesCreateType reports, such as the enumeration priority, go first, ahead
    // of the other domains. The second loop then passes every domain.
    const QList<TQVRDomain *> domains = ObjectsOf<TQVRDomain>(Model);
    for (TQVRDomain *domain : domains)
        if (domain->UsesCreateType())
            restructure.AddObject(domain);
    for (TQVRDomain *domain : domains)
        restructure.AddObject(domain);
    // Sequences come before the tables. A column default such as nextval('"Sales Dept"."Invoice
    // No"') names its sequence as a regclass, which the server looks up when the table is made.
    for (TQVRSequence *sequence : ObjectsOf<TQVRSequence>(Model))
        restructure.AddObject(sequence);
    // Functions come before the tables whose triggers execute them. With check_function_bodies
    // off, their bodies may name tables that do not exist yet.
    for (TQVRProcedure *procedure : ObjectsOf<TQVRProcedure>(Model))
        restructure.AddObject(procedure);
    // The tables first, their foreign keys once all are there.
    const QList<TQVRRelationship *> relationships = ObjectsOf<TQVRRelationship>(Model);
    for (TQVRRelationship *relationship : relationships)
        relationship->FKConstraint->Selected = false;
    const QList<TQVREntity *> tables = ObjectsOf<TQVREntity>(Model);
    for (TQVREntity *table : tables)
        restructure.AddObject(table);
    for (TQVRRelationship *relationship : relationships) {
        relationship->FKConstraint->Selected = true;
        restructure.AddObject(relationship->FKConstraint.get());
    }
    // Indexes, triggers and the comments of each table and its columns follow once every table and
    // key stands. Views come after them, since they select from the tables, and the comments of
    // sequences and functions come last.
    for (TQVREntity *table : tables) {
        for (int i = 0; i < table->Indexes->Count(); ++i)
            restructure.AddObject(table->GetIndex(i));
        for (int i = 0; i < table->Triggers->Count(); ++i)
            restructure.AddObject(table->GetTrigger(i));
        restructure.CommentObject(table);
        for (int i = 0; i < table->Attributes->Count(); ++i)
            restructure.CommentObject(table->GetAttribute(i));
    }
    for (TQVRView *view : ObjectsOf<TQVRView>(Model))
        restructure.AddObject(view);
    for (TQVRSequence *sequence : ObjectsOf<TQVRSequence>(Model))
        restructure.CommentObject(sequence);
    for (TQVRProcedure *procedure : ObjectsOf<TQVRProcedure>(Model))
        restructure.CommentObject(procedure);
    // Only the errors are returned. Warnings logged on the way are dropped.
    return errors.List;
}

// The table rebuilt through the restructure object with a column added in its second place
// (the server adds one at the end only); what went wrong on the way, empty when nothing did.
QString RebuildWithColumnAdded(TDBConnection &Connection, const QString &QualifiedName)
{
    QStringList errors;
    // Two readings of the same database are taken. The old model stays as the server holds the
    // table, the new one gets the change, and the restructure object compares the two.
    std::unique_ptr<TQVRDataDictionary> oldModel = ReadModel(Connection, errors);
    std::unique_ptr<TQVRDataDictionary> newModel = ReadModel(Connection, errors);
    TQVREntity *oldTable = Find<TQVREntity>(*oldModel, QualifiedName);
    TQVREntity *newTable = Find<TQVREntity>(*newModel, QualifiedName);
    if (!errors.isEmpty() || !oldTable || !newTable)
        return QStringLiteral("the table was not read: ") + errors.join(QLatin1Char('\n'));
    // AddChild appends, so the column first lands last, and Move then puts it at index 1. For
    // "Stock Item" the columns id, big, name, total become id, size, big, name, total, an order
    // the server cannot reach with ALTER TABLE … ADD.
    auto *added = static_cast<TQVRAttribute *>(newTable->AddChild(&TQVRAttribute::ClassInfo, true));
    added->SetName(QStringLiteral("size"));
    added->DataType->SetDataType(QStringLiteral("INTEGER"));
    newTable->Attributes->Move(newTable->Attributes->IndexOf(added), 1);

    TDBRestructure &restructure = *Connection.Restructure;
    // This is checked before anything runs. A change the server can make in place comes back as a
    // message instead of a rebuild; tableNeedsRebuild shows that a column added at the end needs
    // none.
    if (!restructure.TableNeedsRebuild(newTable, oldTable))
        return QStringLiteral("the table needs no rebuild");
    // The rebuild takes both models through the restructure object. They are set back to nullptr
    // before returning, since this function's unique_ptrs free the models.
    restructure.OldModel = oldModel.get();
    restructure.NewModel = newModel.get();
    restructure.StripTerminator = true;
    // The TErrors is made after the settings above and destroyed at return, which also clears
    // OnLog on the restructure object.
    TErrors logged(restructure);
    if (!restructure.RebuildTable(newTable, oldTable))
        logged.List.prepend(QStringLiteral("the rebuild failed"));
    // The restructure object's Messages go to the test log whatever the outcome, so a failing run
    // shows the statements tried.
    qDebug("%s", qPrintable(restructure.Messages.join(QLatin1Char('\n'))));
    restructure.OldModel = nullptr;
    restructure.NewModel = nullptr;
    // The result is empty when RebuildTable succeeded and nothing was logged as an error.
    return logged.List.join(QLatin1Char('\n'));
}

// Runs the text with psql, as a file.
// Statements run by psql from a file; AtDefaults runs it as a user would, without stopping at the
// first error (psql then goes on with the next statement).
QString RunSQL(const TFreshDatabase &Database, const QString &SQL, bool &Ok, bool AtDefaults = false)
{
    // The file is removed when it goes out of scope at return. By then RunTool has waited for psql
    // to finish with it.
    QTemporaryFile file;
    if (!file.open()) {
        Ok = false;
        return QStringLiteral("no temporary file");
    }
    file.write(SQL.toUtf8());
    // The file is flushed so psql, which reads it by name, sees the whole text.
    file.flush();
    // Without ON_ERROR_STOP psql goes on after a failure. RunTool still sets Ok to false when
    // standard error holds an "ERROR", so the caller gets psql's messages.
    if (AtDefaults)
        return RunTool(Database, QStringLiteral("psql"), {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-f"), file.fileName()},
                       Ok);
    return LoadFile(Database, file.fileName(), Ok);
}

// The database (or one schema of it) as pg_dump writes it, with its owners, privileges, rows and
// the values of its sequences; rows are read as its owner sees them under its policies.
QString WholeDump(const TFreshDatabase &Database, bool &Ok, const QString &Schema = QString())
{
    QStringList options = {QStringLiteral("--enable-row-security")};
    // -n limits the dump to that schema; an empty Schema dumps the whole database.
    if (!Schema.isEmpty())
        options << QStringLiteral("-n") << Schema;
    return WithoutSessionLines(RunTool(Database, QStringLiteral("pg_dump"), options, Ok));
}

// A dump cut into its entries (each from its "-- Name:" head on) and sorted: pg_dump orders the
// objects of a kind by their names, which a renamed table changes.
QStringList DumpEntries(const QString &Dump)
{
    // pg_dump heads each entry with a "--" line and then "-- Name: …". Splitting at "\n--\n-- "
    // gives one piece per entry, starting at its name line, plus the text before the first. Once
    // trimmed and sorted, two dumps with the same entries compare equal however pg_dump ordered
    // them.
    QStringList entries = Dump.split(QStringLiteral("\n--\n-- "));
    for (QString &entry : entries)
        entry = entry.trimmed();
    entries.sort();
    return entries;
}


// A driver over the recording connection that answers the version query as the given server.
std::unique_ptr<TPostgreSQLConnection> OverCannedRows(TRecordingConnection *&Recording, const QString &Version,
                                                      bool ConformingStrings = true)
{
    // The recording connection is handed to the driver, which owns it from then on. Recording
    // keeps a raw pointer so the test can add answers and read what was sent for as long as the
    // driver lives.
    auto owned = std::make_unique<TRecordingConnection>();
    Recording = owned.get();
    auto connection = TNativeDriverConnection::CreateOver<TPostgreSQLConnection>(std::move(owned));
    // Servers 7.x and 8.0 predate standard_conforming_strings, so for those versions the recording
    // answers the question about it with the server's error.
    if (Version.startsWith(QLatin1String("PostgreSQL 7")) || Version.startsWith(QLatin1String("PostgreSQL 8.0")))
        Recording->Answer(QStringLiteral("standard_conforming_strings"),
                          TRecordedResult::Failing(QStringLiteral("unrecognized configuration parameter")));
    // The version row carries the server's version text and whether standard_conforming_strings is
    // on. It must be answered before Connect, which asks for it.
    Recording->Answer(QStringLiteral("version()"),
                      TRecordedResult::WithRows({QStringLiteral("re_version"), QStringLiteral("re_conforming")},
                                                {{Version, ConformingStrings ? QStringLiteral("on") : QStringLiteral("off")}}));
    connection->Connect();
    return connection;
}

QString SentSQL(const TRecordingConnection &Recording)
{
    // The result is every statement sent, in order, one per line. A test can then look for a
    // fragment with contains() or count how often one was sent.
    QStringList statements;
    for (const TRecordedStatement &statement : Recording.Statements)
        statements.append(statement.SQL);
    return statements.join(QStringLiteral("\n"));
}

} // namespace

class TestPostgreSQL : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    // The fixture read
    void readsEveryObjectKindWithoutError();
    void readsEveryTableAsOnItsOwn();
    void readsAShortSelectionAsALongOne();
    void statementsDoNotGrowWithTables();
    void readsTablesAndColumns();
    void readsKeysChecksAndIndexes();
    void readsRelationshipsWithEveryRule();
    void readsDomainsAndEnumerations();
    void readsSequencesWhereTheyStand();
    void readsFunctionsFaithfully();
    void readsViewsAndTriggers();
    void readsOneSchemaByName();
    void readingEndsWhenTheConnectionIsLost();
    void roundTrip();
    void scriptRunsADump();
    void rebuildKeepsSequences();
    void rebuildKeepsCheckComments();
    void defaultsKeepTheirMeaning_data();
    void defaultsKeepTheirMeaning();
    void inheritanceIsReportedAndReadAsPlainTables();

    // Rebuilding what the server holds
    void rebuildKeepsWhatTheServerHolds_data();
    void rebuildKeepsWhatTheServerHolds();
    void rebuildRefusesWhatItCannotCarry_data();
    void rebuildRefusesWhatItCannotCarry();
    void refusedRebuildsLeaveTheDatabaseAsItWas();
    void rebuildTakesBackAFailureAfterTheCopy_data();
    void rebuildTakesBackAFailureAfterTheCopy();
    void carriedPropertiesSurviveARoundTrip();

    // Without a server
    void serverTextsByVersion_data();
    void serverTextsByVersion();
    void backslashesOnOldServers();
    void excludedSchemas_data();
    void excludedSchemas();
    void removeCasts_data();
    void removeCasts();
    void scriptSetsBodiesAside();
    void databaseNamesThroughTemplate1();
    void tableNeedsRebuild();
    void sequenceStartingAtZero();
    void textSearchQueryParameter();

private:
    // A schema of a database of its own with the setup made in it by psql, and pg_dump's dump of
    // the schema; the reason when it cannot be made.
    QString MakeCase(const QString &Setup, QString &Schema, QString &Dump, bool Dumped = true);

    // The fixture database is made once for all the tests. When it is not ready, FFailure says why
    // and nothing else below is made.
    std::unique_ptr<TFreshDatabase> FFixture;
    std::unique_ptr<TDBConnection> FConnection;
    // This is the one reading of the fixture that the reading tests look at and compare against.
    // It is null when the fixture could not be made, which Ready and REQUIRE_FIXTURE check.
    std::unique_ptr<TQVRDataDictionary> FModel;
    // This holds what that reading logged as errors; readsEveryObjectKindWithoutError expects
    // none.
    QStringList FReadErrors;
    // This holds psql's output or what Missing() gave when the fixture could not be made, and is
    // empty otherwise.
    QString FFailure;
    // The databases a table of each default is made in, read from, and made again in.
    std::unique_ptr<TFreshDatabase> FDefaultsSource;
    std::unique_ptr<TFreshDatabase> FDefaultsTarget;
    // The database whose schemas hold the tables rebuilt, one a row (MakeCase); the dumps of each
    // setup before its rebuild, by the setup, with "#" for the number of the row's schema.
    std::unique_ptr<TFreshDatabase> FRebuildDatabase;
    std::unique_ptr<TDBConnection> FRebuildConnection;
    // This is the next case's number. MakeCase names the schemas case_0, case_1, … in the order
    // the rows ask, so no two rows share a schema in FRebuildDatabase.
    int FRebuildCases = 0;
    // Dumps are keyed by the setup text itself, so every setup is dumped once and its later rows
    // reuse that dump.
    QHash<QString, QString> FCaseDumps;
    // The database of the tables whose rebuilds are refused, and its dump once made.
    std::unique_ptr<TFreshDatabase> FRefusalDatabase;
    // The dump is taken once the refusal fixture is loaded, before any refusal row tries a
    // rebuild.
    QString FRefusalDump;

    // The fixture database read, or the test stops.
    bool Ready()
    {
        // The failure is printed each time a test asks, so every test that cannot run shows the
        // reason in its own output.
        if (!FFailure.isEmpty())
            qWarning("%s", qPrintable(FFailure));
        return FModel != nullptr;
    }
};

// Every test that reads the shared fixture starts with this, and FFailure is handed to
// SKIP_OR_FAIL when the model is not there. The do-while(false) makes the macro one statement that
// takes a semicolon.
#define REQUIRE_FIXTURE()                                                                          \
    do {                                                                                           \
        if (!Ready())                                                                              \
            SKIP_OR_FAIL(FFailure);                                                                \
    } while (false)

void TestPostgreSQL::initTestCase()
{
    // The definition is loaded before any connection is made; the tests without a server load it
    // themselves.
    UseShippedDefinition(DBID);
    FFixture = std::make_unique<TFreshDatabase>(QStringLiteral("postgresql"));
    if (!FFixture->IsReady()) {
        FFailure = FFixture->Missing();
        return;
    }
    // The rich schema is loaded first and the catalogue schema after it. A file that is not there
    // is passed over, which is why readsTablesAndColumns checks for the rich schema's tables
    // before using them.
    for (const QString &file : {QStringLiteral("rich-schema.sql"), QStringLiteral("catalogue-schema.sql")}) {
        if (!QFileInfo::exists(FixtureFile(file)))
            continue;
        bool ok = false;
        const QString output = LoadFile(*FFixture, FixtureFile(file), ok);
        // The first psql failure ends the setup with psql's message. FModel stays null, so every
        // fixture test reports that message.
        if (!ok) {
            FFailure = output;
            return;
        }
    }
    FConnection = FFixture->Connect();
    // One reading serves all the tests that only look at the model. roundTrip reads again, since
    // making the DDL marks the objects it makes.
    FModel = ReadModel(*FConnection, FReadErrors);
}

void TestPostgreSQL::cleanupTestCase()
{
    // Each connection is reset before the database it is connected to, and the model before the
    // connection it was read through.
    FDefaultsSource.reset();
    FDefaultsTarget.reset();
    FRebuildConnection.reset();
    FRebuildDatabase.reset();
    FRefusalDatabase.reset();
    FModel.reset();
    FConnection.reset();
    FFixture.reset();
}

void TestPostgreSQL::readsEveryObjectKindWithoutError()
{
    REQUIRE_FIXTURE();
    QCOMPARE(FReadErrors.join(QLatin1Char('\n')), QString());
    // The fixture must give at least four tables and at least one object of each other kind it
    // holds.
    QVERIFY(ObjectsOf<TQVREntity>(*FModel).size() >= 4);
    QVERIFY(!ObjectsOf<TQVRRelationship>(*FModel).isEmpty());
    QVERIFY(!ObjectsOf<TQVRDomain>(*FModel).isEmpty());
    QVERIFY(!ObjectsOf<TQVRSequence>(*FModel).isEmpty());
    QVERIFY(!ObjectsOf<TQVRProcedure>(*FModel).isEmpty());
    QVERIFY(!ObjectsOf<TQVRView>(*FModel).isEmpty());
}

// Every table read on its own, from the texts that read one table, gives the model that reading
// all tables at once gave.
void TestPostgreSQL::readsEveryTableAsOnItsOwn()
{
    REQUIRE_FIXTURE();
    auto &connection = static_cast<TPostgreSQLConnection &>(*FConnection);
    auto model = std::make_unique<TQVRDataDictionary>(DBID);
    TErrors errors(connection);
    // Domains and sequences are read into the empty model first, so the columns read below can be
    // bound to their domains as they are in the whole reading.
    connection.RevEngDomains(model.get());
    connection.RevEngSequences(model.get());
    const QList<TQVREntity *> tables = ObjectsOf<TQVREntity>(*FModel);
    // StatementsSent counts every statement the connection sends. Only the table-by-table reading
    // between here and the count below is measured.
    const qint64 before = connection.StatementsSent;
    for (const TQVREntity *read : tables) {
        // Each table starts with just the name, schema and comment of the whole reading; the
        // server supplies everything else through the texts that read one table.
        auto *table = static_cast<TQVREntity *>(model->AddObject(&TQVREntity::ClassInfo, true));
        table->SetName(read->GetName());
        table->SchemaName = read->SchemaName;
        table->Comment = read->Comment;
        connection.RevEngColumns(table);
        connection.RevEngPrimaryKey(table);
        connection.RevEngCheckConstraints(table);
        connection.RevEngUniqueConstraints(table);
        connection.RevEngIndexes(table);
        connection.RevEngTriggers(table);
    }
    // Columns, key, checks, unique constraints, indexes and triggers: a statement each for every
    // table.
    QCOMPARE(connection.StatementsSent - before, 6 * tables.size());
    // Relationships need both of their tables in the model, so they are read after every table.
    // Procedures and views follow, as in a whole reading.
    connection.RevEngRelationships(model.get());
    connection.RevEngProcedures(model.get());
    connection.RevEngViews(model.get());
    QCOMPARE(errors.List.join(QLatin1Char('\n')), QString());
    COMPARE_MODELS(*FModel, *model, TModelCompareOptions());
}

// A short selection is read by its tables' own rows of the catalogue and a long one by every
// table's at once, alike: the tables of the fixture read with names that match none added give
// the model read without them, and a table selected by its name in other letter case is read as
// it is, without its namesake in another schema.
void TestPostgreSQL::readsAShortSelectionAsALongOne()
{
    REQUIRE_FIXTURE();
    TDBConnection &connection = *FConnection;
    TErrors errors(connection);
    QStringList selected;
    for (const TQVREntity *table : ObjectsOf<TQVREntity>(*FModel))
        selected.append(table->SchemaName + u'.' + table->GetName());
    // The fixture must hold more than one table and at most a hundred, so the hundred names added
    // below are at least half of the selection.
    QVERIFY(selected.size() > 1 && selected.size() <= 100);
    // Names "public.none_0" to "public.none_99" match no table. The selection grows past a hundred
    // names while the tables read stay the same, so the model must equal FModel.
    for (int i = 0; i < 100; ++i)
        selected.append(QStringLiteral("public.none_%1").arg(i));
    connection.SelectedObjects = selected;
    TQVRDataDictionary everyTable(DBID);
    connection.RevEngDatabase(&everyTable);
    QCOMPARE(errors.List.join(QLatin1Char('\n')), QString());
    COMPARE_MODELS(*FModel, everyTable, TModelCompareOptions());

    const TQVREntity *region = Find<TQVREntity>(*FModel, QStringLiteral("Sales Dept.Region"));
    QVERIFY(region);
    // A namesake in public with another column makes any reading that takes the wrong table of the
    // two differ from the fixture's "Sales Dept"."Region".
    connection.ExecSQL(QStringLiteral("CREATE TABLE public.\"Region\" (other integer)"));
    // The table is dropped however the test ends, since the tests after this one share the fixture
    // database.
    const auto drop = qScopeGuard([&connection] { connection.ExecSQL(QStringLiteral("DROP TABLE public.\"Region\"")); });
    // Schema and name are given in a letter case other than the server's. The one table read must
    // still be "Sales Dept"."Region" and nothing else.
    connection.SelectedObjects = {QStringLiteral("SALES DEPT.region")};
    TQVRDataDictionary oneTable(DBID);
    connection.RevEngDatabase(&oneTable);
    QCOMPARE(errors.List.join(QLatin1Char('\n')), QString());
    const QList<TQVREntity *> read = ObjectsOf<TQVREntity>(oneTable);
    QCOMPARE(read.size(), 1);
    QCOMPARE(CompareTables(*region, *read.first()), QStringList());
}

// Reading a database sends as many statements whatever the number of its tables, and three
// more tables are read whole.
void TestPostgreSQL::statementsDoNotGrowWithTables()
{
    REQUIRE_FIXTURE();
    // This test has a database of its own, since it adds three tables.
    FRESH_DATABASE(database, QStringLiteral("postgresql"));
    for (const QString &file : {QStringLiteral("rich-schema.sql"), QStringLiteral("catalogue-schema.sql")}) {
        bool ok = false;
        const QString output = LoadFile(database, FixtureFile(file), ok);
        QVERIFY2(ok, qPrintable(output));
    }
    std::unique_ptr<TDBConnection> owned = database.Connect();
    auto &connection = static_cast<TPostgreSQLConnection &>(*owned);
    // The version, asked once after connecting, is not counted.
    QVERIFY(connection.ServerVersion() >= 100000);
    QStringList errors;
    qint64 before = connection.StatementsSent;
    std::unique_ptr<TQVRDataDictionary> model = ReadModel(connection, errors);
    const qint64 statements = connection.StatementsSent - before;
    const qsizetype tables = ObjectsOf<TQVREntity>(*model).size();
    QCOMPARE(errors.join(QLatin1Char('\n')), QString());

    // This makes three tables "Extra 0" to "Extra 2" in archive. Each has a serial key, a key to
    // "Sales Dept"."Region", a default, a check, a column of archive.percent, a partial expression
    // index, a trigger, a comment and a set sequence. For i = 2 the index gets "WHERE id > 2" and
    // the sequence is set to 42.
    for (int i = 0; i < 3; ++i)
        for (const QString &statement :
             {QStringLiteral("CREATE TABLE archive.\"Extra %1\" (id serial PRIMARY KEY, "
                             "region integer REFERENCES \"Sales Dept\".\"Region\" ON DELETE CASCADE, "
                             "note text DEFAULT 'n'::text CHECK (note <> ''), share archive.percent)"),
              QStringLiteral("CREATE UNIQUE INDEX \"Extra %1 note\" ON archive.\"Extra %1\" (lower(note) DESC) "
                             "WHERE id > %1"),
              QStringLiteral("CREATE TRIGGER \"Extra %1 touch\" BEFORE INSERT ON archive.\"Extra %1\" "
                             "FOR EACH ROW EXECUTE FUNCTION archive.touch()"),
              QStringLiteral("COMMENT ON TABLE archive.\"Extra %1\" IS 'extra %1'"),
              QStringLiteral("SELECT setval('archive.\"Extra %1_id_seq\"', 40 + %1)")})
            connection.ExecSQL(statement.arg(i));
    before = connection.StatementsSent;
    model = ReadModel(connection, errors);
    QCOMPARE(errors.join(QLatin1Char('\n')), QString());
    // The second reading, with three more tables, must send exactly as many statements as the
    // first.
    QCOMPARE(connection.StatementsSent - before, statements);
    // One of them looks up the tables of a short selection, which the others then read alone.
    QVERIFY2(statements <= 18, qPrintable(QString::number(statements)));
    QCOMPARE(ObjectsOf<TQVREntity>(*model).size(), tables + 3);

    const TQVREntity *extra = Find<TQVREntity>(*model, QStringLiteral("archive.Extra 2"));
    QVERIFY(extra);
    QCOMPARE(extra->Comment, QStringLiteral("extra 2"));
    // The table has four columns: id, region, note and share.
    QCOMPARE(extra->Attributes->Count(), 4);
    QCOMPARE(Column(extra, QStringLiteral("note"))->GetDefaultValue(), QStringLiteral("'n'"));
    QCOMPARE(Column(extra, QStringLiteral("share"))->GetDomain()->SchemaName, QStringLiteral("archive"));
    QCOMPARE(AttributeNames(extra, extra->PKConstraint->AttributeIDs), QStringLiteral("id"));
    // The one constraint is the check; the key is read into PKConstraint, not into Constraints.
    QCOMPARE(extra->Constraints->Count(), 1);
    QCOMPARE(extra->GetConstraint(0)->Value, QStringLiteral("note <> ''"));
    const TQVRIndex *index = IndexOf(extra, QStringLiteral("Extra 2 note"));
    QVERIFY(index);
    QCOMPARE(IndexColumns(index), QStringLiteral("lower(note) DESC"));
    QCOMPARE(index->IndexOptions, QStringLiteral("WHERE id > 2"));
    QCOMPARE(extra->Triggers->Count(), 1);
    QVERIFY(RevEng::FindRelationship(model.get(), extra, QStringLiteral("Extra 2_region_fkey")));
    const TQVRSequence *sequence = Find<TQVRSequence>(*model, QStringLiteral("archive.Extra 2_id_seq"));
    QVERIFY(sequence);
    // setval(…, 42) marks 42 as handed out, so the next value, and the seed read, is 43.
    QCOMPARE(sequence->Seed, 43);
}

void TestPostgreSQL::readsTablesAndColumns()
{
    REQUIRE_FIXTURE();
    const TQVREntity *region = Find<TQVREntity>(*FModel, QStringLiteral("Sales Dept.Region"));
    QVERIFY(region);
    QCOMPARE(region->Comment, QStringLiteral("Regions: north, south; and 'the rest'"));
    const TQVRAttribute *quoted = Column(region, QStringLiteral("Name \"Quoted\""));
    QVERIFY(quoted);
    QVERIFY(quoted->IsNotNull());
    QCOMPARE(quoted->DataType->DataType, QStringLiteral("VARCHAR"));
    QCOMPARE(quoted->DataType->Length, QStringLiteral("40"));
    // The cast goes, the literal stays whole.
    QCOMPARE(quoted->GetDefaultValue(), QStringLiteral("'Nord, ''Süd'''"));
    const TQVRAttribute *street = Column(region, QStringLiteral("Straße"));
    QVERIFY(street);
    QCOMPARE(street->Comment, QStringLiteral("Straße \\ and 100%"));
    // A column of a domain is bound to it.
    const TQVRAttribute *code = Column(region, QStringLiteral("code"));
    QVERIFY(code && code->GetDomain());
    QCOMPARE(code->GetDomain()->GetName(), QStringLiteral("Code Text"));

    const TQVREntity *order = Find<TQVREntity>(*FModel, QStringLiteral("Sales Dept.Order"));
    QVERIFY(order);
    const QStringList names = [&] {
        QStringList list;
        for (int i = 0; i < order->Attributes->Count(); ++i)
            list << order->GetAttribute(i)->GetName();
        return list;
    }();
    // The columns must come in the table's own order, which the reading keeps.
    QCOMPARE(names, (QStringList{"id", "region", "Region 2", "backup_region", "fallback", "audit", "prio", "discount",
                                 "placed", "note", "invoice"}));
    QCOMPARE(Column(order, QStringLiteral("placed"))->GetDefaultValue(), QStringLiteral("'2020-01-01'"));
    // A cast inside a literal is text.
    QCOMPARE(Column(order, QStringLiteral("note"))->GetDefaultValue(), QStringLiteral("'a::text b'"));
    QCOMPARE(Column(order, QStringLiteral("invoice"))->GetDefaultValue(),
             QStringLiteral("nextval('\"Sales Dept\".\"Invoice No\"')"));
    QCOMPARE(Column(order, QStringLiteral("prio"))->GetDomain()->GetName(), QStringLiteral("priority"));

    const TQVREntity *archived = Find<TQVREntity>(*FModel, QStringLiteral("archive.Order"));
    QVERIFY(archived);
    QCOMPARE(Column(archived, QStringLiteral("100% \\ sure"))->GetDefaultValue(), QStringLiteral("false"));
    QCOMPARE(Column(archived, QStringLiteral("share"))->GetDomain()->SchemaName, QStringLiteral("archive"));

    // Serial and identity columns, when the rich schema is there.
    if (const TQVREntity *lines = Find<TQVREntity>(*FModel, QStringLiteral("public.Order Lines"))) {
        // An identity keeps its clause with its sequence's name.
        const TQVRAttribute *big = Column(lines, QStringLiteral("big"));
        QCOMPARE(big->AttributeOptions, QStringLiteral("GENERATED BY DEFAULT AS IDENTITY (SEQUENCE NAME public.\"Order "
                                                       "Lines_big_seq\" START WITH 1 INCREMENT BY 1)"));
        QCOMPARE(big->GetDefaultValue(), QString());
        const TQVREntity *customer = Find<TQVREntity>(*FModel, QStringLiteral("public.customer"));
        QCOMPARE(Column(customer, QStringLiteral("id"))->GetDefaultValue(), QStringLiteral("nextval('customer_id_seq')"));
    }
}

void TestPostgreSQL::readsKeysChecksAndIndexes()
{
    REQUIRE_FIXTURE();
    const TQVREntity *line = Find<TQVREntity>(*FModel, QStringLiteral("archive.line"));
    QVERIFY(line);
    // The key keeps its own name, and its columns come in the key's order, not the table's.
    QCOMPARE(line->PKConstraint->GetName(), QStringLiteral("line_pk"));
    QCOMPARE(AttributeNames(line, line->PKConstraint->AttributeIDs), QStringLiteral("year,order_id,pos"));
    // A hash index is not made again as a B-tree index.
    QVERIFY(!IndexOf(line, QStringLiteral("line_amount")));

    const TQVREntity *order = Find<TQVREntity>(*FModel, QStringLiteral("Sales Dept.Order"));
    QStringList checks;
    // Only the checks are collected, each as "name=value [comment]", so value and comment are
    // compared exactly as read.
    for (int i = 0; i < order->Constraints->Count(); ++i)
        if (order->GetConstraint(i)->Type == ctCheck)
            checks << order->GetConstraint(i)->GetName() + u'=' + order->GetConstraint(i)->Value + QStringLiteral(" [")
                          + order->GetConstraint(i)->Comment + u']';
    QCOMPARE(checks, QStringList{QStringLiteral("order_note_check=(note) <> 'x::text' [No note \"x\"; a \\ stays]")});

    const TQVRIndex *sorted = IndexOf(order, QStringLiteral("Order placed, note"));
    QVERIFY(sorted);
    QCOMPARE(IndexColumns(sorted), QStringLiteral("placed DESC, note NULLS FIRST, id DESC NULLS LAST"));
    // A plain index has an empty IndexType; the unique partial index below gets "UNIQUE".
    QCOMPARE(sorted->IndexType, QString());
    const TQVRIndex *expressions = IndexOf(order, QStringLiteral("order_expressions"));
    QVERIFY(expressions);
    QCOMPARE(IndexColumns(expressions), QStringLiteral("(region + \"Region 2\"), lower(note::text), id"));
    QCOMPARE(expressions->Comment, QStringLiteral("Sums and names"));
    const TQVRIndex *partial = IndexOf(order, QStringLiteral("order_invoice"));
    QVERIFY(partial);
    QCOMPARE(partial->IndexType, QStringLiteral("UNIQUE"));
    QCOMPARE(partial->IndexOptions, QStringLiteral("WHERE invoice IS NOT NULL AND id > 0"));
}

void TestPostgreSQL::readsRelationshipsWithEveryRule()
{
    REQUIRE_FIXTURE();
    const TQVREntity *order = Find<TQVREntity>(*FModel, QStringLiteral("Sales Dept.Order"));
    QMap<QString, QString> rules;
    // Rules are keyed by relationship name and stored as "delete/update" in their numeric values,
    // so all five keys of the table are compared at once.
    for (TQVRRelationship *relationship : ObjectsOf<TQVRRelationship>(*FModel))
        if (relationship->GetChildEntity() == order)
            rules.insert(relationship->GetName(), QStringLiteral("%1/%2").arg(relationship->DeleteRule).arg(relationship->UpdateRule));
    const QMap<QString, QString> expected{{QStringLiteral("order_region_fk"), QStringLiteral("0/0")},
                                          {QStringLiteral("order_region2_fk"), QStringLiteral("2/1")},
                                          {QStringLiteral("order_backup_fk"), QStringLiteral("4/3")},
                                          {QStringLiteral("order_fallback_fk"), QStringLiteral("3/2")},
                                          {QStringLiteral("order_audit_fk"), QStringLiteral("1/4")}};
    QCOMPARE(rules, expected);

    const TQVREntity *line = Find<TQVREntity>(*FModel, QStringLiteral("archive.line"));
    TQVRRelationship *composite = RevEng::FindRelationship(FModel.get(), line, QStringLiteral("line_order_fk"));
    QVERIFY(composite);
    QCOMPARE(composite->GetParentEntity(), Find<TQVREntity>(*FModel, QStringLiteral("archive.Order")));
    // The parent's columns come in the key's order, as GetParentColumnNames gives them when passed
    // false.
    QCOMPARE(composite->GetParentColumnNames(false), QStringLiteral("year,id"));
    QCOMPARE(composite->DeleteRule, riaCascade);
}

void TestPostgreSQL::readsDomainsAndEnumerations()
{
    REQUIRE_FIXTURE();
    // Two schemas with a domain of the same name: each keeps its own check.
    const TQVRDomain *sales = Find<TQVRDomain>(*FModel, QStringLiteral("Sales Dept.percent"));
    const TQVRDomain *archive = Find<TQVRDomain>(*FModel, QStringLiteral("archive.percent"));
    QVERIFY(sales && archive);
    // The two checks of like name differ: the one in Sales Dept keeps the server's casts to
    // numeric, and the one in archive has none.
    QCOMPARE(sales->GetCheck(), QStringLiteral("((VALUE >= (0)::numeric) AND (VALUE <= (100)::numeric))"));
    QCOMPARE(sales->DataType->DataType, QStringLiteral("NUMERIC"));
    QCOMPARE(archive->GetCheck(), QStringLiteral("((VALUE >= 0) AND (VALUE <= 100))"));
    QCOMPARE(archive->GetDefaultValue(), QStringLiteral("0"));

    // The labels in their order, each a literal of its own.
    const TQVRDomain *priority = Find<TQVRDomain>(*FModel, QStringLiteral("Sales Dept.priority"));
    QVERIFY(priority);
    QCOMPARE(priority->DataType->DataType, QStringLiteral("ENUM"));
    QCOMPARE(priority->DataType->Items, QStringLiteral("'lowest','low','mid, or so','high','it''s urgent'"));
    QVERIFY(priority->UsesCreateType());
}

void TestPostgreSQL::readsSequencesWhereTheyStand()
{
    REQUIRE_FIXTURE();
    const TQVRSequence *invoice = Find<TQVRSequence>(*FModel, QStringLiteral("Sales Dept.Invoice No"));
    QVERIFY(invoice);
    QCOMPARE(invoice->Increment, 10);
    // 500 and 510 were handed out from a cache of five: 550 comes next.
    QCOMPARE(invoice->Seed, 550);
    QCOMPARE(invoice->MinValue, QStringLiteral("100"));
    QCOMPARE(invoice->MaxValue, QStringLiteral("999999"));
    QCOMPARE(invoice->Cache, QStringLiteral("5"));
    QCOMPARE(invoice->Cycle, QStringLiteral("cycle"));
    const TQVRSequence *countdown = Find<TQVRSequence>(*FModel, QStringLiteral("archive.countdown"));
    QVERIFY(countdown);
    QCOMPARE(countdown->Increment, -1);
    QCOMPARE(countdown->Seed, 50);
    QCOMPARE(countdown->Comment, QStringLiteral("Counts down; from 50"));
    QCOMPARE(countdown->Cycle, QString());
    // An identity column's sequence is its column's.
    for (const TQVRSequence *sequence : ObjectsOf<TQVRSequence>(*FModel))
        QVERIFY2(!sequence->GetName().contains(QLatin1String("big")), qPrintable(sequence->GetName()));
}

void TestPostgreSQL::readsFunctionsFaithfully()
{
    REQUIRE_FIXTURE();
    const TQVRProcedure *split = Find<TQVRProcedure>(*FModel, QStringLiteral("Sales Dept.split_total"));
    QVERIFY(split);
    QCOMPARE(split->Comment, QStringLiteral("Splits; evenly"));
    // The code is a template: %procname% stands for the name, lines end in \r\n, and the body
    // stays between $BODY$ marks.
    QVERIFY2(split->Code.startsWith(QStringLiteral("CREATE OR REPLACE FUNCTION %procname% (total numeric, INOUT parts "
                                                   "integer, OUT share numeric, VARIADIC extras integer[]) RETURNS record "
                                                   "AS\r\n$BODY$")),
             qPrintable(split->Code));
    QVERIFY2(split->Code.endsWith(QStringLiteral("$BODY$\r\nLANGUAGE 'plpgsql' IMMUTABLE STRICT ")), qPrintable(split->Code));
    const TQVRProcedure *defaults = Find<TQVRProcedure>(*FModel, QStringLiteral("archive.defaults"));
    QVERIFY(defaults);
    QVERIFY2(defaults->Code.contains(QStringLiteral("(a integer, b text DEFAULT 'x, y'::text) RETURNS SETOF text AS")),
             qPrintable(defaults->Code));
    QVERIFY2(defaults->Code.endsWith(QStringLiteral("LANGUAGE 'sql' STABLE SECURITY DEFINER ")), qPrintable(defaults->Code));
    // An aggregate is no function CREATE FUNCTION makes.
    QVERIFY(!Find<TQVRProcedure>(*FModel, QStringLiteral("archive.total")));
    QVERIFY(!Find<TQVRProcedure>(*FModel, QStringLiteral("public.reset_stock")));
}

void TestPostgreSQL::readsViewsAndTriggers()
{
    REQUIRE_FIXTURE();
    const TQVRView *open = Find<TQVRView>(*FModel, QStringLiteral("Sales Dept.Open Orders"));
    QVERIFY(open);
    QCOMPARE(open->Comment, QStringLiteral("Orders still open"));
    QVERIFY2(open->Code.startsWith(QStringLiteral("CREATE OR REPLACE VIEW %viewname%\r\nAS\r\n")), qPrintable(open->Code));
    // The layout leaves the literal alone.
    QVERIFY2(open->Code.contains(QStringLiteral("'a, b FROM c WHERE d'")), qPrintable(open->Code));
    QVERIFY2(open->Code.contains(QStringLiteral("\r\nLEFT JOIN ")), qPrintable(open->Code));

    TQVREntity *archived = Find<TQVREntity>(*FModel, QStringLiteral("archive.Order"));
    QCOMPARE(archived->Triggers->Count(), 2);
    auto *touch = static_cast<TQVRTrigger *>(archived->Triggers->FindByName(QStringLiteral("Touch it")));
    auto *disabled = static_cast<TQVRTrigger *>(archived->Triggers->FindByName(QStringLiteral("touch_disabled")));
    QVERIFY(touch && disabled);
    QCOMPARE(touch->Code, QStringLiteral("CREATE TRIGGER %quotedsimpletriggername% BEFORE INSERT ON archive.%quotedsimpletablename% "
                                         "FOR EACH ROW EXECUTE FUNCTION archive.touch()"));
    QVERIFY(!FConnection->IsTriggerDisabled(touch));
    QVERIFY(FConnection->IsTriggerDisabled(disabled));
}

// A schema named with quotes, "%", a backslash and a letter beyond ASCII is read alone; the
// excluded schemas may hold such names too.
// The server ends the session of a reading that goes on after errors: the reading ends at the
// first failure instead of logging one for every object left, with a model of empty tables.
void TestPostgreSQL::readingEndsWhenTheConnectionIsLost()
{
    FRESH_DATABASE(database, QStringLiteral("postgresql"));
    std::unique_ptr<TDBConnection> admin = database.Connect();
    // Forty tables t1 to t40, each with a key, give the reading many objects that could each fail
    // on their own.
    admin->ExecSQL(QStringLiteral("DO $$BEGIN FOR i IN 1 .. 40 LOOP EXECUTE format('CREATE TABLE t%s (id integer PRIMARY KEY, "
                                  "note text)', i); END LOOP; END$$"));
    // A second session is opened, which the first ends below. Its table list is taken while it is
    // still alive.
    std::unique_ptr<TDBConnection> reading = database.Connect();
    reading->SelectedObjects.clear();
    reading->GetTableNames(reading->SelectedObjects, false);
    QCOMPARE(reading->SelectedObjects.size(), 40);
    // The reading session's backend pid is taken so admin can end it with pg_terminate_backend;
    // the expected "1" means the server signalled it.
    const QString pid = FirstValue(*reading, QStringLiteral("SELECT pg_backend_pid()"));
    QCOMPARE(FirstValue(*admin, QStringLiteral("SELECT pg_terminate_backend(%1)::int").arg(pid)), QStringLiteral("1"));
    // With ContinueOnError on, a failure would normally be logged and the reading would go on.
    // Here the reading must instead throw at the first failure, with one error counted.
    reading->ContinueOnError = true;
    TQVRDataDictionary model(DBID);
    QString stopped;
    try {
        reading->RevEngDatabase(&model);
    } catch (const EQVRException &E) {
        stopped = E.Message();
    }
    QVERIFY2(stopped.startsWith(QStringLiteral("The connection to the database is lost, so the reading stopped: ")),
             qPrintable(stopped));
    QCOMPARE(reading->ErrorCount, 1);
}

void TestPostgreSQL::readsOneSchemaByName()
{
    REQUIRE_FIXTURE();
    FRESH_DATABASE(database, QStringLiteral("postgresql"));
    std::unique_ptr<TDBConnection> connection = database.Connect();
    // One name holds a quote, double quotes, "%s", "100%", a backslash and "ü", so every text the
    // name goes into must carry each of them.
    const QString schema = QStringLiteral("it's \"odd\" %s 100% \\ ü");
    const QString quoted = connection->DatabaseSettings->QuoteDDLName(schema);
    for (const QString &statement :
         {QStringLiteral("CREATE SCHEMA %1"), QStringLiteral("CREATE TABLE %1.\"t'%s\" (id integer PRIMARY KEY, v text)"),
          QStringLiteral("CREATE INDEX \"i'%s\" ON %1.\"t'%s\" (lower(v))"),
          QStringLiteral("CREATE SEQUENCE %1.\"s'%%\""),
          QStringLiteral("CREATE TYPE %1.\"e'\" AS ENUM ('a')"),
          QStringLiteral("CREATE VIEW %1.\"v'\" AS SELECT id FROM %1.\"t'%s\""),
          QStringLiteral("CREATE FUNCTION %1.\"f'\"() RETURNS integer LANGUAGE sql AS 'SELECT 1'"),
          QStringLiteral("CREATE TABLE public.other (id integer)")})
        connection->ExecSQL(QString(statement).replace(QStringLiteral("%1"), quoted));
    // With a schema to read, that schema is read even though it is among the excluded ones below.
    connection->Params->SetValue(ParamSchemaName, schema);
    // The excluded list also holds names containing "%schemaname" and "%s", which must reach the
    // condition as plain text.
    connection->ExcludedSchemas << schema << QStringLiteral("x%schemanamey'") << QStringLiteral("%s");
    QStringList errors;
    std::unique_ptr<TQVRDataDictionary> model = ReadModel(*connection, errors);
    QCOMPARE(errors.join(QLatin1Char('\n')), QString());
    const TQVREntity *table = Find<TQVREntity>(*model, schema + QStringLiteral(".t'%s"));
    QVERIFY(table);
    // Only one table is read, because public.other lies outside the schema read.
    QCOMPARE(ObjectsOf<TQVREntity>(*model).size(), 1);
    QCOMPARE(table->Attributes->Count(), 2);
    QCOMPARE(table->PKConstraint->AttributeIDs.Count(), 1);
    QVERIFY(IndexOf(table, QStringLiteral("i'%s")));
    QVERIFY(Find<TQVRSequence>(*model, schema + QStringLiteral(".s'%%")));
    QVERIFY(Find<TQVRDomain>(*model, schema + QStringLiteral(".e'")));
    QVERIFY(Find<TQVRView>(*model, schema + QStringLiteral(".v'")));
    QVERIFY(Find<TQVRProcedure>(*model, schema + QStringLiteral(".f'")));

    // Without a schema to read, the excluded ones are left out, whatever their names.
    connection->Params->SetValue(ParamSchemaName, QString());
    model = ReadModel(*connection, errors);
    QCOMPARE(errors.join(QLatin1Char('\n')), QString());
    // The odd schema is excluded, so only public.other is read.
    QCOMPARE(ObjectsOf<TQVREntity>(*model).size(), 1);
    QVERIFY(Find<TQVREntity>(*model, QStringLiteral("public.other")));
}

// The model read from the fixture, made in a fresh database and read from there, is the same.
void TestPostgreSQL::roundTrip()
{
    REQUIRE_FIXTURE();
    FRESH_DATABASE(database, QStringLiteral("postgresql"));
    std::unique_ptr<TDBConnection> connection = database.Connect();
    // A second reading of the fixture, since making the DDL marks the objects.
    QStringList errors;
    std::unique_ptr<TQVRDataDictionary> model = ReadModel(*FConnection, errors);
    // MakeModel works on this second reading, and FModel stays as read for the comparison below.
    QCOMPARE(MakeModel(*connection, *model).join(QLatin1Char('\n')), QString());
    std::unique_ptr<TQVRDataDictionary> again = ReadModel(*connection, errors);
    QCOMPARE(errors.join(QLatin1Char('\n')), QString());
    COMPARE_MODELS(*FModel, *again, TModelCompareOptions());
}

// pg_dump's dump of the fixture, split by the driver's script class, runs statement by statement
// into a fresh database, which pg_dump then dumps the same.
void TestPostgreSQL::scriptRunsADump()
{
    REQUIRE_FIXTURE();
    bool ok = false;
    const QString dump = SchemaDump(*FFixture, ok);
    QVERIFY2(ok, qPrintable(dump));
    FRESH_DATABASE(database, QStringLiteral("postgresql"));
    std::unique_ptr<TDBConnection> connection = database.Connect();
    std::unique_ptr<TDBScript> script = connection->CreateScript();
    // The connection's script must be the driver's own script class.
    QVERIFY(dynamic_cast<TPostgreSQLScript *>(script.get()));
    script->SetScriptText(dump);
    // Preprocess runs before SplitStatements, so function bodies are set aside first (see
    // scriptSetsBodiesAside).
    script->Preprocess();
    script->SplitStatements();
    // More than forty statements means the dump was not taken as one statement.
    QVERIFY(script->Statements.size() > 40);
    // Each statement runs alone; the first failure ends the test and shows the statement with the
    // server's message.
    for (const std::unique_ptr<TQVRStatement> &statement : script->Statements) {
        try {
            connection->ExecSQL(statement->SQL);
        } catch (const EQVRException &E) {
            QFAIL(qPrintable(statement->SQL + QStringLiteral("\n") + E.Message()));
        }
    }
    const QString again = SchemaDump(database, ok);
    QVERIFY2(ok, qPrintable(again));
    // The second dump must match byte for byte, so every object the dump made is there again as
    // the fixture has it.
    QCOMPARE(again, dump);
}

// A table rebuilt because a column comes in between keeps its rows, its serial column keeps its
// sequence (name and value) and its identity column its count.
void TestPostgreSQL::rebuildKeepsSequences()
{
    FRESH_DATABASE(database, QStringLiteral("postgresql"));
    std::unique_ptr<TDBConnection> connection = database.Connect();
    // The table has a serial id, an identity big that starts at 100 and goes up by 5, and a total
    // generated from id. The copy must leave id, big and total to their own rules.
    connection->ExecSQL(QStringLiteral("CREATE TABLE \"Stock Item\" (id serial PRIMARY KEY, "
                                       "big bigint GENERATED BY DEFAULT AS IDENTITY (START WITH 100 INCREMENT BY 5), "
                                       "name text NOT NULL, total integer GENERATED ALWAYS AS (id * 2) STORED)"));
    // Three rows are inserted: ids 1 to 3, big 100, 105 and 110, total 2, 4 and 6.
    for (int i = 0; i < 3; ++i)
        connection->ExecSQL(QStringLiteral("INSERT INTO \"Stock Item\" (name) VALUES ('x')"));
    QCOMPARE(RebuildWithColumnAdded(*connection, QStringLiteral("public.Stock Item")), QString());
    // After the rebuild, the fourth row must take id 4 and big 115 from the sequences carried
    // over, and total 8 from the generation.
    connection->ExecSQL(QStringLiteral("INSERT INTO \"Stock Item\" (name, size) VALUES ('y', 1)"));
    std::unique_ptr<TDBQuery> query = connection->CreateQuery();
    query->GetSQL().append(QStringLiteral("SELECT string_agg(id || '/' || big || '/' || total, ',' ORDER BY id), "
                                          "pg_get_serial_sequence('\"Stock Item\"', 'id') FROM \"Stock Item\""));
    query->Open();
    QCOMPARE(query->GetFieldAsString(0), QStringLiteral("1/100/2,2/105/4,3/110/6,4/115/8"));
    QCOMPARE(query->GetFieldAsString(1), QStringLiteral("public.\"Stock Item_id_seq\""));
    query->Close();
    // No sequence of the copy is left behind.
    query->GetSQL().clear();
    // Two sequences must remain, the serial's and the identity's; a sequence made for the copy and
    // left behind would make three.
    query->GetSQL().append(QStringLiteral("SELECT count(*) FROM pg_class WHERE relkind = 'S'"));
    query->Open();
    QCOMPARE(query->GetFieldAsString(0), QStringLiteral("2"));
}

// A rebuilt table has its checks again with their comments.
void TestPostgreSQL::rebuildKeepsCheckComments()
{
    FRESH_DATABASE(database, QStringLiteral("postgresql"));
    std::unique_ptr<TDBConnection> connection = database.Connect();
    // The names hold a quote, a semicolon, "%" and doubled double quotes, and the comment holds
    // comment marks, braces, ":p", a backslash and "%", so quoting and splitting meet each of
    // them.
    const QString table = QStringLiteral("\"it's; 100%\".\"Price \"\"List\"\"\"");
    const QString comment = QStringLiteral("Never below 0; it's -- no comment /* nor this */ {sure} :p \\ 100%");
    connection->ExecSQL(QStringLiteral("CREATE SCHEMA \"it's; 100%\""));
    connection->ExecSQL(QStringLiteral("CREATE TABLE %1 (id integer PRIMARY KEY, price numeric(10,2), "
                                       "CONSTRAINT \"price's; -- /* 100%\" CHECK (price >= 0))")
                            .arg(table));
    // Dollar quoting with $c$ lets the comment's own quote and backslash stand as written.
    connection->ExecSQL(QStringLiteral("COMMENT ON CONSTRAINT \"price's; -- /* 100%\" ON %1 IS $c$%2$c$").arg(table, comment));
    // This is the table's qualified name as Find compares it: schema and name unquoted, joined by
    // a dot.
    const QString name = QStringLiteral("it's; 100%.Price \"List\"");
    // The table's checks as "name: comment".
    const auto checks = [&] {
        QStringList errors;
        std::unique_ptr<TQVRDataDictionary> model = ReadModel(*connection, errors);
        QStringList read = errors;
        if (const TQVREntity *entity = Find<TQVREntity>(*model, name))
            for (TQVRNamedObject *O : *entity->Constraints)
                read << O->GetName() + QStringLiteral(": ") + static_cast<TQVRConstraint *>(O)->Comment;
        return read;
    };
    const QStringList made = checks();
    // The check is read with its name and comment as they were made.
    QCOMPARE(made, QStringList{QStringLiteral("price's; -- /* 100%: ") + comment});
    QCOMPARE(RebuildWithColumnAdded(*connection, name), QString());
    QCOMPARE(checks(), made);
}

void TestPostgreSQL::defaultsKeepTheirMeaning_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("expression"); // the column's default as the table is made
    QTest::addColumn<QString>("check");
    // This column holds the default and the check as the reading from the server gives them, e.g.
    // nextval('s'::regclass) read back as nextval('s').
    QTest::addColumn<QString>("modelDefault");
    QTest::addColumn<QString>("modelCheck");
    // What the row made with the defaults gives; the same in both databases.
    QTest::addColumn<QString>("probe");
    // Most rows compare the column's value as text between the two databases.
    const QString value = QStringLiteral("c::text");
    // now() differs between the two inserts, so the probe asks only whether the value is within a
    // minute of the present, which gives "true" in both.
    QTest::newRow("now") << "timestamp with time zone" << "now()" << "" << "now()" << ""
                         << "(now() - c < interval '1 minute')::text";
    QTest::newRow("current date") << "date" << "CURRENT_DATE" << "" << "CURRENT_DATE" << "" << value;
    QTest::newRow("text read as a date") << "date" << "('now'::text)::date" << "" << "[('now'::text)::date]" << "" << value;
    QTest::newRow("date literal") << "date" << "'2020-01-01'::date" << "" << "'2020-01-01'" << "" << value;
    QTest::newRow("date of a timestamp") << "timestamp with time zone" << "'2020-01-01'::date" << ""
                                         << "'2020-01-01'::date" << "" << value;
    QTest::newRow("date sum") << "date" << "('2020-01-01'::date + 1)" << "" << "'2020-01-01'::date + 1" << "" << value;
    QTest::newRow("sequence") << "bigint" << "nextval('s'::regclass)" << "" << "nextval('s')" << "" << value;
    QTest::newRow("varchar") << "varchar(10)" << "'a'::character varying" << "c <> ''" << "'a'" << "(c) <> ''" << value;
    QTest::newRow("varchar compared") << "varchar(5)" << "'A'" << "c = 'A' OR c LIKE 'B%'" << "'A'"
                                      << "((c) = 'A') OR ((c) ~~ 'B%')" << value;
    QTest::newRow("integer array") << "integer[]" << "'{}'::integer[]" << "" << "'{}'::integer[]" << "" << value;
    QTest::newRow("numeric") << "numeric(10,2)" << "0::numeric" << "c >= 0" << "(0)::numeric"
                             << "c >= (0)::numeric" << value;
    QTest::newRow("cast of a sum") << "numeric(10,2)" << "(1 + 2)::numeric(10,2)" << "" << "((1 + 2))::numeric(10,2)"
                                   << "" << value;
    QTest::newRow("interval") << "interval" << "'1 day'::interval" << "" << "'1 day'::interval" << "" << value;
    QTest::newRow("enumeration") << "mood" << "'ok'::mood" << "c::text <> 'sad'" << "'ok'" << "(c)::text <> 'sad'"
                                 << value;
    QTest::newRow("marks in a literal") << "text" << "'x::text -- y /* z */ ''q'' 100% %s0% %tablename% :p'::text" << ""
                                        << "'x::text -- y /* z */ ''q'' 100% %s0% %tablename% :p'" << "" << value;
    // The server takes E'a\\b' as a text with one backslash. The reading gives it as 'a\b', which
    // means the same while standard_conforming_strings is on.
    QTest::newRow("backslash") << "text" << "E'a\\\\b'" << "c <> E'\\\\'" << "'a\\b'" << "c <> '\\'" << value;
    QTest::newRow("function of a text") << "text" << "upper('x'::text)" << "" << "[upper('x'::text)]" << "" << value;
    QTest::newRow("concatenation") << "text" << "'a' || 'b'" << "" << "'a'::text || 'b'::text" << "" << value;
}

// A column's default (and check) read from the server, made again in another database and read
// from there, is the same expression there, gives the same value, and reads the same.
void TestPostgreSQL::defaultsKeepTheirMeaning()
{
    QFETCH(QString, type);
    QFETCH(QString, expression);
    QFETCH(QString, check);
    QFETCH(QString, modelDefault);
    QFETCH(QString, modelCheck);
    QFETCH(QString, probe);
    // The two databases are made at the first row and kept for the rest. Each gets the sequence s
    // and the type mood, which some rows' defaults and checks name.
    if (!FDefaultsSource) {
        FDefaultsSource = std::make_unique<TFreshDatabase>(QStringLiteral("postgresql"));
        FDefaultsTarget = std::make_unique<TFreshDatabase>(QStringLiteral("postgresql"));
        for (const TFreshDatabase *database : {FDefaultsSource.get(), FDefaultsTarget.get()}) {
            // A database that is not ready stops the loop; the check below reports what Missing()
            // gives for both.
            if (!database->IsReady())
                break;
            std::unique_ptr<TDBConnection> connection = database->Connect();
            connection->ExecSQL(QStringLiteral("CREATE SEQUENCE s"));
            connection->ExecSQL(QStringLiteral("CREATE TYPE mood AS ENUM ('sad', 'ok')"));
        }
    }
    if (!FDefaultsSource->IsReady() || !FDefaultsTarget->IsReady())
        SKIP_OR_FAIL(FDefaultsSource->Missing() + FDefaultsTarget->Missing());
    std::unique_ptr<TDBConnection> source = FDefaultsSource->Connect();
    std::unique_ptr<TDBConnection> target = FDefaultsTarget->Connect();
    // Each row's table is named by its data tag, e.g. "t now", so the rows can share the two
    // databases.
    const QString table = QStringLiteral("t ") + QString::fromUtf8(QTest::currentDataTag());
    const QString quoted = source->DatabaseSettings->QuoteDDLName(table);
    // For the "varchar" row this gives CREATE TABLE "t varchar" (c varchar(10) DEFAULT
    // 'a'::character varying CHECK (c <> '')).
    source->ExecSQL(QStringLiteral("CREATE TABLE %1 (c %2 DEFAULT %3%4)")
                        .arg(quoted, type, expression, check.isEmpty() ? QString() : QStringLiteral(" CHECK (%1)").arg(check)));

    const auto read = [&](TDBConnection &Connection, std::unique_ptr<TQVRDataDictionary> &Model) -> TQVREntity * {
        UseShippedDefinition(DBID);
        Model = std::make_unique<TQVRDataDictionary>(DBID);
        TErrors errors(Connection);
        // Only this row's table is read, not those the earlier rows made.
        Connection.SelectedObjects = {QStringLiteral("public.") + table};
        Connection.RevEngDatabase(Model.get());
        if (!errors.List.isEmpty())
            qWarning("%s", qPrintable(errors.List.join(QLatin1Char('\n'))));
        // The lambda returns nullptr when the reading logged errors, so the QVERIFY below fails
        // with the errors already printed.
        return errors.List.isEmpty() ? Find<TQVREntity>(*Model, QStringLiteral("public.") + table) : nullptr;
    };
    const auto checks = [](const TQVREntity *Table) {
        QStringList values;
        for (int i = 0; i < Table->Constraints->Count(); ++i)
            if (Table->GetConstraint(i)->Type == ctCheck)
                values << Table->GetConstraint(i)->Value;
        return values.join(QStringLiteral(" | "));
    };
    std::unique_ptr<TQVRDataDictionary> model;
    TQVREntity *read1 = read(*source, model);
    QVERIFY(read1);
    QCOMPARE(read1->GetAttribute(0)->GetDefaultValue(), modelDefault);
    QCOMPARE(checks(read1), modelCheck);

    {
        // The table is made in the target from the model read, through the target connection's
        // restructure object, the same way MakeModel makes tables.
        TDBRestructure &restructure = *target->Restructure;
        TErrors errors(restructure);
        restructure.StripTerminator = true;
        restructure.AddObject(read1);
        QCOMPARE(errors.List.join(QLatin1Char('\n')), QString());
    }
    // The server holds the same expressions in both databases.
    const QString stored = QStringLiteral("SELECT pg_get_expr(d.adbin, d.adrelid) || ' / ' || coalesce((SELECT "
                                          "string_agg(pg_get_constraintdef(x.oid), ' ') FROM pg_constraint x WHERE "
                                          "x.conrelid = d.adrelid AND x.contype = 'c'), '') FROM pg_attrdef d "
                                          "WHERE d.adrelid = '%1'::regclass")
                                 .arg(QString(quoted).replace(QLatin1Char('\''), QStringLiteral("''")));
    // The stored default and checks, as pg_get_expr and pg_get_constraintdef write them back, must
    // match text for text.
    QCOMPARE(FirstValue(*target, stored), FirstValue(*source, stored));
    // One row of defaults is inserted in each database, and the probe then compares what the
    // defaults gave.
    const QString insert = QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(quoted);
    source->ExecSQL(insert);
    target->ExecSQL(insert);
    const QString made = QStringLiteral("SELECT %1 FROM %2").arg(probe, quoted);
    QCOMPARE(FirstValue(*target, made), FirstValue(*source, made));

    // Read again, the default and the check are those of the first reading.
    std::unique_ptr<TQVRDataDictionary> again;
    TQVREntity *read2 = read(*target, again);
    QVERIFY(read2);
    QCOMPARE(read2->GetAttribute(0)->GetDefaultValue(), modelDefault);
    QCOMPARE(checks(read2), modelCheck);
}

// Inheritance and partitions are no part of the model: each table is read as a plain table of
// its own, with a warning that names it and what is left out, and nothing is read twice. The
// model made again reads the same; pg_dump's dump of the tables splits, runs and parses.
void TestPostgreSQL::inheritanceIsReportedAndReadAsPlainTables()
{
    FRESH_DATABASE(database, QStringLiteral("postgresql"));
    std::unique_ptr<TDBConnection> connection = database.Connect();
    // The setup has a child of two parents and a table m partitioned two levels deep. The server
    // copies m's index, its trigger and its key to x down to each partition, and r has a key to m
    // itself.
    for (const char *statement : {
             "CREATE TABLE x (id integer PRIMARY KEY)",
             "CREATE TABLE \"Parent's\" (id integer PRIMARY KEY, v text CHECK (v <> ''))",
             "CREATE TABLE other (w integer)",
             "CREATE TABLE \"Child %s\" (extra integer) INHERITS (\"Parent's\", other)",
             "CREATE TABLE m (id integer, d date, v text, xid integer REFERENCES x (id), PRIMARY KEY (id, d), "
             "CHECK (id > 0)) PARTITION BY RANGE (d)",
             "CREATE TABLE m2020 PARTITION OF m FOR VALUES FROM ('2020-01-01') TO ('2021-01-01')",
             "CREATE TABLE m2021 PARTITION OF m FOR VALUES FROM ('2021-01-01') TO ('2022-01-01') PARTITION BY LIST (id)",
             "CREATE TABLE m2021a PARTITION OF m2021 FOR VALUES IN (1)",
             "CREATE INDEX m_v ON m (v)",
             "CREATE TABLE r (id integer, d date, FOREIGN KEY (id, d) REFERENCES m (id, d))",
             "CREATE FUNCTION touch() RETURNS trigger LANGUAGE plpgsql AS 'BEGIN RETURN NEW; END'",
             "CREATE TRIGGER m_touch BEFORE INSERT ON m FOR EACH ROW EXECUTE FUNCTION touch()"})
        connection->ExecSQL(QString::fromUtf8(statement));

    QStringList errors;
    QStringList warnings;
    std::unique_ptr<TQVRDataDictionary> model = ReadModel(*connection, errors, &warnings);
    QCOMPARE(errors.join(QLatin1Char('\n')), QString());
    // Each inheritance or partitioning a table has gets one warning. m2021 is both partitioned and
    // a partition, so it gets two.
    QCOMPARE(warnings,
             (QStringList{
                 "Child %s: Table \"public.Child %s\" inherits from \"public.Parent's\", \"public.other\", which is not "
                 "read; it is read as a table of its own, with the inherited columns.",
                 "m: Table \"public.m\" is partitioned by RANGE (d), which is not read; it is read as a plain table.",
                 "m2020: Table \"public.m2020\" is a partition of \"public.m\" (FOR VALUES FROM ('2020-01-01') TO "
                 "('2021-01-01')), which is not read; it is read as a table of its own.",
                 "m2021: Table \"public.m2021\" is partitioned by LIST (id), which is not read; it is read as a plain table.",
                 "m2021: Table \"public.m2021\" is a partition of \"public.m\" (FOR VALUES FROM ('2021-01-01') TO "
                 "('2022-01-01')), which is not read; it is read as a table of its own.",
                 "m2021a: Table \"public.m2021a\" is a partition of \"public.m2021\" (FOR VALUES IN (1)), which is not "
                 "read; it is read as a table of its own."}));

    QStringList tables;
    for (const TQVREntity *table : ObjectsOf<TQVREntity>(*model))
        tables << table->GetName();
    tables.sort();
    // Nine tables are read, each once: a partition is not also read as part of its parent.
    QCOMPARE(tables, (QStringList{"Child %s", "Parent's", "m", "m2020", "m2021", "m2021a", "other", "r", "x"}));
    const TQVREntity *child = Find<TQVREntity>(*model, QStringLiteral("public.Child %s"));
    // Child %s has four columns: extra, plus id and v from Parent's and w from other.
    QCOMPARE(child->Attributes->Count(), 4);
    // Its one constraint is the check on v inherited from Parent's.
    QCOMPARE(child->Constraints->Count(), 1);
    for (const char *name : {"m", "m2020", "m2021", "m2021a"}) {
        const TQVREntity *table = Find<TQVREntity>(*model, QStringLiteral("public.") + QLatin1String(name));
        QVERIFY2(table, name);
        // m and each of its partitions has id, d, v and xid, the key (id, d), the check id > 0,
        // the index and the trigger, as the server copied them down.
        QCOMPARE(table->Attributes->Count(), 4);
        QCOMPARE(AttributeNames(table, table->PKConstraint->AttributeIDs), QStringLiteral("id,d"));
        QCOMPARE(table->Constraints->Count(), 1);
        QCOMPARE(table->Indexes->Count(), 1);
        QCOMPARE(table->Triggers->Count(), 1);
    }
    // The key of r refers to m alone, not to each of its partitions; those of m's partitions are
    // their own.
    QStringList relationships;
    for (const TQVRRelationship *relationship : ObjectsOf<TQVRRelationship>(*model))
        relationships << relationship->GetChildEntity()->GetName() + QStringLiteral(" -> ")
                             + relationship->GetParentEntity()->GetName() + QStringLiteral(" (")
                             + relationship->GetChildColumnNames() + u')';
    relationships.sort();
    QCOMPARE(relationships, (QStringList{"m -> x (xid)", "m2020 -> x (xid)", "m2021 -> x (xid)", "m2021a -> x (xid)",
                                         "r -> m (id,d)"}));

    FRESH_DATABASE(copy, QStringLiteral("postgresql"));
    std::unique_ptr<TDBConnection> made = copy.Connect();
    {
        // This reading is the test's own, since MakeModel marks the objects it makes and model is
        // compared below.
        std::unique_ptr<TQVRDataDictionary> second = ReadModel(*connection, errors);
        QCOMPARE(MakeModel(*made, *second).join(QLatin1Char('\n')), QString());
    }
    std::unique_ptr<TQVRDataDictionary> again = ReadModel(*made, errors);
    QCOMPARE(errors.join(QLatin1Char('\n')), QString());
    COMPARE_MODELS(*model, *again, TModelCompareOptions());

    // pg_dump's dump splits into statements that run, and its CREATE TABLE texts parse.
    bool ok = false;
    const QString dump = SchemaDump(database, ok);
    QVERIFY2(ok, qPrintable(dump));
    // The dump must use both forms, so the script and the parser meet each of them.
    QVERIFY(dump.contains(QLatin1String("ATTACH PARTITION")) && dump.contains(QLatin1String("INHERITS")));
    FRESH_DATABASE(restored, QStringLiteral("postgresql"));
    std::unique_ptr<TDBConnection> restoring = restored.Connect();
    std::unique_ptr<TDBScript> script = restoring->CreateScript();
    script->SetScriptText(dump);
    script->Preprocess();
    script->SplitStatements();
    UseShippedDefinition(DBID);
    TQVRDataDictionary parsed(DBID);
    TQVRSQLParser parser;
    parser.Model = &parsed;
    for (const std::unique_ptr<TQVRStatement> &statement : script->Statements) {
        try {
            restoring->ExecSQL(statement->SQL);
            // Each statement is parsed after it ran. An EQVRException from either step fails the
            // test with the statement.
            parser.ParseSQL(statement->SQL);
        } catch (const EQVRException &E) {
            QFAIL(qPrintable(statement->SQL + QStringLiteral("\n") + E.Message()));
        }
    }
    const QString redumped = SchemaDump(restored, ok);
    QVERIFY2(ok, qPrintable(redumped));
    QCOMPARE(redumped, dump);
    // The parser must make as many tables as the reading found, nine.
    QCOMPARE(ObjectsOf<TQVREntity>(parsed).size(), tables.size());
    QVERIFY2(parser.Messages.join(QLatin1Char('\n')).contains(QLatin1String("INHERITS is not read")),
             qPrintable(parser.Messages.join(QLatin1Char('\n'))));
}

// ---------------------------------------------------------------------------------------------
// Rebuilding what the server holds

namespace {

// A table "stock" with a column "note varchar(20)", rows, and one group of what a rebuild carries
// over, made by psql in a schema of its own.
const char *const KeysCase =
    "CREATE TABLE supplier (id integer PRIMARY KEY);\n"
    "CREATE TABLE parent (id integer CONSTRAINT parent_pk PRIMARY KEY DEFERRABLE INITIALLY DEFERRED, "
    "code text NOT NULL, CONSTRAINT parent_key UNIQUE (id, code));\n"
    "CREATE TABLE stock (id integer, code text NOT NULL, parent_id integer, parent_code text, supplier integer, "
    "note varchar(20), "
    "CONSTRAINT stock_pk PRIMARY KEY (id) INCLUDE (code), "
    "CONSTRAINT stock_code_key UNIQUE (code, parent_id) INCLUDE (note) DEFERRABLE INITIALLY DEFERRED, "
    "CONSTRAINT stock_parent_fk FOREIGN KEY (parent_id, parent_code) REFERENCES parent (id, code) MATCH FULL "
    "ON DELETE CASCADE DEFERRABLE, CONSTRAINT stock_note_check CHECK (note <> '') NO INHERIT);\n"
    "CREATE TABLE movement (id integer PRIMARY KEY, stock_id integer CONSTRAINT movement_stock_fk REFERENCES stock (id) "
    "ON DELETE SET NULL DEFERRABLE INITIALLY DEFERRED);\n"
    "INSERT INTO parent VALUES (1, 'a');\n"
    "INSERT INTO stock VALUES (1, 'x', 1, 'a', NULL, 'first'), (-2, 'y', NULL, NULL, 99, 'breaks the rules');\n"
    "INSERT INTO movement VALUES (1, -2);\n"
    "ALTER TABLE stock ADD CONSTRAINT stock_id_check CHECK (id > 0) NOT VALID;\n"
    "ALTER TABLE stock ADD CONSTRAINT stock_supplier_fk FOREIGN KEY (supplier) REFERENCES supplier (id) NOT VALID;\n"
    // A key to a partitioned table, which the server copies for each of its partitions.
    "CREATE TABLE batch (id integer PRIMARY KEY) PARTITION BY RANGE (id);\n"
    "CREATE TABLE batch_low PARTITION OF batch FOR VALUES FROM (MINVALUE) TO (100);\n"
    "CREATE TABLE batch_high PARTITION OF batch FOR VALUES FROM (100) TO (MAXVALUE);\n"
    "ALTER TABLE stock ADD batch integer CONSTRAINT stock_batch_fk REFERENCES batch (id);\n";

// This table has an identity with a named sequence that starts at 10 and goes up by 5, a cycling
// identity, a serial, collations and interval fields. The three rows get ids 10, 15 and 20, and
// the third is deleted, so the sequences stand past the rows left.
const char *const ColumnsCase =
    "CREATE TABLE stock (id integer GENERATED ALWAYS AS IDENTITY (SEQUENCE NAME stock_numbers START WITH 10 "
    "INCREMENT BY 5 CACHE 3) PRIMARY KEY, n bigint GENERATED BY DEFAULT AS IDENTITY (MAXVALUE 1000 CYCLE), "
    "s serial, code text COLLATE \"C\", name varchar(10) COLLATE \"POSIX\", note varchar(20), "
    "span interval day to second(2), period interval year to month, tick interval(3));\n"
    "INSERT INTO stock (code, name, note, span, period, tick) VALUES "
    "('b', 'x', 'a', '1 day 02:00:01.25', '1 year', '1.125 seconds'), ('a', 'y', 'b', NULL, NULL, NULL), "
    "('c', 'z', 'c', NULL, NULL, NULL);\n"
    "DELETE FROM stock WHERE note = 'c';\n";
// The statements of a rebuild of that table with its note widened, the last one before the commit.
constexpr int ColumnsCaseStatements = 13;

// Every kind of comment the table can hold is here: table, column, index, trigger, key, unique
// constraint, self-referencing foreign key and check. The index comment holds a quote, a
// semicolon, "%" and braces.
const char *const CommentsCase =
    "CREATE TABLE stock (id integer CONSTRAINT stock_pk PRIMARY KEY, code text CONSTRAINT stock_code_key UNIQUE, "
    "parent integer CONSTRAINT stock_parent_fk REFERENCES stock (id), "
    "note varchar(20) CONSTRAINT stock_note_check CHECK (note <> ''));\n"
    "CREATE INDEX stock_note ON stock (note);\n"
    "CREATE FUNCTION stamp() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RETURN NEW; END $$;\n"
    "CREATE TRIGGER stock_stamp BEFORE INSERT ON stock FOR EACH ROW EXECUTE FUNCTION stamp();\n"
    "COMMENT ON TABLE stock IS 'Shelves';\n"
    "COMMENT ON COLUMN stock.note IS 'Free text';\n"
    "COMMENT ON INDEX stock_note IS 'By note; it''s 100% {sure}';\n"
    "COMMENT ON TRIGGER stock_stamp ON stock IS 'Stamps';\n"
    "COMMENT ON CONSTRAINT stock_pk ON stock IS 'The key';\n"
    "COMMENT ON CONSTRAINT stock_code_key ON stock IS 'One each';\n"
    "COMMENT ON CONSTRAINT stock_parent_fk ON stock IS 'Its own parent';\n"
    "COMMENT ON CONSTRAINT stock_note_check ON stock IS 'Not empty';\n"
    "INSERT INTO stock VALUES (1, 'a', NULL, 'x'), (2, 'b', 1, 'y');\n";

// The owner sees a row only where its policies let it: the rows it cannot see must come along.
const char *const SecurityCase =
    "CREATE TABLE stock (id integer PRIMARY KEY, code text, note varchar(20));\n"
    "INSERT INTO stock VALUES (1, 'a', 'x'), (2, 'hidden', 'y');\n"
    "GRANT SELECT, INSERT ON stock TO PUBLIC;\n"
    "GRANT SELECT ON stock TO pg_read_all_settings WITH GRANT OPTION;\n"
    "GRANT UPDATE (note), SELECT (code) ON stock TO pg_monitor;\n"
    "REVOKE TRUNCATE ON stock FROM CURRENT_USER;\n"
    "ALTER TABLE stock ENABLE ROW LEVEL SECURITY;\n"
    "ALTER TABLE stock FORCE ROW LEVEL SECURITY;\n"
    "CREATE POLICY stock_read ON stock FOR SELECT USING (code <> 'hidden');\n"
    "CREATE POLICY \"writers' \"\"limits\"\"\" ON stock AS RESTRICTIVE FOR INSERT TO pg_monitor, pg_read_all_settings "
    "WITH CHECK (note IS NOT NULL);\n"
    "CREATE POLICY stock_all ON stock FOR UPDATE USING (true) WITH CHECK (true);\n"
    "COMMENT ON POLICY stock_read ON stock IS 'Hidden rows stay hidden';\n";

// The rows of the table as its owner counts them without its policies, in a transaction taken
// back.
QString TableRows(TDBConnection &Connection, const QString &Table)
{
    // The ALTER is taken back with the transaction, so the table keeps FORCE ROW LEVEL SECURITY.
    // The guard rolls back after the count is read, on any return.
    Connection.StartTransaction();
    const auto rollback = qScopeGuard([&Connection] { Connection.Rollback(); });
    // Without FORCE the owner is not subject to the policies, so the rows that SecurityCase hides
    // from it count too: 2 instead of 1.
    Connection.ExecSQL(QStringLiteral("ALTER TABLE %1 NO FORCE ROW LEVEL SECURITY").arg(Table));
    return FirstValue(Connection, QStringLiteral("SELECT count(*) FROM ") + Table);
}

// The table of the database (its qualified name) rebuilt with its column "note" widened (the one
// change, where it has one) and, with NewName, its name followed by "_moved", from the model read
// or from that model after its text; run on the connection, or written as a script that psql
// runs. The errors logged, empty when nothing went wrong; Executed gets the statements run, and
// AfterStatement is called with the number of each statement once the server ran it.
QString Rebuild(const TFreshDatabase &Database, TDBConnection &Connection, const QString &Table, bool NewName,
                bool ThroughText, bool Script, const std::function<void(TQVREntity *)> &Change = nullptr,
                QStringList *Executed = nullptr, const std::function<void(int)> &AfterStatement = nullptr)
{
    QStringList errors;
    std::unique_ptr<TQVRDataDictionary> oldModel = ReadModel(Connection, errors);
    std::unique_ptr<TQVRDataDictionary> newModel = ReadModel(Connection, errors);
    // The model goes through XML and back, so the new model holds only what its saved text
    // carries, and anything the text loses shows in the dump.
    if (ThroughText) {
        auto text = std::make_unique<TQVRDataDictionary>(DBID);
        text->LoadModelFromXML(newModel->SaveModelToXML());
        newModel = std::move(text);
    }
    TQVREntity *oldTable = Find<TQVREntity>(*oldModel, Table);
    TQVREntity *newTable = Find<TQVREntity>(*newModel, Table);
    if (!errors.isEmpty() || !oldTable || !newTable)
        return QStringLiteral("the table was not read: ") + errors.join(QLatin1Char('\n'));
    // The note column is widened from varchar(20) to varchar(40) where the table has it. Tables
    // without it get only the other changes.
    if (TQVRAttribute *note = Column(newTable, QStringLiteral("note")))
        note->DataType->SetLength(QStringLiteral("40"));
    // For example, stock becomes stock_moved, in the same schema.
    if (NewName)
        newTable->SetName(newTable->GetName() + QStringLiteral("_moved"));
    if (Change)
        Change(newTable);
    TDBRestructure &restructure = *Connection.Restructure;
    restructure.OldModel = oldModel.get();
    restructure.NewModel = newModel.get();
    // In script mode the statements are collected in Script, not run. StripTerminator is off
    // there, and the check below expects the script to begin with "BEGIN;" and end with "COMMIT;".
    restructure.ScriptMode = Script;
    restructure.StripTerminator = !Script;
    // Script is cleared so a script left by an earlier row is not run again.
    restructure.Script.clear();
    // The models go out of scope at return, so on every return path the guard clears the pointers
    // to them and turns script mode off.
    const auto done = qScopeGuard([&restructure] {
        restructure.OldModel = nullptr;
        restructure.NewModel = nullptr;
        restructure.ScriptMode = false;
    });
    TErrors logged(restructure);
    QStringList executed;
    // This replaces the handler TErrors installed but keeps its error list, and its destructor
    // still clears OnLog. Messages starting "SQL executed" count the statements the server ran,
    // numbered from 1 for AfterStatement.
    restructure.OnLog = [&](TQVRLogger *, TProblemSeverity Level, TQVRNamedObject *, const QString &Message) {
        if (Level == psError)
            logged.List.append(Message);
        else if (Message.startsWith(QLatin1String("SQL executed"))) {
            executed.append(Message);
            if (AfterStatement)
                AfterStatement(int(executed.size()));
        }
    };
    if (!restructure.RebuildTable(newTable, oldTable))
        logged.List.prepend(QStringLiteral("the rebuild failed"));
    if (Executed)
        *Executed = executed;
    // When not scripting, or when errors have already come, the errors are all there is to return.
    if (!logged.List.isEmpty() || !Script)
        return logged.List.join(QLatin1Char('\n'));
    const QString script = restructure.Script.join(QLatin1Char('\n'));
    // The script must be one transaction, from BEGIN; to COMMIT;, or psql at its defaults could
    // leave part of it done after a failure.
    if (!script.trimmed().startsWith(QLatin1String("BEGIN;")) || !script.trimmed().endsWith(QLatin1String("COMMIT;")))
        return QStringLiteral("the script is no transaction of its own:\n") + script;
    bool ok = false;
    // The script runs at psql's defaults, as a user would run it. After a failure psql goes on in
    // the aborted transaction, its COMMIT takes the work back, and RunTool sees the ERROR.
    const QString output = RunSQL(Database, script, ok, true);
    return ok ? QString() : output + QStringLiteral("\n") + script;
}

// The system's own client writing into a table while it lives: psql inserts, updates and
// deletes rows, one statement after the other, and says each once the server acknowledged it.
class TWriter
{
public:
    // With MakesIndex, psql makes an index on the table among the writes.
    TWriter(const TFreshDatabase &Database, const QString &Table, bool MakesIndex = false)
    {
        QStringList lines;
        // The writer does 150 rounds, each an insert of id 300000 + i, an update of id 1000 + i, a
        // delete of id 5000 + i and a 10 ms pause. With MakesIndex the index comes before round
        // 20's writes. That makes 450 writes, each followed by its "ack" line.
        for (int i = 0; i < 150; ++i)
            lines << (MakesIndex && i == 20 ? QStringLiteral("CREATE INDEX stock_code_late ON %1 (code);\n\\echo ack index").arg(Table)
                                            : QString())
                  << QStringLiteral("INSERT INTO %1 (id, code, note) VALUES (%2, 'w', 'w');\n\\echo ack insert %2").arg(Table).arg(300000 + i)
                  << QStringLiteral("UPDATE %1 SET note = 'u' WHERE id = %2;\n\\echo ack update %2").arg(Table).arg(1000 + i)
                  << QStringLiteral("DELETE FROM %1 WHERE id = %2;\n\\echo ack delete %2").arg(Table).arg(5000 + i)
                  << QStringLiteral("DO $$BEGIN PERFORM pg_sleep(0.01); END$$;");
        // The file stays while the writer lives, since psql reads it by name.
        FScript.open();
        FScript.write(lines.join(u'\n').toUtf8() + '\n');
        FScript.flush();
        const TTestServer &server = Database.Server();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PGPASSWORD"), server.Password);
        FProcess.setProcessEnvironment(environment);
        // psql is started but not waited for, so it writes while the rebuild runs in this process.
        FProcess.start(QStandardPaths::findExecutable(QStringLiteral("psql")),
                       {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-f"), FScript.fileName(), QStringLiteral("-h"),
                        server.Host, QStringLiteral("-p"), server.Port, QStringLiteral("-U"), server.User, QStringLiteral("-d"),
                        server.Database});
    }
    ~TWriter()
    {
        // A psql still running when the writer goes is killed and waited for, so a failed test
        // leaves nothing writing.
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.kill();
            FProcess.waitForFinished();
        }
    }
    // Once the first write is acknowledged.
    bool Started()
    {
        // Output is read until the first "ack", or until psql says nothing for 20 seconds. In the
        // second case the result is false, e.g. when psql could not start.
        while (!FOut.contains("ack") && FProcess.waitForReadyRead(20000))
            FOut += FProcess.readAllStandardOutput();
        return FOut.contains("ack");
    }
    // The acknowledged writes ("insert 300001", "index"), once psql is done; empty, with Failure,
    // when it failed. Errors gets what psql said of the statements it could not run.
    QStringList Finish(QString &Failure, QString *Errors = nullptr)
    {
        // psql gets two minutes for the rest of its rounds.
        if (!FProcess.waitForFinished(120000))
            Failure = QStringLiteral("psql did not finish");
        FOut += FProcess.readAllStandardOutput();
        const QString errors = QString::fromUtf8(FProcess.readAllStandardError());
        // When Errors is given, the caller judges what psql reported; otherwise any ERROR is a
        // failure.
        if (Errors)
            *Errors = errors;
        else if (errors.contains(QLatin1String("ERROR")))
            Failure = errors;
        QStringList acknowledged;
        // "ack insert 300001" gives "insert 300001", and "ack index" gives "index".
        for (const QString &line : QString::fromUtf8(FOut).split(u'\n'))
            if (line.startsWith(QLatin1String("ack ")))
                acknowledged << line.mid(4).trimmed();
        return acknowledged;
    }

private:
    QTemporaryFile FScript;
    QProcess FProcess;
    QByteArray FOut;
};

// The driver's restructure, with something to run once the rebuild's check has passed.
class TAfterTheCheck : public TPostgreSQLRestructure
{
public:
    using TPostgreSQLRestructure::TPostgreSQLRestructure;
    std::function<void()> AfterCheck;
    // The override returns the check's own result unchanged. AfterCheck runs only when the check
    // passed, so it can change the table between the check and the rebuild's first statement.
    bool CheckRebuild(TQVREntity *NewEntity, TQVREntity *OldEntity, QString &Reason) override
    {
        const bool passed = TPostgreSQLRestructure::CheckRebuild(NewEntity, OldEntity, Reason);
        if (passed && AfterCheck)
            AfterCheck();
        return passed;
    }
};

} // namespace

void TestPostgreSQL::rebuildKeepsWhatTheServerHolds_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("newName");
    QTest::addColumn<bool>("throughText");
    QTest::addColumn<bool>("script");
    // 1: psql writes into the table while it is rebuilt; 2: and makes an index on it.
    QTest::addColumn<int>("writers");
    // Each setup runs in four ways: as a script psql runs, in place through the model's text, and
    // renamed both directly and through the text. That gives sixteen rows, plus the two writer
    // rows below.
    const QList<std::pair<const char *, const char *>> cases = {{"keys and constraints", KeysCase},
                                                                {"identities, collations and intervals", ColumnsCase},
                                                                {"comments", CommentsCase},
                                                                {"privileges and row level security", SecurityCase}};
    for (const auto &[name, setup] : cases) {
        const QString sql = QString::fromUtf8(setup);
        QTest::addRow("%s: script run by psql", name) << sql << false << false << true << 0;
        QTest::addRow("%s: in place, model through its text", name) << sql << false << true << false << 0;
        QTest::addRow("%s: new name", name) << sql << true << false << false << 0;
        QTest::addRow("%s: new name, model through its text", name) << sql << true << true << false << 0;
    }
    // The ids 1000 to 1149 and 5000 to 5149, which the writer updates and deletes, are among these
    // 200,000 rows.
    const QString rows = QStringLiteral("CREATE TABLE stock (id integer PRIMARY KEY, code text, note varchar(20));\n"
                                        "INSERT INTO stock SELECT g, 'c' || g, 'n' FROM generate_series(1, 200000) g;\n");
    QTest::newRow("200,000 rows while psql writes into them") << rows << false << false << false << 1;
    QTest::newRow("200,000 rows while psql writes into them and makes an index") << rows << false << false << false << 2;
}

// pg_dump's dump of the table's schema after the rebuild is the dump from before with the column
// widened (and the table renamed), in whatever order pg_dump writes it: every property,
// privilege, policy, row and sequence value is there again, and the rows that the owner's own
// policies hide from it too.
void TestPostgreSQL::rebuildKeepsWhatTheServerHolds()
{
    QFETCH(QString, setup);
    QFETCH(bool, newName);
    QFETCH(bool, throughText);
    QFETCH(bool, script);
    QFETCH(int, writers);
    QString schema;
    QString before;
    // The writer rows need no dump from before; their table is checked by its rows and note's
    // width instead.
    QString failure = MakeCase(setup, schema, before, !writers);
    if (!failure.isEmpty())
        SKIP_OR_FAIL(failure);
    const TFreshDatabase &database = *FRebuildDatabase;
    TDBConnection *connection = FRebuildConnection.get();
    // The schemas of the other rows are not read.
    connection->Params->SetValue(ParamSchemaName, schema);
    const QString table = schema + QStringLiteral(".stock");
    // Rows are counted without the policies, so those the owner's own policies hide count too.
    const QString rows = TableRows(*connection, table);

    if (writers) {
        // Every write the server acknowledged to the other client is in the table afterwards.
        // An index made meanwhile either stands afterwards, or its client was refused; the
        // rebuild refuses a table that has it when it comes, before the rebuild takes the table.
        const bool index = writers == 2;
        TWriter writer(database, table, index);
        // The rebuild starts only once psql's first write has gone through, so the writes overlap
        // it.
        QVERIFY(writer.Started());
        const QString stopped = Rebuild(database, *connection, table, newName, throughText, script);
        QString written;
        QString errors;
        QStringList acknowledged = writer.Finish(written, index ? &errors : nullptr);
        QVERIFY2(written.isEmpty(), qPrintable(written));
        const bool rebuilt = stopped.isEmpty();
        if (index) {
            // With the index row, the rebuild either went through or stopped on finding
            // stock_code_late in the database but not in the model it worked from.
            QVERIFY2(rebuilt || stopped.contains(QLatin1String("index \"stock_code_late\": only in the database")),
                     qPrintable(stopped));
            const QString stands = FirstValue(*connection, QStringLiteral("SELECT count(*) FROM pg_indexes WHERE schemaname = '%1' "
                                                                          "AND tablename = 'stock' AND indexname = 'stock_code_late'")
                                                               .arg(schema));
            // "index" is taken out of the list, so 450 writes are left to count whether or not the
            // index was made.
            const bool made = acknowledged.removeAll(QStringLiteral("index")) == 1;
            QCOMPARE(stands, made ? QStringLiteral("1") : QStringLiteral("0"));
            // Only the index's statement may have failed.
            QCOMPARE(errors.count(QLatin1String("ERROR")), made ? 0 : 1);
            QVERIFY2(made || errors.contains(QLatin1String("stock")), qPrintable(errors));
        } else {
            QCOMPARE(stopped, QString());
        }
        // Each acknowledged write is checked in the table. An inserted row has note "w" and an
        // updated row "u", and a deleted row is gone, so FirstValue gives an empty string.
        int inserted = 0;
        int deleted = 0;
        for (const QString &write : acknowledged) {
            const QString kind = write.section(u' ', 0, 0);
            const QString id = write.section(u' ', 1);
            const QString note = FirstValue(*connection, QStringLiteral("SELECT coalesce(note, 'none') FROM %1 WHERE id = %2").arg(table, id));
            inserted += kind == QLatin1String("insert") ? 1 : 0;
            deleted += kind == QLatin1String("delete") ? 1 : 0;
            QCOMPARE(note, kind == QLatin1String("insert") ? QStringLiteral("w") : kind == QLatin1String("update") ? QStringLiteral("u") : QString());
        }
        QCOMPARE(acknowledged.size(), 450);
        // For example, 200,000 rows plus 150 inserts minus 150 deletes gives 200,000. The same
        // holds when the rebuild stopped.
        QCOMPARE(TableRows(*connection, table).toInt(), rows.toInt() + inserted - deleted);
        // The width is 40 when the table was rebuilt with note widened, and 20 when the rebuild
        // stopped and left the table as it was.
        QCOMPARE(FirstValue(*connection, QStringLiteral("SELECT character_maximum_length FROM information_schema.columns WHERE "
                                                        "table_schema = '%1' AND table_name = 'stock' AND column_name = 'note'")
                                             .arg(schema)),
                 rebuilt ? QStringLiteral("40") : QStringLiteral("20"));
        return;
    }
    QCOMPARE(Rebuild(database, *connection, table, newName, throughText, script), QString());

    QString expected = before;
    // The expected dump is the one from before with the one change. With \b, names like stock_pk
    // or stock_code_key stay, since "_" continues the word, while "case_3.stock" and "stock (" get
    // the new name.
    expected.replace(QStringLiteral("note character varying(20)"), QStringLiteral("note character varying(40)"));
    if (newName)
        expected.replace(QRegularExpression(QStringLiteral("\\bstock\\b")), QStringLiteral("stock_moved"));
    bool ok = false;
    const QString after = WholeDump(database, ok, schema);
    QVERIFY2(ok, qPrintable(after));
    // The dumps are compared as sorted entries, since a renamed table changes the order pg_dump
    // writes the objects in.
    QCOMPARE(DumpEntries(after), DumpEntries(expected));
    QCOMPARE(TableRows(*connection, newName ? table + QStringLiteral("_moved") : table), rows);
}

QString TestPostgreSQL::MakeCase(const QString &Setup, QString &Schema, QString &Dump, bool Dumped)
{
    // The rebuild database is made at the first row that needs it and kept; its connection is made
    // only when the database is ready.
    if (!FRebuildDatabase) {
        FRebuildDatabase = std::make_unique<TFreshDatabase>(QStringLiteral("postgresql"));
        if (FRebuildDatabase->IsReady())
            FRebuildConnection = FRebuildDatabase->Connect();
    }
    if (!FRebuildDatabase->IsReady())
        return FRebuildDatabase->Missing();
    // The first row gets case_0, the next case_1, whichever test slot asks.
    Schema = QStringLiteral("case_") + QString::number(FRebuildCases++);
    bool ok = false;
    // The search_path puts the setup's unqualified names in the new schema, and psql stops at the
    // setup's first error.
    const QString output =
        RunSQL(*FRebuildDatabase, QStringLiteral("CREATE SCHEMA %1;\nSET search_path = %1;\n").arg(Schema) + Setup, ok);
    if (!ok)
        return output;
    if (!Dumped)
        return QString();
    // The dumps of one setup differ only by the schema's name.
    const QString mark = QStringLiteral("case_#");
    // The first row of a setup dumps its schema and stores the dump with the schema's name turned
    // into "case_#". A later row of that setup gets the stored dump with "case_#" turned into its
    // own schema, e.g. "case_7".
    Dump = FCaseDumps.value(Setup);
    if (Dump.isEmpty()) {
        Dump = WholeDump(*FRebuildDatabase, ok, Schema);
        if (!ok)
            return Dump;
        FCaseDumps.insert(Setup, QString(Dump).replace(Schema, mark));
    } else {
        Dump.replace(mark, Schema);
    }
    return QString();
}

void TestPostgreSQL::rebuildRefusesWhatItCannotCarry_data()
{
    QTest::addColumn<QString>("table");
    // "widen" only widens note, as Rebuild does for every table that has it. "rename" also renames
    // the table, and "drop x" or "rename x" drops or renames column x.
    QTest::addColumn<QString>("change");
    // The reason is a part of the refusal message, matched with contains.
    QTest::addColumn<QString>("reason");
    QTest::newRow("partitioned") << "ev" << "widen" << "Table \"ev\" is partitioned; rebuilding it would drop its partitions.";
    QTest::newRow("a partition") << "ev_low" << "widen"
                                 << "Table \"ev_low\" is a partition of public.ev; rebuilding it would detach it";
    QTest::newRow("inherited") << "base" << "widen" << "Table \"base\" is inherited by public.special;";
    QTest::newRow("inheriting") << "special" << "widen" << "Table \"special\" inherits from public.base;";
    QTest::newRow("a rule") << "ruled" << "widen" << "Table \"ruled\" has the rule ruled_log, which the rebuild would not make again.";
    QTest::newRow("an exclusion constraint") << "excluded" << "widen" << "Table \"excluded\" has the exclusion constraint excluded_id,";
    QTest::newRow("a GIN index") << "searched" << "widen" << "Table \"searched\" has the index searched_words of the access method gin,";
    QTest::newRow("an index's operator class") << "patterned" << "widen"
                                               << "Index patterned_note of table \"patterned\" has an operator class of its own,";
    QTest::newRow("unlogged") << "scratch" << "widen" << "Table \"scratch\" has UNLOGGED, which the rebuild would not make again.";
    QTest::newRow("a disabled trigger") << "stamped" << "widen" << "Trigger stamped_stamp of table \"stamped\" is disabled,";
    QTest::newRow("a view") << "viewed" << "widen"
                            << "Table \"viewed\" is used by view public.viewed_notes, which the rebuild would break.";
    QTest::newRow("a materialized view of two of its columns")
        << "materialized" << "widen"
        << "Table \"materialized\" is used by materialized view public.materialized_notes, which the rebuild would break.";
    QTest::newRow("a function names the renamed table")
        << "counted" << "rename" << "Table \"counted\" is used by function public.counted_rows(), which the rebuild would break.";
    QTest::newRow("a trigger of another table names the renamed table")
        << "logged" << "rename" << "function public.log_row() (trigger log_row of table public.log)";
    QTest::newRow("the table's trigger uses the dropped column")
        << "noted" << "drop extra" << "function public.noted_extra() (trigger noted_extra of table public.noted)";
    QTest::newRow("another table's key uses the dropped column")
        << "coded" << "drop code" << "foreign key public.movement.movement_code_fkey on its column code";
    QTest::newRow("a routine names the renamed column")
        << "noted" << "rename extra" << "function public.noted_extra() (trigger noted_extra of table public.noted)";
}

// A table holding what the rebuild would not make again, or one that others depend on in a way
// the rebuild breaks, is refused before the first statement: false, and the reason in its last
// message. All the tables are in one database, which refusedRebuildsLeaveTheDatabaseAsItWas
// dumps afterwards.
void TestPostgreSQL::rebuildRefusesWhatItCannotCarry()
{
    QFETCH(QString, table);
    QFETCH(QString, change);
    QFETCH(QString, reason);
    // The refusal database is loaded and dumped at the first row. Every row refuses against it,
    // and refusedRebuildsLeaveTheDatabaseAsItWas compares with that dump afterwards.
    if (!FRefusalDatabase) {
        FRefusalDatabase = std::make_unique<TFreshDatabase>(QStringLiteral("postgresql"));
        if (FRefusalDatabase->IsReady()) {
            bool ok = false;
            const QString output = LoadFile(*FRefusalDatabase, FixtureFile(QStringLiteral("rebuild-refusals.sql")), ok);
            QVERIFY2(ok, qPrintable(output));
            FRefusalDump = WholeDump(*FRefusalDatabase, ok);
            QVERIFY2(ok, qPrintable(FRefusalDump));
            // What the model has no place for is not left out without a word.
            std::unique_ptr<TDBConnection> reading = FRefusalDatabase->Connect();
            QStringList errors;
            QStringList warnings;
            // ReadModel's model is dropped; only its errors and warnings count here.
            ReadModel(*reading, errors, &warnings);
            QCOMPARE(errors, QStringList());
            for (const char *warning : {"ruled: Table \"public.ruled\" has the rule \"ruled_log\", which is not read.",
                                        "excluded: Table \"public.excluded\" has the exclusion constraint \"excluded_id\" "
                                        "(EXCLUDE USING btree (id WITH =)), which is not read."})
                QVERIFY2(warnings.contains(QString::fromUtf8(warning)), qPrintable(warnings.join(u'\n')));
        }
    }
    if (!FRefusalDatabase->IsReady())
        SKIP_OR_FAIL(FRefusalDatabase->Missing());
    // Each row tries its rebuild through a connection of its own.
    std::unique_ptr<TDBConnection> connection = FRefusalDatabase->Connect();
    QStringList executed;
    const QString failure = Rebuild(
        *FRefusalDatabase, *connection, QStringLiteral("public.") + table, change == QLatin1String("rename"), false, false,
        [&change](TQVREntity *Table) {
            // "drop extra" gives "extra", which is deleted from the table; "rename extra" renames
            // it "extra_renamed".
            const QString column = change.section(u' ', 1);
            if (change.startsWith(QLatin1String("drop ")))
                Table->Attributes->Delete(Table->Attributes->IndexOf(Column(Table, column)));
            else if (change.startsWith(QLatin1String("rename ")))
                Column(Table, column)->SetName(column + QStringLiteral("_renamed"));
        },
        &executed);
    // The message must name the table, contain the row's reason, and end with the advice that
    // closes every refusal.
    QVERIFY2(failure.contains(QStringLiteral("Rebuilding table \"%1\" stopped: ").arg(table)) && failure.contains(reason)
                 && failure.endsWith(QStringLiteral("Change it with the database's own tools. The table is unchanged.")),
             qPrintable(failure));
    // No statement may have run, since the refusal comes before the first one.
    QCOMPARE(executed, QStringList());
}

// After every refusal, pg_dump's dump of the database is the one from before, byte for byte.
void TestPostgreSQL::refusedRebuildsLeaveTheDatabaseAsItWas()
{
    // QtTest runs the slots in the order declared, so the refusal rows have all run by now.
    // Without them there is nothing to compare.
    if (!FRefusalDatabase || !FRefusalDatabase->IsReady())
        QSKIP("The refusals were not tried.");
    bool ok = false;
    const QString after = WholeDump(*FRefusalDatabase, ok);
    QVERIFY2(ok, qPrintable(after));
    QCOMPARE(after, FRefusalDump);
}

void TestPostgreSQL::rebuildTakesBackAFailureAfterTheCopy_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<bool>("callersTransaction");
    QTest::addColumn<bool>("script");
    // The server ends the rebuild's session once the rebuild's statement of that number ran.
    QTest::addColumn<int>("kill");
    // "last step" adds a division by zero to the table's end script; "key" adds a unique
    // constraint the rows break.
    QTest::newRow("the last step") << "last step" << false << false << 0;
    QTest::newRow("a key the rows break") << "key" << false << false << 0;
    QTest::newRow("inside the caller's transaction") << "last step" << true << false << 0;
    QTest::newRow("the last step: script run by psql at its defaults") << "last step" << false << true << 0;
    QTest::newRow("a key the rows break: script run by psql at its defaults") << "key" << false << true << 0;
    QTest::newRow("a column and an index made by psql once the check passed") << "changed after the check" << false << false << 0;
    QTest::newRow("another session holds the table") << "held" << false << false << 0;
    // There is one row for each statement of the rebuild, 1 to 13, with the session ended after
    // that statement; failure stays empty for these rows.
    for (int kill = 1; kill <= ColumnsCaseStatements; ++kill)
        QTest::addRow("session ended after statement %d", kill) << "" << false << false << kill;
}

// A rebuild that fails once the old table is gone takes all of it back: pg_dump's dump is the
// one from before, byte for byte. Inside a transaction its caller holds, only the rebuild's own
// work goes, and the caller's transaction goes on. A session the server ends in the middle of the
// rebuild takes the rebuild with it, which the rebuild says. A table another session holds, or
// one another client changed once the check had passed, stops the rebuild with the dump as the
// rebuild found it.
void TestPostgreSQL::rebuildTakesBackAFailureAfterTheCopy()
{
    QFETCH(QString, failure);
    QFETCH(bool, callersTransaction);
    QFETCH(bool, script);
    QFETCH(int, kill);
    // The table and another one beside it, which the caller's transaction changes.
    const QString setup = QString::fromUtf8(ColumnsCase) + QStringLiteral("UPDATE stock SET note = 'alike';\n")
                          + QString::fromUtf8(CommentsCase).replace(QStringLiteral("stock"), QStringLiteral("shelf"));
    QString schema;
    QString before;
    const QString made = MakeCase(setup, schema, before);
    if (!made.isEmpty())
        SKIP_OR_FAIL(made);
    const TFreshDatabase &database = *FRebuildDatabase;
    TDBConnection *connection = FRebuildConnection.get();
    // The session that the server ends is the rebuild's own; the shared one ends it.
    std::unique_ptr<TDBConnection> ended;
    // The rebuild gets a connection of its own here, since the shared one must stay alive to end
    // it.
    if (kill > 0) {
        ended = database.Connect();
        connection = ended.get();
    }
    connection->Params->SetValue(ParamSchemaName, schema);
    // The caller's transaction does its own work on shelf before the rebuild begins.
    if (callersTransaction) {
        connection->StartTransaction();
        connection->ExecSQL(QStringLiteral("INSERT INTO %1.shelf (id, code, note) VALUES (9, 'z', 'the caller''s')").arg(schema));
    }
    // Another client changes the table between the rebuild's check and its first statement.
    QString changed;
    std::unique_ptr<TDBRestructure> driversOwn;
    if (failure == QLatin1String("changed after the check")) {
        // TAfterTheCheck is swapped in for the connection's own restructure object; the guard
        // below puts the original back on every return path.
        auto late = std::make_unique<TAfterTheCheck>(connection);
        late->AfterCheck = [&] {
            bool ok = false;
            // psql, outside the rebuild's session, adds a column with values and an index. The
            // dump taken then is what the rebuild must leave behind.
            changed = RunSQL(database,
                             QStringLiteral("ALTER TABLE %1.stock ADD late integer;\nUPDATE %1.stock SET late = 7;\n"
                                            "CREATE INDEX stock_late ON %1.stock (late);\n")
                                 .arg(schema),
                             ok);
            if (ok)
                changed = WholeDump(database, ok, schema);
        };
        driversOwn = std::exchange(connection->Restructure, std::move(late));
    }
    const auto restore = qScopeGuard([&] {
        if (driversOwn)
            connection->Restructure = std::move(driversOwn);
    });
    // Another session holds the table longer than the session's own lock_timeout.
    std::unique_ptr<TDBConnection> holder;
    if (failure == QLatin1String("held")) {
        // The rebuild's session waits at most one second for a lock.
        connection->ExecSQL(QStringLiteral("SET lock_timeout = '1s'"));
        holder = database.Connect();
        holder->StartTransaction();
        // ACCESS SHARE, the lock a plain SELECT takes, conflicts only with ACCESS EXCLUSIVE, so
        // the rebuild is kept waiting until its lock_timeout ends the wait.
        holder->ExecSQL(QStringLiteral("LOCK TABLE %1.stock IN ACCESS SHARE MODE").arg(schema));
    }
    // This guard is declared after restore, so it runs first: the holder's transaction ends and
    // the wait is set back before the restructure object is put back.
    const auto letGo = qScopeGuard([&] {
        if (holder) {
            holder->Rollback();
            connection->ExecSQL(QStringLiteral("SET lock_timeout = 0"));
        }
    });
    // The pid of the session to end is taken before the rebuild begins.
    const QString session = kill > 0 ? FirstValue(*connection, QStringLiteral("SELECT pg_backend_pid()")) : QString();
    int executed = 0;
    QString terminated;
    const QString stopped = Rebuild(
        database, *connection, schema + QStringLiteral(".stock"), false, false, script,
        [&failure](TQVREntity *Table) {
            if (failure == QLatin1String("key")) {
                // The rows' notes are alike.
                TQVRConstraint *unique = Table->AddConstraint(ctUnique, clTableConstraint);
                unique->SetLiteralName(QStringLiteral("stock_one_note"));
                unique->AttributeIDs.AddAttribute(Column(Table, QStringLiteral("note")));
            } else if (failure == QLatin1String("last step")) {
                // The division by zero is added to the rebuild's last part, after the rows are
                // copied.
                Table->EndTableScript += QStringLiteral("\r\nSELECT 1 / 0;");
            }
        },
        nullptr,
        [&](int Statement) {
            executed = Statement;
            // Returns once the session is gone.
            if (Statement == kill)
                terminated = FirstValue(*FRebuildConnection,
                                        QStringLiteral("SELECT pg_terminate_backend(%1, 10000)::int").arg(session));
        });
    if (kill > 0) {
        // Each statement of the rebuild has its row, and no row goes beyond the last one.
        QCOMPARE(executed, kill);
        // After the last statement the session ends with the commit on its way.
        QVERIFY2((kill == ColumnsCaseStatements) == stopped.contains(QLatin1String("its transaction could not be committed")),
                 qPrintable(stopped));
        QCOMPARE(terminated, QStringLiteral("1"));
        QVERIFY2(stopped.startsWith(QLatin1String("the rebuild failed")), qPrintable(stopped));
        QVERIFY2(stopped.contains(QStringLiteral("The connection to the server was lost, and with it the server took the "
                                                 "rebuild back: the table is unchanged.")),
                 qPrintable(stopped));
        QVERIFY2(!stopped.contains(QLatin1String("Taking the rebuild back failed")), qPrintable(stopped));
    } else if (!changed.isEmpty()) {
        // The table is compared once more after the rebuild took it.
        QVERIFY2(stopped.contains(QLatin1String("is no longer as the model it is rebuilt from has it"))
                     && stopped.contains(QLatin1String("column \"late\": only in the database"))
                     && stopped.contains(QLatin1String("What the rebuild did is undone: the table is as it was.")),
                 qPrintable(stopped));
        // The dump to compare with is the one taken after the other client's change.
        before = changed;
    } else if (holder) {
        QVERIFY2(stopped.contains(QLatin1String("Another session held the table longer than the rebuild waits for it"))
                     && stopped.contains(QLatin1String("What the rebuild did is undone: the table is as it was.")),
                 qPrintable(stopped));
        // The rebuild changed the session's own wait for its transaction only.
        QCOMPARE(FirstValue(*connection, QStringLiteral("SELECT current_setting('lock_timeout')")), QStringLiteral("1s"));
    } else {
        // psql goes on after the failure, in the aborted transaction, whose COMMIT takes it back.
        QVERIFY2(stopped.contains(script ? QStringLiteral("ERROR:") : QStringLiteral("What the rebuild did is undone: the table is as it was.")),
                 qPrintable(stopped));
        QVERIFY2(stopped.contains(failure == QLatin1String("key") ? QStringLiteral("stock_one_note") : QStringLiteral("division by zero")),
                 qPrintable(stopped));
    }
    // The rebuild took back only its own work: the caller's transaction is still open and its row
    // is there. It is then rolled back, so the shared connection goes on to the next row with no
    // transaction open.
    if (callersTransaction) {
        QVERIFY(connection->NativeConnection->InTransaction());
        QCOMPARE(FirstValue(*connection, QStringLiteral("SELECT note FROM %1.shelf WHERE id = 9").arg(schema)),
                 QStringLiteral("the caller's"));
        connection->Rollback();
    }
    bool ok = false;
    // The schema's dump must equal before, or, in the "changed after the check" row, the dump
    // taken after the other client's change.
    QCOMPARE(WholeDump(database, ok, schema), before);
}

// The fixture of everything a rebuild carries over, read, made in a fresh database and dumped,
// dumps as the fixture does (apart from the order pg_dump picks): the catalogue reading and the
// DDL made from it carry each property by themselves.
void TestPostgreSQL::carriedPropertiesSurviveARoundTrip()
{
    FRESH_DATABASE(source, QStringLiteral("postgresql"));
    bool ok = false;
    // The fixture is loaded into a database of its own.
    QString output = LoadFile(source, FixtureFile(QStringLiteral("carried-properties.sql")), ok);
    QVERIFY2(ok, qPrintable(output));
    std::unique_ptr<TDBConnection> reading = source.Connect();
    QStringList errors;
    QStringList warnings;
    std::unique_ptr<TQVRDataDictionary> model = ReadModel(*reading, errors, &warnings);
    QCOMPARE(errors.join(QLatin1Char('\n')), QString());
    // No warnings are expected, because everything in this fixture has its place in the model.
    QCOMPARE(warnings.join(QLatin1Char('\n')), QString());
    FRESH_DATABASE(target, QStringLiteral("postgresql"));
    std::unique_ptr<TDBConnection> making = target.Connect();
    QCOMPARE(MakeModel(*making, *model).join(QLatin1Char('\n')), QString());
    // Both dumps keep owners and privileges, so those are compared too.
    const QString expected = SchemaDump(source, ok, false);
    QVERIFY2(ok, qPrintable(expected));
    const QString made = SchemaDump(target, ok, false);
    QVERIFY2(ok, qPrintable(made));
    QCOMPARE(DumpEntries(made), DumpEntries(expected));
}

// ---------------------------------------------------------------------------------------------
// Without a server

void TestPostgreSQL::serverTextsByVersion_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QStringList>("notSent");
    // "sent" lists fragments that each version's texts must hold, and "notSent" those they must
    // not.
    QTest::newRow("7.4") << "PostgreSQL 7.4.30 on i686-pc-linux-gnu"
                         << QStringList{"d.adsrc", "consrc", "tgisconstraint", "proallargtypes", "i.indkey",
                                        "LOG_CNT, IS_CYCLED"}
                         << QStringList{"pg_get_expr", "pg_enum", "indexprs", "indpred", "tgisinternal", "prokind"};
    QTest::newRow("8.2") << "PostgreSQL 8.2.23 on x86_64"
                         << QStringList{"d.adsrc", "tgisconstraint", "indexprs", "indpred", "proallargtypes"}
                         << QStringList{"pg_enum", "indoption", "pg_get_function_arguments"};
    QTest::newRow("8.4") << "PostgreSQL 8.4.22 on x86_64"
                         << QStringList{"d.adsrc", "consrc", "tgisconstraint", "pge.oid", "indoption",
                                        "pg_get_function_arguments", "proisagg"}
                         << QStringList{"tgisinternal", "enumsortorder", "indexprs", "pg_sequence"};
    QTest::newRow("9.6") << "PostgreSQL 9.6.24 on x86_64-pc-linux-gnu, compiled by gcc"
                         << QStringList{"d.adsrc", "tgisinternal", "enumsortorder", "proisagg", "IS_CALLED"}
                         << QStringList{"tgisconstraint", "pg_sequence", "prokind", "indnkeyatts"};
    QTest::newRow("11") << "PostgreSQL 11.22 (Debian 11.22-1) on x86_64-pc-linux-gnu"
                        << QStringList{"pg_get_expr(d.adbin", "consrc", "pg_sequence", "prokind", "indnkeyatts",
                                       "attidentity"}
                        << QStringList{"d.adsrc", "proisagg", "attgenerated", "LOG_CNT"};
    QTest::newRow("15") << "PostgreSQL 15.4 (Debian 15.4-1) on x86_64-pc-linux-gnu"
                        << QStringList{"pg_get_expr(d.adbin", "pg_get_expr(ch.conbin, ch.conrelid)", "attgenerated",
                                       "pg_get_expr(ch.conbin, 0)", "pg_sequence", "prokind", "tgisinternal"}
                        << QStringList{"d.adsrc", "consrc", "tgisconstraint", "proisagg", "LOG_CNT"};
    // A version text with a beta suffix must get the texts of a server from 12 on.
    QTest::newRow("16beta1") << "PostgreSQL 16beta1 on x86_64"
                             << QStringList{"attgenerated", "prokind"} << QStringList{"adsrc"};
}

// Each server gets the texts its catalogue answers, with one row of each kind to read.
void TestPostgreSQL::serverTextsByVersion()
{
    QFETCH(QString, version);
    QFETCH(QStringList, sent);
    QFETCH(QStringList, notSent);
    UseShippedDefinition(DBID);
    TRecordingConnection *recording = nullptr;
    std::unique_ptr<TPostgreSQLConnection> connection = OverCannedRows(recording, version);
    connection->SetDBID(DBID);
    // This builds a result of one row in the given columns.
    const auto rows = [](const QStringList &Names, const QVariantList &Row) {
        return TRecordedResult::WithRows(Names, {Row});
    };
    // The rows name their table too, for the servers whose tables are read all at once.
    recording->Answer(QStringLiteral("AS re_tablename"),
                      rows({QStringLiteral("re_tablename"), QStringLiteral("re_schemaname")}, {"t", "public"}));
    recording->Answer(QStringLiteral("re_columnname"),
                      rows({QStringLiteral("re_ownerschema"), QStringLiteral("re_owner"), QStringLiteral("re_attnum"),
                            QStringLiteral("re_columnname"), QStringLiteral("re_scriptdatatype")},
                           {"public", "t", "1", "a", "integer"}));
    recording->Answer(QStringLiteral("CONSTRAINT_NAME"),
                      rows({QStringLiteral("CONSTRAINT_NAME"), QStringLiteral("indkey")}, {"ix", "1 0"}));
    recording->Answer(QStringLiteral("re_indexname"),
                      rows({QStringLiteral("re_ownerschema"), QStringLiteral("re_owner"), QStringLiteral("re_indexname"),
                            QStringLiteral("re_attnum"), QStringLiteral("re_method")},
                           {"public", "t", "ix", "1", "btree"}));
    recording->Answer(QStringLiteral("SEQUENCE_NAME"),
                      rows({QStringLiteral("re_schemaname"), QStringLiteral("SEQUENCE_NAME"), QStringLiteral("INCREMENT_BY"),
                            QStringLiteral("MAX_VALUE")},
                           {"public", "s", "1", "100"}));
    // LAST_VALUE 5 with IS_CALLED t means 5 was handed out, so the seed read is 6.
    recording->Answer(QStringLiteral("LAST_VALUE"),
                      rows({QStringLiteral("re_ownerschema"), QStringLiteral("re_owner"), QStringLiteral("LAST_VALUE"),
                            QStringLiteral("INCREMENT_BY"), QStringLiteral("MAX_VALUE"), QStringLiteral("IS_CALLED")},
                           {"public", "s", "5", "1", "100", "t"}));
    recording->Answer(QStringLiteral("p.proname AS NAME"),
                      rows({QStringLiteral("re_schemaname"), QStringLiteral("NAME"), QStringLiteral("proargtypes"),
                            QStringLiteral("RETURN_TYPE"), QStringLiteral("lanname")},
                           {"public", "f", "23", "integer", "sql"}));
    auto model = std::make_unique<TQVRDataDictionary>(DBID);
    TErrors errors(*connection);
    // With one table selected, the reading takes only public.t.
    connection->SelectedObjects = {QStringLiteral("public.t")};
    connection->RevEngDatabase(model.get());
    QCOMPARE(errors.List.join(QLatin1Char('\n')), QString());
    const QString sql = SentSQL(*recording);
    for (const QString &text : sent)
        QVERIFY2(sql.contains(text), qPrintable(text + QStringLiteral(" not in:\n") + sql));
    for (const QString &text : notSent)
        QVERIFY2(!sql.contains(text), qPrintable(text + QStringLiteral(" in:\n") + sql));
    // Before version 10 each text names the table and schema it reads, quoted; from 10 on the
    // tables are read all at once.
    const bool tableByTable = connection->ServerVersion() < 100000;
    // The relname condition must appear exactly for the servers before 10.
    QCOMPARE(sql.contains(QStringLiteral("relname = 't'")), tableByTable);
    const TQVREntity *table = model->FindEntity(QStringLiteral("public.t"));
    QCOMPARE(table->Attributes->Count(), 1);
    QCOMPARE(table->Indexes->Count(), 1);
    // The sequence goes on after the value it handed out last.
    QCOMPARE(Find<TQVRSequence>(*model, QStringLiteral("public.s"))->Seed, 6);
    // The version is asked once.
    QCOMPARE(sql.count(QStringLiteral("version()")), version.startsWith(QLatin1String("PostgreSQL 7")) ? 2 : 1);
}

// Before standard_conforming_strings was on, a backslash in a string escapes: a name holding one
// goes into the texts doubled.
void TestPostgreSQL::backslashesOnOldServers()
{
    for (const bool conforming : {true, false}) {
        TRecordingConnection *recording = nullptr;
        std::unique_ptr<TPostgreSQLConnection> connection =
            OverCannedRows(recording, QStringLiteral("PostgreSQL 9.0.1 on x86_64"), conforming);
        // The schema name a\b'c has its quote doubled either way; with conforming strings off, the
        // backslash is doubled too.
        connection->Params->SetValue(ParamSchemaName, QStringLiteral("a\\b'c"));
        QStringList names;
        connection->GetTableNames(names, false);
        const QString sql = SentSQL(*recording);
        QVERIFY2(sql.contains(conforming ? QStringLiteral("= 'a\\b''c'") : QStringLiteral("= 'a\\\\b''c'")), qPrintable(sql));
    }
}

void TestPostgreSQL::excludedSchemas_data()
{
    QTest::addColumn<QStringList>("schemas");
    QTest::addColumn<QString>("sql");
    QTest::newRow("built in") << QStringList{"pg_catalog", "information_schema"}
                              << "('pg_catalog','information_schema')";
    // No schemas means no condition at all.
    QTest::newRow("none") << QStringList() << "";
    QTest::newRow("quote") << QStringList{"it's"} << "('it''s')";
    // A "%" ends its piece of the literal and the rest follows after "||", e.g. 'a%' ||
    // 'schemaname'; the server joins the pieces back into the same name.
    QTest::newRow("percent") << QStringList{"a%schemaname", "%s"} << "('a%' || 'schemaname','%' || 's')";
}

void TestPostgreSQL::excludedSchemas()
{
    QFETCH(QStringList, schemas);
    QFETCH(QString, sql);
    auto connection = TDBConnection::Create<TPostgreSQLConnection>();
    connection->ExcludedSchemas = schemas;
    QCOMPARE(connection->GetExcludedSchemasSQL(), sql);
    // An empty list leaves the condition out.
    const QString tables = connection->GetRevEngSQL(TDBConnection::rqTableNames);
    QCOMPARE(tables.contains(QLatin1String("not in")), !schemas.isEmpty());
}

void TestPostgreSQL::removeCasts_data()
{
    QTest::addColumn<QString>("text");
    // The type of the column whose default the text is; empty for a check.
    QTest::addColumn<QString>("columnType");
    // ownType marks the cast as being to the column's own type, as for the enumeration "Sales
    // Dept".mood.
    QTest::addColumn<bool>("ownType");
    QTest::addColumn<QString>("clean");
    const QString keep; // the text stays as it is
    QTest::newRow("sequence") << "nextval('orders_id_seq'::regclass)" << "bigint" << false << "nextval('orders_id_seq')";
    QTest::newRow("check") << "(status)::text = 'A'::text" << "" << false << "(status) = 'A'";
    QTest::newRow("varchar") << "'x'::character varying" << "character varying(10)" << false << "'x'";
    QTest::newRow("text of a character column") << "'x'::text" << "character(3)" << false << "'x'";
    QTest::newRow("upper case") << "'2020-01-01'::DATE" << "date" << false << "'2020-01-01'";
    QTest::newRow("inside a literal") << "'a::text b'::text" << "text" << false << "'a::text b'";
    QTest::newRow("escaped literal") << "E'it\\'s::date'::text" << "text" << false << "E'it\\'s::date'";
    QTest::newRow("comment marks") << "'-- a /* b ''c'' 100%'::text" << "text" << false << "'-- a /* b ''c'' 100%'";
    QTest::newRow("enumeration") << "'it''s ok'::\"Sales Dept\".mood" << "\"Sales Dept\".mood" << true << "'it''s ok'";
    QTest::newRow("quoted name") << "\"a::text\"::text = 'x'::text" << "" << false << "\"a::text\" = 'x'";
    QTest::newRow("text compared") << "note <> ''::text" << "" << false << "note <> ''";
    QTest::newRow("both sides") << "((c)::text = 'A'::text) OR ((c)::text ~~ 'B%'::text)" << "" << false
                                << "((c) = 'A') OR ((c) ~~ 'B%')";
    QTest::newRow("enumeration compared") << "(e)::text <> 'sad'::text" << "" << false << "(e)::text <> 'sad'";
    // Casts that cannot go without changing what the text means.
    QTest::newRow("text read when used") << "('now'::text)::date" << "date" << false << keep;
    QTest::newRow("cast again") << "(('now'::text)::date)::text" << "text" << false << keep;
    QTest::newRow("date in a sum") << "'2020-01-01'::date + 1" << "date" << false << keep;
    QTest::newRow("date of another type") << "'2020-01-01'::date" << "timestamp with time zone" << false << keep;
    QTest::newRow("text of a regclass") << "'pg_class'::text" << "regclass" << false << keep;
    QTest::newRow("looked up when used") << "nextval('s'::text)" << "bigint" << false << keep;
    QTest::newRow("regclass elsewhere") << "pg_relation_size('s'::regclass)" << "bigint" << false << keep;
    QTest::newRow("function argument") << "upper('x'::text)" << "text" << false << keep;
    QTest::newRow("concatenated") << "'a'::text || 'b'::text" << "text" << false << keep;
    QTest::newRow("operand of a longer operand") << "x || 'a'::text = 'b'" << "" << false << keep;
    QTest::newRow("compared with a number") << "'1'::text = n" << "" << false << keep;
    QTest::newRow("array elements") << "(v)::text = ANY (ARRAY['a'::character varying, 'b'::character varying])" << ""
                                    << false << keep;
    QTest::newRow("column of a function") << "lower((v)::text) = 'a'" << "" << false << keep;
    QTest::newRow("text column") << "(note)::text = 'a'::text" << "" << false << "(note)::text = 'a'";
    QTest::newRow("longer type") << "'[1,2)'::daterange" << "daterange" << false << keep;
    QTest::newRow("array") << "'{}'::text[]" << "text[]" << false << keep;
    QTest::newRow("length") << "'x'::character varying(3)" << "character varying(3)" << false << keep;
    QTest::newRow("other cast") << "(0)::numeric" << "numeric" << false << keep;
    QTest::newRow("own type elsewhere") << "'{}'::integer[]" << "integer[]" << false << keep;
}

void TestPostgreSQL::removeCasts()
{
    QFETCH(QString, text);
    QFETCH(QString, columnType);
    QFETCH(bool, ownType);
    QFETCH(QString, clean);
    TPostgreSQLConnection::TCastContext context;
    context.ColumnType = columnType;
    context.OwnTypeCast = ownType;
    // Columns of the table a check stands in.
    context.VarcharColumns = {QStringLiteral("status"), QStringLiteral("a::text"), QStringLiteral("c"), QStringLiteral("v")};
    context.TextColumns = {QStringLiteral("note"), QStringLiteral("x")};
    // An empty clean means the text must come back unchanged.
    QCOMPARE(TPostgreSQLConnection::RemoveCasts(text, context), clean.isEmpty() ? text : clean);
}

// A function body between $BODY$ marks is set aside while the script is split, and comes back
// into its statement.
void TestPostgreSQL::scriptSetsBodiesAside()
{
    auto connection = TDBConnection::Create<TPostgreSQLConnection>();
    // The body holds a semicolon, "--" and "%s0%"; none of them may split it or be taken out as a
    // comment.
    const QString body = QStringLiteral("$BODY$\r\nBEGIN\r\n  UPDATE t SET a = 1; -- not a comment of the script\r\n"
                                        "  RETURN '%s0%';\r\nEND;\r\n$BODY$");
    TPostgreSQLScript script(connection.get());
    script.SetScriptText(QStringLiteral("-- a comment; with a ';'\r\nCREATE FUNCTION f() RETURNS text AS ") + body
                         + QStringLiteral(" LANGUAGE plpgsql;\r\n/* another */ SELECT '%s0%', '$BODY$';\r\n"
                                          "SELECT 1 /* ; */ + 2"));
    script.Preprocess();
    // The body is replaced in the text by "%s0%", and the literal '%s0%' already in the script
    // stays as it was.
    QVERIFY2(script.ScriptText().contains(QStringLiteral("RETURNS text AS %s0% LANGUAGE")), qPrintable(script.ScriptText()));
    // The set-aside body has its line breaks written as "#13#10".
    QCOMPARE(script.SetAside, QStringList{QString(body).replace(QStringLiteral("\r\n"), QStringLiteral("#13#10"))});
    script.SplitStatements();
    QCOMPARE(script.Statements.size(), size_t(3));
    const QString create = QStringLiteral("CREATE FUNCTION f() RETURNS text AS ") + body + QStringLiteral(" LANGUAGE plpgsql");
    QCOMPARE(script.Statements[0]->SQL, create);
    QCOMPARE(script.Statements[1]->SQL, QStringLiteral("SELECT '%s0%', '$BODY$'"));
    QCOMPARE(script.Statements[2]->SQL, QStringLiteral("SELECT 1   + 2"));
}

// Without a database of its own the list is read through "postgres", or "template1" when that
// one is gone.
void TestPostgreSQL::databaseNamesThroughTemplate1()
{
    auto owned = std::make_unique<TRecordingConnection>();
    TRecordingConnection &recording = *owned;
    auto connection = TNativeDriverConnection::CreateOver<TPostgreSQLConnection>(std::move(owned));
    const QString listSQL = connection->GetRevEngSQL(TDBConnection::rqDatabaseNames);
    // The list statement is answered with one database, sales.
    recording.Answer(listSQL, TRecordedResult::WithRows({QStringLiteral("datname")}, {{QStringLiteral("sales")}}));
    // With opening failing, both postgres and template1 are tried before GetDatabaseNames throws.
    recording.FailOpen(QStringLiteral("database \"postgres\" does not exist"));
    QStringList names;
    QVERIFY_THROWS_EXCEPTION(EQVRException, connection->GetDatabaseNames(names));
    QVERIFY(recording.Calls.contains(QStringLiteral("SetDatabase postgres")));
    QVERIFY(recording.Calls.contains(QStringLiteral("SetDatabase template1")));

    recording.Calls.clear();
    // Opening no longer fails, so postgres is enough.
    recording.FailOpen(QString());
    connection->GetDatabaseNames(names);
    QCOMPARE(names, QStringList{QStringLiteral("sales")});
    QVERIFY(recording.Calls.contains(QStringLiteral("SetDatabase postgres")));
    QVERIFY(!recording.Calls.contains(QStringLiteral("SetDatabase template1")));
    // Connecting then reaches the database of the parameters.
    connection->Params->SetValue(ParamDatabaseName, QStringLiteral("sales"));
    recording.Calls.clear();
    connection->Connect();
    // The connection left on postgres is closed before SetDatabase sales.
    QVERIFY(recording.Calls.contains(QStringLiteral("Close")));
    QVERIFY(recording.Calls.contains(QStringLiteral("SetDatabase sales")));
}

void TestPostgreSQL::tableNeedsRebuild()
{
    UseShippedDefinition(DBID);
    TQVRDataDictionary oldModel(DBID);
    auto *oldTable = static_cast<TQVREntity *>(oldModel.AddObject(&TQVREntity::ClassInfo, true));
    for (const char *name : {"a", "b"})
        static_cast<TQVRAttribute *>(oldTable->AddChild(&TQVRAttribute::ClassInfo, true))->SetName(QString::fromLatin1(name));
    TQVRDataDictionary newModel(DBID);
    // The new model is a copy made through XML, so its table has the same two columns as the old
    // one.
    newModel.LoadModelFromXML(oldModel.SaveModelToXML());
    auto *newTable = static_cast<TQVREntity *>(newModel.Items(0));
    auto connection = TDBConnection::Create<TPostgreSQLConnection>();
    TDBRestructure &restructure = *connection->Restructure;
    QVERIFY(!restructure.TableNeedsRebuild(newTable, oldTable));
    auto *added = static_cast<TQVRAttribute *>(newTable->AddChild(&TQVRAttribute::ClassInfo, true));
    // A column added at the end needs no rebuild.
    QVERIFY(!restructure.TableNeedsRebuild(newTable, oldTable));
    // The new column moved between a and b needs a rebuild.
    newTable->Attributes->Move(newTable->Attributes->IndexOf(added), 1);
    QVERIFY(restructure.TableNeedsRebuild(newTable, oldTable));
    // With the column moved back to the end, a restructure flag set on column a alone makes a
    // rebuild needed again.
    newTable->Attributes->Move(1, 2);
    newTable->GetAttribute(0)->RestructureFlags[3] = true;
    QVERIFY(restructure.TableNeedsRebuild(newTable, oldTable));
}

void TestPostgreSQL::sequenceStartingAtZero()
{
    UseShippedDefinition(DBID);
    auto connection = TDBConnection::Create<TPostgreSQLConnection>();
    connection->SetDBID(DBID);
    TQVRDataDictionary model(DBID);
    TDBRestructure &restructure = *connection->Restructure;
    restructure.ScriptMode = true;
    // Only the CREATE statements go into the script.
    restructure.CommentsToScript = false;
    for (const qint32 seed : {0, 5}) {
        auto *sequence = static_cast<TQVRSequence *>(model.AddObject(&TQVRSequence::ClassInfo, true));
        sequence->SetName(QStringLiteral("s%1").arg(seed));
        sequence->Seed = seed;
        QVERIFY(restructure.CreateSequence(sequence));
    }
    // Seed 0 gets MINVALUE 0: an ascending sequence's lowest value is 1 unless stated, and the
    // server refuses a START below the MINVALUE. Seed 5 needs no MINVALUE. The empty entries
    // belong to the script as the restructure object writes it.
    QCOMPARE(restructure.Script.join(QLatin1Char('|')),
             QStringLiteral("|CREATE SEQUENCE \"s0\" INCREMENT BY 1 MINVALUE 0 START WITH 0;|"
                            "|CREATE SEQUENCE \"s5\" INCREMENT BY 1 START WITH 5;"));
}

void TestPostgreSQL::textSearchQueryParameter()
{
    UseShippedDefinition(DBID);
    auto connection = TDBConnection::Create<TPostgreSQLConnection>();
    connection->SetDBID(DBID);
    TQVRDataDictionary model(DBID);
    auto *table = static_cast<TQVREntity *>(model.AddObject(&TQVREntity::ClassInfo, true));
    table->SetName(QStringLiteral("docs"));
    QList<TQVRAttribute *> columns;
    for (const char *type : {"TSQUERY", "TEXT"}) {
        auto *column = static_cast<TQVRAttribute *>(table->AddChild(&TQVRAttribute::ClassInfo, true));
        // The TSQUERY column is named "Q" and the TEXT column "T".
        column->SetName(QString::fromLatin1(type) == QLatin1String("TSQUERY") ? QStringLiteral("Q") : QStringLiteral("T"));
        column->DataType->SetDataType(QString::fromLatin1(type));
        columns.append(column);
    }
    std::unique_ptr<TDBQuery> query = connection->CreateQuery();
    // A tsquery column's parameter goes through to_tsquery, while a text column's stays bare.
    QCOMPARE(query->GetParamExpression(columns[0]), QStringLiteral("to_tsquery(:Q)"));
    QCOMPARE(query->GetParamExpression(columns[1]), QStringLiteral(":T"));
}

// QTEST_GUILESS_MAIN makes a main with a QCoreApplication. The moc include is needed because the
// Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(TestPostgreSQL)
#include "tst_postgresql.moc"
