/*
 * Tests the update check from start to end: when a check is due, how a fetched page is stored or
 * replaced by the fallback page, the check window and its link handling, and the HTTPS client that
 * fetches the page. Small servers on loopback play the other side: an HTTPS server using a
 * certificate that openssl makes on first use, a TCP server that never answers, and a proxy that
 * tunnels by CONNECT or SOCKS5. Servers and client share one thread and one event loop, so every
 * test starts a fetch and then waits with QTRY or qWaitFor until a flag is set. init clears the
 * stored page, the registry values and the recorded messages before each test, and installs a hook
 * that records message boxes instead of showing them. initTestCase sets the program globals once
 * and sends every http, https and file opening to a catcher.
 */
#include "frmCheckForUpdates.h"
#include "frmProgress.h"
#include "quellomarctrls.h"
#include "zDateUtils.h"
#include "zDialogs.h"
#include "zFileUtils.h"
#include "zGlobals.h"
#include "zHttpClient.h"
#include "zMiscUtils.h"
#include "zRegistryUtils.h"

#include <QDesktopServices>
#include <QNetworkProxy>
#include <QProcess>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QIODevice>
#include <QMetaObject>
#include <QScopeGuard>
#include <QSize>
#include <QTemporaryDir>
#include <QTime>
#include <QTimer>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

#include <sys/stat.h>

namespace {

// Line ending of the stored page files, as the fallbackPage and storedPage tests compare them.
const QString CRLF = QStringLiteral("\r\n");
// The page name GetUpdateCheckURL is expected to add to the configured address, given the name and
// version set in initTestCase.
const QString PageName = QStringLiteral("quellomar-corvanthe-1-0-2-perp.html");

// Listens on loopback and hands every connection to Serve.
bool ListenOnLoopback(QTcpServer &Server, const std::function<void(QTcpSocket *)> &Serve)
{
    // One signal may stand for several waiting connections, so the loop takes them until none is
    // left. Serve is captured by copy because the reference argument does not outlive this call.
    // The server is the context object, so the lambda goes away with it.
    QObject::connect(&Server, &QTcpServer::pendingConnectionAvailable, &Server, [&Server, Serve] {
        while (QTcpSocket *socket = Server.nextPendingConnection())
            Serve(socket);
    });
    // Port 0 lets the system choose a free port; callers read it back with serverPort() after a
    // true return.
    return Server.listen(QHostAddress::LocalHost, 0);
}

// Answers every GET with one page over TLS, with the certificate made for the test run.
class THttpsTestServer : public QObject
{
public:
    // Each accepted connection reaches Serve through ListenOnLoopback once the server is
    // listening.
    QSslServer Server;
    // Sent with a 200 status when Endless is NotEndless and Raw and Location are empty.
    QByteArray Body;
    // When set, every GET is sent on to this address instead.
    QByteArray Location;
    // When set, the answer tells no length and ends where the connection closes.
    bool NoLength = false;
    // Answers that never end: a header that goes on and on, in one line or in many, or a body
    // that comes a byte at a time, each soon after the one before.
    enum TEndless { NotEndless, HeaderLine, HeaderLines, Trickle };
    TEndless Endless = NotEndless;
    // When set, the whole answer as it is sent.
    QByteArray Raw;
    // One entry for each request whose head has arrived, holding everything read up to that point,
    // blank line included.
    QList<QByteArray> Requests;
    // Bytes written by the endless feed so far. HeaderLines also uses it to number filler names:
    // it always exceeds the count of lines already sent, so later names never repeat earlier ones.
    qint64 Sent = 0;

    // Certificate and key must be set before listening so the first handshake already has them.
    // VerifyNone means no client certificate is asked for.
    bool Start(const QSslCertificate &Certificate, const QSslKey &Key)
    {
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificate(Certificate);
        configuration.setPrivateKey(Key);
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
        Server.setSslConfiguration(configuration);
        return ListenOnLoopback(Server, [this](QTcpSocket *Socket) { Serve(Socket); });
    }

private:
    // The request buffer is shared so that it lives as long as the lambda copies that hold it.
    // Bytes collect across readyRead signals until the head ends. The answer is chosen in this
    // order: Endless, then Raw, then Location, then NoLength, and otherwise Body with a
    // Content-Length.
    void Serve(QTcpSocket *Socket)
    {
        auto request = std::make_shared<QByteArray>();
        connect(Socket, &QTcpSocket::readyRead, this, [this, Socket, request] {
            *request += Socket->readAll();
            // A GET carries no body, so the blank line after the head ends the request.
            if (!request->contains("\r\n\r\n"))
                return;
            Requests << *request;
            if (Endless != NotEndless) {
                SendEndlessly(Socket);
                return;
            }
            if (!Raw.isEmpty())
                Socket->write(Raw);
            else if (!Location.isEmpty())
                Socket->write("HTTP/1.1 302 Found\r\nLocation: " + Location
                              + "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
            else if (NoLength)
                Socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n" + Body);
            else
                Socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: "
                              + QByteArray::number(Body.size()) + "\r\n\r\n" + Body);
            // disconnectFromHost waits until the written bytes are sent before closing. For
            // NoLength answers, that close is the only end of the body the client sees.
            Socket->disconnectFromHost();
        });
        // The socket is deleted once the client has gone. The readyRead lambda has the server as
        // context, so it stops with the server.
        connect(Socket, &QTcpSocket::disconnected, Socket, &QObject::deleteLater);
    }

    // Trickle announces 100000 body bytes and sends one per tick; at 150 ms a tick that takes over
    // four hours, so only a deadline ends it. HeaderLine opens an X-Filler value with no line end,
    // so every 16 KB piece lengthens that one line. HeaderLines adds 200 complete lines per tick.
    // No blank line is ever sent, so the header never ends.
    void SendEndlessly(QTcpSocket *Socket)
    {
        Socket->write(Endless == Trickle ? "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 100000\r\n\r\n"
                                         : "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n");
        if (Endless == HeaderLine)
            Socket->write("X-Filler: ");
        // The timer is a child of the socket, so it is deleted along with the socket.
        auto *feed = new QTimer(Socket);
        // 150 ms stays below the 400 ms idle time-out set in initTestCase, so the idle time-out
        // never fires and only the deadline can stop a trickle. The header modes tick every
        // millisecond to reach the header limits quickly.
        feed->setInterval(Endless == Trickle ? 150 : 1);
        connect(feed, &QTimer::timeout, Socket, [this, Socket] {
            // No more than the client takes: the server's own buffer stays small.
            if (Socket->state() != QAbstractSocket::ConnectedState || Socket->bytesToWrite() > 256 * 1024)
                return;
            QByteArray piece;
            if (Endless == Trickle)
                piece = "x";
            else if (Endless == HeaderLine)
                piece = QByteArray(16 * 1024, 'a');
            else
                for (int i = 0; i < 200; ++i)
                    piece += "X-Filler-" + QByteArray::number(Sent + i) + ": a\r\n";
            // HeaderLines with Sent at 0 writes names X-Filler-0 to X-Filler-199; by the next tick
            // Sent is in the thousands, so the names start well above 199.
            Sent += Socket->write(piece);
        });
        feed->start();
    }
};

// Takes connections and never says a word.
class TSilentServer : public QObject
{
public:
    QTcpServer Server;
    // Accepted sockets are kept here and never read or answered. They are children of the
    // QTcpServer, so they go with it. Their count shows whether anything connected at all.
    QList<QTcpSocket *> Sockets;

    bool Start()
    {
        return ListenOnLoopback(Server, [this](QTcpSocket *Socket) { Sockets << Socket; });
    }
    QString Address(const QString &Scheme) const
    {
        return Scheme + QStringLiteral("://127.0.0.1:%1/cfu/").arg(Server.serverPort());
    }
};

// A proxy on loopback that joins every tunnel asked of it, by CONNECT or by SOCKS5, to one local
// server, whatever host is named; or answers every CONNECT with a refusal.
class TProxyTestServer : public QObject
{
public:
    QTcpServer Server;
    // Every tunnel is joined to this loopback port, whatever host the client names.
    quint16 TargetPort = 0;
    // When set, the status every CONNECT is answered with, as "403 Forbidden".
    QByteArray Refusal;
    // The CONNECT requests, or "SOCKS5 host:port" for a SOCKS5 one.
    QList<QByteArray> Requests;

