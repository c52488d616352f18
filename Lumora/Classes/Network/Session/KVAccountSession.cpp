#include "KVAccountSession.h"

#include "KVIMClientManager.h"
#include "KVLogManager.h"
#include "KVLoginHelper.h"
#include "KVMessageParserManager.h"
#include "KVMessagePreloadManager.h"
#include "KVMessageReadManager.h"
#include "KVUdpConfig.h"
#include "QNSendMessageManager.h"

#include <platform/DispatchQueue.h>

#include <atomic>
#include <mutex>
#include <shared_mutex>

namespace {

std::atomic<KVAccountSession *> g_current{nullptr};
std::mutex g_makeMutex;
// Held shared while a pushed text is handed to the current parser, and alone while the current
// session is swapped for the next.
std::shared_mutex g_handOverMutex;

std::function<void(qint32)> &didEndHandler()
{
    static std::function<void(qint32)> handler; // main thread
    return handler;
}

} // namespace

KVAccountSession::KVAccountSession(qint32 uid)
    : m_uid(uid),
      m_logPulls(new KVLogManager),
      m_readMarks(new KVMessageReadManager),
      m_parser(new KVMessageParserManager),
      m_sync(new KVMessagePreloadManager),
      m_sendLines(new QNSendMessageManager)
{
}

KVAccountSession::~KVAccountSession() = default;

void KVAccountSession::wind()
{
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
        // than at the next account's sign-in.
        if (KVIMClientManager::shared().wantsSignedIn())
            KVIMClientManager::shared().logoutAfterAccountEnded();
        KVUdpConfig::setupUid(0);
        KVUdpConfig::setupCookie(QString());
        KVLoginHelper::clearUseragentCache();
    }
}

KVAccountSession &KVAccountSession::current()
{
    if (KVAccountSession *session = g_current.load(std::memory_order_acquire))
        return *session;
    std::lock_guard lock(g_makeMutex);
    if (!g_current.load())
        g_current.store(new KVAccountSession(0), std::memory_order_release); // replaced, never freed at exit
    return *g_current.load();
}

void KVAccountSession::replaceCurrent(qint32 uid)
{
    Q_ASSERT(platform::isMainThread());
    KVAccountSession *old = g_current.load();
    if (old)
        old->wind();
    auto *fresh = new KVAccountSession(uid);
    {
        std::unique_lock lock(g_handOverMutex);
        std::lock_guard make(g_makeMutex);
        g_current.store(fresh, std::memory_order_release);
    }
    if (!old)
        return;
    const qint32 endedUid = old->uid();
    delete old;
    if (const auto handler = didEndHandler())
        handler(endedUid);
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
