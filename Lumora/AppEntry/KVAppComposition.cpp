#include "KVAppComposition.h"

#include "KVApp.h"
#include "KVAppProcessServices.h"
#include "KVLogProcessServices.h"
#include "KVNetworkProcessServices.h"
#include "KVStoreProcessServices.h"

#include "AppDelegate.h"

#include "KVAccountManager.h"
#include "KVAccountServices.h"
#include "KVAccountSession.h"
#include "KVChargeLinks.h"
#include "KVPayManager.h"
#include "KVVoiceTranslateManager.h"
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
#include "KVBoundedRequest.h"
#include "KVChatListDBHelper.h"
#include "KVChatLoadManager.h"
#include "KVContactListDBHelper.h"
#include "KVMessageDBHelper.h"
#include "KVMessageReadManager.h"
#include "KVPhotoPickerThumbnails.h"
#include "QNMessageCellGestureManager.h"
#include "QNSendMessageManager.h"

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
#include <platform/ui/Keyboard.h>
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

// The conversation's links of the application object: the table helpers reach the current
// session's store.
class CurrentAccountStore final : public KVConversationStore {
public:
    std::optional<KVMessageItemList> unviewedMessages(qint32 chatId) override
    {
        return KVMessageDBHelper::selectUnViewMessageListWithChatId(chatId);
    }
    std::optional<KVMessageItemList> unsentMessages(qint32 chatId) override
    {
        return KVMessageDBHelper::selectUnSuccessMessageListWithChatId(chatId);
    }
    std::optional<KVMessageItemList> messagePage(qint32 chatId, qint64 offset) override
    {
        return KVMessageDBHelper::selectMessageListWithChatId(chatId, offset);
    }
    std::optional<KVMessageItemList> messagesAfter(qint32 chatId, qint64 msgid) override
    {
        return KVMessageDBHelper::selectMessagesBiggerThanMsgid(msgid, chatId);
    }
    KVMessageItemPtr message(const QString &guid) override { return KVMessageDBHelper::selectMessageWithGuid(guid); }
    KVMessageItemPtr newestMessage(qint32 chatId) override
    {
        return KVMessageDBHelper::selectLocalMaxMessageIdWithChatId(chatId);
    }
    bool writeOutgoing(const KVMessageItemPtr &message, const KVContactItemPtr &contact) override
    {
        return KVMessageItem::storeOutgoing(message, contact);
    }
    bool writeRecall(const KVMessageItemPtr &message) override { return KVMessageDBHelper::updateMessageRevoke(message); }
    bool deleteMessage(const QString &guid) override { return KVMessageDBHelper::deleteMessageWithGuid(guid); }
    bool writeViewed(qint32 chatId) override { return KVMessageDBHelper::updateMessagesViewedWithChatId(chatId); }
    bool writeVoiceText(const KVMessageItemPtr &message) override
    {
        return KVMessageDBHelper::updateVoiceTranslateText(message);
    }
    KVChatListItemPtr conversationRow(qint64 chatId) override
    {
        return KVChatListDBHelper::selectChatListItemWithContactId(chatId);
    }
    std::optional<QList<KVChatListItemPtr>> conversationRows() override { return KVChatListDBHelper::selectChatList(); }
    std::optional<KVChatListWindow> conversationWindow(qint64 first, qint64 count) override
    {
        return KVChatListDBHelper::selectChatListWindow(first, count);
    }
    std::optional<KVChatListItemList> conversationRowsWithKeys(const QList<KVChatListKey> &keys) override
    {
        return KVChatListDBHelper::selectChatListItemsWithKeys(keys);
    }
    bool deleteConversationRow(const KVChatListItemPtr &row) override
    {
        return KVChatListDBHelper::deleteChatListWithContact(row);
    }
    bool writeRowPinned(bool pinned, const KVChatListItemPtr &row) override
    {
        return KVChatListDBHelper::updateChatlistSort(pinned, row);
    }
    bool writeRowMarkedUnread(bool marked, const KVChatListItemPtr &row) override
    {
        return KVChatListDBHelper::updateChatlistMarkUnRead(marked, row);
    }
    bool clearAllUnread() override { return KVChatListDBHelper::updateAllChatlistUnReadCountZero(); }
    qint32 unreadCount(qint32 chatId) override { return KVChatListDBHelper::selectUnReadMessageCountWithContactId(chatId); }
    bool writeLeavingRow(KVChatUserRemindState state, bool audioChat, const KVContactItemPtr &contact,
                         const KVMessageItemPtr &message) override
    {
        return KVChatListDBHelper::exitChatCtlWithInsertOrUpdateChatlistRemindState(state, audioChat, contact, message);
    }
    KVContactItemPtr contact(qint64 groupId, qint64 contactId) override
    {
        return KVContactListDBHelper::selectContactWithGroupId(groupId, contactId);
    }
};

