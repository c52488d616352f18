// The received-file screen against the in-process server: its layouts by type, the download
// with its progress, stop and resume by Range, success (the file in place, the path stored, the
// notification), bad answers (404, 500, a cut-off body), preview mode into the viewer, an
// earlier download found again, handing the file to another program, the store links, and
// names and addresses that try to write outside their folders.
#include "KVApp.h"
#include "NotificationLog.h"
#include "TemporaryDesktop.h"
#include "TestServer.h"
#include "TestSupport.h"
#include <WebPagesService.h>

#include "KVAccountManager.h"
#include "KVAppSettings.h"
#include "KVDatabaseManager.h"
#include "KVFileManagerHelper.h"
#include "KVFileViewerBars.h"
#include "KVHash.h"
#include "KVLocalizedHelper.h"
#include "KVMessageDBHelper.h"
#include "KVNavigationController.h"
#include "KVNetworkAgent.h"
#include "QNReceivedFilesVC.h"
#include "QNScanFileVC.h"
#include "QNTableViewCellUtility.h"

#include <platform/Application.h>
#include <platform/OpenInRegistry.h>
#include <platform/ui/AlertController.h>
#include <platform/ui/Button.h>
#include <platform/ui/DocumentPreviewView.h>
#include <platform/ui/Label.h>
#include <platform/ui/ProgressHUD.h>
#include <platform/ui/ProgressView.h>
#include <platform/ui/Window.h>

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPdfWriter>
#include <QUrlQuery>

namespace {

// Answers empty bytes for a file that cannot be opened, so a comparison with a real payload fails
// instead of crashing.
QByteArray receivedBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A PDF of one page, as a sender's would be.
QByteArray receivedPdf()
{
    const QString path = QDir(testsupport::testHome()).filePath(QStringLiteral("made.pdf"));
    {
        // The inner block ends the painter and then the writer, which completes the PDF on disk.
        // Reading it before that would give an unfinished file.
        QPdfWriter writer(path);
        QPainter painter(&writer);
        painter.fillRect(QRect(100, 100, 3000, 1500), QColor(24, 180, 237));
    }
    return receivedBytes(path);
}

// Every file under a folder (recursively).
QStringList filesUnder(const QString &folder)
{
    QStringList out;
    // Hidden files are included so that a stray copy under a dot name is found too.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next();
    return out;
}

// Runs the screen against a server inside the test process, with a signed-in account, a real
// message table and a shown window. A test puts bytes on the server with serverFile(), builds a
// stored message with fileMessage(), opens it with open(), then steers the answers with
// setHttpFault() and waits on the toolbar's status. The account, the program registry and the
// request agent are shared by the process, so TearDown empties them.
class ReceivedFilesScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        KVLocalizedHelper::shared().changeBundle(QStringLiteral("zh-Hans"));
        // The user's file folder and message table belong to the current account, so one has to be
        // set before a message is stored.
        auto account = std::make_shared<KVAccount>();
        account->uid = 42;
        account->isLogin = 1;
        KVAccountManager::sharedManager().setAccount(account);
        // Programs left by an earlier test would show up in the open-in menu.
        platform::OpenInRegistry::shared().clear();
        window = std::make_unique<platform::Window>();
        root = new platform::ViewController;
        nav = new KVNavigationController(root);
        window->setRootViewController(nav);
        platform::Window::setAppDelegateWindow(window.get());
        window->setFrame(QRectF(0, 0, 375, 812));
        window->makeKeyAndVisible();
    }
    // The order matters: requests are cancelled and held answers let go, then the wait makes sure
    // that none is still recorded, and after that the window goes. A late answer could otherwise
    // reach a screen that no longer exists. The database is closed near the end, when the requests
    // that could write to it are over.
    void TearDown() override
    {
        KVNetworkAgent::sharedAgent().cancelAllRequests();
        server->releaseHeldBodies();
        EXPECT_TRUE(testsupport::waitUntil([] { return KVNetworkAgent::sharedAgent().recordedRequestCount() == 0; }));
        platform::Window::setAppDelegateWindow(nullptr);
        window.reset();
        platform::OpenInRegistry::shared().clear();
        KVAccountManager::sharedManager().setAccount(nullptr);
        KVDatabaseManager::closeUserTableDatabase();
        testsupport::drainEvents();
    }

    // A file on the server under its digest; answers its address.
    QString serverFile(const QByteArray &bytes, const QString &suffix)
    {
        // The MD5 of the content makes the name, so two different payloads in one test get two
        // addresses, and their faults and request logs stay apart.
        const QString name = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex())
                             + QLatin1Char('.') + suffix;
        EXPECT_TRUE(server->addServerFile(name, bytes));
        return server->fileUrl(name);
    }
    // Faults and the request log are keyed by the path, without host and port.
    static QString pathOf(const QString &url) { return QUrl(url).path(); }

    // Stores the message as well as building it, because tests later read its path back from the
    // database by guid. The counter makes the guids of one test distinct: guid-1, guid-2 and so
    // on.
    KVMessageItemPtr fileMessage(const QString &name, const QString &url, qint64 size)
    {
        auto item = std::make_shared<KVMessageItem>();
        item->msgType = KVMessageTypeFile;
        item->filename = name;
        item->fileurl = url;
        item->filesize = size;
        item->guid = QStringLiteral("guid-%1").arg(++m_guids);
        item->chatId = 7;
        EXPECT_TRUE(KVMessageDBHelper::insertMessage(item));
        return item;
    }

    // The item is set before the push, so the screen has its message when it lays itself out.
    QNReceivedFilesVC *open(const KVMessageItemPtr &item)
    {
        auto *screen = new QNReceivedFilesVC(KVApp::shared().chatLinks());
        screen->setItem(item);
        nav->pushViewController(screen, false);
        testsupport::drainEvents();
        return screen;
    }
    void backTo(platform::ViewController *screen)
    {
        nav->popToViewController(screen, false);
        testsupport::drainEvents();
    }
    QStringList toasts() const
    {
        QStringList texts;
        for (platform::ProgressHUD *hud : window->findChildren<platform::ProgressHUD *>())
            if (hud->isVisible())
                texts << hud->label()->text() + hud->detailsLabel()->text();
        return texts;
    }
    // Lets the overlays of the last step go.
    void letToastsGo()
    {
        // 3.5 s is longer than the messages last; without this a check in the next step could read
        // an old one.
        clock.advance(3.5);
        testsupport::drainEvents();
    }
    // Everything the request layer was handed has had its effects, on every thread.
    static void settle()
    {
        // Shared ownership keeps the flag alive for the callback even if the wait gives up and
        // this function has returned. Tests call this before checking that something did not
        // happen, since a late answer would otherwise slip in after the check.
        auto done = std::make_shared<bool>(false);
        KVNetworkAgent::sharedAgent().runAfterQueuedWork([done] { *done = true; });
        ASSERT_TRUE(testsupport::waitUntil([done] { return *done; }));
        testsupport::drainEvents();
    }

    testsupport::ManualClock clock;
    testsupport::TestServer server;
    std::unique_ptr<platform::Window> window;
    platform::ViewController *root = nullptr;
    KVNavigationController *nav = nullptr;
    int m_guids = 0;
};

} // namespace

