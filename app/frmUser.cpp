/*
 * Builds a three-page user dialog (General, User rights, User permissions) and moves one user
 * between the repository and its fields. LoadControls reads the user and the user's projects,
 * fills the pages and records what each field showed; StoreUser compares the fields with those
 * records, so an untouched field writes its loaded text back, then stores the user row and the
 * permission rows in one transaction. The pages are placed by hand from resize events that
 * eventFilter gets from pMain, tsGeneral and FPermissionsTop. Projects belongs to the form and
 * PermissionsGrid shows it through its Objects pointer.
 */
#include "frmUser.h"

#include "quellomarctrls.h"
#include "zDialogs.h"
#include "zGraphicUtils.h"
#include "zProgress.h"
#include "zRepository.h"
#include "zRepositoryDialogHelpers.h"
#include "zSettingsList.h"
#include "zSettingsListInspector.h"

#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Heading of the rights inspector, used both on load and when the default-rights box is clicked,
// so both views group the rights alike.
const QString UserRightsHeading = QStringLiteral("User rights");
constexpr int CaptionWidth = 100;
// Left edge of the edit fields, just right of the caption column: 8 + 100 + 3 = 111 pixels.
constexpr int EditLeft = 8 + CaptionWidth + 3;

TQVRLabeledEdit *MakeEdit(QWidget *Parent, const QString &Name, const QString &Caption)
{
    // Every edit on the General page gets the same 100-pixel caption column, which EditLeft counts
    // on.
    return NewLabeledControl<TQVRLabeledEdit>(Parent, Name, Caption, CaptionWidth);
}

} // namespace

// Column 1 is the only one that can be edited, and only where the base grid allows it, that is
// where the cell is not read-only.
bool frmUser::TQVRUserPermissionsGrid::DoCanEdit(TGridNode *Node, int Column)
{
    return Column == 1 && TQVRGrid::DoCanEdit(Node, Column);
}

