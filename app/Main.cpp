#include "Main.h"

#include "frmRepositoryLogIn.h"
#include "zDBConnection.h"
#include "frmSetupRepositoryDatabaseConnection.h"
#include "frmSTDAbout.h"
#include "zDialogs.h"
#include "zGlobals.h"
#include "zRegistryUtils.h"
#include "zRepository.h"
#include "zRepositoryCommands.h"
#include "zStoredDBConnection.h"
#include "zStringUtils.h"
#include "zTargetDatabases.h"


#include <QEvent>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

TTargetDatabases *TargetDatabases = nullptr;

const QString MakerWebAddressValue = QStringLiteral("makerwebaddress");

namespace {

constexpr int ButtonWidth = 239;
constexpr int ButtonHeight = 73;
constexpr int CommandHeight = ButtonHeight + 28;
constexpr int TabsBorder = 8;
constexpr int CommandCount = 4;
constexpr int ButtonLeft = 12;
constexpr int MinDescriptionWidth = 150;

const QString CRLF = QStringLiteral("\r\n");

} // namespace

QString WrapRepositoryText(const QString &Text, int Limit)
{
    // Folders on this system are written with "/", and the line never gains a delimiter of its
    // own: the break opportunities are invisible, so the label shows the path as it is.
    QString result;
    int count = 0;
    for (const QChar c : Text) {
        result += c;
        ++count;
        if ((c == QLatin1Char('/') || c == QLatin1Char('\\')) && count > Limit) {
            result += QChar(0x200B);
            count = 0;
        }
    }
    return result;
}

QString MakerWebAddressSetting()
{
    QString address = QStringLiteral("https://") + QString::fromLatin1(MakerWebAddress);
    if (!AppRegistryKey.isEmpty()) {
        const QString stored = TrimBlanks(RegReadString(AppRegistryKey, MakerWebAddressValue, QString()));
        if (!stored.isEmpty())
            address = stored;
    }
    while (address.endsWith(QLatin1Char('/')))
        address.chop(1);
    return address;
}

QString NoRepositoryMessage()
{
    // The address stands on a line of its own: the message box would break it after "https://".
    return QStringLiteral("No link to a repository database found. A reason could be that the repository "
                          "database has not been created yet. ")
           + QStringLiteral("Please go to") + CRLF + MakerWebAddressSetting() + QStringLiteral("/repository") + CRLF
           + QStringLiteral("for instructions on how to create your own repository database. ") + CRLF + CRLF
           + QStringLiteral("As long as no link to your repository database is available, the standard (local) "
                            "repository for evaluation purposes will be used.");
}

QString EvaluationRepositoryMessage()
{
    return QStringLiteral("Please note that you're using the standard (local) repository for evaluation "
                          "purposes now. ")
           + CRLF + CRLF
           + QStringLiteral("Please go to the repository database set-up dialog for instructions on how to "
                            "create your own repository database.");
}

QString RepositoryDescription(const TQVRSettingsList &Settings)
{
    if (!IsRepositoryConfigured(Settings))
        return QStringLiteral("Repository database: -");
    QString text = QStringLiteral("-");
    const QString dbid = Settings.GetValue(ParamDBID);
    if (!dbid.isEmpty()) {
        const QString driverId = GetDBMSDriverName(dbid);
        text = WrapRepositoryText(DescribeConnection(driverId, Settings), 60);
        if (IsEvaluationRepository(Settings))
            text += QStringLiteral(" (local repository, for evaluation purposes)");
    }
    return text;
}

