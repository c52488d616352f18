#pragma once

#include <platform/PlatformExport.h>

#include <QByteArray>
#include <QString>

#include <memory>
#include <mutex>

class QThread;
class QObject;

namespace platform PLATFORM_EXPORT {

// The desktop's secret service through QtKeychain (in a module loaded with the first question,
// libPlatformKeychain). Its jobs run on a thread of their own with
// its own event loop (QtKeychain and libsecret answer there); each call blocks its caller until
// the answer or a time-out, so callers on any thread see plain synchronous calls and the main
// thread's event loop is never re-entered. Used by Keychain only.
class SecretServiceStore {
public:
    enum class Result { Ok, NotFound, Failed };

    explicit SecretServiceStore(int timeoutMs = 10000);
    ~SecretServiceStore();
    SecretServiceStore(const SecretServiceStore &) = delete;
    SecretServiceStore &operator=(const SecretServiceStore &) = delete;

    // Whether a secret service answers: a read of an item that does not exist comes back as
    // "not found" (or finds it). No session bus, no service or an error: false.
    bool isAvailable();

    Result read(const QString &service, const QString &key, QByteArray *data);
    bool write(const QString &service, const QString &key, const QByteArray &data);
    // Answers true when the item is gone afterwards (also when there was none).
    bool remove(const QString &service, const QString &key);

private:
    struct Outcome;
    Outcome run(int operation, const QString &service, const QString &key, const QByteArray &data);
    QObject *context(); // starts the thread on first use

    int m_timeoutMs;
    std::once_flag m_started;
    QThread *m_thread = nullptr;
    QObject *m_context = nullptr; // lives on m_thread
};

} // namespace platform