class AppRequests final : public KVConversationRequests {
public:
    explicit AppRequests(KVUdpNetwork &requests) : m_requests(requests) {}
    void request(const QString &method, const QJsonObject &params, Reply reply) override
    {
        m_requests.reqWithInterface(
            method, params, [reply = std::move(reply)](quint64 status, qint32, const QString &message, const QJsonValue &data) {
                reply(status, message, data);
            });
    }

private:
    KVUdpNetwork &m_requests;
};

class CurrentAccountLines final : public KVConversationLines {
public:
    explicit CurrentAccountLines(std::function<KVAccountSession &()> session) : m_session(std::move(session)) {}
    void send(const KVMessageItemPtr &message, quint64 sendType) override
    {
        m_session().sendLines().sendMessage(message, sendType);
    }
    void resend(const KVMessageItemPtr &message, quint64 sendType) override
    {
        m_session().sendLines().resendMessage(message, sendType);
    }
    void cancel(const QString &guid) override { m_session().sendLines().cancelMessageWithGuid(guid); }
    void acknowledge(qint32 chatId, qint64 upToMsgid) override
    {
        m_session().readMarks().clearChatUserReceivedMessageCountWithContactId(chatId, upToMsgid, 0);
    }

private:
    const std::function<KVAccountSession &()> m_session;
};

// The message screens' account links: each call reaches the account session current then.
class CurrentAccount final : public KVChatAccount {
public:
    explicit CurrentAccount(std::function<KVAccountSession &()> session) : m_session(std::move(session)) {}
    void markRead(const KVMessageItemPtr &message) override { m_session().readMarks().insertRecordForRead(message); }
    void clearUnread(qint32 chatId, qint64 upToMsgid, quint64 categoryType) override
    {
        m_session().readMarks().clearChatUserReceivedMessageCountWithContactId(chatId, upToMsgid, categoryType);
    }
    QNSendMessageManagerDelegate *sendDelegate() override
    {
        return m_session().sendLines().sendCommonMessageDelegate();
    }
    void setSendDelegate(QNSendMessageManagerDelegate *delegate) override
    {
        m_session().sendLines().setSendCommonMessageDelegate(delegate);
    }
    qint64 parserState() override { return m_session().parser().parserState().toLongLong(); }
    KVDocumentManager &documents() override { return KVAccountServices::of(m_session()).documents(); }

private:
    const std::function<KVAccountSession &()> m_session;
};

} // namespace

KVAccountServices::KVAccountServices(KVAccountSession &session) : m_session(session) {}

KVAccountServices::~KVAccountServices()
{
    // One at a time from the newest: a service's end may still reach an older one (and one made
    // again meanwhile goes too).
    while (!m_ends.empty()) {
        const std::function<void()> end = std::move(m_ends.back());
        m_ends.pop_back();
        end();
    }
}

template <class T>
T &KVAccountServices::made(std::unique_ptr<T> &slot)
{
    if (!slot) {
        slot = std::make_unique<T>();
        m_ends.push_back([&slot] { slot.reset(); });
    }
    return *slot;
}

KVPayManager &KVAccountServices::payManager() { return made(m_payManager); }
payment::LocalWallet &KVAccountServices::wallet() { return made(m_wallet); }
KVDocumentManager &KVAccountServices::documents() { return made(m_documents); }
KVVoiceTranslateManager &KVAccountServices::voiceToText() { return made(m_voiceToText); }
KVAccountCalls &KVAccountServices::calls() { return made(m_calls); }

KVAccountServices &KVAccountServices::of(KVAccountSession &session)
{
    if (!session.services())
        session.attachServices(std::make_unique<KVAccountServices>(session));
    return static_cast<KVAccountServices &>(*session.services());
}

KVFaceTimeManager &KVFaceTimeManager::sharedManager()
{
    static KVFaceTimeManager *manager = [] {
        KVApp &app = KVApp::shared();
        auto *m = new KVFaceTimeManager(app.services.center, [&app] { return app.callLinks(); },
                                        KVCallFlowLinks{app.screenLinks(), app.chargeLinks()});
        // The parser, a lower layer, asks the call module whether the call screen shows.
        KVMessageParserManager::shared().setCallScreenShowing([m] { return m->isFacetimeDisplaying(); });
        return m;
    }();
    return *manager;
}

