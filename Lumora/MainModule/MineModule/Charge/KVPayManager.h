#pragma once

#include <QList>
#include <QUrl>

// The payment manager. Until it is built on the payment SDK, it only keeps
// the result URLs the app delegate hands back from the payment app; no payment can be pending
// yet, so nothing else follows. Main thread.
class KVPayManager {
public:
    static KVPayManager &sharedPayManager();

    // The payment app returned through the app's payment scheme (host "safepay"): the SDK
    // processes the result URL for the order payment and for the authorisation.
    void processPaymentResultURL(const QUrl &url);

    // The result URLs handed over so far (kept until the payment SDK reads them).
    QList<QUrl> handedBackURLs() const { return m_handedBack; }
    void reset() { m_handedBack.clear(); }

private:
    KVPayManager() = default;
    QList<QUrl> m_handedBack;
};
