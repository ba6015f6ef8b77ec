#include <QTest>
#include <QFile>
#include <QIODevice>
#include <QTemporaryDir>

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QScopeGuard>

#include "ModelComparer.h"
#include "RestructureErrors.h"
#include "SystemTools.h"
#include "dbtestsupport.h"
#include "model/modelfixture.h"
#include "zDBQuery.h"
#include "zDBRestructure.h"
#include "zDatabaseSettings.h"
#include "zIDMatcher.h"
#include "zMiscUtils.h"
#include "zQVRException.h"
#include "zSQLiteDriver.h"
#include "zSequence.h"
#include "zTrigger.h"
#include "zView.h"

namespace {

// A target whose templates make every statement easy to read, with a few left unsupported.
QString FixtureDefinition()
{
    return QStringLiteral(
        "[general]\ndbmsname=Fixture\n"
        "[scriptelements]\nQUOTE='\nDELIMITERDDLBEGIN=\"\nDELIMITERDDLEND=\"\nDELIMITERDMLBEGIN=\"\nDELIMITERDMLEND=\"\n"
        "TERMINATOR=;\nBLOCKCOMMENTBEGIN=/*\nBLOCKCOMMENTEND=*/\n"
        "[supported]\nenabletriggers=1\nenablesequences=1\nenableviews=1\n"
        "[refint]\nrefintondelete=RCND\nrefintonupdate=RCND\n"
        "[sqlcommands]\n"
        "SQLCreateTable=CREATE TABLE %tablename% (%tablecolumns%)%terminator%\n"
        "SQLCreateColumn=%columnname% %datatype%\n"
        "SQLCreateIndex=CREATE {%indextype% }INDEX %indexname% ON %tablename% (%indexcolumns%)%terminator%\n"
        "SQLIndexColumn=%indexcolumn%\n"
        "SQLCreateView=CREATE VIEW %viewname% AS %viewcode%%terminator%\n"
        "SQLCreateSequence=*\n"
        "SQLAddViewComment=COMMENT ON VIEW %viewname% IS %viewcomment%%terminator%\n"
        "SQLAddTableComment=COMMENT ON TABLE %tablename% IS %tablecomment%%terminator%\n"
        "SQLAddColumnComment=COMMENT ON COLUMN %tablename%.%columnname% IS %columncomment%%terminator%\n"
        "SQLCreateTempTable=CREATE TABLE %tablename% (%temptablecolumns%)%terminator%\n"
        "SQLCreateTempTableColumn=%columnname% %datatype%\n"
        "SQLBeforeInsertData=BEFORE COPY INTO %tablename%%terminator%\n"
        "SQLAfterInsertData=AFTER COPY INTO %tablename%%terminator%\n"
        "SQLCopyData=INSERT INTO %tablename% (%IntoFields%) SELECT %selectfields% FROM %oldtablename%%terminator%\n"
        "SQLDropTable=DROP TABLE %tablename%%terminator%\n"
        "SQLDropIndex=DROP INDEX %indexname%%terminator%\n"
        "SQLRenameTable=RENAME TABLE %oldtablename% TO %quotedsimpletablename%%terminator%\n"
        "SQLAddPKConstraint=ALTER TABLE %tablename% ADD {CONSTRAINT %constraintname% }PRIMARY KEY (%constraintcolumns%)%terminator%\n"
        "SQLAddCheckConstraint=ALTER TABLE %tablename% ADD {CONSTRAINT %constraintname% }CHECK (%constraint%)%terminator%\n"
        "SQLAddFKConstraint=ALTER TABLE %tablename% ADD {CONSTRAINT %constraintname% }FOREIGN KEY (%constraintcolumns%) "
        "REFERENCES %parenttablename% (%parentcolumns%){ %deleterule%}%terminator%\n"
        "SQLDropPKConstraint=ALTER TABLE %tablename% DROP CONSTRAINT %constraintname%%terminator%\n"
        "SQLDropCheckConstraint=ALTER TABLE %tablename% DROP CHECK{ %constraintname%}%terminator%\n"
        "SQLDropFKConstraint=ALTER TABLE %tablename% DROP CONSTRAINT %constraintname%%terminator%\n");
}

void Name(TQVRDatabaseObject *O, const QString &ObjectName)
{
    O->UseNameTemplate = false;
    O->SetName(ObjectName);
}

// The model of the fixture target (made twice, it gives two models of the same objects, one
// standing for the database and one for what it is to become): Customers (id, name) with a named primary key, an index,
// a named check and an unnamed one, and Orders pointing at Customers; a view and a sequence.
struct TFixtureModel
{
    explicit TFixtureModel(const QString &DBID = QStringLiteral("fixture"))
        : Model(std::make_unique<TQVRDataDictionary>(DBID))
    {
        TQVRDataDictionary &D = *Model;
        Customers = TModelFixture::AddEntity(D, QStringLiteral("Customers"));
        Customers->Comment = QStringLiteral("Who buys");
        ID = TModelFixture::AddColumn(Customers, QStringLiteral("id"), QStringLiteral("INTEGER"));
        ID->SetPrimaryKey(true);
        Name(Customers->PKConstraint.get(), QStringLiteral("pk_customers"));
        CustomerName = TModelFixture::AddColumn(Customers, QStringLiteral("name"), QStringLiteral("VARCHAR"), QStringLiteral("40"));
        CustomerName->Comment = QStringLiteral("Full name");
        Index = static_cast<TQVRIndex *>(Customers->AddChild(&TQVRIndex::ClassInfo, true));
        Name(Index, QStringLiteral("ix_name"));
        Index->AddColumn(CustomerName);
        Check = Customers->AddConstraint(ctCheck, clTableConstraint);
        Check->Value = QStringLiteral("id > 0");
        Name(Check, QStringLiteral("ck_id"));
        Unnamed = Customers->AddConstraint(ctCheck, clTableConstraint);
        Unnamed->Value = QStringLiteral("name <> ''");
        Unnamed->UseNameTemplate = false;
        Unnamed->Name.clear();

        Orders = TModelFixture::AddEntity(D, QStringLiteral("Orders"));
        OrderID = TModelFixture::AddColumn(Orders, QStringLiteral("id"), QStringLiteral("INTEGER"));
        OrderCustomer = TModelFixture::AddColumn(Orders, QStringLiteral("customer"), QStringLiteral("INTEGER"));
        Relationship = TModelFixture::Relate(D, Customers, ID, Orders, OrderCustomer);
        Name(Relationship->FKConstraint.get(), QStringLiteral("fk_orders"));

        View = static_cast<TQVRView *>(D.AddObject(&TQVRView::ClassInfo, true));
        View->SetName(QStringLiteral("Names"));
        View->Code = QStringLiteral("SELECT name FROM Customers");
        View->Comment = QStringLiteral("Names only");
        Sequence = static_cast<TQVRSequence *>(D.AddObject(&TQVRSequence::ClassInfo, true));
        Sequence->SetName(QStringLiteral("seq"));
    }

    std::unique_ptr<TQVRDataDictionary> Model;
    TQVREntity *Customers = nullptr;
    TQVRAttribute *ID = nullptr;
    TQVRAttribute *CustomerName = nullptr;
    TQVRIndex *Index = nullptr;
    TQVRConstraint *Check = nullptr;
    TQVRConstraint *Unnamed = nullptr;
    TQVREntity *Orders = nullptr;
    TQVRAttribute *OrderID = nullptr;
    TQVRAttribute *OrderCustomer = nullptr;
    TQVRRelationship *Relationship = nullptr;
    TQVRView *View = nullptr;
    TQVRSequence *Sequence = nullptr;
};

template <class T>
T *Same(TQVRDataDictionary &Model, T *Object)
{
    return dynamic_cast<T *>(Model.FindSameObject(Object));
}

// The statements of a script, without the empty line that precedes each.
QStringList Statements(const QStringList &Script)
{
    QStringList List;
    for (const QString &Line : Script)
        if (!Line.isEmpty() && !Line.startsWith(QLatin1String("\r\n")))
            List.append(Line);
    return List;
}

// Records the statements a restructure object runs, as its log reports them.
struct TExecutedStatements
{
    explicit TExecutedStatements(TDBRestructure &R)
    {
        R.OnLog = [this](TQVRLogger *, TProblemSeverity Level, TQVRNamedObject *, const QString &Message) {
            static const QString Prefix = QStringLiteral("SQL executed: \r\n");
            if (Level == psInfo && Message.startsWith(Prefix))
                List.append(Message.mid(Prefix.size()));
            if (Level == psError)
                Errors.append(Message);
        };
    }
    QStringList List;
    QStringList Errors;
};

// A driver's rebuild that leaves a column out of the copy, as a system whose server fills the
// column itself does, and counts the times its undo step runs.
class TLeavingOutRestructure : public TSQLiteRestructure
{
public:
    TLeavingOutRestructure(TDBConnection *Connection, const QString &Column)
        : TSQLiteRestructure(Connection), FColumn(Column)
    {
    }
    QList<TCopyColumn> RebuildCopyColumns(TQVREntity *NewEntity, TQVREntity *OldEntity) override
    {
        QList<TCopyColumn> columns = TSQLiteRestructure::RebuildCopyColumns(NewEntity, OldEntity);
        columns.removeIf([this](const TCopyColumn &Column) { return Column.Target->GetName() == FColumn; });
        return columns;
    }
    int Undone = 0;

protected:
    void UndoRebuild(TQVREntity *NewEntity, bool CopyCreated, const QList<TQVRConstraint *> &Dropped,
                     const QList<quint8> &DroppedStates) override
    {
        ++Undone;
        TSQLiteRestructure::UndoRebuild(NewEntity, CopyCreated, Dropped, DroppedStates);
    }

private:
    QString FColumn;
};

} // namespace

