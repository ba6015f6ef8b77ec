/*
 * Qt Test checks over every .def definition in the source tree's data/definitions folder.
 * initTestCase reads CORVANTHE_SOURCE_DIR, points SetAppFolder at data/ and collects the
 * definition ids into FIDs; cleanupTestCase resets the folder to empty. everyDefinition loads each
 * id through TQVRDatabaseSettings and checks its fields, connection parameters and SQL templates.
 * The other tests read the whole set through TTargetDatabases and cross-check display names, the
 * repository list and lookups by id.
 */
#include "zDatabaseSettings.h"
#include "zMiscUtils.h"
#include "zSettingsList.h"
#include "zStringUtils.h"
#include "zTargetDatabases.h"

#include <QTest>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QRegularExpression>

// The definitions folder that ships with the program.
class TestShippedDefinitions : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void everyDefinition_data();
    void everyDefinition();
    void namesAreUnique();
    void repositoryDatabasesAreDefined();
    void localRepositoryAndDefaultServer();

private:
    // Holds the data folder with its trailing slash, so relative file paths are appended directly.
    QString FDataFolder;
    // The base names of the .def files; namesAreUnique expects TTargetDatabases to hold exactly
    // this many lines.
    QStringList FIDs;
};

void TestShippedDefinitions::initTestCase()
{
    const QString Source = qEnvironmentVariable("CORVANTHE_SOURCE_DIR");
    // A failure in initTestCase makes Qt Test skip every test function, so an unset variable stops
    // the run here.
    QVERIFY2(!Source.isEmpty(), "CORVANTHE_SOURCE_DIR is not set");
    FDataFolder = Source + QStringLiteral("/data/");
    SetAppFolder(FDataFolder);
    // completeBaseName drops only the last suffix, so mysql5.def gives the id mysql5.
    for (const QFileInfo &F : QDir(FDataFolder + QStringLiteral("definitions")).entryInfoList({QStringLiteral("*.def")}, QDir::Files))
        FIDs << F.completeBaseName();
    QVERIFY(!FIDs.isEmpty());
}

void TestShippedDefinitions::cleanupTestCase()
{
    SetAppFolder(QString());
}

// One row per .def file, titled by its id, taken from the same folder that initTestCase scans.
void TestShippedDefinitions::everyDefinition_data()
{
    QTest::addColumn<QString>("ID");
    const QString Source = qEnvironmentVariable("CORVANTHE_SOURCE_DIR");
    for (const QFileInfo &F : QDir(Source + QStringLiteral("/data/definitions")).entryInfoList({QStringLiteral("*.def")}, QDir::Files))
        QTest::newRow(qPrintable(F.completeBaseName())) << F.completeBaseName();
}

void TestShippedDefinitions::everyDefinition()
{
    QFETCH(QString, ID);
    static const QStringList DriverIDs{"dbisam4", "oracle", "mssqlserver", "msaccess97", "msaccess2000", "msaccess2003",
                                       "msaccess2007", "interbase", "mysql", "postgresql", "sqlite"};
    // DBMSID is set before Load, which reads the definition with that id.
    TQVRDatabaseSettings S;
    S.DBMSID = ID;
    S.Load();
    QVERIFY(DriverIDs.contains(S.drivername));
    // Ids are capped at 30 characters, and display names must be 1 to 40 characters with no
    // semicolon.
    QVERIFY(ID.size() <= 30);
    QVERIFY(!S.dbmsname.isEmpty() && S.dbmsname.size() <= 40 && !S.dbmsname.contains(QLatin1Char(';')));
    // Round trip: the target type text must map to an index whose name is that same text, so an
    // unknown or differently spelled type fails.
    QCOMPARE(TargetTypeNames[TargetTypeIndex(S.targettype)], S.targettype);
    QVERIFY(!S.ReservedWords.isEmpty());
    QVERIFY(!S.DefaultWords.isEmpty());
    QVERIFY(!S.Keywords.isEmpty());
    QCOMPARE(S.QUOTE, QStringLiteral("'"));
    QCOMPARE(S.TERMINATOR, QStringLiteral(";"));

    // Every parameter is one the frames know, none carries a password, and the driver's
    // own parameters are there.
    QVERIFY(S.REDBParams->Count() > 0);
    // Names starting with GRP are exempt. Every other parameter needs a caption from
    // ConnectionParamCaption, and a PASSWORD entry must have an empty value.
    for (int I = 0; I < S.REDBParams->Count(); ++I) {
        const QString Name = S.REDBParams->GetName(I);
        if (StartsWithText(Name, QStringLiteral("GRP")))
            continue;
        QVERIFY2(!ConnectionParamCaption(Name).isEmpty(), qPrintable(Name));
        if (SameText(Name, QStringLiteral("PASSWORD")))
            QCOMPARE(S.REDBParams->GetValue(Name), QString());
    }
    // The parameters each driver must declare. Every id in DriverIDs falls into one of these
    // branches, so a definition that passed the driver check never ends up with an empty list.
    QStringList Needed;
    if (S.drivername == QLatin1String("dbisam4"))
        Needed = QStringList{"DATABASEDIRECTORY"};
    else if (S.drivername == QLatin1String("sqlite"))
        Needed = QStringList{"DATABASEFILE", "PASSWORD"};
    else if (S.drivername.startsWith(QLatin1String("msaccess")))
        Needed = QStringList{"DATABASEFILE", "USERNAME", "PASSWORD"};
    else if (S.drivername == QLatin1String("interbase"))
        Needed = QStringList{"DATABASENAME", "USERNAME", "PASSWORD"};
    else if (S.drivername == QLatin1String("mysql") || S.drivername == QLatin1String("postgresql"))
        Needed = QStringList{"HOST", "PORT", "DATABASENAME", "USERNAME", "PASSWORD"};
    else if (S.drivername == QLatin1String("mssqlserver"))
        Needed = QStringList{"SERVERNAME", "DATABASENAME", "AUTHENTICATIONMODE", "USERNAME", "PASSWORD"};
    else if (S.drivername == QLatin1String("oracle"))
        Needed = QStringList{"CONNECTIONTYPE", "HOST", "PORT", "DATABASENAME", "TNSNAME", "USERNAME", "PASSWORD"};
    for (const QString &Key : std::as_const(Needed))
        QVERIFY2(S.REDBParams->IndexOf(Key) >= 0, qPrintable(Key));

    // A trigger, a procedure and a view are made from their code, which is the whole statement
    // beginning with the name placeholder: the template adds nothing before it.
    for (const QString *Template : {&S.SQLCreateTrigger, &S.SQLCreateProcedure, &S.SQLCreateView})
        if (!Template->startsWith(QLatin1Char('*')) && !Template->isEmpty())
            QVERIFY2(!Template->contains(QStringLiteral("CREATE"), Qt::CaseInsensitive), qPrintable(*Template));
    // A system that simulates autonumbers through a trigger has the trigger's code.
    if (S.simulateautonumber == 1 || S.simulateautonumber == 2)
        QVERIFY(S.autonumbertriggertemplate.startsWith(QStringLiteral("CREATE ")) && S.autonumbertriggertemplate.contains(QStringLiteral("%triggername%")));
    // Only MySQL's strings read a backslash as an escape.
    QCOMPARE(S.BACKSLASHESCAPES, S.drivername == QLatin1String("mysql"));

    // The drivers tell versions apart by the id: keep the ids on the side each driver means.
    if (S.drivername == QLatin1String("interbase"))
        QVERIFY(ID.startsWith(QLatin1String("firebird")) || ID.startsWith(QLatin1String("interbase")));
    // A MySQL-driver id must not end in 3 or 4: mysql5 passes, mysql4 fails.
    if (S.drivername == QLatin1String("mysql"))
        QVERIFY(!ID.endsWith(QLatin1Char('3')) && !ID.endsWith(QLatin1Char('4')));
    if (S.drivername == QLatin1String("mssqlserver")) {
        // Set once the id ends in any listed year, as mssqlserver2008 does; mssqlserver2000 would
        // leave it false.
        bool Modern = false;
        for (const char *Suffix : {"2005", "2008", "2012", "2014", "2016", "2017"})
            Modern = Modern || EndsWithText(ID, QLatin1String(Suffix));
        QVERIFY(Modern);
    }
}

