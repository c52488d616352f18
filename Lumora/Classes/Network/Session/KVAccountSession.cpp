#include "KVAccountSession.h"

#include "KVAccountManager.h"
#include "KVDatabaseManager.h"
#include "KVIMClientManager.h"
#include "KVLogManager.h"
#include "KVLoginHelper.h"
#include "KVMessageParserManager.h"
#include "KVMessagePreloadManager.h"
#include "KVMessageDBHelper.h"
#include "KVMessageReadManager.h"
#include "KVUdpConfig.h"
#include "KVUserStore.h"
#include "QNSendMessageManager.h"

#include <platform/DispatchQueue.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <shared_mutex>

namespace {

std::atomic<KVAccountSession *> g_current{nullptr};
std::mutex g_makeMutex;
// Held shared while a pushed text is handed to the current parser, and alone while the current
// session is swapped for the next.
std::shared_mutex g_handOverMutex;

// The links new sessions are made with (setPipelineLinks); guarded by g_makeMutex.
std::optional<KVMessagePipelineLinks> &pipelineLinks()
{
    static std::optional<KVMessagePipelineLinks> links;
    return links;
}

// The installed links, with g_makeMutex held. Without them no session can be made: a process
// (or a test) that makes one before handing them over is stopped with the reason.
KVMessagePipelineLinks installedPipelineLinks()
{
    const std::optional<KVMessagePipelineLinks> &links = pipelineLinks();
    if (!links)
        qFatal("KVAccountSession: a session is asked for before its pipeline links were handed over "
               "(KVAccountSession::setPipelineLinks: the composition root's application object, or a test's fixture)");
    return *links;
}

std::function<void(qint32)> &didEndHandler()
{
    static std::function<void(qint32)> handler; // main thread
    return handler;
}

std::function<void(std::function<void()>)> &channelStartScheduler()
{
    static std::function<void(std::function<void()>)> scheduler; // main thread
    return scheduler;
}

} // namespace

KVAccountSession::KVAccountSession(qint32 uid, const KVMessagePipelineLinks &links, std::shared_ptr<KVUserStore> store)
    : m_uid(uid),
      m_store(store ? std::move(store) : std::make_shared<KVUserStore>(uid)),
      m_logPulls(new KVLogManager),
      m_readMarks(new KVMessageReadManager(links)),
      m_parser(new KVMessageParserManager(links)),
      m_sync(new KVMessagePreloadManager(*m_parser, links)),
      m_sendLines(new QNSendMessageManager(links))
{
    m_store->setReplacedHandler([this](qint32 openedUid) { storeWasEmptied(openedUid); });
}

KVAccountSession::~KVAccountSession()
{
    endServices();
    // No replaced-file handler runs into the objects below once they go.
    m_store->end();
}

KVAccountSession::Services *KVAccountSession::services() const
{
    Q_ASSERT(platform::isMainThread());
    return m_services;
}

void KVAccountSession::attachServices(std::unique_ptr<Services> services)
{
    Q_ASSERT(platform::isMainThread());
    Q_ASSERT(!m_services);
    m_services = services.release();
}

void KVAccountSession::endServices()
{
    // Deleted while still attached: a service's end may still reach the ones older than it.
    delete m_services;
    m_services = nullptr;
}

void KVAccountSession::storeWasEmptied(qint32 uid)
{
    // The store waits for this call before it closes, and the session's objects outlive the
    // store's end. While the session ends its sync is not started again: only the version its
    // runs start from is forgotten, so the account's next session pulls everything.
    if (m_ending.load(std::memory_order_acquire))
        KVMessagePreloadManager::forgetSyncedVersion(uid);
    else
        m_sync->refillEmptiedStore(uid);
}

void KVAccountSession::setChannelStartScheduler(std::function<void(std::function<void()>)> scheduler)
{
    channelStartScheduler() = std::move(scheduler);
}

void KVAccountSession::start()
{
    if (m_uid == 0)
        return;
    std::function<void()> signIn = [this, life = m_life.watch()] {
        if (!life.expired())
            signInChannel();
    };
    if (const auto &scheduler = channelStartScheduler())
        scheduler(std::move(signIn));
    else
        platform::mainQueue().async(std::move(signIn));
}