class TestDBRestructure : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TModelFixture> FFixture;
    std::unique_ptr<TDBConnection> FConnection;

    TDBRestructure &Restructure() { return *FConnection->Restructure; }

    // Table t with two rows, read into a model before anything else happens, and a model that
    // widens its column v: under a new name on Firebird, which cannot rename a table.
    struct TReadTable
    {
        explicit TReadTable(const QString &DBID) : Old(DBID), New(DBID) {}
        TQVRDataDictionary Old;
        TQVRDataDictionary New;
        TQVREntity *OldTable = nullptr;
        TQVREntity *NewTable = nullptr;
    };
    void ReadTable(TReadTable &T, const QString &DriverId, const QString &Setup)
    {
        for (const char *Statement : {"CREATE TABLE t (id INTEGER NOT NULL PRIMARY KEY, v VARCHAR(10) DEFAULT 'x')",
                                      "INSERT INTO t (id, v) VALUES (1, 'a')", "INSERT INTO t (id, v) VALUES (2, 'b')"})
            FConnection->ExecSQL(QString::fromLatin1(Statement));
        if (!Setup.isEmpty())
            FConnection->ExecSQL(Setup);
        FConnection->SelectedObjects.clear();
        FConnection->GetTableNames(FConnection->SelectedObjects, false);
        FConnection->RevEngDatabase(&T.Old);
        T.New.LoadModelFromXML(T.Old.SaveModelToXML());
        TQVRNamedObjectsList Tables;
        T.Old.GetEntities(Tables);
        for (TQVRNamedObject *Table : Tables)
            if (Table->GetName().compare(QLatin1String("t"), Qt::CaseInsensitive) == 0)
                T.OldTable = static_cast<TQVREntity *>(Table);
        QVERIFY(T.OldTable);
        T.NewTable = dynamic_cast<TQVREntity *>(T.New.FindByID(T.OldTable->ID));
        QVERIFY(T.NewTable);
        T.NewTable->GetAttribute(1)->GetDataType()->SetLength(QStringLiteral("20"));
        if (DriverId == QLatin1String("interbase"))
            T.NewTable->SetName(QStringLiteral("T2"));
    }

    // Another client (the system's own) changes table t once its model was read: before the
    // rebuild, or, with Gap, once the rebuild has run the statement that names Gap. The rebuild
    // refuses, naming Named, and the system's own dump is as the other client left it.
    void RefusesWhatChanged(const QString &DriverId, const QString &Change, const QString &Named, const QString &Setup,
                            const QString &Gap)
    {
        FRESH_DATABASE(Database, DriverId);
        FConnection = Database.Connect();
        TReadTable T(Database.DBID());
        ReadTable(T, DriverId, Setup);
        if (QTest::currentTestFailed())
            return;
        const TSystemTools Tools(Database);
        TToolResult Changed;
        TToolResult Before;
        const auto change = [&] {
            Changed = Tools.Run(Change);
            Before = Tools.Dump(true);
        };
        if (Gap.isEmpty())
            change();
        TDBRestructure &R = Restructure();
        R.OldModel = &T.Old;
        R.NewModel = &T.New;
        const auto Unset = qScopeGuard([&R] {
            R.OldModel = R.NewModel = nullptr;
            R.OnLog = nullptr;
        });
        R.OnLog = [&](TQVRLogger *, TProblemSeverity, TQVRNamedObject *, const QString &Message) {
            if (!Gap.isEmpty() && !Changed.Ok && Changed.Error.isEmpty() && Message.contains(Gap))
                change();
        };
        R.StripTerminator = true;
        QVERIFY(!R.RebuildTable(T.NewTable, T.OldTable));
        QVERIFY2(Changed.Ok, qPrintable(Changed.Error.isEmpty() ? QStringLiteral("the change was not made") : Changed.Error));
        QVERIFY2(Before.Ok, qPrintable(Before.Error));
        const QString Last = R.Messages.isEmpty() ? QString() : R.Messages.last();
        QVERIFY2((!Gap.isEmpty() || Last.contains(QStringLiteral("is no longer as the model it is rebuilt from has it")))
                     && Last.contains(Named) && Last.contains(QStringLiteral("Read the table from the database again."))
                     && (Last.contains(QStringLiteral("The table is unchanged."))
                         || Last.contains(QStringLiteral("What the rebuild did is undone: the table is as it was."))
                         || Last.contains(QStringLiteral("The table keeps its rows."))),
                 qPrintable(Last));
        const TToolResult After = Tools.Dump(true);
        QVERIFY2(After.Ok, qPrintable(After.Error));
        QCOMPARE(Tools.Normalized(After.Out), Tools.Normalized(Before.Out));
    }

    // A fresh restructure object in script mode on the fixture target.
    TDBRestructure &ScriptRestructure()
    {
        FConnection = CreateDBConnection(QStringLiteral("sqlite"));
        FConnection->SetDBID(QStringLiteral("fixture"));
        Restructure().ScriptMode = true;
        return Restructure();
    }

