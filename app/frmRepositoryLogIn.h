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
    TFormRepositoryLogIn(QWidget *Owner, TQVRRepository *Repository);

    TQVRInfoLabel *QVRInfoLabel1 = nullptr;
    TQVRLabeledEdit *eUserName = nullptr;
    TQVRLabeledEdit *ePassword = nullptr;

    TQVRRepository *Repository = nullptr; // not owned

    void LoadControls() override;
    void SaveControls() override;

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;
    bool CloseQuery() override;

private:
    std::function<void()> FPlaceControls;
    // Set when the user cancelled the question for the database password: the log-on ends as
    // if Cancel had been pressed.
    bool FLogInCancelled = false;
    // Gives the repository connection the database password when no store keeps it; false when
    // the user cancelled. AskedParam names the parameter when no store gave the password (the
    // user typed it now or earlier in this run), else empty.
    bool SupplyDatabasePassword(QString &AskedParam);
    // True when the repository's "admin" has no password yet, so that the log-on note about it
    // is true; false also when the repository cannot be read.
    bool AdminLogsOnWithoutPassword() const;
    // Connects, logs on and disconnects: what OK does.
    void LogOn();
    // The field that a log-on failure with this message refused; none when the failure was not
    // about what was typed.
    TQVRLabeledEdit *RefusedField(const QString &Message) const;
};

// The question for the repository database's password: its window caption and its prompt.
extern const QString RepositoryDatabasePasswordCaption;
extern const QString RepositoryDatabasePasswordPrompt;

// Logs the repository object on through the dialog unless it is logged on already; true when it
// is logged on afterwards (the dialog closed with OK).
bool ExecuteRepositoryLogIn(TQVRRepository &Repository);
