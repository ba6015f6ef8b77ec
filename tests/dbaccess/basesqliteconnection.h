#pragma once

// An SQLite connection that keeps every catalogue step of the base class: the tests of the
// catalogue framework give it texts of their own, kind by kind, over a real SQLite file.

#include "zNativeDriver.h"
#include "zSettingsList.h"

class TBaseSQLiteConnection : public TNativeDriverConnection
{
public:
    TBaseSQLiteConnection() : TNativeDriverConnection(TNativeProvider::SQLite) {}

    std::unique_ptr<TDBQuery> CreateQuery() override { return TDBQuery::Create<TNativeDriverQuery>(this); }
    void Connect() override
    {
        Native().SetDatabase(Params->GetValue(ParamDatabaseFile));
        OpenNative();
    }
};
