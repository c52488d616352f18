#include "SecretServiceStore.h"

#include "PlatformModules.h"
#include "QueuedCall.h"

#include <QObject>
#include <QThread>

#include <chrono>
#include <functional>
#include <future>

namespace platform {

namespace {
// QtKeychain's jobs come from a module of their own (libPlatformKeychain), loaded with the first
// question to a secret service. Outcomes: 0 done, 1 the item does not exist, 2 any other error.
using StartJob = void (*)(int operation, const QString *service, const QString *key, const QByteArray *data,
                          const std::function<void(int, const QByteArray &)> *done);
enum Operation { Read = 0, Write = 1, Delete = 2 };

StartJob keychainModule()
{
    static const auto start = reinterpret_cast<StartJob>(moduleFunction(
        QStringLiteral("PlatformKeychain"), "lumora_keychain_start", QStringLiteral("the secret service cannot be asked")));
    return start;
}
} // namespace

struct SecretServiceStore::Outcome {
    int result = 2;
    QByteArray data;
    bool answered = false;
};

SecretServiceStore::SecretServiceStore(int timeoutMs) : m_timeoutMs(timeoutMs) {}

QObject *SecretServiceStore::context()
{
    // The thread starts with the first call: a process that never asks the secret service (no
    // session bus, or the file store) has no thread for it.
    std::call_once(m_started, [this] {
        m_thread = new QThread;
        m_thread->setObjectName(QStringLiteral("com.lumora.keychain"));
        m_context = new QObject;
        m_context->moveToThread(m_thread);
        QObject::connect(m_thread, &QThread::finished, m_context, &QObject::deleteLater);
        m_thread->start();
    });
    return m_context;
}

SecretServiceStore::~SecretServiceStore()
{
    if (!m_thread)
        return;
    m_thread->quit();
    if (m_thread->wait(m_timeoutMs))
        delete m_thread;
    // A thread stuck in the secret service is left behind rather than destroyed while it runs.
}

SecretServiceStore::Outcome SecretServiceStore::run(int operation, const QString &service, const QString &key,
                                                    const QByteArray &data)
{
    const StartJob start = keychainModule();
    if (!start)
        return Outcome{};
    auto promise = std::make_shared<std::promise<Outcome>>();
    std::future<Outcome> future = promise->get_future();
    // Through the platform's hand-over, so that every tool sees what the call carries published.
    postToObject(context(), [start, operation, service, key, data, promise] {
        const std::function<void(int, const QByteArray &)> done = [promise](int result, const QByteArray &bytes) {
            promise->set_value(Outcome{result, bytes, true});
        };
        start(operation, &service, &key, &data, &done);
    });
    if (future.wait_for(std::chrono::milliseconds(m_timeoutMs)) != std::future_status::ready)
        return Outcome{};
    return future.get();
}

bool SecretServiceStore::isAvailable()
{
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return false; // no session bus: nothing to ask, and no autolaunch attempts
    QByteArray ignored;
    const Result result = read(QStringLiteral("Lumora"), QStringLiteral("availability-probe"), &ignored);
    return result != Result::Failed;
}

SecretServiceStore::Result SecretServiceStore::read(const QString &service, const QString &key, QByteArray *data)
{
    const Outcome outcome = run(Read, service, key, {});
    if (outcome.answered && outcome.result == 0) {
        if (data)
            *data = outcome.data;
        return Result::Ok;
    }
    if (outcome.answered && outcome.result == 1)
        return Result::NotFound;
    return Result::Failed;
}

bool SecretServiceStore::write(const QString &service, const QString &key, const QByteArray &data)
{
    const Outcome outcome = run(Write, service, key, data);
    return outcome.answered && outcome.result == 0;
}

bool SecretServiceStore::remove(const QString &service, const QString &key)
{
    const Outcome outcome = run(Delete, service, key, {});
    return outcome.answered && (outcome.result == 0 || outcome.result == 1);
}

} // namespace platform
