#include "zRepositoryCommands.h"

#include "frmManageProjects.h"
#include "frmManageUsers.h"
#include "frmRepositoryLogIn.h"
#include "quellomarctrls.h"
#include "zDialogs.h"
#include "zGrid.h"
#include "zGraphicUtils.h"
#include "zQVRException.h"
#include "zRepository.h"
#include "zStringUtils.h"

#include <QAbstractItemView>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

TPasswordQueryHook &PasswordQueryHook()
{
    static TPasswordQueryHook hook;
    return hook;
}

// Makes the command's repository object, logs on and runs the command's work while logged on.
void RunLoggedOn(const TQVRSettingsList &RepositorySettings, const std::function<void(TQVRRepository &)> &Work)
{
    TQVRRepository repository;
    repository.ConnectionSettings.Assign(RepositorySettings);
    if (ExecuteRepositoryLogIn(repository))
        Work(repository);
}

} // namespace

void RunConnected(TQVRRepository &Repository, const std::function<void()> &Work)
{
    try {
        Repository.Connect();
        Work();
    } catch (...) {
        try {
            Repository.Disconnect();
        } catch (...) {
            // The first failure is the one the user needs to see.
        }
        throw;
    }
    Repository.Disconnect();
}

TQVRInfoLabel *NewInfoLabel(QWidget *Panel, const QString &Caption)
{
    auto *label = new TQVRInfoLabel(Panel);
    label->setObjectName(QStringLiteral("QVRInfoLabel1"));
    label->SetCaption(Caption);
    return label;
}

void PlaceInfoAndClient(QWidget *Panel, TQVRInfoLabel *Info, QWidget *Client)
{
    // The text's height depends on the width it wraps at: the width first, then the height.
    Info->setGeometry(0, 0, Panel->width(), Info->height());
    Info->resize(Panel->width(), Info->AutoHeight());
    Client->setGeometry(0, Info->height(), Panel->width(), qMax(0, Panel->height() - Info->height()));
}

void SetUpListDialog(TFormSTDDialog *Form, QWidget *Panel, TQVRGrid *Grid,
                     const std::function<void(TBoundGridButton *)> &OnButton, const std::function<void()> &OnDblClick)
{
    // A long list is easier to work with in a larger window; its size is remembered.
    Form->SetSizeable(true);
    Form->setWindowFlag(Qt::WindowMaximizeButtonHint);
    Form->setMinimumSize(360, 260);
    Form->bOK->hide();
    Form->bCancel->setText(QStringLiteral("Close"));
    auto *layout = new QVBoxLayout(Panel);
    layout->setContentsMargins(8, 0, 8, 8);
    layout->addWidget(Grid);
    Grid->OnButtonClick = [OnButton](TBoundGridButton *Sender) {
        try {
            OnButton(Sender);
        } catch (...) {
            ShowCurrentException();
        }
    };
    QObject::connect(Grid, &QAbstractItemView::doubleClicked, Form, [OnDblClick] {
        try {
            OnDblClick();
        } catch (...) {
            ShowCurrentException();
        }
    });
}

void FitDateColumn(TQVRGrid *Grid, int Column)
{
    // Digits are equally wide in the usual fonts; the margin is the cell's padding on both sides.
    const int needed = Grid->fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00 00:00:00")) + 16;
    if (Grid->columnWidth(Column) < needed)
        Grid->setColumnWidth(Column, needed);
}

void FocusFirstRow(TQVRGrid *Grid)
{
    if (Grid->NodeCount() > 0)
        Grid->SetFocusedCell(Grid->Node(0), 0);
    if (Grid->isVisible() && Grid->isEnabled())
        Grid->setFocus();
}

void ClearFocusedRow(TQVRGrid *Grid)
{
    Grid->setCurrentIndex(QModelIndex());
    Grid->clearSelection();
}

