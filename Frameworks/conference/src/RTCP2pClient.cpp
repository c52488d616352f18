/*
 * Runs one call between two peers: a UDP handshake with the room service, a sealed control link to
 * it, and a sealed media link to the peer, either direct or relayed by the service. Most calls
 * from the app are posted to the framework's queue, where Impl keeps the call's phase. A ticker
 * there drives resends, time-outs, probes and the media engine, and arriving datagrams are brought
 * to the same queue and split into control and media. Delegate calls go out through deliver, which
 * close() shuts off. Whichever way a call ends, teardown is the last step.
 */
#include <RTCP2pClient.h>

#include "../media/MediaEngine.h"
#include "../media/OpusMediaEngine.h"
#include "DeviceAudio.h"
#include "Framework.h"
#include "Wire.h"

#include <ConferenceTestHooks.h>
#include <RTCEAGLVideoView.h>
#include <RTCVideoSink.h>
#include <RTCSettings.h>

#include <LinkCrypto.h>

#include <platform/AudioIO.h>
#include <platform/Clock.h>
#include <platform/DispatchQueue.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QtEndian>

#include <atomic>
#include <limits>
#include <map>
#include <utility>
#include <mutex>

using namespace conference;
using namespace conference::detail;

namespace {
// The waits below are checked from tick, so they can run over by about this much.
constexpr qint64 kLinkTickMs = 10;
constexpr qint64 kHandshakeResendMs = 250;
constexpr qint64 kResendMs = 200;
constexpr qint64 kProbeMs = 200;
constexpr qint64 kDirectProbeMs = 1000;
constexpr qint64 kDirectSilenceMs = 5000;
constexpr qint64 kByeGraceMs = 2000;

// The media packets' plain text begins with one of these.
enum MediaType : quint8 { Probe = 1, ProbeAck = 2, AudioData = 3, VideoData = 4, Report = 5 };
// The value also travels as the second byte of a probe and comes back in its ack, which tells the
// sender which way the probe went out.
enum Path : quint8 { Direct = 0, Relayed = 1 };
} // namespace

// Queued work holds a strong reference, so this object can outlive the RTCP2pClient that made it.
// The socket, the ticker and the engine hold weak ones, because they are members and strong
// references would form a cycle.
class RTCP2pClient::Impl : public std::enable_shared_from_this<RTCP2pClient::Impl> {
public:
    // A call that succeeds moves from Idle through Handshake, Joining (join sent), Waiting
    // (admitted, no peer yet) and Linking (peer known, probing) to Up. Closing follows our own
    // hang-up while the bye is being resent. Ended is final: start accepts Idle alone, so another
    // call needs a new client.
    enum class Phase { Idle, Handshake, Joining, Waiting, Linking, Up, Closing, Ended };

    // A reliable control message not yet acknowledged. The plain text is kept rather than the
    // packet, since a resend seals it afresh.
    struct Pending {
        QByteArray plain;
        qint64 sentMs = 0;
    };

    // ---- any thread ----
    std::recursive_mutex delegateMutex; // held while a delegate call runs
    RTCP2pClientDelegate *delegate = nullptr;
    bool closed = false;                // under delegateMutex: no delegate call starts
    // What the app last asked for, set on its own thread at once; it does not say whether pictures
    // are going out.
    std::atomic<bool> sendingVideo{false};
    mutable std::mutex statsMutex;
    RTCP2pClient::Stats counters;
    // A view or a sink, as the main thread sets it; the framework thread only hands frames over
    // to be shown there (their pointers are never read off the main thread, where they go away).
    struct ViewSlot {
        QPointer<RTCEAGLVideoView> view; // main thread
        QPointer<RTCVideoSink> sink;     // main thread
        std::atomic<bool> set{false};    // any thread: whether a frame is worth handing over
    };
    // Runs on the framework's thread but leaves the view and sink pointers to the queued lambda on
    // the main thread. The lambda holds the slot, which therefore outlives the client if need be,
    // and a widget destroyed in the meantime reads as null. The early check of the flag saves
    // queueing frames that nobody shows.
    static void showOnMain(const std::shared_ptr<ViewSlot> &slot, const QImage &frame)
    {
        QCoreApplication *app = QCoreApplication::instance();
        if (!app || !slot->set.load())
            return;
        QMetaObject::invokeMethod(app, [slot, frame] {
            if (slot->view)
                slot->view->setFrame(frame);
            else if (slot->sink)
                slot->sink->setFrame(frame);
        }, Qt::QueuedConnection);
    }
    const std::shared_ptr<ViewSlot> renderer = std::make_shared<ViewSlot>();

    // Runs the work on the framework's thread with this client kept alive.
    void post(std::function<void(Impl &)> work)
    {
        frameworkQueue().async([self = shared_from_this(), work = std::move(work)] { work(*self); });
    }

    // The lock is held during the call, so close() or setDelegate() on another thread waits for it
    // to finish. It is recursive, so a delegate may use both from within its own call.
    void deliver(const std::function<void(RTCP2pClientDelegate &)> &call)
    {
        std::lock_guard lock(delegateMutex);
        if (!closed && delegate)
            call(*delegate);
    }

    // A test's, set as the client is made (null in the app); read on the framework's thread.
    std::shared_ptr<conference::testing::CallHooks> hooks;

