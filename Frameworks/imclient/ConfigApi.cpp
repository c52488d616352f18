/*
 * Holds one set of client settings for the whole process, shared by all threads under a single
 * mutex. Setters change it through edit, and settings() hands out a copy, so no reference to the
 * shared object leaves this code. Out-of-range timings and sizes are clamped, not refused.
 */
#include "ConfigApi.h"

#include <mutex>

namespace {
std::mutex g_mutex;
// Never destroyed: the clients' threads read it until the process ends (the app's clients live
// for the process), exit included.
ConfigApi::Settings &state()
{
    static auto *const s = new ConfigApi::Settings;
    return *s;
}
// Runs f with g_mutex held. The mutex is not recursive, so f must not call back into ConfigApi.
template <typename F>
void edit(F f)
{
    std::lock_guard lock(g_mutex);
    f(state());
}
} // namespace

void ConfigApi::setEnv(const QString &env) { edit([&](Settings &s) { s.env = env; }); }
void ConfigApi::setProject(const QString &project) { edit([&](Settings &s) { s.project = project; }); }
void ConfigApi::setCookie(const QString &cookie) { edit([&](Settings &s) { s.cookie = cookie; }); }
void ConfigApi::setUserAgent(const QString &userAgent) { edit([&](Settings &s) { s.userAgent = userAgent; }); }
void ConfigApi::setUid(quint64 uid) { edit([&](Settings &s) { s.uid = uid; }); }

// All fields change under one lock, so a reader cannot get the new host with the old key. The
// generation rises even when the values are the same as before.
void ConfigApi::setServer(const QString &host, quint16 port, const QByteArray &publicKey)
{
    edit([&](Settings &s) {
        s.host = host;
        s.port = port;
        s.serverPublicKey = publicKey;
        ++s.serverGeneration;
    });
}

// Zero and negative times become 1 ms, here and in the setters below.
void ConfigApi::setRequestTimeoutMs(qint64 ms) { edit([&](Settings &s) { s.requestTimeoutMs = qMax<qint64>(1, ms); }); }
void ConfigApi::setConnectTimeoutMs(qint64 ms) { edit([&](Settings &s) { s.connectTimeoutMs = qMax<qint64>(1, ms); }); }
void ConfigApi::setHeartbeatIntervalMs(qint64 ms) { edit([&](Settings &s) { s.heartbeatIntervalMs = qMax<qint64>(1, ms); }); }
void ConfigApi::setHeartbeatTimeoutMs(qint64 ms) { edit([&](Settings &s) { s.heartbeatTimeoutMs = qMax<qint64>(1, ms); }); }
void ConfigApi::setReconnectBackoffMs(qint64 minMs, qint64 maxMs)
{
    edit([&](Settings &s) {
        s.reconnectMinMs = qMax<qint64>(1, minMs);
        // The maximum is raised to the already clamped minimum: (500, 200) is stored as 500 and
        // 500.
        s.reconnectMaxMs = qMax(s.reconnectMinMs, maxMs);
    });
}
void ConfigApi::setUploadTimeoutMs(qint64 ms) { edit([&](Settings &s) { s.uploadTimeoutMs = qMax<qint64>(1, ms); }); }
// Kept between 512 bytes and 1 MiB: 100 becomes 512.
void ConfigApi::setUploadChunkBytes(int bytes) { edit([&](Settings &s) { s.uploadChunkBytes = qBound(512, bytes, 1 << 20); }); }

void ConfigApi::resetTransportSettings()
{
    edit([](Settings &s) {
        // A fresh Settings supplies the defaults, so they are stated in one place. Account,
        // environment and server values stay as they are; a new transport setting must be added to
        // this list to be reset.
        const Settings d;
        s.requestTimeoutMs = d.requestTimeoutMs;
        s.connectTimeoutMs = d.connectTimeoutMs;
        s.heartbeatIntervalMs = d.heartbeatIntervalMs;
        s.heartbeatTimeoutMs = d.heartbeatTimeoutMs;
        s.reconnectMinMs = d.reconnectMinMs;
        s.reconnectMaxMs = d.reconnectMaxMs;
        s.uploadTimeoutMs = d.uploadTimeoutMs;
        s.uploadChunkBytes = d.uploadChunkBytes;
    });
}

// The copy is a snapshot: later changes show up only in a new call.
ConfigApi::Settings ConfigApi::settings()
{
    std::lock_guard lock(g_mutex);
    return state();
}
