#include "zDialogs.h"

#include "frmDialog.h"
#include "zGraphicUtils.h"
#include "zQVRException.h"

namespace {

TMessageDialogHook GMessageDialogHook;

} // namespace

TMessageDialogHook SetMessageDialogHook(TMessageDialogHook Hook)
{
    TMessageDialogHook previous = std::move(GMessageDialogHook);
    GMessageDialogHook = std::move(Hook);
    return previous;
}

int ShowMessageDialog(const QString &Names, const QString &Captions, const QString &Message, int Kind)
{
    if (GMessageDialogHook)
        return GMessageDialogHook(Names, Captions, Message, Kind);
    TFormDialog dialog(MainForm(), Kind, Message, Captions, Names);
    return dialog.exec();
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
