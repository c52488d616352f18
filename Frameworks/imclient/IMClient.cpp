/*
 * Keeps one account signed in over a connection that it restores by itself, and passes pushed
 * messages and state changes to a delegate. Sign-in, sign-out and the app's events are posted to a
 * loop thread, where the phase, timers and connection are handled. A sign-in leads through
 * connecting and the Login frame to a heartbeat; a lost connection waits a growing delay and tries
 * again, while a final word from the server ends the cycle until the next login. The process-wide
 * log sink is kept here too.
 */
#include "IMClient.h"

#include "ConfigApi.h"
#include "detail/ClientConnection.h"
#include "detail/Frames.h"
#include "detail/Log.h"
#include "detail/Loop.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>
#include <mutex>

using namespace imclient::detail;

namespace {
std::mutex g_sinkMutex;
// Never destroyed, as the settings: the clients' threads log until the process ends.
std::function<void(const QString &)> &logSink()
{
    static auto *const sink = new std::function<void(const QString &)>;
    return *sink;
}
} // namespace

namespace imclient::detail {
void log(const QString &line)
{
    // Copied under the lock and called outside it, so a sink may itself log or replace the sink
    // without a deadlock. A replaced sink may still get a line already under way.
    std::function<void(const QString &)> sink;
    {
        std::lock_guard lock(g_sinkMutex);
        sink = logSink();
    }
    if (sink)
        sink(line);
}
} // namespace imclient::detail

void IMClient::setLogSink(std::function<void(const QString &)> sink)
{
    std::lock_guard lock(g_sinkMutex);
    logSink() = std::move(sink);
}

class IMClient::Impl {
public:
    // Waiting means retryTimer is running towards the next attempt; LoggingIn and LoggingOut mean
    // a request is out and replyTimer limits the wait for its answer.
    enum class Phase { Idle, Waiting, Connecting, LoggingIn, SignedIn, LoggingOut };

    explicit Impl(std::shared_ptr<imclient::testing::ClientHooks> hooks)
        : loop(QStringLiteral("imclient.im"), ClientConnection::idleTurnMs(hooks)),
          connection(loop, QStringLiteral("IMClient"),
                     {[this] { onReady(); }, [this](int ch, const QByteArray &f) { onFrame(ch, f); },
                      [this](ClientConnection::Failure f) { onFailed(f); }},
                     std::move(hooks))
    {
    }
    ~Impl()
    {
        loop.invoke([this] {
            cancelTimers();
            connection.close();
        });
        loop.stop();
    }

    void report(quint64 state)
    {
        log(QStringLiteral("IMClient: state %1").arg(state));
        // Loaded once, so a delegate cleared by another thread between test and call does not turn
        // into a null call.
        if (IMClientDelegate *d = delegate.load())
            d->onNetStat(state);
    }

    void cancel(quint64 &timer)
    {
        if (timer)
            loop.cancelTimer(timer);
        timer = 0;
    }
    void cancelTimers()
    {
        cancel(retryTimer);
        cancel(replyTimer);
        cancel(heartbeatTimer);
    }

    void login(const QString &text)
    {
        body = text.toUtf8();
        const quint64 uid = quint64(QJsonDocument::fromJson(body).object().value(QStringLiteral("uid")).toInteger());
        // The last push number belongs to one account. Signing in again as the same uid after push
        // 57 sends 57; another uid starts from 0.
        if (uid != seqUid) {
            seqUid = uid;
            lastSeq = 0;
        }
        wanted = true;
        backoffMs = ConfigApi::settings().reconnectMinMs;
        timeoutReported = false;
        // A live connection is reused: only the Login frame goes out again. Otherwise everything
        // starts over at once, even out of a back-off wait.
        if (connection.isReady() && !connection.isStale() && (phase == Phase::SignedIn || phase == Phase::LoggingIn)) {
            sendLogin();
            return;
        }
        cancelTimers();
        connection.close();
        attempt();
    }

    void attempt()
    {
        cancel(retryTimer);
        if (!wanted)
            return;
        // Set before connect(), because onReady() sends the Login frame only in this phase.
        phase = Phase::Connecting;
        report(Connecting);
        connection.connect();
    }