    // ---- the framework's thread from here on ----
    RTCSettings::Values settings = RTCSettings::values();
    Phase phase = Phase::Idle;
    QString serviceText;
    std::optional<ServiceAddress> service;
    qint64 uid = 0;
    quint32 room = 0;
    UdpSocket socket;
    platform::Cancelable ticker;
    linkcrypto::KeyPair ephemeral;
    QByteArray cookieNonce;
    // Empty until the service has answered the first request; that decides which handshake packet
    // handshakeStep sends.
    QByteArray cookie;
    ControlCipher cipher;
    // Negative means send at the next step without waiting.
    qint64 lastHandshakeSendMs = -1;
    qint64 joinStartedMs = 0;
    qint64 linkStartedMs = 0;
    qint64 lastHeardServiceMs = 0;
    qint64 lastKeepaliveMs = 0;
    // Starts at 1 because an id of 0 marks a message that wants no ack.
    quint32 nextId = 1;
    std::map<quint32, Pending> pending;
    std::vector<Control> waiting; // for the admission: numbered and sent once admitted
    InOrder inOrder;
    bool admitted = false;
    qint64 closingSinceMs = 0;

    // The call's media link.
    int slot = -1;
    // Stays -1 until PeerIn, and media packets are dropped until then.
    int peerSlot = -1;
    qint64 peerUid = 0;
    QByteArray mediaKey;
    bool video = false;
    Endpoint peerDirect;
    // Numbers the packets of both paths, probes and reports included, so no number is used twice
    // with the call's media key.
    quint64 txSeq = 0;
    ReplayWindow rxWindow;
    bool directUp = false;
    bool relayUp = false;
    qint64 lastDirectHeardMs = 0;
    qint64 lastProbeMs = -1;
    qint64 lastDirectProbeMs = -1;
    quint64 probeNonce = 0;
    bool chatStarted = false;
    // Cleared when the peer stops its video, so onFirstFrame comes again when pictures return.
    bool peerVideoFramed = false;

    // Reports.
    quint32 txMediaSeq = 0;
    qint64 lastReportMs = 0;
    quint32 rxHighest = 0;
    quint32 rxHighestAtReport = 0;
    quint32 rxCount = 0;
    quint32 rxLate = 0;
    // The smallest difference seen between our clock on arrival and the peer's on sending.
    // Lateness is measured from it, so the two clocks need not agree.
    qint64 rxBaseDelay = std::numeric_limits<qint64>::max();
    // Our sending direction, judged from the peer's reports; peerPoor is the other direction,
    // judged from what arrives here.
    bool ownPoor = false;
    bool peerPoor = false;
    quint64 netStat = 0;

    // Media.
    std::unique_ptr<MediaEngine> engine;
    bool wantAudio = false;
    bool wantVideo = false;
    bool backCamera = false;
    double beauty = 0;
    const std::shared_ptr<ViewSlot> preview = std::make_shared<ViewSlot>();
    bool capturing = false;
    std::shared_ptr<Impl> keepAlive; // while a bye is still being resent after close
    // Set on a link that asks the media question instead of joining.
    std::function<void(qint64, qint64, const QString &)> mediaQuestion;
    QString sessionId;

    void count(const std::function<void(RTCP2pClient::Stats &)> &f)
    {
        std::lock_guard lock(statsMutex);
        f(counters);
    }

    // Works once, from Idle. An unreadable service string or a socket that will not open ends the
    // join at once with code 1, before an engine or ticker exists.
    void start(qint64 ownUid, quint32 roomId)
    {
        if (phase != Phase::Idle)
            return;
        uid = ownUid;
        room = roomId;
        const qint64 now = platform::Clock::nowMs();
        joinStartedMs = now;
        service = ServiceAddress::parse(serviceText);
        // A media question is proved by the session id instead, so it may do without a ticket.
        if (!service || (service->ticket.isEmpty() && !mediaQuestion)) {
            log(QStringLiteral("join of room %1: the service string is unreadable").arg(room));
            fail(1);
            return;
        }
        std::weak_ptr<Impl> weak = shared_from_this();
        if (!socket.open(
                Endpoint{0, 0},
                [weak](std::vector<Datagram> &&batch) {
                    // Moves the batch to the framework's queue, where the rest of the state may be
                    // touched; if the client has gone by then, the batch is dropped.
                    frameworkQueue().async([weak, batch = std::move(batch)]() mutable {
                        if (auto self = weak.lock())
                            self->receive(std::move(batch));
                    });
                },
                [](Deadline deadline) { return queueRanBefore(frameworkQueue(), deadline); })) {
            log(QStringLiteral("join of room %1: no UDP socket").arg(room));
            fail(1);
            return;
        }
        // A media question opens no microphone, loudspeaker or camera.
        if (!mediaQuestion)
            makeEngine();
        phase = Phase::Handshake;
        ephemeral = linkcrypto::KeyPair::generate();
        cookieNonce = randomBytes(8);
        ticker = frameworkQueue().every(kLinkTickMs / 1000.0, [weak] {
            if (auto self = weak.lock())
                self->tick();
        });
        if (!mediaQuestion)
            log(QStringLiteral("joining room %1 as uid %2 via %3").arg(room).arg(uid).arg(service->endpoint.toString()));
        // Sends the first handshake packet now rather than one tick later.
        tick();
    }

    void makeEngine()
    {
        if (engine)
            return;
        if (settings.mediaEngineFactory) {
            engine = settings.mediaEngineFactory();
        } else {
            // The devices start here, at the call's join: a launch, or a process that never
            // calls, opens none of them (and the engine maps libopus only at its first tick).
            const RTCSettings::CallDevices devices = settings.callDevicesFactory ? settings.callDevicesFactory() : makeDeviceAudio();
            MediaSettings media;
            media.jitter.targetMs = settings.jitterTargetMs;
            media.jitter.minMs = settings.jitterMinMs;
            media.jitter.maxMs = settings.jitterMaxMs;
            engine = std::make_unique<OpusMediaEngine>(media, devices.microphone, devices.speaker, devices.camera);
        }
        // A factory may return null; the call then runs without media, which is why the other uses
        // of the engine check it first.
        if (!engine)
            return;
        std::weak_ptr<Impl> weak = shared_from_this();
        engine->setPeerFrameHandler([weak](const QImage &frame) {
            if (auto self = weak.lock())
                self->onPeerFrame(frame);
        });
        // The app may have set these before joining, when there was no engine to tell; the
        // remembered values are applied here.
        engine->useBackCamera(backCamera);
        engine->setBeautyLevel(beauty);
        engine->setSendAudio(wantAudio);
        engine->setSendVideo(wantVideo);
        applyCapture();
    }