TFormUser::TFormUser(QWidget *Owner, const QString &EditedUserName, TQVRRepository *UsedRepository)
    : TFormSTDDialog(Owner), UserName(EditedUserName), Repository(UsedRepository)
{
    setObjectName(QStringLiteral("FormUser"));
    setWindowTitle(QStringLiteral("Edit user"));
    resize(470, 470);
    // The form owns this object and deletes it in its destructor; LoadControls fills it and
    // StoreUser writes it.
    User = new TQVRNamedObject(nullptr);

    QVRInfoLabel1 = NewInfoLabel(pMain, QStringLiteral(
        "Here you can edit the user details, rights and permissions. Please note that the user permissions can "
        "also be changed in the Manage projects dialog."));
    PageControl1 = new QTabWidget(pMain);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    // Resize events of pMain reach eventFilter, which places the info label and the page control.
    pMain->installEventFilter(this);

    // General
    tsGeneral = new QWidget();
    tsGeneral->setObjectName(QStringLiteral("tsGeneral"));
    PageControl1->addTab(tsGeneral, QStringLiteral("General"));
    eUserName = MakeEdit(tsGeneral, QStringLiteral("eUserName"), QStringLiteral("User name:"));
    eLastLogInDate = MakeEdit(tsGeneral, QStringLiteral("eLastLogInDate"), QStringLiteral("Last login date:"));
    eLastLogInDate->SetReadOnlyEx(true);
    PaintReadOnly(eLastLogInDate, true);
    // Read-only and reachable only by a click, so Tab passes over the last login date.
    eLastLogInDate->setFocusPolicy(Qt::ClickFocus);
    ePassword = MakeEdit(tsGeneral, QStringLiteral("ePassword"), QStringLiteral("Password:"));
    ePassword->setEchoMode(QLineEdit::Password);
    ShowRepositoryLengthHint(eUserName);
    ShowRepositoryLengthHint(ePassword);
    // The rules as the check applies them.
    lPasswordRules = new QLabel(QStringLiteral("Password must be at least 3 characters, not counting blanks at either "
                                               "end, and may not hold any of these characters: %1")
                                    .arg(InvalidNameCharsText()),
                                tsGeneral);
    lPasswordRules->setObjectName(QStringLiteral("lPasswordRules"));
    lPasswordRules->setWordWrap(true);
    // The General page has no layout; its resize events let PlaceGeneralPage set the fields'
    // geometry.
    tsGeneral->installEventFilter(this);

    // User rights
    tsUserRights = new QWidget();
    tsUserRights->setObjectName(QStringLiteral("tsUserRights"));
    PageControl1->addTab(tsUserRights, QStringLiteral("User rights"));
    auto *rightsLayout = new QVBoxLayout(tsUserRights);
    rightsLayout->setContentsMargins(8, 8, 8, 8);
    RightsInspector = new TQVRSettingsListInspector(tsUserRights);
    RightsInspector->setObjectName(QStringLiteral("RightsInspector"));
    RightsInspector->SetSplitter(210);
    // Every right stays listed; the inspector hides none.
    RightsInspector->OnFilterItem = [](TQVRSettingsListInspector *, const QString &, bool &Visible) {
        Visible = true;
    };
    rightsLayout->addWidget(RightsInspector, 1);
    chUseDefaultUserRights = new QCheckBox(QStringLiteral("Use default user rights"), tsUserRights);
    chUseDefaultUserRights->setObjectName(QStringLiteral("chUseDefaultUserRights"));
    rightsLayout->addWidget(chUseDefaultUserRights);
    // clicked, unlike toggled, comes only from the user, so setChecked in LoadControls does not
    // run the handler; LoadControls calls chUseDefaultUserRightsClick itself afterwards.
    connect(chUseDefaultUserRights, &QCheckBox::clicked, this, [this] {
        RunShowingErrors([&] { chUseDefaultUserRightsClick(); });
    });

    // User permissions
    tsUserPermissions = new QWidget();
    tsUserPermissions->setObjectName(QStringLiteral("tsUserPermissions"));
    PageControl1->addTab(tsUserPermissions, QStringLiteral("User permissions"));
    auto *permissionsLayout = new QVBoxLayout(tsUserPermissions);
    permissionsLayout->setContentsMargins(8, 8, 8, 8);
    FPermissionsTop = new QWidget(tsUserPermissions);
    FPermissionsTop->setFixedHeight(32);
    // The strip above the grid has no layout; its resize events let PlacePermissionsTop stretch
    // the combo box.
    FPermissionsTop->installEventFilter(this);
    cbDefaultPermission = new TQVRLabeledComboBox(FPermissionsTop);
    cbDefaultPermission->setObjectName(QStringLiteral("cbDefaultPermission"));
    cbDefaultPermission->SetLabelPosition(lpLeft);
    cbDefaultPermission->SetLabelSpacing(9);
    cbDefaultPermission->SetLabelCaption(QStringLiteral("Default permission for new projects:"));
    permissionsLayout->addWidget(FPermissionsTop);
    pPermissions = new QWidget(tsUserPermissions);
    pPermissions->setObjectName(QStringLiteral("pPermissions"));
    PermissionsGrid = new frmUser::TQVRUserPermissionsGrid(pPermissions);
    PermissionsGrid->setObjectName(QStringLiteral("PermissionsGrid"));
    // SetUpPermissionsPage fills this array by permission index; each button sets its permission
    // on every project through SetAllPermissions.
    std::array<QPushButton *, 3> buttons{};
    SetUpPermissionsPage(tsUserPermissions, pPermissions, PermissionsGrid, QStringLiteral("Project filename"),
                         EpProjectFileName, [this](int Permission) { SetAllPermissions(Permission); },
                         buttons);
    bAllReadUpdate = buttons[PermissionReadAndUpdate];
    bAllRead = buttons[PermissionRead];
    bAllNoAccess = buttons[PermissionNoAccess];
    // The grid shows the form's Projects list; rows appear only when LoadRows runs after the list
    // is filled.
    PermissionsGrid->Objects = &Projects;
}

TFormUser::~TFormUser()
{
    // The grid's rows point at objects in Projects, so they are cleared before FreeAll frees those
    // objects.
    PermissionsGrid->ClearNodes();
    Projects.FreeAll();
    delete User;
}

bool TFormUser::eventFilter(QObject *Watched, QEvent *Event)
{
    // Each watched widget has its own placing step; every event still passes on to the base
    // dialog's filter.
    if (Event->type() == QEvent::Resize) {
        if (Watched == pMain)
            PlaceInfoAndClient(pMain, QVRInfoLabel1, PageControl1);
        else if (Watched == tsGeneral)
            PlaceGeneralPage();
        else if (Watched == FPermissionsTop)
            PlacePermissionsTop();
    }
    return TFormSTDDialog::eventFilter(Watched, Event);
}

