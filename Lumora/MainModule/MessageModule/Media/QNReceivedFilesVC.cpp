/*
 * Shows one received file and lets the user preview it, download it or hand it to another app.
 * viewDidLoad looks for a local copy, then createMainUI picks one layout from the file name, which
 * later layout and pausing depend on. The preview button and the toolbar share
 * downloadFileFromServer, told apart by its preview flag. A download is written to a temporary
 * path and moved into the user's folder on success; only then are the item, the database and the
 * listeners told. Views are touched on the main queue.
 */
#include "QNReceivedFilesVC.h"

#include "KVAppSettings.h"
#include "KVBaseRequest.h"
#include "KVFileManagerHelper.h"
#include "KVFileTypeHelper.h"
#include "KVFileViewerBars.h"
#include "KVHash.h"
#include "KVLocalizedHelper.h"
#include "KVLog.h"
#include "KVMessageDBHelper.h"
#include "KVNetwork.h"
#include "KVProgressHUD.h"
#include "QNScanFileVC.h"
#include "QNTableViewCellUtility.h"
#include <LumoraWire.h>

#include <platform/Application.h>
#include <platform/DispatchQueue.h>
#include <platform/NotificationCenter.h>
#include <platform/ui/AttributedString.h>
#include <platform/ui/Button.h>
#include <platform/ui/GestureRecognizer.h>
#include <platform/ui/Label.h>
#include <platform/ui/NavigationController.h>
#include <platform/ui/ScrollView.h>
#include <platform/ui/Style.h>
#include <platform/ui/View.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace platform;

namespace {

const QColor kReceivedFilesBlue(24, 180, 237);

// Whether path names an entry directly or deeper inside folder (neither may be empty); both
// are taken as written, with "." and ".." resolved, so a name cannot climb out.
bool receivedFileInside(const QString &path, const QString &folder)
{
    if (path.isEmpty() || folder.isEmpty())
        return false;
    const QString base = QDir::cleanPath(QDir(folder).absolutePath());
    const QString full = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // The added slash keeps a sibling with a longer name out: for folder /u/files, the path
    // /u/files2/a does not start with /u/files/. A path such as /u/files/../a has already become
    // /u/a and fails too, as does the folder itself.
    return full.startsWith(base + QLatin1Char('/')) && full.size() > base.size() + 1;
}

} // namespace

QNReceivedFilesVC::QNReceivedFilesVC(const KVChatLinks &links, QObject *parent) : ViewController(parent), m_links(links)
{
    setHidesBottomBarWhenPushed(true);
}

QNReceivedFilesVC::~QNReceivedFilesVC()
{
    // The request is stopped and the delegate cleared because both could otherwise still call on a
    // page that is being destroyed.
    if (m_request)
        m_request->stop();
    if (m_interactionController)
        m_interactionController->setDelegate(nullptr);
    m_links.center.removeObservers(this);
}

void QNReceivedFilesVC::setItem(const KVMessageItemPtr &item) { m_item = item; }

QString QNReceivedFilesVC::previewList()
{
    return QStringLiteral(".doc/.docx/.xml/.xls/.xlsx/.ppt/.pptx/.pdf/.log/.txt/.jpg/.png/.jpeg/.bmp/.ico/.gif/.mp3/.mp4/.csv/"
                          ".pages/.key/.mov/.swf/.wav");
}

QString QNReceivedFilesVC::extensionOfName(const QString &name)
{
    // Takes what follows the last dot: "a.tar.gz" gives "gz" and "notes." gives an empty string. A
    // name without a dot comes back whole.
    const QStringList parts = name.split(QLatin1Char('.'));
    return parts.isEmpty() ? QString() : parts.last();
}

bool QNReceivedFilesVC::isPreviewableExtension(const QString &extension)
{
    // An empty extension (a name ending in its dot) occurs nowhere: nothing to preview.
    return !extension.isEmpty() && previewList().contains(extension, Qt::CaseInsensitive);
}

QUrl QNReceivedFilesVC::storeWebOrigin() { return storeWebOrigin(KVAppSettings::shared()); }

