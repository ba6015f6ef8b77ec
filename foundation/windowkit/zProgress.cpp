/*
 * Forwards wait-message calls to the progress form; the deferred variant passes false.
 */
#include "zProgress.h"

#include "frmProgress.h"

void ShowWaitMessage(const QString &Text)
{
    ShowProgressForm(Text);
}

void ShowWaitMessageDeferred(const QString &Text)
{
    ShowProgressForm(Text, false);
}

void HideWaitMessage()
{
    HideProgressForm();
}