    void sendLogin()
    {
        const ConfigApi::Settings s = ConfigApi::settings();
        ClientMeta meta{s.uid, s.cookie, s.userAgent, s.env, s.project};
        phase = Phase::LoggingIn;
        connection.send(ControlChannel, encodeFrame(Frame::Login, body, lastSeq, meta));
        cancel(replyTimer);
        replyTimer = loop.addClockTimer(s.requestTimeoutMs, [this] {
            replyTimer = 0;
            log(QStringLiteral("IMClient: sign-in unanswered"));
            lost(TimedOut);
        });
    }

    void onReady()
    {
        if (phase == Phase::Connecting)
            sendLogin();
    }

    void lost(State state)
    {
        cancelTimers();
        connection.close();
        if (!wanted) {
            phase = Phase::Idle;
            return;
        }
        // Time-outs in a row are told once, until a sign-in succeeds or login() is called; other
        // states are told each time.
        if (state != TimedOut || !timeoutReported)
            report(state);
        if (state == TimedOut)
            timeoutReported = true;
        phase = Phase::Waiting;
        // The delay doubles up to the maximum: from 1000 ms with a maximum of 8000 the waits are
        // 1000, 2000, 4000, 8000, 8000. A successful sign-in sets it back.
        const qint64 delay = backoffMs;
        backoffMs = qMin(backoffMs * 2, ConfigApi::settings().reconnectMaxMs);
        retryTimer = loop.addTimer(delay, [this] {
            retryTimer = 0;
            attempt();
        });
    }

    // Ends for good: with wanted false no attempt follows until login(), unlike lost(), which
    // retries.
    void end(quint64 state)
    {
        wanted = false;
        cancelTimers();
        connection.close();
        phase = Phase::Idle;
        report(state);
    }

    void onFailed(ClientConnection::Failure failure)
    {
        if (phase == Phase::LoggingOut) {
            // The sign-out was not confirmed; the channel carries on as it was.
            cancel(replyTimer);
            report(SignOutFailed);
        }
        lost(failure == ClientConnection::Failure::Refused ? ServerRefused : TimedOut);
    }

    // Each timer fires once and arms the next. With a 10 s interval and a 25 s limit, silence from
    // 0 brings pings at 10 and 20, and at 30 both conditions hold and the connection is given up.
    void startHeartbeat()
    {
        cancel(heartbeatTimer);
        const ConfigApi::Settings s = ConfigApi::settings();
        heartbeatTimer = loop.addTimer(s.heartbeatIntervalMs, [this] {
            heartbeatTimer = 0;
            if (phase != Phase::SignedIn && phase != Phase::LoggingOut)
                return;
            // Silence on the platform clock, and pings that went out unanswered since: a test's
            // clock moved far while the server answers every ping is no silence.
            if (unansweredPings >= 2 && Loop::clockMs() - lastHeard > ConfigApi::settings().heartbeatTimeoutMs) {
                log(QStringLiteral("IMClient: heartbeat unanswered"));
                lost(TimedOut);
                return;
            }
            connection.send(ControlChannel, encodeFrame(Frame::Ping));
            ++unansweredPings;
            startHeartbeat();
        });
    }