QUrl QNReceivedFilesVC::storeWebOrigin(const KVAppSettings &settings)
{
    // The setting names the store's host, with its scheme and port when it is a web address
    // (scripts/run: the server's stand-in store).
    const QString setting = settings.httpHost(QStringLiteral("appStore"));
    // A bare host would be parsed as a path and leave the host empty, so it gets a scheme first.
    QUrl origin = setting.contains(QLatin1String("://")) ? QUrl(setting) : QUrl(QStringLiteral("https://") + setting);
    // An empty or unreadable setting falls back to a fixed host, so the origin returned has one in
    // every case.
    if (origin.host().isEmpty())
        origin = QUrl(QStringLiteral("https://apps.lumora.example"));
    // Only scheme and authority are kept; a path or query in the setting is dropped.
    return QUrl(origin.scheme() + QStringLiteral("://") + origin.authority());
}

QUrl QNReceivedFilesVC::storeLink(qint64 tag) { return storeLink(KVAppSettings::shared(), tag); }

QUrl QNReceivedFilesVC::storeLink(const KVAppSettings &settings, qint64 tag)
{
    const QUrl origin = storeWebOrigin(settings);
    // port() is -1 when the address names none, and then the host stands alone.
    const QString authority = origin.port() > 0 ? QStringLiteral("%1:%2").arg(origin.host()).arg(origin.port()) : origin.host();
    const char *path = tag == 0 ? lumora::wire::store::kFileManagerPath : lumora::wire::store::kUnzipToolPath;
    return QUrl(QStringLiteral("itms-apps://%1%2?%3")
                    .arg(authority, QString::fromLatin1(path), QString::fromLatin1(lumora::wire::store::kQuery)),
                QUrl::StrictMode);
}

// Looks at the disk on each call, so a stored path whose file has been deleted, or one that names
// a folder, does not count.
bool QNReceivedFilesVC::hasLocalFile() const { return !m_filePath.isEmpty() && QFileInfo(m_filePath).isFile(); }

void QNReceivedFilesVC::viewDidLoad()
{
    if (auto *v = qobject_cast<View *>(view()))
        v->setBackgroundColor(Qt::white);
    setTitle(kvLocalized("文件预览"));
    if (m_item) {
        m_filePath = m_item->filepath();
        // The text "(null)" is a printed null string, not a path; clearing it lets the search
        // below run.
        if (m_filePath == QLatin1String("(null)"))
            m_filePath.clear();
        if (m_filePath.isEmpty()) {
            // Searches where an earlier download of the same address and name would have been put.
            // The result is taken only if it is a real file, since the helper also builds paths
            // for files still to be downloaded.
            const QString found = KVFileManagerHelper::filePathOfCurrentUserWithFileurl(m_item->fileurl, m_item->filename);
            if (!found.isEmpty() && QFileInfo(found).isFile()) {
                m_finalString = found;
                m_filePath = found;
            }
        }
    }
    createMainUI();
}

