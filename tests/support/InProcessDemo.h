#pragma once

#include "ScriptedServer.h"

#include <DemoSettings.h>

#include <memory>

namespace lumora {
class DemoCustomerService;
class DemoInterpreter;
class ServerMethods;
} // namespace lumora

namespace testsupport {

// The demo's staff in-process on a test server, for tests that need someone to answer: its
// customer service answers the visitors as the scripted service member (answerAsService),
// and its interpreter is the call service's desk. (lumora-demo runs the same classes as clients
// of a server over the network.) Made and destroyed on the main thread; the answer voice is the
// one DemoSeed stores.
class InProcessDemo {
public:
    InProcessDemo(ScriptedServer &server, lumora::ServerMethods &methods, const lumora::DemoSettings &settings);
    ~InProcessDemo(); // the service member unscripted, the call service's desk back to the one before
    InProcessDemo(const InProcessDemo &) = delete;
    InProcessDemo &operator=(const InProcessDemo &) = delete;

    lumora::DemoInterpreter &interpreter() { return *m_interpreter; }

private:
    ScriptedServer &m_server;
    lumora::ServerMethods &m_methods;
    std::unique_ptr<lumora::DemoCustomerService> m_service;
    std::shared_ptr<lumora::DemoInterpreter> m_interpreter;
};

} // namespace testsupport