    void applyCapture()
    {
        if (!engine)
            return;
        if (!capturing) {
            engine->setLocalFrameHandler(nullptr);
            return;
        }
        // Captures the slot and not this, so the handler does not keep the client alive.
        engine->setLocalFrameHandler([slot = preview](const QImage &frame) { showOnMain(slot, frame); });
    }

    void onPeerFrame(const QImage &frame)
    {
        // Pictures are let through while the link is up and at no other time, so onFirstFrame
        // cannot come before onJoin(0).
        if (phase != Phase::Up)
            return;
        if (!peerVideoFramed) {
            peerVideoFramed = true;
            deliver([](RTCP2pClientDelegate &d) { d.onFirstFrame(); });
        }
        showOnMain(renderer, frame);
    }

    // ---- control link ----

    void sendControl(Control c, bool reliable, bool afterAdmission = true)
    {
        // The id stays 0, so the message is sent once and neither acknowledged nor resent. Without
        // a cipher it is dropped.
        if (!reliable) {
            if (cipher.isValid())
                socket.send(service->endpoint, cipher.seal(c.encode()));
            return;
        }
        // Held back without an id, so that numbers follow the order of sending. Join and
        // CheckMedia pass false here: they are what gets the link its answer, and would otherwise
        // wait for themselves.
        if (afterAdmission && !admitted) {
            waiting.push_back(std::move(c));
            return;
        }
        // The id has to be set before encoding, since the encoded bytes are what gets resent and
        // what the ack refers to.
        c.id = nextId++;
        Pending p{c.encode(), platform::Clock::nowMs()};
        socket.send(service->endpoint, cipher.seal(p.plain));
        pending.emplace(c.id, std::move(p));
    }

    void receive(std::vector<Datagram> &&batch)
    {
        if (phase == Phase::Idle || phase == Phase::Ended)
            return;
        const qint64 now = platform::Clock::nowMs();
        for (const Datagram &d : batch) {
            if (d.bytes.isEmpty())
                continue;
            const quint8 kind = quint8(d.bytes[0]);
            // Media is taken from whatever address it comes, because the peer may send directly;
            // onMedia tells real packets by their seal. What follows is accepted from the
            // service's address alone.
            if (kind == kMedia) {
                onMedia(d, now);
                continue;
            }
            if (d.from != service->endpoint)
                continue;
            // The reply must carry the nonce we sent, so an answer to some other request is
            // ignored.
            if (kind == kCookieReply && phase == Phase::Handshake && d.bytes.size() == 1 + 8 + kCookieBytes
                && d.bytes.mid(1, 8) == cookieNonce) {
                if (cookie.isEmpty()) {
                    cookie = d.bytes.mid(9);
                    // Lets the step below send the hello at once instead of waiting out the rest
                    // of the 250 ms.
                    lastHandshakeSendMs = -1;
                    handshakeStep(now);
                }
            } else if (kind == kWelcome && phase == Phase::Handshake && !cookie.isEmpty() && d.bytes.size() > 33) {
                onWelcome(d.bytes, now);
            } else if (kind == kSealed && cipher.isValid()) {
                // A packet that does not open or decode is ignored and does not count as a sign of
                // life from the service.
                const auto plain = cipher.open(d.bytes);
                const auto c = plain ? Control::decode(*plain) : std::nullopt;
                if (c) {
                    lastHeardServiceMs = now;
                    onControl(*c, now);
                }
            }
            // A message may have ended the call, and the rest of the batch must not act on state
            // that has been torn down.
            if (phase == Phase::Ended)
                return;
        }
    }

    // Sends the packet the handshake now needs and, called from each tick, repeats it every 250 ms
    // until an answer moves things on. Without a cookie that is the request; with one it is the
    // hello.
    void handshakeStep(qint64 now)
    {
        if (lastHandshakeSendMs >= 0 && now - lastHandshakeSendMs < kHandshakeResendMs)
            return;
        lastHandshakeSendMs = now;
        if (cookie.isEmpty()) {
            // The kind goes in byte 0 and the nonce in bytes 1 to 8; the rest stays zero up to the
            // fixed request size.
            QByteArray ask(kCookieRequestBytes, '\0');
            ask[0] = char(kCookieRequest);
            ask.replace(1, 8, cookieNonce);
            socket.send(service->endpoint, ask);
        } else {
            socket.send(service->endpoint, QByteArray(1, char(kHello)) + cookie + ephemeral.publicKey);
        }
    }

    void onWelcome(const QByteArray &bytes, qint64 now)
    {
        // Byte 0 is the kind, bytes 1 to 32 are the service's key for this link, and the sealed
        // proof starts at 33.
        const QByteArray serverEphemeral = bytes.mid(1, 32);
        const auto keys = linkcrypto::clientLinkKeys(kLinkLabel, ephemeral, service->publicKey, serverEphemeral);
        if (!keys)
            return;
        ControlCipher candidate(keys->clientToServer, keys->serverToClient, false);
        const auto proof = candidate.open(bytes.mid(33));
        if (!proof || *proof != kWelcomeProof)
            return; // not the service the string names: refused, and its silence ends the join
        // Taken over only after the proof has opened. A welcome that fails leaves the handshake as
        // it was, so a good one can still arrive and succeed.
        cipher = std::move(candidate);
        // The key pair has done its work once the link keys are derived, so it is not kept.
        ephemeral = {};
        phase = Phase::Joining;
        // The silence limit counts from here; left at 0 it would be exceeded on the next tick.
        lastHeardServiceMs = now;
        lastKeepaliveMs = now;
        if (mediaQuestion) {
            Control ask;
            ask.type = Control::CheckMedia;
            ask.uid = uid;
            ask.text = sessionId;
            sendControl(ask, true, false);
            return;
        }
        Control join;
        join.type = Control::Join;
        join.room = room;
        join.uid = uid;
        join.data = service->ticket;
        sendControl(join, true, false);
    }

