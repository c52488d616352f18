/*
 * Keeps a process-wide registry of named replacements for controller entry points and runs them
 * around the original code. The exchange functions toggle entries in two maps, one keyed by exact
 * class and one by kind, each together with the method. A call to invoke copies the entries that
 * match the instance into a chain, then nests them into one callable with the original at its
 * centre. A mutex guards both maps, and an atomic flag lets invoke skip the lock while nothing is
 * registered.
 */
#include "MethodHooks.h"

#include "ViewController.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <utility>
#include <typeinfo>
#include <vector>

namespace platform {

namespace {

struct Registered {
    QString name;
    MethodReplacement replacement;
};

struct RegisteredKind {
    QString name;
    MethodHooks::KindTest isOfKind;
    MethodReplacement replacement;
};

struct HookRegistry {
    std::mutex mutex;
    std::map<std::pair<std::type_index, HookableMethod>, std::vector<Registered>> hooks;
    std::map<std::pair<std::type_index, HookableMethod>, std::vector<RegisteredKind>> kindHooks;
    std::atomic<bool> any{false};
};

HookRegistry &hookRegistry()
{
    // Allocated once and not deleted, so calls made during static destruction at exit still find
    // it.
    static HookRegistry *r = new HookRegistry;
    return *r;
}

} // namespace

void MethodHooks::exchange(std::type_index cls, HookableMethod method, const QString &replacementName,
                           MethodReplacement replacement)
{
    HookRegistry &r = hookRegistry();
    std::lock_guard lock(r.mutex);
    auto &list = r.hooks[{cls, method}];
    const auto found = std::find_if(list.begin(), list.end(),
                                    [&](const Registered &e) { return e.name == replacementName; });
    // A name already listed is removed and the replacement passed with it is ignored; a new name
    // is appended, which makes it the outermost. An empty replacement can therefore remove an
    // entry but not add one.
    if (found != list.end())
        list.erase(found);
    else if (replacement)
        list.push_back({replacementName, std::move(replacement)});
    // Indexing the map above created the list if it was missing. Empty lists are erased so that
    // the flag below, which looks only at whether the maps are empty, stays exact.
    if (list.empty())
        r.hooks.erase({cls, method});
    r.any.store(!r.hooks.empty() || !r.kindHooks.empty());
}

void MethodHooks::exchangeForKind(std::type_index kind, KindTest isOfKind, HookableMethod method,
                                  const QString &replacementName, MethodReplacement replacement)
{
    HookRegistry &r = hookRegistry();
    std::lock_guard lock(r.mutex);
    auto &list = r.kindHooks[{kind, method}];
    const auto found = std::find_if(list.begin(), list.end(),
                                    [&](const RegisteredKind &e) { return e.name == replacementName; });
    if (found != list.end())
        list.erase(found);
    else if (replacement && isOfKind)
        list.push_back({replacementName, std::move(isOfKind), std::move(replacement)});
    if (list.empty())
        r.kindHooks.erase({kind, method});
    r.any.store(!r.hooks.empty() || !r.kindHooks.empty());
}

bool MethodHooks::isExchangedForKind(std::type_index kind, HookableMethod method, const QString &replacementName)
{
    HookRegistry &r = hookRegistry();
    std::lock_guard lock(r.mutex);
    const auto it = r.kindHooks.find({kind, method});
    if (it == r.kindHooks.end())
        return false;
    return std::any_of(it->second.begin(), it->second.end(),
                       [&](const RegisteredKind &e) { return e.name == replacementName; });
}

bool MethodHooks::isExchanged(std::type_index cls, HookableMethod method, const QString &replacementName)
{
    HookRegistry &r = hookRegistry();
    std::lock_guard lock(r.mutex);
    const auto it = r.hooks.find({cls, method});
    if (it == r.hooks.end())
        return false;
    return std::any_of(it->second.begin(), it->second.end(),
                       [&](const Registered &e) { return e.name == replacementName; });
}

void MethodHooks::removeAll()
{
    HookRegistry &r = hookRegistry();
    std::lock_guard lock(r.mutex);
    r.hooks.clear();
    r.kindHooks.clear();
    r.any.store(false);
}

void MethodHooks::invoke(HookableMethod method, const MethodCall &call, const MethodImplementation &original)
{
    HookRegistry &r = hookRegistry();
    std::vector<Registered> chain;
    // The lock covers only the collecting of copies, so replacements run without it and may
    // themselves register hooks or reach invoke again. The kind tests do run under it, and since
    // the mutex is not recursive they must not call back into MethodHooks.
    if (r.any.load() && call.self) {
        std::lock_guard lock(r.mutex);
        // Kinds first (innermost), then the exact class's.
        for (const auto &[key, list] : r.kindHooks) {
            if (key.second != method)
                continue;
            for (const RegisteredKind &e : list)
                if (e.isOfKind(call.self))
                    chain.push_back({e.name, e.replacement});
        }
        // typeid of the dereferenced pointer gives the instance's dynamic class, so a hook on a
        // base class does not match here.
        const auto it = r.hooks.find({std::type_index(typeid(*call.self)), method});
        if (it != r.hooks.end())
            chain.insert(chain.end(), it->second.begin(), it->second.end());
    }
    if (chain.empty()) {
        original(call);
        return;
    }
    // The newest replacement runs first; each one's "original" is the one registered before it.
    MethodImplementation impl = original;
    for (const Registered &e : chain) {
        // The callable built so far moves into the new one before impl is reassigned. With kind
        // hook K and class hooks A then B, the result is B around A around K around the original;
        // a replacement that does not call its inner one stops the rest from running.
        impl = [replacement = e.replacement, inner = std::move(impl)](const MethodCall &c) { replacement(c, inner); };
    }
    impl(call);
}

} // namespace platform