void QNReceivedFilesVC::createMainUI()
{
    const QString name = m_item ? m_item->filename : QString();
    const qint64 size = m_item ? m_item->filesize : 0;
    // A missing item gives size 0, which reads as unknown, like a size the sender left out.
    const QString sizeText = size < 1 ? kvLocalized("未知大小") : QNTableViewCellUtility::translateDisplayFileSize(size);

    m_fileInfoView = new KVFileInfoView(view());
    m_fileInfoView->configIconName(KVFileTypeHelper::matchImageWithName(name), name, sizeText);
    m_fileInfoView->show();

    m_toolView = new KVFileToolBarView(view());
    // In this class status 1 is set when a download starts, 2 when it is paused or fails, and 3
    // when the file is on the device.
    if (hasLocalFile())
        m_toolView->setBarStatus(3);
    QPointer<QNReceivedFilesVC> self(this);
    m_toolView->setOperationHandle([self](qint64 operation) {
        if (self)
            self->handleOperate(operation);
    });
    m_toolView->show();

    const QString extension = extensionOfName(name);
    if (name.isEmpty()) {
        m_layout = Layout::None;
    } else if (isPreviewableExtension(extension)) {
        m_layout = Layout::Preview;
        ensureReviewBtn()->show();
    } else if (extension == QLatin1String("rar") || extension == QLatin1String("zip")) {
        m_layout = Layout::Archive;
        m_scrollView = new ScrollView(view());
        m_scrollView->setAlwaysBounceVertical(true);
        // Moving a widget to a new parent hides it in Qt, so the header, already shown above, is
        // shown again once the scroll view is ready.
        m_fileInfoView->setParent(m_scrollView->contentView());
        m_guideView = new KVNotSupportGuideView(m_scrollView->contentView());
        // Captures the application and the settings instead of the page, so a tap needs nothing
        // from the page itself; both must outlive the guide view.
        m_guideView->setJumpAppsoreHandle([&app = m_links.application, &settings = m_links.settings](qint64 tag) {
            app.openURL(storeLink(settings, tag));
        });
        m_scrollView->show();
        m_fileInfoView->show();
        m_guideView->show();
        // The scroll view was created after the toolbar and would lie over it.
        m_toolView->raise();
    } else {
        m_layout = Layout::Plain;
        ensureIndicatorLabel()->setText(kvLocalized("文件暂不支持在线预览，请下载后再用其他应用打开。"));
        m_indicatorLabel->show();
    }
    // Called by hand because the views were only just made: a layout pass before this point
    // returned early and placed nothing.
    viewDidLayoutSubviews();
}

Button *QNReceivedFilesVC::ensureReviewBtn()
{
    // Made on first use and left hidden, so that the caller decides when it appears. The other two
    // ensure methods work the same way.
    if (!m_reviewBtn) {
        m_reviewBtn = new Button(Button::Type::System, view());
        m_reviewBtn->setBackgroundColor(kReceivedFilesBlue);
        m_reviewBtn->setTitle(kvLocalized("在线预览"));
        m_reviewBtn->setTitleColor(Qt::white);
        m_reviewBtn->setCornerRadius(4);
        m_reviewBtn->addAction(ControlEvent::TouchUpInside, [this](Control *) { reviewClicked(); });
        m_reviewBtn->hide();
    }
    return m_reviewBtn;
}

Label *QNReceivedFilesVC::ensureIndicatorLabel()
{
    if (!m_indicatorLabel) {
        m_indicatorLabel = new Label(view());
        m_indicatorLabel->setTextColor(Qt::gray);
        m_indicatorLabel->setFont(systemFont(12));
        m_indicatorLabel->setTextAlignment(TextAlignment::Center);
        m_indicatorLabel->setNumberOfLines(0);
        m_indicatorLabel->hide();
    }
    return m_indicatorLabel;
}

Label *QNReceivedFilesVC::ensureRemindLabel()
{
    if (!m_remindLabel) {
        m_remindLabel = new Label(view());
        m_remindLabel->setNumberOfLines(0);
        const QFont font = systemFont(16);
        const QString text = kvLocalized("你也可取消预览，并下载原文件查看");
        const QString cancel = kvLocalized("取消预览");
        AttributedString attributed;
        // The cancel words are looked up inside the localized sentence to colour them blue. If a
        // translation words them differently, the whole sentence stays gray; the tap still works,
        // as it belongs to the label and not to the words.
        const qsizetype at = text.indexOf(cancel);
        if (at < 0) {
            attributed.append(text, TextAttributes{font, QColor(Qt::gray), {}});
        } else {
            attributed.append(text.left(at), TextAttributes{font, QColor(Qt::gray), {}});
            attributed.append(cancel, TextAttributes{font, kReceivedFilesBlue, {}});
            attributed.append(text.mid(at + cancel.size()), TextAttributes{font, QColor(Qt::gray), {}});
        }
        ParagraphStyle paragraph;
        paragraph.alignment = TextAlignment::Center;
        attributed.setParagraphStyle(paragraph);
        m_remindLabel->setAttributedText(attributed);
        m_remindLabel->setTextAlignment(TextAlignment::Center);
        m_remindLabel->setUserInteractionEnabled(true);
        addGestureRecognizer(m_remindLabel, new TapGestureRecognizer([this](GestureRecognizer *) { pauseDownload(); }));
        m_remindLabel->hide();
    }
    return m_remindLabel;
}

