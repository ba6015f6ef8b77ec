#include <QTest>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include "FreshDatabase.h"
#include "ModelComparer.h"
#include "model/modelfixture.h"
#include "TestEngines.h"
#include "modelsummary.h"
#include "zAttribute.h"
#include "zConstraint.h"
#include "zDBDriverFactory.h"
#include "zDBQuery.h"
#include "zDBRestructure.h"
#include "zDataDictionary.h"
#include "zDatatype.h"
#include "zEntity.h"
#include "zIndex.h"
#include "zQVRException.h"
#include "zRelationship.h"
#include "zSQLiteDriver.h"
#include "zSettingsList.h"
#include "zTrigger.h"
#include "zView.h"

namespace {

const QString KDBID = QStringLiteral("sqlite3");

// Runs a script with the sqlite3 shell on a database file, as a user does; what it writes, or
// what went wrong in Failure. Without Bail the shell goes on after a failed statement, as it
// does at its defaults.
QString Shell(const QString &File, const QByteArray &Script, QString &Failure, bool Bail = true)
{
    QProcess shell;
    shell.start(QStringLiteral("sqlite3"), Bail ? QStringList{QStringLiteral("-bail"), File} : QStringList{File});
    if (!shell.waitForStarted()) {
        Failure = QStringLiteral("the sqlite3 shell is missing (tools/setup.sh installs it)");
        return {};
    }
    shell.write(Script);
    shell.closeWriteChannel();
    if (!shell.waitForFinished() || shell.exitCode() != 0)
        Failure = QStringLiteral("the sqlite3 shell failed: ") + QString::fromUtf8(shell.readAllStandardError());
    return QString::fromUtf8(shell.readAllStandardOutput());
}

void RunShell(const QString &File, const QByteArray &Script, bool Bail = true)
{
    QString failure;
    Shell(File, Script, failure, Bail);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

// The sqlite3 shell's dump of the database (its tables' rows with their rowids, and
// AUTOINCREMENT counters among it), with the kind and shape of every table.
QString Dump(const QString &File)
{
    QString failure;
    const QString dump = Shell(File,
                               ".dump --preserve-rowids\nSELECT name || '|' || type || '|' || ncol || '|' || wr || '|' || strict || ';' "
                               "FROM pragma_table_list WHERE schema = 'main' ORDER BY name;\n",
                               failure);
    return failure.isEmpty() ? dump : failure;
}

// The sqlite3 shell's schema of the database, with the kind and shape of every table and the
// AUTOINCREMENT counters.
QString Schema(const QString &File)
{
    QString failure;
    const QString schema = Shell(File,
                                 ".schema\nSELECT name || '|' || type || '|' || ncol || '|' || wr || '|' || strict || ';' "
                                 "FROM pragma_table_list WHERE schema = 'main' ORDER BY name;\n"
                                 "SELECT 'counter ' || name || '|' || seq || ';' FROM sqlite_sequence ORDER BY name;\n",
                                 failure);
    return failure.isEmpty() ? schema : failure;
}

// A dump apart from its formatting: each statement on a line of its own, blanks only between
// words, names of letters, digits and "_" without quotes; sorted, as a table made again comes
// later in the schema.
QStringList Normalized(const QString &Dump)
{
    static const QRegularExpression statementEnd(QStringLiteral(";\r?\n"));
    static const QRegularExpression quotedName(QStringLiteral("\"([A-Za-z_][A-Za-z0-9_]*)\""));
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    static const QRegularExpression punctuation(QStringLiteral(" ?([(),]) ?"));
    static const QRegularExpression createTable(QStringLiteral("^CREATE TABLE IF NOT EXISTS "));
    // Where SQLite keeps a table's AUTOINCREMENT counter is none of the table's.
    static const QRegularExpression counterRowid(QStringLiteral("^INSERT INTO sqlite_sequence\\(rowid,(.*)VALUES\\(\\d+,"));
    QStringList statements;
    for (QString statement : Dump.split(statementEnd, Qt::SkipEmptyParts)) {
        // The shell writes IF NOT EXISTS for a table whose stored text quotes its name.
        statement.replace(quotedName, QStringLiteral("\\1")).replace(blanks, QStringLiteral(" ")).replace(createTable, QStringLiteral("CREATE TABLE "));
        statement = statement.replace(punctuation, QStringLiteral("\\1")).trimmed();
        statement.replace(counterRowid, QStringLiteral("INSERT INTO sqlite_sequence(\\1VALUES("));
        if (!statement.isEmpty())
            statements.append(statement);
    }
    statements.sort();
    return statements;
}

void RunFixture(const QString &File)
{
    for (const char *name : {"rich-schema.sql", "driver-schema.sql"}) {
        QFile script(TestFixturesFolder(QStringLiteral("sqlite")) + QLatin1String(name));
        QVERIFY2(script.open(QIODevice::ReadOnly), qPrintable(script.fileName()));
        RunShell(File, script.readAll());
    }
}

std::unique_ptr<TDBConnection> Open(const QString &File)
{
    UseShippedDefinition(KDBID);
    std::unique_ptr<TDBConnection> connection = CreateDBConnection(QStringLiteral("sqlite"));
    connection->SetDBID(KDBID);
    connection->Params->SetValue(ParamDatabaseFile, File);
    connection->Connect();
    return connection;
}

// Every table and view of the database, read into a model.
std::unique_ptr<TQVRDataDictionary> ReadAll(TDBConnection &Connection)
{
    Connection.SelectedObjects.clear();
    Connection.GetTableNames(Connection.SelectedObjects, true);
    Connection.GetViewNames(Connection.SelectedObjects, true);
    auto model = std::make_unique<TQVRDataDictionary>(KDBID);
    Connection.RevEngDatabase(model.get());
    return model;
}

QStringList Messages(const TQVRLogger &Logger, const char *Level)
{
    return Logger.Messages.filter(QLatin1String(Level) + QStringLiteral(" :"));
}

// The warnings a logger gives from now on, in Into, which must outlive the logger's use; the log
// keeps them without their level.
void CollectWarnings(TQVRLogger &Logger, QStringList &Into)
{
    Logger.OnLog = [&Into](TQVRLogger *, TProblemSeverity Level, TQVRNamedObject *, const QString &Message) {
        if (Level == psWarning)
            Into.append(Message);
    };
}

void Exec(TDBConnection &Connection, const QString &SQL)
{
    std::unique_ptr<TDBQuery> query = Connection.CreateQuery();
    query->GetSQL().append(SQL);
    query->Execute();
}

// The first column of every row of a query, joined with "|".
QString Column(TDBConnection &Connection, const QString &SQL)
{
    std::unique_ptr<TDBQuery> query = Connection.CreateQuery();
    query->GetSQL().append(SQL);
    query->Execute();
    QStringList values;
    for (; !query->Eof(); query->Next())
        values << query->GetFieldAsString(0);
    return values.join(u'|');
}

// Tables, views, indexes and triggers of a model made in the database of the connection.
void Generate(TDBConnection &Connection, TQVRDataDictionary &Model)
{
    TDBRestructure &restructure = *Connection.Restructure;
    restructure.NewModel = &Model;
    QList<TQVREntity *> entities;
    for (TQVRNamedObject *O : Model)
        if (auto *E = dynamic_cast<TQVREntity *>(O)) {
            entities << E;
            restructure.AddObject(E);
        }
    for (TQVREntity *E : std::as_const(entities)) {
        for (TQVRNamedObject *I : *E->Indexes)
            restructure.AddObject(static_cast<TQVRDatabaseObject *>(I));
        for (TQVRNamedObject *T : *E->Triggers)
            restructure.AddObject(static_cast<TQVRDatabaseObject *>(T));
    }
    for (TQVRNamedObject *O : Model)
        if (auto *V = dynamic_cast<TQVRView *>(O))
            restructure.AddObject(V);
    restructure.NewModel = nullptr;
}

// An index as "name type(columns) options", expressions marked.
QString IndexLine(const TQVRIndex *I)
{
    QStringList columns;
    for (int c = 0; c < I->Columns->Count(); ++c) {
        const TQVRIndexColumn *column = I->Column(c);
        columns << (column->IsExpression ? QStringLiteral("expr:") + column->Expression : column->GetName())
                       + (column->SortOption.isEmpty() ? QString() : u' ' + column->SortOption);
    }
    return I->GetName() + u' ' + I->IndexType + u'(' + columns.join(u',') + u')'
           + (I->IndexOptions.isEmpty() ? QString() : u' ' + I->IndexOptions);
}

QByteArray FileHash(const QString &File)
{
    QFile file(File);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

} // namespace

class TestSQLiteDriver : public QObject
{
    Q_OBJECT

    QTemporaryDir FDir;
    QString FFixture;
    QStringList FWarnings;
    std::unique_ptr<TDBConnection> FConnection;
    std::unique_ptr<TQVRDataDictionary> FModel;
    // The database files made from fixture scripts, each with its dump apart from formatting.
    QHash<QByteArray, QPair<QString, QStringList>> FFixtures;

    // A file of its own for a test, with the fixture in it when asked.
    QString NewFile(bool WithFixture)
    {
        const QString file = FDir.filePath(QString::fromLatin1(QTest::currentTestFunction()) + u'_'
                                           + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_')
                                           + QStringLiteral(".db"));
        QFile::remove(file);
        if (WithFixture)
            RunFixture(file);
        return file;
    }

    // A file of its own for a test, holding what the fixture script makes. Each script is run
    // and its database dumped once; the tests take copies.
    QString FixtureCopy(const QByteArray &Fixture)
    {
        if (!FFixtures.contains(Fixture)) {
            const QString made = FDir.filePath(QStringLiteral("fixture-%1.db").arg(FFixtures.size()));
            RunShell(made, Fixture);
            FFixtures.insert(Fixture, {made, Normalized(Dump(made))});
        }
        const QString file = NewFile(false);
        if (!QFile::copy(FFixtures.value(Fixture).first, file))
            QTest::qFail("the fixture's database cannot be copied", __FILE__, __LINE__);
        return file;
    }

    // The table t of a key id and the columns, made by the sqlite3 shell, read into a model and
    // made again from it in a fresh database; Target stays empty when a step failed.
    struct TMadeAgain
    {
        std::unique_ptr<TDBConnection> Source;
        std::unique_ptr<TFreshDatabase> Fresh;
        std::unique_ptr<TDBConnection> Target;
    };
    void MakeAgain(const QString &Columns, TMadeAgain &Made)
    {
        MakeScriptAgain("CREATE TABLE t (id INTEGER PRIMARY KEY, " + Columns.toUtf8() + ");\n", Made);
    }
    // The objects of a script, made by the sqlite3 shell, read and made again in a fresh database.
    void MakeScriptAgain(const QByteArray &Script, TMadeAgain &Made)
    {
        const QString file = NewFile(false);
        RunShell(file, Script);
        Made.Source = Open(file);
        auto model = ReadAll(*Made.Source);
        QCOMPARE(Messages(*Made.Source, "Error"), QStringList());
        Made.Fresh = std::make_unique<TFreshDatabase>(QStringLiteral("sqlite"));
        QVERIFY2(Made.Fresh->IsReady(), qPrintable(Made.Fresh->Missing()));
        std::unique_ptr<TDBConnection> target = Made.Fresh->Connect();
        Generate(*target, *model);
        QCOMPARE(Messages(*target->Restructure, "Error"), QStringList());
        Made.Target = std::move(target);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(FDir.isValid());
        FFixture = FDir.filePath(QStringLiteral("fixture.db"));
        RunFixture(FFixture);
        FConnection = Open(FFixture);
        CollectWarnings(*FConnection, FWarnings);
        FModel = ReadAll(*FConnection);
    }

    // The fixture reads without a failure or a fallback, every object as it was made.
    void readsEveryObjectKind()
    {
        QCOMPARE(Messages(*FConnection, "Error"), QStringList());
        // A table whose text the parser cannot read comes from the catalogue, and says so.
        QCOMPARE(FWarnings, QStringList{"The stored text of table \"settings\" cannot be read: its columns (value, scope) are "
                                        "not those of the table (key, value, scope). The table is read from the catalogue, "
                                        "without its check constraints."});
        QStringList tables;
        QStringList views;
        for (TQVRNamedObject *O : *FModel) {
            if (dynamic_cast<TQVREntity *>(O))
                tables << O->GetName();
            else if (dynamic_cast<TQVRView *>(O))
                views << O->GetName();
        }
        // SQLite's own table of counters is not one of the user's.
        QCOMPARE(tables, (QStringList{"customer", "Order Lines", "product", "stock", "Straße", "it's \"here\"", "remarks",
                                   "settings"}));
        QCOMPARE(views, (QStringList{"active_customers", "Straße view"}));

        TQVREntity *here = FModel->FindEntity(QStringLiteral("it's \"here\""));
        QVERIFY(here);
        QCOMPARE(AttributeNames(here, here->PKConstraint->AttributeIDs), QStringLiteral("id,part"));
        TQVREntity *lines = FModel->FindEntity(QStringLiteral("Order Lines"));
        QCOMPARE(AttributeNames(lines, lines->PKConstraint->AttributeIDs), QStringLiteral("Order ID,Line \"No\""));
        TQVREntity *strasse = FModel->FindEntity(QStringLiteral("Straße"));
        QCOMPARE(strasse->GetAttribute(1)->GetName(), QStringLiteral("Maß"));
        QCOMPARE(strasse->GetAttribute(2)->GetDefaultValue(), QStringLiteral("'ä''ö'"));

        // Comments in a table's text are no part of it.
        TQVREntity *remarks = FModel->FindEntity(QStringLiteral("remarks"));
        QCOMPARE(remarks->Attributes->Count(), 2);
        QVERIFY(remarks->GetAttribute(1)->IsNotNull());
        QCOMPARE(remarks->GetAttribute(1)->DataType->DataType, QStringLiteral("TEXT"));

        TQVREntity *settings = FModel->FindEntity(QStringLiteral("settings"));
        QCOMPARE(settings->Attributes->Count(), 3);
        QCOMPARE(AttributeNames(settings, settings->PKConstraint->AttributeIDs), QStringLiteral("key,scope"));
        QVERIFY(settings->GetAttribute(1)->IsNotNull());
        QCOMPARE(settings->GetAttribute(1)->GetDefaultValue(), QStringLiteral("''"));
        QCOMPARE(settings->GetAttribute(2)->DataType->DataType, QStringLiteral("VARCHAR"));
        QCOMPARE(settings->GetAttribute(2)->DataType->Length, QStringLiteral("10"));
        QCOMPARE(settings->GetAttribute(2)->GetDefaultValue(), QStringLiteral("'user'"));
        QCOMPARE(settings->Constraints->Count(), 1);
        QCOMPARE(AttributeNames(settings, static_cast<TQVRConstraint *>(settings->Constraints->Items(0))->AttributeIDs),
                 QStringLiteral("scope"));

        // Table checks with their names, on the columns they name.
        const auto checks = [](const TQVREntity *E) {
            QStringList texts;
            for (TQVRNamedObject *O : *E->Constraints)
                if (const auto *C = static_cast<TQVRConstraint *>(O); C->Type == ctCheck)
                    texts << C->GetName() + u'(' + AttributeNames(E, C->AttributeIDs) + QStringLiteral("): ") + C->Value;
            return texts;
        };
        QCOMPARE(checks(remarks), QStringList{"(body): length(body) > 0"});
        QCOMPARE(checks(here), QStringList{"part range(part): part BETWEEN 1 AND 99"});
        QCOMPARE(checks(lines), QStringList{"amount_or_note(amount,note): amount > 0 OR note IS NOT NULL"});
        // What the columns' own clauses say, literals holding commas and comment marks included.
        TQVREntity *customer = FModel->FindEntity(QStringLiteral("customer"));
        QVERIFY(customer->GetAttribute(0)->DataType->AutoNumber);
        QCOMPARE(customer->GetAttribute(1)->Collate, QStringLiteral("NOCASE"));
        QCOMPARE(customer->GetAttribute(3)->GetDefaultValue(), QStringLiteral("'a, b; -- not a comment /* nor this */'"));
        QCOMPARE(customer->GetAttribute(10)->CheckConstraint->Value, QStringLiteral("balance >= 0"));
        QCOMPARE(customer->GetAttribute(10)->GetDefaultValue(), QStringLiteral("0"));

        // Indexes with their expressions, orders, collations and conditions; none that SQLite
        // made for a constraint.
        QStringList indexes;
        for (TQVREntity *E : {FModel->FindEntity(QStringLiteral("customer")), FModel->FindEntity(QStringLiteral("stock")), strasse, here})
            for (TQVRNamedObject *I : *E->Indexes)
                indexes << IndexLine(static_cast<TQVRIndex *>(I));
        QCOMPARE(indexes, (QStringList{"customer_name_code UNIQUE(name,code)", "stock_warehouse (warehouse DESC) WHERE on_hand > 0",
                                       "it's lower label (expr:lower(label),Maß DESC)",
                                       "it's parts UNIQUE(part COLLATE NOCASE,id) WHERE part > 1"}));

        // One relationship per key, several columns and every rule, named as the table's text
        // names it.
        QStringList keys;
        for (TQVRNamedObject *O : *FModel)
            if (auto *R = dynamic_cast<TQVRRelationship *>(O))
                keys << RelationshipLine(R);
        QCOMPARE(keys, (QStringList{
                           QString::asprintf("fk  customer(id)->Order Lines(customer_id) u%d d%d", riaCascade, riaRestrict),
                           QString::asprintf("fk  product(sku,variant)->stock(sku,variant) u%d d%d", riaSetNull, riaCascade),
                           QString::asprintf("fk  customer(id)->it's \"here\"(customer_id) u%d d%d", riaNone, riaSetNull),
                           QString::asprintf("fk stock of it product(sku,variant)->it's \"here\"(sku,variant) u%d d%d",
                                             riaCascade, riaRestrict),
                           QString::asprintf("fk it's size Straße(Größe)->it's \"here\"(Größe) u%d d%d", riaNone, riaSetDefault),
                       }));

        QStringList triggers;
        for (TQVREntity *E : {lines, FModel->FindEntity(QStringLiteral("product")), here})
            for (TQVRNamedObject *T : *E->Triggers)
                triggers << E->GetName() + u'.' + T->GetName();
        QCOMPARE(triggers, (QStringList{"Order Lines.Order Lines stamp", "product.stock_guard", "it's \"here\".it's stamp"}));
        QVERIFY(static_cast<TQVRTrigger *>(here->GetTrigger(0))->Code.contains(QStringLiteral("SET variant = 0")));
    }

    // The model's DDL makes a database that reads as the same model.
    void modelReadIsMadeAgain()
    {
        FRESH_DATABASE(fresh, "sqlite");
        QStringList warnings;
        std::unique_ptr<TDBConnection> target = fresh.Connect();
        CollectWarnings(*target, warnings);
        Generate(*target, *FModel);
        QCOMPARE(Messages(*target->Restructure, "Error"), QStringList());
        auto second = ReadAll(*target);
        QCOMPARE(Messages(*target, "Error"), QStringList());
        QCOMPARE(warnings, QStringList());
        const QStringList differences = CompareModels(*FModel, *second, TModelCompareOptions());
        QVERIFY2(differences.isEmpty(), qPrintable(differences.join(u'\n')));
    }

    // A database with every property of a table that reading and the model's DDL carry, read and
    // made again in a fresh database: the shell's schema, the tables' kinds and shapes and the
    // AUTOINCREMENT counters are the same apart from formatting.
    void carriedPropertiesAreMadeAgain()
    {
        const QString file = NewFile(false);
        QFile script(TestFixturesFolder(QStringLiteral("sqlite")) + QStringLiteral("carried.sql"));
        QVERIFY2(script.open(QIODevice::ReadOnly), qPrintable(script.fileName()));
        RunShell(file, script.readAll());
        std::unique_ptr<TDBConnection> source = Open(file);
        auto model = ReadAll(*source);
        QCOMPARE(Messages(*source, "Error"), QStringList());
        source.reset();
        FRESH_DATABASE(fresh, "sqlite");
        std::unique_ptr<TDBConnection> target = fresh.Connect();
        Generate(*target, *model);
        QCOMPARE(Messages(*target->Restructure, "Error"), QStringList());
        target.reset();
        QCOMPARE(Normalized(Schema(fresh.Name())), Normalized(Schema(file)));
    }

    // Texts SQLite keeps that a reader easily gets wrong: every table has the columns the
    // catalogue lists, and the file is left as it was.
    void readsHardTextsColumnForColumn()
    {
        const QString file = NewFile(false);
        RunShell(file, "CREATE TABLE c1 (a, b, PRIMARY KEY (a) ON CONFLICT REPLACE);\n"
                       "CREATE TABLE c2 (\"primary\" INT, \"check\" INT, \"constraint\" INT, \"foreign\" INT, \"key\" INT);\n"
                       "CREATE TABLE c3 (a INT DEFAULT (-1), b INT CHECK (b > (0)));\n"
                       "CREATE TABLE c4 (a INT PRIMARY KEY, b INT) STRICT, WITHOUT ROWID;\n"
                       "CREATE TABLE c5 (\"a b\" INT, \"c,d\" INT, \"e(f\" INT, \"g\nh\" INT);\n"
                       "CREATE TABLE c6 (a INTEGER, b INTEGER GENERATED ALWAYS AS (a * 2) VIRTUAL, c INT AS (a + 1) STORED);\n"
                       "CREATE TABLE c7 ([x y] INT, `z``w` INT, 'v' TEXT DEFAULT 'line\nbreak');\n"
                       "CREATE TABLE c8 (a INT CONSTRAINT n1 NOT NULL CONSTRAINT n2 DEFAULT 3 COLLATE NOCASE, b);\n"
                       "CREATE TABLE \"c9\"\"x\" (a INT, \"from\" INT, UNIQUE (a) ON CONFLICT IGNORE);\n"
                       "CREATE VIRTUAL TABLE notes USING fts5(title, body);\n"
                       "INSERT INTO notes VALUES ('kept', 'as it was');\n");
        const QByteArray before = FileHash(file);
        std::unique_ptr<TDBConnection> connection = Open(file);
        auto model = ReadAll(*connection);
        QCOMPARE(Messages(*connection, "Error"), QStringList());
        int tables = 0;
        for (TQVRNamedObject *O : *model) {
            auto *E = dynamic_cast<TQVREntity *>(O);
            if (!E)
                continue;
            ++tables;
            QStringList names;
            for (TQVRNamedObject *A : *E->Attributes)
                names << A->GetName();
            const QString quoted = E->GetName().replace(u'\'', QStringLiteral("''"));
            QCOMPARE(names.join(u'|'),
                     Column(*connection, QStringLiteral("SELECT name FROM pragma_table_xinfo('%1') WHERE hidden <> 1").arg(quoted)));
        }
        // The virtual table's own tables are tables of the file too.
        QCOMPARE(tables, 15);
        QCOMPARE(model->FindEntity(QStringLiteral("c7"))->GetAttribute(2)->GetDefaultValue(), QStringLiteral("'line\nbreak'"));
        connection.reset();
        QCOMPARE(FileHash(file), before);
    }

    // SQLite gives a column its affinity from words inside the declared type: a type that the
    // type list writes otherwise must store the same values as the declared one does.
    void declaredTypesKeepTheirAffinity_data()
    {
        QTest::addColumn<QString>("column");
        // The declared type of the column in the database made from the model.
        QTest::addColumn<QString>("made");
        const char *const rows[][2] = {
            {"d BLOB SUB_TYPE TEXT", "BLOB SUB_TYPE TEXT"}, // TEXT affinity from its last word, not BLOB
            {"d VARCHAR BINARY(10)", "VARCHAR"},            // SQLite refuses MySQL's VARCHAR(10) BINARY
            {"d UNSIGNED BIG INT", "BIGINT"},               // an alias of the list
            {"d DOUBLE PRECISION", "DOUBLE"},
            {"d NATIVE CHARACTER(70)", "NCHAR(70)"},
            {"d FLOATING POINT", "FLOATING POINT"},         // INTEGER affinity: "POINT" holds "INT"
            {"d FLOATING POINT(10, -2)", "FLOATING POINT(10, -2)"},
            {"d BLOB \"x-text\"", "BLOB \"x-text\""},         // written between quotes, which SQLite takes off
            {"d FLOATING", "FLOATING"},                     // REAL
            {"d POINT", "POINT"},                           // INTEGER
            {"d CHARINT", "CHARINT"},                       // INTEGER: INT is looked for before CHAR
            {"d STRING", "STRING"},                         // NUMERIC
            {"d", ""},                                      // no type: BLOB affinity
            {"d CHECK (d IS NOT 0)", ""},                   // no type before a constraint
            {"d DEFAULT 1", ""},
            {"d CONSTRAINT n NOT NULL DEFAULT 'x'", ""},
            {"d INT8 CHECK (d IS NOT 0)", "BIGINT"},        // a constraint right after the type
            {"d \"quoted type\"", "quoted type"},
            {"d \"it's \"\"odd\"\" blob\"", "it's \"odd\" blob"},
            {"d [blob]", "BLOB"},
            {"d `text`", "TEXT"},
            {"d 'int'", "INTEGER"},
            {"d INT  UNSIGNED", "INTEGER"},
            {"d BLOB(10)", "BLOB"},
            {"d NUMERIC(10, 2) NOT NULL DEFAULT 0", "NUMERIC(10,2)"},
            {"d VARCHAR(10) COLLATE BINARY", "VARCHAR(10)"},
            {"d TEXT COLLATE NOCASE", "TEXT"},
            {"d TIMESTAMP WITH TIME ZONE", "TIMESTAMP"},
            {"d CHARACTER VARYING(255)", "VARCHAR(255)"},
            {"d MEDIUMTEXT", "MEDIUMTEXT"},
            {"d REAL", "REAL"},
            {"d BOOLEAN", "BOOLEAN"},
            {"d DATETIME", "DATETIME"},
        };
        for (const auto &row : rows)
            QTest::newRow(row[0]) << QString::fromLatin1(row[0]) << QString::fromLatin1(row[1]);
    }
    void declaredTypesKeepTheirAffinity()
    {
        QFETCH(QString, column);
        QFETCH(QString, made);
        TMadeAgain t;
        MakeAgain(column, t);
        if (!t.Target)
            return;
        TDBConnection &source = *t.Source;
        TDBConnection &target = *t.Target;
        // What each database keeps of the same values.
        const auto stored = [](TDBConnection &Connection) {
            try {
                Exec(Connection, QStringLiteral("INSERT INTO t (d) VALUES (123), ('123'), (1.5), ('1.5'), ('1e2'), (x'00'), ('abc')"));
            } catch (const EQVRException &E) {
                return E.Message();
            }
            return Column(Connection, QStringLiteral("SELECT typeof(d) || ' ' || quote(d) FROM t ORDER BY id"));
        };
        QCOMPARE(stored(target), stored(source));
        QCOMPARE(Column(target, QStringLiteral("SELECT type FROM pragma_table_info('t') WHERE name = 'd'")), made);
    }

    // A generated column, in any of the ways SQLite takes one, is made again as generated, with
    // its expression, and nothing else: words of the expression are no clauses of the column.
    void generatedColumnsStayGenerated_data()
    {
        QTest::addColumn<QString>("column");
        for (const char *column : {"g INT AS (a * 2) STORED", "g AS (a * 2)", "g GENERATED ALWAYS AS (a * 2) STORED",
                                   "g INTEGER NOT NULL AS (a * 2) CHECK (g >= 0)",
                                   "g TEXT AS (CASE WHEN a IS NOT NULL THEN 'x(' || a END COLLATE NOCASE)"})
            QTest::newRow(column) << QString::fromLatin1(column);
    }
    void generatedColumnsStayGenerated()
    {
        QFETCH(QString, column);
        TMadeAgain t;
        MakeAgain(QStringLiteral("a INTEGER, ") + column, t);
        if (!t.Target)
            return;
        // The column as SQLite keeps it (hidden 2: virtual, 3: stored), the rows it refuses,
        // what it computes and how its values compare.
        const auto made = [](TDBConnection &Connection) {
            QStringList seen{Column(Connection, QStringLiteral("SELECT name || ' ' || hidden || ' ' || \"notnull\" "
                                                               "FROM pragma_table_xinfo('t') WHERE name = 'g'"))};
            for (const char *value : {"3", "NULL"})
                try {
                    Exec(Connection, QStringLiteral("INSERT INTO t (a) VALUES (%1)").arg(QLatin1String(value)));
                } catch (const EQVRException &) {
                    seen << QStringLiteral("refused");
                }
            seen << Column(Connection, QStringLiteral("SELECT quote(g) FROM t ORDER BY id"))
                 << Column(Connection, QStringLiteral("SELECT count(*) FROM t WHERE g = 'X(3'"));
            return seen;
        };
        QCOMPARE(made(*t.Target), made(*t.Source));
    }

    // A key declared INTEGER is the rowid only in a table that has one, and not with DESC on its
    // column: the table made from the model has the rowid where SQLite made one and nowhere else,
    // with the key's type as it was declared.
    void keyTypeMakesTheRowidWhereSQLiteDid_data()
    {
        QTest::addColumn<QByteArray>("table");
        QTest::newRow("the rowid") << QByteArray("CREATE TABLE t (id INTEGER PRIMARY KEY, u TEXT)");
        QTest::newRow("the rowid beside a unique key") << QByteArray("CREATE TABLE t (id INTEGER PRIMARY KEY, u TEXT UNIQUE)");
        QTest::newRow("DESC on the column") << QByteArray("CREATE TABLE t (id INTEGER PRIMARY KEY DESC, u TEXT)");
        QTest::newRow("ASC on the column") << QByteArray("CREATE TABLE t (id INTEGER PRIMARY KEY ASC, u TEXT)");
        QTest::newRow("no rowid") << QByteArray("CREATE TABLE t (id INTEGER PRIMARY KEY, u TEXT) without /* none */ rowid");
        QTest::newRow("no rowid, strict") << QByteArray("CREATE TABLE t (id INTEGER PRIMARY KEY, u TEXT) STRICT, WITHOUT ROWID");
    }
    void keyTypeMakesTheRowidWhereSQLiteDid()
    {
        QFETCH(QByteArray, table);
        TMadeAgain t;
        MakeScriptAgain(table + ";\n", t);
        if (!t.Target)
            return;
        // The rowid numbers a NULL itself; another key keeps it, or refuses it without a rowid.
        const auto made = [](TDBConnection &Connection) {
            QStringList seen{Column(Connection, QStringLiteral("SELECT type FROM pragma_table_xinfo('t') WHERE name = 'id'")),
                             Column(Connection, QStringLiteral("SELECT wr || strict FROM pragma_table_list('t')"))};
            try {
                Exec(Connection, QStringLiteral("INSERT INTO t (id) VALUES (NULL)"));
                seen << Column(Connection, QStringLiteral("SELECT typeof(id) FROM t"));
            } catch (const EQVRException &) {
                seen << QStringLiteral("refused");
            }
            return seen;
        };
        QCOMPARE(made(*t.Target), made(*t.Source));
    }

    // SQLite takes a key on a parent column that does not exist; that key is reported and
    // left out, and the table's other keys are read.
    void keyOnAMissingColumnLeavesTheOthers()
    {
        const QString file = NewFile(false);
        RunShell(file, "CREATE TABLE p (id INTEGER PRIMARY KEY, code TEXT UNIQUE, kind TEXT UNIQUE);\n"
                       "CREATE TABLE c (a INTEGER REFERENCES p (id), b TEXT, k TEXT,\n"
                       "  CONSTRAINT broken FOREIGN KEY (b) REFERENCES p (nosuch),\n"
                       "  CONSTRAINT by_kind FOREIGN KEY (k) REFERENCES p (kind) ON DELETE CASCADE);\n");
        std::unique_ptr<TDBConnection> connection = Open(file);
        auto model = ReadAll(*connection);
        QCOMPARE(Messages(*connection, "Error"),
                 QStringList{"Error : Error while retrieving relationships. The foreign key of table \"c\" on (b) names "
                             "columns that \"p\" or \"c\" does not have."});
        QStringList keys;
        for (TQVRNamedObject *O : *model)
            if (auto *R = dynamic_cast<TQVRRelationship *>(O))
                keys << RelationshipLine(R);
        keys.sort();
        QCOMPARE(keys, (QStringList{QString::asprintf("fk  p(id)->c(a) u%d d%d", riaNone, riaNone),
                                    QString::asprintf("fk by_kind p(kind)->c(k) u%d d%d", riaNone, riaCascade)}));
    }

    // A file that is no database, is cut short or is locked by a writer: a clear error, and
    // the file as it was.
    void badFilesGiveClearErrors_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("not a database") << "text";
        QTest::newRow("cut short") << "cut";
        QTest::newRow("locked by a writer") << "locked";
        QTest::newRow("missing") << "missing";
    }
    void badFilesGiveClearErrors()
    {
        QFETCH(QString, kind);
        const QString file = NewFile(kind != QLatin1String("text") && kind != QLatin1String("missing"));
        if (kind == QLatin1String("text")) {
            QFile text(file);
            QVERIFY(text.open(QIODevice::WriteOnly));
            text.write(QByteArray("CREATE TABLE t (a INTEGER);\n").repeated(200));
        } else if (kind == QLatin1String("cut")) {
            QFile db(file);
            QVERIFY(db.resize(db.size() / 3));
        }
        std::unique_ptr<QSqlDatabase> writer;
        const QString writerName = QStringLiteral("writer");
        const auto closeWriter = qScopeGuard([&] {
            if (writer) {
                writer->close();
                writer.reset();
            }
            QSqlDatabase::removeDatabase(writerName);
        });
        if (kind == QLatin1String("locked")) {
            writer = std::make_unique<QSqlDatabase>(QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), writerName));
            writer->setDatabaseName(file);
            QVERIFY(writer->open());
            QSqlQuery lock(*writer);
            QVERIFY2(lock.exec(QStringLiteral("BEGIN EXCLUSIVE")), qPrintable(lock.lastError().text()));
            QVERIFY(lock.exec(QStringLiteral("INSERT INTO product (sku, title) VALUES ('w', 'written')")));
        }
        const QByteArray before = FileHash(file);

