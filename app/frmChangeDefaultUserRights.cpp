#include "frmChangeDefaultUserRights.h"

#include "quellomarctrls.h"
#include "zRepository.h"
#include "zRepositoryDialogHelpers.h"
#include "zSettingsList.h"
#include "zSettingsListInspector.h"

#include <QEvent>
#include <QFrame>

TFormChangeDefaultUserRights::TFormChangeDefaultUserRights(QWidget *Owner, TQVRRepository *UsedRepository)
    : TFormSTDDialog(Owner), Repository(UsedRepository)
{
    setObjectName(QStringLiteral("FormChangeDefaultUserRights"));
    setWindowTitle(QStringLiteral("Change default user rights"));
    resize(420, 340);

    QVRInfoLabel1 = NewInfoLabel(pMain, QStringLiteral(
        "The default user rights will be given to users who have turned on the \"use default user rights\" "
        "option. You can find this option the Edit user dialog."));
    RightsInspector = new TQVRSettingsListInspector(pMain);
    RightsInspector->setObjectName(QStringLiteral("RightsInspector"));
    RightsInspector->SetSplitter(210);
    RightsInspector->OnFilterItem = [](TQVRSettingsListInspector *, const QString &, bool &Visible) {
        Visible = true;
    };
    pMain->installEventFilter(this);
}

bool TFormChangeDefaultUserRights::eventFilter(QObject *Watched, QEvent *Event)
{
    if (Watched == pMain && Event->type() == QEvent::Resize) {
        PlaceInfoAndClient(pMain, QVRInfoLabel1, RightsInspector);
        RightsInspector->setGeometry(RightsInspector->geometry().adjusted(8, 0, -8, -8));
    }
    return TFormSTDDialog::eventFilter(Watched, Event);
}

void TFormChangeDefaultUserRights::LoadControls()
{
    // A failed load keeps the dialog closed, so that no empty set is ever saved over the stored one.
    FLoaded = 0;
    RunConnected(*Repository, [&] { FLoaded = Repository->GetDefaultUserRights(); });
    ShowRightsInInspector(RightsInspector, QStringLiteral("Default user rights"), FLoaded);
    // The keyboard starts on the rights, as on the user dialog's rights page: a first Space
    // must not close the dialog.
    RightsInspector->setFocus();
}

void TFormChangeDefaultUserRights::SaveControls()
{
    const TUserRights rights = RightsInInspector(RightsInspector);
    // Changing what many users may do takes the right to update users. What another administrator
    // changed since the dialog read the rights is not overwritten.
    SaveUnlessGone([&] { RunConnected(*Repository, [&] { Repository->SaveDefaultUserRights(rights, FLoaded); }); });
}