TEST(ReceivedFilesRules, PreviewableExtensionsAndStoreLinks)
{
    // The extension is what follows the last dot (a.b.Mp4 gives Mp4), the whole name if there is
    // no dot (pdf), and empty after a trailing dot. Case is kept in the extension but ignored when
    // judging it, as DOCX and Mp4 show.
    const struct {
        const char *name;
        const char *extension;
        bool previewable;
    } rows[] = {
        {"report.DOCX", "DOCX", true}, {"a.x", "x", true},       {"a.do", "do", true},   {"pdf", "pdf", true},
        {"notes", "notes", false},     {"a.zip", "zip", false},  {"a.RAR", "RAR", false}, {"a.b.Mp4", "Mp4", true},
        {"a.lmr", "lmr", false},       {"a.", "", false},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(QNReceivedFilesVC::extensionOfName(QString::fromUtf8(r.name)), QString::fromUtf8(r.extension));
        EXPECT_EQ(QNReceivedFilesVC::isPreviewableExtension(QString::fromUtf8(r.extension)), r.previewable);
    }

    // The store host is a setting; the paths and query are the store's.
    QDir().mkpath(QFileInfo(KVAppSettings::settingsPath()).absolutePath());
    QFile file(KVAppSettings::settingsPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(QJsonObject{{"httpHosts", QJsonObject{{"appStore", "https://store.example.test"}}}}).toJson());
    // Closed so that the bytes are on disk before the reload reads them.
    file.close();
    KVAppSettings::shared().reload();
    // The links are built while the setting stands, then the file is removed and the settings
    // reloaded, so later tests get the default host again.
    const QUrl unzip = QNReceivedFilesVC::storeLink(1);
    const QUrl other = QNReceivedFilesVC::storeLink(5);
    const QUrl manager = QNReceivedFilesVC::storeLink(0);
    QFile::remove(KVAppSettings::settingsPath());
    KVAppSettings::shared().reload();
    EXPECT_EQ(unzip.toString(QUrl::FullyEncoded),
              QStringLiteral("itms-apps://store.example.test/cn/app/unzip-tool-zip-rar-un7z/id649649718?l=en&mt=8"));
    // Value 5 leads to the same page as 1; 0 is the one that differs here.
    EXPECT_EQ(other, unzip);
    EXPECT_EQ(manager.host(), QStringLiteral("store.example.test"));
    EXPECT_EQ(manager.scheme(), QStringLiteral("itms-apps"));
    EXPECT_EQ(manager.path(), QString::fromUtf8("/cn/app/文件全能王-隐私文件管理器/id548984223"));
    EXPECT_EQ(QUrlQuery(manager).toString(), QStringLiteral("l=en&mt=8"));
}