    void onControl(const Control &c, qint64 now)
    {
        if (c.type == Control::Ack) {
            pending.erase(c.id);
            return;
        }
        if (c.id != 0) {
            // The ack goes out before inOrder looks at the message, so a repeated copy is
            // acknowledged again: the service repeats itself when an earlier ack was lost.
            Control ack;
            ack.type = Control::Ack;
            ack.id = c.id;
            sendControl(ack, false);
            // One arrival can release several messages, and the first of them may already end the
            // call.
            for (const Control &m : inOrder.take(c)) {
                act(m, now);
                if (phase == Phase::Ended)
                    return;
            }
            return;
        }
        act(c, now);
    }

    void act(const Control &c, qint64 now)
    {
        // After our own hang-up just the acks matter, and onControl has dealt with those already.
        if (phase == Phase::Closing)
            return;
        if (mediaQuestion) {
            if (c.type == Control::MediaAnswer) {
                // Taking the question out first means it can be answered once and no more, even if
                // the callback leads back here.
                const auto answer = std::exchange(mediaQuestion, nullptr);
                teardown();
                // A negative uid means there is no call and becomes (-1, 0, empty). A uid of 42
                // with reason 1 is passed on as (42, 1, text).
                answer(c.uid < 0 ? -1 : c.uid, c.uid < 0 ? 0 : qint64(c.reason), c.uid < 0 ? QString() : c.text);
            }
            return;
        }
        switch (c.type) {
        case Control::JoinResult:
            if (phase != Phase::Joining)
                return;
            // An accepted join must bring a 32-byte media key and slot 0 or 1. Code 3 is passed on
            // to the app as it is; another code, or a malformed acceptance, becomes 1.
            if (c.code != 0 || c.data.size() != 32 || c.slot > 1) {
                log(QStringLiteral("join of room %1 refused (%2)").arg(room).arg(c.code));
                fail(c.code == 3 ? 3 : 1);
                return;
            }
            // Must be set before the waiting messages are sent below, or sendControl would put
            // them back in the list.
            admitted = true;
            slot = c.slot;
            mediaKey = c.data;
            video = c.video;
            phase = Phase::Waiting;
            log(QStringLiteral("room %1 joined; waiting for the peer").arg(room));
            for (Control &m : std::exchange(waiting, {}))
                sendControl(std::move(m), true);
            break;
        case Control::Ring:
            deliver([peer = c.peerUid](RTCP2pClientDelegate &d) { d.onRequest(peer); });
            break;
        case Control::PeerIn:
            // May come again during a call, for instance with a new address for the peer. Both
            // paths then have to prove themselves again, while the delegate calls below are made
            // the first time only.
            if (phase != Phase::Waiting && phase != Phase::Linking && phase != Phase::Up)
                return;
            peerUid = c.peerUid;
            peerSlot = c.slot;
            peerDirect = Endpoint{c.ip, c.port};
            directUp = relayUp = false;
            if (phase == Phase::Waiting) {
                phase = Phase::Linking;
                linkStartedMs = now;
                // The side in slot 0 hears onAccept and then onVerified; the other side gets
                // onVerified alone.
                if (slot == 0)
                    deliver([peer = peerUid](RTCP2pClientDelegate &d) { d.onAccept(peer); });
                deliver([peer = peerUid, v = video](RTCP2pClientDelegate &d) { d.onVerified(peer, v); });
            }
            lastProbeMs = -1;
            probe(now);
            break;
        case Control::PeerMedia:
            if (c.video && !c.on)
                peerVideoFramed = false;
            if (c.on)
                deliver([v = c.video, r = c.reason](RTCP2pClientDelegate &d) { d.notifyMediaStart(v, r); });
            else
                deliver([v = c.video, r = c.reason](RTCP2pClientDelegate &d) { d.notifyMediaStop(v, r); });
            break;
        case Control::PeerNotify:
            deliver([t = c.text](RTCP2pClientDelegate &d) { d.onNotify(t); });
            break;
        case Control::PeerBye:
            log(QStringLiteral("room %1: the peer hung up").arg(room));
            // A peer that leaves an established call gives onClose(2). Before the link was up the
            // app is still waiting for its join, so it gets onJoin(3).
            end(phase == Phase::Up ? 2 : 3, phase == Phase::Up);
            break;
        case Control::RoomClosed:
            log(QStringLiteral("room %1 closed by the service").arg(room));
            end(phase == Phase::Up ? 2 : 3, phase == Phase::Up);
            break;
        case Control::PeerGone:
            log(QStringLiteral("room %1: the peer went silent").arg(room));
            end(phase == Phase::Up ? 3 : 3, phase == Phase::Up);
            break;
        default:
            break;
        }
    }

    // ---- media link ----

