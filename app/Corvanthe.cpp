#include "zApplication.h"
#include "zGraphicUtils.h"

#include <QMainWindow>

int main(int argc, char *argv[])
{
    // Every failure that escapes an event handler ends in the application's error box.
    TQVRApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quellomar Corvanthe"));
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Quellomar Corvanthe"));
    window.resize(640, 400);
    SetMainForm(&window);
    window.show();
    return app.exec();
}
