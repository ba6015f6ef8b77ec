#include "frmRepositoryLogIn.h"

#include "zDBConnection.h"
#include "zDBDriverFactory.h"
#include "quellomarctrls.h"
#include "zGlobals.h"
#include "zGraphicUtils.h"
#include "zDatabaseSettings.h"
#include "zDialogs.h"
#include "zProgress.h"
#include "zQVRException.h"
#include "zRegistryUtils.h"
#include "zRepository.h"
#include "zRepositoryDialogHelpers.h"
#include "zStringUtils.h"
#include "zTargetDatabases.h"

#include <QFrame>
#include <QMetaObject>
#include <QSet>

const QString RepositoryLoginSubKey = QStringLiteral("RepositoryLogin");
const QString RepositoryUserNameValue = QStringLiteral("RepositoryUserName");
const QString RepositoryDatabasePasswordCaption = QStringLiteral("Repository database");
const QString RepositoryDatabasePasswordPrompt = QStringLiteral("Password of the repository database:");

namespace {

constexpr int ClientWidth = 392;
constexpr int ClientHeight = 159;
constexpr int EvaluationExtraHeight = 30;
constexpr int CaptionWidth = 80;

QString LoginKey()
{
    return AppRegistrySubKey(RepositoryLoginSubKey);
}

TQVRLabeledEdit *MakeEdit(QWidget *Parent, const QString &Name, const QString &Caption)
{
    auto *edit = new TQVRLabeledEdit(Parent);
    edit->setObjectName(Name);
    edit->SetLabelPosition(lpLeft);
    edit->SetLabelSpacing(3);
    edit->SetCaptionWidth(CaptionWidth);
    edit->SetLabelCaption(Caption);
    return edit;
}

// The name of the password parameter in the DBMS's repository connection parameters; empty
// when the system has no password: the local repository, and SQLite, whose driver opens a file
// without one whatever its definition lists.
QString PasswordParamName(const QString &DBID)
{
    if (SameText(DBID, EvalRepositoryDBID) || !DriverTakesPassword(GetDBMSDriverName(DBID)))
        return QString();
    TQVRDatabaseSettings definition;
    definition.DBMSID = DBID;
    definition.Load();
    const TQVRSettingsList &params = *definition.REDBParams;
    for (int i = 0; i < params.Count(); ++i)
        if (IsPasswordParam(params.GetName(i)))
            return params.GetName(i);
    return QString();
}

// A repository the user was told may only be read is not told about again in this run: every
// command logs on anew.
void TellChangesAreRefused(const TQVRSettingsList &Settings, const QString &Lead, const QString &Refusal)
{
    static QSet<QString> told;
    QString key;
    for (int i = 0; i < Settings.Count(); ++i)
        if (!IsPasswordParam(Settings.GetName(i)))
            key += Settings.GetName(i) + u'=' + Settings.Values().at(i) + u'\n';
    if (told.contains(key))
        return;
    told.insert(key);
    ShowInfoMessage(Lead + QStringLiteral(": it can be read, and changes to it will be refused.\r\n\r\n") + Refusal);
}

} // namespace

