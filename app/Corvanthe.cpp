#include "Main.h"
#include "zApplication.h"
#include "zLocalTableEngine.h"
#include "zMiscUtils.h"
#include "zQtSqlConnection.h"

int main(int argc, char *argv[])
{
    // The program holds the passwords of databases in memory: a crash must not write them into a
    // core file.
    KeepMemoryOutOfCoreDumps();
    int code = 0;
    {
        // Every failure that escapes an event handler ends in the application's error box.
        TQVRApplication app(argc, argv);
        QApplication::setApplicationName(QStringLiteral("Quellomar Corvanthe"));
        TFormMain window;
        window.show();
        code = app.exec();
    }
    // A connection attempt given up may still wait inside a client library: the program ends
    // without waiting for it, its table files closed first.
    if (TQtSqlConnection::OpensUnderWay() > 0)
        TLocalTableConnection::CloseIdleFiles();
    EndProcessIfOpensUnderWay(code);
    return code;
}
