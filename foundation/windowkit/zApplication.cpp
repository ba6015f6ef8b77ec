#include "zApplication.h"

#include "frmProgress.h"
#include "zDialogs.h"

TQVRApplication::TQVRApplication(int &Argc, char **Argv) : QApplication(Argc, Argv)
{
    WatchConnectionWaits();
}

bool TQVRApplication::notify(QObject *Receiver, QEvent *Event)
{
    try {
        return QApplication::notify(Receiver, Event);
    } catch (...) {
        try {
            ShowCurrentException();
        } catch (...) {
            // Showing the box failed as well; there is nothing left to tell the user with.
        }
        return false;
    }
}
