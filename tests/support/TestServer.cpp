#include "TestServer.h"

#include <ConfigApi.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>

namespace testsupport {

TestServer::TestServer(const std::function<void(lumora::ServerConfig &)> &adjust)
{
    lumora::ServerConfig config = lumora::ServerConfig::inFolder(m_dir.path());
    config.host = QStringLiteral("127.0.0.1");
    config.httpHost = QStringLiteral("127.0.0.1");
    // As many method workers on every machine: what a test measures (memory above all) must not
    // follow the number of cores.
    config.workers = 4;
    // The app's wallet pays at the server's stand-in, as under scripts/run.
    config.pay.demoWallet = true;
    if (adjust)
        adjust(config);
    m_server = std::make_unique<ScriptedServer>(config);
    // Tests check what reached the server: every request kept whole.
    m_server->setRequestLog(kRequestLogSize, true);
    m_started = m_server->start();
    configureClients();
}

TestServer::~TestServer()
{
    m_server->stop();
    ConfigApi::resetTransportSettings();
}

void TestServer::configureClients() const
{
    ConfigApi::setServer(m_server->host(), m_server->port(), m_server->publicKey());
    ConfigApi::setHeartbeatIntervalMs(100);
    ConfigApi::setReconnectBackoffMs(50, 400);
    ConfigApi::setUploadTimeoutMs(2000);
}

QJsonObject TestServer::appSettings() const
{
    return QJsonObject{
        {QStringLiteral("environment"), 0},
        {QStringLiteral("server"),
         QJsonObject{{QStringLiteral("host"), m_server->host()},
                     {QStringLiteral("port"), int(m_server->port())},
                     {QStringLiteral("publicKey"), QString::fromLatin1(m_server->publicKey().toBase64())}}},
        {QStringLiteral("httpHosts"), QJsonObject{{QStringLiteral("files"), m_server->httpBase()},
                                                   {QStringLiteral("map"), m_server->httpBase()}}},
        // The call room service, which the app's call framework asks whether a call waits.
        {QStringLiteral("conference"), QJsonObject{{QStringLiteral("server"), m_server->rooms().serviceAddress()}}},
        {QStringLiteral("transport"),
         QJsonObject{{QStringLiteral("heartbeatIntervalMs"), 100},
                     {QStringLiteral("reconnectMinMs"), 50},
                     {QStringLiteral("reconnectMaxMs"), 400},
                     {QStringLiteral("uploadTimeoutMs"), 2000}}},
        {QStringLiteral("uploads"), QJsonObject{{QStringLiteral("maxBytes"), m_server->config().maxUploadBytes}}},
        // Notifications allowed by the installation: the tests that are not about the question
        // see no alert asking it.
        {QStringLiteral("push"), QJsonObject{{QStringLiteral("authorized"), true}}},
    };
}

bool TestServer::writeAppSettings(const QString &path) const
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(appSettings()).toJson()) > 0 && file.commit();
}

} // namespace testsupport
