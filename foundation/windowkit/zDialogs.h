#pragma once

// Error, information and yes/no boxes, and the handler every uncaught failure ends in.

#include <QString>
#include <exception>
#include <functional>

#include <QPointer>
#include <QWidget>

// Gives the keyboard back, as it goes out of scope, to the window that had it when it was made,
// in the field that had it: a modal window that closes leaves that to the window system, and not
// every window system does it (then no window has the keyboard, and Tab and Enter go nowhere).
class TKeyboardReturn
{
public:
    TKeyboardReturn();
    ~TKeyboardReturn();
    TKeyboardReturn(const TKeyboardReturn &) = delete;
    TKeyboardReturn &operator=(const TKeyboardReturn &) = delete;

    // The window the user works in (a modal dialog blocks every other); the main form when no
    // window of the program has the keyboard. A window opened meanwhile belongs to it.
    QWidget *Window() const { return FWindow; }

private:
    QPointer<QWidget> FWindow;
    QPointer<QWidget> FFocus;
};

// Answers a message box in place of the user; tests set one so that no box is ever shown.
// Arguments: button names, captions, message, kind; result: the modal result.
using TMessageDialogHook = std::function<int(const QString &Names, const QString &Captions,
                                             const QString &Message, int Kind)>;
// Installs a hook (or removes it with an empty one) and returns the one before.
TMessageDialogHook SetMessageDialogHook(TMessageDialogHook Hook);

int ShowMessageDialog(const QString &Names, const QString &Captions, const QString &Message, int Kind);
void ShowErrorMessage(const QString &Message);
void ShowInfoMessage(const QString &Message);
bool AskYesNo(const QString &Message);

// The application's exception handler: shows the failure's message in the error box, and work
// the user cancelled (EQVRCancelled) in the information box.
void ShowExceptionMessage(const std::exception &Error);
// The same for whatever is being handled in the current catch block.
void ShowCurrentException();
// Runs an event handler so that its failure ends in the error box: exceptions never cross Qt's
// event dispatch.
template <class THandler>
void RunShowingErrors(THandler &&Handler)
{
    try {
        Handler();
    } catch (...) {
        ShowCurrentException();
    }
}
