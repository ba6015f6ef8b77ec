/*
 * Builds and queries a list of target databases taken from the definition files of a folder. Load
 * reads each .def file as an INI file and flattens a few of its keys into one semicolon-separated
 * line in Lines. Every lookup reparses those lines through ParseLine on each call rather than
 * keeping parsed records. Free helpers map target type names to values, fetch a definition's
 * driver name, translate connection parameter keys and captions both ways, and describe a stored
 * connection in one line.
 */
#include "zTargetDatabases.h"

#include "zDatabaseSettings.h"
#include "zIniFile.h"
#include "zQVRException.h"
#include "zSettingsList.h"
#include "zStringUtils.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Pairs an upper-case connection parameter key with its display caption.
struct TParamCaption
{
    const char *Key;
    const char *Caption;
};

// Searched both ways: by key after upper-casing the input, and by caption compared exactly.
const TParamCaption ParamCaptions[] = {
    {"SERVERNAME", "Server name"},
    {"CONFIGFILE", "Configuration file"},
    {"DATABASENAME", "Database name"},
    {"HOST", "Host"},
    {"PORT", "Port"},
    {"AUTHENTICATIONMODE", "Authentication mode"},
    {"TNSNAME", "TNS name"},
    {"DATABASEDIRECTORY", "Database directory"},
    {"DATABASEFILE", "Database file"},
    {"USERNAME", "User name"},
    {"PASSWORD", "Password"},
    {"FILTERBYOWNER", "Filter by owner"},
    {"SCHEMANAME", "Schema/owner"},
    {"SQLCREATEFILE", "SQL create file"},
    {"SQLDROPFILE", "SQL drop file"},
    {"SQLMODIFYFILE", "SQL modify file"},
    {"CONNECTIONTYPE", "Connection type"},
};

