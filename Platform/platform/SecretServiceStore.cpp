#include "SecretServiceStore.h"

#include "QueuedCall.h"

#include <qt6keychain/keychain.h>

#include <QObject>
#include <QThread>

#include <chrono>
#include <future>

namespace platform {

struct SecretServiceStore::Outcome {
    QKeychain::Error error = QKeychain::OtherError;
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

template <typename Make>
SecretServiceStore::Outcome SecretServiceStore::run(Make make)
{
    auto promise = std::make_shared<std::promise<Outcome>>();
    std::future<Outcome> future = promise->get_future();
    // Through the platform's hand-over, so that every tool sees what the call carries published.
    postToObject(context(), [make, promise] {
        QKeychain::Job *job = make();
        job->setAutoDelete(true);
        QObject::connect(job, &QKeychain::Job::finished, job, [promise](QKeychain::Job *finished) {
            Outcome outcome;
            outcome.error = finished->error();
            outcome.answered = true;
            if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(finished))
                outcome.data = read->binaryData();
            promise->set_value(std::move(outcome));
        });
        job->start();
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
    const Outcome outcome = run([service, key] {
        auto *job = new QKeychain::ReadPasswordJob(service);
        job->setKey(key);
        return job;
    });
    if (outcome.answered && outcome.error == QKeychain::NoError) {
        if (data)
            *data = outcome.data;
        return Result::Ok;
    }
    if (outcome.answered && outcome.error == QKeychain::EntryNotFound)
        return Result::NotFound;
    return Result::Failed;
}

bool SecretServiceStore::write(const QString &service, const QString &key, const QByteArray &data)
{
    const Outcome outcome = run([service, key, data] {
        auto *job = new QKeychain::WritePasswordJob(service);
        job->setKey(key);
        job->setBinaryData(data);
        return job;
    });
    return outcome.answered && outcome.error == QKeychain::NoError;
}

bool SecretServiceStore::remove(const QString &service, const QString &key)
{
    const Outcome outcome = run([service, key] {
        auto *job = new QKeychain::DeletePasswordJob(service);
        job->setKey(key);
        return job;
    });
    return outcome.answered && (outcome.error == QKeychain::NoError || outcome.error == QKeychain::EntryNotFound);
}

} // namespace platform