void SetUpPermissionsPage(QWidget *Page, QWidget *Panel, TQVRGrid *Grid, const QString &Caption,
                          const QString &PropName, const std::function<void(int)> &SetAll,
                          std::array<QPushButton *, 3> &Buttons)
{
    auto *pageLayout = qobject_cast<QVBoxLayout *>(Page->layout());
    if (!pageLayout) {
        pageLayout = new QVBoxLayout(Page);
        pageLayout->setContentsMargins(8, 8, 8, 8);
    }
    pageLayout->addWidget(Panel, 1);
    auto *gridLayout = new QVBoxLayout(Panel);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    gridLayout->addWidget(Grid);
    Grid->AddColumn(Caption, PropName, 150, gckEdit, QString(), QString());
    Grid->AddColumn(QStringLiteral("Permission"), QStringLiteral("ep_permission"), 150, gckList,
                    PermissionNames.join(QLatin1Char(',')), QString());

    auto *row = new QHBoxLayout();
    const QStringList names = {QStringLiteral("bAllReadUpdate"), QStringLiteral("bAllRead"),
                               QStringLiteral("bAllNoAccess")};
    const QStringList captions = {QStringLiteral("All Read/Update"), QStringLiteral("All Read"),
                                  QStringLiteral("All No access")};
    for (int permission = PermissionReadAndUpdate; permission <= PermissionNoAccess; ++permission) {
        auto *button = new QPushButton(captions.at(permission), Page);
        button->setObjectName(names.at(permission));
        button->setMinimumWidth(button->sizeHint().width() + 16);
        QObject::connect(button, &QPushButton::clicked, Page, [SetAll, permission] { SetAll(permission); });
        row->addWidget(button);
        Buttons[permission] = button;
    }
    row->addStretch(1);
    pageLayout->addLayout(row);
}

TPasswordQueryHook SetPasswordQueryHook(TPasswordQueryHook Hook)
{
    TPasswordQueryHook previous = PasswordQueryHook();
    PasswordQueryHook() = std::move(Hook);
    return previous;
}

bool InputPasswordQuery(const QString &Caption, const QString &Prompt, QString &Value)
{
    if (PasswordQueryHook())
        return PasswordQueryHook()(Caption, Prompt, Value);
    QInputDialog dialog(MainForm());
    dialog.setWindowTitle(Caption);
    dialog.setLabelText(Prompt);
    dialog.setTextEchoMode(QLineEdit::Password);
    dialog.setTextValue(Value);
    // Wide enough for the whole title beside the window buttons (the box's layout sets its own
    // minimum, so the width is given as its size).
    const QSize hint = dialog.sizeHint();
    dialog.resize(qMax(hint.width(), qMax(320, dialog.fontMetrics().horizontalAdvance(Caption) + 160)), hint.height());
    if (dialog.exec() != QDialog::Accepted)
        return false;
    Value = dialog.textValue();
    return true;
}

void ManageUsersCommand(const TQVRSettingsList &RepositorySettings)
{
    RunLoggedOn(RepositorySettings, [](TQVRRepository &repository) { ExecuteManageUsersDialog(repository); });
}

void ManageProjectsCommand(const TQVRSettingsList &RepositorySettings)
{
    RunLoggedOn(RepositorySettings, [](TQVRRepository &repository) { ExecuteManageProjectsDialog(repository); });
}

void ChangeAdminPasswordCommand(const TQVRSettingsList &RepositorySettings)
{
    RunLoggedOn(RepositorySettings, [](TQVRRepository &repository) { ChangeAdminPassword(repository); });
}

void ChangeAdminPassword(TQVRRepository &Repository)
{
    if (Repository.UserName != QLatin1String("admin"))
        throw EQVRException(QStringLiteral(
            "You cannot change the \"admin\" password because you're not logged in as \"admin\"."));
    // A typing error in a password that nobody sees would lock the administrator out: the new
    // password is typed twice, and any refusal asks again with nothing changed.
    const QString caption = QStringLiteral("Change admin password");
    for (;;) {
        QString password;
        if (!InputPasswordQuery(caption, QStringLiteral("New password for admin"), password))
            return;
        password = TrimBlanks(password);
        if (password.isEmpty())
            return;
        QString confirmation;
        if (!InputPasswordQuery(caption, QStringLiteral("Type the new password for admin again"), confirmation))
            return;
        if (TrimBlanks(confirmation) != password) {
            ShowErrorMessage(QStringLiteral("The two passwords are not the same. The password has not been changed; "
                                            "please type the new password again."));
            continue;
        }
        QString refusal;
        RunConnected(Repository, [&] {
            try {
                Repository.ValidateUserNameAndPassword(QStringLiteral("admin"), password);
            } catch (const EQVRException &e) {
                refusal = e.Message();
                return;
            }
            Repository.SetPassword(QStringLiteral("admin"), password);
        });
        if (!refusal.isEmpty()) {
            ShowErrorMessage(refusal + QStringLiteral(" The password has not been changed."));
            continue;
        }
        ShowInfoMessage(QStringLiteral("The password for \"admin\" has been changed."));
        return;
    }
}