TEST_F(ReceivedFilesScreenTest, TheLayoutFollowsTheFileType)
{
    // Sizes are shown in units of 1024: 1500 / 1024 = 1.4648 gives 1.46KB, 10 stays 10B, and 0
    // counts as unknown. The guide goes to .zip but not to .RAR in capitals, which gets the plain
    // hint; lower-case .rar gets the guide in a later test.
    const struct {
        const char *name;
        qint64 size;
        const char *sizeText;
        bool review, indicator, guide;
        const char *shot;
    } rows[] = {
        {"翻译服务价目表.pdf", 2048, "2.00KB", true, false, false, "received_file_preview_type"},
        {"行程资料.zip", 1500, "1.46KB", false, false, true, "received_file_archive_guide"},
        {"行程资料.RAR", 1500, "1.46KB", false, true, false, nullptr},
        {"会话记录.lmr", 0, "未知大小", false, true, false, "received_file_plain"},
        {"noextension", 10, "10B", false, true, false, nullptr},
        // A name that ends in its dot has an empty extension: not one to preview, so the hint.
        {"会议纪要.", 10, "10B", false, true, false, nullptr},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        QNReceivedFilesVC *screen = open(fileMessage(QString::fromUtf8(r.name), server->fileUrl("none"), r.size));
        EXPECT_EQ(screen->title(), QStringLiteral("文件预览"));
        EXPECT_EQ(screen->fileInfoView()->nameLabel()->text(), QString::fromUtf8(r.name));
        EXPECT_EQ(screen->fileInfoView()->sizeLabel()->text(), QString::fromUtf8(r.sizeText));
        EXPECT_FALSE(screen->fileInfoView()->fileTypeView()->image().isNull());
        EXPECT_EQ(screen->toolView()->barStatus(), 0);
        // A view that this layout did not build is null, so the pointer is tested before its
        // visibility. A missing view and a hidden one count the same.
        EXPECT_EQ(screen->reviewBtn() && screen->reviewBtn()->isVisible(), r.review);
        EXPECT_EQ(screen->indicatorLabel() && screen->indicatorLabel()->isVisible(), r.indicator);
        if (r.indicator) {
            EXPECT_EQ(screen->indicatorLabel()->text(), QStringLiteral("文件暂不支持在线预览，请下载后再用其他应用打开。"));
        }
        EXPECT_EQ(screen->guideView() && screen->guideView()->isVisible(), r.guide);
        // The header: as wide as the view over an archive's guide, else 15 points in on each side.
        const QWidget *header = screen->fileInfoView();
        // For a view 375 wide the header is 375 at x 0 over the guide, and 345 at x 15 otherwise.
        const double w = screen->view()->width();
        EXPECT_EQ(header->mapTo(screen->view(), QPoint(0, 0)).x(), r.guide ? 0 : 15);
        EXPECT_EQ(header->width(), r.guide ? w : w - 30);
        if (r.shot)
            testsupport::screenshot(window.get(), r.shot);
        backTo(root);
    }
}

TEST_F(ReceivedFilesScreenTest, ADownloadShowsProgressStopsResumesByRangeAndLandsInTheUserFolder)
{
    QByteArray bytes(300 * 1024, Qt::Uninitialized);
    // Neighbouring bytes differ (0, 7, 14 and so on), so a body joined one byte off after the
    // resume would not compare equal.
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 7) & 0xFF);
    const QString url = serverFile(bytes, QStringLiteral("lmr"));
    const QString name = QStringLiteral("会话记录.lmr");
    KVMessageItemPtr item = fileMessage(name, url, bytes.size());
    testsupport::NotificationLog reloads({kQNFinishDownloadToReloadDataNotification});
    QNReceivedFilesVC *screen = open(item);
    // The bar's status as these tests see it: 0 before a download, 1 while one runs, 2 after a
    // stop or a failure, 3 with the file in place.
    KVFileToolBarView *bar = screen->toolView();

    // The server sends 100 KB and then holds the rest, which keeps the download at one third until
    // the test lets go; the progress can be checked without a race.
    server->setHttpFault(pathOf(url), {.holdAfter = 100 * 1024});
    testsupport::tap(bar->downBtn());
    EXPECT_EQ(bar->barStatus(), 1);
    const QString partway = QStringLiteral("下载中...(%1 / %2)")
                                .arg(QNTableViewCellUtility::translateDisplayFileSize(100 * 1024),
                                     QNTableViewCellUtility::translateDisplayFileSize(bytes.size()));
    ASSERT_TRUE(testsupport::waitUntil([&] { return bar->progressLabel()->text() == partway; }))
        << bar->progressLabel()->text().toStdString();
    EXPECT_NEAR(bar->progressView()->progress(), 100.0 / 300.0, 0.001);
    testsupport::screenshot(window.get(), "received_file_downloading");

    // Stopped from the cancel mark: paused, nothing said, nothing at the final path.
    testsupport::tap(bar->closeBtn());
    EXPECT_EQ(bar->barStatus(), 2);
    // The cancelled request may still report back; its answer must neither show a message nor move
    // the status away from 2.
    settle();
    EXPECT_TRUE(toasts().isEmpty());
    EXPECT_EQ(bar->barStatus(), 2);
    EXPECT_FALSE(QFileInfo::exists(screen->finalString()));
    const QString tempPath = screen->mTempPath();
    EXPECT_EQ(QFileInfo(tempPath).fileName(), name);
    // The folder is the hash of the address, so two addresses with the same file name do not share
    // a temporary path.
    EXPECT_EQ(QFileInfo(tempPath).absolutePath(),
              QDir(KVFileManagerHelper::pathForTemporaryDirectory()).filePath(kv_hash(url)));
    testsupport::screenshot(window.get(), "received_file_paused");

    // Resumed: the same temporary path, the rest asked for by Range, the file in place. The
    // rest is held partway too, or it could all arrive while the tap is handled.
    server->releaseHeldBodies();
    server->setHttpFault(pathOf(url), {.holdAfter = 100 * 1024});
    testsupport::tap(bar->downBtn());
    EXPECT_EQ(bar->barStatus(), 1);
    EXPECT_EQ(screen->mTempPath(), tempPath);
    // One held body means that the resumed answer is under way but not complete, so status 1 is
    // checked at a known moment.
    ASSERT_TRUE(testsupport::waitUntil([&] { return server->heldBodyCount() == 1; }));
    EXPECT_EQ(bar->barStatus(), 1);
    server->clearHttpFault(pathOf(url));
    server->releaseHeldBodies();
    ASSERT_TRUE(testsupport::waitUntil([&] { return bar->barStatus() == 3; }));
    // The last request is the resumed one. Its Range header shows that it asked for the remainder
    // and did not start over.
    const auto requests = server->httpLog().requestsFor(pathOf(url));
    ASSERT_GE(requests.size(), 2);
    EXPECT_TRUE(requests.constLast().headers.value("range").startsWith("bytes=")) << requests.constLast().headers.value("range").toStdString();
    const QString final = KVFileManagerHelper::filePathOfCurrentUserWithFileurl(url, name);
    EXPECT_EQ(screen->finalString(), final);
    EXPECT_EQ(receivedBytes(final), bytes);
    EXPECT_FALSE(QFileInfo::exists(tempPath));
    // The new path must agree in three places: the message in memory, the screen and the row in
    // the database.
    EXPECT_EQ(item->filepath(), final);
    EXPECT_EQ(screen->mFilePath(), final);
    EXPECT_EQ(KVMessageDBHelper::selectMessageWithGuid(item->guid)->filepath(), final);
    // One notification for the whole run: the stop in the middle sends none.
    EXPECT_EQ(reloads.named(kQNFinishDownloadToReloadDataNotification).size(), 1);
    EXPECT_TRUE(toasts().isEmpty());
    testsupport::screenshot(window.get(), "received_file_downloaded");

    // Opened again later, the screen finds the file (its stored path gone or "(null)").
    for (const QString &stored : {QString(), QStringLiteral("(null)")}) {
        backTo(root);
        // Both forms stand for no path, so the screen has to look for the file where a download of
        // this address and name would lie.
        item->setFilepath(stored);
        QNReceivedFilesVC *again = open(item);
        EXPECT_EQ(again->toolView()->barStatus(), 3);
        EXPECT_EQ(again->mFilePath(), final);
        EXPECT_TRUE(again->hasLocalFile());
    }
}

