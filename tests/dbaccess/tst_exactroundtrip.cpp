// Objects whose meaning hangs on their exact text, read from each real system's catalogue into a
// model, generated into a fresh database and read again: the two models are alike, and both
// databases do the same with the same statements. The texts: a column named with a blank in
// front, which a check and a trigger name; a procedure named so (Firebird); a view and a default
// holding CR LF, a lone CR and LF inside their literals; SQLite's keys on INT and INTEGER, which
// make a column the rowid or not.

#include <QTest>

#include <memory>

#include "FreshDatabase.h"
#include "ModelComparer.h"
#include "RestructureErrors.h"
#include "zDBQuery.h"
#include "zDBRestructure.h"
#include "zDataDictionary.h"
#include "zEntity.h"
#include "zQVRException.h"

namespace {

// The literal text of the view and the default, and what a statement gives back: its rows, the
// first column of each joined with "|", or "error" when the system refuses it.
const QString Breaks = QStringLiteral("a\r\nb\nc\rd");
const QString Refused = QStringLiteral("error");

struct TProbe
{
    QString SQL;
    QString Expected;
};

// The objects a system makes with its own SQL (run through the driver's connection), and the
// statements whose answers show what the objects do.
struct TFixture
{
    QStringList Statements;
    QList<TProbe> Probes;
};

// The statements and probes of a system, "%L" in them standing for the column " lead" in the
// system's quotes and "%B" for the literal of Breaks.
TFixture FixtureOf(const QString &DriverId)
{
    TFixture f;
    f.Statements = {QStringLiteral("CREATE TABLE lead (%L INTEGER CHECK (%L > 0), note VARCHAR(20) DEFAULT %B)"),
                    QStringLiteral("CREATE TABLE log (%L INTEGER)")};
    // What every system shows of the column, its check, its trigger, its default and the view.
    f.Probes = {{QStringLiteral("INSERT INTO lead (%L) VALUES (5)"), QString()},
                {QStringLiteral("INSERT INTO lead (%L) VALUES (-1)"), Refused},
                {QStringLiteral("SELECT %L FROM log"), QStringLiteral("5")},
                {QStringLiteral("SELECT note FROM lead"), Breaks},
                {QStringLiteral("SELECT crlf FROM vcr"), Breaks}};
    QString lead = QStringLiteral("\" lead\"");
    if (DriverId == QLatin1String("sqlite")) {
        f.Statements += {
            QStringLiteral("CREATE TRIGGER tlead AFTER INSERT ON lead BEGIN INSERT INTO log (%L) VALUES (new.%L); END"),
            QStringLiteral("CREATE VIEW vcr AS SELECT %B AS crlf"),
            // The rowid: INTEGER alone makes a key's column the rowid, which numbers a NULL
            // itself and takes whole numbers only; INT does not, nor DESC on the column, where
            // DESC on the table's key does not keep INTEGER from it.
            QStringLiteral("CREATE TABLE kint (id INT PRIMARY KEY, v INTEGER)"),
            QStringLiteral("CREATE TABLE kinteger (id INTEGER PRIMARY KEY, v INTEGER)"),
            QStringLiteral("CREATE TABLE kdesc (id INTEGER PRIMARY KEY DESC, v INTEGER)"),
            QStringLiteral("CREATE TABLE ktable (id integer, v INTEGER, PRIMARY KEY (id DESC))"),
            QStringLiteral("CREATE TABLE klength (id INTEGER(10), v INTEGER, PRIMARY KEY (id))"),
        };
        for (const char *name : {"kint", "kinteger", "kdesc", "ktable", "klength"}) {
            const QString table = QLatin1String(name);
            const bool rowid = table == QLatin1String("kinteger") || table == QLatin1String("ktable");
            f.Probes += {{QStringLiteral("INSERT INTO %1 (id, v) VALUES (NULL, 1)").arg(table), QString()},
                         {QStringLiteral("INSERT INTO %1 (id, v) VALUES ('abc', 2)").arg(table), rowid ? Refused : QString()},
                         {QStringLiteral("SELECT quote(id) FROM %1 ORDER BY v").arg(table),
                          rowid ? QStringLiteral("1") : QStringLiteral("NULL|'abc'")}};
        }
    } else if (DriverId == QLatin1String("postgresql")) {
        f.Statements += {QStringLiteral("CREATE FUNCTION flead() RETURNS trigger LANGUAGE plpgsql AS "
                                        "$$BEGIN INSERT INTO log (%L) VALUES (NEW.%L); RETURN NEW; END$$"),
                         QStringLiteral("CREATE TRIGGER tlead AFTER INSERT ON lead FOR EACH ROW EXECUTE PROCEDURE flead()"),
                         QStringLiteral("CREATE VIEW vcr AS SELECT %B::text AS crlf")};
    } else if (DriverId == QLatin1String("mysql")) {
        lead = QStringLiteral("` lead`");
        f.Statements += {QStringLiteral("CREATE TRIGGER tlead AFTER INSERT ON lead FOR EACH ROW INSERT INTO log (%L) VALUES (NEW.%L)"),
                         QStringLiteral("CREATE VIEW vcr AS SELECT %B AS crlf")};
    } else {
        f.Statements += {
            QStringLiteral("CREATE TRIGGER tlead FOR lead AFTER INSERT AS BEGIN INSERT INTO log (%L) VALUES (NEW.%L); END"),
            QStringLiteral("CREATE VIEW vcr (crlf) AS SELECT CAST(%B AS VARCHAR(20)) FROM RDB$DATABASE"),
            QStringLiteral("CREATE PROCEDURE \" pad\" (n INTEGER) RETURNS (r VARCHAR(20)) AS BEGIN r = %B || n; SUSPEND; END")};
        f.Probes.append({QStringLiteral("SELECT r FROM \" pad\"(7)"), Breaks + u'7'});
    }
    const QString literal = u'\'' + Breaks + u'\'';
    for (QString &statement : f.Statements)
        statement.replace(QStringLiteral("%L"), lead).replace(QStringLiteral("%B"), literal);
    for (TProbe &probe : f.Probes)
        probe.SQL.replace(QStringLiteral("%L"), lead);
    return f;
}

// The answer of a statement: its rows, or "error".
QString Answer(TDBConnection &Connection, const QString &SQL)
{
    try {
        std::unique_ptr<TDBQuery> query = Connection.CreateQuery();
        query->GetSQL().append(SQL);
        query->Execute();
        QStringList rows;
        if (query->Fields().size() > 0)
            for (query->First(); !query->Eof(); query->Next())
                rows.append(query->GetFieldAsString(0));
        return rows.join(u'|');
    } catch (const EQVRException &) {
        return Refused;
    }
}

// Every table of the database read into the model; the errors logged.
QStringList Read(TDBConnection &Connection, TQVRDataDictionary &Into)
{
    TRestructureErrors logged(Connection);
    Connection.SelectedObjects.clear();
    Connection.GetTableNames(Connection.SelectedObjects, false);
    Connection.RevEngDatabase(&Into);
    return logged.Errors;
}

// The model made in the database: procedures (a trigger's function among them), tables with their
// constraints and indexes, their triggers (which may name any table), then views; the errors
// logged.
QStringList Generate(TDBConnection &Connection, TQVRDataDictionary &Model)
{
    TDBRestructure &restructure = *Connection.Restructure;
    TRestructureErrors logged(restructure);
    restructure.StripTerminator = true;
    restructure.NewModel = &Model;
    TQVRNamedObjectsList procedures;
    TQVRNamedObjectsList tables;
    TQVRNamedObjectsList views;
    Model.GetProcedures(procedures);
    Model.GetEntities(tables);
    Model.GetViews(views);
    const auto add = [&](const TQVRNamedObjectsList &List) {
        for (TQVRNamedObject *O : List)
            restructure.AddObject(static_cast<TQVRDatabaseObject *>(O));
    };
    add(procedures);
    for (TQVRNamedObject *O : tables) {
        auto *table = static_cast<TQVREntity *>(O);
        restructure.AddObject(table);
        add(*table->GetAllConstraints());
        add(*table->Indexes);
    }
    for (TQVRNamedObject *O : tables)
        add(*static_cast<TQVREntity *>(O)->Triggers);
    add(views);
    restructure.NewModel = nullptr;
    return logged.Errors;
}

} // namespace