        QString failure;
        std::unique_ptr<TQVRDataDictionary> model;
        std::unique_ptr<TDBConnection> connection;
        try {
            connection = Open(file);
            model = ReadAll(*connection);
        } catch (const EQVRException &E) {
            failure = E.Message();
        }
        if (connection)
            failure += Messages(*connection, "Error").join(u'\n');
        if (kind == QLatin1String("missing")) {
            QCOMPARE(failure, QStringLiteral("Database filename does not exist. There is no file \"%1\".").arg(file));
            QVERIFY(!QFileInfo::exists(file));
            return;
        }
        QVERIFY2(!failure.isEmpty(), "the reading reports no failure");
        const char *expected = kind == QLatin1String("locked") ? "locked" : kind == QLatin1String("cut") ? "malformed" : "not a database";
        QVERIFY2(failure.contains(QLatin1String(expected)), qPrintable(failure));
        QCOMPARE(FileHash(file), before);
    }

    // A changed default rebuilds the table through a copy that keeps every row, its indexes
    // and its triggers; the rows that refer to it stay.
    void rebuildKeepsEveryRow()
    {
        const QString file = NewFile(true);
        RunShell(file, "PRAGMA foreign_keys = ON;\n"
                       "INSERT INTO product VALUES ('a', 1, 'Apple', 1.25), ('b', 2, 'Bean', NULL);\n"
                       "INSERT INTO stock (sku, variant, warehouse, on_hand) VALUES ('a', 1, 'north', 4), ('b', 2, 'main', 0);\n");
        std::unique_ptr<TDBConnection> connection = Open(file);
        Exec(*connection, QStringLiteral("PRAGMA foreign_keys = ON"));
        auto old = ReadAll(*connection);
        auto changed = ReadAll(*connection);
        TQVREntity *product = changed->FindEntity(QStringLiteral("product"));
        product->GetAttribute(3)->SetDefaultValue(QStringLiteral("0"));
        TQVREntity *oldProduct = old->FindEntity(QStringLiteral("product"));
        TDBRestructure &restructure = *connection->Restructure;
        restructure.OldModel = old.get();
        restructure.NewModel = changed.get();
        QVERIFY(restructure.TableNeedsRebuild(product, oldProduct));
        QVERIFY(restructure.RebuildTable(product, oldProduct));
        QCOMPARE(Messages(restructure, "Error"), QStringList());

        QCOMPARE(Column(*connection, QStringLiteral("SELECT sku || '/' || variant || '/' || title || '/' || "
                                                    "coalesce(price, 'null') FROM product ORDER BY sku")),
                 QStringLiteral("a/1/Apple/1.25|b/2/Bean/null"));
        QCOMPARE(Column(*connection, QStringLiteral("SELECT count(*) FROM stock")), QStringLiteral("2"));
        QCOMPARE(Column(*connection, QStringLiteral("SELECT dflt_value FROM pragma_table_info('product') WHERE name = 'price'")),
                 QStringLiteral("0"));
        QCOMPARE(Column(*connection, QStringLiteral("SELECT name FROM sqlite_master WHERE tbl_name = 'product' AND name NOT "
                                                    "LIKE 'sqlite%' ORDER BY name")),
                 QStringLiteral("product|stock_guard"));
        QCOMPARE(Column(*connection, QStringLiteral("PRAGMA foreign_key_check")), QString());
        auto again = ReadAll(*connection);
        const QStringList differences = CompareModels(*changed, *again, TModelCompareOptions());
        QVERIFY2(differences.isEmpty(), qPrintable(differences.join(u'\n')));
    }

    // A rebuild whose copy fails leaves the old table with its rows, indexes and triggers, and
    // says so.
    void failedRebuildKeepsTheOldTable()
    {
        const QString file = NewFile(true);
        RunShell(file, "INSERT INTO product VALUES ('a', 1, 'Apple', 1.25), ('b', 2, 'Bean', NULL);\n");
        std::unique_ptr<TDBConnection> connection = Open(file);
        auto old = ReadAll(*connection);
        auto changed = ReadAll(*connection);
        TQVREntity *product = changed->FindEntity(QStringLiteral("product"));
        // A row has no price: the copy breaks the new NOT NULL.
        product->GetAttribute(3)->SetNotNull(true);
        TDBRestructure &restructure = *connection->Restructure;
        restructure.OldModel = old.get();
        restructure.NewModel = changed.get();
        restructure.ContinueOnError = true;
        const QString schemaBefore = Column(*connection, QStringLiteral("SELECT type || ' ' || name || ' ' || sql FROM sqlite_master ORDER BY name"));
        QVERIFY(restructure.TableNeedsRebuild(product, old->FindEntity(QStringLiteral("product"))));
        QVERIFY(!restructure.RebuildTable(product, old->FindEntity(QStringLiteral("product"))));
        const QStringList errors = Messages(restructure, "Error");
        QVERIFY(!errors.isEmpty());
        QVERIFY2(errors.join(u'\n').contains(QStringLiteral("NOT NULL")), qPrintable(errors.join(u'\n')));
        QCOMPARE(Column(*connection, QStringLiteral("SELECT type || ' ' || name || ' ' || sql FROM sqlite_master ORDER BY name")),
                 schemaBefore);
        QCOMPARE(Column(*connection, QStringLiteral("SELECT sku FROM product ORDER BY sku")), QStringLiteral("a|b"));
    }

    // Only a change the table cannot take in place rebuilds it.
    void needsRebuild_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("rebuild");
        QTest::newRow("nothing") << "none" << false;
        QTest::newRow("added column") << "add" << false;
        QTest::newRow("dropped column") << "drop" << true;
        QTest::newRow("type") << "type" << true;
        QTest::newRow("default") << "default" << true;
        QTest::newRow("not null") << "notnull" << true;
        QTest::newRow("check") << "check" << true;
        // What SQLite writes only into the table's text: a generated column's clause, a
        // collation, WITHOUT ROWID or STRICT, AUTOINCREMENT and the order of a key on its column.
        QTest::newRow("generated clause alone") << "generated" << true;
        QTest::newRow("collation") << "collate" << true;
        QTest::newRow("without rowid") << "without rowid" << true;
        QTest::newRow("autoincrement") << "autoincrement" << true;
        QTest::newRow("key order") << "key order" << true;
    }
    void needsRebuild()
    {
        QFETCH(QString, change);
        QFETCH(bool, rebuild);
        auto old = ReadAll(*FConnection);
        auto changed = ReadAll(*FConnection);
        TQVREntity *customer = changed->FindEntity(QStringLiteral("customer"));
        TQVRAttribute *big = customer->GetAttribute(12);
        QCOMPARE(big->GetName(), QStringLiteral("big"));
        if (change == QLatin1String("generated")) {
            static_cast<TQVRAttribute *>(old->FindEntity(QStringLiteral("customer"))->GetAttribute(12))->AttributeOptions =
                QStringLiteral("GENERATED ALWAYS AS (id * 2) VIRTUAL");
            big->AttributeOptions = QStringLiteral("GENERATED ALWAYS AS (id * 3) VIRTUAL");
        } else if (change == QLatin1String("collate")) {
            big->Collate = QStringLiteral("NOCASE");
        } else if (change == QLatin1String("without rowid")) {
            customer->TableOptions = QStringLiteral("WITHOUT ROWID");
        } else if (change == QLatin1String("autoincrement")) {
            customer->GetAttribute(0)->DataType->SetAutoNumber(false);
        } else if (change == QLatin1String("key order")) {
            customer->PKConstraint->Options = QStringLiteral("DESC");
        } else if (change == QLatin1String("add")) {
            auto *added = static_cast<TQVRAttribute *>(customer->AddChild(&TQVRAttribute::ClassInfo, true));
            added->SetName(QStringLiteral("extra"));
            added->DataType->SetDataType(QStringLiteral("INTEGER"));
        } else if (change == QLatin1String("drop")) {
            customer->Attributes->DeleteObject(big);
        } else if (change == QLatin1String("type")) {
            big->DataType->SetDataType(QStringLiteral("TEXT"));
        } else if (change == QLatin1String("default")) {
            big->SetDefaultValue(QStringLiteral("7"));
        } else if (change == QLatin1String("notnull")) {
            big->SetNotNull(true);
        } else if (change == QLatin1String("check")) {
            big->CheckConstraint->Value = QStringLiteral("big > 0");
        }
        QCOMPARE(FConnection->Restructure->TableNeedsRebuild(customer, old->FindEntity(QStringLiteral("customer"))), rebuild);
    }

    // SQLite changes no column in place; asked to, the restructure says so and what to do instead.
    void modifyColumnSaysWhy()
    {
        auto model = ReadAll(*FConnection);
        TQVRAttribute *big = model->FindEntity(QStringLiteral("customer"))->GetAttribute(12);
        TDBRestructure &restructure = *FConnection->Restructure;
        restructure.Messages.clear();
        QVERIFY(!restructure.ModifyColumn(big));
        QCOMPARE(Messages(restructure, "Error"),
                 QStringList{"Error : customer.big : SQLite cannot change column \"big\" of table \"customer\" in place; "
                             "the table is rebuilt instead."});
    }

    // CreateDatabase puts an empty database in place of the file.
    void createsAnEmptyDatabase()
    {
        const QString file = NewFile(true);
        std::unique_ptr<TDBConnection> connection = CreateDBConnection(QStringLiteral("sqlite"));
        connection->SetDBID(KDBID);
        connection->Params->SetValue(ParamDatabaseFile, file);
        QVERIFY(connection->Restructure->CreateDatabase());
        connection->Connect();
        QCOMPARE(Column(*connection, QStringLiteral("SELECT count(*) FROM sqlite_master")), QStringLiteral("0"));
    }

    // A table with what SQLite holds for it is rebuilt with one change of the user's (column v
    // widened), in place or under a new name, from the model as read or after its text, on a
    // connection that enforces foreign keys, or by its script run in the sqlite3 shell with
    // foreign keys on: the shell's dump then differs only in that column (and in the name),
    // apart from formatting. The fixtures are written as the model writes a table.
    void rebuildKeepsWhatTheTableHolds_data()
    {
        QTest::addColumn<QByteArray>("fixture");
        QTest::addColumn<bool>("strict");
        QTest::addColumn<QString>("way");
        // Asked of the shell before and after: the same answer, and one.
        QTest::addColumn<QByteArray>("query");
        const struct
        {
            const char *Name;
            const char *Fixture;
            // A query whose answer refers to the table by its name as it is.
            const char *Query = nullptr;
        } cases[] = {
            {"without rowid", "CREATE TABLE stock (id INTEGER NOT NULL, v VARCHAR(10), CONSTRAINT pk_stock PRIMARY KEY (id)) "
                              "WITHOUT ROWID;\n"
                              "INSERT INTO stock VALUES (2, 'b'), (1, 'a');\n"},
            {"strict", "CREATE TABLE stock (id INTEGER, v TEXT, n REAL, CONSTRAINT pk_stock PRIMARY KEY (id)) STRICT;\n"
                       "INSERT INTO stock VALUES (1, 'a', 1.5), (2, 'b', NULL);\n"},
            {"strict without rowid", "CREATE TABLE stock (id INTEGER NOT NULL, v TEXT, CONSTRAINT pk_stock PRIMARY KEY (id)) "
                                     "STRICT, WITHOUT ROWID;\n"
                                     "INSERT INTO stock VALUES (1, 'a');\n"},
            // Values given once and deleted are not given again: the counter stays at 100.
            {"autoincrement counter", "CREATE TABLE stock (id INTEGER PRIMARY KEY AUTOINCREMENT, v VARCHAR(10));\n"
                                      "INSERT INTO stock (v) VALUES ('a'), ('b'), ('c');\n"
                                      "DELETE FROM stock WHERE id = 3;\n"
                                      "UPDATE sqlite_sequence SET seq = 100 WHERE name = 'stock';\n"},
            // DESC keeps the key from being the rowid: a NULL stays a NULL.
            {"integer key DESC", "CREATE TABLE stock (id INTEGER PRIMARY KEY DESC, v VARCHAR(10));\n"
                                 "INSERT INTO stock VALUES (5, 'a'), (NULL, 'b');\n"},
            {"column clauses", "CREATE TABLE stock (id INTEGER, v VARCHAR(10) COLLATE NOCASE DEFAULT 'x' NOT NULL "
                               "CHECK (length(v) > 0), g INTEGER GENERATED ALWAYS AS (id * 2) VIRTUAL, "
                               "CONSTRAINT pk_stock PRIMARY KEY (id), CONSTRAINT uq_stock_v UNIQUE (v), "
                               "CONSTRAINT ck_stock CHECK (id > 0));\n"
                               "INSERT INTO stock (id, v) VALUES (1, 'a'), (2, 'B');\n"},
            // A key of the table and one pointing at it, both deleting with their parent.
            {"foreign keys both ways",
             "CREATE TABLE owner (id INTEGER NOT NULL, CONSTRAINT pk_owner PRIMARY KEY (id));\n"
             "CREATE TABLE stock (id INTEGER NOT NULL, v VARCHAR(10), owner_id INTEGER, CONSTRAINT pk_stock PRIMARY KEY (id), "
             "CONSTRAINT fk_stock_owner FOREIGN KEY (owner_id) REFERENCES owner (id) ON DELETE CASCADE);\n"
             "CREATE TABLE part (id INTEGER NOT NULL, stock_id INTEGER, CONSTRAINT pk_part PRIMARY KEY (id), "
             "CONSTRAINT fk_part_stock FOREIGN KEY (stock_id) REFERENCES stock (id) ON DELETE CASCADE);\n"
             "INSERT INTO owner VALUES (1);\n"
             "INSERT INTO stock VALUES (1, 'a', 1), (2, 'b', NULL);\n"
             "INSERT INTO part VALUES (10, 1), (11, 2), (12, 2);\n"},
            {"indexes and a trigger",
             "CREATE TABLE stock (id INTEGER NOT NULL, v VARCHAR(10), n INTEGER, CONSTRAINT pk_stock PRIMARY KEY (id));\n"
             "CREATE INDEX ix_stock_v ON stock (v DESC) WHERE n > 0;\n"
             "CREATE UNIQUE INDEX ix_stock_n ON stock (n COLLATE NOCASE);\n"
             "CREATE INDEX ix_stock_lower ON stock (lower(v));\n"
             "INSERT INTO stock VALUES (1, 'a', 1), (2, 'b', 2);\n"
             "CREATE TRIGGER stock_stamp AFTER INSERT ON stock BEGIN UPDATE stock SET n = n + 1 WHERE id = NEW.id; END;\n"},
            // A view and another table's trigger that name the table follow it to a new name.
            {"a view and a trigger of another table",
             "CREATE TABLE stock (id INTEGER NOT NULL, v VARCHAR(10), CONSTRAINT pk_stock PRIMARY KEY (id));\n"
             "CREATE TABLE log (id INTEGER NOT NULL, CONSTRAINT pk_log PRIMARY KEY (id));\n"
             "CREATE VIEW stock_view AS SELECT id, v FROM stock WHERE v > 'a';\n"
             "CREATE TRIGGER log_stock AFTER INSERT ON log BEGIN UPDATE stock SET v = 'x' WHERE id = NEW.id; END;\n"
             "INSERT INTO stock VALUES (1, 'a'), (2, 'b');\n"},
            // Rows keep their rowids after deletes (3 and 4 stay 3 and 4), which an index of
            // the table's text finds them by.
            {"rowids and a full-text index",
             "CREATE TABLE stock (v VARCHAR(10), n INTEGER);\n"
             "INSERT INTO stock VALUES ('apple', 1), ('bean', 2), ('corn', 3), ('date', 4);\n"
             "DELETE FROM stock WHERE n <= 2;\n"
             "CREATE VIRTUAL TABLE stock_text USING fts5(v, content=stock);\n"
             "INSERT INTO stock_text (stock_text) VALUES ('rebuild');\n",
             "SELECT rowid || ' ' || v FROM stock_text WHERE stock_text MATCH 'corn OR date' ORDER BY rowid;\n"},
            // A column named rowid: the rowids are reached by another of their names.
            {"a column named rowid",
             "CREATE TABLE stock (rowid TEXT, v VARCHAR(10));\n"
             "INSERT INTO stock VALUES ('r1', 'a'), ('r2', 'b'), ('r3', 'c');\n"
             "DELETE FROM stock WHERE v = 'a';\n",
             "SELECT _rowid_ || ' ' || rowid FROM stock ORDER BY _rowid_;\n"},
            // SQLite takes an expression only within parentheses.
            {"expression defaults",
             "CREATE TABLE stock (id INTEGER NOT NULL, v VARCHAR(10), n INTEGER DEFAULT (1 + 1), "
             "s TEXT DEFAULT (upper('x') || 'y'), m INTEGER DEFAULT ((2) * 3), p REAL DEFAULT -1.5, "
             "q INTEGER DEFAULT ((0)), r TEXT DEFAULT ('r'), "
             "CONSTRAINT pk_stock PRIMARY KEY (id));\n"
             "INSERT INTO stock (id, v) VALUES (1, 'a');\n"},
        };
        for (const auto &c : cases)
            for (const char *way : {"in place", "in place, model through its text", "new name",
                                    "new name, model through its text", "script in the shell",
                                    "new name, script in the shell"})
                if (!c.Query || !QByteArray(way).startsWith("new name"))
                    QTest::addRow("%s, %s", c.Name, way) << QByteArray(c.Fixture) << QByteArray(c.Name).startsWith("strict")
                                                         << QString::fromLatin1(way) << QByteArray(c.Query);
        // Another client of the file, a sqlite3 shell: a reader or a writer holding the database
        // for a moment, which the rebuild waits for; the shell's writes, each logged once
        // SQLite took it, wait for the rebuild in turn and are all in the table afterwards.
        const char *indexed = std::find_if(std::begin(cases), std::end(cases), [](const auto &C) {
                                  return qstrcmp(C.Name, "indexes and a trigger") == 0;
                              })->Fixture;
        for (const char *way : {"in place, WAL, a reader meanwhile", "in place, WAL, a writer meanwhile",
                                "in place, a writer meanwhile", "new name, WAL, a writer meanwhile",
                                "in place, WAL, a writer meanwhile for longer than the rebuild waits"})
            QTest::addRow("indexes and a trigger, %s", way) << QByteArray(indexed) << false << QString::fromLatin1(way) << QByteArray();
        QTest::addRow("200,000 rows, in place, writes meanwhile")
            << QByteArray("CREATE TABLE stock (id INTEGER NOT NULL, v VARCHAR(10), n INTEGER, CONSTRAINT pk_stock PRIMARY KEY (id));\n"
                          "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 200000) "
                          "INSERT INTO stock SELECT i, 'v' || i, i FROM c;\n")
            << false << QStringLiteral("in place, writes meanwhile") << QByteArray();
    }
    void rebuildKeepsWhatTheTableHolds()
    {
        QFETCH(QByteArray, fixture);
        QFETCH(bool, strict);
        QFETCH(QString, way);
        QFETCH(QByteArray, query);
        const bool newName = way.startsWith(QLatin1String("new name"));
        // Another client's writes are checked row by row: the big table is not dumped.
        const bool writes = way.contains(QLatin1String("writes meanwhile"));
        const QString file = writes ? NewFile(false) : FixtureCopy(fixture);
        if (writes)
            RunShell(file, fixture);
        QString failure;
        const QString answer = query.isEmpty() ? QString() : Shell(file, query, failure);
        QVERIFY2(failure.isEmpty() && (query.isEmpty() || !answer.isEmpty()), qPrintable(failure));
        // The dump before, with what the rebuild is to change.
        QStringList expected = writes ? QStringList() : FFixtures.value(fixture).second;
        static const QRegularExpression table(QStringLiteral("\\bstock\\b"));
        for (QString &statement : expected) {
            statement.replace(strict ? QStringLiteral("v TEXT") : QStringLiteral("v VARCHAR(10)"),
                              strict ? QStringLiteral("v ANY") : QStringLiteral("v VARCHAR(20)"));
            if (newName)
                statement.replace(table, QStringLiteral("stock2"));
        }
        expected.sort();

        std::unique_ptr<TDBConnection> connection = Open(file);
        Exec(*connection, QStringLiteral("PRAGMA foreign_keys = ON"));
        auto old = ReadAll(*connection);
        auto read = ReadAll(*connection);
        QCOMPARE(Messages(*connection, "Error"), QStringList());
        TQVRDataDictionary *wanted = read.get();
        std::unique_ptr<TQVRDataDictionary> text;
        if (way.contains(QLatin1String("through its text"))) {
            text = std::make_unique<TQVRDataDictionary>(KDBID);
            text->LoadModelFromXML(read->SaveModelToXML());
            wanted = text.get();
        }
        TQVREntity *stock = wanted->FindEntity(QStringLiteral("stock"));
        auto *v = static_cast<TQVRAttribute *>(stock->Attributes->FindByName(QStringLiteral("v")));
        v->DataType->SetDataType(strict ? QStringLiteral("ANY") : QStringLiteral("VARCHAR"));
        v->DataType->SetLength(strict ? QString() : QStringLiteral("20"));
        if (newName) {
            stock->SetName(QStringLiteral("stock2"));
            for (TQVRNamedObject *O : *stock->Triggers)
                static_cast<TQVRTrigger *>(O)->Code.replace(QStringLiteral("UPDATE stock "), QStringLiteral("UPDATE stock2 "));
        }
        TDBRestructure &restructure = *connection->Restructure;
        restructure.OldModel = old.get();
        restructure.NewModel = wanted;
        restructure.ScriptMode = way.endsWith(QLatin1String("script in the shell"));

        // The other client starts once the model is read, and the rebuild once it holds the
        // database (or wrote a first row).
        QProcess other;
        QByteArray otherScript;
        if (way.contains(QLatin1String("WAL")))
            RunShell(file, "PRAGMA journal_mode = WAL;\n");
        if (way.contains(QLatin1String("a reader"))) {
            otherScript = "BEGIN;\nSELECT 'holds ' || count(*) FROM stock;\n.system sleep 0.5\nCOMMIT;\n";
        } else if (way.contains(QLatin1String("longer than"))) {
            // Holds the database until the rebuild is over (10 seconds at most).
            otherScript = "BEGIN IMMEDIATE;\nSELECT 'holds';\n.system for i in $(seq 200); do [ -e '"
                          + QFile::encodeName(file) + ".over' ] && break; sleep 0.05; done\nCOMMIT;\n";
        } else if (way.contains(QLatin1String("a writer"))) {
            otherScript = "BEGIN IMMEDIATE;\nSELECT 'holds';\n.system sleep 0.5\nCOMMIT;\n";
        } else if (writes) {
            // Stops at a write that fails, so that only writes SQLite took are logged; pauses
            // now and then, so that its writes go on over the whole rebuild.
            otherScript = ".timeout 30000\nPRAGMA synchronous = OFF;\n";
            for (int i = 1; i <= 400; ++i)
                otherScript += (i % 20 == 0 ? QByteArray(".system sleep 0.05\n") : QByteArray())
                               + QStringLiteral("INSERT INTO stock VALUES (%1, 'w', %2);\nSELECT 'insert %1';\n"
                                              "UPDATE stock SET v = 'u%2' WHERE id = %2;\nSELECT 'update %2';\n"
                                              "DELETE FROM stock WHERE id = %3;\nSELECT 'delete %3';\n")
                                   .arg(1000000 + i).arg(i).arg(100000 + i)
                                   .toUtf8();
        }
        if (!otherScript.isEmpty()) {
            other.start(QStringLiteral("sqlite3"), {QStringLiteral("-bail"), file});
            QVERIFY(other.waitForStarted());
            other.write(otherScript);
            other.closeWriteChannel();
            QVERIFY2(other.waitForReadyRead(10000), "the other client wrote nothing");
        }
        // Waited for too long, the rebuild refuses and changes nothing.
        const bool waitsLong = way.contains(QLatin1String("longer than"));
        if (waitsLong) {
            Exec(*connection, QStringLiteral("PRAGMA busy_timeout = 100"));
            restructure.ContinueOnError = true;
        }
        const bool rebuilt = restructure.RebuildTable(stock, old->FindEntity(QStringLiteral("stock")));
        if (waitsLong) {
            QFile over(file + QStringLiteral(".over"));
            QVERIFY(over.open(QIODevice::WriteOnly));
        }
        QStringList log;
        if (!otherScript.isEmpty()) {
            QVERIFY(other.waitForFinished(60000));
            QVERIFY2(other.exitCode() == 0, other.readAllStandardError().constData());
            log = QString::fromUtf8(other.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        }
        if (waitsLong) {
            QVERIFY(!rebuilt);
            QVERIFY2(Messages(restructure, "Error").join(u'\n').contains(
                         QStringLiteral("Rebuilding table \"stock\" stopped: another connection kept the database busy for "
                                        "longer than this one waits (database is locked). The table is unchanged.")),
                     qPrintable(Messages(restructure, "Error").join(u'\n')));
            connection.reset();
            QCOMPARE(Normalized(Dump(file)), FFixtures.value(fixture).second);
            return;
        }
        QVERIFY2(rebuilt, qPrintable(Messages(restructure, "Error").join(u'\n')));
        QCOMPARE(Messages(restructure, "Error"), QStringList());
        if (writes) {
            // Every write the other client logged is in the table, and the change is made.
            QCOMPARE(log.size(), 1200);
            QStringList inserted, updated, deleted;
            for (const QString &line : std::as_const(log)) {
                const QStringList words = line.split(u' ');
                (words[0] == QLatin1String("insert") ? inserted : words[0] == QLatin1String("update") ? updated : deleted)
                    << words.value(1);
            }
            const auto count = [&](const QString &Where) {
                return Column(*connection, QStringLiteral("SELECT count(*) FROM stock WHERE ") + Where);
            };
            QCOMPARE(count(QStringLiteral("id IN (%1) AND v = 'w'").arg(inserted.join(u','))), QString::number(inserted.size()));
            QCOMPARE(count(QStringLiteral("id IN (%1) AND v = 'u' || id").arg(updated.join(u','))), QString::number(updated.size()));
            QCOMPARE(count(QStringLiteral("id IN (%1)").arg(deleted.join(u','))), QStringLiteral("0"));
            QCOMPARE(count(QStringLiteral("1")), QStringLiteral("200000"));
            QCOMPARE(Column(*connection, QStringLiteral("SELECT type FROM pragma_table_info('stock') WHERE name = 'v'")),
                     QStringLiteral("VARCHAR(20)"));
            return;
        }
        const QStringList script = restructure.Script;
        connection.reset();
        // The shell at its defaults, which goes on after a failed statement: the script must
        // run without one.
        if (!script.isEmpty())
            RunShell(file, "PRAGMA foreign_keys = ON;\n" + script.join(u'\n').toUtf8() + '\n', false);
        QCOMPARE(Normalized(Dump(file)), expected);
        if (!query.isEmpty()) {
            QCOMPARE(Shell(file, query, failure), answer);
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
        }
    }

    // What the rebuild cannot keep, it refuses before its first statement: what the model cannot
    // hold, what was made after the model was read, and what uses a column the change takes
    // away. A failure after the copy takes the whole rebuild back. Either way it says what
    // stopped it, and the shell's dump is the same byte for byte.
    void rebuildRefusesWhatItCannotKeep_data()
    {
        QTest::addColumn<QByteArray>("fixture");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("change");
        // Run by the shell once the model is read.
        QTest::addColumn<QByteArray>("later");
        QTest::addColumn<QString>("reason");
        // Refused before the first statement, which a script is too; otherwise taken back.
        QTest::addColumn<bool>("refused");
        const QByteArray stock = "CREATE TABLE stock (id INTEGER NOT NULL, v VARCHAR(10), n INTEGER, "
                                 "CONSTRAINT pk_stock PRIMARY KEY (id));\n"
                                 "INSERT INTO stock VALUES (1, 'a', 1), (2, 'b', 2);\n";
        const QByteArray log = "CREATE TABLE log (id INTEGER NOT NULL, CONSTRAINT pk_log PRIMARY KEY (id));\n";
        const QByteArray trigger = "CREATE TRIGGER stock_stamp AFTER INSERT ON stock BEGIN UPDATE stock SET n = 1 "
                                   "WHERE id = NEW.id; END;\n";
        QTest::newRow("a view and the table's trigger use a dropped column")
            << stock + trigger + "CREATE VIEW stock_n AS SELECT id, n FROM stock;\n" << "stock" << "drop n" << QByteArray()
            << "Table \"stock\" loses column \"n\", which trigger \"stock_stamp\" and view \"stock_n\" use; they would no "
               "longer work. Change them first."
            << true;
        QTest::newRow("another table's trigger uses a renamed column")
            << stock + log + "CREATE TRIGGER log_stock AFTER INSERT ON log BEGIN UPDATE stock SET n = 0; END;\n" << "stock"
            << "rename n" << QByteArray() << "Table \"stock\" loses column \"n\", which trigger \"log_stock\" uses" << true;
        QTest::newRow("another table's foreign key points at a dropped column")
            << QByteArray("CREATE TABLE stock (id INTEGER NOT NULL, v VARCHAR(10), n INTEGER, CONSTRAINT pk_stock PRIMARY KEY (id), "
                          "CONSTRAINT uq_stock_n UNIQUE (n));\n"
                          "CREATE TABLE part (id INTEGER NOT NULL, stock_n INTEGER, CONSTRAINT pk_part PRIMARY KEY (id), "
                          "CONSTRAINT fk_part FOREIGN KEY (stock_n) REFERENCES stock (n));\n")
            << "stock" << "drop n" << QByteArray() << "Table \"stock\" loses column \"n\", which the foreign key of table \"part\" uses"
            << true;
        QTest::newRow("a virtual table") << QByteArray("CREATE VIRTUAL TABLE stock USING fts5(v);\n") << "stock" << "widen"
                                         << QByteArray() << "Table \"stock\" is a virtual table" << true;
        QTest::newRow("the data of a virtual table")
            << QByteArray("CREATE VIRTUAL TABLE stock USING fts5(v);\n") << "stock_content" << "none" << QByteArray()
            << "Table \"stock_content\" holds the data of a virtual table" << true;
        QTest::newRow("a conflict clause")
            << QByteArray("CREATE TABLE stock (id INTEGER NOT NULL, v VARCHAR(10), CONSTRAINT pk_stock PRIMARY KEY (id) "
                          "ON CONFLICT REPLACE);\n")
            << "stock" << "widen" << QByteArray() << "Table \"stock\" has a conflict clause (ON CONFLICT REPLACE), which the model cannot hold"
            << true;
        QTest::newRow("a deferrable foreign key")
            << log + "CREATE TABLE stock (id INTEGER NOT NULL, v VARCHAR(10), log_id INTEGER, "
                     "CONSTRAINT fk_stock_log FOREIGN KEY (log_id) REFERENCES log (id) DEFERRABLE INITIALLY DEFERRED);\n"
            << "stock" << "widen" << QByteArray() << "Table \"stock\" has a foreign key that is DEFERRABLE, which the model cannot hold" << true;
        QTest::newRow("a named NOT NULL")
            << QByteArray("CREATE TABLE stock (id INTEGER NOT NULL, v VARCHAR(10) CONSTRAINT v_given NOT NULL);\n") << "stock"
            << "widen" << QByteArray() << "Table \"stock\" names the NOT NULL of column \"v\" (\"v_given\")" << true;
        QTest::newRow("a collation on a key's column")
            << QByteArray("CREATE TABLE stock (id INTEGER NOT NULL, v VARCHAR(10), CONSTRAINT uq_stock UNIQUE (v COLLATE NOCASE));\n")
            << "stock" << "widen" << QByteArray() << "Table \"stock\" has the key \"CONSTRAINT uq_stock UNIQUE (v COLLATE NOCASE)\""
            << true;
        QTest::newRow("a text the parser cannot read")
            << QByteArray("CREATE TABLE stock (key, v VARCHAR(10), PRIMARY KEY (key, v));\n") << "stock" << "widen"
            << QByteArray() << "The stored text of table \"stock\" cannot be read" << true;
        QTest::newRow("a column added since the model was read")
            << stock << "stock" << "widen" << QByteArray("ALTER TABLE stock ADD COLUMN extra INTEGER;\n")
            << "Table \"stock\" is no longer as the model it is rebuilt from has it (table \"stock\" column \"extra\": only in "
               "the database" << true;
        QTest::newRow("a trigger made since the model was read")
            << stock << "stock" << "widen" << trigger << "Table \"stock\" is no longer as the model it is rebuilt from has it (table \"stock\" trigger \"stock_stamp\": "
                                           "only in the database" << true;
        QTest::newRow("WITHOUT ROWID since the model was read")
            << stock << "stock" << "widen"
            << QByteArray("DROP TABLE stock;\nCREATE TABLE stock (id INTEGER NOT NULL, v VARCHAR(10), n INTEGER, "
                          "CONSTRAINT pk_stock PRIMARY KEY (id)) WITHOUT ROWID;\n")
            << "Table \"stock\" is no longer as the model it is rebuilt from has it (table \"stock\": table options \"\" != "
               "\"WITHOUT ROWID\")" << true;
        QTest::newRow("columns that hide the rowid")
            << QByteArray("CREATE TABLE stock (rowid TEXT, oid TEXT, _rowid_ TEXT, v VARCHAR(10));\n"
                          "INSERT INTO stock VALUES ('a', 'b', 'c', 'd');\n")
            << "stock" << "widen" << QByteArray() << "the old table has columns named rowid, _rowid_ and oid" << true;
        // Failures once the rebuild began: the copy, and what follows it.
        QTest::newRow("a copy that breaks a NOT NULL")
            << stock + "INSERT INTO stock VALUES (3, NULL, 3);\n" << "stock" << "v not null" << QByteArray()
            << "the rows could not be copied." << false;
        QTest::newRow("an index that cannot be made")
            << stock + log + "CREATE INDEX ix_log ON log (id);\n" << "stock" << "index named ix_log" << QByteArray()
            << "index \"stock.ix_log\" could not be made again." << false;
        QTest::newRow("rows that break a key the change adds")
            << log + "CREATE TABLE stock (id INTEGER NOT NULL, v VARCHAR(10), log_id INTEGER, CONSTRAINT pk_stock PRIMARY KEY (id));\n"
                     "INSERT INTO stock VALUES (1, 'a', 99);\n"
            << "stock" << "key to log" << QByteArray() << "rows break foreign keys: a row of \"stock\" points at no row of \"log\"."
            << false;
        QTest::newRow("a view that uses a dropped column through another view")
            << stock + "CREATE VIEW stock_all AS SELECT * FROM stock;\nCREATE VIEW stock_n AS SELECT n FROM stock_all;\n"
            << "stock" << "drop n" << QByteArray() << "view \"stock_n\" no longer works (no such column: n)" << false;
        QTest::newRow("a trigger that no longer prepares")
            << stock + trigger << "stock" << "trigger sets nosuch" << QByteArray()
            << "trigger \"stock_stamp\" no longer works (no such column: nosuch" << false;
    }
    void rebuildRefusesWhatItCannotKeep()
    {
        QFETCH(QByteArray, fixture);
        QFETCH(QString, table);
        QFETCH(QString, change);
        QFETCH(QByteArray, later);
        QFETCH(QString, reason);
        QFETCH(bool, refused);
        const QString file = FixtureCopy(fixture);
        std::unique_ptr<TDBConnection> connection = Open(file);
        Exec(*connection, QStringLiteral("PRAGMA foreign_keys = ON"));
        auto old = ReadAll(*connection);
        auto wanted = ReadAll(*connection);
        if (!later.isEmpty())
            RunShell(file, later);
        const QString before = Dump(file);

        TQVREntity *rebuilt = wanted->FindEntity(table);
        QVERIFY(rebuilt);
        const auto column = [rebuilt](const char *Name) {
            return static_cast<TQVRAttribute *>(rebuilt->Attributes->FindByName(QLatin1String(Name)));
        };
        if (change == QLatin1String("widen")) {
            column("v")->DataType->SetDataType(QStringLiteral("VARCHAR"));
            column("v")->DataType->SetLength(QStringLiteral("20"));
        } else if (change == QLatin1String("v not null")) {
            column("v")->SetNotNull(true);
        } else if (change == QLatin1String("drop n")) {
            rebuilt->Attributes->DeleteObject(column("n"));
        } else if (change == QLatin1String("rename n")) {
            column("n")->SetName(QStringLiteral("amount"));
        } else if (change == QLatin1String("index named ix_log")) {
            auto *index = static_cast<TQVRIndex *>(rebuilt->AddChild(&TQVRIndex::ClassInfo, true));
            index->SetLiteralName(QStringLiteral("ix_log"));
            index->AddColumn(column("v"));
        } else if (change == QLatin1String("key to log")) {
            TQVREntity *parent = wanted->FindEntity(QStringLiteral("log"));
            TModelFixture::Relate(*wanted, parent, parent->GetAttribute(0), rebuilt, column("log_id"));
        } else if (change == QLatin1String("trigger sets nosuch")) {
            static_cast<TQVRTrigger *>(rebuilt->GetTrigger(0))->Code.replace(QStringLiteral("SET n ="), QStringLiteral("SET nosuch ="));
        }
        TDBRestructure &restructure = *connection->Restructure;
        restructure.OldModel = old.get();
        restructure.NewModel = wanted.get();
        QVERIFY(!restructure.RebuildTable(rebuilt, old->FindEntity(table)));
        const QString stopped = Messages(restructure, "Error").value(Messages(restructure, "Error").size() - 1);
        QVERIFY2(stopped.contains(QStringLiteral("Rebuilding table \"%1\" stopped: ").arg(table) + (refused ? reason : QString()))
                     && stopped.contains(reason)
                     && stopped.contains(refused ? QStringLiteral("The table is unchanged.")
                                                 : QStringLiteral("What the rebuild did is undone: the table is as it was.")),
                 qPrintable(stopped));
        restructure.ScriptMode = true;
        if (refused) {
            // The script is refused as well, with nothing in it.
            QVERIFY(!restructure.RebuildTable(rebuilt, old->FindEntity(table)));
            QCOMPARE(restructure.Script, QStringList());
        } else {
            // The script, run by the shell at its defaults (going on after a failed statement),
            // takes itself back where its statement fails.
            QVERIFY2(restructure.RebuildTable(rebuilt, old->FindEntity(table)),
                     qPrintable(Messages(restructure, "Error").join(u'\n')));
            QString failure;
            Shell(file, "PRAGMA foreign_keys = ON;\n" + restructure.Script.join(u'\n').toUtf8() + '\n', failure, false);
            QVERIFY2(failure.contains(QStringLiteral("Rebuilding table \"%1\" stopped: ").arg(table)), qPrintable(failure));
        }
        connection.reset();
        QCOMPARE(Dump(file), before);
    }

    void cleanupTestCase()
    {
        FModel.reset();
        FConnection.reset();
    }
};

QTEST_GUILESS_MAIN(TestSQLiteDriver)
#include "tst_sqlitedriver.moc"
