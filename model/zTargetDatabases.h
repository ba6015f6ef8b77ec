#pragma once

#include "zERDTypes.h"

#include <QString>
#include <QStringList>

class TQVRSettingsList;

// One line of the target list, as the look-ups give it.
struct TTargetDatabaseRec
{
    QString ID;          // at most 30 characters
    QString Name;        // at most 40 characters (the dbmsname)
    bool RENativeImporterAvailable = false;
    TTargetType TargetType = ttSQL;
    bool UpdateModel = false;
    bool UpdateDatabase = false;
    QString DriverName;  // at most 40 characters
};

// The definition files of the definitions folder, one line each:
// id;dbmsname;targettype;R;U;D;drivername
class TTargetDatabases
{
public:
    // Fills the list from the definitions folder.
    TTargetDatabases();

    QStringList Lines;

    void Load();
    void GetDBMSNames(QStringList &Strings, bool SkipDatabaseIndependent) const;
    // Raise "Unable to find target DBMS with id "<id>"." / "... with name "<name>".".
    void FindByID(const QString &ID, TTargetDatabaseRec &Rec) const;
    int IndexOfName(const QString &DBMSName) const;
    void FindByName(const QString &DBMSName, TTargetDatabaseRec &Rec) const;
    static void ParseLine(const QString &Line, TTargetDatabaseRec &Rec);
};

TTargetType TargetTypeIndex(const QString &Name);
// The drivername of the definition; raises the missing-file error of the definition.
QString GetDBMSDriverName(const QString &DBMSID);
QString ConnectionParamCaption(const QString &Key);
QString ConnectionParamKey(const QString &Caption);
// One line that names a stored connection, for lists and the main window's repository line.
QString DescribeConnection(const QString &DriverID, const TQVRSettingsList &Params);
