#pragma once

// Error, information and yes/no boxes, and the handler every uncaught failure ends in.

#include <QString>
#include <exception>
#include <functional>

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