    void sendMediaPlain(const QByteArray &plain, Path path)
    {
        if (slot < 0)
            return;
        // The number is used up even if the packet is then held back, so it cannot be given out a
        // second time.
        const quint64 seq = txSeq++;
        const QByteArray header = mediaHeader(room, quint8(slot), seq);
        // The header travels readable but is authenticated along with the payload. Both ends use
        // the same mediaKey, and the slot says whose packet it is.
        QByteArray packet = header + aeadSeal(mediaKey, quint8(slot), seq, header, plain);
        const Endpoint to = path == Direct ? peerDirect : service->endpoint;
        if (path == Direct && hooks && hooks->directPathBlocked())
            return;
        if (const auto hook = hooks ? hooks->outgoingMediaHook() : conference::testing::OutgoingMediaHook()) {
            // A test's hook may return no packet, several, or altered ones in place of the
            // original.
            for (const QByteArray &p : hook(slot, packet))
                socket.send(to, p);
            return;
        }
        socket.send(to, packet);
    }

    // Direct is preferred whenever it has been proven; the relay is the fallback and needs no
    // proof here.
    Path mediaPath() const { return directUp ? Direct : Relayed; }

    // Ten bytes: the type, the path it goes out on, and an 8-byte nonce. While linking, the paths
    // not yet up are tried together. Once the call runs over a confirmed relay only the direct one
    // is, and with the direct path up nothing is sent.
    void probe(qint64 now)
    {
        QByteArray p(10, '\0');
        p[0] = char(Probe);
        qToLittleEndian<quint64>(++probeNonce, p.data() + 2);
        if (!directUp && peerDirect.isValid()) {
            p[1] = char(Direct);
            sendMediaPlain(p, Direct);
            lastDirectProbeMs = now;
        }
        if (!relayUp && !directUp) {
            p[1] = char(Relayed);
            sendMediaPlain(p, Relayed);
        }
        lastProbeMs = now;
    }

    void onMedia(const Datagram &d, qint64 now)
    {
        if (peerSlot < 0 || d.bytes.size() < kMediaHeaderBytes + kAeadTagBytes)
            return;
        const bool fromService = d.from == service->endpoint;
        if (!fromService && hooks && hooks->directPathBlocked())
            return;
        const char *b = d.bytes.constData();
        // Little-endian layout: the kind in byte 0, the room in 1 to 4, the sender's slot in 5,
        // the sequence number from 6.
        const quint32 r = qFromLittleEndian<quint32>(b + 1);
        const int s = quint8(b[5]);
        const quint64 seq = qFromLittleEndian<quint64>(b + 6);
        // Our own packets coming back fail this test too, because they carry our slot and not the
        // peer's.
        if (r != room || s != peerSlot) {
            count([](RTCP2pClient::Stats &st) { ++st.tampered; });
            return;
        }
        const auto plain = aeadOpen(mediaKey, quint8(s), seq, d.bytes.left(kMediaHeaderBytes), b + kMediaHeaderBytes,
                                    d.bytes.size() - kMediaHeaderBytes);
        if (!plain || plain->isEmpty()) {
            count([](RTCP2pClient::Stats &st) { ++st.tampered; });
            return;
        }
        // Checked after the seal, so a packet that does not open cannot use up a number that a
        // real one still needs.
        if (!rxWindow.fresh(seq)) {
            count([](RTCP2pClient::Stats &st) { ++st.replayed; });
            return;
        }
        rxWindow.record(seq);
        // Only packets that opened and were fresh get this far, so others cannot redirect our
        // sending or keep a dead direct path looking alive.
        if (!fromService) {
            lastDirectHeardMs = now;
            if (d.from != peerDirect)
                peerDirect = d.from; // the peer's address as it reaches us (a NAT may map it anew)
        }
        const quint8 type = quint8((*plain)[0]);
        switch (type) {
        case Probe: {
            if (plain->size() != 10)
                return;
            // Path byte and nonce go back unchanged, and the ack returns the way the probe came,
            // so it tests both directions of one path.
            QByteArray ack = *plain;
            ack[0] = char(ProbeAck);
            sendMediaPlain(ack, fromService ? Relayed : Direct);
            break;
        }
        case ProbeAck:
            if (plain->size() != 10)
                return;
            // Direct counts as up only if the probe left directly and its ack also arrived
            // directly; an ack by way of the service proves the relay.
            if (quint8((*plain)[1]) == Direct && !fromService) {
                if (!directUp)
                    log(QStringLiteral("room %1: direct path up").arg(room));
                directUp = true;
            } else if (fromService) {
                relayUp = true;
            }
            count([this](RTCP2pClient::Stats &st) { st.direct = directUp; });
            // The first ack on either path brings the link up. If the relay is first, a later
            // direct ack sets directUp and media moves over without another onJoin.
            if (phase == Phase::Linking)
                linkUp(now);
            break;
        case AudioData:
        case VideoData:
            // The media header has 13 bytes: type, 4-byte media sequence number, 8-byte sending
            // time.
            if (plain->size() < 13 || phase != Phase::Up)
                return;
            onMediaData(type == VideoData ? MediaEngine::Video : MediaEngine::Audio, *plain, now);
            break;
        case Report:
            if (plain->size() == 13 && phase == Phase::Up)
                onReport(*plain);
            break;
        default:
            break;
        }
    }

    void linkUp(qint64 now)
    {
        phase = Phase::Up;
        // Starts the first reporting interval here, so a report does not go out on the very next
        // tick.
        lastReportMs = now;
        log(QStringLiteral("room %1: media link up (%2)").arg(room).arg(directUp ? u"direct" : u"relayed"));
        Control up;
        up.type = Control::LinkUp;
        // Tells the service which path the link came up on; a later change of path is not sent.
        up.on = directUp;
        sendControl(up, true);
        deliver([](RTCP2pClientDelegate &d) { d.onJoin(0); });
    }

