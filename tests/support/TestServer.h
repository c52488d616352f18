#pragma once

#include "ScriptedServer.h"

#include <LumoraServer.h>

#include <QJsonObject>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace testsupport {

// The back end in-process on 127.0.0.1 with ports 0, in a folder of its own, with its
// scripting (lumora::LumoraServer's handlers, pushes, forced states, faults, logs). Creating it
// points the messaging framework at it and shortens the transport's waits between steps so that
// tests stay fast (heartbeats every 100 ms, reconnects from 50 ms). Its time-outs keep their
// length: they run on the platform clock, and a test that wants one steps its manual clock past it.
// The app's methods come with a lumora::ServerMethods made on it (ServerMethods.h), whose
// services tests script (users, sign-in codes, calls, feedback, chat).
class TestServer {
public:
    // `adjust` may change the config (limits, for instance) before the server starts.
    explicit TestServer(const std::function<void(lumora::ServerConfig &)> &adjust = {});
    ~TestServer();
    TestServer(const TestServer &) = delete;
    TestServer &operator=(const TestServer &) = delete;

    // The request logs keep this many entries, with bodies, cookies and user agents.
    static constexpr int kRequestLogSize = 10000;

    lumora::LumoraServer &server() { return *m_server; }
    // The server with its scripted faults (ScriptedServer.h).
    ScriptedServer *operator->() { return m_server.get(); }
    const ScriptedServer *operator->() const { return m_server.get(); }
    ScriptedServer &scripted() { return *m_server; }
    bool isStarted() const { return m_started; }

    // Points the framework's clients at this server (again, e.g. after a test changed it).
    void configureClients() const;
    // The app's settings file content pointing at this server, and writing it to a path.
    QJsonObject appSettings() const;
    bool writeAppSettings(const QString &path) const;
    QString folder() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<ScriptedServer> m_server;
    bool m_started = false;
};

} // namespace testsupport
