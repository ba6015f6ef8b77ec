/*
 * Shows and hides a wait message through the progress form.
 */
#include "zProgress.h"

#include "frmProgress.h"

void ShowWaitMessage(const QString &text)
{
    ShowProgressForm(text);
}

void HideWaitMessage()
{
    HideProgressForm();
}