TFormRepositoryLogIn::TFormRepositoryLogIn(QWidget *Owner, TQVRRepository *UsedRepository)
    : TFormSTDDialog(Owner), Repository(UsedRepository)
{
    setObjectName(QStringLiteral("FormRepositoryLogIn"));
    setWindowTitle(QStringLiteral("Repository log in"));
    resize(ClientWidth, ClientHeight);

    QVRInfoLabel1 = new TQVRInfoLabel(pMain);
    QVRInfoLabel1->setObjectName(QStringLiteral("QVRInfoLabel1"));
    QVRInfoLabel1->SetCaption(QStringLiteral("Please provide your user name and password for the repository."));

    eUserName = MakeEdit(pMain, QStringLiteral("eUserName"), QStringLiteral("User name:"));
    ePassword = MakeEdit(pMain, QStringLiteral("ePassword"), QStringLiteral("Password:"));
    ePassword->setEchoMode(QLineEdit::Password);
    ShowRepositoryLengthHint(eUserName);
    ShowRepositoryLengthHint(ePassword);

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

bool TFormRepositoryLogIn::eventFilter(QObject *Watched, QEvent *Event)
{
    if (Watched == pMain && Event->type() == QEvent::Resize && FPlaceControls)
        FPlaceControls();
    return TFormSTDDialog::eventFilter(Watched, Event);
}

bool TFormRepositoryLogIn::AdminLogsOnWithoutPassword() const
{
    // The local repository opens at once and asks for no database password; once "admin" has
    // a password, or when the repository cannot be read, the note would not be true.
    bool open = false;
    try {
        // Nothing to wait for before the dialog shows: a repository that another program keeps
        // busy gets no note, and the log-on waits for it.
        const TQVRRepository::TOneLockWait noWait(*Repository, 0);
        RunConnected(*Repository, [&] { open = !Repository->HasAdminPassword(); });
    } catch (...) {
        open = false;
    }
    return open;
}

void TFormRepositoryLogIn::LoadControls()
{
    if (Repository && IsEvaluationRepository(Repository->ConnectionSettings) && AdminLogsOnWithoutPassword()) {
        QVRInfoLabel1->SetCaption(QVRInfoLabel1->Caption()
                                  + QStringLiteral(" Note that you can always log in with \"admin\"/(no password) "
                                                   "for the standard (local) repository for evaluation purposes."));
        resize(width(), height() + EvaluationExtraHeight);
    }
    eUserName->setText(RegReadString(LoginKey(), RepositoryUserNameValue, QString()));
    // The name of the last log-on is filled in: the password is what is left to type.
    TQVRLabeledEdit *first = eUserName->text().isEmpty() ? eUserName : ePassword;
    if (first->isEnabled())
        first->setFocus();
}

bool TFormRepositoryLogIn::CloseQuery()
{
    FLogInCancelled = false;
    const bool canClose = TFormSTDDialog::CloseQuery();
    if (!FLogInCancelled)
        return canClose;
    // The dialog is inside its OK handling here; it closes as cancelled once that is over.
    QMetaObject::invokeMethod(this, [this] { reject(); }, Qt::QueuedConnection);
    return false;
}

bool TFormRepositoryLogIn::SupplyDatabasePassword(QString &AskedParam)
{
    AskedParam.clear();
    TQVRSettingsList &settings = Repository->ConnectionSettings;
    const QString name = PasswordParamName(settings.GetValue(ParamDBID));
    if (name.isEmpty() || !settings.GetValue(name).isEmpty())
        return true;
    QString password = ReadRepositoryPassword();
    if (password.isEmpty()) {
        // No keychain keeps it: the one given earlier in this run (an empty one the database
        // took included), or the user gives it now. It is kept in memory once the database took
        // it, and never written anywhere.
        if (IsRepositoryPasswordRemembered())
            password = RememberedRepositoryPassword();
        else if (!InputPasswordQuery(RepositoryDatabasePasswordCaption, RepositoryDatabasePasswordPrompt, password))
            return false;
        AskedParam = name;
    }
    settings.SetValue(name, password);
    return true;
}

TQVRLabeledEdit *TFormRepositoryLogIn::RefusedField(const QString &Message) const
{
    if (Message.startsWith(QLatin1String("Invalid user name/password combination.")))
        return ePassword;
    if (Message.startsWith(QLatin1String("Unknown user (")) || Message.startsWith(QLatin1String("User name ")))
        return eUserName;
    // The connection or the database failed: neither field is to blame.
    return nullptr;
}

void TFormRepositoryLogIn::SaveControls()
{
    try {
        LogOn();
    } catch (const EQVRException &e) {
        // The field that was refused is typed again, not added to.
        if (TQVRLabeledEdit *field = RefusedField(e.Message())) {
            field->setFocus();
            field->selectAll();
        }
        throw;
    }
}

void TFormRepositoryLogIn::LogOn()
{
    if (TrimBlanks(eUserName->text()).isEmpty())
        throw EQVRException(QStringLiteral("User name required."));
    if (!Repository)
        throw EQVRException(QStringLiteral("No repository to log in to."));

    QString askedParam;
    if (!SupplyDatabasePassword(askedParam)) {
        FLogInCancelled = true;
        return;
    }
    // A failed or cancelled log-on leaves nobody logged on, whatever step failed; the log-on's
    // own failure is the one the user needs to see, not one of disconnecting.
    const auto leaveLoggedOff = [this] {
        Repository->UserName.clear();
        Repository->Rights = 0;
        try {
            Repository->Disconnect();
        } catch (...) {
        }
    };
    ShowWaitMessage(QStringLiteral("Validating user name/password."));
    bool connected = false;
    // The settings rows that a first connection adds and the date of the log-on wait for other
    // sessions' locks once, together.
    const TQVRRepository::TOneLockWait oneWait(*Repository);
    try {
        Repository->Connect();
        connected = true;
        if (!askedParam.isEmpty())
            RememberRepositoryPassword(Repository->ConnectionSettings.GetValue(askedParam));
        Repository->LogIn(eUserName->text(), ePassword->text());
    } catch (const EQVRCancelled &) {
        HideWaitMessage();
        // The user gave up waiting: the password just typed was neither taken nor refused. The
        // next try uses it again rather than asking for it once more, and drops it if refused.
        if (!askedParam.isEmpty()) {
            RememberRepositoryPassword(Repository->ConnectionSettings.GetValue(askedParam));
            Repository->ConnectionSettings.SetValue(askedParam, QString());
        }
        leaveLoggedOff();
        throw;
    } catch (...) {
        HideWaitMessage();
        // A database password the database refused is asked for again on the next try; one it
        // took is kept, also when what followed failed (the repository tables are missing, say).
        if (!askedParam.isEmpty()) {
            if (connected || (Repository->Connection && Repository->Connection->IsConnected())) {
                RememberRepositoryPassword(Repository->ConnectionSettings.GetValue(askedParam));
            } else {
                Repository->ConnectionSettings.SetValue(askedParam, QString());
                ForgetRepositoryPassword();
            }
        }
        leaveLoggedOff();
        throw;
    }
    HideWaitMessage();
    Repository->Disconnect();
    RegWriteString(LoginKey(), RepositoryUserNameValue, eUserName->text());
    const TQVRSettingsList &settings = Repository->ConnectionSettings;
    if (!Repository->LastLogInDateRefusal.isEmpty()) {
        TellChangesAreRefused(settings,
                              QStringLiteral("You are logged on, but the repository database did not let the date "
                                             "of this log-on be written"),
                              Repository->LastLogInDateRefusal);
    } else if (IsEvaluationRepository(settings)) {
        // "admin" has no row whose date would show it: the files say it.
        if (const QString refusal = LocalRepositoryWriteRefusal(settings.GetValue(ParamDatabaseDirectory));
            !refusal.isEmpty())
            TellChangesAreRefused(settings, QStringLiteral("You are logged on, but the local repository cannot be changed"),
                                  refusal);
    }
}

bool ExecuteRepositoryLogIn(TQVRRepository &Repository)
{
    if (Repository.IsLoggedIn())
        return true;
    TFormRepositoryLogIn form(MainForm(), &Repository);
    return form.ShowModal() == mrOk;
}