TEST_F(ReceivedFilesScreenTest, BadAnswersAndCutBodiesEndPausedAndAreRetried)
{
    const QByteArray bytes(200 * 1024, 'z');
    const QString url = serverFile(bytes, QStringLiteral("lmr"));
    const QString name = QStringLiteral("data.lmr");
    testsupport::NotificationLog reloads({kQNFinishDownloadToReloadDataNotification});
    QNReceivedFilesVC *screen = open(fileMessage(name, url, bytes.size()));
    KVFileToolBarView *bar = screen->toolView();

    const struct {
        const char *what;
        lumora::HttpFault fault;
    } rows[] = {
        {"404", {.status = 404}},
        {"500", {.status = 500}},
        {"a body cut off", {.cutAfter = 50 * 1024}},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        server->setHttpFault(pathOf(url), r.fault);
        testsupport::tap(bar->downBtn());
        // From the second row on the bar already stands at 2 before the tap, but the tap sets it
        // to 1 straight away, so the wait ends with the new failure and not the old one.
        ASSERT_TRUE(testsupport::waitUntil([&] { return bar->barStatus() == 2; }));
        settle();
        // Even after the cut body nothing lies at the temporary path; what arrived is kept
        // elsewhere for the resume further down.
        EXPECT_FALSE(QFileInfo::exists(screen->mTempPath()));
        EXPECT_FALSE(QFileInfo::exists(screen->finalString()));
        EXPECT_TRUE(bar->downBtn()->isEnabled());
        // The rows with an HTTP status fail without a message; the cut row leaves the status at 0.
        if (r.fault.status != 0) {
            EXPECT_TRUE(toasts().isEmpty()) << toasts().join(',').toStdString();
        } else {
            // A cut body is a lost connection: the user is told so.
            EXPECT_EQ(toasts(), QStringList{kvLocalized("请检查你的网络")});
        }
        letToastsGo();
    }
    // Three failures must leave no trace in the message: no notification and no stored path.
    EXPECT_TRUE(reloads.all().isEmpty());
    EXPECT_TRUE(screen->item()->filepath().isEmpty());

    // The cut body resumes from what came.
    server->clearHttpFault(pathOf(url));
    testsupport::tap(bar->downBtn());
    ASSERT_TRUE(testsupport::waitUntil([&] { return bar->barStatus() == 3; }));
    EXPECT_TRUE(server->httpLog().requestsFor(pathOf(url)).constLast().headers.value("range").startsWith("bytes="));
    EXPECT_EQ(receivedBytes(screen->finalString()), bytes);
    EXPECT_EQ(reloads.all().size(), 1);
}