TFormMain::TFormMain(QWidget *Parent) : TFormSTDMain(Parent)
{
    setObjectName(QStringLiteral("FormMain"));
    resize(1053, 755);

    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("pClient"));
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setCentralWidget(central);

    pTop = new QFrame(central);
    pTop->setObjectName(QStringLiteral("pTop"));
    auto *topLayout = new QVBoxLayout(pTop);
    topLayout->setContentsMargins(TabsBorder, TabsBorder, TabsBorder, 0);
    topLayout->setSpacing(4);
    lHeader = new QLabel(QStringLiteral("Repository database:"), pTop);
    lHeader->setObjectName(QStringLiteral("lHeader"));
    QFont bold = lHeader->font();
    bold.setBold(true);
    lHeader->setFont(bold);
    topLayout->addWidget(lHeader);
    pDatabase = new QFrame(pTop);
    pDatabase->setObjectName(QStringLiteral("pDatabase"));
    pDatabase->setFrameShape(QFrame::StyledPanel);
    pDatabase->setAutoFillBackground(true);
    QPalette white = pDatabase->palette();
    white.setColor(QPalette::Window, Qt::white);
    pDatabase->setPalette(white);
    auto *databaseLayout = new QVBoxLayout(pDatabase);
    databaseLayout->setContentsMargins(8, 8, 8, 8);
    lDatabase = new QLabel(pDatabase);
    lDatabase->setObjectName(QStringLiteral("lDatabase"));
    lDatabase->setWordWrap(true);
    lDatabase->setTextFormat(Qt::PlainText);
    lDatabase->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lDatabase->setMinimumHeight(34);
    databaseLayout->addWidget(lDatabase);
    topLayout->addWidget(pDatabase);
    layout->addWidget(pTop);

    sbTabs = new QScrollArea(central);
    sbTabs->setObjectName(QStringLiteral("sbTabs"));
    sbTabs->setFrameShape(QFrame::NoFrame);
    sbTabs->setWidgetResizable(true);
    sbTabs->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab goes from command to command; the area scrolls to the one that takes the focus, and
    // would be a stop of its own that shows nothing and does nothing.
    sbTabs->setFocusPolicy(Qt::NoFocus);
    pTabs = new QFrame();
    pTabs->setObjectName(QStringLiteral("pTabs"));
    pTabs->installEventFilter(this);
    // Every button whole and beside it some of its description: the window's smallest size.
    pTabs->setMinimumSize(2 * TabsBorder + ButtonLeft + ButtonWidth + ButtonLeft + MinDescriptionWidth + ButtonLeft,
                          TabsBorder + CommandCount * (CommandHeight + TabsBorder));
    sbTabs->setWidget(pTabs);
    sbTabs->setMinimumSize(pTabs->minimumSize());
    layout->addWidget(sbTabs, 1);

    gbRepositoryConfiguration = AddCommand(
        QStringLiteral("RepositoryConfiguration"), QStringLiteral("Repository database connection..."),
        QStringLiteral("Set up a connection to the repository database."), bRepositoryConfiguration,
        lRepositoryConfiguration, &TFormMain::bRepositoryConfigurationClick);
    gbManageUsers = AddCommand(
        QStringLiteral("ManageUsers"), QStringLiteral("Manage users"),
        QStringLiteral("Manage users that can connect to the repository. Also define the default user rights here."),
        bManageUsers, lManageUsers, &TFormMain::bManageUsersClick);
    gbManageProjects = AddCommand(
        QStringLiteral("ManageProjects"), QStringLiteral("Manage projects"),
        QStringLiteral("Manage projects in the repository. Modify, delete and set permissions for projects."),
        bManageProjects, lManageProjects, &TFormMain::bManageProjectsClick);
    gbChangeAdminPassword = AddCommand(
        QStringLiteral("ChangeAdminPassword"), QStringLiteral("Change admin password"),
        QStringLiteral("Change the password for the administrator/superuser."), bChangeAdminPassword,
        lChangeAdminPassword, &TFormMain::bChangeAdminPasswordClick);
    // A keyboard user starts on the first command: Enter or Space works at once, and the focus
    // comes back to it when the start-up message closes.
    bRepositoryConfiguration->setFocus();
    pTabsResize();

    CreateForm();
    // The stored connections list read every definition file as it was made: one reading serves
    // both.
    if (DBConnections) {
        TargetDatabases = &DBConnections->TargetDatabases;
    } else {
        FOwnTargetDatabases = std::make_unique<TTargetDatabases>();
        TargetDatabases = FOwnTargetDatabases.get();
    }
}

TFormMain::~TFormMain()
{
    TargetDatabases = nullptr;
}

QGroupBox *TFormMain::AddCommand(const QString &Name, const QString &Caption, const QString &Description,
                                 QPushButton *&Button, QLabel *&Label, void (TFormMain::*Handler)())
{
    auto *box = new QGroupBox(pTabs);
    box->setObjectName(QStringLiteral("gb") + Name);
    Button = new QPushButton(Caption, box);
    Button->setObjectName(QStringLiteral("b") + Name);
    Button->setGeometry(ButtonLeft, 18, ButtonWidth, ButtonHeight);
    // Enter presses the focused command, as Space does; the window has no default command.
    Button->setAutoDefault(true);
    Label = new QLabel(Description, box);
    Label->setObjectName(QStringLiteral("l") + Name);
    Label->setWordWrap(true);
    Label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Every failure of a command ends in the error box; the window stays as it was.
    connect(Button, &QPushButton::clicked, this, [this, Handler] {
        RunShowingErrors([&] { (this->*Handler)(); });
    });
    return box;
}

bool TFormMain::eventFilter(QObject *Watched, QEvent *Event)
{
    if (Watched == pTabs && Event->type() == QEvent::Resize)
        pTabsResize();
    return TFormSTDMain::eventFilter(Watched, Event);
}