// Display names must stay distinct after upper-casing, so names such as MySQL 5 and MYSQL 5 would
// collide.
void TestShippedDefinitions::namesAreUnique()
{
    TTargetDatabases T;
    QCOMPARE(T.Lines.size(), FIDs.size());
    QStringList Names;
    T.GetDBMSNames(Names, false);
    QStringList Folded;
    for (const QString &N : std::as_const(Names))
        Folded << UpperCase(N);
    // If two names fold to the same text, removeDuplicates leaves Folded shorter than Names and
    // the comparison fails.
    Folded.removeDuplicates();
    QCOMPARE(Folded.size(), Names.size());
}

void TestShippedDefinitions::repositoryDatabasesAreDefined()
{
    QFile F(FDataFolder + QStringLiteral("definitions/repositorydatabases.txt"));
    QVERIFY(F.open(QIODevice::ReadOnly));
    // Lines split on CRLF or LF with empty parts dropped, so a trailing newline or blank line adds
    // no name.
    const QStringList Names = QString::fromUtf8(F.readAll()).split(QRegularExpression(QStringLiteral("\r\n|\n")), Qt::SkipEmptyParts);
    TTargetDatabases T;
    QStringList Drivers;
    for (const QString &Name : Names) {
        TTargetDatabaseRec Rec;
        T.FindByName(Name, Rec);
        // The record must come back holding the listed name exactly, so each line must spell a
        // definition's display name.
        QCOMPARE(Rec.Name, Name);
        Drivers << Rec.DriverName;
    }
    Drivers.removeDuplicates();
    Drivers.sort();
    // After deduplication and sorting, the drivers behind the repository list must be exactly
    // these seven, with no Access driver among them.
    QCOMPARE(Drivers, (QStringList{"dbisam4", "interbase", "mssqlserver", "mysql", "oracle", "postgresql", "sqlite"}));
}

void TestShippedDefinitions::localRepositoryAndDefaultServer()
{
    TTargetDatabases T;
    // Rec is reused: each FindByID refills it, and each lookup is followed by checks on the fields
    // it set.
    TTargetDatabaseRec Rec;
    T.FindByID(QStringLiteral("evalrepository"), Rec);
    QCOMPARE(Rec.DriverName, QStringLiteral("dbisam4"));
    QCOMPARE(Rec.TargetType, ttDBISAM4);
    T.FindByID(QStringLiteral("mssqlserver2005"), Rec);
    QCOMPARE(Rec.DriverName, QStringLiteral("mssqlserver"));
    // GetDBMSDriverName answers straight from an id, with no record involved.
    QCOMPARE(GetDBMSDriverName(QStringLiteral("oracle10")), QStringLiteral("oracle"));
}

QTEST_GUILESS_MAIN(TestShippedDefinitions)
#include "tst_shippeddefinitions.moc"
