#include "zRepositoryDialogHelpers.h"

#include "frmSTDDialog.h"
#include "zDialogs.h"
#include "zGraphicUtils.h"
#include "zGrid.h"
#include "zSettingsList.h"
#include "zSettingsListInspector.h"

#include <QAbstractItemView>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

TPasswordQueryHook &PasswordQueryHook()
{
    static TPasswordQueryHook hook;
    return hook;
}

// The keys that open a list's focused row, as a double click does: Enter (the grid's own key for
// going on) and F2 (its key for editing a cell). Without this a dialog's default button would
// take Enter.
class TOpenRowKeys : public QObject
{
public:
    TOpenRowKeys(TQVRGrid *Grid, std::function<void()> Open) : QObject(Grid), FGrid(Grid), FOpen(std::move(Open)) {}

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override
    {
        if (Watched != FGrid || Event->type() != QEvent::KeyPress)
            return false;
        const auto *key = static_cast<QKeyEvent *>(Event);
        const bool plain = !(key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
        if (!plain || (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter && key->key() != Qt::Key_F2)
            || !FGrid->FocusedObject())
            return false;
        RunShowingErrors([&] { FOpen(); });
        return true;
    }

private:
    TQVRGrid *FGrid;
    std::function<void()> FOpen;
};

} // namespace

void RunConnected(TQVRRepository &Repository, const std::function<void()> &Work)
{
    // One step of a dialog waits for other sessions' locks once, whatever it writes first.
    const TQVRRepository::TOneLockWait oneWait(Repository);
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

bool RunObjectDialog(const std::function<bool()> &Dialog)
{
    try {
        return Dialog();
    } catch (const ERepositoryChanged &e) {
        ShowErrorMessage(e.Message());
        return true;
    }
}

void SaveUnlessGone(const std::function<void()> &Save)
{
    try {
        Save();
    } catch (const ERepositoryChanged &e) {
        ShowErrorMessage(e.Message());
    }
}

void ShowRepositoryLengthHint(QWidget *Field)
{
    Field->setToolTip(QStringLiteral("At most %1 characters.").arg(MaxRepositoryNameLength));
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
    // Nothing in a list is edited: Tab leaves it in one step, the arrow keys move in it.
    Grid->setTabKeyNavigation(false);
    auto *layout = new QVBoxLayout(Panel);
    layout->setContentsMargins(8, 0, 8, 8);
    layout->addWidget(Grid);
    Grid->OnButtonClick = [OnButton](TBoundGridButton *Sender) {
        RunShowingErrors([&] { OnButton(Sender); });
    };
    QObject::connect(Grid, &QAbstractItemView::doubleClicked, Form, [OnDblClick] {
        RunShowingErrors([&] { OnDblClick(); });
    });
    Grid->installEventFilter(new TOpenRowKeys(Grid, OnDblClick));
}

void LoadListOrClose(TFormSTDDialog *Form, const std::function<void()> &Load)
{
    try {
        Load();
    } catch (...) {
        if (Form->isVisible())
            Form->reject();
        throw;
    }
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
    Grid->AddColumn(QStringLiteral("Permission"), EpPermission, 150, gckList,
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

void ShowRightsInInspector(TQVRSettingsListInspector *Inspector, const QString &Heading, TUserRights Rights)
{
    Inspector->Clear();
    Inspector->AddItem(Heading, QString(), QString(), ikText, ibNone, QString(), ekNone);
    for (int i = UserRightAddUser; i < UserRightCount; ++i)
        Inspector->AddItem(UserRightNames.at(i), UserRightCodes.at(i),
                           HasUserRight(Rights, i) ? QStringLiteral("1") : QStringLiteral("0"), ikCheckBox, ibNone,
                           QString(), ekNone);
    Inspector->Refresh();
}

TUserRights RightsInInspector(TQVRSettingsListInspector *Inspector)
{
    TQVRSettingsList items;
    Inspector->SaveToSettings(&items);
    TUserRights rights = 0;
    for (int i = 0; i < items.Count(); ++i)
        if (items.Values().at(i) == QLatin1String("1")) {
            const int index = UserRightIndex(items.Names().at(i));
            if (index >= 0)
                rights |= UserRightBit(index);
        }
    return rights;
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

