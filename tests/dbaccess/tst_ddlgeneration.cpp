#include <QtTest>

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
#include "zSequence.h"
#include "zView.h"

namespace {

// The reference model: a parent table whose name has a blank and a letter beyond ASCII, a
// column named by a reserved word with a default holding a quote, a child table with a
// primary key, a foreign key, a unique and a check constraint, and a unique index.
struct TReferenceModel
{
    TReferenceModel(const QString &DBID, const QString &Suffix) : Model(std::make_unique<TQVRDataDictionary>(DBID))
    {
        const QString Int = DBID == QLatin1String("oracle10")                                  ? QStringLiteral("NUMBER")
                            : DBID == QLatin1String("mysql5") || DBID.startsWith(QLatin1String("mssql")) ? QStringLiteral("INT")
                                                                                                         : QStringLiteral("INTEGER");
        const QString Text = DBID == QLatin1String("oracle10") ? QStringLiteral("VARCHAR2") : QStringLiteral("VARCHAR");
        // Firebird folds unquoted names to upper case, the others to lower case: the check's
        // column is written the way the system folds it.
        const QString Qty = DBID == QLatin1String("firebird25") ? QStringLiteral("QTY") : QStringLiteral("qty");
        Parent = AddTable(QString::fromUtf8("Kunde Straße ") + Suffix);
        ParentID = AddColumn(Parent, QStringLiteral("id"), Int);
        ParentID->SetPrimaryKey(true);
        Select = AddColumn(Parent, QStringLiteral("select"), Text, QStringLiteral("40"));
        Select->SetNotNull(true);
        Select->SetDefaultValue(QStringLiteral("a'b"));
        Name(Parent->PKConstraint.get(), QStringLiteral("pk kunde ") + Suffix);

        Child = AddTable(QStringLiteral("Order Items ") + Suffix);
        ChildID = AddColumn(Child, QStringLiteral("item id"), Int);
        ChildID->SetPrimaryKey(true);
        ChildParent = AddColumn(Child, QStringLiteral("kunde"), Int);
        Code = AddColumn(Child, QStringLiteral("code"), Text, QStringLiteral("20"));
        Quantity = AddColumn(Child, Qty, Int);
        Name(Child->PKConstraint.get(), QStringLiteral("pk items ") + Suffix);
        auto *R = static_cast<TQVRRelationship *>(Model->AddObject(&TQVRRelationship::ClassInfo, true));
        R->SetParentObjectID(Parent->ID);
        R->SetChildObjectID(Child->ID);
        R->AddPair(ParentID->ID, ChildParent->ID);
        R->DeleteRule = riaCascade;
        Name(R->FKConstraint.get(), QStringLiteral("fk items ") + Suffix);
        R->FKConstraint->Selected = true;
        TQVRConstraint *Check = Child->AddConstraint(ctCheck, clTableConstraint);
        Check->Value = Qty + QStringLiteral(" > 0");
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
        Sequence->Seed = 1;
        Domain = static_cast<TQVRDomain *>(Model->AddObject(&TQVRDomain::ClassInfo, true));
        Domain->SetName(QStringLiteral("positive ") + Suffix);
        Domain->DataType->SetDataType(Int);
        Domain->SetCheck(QStringLiteral("VALUE > 0"));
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
    // The objects besides tables, as far as the system has them ("*" templates give nothing).
    QStringList ObjectStatements(bool Create)
    {
        TQVRTemplateFiller Filler;
        const TQVRDatabaseSettings &S = *Model->DatabaseSettings;
        Filler.DatabaseSettings = Model->DatabaseSettings.get();
        QStringList List = {Filler.FillView(View, Create ? S.SQLCreateView : S.SQLDropView),
                            Filler.FillSequence(Sequence, Create ? S.SQLCreateSequence : S.SQLDropSequence),
                            Filler.FillDomain(Domain, Create ? S.SQLCreateDomain : S.SQLDropDomain)};
        List.removeAll(QString());
        return List;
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
    TQVREntity *Child = nullptr;
    TQVRAttribute *ChildID = nullptr;
    TQVRAttribute *ChildParent = nullptr;
    TQVRAttribute *Code = nullptr;
    TQVRAttribute *Quantity = nullptr;
    TQVRIndex *Index = nullptr;
    TQVRView *View = nullptr;
    TQVRSequence *Sequence = nullptr;
    TQVRDomain *Domain = nullptr;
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
        const QString Text = (M.CreateStatements() + M.DropStatements()).join(QStringLiteral("\n")).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        QCOMPARE(Text, Expected);
    }

    void ReferenceModelRuns_data()
    {
        QTest::addColumn<QString>("DriverId");
        QTest::addColumn<QString>("DBID");
        QTest::newRow("local engine") << "dbisam4" << "evalrepository";
        QTest::newRow("sqlite") << "sqlite" << "sqlite3";
        QTest::newRow("postgresql") << "postgresql" << "postgresql9";
        QTest::newRow("mariadb") << "mysql" << "mysql5";
        QTest::newRow("firebird") << "interbase" << "firebird25";
    }

    void ReferenceModelRuns()
    {
        QFETCH(QString, DriverId);
        QFETCH(QString, DBID);
        QTemporaryDir Folder;
        if (DriverId == QLatin1String("dbisam4")) {
            std::unique_ptr<TDBConnection> Local = CreateDBConnection(DriverId);
            Local->Params->SetValue(QStringLiteral("DatabaseDirectory"), Folder.path() + QLatin1Char('/'));
            Local->Connect();
            RunReferenceModel(*Local, DriverId, DBID);
            return;
        }
        MAKE_TEST_CONNECTION(DriverId, Folder.path());
        connection->Connect();
        RunReferenceModel(*connection, DriverId, DBID);
    }

private:
    void RunReferenceModel(TDBConnection &Connection, const QString &DriverId, const QString &DBID)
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
        } Drop{*connection, M.ObjectStatements(false) + M.DropStatements()};
        const QStringList Objects = M.ObjectStatements(true);
        // Views on every system but the local engine, sequences and domains where the system has them.
        QCOMPARE(Objects.size(), DriverId == QLatin1String("dbisam4") ? 0 : DriverId == QLatin1String("postgresql") || DriverId == QLatin1String("interbase") ? 3 : 1);
        for (const QString &Statement : Creates + Objects) {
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
    }
};

QTEST_GUILESS_MAIN(TestDDLGeneration)
#include "tst_ddlgeneration.moc"
