/*
 * Generates DDL from data models through the definitions' templates and checks it two ways: for
 * systems not available here the generated text is compared with reviewed files in the source
 * folder, and for systems that run here the statements are executed and their effects probed.
 * TReferenceModel builds a demanding model and hands out its create and drop statements in
 * dependency order; TUserModel builds objects the way a user does and lets a TDBRestructure write
 * or run them. Definitions are read from the application folder, so initTestCase sets it first
 * from CORVANTHE_BUILD_DIR; golden files come from CORVANTHE_SOURCE_DIR.
 */
#include <QTest>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QTemporaryDir>

#include <QRandomGenerator>

#include "RestructureErrors.h"
#include "FreshDatabase.h"
#include "dbtestsupport.h"
#include "zAttribute.h"
#include "zDDLUtils.h"
#include "zDBQuery.h"
#include "zDBRestructure.h"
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
    // An unknown DBID leaves Code empty, so the replacements below work on nothing and an empty
    // string comes back.
    QString Code;
    // Each branch writes one whole statement with %1 the trigger name, %2 the table, %3 the column
    // and %4 the procedure; only the PostgreSQL text uses %4, and the SQL Server one checks the
    // inserted rows after the insert instead of before it.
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
    // The placeholders are swapped one after the other with replace over the whole text.
    return Code.replace(QStringLiteral("%1"), Name).replace(QStringLiteral("%2"), Table).replace(QStringLiteral("%3"), Column)
        .replace(QStringLiteral("%4"), Procedure);
}

