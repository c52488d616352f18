// One download run as the app runs it, in a process of its own, so that the download tests can
// kill it mid-transfer (SIGKILL: no code of ours runs) or let it exit while the body arrives,
// and then start it again.
//
//   LumoraDownloadProcess URL PATH [--exit-at BYTES]
//
// The app home is LUMORA_HOME. Prints "done" and exits 0 when the file is in place, prints
// "failed CODE MESSAGE" and exits 1 when the download fails; with --exit-at it quits the way
// the app quits (the event loop ends, the application object goes) once BYTES have arrived,
// and exits 3. The download's time-out is ten minutes, so that a stalled body never ends it
// (and writes its record) while a test waits for the record a running download keeps.
#include "KVBaseRequest.h"
#include "KVLogProcessServices.h"
#include "KVNetworkAgent.h"
#include "KVNetworkProcessServices.h"
#include "KVStoreProcessServices.h"

#include <QCoreApplication>

#include <atomic>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Lumora"));
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 3 && !(args.size() == 5 && args.at(3) == QLatin1String("--exit-at"))) {
        std::fprintf(stderr, "usage: LumoraDownloadProcess URL PATH [--exit-at BYTES]\n");
        return 2;
    }
    const qint64 exitAt = args.size() == 5 ? args.at(4).toLongLong() : -1;

    // The services of the layers it links are its own, kept to its end as the app keeps them.
    KVLogProcessServices::install(new KVLogProcessServices);
    KVStoreProcessServices::install(new KVStoreProcessServices);
    KVNetworkProcessServices::install(new KVNetworkProcessServices);

    // As at launch: the agent clears what an earlier, killed run left behind.
    KVNetworkAgent::sharedAgent();

    // The request the app's download call makes, with the long time-out.
    auto request = std::make_shared<KVBaseRequest>();
    request->methodName = args.at(1);
    request->resumableDownloadPath = args.at(2);
    request->requestTimeoutInterval = 600;
    auto exiting = std::make_shared<std::atomic<bool>>(false);
    request->downloadProgressBlock = [exitAt, exiting](const KVProgress &progress) {
        // On the session's thread: the exit itself runs on the main thread.
        if (exitAt >= 0 && progress.completedUnitCount >= exitAt && !exiting->exchange(true))
            QMetaObject::invokeMethod(QCoreApplication::instance(), [] { QCoreApplication::exit(3); }, Qt::QueuedConnection);
    };
    auto finish = [](bool success, const KVRequestError &error) {
        if (success)
            std::printf("done\n");
        else
            std::printf("failed %lld %s\n", static_cast<long long>(error.code), qPrintable(error.message));
        std::fflush(stdout);
        QCoreApplication::exit(success ? 0 : 1);
    };
    request->startWithCompletionBlockWithSuccess([finish](KVBaseRequest *) { finish(true, {}); },
                                                 [finish](KVBaseRequest *r) { finish(false, r->error); });
    return QCoreApplication::exec();
}