TEST_F(ReceivedFilesScreenTest, APreviewDownloadsWithItsOwnProgressAndOpensTheViewer)
{
    const QByteArray pdf = receivedPdf();
    const QString url = serverFile(pdf, QStringLiteral("pdf"));
    KVMessageItemPtr item = fileMessage(QStringLiteral("价目表.pdf"), url, pdf.size());
    QNReceivedFilesVC *screen = open(item);
    KVFileToolBarView *bar = screen->toolView();
    ASSERT_TRUE(screen->reviewBtn());

    // Held halfway so that the preview can be looked at and cancelled while it loads.
    server->setHttpFault(pathOf(url), {.holdAfter = pdf.size() / 2});
    testsupport::tap(screen->reviewBtn());
    EXPECT_FALSE(screen->reviewBtn()->isVisible());
    EXPECT_TRUE(screen->indicatorLabel()->isVisible());
    EXPECT_TRUE(screen->remindLabel()->isVisible());
    EXPECT_EQ(screen->remindLabel()->text(), QStringLiteral("你也可取消预览，并下载原文件查看"));
    // The download button is off while the preview fetches the same file, and the bar stays at 0
    // because the progress is shown in the screen's own label.
    EXPECT_FALSE(bar->downBtn()->isEnabled());
    EXPECT_EQ(bar->barStatus(), 0);
    // Rounded to a whole percent: for 1001 bytes the server holds after 500, and 49.95 is shown as
    // 50.
    const QString half = QStringLiteral("在线预览加载中...(%1%)").arg(double(pdf.size() / 2) * 100 / pdf.size(), 0, 'f', 0);
    ASSERT_TRUE(testsupport::waitUntil([&] { return screen->indicatorLabel()->text() == half; }))
        << screen->indicatorLabel()->text().toStdString();
    testsupport::screenshot(window.get(), "received_file_preview_loading");

    // The hint stops it: the preview button back, the bar working again.
    testsupport::tap(screen->remindLabel());
    EXPECT_FALSE(screen->indicatorLabel()->isVisible());
    EXPECT_FALSE(screen->remindLabel()->isVisible());
    EXPECT_TRUE(screen->reviewBtn()->isVisible());
    EXPECT_TRUE(screen->reviewBtn()->isEnabled());
    EXPECT_TRUE(bar->downBtn()->isEnabled());
    settle();
    // A cancelled preview must not open the viewer when its answer comes in late.
    EXPECT_EQ(nav->topViewController(), screen);

    // Again, to the end: the viewer shows the downloaded PDF.
    server->clearHttpFault(pathOf(url));
    // The fault is cleared first, so the new request runs to the end; the old held answer is let
    // go.
    server->releaseHeldBodies();
    testsupport::tap(screen->reviewBtn());
    ASSERT_TRUE(testsupport::waitUntil([&] { return nav->topViewController() != screen; }));
    // The cast gives null for another class of screen, so the check proves which one opened.
    auto *viewer = qobject_cast<QNScanFileVC *>(nav->topViewController());
    ASSERT_TRUE(viewer);
    EXPECT_EQ(viewer->filepath(), screen->finalString());
    EXPECT_EQ(viewer->messageItem(), item);
    ASSERT_TRUE(viewer->previewVC());
    EXPECT_EQ(viewer->previewVC()->kind(), platform::DocumentPreviewKind::Pdf);
    // The preview stored the file like a normal download, so the bar goes straight from 0 to 3.
    EXPECT_EQ(bar->barStatus(), 3);
    EXPECT_FALSE(screen->indicatorLabel()->isVisible());
    EXPECT_FALSE(screen->remindLabel()->isVisible());
    testsupport::screenshot(window.get(), "received_file_viewer_after_download");

    // Back on the screen the preview button stays hidden: the bar opens the file elsewhere. A
    // preview asked for again goes straight to the viewer with the file already here.
    backTo(screen);
    EXPECT_FALSE(screen->reviewBtn()->isVisible());
    EXPECT_EQ(bar->barStatus(), 3);
    const int asked = int(server->httpLog().requestsFor(pathOf(url)).size());
    // Called directly because the button is hidden. The request count must stay as it was, which
    // shows that the local file is used.
    screen->reviewClicked();
    EXPECT_TRUE(qobject_cast<QNScanFileVC *>(nav->topViewController()));
    settle();
    EXPECT_EQ(server->httpLog().requestsFor(pathOf(url)).size(), asked);
}

TEST_F(ReceivedFilesScreenTest, AFailedPreviewDownloadKeepsTheBarAndLeavingStopsSilently)
{
    const QByteArray pdf = receivedPdf();
    const QString url = serverFile(pdf, QStringLiteral("pdf"));
    QNReceivedFilesVC *screen = open(fileMessage(QStringLiteral("价目表.pdf"), url, pdf.size()));
    server->setHttpFault(pathOf(url), {.status = 500});
    testsupport::tap(screen->reviewBtn());
    // The bar stays at 0 through a failed preview, so the hiding of the loading label is the sign
    // that the request has ended.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !screen->indicatorLabel()->isVisible(); }));
    settle();
    // The preview button stays hidden; the bar keeps its status and works.
    EXPECT_FALSE(screen->reviewBtn()->isVisible());
    EXPECT_EQ(screen->toolView()->barStatus(), 0);
    EXPECT_TRUE(screen->toolView()->downBtn()->isEnabled());
    EXPECT_TRUE(toasts().isEmpty());

    // Leaving during a download stops it: no answer comes back to anyone.
    server->setHttpFault(pathOf(url), {.holdAfter = 100});
    testsupport::tap(screen->toolView()->downBtn());
    ASSERT_TRUE(testsupport::waitUntil([&] { return server->heldBodyCount() == 1; }));
    // Started after the tap, this log covers the leaving and what follows.
    testsupport::NotificationLog reloads({kQNFinishDownloadToReloadDataNotification});
    // Leaving comes before the release: the rest of the body is let go when the screen is already
    // off the stack.
    backTo(root);
    server->clearHttpFault(pathOf(url));
    server->releaseHeldBodies();
    settle();
    EXPECT_TRUE(reloads.all().isEmpty());
    EXPECT_EQ(KVNetworkAgent::sharedAgent().recordedRequestCount(), 0);
    EXPECT_TRUE(toasts().isEmpty());
}

