/*
 * Gives the standard dialog a resizable frame, a Help button that opens HelpTopic, and a position
 * and window state stored under the form's name. Its show sequence applies the font, restores and
 * fits the position, arranges the buttons and fills the controls, then posts AfterShow to run
 * later.
 */
#include "frmSTD.h"

#include "zDialogs.h"
#include "zGlobals.h"

#include <QTimer>

TFormSTD::TFormSTD(QWidget *Owner) : TQVRBaseForm(Owner)
{
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint
                   | Qt::WindowCloseButtonHint);
    resize(508, 399);
    bOK->setText(QStringLiteral("OK"));
    bCancel->setText(QStringLiteral("Cancel"));
    bHelp->setText(QStringLiteral("Help"));
    connect(bHelp, &QPushButton::clicked, this, [this] {
        RunShowingErrors([&] { ShowHelp(); });
    });
}

TFormSTD::~TFormSTD()
{
    // Being called from the destructor, this always runs TFormSTD's own SavePosition, even where a
    // descendant overrides it.
    SavePosition();
}

void TFormSTD::ShowHelp()
{
    if (HelpRouter)
        HelpRouter->ShowTopic(HelpTopic);
}

void TFormSTD::LoadPosition()
{
    // A missing stored Left or Top reads back as 0, which KeepOnScreen treats as no position and
    // centres the dialog over the main window.
    if (!IsNormalState() || !MainForm() || !SavePositionEnabled || AppRegistryKey.isEmpty())
        return;
    TFormPosition position = CurrentPosition();
    ReadFormPosition(FormName(), position, Sizeable(), true);
    ApplyPosition(position);
    // The stored codes match CurrentPosition: 2 is maximized, 1 is minimized, and anything else
    // keeps the normal state.
    if (position.WindowState == 2)
        setWindowState(Qt::WindowMaximized);
    else if (position.WindowState == 1)
        setWindowState(Qt::WindowMinimized);
}

void TFormSTD::SavePosition()
{
    if (!SavePositionEnabled || AppRegistryKey.isEmpty() || objectName().isEmpty())
        return;
    WriteFormPosition(FormName(), CurrentPosition(), Sizeable(), true);
}

void TFormSTD::DoShow()
{
    ApplyAppFontToComponent(this);
    LoadPosition();
    KeepOnScreen();
    bHelp->setVisible(!HelpTopic.isEmpty());
    ArrangeButtons();
    LoadControls();
    // AfterShow waits until the dialog is on the screen and the event loop runs again.
    QTimer::singleShot(0, this, &TFormSTD::WMAfterShow);
}

bool TFormSTD::CloseQuery()
{
    // An exception from SaveControls propagates into TQVRBaseForm::done, which clears the result,
    // shows the error and leaves the dialog open.
    if (ModalResult() == mrOk)
        SaveControls();
    const bool canClose = TQVRBaseForm::CloseQuery();
    return canClose;
}

void TFormSTD::WMAfterShow()
{
    // The dialog may already have been closed when the posted call arrives, and then AfterShow is
    // skipped.
    if (!isVisible())
        return;
    RunShowingErrors([&] { AfterShow(); });
}