void QNReceivedFilesVC::viewDidLayoutSubviews()
{
    // Layout can run before createMainUI has made the views.
    if (!m_toolView)
        return;
    const double w = view()->width();
    const double h = view()->height();
    const EdgeInsets safe = safeAreaInsets();
    // The bar reaches down through the bottom inset while its 50 usable points stay above it. With
    // a height of 800 and an inset of 34 it starts at 716 and is 84 high, ending at 800.
    m_toolView->setFrame(QRectF(safe.left, h - safe.bottom - 50, w - safe.left - safe.right, 50 + safe.bottom));

    const double inner = std::max(0.0, w - 30);
    if (m_layout == Layout::Archive) {
        const double top = safe.top;
        // Ends 5 points above the toolbar: with a height of 800 and an inset of 34, at 711 against
        // 716. The clamp prevents a negative height in a very small view.
        m_scrollView->setFrame(QRectF(0, top, w, std::max(0.0, h - safe.bottom - 55 - top)));
        // The header as wide as the view, centred.
        const double headerHeight = m_fileInfoView->preferredHeight(w);
        m_scrollView->setContentGeometry(m_fileInfoView, QRectF(0, 20, w, headerHeight));
        const double guideTop = 20 + headerHeight + 15;
        const double guideHeight = m_guideView->preferredHeight(w);
        m_scrollView->setContentGeometry(m_guideView, QRectF(0, guideTop, w, guideHeight));
        m_scrollView->setContentSize(QSizeF(w, guideTop + guideHeight));
        return;
    }
    const double headerHeight = m_fileInfoView->preferredHeight(inner);
    // The header grows upwards from the middle of the view and the rest hangs below it. With a
    // height of 800 and a header of 120, the header fills 280 to 400, the button starts at 410,
    // the label at 420 and the reminder at 450. Button and label overlap, which is why a preview
    // hides one before showing the other.
    m_fileInfoView->setFrame(QRectF(15, h / 2 - headerHeight, inner, headerHeight));
    const double below = h / 2;
    if (m_reviewBtn)
        m_reviewBtn->setFrame(QRectF(15, below + 10, inner, 40));
    if (m_indicatorLabel)
        m_indicatorLabel->setFrame(QRectF(15, below + 20, inner, std::max(15, m_indicatorLabel->heightForWidth(int(inner)))));
    if (m_remindLabel)
        m_remindLabel->setFrame(QRectF(15, below + 50, inner, std::max(20, m_remindLabel->heightForWidth(int(inner)))));
}

void QNReceivedFilesVC::viewWillDisappear(bool)
{
    // Stopped silently: the request layer keeps what came for the next start.
    if (m_request)
        m_request->stop();
}

void QNReceivedFilesVC::handleOperate(qint64 operation)
{
    switch (operation) {
    case 0:
        // Set before the download starts: an unusable name or address fails within the call and
        // sets status 2, which a later status 1 would overwrite.
        m_toolView->setBarStatus(1);
        downloadFileFromServer(false);
        break;
    case 1:
        m_toolView->setBarStatus(2);
        pauseDownload();
        break;
    case 2:
        m_toolView->setBarStatus(3);
        openFileFromOtherApp();
        break;
    default:
        // Forwarding a file is not offered on this screen.
        break;
    }
}

