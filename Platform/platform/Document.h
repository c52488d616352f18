#pragma once

#include <platform/PlatformExport.h>

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>

namespace platform PLATFORM_EXPORT {

// A document on disk, read whole. Opening reads the file on a background queue, then hands the
// contents to loadFromContents and reports on the main thread; a subclass keeps what it needs.
// Made, opened, closed and destroyed on the main thread; a document destroyed while its read
// runs reports nothing.
class Document : public QObject {
    Q_OBJECT
public:
    explicit Document(const QString &path, QObject *parent = nullptr);
    ~Document() override;

    QString filePath() const { return m_path; }
    bool isOpen() const { return m_open; }
    // Why the last open failed; empty after a success.
    QString lastError() const { return m_error; }

    // The completion (main thread) gets whether the file was read and taken by loadFromContents.
    void openWithCompletionHandler(std::function<void(bool success)> completion);
    // Nothing is written back; the completion (main thread, after the caller returns) gets
    // whether the document was open.
    void closeWithCompletionHandler(std::function<void(bool success)> completion);

protected:
    // The file's bytes and its type (the name's extension, lower-cased). False, with a reason,
    // refuses them and fails the open. Main thread.
    virtual bool loadFromContents(const QByteArray &contents, const QString &typeName, QString *error);

private:
    QString m_path;
    bool m_open = false;
    bool m_opening = false;
    QString m_error;
};

} // namespace platform
