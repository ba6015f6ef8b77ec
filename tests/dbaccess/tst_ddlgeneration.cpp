#include <QTest>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QTemporaryDir>

#include <QRandomGenerator>

#include "dbtestsupport.h"
#include "zAttribute.h"
#include "zDDLUtils.h"
#include "zDBQuery.h"
#include "zDataDictionary.h"
#include "zDatabaseSettings.h"
#include "zDatatype.h"
#include "zEntity.h"
#include "zIndex.h"
#include "zMiscUtils.h"
#include "zQVRException.h"
#include "zDomain.h"
#include "zRelationship.h"
#include "zSQLParser.h"
#include "zProcedure.h"
#include "zSequence.h"
#include "zTrigger.h"
#include "zView.h"

namespace {

// The code of the trigger that rejects the code 'zz' and of a procedure, in each system's own
// dialect, as a user writes it: whole statements naming their objects; empty where the system
// has none.
QString TriggerCode(const QString &DBID, const QString &Name, const QString &Table, const QString &Column, const QString &Procedure)
{
    QString Code;
    if (DBID == QLatin1String("sqlite3"))
        Code = QStringLiteral("CREATE TRIGGER %1 BEFORE INSERT ON %2 FOR EACH ROW WHEN NEW.%3 = 'zz'\n"
                              "BEGIN SELECT RAISE(ABORT, 'rejected'); END;");
    else if (DBID == QLatin1String("postgresql9"))
        Code = QStringLiteral("CREATE TRIGGER %1 BEFORE INSERT ON %2 FOR EACH ROW EXECUTE PROCEDURE %4();");
    else if (DBID == QLatin1String("mysql5"))
        Code = QStringLiteral("CREATE TRIGGER %1 BEFORE INSERT ON %2 FOR EACH ROW\n"
                              "BEGIN IF NEW.%3 = 'zz' THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'rejected'; END IF; END;");
    // Firebird raises only exceptions declared beforehand; a division by zero needs none.
    else if (DBID == QLatin1String("firebird25"))
        Code = QStringLiteral("CREATE TRIGGER %1 FOR %2 ACTIVE BEFORE INSERT POSITION 0 AS\n"
                              "BEGIN IF (NEW.%3 = 'zz') THEN NEW.%3 = 1 / 0; END;");
    else if (DBID.startsWith(QLatin1String("mssqlserver")))
        Code = QStringLiteral("CREATE TRIGGER %1 ON %2 AFTER INSERT AS\n"
                              "IF EXISTS (SELECT 1 FROM inserted WHERE %3 = 'zz') THROW 50001, 'rejected', 1;");
    else if (DBID == QLatin1String("oracle10"))
        Code = QStringLiteral("CREATE TRIGGER %1 BEFORE INSERT ON %2 FOR EACH ROW\n"
                              "BEGIN IF :NEW.%3 = 'zz' THEN RAISE_APPLICATION_ERROR(-20001, 'rejected'); END IF; END;");
    return Code.replace(QStringLiteral("%1"), Name).replace(QStringLiteral("%2"), Table).replace(QStringLiteral("%3"), Column)
        .replace(QStringLiteral("%4"), Procedure);
}

QString ProcedureCode(const QString &DBID, const QString &Name, const QString &Table)
{
    QString Code;
    if (DBID == QLatin1String("postgresql9"))
        Code = QStringLiteral("CREATE FUNCTION %1() RETURNS trigger AS $$\n"
                              "BEGIN IF NEW.\"code\" = 'zz' THEN RAISE EXCEPTION 'rejected'; END IF; RETURN NEW; END\n"
                              "$$ LANGUAGE plpgsql;");
    else if (DBID == QLatin1String("mysql5"))
        Code = QStringLiteral("CREATE PROCEDURE %1() BEGIN DELETE FROM %2 WHERE 1 = 0; END;");
    else if (DBID == QLatin1String("firebird25"))
        Code = QStringLiteral("CREATE PROCEDURE %1 AS BEGIN EXIT; END;");
    else if (DBID.startsWith(QLatin1String("mssqlserver")) || DBID.startsWith(QLatin1String("msaccess")))
        Code = QStringLiteral("CREATE PROCEDURE %1 AS DELETE FROM %2 WHERE 1 = 0;");
    else if (DBID == QLatin1String("oracle10"))
        Code = QStringLiteral("CREATE PROCEDURE %1 AS BEGIN DELETE FROM %2 WHERE 1 = 0; END;");
    return Code.replace(QStringLiteral("%1"), Name).replace(QStringLiteral("%2"), Table);
}

// The reference model: a parent table whose name has a blank and a letter beyond ASCII, a
// column named by a reserved word with a default holding a quote and a check on its value, a
// column whose name holds both quote characters, a child table with a primary key, a foreign
// key, a unique and a check constraint naming its column in double quotes, a column of a
// domain where the system has domains, a unique index, and a view, a sequence, a domain, a
// procedure and a trigger, all with blanks in their names.
struct TReferenceModel
{
    TReferenceModel(const QString &DBID, const QString &Suffix) : Model(std::make_unique<TQVRDataDictionary>(DBID))
    {
        const QString Int = DBID == QLatin1String("oracle10")                                  ? QStringLiteral("NUMBER")
                            : DBID == QLatin1String("mysql5") || DBID.startsWith(QLatin1String("mssql")) ? QStringLiteral("INT")
                                                                                                         : QStringLiteral("INTEGER");
        const QString Text = DBID == QLatin1String("oracle10") ? QStringLiteral("VARCHAR2") : QStringLiteral("VARCHAR");
        Parent = AddTable(QString::fromUtf8("Kunde Straße ") + Suffix);
        ParentID = AddColumn(Parent, QStringLiteral("id"), Int);
        ParentID->SetPrimaryKey(true);
        Select = AddColumn(Parent, QStringLiteral("select"), Text, QStringLiteral("40"));
        Select->SetNotNull(true);
        Select->SetDefaultValue(QStringLiteral("a'b"));
        Select->CheckConstraint->Value = QStringLiteral("VALUE <> 'x'");
        Quoted = AddColumn(Parent, QStringLiteral("it's \"q\""), Text, QStringLiteral("10"));
        Name(Parent->PKConstraint.get(), QStringLiteral("pk kunde ") + Suffix);

        Child = AddTable(QStringLiteral("Order Items ") + Suffix);
        ChildID = AddColumn(Child, QStringLiteral("item id"), Int);
        ChildID->SetPrimaryKey(true);
        ChildParent = AddColumn(Child, QStringLiteral("kunde"), Int);
        Code = AddColumn(Child, QStringLiteral("code"), Text, QStringLiteral("20"));
        Quantity = AddColumn(Child, QStringLiteral("qty"), Int);
        Name(Child->PKConstraint.get(), QStringLiteral("pk items ") + Suffix);
        auto *R = static_cast<TQVRRelationship *>(Model->AddObject(&TQVRRelationship::ClassInfo, true));
        R->SetParentObjectID(Parent->ID);
        R->SetChildObjectID(Child->ID);
        R->AddPair(ParentID->ID, ChildParent->ID);
        R->DeleteRule = riaCascade;
        Name(R->FKConstraint.get(), QStringLiteral("fk items ") + Suffix);
        R->FKConstraint->Selected = true;
        TQVRConstraint *Check = Child->AddConstraint(ctCheck, clTableConstraint);
        Check->Value = QStringLiteral("\"qty\" > 0");
        Name(Check, QStringLiteral("ck qty ") + Suffix);
        Check->Selected = true;
        TQVRConstraint *Unique = Child->AddConstraint(ctUnique, clTableConstraint);
        Unique->GetAttributeIDs().AddAttribute(Quantity);
        Name(Unique, QStringLiteral("uq qty ") + Suffix);
        Unique->Selected = true;
        Index = static_cast<TQVRIndex *>(Child->AddChild(&TQVRIndex::ClassInfo, true));
        Name(Index, QStringLiteral("ix code ") + Suffix);
        Index->IndexType = QStringLiteral("UNIQUE");
        Index->AddColumn(Code);

        View = static_cast<TQVRView *>(Model->AddObject(&TQVRView::ClassInfo, true));
        View->SetName(QStringLiteral("Big Orders ") + Suffix);
        View->Code = QStringLiteral("SELECT %1 FROM %2 WHERE %3 > 1")
                         .arg(Code->GetDMLQuotedQualifiedName(), Child->GetDMLQuotedQualifiedName(), Quantity->GetDMLQuotedQualifiedName());
        Sequence = static_cast<TQVRSequence *>(Model->AddObject(&TQVRSequence::ClassInfo, true));
        Sequence->SetName(QStringLiteral("seq items ") + Suffix);
        Domain = static_cast<TQVRDomain *>(Model->AddObject(&TQVRDomain::ClassInfo, true));
        Domain->SetName(QStringLiteral("positive ") + Suffix);
        Domain->DataType->SetDataType(Int);
        Domain->SetCheck(QStringLiteral("VALUE > 0"));
        if (Model->DatabaseSettings->enabledomains) {
            Amount = AddColumn(Child, QStringLiteral("amount"), Int);
            Amount->SetDomainID(Domain->ID);
        }
        Procedure = static_cast<TQVRProcedure *>(Model->AddObject(&TQVRProcedure::ClassInfo, true));
        Procedure->SetName(QStringLiteral("proc items ") + Suffix);
        Procedure->Code = ProcedureCode(DBID, Procedure->GetQuotedQualifiedName(), Child->GetQuotedQualifiedName());
        Trigger = static_cast<TQVRTrigger *>(Child->AddChild(&TQVRTrigger::ClassInfo, true));
        Trigger->SetName(QStringLiteral("trg items ") + Suffix);
        Trigger->Code = TriggerCode(DBID, Trigger->GetQuotedQualifiedName(), Child->GetQuotedQualifiedName(),
                                    Code->GetQuotedSimpleName(), Procedure->GetQuotedQualifiedName());
    }

