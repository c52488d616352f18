/*
 * Runs a document pick from picker to finished copy, and also reads and previews documents. A pick
 * stores its blocks, and the picker's delegate call leads to pickedDocumentAtURL, which fixes the
 * limit and target path on the main thread, copies on the serial queue and returns to the main
 * thread to call one block. Work that comes back later holds a weak reference to m_life and checks
 * it before calling a block, which is how a destroyed manager stays silent.
 */
#include "KVDocumentManager.h"

#include "KVDocument.h"
#include "KVFileManagerHelper.h"
#include "InterfaceOrientationsConfig.h"
#include "KVHash.h"

#include <platform/Clock.h>
#include <platform/Diagnostics.h>
#include <platform/DispatchQueue.h>
#include <platform/ui/NavigationBar.h>
#include <platform/ui/NavigationController.h>
#include <platform/ui/Window.h>

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>

namespace {
// Returned by reference so that shared() and setCurrentProvider work on the same stored function.
std::function<KVDocumentManager &()> &currentProvider()
{
    static std::function<KVDocumentManager &()> provider; // main thread
    return provider;
}
} // namespace

KVDocumentManager &KVDocumentManager::shared()
{
    // The provider is asked on each call, so a reference kept by a caller may belong to a manager
    // no longer in use. An empty function falls through to the process's own manager.
    if (const auto &provider = currentProvider())
        return provider();
    static KVDocumentManager *manager = new KVDocumentManager; // kept for the process
    return *manager;
}

void KVDocumentManager::setCurrentProvider(std::function<KVDocumentManager &()> provider)
{
    currentProvider() = std::move(provider);
}

KVDocumentManager::KVDocumentManager() : m_writeQueue(std::make_unique<platform::SerialQueue>(QStringLiteral("KVDocumentManager.copy"))) {}

KVDocumentManager::~KVDocumentManager()
{
    // Must come first: from here on, results waiting on the main queue and unfinished reads find
    // the reference expired and do not touch this object.
    m_life.reset();
    m_finishBlock = nullptr;
    m_failureBlock = nullptr;
    // The account's document leaves the screen with it.
    if (m_interaction) {
        // Cleared before the dismissal, so the interaction cannot call back into a half-destroyed
        // manager.
        m_interaction->setDelegate(nullptr);
        if (platform::ViewController *preview = m_interaction->previewController()) {
            // A preview inside a navigation controller is dismissed through that controller,
            // otherwise directly.
            platform::NavigationController *nav = preview->navigationController();
            (nav ? static_cast<platform::ViewController *>(nav) : preview)->dismissViewControllerAnimated(false);
        }
        m_interaction->deleteLater();
    }
    // A copy under way ends before the queue goes (its result is not handed on).
    m_writeQueue.reset();
}

QStringList KVDocumentManager::documentTypes()
{
    return {QStringLiteral("public.content"),
            QStringLiteral("public.text"),
            QStringLiteral("public.source-code"),
            QStringLiteral("public.image"),
            QStringLiteral("public.audiovisual-content"),
            QStringLiteral("com.adobe.pdf"),
            QStringLiteral("com.apple.keynote.key"),
            QStringLiteral("com.microsoft.word.doc"),
            QStringLiteral("com.microsoft.excel.xls"),
            QStringLiteral("com.microsoft.powerpoint.ppt")};
}

void KVDocumentManager::pickerICloundFile(FinishBlock finish, platform::ViewController *presentCtl)
{
    pickerICloundFile(std::move(finish), presentCtl, {});
}

void KVDocumentManager::pickerICloundFile(FinishBlock finish, platform::ViewController *presentCtl, FailureBlock failure)
{
    // Stored even when there is no controller to present from; in that case the picker is deleted
    // and neither block is called.
    m_finishBlock = std::move(finish);
    m_failureBlock = std::move(failure);
    if (m_displayTintColor.isValid())
        platform::NavigationBar::setAppearanceTintColor(m_displayTintColor);
    auto *picker = new KVDocumentPickerViewController(documentTypes());
    picker->setDelegate(this);
    picker->setModalPresentationStyle(platform::ModalPresentationStyle::PageSheet);
    setKv_automaticallySetModalPresentationStyle(picker, false);
    if (presentCtl)
        presentCtl->presentViewController(picker, true);
    else
        delete picker;
}