    void onMediaData(MediaEngine::Stream stream, const QByteArray &plain, qint64 now)
    {
        const quint32 mediaSeq = qFromLittleEndian<quint32>(plain.constData() + 1);
        const qint64 sentMs = qFromLittleEndian<qint64>(plain.constData() + 5);
        count([](RTCP2pClient::Stats &st) { ++st.mediaReceived; });
        ++rxCount;
        if (mediaSeq > rxHighest)
            rxHighest = mediaSeq;
        const qint64 delay = now - sentMs;
        // If the smallest delay so far is 50 ms and a packet shows 500, it is 450 behind; with a
        // limit of 400 it counts as late. The packet still goes to the engine, since lateness
        // matters here for the statistics alone.
        rxBaseDelay = std::min(rxBaseDelay, delay);
        if (delay - rxBaseDelay > settings.poorLateMs)
            ++rxLate;
        if (!chatStarted) {
            chatStarted = true;
            deliver([](RTCP2pClientDelegate &d) { d.onChatStart(0); });
        }
        if (engine)
            engine->received(stream, plain.mid(13), now);
    }

    // Loss and lateness are compared with the same share separately and not added up. With a limit
    // of 0.08, 90 of 100 received is a loss of 0.10 and poor, while 95 received with 5 late is
    // not. Nothing expected is no ground for a verdict.
    bool poor(quint32 received, quint32 expected, quint32 late) const
    {
        if (expected == 0)
            return false;
        const double lost = received >= expected ? 0.0 : double(expected - received) / expected;
        return lost > settings.poorLossShare || double(late) / expected > settings.poorLossShare;
    }

    void onReport(const QByteArray &plain)
    {
        const quint32 received = qFromLittleEndian<quint32>(plain.constData() + 1);
        const quint32 expected = qFromLittleEndian<quint32>(plain.constData() + 5);
        const quint32 late = qFromLittleEndian<quint32>(plain.constData() + 9);
        if (expected == 0)
            return; // nothing was sent in that interval: no verdict
        // The peer counted what it got from us, so this is the verdict on our own sending.
        ownPoor = poor(received, expected, late);
        updateNetStat();
    }

    void report(qint64 now)
    {
        lastReportMs = now;
        // A headset plugged in or out during the call is noticed here: the device list sends no
        // change reports of its own on this platform.
        platform::followHeadsetDevice();
        const quint32 expected = rxHighest - rxHighestAtReport;
        // If the highest number went from 100 to 150, 50 were expected; 47 counted means 3 lost.
        // Packets from the interval before that arrive late can push the count above 50, and the
        // minimum keeps that from exceeding what was expected.
        const quint32 received = std::min(rxCount, expected);
        QByteArray p(13, '\0');
        p[0] = char(Report);
        qToLittleEndian<quint32>(received, p.data() + 1);
        qToLittleEndian<quint32>(expected, p.data() + 5);
        qToLittleEndian<quint32>(rxLate, p.data() + 9);
        // Sent even when nothing was received. On the direct path these reports also keep the peer
        // from taking it for dead while neither side sends sound or pictures.
        sendMediaPlain(p, mediaPath());
        // With no media expected the earlier verdict stands.
        if (expected > 0) {
            peerPoor = poor(received, expected, rxLate);
            updateNetStat();
        }
        rxHighestAtReport = rxHighest;
        rxCount = 0;
        rxLate = 0;
    }

    void updateNetStat()
    {
        // Bit 0 is our sending and bit 1 the peer's, so 3 means both are poor. The delegate hears
        // about changes alone, not about each report.
        const quint64 state = (ownPoor ? 1 : 0) | (peerPoor ? 2 : 0);
        if (state == netStat)
            return;
        netStat = state;
        deliver([state](RTCP2pClientDelegate &d) { d.onNetStat(state); });
    }

    void sendPayload(MediaEngine::Stream stream, const QByteArray &payload)
    {
        QByteArray p(13, '\0');
        p[0] = char(stream == MediaEngine::Video ? VideoData : AudioData);
        // Counts audio and video together but not probes or reports, so the receiver can read gaps
        // as lost media. The first number is 1, which leaves 0 to mean none received yet.
        qToLittleEndian<quint32>(++txMediaSeq, p.data() + 1);
        qToLittleEndian<qint64>(platform::Clock::nowMs(), p.data() + 5);
        sendMediaPlain(p + payload, mediaPath());
        count([](RTCP2pClient::Stats &st) { ++st.mediaSent; });
    }

    // ---- time ----

    void tick()
    {
        const qint64 now = platform::Clock::nowMs();
        switch (phase) {
        case Phase::Idle:
        case Phase::Ended:
            return;
        case Phase::Handshake:
            // Counted from start, so the handshake and the wait for the join's answer share one
            // time limit.
            if (now - joinStartedMs > settings.joinTimeoutMs) {
                log(QStringLiteral("join of room %1: the room service did not answer").arg(room));
                fail(2);
                return;
            }
            handshakeStep(now);
            return;
        case Phase::Closing:
            resend(now);
            // Over once the bye is acknowledged, or after two seconds without an ack.
            if (pending.empty() || now - closingSinceMs > kByeGraceMs)
                teardown();
            return;
        default:
            break;
        }
        if ((phase == Phase::Joining || mediaQuestion) && now - joinStartedMs > settings.joinTimeoutMs) {
            log(QStringLiteral("join of room %1: the room service did not answer").arg(room));
            fail(2);
            return;
        }
        // Any control message that opened resets this clock, acks included. An established call
        // ends with onClose(1), an unfinished join with onJoin(2).
        if (now - lastHeardServiceMs > settings.linkTimeoutMs) {
            log(QStringLiteral("room %1: the room service went silent").arg(room));
            if (phase == Phase::Up)
                end(1, true);
            else
                fail(2);
            return;
        }
        // Counted from the peer's arrival. Waiting for a peer has no limit of its own, as long as
        // the service keeps answering.
        if (phase == Phase::Linking && now - linkStartedMs > settings.joinTimeoutMs) {
            log(QStringLiteral("room %1: no media path to the peer").arg(room));
            fail(2);
            return;
        }
        resend(now);
        if (now - lastKeepaliveMs >= settings.keepaliveMs) {
            lastKeepaliveMs = now;
            // Sent without an ack or resend, since the next one makes up for a lost one.
            Control k;
            k.type = Control::Keepalive;
            sendControl(k, false);
        }
        if (phase == Phase::Linking && now - lastProbeMs >= kProbeMs)
            probe(now);
        if (phase == Phase::Up) {
            // Media switches to the relay at once, without probing it first. The peer's address is
            // kept, so the probe below can win the direct path back, at one try a second.
            if (directUp && now - lastDirectHeardMs > kDirectSilenceMs) {
                directUp = false;
                count([](RTCP2pClient::Stats &st) { st.direct = false; });
                log(QStringLiteral("room %1: direct path lost; relayed").arg(room));
            }
            if (!directUp && peerDirect.isValid() && now - lastDirectProbeMs >= kDirectProbeMs)
                probe(now);
            // The engine is driven from here and only while the link is up; what it produces goes
            // out through sendPayload during this call.
            if (engine)
                engine->tick(now, [this](MediaEngine::Stream s, const QByteArray &payload) { sendPayload(s, payload); });
            if (now - lastReportMs >= settings.reportIntervalMs)
                report(now);
        }
    }

