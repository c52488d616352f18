#pragma once

// The app signed in to an in-process server, for the benchmarks that drive the app against it.

#include "KVAccountManager.h"
#include "KVAppChannelDelegate.h"
#include "KVAppSettings.h"
#include "KVUdpConfig.h"

#include <platform/NotificationCenter.h>

#include <LumoraServer.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <functional>
#include <memory>

// Writes the app's settings to reach the server at `port` (its own, or a relay's in front of
// it), plus `more` settings, sets the channels up and signs `uid` in locally with a session of the
// server's; `adjust` may fill the account in before it is set. None when the settings could not
// be written.
inline std::unique_ptr<KVAppChannelDelegate> signInToBenchServer(lumora::LumoraServer &server, quint16 port, qint64 uid,
                                                                 const QJsonObject &more = {},
                                                                 const std::function<void(KVAccount &)> &adjust = {})
{
    QJsonObject settings{
        {QStringLiteral("environment"), 0},
        {QStringLiteral("server"), QJsonObject{{QStringLiteral("host"), server.host()},
                                               {QStringLiteral("port"), int(port)},
                                               {QStringLiteral("publicKey"), QString::fromLatin1(server.publicKey().toBase64())}}},
    };
    for (auto it = more.begin(); it != more.end(); ++it)
        settings.insert(it.key(), it.value());
    QDir().mkpath(QFileInfo(KVAppSettings::settingsPath()).absolutePath());
    QSaveFile file(KVAppSettings::settingsPath());
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(settings).toJson()) <= 0 || !file.commit())
        return nullptr;
    KVAppSettings::shared().reload();
    auto channels = std::make_unique<KVAppChannelDelegate>(KVUdpNetwork::shared(), KVIMClientManager::shared(),
                                                           KVAppSettings::shared(),
                                                           platform::NotificationCenter::defaultCenter());
    channels->setupChannels();

    auto account = std::make_shared<KVAccount>();
    account->uid = qint32(uid);
    account->sessionId = server.createSession(uid);
    account->isLogin = 1;
    if (adjust)
        adjust(*account);
    KVAccountManager::sharedManager().setAccount(account);
    KVUdpConfig::setupUid(quint64(uid));
    KVUdpConfig::setupCookie(QStringLiteral("session_id=%1").arg(account->sessionId));
    return channels;
}
