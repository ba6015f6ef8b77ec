#pragma once

// The application object: the last catch of every failure that an event handler lets through.
// No exception may travel through Qt's event dispatch; whatever escapes a handler ends here
// and is shown in the error box, and the program goes on.

#include <QApplication>

class TQVRApplication : public QApplication
{
    Q_OBJECT
public:
    TQVRApplication(int &Argc, char **Argv);
    bool notify(QObject *Receiver, QEvent *Event) override;
};