void KVAccountSession::signInChannel()
{
    Q_ASSERT(platform::isMainThread());
    if (m_channelSignedIn || m_ending.load() || m_uid == 0)
        return;
    const KVAccountPtr account = KVAccountManager::currentAccount();
    if (!account || account->uid != m_uid)
        return;
    KVIMClientManager &channel = KVIMClientManager::shared();
    // Before the app set its channels up nobody would hear the channel's reports: the sign-in
    // waits for the ask that follows the set-up.
    if (!channel.callbackDelegate())
        return;
    m_channelSignedIn = true;
    if (channel.signedInUid() != m_uid) {
        // Texts still waiting in the parser predate this sign-in; they must not be stored under
        // the account signing in now.
        m_parser->updateParserState(0);
        KVMessageDBHelper::updateSendingMessageFail();
        channel.loginWithUid(account->uid, account->sessionId);
    }
    // The read receipts this account's store still keeps (a report that failed, or the end of
    // an earlier session or run before it was sent) go out under its session, which the
    // request channel now carries.
    m_readMarks->reReqForFailReadMessage();
}

void KVAccountSession::wind()
{
    m_ending.store(true, std::memory_order_release);
    // The layers above go first: what they still send or store belongs to this account.
    endServices();
    // The order of a sign-out: no sync run and no parsing stores more of this account, its
    // unsent messages are marked failed while its store is open, its read marks are written.
    m_sync->stopSync();
    m_parser->updateParserState(0);
    m_sendLines->failAllSendMessage();
    m_readMarks->keepUnsentReads();
    m_logPulls->reset();
    // What the queues hold was taken for this account and may still use its objects.
    m_parser->parserQueue().sync([] {});
    m_sync->pageQueue().sync([] {});
    KVMessageReadManager::waitForRetries();
    QNSendMessageManager::waitForPreparations();
    if (m_uid != 0) {
        // The channels forget the account. The messaging channel is still signed in when the
        // account ended for a request refused with the ended session: it signs out now, rather
        // than at the next account's sign-in. A forced sign-out that ends the account while the
        // user's own sign-out is on its way leaves that sign-out's report nothing to end.
        KVIMClientManager::shared().accountEnded();
        KVUdpConfig::setupUid(0);
        KVUdpConfig::setupCookie(QString());
        KVLoginHelper::clearUseragentCache();
    }
}

void KVAccountSession::setPipelineLinks(const KVMessagePipelineLinks &links)
{
    Q_ASSERT(platform::isMainThread());
    std::lock_guard lock(g_makeMutex);
    // Replaced whole: the links hold references.
    pipelineLinks().reset();
    pipelineLinks().emplace(links);
}

KVAccountSession &KVAccountSession::current()
{
    if (KVAccountSession *session = g_current.load(std::memory_order_acquire))
        return *session;
    std::lock_guard lock(g_makeMutex);
    if (!g_current.load()) {
        // The store the database manager served until now becomes this session's.
        auto *first = new KVAccountSession(0, installedPipelineLinks(), KVDatabaseManager::currentUserStore());
        g_current.store(first, std::memory_order_release); // replaced, never freed at exit
    }
    return *g_current.load();
}

void KVAccountSession::replaceCurrent(qint32 uid)
{
    Q_ASSERT(platform::isMainThread());
    // Without links the process stops here, before the old session ends.
    const KVMessagePipelineLinks links = [] {
        std::lock_guard lock(g_makeMutex);
        return installedPipelineLinks();
    }();
    KVAccountSession *old = g_current.load();
    const qint32 endedUid = old ? old->uid() : 0;
    if (old) {
        old->wind();
        // Closed with the session's work done; a thread that reaches it from now on finds no
        // connection, and the session after it does not reopen the ended account's file.
        old->m_store->end();
    }
    auto *fresh = new KVAccountSession(uid, links, std::make_shared<KVUserStore>(uid, endedUid));
    {
        std::unique_lock lock(g_handOverMutex);
        std::lock_guard make(g_makeMutex);
        KVDatabaseManager::setCurrentUserStore(fresh->m_store);
        g_current.store(fresh, std::memory_order_release);
    }
    if (old) {
        delete old;
        if (const auto handler = didEndHandler())
            handler(endedUid);
    }
    fresh->start();
}

void KVAccountSession::withCurrent(const std::function<void(KVAccountSession &)> &work)
{
    std::shared_lock lock(g_handOverMutex);
    work(current());
}

void KVAccountSession::receiveOnlineMessage(const QString &text)
{
    withCurrent([&](KVAccountSession &session) { session.parser().receivedOnlineMessage(text); });
}

void KVAccountSession::setDidEndHandler(std::function<void(qint32 uid)> handler) { didEndHandler() = std::move(handler); }