    bool Start()
    {
        return ListenOnLoopback(Server, [this](QTcpSocket *Socket) { Serve(Socket); });
    }

private:
    // Bytes collect in asked across reads. A first byte of 5 chooses the SOCKS5 path; anything
    // else waits for an HTTP head. greeted is shared between reads so that the greeting is
    // answered only once.
    void Serve(QTcpSocket *Client)
    {
        connect(Client, &QTcpSocket::disconnected, Client, &QObject::deleteLater);
        auto asked = std::make_shared<QByteArray>();
        auto greeted = std::make_shared<bool>(false);
        connect(Client, &QTcpSocket::readyRead, this, [this, Client, asked, greeted] {
            *asked += Client->readAll();
            if (asked->startsWith('\x05')) {
                // SOCKS5: the greeting (any methods; none is taken), then a request by name.
                if (!*greeted) {
                    // A greeting is two bytes plus as many method bytes as its second byte says. A
                    // greeting naming one method is therefore three bytes; this waits until all
                    // three have arrived and then removes them, so the request that follows starts
                    // at index 0.
                    if (asked->size() < 2 || asked->size() < 2 + uchar(asked->at(1)))
                        return;
                    asked->remove(0, 2 + uchar(asked->at(1)));
                    // The client sends its connection request only after this reply.
                    Client->write(QByteArray("\x05\x00", 2));
                    *greeted = true;
                }
                // Byte 4 holds the name length, the name starts at byte 5, and two port bytes
                // follow it. For "updates.quellomar.test" the length is 22, so 29 bytes are
                // needed, and the port is read from bytes 27 and 28: 1 * 256 + 187 = 443.
                if (asked->size() < 5 || asked->size() < 7 + uchar(asked->at(4)))
                    return;
                const int length = uchar(asked->at(4));
                const int port = uchar(asked->at(5 + length)) * 256 + uchar(asked->at(6 + length));
                Requests << "SOCKS5 " + asked->mid(5, length) + ':' + QByteArray::number(port);
                // The fixed 10-byte reply goes out only after the target port has accepted the
                // tunnel, because Join writes it from the connected handler.
                Join(Client, QByteArray("\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10));
                return;
            }
            // Any answer to a CONNECT waits for the blank line that ends its head.
            if (!asked->contains("\r\n\r\n"))
                return;
            // The whole head is recorded, so fetchThroughProxy can compare headers such as
            // Proxy-Authorization byte for byte.
            Requests << *asked;
            if (!Refusal.isEmpty()) {
                // A refusal answers and closes without ever connecting to TargetPort, so the HTTPS
                // server gets no request.
                Client->write("HTTP/1.1 " + Refusal + "\r\nContent-Length: 6\r\nConnection: close\r\n\r\nrefused");
                Client->disconnectFromHost();
                return;
            }
            Join(Client, "HTTP/1.1 200 Connection established\r\n\r\n");
        });
    }

    // disconnect(this) drops the parsing lambda, whose context is this proxy, so later bytes from
    // the client feed only the tunnel. The target socket is a child of Client and is deleted with
    // it. The consent goes out only once the target has connected; if it never connects, the
    // client hears nothing and the connection refusal comes from elsewhere. The two lambdas copy
    // bytes each way, and closing either side closes the other.
    void Join(QTcpSocket *Client, const QByteArray &Consent)
    {
        Client->disconnect(this);
        auto *target = new QTcpSocket(Client);
        connect(target, &QTcpSocket::connected, Client, [Client, target, Consent] {
            Client->write(Consent);
            connect(Client, &QTcpSocket::readyRead, target, [Client, target] { target->write(Client->readAll()); });
            connect(target, &QTcpSocket::readyRead, Client, [Client, target] { Client->write(target->readAll()); });
            connect(target, &QTcpSocket::disconnected, Client, &QTcpSocket::disconnectFromHost);
            connect(Client, &QTcpSocket::disconnected, target, &QTcpSocket::disconnectFromHost);
        });
        target->connectToHost(QHostAddress::LocalHost, TargetPort);
    }
};

// One fetch of the page and what it ended with.
struct TDownload
{
    // Left empty by a fetch that succeeded, as the tests compare it.
    QString Error;
    // Set only by the completion callback; tests wait on it.
    bool Done = false;
};

// The callback holds Download by reference, so Download must outlive the fetch. Every caller waits
// until Done is set before leaving.
void StartDownload(TFormCheckForUpdates &Window, TDownload &Download)
{
    DownloadUpdatesPage(&Window, [&Download](const QString &Error) {
        Download.Error = Error;
        Download.Done = true;
    });
}

} // namespace

// Receives the addresses the desktop would open.
class TUrlCatcher : public QObject
{
    Q_OBJECT
public:
    // Every address handed to the desktop, in order; the tests expect at most one per test.
    QList<QUrl> Opened;
public slots:
    // setUrlHandler calls this slot by its name "Open", which is why the class is a Q_OBJECT with
    // the member under public slots.
    void Open(const QUrl &Url) { Opened << Url; }
};

// QtTest runs each private slot as a test function, with init and cleanup around each. Tests share
// the certificate, the temporary folders and the URL catcher, while init resets the registry, page
// file and messages between tests.
class TestCheckForUpdates : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void updateAddress();
    void schedule_data();
    void schedule();
    void notDueDoesNothing();
    void fallbackPage();
    void storedPage();
    void pageWithoutMarker();
    void caseOnlyChangeNotWritten();
    void emptyResponseKeepsPage();
    void windowScheduleChoice_data();
    void windowScheduleChoice();
    void links_data();
    void links();
    void viewerLoadsOnlyItsPage();
    void fetchOverHttps_data();
    void fetchOverHttps();
    void largeAnswerRefused_data();
    void largeAnswerRefused();
    void redirectToHttpRefused_data();
    void redirectToHttpRefused();
    void fetchThroughProxy_data();
    void fetchThroughProxy();
    void plainHttpRefused();
    void silentServerGivesUp();
    void answerFraming_data();
    void answerFraming();
    void answerReading_data();
    void answerReading();
    void request_data();
    void request();
    void endlessHeaderGivenUp_data();
    void endlessHeaderGivenUp();
    void tricklingServerGivenUpAtTheDeadline();
    void forcedCheckShowsFallback();

private:
    // Makes the key and certificate once and reuses them for later servers; false when openssl
    // cannot be run or its files cannot be read.
    bool MakeCertificate();
    // Starts Server with the test certificate, made on first use; false when either fails.
    bool StartHttpsServer(THttpsTestServer &Server) { return MakeCertificate() && Server.Start(FCertificate, FKey); }
    // Fetches the page in Window, trusting the test certificate, and waits for the fetch to end;
    // false when it does not end within 10 seconds.
    bool FetchTrusted(TFormCheckForUpdates &Window, TDownload &Download, int TimeOut)
    {
        // The client trusts the test certificate as an extra authority, on top of whatever else it
        // trusts.
        Window.clHttp->ExtraCaCertificates = {FCertificate};
        Window.clHttp->TimeOut = TimeOut;
        StartDownload(Window, Download);
        // This 10-second wait does not depend on TimeOut, so a client that never calls back fails
        // the test instead of hanging it.
        return QTest::qWaitFor([&Download] { return Download.Done; }, 10000);
    }
    // DataFolder is set to FDataDir in initTestCase, so this is where the check stores its page.
    QString PagePath() const { return FDataDir.path() + QStringLiteral("/cfu.html"); }
    // GetUpdateCheckURL reads this registry value; init deletes it, so each test starts from the
    // default address.
    void SetAddress(const QString &Address) { RegWriteString(AppRegistryKey, UpdateCheckAddressValue, Address); }
    // Runs a check to its window, checks what it shows and closes it.
    void RunCheckToWindow(bool Forced, const std::function<void(TFormCheckForUpdates *)> &Inspect);

    // Holds DataFolder and the program folder; the folder and its contents are removed when the
    // test object is destroyed.
    QTemporaryDir FDataDir;
    // Holds the openssl key and certificate files made by MakeCertificate.
    QTemporaryDir FCertDir;
    QSslCertificate FCertificate;
    QSslKey FKey;
    // Texts of the message boxes recorded by the hook set in init, in order.
    QStringList FMessages;
    TUrlCatcher FUrls;
};

void TestCheckForUpdates::initTestCase()
{
    // Every later path depends on this folder, so the run stops here if it could not be made.
    QVERIFY(FDataDir.isValid());
    AppName = QStringLiteral("Quellomar Corvanthe");
    AppVersion = QStringLiteral("1.0.2");
    AppRegistryKey = QStringLiteral("SOFTWARE\\Quellomar\\Update Check Test");
    DataFolder = FDataDir.path() + u'/';
    // The program folder lies under the data folder, so the %AppDir% placeholder in storedPage
    // becomes a path inside the test folder.
    SetAppFolder(FDataDir.path() + QStringLiteral("/program/"));
    // Nothing here may leave the machine, whatever the environment says about proxies.
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    // Addresses with these schemes reach FUrls instead of a browser or file manager; the links
    // test counts them.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &FUrls, "Open");
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &FUrls, "Open");
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &FUrls, "Open");
    // 400 ms keeps the silent-server tests short; silentServerGivesUp checks that the client took
    // this value and waited at least 350 ms.
    UpdateCheckTimeOut = 400;
}