void KVDocumentManager::downloadWithDocumentURL(const QUrl &url, ReadBlock callBack)
{
    auto *document = new KVDocument(url.toLocalFile());
    // The handler holds the document and a weak life reference but not the manager, so it can
    // finish after the manager has gone.
    document->openWithCompletionHandler([document, life = std::weak_ptr<const char>(m_life),
                                         callBack = std::move(callBack)](bool success) {
        // Stays empty on failure, while an empty file that opens gives a present value of zero
        // bytes, so callers can tell the two apart.
        std::optional<QByteArray> data;
        if (success) {
            data = document->data();
            document->closeWithCompletionHandler([](bool) { qDebug("关闭成功"); });
        }
        // Released even when the manager has gone and the block is skipped.
        document->deleteLater();
        if (callBack && !life.expired())
            callBack(data);
    });
}

// For example "a.tar.gz" gives ".gz", "README" gives ".README" and "notes." gives an empty string.
QString KVDocumentManager::extensionForFileName(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString last = dot < 0 ? fileName : fileName.mid(dot + 1);
    return last.isEmpty() ? QString() : QStringLiteral(".") + last;
}

QString KVDocumentManager::copyPathForFileName(const QString &folder, const QString &fileName, double time)
{
    // The time keeps two picks of one name apart: "a.pdf" at 1.5 hashes "a.pdf_1.500000", and the
    // copy ends in ".pdf". Both arguments go in through one arg call, so a "%2" inside a file name
    // is not taken for a placeholder.
    const QString hash = kv_hash(QStringLiteral("%1_%2").arg(fileName, QString::number(time, 'f', 6)));
    return QStringLiteral("%1/%2%3").arg(folder, hash, extensionForFileName(fileName));
}

void KVDocumentManager::didPickDocumentsAtURLs(KVDocumentPickerViewController *, const QList<QUrl> &urls)
{
    // One document is handled per pick; further URLs are ignored.
    if (!urls.isEmpty())
        pickedDocumentAtURL(urls.first());
}

// Cancelling calls neither block; both stay stored.
void KVDocumentManager::documentPickerWasCancelled(KVDocumentPickerViewController *) {}

void KVDocumentManager::openfile(const QString &path)
{
    if (path.isEmpty())
        return;
    // The earlier interaction is released later through the event loop, while the pointer moves on
    // to the new one at once.
    if (m_interaction)
        m_interaction->deleteLater();
    m_interaction = new platform::DocumentInteractionController(QUrl::fromLocalFile(path));
    m_interaction->setDelegate(this);
    m_interaction->presentPreviewAnimated(true);
}

// The view and the rectangle below are derived from this answer, so without a window they come out
// null and empty.
platform::ViewController *KVDocumentManager::documentInteractionControllerViewControllerForPreview(platform::DocumentInteractionController *)
{
    platform::Window *window = platform::Window::appDelegateWindow();
    return window ? window->rootViewController() : nullptr;
}

QWidget *KVDocumentManager::documentInteractionControllerViewForPreview(platform::DocumentInteractionController *c)
{
    platform::ViewController *root = documentInteractionControllerViewControllerForPreview(c);
    return root ? root->view() : nullptr;
}

QRectF KVDocumentManager::documentInteractionControllerRectForPreview(platform::DocumentInteractionController *c)
{
    QWidget *view = documentInteractionControllerViewForPreview(c);
    return view ? QRectF(view->geometry()) : QRectF();
}

void KVDocumentManager::documentInteractionControllerWillPresentOpenInMenu(platform::DocumentInteractionController *)
{
    qDebug("WillPresentOpenInMenu");
}