TEST_F(ReceivedFilesScreenTest, OpenInOffersTheRegisteredProgramsOrSaysNoneCan)
{
    const QByteArray pdf = receivedPdf();
    const QString url = serverFile(pdf, QStringLiteral("pdf"));
    KVMessageItemPtr item = fileMessage(QStringLiteral("价目表.pdf"), url, pdf.size());
    QNReceivedFilesVC *screen = open(item);
    testsupport::tap(screen->toolView()->downBtn());
    ASSERT_TRUE(testsupport::waitUntil([&] { return screen->toolView()->barStatus() == 3; }));

    // No program takes it.
    testsupport::tap(screen->toolView()->externalOpenBtn());
    EXPECT_TRUE(toasts().contains(QStringLiteral("此应用无法打开该文件")));
    EXPECT_EQ(screen->toolView()->barStatus(), 3);
    EXPECT_FALSE(screen->presentedViewController());
    letToastsGo();

    QStringList opened;
    // The handler stands for the program and records the path it gets. It refers to a local list,
    // so it must not be called after the test; TearDown clears the registry.
    platform::OpenInRegistry::shared().add({QStringLiteral("PDF Reader"), {QStringLiteral("application/pdf")},
                                            [&](const QString &path) {
                                                opened << path;
                                                return true;
                                            }});
    // Takes images and not PDFs, so it must not come first in the menu.
    platform::OpenInRegistry::shared().add(
        {QStringLiteral("Pictures"), {QStringLiteral("image/*")}, [&](const QString &) { return true; }});
    testsupport::tap(screen->toolView()->externalOpenBtn());
    testsupport::drainEvents();
    auto *menu = qobject_cast<platform::AlertController *>(screen->presentedViewController());
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions().first()->title(), QStringLiteral("PDF Reader"));
    EXPECT_TRUE(toasts().isEmpty());
    testsupport::screenshot(window.get(), "received_file_open_in");
    ASSERT_TRUE(menu->tapAction(menu->actions().first()));
    testsupport::drainEvents();
    EXPECT_EQ(opened, QStringList{screen->finalString()});
    // The same controller serves the next menu.
    platform::DocumentInteractionController *first = screen->interactionController();
    testsupport::tap(screen->toolView()->externalOpenBtn());
    // Same pointer as before: the controller is kept and reused, not built for each tap.
    EXPECT_EQ(screen->interactionController(), first);
}

TEST_F(ReceivedFilesScreenTest, TheGuideOpensTheStorePages)
{
    QNReceivedFilesVC *screen = open(fileMessage(QStringLiteral("行程资料.zip"), server->fileUrl("x"), 2000));
    platform::Application &app = platform::Application::shared();
    QList<QUrl> handed;
    // Replaces the hand-over to the desktop and notes the addresses. The handler refers to a local
    // list, so it is removed before the test ends.
    app.setOpenURLHandler([&](const QUrl &url) {
        handed << url;
        return true;
    });
    ASSERT_TRUE(screen->guideView());
    // The buttons need their positions before a tap can hit them.
    screen->guideView()->layoutIfNeeded();
    testsupport::tap(screen->guideView()->appButton(0));
    testsupport::tap(screen->guideView()->appButton(1));
    app.setOpenURLHandler({});
    EXPECT_EQ(handed, (QList<QUrl>{QNReceivedFilesVC::storeLink(0), QNReceivedFilesVC::storeLink(1)}));
    // No setting is written in this test, so this is the default host.
    EXPECT_EQ(QNReceivedFilesVC::storeLink(0).host(), QStringLiteral("apps.lumora.example"));
}

TEST_F(ReceivedFilesScreenTest, TheGuidesStorePagesOpenInTheStoreApplicationOrElseInTheBrowser)
{
    QNReceivedFilesVC *screen = open(fileMessage(QStringLiteral("行程资料.zip"), server->fileUrl("x"), 2000));
    ASSERT_TRUE(screen->guideView());
    screen->guideView()->layoutIfNeeded();
    // The browser gets the same address with https in place of the store's scheme.
    auto webPage = [](const QUrl &store) {
        QUrl page = store;
        page.setScheme(QStringLiteral("https"));
        return page;
    };
    // Nothing takes the store's scheme: both pages in the desktop's browser.
    testsupport::tap(screen->guideView()->appButton(0));
    testsupport::tap(screen->guideView()->appButton(1));
    EXPECT_EQ(testsupport::desktopOpenedURLs(),
              (QList<QUrl>{webPage(QNReceivedFilesVC::storeLink(0)), webPage(QNReceivedFilesVC::storeLink(1))}));
    EXPECT_TRUE(webPage(QNReceivedFilesVC::storeLink(1)).toString().startsWith(
        QStringLiteral("https://apps.lumora.example/cn/app/unzip-tool-zip-rar-un7z/id649649718")));

    // A store application registered for it: the store's own address goes there.
    testsupport::TemporaryDesktop desktop;
    const QString store = QStringLiteral("org.example.Store.desktop");
    desktop.addApplication(store, QStringLiteral("%u"), {QStringLiteral("itms-apps")});
    desktop.registerHandler(QStringLiteral("itms-apps"), store);
    testsupport::tap(screen->guideView()->appButton(1));
    EXPECT_EQ(desktop.waitForLaunch(store), QStringList{QNReceivedFilesVC::storeLink(1).toString()});
    // Still the two from before: the third tap went to the store program and not to the browser as
    // well.
    EXPECT_EQ(testsupport::desktopOpenedURLs().size(), 2);
}

