#include "frmCheckForUpdates.h"

#include "quellomarctrls.h"
#include "zDateUtils.h"
#include "zDialogs.h"
#include "zFileUtils.h"
#include "zGlobals.h"
#include "zGraphicUtils.h"
#include "zHttpClient.h"
#include "zMiscUtils.h"
#include "zProgress.h"
#include "zRegistryUtils.h"
#include "zStringUtils.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QStyle>
#include <QVBoxLayout>

const QDateTime UpdateCheckBaseDate(QDate(1899, 12, 30), QTime(0, 0));
QString UpdatePageSubtitle;
QString UpdatePageCloseMainText;
QString ProductPageURL;
const QString UpdatesPageMarker = QStringLiteral("QUELLOMAR-UPDATES-PAGE");
const QString UpdatesScheduleValue = QStringLiteral("checkforupdatesschedule");
const QString UpdatesCheckDateValue = QStringLiteral("checkforupdatesdate");
const QString UpdatesPageFileName = QStringLiteral("cfu.html");
int UpdateCheckTimeOut = 15000;
int UpdateCheckDeadline = 60000;
const qint64 MaxUpdatesPageSize = 10 * 1024 * 1024;

namespace {

const QString CRLF = QStringLiteral("\r\n");
const QString ScheduleOnStartup = QStringLiteral("on startup");
const QString ScheduleWeekly = QStringLiteral("weekly");
const QString ScheduleByMenu = QStringLiteral("not automatically (use menu)");

QString ReadValue(const QString &Key, const QString &Name)
{
    // A value that cannot be read counts as never stored.
    try {
        TRegistry reg;
        if (!reg.OpenKey(u'\\' + Key, true))
            return QString();
        return RegReadStringDef(reg, Name, QString());
    } catch (...) {
        return QString();
    }
}

void WriteValue(const QString &Key, const QString &Name, const QString &Text)
{
    try {
        RegWriteString(Key, Name, Text);
    } catch (...) {
        // The schedule and the date are conveniences; the check goes on without them.
    }
}

// The check under way: its window and what runs when it is over.
struct TRunningCheck
{
    bool Forced = false;
    QPointer<TFormCheckForUpdates> Window;
    bool Showing = false;
    std::function<void()> Finished;
};
TRunningCheck *RunningCheck = nullptr;

void FinishCheck()
{
    TRunningCheck *check = RunningCheck;
    if (!check)
        return;
    RunningCheck = nullptr;
    delete check->Window.data();
    if (!check->Forced)
        WriteUpdatesCheckDate(AppRegistryKey, DateTimeToISOText(QDateTime::currentDateTime()));
    const std::function<void()> finished = std::move(check->Finished);
    delete check;
    if (finished)
        finished();
}

void ShowPage()
{
    TRunningCheck *check = RunningCheck;
    if (!check->Window || !QFileInfo::exists(UpdatesPagePath())) {
        FinishCheck();
        return;
    }
    TFormCheckForUpdates *window = check->Window;
    // Modal for the user, without a loop of its own: the check ends when the window closes.
    QObject::connect(window, &QDialog::finished, window, [] { FinishCheck(); }, Qt::QueuedConnection);
    check->Showing = true;
    window->setWindowModality(Qt::ApplicationModal);
    window->show();
}

} // namespace

QString ReadUpdatesSchedule(const QString &Key)
{
    return ReadValue(Key, UpdatesScheduleValue);
}

void WriteUpdatesSchedule(const QString &Key, const QString &Text)
{
    WriteValue(Key, UpdatesScheduleValue, Text);
}

QString ReadUpdatesCheckDate(const QString &Key)
{
    return ReadValue(Key, UpdatesCheckDateValue);
}

void WriteUpdatesCheckDate(const QString &Key, const QString &Text)
{
    WriteValue(Key, UpdatesCheckDateValue, Text);
}