void TestCheckForUpdates::cleanupTestCase()
{
    // The handlers are removed before FUrls is destroyed along with the test object.
    for (const char *scheme : {"http", "https", "file"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

void TestCheckForUpdates::init()
{
    FMessages.clear();
    FUrls.Opened.clear();
    // Returning mrOk lets the flow go on as if the user had pressed OK, with the text kept for
    // comparison.
    SetMessageDialogHook([this](const QString &, const QString &, const QString &Message, int) {
        FMessages << Message;
        return mrOk;
    });
    // No test may see a page left by an earlier one; tests such as notDueDoesNothing check that
    // none exists.
    QFile::remove(PagePath());
    TRegistry reg;
    // Passing true creates the key when it is missing, so the deletes also work on the first run.
    if (reg.OpenKey(u'\\' + AppRegistryKey, true)) {
        reg.DeleteValue(UpdatesScheduleValue);
        reg.DeleteValue(UpdatesCheckDateValue);
        reg.DeleteValue(UpdateCheckAddressValue);
    }
}

void TestCheckForUpdates::cleanup()
{
    SetMessageDialogHook({});
    // A test that leaves a check running fails here, before the next test begins.
    QVERIFY(!UpdateCheckRunning());
}

bool TestCheckForUpdates::MakeCertificate()
{
    // The certificate is made once per run; later calls return at once.
    if (!FCertificate.isNull())
        return true;
    const QString key = FCertDir.filePath("key.pem");
    const QString cert = FCertDir.filePath("cert.pem");
    QProcess openssl;
    openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert, "-days",
                              "2", "-subj", "/CN=127.0.0.1", "-addext",
                              "subjectAltName=IP:127.0.0.1,DNS:updates.quellomar.test"});
    // waitForFinished also returns false when openssl cannot be started at all. 60 seconds leaves
    // time to generate the key.
    if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0)
        return false;
    QFile certFile(cert), keyFile(key);
    if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly))
        return false;
    FCertificate = QSslCertificate(&certFile, QSsl::Pem);
    FKey = QSslKey(&keyFile, QSsl::Rsa, QSsl::Pem);
    // Either part may fail to parse even though openssl succeeded.
    return !FCertificate.isNull() && !FKey.isNull();
}

// Checks that CheckForUpdates starts a check without blocking, waits for its window, hands the
// window to Inspect, and then closes it with the Close button.
void TestCheckForUpdates::RunCheckToWindow(bool Forced, const std::function<void(TFormCheckForUpdates *)> &Inspect)
{
    bool finished = false;
    bool handledInside = false;
    // The queued lambda can only run if something spins the event loop. If CheckForUpdates spun it
    // inside, handledInside would already be true below.
    QMetaObject::invokeMethod(this, [&handledInside] { handledInside = true; }, Qt::QueuedConnection);
    QElapsedTimer started;
    started.start();
    CheckForUpdates(Forced, [&finished] { finished = true; });
    // The check returns at once and the program goes on while the server is asked; nothing
    // that waits in the event queue runs inside the check.
    QVERIFY(started.elapsed() < UpdateCheckTimeOut);
    QVERIFY(!handledInside);
    QVERIFY(UpdateCheckRunning());
    // The wait stops early when the check finished without a window, so QVERIFY(window) fails at
    // once instead of after 10 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(UpdateCheckWindow() != nullptr || finished, 10000);
    TFormCheckForUpdates *window = UpdateCheckWindow();
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QVERIFY(window->isModal());
    // The progress form has to be gone, or hidden, while the modal window is shown.
    QVERIFY(!ProgressForm || !ProgressForm->isVisible());
    Inspect(window);
    // Closing the window is what ends the check and calls the finished callback.
    window->bCancel->click();
    QTRY_VERIFY(finished);
    QVERIFY(!UpdateCheckRunning());
}

void TestCheckForUpdates::updateAddress()
{
    // With nothing stored, the address is the built-in default folder plus PageName.
    QCOMPARE(GetUpdateCheckURL(), QStringLiteral("https://www.quellomar.example/cfu/") + PageName);
    SetAddress(QStringLiteral("https://updates.internal/pages"));
    // A stored address without a trailing slash gets one before the page name.
    QCOMPARE(GetUpdateCheckURL(), QStringLiteral("https://updates.internal/pages/") + PageName);
}

void TestCheckForUpdates::schedule_data()
{
    QTest::addColumn<QString>("Schedule");
    QTest::addColumn<QString>("CheckDate");
    QTest::addColumn<bool>("Due");
    // A fixed moment keeps the rows independent of the clock.
    const QDateTime now(QDate(2026, 6, 15), QTime(12, 0));
    // Fractional days become whole seconds back from now: 6.99 days is 603936 seconds. A negative
    // count gives a date in the future.
    const auto daysAgo = [&now](double Days) { return DateTimeToISOText(now.addSecs(qint64(-Days * 86400))); };
    // The rows expect: "on startup" is due even right after a check; an empty schedule waits 7
    // days like weekly; the menu choice comes due after 30 days; unreadable, impossible, missing
    // or future dates count as due; and a schedule that is not one of the three exact texts is
    // never due.
    QTest::newRow("on startup, just checked") << "on startup" << daysAgo(0) << true;
    QTest::newRow("nothing stored") << "" << "" << true;
    QTest::newRow("no schedule, 6 days") << "" << daysAgo(6.9) << false;
    QTest::newRow("weekly, 6 days") << "weekly" << daysAgo(6.99) << false;
    QTest::newRow("weekly, 7 days") << "weekly" << daysAgo(7) << true;
    QTest::newRow("weekly, a date ahead") << "weekly" << daysAgo(-8) << true;
    QTest::newRow("by menu, 29 days") << "not automatically (use menu)" << daysAgo(29.5) << false;
    QTest::newRow("by menu, 30 days") << "not automatically (use menu)" << daysAgo(30) << true;
    QTest::newRow("by menu, never checked") << "not automatically (use menu)" << "" << true;
    QTest::newRow("unreadable date") << "weekly" << "last tuesday" << true;
    QTest::newRow("impossible date") << "weekly" << "2026-02-30 10:00:00" << true;
    QTest::newRow("unknown schedule") << "daily" << "" << false;
    QTest::newRow("schedule in other case") << "Weekly" << "" << false;
}

void TestCheckForUpdates::schedule()
{
    QFETCH(QString, Schedule);
    QFETCH(QString, CheckDate);
    QFETCH(bool, Due);
    // The same fixed moment as the data rows, so daysAgo offsets mean what the row names say.
    QCOMPARE(IsUpdateCheckDue(Schedule, CheckDate, QDateTime(QDate(2026, 6, 15), QTime(12, 0))), Due);
}

void TestCheckForUpdates::notDueDoesNothing()
{
    // Checked a day ago on a weekly schedule is not due.
    const QString lastCheck = DateTimeToISOText(QDateTime::currentDateTime().addDays(-1));
    WriteUpdatesSchedule(AppRegistryKey, "weekly");
    WriteUpdatesCheckDate(AppRegistryKey, lastCheck);
    bool finished = false;
    CheckForUpdates(false, [&finished] { finished = true; });
    QVERIFY(!UpdateCheckRunning());
    // A check that does not start never calls its callback and leaves the stored date, the
    // schedule and the page as they were.
    QVERIFY(!finished);
    QCOMPARE(ReadUpdatesCheckDate(AppRegistryKey), lastCheck);
    QCOMPARE(ReadUpdatesSchedule(AppRegistryKey), QStringLiteral("weekly"));
    QVERIFY(!QFile::exists(PagePath()));
}

void TestCheckForUpdates::fallbackPage()
{
    // Both the upper-case "HTTP" scheme and the trailing slash are part of the case.
    SetAddress(QStringLiteral("HTTP://updates.internal/cfu/"));
    FallbackUpdatesPage();
    // The fallback link uses https whatever scheme was stored, and adds no second slash.
    const QString address = QStringLiteral("https://updates.internal/cfu/") + PageName;
    QCOMPARE(LoadTextFile(PagePath()),
             QStringLiteral("Oops. For some reason (firewall?) the \"updates server\" could not be reached.") + CRLF
                 + QStringLiteral("<BR>But don't worry. You can still check for updates at the following webpage:")
                 + CRLF + QStringLiteral("<BR><A HREF=\"") + address + QStringLiteral("\">") + address
                 + QStringLiteral("</A>.") + CRLF);
}

