// lumora-server: the back end on this machine. Usage: lumora-server CONFIG.json
// (The demo data of local runs comes from lumora-demo --seed CONFIG.json.)
#include "LumoraServer.h"
#include "ServerMethods.h"
#include "ServiceDatabase.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QDateTime>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int g_signalFds[2] = {-1, -1};
void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] auto n = ::write(g_signalFds[1], &c, 1);
}
} // namespace

int main(int argc, char **argv)
{
    // The static map names its roads, and text needs the font database, which only a graphical
    // application object sets up. The server shows no window: its platform is always the
    // offscreen one, never a display an inherited environment names (which a server started
    // over ssh or by a service manager does not have).
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lumora-server"));
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 2 || args.at(1).startsWith(QLatin1Char('-'))) {
        std::fprintf(stderr, "usage: lumora-server CONFIG.json\n");
        return 2;
    }
    QString error;
    auto config = lumora::ServerConfig::fromFile(args.at(1), &error);
    if (!config) {
        std::fprintf(stderr, "lumora-server: %s\n", qPrintable(error));
        return 1;
    }
    // Each HTTP connection and each open upload holds a descriptor: allow as many as the
    // system lets this process have, so the server's own limits are the ones reached.
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    lumora::LumoraServer server(*config);
    server.setLogSink([](const QString &line) {
        std::fprintf(stderr, "%s %s\n", qPrintable(QDateTime::currentDateTimeUtc().toString(Qt::ISODate)), qPrintable(line));
    });
    // Storage this server cannot use (an engine it has not, a later server's, or one it cannot upgrade) stops it
    // before any service touches it.
    if (!server.openStorage()) {
        std::fprintf(stderr, "lumora-server: %s\n", qPrintable(server.error()));
        return 1;
    }
    lumora::ServerMethods methods(server); // every method of the app
    if (!server.start()) {
        std::fprintf(stderr, "lumora-server: %s\n", qPrintable(server.error()));
        return 1;
    }
    if (!methods.start()) {
        std::fprintf(stderr, "lumora-server: the methods' data could not be set up (see the log above)\n");
        return 1;
    }
    std::printf("lumora-server: UDP %s:%u, HTTP %s\n", qPrintable(server.host()), unsigned(server.port()),
                qPrintable(server.httpBase()));
    std::printf("lumora-server: calls UDP %s:%u\n", qPrintable(server.host()), unsigned(server.roomPort()));
    // The room service's address for the app's settings ("conference.server"): its public key,
    // no ticket.
    std::printf("lumora-server: call rooms %s\n", qPrintable(server.rooms().serviceAddress()));
    std::fflush(stdout);

    // SIGTERM and SIGINT end the event loop, so the sockets and the database close cleanly.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalFds) == 0) {
        std::signal(SIGTERM, onSignal);
        std::signal(SIGINT, onSignal);
        auto *notifier = new QSocketNotifier(g_signalFds[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
    }
    const int code = QCoreApplication::exec();
    server.stop();
    return code;
}