// Writes flags as "1" or "0", which ParseLine reads back through IsOneOrYes.
QString Digit(bool B)
{
    return B ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

TTargetDatabases::TTargetDatabases()
{
    // The list is filled on construction, so a new object reflects the folder at that moment.
    Load();
}

void TTargetDatabases::Load()
{
    // Cleared first so that calling Load again replaces the lines rather than appending to them.
    Lines.clear();
    const QDir Folder(DefinitionsFolder());
    // The folder's own order; no sorting.
    const QFileInfoList Files =
        Folder.entryInfoList({QStringLiteral("*.def")}, QDir::Files | QDir::CaseSensitive, QDir::Unsorted);
    // The pattern match is case-sensitive, so a file ending in ".DEF" does not match "*.def".
    for (const QFileInfo &File : Files) {
        TQVRIniFile Ini;
        try {
            Ini.LoadFromFile(File.absoluteFilePath(), QStringLiteral("Definition file"));
        } catch (const EQVRException &) {
            // An unreadable definition is still listed, with the defaults.
        }
        // Each read has a fallback, so a key missing from the file gives "default target", "SQL",
        // "0" or an empty driver name.
        const auto Text = [&Ini](const char *Section, const char *Key, const QString &Default) {
            return Ini.ReadString(QLatin1String(Section), QLatin1String(Key), Default);
        };
        const auto Flag = [&Ini](const char *Section, const char *Key) {
            return Digit(Ini.ReadBool(QLatin1String(Section), QLatin1String(Key), false));
        };
        // The ID is the file name without its last suffix, so "x.y.def" gives "x.y"; the seven
        // fields follow the layout ParseLine expects.
        Lines.append(QStringList{File.completeBaseName(),
                                 Text("general", "dbmsname", QStringLiteral("default target")),
                                 Text("general", "targettype", QStringLiteral("SQL")),
                                 Flag("reverseengineering", "RENativeImporterAvailable"),
                                 Flag("supported", "enableupdatemodel"),
                                 Flag("supported", "enableupdatedatabase"),
                                 Text("general", "drivername", QString())}
                         .join(QLatin1Char(';')));
    }
}

void TTargetDatabases::ParseLine(const QString &Line, TTargetDatabaseRec &Rec)
{
    QStringList Parts;
    ParseDelimited(Parts, Line, QStringLiteral(";"));
    // Fields missing from a short line read as empty text, so a line "x;Name" still parses, with
    // an empty driver name.
    const auto Part = [&Parts](int Index) { return Index < Parts.size() ? Parts.at(Index) : QString(); };
    // Lookups compare these cut values, so a name longer than 40 characters passed to IndexOfName
    // never matches.
    Rec.ID = Part(0).left(30);
    Rec.Name = Part(1).left(40);
    // Type text that names no known type falls back to ttSQL through TargetTypeIndex.
    Rec.TargetType = TargetTypeIndex(Part(2));
    Rec.RENativeImporterAvailable = IsOneOrYes(Part(3));
    Rec.UpdateModel = IsOneOrYes(Part(4));
    Rec.UpdateDatabase = IsOneOrYes(Part(5));
    Rec.DriverName = Part(6).left(40);
}

void TTargetDatabases::GetDBMSNames(QStringList &Strings, bool SkipDatabaseIndependent) const
{
    // Names are appended in the order of Lines, and Strings is not cleared first.
    for (const QString &Line : Lines) {
        TTargetDatabaseRec Rec;
        ParseLine(Line, Rec);
        if (SkipDatabaseIndependent && Rec.TargetType == ttDatabaseIndependent)
            continue;
        Strings.append(Rec.Name);
    }
}

void TTargetDatabases::FindByID(const QString &ID, TTargetDatabaseRec &Rec) const
{
    for (const QString &Line : Lines) {
        TTargetDatabaseRec Found;
        ParseLine(Line, Found);
        // The match is case-insensitive and the first matching line wins; on failure Rec is left
        // untouched and an exception is thrown.
        if (UpperCase(Found.ID) == UpperCase(ID)) {
            Rec = Found;
            return;
        }
    }
    throw EQVRException(QStringLiteral("Unable to find target DBMS with id \"%1\".").arg(ID));
}

int TTargetDatabases::IndexOfName(const QString &DBMSName) const
{
    // Returns the index in Lines of the first case-insensitive name match, or -1.
    for (int I = 0; I < Lines.size(); ++I) {
        TTargetDatabaseRec Rec;
        ParseLine(Lines.at(I), Rec);
        if (UpperCase(Rec.Name) == UpperCase(DBMSName))
            return I;
    }
    return -1;
}

void TTargetDatabases::FindByName(const QString &DBMSName, TTargetDatabaseRec &Rec) const
{
    // Reuses IndexOfName, then parses the found line a second time to fill Rec.
    const int Index = IndexOfName(DBMSName);
    if (Index < 0)
        throw EQVRException(QStringLiteral("Unable to find target DBMS with name \"%1\".").arg(DBMSName));
    ParseLine(Lines.at(Index), Rec);
}

TTargetType TargetTypeIndex(const QString &Name)
{
    const QString U = UpperCase(Name);
    // Walks every type value from 0 to ttDatabaseIndependent, comparing names case-insensitively;
    // text that matches no name gives ttSQL.
    for (int I = 0; I <= ttDatabaseIndependent; ++I)
        if (U == UpperCase(QLatin1String(TargetTypeNames[I])))
            return TTargetType(I);
    return ttSQL;
}

QString GetDBMSDriverName(const QString &DBMSID)
{
    // An empty id returns an empty name without loading any settings.
    if (DBMSID.isEmpty())
        return QString();
    TQVRDatabaseSettings Settings;
    Settings.DBMSID = DBMSID;
    // Loads the whole definition just to read its drivername.
    Settings.Load();
    return Settings.drivername;
}

QString ConnectionParamCaption(const QString &Key)
{
    // Table keys are upper case, so "host" finds the caption "Host".
    const QString U = UpperCase(Key);
    for (const TParamCaption &P : ParamCaptions)
        if (U == QLatin1String(P.Key))
            return QLatin1String(P.Caption);
    return QString();
}

QString ConnectionParamKey(const QString &Caption)
{
    // Captions are compared case-sensitively, so only the exact caption text returns a key.
    for (const TParamCaption &P : ParamCaptions)
        if (Caption == QLatin1String(P.Caption))
            return QLatin1String(P.Key);
    return QString();
}

QString DescribeConnection(const QString &DriverID, const TQVRSettingsList &Params)
{
    const auto Value = [&Params](const char *Name) { return Params.GetValue(QLatin1String(Name)); };
    // The generic form joins DatabaseName with ServerName, or with Host when ServerName is empty,
    // as "d on s"; with neither, it is just the database name.
    QString Result = Value("DatabaseName");
    if (!Value("ServerName").isEmpty())
        Result += QStringLiteral(" on ") + Value("ServerName");
    else if (!Value("Host").isEmpty())
        Result += QStringLiteral(" on ") + Value("Host");

    // Driver-specific forms replace the generic text entirely; for Oracle, UserName u,
    // DatabaseName d, Host h and Port 1 give "u@d on h:1:d", with ":s" added for SchemaName s.
    if (DriverID == QLatin1String("oracle")) {
        Result = Value("UserName") + QLatin1Char('@') + Value("DatabaseName") + QStringLiteral(" on ") + Value("Host")
                 + QLatin1Char(':') + Value("Port") + QLatin1Char(':') + Value("DatabaseName");
        if (!Value("SchemaName").isEmpty())
            Result += QLatin1Char(':') + Value("SchemaName");
    } else if (DriverID.contains(QLatin1String("msaccess"))) {
        // Any driver id containing "msaccess" qualifies here, while the other branches need their
        // id exactly, case included.
        Result = Value("DatabaseFile");
    } else if (DriverID == QLatin1String("interbase")) {
        Result = Value("DatabaseName");
    } else if (DriverID == QLatin1String("paradox") || DriverID == QLatin1String("dbase")
               || DriverID == QLatin1String("clipper") || DriverID == QLatin1String("foxpro")) {
        Result = Value("DatabaseDirectory");
    } else if (DriverID == QLatin1String("sqlite")) {
        Result = Value("DatabaseFile");
    } else if (DriverID == QLatin1String("DBISAM4Driver.DLL") || DriverID == QLatin1String("dbisam4")) {
        // The local repository is a folder; its description is that folder.
        Result = Value("DatabaseDirectory");
    }
    // Drivers not listed above keep the generic description.
    return Result;
}
