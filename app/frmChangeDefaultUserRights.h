#pragma once

// The default rights dialog: the rights of every user who has "use default user rights" on.

#include "frmSTDDialog.h"
#include "zRepository.h"

class TQVRInfoLabel;
class TQVRRepository;
class TQVRSettingsListInspector;

class TFormChangeDefaultUserRights : public TFormSTDDialog
{
    Q_OBJECT
public:
    TFormChangeDefaultUserRights(QWidget *Owner, TQVRRepository *Repository);

    TQVRInfoLabel *QVRInfoLabel1 = nullptr;
    TQVRRepository *Repository = nullptr; // not owned
    TQVRSettingsListInspector *RightsInspector = nullptr;

    void LoadControls() override;
    void SaveControls() override;

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    // The rights as loaded, which a save compares with what is stored then.
    TUserRights FLoaded = 0;
};