    TQVREntity *AddTable(const QString &TableName)
    {
        auto *E = static_cast<TQVREntity *>(Model->AddObject(&TQVREntity::ClassInfo, true));
        E->SetName(TableName);
        return E;
    }
    static TQVRAttribute *AddColumn(TQVREntity *E, const QString &ColumnName, const QString &Type,
                                    const QString &Length = QString())
    {
        auto *A = static_cast<TQVRAttribute *>(E->AddChild(&TQVRAttribute::ClassInfo, true));
        A->SetName(ColumnName);
        A->SetPropertyValue(QStringLiteral("DataType"), Type);
        if (!Length.isEmpty())
            A->DataType->SetLength(Length);
        return A;
    }
    static void Name(TQVRDatabaseObject *O, const QString &ObjectName)
    {
        O->UseNameTemplate = false;
        O->SetName(ObjectName);
    }

    // CREATE statements in the order a database needs them.
    QStringList CreateStatements()
    {
        TQVRTemplateFiller Filler;
        Filler.DatabaseSettings = Model->DatabaseSettings.get();
        QStringList List;
        for (TQVREntity *E : {Parent, Child})
            List.append(Filler.FillTable(E, Filler.DatabaseSettings->SQLCreateTable));
        List.append(Filler.FillIndexAndMark(Index, Filler.DatabaseSettings->SQLCreateIndex));
        return List;
    }
    // The objects besides tables, as far as the system has them ("*" templates give nothing):
    // those the tables need come before them, those that need the tables after them.
    QStringList ObjectStatements(bool Create, bool BeforeTables)
    {
        TQVRTemplateFiller Filler;
        const TQVRDatabaseSettings &S = *Model->DatabaseSettings;
        Filler.DatabaseSettings = Model->DatabaseSettings.get();
        const auto Sequences = [&] { return Filler.FillSequence(Sequence, Create ? S.SQLCreateSequence : S.SQLDropSequence); };
        const auto Domains = [&] { return Filler.FillDomain(Domain, Create ? S.SQLCreateDomain : S.SQLDropDomain); };
        const auto Views = [&] { return Filler.FillView(View, Create ? S.SQLCreateView : S.SQLDropView); };
        const auto Procedures = [&] { return Filler.FillProcedure(Procedure, Create ? S.SQLCreateProcedure : S.SQLDropProcedure); };
        const auto Triggers = [&] { return Filler.FillTrigger(Trigger, Create ? S.SQLCreateTrigger : S.SQLDropTrigger); };
        // The trigger calls the procedure on PostgreSQL: it comes after it and goes before it.
        QStringList List = BeforeTables ? QStringList{Sequences(), Domains()}
                           : Create     ? QStringList{Views(), Procedures(), Triggers()}
                                        : QStringList{Triggers(), Procedures(), Views()};
        List.removeAll(QString());
        return List;
    }
    // Every statement of the model in the order of creating it, then of dropping it.
    QStringList AllStatements()
    {
        return ObjectStatements(true, true) + CreateStatements() + ObjectStatements(true, false) + ObjectStatements(false, false)
               + DropStatements() + ObjectStatements(false, true);
    }
    QStringList DropStatements()
    {
        TQVRTemplateFiller Filler;
        Filler.DatabaseSettings = Model->DatabaseSettings.get();
        return {Filler.FillTable(Child, Filler.DatabaseSettings->SQLDropTable),
                Filler.FillTable(Parent, Filler.DatabaseSettings->SQLDropTable)};
    }