// The store named by the setting as a web address (the server's, as under scripts/run): without
// a store application the buttons open its pages in the browser, and the server answers them.
TEST_F(ReceivedFilesScreenTest, TheGuidesStorePagesOpenOnTheStoreTheSettingNamesAndThatServerShowsThem)
{
    // Adds the store pages to the same test server, so the addresses opened below can be fetched
    // for real.
    lumora::WebPagesService webPages(server.server());
    const QUrl base(server->fileUrl("x"));
    const QString origin = QStringLiteral("http://127.0.0.1:%1").arg(base.port());
    QDir().mkpath(QFileInfo(KVAppSettings::settingsPath()).absolutePath());
    QFile file(KVAppSettings::settingsPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(QJsonObject{{"httpHosts", QJsonObject{{"appStore", origin}}}}).toJson());
    file.close();
    KVAppSettings::shared().reload();
    // As the app's start installs it.
    platform::Application::shared().setStoreWebOrigin(QNReceivedFilesVC::storeWebOrigin());

    QNReceivedFilesVC *screen = open(fileMessage(QStringLiteral("行程资料.rar"), server->fileUrl("x"), 2000));
    ASSERT_TRUE(screen->guideView());
    screen->guideView()->layoutIfNeeded();
    testsupport::tap(screen->guideView()->appButton(0));
    testsupport::tap(screen->guideView()->appButton(1));
    // Put back before the checks, because a failed ASSERT leaves the test at once and would carry
    // the origin into later tests.
    platform::Application::shared().setStoreWebOrigin(QUrl());
    QFile::remove(KVAppSettings::settingsPath());
    KVAppSettings::shared().reload();

    const QList<QUrl> opened = testsupport::desktopOpenedURLs();
    ASSERT_EQ(opened.size(), 2);
    // In the order of the taps: button 0 first, then button 1.
    const struct {
        QString path;
        const char *id;
    } pages[] = {
        {QString::fromUtf8("/cn/app/文件全能王-隐私文件管理器/id548984223"), "548984223"},
        {QStringLiteral("/cn/app/unzip-tool-zip-rar-un7z/id649649718"), "649649718"},
    };
    QNetworkAccessManager browser;
    for (qsizetype i = 0; i < opened.size(); ++i) {
        SCOPED_TRACE(pages[i].id);
        // Plain http, as the setting says, where the default store opens with https.
        EXPECT_EQ(opened[i].scheme(), QStringLiteral("http"));
        EXPECT_EQ(opened[i].host(), QStringLiteral("127.0.0.1"));
        EXPECT_EQ(opened[i].port(), base.port());
        EXPECT_EQ(opened[i].path(), pages[i].path);
        EXPECT_EQ(QUrlQuery(opened[i]).toString(), QStringLiteral("l=en&mt=8"));
        // What the browser finds there: the stand-in store's page of that app.
        std::unique_ptr<QNetworkReply> reply(browser.get(QNetworkRequest(opened[i])));
        ASSERT_TRUE(testsupport::waitUntil([&] { return reply->isFinished(); }));
        EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        const QString page = QString::fromUtf8(reply->readAll());
        EXPECT_TRUE(page.contains(QString::fromLatin1(pages[i].id))) << qPrintable(page.left(300));
        // Exactly one request for the page, the fetch above: the tap on the button asked the
        // server for nothing.
        EXPECT_EQ(server->httpLog().requestsFor(pages[i].path).size(), 1);
    }
}