void KVDocumentManager::documentInteractionControllerWillBeginSendingToApplication(platform::DocumentInteractionController *,
                                                                                  const QString &application)
{
    qDebug("begin send : %s", qPrintable(application));
}

void KVDocumentManager::documentInteractionControllerDidDismissOpenInMenu(platform::DocumentInteractionController *)
{
    qDebug("dissMiss");
}

void KVDocumentManager::fail(KVDocumentPickFailure failure)
{
    if (m_failureBlock)
        m_failureBlock(failure);
}

void KVDocumentManager::pickedDocumentAtURL(const QUrl &url)
{
    const QString source = url.toLocalFile();
    const QString fileName = url.fileName();
    const QFileInfo info(source);
    // Copied on the main thread so the worker never reads the member; a limit changed later
    // applies to the next pick.
    const qint64 limit = m_maxDocumentBytes;
    // A file the server would refuse is refused before it is touched.
    if (info.exists() && info.size() > limit) {
        fail(KVDocumentPickFailure::TooLarge);
        return;
    }
    const QString folder = KVFileManagerHelper::fileDirectoryPathOfCurrentUser();
    // Settled before queueing, so the destination does not change if the user's folder does while
    // the copy waits.
    const QString path = copyPathForFileName(folder, fileName, platform::Clock::now());
    m_writeQueue->async([this, life = std::weak_ptr<const char>(m_life), source, path, fileName, limit] {
        // Streamed through one small buffer rather than read whole: a large document costs
        // neither its size in memory nor the time to fault that memory in. QSaveFile writes
        // beside the target and renames on commit; a failure removes its temporary file, so
        // nothing is left behind.
        std::optional<KVDocumentPickFailure> failure;
        QString reason;
        qint64 size = 0;
        QFile in(source);
        // A folder is turned away before any open is tried, so it needs its own reason text.
        if (QFileInfo(source).isDir() || !in.open(QIODevice::ReadOnly)) {
            failure = KVDocumentPickFailure::Unreadable;
            reason = QFileInfo(source).isDir() ? QStringLiteral("a folder") : in.errorString();
        } else {
            QSaveFile out(path);
            if (!out.open(QIODevice::WriteOnly)) {
                failure = KVDocumentPickFailure::SaveFailed;
                reason = out.errorString();
            }
            QByteArray buffer(kCopyChunkBytes, Qt::Uninitialized);
            // Skipped altogether when the output could not be opened, and left on the first
            // failure or at the end of the input.
            while (!failure) {
                const qint64 n = in.read(buffer.data(), buffer.size());
                if (n < 0) {
                    failure = KVDocumentPickFailure::Unreadable;
                    reason = in.errorString();
                } else if (n == 0) {
                    break;
                } else if ((size += n) > limit) {
                    failure = KVDocumentPickFailure::TooLarge; // it grew while being copied
                    reason = QStringLiteral("over %1 bytes").arg(limit);
                } else if (out.write(buffer.constData(), n) != n) {
                    failure = KVDocumentPickFailure::SaveFailed;
                    reason = out.errorString();
                }
            }
            if (failure) {
                out.cancelWriting();
            } else if (!out.commit()) {
                failure = KVDocumentPickFailure::SaveFailed;
                reason = out.errorString();
            }
        }
        if (failure)
            platform::reportProblem(QStringLiteral("Could not copy the picked document %1 to %2: %3").arg(source, path, reason));
        platform::mainQueue().async([this, life, path, fileName, size, failure] {
            // Destruction and this check both belong to the main thread, so the manager cannot go
            // between the check and the calls below.
            if (life.expired())
                return;
            if (failure) {
                fail(*failure);
                return;
            }
            // Reads the block stored now, not the one from when the copy began. The size is the
            // number of bytes copied.
            if (m_finishBlock)
                m_finishBlock(path, fileName, size);
        });
    });
}
