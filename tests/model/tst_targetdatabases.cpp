/*
 * Checks TTargetDatabases, which builds one semicolon-separated line per .def file in the folder a
 * TDefinitionsFixture writes to. It also checks the free functions that read those files or map
 * names to target types, parameter captions and connection descriptions. Lookups by ID or name go
 * through the lines, so the field order id;name;target type;three flags;driver name is what
 * ParseLine reads back. Failures come as EQVRException, whose text the Message helper returns for
 * comparison.
 */
#include "definitionsfixture.h"
#include "zQVRException.h"
#include "zSettingsList.h"
#include "zTargetDatabases.h"

#include <QTest>
#include <QFile>

namespace {

// Returns the message of an EQVRException thrown by the call, or "<no exception>" so that a call
// that succeeds fails the comparison with a readable value. Other exception types pass through.
QString Message(const std::function<void()> &Call)
{
    try {
        Call();
    } catch (const EQVRException &E) {
        return E.Message();
    }
    return QStringLiteral("<no exception>");
}

} // namespace

class TestTargetDatabases : public QObject
{
    Q_OBJECT

private slots:
    void emptyFolder();
    void linesAndLookUps();
    void longFieldsAreCut();
    void semicolonInNameShiftsFields();
    void dbmsNamesSkipIndependent();
    void driverName();
    void targetTypeIndex_data();
    void targetTypeIndex();
    void paramCaptions_data();
    void paramCaptions();
    void describeConnection_data();
    void describeConnection();
};

void TestTargetDatabases::emptyFolder()
{
    TDefinitionsFixture F;
    // A file without the .def extension is not read, so the list stays empty and both lookups
    // throw with a message naming the value sought.
    F.Write(QStringLiteral("notes.txt"), QStringLiteral("[general]\ndbmsname=x\n"));
    TTargetDatabases T;
    QVERIFY(T.Lines.isEmpty());
    TTargetDatabaseRec Rec;
    QCOMPARE(Message([&] { T.FindByID(QStringLiteral("oracle10"), Rec); }),
             QStringLiteral("Unable to find target DBMS with id \"oracle10\"."));
    QCOMPARE(Message([&] { T.FindByName(QStringLiteral("Oracle"), Rec); }),
             QStringLiteral("Unable to find target DBMS with name \"Oracle\"."));
    QCOMPARE(T.IndexOfName(QStringLiteral("Oracle")), -1);
}

void TestTargetDatabases::linesAndLookUps()
{
    TDefinitionsFixture F;
    F.Write(QStringLiteral("oracle10.def"),
            QStringLiteral("[general]\ndbmsname=Oracle 10g\ntargettype=sql\ndrivername=oracle\n"
                           "[reverseengineering]\nrenativeimporteravailable=1\n"
                           "[supported]\nenableupdatemodel=1\nenableupdatedatabase=yes\n"));
    // A .def file with no settings still gives a line: the name defaults to "default target", the
    // type to SQL, the flags to 0 and the driver to empty. In the first file,
    // enableupdatedatabase=yes reads as 0, while the settings given as 1 read as true.
    F.Write(QStringLiteral("plain.def"), QStringLiteral("; nothing but a comment\n"));
    TTargetDatabases T;
    // Lines come in the order the folder is read, so they are sorted before the comparison.
    QStringList Sorted = T.Lines;
    Sorted.sort();
    QCOMPARE(Sorted, (QStringList{"oracle10;Oracle 10g;sql;1;1;0;oracle", "plain;default target;SQL;0;0;0;"}));

    TTargetDatabaseRec Rec;
    // Lookups ignore letter case, for the ID here and for the name below.
    T.FindByID(QStringLiteral("ORACLE10"), Rec);
    QCOMPARE(Rec.ID, QStringLiteral("oracle10"));
    QCOMPARE(Rec.Name, QStringLiteral("Oracle 10g"));
    QCOMPARE(Rec.TargetType, ttSQL);
    QVERIFY(Rec.RENativeImporterAvailable);
    QVERIFY(Rec.UpdateModel);
    QVERIFY(!Rec.UpdateDatabase);
    QCOMPARE(Rec.DriverName, QStringLiteral("oracle"));

    TTargetDatabaseRec ByName;
    T.FindByName(QStringLiteral("oracle 10G"), ByName);
    QCOMPARE(ByName.ID, QStringLiteral("oracle10"));
    QCOMPARE(T.Lines.at(T.IndexOfName(QStringLiteral("DEFAULT TARGET"))).section(QLatin1Char(';'), 0, 0),
             QStringLiteral("plain"));

    // Load refills the list from the folder.
    QFile::remove(F.Folder() + QStringLiteral("plain.def"));
    T.Load();
    QCOMPARE(T.Lines, QStringList{"oracle10;Oracle 10g;sql;1;1;0;oracle"});
}