// The account's services and the session's own objects are the current session's; their names
// used by the screens forward here, through the process's application object (made first, it
// hands the sessions the links they are made with).
KVAccountServices &KVAccountServices::current() { return KVApp::shared().account(); }
QNSendMessageManager &QNSendMessageManager::shared() { return KVApp::shared().session().sendLines(); }
KVMessageParserManager &KVMessageParserManager::shared() { return KVApp::shared().session().parser(); }
KVMessagePreloadManager &KVMessagePreloadManager::shared() { return KVApp::shared().session().sync(); }
KVMessageReadManager &KVMessageReadManager::shared() { return KVApp::shared().session().readMarks(); }
KVLogManager &KVLogManager::sharedLogManager() { return KVApp::shared().session().logPulls(); }
KVPayManager &KVPayManager::sharedPayManager() { return KVAccountServices::current().payManager(); }
KVVoiceTranslateManager *KVVoiceTranslateManager::sharedManager() { return &KVAccountServices::current().voiceToText(); }
KVAccountCalls &KVAccountCalls::current() { return KVAccountServices::current().calls(); }
KVAccountCalls *KVAccountCalls::currentIfMade() { return KVAccountServices::current().callsIfMade(); }

KVAppProcessServices &KVAppProcessServices::process()
{
    static KVAppProcessServices *const services = new KVAppProcessServices; // for the process, never freed
    return *services;
}

KVKeyboardManager &KVAppProcessServices::keyboardManager()
{
    return m_keyboardManager.get([] {
        return std::make_unique<KVKeyboardManager>(platform::NotificationCenter::defaultCenter(), platform::Keyboard::shared());
    });
}
KVInterfaceConfig &KVAppProcessServices::pages()
{
    return m_pages.get([] { return std::make_unique<KVInterfaceConfig>(); });
}
QNMessageCellGestureManager &KVAppProcessServices::gestures()
{
    return m_gestures.get([] { return std::make_unique<QNMessageCellGestureManager>(); });
}
KVChatLoadManager &KVAppProcessServices::voiceLoads()
{
    return m_voiceLoads.get([] { return std::make_unique<KVChatLoadManager>(platform::NotificationCenter::defaultCenter()); });
}
KVAudioPlayer &KVAppProcessServices::voicePlayer()
{
    return m_voicePlayer.get([] { return std::make_unique<KVAudioPlayer>(); });
}
QNEmojiDataManager &KVAppProcessServices::emojiData()
{
    return m_emojiData.get([] { return std::make_unique<QNEmojiDataManager>(); });
}

// The process's services of the screens' layer; their names used by the screens forward here.
KVKeyboardManager &KVKeyboardManager::sharedManager() { return KVAppProcessServices::process().keyboardManager(); }
KVInterfaceConfig &KVInterfaceConfig::shared() { return KVAppProcessServices::process().pages(); }
QNMessageCellGestureManager &QNMessageCellGestureManager::sharedManager()
{
    return KVAppProcessServices::process().gestures();
}
KVChatLoadManager &KVChatLoadManager::shared() { return KVAppProcessServices::process().voiceLoads(); }
KVChatCache &KVChatCache::shared() { return KVAppProcessServices::process().chatCache(); }
KVScreenBrightnessManager &KVScreenBrightnessManager::sharedBrightnessManager()
{
    return KVAppProcessServices::process().brightness();
}
KVAudioPlayer &KVAudioPlayer::sharedPlayer() { return KVAppProcessServices::process().voicePlayer(); }
QNFaceList &QNFaceList::shared() { return KVAppProcessServices::process().faces(); }
KVCacheManager &KVCacheManager::shared() { return KVAppProcessServices::process().animatedEmoji(); }
QNEmojiDataManager &QNEmojiDataManager::sharedEmojiManager()
{
    return KVAppProcessServices::process().emojiData();
}
QNNavigationControllerDelegate *QNNavigationControllerDelegate::defaultDelegate()
{
    return &KVAppProcessServices::process().browserTransitions();
}