    std::unique_ptr<TQVRDataDictionary> Model;
    TQVREntity *Parent = nullptr;
    TQVRAttribute *ParentID = nullptr;
    TQVRAttribute *Select = nullptr;
    TQVRAttribute *Quoted = nullptr;
    TQVREntity *Child = nullptr;
    TQVRAttribute *ChildID = nullptr;
    TQVRAttribute *ChildParent = nullptr;
    TQVRAttribute *Code = nullptr;
    TQVRAttribute *Quantity = nullptr;
    TQVRIndex *Index = nullptr;
    TQVRView *View = nullptr;
    TQVRSequence *Sequence = nullptr;
    TQVRDomain *Domain = nullptr;
    TQVRAttribute *Amount = nullptr;
    TQVRProcedure *Procedure = nullptr;
    TQVRTrigger *Trigger = nullptr;
};

QString WithoutTerminator(const QString &Statement)
{
    QString Text = Statement.trimmed();
    if (Text.endsWith(QLatin1Char(';')))
        Text.chop(1);
    return Text;
}

} // namespace

class TestDDLGeneration : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        SetAppFolder(qEnvironmentVariable("CORVANTHE_BUILD_DIR") + u'/');
        QVERIFY(QFileInfo::exists(AppFolder() + QStringLiteral("definitions/sqlite3.def")));
    }

    // A table read from its CREATE text makes DDL that writes its autonumber clause once, where
    // both the type's entry and the column's template could write it.
    void AutonumberWrittenOnce_data()
    {
        QTest::addColumn<QString>("DBID");
        QTest::addColumn<QString>("Create");
        QTest::addColumn<QString>("Clause");
        QTest::newRow("mysql") << "mysql5" << "CREATE TABLE t (id int unsigned NOT NULL AUTO_INCREMENT, PRIMARY KEY (id))"
                               << "AUTO_INCREMENT";
        QTest::newRow("sqlite") << "sqlite3" << "CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT, a TEXT)"
                                << "PRIMARY KEY AUTOINCREMENT";
    }
    void AutonumberWrittenOnce()
    {
        QFETCH(QString, DBID);
        QFETCH(QString, Create);
        QFETCH(QString, Clause);
        TQVRDataDictionary Model(DBID);
        TQVRSQLParser Parser;
        Parser.Model = &Model;
        QVERIFY(Parser.ParseSQL(Create));
        TQVRTemplateFiller Filler;
        Filler.DatabaseSettings = Model.DatabaseSettings.get();
        const QString DDL = Filler.FillTable(Model.FindEntity(QStringLiteral("t")), Model.DatabaseSettings->SQLCreateTable);
        QCOMPARE(DDL.count(Clause), 1);
        QCOMPARE(DDL.count(QStringLiteral("PRIMARY KEY")), 1);
    }

    void GoldenTexts_data()
    {
        QTest::addColumn<QString>("DBID");
        QTest::newRow("SQL Server") << "mssqlserver2017";
        QTest::newRow("Oracle") << "oracle10";
        QTest::newRow("MS Access") << "msaccess2007";
        QTest::newRow("local engine") << "evalrepository";
    }

    // Systems that do not run here: the statements compared with reviewed texts.
    void GoldenTexts()
    {
        QFETCH(QString, DBID);
        QFile File(qEnvironmentVariable("CORVANTHE_SOURCE_DIR") + QStringLiteral("/tests/dbaccess/golden/ddl_") + DBID
                   + QStringLiteral(".sql"));
        QVERIFY2(File.open(QIODevice::ReadOnly), qPrintable(File.fileName()));
        const QString Expected = QString::fromUtf8(File.readAll()).trimmed();
        TReferenceModel M(DBID, QStringLiteral("1"));
        const QString Text = M.AllStatements().join(QStringLiteral("\n")).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        QCOMPARE(Text, Expected);
    }

    void ReferenceModelRuns_data()
    {
        QTest::addColumn<QString>("DriverId");
        QTest::addColumn<QString>("DBID");
        // The statements besides tables and the index: views on every system but the local
        // engine, triggers where the system has them, sequences, domains and procedures too.
        QTest::addColumn<int>("Objects");
        QTest::newRow("local engine") << "dbisam4" << "evalrepository" << 0;
        QTest::newRow("sqlite") << "sqlite" << "sqlite3" << 2;
        QTest::newRow("postgresql") << "postgresql" << "postgresql9" << 5;
        QTest::newRow("mariadb") << "mysql" << "mysql5" << 3;
        QTest::newRow("firebird") << "interbase" << "firebird25" << 5;
    }

    void ReferenceModelRuns()
    {
        QFETCH(QString, DriverId);
        QFETCH(QString, DBID);
        QFETCH(int, Objects);
        QTemporaryDir Folder;
        if (DriverId == QLatin1String("dbisam4")) {
            std::unique_ptr<TDBConnection> Local = CreateDBConnection(DriverId);
            Local->Params->SetValue(QStringLiteral("DatabaseDirectory"), Folder.path() + QLatin1Char('/'));
            Local->Connect();
            RunReferenceModel(*Local, DriverId, DBID, Objects);
            return;
        }
        MAKE_TEST_CONNECTION(DriverId, Folder.path());
        connection->Connect();
        RunReferenceModel(*connection, DriverId, DBID, Objects);
    }

