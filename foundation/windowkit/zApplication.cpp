#include "zApplication.h"

#include "zDialogs.h"

TQVRApplication::TQVRApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool TQVRApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        try {
            ShowCurrentException();
        } catch (...) {
            // Showing the box failed as well; there is nothing left to tell the user with.
        }
        return false;
    }
}