void TestCheckForUpdates::storedPage()
{
    // The input starts with spaces and a line break and ends with blank lines, and the
    // placeholders use mixed case.
    StoreUpdatesPage("  \n<html>%AppDir%|%applicationname%|%DetailedVersionNumber%|%subtitle%|%closemaintext%|"
                     "%productpageurl%\nquellomar-updates-page</html>\n\n");
    // The leading blank text and the trailing blank lines are dropped, and LF becomes CRLF.
    // Placeholders match in any case: %AppDir% becomes AppFolder(), %applicationname% the name and
    // %DetailedVersionNumber% the version. The other three become empty. The lower-case marker
    // counts as the marker.
    QCOMPARE(LoadTextFile(PagePath()), QStringLiteral("<html>") + AppFolder()
                                           + QStringLiteral("|Quellomar Corvanthe|1.0.2|||") + CRLF
                                           + QStringLiteral("quellomar-updates-page</html>") + CRLF);
}

// A page that is not the maker's own is saved, then replaced by the fallback page.
void TestCheckForUpdates::pageWithoutMarker()
{
    // The text holds no update page marker.
    StoreUpdatesPage("<html>Welcome to the captive portal</html>");
    const QString page = LoadTextFile(PagePath());
    QVERIFY(page.startsWith(QStringLiteral("Oops. For some reason")));
    // The fallback replaced the saved text, so nothing of it is left in the file.
    QVERIFY(!page.contains(QStringLiteral("captive")));
}

void TestCheckForUpdates::caseOnlyChangeNotWritten()
{
    StoreUpdatesPage("<p>QUELLOMAR-UPDATES-PAGE Version 2 is out</p>");
    // This page differs from the stored one only in letter case, so the file keeps the first text.
    StoreUpdatesPage("<P>quellomar-updates-page VERSION 2 IS OUT</P>");
    QCOMPARE(LoadTextFile(PagePath()), QStringLiteral("<p>QUELLOMAR-UPDATES-PAGE Version 2 is out</p>") + CRLF);
    // A change beyond case is written.
    StoreUpdatesPage("<p>QUELLOMAR-UPDATES-PAGE Version 3 is out</p>");
    QCOMPARE(LoadTextFile(PagePath()), QStringLiteral("<p>QUELLOMAR-UPDATES-PAGE Version 3 is out</p>") + CRLF);
}

void TestCheckForUpdates::emptyResponseKeepsPage()
{
    StoreUpdatesPage("<p>QUELLOMAR-UPDATES-PAGE earlier</p>");
    // An empty answer keeps the earlier page instead of falling back.
    StoreUpdatesPage(QByteArray());
    QCOMPARE(LoadTextFile(PagePath()), QStringLiteral("<p>QUELLOMAR-UPDATES-PAGE earlier</p>") + CRLF);
}

void TestCheckForUpdates::windowScheduleChoice_data()
{
    QTest::addColumn<QString>("Stored");
    QTest::addColumn<QString>("Shown");
    // The box offers only two choices, so the menu choice and a missing value are both shown as
    // "on startup".
    QTest::newRow("weekly") << "weekly" << "weekly";
    QTest::newRow("on startup") << "on startup" << "on startup";
    QTest::newRow("by menu") << "not automatically (use menu)" << "on startup";
    QTest::newRow("nothing stored") << "" << "on startup";
}

// The window shows the stored schedule, the program and its version, and stores the schedule
// however it is closed.
void TestCheckForUpdates::windowScheduleChoice()
{
    QFETCH(QString, Stored);
    QFETCH(QString, Shown);
    // Nothing is written for the empty row, so the window sees no stored value.
    if (!Stored.isEmpty())
        WriteUpdatesSchedule(AppRegistryKey, Stored);
    TFormCheckForUpdates window(nullptr);
    window.show();
    QCOMPARE(window.windowTitle(), QStringLiteral("Check for updates"));
    QCOMPARE(window.cbCheckForUpdates->currentText(), Shown);
    QCOMPARE(window.cbCheckForUpdates->count(), 2);
    QCOMPARE(window.cbCheckForUpdates->BoundLabel()->text(), QStringLiteral("Check for updates"));
    QCOMPARE(window.lUpdatesAvailable->text(), QStringLiteral("Quellomar Corvanthe"));
    QCOMPARE(window.lCurrentVersion->text(), QStringLiteral("Current version: 1.0.2"));
    QVERIFY(window.bOK->isHidden());
    QCOMPARE(window.bCancel->text(), QStringLiteral("Close"));
    QCOMPARE(window.clHttp->UserAgent, QStringLiteral("Mozilla/4.0 (compatible; Clever Internet Suite 6.0)"));
    // Closing with the title-bar close, not the Close button, still stores the choice shown.
    window.close();
    // So a stored "not automatically (use menu)" becomes "on startup" once the window has been
    // closed.
    QCOMPARE(ReadUpdatesSchedule(AppRegistryKey), Shown);
}

void TestCheckForUpdates::links_data()
{
    QTest::addColumn<QString>("Link");
    QTest::addColumn<bool>("Handled");
    QTest::addColumn<bool>("Opened");
    // Handled tells whether the viewer's own handling is taken over. Only http and https, in any
    // letter case, reach the desktop. "qvl:" addresses are left to the viewer. Any other scheme or
    // bare path is taken over and opened nowhere.
    QTest::newRow("https") << "https://www.quellomar.example/download" << true << true;
    QTest::newRow("http") << "HTTP://www.quellomar.example/" << true << true;
    QTest::newRow("viewer's own") << "qvl:refresh" << false << false;
    QTest::newRow("local file") << "file:///etc/passwd" << true << false;
    QTest::newRow("program") << "/usr/bin/xterm" << true << false;
    QTest::newRow("script") << "javascript:alert(1)" << true << false;
    QTest::newRow("mail") << "mailto:sales@quellomar.example" << true << false;
}

void TestCheckForUpdates::links()
{
    QFETCH(QString, Link);
    QFETCH(bool, Handled);
    QFETCH(bool, Opened);
    TFormCheckForUpdates window(nullptr);
    // handled starts opposite to the expected value, so the comparison proves the method set it.
    bool handled = !Handled;
    window.HtmlViewerHotSpotClick(Link, handled);
    QCOMPARE(handled, Handled);
    QCOMPARE(FUrls.Opened.size(), Opened ? 1 : 0);
    if (Opened)
        QCOMPARE(FUrls.Opened.at(0), QUrl(Link));
}

// The page may name files of this machine (a device without end, a pipe that never answers, a
// file beside it) or of a server: the viewer reads none of them, only the page the check stored.
void TestCheckForUpdates::viewerLoadsOnlyItsPage()
{
    TSilentServer server;
    QVERIFY(server.Start());
    QFile beside(FDataDir.filePath("logo.txt"));
    QVERIFY(beside.open(QIODevice::WriteOnly));
    beside.write("local");
    beside.close();
    const QString pipe = FDataDir.filePath("pipe");
    // A named pipe with no writer: anything that opened it for reading would wait.
    QVERIFY(::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);
    QFile page(PagePath());
    QVERIFY(page.open(QIODevice::WriteOnly));
    // The page points at the silent server over both schemes, at an endless device, at the pipe
    // and at a file beside the page, and has one link.
    page.write(("<p>QUELLOMAR-UPDATES-PAGE<img src=\"" + server.Address("https") + "logo.png\"><img src=\""
                + server.Address("http") + "logo.png\"><img src=\"file:///dev/zero\"><img src=\"pipe\">"
                "<img src=\"logo.txt\"><a href=\"https://x.example/\">x</a></p>")
                   .toUtf8());
    page.close();
    TFormCheckForUpdates window(nullptr);
    window.show();
    QVERIFY(window.HtmlViewer->toPlainText().contains("QUELLOMAR-UPDATES-PAGE"));
    // Gives any attempt to connect to the silent server time to be accepted before the count
    // below.
    QTest::qWait(100);
    QCOMPARE(server.Sockets.size(), 0);
    const QVariant remote =
        window.HtmlViewer->loadResource(QTextDocument::ImageResource, QUrl(server.Address("https") + "a.png"));
    // A remote image resolves to a 1x1 image instead of being fetched.
    QCOMPARE(remote.value<QImage>().size(), QSize(1, 1));
    QVERIFY(!window.HtmlViewer->loadResource(QTextDocument::StyleSheetResource, QUrl(server.Address("https") + "a.css"))
                 .isValid());
    // None of these names, local or absolute, loads.
    for (const QString &name : {QStringLiteral("logo.txt"), QStringLiteral("pipe"), QStringLiteral("file:///dev/zero"),
                                QStringLiteral("file:///etc/passwd")})
        QVERIFY2(!window.HtmlViewer->loadResource(QTextDocument::HtmlResource, QUrl(name)).isValid(), qPrintable(name));
    // "cfu.html" is the only name that loads; it gives the page as stored.
    QVERIFY(window.HtmlViewer->loadResource(QTextDocument::HtmlResource, QUrl("cfu.html"))
                .toByteArray()
                .startsWith("<p>QUELLOMAR-UPDATES-PAGE"));
    // The viewer does not follow links itself, so clicks go through HtmlViewerHotSpotClick.
    QVERIFY(!window.HtmlViewer->openLinks());
    window.close();
    QFile::remove(pipe);
}