    void resend(qint64 now)
    {
        if (!cipher.isValid())
            return;
        for (auto &[id, p] : pending) {
            // Each message runs on its own clock and keeps its id, so the receiver can recognise a
            // repeat.
            if (now - p.sentMs >= kResendMs) {
                p.sentMs = now;
                socket.send(service->endpoint, cipher.seal(p.plain));
            }
        }
    }

    // ---- ends ----

    // A join that failed: onJoin with the code, then nothing more.
    void fail(quint64 code)
    {
        // A media question has no delegate, so failing means answering that there is no call,
        // after the link has been taken down.
        if (mediaQuestion) {
            const auto answer = std::exchange(mediaQuestion, nullptr);
            teardown();
            answer(-1, 0, QString());
            return;
        }
        deliver([code](RTCP2pClientDelegate &d) { d.onJoin(code); });
        teardown();
    }

    // The call ended from outside: onClose (when the link was up) or onJoin, then nothing more.
    void end(quint64 code, bool wasUp)
    {
        if (wasUp)
            deliver([code](RTCP2pClientDelegate &d) { d.onClose(code); });
        else
            deliver([code](RTCP2pClientDelegate &d) { d.onJoin(code); });
        teardown();
    }

    void hangUp()
    {
        if (phase == Phase::Ended || phase == Phase::Closing)
            return;
        // Not in the room yet, so there is nobody to say goodbye to.
        if (phase == Phase::Idle || !admitted || !cipher.isValid()) {
            teardown();
            return;
        }
        log(QStringLiteral("room %1: hanging up").arg(room));
        // Goes now rather than after the bye, which may take two seconds, so the microphone and
        // camera are let go at once.
        engine.reset();
        // Older messages no longer matter; with them gone, an empty list in tick means that the
        // bye itself was acknowledged.
        pending.clear();
        waiting.clear();
        Control bye;
        bye.type = Control::Bye;
        sendControl(bye, true);
        phase = Phase::Closing;
        closingSinceMs = platform::Clock::nowMs();
        // The client object may be destroyed right after this and the ticker holds a weak
        // reference, so without this one the bye would not be resent.
        keepAlive = shared_from_this();
    }

    // Does nothing the second time, so a hang-up that arrives after the call has already ended is
    // harmless. It tells the delegate nothing; the callers do that beforehand.
    void teardown()
    {
        if (phase == Phase::Ended)
            return;
        phase = Phase::Ended;
        ticker.cancel();
        engine.reset();
        pending.clear();
        socket.close();
        wipe(mediaKey);
        cipher = ControlCipher();
        // The last reference may be this one; release it after this turn.
        if (keepAlive)
            frameworkQueue().async([held = std::move(keepAlive)] {});
    }
};

// Asks over a link of its own, with no delegate, engine or devices. The callback runs once, on the
// framework's thread, with the answer or with (-1, 0, empty) if the question is refused, fails or
// times out.
void RTCP2pClient::checkMedia(const QString &server, qint64 uid,
                              const std::function<void(qint64, qint64, const QString &)> &callback)
{
    auto link = std::make_shared<Impl>();
    link->closed = true; // no delegate: the answer goes to the callback
    frameworkQueue().async([link, server, uid, callback] {
        // The uid asked about must be the one the stored session belongs to, or no packet is sent.
        if (link->settings.sessionUid != uid || uid <= 0 || link->settings.sessionId.isEmpty()) {
            log(QStringLiteral("media question: no session proves the uid"));
            if (callback)
                callback(-1, 0, QString());
            return;
        }
        link->sessionId = link->settings.sessionId;
        link->serviceText = server;
        link->keepAlive = link; // until the answer, or the time-out, tears the link down
        link->mediaQuestion = [callback](qint64 caller, qint64 kind, const QString &callId) {
            if (callback)
                callback(caller, kind, callId);
        };
        link->start(uid, 0);
    });
}

RTCP2pClient::RTCP2pClient(std::shared_ptr<conference::testing::CallHooks> hooks) : d(std::make_shared<Impl>())
{
    d->hooks = std::move(hooks); // before the framework's thread can see the client
}

// Does not wait for the bye: the queued hang-up holds Impl and lets it finish by itself.
RTCP2pClient::~RTCP2pClient() { close(); }

