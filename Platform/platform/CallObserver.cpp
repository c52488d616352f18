#include "CallObserver.h"

#include "AudioSession.h"

#include <mutex>

namespace platform {

namespace {
struct Calls {
    std::mutex mutex;
    QList<CallObserver::Call> list;
};

QList<CallObserver::Call> settingsCalls()
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("LUMORA_PHONE_CALLS", &ok);
    QList<CallObserver::Call> out;
    for (int i = 0; ok && i < qBound(0, n, 8); ++i)
        out.append(CallObserver::Call{QUuid::createUuid(), false, false});
    return out;
}

Calls &calls()
{
    static Calls *c = [] {
        auto *made = new Calls;
        made->list = settingsCalls();
        return made;
    }();
    return *c;
}
} // namespace

QList<CallObserver::Call> CallObserver::calls() const
{
    Calls &c = platform::calls();
    std::lock_guard lock(c.mutex);
    return c.list;
}

namespace {
// A call that starts takes the audio from the app, as on the phone: the session hears an
// interruption begin, and end once no call is left.
void replaceCalls(const QList<CallObserver::Call> &list)
{
    Calls &c = platform::calls();
    bool had = false;
    {
        std::lock_guard lock(c.mutex);
        had = !c.list.isEmpty();
        c.list = list;
    }
    if (!had && !list.isEmpty())
        AudioSession::sharedInstance().beginInterruption();
    else if (had && list.isEmpty())
        AudioSession::sharedInstance().endInterruption(true);
}
} // namespace

void CallObserver::setCalls(const QList<Call> &list) { replaceCalls(list); }

void CallObserver::reset() { replaceCalls(settingsCalls()); }

} // namespace platform
