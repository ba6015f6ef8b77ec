#pragma once

// The standard dialog: the dialog protocol. LoadControls fills the controls as the dialog is
// shown, SaveControls checks and stores them when the user presses OK (raising keeps the
// dialog open and shows why), and AfterShow runs once the dialog is on the screen.

#include "frmSimple.h"

class TFormSTD : public TQVRBaseForm
{
    Q_OBJECT
public:
    explicit TFormSTD(QWidget *Owner);
    ~TFormSTD() override;

    QString HelpTopic;
    bool SavePositionEnabled = true;

    virtual void ShowHelp();
    virtual void SaveControls() {}
    virtual void LoadControls() {}
    virtual void AfterShow() {}

    virtual void LoadPosition();
    virtual void SavePosition();

protected:
    void DoShow() override;
    bool CloseQuery() override;

private:
    void WMAfterShow();
};
