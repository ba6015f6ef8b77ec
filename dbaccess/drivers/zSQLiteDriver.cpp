#include "zSQLiteDriver.h"

#include "zDBConnection.h"
#include <QFileInfo>

#include "zQVRException.h"
#include "zSettingsList.h"

QVR_CLASS_IMPL(TSQLiteConnection, TNativeDriverConnection)
QVR_CLASS_IMPL(TSQLiteQuery, TNativeDriverQuery)
QVR_CLASS_IMPL(TSQLiteRestructure, TDBRestructure)

TSQLiteConnection::TSQLiteConnection() : TNativeDriverConnection(TNativeProvider::SQLite)
{
    NativeConnection->SetSpecificOption(QStringLiteral("UseUnicode"), QStringLiteral("TRUE"));
    NativeConnection->SetSpecificOption(QStringLiteral("ClientLibrary"), QStringLiteral("sqlite3.dll"));
    Restructure = std::make_unique<TSQLiteRestructure>(this);
}

std::unique_ptr<TDBQuery> TSQLiteConnection::CreateQuery()
{
    return TDBQuery::Create<TSQLiteQuery>(this);
}

std::unique_ptr<TNativeQuery> TSQLiteConnection::CreateTableDataSet(const QString &TableName)
{
    return NewTableDataSet(TableName);
}

void TSQLiteConnection::Connect()
{
    const QString fileName = Params->GetValue(ParamDatabaseFile);
    // Opening a missing file would silently create an empty database.
    if (fileName.isEmpty() || !QFileInfo(fileName).isFile())
        throw EQVRException(QStringLiteral("Database filename does not exist."));
    Native().SetDatabase(fileName);
    Native().SetPassword(Params->GetValue(ParamPassword));
    OpenNative();
}
