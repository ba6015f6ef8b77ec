#include "frmRepositoryLogIn.h"

#include "quellomarctrls.h"
#include "zGlobals.h"
#include "zGraphicUtils.h"
#include "zProgress.h"
#include "zQVRException.h"
#include "zRegistryUtils.h"
#include "zRepository.h"
#include "zStringUtils.h"

#include <QFrame>

const QString RepositoryLoginSubKey = QStringLiteral("RepositoryLogin");
const QString RepositoryUserNameValue = QStringLiteral("RepositoryUserName");

namespace {

constexpr int ClientWidth = 392;
constexpr int ClientHeight = 159;
constexpr int EvaluationExtraHeight = 30;
constexpr int CaptionWidth = 80;

QString LoginKey()
{
    return AppRegistryKey + QLatin1Char('\\') + RepositoryLoginSubKey;
}

TQVRLabeledEdit *MakeEdit(QWidget *parent, const QString &name, const QString &caption)
{
    auto *edit = new TQVRLabeledEdit(parent);
    edit->setObjectName(name);
    edit->SetLabelPosition(lpLeft);
    edit->SetLabelSpacing(3);
    edit->SetCaptionWidth(CaptionWidth);
    edit->SetLabelCaption(caption);
    return edit;
}

} // namespace

TFormRepositoryLogIn::TFormRepositoryLogIn(QWidget *owner, TQVRRepository *repository)
    : TFormSTDDialog(owner), Repository(repository)
{
    setObjectName(QStringLiteral("FormRepositoryLogIn"));
    setWindowTitle(QStringLiteral("Repository log in"));
    resize(ClientWidth, ClientHeight);

    QVRInfoLabel1 = new TQVRInfoLabel(pMain);
    QVRInfoLabel1->setObjectName(QStringLiteral("QVRInfoLabel1"));
    QString info = QStringLiteral("Please provide your user name and password for the repository.");
    if (Repository && IsEvaluationRepository(Repository->ConnectionSettings))
        info += QStringLiteral(" Note that you can always log in with \"admin\"/(no password) for the standard "
                               "(local) repository for evaluation purposes.");
    QVRInfoLabel1->SetCaption(info);

    eUserName = MakeEdit(pMain, QStringLiteral("eUserName"), QStringLiteral("User name:"));
    ePassword = MakeEdit(pMain, QStringLiteral("ePassword"), QStringLiteral("Password:"));
    ePassword->setEchoMode(QLineEdit::Password);

    // The information text takes what it needs at the top; the edits follow below it.
    const auto placeControls = [this] {
        const int left = 8 + CaptionWidth;
        const int width = qMax(100, pMain->width() - left - 12);
        // The text's height depends on its width: the width first.
        QVRInfoLabel1->setGeometry(0, 0, pMain->width(), QVRInfoLabel1->height());
        QVRInfoLabel1->resize(pMain->width(), QVRInfoLabel1->AutoHeight());
        const int top = qMax(QVRInfoLabel1->AutoHeight() + 4, pMain->height() - 2 * 27 - 6);
        eUserName->setGeometry(left, top, width, 23);
        ePassword->setGeometry(left, top + 27, width, 23);
    };
    pMain->installEventFilter(this);
    FPlaceControls = placeControls;
}

bool TFormRepositoryLogIn::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == pMain && event->type() == QEvent::Resize && FPlaceControls)
        FPlaceControls();
    return TFormSTDDialog::eventFilter(watched, event);
}

void TFormRepositoryLogIn::LoadControls()
{
    if (Repository && IsEvaluationRepository(Repository->ConnectionSettings))
        resize(width(), height() + EvaluationExtraHeight);
    eUserName->setText(RegReadString(LoginKey(), RepositoryUserNameValue, QString()));
    if (eUserName->isEnabled())
        eUserName->setFocus();
}

void TFormRepositoryLogIn::SaveControls()
{
    if (TrimBlanks(eUserName->text()).isEmpty())
        throw EQVRException(QStringLiteral("User name required."));
    if (!Repository)
        throw EQVRException(QStringLiteral("No repository to log in to."));

    ShowWaitMessage(QStringLiteral("Validating user name/password."));
    try {
        Repository->Connect();
        Repository->LogIn(eUserName->text(), ePassword->text());
    } catch (...) {
        HideWaitMessage();
        // A failed log-on leaves nobody logged on, whatever step failed.
        Repository->UserName.clear();
        Repository->Rights = 0;
        try {
            Repository->Disconnect();
        } catch (...) {
            // The log-on's own failure is the one the user needs to see.
        }
        throw;
    }
    HideWaitMessage();
    Repository->Disconnect();
    RegWriteString(LoginKey(), RepositoryUserNameValue, eUserName->text());
}

bool ExecuteRepositoryLogIn(TQVRRepository &repository)
{
    if (repository.IsLoggedIn())
        return true;
    TFormRepositoryLogIn form(MainForm(), &repository);
    return form.ShowModal() == mrOk;
}
