#include "KVMessagePipeline.h"

#include "KVAccountManager.h"
#include "KVAccountSession.h"
#include "KVLogManager.h"
#include "KVMessageParserManager.h"
#include "KVMessagePreloadManager.h"
#include "KVUdpNetwork.h"
#include "QNSendMessageManager.h"

#include <LumoraWire.h>

void KVMessagePipeline::install()
{
    KVAccountManager::setParserStopHandler([] { accountWillExit(); });
    // Each account gets a session of its own (see KVAccountSession); the one left by the
    // previous account, or the signed-out one, ends first.
    KVAccountManager::setSessionStartHandler([](qint32 uid) {
        if (KVAccountSession::current().uid() != uid)
            KVAccountSession::replaceCurrent(uid);
    });
    KVMessageParserManager::shared().setLogPullHandler(
        [](const QJsonObject &data) { KVLogManager::sharedLogManager().messageTypeOfLogPullMessage(data); });
    KVAccountManager::setUserInfoRequest([](KVAccountManager::UserInfoReply reply) {
        KVUdpNetwork::shared().reqWithInterface(
            QLatin1String(lumora::wire::method::kGetUserInfo), QJsonObject(),
            [reply](quint64 status, qint32, const QString &, const QJsonValue &data) { reply(status == 0, data); });
    });
    // A refresh command pushed by the server reloads the account (on the main thread).
    KVMessageParserManager::shared().setUserInfoReloader([] { KVAccountManager::reqCurrentUserInfoComplicationBlock(); });
    // Nothing acknowledged is lost to the store: what it failed to take, or lost with a
    // damaged file, the sync pulls again.
    KVMessageParserManager::shared().setStoreFailureHandler(
        [](qint32 uid, qint64 versionId) { KVMessagePreloadManager::shared().resyncFromVersion(uid, versionId); });
    // A store emptied for damage is refilled by its own session's sync (KVAccountSession).
    // An account restored before the channels were set up (the launch restores it for the first
    // frame) gets its session now.
    if (const qint32 uid = KVAccountManager::currentUid(); uid > 0 && KVAccountSession::current().uid() != uid)
        KVAccountSession::replaceCurrent(uid);
}

void KVMessagePipeline::channelDidSignIn()
{
    // Pushes dropped while the channel was down are recovered by a sync run, which holds the
    // parser stopped and resumes it at its end.
    if (KVAccountManager::currentUid() > 0) {
        KVMessagePreloadManager::shared().syncChatlist();
        return;
    }
    KVMessageParserManager::shared().updateParserState(1);
}

void KVMessagePipeline::channelDidTimeout()
{
    // The channel's thread: the session may be ending on the main thread meanwhile.
    KVAccountSession::withCurrent([](KVAccountSession &session) { session.parser().updateParserState(0); });
}

void KVMessagePipeline::accountWillExit()
{
    // The session stops the sync and the parser and fails the unsent messages as it ends.
    KVAccountSession::replaceCurrent(0);
}
