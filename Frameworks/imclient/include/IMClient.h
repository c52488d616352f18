#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace imclient::testing {
class ClientHooks; // TestHooks.h
}

// What the messaging channel reports, on the framework's thread.
class IMClientDelegate {
public:
    virtual ~IMClientDelegate() = default;
    virtual void onNetStat(quint64 state) = 0;           // IMClient::State
    virtual void onMessage(const QString &text) = 0;     // one pushed text, once, in order
    virtual void onOtherLogin(const QString &text) = 0;  // the same user signed in on another device
    virtual void onResponce(quint64, quint64, const QString &) {}
};

// The messaging channel: signs in with a JSON body, keeps the connection with heartbeats,
// reconnects with back-off, and delivers pushed texts exactly once and in order across loss
// and reconnects (each push carries a sequence number; the client acknowledges it and tells
// the server the last one it has at every sign-in).
class IMClient {
public:
    enum State : quint64 {
        SignedIn = 0,      // the server accepted the sign-in
        TimedOut = 1,      // connection lost or sign-in unanswered: reconnecting with back-off
        ForcedOut = 2,     // the server ended the session (kicked, or the session is not valid)
        SignedOut = 3,     // sign-out confirmed
        Connecting = 4,    // a connection attempt starts
        ServerRefused = 5, // the server could not prove its key; retried with back-off
        AppTooOld = 6,     // the server refuses this app version
        SignOutFailed = 7, // sign-out not confirmed; the channel stays as it was
    };

    // hooks: a test's, changing what this client sends (TestHooks.h); none in the app.
    explicit IMClient(std::shared_ptr<imclient::testing::ClientHooks> hooks = {});
    ~IMClient();
    IMClient(const IMClient &) = delete;
    IMClient &operator=(const IMClient &) = delete;

    void setDelegate(IMClientDelegate *delegate);
    // Receives every log line of the framework (all clients), on the thread where it arises.
    static void setLogSink(std::function<void(const QString &)> sink);

    void login(const QString &body);
    void logout();
    void networkChange();   // check the connection now; reconnect at once when waiting
    void enterBackground();
    void enterForeground(); // like networkChange

    class Impl;

private:
    std::unique_ptr<Impl> d;
};
