#pragma once

#include "KVAccountSession.h"

#include <functional>
#include <memory>
#include <vector>

class KVAccountCalls;
class KVDocumentManager;
class KVPayManager;
class KVVoiceTranslateManager;
namespace payment {
class LocalWallet;
} // namespace payment

// The signed-in account's services of the screens' layer and the libraries below it, beside its
// session (which holds the store, the send lines, the parser, the sync and the read marks): the
// pay manager (the order waiting, the pending confirmation), the wallet in use (its sheet and
// payments), the document manager (copies under way, the document shown), the voice-to-text
// queue and the account's calls. Each is made on first use and all go with the session, newest
// first, before the session's own work stops. The composition root attaches one to each session
// (of()); the services' shared() names reach the current session's. Main thread.
class KVAccountServices final : public KVAccountSession::Services {
public:
    explicit KVAccountServices(KVAccountSession &session);
    ~KVAccountServices() override;
    KVAccountServices(const KVAccountServices &) = delete;
    KVAccountServices &operator=(const KVAccountServices &) = delete;

    // The session's services, attached on first use. Main thread.
    static KVAccountServices &of(KVAccountSession &session);
    // The current session's (the composition root's answer). Main thread.
    static KVAccountServices &current();

    KVAccountSession &session() const { return m_session; }

    // Each made on first use (bodies in the composition root).
    KVPayManager &payManager();
    payment::LocalWallet &wallet();
    KVDocumentManager &documents();
    KVVoiceTranslateManager &voiceToText();
    KVAccountCalls &calls();

    // Each service if made already, else null (asking does not make it).
    KVPayManager *payManagerIfMade() const { return m_payManager.get(); }
    payment::LocalWallet *walletIfMade() const { return m_wallet.get(); }
    KVDocumentManager *documentsIfMade() const { return m_documents.get(); }
    KVVoiceTranslateManager *voiceToTextIfMade() const { return m_voiceToText.get(); }
    KVAccountCalls *callsIfMade() const { return m_calls.get(); }

private:
    template <class T>
    T &made(std::unique_ptr<T> &slot);

    KVAccountSession &m_session;
    std::unique_ptr<KVPayManager> m_payManager;
    std::unique_ptr<payment::LocalWallet> m_wallet;
    std::unique_ptr<KVDocumentManager> m_documents;
    std::unique_ptr<KVVoiceTranslateManager> m_voiceToText;
    std::unique_ptr<KVAccountCalls> m_calls;
    // How each made service goes, in the order they were made (destroyed from the end).
    std::vector<std::function<void()>> m_ends;
};
