#pragma once

// The update check: the maker's update page is fetched, stored as "cfu.html" in the per-user
// data folder and shown in a window that also sets how often the check runs.

#include "frmSTDDialog.h"

#include <QDateTime>
#include <QTextBrowser>

#include <functional>

class QFrame;
class QLabel;
class TQVRHttpClient;
class TQVRLabeledComboBox;

// Stands in for a last check that was never stored (or cannot be read): the first day of the
// date scale, so that such a check is always decades old.
extern const QDateTime UpdateCheckBaseDate;
// Texts of the page's placeholders that this program never sets.
extern QString UpdatePageSubtitle;
extern QString UpdatePageCloseMainText;
extern QString ProductPageURL;
// Carried by every genuine update page; a fetched page without it is replaced by the fallback.
extern const QString UpdatesPageMarker;
extern const QString UpdatesScheduleValue;
extern const QString UpdatesCheckDateValue;
extern const QString UpdatesPageFileName;
// Milliseconds the update server may stay silent before the check gives up.
extern int UpdateCheckTimeOut;
// Milliseconds the whole check may take, however steadily the server goes on sending.
extern int UpdateCheckDeadline;
// The largest update page taken from the server, and shown, in bytes.
extern const qint64 MaxUpdatesPageSize;

QString ReadUpdatesSchedule(const QString &Key);
void WriteUpdatesSchedule(const QString &Key, const QString &Text);
QString ReadUpdatesCheckDate(const QString &Key);
void WriteUpdatesCheckDate(const QString &Key, const QString &Text);

// Whether a scheduled check is due at Now, for a stored schedule and date of the last check.
bool IsUpdateCheckDue(const QString &Schedule, const QString &CheckDate, const QDateTime &Now);
// The stored page file.
QString UpdatesPagePath();
// The page shown when the update server cannot be reached.
void FallbackUpdatesPage();
// Stores a fetched response body as the page, with its placeholders filled in.
void StoreUpdatesPage(const QByteArray &Body);

// The page viewer: it runs no scripts, loads nothing but the page file the check stored, and
// leaves links to the window.
class TQVRHtmlViewer : public QTextBrowser
{
    Q_OBJECT
public:
    explicit TQVRHtmlViewer(QWidget *Parent = nullptr);
    QVariant loadResource(int Type, const QUrl &Name) override;
};

class TFormCheckForUpdates : public TFormSTDDialog
{
    Q_OBJECT
public:
    explicit TFormCheckForUpdates(QWidget *Owner);
    ~TFormCheckForUpdates() override;

    QFrame *Panel2 = nullptr;
    QLabel *Image1 = nullptr;
    QLabel *lUpdatesAvailable = nullptr;
    QLabel *lCurrentVersion = nullptr;
    QFrame *Panel3 = nullptr;
    TQVRHtmlViewer *HtmlViewer = nullptr;
    TQVRLabeledComboBox *cbCheckForUpdates = nullptr;
    TQVRHttpClient *clHttp = nullptr;

    void LoadControls() override;
    // Links beginning with "qvl" are the viewer's; http and https links open in the desktop's
    // browser; any other link is ignored.
    void HtmlViewerHotSpotClick(const QString &Link, bool &Handled);
    void FormClose();
};

// Fetches the page and stores it. Done runs later from the event loop, once, with the failure's
// message (empty when the page arrived); a failure to start raises at once.
void DownloadUpdatesPage(TFormCheckForUpdates *Window, const std::function<void(const QString &Error)> &Done);

// The whole check, forced from the menu or by schedule. It returns at once; the fetch and the
// window go on from the event loop, and Finished (when given) runs when the check is over. A
// check asked for while one runs is not started.
void CheckForUpdates(bool Forced, const std::function<void()> &Finished = {});
bool UpdateCheckRunning();
// The window of the running check, once the page is being shown; null otherwise.
TFormCheckForUpdates *UpdateCheckWindow();