void TestCheckForUpdates::fetchOverHttps_data()
{
    QTest::addColumn<bool>("Trusted");
    QTest::newRow("certificate trusted by the test") << true;
    // Trusted only where the test says so: a client without it refuses the server.
    QTest::newRow("certificate not trusted") << false;
}

void TestCheckForUpdates::fetchOverHttps()
{
    QFETCH(bool, Trusted);
    THttpsTestServer server;
    // Placeholders in different letter case and CRLF line ends, checked after storing.
    server.Body = "<html>\r\nQUELLOMAR-UPDATES-PAGE for %ApplicationName% %detailedversionnumber%\r\n</html>\r\n";
    QVERIFY2(StartHttpsServer(server), "openssl could not make the test certificate (tools/setup.sh installs it)");
    // The address has no trailing slash; the request line below shows one added before the page
    // name.
    SetAddress(QStringLiteral("https://127.0.0.1:%1/cfu").arg(server.Server.serverPort()));
    TFormCheckForUpdates window(nullptr);
    if (Trusted)
        window.clHttp->ExtraCaCertificates = {FCertificate};
    TDownload download;
    StartDownload(window, download);
    // The progress form shows as soon as the fetch starts, before any answer arrives.
    QVERIFY(ProgressForm && ProgressForm->isVisible());
    QCOMPARE(ProgressForm->Message(), QStringLiteral("Checking for updates. Please wait..."));
    QTRY_VERIFY_WITH_TIMEOUT(download.Done, 10000);
    QVERIFY(!ProgressForm->isVisible());
    // By the time the callback runs, the client is idle and the progress form is hidden.
    QVERIFY(!window.clHttp->Busy());
    if (!Trusted) {
        QVERIFY(!download.Error.isEmpty());
        // The untrusted client gives up during the handshake, so no request head reaches the
        // server.
        QVERIFY(server.Requests.isEmpty());
        QVERIFY(!QFile::exists(PagePath()));
        return;
    }
    QCOMPARE(download.Error, QString());
    QCOMPARE(LoadTextFile(PagePath()),
             QStringLiteral("<html>\r\nQUELLOMAR-UPDATES-PAGE for Quellomar Corvanthe 1.0.2\r\n</html>\r\n"));
    QCOMPARE(server.Requests.size(), 1);
    QVERIFY(server.Requests.at(0).startsWith("GET /cfu/" + PageName.toUtf8() + " HTTP/1.1\r\n"));
    QVERIFY(server.Requests.at(0).contains("User-Agent: Mozilla/4.0 (compatible; Clever Internet Suite 6.0)\r\n"));
}

// An answer longer than any update page is given up as it comes, with a message, and nothing
// of it is stored; one of exactly the largest size is taken.
void TestCheckForUpdates::largeAnswerRefused_data()
{
    QTest::addColumn<bool>("NoLength");
    QTest::addColumn<qint64>("Size");
    // Refused both when the length is announced up front and when the body just runs until the
    // connection closes.
    QTest::newRow("length announced") << false << MaxUpdatesPageSize + 1;
    QTest::newRow("no length announced") << true << MaxUpdatesPageSize + 1;
    QTest::newRow("largest size") << false << MaxUpdatesPageSize;
}

void TestCheckForUpdates::largeAnswerRefused()
{
    QFETCH(bool, NoLength);
    QFETCH(qint64, Size);
    THttpsTestServer server;
    server.NoLength = NoLength;
    server.Body = "QUELLOMAR-UPDATES-PAGE\r\n";
    // The marker line is 24 bytes (22 plus CRLF), so the filler is Size - 24 bytes and the body is
    // exactly Size bytes long.
    server.Body += QByteArray(Size - server.Body.size(), 'x');
    QVERIFY2(StartHttpsServer(server), "openssl could not make the test certificate (tools/setup.sh installs it)");
    SetAddress(QStringLiteral("https://127.0.0.1:%1/cfu").arg(server.Server.serverPort()));
    TFormCheckForUpdates window(nullptr);
    // The page limit of the check is the client's body limit.
    QCOMPARE(window.clHttp->MaxBodySize, MaxUpdatesPageSize);
    window.clHttp->ExtraCaCertificates = {FCertificate};
    // Ten megabytes through TLS, both ends on this thread: longer than the short time-out of
    // these tests may pass between two pieces.
    window.clHttp->TimeOut = 20000;
    TDownload download;
    StartDownload(window, download);
    // 20 seconds, matching the raised time-out, for ten megabytes through TLS on one thread.
    QTRY_VERIFY_WITH_TIMEOUT(download.Done, 20000);
    QVERIFY(!ProgressForm->isVisible());
    if (Size <= MaxUpdatesPageSize) {
        QCOMPARE(download.Error, QString());
        QVERIFY(FMessages.isEmpty());
        QVERIFY(QFileInfo(PagePath()).size() >= Size);
        return;
    }
    const QString refused = QStringLiteral("The answer of the server is larger than 10 MB; it was not read.");
    QCOMPARE(download.Error, refused);
    // Exactly one message box, with the same text as the error.
    QCOMPARE(FMessages, QStringList{refused});
    QVERIFY(!QFile::exists(PagePath()));
}

// A server that sends the client on to an address that is not https gets no second request
// there, and the message names that address as the server sent it, cut short when long.
void TestCheckForUpdates::redirectToHttpRefused_data()
{
    QTest::addColumn<QByteArray>("Location"); // "{plain}": the silent server's http address
    QTest::addColumn<QString>("Shown");
    QTest::newRow("plain http") << QByteArray("{plain}") << QString();
    QTest::newRow("data: address") << QByteArray("data:text/html,<p>QUELLOMAR-UPDATES-PAGE</p>")
                                   << "data:text/html,<p>QUELLOMAR-UPDATES-PAGE</p>";
    // 4000 filler bytes make the address far longer than the message shows.
    const QByteArray page = "data:text/html;base64," + QByteArray(4000, 'A');
    // A long address is cut to its first 97 characters plus "...", 100 in all.
    QTest::newRow("long data: address") << page << QString::fromLatin1(page.left(97) + "...");
}

void TestCheckForUpdates::redirectToHttpRefused()
{
    QFETCH(QByteArray, Location);
    QFETCH(QString, Shown);
    TSilentServer plain;
    QVERIFY(plain.Start());
    THttpsTestServer server;
    server.Location = Location;
    // The silent server's port is known only once it listens, so the address and the expected text
    // are built here.
    if (Location == "{plain}") {
        server.Location = (plain.Address("http") + PageName).toUtf8();
        Shown = QString::fromUtf8(server.Location);
    }
    QVERIFY2(StartHttpsServer(server), "openssl could not make the test certificate (tools/setup.sh installs it)");
    SetAddress(QStringLiteral("https://127.0.0.1:%1/cfu/").arg(server.Server.serverPort()));
    TFormCheckForUpdates window(nullptr);
    window.clHttp->ExtraCaCertificates = {FCertificate};
    TDownload download;
    StartDownload(window, download);
    QTRY_VERIFY_WITH_TIMEOUT(download.Done, 10000);
    // One request: the redirect was not followed.
    QCOMPARE(server.Requests.size(), 1);
    QCOMPARE(download.Error,
             QStringLiteral("The server sent the request on to an address that is not https: \"%1\".").arg(Shown));
    // Nothing connected to the plain http address.
    QCOMPARE(plain.Sockets.size(), 0);
    QVERIFY(!QFile::exists(PagePath()));
}

