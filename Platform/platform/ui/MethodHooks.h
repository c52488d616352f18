#pragma once

#include <platform/PlatformExport.h>

#include <QString>

#include <functional>
#include <typeindex>

namespace platform PLATFORM_EXPORT {

class ViewController;

// Entry points of the platform's controllers that code outside a class can take over for
// that class, as the phone's runtime lets a category exchange a method's implementation.
enum class HookableMethod { ViewDidLoad, ViewWillDisappear, PushViewController };

// One call of a hooked entry point.
struct MethodCall {
    ViewController *self = nullptr;
    bool animated = false;                  // ViewWillDisappear, PushViewController
    ViewController *controller = nullptr;   // PushViewController: the screen pushed
};

using MethodImplementation = std::function<void(const MethodCall &)>;
// Runs in place of the entry point; `original` is what the entry point ran before (the class's
// own code, or the replacement registered before this one), which it may call with the same
// or other arguments.
using MethodReplacement = std::function<void(const MethodCall &call, const MethodImplementation &original)>;

// Per-class replacements of the hookable entry points. A replacement applies to instances of
// exactly that class (a base or derived class is unaffected), identified by the replacement's
// name: registering the same class, method and name again removes it, as exchanging one pair
// twice restores the first state. Registration from any thread; calls on the controllers'.
class MethodHooks {
public:
    static void exchange(std::type_index cls, HookableMethod method, const QString &replacementName,
                         MethodReplacement replacement);
    static bool isExchanged(std::type_index cls, HookableMethod method, const QString &replacementName);
    // The same for every instance of a kind (a base class and all that derive from it), as a
    // category on a base class exchanges the base's method: `isOfKind` tells its instances. Such
    // a replacement runs inside those of the exact class (nearer the original), newest outermost.
    using KindTest = std::function<bool(const ViewController *)>;
    static void exchangeForKind(std::type_index kind, KindTest isOfKind, HookableMethod method,
                                const QString &replacementName, MethodReplacement replacement);
    static bool isExchangedForKind(std::type_index kind, HookableMethod method, const QString &replacementName);
    static void removeAll(); // tests

    // The platform's entry points call this: the replacements registered for the instance's
    // exact class, newest outermost, around the original implementation.
    static void invoke(HookableMethod method, const MethodCall &call, const MethodImplementation &original);
};

} // namespace platform
