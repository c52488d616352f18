/*
 * Reads a whole file on a background queue and finishes on the main queue, where the bytes go to
 * loadFromContents and the outcome to the completion. The document's fields are touched on the
 * main thread alone; the background task works on a copy of the path. m_opening is set from the
 * call until the result arrives, which keeps a document to one read at a time.
 */
#include "Document.h"

#include "DispatchQueue.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>

namespace platform {

namespace {
// Reads of documents the user picked: whole files, kept off the main thread.
ConcurrentQueue &documentReadQueue()
{
    static ConcurrentQueue queue(QStringLiteral("platform.document.read"), 2);
    return queue;
}
} // namespace

Document::Document(const QString &path, QObject *parent) : QObject(parent), m_path(path) {}

Document::~Document() = default;

bool Document::loadFromContents(const QByteArray &, const QString &, QString *) { return true; }

void Document::openWithCompletionHandler(std::function<void(bool)> completion)
{
    if (m_opening) {
        // One read at a time; the second caller is told at once, from the main queue.
        mainQueue().async([completion = std::move(completion)] {
            if (completion)
                completion(false);
        });
        return;
    }
    m_opening = true;
    // Becomes null when the document is destroyed, so the last step can tell; the background task
    // just passes it along.
    QPointer<Document> self(this);
    const QString path = m_path;
    documentReadQueue().async([self, path, completion = std::move(completion)]() mutable {
        QFile file(path);
        QByteArray bytes;
        QString error;
        bool read = false;
        if (QFileInfo(path).isDir())
            error = QStringLiteral("a folder, not a file");
        else if (!file.open(QIODevice::ReadOnly))
            error = file.errorString();
        else {
            bytes = file.readAll();
            read = file.error() == QFileDevice::NoError;
            if (!read)
                error = file.errorString();
        }
        mainQueue().async([self, read, bytes = std::move(bytes), error, completion = std::move(completion)]() mutable {
            // With the document gone, the completion is dropped uncalled.
            if (!self)
                return;
            self->m_opening = false;
            QString reason = error;
            // After a failed read the contents are never offered, and reason keeps the file error.
            // A refusal that leaves reason empty is reported as "contents refused".
            bool ok = read && self->loadFromContents(bytes, QFileInfo(self->m_path).suffix().toLower(), &reason);
            self->m_open = ok;
            self->m_error = ok ? QString() : (reason.isEmpty() ? QStringLiteral("contents refused") : reason);
            if (completion)
                completion(ok);
        });
    });
}

void Document::closeWithCompletionHandler(std::function<void(bool)> completion)
{
    // Taken before the flag is cleared, so a second close in a row reports false.
    const bool wasOpen = m_open;
    m_open = false;
    mainQueue().async([wasOpen, completion = std::move(completion)] {
        if (completion)
            completion(wasOpen);
    });
}

} // namespace platform