void TFormUser::PlaceGeneralPage()
{
    // Fields fill the page width less EditLeft and a 12-pixel right margin, never narrower than
    // 100; a page 400 wide gives 400 - 111 - 12 = 277.
    const int width = qMax(100, tsGeneral->width() - EditLeft - 12);
    eUserName->setGeometry(EditLeft, 12, width, 23);
    eLastLogInDate->setGeometry(EditLeft, 12 + 30, width, 23);
    ePassword->setGeometry(EditLeft, 12 + 60, width, 23);
    // The rules label gets the height its wrapped lines need at that width.
    lPasswordRules->setGeometry(EditLeft, 12 + 88, width, lPasswordRules->heightForWidth(width));
}

void TFormUser::PlacePermissionsTop()
{
    // The combo box starts right of its label's preferred width plus the 9-pixel spacing set in
    // the constructor and takes the rest of the strip, at least 120 pixels.
    const int left = cbDefaultPermission->BoundLabel()->sizeHint().width() + 9;
    cbDefaultPermission->setGeometry(left, 4, qMax(120, FPermissionsTop->width() - left), 23);
}

void TFormUser::LoadControls()
{
    // The permission names are filled anew on each load, with the first selected until the stored
    // value replaces it.
    cbDefaultPermission->clear();
    cbDefaultPermission->addItems(PermissionNames);
    cbDefaultPermission->setCurrentIndex(0);
    // A failed load keeps the dialog closed: saving half-loaded rows would replace the stored ones.
    {
        // With many projects the load takes a while.
        TWaitMessage wait(QStringLiteral("Loading user."));
        RunConnected(*Repository, [this] {
            // An empty UserName stands for a new user, so a failed load is an error only when a
            // name was asked for.
            if (!Repository->LoadUser(UserName, *User) && !UserName.isEmpty())
                RaiseUserGone(UserName);
        });

        // What the stored text counts as: "read" as Read, an empty or unknown text as No access.
        cbDefaultPermission->setCurrentIndex(PermissionIndex(User->GetPropertyValue(EpDefaultPermission)));
        eUserName->setText(User->GetPropertyValue(EpUserName));
        ePassword->setText(User->GetPropertyValue(EpUserPassword));
        eLastLogInDate->setText(User->GetPropertyValue(EpLastLogInDate));

        TQVRSettingsList rights;
        rights.FromText(User->GetPropertyValue(EpUserRights));
        // Default rights count as on only where the stored code holds exactly "1".
        chUseDefaultUserRights->setChecked(rights.GetValue(UserRightCodes.at(UserRightDefaultRights))
                                           == QLatin1String("1"));
        // Each right from UserRightAddUser up to UserRightCount - 1 whose code is exactly "1" sets
        // its bit; any other text leaves it off.
        TUserRights checked = 0;
        for (int i = UserRightAddUser; i < UserRightCount; ++i)
            if (rights.GetValue(UserRightCodes.at(i)) == QLatin1String("1"))
                checked |= UserRightBit(i);
        ShowRightsInInspector(RightsInspector, UserRightsHeading, checked);
        // A name shown after the load makes its field read-only: an existing user cannot be
        // renamed here.
        const bool existing = !eUserName->text().isEmpty();
        eUserName->SetReadOnlyEx(existing);
        PaintReadOnly(eUserName, existing);

        // Projects is filled first, then LoadRows rebuilds the grid rows from it.
        RunConnected(*Repository, [this] { Repository->GetProjects(Projects, UserName, false, false); });
        PermissionsGrid->LoadRows();
    }
    PageControl1->setCurrentWidget(tsGeneral);
    // The keyboard starts where it can type: an existing user's name is shown, not changed.
    TQVRLabeledEdit *first = eUserName->isReadOnly() ? ePassword : eUserName;
    if (first->isEnabled())
        first->setFocus();
    // Applies the loaded check state to the inspector: with default rights on, it shows the
    // repository defaults and is disabled.
    chUseDefaultUserRightsClick();
    // Taken after the inspector is settled, so that an untouched dialog gives a RightsText equal
    // to FShownRights.
    FShownRights = RightsText();
    FShownPassword = ePassword->text();
    FShownDefaultPermission = cbDefaultPermission->currentText();
}

