// lumora-demo: the demo of local runs, beside lumora-server and a client of it.
//   lumora-demo --seed CONFIG.json      writes the demo data into the server's database and files
//                                       folder (the server's config) and ends; run it before the server
//   lumora-demo --service CONFIG.json   signs in as the customer service and answers the chats
//   lumora-demo --desk CONFIG.json      signs in as the interpreters' desk and answers the calls
// The roles sign in with the key of the config's "staff" key file; the messaging framework keeps
// one identity per process, so each role is a process of its own. SIGTERM and SIGINT end them.
#include "DemoRoles.h"
#include "DemoSeed.h"
#include "DemoSettings.h"
#include "DemoStaffClient.h"

#include <LumoraServer.h>
#include <ServerMethods.h>

#include <LumoraWire.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_signalFds[2] = {-1, -1};
void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] auto n = ::write(g_signalFds[1], &c, 1);
}

int seed(lumora::ServerConfig config, const lumora::DemoSettings &demo)
{
    // The data only: no port is opened. Its addresses name the configured HTTP port.
    lumora::LumoraServer seeding(config);
    seeding.setLogSink([](const QString &line) { std::fprintf(stderr, "%s\n", qPrintable(line)); });
    if (!seeding.openStorage()) {
        std::fprintf(stderr, "lumora-demo: %s\n", qPrintable(seeding.error()));
        return 1;
    }
    QDir().mkpath(config.filesFolder);
    QFile::setPermissions(config.filesFolder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    lumora::ServerMethods methods(seeding);
    lumora::DemoSeed data(seeding, methods, demo);
    if (!data.seed()) {
        std::fprintf(stderr, "lumora-demo: the demo data could not be written (see the log above)\n");
        return 1;
    }
    std::printf("lumora-demo: demo data in %s\n", qPrintable(config.databasePath));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // The seed step draws pictures with text, which needs the font database of a graphical
    // application object; nothing is shown, on the offscreen platform.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lumora-demo"));
    const QStringList args = QCoreApplication::arguments();
    const QString mode = args.value(1);
    if (args.size() != 3 || !(mode == QLatin1String("--seed") || mode == QLatin1String("--service") || mode == QLatin1String("--desk"))) {
        std::fprintf(stderr, "usage: lumora-demo --seed|--service|--desk CONFIG.json\n");
        return 2;
    }
    QString error;
    auto config = lumora::ServerConfig::fromFile(args.at(2), &error);
    const auto demo = config ? lumora::DemoSettings::fromFile(args.at(2), &error) : std::nullopt;
    if (!demo) {
        std::fprintf(stderr, "lumora-demo: %s\n", qPrintable(error));
        return 1;
    }
    if (mode == QLatin1String("--seed"))
        return seed(*config, *demo);

    // The server's address and public key, which it wrote on its first start.
    QFile publicKey(config->publicKeyFile);
    const QByteArray key = publicKey.open(QIODevice::ReadOnly) ? QByteArray::fromBase64(publicKey.readAll().trimmed()) : QByteArray();
    QFile staffKey(config->staffKeyFile);
    const QByteArray staff = staffKey.open(QIODevice::ReadOnly) ? staffKey.read(4096).trimmed() : QByteArray();
    if (key.size() != 32 || staff.isEmpty()) {
        std::fprintf(stderr, "lumora-demo: the server's public key (%s) or the staff key (%s) cannot be read\n",
                     qPrintable(config->publicKeyFile), qPrintable(config->staffKeyFile));
        return 1;
    }
    const bool service = mode == QLatin1String("--service");
    lumora::DemoStaffClient client({config->host, config->port, key},
                                   QLatin1String(service ? lumora::wire::staff::kRoleService : lumora::wire::staff::kRoleDesk), staff);
    std::unique_ptr<lumora::DemoServiceRole> serviceRole;
    std::unique_ptr<lumora::DemoDeskRole> deskRole;
    if (service)
        serviceRole = std::make_unique<lumora::DemoServiceRole>(client, demo->replySeconds);
    else
        deskRole = std::make_unique<lumora::DemoDeskRole>(client, demo->interpreterAnswerSeconds);
    client.addSignedInHandler([service](qint64 uid, const QString &) {
        std::printf("lumora-demo: signed in as the %s (uid %lld)\n", service ? "customer service" : "interpreters' desk", qint64(uid));
        std::fflush(stdout);
    });
    client.start();

    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalFds) == 0) {
        std::signal(SIGTERM, onSignal);
        std::signal(SIGINT, onSignal);
        auto *notifier = new QSocketNotifier(g_signalFds[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
    }
    const int code = QCoreApplication::exec();
    deskRole.reset();
    serviceRole.reset();
    return code;
}
