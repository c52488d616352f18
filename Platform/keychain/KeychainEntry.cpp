// The secret-service module: QtKeychain's jobs. A module of its own, loaded by the platform
// library (platform::SecretServiceStore) the first time it asks a secret service, so that a
// process with no session bus, or one that keeps its secrets in the file, never loads QtKeychain.
#include <qt6keychain/keychain.h>

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>

// Starts a job on the calling thread, which runs an event loop: operation 0 reads the item,
// 1 writes `data` to it, 2 deletes it. `done` is called once on that thread with the outcome
// (0: done; 1: the item does not exist; 2: any other error) and, for a read, the data.
extern "C" Q_DECL_EXPORT void lumora_keychain_start(int operation, const QString *service, const QString *key,
                                                     const QByteArray *data,
                                                     const std::function<void(int, const QByteArray &)> *done)
{
    QKeychain::Job *job = nullptr;
    switch (operation) {
    case 0: job = new QKeychain::ReadPasswordJob(*service); break;
    case 1: {
        auto *write = new QKeychain::WritePasswordJob(*service);
        write->setBinaryData(*data);
        job = write;
        break;
    }
    case 2: job = new QKeychain::DeletePasswordJob(*service); break;
    default: (*done)(2, {}); return;
    }
    job->setKey(*key);
    job->setAutoDelete(true);
    QObject::connect(job, &QKeychain::Job::finished, job, [done = *done](QKeychain::Job *finished) {
        const QKeychain::Error error = finished->error();
        QByteArray bytes;
        if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(finished))
            bytes = read->binaryData();
        done(error == QKeychain::NoError ? 0 : error == QKeychain::EntryNotFound ? 1 : 2, bytes);
    });
    job->start();
}