QString TFormUser::RightsText() const
{
    TQVRSettingsList rights;
    // With default rights on, the text holds only the default-rights code with "1"; the single
    // rights are not written.
    if (chUseDefaultUserRights->isChecked())
        rights.SetValue(UserRightCodes.at(UserRightDefaultRights), QStringLiteral("1"));
    else
        RightsInspector->SaveToSettings(&rights);
    return rights.AsText();
}

void TFormUser::chUseDefaultUserRightsClick()
{
    // Checking the box shows the repository defaults; unchecking leaves whatever the inspector
    // shows, now editable, as the start for single rights.
    if (chUseDefaultUserRights->isChecked()) {
        ShowRightsInInspector(RightsInspector, UserRightsHeading, Repository->GetDefaultUserRights());
    }
    RightsInspector->setEnabled(!chUseDefaultUserRights->isChecked());
}

void TFormUser::SetAllPermissions(int Permission)
{
    // Permission indexes PermissionNames; each project's permission property gets that name, and
    // LoadRows redraws the grid from the objects.
    for (TQVRNamedObject *project : Projects)
        project->SetPropertyValue(EpPermission, PermissionNames.at(Permission));
    PermissionsGrid->LoadRows();
}

void TFormUser::SaveControls()
{
    // A running edit in the permissions grid counts as typed.
    PermissionsGrid->EndEditNode();
    // A refused field is typed again where it stands, on its page brought to the front, not in
    // the field the keyboard was in.
    const auto showRefused = [this](TQVRLabeledEdit *Field) {
        PageControl1->setCurrentWidget(tsGeneral);
        Field->setFocus();
        Field->selectAll();
    };
    // Name and password are checked before anything is written; a refusal puts the keyboard on the
    // field its message names and is raised again so the caller sees the failure.
    try {
        Repository->ValidateUserNameAndPassword(eUserName->text(), ePassword->text());
    } catch (const EQVRException &e) {
        // A message that mentions "user name" points at the name field; any other points at the
        // password.
        showRefused(e.Message().contains(QLatin1String("user name"), Qt::CaseInsensitive) ? eUserName : ePassword);
        throw;
    }
    try {
        // StoreUser can refuse as well; only a refusal that mentions the user name moves the
        // keyboard.
        StoreUser();
    } catch (const EQVRException &e) {
        if (e.Message().contains(QLatin1String("user name"), Qt::CaseInsensitive))
            showRefused(eUserName);
        throw;
    }
}

void TFormUser::StoreUser()
{
    SaveUnlessGone([this] {
        RunConnected(*Repository, [this] {
            // A field the user left alone keeps its stored text byte for byte: another program may
            // read it in a form of its own ("read", unknown rights), and what it means is shown.
            const QString rights = RightsText();
            User->SetPropertyValue(EpUserRights, rights);
            // An unchanged rights text lets RestoreLoadedValue put the loaded text back in place
            // of the one just set.
            if (rights == FShownRights)
                RestoreLoadedValue(*User, EpUserRights);
            User->SetPropertyValue(EpUserName, eUserName->text());
            // The password is set only when it differs from what was shown, so the loaded value
            // stays otherwise.
            if (ePassword->text() != FShownPassword)
                User->SetPropertyValue(EpUserPassword, ePassword->text());
            User->SetPropertyValue(EpDefaultPermission, cbDefaultPermission->currentText());
            if (cbDefaultPermission->currentText() == FShownDefaultPermission)
                RestoreLoadedValue(*User, EpDefaultPermission);
            // The user row and its permission rows are stored together or not at all.
            Repository->InTransaction([this] {
                // SaveUser gets the name the dialog was opened with, empty for a new user, while
                // the permission rows go under the name in the field.
                Repository->SaveUser(UserName, *User);
                Repository->SaveUserPermissions(User->GetPropertyValue(EpUserName), Projects);
            });
        });
    });
}

bool ExecuteUserDialog(TQVRRepository &Repository, const QString &UserName)
{
    // The form lives on the stack and is freed when the function returns.
    TFormUser form(MainForm(), UserName, &Repository);
    return form.ShowModal() == mrOk;
}
