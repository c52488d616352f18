#include "KVAppComposition.h"

#include "AppDelegate.h"

#include "KVAccountManager.h"
#include "KVAccountSession.h"
#include "KVAppHooks.h"
#include "KVCallClient.h"
#include "KVLogManager.h"
#include "KVMessageParserManager.h"
#include "KVMessagePipeline.h"
#include "KVMessagePreloadManager.h"
#include "KVUdpNetwork.h"
#include "KVDocumentManager.h"
#include "KVAccountCalls.h"
#include "KVFaceTimeManager.h"
#include "KVIMClientManager.h"
#include "KVInterfaceConfig.h"
#include "KVKeyboardManager.h"
#include "KVLocalizedHelper.h"
#include "KVAppSettings.h"

#include <LocalPushEngine.h>
#include <LocalWallet.h>
#include <NotificationPresenter.h>
#include <RemoteNotifications.h>
#include <LocalSpeechEngine.h>
#include <SphinxSpeechEngine.h>
#include <LumoraWire.h>

#include <platform/Application.h>
#include <platform/Diagnostics.h>
#include <platform/DispatchQueue.h>
#include <platform/NotificationCenter.h>
#include <platform/UserDefaults.h>
#include <platform/ui/Window.h>

#include <QFileInfo>

namespace {

// The offline recogniser while the interface is English (asked at each recognition, so a
// language switch holds from the next voice); in the other languages nothing is heard: no
// words, code 0, later on the main thread. Main thread.
class KVEnglishOnlyRecogniser final : public speech::SpeechEngine {
public:
    explicit KVEnglishOnlyRecogniser(std::shared_ptr<speech::SpeechEngine> recogniser) : m_recogniser(std::move(recogniser)) {}
    void recognize(const QByteArray &samples, std::function<void(speech::Recognition)> done) override
    {
        if (m_recogniser && KVLocalizedHelper::currentLanguageType() == KVLanguageTypeEnglish) {
            m_recogniser->recognize(samples, std::move(done));
            return;
        }
        platform::mainQueue().async([done = std::move(done)] { done(speech::Recognition{}); });
    }
    int wordsPerBatch() const override { return m_recogniser ? m_recogniser->wordsPerBatch() : SpeechEngine::wordsPerBatch(); }

private:
    const std::shared_ptr<speech::SpeechEngine> m_recogniser;
};

} // namespace

void KVAppComposition::install()
{
    // What the lower layers ask of the higher ones is installed before anything runs: the file
    // layout asks the account manager for the current user, the parser asks the call module
    // whether the call screen shows; faces, list texts, the image cache's answers and what an
    // account session's end clears too. The sessions themselves start and end with the
    // channels' setup (KVMessagePipeline), which the delegate's launch makes.
    KVAccountManager::sharedManager();
    KVFaceTimeManager::sharedManager();
    KVInstallAppHooks(screenLinks());
    // The media framework's class-wide callbacks: its log lines are dropped, and a headset
    // coming or going (reported on its thread) reaches the call in progress.
    KVCallClientFactory &media = KVCallClientFactory::current();
    media.setLogCallback([](const QString &) {});
    media.setHeadsetCallback([](bool plugged) {
        platform::mainQueue().async([plugged] { KVAccountCalls::headsetDidChange(plugged); });
    });
    // The account's services below the session's layer are its session's: the wallet in use
    // (its sheet and its payments under way) and the documents (copies, the one shown).
    payment::LocalWallet::setCurrentProvider(
        []() -> payment::LocalWallet & { return KVAccountSession::current().owned<payment::LocalWallet>(); });
    KVDocumentManager::setCurrentProvider(
        []() -> KVDocumentManager & { return KVAccountSession::current().owned<KVDocumentManager>(); });
    // A session signs the messaging channel in once the launch's first frame is drawn (its
    // replies would otherwise be handled before it); later sign-ins go at once. Without the
    // delegate's window (before the launch made it, after it went) it waits for the loop.
    KVAccountSession::setChannelStartScheduler([](std::function<void()> signIn) {
        if (platform::Window::appDelegateWindow())
            platform::Window::afterLaunchFrame(std::move(signIn));
        else
            platform::mainQueue().async(std::move(signIn));
    });
}

void KVAppComposition::installMessagePipeline()
{
    KVAccountManager::setParserStopHandler([] { KVMessagePipeline::accountWillExit(); });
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

KVScreenLinks KVAppComposition::screenLinks()
{
    return KVScreenLinks{platform::NotificationCenter::defaultCenter(),
                         platform::Application::shared(),
                         platform::UserDefaults::standard(),
                         KVLocalizedHelper::shared(),
                         KVAppSettings::shared(),
                         KVInterfaceConfig::shared(),
                         KVKeyboardManager::sharedManager(),
                         KVUdpNetwork::shared(),
                         KVIMClientManager::shared(),
                         &KVAccountSession::current};
}

KVAppPushLinks KVAppComposition::pushLinks()
{
    return KVAppPushLinks{push::LocalPushEngine::shared(), push::RemoteNotifications::shared(),
                          &KVAppComposition::notificationPresenter};
}

KVNotificationPresenters KVAppComposition::notificationPresenters()
{
    // For the process: the desktop's holds a bus link whose replies may still come at exit.
    static auto *const inWindow = new push::WindowNotificationPresenter;
    static auto *const onDesktop = new push::DesktopNotificationPresenter;
    static auto *const none = new push::NoNotificationPresenter;
    return KVNotificationPresenters{*inWindow, *onDesktop, *none};
}

push::NotificationPresenter &KVAppComposition::notificationPresenter(const push::PresentationCircumstances &circumstances)
{
    const KVNotificationPresenters presenters = notificationPresenters();
    if (!circumstances.allowed)
        return presenters.none;
    if (circumstances.inFront)
        return presenters.inWindow;
    return presenters.onDesktop;
}

std::shared_ptr<speech::SpeechEngine> KVAppComposition::speechEngine(const QString &registrations, const QString &modelFolder)
{
    std::shared_ptr<speech::SpeechEngine> recogniser;
    if (QFileInfo(modelFolder).isDir()) {
        if (modelFolder == QLatin1String(speech::SphinxSpeechEngine::kDefaultModel))
            recogniser = speech::SphinxSpeechEngine::shared();
        else
            recogniser = std::make_shared<speech::SphinxSpeechEngine>(modelFolder);
    } else {
        platform::reportProblem(QStringLiteral("Offline speech recognition not available: no model at ") + modelFolder);
    }
    auto heard = std::make_shared<KVEnglishOnlyRecogniser>(std::move(recogniser));
    if (registrations.isEmpty())
        return heard;
    const std::shared_ptr<speech::LocalSpeechEngine> table = speech::LocalSpeechEngine::shared();
    table->setFallback(heard);
    static platform::SerialQueue speechQueue(QStringLiteral("speech.registrations"));
    speechQueue.async([table, registrations] { table->loadRegistrations(registrations); });
    return table;
}