class TestExactRoundTrip : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { SetAppFolder(qEnvironmentVariable("CORVANTHE_BUILD_DIR") + u'/'); }

    void readMadeAndReadAgain_data()
    {
        AddTestEngineRows([](const TTestEngine &Engine) { return Engine.DriverId != QLatin1String("dbisam4"); });
    }
    void readMadeAndReadAgain()
    {
        QFETCH(QString, driverId);
        try {
            FRESH_DATABASE(first, driverId);
            FRESH_DATABASE(second, driverId);
            std::unique_ptr<TDBConnection> source = first.Connect();
            std::unique_ptr<TDBConnection> target = second.Connect();
            const TFixture fixture = FixtureOf(driverId);
            for (const QString &statement : fixture.Statements)
                source->ExecSQL(statement);

            TQVRDataDictionary model(first.DBID());
            QCOMPARE(Read(*source, model).join(u'\n'), QString());
            // Through the model's text, as a model is kept.
            TQVRDataDictionary kept(first.DBID());
            kept.LoadModelFromXML(model.SaveModelToXML());
            QCOMPARE(Generate(*target, kept).join(u'\n'), QString());
            TQVRDataDictionary again(second.DBID());
            QCOMPARE(Read(*target, again).join(u'\n'), QString());
            COMPARE_MODELS(model, again, TModelCompareOptions{});

            for (const TProbe &probe : fixture.Probes) {
                const QString answer = Answer(*source, probe.SQL);
                QVERIFY2(answer == probe.Expected,
                         qPrintable(QStringLiteral("%1: \"%2\" != \"%3\"").arg(probe.SQL, answer, probe.Expected)));
                QVERIFY2(Answer(*target, probe.SQL) == answer, qPrintable(QStringLiteral("made again: ") + probe.SQL));
            }
        } catch (const EQVRException &E) {
            QFAIL(qPrintable(E.Message()));
        }
    }
};

QTEST_GUILESS_MAIN(TestExactRoundTrip)
#include "tst_exactroundtrip.moc"