// The procedure each system can run, with %1 its name and %2 the table: PostgreSQL gets the
// trigger function holding the 'zz' check on the code column, the others a body with no effect,
// and SQLite, having no branch, an empty string.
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
    // The Int and Text type names follow each system's spelling: mssqlserver2017 starts with mssql
    // and gets INT, oracle10 gets NUMBER and VARCHAR2, and sqlite3 falls through to INTEGER and
    // VARCHAR. Every name carries Suffix, so names differ between models built with different
    // suffixes.
    TReferenceModel(const QString &DBID, const QString &Suffix) : Model(std::make_unique<TQVRDataDictionary>(DBID))
    {
        const QString Int = DBID == QLatin1String("oracle10")                                  ? QStringLiteral("NUMBER")
                            : DBID == QLatin1String("mysql5") || DBID.startsWith(QLatin1String("mssql")) ? QStringLiteral("INT")
                                                                                                         : QStringLiteral("INTEGER");
        const QString Text = DBID == QLatin1String("oracle10") ? QStringLiteral("VARCHAR2") : QStringLiteral("VARCHAR");
        Parent = AddTable(QString::fromUtf8("Kunde Straße ") + Suffix);
        ParentID = AddColumn(Parent, QStringLiteral("id"), Int);
        ParentID->SetPrimaryKey(true);
        // RunReferenceModel reads the default a'b back and tries the value x against this column's
        // check.
        Select = AddColumn(Parent, QStringLiteral("select"), Text, QStringLiteral("40"));
        Select->SetNotNull(true);
        Select->SetDefaultValue(QStringLiteral("a'b"));
        Select->CheckConstraint->Value = QStringLiteral("VALUE <> 'x'");
        Quoted = AddColumn(Parent, QStringLiteral("it's \"q\""), Text, QStringLiteral("10"));
        // Name turns the name template off so the constraint keeps exactly this name;
        // RunReferenceModel later searches the child's CREATE statement for the child's one.
        Name(Parent->PKConstraint.get(), QStringLiteral("pk kunde ") + Suffix);

        Child = AddTable(QStringLiteral("Order Items ") + Suffix);
        ChildID = AddColumn(Child, QStringLiteral("item id"), Int);
        ChildID->SetPrimaryKey(true);
        ChildParent = AddColumn(Child, QStringLiteral("kunde"), Int);
        Code = AddColumn(Child, QStringLiteral("code"), Text, QStringLiteral("20"));
        Quantity = AddColumn(Child, QStringLiteral("qty"), Int);
        Name(Child->PKConstraint.get(), QStringLiteral("pk items ") + Suffix);
        // The relationship pairs the parent's id with the child's kunde column and cascades
        // deletes.
        auto *R = static_cast<TQVRRelationship *>(Model->AddObject(&TQVRRelationship::ClassInfo, true));
        R->SetParentObjectID(Parent->ID);
        R->SetChildObjectID(Child->ID);
        R->AddPair(ParentID->ID, ChildParent->ID);
        R->DeleteRule = riaCascade;
        Name(R->FKConstraint.get(), QStringLiteral("fk items ") + Suffix);
        R->FKConstraint->Selected = true;
        TQVRConstraint *Check = Child->AddConstraint(ctCheck, clTableConstraint);
        // The check text is kept as written, column in double quotes; RunReferenceModel expects it
        // to reject qty 0.
        Check->Value = QStringLiteral("\"qty\" > 0");
        Name(Check, QStringLiteral("ck qty ") + Suffix);
        Check->Selected = true;
        // The unique constraint is on qty and the unique index on code, so RunReferenceModel can
        // break each of them on its own.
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
        // The SELECT is appended to the code a new view starts with, and built from DML-quoted
        // names.
        View->Code += QStringLiteral("SELECT %1 FROM %2 WHERE %3 > 1")
                         .arg(Code->GetDMLQuotedQualifiedName(), Child->GetDMLQuotedQualifiedName(), Quantity->GetDMLQuotedQualifiedName());
        Sequence = static_cast<TQVRSequence *>(Model->AddObject(&TQVRSequence::ClassInfo, true));
        Sequence->SetName(QStringLiteral("seq items ") + Suffix);
        Domain = static_cast<TQVRDomain *>(Model->AddObject(&TQVRDomain::ClassInfo, true));
        Domain->SetName(QStringLiteral("positive ") + Suffix);
        Domain->DataType->SetDataType(Int);
        Domain->SetCheck(QStringLiteral("VALUE > 0"));
        // Amount, and with it the domain check RunReferenceModel probes, exists only where the
        // definition enables domains; elsewhere it stays null.
        if (Model->DatabaseSettings->enabledomains) {
            Amount = AddColumn(Child, QStringLiteral("amount"), Int);
            Amount->SetDomainID(Domain->ID);
        }
        Procedure = static_cast<TQVRProcedure *>(Model->AddObject(&TQVRProcedure::ClassInfo, true));
        Procedure->SetName(QStringLiteral("proc items ") + Suffix);
        // Procedure and trigger code are whole statements built from quoted names, unlike
        // TUserModel, which appends to the code a new object starts with.
        Procedure->Code = ProcedureCode(DBID, Procedure->GetQuotedQualifiedName(), Child->GetQuotedQualifiedName());
        Trigger = static_cast<TQVRTrigger *>(Child->AddChild(&TQVRTrigger::ClassInfo, true));
        Trigger->SetName(QStringLiteral("trg items ") + Suffix);
        // The trigger body refers to the code column unqualified, hence its simple quoted name.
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
        // The type is given by name through the DataType property; an empty Length leaves the
        // type's length unset.
        auto *A = static_cast<TQVRAttribute *>(E->AddChild(&TQVRAttribute::ClassInfo, true));
        A->SetName(ColumnName);
        A->SetPropertyValue(QStringLiteral("DataType"), Type);
        if (!Length.isEmpty())
            A->DataType->SetLength(Length);
        return A;
    }
    static void Name(TQVRDatabaseObject *O, const QString &ObjectName)
    {
        // Switching UseNameTemplate off before SetName lets the object keep the given name rather
        // than one from its template.
        O->UseNameTemplate = false;
        O->SetName(ObjectName);
    }

    // CREATE statements in the order a database needs them.
    QStringList CreateStatements()
    {
        // A new filler per call, pointed at the model's settings; Parent is written first because
        // Child's foreign key refers to it, then the index, giving three statements.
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
        // Each lambda picks the create or the drop template for one kind of object, so one
        // function serves both directions; with BeforeTables set, Create still decides, so
        // ObjectStatements(false, true) drops the sequence and domain.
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
        // Templates the system lacks yield empty strings, which go here; the count of what remains
        // is what ReferenceModelRuns_data lists.
        List.removeAll(QString());
        return List;
    }
    // Every statement of the model in the order of creating it, then of dropping it.
    QStringList AllStatements()
    {
        // Creation runs sequences and domains, tables and index, then views, procedures and
        // triggers; dropping runs triggers, procedures and views, the child and parent tables,
        // then sequences and domains. The joined list is what the golden files hold.
        return ObjectStatements(true, true) + CreateStatements() + ObjectStatements(true, false) + ObjectStatements(false, false)
               + DropStatements() + ObjectStatements(false, true);
    }
    QStringList DropStatements()
    {
        TQVRTemplateFiller Filler;
        Filler.DatabaseSettings = Model->DatabaseSettings.get();
        // The child goes before the parent, whose key its foreign key refers to.
        return {Filler.FillTable(Child, Filler.DatabaseSettings->SQLDropTable),
                Filler.FillTable(Parent, Filler.DatabaseSettings->SQLDropTable)};
    }

    // Owns the model; every pointer below points to an object added to it.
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
    // Stays null unless the definition enables domains.
    TQVRAttribute *Amount = nullptr;
    TQVRProcedure *Procedure = nullptr;
    TQVRTrigger *Trigger = nullptr;
};