void QNReceivedFilesVC::downloadFileFromServer(bool preview)
{
    if (preview) {
        if (m_reviewBtn)
            m_reviewBtn->hide();
        ensureIndicatorLabel()->setText(kvLocalized("在线预览加载中"));
        m_indicatorLabel->show();
        ensureRemindLabel()->show();
        m_toolView->setOperateEnable(false);
        viewDidLayoutSubviews();
    } else if (m_reviewBtn) {
        // A plain download leaves the button visible but disabled, so that a preview cannot start
        // a second download to the same path. downloadFinished and pauseDownload enable it again.
        m_reviewBtn->setEnabled(false);
    }

    const QString url = m_item ? m_item->fileurl : QString();
    const QString name = m_item ? KVFileManagerHelper::safeFileName(m_item->filename) : QString();
    m_finalString = name.isEmpty() ? QString() : KVFileManagerHelper::filePathOfCurrentUserWithFileurl(url, name);
    const QString tempFolder = KVFileManagerHelper::pathForTemporaryDirectoryWithPath(kv_hash(url), true);
    // The folder is named by the hash of the address, so two files both called "report.pdf" from
    // different addresses do not share a temporary file.
    m_tempPath = tempFolder.isEmpty() || name.isEmpty() ? QString() : tempFolder + QLatin1Char('/') + name;
    const QString finalFolder = KVFileManagerHelper::fileDirectoryPathOfCurrentUser() + QLatin1Char('/') + kv_hash(url);
    // The name comes from the message, so both targets must lie inside their folders before
    // anything is written. A refusal goes through downloadFinished, which gives the buttons back
    // as after any failure.
    if (url.isEmpty() || !receivedFileInside(m_finalString, finalFolder)
        || !receivedFileInside(m_tempPath, KVFileManagerHelper::pathForTemporaryDirectory())) {
        KVLogError(QStringLiteral("A received file was not downloaded: no usable name or address (%1)").arg(name));
        m_finalString.clear();
        m_tempPath.clear();
        downloadFinished(preview, false,
                         KVRequestError::make(KVRequestError::BadRequest, QStringLiteral("no usable file name or address")));
        return;
    }

    QPointer<QNReceivedFilesVC> weakSelf(this);
    auto progress = [weakSelf, preview](const KVProgress &p) {
        // The request layer's thread: the numbers go to the main queue before any view.
        const qint64 completed = p.completedUnitCount;
        const qint64 total = p.totalUnitCount;
        // The two counts are copied out first because the progress object is only a reference into
        // the caller. The page is checked on the main queue, where it may have gone in the
        // meantime.
        mainQueue().async([weakSelf, preview, completed, total] {
            if (weakSelf)
                weakSelf->showProgress(preview, completed, total);
        });
    };
    m_request = KVNetwork::reqForDownloadWithUrl(
        url, m_tempPath, progress, [weakSelf, preview](bool success, const QByteArray &, const KVRequestError &error) {
            if (weakSelf)
                weakSelf->downloadFinished(preview, success, error);
        });
}

void QNReceivedFilesVC::showProgress(bool preview, qint64 completed, qint64 total)
{
    // A total of 0 or less means the size is not known; the fraction then stays 0 instead of
    // dividing by zero. 512 of 2048 bytes gives 0.25, shown in a preview as 25%.
    const double fraction = total > 0 ? double(completed) / double(total) : 0.0;
    if (preview) {
        if (m_indicatorLabel)
            m_indicatorLabel->setText(
                QStringLiteral("%1...(%2%)").arg(kvLocalized("在线预览加载中")).arg(fraction * 100, 0, 'f', 0));
        return;
    }
    m_toolView->configProgress(fraction, QStringLiteral("%1...(%2 / %3)")
                                             .arg(kvLocalized("下载中"),
                                                  QNTableViewCellUtility::translateDisplayFileSize(completed),
                                                  QNTableViewCellUtility::translateDisplayFileSize(std::max<qint64>(total, 0))));
}

