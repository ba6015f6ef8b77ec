#pragma once

// The repository commands of the main window's buttons. Each command lives for one button press:
// one repository object, logged on through the log-on dialog, used by the command's dialog and
// freed when the command ends. What the dialogs share lies in zRepositoryDialogHelpers.

#include "zRepositoryDialogHelpers.h"

class TQVRRepository;
class TQVRSettingsList;

// The commands, each on a repository object of its own made from the repository settings.
void ManageUsersCommand(const TQVRSettingsList &RepositorySettings);
void ManageProjectsCommand(const TQVRSettingsList &RepositorySettings);
void ChangeAdminPasswordCommand(const TQVRSettingsList &RepositorySettings);
// The password change for a repository object that is logged on: the new password is asked
// twice; a mismatch or a refused password is told and asked again, a success confirmed.
void ChangeAdminPassword(TQVRRepository &Repository);
