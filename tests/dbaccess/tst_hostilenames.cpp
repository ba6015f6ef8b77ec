// Names and values that look like the filler's own template text, like SQL quotes and escapes,
// or that hold letters beyond ASCII, on every real system here: a table made from them through
// the shipped definition's DDL, rebuilt in run mode, and named in catalogue queries. Every
// statement runs, a sentinel table and its rows stay as they were, and every name and value
// reads back exactly, through the server's catalogue or the columns of a result. Views, triggers,
// procedures and keys whose names and code hold the same, read from a system's catalogue, are
// made again in a second database and there rebuilt with their table, each by its own statement.

#include <QTest>
#include <QDir>
#include <QFile>
#include <QIODevice>
#include <QRegularExpression>
#include <QSet>

#include <memory>

#include "RestructureErrors.h"
#include "FreshDatabase.h"
#include "zAttribute.h"
#include "zConstraint.h"
#include "zDBIsam4Driver.h"
#include "zDBQuery.h"
#include "zDBRestructure.h"
#include "zDataDictionary.h"
#include "zDatabaseSettings.h"
#include "zDatatype.h"
#include "zEntity.h"
#include "zIndex.h"
#include "zInterBaseDriver.h"
#include "zMiscUtils.h"
#include "zMySQLDriver.h"
#include "zPostgreSQLDriver.h"
#include "zProcedure.h"
#include "zQVRException.h"
#include "zSQLiteDriver.h"
#include "zStringUtils.h"
#include "zTrigger.h"
#include "zView.h"