void QNReceivedFilesVC::downloadFinished(bool preview, bool success, const KVRequestError &error)
{
    // The controls are released before the outcome is looked at, so each way out below leaves them
    // usable.
    if (m_reviewBtn)
        m_reviewBtn->setEnabled(true);
    m_toolView->setOperateEnable(true);
    if (preview) {
        if (m_indicatorLabel)
            m_indicatorLabel->hide();
        if (m_remindLabel)
            m_remindLabel->hide();
    }

    if (success) {
        // A file that cannot be put in place is no download: nothing is stored or announced.
        if (QFileInfo::exists(m_finalString))
            QFile::remove(m_finalString);
        // QFile::rename does not overwrite, which is why an older copy is removed just before.
        if (!QFile::rename(m_tempPath, m_finalString)) {
            KVLogError(QStringLiteral("A received file could not be moved into the user's folder: %1").arg(m_finalString));
            QFile::remove(m_tempPath);
            // As any failed download: a plain one is paused, a preview keeps the bar as it was.
            if (!preview)
                m_toolView->setBarStatus(2);
            kv_showError(view(), kvLocalized("保存失败"), 1.5);
            return;
        }
        // An item is certain here: without one the address is empty and the download was refused.
        // Item, page and database all take the new path before the notification goes out, so a
        // listener that reloads finds it.
        m_item->setFilepath(m_finalString);
        m_filePath = m_finalString;
        KVMessageDBHelper::updateAudioMessageFilepath(m_finalString, 0, m_item->guid);
        m_toolView->setBarStatus(3);
        m_links.center.post(kQNFinishDownloadToReloadDataNotification);
        if (preview)
            previewFile();
        return;
    }

    if (!preview)
        m_toolView->setBarStatus(2);
    // A bad answer deletes the temporary file because its content is not the wanted file. Failures
    // in the default branch leave it alone, and a cancelled download ends without a message.
    switch (error.code) {
    case KVRequestError::HTTPStatus:
    case KVRequestError::BadResponse:
        // The server's answer was not the file: what came of it goes.
        KVLogError(QStringLiteral("A received file's download had a bad answer: %1").arg(error.message));
        if (!m_tempPath.isEmpty())
            QFile::remove(m_tempPath);
        // A body cut off on its way (what came is kept to resume from) is a lost connection, not
        // a wrong answer: the user is told to check the network.
        if (!error.resumeData.isEmpty())
            kv_showError(view(), kvLocalized("请检查你的网络"), 1.5);
        break;
    case KVRequestError::Cancelled:
        break;
    case KVRequestError::BadRequest:
        // Refused before any request (logged there); the user is told as for any other failure.
        kv_showError(view(), kvLocalized("请检查你的网络"), 1.5);
        break;
    default:
        KVLogError(QStringLiteral("A received file's download failed: %1").arg(error.message));
        kv_showError(view(), kvLocalized("请检查你的网络"), 1.5);
        break;
    }
}

void QNReceivedFilesVC::pauseDownload()
{
    // Reached from the toolbar and from a tap on the reminder's text. Only the preview layout has
    // a button to bring back; the archive and plain layouts keep their views as they are.
    if (m_layout == Layout::Preview) {
        if (m_indicatorLabel)
            m_indicatorLabel->hide();
        if (m_remindLabel)
            m_remindLabel->hide();
        ensureReviewBtn()->show();
        m_reviewBtn->setEnabled(true);
    }
    m_toolView->setOperateEnable(true);
    // Stopped after the views are restored, so they are right even if the stop reports nothing
    // back.
    if (m_request)
        m_request->stop();
}

void QNReceivedFilesVC::reviewClicked()
{
    // A local copy is shown at once. Otherwise the file is downloaded in preview mode, and
    // downloadFinished calls previewFile when it is in place.
    if (!m_filePath.isEmpty() && QFileInfo(m_filePath).isFile())
        previewFile();
    else
        downloadFileFromServer(true);
}

void QNReceivedFilesVC::previewFile()
{
    auto *viewer = new QNScanFileVC(m_links, m_item);
    viewer->setFilepath(m_filePath);
    // With no navigation controller nothing would take the new viewer over, so it is deleted here.
    if (NavigationController *nav = navigationController())
        nav->pushViewController(viewer, true);
    else
        delete viewer;
}

void QNReceivedFilesVC::openFileFromOtherApp()
{
    const QUrl url = QUrl::fromLocalFile(m_filePath);
    // One interaction controller serves the page's whole life; later calls only give it the
    // current file.
    if (m_interactionController) {
        m_interactionController->setURL(url);
    } else {
        m_interactionController = new DocumentInteractionController(url, this);
        m_interactionController->setDelegate(this);
    }
    // A false result means the menu did not open, and the user is told so instead of seeing
    // nothing happen.
    if (!m_interactionController->presentOpenInMenuFromRect(QRectF(view()->rect()), view(), true))
        kv_showError(view(), kvLocalized("此应用无法打开该文件"), 1.5);
}

ViewController *QNReceivedFilesVC::documentInteractionControllerViewControllerForPreview(DocumentInteractionController *)
{
    // The preview is presented from this page.
    return this;
}
