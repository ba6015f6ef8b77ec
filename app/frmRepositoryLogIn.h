#pragma once

// The log-on dialog: a repository user name and password, checked against the repository
// database; the name that logged on is remembered for the next time.

#include "frmSTDDialog.h"

#include <functional>

class TQVRInfoLabel;
class TQVRLabeledEdit;
class TQVRRepository;

// Where the last user name that logged on is kept, under the program's key.
extern const QString RepositoryLoginSubKey;
extern const QString RepositoryUserNameValue;

class TFormRepositoryLogIn : public TFormSTDDialog
{
    Q_OBJECT
public:
    TFormRepositoryLogIn(QWidget *owner, TQVRRepository *repository);

    TQVRInfoLabel *QVRInfoLabel1 = nullptr;
    TQVRLabeledEdit *eUserName = nullptr;
    TQVRLabeledEdit *ePassword = nullptr;

    TQVRRepository *Repository = nullptr; // not owned

    void LoadControls() override;
    void SaveControls() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::function<void()> FPlaceControls;
};

// Logs the repository object on through the dialog unless it is logged on already; true when it
// is logged on afterwards (the dialog closed with OK).
bool ExecuteRepositoryLogIn(TQVRRepository &repository);
