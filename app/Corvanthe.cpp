#include "Main.h"
#include "zApplication.h"

int main(int argc, char *argv[])
{
    // Every failure that escapes an event handler ends in the application's error box.
    TQVRApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quellomar Corvanthe"));
    TFormMain window;
    window.show();
    return app.exec();
}
