#include <QApplication>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quellomar Corvanthe"));
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Quellomar Corvanthe"));
    window.resize(640, 400);
    window.show();
    return app.exec();
}
