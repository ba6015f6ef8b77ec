#include "zRepositoryCommands.h"

#include "frmManageProjects.h"
#include "frmManageUsers.h"
#include "frmRepositoryLogIn.h"
#include "zDialogs.h"
#include "zQVRException.h"
#include "zRepository.h"
#include "zStringUtils.h"

namespace {

// Makes the command's repository object, logs on and runs the command's work while logged on.
void RunLoggedOn(const TQVRSettingsList &RepositorySettings, const std::function<void(TQVRRepository &)> &Work)
{
    TQVRRepository repository;
    repository.ConnectionSettings.Assign(RepositorySettings);
    if (ExecuteRepositoryLogIn(repository))
        Work(repository);
}

} // namespace

void ManageUsersCommand(const TQVRSettingsList &RepositorySettings)
{
    RunLoggedOn(RepositorySettings, [](TQVRRepository &Repository) { ExecuteManageUsersDialog(Repository); });
}

void ManageProjectsCommand(const TQVRSettingsList &RepositorySettings)
{
    RunLoggedOn(RepositorySettings, [](TQVRRepository &Repository) { ExecuteManageProjectsDialog(Repository); });
}

void ChangeAdminPasswordCommand(const TQVRSettingsList &RepositorySettings)
{
    RunLoggedOn(RepositorySettings, [](TQVRRepository &Repository) { ChangeAdminPassword(Repository); });
}

void ChangeAdminPassword(TQVRRepository &Repository)
{
    if (Repository.UserName != QLatin1String("admin"))
        throw EQVRException(QStringLiteral(
            "You cannot change the \"admin\" password because you're not logged in as \"admin\"."));
    // A typing error in a password that nobody sees would lock the administrator out: the new
    // password is typed twice, and any refusal asks again with nothing changed. A password the
    // rules refuse is said at once, before it is typed a second time.
    const QString caption = QStringLiteral("Change admin password");
    const QString notChanged = QStringLiteral(" The password has not been changed.");
    for (;;) {
        QString password;
        if (!InputPasswordQuery(caption, QStringLiteral("New password for admin"), password))
            return;
        // Blanks alone are no answer; blanks around a password are refused, not taken away, so
        // that what is stored is what was typed.
        if (TrimBlanks(password).isEmpty())
            return;
        try {
            Repository.ValidateUserNameAndPassword(QStringLiteral("admin"), password);
        } catch (const EQVRException &e) {
            ShowErrorMessage(e.Message() + notChanged);
            continue;
        }
        QString confirmation;
        if (!InputPasswordQuery(caption, QStringLiteral("Type the new password for admin again"), confirmation))
            return;
        if (confirmation != password) {
            ShowErrorMessage(QStringLiteral("The two passwords are not the same. The password has not been changed; "
                                            "please type the new password again."));
            continue;
        }
        RunConnected(Repository, [&] { Repository.SetPassword(QStringLiteral("admin"), password); });
        ShowInfoMessage(QStringLiteral("The password for \"admin\" has been changed."));
        return;
    }
}