// A model made as a user makes it: a table with an autonumber key (a sequence and its trigger
// where the system simulates autonumbers), and a trigger, a procedure and a view made new, with
// the code they start with (their name placeholder) and the rest written after it.
struct TUserModel
{
    TUserModel(const QString &DBID, const QString &Suffix) : Model(std::make_unique<TQVRDataDictionary>(DBID))
    {
        // SERIAL, AUTOINC and COUNTER are given as the key's type itself, while SQLite, MySQL and
        // SQL Server get a plain integer type with the AutoNumber property set instead.
        const TQVRDatabaseSettings &S = *Model->DatabaseSettings;
        const bool Firebird = DBID == QLatin1String("firebird25");
        const bool SQLServer = DBID.startsWith(QLatin1String("mssqlserver"));
        Table = static_cast<TQVREntity *>(Model->AddObject(&TQVREntity::ClassInfo, true));
        Table->SetName(QStringLiteral("Tally ") + Suffix);
        Key = static_cast<TQVRAttribute *>(Table->AddChild(&TQVRAttribute::ClassInfo, true));
        Key->SetName(QStringLiteral("id"));
        const QString KeyType = DBID == QLatin1String("postgresql9")           ? QStringLiteral("SERIAL")
                                : DBID == QLatin1String("evalrepository")      ? QStringLiteral("AUTOINC")
                                : DBID == QLatin1String("mysql5") || SQLServer ? QStringLiteral("INT")
                                : DBID == QLatin1String("oracle10")            ? QStringLiteral("NUMBER")
                                : DBID.startsWith(QLatin1String("msaccess"))   ? QStringLiteral("COUNTER")
                                                                               : QStringLiteral("INTEGER");
        Key->SetPropertyValue(QStringLiteral("DataType"), KeyType);
        Key->SetPrimaryKey(true);
        Key->SetNotNull(true);
        if (DBID == QLatin1String("sqlite3") || DBID == QLatin1String("mysql5") || SQLServer)
            Key->SetPropertyValue(QStringLiteral("AutoNumber"), QStringLiteral("Yes"));
        // A simulateautonumber of 2 makes the model add a sequence and tie the key to it by name;
        // the interbase run later looks up this sequence and the extra trigger it brings.
        if (Model->DatabaseSettings->simulateautonumber == 2) {
            Sequence = static_cast<TQVRSequence *>(Model->AddObject(&TQVRSequence::ClassInfo, true));
            Sequence->SetName(QStringLiteral("seq tally ") + Suffix);
            // The column takes its values from the sequence through the trigger the model makes.
            Key->SetPropertyValue(QStringLiteral("AttributeSequence"), Sequence->GetName());
        }
        Code = static_cast<TQVRAttribute *>(Table->AddChild(&TQVRAttribute::ClassInfo, true));
        Code->SetName(QStringLiteral("code"));
        Code->SetPropertyValue(QStringLiteral("DataType"), QStringLiteral("VARCHAR"));
        Code->DataType->SetLength(QStringLiteral("20"));

        // The quoted simple name goes into trigger and view code, where the column stands
        // unqualified.
        const QString Column = Code->GetQuotedSimpleName();
        // Each kind of object is made only when the definition enables it and its create template
        // does not start with *, so on a system without one the pointer stays null and Objects
        // leaves it out.
        if (S.enableprocedures && !S.SQLCreateProcedure.startsWith(QLatin1Char('*'))) {
            Procedure = static_cast<TQVRProcedure *>(Model->AddObject(&TQVRProcedure::ClassInfo, true));
            Procedure->SetName(QStringLiteral("proc tally ") + Suffix);
            // A new procedure's code starts with its name placeholder; on PostgreSQL the word
            // PROCEDURE in it becomes FUNCTION and the trigger function with the 'zz' check
            // follows.
            if (DBID == QLatin1String("postgresql9"))
                Procedure->Code = Procedure->Code.replace(QStringLiteral("PROCEDURE"), QStringLiteral("FUNCTION"))
                                  + QStringLiteral("() RETURNS trigger AS $$\nBEGIN IF NEW.%1 = 'zz' THEN RAISE EXCEPTION 'rejected'; "
                                                   "END IF; RETURN NEW; END\n$$ LANGUAGE plpgsql").arg(Column);
            else if (DBID == QLatin1String("mysql5"))
                Procedure->Code += QStringLiteral("() BEGIN DELETE FROM %1 WHERE 1 = 0; END").arg(Table->GetQuotedQualifiedName());
            else if (DBID == QLatin1String("oracle10"))
                Procedure->Code += QStringLiteral("AS BEGIN DELETE FROM %1 WHERE 1 = 0; END;").arg(Table->GetQuotedQualifiedName());
            else if (Firebird)
                Procedure->Code += QStringLiteral("AS BEGIN EXIT; END");
            else
                Procedure->Code += QStringLiteral("AS DELETE FROM %1 WHERE 1 = 0").arg(Table->GetQuotedQualifiedName());
        }
        // The code keeps %tablename% for the template filler to fill; on PostgreSQL it calls the
        // procedure made above, and a system without a branch keeps only the starting code.
        if (S.enabletriggers && !S.SQLCreateTrigger.startsWith(QLatin1Char('*'))) {
            Trigger = static_cast<TQVRTrigger *>(Table->AddChild(&TQVRTrigger::ClassInfo, true));
            Trigger->SetName(QStringLiteral("trg tally ") + Suffix);
            if (DBID == QLatin1String("sqlite3"))
                Trigger->Code += QStringLiteral("BEFORE INSERT ON %tablename% FOR EACH ROW WHEN NEW.%1 = 'zz'\n"
                                                "BEGIN SELECT RAISE(ABORT, 'rejected'); END").arg(Column);
            else if (DBID == QLatin1String("postgresql9"))
                Trigger->Code += QStringLiteral("BEFORE INSERT ON %tablename% FOR EACH ROW EXECUTE PROCEDURE %1()")
                                     .arg(Procedure->GetQuotedQualifiedName());
            else if (DBID == QLatin1String("mysql5"))
                Trigger->Code += QStringLiteral("BEFORE INSERT ON %tablename% FOR EACH ROW\nBEGIN IF NEW.%1 = 'zz' THEN "
                                                "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'rejected'; END IF; END").arg(Column);
            else if (Firebird)
                Trigger->Code += QStringLiteral("FOR %tablename% ACTIVE BEFORE INSERT POSITION 5 AS\n"
                                                "BEGIN IF (NEW.%1 = 'zz') THEN NEW.%1 = 1 / 0; END").arg(Column);
            else if (SQLServer)
                Trigger->Code += QStringLiteral("ON %tablename% AFTER INSERT AS\n"
                                                "IF EXISTS (SELECT 1 FROM inserted WHERE %1 = 'zz') THROW 50001, 'rejected', 1;").arg(Column);
            else if (DBID == QLatin1String("oracle10"))
                Trigger->Code += QStringLiteral("BEFORE INSERT ON %tablename% FOR EACH ROW\n"
                                                "BEGIN IF :NEW.%1 = 'zz' THEN RAISE_APPLICATION_ERROR(-20001, 'rejected'); END IF; END;")
                                     .arg(Column);
        }
        if (S.enableviews && !S.SQLCreateView.startsWith(QLatin1Char('*'))) {
            View = static_cast<TQVRView *>(Model->AddObject(&TQVRView::ClassInfo, true));
            View->SetName(QStringLiteral("view tally ") + Suffix);
            // The view selects the code column of every row, so counting its rows counts the rows
            // inserted.
            View->Code += QStringLiteral("SELECT %1 FROM %2").arg(Column, Table->GetQuotedQualifiedName());
        }
    }