namespace {

// Every placeholder of the shipped definitions' templates, once each, ignoring letter case.
QStringList ShippedPlaceholders()
{
    QStringList Found;
    QSet<QString> Folded;
    const QDir Folder(qEnvironmentVariable("CORVANTHE_SOURCE_DIR") + QStringLiteral("/data/definitions"));
    static const QRegularExpression Pattern(QStringLiteral("%[A-Za-z_]+%"));
    for (const QString &File : Folder.entryList({QStringLiteral("*.def")}, QDir::Files, QDir::Name)) {
        QFile F(Folder.filePath(File));
        if (!F.open(QIODevice::ReadOnly))
            continue;
        const QString Text = QString::fromUtf8(F.readAll());
        for (auto It = Pattern.globalMatch(Text); It.hasNext();) {
            const QString P = It.next().captured(0);
            if (!Folded.contains(UpperCase(P))) {
                Folded.insert(UpperCase(P));
                Found.append(P);
            }
        }
    }
    return Found;
}

// Every hostile text: the placeholders, then quotes of every kind, backslashes, the statement
// and comment marks of SQL, the filler's own marks and letters beyond ASCII. (A text wholly in
// quotes or brackets is a quoted name, and a default wholly in brackets an expression, so the
// quotes stand inside the texts.)
QStringList HostileTexts()
{
    return ShippedPlaceholders()
           + QStringList{QStringLiteral("it's"),           QStringLiteral("say \"hi\""),      QStringLiteral("back`tick"),
                         QStringLiteral("a [bracket] b"),      QStringLiteral("back\\slash"),     QStringLiteral("ends\\"),
                         QStringLiteral("semi;colon"),     QStringLiteral("dash--dash"),      QStringLiteral("hash#"),
                         QStringLiteral("R&^D"),           QStringLiteral("#13#10"),          QStringLiteral("<#x#>"),
                         QStringLiteral("50%"),            QStringLiteral("%"),               QString::fromUtf8("Stra\xc3\x9f" "e"),
                         QStringLiteral("x' OR 'a'='a"),   QStringLiteral("x\\' OR 1=1 --")};
}

// A comment that would end its literal early where a backslash escapes, and run what follows.
QString HostileComment(const QString &Sentinel)
{
    return QStringLiteral("x\\'; DROP TABLE %1; -- R&^D #13#10 <#x#> %tablename% \\").arg(Sentinel);
}

// A name in the system's own delimiters, as the test writes it.
QString Delimited(const QString &DriverId, const QString &Name)
{
    const QChar Q = DriverId == QLatin1String("mysql") ? QLatin1Char('`') : QLatin1Char('"');
    return Q + QString(Name).replace(Q, QString(2, Q)) + Q;
}

// A connection of the driver whose catalogue text, for every kind, is the one the test sets.
template <class TDriver>
class TCatalogueTextConnection : public TDriver
{
public:
    QString Text;
    // Without a text of the test's, the driver's own: the check before a rebuild reads the table.
    QString GetRevEngSQL(int Kind) override { return Text.isEmpty() ? TDriver::GetRevEngSQL(Kind) : Text; }
};

template <class TDriver>
std::unique_ptr<TDBConnection> MakeCatalogueTextConnection(QString *&Text)
{
    auto Connection = TDBConnection::Create<TCatalogueTextConnection<TDriver>>();
    Text = &Connection->Text;
    return Connection;
}

std::unique_ptr<TDBConnection> CreateCatalogueTextConnection(const QString &DriverId, QString *&Text)
{
    if (DriverId == QLatin1String("dbisam4"))
        return MakeCatalogueTextConnection<TDBISAM4Connection>(Text);
    if (DriverId == QLatin1String("sqlite"))
        return MakeCatalogueTextConnection<TSQLiteConnection>(Text);
    if (DriverId == QLatin1String("postgresql"))
        return MakeCatalogueTextConnection<TPostgreSQLConnection>(Text);
    if (DriverId == QLatin1String("mysql"))
        return MakeCatalogueTextConnection<TMySQLConnection>(Text);
    return MakeCatalogueTextConnection<TInterBaseConnection>(Text);
}

using TParams = QList<QPair<QString, QVariant>>;

std::unique_ptr<TDBQuery> Statement(TDBConnection &Connection, const QString &SQL, const TParams &Params)
{
    std::unique_ptr<TDBQuery> Query = Connection.CreateQuery();
    Query->GetSQL().append(SQL);
    for (const auto &P : Params)
        Query->SetParamByName(P.first, P.second);
    return Query;
}

// The first field of every row of the statement, with the values bound to its parameters.
QStringList Rows(TDBConnection &Connection, const QString &SQL, const TParams &Params = {})
{
    std::unique_ptr<TDBQuery> Query = Statement(Connection, SQL, Params);
    Query->Open();
    QStringList Result;
    for (; !Query->Eof(); Query->Next())
        Result.append(Query->GetFieldAsString(0));
    return Result;
}

QStringList Sorted(QStringList List)
{
    List.sort();
    return List;
}

// A table with a named key and index, a trigger, a procedure and views, made on a system with its
// own SQL, whose names and code hold the system's quotes, comment marks, statements of their own
// and the filler's placeholders; a payload that runs would drop the sentinel table "v". The names
// fit the shortest limit here (Firebird's 31 characters) where they must. Empty where the system
// has no such object or name (MySQL names no primary key; SQLite keeps no procedures).
struct THostileCode
{
    QString Table;
    QString Key;
    QString Index;
    QString Trigger;
    QString Procedure;
    QStringList Views;
    // The table's name after a rebuild, on a system that cannot rename a table.
    QString Renamed;
    QStringList Statements;
};

THostileCode HostileCode(const QString &DriverId)
{
    const auto Q = [&DriverId](const QString &Name) { return Delimited(DriverId, Name); };
    THostileCode C;
    C.Table = QStringLiteral("t'\"%tablename%;--/*#");
    C.Key = QStringLiteral("a'b\";--%tablename%_pkey");
    C.Index = QStringLiteral("i'\"%indexname%;--");
    C.Trigger = QStringLiteral("g'\"%triggername%;--/*#");
    C.Procedure = QStringLiteral("p`'\"%procname%;--/*#");
    C.Views = QStringList{QStringLiteral("x';drop table v;--"), QStringLiteral("/*%viewname%*/ as select 1;drop table v;#")};
    const auto TableAndIndex = [&](const QString &Integer, const QString &Text) {
        return QStringList{QStringLiteral("CREATE TABLE %1 (id %2 NOT NULL%3 PRIMARY KEY, name %4)")
                               .arg(Q(C.Table), Integer, C.Key.isEmpty() ? QString() : QStringLiteral(" CONSTRAINT ") + Q(C.Key), Text),
                           QStringLiteral("CREATE INDEX %1 ON %2 (name)").arg(Q(C.Index), Q(C.Table))};
    };
    if (DriverId == QLatin1String("sqlite")) {
        C.Trigger = QStringLiteral("/*%triggername%*/ after delete on v begin select 1; end;drop table v;--");
        C.Procedure.clear();
        C.Statements = TableAndIndex(QStringLiteral("INTEGER"), QStringLiteral("TEXT"))
                       + QStringList{QStringLiteral("CREATE TRIGGER %1 AFTER INSERT ON %2 BEGIN SELECT '%triggername% %tablename%'; END")
                                         .arg(Q(C.Trigger), Q(C.Table)),
                                     QStringLiteral("CREATE VIEW %1 AS SELECT '%viewname%' AS y").arg(Q(C.Views[0])),
                                     QStringLiteral("CREATE VIEW %1 AS SELECT 1 AS y").arg(Q(C.Views[1]))};
    } else if (DriverId == QLatin1String("postgresql")) {
        C.Statements = TableAndIndex(QStringLiteral("INTEGER"), QStringLiteral("TEXT"))
                       + QStringList{QStringLiteral("CREATE FUNCTION %1() RETURNS trigger LANGUAGE plpgsql AS "
                                                    "$$BEGIN NEW.name := '%procname% %triggername%'; RETURN NEW; END$$")
                                         .arg(Q(C.Procedure)),
                                     QStringLiteral("CREATE TRIGGER %1 BEFORE INSERT ON %2 FOR EACH ROW EXECUTE PROCEDURE %3()")
                                         .arg(Q(C.Trigger), Q(C.Table), Q(C.Procedure)),
                                     QStringLiteral("CREATE VIEW %1 AS SELECT '%viewname%'::text AS y").arg(Q(C.Views[0])),
                                     QStringLiteral("CREATE VIEW %1 AS SELECT 1 AS y").arg(Q(C.Views[1]))};
    } else if (DriverId == QLatin1String("mysql")) {
        C.Table = QStringLiteral("/*%tablename%*/ for each row do 0;drop table v;#");
        C.Key.clear();
        C.Index = QStringLiteral("i`'\"%indexname%;--/*#");
        C.Trigger = QStringLiteral("g`'\"%triggername%;--/*#");
        C.Statements = TableAndIndex(QStringLiteral("INT"), QStringLiteral("VARCHAR(100)"))
                       + QStringList{QStringLiteral("CREATE TRIGGER %1 BEFORE INSERT ON %2 FOR EACH ROW SET NEW.name = "
                                                    "'%triggername% %tablename%'")
                                         .arg(Q(C.Trigger), Q(C.Table)),
                                     QStringLiteral("CREATE PROCEDURE %1() SELECT '%procname%' AS y").arg(Q(C.Procedure)),
                                     QStringLiteral("CREATE VIEW %1 AS SELECT '%viewname%' AS y").arg(Q(C.Views[0])),
                                     QStringLiteral("CREATE VIEW %1 AS SELECT 1 AS y").arg(Q(C.Views[1]))};
    } else if (DriverId == QLatin1String("interbase")) {
        C.Key = QStringLiteral("k'\"%tablename%_pkey;--");
        C.Procedure = QStringLiteral("p'\"%procname%;--/*#");
        C.Views[1] = QStringLiteral("/*%viewname%*/;drop table v;#");
        C.Renamed = QStringLiteral("n'\"%tablename%;--/*#");
        C.Statements = TableAndIndex(QStringLiteral("INTEGER"), QStringLiteral("VARCHAR(100)"))
                       + QStringList{QStringLiteral("CREATE TRIGGER %1 FOR %2 ACTIVE BEFORE INSERT POSITION 0 AS BEGIN "
                                                    "NEW.name = '%triggername% %tablename%'; END")
                                         .arg(Q(C.Trigger), Q(C.Table)),
                                     QStringLiteral("CREATE PROCEDURE %1 RETURNS (y VARCHAR(40)) AS BEGIN y = '%procname%'; "
                                                    "SUSPEND; END")
                                         .arg(Q(C.Procedure)),
                                     QStringLiteral("CREATE VIEW %1 (y) AS SELECT '%viewname%' FROM RDB$DATABASE").arg(Q(C.Views[0])),
                                     QStringLiteral("CREATE VIEW %1 (y) AS SELECT 1 FROM RDB$DATABASE").arg(Q(C.Views[1]))};
    }
    return C;
}

// The catalogue texts that answer, for a name (":n"), the text the system keeps of an object of
// that kind; and every object of the database as "kind name", for "nothing else is there".
struct TCodeCatalogue
{
    QString View;
    QString Trigger;
    QString Procedure;
    QString Objects;
};

TCodeCatalogue CodeCatalogue(const QString &DriverId)
{
    if (DriverId == QLatin1String("sqlite"))
        return {QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'view' AND name = :n"),
                QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'trigger' AND name = :n"), QString(),
                QStringLiteral("SELECT type || ' ' || name || ' ' || tbl_name FROM sqlite_master")};
    if (DriverId == QLatin1String("postgresql"))
        return {QStringLiteral("SELECT pg_get_viewdef(c.oid) FROM pg_class c WHERE c.relkind = 'v' AND c.relname = :n"),
                QStringLiteral("SELECT pg_get_triggerdef(t.oid) FROM pg_trigger t WHERE t.tgname = :n"),
                QStringLiteral("SELECT prosrc FROM pg_proc WHERE proname = :n"),
                QStringLiteral("SELECT c.relkind::text || ' ' || c.relname FROM pg_class c JOIN pg_namespace n ON n.oid = "
                               "c.relnamespace WHERE n.nspname = current_schema() "
                               "UNION ALL SELECT 'trigger ' || tgname || ' ' || tgrelid::regclass::text FROM pg_trigger "
                               "WHERE NOT tgisinternal "
                               "UNION ALL SELECT 'function ' || p.proname FROM pg_proc p JOIN pg_namespace n ON n.oid = "
                               "p.pronamespace WHERE n.nspname = current_schema()")};
    if (DriverId == QLatin1String("mysql"))
        return {QStringLiteral("SELECT VIEW_DEFINITION FROM information_schema.VIEWS WHERE TABLE_SCHEMA = DATABASE() AND "
                               "TABLE_NAME = :n"),
                QStringLiteral("SELECT CONCAT(ACTION_TIMING, ' ', EVENT_MANIPULATION, ' ', EVENT_OBJECT_TABLE, ' ', "
                               "ACTION_STATEMENT) FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = DATABASE() AND "
                               "TRIGGER_NAME = :n"),
                QStringLiteral("SELECT ROUTINE_DEFINITION FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA = DATABASE() "
                               "AND ROUTINE_NAME = :n"),
                QStringLiteral("SELECT CONCAT(TABLE_TYPE, ' ', TABLE_NAME) FROM information_schema.TABLES WHERE TABLE_SCHEMA = "
                               "DATABASE() "
                               "UNION ALL SELECT CONCAT('TRIGGER ', TRIGGER_NAME, ' ', EVENT_OBJECT_TABLE) FROM "
                               "information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = DATABASE() "
                               "UNION ALL SELECT CONCAT(ROUTINE_TYPE, ' ', ROUTINE_NAME) FROM information_schema.ROUTINES "
                               "WHERE ROUTINE_SCHEMA = DATABASE() "
                               "UNION ALL SELECT DISTINCT CONCAT('INDEX ', INDEX_NAME, ' ', TABLE_NAME) FROM "
                               "information_schema.STATISTICS WHERE TABLE_SCHEMA = DATABASE()")};
    return {QStringLiteral("SELECT RDB$VIEW_SOURCE FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = :n"),
            QStringLiteral("SELECT RDB$TRIGGER_SOURCE FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME = :n"),
            QStringLiteral("SELECT RDB$PROCEDURE_SOURCE FROM RDB$PROCEDURES WHERE RDB$PROCEDURE_NAME = :n"),
            QStringLiteral("SELECT 'relation ' || TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 "
                           "UNION ALL SELECT 'trigger ' || TRIM(RDB$TRIGGER_NAME) || ' ' || TRIM(RDB$RELATION_NAME) FROM "
                           "RDB$TRIGGERS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 "
                           "UNION ALL SELECT 'procedure ' || TRIM(RDB$PROCEDURE_NAME) FROM RDB$PROCEDURES "
                           "UNION ALL SELECT 'index ' || TRIM(RDB$INDEX_NAME) FROM RDB$INDICES WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0")};
}

template <class T>
T *FindNamed(const TQVRNamedObjectsList &List, const QString &Name)
{
    for (TQVRNamedObject *O : List)
        if (O->GetName() == Name)
            return dynamic_cast<T *>(O);
    return nullptr;
}

// The old and the new model of a rebuild, each a copy of a model through its tag text, in the
// restructure's hands while this lives.
struct TRebuildModels
{
    TRebuildModels(TDBRestructure &Restructure, const TQVRDataDictionary &Model, const QString &DBID)
        : R(Restructure), Old(DBID), New(DBID)
    {
        Old.LoadModelFromXML(Model.SaveModelToXML());
        New.LoadModelFromXML(Model.SaveModelToXML());
        R.OldModel = &Old;
        R.NewModel = &New;
    }
    ~TRebuildModels()
    {
        R.OldModel = nullptr;
        R.NewModel = nullptr;
    }
    TRebuildModels(const TRebuildModels &) = delete;
    TRebuildModels &operator=(const TRebuildModels &) = delete;

