#pragma once

#include "CallService.h"

#include <platform/DispatchQueue.h>

#include <functional>
#include <map>
#include <memory>

class RTCP2pClient;

namespace lumora {

// The interpreter of local runs: the desk's side of every call. It reports ringing at once,
// answers a few seconds later by joining the room, and plays a steady tone into the call until it
// ends, so a local run hears the call connect; what the caller says goes nowhere. Its own work
// runs on a queue of its own ("lumora.demo.interpreter"); it is called from any one thread at a
// time (lumora-demo: the messaging client's thread, as the desk's pushes come; in-process: the
// calls' queue), and `ringing` is called on that thread.
class DemoInterpreter final : public InterpreterDesk, public std::enable_shared_from_this<DemoInterpreter> {
public:
    static constexpr double kToneHz = 440;
    static constexpr double kToneDb = -18;

    // `ringing` tells the call service (over the network, or in-process) that the call rings.
    DemoInterpreter(std::function<void(qint64 recordId)> ringing, double answerSeconds);
    ~DemoInterpreter() override;

    void ring(const Ring &ring) override;
    void switchedToVoice(qint64 recordId) override;
    void ended(qint64 recordId) override;

    // Calls it has joined and not yet left (tests).
    int activeCalls() const;

private:
    struct Call;
    void answer(const Ring &ring);

    std::function<void(qint64)> m_ringing;
    double m_answerSeconds;
    std::unique_ptr<platform::SerialQueue> m_queue;
    std::map<qint64, std::unique_ptr<Call>> m_active; // by record id, on m_queue
};

} // namespace lumora