void TestTargetDatabases::longFieldsAreCut()
{
    TDefinitionsFixture F;
    // The ID has 32 characters and the name 41. Lines keep the first 30 and 40, so lookups with
    // the full texts throw and lookups with the cut texts succeed.
    const QString LongID = QStringLiteral("a123456789b123456789c123456789d1");
    const QString LongName = QStringLiteral("N123456789M123456789O123456789P123456789Q");
    F.Write(LongID + QStringLiteral(".def"), QStringLiteral("[general]\ndbmsname=%1\n").arg(LongName));
    TTargetDatabases T;
    TTargetDatabaseRec Rec;
    TTargetDatabases::ParseLine(T.Lines.value(0), Rec);
    QCOMPARE(Rec.ID, LongID.left(30));
    QCOMPARE(Rec.Name, LongName.left(40));
    QVERIFY_THROWS_EXCEPTION(EQVRException, T.FindByID(LongID, Rec));
    QVERIFY_THROWS_EXCEPTION(EQVRException, T.FindByName(LongName, Rec));
    T.FindByID(LongID.left(30), Rec);
    T.FindByName(LongName.left(40), Rec);
}

void TestTargetDatabases::semicolonInNameShiftsFields()
{
    TTargetDatabaseRec Rec;
    // ParseLine splits at every semicolon, so a name holding one moves each later field one place
    // on. The type field reads DB, which is no known type and gives ttSQL; the importer flag reads
    // SQL rather than 1; and the driver name reads the 0 before it.
    TTargetDatabases::ParseLine(QStringLiteral("x;My;DB;SQL;1;0;0;sqlite"), Rec);
    QCOMPARE(Rec.Name, QStringLiteral("My"));
    QCOMPARE(Rec.TargetType, ttSQL);
    QVERIFY(!Rec.RENativeImporterAvailable);
    QCOMPARE(Rec.DriverName, QStringLiteral("0"));

    // Missing trailing fields stay empty.
    TTargetDatabases::ParseLine(QStringLiteral("y;Name"), Rec);
    QCOMPARE(Rec.ID, QStringLiteral("y"));
    QCOMPARE(Rec.DriverName, QString());
    QVERIFY(!Rec.UpdateDatabase);
}

void TestTargetDatabases::dbmsNamesSkipIndependent()
{
    TDefinitionsFixture F;
    F.Write(QStringLiteral("a.def"), QStringLiteral("[general]\ndbmsname=Alpha\n"));
    F.Write(QStringLiteral("b.def"), QStringLiteral("[general]\ndbmsname=Logical\ntargettype=Database Independent\n"));
    TTargetDatabases T;
    QStringList All{QStringLiteral("kept")};
    // GetDBMSNames appends to the list. With the second argument true, it leaves out definitions
    // of the Database Independent type.
    T.GetDBMSNames(All, false);
    QStringList Physical;
    T.GetDBMSNames(Physical, true);
    QCOMPARE(All.first(), QStringLiteral("kept"));
    All.removeFirst();
    All.sort();
    QCOMPARE(All, (QStringList{"Alpha", "Logical"}));
    QCOMPARE(Physical, QStringList{"Alpha"});
}

void TestTargetDatabases::driverName()
{
    TDefinitionsFixture F;
    F.Write(QStringLiteral("pg.def"), QStringLiteral("[general]\ndrivername=postgresql\n"));
    // The driver name is read from the <id>.def file. An empty ID gives an empty name, and an ID
    // with no file throws.
    QCOMPARE(GetDBMSDriverName(QStringLiteral("pg")), QStringLiteral("postgresql"));
    QCOMPARE(GetDBMSDriverName(QString()), QString());
    QVERIFY(Message([] { GetDBMSDriverName(QStringLiteral("none")); })
                .startsWith(QStringLiteral("Database definition file \"none.def\" not found.")));
}

// Names match in any letter case, and an unknown name gives index 0, the same as SQL.
void TestTargetDatabases::targetTypeIndex_data()
{
    QTest::addColumn<QString>("Name");
    QTest::addColumn<int>("Index");
    QTest::newRow("SQL") << "SQL" << 0;
    QTest::newRow("any case") << "ms access 2000" << 5;
    QTest::newRow("DBISAM4") << "DBISAM4" << 9;
    QTest::newRow("independent") << "Database Independent" << 10;
    QTest::newRow("unknown") << "Sybase" << 0;
}

