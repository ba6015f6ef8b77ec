#include "zDialogs.h"

#include "frmDialog.h"
#include "zGraphicUtils.h"
#include "zQVRException.h"

namespace {

TMessageDialogHook GMessageDialogHook;

} // namespace

TMessageDialogHook SetMessageDialogHook(TMessageDialogHook hook)
{
    TMessageDialogHook previous = std::move(GMessageDialogHook);
    GMessageDialogHook = std::move(hook);
    return previous;
}

int ShowMessageDialog(const QString &names, const QString &captions, const QString &message, int kind)
{
    if (GMessageDialogHook)
        return GMessageDialogHook(names, captions, message, kind);
    TFormDialog dialog(MainForm(), kind, message, captions, names);
    return dialog.exec();
}

void ShowErrorMessage(const QString &message)
{
    ShowMessageDialog(QStringLiteral("mbOK"), QStringLiteral("+&OK"), message, 3);
}

void ShowInfoMessage(const QString &message)
{
    ShowMessageDialog(QStringLiteral("mbOK"), QStringLiteral("+&OK"), message, 1);
}

bool AskYesNo(const QString &message)
{
    return ShowMessageDialog(QStringLiteral("mbYes,mbNo"), QStringLiteral("+&Yes,&No"), message, 2) == mrYes;
}

void ShowExceptionMessage(const std::exception &error)
{
    if (const auto *own = dynamic_cast<const EQVRException *>(&error))
        ShowErrorMessage(own->Message());
    else
        ShowErrorMessage(QString::fromUtf8(error.what()));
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
