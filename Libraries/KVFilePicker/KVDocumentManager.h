#pragma once

#include "KVDocumentPickerViewController.h"

#include <platform/ui/DocumentInteractionController.h>

#include <QByteArray>
#include <QColor>
#include <QString>
#include <QStringList>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace platform {
class SerialQueue;
}

// Why a picked document was not handed on.
enum class KVDocumentPickFailure {
    Unreadable, // the file could not be opened or read
    TooLarge,   // over maxDocumentBytes: it could never be sent
    SaveFailed, // the copy could not be written into the user's files folder
};

// Offers documents from outside the app: presents the document picker for a fixed list of
// types, copies the picked file into the signed-in user's files folder under
// a hashed name (a temporary file renamed into place, so a failed write leaves nothing) and hands
// the copy's path, the picked file's own name and its size to the finish block. Main thread,
// except that the copy runs on a background queue.
//
// The one in use is shared(): the signed-in account's (its owner installs the provider, and it
// goes with the account's session), else one for the process. A manager destroyed closes the
// document it shows, waits for a copy under way, and calls none of its blocks afterwards (a
// copy's result, a document read).
class KVDocumentManager : public KVDocumentPickerDelegate, public platform::DocumentInteractionControllerDelegate {
public:
    // Both blocks are called on the main thread.
    using FinishBlock = std::function<void(const QString &filePath, const QString &fileName, qint64 size)>;
    using FailureBlock = std::function<void(KVDocumentPickFailure failure)>;
    using ReadBlock = std::function<void(const std::optional<QByteArray> &data)>;

    static constexpr qint64 kDefaultMaxDocumentBytes = 100 * 1024 * 1024; // the server's upload limit
    static constexpr qsizetype kCopyChunkBytes = 1024 * 1024;

    KVDocumentManager();
    ~KVDocumentManager() override;
    KVDocumentManager(const KVDocumentManager &) = delete;
    KVDocumentManager &operator=(const KVDocumentManager &) = delete;

    // The manager in use: the provider's when one is installed, else the process's own.
    static KVDocumentManager &shared();
    // Who answers shared(); none: the process's own. One owner, main thread: the app's
    // composition root.
    static void setCurrentProvider(std::function<KVDocumentManager &()> provider);

    // When set, made the app-wide navigation bar tint before the picker shows (not restored).
    QColor displayTintColor() const { return m_displayTintColor; }
    void setDisplayTintColor(const QColor &color) { m_displayTintColor = color; }
    // Kept after use; the result of a pick goes to the block stored when its copy is made.
    FinishBlock documentPickerFinishBlock() const { return m_finishBlock; }
    void setDocumentPickerFinishBlock(FinishBlock block) { m_finishBlock = std::move(block); }
    FailureBlock documentPickerFailureBlock() const { return m_failureBlock; }
    void setDocumentPickerFailureBlock(FailureBlock block) { m_failureBlock = std::move(block); }
    // Larger documents are refused before they are read.
    qint64 maxDocumentBytes() const { return m_maxDocumentBytes; }
    void setMaxDocumentBytes(qint64 bytes) { m_maxDocumentBytes = bytes; }

    // The uniform type identifiers offered, in order.
    static QStringList documentTypes();

    // Stores the blocks (the failure block replaced too, by none when not given) and presents the
    // picker as a sheet from the controller.
    void pickerICloundFile(FinishBlock finish, platform::ViewController *presentCtl);
    void pickerICloundFile(FinishBlock finish, platform::ViewController *presentCtl, FailureBlock failure);

    // Reads the document off the main thread; the block (main thread) gets its bytes, or none
    // when it could not be read.
    void downloadWithDocumentURL(const QUrl &url, ReadBlock callBack);

    // "." and the part of the name after its last "." (the whole name when it has none); empty
    // when that part is empty.
    static QString extensionForFileName(const QString &fileName);
    // folder "/" kv_hash("<name>_<time>") extension, time in seconds since 1970 with fraction.
    static QString copyPathForFileName(const QString &folder, const QString &fileName, double time);

    // Previews the file at the path over the app's window, with the menu that opens it in
    // another application; nothing for an empty path.
    void openfile(const QString &path);
    platform::DocumentInteractionController *documentInteraction() const { return m_interaction; }

    void didPickDocumentsAtURLs(KVDocumentPickerViewController *picker, const QList<QUrl> &urls) override;
    void documentPickerWasCancelled(KVDocumentPickerViewController *picker) override;

    // The preview's questions are answered with the app window's root screen; the menu's
    // steps each write one console line.
    platform::ViewController *documentInteractionControllerViewControllerForPreview(platform::DocumentInteractionController *) override;
    QWidget *documentInteractionControllerViewForPreview(platform::DocumentInteractionController *) override;
    QRectF documentInteractionControllerRectForPreview(platform::DocumentInteractionController *) override;
    void documentInteractionControllerWillPresentOpenInMenu(platform::DocumentInteractionController *) override;
    void documentInteractionControllerWillBeginSendingToApplication(platform::DocumentInteractionController *,
                                                                   const QString &application) override;
    void documentInteractionControllerDidDismissOpenInMenu(platform::DocumentInteractionController *) override;

private:
    void pickedDocumentAtURL(const QUrl &url);
    void fail(KVDocumentPickFailure failure);

    QColor m_displayTintColor;
    FinishBlock m_finishBlock;
    FailureBlock m_failureBlock;
    qint64 m_maxDocumentBytes = kDefaultMaxDocumentBytes;
    std::unique_ptr<platform::SerialQueue> m_writeQueue;
    QPointer<platform::DocumentInteractionController> m_interaction; // the latest preview's
    // Expires as the manager goes; checked on the main thread by what it queued there.
    std::shared_ptr<const char> m_life = std::make_shared<const char>(0);
};