    // Every object in the order the database needs them.
    QList<TQVRDatabaseObject *> Objects() const
    {
        // Sequence, table, procedure, then every trigger the table holds, including any the model
        // added for the autonumber, then the view; entries for objects not made are dropped.
        QList<TQVRDatabaseObject *> List{Sequence, Table, Procedure};
        for (int I = 0; I < Table->Triggers->Count(); ++I)
            List.append(Table->GetTrigger(I));
        List.append(View);
        List.removeAll(nullptr);
        return List;
    }

    // Owns the model; Sequence, Procedure, Trigger and View stay null where not made.
    std::unique_ptr<TQVRDataDictionary> Model;
    TQVREntity *Table = nullptr;
    TQVRAttribute *Key = nullptr;
    TQVRAttribute *Code = nullptr;
    TQVRSequence *Sequence = nullptr;
    TQVRProcedure *Procedure = nullptr;
    TQVRTrigger *Trigger = nullptr;
    TQVRView *View = nullptr;
};

// How many rows the catalogue query finds for the name bound to :n.
int CatalogueCount(TDBConnection &Connection, const QString &SQL, const QString &Name)
{
    // The SQL is appended to the query's text and :n bound to Name before opening; the first field
    // is read as an integer, and toInt gives 0 for anything not a number.
    std::unique_ptr<TDBQuery> Query = Connection.CreateQuery();
    Query->GetSQL().append(SQL);
    Query->SetParamByName(QStringLiteral("n"), Name);
    Query->Open();
    return Query->GetFieldAsString(0).toInt();
}

