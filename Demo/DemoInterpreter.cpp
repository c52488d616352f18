/*
 * Plays the interpreter's side of a call. ring() reports ringing on the caller's thread and then
 * moves to the serial queue, where answer() runs after the delay, makes an RTC client and joins
 * the room; the tone starts once the join succeeds. ended() undoes either stage. Tasks on the
 * queue hold weak pointers, so the object must be owned by a shared_ptr.
 */
#include "DemoInterpreter.h"

#include <RTCP2pClient.h>
#include <RTCSettings.h>
#include <ToneSource.h>

namespace lumora {

// One joined call: the client and the delegate that starts the tone once the join is admitted.
struct DemoInterpreter::Call final : RTCP2pClientDelegate {
    // Null until answer() makes it, which is how a ringing call is told from an answered one.
    std::unique_ptr<RTCP2pClient> client;
    platform::Cancelable answer;

    // With any other code no tone starts, but the call stays in the map until ended() removes it.
    void onJoin(quint64 code) override
    {
        // Framework thread: the client is safe from any thread.
        if (code == 0)
            client->startSendAudio(0);
    }
};

DemoInterpreter::DemoInterpreter(std::function<void(qint64)> ringing, double answerSeconds)
    : m_ringing(std::move(ringing)), m_answerSeconds(answerSeconds),
      m_queue(std::make_unique<platform::SerialQueue>(QStringLiteral("lumora.demo.interpreter")))
{
}

DemoInterpreter::~DemoInterpreter()
{
    m_queue->sync([this] {
        for (auto &[id, call] : m_active) {
            call->answer.cancel();
            if (call->client)
                call->client->close();
        }
        m_active.clear();
    });
    m_queue.reset();
}

void DemoInterpreter::ring(const Ring &ring)
{
    if (m_ringing)
        m_ringing(ring.recordId);
    std::weak_ptr<DemoInterpreter> weak = weak_from_this();
    m_queue->async([weak, ring] {
        auto self = weak.lock();
        if (!self)
            return;
        auto call = std::make_unique<Call>();
        call->answer = self->m_queue->after(self->m_answerSeconds, [weak, ring] {
            if (auto self = weak.lock())
                self->answer(ring);
        });
        // The answer is scheduled on this same serial queue, so even with no delay it cannot run
        // before the call is in the map.
        self->m_active[ring.recordId] = std::move(call);
    });
}

void DemoInterpreter::answer(const Ring &ring)
{
    const auto it = m_active.find(ring.recordId);
    // The call ended before it was answered.
    if (it == m_active.end())
        return;
    Call &call = *it->second;
    // The client takes its devices from the settings as it is made: a tone for a microphone,
    // no loudspeaker, no camera.
    const RTCSettings::Values before = RTCSettings::values();
    RTCSettings::setMediaEngineFactory({});
    RTCSettings::setCallDevicesFactory([] {
        RTCSettings::CallDevices devices;
        devices.microphone = std::make_shared<conference::ToneSource>(kToneHz, kToneDb);
        return devices;
    });
    call.client = std::make_unique<RTCP2pClient>();
    // The settings are shared by the whole process, so they are put back as soon as the
    // constructor has read them; a client made later gets its usual devices.
    RTCSettings::setCallDevicesFactory(before.callDevicesFactory);
    RTCSettings::setMediaEngineFactory(before.mediaEngineFactory);
    // Set before connecting and joining, so that the result of the join finds its delegate.
    call.client->setDelegate(&call);
    call.client->connect(ring.service);
    call.client->join(ring.interpreterId, qint32(ring.room));
}

void DemoInterpreter::switchedToVoice(qint64) {}

void DemoInterpreter::ended(qint64 recordId)
{
    std::weak_ptr<DemoInterpreter> weak = weak_from_this();
    m_queue->async([weak, recordId] {
        auto self = weak.lock();
        if (!self)
            return;
        const auto it = self->m_active.find(recordId);
        if (it == self->m_active.end())
            return;
        // Covers a call that still rings; closing the client covers one already answered.
        it->second->answer.cancel();
        if (it->second->client)
            it->second->client->close(); // no delegate call starts after this
        self->m_active.erase(it);
    });
}

int DemoInterpreter::activeCalls() const
{
    int n = 0;
    m_queue->sync([&] {
        for (const auto &[id, call] : m_active)
            n += call->client ? 1 : 0;
    });
    return n;
}

} // namespace lumora