// Just stores the service string, without sending. It has to come before join, because once the
// client has left Idle the string is no longer taken.
void RTCP2pClient::connect(const QString &service)
{
    d->post([service](Impl &c) {
        if (c.phase == Impl::Phase::Idle)
            c.serviceText = service;
    });
}

void RTCP2pClient::setDelegate(RTCP2pClientDelegate *delegate)
{
    // Waits for a delegate call running on another thread, so the previous delegate is not used
    // after this returns.
    std::lock_guard lock(d->delegateMutex);
    d->delegate = delegate;
}

void RTCP2pClient::join(qint64 uid, qint32 roomid)
{
    d->post([uid, roomid](Impl &c) { c.start(uid, quint32(roomid)); });
}

// Main thread, because the slot's pointers are read there. The other kind of target is cleared,
// since showOnMain would prefer a view left behind, and a null sink works like stopCapture.
void RTCP2pClient::startCapture(RTCVideoSink *sink)
{
    d->preview->view = nullptr;
    d->preview->sink = sink;
    d->preview->set = sink != nullptr;
    d->post([on = sink != nullptr](Impl &c) {
        c.capturing = on;
        c.applyCapture();
    });
}

void RTCP2pClient::startCapture(RTCEAGLVideoView *view)
{
    d->preview->sink = nullptr;
    d->preview->view = view;
    d->preview->set = view != nullptr;
    d->post([on = view != nullptr](Impl &c) {
        c.capturing = on;
        c.applyCapture();
    });
}

void RTCP2pClient::stopCapture()
{
    d->preview->view = nullptr;
    d->preview->sink = nullptr;
    d->preview->set = false;
    d->post([](Impl &c) {
        c.capturing = false;
        c.applyCapture();
    });
}

void RTCP2pClient::setBeautyLevel(double level)
{
    // Remembered as well as applied, since the engine is not made before the join.
    d->post([level](Impl &c) {
        c.beauty = level;
        if (c.engine)
            c.engine->setBeautyLevel(level);
    });
}

void RTCP2pClient::useBackCamera(bool back)
{
    d->post([back](Impl &c) {
        c.backCamera = back;
        if (c.engine)
            c.engine->useBackCamera(back);
    });
}

namespace {
// Stores the wish, tells the engine if there is one and sends the new state to the peer. Between
// join and admission the message waits with the others in sendControl; after a hang-up the call is
// ignored.
void mediaState(RTCP2pClient::Impl &c, bool video, bool on, quint64 reason)
{
    if (c.phase == RTCP2pClient::Impl::Phase::Closing || c.phase == RTCP2pClient::Impl::Phase::Ended)
        return;
    (video ? c.wantVideo : c.wantAudio) = on;
    if (c.engine)
        video ? c.engine->setSendVideo(on) : c.engine->setSendAudio(on);
    if (c.phase == RTCP2pClient::Impl::Phase::Idle)
        return; // told to the peer once joined
    Control m;
    m.type = Control::MediaState;
    m.video = video;
    m.on = on;
    m.reason = quint32(reason);
    c.sendControl(m, true);
}
} // namespace

void RTCP2pClient::startSendAudio(quint64 reason)
{
    d->post([reason](Impl &c) { mediaState(c, false, true, reason); });
}

void RTCP2pClient::stopSendAudio(quint64 reason)
{
    d->post([reason](Impl &c) { mediaState(c, false, false, reason); });
}

void RTCP2pClient::startSendVideo(quint64 reason)
{
    // Set here and not in the posted work, so isSendVideo answers correctly as soon as this
    // returns.
    d->sendingVideo = true;
    d->post([reason](Impl &c) { mediaState(c, true, true, reason); });
}

void RTCP2pClient::stopSendVideo(quint64 reason)
{
    d->sendingVideo = false;
    d->post([reason](Impl &c) { mediaState(c, true, false, reason); });
}

bool RTCP2pClient::isSendVideo() const { return d->sendingVideo; }

// Needs no post: frames are handed over through the slot, and its pointers are read on the main
// thread alone. One kind of target replaces the other.
void RTCP2pClient::setRemoteRenderer(RTCEAGLVideoView *view)
{
    d->renderer->sink = nullptr;
    d->renderer->view = view;
    d->renderer->set = view != nullptr;
}

void RTCP2pClient::setRemoteRenderer(RTCVideoSink *sink)
{
    d->renderer->view = nullptr;
    d->renderer->sink = sink;
    d->renderer->set = sink != nullptr;
}

void RTCP2pClient::sendNotify(const QString &text)
{
    d->post([text](Impl &c) {
        // Text sent before join or after the hang-up is dropped; between join and admission it is
        // held and sent later.
        if (c.phase == Impl::Phase::Idle || c.phase == Impl::Phase::Closing || c.phase == Impl::Phase::Ended)
            return;
        Control m;
        m.type = Control::Notify;
        m.text = text;
        c.sendControl(m, true);
    });
}

void RTCP2pClient::close()
{
    {
        // Taking this lock waits out a delegate call in progress on another thread, and none
        // starts afterwards. A second close finds the flag set and posts nothing.
        std::lock_guard lock(d->delegateMutex);
        if (d->closed)
            return;
        d->closed = true;
    }
    d->post([](Impl &c) { c.hangUp(); });
}

RTCP2pClient::Stats RTCP2pClient::stats() const
{
    std::lock_guard lock(d->statsMutex);
    return d->counters;
}

namespace conference::testing {
// Ends the client without a bye, so the service and the peer notice nothing but silence. The
// teardown runs on the framework's thread and is finished when this returns.
void vanish(RTCP2pClient &client)
{
    {
        std::lock_guard lock(client.d->delegateMutex);
        client.d->closed = true;
    }
    platform::SerialQueue &queue = frameworkQueue();
    queue.sync([&] { client.d->teardown(); });
}
} // namespace conference::testing