    TDBRestructure &R;
    TQVRDataDictionary Old;
    TQVRDataDictionary New;
};

// The table of that name, in whatever schema it was read.
TQVREntity *TableNamed(const TQVRDataDictionary &Model, const QString &Name)
{
    TQVRNamedObjectsList Tables;
    Model.GetEntities(Tables);
    return FindNamed<TQVREntity>(Tables, Name);
}

} // namespace

class TestHostileNames : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        SetAppFolder(qEnvironmentVariable("CORVANTHE_BUILD_DIR") + u'/');
        QVERIFY(ShippedPlaceholders().size() > 50);
    }

    void EveryStatementRunsAndReadsBack_data() { AddTestEngineRows(); }

    void EveryStatementRunsAndReadsBack()
    {
        try {
            RunEveryStatement();
        } catch (const EQVRException &E) {
            QFAIL(qPrintable(E.Message()));
        }
    }

    // The local engine has no triggers, procedures or views.
    void CodeObjectsAreMadeAsRead_data()
    {
        AddTestEngineRows([](const TTestEngine &Engine) { return Engine.DriverId != QLatin1String("dbisam4"); });
    }

    // Objects made with the system's own SQL and read from its catalogue are generated into a
    // second database, and their table is rebuilt there: each object is made by its own statement
    // alone, under its exact name and with the text the first database keeps, nothing else is
    // made or dropped, and the names read back from the second database are those of the first.
    void CodeObjectsAreMadeAsRead()
    {
        try {
            RunCodeObjects();
        } catch (const EQVRException &E) {
            QFAIL(qPrintable(E.Message()));
        }
    }