    void onFrame(int channel, const QByteArray &plain)
    {
        // Any frame that arrives proves the server alive, so Pong needs no case of its own below.
        lastHeard = Loop::clockMs();
        unansweredPings = 0;
        FrameReader reader(plain);
        if (channel == PushChannel && reader.type() == Frame::Push) {
            quint64 seq = 0;
            QByteArray text;
            if (!reader.read(seq, text))
                return;
            // A push sent again is not delivered twice: after 57, another 57 is skipped. It is
            // still acknowledged below, so the server learns that it arrived.
            if (seq > lastSeq) {
                lastSeq = seq;
                if (IMClientDelegate *d = delegate.load())
                    d->onMessage(QString::fromUtf8(text));
            }
            connection.send(PushChannel, encodeFrame(Frame::PushAck, seq));
            return;
        }
        if (channel != ControlChannel)
            return;
        switch (reader.type()) {
        case Frame::LoginResult: {
            quint32 state = 0;
            QString message;
            if (!reader.read(state, message) || phase != Phase::LoggingIn)
                return;
            cancel(replyTimer);
            if (state == SignedIn) {
                phase = Phase::SignedIn;
                backoffMs = ConfigApi::settings().reconnectMinMs;
                timeoutReported = false;
                report(SignedIn);
                startHeartbeat();
            } else {
                end(state);
            }
            return;
        }
        case Frame::LogoutResult: {
            bool ok = false;
            if (!reader.read(ok) || phase != Phase::LoggingOut)
                return;
            cancel(replyTimer);
            if (ok) {
                end(SignedOut);
            } else {
                phase = Phase::SignedIn;
                report(SignOutFailed);
            }
            return;
        }
        case Frame::State: {
            quint32 state = 0;
            if (reader.read(state))
                end(state);
            return;
        }
        case Frame::OtherLogin: {
            QByteArray text;
            if (!reader.read(text))
                return;
            // As end(), but told through onOtherLogin() and not as a state. No retry follows, so
            // this device does not sign itself back in over the other.
            wanted = false;
            cancelTimers();
            connection.close();
            phase = Phase::Idle;
            log(QStringLiteral("IMClient: signed in on another device"));
            if (IMClientDelegate *d = delegate.load())
                d->onOtherLogin(QString::fromUtf8(text));
            return;
        }
        default:
            return;
        }
    }

    // Only a signed-in client with a ready connection asks the server. When idle it is signed out
    // already; in any other case the call reports SignOutFailed and changes nothing.
    void logout()
    {
        if (phase == Phase::SignedIn && connection.isReady()) {
            phase = Phase::LoggingOut;
            connection.send(ControlChannel, encodeFrame(Frame::Logout));
            replyTimer = loop.addClockTimer(ConfigApi::settings().requestTimeoutMs, [this] {
                replyTimer = 0;
                if (phase == Phase::LoggingOut) {
                    // Without an answer the session is kept: wanted is still true and the
                    // heartbeat went on meanwhile.
                    phase = Phase::SignedIn;
                    report(SignOutFailed);
                }
            });
            return;
        }
        if (phase == Phase::Idle) {
            report(SignedOut);
            return;
        }
        report(SignOutFailed);
    }

    // Run when the network changes or the app comes to the front. A back-off wait is cut short;
    // while signed in, a stale connection is given up and any other gets a ping at once. Other
    // phases are left to run.
    void check()
    {
        if (phase == Phase::Waiting) {
            attempt();
        } else if (phase == Phase::SignedIn) {
            if (connection.isStale())
                lost(TimedOut);
            else
                connection.send(ControlChannel, encodeFrame(Frame::Ping));
        }
    }

    Loop loop;
    ClientConnection connection;
    std::atomic<IMClientDelegate *> delegate{nullptr};
    Phase phase = Phase::Idle;
    bool wanted = false;
    bool timeoutReported = false;
    QByteArray body;
    quint64 seqUid = 0;
    quint64 lastSeq = 0;
    qint64 backoffMs = 1000;
    qint64 lastHeard = 0; // Loop::clockMs()
    int unansweredPings = 0; // pings sent since anything was heard
    quint64 retryTimer = 0;
    quint64 replyTimer = 0;
    quint64 heartbeatTimer = 0;
};

IMClient::IMClient(std::shared_ptr<imclient::testing::ClientHooks> hooks) : d(std::make_unique<Impl>(std::move(hooks))) {}
IMClient::~IMClient() = default;

void IMClient::setDelegate(IMClientDelegate *delegate) { d->delegate = delegate; }

void IMClient::login(const QString &body)
{
    d->loop.post([impl = d.get(), body] { impl->login(body); });
}

void IMClient::logout()
{
    d->loop.post([impl = d.get()] { impl->logout(); });
}

void IMClient::networkChange()
{
    d->loop.post([impl = d.get()] { impl->check(); });
}

void IMClient::enterBackground()
{
    // Only logged: the connection and heartbeat go on in the background.
    d->loop.post([] { log(QStringLiteral("IMClient: app in background")); });
}

void IMClient::enterForeground()
{
    d->loop.post([impl = d.get()] { impl->check(); });
}
