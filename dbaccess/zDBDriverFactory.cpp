/*
 * Looks up a driver id in a fixed table of id and factory pairs and returns a new connection of
 * the matching driver's class, raising when no entry matches. DriverTakesPassword is a separate
 * check on the id alone: only the SQLite id answers false.
 */
#include "zDBDriverFactory.h"

#include "zDBIsam4Driver.h"
#include "zInterBaseDriver.h"
#include "zMSAccessDriver.h"
#include "zMySQLDriver.h"
#include "zOracleServerDriver.h"
#include "zPostgreSQLDriver.h"
#include "zQVRException.h"
#include "zSQLServerDriver.h"
#include "zSQLiteDriver.h"
#include "zStringUtils.h"

namespace {
// Each instantiation is a plain function with no state, so the table can store one constructor per
// connection class as a function pointer.
template <class T>
std::unique_ptr<TDBConnection> Make()
{
    return TDBConnection::Create<T>();
}

struct TDriverEntry
{
    const char *DriverID;
    std::unique_ptr<TDBConnection> (*Construct)();
};

// Several ids map to different classes of one family (the four msaccess entries). The lookup
// compares with ==, so an id must equal an entry's text exactly, letter case included.
const TDriverEntry Drivers[] = {
    {"dbisam4", &Make<TDBISAM4Connection>},
    {"oracle", &Make<TOracleConnection>},
    {"mssqlserver", &Make<TSQLServerConnection>},
    {"msaccess97", &Make<TMSAccessConnection97>},
    {"msaccess2000", &Make<TMSAccessConnection2000>},
    {"msaccess2003", &Make<TMSAccessConnection2003>},
    {"msaccess2007", &Make<TMSAccessConnection2007>},
    {"interbase", &Make<TInterBaseConnection>},
    {"mysql", &Make<TMySQLConnection>},
    {"postgresql", &Make<TPostgreSQLConnection>},
    {"sqlite", &Make<TSQLiteConnection>},
};
} // namespace

std::unique_ptr<TDBConnection> CreateDBConnection(const QString &DriverID)
{
    for (const TDriverEntry &entry : Drivers)
        if (DriverID == QLatin1String(entry.DriverID))
            return entry.Construct();
    // Reached only when no entry matched, including for an empty id.
    throw EQVRException(QStringLiteral("Invalid database driver. Database driver \"%1\" not found.").arg(DriverID));
}

bool DriverTakesPassword(const QString &DriverID)
{
    // Only an id that SameText matches to "sqlite" answers false; every other id answers true,
    // unknown ones included.
    return !SameText(DriverID, QStringLiteral("sqlite"));
}