private slots:
    void init()
    {
        FFixture = std::make_unique<TModelFixture>();
        FFixture->Definitions().Write(QStringLiteral("fixture.typ"), TTestModelRoot::DefaultTypeLines().join(QLatin1Char('\n')));
        FFixture->Definitions().Write(QStringLiteral("fixture.def"), FixtureDefinition());
    }
    void cleanup()
    {
        FConnection.reset();
        FFixture.reset();
    }

    void EveryDriverHasOne_data()
    {
        QTest::addColumn<QString>("DriverId");
        for (const char *Id : {"dbisam4", "sqlite", "interbase", "mysql", "postgresql", "oracle", "mssqlserver", "msaccess2007"})
            QTest::newRow(Id) << QString::fromLatin1(Id);
    }
    // Even a driver that cannot connect here writes its system's DDL as a script.
    void EveryDriverHasOne()
    {
        QFETCH(QString, DriverId);
        std::unique_ptr<TDBConnection> Connection = CreateDBConnection(DriverId);
        QVERIFY(Connection->Restructure);
        QCOMPARE(Connection->Restructure->Connection, Connection.get());
        QCOMPARE(Connection->Restructure->DatabaseSettings(), Connection->DatabaseSettings.get());
        QCOMPARE(Connection->Restructure->Options->GetValue(QStringLiteral("FrdCreateDB")), QStringLiteral("1"));
    }

    void ScriptCollectsEachObjectOnce()
    {
        TFixtureModel M;
        TDBRestructure &R = ScriptRestructure();
        R.AddObject(M.Customers);
        R.AddObject(M.Customers);
        R.AddObject(M.Sequence); // not supported: no statement, not marked
        R.AddObject(M.View);
        R.DropObject(M.Index);
        R.DropObject(M.Index);
        R.LogText(QStringLiteral("Done"));
        R.LogText(QStringLiteral("  "));

        QCOMPARE(R.Script, QStringList({QString(), QStringLiteral("CREATE TABLE \"Customers\" (\"id\" INTEGER,\"name\" VARCHAR(40));"),
                                        QString(), QStringLiteral("CREATE VIEW \"Names\" AS SELECT name FROM Customers;"),
                                        QString(), QStringLiteral("COMMENT ON VIEW \"Names\" IS 'Names only';"),
                                        QString(), QStringLiteral("DROP INDEX \"ix_name\";"),
                                        QStringLiteral("\r\n/* Done */")}));
        QCOMPARE(M.Sequence->GenerationState, quint8(0));
        QCOMPARE(M.Customers->GenerationState, quint8(2));
        QCOMPARE(M.Index->GenerationState, quint8(1));
        QCOMPARE(R.Messages, QStringList({QStringLiteral("Table \"Customers\" added."),
                                          QStringLiteral("Added/modified comment for object \"Names\"."),
                                          QStringLiteral("View \"Names\" added."), QStringLiteral("Index \"Customers.ix_name\" dropped."),
                                          QStringLiteral("Done"), QStringLiteral("  ")}));
        QCOMPARE(R.ErrorCount, 0);
    }

    void FailingStatementIsLoggedNotRaised()
    {
        TFixtureModel M;
        FConnection = CreateDBConnection(QStringLiteral("sqlite"));
        FConnection->SetDBID(QStringLiteral("fixture"));
        TDBRestructure &R = Restructure();
        // Not connected: running fails, and the failure is a logged result.
        R.AddObject(M.Customers);
        QCOMPARE(M.Customers->GenerationState, quint8(0));
        QCOMPARE(R.ErrorCount, 1);
        QVERIFY(R.Messages.value(0).startsWith(QStringLiteral("Error : Customers : ")));
        QVERIFY(R.Messages.value(0).contains(QStringLiteral("\r\nCREATE TABLE \"Customers\"")));
        QVERIFY(R.Script.isEmpty());

        // A template that cannot be filled fails inside the dispatcher, which says what it was adding.
        FConnection->DatabaseSettings->SQLCreateView = QStringLiteral("CREATE VIEW %viewname AS x");
        R.AddObject(M.View);
        QCOMPARE(R.ErrorCount, 2);
        QVERIFY2(R.Messages.value(1).startsWith(QStringLiteral("Error : Names : Problem adding view \"Names\". \r\n")),
                 qPrintable(R.Messages.value(1)));

        R.ContinueOnError = false;
        QVERIFY_THROWS_EXCEPTION(EQVRException, R.AddObject(M.Customers));
    }

    void DropConstraintNeedsNameOrOptionalName_data()
    {
        QTest::addColumn<bool>("Named");
        QTest::addColumn<QString>("Template");
        QTest::addColumn<QString>("Expected");
        const QString ByName = QStringLiteral("ALTER TABLE %tablename% DROP CONSTRAINT %constraintname%%terminator%");
        QTest::newRow("named") << true << ByName << "ALTER TABLE \"Customers\" DROP CONSTRAINT \"ck_id\";";
        QTest::newRow("unnamed, name required") << false << ByName << "";
        QTest::newRow("unnamed, optional name") << false << "ALTER TABLE %tablename% DROP CHECK{ %constraintname%}%terminator%"
                                                << "ALTER TABLE \"Customers\" DROP CHECK;";
        QTest::newRow("unnamed, optional simple name")
            << false << "DROP CHECK ON %tablename%{ %nonquotedsimpleconstraintname%}" << "DROP CHECK ON \"Customers\"";
    }
    void DropConstraintNeedsNameOrOptionalName()
    {
        QFETCH(bool, Named);
        QFETCH(QString, Template);
        QFETCH(QString, Expected);
        TFixtureModel M;
        TDBRestructure &R = ScriptRestructure();
        QCOMPARE(R.DropConstraint(Named ? M.Check : M.Unnamed, Template), !Expected.isEmpty());
        QCOMPARE(Statements(R.Script), Expected.isEmpty() ? QStringList() : QStringList({Expected}));
    }

    void CommentOnlyWhenChanged()
    {
        TFixtureModel M;
        TFixtureModel Database;
        TQVRDataDictionary *Old = Database.Model.get();
        TDBRestructure &R = ScriptRestructure();
        // Without the old model a blank comment gives nothing.
        M.OrderID->Comment = QStringLiteral("   ");
        R.CommentObject(M.OrderID);
        QVERIFY(R.Script.isEmpty());

        R.OldModel = Old;
        R.CommentObject(M.CustomerName); // as in the database
        QVERIFY(R.Script.isEmpty());
        M.Customers->Comment = QStringLiteral(" Who buys ");
        R.CommentObject(M.Customers); // only blanks differ
        QVERIFY(R.Script.isEmpty());
        M.CustomerName->Comment = QStringLiteral("Given and family name");
        R.CommentObject(M.CustomerName);
        R.CommentObject(M.CustomerName); // once
        QCOMPARE(Statements(R.Script),
                 QStringList({QStringLiteral("COMMENT ON COLUMN \"Customers\".\"name\" IS 'Given and family name';")}));
        QCOMPARE(M.CustomerName->CommentState, quint8(2));
    }

    // The whole rebuild in script mode: the keys pointing at the table and its own dropped, the
    // copy under a temporary name, the rows, the old table dropped (its index with it), the
    // copy renamed, then keys, indexes, the foreign key pointing at it, and the comments, which
    // the copy has none of.
    void RebuildScript()
    {
        TFixtureModel M;
        TFixtureModel Database;
        TQVRDataDictionary *Old = Database.Model.get();
        auto *Email = TModelFixture::AddColumn(M.Customers, QStringLiteral("email"), QStringLiteral("VARCHAR"), QStringLiteral("80"));
        M.Customers->Attributes->Move(M.Customers->Attributes->IndexOf(Email), 1);
        M.CustomerName->SetName(QStringLiteral("full name"));
        M.CustomerName->Comment = QStringLiteral("Given and family name");
        TDBRestructure &R = ScriptRestructure();
        R.NewModel = M.Model.get();
        R.OldModel = Old;
        R.CommentsToScript = false;
        QCOMPARE(R.StepCaption(QStringLiteral("DROPANDRECREATETABLE"), M.Customers),
                 QStringLiteral("Drop and recreate table \"Customers\""));

        QVERIFY(R.RebuildTable(M.Customers, Same(*Old, M.Customers)));
        QCOMPARE(Statements(R.Script),
                 QStringList({
                     QStringLiteral("ALTER TABLE \"Orders\" DROP CONSTRAINT \"fk_orders\";"),
                     QStringLiteral("ALTER TABLE \"Customers\" DROP CONSTRAINT \"pk_customers\";"),
                     QStringLiteral("ALTER TABLE \"Customers\" DROP CHECK;"),
                     QStringLiteral("ALTER TABLE \"Customers\" DROP CHECK \"ck_id\";"),
                     QStringLiteral("CREATE TABLE \"Customers_TMP\" (\"id\" INTEGER,\"email\" VARCHAR(80),\"full name\" VARCHAR(40));"),
                     QStringLiteral("BEFORE COPY INTO \"Customers_TMP\";"),
                     QStringLiteral("INSERT INTO \"Customers_TMP\" (\"id\",\"full name\") SELECT \"id\",\"name\" FROM \"Customers\";"),
                     QStringLiteral("AFTER COPY INTO \"Customers_TMP\";"),
                     QStringLiteral("DROP TABLE \"Customers\";"),
                     QStringLiteral("RENAME TABLE \"Customers_TMP\" TO \"Customers\";"),
                     QStringLiteral("ALTER TABLE \"Customers\" ADD CONSTRAINT \"pk_customers\" PRIMARY KEY (\"id\");"),
                     QStringLiteral("ALTER TABLE \"Customers\" ADD CHECK (name <> '');"),
                     QStringLiteral("ALTER TABLE \"Customers\" ADD CONSTRAINT \"ck_id\" CHECK (id > 0);"),
                     QStringLiteral("CREATE INDEX \"ix_name\" ON \"Customers\" (\"full name\");"),
                     QStringLiteral("ALTER TABLE \"Orders\" ADD CONSTRAINT \"fk_orders\" FOREIGN KEY (\"customer\") "
                                    "REFERENCES \"Customers\" (\"id\");"),
                     QStringLiteral("COMMENT ON TABLE \"Customers\" IS 'Who buys';"),
                     QStringLiteral("COMMENT ON COLUMN \"Customers\".\"full name\" IS 'Given and family name';"),
                 }));
        // The names are the model's again; a script changed nothing in the database, so the
        // marks are as they were and a run after it does the whole work.
        QCOMPARE(M.Customers->GetName(), QStringLiteral("Customers"));
        QCOMPARE(Same(*Old, M.Customers)->GetName(), QStringLiteral("Customers"));
        QCOMPARE(M.Relationship->FKConstraint->GenerationState, quint8(0));
        QCOMPARE(Same(*Old, M.Index)->GenerationState, quint8(0));
        QCOMPARE(Same(*Old, M.Customers)->GenerationState, quint8(0));
        QCOMPARE(R.ErrorCount, 0);
    }

    // A renamed table is made under its new name and needs no rename; its foreign key comes back.
    void RebuildUnderNewName()
    {
        TFixtureModel M;
        TFixtureModel Database;
        TQVRDataDictionary *Old = Database.Model.get();
        M.Orders->SetName(QStringLiteral("Purchases"));
        TDBRestructure &R = ScriptRestructure();
        R.OldModel = Old;
        QVERIFY(R.RebuildTable(M.Orders, Same(*Old, M.Orders)));
        QCOMPARE(Statements(R.Script),
                 QStringList({
                     QStringLiteral("ALTER TABLE \"Orders\" DROP CONSTRAINT \"fk_orders\";"),
                     QStringLiteral("CREATE TABLE \"Purchases\" (\"id\" INTEGER,\"customer\" INTEGER);"),
                     QStringLiteral("BEFORE COPY INTO \"Purchases\";"),
                     // A table without a key that is its rowid keeps its rowids.
                     QStringLiteral("INSERT INTO \"Purchases\" (rowid,\"id\",\"customer\") SELECT rowid,\"id\",\"customer\" FROM \"Orders\";"),
                     QStringLiteral("AFTER COPY INTO \"Purchases\";"),
                     QStringLiteral("DROP TABLE \"Orders\";"),
                     QStringLiteral("ALTER TABLE \"Purchases\" ADD CONSTRAINT \"fk_orders\" FOREIGN KEY (\"customer\") "
                                    "REFERENCES \"Customers\" (\"id\");"),
                 }));
    }

    void RebuildNeedsCopyStatements_data()
    {
        QTest::addColumn<QString>("Key");
        QTest::addColumn<QString>("Template");
        QTest::newRow("no temporary table") << "SQLCreateTempTable" << "*";
        QTest::newRow("no copy") << "SQLCopyData" << "  ";
    }
    // Without a way to make or fill the copy nothing is dropped.
    void RebuildNeedsCopyStatements()
    {
        QFETCH(QString, Key);
        QFETCH(QString, Template);
        TFixtureModel M;
        TFixtureModel Database;
        TQVRDataDictionary *Old = Database.Model.get();
        TDBRestructure &R = ScriptRestructure();
        R.OldModel = Old;
        FConnection->DatabaseSettings->SQLCommand(TQVRSQLCommand(TQVRDatabaseSettings::SQLCommandIndex(Key))) = Template;
        QVERIFY(!R.RebuildTable(M.Customers, Same(*Old, M.Customers)));
        QVERIFY(R.Script.isEmpty());
        QCOMPARE(R.ErrorCount, 1);
        QVERIFY(R.Messages.value(0).contains(QStringLiteral("Rebuilding table \"Customers\" stopped")));
        QCOMPARE(Same(*Old, M.Customers->PKConstraint.get())->GenerationState, quint8(0));
    }

    void RelationshipsToDropAndAdd_data()
    {
        QTest::addColumn<QString>("Change");
        QTest::addColumn<QStringList>("Dropped");
        QTest::addColumn<QStringList>("Added");
        const QStringList FK = {QStringLiteral("Orders.fk_orders")};
        QTest::newRow("unchanged") << "" << QStringList() << QStringList();
        QTest::newRow("delete rule") << "rule" << FK << FK;
        QTest::newRow("parent to be rebuilt") << "parent mark" << FK << QStringList();
        QTest::newRow("child to be created") << "child mark" << QStringList() << FK;
        QTest::newRow("child unchanged in the comparison") << "rule, child unchanged" << QStringList() << QStringList();
    }
    void RelationshipsToDropAndAdd()
    {
        QFETCH(QString, Change);
        QFETCH(QStringList, Dropped);
        QFETCH(QStringList, Added);
        TFixtureModel M;
        TFixtureModel Database;
        TQVRDataDictionary *Old = Database.Model.get();
        TDBRestructure &R = ScriptRestructure();
        R.NewModel = M.Model.get();
        R.OldModel = Old;
        if (Change.startsWith(QLatin1String("rule")))
            M.Relationship->DeleteRule = riaCascade;
        if (Change == QLatin1String("parent mark"))
            Same(*Old, M.Customers)->RestructureFlags[1] = true;
        if (Change == QLatin1String("child mark"))
            M.Orders->RestructureFlags[2] = true;
        TQVRCompareItem Customers(nullptr), Orders(nullptr);
        Customers.ObjectID = M.Customers->ID;
        Orders.ObjectID = M.Orders->ID;
        Customers.State = csChanged;
        Orders.State = Change.endsWith(QLatin1String("child unchanged")) ? csUnchanged : csChanged;
        Customers.Selected = Orders.Selected = true;
        const TDBRestructure::TCompareList Compare = {&Customers, &Orders};

        const auto Names = [](const TQVRNamedObjectsList &List) {
            QStringList Result;
            for (TQVRNamedObject *O : List)
                Result.append(O->GetDisplayName());
            return Result;
        };
        TQVRNamedObjectsList ToDrop;
        R.CollectRelationshipsToDrop(ToDrop, &Compare);
        QCOMPARE(Names(ToDrop), Dropped);
        for (TQVRNamedObject *O : ToDrop)
            QVERIFY(O->GetRootOwner() == Old);
        TQVRNamedObjectsList ToAdd;
        R.CollectRelationshipsToAdd(ToAdd, &Compare);
        QCOMPARE(Names(ToAdd), Added);
    }

    // ---- a real rebuild on SQLite ----------------------------------------------------------

    void SQLiteRebuildKeepsEveryRow()
    {
        QTemporaryDir Folder;
        OpenSQLite(Folder.path());
        MakeItemsTable(QStringLiteral("sqlite3"));

        // The same change in script mode first, on models of its own.
        QStringList Scripted;
        {
            TItemsModels ScriptModels(*this);
            ScriptModels.Note();
            TDBRestructure &R = Restructure();
            R.ScriptMode = true;
            QVERIFY(R.RebuildTable(ScriptModels.Items(), ScriptModels.OldItems()));
            Scripted = Statements(R.Script);
            // The checks the shell runs after each step.
            Scripted.removeIf([](const QString &Statement) { return Statement.contains(QLatin1String("corvanthe_rebuild")); });
            R.Script.clear();
            R.ScriptMode = false;
        }
        TItemsModels Wanted(*this);
        Wanted.Note();
        TExecutedStatements Executed(Restructure());
        QVERIFY2(Restructure().RebuildTable(Wanted.Items(), Wanted.OldItems()), qPrintable(Restructure().Messages.join(u'\n')));
        QCOMPARE(Executed.Errors, QStringList());
        // The script also holds what the sqlite3 shell needs around the rebuild (foreign keys off,
        // one transaction, the check of the keys), which the connection runs without logging it.
        QCOMPARE(Scripted.mid(Scripted.indexOf(Executed.List.value(0)), Executed.List.size()), Executed.List);
        QCOMPARE(Executed.List.size(), 5);

        QCOMPARE(Value(QStringLiteral("SELECT COUNT(*), SUM(\"quantity\"), COUNT(\"note\") FROM \"Items\"")),
                 QStringLiteral("100|5050|0"));
        QCOMPARE(Value(QStringLiteral("SELECT \"code\" FROM \"Items\" WHERE \"id\" = 42")), QStringLiteral("c42"));
        QCOMPARE(Value(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name = 'Items_TMP'")), QStringLiteral("0"));
        QCOMPARE(Value(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'ix_Items'")),
                 QStringLiteral("CREATE UNIQUE INDEX \"ix_Items\" ON \"Items\" (\"code\")"));
        QVERIFY_THROWS_EXCEPTION(EQVRException,
                                 FConnection->ExecSQL(QStringLiteral("INSERT INTO \"Items\" (\"id\", \"code\") VALUES (101, 'c1')")));
    }

    void SQLiteFailedRebuildKeepsOldTable_data()
    {
        QTest::addColumn<QString>("Failure");
        QTest::addColumn<bool>("Raise");
        QTest::newRow("copy fails") << "copy" << false;
        QTest::newRow("copy fails, errors raise") << "copy" << true;
        QTest::newRow("temporary table exists") << "create" << false;
    }
    void SQLiteFailedRebuildKeepsOldTable()
    {
        QFETCH(QString, Failure);
        QFETCH(bool, Raise);
        QTemporaryDir Folder;
        OpenSQLite(Folder.path());
        MakeItemsTable(QStringLiteral("sqlite3"));
        TItemsModels Wanted(*this);
        Wanted.Note();
        if (Failure == QLatin1String("copy")) {
            // A new required column that the old rows cannot fill.
            TQVRAttribute *Code = TModelFixture::AddColumn(Wanted.Items(), QStringLiteral("code2"), QStringLiteral("VARCHAR"),
                                                           QStringLiteral("10"));
            Code->SetNotNull(true);
        } else {
            FConnection->ExecSQL(QStringLiteral("CREATE TABLE \"Items_TMP\" (x INTEGER)"));
            FConnection->ExecSQL(QStringLiteral("INSERT INTO \"Items_TMP\" VALUES (7)"));
        }
        TDBRestructure &R = Restructure();
        R.ContinueOnError = !Raise;
        bool Result = true;
        try {
            Result = R.RebuildTable(Wanted.Items(), Wanted.OldItems());
            QVERIFY(!Raise);
        } catch (const EQVRException &E) {
            QVERIFY(Raise);
            QVERIFY2(E.Message().startsWith(QStringLiteral("Rebuilding table \"Items\" stopped: ")), qPrintable(E.Message()));
            Result = false;
        }
        QVERIFY(!Result);
        QVERIFY2(R.Messages.last().startsWith(QStringLiteral("Error : Items : Rebuilding table \"Items\" stopped: the ")
                                              + (Failure == QLatin1String("copy") ? QStringLiteral("rows could not be copied.")
                                                                                   : QStringLiteral("temporary table could not be created."))),
                 qPrintable(R.Messages.join(QLatin1Char('\n'))));
        QCOMPARE(Value(QStringLiteral("SELECT COUNT(*), SUM(\"qty\") FROM \"Items\"")), QStringLiteral("100|5050"));
        QCOMPARE(Value(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name = 'ix_Items'")), QStringLiteral("1"));
        // The copy that could not be filled is gone; a table that was there before stays.
        QCOMPARE(Value(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name = 'Items_TMP'")),
                 Failure == QLatin1String("copy") ? QStringLiteral("0") : QStringLiteral("1"));
        QCOMPARE(Wanted.Items()->GetName(), QStringLiteral("Items"));
        QCOMPARE(Wanted.OldItems()->GenerationState, quint8(0));
    }

    void RebuildHooks_data()
    {
        QTest::addColumn<QString>("LeftOut");
        QTest::addColumn<bool>("Done");
        QTest::newRow("a column the server fills") << "quantity" << true;
        QTest::newRow("a required column") << "code" << false;
    }
    // A driver chooses the columns a rebuild copies and adds to its undo step, and keeps the
    // base's safety: when the copy cannot be filled the old table keeps its rows.
    void RebuildHooks()
    {
        QFETCH(QString, LeftOut);
        QFETCH(bool, Done);
        QTemporaryDir Folder;
        OpenSQLite(Folder.path());
        MakeItemsTable(QStringLiteral("sqlite3"));
        auto Hooked = std::make_unique<TLeavingOutRestructure>(FConnection.get(), LeftOut);
        TLeavingOutRestructure &R = *Hooked;
        FConnection->Restructure = std::move(Hooked);
        TItemsModels Wanted(*this);
        Wanted.Note();
        TExecutedStatements Executed(R);
        QCOMPARE(R.RebuildTable(Wanted.Items(), Wanted.OldItems()), Done);
        // The copy statement, run or failed.
        QStringList Copies = (Executed.List + Executed.Errors).filter(QStringLiteral("INSERT INTO"));
        Copies.removeIf([](const QString &Text) { return Text.startsWith(QLatin1String("Rebuilding table")); });
        QCOMPARE(Copies.size(), 1);
        QVERIFY2(!Copies[0].contains(QLatin1Char('"') + LeftOut + QLatin1Char('"')), qPrintable(Copies[0]));
        QCOMPARE(R.Undone, Done ? 0 : 1);
        if (Done) {
            QCOMPARE(Value(QStringLiteral("SELECT COUNT(*), COUNT(\"quantity\"), COUNT(\"code\") FROM \"Items\"")),
                     QStringLiteral("100|0|100"));
        } else {
            QCOMPARE(Value(QStringLiteral("SELECT COUNT(*), SUM(\"qty\") FROM \"Items\"")), QStringLiteral("100|5050"));
            QCOMPARE(Value(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name = 'Items_TMP'")), QStringLiteral("0"));
            QCOMPARE(Value(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name = 'ix_Items'")), QStringLiteral("1"));
        }
    }

    void RebuildScriptOfSystemsNotHere_data()
    {
        QTest::addColumn<QString>("DriverId");
        QTest::addColumn<QString>("DBID");
        QTest::addColumn<QString>("NewName");
        // A table of these two keeps its name only where the driver renames it.
        QTest::newRow("SQL Server") << "mssqlserver" << "mssqlserver2017" << "Stock";
        QTest::newRow("Oracle") << "oracle" << "oracle10" << "Items";
        QTest::newRow("MS Access") << "msaccess2007" << "msaccess2007" << "Stock";
    }
    // Systems that cannot run here: the rebuild statements compared with reviewed texts.
    void RebuildScriptOfSystemsNotHere()
    {
        QFETCH(QString, DriverId);
        QFETCH(QString, DBID);
        QFETCH(QString, NewName);
        SetAppFolder(qEnvironmentVariable("CORVANTHE_BUILD_DIR") + u'/');
        FConnection = CreateDBConnection(DriverId);
        FConnection->SetDBID(DBID);
        Restructure().ScriptMode = true;
        MakeItemsModel(DBID, QStringLiteral("Items"));
        // What hangs on the table besides its key and index: a comment, a trigger (where the
        // system has them) and the key of another table that points at it.
        TQVREntity *Items = FItems->FindEntity(QStringLiteral("Items"));
        Items->Comment = QStringLiteral("Stock on hand");
        Name(static_cast<TQVRTrigger *>(Items->AddChild(&TQVRTrigger::ClassInfo, true)), QStringLiteral("trg_Items"));
        const QString Int = Items->GetAttribute(0)->DataType->DataType;
        TQVREntity *Lines = TModelFixture::AddEntity(*FItems, QStringLiteral("Lines"));
        TModelFixture::AddColumn(Lines, QStringLiteral("id"), Int)->SetPrimaryKey(true);
        TQVRAttribute *Item = TModelFixture::AddColumn(Lines, QStringLiteral("item"), Int);
        TModelFixture::Relate(*FItems, Items, Items->GetAttribute(0), Lines, Item);
        TItemsModels Wanted(*this);
        for (TQVRDataDictionary *Model : {Wanted.Old.get(), Wanted.New.get()})
            Name(static_cast<TQVRConstraint *>(Model->FindEntity(QStringLiteral("Lines"))->GetForeignKeyConstraints()->Items(0)),
                 QStringLiteral("fk_Lines_Items"));
        Wanted.Note();
        Wanted.Items()->SetName(NewName);
        for (TQVREntity *Table : {Wanted.OldItems(), Wanted.Items()})
            Table->GetTrigger(0)->Code =
                (DBID == QLatin1String("oracle10")
                     ? QStringLiteral("CREATE TRIGGER \"trg_Items\" BEFORE INSERT ON \"%1\" FOR EACH ROW BEGIN NULL; END;")
                     : QStringLiteral("CREATE TRIGGER [trg_Items] ON [%1] AFTER INSERT AS SET NOCOUNT ON"))
                    .arg(Table->GetName());
        QVERIFY(Restructure().RebuildTable(Wanted.Items(), Wanted.OldItems()));
        QFile File(qEnvironmentVariable("CORVANTHE_SOURCE_DIR") + QStringLiteral("/tests/dbaccess/golden/rebuild_") + DBID
                   + QStringLiteral(".sql"));
        QVERIFY2(File.open(QIODevice::ReadOnly), qPrintable(File.fileName()));
        const QString Text = Statements(Restructure().Script).join(QStringLiteral("\n")).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        if (qEnvironmentVariableIsSet("CORVANTHE_WRITE_GOLDEN")) {
            QFile Out(File.fileName());
            QVERIFY(Out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            Out.write(Text.toUtf8() + '\n');
        }
        QCOMPARE(Text, QString::fromUtf8(File.readAll()).trimmed());
    }

    // What another client changes on the table once the model was read, with the system's own
    // client: the rebuild refuses, naming it, and the system's own dump is as it was.
    void RebuildRefusesWhatChangedSinceRead_data()
    {
        QTest::addColumn<QString>("DriverId");
        QTest::addColumn<QString>("Change");
        QTest::addColumn<QString>("Named");
        QTest::addColumn<QString>("Setup");
        const QString column = QStringLiteral("ALTER TABLE t ADD extra INTEGER;\nUPDATE t SET extra = id * 10;\n");
        const QString index = QStringLiteral("CREATE INDEX ix_t_v ON t (v);\n");
        for (const char *driver : {"sqlite", "postgresql", "mysql", "interbase"}) {
            // Firebird's client takes the rows for done only at a commit.
            const QString commit = qstrcmp(driver, "interbase") == 0 ? QStringLiteral("COMMIT;\n") : QString();
            const bool upper = qstrcmp(driver, "interbase") == 0;
            QTest::addRow("%s: a column with values", driver)
                << driver << column + commit << (upper ? "column \"EXTRA\": only in the database" : "column \"extra\": only in the database") << QString();
            QTest::addRow("%s: an index", driver)
                << driver << index + commit << (upper ? "index \"IX_T_V\": only in the database" : "index \"ix_t_v\": only in the database") << QString();
            // What another client took away is as much a change as what it added: the rebuild
            // would put it back. SQLite cannot drop a default in place.
            if (qstrcmp(driver, "sqlite") != 0)
                QTest::addRow("%s: a default removed", driver)
                    << driver << "ALTER TABLE t ALTER COLUMN v DROP DEFAULT;\n" + commit
                    << (upper ? "column \"V\": default" : "column \"v\": default") << QString();
            // The copy is made from the model: a key another client gave the table would be lost.
            // SQLite cannot add a key in place; Firebird adds one only while no other attachment
            // has used either table, and the test's own has read them.
            if (qstrcmp(driver, "sqlite") != 0 && !upper)
                QTest::addRow("%s: a foreign key", driver)
                    << driver << "INSERT INTO p (id) VALUES (1);\nINSERT INTO p (id) VALUES (2);\n"
                                 "ALTER TABLE t ADD CONSTRAINT fk_t_p FOREIGN KEY (id) REFERENCES p (id);\n"
                              + commit
                    << (upper ? "foreign key \"FK_T_P\": only in the database" : "foreign key \"fk_t_p\": only in the database")
                    << "CREATE TABLE p (id INTEGER NOT NULL PRIMARY KEY)";
        }
        QTest::newRow("postgresql: a column comment removed")
            << "postgresql" << "COMMENT ON COLUMN t.v IS NULL;\n" << "column \"v\": comment \"before\" != \"\""
            << "COMMENT ON COLUMN t.v IS 'before'";
        QTest::newRow("mariadb: a table comment removed")
            << "mysql" << "ALTER TABLE t COMMENT = '';\n" << "comment \"before\" != \"\"" << "ALTER TABLE t COMMENT = 'before'";
        QTest::newRow("firebird: a column comment removed")
            << "interbase" << "COMMENT ON COLUMN t.v IS NULL;\nCOMMIT;\n" << "column \"V\": comment \"before\" != \"\""
            << "COMMENT ON COLUMN t.v IS 'before'";
        const char *pg = "postgresql";
        // The rebuild drops and makes again the keys of other tables that point at the table, as
        // the model has them: one the model lacks would be lost.
        QTest::newRow("postgresql: another table's foreign key")
            << pg << "CREATE TABLE o (id INTEGER PRIMARY KEY, t_id INTEGER CONSTRAINT fk_o_t REFERENCES t (id));\n"
            << "o\" foreign key \"fk_o_t\": only in the database" << QString();
        QTest::newRow("postgresql: a grant") << pg << "GRANT SELECT ON t TO PUBLIC;\n" << "table script" << QString();
        QTest::newRow("postgresql: a comment") << pg << "COMMENT ON TABLE t IS 'later';\n" << "comment \"\" != \"later\"" << QString();
        QTest::newRow("postgresql: a trigger")
            << pg
            << "CREATE FUNCTION t_stamp() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN RETURN NEW; END$$;\n"
               "CREATE TRIGGER t_stamp BEFORE INSERT ON t FOR EACH ROW EXECUTE FUNCTION t_stamp();\n"
            << "trigger \"t_stamp\": only in the database" << QString();
        QTest::newRow("postgresql: row level security with a policy")
            << pg
            << "ALTER TABLE t ENABLE ROW LEVEL SECURITY;\nALTER TABLE t FORCE ROW LEVEL SECURITY;\n"
               "CREATE POLICY p_t ON t USING (id > 0);\n"
            << "FORCE ROW LEVEL SECURITY" << QString();
    }
    void RebuildRefusesWhatChangedSinceRead()
    {
        QFETCH(QString, DriverId);
        QFETCH(QString, Change);
        QFETCH(QString, Named);
        QFETCH(QString, Setup);
        RefusesWhatChanged(DriverId, Change, Named, Setup, QString());
    }

    // The same, where the other client changes the table after the rebuild's check and before
    // the rebuild holds it: the check made again once the table is held refuses. Gap is a text of
    // the rebuild's log that comes in between.
    void RebuildRefusesWhatChangedBeforeItHoldsTheTable_data()
    {
        QTest::addColumn<QString>("DriverId");
        QTest::addColumn<QString>("Change");
        QTest::addColumn<QString>("Named");
        QTest::addColumn<QString>("Gap");
        QTest::newRow("postgresql: a column with values")
            << "postgresql" << "ALTER TABLE t ADD extra INTEGER;\nUPDATE t SET extra = id * 10;\n"
            << "column \"extra\": only in the database" << "SQL executed: \r\nDO $$";
        QTest::newRow("postgresql: a grant") << "postgresql" << "GRANT SELECT ON t TO PUBLIC;\n" << "table script"
                                             << "SQL executed: \r\nDO $$";
        QTest::newRow("postgresql: another table's foreign key")
            << "postgresql" << "CREATE TABLE o (id INTEGER PRIMARY KEY, t_id INTEGER CONSTRAINT fk_o_t REFERENCES t (id));\n"
            << "o\" foreign key \"fk_o_t\": only in the database" << "SQL executed: \r\nDO $$";
        // Firebird's client commits what it changes only when told. Its rebuild's transaction
        // compares the catalogue with what the check found; the change comes while the rebuild
        // gathers its statements, before the copy is made.
        const QString changedSinceRead = QStringLiteral("another client changed table \"T\"");
        QTest::newRow("firebird: a column with values")
            << "interbase" << "ALTER TABLE t ADD extra INTEGER;\nCOMMIT;\nUPDATE t SET extra = id * 10;\nCOMMIT;\n"
            << changedSinceRead << "Table \"T\" dropped.";
        QTest::newRow("firebird: an index")
            << "interbase" << "CREATE INDEX ix_t_v ON t (v);\nCOMMIT;\n" << changedSinceRead << "Table \"T\" dropped.";
        QTest::newRow("firebird: a column comment")
            << "interbase" << "COMMENT ON COLUMN t.v IS 'later';\nCOMMIT;\n" << changedSinceRead << "Table \"T\" dropped.";
        QTest::newRow("firebird: a default")
            << "interbase" << "ALTER TABLE t ALTER COLUMN v SET DEFAULT 'y';\nCOMMIT;\n" << changedSinceRead << "Table \"T\" dropped.";
    }
    void RebuildRefusesWhatChangedBeforeItHoldsTheTable()
    {
        QFETCH(QString, DriverId);
        QFETCH(QString, Change);
        QFETCH(QString, Named);
        QFETCH(QString, Gap);
        RefusesWhatChanged(DriverId, Change, Named, QString(), Gap);
    }

    // Another session holds the table and does not let go: the rebuild gives up after its
    // bound, and the system's own dump is as it was.
    void RebuildWaitsBrieflyForAHeldTable_data()
    {
        QTest::addColumn<QString>("DriverId");
        QTest::addColumn<QString>("Hold");
        QTest::addColumn<QString>("Named");
        const QString held = QStringLiteral("Another session held the table longer than the rebuild waits for it (at most 2 s, or the session's own shorter wait)");
        QTest::newRow("postgresql") << "postgresql" << "LOCK TABLE t IN ACCESS SHARE MODE" << held;
        // A transaction that has read the table holds it until it ends.
        QTest::newRow("mariadb") << "mysql" << "SELECT * FROM t" << held;
        QTest::newRow("firebird") << "interbase" << "UPDATE t SET v = v WHERE id = 1"
                                  << "did not let go of it within 2 seconds";
        // SQLite waits as long as the connection waits for a busy database.
        QTest::newRow("sqlite") << "sqlite" << "INSERT INTO t (id, v) VALUES (3, 'c')"
                                << "another connection kept the database busy";
    }
    void RebuildWaitsBrieflyForAHeldTable()
    {
        QFETCH(QString, DriverId);
        QFETCH(QString, Hold);
        QFETCH(QString, Named);
        FRESH_DATABASE(Database, DriverId);
        FConnection = Database.Connect();
        TReadTable T(Database.DBID());
        ReadTable(T, DriverId, QString());
        if (QTest::currentTestFailed())
            return;
        const TSystemTools Tools(Database);
        const TToolResult Before = Tools.Dump(true);
        QVERIFY2(Before.Ok, qPrintable(Before.Error));

        std::unique_ptr<TDBConnection> Holder = Database.Connect();
        Holder->StartTransaction();
        Holder->ExecSQL(Hold);
        TDBRestructure &R = Restructure();
        R.OldModel = &T.Old;
        R.NewModel = &T.New;
        const int Bound = std::exchange(R.RebuildLockWait, 2);
        const auto Unset = qScopeGuard([&R, Bound] {
            R.OldModel = R.NewModel = nullptr;
            R.RebuildLockWait = Bound;
        });
        R.StripTerminator = true;
        QElapsedTimer Waited;
        Waited.start();
        QVERIFY(!R.RebuildTable(T.NewTable, T.OldTable));
        QVERIFY2(Waited.elapsed() < 15000, qPrintable(QString::number(Waited.elapsed())));
        const QString Last = R.Messages.isEmpty() ? QString() : R.Messages.last();
        QVERIFY2(Last.contains(Named), qPrintable(Last));
        Holder->Rollback();
        const TToolResult After = Tools.Dump(true);
        QVERIFY2(After.Ok, qPrintable(After.Error));
        QCOMPARE(Tools.Normalized(After.Out), Tools.Normalized(Before.Out));
    }

    void RebuildOnEverySystem_data()
    {
        QTest::addColumn<QString>("DriverId");
        QTest::addColumn<QString>("DBID");
        QTest::newRow("local engine") << "dbisam4" << "evalrepository";
        QTest::newRow("sqlite") << "sqlite" << "sqlite3";
        QTest::newRow("postgresql") << "postgresql" << "postgresql9";
        QTest::newRow("mariadb") << "mysql" << "mysql5";
        QTest::newRow("firebird") << "interbase" << "firebird25";
    }
    // The shipped definitions' temporary-table and copy statements on the real systems.
    void RebuildOnEverySystem()
    {
        QFETCH(QString, DriverId);
        QFETCH(QString, DBID);
        QTemporaryDir Folder;
        SetAppFolder(qEnvironmentVariable("CORVANTHE_BUILD_DIR") + u'/');
        MAKE_TEST_CONNECTION(DriverId, Folder.path());
        FConnection = std::move(connection);
        const QString Table = QStringLiteral("Items") + QString::number(QRandomGenerator::global()->bounded(10000, 99999));
        // Firebird cannot rename a table: there the table is rebuilt under a new name.
        const bool Renamed = DriverId == QLatin1String("interbase");
        const QString NewTable = Renamed ? Table + QStringLiteral("_2") : Table;
        struct TDrop
        {
            TestDBRestructure &Test;
            QStringList Tables;
            ~TDrop()
            {
                for (const QString &T : Tables)
                    try {
                        Test.FConnection->ExecSQL(QStringLiteral("DROP TABLE ") + Test.Q(T));
                    } catch (const EQVRException &) {
                    }
            }
        } Drop{*this, {Table, Table + QStringLiteral("_TMP"), NewTable}};
        MakeItemsTable(DBID, Table);
        if (QTest::currentTestFailed())
            return;

        TItemsModels Wanted(*this);
        Wanted.Note();
        Wanted.Items()->SetName(NewTable);
        TExecutedStatements Executed(Restructure());
        QVERIFY2(Restructure().RebuildTable(Wanted.Items(), Wanted.OldItems()), qPrintable(Restructure().Messages.join(u'\n')));
        QVERIFY2(Executed.Errors.isEmpty(), qPrintable(Executed.Errors.join(QLatin1Char('\n'))));

        QCOMPARE(Value(QStringLiteral("SELECT COUNT(*), SUM(%1), COUNT(%2) FROM %3")
                           .arg(Q(QStringLiteral("quantity")), Q(QStringLiteral("note")), Q(NewTable))),
                 QStringLiteral("100|5050|0"));
        QCOMPARE(Value(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = 42").arg(Q(QStringLiteral("code")), Q(NewTable), Q(QStringLiteral("id")))),
                 QStringLiteral("c42"));
        const QString Insert = QStringLiteral("INSERT INTO %1 (%2, %3) VALUES (%4)").arg(Q(NewTable), Q(QStringLiteral("id")), Q(QStringLiteral("code")));
        QVERIFY_THROWS_EXCEPTION(EQVRException, FConnection->ExecSQL(Insert.arg(QStringLiteral("101, 'c1'")))); // unique index
        QVERIFY_THROWS_EXCEPTION(EQVRException, FConnection->ExecSQL(Insert.arg(QStringLiteral("1, 'x'")))); // primary key
        for (const QString &Gone : {Table + QStringLiteral("_TMP"), NewTable == Table ? QString() : Table})
            if (!Gone.isEmpty())
                QVERIFY_THROWS_EXCEPTION(EQVRException, Value(QStringLiteral("SELECT COUNT(*) FROM ") + Q(Gone)));
    }

    // ---- what hangs on a rebuilt table, on every engine ------------------------------------

    void RebuildKeepsWhatHangsOnTheTable_data()
    {
        QTest::addColumn<QString>("driverId");
        QTest::addColumn<bool>("newName");
        QTest::addColumn<bool>("throughText");
        QTest::addColumn<QString>("failure");
        for (const TTestEngine &Engine : TestEngines()) {
            const QString Id = Engine.DriverId;
            const auto Row = [&Id](const char *Case) -> QTestData & { return QTest::addRow("%s: %s", qPrintable(Id), Case); };
            // Firebird cannot rename a table, so it rebuilds one under a new name only.
            const bool InPlace = Id != QLatin1String("interbase");
            if (InPlace) {
                Row("in place") << Id << false << false << QString();
                Row("in place, model through its text") << Id << false << true << QString();
            }
            Row("new name") << Id << true << false << QString();
            Row("new name, model through its text") << Id << true << true << QString();
            Row("copy fails") << Id << !InPlace << false << "copy";
            if (!IsLocalEngine(Id))
                Row("a key the rows break") << Id << !InPlace << false << "key";
            // A view keeps these two from dropping the table under it.
            if (Id == QLatin1String("postgresql") || Id == QLatin1String("interbase"))
                Row("a view holds the table") << Id << !InPlace << false << "view";
        }
    }
    // The table "item" with a primary key, a unique key, a check, an index, a foreign key to
    // "owner" that sets itself to NULL when its owner goes, one to "item" itself, a key of
    // "part" pointing at it that deletes with it, a trigger, comments and a column the server
    // computes, wherever the system has them, is rebuilt from the model read from the database
    // (or that model after its text), in place or under a new name, after the same rebuild was
    // written as a script: the database reads back as the model wanted, the rows are kept (the
    // trigger did not touch them on the way), the trigger fires, the computed column computes
    // and every key refuses and acts as it did. A rebuild that
    // fails says so, with the statement that failed and the state the table is in: before the
    // old table is gone it leaves that table as it was, with all of it.
    void RebuildKeepsWhatHangsOnTheTable()
    {
        QFETCH(QString, driverId);
        QFETCH(bool, newName);
        QFETCH(bool, throughText);
        QFETCH(QString, failure);
        FRESH_DATABASE(database, driverId);
        const auto Disconnect = qScopeGuard([this] { FConnection.reset(); });
        MakeStockTables(database, failure == QLatin1String("view"));
        if (QTest::currentTestFailed())
            return;
        QStringList Errors;
        std::unique_ptr<TQVRDataDictionary> Before = ReadDatabase(database.DBID(), Errors);
        std::unique_ptr<TQVRDataDictionary> Wanted = ReadDatabase(database.DBID(), Errors);
        QCOMPARE(Errors, QStringList());
        TQVREntity *OldItem = StockTable(*Before);
        TQVREntity *Item = StockTable(*Wanted);
        QVERIFY(OldItem && Item);
        QCOMPARE(Item->Triggers->Count(), IsLocalEngine(driverId) ? 0 : 1);
        if (newName)
            RenameStockTable(Item, driverId);
        const QString Table = Item->GetName();
        if (failure == QLatin1String("copy")) {
            // A required column the old rows have no value for.
            TQVRAttribute *Required = TModelFixture::AddColumn(Item, QStringLiteral("shelf"), QStringLiteral("VARCHAR"),
                                                               QStringLiteral("10"));
            Required->SetNotNull(true);
            Item->Attributes->Move(Item->Attributes->IndexOf(Required), 1);
        } else if (failure == QLatin1String("key")) {
            // A unique key that the two rows' notes break, which the servers make once the old
            // table is gone.
            TQVRConstraint *Unique = Item->AddConstraint(ctUnique, clTableConstraint);
            Name(Unique, QStringLiteral("uq_item_note"));
            Unique->AttributeIDs.AddAttribute(static_cast<TQVRAttribute *>(Item->Attributes->FindByName(QStringLiteral("note"))));
        }
        // The rebuild's own model: the one read, or the same after its text.
        std::unique_ptr<TQVRDataDictionary> Text;
        TQVRDataDictionary *Source = Wanted.get();
        if (throughText) {
            Text = std::make_unique<TQVRDataDictionary>(database.DBID());
            Text->LoadModelFromXML(Wanted->SaveModelToXML());
            Source = Text.get();
            Item = dynamic_cast<TQVREntity *>(Source->FindByID(Item->ID));
            QVERIFY(Item);
        }

        TDBRestructure &R = Restructure();
        R.OldModel = Before.get();
        R.NewModel = Source;
        R.StripTerminator = true;
        {
            // A script of the rebuild changes nothing, and leaves nothing behind for the run;
            // PostgreSQL refuses the script too where it refuses the rebuild beforehand.
            R.ScriptMode = true;
            const bool Refused = failure == QLatin1String("view") && driverId == QLatin1String("postgresql");
            QCOMPARE(R.RebuildTable(Item, OldItem), !Refused);
            QCOMPARE(R.Script.isEmpty(), Refused);
            R.Script.clear();
            R.ScriptMode = false;
        }
        {
            TRestructureErrors Logged(R);
            const bool Done = R.RebuildTable(Item, OldItem);
            const QString Log = Logged.Errors.join(u'\n');
            if (failure.isEmpty()) {
                QVERIFY2(Done && Logged.Errors.isEmpty(), qPrintable(Log));
            } else {
                QVERIFY(!Done);
                const QString Last = Logged.Errors.value(Logged.Errors.size() - 1);
                QVERIFY2(Last.contains(QStringLiteral(" stopped: ") + FailureText(driverId, failure)), qPrintable(Log));
                // Firebird and PostgreSQL are asked before anything is touched (Firebird would
                // refuse the drop only at its commit, and makes the key only once the old table is
                // gone), and MariaDB, whose DDL commits itself, before a key the rows break: no
                // statement failed there.
                const bool KeyCheckedFirst =
                    failure == QLatin1String("key")
                    && (driverId == QLatin1String("mysql") || driverId == QLatin1String("interbase"));
                if (failure != QLatin1String("view") && !KeyCheckedFirst)
                    QVERIFY2(Last.contains(QStringLiteral("\r\nThe statement that failed:\r\n")), qPrintable(Log));
            }
        }
        R.OldModel = R.NewModel = nullptr;

        std::unique_ptr<TQVRDataDictionary> Again = ReadDatabase(database.DBID(), Errors);
        QCOMPARE(Errors, QStringList());
        const bool Kept = !failure.isEmpty() && !FailureText(driverId, failure).contains(QLatin1String("The old table is gone."));
        if (failure != QLatin1String("key") || Kept)
            COMPARE_MODELS(failure.isEmpty() ? *Wanted : *Before, *Again, TModelCompareOptions());
        CheckStockRows(Kept ? OldItem->GetName() : Table, driverId);
    }

    void RenamedViewIsMadeUnderItsNewName_data()
    {
        // The systems whose catalogue keeps a view's name inside its text.
        AddTestEngineRows([](const TTestEngine &Engine) {
            return Engine.DriverId == QLatin1String("sqlite") || Engine.DriverId == QLatin1String("mysql");
        });
    }
    // A view read from the database and renamed in the model is made under its new name.
    void RenamedViewIsMadeUnderItsNewName()
    {
        QFETCH(QString, driverId);
        FRESH_DATABASE(database, driverId);
        const auto Disconnect = qScopeGuard([this] { FConnection.reset(); });
        FConnection = database.Connect();
        FConnection->ExecSQL(QStringLiteral("CREATE TABLE t (a INTEGER)"));
        FConnection->ExecSQL(QStringLiteral("CREATE VIEW v_old AS SELECT a FROM t"));
        QStringList Errors;
        std::unique_ptr<TQVRDataDictionary> Model = ReadDatabase(database.DBID(), Errors);
        QCOMPARE(Errors, QStringList());
        TQVRNamedObjectsList Views;
        Model->GetViews(Views);
        QCOMPARE(Views.Count(), 1);
        auto *View = static_cast<TQVRView *>(Views.Items(0));
        View->SetName(QStringLiteral("v_new"));
        TDBRestructure &R = Restructure();
        R.StripTerminator = true;
        TRestructureErrors Logged(R);
        R.AddObject(View);
        QCOMPARE(Logged.Errors, QStringList());
        QCOMPARE(Value(QStringLiteral("SELECT COUNT(*) FROM v_new")), QStringLiteral("0"));
    }

    void SQLiteAddsAForeignKeyByRebuildingItsTable_data()
    {
        QTest::addColumn<bool>("oldModel");
        QTest::newRow("the table as the database has it") << true;
        QTest::newRow("no old model to tell it") << false;
    }
    // SQLite can give an existing table a foreign key only by making the table again with it.
    void SQLiteAddsAForeignKeyByRebuildingItsTable()
    {
        QFETCH(bool, oldModel);
        FRESH_DATABASE(database, "sqlite");
        const auto Disconnect = qScopeGuard([this] { FConnection.reset(); });
        FConnection = database.Connect();
        for (const char *Statement : {"CREATE TABLE parent (id INTEGER NOT NULL, CONSTRAINT pk_parent PRIMARY KEY (id))",
                                      "CREATE TABLE child (id INTEGER NOT NULL, parent_id INTEGER, CONSTRAINT pk_child PRIMARY KEY (id))",
                                      "INSERT INTO parent (id) VALUES (1)", "INSERT INTO child (id, parent_id) VALUES (1, 1)"})
            FConnection->ExecSQL(QString::fromLatin1(Statement));
        QStringList Errors;
        std::unique_ptr<TQVRDataDictionary> Before = ReadDatabase(database.DBID(), Errors);
        std::unique_ptr<TQVRDataDictionary> Wanted = ReadDatabase(database.DBID(), Errors);
        QCOMPARE(Errors, QStringList());
        TQVREntity *Parent = Wanted->FindEntity(QStringLiteral("parent"));
        TQVREntity *Child = Wanted->FindEntity(QStringLiteral("child"));
        QVERIFY(Parent && Child);
        TQVRRelationship *Key = TModelFixture::Relate(*Wanted, Parent, Parent->GetAttribute(0), Child, Child->GetAttribute(1));
        Name(Key->FKConstraint.get(), QStringLiteral("fk_child_parent"));
        TDBRestructure &R = Restructure();
        R.OldModel = oldModel ? Before.get() : nullptr;
        R.NewModel = Wanted.get();
        R.StripTerminator = true;
        {
            TRestructureErrors Logged(R);
            R.AddObject(Key->FKConstraint.get());
            if (oldModel) {
                QCOMPARE(Logged.Errors, QStringList());
            } else {
                QCOMPARE(Logged.Errors.size(), 1);
                QVERIFY2(Logged.Errors[0].contains(QStringLiteral("SQLite adds a foreign key to an existing table only by "
                                                                   "rebuilding the table")),
                         qPrintable(Logged.Errors[0]));
            }
        }
        R.OldModel = R.NewModel = nullptr;
        QCOMPARE(Key->FKConstraint->GenerationState, quint8(oldModel ? 2 : 0));
        QCOMPARE(Value(QStringLiteral("SELECT COUNT(*) FROM pragma_foreign_key_list('child')")),
                 oldModel ? QStringLiteral("1") : QStringLiteral("0"));
        QCOMPARE(Value(QStringLiteral("SELECT COUNT(*), MAX(parent_id) FROM child")), QStringLiteral("1|1"));
        if (oldModel) {
            FConnection->ExecSQL(QStringLiteral("PRAGMA foreign_keys = ON"));
            QVERIFY_THROWS_EXCEPTION(EQVRException,
                                     FConnection->ExecSQL(QStringLiteral("INSERT INTO child (id, parent_id) VALUES (2, 99)")));
        }
    }

private:
    // The local engine has no triggers nor foreign keys, and reads a table's columns, keys and
    // indexes only: a unique key is a unique index there, and a check or a default would not
    // be in the model it rebuilds from.
    static bool IsLocalEngine(const QString &DriverId) { return DriverId == QLatin1String("dbisam4"); }

    // The reason and the state the last message of a failed rebuild of the stock table gives.
    static QString FailureText(const QString &DriverId, const QString &Failure)
    {
        const bool SQLite = DriverId == QLatin1String("sqlite");
        // SQLite writes the key into the copy, and takes the whole rebuild back, as PostgreSQL does.
        const bool PostgreSQL = DriverId == QLatin1String("postgresql");
        const QString Kept = SQLite || PostgreSQL ? QStringLiteral("What the rebuild did is undone: the table is as it was.")
                                                  : QStringLiteral("The table keeps its rows.");
        if (Failure == QLatin1String("copy") || (Failure == QLatin1String("key") && SQLite))
            return QStringLiteral("the rows could not be copied. ") + Kept;
        if (Failure == QLatin1String("key") && PostgreSQL)
            return QStringLiteral("constraint \"item.uq_item_note\" could not be made again. ") + Kept;
        if (Failure == QLatin1String("view") && PostgreSQL)
            return QStringLiteral("Table \"item\" is used by view public.item_codes, which the rebuild would break. Change "
                                  "it with the database's own tools. The table is unchanged.");
        if (Failure == QLatin1String("key") && DriverId == QLatin1String("mysql"))
            return QStringLiteral("Table \"item\" has rows that break unique key \"uq_item_note\", which the rebuild makes once "
                                  "the old table is gone. The table is unchanged.");
        if (Failure == QLatin1String("key") && DriverId == QLatin1String("interbase"))
            return QStringLiteral("its rows break unique constraint \"ITEM2.uq_item_note\", which would be made only once the "
                                  "old table is gone. The table is unchanged.");
        if (Failure == QLatin1String("key"))
            return QStringLiteral("constraint \"item.uq_item_note\" could not be made again. The old table is gone.");
        if (DriverId == QLatin1String("interbase"))
            return QStringLiteral("the old table is in use by view \"ITEM_CODES\", so it cannot be dropped. The table is unchanged.");
        return QStringLiteral("the old table could not be dropped. ") + Kept;
    }

    // The tables of the rebuild tests, made with the system's own SQL on a connection of the
    // test (FConnection): owner, item and part (see RebuildKeepsWhatHangsOnTheTable), two rows
    // of item made before its trigger, and with DependentView a view that reads item.
    void MakeStockTables(const TFreshDatabase &Database, bool DependentView)
    {
        const QString Id = Database.DriverId();
        FConnection = Database.Connect();
        const bool Keys = !IsLocalEngine(Id);
        QStringList Statements;
        if (Keys)
            // A key that counts by itself, which MySQL lets go only once the column stops counting.
            Statements << QStringLiteral("CREATE TABLE owner (id INTEGER NOT NULL, name VARCHAR(20), CONSTRAINT pk_owner PRIMARY KEY (id))")
                       << QStringLiteral("CREATE TABLE item (id INTEGER NOT NULL%1, code VARCHAR(20) NOT NULL, qty INTEGER DEFAULT 0, "
                                         "owner_id INTEGER, note VARCHAR(40), parent_id INTEGER, %2, CONSTRAINT pk_item PRIMARY KEY (id), "
                                         "CONSTRAINT uq_item_code UNIQUE (code), CONSTRAINT ck_item_qty CHECK (qty >= 0), "
                                         "CONSTRAINT fk_item_owner FOREIGN KEY (owner_id) REFERENCES owner (id) ON DELETE SET NULL, "
                                         "CONSTRAINT fk_item_parent FOREIGN KEY (parent_id) REFERENCES item (id))")
                              .arg(Id == QLatin1String("mysql") ? QStringLiteral(" AUTO_INCREMENT") : QString(), ComputedColumn(Id));
        else
            Statements << QStringLiteral("CREATE TABLE item (id INTEGER NOT NULL, code VARCHAR(20) NOT NULL, qty INTEGER, "
                                         "owner_id INTEGER, note VARCHAR(40), CONSTRAINT pk_item PRIMARY KEY (id))")
                       << QStringLiteral("CREATE UNIQUE INDEX uq_item_code ON item (code)");
        Statements << QStringLiteral("CREATE INDEX ix_item_qty ON item (qty)");
        if (Keys)
            Statements << QStringLiteral("CREATE TABLE part (id INTEGER NOT NULL, item_id INTEGER, CONSTRAINT pk_part PRIMARY KEY (id), "
                                         "CONSTRAINT fk_part_item FOREIGN KEY (item_id) REFERENCES item (id) ON DELETE CASCADE)")
                       << QStringLiteral("INSERT INTO owner (id, name) VALUES (1, 'first')");
        Statements << QStringLiteral("INSERT INTO item (id, code, qty, owner_id, note) VALUES (1, 'a', 5, NULL, 'kept')")
                   << QStringLiteral("INSERT INTO item (id, code, qty, owner_id, note) VALUES (2, 'b', 7, %1, 'kept')")
                          .arg(Keys ? QStringLiteral("1") : QStringLiteral("NULL"));
        if (Keys)
            Statements << QStringLiteral("UPDATE item SET parent_id = 1 WHERE id = 2")
                       << QStringLiteral("INSERT INTO part (id, item_id) VALUES (10, 2)");
        if (Id == QLatin1String("sqlite")) {
            Statements << QStringLiteral("CREATE TRIGGER item_stamp\nAFTER INSERT ON item FOR EACH ROW BEGIN "
                                         "UPDATE item SET note = 'fired' WHERE id = NEW.id; END");
        } else if (Id == QLatin1String("postgresql")) {
            Statements << QStringLiteral("CREATE FUNCTION item_stamp() RETURNS trigger LANGUAGE plpgsql AS "
                                         "$$ BEGIN NEW.note := 'fired'; RETURN NEW; END $$")
                       << QStringLiteral("CREATE TRIGGER item_stamp BEFORE INSERT ON item FOR EACH ROW EXECUTE PROCEDURE item_stamp()");
        } else if (Id == QLatin1String("mysql")) {
            Statements << QStringLiteral("CREATE TRIGGER item_stamp BEFORE INSERT ON item FOR EACH ROW SET NEW.note = 'fired'");
        } else if (Id == QLatin1String("interbase")) {
            Statements << QStringLiteral("CREATE TRIGGER item_stamp FOR item BEFORE INSERT AS BEGIN NEW.note = 'fired'; END");
        }
        if (Id == QLatin1String("mysql"))
            Statements << QStringLiteral("ALTER TABLE item COMMENT = 'Stock items'")
                       << QStringLiteral("ALTER TABLE item MODIFY code VARCHAR(20) NOT NULL COMMENT 'Shelf code'");
        else if (Id != QLatin1String("sqlite"))
            Statements << QStringLiteral("COMMENT ON TABLE item IS 'Stock items'");
        if (Id == QLatin1String("postgresql") || Id == QLatin1String("interbase"))
            Statements << QStringLiteral("COMMENT ON COLUMN item.code IS 'Shelf code'");
        if (DependentView)
            Statements << QStringLiteral("CREATE VIEW item_codes AS SELECT code FROM item");
        for (const QString &Statement : std::as_const(Statements)) {
            try {
                FConnection->ExecSQL(Statement);
            } catch (const EQVRException &E) {
                QFAIL(qPrintable(Statement + QStringLiteral("\n") + E.Message()));
            }
        }
    }

    // The column of item that the server computes, in the system's own words.
    static QString ComputedColumn(const QString &DriverId)
    {
        if (DriverId == QLatin1String("interbase"))
            return QStringLiteral("total COMPUTED BY (qty * 2)");
        if (DriverId == QLatin1String("mysql"))
            return QStringLiteral("total INTEGER AS (qty * 2) PERSISTENT");
        return QStringLiteral("total INTEGER GENERATED ALWAYS AS (qty * 2) %1")
            .arg(DriverId == QLatin1String("sqlite") ? QStringLiteral("VIRTUAL") : QStringLiteral("STORED"));
    }

    // The table item of a model, in whatever schema it is.
    static TQVREntity *StockTable(const TQVRDataDictionary &Model)
    {
        for (TQVRNamedObject *O : Model)
            if (auto *Table = dynamic_cast<TQVREntity *>(O); Table && SameText(Table->GetName(), QStringLiteral("item")))
                return Table;
        return nullptr;
    }

    // The stock table under its new name. Its trigger follows it by itself; SQLite's trigger
    // also names the table in its body, which is the user's to change.
    static void RenameStockTable(TQVREntity *Item, const QString &DriverId)
    {
        Item->SetName(DriverId == QLatin1String("interbase") ? QStringLiteral("ITEM2") : QStringLiteral("item2"));
        if (DriverId == QLatin1String("sqlite"))
            Item->GetTrigger(0)->Code.replace(QStringLiteral("UPDATE item "), QStringLiteral("UPDATE item2 "));
    }

    // The rows of item as they were made; a new row shows the trigger's work, and the keys
    // pointing every way still refuse and act as they did.
    void CheckStockRows(const QString &Table, const QString &DriverId)
    {
        const QString Item = Q(Table);
        const bool Keys = !IsLocalEngine(DriverId);
        QCOMPARE(Value(QStringLiteral("SELECT COUNT(*), SUM(qty), MIN(note), MAX(note), MAX(code) FROM ") + Item),
                 QStringLiteral("2|12|kept|kept|b"));
        if (DriverId == QLatin1String("sqlite"))
            FConnection->ExecSQL(QStringLiteral("PRAGMA foreign_keys = ON"));
        if (Keys) {
            QCOMPARE(Value(QStringLiteral("SELECT owner_id, parent_id FROM %1 WHERE id = 2").arg(Item)), QStringLiteral("1|1"));
            FConnection->ExecSQL(QStringLiteral("INSERT INTO %1 (id, code, qty, parent_id) VALUES (3, 'c', 1, 1)").arg(Item));
        } else {
            FConnection->ExecSQL(QStringLiteral("INSERT INTO %1 (id, code, qty) VALUES (3, 'c', 1)").arg(Item));
        }
        QCOMPARE(Value(QStringLiteral("SELECT note FROM %1 WHERE id = 3").arg(Item)), Keys ? QStringLiteral("fired") : QString());
        // The computed column computes, for the rows kept and for a new one.
        if (Keys)
            QCOMPARE(Value(QStringLiteral("SELECT SUM(total) FROM %1").arg(Item)), QStringLiteral("26"));
        // The unique key, the check and the foreign keys every way.
        QVERIFY_THROWS_EXCEPTION(EQVRException, FConnection->ExecSQL(QStringLiteral("INSERT INTO %1 (id, code) VALUES (4, 'c')").arg(Item)));
        if (!Keys)
            return;
        for (const char *Refused : {"INSERT INTO %1 (id, code, qty) VALUES (5, 'd', -1)", "INSERT INTO %1 (id, code, owner_id) VALUES (6, 'e', 99)",
                                    "INSERT INTO %1 (id, code, parent_id) VALUES (7, 'f', 99)", "INSERT INTO part (id, item_id) VALUES (11, 99)"})
            QVERIFY_THROWS_EXCEPTION(EQVRException, FConnection->ExecSQL(QString::fromLatin1(Refused).replace(QStringLiteral("%1"), Item)));
        FConnection->ExecSQL(QStringLiteral("INSERT INTO part (id, item_id) VALUES (12, 3)"));
        FConnection->ExecSQL(QStringLiteral("DELETE FROM owner WHERE id = 1"));
        FConnection->ExecSQL(QStringLiteral("DELETE FROM %1 WHERE id = 2").arg(Item));
        QCOMPARE(Value(QStringLiteral("SELECT COUNT(*), MIN(item_id) FROM part")), QStringLiteral("1|3"));
        QCOMPARE(Value(QStringLiteral("SELECT COUNT(*), COUNT(owner_id) FROM %1").arg(Item)), QStringLiteral("2|0"));
    }

    // The whole database of FConnection read into a model; the errors logged on the way.
    std::unique_ptr<TQVRDataDictionary> ReadDatabase(const QString &DBID, QStringList &Errors)
    {
        auto Model = std::make_unique<TQVRDataDictionary>(DBID);
        TRestructureErrors Logged(*FConnection);
        FConnection->SelectedObjects.clear();
        FConnection->GetTableNames(FConnection->SelectedObjects, false);
        FConnection->RevEngDatabase(Model.get());
        Errors = Logged.Errors;
        return Model;
    }

private:
    // A connection to a new SQLite file of the folder, with the shipped definition.
    void OpenSQLite(const QString &Folder)
    {
        SetAppFolder(qEnvironmentVariable("CORVANTHE_BUILD_DIR") + u'/');
        FConnection = CreateDBConnection(QStringLiteral("sqlite"));
        QString Missing;
        QVERIFY2(FillTestParams(QStringLiteral("sqlite"), Folder, *FConnection->Params, Missing), qPrintable(Missing));
    }

    // The model of the table (id, code, qty) with a unique index on code.
    void MakeItemsModel(const QString &DBID, const QString &Table)
    {
        FTable = Table;
        const QString Int = DBID == QLatin1String("oracle10") ? QStringLiteral("NUMBER")
                            : DBID == QLatin1String("mysql5") || DBID.startsWith(QLatin1String("mssql")) ? QStringLiteral("INT")
                                                                                                         : QStringLiteral("INTEGER");
        const QString Text = DBID == QLatin1String("oracle10") ? QStringLiteral("VARCHAR2") : QStringLiteral("VARCHAR");
        FItems = std::make_unique<TQVRDataDictionary>(DBID);
        TQVREntity *Items = TModelFixture::AddEntity(*FItems, Table);
        TModelFixture::AddColumn(Items, QStringLiteral("id"), Int)->SetPrimaryKey(true);
        TQVRAttribute *Code = TModelFixture::AddColumn(Items, QStringLiteral("code"), Text, QStringLiteral("20"));
        Code->SetNotNull(true);
        TModelFixture::AddColumn(Items, QStringLiteral("qty"), Int);
        auto *Index = static_cast<TQVRIndex *>(Items->AddChild(&TQVRIndex::ClassInfo, true));
        Name(Index, QStringLiteral("ix_") + Table);
        Index->IndexType = QStringLiteral("UNIQUE");
        Index->AddColumn(Code);
    }

    // The table of MakeItemsModel with 100 rows, made through the restructure object on the connection.
    void MakeItemsTable(const QString &DBID, const QString &Table = QStringLiteral("Items"))
    {
        FConnection->SetDBID(DBID);
        FConnection->Connect();
        MakeItemsModel(DBID, Table);
        std::unique_ptr<TQVRDataDictionary> Fresh = std::make_unique<TQVRDataDictionary>(DBID);
        Fresh->LoadModelFromXML(FItems->SaveModelToXML());
        TDBRestructure &R = Restructure();
        R.StripTerminator = true;
        R.AddObject(Fresh->FindEntity(Table));
        R.AddObject(Fresh->FindEntity(Table)->GetIndex(0));
        QCOMPARE(R.Messages.filter(QStringLiteral("Error")), QStringList());
        for (int I = 1; I <= 100; ++I)
            FConnection->ExecSQL(QStringLiteral("INSERT INTO %1 (%2, %3, %4) VALUES (%5, 'c%5', %5)")
                                     .arg(Q(Table), Q(QStringLiteral("id")), Q(QStringLiteral("code")), Q(QStringLiteral("qty")))
                                     .arg(I));
        // A rebuild starts from the table as the database holds it.
        auto Read = std::make_unique<TQVRDataDictionary>(DBID);
        QString Failure;
        QVERIFY2(FConnection->RevEngTable(Read.get(), QString(), Table, Failure), qPrintable(Failure));
        FItems = std::move(Read);
    }

    // A name in the connection's DML delimiters.
    QString Q(const QString &Name) const { return FConnection->QuotedTableName(Name); }

    // The database's model and the wanted one, each read afresh from the model of MakeItemsTable.
    struct TItemsModels
    {
        explicit TItemsModels(TestDBRestructure &Test)
            : Old(std::make_unique<TQVRDataDictionary>(Test.FItems->GetDBMSID())),
              New(std::make_unique<TQVRDataDictionary>(Test.FItems->GetDBMSID())),
              R(Test.Restructure()),
              Table(Test.FTable)
        {
            Old->LoadModelFromXML(Test.FItems->SaveModelToXML());
            New->LoadModelFromXML(Test.FItems->SaveModelToXML());
            R.OldModel = Old.get();
            R.NewModel = New.get();
        }
        ~TItemsModels()
        {
            R.OldModel = nullptr;
            R.NewModel = nullptr;
        }
        TQVREntity *Items() const { return dynamic_cast<TQVREntity *>(New->FindByID(OldItems()->ID)); }
        // By its name alone: the table read from a database stands in its schema.
        TQVREntity *OldItems() const
        {
            for (TQVRNamedObject *O : *Old)
                if (auto *E = dynamic_cast<TQVREntity *>(O); E && E->GetName() == Table)
                    return E;
            return nullptr;
        }
        // A new column between id and code, and qty renamed to quantity.
        void Note()
        {
            TQVRAttribute *Note = TModelFixture::AddColumn(Items(), QStringLiteral("note"), QStringLiteral("VARCHAR"), QStringLiteral("40"));
            Items()->Attributes->Move(Items()->Attributes->IndexOf(Note), 1);
            Items()->GetAttribute(3)->SetName(QStringLiteral("quantity"));
        }
        std::unique_ptr<TQVRDataDictionary> Old;
        std::unique_ptr<TQVRDataDictionary> New;
        TDBRestructure &R;
        QString Table;
    };

    // The first row of a query, its fields joined by "|".
    QString Value(const QString &SQL)
    {
        std::unique_ptr<TDBQuery> Query = FConnection->CreateQuery();
        Query->GetSQL().append(SQL);
        Query->Open();
        QStringList Fields;
        for (int I = 0; I < Query->Fields().size(); ++I)
            Fields.append(Query->GetFieldAsString(I));
        return Fields.join(QLatin1Char('|'));
    }

    std::unique_ptr<TQVRDataDictionary> FItems;
    QString FTable;
};

QTEST_GUILESS_MAIN(TestDBRestructure)
#include "tst_dbrestructure.moc"