private:
    void RunReferenceModel(TDBConnection &Connection, const QString &DriverId, const QString &DBID, int ObjectCount)
    {
        TDBConnection *connection = &Connection;
        TReferenceModel M(DBID, QString::number(QRandomGenerator::global()->bounded(10000, 99999)));
        const QStringList Creates = M.CreateStatements();
        QCOMPARE(Creates.size(), 3);
        // The primary keys, the foreign key and the table constraints went into CREATE TABLE.
        QVERIFY(Creates.at(1).contains(M.Child->PKConstraint->GetQuotedSimpleName()));
        QCOMPARE(M.Child->GetForeignKeyConstraints()->Constraint(0)->GenerationState, quint8(2));
        struct TDrop
        {
            TDBConnection &C;
            QStringList Statements;
            ~TDrop()
            {
                for (const QString &S : Statements)
                    try {
                        C.ExecSQL(WithoutTerminator(S));
                    } catch (const EQVRException &) {
                    }
            }
        } Drop{*connection, M.ObjectStatements(false, false) + M.DropStatements() + M.ObjectStatements(false, true)};
        const QStringList Before = M.ObjectStatements(true, true);
        const QStringList After = M.ObjectStatements(true, false);
        QCOMPARE(Before.size() + After.size(), ObjectCount);
        for (const QString &Statement : Before + Creates + After) {
            try {
                connection->ExecSQL(WithoutTerminator(Statement));
            } catch (const EQVRException &E) {
                QFAIL(qPrintable(Statement + QStringLiteral("\n") + E.Message()));
            }
        }

        // Reading back: every column answers, the default and the constraints act.
        const auto Run = [&](const QString &SQL) {
            try {
                connection->ExecSQL(SQL);
                return QString();
            } catch (const EQVRException &E) {
                return E.Message().isEmpty() ? QStringLiteral("failed") : E.Message();
            }
        };
        const QString Parent = M.Parent->GetDMLQuotedQualifiedName();
        const QString Child = M.Child->GetDMLQuotedQualifiedName();
        const auto Q = [](const TQVRAttribute *A) { return A->GetDMLQuotedQualifiedName(); };
        QCOMPARE(Run(QStringLiteral("INSERT INTO %1 (%2) VALUES (1)").arg(Parent, Q(M.ParentID))), QString());
        std::unique_ptr<TDBQuery> Read = connection->CreateQuery();
        Read->GetSQL().append(QStringLiteral("SELECT %1 FROM %2").arg(Q(M.Select), Parent));
        Read->Open();
        QCOMPARE(Read->GetFieldAsString(0), QStringLiteral("a'b"));
        Read->Close();
        QCOMPARE(Run(QStringLiteral("UPDATE %1 SET %2 = 'n'").arg(Parent, Q(M.Quoted))), QString());
        const QString Insert = QStringLiteral("INSERT INTO %1 (%2, %3, %4, %5) VALUES (%6)")
                                   .arg(Child, Q(M.ChildID), Q(M.ChildParent), Q(M.Code), Q(M.Quantity));
        QCOMPARE(Run(Insert.arg(QStringLiteral("1, 1, 'a', 1"))), QString());
        QVERIFY2(!Run(Insert.arg(QStringLiteral("1, 1, 'b', 2"))).isEmpty(), "primary key");
        QVERIFY2(!Run(Insert.arg(QStringLiteral("2, 1, 'a', 2"))).isEmpty(), "unique index");
        QVERIFY2(!Run(Insert.arg(QStringLiteral("2, 1, 'b', 1"))).isEmpty(), "unique constraint");
        QVERIFY2(!Run(Insert.arg(QStringLiteral("2, 1, 'b', 0"))).isEmpty(), "check constraint");
        // SQLite checks foreign keys only when asked to; the local engine keeps each table in a file
        // of its own and declares none.
        if (DriverId != QLatin1String("sqlite") && DriverId != QLatin1String("dbisam4"))
            QVERIFY2(!Run(Insert.arg(QStringLiteral("2, 7, 'b', 2"))).isEmpty(), "foreign key");
        QVERIFY2(!Run(QStringLiteral("INSERT INTO %1 (%2, %3) VALUES (2, NULL)").arg(Parent, Q(M.ParentID), Q(M.Select))).isEmpty(),
                 "not null");
        QVERIFY2(!Run(QStringLiteral("INSERT INTO %1 (%2, %3) VALUES (2, 'x')").arg(Parent, Q(M.ParentID), Q(M.Select))).isEmpty(),
                 "column check");
        if (DriverId != QLatin1String("dbisam4"))
            QVERIFY2(!Run(Insert.arg(QStringLiteral("2, 1, 'zz', 2"))).isEmpty(), "trigger");
        QCOMPARE(Run(Insert.arg(QStringLiteral("2, 1, 'b', 2"))), QString());
        if (M.Amount) {
            const QString Update = QStringLiteral("UPDATE %1 SET %2 = %3").arg(Child, Q(M.Amount));
            QVERIFY2(!Run(Update.arg(0)).isEmpty(), "domain check");
            QCOMPARE(Run(Update.arg(5)), QString());
        }
        const QString ProcedureName = M.Procedure->GetDMLQuotedQualifiedName();
        if (DriverId == QLatin1String("mysql"))
            QCOMPARE(Run(QStringLiteral("CALL %1()").arg(ProcedureName)), QString());
        if (DriverId == QLatin1String("interbase"))
            QCOMPARE(Run(QStringLiteral("EXECUTE PROCEDURE %1").arg(ProcedureName)), QString());
        // The sequence starts at its seed 0, below the default lowest value of PostgreSQL.
        if (DriverId == QLatin1String("postgresql")) {
            Read->GetSQL().clear();
            Read->GetSQL().append(QStringLiteral("SELECT nextval('%1')").arg(M.Sequence->GetQuotedQualifiedName()));
            Read->Open();
            QCOMPARE(Read->GetFieldAsString(0), QStringLiteral("0"));
            Read->Close();
        }
    }
};

QTEST_GUILESS_MAIN(TestDDLGeneration)
#include "tst_ddlgeneration.moc"