TEST_F(ReceivedFilesScreenTest, HostileNamesAndAddressesWriteNothingOutsideTheirFolders)
{
    const QByteArray bytes("payload that must stay in its folder");
    const QString url = serverFile(bytes, QStringLiteral("txt"));
    const QString home = testsupport::testHome();
    // Taken after the payload was put on the server, so a copy kept there is not counted later.
    const QStringList before = filesUnder(home);
    const QString userFiles = KVFileManagerHelper::fileDirectoryPathOfCurrentUser();
    const QString temporary = KVFileManagerHelper::pathForTemporaryDirectory();

    // The fourth row is not refused: its request goes out and fails, since the climbing address
    // names no file on the server. In the fifth the slashes sit in the query, so the path is still
    // that of the real file.
    const struct {
        const char *what;
        QString name;
        QString url;
        bool downloads;
        QString savedAs; // the last component it lands under
        bool refused = false; // before any request, with the network message
    } rows[] = {
        {"a name that climbs out", QStringLiteral("../../../escape.txt"), url, true, QStringLiteral("escape.txt")},
        {"a name that is only a climb", QStringLiteral(".."), url, false, {}, true},
        {"no name", QString(), url, false, {}, true},
        {"an address that climbs", QStringLiteral("ok.txt"), url + QStringLiteral("/../../../../etc"), false, {}},
        {"an address full of folders", QStringLiteral("ok2.txt"), url + QStringLiteral("?a=/../../x"), true, QStringLiteral("ok2.txt")},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        QNReceivedFilesVC *screen = open(fileMessage(r.name, r.url, bytes.size()));
        screen->downloadFileFromServer(false);
        if (r.downloads) {
            ASSERT_TRUE(testsupport::waitUntil([&] { return screen->toolView()->barStatus() == 3; }));
            EXPECT_EQ(QFileInfo(screen->finalString()).fileName(), r.savedAs);
            // The folder is the hash of the whole address, so slashes and dots in it do not become
            // folders of their own.
            EXPECT_TRUE(screen->finalString().startsWith(userFiles + QLatin1Char('/') + kv_hash(r.url) + QLatin1Char('/')));
            EXPECT_TRUE(screen->mTempPath().startsWith(temporary + QLatin1Char('/') + kv_hash(r.url) + QLatin1Char('/')));
            EXPECT_EQ(receivedBytes(screen->finalString()), bytes);
        } else {
            // Refused before a request, or answered 404: paused, nothing stored.
            ASSERT_TRUE(testsupport::waitUntil([&] { return screen->toolView()->barStatus() == 2; }));
            EXPECT_TRUE(screen->item()->filepath().isEmpty());
            if (r.refused) {
                EXPECT_EQ(toasts(), QStringList{QStringLiteral("请检查你的网络")});
            }
        }
        letToastsGo();
        backTo(root);
    }
    // Whatever holds the payload lies in the user's files, the temporary folder or the request
    // layer's own folder.
    const QString privateFolder = KVNetworkAgent::sharedAgent().incompleteDownloadTempCacheFolder();
    int copies = 0;
    for (const QString &file : filesUnder(home)) {
        // Looks for the content, not the name, so a copy written under an unexpected name is
        // caught too.
        if (before.contains(file) || receivedBytes(file) != bytes)
            continue;
        ++copies;
        const bool allowed = file.startsWith(userFiles + QLatin1Char('/')) || file.startsWith(temporary + QLatin1Char('/'))
                             || file.startsWith(privateFolder + QLatin1Char('/'));
        EXPECT_TRUE(allowed) << file.toStdString();
    }
    // One copy for each of the two rows that download. They have different addresses and so
    // different folders; their temporary files must be gone.
    EXPECT_EQ(copies, 2);
    EXPECT_FALSE(QFileInfo::exists(QDir(home).filePath(QStringLiteral("escape.txt"))));
}

TEST_F(ReceivedFilesScreenTest, AFinishedFileThatCannotBePutInPlaceIsNoSuccess)
{
    const QByteArray bytes("the whole file");
    const QString url = serverFile(bytes, QStringLiteral("lmr"));
    const QString name = QStringLiteral("locked.lmr");
    KVMessageItemPtr item = fileMessage(name, url, bytes.size());
    testsupport::NotificationLog reloads({kQNFinishDownloadToReloadDataNotification});
    QNReceivedFilesVC *screen = open(item);
    // The final path is taken by a folder that cannot be replaced.
    const QString final = KVFileManagerHelper::filePathOfCurrentUserWithFileurl(url, name);
    // A folder with something in it cannot be replaced by a file, so the last step fails although
    // the download itself was complete.
    ASSERT_TRUE(QDir().mkpath(final + QStringLiteral("/inside")));
    testsupport::tap(screen->toolView()->downBtn());
    ASSERT_TRUE(testsupport::waitUntil([&] { return toasts().contains(QStringLiteral("保存失败")); }));
    EXPECT_EQ(screen->toolView()->barStatus(), 2);
    EXPECT_TRUE(item->filepath().isEmpty());
    EXPECT_TRUE(KVMessageDBHelper::selectMessageWithGuid(item->guid)->filepath().isEmpty());
    EXPECT_TRUE(reloads.all().isEmpty());
    // The finished temporary file is removed as well, and the folder in the way is left alone.
    EXPECT_FALSE(QFileInfo::exists(screen->mTempPath()));
    EXPECT_TRUE(QFileInfo(final).isDir());
    // The second half waits for the same text, so the old message has to be gone first.
    letToastsGo();

    // The same in preview mode: no viewer, and the bar keeps its status as after any failed
    // preview.
    backTo(root);
    const QByteArray pdf = receivedPdf();
    const QString pdfUrl = serverFile(pdf, QStringLiteral("pdf"));
    KVMessageItemPtr pdfItem = fileMessage(QStringLiteral("locked.pdf"), pdfUrl, pdf.size());
    ASSERT_TRUE(QDir().mkpath(KVFileManagerHelper::filePathOfCurrentUserWithFileurl(pdfUrl, pdfItem->filename)
                              + QStringLiteral("/inside")));
    QNReceivedFilesVC *previewing = open(pdfItem);
    testsupport::tap(previewing->reviewBtn());
    ASSERT_TRUE(testsupport::waitUntil([&] { return toasts().contains(QStringLiteral("保存失败")); }));
    EXPECT_EQ(nav->topViewController(), previewing);
    // 0 and not 2: a preview that fails does not touch the bar's status.
    EXPECT_EQ(previewing->toolView()->barStatus(), 0);
    EXPECT_TRUE(previewing->toolView()->downBtn()->isEnabled());
    EXPECT_FALSE(previewing->reviewBtn()->isVisible());
    EXPECT_TRUE(pdfItem->filepath().isEmpty());
    EXPECT_TRUE(reloads.all().isEmpty());
}
