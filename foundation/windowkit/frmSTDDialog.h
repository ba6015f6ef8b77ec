#pragma once

// A standard dialog with a fixed border; descendants put their controls on pMain.

#include "frmSTD.h"

class QFrame;

class TFormSTDDialog : public TFormSTD
{
    Q_OBJECT
public:
    explicit TFormSTDDialog(QWidget *Owner);

    QFrame *pMain = nullptr;
};
