#include "CallObserver.h"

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

void CallObserver::setCalls(const QList<Call> &list)
{
    Calls &c = platform::calls();
    std::lock_guard lock(c.mutex);
    c.list = list;
}

void CallObserver::reset()
{
    Calls &c = platform::calls();
    std::lock_guard lock(c.mutex);
    c.list = settingsCalls();
}

} // namespace platform
