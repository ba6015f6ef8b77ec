#include "zDialogs.h"

#include "frmDialog.h"
#include "frmProgress.h"
#include "zGraphicUtils.h"
#include "zQVRException.h"

#include <QApplication>
#include <QPointer>

namespace {

TMessageDialogHook GMessageDialogHook;

} // namespace

TMessageDialogHook SetMessageDialogHook(TMessageDialogHook Hook)
{
    TMessageDialogHook previous = std::move(GMessageDialogHook);
    GMessageDialogHook = std::move(Hook);
    return previous;
}

TKeyboardReturn::TKeyboardReturn()
{
    // The wait window stands for work under way and hides on its own: it is no window to return to.
    for (QWidget *window : {QApplication::activeModalWidget(), QApplication::activeWindow()})
        if (window && window != ProgressForm && window->isVisible()) {
            FWindow = window;
            break;
        }
    if (!FWindow)
        FWindow = MainForm();
    if (FWindow)
        FFocus = FWindow->focusWidget();
}

TKeyboardReturn::~TKeyboardReturn()
{
    if (!FWindow || !FWindow->isVisible())
        return;
    FWindow->activateWindow();
    if (FFocus && FFocus->window() == FWindow && FFocus->isVisible() && FFocus->isEnabled())
        FFocus->setFocus(Qt::ActiveWindowFocusReason);
}

int ShowMessageDialog(const QString &Names, const QString &Captions, const QString &Message, int Kind)
{
    if (GMessageDialogHook)
        return GMessageDialogHook(Names, Captions, Message, Kind);
    // The box belongs to the window the user works in, so that the window system hands the
    // keyboard back to that window, not to one that a modal dialog blocks.
    const TKeyboardReturn keyboard;
    // Freed here, or with its owner should that go first.
    QPointer<TFormDialog> dialog = new TFormDialog(keyboard.Window(), Kind, Message, Captions, Names);
    const int result = dialog->exec();
    delete dialog;
    return result;
}

void ShowErrorMessage(const QString &Message)
{
    ShowMessageDialog(QStringLiteral("mbOK"), QStringLiteral("+&OK"), Message, 3);
}

void ShowInfoMessage(const QString &Message)
{
    ShowMessageDialog(QStringLiteral("mbOK"), QStringLiteral("+&OK"), Message, 1);
}

bool AskYesNo(const QString &Message)
{
    return ShowMessageDialog(QStringLiteral("mbYes,mbNo"), QStringLiteral("+&Yes,&No"), Message, 2) == mrYes;
}

void ShowExceptionMessage(const std::exception &Error)
{
    // Work the user stopped is no failure: the user is told that it stopped, not warned.
    if (const auto *cancelled = dynamic_cast<const EQVRCancelled *>(&Error))
        ShowInfoMessage(cancelled->Message());
    else if (const auto *own = dynamic_cast<const EQVRException *>(&Error))
        ShowErrorMessage(own->Message());
    else
        ShowErrorMessage(QString::fromUtf8(Error.what()));
}

void ShowCurrentException()
{
    try {
        throw;
    } catch (const std::exception &error) {
        ShowExceptionMessage(error);
    } catch (...) {
        ShowErrorMessage(QStringLiteral("An unexpected error occurred."));
    }
}