void TFormMain::pTabsResize()
{
    const QList<QGroupBox *> boxes{gbRepositoryConfiguration, gbManageUsers, gbManageProjects,
                                   gbChangeAdminPassword};
    int top = TabsBorder;
    for (QGroupBox *box : boxes) {
        if (!box)
            continue;
        box->setGeometry(TabsBorder, top, pTabs->width() - 2 * TabsBorder, CommandHeight);
        top += CommandHeight + TabsBorder;
    }
    const QList<QLabel *> labels{lRepositoryConfiguration, lManageUsers, lManageProjects, lChangeAdminPassword};
    for (QLabel *label : labels)
        if (label && label->parentWidget()) {
            const int left = ButtonLeft + ButtonWidth + ButtonLeft;
            label->setGeometry(left, 18, qMax(50, label->parentWidget()->width() - left - ButtonLeft), ButtonHeight);
        }
}

void TFormMain::FitMinimumSize(const QSize &Room)
{
    // The layouts learn of a new smallest size only when the event loop runs again; asked now,
    // they must measure afresh.
    const auto setTabsMinimum = [this](const QSize &Size) {
        sbTabs->setMinimumSize(Size);
        centralWidget()->layout()->invalidate();
        centralWidget()->updateGeometry();
        layout()->invalidate();
    };
    // The rest of the window (menu, tool bar, repository line) keeps its own smallest size; the
    // command groups take what the screen leaves, all of them where it leaves enough.
    const QSize whole = pTabs->minimumSize();
    setTabsMinimum(whole);
    if (Room.isEmpty())
        return;
    const QSize others = minimumSizeHint() - whole;
    const int scrollBar = sbTabs->verticalScrollBar()->sizeHint().width();
    const int height = qBound(qMin(whole.height(), CommandHeight + 2 * TabsBorder), Room.height() - others.height(),
                              whole.height());
    const int width = height < whole.height() ? whole.width() + scrollBar : whole.width();
    setTabsMinimum(QSize(qMin(width, qMax(whole.width(), Room.width() - others.width())), height));
}

void TFormMain::SetApplicationIdentity()
{
    AppName = QStringLiteral("Quellomar Corvanthe");
    AppVersion = QStringLiteral("1.0.2");
    AppRegistryKey = QStringLiteral("SOFTWARE\\Quellomar\\Quellomar Corvanthe V1");
}

void TFormMain::LoadSettings()
{
    DetermineLocalRepositoryFolder();
    LoadRepositorySettings(RepositorySettings);
    pTabsResize();
}

void TFormMain::AfterFirstShow()
{
    TFormSTDMain::AfterFirstShow();
    const QString remade = PrepareLocalRepository();
    if (!remade.isEmpty())
        ShowInfoMessage(remade);
    if (!IsRepositoryConfigured(RepositorySettings)) {
        // Only a missing choice falls back to the local repository. A stored database system
        // whose definition is missing was reported when the settings were read, and stays as the
        // user set it up.
        const QString stored = TrimBlanks(RegReadString(RepositoryRegistryKey(), ParamDBID, QString()));
        if (stored.isEmpty() || SameText(stored, EvalRepositoryDBID)) {
            RegWriteString(RepositoryRegistryKey(), ParamDBID, EvalRepositoryDBID);
            RegWriteString(RepositoryRegistryKey(), ParamDatabaseDirectory, LocalRepositoryFolder);
            LoadRepositorySettings(RepositorySettings);
            ShowInfoMessage(NoRepositoryMessage());
        }
    } else if (IsEvaluationRepository(RepositorySettings)) {
        ShowInfoMessage(EvaluationRepositoryMessage());
    }
    UpdateControls();
}

void TFormMain::UpdateControls()
{
    TFormSTDMain::UpdateControls();
    const bool configured = IsRepositoryConfigured(RepositorySettings);
    bManageUsers->setEnabled(configured);
    bManageProjects->setEnabled(configured);
    lDatabase->setText(RepositoryDescription(RepositorySettings));
}

void TFormMain::bRepositoryConfigurationClick()
{
    if (ExecuteSetupRepositoryDatabaseConnection()) {
        LoadRepositorySettings(RepositorySettings);
        UpdateControls();
    }
}

void TFormMain::bManageUsersClick()
{
    ManageUsersCommand(RepositorySettings);
}

void TFormMain::bManageProjectsClick()
{
    ManageProjectsCommand(RepositorySettings);
}

void TFormMain::bChangeAdminPasswordClick()
{
    ChangeAdminPasswordCommand(RepositorySettings);
}