bool IsUpdateCheckDue(const QString &Schedule, const QString &CheckDate, const QDateTime &Now)
{
    if (Schedule == ScheduleOnStartup)
        return true;
    QDateTime last = UpdateCheckBaseDate;
    if (!CheckDate.isEmpty()) {
        try {
            last = ISOTextToDateTime(CheckDate);
        } catch (...) {
            // An unreadable date counts as a check that never ran.
        }
    }
    const qint64 days = qAbs(last.secsTo(Now)) / 86400;
    if (Schedule.isEmpty() || Schedule == ScheduleWeekly)
        return days >= 7;
    if (Schedule == ScheduleByMenu)
        return days >= 30;
    return false;
}

QString UpdatesPagePath()
{
    // The temporary folder stands in while the data folder is missing, so that the page never
    // lands in whatever folder the program was started from.
    return IncludeTrailingPathDelimiter(GetDataFolder()) + UpdatesPageFileName;
}

void FallbackUpdatesPage()
{
    const QString address = ReplaceText(GetUpdateCheckURL(), QStringLiteral("http:"), QStringLiteral("https:"));
    const QString escaped = address.toHtmlEscaped();
    const QStringList lines = {
        QStringLiteral("Oops. For some reason (firewall?) the \"updates server\" could not be reached."),
        QStringLiteral("<BR>But don't worry. You can still check for updates at the following webpage:"),
        QStringLiteral("<BR><A HREF=\"") + escaped + QStringLiteral("\">") + escaped + QStringLiteral("</A>."),
    };
    SaveTextFile(UpdatesPagePath(), lines.join(CRLF));
}

void StoreUpdatesPage(const QByteArray &Body)
{
    if (Body.isEmpty())
        return;
    const QString path = UpdatesPagePath();
    const QString previous = TrimControlChars(LoadTextFile(path));
    QStringList lines = SplitLines(QString::fromUtf8(Body));
    // The last line break ends the last line; it starts no empty one.
    if (lines.size() > 1 && lines.constLast().isEmpty())
        lines.removeLast();
    QString page = TrimControlChars(lines.join(CRLF));
    const QList<std::pair<QString, QString>> placeholders = {
        {QStringLiteral("%appdir%"), AppFolder()},
        {QStringLiteral("%applicationname%"), AppName},
        {QStringLiteral("%detailedversionnumber%"), AppVersion},
        {QStringLiteral("%subtitle%"), UpdatePageSubtitle},
        {QStringLiteral("%closemaintext%"), UpdatePageCloseMainText},
        {QStringLiteral("%productpageurl%"), ProductPageURL},
    };
    for (const auto &[placeholder, value] : placeholders)
        page = ReplaceText(page, placeholder, value);
    if (!SameText(page, previous))
        SaveTextFile(path, page);
    if (!UpperCase(page).contains(UpdatesPageMarker))
        FallbackUpdatesPage();
}

// ---------------------------------------------------------------- the viewer

TQVRHtmlViewer::TQVRHtmlViewer(QWidget *Parent) : QTextBrowser(Parent)
{
    setObjectName(QStringLiteral("HtmlViewer"));
    setFrameShape(QFrame::NoFrame);
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setTextInteractionFlags(Qt::TextBrowserInteraction | Qt::TextSelectableByKeyboard);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, Qt::white);
    setPalette(palette);
    document()->setDefaultFont(QFont(QStringLiteral("Verdana")));
    document()->setDefaultStyleSheet(QStringLiteral("pre, code, tt { font-family: \"Courier New\", monospace; }"));
}

QVariant TQVRHtmlViewer::loadResource(int Type, const QUrl &Name)
{
    // Only the page file that the check wrote: a page from the network names no file of this
    // machine to be read (a device without end, a pipe that never answers), nor anything remote.
    const QUrl url = Name.isRelative() ? source().resolved(Name) : Name;
    const QFileInfo page(UpdatesPagePath());
    if (url.isLocalFile() && QFileInfo(url.toLocalFile()) == page && page.isFile() && !page.isSymLink()
        && page.size() <= MaxUpdatesPageSize) {
        QFile file(page.filePath());
        if (file.open(QIODevice::ReadOnly))
            return file.read(MaxUpdatesPageSize);
    }
    // A picture that is not loaded leaves an empty space rather than a broken-image sign.
    if (Type == QTextDocument::ImageResource) {
        QImage blank(1, 1, QImage::Format_ARGB32);
        blank.fill(Qt::transparent);
        return blank;
    }
    return QVariant();
}