// Where the system names a proxy for https addresses alone (https_proxy, HTTPS_PROXY), the
// check goes through it, as Qt's network access does: a CONNECT tunnel, with the credentials the
// proxy's address gives, or SOCKS5. The update server's name is never looked up here: only the
// proxy knows the way. A proxy that refuses, or cannot be reached, is named in the message, without
// its credentials.
void TestCheckForUpdates::fetchThroughProxy_data()
{
    QTest::addColumn<QByteArray>("Variable");
    QTest::addColumn<QString>("Proxy"); // "{port}": the test proxy's
    QTest::addColumn<QByteArray>("Refusal"); // "closed": the proxy takes no connection
    QTest::addColumn<QByteArray>("Asked"); // the request the proxy gets
    QTest::addColumn<QString>("Error");
    // The head the client is expected to send: the host name and port 443 as given, since nothing
    // resolves the name here.
    const QByteArray connect = "CONNECT updates.quellomar.test:443 HTTP/1.1\r\nHost: updates.quellomar.test:443\r\n"
                               "User-Agent: Mozilla/4.0 (compatible; Clever Internet Suite 6.0)\r\n";
    // The user name has a space and the password has an @ and a colon. The proxy address below
    // escapes the space and the @ as %20 and %40, and the Basic value carries them decoded.
    const QByteArray credentials = "Proxy-Authorization: Basic " + QByteArray("corv user:p@ss:w").toBase64() + "\r\n";
    const QString withCredentials = QStringLiteral("http://corv%20user:p%40ss:w@127.0.0.1:{port}");
    // {port} is filled in by the test once the proxy listens; %1 takes the status line the proxy
    // answered.
    const QString refused = QStringLiteral(
        "The proxy 127.0.0.1:{port} did not open the connection to updates.quellomar.test:443: it answered \"%1\".");
    QTest::newRow("https_proxy") << QByteArray("https_proxy") << "http://127.0.0.1:{port}" << QByteArray()
                                 << connect + "\r\n" << QString();
    QTest::newRow("HTTPS_PROXY with credentials") << QByteArray("HTTPS_PROXY") << withCredentials << QByteArray()
                                                  << connect + credentials + "\r\n" << QString();
    QTest::newRow("SOCKS5") << QByteArray("https_proxy") << "socks5://127.0.0.1:{port}" << QByteArray()
                            << QByteArray("SOCKS5 updates.quellomar.test:443") << QString();
    for (const char *refusal : {"407 Proxy Authentication Required", "403 Forbidden", "502 Bad Gateway"})
        QTest::newRow(refusal) << QByteArray("https_proxy") << withCredentials << QByteArray(refusal)
                               << connect + credentials + "\r\n" << refused.arg(QLatin1String(refusal));
    // Nothing listens at the proxy port, so the proxy records no request and the message gives the
    // connection error.
    QTest::newRow("proxy not listening")
        << QByteArray("https_proxy") << withCredentials << QByteArray("closed") << QByteArray()
        << QStringLiteral("The proxy 127.0.0.1:{port} did not open the connection to updates.quellomar.test:443: "
                          "Connection refused");
}

void TestCheckForUpdates::fetchThroughProxy()
{
    QFETCH(QByteArray, Variable);
    QFETCH(QString, Proxy);
    QFETCH(QByteArray, Refusal);
    QFETCH(QByteArray, Asked);
    QFETCH(QString, Error);
    THttpsTestServer server;
    server.Body = "QUELLOMAR-UPDATES-PAGE";
    QVERIFY2(StartHttpsServer(server), "openssl could not make the test certificate (tools/setup.sh installs it)");
    TProxyTestServer proxy;
    proxy.TargetPort = server.Server.serverPort();
    proxy.Refusal = Refusal;
    QVERIFY(proxy.Start());
    // The port is read before the close, so the address still names a port, only now with nothing
    // listening.
    const QString port = QString::number(proxy.Server.serverPort());
    if (Refusal == "closed")
        proxy.Server.close();

    // The system's proxies for this test alone; the rest of the tests go direct, whatever the
    // environment says.
    const QList<QByteArray> variables = {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY",
                                         "all_proxy",  "ALL_PROXY",   "no_proxy",   "NO_PROXY"};
    QList<std::optional<QByteArray>> saved;
    for (const QByteArray &variable : variables) {
        // std::optional keeps "unset" apart from "set to an empty value", so the guard puts back
        // exactly what was there.
        saved << (qEnvironmentVariableIsSet(variable.constData()) ? std::optional(qgetenv(variable.constData()))
                                                                   : std::nullopt);
        qunsetenv(variable.constData());
    }
    // The guard also runs when a QVERIFY below fails and returns early, so later tests never see
    // these variables.
    const auto restore = qScopeGuard([&] {
        for (qsizetype i = 0; i < variables.size(); ++i)
            if (saved.at(i))
                qputenv(variables.at(i).constData(), *saved.at(i));
            else
                qunsetenv(variables.at(i).constData());
        // Puts back the direct connection that initTestCase set for all tests.
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    });
    // The placeholder is replaced in a copy, so the data row is not changed.
    qputenv(Variable.constData(), QString(Proxy).replace(QLatin1String("{port}"), port).toUtf8());
    // Lets Qt read the proxy from the environment variable set just above, in place of the direct
    // setting.
    QNetworkProxyFactory::setUseSystemConfiguration(true);

    // This name is never resolved: only the proxy tunnels to the server, and the certificate names
    // it.
    SetAddress(QStringLiteral("https://updates.quellomar.test/cfu"));
    TFormCheckForUpdates window(nullptr);
    TDownload download;
    // Five seconds of idle time-out leaves room for the extra steps through the proxy.
    QVERIFY(FetchTrusted(window, download, 5000));
    QCOMPARE(download.Error, QString(Error).replace(QLatin1String("{port}"), port));
    // The proxy got exactly the expected head, or nothing at all when it was not listening.
    QCOMPARE(proxy.Requests, Asked.isEmpty() ? QList<QByteArray>() : QList<QByteArray>{Asked});
    if (!Error.isEmpty()) {
        QVERIFY(server.Requests.isEmpty());
        QVERIFY(!QFile::exists(PagePath()));
        return;
    }
    QCOMPARE(server.Requests.size(), 1);
    // Through the tunnel the GET names the update host, not the loopback address it actually
    // reaches.
    QVERIFY(server.Requests.at(0).startsWith("GET /cfu/" + PageName.toUtf8() + " HTTP/1.1\r\n"
                                             "Host: updates.quellomar.test\r\n"));
    QCOMPARE(LoadTextFile(PagePath()), QStringLiteral("QUELLOMAR-UPDATES-PAGE\r\n"));
}

// A plain http address is never asked; a scheduled check shows the fallback page, which points
// to the https address, and stores the time of the check.
void TestCheckForUpdates::plainHttpRefused()
{
    TSilentServer server;
    QVERIFY(server.Start());
    SetAddress(server.Address("http"));
    {
        // The inner scope destroys this window before RunCheckToWindow opens its own.
        TFormCheckForUpdates window(nullptr);
        // An http address is refused with an exception before any connection, and no progress form
        // is shown.
        QVERIFY_THROWS_EXCEPTION(std::exception, DownloadUpdatesPage(&window, {}));
        QVERIFY(!ProgressForm || !ProgressForm->isVisible());
    }
    // The one-second slack on both sides leaves room for the stored time to round against the
    // clock.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    RunCheckToWindow(false, [&](TFormCheckForUpdates *Window) {
        const QString text = Window->HtmlViewer->toPlainText();
        QVERIFY(text.contains(QStringLiteral("could not be reached")));
        QVERIFY(text.contains(server.Address("https") + PageName));
    });
    // Gives a late connection time to show in the count below.
    QTest::qWait(50);
    QCOMPARE(server.Sockets.size(), 0);
    QVERIFY(FMessages.isEmpty());
    const QDateTime stored = ISOTextToDateTime(ReadUpdatesCheckDate(AppRegistryKey));
    QVERIFY(stored >= before.addSecs(-1) && stored <= QDateTime::currentDateTime().addSecs(1));
    // A scheduled check with nothing stored ends with "on startup" stored once its window has
    // closed.
    QCOMPARE(ReadUpdatesSchedule(AppRegistryKey), QStringLiteral("on startup"));
}

// A server that takes the connection and never answers: the fetch returns at once, the event
// loop keeps running, and the fetch gives up after the time-out with its reason.
void TestCheckForUpdates::silentServerGivesUp()
{
    TSilentServer server;
    QVERIFY(server.Start());
    SetAddress(server.Address("https"));
    TFormCheckForUpdates window(nullptr);
    // The window's client takes its time-out from UpdateCheckTimeOut, which initTestCase set to
    // 400 ms.
    QCOMPARE(window.clHttp->TimeOut, UpdateCheckTimeOut);
    TDownload download;
    bool ticked = false;
    // ticked is set only if the fetch is still running after 50 ms. That proves the event loop ran
    // while the fetch waited.
    QTimer::singleShot(50, this, [&] { ticked = !download.Done; });
    QElapsedTimer started;
    started.start();
    StartDownload(window, download);
    QVERIFY(started.elapsed() < 200);
    QTRY_VERIFY_WITH_TIMEOUT(download.Done, 10000);
    QVERIFY(ticked);
    // The fetch lasted at least the time-out, less 50 ms for timer granularity.
    QVERIFY(started.elapsed() >= UpdateCheckTimeOut - 50);
    QVERIFY2(download.Error.contains(QStringLiteral("did not answer")), qPrintable(download.Error));
    // One connection was made and no retry followed.
    QCOMPARE(server.Sockets.size(), 1);
    QVERIFY(!ProgressForm->isVisible());
    QVERIFY(!QFile::exists(PagePath()));
}

