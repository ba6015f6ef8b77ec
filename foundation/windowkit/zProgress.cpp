#include "zProgress.h"

#include "frmProgress.h"

void ShowWaitMessage(const QString &text)
{
    ShowProgressForm(text);
}

void ShowWaitMessageDeferred(const QString &text)
{
    ShowProgressForm(text, false);
}

void HideWaitMessage()
{
    HideProgressForm();
}