// ---------------------------------------------------------------- the window

TFormCheckForUpdates::TFormCheckForUpdates(QWidget *Owner) : TFormSTDDialog(Owner)
{
    setObjectName(QStringLiteral("FormCheckForUpdates"));
    setWindowTitle(QStringLiteral("Check for updates"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint
                   | Qt::WindowCloseButtonHint);
    SetSizeable(true);
    resize(1029, 663);
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);

    auto *mainLayout = new QVBoxLayout(pMain);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->setSpacing(0);
    Panel2 = new QFrame(pMain);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setFixedHeight(48);
    mainLayout->addWidget(Panel2);
    Image1 = new QLabel(Panel2);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(8, 8, 24, 24);
    Image1->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(24, 24));
    QFont bold = font();
    bold.setBold(true);
    lUpdatesAvailable = new QLabel(Panel2);
    lUpdatesAvailable->setObjectName(QStringLiteral("lUpdatesAvailable"));
    lUpdatesAvailable->setFont(bold);
    lUpdatesAvailable->move(48, 8);
    lCurrentVersion = new QLabel(Panel2);
    lCurrentVersion->setObjectName(QStringLiteral("lCurrentVersion"));
    lCurrentVersion->setFont(bold);
    lCurrentVersion->move(48, 26);

    Panel3 = new QFrame(pMain);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    mainLayout->addWidget(Panel3, 1);
    auto *viewerLayout = new QVBoxLayout(Panel3);
    viewerLayout->setContentsMargins(0, 0, 0, 0);
    HtmlViewer = new TQVRHtmlViewer(Panel3);
    viewerLayout->addWidget(HtmlViewer);
    connect(HtmlViewer, &QTextBrowser::anchorClicked, this, [this](const QUrl &Link) {
        bool handled = false;
        HtmlViewerHotSpotClick(Link.toString(), handled);
    });

    bCancel->setText(QStringLiteral("Close"));
    bOK->hide();

    cbCheckForUpdates = new TQVRLabeledComboBox(pButtons);
    cbCheckForUpdates->setObjectName(QStringLiteral("cbCheckForUpdates"));
    cbCheckForUpdates->addItems({ScheduleOnStartup, ScheduleWeekly});
    cbCheckForUpdates->SetLabelPosition(lpLeft);
    cbCheckForUpdates->SetLabelSpacing(8);
    cbCheckForUpdates->SetLabelCaption(QStringLiteral("Check for updates"));
    // The caption stands left of the list, so the list starts after it.
    const int captionRight = 8 + cbCheckForUpdates->BoundLabel()->sizeHint().width() + 8;
    cbCheckForUpdates->setGeometry(qMax(106, captionRight), 8, 197, cbCheckForUpdates->sizeHint().height());

    clHttp = new TQVRHttpClient(this);
    clHttp->UserAgent = QStringLiteral("Mozilla/4.0 (compatible; Clever Internet Suite 6.0)");
    clHttp->TimeOut = UpdateCheckTimeOut;
    clHttp->Deadline = UpdateCheckDeadline;
    clHttp->MaxBodySize = MaxUpdatesPageSize;

    connect(this, &QDialog::finished, this, [this] { FormClose(); });
}

TFormCheckForUpdates::~TFormCheckForUpdates()
{
    // A fetch cut short by the window going away still takes its wait text with it.
    if (clHttp->Busy()) {
        clHttp->Close();
        HideWaitMessage();
    }
}