// The ways an answer tells where its body ends, and answers that are no page.
void TestCheckForUpdates::answerFraming_data()
{
    QTest::addColumn<QByteArray>("Raw");
    QTest::addColumn<bool>("Redirect");
    QTest::addColumn<QString>("Error"); // empty: the page arrives whole
    // The interim 100 answer is skipped. Chunk sizes are hex: f is 15 bytes, "QUELLOMAR-UPDAT",
    // and 7 is "ES-PAGE". The extension after the semicolon and the trailer after the last chunk
    // are ignored.
    QTest::newRow("chunked, with an interim answer, extensions and a trailer")
        << QByteArray("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                      "f;name=value\r\nQUELLOMAR-UPDAT\r\n7\r\nES-PAGE\r\n0\r\nX-Trailer: 1\r\n\r\n")
        << false << QString();
    QTest::newRow("not found")
        << QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found") << false
        << QStringLiteral("The server answered \"404 Not Found\".");
    // Content-Length promises 100 bytes, but only 22 arrive before the close.
    QTest::newRow("cut short")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nQUELLOMAR-UPDATES-PAGE") << false
        << QStringLiteral("The server closed the connection before its answer was complete.");
    QTest::newRow("not http") << QByteArray("SSH-2.0-OpenSSH_9.2\r\n") << false
                              << QStringLiteral("The server's answer is not HTTP.");
    // Raw stays empty, so the server answers every request with a redirect to the same address.
    QTest::newRow("sent on to itself without end") << QByteArray() << true
                                                    << QStringLiteral("The server sent the request on too many times.");
}

void TestCheckForUpdates::answerFraming()
{
    QFETCH(QByteArray, Raw);
    QFETCH(bool, Redirect);
    QFETCH(QString, Error);
    THttpsTestServer server;
    server.Raw = Raw;
    QVERIFY2(StartHttpsServer(server), "openssl could not make the test certificate (tools/setup.sh installs it)");
    const QString address = QStringLiteral("https://127.0.0.1:%1/cfu/").arg(server.Server.serverPort());
    // The redirect points at the page address itself, so each request is sent on again.
    if (Redirect)
        server.Location = (address + PageName).toUtf8();
    SetAddress(address);
    TFormCheckForUpdates window(nullptr);
    TDownload download;
    QVERIFY(FetchTrusted(window, download, 5000));
    QCOMPARE(download.Error, Error);
    if (Error.isEmpty())
        QCOMPARE(LoadTextFile(PagePath()).trimmed(), QStringLiteral("QUELLOMAR-UPDATES-PAGE"));
    else
        QVERIFY(!QFile::exists(PagePath()));
    if (Redirect)
        QCOMPARE(server.Requests.size(), 11);
}

// The answer as the reader takes it, whole and a byte at a time, until the connection closes:
// what a server may send that is no plain HTTP is refused, and no line of it changes what the
// header says unless it is a header line.
void TestCheckForUpdates::answerReading_data()
{
    QTest::addColumn<QByteArray>("Raw");
    QTest::addColumn<QString>("Error"); // empty: the answer is complete
    QTest::addColumn<QByteArray>("Body");
    QTest::addColumn<QByteArray>("Header"); // "name: value" the answer holds, or "name" it lacks
    const QString notHttp = QStringLiteral("The server's answer is not HTTP.");
    const QByteArray ok = "HTTP/1.1 200 OK\r\n";
    const QByteArray chunked = ok + "Transfer-Encoding: chunked\r\n\r\n";
    // Each row gives the bytes, the expected error, the expected body, and a header to look up;
    // header names are compared in lower case.
    QTest::newRow("status with a sign") << QByteArray("HTTP/1.1 +20 OK\r\n\r\n") << notHttp << QByteArray()
                                        << QByteArray();
    QTest::newRow("status below 100") << QByteArray("HTTP/1.1 020 OK\r\n\r\n") << notHttp << QByteArray()
                                      << QByteArray();
    QTest::newRow("length with a sign") << ok + "Content-Length: +2\r\n\r\nok" << notHttp << QByteArray()
                                        << QByteArray();
    // The explicit size keeps the embedded NUL and the bytes after it, which a plain literal would
    // drop.
    QTest::newRow("length cut by a NUL") << ok + QByteArray("Content-Length: 2\0 9\r\n\r\nok", 27) << notHttp
                                         << QByteArray() << QByteArray();
    QTest::newRow("negative length") << ok + "Content-Length: -1\r\n\r\nok" << notHttp << QByteArray()
                                     << QByteArray();
    QTest::newRow("two different lengths") << ok + "Content-Length: 2\r\nContent-Length: 3\r\n\r\nok" << notHttp
                                           << QByteArray() << QByteArray();
    // 9223372036854775808 is 2^63, one more than the largest qint64.
    QTest::newRow("length past 63 bits") << ok + "Content-Length: 9223372036854775808\r\n\r\nok" << notHttp
                                         << QByteArray() << QByteArray();
    QTest::newRow("chunk size cut by a NUL") << chunked + QByteArray("2\0W\r\nok\r\n0\r\n\r\n", 15) << notHttp
                                             << QByteArray() << QByteArray();
    QTest::newRow("chunk size with 0x") << chunked + "0x2\r\nok\r\n0\r\n\r\n" << notHttp << QByteArray()
                                        << QByteArray();
    QTest::newRow("negative chunk size") << chunked + "-2\r\nok\r\n0\r\n\r\n" << notHttp << QByteArray()
                                         << QByteArray();
    // 8000000000000000 hex is again 2^63.
    QTest::newRow("chunk size past 63 bits") << chunked + "8000000000000000\r\nok\r\n0\r\n\r\n" << notHttp
                                             << QByteArray() << QByteArray();
    // A chunk size line of over 1100 bytes, mostly extension text, is refused.
    QTest::newRow("chunk size line too long") << chunked + "2;" + QByteArray(1100, 'x') + "\r\nok\r\n0\r\n\r\n"
                                              << notHttp << QByteArray() << QByteArray();
    // 7fffffffffffffff hex, 2^63 - 1, is accepted as a size; the answer then ends after two bytes
    // and is incomplete.
    QTest::newRow("largest chunk size")
        << chunked + "7fffffffffffffff\r\nok"
        << QStringLiteral("The server closed the connection before its answer was complete.") << QByteArray()
        << QByteArray("transfer-encoding: chunked");
    // A Transfer-Encoding or Location line in the trailer does not replace the header of that
    // name.
    QTest::newRow("trailer changes no header")
        << chunked + "2\r\nok\r\n0\r\nTransfer-Encoding: gzip\r\nLocation: https://x.example/\r\n\r\n" << QString()
        << QByteArray("ok") << QByteArray("transfer-encoding: chunked");
    // A line starting with a tab or space continues the previous header, joined with a single
    // space: "1" and "2" give "1 2".
    QTest::newRow("folded header") << ok + "X-A: 1\r\n\t 2\r\nContent-Length: 2\r\n\r\nok" << QString()
                                   << QByteArray("ok") << QByteArray("x-a: 1 2");
    // A continuation with no header before it is not a header, so no Content-Length exists and the
    // body runs to the close.
    QTest::newRow("folded line before any header")
        << ok + " Content-Length: 2\r\n\r\nokok" << QString() << QByteArray("okok") << QByteArray("content-length");
    // "not a header" ends the X-A header, so " more" does not join it.
    QTest::newRow("folded line after no header")
        << ok + "X-A: 1\r\nnot a header\r\n more\r\nContent-Length: 2\r\n\r\nok" << QString() << QByteArray("ok")
        << QByteArray("x-a: 1");
    // "xchunked" is not chunked, so the body is the raw bytes up to the close.
    QTest::newRow("chunked not the last coding")
        << ok + "Transfer-Encoding: xchunked\r\n\r\n2\r\nok\r\n0\r\n\r\n" << QString()
        << QByteArray("2\r\nok\r\n0\r\n\r\n") << QByteArray();
    QByteArray lines = ok;
    // 100 header lines, X-0 to X-99, after the status line.
    for (int i = 0; i < 100; ++i)
        lines += "X-" + QByteArray::number(i) + ": a\r\n";
    QTest::newRow("100 header lines") << lines + "\r\nok" << QString() << QByteArray("ok") << QByteArray("x-99: a");
    QTest::newRow("101 header lines")
        << lines + "X-100: a\r\n\r\nok"
        << QStringLiteral("The header of the server's answer is longer than 64 KB or 100 lines; it was not read.")
        << QByteArray() << QByteArray();
}

void TestCheckForUpdates::answerReading()
{
    QFETCH(QByteArray, Raw);
    QFETCH(QString, Error);
    QFETCH(QByteArray, Body);
    QFETCH(QByteArray, Header);
    // whole gets the answer in one call; bytes gets it one byte at a time and stops once its
    // outcome leaves Reading.
    TQVRHttpAnswerReader whole;
    whole.Feed(Raw);
    TQVRHttpAnswerReader bytes;
    for (qsizetype i = 0; i < Raw.size() && bytes.Outcome() == TQVRHttpAnswerReader::TOutcome::Reading; ++i)
        QCOMPARE(bytes.Feed(QByteArrayView(Raw.constData() + i, 1)), 1);
    for (TQVRHttpAnswerReader *reader : {&whole, &bytes}) {
        // Closed marks the end of the connection; answers without a length are only complete after
        // it.
        reader->Closed();
        QCOMPARE(reader->Error(), Error);
        QCOMPARE(reader->Outcome(), Error.isEmpty() ? TQVRHttpAnswerReader::TOutcome::Complete
                                                    : TQVRHttpAnswerReader::TOutcome::Failed);
        QCOMPARE(reader->Body(), Body);
        // "name: value" looks up the value; a bare name must be missing.
        if (const qsizetype colon = Header.indexOf(": "); colon > 0)
            QCOMPARE(reader->Headers().value(Header.left(colon)), Header.mid(colon + 2));
        else if (!Header.isEmpty())
            QVERIFY(!reader->Headers().contains(Header));
    }
}

// The request the client sends: nothing of the address or the user agent breaks its lines, and an
// address that is not valid is not asked at all.
void TestCheckForUpdates::request_data()
{
    QTest::addColumn<QString>("Url");
    QTest::addColumn<QByteArray>("Agent");
    QTest::addColumn<QByteArray>("Request"); // empty: none can be made
    QTest::addColumn<bool>("Asked");
    const QByteArray end = "Accept: */*\r\nConnection: close\r\n\r\n";
    // Each row gives the address, the user agent, the request text HttpGetRequest should build
    // (empty when none), and whether the client should accept the address.
    QTest::newRow("path, query and port")
        << "https://updates.example:8443/cfu/a%20b.html?x=1" << QByteArray("Mozilla/4.0 (compatible)")
        << "GET /cfu/a%20b.html?x=1 HTTP/1.1\r\nHost: updates.example:8443\r\nUser-Agent: Mozilla/4.0 (compatible)\r\n"
               + end
        << true;
    QTest::newRow("address of IPv6, no path")
        << "https://[::1]" << QByteArray() << "GET / HTTP/1.1\r\nHost: [::1]\r\n" + end << true;
    QTest::newRow("line break in the user agent")
        << "https://updates.example/" << QByteArray("a\r\nX-Injected: 1") << QByteArray() << false;
    // The builder escapes the space, yet the client refuses the address.
    QTest::newRow("space in the path")
        << "https://updates.example/a b" << QByteArray() << "GET /a%20b HTTP/1.1\r\nHost: updates.example\r\n" + end
        << false;
    // The line break is escaped in the path, so no header line is added; the client still refuses
    // the address.
    QTest::newRow("line break in the path")
        << "https://updates.example/a\r\nX-Injected: 1" << QByteArray()
        << "GET /a%0D%0AX-Injected:%201 HTTP/1.1\r\nHost: updates.example\r\n" + end << false;
    QTest::newRow("space in the host") << "https://updates .example/" << QByteArray() << QByteArray() << false;
    QTest::newRow("line break in the host")
        << "https://updates\r\nX-Injected: 1/" << QByteArray() << QByteArray() << false;
}

void TestCheckForUpdates::request()
{
    QFETCH(QString, Url);
    QFETCH(QByteArray, Agent);
    QFETCH(QByteArray, Request);
    QFETCH(bool, Asked);
    // The address is parsed in StrictMode before the request text is built.
    QCOMPARE(HttpGetRequest(QUrl(Url, QUrl::StrictMode), Agent), Request);
    if (Asked)
        return;
    // What cannot be asked is refused before any connection is made.
    TQVRHttpClient client;
    client.UserAgent = QString::fromLatin1(Agent);
    // The refusal comes as an exception from Get, before any connection, and leaves the client
    // idle.
    QVERIFY_THROWS_EXCEPTION(std::exception, client.Get(Url, {}));
    QVERIFY(!client.Busy());
}

// A header that never ends is given up once it is longer than any header of a real server (64 KB
// or 100 lines), soon, however fast it comes, and nothing of it is stored.
void TestCheckForUpdates::endlessHeaderGivenUp_data()
{
    QTest::addColumn<int>("Endless");
    QTest::newRow("one endless line") << int(THttpsTestServer::HeaderLine);
    QTest::newRow("endless lines") << int(THttpsTestServer::HeaderLines);
}

void TestCheckForUpdates::endlessHeaderGivenUp()
{
    QFETCH(int, Endless);
    THttpsTestServer server;
    server.Endless = THttpsTestServer::TEndless(Endless);
    QVERIFY2(StartHttpsServer(server), "openssl could not make the test certificate (tools/setup.sh installs it)");
    SetAddress(QStringLiteral("https://127.0.0.1:%1/cfu").arg(server.Server.serverPort()));
    TFormCheckForUpdates window(nullptr);
    // Limits of 64 KB and 100 lines, as the message below states.
    QCOMPARE(window.clHttp->MaxHeaderSize, 64 * 1024);
    QCOMPARE(window.clHttp->MaxHeaderLines, 100);
    window.clHttp->ExtraCaCertificates = {FCertificate};
    // The header comes steadily: only its length can end the request in time.
    window.clHttp->TimeOut = 20000;
    TDownload download;
    StartDownload(window, download);
    QTRY_VERIFY_WITH_TIMEOUT(download.Done, 10000);
    QCOMPARE(download.Error,
             QStringLiteral("The header of the server's answer is longer than 64 KB or 100 lines; it was not read."));
    // The server had started sending before the client gave up.
    QVERIFY(server.Sent > 0);
    QVERIFY(!ProgressForm->isVisible());
    QVERIFY(!QFile::exists(PagePath()));
}

// A server that sends a byte now and then, never waiting as long as the time-out, is given up at
// the deadline of the whole check.
void TestCheckForUpdates::tricklingServerGivenUpAtTheDeadline()
{
    THttpsTestServer server;
    server.Endless = THttpsTestServer::Trickle;
    QVERIFY2(StartHttpsServer(server), "openssl could not make the test certificate (tools/setup.sh installs it)");
    SetAddress(QStringLiteral("https://127.0.0.1:%1/cfu").arg(server.Server.serverPort()));
    const int deadline = UpdateCheckDeadline;
    // The program's deadline is 60 seconds; it is shortened here so the test stays quick.
    QCOMPARE(deadline, 60000);
    UpdateCheckDeadline = 1500;
    // The guard puts back the program's deadline even when a check below fails.
    const auto restore = qScopeGuard([deadline] { UpdateCheckDeadline = deadline; });
    TFormCheckForUpdates window(nullptr);
    // The client reads the deadline from the global when the window is built, so the global is set
    // first.
    QCOMPARE(window.clHttp->Deadline, 1500);
    window.clHttp->ExtraCaCertificates = {FCertificate};
    TDownload download;
    QElapsedTimer started;
    started.start();
    StartDownload(window, download);
    QTRY_VERIFY_WITH_TIMEOUT(download.Done, 10000);
    // The fetch ends about at the 1500 ms deadline: no earlier than 1400 ms, and well before the
    // 10-second wait.
    QVERIFY2(started.elapsed() >= 1400 && started.elapsed() < 5000, qPrintable(QString::number(started.elapsed())));
    QCOMPARE(download.Error, QStringLiteral("The server did not send its whole answer within 1.5 seconds."));
    // A byte every 150 ms gives about ten in 1.5 seconds; at least three show the server kept
    // sending, so the 400 ms idle time-out was never reached.
    QVERIFY(server.Sent >= 3);
    QVERIFY(!QFile::exists(PagePath()));
}

// The forced check of the menu: the same silent server ends in the fallback page, without an
// error box, and a forced check never stores its time. A second check waits for the first.
void TestCheckForUpdates::forcedCheckShowsFallback()
{
    TSilentServer server;
    QVERIFY(server.Start());
    SetAddress(server.Address("https"));
    WriteUpdatesSchedule(AppRegistryKey, "weekly");
    bool secondFinished = false;
    RunCheckToWindow(true, [&](TFormCheckForUpdates *Window) {
        // A second check while the first runs keeps the same window and does not call its callback
        // before the first ends.
        CheckForUpdates(true, [&secondFinished] { secondFinished = true; });
        QCOMPARE(UpdateCheckWindow(), Window);
        QVERIFY(Window->HtmlViewer->toPlainText().contains(QStringLiteral("could not be reached")));
        QCOMPARE(Window->cbCheckForUpdates->currentText(), QStringLiteral("weekly"));
    });
    QVERIFY(!secondFinished);
    QVERIFY(FMessages.isEmpty());
    // The forced check stored no date, and the weekly schedule stays as stored.
    QCOMPARE(ReadUpdatesCheckDate(AppRegistryKey), QString());
    QCOMPARE(ReadUpdatesSchedule(AppRegistryKey), QStringLiteral("weekly"));
}

// QTEST_MAIN supplies main, creates the application object and runs the test slots in the order
// they are declared.
QTEST_MAIN(TestCheckForUpdates)
#include "tst_checkforupdates.moc"