QString WithoutTerminator(const QString &Statement)
{
    // Trims the statement and cuts one trailing semicolon before it is run on its own through
    // ExecSQL.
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
        // Definitions are read from the application folder, so it is set from the build folder
        // with a trailing slash; the check on the SQLite definition stops the run early if that
        // folder holds none.
        SetAppFolder(qEnvironmentVariable("CORVANTHE_BUILD_DIR") + u'/');
        QVERIFY(QFileInfo::exists(AppFolder() + QStringLiteral("definitions/sqlite3.def")));
    }

    // A table read from its CREATE text makes DDL that writes its autonumber clause once, where
    // both the type's entry and the column's template could write it.
    void AutonumberWrittenOnce_data()
    {
        // Each row gives a CREATE statement for the parser and the clause that must appear exactly
        // once in the regenerated DDL.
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
        // ParseSQL fills the model with table t from the text; FillTable then writes it anew
        // through the definition's template.
        QVERIFY(Parser.ParseSQL(Create));
        TQVRTemplateFiller Filler;
        Filler.DatabaseSettings = Model.DatabaseSettings.get();
        const QString DDL = Filler.FillTable(Model.FindEntity(QStringLiteral("t")), Model.DatabaseSettings->SQLCreateTable);
        // Counting PRIMARY KEY too catches a key written both inline and as a constraint; for
        // SQLite the clause itself contains PRIMARY KEY, so one inline key counts once for both.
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
        // One reviewed file per DBID, such as golden/ddl_oracle10.sql.
        QFile File(qEnvironmentVariable("CORVANTHE_SOURCE_DIR") + QStringLiteral("/tests/dbaccess/golden/ddl_") + DBID
                   + QStringLiteral(".sql"));
        QVERIFY2(File.open(QIODevice::ReadOnly), qPrintable(File.fileName()));
        const QString Expected = QString::fromUtf8(File.readAll()).trimmed();
        // The fixed suffix 1 keeps names stable so they match the reviewed text; line endings
        // become LF and the file's surrounding whitespace is trimmed before comparing.
        TReferenceModel M(DBID, QStringLiteral("1"));
        const QString Text = M.AllStatements().join(QStringLiteral("\n")).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        QCOMPARE(Text, Expected);
    }

    void ReferenceModelRuns_data()
    {
        // The driver picks the connection, the DBID the definition the model uses.
        QTest::addColumn<QString>("DriverId");
        QTest::addColumn<QString>("DBID");
        // The statements besides tables and the index: views on every system but the local
        // engine, triggers where the system has them, sequences, domains and procedures too.
        QTest::addColumn<int>("Objects");
        // Zero here means every object template of the local engine yields an empty statement.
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
        // The folder holds file-based databases and is removed when the function returns.
        QTemporaryDir Folder;
        // The local engine is made directly rather than through the macro and is pointed at the
        // folder by its DatabaseDirectory parameter, given with a trailing slash.
        if (DriverId == QLatin1String("dbisam4")) {
            std::unique_ptr<TDBConnection> Local = CreateDBConnection(DriverId);
            Local->Params->SetValue(QStringLiteral("DatabaseDirectory"), Folder.path() + QLatin1Char('/'));
            Local->Connect();
            RunReferenceModel(*Local, DriverId, DBID, Objects);
            return;
        }
        // The macro supplies the connection named connection used below.
        MAKE_TEST_CONNECTION(DriverId, Folder.path());
        connection->Connect();
        RunReferenceModel(*connection, DriverId, DBID, Objects);
    }

    void GoldenUserMadeObjects_data()
    {
        QTest::addColumn<QString>("DriverId");
        QTest::addColumn<QString>("DBID");
        QTest::newRow("SQL Server") << "mssqlserver" << "mssqlserver2017";
        QTest::newRow("Oracle") << "oracle" << "oracle10";
        QTest::newRow("MS Access") << "msaccess2007" << "msaccess2007";
    }

    // Systems that do not run here: the objects made as a user makes them, and a table of hostile
    // names, defaults and comments, as the restructure object writes them, compared with reviewed
    // texts.
    void GoldenUserMadeObjects()
    {
        QFETCH(QString, DriverId);
        QFETCH(QString, DBID);
        // One reviewed script per DBID, such as golden/usermade_oracle10.sql.
        QFile File(qEnvironmentVariable("CORVANTHE_SOURCE_DIR") + QStringLiteral("/tests/dbaccess/golden/usermade_") + DBID
                   + QStringLiteral(".sql"));
        QVERIFY2(File.open(QIODevice::ReadOnly), qPrintable(File.fileName()));
        // The connection is never connected; SetDBID picks the definition, and with ScriptMode the
        // restructure object gathers its statements in Script, which is what gets compared.
        std::unique_ptr<TDBConnection> Connection = CreateDBConnection(DriverId);
        Connection->SetDBID(DBID);
        TDBRestructure &R = *Connection->Restructure;
        R.ScriptMode = true;
        R.CommentsToScript = false;
        TUserModel M(DBID, QStringLiteral("1"));
        auto *Hostile = static_cast<TQVREntity *>(M.Model->AddObject(&TQVREntity::ClassInfo, true));
        // Names, defaults and comments of this table hold quotes, backslashes, terminators,
        // comment marks, #13#10 and template placeholders such as %tablename% and %selectfields%,
        // and the golden text fixes how each reaches the script.
        Hostile->SetName(QStringLiteral("H %tablename% '\"`\\;--#&^<#"));
        Hostile->Comment = QStringLiteral("x\\'; DROP TABLE t; -- R&^D #13#10 <#x#> %tablename%");
        for (const QString &Name : {QStringLiteral("%selectfields%"), QStringLiteral("it's \"q\" [b]"), QStringLiteral("ends\\")}) {
            auto *A = static_cast<TQVRAttribute *>(Hostile->AddChild(&TQVRAttribute::ClassInfo, true));
            A->SetName(Name);
            A->SetPropertyValue(QStringLiteral("DataType"), QStringLiteral("VARCHAR"));
            A->DataType->SetLength(QStringLiteral("40"));
            A->SetDefaultValue(Name);
            A->Comment = Name;
        }
        // Each object is added and then commented, in the order Objects gives, with the hostile
        // table last; its columns are commented after it.
        for (TQVRDatabaseObject *O : M.Objects() + QList<TQVRDatabaseObject *>{Hostile}) {
            R.AddObject(O);
            R.CommentObject(O);
        }
        for (int I = 0; I < Hostile->Attributes->Count(); ++I)
            R.CommentObject(Hostile->GetAttribute(I));
        // Lines are joined by LF, CRLF made LF and the whole trimmed, matching how the golden file
        // is read.
        const QString Text = R.Script.join(QStringLiteral("\n")).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).trimmed();
        QCOMPARE(Text, QString::fromUtf8(File.readAll()).trimmed());
    }

    // The local engine has no triggers, procedures or views.
    void UserMadeObjectsRun_data()
    {
        // One row for each test engine the filter lets through; the column it fills is driverId.
        AddTestEngineRows([](const TTestEngine &Engine) { return Engine.DriverId != QLatin1String("dbisam4"); });
    }

    // A trigger, a procedure, a view and an autonumber column made as a user makes them: their
    // DDL, generated from the shipped definition, runs on the real system, the objects are
    // found there by their names, the autonumber numbers the rows and the trigger acts.
    void UserMadeObjectsRun()
    {
        QFETCH(QString, driverId);
        // Each row gets a fresh database; the engine's DriverId and the DBID steer everything
        // below.
        FRESH_DATABASE(Fresh, driverId);
        std::unique_ptr<TDBConnection> connection = Fresh.Connect();
        const QString DriverId = Fresh.Engine()->DriverId;
        TUserModel M(Fresh.DBID(), QStringLiteral("1"));
        TDBRestructure &R = *connection->Restructure;
        // Whatever the restructure object reports lands in Errors, which must stay empty.
        TRestructureErrors Logged(R);
        QStringList &Errors = Logged.Errors;
        R.StripTerminator = true;
        // Outside script mode AddObject runs each object's statements on the database, so Script
        // is expected to stay empty.
        for (TQVRDatabaseObject *O : M.Objects())
            R.AddObject(O);
        QVERIFY2(Errors.isEmpty(), qPrintable(Errors.join(QLatin1Char('\n'))));
        QCOMPARE(R.Script, QStringList());

        // Every object is there under its name.
        struct TLookUp
        {
            TQVRDatabaseObject *Object;
            QString SQL;
        };
        // Each lookup pairs an object with a catalogue query counting entries by name; drivers not
        // listed get no lookups.
        QList<TLookUp> LookUps;
        if (DriverId == QLatin1String("sqlite")) {
            // SQLite keeps tables, triggers and views in sqlite_master and has no procedure to
            // look up.
            for (TQVRDatabaseObject *O : {static_cast<TQVRDatabaseObject *>(M.Table), static_cast<TQVRDatabaseObject *>(M.Trigger),
                                          static_cast<TQVRDatabaseObject *>(M.View)})
                LookUps.append({O, QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name = :n")});
        } else if (DriverId == QLatin1String("postgresql")) {
            LookUps = {{M.Table, QStringLiteral("SELECT COUNT(*) FROM pg_tables WHERE tablename = :n")},
                       {M.Trigger, QStringLiteral("SELECT COUNT(*) FROM pg_trigger WHERE tgname = :n")},
                       {M.Procedure, QStringLiteral("SELECT COUNT(*) FROM pg_proc WHERE proname = :n")},
                       {M.View, QStringLiteral("SELECT COUNT(*) FROM pg_views WHERE viewname = :n")}};
        } else if (DriverId == QLatin1String("mysql")) {
            LookUps = {{M.Table, QStringLiteral("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() "
                                                "AND TABLE_NAME = :n")},
                       {M.Trigger, QStringLiteral("SELECT COUNT(*) FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = "
                                                  "DATABASE() AND TRIGGER_NAME = :n")},
                       {M.Procedure, QStringLiteral("SELECT COUNT(*) FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA = "
                                                    "DATABASE() AND ROUTINE_NAME = :n")},
                       {M.View, QStringLiteral("SELECT COUNT(*) FROM information_schema.VIEWS WHERE TABLE_SCHEMA = DATABASE() "
                                               "AND TABLE_NAME = :n")}};
        } else if (DriverId == QLatin1String("interbase")) {
            // Firebird gets two trigger lookups: the user's trigger and the table's first trigger,
            // which fills the key from the sequence.
            const QString Triggers = QStringLiteral("SELECT COUNT(*) FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME = :n");
            LookUps = {{M.Table, QStringLiteral("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$VIEW_BLR IS NULL AND "
                                                "RDB$RELATION_NAME = :n")},
                       {M.Sequence, QStringLiteral("SELECT COUNT(*) FROM RDB$GENERATORS WHERE RDB$GENERATOR_NAME = :n")},
                       {M.Trigger, Triggers},
                       {M.Table->GetTrigger(0), Triggers},
                       {M.Procedure, QStringLiteral("SELECT COUNT(*) FROM RDB$PROCEDURES WHERE RDB$PROCEDURE_NAME = :n")},
                       {M.View, QStringLiteral("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$VIEW_BLR IS NOT NULL AND "
                                               "RDB$RELATION_NAME = :n")}};
        }
        for (const TLookUp &L : std::as_const(LookUps)) {
            // A null object, one the system was expected to have, fails before its lookup; each
            // found object must appear exactly once under the name GetName gives.
            QVERIFY(L.Object);
            QVERIFY2(CatalogueCount(*connection, L.SQL, L.Object->GetName()) == 1, qPrintable(L.Object->GetName()));
        }
        if (DriverId == QLatin1String("interbase")) {
            // The trigger that numbers the rows is the one the model made from the definition.
            QCOMPARE(M.Table->Triggers->Count(), 2);
            // The key refers to that first trigger by its ID.
            QCOMPARE(M.Key->GetTriggerID(), M.Table->GetTrigger(0)->ID);
        }

        const QString Table = M.Table->GetDMLQuotedQualifiedName();
        // The two-argument arg fills %1 and %2 and leaves %3, so Insert.arg("a") puts a into the
        // literal.
        const QString Insert = QStringLiteral("INSERT INTO %1 (%2) VALUES ('%3')").arg(Table, M.Code->GetDMLQuotedQualifiedName());
        // Neither row gives a key value, so counting two distinct keys shows the autonumber at
        // work.
        connection->ExecSQL(Insert.arg(QStringLiteral("a")));
        connection->ExecSQL(Insert.arg(QStringLiteral("b")));
        std::unique_ptr<TDBQuery> Read = connection->CreateQuery();
        Read->GetSQL().append(QStringLiteral("SELECT COUNT(DISTINCT %1) FROM %2").arg(M.Key->GetDMLQuotedQualifiedName(), Table));
        Read->Open();
        QCOMPARE(Read->GetFieldAsString(0), QStringLiteral("2"));
        Read->Close();
        // ExecSQL raises the trigger's rejection of zz as an exception.
        if (M.Trigger)
            QVERIFY_THROWS_EXCEPTION(EQVRException, connection->ExecSQL(Insert.arg(QStringLiteral("zz"))));
        // The rejected row did not land, so the view still counts two rows.
        if (M.View) {
            Read->GetSQL().clear();
            Read->GetSQL().append(QStringLiteral("SELECT COUNT(*) FROM ") + M.View->GetDMLQuotedQualifiedName());
            Read->Open();
            QCOMPARE(Read->GetFieldAsString(0), QStringLiteral("2"));
        }
    }

private:
    void RunReferenceModel(TDBConnection &Connection, const QString &DriverId, const QString &DBID, int ObjectCount)
    {
        TDBConnection *connection = &Connection;
        // bounded excludes its upper end, so the suffix runs from 10000 to 99998 and each run gets
        // its own names.
        TReferenceModel M(DBID, QString::number(QRandomGenerator::global()->bounded(10000, 99999)));
        const QStringList Creates = M.CreateStatements();
        QCOMPARE(Creates.size(), 3);
        // The primary keys, the foreign key and the table constraints went into CREATE TABLE.
        QVERIFY(Creates.at(1).contains(M.Child->PKConstraint->GetQuotedSimpleName()));
        // The child's first foreign key constraint is expected at GenerationState 2 right after
        // CreateStatements.
        QCOMPARE(M.Child->GetForeignKeyConstraints()->Constraint(0)->GenerationState, quint8(2));
        // Drop runs its statements when it leaves scope, however the function is left, QCOMPARE or
        // QFAIL returns included, and swallows each failure so one missing object does not stop
        // the rest. It is made before anything is created and drops in the order AllStatements
        // does.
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
        // The objects beside tables must number what the data row says.
        QCOMPARE(Before.size() + After.size(), ObjectCount);
        // Sequence and domain first, then tables and index, then view, procedure and trigger; a
        // failure stops the test with the statement and the system's message.
        for (const QString &Statement : Before + Creates + After) {
            try {
                connection->ExecSQL(WithoutTerminator(Statement));
            } catch (const EQVRException &E) {
                QFAIL(qPrintable(Statement + QStringLiteral("\n") + E.Message()));
            }
        }

        // Reading back: every column answers, the default and the constraints act.
        const auto Run = [&](const QString &SQL) {
            // Run gives an empty string on success and the message, or failed when that is empty,
            // on failure, so a non-empty result always means rejected.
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
        // Only the id is given, so select takes its default, read back next as a'b.
        QCOMPARE(Run(QStringLiteral("INSERT INTO %1 (%2) VALUES (1)").arg(Parent, Q(M.ParentID))), QString());
        std::unique_ptr<TDBQuery> Read = connection->CreateQuery();
        Read->GetSQL().append(QStringLiteral("SELECT %1 FROM %2").arg(Q(M.Select), Parent));
        Read->Open();
        QCOMPARE(Read->GetFieldAsString(0), QStringLiteral("a'b"));
        Read->Close();
        // The column whose name holds both quote characters must take an update.
        QCOMPARE(Run(QStringLiteral("UPDATE %1 SET %2 = 'n'").arg(Parent, Q(M.Quoted))), QString());
        // The five-argument arg fills %1 to %5 and leaves %6 for each row's values, in the order
        // item id, kunde, code, qty.
        const QString Insert = QStringLiteral("INSERT INTO %1 (%2, %3, %4, %5) VALUES (%6)")
                                   .arg(Child, Q(M.ChildID), Q(M.ChildParent), Q(M.Code), Q(M.Quantity));
        // The one good row; each insert after it breaks one rule against it: id 1 again, code a
        // again, qty 1 again, then qty 0.
        QCOMPARE(Run(Insert.arg(QStringLiteral("1, 1, 'a', 1"))), QString());
        QVERIFY2(!Run(Insert.arg(QStringLiteral("1, 1, 'b', 2"))).isEmpty(), "primary key");
        QVERIFY2(!Run(Insert.arg(QStringLiteral("2, 1, 'a', 2"))).isEmpty(), "unique index");
        QVERIFY2(!Run(Insert.arg(QStringLiteral("2, 1, 'b', 1"))).isEmpty(), "unique constraint");
        QVERIFY2(!Run(Insert.arg(QStringLiteral("2, 1, 'b', 0"))).isEmpty(), "check constraint");
        // SQLite checks foreign keys only when asked to; the local engine keeps each table in a file
        // of its own and declares none.
        if (DriverId != QLatin1String("sqlite") && DriverId != QLatin1String("dbisam4"))
            QVERIFY2(!Run(Insert.arg(QStringLiteral("2, 7, 'b', 2"))).isEmpty(), "foreign key");
        // An explicit NULL for the not-null column, then x against its check.
        QVERIFY2(!Run(QStringLiteral("INSERT INTO %1 (%2, %3) VALUES (2, NULL)").arg(Parent, Q(M.ParentID), Q(M.Select))).isEmpty(),
                 "not null");
        QVERIFY2(!Run(QStringLiteral("INSERT INTO %1 (%2, %3) VALUES (2, 'x')").arg(Parent, Q(M.ParentID), Q(M.Select))).isEmpty(),
                 "column check");
        // The local engine has no trigger to reject zz.
        if (DriverId != QLatin1String("dbisam4"))
            QVERIFY2(!Run(Insert.arg(QStringLiteral("2, 1, 'zz', 2"))).isEmpty(), "trigger");
        // A row breaking no rule must still go in after all the failures.
        QCOMPARE(Run(Insert.arg(QStringLiteral("2, 1, 'b', 2"))), QString());
        if (M.Amount) {
            // Update keeps %3 for the value: 0 must break the domain's check, 5 must pass.
            const QString Update = QStringLiteral("UPDATE %1 SET %2 = %3").arg(Child, Q(M.Amount));
            QVERIFY2(!Run(Update.arg(0)).isEmpty(), "domain check");
            QCOMPARE(Run(Update.arg(5)), QString());
        }
        const QString ProcedureName = M.Procedure->GetDMLQuotedQualifiedName();
        // The procedure is called only on these two drivers, with CALL on MySQL and EXECUTE
        // PROCEDURE on Firebird.
        if (DriverId == QLatin1String("mysql"))
            QCOMPARE(Run(QStringLiteral("CALL %1()").arg(ProcedureName)), QString());
        if (DriverId == QLatin1String("interbase"))
            QCOMPARE(Run(QStringLiteral("EXECUTE PROCEDURE %1").arg(ProcedureName)), QString());
        // The sequence starts at its seed 0, below the default lowest value of PostgreSQL.
        if (DriverId == QLatin1String("postgresql")) {
            Read->GetSQL().clear();
            // nextval takes the quoted sequence name inside a string literal.
            Read->GetSQL().append(QStringLiteral("SELECT nextval('%1')").arg(M.Sequence->GetQuotedQualifiedName()));
            Read->Open();
            QCOMPARE(Read->GetFieldAsString(0), QStringLiteral("0"));
            Read->Close();
        }
    }
};

QTEST_GUILESS_MAIN(TestDDLGeneration)
#include "tst_ddlgeneration.moc"