KVApp &KVApp::shared()
{
    static KVApp *const app = [] {
        // The screens' layer's services are the root's own (KVAppProcessServices).
        KVAppProcessServices &owned = KVAppProcessServices::process();
        auto *const made = new KVApp(KVAppServices{platform::NotificationCenter::defaultCenter(),
                                                   platform::Application::shared(),
                                                   platform::UserDefaults::standard(),
                                                   KVLocalizedHelper::shared(),
                                                   KVAppSettings::shared(),
                                                   owned.pages(),
                                                   platform::Keyboard::shared(),
                                                   owned.keyboardManager(),
                                                   KVUdpNetwork::shared(),
                                                   KVIMClientManager::shared(),
                                                   [&owned]() -> QNMessageCellGestureManager & { return owned.gestures(); },
                                                   [&owned]() -> KVChatLoadManager & { return owned.voiceLoads(); },
                                                   &KVPhotoPickerThumbnails::shared,
                                                   &KVAccountSession::current}); // for the process, never freed
        // The process's account sessions make their parser, sync and read marks with its
        // services, from the first (made on first use) on.
        KVAccountSession::setPipelineLinks(made->pipelineLinks());
        return made;
    }();
    return *app;
}

KVAccountServices &KVApp::account() const { return KVAccountServices::of(session()); }

KVMessagePipelineLinks KVApp::pipelineLinks() const
{
    return KVMessagePipelineLinks{services.requests, services.center, services.defaults, services.application,
                                  services.strings};
}

KVScreenLinks KVApp::screenLinks() const
{
    return KVScreenLinks{services.center,   services.application, services.defaults,        services.strings,
                         services.settings, services.pages,       services.keyboardManager, services.requests,
                         services.channel,  services.session,     this};
}

KVChatLinks KVApp::chatLinks() const
{
    return KVChatLinks{conversationLinks(),
                       std::make_shared<CurrentAccount>(services.session),
                       services.center,
                       services.defaults,
                       services.application,
                       services.keyboard,
                       services.keyboardManager,
                       services.strings,
                       services.settings,
                       services.gestures(),
                       services.voiceLoads(),
                       services.thumbnails(),
                       screenLinks()};
}

KVConversationLinks KVApp::conversationLinks() const
{
    return KVConversationLinks{std::make_shared<CurrentAccountStore>(), std::make_shared<AppRequests>(services.requests),
                               std::make_shared<CurrentAccountLines>(services.session), services.center};
}

KVChargeLinks KVApp::chargeLinks() const
{
    const std::function<KVAccountSession &()> session = services.session;
    return {[session]() -> KVPayManager & { return KVAccountServices::of(session()).payManager(); }};
}

KVCallLinks KVApp::callLinks() const
{
    KVCallLinks links;
    KVUdpNetwork &requests = services.requests;
    const auto send = [&requests](bool bounded) {
        return [bounded, &requests](const QJsonObject &body, KVCallLinks::Reply reply) {
            const QString method = QString::fromLatin1(lumora::wire::method::kSendRequestVideo);
            auto done = [reply = std::move(reply)](quint64 status, qint32, const QString &msg, const QJsonValue &) {
                if (reply)
                    reply(status, msg);
            };
            if (bounded)
                KVBoundedRequest::reqWithInterface(requests, method, body, std::move(done));
            else
                requests.reqWithInterface(method, body, std::move(done));
        };
    };
    links.request = send(false);
    links.boundedRequest = send(true);
    links.center = &services.center;
    links.application = &services.application;
    links.uid = [] {
        const KVAccountPtr account = KVAccountManager::currentAccount();
        return account ? account->uid : qint64(0);
    };
    return links;
}

void KVAppComposition::makeProcessServices()
{
    static const bool made = [] {
        // For the process, never freed.
        KVLogProcessServices::install(new KVLogProcessServices);
        KVStoreProcessServices::install(new KVStoreProcessServices);
        KVNetworkProcessServices::install(new KVNetworkProcessServices);
        return true;
    }();
    Q_UNUSED(made);
}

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
        []() -> payment::LocalWallet & { return KVAccountServices::current().wallet(); });
    KVDocumentManager::setCurrentProvider([]() -> KVDocumentManager & { return KVAccountServices::current().documents(); });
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
    // The process's sessions are made with the application object's links.
    const KVApp &app = KVApp::shared();
    KVAccountManager::setParserStopHandler([] { KVMessagePipeline::accountWillExit(); });
    // Each account gets a session of its own (see KVAccountSession); the one left by the
    // previous account, or the signed-out one, ends first.
    KVAccountManager::setSessionStartHandler([app = &app](qint32 uid) {
        if (app->session().uid() != uid)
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
    if (const qint32 uid = KVAccountManager::currentUid(); uid > 0 && app.session().uid() != uid)
        KVAccountSession::replaceCurrent(uid);
}

KVScreenLinks KVAppComposition::screenLinks() { return KVApp::shared().screenLinks(); }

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
