#pragma once

#include <QJsonObject>
#include <QString>

#include <memory>

namespace lumora {

class DemoCustomerService;
class DemoInterpreter;
class DemoStaffClient;

// The customer service of local runs over the network: the visitors' messages pushed to the
// service member are answered by a DemoCustomerService and sent with the service's send method.
// Messages older than the service's start (left waiting while no service was signed in) are
// not answered. Main thread; it lives as long as the client.
class DemoServiceRole {
public:
    DemoServiceRole(DemoStaffClient &client, double replySeconds);
    ~DemoServiceRole();
    DemoServiceRole(const DemoServiceRole &) = delete;
    DemoServiceRole &operator=(const DemoServiceRole &) = delete;

    // One pushed envelope of the service member's.
    void pushed(const QJsonObject &envelope);

private:
    DemoStaffClient &m_client;
    const double m_replySeconds;
    const qint64 m_startTime;
    std::unique_ptr<DemoCustomerService> m_service; // made at the sign-in, which tells the files' address
};

// The interpreters' desk of local runs over the network: the desk's pushed rings, turns to voice
// and ends go to a DemoInterpreter, whose ringing is reported with the desk's report method.
// Main thread.
class DemoDeskRole {
public:
    DemoDeskRole(DemoStaffClient &client, double answerSeconds);
    ~DemoDeskRole();
    DemoDeskRole(const DemoDeskRole &) = delete;
    DemoDeskRole &operator=(const DemoDeskRole &) = delete;

    void pushed(const QJsonObject &envelope);

private:
    DemoStaffClient &m_client;
    std::shared_ptr<DemoInterpreter> m_interpreter;
};

} // namespace lumora
