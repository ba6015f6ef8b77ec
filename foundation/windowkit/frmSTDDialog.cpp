#include "frmSTDDialog.h"

#include <QFrame>
#include <QVBoxLayout>

TFormSTDDialog::TFormSTDDialog(QWidget *Owner) : TFormSTD(Owner)
{
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    // A dialog border: the size is the dialog's own, never the user's, so it is never stored.
    SetSizeable(false);
    pMain = new QFrame(Panel1);
    pMain->setObjectName(QStringLiteral("pMain"));
    ContentLayout()->addWidget(pMain);
}
