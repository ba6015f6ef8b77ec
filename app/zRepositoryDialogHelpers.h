#pragma once

// What the repository dialogs share: running work while connected, the layout of their panels,
// the list and permissions pages, the rights inspector and the password box.

#include "quellomarctrls.h"
#include "zRepository.h"

#include <QString>
#include <array>
#include <functional>

class QPushButton;
class QWidget;
class TBoundGridButton;
class TFormSTDDialog;
class TQVRGrid;
class TQVRSettingsListInspector;

// Connects, runs the work and disconnects, also when the work fails; the work's failure is the
// one that passes on. Its waits for other sessions' locks share one bound.
void RunConnected(TQVRRepository &Repository, const std::function<void()> &Work);

// Runs the dialog of one object of a list; true when the list must be loaded again: the dialog
// closed with OK, or the object turned out to be gone from the repository or changed by another
// administrator, which the user is told.
bool RunObjectDialog(const std::function<bool()> &Dialog);
// The saving of a dialog's object: when the object is gone, or another administrator changed
// what the dialog shows since it read it, the user is told so and the dialog closes as after OK,
// so that its list is loaded again; nothing of it was stored.
void SaveUnlessGone(const std::function<void()> &Save);

// The hint of a field whose text goes into a column of the repository: how many characters it
// takes. The field takes longer texts as typed; the check at OK refuses them with a message, so
// that nothing is cut off unseen.
void ShowRepositoryLengthHint(QWidget *Field);

// The information label at the top of a dialog's panel.
TQVRInfoLabel *NewInfoLabel(QWidget *Panel, const QString &Caption);
// Places an information label at the top of a panel at the height its text needs, and the
// client below it over the rest of the panel.
void PlaceInfoAndClient(QWidget *Panel, TQVRInfoLabel *Info, QWidget *Client);

// A labelled control whose caption stands left of it, in a column of the given width.
template <class T>
T *NewLabeledControl(QWidget *Parent, const QString &Name, const QString &Caption, int CaptionWidth)
{
    auto *control = new T(Parent);
    control->setObjectName(Name);
    control->SetLabelPosition(lpLeft);
    control->SetCaptionWidth(CaptionWidth);
    control->SetLabelCaption(Caption);
    return control;
}

// The list dialogs: the grid fills its panel and grows with the dialog, which the user may
// resize; OK is hidden and Cancel is captioned "Close"; the grid's bound buttons run OnButton, and
// a double click on a row, or Enter or F2 on the focused row, runs OnDblClick; their failures end
// in the error box.
void SetUpListDialog(TFormSTDDialog *Form, QWidget *Panel, TQVRGrid *Grid,
                     const std::function<void(TBoundGridButton *)> &OnButton, const std::function<void()> &OnDblClick);
// Loads the list of a list dialog. A list that could not be read is never shown as if it were
// empty: the failure passes on, so that the dialog does not open, and one that is open closes.
void LoadListOrClose(TFormSTDDialog *Form, const std::function<void()> &Load);
// Widens a column of dates, when needed, so that a full "yyyy-mm-dd hh:mm:ss" date shows in the
// grid's font.
void FitDateColumn(TQVRGrid *Grid, int Column);
// After a list is loaded: the first row focused and selected, and the grid focused when it can be.
void FocusFirstRow(TQVRGrid *Grid);
// Before a question about the focused row: no row is focused while the question is asked.
void ClearFocusedRow(TQVRGrid *Grid);

// A permissions page: the grid in Panel over the page, its first column as given and the
// permission column after it, and under it the buttons "All Read/Update", "All Read" and
// "All No access", which call SetAll with the permission index.
void SetUpPermissionsPage(QWidget *Page, QWidget *Panel, TQVRGrid *Grid, const QString &Caption,
                          const QString &PropName, const std::function<void(int)> &SetAll,
                          std::array<QPushButton *, 3> &Buttons);

// The rights of a user or the default rights in a rights inspector: a heading row, then one
// check box per right; and the rights whose boxes are checked.
void ShowRightsInInspector(TQVRSettingsListInspector *Inspector, const QString &Heading, TUserRights Rights);
TUserRights RightsInInspector(TQVRSettingsListInspector *Inspector);

// Asks for a new password in a masked input box; false when the user cancelled. Tests answer it
// through the hook.
using TPasswordQueryHook = std::function<bool(const QString &Caption, const QString &Prompt, QString &Value)>;
TPasswordQueryHook SetPasswordQueryHook(TPasswordQueryHook Hook);
bool InputPasswordQuery(const QString &Caption, const QString &Prompt, QString &Value);