void TFormCheckForUpdates::LoadControls()
{
    const int index = cbCheckForUpdates->findText(ReadUpdatesSchedule(AppRegistryKey));
    cbCheckForUpdates->setCurrentIndex(index < 0 ? 0 : index);
    lUpdatesAvailable->setText(AppName);
    lUpdatesAvailable->adjustSize();
    lCurrentVersion->setText(QStringLiteral("Current version: ") + AppVersion);
    lCurrentVersion->adjustSize();
    const QString page = UpdatesPagePath();
    if (QFileInfo::exists(page)) {
        HtmlViewer->setSource(QUrl::fromLocalFile(page), QTextDocument::HtmlResource);
        // The page is shown on its own; there is nothing to go back to.
        HtmlViewer->clearHistory();
    }
}

void TFormCheckForUpdates::HtmlViewerHotSpotClick(const QString &Link, bool &Handled)
{
    if (Link.startsWith(QLatin1String("qvl"))) {
        Handled = false;
        return;
    }
    Handled = true;
    const QUrl url(Link, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // A page from the network must not be able to start programs or open local files.
    if (url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty())
        QDesktopServices::openUrl(url);
}

void TFormCheckForUpdates::FormClose()
{
    WriteUpdatesSchedule(AppRegistryKey, cbCheckForUpdates->currentText());
}

// ---------------------------------------------------------------- the check

void DownloadUpdatesPage(TFormCheckForUpdates *Window, const std::function<void(const QString &Error)> &Done)
{
    // The fetch returns to the event loop at once; no events are handled before it starts.
    ShowWaitMessageDeferred(QStringLiteral("Checking for updates. Please wait..."));
    QPointer<TFormCheckForUpdates> window = Window;
    try {
        Window->clHttp->Get(GetUpdateCheckURL(), [window, Done](const QByteArray &Body, const QString &Error) {
            QString error = Error;
            if (error.isEmpty()) {
                try {
                    StoreUpdatesPage(Body);
                } catch (const std::exception &E) {
                    error = QString::fromUtf8(E.what());
                }
            }
            // An unreachable server is told by the fallback page; an answer too large to be an
            // update page is refused in so many words.
            const bool tooLarge = window && window->clHttp->BodyTooLarge();
            if (window)
                window->clHttp->Close();
            HideWaitMessage();
            if (tooLarge)
                ShowErrorMessage(error);
            if (Done)
                Done(error);
        });
    } catch (...) {
        HideWaitMessage();
        throw;
    }
}

void CheckForUpdates(bool Forced, const std::function<void()> &Finished)
{
    if (RunningCheck)
        return;
    if (!Forced && !IsUpdateCheckDue(ReadUpdatesSchedule(AppRegistryKey), ReadUpdatesCheckDate(AppRegistryKey),
                                     QDateTime::currentDateTime()))
        return;
    auto *check = new TRunningCheck;
    check->Forced = Forced;
    check->Finished = Finished;
    check->Window = new TFormCheckForUpdates(MainForm());
    RunningCheck = check;
    // A window that goes with its owner before the check is over ends the check.
    QObject::connect(check->Window, &QObject::destroyed, [] {
        if (RunningCheck)
            FinishCheck();
    });
    const auto afterDownload = [](const QString &Error) {
        if (!RunningCheck)
            return;
        try {
            // The reason is not shown: the fallback page tells the user where to look instead.
            if (!Error.isEmpty())
                FallbackUpdatesPage();
            ShowPage();
        } catch (...) {
            FinishCheck();
            ShowCurrentException();
        }
    };
    try {
        DownloadUpdatesPage(check->Window, afterDownload);
    } catch (...) {
        afterDownload(QStringLiteral("not started"));
    }
}

bool UpdateCheckRunning()
{
    return RunningCheck != nullptr;
}

TFormCheckForUpdates *UpdateCheckWindow()
{
    return RunningCheck && RunningCheck->Showing ? RunningCheck->Window.data() : nullptr;
}