void TestTargetDatabases::targetTypeIndex()
{
    QFETCH(QString, Name);
    QFETCH(int, Index);
    QCOMPARE(int(TargetTypeIndex(Name)), Index);
}

// A caption is found from its key in any letter case, but a key is found only from the caption
// exactly as written: a lower-case caption with a blank after it finds nothing. The key comes back
// in upper case, and an unknown key or caption gives empty text.
void TestTargetDatabases::paramCaptions_data()
{
    QTest::addColumn<QString>("Key");
    QTest::addColumn<QString>("Caption");
    QTest::addColumn<QString>("KeyBack");
    QTest::newRow("lower-case key") << "username" << "User name" << "USERNAME";
    QTest::newRow("schema") << "SchemaName" << "Schema/owner" << "SCHEMANAME";
    QTest::newRow("last") << "CONNECTIONTYPE" << "Connection type" << "CONNECTIONTYPE";
    QTest::newRow("unknown") << "COLOUR" << "" << "";
}

void TestTargetDatabases::paramCaptions()
{
    QFETCH(QString, Key);
    QFETCH(QString, Caption);
    QFETCH(QString, KeyBack);
    QCOMPARE(ConnectionParamCaption(Key), Caption);
    QCOMPARE(ConnectionParamKey(Caption), KeyBack);
    if (!Caption.isEmpty())
        QCOMPARE(ConnectionParamKey(Caption.toLower() + QLatin1Char(' ')), QString());
    QCOMPARE(ConnectionParamKey(QStringLiteral("user name")), QString());
}

// DescribeConnection shows the database name followed by " on " and the server name, or the host
// when there is no server name, or the name alone. The driver name written all in lower case in
// the fourth and fifth rows adds the user, port and optional schema, while the same word with a
// capital falls back to the plain form. File-based and folder-based drivers show only their file
// or folder, and parameter keys match in any letter case.
void TestTargetDatabases::describeConnection_data()
{
    QTest::addColumn<QString>("Driver");
    QTest::addColumn<QString>("Params");
    QTest::addColumn<QString>("Expected");
    QTest::newRow("server") << "mssqlserver" << "DatabaseName=Sales;ServerName=SRV1;Host=h" << "Sales on SRV1";
    QTest::newRow("host") << "postgresql" << "DATABASENAME=Sales;HOST=db.local" << "Sales on db.local";
    QTest::newRow("neither") << "mysql" << "DatabaseName=Sales" << "Sales";
    QTest::newRow("oracle") << "oracle" << "UserName=scott;DatabaseName=ORCL;Host=h;Port=1521"
                            << "scott@ORCL on h:1521:ORCL";
    QTest::newRow("oracle schema") << "oracle" << "UserName=scott;DatabaseName=ORCL;Host=h;Port=1521;SchemaName=HR"
                                   << "scott@ORCL on h:1521:ORCL:HR";
    QTest::newRow("Oracle capital") << "Oracle" << "UserName=scott;DatabaseName=ORCL;Host=h" << "ORCL on h";
    QTest::newRow("access") << "msaccess2000" << "DatabaseFile=/d/a.mdb;DatabaseName=x" << "/d/a.mdb";
    QTest::newRow("interbase") << "interbase" << "DatabaseName=srv:/db/a.fdb;ServerName=x" << "srv:/db/a.fdb";
    QTest::newRow("paradox") << "paradox" << "DatabaseDirectory=/data/;DatabaseName=x" << "/data/";
    QTest::newRow("sqlite") << "sqlite" << "databasefile=/d/a.db" << "/d/a.db";
    QTest::newRow("local repository") << "dbisam4" << "DATABASEDIRECTORY=/home/u/repo/" << "/home/u/repo/";
    // A driver ID given as a DLL file name is described like the plain folder-based ID.
    QTest::newRow("old dbisam id") << "DBISAM4Driver.DLL" << "DatabaseDirectory=/r/" << "/r/";
    QTest::newRow("nothing") << "postgresql" << "" << "";
}

void TestTargetDatabases::describeConnection()
{
    QFETCH(QString, Driver);
    QFETCH(QString, Params);
    QFETCH(QString, Expected);
    TQVRSettingsList L;
    // FromText reads the row's semicolon-separated key=value pairs, so an empty text gives no
    // parameters and an empty description.
    L.FromText(Params);
    QCOMPARE(DescribeConnection(Driver, L), Expected);
}

QTEST_GUILESS_MAIN(TestTargetDatabases)
#include "tst_targetdatabases.moc"