private:
    void RunCodeObjects()
    {
        QFETCH(QString, driverId);
        FRESH_DATABASE(First, driverId);
        FRESH_DATABASE(Second, driverId);
        const QString DriverId = First.Engine()->DriverId;
        const QString DBID = First.DBID();
        const THostileCode C = HostileCode(DriverId);
        const TCodeCatalogue K = CodeCatalogue(DriverId);
        std::unique_ptr<TDBConnection> Source = First.Connect();
        std::unique_ptr<TDBConnection> Target = Second.Connect();
        FDriverId = DriverId;
        const QString Int = DBID == QLatin1String("mysql5") ? QStringLiteral("INT") : QStringLiteral("INTEGER");
        for (TDBConnection *Connection : {Source.get(), Target.get()}) {
            Connection->ExecSQL(QStringLiteral("CREATE TABLE v (v %1)").arg(Int));
            Connection->ExecSQL(QStringLiteral("INSERT INTO v (v) VALUES (1)"));
        }
        for (const QString &SQL : C.Statements)
            Source->ExecSQL(SQL);
        const QStringList Made = Sorted(Rows(*Source, K.Objects));

        // What the second database keeps of each object, against the first.
        const auto Texts = [&](TDBConnection &Connection) {
            QStringList List;
            const auto Add = [&](const QString &SQL, const QString &Name) {
                if (SQL.isEmpty() || Name.isEmpty())
                    return;
                QStringList Found = Rows(Connection, SQL, {{QStringLiteral("n"), Name}});
                for (QString &Text : Found)
                    Text = Text.trimmed();
                List.append(Name + QStringLiteral(": ") + Found.join(QStringLiteral(" | ")));
            };
            for (const QString &View : C.Views)
                Add(K.View, View);
            Add(K.Trigger, C.Trigger);
            Add(K.Procedure, C.Procedure);
            return List;
        };
        const QStringList Kept = Texts(*Source);
        const auto SameAsFirst = [&](const QStringList &Objects) {
            QCOMPARE(Rows(*Target, QStringLiteral("SELECT v FROM v")), QStringList{QStringLiteral("1")});
            QCOMPARE(Sorted(Rows(*Target, K.Objects)), Objects);
            QCOMPARE(Texts(*Target), Kept);
        };

        // The names as read: each exactly as the system keeps it.
        const auto Read = [](TDBConnection &Connection, TQVRDataDictionary &Into) {
            TRestructureErrors Logged(Connection);
            // The tables with their schemas, as the catalogue reading names them.
            Connection.SelectedObjects.clear();
            Connection.GetTableNames(Connection.SelectedObjects, false);
            Connection.RevEngDatabase(&Into);
            QVERIFY2(Logged.Errors.isEmpty(), qPrintable(Logged.Errors.join(QLatin1Char('\n'))));
        };
        TQVRDataDictionary Model(DBID);
        Read(*Source, Model);
        if (QTest::currentTestFailed())
            return;
        const auto CheckNames = [&](const TQVRDataDictionary &Names, const QString &TableName) {
            TQVREntity *Table = TableNamed(Names, TableName);
            QVERIFY2(Table, qPrintable(TableName));
            if (!C.Key.isEmpty())
                QCOMPARE(Table->PKConstraint->GetName(), C.Key);
            QVERIFY2(FindNamed<TQVRIndex>(*Table->Indexes, C.Index), qPrintable(C.Index));
            QVERIFY2(FindNamed<TQVRTrigger>(*Table->Triggers, C.Trigger), qPrintable(C.Trigger));
            TQVRNamedObjectsList Views;
            Names.GetViews(Views);
            for (const QString &View : C.Views)
                QVERIFY2(FindNamed<TQVRView>(Views, View), qPrintable(View));
            TQVRNamedObjectsList Procedures;
            Names.GetProcedures(Procedures);
            if (!C.Procedure.isEmpty())
                QVERIFY2(FindNamed<TQVRProcedure>(Procedures, C.Procedure), qPrintable(C.Procedure));
        };
        CheckNames(Model, C.Table);
        if (QTest::currentTestFailed())
            return;

        // Generated into the second database, the procedures (a trigger's function) first.
        TQVRDataDictionary Generated(DBID);
        Generated.LoadModelFromXML(Model.SaveModelToXML());
        TQVREntity *Table = TableNamed(Generated, C.Table);
        TDBRestructure &R = *Target->Restructure;
        TRestructureErrors Logged(R);
        R.StripTerminator = true;
        TQVRNamedObjectsList Procedures;
        TQVRNamedObjectsList Views;
        Generated.GetProcedures(Procedures);
        Generated.GetViews(Views);
        for (TQVRNamedObject *O : Procedures)
            R.AddObject(static_cast<TQVRDatabaseObject *>(O));
        R.AddObject(Table);
        for (TQVRNamedObject *O : *Table->GetAllConstraints())
            R.AddObject(static_cast<TQVRDatabaseObject *>(O));
        for (TQVRNamedObject *O : *Table->Indexes)
            R.AddObject(static_cast<TQVRDatabaseObject *>(O));
        for (TQVRNamedObject *O : *Table->Triggers)
            R.AddObject(static_cast<TQVRDatabaseObject *>(O));
        for (TQVRNamedObject *O : Views)
            R.AddObject(static_cast<TQVRDatabaseObject *>(O));
        QVERIFY2(Logged.Errors.isEmpty(), qPrintable(Logged.Errors.join(QLatin1Char('\n'))));
        SameAsFirst(Made);
        if (QTest::currentTestFailed())
            return;
        {
            TQVRDataDictionary Back(DBID);
            Read(*Target, Back);
            if (!QTest::currentTestFailed())
                CheckNames(Back, C.Table);
        }
        if (QTest::currentTestFailed())
            return;

        // The table rebuilt (under another name where the system cannot rename a table) keeps its
        // trigger, which follows it to its new name.
        TRebuildModels Models(R, Model, DBID);
        TQVREntity *NewTable = TableNamed(Models.New, C.Table);
        if (!C.Renamed.isEmpty())
            NewTable->SetName(C.Renamed);
        QVERIFY2(R.RebuildTable(NewTable, TableNamed(Models.Old, C.Table)), qPrintable(Logged.Errors.join(QLatin1Char('\n'))));
        QStringList Rebuilt = Made;
        if (!C.Renamed.isEmpty()) {
            for (QString &Object : Rebuilt)
                Object.replace(C.Table, C.Renamed);
            Rebuilt = Sorted(Rebuilt);
        }
        QVERIFY2(Logged.Errors.isEmpty(), qPrintable(Logged.Errors.join(QLatin1Char('\n'))));
        QCOMPARE(Rows(*Target, QStringLiteral("SELECT v FROM v")), QStringList{QStringLiteral("1")});
        QCOMPARE(Sorted(Rows(*Target, K.Objects)), Rebuilt);
        QCOMPARE(Texts(*Target), Kept);
    }

    void RunEveryStatement()
    {
        QFETCH(QString, driverId);
        FRESH_DATABASE(Fresh, driverId);
        const QString DriverId = Fresh.Engine()->DriverId;
        const QString DBID = Fresh.DBID();
        QString *CatalogueText = nullptr;
        std::unique_ptr<TDBConnection> Connection = CreateCatalogueTextConnection(DriverId, CatalogueText);
        Fresh.FillParams(*Connection->Params);
        Connection->SetDBID(DBID);
        Connection->Connect();
        FConnection = Connection.get();
        FDriverId = DriverId;
        const TQVRDatabaseSettings &S = *Connection->DatabaseSettings;
        const QString Suffix = QStringLiteral("1");
        const QStringList Texts = HostileTexts();

        // The sentinel: every hostile text as a row, written with bound values.
        const QString Sentinel = QStringLiteral("sentinel_") + Suffix;
        // A table of the local engine is a file: its name holds no backslash.
        const QString Backslash = DriverId == QLatin1String("dbisam4") ? QString() : QStringLiteral("\\");
        const QString TableName = QStringLiteral("T%1 %tablename% '\"`%2;--#&^<#").arg(Suffix, Backslash);
        const QString Rebuilt = S.SQLRenameTable.startsWith(QLatin1Char('*'))
                                    ? QStringLiteral("N%1 %selectfields% \"%2;").arg(Suffix, Backslash)
                                    : TableName;
        const QString Int = DBID == QLatin1String("mysql5") ? QStringLiteral("INT") : QStringLiteral("INTEGER");
        Connection->ExecSQL(QStringLiteral("CREATE TABLE %1 (n %2, name VARCHAR(200))").arg(Q(Sentinel), Int));
        for (int I = 0; I < Texts.size(); ++I)
            Statement(*Connection, QStringLiteral("INSERT INTO %1 (n, name) VALUES (:n, :v)").arg(Q(Sentinel)),
                      {{QStringLiteral("n"), I}, {QStringLiteral("v"), Texts.at(I)}})
                ->Execute();
        const auto SentinelIntact = [&] {
            QCOMPARE(Rows(*Connection, QStringLiteral("SELECT name FROM %1 ORDER BY n").arg(Q(Sentinel))), Texts);
        };
        SentinelIntact();

        // The table: a column named by every hostile text, its default and its comment the same
        // text; a hostile table name, key name, index name and table comment.
        TQVRDataDictionary Model(DBID);
        auto *Table = static_cast<TQVREntity *>(Model.AddObject(&TQVREntity::ClassInfo, true));
        Table->SetName(TableName);
        Table->Comment = HostileComment(Sentinel);
        auto *Key = static_cast<TQVRAttribute *>(Table->AddChild(&TQVRAttribute::ClassInfo, true));
        Key->SetName(QStringLiteral("id"));
        Key->SetPropertyValue(QStringLiteral("DataType"), Int);
        Key->SetPrimaryKey(true);
        Key->SetNotNull(true);
        Table->PKConstraint->UseNameTemplate = false;
        Table->PKConstraint->SetName(QStringLiteral("pk %constraintname% '") + Suffix);
        QStringList Names{QStringLiteral("id")};
        for (const QString &Text : Texts) {
            auto *A = static_cast<TQVRAttribute *>(Table->AddChild(&TQVRAttribute::ClassInfo, true));
            A->SetName(Text);
            A->SetPropertyValue(QStringLiteral("DataType"), QStringLiteral("VARCHAR"));
            A->DataType->SetLength(QStringLiteral("100"));
            A->SetDefaultValue(Text);
            A->Comment = Text;
            Names.append(Text);
        }
        auto *Index = static_cast<TQVRIndex *>(Table->AddChild(&TQVRIndex::ClassInfo, true));
        Index->UseNameTemplate = false;
        Index->SetName(QStringLiteral("ix %indexname% ;--") + Suffix);
        Index->AddColumn(Table->GetAttribute(1));

        TDBRestructure &R = *Connection->Restructure;
        TRestructureErrors Logged(R);
        QStringList &Errors = Logged.Errors;
        R.StripTerminator = true;
        R.AddObject(Table);
        R.AddObject(Index);
        R.CommentObject(Table);
        for (int I = 0; I < Table->Attributes->Count(); ++I)
            R.CommentObject(Table->GetAttribute(I));
        QVERIFY2(Errors.isEmpty(), qPrintable(Errors.join(QLatin1Char('\n'))));
        SentinelIntact();
        CheckTable(TableName, Names, Names.mid(1), Texts, Index->GetName());
        if (QTest::currentTestFailed())
            return;
        if (S.enabletablecomments && !S.SQLAddTableComment.startsWith(QLatin1Char('*')))
            CheckComments(TableName, Table->Comment, Texts);
        QCOMPARE(TableNames(), Sorted({Sentinel, TableName}));

        // The rebuild in run mode: a new column, a renamed one, and on a system without renaming
        // a new table name; every row and value comes over, nothing else changes.
        // It starts from the table as the database holds it, named as the model names it.
        TQVRDataDictionary Read(DBID);
        QString Failure;
        TQVREntity *ReadTable = Connection->RevEngTable(&Read, QString(), TableName, Failure);
        QVERIFY2(ReadTable, qPrintable(Failure));
        ReadTable->SchemaName.clear();
        TRebuildModels Models(R, Read, DBID);
        TQVREntity *NewTable = Models.New.FindEntity(TableName);
        NewTable->SetName(Rebuilt);
        auto *Added = static_cast<TQVRAttribute *>(NewTable->AddChild(&TQVRAttribute::ClassInfo, true));
        Added->SetName(QStringLiteral("%intofields% new"));
        Added->SetPropertyValue(QStringLiteral("DataType"), QStringLiteral("VARCHAR"));
        Added->DataType->SetLength(QStringLiteral("100"));
        NewTable->Attributes->Move(NewTable->Attributes->IndexOf(Added), 1);
        TQVRAttribute *Renamed = static_cast<TQVRAttribute *>(NewTable->Attributes->FindByName(QStringLiteral("%selectfields%")));
        QVERIFY(Renamed);
        Renamed->SetName(QStringLiteral("%selectfields% renamed"));
        QVERIFY2(R.RebuildTable(NewTable, Models.Old.FindEntity(TableName)), qPrintable(Errors.join(QLatin1Char('\n'))));
        QVERIFY2(Errors.isEmpty(), qPrintable(Errors.join(QLatin1Char('\n'))));
        SentinelIntact();
        // The value a row took from a column's default, as the model the table was made from wrote it.
        const auto WrittenDefault = [&](const TQVRAttribute *Column) {
            const QString Name = Column == Renamed ? QStringLiteral("%selectfields%") : Column->GetName();
            const auto *Written = dynamic_cast<const TQVRAttribute *>(Table->Attributes->FindByName(Name));
            return Written ? Written->GetDefaultValue() : QString();
        };
        QStringList NewNames;
        QStringList Values;
        for (int I = 0; I < NewTable->Attributes->Count(); ++I) {
            NewNames.append(NewTable->GetAttribute(I)->GetName());
            if (I > 0)
                Values.append(NewTable->GetAttribute(I) == Added ? QString() : WrittenDefault(NewTable->GetAttribute(I)));
        }
        CheckTable(Rebuilt, NewNames, NewNames.mid(1), Values, Index->GetName());
        QVERIFY2(Rows(*Connection, QStringLiteral("SELECT %1 FROM %2").arg(Q(Renamed->GetName()), Q(Rebuilt)))
                     == QStringList{QStringLiteral("%selectfields%")},
                 "the renamed column holds the old one's value");
        for (const QString &Gone : {TableName + QStringLiteral("_TMP"), Rebuilt == TableName ? QString() : TableName})
            if (!Gone.isEmpty())
                QVERIFY_THROWS_EXCEPTION(EQVRException, Rows(*Connection, QStringLiteral("SELECT COUNT(*) FROM ") + Q(Gone)));
        QCOMPARE(TableNames(), Sorted({Sentinel, Rebuilt}));

        // The catalogue placeholders: a hostile table and schema name go into a catalogue text
        // as exactly that literal, so each finds its own sentinel row and no other.
        *CatalogueText = QStringLiteral("SELECT COUNT(*) AS RE_N FROM %1 WHERE name = '%s' AND name = '%schemaobject' "
                                        "AND '%schemaobject' = '%s'")
                             .arg(Q(Sentinel).replace(QLatin1Char('%'), QStringLiteral("%%")));
        TQVRDataDictionary Names2(DBID);
        auto *Named = static_cast<TQVREntity *>(Names2.AddObject(&TQVREntity::ClassInfo, true));
        for (const QString &Text : Texts + QStringList{HostileComment(Sentinel)}) {
            Named->Name = Text;
            Named->SchemaName = Text;
            const QString SQL = Connection->PrepareRevEngSQL(TDBConnection::rqColumns, Named);
            QCOMPARE(Rows(*Connection, SQL), QStringList{Texts.contains(Text) ? QStringLiteral("1") : QStringLiteral("0")});
        }
        SentinelIntact();
        QCOMPARE(TableNames(), Sorted({Sentinel, Rebuilt}));
    }

    // The tables of the database, sorted.
    QStringList TableNames()
    {
        QStringList List;
        if (FDriverId == QLatin1String("sqlite"))
            List = Rows(*FConnection, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"));
        else if (FDriverId == QLatin1String("postgresql"))
            List = Rows(*FConnection, QStringLiteral("SELECT tablename FROM pg_tables WHERE schemaname = current_schema()"));
        else if (FDriverId == QLatin1String("mysql"))
            List = Rows(*FConnection, QStringLiteral("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE()"));
        else if (FDriverId == QLatin1String("interbase"))
            List = Rows(*FConnection, QStringLiteral("SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS WHERE RDB$SYSTEM_FLAG = 0"));
        else
            FConnection->GetTableNames(List, true);
        return Sorted(List);
    }

    // The table answers with exactly these columns; its row holds the values; the name of the
    // table and of its index are in the catalogue.
    void CheckTable(const QString &TableName, const QStringList &Names, const QStringList &ValueColumns,
                    const QStringList &Values, const QString &IndexName)
    {
        // Qt's SQLite driver drops the double quotes of a result's column names: SQLite answers
        // from its catalogue instead.
        if (FDriverId == QLatin1String("sqlite")) {
            QCOMPARE(Rows(*FConnection, QStringLiteral("SELECT name FROM pragma_table_info(:n) ORDER BY cid"),
                          {{QStringLiteral("n"), TableName}}),
                     Names);
        } else {
            std::unique_ptr<TDBQuery> Query = FConnection->CreateQuery();
            Query->GetSQL().append(QStringLiteral("SELECT * FROM %1 WHERE 1 = 0").arg(Q(TableName)));
            Query->Open();
            QStringList Read;
            for (const TNativeFieldDef &F : Query->Fields())
                Read.append(F.Name);
            QCOMPARE(Read, Names);
        }
        if (Rows(*FConnection, QStringLiteral("SELECT COUNT(*) FROM ") + Q(TableName)) == QStringList{QStringLiteral("0")})
            FConnection->ExecSQL(QStringLiteral("INSERT INTO %1 (%2) VALUES (1)").arg(Q(TableName), Q(QStringLiteral("id"))));
        for (int I = 0; I < ValueColumns.size(); ++I)
            QCOMPARE(Rows(*FConnection, QStringLiteral("SELECT %1 FROM %2").arg(Q(ValueColumns.at(I)), Q(TableName))),
                     QStringList{Values.at(I)});

        QString Tables;
        QString Indexes;
        if (FDriverId == QLatin1String("sqlite")) {
            Tables = QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = :n");
            Indexes = QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name = :n");
        } else if (FDriverId == QLatin1String("postgresql")) {
            Tables = QStringLiteral("SELECT COUNT(*) FROM pg_tables WHERE tablename = :n");
            Indexes = QStringLiteral("SELECT COUNT(*) FROM pg_indexes WHERE indexname = :n");
        } else if (FDriverId == QLatin1String("mysql")) {
            Tables = QStringLiteral("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND "
                                    "TABLE_NAME = :n");
            Indexes = QStringLiteral("SELECT COUNT(DISTINCT INDEX_NAME) FROM information_schema.STATISTICS WHERE "
                                     "TABLE_SCHEMA = DATABASE() AND INDEX_NAME = :n");
        } else if (FDriverId == QLatin1String("interbase")) {
            Tables = QStringLiteral("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = :n");
            Indexes = QStringLiteral("SELECT COUNT(*) FROM RDB$INDICES WHERE RDB$INDEX_NAME = :n");
        } else {
            QStringList List;
            FConnection->GetTableNames(List, true);
            QVERIFY2(List.contains(TableName), qPrintable(List.join(QLatin1Char('|'))));
            return;
        }
        QCOMPARE(Rows(*FConnection, Tables, {{QStringLiteral("n"), TableName}}), QStringList{QStringLiteral("1")});
        QCOMPARE(Rows(*FConnection, Indexes, {{QStringLiteral("n"), IndexName}}), QStringList{QStringLiteral("1")});
    }

    // The table's and every column's comment read back from the catalogue.
    void CheckComments(const QString &TableName, const QString &TableComment, const QStringList &ColumnComments)
    {
        QString Table;
        QString Columns;
        if (FDriverId == QLatin1String("postgresql")) {
            Table = QStringLiteral("SELECT obj_description(c.oid, 'pg_class') FROM pg_class c WHERE c.relname = :n");
            Columns = QStringLiteral("SELECT col_description(c.oid, a.attnum) FROM pg_class c JOIN pg_attribute a ON "
                                     "a.attrelid = c.oid WHERE c.relname = :n AND a.attnum > 1 ORDER BY a.attnum");
        } else if (FDriverId == QLatin1String("mysql")) {
            Table = QStringLiteral("SELECT TABLE_COMMENT FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() "
                                   "AND TABLE_NAME = :n");
            Columns = QStringLiteral("SELECT COLUMN_COMMENT FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = "
                                     "DATABASE() AND TABLE_NAME = :n AND ORDINAL_POSITION > 1 ORDER BY ORDINAL_POSITION");
        } else if (FDriverId == QLatin1String("interbase")) {
            Table = QStringLiteral("SELECT RDB$DESCRIPTION FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = :n");
            Columns = QStringLiteral("SELECT RDB$DESCRIPTION FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = :n AND "
                                     "RDB$FIELD_POSITION > 0 ORDER BY RDB$FIELD_POSITION");
        } else {
            return;
        }
        QCOMPARE(Rows(*FConnection, Table, {{QStringLiteral("n"), TableName}}), QStringList{TableComment});
        QCOMPARE(Rows(*FConnection, Columns, {{QStringLiteral("n"), TableName}}), ColumnComments);
    }

    // A name in the connection's delimiters, written by the test itself.
    QString Q(const QString &Name) const { return Delimited(FDriverId, Name); }

    TDBConnection *FConnection = nullptr;
    QString FDriverId;
};

QTEST_GUILESS_MAIN(TestHostileNames)
#include "tst_hostilenames.moc"
